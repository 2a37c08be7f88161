// The multi-byte and single-byte charsets and UTF-16 against the WHATWG
// Encoding Standard's data: the reference files of encoding_rs (bytes and the
// UTF-8 the standard's decoder makes of them, text and the bytes its encoder
// writes), the standard's indexes, and its decoders and gb18030 encoder
// written over them (tests/support/WhatwgEncoding.h), on the roads text takes
// (the converter, the Charset class, strings, byte arrays, files). Where the
// library keeps a table that another reader shares, the test lists the
// variant and holds those lines to python's codec of that table instead.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "TestBytes.h"
#include "VornTestSupport.h"
#include "WhatwgEncoding.h"
#include "VnByteData.h"
#include "VnCharset.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using namespace testbytes;

struct Converted {
    bool ok;
    Bytes out;
    unsigned invalid;  // errors of the input met
};

// Settings of one conversion: an error action with "?" as the default
// bytes, or the replacing mode that shows errors as U+FFFD.
struct Mode {
    const char* name;
    int action;
    bool replace;
};

const Mode kModes[] = {
    {"drop", 0, false}, {"default bytes", 1, false}, {"hex reference", 2, false},
    {"bytes passed", 7, false}, {"latin-1 byte", 8, false}, {"replacing", 0, true},
};

Converted conv(int from, int to, const Bytes& in, const Mode& m = kModes[5])
{
    EncodingConvert ec;
    ec.setErrorAction(m.action);
    ec.setReplaceInvalid(m.replace);
    ec.setDefBytes(reinterpret_cast<const unsigned char*>("?"), 1);
    DataBuffer out;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    return Converted{ok, vorntest::bytesOf(out), ec.numInvalid()};
}

std::vector<Bytes> lines(const Bytes& b)
{
    std::vector<Bytes> out(1);
    for (unsigned char c : b) {
        if (c == '\n') out.emplace_back();
        else out.back().push_back(c);
    }
    return out;
}

Bytes utf8Of(const std::vector<long>& cps)
{
    Bytes out;
    for (long cp : cps) {
        unsigned c = cp < 0 ? 0xFFFD : (unsigned)cp;
        if (c < 0x80) {
            out.push_back((unsigned char)c);
        } else if (c < 0x800) {
            out.push_back((unsigned char)(0xC0 | (c >> 6)));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((unsigned char)(0xE0 | (c >> 12)));
            out.push_back((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((unsigned char)(0xF0 | (c >> 18)));
            out.push_back((unsigned char)(0x80 | ((c >> 12) & 0x3F)));
            out.push_back((unsigned char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((unsigned char)(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// python's reading (or writing) of each line under "replace" through one
// codec: "dec CODEC" turns bytes into UTF-8, "enc CODEC" UTF-8 into bytes.
std::vector<Bytes> pythonLines(const std::string& how, const std::string& codec, const std::vector<Bytes>& in)
{
    const char* script = R"PY(
import sys
how, codec, path = sys.argv[1], sys.argv[2], sys.argv[3]
for h in open(path).read().split("\n"):
    if h == "":
        continue
    b = bytes.fromhex(h[1:])
    if how == "dec":
        print("x" + b.decode(codec, "replace").encode("utf-8").hex())
    else:
        print("x" + b.decode("utf-8").encode(codec, "ignore").hex())
)PY";
    std::vector<std::string> inputs;
    for (const Bytes& b : in) inputs.emplace_back(b.begin(), b.end());
    bool ok = false;
    std::vector<std::string> out = pyscript::mapBytes("whatwg", script, {how, codec}, inputs, &ok);
    EXPECT_TRUE(ok);
    std::vector<Bytes> res;
    for (const std::string& o : out) res.push_back(B(o));
    return res;
}

// A variant of the library's own table that another reader shares: the
// lines it reads (or writes) otherwise than the standard, each the way
// python's codec of that table does, and only where the variant lies.
struct Kept {
    const char* what;
    const char* codec;
    std::function<bool(const Bytes& in)> where;
};

struct RefFile {
    const char* name;  // encoding_rs file prefix
    int cp;
    bool hasOut;
    const Kept* keptIn;
    const Kept* keptOut;
};

unsigned lead(const Bytes& b) { return b.empty() ? 0 : b[0]; }

const Kept kBig5Read = {
    "Big5 without the HKSCS additions and the control pictures (python's cp950): those pairs (leads 0x87-0xA0, "
    "0xC6-0xC8, 0xF9-0xFE, and A3C0-A3E0) are errors or the cp950 characters",
    "cp950", [](const Bytes& in) {
        unsigned l = lead(in);
        unsigned t = in.size() > 1 ? in[1] : 0;
        return (l >= 0x87 && l <= 0xA0) || (l >= 0xC6 && l <= 0xC8) || l >= 0xF9 || (l == 0xA3 && t >= 0xC0 && t <= 0xE0);
    }};
// The text side of an encode line is UTF-8: the variant lies in the
// characters the standard's Big5 has and cp950 lacks.
const Kept kBig5Write = {"Big5 without the HKSCS additions (python's cp950): characters cp950 lacks are not written",
                         "cp950", [](const Bytes&) { return true; }};
const Kept kShiftJisWrite = {
    "Shift_JIS writes the IBM extension kanji and symbols in the NEC-selected rows 89-92 (ED40-EEFC), as python's "
    "cp932 does, where the standard writes the IBM rows (FA40-FC4B)",
    "cp932", [](const Bytes&) { return true; }};

const RefFile kRefFiles[] = {
    {"shift_jis", 932, true, nullptr, &kShiftJisWrite},
    {"jis0208", 51932, true, nullptr, nullptr},
    {"jis0212", 51932, false, nullptr, nullptr},
    {"euc_kr", 949, true, nullptr, nullptr},
    {"big5", 950, true, &kBig5Read, &kBig5Write},
    {"gb18030", 54936, true, nullptr, nullptr},
    {"iso_2022_jp", 50220, true, nullptr, nullptr},
};

// Compares line by line; lines that differ must be kept variants. Returns
// the number of kept lines.
size_t compareLines(const std::string& name, const std::vector<Bytes>& in, const std::vector<Bytes>& got,
                    const std::vector<Bytes>& want, const Kept* kept, bool decoding)
{
    EXPECT_EQ(got.size(), want.size()) << name;
    std::vector<size_t> differ;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
        if (got[i] != want[i]) differ.push_back(i);
    }
    if (!kept) {
        for (size_t k = 0; k < differ.size() && k < 5; ++k) {
            size_t i = differ[k];
            ADD_FAILURE() << name << " line " << i + 1 << ": " << hex(in[i]) << " gives " << hex(got[i])
                          << ", the reference " << hex(want[i]);
        }
        EXPECT_TRUE(differ.empty()) << name << ": " << differ.size() << " lines differ";
        return 0;
    }
    std::vector<Bytes> diffIn;
    for (size_t i : differ) diffIn.push_back(in[i]);
    std::vector<Bytes> py = pythonLines(decoding ? "dec" : "enc", kept->codec, diffIn);
    int bad = 0;
    for (size_t k = 0; k < differ.size(); ++k) {
        size_t i = differ[k];
        // Where the codec has no character for a pair, the pair is one error
        // of the standard's shape (its ASCII second byte read again), however
        // python splits it.
        if (decoding && in[i].size() == 2 && py[k].size() > 3 && Bytes(py[k].begin(), py[k].begin() + 3) == H("efbfbd")) {
            py[k] = H("efbfbd");
            if (in[i][1] < 0x80) py[k].push_back(in[i][1]);
        }
        if (got[i] != py[k] || !kept->where(in[i])) {
            ADD_FAILURE() << name << " line " << i + 1 << ": " << hex(in[i]) << " gives " << hex(got[i])
                          << ", the reference " << hex(want[i]) << ", " << kept->codec << " " << hex(py[k]);
            if (++bad > 5) break;
        }
    }
    return differ.size();
}

}  // namespace

// Each reference file read whole (so a charset's state runs from line to
// line as the reference decoder's does), on two roads: the converter that
// shows errors as U+FFFD, and the Charset class under error action 1 with
// U+FFFD as its error string. Then the text files written by the encoders.
TEST(WhatwgReferenceFiles, DecodeAndEncodeAsTheRefFilesSay)
{
    for (const RefFile& f : kRefFiles) {
        const std::string base = f.name;
        Bytes in = vorntest::readFile(whatwg::dataFile(base + "_in.txt"));
        Bytes ref = vorntest::readFile(whatwg::dataFile(base + "_in_ref.txt"));
        ASSERT_FALSE(in.empty()) << base;
        std::vector<Bytes> inLines = lines(in), refLines = lines(ref);

        Converted c = conv(f.cp, 65001, in);
        EXPECT_TRUE(c.ok) << base;
        size_t kept = compareLines(base + " read", inLines, lines(c.out), refLines, f.keptIn, true);

        VnCharset cs;
        cs.put_FromCharset(std::to_string(f.cp) == "50220" ? "iso-2022-jp" : "utf-8");
        ASSERT_GT(cs.CharsetToCodePage("gb18030"), 0);
        VnByteData vin, vout;
        vin.append2(in.data(), in.size());
        switch (f.cp) {
        case 932: cs.put_FromCharset("shift_jis"); break;
        case 51932: cs.put_FromCharset("euc-jp"); break;
        case 949: cs.put_FromCharset("windows-949"); break;
        case 950: cs.put_FromCharset("big5"); break;
        case 54936: cs.put_FromCharset("gb18030"); break;
        default: cs.put_FromCharset("iso-2022-jp"); break;
        }
        cs.put_ToCharset("utf-8");
        cs.put_ErrorAction(1);
        cs.SetErrorString("\xEF\xBF\xBD", "utf-8");
        cs.ConvertData(vin, vout);
        Bytes classOut(vout.getData(), vout.getData() + vout.getSize());
        EXPECT_TRUE(classOut == c.out) << base << ": ConvertData reads otherwise than the converter";
        if (kept) std::printf("%s: %zu lines read as the kept variant: %s\n", f.name, kept, f.keptIn->what);

        if (!f.hasOut) continue;
        Bytes text = vorntest::readFile(whatwg::dataFile(base + "_out.txt"));
        Bytes outRef = vorntest::readFile(whatwg::dataFile(base + "_out_ref.txt"));
        Converted e = conv(65001, f.cp, text, kModes[0]);
        if (!f.keptOut) {
            EXPECT_TRUE(e.ok) << base;
        }
        kept = compareLines(base + " write", lines(text), lines(e.out), lines(outRef), f.keptOut, false);
        if (kept) std::printf("%s: %zu lines written as the kept variant: %s\n", f.name, kept, f.keptOut->what);
    }
}

// EUC-KR without the UHC additions (51949, python's and glibc's EUC-KR) reads
// every KS X 1001 pair of the reference file as the standard does; the UHC
// pairs are errors whose ASCII second byte is kept.
TEST(WhatwgReferenceFiles, EucKrWithoutUhcIsTheKsX1001Part)
{
    Bytes in = vorntest::readFile(whatwg::dataFile("euc_kr_in.txt"));
    Bytes ref = vorntest::readFile(whatwg::dataFile("euc_kr_in_ref.txt"));
    std::vector<Bytes> inLines = lines(in), refLines = lines(ref);
    std::vector<Bytes> got = lines(conv(51949, 65001, in).out);
    ASSERT_EQ(got.size(), refLines.size());
    size_t ks = 0, uhc = 0;
    for (size_t i = 0; i < inLines.size(); ++i) {
        const Bytes& b = inLines[i];
        if (b.size() == 2 && b[0] >= 0xA1 && b[1] >= 0xA1) {
            ++ks;
            EXPECT_TRUE(got[i] == refLines[i]) << hex(b);
        } else if (b.size() == 2 && b[0] >= 0x81) {
            ++uhc;
            Bytes want = H("efbfbd");
            if (b[1] < 0x80) want.push_back(b[1]);
            EXPECT_TRUE(got[i] == want) << hex(b) << " gives " << hex(got[i]);
        }
    }
    EXPECT_GT(ks, 8000u);
    EXPECT_GT(uhc, 8000u);
}

namespace {

// The library's pages that the standard defines, by the standard's name.
struct StdPage {
    int cp;
    const char* std;
    const Kept* kept;  // pairs read as a kept variant
};

const StdPage kStdPages[] = {
    {932, "Shift_JIS", nullptr}, {51932, "EUC-JP", nullptr}, {949, "EUC-KR", nullptr},
    {950, "Big5", &kBig5Read},   {54936, "gb18030", nullptr},
};

}  // namespace

// Every byte and every two-byte sequence (each followed by a line end, so
// that the next one starts afresh) read as the standard's decoders read
// them.
TEST(WhatwgDecoders, EveryPairReadsAsTheStandard)
{
    for (const StdPage& pg : kStdPages) {
        Bytes in;
        std::vector<Bytes> seqs;
        for (unsigned a = 0x80; a < 0x100; ++a) {
            for (unsigned b = 0; b < 0x101; ++b) {
                Bytes s = b == 0x100 ? Bytes{(unsigned char)a} : Bytes{(unsigned char)a, (unsigned char)b};
                if (b == '\n') continue;
                seqs.push_back(s);
                in.insert(in.end(), s.begin(), s.end());
                in.push_back('\n');
            }
        }
        // The standard's reading of the whole input, line by line. U+0000 is
        // not written into UTF-8 (C-string readers): it is compared without.
        std::vector<long> cps = whatwg::decode(pg.std, in), noNul;
        for (long c : cps)
            if (c != 0) noNul.push_back(c);
        std::vector<Bytes> want = lines(utf8Of(noNul));
        want.resize(seqs.size());
        std::vector<Bytes> got = lines(conv(pg.cp, 65001, in).out);
        got.resize(seqs.size());
        compareLines(std::string(pg.std) + " pairs", seqs, got, want, pg.kept, true);
    }
}

// EUC-JP's JIS X 0212 (0x8F and two bytes) and GB18030's four-byte codes at
// the edges of their ranges.
TEST(WhatwgDecoders, ThreeAndFourByteCodes)
{
    struct Case {
        const char* name;
        int cp;
        const char* std;
        const char* in;
    };
    const Case cases[] = {
        {"0212 first", 51932, "EUC-JP", "8f a2 af"},
        {"0212 unmapped cell", 51932, "EUC-JP", "8f a1 a1"},
        {"0212 ASCII third byte", 51932, "EUC-JP", "8f b0 41 42"},
        {"0212 cut after two", 51932, "EUC-JP", "8f b0"},
        {"0212 bad second", 51932, "EUC-JP", "8f 41"},
        {"0212 line end third", 51932, "EUC-JP", "8f b0 0a"},
        {"four-byte U+0080", 54936, "gb18030", "81 30 81 30"},
        {"four-byte last BMP", 54936, "gb18030", "84 31 a4 39"},
        {"four-byte after the BMP", 54936, "gb18030", "84 31 a5 30"},
        {"four-byte U+10000", 54936, "gb18030", "90 30 81 30"},
        {"four-byte U+10FFFF", 54936, "gb18030", "e3 32 9a 35"},
        {"four-byte above U+10FFFF", 54936, "gb18030", "e3 32 9a 36"},
        {"four-byte U+E7C7", 54936, "gb18030", "81 35 f4 37"},
        {"four-byte bad third", 54936, "gb18030", "81 30 41 30"},
        {"four-byte bad fourth", 54936, "gb18030", "81 30 81 41"},
        {"four-byte cut after two", 54936, "gb18030", "81 30"},
        {"four-byte cut after three", 54936, "gb18030", "81 30 81"},
        {"euro sign byte", 54936, "gb18030", "80"},
        {"0xFF", 54936, "gb18030", "ff 41"},
    };
    for (const Case& c : cases) {
        Bytes in = H(c.in);
        EXPECT_EQ(hex(conv(c.cp, 65001, in).out), hex(utf8Of(whatwg::decode(c.std, in)))) << c.name;
        // Two roads read it the same: straight into UTF-16 and in two stages.
        Converted u16 = conv(c.cp, 1200, in);
        EXPECT_EQ(hex(conv(1200, 65001, u16.out).out), hex(conv(c.cp, 65001, in).out)) << c.name;
    }
    // Writing: every character the two-byte table lacks has a four-byte code,
    // U+E5E5 has none, and the text reads back.
    const char* text = "\xC2\x80\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF\xEE\x9F\x87";
    Converted w = conv(65001, 54936, B(text), kModes[0]);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(hex(w.out), "81308130" "9439fc36" "e3329a35" "8135f437");
    EXPECT_EQ(hex(conv(54936, 65001, w.out).out), hex(B(text)));
    Converted e5e5 = conv(65001, 54936, H("41 ee 97 a5 42"), kModes[2]);
    EXPECT_FALSE(e5e5.ok);
    EXPECT_EQ(std::string(e5e5.out.begin(), e5e5.out.end()), "A&#xE5E5;B");
}

namespace {

// What one error at the bytes b writes, as UTF-8, under a mode (into a
// Unicode target).
Bytes marker(const Mode& m, const Bytes& b, bool singleByte)
{
    if (m.replace) return H("efbfbd");
    switch (m.action) {
    case 1: return B("?");
    case 2: {
        std::string ref = "&#x";
        for (unsigned char c : b) {
            static const char* d = "0123456789ABCDEF";
            ref += d[c >> 4];
            ref += d[c & 15];
        }
        return B(ref + ";");
    }
    case 7: {
        std::vector<long> cps(b.begin(), b.end());
        return utf8Of(cps);
    }
    case 8: return singleByte ? utf8Of({(long)b[0]}) : Bytes();
    default: return Bytes();
    }
}

// Every multi-byte page of the library, with the reading of its pairs: the
// standard's decoder for the pages it defines, python's codec for the rest.
struct MbPage {
    int cp;
    const char* std;    // or nullptr
    const char* codec;  // python's, for the pages the standard lacks
};

const MbPage kMbPages[] = {
    {932, "Shift_JIS", nullptr}, {51932, "EUC-JP", nullptr}, {949, "EUC-KR", nullptr},  {54936, "gb18030", nullptr},
    // Big5 is the kept cp950 table (the pairs against the standard: above).
    {950, nullptr, "cp950"},     {936, nullptr, "gbk"},      {51936, nullptr, "gbk"},   {51949, nullptr, "euc_kr"},
    {1361, nullptr, "johab"},
};

}  // namespace

// The number of code points of UTF-8 text.
size_t codePoints(const Bytes& utf8)
{
    size_t n = 0;
    for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
    return n;
}

// A lead byte followed by an ASCII byte: the pair's character when the page
// has one, else the error action's marker for the lead byte alone and the
// ASCII byte read on its own. Every lead byte, every ASCII byte, every error
// action, written straight into UTF-16 and in two stages into UTF-8; and
// each lead byte cut off by the end of the input.
TEST(WhatwgDecoders, LeadByteThenAsciiUnderEveryAction)
{
    for (const MbPage& pg : kMbPages) {
        std::vector<Bytes> pairs;
        for (unsigned l = 0x80; l < 0x100; ++l)
            for (unsigned a = 0; a < 0x80; ++a) pairs.push_back(Bytes{(unsigned char)l, (unsigned char)a});
        // The reference's character for each pair (one code point from both
        // bytes), or nothing.
        std::vector<Bytes> pairChar(pairs.size());
        if (pg.std) {
            for (size_t i = 0; i < pairs.size(); ++i) {
                whatwg::Step s = whatwg::decodeStep(pg.std, pairs[i].data(), 2);
                if (s.used == 2 && s.cps[0] >= 0) pairChar[i] = utf8Of(s.cps);
            }
        } else {
            std::vector<Bytes> py = pythonLines("dec", pg.codec, pairs);
            for (size_t i = 0; i < pairs.size(); ++i) {
                if (codePoints(py[i]) == 1 && py[i] != H("efbfbd")) pairChar[i] = py[i];
            }
        }
        // What each byte from 0x80 reads as alone: a character of its own or
        // an error.
        std::vector<Bytes> single;
        for (unsigned l = 0x80; l < 0x100; ++l) single.push_back(Bytes{(unsigned char)l});
        if (pg.std) {
            for (Bytes& b : single) b = utf8Of(whatwg::decode(pg.std, b));
        } else {
            single = pythonLines("dec", pg.codec, single);
        }
        for (const Mode& m : kModes) {
            for (int to : {1200, 65001}) {
                // The pairs one after another, each line end-separated; those
                // whose ASCII byte is the line end itself one at a time.
                Bytes in;
                std::vector<size_t> joined;
                for (size_t i = 0; i < pairs.size(); ++i) {
                    if (pairs[i][1] == '\n') continue;
                    joined.push_back(i);
                    in.insert(in.end(), pairs[i].begin(), pairs[i].end());
                    in.push_back('\n');
                }
                Converted c = conv(pg.cp, to, in, m);
                std::vector<Bytes> got = lines(to == 1200 ? conv(1200, 65001, c.out).out : c.out);
                int bad = 0;
                auto check = [&](size_t i, const Bytes& have) {
                    const Bytes& p = pairs[i];
                    Bytes want = pairChar[i];
                    if (want.empty()) {
                        const Bytes& alone = single[p[0] - 0x80];
                        want = alone != H("efbfbd") ? alone : marker(m, Bytes{p[0]}, false);
                        // U+0000 is not written into UTF-8 (C-string readers).
                        if (p[1] != 0) want.push_back(p[1]);
                    }
                    if (have != want && bad++ < 5)
                        ADD_FAILURE() << "cp" << pg.cp << ", " << m.name << ", into " << to << ": " << hex(p)
                                      << " gives " << hex(have) << ", the standard's reading " << hex(want);
                };
                for (size_t k = 0; k < joined.size(); ++k) check(joined[k], k < got.size() ? got[k] : Bytes());
                for (size_t i = 0; i < pairs.size(); ++i) {
                    if (pairs[i][1] != '\n') continue;
                    Converted one = conv(pg.cp, to, pairs[i], m);
                    check(i, to == 1200 ? conv(1200, 65001, one.out).out : one.out);
                }
            }
        }
        // Each lead byte at the end of the input.
        for (unsigned l = 0x80; l < 0x100; ++l) {
            if (!EncodingConvert::isLeadByte(pg.cp, (unsigned char)l)) continue;
            for (const Mode& m : kModes) {
                Converted c = conv(pg.cp, 65001, Bytes{(unsigned char)'x', (unsigned char)l}, m);
                EXPECT_EQ(hex(c.out), hex(B("x") + marker(m, Bytes{(unsigned char)l}, false)))
                    << "cp" << pg.cp << " lead " << std::hex << l << " at the end, " << m.name;
                EXPECT_EQ(c.ok, m.replace) << "cp" << pg.cp << " lead " << std::hex << l << " " << m.name;
            }
        }
    }
}

namespace {

// The single-byte indexes and the library's page of each.
struct SbPage {
    const char* index;
    int cp;
};

const SbPage kSbPages[] = {
    {"ibm866", 866},          {"iso-8859-2", 28592},    {"iso-8859-3", 28593},     {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},    {"iso-8859-6", 28596},    {"iso-8859-7", 28597},     {"iso-8859-8", 28598},
    {"iso-8859-8", 38598},    {"iso-8859-13", 28603},   {"iso-8859-15", 28605},    {"koi8-r", 20866},
    {"koi8-u", 21866},        {"macintosh", 10000},     {"windows-874", 874},      {"windows-1250", 1250},
    {"windows-1251", 1251},   {"windows-1252", 1252},   {"windows-1253", 1253},    {"windows-1254", 1254},
    {"windows-1255", 1255},   {"windows-1256", 1256},   {"windows-1257", 1257},    {"windows-1258", 1258},
    {"x-mac-cyrillic", 10007},
};

// The variants the library keeps, byte by byte: what the standard reads
// there and what the page reads instead (0: nothing, the byte is an error).
struct SbKept {
    int cp;
    const char* what;
    std::function<bool(unsigned byte, long standard, unsigned ours)> is;
};

const SbKept kSbKept[] = {
    {0, "windows-874 and windows-125x leave the bytes their code page does not define undefined, where the standard "
        "reads the C1 control of the same value",
     [](unsigned b, long std, unsigned ours) { return std == (long)b && ours == 0; }},
    {1255, "windows-1255 leaves 0xCA undefined (python's cp1255), where the standard reads U+05BA",
     [](unsigned b, long std, unsigned ours) { return b == 0xCA && std == 0x05BA && ours == 0; }},
    {21866, "KOI8-U (RFC 2319) has box drawings at 0xAE and 0xBE, where the standard's KOI8-U is KOI8-RU "
            "(U+045E, U+040E)",
     [](unsigned b, long std, unsigned ours) {
         return (b == 0xAE && std == 0x045E && ours == 0x255D) || (b == 0xBE && std == 0x040E && ours == 0x256C);
     }},
};

}  // namespace

// Every single-byte index both ways: each byte reads as the standard's code
// point, and each code point writes as its byte; the variants the library
// keeps are listed above and nothing else differs.
TEST(WhatwgIndexes, SingleBytePagesMatchTheIndexes)
{
    for (const SbPage& pg : kSbPages) {
        const whatwg::Index& idx = whatwg::index(pg.index);
        ASSERT_EQ(idx.size(), 128u) << pg.index;
        for (unsigned b = 0x80; b < 0x100; ++b) {
            long std = idx[b - 0x80];
            Converted c = conv(pg.cp, 1200, Bytes{(unsigned char)b}, kModes[0]);
            unsigned ours = c.out.size() == 2 ? (c.out[0] | c.out[1] << 8) : 0;
            if ((long)ours == std || (std < 0 && ours == 0)) {
                if (std >= 0) {
                    Converted w = conv(1200, pg.cp, c.out, kModes[0]);
                    EXPECT_EQ(hex(w.out), hex(Bytes{(unsigned char)b})) << pg.index << " writes U+" << std::hex << std;
                }
                continue;
            }
            bool kept = false;
            for (const SbKept& k : kSbKept)
                if ((k.cp == 0 ? (pg.cp == 874 || (pg.cp >= 1250 && pg.cp <= 1258)) : k.cp == pg.cp) &&
                    k.is(b, std, ours))
                    kept = true;
            EXPECT_TRUE(kept) << pg.index << " (" << pg.cp << ") byte " << std::hex << b << ": the standard U+" << std
                              << ", ours U+" << ours;
        }
    }
    for (const SbKept& k : kSbKept) std::printf("kept: %s\n", k.what);
}

namespace {

// Code points written in a Unicode form of the converter (an error, -1, as
// U+FFFD; U+0000 is not written into UTF-8, for C-string readers).
Bytes formOf(int codePage, const std::vector<long>& cps)
{
    if (codePage == 65001) {
        std::vector<long> noNul;
        for (long c : cps)
            if (c != 0) noNul.push_back(c);
        return utf8Of(noNul);
    }
    Bytes out;
    auto unit = [&](unsigned u) {
        if (codePage == 1201) {
            out.push_back((unsigned char)(u >> 8));
            out.push_back((unsigned char)u);
        } else {
            out.push_back((unsigned char)u);
            out.push_back((unsigned char)(u >> 8));
        }
    };
    for (long cp : cps) {
        unsigned c = cp < 0 ? 0xFFFD : (unsigned)cp;
        if (codePage == 65005 || codePage == 65006) {
            for (int k = 0; k < 4; ++k) {
                int shift = codePage == 65006 ? 24 - 8 * k : 8 * k;
                out.push_back((unsigned char)(c >> shift));
            }
        } else if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

std::vector<long> textCps(const std::string& ascii) { return std::vector<long>(ascii.begin(), ascii.end()); }

std::string hexRef(const std::vector<unsigned char>& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string r = "&#x";
    for (unsigned char c : bytes) {
        r += d[c >> 4];
        r += d[c & 15];
    }
    return r + ";";
}

std::string valueRef(long v)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "&#x%lX;", v);
    return buf;
}

// What the converter writes for one item of the standard's UTF-16 reading
// under a mode: a character of the target (ISO-8859-1 for 28591, where a
// character above U+00FF is one the target lacks), or the error action's
// marker for an error (a lone surrogate is named by its unit, a character
// cut by the end of the input by its bytes).
Bytes expectedItem(const whatwg::Utf16Item& it, const Mode& m, int to)
{
    const bool table = to == 28591;
    if (it.cp >= 0) {
        if (!table) return formOf(to, {it.cp});
        if (it.cp <= 0xFF) return Bytes{(unsigned char)it.cp};
        switch (m.action) {
        case 1: return B("?");
        case 2: return B(valueRef(it.cp));
        case 7: return formOf(1200, {it.cp});
        default: return Bytes();
        }
    }
    auto text = [&](const std::string& ascii) { return table ? B(ascii) : formOf(to, textCps(ascii)); };
    if (m.replace) return table ? Bytes() : formOf(to, {0xFFFD});
    switch (m.action) {
    case 1: return text("?");
    case 2: return text(it.unit >= 0 ? valueRef(it.unit) : hexRef(it.bytes));
    case 7:
        if (it.unit >= 0) return table ? Bytes{(unsigned char)it.unit, (unsigned char)(it.unit >> 8)} : formOf(to, {-1});
        return table ? it.bytes : formOf(to, std::vector<long>(it.bytes.begin(), it.bytes.end()));
    default: return Bytes();
    }
}

}  // namespace

// UTF-16 as the standard's decoder reads it, every short run of units that
// pairs, splits and cuts surrogates, with or without a last odd byte (a
// lead surrogate and the byte after it are one error at the end of the
// input): in both byte orders, into every Unicode form and a table charset,
// under every error action. Each error is one marker and one count.
TEST(WhatwgDecoders, Utf16AsTheStandardReadsIt)
{
    const unsigned kUnits[] = {0x0041, 0x4E2D, 0xD83D, 0xDE00, 0xDBFF, 0xDC00};
    const int kOdd[] = {-1, 0x41, 0xD8, 0x00};
    std::vector<std::vector<unsigned>> runs = {{}};
    for (size_t len = 1; len <= 3; ++len) {
        std::vector<std::vector<unsigned>> next;
        for (const auto& r : runs) {
            if (r.size() != len - 1) continue;
            for (unsigned u : kUnits) {
                next.push_back(r);
                next.back().push_back(u);
            }
        }
        runs.insert(runs.end(), next.begin(), next.end());
    }
    size_t cases = 0, cutPairs = 0, bad = 0;
    for (bool be : {false, true}) {
        for (const auto& r : runs) {
            for (int odd : kOdd) {
                Bytes in;
                for (unsigned u : r) {
                    in.push_back((unsigned char)(be ? u >> 8 : u));
                    in.push_back((unsigned char)(be ? u : u >> 8));
                }
                if (odd >= 0) in.push_back((unsigned char)odd);
                if (in.empty()) continue;
                ++cases;
                std::vector<whatwg::Utf16Item> items = whatwg::decodeUtf16(be, in);
                unsigned errors = 0;
                for (const auto& it : items) {
                    errors += it.cp < 0;
                    cutPairs += it.cp < 0 && it.bytes.size() == 3;
                }
                for (const Mode& m : kModes) {
                    for (int to : {65001, 1200, 1201, 65005, 65006, 28591}) {
                        Bytes want;
                        bool lacks = false;
                        for (const auto& it : items) {
                            want = want + expectedItem(it, m, to);
                            lacks = lacks || (to == 28591 && it.cp > 0xFF);
                        }
                        Converted c = conv(be ? 1201 : 1200, to, in, m);
                        bool okWanted = (errors == 0 || m.replace) && !lacks;
                        if (c.out == want && c.invalid == errors && c.ok == okWanted) continue;
                        if (++bad <= 10)
                            ADD_FAILURE() << (be ? "utf-16be " : "utf-16le ") << hex(in) << " into " << to << ", "
                                          << m.name << ": " << hex(c.out) << " (" << c.invalid << " errors, ok "
                                          << c.ok << "), the standard's reading " << hex(want) << " (" << errors
                                          << " errors, ok " << okWanted << ")";
                    }
                }
            }
        }
    }
    EXPECT_EQ(bad, 0u) << "conversions that differ";
    EXPECT_GT(cases, 2000u);
    EXPECT_GT(cutPairs, 100u);
}

namespace {

// Short UTF-16 texts as units and an odd last byte (-1: none): texts that
// end in a high surrogate and one odd byte, and their neighbours (a high
// surrogate alone at the end, an odd byte alone, a low surrogate or a pair
// before the odd byte). No error covers a zero byte, so that every reading
// is also a C string (action 7 writes an error's bytes as characters).
struct Utf16Text {
    const char* name;
    std::vector<unsigned> units;
    int odd;
};

const Utf16Text kUtf16Ends[] = {
    {"letter, high surrogate, odd byte", {0x0061, 0xD83D}, 0x42},
    {"high surrogate, odd byte", {0xD83D}, 0x42},
    {"last high surrogate, an odd byte that would begin a low one", {0xDBFF}, 0xDC},
    {"two high surrogates, odd byte", {0xD83D, 0xD83D}, 0x42},
    {"pair, high surrogate, odd byte", {0xD83D, 0xDE01, 0xD83D}, 0x42},
    {"CJK, high surrogate, odd byte", {0x4E2D, 0xDBFF}, 0xFF},
    {"high surrogate at the end", {0x0061, 0xD83D}, -1},
    {"odd byte alone", {0x0061}, 0x42},
    {"low surrogate, odd byte", {0x0061, 0xDE01}, 0x42},
    {"pair, odd byte", {0xD83D, 0xDE01}, 0x42},
    {"lone high surrogate inside", {0x0061, 0xD83D, 0x0062}, -1},
};

Bytes utf16Bytes(const Utf16Text& t, bool be)
{
    Bytes b;
    for (unsigned u : t.units) {
        b.push_back((unsigned char)(be ? u >> 8 : u));
        b.push_back((unsigned char)(be ? u : u >> 8));
    }
    if (t.odd >= 0) b.push_back((unsigned char)t.odd);
    return b;
}

// The standard's reading of a text as the converter writes it into a code
// page under a mode: the text, whether it has errors, and whether it holds
// a character the target lacks.
struct Utf16Reading {
    Bytes text;
    unsigned errors = 0;
    bool lacks = false;
};

Utf16Reading readingOf(const std::vector<whatwg::Utf16Item>& items, const Mode& m, int to)
{
    Utf16Reading r;
    for (const auto& it : items) {
        r.text = r.text + expectedItem(it, m, to);
        r.errors += it.cp < 0;
        r.lacks = r.lacks || (to == 28591 && it.cp > 0xFF);
    }
    return r;
}

// The Charset class's error actions, with "?" as its error bytes: those of
// the converter, and two that drop: the alternate charset with none set
// (bytes that are not text are not text there either; a character the
// target lacks is lacking there too) and a value without a meaning.
const Mode kCharsetModes[] = {kModes[0], kModes[1], kModes[2], kModes[3], kModes[4],
                              {"alternate charset, none set", 6, false}, {"action without a meaning", 3, false}};

struct NamedPage {
    const char* charset;
    int cp;
};

const NamedPage kUtf16Targets[] = {{"utf-8", 65001},    {"utf-16le", 1200}, {"utf-16be", 1201},
                                   {"utf-32", 65005},   {"utf-32be", 65006}, {"iso-8859-1", 28591}};

std::unique_ptr<VnCharset> charsetFor(const char* from, const char* to, int action)
{
    std::unique_ptr<VnCharset> cs(new VnCharset);
    cs->put_FromCharset(from);
    cs->put_ToCharset(to);
    EXPECT_STREQ(cs->fromCharset(), from);
    EXPECT_STREQ(cs->toCharset(), to);
    cs->put_ErrorAction(action);
    VnByteData q;
    q.appendStr("?");
    cs->SetErrorBytes(q);
    return cs;
}

Bytes bytesOf(VnByteData& d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

VnByteData dataOf(const Bytes& b)
{
    VnByteData d;
    d.append2(b.data(), b.size());
    return d;
}

}  // namespace

// The texts that end in a cut character, and their neighbours, through the
// Charset class as the standard's UTF-16 decoder reads them, in both byte
// orders under every error action: ConvertData into every Unicode form and
// ISO-8859-1, ConvertToUtf16, ConvertToUnicode and ConvertFromUtf16 (which
// reads little-endian); each error is one marker, the result is false
// exactly when the input had an error or the target lacks a character, and
// VerifyData says whether there was an error.
TEST(WhatwgDecoders, Utf16ThroughTheCharsetClassAsTheStandardReadsIt)
{
    for (bool be : {false, true}) {
        const char* from = be ? "utf-16be" : "utf-16le";
        for (const Utf16Text& t : kUtf16Ends) {
            const Bytes in = utf16Bytes(t, be);
            const std::vector<whatwg::Utf16Item> items = whatwg::decodeUtf16(be, in);
            VnByteData vin = dataOf(in);
            for (const Mode& m : kCharsetModes) {
                SCOPED_TRACE(std::string(from) + " " + hex(in) + " (" + t.name + "), " + m.name);
                for (const NamedPage& to : kUtf16Targets) {
                    std::unique_ptr<VnCharset> cs = charsetFor(from, to.charset, m.action);
                    ASSERT_EQ(cs->CharsetToCodePage(to.charset), to.cp);
                    Utf16Reading want = readingOf(items, m, to.cp);
                    VnByteData out;
                    bool ok = cs->ConvertData(vin, out);
                    EXPECT_EQ(hex(bytesOf(out)), hex(want.text)) << "ConvertData into " << to.charset;
                    EXPECT_EQ(ok, want.errors == 0 && !want.lacks) << "ConvertData into " << to.charset;
                    if (be) continue;
                    // The same bytes as UTF-16LE in, the target out.
                    VnByteData fromUtf16;
                    EXPECT_EQ(cs->ConvertFromUtf16(vin, fromUtf16), want.errors == 0 && !want.lacks) << to.charset;
                    EXPECT_EQ(hex(bytesOf(fromUtf16)), hex(want.text)) << "ConvertFromUtf16 into " << to.charset;
                }
                std::unique_ptr<VnCharset> cs = charsetFor(from, "utf-8", m.action);
                Utf16Reading want16 = readingOf(items, m, 1200), want8 = readingOf(items, m, 65001);
                VnByteData u16;
                EXPECT_EQ(cs->ConvertToUtf16(vin, u16), want16.errors == 0);
                EXPECT_EQ(hex(bytesOf(u16)), hex(want16.text)) << "ConvertToUtf16";
                VnString s;
                EXPECT_EQ(cs->ConvertToUnicode(vin, s), want8.errors == 0);
                EXPECT_EQ(hex(B(s.getUtf8())), hex(want8.text)) << "ConvertToUnicode";
                EXPECT_EQ(cs->VerifyData(from, vin), want8.errors == 0) << "VerifyData";
            }
        }
    }
}

// The roads without an error action of their own leave the error out, as
// the dropping action does: byte arrays read as text (to_ws), files read as
// strings in a named charset (VnString::loadFile, Charset ReadFileToString),
// and files whose byte-order mark names the order (read as "utf-16" and by
// the string buffer, which reads the mark itself).
TEST(WhatwgDecoders, Utf16OnTheStringAndByteRoadsAsTheStandardReadsIt)
{
    std::string dir = vorntest::makeTempDir("vorn-whatwg-utf16-roads");
    const std::string path = dir + "/text.txt", marked = dir + "/marked.txt";
    for (bool be : {false, true}) {
        const char* charset = be ? "utf-16be" : "utf-16le";
        for (const Utf16Text& t : kUtf16Ends) {
            const Bytes in = utf16Bytes(t, be);
            SCOPED_TRACE(std::string(charset) + " " + hex(in) + " (" + t.name + ")");
            const std::string want = hex(readingOf(whatwg::decodeUtf16(be, in), kModes[0], 65001).text);
            VnByteData bytes = dataOf(in);
            VnString w;
            w.setStringU(bytes.to_ws(charset));
            EXPECT_EQ(hex(B(w.getUtf8())), want) << "to_ws";

            ASSERT_TRUE(bytes.saveFile(path.c_str()));
            VnString f;
            ASSERT_TRUE(f.loadFile(path.c_str(), charset));
            EXPECT_EQ(hex(B(f.getUtf8())), want) << "loadFile";
            VnCharset cs;
            VnString r;
            ASSERT_TRUE(cs.ReadFileToString(path.c_str(), charset, r));
            EXPECT_EQ(hex(B(r.getUtf8())), want) << "ReadFileToString";

            VnByteData withMark = dataOf((be ? H("feff") : H("fffe")) + in);
            ASSERT_TRUE(withMark.saveFile(marked.c_str()));
            VnString m;
            ASSERT_TRUE(m.loadFile(marked.c_str(), "utf-16"));
            EXPECT_EQ(hex(B(m.getUtf8())), want) << "loadFile of a marked file";
            StringBuffer sb;
            XString xpath;
            xpath.appendUtf8(marked.c_str());
            ASSERT_TRUE(sb.loadFromFile(xpath, nullptr));
            EXPECT_EQ(hex(B(std::string(sb.getString(), sb.getSize()))), want) << "StringBuffer::loadFromFile";
        }
    }
    vorntest::removeTree(dir);
}

namespace {

// The lines a road wrote against the wanted ones; the first few that differ
// are failures of their own.
void compareWritten(const std::string& road, const std::vector<long>& cps, const std::vector<Bytes>& got,
                    const std::vector<Bytes>& want)
{
    EXPECT_GE(got.size(), want.size()) << road;
    int bad = 0;
    for (size_t i = 0; i < want.size() && i < got.size(); ++i) {
        if (got[i] == want[i]) continue;
        if (++bad <= 5)
            ADD_FAILURE() << road << ": U+" << std::hex << cps[i] << " gives " << hex(got[i]) << ", the standard's "
                          << hex(want[i]);
    }
    EXPECT_EQ(bad, 0) << road << ": characters written otherwise";
}

}  // namespace

// The standard's gb18030 encoder: every code point of the Basic Multilingual
// Plane and some of each plane above, each on a line of its own, on the
// converter's roads from UTF-8, UTF-16 and UTF-32, the Charset class and
// strings. The private-use code points GB18030-2022 moved out of two-byte
// codes are still written as those codes, which read back as the index's
// characters; U+E5E5 has no code.
TEST(WhatwgEncoders, Gb18030WritesEveryCodePointAsTheStandard)
{
    whatwg::Gb18030Encoder ref;
    std::vector<long> cps;
    for (long c = 0x80; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF) cps.push_back(c);
    for (long plane = 1; plane <= 16; ++plane) {
        cps.push_back(plane << 16);
        cps.push_back((plane << 16) | 0xFFFF);
    }
    Bytes text, text16, text32;
    std::vector<Bytes> want, wantDropped;
    for (long c : cps) {
        Bytes w = ref.encode(c);
        wantDropped.push_back(w);
        want.push_back(w.empty() ? B(valueRef(c)) : w);
        for (auto form : {std::make_pair(65001, &text), std::make_pair(1200, &text16), std::make_pair(65005, &text32)}) {
            Bytes line = formOf(form.first, {c, '\n'});
            form.second->insert(form.second->end(), line.begin(), line.end());
        }
    }
    const Mode& hexRefs = kModes[2];
    compareWritten("from utf-8", cps, lines(conv(65001, 54936, text, hexRefs).out), want);
    compareWritten("from utf-16", cps, lines(conv(1200, 54936, text16, hexRefs).out), want);
    compareWritten("from utf-32", cps, lines(conv(65005, 54936, text32, hexRefs).out), want);

    VnCharset cs;
    cs.put_FromCharset("utf-8");
    cs.put_ToCharset("gb18030");
    cs.put_ErrorAction(2);
    VnByteData vin, vout;
    vin.append2(text.data(), text.size());
    cs.ConvertData(vin, vout);
    compareWritten("Charset class", cps, lines(Bytes(vout.getData(), vout.getData() + vout.getSize())), want);

    VnString s;
    s.setStringUtf8(std::string(text.begin(), text.end()).c_str());
    compareWritten("string", cps, lines(B(s.getEnc("gb18030"))), wantDropped);

    // The moved code points have no pointer in the index: the encoder's
    // table writes them. Their codes read as the index's characters, which
    // write as the same codes.
    for (const auto& m : whatwg::kGb18030MovedCodes) {
        SCOPED_TRACE(hex(formOf(65001, {m[0]})));
        EXPECT_EQ(whatwg::indexPointer("gb18030", m[0]), -1);
        Bytes code = {(unsigned char)(m[1] >> 8), (unsigned char)m[1]};
        Converted read = conv(54936, 65005, code);
        ASSERT_EQ(read.out.size(), 4u);
        long back = read.out[0] | read.out[1] << 8 | read.out[2] << 16;
        long lead = code[0], trail = code[1];
        EXPECT_EQ(back, whatwg::index("gb18030")[(lead - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41)]);
        EXPECT_NE(back, m[0]);
        EXPECT_EQ(hex(conv(65005, 54936, read.out).out), hex(code));
    }
}

namespace {

std::wstring wideOf(const std::vector<long>& cps)
{
    std::wstring w;
    for (long c : cps) {
        if (sizeof(wchar_t) == 2 && c > 0xFFFF) {
            w += (wchar_t)(0xD800 + ((c - 0x10000) >> 10));
            w += (wchar_t)(0xDC00 + (c & 0x3FF));
        } else {
            w += (wchar_t)c;
        }
    }
    return w;
}

// A text without errors written into a charset on every road a text takes
// there: the converter from each Unicode form under every mode; the Charset
// class under every error action (ConvertData, ConvertFromUnicode,
// ConvertFromUtf16, a file converted); strings set as UTF-8 and as wide text
// (getEnc, a saved file); byte arrays (appendStrW); Charset WriteStringToFile.
// Each writes want, and each result says success.
void expectWrittenOnEveryRoad(const char* charset, int cp, const std::vector<long>& cps, const Bytes& want)
{
    SCOPED_TRACE(charset);
    const Bytes utf8 = utf8Of(cps), utf16 = formOf(1200, cps);
    const std::string text(utf8.begin(), utf8.end());
    const std::wstring wide = wideOf(cps), wideCharset(charset, charset + std::strlen(charset));
    const std::string dir = vorntest::makeTempDir("vorn-whatwg-roads");
    const std::string src = dir + "/in.txt", dst = dir + "/out.txt";
    auto expectWritten = [&](const std::string& road, const Bytes& got, bool ok) {
        EXPECT_EQ(hex(got), hex(want)) << road;
        EXPECT_TRUE(ok) << road;
    };
    ASSERT_TRUE(dataOf(utf8).saveFile(src.c_str()));
    for (const Mode& m : kModes) {
        for (int from : {65001, 1200, 65005}) {
            Converted c = conv(from, cp, formOf(from, cps), m);
            expectWritten("converter from " + std::to_string(from) + ", " + m.name, c.out, c.ok);
        }
    }
    for (const Mode& m : kCharsetModes) {
        const std::string mode = std::string(", ") + m.name;
        std::unique_ptr<VnCharset> cs = charsetFor("utf-8", charset, m.action);
        VnByteData out;
        bool ok = cs->ConvertData(dataOf(utf8), out);
        expectWritten("ConvertData" + mode, bytesOf(out), ok);
        out.clear();
        ok = cs->ConvertFromUnicode(text.c_str(), out);
        expectWritten("ConvertFromUnicode" + mode, bytesOf(out), ok);
        out.clear();
        ok = cs->ConvertFromUtf16(dataOf(utf16), out);
        expectWritten("ConvertFromUtf16" + mode, bytesOf(out), ok);
        ok = cs->ConvertFileNoPreamble(src.c_str(), dst.c_str());
        expectWritten("ConvertFileNoPreamble" + mode, vorntest::readFile(dst), ok);
    }
    VnString set8, setWide;
    set8.setStringUtf8(text.c_str());
    setWide.setStringU(wide.c_str());
    expectWritten("string set as UTF-8", B(set8.getEnc(charset)), true);
    expectWritten("string set as wide text", B(setWide.getEnc(charset)), true);
    bool ok = set8.saveToFile(dst.c_str(), charset);
    expectWritten("string saved to a file", vorntest::readFile(dst), ok);
    VnByteData appended;
    appended.appendStrW(wide.c_str(), wideCharset.c_str());
    expectWritten("appendStrW", bytesOf(appended), true);
    VnCharset cs;
    ok = cs.WriteStringToFile(text.c_str(), dst.c_str(), charset);
    expectWritten("WriteStringToFile", vorntest::readFile(dst), ok);
    vorntest::removeTree(dir);
}

}  // namespace

// U+2212 MINUS SIGN is written as the standard's Japanese encoders write it,
// as U+FF0D by the jis0208 index, on every road a text takes to Shift_JIS,
// EUC-JP and ISO-2022-JP; text around it stays as it was. python's codecs
// of the three charsets write the same bytes.
TEST(WhatwgEncoders, MinusSignIsWrittenAsTheFullWidthHyphenMinus)
{
    // The Shift_JIS encoder leaves out the pointers 8272-8835 of the index.
    long sjisPointer = whatwg::indexPointer("jis0208", 0xFF0D, 8272, 8835);
    long pointer = whatwg::indexPointer("jis0208", 0xFF0D);
    ASSERT_GE(sjisPointer, 0);
    ASSERT_GE(pointer, 0);
    long lead = sjisPointer / 188, trail = sjisPointer % 188;
    const Bytes sjis = {(unsigned char)(lead + (lead < 0x1F ? 0x81 : 0xC1)),
                        (unsigned char)(trail + (trail < 0x3F ? 0x40 : 0x41))};
    const Bytes euc = {(unsigned char)(pointer / 94 + 0xA1), (unsigned char)(pointer % 94 + 0xA1)};
    const Bytes iso = H("1b2442") + Bytes{(unsigned char)(pointer / 94 + 0x21), (unsigned char)(pointer % 94 + 0x21)} +
                      H("1b2842");
    struct Target {
        const char* charset;
        int cp;
        const char* codec;  // python's
        Bytes code;
    } targets[] = {{"shift_jis", 932, "cp932", sjis},
                   {"euc-jp", 51932, "euc_jp", euc},
                   {"iso-2022-jp", 50220, "iso2022_jp", iso}};
    const std::vector<long> text = {'a', 0x2212, 'b'};
    for (const Target& t : targets) {
        const Bytes want = B("a") + t.code + B("b");
        EXPECT_EQ(hex(pythonLines("enc", t.codec, {utf8Of(text)}).at(0)), hex(want)) << t.codec;
        expectWrittenOnEveryRoad(t.charset, t.cp, text, want);
    }
}

// The private-use code points GB18030-2022 moved out of two-byte codes, each
// beside the index's character at its code, on every road a text takes to
// gb18030 under every error action: both are written as the code. python's
// gb18030 (of the 2005 edition, where those codes are the private-use code
// points) writes the same bytes for the moved ones.
TEST(WhatwgEncoders, Gb18030MovedCodePointsOnEveryRoad)
{
    std::vector<long> text = {'a'};
    Bytes want = B("a");
    std::vector<Bytes> movedUtf8, movedCodes;
    for (const auto& m : whatwg::kGb18030MovedCodes) {
        const Bytes code = {(unsigned char)(m[1] >> 8), (unsigned char)m[1]};
        const long trail = code[1];
        const long pointer = (code[0] - 0x81) * 190 + trail - (trail < 0x7F ? 0x40 : 0x41);
        const long indexChar = whatwg::index("gb18030").at(pointer);
        ASSERT_GE(indexChar, 0);
        text.push_back(m[0]);
        text.push_back(indexChar);
        want = want + code + code;
        movedUtf8.push_back(utf8Of({m[0]}));
        movedCodes.push_back(code);
    }
    text.push_back('b');
    want = want + B("b");
    std::vector<Bytes> python = pythonLines("enc", "gb18030", movedUtf8);
    ASSERT_GE(python.size(), movedCodes.size());
    for (size_t i = 0; i < movedCodes.size(); ++i)
        EXPECT_EQ(hex(python[i]), hex(movedCodes[i])) << "python's gb18030 of " << hex(movedUtf8[i]);
    expectWrittenOnEveryRoad("gb18030", 54936, text, want);
}
