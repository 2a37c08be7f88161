# Writes the python-made message fixtures of the e-mail tests (run once; the
# outputs are committed): python3 make_fixtures.py OUTDIR
import email.message
import email.policy
import os
import sys
from email.header import Header
from email.mime.text import MIMEText

out = sys.argv[1]


def save(name, msg, policy=email.policy.default):
    with open(os.path.join(out, name), "wb") as fh:
        fh.write(msg.as_bytes(policy=policy))


def base(subject):
    m = email.message.EmailMessage()
    m["Subject"] = subject
    m["From"] = "J\u00fcrgen M\u00fcller <juergen@example.com>"
    m["To"] = "\"Smith, John\" <john@example.org>, bob@example.net"
    m["Cc"] = "\u0418\u0432\u0430\u043d <ivan@example.ru>"
    m["Date"] = "Tue, 15 Nov 1994 08:12:31 -0500"
    m["Message-ID"] = "<fixture-" + subject.encode("ascii", "replace").decode().replace(" ", "-") + "@example.com>"
    return m


m = base("Plain utf-8 \u2013 caf\u00e9")
m.set_content("Hello \u2013 caf\u00e9\nSecond line\n")
save("py_plain_utf8.eml", m)

m = base("Alternatives")
m.set_content("Plain version \u20ac\n")
m.add_alternative("<html><body><p>HTML version \u20ac</p></body></html>\n", subtype="html")
save("py_alternative.eml", m)

m = base("Files")
m.set_content("See attached.\n")
m.add_attachment(bytes(range(256)) * 20, maintype="application", subtype="octet-stream",
                 filename="r\u00e9sum\u00e9 f\u00fcr Z\u00fcrich.bin")
m.add_attachment("a,b\n1,2\n", subtype="csv", filename="table.csv")
m.add_attachment(b"%PDF-1.4 fake", maintype="application", subtype="pdf", filename="plain.pdf")
save("py_attachments.eml", m)

m = base("Related")
m.set_content("Text version\n")
m.add_alternative("<html><body><img src=\"cid:logo@example.com\"></body></html>\n", subtype="html")
m.get_payload()[1].add_related(b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04"
                              b"\x01\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                              maintype="image", subtype="gif", cid="<logo@example.com>", filename="logo.gif")
save("py_related.eml", m)

# Headers and bodies in other charsets, written with the compat32 policy
# so the encoded words keep their own charsets.
for name, cs, subject, body in [
    ("py_latin1.eml", "iso-8859-1", "Gr\u00fc\u00dfe aus K\u00f6ln", "Sch\u00f6ne Gr\u00fc\u00dfe\n"),
    ("py_koi8r.eml", "koi8-r", "\u041f\u0440\u0438\u0432\u0435\u0442", "\u0414\u043e\u0431\u0440\u044b\u0439 \u0434\u0435\u043d\u044c\n"),
    ("py_iso2022jp.eml", "iso-2022-jp", "\u65e5\u672c\u8a9e\u306e\u4ef6\u540d", "\u3053\u3093\u306b\u3061\u306f\n"),
    ("py_euckr.eml", "euc-kr", "\ud55c\uad6d\uc5b4 \uc81c\ubaa9", "\uc548\ub155\ud558\uc138\uc694\n"),
    ("py_cp1251.eml", "windows-1251", "\u041e\u0442\u0447\u0451\u0442", "\u041f\u0440\u0438\u0432\u0435\u0442\n"),
]:
    t = MIMEText(body, "plain", cs)
    t["Subject"] = Header(subject, cs)
    t["From"] = "%s <sender@example.com>" % Header(subject[:3], cs).encode()
    t["To"] = "rcpt@example.com"
    t["Date"] = "Wed, 16 Nov 1994 10:00:00 +0200"
    save(name, t, policy=email.policy.compat32)

m = base("Nested")
m.set_content("outer text\n")
m.add_alternative("<html><body><b>outer</b><img src=\"cid:i1@x\"></body></html>\n", subtype="html")
m.get_payload()[1].add_related(b"\x89PNG\r\n\x1a\n" + b"\x00" * 30, maintype="image", subtype="png",
                              cid="<i1@x>", filename="i1.png")
m.add_attachment(b"zip-ish \x00\x01\x02", maintype="application", subtype="zip", filename="a.zip")
save("py_nested.eml", m)
