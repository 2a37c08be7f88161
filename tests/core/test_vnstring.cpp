// The public string class through its own header only (plus the platform
// code page switch): the Utf8 flag, assignment, results, searching,
// editing, encodings, files and script counts, with characters above
// U+FFFF throughout.
#include "VnString.h"
#include "SYSTEMTIME.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"

namespace {

const std::string kEmoji = "\xF0\x9F\x98\x80", kEmoji1 = "\xF0\x9F\x98\x81", kExtB = "\xF0\xA0\x80\x80",
                  kMax = "\xF4\x8F\xBF\xBF";

struct Supplementary {
    const char* name;
    std::string utf8;
    wchar_t cp;
};
const Supplementary kSupp[] = {
    {"U+1F600", kEmoji, (wchar_t)0x1F600},
    {"U+20000", kExtB, (wchar_t)0x20000},
    {"U+10FFFF", kMax, (wchar_t)0x10FFFF},
};

std::string hexOf(const std::string& s)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

std::string pyOut(const std::string& code)
{
    bool ok = false;
    std::string out = vorntest::runCommand("python3 -c \"" + code + "\"", &ok);
    EXPECT_TRUE(ok) << code;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

class VnStringTest : public ::testing::Test {
protected:
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

// ---------------------------------------------------------------------------
// construction, flag, assignment, results

TEST_F(VnStringTest, NewStringAndUtf8Flag)
{
    VnString s;
    EXPECT_STREQ(s.getUtf8(), "");
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(s.getNumChars(), 0);
    EXPECT_TRUE(s.get_Utf8());

    VnString a;
    a.put_Utf8(false);
    a.setString("\xE9");
    EXPECT_STREQ(a.getUtf8(), "\xC3\xA9");
    EXPECT_STREQ(a.getString(), "\xE9");
    EXPECT_STREQ((const char*)a, "\xE9");
    a.put_Utf8(true);
    EXPECT_STREQ(a.getString(), "\xC3\xA9");
    EXPECT_EQ(std::wstring(a.getUnicode()), L"\u00e9");

    a.put_Utf8(false);
    a.append("\xE8");
    a.appendUtf8("\xC3\xA0");
    a.appendAnsi("!");
    a.appendN("\xFFxyz", 2);
    EXPECT_STREQ(a.getUtf8(), "\xC3\xA9\xC3\xA8\xC3\xA0!\xC3\xBFx");
}

TEST_F(VnStringTest, AssignmentOperatorsCopiesAndClones)
{
    VnString a;
    a = true;
    EXPECT_STREQ(a.getUtf8(), "true");
    a = false;
    EXPECT_STREQ(a.getUtf8(), "false");
    a = -17;
    EXPECT_STREQ(a.getUtf8(), "-17");
    a = '\xE9';
    EXPECT_STREQ(a.getUtf8(), "\xC3\xA9");
    a = ("x" + kEmoji).c_str();
    EXPECT_EQ(std::string(a.getUtf8()), "x" + kEmoji);

    VnString b;
    b.put_Utf8(false);
    b = a;
    EXPECT_FALSE(b.get_Utf8());
    EXPECT_EQ(std::string(b.getUtf8()), "x" + kEmoji);
    b = b;
    EXPECT_EQ(std::string(b.getUtf8()), "x" + kEmoji);

    VnString c(b);
    EXPECT_FALSE(c.get_Utf8());
    EXPECT_EQ(std::string(c.getUtf8()), "x" + kEmoji);

    std::unique_ptr<VnString> d(b.clone());
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->get_Utf8());
    EXPECT_EQ(std::string(d->getUtf8()), "x" + kEmoji);

    std::unique_ptr<VnString> e(VnString::createNew());
    ASSERT_TRUE(e);
    e->setStr(b);
    EXPECT_TRUE(e->equalsStr(b));
    e->clear();
    EXPECT_TRUE(e->isEmpty());
}

TEST_F(VnStringTest, EncodedResultsAndInternalPointers)
{
    VnString s;
    s.setStringUtf8(("a" + kEmoji).c_str());
    const char* p = s.getEnc("utf-16le");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(vorntest::toHex(reinterpret_cast<const unsigned char*>(p), 8), "61003dd800de0000");
    p = s.getEnc("utf-32");
    EXPECT_EQ(vorntest::toHex(reinterpret_cast<const unsigned char*>(p), 12), "6100000000f6010000000000");
    p = s.getEncW(L"windows-1252");
    EXPECT_STREQ(p, "a");

    const unsigned short* u = s.getUtf16();
    EXPECT_EQ(u[0], 'a');
    EXPECT_EQ(u[1], 0xD83D);
    EXPECT_EQ(u[2], 0xDE00);
    EXPECT_EQ(u[3], 0);

    EXPECT_TRUE(s.isInternalPtr(s.getUtf8()));
    EXPECT_FALSE(s.isInternalPtr(s.getUtf8() + 1));
    EXPECT_FALSE(s.isInternalPtr(nullptr));
    VnString t;
    t.setStringAnsi("\xE9");
    EXPECT_TRUE(t.isInternalPtr(t.getAnsi()));
}

// ---------------------------------------------------------------------------
// appending

TEST_F(VnStringTest, AppendingInEncodings)
{
    VnString s;
    s.appendU(L"a\U0001F600");
    s.appendNU(L"\U00020000zzz", 2);
    s.appendCharU((wchar_t)0x10FFFF);
    s.appendChar('\xE9');
    s.appendNU(nullptr, 3);
    s.appendU(nullptr);
    EXPECT_EQ(hexOf(s.getUtf8()), hexOf("a" + kEmoji + kExtB + "z" + kMax + "\xC3\xA9"));

    // NUL-terminated text in a wide charset ends at a whole zero unit.
    VnString e;
    const char utf16le[] = {'h', 0, 'i', 0, 0x3D, (char)0xD8, 0x00, (char)0xDE, 0, 0};
    e.appendEnc(utf16le, "utf-16le");
    e.appendEnc("\xE9", "windows-1252");
    e.appendEnc("x", "no-such-charset");
    EXPECT_EQ(hexOf(e.getUtf8()), hexOf("hi" + kEmoji + "\xC3\xA9"));

    VnString h;
    const unsigned char bytes[] = {0xDE, 0xAD};
    h.appendHexData(bytes, 2);
    h.appendInt(7);
    EXPECT_NE(std::string(h.getUtf8()).find("DEAD"), std::string::npos);

    VnString r;
    r.appendRandom(16, "hex");
    EXPECT_EQ(r.getSizeUtf8(), 32);
    r.appendRandom(0, "hex");
    r.appendRandom(-3, "hex");
    EXPECT_EQ(r.getSizeUtf8(), 32);

    VnString p;
    p.setString("b");
    p.prepend("a");
    p.prependW(L"\U0001F600");
    EXPECT_EQ(std::string(p.getUtf8()), kEmoji + "ab");
}

TEST_F(VnStringTest, Rfc822Dates)
{
    _SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 2;
    t.wDay = 29;
    t.wHour = 13;
    t.wMinute = 45;
    t.wSecond = 30;
    t.isDst = -1;
    VnString s;
    s.appendDateRfc822Gmt(t);
    std::string text = s.getUtf8();
    ASSERT_FALSE(text.empty());
    std::string ts =
        pyOut("import email.utils; print(int(email.utils.parsedate_to_datetime('" + text + "').timestamp()))");
    EXPECT_EQ(ts, "1709214330") << text;

    VnString now;
    now.appendCurrentDateRfc822();
    EXPECT_EQ(pyOut("import email.utils; print(email.utils.parsedate_to_datetime('" + std::string(now.getUtf8()) +
                    "') is not None)"),
              "True");
}

// ---------------------------------------------------------------------------
// comparing and searching

TEST_F(VnStringTest, ComparisonsByFlagAndForm)
{
    VnString s;
    s.setStringUtf8("\xC3\x89" "cole");
    EXPECT_TRUE(s.equals("\xC3\x89" "cole"));
    EXPECT_TRUE(s.equalsIgnoreCase("\xC3\xA9" "COLE"));
    EXPECT_TRUE(s.equalsW(L"\u00c9cole"));
    EXPECT_TRUE(s.equalsIgnoreCaseW(L"\u00e9COLE"));
    s.put_Utf8(false);
    EXPECT_TRUE(s.equals("\xC9" "cole"));
    EXPECT_TRUE(s.equalsIgnoreCase("\xC9" "COLE"));
    EXPECT_TRUE(s.beginsWith("\xC9" "c"));
    EXPECT_TRUE(s.endsWith("ole"));
    EXPECT_TRUE(s.matches("\xC9*"));
    EXPECT_TRUE(s.matchesNoCase("*OLE"));
    EXPECT_TRUE(s.containsSubstring("\xC9" "co"));
    EXPECT_EQ(s.indexOf("ole"), 2);
    s.put_Utf8(true);

    EXPECT_TRUE(s.endsWith(nullptr));
    EXPECT_FALSE(s.beginsWith(nullptr));
    EXPECT_FALSE(s.beginsWithW(nullptr));
    EXPECT_TRUE(s.beginsWithW(L"\u00c9c"));
    EXPECT_TRUE(s.endsWithW(L"le"));
    EXPECT_TRUE(s.matchesW(L"*cole"));
    EXPECT_TRUE(s.matchesNoCaseW(L"\u00e9*"));
    EXPECT_TRUE(s.containsSubstringNoCaseW(L"COL"));

    VnString a, b;
    a.setStringUtf8("\xEF\xBF\xBD");
    b.setStringUtf8("\xF0\x90\x80\x80");
    EXPECT_LT(a.compareStr(b), 0);
    EXPECT_GT(b.compareStr(a), 0);
    EXPECT_EQ(a.compareStr(a), 0);
    EXPECT_FALSE(a.equalsIgnoreCaseStr(b));
    EXPECT_TRUE(b.beginsWithStr(b));
    EXPECT_TRUE(b.endsWithStr(b));
    EXPECT_TRUE(b.matchesStr(b));
}

TEST_F(VnStringTest, SupplementaryCharactersThroughTheApi)
{
    for (const auto& c : kSupp) {
        const std::string text = "a" + c.utf8 + "bc" + c.utf8;
        VnString s;
        s.setStringUtf8(text.c_str());
        EXPECT_EQ(s.getNumChars(), 7) << c.name;  // UTF-16 units
        EXPECT_EQ(s.charAtU(1), c.cp) << c.name;
        EXPECT_EQ(s.charAtU(4), c.cp) << c.name;
        EXPECT_EQ(s.indexOf("c"), 3) << c.name;
        EXPECT_EQ(s.indexOfW(std::wstring(1, c.cp).c_str()), 1) << c.name;
        EXPECT_TRUE(s.containsSubstringNoCase(("B" + std::string("C") + c.utf8).c_str())) << c.name;

        std::unique_ptr<VnString> ch(s.getChar(2));  // the low half
        ASSERT_TRUE(ch) << c.name;
        EXPECT_EQ(std::string(ch->getUtf8()), c.utf8) << c.name;
        std::unique_ptr<VnString> sub(s.substring(1, 3));
        EXPECT_EQ(std::string(sub->getUtf8()), c.utf8 + "b") << c.name;

        VnString t(s);
        t.shorten(1);
        EXPECT_EQ(std::string(t.getUtf8()), "a" + c.utf8 + "bc") << c.name;
        t.removeChunk(2, 1);
        EXPECT_EQ(std::string(t.getUtf8()), "abc") << c.name;

        VnString u(s);
        u.toUpperCase();
        EXPECT_EQ(std::string(u.getUtf8()), "A" + c.utf8 + "BC" + c.utf8) << c.name;
        u.removeCharOccurancesU(c.cp);
        EXPECT_STREQ(u.getUtf8(), "ABC") << c.name;
        u.replaceCharU(L'B', c.cp);
        EXPECT_EQ(std::string(u.getUtf8()), "A" + c.utf8 + "C") << c.name;

        VnString v(s);
        VnString bc;
        bc.setStringUtf8("bc");
        v.chopAtStr(bc);
        EXPECT_EQ(std::string(v.getUtf8()), "a" + c.utf8) << c.name;
    }

    VnString two;
    two.setStringUtf8((kEmoji + kEmoji1).c_str());
    EXPECT_FALSE(two.equalsIgnoreCase((kEmoji1 + kEmoji).c_str()));
    two.removeCharOccurancesU((wchar_t)0x1F600);
    EXPECT_EQ(std::string(two.getUtf8()), kEmoji1);
}

TEST_F(VnStringTest, CharacterAccessAndCounts)
{
    VnString s;
    s.setStringUtf8("a,b,\xC3\xA9");
    EXPECT_EQ(s.charAt(4), '\xE9');
    EXPECT_EQ(s.charAt(9), 0);
    EXPECT_EQ(s.charAt(-1), 0);
    EXPECT_EQ(s.lastChar(), '\xE9');
    EXPECT_EQ(s.countCharOccurances(','), 2);
    EXPECT_EQ(s.getSizeUtf8(), 6);
    EXPECT_EQ(s.getSizeAnsi(), 5);
    EXPECT_EQ(s.getSizeUnicode(), 10);

    VnString n;
    n.setString("42.5");
    EXPECT_EQ(n.intValue(), 42);
    EXPECT_DOUBLE_EQ(n.doubleValue(), 42.5);

    VnString abcd;
    abcd.setString("abcd");
    std::unique_ptr<VnString> sub(abcd.substring(1, 2));
    ASSERT_TRUE(sub);
    EXPECT_STREQ(sub->getUtf8(), "bc");
    std::unique_ptr<VnString> far(abcd.getChar(10));
    ASSERT_TRUE(far);
    EXPECT_TRUE(far->isEmpty());

    VnString d;
    d.setString("<b>bold</b>");
    std::unique_ptr<VnString> got(d.getDelimited("", "<b>", "</b>"));
    ASSERT_TRUE(got);
    EXPECT_STREQ(got->getUtf8(), "bold");
    std::unique_ptr<VnString> gotW(d.getDelimitedW(L"", L"<b>", L"</b>"));
    ASSERT_TRUE(gotW);
    EXPECT_STREQ(gotW->getUtf8(), "bold");
    EXPECT_EQ(d.getDelimited("", "<i>", "</i>"), nullptr);
}

// ---------------------------------------------------------------------------
// editing

TEST_F(VnStringTest, Editing)
{
    VnString s;
    s.setString("abcd");
    VnString bc, zz;
    bc.setString("bc");
    zz.setString("zz");
    s.chopAtStr(zz);
    EXPECT_STREQ(s.getUtf8(), "abcd");
    s.chopAtStr(bc);
    EXPECT_STREQ(s.getUtf8(), "a");

    VnString r;
    r.put_Utf8(false);
    r.setString("x \xAB" "a\xBB a \xAB" "a\xBB");
    EXPECT_EQ(r.replaceAllOccurancesBetween("\xAB", "\xBB", "a", "b"), 2);
    EXPECT_STREQ(r.getString(), "x \xAB" "b\xBB a \xAB" "b\xBB");
    EXPECT_EQ(r.replaceAllOccurances("\xBB", "]"), 2);
    EXPECT_TRUE(r.replaceFirstOccurance("x", "y"));
    EXPECT_STREQ(r.getString(), "y \xAB" "b] a \xAB" "b]");

    VnString w;
    w.setStringU(L"a-b-c");
    EXPECT_EQ(w.replaceAllOccurancesW(L"-", L"\U0001F600"), 2);
    EXPECT_TRUE(w.replaceFirstOccuranceW(L"a", L"A"));
    EXPECT_EQ(w.replaceAllOccurancesBetweenW(L"A", L"c", L"b", L"B"), 1);
    EXPECT_EQ(std::string(w.getUtf8()), "A" + kEmoji + "B" + kEmoji + "c");

    VnString find, repl;
    find.setStringUtf8(kEmoji.c_str());
    repl.setString("+");
    EXPECT_TRUE(w.replaceFirst(find, repl));
    EXPECT_EQ(w.removeAll(find), 1);
    EXPECT_STREQ(w.getUtf8(), "A+Bc");
    EXPECT_FALSE(w.removeFirst(find));

    VnString t;
    t.setString("  a \t b  ");
    t.trimInsideSpaces();
    t.trim();
    EXPECT_STREQ(t.getUtf8(), "a b");
    t.setString("a\r\nb\n");
    t.toCRLF();
    EXPECT_STREQ(t.getUtf8(), "a\r\nb\r\n");
    t.toLF();
    t.trim2();
    EXPECT_STREQ(t.getUtf8(), "a\nb");
    t.setString("x<y");
    t.encodeXMLSpecial();
    EXPECT_STREQ(t.getUtf8(), "x&lt;y");
    t.decodeXMLSpecial();
    EXPECT_STREQ(t.getUtf8(), "x<y");
    t.setString("&#x1F600;&amp;");
    t.entityDecode();
    EXPECT_EQ(std::string(t.getUtf8()), kEmoji + "&");
    t.setString("\xC3\xA9<");
    t.entityEncode();
    EXPECT_STREQ(t.getUtf8(), "&eacute;&lt;");

    VnString e;
    e.setString("a\xC3\xA9" "b\xC3\xA9");
    e.eliminateChar('\xE9', 0);
    EXPECT_STREQ(e.getUtf8(), "ab");
    e.setString("a-b-c");
    e.removeCharOccurances('-');
    EXPECT_STREQ(e.getUtf8(), "abc");
    e.replaceChar('b', 'x');
    e.chopAtFirstChar('c');
    EXPECT_STREQ(e.getUtf8(), "ax");
    e.setString("keep<!--drop-->this");
    e.removeDelimited("<!--", "-->", true);
    EXPECT_STREQ(e.getUtf8(), "keepthis");
    e.removeDelimited(nullptr, "-->", true);
    e.shorten(-2);
    EXPECT_STREQ(e.getUtf8(), "keepthis");
    e.shorten(100);
    EXPECT_TRUE(e.isEmpty());
    e.minimizeMemory();
    EXPECT_TRUE(e.isEmpty());
}

// ---------------------------------------------------------------------------
// encodings

TEST_F(VnStringTest, EncodingsAndPunycode)
{
    VnString s;
    s.setStringUtf8(("caf\xC3\xA9 " + kEmoji).c_str());
    const std::string original = s.getUtf8();
    ASSERT_TRUE(s.base64Encode("utf-8"));
    EXPECT_STREQ(s.getUtf8(), "Y2Fmw6kg8J+YgA==");
    ASSERT_TRUE(s.base64DecodeW(L"utf-8"));
    EXPECT_EQ(std::string(s.getUtf8()), original);
    ASSERT_TRUE(s.hexEncodeW(L"utf-16be"));
    ASSERT_TRUE(s.hexDecode("utf-16be"));
    EXPECT_EQ(std::string(s.getUtf8()), original);
    ASSERT_TRUE(s.urlEncode("utf-8"));
    EXPECT_STREQ(s.getUtf8(), "caf%C3%A9%20%F0%9F%98%80");
    ASSERT_TRUE(s.urlDecodeW(L"utf-8"));
    ASSERT_TRUE(s.qpEncodeW(L"utf-8"));
    ASSERT_TRUE(s.qpDecode("utf-8"));
    ASSERT_TRUE(s.urlEncodeW(L"utf-8"));
    ASSERT_TRUE(s.urlDecode("utf-8"));
    ASSERT_TRUE(s.base64EncodeW(L"utf-8"));
    ASSERT_TRUE(s.base64Decode("utf-8"));
    ASSERT_TRUE(s.qpEncode("utf-8"));
    ASSERT_TRUE(s.qpDecodeW(L"utf-8"));
    ASSERT_TRUE(s.hexEncode("utf-8"));
    ASSERT_TRUE(s.hexDecodeW(L"utf-8"));
    EXPECT_EQ(std::string(s.getUtf8()), original);

    VnString p;
    p.setStringUtf8("b\xC3\xBC" "cher");
    ASSERT_TRUE(p.punyEncode());
    EXPECT_EQ(std::string(p.getUtf8()), pyOut("print('b\\u00fccher'.encode('punycode').decode())"));
    ASSERT_TRUE(p.punyDecode());
    EXPECT_STREQ(p.getUtf8(), "b\xC3\xBC" "cher");
}

TEST_F(VnStringTest, ObfuscateRestoresAnyText)
{
    const std::vector<std::string> texts = {"", "a", "password123", "caf\xC3\xA9", kEmoji + kExtB + kMax,
                                            std::string(300, 'z') + "\xE6\x97\xA5"};
    for (const auto& t : texts) {
        VnString s;
        s.setStringUtf8(t.c_str());
        s.obfuscate();
        if (!t.empty()) {
            EXPECT_NE(std::string(s.getUtf8()), t);
            for (const char* p = s.getUtf8(); *p; ++p)
                EXPECT_TRUE(*p > 0x20 && *p < 0x7F) << hexOf(t);
        }
        s.unobfuscate();
        EXPECT_EQ(hexOf(s.getUtf8()), hexOf(t));
    }
}

// ---------------------------------------------------------------------------
// files and script statistics

TEST_F(VnStringTest, LoadAndSaveFiles)
{
    const std::string dir = vorntest::makeTempDir("vnstring_files");
    const std::string path = dir + "/t.txt";

    VnString s;
    s.setString("abc");
    ASSERT_TRUE(s.saveToFile(path.c_str(), "utf-8"));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path)), "efbbbf616263");
    VnString back;
    ASSERT_TRUE(back.loadFile(path.c_str(), "utf-8"));
    EXPECT_STREQ(back.getUtf8(), "abc");

    s.setStringUtf8("caf\xC3\xA9");
    ASSERT_TRUE(s.saveToFile(path.c_str(), "ansi"));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path)), "636166e9");
    ASSERT_TRUE(back.loadFile(path.c_str(), nullptr));
    EXPECT_STREQ(back.getUtf8(), "caf\xC3\xA9");
    ASSERT_TRUE(back.loadFile(path.c_str(), "unknown-charset"));
    EXPECT_STREQ(back.getUtf8(), "caf\xC3\xA9");

    s.setStringUtf8(("x" + kEmoji).c_str());
    ASSERT_TRUE(s.saveToFileW(std::wstring(path.begin(), path.end()).c_str(), L"utf-16le"));
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path)), "fffe78003dd800de");
    ASSERT_TRUE(back.loadFileW(std::wstring(path.begin(), path.end()).c_str(), L"utf-16le"));
    EXPECT_EQ(std::string(back.getUtf8()), "x" + kEmoji);

    // A failed read leaves the text as it was.
    EXPECT_FALSE(back.loadFile((dir + "/absent").c_str(), "utf-8"));
    EXPECT_EQ(std::string(back.getUtf8()), "x" + kEmoji);
    EXPECT_FALSE(back.loadFile(nullptr, "utf-8"));
    EXPECT_FALSE(back.saveToFile(nullptr, "utf-8"));
    EXPECT_FALSE(back.saveToFile((dir + "/no/such/dir").c_str(), "utf-8"));

    // With Utf8 false the path is ANSI text.
    VnString a;
    a.put_Utf8(false);
    a.setString("data");
    const std::string ansiPath = dir + "/\xE9.txt";
    ASSERT_TRUE(a.saveToFile(ansiPath.c_str(), "utf-8"));
    EXPECT_EQ(vorntest::readFile(dir + "/\xC3\xA9.txt").size(), 7u);
    vorntest::removeTree(dir);
}

TEST_F(VnStringTest, ScriptStatistics)
{
    struct Case {
        const char* name;
        const wchar_t* text;
        int (VnString::*count)() const;
        int expect;
    };
    const std::vector<Case> cases = {
        {"ascii", L"a1\u00e9", &VnString::get_NumAscii, 2},
        {"latin", L"a1\u00e9", &VnString::get_NumLatin, 1},
        {"central_euro", L"\u0142", &VnString::get_NumCentralEuro, 1},
        {"greek", L"\u03b1\u03b2", &VnString::get_NumGreek, 2},
        {"cyrillic", L"\u0434a", &VnString::get_NumCyrillic, 1},
        {"hebrew", L"\u05d0", &VnString::get_NumHebrew, 1},
        {"arabic", L"\u0627\u0628", &VnString::get_NumArabic, 2},
        {"thai", L"\u0e01", &VnString::get_NumThai, 1},
        {"korean", L"\uac00\u1100", &VnString::get_NumKorean, 2},
        {"chinese", L"\u4e2d\u3400", &VnString::get_NumChinese, 2},
        {"japanese", L"\u3042\u30a2", &VnString::get_NumJapanese, 2},
        {"emoji_is_none_of_them", L"\U0001F600", &VnString::get_NumAscii, 0},
    };
    for (const auto& c : cases) {
        VnString s;
        s.setStringU(c.text);
        EXPECT_EQ((s.*c.count)(), c.expect) << c.name;
    }
}

}  // namespace
