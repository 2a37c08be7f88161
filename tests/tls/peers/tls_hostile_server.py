#!/usr/bin/env python3
"""A TLS 1.2 and 1.0 server written out message by message, for the client's
checks of what a server sends: a real handshake (RSA or DHE_RSA key
exchange with AES-128-CBC and HMAC-SHA1, an optional CertificateRequest,
application data echoed back), renegotiation when the client sends
"renegotiate", and resumption of the sessions of its earlier connections,
each deviating in the one way it is told.

    tls_hostile_server.py PKI_DIR GROUP_DIR [--tls 1.2|1.0|3.0] [--suite rsa|dhe]
        [--cert NAME] [--group NAME] [--hash N] [--certreq HEX] [--fault NAME]
        [--reneg NAME] [--resume NAME]

PKI_DIR holds the test PKI (NAME-chain.pem, or NAME.pem, and NAME.key for
the server's certificate, default "server"; client.key signs for --fault
sig-otherkey). GROUP_DIR holds the Diffie-Hellman groups as PEM "DH
PARAMETERS" files, NAME.pem (default ffdhe2048); even2048 is dh2048 plus
one, composite2048 the product of the primes of dh1024 and dh1024b, big8200
is 2^8200 - 1. --hash is the TLS HashAlgorithm of a TLS 1.2
ServerKeyExchange signature (default 4, sha256). --certreq sends a
CertificateRequest listing the SignatureAndHashAlgorithm pairs of HEX.
--tls 3.0 answers with an SSL 3.0 ServerHello (and goes no further than a
client that refuses it).

Faults of the first handshake (--fault): no-ske (a DHE suite without
ServerKeyExchange), ske (an RSA suite with one), g1, gp1, ys0, ys1, ysp1 (g
or Ys set to 1, p - 1 or 0), no-cert, empty-cert, ext-unoffered
(SessionTicket), ext-sigalgs, ext-sni (an empty server_name), ext-status
(status_request and a CertificateStatus), status-unasked (a
CertificateStatus without status_request), ext-twice-reneg,
ext-twice-status, sig-bad (last byte changed), sig-randoms (signed over
another client random), sig-otherkey, sig-reversed (the signature's bytes
in reverse order), sig-short (one byte less), sig-dsa (the signature
algorithm byte says dsa), alert-level3 (an alert of level 3 in place of the
server's flight), alert-level3-data (one, encrypted, once the handshake is
done), bad-finished, split-finished (the Finished's first 8 bytes before
the ChangeCipherSpec, the rest after), after-finished-NAME (the record of
the Finished also carries a second finished, the serverhello, the
certificate, a certreq, a status, a ticket or an ske); and ones a client
must take: fragment (the flight in records of 7 bytes), separate (a record
per message), warning (an unrecognized_name warning before the flight).

--reneg NAME answers "renegotiate" with a HelloRequest and a new full
handshake under the session's keys: ok, data-before-ccs (data after the new
flight, before the ChangeCipherSpec), data-after-ccs (between the
ChangeCipherSpec and the Finished), data-bad-finished (that, and a wrong
Finished), untrusted (the self-signed certificate), untrusted-data (that,
and data between ChangeCipherSpec and Finished), version (a ServerHello of
the other version, 1.0 on 1.2 and 1.2 on 1.0), bad-finished. Each
completed renegotiation sends "after" under the new keys.

--resume NAME answers a ClientHello that offers the id of a session of an
earlier connection: ok (the abbreviated handshake), full (the id echoed,
then a Certificate and a full flight), suite (the id echoed with the other
suite), version (with the other version), bad-finished, no (a full
handshake, as for an unknown id).

Prints "PORT <n>" once listening; for each connection, in order:
"HELLO sigalgs=<hex|none> sni=<name|none>", "RESUMING" for an abbreviated
handshake, "CERT <n>" for the client's Certificate, "CKE" for its
ClientKeyExchange, "CV <hash> ok|bad" for its CertificateVerify, "FINISHED
ok|bad", "ECHO <text>" for each piece of application data (sent back as it
came), "HELLOREQUEST" and "RENEGOTIATED", "ALERT <level> <description>" for
an alert the client sends (decrypted once keys are in use), "CLOSED" when
the client goes without one. It ends on SIGTERM.
"""
import argparse
import base64
import hashlib
import os
import struct
import threading

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, x25519
from cryptography import x509

from tls_wire import (ALERT, APPLICATION_DATA, CHANGE_CIPHER_SPEC, HANDSHAKE, DIGEST_INFO, Conn, hs, key_block, prf,
                      record, rsa_sign_block, rsa_sign_hash, serve_on_loopback, transcript_hash, vec)

SUITES = {"rsa": b"\x00\x2f", "dhe": b"\x00\x33", "ecdhe": b"\xc0\x13"}
# The ECDHE groups by name: wire id and key maker.
EC_GROUPS = {"x25519": 0x001D, "secp256r1": 0x0017}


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


# The sessions of full handshakes, by session id, for the connections that
# follow: (master secret, suite, minor version).
SESSIONS = {}
SESSIONS_LOCK = threading.Lock()

OTHER_SUITE = {b"\x00\x2f": b"\x00\x33", b"\x00\x33": b"\x00\x2f"}


class Handshake:
    def __init__(self, args, sock):
        self.a = args
        self.c = Conn(sock)
        self.minor = {"1.2": 3, "1.0": 1, "3.0": 0}[args.tls]
        self.hsbuf = b""
        self.recv_keys = None
        self.send_keys = None
        # The verify data of the last handshake, for renegotiation_info.
        self.client_verify = b""
        self.server_verify = b""

    # ---- records ----
    def wire(self, ct, data):
        """One record of data, under the current write keys once there are."""
        if self.send_keys:
            return self.send_keys.protect(ct, data)
        return record(ct, data, self.minor)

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

    def drain(self):
        """Reads until the client's alert or its close."""
        while True:
            self.next_record()

    # ---- the server's messages ----
    def server_hello(self, minor, session_id, suite, fault, renegotiating):
        reneg = vec(1, self.client_verify + self.server_verify) if renegotiating else b"\x00"
        exts = struct.pack(">H", 0xFF01) + vec(2, reneg)
        if fault == "ext-unoffered":
            exts += struct.pack(">H", 35) + vec(2, b"")
        elif fault == "ext-sigalgs":
            exts += struct.pack(">H", 13) + vec(2, vec(2, b"\x04\x01"))
        elif fault == "ext-sni":
            exts += struct.pack(">H", 0) + vec(2, b"")
        elif fault == "ext-status":
            exts += struct.pack(">H", 5) + vec(2, b"")
        elif fault == "ext-twice-reneg":
            exts += struct.pack(">H", 0xFF01) + vec(2, b"\x00")
        elif fault == "ext-twice-status":
            exts += (struct.pack(">H", 5) + vec(2, b"")) * 2
        body = bytes([3, minor]) + self.server_random + vec(1, session_id) + suite + b"\x00" + vec(2, exts)
        return hs(2, body)

    def certificate(self, name, empty=False):
        path = os.path.join(self.a.pki, name + "-chain.pem")
        if not os.path.exists(path):
            path = os.path.join(self.a.pki, name + ".pem")
        chain = pem_blocks(open(path, "rb").read(), b"CERTIFICATE")
        if empty:
            chain = []
        return hs(11, vec(3, b"".join(vec(3, c) for c in chain)))

    def ecdhe_params(self, f):
        """RFC 8422 5.4: named_curve, the group and the server's point, with
        the faults of the point and group."""
        name = self.a.group if self.a.group in EC_GROUPS else "secp256r1"
        if name == "x25519":
            self.ec_key = x25519.X25519PrivateKey.generate()
            pub = self.ec_key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        else:
            self.ec_key = ec.generate_private_key(ec.SECP256R1())
            pub = self.ec_key.public_key().public_bytes(serialization.Encoding.X962,
                                                        serialization.PublicFormat.UncompressedPoint)
        group = EC_GROUPS[name]
        if f == "x25519-zero":
            pub = bytes(32)
        elif f == "point-off-curve":
            pub = pub[:-1] + bytes([pub[-1] ^ 1])
        elif f == "point-short":
            pub = pub[:-1]
        elif f == "point-compressed":
            pub = bytes([2 + (pub[-1] & 1)]) + pub[1:33]
        elif f == "group-unoffered":
            group = 0x001E
        return b"\x03" + struct.pack(">H", group) + vec(1, pub)

    def server_key_exchange(self, fault):
        if self.a.suite == "ecdhe":
            return self.signed_key_exchange(self.ecdhe_params(fault), fault)
        p, g = load_group(self.a.groups, self.a.group)
        self.dh_p = p
        self.dh_y = int.from_bytes(os.urandom(32), "big") | 1
        ys = pow(g, self.dh_y, p)
        f = fault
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
        return self.signed_key_exchange(params, f)

    def signed_key_exchange(self, params, f):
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
        if self.a.suite == "ecdhe":
            point = body[1:]
            if isinstance(self.ec_key, x25519.X25519PrivateKey):
                return self.ec_key.exchange(x25519.X25519PublicKey.from_public_bytes(point))
            peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
            return self.ec_key.exchange(ec.ECDH(), peer)
        return self.key.decrypt(value, padding.PKCS1v15())

    def parse_client_hello(self, body):
        self.client_random = body[2:34]
        i = 34
        self.offered_session = body[i + 1 : i + 1 + body[i]]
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

    # ---- handshakes ----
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
        self.parse_client_hello(hello[4:])
        with SESSIONS_LOCK:
            saved = SESSIONS.get(self.offered_session) if self.offered_session else None
        if saved and a.resume != "no":
            if not self.resume(hello, saved):
                return
        elif not self.full(hello, a.fault, False):
            return
        self.serve_data()

    def full(self, hello, f, renegotiating):
        """A full handshake after the ClientHello, with the fault f; false when
        it ends with the client's alert."""
        a = self.a
        self.transcript = hello
        if f == "alert-level3":
            self.c.s.sendall(record(ALERT, b"\x03\x0a", self.minor))
            self.drain()
        self.server_random = os.urandom(32)
        session_id = os.urandom(32)
        suite = SUITES[a.suite]
        hello_minor = self.minor
        if f == "version":
            hello_minor = 1 if self.minor == 3 else 3
        msgs = [self.server_hello(hello_minor, session_id, suite, f, renegotiating)]
        if f != "no-cert":
            msgs.append(self.certificate("selfsigned" if f.startswith("untrusted") else a.cert, f == "empty-cert"))
        if f in ("ext-status", "status-unasked"):
            msgs.append(hs(22, b"\x01" + vec(3, b"an OCSP response")))
        if (a.suite in ("dhe", "ecdhe") and f != "no-ske") or f == "ske":
            msgs.append(self.server_key_exchange(f))
        if a.certreq is not None:
            msgs.append(self.certificate_request())
        msgs.append(hs(14, b""))
        flight = b"".join(msgs)
        self.transcript += flight
        out = self.wire(ALERT, b"\x01\x70") if f == "warning" else b""
        if f == "fragment":
            out += b"".join(self.wire(HANDSHAKE, flight[i : i + 7]) for i in range(0, len(flight), 7))
        elif f == "separate":
            out += b"".join(self.wire(HANDSHAKE, m) for m in msgs)
        else:
            out += self.wire(HANDSHAKE, flight)
        if f == "data-before-ccs":
            # Under the session's keys, while the new handshake runs.
            out += self.wire(APPLICATION_DATA, b"early")
        self.c.s.sendall(out)
        if f == "version":
            self.drain()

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
        sent_verify = verify
        if f in ("bad-finished", "data-bad-finished"):
            sent_verify = bytes([verify[0] ^ 1]) + verify[1:]
        finished = hs(20, sent_verify)
        if f == "split-finished":
            # The first 8 bytes before the ChangeCipherSpec, the rest after.
            out = self.wire(HANDSHAKE, finished[:8]) + self.wire(CHANGE_CIPHER_SPEC, b"\x01")
            self.send_keys = server_keys
            out += self.wire(HANDSHAKE, finished[8:])
        else:
            out = self.wire(CHANGE_CIPHER_SPEC, b"\x01")
            self.send_keys = server_keys
            if f in ("data-after-ccs", "data-bad-finished", "untrusted-data"):
                out += self.wire(APPLICATION_DATA, b"between")
            out += self.wire(HANDSHAKE, finished + self.after_finished(f, msgs))
        if f == "alert-level3-data":
            out += self.wire(ALERT, b"\x03\x00")
        self.c.s.sendall(out)
        self.client_verify, self.server_verify = fin[4:], verify
        with SESSIONS_LOCK:
            SESSIONS[session_id] = (master, suite, self.minor)
        if renegotiating:
            say("RENEGOTIATED")
            self.c.s.sendall(self.wire(APPLICATION_DATA, b"after"))
        return True

    def after_finished(self, f, msgs):
        """The handshake message the fault after-finished-NAME puts behind the
        Finished, in its record."""
        if not f.startswith("after-finished-"):
            return b""
        name = f[len("after-finished-") :]
        by_type = {m[0]: m for m in msgs}
        return {
            "finished": hs(20, bytes(12)),
            "serverhello": by_type[2],
            "certificate": by_type[11],
            "certreq": hs(13, vec(1, b"\x01") + (vec(2, b"\x04\x01") if self.minor >= 3 else b"") + vec(2, b"")),
            "status": hs(22, b"\x01" + vec(3, b"an OCSP response")),
            "ticket": hs(4, struct.pack(">I", 300) + vec(2, b"a ticket")),
            "ske": hs(12, vec(2, b"\x17") + vec(2, b"\x02") + vec(2, b"\x05") + vec(2, b"sig")),
        }[name]

    def resume(self, hello, saved):
        """The abbreviated handshake of a saved session, as --resume has it;
        false when it ends with the client's alert."""
        master, suite, minor = saved
        f = self.a.resume
        say("RESUMING")
        self.minor = minor
        self.transcript = hello
        self.server_random = os.urandom(32)
        hello_suite = OTHER_SUITE[suite] if f == "suite" else suite
        hello_minor = (1 if minor == 3 else 3) if f == "version" else minor
        sh = self.server_hello(hello_minor, self.offered_session, hello_suite, "", False)
        if f == "full":
            flight = sh + self.certificate(self.a.cert) + hs(14, b"")
            self.c.s.sendall(record(HANDSHAKE, flight, minor))
            self.drain()
        self.transcript += sh
        client_keys, server_keys = key_block(minor, master, self.client_random, self.server_random)
        verify = prf(minor, master, b"server finished", transcript_hash(minor, self.transcript), 12)
        sent_verify = bytes([verify[0] ^ 1]) + verify[1:] if f == "bad-finished" else verify
        self.transcript += hs(20, verify)
        out = record(HANDSHAKE, sh, minor) + record(CHANGE_CIPHER_SPEC, b"\x01", minor)
        out += server_keys.protect(HANDSHAKE, hs(20, sent_verify))
        self.c.s.sendall(out)
        self.send_keys = server_keys
        if self.next_message()[0] != CHANGE_CIPHER_SPEC:
            say("UNEXPECTED-MESSAGE")
            return False
        self.recv_keys = client_keys
        fin = self.next_message()
        expected = prf(minor, master, b"client finished", transcript_hash(minor, self.transcript), 12)
        say("FINISHED %s" % ("ok" if fin[0] == 20 and fin[4:] == expected else "bad"))
        self.client_verify, self.server_verify = fin[4:], verify
        return True

    def serve_data(self):
        """Echoes application data; "renegotiate" gets a HelloRequest and the
        new handshake --reneg describes."""
        while True:
            ct, body = self.next_record()
            if ct == HANDSHAKE:
                say("UNEXPECTED-HANDSHAKE")
                return
            if ct != APPLICATION_DATA:
                continue
            text = body.decode("ascii", "replace")
            say("ECHO %s" % text)
            if text == "renegotiate" and self.a.reneg:
                self.c.s.sendall(self.wire(HANDSHAKE, hs(0, b"")))
                say("HELLOREQUEST")
                hello = self.next_message()
                if hello[0] != 1:
                    say("UNEXPECTED-MESSAGE %d" % hello[0])
                    return
                self.parse_client_hello(hello[4:])
                if not self.full(hello, self.a.reneg, True):
                    return
                continue
            self.c.s.sendall(self.wire(APPLICATION_DATA, body))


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
    ap.add_argument("--tls", default="1.2", choices=["1.2", "1.0", "3.0"])
    ap.add_argument("--suite", default="rsa", choices=sorted(SUITES))
    ap.add_argument("--cert", default="server")
    ap.add_argument("--group", default="ffdhe2048")
    ap.add_argument("--hash", type=int, default=4)
    ap.add_argument("--certreq")
    ap.add_argument("--fault", default="")
    ap.add_argument("--reneg", default="")
    ap.add_argument("--resume", default="ok")
    args = ap.parse_args()
    serve_on_loopback(lambda conn: serve(args, conn), timeout=30)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
