#!/usr/bin/env python3
"""A misbehaving TLS server for the fault tests, on an ephemeral loopback port.

    tls_fault_peer.py MODE [HEX]

Prints "PORT <n>" once listening; each connection reads the ClientHello
(one recv) and then:
  bigmsg        sends a ServerHello header claiming 2^24-1 bytes and
                streams that many bytes in 16 KiB handshake records, then
                waits for the peer to close
  bigrecord     sends records whose length field is 0xFFFF (32 KiB of
                garbage each), a few of them, then waits
  hugehdr       sends one record header claiming 32767 bytes and nothing more
  truncated     sends the first 20 bytes of a ServerHello record, then waits
  flood         sends 4 MiB of application-data records before any handshake
  hello HEX     sends the bytes HEX (a forged ServerHello), then reads the
                client's answer and prints "ALERT <level> <description>"
                for an alert record, or "CLOSED"
  refuse        prints the ClientHello record as "CLIENTHELLO <hex>" and
                answers with a fatal handshake_failure alert, as a server
                that accepts none of the offered suites does
It ends on SIGTERM.
"""
import os
import struct
import sys

from tls_wire import read_exactly, record, serve_on_loopback, wait_close


def serve(conn, mode, arg):
    try:
        first = conn.recv(65536)
        if mode == "refuse":
            if len(first) >= 5:
                first += read_exactly(conn, 5 + struct.unpack(">H", first[3:5])[0] - len(first))
            print("CLIENTHELLO %s" % first.hex(), flush=True)
            conn.sendall(record(21, b"\x02\x28"))
            wait_close(conn)
        elif mode == "bigmsg":
            total = (1 << 24) - 1
            first = b"\x02" + total.to_bytes(3, "big")
            chunk = first + bytes(16384 - 4)
            sent = 16384 - 4
            conn.sendall(record(22, chunk))
            while sent < total:
                n = min(16384, total - sent)
                conn.sendall(record(22, bytes(n)))
                sent += n
            wait_close(conn)
        elif mode == "bigrecord":
            for _ in range(4):
                conn.sendall(struct.pack(">BBBH", 22, 3, 3, 0xFFFF) + b"\x55" * 0x7FFF)
            wait_close(conn)
        elif mode == "hugehdr":
            conn.sendall(struct.pack(">BBBH", 22, 3, 3, 0x7FFF))
            wait_close(conn)
        elif mode == "truncated":
            hello = b"\x02\x00\x00\x46\x03\x03" + bytes(64)
            conn.sendall(record(22, hello)[:20])
            wait_close(conn)
        elif mode == "hello":
            conn.sendall(bytes.fromhex(arg))
            conn.settimeout(10)
            rec = read_exactly(conn, 7)
            if len(rec) == 7 and rec[0] == 21:
                print("ALERT %d %d" % (rec[5], rec[6]), flush=True)
            else:
                print("CLOSED", flush=True)
            wait_close(conn)
        elif mode == "flood":
            for _ in range(256):
                conn.sendall(record(23, bytes(16384)))
            wait_close(conn)
    except OSError:
        pass
    finally:
        conn.close()


def main():
    mode = sys.argv[1]
    arg = sys.argv[2] if len(sys.argv) > 2 else ""
    serve_on_loopback(lambda conn: serve(conn, mode, arg))


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        os._exit(0)
