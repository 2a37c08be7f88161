// The splitting members of the public string class: delimiters, quotes and
// escapes, empty pieces, white-space runs, tokens, non-ASCII delimiters and
// characters above U+FFFF, which no delimiter may cut.
#include "VnString.h"
#include "VnStringArray.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/Psdk.h"

namespace {

using Strs = std::vector<std::string>;

const std::string E = "\xF0\x9F\x98\x80";   // U+1F600
const std::string E1 = "\xF0\x9F\x98\x81";  // U+1F601, same first three bytes
const std::string EA = "\xC3\xA9";          // U+00E9
const std::string AR = "\xE2\x86\x92";      // U+2192

Strs contents(VnStringArray& a)
{
    Strs v;
    for (int i = 0; i < a.get_Count(); ++i) {
        VnString s;
        EXPECT_TRUE(a.GetString(i, s)) << i;
        v.emplace_back(s.getUtf8());
    }
    return v;
}

std::string show(const Strs& v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "|" : "") + v[i];
    return out + "]";
}

using Call = std::function<VnStringArray*(const VnString&)>;

struct Case {
    const char* name;
    std::string text;  // UTF-8
    Call call;
    Strs expect;
    bool utf8 = true;  // the object's Utf8 flag while calling
};

void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        VnString s;
        s.setStringUtf8(c.text.c_str());
        s.put_Utf8(c.utf8);
        std::unique_ptr<VnStringArray> a(c.call(s));
        ASSERT_NE(a, nullptr) << c.name;
        EXPECT_FALSE(a->get_Unique()) << c.name;
        Strs got = contents(*a);
        EXPECT_EQ(got, c.expect) << c.name << ": got " << show(got);
        // The pieces come from a copy: the text itself is unchanged.
        EXPECT_EQ(std::string(s.getUtf8()), c.text) << c.name;
    }
}

class VnStringSplit : public ::testing::Test {
protected:
    void SetUp() override { Psdk::setAnsiCodePage(1252); }
};

}  // namespace

TEST_F(VnStringSplit, SplitAtOneByte)
{
    auto sp = [](char c, bool q, bool e, bool keep) {
        return [=](const VnString& s) { return s.split(c, q, e, keep); };
    };
    runCases({
        {"adjacent delimiters, empty dropped", "a,,b", sp(',', false, false, false), {"a", "b"}},
        {"adjacent delimiters, empty kept", "a,,b", sp(',', false, false, true), {"a", "", "b"}},
        {"trailing delimiter kept", "a,", sp(',', false, false, true), {"a", ""}},
        {"leading and trailing dropped", ",a,", sp(',', false, false, false), {"a"}},
        {"only delimiters kept", ",,", sp(',', false, false, true), {"", "", ""}},
        {"only delimiters dropped", ",,", sp(',', false, false, false), {}},
        {"empty text", "", sp(',', false, false, true), {}},
        {"no delimiter", "abc", sp(',', false, false, false), {"abc"}},
        {"quoted delimiter protected", R"(a,"b,c",d)", sp(',', true, false, false), {"a", R"("b,c")", "d"}},
        {"quotes off", R"(a,"b,c",d)", sp(',', false, false, false), {"a", R"("b)", R"(c")", "d"}},
        {"unterminated quote runs to the end", R"(a,"b,c)", sp(',', true, false, false), {"a", R"("b,c)"}},
        {"escaped delimiter", R"(a\,b,c)", sp(',', false, true, false), {R"(a\,b)", "c"}},
        {"escapes off", R"(a\,b,c)", sp(',', false, false, false), {R"(a\)", "b", "c"}},
        {"escaped quote inside quotes", R"("a\",b",c)", sp(',', true, true, false), {R"("a\",b")", "c"}},
        {"escaped quote opens nothing", R"(\"a,b)", sp(',', true, true, false), {R"(\"a)", "b"}},
        {"escaped backslash then delimiter", R"(a\\,b)", sp(',', false, true, false), {R"(a\\)", "b"}},
        {"duplicates stay (Unique off)", "a,a,a", sp(',', false, false, false), {"a", "a", "a"}},
        {"line end in a piece becomes CRLF", "a\nb,c", sp(',', false, false, false), {"a\r\nb", "c"}},
        {"U+1F600 pieces", E + ",x" + E + "y," + E, sp(',', false, false, false), {E, "x" + E + "y", E}},
        {"U+1F600 inside quotes", "\"" + E + "," + E + "\"," + E, sp(',', true, false, false),
         {"\"" + E + "," + E + "\"", E}},
        {"escape before U+1F600", "\\" + E + ",b", sp(',', false, true, false), {"\\" + E, "b"}},
        // A byte above 0x7F is a character of the ANSI code page (1252 here).
        {"ANSI e-acute splits at the character", "a" + EA + "b" + EA + "c", sp('\xE9', false, false, false),
         {"a", "b", "c"}},
        {"ANSI e-acute leaves a U+9000 lead byte alone", "a\xE9\x80\x80" "b", sp('\xE9', false, false, false),
         {"a\xE9\x80\x80" "b"}},
        {"continuation byte 0x98 never cuts U+1F600", "a" + E + "b", sp('\x98', false, false, true), {"a" + E + "b"}},
        {"lead byte 0xF0 is eth, not half of U+1F600", "a" + E + "b\xC3\xB0" "c", sp('\xF0', false, false, true),
         {"a" + E + "b", "c"}},
    });
}

TEST_F(VnStringSplit, SplitAtAnyOfASet)
{
    auto sp = [](const char* d, bool q, bool e, bool keep) {
        return [=](const VnString& s) { return s.split2(d, q, e, keep); };
    };
    runCases({
        {"several ASCII delimiters", "a;b,c d", sp(";, ", false, false, false), {"a", "b", "c", "d"}},
        {"mixed run kept as empties", "a;,b", sp(";,", false, false, true), {"a", "", "b"}},
        {"quotes and escapes", R"("a;b";c\;d;e)", sp(";", true, true, false), {R"("a;b")", R"(c\;d)", "e"}},
        {"null set is empty", "a,b c", sp(nullptr, false, false, true), {"a,b c"}},
        {"empty set", "a,b", sp("", false, false, true), {"a,b"}},
        {"null set on empty text", "", sp(nullptr, false, false, true), {}},
        {"UTF-8 delimiters", "x" + AR + "y" + E + "z", sp("\xE2\x86\x92\xF0\x9F\x98\x80", false, false, false),
         {"x", "y", "z"}},
        {"UTF-8 and ASCII together", "a" + AR + "b,c", sp("\xE2\x86\x92,", false, false, false), {"a", "b", "c"}},
        {"U+1F600 set never matches U+1F601", "a" + E + "b" + E1 + "c", sp("\xF0\x9F\x98\x81", false, false, true),
         {"a" + E + "b", "c"}},
        {"stray byte in the set cuts nothing", "a" + E + "b", sp("\x98", false, false, true), {"a" + E + "b"}},
        {"non-ASCII delimiter inside quotes", "\"a" + AR + "b\"" + AR + "c", sp("\xE2\x86\x92", true, false, false),
         {"\"a" + AR + "b\"", "c"}},
        {"escape protects a whole character", "a\\" + AR + "b" + AR + "c", sp("\xE2\x86\x92", false, true, false),
         {"a\\" + AR + "b", "c"}},
        {"ANSI delimiters with Utf8 off", "a" + EA + "b;c", sp("\xE9;", false, false, false), {"a", "b", "c"},
         false},
    });
}

TEST_F(VnStringSplit, SplitAtWideSet)
{
    auto sp = [](const wchar_t* d, bool q, bool e, bool keep) {
        return [=](const VnString& s) { return s.split2W(d, q, e, keep); };
    };
    runCases({
        {"ASCII", "a,b", sp(L",", false, false, false), {"a", "b"}},
        {"e-acute and semicolon", "a" + EA + "b;c", sp(L"\u00e9;", false, false, false), {"a", "b", "c"}},
        {"U+1F600, empties dropped", "a" + E + "b" + E + E + "c", sp(L"\U0001F600", false, false, false),
         {"a", "b", "c"}},
        {"U+1F600, empties kept", "a" + E + "b" + E + E + "c", sp(L"\U0001F600", false, false, true),
         {"a", "b", "", "c"}},
        {"U+1F601 leaves U+1F600 whole", "a" + E + "b" + E1 + "c", sp(L"\U0001F601", false, false, false),
         {"a" + E + "b", "c"}},
        {"character outside the ANSI code page", "a" + AR + "b", sp(L"\u2192", false, false, false), {"a", "b"}},
        {"no question-mark stand-in", "a?b", sp(L"\u2192", false, false, false), {"a?b"}},
        {"quoted", "\"a" + EA + "b\"" + EA + "c", sp(L"\u00e9", true, false, false), {"\"a" + EA + "b\"", "c"}},
        {"null is the empty set", "a,b", sp(nullptr, false, false, false), {"a,b"}},
        {"same with Utf8 off", "a" + E + "b", sp(L"\U0001F600", false, false, false), {"a", "b"}, false},
    });
}

TEST_F(VnStringSplit, SplitAtWhiteSpace)
{
    Call ws = [](const VnString& s) { return s.splitAtWS(); };
    runCases({
        {"runs of every kind", "  a \t b\r\n c  ", ws, {"a", "b", "c"}},
        {"quoted run stays whole", R"(say "hello world"  x)", ws, {"say", R"("hello world")", "x"}},
        {"escaped space", R"(a\ b c)", ws, {R"(a\ b)", "c"}},
        {"U+1F600 words", E + " " + E + "\t" + E + "\r\n", ws, {E, E, E}},
        {"no-break space is not white space", "a\xC2\xA0" "b c", ws, {"a\xC2\xA0" "b", "c"}},
        {"empty text", "", ws, {}},
        {"only white space", " \t\r\n ", ws, {}},
    });
}

TEST_F(VnStringSplit, Tokenize)
{
    auto tk = [](const char* d) { return [=](const VnString& s) { return s.tokenize(d); }; };
    auto tkW = [](const wchar_t* d) { return [=](const VnString& s) { return s.tokenizeW(d); }; };
    runCases({
        {"name = quoted value", R"(name = "a b")", tk("="), {"name", "=", R"("a b")"}},
        {"final empty token dropped", "x y ", tk("="), {"x", "y"}},
        {"delimiters are tokens", "a+b*(c)", tk("+*()"), {"a", "+", "b", "*", "(", "c", ")"}},
        {"adjacent delimiters", "a==b", tk("="), {"a", "=", "=", "b"}},
        {"escaped delimiter", R"(a\=b=c)", tk("="), {R"(a\=b)", "=", "c"}},
        {"quoted delimiter", R"("a=b"=c)", tk("="), {R"("a=b")", "=", "c"}},
        {"null set: white space only", "a=b  c", tk(nullptr), {"a=b", "c"}},
        {"empty text", "", tk("="), {}},
        {"only white space", "  \t ", tk("="), {}},
        {"U+1F600 around a delimiter", E + "=" + E + " " + E, tk("="), {E, "=", E, E}},
        {"UTF-8 delimiter", "a" + AR + "b", tk("\xE2\x86\x92"), {"a", AR, "b"}},
        {"UTF-8 delimiter inside quotes", "\"a" + AR + "b\"" + AR + "c", tk("\xE2\x86\x92"),
         {"\"a" + AR + "b\"", AR, "c"}},
        {"ANSI delimiter with Utf8 off", "a" + EA + "b", tk("\xE9"), {"a", EA, "b"}, false},
        {"wide U+1F600 delimiter", "a" + E + "b c", tkW(L"\U0001F600"), {"a", E, "b", "c"}},
        {"wide U+1F601 leaves U+1F600 whole", "a" + E + "b", tkW(L"\U0001F601"), {"a" + E + "b"}},
        {"wide ASCII", "f(x,y)", tkW(L"(),"), {"f", "(", "x", ",", "y", ")"}},
        {"wide null", "a b", tkW(nullptr), {"a", "b"}},
    });
}

// The results agree with python3's str.split for texts without quotes or
// backslashes, for ASCII and non-ASCII delimiters alike.
TEST_F(VnStringSplit, AgreesWithPython)
{
    struct Text {
        std::string text;
        const wchar_t* delim;
        const char* pyDelim;  // a Python literal
    };
    const Text texts[] = {
        {"a,,b," + E + ",c" + E + ",", L",", "','"},
        {",x" + E1 + "y,,", L",", "','"},
        {EA + "a" + EA + EA + "\xE4\xB8\xAD" + EA, L"\u00e9", "'\\u00e9'"},
        {E + E1 + E + "z" + E + "\xF4\x8F\xBF\xBF" + E, L"\U0001F600", "'\\U0001F600'"},
    };
    for (const Text& t : texts) {
        std::string hex = vorntest::toHex(reinterpret_cast<const unsigned char*>(t.text.data()), t.text.size());
        bool ok = false;
        std::string out = vorntest::runCommand(
            "python3 -c \"import sys\nfor p in bytes.fromhex('" + hex + "').decode().split(" + t.pyDelim +
                "): print('x' + p.encode().hex())\"",
            &ok);
        ASSERT_TRUE(ok) << hex;
        Strs keep, drop;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            std::vector<unsigned char> b = vorntest::fromHex(line.substr(1));
            keep.emplace_back(b.begin(), b.end());
            if (!b.empty())
                drop.emplace_back(b.begin(), b.end());
        }
        VnString s;
        s.setStringUtf8(t.text.c_str());
        std::unique_ptr<VnStringArray> k(s.split2W(t.delim, false, false, true));
        std::unique_ptr<VnStringArray> d(s.split2W(t.delim, false, false, false));
        ASSERT_TRUE(k && d);
        EXPECT_EQ(contents(*k), keep) << hex;
        EXPECT_EQ(contents(*d), drop) << hex;
    }
}

// Each call hands over a fresh array: changing or deleting one leaves the
// string and the other results alone.
TEST_F(VnStringSplit, ResultsAreIndependent)
{
    VnString s;
    s.setStringUtf8("a b a");
    std::unique_ptr<VnStringArray> first(s.splitAtWS());
    std::unique_ptr<VnStringArray> second(s.tokenize(nullptr));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.get(), second.get());
    EXPECT_TRUE(first->Append("c"));
    EXPECT_EQ(contents(*first), (Strs{"a", "b", "a", "c"}));
    EXPECT_EQ(contents(*second), (Strs{"a", "b", "a"}));
    first.reset();
    EXPECT_EQ(contents(*second), (Strs{"a", "b", "a"}));
    EXPECT_STREQ(s.getUtf8(), "a b a");
}
