#!/usr/bin/env bash
# A throw-away PKI for the TLS and certificate tests, written into the
# directory given: a root CA, an intermediate CA, server certificates
# issued by the intermediate (RSA and EC keys, valid for localhost and
# 127.0.0.1), an expired one, one for a wrong host name, a self-signed one,
# a client certificate, a small-key server (768 bits) and PFX/PEM bundles.
set -euo pipefail
d="$1"
cd "$d"
q() { "$@" >/dev/null 2>&1; }

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[server]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:localhost, DNS:*.wild.test, IP:127.0.0.1
[wronghost]
basicConstraints = CA:false
subjectAltName = DNS:other.example
[cnonly]
basicConstraints = CA:false
[client]
basicConstraints = CA:false
keyUsage = digitalSignature
extendedKeyUsage = clientAuth
CNF

# Root and intermediate.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -sha256 \
  -subj "/C=US/O=Vorn Test/CN=Vorn Test Root CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -newkey rsa:2048 -nodes -keyout int.key -out int.csr -subj "/C=US/O=Vorn Test/CN=Vorn Test Intermediate CA"
q openssl x509 -req -in int.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out int.pem -days 3000 -sha256 \
  -extfile ext.cnf -extensions ca

leaf() {  # name keyopt subject extensions [days]
  local name="$1" keyopt="$2" subj="$3" ext="$4" days="${5:-1000}"
  q openssl req -newkey "$keyopt" -nodes -keyout "$name.key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA int.pem -CAkey int.key -CAcreateserial -out "$name.pem" \
    -days "$days" -sha256 -extfile ext.cnf -extensions "$ext"
  cat "$name.pem" int.pem > "$name-chain.pem"
}
leaf server rsa:2048 "/C=US/O=Vorn Test/CN=localhost" server
leaf ecserver ec:<(openssl ecparam -name prime256v1) "/C=US/O=Vorn Test/CN=localhost" server
leaf wronghost rsa:2048 "/C=US/O=Vorn Test/CN=localhost" wronghost
leaf cnonly rsa:2048 "/C=US/O=Vorn Test/CN=localhost" cnonly
leaf client rsa:2048 "/C=US/O=Vorn Test/CN=Vorn Test Client" client
leaf weak rsa:768 "/C=US/O=Vorn Test/CN=localhost" server 2>/dev/null || true

# An expired leaf: openssl ca takes explicit dates.
mkdir -p ca.db && : > ca.db/index.txt && echo 1000 > ca.db/serial
cat > ca.cnf <<CNF
[ca]
default_ca = int
[int]
dir = $d/ca.db
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
certificate = $d/int.pem
private_key = $d/int.key
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
CNF
q openssl req -newkey rsa:2048 -nodes -keyout expired.key -out expired.csr -subj "/C=US/O=Vorn Test/CN=localhost"
q openssl ca -batch -config ca.cnf -in expired.csr -out expired.pem -startdate 20200101000000Z \
  -enddate 20210101000000Z -extfile ext.cnf -extensions server -notext
cat expired.pem int.pem > expired-chain.pem

# Self-signed, valid for localhost.
q openssl req -x509 -newkey rsa:2048 -nodes -keyout selfsigned.key -out selfsigned.pem -days 1000 -sha256 \
  -subj "/C=US/O=Vorn Test/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"

# Bundles: the client's certificate and key as PFX (modern and legacy
# encryption) and as one PEM; the server as PFX.
q openssl pkcs12 -export -in client.pem -inkey client.key -certfile int.pem -out client.pfx -passout pass:secret
q openssl pkcs12 -export -in server.pem -inkey server.key -certfile int.pem -out server.pfx -passout pass:secret
q openssl pkcs12 -export -in ecserver.pem -inkey ecserver.key -certfile int.pem -out ecserver.pfx -passout pass:secret
q openssl pkcs12 -export -legacy -in client.pem -inkey client.key -certfile int.pem -out client-legacy.pfx \
  -passout pass:secret 2>/dev/null || true
cat client.pem client.key > client-bundle.pem
cat ca.pem int.pem > ca-and-int.pem
rm -f ./*.csr
echo ok
