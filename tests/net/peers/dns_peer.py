#!/usr/bin/env python3
"""A scripted DNS server for the MX tests: dns_peer.py PORT

Answers UDP questions on 127.0.0.1:PORT from the table below, whatever the
question's type, with every record of the table entry in the answer section
(also records whose owner is another name than the one asked), and prints
"PORT <n>" once listening. It ends on SIGTERM.
"""
import socket
import struct
import sys

# name asked -> [(owner, type, data)]: type 15 data is (preference, host),
# type 5 data the canonical name.
TABLE = {
    "forged.test": [
        ("someone-else.test", 15, (1, "mail.evil.test")),
        ("forged.test", 15, (10, "mail.forged.test")),
    ],
    "alias.test": [
        ("alias.test", 5, "real.test"),
        ("other.test", 15, (1, "mail.evil.test")),
        ("real.test", 15, (5, "mx.real.test")),
    ],
    "foreign-only.test": [
        ("someone-else.test", 15, (1, "mail.evil.test")),
    ],
}


def encode_name(name):
    out = b""
    for label in name.split("."):
        out += bytes([len(label)]) + label.encode()
    return out + b"\0"


def record(owner, rtype, data):
    if rtype == 15:
        rdata = struct.pack(">H", data[0]) + encode_name(data[1])
    else:
        rdata = encode_name(data)
    return encode_name(owner) + struct.pack(">HHIH", rtype, 1, 60, len(rdata)) + rdata


def answer(query):
    qid = query[:2]
    p = 12
    labels = []
    while query[p]:
        n = query[p]
        labels.append(query[p + 1:p + 1 + n].decode().lower())
        p += 1 + n
    question = query[12:p + 5]
    records = TABLE.get(".".join(labels), [])
    head = qid + struct.pack(">HHHHH", 0x8180 if records else 0x8183, 1, len(records), 0, 0)
    return head + question + b"".join(record(*r) for r in records)


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", int(sys.argv[1])))
    print("PORT %d" % s.getsockname()[1], flush=True)
    while True:
        q, addr = s.recvfrom(4096)
        try:
            s.sendto(answer(q), addr)
        except (IndexError, UnicodeDecodeError):
            pass


main()
