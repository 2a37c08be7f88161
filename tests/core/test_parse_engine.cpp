// ParseEngine cursor operations and ParamString placeholders.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/ParamString.h"
#include "core/ParseEngine.h"
#include "core/StringBuffer.h"
#include "VornTestSupport.h"

namespace {

std::string rest(const ParseEngine& pe) { return std::string(pe.m_data + pe.m_cursor); }

// One capture: text, operation, expected captured bytes, expected rest of the
// text at the cursor, expected result.
struct CaptureCase {
    const char* name;
    std::string text;
    std::function<bool(ParseEngine&, StringBuffer&)> op;
    std::string captured;
    std::string after;
    bool result;
};

TEST(ParseEngine, Captures)
{
    // The double-quote byte is the second half of a JIS X 0208 character; had
    // it opened a value, the capture would stop at the '>' inside t="x>y".
    const std::string iso = "<p \x1b$B\x30\"\x1b(B t=\"x>y\">";
    std::vector<CaptureCase> cases = {
        {"to next char", "a,b", [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextChar(',', o); },
         "a", ",b", true},
        {"to next char, absent", "abc", [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextChar(',', o); },
         "abc", "", true},
        {"unquoted skips quoted delimiter", "a=\"x;y\";b",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextUnquotedChar(';', o); }, "a=\"x;y\"", ";b",
         true},
        {"unquoted, apostrophes hide double quote", "a='x\";y';b",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextUnquotedChar(';', o); }, "a='x\";y'", ";b",
         true},
        {"unquoted, unclosed quote falls back", "a=\"x;y",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextUnquotedChar(';', o); }, "a=\"x", ";y", true},
        {"unescaped skips escaped delimiter", "a\\,b,c",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextUnescapedChar(',', o); }, "a\\,b", ",c", true},
        {"unescaped, trailing backslash", "ab\\",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextUnescapedChar(',', o); }, "ab\\", "", true},
        {"html tag with quoted >", "<a href=\"x>y\" t='>'>rest",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToEndOfHtmlTag('>', o); },
         "<a href=\"x>y\" t='>'", ">rest", true},
        {"html tag, ISO-2022-JP quote byte is a character half", iso,
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToEndOfHtmlTag('>', o); },
         iso.substr(0, iso.size() - 1), ">", true},
        {"html tag, unclosed quote falls back", "<a b=\"x>y",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToEndOfHtmlTag('>', o); }, "<a b=\"x", ">y", true},
        {"to next of set", "key: value",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNext(":;", o) == 3; }, "key", ": value", true},
        {"to next of empty set does nothing", "abc",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNext("", o) == 0; }, "", "abc", true},
        {"to next, set limited to 2 bytes", "ab;c,d",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNext2(",;:", o); }, "ab", ";c,d", true},
        {"to next, short set is not overread", "ab;c",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNext7(";", o); }, "ab", ";c", true},
        {"skip backslash", "a\\;b;c",
         [](ParseEngine& pe, StringBuffer& o) { return pe.captureToNextSkipBackslash(";", o) == 4; }, "a\\;b", ";c",
         true},
        {"seek and copy", "xxENDyy", [](ParseEngine& pe, StringBuffer& o) { return pe.seekAndCopy("end", o); },
         "xxEND", "yy", true},
        {"seek and copy, absent", "xxyy", [](ParseEngine& pe, StringBuffer& o) { return pe.seekAndCopy("end", o); },
         "", "xxyy", false},
        {"balanced copy", "a(b)c)d",
         [](ParseEngine& pe, StringBuffer& o) { return pe.seekAndCopyToClosing('(', ')', 1, o); }, "a(b)c)", "d",
         true},
        {"balanced copy, unbalanced", "a(b",
         [](ParseEngine& pe, StringBuffer& o) { return pe.seekAndCopyToClosing('(', ')', 1, o); }, "a(b", "", false},
        {"balanced copy, depth 0", "abc",
         [](ParseEngine& pe, StringBuffer& o) { return pe.seekAndCopyToClosing('(', ')', 0, o); }, "", "abc", true},
        {"one char", "xy", [](ParseEngine& pe, StringBuffer& o) { pe.captureChar(o); return true; }, "x", "y", true},
        {"one char at end", "", [](ParseEngine& pe, StringBuffer& o) { pe.captureChar(o); return true; }, "", "",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseEngine pe(c.text.c_str());
        StringBuffer out("pre:");
        EXPECT_EQ(c.op(pe, out), c.result);
        EXPECT_EQ(std::string(out.getString()), "pre:" + c.captured);
        EXPECT_EQ(rest(pe), c.after);
    }
}

TEST(ParseEngine, BalancedCopyLongerThanStagingBlock)
{
    std::string body(300, 'x');
    std::string text = "(" + body + ")tail";
    ParseEngine pe(text.c_str());
    pe.consumeOneChar();
    StringBuffer out;
    EXPECT_TRUE(pe.seekAndCopyToClosing('(', ')', 1, out));
    EXPECT_EQ(std::string(out.getString()), body + ")");
    EXPECT_EQ(rest(pe), "tail");
}

TEST(ParseEngine, CaptureToNextCharTwiceAppendsNothingMore)
{
    ParseEngine pe("a,b");
    StringBuffer out;
    pe.captureToNextChar(',', out);
    pe.captureToNextChar(',', out);
    EXPECT_STREQ(out.getString(), "a");
    EXPECT_EQ(pe.m_cursor, 1);
}

TEST(ParseEngine, Skips)
{
    ParseEngine pe("abc;d");
    EXPECT_FALSE(pe.skipUntilChar2(',', ';'));
    EXPECT_EQ(rest(pe), ";d");
    pe.setString("abc,d");
    EXPECT_TRUE(pe.skipUntilChar2(',', ';'));
    EXPECT_EQ(rest(pe), ",d");
    pe.setString("abc");
    EXPECT_TRUE(pe.skipUntilChar2(',', ';'));
    EXPECT_TRUE(pe.atEnd());

    pe.setString("  \t x");
    pe.skipChars(" \t");
    EXPECT_EQ(rest(pe), "x");
    pe.setString("aaab");
    pe.skipUntilNotChar('a');
    EXPECT_EQ(rest(pe), "b");
    pe.setString("ab\r\n \tc");
    pe.consumeOneChar();
    pe.consumeOneChar();
    pe.skipUntilNotChar4('\r', '\n', ' ', '\t');
    EXPECT_EQ(rest(pe), "c");
    pe.setString("hello world");
    pe.skipUntil(" ");
    EXPECT_EQ(rest(pe), " world");
    pe.skipUntilChar('z');
    EXPECT_TRUE(pe.atEnd());
    EXPECT_EQ(pe.consumeOneChar(), 0);
    EXPECT_TRUE(pe.atEnd());

    pe.setString("a(b)c)d");
    EXPECT_EQ(pe.skipUntilCloseParen(), ')');
    EXPECT_EQ(rest(pe), ")d");
    pe.setString("a(b");
    EXPECT_EQ(pe.skipUntilCloseParen(), 0);
    EXPECT_TRUE(pe.atEnd());
}

TEST(ParseEngine, LookaheadDoesNotMove)
{
    ParseEngine pe("ab=c;d");
    EXPECT_TRUE(pe.lookaheadForChar('=', ";"));
    EXPECT_FALSE(pe.lookaheadForChar('d', ";"));
    EXPECT_FALSE(pe.lookaheadForChar('z', nullptr));
    // The stop set is tested before the wanted byte.
    EXPECT_FALSE(pe.lookaheadForChar('=', "="));
    EXPECT_EQ(pe.m_cursor, 0);
}

TEST(ParseEngine, CaptureInteger)
{
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        int value;
        const char* after;
    };
    const Case cases[] = {
        {"digits then letters", "123abc", true, 123, "abc"},
        {"sign is not accepted", "-5", false, 0, "-5"},
        {"empty", "", false, 0, ""},
        {"overflow", "99999999999x", false, 0, "x"},
        {"largest int", "2147483647", true, 2147483647, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParseEngine pe(c.text);
        int v = 77;
        EXPECT_EQ(pe.captureInteger(v), c.ok);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(rest(pe), c.after);
    }
}

TEST(ParseEngine, Seeks)
{
    ParseEngine pe("xx abc ABC yy");
    EXPECT_FALSE(pe.seek(""));
    EXPECT_FALSE(pe.seek(nullptr));
    EXPECT_TRUE(pe.seekAndSkipExact("ABC"));
    EXPECT_EQ(rest(pe), " yy");
    pe.setString("xx abc yy");
    EXPECT_FALSE(pe.seekAndSkipExact("ABC"));
    EXPECT_EQ(pe.m_cursor, 0);
    EXPECT_TRUE(pe.seek("ABC"));
    EXPECT_EQ(rest(pe), "abc yy");
    EXPECT_TRUE(pe.seekAndSkip("ABC"));
    EXPECT_EQ(rest(pe), " yy");
    EXPECT_FALSE(pe.seek("abc"));
    EXPECT_EQ(rest(pe), " yy");
}

TEST(ParseEngine, TextReplacementAndAppend)
{
    ParseEngine pe("abc");
    pe.consumeOneChar();
    EXPECT_TRUE(pe.peAppend("def"));
    EXPECT_EQ(rest(pe), "bcdef");
    EXPECT_FALSE(pe.peAppend(nullptr));
    EXPECT_FALSE(pe.appendN("x", 0));
    // Grow past the inline area so the text moves; the data pointer follows.
    std::string big(500, 'q');
    EXPECT_TRUE(pe.appendN(big.data(), (unsigned)big.size()));
    EXPECT_EQ(rest(pe), "bcdef" + big);

    pe.setString("x-y-z");
    pe.consumeOneChar();
    pe.eliminateChar('-');
    EXPECT_STREQ(pe.getBuffer().getString(), "xyz");
    EXPECT_EQ(rest(pe), "yz");

    // Resetting to its own buffer keeps the text and rewinds.
    pe.setStringSb(pe.getBuffer());
    EXPECT_EQ(rest(pe), "xyz");
    StringBuffer other("new");
    pe.setStringSb(other);
    EXPECT_EQ(rest(pe), "new");
}

TEST(ParseEngine, EmbeddedNulEndsEveryScan)
{
    DataBuffer db;
    db.append("ab\0cd", 5);
    ParseEngine pe(db);
    StringBuffer out;
    pe.captureToNextChar('d', out);
    EXPECT_STREQ(out.getString(), "ab");
    EXPECT_TRUE(pe.atEnd());
    EXPECT_EQ(pe.consumeOneChar(), 0);
    EXPECT_FALSE(pe.seek("cd"));
    EXPECT_EQ(pe.m_cursor, 2);
}

TEST(ParseEngine, FileConstructor)
{
    std::string dir = vorntest::makeTempDir("pe");
    std::string path = dir + "/t.txt";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("\xEF\xBB\xBFline one", f);
    fclose(f);
    bool ok = false;
    ParseEngine pe(path.c_str(), ok, nullptr);
    EXPECT_TRUE(ok);
    EXPECT_EQ(rest(pe), "line one");

    ParseEngine missing((dir + "/none").c_str(), ok, nullptr);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(missing.atEnd());
    vorntest::removeTree(dir);
}

// Every operation on texts made of the bytes the scanners treat specially:
// the cursor never passes the terminating NUL and nothing reads beyond it.
TEST(ParseEngine, ArbitraryTextsStayInBounds)
{
    const char alphabet[] = "\"'\\()<>;,=$B(\x1b ab";
    unsigned seed = 12345;
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int round = 0; round < 400; ++round) {
        std::string text;
        int len = (int)(next() % 40);
        for (int i = 0; i < len; ++i)
            text += alphabet[next() % (sizeof(alphabet) - 1)];
        for (int op = 0; op < 24; ++op) {
            ParseEngine pe(text.c_str());
            pe.m_cursor = (int)(next() % (text.size() + 1));
            StringBuffer out;
            int v;
            switch (op) {
            case 0: pe.captureToNextUnquotedChar(';', out); break;
            case 1: pe.captureToEndOfHtmlTag('>', out); break;
            case 2: pe.captureToNextUnescapedChar(',', out); break;
            case 3: pe.captureToNextSkipBackslash(";,", out); break;
            case 4: pe.seekAndCopyToClosing('(', ')', 1, out); break;
            case 5: pe.seekAndCopyToClosing('(', ')', -1, out); break;
            case 6: pe.skipUntilCloseParen(); break;
            case 7: pe.skipUntilChar2(';', ','); break;
            case 8: pe.captureInteger(v); break;
            case 9: pe.seekAndCopy("\x1b(B", out); break;
            case 10: pe.seekAndSkip("ab"); break;
            case 11: pe.lookaheadForChar('=', ";"); break;
            case 12: pe.captureToNext7(";", out); break;
            case 13: pe.skipUntilNotChar4(' ', 'a', 'b', '('); break;
            default: pe.consumeOneChar(); pe.captureChar(out); break;
            }
            ASSERT_GE(pe.m_cursor, 0);
            ASSERT_LE((size_t)pe.m_cursor, text.size()) << "op " << op << " on " << text;
            ASSERT_LE(out.getSize(), text.size());
        }
    }
}

// ---- ParamString ----

TEST(ParamString, HeaderValueRoundTrip)
{
    ParamString ps;
    ps.setString("text/plain; name=\"a;b.txt\"; x=1", false);
    EXPECT_STREQ(ps.getString(), "text/plain; name=<[[0]]>; x=1");
    ASSERT_EQ(ps.getNumParams(), 1);
    EXPECT_STREQ(ps.getParam(0), "a;b.txt");
    EXPECT_EQ(ps.getParam(1), nullptr);
    EXPECT_EQ(ps.getParam(-1), nullptr);

    StringBuffer sb(ps.getString());
    ps.expand(sb, true);
    EXPECT_STREQ(sb.getString(), "text/plain; name=\"a;b.txt\"; x=1");
    StringBuffer bare(ps.getString());
    ps.expand(bare, false);
    EXPECT_STREQ(bare.getString(), "text/plain; name=a;b.txt; x=1");
}

TEST(ParamString, Runs)
{
    struct Case {
        const char* name;
        const char* text;
        bool escapes;
        const char* expected;
        std::vector<std::string> params;
    };
    const std::vector<Case> cases = {
        {"escaped quote", "a=\"x\\\"y\"", true, "a=<[[0]]>", {"x\"y"}},
        {"escaped other byte kept as pair", "a=\"x\\ny\"", true, "a=<[[0]]>", {"x\\ny"}},
        {"escapes off", "a=\"x\\\"y\"", false, "a=<[[0]]>y<[[1]]>", {"x\\", ""}},
        {"line feed ends a run and is dropped", "a=\"x\nb", false, "a=<[[0]]>b", {"x"}},
        {"carriage return ends a run", "a=\"x\rb", false, "a=<[[0]]>b", {"x"}},
        {"unclosed run is closed at the end", "a=\"xyz", false, "a=<[[0]]>", {"xyz"}},
        {"two runs", "\"p\";\"q\"", false, "<[[0]]>;<[[1]]>", {"p", "q"}},
        {"trailing backslash stays in a complete run", "a=\"x\\", true, "a=<[[0]]>", {"x\\"}},
        {"no quotes", "plain", true, "plain", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParamString ps;
        ps.setString(c.text, c.escapes);
        EXPECT_STREQ(ps.getString(), c.expected);
        ASSERT_EQ(ps.getNumParams(), (int)c.params.size());
        for (size_t i = 0; i < c.params.size(); ++i)
            EXPECT_EQ(std::string(ps.getParam((int)i)), c.params[i]);
    }
}

TEST(ParamString, ResetAndEmptyInputs)
{
    ParamString ps;
    ps.setString("a=\"b\"", false);
    ps.setString(nullptr, false);
    EXPECT_STREQ(ps.getString(), "");
    EXPECT_EQ(ps.getNumParams(), 0);
    ps.setString("a=\"b\"", false);
    ps.setString("", false);
    EXPECT_EQ(ps.getNumParams(), 0);
}

TEST(ParamString, ExpandTakesParameterTextLiterally)
{
    ParamString ps;
    ps.setString("\"<[[1]]>\" \"z\"", false);
    ASSERT_EQ(ps.getNumParams(), 2);
    StringBuffer sb(ps.getString());
    ps.expand(sb, false);
    EXPECT_STREQ(sb.getString(), "<[[1]]> z");
    // A placeholder with no parameter behind it is left alone.
    StringBuffer other("<[[7]]> <[[x]]> <[[0]]");
    ps.expand(other, true);
    EXPECT_STREQ(other.getString(), "<[[7]]> <[[x]]> <[[0]]");
}

}  // namespace
