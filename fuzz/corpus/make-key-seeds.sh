#!/usr/bin/env bash
# Makes the seed corpora of the key fuzz targets (pem_key, der_key, ssh_key,
# putty_key, xml_key) and of der from the test fixture keys, with openssl,
# ssh-keygen and puttygen: bash fuzz/corpus/make-key-seeds.sh [XMLDIR]. The
# xml_key seeds are the library's own XML forms of those keys (the GetXml of
# VnPrivateKey and VnPublicKey, one <key>-private.xml and <key>-public.xml
# each), taken from XMLDIR when it is given.
set -euo pipefail
cd "$(dirname "$0")/../.."
K=tests/data/pubkey/keys
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus
mkdir -p $C/pem_key $C/der_key $C/xml_key $C/ssh_key $C/putty_key $C/der
seed() { # dir name prefix-byte file
  { printf "$3"; cat "$4"; } > "$C/$1/$2"
}
for k in rsa1024 dsa1024 ec_P-256 ec_secp256k1 ec_P-521; do
  openssl pkey -in $K/$k.pem -out $T/$k.p8.pem
  openssl pkey -in $K/$k.pem -pubout -out $T/$k.pub.pem
  openssl pkey -in $K/$k.pem -outform DER -out $T/$k.p8.der
  openssl pkey -in $K/$k.pem -pubout -outform DER -out $T/$k.pub.der
  openssl pkcs8 -topk8 -v2 aes-128-cbc -iter 1 -passout pass:pw -in $K/$k.pem -out $T/$k.enc.pem
  openssl pkcs8 -topk8 -v2 aes-128-cbc -iter 1 -passout pass:pw -in $K/$k.pem -outform DER -out $T/$k.enc.der
  seed pem_key $k-pkcs8 '\001' $T/$k.p8.pem
  seed pem_key $k-public '\000' $T/$k.pub.pem
  seed pem_key $k-encrypted-pkcs8 '\003' $T/$k.enc.pem
  seed der_key $k-pkcs8 '\000' $T/$k.p8.der
  seed der_key $k-public '\000' $T/$k.pub.der
  seed der_key $k-encrypted '\000' $T/$k.enc.der
  cp $T/$k.p8.der $C/der/$k-pkcs8
  cp $T/$k.pub.der $C/der/$k-public
  [ -n "${1:-}" ] && cp "$1"/$k-*.xml $C/xml_key/
done
# The traditional forms: PKCS#1, the OpenSSL DSA sequence, SEC 1, and the
# OpenSSL-encrypted PEM.
openssl rsa -in $K/rsa1024.pem -traditional -out $T/rsa.pem
openssl rsa -in $K/rsa1024.pem -traditional -outform DER -out $T/rsa.der
openssl rsa -in $K/rsa1024.pem -RSAPublicKey_out -out $T/rsa.pub1.pem
openssl rsa -in $K/rsa1024.pem -RSAPublicKey_out -outform DER -out $T/rsa.pub1.der
openssl rsa -in $K/rsa1024.pem -traditional -aes128 -passout pass:pw -out $T/rsa.enc.pem
openssl dsa -in $K/dsa1024.pem -outform DER -out $T/dsa.der
openssl dsa -in $K/dsa1024.pem -des3 -passout pass:pw -out $T/dsa.enc.pem
openssl ec -in $K/ec_P-256.pem -out $T/ec.pem
openssl ec -in $K/ec_P-256.pem -outform DER -out $T/ec.der
openssl pkcs8 -topk8 -v1 PBE-SHA1-3DES -iter 1 -passout pass:pw -in $K/rsa1024.pem -out $T/rsa.pbe.pem
seed pem_key rsa-pkcs1 '\001' $T/rsa.pem
seed pem_key rsa-pkcs1-public '\000' $T/rsa.pub1.pem
seed pem_key rsa-openssl-encrypted '\003' $T/rsa.enc.pem
seed pem_key dsa-openssl-encrypted '\003' $T/dsa.enc.pem
seed pem_key rsa-pkcs12-pbe '\003' $T/rsa.pbe.pem
seed pem_key ec-sec1 '\001' $T/ec.pem
seed der_key rsa-pkcs1 '\000' $T/rsa.der
seed der_key rsa-pkcs1-public '\000' $T/rsa.pub1.der
seed der_key dsa-sequence '\000' $T/dsa.der
seed der_key ec-sec1 '\000' $T/ec.der
seed der_key ec-sec1-anyformat '\003' $T/ec.der
seed der_key rsa-pem-anyformat '\003' $T/rsa.pem
cp $T/rsa.der $C/der/rsa-pkcs1
cp $T/ec.der $C/der/ec-sec1
# SSH: one-line and RFC 4716 public keys, and the key blobs.
for k in rsa1024 dsa1024 ec_P-256; do
  cp $K/$k.pem $T/id && chmod 600 $T/id && ssh-keygen -p -q -P "" -N "" -f $T/id >/dev/null
  ssh-keygen -y -f $T/id > $T/$k.ssh
  ssh-keygen -e -f $T/$k.ssh > $T/$k.rfc
  seed ssh_key $k-openssh '\001' $T/$k.ssh
  seed ssh_key $k-rfc4716 '\003' $T/$k.rfc
  seed pem_key $k-openssh '\000' $T/$k.ssh
  seed pem_key $k-rfc4716 '\000' $T/$k.rfc
  # The binary blob: its length, then the blob.
  python3 - "$T/$k.ssh" "$C/ssh_key/$k-blob" <<'PY'
import base64, struct, sys
blob = base64.b64decode(open(sys.argv[1]).read().split()[1])
open(sys.argv[2], "wb").write(b"\0" + struct.pack(">I", len(blob)) + blob)
PY
  # OpenSSH's own format, plain and with the pass phrase "pw" (one round).
  cp $T/id $T/own && ssh-keygen -q -p -P "" -N "" -f $T/own >/dev/null
  seed pem_key $k-openssh-own '\001' $T/own
  ssh-keygen -q -p -a 1 -P "" -N pw -f $T/own >/dev/null
  seed pem_key $k-openssh-own-encrypted '\003' $T/own
  puttygen $T/id -O private -o $T/$k.ppk --ppk-param version=2
  puttygen $T/id -O private -o $T/$k.enc.ppk --ppk-param version=2 --new-passphrase <(echo pw)
  cp $T/$k.ppk $C/putty_key/$k
  cp $T/$k.enc.ppk $C/putty_key/$k-encrypted
done
# Ed25519 and X25519 (RFC 8410), and Ed25519 in OpenSSH's forms.
for a in ed25519 x25519; do
  openssl genpkey -algorithm $a -out $T/$a.pem
  openssl pkey -in $T/$a.pem -pubout -out $T/$a.pub.pem
  openssl pkey -in $T/$a.pem -outform DER -out $T/$a.p8.der
  openssl pkey -in $T/$a.pem -pubout -outform DER -out $T/$a.pub.der
  seed pem_key $a-pkcs8 '\001' $T/$a.pem
  seed pem_key $a-public '\000' $T/$a.pub.pem
  seed der_key $a-pkcs8 '\000' $T/$a.p8.der
  seed der_key $a-public '\000' $T/$a.pub.der
done
ssh-keygen -q -t ed25519 -N "" -C fuzz -f $T/ed
seed pem_key ed25519-openssh-own '\001' $T/ed
seed ssh_key ed25519-openssh '\001' $T/ed.pub
ssh-keygen -q -p -a 1 -P "" -N pw -f $T/ed >/dev/null
seed pem_key ed25519-openssh-own-encrypted '\003' $T/ed
# DER oddities: BER indefinite lengths, constructed strings, every universal
# string type, a tagged element, big tag numbers.
printf '\x30\x80\x02\x01\x05\x24\x80\x04\x02ab\x04\x01c\x00\x00\x00\x00' > $C/der/ber-indefinite
printf '\x30\x1e\x0c\x02\xc3\xa9\x13\x02ab\x16\x02cd\x1e\x02\x00e\x1a\x01f\x17\x0d991231235959Z\x01\x01\xff' > $C/der/strings
printf '\xa0\x07\x9f\x81\x00\x03\x01\x02\x03' > $C/der/tagged
printf '\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x0b' > $C/der/oid
printf '\x03\x03\x04\xf0\xf0' > $C/der/bitstring
