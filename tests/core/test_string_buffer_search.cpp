// StringBuffer searching, comparing, replacing and extraction.
#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "core/StringBuffer.h"

namespace {

// Takes the size from the buffer, so bytes after an embedded NUL take part in the comparison too.
std::string contentOf(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

// Left-to-right, non-overlapping replacement: the reference the fast paths
// are checked against.
std::string refReplaceAll(std::string text, const std::string& find, const std::string& repl,
                          bool noCase, int& count)
{
    // Folds ASCII letters alone and never changes the length, so an offset found in the folded
    // copy is valid in the original text. Bytes above 0x7F stay distinct, the rule the no-case
    // replacement is held to.
    auto fold = [noCase](std::string s) {
        if (noCase)
            for (char& c : s)
                if (c >= 'A' && c <= 'Z')
                    c = char(c + 32);
        return s;
    };
    // The search runs on the folded copies while the output is cut from the unfolded text, so
    // whatever is not replaced keeps its letter case.
    std::string hay = fold(text), needle = fold(find), out;
    count = 0;
    size_t pos = 0;
    // Needs a non-empty search text: an empty one would match at pos again and again without
    // moving it. The list of search texts used with this function has no empty entry.
    for (;;) {
        size_t hit = hay.find(needle, pos);
        if (hit == std::string::npos)
            break;
        out.append(text, pos, hit - pos);
        out += repl;
        ++count;
        // Continues behind the match, which rules out overlaps: "aa" in "aaaa" is hit at 0 and 2,
        // not at 1.
        pos = hit + needle.size();
    }
    out.append(text, pos, std::string::npos);
    return count ? out : text;
}

// ---- tests and searches ----

TEST(StringBufferSearch, CharacterTests)
{
    StringBuffer sb("Hello, World");
    EXPECT_TRUE(sb.containsChar('W'));
    EXPECT_FALSE(sb.containsChar('w'));
    // The terminating zero does not count as content.
    EXPECT_FALSE(sb.containsChar(0));
    EXPECT_FALSE(StringBuffer().containsChar('a'));

    EXPECT_TRUE(sb.containsAnyOf("xyz,"));
    EXPECT_FALSE(sb.containsAnyOf("xyz"));
    // An empty or null set matches nothing, in contrast to containsSubstring, for which the empty
    // string is found in any text.
    EXPECT_FALSE(sb.containsAnyOf(""));
    EXPECT_FALSE(sb.containsAnyOf(nullptr));
    EXPECT_FALSE(StringBuffer().containsAnyOf("a"));

    // Both limits belong to the range; the text has an "H", which is the upper one.
    EXPECT_TRUE(sb.containsCharInRange('A', 'H'));
    EXPECT_FALSE(sb.containsCharInRange('0', '9'));
    StringBuffer high("ab\xE9");
    // Compared as unsigned bytes: 0xE9 lies in 0xC0..0xFF.
    EXPECT_TRUE(high.containsCharInRange((char)0xC0, (char)0xFF));
    // 0xE9 lies above 0xBF and the two letters lie below 0x80, so no byte falls in this range.
    EXPECT_FALSE(high.containsCharInRange((char)0x80, (char)0xBF));

    StringBuffer counts("a,b,,c");
    EXPECT_EQ(counts.countCharOccurances(','), 3u);
    EXPECT_EQ(counts.countCharOccurances('z'), 0u);
    // The result points into the text, so it reads as everything from the last comma to the end.
    EXPECT_STREQ(counts.findLastChar(','), ",c");
    EXPECT_EQ(counts.findLastChar('z'), nullptr);
}

TEST(StringBufferSearch, Substrings)
{
    StringBuffer sb("Content-Type: text/HTML; charset=utf-8");
    EXPECT_TRUE(sb.containsSubstring("text/"));
    // An empty search text is found, a null one is not. The no-case form below keeps the same
    // distinction.
    EXPECT_TRUE(sb.containsSubstring(""));
    EXPECT_FALSE(sb.containsSubstring(nullptr));
    EXPECT_FALSE(sb.containsSubstring("text/html"));
    EXPECT_TRUE(sb.containsSubstringNoCase("TEXT/html"));
    EXPECT_TRUE(sb.containsSubstringNoCase(""));
    EXPECT_FALSE(sb.containsSubstringNoCase(nullptr));
    // "Content-Type: " takes 14 bytes and "text/HTML; " another 11, which puts "charset" at 25.
    // The "utf" looked up further down follows 8 bytes later, at 33.
    EXPECT_EQ(sb.indexOf("charset"), 25);
    EXPECT_EQ(sb.indexOf("nope"), -1);
    EXPECT_EQ(sb.indexOf(nullptr), -1);
    EXPECT_EQ(sb.indexOfNoCase("CHARSET"), 25);
    EXPECT_EQ(sb.indexOfNoCase(nullptr), -1);
    // The pointer lies in the buffer's own storage and is not a copy, so a change to the text can
    // make it stale.
    EXPECT_EQ(sb.findSubstr("utf"), sb.getString() + 33);
    EXPECT_EQ(sb.findSubstr(nullptr), nullptr);

    // Only the bytes before an embedded NUL are searched.
    StringBuffer withNul("ab");
    // Adds a real zero byte between "ab" and "cd". The text after it is in the buffer but beyond
    // the reach of these searches.
    withNul.appendChar(0);
    withNul.append("cd");
    EXPECT_FALSE(withNul.containsSubstring("cd"));
    EXPECT_FALSE(withNul.containsChar('c'));
}

TEST(StringBufferSearch, ByteClassesAndWildcards)
{
    EXPECT_TRUE(StringBuffer("").is7bit(0));
    EXPECT_TRUE(StringBuffer("plain").is7bit(0));
    StringBuffer mixed("ab\xC3\xA9");
    // The argument limits how many leading bytes are looked at, and 0 means all of them. With 2
    // just "ab" is seen, with 3 the byte 0xC3 comes into view, and 100 on this four-byte text
    // stops at its end.
    EXPECT_FALSE(mixed.is7bit(0));
    EXPECT_TRUE(mixed.is7bit(2));
    EXPECT_FALSE(mixed.is7bit(3));
    EXPECT_FALSE(mixed.is7bit(100));

    // Each byte must be a digit, which holds trivially for an empty text. A caller that needs a
    // number has to test for emptiness itself. A minus sign is not accepted.
    EXPECT_TRUE(StringBuffer("").isDecimalNumber());
    EXPECT_TRUE(StringBuffer("0123").isDecimalNumber());
    EXPECT_FALSE(StringBuffer("12a").isDecimalNumber());
    EXPECT_FALSE(StringBuffer("-1").isDecimalNumber());

    StringBuffer name("Report.TXT");
    EXPECT_TRUE(name.matches("*.TXT", true));
    // The second argument asks for a case-sensitive match; with false the same kind of pattern
    // accepts "TXT" for "txt".
    EXPECT_FALSE(name.matches("*.txt", true));
    EXPECT_TRUE(name.matches("*.txt", false));
    EXPECT_FALSE(name.matches(nullptr, false));
}

// ---- comparisons ----

TEST(StringBufferCompare, EqualityTable)
{
    StringBuffer abc("aBc");
    StringBuffer empty;
    StringBuffer abcCopy("aBc");
    StringBuffer ABC("ABC");
    EXPECT_TRUE(abc.equals(abcCopy));
    EXPECT_FALSE(abc.equals(ABC));
    EXPECT_TRUE(abc.equals("aBc"));
    EXPECT_FALSE(abc.equals("aB"));
    // A null pointer is treated as empty text, so it equals the empty buffer and no other. The
    // cast selects the const char* overload, as equals also takes a StringBuffer.
    EXPECT_FALSE(abc.equals((const char*)nullptr));
    EXPECT_TRUE(empty.equals((const char*)nullptr));
    EXPECT_TRUE(abc.equalsIgnoreCase("ABC"));
    EXPECT_TRUE(abc.equalsIgnoreCase(ABC));
    EXPECT_FALSE(abc.equalsIgnoreCase("ABCD"));
    EXPECT_TRUE(empty.equalsIgnoreCase((const char*)nullptr));
    EXPECT_FALSE(abc.equalsIgnoreCase((const char*)nullptr));
    // Only ASCII folds: Latin-1 letters stay distinct.
    EXPECT_FALSE(StringBuffer("\xE9").equalsIgnoreCase("\xC9"));

    EXPECT_TRUE(abc.equalsIgnoreCase2("abc", 3));
    // The length has to agree with the size of the buffer: three bytes do not equal four, whatever
    // the pointer holds.
    EXPECT_FALSE(abc.equalsIgnoreCase2("abc", 4));
    // This form differs from equals on empty input: with length 0 an empty buffer matches a null
    // pointer but not an empty string. Callers may depend on either answer, so both are pinned.
    EXPECT_FALSE(empty.equalsIgnoreCase2("", 0));
    EXPECT_TRUE(empty.equalsIgnoreCase2(nullptr, 0));
    EXPECT_FALSE(abc.equalsIgnoreCase2(nullptr, 3));

    EXPECT_EQ(abc.compare("aBc"), 0);
    // Just the sign of the result is part of the contract. "aBc" sorts before "b", and after "ABC"
    // because "a" (0x61) is greater than "A" (0x41).
    EXPECT_LT(abc.compare("b"), 0);
    EXPECT_GT(abc.compare("ABC"), 0);
    EXPECT_EQ(abc.compareNoCase("ABC"), 0);
    EXPECT_LT(abc.compareNoCase("abd"), 0);
    // Null sorts like an empty text, in front of anything that has content.
    EXPECT_GT(abc.compareNoCase(nullptr), 0);
}

TEST(StringBufferCompare, PrefixAndSuffixTable)
{
    struct Case {
        const char* name;
        const char* text;
        const char* probe;
        // Read by the two N forms; the other four calls use the probe up to its terminator.
        unsigned n;
        bool begins, beginsIc, beginsN, beginsIcN, ends, endsIc;
    };
    // In the row with n = 2, "abX" and "abc" agree on the two bytes compared, so the N forms
    // succeed where the full prefix test fails. With n = 10 on two equal three-byte texts the
    // comparison ends at the common terminator. With "ab" against "abc" and n = 3, the terminator
    // meets "c" and the test fails.
    const Case cases[] = {
        {"exact prefix", "HTTP/1.1 200", "HTTP/", 5, true, true, true, true, false, false},
        {"case differs", "HTTP/1.1 200", "http/", 5, false, true, false, true, false, false},
        {"suffix", "file.TXT", ".TXT", 4, false, false, false, false, true, true},
        {"suffix case", "file.TXT", ".txt", 4, false, false, false, false, false, true},
        {"empty probe", "abc", "", 0, true, true, true, true, true, true},
        {"empty text, empty probe", "", "", 0, true, true, true, true, true, true},
        {"probe longer than text", "ab", "abc", 3, false, false, false, false, false, false},
        {"n shorter than probe", "abX", "abc", 2, false, false, true, true, false, false},
        {"n past both ends", "abc", "abc", 10, true, true, true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        // Six calls share one row, so a change that makes two of the forms behave alike by mistake
        // shows at once.
        EXPECT_EQ(sb.beginsWith(c.probe), c.begins);
        EXPECT_EQ(sb.beginsWithIgnoreCase(c.probe), c.beginsIc);
        EXPECT_EQ(sb.beginsWithN(c.probe, c.n), c.beginsN);
        EXPECT_EQ(sb.beginsWithIgnoreCaseN(c.probe, c.n), c.beginsIcN);
        EXPECT_EQ(sb.endsWith(c.probe), c.ends);
        EXPECT_EQ(sb.endsWithIgnoreCase(c.probe), c.endsIc);
    }
    StringBuffer sb("x");
    EXPECT_FALSE(sb.beginsWith(nullptr));
    // A null probe fails even for zero bytes, although an empty probe with n = 0 succeeds.
    EXPECT_FALSE(sb.beginsWithN(nullptr, 0));
    EXPECT_FALSE(sb.beginsWithIgnoreCase(nullptr));
    EXPECT_FALSE(sb.beginsWithIgnoreCaseN(nullptr, 1));
    EXPECT_FALSE(sb.endsWith(nullptr));
    EXPECT_FALSE(sb.endsWithIgnoreCase(nullptr));
}

// ---- replacement ----

TEST(StringBufferReplace, ReplaceAllTable)
{
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        const char* repl;
        bool noCase;
        const char* want;
        int count;
    };
    // A null replacement removes the match just as an empty one does, while a null or empty search
    // text changes nothing and counts 0. In the 8-bit row 0xC9 and 0xE9 are upper and lower case
    // of one Latin-1 letter, yet just the exact byte 0xE9 is replaced, hence a count of 1.
    const Case cases[] = {
        {"non-overlapping", "aaaa", "aa", "b", false, "bb", 2},
        {"removal with empty", "banana", "a", "", false, "bnn", 3},
        {"removal with null", "banana", "a", nullptr, false, "bnn", 3},
        {"absent", "hello", "xyz", "q", false, "hello", 0},
        {"growing", "a-b-c", "-", "<->", false, "a<->b<->c", 2},
        {"whole text", "abc", "abc", "XYZW", false, "XYZW", 1},
        {"at both ends", "xmidx", "x", "yy", false, "yymidyy", 2},
        {"no case", "Foo foo FOO", "foo", "bar", true, "bar bar bar", 3},
        {"no case keeps 8-bit exact", "\xC9t\xE9", "\xE9", "e", true, "\xC9te", 1},
        {"empty find", "abc", "", "x", false, "abc", 0},
        {"null find", "abc", nullptr, "x", false, "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        int n = c.noCase ? sb.replaceAllOccurancesNoCase(c.find, c.repl)
                         : sb.replaceAllOccurances(c.find, c.repl);
        EXPECT_EQ(n, c.count);
        EXPECT_EQ(contentOf(sb), c.want);
    }
}

// The in-place path (replacement no longer than the match) and the
// rebuilding path, over random texts and long strings, against the
// reference above.
TEST(StringBufferReplace, ReplaceAllMatchesReference)
{
    // The seed is fixed and mt19937 yields the same sequence on every platform. Values are reduced
    // with %, not with a standard distribution, whose results may differ between libraries, so a
    // failure can be repeated.
    std::mt19937 rng(777);
    // Few letters make matches, near misses and overlaps frequent. Having "a" and "b" in both
    // cases makes the two modes give different results.
    const char* alphabet = "abAB-";
    const std::vector<std::string> finds = {"a", "ab", "aB", "-a-", "bbb", "A"};
    const std::vector<std::string> repls = {"", "x", "XY", "long replacement", "-"};
    for (int iter = 0; iter < 600; ++iter) {
        std::string text;
        // Each tenth round allows up to 4999 bytes, the others up to 119. The length may also be
        // 0, which covers empty text.
        size_t len = rng() % (iter % 10 == 0 ? 5000 : 120);
        for (size_t i = 0; i < len; ++i)
            text += alphabet[rng() % 5];
        const std::string& find = finds[rng() % finds.size()];
        const std::string& repl = repls[rng() % repls.size()];
        bool noCase = rng() % 2;
        int want = 0;
        std::string expect = refReplaceAll(text, find, repl, noCase, want);

        StringBuffer sb(text.c_str());
        int got = noCase ? sb.replaceAllOccurancesNoCase(find.c_str(), repl.c_str())
                         : sb.replaceAllOccurances(find.c_str(), repl.c_str());
        // Stops at the first mismatch and prints the inputs, instead of flooding the log with up
        // to 600 failures.
        ASSERT_EQ(got, want) << text << " / " << find << " -> " << repl;
        ASSERT_EQ(contentOf(sb), expect) << text << " / " << find << " -> " << repl;
        // The byte behind the content must still be zero after text has shrunk or grown, or
        // getString() would no longer be a valid C string.
        ASSERT_EQ(sb.getString()[sb.getSize()], 0);
    }
}

TEST(StringBufferReplace, ArgumentsInsideTheTextItself)
{
    std::string base = "key=value;" + std::string(200, '.');
    StringBuffer sb(base.c_str());
    // Replace "." by a text that lives inside the buffer being rewritten.
    int n = sb.replaceAllOccurances(".", sb.getString());  // whole text as replacement
    EXPECT_EQ(n, 200);
    // The base is 10 + 200 = 210 bytes long. Each dot turns into all 210, giving 10 + 200 * 210 =
    // 42010. This holds only if the replacement keeps its old content while the buffer is being
    // rewritten.
    EXPECT_EQ(sb.getSize(), 10u + 200u * base.size());

    StringBuffer first("abc-def");
    // Offset 4 is the "def" behind the hyphen. Opening a gap for three bytes in place of one moves
    // that very text, so it must be secured before anything shifts.
    EXPECT_TRUE(first.replaceFirstOccurance("-", first.getString() + 4));
    EXPECT_EQ(contentOf(first), "abcdefdef");

    StringBuffer shrink("xxyyxx");
    // The search text is the final "xx" of the buffer, itself one of the two matches. If the loop
    // read it after overwriting it, later comparisons would use wrong bytes.
    EXPECT_EQ(shrink.replaceAllOccurances(shrink.getString() + 4, "z"), 2);
    EXPECT_EQ(contentOf(shrink), "zyyz");
}

TEST(StringBufferReplace, FirstAndLast)
{
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        const char* repl;
        bool last;
        bool ok;
        const char* want;
    };
    // "Last" means the last match of a left-to-right scan, not the rightmost place that fits. In
    // "aaaaa" the scan hits "aa" at 0 and 2, so the result is "aaxa"; taking offset 3 would give
    // "aaax".
    const Case cases[] = {
        {"first", "a.b.c", ".", "::", false, true, "a::b.c"},
        {"last", "a.b.c", ".", "::", true, true, "a.b::c"},
        {"last of non-overlapping", "aaaaa", "aa", "x", true, true, "aaxa"},
        {"first at end", "abc", "c", "", false, true, "ab"},
        {"null replacement removes", "abc", "b", nullptr, false, true, "ac"},
        {"absent", "abc", "z", "y", false, false, "abc"},
        {"absent last", "abc", "z", "y", true, false, "abc"},
        {"empty find", "abc", "", "y", false, false, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        bool ok = c.last ? sb.replaceLastOccurance(c.find, c.repl) : sb.replaceFirstOccurance(c.find, c.repl);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(contentOf(sb), c.want);
    }
    std::string dots(90, '.');
    StringBuffer grow("0123456789");
    EXPECT_TRUE(grow.replaceFirstOccurance("5", dots.c_str()));
    EXPECT_EQ(contentOf(grow), "01234" + dots + "6789");
    // Ten bytes less one plus 90 make 99, which no longer fits the storage inside the object, so
    // the text has to have moved elsewhere.
    EXPECT_FALSE(grow.isInline());
}

TEST(StringBufferReplace, WithSingleByte)
{
    struct Case {
        const char* name;
        const char* text;
        const char* find;
        unsigned char c;
        const char* want;
        int count;
    };
    // In "&am&amp;&amp" the attempt at 0 fails on the "&" at offset 3, and that byte starts the
    // real match. The scan must resume there and not behind it. The final "&amp" lacks its
    // semicolon and stays, giving "&am&&amp".
    const Case cases[] = {
        {"CRLF to LF", "\r\n\r\n", "\r\n", '\n', "\n\n", 2},
        {"one-byte find", "a-b-c", "-", '+', "a+b+c", 2},
        {"partial matches", "&am&amp;&amp", "&amp;", '&', "&am&&amp", 1},
        {"absent", "abc", "xy", '!', "abc", 0},
        {"empty find", "abc", "", '!', "abc", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.replaceAllWithUchar(c.find, c.c), c.count);
        EXPECT_EQ(contentOf(sb), c.want);
    }
}

TEST(StringBufferReplace, BetweenMarkers)
{
    struct Case {
        const char* name;
        const char* text;
        const char* want;
        int count;
    };
    // The count is the number of closed stretches, not of replacements: "{aa}" has two letters
    // replaced but counts 1, and "{b}" counts 1 with none replaced. Text behind a begin marker
    // that is never closed is left alone.
    const Case cases[] = {
        {"unterminated second stretch", "a{aa}a{a", "a{xx}a{a", 1},
        {"two stretches", "a{a}a{ba}a", "a{x}a{bx}a", 2},
        {"no begin marker", "aaa", "aaa", 0},
        {"stretch without match still counts", "{b}a", "{b}a", 1},
        {"no end marker at all", "a{aaa", "a{aaa", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        EXPECT_EQ(sb.replaceAllOccurancesBetween("{", "}", "a", "x"), c.count);
        EXPECT_EQ(contentOf(sb), c.want);
    }
    StringBuffer sb("{a}");
    EXPECT_EQ(sb.replaceAllOccurancesBetween(nullptr, "}", "a", "x"), 0);
    // Here a null replacement makes the call do nothing, unlike replaceAllOccurances, where null
    // removes the match.
    EXPECT_EQ(sb.replaceAllOccurancesBetween("{", "}", "a", nullptr), 0);
    EXPECT_EQ(contentOf(sb), "{a}");
}

TEST(StringBufferReplace, WholeWords)
{
    struct Find {
        const char* name;
        const char* text;
        const char* word;
        bool caseSensitive;
        bool extended;
        int at;  // -1: not found
    };
    // The byte on each side of a match decides. In "concat-cat" the match at 3 follows an "n" and
    // is rejected; the one at 7 follows a hyphen, which is a boundary unless the extended set is
    // used. The literals with \xD7 are split because the "ca" of "cat" would otherwise be read as
    // further hex digits.
    const Find finds[] = {
        {"hyphen bounds a plain word", "concat-cat", "cat", true, false, 7},
        {"hyphen is a word byte when extended", "concat-cat", "cat", true, true, -1},
        {"Latin-1 letter continues the word", "cat\xE9", "cat", true, false, -1},
        {"Latin-1 letter, extended", "cat\xE9", "cat", true, true, -1},
        {"multiplication sign is a boundary", "\xD7" "cat\xF7", "cat", true, false, 1},
        {"division sign is a boundary when extended", "\xD7" "cat\xF7", "cat", true, true, 1},
        {"no case", "The CAT sat", "cat", false, false, 4},
        {"case sensitive misses", "The CAT sat", "cat", true, false, -1},
        {"underscore joins words", "my_cat cat", "cat", true, false, 7},
        {"dot joins only when extended", "a.cat", "cat", true, true, -1},
        {"whole text", "cat", "cat", true, false, 0},
    };
    for (const Find& f : finds) {
        SCOPED_TRACE(f.name);
        const char* p = StringBuffer::findWordOnlyLatin1(f.text, f.word, f.caseSensitive, f.extended);
        // Turns the pointer into an offset, with -1 for not found, so that the table can hold
        // plain numbers.
        EXPECT_EQ(p ? (int)(p - f.text) : -1, f.at);
    }
    EXPECT_EQ(StringBuffer::findWordOnlyLatin1(nullptr, "a", true, false), nullptr);
    EXPECT_EQ(StringBuffer::findWordOnlyLatin1("a", "", true, false), nullptr);
    EXPECT_EQ(StringBuffer::findWordOnlyLatin1("", "a", true, false), nullptr);

    StringBuffer one("concat cat cat");
    EXPECT_TRUE(one.replaceFirstWordOccurance("cat", "dog", false));
    EXPECT_EQ(contentOf(one), "concat dog cat");
    // Each "at" left in the text is the end of a longer word, so nothing is replaced and the call
    // reports false.
    EXPECT_FALSE(one.replaceFirstWordOccurance("at", "x", false));

    StringBuffer all("cat concat cat,cat");
    EXPECT_EQ(all.replaceAllWordOccurances("cat", "dog", false), 3);
    EXPECT_EQ(contentOf(all), "dog concat dog,dog");

    StringBuffer ext("a.b a.b-c a.b");
    // The last argument turns on the extended word bytes. The hyphen is one of them, so "a.b-c" is
    // a single word and its "a.b" stays.
    EXPECT_EQ(ext.replaceAllWordOccurances("a.b", "X", true), 2);
    EXPECT_EQ(contentOf(ext), "X a.b-c X");

    StringBuffer nc("Cat CAT scat");
    EXPECT_EQ(nc.replaceAllWordOccurancesNoCase("cat", "dog"), 2);
    EXPECT_EQ(contentOf(nc), "dog dog scat");

    // After a replacement the rest is searched on its own, so a word that
    // starts right after the previous one is taken.
    StringBuffer adj("-x-x");
    // In the full text the second "-x" comes right after "x", a word byte, which would rule it
    // out. Seen as the start of the remaining text it has nothing in front of it and is taken.
    EXPECT_EQ(adj.replaceAllWordOccurances("-x", "Y", false), 2);
    EXPECT_EQ(contentOf(adj), "YY");

    StringBuffer none("concatenate");
    EXPECT_EQ(none.replaceAllWordOccurances("cat", "dog", false), 0);
    EXPECT_EQ(contentOf(none), "concatenate");
}

TEST(StringBufferReplace, WordClasses)
{
    // Runs through all 256 byte values, so a change to either class fails with the number of the
    // byte concerned.
    for (int i = 0; i < 256; ++i) {
        char c = (char)i;
        // isalnum depends on the locale and may accept bytes above 0x7F; the limit confines it to
        // ASCII. It gets the int i, not the char, because a negative value is not a valid
        // argument.
        bool alnum = std::isalnum(i) && i < 0x80;
        // From 0xC0 upwards Latin-1 holds letters, apart from the multiplication sign 0xD7 and the
        // division sign 0xF7.
        bool high = i >= 0xC0 && i != 0xD7 && i != 0xF7;
        bool plain = alnum || i == '_' || high;
        // The extended class is the plain one plus these punctuation bytes. std::string::find does
        // not match byte 0 here, whereas strchr would find the terminator and count NUL as a
        // member.
        bool cid = plain || std::string("!%&-./:;?@").find(c) != std::string::npos;
        EXPECT_EQ(StringBuffer::isLatin1AlphaNumeric(c), plain) << i;
        EXPECT_EQ(StringBuffer::isCidChar(c), cid) << i;
    }
}

// ---- extraction ----

TEST(StringBufferExtract, BetweenAndDelimited)
{
    StringBuffer sb("<a>one</a><b>two</b>");
    StringBuffer out;
    EXPECT_TRUE(sb.getBetween("<b>", "</b>", out));
    EXPECT_EQ(contentOf(out), "two");
    out.clear();
    // The end marker is looked for behind the begin marker. The text has one "<a>", so it cannot
    // serve as both and the call fails.
    EXPECT_TRUE(sb.getBetween("<a>", "<a>", out) == false);
    // Adjacent markers are a success with an empty result, so the return value is what separates
    // "empty" from "not found".
    EXPECT_TRUE(StringBuffer("[]").getBetween("[", "]", out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(sb.getBetween("", "</b>", out));
    EXPECT_FALSE(sb.getBetween("<a>", nullptr, out));

    out.clear();
    sb.getDelimited("<a>", "</a>", false, out);
    EXPECT_EQ(contentOf(out), "one");
    out.clear();
    // With true the markers themselves are part of the result.
    sb.getDelimited("<a>", "</a>", true, out);
    EXPECT_EQ(contentOf(out), "<a>one</a>");
    out.clear();
    StringBuffer q("'x'");
    // The closing quote is searched from offset 1, so the opening one at 0 is not taken for the
    // end; the match is the quote at offset 2.
    q.getDelimited("'", "'", true, out);  // end searched from after a's first byte
    EXPECT_EQ(contentOf(out), "'x'");
    out.clear();
    // This call's result is not checked; a missing begin marker shows as an output that stays
    // empty.
    sb.getDelimited("<c>", "</c>", false, out);
    EXPECT_EQ(out.getSize(), 0u);
}

TEST(StringBufferExtract, CopyUntil)
{
    StringBuffer sb("GET /path HTTP/1.1");
    StringBuffer out;
    // Starts from a value that no call here produces, so a count that is not written would be
    // noticed.
    unsigned count = 99;
    // The search starts at offset 4, behind "GET ", and stops at the space at offset 9, so 5 bytes
    // are copied and the space is not among them.
    EXPECT_TRUE(sb.copyUntil(" ", 4, count, out));
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(contentOf(out), "/path");
    EXPECT_FALSE(sb.copyUntil("#", 0, count, out));
    EXPECT_EQ(count, 0u);
    // The text is 18 bytes long; a start beyond it fails cleanly instead of reading past the end.
    EXPECT_FALSE(sb.copyUntil(" ", 100, count, out));
    EXPECT_FALSE(sb.copyUntil(nullptr, 0, count, out));
}

TEST(StringBufferExtract, NamedValue)
{
    struct Case {
        const char* name;
        const char* text;
        const char* key;
        bool found;
        const char* want;
    };
    // A value runs from the equals sign to the next semicolon or the end of the text. White space
    // around the key is dropped before the search. The key is found as a plain substring, so "b"
    // also matches inside "xb=9"; callers must choose keys that are not the tail of another name.
    const Case cases[] = {
        {"middle item", "a=1; b=2;c=3", "b", true, "2"},
        {"last item", "a=1; b=2;c=3", "c", true, "3"},
        {"absent", "a=1; b=2;c=3", "d", false, ""},
        {"name trimmed", "a=1;charset=utf-8", " charset\r\n", true, "utf-8"},
        {"plain substring match", "xb=9", "b", true, "9"},
        {"empty value", "a=;b=2", "a", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        // Old content must be gone afterwards even when the key is absent; the row for "d" expects
        // an empty output.
        StringBuffer out("stale");
        EXPECT_EQ(sb.getNamedValue(c.key, out), c.found);
        EXPECT_EQ(contentOf(out), c.want);
    }
}

TEST(StringBufferExtract, RemoveDelimited)
{
    struct Case {
        const char* name;
        const char* text;
        const char* begin;
        const char* end;
        bool caseSensitive;
        const char* want;
    };
    // Each pair goes together with the text it encloses, and what lies between pairs is joined:
    // "1{a}2{b}3" gives "123". A begin marker without an end is kept with everything behind it, so
    // "x{a}y{b" becomes "xy{b". The flag governs how both markers are compared.
    const Case cases[] = {
        {"unterminated last", "x{a}y{b", "{", "}", true, "xy{b"},
        {"all removed", "{a}{b}", "{", "}", true, ""},
        {"ends with text", "1{a}2{b}3", "{", "}", true, "123"},
        {"no markers", "plain", "{", "}", true, "plain"},
        {"no case", "a<!--X-->b<!--y-->c", "<!--", "-->", false, "abc"},
        {"case sensitive misses", "a<SCRIPT>x</SCRIPT>b", "<script>", "</script>", true,
         "a<SCRIPT>x</SCRIPT>b"},
        {"case insensitive", "a<SCRIPT>x</SCRIPT>b", "<script>", "</script>", false, "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text);
        // True is returned even if no marker is found, so it does not say whether anything was
        // removed.
        EXPECT_TRUE(sb.removeDelimited(c.begin, c.end, c.caseSensitive));
        EXPECT_EQ(contentOf(sb), c.want);
    }
}

}  // namespace
