#!/usr/bin/env python3
"""A small HTTP/1.1 server for the web tools' tests, on python's http.server.

    form_peer.py DOCROOT

Prints "PORT <n>" once listening on 127.0.0.1.

POST (any path): the multipart/form-data body is read back field by field
with python's email parser and answered with lines: "REQ <request line>",
"LENGTH <n>", "DEFECTS <n>", "H <name>: <value>" per header field, then per
part in body order "PART <name> <filename> <type> <hex data>" separated by
tabs ("-" for an absent value). "/reject" answers the Expect header with 417
without reading the body; "/gzip" answers with the JSON gzip-compressed and
no Content-Encoding; "/chunked" sends it chunked; "/status500" with status 500;
"/moved" reads the body and answers 303 with a Location that holds a user and
password ("http://mallory:urlsecret@127.0.0.2/next"); "/octets" adds the field
"X-Name" whose value holds the octet E9 alone and then E9 in UTF-8 (C3 A9).
GET: files from DOCROOT; a missing file is 404.
"""
import email.parser
import email.policy
import gzip
import http.server
import os
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_expect_100(self):
        if self.path == "/reject":
            self.send_response(417)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            return False
        return super().handle_expect_100()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/moved":
            self.send_response(303)
            self.send_header("Location", "http://mallory:urlsecret@127.0.0.2/next")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        raw = b"Content-Type: " + self.headers["Content-Type"].encode() + b"\r\n\r\n" + body
        msg = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
        lines = ["REQ " + self.requestline, "LENGTH %d" % length, "DEFECTS %d" % len(msg.defects)]
        for k, v in self.headers.items():
            lines.append("H %s: %s" % (k, v))
        for part in msg.iter_parts():
            fields = [part.get_param("name", header="content-disposition"), part.get_filename(),
                      part.get("Content-Type"), part.get_payload(decode=True).hex()]
            lines.append("PART " + "\t".join("-" if f is None else str(f) for f in fields))
        data = ("\n".join(lines) + "\n").encode()
        status = 500 if self.path == "/status500" else 200
        self.send_response(status)
        if self.path == "/octets":
            # send_header writes Latin-1: these characters are the octets E9, C3, A9.
            self.send_header("X-Name", "caf\xe9 \xc3\xa9")
        if self.path == "/gzip":
            data = gzip.compress(data)
        if self.path == "/chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(data), 100):
                piece = data[i:i + 100]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


def main():
    root = sys.argv[1]
    handler = lambda *a, **k: Handler(*a, directory=root, **k)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
