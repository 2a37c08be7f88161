#!/usr/bin/env bash
# A throw-away PKI for the tests of signed data and signed mail, written
# into the directory given, over the fixed keys of the key directory given
# second: a root and an intermediate CA, signers the intermediate issued
# (Alice and Bob with their addresses in subjectAltName, Carol with hers in
# the subject only, Plain with none), and the signers a verifier must
# refuse: expired, not yet valid, keyUsage keyEncipherment only,
# extendedKeyUsage serverAuth only, signed with MD5 or SHA-1, issued by a
# CA:FALSE certificate, naming the intermediate as issuer but signed by
# another key, and chained to a root nobody trusts. PFX bundles (password
# "secret") carry Alice and Bob with the intermediate and the root.
set -euo pipefail
d="$1"
keys="$2"
cd "$d"
q() { "$@" >/dev/null 2>&1; }
cp "$keys/ca.key" root.key
cp "$keys/int.key" int.key
cp "$keys/client.key" signer.key
cp "$keys/server.key" other.key
chmod 600 ./*.key

cat > ext.cnf <<'CNF'
[ca]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[alice]
basicConstraints = CA:false
keyUsage = digitalSignature, nonRepudiation, keyEncipherment
extendedKeyUsage = emailProtection
subjectAltName = email:alice@example.com
[bob]
basicConstraints = CA:false
keyUsage = digitalSignature, keyEncipherment
extendedKeyUsage = emailProtection
subjectAltName = email:bob@Example.COM
[noaddr]
basicConstraints = CA:false
keyUsage = digitalSignature
extendedKeyUsage = emailProtection
[keyenc]
basicConstraints = CA:false
keyUsage = keyEncipherment
subjectAltName = email:alice@example.com
[serverauth]
basicConstraints = CA:false
extendedKeyUsage = serverAuth
subjectAltName = email:alice@example.com
[notca]
basicConstraints = critical, CA:false
keyUsage = digitalSignature, keyCertSign
CNF

# issue NAME SUBJECT EXTENSIONS ISSUER ISSUERKEY KEY [DIGEST]
issue() {
  local name="$1" subj="$2" ext="$3" ca="$4" cakey="$5" key="$6" md="${7:-sha256}"
  q openssl req -new -key "$key" -out "$name.csr" -subj "$subj"
  q openssl x509 -req -in "$name.csr" -CA "$ca" -CAkey "$cakey" -CAcreateserial -out "$name.pem" \
    -days 1000 "-$md" -extfile ext.cnf -extensions "$ext"
}

q openssl req -x509 -key root.key -out root.pem -days 3650 -sha256 \
  -subj "/C=US/O=Vorn Mail Test/CN=Vorn Mail Root CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -addext "subjectKeyIdentifier=hash"
issue int "/C=US/O=Vorn Mail Test/CN=Vorn Mail Intermediate CA" ca root.pem root.key int.key

issue alice "/C=US/O=Vorn Mail Test/CN=Alice Signer" alice int.pem int.key signer.key
issue bob "/C=US/O=Vorn Mail Test/CN=Bob Signer" bob int.pem int.key other.key
issue carol "/C=US/O=Vorn Mail Test/CN=Carol Signer/emailAddress=carol@example.com" noaddr int.pem int.key \
  signer.key
issue plain "/C=US/O=Vorn Mail Test/CN=Plain Signer" noaddr int.pem int.key signer.key
issue keyenc "/C=US/O=Vorn Mail Test/CN=Alice Signer" keyenc int.pem int.key signer.key
issue serverauth "/C=US/O=Vorn Mail Test/CN=Alice Signer" serverauth int.pem int.key signer.key
issue md5 "/C=US/O=Vorn Mail Test/CN=Alice Signer" alice int.pem int.key signer.key md5
issue sha1 "/C=US/O=Vorn Mail Test/CN=Alice Signer" alice int.pem int.key signer.key sha1

# A CA:FALSE certificate that issues anyway.
issue notca "/C=US/O=Vorn Mail Test/CN=Vorn Not A CA" notca int.pem int.key other.key
issue undernotca "/C=US/O=Vorn Mail Test/CN=Alice Signer" alice notca.pem other.key signer.key

# The intermediate's name over another key: its leaf names the real
# intermediate as issuer, but the real one's key never signed it.
q openssl req -x509 -key other.key -out fakeint.pem -days 1000 -sha256 \
  -subj "/C=US/O=Vorn Mail Test/CN=Vorn Mail Intermediate CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
issue forged "/C=US/O=Vorn Mail Test/CN=Alice Signer" alice fakeint.pem other.key signer.key

# A root nobody trusts, and its Alice.
q openssl req -x509 -key other.key -out rogueroot.pem -days 3650 -sha256 \
  -subj "/C=US/O=Vorn Rogue/CN=Vorn Rogue Root CA" -addext "basicConstraints=critical,CA:true" \
  -addext "keyUsage=critical,keyCertSign,cRLSign"
issue rogue "/C=US/O=Vorn Rogue/CN=Alice Signer" alice rogueroot.pem other.key signer.key

# Expired and not yet valid: the dates openssl x509 cannot be given.
/usr/bin/python3 - <<'PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

def load_key(name):
    with open(name, "rb") as f:
        return serialization.load_pem_private_key(f.read(), None)

with open("int.pem", "rb") as f:
    issuer = x509.load_pem_x509_certificate(f.read())
ca_key, key = load_key("int.key"), load_key("signer.key")
subject = x509.Name([x509.NameAttribute(NameOID.COUNTRY_NAME, "US"),
                     x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Vorn Mail Test"),
                     x509.NameAttribute(NameOID.COMMON_NAME, "Alice Signer")])
for name, start, end, serial in (("expired", 2020, 2021, 7001), ("notyet", 2045, 2046, 7002)):
    cert = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer.subject)
            .public_key(key.public_key()).serial_number(serial)
            .not_valid_before(datetime.datetime(start, 1, 1)).not_valid_after(datetime.datetime(end, 1, 1))
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=False)
            .add_extension(x509.KeyUsage(True, True, True, False, False, False, False, False, False), critical=False)
            .add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.EMAIL_PROTECTION]), critical=False)
            .add_extension(x509.SubjectAlternativeName([x509.RFC822Name("alice@example.com")]), critical=False)
            .sign(ca_key, hashes.SHA256()))
    with open(name + ".pem", "wb") as f:
        f.write(cert.public_bytes(serialization.Encoding.PEM))
PY

cat int.pem root.pem > cas.pem
q openssl pkcs12 -export -in alice.pem -inkey signer.key -certfile cas.pem -out alice.pfx -passout pass:secret
q openssl pkcs12 -export -in bob.pem -inkey other.key -certfile cas.pem -out bob.pfx -passout pass:secret
rm -f ./*.csr
echo ok
