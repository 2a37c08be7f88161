#!/usr/bin/python3
# Certificates for the path builder's tests, written as <name>.der into the
# directory given: cross-signed loops, an expired cross-certificate beside
# trusted roots of the same name, a chain of three intermediates with
# unrelated CAs beside it, a trusted intermediate, an intermediate a name
# constraint forbids on one path and not on another, a self-issued
# intermediate under a root with name constraints, a root copied under
# another key, the graphs that run into each bound of the search, and the
# purposes of the uses: intermediates whose extendedKeyUsage names one
# purpose or another, and S/MIME signers' certificates with their key
# usages and e-mail names.
# RSA keys from a small pool; names say which certificate is which. Each
# certificate also as <name>.pem for openssl.
import datetime
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509.oid import NameOID

out = sys.argv[1]
now = datetime.datetime.utcnow()
day = datetime.timedelta(days=1)
_keys = {}
_serial = [1000]


def key(n):
    if n not in _keys:
        _keys[n] = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    return _keys[n]


def name(cn, emails=()):
    return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Vorn Path"),
                      x509.NameAttribute(NameOID.COMMON_NAME, cn)] +
                     [x509.NameAttribute(NameOID.EMAIL_ADDRESS, e) for e in emails])


def cert(file, subject, subject_key, issuer, issuer_key, ca=True, expired=False, dns=None, nc=None,
         ids=False, emails=()):
    """subject and issuer are common names; dns the subjectAltName dNSNames;
    nc a pair (permitted, excluded) of dNSName lists; emails emailAddress
    attributes of the subject."""
    _serial[0] += 1
    b = (x509.CertificateBuilder()
         .subject_name(name(subject, emails))
         .issuer_name(name(issuer))
         .public_key(key(subject_key).public_key())
         .serial_number(_serial[0])
         .not_valid_before(now - (30 * day if expired else day))
         .not_valid_after(now - day if expired else now + 30 * day))
    if ca:
        b = b.add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
        b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False),
                            critical=True)
    else:
        b = b.add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
    if dns:
        b = b.add_extension(x509.SubjectAlternativeName([x509.DNSName(d) for d in dns]), critical=False)
    if nc:
        permitted = [x509.DNSName(d) for d in nc[0]] or None
        excluded = [x509.DNSName(d) for d in nc[1]] or None
        b = b.add_extension(x509.NameConstraints(permitted, excluded), critical=True)
    if ids:
        b = b.add_extension(x509.SubjectKeyIdentifier.from_public_key(key(subject_key).public_key()),
                            critical=False)
        b = b.add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key(issuer_key).public_key()),
                            critical=False)
    c = b.sign(key(issuer_key), hashes.SHA256())
    save(file, c)
    return c


def save(file, c):
    with open("%s/%s.der" % (out, file), "wb") as f:
        f.write(c.public_bytes(Encoding.DER))
    with open("%s/%s.pem" % (out, file), "wb") as f:
        f.write(c.public_bytes(Encoding.PEM))


def leaf(file, issuer, issuer_key, host="www.path.test", subject_key=9, **kw):
    return cert(file, host, subject_key, issuer, issuer_key, ca=False, dns=[host], **kw)


# Cross-signs in a loop: A, B and C each sign the other two; the way out is
# C's certificate from a trusted root R, or A's self-signed root.
cert("loop-root", "Loop R", 0, "Loop R", 0)
cert("loop-a-self", "Loop A", 1, "Loop A", 1)
for s, sk in (("A", 1), ("B", 2), ("C", 3)):
    for i, ik in (("A", 1), ("B", 2), ("C", 3)):
        if s != i:
            cert("loop-%s-by-%s" % (s.lower(), i.lower()), "Loop " + s, sk, "Loop " + i, ik)
cert("loop-c-by-root", "Loop C", 3, "Loop R", 0)
cert("loop-a1", "Loop A1", 4, "Loop A", 1)
leaf("loop-leaf", "Loop A1", 4)
# Two CAs that sign for each other and nobody else.
cert("cycle-x-by-y", "Cycle X", 1, "Cycle Y", 2)
cert("cycle-y-by-x", "Cycle Y", 2, "Cycle X", 1)
leaf("cycle-leaf", "Cycle X", 1)

# An intermediate under "Chain Root", whose key is also certified by an
# older root (the cross-certificate expired) and by a third one.
cert("pain-root", "Chain Root", 0, "Chain Root", 0)
cert("pain-old-root", "Old Root", 1, "Old Root", 1)
cert("pain-other-root", "Other Root", 2, "Other Root", 2)
cert("pain-cross-expired", "Chain Root", 0, "Old Root", 1, expired=True)
cert("pain-cross-other", "Chain Root", 0, "Other Root", 2)
cert("pain-int", "Chain Int", 3, "Chain Root", 0)
leaf("pain-leaf", "Chain Int", 3)

# leaf -> I1 -> I2 -> I3 -> root, and two CAs that have nothing to do with it.
cert("order-root", "Order Root", 0, "Order Root", 0)
cert("order-i3", "Order I3", 1, "Order Root", 0)
cert("order-i2", "Order I2", 2, "Order I3", 1)
cert("order-i1", "Order I1", 3, "Order I2", 2)
leaf("order-leaf", "Order I1", 3)
cert("order-unrelated-1", "Order Elsewhere", 4, "Order Root", 0)
cert("order-unrelated-2", "Order Nowhere", 5, "Order Nowhere", 5)

# The same intermediate key certified twice: under a CA whose name
# constraints exclude its subjectAltName, and straight under the root.
cert("nc-root", "NC Root", 0, "NC Root", 0)
cert("nc-ica-a", "NC ICA A", 1, "NC Root", 0, nc=([], ["bad.path.test"]))
cert("nc-ica-b-forbidden", "NC ICA B", 2, "NC ICA A", 1, dns=["bad.path.test"])
cert("nc-ica-b-direct", "NC ICA B", 2, "NC Root", 0)
leaf("nc-leaf", "NC ICA B", 2)

# A root that permits only path.test names, an intermediate with the
# root's own name (self-issued, another key) whose subjectAltName lies
# outside them, and a leaf inside them.
cert("si-root", "SI Root", 0, "SI Root", 0, nc=(["path.test"], []), ids=True)
cert("si-ica", "SI Root", 1, "SI Root", 0, dns=["not-path.example"], ids=True)
leaf("si-leaf", "SI Root", 1, ids=True)

# A leaf signed by a root copied under another key: same subject, same
# extensions, not the trusted certificate.
cert("copy-root", "Copy Root", 0, "Copy Root", 0)
cert("copy-root-forged", "Copy Root", 1, "Copy Root", 1)
leaf("copy-leaf", "Copy Root", 1)

# Two ways up from one intermediate name: one ends at an unknown issuer,
# the other at the trusted root with the intermediate expired.
cert("near-root", "Near Root", 0, "Near Root", 0)
cert("near-int-lost", "Near Int", 1, "Near Nowhere", 2)
cert("near-int-expired", "Near Int", 1, "Near Root", 0, expired=True)
leaf("near-leaf", "Near Int", 1)
# Two dead ends, one longer than the other.
cert("dead-int-short", "Dead Int", 1, "Dead Lost", 2)
cert("dead-int-long", "Dead Int", 1, "Dead Mid", 3)
cert("dead-mid", "Dead Mid", 3, "Dead Lost Further", 4)
leaf("dead-leaf", "Dead Int", 1)

# A chain of twenty CAs under its own root: with the root one more
# certificate than a path may hold.
for level in range(1, 21):
    cert("long-%02d" % level, "Long L%d" % level, level % 8, "Long L%d" % min(level + 1, 20), min(level + 1, 20) % 8)
leaf("long-leaf", "Long L1", 1)

# The signature bound: fourteen levels, each with seven certificates of
# the level's name under other keys before the one that signed below it.
POOL = 8
for level in range(1, 15):
    real = level % POOL
    for k in range(POOL):
        if k != real:
            cert("sig-%02d-decoy-%d" % (level, k), "Sig L%d" % level, k, "Sig L%d" % (level + 1), (k + 1) % POOL)
    cert("sig-%02d-real" % level, "Sig L%d" % level, real, "Sig L%d" % (level + 1), (level + 1) % POOL)
leaf("sig-leaf", "Sig L1", 1 % POOL, subject_key=9)

# The step bound: ten levels of four certificates, each level's under one
# key, so every certificate of a level is an issuer of every one below it.
for level in range(1, 11):
    for k in range(4):
        cert("steps-%02d-%d" % (level, k), "Steps L%d" % level, level % 2, "Steps L%d" % (level + 1),
             (level + 1) % 2)
leaf("steps-leaf", "Steps L1", 1)

# The name-comparison bound: 2,048 dNSNames under a root with 2,048
# permitted subtrees; and 2,048 e-mail names (as subject attributes) under
# 2,048 dNSName subtrees, which weigh as much though no form matches.
many = ["n%d.many.test" % i for i in range(2048)]
cert("many-root", "Many Root", 0, "Many Root", 0, nc=(many, []))
cert("many-leaf", "n0.many.test", 9, "Many Root", 0, ca=False, dns=many)
cert("many-email-leaf", "n0.many.test", 9, "Many Root", 0, ca=False,
     emails=["m%d@many.test" % i for i in range(2048)])

# Key identifiers: two intermediates of one name and key, the second with
# the subjectKeyIdentifier the leaf's authorityKeyIdentifier names.
cert("ids-root", "Ids Root", 0, "Ids Root", 0)
cert("ids-int-plain", "Ids Int", 1, "Ids Root", 0)
cert("ids-int-keyed", "Ids Int", 1, "Ids Root", 0, ids=True)
cert("ids-leaf", "www.path.test", 9, "Ids Int", 1, ca=False, dns=["www.path.test"], ids=True)

def used(file, subject, subject_key, issuer, issuer_key, ca=False, eku=None, ku=None, dns=(), emails=(),
         subject_emails=(), nc_emails=None, expired=False):
    """A certificate for the use rows: eku a list of ExtendedKeyUsageOID
    names, ku the keyUsage names that are set (a CA gets keyCertSign and
    cRLSign when ku is None), emails the subjectAltName rfc822Names,
    subject_emails emailAddress attributes, nc_emails permitted rfc822Name
    subtrees."""
    _serial[0] += 1
    b = (x509.CertificateBuilder()
         .subject_name(name(subject, subject_emails))
         .issuer_name(name(issuer))
         .public_key(key(subject_key).public_key())
         .serial_number(_serial[0])
         .not_valid_before(now - (30 * day if expired else day))
         .not_valid_after(now - day if expired else now + 30 * day))
    b = b.add_extension(x509.BasicConstraints(ca=ca, path_length=None), critical=True)
    if ku is None and ca:
        ku = ["key_cert_sign", "crl_sign"]
    if ku is not None:
        bits = dict((k, k in ku) for k in ("digital_signature", "content_commitment", "key_encipherment",
                                             "data_encipherment", "key_agreement", "key_cert_sign", "crl_sign"))
        b = b.add_extension(x509.KeyUsage(encipher_only=False, decipher_only=False, **bits), critical=True)
    if eku is not None:
        b = b.add_extension(x509.ExtendedKeyUsage([getattr(x509.oid.ExtendedKeyUsageOID, e) for e in eku]),
                            critical=False)
    sans = [x509.DNSName(d) for d in dns] + [x509.RFC822Name(e) for e in emails]
    if sans:
        b = b.add_extension(x509.SubjectAlternativeName(sans), critical=False)
    if nc_emails is not None:
        b = b.add_extension(x509.NameConstraints([x509.RFC822Name(e) for e in nc_emails], None), critical=True)
    c = b.sign(key(issuer_key), hashes.SHA256())
    save(file, c)
    return c


# The purposes: one intermediate for each kind of extendedKeyUsage under
# one root, a leaf under each that fits every use, and an intermediate
# that limits the one above a plain one.
used("use-root", "Use Root", 0, "Use Root", 0, ca=True)
ALL = ["SERVER_AUTH", "CLIENT_AUTH", "EMAIL_PROTECTION"]
for kind, eku in (("plain", None), ("server", ["SERVER_AUTH"]), ("client", ["CLIENT_AUTH"]),
                  ("email", ["EMAIL_PROTECTION"]), ("any", ["ANY_EXTENDED_KEY_USAGE"]),
                  ("code", ["CODE_SIGNING"])):
    used("use-int-" + kind, "Use Int " + kind, 1, "Use Root", 0, ca=True, eku=eku)
    used("use-leaf-" + kind, "www.path.test", 9, "Use Int " + kind, 1, eku=ALL,
         ku=["digital_signature", "key_encipherment"], dns=["www.path.test"], emails=["alice@path.test"])
used("use-upper-client", "Use Upper client", 2, "Use Root", 0, ca=True, eku=["CLIENT_AUTH"])
used("use-lower-plain", "Use Lower plain", 3, "Use Upper client", 2, ca=True)
used("use-leaf-lower", "www.path.test", 9, "Use Lower plain", 3, eku=ALL,
     ku=["digital_signature", "key_encipherment"], dns=["www.path.test"], emails=["alice@path.test"])

# S/MIME signers under an intermediate for e-mail protection: the key
# usages and extended key usages a signer may and may not have, an expired
# one, and e-mail names inside and outside an intermediate's rfc822Name
# constraints (in the subjectAltName and as an emailAddress attribute).
used("smime-root", "SMIME Root", 0, "SMIME Root", 0, ca=True)
used("smime-int", "SMIME Int", 1, "SMIME Root", 0, ca=True, eku=["EMAIL_PROTECTION"])
used("smime-int-nc", "SMIME Int NC", 2, "SMIME Root", 0, ca=True, nc_emails=["smime.test"])
for file, ku, eku in (("smime-signer", ["digital_signature"], ["EMAIL_PROTECTION"]),
                      ("smime-signer-nr", ["content_commitment"], ["EMAIL_PROTECTION"]),
                      ("smime-signer-bare", None, None),
                      ("smime-signer-anyeku", ["digital_signature"], ["ANY_EXTENDED_KEY_USAGE"]),
                      ("smime-signer-ke", ["key_encipherment"], ["EMAIL_PROTECTION"]),
                      ("smime-signer-server", ["digital_signature"], ["SERVER_AUTH"])):
    used(file, "Alice " + file, 9, "SMIME Int", 1, ku=ku, eku=eku, emails=["alice@smime.test"])
used("smime-signer-expired", "Alice expired", 9, "SMIME Int", 1, ku=["digital_signature"],
     eku=["EMAIL_PROTECTION"], emails=["alice@smime.test"], expired=True)
used("smime-signer-nc-in", "Alice in", 9, "SMIME Int NC", 2, ku=["digital_signature"],
     emails=["alice@smime.test"], subject_emails=["alice@smime.test"])
used("smime-signer-nc-out", "Mallory out", 9, "SMIME Int NC", 2, ku=["digital_signature"],
     emails=["mallory@evil.test"])
used("smime-signer-nc-subject-out", "Mallory subject", 9, "SMIME Int NC", 2, ku=["digital_signature"],
     emails=["alice@smime.test"], subject_emails=["mallory@evil.test"])
print("ok")
