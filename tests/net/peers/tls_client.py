#!/usr/bin/python3
"""A TLS client of python's ssl module for the tests of the library's TLS
server: verifies the server's chain under CA for HOST (its defaults: TLS
1.2 and 1.3, the host name checked; one of them alone when asked), sends one HTTP/1.0 request and prints
what it negotiated and what came back.

    tls_client.py PORT CA HOST [--tls12 | --tls13]

Prints "VERSION <v>", "CIPHER <name>", then the response, then "DONE"; on
a failed handshake "ERROR <reason>" and exit status 1.
"""
import socket
import ssl
import sys


def main():
    port, ca, host = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    ctx = ssl.create_default_context(cafile=ca)
    if "--tls12" in sys.argv[4:]:
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
    if "--tls13" in sys.argv[4:]:
        ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    raw = socket.create_connection(("127.0.0.1", port), timeout=20)
    try:
        s = ctx.wrap_socket(raw, server_hostname=host)
    except (ssl.SSLError, OSError) as e:
        print("ERROR %s" % e, flush=True)
        sys.exit(1)
    print("VERSION %s" % s.version(), flush=True)
    print("CIPHER %s" % s.cipher()[0], flush=True)
    s.sendall(b"GET / HTTP/1.0\r\nHost: " + host.encode() + b"\r\n\r\n")
    got = b""
    while True:
        try:
            d = s.recv(65536)
        except ssl.SSLZeroReturnError:
            break
        if not d:
            break
        got += d
    sys.stdout.write(got.decode("latin-1"))
    print("\nDONE", flush=True)


if __name__ == "__main__":
    main()
