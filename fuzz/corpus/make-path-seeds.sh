#!/usr/bin/env bash
# Makes the seed corpus of the cert_path fuzz target from the path
# builder's test graphs (tests/cert/path_chains.py, python's cryptography):
# bash fuzz/corpus/make-path-seeds.sh. Each seed is one graph in the
# target's records: a shuffle byte, then per certificate a mark (0 sent,
# 1 trusted, 2 in the store), a two-byte length and the DER, leaf first.
set -euo pipefail
cd "$(dirname "$0")/../.."
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus/cert_path
mkdir -p $C
/usr/bin/python3 tests/cert/path_chains.py "$T" >/dev/null
/usr/bin/python3 - "$T" "$C" <<'PY'
import os, sys
src, out = sys.argv[1], sys.argv[2]
def seed(name, shuffle, *certs):
    b = bytes([shuffle])
    for c in certs:
        mark, file = (c.split(":") + [""])[:2] if ":" in c else ("0", c)
        der = open(os.path.join(src, file + ".der"), "rb").read()
        b += bytes([int(mark)]) + len(der).to_bytes(2, "big") + der
    assert len(b) <= 65536, name
    open(os.path.join(out, name), "wb").write(b)
seed("order-reversed", 0, "order-leaf", "order-i3", "order-i2", "order-i1", "order-unrelated-1", "1:order-root")
seed("order-store", 7, "order-leaf", "2:order-i1", "2:order-i2", "2:order-i3", "1:order-root")
seed("trusted-intermediate", 0, "order-leaf", "order-root", "1:order-i1")
seed("loop-way-out", 3, "loop-leaf", "loop-a1", "loop-a-by-b", "loop-a-by-c", "loop-b-by-a", "loop-b-by-c",
     "loop-c-by-a", "loop-c-by-b", "loop-c-by-root", "1:loop-root")
seed("loop-ca-trusted", 5, "loop-leaf", "loop-a1", "loop-a-by-b", "loop-b-by-c", "loop-c-by-a", "1:loop-a-self")
seed("cycle", 0, "cycle-leaf", "cycle-x-by-y", "cycle-y-by-x")
seed("expired-cross", 9, "pain-leaf", "pain-int", "pain-cross-expired", "pain-cross-other", "1:pain-old-root",
     "1:pain-other-root", "2:pain-root")
seed("nc-alternate", 2, "nc-leaf", "nc-ica-b-forbidden", "nc-ica-a", "nc-ica-b-direct", "1:nc-root")
seed("self-issued", 0, "si-leaf", "si-ica", "1:si-root")
seed("copied-root", 0, "copy-leaf", "copy-root-forged", "1:copy-root")
seed("closest", 4, "near-leaf", "near-int-lost", "near-int-expired", "1:near-root", "dead-int-short", "dead-mid")
seed("key-identifiers", 0, "ids-leaf", "ids-int-plain", "ids-int-keyed", "1:ids-root")
seed("steps", 1, "steps-leaf", *["steps-%02d-%d" % (l, k) for l in range(1, 11) for k in range(4)])
seed("long", 6, "long-leaf", *["long-%02d" % l for l in range(1, 20)], "1:long-20")
PY
