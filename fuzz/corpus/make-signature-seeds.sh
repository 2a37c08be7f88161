#!/usr/bin/env bash
# Makes the seed corpora of pkcs1_decode (valid and faulty v1.5 type 2 and
# OAEP blocks, built with python's hashlib) and dsa_sig (openssl's DSA and
# ECDSA signatures of the fixture keys, and the re-encodings of one that a
# strict reader refuses): bash fuzz/corpus/make-signature-seeds.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
K=tests/data/pubkey/keys
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus
mkdir -p $C/pkcs1_decode $C/dsa_sig
/usr/bin/python3 - "$C/pkcs1_decode" <<'PY'
import hashlib, os, sys
out = sys.argv[1]
def put(name, mode, block):
    open(os.path.join(out, name), "wb").write(bytes([mode]) + block)
def v15(k, sep, msg_fill=0x41):
    b = bytearray([0, 2] + [0x5A] * (k - 2))
    if sep is not None:
        b[sep] = 0
        for i in range(sep + 1, k):
            b[i] = msg_fill
    return bytes(b)
def mgf1(h, seed, n):
    out = b""
    c = 0
    while len(out) < n:
        out += h(seed + c.to_bytes(4, "big")).digest()
        c += 1
    return out[:n]
def oaep(k, h, msg, lead=0):
    hl = h().digest_size
    db = h(b"").digest() + b"\0" * (k - len(msg) - 2 * hl - 2) + b"\1" + msg
    seed = bytes(range(1, hl + 1))
    mdb = bytes(a ^ b for a, b in zip(db, mgf1(h, seed, len(db))))
    ms = bytes(a ^ b for a, b in zip(seed, mgf1(h, mdb, hl)))
    return bytes([lead]) + ms + mdb
put("v15-1024", 0, v15(128, 100))
put("v15-2048-lost-leading-zero", 1, v15(256, 200)[1:])
put("v15-2049", 2, v15(257, 11))
put("v15-4096-empty-message", 3, v15(512, 511))
put("v15-2048-padding-7", 1, v15(256, 9))
put("v15-2048-no-separator", 1, v15(256, None))
put("oaep-sha1-1024", 4, oaep(128, hashlib.sha1, b"secret"))
put("oaep-sha256-2048", 4 | 8 | 1, oaep(256, hashlib.sha256, b"secret"))
put("oaep-sha1-2048-empty-message", 4 | 1, oaep(256, hashlib.sha1, b""))
put("oaep-sha1-1024-leading-one", 4, oaep(128, hashlib.sha1, b"secret", 1))
PY
printf 'dsa signature seed' > $T/h
for k in ec_P-256 ec_P-521 dsa1024 dsa2048; do
  openssl dgst -sha256 -binary $T/h > $T/d
  openssl pkeyutl -sign -inkey $K/$k.pem -in $T/d -out $C/dsa_sig/$k
done
/usr/bin/python3 - "$C/dsa_sig" <<'PY'
import os, sys
d = sys.argv[1]
sig = open(os.path.join(d, "ec_P-256"), "rb").read()
def tlv(t, v):
    return bytes([t]) + (bytes([0x81]) if len(v) >= 0x80 else b"") + bytes([len(v)]) + v
def ints(s):
    pos, out = 2, []
    for _ in range(2):
        n = s[pos + 1]
        out.append(s[pos + 2:pos + 2 + n])
        pos += 2 + n
    return out
r, s = ints(sig)
put = lambda name, b: open(os.path.join(d, "regress-" + name), "wb").write(b)
put("trailing-byte", sig + b"\0")
put("third-integer", tlv(0x30, tlv(2, r) + tlv(2, s) + tlv(2, b"\1")))
put("padded-r", tlv(0x30, tlv(2, b"\0" + r) + tlv(2, s)))
put("negative-r", tlv(0x30, tlv(2, r.lstrip(b"\0") or b"\0") + tlv(2, s)))
put("long-form-length", bytes([0x30, 0x81, len(sig) - 2]) + sig[2:])
put("set-for-sequence", bytes([0x31]) + sig[1:])
PY
