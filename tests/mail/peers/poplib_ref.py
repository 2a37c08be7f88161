#!/usr/bin/python3
"""python's poplib as the reference for the POP3 tests: logs in and prints
what the server reports, one item a line:

    poplib_ref.py HOST PORT USER PASSWORD [dele N]...

    STAT <count> <size>
    LIST <n> <size>
    UIDL <n> <uidl>
    RETR <n> <hex of the message: dot-stuffing undone, lines ended by CRLF>

"dele N" marks message N before QUIT.
"""
import poplib
import sys


def main():
    host, port, user, password = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
    p = poplib.POP3(host, port, timeout=10)
    p.user(user)
    p.pass_(password)
    print("STAT %d %d" % p.stat())
    nums = []
    for line in p.list()[1]:
        n, size = line.split()
        nums.append(int(n))
        print("LIST %s %s" % (n.decode(), size.decode()))
    for line in p.uidl()[1]:
        n, uidl = line.split(None, 1)
        print("UIDL %s %s" % (n.decode(), uidl.decode("latin-1")))
    for n in nums:
        lines = p.retr(n)[1]
        print("RETR %d %s" % (n, b"".join(l + b"\r\n" for l in lines).hex()))
    args = sys.argv[5:]
    for i in range(0, len(args) - 1, 2):
        if args[i] == "dele":
            p.dele(int(args[i + 1]))
    p.quit()


if __name__ == "__main__":
    main()
