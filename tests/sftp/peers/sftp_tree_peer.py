#!/usr/bin/env python3
"""A scripted SFTP server (protocol version 3) that serves a tree a JSON
file describes, run by the test sshd as its sftp subsystem:

    sftp_tree_peer.py SCRIPT LOG

SCRIPT holds {"dirs": {PATH: [[NAME, KIND, SIZE, MODE], ...], ...},
"files": {PATH: CONTENT, ...}} with every path, name and content in hex (a
name may hold any byte, a NUL among them); KIND is "file", "dir", "link" or
"fifo" and MODE the permission bits to report (the type bits are added).
OPENDIR of a listed directory and READDIR give its entries in one NAME
reply, then end of file. A file not in "files" reads as "EVIL " and its
path, so that a client that fetches a path it should not have asked for
writes bytes the test recognises. Every request is written to LOG as its
name and its path in hex, one a line.
"""
import json
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sftp_wire import parse_string, read_exact, string  # noqa: E402

TYPE_BITS = {"file": 0o100000, "dir": 0o040000, "link": 0o120000, "fifo": 0o010000}
MTIME = 1500000000

script = json.load(open(sys.argv[1]))
DIRS = {bytes.fromhex(p): [(bytes.fromhex(n), k, s, m) for n, k, s, m in entries]
        for p, entries in script.get("dirs", {}).items()}
FILES = {bytes.fromhex(p): bytes.fromhex(c) for p, c in script.get("files", {}).items()}
logf = open(sys.argv[2], "a")
inp = sys.stdin.buffer
out = sys.stdout.buffer
handles = {}
next_handle = [0]


def log(what, path=b""):
    logf.write("%s %s\n" % (what, path.hex()))
    logf.flush()


def send(ptype, body, rid=None):
    payload = bytes([ptype]) + (struct.pack(">I", rid) if rid is not None else b"") + body
    out.write(struct.pack(">I", len(payload)) + payload)
    out.flush()


def status(rid, code, msg):
    send(101, struct.pack(">I", code) + string(msg.encode()) + string(b""), rid)


def attrs(kind, size, mode):
    return struct.pack(">IQIII", 0x1 | 0x4 | 0x8, size, TYPE_BITS[kind] | mode, MTIME, MTIME)


def content(path):
    return FILES.get(path, b"EVIL " + path)


def attrs_of(path):
    if path in DIRS:
        return attrs("dir", 0, 0o755)
    return attrs("file", len(content(path)), 0o644)


def new_handle(path, listing):
    next_handle[0] += 1
    h = b"H%d" % next_handle[0]
    handles[h] = [path, listing]
    return h


while True:
    length = struct.unpack(">I", read_exact(inp, 4))[0]
    pkt = read_exact(inp, length)
    ptype = pkt[0]
    if ptype == 1:
        send(2, struct.pack(">I", 3))
        continue
    rid = struct.unpack(">I", pkt[1:5])[0]
    body = pkt[5:]
    if ptype in (7, 17):  # LSTAT, STAT
        path, _ = parse_string(body, 0)
        log("stat", path)
        if path in DIRS or path in FILES:
            send(105, attrs_of(path), rid)
        else:
            status(rid, 2, "No such file")
    elif ptype == 8:  # FSTAT
        h, _ = parse_string(body, 0)
        send(105, attrs_of(handles[h][0]), rid)
    elif ptype == 3:  # OPEN
        path, _ = parse_string(body, 0)
        log("open", path)
        send(102, string(new_handle(path, None)), rid)
    elif ptype == 5:  # READ
        h, off = parse_string(body, 0)
        offset, want = struct.unpack(">QI", body[off:off + 12])
        data = content(handles[h][0])
        if offset >= len(data):
            status(rid, 1, "End of file")
        else:
            send(103, string(data[offset:offset + want]), rid)
    elif ptype == 4:  # CLOSE
        h, _ = parse_string(body, 0)
        handles.pop(h, None)
        status(rid, 0, "Success")
    elif ptype == 11:  # OPENDIR
        path, _ = parse_string(body, 0)
        log("opendir", path)
        if path not in DIRS:
            status(rid, 2, "No such file")
            continue
        send(102, string(new_handle(path, list(DIRS[path]))), rid)
    elif ptype == 12:  # READDIR
        h, _ = parse_string(body, 0)
        entries = handles[h][1]
        if not entries:
            status(rid, 1, "End of file")
            continue
        handles[h][1] = []
        reply = struct.pack(">I", len(entries))
        for name, kind, size, mode in entries:
            reply += string(name) + string(b"-rw-r--r-- 1 u g " + name) + attrs(kind, size, mode)
        send(104, reply, rid)
    elif ptype == 13:  # REMOVE
        path, _ = parse_string(body, 0)
        log("remove", path)
        status(rid, 0, "Success")
    elif ptype == 16:  # REALPATH
        path, _ = parse_string(body, 0)
        send(104, struct.pack(">I", 1) + string(path) + string(path) + attrs("dir", 0, 0o755), rid)
    else:
        log("type%d" % ptype)
        status(rid, 8, "Unsupported")
