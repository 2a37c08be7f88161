#!/usr/bin/env python3
"""A scripted HTTP/1.1 server for the HTTP engine's tests: what a real server
does well-behaved (echo, redirects, chunked and gzip bodies, uploads,
cookies) and what a bad one does (stalls, closes mid-body, contradictory
lengths, enormous chunk sizes and headers), plus the checkers that nginx
cannot be: Digest (RFC 7616, MD5 and SHA-256), NTLMv2, OAuth 1.0a
(RFC 5849), S3 signature version 2 and the OAuth2 JWT bearer grant.

    http_peer.py [--ntlm USER PASSWORD DOMAIN] [--jwt-key PUBLIC.pem]
                 [--tls CHAIN.pem KEY.pem [--tls13]]

With --tls it speaks HTTPS through python's ssl module (its defaults:
TLS 1.2 and 1.3; with --tls13 TLS 1.3 alone), presenting the chain. Prints "PORT <n>" once listening
on 127.0.0.1. Connections are kept alive.
Every request line is printed ("REQ <line>") so tests can count requests.
"""
import base64
import email.parser
import email.policy
import gzip
import hashlib
import hmac
import json
import os
import re
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import zlib

DIGEST_USER = "alice"
DIGEST_PASSWORD = "wonder land"
OAUTH_CONSUMER_SECRET = "kd94hf93k423kf44"
OAUTH_TOKEN_SECRET = "pfkkdhi9sl3r4s00"
S3_ACCESS_KEY = "AKIAIOSFODNN7EXAMPLE"
S3_SECRET_KEY = "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY"
NTLM = None
JWT_KEY = None
NONCES = {}
TLS = None
LOCK = threading.Lock()


def log(text):
    with LOCK:
        print(text, flush=True)


class Request:
    def __init__(self, line, headers, body, raw):
        self.line = line
        self.method, self.target, self.version = (line.split(" ") + ["", "", ""])[:3]
        self.headers = headers
        self.body = body
        self.raw = raw
        url = self.target
        if url.startswith("http://"):
            url = "/" + url.split("/", 3)[3] if url.count("/") >= 3 else "/"
        self.path, _, self.query = url.partition("?")
        self.args = urllib.parse.parse_qs(self.query, keep_blank_values=True)

    def header(self, name):
        for n, v in self.headers:
            if n.lower() == name.lower():
                return v
        return None

    def arg(self, name, default=None):
        v = self.args.get(name)
        return v[0] if v else default


def read_request(rfile):
    line = rfile.readline(65537)
    while line in (b"\r\n", b"\n"):
        line = rfile.readline(65537)
    if not line:
        return None
    raw = line
    headers = []
    while True:
        h = rfile.readline(65537)
        if not h:
            return None
        raw += h
        if h in (b"\r\n", b"\n"):
            break
        name, _, value = h.decode("latin-1").partition(":")
        headers.append((name.strip(), value.strip()))
    req = Request(line.decode("latin-1").strip(), headers, b"", raw)
    te = req.header("Transfer-Encoding")
    if req.header("Expect") and "100-continue" in req.header("Expect").lower():
        req.expect = True
    else:
        req.expect = False
    req.pending_body = None
    if te and te.lower() == "chunked":
        req.pending_body = ("chunked", 0)
    elif req.header("Content-Length"):
        req.pending_body = ("length", int(req.header("Content-Length")))
    return req


def read_body(rfile, req):
    if req.pending_body is None:
        return b""
    kind, n = req.pending_body
    req.pending_body = None
    if kind == "length":
        data = b""
        while len(data) < n:
            d = rfile.read(n - len(data))
            if not d:
                break
            data += d
        return data
    data = b""
    while True:
        size = int(rfile.readline().split(b";")[0].strip(), 16)
        if size == 0:
            while rfile.readline() not in (b"\r\n", b"\n", b""):
                pass
            return data
        data += rfile.read(size)
        rfile.readline()


def response(status, reason, headers=(), body=b"", length=True):
    out = "HTTP/1.1 %d %s\r\n" % (status, reason)
    for n, v in headers:
        out += "%s: %s\r\n" % (n, v)
    if length:
        out += "Content-Length: %d\r\n" % len(body)
    out += "\r\n"
    return out.encode("latin-1") + body


def pattern(n):
    """n bytes of a repeating, position-dependent pattern."""
    block = bytes((i * 7 + i // 256) & 0xFF for i in range(65536))
    full, rest = divmod(n, len(block))
    return block * full + block[:rest]


_bombs = {}


def gzip_bomb(mib):
    """One gzip member that decodes to mib MiB of zeros (kept per size)."""
    if mib not in _bombs:
        z = zlib.compressobj(9, zlib.DEFLATED, 31)
        zero = bytes(1 << 20)
        _bombs[mib] = b"".join(z.compress(zero) for _ in range(mib)) + z.flush()
    return _bombs[mib]


# ---- Digest (RFC 7616) ----

def digest_hash(alg, text):
    fn = hashlib.sha256 if alg.upper().startswith("SHA-256") else hashlib.md5
    return fn(text.encode("utf-8")).hexdigest()


def parse_auth_params(value):
    params = {}
    rest = value.split(" ", 1)[1] if " " in value else ""
    i = 0
    while i < len(rest):
        while i < len(rest) and rest[i] in " ,":
            i += 1
        eq = rest.find("=", i)
        if eq < 0:
            break
        name = rest[i:eq].strip()
        i = eq + 1
        if i < len(rest) and rest[i] == '"':
            end = rest.find('"', i + 1)
            params[name] = rest[i + 1:end]
            i = end + 1
        else:
            end = rest.find(",", i)
            end = len(rest) if end < 0 else end
            params[name] = rest[i:end].strip()
            i = end
    return params


def route_digest(req):
    alg = req.arg("alg", "MD5")
    qop = req.arg("qop", "auth")
    auth = req.header("Authorization")
    if auth and auth.startswith("Digest "):
        p = parse_auth_params(auth)
        nonce = p.get("nonce", "")
        with LOCK:
            known = NONCES.pop(nonce, None)
        ha1 = digest_hash(alg, "%s:%s:%s" % (p.get("username"), "vorn-test", DIGEST_PASSWORD))
        if alg.lower().endswith("-sess"):
            ha1 = digest_hash(alg, "%s:%s:%s" % (ha1, nonce, p.get("cnonce")))
        ha2 = digest_hash(alg, "%s:%s" % (req.method, p.get("uri")))
        if qop == "none":
            want = digest_hash(alg, "%s:%s:%s" % (ha1, nonce, ha2))
        else:
            want = digest_hash(alg, "%s:%s:%s:%s:%s:%s" % (ha1, nonce, p.get("nc"), p.get("cnonce"), "auth", ha2))
        ok = (known is not None and p.get("username") == DIGEST_USER and p.get("response") == want
              and p.get("uri") == req.target and p.get("opaque") == "0pa9ue"
              and (qop == "none" or p.get("qop") == "auth"))
        if ok:
            return response(200, "OK", [("Content-Type", "text/plain")], b"digest ok " + alg.encode())
        log("DIGEST BAD " + json.dumps(p) + " want " + want)
    nonce = base64.b64encode(os.urandom(12)).decode()
    with LOCK:
        NONCES[nonce] = True
    challenge = 'Digest realm="vorn-test", nonce="%s", opaque="0pa9ue", algorithm=%s' % (nonce, alg)
    if qop != "none":
        challenge += ', qop="%s"' % qop
    hdrs = [("WWW-Authenticate", challenge), ("Content-Type", "text/plain")]
    if req.arg("basic_too"):
        hdrs.insert(0, ("WWW-Authenticate", 'Basic realm="vorn-test"'))
    return response(401, "Unauthorized", hdrs, b"need digest")


def route_basic(req):
    auth = req.header("Authorization")
    if auth == "Basic " + base64.b64encode(b"alice:secret").decode():
        return response(200, "OK", [("Content-Type", "text/plain")], b"basic ok")
    return response(401, "Unauthorized", [("WWW-Authenticate", 'Basic realm="x"')], b"need basic")


# ---- NTLM ----

def route_ntlm(req):
    if NTLM is None:
        return response(500, "No NTLM checker", [], b"")
    auth = req.header("Authorization")
    if not auth or not auth.startswith("NTLM "):
        return response(401, "Unauthorized", [("WWW-Authenticate", "NTLM")], b"")
    msg = base64.b64decode(auth[5:])
    kind = struct.unpack("<I", msg[8:12])[0]
    if kind == 1:
        challenge = base64.b64encode(NTLM.type2()).decode()
        return response(401, "Unauthorized", [("WWW-Authenticate", "NTLM " + challenge)], b"")
    problem = NTLM.check_type3(msg, *NTLM_CREDS)
    if problem:
        log("NTLM BAD " + problem)
        return response(403, "Forbidden", [], b"")
    log("NTLM OK")
    return response(200, "OK", [("Content-Type", "text/plain")], b"ntlm ok body=" + req.body)


# ---- OAuth 1.0a (RFC 5849) ----

def oauth_encode(s):
    return urllib.parse.quote(s, safe="-._~")


def route_oauth1(req):
    auth = req.header("Authorization") or ""
    if not auth.startswith("OAuth "):
        return response(401, "Unauthorized", [], b"no oauth header")
    p = parse_auth_params(auth)
    p = {k: urllib.parse.unquote(v) for k, v in p.items()}
    params = []
    for k, vs in urllib.parse.parse_qs(req.query, keep_blank_values=True).items():
        params += [(k, v) for v in vs]
    ctype = (req.header("Content-Type") or "").split(";")[0].strip().lower()
    if ctype == "application/x-www-form-urlencoded":
        params += urllib.parse.parse_qsl(req.body.decode("utf-8"), keep_blank_values=True)
    params += [(k, v) for k, v in p.items() if k not in ("realm", "oauth_signature")]
    norm = "&".join("%s=%s" % kv for kv in sorted((oauth_encode(k), oauth_encode(v)) for k, v in params))
    host = req.header("Host")
    base_uri = "http://" + host.lower().replace(":80", "") + req.path
    base = "&".join([req.method, oauth_encode(base_uri), oauth_encode(norm)])
    key = oauth_encode(OAUTH_CONSUMER_SECRET) + "&" + oauth_encode(OAUTH_TOKEN_SECRET if p.get("oauth_token") else "")
    if p.get("oauth_signature_method") == "RSA-SHA1" and JWT_KEY is not None:
        from cryptography.hazmat.primitives import hashes
        from cryptography.hazmat.primitives.asymmetric import padding
        try:
            JWT_KEY.verify(base64.b64decode(p.get("oauth_signature", "")), base.encode(), padding.PKCS1v15(),
                           hashes.SHA1())
            return response(200, "OK", [("Content-Type", "text/plain")], b"oauth ok")
        except Exception:
            want = "a valid RSA-SHA1 signature"
    else:
        want = base64.b64encode(hmac.new(key.encode(), base.encode(), hashlib.sha1).digest()).decode()
    if p.get("oauth_signature") == want:
        return response(200, "OK", [("Content-Type", "text/plain")], b"oauth ok")
    log("OAUTH BAD base=" + base)
    return response(401, "Unauthorized", [("Content-Type", "text/plain")], ("bad signature; base " + base).encode())


# ---- S3 signature version 2 ----

def route_s3(req):
    auth = req.header("Authorization") or ""
    host = (req.header("Host") or "").split(":")[0]
    bucket = "" if host.startswith("s3.") else host.split(".")[0]
    amz = sorted((n.lower(), v.strip()) for n, v in req.headers if n.lower().startswith("x-amz-")
                 and n.lower() != "x-amz-date")
    date = req.header("x-amz-date") or req.header("Date") or ""
    # An HTTP Date field is IMF-fixdate (RFC 9110 5.6.7).
    if not req.header("x-amz-date") and not re.fullmatch(
            r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \d\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d{4} "
            r"\d\d:\d\d:\d\d GMT", date):
        log("S3 BAD date=" + repr(date))
        return response(400, "BadDate", [], b"")
    resource = ("/" + bucket if bucket else "") + req.path
    sub = req.arg("sub")
    if req.query == "delete":
        resource = "/" + bucket + "/?delete"
    elif sub:
        resource += "?" + sub
    sts = "\n".join([req.method, req.header("Content-MD5") or "", req.header("Content-Type") or "", date])
    sts += "\n" + "".join("%s:%s\n" % kv for kv in amz) + resource
    sig = base64.b64encode(hmac.new(S3_SECRET_KEY.encode(), sts.encode(), hashlib.sha1).digest()).decode()
    want = "AWS %s:%s" % (S3_ACCESS_KEY, sig)
    if auth != want:
        log("S3 BAD sts=" + repr(sts))
        return response(403, "Forbidden", [("Content-Type", "application/xml")],
                        ("<Error><StringToSign>%s</StringToSign></Error>" % sts).encode())
    md5 = req.header("Content-MD5")
    if md5 and base64.b64encode(hashlib.md5(req.body).digest()).decode() != md5:
        return response(400, "BadDigest", [], b"")
    if req.method == "DELETE":
        return response(204, "No Content", [], b"", length=False)
    if req.method == "HEAD":
        return response(200, "OK", [("Content-Length", "5")], b"", length=False)
    body = ("<ok method='%s' resource='%s' bytes='%d' sha256='%s'/>" %
            (req.method, resource, len(req.body), hashlib.sha256(req.body).hexdigest())).encode()
    return response(200, "OK", [("Content-Type", "application/xml")], body)


# ---- OAuth2 JWT bearer grant ----

def b64url_decode(s):
    return base64.urlsafe_b64decode(s + "=" * (-len(s) % 4))


def route_token(req):
    form = dict(urllib.parse.parse_qsl(req.body.decode("utf-8")))
    if form.get("grant_type") != "urn:ietf:params:oauth:grant-type:jwt-bearer":
        return response(400, "Bad Request", [("Content-Type", "application/json")], b'{"error":"grant"}')
    parts = form.get("assertion", "").split(".")
    if len(parts) != 3 or JWT_KEY is None:
        return response(400, "Bad Request", [("Content-Type", "application/json")], b'{"error":"assertion"}')
    from cryptography.hazmat.primitives import hashes
    from cryptography.hazmat.primitives.asymmetric import padding
    try:
        JWT_KEY.verify(b64url_decode(parts[2]), (parts[0] + "." + parts[1]).encode(), padding.PKCS1v15(),
                       hashes.SHA256())
    except Exception as e:
        log("JWT BAD " + repr(e))
        return response(400, "Bad Request", [("Content-Type", "application/json")], b'{"error":"signature"}')
    claims = json.loads(b64url_decode(parts[1]))
    body = json.dumps({"access_token": "tok-" + claims.get("iss", ""), "token_type": "Bearer",
                       "claims": claims, "header": json.loads(b64url_decode(parts[0]))})
    return response(200, "OK", [("Content-Type", "application/json")], body.encode())


# ---- uploads ----

def route_multipart(req):
    ctype = req.header("Content-Type") or ""
    msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
        b"Content-Type: " + ctype.encode() + b"\r\n\r\n" + req.body)
    fields = []
    for part in msg.iter_parts():
        data = part.get_payload(decode=True) or b""
        fields.append({"name": part.get_param("name", header="content-disposition"),
                       "filename": part.get_filename(), "type": part.get_content_type()
                       if part.get("Content-Type") else None,
                       "size": len(data), "sha256": hashlib.sha256(data).hexdigest(),
                       "text": data.decode("latin-1") if len(data) < 200 else None})
    return response(200, "OK", [("Content-Type", "application/json")], json.dumps(fields).encode())


def route_sha(req):
    body = json.dumps({"method": req.method, "size": len(req.body),
                       "sha256": hashlib.sha256(req.body).hexdigest(),
                       "encoding": req.header("Content-Encoding"),
                       "md5": req.header("Content-MD5"),
                       "ungzipped_sha256": hashlib.sha256(gzip.decompress(req.body)).hexdigest()
                       if req.header("Content-Encoding") == "gzip" and req.body else None})
    return response(200, "OK", [("Content-Type", "application/json")], body.encode())


# ---- the router ----

def handle(req, wfile, rfile, conn):
    p = req.path
    a = req.arg
    if p == "/expect":
        mode = a("mode", "continue")
        if req.expect and mode == "continue":
            wfile.write(b"HTTP/1.1 100 Continue\r\n\r\n")
            wfile.flush()
        elif req.expect and mode == "reject":
            wfile.write(response(417, "Expectation Failed", [("Connection", "close")], b"no body wanted"))
            return False
        elif req.expect and mode == "silent":
            pass
    if p == "/stall":
        time.sleep(int(a("ms", "3000")) / 1000.0)
    req.body = read_body(rfile, req)
    req.raw += req.body
    if p == "/echo" or p == "/expect" or p == "/stall":
        wfile.write(response(200, "OK", [("Content-Type", "application/octet-stream")], req.raw))
    elif p == "/text":
        body = bytes.fromhex(a("b", ""))
        hdrs = [("Content-Type", a("ct"))] if a("ct") else []
        wfile.write(response(int(a("code", "200")), "Whatever", hdrs, body))
    elif p == "/status":
        hdrs = [("Location", a("loc"))] if a("loc") else []
        if a("ctype"):
            hdrs.append(("Content-Type", a("ctype")))
        wfile.write(response(int(a("code")), "Some Reason", hdrs, a("body", "").encode()))
    elif p == "/redir":
        n = int(a("n", "1"))
        code = int(a("code", "302"))
        if n <= 0:
            loc = a("final", "/echo")
        else:
            loc = "/redir?n=%d&code=%d&final=%s" % (n - 1, code, urllib.parse.quote(a("final", "/echo")))
        if a("rel"):
            loc = loc.lstrip("/")
        wfile.write(response(code, "Moved", [("Location", loc)], b"moving"))
    elif p.startswith("/redirto/"):
        wfile.write(response(int(p.split("/")[2]), "Moved", [("Location", "/echo")], b"moving"))
    elif p == "/loop":
        wfile.write(response(302, "Found", [("Location", "/loop")], b""))
    elif p == "/toscheme":
        wfile.write(response(302, "Found", [("Location", a("to", "ftp://127.0.0.1/x"))], b""))
    elif p == "/chunked":
        size = int(a("size", "1000"))
        chunk = int(a("chunk", "100"))
        data = pattern(size)
        out = b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Type: application/octet-stream\r\n\r\n"
        for i in range(0, size, chunk):
            piece = data[i:i + chunk]
            ext = ";name=val" if a("ext") else ""
            out += b"%x%s\r\n" % (len(piece), ext.encode()) + piece + b"\r\n"
        out += b"0\r\n"
        if a("trailer"):
            out += b"X-Trailer: yes\r\n"
        out += b"\r\n"
        wfile.write(out)
    elif p == "/gzip":
        data = pattern(int(a("size", "10000")))
        z = gzip.compress(data, mtime=0)
        if a("twice"):
            # A .gz file served with Content-Encoding: gzip on top.
            z = gzip.compress(z, mtime=0)
        hdrs = [("Content-Encoding", "gzip"), ("Content-Type", a("ct", "application/octet-stream"))]
        wfile.write(response(200, "OK", hdrs, z))
    elif p == "/bomb":
        z = gzip_bomb(int(a("mib", "64")))
        head = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Type: application/octet-stream\r\n"
        if a("chunked"):
            out = head.encode() + b"Transfer-Encoding: chunked\r\n\r\n"
            for i in range(0, len(z), 30000):
                piece = z[i:i + 30000]
                out += b"%x\r\n" % len(piece) + piece + b"\r\n"
            wfile.write(out + b"0\r\n\r\n")
        else:
            wfile.write(head.encode() + b"Content-Length: %d\r\n\r\n" % len(z) + z)
    elif p == "/rawcl":
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: " + a("v", "").encode("latin-1") + b"\r\n\r\n" +
                    a("body", "").encode("latin-1"))
        wfile.flush()
        return False
    elif p == "/close":
        data = pattern(int(a("size", "5000")))
        wfile.write(b"HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/octet-stream\r\n\r\n" + data)
        return False
    elif p == "/http10":
        wfile.write(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nold server")
        return False
    elif p == "/nobody":
        code = int(a("code", "204"))
        hdrs = []
        if a("cl"):
            hdrs.append(("Content-Length", a("cl")))
        if a("te"):
            hdrs.append(("Transfer-Encoding", "chunked"))
        wfile.write(response(code, "No Body", hdrs, b"", length=False))
    elif p == "/interim":
        wfile.write(b"HTTP/1.1 103 Early Hints\r\nLink: </s.css>; rel=preload\r\n\r\n")
        wfile.write(response(200, "OK", [("Content-Type", "text/plain")], b"after hints"))
    elif p == "/short":
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % int(a("cl", "100")) +
                    pattern(int(a("send", "50"))))
        wfile.flush()
        return False
    elif p == "/badcl":
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 50\r\n\r\nhello")
    elif p == "/dupcl":
        wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello")
    elif p == "/bigchunk":
        wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n80000000\r\nabc")
        wfile.flush()
        time.sleep(5)
        return False
    elif p == "/badchunk":
        wfile.write(b"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nabc\r\n0\r\n\r\n")
        return False
    elif p == "/endless":
        wfile.write(b"HTTP/1.1 200 OK\r\n")
        end = time.time() + 20
        i = 0
        try:
            while time.time() < end:
                wfile.write(b"X-Header-%d: %s\r\n" % (i, b"v" * 200))
                i += 1
        except OSError:
            pass
        return False
    elif p == "/hugeheader":
        wfile.write(b"HTTP/1.1 200 OK\r\nX-Big: " + b"b" * (10 * 1024 * 1024) + b"\r\nContent-Length: 0\r\n\r\n")
        return False
    elif p == "/malformed":
        wfile.write(b"HTTP/1.1 2xx OK\r\nContent-Length: 0\r\n\r\n")
        return False
    elif p == "/garbage":
        wfile.write(b"ICY 200 OK\r\n\r\n")
        return False
    elif p == "/digest":
        wfile.write(route_digest(req))
    elif p == "/basic":
        wfile.write(route_basic(req))
    elif p == "/ntlm":
        wfile.write(route_ntlm(req))
    elif p.startswith("/oauth1"):
        wfile.write(route_oauth1(req))
    elif p == "/token":
        wfile.write(route_token(req))
    elif p == "/setcookie":
        hdrs = [("Set-Cookie", c) for c in req.args.get("c", [])]
        wfile.write(response(200, "OK", hdrs + [("Content-Type", "text/plain")], b"set"))
    elif p == "/cookie-echo" or p.startswith("/app") or p.startswith("/other"):
        wfile.write(response(200, "OK", [("Content-Type", "text/plain")],
                             (req.header("Cookie") or "").encode("latin-1")))
    elif p == "/multipart":
        wfile.write(route_multipart(req))
    elif p == "/sha":
        wfile.write(route_sha(req))
    elif p == "/range":
        data = pattern(int(a("size", "10000")))
        rng = req.header("Range")
        if rng and rng.startswith("bytes="):
            start = int(rng[6:].split("-")[0])
            if start >= len(data):
                wfile.write(response(416, "Range Not Satisfiable", [("Content-Range", "bytes */%d" % len(data))]))
            else:
                wfile.write(response(206, "Partial Content",
                                     [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))],
                                     data[start:]))
        else:
            wfile.write(response(200, "OK", [("Content-Type", "application/octet-stream")], data))
    elif ".s3." in (req.header("Host") or "") or (req.header("Host") or "").startswith("s3.") or p.startswith("/s3"):
        wfile.write(route_s3(req))
    else:
        wfile.write(response(404, "Not Found", [("Content-Type", "text/html")], b"<html>not found</html>"))
    return (req.header("Connection") or "").lower() != "close"


class HeadWriter:
    """Drops what a route writes after the header of a HEAD response."""

    def __init__(self, wfile):
        self.wfile = wfile
        self.seen = b""
        self.done = False

    def write(self, data):
        if self.done:
            return
        self.seen += data
        end = self.seen.find(b"\r\n\r\n")
        if end < 0:
            return
        self.wfile.write(self.seen[:end + 4])
        self.done = True

    def flush(self):
        self.wfile.flush()


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        try:
            if TLS is not None:
                self.connection.do_handshake()
                log("TLS %s %s" % (self.connection.version(), self.connection.cipher()[0]))
            while True:
                req = read_request(self.rfile)
                if req is None:
                    return
                log("REQ " + req.line)
                out = HeadWriter(self.wfile) if req.method == "HEAD" else self.wfile
                if not handle(req, out, self.rfile, self.connection):
                    self.wfile.flush()
                    return
                self.wfile.flush()
        except (OSError, ValueError):
            return


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def get_request(self):
        sock, addr = self.socket.accept()
        if TLS is not None:
            # The handshake runs in the connection's thread (Handler.handle).
            sock = TLS.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr


def main():
    global NTLM, NTLM_CREDS, JWT_KEY, TLS
    args = sys.argv[1:]
    while args:
        if args[0] == "--ntlm":
            sys.path.insert(0, args[1])
            import ntlm_proxy
            NTLM = ntlm_proxy
            NTLM_CREDS = (args[2], args[3], args[4])
            args = args[5:]
        elif args[0] == "--jwt-key":
            from cryptography.hazmat.primitives import serialization
            with open(args[1], "rb") as f:
                JWT_KEY = serialization.load_pem_public_key(f.read())
            args = args[2:]
        elif args[0] == "--tls":
            import ssl
            TLS = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            TLS.load_cert_chain(args[1], args[2])
            args = args[3:]
        elif args[0] == "--tls13":
            TLS.minimum_version = ssl.TLSVersion.TLSv1_3
            args = args[1:]
        else:
            raise SystemExit("unknown argument " + args[0])
    srv = Server(("127.0.0.1", 0), Handler)
    log("PORT %d" % srv.server_address[1])
    srv.serve_forever()


if __name__ == "__main__":
    main()
