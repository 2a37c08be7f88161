#!/usr/bin/env python3
"""A scripted HTTP/1.1 server that answers with the exact bytes a test gives
it, for the tests of how a client frames responses on a kept connection and
of what each hop of a redirect receives. It listens on several addresses at
once (two hosts and ports make two origins) and also takes the absolute
request targets a client sends to an HTTP proxy, so it can stand in for one.

    framing_peer.py [--tls-dir DIR] ADDRESS...

Each ADDRESS is "host" or "tls:host" (a free port is taken each). A "tls:"
listener speaks TLS on a connection that opens with a TLS record and plain
HTTP on any other, so https://host:port and http://host:port are two
origins on one port; its certificate, for 127.0.0.1 and 127.0.0.2, is
issued at start by a CA made with python's cryptography, whose certificate
is written to DIR/ca.pem. Prints "PORTS <p1> <p2> ..." in the order given,
then "PORT <p1>". Every connection is numbered; each request is printed as
"REQ <connection> <listener> <1 over TLS, else 0> <hex of the request line
and header> <hex of the body>" before it is answered.

A CONNECT request is answered 200, and the tunnel ends at the listener
itself (TLS or plain, as on a new connection), so the listener stands in for
an HTTPS proxy and the origins behind it.

Targets (query arguments):
  ...?r=HEX&after=MODE  writes the bytes of HEX as they are; MODE "keep"
                        (default) reads the next request on the connection,
                        "close" closes it, "early" answers before reading
                        the request body, then reads and drops the body
  ...?chain=N&code=C    a redirect C (302) to the same path with chain=N-1,
                        until N is 0
  /poke?mark=M          writes POISON (a complete 200 response) on the
                        connection that carried the request with mark=M,
                        prints "POKED M", answers and closes
  anything else         200 with the body MARKER2
"""
import datetime
import ipaddress
import os
import socket
import socketserver
import ssl
import sys
import threading
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_peer import Server  # noqa: E402

LOCK = threading.Lock()
COUNTER = [0]
BY_MARK = {}
POISON = b"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nPOISON"
MARKER = b"HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nMARKER2"


def log(text):
    with LOCK:
        print(text, flush=True)


def make_tls_context(directory):
    """A CA and a server certificate it issues; the server's context."""
    from cryptography import x509
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa
    from cryptography.x509.oid import ExtendedKeyUsageOID, NameOID

    now = datetime.datetime.now(datetime.timezone.utc)

    def build(subject, issuer, key, signer, ca, extra=()):
        b = (x509.CertificateBuilder().subject_name(subject).issuer_name(issuer).public_key(key.public_key())
             .serial_number(x509.random_serial_number())
             .not_valid_before(now - datetime.timedelta(hours=1)).not_valid_after(now + datetime.timedelta(days=2))
             .add_extension(x509.BasicConstraints(ca=ca, path_length=0 if ca else None), critical=True)
             .add_extension(x509.KeyUsage(digital_signature=not ca, content_commitment=False, key_encipherment=not ca,
                                          data_encipherment=False, key_agreement=False, key_cert_sign=ca,
                                          crl_sign=ca, encipher_only=False, decipher_only=False), critical=True)
             .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False))
        for ext in extra:
            b = b.add_extension(ext, critical=False)
        return b.sign(signer, hashes.SHA256())

    ca_key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Vorn Framing Peer CA")])
    ca = build(ca_name, ca_name, ca_key, ca_key, True)
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
    leaf = build(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]), ca_name, key, ca_key, False, [
        x509.SubjectAlternativeName([x509.IPAddress(ipaddress.ip_address(a)) for a in ("127.0.0.1", "127.0.0.2")]),
        x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]),
        x509.AuthorityKeyIdentifier.from_issuer_public_key(ca_key.public_key()),
    ])
    pem = serialization.Encoding.PEM
    with open(os.path.join(directory, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    with open(os.path.join(directory, "server.pem"), "wb") as f:
        f.write(leaf.public_bytes(pem))
    with open(os.path.join(directory, "server.key"), "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    # Suites the library's client offers (python's default list has none).
    ctx.set_ciphers("AES256-SHA256:AES128-SHA256")
    ctx.load_cert_chain(os.path.join(directory, "server.pem"), os.path.join(directory, "server.key"))
    return ctx


class Handler(socketserver.StreamRequestHandler):
    def setup(self):
        self.tls = False
        self.failed = False
        self.start_tls()
        super().setup()

    def start_tls(self):
        # A TLS listener answers TLS on a connection (or a CONNECT tunnel)
        # whose next byte opens a handshake record (22), plain HTTP on any
        # other.
        ctx = self.server.tls_context
        if ctx is None:
            return
        try:
            if self.request.recv(1, socket.MSG_PEEK) == b"\x16":
                self.request = ctx.wrap_socket(self.request, server_side=True)
                self.tls = True
        except (OSError, ssl.SSLError) as e:
            log("TLSFAIL %s" % e)
            self.failed = True

    def finish(self):
        try:
            super().finish()
        finally:
            if self.tls:
                self.request.close()

    def handle(self):
        if self.failed:
            return
        with LOCK:
            COUNTER[0] += 1
            conn = COUNTER[0]
        try:
            while self.one_request(conn):
                pass
        except (OSError, ValueError):
            return

    def one_request(self, conn):
        line = self.rfile.readline(65537)
        if not line:
            return False
        raw = line
        headers = []
        while True:
            h = self.rfile.readline(65537)
            if not h:
                return False
            raw += h
            if h in (b"\r\n", b"\n"):
                break
            name, _, value = h.decode("latin-1").partition(":")
            headers.append((name.strip().lower(), value.strip()))
        parts = line.decode("latin-1").split(" ")
        target = parts[1] if len(parts) >= 3 else "/"
        url = urllib.parse.urlsplit(target)
        args = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        a = lambda k, d=None: args.get(k, [d])[0]
        length = int(next((v for n, v in headers if n == "content-length"), "0") or "0")
        after = a("after", "keep")
        body = b""
        if after != "early" and length:
            body = self.rfile.read(length)
        log("REQ %d %d %d %s %s" % (conn, self.server.index, 1 if self.tls else 0, raw.hex(), body.hex()))
        if parts[0] == "CONNECT" and not self.tls:
            # A proxy's tunnel that ends here: what follows is the
            # connection the client meant for the target.
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.wfile.flush()
            self.start_tls()
            if self.failed:
                return False
            if self.tls:
                socketserver.StreamRequestHandler.setup(self)
            return True
        if a("mark") is not None and url.path != "/poke":
            with LOCK:
                BY_MARK[a("mark")] = self.connection
        if url.path == "/poke":
            with LOCK:
                target_sock = BY_MARK.get(a("mark"))
            if target_sock is not None:
                target_sock.sendall(POISON)
            log("POKED %s" % a("mark"))
            self.wfile.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 5\r\n\r\npoked")
            self.wfile.flush()
            return False
        if a("r") is not None:
            self.wfile.write(bytes.fromhex(a("r")))
            self.wfile.flush()
            if after == "early" and length:
                self.rfile.read(length)
            return after != "close"
        if a("chain") is not None:
            n = int(a("chain"))
            if n > 0:
                args["chain"] = [str(n - 1)]
                loc = url.path + "?" + urllib.parse.urlencode(args, doseq=True)
                self.wfile.write(("HTTP/1.1 %s Moved\r\nLocation: %s\r\nContent-Length: 0\r\n\r\n" %
                                  (a("code", "302"), loc)).encode("latin-1"))
                self.wfile.flush()
                return True
        self.wfile.write(MARKER)
        self.wfile.flush()
        return True


def main():
    args = sys.argv[1:]
    tls_dir = None
    if args[:1] == ["--tls-dir"]:
        tls_dir, args = args[1], args[2:]
    tls_context = None
    servers = []
    for i, address in enumerate(args or ["127.0.0.1"]):
        tls, _, host = address.partition(":") if address.startswith("tls:") else ("", "", address)
        if tls and tls_context is None:
            tls_context = make_tls_context(tls_dir)
        srv = Server((host, 0), Handler)
        srv.index = i
        srv.tls_context = tls_context if tls else None
        srv.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        servers.append(srv)
    log("PORTS " + " ".join(str(s.server_address[1]) for s in servers))
    log("PORT %d" % servers[0].server_address[1])
    for srv in servers[1:]:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    sys.exit(main())
