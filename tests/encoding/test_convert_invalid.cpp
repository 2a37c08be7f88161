// Input that is not valid in its charset: read for a reader (U+FFFD, one per
// maximal subpart of bad UTF-8) and under the error actions, against
// python's codecs, whose "replace" follows Unicode's "U+FFFD substitution of
// maximal subparts" as the WHATWG decoders do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PythonScript.h"
#include "TestBytes.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using namespace testbytes;

struct Result {
    bool ok;
    Bytes out;
    unsigned replaced;
};

struct Settings {
    bool replace = false;
    int action = 0;
    Bytes def;
};

Result conv(int from, int to, const Bytes& in, const Settings& s = Settings())
{
    EncodingConvert ec;
    ec.setReplaceInvalid(s.replace);
    ec.setErrorAction(s.action);
    if (!s.def.empty())
        ec.setDefBytes(s.def.data(), (int)s.def.size());
    DataBuffer out;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    return Result{ok, vorntest::bytesOf(out), ec.numReplaced()};
}

Settings replacing()
{
    Settings s;
    s.replace = true;
    return s;
}

// One request a line, "FROM TO ERRORS HEX": the answer is "x" and the hex of
// bytes.fromhex(HEX).decode(FROM, ERRORS).encode(TO, ERRORS).
const char* kCodecs = R"PY(
import sys
for line in open(sys.argv[1]).read().split("\n"):
    if line:
        frm, to, err, h = line.split(" ")
        print("x" + bytes.fromhex(h).decode(frm, err).encode(to, err).hex())
)PY";

struct Request {
    std::string from, to, errors;
    Bytes in;
};

std::vector<Bytes> python(const std::vector<Request>& reqs)
{
    std::string dir = vorntest::makeTempDir("vorn-invalid");
    std::string args = dir + "/requests";
    if (FILE* f = fopen(args.c_str(), "w")) {
        for (const Request& r : reqs)
            fprintf(f, "%s %s %s %s\n", r.from.c_str(), r.to.c_str(), r.errors.c_str(), hex(r.in).c_str());
        fclose(f);
    }
    bool ok = false;
    std::string text = pyscript::run(dir, "codecs", kCodecs, {args}, &ok);
    vorntest::removeTree(dir);
    EXPECT_TRUE(ok) << text;
    std::vector<Bytes> res;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        res.push_back(H(text.substr(pos + 1, nl - pos - 1)));
        pos = nl + 1;
    }
    EXPECT_EQ(res.size(), reqs.size());
    res.resize(reqs.size());
    return res;
}

// Bytes of a charset python knows, with the U+FFFD they read as.
struct CodecCase {
    const char* name;
    int cp;
    const char* py;
    const char* hex;
    unsigned replacements;
};

struct Utf8Case {
    const char* name;
    const char* hex;
    unsigned replacements;  // U+FFFD by maximal subparts
};

// RFC 3629 forms that are not UTF-8, each with the U+FFFD it reads as.
const Utf8Case kUtf8Cases[] = {
    {"overlong C0 AF", "c0 af", 2},
    {"overlong E0 80 AF", "e0 80 af", 3},
    {"overlong F0 80 80 AF", "f0 80 80 af", 4},
    {"encoded surrogate", "ed a0 80", 3},
    {"encoded surrogate pair", "ed a0 80 ed b0 80", 6},
    {"above U+10FFFF", "f4 90 80 80", 4},
    {"lead F5", "f5 80 80 80", 4},
    {"stray continuation", "80", 1},
    {"FF and FE", "ff fe", 2},
    {"bad byte between letters", "61 62 ff 63 64", 1},
    {"cut two-byte at end", "41 c3", 1},
    {"cut three-byte at end", "41 e2 82", 1},
    {"cut four-byte at end", "41 f0 9f 98", 1},
    {"cut four-byte before a letter", "f0 9f 98 41", 1},
    {"Unicode's table 3-8 example", "61 f1 80 80 e1 80 c2 62 80 63 80 bf 64", 6},
    {"script split by FF", "3c 73 63 72 ff 69 70 74 3e", 1},
    {"well formed", "e2 82 ac f0 9f 98 80 f4 8f bf bf ed 9f bf", 0},
};

const struct {
    int cp;
    const char* py;
} kUtfTargets[] = {{1200, "utf-16-le"}, {1201, "utf-16-be"}, {65005, "utf-32-le"}, {65006, "utf-32-be"},
                   {65001, "utf-8"}};

}  // namespace

// Each case alone and inside ASCII runs whose lengths put it across the
// 16-, 64- and 128-byte blocks of the vector and chunked paths: the output
// is python's, with as many U+FFFD as maximal subparts and a true result.
TEST(InvalidUtf8, ShownByMaximalSubpartsAsPythonReadsThem)
{
    std::vector<Request> reqs;
    struct Expect {
        std::string name;
        int cp;
        Bytes in;
        unsigned replacements;
    };
    std::vector<Expect> expects;
    for (const Utf8Case& c : kUtf8Cases) {
        for (size_t lead : {0, 15, 16, 63, 64, 127, 200}) {
            Bytes in = Bytes(lead, 'x') + H(c.hex) + Bytes(lead ? 150 : 0, 'y');
            for (const auto& t : kUtfTargets) {
                reqs.push_back({"utf-8", t.py, "replace", in});
                expects.push_back({std::string(c.name) + " after " + std::to_string(lead) + " -> " + t.py, t.cp, in,
                                   c.replacements});
            }
        }
    }
    std::vector<Bytes> want = python(reqs);
    for (size_t i = 0; i < expects.size(); ++i) {
        const Expect& e = expects[i];
        Result r = conv(65001, e.cp, e.in, replacing());
        EXPECT_TRUE(r.ok) << e.name;
        EXPECT_EQ(hex(r.out), hex(want[i])) << e.name;
        EXPECT_EQ(r.replaced, e.replacements) << e.name;
    }
}

// Error action 0 drops what is not UTF-8 (python's "ignore"); every target
// path agrees, the one-pass table writer included.
TEST(InvalidUtf8, DroppedUnderErrorActionZero)
{
    std::vector<Request> reqs;
    std::vector<std::pair<std::string, int>> names;
    for (const Utf8Case& c : kUtf8Cases) {
        for (const auto& t : {std::make_pair(1200, "utf-16-le"), std::make_pair(65005, "utf-32-le"),
                              std::make_pair(1252, "cp1252"), std::make_pair(65001, "utf-8")}) {
            reqs.push_back({"utf-8", t.second, "ignore", Bytes(40, 'a') + H(c.hex)});
            names.push_back({std::string(c.name) + " -> " + t.second, t.first});
        }
    }
    std::vector<Bytes> want = python(reqs);
    for (size_t i = 0; i < reqs.size(); ++i) {
        Result r = conv(65001, names[i].second, reqs[i].in);
        EXPECT_EQ(hex(r.out), hex(want[i])) << names[i].first;
        EXPECT_EQ(r.replaced, 0u) << names[i].first;
    }
}

// A bad sequence covers only its own bytes: the valid text after it is
// never swallowed or eaten into a replacement, and a default byte is one
// unit of a UTF-16 or UTF-32 target.
TEST(InvalidUtf8, ErrorActionsKeepTheTextAfterIt)
{
    struct Case {
        const char* name;
        int action;
        int to;
        const char* in;
        Bytes out;
    };
    const Case cases[] = {
        {"default byte into UTF-16LE", 1, 1200, "61 62 ff 63 64", H("6100 6200 3f00 6300 6400")},
        {"hex reference into UTF-16LE", 2, 1200, "61 62 ff 63 64", H("6100 6200 2600 2300 7800 4600 4600 3b00 6300 6400")},
        {"bytes passed into UTF-16LE, aligned", 7, 1200, "61 62 ff 63 64", H("6100 6200 ff00 6300 6400")},
        {"bytes passed into UTF-32LE, aligned", 7, 65005, "22 e0 80 3c", H("22000000 e0000000 80000000 3c000000")},
        {"bytes passed into windows-1252", 7, 1252, "61 ff 62", H("61 ff 62")},
        {"default byte into windows-1252", 1, 1252, "61 62 ff 63 64", B("ab?cd")},
        {"hex reference into windows-1252", 2, 1252, "61 62 ff 63 64", B("ab&#xFF;cd")},
        {"default byte into UTF-32BE", 1, 65006, "61 ff 62", H("00000061 0000003f 00000062")},
        {"cut sequence at the end", 2, 1252, "61 e2 82", B("a&#xE282;")},
        {"overlong one reference a byte", 2, 1252, "e0 80 af 41", B("&#xE0;&#x80;&#xAF;A")},
        {"encoded surrogate pair", 1, 1200, "ed a0 80 ed b0 80 41",
         H("3f00 3f00 3f00 3f00 3f00 3f00 4100")},
    };
    for (const Case& c : cases) {
        Settings s;
        s.action = c.action;
        s.def = H("3f");
        Result r = conv(65001, c.to, H(c.in), s);
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
    }
}

// One default byte becomes one unit in the target's byte order, wherever the
// replacement is made: reading bad UTF-8, or writing a lone surrogate that
// UTF-32 has no form for. Longer default bytes are taken as given.
TEST(DefaultBytes, OneByteIsOneUnitOfTheTarget)
{
    struct Case {
        const char* name;
        int from, to;
        const char* in;
        const char* def;
        const char* out;
        bool ok;
    };
    const Case cases[] = {
        {"utf-8 into utf-16le", 65001, 1200, "61 ff", "3f", "6100 3f00", true},
        {"utf-8 into utf-16be", 65001, 1201, "61 ff", "3f", "0061 003f", true},
        {"utf-8 into utf-32le", 65001, 65005, "61 ff", "3f", "61000000 3f000000", true},
        {"utf-8 into utf-32be", 65001, 65006, "61 ff", "3f", "00000061 0000003f", true},
        {"lone surrogate into utf-32le", 1200, 65005, "4100 00d8", "3f", "41000000 3f000000", false},
        {"lone surrogate into utf-32be", 1200, 65006, "00dc 4100", "3f", "0000003f 00000041", false},
        {"windows-1252 hole into utf-16le", 1252, 1200, "81 41", "3f", "3f00 4100", true},
        {"two bytes into utf-16le as given", 65001, 1200, "ff", "3f 00", "3f00", true},
        {"one byte into utf-8 as given", 1200, 65001, "00d8", "3f", "3f", false},
    };
    for (const Case& c : cases) {
        Settings s;
        s.action = 1;
        s.def = H(c.def);
        Result r = conv(c.from, c.to, H(c.in), s);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(hex(r.out), hex(H(c.out))) << c.name;
    }
}

// UTF-16 with lone or reversed surrogates or an odd last byte, read for a
// reader, shows U+FFFD where python does; without the replacement the
// conversion reports the bad input.
TEST(InvalidUtf16, LoneReversedAndCutUnitsAsPythonReadsThem)
{
    const CodecCase cases[] = {
        {"lone high", 1200, "utf-16-le", "3c 00 73 00 00 d8 69 00 3e 00", 1},
        {"lone low", 1200, "utf-16-le", "41 00 00 dc 42 00", 1},
        {"reversed pair", 1200, "utf-16-le", "00 de 3d d8", 2},
        {"high at the end", 1200, "utf-16-le", "41 00 3d d8", 1},
        {"odd length", 1200, "utf-16-le", "41 00 42", 1},
        {"high then an odd byte at the end", 1200, "utf-16-le", "41 00 3d d8 42", 1},
        {"pair", 1200, "utf-16-le", "3d d8 00 de", 0},
        {"big-endian lone high", 1201, "utf-16-be", "d8 3d 00 41", 1},
        {"big-endian odd length", 1201, "utf-16-be", "00 41 00", 1},
        {"big-endian high then an odd byte at the end", 1201, "utf-16-be", "00 41 d8 3d 00", 1},
    };
    std::vector<Request> reqs;
    for (const CodecCase& c : cases)
        reqs.push_back({c.py, "utf-8", "replace", H(c.hex)});
    std::vector<Bytes> want = python(reqs);
    for (size_t i = 0; i < reqs.size(); ++i) {
        const CodecCase& c = cases[i];
        Result r = conv(c.cp, 65001, H(c.hex), replacing());
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(hex(r.out), hex(want[i])) << c.name;
        EXPECT_EQ(r.replaced, c.replacements) << c.name;
        EXPECT_EQ(conv(c.cp, 65001, H(c.hex)).ok, c.replacements == 0) << c.name;
    }
}

// Table pages read for a reader: an unmapped byte or an undecodable pair is
// one U+FFFD, an ASCII byte after a lead byte is read again, and the result
// stays true (the two-stage conversion no longer loses the whole text).
TEST(InvalidInTables, ShownAsPythonReadsThem)
{
    const CodecCase cases[] = {
        {"windows-1252 holes", 1252, "cp1252", "61 81 62 8d 8f 90 9d 63", 5},
        {"shift_jis pair without a character", 932, "shift_jis", "61 85 40 62", 1},
        {"shift_jis lead before a line end", 932, "shift_jis", "82 a0 81 0a 41", 1},
        {"shift_jis cut lead at the end", 932, "shift_jis", "82 a0 81", 1},
        {"gbk bad trail", 936, "gbk", "81 7f 41", 1},
        {"us-ascii bytes over 7F", 20127, "ascii", "61 f5 80 62", 2},
    };
    std::vector<Request> reqs;
    for (const CodecCase& c : cases) {
        reqs.push_back({c.py, "utf-8", "replace", H(c.hex)});
        reqs.push_back({c.py, "utf-16-le", "replace", H(c.hex)});
    }
    std::vector<Bytes> want = python(reqs);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const CodecCase& c = cases[i];
        Result u8 = conv(c.cp, 65001, H(c.hex), replacing());
        EXPECT_TRUE(u8.ok) << c.name;
        EXPECT_EQ(hex(u8.out), hex(want[2 * i])) << c.name;
        EXPECT_EQ(u8.replaced, c.replacements) << c.name;
        Result u16 = conv(c.cp, 1200, H(c.hex), replacing());
        EXPECT_TRUE(u16.ok) << c.name;
        EXPECT_EQ(hex(u16.out), hex(want[2 * i + 1])) << c.name;
    }
}
