"""The TLS wire pieces the scripted peers share: records and handshake
messages, the PRFs of TLS 1.0/1.1 and 1.2, the record protection of the
AES-CBC suites with HMAC-SHA1, and RSA PKCS#1 v1.5 signatures made by hand
(the TLS 1.0 ServerKeyExchange signs its MD5 and SHA-1 digests without a
DigestInfo, which no library call makes). Python's cryptography for AES,
imported only by what encrypts; nothing else outside the standard library.
"""
import hashlib
import hmac
import os
import socket
import struct
import threading

CHANGE_CIPHER_SPEC, ALERT, HANDSHAKE, APPLICATION_DATA = 20, 21, 22, 23

# The DER DigestInfo prefix of each TLS HashAlgorithm (RFC 5246 7.4.1.4.1).
DIGEST_INFO = {
    1: ("md5", "3020300c06082a864886f70d020505000410"),
    2: ("sha1", "3021300906052b0e03021a05000414"),
    3: ("sha224", "302d300d06096086480165030402040500041c"),
    4: ("sha256", "3031300d060960864801650304020105000420"),
    5: ("sha384", "3041300d060960864801650304020205000430"),
    6: ("sha512", "3051300d060960864801650304020305000440"),
}


def record(ct, body, minor=3):
    return struct.pack(">BBBH", ct, 3, minor, len(body)) + body


def hs(msg_type, body):
    return bytes([msg_type]) + len(body).to_bytes(3, "big") + body


def vec(n, body):
    """body behind its length of n bytes."""
    return len(body).to_bytes(n, "big") + body


def read_exactly(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            break
        data += chunk
    return data


def wait_close(conn):
    conn.settimeout(30)
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def serve_on_loopback(handle, timeout=None):
    """Listens on an ephemeral loopback port, prints "PORT <n>" and runs
    handle(conn) on a thread of its own for each connection, for ever."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        conn, _ = s.accept()
        if timeout:
            conn.settimeout(timeout)
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def _p_hash(name, secret, seed, n):
    out, a = b"", seed
    while len(out) < n:
        a = hmac.new(secret, a, name).digest()
        out += hmac.new(secret, a + seed, name).digest()
    return out[:n]


def prf(minor, secret, label, seed, n):
    """The PRF of TLS 1.2 (P_SHA256), or of TLS 1.0 and 1.1 (P_MD5 xor P_SHA1
    over the halves of the secret)."""
    if minor >= 3:
        return _p_hash(hashlib.sha256, secret, label + seed, n)
    half = (len(secret) + 1) // 2
    md5 = _p_hash(hashlib.md5, secret[:half], label + seed, n)
    sha = _p_hash(hashlib.sha1, secret[-half:], label + seed, n)
    return bytes(x ^ y for x, y in zip(md5, sha))


def transcript_hash(minor, transcript):
    if minor >= 3:
        return hashlib.sha256(transcript).digest()
    return hashlib.md5(transcript).digest() + hashlib.sha1(transcript).digest()


class Conn:
    """Records from a socket, with the bytes of a record read exactly."""

    def __init__(self, sock):
        self.s = sock
        self.buf = b""

    def read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise EOFError
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def read_record(self):
        hdr = self.read_exact(5)
        return hdr[0], self.read_exact(struct.unpack(">H", hdr[3:5])[0])


class Protection:
    """One direction of TLS_*_WITH_AES_128_CBC_SHA: HMAC-SHA1 and AES-128-CBC,
    with an explicit IV per record from TLS 1.1 on, else the CBC chain of
    the previous record (TLS 1.0)."""

    def __init__(self, minor, mac_key, key, iv):
        self.minor, self.mac_key, self.key, self.iv, self.seq = minor, mac_key, key, iv, 0

    def _mac(self, ct, data):
        hdr = self.seq.to_bytes(8, "big") + struct.pack(">BBBH", ct, 3, self.minor, len(data))
        self.seq += 1
        return hmac.new(self.mac_key, hdr + data, hashlib.sha1).digest()

    @staticmethod
    def _aes(key, iv):
        from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

        return Cipher(algorithms.AES(key), modes.CBC(iv))

    def protect(self, ct, data):
        plain = data + self._mac(ct, data)
        pad = 15 - len(plain) % 16
        plain += bytes([pad]) * (pad + 1)
        if self.minor >= 2:
            iv = os.urandom(16)
            e = self._aes(self.key, iv).encryptor()
            return record(ct, iv + e.update(plain) + e.finalize(), self.minor)
        e = self._aes(self.key, self.iv).encryptor()
        out = e.update(plain) + e.finalize()
        self.iv = out[-16:]
        return record(ct, out, self.minor)

    def unprotect(self, ct, body):
        """The plaintext, or None when padding or MAC is wrong."""
        if self.minor >= 2:
            iv, body = body[:16], body[16:]
        else:
            iv = self.iv
            self.iv = body[-16:]
        d = self._aes(self.key, iv).decryptor()
        plain = d.update(body) + d.finalize()
        pad = plain[-1]
        data, mac = plain[: len(plain) - pad - 1 - 20], plain[len(plain) - pad - 1 - 20 : len(plain) - pad - 1]
        return data if hmac.compare_digest(mac, self._mac(ct, data)) else None


def key_block(minor, master, client_random, server_random):
    """(client, server) Protection of an AES-128-CBC-SHA session."""
    n = 2 * 20 + 2 * 16 + (2 * 16 if minor < 2 else 0)
    kb = prf(minor, master, b"key expansion", server_random + client_random, n)
    civ = kb[72:88] if minor < 2 else b""
    siv = kb[88:104] if minor < 2 else b""
    return (Protection(minor, kb[0:20], kb[40:56], civ), Protection(minor, kb[20:40], kb[56:72], siv))


def rsa_sign_block(key, t):
    """The PKCS#1 v1.5 type-1 signature of the bytes t with the private key."""
    nums = key.private_numbers()
    n = nums.public_numbers.n
    k = (n.bit_length() + 7) // 8
    em = b"\x00\x01" + b"\xff" * (k - len(t) - 3) + b"\x00" + t
    return pow(int.from_bytes(em, "big"), nums.d, n).to_bytes(k, "big")


def rsa_sign_hash(key, hash_byte, data):
    """RSASSA-PKCS1-v1_5 over data with the TLS HashAlgorithm hash_byte."""
    name, prefix = DIGEST_INFO[hash_byte]
    return rsa_sign_block(key, bytes.fromhex(prefix) + hashlib.new(name, data).digest())
