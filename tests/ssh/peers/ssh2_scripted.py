#!/usr/bin/python3
"""A small SSH-2 server of its own (RFC 4253, 4252, 4254) whose every
message is scripted, for what a client must take at any point: it injects,
withholds or alters one thing at one place and records what the client
sends back. It speaks diffie-hellman-group14-sha256 (or the SHA-256 group
exchange), an RSA host key with rsa-sha2-512, aes128-ctr and hmac-sha2-256,
and no compression; the `cryptography` module does the cipher, the MAC and
RSA.

    ssh2_scripted.py [PLAN]

Prints "PORT <n>" once listening and serves connections until SIGTERM.
A connection's script is named by the client's identification line,
"SSH-2.0-Vorn_<PLAN>_<n>", or by the argument for a client whose line does
not name one: PLAN is a list of words joined by "+", the first a place and
the others what happens there. When the connection ends
the server prints

    END <PLAN>_<n> unimpl=<seqs> injected=<seqs> disconnect=<code>
        reqfail=<n> chanfail=<n> signed=<n> gex=<min,n,max> adjust=<ch:bytes>
        earlyadjust=<n> closed=<ch> stdin=<bytes>

(one line): the sequence numbers the client's UNIMPLEMENTED named, those of
the unknown messages injected, the reason code of the client's DISCONNECT
(0: none), its REQUEST_FAILURE and CHANNEL_FAILURE messages, its signed
public-key requests, the group-exchange request, the WINDOW_ADJUST bytes
per client channel, adjusts for the second channel opened before the
client closed the first, the channels the client closed and the stdin
bytes it sent.

Places for one injected message (the client logs in as alice/pw, opens a
session channel, runs "cat", sends its stdin, EOF, and reads to the close):
  pre_kexinit  before the server's KEXINIT
  kexinit      after the server's KEXINIT, before its KEXDH_REPLY
  newkeys      after KEXDH_REPLY, before the server's NEWKEYS
  service      before SERVICE_ACCEPT
  auth         before the answer to the password
  after_auth   right after USERAUTH_SUCCESS
  open         before CHANNEL_OPEN_CONFIRMATION
  exec         before the exec request's CHANNEL_SUCCESS
  data         after the first piece of echoed stdin
Messages: debug, ignore, unimpl (UNIMPLEMENTED naming the client's packet
0), disconnect (code 11, text "closing at <place>"; the server then only
drains), u<N> (an unknown message of number N, recorded as injected),
inforeq (a keyboard-interactive INFO_REQUEST, recorded as injected), and,
at exec only: data ("early:"), ext1 (stderr "warn:"), adjust, eof (the
server then sends no data), exitstatus (status 7, none at the end),
keepalive (keepalive@openssh.com with want-reply).
Other scripts:
  guess        first_kex_packet_follows with a wrong guess, and the guessed
               packet (a KEXDH_REPLY with f = 1) right after the KEXINIT
  nul          the identification "SSH-2.0-ssh<NUL>state"
  gex+<bits>   only the group exchange, answered with a group of 1024 or
               2048 bits
  pkok+<how>   publickey only; PK_OK naming the key asked about (same),
               the host key instead (other), or "ssh-dss" (dss)
  kbd          keyboard-interactive whose texts hold ESC, BEL, FF FE, C3 28
  rule+<what>  after the exec reply: eofdata (data after the server's EOF),
               ext2 (extended data of type 2, then stderr and stdout),
               big (9,216 bytes of data), max (8,192 bytes)
  forge+<what> the key exchange lies: sig (a signature that does not
               verify), hostkeytype (an ECDSA host key and signature where
               rsa-sha2-512 was agreed), zero25519 (curve25519-sha256 with
               an all-zero public value), mlkemlen (mlkem768x25519-sha256
               with a ciphertext one byte short)
A word "strict" anywhere in the plan makes the server offer OpenSSH's
strict key exchange (kex-strict-s-v00@openssh.com) and start its
sequence numbers again at each NEWKEYS. A word "ed25519" or "ecdsa"
makes its host key (and the only host-key algorithm it offers)
ssh-ed25519 or ecdsa-sha2-nistp256 in place of RSA; forge+sig then
forges that key's signature.
  window+<how> two exec channels; after the second one's exec the server
               fills its 327,680-byte window, then (over) sends as much
               again and a global request, or (within) waits for its adjust
               before its last bytes; the first gets "A-data" and closes
"""
import hashlib
import hmac
import os
import socket
import struct
import sys
import threading

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, ed25519, padding, rsa, x25519
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

# RFC 3526 section 3: the 2048-bit MODP group 14, generator 2.
GROUP14 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE45B3DC2007CB8A163BF05"
    "98DA48361C55D39A69163FA8FD24CF5F83655D23DCA3AD961C62F356208552BB"
    "9ED529077096966D670C354E4ABC9804F1746C08CA18217C32905E462E36CE3B"
    "E39E772C180E86039B2783A2EC07A28FB5C55DF06F4C52C9DE2BCBF695581718"
    "3995497CEA956AE515D2261898FA051015728E5A8AACAA68FFFFFFFFFFFFFFFF", 16)
# RFC 2409 section 6.2: the 1024-bit MODP group 2, generator 2.
GROUP2 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16)

HOST_KEY = rsa.generate_private_key(public_exponent=65537, key_size=2048)
ED25519_HOST_KEY = ed25519.Ed25519PrivateKey.generate()
ECDSA_HOST_KEY = ec.generate_private_key(ec.SECP256R1())
WINDOW = 327680


def u32(v):
    return struct.pack(">I", v)


def sstr(b):
    if isinstance(b, str):
        b = b.encode()
    return u32(len(b)) + b


def mpint(v):
    if v == 0:
        return u32(0)
    b = v.to_bytes((v.bit_length() + 8) // 8, "big")
    return sstr(b)


def rsa_blob(pub):
    n = pub.public_numbers()
    return sstr("ssh-rsa") + mpint(n.e) + mpint(n.n)


class Reader:
    """Reads the SSH types at an offset of a payload."""

    def __init__(self, data, off=1):
        self.d, self.o = data, off

    def byte(self):
        self.o += 1
        return self.d[self.o - 1]

    def u32(self):
        (v,) = struct.unpack(">I", self.d[self.o:self.o + 4])
        self.o += 4
        return v

    def string(self):
        n = self.u32()
        self.o += n
        return self.d[self.o - n:self.o]

    def mpint(self):
        return int.from_bytes(self.string(), "big")


class Closed(Exception):
    pass


class Conn:
    def __init__(self, sock):
        self.sock = sock
        self.seq_in = self.seq_out = 0
        self.enc = self.dec = None
        self.mac_out = self.mac_in = None
        self.rec = {"unimpl": [], "injected": [], "disconnect": 0, "reqfail": 0, "chanfail": 0, "signed": 0,
                    "gex": "", "adjust": {}, "earlyadjust": 0, "closed": [], "stdin": 0}
        self.draining = False

    # ---- packets
    def read_exact(self, n):
        out = b""
        while len(out) < n:
            d = self.sock.recv(n - len(out))
            if not d:
                raise Closed()
            out += d
        return out

    def send(self, payload):
        block = 16 if self.enc else 8
        pad = block - (5 + len(payload)) % block
        if pad < 4:
            pad += block
        pkt = struct.pack(">IB", 1 + len(payload) + pad, pad) + payload + os.urandom(pad)
        mac = b""
        if self.mac_out:
            mac = hmac.new(self.mac_out, u32(self.seq_out) + pkt, hashlib.sha256).digest()
        if self.enc:
            pkt = self.enc.update(pkt)
        self.sock.sendall(pkt + mac)
        self.seq_out += 1
        return self.seq_out - 1

    def recv_packet(self):
        block = 16 if self.dec else 8
        first = self.read_exact(block)
        if self.dec:
            first = self.dec.update(first)
        (length,) = struct.unpack(">I", first[:4])
        if length > 300000:
            raise Closed()
        rest = self.read_exact(length + 4 - block)
        if self.dec:
            rest = self.dec.update(rest)
        pkt = first + rest
        if self.mac_in:
            mac = self.read_exact(32)
            want = hmac.new(self.mac_in, u32(self.seq_in) + pkt, hashlib.sha256).digest()
            if not hmac.compare_digest(mac, want):
                raise Closed()
        self.seq_in += 1
        pad = pkt[4]
        return pkt[5:4 + length - pad]

    def recv(self):
        """The client's next message but the generic ones, which are recorded."""
        while True:
            p = self.recv_packet()
            t = p[0]
            if t == 3:
                self.rec["unimpl"].append(Reader(p).u32())
            elif t == 1:
                self.rec["disconnect"] = Reader(p).u32()
                raise Closed()
            elif t in (2, 4):
                pass
            else:
                return p

    def drain(self):
        """After a DISCONNECT: only reads, until the client hangs up."""
        self.draining = True
        while True:
            self.recv_packet()


def kexinit(kex, follows=False, strict=False, host_key="rsa-sha2-512"):
    if strict:
        kex += ",kex-strict-s-v00@openssh.com"
    p = b"\x14" + os.urandom(16)
    for l in (kex, host_key, "aes128-ctr", "aes128-ctr", "hmac-sha2-256", "hmac-sha2-256", "none", "none",
              "", ""):
        p += sstr(l)
    return p + (b"\x01" if follows else b"\x00") + u32(0)


class Script:
    """What one connection does, read from the client's identification."""

    def __init__(self, ident):
        default = (sys.argv[1] if len(sys.argv) > 1 else "plain") + "_0"
        plan = ident.split("Vorn_", 1)[1] if "Vorn_" in ident else default
        self.tag = plan
        words = plan.rsplit("_", 1)[0].split("+")
        self.place = words[0]
        self.args = [w for w in words[1:] if w not in ("strict", "ed25519", "ecdsa")]
        self.strict = "strict" in words[1:]
        self.host_key = ("ssh-ed25519" if "ed25519" in words[1:] else
                         "ecdsa-sha2-nistp256" if "ecdsa" in words[1:] else "rsa-sha2-512")

    def at(self, place):
        return self.args if self.place == place else []


class Server:
    def __init__(self, conn, script):
        self.c = conn
        self.s = script
        self.chans = {}  # client channel -> state
        self.order = []  # client channels in the order opened
        self.pkok_query = None

    # ---- injection
    def inject(self, place):
        for what in self.s.at(place):
            self.inject_one(what, place)

    def inject_one(self, what, place):
        c = self.c
        if what == "debug":
            c.send(b"\x04\x01" + sstr("a note at " + place) + sstr(""))
        elif what == "ignore":
            c.send(b"\x02" + sstr("padding"))
        elif what == "unimpl":
            c.send(b"\x03" + u32(0))
        elif what == "disconnect":
            c.send(b"\x01" + u32(11) + sstr("closing at " + place) + sstr("en"))
            c.drain()
        elif what.startswith("u") and what[1:].isdigit():
            c.rec["injected"].append(c.send(bytes([int(what[1:])]) + sstr("what is this")))
        elif what == "inforeq":
            c.rec["injected"].append(c.send(b"\x3c" + sstr("late") + sstr("") + sstr("") + u32(0)))

    # ---- key exchange
    def key_exchange(self, v_c, v_s, kex_name, i_s):
        c = self.c
        p = c.recv()
        if p[0] != 20:
            raise Closed()
        i_c = p
        self.inject("kexinit")
        if kex_name == "diffie-hellman-group-exchange-sha256":
            p = c.recv()
            r = Reader(p)
            lo, n, hi = r.u32(), r.u32(), r.u32()
            c.rec["gex"] = "%d,%d,%d" % (lo, n, hi)
            prime = GROUP2 if "1024" in self.s.args else GROUP14
            c.send(b"\x1f" + mpint(prime) + mpint(2))
            p = c.recv()
            if p[0] != 32:
                raise Closed()
            e = Reader(p).mpint()
            extra = u32(lo) + u32(n) + u32(hi) + mpint(prime) + mpint(2)
            reply_type = 33
        elif kex_name in ("curve25519-sha256", "mlkem768x25519-sha256"):
            # Only the lie of the script: the client must refuse the value
            # before anything else depends on it.
            p = c.recv()
            if p[0] != 30:
                raise Closed()
            q_s = bytes(32) if kex_name == "curve25519-sha256" else os.urandom(1088 - 1 + 32)
            k_s = rsa_blob(HOST_KEY.public_key())
            c.send(b"\x1f" + sstr(k_s) + sstr(q_s) + sstr(sstr("rsa-sha2-512") + sstr(os.urandom(256))))
            c.drain()
        else:
            prime, extra, reply_type = GROUP14, b"", 31
            p = c.recv()
            if p[0] != 30:
                raise Closed()
            e = Reader(p).mpint()
        y = int.from_bytes(os.urandom(64), "big")
        f = pow(2, y, prime)
        k = pow(e, y, prime)
        forge = self.s.at("forge")
        # hostkeytype: an ECDSA key and signature whatever was agreed.
        signer = "ecdsa-sha2-nistp256" if "hostkeytype" in forge else self.s.host_key
        if signer == "ssh-ed25519":
            k_s = sstr(signer) + sstr(ED25519_HOST_KEY.public_key().public_bytes(serialization.Encoding.Raw,
                                                                               serialization.PublicFormat.Raw))
        elif signer == "ecdsa-sha2-nistp256":
            point = ECDSA_HOST_KEY.public_key().public_bytes(serialization.Encoding.X962,
                                                             serialization.PublicFormat.UncompressedPoint)
            k_s = sstr(signer) + sstr("nistp256") + sstr(point)
        else:
            k_s = rsa_blob(HOST_KEY.public_key())
        h = hashlib.sha256(sstr(v_c) + sstr(v_s) + sstr(i_c) + sstr(i_s) + sstr(k_s) + extra + mpint(e) +
                           mpint(f) + mpint(k)).digest()
        if signer == "ssh-ed25519":
            sig = ED25519_HOST_KEY.sign(h)
        elif signer == "ecdsa-sha2-nistp256":
            r, s_ = decode_dss_signature(ECDSA_HOST_KEY.sign(h, ec.ECDSA(hashes.SHA256())))
            sig = mpint(r) + mpint(s_)
        else:
            sig = HOST_KEY.sign(h, padding.PKCS1v15(), hashes.SHA512())
        if "sig" in forge:
            # The last byte of the signature (of s for ECDSA) is off by one bit.
            sig = sig[:-1] + bytes([sig[-1] ^ 1])
        sig_blob = sstr(signer) + sstr(sig)
        c.send(bytes([reply_type]) + sstr(k_s) + mpint(f) + sstr(sig_blob))
        self.inject("newkeys")
        c.send(b"\x15")
        if self.s.strict:
            c.seq_out = 0
        p = c.recv()
        if p[0] != 21:
            raise Closed()
        if self.s.strict:
            c.seq_in = 0
        self.session_id = h

        def derive(letter, size):
            out = hashlib.sha256(mpint(k) + h + letter + h).digest()
            while len(out) < size:
                out += hashlib.sha256(mpint(k) + h + out).digest()
            return out[:size]

        c.enc = Cipher(algorithms.AES(derive(b"D", 16)), modes.CTR(derive(b"B", 16))).encryptor()
        c.mac_out = derive(b"F", 32)
        c.dec = Cipher(algorithms.AES(derive(b"C", 16)), modes.CTR(derive(b"A", 16))).decryptor()
        c.mac_in = derive(b"E", 32)
        # RFC 8308: the server's signature algorithms for user keys.
        c.send(b"\x07" + u32(1) + sstr("server-sig-algs") + sstr("rsa-sha2-512,rsa-sha2-256"))

    # ---- user authentication
    def userauth(self, p):
        c = self.c
        r = Reader(p)
        user, _service, method = r.string(), r.string(), r.string()
        kinds = "publickey" if self.s.place == "pkok" else "password,publickey,keyboard-interactive"
        if method == b"password":
            r.byte()
            pw = r.string()
            self.inject("auth")
            if user == b"alice" and pw == b"pw":
                self.success()
            else:
                c.send(b"\x33" + sstr(kinds) + b"\x00")
        elif method == b"publickey":
            signed = r.byte()
            alg, blob = r.string(), r.string()
            if not signed:
                if self.s.place == "pkok" and "other" in self.s.args:
                    blob = rsa_blob(HOST_KEY.public_key())
                elif self.s.place == "pkok" and "dss" in self.s.args:
                    alg = b"ssh-dss"
                c.send(b"\x3c" + sstr(alg) + sstr(blob))
                return
            c.rec["signed"] += 1
            sig_blob = Reader(r.string(), 0)
            sig_alg, sig = sig_blob.string(), sig_blob.string()
            kb = Reader(blob, 0)
            kb.string()
            e, n = kb.mpint(), kb.mpint()
            # RFC 4252 section 7: the session identifier, then the request
            # up to its signature.
            data = sstr(self.session_id) + p[:len(p) - 4 - len(sig_blob.d)]
            try:
                rsa.RSAPublicNumbers(e, n).public_key().verify(
                    sig, data, padding.PKCS1v15(), hashes.SHA512() if sig_alg == b"rsa-sha2-512" else hashes.SHA256())
                self.success()
            except Exception:
                c.send(b"\x33" + sstr(kinds) + b"\x00")
        elif method == b"keyboard-interactive":
            name = b"N\x1b[31mame"
            instruction = b"I\x07nstr \xff\xfe caf\xc3\xa9"
            prompt = b"P\xc3\x28w: "
            c.send(b"\x3c" + sstr(name) + sstr(instruction) + sstr("") + u32(1) + sstr(prompt) + b"\x00")
        else:
            c.send(b"\x33" + sstr(kinds) + b"\x00")

    def success(self):
        self.c.send(b"\x34")
        self.inject("after_auth")

    # ---- channels
    def send_data(self, ch, data, ext=None):
        st = self.chans[ch]
        if ext is None:
            self.c.send(b"\x5e" + u32(ch) + sstr(data))
        else:
            self.c.send(b"\x5f" + u32(ch) + u32(ext) + sstr(data))
        st["window"] -= len(data)

    def flush(self, ch):
        st = self.chans[ch]
        while st["pending"] and st["window"] > 0 and not st["eof_sent"]:
            n = min(len(st["pending"]), st["window"], st["maxpkt"])
            piece, st["pending"] = st["pending"][:n], st["pending"][n:]
            self.send_data(ch, piece)
            if not st["echoed"]:
                st["echoed"] = True
                self.inject("data")
        if st["client_eof"] and not st["pending"] and not st["eof_sent"]:
            self.finish(ch)

    def finish(self, ch):
        st = self.chans[ch]
        if not ("exitstatus" in self.s.at("exec")):
            self.c.send(b"\x62" + u32(ch) + sstr("exit-status") + b"\x00" + u32(0))
        if not st["eof_sent"]:
            self.c.send(b"\x60" + u32(ch))
        st["eof_sent"] = True
        self.close(ch)

    def close(self, ch):
        if not self.chans[ch]["close_sent"]:
            self.chans[ch]["close_sent"] = True
            self.c.send(b"\x61" + u32(ch))

    def exec_request(self, ch, want):
        c = self.c
        st = self.chans[ch]
        for what in self.s.at("exec"):
            if what == "data":
                self.send_data(ch, b"early:")
            elif what == "ext1":
                self.send_data(ch, b"warn:", 1)
            elif what == "adjust":
                c.send(b"\x5d" + u32(ch) + u32(4096))
            elif what == "eof":
                c.send(b"\x60" + u32(ch))
                st["eof_sent"] = True
            elif what == "exitstatus":
                c.send(b"\x62" + u32(ch) + sstr("exit-status") + b"\x00" + u32(7))
            elif what == "keepalive":
                c.send(b"\x62" + u32(ch) + sstr("keepalive@openssh.com") + b"\x01")
            else:
                self.inject_one(what, "exec")
        if want:
            c.send(b"\x63" + u32(ch))
        self.after_exec(ch)

    def after_exec(self, ch):
        c = self.c
        st = self.chans[ch]
        if self.s.place == "rule":
            st["scripted"] = True
            if "eofdata" in self.s.args:
                self.send_data(ch, b"before")
                c.send(b"\x60" + u32(ch))
                self.send_data(ch, b"after")
            elif "ext2" in self.s.args:
                self.send_data(ch, b"weird", 2)
                self.send_data(ch, b"err", 1)
                self.send_data(ch, b"out")
            elif "big" in self.s.args:
                self.send_data(ch, b"B" * 9216)
                return
            elif "max" in self.s.args:
                self.send_data(ch, b"M" * 8192)
            c.send(b"\x62" + u32(ch) + sstr("exit-status") + b"\x00" + u32(0))
            self.close(ch)
        elif self.s.place == "window":
            st["scripted"] = True
            if len(self.order) < 2 or ch != self.order[1]:
                return
            a, b = self.order[0], self.order[1]
            for _ in range(WINDOW // 8192):
                self.send_data(b, b"b" * 8192)
            if "over" in self.s.args:
                for _ in range(WINDOW // 8192):
                    self.send_data(b, b"x" * 8192)
                c.send(b"\x50" + sstr("probe@vorn.test") + b"\x01")
            self.send_data(a, b"A-data")
            c.send(b"\x60" + u32(a))
            self.close(a)

    def channel_message(self, p):
        c = self.c
        t = p[0]
        r = Reader(p)
        if t == 90:
            r.string()
            ch, window, maxpkt = r.u32(), r.u32(), r.u32()
            self.order.append(ch)
            self.chans[ch] = {"window": window, "maxpkt": maxpkt, "pending": b"", "client_eof": False,
                              "eof_sent": False, "echoed": False, "scripted": False, "close_sent": False}
            self.inject("open")
            c.send(b"\x5b" + u32(ch) + u32(ch) + u32(2 * 1024 * 1024) + u32(32768))
            return
        ch = r.u32()
        st = self.chans.get(ch)
        if st is None:
            return
        if t == 98:
            kind, want = r.string(), r.byte()
            if kind == b"exec":
                self.exec_request(ch, want)
            elif want:
                c.send(b"\x64" + u32(ch))
        elif t == 94:
            data = r.string()
            c.rec["stdin"] += len(data)
            if not st["scripted"] and "eof" not in self.s.at("exec"):
                st["pending"] += data
                self.flush(ch)
        elif t == 93:
            n = r.u32()
            st["window"] += n
            c.rec["adjust"][ch] = c.rec["adjust"].get(ch, 0) + n
            second = len(self.order) > 1 and ch == self.order[1]
            if second and self.order[0] not in c.rec["closed"]:
                c.rec["earlyadjust"] += 1
            if self.s.place == "window" and "within" in self.s.args and second and not st["eof_sent"]:
                self.send_data(ch, b"tail")
                c.send(b"\x60" + u32(ch))
                st["eof_sent"] = True
                self.close(ch)
            self.flush(ch)
        elif t == 96:
            st["client_eof"] = True
            if not st["scripted"]:
                self.flush(ch)
                if "eof" in self.s.at("exec") and not st["close_sent"]:
                    self.finish(ch)
        elif t == 97:
            c.rec["closed"].append(ch)
            self.close(ch)
        elif t == 100:
            c.rec["chanfail"] += 1

    def run(self, v_c, v_s):
        c = self.c
        self.inject("pre_kexinit")
        kex = "diffie-hellman-group14-sha256"
        if self.s.place == "gex":
            kex = "diffie-hellman-group-exchange-sha256"
        if "zero25519" in self.s.at("forge"):
            kex = "curve25519-sha256"
        if "mlkemlen" in self.s.at("forge"):
            kex = "mlkem768x25519-sha256"
        guess = self.s.place == "guess"
        i_s = kexinit(kex, guess, self.s.strict, self.s.host_key)
        c.send(i_s)
        if guess:
            # The guessed packet: what a server's KEXDH_REPLY would be, with
            # an f no client may take.
            c.send(b"\x1f" + sstr(rsa_blob(HOST_KEY.public_key())) + mpint(1) + sstr("junk"))
        self.key_exchange(v_c, v_s, kex, i_s)
        while True:
            p = c.recv()
            t = p[0]
            if t == 5:
                self.inject("service")
                c.send(b"\x06" + sstr("ssh-userauth"))
            elif t == 50:
                self.userauth(p)
            elif t == 61:
                self.success()
            elif t == 82:
                c.rec["reqfail"] += 1
            elif 90 <= t <= 100:
                self.channel_message(p)


def serve(sock):
    conn = Conn(sock)
    tag = "?"
    try:
        line = b""
        while not line.endswith(b"\n"):
            d = sock.recv(1)
            if not d:
                return
            line += d
        v_c = line.rstrip(b"\r\n")
        script = Script(v_c.decode("ascii", "replace"))
        tag = script.tag
        v_s = b"SSH-2.0-ssh\x00state" if script.place == "nul" else b"SSH-2.0-VornScripted_1.0"
        sock.sendall(v_s + b"\r\n")
        Server(conn, script).run(v_c, v_s)
    except (Closed, OSError, IndexError, struct.error):
        pass
    finally:
        r = conn.rec
        print("END %s unimpl=%s injected=%s disconnect=%d reqfail=%d chanfail=%d signed=%d gex=%s adjust=%s "
              "earlyadjust=%d closed=%s stdin=%d" % (
                  tag, ",".join(map(str, r["unimpl"])), ",".join(map(str, r["injected"])), r["disconnect"],
                  r["reqfail"], r["chanfail"], r["signed"], r["gex"],
                  ",".join("%d:%d" % kv for kv in sorted(r["adjust"].items())), r["earlyadjust"],
                  ",".join(map(str, r["closed"])), r["stdin"]), flush=True)
        try:
            sock.close()
        except OSError:
            pass


def main():
    # A prime mistyped here would make every exchange fail for a reason
    # that is not the client's.
    assert pow(2, GROUP14 - 1, GROUP14) == 1 and pow(2, GROUP2 - 1, GROUP2) == 1
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(32)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
