#!/usr/bin/env python3
"""Encoder of PKWARE implode data (ZIP compression method 6), written from
PKWARE's application note.

The data start with the Shannon-Fano trees, each as one byte (number of
description bytes - 1) and description bytes (low nibble: bit length - 1,
high nibble: number of consecutive values with that length - 1): the
literal tree (256 values, only with --literal-tree), the length tree and
the distance tree (64 values each). Then, least significant bit first: a 1
bit and a literal (its tree code, or 8 raw bits without a literal tree), or
a 0 bit, the low 6 bits (4 KiB dictionary) or 7 bits (8 KiB) of the
distance - 1, the tree code of the high 6 bits, and the tree code of the
length - minimum (2, or 3 with a literal tree); the value 63 is followed by
8 raw bits more. Tree codes are written from their most significant bit.

Codes follow the note's assignment: sort by bit length (then value); walk
from the last entry, adding 2^(16 - length) each step. Bit lengths come
from a length-limited Huffman construction over the symbol counts.

usage: implode_encode.py IN OUT [--8k] [--literal-tree] [--pad-ones]
"""
import heapq
import sys


def bit_lengths(freqs, limit=16):
    """Huffman code lengths for every symbol (all get one), at most limit."""
    freqs = [f + 1 for f in freqs]
    while True:
        nodes = [(f, i, [i]) for i, f in enumerate(freqs)]
        lengths = [0] * len(freqs)
        heapq.heapify(nodes)
        k = len(freqs)
        while len(nodes) > 1:
            a = heapq.heappop(nodes)
            b = heapq.heappop(nodes)
            for s in a[2] + b[2]:
                lengths[s] += 1
            heapq.heappush(nodes, (a[0] + b[0], k, a[2] + b[2]))
            k += 1
        if max(lengths) <= limit:
            return lengths
        freqs = [f // 2 + 1 for f in freqs]


def codes_for(lengths):
    """16-bit codes per the application note, top `length` bits meaningful."""
    order = sorted(range(len(lengths)), key=lambda v: (lengths[v], v))
    codes = [0] * len(lengths)
    code = inc = last = 0
    for v in reversed(order):
        code += inc
        if lengths[v] != last:
            last = lengths[v]
            inc = 1 << (16 - last)
        codes[v] = code & 0xFFFF
    return codes


def describe(lengths):
    out = bytearray()
    i = 0
    while i < len(lengths):
        j = i
        while j < len(lengths) and j - i < 16 and lengths[j] == lengths[i]:
            j += 1
        out.append(((j - i - 1) << 4) | (lengths[i] - 1))
        i = j
    return bytes([len(out) - 1]) + bytes(out)


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def raw(self, v, n):
        self.acc |= v << self.n
        self.n += n
        while self.n >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.n -= 8

    def code(self, c, length):
        for b in range(15, 15 - length, -1):
            self.raw((c >> b) & 1, 1)

    def done(self, pad_ones):
        if self.n:
            if pad_ones:
                self.acc |= (0xFF << self.n) & 0xFF
            self.out.append(self.acc & 0xFF)
        return bytes(self.out)


def parse(data, window, min_match):
    """Greedy LZ77 with hash chains: ('lit', byte) or ('match', dist, length)."""
    max_len = 63 + 255 + min_match
    heads = {}
    prevs = {}
    out = []
    i = 0
    n = len(data)
    while i < n:
        best_len, best_dist = 0, 0
        if i + min_match <= n:
            key = data[i:i + min_match]
            cand = heads.get(key)
            tries = 0
            while cand is not None and i - cand <= window and tries < 64:
                length = 0
                while length < max_len and i + length < n and data[cand + length] == data[i + length]:
                    length += 1
                if length > best_len:
                    best_len, best_dist = length, i - cand
                cand = prevs.get(cand)
                tries += 1
        step = best_len if best_len >= min_match else 1
        if best_len >= min_match:
            out.append(('match', best_dist, best_len))
        else:
            out.append(('lit', data[i]))
        for k in range(i, i + step):
            if k + min_match <= n:
                key = data[k:k + min_match]
                if key in heads:
                    prevs[k] = heads[key]
                heads[key] = k
        i += step
    return out


def implode(data, dict8k=False, literal_tree=False, pad_ones=False):
    low_bits = 7 if dict8k else 6
    window = 8192 if dict8k else 4096
    min_match = 3 if literal_tree else 2
    tokens = parse(data, window, min_match)
    lit_f, len_f, dist_f = [0] * 256, [0] * 64, [0] * 64
    for t in tokens:
        if t[0] == 'lit':
            lit_f[t[1]] += 1
        else:
            len_f[min(t[2] - min_match, 63)] += 1
            dist_f[(t[1] - 1) >> low_bits] += 1
    lit_l, len_l, dist_l = bit_lengths(lit_f), bit_lengths(len_f), bit_lengths(dist_f)
    lit_c, len_c, dist_c = codes_for(lit_l), codes_for(len_l), codes_for(dist_l)
    head = bytearray()
    if literal_tree:
        head += describe(lit_l)
    head += describe(len_l)
    head += describe(dist_l)
    bits = Bits()
    for t in tokens:
        if t[0] == 'lit':
            bits.raw(1, 1)
            if literal_tree:
                bits.code(lit_c[t[1]], lit_l[t[1]])
            else:
                bits.raw(t[1], 8)
        else:
            d = t[1] - 1
            bits.raw(0, 1)
            bits.raw(d & ((1 << low_bits) - 1), low_bits)
            h = d >> low_bits
            bits.code(dist_c[h], dist_l[h])
            lv = t[2] - min_match
            if lv >= 63:
                bits.code(len_c[63], len_l[63])
                bits.raw(lv - 63, 8)
            else:
                bits.code(len_c[lv], len_l[lv])
    return bytes(head) + bits.done(pad_ones)


def main():
    args = sys.argv[1:]
    flags = {a for a in args if a.startswith('--')}
    paths = [a for a in args if not a.startswith('--')]
    data = open(paths[0], 'rb').read()
    out = implode(data, '--8k' in flags, '--literal-tree' in flags, '--pad-ones' in flags)
    open(paths[1], 'wb').write(out)


if __name__ == '__main__':
    main()
