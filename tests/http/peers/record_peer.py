#!/usr/bin/env python3
"""A scripted HTTP/1.1 server that records what it receives, for the tests
of what a client must never send or must read exactly: every request is
printed as "REQ <connection> <hex of the raw header block> <hex of the
body>", so a test sees each header line and the body byte for byte and which
connection carried them.

    record_peer.py [--tls CERT KEY] [--http-state DIR] [--script-dir DIR]

Prints "PORT <n>" once listening on 127.0.0.1; with --tls also "TLSPORT <n>"
for a second listener that speaks TLS (the same routes). Routes (query
arguments):
  /to?loc=URL&code=302         a redirect to URL
  /challenge?scheme=S          401 with "WWW-Authenticate: S ..." until an
                               Authorization header comes, then 200
  /echo                        200, the raw request header as the body
  /setcookie?c=V (repeatable)  200 with one Set-Cookie field per c (its bytes
                               as percent-decoded, any byte) and the body
                               "set" (b=TEXT: TEXT); with to=URL a 302 to
                               URL that carries them; n=N adds N fields
                               f0=0 ... f<N-1>=<N-1>
  /cookie-parser?NAME          the Set-Cookie fields of the http-state test
                               NAME (--http-state DIR holds NAME-test) in a
                               302 to its Location line, or else to
                               /cookie-parser-result?NAME (":8888" becomes
                               the port the request came to)
  any other path with c=V      as /setcookie, for a cookie's default path
  any other path with mark=M   as /echo
  /clte?cl=N&te=T              "hello world" coded T (chunked) that also
                               carries Content-Length N (repeatable); closed
                               after it unless T is chunked
  /bom                         text/plain; charset=utf-8 beginning EF BB BF
  /file?size=N&code=C          C (200) with N bytes of a pattern
  /range?size=N&mode=M         N bytes of the pattern; a Range is answered
                               with 206 (mode "honour"), the whole body
                               with 200 (mode "ignore") or a 206 starting at
                               the wrong byte (mode "wrongstart")
  /cut?size=N&send=K           200 with Content-Length N, K bytes, close
  /script/CASE/PATH            the responses DIR/CASE.json lists for PATH
                               (--script-dir DIR), one per request in turn,
                               the last repeated: {"PATH": [{"status": 200,
                               "reason": "OK", "headers": [[name, value]],
                               "body": "text", "length": true}]}; in a
                               header value "{now}", "{now+N}", "{now-N}"
                               become the IMF-fixdate of the request's
                               X-Test-Now (seconds since 1970) plus or
                               minus N, "{rfc850:...}" the RFC 850 form,
                               "{asctime:...}" asctime's;
                               "length": false sends no Content-Length
  /digest?alg=A                one WWW-Authenticate field with three
                               challenges, the Digest one (user alice,
                               password "wonder land") with a realm holding
                               quotes and a backslash; 200 once answered
                               right (RFC 7616, checked here)
"""
import email.utils
import hashlib
import json
import os
import re
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http_peer import Server, response  # noqa: E402

LOCK = threading.Lock()
COUNTER = [0]


def log(text):
    with LOCK:
        print(text, flush=True)


def pattern(n):
    return bytes((i * 7 + i // 251) & 0xFF for i in range(n))


def challenge(scheme):
    if scheme.lower() == "digest":
        return 'Digest realm="rec", nonce="n0nce", qop="auth", opaque="op"'
    if scheme.lower() == "basic":
        return 'Basic realm="rec"'
    return scheme


DIGEST_REALM = 'the "quoted" realm \\ of apps'


def parse_credentials(value):
    """The name=value pairs of a Digest credentials value, quoted strings
    unescaped."""
    out = {}
    for m in re.finditer(r'([A-Za-z0-9_-]+)=(?:"((?:[^"\\]|\\.)*)"|([^,\s]*))', value):
        out[m.group(1)] = re.sub(r"\\(.)", r"\1", m.group(2)) if m.group(2) is not None else m.group(3)
    return out


def route_digest(method, target, args, headers):
    alg = args.get("alg", ["MD5"])[0]
    h = hashlib.sha256 if alg.startswith("SHA-256") else hashlib.md5
    auth = next((v for n, v in headers if n.lower() == "authorization"), "")
    if auth.startswith("Digest "):
        p = parse_credentials(auth[7:])
        ha1 = h(("alice:%s:wonder land" % DIGEST_REALM).encode()).hexdigest()
        ha2 = h(("%s:%s" % (method, p.get("uri", ""))).encode()).hexdigest()
        want = h(("%s:n0nce-1:%s:%s:auth:%s" % (ha1, p.get("nc"), p.get("cnonce"), ha2)).encode()).hexdigest()
        if (p.get("username") == "alice" and p.get("realm") == DIGEST_REALM and p.get("uri") == target
                and p.get("response") == want and p.get("opaque") == "o,p" and p.get("algorithm") == alg):
            return response(200, "OK", [("Content-Type", "text/plain")], b"digest ok")
        log("DIGEST BAD " + repr(p))
    quoted = DIGEST_REALM.replace("\\", "\\\\").replace('"', '\\"')
    value = ('Newauth realm="apps", type=1, title="Login to \\"apps\\"", '
             'Digest realm="%s", nonce="n0nce-1", qop="auth,auth-int", opaque="o,p", algorithm=%s, '
             'Basic realm="simple"' % (quoted, alg))
    return response(401, "Unauthorized", [("WWW-Authenticate", value)], b"")


SCRIPT_DIR = [None]
SCRIPT_COUNTS = {}


def script_date(match, now):
    form, sign, delta = match.group(1), match.group(2), match.group(3)
    t = now + (int(delta) if sign == "+" else -int(delta)) if sign else now
    if form == "rfc850:":
        return time.strftime("%A, %d-%b-%y %H:%M:%S GMT", time.gmtime(t))
    if form == "asctime:":
        return time.strftime("%a %b %e %H:%M:%S %Y", time.gmtime(t))
    return email.utils.formatdate(t, usegmt=True)


def scripted(path, headers):
    """The next response the case's script lists for the path."""
    case, _, rest = path[len("/script/"):].partition("/")
    if not re.fullmatch(r"[A-Za-z0-9_-]+", case):
        return response(404, "Not Found", [], b"")
    with open(os.path.join(SCRIPT_DIR[0], case + ".json"), encoding="utf-8") as f:
        script = json.load(f)
    answers = script.get("/" + rest)
    if not answers:
        return response(404, "Not Found", [], b"no script")
    with LOCK:
        n = SCRIPT_COUNTS.get(path, 0)
        SCRIPT_COUNTS[path] = n + 1
    r = answers[min(n, len(answers) - 1)]
    now = int(next((v for k, v in headers if k.lower() == "x-test-now"), "0") or 0) or int(time.time())
    hdrs = [(k, re.sub(r"\{(rfc850:|asctime:)?now(?:([+-])(\d+))?\}", lambda m: script_date(m, now), v))
            for k, v in r.get("headers", [])]
    return response(r.get("status", 200), r.get("reason", "OK"), hdrs, r.get("body", "").encode("latin-1"),
                    r.get("length", True))


def route(path, args, headers, raw, method="GET", target="/", port=0):
    a = lambda k, d=None: args.get(k, [d])[0]
    if path.startswith("/script/") and SCRIPT_DIR[0]:
        return scripted(path, headers), True
    if path == "/digest":
        return route_digest(method, target, args, headers), True
    if path == "/to":
        return response(int(a("code", "302")), "Moved", [("Location", a("loc", "/echo"))], b"moving"), True
    if path == "/challenge":
        if any(n.lower() == "authorization" for n, _ in headers):
            return response(200, "OK", [("Content-Type", "text/plain")], b"authorized"), True
        return response(401, "Unauthorized", [("WWW-Authenticate", challenge(a("scheme", "Basic"))),
                                              ("Content-Type", "text/plain")], b"who are you"), True
    if path == "/echo":
        return response(200, "OK", [("Content-Type", "application/octet-stream")], raw), True
    if path == "/setcookie" or (path not in ROUTED and "c" in args):
        return set_cookie(target), True
    if path == "/cookie-parser" and HTTP_STATE[0]:
        return http_state(target.split("?", 1)[-1], port), True
    if path == "/clte":
        te = a("te", "chunked")
        body = b"b\r\nhello world\r\n0\r\n\r\n" if te == "chunked" else b"hello world"
        lengths = "".join("Content-Length: %s\r\n" % v for v in args.get("cl", ["3"]))
        # A body whose last transfer coding is not chunked ends when the
        # server closes (RFC 9112 6.3).
        return (("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n%sTransfer-Encoding: %s\r\n\r\n" %
                 (lengths, te)).encode() + body), te == "chunked"
    if path == "/bom":
        return response(200, "OK", [("Content-Type", "text/plain; charset=utf-8")],
                        b"\xef\xbb\xbfcaf\xc3\xa9"), True
    if path == "/file":
        return response(int(a("code", "200")), "Status", [("Content-Type", "application/octet-stream")],
                        pattern(int(a("size", "1000")))), True
    if path == "/range":
        data = pattern(int(a("size", "1000")))
        rng = next((v for n, v in headers if n.lower() == "range"), None)
        mode = a("mode", "honour")
        if rng and rng.startswith("bytes=") and mode != "ignore":
            start = int(rng[6:].split("-")[0])
            if start >= len(data):
                return response(416, "Range Not Satisfiable", [("Content-Range", "bytes */%d" % len(data))]), True
            if mode == "wrongstart":
                start = 0
            return response(206, "Partial Content",
                            [("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))],
                            data[start:]), True
        return response(200, "OK", [("Content-Type", "application/octet-stream")], data), True
    if path == "/cut":
        return (b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % int(a("size", "1000")) +
                pattern(int(a("send", "10")))), False
    if "mark" in args or path.startswith("/cookie-parser-result"):
        return response(200, "OK", [("Content-Type", "application/octet-stream")], raw), True
    return response(404, "Not Found", [("Content-Type", "text/plain")], b"not here"), True


ROUTED = ("/digest", "/to", "/challenge", "/echo", "/clte", "/bom", "/file", "/range", "/cut")
HTTP_STATE = [None]


def set_cookie(target):
    """Set-Cookie fields of every c argument, byte for byte as decoded."""
    query = target.split("?", 1)[1] if "?" in target else ""
    args = urllib.parse.parse_qs(query, keep_blank_values=True, encoding="latin-1")
    hdrs = [("Set-Cookie", c) for c in args.get("c", [])]
    hdrs += [("Set-Cookie", "f%d=%d" % (i, i)) for i in range(int(args.get("n", ["0"])[0]))]
    if "to" in args:
        return response(302, "Found", hdrs + [("Location", args["to"][0])], b"")
    return response(200, "OK", hdrs + [("Content-Type", "text/plain")], args.get("b", ["set"])[0].encode("latin-1"))


def http_state(name, port):
    if not re.fullmatch(r"[A-Za-z0-9-]+", name):
        return response(404, "Not Found", [], b"")
    with open(os.path.join(HTTP_STATE[0], name + "-test"), "rb") as f:
        lines = [ln.rstrip(b"\r") for ln in f.read().split(b"\n") if ln.strip()]
    lines = [ln.replace(b":8888", b":%d" % port) for ln in lines]
    if not any(ln.lower().startswith(b"location:") for ln in lines):
        lines.append(b"Location: /cookie-parser-result?" + name.encode())
    return b"HTTP/1.1 302 Found\r\n" + b"".join(ln + b"\r\n" for ln in lines) + b"Content-Length: 0\r\n\r\n"


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        with LOCK:
            COUNTER[0] += 1
            conn = COUNTER[0]
        try:
            while True:
                line = self.rfile.readline(65537)
                if not line:
                    return
                raw = line
                headers = []
                while True:
                    h = self.rfile.readline(65537)
                    if not h:
                        return
                    raw += h
                    if h in (b"\r\n", b"\n"):
                        break
                    name, _, value = h.decode("latin-1").partition(":")
                    headers.append((name.strip(), value.strip()))
                length = next((v for n, v in headers if n.lower() == "content-length"), None)
                body = self.rfile.read(int(length)) if length else b""
                log("REQ %d %s %s" % (conn, raw.hex(), body.hex()))
                parts = line.decode("latin-1").split(" ")
                method, target = (parts[0], parts[1]) if len(parts) >= 3 else ("GET", "/")
                url = urllib.parse.urlsplit(target)
                out, keep = route(url.path, urllib.parse.parse_qs(url.query, keep_blank_values=True), headers, raw,
                                  method, target, self.server.server_address[1])
                self.wfile.write(out)
                self.wfile.flush()
                if not keep:
                    return
        except (OSError, ValueError):
            return


class TlsHandler(Handler):
    """The routes over TLS, in the protocol versions and cipher suites of a
    TLS 1.2 client with RSA or DHE_RSA key exchange."""

    CONTEXT = None

    def setup(self):
        self.request = self.CONTEXT.wrap_socket(self.request, server_side=True)
        super().setup()


def main():
    args = sys.argv[1:]
    tls = None
    while args:
        if args[0] == "--tls":
            tls, args = (args[1], args[2]), args[3:]
        elif args[0] == "--http-state":
            HTTP_STATE[0], args = args[1], args[2:]
        elif args[0] == "--script-dir":
            SCRIPT_DIR[0], args = args[1], args[2:]
        else:
            raise SystemExit("unknown argument " + args[0])
    srv = Server(("127.0.0.1", 0), Handler)
    log("PORT %d" % srv.server_address[1])
    if tls:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.minimum_version = ssl.TLSVersion.TLSv1_2
        ctx.maximum_version = ssl.TLSVersion.TLSv1_2
        ctx.set_ciphers("AES128-GCM-SHA256:AES128-SHA256:AES128-SHA:DHE-RSA-AES128-SHA256:@SECLEVEL=0")
        ctx.load_cert_chain(tls[0], tls[1])
        TlsHandler.CONTEXT = ctx
        tsrv = Server(("127.0.0.1", 0), TlsHandler)
        log("TLSPORT %d" % tsrv.server_address[1])
        threading.Thread(target=tsrv.serve_forever, daemon=True).start()
    srv.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
