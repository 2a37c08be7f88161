#!/usr/bin/env bash
# Makes the seed corpora of the x509_cert and pfx fuzz targets with openssl
# (and python for the forms openssl does not write) over the fixture keys:
# bash fuzz/corpus/make-cert-seeds.sh. Certificates: RSA, EC and DSA,
# a CA and a leaf with extensions and subjectAltNames, many name attributes,
# UTF-8 and BMPString names, a GeneralizedTime notAfter, a BIT STRING
# x500UniqueIdentifier. PFX files (password "pw", one iteration so the
# fuzzer runs fast): every MAC digest, PBES2 and the legacy PKCS#12 PBE,
# no MAC, plain bags, a chain, the empty and the NULL password, python's
# NoEncryption, PBMAC1. The first byte of each seed is the target's selector.
set -euo pipefail
cd "$(dirname "$0")/../.."
K=tests/data/pubkey/keys
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
C=fuzz/corpus
mkdir -p $C/x509_cert $C/pfx
seed() { { printf "$3"; cat "$4"; } > "$C/$1/$2"; }
o() { openssl "$@" 2>/dev/null; }

cat > $T/ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:true, pathlen:1
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
nameConstraints = permitted;DNS:.test
[leaf]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid, issuer
subjectAltName = DNS:localhost, DNS:*.wild.test, IP:127.0.0.1, IP:::1, email:me@example.com, URI:https://example.com/
crlDistributionPoints = URI:http://example.com/ca.crl
authorityInfoAccess = OCSP;URI:http://ocsp.example.com/
certificatePolicies = 2.5.29.32.0
CNF
o req -x509 -key $K/rsa1024.pem -out $T/ca.pem -days 3650 -sha256 -subj "/C=US/O=Vorn Fuzz/CN=Vorn Fuzz CA" \
  -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign"
o req -new -key $K/ec_P-256.pem -out $T/leaf.csr -subj "/C=US/O=Vorn Fuzz/CN=localhost"
o x509 -req -in $T/leaf.csr -CA $T/ca.pem -CAkey $K/rsa1024.pem -set_serial 4096 -out $T/leaf.pem -days 365 \
  -sha256 -extfile $T/ext.cnf -extensions leaf
o req -new -key $K/rsa1024.pem -out $T/int.csr -subj "/C=US/O=Vorn Fuzz/CN=Vorn Fuzz Intermediate"
o x509 -req -in $T/int.csr -CA $T/ca.pem -CAkey $K/rsa1024.pem -set_serial 7 -out $T/int.pem -days 365 \
  -sha256 -extfile $T/ext.cnf -extensions ca
o req -x509 -key $K/dsa1024.pem -out $T/dsa.pem -days 30 -sha256 -subj "/CN=Vorn Fuzz DSA"
o req -x509 -key $K/ec_P-256.pem -out $T/long.pem -days 12000 -sha256 -subj "/CN=Vorn Fuzz Long"
o req -x509 -key $K/rsa1024.pem -out $T/names.pem -days 30 -sha256 -multivalue-rdn \
  -subj "/C=DE/ST=Berlin/L=Mitte/O=Vorn+OU=Fuzz/OU=Two/CN=names.test/emailAddress=me@example.com/DC=example/DC=test/serialNumber=42/UID=u1/title=T/givenName=G/SN=S"
o req -x509 -key $K/rsa1024.pem -out $T/utf8.pem -days 30 -sha256 -utf8 -subj "/CN=Jürgen Müller/O=日本"
o req -x509 -key $K/rsa1024.pem -out $T/bmp.pem -days 30 -sha256 -utf8 -subj "/CN=Ünïcödé" \
  -config <(printf '[req]\ndistinguished_name=dn\nstring_mask=MASK:0x800\n[dn]\n')
for n in ca leaf int dsa long names utf8 bmp; do
  o x509 -in $T/$n.pem -outform DER -out $T/$n.der
  seed x509_cert $n '\000' $T/$n.der
done
seed x509_cert leaf-pem-text '\000' $T/leaf.pem
seed x509_cert ca-as-pem '\001' $T/ca.der
base64 -w 64 $T/names.der > $T/names.b64
seed x509_cert names-base64 '\000' $T/names.b64
# A BIT STRING x500UniqueIdentifier in the subject (python splices it in).
/usr/bin/python3 - "$T/ca.der" "$C/x509_cert/unique-identifier" <<'PY'
import sys
def hdr(b, i):
    n = b[i + 1]; h = 2
    if n & 0x80:
        k = n & 0x7F; n = int.from_bytes(b[i + 2:i + 2 + k], "big"); h += k
    return h, n
def kids(b):
    h, n = hdr(b, 0); c = b[h:h + n]; out = []; i = 0
    while i < len(c):
        hh, nn = hdr(c, i); out.append(c[i:i + hh + nn]); i += hh + nn
    return out
def el(t, c):
    n = len(c)
    ln = bytes([n]) if n < 128 else bytes([0x82]) + n.to_bytes(2, "big")
    return bytes([t]) + ln + c
top = kids(open(sys.argv[1], "rb").read()); tbs = kids(top[0])
atv = lambda oid, v: el(0x31, el(0x30, bytes.fromhex(oid) + v))
tbs[5] = el(0x30, atv("0603550403", el(0x13, b"u")) + atv("060355042d", bytes.fromhex("0303001234")))
open(sys.argv[2], "wb").write(b"\0" + el(0x30, el(0x30, b"".join(tbs)) + top[1] + top[2]))
PY

# PFX files.
cat $T/int.pem $T/ca.pem > $T/chain.pem
p12() { o pkcs12 -export -name vorn "$@"; }
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -passout pass:pw -out $T/pbes2.pfx
for m in sha1 sha224 sha384 sha512; do
  p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -macalg $m -passout pass:pw -out $T/mac-$m.pfx
done
p12 -in $T/leaf.pem -inkey $K/ec_P-256.pem -certfile $T/chain.pem -iter 1 -passout pass:pw -out $T/chain.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -nomac -passout pass:pw -out $T/nomac.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -keypbe NONE -certpbe NONE -passout pass:pw -out $T/plain.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -passout pass: -out $T/empty.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -legacy -passout pass:pw -out $T/legacy.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -iter 1 -descert -passout pass:pw -out $T/descert.pfx
p12 -in $T/ca.pem -inkey $K/rsa1024.pem -passout pass:pw -out $T/default.pfx
F="/usr/bin/python3 tests/pkcs/pfx_forge.py"
$F nullpass $K/rsa1024.pem $T/ca.pem $T/nullpass.pfx
$F noenc $K/rsa1024.pem $T/ca.pem $T/noenc.pfx
$F pbmac1 $T/plain.pfx $T/pbmac1.pfx pw
for n in pbes2 mac-sha1 mac-sha224 mac-sha384 mac-sha512 chain nomac plain empty legacy descert default \
         nullpass noenc pbmac1; do
  seed pfx $n '\000' $T/$n.pfx
done
seed pfx chain-without-mac '\001' $T/chain.pfx
seed pfx plain-without-mac '\001' $T/plain.pfx
seed pfx pbes2-cert-object '\002' $T/pbes2.pfx
