#!/usr/bin/env python3
"""A hostile line peer: a server (or HTTP proxy) whose replies never end.

    flood_peer.py MODE ARGS...

Prints "PORT <n>" once listening on 127.0.0.1, then serves every
connection in a thread of its own and prints "CONN <k>" as connection k
(from 1) arrives. Texts take python's escapes (\\r \\n \\x05 ...).
  endless TEXT MB    sends TEXT, then MB MiB of 'x' with no line end, then
                     waits for the client to close; prints "SENT <k> <n>"
                     with the bytes that went out before the client left
  trickle TEXT MS    sends TEXT one byte every MS milliseconds, over and
                     over, until the client closes
  lines TEXT N LAST  sends TEXT + CRLF N times, then LAST (+ CRLF), then
                     echoes what it receives
  relay PORT N TEXT  sends TEXT + CRLF N times, then relays the connection
                     both ways to 127.0.0.1:PORT (lines before a real
                     server's first bytes)
  connect-chunked    an HTTP proxy: reads the CONNECT header, answers
                     "200" with "Transfer-Encoding: chunked" and, in the
                     same packet, the tunnel's first bytes
                     "TUNNEL-FIRST\\r\\n"; then echoes
It ends on SIGTERM.
"""
import socket
import sys
import threading
import time

count_lock = threading.Lock()
count = [0]


def unescape(text):
    return text.encode("latin-1").decode("unicode_escape").encode("latin-1")


def read_header(conn):
    buf = b""
    while b"\r\n\r\n" not in buf:
        d = conn.recv(4096)
        if not d:
            raise EOFError
        buf += d
    return buf


def drain(conn):
    while conn.recv(65536):
        pass


def pipe(src, dst):
    try:
        while True:
            d = src.recv(65536)
            if not d:
                break
            dst.sendall(d)
    except OSError:
        pass
    finally:
        try:
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(conn, k, mode, args):
    try:
        if mode == "endless":
            conn.sendall(unescape(args[0]))
            chunk = b"x" * 65536
            sent = 0
            try:
                for _ in range(int(args[1]) * 16):
                    conn.sendall(chunk)
                    sent += len(chunk)
            finally:
                print("SENT %d %d" % (k, sent), flush=True)
            drain(conn)
        elif mode == "trickle":
            text = unescape(args[0])
            pause = int(args[1]) / 1000.0
            while True:
                for i in range(len(text)):
                    conn.sendall(text[i:i + 1])
                    time.sleep(pause)
        elif mode == "lines":
            line = unescape(args[0]) + b"\r\n"
            conn.sendall(line * int(args[1]) + unescape(args[2]) + b"\r\n")
            while True:
                d = conn.recv(65536)
                if not d:
                    break
                conn.sendall(d)
        elif mode == "relay":
            up = socket.create_connection(("127.0.0.1", int(args[0])))
            conn.sendall((unescape(args[2]) + b"\r\n") * int(args[1]))
            t = threading.Thread(target=pipe, args=(up, conn), daemon=True)
            t.start()
            pipe(conn, up)
            t.join()
            up.close()
        elif mode == "connect-chunked":
            read_header(conn)
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n"
                         b"Transfer-Encoding: chunked\r\n\r\nTUNNEL-FIRST\r\n")
            while True:
                d = conn.recv(65536)
                if not d:
                    break
                conn.sendall(d)
    except (OSError, EOFError):
        pass
    finally:
        conn.close()


def main():
    mode, args = sys.argv[1], sys.argv[2:]
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        with count_lock:
            count[0] += 1
            k = count[0]
        print("CONN %d" % k, flush=True)
        threading.Thread(target=serve, args=(conn, k, mode, args), daemon=True).start()


if __name__ == "__main__":
    main()
