#!/usr/bin/env bash
# A throw-away PKI for the TLS and certificate tests, written into the
# directory given, over the fixed keys of the key directory given second:
# a root CA, an intermediate CA, server certificates issued by the
# intermediate (RSA, EC on P-256, P-384 and P-521, and Ed25519 keys,
# valid for localhost and 127.0.0.1), an
# expired one, one for a wrong host name (its CN says localhost, its
# subjectAltName other.example), one with only a CN, a self-signed one, a
# client certificate, a small-key server (768 bits) and PFX/PEM bundles;
# for the server's checks of client certificates also one whose
# extendedKeyUsage says serverAuth only, and a second root CA with a
# client certificate of its own.
set -euo pipefail
d="$1"
keys="$2"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
for k in ca int server client ecserver ec384server ec521server edserver weak; do cp "$keys/$k.key" "$d/$k.key"; chmod 600 "$d/$k.key"; done
for k in wronghost cnonly expired selfsigned; do cp server.key "$k.key"; done
cp client.key serveronly.key; cp client.key otherclient.key; cp int.key otherca.key; cp ecserver.key ecclient.key
cp edserver.key edclient.key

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
[serveronly]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
CNF

# Root and intermediate.
q openssl req -x509 -key ca.key -out ca.pem -days 3650 -sha256 \
  -subj "/C=US/O=Vorn Test/CN=Vorn Test Root CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -new -key int.key -out int.csr -subj "/C=US/O=Vorn Test/CN=Vorn Test Intermediate CA"
q openssl x509 -req -in int.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out int.pem -days 3000 -sha256 \
  -extfile ext.cnf -extensions ca

leaf() {  # name subject extensions
  local name="$1" subj="$2" ext="$3"
  q openssl req -new -key "$name.key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA int.pem -CAkey int.key -CAcreateserial -out "$name.pem" \
    -days 1000 -sha256 -extfile ext.cnf -extensions "$ext"
  cat "$name.pem" int.pem > "$name-chain.pem"
}
leaf server "/C=US/O=Vorn Test/CN=localhost" server
leaf ecserver "/C=US/O=Vorn Test/CN=localhost" server
leaf ec384server "/C=US/O=Vorn Test/CN=localhost" server
leaf ec521server "/C=US/O=Vorn Test/CN=localhost" server
leaf edserver "/C=US/O=Vorn Test/CN=localhost" server
leaf wronghost "/C=US/O=Vorn Test/CN=localhost" wronghost
leaf cnonly "/C=US/O=Vorn Test/CN=localhost" cnonly
leaf client "/C=US/O=Vorn Test/CN=Vorn Test Client" client
leaf ecclient "/C=US/O=Vorn Test/CN=Vorn Test EC Client" client
leaf edclient "/C=US/O=Vorn Test/CN=Vorn Test Ed25519 Client" client
leaf weak "/C=US/O=Vorn Test/CN=localhost" server
leaf serveronly "/C=US/O=Vorn Test/CN=Vorn Server Only" serveronly

# A second root and a client it certified.
q openssl req -x509 -key otherca.key -out otherca.pem -days 3650 -sha256 \
  -subj "/C=US/O=Vorn Other/CN=Vorn Other Root CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
q openssl req -new -key otherclient.key -out otherclient.csr -subj "/C=US/O=Vorn Other/CN=Vorn Other Client"
q openssl x509 -req -in otherclient.csr -CA otherca.pem -CAkey otherca.key -CAcreateserial -out otherclient.pem \
  -days 1000 -sha256 -extfile ext.cnf -extensions client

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
q openssl req -new -key expired.key -out expired.csr -subj "/C=US/O=Vorn Test/CN=localhost"
q openssl ca -batch -config ca.cnf -in expired.csr -out expired.pem -startdate 20200101000000Z \
  -enddate 20210101000000Z -extfile ext.cnf -extensions server -notext
cat expired.pem int.pem > expired-chain.pem

# Self-signed, valid for localhost.
q openssl req -x509 -key selfsigned.key -out selfsigned.pem -days 1000 -sha256 \
  -subj "/C=US/O=Vorn Test/CN=localhost" -addext "subjectAltName=DNS:localhost,IP:127.0.0.1"

# Bundles: the client's certificate and key as PFX and as one PEM; the
# servers as PFX with their CAs (a TLS server of the library takes its
# chain, and the root it trusts client chains under, from there).
cat ca.pem int.pem > ca-and-int.pem
q openssl pkcs12 -export -in client.pem -inkey client.key -certfile int.pem -out client.pfx -passout pass:secret
q openssl pkcs12 -export -in server.pem -inkey server.key -certfile ca-and-int.pem -out server.pfx -passout pass:secret
q openssl pkcs12 -export -in ecserver.pem -inkey ecserver.key -certfile ca-and-int.pem -out ecserver.pfx \
  -passout pass:secret
for k in ec384server ec521server edserver; do
  q openssl pkcs12 -export -in $k.pem -inkey $k.key -certfile ca-and-int.pem -out $k.pfx -passout pass:secret
done
q openssl pkcs12 -export -in ecclient.pem -inkey ecclient.key -certfile int.pem -out ecclient.pfx -passout pass:secret
cat client.pem client.key > client-bundle.pem
rm -f ./*.csr
echo ok
