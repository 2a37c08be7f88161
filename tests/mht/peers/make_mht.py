#!/usr/bin/python3
"""Writes MHT archives with python's email library, for the unpacker tests.

    make_mht.py related FILE   a page with images referenced by URL, cid:, name and
                               relative location, two parts named logo.png, one without
                               any name, one whose name holds a space
    make_mht.py direct FILE    parts at a relative path, at a URL and at a path that
                               climbs out of the unpack directory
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


{"related": related, "direct": direct}[sys.argv[1]](sys.argv[2])
