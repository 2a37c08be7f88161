"""The SFTP wire pieces the scripted servers of the tests share: reading a
packet's bytes, and SSH strings (RFC 4251 5) written and read."""
import struct
import sys


def read_exact(inp, n):
    """n bytes of inp; the server ends when the client has gone."""
    b = b""
    while len(b) < n:
        c = inp.read(n - len(b))
        if not c:
            sys.exit(0)
        b += c
    return b


def string(b):
    return struct.pack(">I", len(b)) + b


def parse_string(b, off):
    n = struct.unpack(">I", b[off:off + 4])[0]
    return b[off + 4:off + 4 + n], off + 4 + n
