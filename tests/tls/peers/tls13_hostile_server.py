#!/usr/bin/env python3
"""A TLS 1.3 server written out message by message (RFC 8446), for the
client's checks of what a TLS 1.3 server sends: a real handshake with
TLS_AES_128_GCM_SHA256 on the group asked for (a HelloRetryRequest when the
client sent no share of it), the server's certificate and CertificateVerify,
application data echoed back, each connection deviating in the one way it
is told.

    tls13_hostile_server.py PKI_DIR [--cert NAME] [--group NAME] [--fault NAME] [--ticket LIFETIME]

PKI_DIR holds NAME-chain.pem (or NAME.pem) and NAME.key (default "server",
an RSA key: CertificateVerify is rsa_pss_rsae_sha256; an EC P-256 key signs
ecdsa_secp256r1_sha256, an Ed25519 key ed25519). --group is x25519
(default), secp256r1, secp384r1 or X25519MLKEM768 (only for the faults that stop at
the ServerHello: this script has no ML-KEM).

Faults (--fault): share-offcurve (a secp256r1 share that is no point of the
curve), share-zero (the all-zero X25519 share: the secret would be zero),
share-short (a share one byte short), mlkem-short (an X25519MLKEM768 share
one byte short of its 1120), downgrade12 and downgrade11 (a TLS 1.2 or TLS
1.0 ServerHello whose random ends in the downgrade sentinel), hrr-twice (a
second HelloRetryRequest), hrr-sent-group (a HelloRetryRequest for the group
the client sent a share of), hrr-unoffered (for x448, which the client does not
offer), suite-unoffered (TLS_AES_128_CCM_SHA256, which it does not offer), session-id (a legacy_session_id_echo that is not the
client's), ee-early-data (early_data in EncryptedExtensions), ee-key-share
(a key_share there), cv-otherkey (the CertificateVerify made with
client.key), cv-bad (its last byte changed), cv-scheme (signed under
rsa_pkcs1_sha256), finished-bad (the server's Finished changed), psk-unoffered
(pre_shared_key in the ServerHello of a client that offered none),
post-cert-request (a CertificateRequest after the handshake),
keyupdate (after the handshake, a KeyUpdate asking for one back, then
"updated" under the new keys; the client's KeyUpdate reported).

--ticket sends a NewSessionTicket of that lifetime (seconds) after the
client's Finished; the server takes no ticket back (a full handshake).

Prints "PORT <n>" once listening; for each connection, in order: "HELLO
groups=<hex> shares=<hex> sigalgs=<hex> versions=<hex> psk=<0|1>" for each
ClientHello, "FINISHED ok|bad" for the client's Finished, "KEYUPDATE <n>"
for a KeyUpdate of the client, "ECHO <text>" for application data (sent
back), "ALERT <level> <description>" for an alert (decrypted once keys are
in use), "CLOSED" when the client goes without one. Ends on SIGTERM.
"""
import argparse
import hashlib
import hmac
import os
import struct

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa, x25519
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from tls_wire import ALERT, APPLICATION_DATA, CHANGE_CIPHER_SPEC, HANDSHAKE, Conn, hs, record, serve_on_loopback, vec

GROUPS = {"x25519": 0x001D, "secp256r1": 0x0017, "X25519MLKEM768": 0x11EC, "secp384r1": 0x0018}
CURVES = {0x0017: ec.SECP256R1, 0x0018: ec.SECP384R1}
HRR_RANDOM = hashlib.sha256(b"HelloRetryRequest").digest()
DOWNGRADE = {"downgrade12": b"DOWNGRD\x01", "downgrade11": b"DOWNGRD\x00"}


class Ended(Exception):
    """The client sent an alert or went away."""


def say(line):
    print(line, flush=True)


def hkdf_extract(salt, ikm):
    return hmac.new(salt, ikm, hashlib.sha256).digest()


def hkdf_expand_label(secret, label, context, n):
    info = struct.pack(">H", n) + vec(1, b"tls13 " + label) + vec(1, context)
    out, t, i = b"", b"", 1
    while len(out) < n:
        t = hmac.new(secret, t + info + bytes([i]), hashlib.sha256).digest()
        out += t
        i += 1
    return out[:n]


def derive_secret(secret, label, transcript):
    return hkdf_expand_label(secret, label, hashlib.sha256(transcript).digest(), 32)


class Protection:
    """One direction of TLS_AES_128_GCM_SHA256 under a traffic secret."""

    def __init__(self, secret):
        self.secret = secret
        self.aead = AESGCM(hkdf_expand_label(secret, b"key", b"", 16))
        self.iv = hkdf_expand_label(secret, b"iv", b"", 12)
        self.seq = 0

    def _nonce(self):
        n = bytes(a ^ b for a, b in zip(self.iv, self.seq.to_bytes(12, "big")))
        self.seq += 1
        return n

    def protect(self, ct, data):
        inner = data + bytes([ct])
        hdr = struct.pack(">BBBH", APPLICATION_DATA, 3, 3, len(inner) + 16)
        return hdr + self.aead.encrypt(self._nonce(), inner, hdr)

    def unprotect(self, hdr, body):
        inner = self.aead.decrypt(self._nonce(), body, hdr).rstrip(b"\x00")
        return inner[-1], inner[:-1]

    def next(self):
        return Protection(hkdf_expand_label(self.secret, b"traffic upd", b"", 32))


def parse_exts(block):
    out, i = {}, 0
    while i + 4 <= len(block):
        t, n = struct.unpack(">HH", block[i : i + 4])
        out[t] = block[i + 4 : i + 4 + n]
        i += 4 + n
    return out


def parse_client_hello(body):
    i = 2 + 32
    sid = body[i + 1 : i + 1 + body[i]]
    i += 1 + body[i]
    n = struct.unpack(">H", body[i : i + 2])[0]
    suites = [body[i + 2 + k : i + 4 + k] for k in range(0, n, 2)]
    i += 2 + n
    i += 1 + body[i]
    exts = parse_exts(body[i + 2 :])
    shares = {}
    ks = exts.get(51, b"")
    j = 2
    while j + 4 <= len(ks):
        g, n = struct.unpack(">HH", ks[j : j + 4])
        shares[g] = ks[j + 4 : j + 4 + n]
        j += 4 + n
    return sid, suites, exts, shares


def load_cert(pki, name):
    path = os.path.join(pki, name + "-chain.pem")
    if not os.path.exists(path):
        path = os.path.join(pki, name + ".pem")
    pem = open(path, "rb").read()
    ders = []
    for part in pem.split(b"-----BEGIN CERTIFICATE-----")[1:]:
        import base64

        ders.append(base64.b64decode(part.split(b"-----END")[0]))
    key = serialization.load_pem_private_key(open(os.path.join(pki, name + ".key"), "rb").read(), None)
    return ders, key


def sign(key, msg, pkcs1=False):
    """(scheme, signature) of the CertificateVerify content."""
    if isinstance(key, rsa.RSAPrivateKey):
        if pkcs1:
            return 0x0401, key.sign(msg, padding.PKCS1v15(), hashes.SHA256())
        return 0x0804, key.sign(msg, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
    if isinstance(key, ec.EllipticCurvePrivateKey):
        return 0x0403, key.sign(msg, ec.ECDSA(hashes.SHA256()))
    return 0x0807, key.sign(msg)


class Handshake:
    def __init__(self, args, sock):
        self.a = args
        self.c = Conn(sock)
        self.recv = None
        self.send_keys = None
        self.hsbuf = b""
        self.transcript = b""

    def send(self, ct, data):
        self.c.s.sendall(self.send_keys.protect(ct, data) if self.send_keys else record(ct, data))

    def send_hs(self, msg):
        self.transcript += msg
        self.send(HANDSHAKE, msg)

    def next_record(self):
        while True:
            hdr = self.c.read_exact(5)
            body = self.c.read_exact(struct.unpack(">H", hdr[3:5])[0])
            ct = hdr[0]
            if ct == CHANGE_CIPHER_SPEC:
                continue
            if self.recv and ct == APPLICATION_DATA:
                try:
                    ct, body = self.recv.unprotect(hdr, body)
                except Exception:
                    say("BADRECORD")
                    raise Ended
            if ct == ALERT:
                say("ALERT %d %d" % (body[0], body[1]))
                raise Ended
            return ct, body

    def next_message(self):
        while True:
            if len(self.hsbuf) >= 4:
                n = int.from_bytes(self.hsbuf[1:4], "big")
                if len(self.hsbuf) >= 4 + n:
                    msg, self.hsbuf = self.hsbuf[: 4 + n], self.hsbuf[4 + n :]
                    return msg
            ct, body = self.next_record()
            if ct == HANDSHAKE:
                self.hsbuf += body
            else:
                say("UNEXPECTED %d" % ct)
                raise Ended

    def read_hello(self):
        msg = self.next_message()
        assert msg[0] == 1
        sid, suites, exts, shares = parse_client_hello(msg[4:])
        say("HELLO groups=%s shares=%s sigalgs=%s versions=%s psk=%d"
            % (exts.get(10, b"")[2:].hex(), "".join("%04x" % g for g in shares), exts.get(13, b"")[2:].hex(),
               exts.get(43, b"")[1:].hex(), 41 in exts))
        return msg, sid, suites, exts, shares

    def server_hello(self, random, sid, suite, exts):
        body = b"\x03\x03" + random + vec(1, sid) + suite + b"\x00" + vec(2, exts)
        return hs(2, body)

    @staticmethod
    def ext(t, body):
        return struct.pack(">H", t) + vec(2, body)

    def retry(self, ch, sid, group):
        """A HelloRetryRequest for the group; the transcript restarts."""
        exts = self.ext(43, b"\x03\x04") + self.ext(51, struct.pack(">H", group))
        hrr = self.server_hello(HRR_RANDOM, sid, b"\x13\x01", exts)
        self.transcript = hs(254, hashlib.sha256(ch).digest()) + hrr
        self.c.s.sendall(record(HANDSHAKE, hrr) + record(CHANGE_CIPHER_SPEC, b"\x01"))

    def run(self):
        a = self.a
        fault = a.fault
        chain, key = load_cert(a.pki, a.cert)
        ch, sid, suites, exts, shares = self.read_hello()
        random = os.urandom(32)
        if fault in DOWNGRADE:
            minor = 3 if fault == "downgrade12" else 1
            suite = b"\xc0\x2f" if minor == 3 else b"\xc0\x13"
            body = struct.pack(">BB", 3, minor) + random[:24] + DOWNGRADE[fault] + vec(1, sid) + suite + b"\x00"
            body += vec(2, self.ext(0xFF01, b"\x00"))
            self.c.s.sendall(record(HANDSHAKE, hs(2, body), minor))
            self.drain()
            return
        group = GROUPS[a.group]
        if fault == "hrr-sent-group":
            self.retry(ch, sid, next(iter(shares)))
            self.drain()
            return
        if fault == "hrr-unoffered":
            self.retry(ch, sid, 0x001E)
            self.drain()
            return
        retried = False
        if group not in shares:
            self.retry(ch, sid, group)
            retried = True
            ch, sid2, suites, exts, shares = self.read_hello()
            if fault == "hrr-twice":
                self.retry(ch, sid, group)
                self.drain()
                return
        self.transcript += ch if retried else b""
        if not retried:
            self.transcript = ch
        peer = shares.get(group)
        # ---- the server's share and the shared secret ----
        if group == 0x001D:
            mine = x25519.X25519PrivateKey.generate()
            pub = mine.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
            shared = None if fault == "share-zero" else mine.exchange(x25519.X25519PublicKey.from_public_bytes(peer))
            if fault == "share-zero":
                pub = bytes(32)
        elif group in CURVES:
            curve = CURVES[group]()
            mine = ec.generate_private_key(curve)
            pub = mine.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
            shared = mine.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(curve, peer))
            if fault == "share-offcurve":
                pub = pub[:-1] + bytes([pub[-1] ^ 1])
        else:
            pub, shared = os.urandom(1120), None
        if fault in ("share-short", "mlkem-short"):
            pub = pub[:-1]
        suite = b"\x13\x04" if fault == "suite-unoffered" else b"\x13\x01"
        sh_exts = self.ext(43, b"\x03\x04") + self.ext(51, struct.pack(">H", group) + vec(2, pub))
        if fault == "psk-unoffered":
            sh_exts += self.ext(41, b"\x00\x00")
        echo = bytes(len(sid)) if fault == "session-id" and sid else (os.urandom(32) if fault == "session-id" else sid)
        sh = self.server_hello(random, echo, suite, sh_exts)
        self.transcript += sh
        self.c.s.sendall(record(HANDSHAKE, sh) + (b"" if retried else record(CHANGE_CIPHER_SPEC, b"\x01")))
        if shared is None:
            self.drain()
            return
        # ---- the key schedule (RFC 8446 7.1), no PSK ----
        zero = bytes(32)
        early = hkdf_extract(b"", zero)
        hs_secret = hkdf_extract(derive_secret(early, b"derived", b""), shared)
        c_hs = derive_secret(hs_secret, b"c hs traffic", self.transcript)
        s_hs = derive_secret(hs_secret, b"s hs traffic", self.transcript)
        self.send_keys = Protection(s_hs)
        self.recv = Protection(c_hs)
        ee = b""
        if fault == "ee-early-data":
            ee = self.ext(42, b"")
        elif fault == "ee-key-share":
            ee = self.ext(51, struct.pack(">H", group) + vec(2, pub))
        self.send_hs(hs(8, vec(2, ee)))
        entries = b"".join(vec(3, d) + b"\x00\x00" for d in chain)
        self.send_hs(hs(11, b"\x00" + vec(3, entries)))
        content = b" " * 64 + b"TLS 1.3, server CertificateVerify\x00" + hashlib.sha256(self.transcript).digest()
        signer = key
        if fault == "cv-otherkey":
            signer = serialization.load_pem_private_key(open(os.path.join(a.pki, "client.key"), "rb").read(), None)
        scheme, sig = sign(signer, content, pkcs1=fault == "cv-scheme")
        if fault == "cv-bad":
            sig = sig[:-1] + bytes([sig[-1] ^ 1])
        self.send_hs(hs(15, struct.pack(">H", scheme) + vec(2, sig)))
        fin_key = hkdf_expand_label(s_hs, b"finished", b"", 32)
        vd = hmac.new(fin_key, hashlib.sha256(self.transcript).digest(), hashlib.sha256).digest()
        if fault == "finished-bad":
            vd = bytes([vd[0] ^ 1]) + vd[1:]
        self.send_hs(hs(20, vd))
        master = hkdf_extract(derive_secret(hs_secret, b"derived", b""), zero)
        c_ap = derive_secret(master, b"c ap traffic", self.transcript)
        s_ap = derive_secret(master, b"s ap traffic", self.transcript)
        self.send_keys = Protection(s_ap)
        # ---- the client's Finished ----
        msg = self.next_message()
        c_fin = hmac.new(hkdf_expand_label(c_hs, b"finished", b"", 32), hashlib.sha256(self.transcript).digest(),
                         hashlib.sha256).digest()
        say("FINISHED %s" % ("ok" if msg[0] == 20 and msg[4:] == c_fin else "bad"))
        self.recv = Protection(c_ap)
        if a.ticket is not None:
            body = struct.pack(">II", a.ticket, 0x01020304) + vec(1, b"\x00") + vec(2, os.urandom(32)) + vec(2, b"")
            self.send(HANDSHAKE, hs(4, body))
        if fault == "post-cert-request":
            self.send(HANDSHAKE, hs(13, b"\x01\x07" + vec(2, self.ext(13, vec(2, b"\x08\x04")))))
        if fault == "keyupdate":
            self.send(HANDSHAKE, hs(24, b"\x01"))
            self.send_keys = self.send_keys.next()
            self.send(APPLICATION_DATA, b"updated")
        while True:
            ct, body = self.next_record()
            if ct == HANDSHAKE:
                self.hsbuf += body
                while len(self.hsbuf) >= 4 and len(self.hsbuf) >= 4 + int.from_bytes(self.hsbuf[1:4], "big"):
                    n = int.from_bytes(self.hsbuf[1:4], "big")
                    m, self.hsbuf = self.hsbuf[: 4 + n], self.hsbuf[4 + n :]
                    if m[0] == 24:
                        say("KEYUPDATE %d" % m[4])
                        self.recv = self.recv.next()
                    else:
                        say("HANDSHAKE %d" % m[0])
            elif ct == APPLICATION_DATA:
                say("ECHO %s" % body.decode("latin-1").strip())
                self.send(APPLICATION_DATA, body)

    def drain(self):
        while True:
            self.next_record()


def main():
    p = argparse.ArgumentParser()
    p.add_argument("pki")
    p.add_argument("--cert", default="server")
    p.add_argument("--group", default="x25519")
    p.add_argument("--fault", default="")
    p.add_argument("--ticket", type=int, default=None)
    args = p.parse_args()

    def handle(sock):
        try:
            Handshake(args, sock).run()
        except Ended:
            pass
        except (EOFError, ConnectionError):
            say("CLOSED")
        except Exception as e:  # what this script does not read
            say("ERROR %r" % e)
        sock.close()

    serve_on_loopback(handle)


if __name__ == "__main__":
    main()
