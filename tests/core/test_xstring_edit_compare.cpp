// XString comparisons and searches: case-insensitive work on Unicode text
// through the case mapping, whole characters above U+FFFF, byte-order marks
// of the arguments, and results that do not depend on which form is valid.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/Psdk.h"
#include "core/XString.h"

namespace {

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

const std::string kBom = "\xEF\xBB\xBF";
const std::string kE0 = u8(0x1F600), kE1 = u8(0x1F601), kB0 = u8(0x20000), kB1 = u8(0x20001),
                  kMax = u8(0x10FFFF), kMax1 = u8(0x10FFFE);

enum class Form { Utf8, Ansi, Utf16, Utf32 };
const Form kForms[] = {Form::Utf8, Form::Ansi, Form::Utf16, Form::Utf32};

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

// False when the text cannot be held in that form (ANSI lacks it).
bool setIn(XString& x, const std::string& utf8, Form f)
{
    XString src;
    src.setFromUtf8(utf8.c_str());
    switch (f) {
    case Form::Utf8:
        x.setFromUtf8(utf8.c_str());
        return true;
    case Form::Ansi:
        if (!src.validAnsi())
            return false;
        x.setFromAnsi(src.getAnsi());
        return true;
    case Form::Utf16:
        x.setFromUtf16_xe(src.getUtf16_xe());
        return true;
    case Form::Utf32:
        x.setFromWideStr(src.getWideStr());
        return true;
    }
    return false;
}

std::vector<unsigned short> utf16Of(const std::string& utf8)
{
    XString x;
    x.setFromUtf8(utf8.c_str());
    std::vector<unsigned short> v;
    for (const unsigned short* p = x.getUtf16_xe(); *p; ++p)
        v.push_back(*p);
    v.push_back(0);
    return v;
}

class XStringCompare : public ::testing::Test {
protected:
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

struct NoCaseCase {
    const char* name;
    std::string a, b;
    bool equal;
};

const std::vector<NoCaseCase>& noCaseCases()
{
    static const std::vector<NoCaseCase> cases = {
        {"ascii", "Hello", "hELLO", true},
        {"ascii_differs", "Hello", "Help", false},
        {"latin", "\xC3\x89" "COLE", "\xC3\xA9" "cole", true},
        {"accent_vs_plain", "\xC3\x89", "e", false},
        {"greek", "\xCE\xA3\xCE\x9F\xCE\xA6", "\xCF\x83\xCE\xBF\xCF\x86", true},
        {"cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xBF\xD0\xA0\xD0\x98", true},
        {"fullwidth_letter", "\xEF\xBC\xA1", "\xEF\xBD\x81", true},
        {"kelvin_sign_is_not_k", "\xE2\x84\xAA", "k", false},
        {"prefix_only", "abc", "ab", false},
        {"longer", "ab", "abc", false},
        {"empty_both", "", "", true},
        {"empty_one", "", "a", false},
        {"emoji_same", "a" + kE0 + "b", "A" + kE0 + "B", true},
        {"emoji_neighbours", kE0, kE1, false},
        {"ext_b_neighbours", "x" + kB0, "X" + kB1, false},
        {"ext_b_same", kB0 + kB0, kB0 + kB0, true},
        {"last_code_point", kMax, kMax, true},
        {"last_code_point_neighbour", kMax, kMax1, false},
        {"emoji_vs_ext_b", kE0, kB0, false},
        {"mixed_planes", "\xC3\xA9" + kE0 + "Z" + kMax, "\xC3\x89" + kE0 + "z" + kMax, true},
    };
    return cases;
}

// ---------------------------------------------------------------------------
// case-insensitive equality

TEST_F(XStringCompare, EqualsIgnoreCaseUtf8AndUtf16)
{
    for (const auto& c : noCaseCases()) {
        for (Form f : kForms) {
            XString x;
            if (!setIn(x, c.a, f))
                continue;
            EXPECT_EQ(x.equalsIgnoreCaseUtf8(c.b.c_str()), c.equal) << c.name << " utf8 arg, text " << formName(f);
            std::vector<unsigned short> u = utf16Of(c.b);
            XString y;
            setIn(y, c.a, f);
            EXPECT_EQ(y.equalsIgnoreCaseUtf16_xe(u.data()), c.equal) << c.name << " utf16 arg, text " << formName(f);
        }
    }
}

TEST_F(XStringCompare, EqualsIgnoreCaseXDoesNotDependOnTheForms)
{
    for (const auto& c : noCaseCases()) {
        for (Form fa : kForms) {
            for (Form fb : kForms) {
                XString a, b;
                if (!setIn(a, c.a, fa) || !setIn(b, c.b, fb))
                    continue;
                EXPECT_EQ(a.equalsIgnoreCaseX(b), c.equal)
                    << c.name << " " << formName(fa) << " vs " << formName(fb);
            }
        }
    }
    XString self;
    self.setFromUtf8("x");
    EXPECT_TRUE(self.equalsIgnoreCaseX(self));
}

TEST_F(XStringCompare, EqualsIgnoreCaseArgumentsAndMarks)
{
    // A byte-order mark is a character on either side: a name that begins
    // with one equals only a name that does.
    XString x;
    x.setFromUtf8("Abc");
    EXPECT_FALSE(x.equalsIgnoreCaseUtf8((kBom + "aBC").c_str()));
    XString marked;
    marked.setFromUtf8((kBom + "Abc").c_str());
    EXPECT_TRUE(marked.equalsIgnoreCaseUtf8((kBom + "aBC").c_str()));
    EXPECT_FALSE(marked.equalsIgnoreCaseUtf8("aBC"));
    EXPECT_FALSE(x.equalsIgnoreCaseUtf8(nullptr));
    EXPECT_TRUE(x.equalsIgnoreCaseUtf8(x.getUtf8()));

    // EF BC A1 is a character, not a byte-order mark: all three bytes count.
    XString w;
    w.setFromUtf8("\xEF\xBD\x81" "b");
    EXPECT_TRUE(w.equalsIgnoreCaseUtf8("\xEF\xBC\xA1" "B"));
    EXPECT_FALSE(w.equalsIgnoreCaseUtf8("\xEF\xBC\xA2" "B"));

    const unsigned short bomA[] = {0xFEFF, 'a', 'B', 'c', 0};
    EXPECT_FALSE(x.equalsIgnoreCaseUtf16_xe(bomA));
    EXPECT_TRUE(marked.equalsIgnoreCaseUtf16_xe(bomA));
    const unsigned short onlyBom[] = {0xFEFF, 0};
    XString empty;
    EXPECT_FALSE(empty.equalsIgnoreCaseUtf16_xe(onlyBom));
    EXPECT_TRUE(empty.equalsIgnoreCaseUtf16_xe(nullptr));
    EXPECT_FALSE(x.equalsIgnoreCaseUtf16_xe(nullptr));
    EXPECT_TRUE(x.equalsIgnoreCaseUtf16_xe(x.getUtf16_xe()));

    // Broken UTF-8 compares byte for byte.
    XString bad;
    bad.setFromUtf8("a\xFF" "b");
    EXPECT_TRUE(bad.equalsIgnoreCaseUtf8("A\xFF" "B"));
    EXPECT_FALSE(bad.equalsIgnoreCaseUtf8("A\xFE" "B"));
}

TEST_F(XStringCompare, EqualsIgnoreCaseUsAsciiAndAnsi)
{
    XString x;
    x.setFromUtf8("Content-Type");
    EXPECT_TRUE(x.equalsIgnoreCaseUsAscii("content-type"));
    EXPECT_FALSE(x.equalsIgnoreCaseUsAscii("content-typ"));
    EXPECT_FALSE(x.equalsIgnoreCaseUsAscii(nullptr));
    EXPECT_TRUE(x.equalsIgnoreCaseUsAscii(x.getUtf8()));
    x.setFromUtf8("\xC3\xA9");
    EXPECT_FALSE(x.equalsIgnoreCaseUsAscii("\xC3\xA9"));

    XString a;
    a.setFromUtf8("\xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(a.equalsIgnoreCaseAnsi("\xE9T\xE9"));
    EXPECT_TRUE(a.equalsAnsi("\xE9t\xE9"));
    // The ANSI form cannot hold an emoji: false rather than a partial match.
    a.setFromUtf8(("x" + kE0).c_str());
    EXPECT_FALSE(a.equalsAnsi("x"));
    EXPECT_FALSE(a.equalsIgnoreCaseAnsi("X"));
}

// ---------------------------------------------------------------------------
// exact equality and order

TEST_F(XStringCompare, EqualsAcrossForms)
{
    const std::vector<std::string> texts = {"abc", "\xC3\xA9t\xC3\xA9", "a" + kE0, kB0 + kMax, ""};
    for (size_t i = 0; i < texts.size(); ++i) {
        for (size_t j = 0; j < texts.size(); ++j) {
            for (Form fa : kForms) {
                for (Form fb : kForms) {
                    XString a, b;
                    if (!setIn(a, texts[i], fa) || !setIn(b, texts[j], fb))
                        continue;
                    EXPECT_EQ(a.equalsX(b), i == j) << i << "," << j << " " << formName(fa) << "/" << formName(fb);
                }
            }
        }
        XString x;
        setIn(x, texts[i], Form::Utf32);
        EXPECT_FALSE(x.equalsUtf8((kBom + texts[i]).c_str())) << i;
        EXPECT_TRUE(x.equalsUtf8(texts[i].c_str())) << i;
        XString marked;
        setIn(marked, kBom + texts[i], Form::Utf32);
        EXPECT_TRUE(marked.equalsUtf8((kBom + texts[i]).c_str())) << i;
    }
    XString empty, full;
    full.setFromUtf8("a");
    EXPECT_TRUE(empty.equalsUtf8(nullptr));
    EXPECT_FALSE(full.equalsUtf8(""));
}

TEST_F(XStringCompare, CompareXIsCodePointOrder)
{
    struct Case {
        const char* name;
        std::string a, b;
        int sign;
    };
    // U+FFFD sorts before U+10000 by code point, after it by UTF-16 unit.
    const std::vector<Case> cases = {
        {"equal", "abc", "abc", 0},
        {"less", "abc", "abd", -1},
        {"prefix", "ab", "abc", -1},
        {"bmp_vs_supplementary", "\xEF\xBF\xBD", u8(0x10000), -1},
        {"private_use_vs_emoji", "\xEE\x80\x80", kE0, -1},
        {"emoji_order", kE1, kE0, 1},
        {"last_code_point", kMax, kMax1, 1},
        {"empty", "", "", 0},
    };
    for (const auto& c : cases) {
        for (Form f : {Form::Utf8, Form::Utf16}) {
            XString a, b;
            setIn(a, c.a, f);
            setIn(b, c.b, Form::Utf8);
            int r = a.compareX(b);
            EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name << " " << formName(f);
        }
    }
}

// ---------------------------------------------------------------------------
// prefixes, suffixes, patterns, searches

TEST_F(XStringCompare, BeginsEndsAndMatches)
{
    XString x;
    x.setFromUtf8(("\xC3\x89" "cole " + kE0 + " normale").c_str());
    EXPECT_TRUE(x.beginsWithUtf8("\xC3\x89" "co", false));
    EXPECT_FALSE(x.beginsWithUtf8("\xC3\xA9" "co", false));
    EXPECT_TRUE(x.beginsWithUtf8("\xC3\xA9" "CO", true));
    EXPECT_FALSE(x.beginsWithUtf8((kBom + "\xC3\x89").c_str(), false));
    EXPECT_TRUE(x.beginsWithUtf8("", false));
    EXPECT_FALSE(x.beginsWithUtf8(nullptr, true));
    EXPECT_TRUE(x.beginsWithAnsi("\xC9" "co", false));
    EXPECT_TRUE(x.beginsWithAnsi("\xC9" "CO", true));
    EXPECT_FALSE(x.beginsWithAnsi(nullptr, false));

    EXPECT_TRUE(x.endsWithUtf8("normale"));
    EXPECT_FALSE(x.endsWithUtf8((kBom + "male").c_str()));
    EXPECT_TRUE(x.endsWithUtf8(""));
    EXPECT_FALSE(x.endsWithUtf8(nullptr));
    EXPECT_TRUE(x.tailEqualsUtf8(nullptr));
    EXPECT_TRUE(x.tailEqualsUtf8((kE0 + " normale").c_str()));
    EXPECT_FALSE(x.tailEqualsUtf8((kBom + "normale").c_str()));

    EXPECT_TRUE(x.matchesUtf8(("*cole " + kE0 + "*").c_str(), true));
    EXPECT_FALSE(x.matchesUtf8((kBom + "*").c_str(), true));
    EXPECT_FALSE(x.matchesUtf8(("*cole " + kE1 + "*").c_str(), true));
    EXPECT_TRUE(x.matchesUtf8("\xC3\xA9" "COLE*NORMALE", false));
    EXPECT_FALSE(x.matchesUtf8("\xC3\xA9" "COLE*NORMALE", true));
    EXPECT_FALSE(x.matchesUtf8(nullptr, false));
    EXPECT_TRUE(x.matchesAnsi("*NORMALE", false));
    EXPECT_FALSE(x.matchesAnsi("*NORMALE", true));
}

TEST_F(XStringCompare, SubstringSearches)
{
    struct Case {
        const char* name;
        std::string text, sub;
        bool noCase;  // containsSubstringNoCaseUtf8
        int index;    // indexOfUtf8
    };
    const std::vector<Case> cases = {
        {"ascii", "Hello World", "WORLD", true, -1},
        {"ascii_exact", "Hello World", "World", true, 6},
        {"latin_case", "caf\xC3\xA9 CR\xC3\x88ME", "cr\xC3\xA8me", true, -1},
        {"cjk_outside_ansi", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\xE6\x9C\xAC", true, 1},
        {"cjk_missing", "\xE6\x97\xA5\xE6\x9C\xAC", "\xE8\xAA\x9E", false, -1},
        {"emoji_found", "a" + kE0 + "b", kE0, true, 1},
        {"emoji_neighbour", "a" + kE0 + "b", kE1, false, -1},
        {"after_pairs", kE0 + kB0 + kMax + "xY", "Y", true, 4},
        {"text_around_dropped_chars", "a" + kE0 + "b", "ab", false, -1},
        {"empty_sub", "abc", "", false, 0},
        {"bom_sub", "abc", kBom + "bc", false, -1},
        {"bom_in_text", "a" + kBom + "bc", kBom + "bc", true, 1},
    };
    for (const auto& c : cases) {
        for (Form f : {Form::Utf8, Form::Utf16, Form::Utf32}) {
            XString x;
            setIn(x, c.text, f);
            EXPECT_EQ(x.containsSubstringNoCaseUtf8(c.sub.c_str()), c.noCase) << c.name << " " << formName(f);
            EXPECT_EQ(x.indexOfUtf8(c.sub.c_str()), c.index) << c.name << " " << formName(f);
            EXPECT_EQ(x.containsSubstringUtf8(c.sub.c_str()), c.index >= 0) << c.name << " " << formName(f);
        }
    }
    XString x;
    x.setFromUtf8("abc");
    EXPECT_EQ(x.indexOfUtf8(nullptr), -1);
    EXPECT_FALSE(x.containsSubstringUtf8(nullptr));
    EXPECT_FALSE(x.containsSubstringNoCaseUtf8(nullptr));
    EXPECT_FALSE(x.containsSubstringNoCaseAnsi(""));
    EXPECT_FALSE(x.containsSubstringNoCaseAnsi(nullptr));
    EXPECT_TRUE(x.containsSubstringNoCaseAnsi("BC"));
}

TEST_F(XStringCompare, Is7bitAndHexadecimal)
{
    XString x;
    x.setFromUtf8("0aF9");
    EXPECT_TRUE(x.isHexidecimal());
    EXPECT_TRUE(x.is7bit());
    x.setFromUtf8("0aG9");
    EXPECT_FALSE(x.isHexidecimal());
    x.setFromUtf8("");
    EXPECT_TRUE(x.isHexidecimal());
    x.setFromAnsi("\xE9");
    EXPECT_FALSE(x.is7bit());
    x.setFromWideStr(L"ab");
    EXPECT_TRUE(x.is7bit());
    EXPECT_TRUE(x.isHexidecimal());
}

TEST_F(XStringCompare, GetDelimited)
{
    struct Case {
        const char* name;
        const char* after;
        const char* begin;
        const char* end;
        bool found;
        std::string out;
    };
    const std::string text = "id=1; name=\"" + kE0 + "x\"; rest";
    const std::vector<Case> cases = {
        {"quoted", "name", "\"", "\"", true, kE0 + "x"},
        {"to_end", "rest", "", "", true, ""},
        {"rest_of_text", "name=", nullptr, nullptr, true, "\"" + kE0 + "x\"; rest"},
        {"no_after", "zzz", "\"", "\"", false, ""},
        {"no_begin", "rest", "\"", "", false, ""},
        {"no_end", "id=", "", "#", false, ""},
        {"first_field", "", "id=", ";", true, "1"},
    };
    for (const auto& c : cases) {
        XString x, out;
        x.setFromUtf8(text.c_str());
        out.setFromUtf8("old");
        EXPECT_EQ(x.getDelimited(c.after, c.begin, c.end, out), c.found) << c.name;
        EXPECT_EQ(std::string(out.getUtf8()), c.out) << c.name;
    }
    XString self;
    self.setFromUtf8("<a>b</a>");
    EXPECT_TRUE(self.getDelimited("", "<a>", "</a>", self));
    EXPECT_STREQ(self.getUtf8(), "b");
}

}  // namespace
