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
import os
import socket
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import padding

from tls_wire import DIGEST_INFO, Conn, hs, key_block, prf, record, rsa_sign_block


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
    c = Conn(socket.create_connection(("127.0.0.1", port), timeout=10))
    hsbuf = b""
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
            hsbuf += body
            while len(hsbuf) >= 4:
                n = int.from_bytes(hsbuf[1:4], "big")
                if len(hsbuf) < 4 + n:
                    break
                msg, hsbuf = hsbuf[: 4 + n], hsbuf[4 + n :]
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
    sig = rsa_sign_block(key, bytes.fromhex(prefix) + hashlib.new(name, signed).digest())
    m = hs(15, bytes([hash_byte, 1]) + struct.pack(">H", len(sig)) + sig)
    transcript += m
    flight += m

    master = prf(3, pms, b"master secret", client_random + server_random, 48)
    client_keys, server_keys = key_block(3, master, client_random, server_random)
    verify = prf(3, master, b"client finished", hashlib.sha256(transcript).digest(), 12)
    if fault == "finished":
        verify = bytes([verify[0] ^ 1]) + verify[1:]
    c.s.sendall(record(22, flight) + record(20, b"\x01") + client_keys.protect(22, hs(20, verify)))
    try:
        ct, body = c.read_record()
        alert_or(ct, body)
        if ct != 20:
            print("UNEXPECTED %d" % ct, flush=True)
            return
        ct, body = c.read_record()
        server_keys.unprotect(ct, body)
        c.s.sendall(client_keys.protect(23, b"ping"))
        ct, body = c.read_record()
        if ct == 21:
            print("ALERT-ENCRYPTED", flush=True)
            return
        print("ECHO %s" % (server_keys.unprotect(ct, body) or b"").decode("ascii", "replace"), flush=True)
    except EOFError:
        print("CLOSED", flush=True)


if __name__ == "__main__":
    main()
