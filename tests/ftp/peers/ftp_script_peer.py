#!/usr/bin/env python3
"""A scripted FTP server for the client tests: it answers from a transcript
and records every command line it receives.

    ftp_script_peer.py SCRIPT [--tls CERT KEY]

Prints "PORT <n>" once listening on 127.0.0.1, then for one connection at a
time "CMD <line>" for each command received, "RAW <hex>" with the exact
bytes of that line (its line end included), and "STORED <n> <sha256>" for
each upload. The script holds the greeting and, per command verb, the
answers in order (the last one repeats):

    greet 220 scripted server
    USER reply 331 need password
    PASS reply 230 ok
    PASV pasv 10,9,8,7          # 227 naming that address and the real port
    EPSV epsv
    PORT port                   # connects to the address it names later
    PORT portfrom 127.0.0.2,127.0.0.1   # ... first from 127.0.0.2 (sends "forged"
                                # bytes there and closes), then from 127.0.0.1
    AUTH tls 234 go\\r\\n230 forged # the reply, then TLS on the control
                                # connection (needs --tls)
    RETR data 5000 150 Opening (5000 bytes)|226 done
    RETR dataz 5000 150 Opening|226 done     # the same bytes as a zlib stream
    RETR predata 150 Opening|550 never      # 1xx then no data connection
    STOR store 150 go|226 stored
    STOR storez 150 go|226 stored           # the upload inflated before it is recorded
    LIST text a.txt\\r\\nb.txt 150 here|226 done
    LIST file /path/listing.txt 150 here|226 done   # the file's bytes as they stand
    LIST filez /path/listing.txt 150 here|226 done  # the same as a zlib stream
    NOOP stall                  # never answers
    * reply 502 not here        # any verb without its own rule

A reply text is sent as it stands with CR LF added; "\\r\\n" inside it
separates lines. Data bytes are the pattern byte i = i * 7 + 3 mod 256.
"""
import hashlib
import socket
import ssl
import sys
import threading
import zlib


def pattern(n):
    return bytes(((i * 7 + 3) & 0xFF) for i in range(n))


def out(text):
    print(text, flush=True)


FORGED = b"forged data from another host\n" * 8


class Session:
    def __init__(self, conn, rules, greet, tls):
        self.conn = conn
        self.rules = {k: list(v) for k, v in rules.items()}
        self.greet = greet
        self.tls = tls
        self.buf = b""
        self.listener = None
        self.port_target = None
        self.port_sources = [None]

    def send(self, text):
        self.conn.sendall(text.replace("\\r\\n", "\r\n").encode("latin-1") + b"\r\n")

    def readline(self):
        while b"\n" not in self.buf:
            chunk = self.conn.recv(4096)
            if not chunk:
                return None
            self.buf += chunk
        line, _, self.buf = self.buf.partition(b"\n")
        self.raw = line + b"\n"
        return line.rstrip(b"\r").decode("latin-1")

    def rule_for(self, verb):
        seq = self.rules.get(verb) or self.rules.get("*")
        if not seq:
            return ("reply", "502 Command not implemented")
        return seq.pop(0) if len(seq) > 1 else seq[0]

    def data_socket(self):
        if self.listener is not None:
            self.listener.settimeout(10)
            s, _ = self.listener.accept()
            self.listener.close()
            self.listener = None
            return s
        if self.port_target is not None:
            # Every source but the last plays a stranger that reaches the
            # client's listener first.
            for src in self.port_sources[:-1]:
                try:
                    f = socket.create_connection(self.port_target, timeout=10, source_address=(src, 0))
                    out("FORGEDCONNECT " + src)
                    f.sendall(FORGED)
                    f.close()
                except OSError as e:
                    out("FORGEDFAILED %s %s" % (src, e))
            last = self.port_sources[-1]
            s = socket.create_connection(self.port_target, timeout=10,
                                         source_address=(last, 0) if last else None)
            self.port_target = None
            return s
        return None

    def run(self):
        self.send(self.greet)
        while True:
            line = self.readline()
            if line is None:
                return
            out("CMD " + line)
            out("RAW " + self.raw.hex())
            verb = line.split(" ", 1)[0].upper()
            arg = line[len(verb) + 1:] if " " in line else ""
            kind, rest = self.rule_for(verb)
            if kind == "reply":
                self.send(rest)
                if verb == "QUIT":
                    return
            elif kind == "stall":
                continue
            elif kind == "pasv":
                self.listener = socket.socket()
                self.listener.bind(("127.0.0.1", 0))
                self.listener.listen(1)
                p = self.listener.getsockname()[1]
                self.send("227 Entering Passive Mode (%s,%d,%d)" % (rest, p // 256, p % 256))
            elif kind == "epsv":
                self.listener = socket.socket()
                self.listener.bind(("127.0.0.1", 0))
                self.listener.listen(1)
                p = self.listener.getsockname()[1]
                self.send("229 Entering Extended Passive Mode (|||%d|)" % p)
            elif kind in ("port", "portfrom"):
                nums = [int(x) for x in arg.split(",")]
                self.port_target = ("%d.%d.%d.%d" % tuple(nums[:4]), nums[4] * 256 + nums[5])
                self.port_sources = rest.split(",") if kind == "portfrom" else [None]
                self.send("200 PORT command successful")
            elif kind == "tls":
                # The reply (with whatever it carries behind it) in one write,
                # then the handshake.
                self.send(rest)
                self.conn = self.tls.wrap_socket(self.conn, server_side=True)
                self.buf = b""
                out("TLS")
            elif kind in ("data", "dataz", "text", "file", "filez"):
                if kind == "text":
                    body, _, replies = rest.partition(" ")
                    payload = body.replace("\\r\\n", "\r\n").encode("latin-1")
                elif kind in ("file", "filez"):
                    path, _, replies = rest.partition(" ")
                    with open(path, "rb") as f:
                        payload = f.read()
                    if kind == "filez":
                        payload = zlib.compress(payload, 6)
                else:
                    size, _, replies = rest.partition(" ")
                    payload = pattern(int(size))
                    if kind == "dataz":
                        payload = zlib.compress(payload, 6)
                pre, _, final = replies.partition("|")
                self.send(pre)
                d = self.data_socket()
                if d is not None:
                    d.sendall(payload)
                    d.close()
                self.send(final)
            elif kind == "predata":
                pre, _, final = rest.partition("|")
                self.send(pre)
            elif kind in ("store", "storez"):
                pre, _, final = rest.partition("|")
                self.send(pre)
                d = self.data_socket()
                got = b""
                if d is not None:
                    while True:
                        chunk = d.recv(65536)
                        if not chunk:
                            break
                        got += chunk
                    d.close()
                if kind == "storez":
                    got = zlib.decompress(got)
                out("STORED %d %s" % (len(got), hashlib.sha256(got).hexdigest()))
                self.send(final)


def main():
    rules = {}
    greet = "220 scripted server"
    tls = None
    if len(sys.argv) >= 5 and sys.argv[2] == "--tls":
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(sys.argv[3], sys.argv[4])
    with open(sys.argv[1], encoding="utf-8") as f:
        for raw in f:
            raw = raw.rstrip("\n")
            if not raw.strip() or raw.lstrip().startswith("#"):
                continue
            verb, _, rest = raw.partition(" ")
            if verb == "greet":
                greet = rest
                continue
            kind, _, text = rest.partition(" ")
            rules.setdefault(verb.upper() if verb != "*" else "*", []).append((kind, text))
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(4)
    out("PORT %d" % srv.getsockname()[1])
    while True:
        conn, _ = srv.accept()
        out("CONNECT")
        try:
            Session(conn, rules, greet, tls).run()
        except OSError:
            pass
        finally:
            conn.close()
        out("CLOSED")


if __name__ == "__main__":
    main()
