#!/usr/bin/python3
"""A real SMTP server for the mail tests: aiosmtpd on 127.0.0.1.

    aiosmtpd_peer.py DIR --port N [--tls-mode plain|starttls|implicit]
                         [--cert C --key K [--tls13]] [--auth] [--user U --password P]
                         [--pipelining] [--refuse ADDR]... [--size-limit N]

Listens on the port the test picked (ServerProcess::freePort) and prints
"PORT <n>" once it does; exits with "Address already in use" when the port
was taken, and the test starts it again on another. Every message it accepts is written to
DIR as <n>.env (the MAIL FROM address, then one RCPT TO address a line, then
the MAIL options) and <n>.eml (the DATA bytes exactly as aiosmtpd hands them
over: dot-stuffing undone, the terminating line removed). With --auth the
server demands authentication and checks PLAIN, LOGIN and CRAM-MD5 against
the one user; --pipelining adds PIPELINING to its EHLO reply (aiosmtpd reads
commands from the stream in order, so it takes pipelined commands);
--size-limit sets the limit its SIZE names and enforces (RFC 1870).
"""
import argparse
import asyncio
import base64
import hmac
import os
import ssl
import sys
import threading
import warnings

warnings.filterwarnings("ignore")

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword, auth_mechanism


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.lock = threading.Lock()

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        session.host_name = hostname
        if self.args.pipelining:
            responses.insert(len(responses) - 1, "250-PIPELINING")
        return responses

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in self.args.refuse:
            return "550 5.1.1 no such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        base = os.path.join(self.args.dir, str(n))
        with open(base + ".eml.tmp", "wb") as f:
            f.write(envelope.original_content or envelope.content)
        with open(base + ".env", "w") as f:
            f.write(envelope.mail_from + "\n")
            for r in envelope.rcpt_tos:
                f.write(r + "\n")
            f.write("OPTIONS " + " ".join(envelope.mail_options) + "\n")
        os.rename(base + ".eml.tmp", base + ".eml")
        return "250 OK queued as %d" % n

    @auth_mechanism("CRAM-MD5")
    async def auth_CRAM_MD5(self, server, args):
        challenge = b"<1896.697170952@postoffice.example.net>"
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes):
            return AuthResult(success=False, handled=False)
        try:
            user, digest = answer.split(b" ", 1)
        except Exception:
            return AuthResult(success=False, handled=False)
        want = hmac.new(self.args.password.encode(), challenge, "md5").hexdigest().encode()
        ok = user == self.args.user.encode() and hmac.compare_digest(digest, want)
        return AuthResult(success=ok, handled=False)


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        if isinstance(auth_data, AuthResult):
            return auth_data
        if isinstance(auth_data, LoginPassword):
            ok = auth_data.login == args.user.encode() and auth_data.password == args.password.encode()
            # handled=False: aiosmtpd writes the 235 or 535 reply itself.
            return AuthResult(success=ok, handled=False)
        return AuthResult(success=False, handled=False)
    return check


def main():
    p = argparse.ArgumentParser()
    p.add_argument("dir")
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--tls-mode", default="plain")
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--tls13", action="store_true")
    p.add_argument("--auth", action="store_true")
    p.add_argument("--user", default="vorn")
    p.add_argument("--password", default="secret")
    p.add_argument("--pipelining", action="store_true")
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--size-limit", type=int)
    args = p.parse_args()

    ctx = None
    if args.tls_mode != "plain":
        ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        ctx.load_cert_chain(args.cert, args.key)
        if args.tls13:
            ctx.minimum_version = ssl.TLSVersion.TLSv1_3
    handler = Handler(args)
    port = args.port
    kwargs = dict(hostname="127.0.0.1", port=port, ready_timeout=10,
                  server_hostname="mail.vorn.test")
    if args.size_limit is not None:
        kwargs["data_size_limit"] = args.size_limit
    if args.tls_mode == "implicit":
        kwargs["ssl_context"] = ctx
    elif args.tls_mode == "starttls":
        kwargs["tls_context"] = ctx
        kwargs["require_starttls"] = True
    if args.auth:
        kwargs["authenticator"] = authenticator(args)
        kwargs["auth_required"] = True
        # aiosmtpd counts only STARTTLS as encryption; an implicit-TLS
        # connection is encrypted from its first byte.
        kwargs["auth_require_tls"] = args.tls_mode == "starttls"
    controller = Controller(handler, **kwargs)
    try:
        controller.start()
    except Exception as e:
        sys.exit("aiosmtpd_peer: cannot listen on %d: %s" % (port, e))
    print("PORT %d" % port, flush=True)
    try:
        threading.Event().wait()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
