#!/usr/bin/python3
"""Reads an MHT or EML file with python's email parser.

    mht_describe.py FILE          one line per leaf part:
                                  type<TAB>charset<TAB>location<TAB>cid<TAB>md5<TAB>length
    mht_describe.py FILE text N   the decoded text of leaf part N
    mht_describe.py FILE header NAME   the top-level header NAME (empty when absent)
"""
import email
import email.policy
import hashlib
import sys


def leaves(msg):
    return [p for p in msg.walk() if not p.is_multipart()]


def main():
    with open(sys.argv[1], "rb") as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    if len(sys.argv) > 3 and sys.argv[2] == "text":
        part = leaves(msg)[int(sys.argv[3])]
        sys.stdout.write(part.get_content())
        return
    if len(sys.argv) > 3 and sys.argv[2] == "header":
        sys.stdout.write(str(msg.get(sys.argv[3], "")))
        return
    print("TOP\t%s\t%s" % (msg.get_content_type(), msg.get_param("type", "")))
    for p in leaves(msg):
        body = p.get_payload(decode=True) or b""
        print("\t".join([p.get_content_type(), p.get_content_charset() or "",
                         str(p.get("Content-Location", "")), str(p.get("Content-ID", "")),
                         hashlib.md5(body).hexdigest(), str(len(body))]))


main()
