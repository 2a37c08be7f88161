#!/usr/bin/env bash
# Certificates signed and keyed with each signature algorithm TLS 1.3
# names, written into the directory given: a root, an intermediate and a
# server certificate (valid for localhost and 127.0.0.1) per family, every
# signature in the chain made with the family's algorithm, each server
# beside its chain (<name>-chain.pem: the server and the intermediate) and
# its key (<name>.key).
#
#   ed      Ed25519 root, intermediate and server
#   ec      ECDSA: a P-384 root (ecdsa-with-SHA384), a P-256 intermediate,
#           a P-256 server (ed-ec: the same server key under the Ed25519
#           intermediate); ec384 and ec521 are P-384 and P-521 servers
#           under the same intermediate
#   pss     RSASSA-PSS: root and intermediate with id-RSASSA-PSS keys
#           signing with PSS over SHA-256; pss-server has an RSASSA-PSS key
#           (rsa_pss_pss), rsae-server an rsaEncryption key (rsa_pss_rsae)
#           that the intermediate signed with PSS
# Every key is fresh; the roots are named "Vorn Sig <family> Root".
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
keyUsage = digitalSignature
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = DNS:localhost, IP:127.0.0.1
CNF

key() {  # name genpkey-arguments...
  local name="$1"; shift
  q openssl genpkey "$@" -out "$name.key"
}
root() {  # name subject signing-options...
  local name="$1" subj="$2"; shift 2
  q openssl req -x509 -new -key "$name.key" -out "$name.pem" -days 3650 -subj "$subj" \
    -addext "basicConstraints=critical,CA:true" -addext "keyUsage=critical,keyCertSign,cRLSign" "$@"
}
issue() {  # name issuer subject extensions signing-options...
  local name="$1" ca="$2" subj="$3" ext="$4"; shift 4
  q openssl req -new -key "$name.key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA "$ca.pem" -CAkey "$ca.key" -CAcreateserial -out "$name.pem" \
    -days 1000 -extfile ext.cnf -extensions "$ext" "$@"
}
server() {  # name intermediate signing-options...
  local name="$1" ca="$2"; shift 2
  issue "$name" "$ca" "/C=US/O=Vorn Sig/CN=localhost" server "$@"
  cat "$name.pem" "$ca.pem" > "$name-chain.pem"
}

# Ed25519 (RFC 8410): no digest option, the algorithm hashes itself.
key ed-ca -algorithm ED25519
key ed-int -algorithm ED25519
key ed-server -algorithm ED25519
root ed-ca "/C=US/O=Vorn Sig/CN=Vorn Sig Ed25519 Root"
issue ed-int ed-ca "/C=US/O=Vorn Sig/CN=Vorn Sig Ed25519 Intermediate" ca
server ed-server ed-int

# ECDSA.
key ec-ca -algorithm EC -pkeyopt ec_paramgen_curve:P-384
key ec-int -algorithm EC -pkeyopt ec_paramgen_curve:P-256
key ec-server -algorithm EC -pkeyopt ec_paramgen_curve:P-256
key ec384 -algorithm EC -pkeyopt ec_paramgen_curve:P-384
key ec521 -algorithm EC -pkeyopt ec_paramgen_curve:P-521
root ec-ca "/C=US/O=Vorn Sig/CN=Vorn Sig ECDSA Root" -sha384
issue ec-int ec-ca "/C=US/O=Vorn Sig/CN=Vorn Sig ECDSA Intermediate" ca -sha384
server ec-server ec-int -sha256
server ec384 ec-int -sha256
server ec521 ec-int -sha256
cp ec-server.key ed-ec.key
server ed-ec ed-int

# RSASSA-PSS (RFC 4055) over SHA-256 with a salt of 32 bytes.
pss=(-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256 -sha256)
key pss-ca -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048
key pss-int -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048
key pss-server -algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048
key rsae-server -algorithm RSA -pkeyopt rsa_keygen_bits:2048
root pss-ca "/C=US/O=Vorn Sig/CN=Vorn Sig RSA-PSS Root" "${pss[@]}"
issue pss-int pss-ca "/C=US/O=Vorn Sig/CN=Vorn Sig RSA-PSS Intermediate" ca "${pss[@]}"
server pss-server pss-int "${pss[@]}"
server rsae-server pss-int "${pss[@]}"

# PKCS#12 bundles for the library's own server and client.
for pair in ed-server:ed ec-server:ec pss-server:pss rsae-server:pss; do
  s="${pair%%:*}" fam="${pair#*:}"
  cat "$fam-ca.pem" "$fam-int.pem" > "$fam-cas.pem"
  q openssl pkcs12 -export -in "$s.pem" -inkey "$s.key" -certfile "$fam-cas.pem" -out "$s.pfx" -passout pass:secret
done
rm -f ./*.csr
echo ok
