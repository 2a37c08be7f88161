#!/usr/bin/env bash
# Forged and constrained chains for the chain-check tests, written into the
# directory given first, under the root and intermediate of the test PKI
# in the directory given second (make_pki.sh: ca.pem, int.pem and their
# keys, server.key and client.key). Every leaf uses server.key. Each file
# <name>.pem has <name>-chain.pem beside it: what the server sends after it.
#
#   ee-issued      signed by ee (CA:FALSE, a real server certificate)
#   nobc-leaf      under an intermediate without basicConstraints (v3)
#   noksign-leaf   under a CA whose keyUsage lacks keyCertSign
#   pl0-deep       under pathlen:0, through a further intermediate
#   pl0-direct     directly under pathlen:0 (good)
#   nc-*           under an intermediate with nameConstraints: permitted
#                  DNS good.test and IP 127.0.0.0/8, excluded DNS
#                  bad.good.test and IP 127.0.0.2
#   nulsan, nulcn  a dNSName / CN "localhost\0.evil.test" (re-signed)
#   clientonly     extendedKeyUsage clientAuth only
#   kusign, kuenc  keyUsage digitalSignature only / keyEncipherment only
#   selfsigned2    another self-signed certificate for localhost
#   badku          a CA whose keyUsage is not a BIT STRING
#   impostor-int   self-signed, with the intermediate's name and another key
set -euo pipefail
d="$1"
pki="$2"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cp "$pki/ca.pem" "$pki/ca.key" "$pki/int.pem" "$pki/int.key" "$pki/server.key" "$pki/client.key" .
chmod 600 ./*.key

cat > ext.cnf <<'CNF'
[server]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[ee]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:ee.test
[nobc]
subjectKeyIdentifier = hash
[noksign]
basicConstraints = critical, CA:true
keyUsage = critical, digitalSignature, cRLSign
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
[pl0]
basicConstraints = critical, CA:true, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
[nc]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
nameConstraints = critical, permitted;DNS:good.test, permitted;IP:127.0.0.0/255.0.0.0, excluded;DNS:bad.good.test, excluded;IP:127.0.0.2/255.255.255.255
[badku]
basicConstraints = critical, CA:true
2.5.29.15 = critical, DER:0500
[nc_in]
basicConstraints = CA:false
subjectAltName = DNS:www.good.test, IP:127.0.0.1
[nc_dns_out]
basicConstraints = CA:false
subjectAltName = DNS:www.evil.test, IP:127.0.0.1
[nc_dns_excluded]
basicConstraints = CA:false
subjectAltName = DNS:x.bad.good.test, IP:127.0.0.1
[nc_ip_out]
basicConstraints = CA:false
subjectAltName = DNS:www.good.test, IP:127.0.0.1, IP:10.1.2.3
[nc_ip_excluded]
basicConstraints = CA:false
subjectAltName = IP:127.0.0.1, IP:127.0.0.2
[nc_wild]
basicConstraints = CA:false
subjectAltName = DNS:*.good.test, IP:127.0.0.1
[cnonly]
basicConstraints = CA:false
[nulsan]
basicConstraints = CA:false
subjectAltName = DNS:localhostX.evil.test
[clientonly]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = clientAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[kusign]
basicConstraints = CA:false
keyUsage = digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
[kuenc]
basicConstraints = CA:false
keyUsage = keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
CNF

n=100
# issue NAME SUBJECT EXTSECTION ISSUER KEY: NAME.pem signed by ISSUER.pem/ISSUER.key.
issue() {
  local name="$1" subj="$2" ext="$3" issuer="$4" key="$5"
  n=$((n + 1))
  q openssl req -new -key "$key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA "$issuer.pem" -CAkey "$issuer.key" -set_serial "$n" \
    -out "$name.pem" -days 400 -sha256 -extfile ext.cnf -extensions "$ext"
  rm -f "$name.csr"
}
# chain NAME FILES...: what the server sends after NAME.pem.
chain() { local name="$1"; shift; cat "$@" > "$name-chain.pem"; }

issue good "/O=Chain Test/CN=localhost" server int server.key
chain good int.pem

# RSASSA-PSS signatures (RFC 4055) by the RSA intermediate: SHA-256 and
# SHA-512 with MGF1 over the same hash, and SHA-1, which is refused.
pss() {  # name hash
  n=$((n + 1))
  q openssl req -new -key server.key -out "$1.csr" -subj "/O=Chain Test/CN=localhost"
  q openssl x509 -req -in "$1.csr" -CA int.pem -CAkey int.key -set_serial "$n" -out "$1.pem" -days 400 \
    "-$2" -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest -sigopt "rsa_mgf1_md:$2" \
    -extfile ext.cnf -extensions server
  rm -f "$1.csr"
  chain "$1" int.pem
}
pss pss256 sha256
pss pss512 sha512
pss pss1 sha1

# A CA:FALSE certificate used as an issuer.
issue ee "/O=Chain Test/CN=ee.test" ee int client.key
cp client.key ee.key
issue ee-issued "/O=Chain Test/CN=localhost" server ee server.key
chain ee-issued ee.pem int.pem

# Issuers that are no CA or may not sign certificates.
issue nobc "/O=Chain Test/CN=No Basic Constraints CA" nobc ca int.key
cp int.key nobc.key
issue nobc-leaf "/O=Chain Test/CN=localhost" server nobc server.key
chain nobc-leaf nobc.pem
issue noksign "/O=Chain Test/CN=No Cert Sign CA" noksign ca int.key
cp int.key noksign.key
issue noksign-leaf "/O=Chain Test/CN=localhost" server noksign server.key
chain noksign-leaf noksign.pem
issue badku "/O=Chain Test/CN=Bad Key Usage CA" badku ca int.key
cp int.key badku.key
issue badku-leaf "/O=Chain Test/CN=localhost" server badku server.key
chain badku-leaf badku.pem

# pathlen:0 with a further intermediate under it, and without one.
issue pl0 "/O=Chain Test/CN=Path Length Zero CA" pl0 ca int.key
cp int.key pl0.key
issue pl0-sub "/O=Chain Test/CN=Below Path Length Zero CA" ca pl0 client.key
cp client.key pl0-sub.key
issue pl0-deep "/O=Chain Test/CN=localhost" server pl0-sub server.key
chain pl0-deep pl0-sub.pem pl0.pem
issue pl0-direct "/O=Chain Test/CN=localhost" server pl0 server.key
chain pl0-direct pl0.pem

# Name constraints.
issue nc "/O=Chain Test/CN=Name Constrained CA" nc ca int.key
cp int.key nc.key
for e in nc_in nc_dns_out nc_dns_excluded nc_ip_out nc_ip_excluded nc_wild; do
  f="${e//_/-}"
  issue "$f" "/O=Chain Test/CN=leaf" "$e" nc server.key
  chain "$f" nc.pem
done
issue nc-cn "/O=Chain Test/CN=localhost" cnonly nc server.key
chain nc-cn nc.pem

# Names with a NUL: made with an X in its place, then patched and re-signed.
issue nulsan "/O=Chain Test/CN=nul san" nulsan int server.key
issue nulcn "/O=Chain Test/CN=localhostX.evil.test" cnonly int server.key
for f in nulsan nulcn; do
  q openssl x509 -in "$f.pem" -outform DER -out "$f.der"
  /usr/bin/python3 - "$f.der" int.key <<'PY'
import subprocess, sys
path, key = sys.argv[1], sys.argv[2]
der = open(path, "rb").read()
der = der.replace(b"localhostX.evil.test", b"localhost\x00.evil.test")
def tlv(b, i):
    # returns (header length, content length) of the element at i
    l = b[i + 1]
    if l < 0x80:
        return 2, l
    k = l & 0x7F
    return 2 + k, int.from_bytes(b[i + 2:i + 2 + k], "big")
oh, _ = tlv(der, 0)
th, tl = tlv(der, oh)
tbs = der[oh:oh + th + tl]
sig = subprocess.run(["openssl", "dgst", "-sha256", "-sign", key], input=tbs, capture_output=True,
                     check=True).stdout
assert len(sig) == 256
open(path, "wb").write(der[:-256] + sig)
PY
  q openssl x509 -inform DER -in "$f.der" -out "$f.pem"
  rm -f "$f.der"
  chain "$f" int.pem
done

# Leaves that are not for server use, or not for every key exchange.
for e in clientonly kusign kuenc; do
  issue "$e" "/O=Chain Test/CN=localhost" "$e" int server.key
  chain "$e" int.pem
done

# Another self-signed certificate for localhost.
q openssl req -x509 -key server.key -out selfsigned2.pem -days 400 -sha256 \
  -subj "/O=Chain Test/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"
cp server.key selfsigned2.key

# The test intermediate's name on another key.
q openssl req -x509 -key client.key -out impostor-int.pem -days 400 -sha256 \
  -subj "/C=US/O=Vorn Test/CN=Vorn Test Intermediate CA" -addext "basicConstraints=critical,CA:true"
echo ok
