#!/usr/bin/env python3
"""python's imaplib as the reference: logs in, runs the operations given as
JSON lists on the command line and prints one JSON document with their
results.

    imaplib_ref.py HOST PORT USER PASSWORD OP...

OP is a JSON list: ["select", "INBOX"], ["examine", "INBOX"],
["uid", "SEARCH", "ALL"], ["uid", "FETCH", "1:*", "(FLAGS)"],
["search", null, "SUBJECT", "x"], ["fetch", "1", "(BODY.PEEK[])"],
["list", "", "*"], ["status", "INBOX", "(MESSAGES UIDNEXT)"],
["append", "INBOX", "(\\\\Seen)", null, "<mime>"]. Bytes come back as
latin-1 text: data items that are tuples become [head, literal].
"""
import imaplib
import json
import sys


def plain(x):
    if isinstance(x, bytes):
        return x.decode("latin-1")
    if isinstance(x, tuple):
        return [plain(i) for i in x]
    if isinstance(x, list):
        return [plain(i) for i in x]
    return x


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    m = imaplib.IMAP4(host, port)
    m.login(user, password)
    out = []
    for op in sys.argv[5:]:
        a = json.loads(op)
        name, args = a[0], a[1:]
        if name == "append":
            typ, data = m.append(args[0], args[1], args[2], args[3].encode("latin-1"))
        elif name == "search":
            typ, data = m.search(args[0], *args[1:])
        else:
            typ, data = getattr(m, name)(*args)
        out.append({"typ": typ, "data": plain(data)})
    m.logout()
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
