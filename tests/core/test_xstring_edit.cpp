// XString in-place edits: which store each edit works in and which forms
// stay valid, case changes, character edits, edits by UTF-16 position and
// character access; characters above U+FFFF are never split.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"
#include "core/XString.h"

namespace {

std::string flagsOf(const XString& x)
{
    return std::string(x.getUtf8Ready() ? "U" : "-") + (x.getAnsiReady() ? "A" : "-") + (x.getUtf16Ready() ? "W" : "-");
}

std::string hexOf(const char* p)
{
    return vorntest::toHex(reinterpret_cast<const unsigned char*>(p), std::strlen(p));
}

// The UTF-8 of one code point (test data only).
std::string u8(unsigned cp)
{
    std::string s;
    if (cp < 0x80) {
        s += (char)cp;
    } else if (cp < 0x800) {
        s += (char)(0xC0 | (cp >> 6));
        s += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += (char)(0xE0 | (cp >> 12));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    } else {
        s += (char)(0xF0 | (cp >> 18));
        s += (char)(0x80 | ((cp >> 12) & 0x3F));
        s += (char)(0x80 | ((cp >> 6) & 0x3F));
        s += (char)(0x80 | (cp & 0x3F));
    }
    return s;
}

// How the text gets into the object decides which form an edit sees.
enum class Form { Utf8, Ansi, Utf16, Utf32 };

void setIn(XString& x, const std::string& utf8, Form f)
{
    XString src;
    src.setFromUtf8(utf8.c_str());
    switch (f) {
    case Form::Utf8:
        x.setFromUtf8(utf8.c_str());
        break;
    case Form::Ansi:
        x.setFromAnsi(src.getAnsi());
        break;
    case Form::Utf16:
        x.setFromUtf16_xe(src.getUtf16_xe());
        break;
    case Form::Utf32:
        x.setFromWideStr(src.getWideStr());
        break;
    }
}

const char* formName(Form f)
{
    switch (f) {
    case Form::Utf8: return "utf8";
    case Form::Ansi: return "ansi";
    case Form::Utf16: return "utf16";
    case Form::Utf32: return "utf32";
    }
    return "?";
}

class XStringEdit : public ::testing::Test {
protected:
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
    void TearDown() override { Psdk::setAnsiCodePage(1252); }
};

// ---------------------------------------------------------------------------
// the 8-bit store edits

TEST_F(XStringEdit, EightBitEditsChooseTheirStoreAndMaster)
{
    struct Case {
        const char* name;
        Form form;
        std::function<int(XString&)> edit;
        const char* before;
        const char* after;
        const char* flags;  // after the edit
    };
    const std::vector<Case> cases = {
        {"trim_utf8", Form::Utf8, [](XString& x) { return x.trim(); }, " a\t", "a", "U--"},
        {"trim_ansi_only", Form::Ansi, [](XString& x) { return x.trim(); }, " \xC3\xA9 ", "\xC3\xA9", "-A-"},
        {"trim_wide_only", Form::Utf16, [](XString& x) { return x.trim(); }, " a ", "a", "U--"},
        {"trim_nothing_keeps_forms", Form::Ansi, [](XString& x) { return x.trim(); }, "a", "a", "-A-"},
        {"trim2_crlf", Form::Utf8, [](XString& x) { return x.trim2(); }, "\r\na\r\n", "a", "U--"},
        {"inside_spaces", Form::Utf8, [](XString& x) { return x.trimInsideSpaces(); }, "a \t b", "a b", "U--"},
        {"toCRLF", Form::Ansi, [](XString& x) { return x.toCRLF(); }, "a\nb", "a\r\nb", "-A-"},
        {"toLF", Form::Utf8, [](XString& x) { return x.toLF(); }, "a\r\nb", "a\nb", "U--"},
        {"xml_prefers_ansi", Form::Ansi, [](XString& x) { return x.encodeXMLSpecial(); }, "a<b", "a&lt;b", "-A-"},
        {"xml_from_wide_uses_utf8", Form::Utf32, [](XString& x) { return x.encodeXMLSpecial(); }, "a<b", "a&lt;b",
         "U--"},
        {"xml_decode", Form::Utf8, [](XString& x) { return x.decodeXMLSpecial(); }, "&lt;&amp;", "<&", "U--"},
        {"replace_all_is_utf8", Form::Ansi,
         [](XString& x) { return x.replaceAllOccurancesUtf8("\xC3\xA9", "e"); }, "\xC3\xA9t\xC3\xA9", "ete", "U--"},
        {"replace_words", Form::Utf8, [](XString& x) { return x.replaceAllWordOccurancesUtf8("cat", "dog"); },
         "cat concat cat", "dog concat dog", "U--"},
        {"replace_between", Form::Utf8,
         [](XString& x) { return x.replaceAllOccurancesBetweenUtf8("[", "]", "a", "b"); }, "a[a]a[aa]", "a[b]a[bb]",
         "U--"},
        {"replace_first", Form::Utf8, [](XString& x) { return (int)x.replaceFirstOccuranceUtf8("a", "b"); }, "aaa",
         "baa", "U--"},
        {"replace_last", Form::Utf8, [](XString& x) { return (int)x.replaceLastOccuranceUtf8("a", "b"); }, "aaa",
         "aab", "U--"},
        {"chop_keep", Form::Utf8, [](XString& x) { return (int)x.chopAtSubstrUtf8("::", true); }, "a::b", "a::",
         "U--"},
        {"chop_drop", Form::Utf16, [](XString& x) { return (int)x.chopAtSubstrUtf8("::", false); }, "a::b", "a",
         "U--"},
    };
    for (const auto& c : cases) {
        XString x;
        setIn(x, c.before, c.form);
        x.getUtf8();  // make a second form valid too, except for the ANSI-only cases
        if (c.form == Form::Ansi)
            setIn(x, c.before, Form::Ansi);
        if (c.form == Form::Utf16 || c.form == Form::Utf32)
            setIn(x, c.before, c.form);
        c.edit(x);
        EXPECT_EQ(flagsOf(x), c.flags) << c.name;
        EXPECT_STREQ(x.getUtf8(), c.after) << c.name;
    }
}

TEST_F(XStringEdit, ShortenNumUtf8BytesNeverLeavesHalfACharacter)
{
    struct Case {
        const char* name;
        std::string text;
        unsigned n;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"ascii", "abc", 1, "ab"},
        {"all", "abc", 9, ""},
        {"zero", "abc", 0, "abc"},
        {"whole_two_byte", "a\xC3\xA9", 2, "a"},
        {"half_two_byte", "a\xC3\xA9", 1, "a"},
        {"emoji_one_byte", "a" + u8(0x1F600), 1, "a"},
        {"emoji_three_bytes", "a" + u8(0x1F600), 3, "a"},
        {"after_emoji", u8(0x1F600) + "b", 1, u8(0x1F600)},
        {"cjk_ext_b", u8(0x20000) + u8(0x20000), 2, u8(0x20000)},
        {"last_code_point", "x" + u8(0x10FFFF), 2, "x"},
    };
    for (const auto& c : cases) {
        XString x;
        x.setFromUtf8(c.text.c_str());
        x.getWideStr();
        x.shortenNumUtf8Bytes(c.n);
        EXPECT_EQ(hexOf(x.getUtf8()), hexOf(c.expect.c_str())) << c.name;
        EXPECT_FALSE(x.getAnsiReady()) << c.name;
    }
}

// ---------------------------------------------------------------------------
// case changes

TEST_F(XStringEdit, CaseChangesMapUnicodeAndKeepSupplementaryCharacters)
{
    const std::string mixed = "abc\xC3\xA9\xC5\x82\xCE\xB1" + u8(0x1F600) + u8(0x20000) + u8(0x10FFFF) + "z";
    const std::string upper = "ABC\xC3\x89\xC5\x81\xCE\x91" + u8(0x1F600) + u8(0x20000) + u8(0x10FFFF) + "Z";
    for (Form f : {Form::Utf8, Form::Utf16, Form::Utf32}) {
        XString x;
        setIn(x, mixed, f);
        x.toUpperCase();
        EXPECT_EQ(hexOf(x.getUtf8()), hexOf(upper.c_str())) << formName(f);
        x.toLowerCase();
        EXPECT_EQ(hexOf(x.getUtf8()), hexOf(mixed.c_str())) << formName(f);
    }
}

TEST_F(XStringEdit, CaseChangeOfAnsiTextDependsOnTheCodePage)
{
    // A Latin code page maps the ANSI bytes in place.
    XString x;
    x.setFromAnsi("\xE9t\xE9");
    x.toUpperCase();
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getAnsi(), "\xC9T\xC9");

    // Any other code page goes through UTF-16, leaving only the wide form;
    // with UTF-8 as the ANSI code page the byte mapping would break é.
    Psdk::setAnsiCodePage(65001);
    XString j;
    j.setFromAnsi("abc\xC3\xA9");
    j.toUpperCase();
    EXPECT_EQ(flagsOf(j), "--W");
    EXPECT_STREQ(j.getUtf8(), "ABC\xC3\x89");

    Psdk::setAnsiCodePage(20127);
    XString k;
    k.setFromAnsi("Mixed");
    k.toLowerCase();
    EXPECT_EQ(flagsOf(k), "--W");
    EXPECT_STREQ(k.getUtf8(), "mixed");
}

// ---------------------------------------------------------------------------
// character edits

TEST_F(XStringEdit, WideCharacterEditsWorkOnWholeCharacters)
{
    // U+1F600 and U+1F601 share their high surrogate D83D.
    const std::string e0 = u8(0x1F600), e1 = u8(0x1F601), b = u8(0x20000), m = u8(0x10FFFF);
    struct Case {
        const char* name;
        std::string text;
        std::function<void(XString&)> edit;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"remove_emoji", "a" + e0 + "b" + e1 + e0, [](XString& x) { x.removeWideCharOccurances(0x1F600); },
         "ab" + e1},
        {"remove_ext_b", b + "x" + b, [](XString& x) { x.removeWideCharOccurances(0x20000); }, "x"},
        {"remove_last_cp", m + m, [](XString& x) { x.removeWideCharOccurances(0x10FFFF); }, ""},
        {"remove_bmp", "a" + e0 + "a", [](XString& x) { x.removeWideCharOccurances(L'a'); }, e0},
        {"remove_lone_surrogate_is_nothing", "a" + e0, [](XString& x) { x.removeWideCharOccurances(0xD83D); },
         "a" + e0},
        {"replace_pair_by_pair", e0 + e1, [](XString& x) { x.replaceWideChar(0x1F600, 0x10FFFF); }, m + e1},
        {"replace_pair_by_bmp", "a" + e0 + e1, [](XString& x) { x.replaceWideChar(0x1F600, L'z'); }, "az" + e1},
        {"replace_bmp_by_pair", "a-b-", [](XString& x) { x.replaceWideChar(L'-', 0x20000); }, "a" + b + "b" + b},
        {"replace_bmp", "a-b", [](XString& x) { x.replaceWideChar(L'-', L'+'); }, "a+b"},
        {"chop_at_pair", "a" + e1 + "b" + e0 + "c", [](XString& x) { EXPECT_TRUE(x.chopAtFirstWideChar(0x1F600)); },
         "a" + e1 + "b"},
        {"chop_missing", "a" + e1, [](XString& x) { EXPECT_FALSE(x.chopAtFirstWideChar(0x1F600)); }, "a" + e1},
        {"chop_bmp", "ab" + e0 + "c", [](XString& x) { EXPECT_TRUE(x.chopAtFirstWideChar(L'c')); }, "ab" + e0},
        {"ansi_char_wide_path", "\xC3\xA9" + e0 + "\xC3\xA9", [](XString& x) { x.removeCharOccurances('\xE9'); }, e0},
        {"ansi_replace_wide_path", "a" + e0 + "a", [](XString& x) { x.replaceChar('a', '\xE9'); },
         "\xC3\xA9" + e0 + "\xC3\xA9"},
        {"ansi_chop_wide_path", e0 + "-x", [](XString& x) { EXPECT_TRUE(x.chopAtFirstChar('-')); }, e0},
    };
    for (const auto& c : cases) {
        XString x;
        x.setFromUtf8(c.text.c_str());
        c.edit(x);
        EXPECT_EQ(hexOf(x.getUtf8()), hexOf(c.expect.c_str())) << c.name;
    }
}

TEST_F(XStringEdit, AnsiCharacterEditsOnAValidAnsiForm)
{
    XString x;
    x.setFromAnsi("a\xE9-b-");
    x.removeCharOccurances('-');
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getAnsi(), "a\xE9" "b");
    EXPECT_STREQ(x.getUtf8(), "a\xC3\xA9" "b");

    x.setFromAnsi("a\xE9");
    x.replaceChar('\xE9', 'e');
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "ae");

    // Nothing cut: the other forms stay.
    x.setFromAnsi("abc");
    x.getUtf8();
    EXPECT_FALSE(x.chopAtFirstChar('z'));
    EXPECT_EQ(flagsOf(x), "UA-");
    EXPECT_TRUE(x.chopAtFirstChar('b'));
    EXPECT_EQ(flagsOf(x), "-A-");
    EXPECT_STREQ(x.getUtf8(), "a");

    // NUL characters change nothing.
    x.setFromUtf8("abc");
    x.replaceChar('a', 0);
    x.removeCharOccurances(0);
    x.removeWideCharOccurances(0);
    EXPECT_FALSE(x.chopAtFirstChar(0));
    EXPECT_STREQ(x.getUtf8(), "abc");
}

// ---------------------------------------------------------------------------
// edits by position

struct PosCase {
    std::string name;
    std::string text;
    std::function<void(XString&)> edit;
    std::string expect;
};

void runPosCases(const std::vector<PosCase>& cases)
{
    for (Form f : {Form::Utf8, Form::Ansi, Form::Utf16, Form::Utf32}) {
        for (const auto& c : cases) {
            XString probe;
            probe.setFromUtf8(c.text.c_str());
            if (f == Form::Ansi && !probe.validAnsi())
                continue;
            XString x;
            setIn(x, c.text, f);
            c.edit(x);
            EXPECT_EQ(hexOf(x.getUtf8()), hexOf(c.expect.c_str())) << c.name << " from " << formName(f);
        }
    }
}

TEST_F(XStringEdit, RemoveChunkAndDelSubstringByUtf16Position)
{
    const std::string e = u8(0x1F600), b = u8(0x20000), m = u8(0x10FFFF);
    std::vector<PosCase> cases;
    for (int del = 0; del < 2; ++del) {
        auto op = [del](int s, int n) {
            return [del, s, n](XString& x) { del ? x.delSubstring(s, n) : x.removeChunk(s, n); };
        };
        const std::string tag = del ? "del_" : "chunk_";
        auto add = [&](const char* n, const std::string& text, std::function<void(XString&)> f,
                       const std::string& expect) { cases.push_back({tag + n, text, f, expect}); };
        add("past_end", "abc", op(1, 5), "a");
        add("to_end", "abc", op(1, 2), "a");
        add("start_at_end", "abc", op(3, 1), "abc");
        add("negative_start", "abc", op(-1, 1), "abc");
        add("zero_count", "abc", op(0, 0), "abc");
        add("negative_count", "abc", op(0, -2), "abc");
        add("middle", "abcd", op(1, 2), "ad");
        add("all", "abc", op(0, 3), "");
        add("whole_pair", "a" + e + "b", op(1, 2), "ab");
        add("high_half_only", "a" + e + "b", op(1, 1), "ab");
        add("low_half_only", "a" + e + "b", op(2, 1), "ab");
        add("ext_b_halves", b + b, op(1, 2), "");
        add("last_cp_half", "x" + m + "y", op(2, 2), "x");
        add("after_pair", e + "ab", op(2, 1), e + "b");
    }
    runPosCases(cases);
}

TEST_F(XStringEdit, DelSubstringLeavesOnlyTheWideForm)
{
    XString x;
    x.setFromUtf8("abcd");
    x.getAnsi();
    ASSERT_TRUE(x.delSubstring(1, 1));
    EXPECT_EQ(flagsOf(x), "--W");
    EXPECT_STREQ(x.getUtf8(), "acd");


    x.setFromUtf8("abc");
    x.getUtf8();
    x.removeChunk(0, 1);
    EXPECT_EQ(flagsOf(x), "--W");
    EXPECT_EQ(x.getNumChars(), 2u);
}

TEST_F(XStringEdit, ShortenNumCharsKeepsPairsWhole)
{
    const std::string e = u8(0x1F600), b = u8(0x20000), m = u8(0x10FFFF);
    auto sh = [](int n) { return [n](XString& x) { x.shortenNumChars(n); }; };
    runPosCases({
        {"all", "abc", sh(3), ""},
        {"more", "abc", sh(9), ""},
        {"one", "abc", sh(1), "ab"},
        {"zero", "abc", sh(0), "abc"},
        {"negative", "abc", sh(-1), "abc"},
        {"low_half_of_last", "a" + e, sh(1), "a"},
        {"whole_last", "a" + e, sh(2), "a"},
        {"into_pair", "a" + b + "c", sh(2), "a"},
        {"before_pair", "a" + m + "c", sh(1), "a" + m},
        {"only_pair_half", e, sh(1), ""},
    });

    XString x;
    x.setFromUtf8("abc");
    x.shortenNumChars(1);
    EXPECT_EQ(flagsOf(x), "--W");
    x.shortenNumChars(5);
    EXPECT_EQ(flagsOf(x), "UA-");
    EXPECT_TRUE(x.isEmpty());
}

TEST_F(XStringEdit, GetSubstringTakesWholeCharacters)
{
    const std::string e = u8(0x1F600), b = u8(0x20000), m = u8(0x10FFFF);
    struct Case {
        const char* name;
        std::string text;
        int start, count;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"rest", "abc", 1, -1, "bc"},
        {"past_end", "abc", 5, 1, ""},
        {"negative_start", "abc", -3, 2, "ab"},
        {"count_too_big", "abc", 1, 9, "bc"},
        {"zero_count", "abc", 1, 0, ""},
        {"empty_text", "", 0, 1, ""},
        {"high_half", "a" + e + "b", 1, 1, e},
        {"low_half", "a" + e + "b", 2, 1, e},
        {"ext_b_from_low_half", b + "xy", 1, 2, b + "x"},
        {"last_cp", "x" + m, 1, -1, m},
        {"ends_in_pair", "ab" + m, 0, 3, "ab" + m},
    };
    for (Form f : {Form::Utf8, Form::Utf16, Form::Utf32}) {
        for (const auto& c : cases) {
            XString x, out;
            setIn(x, c.text, f);
            out.setFromUtf8("old");
            EXPECT_TRUE(x.getSubstring(c.start, c.count, out)) << c.name;
            EXPECT_EQ(hexOf(out.getUtf8()), hexOf(c.expect.c_str())) << c.name << " from " << formName(f);
            EXPECT_EQ(hexOf(x.getUtf8()), hexOf(c.text.c_str())) << c.name;
        }
    }

    XString self;
    self.setFromUtf8("hello");
    EXPECT_TRUE(self.getSubstring(1, 3, self));
    EXPECT_STREQ(self.getUtf8(), "ell");
}

// ---------------------------------------------------------------------------
// character access

TEST_F(XStringEdit, CharacterAccessAndOutOfRange)
{
    const std::string text = "a" + u8(0x1F600) + "\xC3\xA9" + u8(0x20000) + u8(0x10FFFF);
    XString x;
    x.setFromUtf8(text.c_str());
    EXPECT_EQ(x.wideCharAt(0), (wchar_t)'a');
    EXPECT_EQ(x.utf32CharAt(1), 0x1F600u);
    EXPECT_EQ(x.utf32CharAt(2), 0xE9u);
    EXPECT_EQ(x.utf32CharAt(3), 0x20000u);
    EXPECT_EQ(x.utf32CharAt(4), 0x10FFFFu);
    EXPECT_EQ(x.utf32CharAt(5), 0u);
    EXPECT_EQ(x.utf32CharAt(-1), 0u);
    EXPECT_EQ(x.lastWideChar(), (wchar_t)0x10FFFF);

    EXPECT_EQ(x.utf16CharAt(1), 0xD83D);
    EXPECT_EQ(x.utf16CharAt(2), 0xDE00);
    EXPECT_EQ(x.utf16CharAt(6), 0xDBFF);
    EXPECT_EQ(x.utf16CharAt(7), 0xDFFF);
    EXPECT_EQ(x.utf16CharAt(8), 0);
    EXPECT_EQ(x.utf16CharAt(-5), 0);

    XString a;
    a.setFromUtf8("x\xC3\xA9");
    EXPECT_EQ(a.ansiCharAt(1), '\xE9');
    EXPECT_EQ(a.ansiCharAt(2), 0);
    EXPECT_EQ(a.ansiCharAt(-1), 0);

    XString empty;
    EXPECT_EQ(empty.lastWideChar(), (wchar_t)0);
    EXPECT_EQ(empty.wideCharAt(0), (wchar_t)0);
    EXPECT_EQ(empty.utf16CharAt(0), 0);
    EXPECT_EQ(empty.findLastCharUtf8('a'), nullptr);

    XString f;
    f.setFromUtf8("a/b/c");
    const char* p = f.findLastCharUtf8('/');
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "/c");
    EXPECT_EQ(f.findLastCharUtf8('z'), nullptr);
}

}  // namespace

namespace {

// Null and empty arguments give the documented empty results.
TEST_F(XStringEdit, NullArgumentsChangeNothing)
{
    XString x;
    x.setFromUtf8("abc");
    EXPECT_EQ(x.replaceAllOccurancesUtf8(nullptr, "x"), 0);
    EXPECT_EQ(x.replaceAllOccurancesUtf8("", "x"), 0);
    EXPECT_EQ(x.replaceAllOccurancesUtf8("b", nullptr), 1);
    EXPECT_STREQ(x.getUtf8(), "ac");
    EXPECT_EQ(x.replaceAllWordOccurancesUtf8(nullptr, nullptr), 0);
    EXPECT_EQ(x.replaceAllOccurancesBetweenUtf8(nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(x.replaceFirstOccuranceUtf8(nullptr, "x"));
    EXPECT_FALSE(x.replaceLastOccuranceUtf8(nullptr, "x"));
    EXPECT_FALSE(x.chopAtSubstrUtf8(nullptr, true));
    EXPECT_FALSE(x.chopAtSubstrUtf8("", false));
    EXPECT_STREQ(x.getUtf8(), "ac");
    EXPECT_EQ(x.getUtf8Ready(), true);

    // Arguments that point into the string's own text.
    x.setFromUtf8("abab");
    EXPECT_EQ(x.replaceAllOccurancesUtf8(x.getUtf8() + 2, x.getUtf8()), 2);
    EXPECT_STREQ(x.getUtf8(), "abababab");

    XString empty;
    EXPECT_EQ(empty.trim(), 0);
    EXPECT_FALSE(empty.removeChunk(0, 1));
    EXPECT_TRUE(empty.shortenNumChars(1));
    empty.toUpperCase();
    empty.removeWideCharOccurances(L'a');
    empty.shortenNumUtf8Bytes(3);
    EXPECT_TRUE(empty.isEmpty());
}

}  // namespace
