#!/usr/bin/python3
"""Writes MHT archives with python's email library, for the unpacker tests.

    make_mht.py related FILE   a page with images referenced by URL, cid:, name and
                               relative location, two parts named logo.png, one without
                               any name, one whose name holds a space
    make_mht.py direct FILE    parts at a relative path, at a URL and at a path that
                               climbs out of the unpack directory
    make_mht.py mail FILE      an HTML mail with a plain alternative, pictures and a PDF
    make_mht.py plain FILE     a text/plain mail
"""
import sys
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email import encoders

PNG = b"\x89PNG\r\n\x1a\n" + b"P" * 40
GIF = b"GIF89a\x01\x00\x01\x00" + b"G" * 40


def image(data, subtype, location=None, cid=None, name=None):
    p = MIMEBase("image", subtype)
    p.set_payload(data)
    encoders.encode_base64(p)
    if name:
        p.set_param("name", name)
    if location:
        p["Content-Location"] = location
    if cid:
        p["Content-ID"] = "<%s>" % cid
    return p


def related(path):
    html = ("<html><head><title>T</title></head><body>"
            "<img src=\"http://site.example/dir/img/logo.png\">"
            "<img src=\"img/second/logo.png\">"
            "<img src=\"cid:part3@example\">"
            "<img src=\"cid:spaced@example\">"
            "<img src=\"q.gif?x=1#frag\">"
            "<a href=\"http://site.example/dir/a.gif\">a</a>"
            "</body></html>")
    m = MIMEMultipart("related", type="text/html")
    page = MIMEText(html, "html", "utf-8")
    page["Content-Location"] = "http://site.example/dir/page.html"
    m.attach(page)
    m.attach(image(PNG, "png", location="http://site.example/dir/img/logo.png"))
    m.attach(image(PNG + b"2", "png", location="http://site.example/dir/img/second/logo.png"))
    m.attach(image(GIF, "gif", cid="part3@example"))
    m.attach(image(PNG + b"s", "png", cid="spaced@example", name="my logo.png"))
    m.attach(image(GIF + b"q", "gif", location="q.gif?x=1#frag"))
    m.attach(image(GIF + b"a", "gif", location="http://site.example/dir/a.gif"))
    with open(path, "wb") as f:
        f.write(m.as_bytes())


def direct(path):
    m = MIMEMultipart("related", type="text/html")
    page = MIMEText("<html><body><img src=\"images/a.png\"></body></html>", "html", "utf-8")
    m.attach(page)
    m.attach(image(PNG, "png", location="/images/a.png"))
    m.attach(image(PNG, "png", location="http://site.example/b.png"))
    m.attach(image(PNG, "png", location="images/../../x.txt"))
    with open(path, "wb") as f:
        f.write(m.as_bytes())


def mail(path):
    """An HTML mail with a plain alternative, a picture referenced by cid:, a
    picture marked as an attachment that the HTML does not reference, and a PDF."""
    top = MIMEMultipart("mixed")
    top["Subject"] = "pictures"
    top["From"] = "a@example.com"
    top["To"] = "b@example.com"
    alt = MIMEMultipart("alternative")
    alt.attach(MIMEText("plain <text> & more", "plain", "utf-8"))
    rel = MIMEMultipart("related", type="text/html")
    rel.attach(MIMEText("<html><head><title>M</title></head><body><p>pic</p>"
                        "<img src=\"cid:pic1@example\"></body></html>", "html", "utf-8"))
    pic = image(PNG, "png", cid="pic1@example", name="pic.png")
    pic["Content-Disposition"] = "inline; filename=\"pic.png\""
    rel.attach(pic)
    unused = image(GIF, "gif", cid="unused@example", name="unused.gif")
    unused["Content-Disposition"] = "attachment; filename=\"unused.gif\""
    rel.attach(unused)
    alt.attach(rel)
    top.attach(alt)
    pdf = MIMEBase("application", "pdf")
    pdf.set_payload(b"%PDF-1.4 fake")
    encoders.encode_base64(pdf)
    pdf["Content-Disposition"] = "attachment; filename=\"doc.pdf\""
    top.attach(pdf)
    with open(path, "wb") as f:
        f.write(top.as_bytes())


def plain(path):
    m = MIMEText("line one\nline <two> & three\n", "plain", "utf-8")
    m["Subject"] = "plain"
    with open(path, "wb") as f:
        f.write(m.as_bytes())


{"related": related, "direct": direct, "mail": mail, "plain": plain}[sys.argv[1]](sys.argv[2])
