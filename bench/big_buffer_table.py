#!/usr/bin/env python3
"""The table of the big-buffer rows that big-buffer-table.sh measured.

usage: big_buffer_table.py OUTDIR LABEL [LABEL...]

Reads OUTDIR/<label>-<mode>-<group>.json and prints, in Markdown, for every
row each side's best, median and worst run (ms), the library's median and
worst against the peer's median (above 1: faster) with the goal the row is
held to, the kernel's share of the runs where the row keeps it (its page
faults, from the thread's system time), and where there are several builds, how the library's median and
its ratio against the peer moved from the first build to each other one on
the fresh machine.
"""
import json
import os
import re
import sys

GROUPS = ["inflate", "deflate", "crypt2", "gzip4", "zip4"]
MODES = ["fresh", "fragmented"]

# Family of a row -> the peer it is measured against.
PEERS = [
    (r"^BM_Inflate/", "libdeflate"),
    (r"^BM_DecompressBytes/", "libdeflate"),
    (r"^BM_Deflate/", "libdeflate"),
    (r"^Crypt2_", "libcrypto"),
    (r"^BM_GzipFile4Threads", "pigz"),
    (r"^BM_ZipTree4Threads", "zip"),
]


def peer_of(name):
    for pattern, peer in PEERS:
        if re.search(pattern, name):
            return peer
    return None


def row_name(b):
    name = b["name"]
    base = name.split("/")[0]
    label = b.get("label", "")
    if base.startswith("Crypt2_"):
        return base.replace("Crypt2_", "Crypt2 ").replace("_", "-") + " 100 MiB"
    short = {
        "BM_Inflate": "inflate",
        "BM_DecompressBytes": "DecompressBytes",
        "BM_Deflate": "deflate",
        "BM_GzipFile4Threads": "gzip 1 GB, 4 threads",
        "BM_ZipTree4Threads": "ZIP of a tree, 4 threads",
    }.get(base, base)
    return short + (", " + label if label else "")


def goal(row):
    """(counter, minimum) pairs the row is held to, on a fresh machine as
    beside the fragmenter: every worst run at least 0.9 of the peer's
    median, and a median for each kind of row."""
    worst = [("worst", 0.9)]
    if row.startswith("inflate"):
        return [("median", 1.0)] + worst
    if row.startswith("DecompressBytes"):
        return [("median", 1.0 if row.endswith("gzip") else 0.9)] + worst
    if row.startswith("deflate"):
        return [("median", 0.97)] + worst
    if "CTR" in row:
        return [("median", 1.35)] + worst
    if "CBC" in row:
        return [("median", 0.97)] + worst
    if row.startswith("gzip"):
        return [("median", 1.0)] + worst
    if row.startswith("ZIP"):
        return [("median", 3.0)] + worst
    return []


def load(outdir, label, mode, group):
    path = os.path.join(outdir, "%s-%s-%s.json" % (label, mode, group))
    if not os.path.exists(path):
        return []
    try:
        with open(path) as f:
            data = json.load(f)
    except ValueError:
        # A run that was stopped leaves its file unfinished.
        print("(%s is not whole; left out)" % path, file=sys.stderr)
        return []
    rows = []
    for b in data.get("benchmarks", []):
        peer = peer_of(b["name"])
        if not peer or "vorn_median_ms" not in b:
            continue
        rows.append({
            "row": row_name(b),
            "peer": peer,
            "p": [b.get(peer + k, 0.0) for k in ("_best_ms", "_median_ms", "_worst_ms")],
            "v": [b.get("vorn" + k, 0.0) for k in ("_best_ms", "_median_ms", "_worst_ms")],
            "sys": [b.get("vorn_sys_median_ms"), b.get("vorn_sys_worst_ms"), b.get(peer + "_sys_median_ms")],
            "median": b.get("median_vs_" + peer, 0.0),
            "worst": b.get("worst_vs_" + peer, 0.0),
        })
    return rows


def ms(v):
    return "%.0f" % v if v >= 100 else "%.1f" % v


def triple(t):
    return " / ".join(ms(x) for x in t)


def notes(outdir):
    path = os.path.join(outdir, "notes.txt")
    return open(path).read().splitlines() if os.path.exists(path) else []


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    outdir, labels = sys.argv[1], sys.argv[2:]
    misses = 0
    for group in GROUPS:
        got = {(l, m): load(outdir, l, m, group) for l in labels for m in MODES}
        if not any(got.values()):
            continue
        print("\n### %s\n" % group)
        print("| row | machine | build | peer best / median / worst ms | library best / median / worst ms "
              "| median vs peer | worst vs peer | goal | kernel ms: library median / worst, peer median |")
        print("|---|---|---|---|---|---|---|---|---|")
        names = []
        for rows in got.values():
            for r in rows:
                if r["row"] not in names:
                    names.append(r["row"])
        for name in names:
            for mode in MODES:
                for label in labels:
                    r = next((x for x in got[(label, mode)] if x["row"] == name), None)
                    if not r:
                        continue
                    checks = goal(name)
                    verdict = []
                    for counter, least in checks:
                        ok = r[counter] >= least
                        misses += 0 if ok or label != labels[0] else 1
                        verdict.append("%s >= %.2f %s" % (counter, least, "yes" if ok else "NO"))
                    kernel = " / ".join(ms(x) for x in r["sys"]) if None not in r["sys"] else ""
                    print("| %s | %s | %s | %s %s | %s | %.2f | %.2f | %s | %s |" % (
                        name, mode, label, r["peer"], triple(r["p"]), triple(r["v"]), r["median"], r["worst"],
                        ", ".join(verdict), kernel))
        if len(labels) > 1:
            print("\nFresh machine, %s against each other build: the library's median (ms) and its median "
                  "against the peer; the speed and ratio columns are %s's gain (+: faster).\n"
                  % (labels[0], labels[0]))
            print("| row | build | library median ms | %s median ms | %s speed | median vs peer | %s median "
                  "vs peer | %s ratio |" % (labels[0], labels[0], labels[0], labels[0]))
            print("|---|---|---|---|---|---|---|---|")
            for name in names:
                first = next((x for x in got[(labels[0], "fresh")] if x["row"] == name), None)
                for label in labels[1:]:
                    r = next((x for x in got[(label, "fresh")] if x["row"] == name), None)
                    if not first or not r or not r["v"][1] or not r["median"]:
                        continue
                    print("| %s | %s | %s | %s | %+.1f%% | %.2f | %.2f | %+.1f%% |" % (
                        name, label, ms(r["v"][1]), ms(first["v"][1]), 100.0 * (r["v"][1] / first["v"][1] - 1),
                        r["median"], first["median"], 100.0 * (first["median"] / r["median"] - 1)))
    lines = notes(outdir)
    if lines:
        print("\nLoad and compaction counters of each run:\n")
        for line in lines:
            print("- " + line)
    if misses:
        print("\n%d goal(s) missed by %s" % (misses, labels[0]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
