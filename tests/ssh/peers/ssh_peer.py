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
  pubkey HOSTKEY PUB SIGALGS  user "alice" logs in with the public key of
                    the file PUB; server-sig-algs (and the signature forms it
                    takes) are the comma-separated SIGALGS
  zlibbomb HOSTKEY  zlib agreed; right after the key exchange sends one
                    packet of about 243 KiB that inflates to 250 MB
Modes that misbehave once the client's exec request is answered and the
client has sent a line on the channel:
  flood HOSTKEY     sends 20 CHANNEL_DATA of 200,000 bytes at once, ignoring
                    the client's window, before it answers anything the
                    client sends meanwhile
  cbcbadlen HOSTKEY aes128-cbc agreed; sends an encrypted first block whose
                    length is out of bounds, prints "AFTER CORRUPT PACKET
                    waiting" (or "closed" when the client has closed within
                    half a second), then sends 300,000 bytes of noise
  cbcbadblock HOSTKEY the same with a length that is no multiple of 16
  cbcbadmac HOSTKEY aes128-cbc agreed; sends a packet whose MAC is wrong,
                    then the same noise
  rekeyhost HOSTKEY starts a re-key in which it shows another RSA host key
                    (one it can sign with)
  rekeysame HOSTKEY starts a re-key with its own host key, then sends
                    "after rekey" and closes
Modes below are raw byte scripts (no SSH library):
  hugelen           identification, then a packet claiming 0x7FFFFFF0 bytes
  badblock          identification, then a packet whose length is not a
                    multiple of 8
  nobanner          closes at once without an identification line
  ssh1              answers "SSH-1.5-Old"
  offer CIPHERS MACS after the client's KEXINIT, prints "CLIENT ciphers=...
                    macs=... kex=... hostkeys=..." (what it offers, client
                    to server for the ciphers and MACs) and answers
                    with a KEXINIT offering only those ciphers and MACs,
                    then closes
  shortpad          identification, then a packet with 2 bytes of padding
  proxy HOST PORT N forwards to HOST:PORT and flips one bit of the byte at
                    offset N of the server-to-client stream
"""
import os
import socket
import struct
import sys
import threading
import time

MODE = sys.argv[1]


def listen():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    print("PORT %d" % s.getsockname()[1], flush=True)
    return s


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        d = conn.recv(n - len(data))
        if not d:
            raise OSError("closed")
        data += d
    return data


def read_line(conn):
    line = b""
    while not line.endswith(b"\n"):
        line += read_exact(conn, 1)
    return line


def plain_packet(payload, padding=None):
    """An unencrypted packet (RFC 4253 section 6) padded to 8 bytes."""
    if padding is None:
        padding = 8 - (5 + len(payload)) % 8
        if padding < 4:
            padding += 8
    return struct.pack(">IB", 1 + len(payload) + padding, padding) + payload + b"\0" * padding


def ssh_string(b):
    return struct.pack(">I", len(b)) + b


def name_lists(payload):
    """The ten name-lists of a KEXINIT payload."""
    off, lists = 17, []
    for _ in range(10):
        (n,) = struct.unpack(">I", payload[off:off + 4])
        lists.append(payload[off + 4:off + 4 + n].decode())
        off += 4 + n
    return lists


def offer_serve(conn, ciphers, macs):
    conn.sendall(b"SSH-2.0-ScriptedPeer\r\n")
    read_line(conn)
    (n,) = struct.unpack(">I", read_exact(conn, 4))
    body = read_exact(conn, n)
    lists = name_lists(body[1:len(body) - body[0]])
    print("CLIENT ciphers=%s macs=%s kex=%s hostkeys=%s" % (lists[2], lists[4], lists[0], lists[1]), flush=True)
    kexinit = b"\x14" + b"\0" * 16
    for l in ("diffie-hellman-group14-sha256", "rsa-sha2-256", ciphers, ciphers, macs, macs,
              "none", "none", "", ""):
        kexinit += ssh_string(l.encode())
    conn.sendall(plain_packet(kexinit + b"\0" + b"\0\0\0\0"))


def raw_serve(conn):
    try:
        if MODE == "nobanner":
            return
        if MODE == "ssh1":
            conn.sendall(b"SSH-1.5-Old\r\n")
            conn.recv(1024)
            return
        if MODE == "offer":
            offer_serve(conn, sys.argv[2], sys.argv[3])
            return
        conn.sendall(b"SSH-2.0-ScriptedPeer\r\n")
        conn.recv(4096)
        if MODE == "shortpad":
            # An IGNORE of 9 bytes: 4 + 1 + 9 + 2 = 16.
            conn.sendall(plain_packet(b"\x02" + ssh_string(b"abcd"), padding=2))
        elif MODE == "hugelen":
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


def send_bomb(t):
    """One packet, compressed in the transport's own zlib stream, whose
    payload (an IGNORE) inflates to 250 MB."""
    import zlib
    p = t.packetizer
    # Under the write lock: no other message may go through the same zlib
    # stream while the bomb is made.
    with p._Packetizer__write_lock:
        engine = p._Packetizer__compress_engine_out
        z = engine.z
        parts = [z.compress(b"\x02" + struct.pack(">I", 250 * 1000 * 1000))]
        zeros = b"\0" * (1 << 20)
        for _ in range(238):
            parts.append(z.compress(zeros))
        parts.append(z.flush(zlib.Z_FULL_FLUSH))
        bomb = b"".join(parts)
        # Said before it goes out: the client may hang up as soon as it
        # has read it, and the test looks at this output then.
        print("BOMB %d" % len(bomb), flush=True)
        p._Packetizer__compress_engine_out = lambda data: bomb
        p.send_message(paramiko_message(b"\x02"))
        p._Packetizer__compress_engine_out = engine


def paramiko_message(raw):
    import paramiko
    m = paramiko.Message()
    m.add_bytes(raw)
    return m


def send_corrupt_cbc(t, how):
    """Writes straight into the transport's encrypted stream (aes128-cbc,
    hmac-sha2-256): a first block with a bad length, or a whole packet with
    a wrong MAC; then noise."""
    import hashlib
    import hmac
    p = t.packetizer
    lock = p._Packetizer__write_lock
    with lock:
        engine = p._Packetizer__block_engine_out
        if how == "cbcbadmac":
            packet = p._build_packet(b"\x02" + ssh_string(b"x" * 40))
            seq = p._Packetizer__sequence_number_out
            mac = hmac.new(p._Packetizer__mac_key_out, struct.pack(">I", seq) + packet,
                           hashlib.sha256).digest()
            out = engine.update(packet) + bytes([mac[0] ^ 1]) + mac[1:]
            p._Packetizer__sequence_number_out = (seq + 1) & 0xFFFFFFFF
        else:
            length = 0x7FFFFFF0 if how == "cbcbadlen" else 1001
            out = engine.update(struct.pack(">IB", length, 4) + os.urandom(11))
        p.write_all(out)
        # A client that refused at once has closed within half a second; one
        # that reads on to a fixed total is still waiting for the noise.
        deadline = time.time() + 0.5
        while t.is_active() and time.time() < deadline:
            threading.Event().wait(0.05)
        print("AFTER CORRUPT PACKET %s" % ("waiting" if t.is_active() else "closed"), flush=True)
        try:
            p.write_all(os.urandom(300000))
        except Exception:
            pass


def hostile_after_exec(t, chan, key_path):
    """The misbehaviour of the modes that wait for the client's line."""
    import paramiko
    chan.recv(100)
    if MODE == "flood":
        # The whole flood goes out under the transport's send lock, which
        # paramiko's answer to the client's CHANNEL_CLOSE (EOF, CLOSE) waits
        # for: the answer always follows the last data message, never comes
        # between two of them, however the threads are scheduled.
        t.clear_to_send.wait(10)
        with t.clear_to_send_lock:
            try:
                for _ in range(20):
                    m = paramiko.Message()
                    m.add_byte(bytes([94]))
                    m.add_int(chan.remote_chanid)
                    m.add_string(b"F" * 200000)
                    t._send_message(m)
            except Exception:
                pass  # the client has ended the connection
        print("FLOOD SENT", flush=True)
    elif MODE.startswith("cbc"):
        send_corrupt_cbc(t, MODE)
    elif MODE in ("rekeyhost", "rekeysame"):
        if MODE == "rekeyhost":
            t.add_server_key(paramiko.RSAKey.generate(2048))
        try:
            t.renegotiate_keys()
        except Exception as e:
            print("REKEY FAILED %s" % e, flush=True)
            return
        print("REKEY DONE", flush=True)
        chan.sendall(b"after rekey")
        chan.send_exit_status(0)
        chan.close()
    threading.Event().wait(5)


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
            if MODE == "pubkey":
                return "publickey"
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

        def check_auth_publickey(self, username, key):
            if MODE == "pubkey" and username == "alice":
                with open(sys.argv[3]) as f:
                    if f.read().split()[1] == key.get_base64():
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
    if MODE.startswith("cbc"):
        t.get_security_options().ciphers = ("aes128-cbc",)
        t.get_security_options().digests = ("hmac-sha2-256",)
    if MODE == "zlibbomb":
        t._preferred_compression = ("zlib",)
    if MODE == "pubkey":
        t._preferred_pubkeys = tuple(sys.argv[4].split(","))
    server = Server()
    try:
        t.start_server(server=server)
    except Exception:
        return
    if MODE == "zlibbomb":
        send_bomb(t)
        threading.Event().wait(10)
        t.close()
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
    if MODE in HOSTILE_AFTER_EXEC:
        hostile_after_exec(t, chan, hostkey)
        t.close()
        return
    cmd = server.command.decode("utf-8", "replace")
    if cmd.startswith("echo "):
        chan.sendall(cmd[5:].encode("utf-8"))
    chan.send_exit_status(0)
    chan.close()
    threading.Event().wait(2)
    t.close()


HOSTILE_AFTER_EXEC = ("flood", "cbcbadlen", "cbcbadblock", "cbcbadmac", "rekeyhost", "rekeysame")


def main():
    s = listen()
    while True:
        conn, _ = s.accept()
        if MODE in ("auth", "expired", "badchannel", "otherkey", "smallgroup", "forward",
                    "zlibbomb", "pubkey", "record") + HOSTILE_AFTER_EXEC:
            target, args = paramiko_serve, (conn, sys.argv[2])
        elif MODE == "proxy":
            target, args = proxy_serve, (conn, sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
        else:
            target, args = raw_serve, (conn,)
        threading.Thread(target=target, args=args, daemon=True).start()


if __name__ == "__main__":
    main()
