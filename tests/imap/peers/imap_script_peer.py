#!/usr/bin/env python3
"""A scripted IMAP server: answers one connection from a transcript and
records every line the client sent.

    imap_script_peer.py TRANSCRIPT RECORD [--tls CERT KEY]

Prints "PORT <n>" once it listens on 127.0.0.1. Transcript lines:

    S: text      send text + CRLF; {tag} is the tag of the client's last line
    R: text      send text as it stands (python escapes: \\r \\n \\x00 ...)
    C:           read one client line (recorded)
    C: N         read N more client lines
    L: N         read N raw bytes from the client (a literal; recorded)
    W: seconds   stall
    B: N         send N bytes of filler 'x' (no line end)
    M: N text    send N lines of text + CRLF, {n} the line's number (from 0)
    T:           switch the connection to TLS (after STARTTLS)
    X:           close the connection
    A:           read client lines until the line DONE (recorded), for IDLE

Lines starting with # are comments. The script ends after the transcript;
the record file holds the client's lines, one per line, with CR LF
removed, and literals as "LITERAL <n> <hex>".
"""
import socket
import ssl
import sys
import time


def main():
    transcript, record = sys.argv[1], sys.argv[2]
    tls = None
    if len(sys.argv) > 5 and sys.argv[3] == "--tls":
        tls = (sys.argv[4], sys.argv[5])
    steps = []
    with open(transcript, "rb") as f:
        for raw in f.read().split(b"\n"):
            if raw.endswith(b"\r"):
                raw = raw[:-1]
            if not raw or raw.startswith(b"#"):
                continue
            kind, _, rest = raw.partition(b":")
            if rest.startswith(b" "):
                rest = rest[1:]
            steps.append((kind.decode(), rest))
    srv = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    print("PORT %d" % srv.getsockname()[1], flush=True)
    srv.settimeout(30)
    try:
        conn, _ = srv.accept()
    except socket.timeout:
        return
    conn.settimeout(30)
    rec = open(record, "wb")
    buf = b""
    tag = b"*"
    after_literal = False

    def read_line():
        nonlocal buf
        while b"\r\n" not in buf:
            d = conn.recv(65536)
            if not d:
                raise EOFError
            buf += d
        line, _, buf = buf.partition(b"\r\n")
        rec.write(line + b"\n")
        rec.flush()
        return line

    def read_n(n):
        nonlocal buf
        while len(buf) < n:
            d = conn.recv(65536)
            if not d:
                raise EOFError
            buf += d
        data, buf = buf[:n], buf[n:]
        rec.write(b"LITERAL %d %s\n" % (n, data.hex().encode()))
        rec.flush()
        return data

    try:
        for kind, rest in steps:
            if kind == "S":
                conn.sendall(rest.replace(b"{tag}", tag) + b"\r\n")
            elif kind == "R":
                conn.sendall(rest.replace(b"{tag}", tag).decode("unicode_escape").encode("latin-1"))
            elif kind == "C":
                for _ in range(int(rest) if rest.strip() else 1):
                    line = read_line()
                    # The rest of a command after a literal carries no tag.
                    if line and not line.startswith(b"DONE") and not after_literal:
                        tag = line.split(b" ", 1)[0]
                    after_literal = False
            elif kind == "A":
                while read_line() != b"DONE":
                    pass
            elif kind == "L":
                read_n(int(rest))
                after_literal = True
            elif kind == "W":
                time.sleep(float(rest))
            elif kind == "B":
                conn.sendall(b"x" * int(rest))
            elif kind == "M":
                count, _, text = rest.partition(b" ")
                text = text.replace(b"{tag}", tag) + b"\r\n"
                for start in range(0, int(count), 4096):
                    end = min(int(count), start + 4096)
                    conn.sendall(b"".join(text.replace(b"{n}", b"%d" % i) for i in range(start, end)))
            elif kind == "T":
                ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
                ctx.load_cert_chain(tls[0], tls[1])
                conn = ctx.wrap_socket(conn, server_side=True)
            elif kind == "X":
                break
        # Let the client read what was sent before the socket goes.
        time.sleep(0.2)
    except (EOFError, OSError, socket.timeout):
        pass
    finally:
        rec.close()
        try:
            conn.close()
        except OSError:
            pass


if __name__ == "__main__":
    main()
