#!/usr/bin/env python3
"""Encoder of ZIP compression method 1 ("shrink"), written from PKWARE's
application note: LZW with codes of 9 to 13 bits, least significant bit
first; code 256 followed by 1 widens the codes by a bit, followed by 2
frees every code 257-8191 that is no other code's parent (a partial clear).

The decoder of a shrunk stream adds each new string one code late: after
reading a code it gives the next free code (searching up from the last one
given, from 257 after a clear) the previous code's string plus the first
byte of the string just read. This encoder keeps exactly that table, so
what it writes decodes with any decoder of the format. A code whose
previous string was freed by a clear is never used for a match.

usage: shrink_encode.py IN OUT [--clear-every N] [--no-kwkwk]
  --clear-every N  also clear after every N codes (the table being full
                   always clears)
  --no-kwkwk       never send the code about to be defined
"""
import sys

FREE = None
FIRST, LAST = 257, 8191


class Writer:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, v, bits):
        self.acc |= v << self.n
        self.n += bits
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def done(self):
        if self.n:
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def shrink(data, clear_every=0, kwkwk=True):
    w = Writer()
    size = 9
    entry = [FREE] * (LAST + 1)      # code -> (parent, byte, usable)
    child = {}                        # (parent, byte) -> code, usable codes only
    last = 256
    prev = None
    sent = 0

    def text(code):
        s = bytearray()
        while code >= FIRST:
            p, b, _ = entry[code]
            s.append(b)
            code = p
        s.append(code)
        return bytes(reversed(s))

    def usable(code):
        return code < 256 or (entry[code] is not FREE and entry[code][2])

    def next_free():
        c = last + 1
        while c <= LAST and entry[c] is not FREE:
            c += 1
        return c if c <= LAST else None

    def send(code):
        nonlocal size
        while code >= (1 << size):
            w.put(256, size)
            w.put(1, size)
            size += 1
        w.put(code, size)

    def clear():
        nonlocal last
        w.put(256, size)
        w.put(2, size)
        parents = set()
        for c in range(FIRST, LAST + 1):
            if entry[c] is not FREE and entry[c][0] >= FIRST:
                parents.add(entry[c][0])
        for c in range(FIRST, LAST + 1):
            if entry[c] is not FREE and c not in parents:
                child.pop((entry[c][0], entry[c][1]), None)
                entry[c] = FREE
        last = 256

    i = 0
    n = len(data)
    while i < n:
        code = data[i]
        j = i + 1
        while j < n and (code, data[j]) in child:
            code = child[(code, data[j])]
            j += 1
        # The code about to be defined: the previous string plus its first byte.
        if kwkwk and prev is not None and usable(prev):
            nf = next_free()
            if nf is not None:
                s = text(prev)
                s = s + s[:1]
                if len(s) > j - i and data[i:i + len(s)] == s:
                    code, j = nf, i + len(s)
        first = data[i]
        send(code)
        sent += 1
        if prev is not None:
            nf = next_free()
            if nf is not None:
                ok = usable(prev)
                entry[nf] = (prev, first, ok)
                if ok:
                    child[(prev, first)] = nf
                last = nf
            else:
                last = LAST
        prev = code
        i = j
        if next_free() is None or (clear_every and sent % clear_every == 0):
            clear()
    return w.done()


def main():
    args = sys.argv[1:]
    clear_every = 0
    kwkwk = True
    if '--clear-every' in args:
        k = args.index('--clear-every')
        clear_every = int(args[k + 1])
        del args[k:k + 2]
    if '--no-kwkwk' in args:
        args.remove('--no-kwkwk')
        kwkwk = False
    data = open(args[0], 'rb').read()
    open(args[1], 'wb').write(shrink(data, clear_every, kwkwk))


if __name__ == '__main__':
    main()
