// Trimming, cutting, byte removal/replacement, name cleaning and line-ending
// edits of StringBuffer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/Psdk.h"
#include "core/StringBuffer.h"

namespace {

std::string bytes(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

void load(StringBuffer& sb, const std::string& s)
{
    sb.clear();
    ASSERT_TRUE(sb.appendN(s.data(), (unsigned)s.size()));
}

// One in-place edit: input, expected content, expected return value.
struct EditCase {
    const char* name;
    std::string input;
    std::function<long long(StringBuffer&)> op;
    std::string expected;
    long long result;
};

void runCases(const std::vector<EditCase>& cases)
{
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        load(sb, c.input);
        long long r = c.op(sb);
        EXPECT_EQ(bytes(sb), c.expected);
        EXPECT_EQ(r, c.result);
        // The NUL after the content is part of the contract.
        EXPECT_EQ(sb.getString()[sb.getSize()], 0);
    }
}

template <class F>
std::function<long long(StringBuffer&)> none(F f)
{
    return [f](StringBuffer& sb) {
        f(sb);
        return 0LL;
    };
}

TEST(StringBufferEdit, Trimming)
{
    runCases({
        {"trim blanks both ends", " \ta b \t", [](StringBuffer& s) { return s.trim(); }, "a b", 4},
        {"trim only blanks", " \t  ", [](StringBuffer& s) { return s.trim(); }, "", 4},
        {"trim leaves CR LF", "\r a \n", [](StringBuffer& s) { return s.trim(); }, "\r a \n", 0},
        {"trim empty", "", [](StringBuffer& s) { return s.trim(); }, "", 0},
        {"trim2 white space", "\r\n\t a b \n", [](StringBuffer& s) { return s.trim2(); }, "a b", 6},
        {"trim2 keeps form feed and vtab", "\f\va\v", [](StringBuffer& s) { return s.trim2(); }, "\f\va\v", 0},
        {"trim3 quote and hyphen set", "'--x--'", [](StringBuffer& s) { return s.trim3(); }, "x", 6},
        {"trim3 all set bytes", "\"'*-/@a b@/-*'\"", [](StringBuffer& s) { return s.trim3(); }, "a b", 12},
        {"trim3 space not in set", " -x- ", [](StringBuffer& s) { return s.trim3(); }, " -x- ", 0},
        {"trimRight2", "  a \r\n\t", [](StringBuffer& s) { return s.trimRight2(); }, "  a", 4},
        {"trimTrailingCRLFs", "a \r\n\r\n", [](StringBuffer& s) { return s.trimTrailingCRLFs(); }, "a ", 4},
        {"trimTrailingCRLFs keeps blanks", "a\r\n ", [](StringBuffer& s) { return s.trimTrailingCRLFs(); },
         "a\r\n ", 0},
        {"trimInsideSpaces", " a \t\r\n b ", [](StringBuffer& s) { return s.trimInsideSpaces(); }, " a b ", 4},
        {"trimInsideSpaces tabs only", "\t\t", [](StringBuffer& s) { return s.trimInsideSpaces(); }, " ", 1},
        {"trimBefore inclusive", "key: value", none([](StringBuffer& s) { s.trimBefore(':', true); }), " value",
         0},
        {"trimBefore exclusive", "key: value", none([](StringBuffer& s) { s.trimBefore(':', false); }),
         ": value", 0},
        {"trimBefore uses first occurrence", "a:b:c", none([](StringBuffer& s) { s.trimBefore(':', true); }),
         "b:c", 0},
        {"trimBefore absent char", "abc", none([](StringBuffer& s) { s.trimBefore(':', true); }), "abc", 0},
        {"trimAfter exclusive", "a/b/c", none([](StringBuffer& s) { s.trimAfter('/', false); }), "a/b/", 0},
        {"trimAfter inclusive", "a/b/c", none([](StringBuffer& s) { s.trimAfter('/', true); }), "a/b", 0},
    });
}

TEST(StringBufferEdit, Cutting)
{
    runCases({
        {"chopAt inside", "abcdef", none([](StringBuffer& s) { s.chopAt(2); }), "ab", 0},
        {"chopAt at length", "abc", none([](StringBuffer& s) { s.chopAt(3); }), "abc", 0},
        {"chopAtFirstChar", "a;b;c", [](StringBuffer& s) { return (long long)s.chopAtFirstChar(';'); }, "a", 1},
        {"chopAtFirstChar absent", "abc", [](StringBuffer& s) { return (long long)s.chopAtFirstChar(';'); },
         "abc", 0},
        {"chopAtLastChar", "a;b;c", [](StringBuffer& s) { return (long long)s.chopAtLastChar(';'); }, "a;b", 1},
        {"chopAtSubstr drop", "head\r\n\r\nbody",
         [](StringBuffer& s) { return (long long)s.chopAtSubstr("\r\n\r\n", false); }, "head", 1},
        {"chopAtSubstr keep", "head\r\n\r\nbody",
         [](StringBuffer& s) { return (long long)s.chopAtSubstr("\r\n\r\n", true); }, "head\r\n\r\n", 1},
        {"chopAtSubstr empty needle", "abc", [](StringBuffer& s) { return (long long)s.chopAtSubstr("", true); },
         "abc", 0},
        {"chopAtSubstr null needle", "abc",
         [](StringBuffer& s) { return (long long)s.chopAtSubstr(nullptr, true); }, "abc", 0},
        {"chopAtSubstr absent", "abc", [](StringBuffer& s) { return (long long)s.chopAtSubstr("x", false); },
         "abc", 0},
        {"shorten", "abcdef", none([](StringBuffer& s) { s.shorten(2); }), "abcd", 0},
        {"shorten beyond length", "abc", none([](StringBuffer& s) { s.shorten(10); }), "", 0},
        {"removeChunk middle", "abcdefg", [](StringBuffer& s) { return (long long)s.removeChunk(2, 3); }, "abfg",
         4},
        {"removeChunk past end", "abcdefg", [](StringBuffer& s) { return (long long)s.removeChunk(5, 3); },
         "abcdefg", 7},
        {"removeChunk start at length", "abc", [](StringBuffer& s) { return (long long)s.removeChunk(3, 0); },
         "abc", 3},
        {"removeChunk overflowing count", "abc",
         [](StringBuffer& s) { return (long long)s.removeChunk(1, 0xFFFFFFFFu); }, "abc", 3},
        // Bytes after an embedded NUL behind the chunk are kept.
        {"removeChunk keeps bytes past a NUL", std::string("abXY\0cd", 7),
         [](StringBuffer& s) { return (long long)s.removeChunk(2, 2); }, std::string("ab\0cd", 5), 5},
    });
}

TEST(StringBufferEdit, RemovingAndReplacingBytes)
{
    runCases({
        {"removeCharOccurances", "a-b--c-", [](StringBuffer& s) { return (long long)s.removeCharOccurances('-'); },
         "abc", 4},
        {"removeCharOccurances NUL", std::string("a\0b", 3),
         [](StringBuffer& s) { return (long long)s.removeCharOccurances('\0'); }, "ab", 1},
        {"eliminateChar from index", "a,b,c,d", [](StringBuffer& s) { return (long long)s.eliminateChar(',', 4); },
         "a,b,cd", 6},
        {"eliminateChar start beyond", "a,b", [](StringBuffer& s) { return (long long)s.eliminateChar(',', 9); },
         "a,b", 3},
        {"removeFws", " a\tb\r\nc ", [](StringBuffer& s) { return (long long)s.removeFws(); }, "abc", 3},
        {"drop8bitChars", "a\xC3\xA9z\xFF", [](StringBuffer& s) { return (long long)s.drop8bitChars(); }, "az",
         2},
        {"dropNonNumeric", "+1 (555) 12-34", [](StringBuffer& s) { return (long long)s.dropNonNumeric(); },
         "1 555 1234", 10},
        {"replaceNullsWithSpaces", std::string("a\0b\0c", 5), none([](StringBuffer& s) { s.replaceNullsWithSpaces(); }),
         "a b c", 0},
        {"replaceCharAnsi", "a.b.c", [](StringBuffer& s) { return (long long)s.replaceCharAnsi('.', '/'); },
         "a/b/c", 2},
        {"replaceChar5", "a<b>c:d|e\"f?", none([](StringBuffer& s) { s.replaceChar5("<>:|\"", '_'); }),
         "a_b_c_d_e_f?", 0},
        {"replaceChar10 uses ten entries", "0123456789x",
         none([](StringBuffer& s) { s.replaceChar10("0123456789", '#'); }), "##########x", 0},
        // A set shorter than the count ends at its NUL: NUL bytes in the
        // content are not replaced by the terminator.
        {"replaceChar20 short set", std::string("ab\0c", 4), none([](StringBuffer& s) { s.replaceChar20("ab", '-'); }),
         std::string("--\0c", 4), 0},
        {"replaceChar5 null set", "abc", none([](StringBuffer& s) { s.replaceChar5(nullptr, '-'); }), "abc", 0},
        {"replaceCharInOccurances", "x a-b y a-b a",
         [](StringBuffer& s) { return (long long)s.replaceCharInOccurances("a-b", '-', '+'); }, "x a+b y a+b a",
         2},
        {"replaceCharInOccurances non-overlapping", "aaaa",
         [](StringBuffer& s) { return (long long)s.replaceCharInOccurances("aa", 'a', 'b'); }, "bbbb", 2},
        {"replaceCharInOccurances empty needle", "abc",
         [](StringBuffer& s) { return (long long)s.replaceCharInOccurances("", 'a', 'b'); }, "abc", 0},
        {"unescape", "a\\,b\\\\c\\", none([](StringBuffer& s) { s.unescape(); }), "a,b\\c", 0},
        {"toAlphaNumUsAscii", "\xE9-1", none([](StringBuffer& s) { s.toAlphaNumUsAscii(); }), "i01", 0},
        {"toAlphaNumUsAscii ranges", "\xB0\xB9\xC1\xDA\xE1\xFA\xC0\xDB\xE0\xFB\xAF aZ9",
         none([](StringBuffer& s) { s.toAlphaNumUsAscii(); }), "09AZaz000000aZ9", 0},
    });
}

TEST(StringBufferEdit, CleaningForNames)
{
    runCases({
        {"xml tag chars", "a b<c>!-.:_\xC3\xA9/=9",
         [](StringBuffer& s) { return (long long)s.removeInvalidXmlTagChars(); }, "abc!-.:_\xC3\xA9" "9", 11},
        {"filename chars", "a\\b:c?.txt", [](StringBuffer& s) { return (long long)s.removeInvalidFilenameChars(); },
         "a/b:c.txt", 9},
        {"filename keeps quotes", "*\"x<>|\"", [](StringBuffer& s) { return (long long)s.removeInvalidFilenameChars(); },
         "\"x\"", 3},
        {"stripDirectory mixed separators", "C:\\dir/sub\\file.txt", none([](StringBuffer& s) { s.stripDirectory(); }),
         "file.txt", 0},
        {"stripDirectory none", "file.txt", none([](StringBuffer& s) { s.stripDirectory(); }), "file.txt", 0},
        {"stripDirectory trailing slash", "dir/", none([](StringBuffer& s) { s.stripDirectory(); }), "", 0},
    });
}

TEST(StringBufferEdit, LineEndingsAndIndent)
{
    runCases({
        {"toCRLF mixed", "a\r\nb\rc\n", [](StringBuffer& s) { return (long long)s.toCRLF(); }, "a\r\nbc\r\n", 4},
        {"toCRLF no LF", "a\rb\r", [](StringBuffer& s) { return (long long)s.toCRLF(); }, "ab", 2},
        {"toCRLF idempotent on CRLF", "a\r\nb\r\n", [](StringBuffer& s) { return (long long)s.toCRLF(); },
         "a\r\nb\r\n", 4},
        {"toLF", "a\r\nb\rc\r\n", [](StringBuffer& s) { return (long long)s.toLF(); }, "a\nb\rc\n", 2},
        {"toLF CR CR LF", "\r\r\n", [](StringBuffer& s) { return (long long)s.toLF(); }, "\r\n", 1},
        {"appendLineEnding", "a", [](StringBuffer& s) { return (long long)s.appendLineEnding(); }, "a\n", 1},
        {"indent", "a\nb\n", none([](StringBuffer& s) { s.indent(' ', 2); }), "  a\n  b\n  ", 0},
        {"indent zero", "a\nb", none([](StringBuffer& s) { s.indent(' ', 0); }), "a\nb", 0},
        {"indent empty", "", none([](StringBuffer& s) { s.indent(' ', 3); }), "", 0},
        // The prefix itself is not indented again.
        {"indent with LF prefix", "a\nb", none([](StringBuffer& s) { s.indent('\n', 1); }), "\na\n\nb", 0},
    });
}

TEST(StringBufferEdit, RemovalsKeepTheHeapBlock)
{
    StringBuffer sb;
    std::string text(300, 'x');
    text = "  " + text + "  ";
    load(sb, text);
    unsigned cap = sb.getCapacity();
    ASSERT_GT(cap, 0u);
    EXPECT_EQ(sb.trim(), 4);
    EXPECT_EQ(sb.getCapacity(), cap);
    EXPECT_EQ(sb.removeCharOccurances('x'), 300);
    EXPECT_EQ(sb.getCapacity(), cap);
    EXPECT_EQ(sb.getSize(), 0u);
}

TEST(StringBufferEdit, LargeGrowingEdits)
{
    // Enough lines that toCRLF and indent move the content to a new block.
    std::string in;
    std::string crlf;
    std::string indented = "> ";
    for (int i = 0; i < 500; ++i) {
        in += "line\n";
        crlf += "line\r\n";
        indented += "line\n> ";
    }
    StringBuffer sb;
    load(sb, in);
    EXPECT_EQ(sb.toCRLF(), 500);
    EXPECT_EQ(bytes(sb), crlf);
    EXPECT_EQ(sb.toLF(), 500);
    EXPECT_EQ(bytes(sb), in);
    sb.indent('>', 1);
    sb.replaceAllOccurances(">", "> ");
    EXPECT_EQ(bytes(sb), indented);
}

TEST(StringBufferEdit, ReplaceCharUtf8)
{
    struct Case {
        const char* name;
        std::string input;
        char a;
        char b;
        std::string expected;
    };
    // Non-ASCII arguments are windows-1252 characters here.
    Psdk::setAnsiCodePage(1252);
    std::vector<Case> cases = {
        {"ascii text", "a/b/c", '/', '\\', "a\\b\\c"},
        {"ascii args in utf-8 text", "\xC3\xA9/\xE2\x82\xAC/", '/', '-', "\xC3\xA9-\xE2\x82\xAC-"},
        {"absent", "\xC3\xA9x", '/', '-', "\xC3\xA9x"},
        // 0xA9 occurs as a continuation byte of both characters; only the
        // whole character U+00A9 is replaced, e-acute stays intact.
        {"non-ascii arg replaces whole characters", "\xC3\xA9\xC2\xA9", (char)0xA9, 'c', "\xC3\xA9" "c"},
        {"non-ascii replacement", "a\xC3\xA9_", '_', (char)0xE9, "a\xC3\xA9\xC3\xA9"},
        {"non-ascii replacement in ascii text", "a_", '_', (char)0xE9, "a\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        load(sb, c.input);
        sb.replaceCharUtf8(c.a, c.b);
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

TEST(StringBufferEdit, EmptyBufferOperationsAreNoOps)
{
    StringBuffer sb;
    EXPECT_EQ(sb.trim(), 0);
    EXPECT_EQ(sb.trim2(), 0);
    EXPECT_EQ(sb.trimInsideSpaces(), 0);
    EXPECT_FALSE(sb.chopAtFirstChar('a'));
    EXPECT_EQ(sb.removeChunk(0, 0), 0u);
    EXPECT_EQ(sb.toCRLF(), 0);
    EXPECT_EQ(sb.toLF(), 0);
    sb.shorten(3);
    sb.unescape();
    sb.stripDirectory();
    EXPECT_EQ(sb.getSize(), 0u);
    EXPECT_STREQ(sb.getString(), "");
}

}  // namespace
