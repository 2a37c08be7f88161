// XString content encodings, entities, numbers, files and dates, checked
// against python3's codecs, base64 and quopri where a reference exists.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/VornSysTime.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives the ready flags as one string with fixed places, so "UA-" means the UTF-8 and ANSI forms
// are ready and the wide form is not. Take it before calling getUtf8 or another getter, which may
// build a further form and change the answer.
std::string flagsOf(const XString& x)
{
    return std::string(x.getUtf8Ready() ? "U" : "-") + (x.getAnsiReady() ? "A" : "-") + (x.getUtf16Ready() ? "W" : "-");
}

// Works from the stored length, so a NUL inside the text does not cut the output short.
std::string hexOf(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

// Output of a python3 expression printed with print(); the text given to
// the script is the UTF-8 of t, passed as hex so no quoting is needed.
std::string py(const std::string& expr, const std::string& t)
{
    // The expression sits inside double quotes for the shell, so it must not contain a double
    // quote, a dollar sign or a backtick. A backslash followed by x passes through to python
    // unchanged.
    std::string cmd = "python3 -c \"import base64,quopri,binascii,urllib.parse; t=bytes.fromhex('" + hexOf(t) +
                      "').decode('utf-8'); print(" + expr + ")\"";
    bool ok = false;
    std::string out = vorntest::runCommand(cmd, &ok);
    EXPECT_TRUE(ok) << cmd;
    // print ends its output with a newline, which is not part of the value. Newlines at the end of
    // the value itself would be lost here too.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// One python3 run for many expressions, each over its own text t; one
// output line per expression.
std::vector<std::string> pyMany(const std::vector<std::pair<std::string, std::string>>& exprs)
{
    std::string script = "import base64,quopri,binascii,urllib.parse\n";
    // t is assigned again before each print, so an expression sees its own text. An expression has
    // to print exactly one line, or the results after it shift to the wrong index.
    for (const auto& e : exprs)
        script += "t=bytes.fromhex('" + hexOf(e.second) + "').decode('utf-8'); print(" + e.first + ")\n";
    std::string dir = vorntest::makeTempDir("xs_edit_py");
    std::string path = dir + "/ref.py";
    FILE* f = std::fopen(path.c_str(), "w");
    if (f) {
        std::fputs(script.c_str(), f);
        std::fclose(f);
    }
    bool ok = false;
    std::string out = vorntest::runCommand("python3 " + path, &ok);
    // The directory goes away before the outcome is checked, so a failed run leaves nothing
    // behind.
    vorntest::removeTree(dir);
    EXPECT_TRUE(ok);
    std::vector<std::string> lines;
    size_t start = 0;
    // Splits at newlines and keeps empty lines as empty strings. For "ab\ncd" the first pass takes
    // "ab" and moves start to 3; the second finds no newline, takes nl as 5 and adds "cd".
    while (start < out.size()) {
        size_t nl = out.find('\n', start);
        if (nl == std::string::npos)
            nl = out.size();
        lines.push_back(out.substr(start, nl - start));
        start = nl + 1;
    }
    // Callers index the result in step with exprs. If python stopped early the missing lines
    // become empty strings, which shows as a mismatch instead of a read past the end.
    lines.resize(exprs.size());
    return lines;
}

// U+1F600, U+20000 and U+10FFFF. They take four bytes in UTF-8 and a surrogate pair in UTF-16, and
// windows-1252 has none of them.
const std::string kEmoji = "\xF0\x9F\x98\x80", kExtB = "\xF0\xA0\x80\x80", kMax = "\xF4\x8F\xBF\xBF";

// Shared sample texts. The long one is 206 bytes of UTF-8 and so 276 base64 characters, well past
// the usual line length, to bring out any line wrapping. The ascii and latin texts fit
// windows-1252, the other two do not.
const std::vector<std::pair<const char*, std::string>>& texts()
{
    static const std::vector<std::pair<const char*, std::string>> t = {
        {"ascii", "Hello World!"},
        {"latin", "caf\xC3\xA9 cr\xC3\xA8me"},
        {"supplementary", "a" + kEmoji + "b" + kExtB + kMax},
        {"long", std::string(200, 'x') + "\xC3\xA9" + kEmoji},
    };
    return t;
}

class XStringEncode : public ::testing::Test {
protected:
    // The code page is a static setting shared by all strings. Setting it before each test makes
    // the byte E9 mean U+00E9 whatever ran earlier.
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

// ---------------------------------------------------------------------------
// content encodings

TEST_F(XStringEncode, EncodersMatchPython)
{
    struct Charset {
        const char* name;  // ours
        const char* py;    // python codec
    };
    // Python's codecs are named with their byte order because its plain utf-16 and utf-32 codecs
    // put a mark in front, which the encoders here do not.
    const Charset charsets[] = {{"utf-8", "utf-8"}, {"utf-16le", "utf-16-le"}, {"utf-16be", "utf-16-be"},
                                {"utf-32", "utf-32-le"}};
    struct Encoder {
        const char* name;
        bool (XString::*encode)(const char*);
        const char* py;  // over e, the encoded bytes
    };
    // hexlify gives lower-case digits while hexEncode gives upper case, hence upper(). Naming the
    // safe characters for quote takes the slash out of its default set, so a slash would be
    // escaped.
    const Encoder encoders[] = {{"base64", &XString::base64Encode, "base64.b64encode(e).decode()"},
                                {"hex", &XString::hexEncode, "binascii.hexlify(e).decode().upper()"},
                                {"url", &XString::urlEncode, "urllib.parse.quote(e, safe='-._~')"}};
    std::vector<std::pair<std::string, std::string>> exprs;
    std::vector<std::string> got, what;
    for (const auto& t : texts()) {
        for (const auto& cs : charsets) {
            for (const auto& enc : encoders) {
                XString x;
                x.setFromUtf8(t.second.c_str());
                ASSERT_TRUE((x.*enc.encode)(cs.name));
                // The encoded text replaces the content and is held as UTF-8 alone.
                EXPECT_EQ(flagsOf(x), "U--");
                got.push_back(x.getUtf8());
                what.push_back(std::string(t.first) + " " + cs.name + " " + enc.name);
                std::string py = enc.py;
                // Puts the encoding step in place of e: "base64.b64encode(e).decode()" becomes
                // "base64.b64encode(t.encode('utf-8')).decode()". The first "(e" in a template
                // must therefore be the argument.
                py.replace(py.find("(e"), 2, std::string("(t.encode('") + cs.py + "')");
                exprs.push_back({py, t.second});
            }
        }
    }
    // The 48 combinations go to python in one run. got, what and exprs are filled together, so one
    // index serves all three.
    std::vector<std::string> expect = pyMany(exprs);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expect[i]) << what[i];
}

TEST_F(XStringEncode, DecodersRestoreTheText)
{
    const char* charsets[] = {"utf-8", "utf-16le", "utf-16be", "windows-1252", "utf-32be"};
    for (const auto& t : texts()) {
        for (const char* cs : charsets) {
            XString probe;
            probe.setFromUtf8(t.second.c_str());
            // A text that windows-1252 cannot hold would lose characters and could not come back
            // whole. A separate string is asked, so the one under test still starts with nothing
            // but its UTF-8 form.
            if (std::strcmp(cs, "windows-1252") == 0 && !probe.validAnsi())
                continue;
            struct Pair {
                const char* name;
                bool (XString::*enc)(const char*);
                bool (XString::*dec)(const char*);
            };
            const Pair pairs[] = {{"base64", &XString::base64Encode, &XString::base64Decode},
                                  {"hex", &XString::hexEncode, &XString::hexDecode},
                                  {"url", &XString::urlEncode, &XString::urlDecode},
                                  {"qp", &XString::qpEncode, &XString::qpDecode}};
            for (const auto& p : pairs) {
                XString x;
                x.setFromUtf8(t.second.c_str());
                ASSERT_TRUE((x.*p.enc)(cs));
                // Base64, hex and URL output must stay on one line even for the long text.
                // Quoted-printable is exempt because its format breaks long lines.
                if (std::strcmp(p.name, "qp") != 0) {
                    EXPECT_EQ(std::strchr(x.getUtf8(), '\n'), nullptr) << p.name;
                }
                // The decoder must be given the charset used for encoding, since it turns the
                // decoded bytes back into text with it.
                ASSERT_TRUE((x.*p.dec)(cs));
                EXPECT_EQ(std::string(x.getUtf8()), t.second) << t.first << " " << cs << " " << p.name;
            }
        }
    }
}

TEST_F(XStringEncode, QuotedPrintableAgainstPython)
{
    // The equals sign is the escape character and must itself become =3D. The encoded line is 28
    // characters long, so no soft line break enters the comparison.
    const std::string text = "caf\xC3\xA9 = 1 " + kEmoji;
    XString x;
    x.setFromUtf8(text.c_str());
    ASSERT_TRUE(x.qpEncode("utf-8"));
    std::string expect = py("quopri.encodestring(t.encode('utf-8')).decode()", text);
    EXPECT_EQ(std::string(x.getUtf8()), expect);
}

TEST_F(XStringEncode, DecodersReadTheAnsiFormWhenValid)
{
    XString x;
    // The digits are held in ANSI form alone. They decode to the bytes 61 62 E9, which
    // windows-1252 reads as "ab" and U+00E9.
    x.setFromAnsi("6162E9");
    ASSERT_TRUE(x.hexDecode("windows-1252"));
    EXPECT_STREQ(x.getUtf8(), "ab\xC3\xA9");

    // Both the plus sign and %20 become a space, and a percent sign without digits at the end is
    // dropped.
    x.setFromUtf8("a+b%20c%");
    ASSERT_TRUE(x.urlDecode("utf-8"));
    EXPECT_STREQ(x.getUtf8(), "a b c");

    // Unknown charsets: the encoders pass the UTF-8 bytes, the decoders read
    // the ANSI code page.
    x.setFromUtf8("\xC3\xA9");
    ASSERT_TRUE(x.hexEncode("no-such-charset"));
    EXPECT_STREQ(x.getUtf8(), "C3A9");
    // With an unknown name the two directions are not inverses: the bytes C3 A9 are read as two
    // windows-1252 characters, U+00C3 and U+00A9.
    ASSERT_TRUE(x.hexDecode("no-such-charset"));
    EXPECT_STREQ(x.getUtf8(), "\xC3\x83\xC2\xA9");

    XString empty;
    // Empty input counts as success in both directions and stays empty.
    ASSERT_TRUE(empty.base64Encode("utf-8"));
    EXPECT_TRUE(empty.isEmpty());
    ASSERT_TRUE(empty.base64Decode("utf-8"));
    EXPECT_TRUE(empty.isEmpty());
}

TEST_F(XStringEncode, Entities)
{
    XString x;
    // Decoding makes a single pass, so "&amp;amp;" turns into "&amp;" and not into "&". Decimal
    // and hexadecimal references are both read, also above U+FFFF.
    x.setFromUtf8("&lt;a&gt; &amp;amp; &#233;&#x1F600;&#131072;");
    ASSERT_TRUE(x.entityDecode());
    EXPECT_EQ(hexOf(x.getUtf8()), hexOf("<a> &amp; \xC3\xA9" + kEmoji + kExtB));

    x.setFromUtf8("a<b & \xC3\xA9");
    ASSERT_TRUE(x.entityEncode_A());
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "a&lt;b &amp; &eacute;");

    // Characters the ANSI code page lacks survive as numeric references.
    x.setFromUtf8(("<" + kEmoji + "\xC3\xA9" + kMax + ">").c_str());
    // U+1F600 is 128512 in decimal and U+10FFFF is 1114111. U+00E9 exists in the code page and
    // gets its name instead of a number.
    ASSERT_TRUE(x.entityEncode_A());
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "&lt;&#128512;&eacute;&#1114111;&gt;");
    ASSERT_TRUE(x.entityDecode());
    EXPECT_EQ(hexOf(x.getUtf8()), hexOf("<" + kEmoji + "\xC3\xA9" + kMax + ">"));
}

// ---------------------------------------------------------------------------
// numbers and hexadecimal

TEST_F(XStringEncode, Numbers)
{
    XString x;
    x.setFromAnsi("\xE9:");
    // Appending a number to a string held as ANSI moves it to UTF-8, so E9 becomes C3 A9. The
    // 64-bit value lies outside the 32-bit range, so a truncated conversion would show.
    ASSERT_TRUE(x.appendInt(-42));
    ASSERT_TRUE(x.appendInt64(-9000000000LL));
    EXPECT_EQ(flagsOf(x), "U--");
    EXPECT_STREQ(x.getUtf8(), "\xC3\xA9:-42-9000000000");

    // Reading stops at the first character that is not part of the number.
    x.setFromUtf8("123abc");
    EXPECT_EQ(x.intValue(), 123);
    x.setFromWideStr(L"2.5");
    EXPECT_DOUBLE_EQ(x.doubleValue(), 2.5);

    // The first byte is zero, to show that the data is taken by length and that small bytes still
    // give two digits.
    const unsigned char bytes[] = {0x00, 0xAB, 0x10};
    x.setFromAnsi("k=");
    ASSERT_TRUE(x.appendHexDataNoWS(bytes, 3));
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "k=00AB10");
    // Null data with a length, and data with length zero, both succeed and add nothing.
    ASSERT_TRUE(x.appendHexDataNoWS(nullptr, 3));
    ASSERT_TRUE(x.appendHexData(bytes, 0));
    EXPECT_STREQ(x.getUtf8(), "k=00AB10");

    x.setFromUtf8("abc");
    // An odd number of digits gets a leading zero so that they pair up into bytes: three become
    // four. The second call finds an even count and changes nothing.
    x.canonicalizeHexString();
    EXPECT_STREQ(x.getUtf8(), "0abc");
    x.canonicalizeHexString();
    EXPECT_STREQ(x.getUtf8(), "0abc");
}

TEST_F(XStringEncode, MemoryAddressRoundTrip)
{
    int local = 0;
    // The constant has eight different bytes, so a lost or repeated byte would show. The pointers
    // are compared and not followed.
    const void* ptrs[] = {&local, nullptr, reinterpret_cast<void*>(static_cast<uintptr_t>(0x0123456789ABCDEFull)),
                          this};
    for (const void* p : ptrs) {
        XString x;
        ASSERT_TRUE(x.appendMemoryAddress(p));
        EXPECT_EQ(x.getNumChars(), 16u);
        EXPECT_EQ(x.toMemoryAddress(), p);
    }
    XString bad;
    // Text shorter than the 16 digits gives null. The null address gives null as well, so the
    // result alone does not tell the two apart.
    bad.setFromUtf8("0123");
    EXPECT_EQ(bad.toMemoryAddress(), nullptr);
}

// ---------------------------------------------------------------------------
// files

class XStringFiles : public XStringEncode {
protected:
    void SetUp() override
    {
        // This override replaces the base version, so the base must be called here for the code
        // page to be set.
        XStringEncode::SetUp();
        m_dir = vorntest::makeTempDir("xs_edit_files");
    }
    void TearDown() override { vorntest::removeTree(m_dir); }
    // Returns a temporary string. A c_str() taken from it directly in a call is valid until that
    // call ends; to use the pointer longer, keep the string in a variable, as p below.
    std::string path(const char* name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

TEST_F(XStringFiles, SaveToFileWritesByteOrderMarksAsAsked)
{
    struct Case {
        const char* name;
        std::string text;
        const char* charset;
        bool preamble;
        const char* pyBytes;  // python expression of the expected file
    };
    // Asking for a mark has no effect for utf-32 and ansi, and a null charset means ANSI. The
    // utf16le case relies on python's plain utf-16 codec, which writes a mark in the host's byte
    // order, so it expects a little-endian host.
    const std::vector<Case> cases = {
        {"utf8_bom", "abc", "utf-8", true, "b'\\xef\\xbb\\xbf' + t.encode('utf-8')"},
        {"utf8_plain", "abc", "utf-8", false, "t.encode('utf-8')"},
        {"utf16le_bom", "a" + kEmoji, "utf-16le", true, "t.encode('utf-16')"},
        {"utf16be_bom", kExtB + "z", "utf-16be", true, "b'\\xfe\\xff' + t.encode('utf-16-be')"},
        {"utf32_no_bom", kMax, "utf-32", true, "t.encode('utf-32-le')"},
        {"ansi", "caf\xC3\xA9", "ansi", true, "t.encode('cp1252')"},
        {"null_is_ansi", "\xC3\xA9t\xC3\xA9", nullptr, true, "t.encode('cp1252')"},
    };
    for (const auto& c : cases) {
        XString x;
        x.setFromUtf8(c.text.c_str());
        std::string p = path(c.name);
        ASSERT_TRUE(x.saveToFile2(p.c_str(), c.charset, c.preamble)) << c.name;
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(p)), py("(" + std::string(c.pyBytes) + ").hex()", c.text))
            << c.name;
    }
    XString x;
    x.setFromUtf8("abc");
    // Without the third argument saveToFile writes the mark for utf-8.
    ASSERT_TRUE(x.saveToFile(path("default").c_str(), "utf-8"));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("default"))), "efbbbf616263");
    // Missing directories are not created, and a null path is refused; both return false.
    EXPECT_FALSE(x.saveToFile((m_dir + "/missing/dir/f").c_str(), "utf-8"));
    EXPECT_FALSE(x.saveToFile(nullptr, "utf-8"));
}

TEST_F(XStringFiles, WriteAndReadInCharsets)
{
    const char* charsets[] = {"utf-8", "utf-16le", "utf-16be", "utf-32"};
    const char* pyCodecs[] = {"utf-8", "utf-16-le", "utf-16-be", "utf-32-le"};
    for (const auto& t : texts()) {
        for (size_t i = 0; i < 4; ++i) {
            XString x, p, cs;
            x.setFromUtf8(t.second.c_str());
            // The same file is used for all combinations, so a write must replace the old content
            // entirely: the 48 bytes of "Hello World!" in utf-32 are followed by a text of 12
            // bytes.
            p.setFromUtf8(path("w").c_str());
            cs.setFromUtf8(charsets[i]);
            LogNull log;
            ASSERT_TRUE(x.writeToFile(p, cs, &log));
            // Unlike saveToFile, writeToFile puts no mark in front, so the bytes equal the bare
            // codec output.
            EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("w"))),
                      py("t.encode('" + std::string(pyCodecs[i]) + "').hex()", t.second))
                << t.first << " " << charsets[i];

            XString back;
            ASSERT_TRUE(back.readFile(p, cs, nullptr));
            EXPECT_EQ(std::string(back.getUtf8()), t.second) << t.first << " " << charsets[i];
            EXPECT_EQ(flagsOf(back), "U--");
        }
    }
}

TEST_F(XStringFiles, ReadFileDropsBomAndFailsCleanly)
{
    std::string p = path("bom");
    FILE* f = std::fopen(p.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\xEF\xBB\xBFhi", f);
    std::fclose(f);

    XString x;
    ASSERT_TRUE(x.loadFileUtf8(p.c_str(), "utf-8", nullptr));
    EXPECT_STREQ(x.getUtf8(), "hi");
    // Read as windows-1252 the mark is three characters of text.
    ASSERT_TRUE(x.loadFileUtf8(p.c_str(), "windows-1252", nullptr));
    EXPECT_STREQ(x.getUtf8(), "\xC3\xAF\xC2\xBB\xC2\xBFhi");

    x.setFromUtf8("old");
    // A failed load also clears what the string held before; the old text does not survive.
    EXPECT_FALSE(x.loadFileUtf8(path("absent").c_str(), "utf-8", nullptr));
    EXPECT_TRUE(x.isEmpty());
    EXPECT_FALSE(x.loadFileUtf8(nullptr, nullptr, nullptr));

    // The path argument may be the string itself.
    XString self, cs;
    self.setFromUtf8(p.c_str());
    cs.setFromUtf8("utf-8");
    // The path has to be used before the string's content is replaced, since both are the same
    // object.
    ASSERT_TRUE(self.readFile(self, cs, nullptr));
    EXPECT_STREQ(self.getUtf8(), "hi");
}

// ---------------------------------------------------------------------------
// dates

TEST_F(XStringEncode, AtomDates)
{
    // A leap day and the last second of a year, where a wrong calendar rule or rounding would
    // carry into other fields.
    const char* texts[] = {"2024-02-29T13:45:30Z", "1999-12-31T23:59:59Z"};
    for (const char* text : texts) {
        XString x;
        x.setFromUtf8(text);
        VornSysTime t;
        ASSERT_TRUE(x.getSystemTime(t)) << text;
        XString y;
        ASSERT_TRUE(y.loadSystemTime(t));
        EXPECT_STREQ(y.getUtf8(), text);
        // Also from an ANSI-only form.
        XString a;
        a.setFromAnsi(text);
        VornSysTime u;
        ASSERT_TRUE(a.getSystemTime(u)) << text;
        // Year and second are the first and last fields of the text, so they show that the ANSI
        // form was read from end to end.
        EXPECT_EQ(u.m_year, t.m_year);
        EXPECT_EQ(u.m_second, t.m_second);
    }
    XString bad;
    bad.setFromUtf8("not a date");
    VornSysTime t;
    EXPECT_FALSE(bad.getSystemTime(t));
}

}  // namespace
