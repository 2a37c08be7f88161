#!/usr/bin/python3
"""Certificates for the tests of the rules one certificate meets on its path.

  make_profile_certs.py OUTDIR

writes OUTDIR/NAME.der for every NAME of CERTS below: each made by python
cryptography and signed by a test CA's RSA key, some then edited as DER
where cryptography refuses to write the field (version 1, a zero or
over-long serial number, a second subjectAltName, an extension entry that
is no Extension) and signed again.
"""
import datetime
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509.oid import AuthorityInformationAccessOID, ExtendedKeyUsageOID, NameOID

# ---- DER ----


def tlv(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + length + content


def children(der):
    """The elements inside one constructed element, as whole TLVs."""
    n = der[1]
    i = 2 + (n & 0x7F if n & 0x80 else 0)
    out = []
    while i < len(der):
        n = der[i + 1]
        h = 2
        if n & 0x80:
            h += n & 0x7F
            n = int.from_bytes(der[i + 2:i + h], "big")
        out.append(der[i:i + h + n])
        i += h + n
    return out


def seq(*parts):
    return tlv(0x30, b"".join(parts))


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    body = bytearray()
    for a in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        chunk = [a & 0x7F]
        a >>= 7
        while a:
            chunk.insert(0, 0x80 | (a & 0x7F))
            a >>= 7
        body += bytes(chunk)
    return tlv(0x06, bytes(body))


def dns(name):
    return tlv(0x82, name.encode())


def email(name):
    return tlv(0x81, name.encode())


# ---- certificates ----

NOW = datetime.datetime(2024, 1, 1)
CA_KEY = rsa.generate_private_key(65537, 2048)
LEAF_KEY = rsa.generate_private_key(65537, 2048)
CA_NAME = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Profile Test CA")])


def cn(text):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, text)])


def ski(key):
    return x509.SubjectKeyIdentifier.from_public_key(key.public_key())


def aki():
    return x509.AuthorityKeyIdentifier.from_issuer_public_key(CA_KEY.public_key())


def raw(dotted, der):
    return x509.UnrecognizedExtension(x509.ObjectIdentifier(dotted), der)


def bc(ca, critical=True):
    return (x509.BasicConstraints(ca=ca, path_length=None), critical)


def ku(cert_sign, critical=True):
    return (x509.KeyUsage(digital_signature=not cert_sign, content_commitment=False, key_encipherment=not cert_sign,
                          data_encipherment=False, key_agreement=False, key_cert_sign=cert_sign, crl_sign=cert_sign,
                          encipher_only=False, decipher_only=False), critical)


def san(*names, critical=False):
    return (x509.SubjectAlternativeName([x509.DNSName(n) for n in names]), critical)


def build(subject, exts, key=None, serial=0x1234, issuer=CA_NAME):
    key = key or LEAF_KEY
    b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
         .serial_number(serial).not_valid_before(NOW).not_valid_after(NOW + datetime.timedelta(days=3650)))
    for ext, critical in exts:
        b = b.add_extension(ext, critical)
    return b.sign(CA_KEY, hashes.SHA256()).public_bytes(Encoding.DER)


def leaf(*more, subject=None):
    """A server certificate as a CA issues one, with more extensions."""
    return [bc(False), ku(False), (x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False),
            san("leaf.test"), (ski(LEAF_KEY), False), (aki(), False)] + list(more)


def ca(*more):
    """A CA certificate with the usual extensions, and more."""
    return [bc(True), ku(True), (ski(LEAF_KEY), False), (aki(), False)] + list(more)


def root(*more):
    """A self-signed root's extensions: its key identifiers name its own key."""
    return [bc(True), ku(True), (ski(CA_KEY), False), (aki(), False)] + list(more)


def resign(cert, edit):
    """The certificate with its TBSCertificate children edited, signed again."""
    top = children(cert)
    tbs = edit(children(top[0]))
    tbs_der = seq(*tbs)
    sig = CA_KEY.sign(tbs_der, padding.PKCS1v15(), hashes.SHA256())
    return seq(tbs_der, top[1], tlv(0x03, b"\x00" + sig))


def with_serial(cert, content):
    def edit(tbs):
        tbs[1] = tlv(0x02, content)
        return tbs
    return resign(cert, edit)


def version1(cert):
    return resign(cert, lambda tbs: [t for t in tbs if t[0] not in (0xA0, 0xA3)])


def with_extension_entry(cert, entry):
    def edit(tbs):
        exts = children(children(tbs[-1])[0])
        tbs[-1] = tlv(0xA3, seq(*(exts + [entry])))
        return tbs
    return resign(cert, edit)


POLICY = x509.CertificatePolicies([x509.PolicyInformation(x509.ObjectIdentifier("2.23.140.1.2.1"), None)])
AIA = x509.AuthorityInformationAccess([x509.AccessDescription(AuthorityInformationAccessOID.CA_ISSUERS,
                                                              x509.UniformResourceIdentifier("http://ca.test/ca.der"))])
CRL_DP = x509.CRLDistributionPoints([x509.DistributionPoint([x509.UniformResourceIdentifier("http://ca.test/ca.crl")],
                                                            None, None, None)])
UNKNOWN = "1.3.6.1.4.1.55738.666.1"
# policyMappings (2.5.29.33) of one policy to another.
MAPPINGS = seq(seq(oid("2.23.140.1.2.1"), oid("2.23.140.1.2.2")))
NC_GOOD = x509.NameConstraints([x509.DNSName("good.test")], None)

CERTS = {
    # ---- accepted ----
    "leaf": lambda: build(cn("leaf.test"), leaf()),
    "leaf-no-key-ids": lambda: build(cn("leaf.test"), leaf()[:4]),
    "leaf-critical-eku": lambda: build(cn("leaf.test"), [bc(False), ku(False), san("leaf.test"), (
        x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), True)]),
    "leaf-any-eku": lambda: build(cn("leaf.test"), [bc(False), san("leaf.test"), (
        x509.ExtendedKeyUsage([x509.ObjectIdentifier("2.5.29.37.0")]), False)]),
    "leaf-informational": lambda: build(cn("leaf.test"), leaf((AIA, False), (CRL_DP, False), (POLICY, False), (
        raw(UNKNOWN, b"\x05\x00"), False))),
    "leaf-v1": lambda: version1(build(cn("leaf.test"), leaf())),
    "leaf-serial-zero": lambda: with_serial(build(cn("leaf.test"), leaf()), b"\x00"),
    "leaf-serial-20-octets": lambda: with_serial(build(cn("leaf.test"), leaf()), b"\x00" + b"\x9a" * 20),
    "leaf-empty-subject-critical-san": lambda: build(x509.Name([]), [bc(False), san("leaf.test", critical=True)]),
    "ca-constrained": lambda: build(cn("Constrained CA"), ca((NC_GOOD, True))),
    "ca-policies-critical": lambda: build(cn("Policy CA"), ca(
        (POLICY, True), (x509.InhibitAnyPolicy(0), True), (raw("2.5.29.33", MAPPINGS), True),
        (x509.PolicyConstraints(require_explicit_policy=None, inhibit_policy_mapping=0), True))),
    "root-eku": lambda: build(CA_NAME, root((x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False)),
                              key=CA_KEY),
    "root-aki-all-fields": lambda: build(CA_NAME, [bc(True), ku(True), (x509.AuthorityKeyIdentifier(
        ski(CA_KEY).digest, [x509.DirectoryName(CA_NAME)], 0x1234), False)], key=CA_KEY),
    "root-aki-issuer-only": lambda: build(CA_NAME, [bc(True), ku(True), (x509.AuthorityKeyIdentifier(
        None, [x509.DirectoryName(CA_NAME)], 0x1234), False)], key=CA_KEY),
    "root-aki-own-key": lambda: build(CA_NAME, root(), key=CA_KEY),
    "root-aki-other-key": lambda: build(CA_NAME, [bc(True), ku(True), (ski(CA_KEY), False), (
        x509.AuthorityKeyIdentifier(ski(LEAF_KEY).digest, None, None), False)], key=CA_KEY),

    # ---- refused ----
    "unknown-critical-leaf": lambda: build(cn("leaf.test"), leaf((raw(UNKNOWN, b""), True))),
    "unknown-critical-ca": lambda: build(cn("Some CA"), ca((raw(UNKNOWN, b""), True))),
    "unknown-critical-root": lambda: build(CA_NAME, root((raw(UNKNOWN, b""), True)), key=CA_KEY),
    "critical-aia": lambda: build(cn("leaf.test"), leaf((AIA, True))),
    "critical-crl-dp": lambda: build(cn("leaf.test"), leaf((CRL_DP, True))),
    "critical-issuer-alt-name": lambda: build(cn("leaf.test"), leaf((x509.IssuerAlternativeName(
        [x509.DNSName("ca.test")]), True))),
    "malformed-aia": lambda: build(cn("leaf.test"), leaf((raw("1.3.6.1.5.5.7.1.1", b"malformed"), False))),
    "malformed-critical-bc": lambda: build(cn("leaf.test"), leaf()[1:] + [(raw("2.5.29.19", b"\x30\x03\x01\x01"),
                                                                            True)]),
    "malformed-policies": lambda: build(cn("Policy CA"), ca((raw("2.5.29.32", seq(seq(tlv(0x02, b"\x01")))), True))),
    "unreadable-extension-entry": lambda: with_extension_entry(build(cn("leaf.test"), leaf()),
                                                               seq(oid(UNKNOWN), tlv(0x01, b"\xff"),
                                                                   tlv(0x02, b"\x05"))),
    # An OBJECT IDENTIFIER padded with 0x80, which DER has no spelling for.
    "unreadable-extension-oid": lambda: with_extension_entry(build(cn("leaf.test"), leaf()),
                                                             seq(tlv(0x06, b"\x2b\x80\x01"), tlv(0x01, b"\xff"),
                                                                 tlv(0x04, b""))),
    "duplicate-san": lambda: with_extension_entry(build(cn("leaf.test"), leaf()),
                                                  seq(oid("2.5.29.17"), tlv(0x04, seq(dns("other.test"))))),
    "leaf-ku-keycertsign": lambda: build(cn("leaf.test"), [bc(False), ku(True), san("leaf.test")]),
    "root-ku-keycertsign-no-bc": lambda: build(CA_NAME, [ku(True)], key=CA_KEY),
    "leaf-ca-true": lambda: build(cn("leaf.test"), [bc(True)] + leaf()[1:]),
    "ca-noncritical-bc": lambda: build(cn("Some CA"), [bc(True, critical=False)] + ca()[1:]),
    "root-noncritical-bc": lambda: build(CA_NAME, [bc(True, critical=False)] + root()[1:], key=CA_KEY),
    "leaf-nc-critical": lambda: build(cn("leaf.test"), leaf((NC_GOOD, True))),
    "leaf-nc-noncritical": lambda: build(cn("leaf.test"), leaf((NC_GOOD, False))),
    "ca-nc-noncritical": lambda: build(cn("Constrained CA"), ca((NC_GOOD, False))),
    "leaf-critical-aki": lambda: build(cn("leaf.test"), leaf()[:5] + [(aki(), True)]),
    "ca-critical-ski": lambda: build(cn("Some CA"), [bc(True), ku(True), (ski(LEAF_KEY), True), (aki(), False)]),
    "ca-noncritical-pc": lambda: build(cn("Policy CA"), ca((x509.PolicyConstraints(
        require_explicit_policy=None, inhibit_policy_mapping=0), False))),
    "ca-require-explicit-policy": lambda: build(cn("Policy CA"), ca((x509.PolicyConstraints(
        require_explicit_policy=0, inhibit_policy_mapping=None), True), (POLICY, False))),
    "leaf-empty-subject-noncritical-san": lambda: build(x509.Name([]), [bc(False), san("leaf.test")]),
    "leaf-empty-subject-no-san": lambda: build(x509.Name([]), [bc(False), ku(False)]),
    "leaf-critical-san-with-subject": lambda: build(cn("leaf.test"), [bc(False), san("leaf.test", critical=True)]),
    "leaf-serial-21-octets": lambda: with_serial(build(cn("leaf.test"), leaf()), b"\x01" + b"\x9a" * 20),

    # ---- name constraints and the names below them ----
    "nc-ca-dns": lambda: build(cn("Constrained CA"), ca((NC_GOOD, True))),
    "nc-ca-dns-leading-period": lambda: build(cn("Constrained CA"), ca((raw(
        "2.5.29.30", seq(tlv(0xA0, seq(dns(".good.test"))))), True))),
    "nc-ca-dns-wildcard": lambda: build(cn("Constrained CA"), ca((raw(
        "2.5.29.30", seq(tlv(0xA0, seq(dns("*.good.test"))))), True))),
    "nc-ca-email": lambda: build(cn("Constrained CA"), ca((raw(
        "2.5.29.30", seq(tlv(0xA0, seq(email("good.test"))))), True))),
    "nc-ca-mailbox-malformed": lambda: build(cn("Constrained CA"), ca((raw(
        "2.5.29.30", seq(tlv(0xA0, seq(email("a@b@good.test"))))), True))),
    "nc-leaf-dns": lambda: build(cn("www.good.test"), leaf()[:3] + [san("www.good.test")]),
    "nc-leaf-dns-leading-period": lambda: build(cn("www.good.test"), leaf()[:3] + [(raw(
        "2.5.29.17", seq(dns(".good.test"), dns("www.good.test"))), False)]),
    "nc-leaf-dns-empty-label": lambda: build(cn("www.good.test"), leaf()[:3] + [(raw(
        "2.5.29.17", seq(dns("www..good.test"))), False)]),
    "nc-leaf-email": lambda: build(cn("mail"), [bc(False), (raw("2.5.29.17", seq(
        email("a@good.test"), email("b.c@good.test"))), False)]),
    "nc-leaf-email-two-ats": lambda: build(cn("mail"), [bc(False), (raw("2.5.29.17", seq(
        email("a@good.test"), email("invalid@address@good.test"))), False)]),
}


def main():
    out = sys.argv[1]
    for name, make in CERTS.items():
        with open(os.path.join(out, name + ".der"), "wb") as f:
            f.write(make())


if __name__ == "__main__":
    main()
