#!/usr/bin/python3
"""Scripted SSH peers for the SSH tests, on an ephemeral loopback port.

    ssh_peer.py MODE [ARG...]

Prints "PORT <n>" once listening and serves connections until SIGTERM.
Modes that speak SSH run a paramiko server (host key given as ARG 1):
  auth HOSTKEY      user "alice": password "pw" (or "|old|new|" form via
                    keyboard-interactive prompts), keyboard-interactive with
                    two rounds (password, then code "4711"); exec runs
                    "echo TEXT" -> TEXT; offers zlib (non-delayed) too; sends
                    the banner "Welcome <b>here</b>"
  expired HOSTKEY   keyboard-interactive whose instruction says the password
                    expired, asking for the old and the new password
  badchannel HOSTKEY after the session channel opens and its exec request,
                    sends CHANNEL_DATA addressed to channel 4711
  smallgroup HOSTKEY offers only the SHA-256 group exchange and answers the
                    group request with the 768-bit Oakley group 1, below
                    the client's minimum of 1024 bits
  forward HOSTKEY   user "alice", password "pw" only; direct-tcpip channels
                    to 127.0.0.1 are forwarded (a password-login tunnel for
                    the mail clients)
  otherkey HOSTKEY  shows a freshly made RSA key as its host key but signs
                    the exchange hash with HOSTKEY (a server without the
                    private half of the key it claims)
  record HOSTKEY    an impostor that collects credentials: prints
                    "PASSWORD <user> <password>" for every password login
                    and refuses it
Modes below are raw byte scripts (no SSH library):
  hugelen           identification, then a packet claiming 0x7FFFFFF0 bytes
  badblock          identification, then a packet whose length is not a
                    multiple of 8
  nobanner          closes at once without an identification line
  ssh1              answers "SSH-1.5-Old"
  proxy HOST PORT N forwards to HOST:PORT and flips one bit of the byte at
                    offset N of the server-to-client stream
"""
import os
import socket
import struct
import sys
import threading

MODE = sys.argv[1]


def listen():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    return s


def raw_serve(conn):
    try:
        if MODE == "nobanner":
            return
        if MODE == "ssh1":
            conn.sendall(b"SSH-1.5-Old\r\n")
            conn.recv(1024)
            return
        conn.sendall(b"SSH-2.0-ScriptedPeer\r\n")
        conn.recv(4096)
        if MODE == "hugelen":
            conn.sendall(struct.pack(">I", 0x7FFFFFF0) + b"\x04" + b"\x00" * 11)
        elif MODE == "badblock":
            conn.sendall(struct.pack(">I", 13) + b"\x04" + b"\x14" + b"\x00" * 11)
        conn.settimeout(5)
        while conn.recv(4096):
            pass
    except OSError:
        pass
    finally:
        conn.close()


def pump(src, dst, flip_at):
    seen = 0
    try:
        while True:
            d = src.recv(65536)
            if not d:
                break
            if flip_at is not None and seen <= flip_at < seen + len(d):
                b = bytearray(d)
                b[flip_at - seen] ^= 0x01
                d = bytes(b)
            seen += len(d)
            dst.sendall(d)
    except OSError:
        pass
    finally:
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def pump_channel(chan, up):
    """Copies between a forwarded channel and its TCP connection; each
    side's end of data is passed on (EOF of the channel, shutdown of the
    socket), and the channel closes once both directions have ended."""
    def down():
        try:
            while True:
                d = up.recv(65536)
                if not d:
                    break
                chan.sendall(d)
            chan.shutdown_write()
        except (OSError, EOFError):
            pass
    t = threading.Thread(target=down, daemon=True)
    t.start()
    try:
        while True:
            d = chan.recv(65536)
            if not d:
                break
            up.sendall(d)
    except (OSError, EOFError):
        pass
    try:
        up.shutdown(socket.SHUT_WR)
    except OSError:
        pass
    t.join(5)
    chan.close()
    up.close()


def proxy_serve(conn, host, port, flip_at):
    up = socket.create_connection((host, port))
    threading.Thread(target=pump, args=(conn, up, None), daemon=True).start()
    pump(up, conn, flip_at)


# RFC 2409 section 6.1: the 768-bit MODP group, generator 2.
OAKLEY_GROUP_1 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74"
    "020BBEA63B139B22514A08798E3404DDEF9519B3CD3A431B302B0A6DF25F1437"
    "4FE1356D6D51C245E485B576625E7EC6F44C42E9A63A3620FFFFFFFFFFFFFFFF", 16)


class SmallGroupPack:
    def get_modulus(self, minbits, preferredbits, maxbits):
        return 2, OAKLEY_GROUP_1


def paramiko_serve(conn, hostkey):
    import paramiko

    class Server(paramiko.ServerInterface):
        def __init__(self):
            self.event = threading.Event()
            self.round = 0
            self.forwards = {}

        def get_allowed_auths(self, username):
            if MODE == "expired":
                return "keyboard-interactive"
            if MODE in ("forward", "record"):
                return "password"
            return "password,keyboard-interactive"

        def check_auth_password(self, username, password):
            if MODE == "record":
                print("PASSWORD %s %s" % (username, password), flush=True)
                return paramiko.AUTH_FAILED
            if username == "alice" and password == "pw":
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def check_auth_interactive(self, username, submethods):
            if username != "alice":
                return paramiko.AUTH_FAILED
            if MODE == "expired":
                q = paramiko.InteractiveQuery("Change", "Your password has expired.")
                q.add_prompt("Old password: ", False)
                q.add_prompt("New password: ", False)
                return q
            q = paramiko.InteractiveQuery("Login <x>", "Say & answer")
            q.add_prompt("Password: ", False)
            return q

        def check_auth_interactive_response(self, responses):
            if MODE == "expired":
                if list(responses) == ["old", "new"]:
                    return paramiko.AUTH_SUCCESSFUL
                return paramiko.AUTH_FAILED
            self.round += 1
            if self.round == 1:
                if list(responses) != ["pw"]:
                    return paramiko.AUTH_FAILED
                q = paramiko.InteractiveQuery("", "Second factor")
                q.add_prompt("Verification code: ", True)
                return q
            if list(responses) in (["pw"], ["4711"]):
                return paramiko.AUTH_SUCCESSFUL
            return paramiko.AUTH_FAILED

        def get_banner(self):
            return ("Welcome <b>here</b>\r\n", "en-US")

        def check_channel_request(self, kind, chanid):
            if kind == "session":
                return paramiko.OPEN_SUCCEEDED
            return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED

        def check_channel_direct_tcpip_request(self, chanid, origin, destination):
            if MODE != "forward" or destination[0] != "127.0.0.1":
                return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED
            try:
                up = socket.create_connection(destination, timeout=5)
            except OSError:
                return paramiko.OPEN_FAILED_CONNECT_FAILED
            up.settimeout(None)
            self.forwards[chanid] = up
            return paramiko.OPEN_SUCCEEDED

        def check_channel_exec_request(self, channel, command):
            self.command = command
            self.event.set()
            return True

    t = paramiko.Transport(conn)
    t.use_compression(True)
    key = paramiko.RSAKey(filename=hostkey)
    if MODE == "otherkey":
        shown = paramiko.RSAKey.generate(2048)
        key.asbytes = shown.asbytes
    t.add_server_key(key)
    if MODE == "smallgroup":
        t.get_security_options().kex = ("diffie-hellman-group-exchange-sha256",)
        t._modulus_pack = SmallGroupPack()
    server = Server()
    try:
        t.start_server(server=server)
    except Exception:
        return
    if MODE == "forward":
        while t.is_active():
            chan = t.accept(1)
            if chan is not None and chan.get_id() in server.forwards:
                up = server.forwards.pop(chan.get_id())
                threading.Thread(target=pump_channel, args=(chan, up), daemon=True).start()
        return
    chan = t.accept(20)
    if chan is None:
        t.close()
        return
    if not server.event.wait(20):
        t.close()
        return
    if MODE == "badchannel":
        m = paramiko.Message()
        m.add_byte(bytes([94]))
        m.add_int(4711)
        m.add_string(b"lie")
        t._send_user_message(m)
        threading.Event().wait(5)
        t.close()
        return
    cmd = server.command.decode("utf-8", "replace")
    if cmd.startswith("echo "):
        chan.sendall(cmd[5:].encode("utf-8"))
    chan.send_exit_status(0)
    chan.close()
    threading.Event().wait(2)
    t.close()


def main():
    s = listen()
    while True:
        conn, _ = s.accept()
        if MODE in ("auth", "expired", "badchannel", "otherkey", "smallgroup", "forward", "record"):
            target, args = paramiko_serve, (conn, sys.argv[2])
        elif MODE == "proxy":
            target, args = proxy_serve, (conn, sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        else:
            target, args = raw_serve, (conn,)
        threading.Thread(target=target, args=args, daemon=True).start()


if __name__ == "__main__":
    main()
