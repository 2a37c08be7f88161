#!/usr/bin/env python3
"""An HTTPS server whose responses end in a chosen way, on an ephemeral
loopback port, for the body-reading tests.

    https_body_peer.py CERT KEY MODE

Prints "PORT <n>" once listening; each connection reads the request and
answers with a 200 response whose body is BODY (3000 bytes), ended by:
  notify        HTTP/1.0, no length; close_notify (unwrap()), then the TCP
                connection stays open until the client closes it
  bare          HTTP/1.0, no length; a TCP close without close_notify
  cut-length    Content-Length: 1000 and 500 bytes; a TCP close without
                close_notify
  cut-chunked   chunked, a chunk of 1000 announced and 500 bytes sent; a
                TCP close without close_notify
  notify-length Content-Length: 1000 and 500 bytes, then close_notify
It ends on SIGTERM.
"""
import os
import socket
import ssl
import sys

from tls_wire import serve_on_loopback

BODY = b"<html>" + b"0123456789" * 299 + b"</html>\n"


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            break
        data += chunk


def bare_close(conn):
    # A TCP FIN on the socket under TLS: no close_notify goes out.
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()


def notify_and_hold(conn):
    try:
        # Sends close_notify; then waits for the client's, or its close.
        conn.unwrap()
    except (OSError, ssl.SSLError):
        pass
    conn.close()


def serve(conn, mode):
    try:
        read_request(conn)
        if mode in ("notify", "bare"):
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + BODY)
            if mode == "notify":
                notify_and_hold(conn)
            else:
                bare_close(conn)
        elif mode in ("cut-length", "notify-length"):
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 1000\r\n\r\n" + BODY[:500])
            if mode == "notify-length":
                notify_and_hold(conn)
            else:
                bare_close(conn)
        elif mode == "cut-chunked":
            conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nTransfer-Encoding: chunked\r\n\r\n"
                         b"3e8\r\n" + BODY[:500])
            bare_close(conn)
    except (OSError, ssl.SSLError):
        conn.close()


def main():
    cert, key, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    ctx.set_ciphers("AES128-SHA256:AES128-SHA:@SECLEVEL=0")
    ctx.load_cert_chain(cert, key)

    def handle(raw):
        try:
            conn = ctx.wrap_socket(raw, server_side=True)
        except (OSError, ssl.SSLError):
            raw.close()
            return
        serve(conn, mode)

    serve_on_loopback(handle)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
