// Every table-driven code page against the reference mappings on this
// machine (python3's codecs, glibc iconv, perl's Encode) or the WHATWG
// Encoding Standard's indexes (EUC-JP, GB18030): each byte or
// double-byte code decodes to the reference character, nothing decodes that
// the reference leaves unmapped, and each character writes back as the
// reference encoder writes it (or at least to a code that reads as it).
// HZ (52936), which shares the GBK tables behind its escapes, is checked
// against python's hz codec with the other page-specific behaviour.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Page {
    int cp;
    bool multiByte;
    bool lowerAscii;       // 0x01-0x7F are ASCII whatever the reference says
    const char* ref;       // "py:CODEC", "iconv:NAME", "perl:NAME" or "-"
    bool refIsComplete;    // codes the reference leaves unmapped stay unmapped
};

const Page kPages[] = {
    {37, false, false, "py:cp037", true},       {437, false, true, "py:cp437", true},
    {500, false, false, "py:cp500", true},      {708, false, true, "iconv:ASMO-708", true},
    {720, false, true, "py:cp720", true},       {737, false, true, "py:cp737", true},
    {775, false, true, "py:cp775", true},       {850, false, true, "py:cp850", true},
    {852, false, true, "py:cp852", true},       {855, false, true, "py:cp855", true},
    {857, false, true, "py:cp857", true},       {858, false, true, "py:cp858", true},
    {860, false, true, "py:cp860", true},       {861, false, true, "py:cp861", true},
    {862, false, true, "py:cp862", true},       {863, false, true, "py:cp863", true},
    {864, false, true, "py:cp864", true},       {865, false, true, "py:cp865", true},
    {866, false, true, "py:cp866", true},       {869, false, true, "py:cp869", true},
    {870, false, false, "iconv:IBM870", true},  {874, false, true, "py:cp874", true},
    {875, false, false, "py:cp875", true},      {1026, false, false, "py:cp1026", true},
    {1047, false, false, "iconv:IBM1047", true}, {1140, false, false, "py:cp1140", true},
    {1141, false, false, "iconv:IBM1141", true}, {1142, false, false, "iconv:IBM1142", true},
    {1143, false, false, "iconv:IBM1143", true}, {1144, false, false, "iconv:IBM1144", true},
    {1145, false, false, "iconv:IBM1145", true}, {1146, false, false, "iconv:IBM1146", true},
    {1147, false, false, "iconv:IBM1147", true}, {1148, false, false, "iconv:IBM1148", true},
    {1149, false, false, "iconv:IBM1149", true}, {1250, false, true, "py:cp1250", true},
    {1251, false, true, "py:cp1251", true},     {1252, false, true, "py:cp1252", true},
    {1253, false, true, "py:cp1253", true},     {1254, false, true, "py:cp1254", true},
    {1255, false, true, "py:cp1255", true},     {1256, false, true, "py:cp1256", true},
    {1257, false, true, "py:cp1257", true},     {1258, false, true, "py:cp1258", true},
    {10000, false, true, "py:mac_roman", true}, {10004, false, true, "py:mac_arabic", true},
    {10005, false, true, "perl:MacHebrew", true}, {10006, false, true, "py:mac_greek", true},
    {10007, false, true, "py:mac_cyrillic", true}, {10010, false, true, "py:mac_romanian", true},
    {10017, false, true, "iconv:MACUKRAINIAN", true}, {10021, false, false, "perl:MacThai", true},
    {10029, false, true, "py:mac_latin2", true}, {10079, false, true, "py:mac_iceland", true},
    {10081, false, true, "py:mac_turkish", true}, {10082, false, true, "py:mac_croatian", true},
    {20105, false, false, "-", false},          {20106, false, false, "iconv:ISO646-DE", true},
    {20107, false, false, "iconv:ISO646-SE", true}, {20108, false, false, "iconv:ISO646-NO", true},
    {20261, false, true, "iconv:T.61-8BIT", false}, {20269, false, true, "iconv:ISO_6937", false},
    {20273, false, false, "py:cp273", true},    {20277, false, false, "iconv:IBM277", true},
    {20278, false, false, "iconv:IBM278", true}, {20280, false, false, "iconv:IBM280", true},
    {20284, false, false, "iconv:IBM284", true}, {20285, false, false, "iconv:IBM285", true},
    {20290, false, false, "iconv:IBM290", true}, {20297, false, false, "iconv:IBM297", true},
    {20420, false, false, "iconv:IBM420", true}, {20423, false, false, "iconv:IBM423", true},
    {20424, false, false, "py:cp424", true},    {20838, false, false, "-", false},
    {20866, false, true, "py:koi8_r", true},    {20871, false, false, "iconv:IBM871", true},
    {20880, false, false, "iconv:IBM880", true}, {20905, false, false, "iconv:IBM905", true},
    {20924, false, false, "-", false},          {21025, false, false, "iconv:IBM1025", true},
    {21866, false, true, "py:koi8_u", true},    {28591, false, true, "py:latin-1", true},
    {28592, false, true, "py:iso8859_2", true}, {28593, false, true, "py:iso8859_3", true},
    {28594, false, true, "py:iso8859_4", true}, {28595, false, true, "py:iso8859_5", true},
    {28596, false, true, "py:iso8859_6", true}, {28597, false, true, "py:iso8859_7", true},
    {28598, false, true, "py:iso8859_8", true}, {28599, false, true, "py:iso8859_9", true},
    {28603, false, true, "py:iso8859_13", true}, {28605, false, true, "py:iso8859_15", true},
    {38598, false, true, "py:iso8859_8", true},
    {932, true, true, "py:cp932", true},        {936, true, true, "py:gbk", true},
    {949, true, true, "py:cp949", true},        {950, true, true, "py:cp950", true},
    {1361, true, true, "py:johab", true},       {51932, true, true, "whatwg:euc-jp", true},
    {51936, true, true, "py:gbk", true},        {51949, true, true, "py:euc_kr", true},
    {54936, true, true, "whatwg:gb18030", true},
    {10001, true, true, "perl:MacJapanese", false},
};

// Dumps "CP CODE UNIT ENC" for every code the reference maps to one BMP
// character; ENC is the reference encoder's code for the character, or "-"
// when the reference has no encoder here. Shift_JIS A0 and FD-FF, which
// python reads as private-use characters, are no text of the page (the
// standard's decoder and glibc's CP932 refuse them); EUC-KR A4 D4, which
// python reads only inside a composed syllable, is U+3164. The standard's index
// of a page is written in its byte form, its encoder's code being the first
// pointer of each character.
const char* kDumpScript = R"PY(
import json, struct, subprocess, sys
DROPPED = {"cp932": (0xA0, 0xFD, 0xFE, 0xFF)}
# python's euc_kr reads A4 D4 only as the start of KS X 1001's composed
# syllables; alone it is U+3164, as glibc and the standard read it.
EXTRA = {"euc_kr": [(0xA4D4, 0x3164)]}
def whatwg(name):
    idx = json.load(open(sys.argv[3]))
    pairs = []
    if name == "euc-jp":
        pairs += [(0x8E00 | b, 0xFF61 - 0xA1 + b) for b in range(0xA1, 0xE0)]
        pairs += [((p // 94 + 0xA1) << 8 | (p % 94 + 0xA1), u) for p, u in enumerate(idx["jis0208"][:8836]) if u]
    else:
        pairs += [(0x80, 0x20AC)]
        pairs += [((p // 190 + 0x81) << 8 | (p % 190 + (0x40 if p % 190 < 0x3F else 0x41)), u)
                  for p, u in enumerate(idx["gb18030"]) if u]
    first = {}
    for c, u in pairs:
        if c >= 0x100:
            first.setdefault(u, c)
    return ["%X %X %s" % (c, u, "%X" % first[u] if u in first else "-") for c, u in pairs]
PERL = r'''
use Encode; my ($enc, $two) = @ARGV;
sub d { my ($b, $c) = @_; my $s = eval { decode($enc, $b, Encode::FB_CROAK | Encode::LEAVE_SRC) };
  return unless defined $s && length($s) == 1 && ord($s) < 0x10000;
  my $e = eval { encode($enc, $s, Encode::FB_CROAK | Encode::LEAVE_SRC) };
  printf "%X %X %s\n", $c, ord($s), defined $e ? uc unpack("H*", $e) : "-"; }
for my $b (1..255) { d(chr($b), $b) }
if ($two) { for my $l (0x81..0xFF) { for my $t (0x21..0xFF) { d(chr($l).chr($t), $l*256+$t) } } }
'''
def iconv(name, data):
    p = subprocess.run(["iconv", "-f", name, "-t", "UTF-16LE"], input=data, capture_output=True)
    return None if p.returncode else [struct.unpack_from("<H", p.stdout, i)[0] for i in range(0, len(p.stdout) - 1, 2)]
out = open(sys.argv[2], "w")
for line in open(sys.argv[1]).read().split("\n"):
    if not line:
        continue
    cp, multi, ref = line.split()
    kind, _, name = ref.partition(":")
    rows = []
    if kind == "py":
        codes = [(b, bytes([b])) for b in range(1, 256)]
        if multi == "1":
            codes += [(l << 8 | t, bytes([l, t])) for l in range(0x81, 0x100) for t in range(0x21, 0x100)]
        for c, b in codes:
            if c in DROPPED.get(name, ()):
                continue
            try:
                s = b.decode(name)
            except UnicodeDecodeError:
                continue
            if len(s) != 1 or ord(s) > 0xFFFF:
                continue
            try:
                e = s.encode(name).hex().upper()
            except UnicodeEncodeError:
                e = "-"
            rows.append("%X %X %s" % (c, ord(s), e))
        for c, u in EXTRA.get(name, []):
            rows.append("%X %X %s" % (c, u, chr(u).encode(name).hex().upper()))
    elif kind == "iconv":
        whole = iconv(name, bytes(range(1, 256)))
        for b in range(1, 256):
            u = [whole[b - 1]] if whole and len(whole) == 255 else iconv(name, bytes([b]))
            if u and len(u) == 1:
                rows.append("%X %X -" % (b, u[0]))
    elif kind == "perl":
        p = subprocess.run(["perl", "-e", PERL, name, multi], capture_output=True, text=True)
        rows = p.stdout.split("\n")
    elif kind == "whatwg":
        rows = whatwg(name)
    for r in rows:
        if r:
            out.write(cp + " " + r + "\n")
)PY";

struct RefRow {
    unsigned unit;
    std::string enc;  // hex, "-" unknown
};
using RefMap = std::map<unsigned, RefRow>;  // code -> row

// The reference mapping of one page, dumped on first use (ctest runs each
// page in a process of its own).
const RefMap& referenceFor(const Page& pg)
{
    static std::map<int, RefMap> refs;
    auto found = refs.find(pg.cp);
    if (found != refs.end()) return found->second;
    RefMap& ref = refs[pg.cp];
    std::string dir = vorntest::makeTempDir("vorn-cptables");
    std::string script = dir + "/dump.py", list = dir + "/pages.txt", dump = dir + "/dump.txt";
    FILE* f = fopen(script.c_str(), "w");
    if (f) {
        fputs(kDumpScript, f);
        fclose(f);
    }
    f = fopen(list.c_str(), "w");
    if (f) {
        fprintf(f, "%d %d %s\n", pg.cp, pg.multiByte ? 1 : 0, pg.ref);
        fclose(f);
    }
    bool ok = false;
    vorntest::runCommand("python3 " + script + " " + list + " " + dump + " " + VORN_TEST_DATA_DIR +
                             "/encoding/whatwg/indexes.json",
                         &ok);
    f = fopen(dump.c_str(), "r");
    if (f) {
        int cp;
        unsigned code, unit;
        char enc[64];
        while (fscanf(f, "%d %x %x %63s", &cp, &code, &unit, enc) == 4) ref[code] = RefRow{unit, enc};
        fclose(f);
    }
    vorntest::removeTree(dir);
    return ref;
}

bool convert(int from, int to, const Bytes& in, Bytes& out)
{
    EncodingConvert ec;
    DataBuffer db;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), db, log);
    out = vorntest::bytesOf(db);
    return ok;
}

Bytes codeBytes(unsigned code)
{
    if (code < 0x100) return Bytes{(unsigned char)code};
    return Bytes{(unsigned char)(code >> 8), (unsigned char)code};
}

Bytes unitBytes(unsigned u) { return Bytes{(unsigned char)u, (unsigned char)(u >> 8)}; }

// Our reading of one code: the unit when it converts to exactly one unit.
bool readOne(int cp, unsigned code, unsigned& unit)
{
    Bytes out;
    bool ok = convert(cp, 1200, codeBytes(code), out);
    if (!ok || out.size() != 2) return false;
    unit = out[0] | (out[1] << 8);
    return true;
}

std::string upperHex(const Bytes& b)
{
    std::string h = vorntest::toHex(b);
    for (char& c : h) c = (char)toupper((unsigned char)c);
    return h;
}

// Bytes the Mac Arabic pre-pass rewrites before the table sees them.
bool macArabicRewrites(unsigned b)
{
    return b == 0x81 || (b >= 0xA0 && b <= 0xBA && b != 0xA5 && b != 0xAC) || (b >= 0xBC && b <= 0xBE) ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

class CodePageTable : public ::testing::TestWithParam<Page> {};

TEST_P(CodePageTable, MatchesReference)
{
    const Page& pg = GetParam();
    ASSERT_TRUE(EncodingConvert::isSupportedCodePage(pg.cp));
    const RefMap* ref = nullptr;
    if (std::string(pg.ref) != "-") {
        ref = &referenceFor(pg);
        ASSERT_FALSE(ref->empty()) << "no reference dump for " << pg.ref;
    }

    // Lower ASCII reads and writes as itself, whatever the table says.
    if (pg.lowerAscii) {
        for (unsigned b = 1; b < 0x80; ++b) {
            unsigned u = 0;
            ASSERT_TRUE(readOne(pg.cp, b, u) && u == b) << "byte " << b;
            Bytes out;
            ASSERT_TRUE(convert(1200, pg.cp, unitBytes(b), out));
            ASSERT_EQ(out, Bytes{(unsigned char)b});
        }
    }

    std::map<unsigned, unsigned> ours;  // code -> unit
    unsigned last = pg.multiByte ? 0xFFFF : 0xFF;
    for (unsigned code = 1; code <= last; ++code) {
        if (code >= 0x100 && ((code >> 8) < 0x81 || (code & 0xFF) < 0x21)) continue;
        if (pg.lowerAscii && code < 0x80) continue;
        unsigned u = 0;
        if (readOne(pg.cp, code, u)) ours[code] = u;
    }
    if (ref) {
        int bad = 0;
        for (const auto& r : *ref) {
            if (pg.lowerAscii && r.first < 0x80) continue;
            if (pg.cp == 10004 && macArabicRewrites(r.first)) continue;
            // Mac Japanese reads through the reverse of its from-Unicode
            // table: a code that is not its character's written form has no
            // reading.
            if (pg.cp == 10001 && r.second.enc != vorntest::toHex(codeBytes(r.first)) &&
                r.second.enc != upperHex(codeBytes(r.first)))
                continue;
            auto it = ours.find(r.first);
            if (it == ours.end() || it->second != r.second.unit) {
                ADD_FAILURE() << std::hex << "code " << r.first << ": reference U+" << r.second.unit << ", ours "
                              << (it == ours.end() ? std::string("unmapped") : "U+" + vorntest::toHex(unitBytes(it->second)));
                if (++bad > 10) return;
            }
        }
        if (pg.refIsComplete) {
            for (const auto& o : ours) {
                if (!ref->count(o.first)) {
                    ADD_FAILURE() << std::hex << "code " << o.first << " reads as U+" << o.second
                                  << " but the reference has no character there";
                    if (++bad > 10) return;
                }
            }
        }
    }

    // Every character we read writes back to a code that reads as it, and
    // to the reference encoder's code where that is known.
    int bad = 0;
    for (const auto& o : ours) {
        Bytes out;
        bool ok = convert(1200, pg.cp, unitBytes(o.second), out);
        std::string want;
        if (ref) {
            auto r = ref->find(o.first);
            // ASCII is written as itself on a lower-ASCII page, also where
            // the reference writes a duplicate from the upper half.
            if (r != ref->end() && r->second.enc != "-" && !(pg.lowerAscii && o.second < 0x80))
                want = r->second.enc;
        }
        unsigned back = 0;
        bool roundTrip = ok && !out.empty() && out.size() <= 2 &&
                         readOne(pg.cp, out.size() == 1 ? out[0] : (unsigned)(out[0] << 8 | out[1]), back) &&
                         back == o.second;
        std::string got = upperHex(out);
        if (!roundTrip || (!want.empty() && got != want)) {
            ADD_FAILURE() << std::hex << "U+" << o.second << " (read from " << o.first << ") writes as " << got
                          << (want.empty() ? "" : ", reference " + want);
            if (++bad > 10) return;
        }
    }
    EXPECT_GT(ours.size(), pg.lowerAscii ? 20u : 90u);
}

std::string pageName(const ::testing::TestParamInfo<Page>& info) { return "cp" + std::to_string(info.param.cp); }

INSTANTIATE_TEST_SUITE_P(AllPages, CodePageTable, ::testing::ValuesIn(kPages), pageName);

// Pages whose mapping no tool here carries: a few values of their
// standards.
TEST(CodePageTable, PagesWithoutReferenceTool)
{
    struct Case {
        const char* name;
        int cp;
        unsigned code, unit;
    } cases[] = {
        {"ia5CurrencySign", 20105, 0x24, 0x00A4}, {"ia5Letter", 20105, 0x41, 0x0041},
        {"ia5Overline", 20105, 0x7E, 0x203E},     {"ebcdicThaiSpace", 20838, 0x40, 0x0020},
        {"ebcdicThaiA", 20838, 0xC1, 0x0041},     {"ebcdicThaiDigit", 20838, 0xF0, 0x0030},
        {"latin9EbcdicEuro", 20924, 0x9F, 0x20AC}, {"latin9EbcdicOE", 20924, 0xB7, 0x0152},
        {"latin9EbcdicA", 20924, 0xC1, 0x0041},   {"t61Grave", 20261, 0xC1, 0x0300},
        {"iso6937Caron", 20269, 0xCF, 0x030C},     {"ebcdicThaiKoKai", 20838, 0x42, 0x0E01},
        {"ebcdicThaiBaht", 20838, 0x70, 0x0E3F},   {"ebcdicThaiDigitNine", 20838, 0xB9, 0x0E59},
    };
    for (const Case& c : cases) {
        unsigned u = 0;
        EXPECT_TRUE(readOne(c.cp, c.code, u) && u == c.unit) << c.name;
        Bytes out;
        EXPECT_TRUE(convert(1200, c.cp, unitBytes(c.unit), out)) << c.name;
        EXPECT_EQ(out, codeBytes(c.code)) << c.name;
    }
}

}  // namespace
