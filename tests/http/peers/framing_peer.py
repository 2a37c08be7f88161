#!/usr/bin/env python3
"""A scripted HTTP/1.1 server that answers with the exact bytes a test gives
it, for the tests of how a client frames responses on a kept connection and
of what each hop of a redirect receives. It listens on several addresses at
once (two hosts and ports make two origins) and also takes the absolute
request targets a client sends to an HTTP proxy, so it can stand in for one.

    framing_peer.py ADDRESS...

Each ADDRESS is "host" (a free port is taken). Prints "PORTS <p1> <p2> ..."
in the order given, then "PORT <p1>". Every connection is numbered; each
request is printed as "REQ <connection> <listener> <hex of the request line
and header> <hex of the body>" before it is answered.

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
import os
import socket
import socketserver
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


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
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
        log("REQ %d %d %s %s" % (conn, self.server.index, raw.hex(), body.hex()))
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
    servers = []
    for i, host in enumerate(sys.argv[1:] or ["127.0.0.1"]):
        srv = Server((host, 0), Handler)
        srv.index = i
        srv.socket.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        servers.append(srv)
    log("PORTS " + " ".join(str(s.server_address[1]) for s in servers))
    log("PORT %d" % servers[0].server_address[1])
    for srv in servers[1:]:
        threading.Thread(target=srv.serve_forever, daemon=True).start()
    servers[0].serve_forever()


if __name__ == "__main__":
    sys.exit(main())
