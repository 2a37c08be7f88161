# Writes multi-entry-python.cf: a two-entry cache file laid out by hand, with
# the header and content compressed by python's bz2, to check the reader
# against a writer that is not ours. Run: python3 make_multi_entry.py
import bz2
import struct
import zlib

MARKER = 0xB394A7E1


def headed(data):
    return struct.pack("<II", MARKER, len(data)) + (bz2.compress(data) if data else b"")


def entry(url, header, content, etag, compress, success_day):
    flags = 2 if compress else 0
    stored_header = headed(header + b"\0")
    stored_content = headed(content) if compress else content
    u = url + b"\0"
    fixed = struct.pack("<II", zlib.crc32(etag) if etag else 0, zlib.crc32(content) if content else 0)
    fixed += bytes([0 if success_day else 1, flags, 5, 9])
    fixed += bytes([26, 3, 14, 12]) + bytes([26, 3, success_day, 12])
    fixed += struct.pack("<III", len(u), len(stored_header), len(stored_content))
    return fixed + u + stored_header + stored_content


entries = [
    (b"http://a.test/page.html", b"Content-Type: text/html", b"<p>python page</p>" * 20, b'"p1"', True, 14),
    (b"http://a.test/logo.gif", b"Content-Type: image/gif", b"GIF89a", b"", False, 0),
]
out = bytearray(8 + 8 * 10)
struct.pack_into("<II", out, 0, 10, len(entries))
for i, e in enumerate(entries):
    offset = len(out)
    struct.pack_into("<II", out, 8 + 8 * i, offset, zlib.crc32(e[0]))
    out += entry(*e)
open("multi-entry-python.cf", "wb").write(bytes(out))
