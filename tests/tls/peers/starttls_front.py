#!/usr/bin/env python3
"""The plain part of a STARTTLS road in front of a TLS server: speaks an
IMAP, POP3, SMTP or FTP server's greeting and replies until the client
asks for TLS, then relays the connection's bytes to and from the TLS
server on TLS_PORT, so that a client upgrading its connection meets that
server's handshake.

    starttls_front.py imap|pop3|smtp|ftp TLS_PORT

Prints "PORT <n>" once listening on 127.0.0.1, then "UPGRADE" for each
connection that asked for TLS and "COMMAND <line>" for any line that came
before it. Ends on SIGTERM.
"""
import socket
import sys
import threading

# The greeting, the reply to the command that starts TLS (matched on its
# upper-cased first word), and the reply to any other command; "{tag}" is
# the IMAP tag of the command replied to.
PROTOCOLS = {
    "imap": (b"* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] ready\r\n",
             "STARTTLS", b"{tag} OK begin TLS\r\n",
             b"* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED\r\n{tag} OK done\r\n"),
    "pop3": (b"+OK ready\r\n", "STLS", b"+OK begin TLS\r\n", b"+OK\r\nSTLS\r\nUSER\r\n.\r\n"),
    "smtp": (b"220 localhost ready\r\n", "STARTTLS", b"220 begin TLS\r\n",
             b"250-localhost\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n"),
    "ftp": (b"220 ready\r\n", "AUTH", b"234 begin TLS\r\n", b"211-Features:\r\n AUTH TLS\r\n211 End\r\n"),
}


def log(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def pump(src, dst):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(data)
    except OSError:
        pass
    try:
        dst.shutdown(socket.SHUT_WR)
    except OSError:
        pass


def serve(conn, proto, tls_port):
    greeting, upgrade, upgraded, other = PROTOCOLS[proto]
    f = conn.makefile("rb")
    try:
        conn.sendall(greeting)
        while True:
            line = f.readline(4096)
            if not line:
                return
            words = line.decode("latin-1").split()
            tag = b""
            if proto == "imap" and words:
                tag = words[0].encode("latin-1")
                words = words[1:]
            verb = words[0].upper() if words else ""
            if verb == upgrade:
                conn.sendall(upgraded.replace(b"{tag}", tag))
                log("UPGRADE")
                break
            log("COMMAND " + line.decode("latin-1").rstrip("\r\n"))
            conn.sendall(other.replace(b"{tag}", tag))
        # Nothing the client sends after the upgrade request is buffered
        # here: it waits for the reply before its handshake.
        back = socket.create_connection(("127.0.0.1", tls_port))
    except OSError:
        conn.close()
        return
    t = threading.Thread(target=pump, args=(back, conn), daemon=True)
    t.start()
    pump(conn, back)
    t.join()
    conn.close()
    back.close()


def main():
    proto, tls_port = sys.argv[1], int(sys.argv[2])
    if proto not in PROTOCOLS:
        sys.exit("unknown protocol " + proto)
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    log("PORT %d" % srv.getsockname()[1])
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, proto, tls_port), daemon=True).start()


if __name__ == "__main__":
    main()
