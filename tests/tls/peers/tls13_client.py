#!/usr/bin/env python3
"""A TLS 1.3 client made by hand, for the checks of the library's server
that no real client lets one reach: it spoils one thing on purpose.

    tls13_client.py PORT [--group NAME] [--share HEX|zero|short|long|offcurve|badkey]
                         [--fault finished|binder] [--resume]
                         [--suite HEX] [--psk-only] [--resume-suite HEX]
                         [--no-session-id]

--group names the key_share sent (x25519, secp256r1, X25519MLKEM768); the
share is a real one unless --share replaces it: "zero" a point whose
X25519 result is all zero, "short"/"long" one byte less or more,
"offcurve" a P-256 point that is not on the curve, "badkey" an
X25519MLKEM768 share of the right length whose ML-KEM key is not one,
HEX given bytes.
--fault finished sends a client Finished one bit off; --resume makes one
full handshake, takes the server's first ticket, and connects again with
it (--fault binder spoils that hello's binder; --psk-only offers it with
psk_ke alone; --resume-suite offers that suite alone with it). Prints "ALERT <level> <description>" when the server
answers with an alert, "CCS <n>" (the ChangeCipherSpec records the server
sent) and "HANDSHAKE <suite> <resumed 0|1>" when a handshake completes
(--no-session-id: the hello's legacy_session_id is empty), "ECHO <text>" for the server's answer to "ping", "CLOSED" when
the server closes without a word.
"""
import argparse
import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec, x25519
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, ChaCha20Poly1305

RAW = (serialization.Encoding.Raw, serialization.PublicFormat.Raw)

from tls_wire import Conn, hs, record, vec

GROUPS = {"x25519": 0x001D, "secp256r1": 0x0017, "X25519MLKEM768": 0x11EC}
SUITES = {0x1301: (hashlib.sha256, AESGCM, 16), 0x1302: (hashlib.sha384, AESGCM, 32),
          0x1303: (hashlib.sha256, ChaCha20Poly1305, 32)}


class Alert(Exception):
    pass


def hkdf_extract(h, salt, ikm):
    return hmac.new(salt, ikm, h).digest()


def expand_label(h, secret, label, context, n):
    info = struct.pack(">H", n) + vec(1, b"tls13 " + label) + vec(1, context)
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(secret, t + info + bytes([i]), h).digest()
        out += t
        i += 1
    return out[:n]


def derive(h, secret, label, transcript):
    return expand_label(h, secret, label, h(transcript).digest(), h().digest_size)


class Direction:
    def __init__(self, suite, secret):
        h, aead, klen = SUITES[suite]
        self.aead = aead(expand_label(h, secret, b"key", b"", klen))
        self.iv = expand_label(h, secret, b"iv", b"", 12)
        self.seq = 0

    def nonce(self):
        n = bytes(a ^ b for a, b in zip(self.iv, self.seq.to_bytes(12, "big")))
        self.seq += 1
        return n

    def seal(self, ct, data):
        inner = data + bytes([ct])
        hdr = struct.pack(">BBBH", 23, 3, 3, len(inner) + 16)
        return hdr + self.aead.encrypt(self.nonce(), inner, hdr)

    def open(self, body):
        hdr = struct.pack(">BBBH", 23, 3, 3, len(body))
        inner = self.aead.decrypt(self.nonce(), body, hdr).rstrip(b"\x00")
        return inner[-1], inner[:-1]


class Session:
    def __init__(self, sock):
        self.conn = Conn(sock)
        self.sock = sock
        self.read = None
        self.pending = b""
        self.ccs = 0

    def record(self):
        ct, body = self.conn.read_record()
        if ct == 20:
            self.ccs += 1
            return self.record()
        if ct == 23 and self.read:
            ct, body = self.read.open(body)
        if ct == 21:
            raise Alert("ALERT %d %d" % (body[0], body[1]))
        return ct, body

    def message(self):
        while len(self.pending) < 4 or len(self.pending) < 4 + int.from_bytes(self.pending[1:4], "big"):
            ct, body = self.record()
            if ct != 22:
                raise Alert("UNEXPECTED %d" % ct)
            self.pending += body
        n = 4 + int.from_bytes(self.pending[1:4], "big")
        m, self.pending = self.pending[:n], self.pending[n:]
        return m


def make_share(group, how):
    if group == "secp256r1":
        priv = ec.generate_private_key(ec.SECP256R1())
        pub = priv.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
        if how == "offcurve":
            pub = pub[:-1] + bytes([pub[-1] ^ 1])
    elif group == "X25519MLKEM768":
        xk = x25519.X25519PrivateKey.generate()
        if how:
            # A share to be refused needs no real ML-KEM key: its bytes
            # encode coefficients of 4095, none below the modulus.
            priv = (None, xk)
            pub = b"\xff" * 1184 + xk.public_key().public_bytes(*RAW)
        else:
            from cryptography.hazmat.primitives.asymmetric import mlkem

            kem = mlkem.MLKEM768PrivateKey.generate()
            priv = (kem, xk)
            pub = kem.public_key().public_bytes(*RAW) + xk.public_key().public_bytes(*RAW)
    else:
        priv = x25519.X25519PrivateKey.generate()
        pub = priv.public_key().public_bytes(*RAW)
        if how == "zero":
            pub = bytes(32)
    if how == "short":
        pub = pub[:-1]
    elif how == "long":
        pub = pub + b"\x00"
    elif how and how not in ("zero", "offcurve", "badkey"):
        pub = bytes.fromhex(how)
    return priv, pub


def shared_secret(group, priv, server_share):
    if group == "secp256r1":
        peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), server_share)
        return priv.exchange(ec.ECDH(), peer)
    if group == "X25519MLKEM768":
        kem, xk = priv
        ss = kem.decapsulate(server_share[:1088])
        return ss + xk.exchange(x25519.X25519PublicKey.from_public_bytes(server_share[1088:]))
    return priv.exchange(x25519.X25519PublicKey.from_public_bytes(server_share))


def ext(t, body):
    return struct.pack(">HH", t, len(body)) + body


def handshake(port, args, ticket=None):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10)
    s = Session(sock)
    suites = [int(args.suite, 16)] if args.suite else [0x1301, 0x1302, 0x1303]
    priv, share = make_share(args.group, args.share if not ticket else None)
    gid = GROUPS[args.group]
    exts = ext(43, vec(1, b"\x03\x04"))
    exts += ext(10, vec(2, struct.pack(">H", gid)))
    exts += ext(13, vec(2, b"".join(struct.pack(">H", x) for x in (0x0403, 0x0804, 0x0807))))
    exts += ext(51, vec(2, struct.pack(">H", gid) + vec(2, share)))
    exts += ext(45, vec(1, b"\x00" if args.psk_only else b"\x01"))
    h = SUITES[suites[0]][0]
    hl = h().digest_size
    body = b"\x03\x03" + os.urandom(32) + vec(1, b"" if args.no_session_id else os.urandom(32)) + vec(2, b"".join(struct.pack(">H", x) for x in suites))
    body += b"\x01\x00"
    if ticket:
        # pre_shared_key last; its binder covers the hello up to the
        # binders list (RFC 8446 4.2.11.2).
        ident = vec(2, ticket["ticket"]) + struct.pack(">I", ticket["age_add"] & 0xFFFFFFFF)
        binders_len = 2 + 1 + hl
        all_exts = exts + struct.pack(">HH", 41, 2 + len(ident) + binders_len) + vec(2, ident)
        hello = body + struct.pack(">H", len(all_exts) + binders_len) + all_exts
        truncated = bytes([1]) + (len(hello) + binders_len).to_bytes(3, "big") + hello
        early = hkdf_extract(h, b"\x00" * hl, ticket["psk"])
        binder_key = derive(h, early, b"res binder", b"")
        fkey = expand_label(h, binder_key, b"finished", b"", hl)
        binder = hmac.new(fkey, h(truncated).digest(), h).digest()
        if args.fault == "binder":
            binder = binder[:-1] + bytes([binder[-1] ^ 1])
        ch = truncated + vec(2, vec(1, binder))
    else:
        early = hkdf_extract(h, b"\x00" * hl, b"\x00" * hl)
        ch = hs(1, body + vec(2, exts))
    sock.sendall(record(22, ch, 1))
    transcript = ch
    sh = s.message()
    if sh[0] != 2:
        raise Alert("UNEXPECTED hs %d" % sh[0])
    transcript += sh
    p = 4 + 2 + 32
    p += 1 + sh[p]
    suite = struct.unpack(">H", sh[p:p + 2])[0]
    p += 3
    elen = struct.unpack(">H", sh[p:p + 2])[0]
    p += 2
    server_share, resumed = None, False
    end = p + elen
    while p < end:
        t, n = struct.unpack(">HH", sh[p:p + 4])
        d = sh[p + 4:p + 4 + n]
        if t == 51:
            server_share = d[4:]
        if t == 41:
            resumed = True
        p += 4 + n
    h = SUITES[suite][0]
    hl = h().digest_size
    if not resumed:
        # The server declined the ticket: no PSK in the key schedule.
        early = hkdf_extract(h, b"\x00" * hl, b"\x00" * hl)
    secret = shared_secret(args.group, priv, server_share)
    hs_secret = hkdf_extract(h, derive(h, early, b"derived", b""), secret)
    c_hs = derive(h, hs_secret, b"c hs traffic", transcript)
    s_hs = derive(h, hs_secret, b"s hs traffic", transcript)
    s.read = Direction(suite, s_hs)
    while True:
        m = s.message()
        if m[0] == 20:
            expected = hmac.new(expand_label(h, s_hs, b"finished", b"", hl), h(transcript).digest(), h).digest()
            if m[4:] != expected:
                raise Alert("BADSERVERFINISHED")
            transcript += m
            break
        transcript += m
    master = hkdf_extract(h, derive(h, hs_secret, b"derived", b""), b"\x00" * hl)
    c_ap = derive(h, master, b"c ap traffic", transcript)
    s_ap = derive(h, master, b"s ap traffic", transcript)
    write = Direction(suite, c_hs)
    fin = hmac.new(expand_label(h, c_hs, b"finished", b"", hl), h(transcript).digest(), h).digest()
    if args.fault == "finished":
        fin = fin[:-1] + bytes([fin[-1] ^ 0x80])
    fin_msg = hs(20, fin)
    sock.sendall(b"\x14\x03\x03\x00\x01\x01" + write.seal(22, fin_msg))
    transcript += fin_msg
    res_master = derive(h, master, b"res master", transcript)
    s.read = Direction(suite, s_ap)
    write = Direction(suite, c_ap)
    sock.sendall(write.seal(23, b"ping"))
    tickets = []
    while True:
        try:
            ct, body = s.record()
        except EOFError:
            print("CLOSED", flush=True)
            return tickets
        if ct == 22:
            s.pending += body
            while len(s.pending) >= 4 and len(s.pending) >= 4 + int.from_bytes(s.pending[1:4], "big"):
                n = 4 + int.from_bytes(s.pending[1:4], "big")
                m, s.pending = s.pending[:n], s.pending[n:]
                if m[0] == 4:
                    age_add = struct.unpack(">I", m[8:12])[0]
                    nl = m[12]
                    nonce = m[13:13 + nl]
                    tl = struct.unpack(">H", m[13 + nl:15 + nl])[0]
                    t = m[15 + nl:15 + nl + tl]
                    tickets.append({"ticket": t, "age_add": age_add,
                                    "psk": expand_label(h, res_master, b"resumption", nonce, hl)})
            continue
        if ct == 23:
            print("CCS %d" % s.ccs, flush=True)
            print("HANDSHAKE %04x %d" % (suite, 1 if resumed else 0), flush=True)
            print("ECHO " + body.decode(errors="replace"), flush=True)
            sock.close()
            return tickets


def main():
    a = argparse.ArgumentParser()
    a.add_argument("port", type=int)
    a.add_argument("--group", default="x25519")
    a.add_argument("--share")
    a.add_argument("--fault")
    a.add_argument("--suite")
    a.add_argument("--resume", action="store_true")
    a.add_argument("--resume-suite")
    a.add_argument("--psk-only", action="store_true")
    a.add_argument("--no-session-id", action="store_true")
    args = a.parse_args()
    try:
        if not args.resume:
            handshake(args.port, args)
            return
        fault, args.fault = args.fault, None
        tickets = handshake(args.port, args)
        if not tickets:
            print("NOTICKET", flush=True)
            return
        args.fault = fault
        if args.resume_suite:
            args.suite = args.resume_suite
        handshake(args.port, args, tickets[0])
    except Alert as e:
        print(str(e), flush=True)
    except EOFError:
        print("CLOSED", flush=True)


if __name__ == "__main__":
    sys.exit(main())
