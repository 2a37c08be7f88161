#!/usr/bin/env python3
"""A TLS 1.2 and 1.0 server written out message by message, for the client's
checks of what a server sends: a real handshake (RSA or DHE_RSA key
exchange with AES-128-CBC and HMAC-SHA1, an optional CertificateRequest,
application data echoed back) that deviates in the one way it is told.

    tls_hostile_server.py PKI_DIR GROUP_DIR [--tls 1.2|1.0] [--suite rsa|dhe]
        [--cert NAME] [--group NAME] [--hash N] [--certreq HEX] [--fault NAME]

PKI_DIR holds the test PKI (NAME-chain.pem and NAME.key for the server's
certificate, default "server"; client.key signs for --fault sig-otherkey).
GROUP_DIR holds the Diffie-Hellman groups as PEM "DH PARAMETERS" files,
NAME.pem (default ffdhe2048); even2048 is dh2048 plus one, composite2048 the
product of the primes of dh1024 and dh1024b, big8200 is 2^8200 - 1. --hash
is the TLS HashAlgorithm of a TLS 1.2 ServerKeyExchange signature (default
4, sha256). --certreq sends a CertificateRequest listing the
SignatureAndHashAlgorithm pairs of HEX.

Faults: no-ske (a DHE suite without ServerKeyExchange), ske (an RSA suite
with one), g1, gp1, ys0, ys1, ysp1 (g or Ys set to 1, p - 1 or 0), no-cert,
empty-cert, ext-unoffered (SessionTicket), ext-sigalgs, ext-sni (an empty
server_name), ext-status (status_request and a CertificateStatus),
ext-twice-reneg, ext-twice-status, sig-bad (last byte changed),
sig-randoms (signed over another client random), sig-otherkey,
sig-reversed (the signature's bytes in reverse order), sig-short (one byte
less), sig-dsa (the signature algorithm byte says dsa), alert-level3 (an
alert of level 3 in place of the server's flight), alert-level3-data (one,
encrypted, once the handshake is done).

Prints "PORT <n>" once listening; for each connection, in order:
"HELLO sigalgs=<hex|none> sni=<name|none>", "CERT <n>" for the client's
Certificate, "CKE" for its ClientKeyExchange, "CV <hash> ok|bad" for its
CertificateVerify, "FINISHED ok|bad", "ECHO <text>" for each piece of
application data (sent back as it came), "ALERT <level> <description>"
for an alert the client sends (decrypted once keys are in use), "CLOSED"
when the client goes without one. It ends on SIGTERM.
"""
import argparse
import base64
import hashlib
import os
import struct

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography import x509

from tls_wire import (ALERT, APPLICATION_DATA, CHANGE_CIPHER_SPEC, HANDSHAKE, DIGEST_INFO, Conn, hs, key_block, prf,
                      record, rsa_sign_block, rsa_sign_hash, serve_on_loopback, transcript_hash, vec)

SUITES = {"rsa": b"\x00\x2f", "dhe": b"\x00\x33"}


class Ended(Exception):
    """The client sent an alert, or something this server does not read on."""


def say(line):
    print(line, flush=True)


def pem_blocks(data, kind):
    out = []
    for part in data.split(b"-----BEGIN " + kind + b"-----")[1:]:
        out.append(base64.b64decode(part.split(b"-----END")[0]))
    return out


def der_integers(der):
    """The INTEGERs of a DER SEQUENCE of INTEGERs (PKCS#3 DHParameter)."""

    def length(b, i):
        n = b[i]
        if n < 0x80:
            return n, i + 1
        k = n & 0x7F
        return int.from_bytes(b[i + 1 : i + 1 + k], "big"), i + 1 + k

    assert der[0] == 0x30
    n, i = length(der, 1)
    end, out = i + n, []
    while i < end:
        assert der[i] == 0x02
        n, i = length(der, i + 1)
        out.append(int.from_bytes(der[i : i + n], "big"))
        i += n
    return out


def load_group(group_dir, name):
    def read(n):
        return der_integers(pem_blocks(open(os.path.join(group_dir, n + ".pem"), "rb").read(), b"DH PARAMETERS")[0])

    if name == "even2048":
        return read("dh2048")[0] + 1, 2
    if name == "composite2048":
        return read("dh1024")[0] * read("dh1024b")[0], 2
    if name == "big8200":
        return (1 << 8200) - 1, 2
    p, g = read(name)[:2]
    return p, g


def int_bytes(v):
    return v.to_bytes(max(1, (v.bit_length() + 7) // 8), "big")


class Handshake:
    def __init__(self, args, sock):
        self.a = args
        self.c = Conn(sock)
        self.minor = 1 if args.tls == "1.0" else 3
        self.transcript = b""
        self.hsbuf = b""
        self.recv_keys = None
        self.send_keys = None

    # ---- reading ----
    def next_record(self):
        """(content type, plaintext) of the client's next record; alerts are
        reported and end the connection (EOFError)."""
        ct, body = self.c.read_record()
        if self.recv_keys:
            body = self.recv_keys.unprotect(ct, body)
            if body is None:
                say("BADRECORD")
                raise Ended
        if ct == ALERT:
            say("ALERT %d %d" % (body[0], body[1]))
            raise Ended
        return ct, body

    def next_message(self):
        """The next handshake message (type, body); a ChangeCipherSpec as
        (CHANGE_CIPHER_SPEC, b"")."""
        while True:
            if len(self.hsbuf) >= 4:
                n = int.from_bytes(self.hsbuf[1:4], "big")
                if len(self.hsbuf) >= 4 + n:
                    msg, self.hsbuf = self.hsbuf[: 4 + n], self.hsbuf[4 + n :]
                    return msg
            ct, body = self.next_record()
            if ct == CHANGE_CIPHER_SPEC:
                return bytes([CHANGE_CIPHER_SPEC])
            if ct == HANDSHAKE:
                self.hsbuf += body
            elif ct == APPLICATION_DATA:
                say("UNEXPECTED-DATA")
                raise Ended

    # ---- the server's messages ----
    def server_hello(self):
        exts = struct.pack(">H", 0xFF01) + vec(2, b"\x00")
        f = self.a.fault
        if f == "ext-unoffered":
            exts += struct.pack(">H", 35) + vec(2, b"")
        elif f == "ext-sigalgs":
            exts += struct.pack(">H", 13) + vec(2, vec(2, b"\x04\x01"))
        elif f == "ext-sni":
            exts += struct.pack(">H", 0) + vec(2, b"")
        elif f == "ext-status":
            exts += struct.pack(">H", 5) + vec(2, b"")
        elif f == "ext-twice-reneg":
            exts += struct.pack(">H", 0xFF01) + vec(2, b"\x00")
        elif f == "ext-twice-status":
            exts += (struct.pack(">H", 5) + vec(2, b"")) * 2
        body = bytes([3, self.minor]) + self.server_random + b"\x00" + SUITES[self.a.suite] + b"\x00" + vec(2, exts)
        return hs(2, body)

    def certificate(self):
        chain = pem_blocks(open(os.path.join(self.a.pki, self.a.cert + "-chain.pem"), "rb").read(), b"CERTIFICATE")
        if self.a.fault == "empty-cert":
            chain = []
        return hs(11, vec(3, b"".join(vec(3, c) for c in chain)))

    def server_key_exchange(self):
        p, g = load_group(self.a.groups, self.a.group)
        self.dh_p = p
        self.dh_y = int.from_bytes(os.urandom(32), "big") | 1
        ys = pow(g, self.dh_y, p)
        f = self.a.fault
        if f == "g1":
            g = 1
        elif f == "gp1":
            g = p - 1
        elif f == "ys0":
            ys = 0
        elif f == "ys1":
            ys = 1
        elif f == "ysp1":
            ys = p - 1
        params = vec(2, int_bytes(p)) + vec(2, int_bytes(g)) + vec(2, int_bytes(ys))
        client_random = bytes(32) if f == "sig-randoms" else self.client_random
        signed = client_random + self.server_random + params
        key = self.key
        if f == "sig-otherkey":
            key = serialization.load_pem_private_key(open(os.path.join(self.a.pki, "client.key"), "rb").read(), None)
        if self.minor >= 3:
            sig = rsa_sign_hash(key, self.a.hash, signed)
        else:
            sig = rsa_sign_block(key, hashlib.md5(signed).digest() + hashlib.sha1(signed).digest())
        if f == "sig-bad":
            sig = sig[:-1] + bytes([sig[-1] ^ 1])
        elif f == "sig-reversed":
            sig = sig[::-1]
        elif f == "sig-short":
            sig = sig[1:]
        head = bytes([self.a.hash, 2 if f == "sig-dsa" else 1]) if self.minor >= 3 else b""
        return hs(12, params + head + vec(2, sig))

    def certificate_request(self):
        body = vec(1, b"\x01")
        if self.minor >= 3:
            body += vec(2, bytes.fromhex(self.a.certreq))
        return hs(13, body + vec(2, b""))

    # ---- the client's messages ----
    def check_certificate_verify(self, body):
        if self.minor >= 3:
            hash_byte, sig = body[0], body[4:]
            name, prefix = DIGEST_INFO[hash_byte]
            t = bytes.fromhex(prefix) + hashlib.new(name, self.transcript).digest()
        else:
            hash_byte, sig = 0, body[2:]
            t = hashlib.md5(self.transcript).digest() + hashlib.sha1(self.transcript).digest()
        ok = False
        if self.client_cert is not None:
            nums = self.client_cert.public_key().public_numbers()
            k = (nums.n.bit_length() + 7) // 8
            em = pow(int.from_bytes(sig, "big"), nums.e, nums.n).to_bytes(k, "big")
            ok = em == b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t
        say("CV %d %s" % (hash_byte, "ok" if ok else "bad"))

    def premaster(self, body):
        value = body[2:]
        if self.a.suite == "dhe":
            return int_bytes(pow(int.from_bytes(value, "big"), self.dh_y, self.dh_p)).lstrip(b"\x00")
        return self.key.decrypt(value, padding.PKCS1v15())

    def run(self):
        a = self.a
        self.key = serialization.load_pem_private_key(open(os.path.join(a.pki, a.cert + ".key"), "rb").read(), None)
        if not hasattr(self.key, "private_numbers") or not hasattr(self.key.private_numbers(), "d"):
            # An EC certificate: the key exchange is signed with the RSA
            # server key, which the client never gets as far as checking.
            self.key = serialization.load_pem_private_key(open(os.path.join(a.pki, "server.key"), "rb").read(), None)
        hello = self.next_message()
        if hello[0] != 1:
            say("UNEXPECTED-MESSAGE %d" % hello[0])
            return
        self.transcript += hello
        self.parse_client_hello(hello[4:])
        if a.fault == "alert-level3":
            self.c.s.sendall(record(ALERT, b"\x03\x0a", self.minor))
            self.drain()
            return
        self.server_random = os.urandom(32)
        flight = self.server_hello()
        if a.fault != "no-cert":
            flight += self.certificate()
        if a.fault == "ext-status":
            flight += hs(22, b"\x01" + vec(3, b"an OCSP response"))
        if (a.suite == "dhe" and a.fault != "no-ske") or a.fault == "ske":
            flight += self.server_key_exchange()
        if a.certreq is not None:
            flight += self.certificate_request()
        flight += hs(14, b"")
        self.transcript += flight
        self.c.s.sendall(record(HANDSHAKE, flight, self.minor))

        self.client_cert = None
        pms = None
        while True:
            msg = self.next_message()
            if msg[0] == CHANGE_CIPHER_SPEC:
                break
            if msg[0] == 11:
                certs, body, i = [], msg[7:], 0
                while i < len(body):
                    n = int.from_bytes(body[i : i + 3], "big")
                    certs.append(body[i + 3 : i + 3 + n])
                    i += 3 + n
                if certs:
                    self.client_cert = x509.load_der_x509_certificate(certs[0])
                say("CERT %d" % len(certs))
            elif msg[0] == 16:
                say("CKE")
                pms = self.premaster(msg[4:])
            elif msg[0] == 15:
                self.check_certificate_verify(msg[4:])
            self.transcript += msg
        master = prf(self.minor, pms, b"master secret", self.client_random + self.server_random, 48)
        client_keys, server_keys = key_block(self.minor, master, self.client_random, self.server_random)
        self.recv_keys = client_keys
        fin = self.next_message()
        expected = prf(self.minor, master, b"client finished", transcript_hash(self.minor, self.transcript), 12)
        say("FINISHED %s" % ("ok" if fin[0] == 20 and fin[4:] == expected else "bad"))
        self.transcript += fin
        verify = prf(self.minor, master, b"server finished", transcript_hash(self.minor, self.transcript), 12)
        self.send_keys = server_keys
        out = record(CHANGE_CIPHER_SPEC, b"\x01", self.minor) + server_keys.protect(HANDSHAKE, hs(20, verify))
        if a.fault == "alert-level3-data":
            out += server_keys.protect(ALERT, b"\x03\x00")
        self.c.s.sendall(out)
        while True:
            ct, body = self.next_record()
            if ct == APPLICATION_DATA:
                say("ECHO %s" % body.decode("ascii", "replace"))
                self.c.s.sendall(server_keys.protect(APPLICATION_DATA, body))

    def parse_client_hello(self, body):
        self.client_random = body[2:34]
        i = 34
        i += 1 + body[i]
        i += 2 + int.from_bytes(body[i : i + 2], "big")
        i += 1 + body[i]
        sigalgs, sni = "none", "none"
        if i + 2 <= len(body):
            end = i + 2 + int.from_bytes(body[i : i + 2], "big")
            i += 2
            while i + 4 <= end:
                t, n = struct.unpack(">HH", body[i : i + 4])
                data = body[i + 4 : i + 4 + n]
                if t == 13:
                    sigalgs = data[2:].hex()
                elif t == 0:
                    sni = data[5:].decode("ascii", "replace")
                i += 4 + n
        say("HELLO sigalgs=%s sni=%s" % (sigalgs, sni))

    def drain(self):
        while True:
            self.next_record()


def serve(args, conn):
    try:
        Handshake(args, conn).run()
    except Ended:
        pass
    except (EOFError, OSError):
        say("CLOSED")
    finally:
        conn.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pki")
    ap.add_argument("groups")
    ap.add_argument("--tls", default="1.2", choices=["1.2", "1.0"])
    ap.add_argument("--suite", default="rsa", choices=sorted(SUITES))
    ap.add_argument("--cert", default="server")
    ap.add_argument("--group", default="ffdhe2048")
    ap.add_argument("--hash", type=int, default=4)
    ap.add_argument("--certreq")
    ap.add_argument("--fault", default="")
    args = ap.parse_args()
    serve_on_loopback(lambda conn: serve(args, conn), timeout=30)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
