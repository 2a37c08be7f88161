#!/usr/bin/env python3
"""Generates the compiled-in code-page table texts of the charset converter.

    python3 tools/codepages/gen_codepages.py            rewrites src/encoding/CodePageTexts*.cpp
    python3 tools/codepages/gen_codepages.py --text CP  prints the text of one code page
                                                        (10001: its difference text)

A table text is one type character and base64: 'x' when the base64 holds
the table data itself, 'c' when it holds the data compressed (bzip2 behind
an 8-byte header: marker E1 A7 94 B3 and the size, both 32-bit
little-endian); the shorter of the two is written.

Table data: byte 0 'a' (bytes/units 0x01-0x7F map to themselves and are
left out) or 'x'; byte 1 'u' (complete) or 'd' (difference). Complete form:
single-byte entries (byte step u8, unit step u16le), ended by a 0 byte, then
double-byte entries (code step u16le, unit step u16le), ended by a 0 code
step; steps are running sums modulo 2^8 / 2^16. Difference form: removed
units (u16le, ended by 0), units remapped to one byte (byte, u16le; ended by
a 0 byte), units remapped to two bytes (lead, trail, u16le; ended by 00 00).

The same complete text feeds both directions, and both keep the first entry
of a key. Entries are therefore ordered so that, for a character with several
codes, the code the reference encoder writes comes first.

Mapping sources, in this order of preference: the indexes of the WHATWG
Encoding Standard (indexes.json, read from tests/data/encoding/whatwg/ or
the file named by --indexes) for EUC-JP with JIS X 0212, GB18030 and the
ISO-2022-JP katakana; Python's codecs, glibc iconv, perl's Encode (the Mac
Hebrew, Thai and Japanese pages), and for pages no tool here carries, the
data files beside this script.

    python3 tools/codepages/gen_codepages.py --indexes FILE [--text CP]
"""

import base64
import bz2
import codecs
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
OUT_DIR = os.path.join(ROOT, "src", "encoding")

# Pages whose bytes 0x01-0x7F are not their ASCII characters: EBCDIC, the
# national ISO 646 variants and Mac Thai. Every table of them is complete.
NOT_LOWER_ASCII = {
    37, 500, 870, 875, 1026, 1047, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149,
    20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297, 20420, 20423, 20424, 20838, 20871,
    20880, 20905, 20924, 21025, 20105, 20106, 20107, 20108, 10021,
}

# (code page, text name, source). Sources: "py:CODEC", "iconv:NAME",
# "perl:NAME", "file:NAME" (a data file beside this script), or one of those
# followed by "+file:NAME" (a base with the file's lines applied on top).
SBCS = [
    (37, "IBM037", "py:cp037"),
    (437, "IBM437", "py:cp437"),
    (500, "IBM500", "py:cp500"),
    (708, "ASMO_708", "iconv:ASMO-708"),
    (720, "DOS_720", "py:cp720"),
    (737, "ibm737", "py:cp737"),
    (775, "ibm775", "py:cp775"),
    (850, "ibm850", "py:cp850"),
    (852, "ibm852", "py:cp852"),
    (855, "IBM855", "py:cp855"),
    (857, "ibm857", "py:cp857"),
    (858, "IBM00858", "py:cp858"),
    (860, "IBM860", "py:cp860"),
    (861, "ibm861", "py:cp861"),
    (862, "DOS_862", "py:cp862"),
    (863, "IBM863", "py:cp863"),
    (864, "IBM864", "py:cp864"),
    (865, "IBM865", "py:cp865"),
    (866, "cp866", "py:cp866"),
    (869, "ibm869", "py:cp869"),
    (870, "IBM870", "iconv:IBM870"),
    (874, "windows_874", "py:cp874"),
    (875, "cp875", "py:cp875"),
    (1026, "IBM1026", "py:cp1026"),
    (1047, "IBM01047", "iconv:IBM1047"),
    (1140, "IBM01140", "py:cp1140"),
    (1141, "IBM01141", "iconv:IBM1141"),
    (1142, "IBM01142", "iconv:IBM1142"),
    (1143, "IBM01143", "iconv:IBM1143"),
    (1144, "IBM01144", "iconv:IBM1144"),
    (1145, "IBM01145", "iconv:IBM1145"),
    (1146, "IBM01146", "iconv:IBM1146"),
    (1147, "IBM01147", "iconv:IBM1147"),
    (1148, "IBM01148", "iconv:IBM1148"),
    (1149, "IBM01149", "iconv:IBM1149"),
    (1250, "windows_1250", "py:cp1250"),
    (1251, "windows_1251", "py:cp1251"),
    (1252, "windows_1252", "py:cp1252"),
    (1253, "windows_1253", "py:cp1253"),
    (1254, "windows_1254", "py:cp1254"),
    (1255, "windows_1255", "py:cp1255"),
    (1256, "windows_1256", "py:cp1256"),
    (1257, "windows_1257", "py:cp1257"),
    (1258, "windows_1258", "py:cp1258"),
    (10000, "macintosh", "py:mac_roman"),
    (10004, "x_mac_arabic", "py:mac_arabic"),
    (10005, "x_mac_hebrew", "perl:MacHebrew"),
    (10006, "x_mac_greek", "py:mac_greek"),
    (10007, "x_mac_cyrillic", "py:mac_cyrillic"),
    (10010, "x_mac_romanian", "py:mac_romanian"),
    (10017, "x_mac_ukrainian", "iconv:MACUKRAINIAN"),
    (10021, "x_mac_thai", "perl:MacThai"),
    (10029, "x_mac_ce", "py:mac_latin2"),
    (10079, "x_mac_icelandic", "py:mac_iceland"),
    (10081, "x_mac_turkish", "py:mac_turkish"),
    (10082, "x_mac_croatian", "py:mac_croatian"),
    (20105, "x_IA5", "file:ia5_irv.txt"),
    (20106, "x_IA5_German", "iconv:ISO646-DE"),
    (20107, "x_IA5_Swedish", "iconv:ISO646-SE"),
    (20108, "x_IA5_Norwegian", "iconv:ISO646-NO"),
    (20127, "us_ascii", "ascii"),
    (20261, "x_cp20261", "iconv:T.61-8BIT+file:t61_diacritics.txt"),
    (20269, "x_cp20269", "iconv:ISO_6937+file:iso6937_diacritics.txt"),
    (20273, "IBM273", "py:cp273"),
    (20277, "IBM277", "iconv:IBM277"),
    (20278, "IBM278", "iconv:IBM278"),
    (20280, "IBM280", "iconv:IBM280"),
    (20284, "IBM284", "iconv:IBM284"),
    (20285, "IBM285", "iconv:IBM285"),
    (20290, "IBM290", "iconv:IBM290"),
    (20297, "IBM297", "iconv:IBM297"),
    (20420, "IBM420", "iconv:IBM420"),
    (20423, "IBM423", "iconv:IBM423"),
    (20424, "IBM424", "py:cp424"),
    (20838, "IBM_Thai", "iconv:IBM1160+file:ibm838.txt"),
    (20866, "koi8_r", "py:koi8_r"),
    (20871, "IBM871", "iconv:IBM871"),
    (20880, "IBM880", "iconv:IBM880"),
    (20905, "IBM905", "iconv:IBM905"),
    (20924, "IBM00924", "iconv:IBM1047+file:ibm924_latin9.txt"),
    (21025, "cp1025", "iconv:IBM1025"),
    (21866, "koi8_u", "py:koi8_u"),
    (28591, "iso_8859_1", "py:latin-1"),
    (28592, "iso_8859_2", "py:iso8859_2"),
    (28593, "iso_8859_3", "py:iso8859_3"),
    (28594, "iso_8859_4", "py:iso8859_4"),
    (28595, "iso_8859_5", "py:iso8859_5"),
    (28596, "iso_8859_6", "py:iso8859_6"),
    (28597, "iso_8859_7", "py:iso8859_7"),
    (28598, "iso_8859_8", "py:iso8859_8"),
    (28599, "iso_8859_9", "py:iso8859_9"),
    (28603, "iso_8859_13", "py:iso8859_13"),
    (28605, "iso_8859_15", "py:iso8859_15"),
    (38598, "iso_8859_8_i", "py:iso8859_8"),
]

# (code page, text function, codec, output file). 51936 shares the 936 text.
# "whatwg:NAME" reads the standard's index of that name (see whatwg_entries);
# 0212 is the JIS X 0212 table that EUC-JP reads behind 0x8F.
MBCS = [
    (932, "GetEncShiftJis", "cp932", "CodePageTextsJapanese.cpp"),
    (51932, "GetEucJP", "whatwg:euc-jp", "CodePageTextsJapanese.cpp"),
    (212, "GetJis0212", "whatwg:jis0212", "CodePageTextsJapanese.cpp"),
    (936, "GetGb2312", "gbk", "CodePageTextsChinese.cpp"),
    (54936, "GetGb18030", "whatwg:gb18030", "CodePageTextsChinese.cpp"),
    (950, "GetBig5", "cp950", "CodePageTextsChinese.cpp"),
    (949, "GetKorean", "cp949", "CodePageTextsKorean.cpp"),
    (1361, "GetJohab", "johab", "CodePageTextsKorean.cpp"),
    (51949, "GetEucKR", "euc_kr", "CodePageTextsKorean.cpp"),
]

# ---------------------------------------------------------------- sources


def run(cmd, data):
    p = subprocess.run(cmd, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return p.returncode, p.stdout


def iconv_decode(name, data):
    """The UTF-16 units iconv reads from data, or None when it refuses it."""
    rc, out = run(["iconv", "-f", name, "-t", "UTF-16LE"], data)
    if rc != 0:
        return None
    return [struct.unpack_from("<H", out, i)[0] for i in range(0, len(out) - 1, 2)]


def iconv_encode(name, unit):
    rc, out = run(["iconv", "-f", "UTF-16LE", "-t", name], struct.pack("<H", unit))
    return out if rc == 0 else None


def sbcs_from_py(codec):
    dec, enc = {}, {}
    for b in range(1, 256):
        try:
            s = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        if len(s) == 1 and ord(s) < 0x10000:
            dec[b] = ord(s)
    for u in set(dec.values()):
        try:
            e = chr(u).encode(codec)
        except UnicodeEncodeError:
            continue
        if len(e) == 1:
            enc[u] = e[0]
    return dec, enc


def sbcs_from_iconv(name):
    dec = {}
    whole = iconv_decode(name, bytes(range(1, 256)))
    if whole is not None and len(whole) == 255:
        for b, u in zip(range(1, 256), whole):
            dec[b] = u
    else:
        for b in range(1, 256):
            units = iconv_decode(name, bytes([b]))
            if units and len(units) == 1:
                dec[b] = units[0]
    enc = {}
    seen = {}
    for b, u in dec.items():
        seen.setdefault(u, []).append(b)
    for u, bs in seen.items():
        if len(bs) > 1:
            e = iconv_encode(name, u)
            if e and len(e) == 1:
                enc[u] = e[0]
    return dec, enc


PERL_DUMP = r"""
use Encode;
my $enc = shift;
my $two = shift;
sub dump1 {
    my ($bytes, $code) = @_;
    my $s = eval { decode($enc, $bytes, Encode::FB_CROAK | Encode::LEAVE_SRC) };
    return unless defined $s && length($s) == 1 && ord($s) < 0x10000;
    my $back = eval { encode($enc, $s, Encode::FB_CROAK | Encode::LEAVE_SRC) };
    printf "%X %X %s\n", $code, ord($s), defined $back ? unpack("H*", $back) : "-";
}
for my $b (1 .. 255) { dump1(chr($b), $b); }
if ($two) {
    for my $l (0x81 .. 0xFF) { for my $t (0x21 .. 0xFF) { dump1(chr($l) . chr($t), $l * 256 + $t); } }
}
"""


def perl_table(name, two):
    rc, out = run(["perl", "-e", PERL_DUMP, name, "1" if two else "0"], b"")
    if rc != 0:
        raise SystemExit("perl Encode failed for " + name)
    dec, enc = {}, {}
    for line in out.decode().splitlines():
        code, unit, back = line.split()
        dec[int(code, 16)] = int(unit, 16)
        if back != "-":
            enc.setdefault(int(unit, 16), int(back, 16))
    return dec, enc


def read_data_file(name):
    """Lines "0xBB 0xUUUU" (a byte and its unit; unit 0 removes the byte)."""
    entries = []
    with open(os.path.join(HERE, name)) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            b, u = line.split()[:2]
            entries.append((int(b, 16), int(u, 16)))
    return entries


def sbcs_source(origin):
    base, _, extra = origin.partition("+")
    if base == "ascii":
        dec, enc = {}, {}
    else:
        kind, _, name = base.partition(":")
        if kind == "py":
            dec, enc = sbcs_from_py(name)
        elif kind == "iconv":
            dec, enc = sbcs_from_iconv(name)
        elif kind == "perl":
            dec, enc = perl_table(name, False)
        elif kind == "file":
            dec, enc = dict(read_data_file(name)), {}
        else:
            raise SystemExit("unknown source " + origin)
    if extra:
        for b, u in read_data_file(extra.partition(":")[2]):
            if u:
                dec[b] = u
            else:
                dec.pop(b, None)
        enc = {u: b for u, b in enc.items() if dec.get(b) == u}
    dec = {b: u for b, u in dec.items() if b and u}
    return dec, enc


# Single bytes a codec decodes that the pages do not: Windows reads
# Shift_JIS A0 and FD-FF as private-use characters, which no Shift_JIS text
# means (the standard's decoder and glibc's CP932 refuse them).
MBCS_DROPPED_SINGLES = {"cp932": (0xA0, 0xFD, 0xFE, 0xFF)}
# Codes a codec does not read on their own: python's euc_kr takes A4 D4 as
# the start of the eight-byte composed syllables of KS X 1001 annex 3; alone
# it is U+3164 HANGUL FILLER, as glibc and the standard read it.
MBCS_EXTRA = {"euc_kr": {0xA4D4: 0x3164}}
# Characters a codec writes as a code that reads as another character:
# entries of the from-Unicode table only. U+2212 MINUS SIGN is written as
# U+FF0D's code, as python's cp932 and the standard's Shift_JIS encoder write
# it (of cp932's other such codes the standard writes none).
MBCS_WRITE_ONLY = {"cp932": [(0x817C, 0x2212)]}


def mbcs_source(codec):
    dec, enc = {}, {}
    for b in range(0x80, 0x100):
        if b in MBCS_DROPPED_SINGLES.get(codec, ()):
            continue
        try:
            s = bytes([b]).decode(codec)
        except UnicodeDecodeError:
            continue
        if len(s) == 1:
            dec[b] = ord(s)
    for lead in range(0x81, 0x100):
        for trail in range(0x21, 0x100):
            try:
                s = bytes([lead, trail]).decode(codec)
            except UnicodeDecodeError:
                continue
            if len(s) == 1 and ord(s) < 0x10000:
                dec[lead << 8 | trail] = ord(s)
    dec.update(MBCS_EXTRA.get(codec, {}))
    for u in set(dec.values()):
        try:
            e = chr(u).encode(codec)
        except UnicodeEncodeError:
            continue
        enc[u] = int.from_bytes(e, "big")
    return dec, enc


# ------------------------------------------------------------ table data


def order_entries(dec, enc):
    """(code, unit) pairs: the encoder's code of each unit before its others."""
    first, later = [], []
    for code in sorted(dec):
        u = dec[code]
        (first if enc.get(u, code) == code else later).append((code, u))
    # A unit whose encoder code is not among its decodings keeps its lowest.
    return first + later


def complete_data(dec, enc, lower_ascii, only=None):
    if only is not None:
        entries = only
    else:
        if lower_ascii:
            dec = {c: u for c, u in dec.items() if c >= 0x80}
        entries = order_entries(dec, enc)
    out = bytearray(b"a" if lower_ascii else b"x")
    out += b"u"
    acc_b = acc_u = 0
    for code, u in entries:
        if code < 0x100:
            out += struct.pack("<BH", (code - acc_b) & 0xFF, (u - acc_u) & 0xFFFF)
            acc_b, acc_u = code, u
    out += b"\0"
    acc_c = acc_u = 0
    for code, u in entries:
        if code >= 0x100:
            out += struct.pack("<HH", (code - acc_c) & 0xFFFF, (u - acc_u) & 0xFFFF)
            acc_c, acc_u = code, u
    out += b"\0\0"
    return bytes(out)


def simulate_from_unicode(entries):
    """unit -> list of codes in insertion order, as the complete text fills it."""
    table = {}
    for code, u in entries:
        table.setdefault(u, []).append(code)
    return table


def difference_data(base_entries, target_enc, lower_ascii):
    """Turns the from-Unicode table of base_entries into target_enc (unit -> code)."""
    base = simulate_from_unicode(base_entries)
    removed = sorted(u for u in base if u not in target_enc and not (lower_ascii and u < 0x80))
    remap = sorted((u, c) for u, c in target_enc.items()
                   if base.get(u) != [c] and not (lower_ascii and u < 0x80 and c == u))
    out = bytearray(b"a" if lower_ascii else b"x")
    out += b"d"
    for u in removed:
        out += struct.pack("<H", u)
    out += b"\0\0"
    for u, c in remap:
        if c < 0x100:
            out += struct.pack("<BH", c, u)
    out += b"\0"
    for u, c in remap:
        if c >= 0x100:
            out += struct.pack(">H", c) + struct.pack("<H", u)
    out += b"\0\0"
    return bytes(out)


def table_text(data):
    raw = "x" + base64.b64encode(data).decode()
    packed = struct.pack("<II", 0xB394A7E1, len(data)) + bz2.compress(data, 3)
    comp = "c" + base64.b64encode(packed).decode()
    return comp if len(comp) < len(raw) else raw


# ------------------------------------------------------------ the pages


def sbcs_text(cp):
    for page, _name, origin in SBCS:
        if page == cp:
            lower = cp not in NOT_LOWER_ASCII
            if cp == 20127:
                # Reading stays plain ASCII; only a no-break space is written
                # (as a space).
                return table_text(complete_data({}, {}, True, only=[(0x20, 0x00A0)]))
            dec, enc = sbcs_source(origin)
            return table_text(complete_data(dec, enc, lower))
    raise KeyError(cp)


INDEXES = os.path.join(ROOT, "tests", "data", "encoding", "whatwg", "indexes.json")
_indexes = None


def index(name):
    global _indexes
    if _indexes is None:
        with open(INDEXES) as f:
            _indexes = json.load(f)
    return _indexes[name]


# The standard's gb18030 encoder: code points written as these two-byte
# codes, which the index gives to other characters.
GB18030_PRIVATE_USE_CODES = [
    (0xA6D9, 0xE78D), (0xA6DA, 0xE78E), (0xA6DB, 0xE78F), (0xA6DC, 0xE790), (0xA6DD, 0xE791),
    (0xA6DE, 0xE792), (0xA6DF, 0xE793), (0xA6EC, 0xE794), (0xA6ED, 0xE795), (0xA6F3, 0xE796),
    (0xFE59, 0xE81E), (0xFE61, 0xE826), (0xFE66, 0xE82B), (0xFE67, 0xE82C), (0xFE6D, 0xE832),
    (0xFE7E, 0xE843), (0xFE90, 0xE854), (0xFEA0, 0xE864),
]


def whatwg_entries(name):
    """(code, unit) pairs read from the standard's indexes, in the order
    that makes the standard's encoder choice the first entry of each unit:
    pointers ascending ("index pointer" is the first one)."""
    entries = []
    if name == "euc-jp":
        # JIS X 0208 in EUC form (pointers below 8836: rows 1 to 94), the
        # half-width katakana behind 0x8E, and what the encoder writes for
        # characters it folds: U+00A5 and U+203E as the JIS-Roman bytes,
        # U+2212 as the code of U+FF0D.
        jis = index("jis0208")
        entries += [(0x5C, 0x00A5), (0x7E, 0x203E)]
        entries += [(0x8E00 | b, 0xFF61 - 0xA1 + b) for b in range(0xA1, 0xE0)]
        for p in range(94 * 94):
            if jis[p] is not None:
                entries.append((((p // 94 + 0xA1) << 8) | (p % 94 + 0xA1), jis[p]))
        entries.append((0xA1DD, 0x2212))
    elif name == "jis0212":
        jis = index("jis0212")
        for p in range(94 * 94):
            if jis[p] is not None:
                entries.append((((p // 94 + 0xA1) << 8) | (p % 94 + 0xA1), jis[p]))
    elif name == "gb18030":
        # The two-byte codes; the four-byte ones are computed from the
        # ranges, and 0x80 (U+20AC) is read by the converter itself.
        gb = index("gb18030")
        for p, u in enumerate(gb):
            if u is not None:
                lead, trail = p // 190 + 0x81, p % 190
                entries.append(((lead << 8) | (trail + (0x40 if trail < 0x3F else 0x41)), u))
        # The private-use code points GB18030-2022 moved out of these codes
        # are still written as them, as the standard's encoder writes them
        # (its table of code points before the index); read, the codes are
        # the index's characters, which come first.
        entries += GB18030_PRIVATE_USE_CODES
    else:
        raise SystemExit("no index for " + name)
    return entries


_mbcs_cache = {}


def mbcs_entries(cp):
    if cp not in _mbcs_cache:
        codec = next(c for p, _f, c, _o in MBCS if p == cp)
        if codec.startswith("whatwg:"):
            _mbcs_cache[cp] = whatwg_entries(codec[7:])
        else:
            dec, enc = mbcs_source(codec)
            dec = {c: u for c, u in dec.items() if c >= 0x80}
            # After every entry of the code, so that it reads as before.
            _mbcs_cache[cp] = order_entries(dec, enc) + MBCS_WRITE_ONLY.get(codec, [])
    return _mbcs_cache[cp]


def mbcs_text(cp):
    return table_text(complete_data(None, None, True, only=mbcs_entries(cp)))


def mac_japanese_text():
    """Shift-JIS (932) turned into Mac Japanese: the published Mac mapping as
    perl's Encode carries it, single-character entries only."""
    dec, enc = perl_table("MacJapanese", True)
    target = {}
    for code, u in sorted(dec.items()):
        want = enc.get(u)
        if want == code or (want is None and u not in target):
            target[u] = code
    return table_text(difference_data(mbcs_entries(932), target, True))


def text_for(cp):
    if cp == 10001:
        return mac_japanese_text()
    if any(p == cp for p, _f, _c, _o in MBCS):
        return mbcs_text(cp)
    return sbcs_text(cp)


# ------------------------------------------------------------ output

HEADER = """// Generated by tools/codepages/gen_codepages.py from the standard mappings;
// do not edit. Each text is a type character ('c': headed bzip2, 'x': raw)
// and base64 of the table data the converter decodes on first use.
#include "core/StringBuffer.h"
#include "encoding/EncodingConvertTables.h"
"""


def literal(text, indent="    "):
    lines = []
    for i in range(0, len(text), 100):
        lines.append(indent + '"' + text[i:i + 100] + '"')
    return "\n".join(lines) if lines else indent + '""'


def number_rows(items, per_line=8):
    rows = []
    for i in range(0, len(items), per_line):
        rows.append("    " + ", ".join(items[i:i + per_line]) + ",")
    return "\n".join(rows)


def write_file(name, body):
    path = os.path.join(OUT_DIR, name)
    with open(path, "w") as f:
        f.write(HEADER + "\n" + body)
    print("wrote", os.path.relpath(path, ROOT))


def generate_all():
    parts = []
    for cp, name, origin in SBCS:
        parts.append("// %d (%s)\nextern const char _Enc_%s[] =\n%s;\n" % (cp, origin, name, literal(sbcs_text(cp))))
    write_file("CodePageTextsSingleByte.cpp", "\n".join(parts))

    files = {}
    for cp, func, codec, out in MBCS:
        text = mbcs_text(cp)
        files.setdefault(out, []).append(
            "// %d (%s)\nvoid %s(StringBuffer& sb)\n{\n    static const char kText[] =\n%s;\n    sb.append(kText);\n}\n"
            % (cp, codec, func, literal(text, "        ")))
        if cp == 932:
            files[out].append("// 10001: the Mac Japanese changes to the 932 from-Unicode table\n"
                              "extern const char _Enc_x_mac_japanese[] =\n%s;\n" % literal(mac_japanese_text()))
    files["CodePageTextsChinese.cpp"].append(
        "// 51936: EUC-CN is read and written with the 936 mapping\n"
        "void GetEucCN(StringBuffer& sb) { GetGb2312(sb); }\n")
    files["CodePageTextsChinese.cpp"].append(
        "// GB18030 four-byte codes: (pointer, first code point) of each range\n"
        "extern const unsigned kGb18030Ranges[][2] = {\n%s\n};\n"
        "extern const unsigned kGb18030RangeCount = %d;\n"
        % (number_rows(["{%d, 0x%04X}" % (p, u) for p, u in index("gb18030-ranges")]),
           len(index("gb18030-ranges"))))
    files["CodePageTextsJapanese.cpp"].append(
        "// ISO-2022-JP: the full-width katakana written for U+FF61-U+FF9F\n"
        "extern const unsigned short kIso2022JpKatakana[63] = {\n%s\n};\n"
        % number_rows(["0x%04X" % u for u in index("iso-2022-jp-katakana")]))
    for out, parts in files.items():
        write_file(out, "\n".join(parts))


def main():
    global INDEXES
    args = sys.argv[1:]
    if len(args) >= 2 and args[0] == "--indexes":
        INDEXES = args[1]
        args = args[2:]
    if len(args) == 2 and args[0] == "--text":
        print(text_for(int(args[1])))
        return
    if args:
        raise SystemExit(__doc__)
    generate_all()


if __name__ == "__main__":
    main()
