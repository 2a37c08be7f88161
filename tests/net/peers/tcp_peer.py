#!/usr/bin/env python3
"""A TCP peer for the socket tests, on an ephemeral loopback port.

    tcp_peer.py MODE [ARG] [--ipv6]

Prints "PORT <n>" once listening, then serves every connection in a
thread of its own:
  echo            sends back what it receives
  close           closes each connection at once
  stall           accepts and never reads or answers
  send-close N    sends N pattern bytes (i % 251), then closes
  reset           reads one chunk, then resets the connection (RST)
  sink            reads and drops everything; at the peer's close it
                  prints "SINK <count>" on stdout
  reply HEX       waits for the first bytes, sends the bytes HEX, then
                  keeps the connection open until the peer closes
  lines           sends "one\\r\\ntwo\\r\\nthree" after the first byte it
                  receives, then echoes
It ends on SIGTERM.
"""
import os
import socket
import struct
import sys
import threading


def serve(conn, mode, arg):
    try:
        if mode == "echo":
            while True:
                d = conn.recv(65536)
                if not d:
                    break
                conn.sendall(d)
        elif mode == "close":
            pass
        elif mode == "stall":
            threading.Event().wait(3600)
        elif mode == "send-close":
            n = int(arg)
            conn.sendall(bytes(i % 251 for i in range(n)))
        elif mode == "reset":
            conn.recv(65536)
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        elif mode == "sink":
            total = 0
            while True:
                d = conn.recv(1 << 20)
                if not d:
                    break
                total += len(d)
            print("SINK %d" % total, flush=True)
        elif mode == "reply":
            conn.recv(65536)
            conn.sendall(bytes.fromhex(arg))
            while conn.recv(65536):
                pass
        elif mode == "lines":
            conn.recv(1)
            conn.sendall(b"one\r\ntwo\r\nthree")
            while True:
                d = conn.recv(65536)
                if not d:
                    break
                conn.sendall(d)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    args = [a for a in sys.argv[1:] if a != "--ipv6"]
    ipv6 = "--ipv6" in sys.argv
    mode = args[0]
    arg = args[1] if len(args) > 1 else ""
    fam = socket.AF_INET6 if ipv6 else socket.AF_INET
    s = socket.socket(fam, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("::1" if ipv6 else "127.0.0.1", 0))
    s.listen(64)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, mode, arg), daemon=True).start()


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
