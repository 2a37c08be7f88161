#!/usr/bin/python3
"""A scripted line-protocol server (SMTP or POP3) for the mail tests.

    script_peer.py TRANSCRIPT [--tls CERT KEY]

Listens on 127.0.0.1, prints "PORT <n>", then serves one connection per
section of the transcript (sections are separated by a line "--"). Each
transcript line is one step:

    S <text>     send text + CRLF (\\r and \\n escapes are honoured, so a
                 step may send several lines or a bare line)
    B <text>     send text as it is (escapes honoured), without CRLF
    C            read one line from the client
    C <n>        read n lines
    D            read message data up to the end-of-data line
    L            read lines until one is just "."
    T            wrap the connection in TLS (after a STARTTLS or STLS reply)
    X            close the connection at once
    W <ms>       wait
    M <n> <text> send n lines of text + CRLF, {n} the line's number (from 0)
    F <mib> <text> send lines of text + CRLF until mib MiB went out (a reply
                 without end, as far as a client should read it)

Every line read is printed as "LINE <conn> <hex>", message data as
"DATA <conn> <hex>" (dot-stuffing kept, the end-of-data line left out), so a
test sees byte for byte what the client sent. At the end of a section the
connection is closed. After the last section the server waits for the
client to close and exits when killed.
"""
import socket
import ssl
import sys
import time


def unescape(text):
    return text.replace("\\r", "\r").replace("\\n", "\n").replace("\\t", "\t")


class Conn:
    def __init__(self, sock, n):
        self.sock = sock
        self.n = n
        self.buf = b""

    def fill(self):
        data = self.sock.recv(65536)
        if not data:
            raise EOFError
        self.buf += data

    def line(self):
        while b"\n" not in self.buf:
            self.fill()
        i = self.buf.index(b"\n") + 1
        out, self.buf = self.buf[:i], self.buf[i:]
        print("LINE %d %s" % (self.n, out.hex()), flush=True)
        return out

    def data(self):
        # The data ends with CRLF "." CRLF; the first CRLF belongs to it.
        data = b""
        while True:
            if self.buf.startswith(b".\r\n") and data == b"":
                self.buf = self.buf[3:]
                break
            j = self.buf.find(b"\r\n.\r\n")
            if j >= 0:
                data += self.buf[: j + 2]
                self.buf = self.buf[j + 5:]
                break
            self.fill()
        print("DATA %d %s" % (self.n, data.hex()), flush=True)


def main():
    path = sys.argv[1]
    tls = None
    if len(sys.argv) >= 5 and sys.argv[2] == "--tls":
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
    with open(path) as f:
        steps = [l.rstrip("\n") for l in f]
    sections = [[]]
    for s in steps:
        if s == "--":
            sections.append([])
        elif s and not s.startswith("#"):
            sections[-1].append(s)

    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(5)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    for n, section in enumerate(sections, 1):
        sock, _ = srv.accept()
        print("CONNECT %d" % n, flush=True)
        c = Conn(sock, n)
        try:
            for step in section:
                op, _, arg = step.partition(" ")
                if op == "S":
                    c.sock.sendall((unescape(arg) + "\r\n").encode("latin-1"))
                elif op == "B":
                    c.sock.sendall(unescape(arg).encode("latin-1"))
                elif op == "C":
                    for _ in range(int(arg) if arg else 1):
                        c.line()
                elif op == "D":
                    c.data()
                elif op == "L":
                    while c.line() != b".\r\n":
                        pass
                elif op == "T":
                    c.sock = tls.wrap_socket(c.sock, server_side=True)
                    c.buf = b""
                elif op == "X":
                    break
                elif op == "W":
                    time.sleep(int(arg) / 1000.0)
                elif op == "F":
                    mib, _, text = arg.partition(" ")
                    line = (unescape(text) + "\r\n").encode("latin-1")
                    block = line * (65536 // len(line) + 1)
                    left = int(mib) << 20
                    while left > 0:
                        c.sock.sendall(block[:left])
                        left -= len(block)
                elif op == "M":
                    count, _, text = arg.partition(" ")
                    line = (unescape(text) + "\r\n").encode("latin-1")
                    for start in range(0, int(count), 4096):
                        end = min(int(count), start + 4096)
                        c.sock.sendall(b"".join(line.replace(b"{n}", b"%d" % i) for i in range(start, end)))
        except (EOFError, OSError, ssl.SSLError):
            pass
        print("CLOSED %d" % n, flush=True)
        try:
            sock.close()
        except OSError:
            pass
    # Hold the port until the test is done with it.
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
