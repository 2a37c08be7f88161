// One reading of every charset, whichever road the bytes take: the Charset
// class (ConvertData, ConvertToUtf16, ConvertToUnicode, ConvertFromUtf16),
// strings (appendEnc, loadFile, getEnc) and byte arrays (to_ws). Malformed
// UTF-8 and UTF-16 give one marker per maximal subpart under the replacing
// action, as python's "replace" does; what comes out as UTF-8, UTF-16 or
// UTF-32 is always well formed; and the multi-byte examples of a lead byte
// before ASCII read the same way on every road. (The MIME and e-mail bodies:
// tests/mime/test_mime_invalid_text.cpp, tests/email/test_email_invalid_text.cpp.)
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PythonScript.h"
#include "TestBytes.h"
#include "VnByteData.h"
#include "VnCharset.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "encoding/Utf.h"

namespace {

using namespace testbytes;

Bytes bytesOf(VnByteData& d) { return Bytes(d.getData(), d.getData() + d.getSize()); }

std::string textOf(VnByteData& d) { return std::string(d.getData(), d.getData() + d.getSize()); }

void setBytes(VnByteData& d, const Bytes& b)
{
    d.clear();
    d.append2(b.data(), b.size());
}

// Well-formed output of a Unicode form: UTF-8 as RFC 3629 has it, UTF-16 in
// whole units with every surrogate paired, UTF-32 values up to U+10FFFF and
// no surrogate.
bool wellFormed(const std::string& form, const Bytes& b)
{
    if (form == "utf-8") return Utf::wellFormedUtf8Prefix(b.data(), (unsigned)b.size()) == b.size();
    if (form == "utf-16le" || form == "utf-16be") {
        if (b.size() & 1) return false;
        bool be = form == "utf-16be";
        for (size_t i = 0; i < b.size(); i += 2) {
            unsigned u = be ? (b[i] << 8 | b[i + 1]) : (b[i] | b[i + 1] << 8);
            if ((u & 0xF800) != 0xD800) continue;
            if (u >= 0xDC00 || i + 4 > b.size()) return false;
            unsigned lo = be ? (b[i + 2] << 8 | b[i + 3]) : (b[i + 2] | b[i + 3] << 8);
            if ((lo & 0xFC00) != 0xDC00) return false;
            i += 2;
        }
        return true;
    }
    if (form == "utf-32" || form == "utf-32be") {
        if (b.size() & 3) return false;
        bool be = form == "utf-32be";
        for (size_t i = 0; i < b.size(); i += 4) {
            unsigned v = be ? ((unsigned)b[i] << 24 | b[i + 1] << 16 | b[i + 2] << 8 | b[i + 3])
                            : ((unsigned)b[i + 3] << 24 | b[i + 2] << 16 | b[i + 1] << 8 | b[i]);
            if (v > 0x10FFFF || (v & 0xFFFFF800u) == 0xD800) return false;
        }
        return true;
    }
    return true;
}

// python's bytes.decode(from, errors).encode(to, errors) of each input.
std::vector<Bytes> python(const std::string& from, const std::string& to, const std::string& errors,
                          const std::vector<Bytes>& in)
{
    const char* script = R"PY(
import sys
frm, to, err, path = sys.argv[1:5]
for h in open(path).read().split("\n"):
    if h:
        print("x" + bytes.fromhex(h[1:]).decode(frm, err).encode(to, err).hex())
)PY";
    std::vector<std::string> inputs;
    for (const Bytes& b : in) inputs.emplace_back(b.begin(), b.end());
    bool ok = false;
    std::vector<std::string> out = pyscript::mapBytes("roads", script, {from, to, errors}, inputs, &ok);
    EXPECT_TRUE(ok);
    std::vector<Bytes> res;
    for (const std::string& o : out) res.push_back(B(o));
    return res;
}

struct Named {
    const char* name;
    const char* hex;
};

// RFC 3629 forms that are not UTF-8, between ASCII letters.
const Named kBadUtf8[] = {
    {"overlong C0 AF", "61 c0 af 62"},          {"overlong E0 80 AF", "61 e0 80 af 62"},
    {"overlong F0 80 80 AF", "61 f0 80 80 af 62"}, {"encoded surrogate", "61 ed a0 80 62"},
    {"encoded pair", "61 ed a0 bd ed b8 80 62"}, {"above U+10FFFF", "61 f4 90 80 80 62"},
    {"lead F5", "61 f5 80 80 80 62"},           {"lone continuation", "61 80 62"},
    {"two continuations", "61 bf 80 62"},       {"cut two-byte", "61 c3 62"},
    {"cut three-byte", "61 e2 82 62"},          {"cut four-byte", "61 f0 9f 98 62"},
    {"cut at the end", "61 f0 9f 98"},          {"FE FF", "fe ff 61"},
};

// UTF-16LE that is not UTF-16.
const Named kBadUtf16[] = {
    {"lone high", "61 00 00 d8 62 00"},    {"lone low", "61 00 00 dc 62 00"},
    {"reversed pair", "00 de 3d d8 62 00"}, {"high at the end", "61 00 3d d8"},
    {"two highs", "3d d8 3d d8 00 de"},     {"odd length", "61 00 62"},
    // At the end, a high surrogate and the byte that began its partner are
    // one cut character.
    {"high then an odd byte", "61 00 3d d8 62"}, {"two highs then an odd byte", "3d d8 3d d8 00"},
    {"low then an odd byte", "61 00 00 dc 62"},
};

// The Unicode targets, with the error string in each (U+FFFD written in that
// form), and python's codec name.
struct Target {
    const char* charset;
    const char* py;
    const char* fffd;
};

const Target kTargets[] = {
    {"utf-8", "utf-8", "efbfbd"},          {"utf-16le", "utf-16-le", "fdff"},
    {"utf-16be", "utf-16-be", "fffd"},     {"utf-32", "utf-32-le", "fdff0000"},
    {"utf-32be", "utf-32-be", "0000fffd"},
};

}  // namespace

// Through the Charset class under error action 1 with U+FFFD as the error
// bytes: ConvertData into every Unicode form, ConvertToUtf16 and
// ConvertToUnicode; python's "replace" gives the same text.
TEST(DecodingRoads, MalformedUtf8AndUtf16ThroughTheCharsetClass)
{
    struct Source {
        const char* charset;
        const char* py;
        const Named* cases;
        size_t n;
    };
    const Source sources[] = {{"utf-8", "utf-8", kBadUtf8, sizeof(kBadUtf8) / sizeof(kBadUtf8[0])},
                              {"utf-16le", "utf-16-le", kBadUtf16, sizeof(kBadUtf16) / sizeof(kBadUtf16[0])}};
    for (const Source& src : sources) {
        std::vector<Bytes> in;
        for (size_t i = 0; i < src.n; ++i) in.push_back(H(src.cases[i].hex));
        for (const Target& t : kTargets) {
            std::vector<Bytes> want = python(src.py, t.py, "replace", in);
            VnCharset cs;
            cs.put_FromCharset(src.charset);
            cs.put_ToCharset(t.charset);
            cs.put_ErrorAction(1);
            VnByteData err;
            setBytes(err, H(t.fffd));
            cs.SetErrorBytes(err);
            for (size_t i = 0; i < src.n; ++i) {
                std::string name = std::string(src.cases[i].name) + ", " + src.charset + " -> " + t.charset;
                VnByteData vin, vout;
                setBytes(vin, in[i]);
                cs.ConvertData(vin, vout);
                EXPECT_EQ(hex(bytesOf(vout)), hex(want[i])) << name;
                EXPECT_TRUE(wellFormed(t.charset, bytesOf(vout))) << name;
            }
        }
        // Into UTF-16 and into a string: the same reading.
        std::vector<Bytes> want16 = python(src.py, "utf-16-le", "replace", in);
        std::vector<Bytes> want8 = python(src.py, "utf-8", "replace", in);
        VnCharset cs;
        cs.put_FromCharset(src.charset);
        cs.put_ErrorAction(1);
        VnByteData err;
        setBytes(err, H("fdff"));
        cs.SetErrorBytes(err);
        for (size_t i = 0; i < src.n; ++i) {
            VnByteData vin, u16;
            setBytes(vin, in[i]);
            cs.ConvertToUtf16(vin, u16);
            EXPECT_EQ(hex(bytesOf(u16)), hex(want16[i])) << src.cases[i].name << " ConvertToUtf16";
            VnString s;
            cs.ConvertToUnicode(vin, s);
            EXPECT_EQ(hex(B(s.getUtf8())), hex(want8[i])) << src.cases[i].name << " ConvertToUnicode";
        }
    }
    // UTF-16 in, another charset out: ConvertFromUtf16 reads the input as the
    // other roads do.
    std::vector<Bytes> in;
    for (const Named& c : kBadUtf16) in.push_back(H(c.hex));
    std::vector<Bytes> want = python("utf-16-le", "utf-8", "replace", in);
    VnCharset cs;
    cs.put_ToCharset("utf-8");
    cs.put_ErrorAction(1);
    VnByteData err;
    setBytes(err, H("efbfbd"));
    cs.SetErrorBytes(err);
    for (size_t i = 0; i < in.size(); ++i) {
        VnByteData vin, out;
        setBytes(vin, in[i]);
        EXPECT_FALSE(cs.ConvertFromUtf16(vin, out)) << kBadUtf16[i].name;
        EXPECT_EQ(hex(bytesOf(out)), hex(want[i])) << kBadUtf16[i].name << " ConvertFromUtf16";
    }
}

// The roads without an error action of their own drop what is not text, as
// python's "ignore" does, and never hand back ill-formed Unicode.
TEST(DecodingRoads, MalformedUtf8AndUtf16ThroughStringsAndByteArrays)
{
    std::vector<Bytes> in8, in16;
    for (const Named& c : kBadUtf8) in8.push_back(H(c.hex));
    for (const Named& c : kBadUtf16) in16.push_back(H(c.hex));
    std::vector<Bytes> want8 = python("utf-8", "utf-8", "ignore", in8);
    std::vector<Bytes> want16 = python("utf-16-le", "utf-8", "ignore", in16);
    std::string dir = vorntest::makeTempDir("vorn-roads-files");
    for (size_t i = 0; i < in8.size(); ++i) {
        const char* name = kBadUtf8[i].name;
        std::string text(in8[i].begin(), in8[i].end());
        VnString s;
        s.appendEnc(text.c_str(), "utf-8");
        EXPECT_EQ(hex(B(s.getUtf8())), hex(want8[i])) << name << " appendEnc";
        // Bytes set as UTF-8 that are not: the getter writes them as text.
        VnString raw;
        raw.setStringUtf8(text.c_str());
        const char* e8 = raw.getEnc("utf-8");
        EXPECT_EQ(hex(B(e8)), hex(want8[i])) << name << " getEnc";
        VnByteData bytes;
        bytes.append2(in8[i].data(), in8[i].size());
        VnString w;
        w.setStringU(bytes.to_ws("utf-8"));
        EXPECT_EQ(hex(B(w.getUtf8())), hex(want8[i])) << name << " to_ws";
        std::string path = dir + "/u8.txt";
        ASSERT_TRUE(bytes.saveFile(path.c_str()));
        VnString f;
        ASSERT_TRUE(f.loadFile(path.c_str(), "utf-8"));
        EXPECT_EQ(hex(B(f.getUtf8())), hex(want8[i])) << name << " loadFile";
    }
    for (size_t i = 0; i < in16.size(); ++i) {
        const char* name = kBadUtf16[i].name;
        VnByteData bytes;
        bytes.append2(in16[i].data(), in16[i].size());
        VnString w;
        w.setStringU(bytes.to_ws("utf-16le"));
        EXPECT_EQ(hex(B(w.getUtf8())), hex(want16[i])) << name << " to_ws";
        std::string path = dir + "/u16.txt";
        ASSERT_TRUE(bytes.saveFile(path.c_str()));
        VnString f;
        ASSERT_TRUE(f.loadFile(path.c_str(), "utf-16le"));
        EXPECT_EQ(hex(B(f.getUtf8())), hex(want16[i])) << name << " loadFile";
    }
    vorntest::removeTree(dir);
}

// The lead-byte examples: each reads the same on every road (under the
// replacing action where the road has one), the ASCII byte after the lead
// byte kept.
TEST(DecodingRoads, LeadByteBeforeAsciiOnEveryRoad)
{
    struct Case {
        const char* charset;
        const char* in;
        const char* utf8;  // the standard's reading, errors as U+FFFD
    };
    const Case cases[] = {
        {"shift_jis", "78 81 3c 81 22 41", "78 efbfbd 3c efbfbd 22 41"},
        {"shift_jis", "81 7f 82 40", "efbfbd 7f efbfbd 40"},
        {"euc-jp", "a1 0a 8f b0 41", "efbfbd 0a efbfbd 41"},
        {"euc-kr", "81 5c", "efbfbd 5c"},
        {"ks_c_5601-1987", "81 5b a1", "efbfbd 5b efbfbd"},
        {"big5", "81 40 a4 27", "efbfbd 40 efbfbd 27"},
        {"gbk", "81 3e", "efbfbd 3e"},
        {"gb18030", "81 30 81 30 81 30 3c", "c280 efbfbd 30 3c"},
        {"iso-2022-jp", "1b 24 42 24 1b 28 42 3c", "efbfbd 3c"},
        {"iso-2022-jp", "41 1b 3c", "41 efbfbd 3c"},
    };
    std::string dir = vorntest::makeTempDir("vorn-roads-cjk");
    for (const Case& c : cases) {
        std::string name = std::string(c.charset) + " " + c.in;
        Bytes in = H(c.in), want = H(c.utf8);
        Bytes withoutMarkers;  // error action 0
        for (size_t i = 0; i < want.size(); ++i) {
            if (i + 2 < want.size() && want[i] == 0xEF && want[i + 1] == 0xBF && want[i + 2] == 0xBD) i += 2;
            else withoutMarkers.push_back(want[i]);
        }
        VnCharset cs;
        cs.put_FromCharset(c.charset);
        cs.put_ToCharset("utf-8");
        cs.put_ErrorAction(1);
        cs.SetErrorString("\xEF\xBF\xBD", "utf-8");
        VnByteData vin, out, u16;
        setBytes(vin, in);
        EXPECT_FALSE(cs.ConvertData(vin, out)) << name;
        EXPECT_EQ(hex(bytesOf(out)), hex(want)) << name << " ConvertData";
        VnCharset cs16;
        cs16.put_FromCharset(c.charset);
        cs16.put_ErrorAction(1);
        VnByteData fffd;
        setBytes(fffd, H("fdff"));
        cs16.SetErrorBytes(fffd);
        EXPECT_FALSE(cs16.ConvertToUtf16(vin, u16)) << name;
        VnCharset back;
        back.put_FromCharset("utf-16le");
        back.put_ToCharset("utf-8");
        VnByteData u8;
        back.ConvertData(u16, u8);
        EXPECT_EQ(hex(bytesOf(u8)), hex(want)) << name << " ConvertToUtf16";
        VnString s;
        cs16.ConvertToUnicode(vin, s);
        EXPECT_EQ(hex(B(s.getUtf8())), hex(want)) << name << " ConvertToUnicode";
        // Strings and byte arrays read without markers.
        VnString w;
        w.setStringU(vin.to_ws(c.charset));
        EXPECT_EQ(hex(B(w.getUtf8())), hex(withoutMarkers)) << name << " to_ws";
        std::string text(in.begin(), in.end());
        VnString e;
        e.appendEnc(text.c_str(), c.charset);
        EXPECT_EQ(hex(B(e.getUtf8())), hex(withoutMarkers)) << name << " appendEnc";
        std::string path = dir + "/in.txt";
        ASSERT_TRUE(vin.saveFile(path.c_str()));
        VnString f;
        ASSERT_TRUE(f.loadFile(path.c_str(), c.charset));
        EXPECT_EQ(hex(B(f.getUtf8())), hex(withoutMarkers)) << name << " loadFile";
    }
    vorntest::removeTree(dir);

    // An HTML page in Shift_JIS whose attribute ends in a stray lead byte:
    // the quote that closes the attribute is kept.
    VnCharset html;
    html.put_ToCharset("utf-8");
    VnByteData page, converted;
    const std::string text = "<html><head><meta charset=\"shift_jis\"></head><body><p title=\"x\x81\">y</p></body></html>";
    page.append2(text.data(), text.size());
    EXPECT_TRUE(html.ConvertHtml(page, converted));
    EXPECT_NE(textOf(converted).find("title=\"x\">y</p>"), std::string::npos) << textOf(converted);
}

// What the error actions write, on the conversions of the Charset class:
// action 2 names the code point, from UTF-8 and from UTF-16 alike; action 7
// keeps the text after a bad sequence aligned in UTF-16.
TEST(DecodingRoads, ErrorActionsNameTheCodePointAndKeepAlignment)
{
    VnCharset cs;
    cs.put_ToCharset("windows-1252");
    cs.put_ErrorAction(2);
    VnByteData in, out;
    setBytes(in, H("f09f9880"));
    EXPECT_FALSE(cs.ConvertData(in, out));
    EXPECT_EQ(textOf(out), "&#x1F600;");
    VnByteData u16, out2;
    setBytes(u16, H("3dd800de"));
    EXPECT_FALSE(cs.ConvertFromUtf16(u16, out2));
    EXPECT_EQ(textOf(out2), "&#x1F600;");
    VnString text;
    text.appendUtf8("\xF0\x9F\x98\x80");
    VnByteData out3;
    EXPECT_FALSE(cs.ConvertFromUnicode(text.getUtf8(), out3));
    EXPECT_EQ(textOf(out3), "&#x1F600;");

    VnCharset pass;
    pass.put_ToCharset("utf-16le");
    pass.put_ErrorAction(7);
    VnByteData bad, outBad;
    setBytes(bad, H("22 e0 80 af 3c"));
    pass.ConvertData(bad, outBad);
    EXPECT_EQ(hex(bytesOf(outBad)), "2200e0008000af003c00");
    // UTF-8 into UTF-8 takes the replacing action too.
    VnCharset same;
    same.put_ErrorAction(1);
    same.SetErrorString("?", "utf-8");
    VnByteData overlong, outSame;
    setBytes(overlong, H("22 c0 80 3c"));
    EXPECT_FALSE(same.ConvertData(overlong, outSame));
    EXPECT_EQ(hex(bytesOf(outSame)), "223f3f3c");
}
