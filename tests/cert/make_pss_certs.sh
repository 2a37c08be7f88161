#!/usr/bin/env bash
# RSASSA-PSS certificates for the signature checks, written as <name>.der
# and <name>.pem into the directory given; prints "ok" when all are made.
#   ca            an RSA root (rsaEncryption key, PKCS #1 v1.5 SHA-256)
#   salt20        a leaf the root signs with PSS SHA-256 and a 20-byte salt
#                 (the parameters say 20)
#   saltlie       a leaf whose parameters say a 32-byte salt over a
#                 signature made with 20 bytes of salt
#   psskey-int    an intermediate under the root whose key is an
#                 id-RSASSA-PSS key bound to SHA-256, MGF1 SHA-256 and at
#                 least 32 bytes of salt
#   psskey-ok     a leaf that key signs with PSS SHA-256, 32-byte salt
#   psskey-sha512 a leaf it signs with PSS SHA-512 (outside its parameters)
#   psskey-pkcs1  a leaf it signs with PKCS #1 v1.5 SHA-256
# What the key's parameters forbid is signed with the same private key as a
# plain RSA key, under a twin of the intermediate with an rsaEncryption key.
set -euo pipefail
cd "$1"
q() { "$@" >/dev/null 2>&1; }
printf '[ca]\nbasicConstraints=critical,CA:TRUE\n[leaf]\nbasicConstraints=critical,CA:FALSE\n' > ext.cnf
der() { q openssl x509 -in "$1.pem" -outform DER -out "$1.der"; }

q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -subj "/O=PSS Test/CN=PSS Root" -days 30 \
    -sha256 -addext "basicConstraints=critical,CA:TRUE" -out ca.pem
der ca
q openssl genrsa -out leaf.key 2048
n=1
# leaf NAME ISSUER KEY OPTIONS...: a leaf for NAME signed by ISSUER.pem with KEY.
leaf() {
    local name="$1" issuer="$2" key="$3"
    shift 3
    n=$((n + 1))
    q openssl req -new -key leaf.key -subj "/O=PSS Test/CN=$name" -out "$name.csr"
    q openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$key" -set_serial "$n" -days 30 \
        -extfile ext.cnf -extensions leaf "$@" -out "$name.pem"
    der "$name"
}
pss() { echo -sha"$1" -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:"$2" -sigopt rsa_mgf1_md:sha"$1"; }

# shellcheck disable=SC2046
leaf salt20 ca ca.key $(pss 256 20)

# The parameters say 32 bytes; the signature over the same TBSCertificate
# is made again with 20 and put in place of the last modulus-length bytes.
# shellcheck disable=SC2046
leaf saltlie32 ca ca.key $(pss 256 32)
q openssl asn1parse -inform DER -in saltlie32.der -strparse 4 -noout -out tbs.der
q openssl dgst -sha256 -binary -out tbs.hash tbs.der
q openssl pkeyutl -sign -inkey ca.key -in tbs.hash -out sig20.bin -pkeyopt digest:sha256 \
    -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:20
size=$(stat -c %s saltlie32.der)
sigsize=$(stat -c %s sig20.bin)
head -c $((size - sigsize)) saltlie32.der > saltlie.der
cat sig20.bin >> saltlie.der
q openssl x509 -inform DER -in saltlie.der -out saltlie.pem

# The id-RSASSA-PSS intermediate, and its private key as a plain RSA key
# (openssl writes the same PKCS #1 key under another label).
q openssl genpkey -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 \
    -pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32 -out int.key
q openssl req -new -key int.key -subj "/O=PSS Test/CN=PSS Key Int" -out int.csr
q openssl x509 -req -in int.csr -CA ca.pem -CAkey ca.key -set_serial 100 -days 30 -sha256 \
    -extfile ext.cnf -extensions ca -out psskey-int.pem
der psskey-int
q openssl rsa -in int.key -traditional -out int-pss-label.key
sed 's/RSA-PSS PRIVATE KEY/RSA PRIVATE KEY/' int-pss-label.key > int-plain.key
q openssl req -x509 -key int-plain.key -subj "/O=PSS Test/CN=PSS Key Int" -days 30 -sha256 \
    -addext "basicConstraints=critical,CA:TRUE" -out int-twin.pem

# shellcheck disable=SC2046
leaf psskey-ok psskey-int int.key $(pss 256 32)
# shellcheck disable=SC2046
leaf psskey-sha512 int-twin int-plain.key $(pss 512 64)
leaf psskey-pkcs1 int-twin int-plain.key -sha256
echo ok
