// The charset converter against python3's codecs and iconv: every pair of
// UTF forms (characters above U+FFFF included), the single-byte tables,
// malformed input, byte-order marks and the error actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"
#include "TestBytes.h"

namespace {

using namespace testbytes;

struct Result {
    bool ok;
    Bytes out;
};

// ASCII text as UTF-16LE units.
Bytes L(const std::string& ascii)
{
    Bytes b;
    for (char c : ascii) {
        b.push_back((unsigned char)c);
        b.push_back(0);
    }
    return b;
}

Result conv(int from, int to, const Bytes& in, int action = 0, const Bytes& defBytes = Bytes(), int alt = 0)
{
    EncodingConvert ec;
    ec.setErrorAction(action);
    ec.setAltDestCodepage(alt);
    if (!defBytes.empty()) ec.setDefBytes(defBytes.data(), (int)defBytes.size());
    DataBuffer out;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    const unsigned char* p = out.getData2();
    return Result{ok, Bytes(p, p + out.getSize())};
}

// python3 helper: "enc CODECS HEX..." prints one line per UTF-8 string with
// its encodings in the comma-separated codecs; "xf FROM TO ERRORS HEX..."
// prints bytes.decode(FROM, ERRORS).encode(TO, ERRORS).
const char* kPyScript = R"PY(
import sys
sys.argv = [sys.argv[0]] + open(sys.argv[1]).read().split("\n")[:-1]
mode = sys.argv[1]
if mode == "enc":
    codecs = sys.argv[2].split(",")
    for h in sys.argv[3:]:
        s = bytes.fromhex(h).decode("utf-8")
        print(",".join(s.encode(c).hex() for c in codecs))
elif mode == "xf":
    frm, to, err = sys.argv[2], sys.argv[3], sys.argv[4]
    for h in sys.argv[5:]:
        b = bytes.fromhex(h)
        print("x" + b.decode(frm, err).encode(to, err).hex())
elif mode == "dec":
    frm = sys.argv[2]
    for h in sys.argv[3:]:
        print("x" + bytes.fromhex(h).decode(frm).encode("utf-8").hex())
)PY";

struct TempDir {
    std::string path;
    ~TempDir()
    {
        if (!path.empty()) vorntest::removeTree(path);
    }
};

std::string pyScriptPath()
{
    static TempDir dir;
    static std::string path;
    if (path.empty()) {
        dir.path = vorntest::makeTempDir("vorn-convert");
        path = dir.path + "/codecs.py";
        FILE* f = fopen(path.c_str(), "w");
        if (f) {
            fputs(kPyScript, f);
            fclose(f);
        }
    }
    return path;
}

// Arguments go through a file, one per line (command lines are too short
// for the long texts).
std::vector<std::string> pyLines(const std::vector<std::string>& args)
{
    std::string argFile = pyScriptPath() + ".args";
    FILE* f = fopen(argFile.c_str(), "w");
    EXPECT_NE(f, nullptr);
    if (!f) return {};
    for (const std::string& a : args) fprintf(f, "%s\n", a.c_str());
    fclose(f);
    bool ok = false;
    std::string outText = vorntest::runCommand("python3 " + pyScriptPath() + " " + argFile, &ok);
    EXPECT_TRUE(ok) << "python3 " << args[0];
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < outText.size()) {
        size_t nl = outText.find('\n', pos);
        if (nl == std::string::npos) nl = outText.size();
        lines.push_back(outText.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// "xf"/"dec" lines carry a leading 'x' so that an empty result is a line.
std::vector<Bytes> pyTransform(const std::string& from, const std::string& to, const std::string& errors,
                               const std::vector<Bytes>& inputs)
{
    std::vector<std::string> args = {"xf", from, to, errors};
    for (const Bytes& b : inputs) args.push_back(hex(b));
    std::vector<Bytes> res;
    for (const std::string& l : pyLines(args)) res.push_back(H(l.substr(1)));
    return res;
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        size_t c = s.find(sep, pos);
        parts.push_back(s.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return parts;
}

std::string repeat(const std::string& s, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i) r += s;
    return r;
}

struct NamedText {
    const char* name;
    std::string utf8;
};

// Texts for the round trips; no U+0000 (dropped whenever UTF-8 is written).
std::vector<NamedText> utfTexts()
{
    return {
        {"ascii", "Hello, world: 1+1=2 ~ \\ \"quoted\""},
        {"latin", "caf\xC3\xA9 na\xC3\xAFve \xC3\x9F\xC3\xBF"},
        {"cjk", "\xE4\xB8\xAD\xE6\x96\x87\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"emojiAlone", "\xF0\x9F\x98\x80"},
        {"planesMixed", "a\xF0\x9F\x98\x80" "b\xF0\xA0\x80\x80" "c\xF4\x8F\xBF\xBF d\xC3\xA9\xE4\xB8\xAD"},
        {"pairsBackToBack", "\xF0\x9F\x98\x80\xF0\x9F\x98\x81\xF0\x9F\x8E\x89\xF0\xA0\x80\x80"},
        {"bmpEdges", "\xDF\xBF\xE0\xA0\x80\xEE\x80\x80\xEF\xBF\xBD\xED\x9F\xBF\xEE\xBF\xBD"},
        {"utf7Specials", "A+B&C-~!\\ +- end+"},
        {"long", repeat("abc \xF0\x9F\x98\x80 \xC3\xA9\xE4\xB8\xAD" "defghijklmnop ", 600)},
    };
}

struct Form {
    int cp;
    const char* py;
};
const Form kForms[] = {{65001, "utf-8"},     {1200, "utf-16-le"},  {1201, "utf-16-be"},
                       {65005, "utf-32-le"}, {65006, "utf-32-be"}, {65000, "utf-7"}};

}  // namespace

// Every text through every pair of UTF forms, inputs and expected outputs
// made by python3; UTF-7 output (not canonical) is checked by decoding it
// with python3 instead.
TEST(ConvertUtf, EveryPairOfFormsMatchesPython)
{
    std::vector<NamedText> texts = utfTexts();
    std::string codecs;
    for (const Form& f : kForms) codecs += std::string(codecs.empty() ? "" : ",") + f.py;
    std::vector<std::string> args = {"enc", codecs};
    for (const NamedText& t : texts) args.push_back(hex(B(t.utf8)));
    std::vector<std::string> lines = pyLines(args);
    ASSERT_EQ(lines.size(), texts.size());

    std::vector<Bytes> utf7Outputs;
    std::vector<std::string> utf7Labels;
    for (size_t ti = 0; ti < texts.size(); ++ti) {
        std::vector<std::string> enc = split(lines[ti], ',');
        ASSERT_EQ(enc.size(), sizeof(kForms) / sizeof(kForms[0]));
        for (size_t a = 0; a < enc.size(); ++a) {
            for (size_t b = 0; b < enc.size(); ++b) {
                std::string label = std::string(texts[ti].name) + " " + kForms[a].py + " -> " + kForms[b].py;
                Result r = conv(kForms[a].cp, kForms[b].cp, H(enc[a]));
                EXPECT_TRUE(r.ok) << label;
                if (kForms[b].cp == 65000 && kForms[a].cp != 65000) {
                    utf7Outputs.push_back(r.out);
                    utf7Labels.push_back(label);
                } else {
                    EXPECT_EQ(hex(r.out), enc[b]) << label;
                }
            }
        }
    }
    std::vector<std::string> dargs = {"dec", "utf-7"};
    for (const Bytes& b : utf7Outputs) dargs.push_back(hex(b));
    std::vector<std::string> decoded = pyLines(dargs);
    ASSERT_EQ(decoded.size(), utf7Outputs.size());
    for (size_t i = 0; i < decoded.size(); ++i) {
        std::string name = split(utf7Labels[i], ' ')[0];
        for (const NamedText& t : texts) {
            if (name == t.name) {
                EXPECT_EQ(decoded[i].substr(1), hex(B(t.utf8))) << utf7Labels[i];
            }
        }
    }
}

// The same texts through iconv, for UTF-16LE and UTF-32BE output.
TEST(ConvertUtf, MatchesIconv)
{
    std::string dir = vorntest::makeTempDir("vorn-iconv");
    for (const NamedText& t : utfTexts()) {
        std::string in = dir + "/in.txt";
        FILE* f = fopen(in.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(t.utf8.data(), 1, t.utf8.size(), f);
        fclose(f);
        struct { int cp; const char* name; } targets[] = {{1200, "UTF-16LE"}, {65006, "UTF-32BE"}};
        for (auto& tg : targets) {
            bool ok = false;
            std::string ref = vorntest::runCommand(std::string("iconv -f UTF-8 -t ") + tg.name + " " + in, &ok);
            ASSERT_TRUE(ok);
            Result r = conv(65001, tg.cp, B(t.utf8));
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(hex(r.out), hex(Bytes(ref.begin(), ref.end()))) << t.name << " " << tg.name;
        }
    }
    vorntest::removeTree(dir);
}

// Malformed UTF-8: with error action 0 every bad byte is dropped and the rest
// kept, as python's "ignore" handler does.
TEST(ConvertUtf, MalformedUtf8DroppedLikePythonIgnore)
{
    struct Case {
        const char* name;
        const char* hex;
    };
    const Case cases[] = {
        {"badContinuation", "61 c3 28 62"},
        {"loneContinuations", "a0 a1 41"},
        {"truncatedThree", "e4 b8 41"},
        {"threeBadThird", "e2 82 28"},
        {"fourBadSecond", "f0 28 8c bc 41"},
        {"fourBadThird", "f0 90 28 bc"},
        {"fiveByteForm", "f8 a1 a1 a1 a1 42"},
        {"overlongNul", "c0 80 43"},
        {"overlongThree", "e0 9f bf 44"},
        {"overlongFour", "f0 8f bf bf 45"},
        {"aboveMax", "f4 90 80 80 46"},
        {"leadF5", "f5 80 80 80 47"},
        {"loneHighSurrogate", "ed a0 bd 48"},
        {"loneLowSurrogate", "ed b8 80 49"},
        {"truncatedEmojiAtEnd", "4a f0 9f 98"},
        {"emojiThenGarbage", "f0 9f 98 80 ff fe f0 9f 98 81"},
        {"highWithoutLowCesu", "ed a0 bd e4 b8 ad"},
    };
    std::vector<Bytes> inputs;
    for (const Case& c : cases) inputs.push_back(H(c.hex));
    // UTF-8 to UTF-8 as well: a check of the text, never a byte copy.
    const struct { int cp; const char* py; } targets[] = {{1200, "utf-16-le"}, {65005, "utf-32-le"},
                                                          {1201, "utf-16-be"}, {1252, "cp1252"},
                                                          {65001, "utf-8"}};
    for (const auto& tg : targets) {
        std::vector<Bytes> expected = pyTransform("utf-8", tg.py, "ignore", inputs);
        ASSERT_EQ(expected.size(), inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i) {
            Result r = conv(65001, tg.cp, inputs[i]);
            EXPECT_EQ(hex(r.out), hex(expected[i])) << cases[i].name << " -> " << tg.py;
            // Text claimed to be UTF-8 that is not reports it.
            if (tg.cp == 65001) {
                EXPECT_FALSE(r.ok) << cases[i].name;
            }
        }
    }
}

// Well-formed UTF-8 passes UTF-8 to UTF-8 unchanged and reports success;
// ill-formed text is reported, under every error action, which writes its
// marker as for any other target, and what comes out is UTF-8 (the process
// ANSI and OEM code pages are 65001 under a UTF-8 locale, so this is the
// "does it convert cleanly" test of 8-bit text).
TEST(ConvertUtf, Utf8ToUtf8ChecksTheText)
{
    const char* clean[] = {"", "41", "efbbbf41", "410042", "c3a9", "e4b8ad", "f09f9880", "f48fbfbf",
                           "7f c2 80 df bf e0 a0 80 ef bf bf f0 90 80 80"};
    for (const char* h : clean) {
        Result r = conv(65001, 65001, H(h));
        EXPECT_TRUE(r.ok) << h;
        EXPECT_EQ(hex(r.out), hex(H(h))) << h;
    }
    const struct {
        int action;
        const char* out;
    } marked[] = {{0, "636166"}, {1, "636166"}, {2, "636166" "2623784539" "3b"}, {6, "636166"}, {7, "636166c3a9"}};
    for (const auto& m : marked) {
        Result r = conv(65001, 65001, H("63 61 66 e9"), m.action);
        EXPECT_FALSE(r.ok) << m.action;
        EXPECT_EQ(hex(r.out), m.out) << m.action;
    }
    // Through the ANSI helpers with ANSI 65001: the same check.
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    EXPECT_FALSE(ec.EncConvert(0, 65001, H("e9").data(), 1, out, log));
    EXPECT_EQ(out.getSize(), 0u);
}

// Encoded surrogates are not UTF-8 (RFC 3629), not even two that spell a
// pair (CESU-8): python's strict reading gives the reference.
TEST(ConvertUtf, EncodedSurrogatesAreNeverCharacters)
{
    const std::vector<Bytes> inputs = {
        H("ed a0 bd ed b8 80"),                    // would be U+1F600
        H("41 ed a1 80 ed b0 80 42"),              // would be U+20000
        H("ed af bf ed bf bf"),                    // would be U+10FFFF
        H("ed a0 bd ed b8 80 f0 9f 98 81"),        // beside a real four-byte character
    };
    for (const auto& tg : {std::make_pair(1200, "utf-16-le"), std::make_pair(65006, "utf-32-be"),
                           std::make_pair(65001, "utf-8")}) {
        std::vector<Bytes> expected = pyTransform("utf-8", tg.second, "ignore", inputs);
        for (size_t i = 0; i < inputs.size(); ++i) {
            Result r = conv(65001, tg.first, inputs[i]);
            EXPECT_EQ(hex(r.out), hex(expected[i])) << i << " " << tg.second;
        }
    }
    Result r = conv(1200, 65001, conv(65001, 1200, H("ed a0 bd ed b8 80")).out);
    EXPECT_EQ(hex(r.out), "");
}

// Lone surrogates in UTF-16 have no UTF-8 or UTF-32 form: dropped with error
// action 0 (as python's "ignore"), and the result reports the loss.
TEST(ConvertUtf, LoneSurrogatesInUtf16)
{
    struct Case {
        const char* name;
        const char* hex;
    };
    const Case cases[] = {
        {"highThenAscii", "3d d8 41 00"},
        {"lowAlone", "00 de 42 00"},
        {"highAtEnd", "43 00 3d d8"},
        {"twoHighs", "3d d8 3d d8 00 de"},
        {"reversedPair", "00 de 3d d8"},
    };
    std::vector<Bytes> inputs;
    for (const Case& c : cases) inputs.push_back(H(c.hex));
    for (const auto& tg : {std::make_pair(65001, "utf-8"), std::make_pair(65005, "utf-32-le"),
                           std::make_pair(28591, "latin-1")}) {
        std::vector<Bytes> expected = pyTransform("utf-16-le", tg.second, "ignore", inputs);
        for (size_t i = 0; i < inputs.size(); ++i) {
            Result r = conv(1200, tg.first, inputs[i]);
            EXPECT_FALSE(r.ok) << cases[i].name;
            EXPECT_EQ(hex(r.out), hex(expected[i])) << cases[i].name << " -> " << tg.second;
        }
    }
}

TEST(ConvertUtf, Utf32SurrogateAndRangeValues)
{
    // A lone surrogate value and a value above U+10FFFF are no characters:
    // dropped under error action 0, U+FFFD for a reader; a high/low pair of
    // values is read as the character.
    EXPECT_EQ(hex(conv(65005, 65001, H("41000000 00d80000 42000000")).out), "4142");
    EXPECT_EQ(hex(conv(65005, 65001, H("3dd80000 00de0000")).out), "f09f9880");
    EXPECT_EQ(hex(conv(65005, 1200, H("00001100 41000000")).out), "4100");
    {
        EncodingConvert ec;
        ec.setReplaceInvalid(true);
        DataBuffer out;
        LogNull log;
        Bytes in = H("00001100 41000000");
        EXPECT_TRUE(ec.EncConvert(65005, 1200, in.data(), (unsigned)in.size(), out, log));
        EXPECT_EQ(vorntest::toHex(vorntest::bytesOf(out)), "fdff4100");
    }
    EXPECT_EQ(hex(conv(65006, 65001, H("0010ffff")).out), "f48fbfbf");
    // Trailing bytes that are not a whole unit are dropped.
    EXPECT_EQ(hex(conv(65005, 1200, H("41000000 4200")).out), "4100");
}

TEST(ConvertUtf, ByteOrderMarks)
{
    struct Case {
        const char* name;
        int from, to;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"utf8IdentityKeepsMark", 65001, 65001, "efbbbf41", "efbbbf41"},
        {"utf8MarkDropped", 65001, 1200, "efbbbf41", "4100"},
        {"utf8OnlyMark", 65001, 1252, "efbbbf", ""},
        {"leInputWithBeMark", 1200, 65001, "feff0041d83dde00", "41f09f9880"},
        {"beInputWithLeMark", 1201, 65001, "fffe41003dd800de", "41f09f9880"},
        {"leMarkDropped", 1200, 65006, "fffe3dd800de", "0001f600"},
        {"utf32BeMarkOnLe", 65005, 65001, "0000feff0001f600", "f09f9880"},
        {"utf32LeMarkOnBe", 65006, 1200, "fffe000000f60100", "3dd800de"},
        {"leToBeWithBeMark", 1200, 1201, "feffd83dde00", "d83dde00"},
    };
    for (const Case& c : cases) {
        Result r = conv(c.from, c.to, H(c.in));
        EXPECT_TRUE(r.ok) << c.name;
        EXPECT_EQ(hex(r.out), c.out) << c.name;
    }
}

TEST(ConvertUtf, PreambleWrittenFirst)
{
    EncodingConvert ec;
    LogNull log;
    struct Case {
        int from, to;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {65001, 1200, "f09f9880", "fffe3dd800de"},
        {65001, 1201, "f09f9880", "feffd83dde00"},
        {1200, 65001, "3dd800de", "efbbbff09f9880"},
        {65001, 0, "41", "efbbbf41"},
        {65001, 65005, "41", "41000000"},
        {65001, 1200, "", "fffe"},
    };
    for (const Case& c : cases) {
        DataBuffer out;
        Bytes in = H(c.in);
        ec.EncConvertWithPreamble(c.from, c.to, in.data(), (unsigned)in.size(), out, log);
        EXPECT_EQ(hex(Bytes(out.getData2(), out.getData2() + out.getSize())), c.out) << c.in << " " << c.to;
    }
}

TEST(ConvertUtf, NulAndOddLengths)
{
    EXPECT_EQ(hex(conv(65001, 1200, H("410042")).out), "410000004200");
    // U+0000 is dropped whenever UTF-8 is written from UTF-16 ...
    EXPECT_EQ(hex(conv(1200, 65001, H("410000004200")).out), "4142");
    // ... but copied by UTF-8 to UTF-8 and kept in UTF-32.
    EXPECT_EQ(hex(conv(65001, 65001, H("410042")).out), "410042");
    EXPECT_EQ(hex(conv(65001, 65005, H("00")).out), "00000000");
    // An odd trailing byte of UTF-16 is ignored and reported.
    Result odd = conv(1200, 65001, H("410042"));
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(hex(odd.out), "41");
    EXPECT_EQ(hex(conv(1201, 1200, H("004100")).out), "4100");
}

TEST(ConvertUtf, TrivialCases)
{
    Bytes in = H("c3a9");
    for (int cp : {65001, 1200, 1252, 65000, 65005, 20127}) {
        EncodingConvert ec;
        DataBuffer out;
        LogNull log;
        EXPECT_TRUE(ec.EncConvert(cp, 1200, nullptr, 5, out, log));
        EXPECT_TRUE(ec.EncConvert(cp, 1200, in.data(), 0, out, log));
        EXPECT_EQ(out.getSize(), 0u);
    }
    // A code page of 0 stands for the other side: the bytes are copied.
    EXPECT_EQ(hex(conv(0, 1252, H("ff80")).out), "ff80");
    // UTF-8 on both sides is checked: a lone encoded surrogate is not UTF-8.
    EXPECT_EQ(hex(conv(1252, 0, H("ed a0 80")).out), "eda080");
    Result lone = conv(65001, 0, H("ed a0 80"));
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(hex(lone.out), "");
    // The binary-to-text pseudo code pages are refused.
    for (int cp : {100000, 100001}) {
        Result r = conv(cp, 65001, H("41"));
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.out.empty());
        EXPECT_FALSE(conv(65001, cp, H("41")).ok);
    }
    // Output is appended, never cleared.
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    out.append("xy", 2);
    Bytes e = H("f09f9880");
    ec.EncConvert(65001, 1200, e.data(), 4, out, log);
    EXPECT_EQ(hex(Bytes(out.getData2(), out.getData2() + out.getSize())), "78793dd800de");
}

// windows-1252, ISO-8859-1 and US-ASCII, both directions, against python's
// cp1252, latin-1 and ascii codecs with "ignore".
TEST(ConvertTables, SingleBytePagesMatchPython)
{
    Bytes all;
    for (int b = 1; b < 256; ++b) all.push_back((unsigned char)b);
    std::vector<Bytes> texts;
    for (const NamedText& t : utfTexts()) texts.push_back(B(t.utf8));
    texts.push_back(B("\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xC5\x92\xC5\xA0 \xE2\x84\xA2 \xCB\x9C \xC6\x92"));
    texts.push_back(all);  // not UTF-8 as a whole; only used as table input below

    const struct { int cp; const char* py; } pages[] = {{1252, "cp1252"}, {28591, "latin-1"}, {20127, "ascii"}};
    for (const auto& pg : pages) {
        // Table to UTF-16LE / UTF-8 / UTF-32BE.
        for (const auto& tg : {std::make_pair(1200, "utf-16-le"), std::make_pair(65001, "utf-8"),
                               std::make_pair(65006, "utf-32-be")}) {
            if (pg.cp == 20127 && tg.first == 65001) continue;  // copied unchanged, see below
            Bytes expected = pyTransform(pg.py, tg.second, "ignore", {all})[0];
            Result r = conv(pg.cp, tg.first, all);
            EXPECT_TRUE(r.ok) << pg.py << " -> " << tg.second;
            EXPECT_EQ(hex(r.out), hex(expected)) << pg.py << " -> " << tg.second;
        }
        // UTF-8 text to the table.
        std::vector<Bytes> utf8(texts.begin(), texts.end() - 1);
        std::vector<Bytes> expected = pyTransform("utf-8", pg.py, "ignore", utf8);
        for (size_t i = 0; i < utf8.size(); ++i) {
            Result r = conv(65001, pg.cp, utf8[i]);
            EXPECT_EQ(hex(r.out), hex(expected[i])) << "utf-8 -> " << pg.py << " #" << i;
            Bytes u16 = conv(65001, 1200, utf8[i]).out;
            EXPECT_EQ(hex(conv(1200, pg.cp, u16).out), hex(expected[i])) << "utf-16 -> " << pg.py << " #" << i;
        }
    }
    // Table to table through UTF-16.
    Bytes cp = pyTransform("cp1252", "latin-1", "ignore", {all})[0];
    EXPECT_EQ(hex(conv(1252, 28591, all).out), hex(cp));
}

TEST(ConvertTables, SpecificMappings)
{
    EXPECT_EQ(hex(conv(65001, 1252, H("c3a9")).out), "e9");
    Result cjk = conv(65001, 1252, H("e4b8ad"));
    EXPECT_FALSE(cjk.ok);
    EXPECT_TRUE(cjk.out.empty());
    Result emoji = conv(65001, 1252, H("41f09f988042"));
    EXPECT_FALSE(emoji.ok);
    EXPECT_EQ(hex(emoji.out), "4142");
    // 0x81 has no character in windows-1252: dropped, and not a failure.
    Result undefined = conv(1252, 1200, H("418142"));
    EXPECT_TRUE(undefined.ok);
    EXPECT_EQ(hex(undefined.out), "41004200");
    // US-ASCII: ASCII-based targets get ASCII as it is; U+00A0 is written as
    // a space; bytes above 0x7F do not read as characters, whatever the
    // target (never copied into UTF-8 output).
    EXPECT_EQ(hex(conv(20127, 65001, H("41ff")).out), "41");
    EXPECT_EQ(hex(conv(20127, 65001, H("41ff"), 1, H("3f")).out), "413f");
    EXPECT_EQ(hex(conv(20127, 28592, H("41ff")).out), "41");
    EXPECT_EQ(hex(conv(20127, 28592, H("417f")).out), "417f");
    EXPECT_EQ(hex(conv(1200, 20127, H("a0004100")).out), "2041");
    EXPECT_EQ(hex(conv(20127, 1200, H("2080")).out), "2000");
    // Byte 0 and unit 0 survive table conversions.
    EXPECT_EQ(hex(conv(1252, 28591, H("410042")).out), "410042");
    // EUC-KR A4 D4 is the Hangul filler both ways.
    EXPECT_EQ(hex(conv(1200, 51949, H("6431")).out), "a4d4");
    EXPECT_EQ(hex(conv(51949, 1200, H("a4d4")).out), "6431");
}

// x-user-defined: bytes 0x80-0xFF are U+F780-U+F7FF, ASCII is ASCII, and
// nothing else can be written.
TEST(ConvertTables, UserDefined)
{
    Result r = conv(50000, 1200, H("41 80 f7 ff"));
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(hex(r.out), hex(H("4100 80f7 f7f7 fff7")));
    Result back = conv(1200, 50000, r.out);
    EXPECT_TRUE(back.ok);
    EXPECT_EQ(hex(back.out), "4180f7ff");
    Result e = conv(65001, 50000, H("41 c3a9 42"), 2);
    EXPECT_FALSE(e.ok);
    EXPECT_EQ(std::string(e.out.begin(), e.out.end()), "A&#xE9;B");
}

// UTF-7 that is not UTF-16 once decoded, and bytes that are no UTF-7, go to
// the error action like any other input that is not text.
TEST(ConvertUtf, Utf7FaultsGoToTheErrorAction)
{
    // "+2D0-" spells a lone high surrogate.
    Result lone = conv(65000, 65001, B("a+2D0-b"));
    EXPECT_FALSE(lone.ok);
    EXPECT_EQ(hex(lone.out), "6162");
    EXPECT_EQ(hex(conv(65000, 65001, B("a+2D0-b"), 1, H("3f")).out), "613f62");
    Result ref = conv(65000, 1252, B("a+2D0-b"), 2);
    EXPECT_EQ(std::string(ref.out.begin(), ref.out.end()), "a&#xD83D;b");
    Result high = conv(65000, 1200, H("61 80 62"), 1, H("3f"));
    EXPECT_FALSE(high.ok);
    EXPECT_EQ(hex(high.out), hex(H("6100 3f00 6200")));
    // A pair across the base64 run is one character.
    EXPECT_EQ(hex(conv(65000, 65001, B("+2D3eAA-")).out), "f09f9880");
}

TEST(ConvertTables, CodePageWithoutTablesFailsAndNamesIt)
{
    // 57002 (ISCII), 20932 (EUC-JP with JIS X 0212) and 29001 have no tables.
    for (const auto& c : {std::make_pair(65001, 57002), std::make_pair(20932, 65001), std::make_pair(1200, 29001),
                          std::make_pair(57002, 65005), std::make_pair(1252, 20932)}) {
        EncodingConvert ec;
        DataBuffer out;
        RecordingLog log;
        Bytes in = H("41c3a9");
        EXPECT_FALSE(ec.EncConvert(c.first, c.second, in.data(), 3, out, log));
        EXPECT_EQ(out.getSize(), 0u);
        int missing = (c.first == 65001 || c.first == 1200 || c.first == 1252) ? c.second : c.first;
        EXPECT_NE(log.text.find("codePage=" + std::to_string(missing)), std::string::npos) << log.text;
    }
    EXPECT_TRUE(EncodingConvert::isSupportedCodePage(1252));
    EXPECT_TRUE(EncodingConvert::isSupportedCodePage(65000));
    EXPECT_TRUE(EncodingConvert::isSupportedCodePage(1251));
    EXPECT_TRUE(EncodingConvert::isSupportedCodePage(52936));
    EXPECT_FALSE(EncodingConvert::isSupportedCodePage(57002));
}

TEST(ConvertTables, BuiltOnceAcrossThreads)
{
    EncodingConvert::cleanupMemory();
    Bytes all;
    for (int b = 1; b < 256; ++b) all.push_back((unsigned char)b);
    Bytes expected = conv(1252, 65001, all).out;
    Bytes back = conv(65001, 1252, expected).out;
    EncodingConvert::cleanupMemory();
    std::vector<std::thread> threads;
    std::vector<int> good(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            int ok = 1;
            for (int k = 0; k < 50; ++k) {
                if (conv(1252, 65001, all).out != expected) ok = 0;
                if (conv(65001, 1252, expected).out != back) ok = 0;
            }
            good[t] = ok;
        });
    }
    for (auto& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(good[t], 1) << t;
}

// Error actions, each at the place the replacement is made: reading
// (undecodable input) and writing (no mapping in the target).
TEST(ConvertErrors, ReplacementByAction)
{
    struct Case {
        const char* name;
        int action;
        int from, to;
        const char* in;
        const char* def;
        bool ok;
        Bytes out;
    };
    const Case cases[] = {
        {"utf8BadToUtf16Drop", 0, 65001, 1200, "c328", "", true, H("2800")},
        {"utf8BadToUtf16Pass", 7, 65001, 1200, "c328", "", true, H("c300 2800")},
        {"utf8BadToUtf16Default", 1, 65001, 1200, "c328", "3f", true, H("3f00 2800")},
        {"utf8BadToUtf16Hex", 2, 65001, 1200, "c328", "", true, L("&#xC3;") + H("2800")},
        {"utf8BadOther", 3, 65001, 1200, "c328", "", true, H("2800")},
        // An encoded surrogate is three maximal subparts of one byte each.
        {"loneSurrogateUtf8Hex", 2, 65001, 1252, "41eda0bd42", "", true, B("A&#xED;&#xA0;&#xBD;B")},
        {"cjkTo1252Default", 1, 65001, 1252, "e4b8ad", "3f", false, B("?")},
        {"cjkTo1252Hex", 2, 65001, 1252, "e4b8ad", "", false, B("&#x4E2D;")},
        {"emojiTo1252HexWhole", 2, 65001, 1252, "41f09f988042", "", false, B("A&#x1F600;B")},
        {"emojiTo1252Default", 1, 65001, 1252, "f09f9880", "3f", false, B("?")},
        {"euroToLatin1Hex", 2, 1200, 28591, "ac20", "", false, B("&#x20AC;")},
        {"pairToLatin1Hex", 2, 1200, 28591, "3dd800de", "", false, B("&#x1F600;")},
        {"cp1252UndefinedLatin1", 8, 1252, 1200, "81", "", true, H("8100")},
        {"cp1252UndefinedPass", 7, 1252, 1200, "81", "", true, H("8100")},
        {"cp1252UndefinedPassInto1252", 7, 1252, 28591, "41814d", "", true, H("41814d")},
        {"cp1252UndefinedDrop", 3, 1252, 1200, "81", "", true, Bytes()},
        {"twoUnmappableHex", 2, 65001, 1252, "e4b8ad41e69687", "", false, B("&#x4E2D;A&#x6587;")},
        {"cp1252UndefinedToUtf8Hex", 2, 1252, 65001, "4181", "", true, B("A&#x81;")},
        {"loneSurrogateToUtf8Default", 1, 1200, 65001, "41003dd84200", "3f", false, B("A?B")},
        {"loneSurrogateToUtf8Hex", 2, 1200, 65001, "3dd8", "", false, B("&#xD83D;")},
        {"loneSurrogateToUtf8Pass", 7, 1200, 65001, "41003dd84200", "", false, B("A\xEF\xBF\xBD" "B")},
        {"loneSurrogateToUtf32Drop", 0, 1200, 65006, "00de", "", false, Bytes()},
        {"unmappableToAltUtf8", 6, 65001, 1252, "41e4b8ad", "", false, B("A\xE4\xB8\xAD")},
        {"badUtf32ToUtf8Hex", 2, 65005, 65001, "00d80000", "", false, B("&#xD800;")},
        {"defaultBytesIntoUtf16BE", 1, 65001, 1201, "c341", "00 3f", true, H("003f 0041")},
        // Double-byte sources: 85 40 has no character in Shift-JIS; its ASCII
        // second byte is read again, 85 A0 (both bytes non-ASCII) is one error.
        {"sjisBadPairDropsLeadOnly", 0, 932, 1200, "41854042", "", false, H("4100 4000 4200")},
        {"sjisBadPairHex", 2, 932, 1200, "41854042", "", false, H("4100") + L("&#x85;@") + H("4200")},
        {"sjisBadPairDefault", 1, 932, 1200, "8540", "3f", false, H("3f00 4000")},
        {"sjisBadPairPass", 7, 932, 1200, "8540", "", false, H("8500 4000")},
        {"sjisBadPairNoLatin1", 8, 932, 1200, "8540", "", false, H("4000")},
        {"sjisBadPairTwoStage", 2, 932, 65001, "41854042", "", false, B("A&#x85;@B")},
        {"sjisBadNonAsciiPairHex", 2, 932, 65001, "4185a042", "", false, B("A&#x85A0;B")},
        {"sjisTruncatedLeadLatin1", 8, 932, 1200, "4181", "", false, H("4100")},
        {"sjisTruncatedLeadPass", 7, 932, 1200, "4181", "", false, H("4100 8100")},
        {"sjisTruncatedLeadPassInto1252", 7, 932, 1252, "4181", "", false, H("41 81")},
        {"sjisTruncatedLeadHex", 2, 932, 1200, "4181", "", false, H("4100") + L("&#x81;")},
        {"sjisStrayLeadKeepsLineEnd", 2, 932, 1200, "810a41", "", false, L("&#x81;") + H("0a00 4100")},
        {"gbkBadTrailKeepsDel", 7, 936, 1200, "817f", "", false, H("8100 7f00")},
        // HZ: half a pair before a line end is an error; the line end stays.
        {"hzHalfPairKeepsLineEnd", 1, 52936, 1200, "7e7b 41 0a 42", "3f", false, H("3f00 0a00 4200")},
        {"johabLeadBeforeSpace", 8, 1361, 1200, "8420", "", false, H("2000")},
        {"cjkIntoSjisNamesTheCharacter", 2, 936, 932, "8140", "", false, B("&#x4E02;")},
        {"euroIntoSjisHex", 2, 1200, 932, "ac20", "", false, B("&#x20AC;")},
        {"emojiIntoGbkAltUtf8", 6, 1200, 936, "3dd800de", "", false, H("f09f9880")},
        {"cjkIntoLatin1FromBig5Pass", 7, 950, 28591, "41a4a4", "", false, H("41a4a4")},
    };
    for (const Case& c : cases) {
        Result r = conv(c.from, c.to, H(c.in), c.action, H(c.def), c.action == 6 ? 65001 : 0);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(hex(r.out), hex(c.out)) << c.name;
    }
}

// A hexadecimal reference (error action 2) is text of the target: it is
// exactly what converting the reference's own text gives, in UTF-16 and
// UTF-32 units, UTF-7, EBCDIC letters and the multi-byte pages alike, both
// where the input does not decode (first half) and where the target lacks
// the character (second half); python's codecs give the same bytes.
TEST(ConvertErrors, HexReferenceIsTextOfTheTarget)
{
    struct Target {
        int cp;
        const char* codec;
    };
    const Target targets[] = {
        {1200, "utf-16-le"}, {1201, "utf-16-be"}, {65005, "utf-32-le"}, {65006, "utf-32-be"},
        {65000, "utf-7"},    {65001, "utf-8"},    {37, "cp037"},        {500, "cp500"},
        {1140, "cp1140"},    {1026, "cp1026"},    {1252, "cp1252"},     {932, "shift_jis"},
        {936, "gbk"},        {949, "cp949"},      {950, "big5"},        {50220, "iso2022_jp"},
        {52936, "hz"},
    };
    struct Source {
        const char* name;
        int from;
        const char* in;
        std::string text;  // what the reference makes of the input
        bool ok;
        std::vector<int> only;  // the targets that have no character of the input (empty: all)
    };
    const Source sources[] = {
        {"bad UTF-8", 65001, "61 62 ff 63 64", "ab&#xFF;cd", true, {}},
        {"windows-1252 hole", 1252, "61 62 81 63 64", "ab&#x81;cd", true, {}},
        {"UTF-32 surrogate value", 65005, "61000000 00d80000 62000000", "a&#xD800;b", false, {}},
        {"Shift-JIS pair without a character", 932, "61 62 85 40 63 64", "ab&#x85;@cd", false, {}},
        {"Shift-JIS pair of two high bytes", 932, "61 62 85 a0 63 64", "ab&#x85A0;cd", false, {}},
        {"euro sign EBCDIC 037 lacks", 65001, "61 e2 82 ac 62", "a&#x20AC;b", false, {37, 500, 1026}},
        {"euro sign from UTF-16", 1200, "6100 ac20 6200", "a&#x20AC;b", false, {37, 500, 1026}},
        {"emoji that no table has", 65001, "61 f0 9f 98 80 62", "a&#x1F600;b", false,
         {37, 500, 1140, 1026, 1252, 932, 936, 949, 950, 50220, 52936}},
        {"lone surrogate from UTF-16", 1200, "6100 00d8 6200", "a&#xD800;b", false, {}},
    };
    // python's encodings of every reference text in every codec, in one run.
    std::string codecList;
    for (const Target& t : targets) codecList += std::string(codecList.empty() ? "" : ",") + t.codec;
    std::vector<std::string> args = {"enc", codecList};
    for (const Source& s : sources) args.push_back(hex(B(s.text)));
    std::vector<std::string> encoded = pyLines(args);
    ASSERT_EQ(encoded.size(), sizeof(sources) / sizeof(sources[0]));

    std::vector<std::string> utf7Names;
    std::vector<Bytes> utf7Out, utf7Text;
    for (size_t si = 0; si < sizeof(sources) / sizeof(sources[0]); ++si) {
        const Source& s = sources[si];
        std::vector<std::string> pyBytes = split(encoded[si], ',');
        for (size_t ti = 0; ti < sizeof(targets) / sizeof(targets[0]); ++ti) {
            const Target& t = targets[ti];
            if (t.cp == s.from) continue;
            if (!s.only.empty() && std::find(s.only.begin(), s.only.end(), t.cp) == s.only.end()) continue;
            if (!EncodingConvert::isSupportedCodePage(t.cp)) continue;
            std::string name = std::string(s.name) + " -> " + t.codec;
            Result got = conv(s.from, t.cp, H(s.in), 2);
            Result plain = conv(65001, t.cp, B(s.text));
            EXPECT_EQ(got.ok, s.ok) << name;
            EXPECT_TRUE(plain.ok) << name;
            EXPECT_EQ(hex(got.out), hex(plain.out)) << name;
            if (t.cp == 65000) {
                // python writes UTF-7's optional direct characters as they
                // are, the converter shifts them: compared as read back.
                utf7Names.push_back(name);
                utf7Out.push_back(got.out);
                utf7Text.push_back(B(s.text));
            } else {
                EXPECT_EQ(hex(got.out), ti < pyBytes.size() ? pyBytes[ti] : "") << name;
            }
        }
    }
    std::vector<Bytes> read = pyTransform("utf-7", "utf-8", "strict", utf7Out);
    ASSERT_EQ(read.size(), utf7Out.size());
    for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(hex(read[i]), hex(utf7Text[i])) << utf7Names[i];
}

// Replacements made while reading travel beside the UTF-16 intermediate, so
// a U+EFFD in the text itself is never taken for one of them.
TEST(ConvertErrors, PrivateUseTextIsNotAnEscape)
{
    // U+EFFD, U+0003, "abc" into windows-1252: U+EFFD has no mapping.
    Result r = conv(65001, 1252, H("eebfbd 03 616263"), 1, H("3f"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(hex(r.out), hex(H("3f 03 616263")));
    // A long replacement (the default bytes, up to 100) passes whole.
    Bytes def(150, 'x');
    Result longDef = conv(65001, 1252, H("41 c3 42"), 1, def);
    EXPECT_EQ(longDef.out.size(), 2u + 100u);
}

TEST(ConvertNames, ConvertByCharsetName)
{
    EncodingConvert ec;
    Bytes in = H("f09f9880");
    {
        DataBuffer out;
        RecordingLog log;
        StringBuffer name("  UTF_8 ");
        EXPECT_TRUE(ec.ChConvert2(name, 1201, in.data(), 4, out, log));
        EXPECT_STREQ(name.getString(), "utf-8");
        EXPECT_EQ(hex(Bytes(out.getData2(), out.getData2() + out.getSize())), "d83dde00");
    }
    {
        DataBuffer out;
        RecordingLog log;
        EXPECT_FALSE(ec.ChConvert2p("no-such-charset", 1200, in.data(), 4, out, log));
        EXPECT_EQ(out.getSize(), 0u);
        EXPECT_NE(log.text.find("E:Unrecognized fromCharset"), std::string::npos);
        EXPECT_NE(log.text.find("charsetName=no-such-charset"), std::string::npos);
    }
    {
        DataBuffer out;
        RecordingLog log;
        EXPECT_TRUE(ec.ChConvert3p(65001, "utf-32be", in.data(), 4, out, log));
        EXPECT_EQ(hex(Bytes(out.getData2(), out.getData2() + out.getSize())), "0001f600");
        DataBuffer none;
        StringBuffer bad("bogus");
        EXPECT_FALSE(ec.ChConvert3_withPreamble(65001, bad, in.data(), 4, none, log));
        EXPECT_EQ(none.getSize(), 0u);
        EXPECT_TRUE(log.text.empty());
    }
    {
        DataBuffer out;
        LogNull log;
        StringBuffer from("utf-16"), to("utf-7");
        Bytes u16 = H("3dd800de");
        EXPECT_TRUE(ec.ChConvert(from, to, u16.data(), 4, out, log));
        EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), "+2D3eAA-");
    }
}

TEST(ConvertLog, VerboseOnly)
{
    Bytes in = H("41e4b8ad");
    {
        EncodingConvert ec;
        DataBuffer out;
        RecordingLog log;
        ec.EncConvert(65001, 1252, in.data(), 4, out, log);
        EXPECT_TRUE(log.text.empty()) << log.text;
    }
    EncodingConvert ec;
    DataBuffer out;
    RecordingLog log;
    log.m_verbose = true;
    ec.EncConvert(65001, 1252, in.data(), 4, out, log);
    EXPECT_EQ(log.text.find("C:EncConvert\nD:fromCodePage=65001\nD:toCodePage=1252\n"), 0u) << log.text;
    EXPECT_NE(log.text.find("I:Converting from utf-8 using utf-16 as a pivot table..."), std::string::npos);
}

// Output into a buffer that views caller memory: the memory is not written.
TEST(ConvertUtf, BorrowedOutputIsCopiedFirst)
{
    unsigned char mem[16] = {'a', 'b', 'c', 'd'};
    DataBuffer out;
    out.borrowData(mem, sizeof(mem));
    out.shorten(12);
    EncodingConvert ec;
    LogNull log;
    Bytes in = H("f09f9880");
    EXPECT_TRUE(ec.EncConvert(65001, 1200, in.data(), 4, out, log));
    EXPECT_EQ(hex(Bytes(out.getData2(), out.getData2() + out.getSize())), "616263643dd800de");
    EXPECT_EQ(mem[4], 0);
    EXPECT_EQ(mem[5], 0);
}
