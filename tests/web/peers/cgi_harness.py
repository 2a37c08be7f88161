#!/usr/bin/env python3
"""Runs a CGI program the way a web server does: the CGI environment and the
request body on standard input.

    cgi_harness.py PROGRAM OUTFILE REQUEST.json

REQUEST holds "method", "query", "env" (more variables), "cwd", and the body as
one of "urlencoded" (a list of [name, value] pairs, encoded with urllib),
"multipart" (a list of {"name", "filename"?, "type"?, "hex"} parts, built
with python's email package), "raw" (hex, with "content_type"). For a multipart body
OUTFILE.py gets the parts as python's email parser reads them back. "length"
overrides CONTENT_LENGTH. The program's exit status is printed.
"""
import email.generator
import email.mime.base
import email.mime.multipart
import email.parser
import email.policy
import io
import json
import os
import subprocess
import sys
import urllib.parse


def multipart_body(parts):
    msg = email.mime.multipart.MIMEMultipart("form-data")
    for p in parts:
        maintype, subtype = p.get("type", "text/plain").split("/", 1)
        part = email.mime.base.MIMEBase(maintype, subtype)
        del part["MIME-Version"]
        if "type" not in p:
            del part["Content-Type"]
        part.set_payload(bytes.fromhex(p["hex"]))
        disp = 'form-data; name="%s"' % p["name"]
        if "filename" in p:
            disp += '; filename="%s"' % p["filename"]
        part["Content-Disposition"] = disp
        msg.attach(part)
    out = io.BytesIO()
    email.generator.BytesGenerator(out, policy=email.policy.HTTP).flatten(msg)
    raw = out.getvalue()
    head, body = raw.split(b"\r\n\r\n", 1)
    ctype = [l for l in head.split(b"\r\n") if l.lower().startswith(b"content-type:")][0]
    return ctype.split(b":", 1)[1].strip().decode(), body


def python_reading(content_type, body, path):
    """The parts as python's own parser reads the body back: E lines."""
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + content_type.encode() + b"\r\n\r\n" + body)
    with open(path, "w") as f:
        for part in msg.iter_parts():
            filename = part.get_filename()
            f.write("E %s\t%s\t%s\n" % (part.get_param("name", header="content-disposition"),
                                         "-" if filename is None else filename,
                                         part.get_payload(decode=True).hex()))


def main():
    program, outfile, requestfile = sys.argv[1:4]
    request = json.load(open(requestfile))
    env = {"PATH": os.environ.get("PATH", "/usr/bin"), "VORN_CGI_CHILD_OUT": outfile,
           "GATEWAY_INTERFACE": "CGI/1.1", "SERVER_PROTOCOL": "HTTP/1.1"}
    for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LD_LIBRARY_PATH"):
        if k in os.environ:
            env[k] = os.environ[k]
    if request.get("method") is not None:
        env["REQUEST_METHOD"] = request["method"]
    if request.get("query") is not None:
        env["QUERY_STRING"] = request["query"]
    body = b""
    if "urlencoded" in request:
        body = urllib.parse.urlencode([tuple(p) for p in request["urlencoded"]]).encode()
        env["CONTENT_TYPE"] = "application/x-www-form-urlencoded"
    elif "multipart" in request:
        env["CONTENT_TYPE"], body = multipart_body(request["multipart"])
        python_reading(env["CONTENT_TYPE"], body, outfile + ".py")
    elif "raw" in request:
        body = bytes.fromhex(request["raw"])
        env["CONTENT_TYPE"] = request.get("content_type", "application/octet-stream")
    if body or "length" in request:
        env["CONTENT_LENGTH"] = str(request.get("length", len(body)))
    env.update(request.get("env", {}))
    proc = subprocess.run([program, "--gtest_filter=CgiChild.Run"], input=body, env=env,
                          cwd=request.get("cwd"), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
    sys.stderr.buffer.write(proc.stderr)
    print("EXIT %d" % proc.returncode)


if __name__ == "__main__":
    main()
