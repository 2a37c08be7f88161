#!/usr/bin/env bash
# Makes the seed corpora of the MIME fuzz targets: the messages of
# tests/data/mime (whole for mime_parser, their headers for mime_header) and,
# with openssl, S/MIME messages for smime_unwrap, signed and enveloped for
# the certificate and key in smime-fuzz-cert.pem and smime-fuzz-key.pem (the
# ones the target's store holds). The first byte of each seed is the
# target's selector.
set -euo pipefail
cd "$(dirname "$0")/../.."
P=fuzz/corpus/mime_parser
H=fuzz/corpus/mime_header
S=fuzz/corpus/smime_unwrap
mkdir -p $P $H $S
for f in tests/data/mime/*.eml; do
  n=$(basename "$f" .eml)
  { printf '\000'; cat "$f"; } > "$P/$n"
  { printf '\035'; cat "$f"; } > "$P/$n-text-xml-8bit"
  { printf '\000'; sed -n '1,/^\r\{0,1\}$/p' "$f"; } > "$H/$n"
done
C=fuzz/corpus/smime-fuzz-cert.pem
K=fuzz/corpus/smime-fuzz-key.pem
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
printf 'Content-Type: text/plain\r\n\r\nfuzzed content\r\n' > $T/msg
o() { local cmd="$1"; shift; openssl "$cmd" -provider legacy -provider default "$@" 2>/dev/null; }
o smime -sign -in $T/msg -signer $C -inkey $K -out $T/detached
o smime -sign -nodetach -in $T/msg -signer $C -inkey $K -out $T/opaque
o smime -encrypt -aes128 -in $T/msg -out $T/aes $C
o smime -encrypt -rc2 -in $T/msg -out $T/rc2 $C
o smime -encrypt -des3 -in $T/detached -out $T/signed-enveloped $C
o cms -encrypt -binary -aes256 -in $T/msg -outform DER -out $T/der $C
seed() { { printf "$2"; cat "$3"; } > "$S/$1"; }
seed signed-detached '\000' $T/detached
seed signed-detached-verify '\001' $T/detached
seed signed-opaque '\000' $T/opaque
seed enveloped-aes '\000' $T/aes
seed enveloped-rc2 '\000' $T/rc2
seed signed-then-enveloped '\000' $T/signed-enveloped
seed enveloped-der '\002' $T/der
