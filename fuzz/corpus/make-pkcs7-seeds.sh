#!/usr/bin/env bash
# Makes the seed corpus of the pkcs7_reader fuzz target with openssl: signed
# (detached, opaque, streamed BER, without attributes) and enveloped (AES,
# Triple-DES, RC2; PKCS#1 v1.5 and OAEP) messages for a self-signed
# certificate over the rsa1024 test key, the key the target opens
# envelopes with. The first byte of each seed is the target's selector.
set -euo pipefail
cd "$(dirname "$0")/../.."
K=tests/data/pubkey/keys/rsa1024.pem
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus/pkcs7_reader
mkdir -p $C
seed() { { printf "$2"; cat "$3"; } > "$C/$1"; }
openssl req -x509 -key $K -out $T/cert.pem -days 3650 -subj "/CN=Vorn Fuzz" -sha256 2>/dev/null
printf 'fuzzed content' > $T/data
o() { local cmd="$1"; shift; openssl "$cmd" -provider legacy -provider default "$@" 2>/dev/null; }
o cms -sign -binary -in $T/data -signer $T/cert.pem -inkey $K -outform DER -out $T/detached
o cms -sign -binary -nodetach -in $T/data -signer $T/cert.pem -inkey $K -outform DER -out $T/opaque
o cms -sign -binary -nodetach -stream -in $T/data -signer $T/cert.pem -inkey $K -outform DER -out $T/streamed
o cms -sign -binary -noattr -in $T/data -signer $T/cert.pem -inkey $K -outform DER -out $T/noattr
o cms -encrypt -binary -aes128 -in $T/data -outform DER -out $T/aes $T/cert.pem
o cms -encrypt -binary -des3 -in $T/data -outform DER -out $T/des3 $T/cert.pem
o cms -encrypt -binary -rc2 -in $T/data -outform DER -out $T/rc2 $T/cert.pem
o cms -encrypt -binary -aes256 -in $T/data -outform DER -out $T/oaep -recip $T/cert.pem -keyopt rsa_padding_mode:oaep
o smime -sign -binary -nodetach -in $T/data -signer $T/cert.pem -inkey $K -outform PEM -out $T/opaque.pem
seed signed-detached '\000' $T/detached
seed signed-opaque '\000' $T/opaque
seed signed-streamed '\000' $T/streamed
seed signed-noattr '\000' $T/noattr
seed signed-opaque-pem '\002' $T/opaque.pem
# The same with the message's certificates trusted as roots (selector bit 2).
seed signed-detached-trusted '\004' $T/detached
seed signed-opaque-trusted '\004' $T/opaque
seed signed-opaque-pem-trusted '\006' $T/opaque.pem
seed enveloped-aes '\001' $T/aes
seed enveloped-des3 '\001' $T/des3
seed enveloped-rc2 '\001' $T/rc2
seed enveloped-oaep '\001' $T/oaep
