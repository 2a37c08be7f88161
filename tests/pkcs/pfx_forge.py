#!/usr/bin/env python3
"""PFX files the openssl command line does not write, for the PKCS#12 tests.

  pfx_forge.py nullpass KEY CERT OUT   libcrypto's PKCS12_create with a NULL
                                       password (the zero-length form), 3DES bags
  pfx_forge.py noenc KEY CERT OUT      python cryptography, NoEncryption
  pfx_forge.py pbmac1 IN OUT PASSWORD [KEYLEN [HASH]]
                                       IN with its MacData replaced by PBMAC1
                                       (RFC 9579): PBKDF2 and HMAC under HASH
  pfx_forge.py manybags OUT N ITER FORM
                                       a PFX without MacData of N bags whose
                                       derivations ask for ITER iterations each
                                       (random ciphertext): FORM "bags" (shrouded
                                       key bags of one plain safe), "nested"
                                       (each inside a safe-contents bag) or
                                       "encrypted" (N EncryptedData safes)
  pfx_forge.py notakey OUT PASSWORD   a PFX without MacData whose one shrouded
                                       key bag decrypts under PASSWORD (PBES2,
                                       AES-256-CBC) to bytes that are no key
  pfx_forge.py pkcs8 OUT ITER SCHEME   an EncryptedPrivateKeyInfo of random
                                       ciphertext asking for ITER iterations:
                                       SCHEME pbes2-sha256, pbes2-sha1,
                                       pkcs12-3des or pbes1-md5-des
"""
import os
import ctypes
import ctypes.util
import hashlib
import hmac
import sys


def header(b, i):
    n = b[i + 1]
    h = 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[i + 2:i + 2 + k], "big")
        h += k
    return h, n


def children(b):
    out, i = [], 0
    while i < len(b):
        h, n = header(b, i)
        out.append(b[i:i + h + n])
        i += h + n
    return out


def content(e):
    h, n = header(e, 0)
    return e[h:h + n]


def elem(tag, c):
    n = len(c)
    if n < 0x80:
        ln = bytes([n])
    else:
        raw = n.to_bytes((n.bit_length() + 7) // 8, "big")
        ln = bytes([0x80 | len(raw)]) + raw
    return bytes([tag]) + ln + c


def oid(dotted):
    parts = [int(x) for x in dotted.split(".")]
    body = bytes([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        body += bytes(chunk)
    return elem(0x06, body)


def integer(v):
    return elem(0x02, v.to_bytes(v.bit_length() // 8 + 1, "big"))


HMACS = {"sha1": "1.2.840.113549.2.7", "sha256": "1.2.840.113549.2.9",
         "sha384": "1.2.840.113549.2.10", "sha512": "1.2.840.113549.2.11"}


def pbmac1(src, dst, password, keylen, hname):
    pfx = open(src, "rb").read()
    version, auth_safe = children(content(pfx))[:2]
    octets = content(children(content(auth_safe))[1])
    data = content(octets)
    salt, iters = b"pbmac1-salt-0001", 2048
    key = hashlib.pbkdf2_hmac(hname, password.encode("utf-8"), salt, iters, keylen)
    mac = hmac.new(key, data, hname).digest()
    alg = elem(0x30, oid(HMACS[hname]) + b"\x05\x00")
    kdf = elem(0x30, oid("1.2.840.113549.1.5.12") +
               elem(0x30, elem(0x04, salt) + integer(iters) + integer(keylen) + alg))
    params = elem(0x30, kdf + alg)
    digest_info = elem(0x30, elem(0x30, oid("1.2.840.113549.1.5.14") + params) + elem(0x04, mac))
    mac_data = elem(0x30, digest_info + elem(0x04, b"NOT USED") + integer(1))
    open(dst, "wb").write(elem(0x30, version + auth_safe + mac_data))


def nullpass(keyfile, certfile, dst):
    c = ctypes.CDLL(ctypes.util.find_library("crypto") or "libcrypto.so.3")
    vp = ctypes.c_void_p
    for name, res, args in [("BIO_new_file", vp, [ctypes.c_char_p, ctypes.c_char_p]),
                            ("PEM_read_bio_PrivateKey", vp, [vp, vp, vp, vp]),
                            ("PEM_read_bio_X509", vp, [vp, vp, vp, vp]),
                            ("PKCS12_create", vp, [ctypes.c_char_p, ctypes.c_char_p, vp, vp, vp] + [ctypes.c_int] * 5),
                            ("i2d_PKCS12_bio", ctypes.c_int, [vp, vp]),
                            ("BIO_free", ctypes.c_int, [vp])]:
        f = getattr(c, name)
        f.restype, f.argtypes = res, args
    kb = c.BIO_new_file(keyfile.encode(), b"r")
    key = c.PEM_read_bio_PrivateKey(kb, None, None, None)
    cb = c.BIO_new_file(certfile.encode(), b"r")
    cert = c.PEM_read_bio_X509(cb, None, None, None)
    # NID_pbe_WithSHA1And3_Key_TripleDES_CBC for the key and the certificates.
    p12 = c.PKCS12_create(None, b"vorn", key, cert, None, 146, 146, 2048, 2048, 0)
    if not key or not cert or not p12:
        sys.exit("PKCS12_create failed")
    out = c.BIO_new_file(dst.encode(), b"wb")
    if c.i2d_PKCS12_bio(out, p12) != 1:
        sys.exit("i2d_PKCS12_bio failed")
    for b in (kb, cb, out):
        c.BIO_free(b)


def noenc(keyfile, certfile, dst):
    from cryptography import x509
    from cryptography.hazmat.primitives import serialization
    from cryptography.hazmat.primitives.serialization import pkcs12
    key = serialization.load_pem_private_key(open(keyfile, "rb").read(), None)
    cert = x509.load_pem_x509_certificate(open(certfile, "rb").read())
    open(dst, "wb").write(pkcs12.serialize_key_and_certificates(b"vorn", key, cert, None,
                                                                serialization.NoEncryption()))


def pbes2_alg(iters, prf):
    kdf_params = elem(0x04, os.urandom(16)) + integer(iters)
    if prf:
        kdf_params += elem(0x30, oid(HMACS[prf]) + b"\x05\x00")
    kdf = elem(0x30, oid("1.2.840.113549.1.5.12") + elem(0x30, kdf_params))
    enc = elem(0x30, oid("2.16.840.1.101.3.4.1.42") + elem(0x04, os.urandom(16)))
    return elem(0x30, oid("1.2.840.113549.1.5.13") + elem(0x30, kdf + enc))


def salted_alg(dotted, iters):
    return elem(0x30, oid(dotted) + elem(0x30, elem(0x04, os.urandom(8)) + integer(iters)))


SCHEMES = {
    "pbes2-sha256": lambda i: pbes2_alg(i, "sha256"),
    "pbes2-sha1": lambda i: pbes2_alg(i, None),
    "pkcs12-3des": lambda i: salted_alg("1.2.840.113549.1.12.1.3", i),
    "pbes1-md5-des": lambda i: salted_alg("1.2.840.113549.1.5.3", i),
}


def ctx0(c):
    return elem(0xA0, c)


def data_info(safe_contents):
    return elem(0x30, oid("1.2.840.113549.1.7.1") + ctx0(elem(0x04, safe_contents)))


def manybags(dst, n, iters, form):
    def shrouded():
        epki = elem(0x30, pbes2_alg(iters, "sha256") + elem(0x04, os.urandom(1200)))
        return elem(0x30, oid("1.2.840.113549.1.12.10.1.2") + ctx0(epki))
    infos = []
    if form == "bags":
        infos.append(data_info(elem(0x30, b"".join(shrouded() for _ in range(n)))))
    elif form == "nested":
        nested = [elem(0x30, oid("1.2.840.113549.1.12.10.1.6") + ctx0(elem(0x30, shrouded()))) for _ in range(n)]
        infos.append(data_info(elem(0x30, b"".join(nested))))
    elif form == "encrypted":
        for _ in range(n):
            eci = elem(0x30, oid("1.2.840.113549.1.7.1") + pbes2_alg(iters, "sha256") + elem(0x80, os.urandom(1200)))
            infos.append(elem(0x30, oid("1.2.840.113549.1.7.6") + ctx0(elem(0x30, integer(0) + eci))))
    else:
        sys.exit("unknown form")
    auth_safe = elem(0x30, oid("1.2.840.113549.1.7.1") + ctx0(elem(0x04, elem(0x30, b"".join(infos)))))
    open(dst, "wb").write(elem(0x30, integer(3) + auth_safe))


def notakey(dst, password):
    from cryptography.hazmat.primitives import padding
    from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    salt, iv, iters = os.urandom(16), os.urandom(16), 2048
    key = hashlib.pbkdf2_hmac("sha256", password.encode(), salt, iters, 32)
    plain = b"\x04" + os.urandom(99)  # not a SEQUENCE
    p = padding.PKCS7(128).padder()
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    ct = enc.update(p.update(plain) + p.finalize()) + enc.finalize()
    kdf = elem(0x30, oid("1.2.840.113549.1.5.12") + elem(0x30, elem(0x04, salt) + integer(iters) +
                                                          elem(0x30, oid(HMACS["sha256"]) + b"\x05\x00")))
    alg = elem(0x30, oid("1.2.840.113549.1.5.13") +
               elem(0x30, kdf + elem(0x30, oid("2.16.840.1.101.3.4.1.42") + elem(0x04, iv))))
    bag = elem(0x30, oid("1.2.840.113549.1.12.10.1.2") + ctx0(elem(0x30, alg + elem(0x04, ct))))
    auth_safe = elem(0x30, oid("1.2.840.113549.1.7.1") +
                     ctx0(elem(0x04, elem(0x30, data_info(elem(0x30, bag))))))
    open(dst, "wb").write(elem(0x30, integer(3) + auth_safe))


def pkcs8(dst, iters, scheme):
    open(dst, "wb").write(elem(0x30, SCHEMES[scheme](iters) + elem(0x04, os.urandom(640))))


if __name__ == "__main__":
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "pbmac1":
        pbmac1(args[0], args[1], args[2], int(args[3]) if len(args) > 3 else 32,
               args[4] if len(args) > 4 else "sha256")
    elif cmd == "nullpass":
        nullpass(*args)
    elif cmd == "noenc":
        noenc(*args)
    elif cmd == "manybags":
        manybags(args[0], int(args[1]), int(args[2]), args[3])
    elif cmd == "notakey":
        notakey(*args)
    elif cmd == "pkcs8":
        pkcs8(args[0], int(args[1]), args[2])
    else:
        sys.exit("unknown command")
