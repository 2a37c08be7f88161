#!/usr/bin/env python3
"""A TLS 1.2 client with a client certificate whose CertificateVerify uses
the hash it is told to, for the server's check of that message.

    tls_cv_client.py PORT CHAIN.pem KEY.pem HASH [FAULT]

HASH is the TLS HashAlgorithm byte (1 md5, 2 sha1, 4 sha256, 6 sha512);
the signature is a correct RSA PKCS#1 v1.5 one over the handshake messages
with that hash, so the server can refuse it only for the algorithm. FAULT
spoils one thing: "signature" signs the messages with a byte added (a
well-formed signature that does not verify), "finished" sends a Finished
whose verify_data is one bit off. The suite is TLS_RSA_WITH_AES_128_CBC_SHA. Prints "ALERT <level> <description>"
when the server answers with an alert, "ECHO <text>" when the handshake
completes and the server echoes "ping", or "CLOSED".
"""
import hashlib
import hmac
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

DIGEST_INFO = {
    1: ("md5", "3020300c06082a864886f70d020505000410"),
    2: ("sha1", "3021300906052b0e03021a05000414"),
    4: ("sha256", "3031300d060960864801650304020105000420"),
    6: ("sha512", "3051300d060960864801650304020305000440"),
}


def prf(secret, label, seed, n):
    seed = label + seed
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, hashlib.sha256).digest()
        out += hmac.new(secret, a + seed, hashlib.sha256).digest()
    return out[:n]


def hs(msg_type, body):
    return bytes([msg_type]) + len(body).to_bytes(3, "big") + body


def record(ct, body):
    return struct.pack(">BBBH", ct, 3, 3, len(body)) + body


class Conn:
    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""
        self.hsbuf = b""

    def read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_record(self):
        hdr = self.read_exact(5)
        return hdr[0], self.read_exact(struct.unpack(">H", hdr[3:5])[0])


def alert_or(ct, body):
    if ct == 21:
        print("ALERT %d %d" % (body[0], body[1]), flush=True)
        sys.exit(0)


def main():
    port, chain_path, key_path, hash_byte = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
    fault = sys.argv[5] if len(sys.argv) > 5 else ""
    pem = open(chain_path, "rb").read()
    certs = [x509.load_pem_x509_certificate(b"-----BEGIN" + p) for p in pem.split(b"-----BEGIN")[1:]]
    key = serialization.load_pem_private_key(open(key_path, "rb").read(), None)
    c = Conn(port)
    transcript = b""
    client_random = os.urandom(32)
    hello = b"\x03\x03" + client_random + b"\x00" + b"\x00\x02\x00\x2f" + b"\x01\x00"
    # signature_algorithms: the pairs a TLS 1.2 client lists.
    sigalgs = b"\x04\x01\x02\x01"
    ext = struct.pack(">HHH", 13, len(sigalgs) + 2, len(sigalgs)) + sigalgs
    hello += struct.pack(">H", len(ext)) + ext
    m = hs(1, hello)
    transcript += m
    c.s.sendall(record(22, m))

    messages = {}
    try:
        while 14 not in messages:
            ct, body = c.read_record()
            alert_or(ct, body)
            c.hsbuf += body
            while len(c.hsbuf) >= 4:
                n = int.from_bytes(c.hsbuf[1:4], "big")
                if len(c.hsbuf) < 4 + n:
                    break
                msg, c.hsbuf = c.hsbuf[: 4 + n], c.hsbuf[4 + n :]
                transcript += msg
                messages[msg[0]] = msg[4:]
    except EOFError:
        print("CLOSED", flush=True)
        return
    server_random = messages[2][2:34]
    cert_list = messages[11]
    first_len = int.from_bytes(cert_list[3:6], "big")
    server_cert = x509.load_der_x509_certificate(cert_list[6 : 6 + first_len])

    der = b"".join(len(x.public_bytes(serialization.Encoding.DER)).to_bytes(3, "big") +
                   x.public_bytes(serialization.Encoding.DER) for x in certs)
    m = hs(11, len(der).to_bytes(3, "big") + der)
    transcript += m
    flight = m
    pms = b"\x03\x03" + os.urandom(46)
    enc = server_cert.public_key().encrypt(pms, padding.PKCS1v15())
    m = hs(16, struct.pack(">H", len(enc)) + enc)
    transcript += m
    flight += m
    name, prefix = DIGEST_INFO[hash_byte]
    signed = transcript + (b"x" if fault == "signature" else b"")
    t = bytes.fromhex(prefix) + hashlib.new(name, signed).digest()
    nums = key.private_numbers()
    k = (nums.public_numbers.n.bit_length() + 7) // 8
    em = b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t
    sig = pow(int.from_bytes(em, "big"), nums.d, nums.public_numbers.n).to_bytes(k, "big")
    m = hs(15, bytes([hash_byte, 1]) + struct.pack(">H", len(sig)) + sig)
    transcript += m
    flight += m

    master = prf(pms, b"master secret", client_random + server_random, 48)
    kb = prf(master, b"key expansion", server_random + client_random, 72)
    cmac, smac, ckey, skey = kb[0:20], kb[20:40], kb[40:56], kb[56:72]
    seq = [0]

    def protect(ct, data):
        mac = hmac.new(cmac, seq[0].to_bytes(8, "big") + struct.pack(">BBBH", ct, 3, 3, len(data)) + data,
                       hashlib.sha1).digest()
        seq[0] += 1
        plain = data + mac
        pad = 15 - len(plain) % 16
        plain += bytes([pad]) * (pad + 1)
        iv = os.urandom(16)
        e = Cipher(algorithms.AES(ckey), modes.CBC(iv)).encryptor()
        return record(ct, iv + e.update(plain) + e.finalize())

    def unprotect(body):
        d = Cipher(algorithms.AES(skey), modes.CBC(body[:16])).decryptor()
        plain = d.update(body[16:]) + d.finalize()
        return plain[: len(plain) - plain[-1] - 1 - 20]

    verify = prf(master, b"client finished", hashlib.sha256(transcript).digest(), 12)
    if fault == "finished":
        verify = bytes([verify[0] ^ 1]) + verify[1:]
    c.s.sendall(record(22, flight) + record(20, b"\x01") + protect(22, hs(20, verify)))
    try:
        ct, body = c.read_record()
        alert_or(ct, body)
        if ct != 20:
            print("UNEXPECTED %d" % ct, flush=True)
            return
        ct, body = c.read_record()
        c.s.sendall(protect(23, b"ping"))
        ct, body = c.read_record()
        if ct == 21:
            print("ALERT-ENCRYPTED", flush=True)
            return
        print("ECHO %s" % unprotect(body).decode("ascii", "replace"), flush=True)
    except EOFError:
        print("CLOSED", flush=True)


if __name__ == "__main__":
    main()
