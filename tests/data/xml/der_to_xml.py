#!/usr/bin/env python3
"""Writes the XML form of a DER structure (PEM accepted) to stdout:
<sequence>, <set>, <contextSpecific tag="N" constructed="0|1">, <oid> with
the dotted value, string types with their text, everything else as hex.

    der_to_xml.py CERT            # XML of the certificate
    der_to_xml.py --find DIR      # first certificate in DIR whose subject
                                  # and issuer CN are PrintableStrings
"""
import base64
import os
import sys
from xml.sax.saxutils import escape

NAMES = {0x01: "bool", 0x02: "int", 0x03: "bits", 0x04: "octets", 0x05: "null", 0x06: "oid",
         0x0C: "utf8", 0x13: "printable", 0x14: "t61", 0x16: "ia5", 0x17: "utctime",
         0x18: "gentime", 0x1E: "bmp"}
TEXT = {0x0C, 0x13, 0x14, 0x16, 0x17, 0x18}


def der_of(path):
    data = open(path, "rb").read()
    if b"-----BEGIN" in data:
        body = data.split(b"-----")[2]
        return base64.b64decode(b"".join(body.split()))
    return data


def tlv(b, i):
    t = b[i]
    n = b[i + 1]
    i += 2
    if n & 0x80:
        k = n & 0x7F
        n = int.from_bytes(b[i:i + k], "big")
        i += k
    return t, b[i:i + n], i + n


def oid_text(v):
    parts, acc = [], 0
    for byte in v:
        acc = (acc << 7) | (byte & 0x7F)
        if not byte & 0x80:
            parts.append(acc)
            acc = 0
    first = min(parts[0] // 40, 2)
    return ".".join(str(x) for x in [first, parts[0] - 40 * first] + parts[1:])


def conv(b, out):
    i = 0
    while i < len(b):
        t, v, i = tlv(b, i)
        if t in (0x30, 0x31):
            name = "sequence" if t == 0x30 else "set"
            out.append("<%s>" % name)
            conv(v, out)
            out.append("</%s>" % name)
        elif t & 0xC0 == 0x80:
            cons = 1 if t & 0x20 else 0
            out.append('<contextSpecific tag="%d" constructed="%d">' % (t & 0x1F, cons))
            if cons:
                conv(v, out)
            else:
                out.append(v.hex().upper())
            out.append("</contextSpecific>")
        else:
            name = NAMES.get(t, "unknown")
            if t == 0x06:
                text = oid_text(v)
            elif t in TEXT:
                text = escape(v.decode("latin-1"))
            else:
                text = v.hex().upper()
            out.append("<%s>%s</%s>" % (name, text, name))


def cn_types(der):
    """Tag bytes of the issuer CN and subject CN values."""
    found = []

    def walk(b):
        i = 0
        while i < len(b):
            t, v, i = tlv(b, i)
            if t in (0x30, 0x31):
                walk(v)
            elif t == 0x06 and oid_text(v) == "2.5.4.3" and i < len(b):
                found.append(b[i])

    _, tbs, _ = tlv(der, 0)
    _, body, _ = tlv(tbs, 0)
    walk(body)
    return found


def main():
    if sys.argv[1] == "--find":
        for name in sorted(os.listdir(sys.argv[2])):
            path = os.path.join(sys.argv[2], name)
            try:
                types = cn_types(der_of(path))
            except Exception:
                continue
            if len(types) == 2 and types == [0x13, 0x13]:
                print(path)
                return
        return
    out = []
    conv(der_of(sys.argv[1]), out)
    print("".join(out))


main()
