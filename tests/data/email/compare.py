# Compares a description of an e-mail made by the library's tests with what
# python's email package (policy=default) reads from the same MIME file.
#
#   python3 compare.py MESSAGE.eml DESCRIPTION.txt
#
# The description has one tab-separated line per item:
#   H <name> <decoded value>                  a top-level header field
#   A <field> <display name> <address>         one address of From/To/Cc
#   P <path> <type> <charset> <disposition> <filename> <body digest>
# where path numbers the leaves and multiparts depth first ("0", "0.1", ...)
# and the digest is the sha256 of the decoded body: text bodies as UTF-8 with
# LF line ends and no trailing line ends, other bodies as bytes.
# Prints "OK" or one line per difference.
import codecs
import email
import email.policy
import hashlib
import sys


def canon_charset(name):
    if not name:
        return ""
    try:
        return codecs.lookup(name).name
    except LookupError:
        return name.lower()


def digest(part):
    if part.get_content_maintype() == "text":
        if part.get_content_charset() is None:
            # No charset: the bytes as they are.
            text = (part.get_payload(decode=True) or b"").decode("utf-8", "surrogateescape")
        else:
            text = part.get_content()
        text = text.replace("\r\n", "\n").replace("\r", "\n").rstrip("\n")
        return hashlib.sha256(text.encode("utf-8", "surrogateescape")).hexdigest()
    data = part.get_payload(decode=True) or b""
    return hashlib.sha256(data).hexdigest()


def describe(msg):
    lines = []
    for name in ("subject",):
        if msg[name] is not None:
            lines.append("H\t%s\t%s" % (name, str(msg[name])))
    for field in ("from", "to", "cc"):
        h = msg[field]
        if h is None:
            continue
        for a in h.addresses:
            lines.append("A\t%s\t%s\t%s" % (field, a.display_name, a.addr_spec))

    def walk(part, path):
        ctype = part.get_content_type()
        if part.is_multipart():
            lines.append("P\t%s\t%s\t\t\t\t" % (path, ctype))
            for i, sub in enumerate(part.iter_parts()):
                walk(sub, "%s.%d" % (path, i))
            return
        disp = part.get_content_disposition() or ""
        fname = part.get_filename() or ""
        cs = canon_charset(part.get_content_charset()) if part.get_content_maintype() == "text" else ""
        lines.append("P\t%s\t%s\t%s\t%s\t%s\t%s" % (path, ctype, cs, disp, fname, digest(part)))

    walk(msg, "0")
    return lines


def canon_line(line):
    f = line.split("\t")
    if f[0] == "P" and len(f) > 3:
        f[3] = canon_charset(f[3])
        f[2] = f[2].lower()
    return "\t".join(f)


def main():
    with open(sys.argv[1], "rb") as fh:
        msg = email.message_from_binary_file(fh, policy=email.policy.default)
    theirs = describe(msg)
    with open(sys.argv[2], encoding="utf-8") as fh:
        ours = [canon_line(l.rstrip("\n")) for l in fh if l.strip()]
    theirs = [canon_line(l) for l in theirs]
    if ours == theirs:
        print("OK")
        return
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else "<none>"
        b = theirs[i] if i < len(theirs) else "<none>"
        if a != b:
            print("ours:   %s\npython: %s" % (a, b))


main()
