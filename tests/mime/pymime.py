#!/usr/bin/python3
"""python's email package (email.policy.default) as the reference of the
MIME round-trip tests.

    pymime.py dump FILE...       the structure of each message, one block per file
    pymime.py regen IN OUT       each IN/*.eml parsed and written again into OUT
    pymime.py build OUT          messages made with EmailMessage, written into OUT

A dump lists each entity depth first: its path, media type, disposition and
file name, its header fields (addresses as name and bare-address pairs, other
values decoded and with runs of white space made one blank) and its decoded
body (text with CR LF made LF, as UTF-8). A message/rfc822 entity is followed
by the dump of the message it carries. tests/mime/test_mime_python.cpp
writes the same form from the library's tree.
"""

import email
import email.policy
import hashlib
import os
import re
import sys
from email.message import EmailMessage

ADDRESS_FIELDS = {"from", "to", "cc", "bcc", "reply-to", "sender"}
CONTENT_FIELDS = {"content-type", "content-disposition", "content-transfer-encoding"}


def describe(data):
    """Length, the start of the hash, and the bytes themselves when short."""
    out = "%d %s" % (len(data), hashlib.sha256(data).hexdigest()[:16])
    if len(data) <= 200:
        shown = "".join(chr(b) if 0x20 <= b < 0x7F and b != 0x5C else "\\x%02x" % b for b in data)
        out += " [" + shown + "]"
    return out


def collapse(text):
    return re.sub(r"[ \t\r\n]+", " ", text).strip()


def dump(msg, path, out):
    ctype = msg.get_content_type()
    out.append("part " + path)
    out.append(" type " + ctype)
    out.append(" disp " + (msg.get_content_disposition() or "-"))
    out.append(" filename " + (msg.get_filename() or "-"))
    for name, value in msg.items():
        key = name.lower()
        if key in CONTENT_FIELDS:
            continue
        if key in ADDRESS_FIELDS:
            try:
                addresses = value.addresses
            except Exception:
                addresses = ()
            for a in addresses:
                out.append(" addr %s: %s <%s>" % (key, collapse(a.display_name), a.addr_spec))
            continue
        out.append(" header %s: %s" % (key, collapse(str(value))))
    if ctype == "message/rfc822" and msg.is_multipart():
        out.append(" embedded")
        dump(msg.get_payload(0), path + ".m", out)
    elif msg.is_multipart():
        for i, sub in enumerate(msg.get_payload()):
            dump(sub, "%s.%d" % (path, i), out)
    elif msg.get_content_maintype() == "text":
        text = msg.get_content()
        out.append(" text " + describe(text.replace("\r\n", "\n").encode("utf-8")))
    else:
        data = msg.get_payload(decode=True) or b""
        if msg.get_content_maintype() == "multipart":
            # A multipart whose boundary never occurs: its text as a body.
            data = data.replace(b"\r\n", b"\n")
        out.append(" data " + describe(data))


def parse_file(path):
    with open(path, "rb") as f:
        return email.message_from_binary_file(f, policy=email.policy.default)


def cmd_dump(files):
    for path in files:
        out = []
        dump(parse_file(path), "0", out)
        print("=== " + os.path.basename(path))
        print("\n".join(out))


def cmd_regen(indir, outdir):
    for name in sorted(os.listdir(indir)):
        if not name.endswith(".eml"):
            continue
        msg = parse_file(os.path.join(indir, name))
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(msg.as_bytes(policy=email.policy.default))


def built_messages():
    """Messages of the kinds mail programs send, made with EmailMessage."""
    msgs = {}

    m = EmailMessage()
    m["From"] = "Ana Mar\u00eda <ana@example.org>"
    m["To"] = "Bj\u00f6rn <bjorn@example.net>, plain@example.com"
    m["Subject"] = "Caf\u00e9 \u2014 r\u00e9sum\u00e9 attached, a subject long enough to be folded by the generator"
    m.set_content("Hello,\nthe r\u00e9sum\u00e9 is attached.\n")
    m.add_alternative("<p>Hello, the <b>r\u00e9sum\u00e9</b> is attached.</p>\n", subtype="html")
    m.add_attachment(bytes(range(256)) * 40, maintype="application", subtype="octet-stream",
                     filename="r\u00e9sum\u00e9 2024.bin")
    msgs["py-alternative-with-attachment.eml"] = m

    m = EmailMessage()
    m["From"] = "sender@example.org"
    m["To"] = "\u5c71\u7530 <yamada@example.jp>"
    m["Subject"] = "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d"
    m.set_content("\u65e5\u672c\u8a9e\u306e\u672c\u6587\u3067\u3059\u3002\n", charset="iso-2022-jp",
                  cte="7bit")
    msgs["py-iso-2022-jp.eml"] = m

    m = EmailMessage()
    m["From"] = "a@example.org"
    m["Subject"] = "related"
    m.set_content("<html><body><img src=\"cid:logo@x\"></body></html>\n", subtype="html")
    m.add_related(b"\x89PNG\r\n\x1a\n" + bytes(500), maintype="image", subtype="png", cid="<logo@x>")
    msgs["py-related.eml"] = m

    inner = EmailMessage()
    inner["From"] = "inner@example.org"
    inner["Subject"] = "the original"
    inner.set_content("Inner text in Latin-1: \u00e0 \u00e9 \u00ee\n", charset="iso-8859-1",
                      cte="quoted-printable")
    inner.add_attachment(b"PDF-ish\x00\x01\x02", maintype="application", subtype="pdf", filename="x.pdf")
    m = EmailMessage()
    m["From"] = "fwd@example.org"
    m["Subject"] = "Fwd: the original"
    m.set_content("See the forwarded message.\n")
    m.add_attachment(inner)
    msgs["py-forward-rfc822.eml"] = m

    m = EmailMessage()
    m["Subject"] = "8bit and charsets"
    m.set_content("Cyrillic: \u043f\u0440\u0438\u0432\u0435\u0442\n", charset="koi8-r", cte="8bit")
    m.add_attachment("Windows text: \u201cquoted\u201d \u20ac\n", subtype="plain", charset="windows-1252",
                     cte="quoted-printable", filename="cp1252.txt")
    m.add_attachment("\u4e2d\u6587\u5185\u5bb9\n", subtype="plain", charset="gb2312", cte="base64")
    msgs["py-charsets.eml"] = m
    return msgs


def cmd_build(outdir):
    for name, msg in built_messages().items():
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(msg.as_bytes(policy=email.policy.default))
        smtp = name.replace(".eml", "-crlf.eml")
        with open(os.path.join(outdir, smtp), "wb") as f:
            f.write(msg.as_bytes(policy=email.policy.SMTP))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "dump":
        cmd_dump(sys.argv[2:])
    elif len(sys.argv) == 4 and sys.argv[1] == "regen":
        cmd_regen(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 3 and sys.argv[1] == "build":
        cmd_build(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
