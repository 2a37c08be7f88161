#!/usr/bin/env python3
"""Where each run of a benchmark row spent its CPU time, from perf's samples.

usage: run_profile.py RUNLOG PERFDATA [ROW-SUBSTRING]

RUNLOG is the stderr of a benchmark run with VORN_BENCH_RUN_LOG=1 (one line
per run, with its start and end on the monotonic clock), PERFDATA what
`perf record -e cpu-clock -c 250000 -k CLOCK_MONOTONIC -g` wrote for the
same run (bench/README.md). For every run of the rows whose name holds
ROW-SUBSTRING it prints the run's time and the milliseconds its samples
fall on: in page faults (a first touch of fresh memory), of which waiting
for compaction or reclaim and clearing the new pages (where a hypervisor
must back a page first, its fault lands there), in other kernel work, and in the program itself with its
three busiest functions. A machine without hardware counters (a VM with
no PMU) still has the cpu-clock event.
"""
import collections
import re
import subprocess
import sys

RUN = re.compile(r"^run (.*) \| (\S+) (\d+): ([\d.]+) ms, .* at (\d+\.\d+) (\d+\.\d+)$")
FAULT = ("asm_exc_page_fault", "exc_page_fault", "do_user_addr_fault", "madvise_populate", "faultin_page")
CLEAR = ("clear_page", "folio_zero_user", "clear_huge_page", "clear_user")
# A fault that waits for the kernel to make a free block: compaction, or
# direct reclaim of other pages.
STALL = ("compact_zone", "try_to_compact_pages", "__alloc_pages_direct_compact", "try_to_free_pages",
         "__alloc_pages_direct_reclaim", "shrink_node")


def runs(path, want):
    out = []
    for line in open(path, errors="replace"):
        m = RUN.match(line.strip())
        if m and (not want or want in m.group(1)):
            out.append({"row": m.group(1), "side": m.group(2), "n": int(m.group(3)), "ms": float(m.group(4)),
                        "t0": float(m.group(5)), "t1": float(m.group(6))})
    return out


def samples(perfdata):
    """(time, [(address, function) from the leaf up]) of every sample."""
    text = subprocess.run(["perf", "script", "-i", perfdata, "-F", "tid,time,ip,sym"], capture_output=True,
                          text=True, errors="replace").stdout
    cur = None
    for line in text.splitlines():
        if not line.strip():
            if cur:
                yield cur
            cur = None
            continue
        if not line.startswith("\t"):
            if cur:
                yield cur
            m = re.match(r"\s*(\d+)\s+([\d.]+):", line)
            cur = (float(m.group(2)), []) if m else None
            continue
        if cur is not None:
            parts = line.split(None, 1)
            cur[1].append((parts[0], parts[1].strip() if len(parts) > 1 else "?"))
    if cur:
        yield cur


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    rs = runs(sys.argv[1], sys.argv[3] if len(sys.argv) > 3 else "")
    if not rs:
        print("no runs in %s (was VORN_BENCH_RUN_LOG=1 set?)" % sys.argv[1], file=sys.stderr)
        return 1
    period_ms = 0.25
    stats = [collections.Counter() for _ in rs]
    users = [collections.Counter() for _ in rs]
    starts = [r["t0"] for r in rs]
    for t, frames in samples(sys.argv[2]):
        # Runs are in time order: the last that started before the sample.
        lo, hi = 0, len(rs)
        while lo < hi:
            mid = (lo + hi) // 2
            if starts[mid] <= t:
                lo = mid + 1
            else:
                hi = mid
        i = lo - 1
        if i < 0 or t > rs[i]["t1"] or not frames:
            continue
        syms = [f[1] for f in frames]
        if any(s.startswith(FAULT) for s in syms):
            stats[i]["fault"] += 1
            if any(s.startswith(STALL) for s in syms):
                stats[i]["stall"] += 1
            elif any(s.startswith(CLEAR) for s in syms[:3]):
                stats[i]["clear"] += 1
        elif frames[0][0].startswith("ffffffff"):
            # The kernel's addresses are the top of the address space.
            stats[i]["kernel"] += 1
        else:
            stats[i]["user"] += 1
            users[i][syms[0]] += 1
    print("| row | side | run | ms | fault ms | of it compaction or reclaim | of it clearing pages | "
          "other kernel ms | program ms | busiest functions (ms) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for r, s, u in zip(rs, stats, users):
        top = ", ".join("%s %.1f" % (name, c * period_ms) for name, c in u.most_common(3))
        print("| %s | %s | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %s |" % (
            r["row"], r["side"], r["n"], r["ms"], s["fault"] * period_ms, s["stall"] * period_ms,
            s["clear"] * period_ms, s["kernel"] * period_ms, s["user"] * period_ms, top))
    return 0


if __name__ == "__main__":
    sys.exit(main())
