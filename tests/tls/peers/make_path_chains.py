#!/usr/bin/python3
"""Chains for the certificate-path tests, made with python's cryptography
(RSA keys, DSA for one root):

    make_path_chains.py DIR [NAME...]

writes the chains named (every chain when none is) into DIR, each as a
directory DIR/<name>/ holding:
  leaf.pem, leaf.key   what the peer presents as its own certificate
  chain.pem            what it sends after it, in the order to send (absent
                       when it sends nothing more)
  roots.pem            the certificates the verifier trusts

A certificate cryptography will not build (a version 1 certificate, a serial
of 0 or of 21 octets, a malformed extension body) is built as a near one and
its to-be-signed part edited and signed again by hand; one cryptography will
not load (not DER, signed with SHA-1 or MD5, two different signature fields)
is kept as its bytes.

Keys are made on first use, so a single chain costs only its own keys.
Prints "ok" when every chain asked for was written.
"""
import base64
import datetime
import functools
import ipaddress
import os
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, padding, rsa
from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID, ObjectIdentifier

NOW = datetime.datetime.utcnow().replace(microsecond=0)
DAY = datetime.timedelta(days=1)

# An extension no verifier knows (a private arc).
UNKNOWN_OID = ObjectIdentifier("1.3.6.1.4.1.55738.666.1")
AIA_OID = ObjectIdentifier("1.3.6.1.5.5.7.1.1")

_keys = {}


def key(name, bits=2048):
    if name not in _keys:
        _keys[name] = rsa.generate_private_key(public_exponent=65537, key_size=bits)
    return _keys[name]


def name(cn):
    return x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, cn)]) if cn is not None else x509.Name([])


def ski(pub):
    return x509.SubjectKeyIdentifier.from_public_key(pub)


def cert(subject, subject_key, issuer=None, issuer_key=None, ca=True, sans=None, eku=None, extra=(),
         omit=(), crit=(), noncrit=(), not_before=None, not_after=None, serial=None, ku=None, bc_critical=True,
         issuer_name=None):
    """One certificate. issuer None: self-signed. omit/crit/noncrit name the
    default extensions to leave out or to mark otherwise ('bc', 'ku', 'eku',
    'san', 'ski', 'aki')."""
    pub = subject_key.public_key()
    signer_key = issuer_key if issuer_key is not None else subject_key
    iname = issuer_name if issuer_name is not None else (issuer.subject if issuer is not None else name(subject))
    b = (x509.CertificateBuilder()
         .subject_name(name(subject) if isinstance(subject, (str, type(None))) else subject)
         .issuer_name(iname)
         .public_key(pub)
         .serial_number(serial if serial is not None else x509.random_serial_number())
         .not_valid_before(not_before or NOW - DAY)
         .not_valid_after(not_after or NOW + 3650 * DAY))

    def add(tag, ext, critical):
        nonlocal b
        if tag in omit:
            return
        if tag in crit:
            critical = True
        if tag in noncrit:
            critical = False
        b = b.add_extension(ext, critical=critical)

    add("bc", x509.BasicConstraints(ca=ca, path_length=None), bc_critical)
    if ku is None:
        ku = (dict(key_cert_sign=True, crl_sign=True) if ca
              else dict(digital_signature=True, key_encipherment=True))
    flags = dict(digital_signature=False, content_commitment=False, key_encipherment=False, data_encipherment=False,
                 key_agreement=False, key_cert_sign=False, crl_sign=False, encipher_only=False, decipher_only=False)
    flags.update(ku)
    add("ku", x509.KeyUsage(**flags), True)
    if not ca:
        add("eku", x509.ExtendedKeyUsage(eku or [ExtendedKeyUsageOID.SERVER_AUTH]), False)
    if sans is not None:
        add("san", x509.SubjectAlternativeName(sans), False)
    add("ski", ski(pub), False)
    akey = (issuer_key if issuer_key is not None else subject_key).public_key()
    add("aki", x509.AuthorityKeyIdentifier.from_issuer_public_key(akey), False)
    for ext, critical in extra:
        b = b.add_extension(ext, critical=critical)
    return b.sign(signer_key, hashes.SHA256())


def dns(*names):
    return [x509.DNSName(n) for n in names]


# ---- DER editing for what cryptography will not build ----

def tlv(data, pos):
    tag = data[pos]
    n = data[pos + 1]
    pos += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(data[pos:pos + k], "big")
        pos += k
    return tag, pos, pos + n


def enc(tag, content):
    n = len(content)
    if n < 0x80:
        head = bytes([n])
    else:
        b = n.to_bytes((n.bit_length() + 7) // 8, "big")
        head = bytes([0x80 | len(b)]) + b
    return bytes([tag]) + head + content


def elements(data):
    out, pos = [], 0
    while pos < len(data):
        tag, start, end = tlv(data, pos)
        out.append(data[pos:end])
        pos = end
    return out


def resign(c, signer_key, edit):
    """c with its TBSCertificate's elements passed through edit(list) and
    signed again (sha256WithRSAEncryption)."""
    tbs = c.tbs_certificate_bytes
    _, start, end = tlv(tbs, 0)
    parts = edit(elements(tbs[start:end]))
    new_tbs = enc(0x30, b"".join(parts))
    sig = signer_key.sign(new_tbs, padding.PKCS1v15(), hashes.SHA256())
    whole = c.public_bytes(serialization.Encoding.DER)
    _, start, end = tlv(whole, 0)
    alg = elements(whole[start:end])[1]
    der = enc(0x30, new_tbs + alg + enc(0x03, b"\x00" + sig))
    return x509.load_der_x509_certificate(der)


def with_serial(serial_bytes):
    def edit(parts):
        # [0] version, serialNumber, ...
        i = 1 if parts[0][0] == 0xA0 else 0
        parts[i] = enc(0x02, serial_bytes)
        return parts
    return edit


def version1(parts):
    # No version (v1) and no extensions.
    return [p for p in parts if p[0] not in (0xA0, 0xA3)]


def replace_extension_value(oid_der, value):
    """The extnValue of the extension with this OID (DER of the OID) set to
    value, which then need not parse."""
    def edit(parts):
        for i, p in enumerate(parts):
            if p[0] != 0xA3:
                continue
            _, s, e = tlv(p, 0)
            _, ls, le = tlv(p, s)
            exts = elements(p[ls:le])
            for j, x in enumerate(exts):
                _, xs, xe = tlv(x, 0)
                fields = elements(x[xs:xe])
                if fields[0] == oid_der:
                    fields[-1] = enc(0x04, value)
                    exts[j] = enc(0x30, b"".join(fields))
            parts[i] = enc(0xA3, enc(0x30, b"".join(exts)))
        return parts
    return edit


def oid_der(dotted):
    nums = [int(x) for x in dotted.split(".")]
    body = bytes([40 * nums[0] + nums[1]])
    for n in nums[2:]:
        chunk = [n & 0x7F]
        n >>= 7
        while n:
            chunk.append(0x80 | (n & 0x7F))
            n >>= 7
        body += bytes(reversed(chunk))
    return enc(0x06, body)


# ---- certificates cryptography will not even load ----

class Raw:
    """A certificate kept as its bytes (not DER, or DER that cryptography
    refuses), written as PEM like the others."""

    def __init__(self, der):
        self.der = der

    def public_bytes(self, encoding):
        b64 = base64.encodebytes(self.der).replace(b"\n", b"")
        lines = [b64[i:i + 64] for i in range(0, len(b64), 64)]
        return b"-----BEGIN CERTIFICATE-----\n" + b"\n".join(lines) + b"\n-----END CERTIFICATE-----\n"


SHA256_RSA = bytes.fromhex("300d06092a864886f70d01010b0500")
SHA384_RSA = bytes.fromhex("300d06092a864886f70d01010c0500")
SHA256_RSA_NO_NULL = bytes.fromhex("300b06092a864886f70d01010b")
SHA1_RSA = bytes.fromhex("300d06092a864886f70d0101050500")
MD5_RSA = bytes.fromhex("300d06092a864886f70d0101040500")


def raw(c, signer_key, edit=lambda parts: parts, tbs_alg=None, outer_alg=None, digest=None, sig_bits=b"\x00",
        after=b""):
    """c with its TBSCertificate's elements passed through edit(list) (which
    may return any bytes for an element), its TBSCertificate's signature
    field tbs_alg and its signatureAlgorithm outer_alg (both the
    certificate's own by default), signed again with digest (SHA-256 by
    default), the signature BIT STRING led by sig_bits and followed by
    after."""
    tbs = c.tbs_certificate_bytes
    _, start, end = tlv(tbs, 0)
    parts = elements(tbs[start:end])
    i = 1 if parts[0][0] == 0xA0 else 0
    own_alg = parts[i + 1]
    if tbs_alg is not None:
        parts[i + 1] = tbs_alg
    parts = edit(parts)
    new_tbs = enc(0x30, b"".join(parts))
    sig = signer_key.sign(new_tbs, padding.PKCS1v15(), digest or hashes.SHA256())
    alg = outer_alg if outer_alg is not None else (tbs_alg if tbs_alg is not None else own_alg)
    return Raw(enc(0x30, new_tbs + alg + enc(0x03, sig_bits + sig)) + after)


# ---- writing ----

def pem(*certs):
    return b"".join(c.public_bytes(serialization.Encoding.PEM) for c in certs)


def write(out, chain, leaf, leaf_key, sent=(), roots=()):
    d = os.path.join(out, chain)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "leaf.pem"), "wb") as f:
        f.write(pem(leaf))
    with open(os.path.join(d, "leaf.key"), "wb") as f:
        f.write(leaf_key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.TraditionalOpenSSL,
                                       serialization.NoEncryption()))
    if sent:
        with open(os.path.join(d, "chain.pem"), "wb") as f:
            f.write(pem(*sent))
    with open(os.path.join(d, "roots.pem"), "wb") as f:
        f.write(pem(*roots))


HOST = "localhost"
CHAINS = {}


def chain(fn):
    """Registers a chain: fn() gives (leaf, leaf key, certificates sent after
    the leaf, trusted certificates); its name is fn's with '-' for '_'."""
    CHAINS[fn.__name__.replace("_", "-")] = fn
    return fn


def once(fn):
    return functools.lru_cache(maxsize=None)(fn)


@once
def root():
    return cert("Path Test Root", key("root"))


@once
def inter():
    return cert("Path Test Intermediate", key("int"), root(), key("root"))


def leaf(issuer=None, issuer_key=None, sans=None, **kw):
    """An end-entity certificate for HOST, under the intermediate unless told
    otherwise."""
    if issuer is None:
        issuer, issuer_key = inter(), key("int")
    if sans is None:
        sans = dns(HOST)
    if sans == ():
        sans = None
    return cert(kw.pop("cn", HOST), key("leaf"), issuer, issuer_key, ca=False, sans=sans, **kw)


def int_under(issuer, issuer_key, **kw):
    return cert("Path Test Intermediate", key("int"), issuer, issuer_key, **kw)


def usual(lf, sent=None, roots=None):
    return lf, key("leaf"), [inter()] if sent is None else sent, [root()] if roots is None else roots


def nc(permitted=None, excluded=None):
    return x509.NameConstraints(permitted_subtrees=permitted, excluded_subtrees=excluded)


CLIENT = [ExtendedKeyUsageOID.CLIENT_AUTH]
UNKNOWN = [(x509.UnrecognizedExtension(UNKNOWN_OID, b"\x05\x00"), True)]
# An authorityInfoAccess body that does not decode (a cut SEQUENCE).
AIA_JUNK = b"\x30\x03\x02\x01"


def junk_aia_leaf(critical):
    lf = leaf(extra=[(x509.UnrecognizedExtension(AIA_OID, b"\x30\x00"), critical)])
    return resign(lf, key("int"), replace_extension_value(oid_der(AIA_OID.dotted_string), AIA_JUNK))


@chain
def good():
    return usual(leaf())


@chain
def good_client():
    return usual(leaf(eku=CLIENT))


# ---- critical extensions ----

@chain
def unknown_critical_leaf():
    return usual(leaf(extra=UNKNOWN))


@chain
def unknown_critical_intermediate():
    return usual(leaf(), [int_under(root(), key("root"), extra=UNKNOWN)])


@chain
def unknown_critical_root():
    bad_root = cert("Path Test Root", key("root"), extra=UNKNOWN)
    i = int_under(bad_root, key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [bad_root])


@chain
def critical_aia_malformed():
    return usual(junk_aia_leaf(True))


@chain
def aia_malformed():
    return usual(junk_aia_leaf(False))


@chain
def aia_good():
    aia = x509.AuthorityInformationAccess([x509.AccessDescription(
        x509.oid.AuthorityInformationAccessOID.CA_ISSUERS, x509.UniformResourceIdentifier("http://ca.invalid/i.der"))])
    return usual(leaf(extra=[(aia, False)]))


# ---- roles ----

SIGN_TOO = dict(digital_signature=True, key_encipherment=True, key_cert_sign=True)


@chain
def leaf_keycertsign():
    return usual(leaf(ku=SIGN_TOO))


@chain
def leaf_keycertsign_client():
    return usual(leaf(ku=SIGN_TOO, eku=CLIENT))


@chain
def leaf_ca_true():
    both = x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH, ExtendedKeyUsageOID.CLIENT_AUTH])
    return usual(cert(HOST, key("leaf"), inter(), key("int"), ca=True, sans=dns(HOST),
                      ku=dict(digital_signature=True, key_encipherment=True), extra=[(both, False)]))


@chain
def int_bc_noncritical():
    return usual(leaf(), [int_under(root(), key("root"), bc_critical=False)])


@chain
def root_bc_noncritical():
    r = cert("Path Test Root", key("root"), bc_critical=False)
    i = int_under(r, key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def server_auth_only():
    return usual(leaf())


# ---- name constraints ----

@chain
def nc_in_leaf_critical():
    return usual(leaf(extra=[(nc(dns(HOST)), True)]))


@chain
def nc_in_leaf_noncritical():
    return usual(leaf(extra=[(nc(dns(HOST)), False)]))


@chain
def nc_noncritical():
    return usual(leaf(), [int_under(root(), key("root"), extra=[(nc(dns(HOST)), False)])])


@chain
def nc_san_leading_period():
    i = int_under(root(), key("root"), extra=[(nc(dns("example.com")), True)])
    return usual(leaf(i, key("int"), sans=dns("foo.example.com", ".example.com")), [i])


def mail_chain(*addresses):
    # cryptography refuses to build an address it finds ill-formed: those go
    # in unchecked.
    i = int_under(root(), key("root"), extra=[(nc([x509.RFC822Name("example.com")]), True)])
    names = [x509.RFC822Name._init_without_validation(a) for a in addresses]
    return usual(leaf(i, key("int"), sans=dns(HOST) + names), [i])


@chain
def nc_email_no_local_part():
    return mail_chain("user@example.com", "@example.com")


@chain
def nc_email_two_at_signs():
    return mail_chain("user@example.com", "user@host@example.com")


@chain
def nc_email_good():
    return mail_chain("user@example.com")


@chain
def nc_constraint_leading_period():
    i = int_under(root(), key("root"), extra=[(nc(dns(".example.com")), True)])
    return usual(leaf(i, key("int"), sans=dns("foo.example.com")), [i])


# ---- key identifiers, policy constraints, names, serial ----

@chain
def aki_critical():
    return usual(leaf(crit=("aki",)))


@chain
def ski_critical():
    return usual(leaf(crit=("ski",)))


def root_with_aki(keyid):
    aki = x509.AuthorityKeyIdentifier(keyid, [x509.DirectoryName(name("Path Test Root"))], 4242)
    r = cert("Path Test Root", key("root"), omit=("aki",), extra=[(aki, False)])
    i = int_under(r, key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def root_aki_without_keyid():
    return root_with_aki(None)


@chain
def root_aki_issuer_and_serial():
    return root_with_aki(ski(key("root").public_key()).digest)


@chain
def pc_noncritical():
    pc = x509.PolicyConstraints(require_explicit_policy=None, inhibit_policy_mapping=0)
    return usual(leaf(), [int_under(root(), key("root"), extra=[(pc, False)])])


@chain
def empty_subject_san_noncritical():
    return usual(cert(None, key("leaf"), inter(), key("int"), ca=False, sans=dns(HOST)))


@chain
def empty_subject_san_critical():
    return usual(cert(None, key("leaf"), inter(), key("int"), ca=False, sans=dns(HOST), crit=("san",)))


@chain
def san_critical_with_subject():
    return usual(leaf(crit=("san",)))


@chain
def serial_21_octets():
    return usual(resign(leaf(), key("int"), with_serial(b"\x01" + b"\x11" * 20)))


@chain
def serial_20_octets():
    return usual(resign(leaf(), key("int"), with_serial(b"\x7f" + b"\x11" * 19)))


# ---- the choices kept ----

@chain
def cn_without_san():
    return usual(leaf(sans=()))


@chain
def version1_leaf():
    return usual(resign(leaf(sans=()), key("int"), version1))


@chain
def no_key_identifiers():
    return usual(leaf(omit=("aki", "ski")), [int_under(root(), key("root"), omit=("aki", "ski"))])


@chain
def no_eku():
    return usual(leaf(omit=("eku",)))


@chain
def any_eku():
    return usual(leaf(eku=[ExtendedKeyUsageOID.ANY_EXTENDED_KEY_USAGE]))


@chain
def critical_eku():
    return usual(leaf(crit=("eku",)))


@chain
def eku_on_root():
    r = cert("Path Test Root", key("root"), extra=[(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False)])
    i = int_under(r, key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def rsa1024_leaf():
    small = key("leaf1024", 1024)
    return cert(HOST, small, inter(), key("int"), ca=False, sans=dns(HOST)), small, [inter()], [root()]


@chain
def rsa2052_root():
    odd = key("root2052", 2052)
    r = cert("Path Test Odd Root", odd)
    i = int_under(r, odd)
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def dsa_root():
    dk = dsa.generate_private_key(key_size=2048)
    r = cert("Path Test DSA Root", dk)
    i = int_under(r, dk)
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def serial_zero():
    return usual(resign(leaf(), key("int"), with_serial(b"\x00")))


@chain
def wildcard_multi_label_suffix():
    return usual(leaf(sans=dns("*.co.uk"), cn="example.co.uk"))


# ---- extendedKeyUsage of intermediates ----

def int_eku(*purposes):
    return int_under(root(), key("root"), extra=[(x509.ExtendedKeyUsage(list(purposes)), False)])


def under_int(i, **kw):
    return usual(leaf(issuer=i, issuer_key=key("int"), **kw), [i])


@chain
def int_eku_client_only():
    return under_int(int_eku(ExtendedKeyUsageOID.CLIENT_AUTH))


@chain
def int_eku_code_signing():
    return under_int(int_eku(ExtendedKeyUsageOID.CODE_SIGNING))


@chain
def int_eku_server():
    return under_int(int_eku(ExtendedKeyUsageOID.SERVER_AUTH))


@chain
def int_eku_any():
    return under_int(int_eku(ExtendedKeyUsageOID.ANY_EXTENDED_KEY_USAGE))


@chain
def int_eku_server_only_client():
    return under_int(int_eku(ExtendedKeyUsageOID.SERVER_AUTH), eku=CLIENT)


# ---- the two signature fields ----

@chain
def sig_fields_leaf_sha384():
    # The TBSCertificate says SHA-384, the signatureAlgorithm (and the
    # signature) SHA-256.
    return usual(raw(leaf(), key("int"), tbs_alg=SHA384_RSA, outer_alg=SHA256_RSA))


@chain
def sig_fields_intermediate_no_null():
    i = raw(inter(), key("root"), tbs_alg=SHA256_RSA_NO_NULL, outer_alg=SHA256_RSA)
    return usual(leaf(), [i])


@chain
def sig_fields_root_no_null():
    r = raw(root(), key("root"), tbs_alg=SHA256_RSA_NO_NULL, outer_alg=SHA256_RSA)
    return usual(leaf(), roots=[r])


# ---- not DER ----

def serial_index(parts):
    return 1 if parts[0][0] == 0xA0 else 0


def spki_index(parts):
    return serial_index(parts) + 5


def edit_serial(content):
    def edit(parts):
        parts[serial_index(parts)] = enc(0x02, content)
        return parts
    return edit


def long_length(parts):
    # The subject's length in the long form, one octet more than needed.
    k = serial_index(parts) + 4
    _, start, end = tlv(parts[k], 0)
    body = parts[k][start:end]
    parts[k] = bytes([0x30, 0x81, len(body)]) + body
    return parts


def indefinite_subject(parts):
    k = serial_index(parts) + 4
    _, start, end = tlv(parts[k], 0)
    parts[k] = b"\x30\x80" + parts[k][start:end] + b"\x00\x00"
    return parts


def spki_unused_bits(parts):
    k = spki_index(parts)
    _, start, end = tlv(parts[k], 0)
    alg, bits = elements(parts[k][start:end])
    _, bs, be = tlv(bits, 0)
    parts[k] = enc(0x30, alg + enc(0x03, b"\x01" + bits[bs + 1:be]))
    return parts


def padded_modulus(parts):
    # RSAPublicKey's modulus with one more leading zero than it needs.
    k = spki_index(parts)
    _, start, end = tlv(parts[k], 0)
    alg, bits = elements(parts[k][start:end])
    _, bs, be = tlv(bits, 0)
    rsa_key = bits[bs + 1:be]
    _, ks, ke = tlv(rsa_key, 0)
    modulus, exponent = elements(rsa_key[ks:ke])
    _, ms, me = tlv(modulus, 0)
    modulus = enc(0x02, b"\x00" + modulus[ms:me])
    parts[k] = enc(0x30, alg + enc(0x03, b"\x00" + enc(0x30, modulus + exponent)))
    return parts


def edit_extensions(edit_list):
    def edit(parts):
        for i, p in enumerate(parts):
            if p[0] == 0xA3:
                _, s, e = tlv(p, 0)
                _, ls, le = tlv(p, s)
                parts[i] = edit_list(elements(p[ls:le]))
        return parts
    return edit


def empty_extensions(exts):
    return enc(0xA3, enc(0x30, b""))


def critical_true_01(exts):
    # basicConstraints (the first extension, critical) says TRUE with 01.
    return enc(0xA3, enc(0x30, b"".join(exts).replace(b"\x01\x01\xff", b"\x01\x01\x01", 1)))


def field_5(parts):
    return parts + [b"\xa5\x03\x02\x01\x00"]


@chain
def der_serial_leading_zero():
    return usual(raw(leaf(), key("int"), edit_serial(b"\x00\x12\x34")))


@chain
def der_serial_empty():
    return usual(raw(leaf(), key("int"), edit_serial(b"")))


@chain
def der_signature_unused_bits():
    return usual(raw(leaf(), key("int"), sig_bits=b"\x01"))


@chain
def der_public_key_unused_bits():
    return usual(raw(leaf(), key("int"), spki_unused_bits))


@chain
def der_empty_extensions():
    return usual(raw(leaf(), key("int"), edit_extensions(empty_extensions)))


@chain
def der_field_5():
    return usual(raw(leaf(), key("int"), field_5))


@chain
def der_long_length():
    return usual(raw(leaf(), key("int"), long_length))


@chain
def der_indefinite_length():
    return usual(raw(leaf(), key("int"), indefinite_subject))


@chain
def der_key_integer_padded():
    return usual(raw(leaf(), key("int"), padded_modulus))


@chain
def der_boolean_01():
    return usual(raw(leaf(), key("int"), edit_extensions(critical_true_01)))


@chain
def der_bytes_after():
    return usual(raw(leaf(), key("int"), after=b"\x00\x00"))


@chain
def der_intermediate_serial_leading_zero():
    return usual(leaf(), [raw(inter(), key("root"), edit_serial(b"\x00\x12\x34"))])


@chain
def der_root_boolean_01():
    return usual(leaf(), roots=[raw(root(), key("root"), edit_extensions(critical_true_01))])


# ---- versions ----

def with_version(v):
    def edit(parts):
        rest = parts[1:] if parts[0][0] == 0xA0 else parts
        return ([enc(0xA0, enc(0x02, bytes([v - 1])))] if v > 1 else []) + rest
    return edit


def unique_id_v1(parts):
    return [p for p in parts if p[0] not in (0xA0, 0xA3)] + [b"\x81\x02\x00\x01"]


@chain
def version1_ca_with_extensions():
    return usual(leaf(), [raw(inter(), key("root"), with_version(1))])


@chain
def version2_ca_with_extensions():
    return usual(leaf(), [raw(inter(), key("root"), with_version(2))])


@chain
def version1_leaf_with_unique_id():
    return usual(raw(leaf(sans=()), key("int"), unique_id_v1))


@chain
def version1_anchor():
    # An old root: version 1, no extensions at all.
    r = raw(cert("Path Test V1 Root", key("root")), key("root"), version1)
    i = cert("Path Test Intermediate", key("int"), issuer_name=name("Path Test V1 Root"), issuer_key=key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


@chain
def ca_without_key_usage():
    i = int_under(root(), key("root"), omit=("ku",))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i])


# ---- host names ----

@chain
def san_empty():
    lf = leaf(extra=[(x509.UnrecognizedExtension(ObjectIdentifier("2.5.29.17"), b"\x30\x00"), False)], sans=())
    return usual(lf)


@chain
def san_ip_only():
    return usual(leaf(sans=[x509.IPAddress(ipaddress.ip_address("127.0.0.2"))]))


@chain
def san_email_only():
    return usual(leaf(sans=[x509.RFC822Name("admin@localhost")]))


@chain
def san_uri_only():
    return usual(leaf(sans=[x509.UniformResourceIdentifier("https://localhost/")]))


@chain
def san_dirname_only():
    return usual(leaf(sans=[x509.DirectoryName(name(HOST))]))


@chain
def san_trailing_dot():
    return usual(leaf(sans=dns(HOST + ".")))


@chain
def san_for_dotted_host():
    return usual(leaf(sans=dns("www.path.test")))


# ---- MD5 and SHA-1 ----

@chain
def sha1_leaf():
    return usual(raw(leaf(), key("int"), tbs_alg=SHA1_RSA, digest=hashes.SHA1()))


@chain
def md5_intermediate():
    return usual(leaf(), [raw(inter(), key("root"), tbs_alg=MD5_RSA, digest=hashes.MD5())])


def signer():
    """An S/MIME signer's certificate under the intermediate."""
    return leaf(sans=[x509.RFC822Name("signer@localhost")], eku=[ExtendedKeyUsageOID.EMAIL_PROTECTION],
                ku=dict(digital_signature=True))


@chain
def sha1_signer():
    return usual(raw(signer(), key("int"), tbs_alg=SHA1_RSA, digest=hashes.SHA1()))


@chain
def signer_under_version1_ca():
    return usual(signer(), [raw(inter(), key("root"), with_version(1))])


@chain
def good_signer():
    return usual(signer())


@chain
def sha1_root():
    r = raw(cert("Path Test SHA-1 Root", key("root")), key("root"), tbs_alg=SHA1_RSA, digest=hashes.SHA1())
    i = cert("Path Test Intermediate", key("int"), issuer_name=name("Path Test SHA-1 Root"), issuer_key=key("root"))
    return usual(leaf(issuer=i, issuer_key=key("int")), [i], [r])


# ---- path building ----

LOOP = {"A": "Loop CA A", "B": "Loop CA B", "C": "Loop CA C"}


def loop_chain(trusted):
    def cross(s, i):
        return cert(LOOP[s], key("loop" + s), issuer_name=name(LOOP[i]), issuer_key=key("loop" + i))
    li = cert("Loop Intermediate", key("int"), issuer_name=name(LOOP["A"]), issuer_key=key("loopA"))
    crosses = [cross(s, i) for s in "ABC" for i in "ABC" if s != i]
    return leaf(issuer=li, issuer_key=key("int")), key("leaf"), [li] + crosses, trusted


@chain
def cross_loop():
    # Three CAs cross-signed every way; A trusted as certified by an origin
    # CA that is not there.
    return loop_chain([cert(LOOP["A"], key("loopA"), issuer_name=name("Loop Origin"), issuer_key=key("origin"))])


@chain
def cross_loop_untrusted():
    return loop_chain([root()])


@chain
def expired_cross_beside_root():
    # The new root's cross-certificate from the old root has expired; the
    # new root itself is trusted.
    new_root = cert("Path Test New Root", key("new-root"))
    old_root = cert("Path Test Old Root", key("old-root"))
    expired = cert("Path Test New Root", key("new-root"), old_root, key("old-root"), not_before=NOW - 400 * DAY,
                   not_after=NOW - 30 * DAY)
    i = int_under(new_root, key("new-root"))
    return leaf(issuer=i, issuer_key=key("int")), key("leaf"), [i, expired], [old_root, new_root]


@once
def levels():
    i1 = cert("Path Test Level 1", key("i1"), root(), key("root"))
    i2 = cert("Path Test Level 2", key("i2"), i1, key("i1"))
    i3 = cert("Path Test Level 3", key("i3"), i2, key("i2"))
    return i1, i2, i3


@once
def unrelated():
    ca = cert("Unrelated CA", key("unrelated"))
    return ca, cert("Unrelated Intermediate", key("unrelated-int"), ca, key("unrelated"))


@chain
def deep_in_order():
    i1, i2, i3 = levels()
    return usual(leaf(i3, key("i3")), [i3, i2, i1])


@chain
def deep_reversed():
    i1, i2, i3 = levels()
    return usual(leaf(i3, key("i3")), [i1, i2, i3])


@chain
def deep_shuffled():
    i1, i2, i3 = levels()
    uca, uint = unrelated()
    return usual(leaf(i3, key("i3")), [uint, i1, uca, i3, i1, inter(), i2])


@chain
def deep_shuffled_client():
    i1, i2, i3 = levels()
    uca, uint = unrelated()
    return usual(leaf(i3, key("i3"), eku=CLIENT), [i2, uint, i1, i3])


@chain
def unrelated_unknown_critical():
    # Sent after the intermediate: a CA certificate nothing here issued, with
    # a critical extension no verifier knows; the path does not need it.
    other = cert("Other Intermediate", key("unrelated-int"), issuer_name=name("Nobody Here"),
                 issuer_key=key("unrelated"), extra=UNKNOWN)
    return usual(leaf(), [inter(), other])


@chain
def trusted_intermediate():
    # The intermediate is trusted; the root is sent, neither trusted nor
    # needed.
    return usual(leaf(), [root()], [inter()])


@chain
def trusted_intermediate_client():
    return usual(leaf(eku=CLIENT), [root()], [inter()])


def fenced():
    # Two certificates for the leaf's issuer with one key: one under a CA
    # whose name constraints exclude the leaf's name, one under the root.
    fence = cert("Path Test Fence", key("fence"), root(), key("root"), extra=[(nc(None, dns(HOST)), True)])
    behind = cert("Path Test Shared Issuer", key("shared"), fence, key("fence"))
    free = cert("Path Test Shared Issuer", key("shared"), root(), key("root"))
    return fence, behind, free


@chain
def forbidden_alternate_path():
    fence, behind, free = fenced()
    return usual(leaf(behind, key("shared")), [behind, fence, free])


@chain
def forbidden_only_path():
    fence, behind, free = fenced()
    return usual(leaf(behind, key("shared")), [behind, fence])


@chain
def self_issued_intermediate():
    # An intermediate with its issuer's name (self-issued, as when a CA
    # certifies its new key with its old one) under a root whose name
    # constraints the leaf meets: it is no root for having one name twice.
    r = cert("Path Test Constrained Root", key("nc-root"), extra=[(nc(dns(HOST)), True)])
    rolled = cert("Path Test Constrained Root", key("rolled"), r, key("nc-root"))
    return leaf(rolled, key("rolled")), key("leaf"), [rolled], [r]


@chain
def nc_2048x2048():
    # 2,048 names against 2,048 excluded subtrees, none of which they meet.
    subtrees = dns(*["x%d.invalid" % i for i in range(2048)])
    r = cert("Path Test Many Constraints", key("many-root"), extra=[(nc(None, subtrees), True)])
    lf = cert(HOST, key("leaf"), r, key("many-root"), ca=False,
              sans=dns(HOST, *["n%d.localhost" % i for i in range(2047)]))
    return lf, key("leaf"), [], [r]


def main():
    out = sys.argv[1]
    names = sys.argv[2:] or sorted(CHAINS)
    for n in names:
        if n not in CHAINS:
            sys.exit("no chain " + n)
        lf, lk, sent, roots = CHAINS[n]()
        write(out, n, lf, lk, sent, roots)
    print("ok")


if __name__ == "__main__":
    main()
