#!/usr/bin/env python3
"""An HTTP/1.1 server listening on one port of each of 127.0.0.1 to
127.0.0.9, for the tests of where a URL makes the client connect: every
request is printed as "REQ <local address> <hex of the raw header block>"
before it is answered, so a test sees which address got it and its request
line and Host field byte for byte.

    hosts_peer.py

Prints "PORT <n>" once listening on all nine addresses. Each connection
gets one answer and is closed. Routes:
  /to?loc=URL   302 with Location URL (percent-decoded once)
  anything else 200 "ok"
"""
import socket
import socketserver
import sys
import threading
import urllib.parse

ADDRESSES = ["127.0.0.%d" % i for i in range(1, 10)]
LOCK = threading.Lock()


def log(text):
    with LOCK:
        print(text, flush=True)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        self.request.settimeout(10)
        data = b""
        while b"\r\n\r\n" not in data and len(data) < 65536:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0] + b"\r\n\r\n"
        log("REQ %s %s" % (self.request.getsockname()[0], head.hex()))
        line = head.split(b"\r\n", 1)[0].decode("latin-1")
        parts = line.split(" ")
        target = parts[1] if len(parts) > 1 else "/"
        length = 0
        for field in head.split(b"\r\n")[1:]:
            name, _, value = field.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip() or b"0")
        body = data.split(b"\r\n\r\n", 1)[1] if b"\r\n\r\n" in data else b""
        while len(body) < length:
            chunk = self.request.recv(4096)
            if not chunk:
                break
            body += chunk
        if target.startswith("/to?loc="):
            loc = urllib.parse.unquote(target[len("/to?loc="):])
            out = ("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Length: 0\r\nConnection: close\r\n\r\n" % loc)
            self.request.sendall(out.encode("utf-8", "surrogateescape"))
        else:
            self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n"
                                 b"Connection: close\r\n\r\nok")


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = False


def listen_all():
    for _ in range(50):
        first = Server(("127.0.0.1", 0), Handler)
        port = first.server_address[1]
        servers = [first]
        try:
            for a in ADDRESSES[1:]:
                servers.append(Server((a, port), Handler))
            return port, servers
        except OSError:
            for s in servers:
                s.server_close()
    raise SystemExit("no port free on all nine addresses")


def main():
    port, servers = listen_all()
    for s in servers:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    log("PORT %d" % port)
    threading.Event().wait()


if __name__ == "__main__":
    main()
