#!/usr/bin/python3
"""A scripted SFTP version-3 server for the tests, run by sshd as the sftp
subsystem on stdin and stdout. It serves one file of FILE_SIZE known bytes
under any name, keeps uploads in memory, and misbehaves as the mode file
(argv[1], read once per session) says:

  normal     a plain server
  short      DATA replies carry at most 1000 bytes (legal; caps do this)
  shortfile  STAT gives FILE_SIZE, but the file ends at half of it
  errread    a READ at or after half the file gets STATUS 4 (failure)
  endless    STAT gives no size and every READ gets STATUS 4
  writefail  a WRITE at or after the last 32000 bytes gets STATUS 4
  hugelen    the reply to a READ has a length field of 0x7fffffff
  tinylen    the reply to a STAT has a length field of 2
  foreign    every reply is preceded by a STATUS for a request id never sent
  v6         answers INIT with version 6, a "FILENAME-CHARSET" extension of
             iso-8859-1, ATTRS in the version-6 layout and the end-of-file
             flag on the last DATA reply
  v2         answers INIT with version 2
  manyext    answers INIT with version 3 and 4000 extensions, the last a
             "filename-charset" of iso-8859-1
  evilnames  listings hold names that leave the directory ("../x", "a/b",
             "..") beside one plain file, "ok.txt"
  reverse    READs that arrive together are answered last first (a server
             with several reads in flight may finish them in any order)

Writes the requests it saw to the log file argv[2], one a line.
"""
import os
import select
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sftp_wire import parse_string, read_exact, string  # noqa: E402

FILE_SIZE = 200000
CONTENT = bytes((i * 7 + 3) & 0xFF for i in range(FILE_SIZE))

mode = open(sys.argv[1]).read().strip() if len(sys.argv) > 1 else "normal"
logf = open(sys.argv[2], "a") if len(sys.argv) > 2 else None
# Unbuffered, so that select() tells whether another request is waiting.
inp = sys.stdin.buffer.raw
out = sys.stdout.buffer
held = []
uploads = {}
listed = False


def log(line):
    if logf:
        logf.write(line + "\n")
        logf.flush()


def release_held():
    if len(held) > 1:
        log("reordered %d" % len(held))
    while held:
        out.write(held.pop())
    out.flush()


def send(ptype, body, rid=None):
    if mode == "reverse" and ptype == 103:
        held.append(struct.pack(">I", len(body) + 5) + bytes([ptype]) + struct.pack(">I", rid) + body)
        if not select.select([inp], [], [], 0.05)[0]:
            release_held()
        return
    release_held()
    if mode == "foreign" and rid is not None:
        junk = bytes([101]) + struct.pack(">I", 0x7777) + struct.pack(">I", 4) + string(b"stale") + string(b"")
        out.write(struct.pack(">I", len(junk)) + junk)
    payload = bytes([ptype]) + (struct.pack(">I", rid) if rid is not None else b"") + body
    out.write(struct.pack(">I", len(payload)) + payload)
    out.flush()


def status(rid, code, msg):
    send(101, struct.pack(">I", code) + string(msg.encode()) + string(b""), rid)


def attrs(size):
    if mode == "v6":
        return struct.pack(">IBQIq", 0x1 | 0x4 | 0x20, 1, size or 0, 0o100640, 1234567890)
    if size is None:
        return struct.pack(">I", 0x4) + struct.pack(">I", 0o100644)
    return struct.pack(">IQI", 0x5, size, 0o100644)


while True:
    length = struct.unpack(">I", read_exact(inp, 4))[0]
    pkt = read_exact(inp, length)
    ptype = pkt[0]
    if ptype == 1:
        asked = struct.unpack(">I", pkt[1:5])[0]
        log("init %d" % asked)
        if mode == "v6":
            send(2, struct.pack(">I", 6) + string(b"FILENAME-CHARSET") + string(b"iso-8859-1"))
        elif mode == "v2":
            send(2, struct.pack(">I", 2))
        elif mode == "manyext":
            exts = b"".join(string(b"x-%d@vorn.test" % i) + string(b"value %d" % i) for i in range(3999))
            send(2, struct.pack(">I", 3) + exts + string(b"filename-charset") + string(b"iso-8859-1"))
        else:
            send(2, struct.pack(">I", 3))
        continue
    rid = struct.unpack(">I", pkt[1:5])[0]
    body = pkt[5:]
    log("type %d" % ptype)
    if ptype in (7, 8, 17):
        if mode == "tinylen":
            out.write(struct.pack(">I", 2) + b"\x69\x00")
            out.flush()
            continue
        size = None if mode == "endless" else FILE_SIZE
        if ptype != 8:
            name, _ = parse_string(body, 0)
            if name in uploads:
                size = len(uploads[name])
        send(105, attrs(size), rid)
    elif ptype == 3:
        name, _ = parse_string(body, 0)
        flags = struct.unpack(">I", body[len(name) + 4:len(name) + 8])[0]
        if mode == "v6":
            access = flags
            flags = struct.unpack(">I", body[len(name) + 8:len(name) + 12])[0]
            log("open %s access %x flags %x" % (name.hex(), access, flags))
            if access & 0x2:
                uploads[name] = bytearray()
        elif flags & 0x2:
            log("open %s v3flags %x" % (name.hex(), flags))
            uploads[name] = bytearray()
        send(102, string(b"H" + name[:20]), rid)
    elif ptype == 5:
        handle, off = parse_string(body, 0)
        offset, want = struct.unpack(">QI", body[off:off + 12])
        log("read %d %d" % (offset, want))
        end = FILE_SIZE // 2 if mode == "shortfile" else FILE_SIZE
        if mode == "hugelen":
            out.write(struct.pack(">I", 0x7FFFFFFF) + bytes([103]) + struct.pack(">I", rid))
            out.flush()
            continue
        if mode == "endless" or (mode == "errread" and offset >= FILE_SIZE // 2):
            status(rid, 4, "Failure")
            continue
        if offset >= end:
            status(rid, 1, "End of file")
            continue
        n = min(want, end - offset)
        if mode == "short":
            n = min(n, 1000)
        eof_flag = b"\x01" if mode == "v6" and offset + n >= end else b""
        send(103, string(CONTENT[offset:offset + n]) + eof_flag, rid)
    elif ptype == 6:
        handle, off = parse_string(body, 0)
        offset = struct.unpack(">Q", body[off:off + 8])[0]
        data, _ = parse_string(body, off + 8)
        name = handle[1:]
        total = int(open(sys.argv[1] + ".size").read()) if mode == "writefail" else 0
        if mode == "writefail" and offset + len(data) > total - 32000:
            status(rid, 4, "No space left on device")
            continue
        buf = uploads.setdefault(name, bytearray())
        if len(buf) < offset + len(data):
            buf.extend(b"\0" * (offset + len(data) - len(buf)))
        buf[offset:offset + len(data)] = data
        status(rid, 0, "Success")
    elif ptype == 4:
        status(rid, 0, "Success")
    elif ptype == 11:
        send(102, string(b"D"), rid)
        listed = False
    elif ptype == 12:
        if listed:
            status(rid, 1, "End of file")
            continue
        listed = True
        names = [b"../escape.txt", b"a/b.txt", b"..", b"..\\up.txt", b"ok.txt"]
        body = struct.pack(">I", len(names))
        for n in names:
            body += string(n) + string(b"-rw-r--r-- 1 u g " + n) + attrs(FILE_SIZE)
        send(104, body, rid)
    elif ptype == 16:
        send(104, struct.pack(">I", 1) + string(b"/fake") + string(b"/fake") + attrs(0), rid)
    else:
        status(rid, 8, "Unsupported")
