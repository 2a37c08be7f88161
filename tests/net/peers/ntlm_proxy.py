#!/usr/bin/env python3
"""An HTTP proxy that answers CONNECT only after NTLM authentication and
checks the client's NTLMv2 response itself.

    ntlm_proxy.py USER PASSWORD DOMAIN

Prints "PORT <n>" once listening. A CONNECT without credentials gets 407
offering NTLM; with a Type 1 message, 407 with a Type 2 challenge (fixed
server challenge, target info with NetBIOS names); with a Type 3 message,
the NTLMv2 proof is recomputed from USER, PASSWORD and DOMAIN: 200 and a
tunnel to the CONNECT target when it matches, 403 otherwise. Each verdict
is printed ("NTLM OK" / "NTLM BAD ...").
"""
import base64
import hashlib
import hmac
import socket
import struct
import sys
import threading

SERVER_CHALLENGE = bytes.fromhex("0123456789abcdef")


def md4(data):
    """RFC 1320, for Pythons whose OpenSSL lacks MD4."""
    def f(x, y, z):
        return (x & y) | (~x & z)

    def g(x, y, z):
        return (x & y) | (x & z) | (y & z)

    def h(x, y, z):
        return x ^ y ^ z

    def rol(v, n):
        v &= 0xFFFFFFFF
        return ((v << n) | (v >> (32 - n))) & 0xFFFFFFFF

    msg = bytearray(data)
    bitlen = (8 * len(data)) & 0xFFFFFFFFFFFFFFFF
    msg.append(0x80)
    while len(msg) % 64 != 56:
        msg.append(0)
    msg += struct.pack("<Q", bitlen)
    a, b, c, d = 0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476
    for off in range(0, len(msg), 64):
        x = struct.unpack("<16I", msg[off:off + 64])
        aa, bb, cc, dd = a, b, c, d
        for i in range(16):
            k = i
            s = (3, 7, 11, 19)[i % 4]
            if i % 4 == 0:
                a = rol(a + f(b, c, d) + x[k], s)
            elif i % 4 == 1:
                d = rol(d + f(a, b, c) + x[k], s)
            elif i % 4 == 2:
                c = rol(c + f(d, a, b) + x[k], s)
            else:
                b = rol(b + f(c, d, a) + x[k], s)
        for i in range(16):
            k = (i % 4) * 4 + i // 4
            s = (3, 5, 9, 13)[i % 4]
            if i % 4 == 0:
                a = rol(a + g(b, c, d) + x[k] + 0x5A827999, s)
            elif i % 4 == 1:
                d = rol(d + g(a, b, c) + x[k] + 0x5A827999, s)
            elif i % 4 == 2:
                c = rol(c + g(d, a, b) + x[k] + 0x5A827999, s)
            else:
                b = rol(b + g(c, d, a) + x[k] + 0x5A827999, s)
        order = (0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15)
        for i in range(16):
            k = order[i]
            s = (3, 9, 11, 15)[i % 4]
            if i % 4 == 0:
                a = rol(a + h(b, c, d) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 1:
                d = rol(d + h(a, b, c) + x[k] + 0x6ED9EBA1, s)
            elif i % 4 == 2:
                c = rol(c + h(d, a, b) + x[k] + 0x6ED9EBA1, s)
            else:
                b = rol(b + h(c, d, a) + x[k] + 0x6ED9EBA1, s)
        a = (a + aa) & 0xFFFFFFFF
        b = (b + bb) & 0xFFFFFFFF
        c = (c + cc) & 0xFFFFFFFF
        d = (d + dd) & 0xFFFFFFFF
    return struct.pack("<4I", a, b, c, d)


def av_pair(av_id, text):
    v = text.encode("utf-16-le")
    return struct.pack("<HH", av_id, len(v)) + v


def type2():
    info = av_pair(2, "VORNDOM") + av_pair(1, "PROXY") + struct.pack("<HH", 0, 0)
    flags = 0x00088207 | 0x00800000  # A B C H M Q and target info
    header_len = 48
    msg = b"NTLMSSP\0" + struct.pack("<I", 2)
    msg += struct.pack("<HHI", 0, 0, header_len)
    msg += struct.pack("<I", flags) + SERVER_CHALLENGE + b"\0" * 8
    msg += struct.pack("<HHI", len(info), len(info), header_len)
    return msg + info


def sec_buf(msg, at):
    length, _, offset = struct.unpack("<HHI", msg[at:at + 8])
    return msg[offset:offset + length]


def check_type3(msg, user, password, domain):
    if msg[:8] != b"NTLMSSP\0" or struct.unpack("<I", msg[8:12])[0] != 3:
        return "not a Type 3 message"
    nt = sec_buf(msg, 20)
    flags = struct.unpack("<I", msg[60:64])[0]
    got_user = sec_buf(msg, 36)
    got_domain = sec_buf(msg, 28)
    if flags & 1:
        got_user = got_user.decode("utf-16-le")
        got_domain = got_domain.decode("utf-16-le")
    else:
        got_user = got_user.decode("latin-1")
        got_domain = got_domain.decode("latin-1")
    if got_user != user or got_domain != domain:
        return "user or domain %r %r" % (got_user, got_domain)
    if len(nt) < 48:
        return "NT response too short for NTLMv2"
    nt_hash = md4(password.encode("utf-16-le"))
    key = hmac.new(nt_hash, (user.upper() + domain).encode("utf-16-le"), hashlib.md5).digest()
    blob = nt[16:]
    proof = hmac.new(key, SERVER_CHALLENGE + blob, hashlib.md5).digest()
    if proof != nt[:16]:
        return "NTProofStr mismatch"
    lm = sec_buf(msg, 12)
    client_challenge = blob[16:24]
    want_lm = hmac.new(key, SERVER_CHALLENGE + client_challenge, hashlib.md5).digest() + client_challenge
    if lm != want_lm:
        return "LMv2 response mismatch"
    return None


def read_header(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        d = conn.recv(4096)
        if not d:
            return None
        data += d
    return data.decode("latin-1")


def relay(a, b):
    try:
        while True:
            d = a.recv(65536)
            if not d:
                break
            b.sendall(d)
    except OSError:
        pass
    finally:
        try:
            b.shutdown(socket.SHUT_WR)
        except OSError:
            pass


def serve(conn, user, password, domain):
    try:
        while True:
            head = read_header(conn)
            if head is None:
                return
            lines = head.split("\r\n")
            target = lines[0].split(" ")[1]
            auth = None
            for line in lines[1:]:
                if line.lower().startswith("proxy-authorization: ntlm "):
                    auth = base64.b64decode(line.split(" ", 2)[2].strip())
            if auth is None:
                conn.sendall(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: NTLM\r\nContent-Length: 0\r\n\r\n")
                continue
            kind = struct.unpack("<I", auth[8:12])[0]
            if kind == 1:
                challenge = base64.b64encode(type2()).decode()
                conn.sendall(("HTTP/1.1 407 Proxy Authentication Required\r\n"
                              "Proxy-Authenticate: NTLM %s\r\nContent-Length: 0\r\n\r\n" % challenge).encode())
                continue
            problem = check_type3(auth, user, password, domain)
            if problem:
                print("NTLM BAD " + problem, flush=True)
                conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
                return
            print("NTLM OK", flush=True)
            host, port = target.rsplit(":", 1)
            up = socket.create_connection((host, int(port)))
            conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            t = threading.Thread(target=relay, args=(up, conn), daemon=True)
            t.start()
            relay(conn, up)
            t.join()
            up.close()
            return
    except (OSError, ValueError, IndexError, struct.error):
        pass
    finally:
        conn.close()


def main():
    user, password, domain = sys.argv[1:4]
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn, user, password, domain), daemon=True).start()


if __name__ == "__main__":
    main()
