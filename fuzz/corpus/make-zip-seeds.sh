#!/usr/bin/env bash
# Makes the seed corpora of the ZIP fuzz targets (zip_central_dir,
# zip_local_header, zip_zip64_extra) from small archives that Info-ZIP zip,
# 7z, bsdtar and python's zipfile write: every method they offer, both
# ciphers (password "pw"), streamed members and ZIP64 forced.
# bash fuzz/corpus/make-zip-seeds.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus
mkdir -p $C/zip_central_dir $C/zip_local_header $C/zip_zip64_extra
mkdir -p $T/src/sub
for i in $(seq 1 40); do echo "line $i of a small text that repeats"; done > $T/src/text.txt
head -c 300 /dev/urandom > $T/src/sub/random.bin
: > $T/src/empty
A=$T/archives
mkdir -p $A
( cd $T/src
  zip -q -r -0 $A/zip-stored.zip . ; zip -q -r $A/zip-deflate.zip .
  zip -q -r -Z bzip2 $A/zip-bzip2.zip . ; zip -q -r -P pw $A/zip-traditional.zip .
  zip -q -r -fz $A/zip-zip64.zip .
  for m in Copy Deflate Deflate64 BZip2 LZMA PPMd; do 7z a -tzip -bd -mm=$m $A/7z-$m.zip . >/dev/null; done
  7z a -tzip -bd -ppw -mem=AES256 $A/7z-aes256.zip . >/dev/null
  7z a -tzip -bd -ppw -mem=AES128 $A/7z-aes128.zip . >/dev/null
  7z a -tzip -bd -ppw -mem=ZipCrypto $A/7z-zipcrypto.zip . >/dev/null
  bsdtar -a --options zip:encryption=aes256 --passphrase pw -cf $A/bsdtar-aes256.zip *
  bsdtar -a --options zip:encryption=zipcrypt --passphrase pw -cf $A/bsdtar-zipcrypt.zip * )
/usr/bin/python3 - "$T/src" "$A" <<'PY'
import os, sys, zipfile
src, out = sys.argv[1], sys.argv[2]
files = [os.path.join(d, f) for d, _, fs in os.walk(src) for f in fs]
for name, comp in [('stored', zipfile.ZIP_STORED), ('deflate', zipfile.ZIP_DEFLATED),
                   ('lzma', zipfile.ZIP_LZMA), ('bzip2', zipfile.ZIP_BZIP2)]:
    with zipfile.ZipFile(os.path.join(out, 'py-%s.zip' % name), 'w', comp) as z:
        for f in files:
            z.write(f, os.path.relpath(f, src))
with zipfile.ZipFile(os.path.join(out, 'py-zip64.zip'), 'w', zipfile.ZIP_DEFLATED) as z:
    for f in files:
        with z.open(os.path.relpath(f, src), 'w', force_zip64=True) as w:
            w.write(open(f, 'rb').read())
class Pipe:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(out, 'py-streamed.zip'), 'wb') as raw:
    with zipfile.ZipFile(Pipe(raw), 'w', zipfile.ZIP_DEFLATED) as z:
        for f in files:
            with z.open(os.path.relpath(f, src), 'w') as w:
                w.write(open(f, 'rb').read())
PY
/usr/bin/python3 - "$A" "$C" <<'PY'
import os, struct, sys
arch, corpus = sys.argv[1], sys.argv[2]
for i, name in enumerate(sorted(os.listdir(arch))):
    b = open(os.path.join(arch, name), 'rb').read()
    stem = name[:-4]
    # Every third seed is unzipped into the scratch directory as well.
    mode = b'\x01' if i % 3 == 0 else b'\x00'
    open(os.path.join(corpus, 'zip_central_dir', stem), 'wb').write(mode + b)
    eocd = b.rfind(b'PK\x05\x06')
    cd = struct.unpack_from('<I', b, eocd + 16)[0]
    if cd == 0xFFFFFFFF:
        loc = b.rfind(b'PK\x06\x07')
        rec = struct.unpack_from('<Q', b, loc + 8)[0]
        cd = struct.unpack_from('<Q', b, rec + 48)[0]
    open(os.path.join(corpus, 'zip_local_header', stem), 'wb').write(mode + b[:cd])
    # The first central record's extra field, and the ZIP64 values.
    p = b.find(b'PK\x01\x02', cd)
    nlen, xlen = struct.unpack_from('<HH', b, p + 28)
    extra = b[p + 46 + nlen:p + 46 + nlen + xlen][:255]
    rest = struct.pack('<QQQQ', 1, len(b) - cd, cd, cd)
    open(os.path.join(corpus, 'zip_zip64_extra', stem), 'wb').write(
        bytes([0xFF]) + bytes([len(extra)]) + extra + rest)
PY
ls $C/zip_central_dir | wc -l
