#!/usr/bin/python3
# Certificates for the path builder's tests, written as <name>.der into the
# directory given: cross-signed loops, an expired cross-certificate beside
# trusted roots of the same name, a chain of three intermediates with
# unrelated CAs beside it, a trusted intermediate, an intermediate a name
# constraint forbids on one path and not on another, a self-issued
# intermediate under a root with name constraints, a root copied under
# another key, and the graphs that run into each bound of the search.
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
print("ok")
