// Splitting, tokenizing, delimited row fields, attributes and leading-run
// captures of StringBuffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"

namespace {

using Parts = std::vector<std::string>;

// Q stands for a double quote in the case texts, as in CSV examples.
std::string q(std::string s)
{
    // Turns each capital Q into a quote, so case texts must not use Q as an ordinary letter.
    for (auto& c : s) {
        if (c == 'Q')
            c = '"';
    }
    return s;
}

// Uses the stored size, which lets parts that end in NUL bytes be compared in full.
std::string bytes(const StringBuffer& sb) { return std::string(sb.getString(), sb.getSize()); }

// Flattens an array into plain strings for comparison. A null element, or one that is not a
// StringBuffer, makes the cast yield null and appears as "<null>", so the test fails with a
// readable difference and not a crash.
Parts partsOf(const ExtPtrArray& a)
{
    Parts out;
    for (int i = 0; i < a.getSize(); ++i) {
        const StringBuffer* sb = dynamic_cast<const StringBuffer*>(a.elementAt(i));
        out.push_back(sb ? bytes(*sb) : std::string("<null>"));
    }
    return out;
}

// The split calls fill the array with new parts. Setting the owner flag in the constructor means
// no test can forget it and leave those parts behind.
struct OwningSbArray : ExtPtrArraySb {
    OwningSbArray() { m_ownsObjects = true; }
};
// The same for the plain pointer array that the tokenize calls fill.
struct OwningArray : ExtPtrArray {
    OwningArray() { m_ownsObjects = true; }
};

TEST(StringBufferSplit, SplitAtDelimiters)
{
    struct Case {
        const char* name;
        std::string text;
        bool quotes;
        bool escapes;
        Parts expected;
    };
    // The number of parts is the number of active delimiters plus one, so "," gives two empty
    // parts; empty text is the exception and gives none. Quotes and backslashes merely shield a
    // delimiter and stay in the part, as in "a\,b". An unclosed quote shields everything up to the
    // end.
    std::vector<Case> cases = {
        {"empty parts kept", "a,,b", false, false, {"a", "", "b"}},
        {"trailing delimiter", "a,", false, false, {"a", ""}},
        {"only delimiter", ",", false, false, {"", ""}},
        {"empty text", "", false, false, {}},
        {"quotes on keep quoted comma", q("a,Qb,cQ,d"), true, false, {"a", q("Qb,cQ"), "d"}},
        {"quotes off", q("a,Qb,cQ,d"), false, false, {"a", q("Qb"), q("cQ"), "d"}},
        {"escapes on", "a\\,b,c", false, true, {"a\\,b", "c"}},
        {"escapes off", "a\\,b,c", false, false, {"a\\", "b", "c"}},
        {"escaped quote does not open quotes", q("a\\Q,b"), true, true, {q("a\\Q"), "b"}},
        {"unterminated quote swallows rest", q("a,Qb,c"), true, false, {"a", q("Qb,c")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text.c_str());
        OwningSbArray out;
        EXPECT_TRUE(sb.split(out, ',', c.quotes, c.escapes));
        EXPECT_EQ(partsOf(out), c.expected);
    }
}

TEST(StringBufferSplit, SplitVariants)
{
    {
        StringBuffer sb("a;b c;;d");
        OwningSbArray out;
        // Each byte of the second argument is a delimiter in its own right, not a piece of one
        // longer delimiter. The two semicolons in a row therefore enclose an empty part.
        EXPECT_TRUE(sb.split2(out, "; ", false, false));
        EXPECT_EQ(partsOf(out), (Parts{"a", "b", "c", "", "d"}));
    }
    {
        // Parts already in the array are left alone.
        StringBuffer sb(" a , b\t,\r\nc ");
        OwningSbArray out;
        out.appendString("  keep  ");
        EXPECT_TRUE(sb.splitAndTrim(out, ',', false, false));
        EXPECT_EQ(partsOf(out), (Parts{"  keep  ", "a", "b", "c"}));
    }
    {
        StringBuffer sb("a\r\nb\rc\n");
        OwningSbArray out;
        // CR LF counts as one line end, and so does a lone CR or LF. The final LF is followed by
        // an empty last part, since line ends separate parts here.
        EXPECT_TRUE(sb.splitByLineEndings(out, false, false));
        EXPECT_EQ(partsOf(out), (Parts{"a", "b", "c", ""}));
    }
    {
        StringBuffer sb(q("a\nQb\ncQ\nd").c_str());
        OwningSbArray out;
        // Inside quotes a line end is content, so the quoted cell spans two lines and stays whole.
        EXPECT_TRUE(sb.splitByLineEndings(out, true, false));
        EXPECT_EQ(partsOf(out), (Parts{"a", q("Qb\ncQ"), "d"}));
    }
    {
        // A part keeps the NUL bytes it ends with.
        StringBuffer sb;
        // The length must be given, because the literal holds NUL bytes and would otherwise end
        // after the first "a". It is 12 bytes with the comma at offset 10.
        sb.appendN("a\0\nb\0\0\r\nc\0,d", 12);
        OwningSbArray lines, cells;
        EXPECT_TRUE(sb.splitByLineEndings(lines, true, false));
        EXPECT_EQ(partsOf(lines), (Parts{std::string("a\0", 2), std::string("b\0\0", 3), std::string("c\0,d", 4)}));
        // Splitting the same bytes at the comma puts the first 10 into one cell, line ends and
        // NULs included, and leaves "d" for the second.
        EXPECT_TRUE(sb.split(cells, ',', false, false));
        EXPECT_EQ(partsOf(cells), (Parts{std::string("a\0\nb\0\0\r\nc\0", 10), "d"}));
    }
    {
        StringBuffer sb("a\r\n\r\nb\rc");
        OwningSbArray out;
        EXPECT_TRUE(sb.splitIntoLines(out, 99));
        EXPECT_EQ(partsOf(out), (Parts{"a", "", "b", "c"}));
        // The source text must come out unchanged, with its line ends still in place.
        EXPECT_STREQ(sb.getString(), "a\r\n\r\nb\rc");
    }
}

TEST(StringBufferSplit, SplitUsingBoundary)
{
    struct Case {
        const char* name;
        std::string text;
        std::string boundary;
        int maxParts;
        Parts expected;
    };
    // Neighbouring boundaries yield no empty part, unlike split. In "---a" the first two dashes
    // are one boundary and the third belongs to the part. A limit of 0 means no limit; with 1 the
    // text after the first part is dropped, not added to it.
    std::vector<Case> cases = {
        {"runs of boundaries", "----a--b----", "--", 0, {"a", "b"}},
        {"limit one", "----a--b----", "--", 1, {"a"}},
        {"no boundary", "abc", "--", 0, {"abc"}},
        {"odd dash kept in part", "---a", "--", 0, {"-a"}},
        {"only boundaries", "----", "--", 0, {}},
        // An empty boundary separates nothing (and must not loop forever).
        {"empty boundary", "abc", "", 0, {"abc"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text.c_str());
        StringBuffer boundary(c.boundary.c_str());
        OwningSbArray out;
        EXPECT_TRUE(sb.splitUsingBoundary(boundary, out, c.maxParts));
        EXPECT_EQ(partsOf(out), c.expected);
    }
}

TEST(StringBufferSplit, Tokenize)
{
    struct Case {
        const char* name;
        std::string text;
        const char* set;
        Parts expected;
        int count;
    };
    // White space separates tokens and is dropped, while a delimiter from the set becomes a token
    // itself. The count leaves out delimiters and the empty token at the end: "a=" yields three
    // elements but counts 1, and "a=b;c" yields five but counts 3. The array size therefore cannot
    // stand in for tokenCount.
    std::vector<Case> cases = {
        {"quoted value", q("name = Qa bQ"), "=", {"name", "=", q("Qa bQ")}, 2},
        {"trailing space gives empty token", "x y ", "=", {"x", "y", ""}, 2},
        {"delimiters without spaces", "a=b;c", "=;", {"a", "=", "b", ";", "c"}, 3},
        {"trailing delimiter", "a=", "=", {"a", "=", ""}, 1},
        {"escaped space", "a\\ b c", "", {"a\\ b", "c"}, 2},
        {"escaped delimiter", "a\\=b", "=", {"a\\=b"}, 1},
        {"null set", "a b", nullptr, {"a", "b"}, 2},
        {"white space kinds", "a\tb\r\nc", "", {"a", "b", "c"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text.c_str());
        OwningArray out;
        sb.tokenize(out, c.set);
        EXPECT_EQ(partsOf(out), c.expected);
        EXPECT_EQ(sb.tokenCount(c.set), c.count);
    }

    StringBuffer empty;
    OwningArray none;
    // Empty text gives no token at all, not the single empty one that follows a trailing
    // delimiter.
    empty.tokenize(none, "=");
    EXPECT_EQ(none.getSize(), 0);
    EXPECT_EQ(empty.tokenCount("="), 0);

    StringBuffer cpp("if(a!=b){x[1]+=y;}");
    OwningArray toks;
    // Each punctuation byte is a token of its own, so operators such as "!=" and "+=" come out in
    // two pieces. The text ends in a delimiter, hence the empty last token.
    cpp.tokenizeCPP(toks);
    EXPECT_EQ(partsOf(toks), (Parts{"if", "(", "a", "!", "=", "b", ")", "{", "x", "[", "1", "]", "+", "=", "y",
                                    ";", "}", ""}));
}

TEST(StringBufferSplit, DelimitedFieldsRead)
{
    struct Case {
        const char* name;
        std::string row;
        unsigned n;
        bool quotes;
        bool escapes;
        bool found;
        std::string expected;
    };
    // Fields count from 0. Unlike split, this returns the decoded value: with quotes on, the outer
    // quotes go and doubled ones become single, and with escapes on, the backslash before a
    // shielded byte goes. An index past the last field is reported as not found, whereas an empty
    // field is found.
    std::vector<Case> cases = {
        {"quoted field with doubled quotes", q("a,Qb QQxQQ, cQ,d"), 1, true, false, true, q("b QxQ, c")},
        {"quotes off keeps quote bytes", q("a,Qb QQxQQ, cQ,d"), 1, false, false, true, q("Qb QQxQQ")},
        {"escaped delimiter", "a\\,b,c", 0, false, true, true, "a,b"},
        {"escaped backslash", "a\\\\,b", 0, false, true, true, "a\\"},
        {"first field", "a,b,c", 0, false, false, true, "a"},
        {"last field", "a,b,c", 2, false, false, true, "c"},
        {"empty field", "a,,c", 1, false, false, true, ""},
        {"beyond last", "a,b,c", 3, false, false, false, ""},
        {"index above limit", "a,b", 10000001, false, false, false, ""},
        {"empty row", "", 0, false, false, false, ""},
        {"quoted delimiter only", q("Q,Q"), 0, true, false, true, ","},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.row.c_str());
        // The old content must be gone even when the field is missing, as the rows that find
        // nothing expect an empty output.
        StringBuffer out("stale");
        EXPECT_EQ(sb.getNthDelimited(c.n, ',', c.quotes, c.escapes, out), c.found);
        EXPECT_EQ(bytes(out), c.expected);
    }

    struct ColCase {
        const char* name;
        std::string row;
        bool quotes;
        int expected;
    };
    // The count is the number of unshielded delimiters plus one, and 0 for an empty row. Turning
    // quotes off exposes the comma in the quoted field and raises the count from 2 to 3.
    std::vector<ColCase> cols = {
        {"quotes on", q("a,Qb,cQ"), true, 2},
        {"quotes off", q("a,Qb,cQ"), false, 3},
        {"empty", "", false, 0},
        {"single field", "abc", false, 1},
        {"only delimiters", ",,", false, 3},
    };
    for (const auto& c : cols) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.row.c_str());
        EXPECT_EQ(sb.countColumns(',', c.quotes, false), c.expected);
    }
}

TEST(StringBufferSplit, RowEndsOpen)
{
    // Whether a line end written after the row would be inside it.
    struct Case {
        const char* name;
        std::string row;
        bool escapes;
        bool open;
    };
    // The quote state at the end of the row decides. A quote, b, and two more quotes stay open,
    // because the pair is a literal quote inside the field. With escapes on, a quote behind a
    // backslash neither opens nor closes, and a single backslash at the end counts as open since
    // it would shield the line end.
    const std::vector<Case> cases = {
        {"plain", "a,b", false, false},
        {"empty", "", false, false},
        {"closed quotes", q("a,Qb,cQ"), false, false},
        {"doubled quotes closed", q("QaQQbQ"), false, false},
        {"open quote", q("a,Qb"), false, true},
        {"open after doubled quote", q("QbQQ"), false, true},
        {"lone quote inside text", q("abQc"), false, true},
        {"dangling backslash", "a\\", true, true},
        {"backslash without escapes", "a\\", false, false},
        {"escaped backslash", "a\\\\", true, false},
        {"escaped quote", q("a\\Q"), true, false},
        {"escaped quote without escapes", q("a\\Q"), false, true},
        {"escaped quote inside quotes", q("Qa\\Q"), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.row.c_str());
        EXPECT_EQ(sb.endsOpen(c.escapes), c.open);
    }
}

TEST(StringBufferSplit, DelimitedFieldsWrite)
{
    struct Case {
        const char* name;
        std::string row;
        unsigned n;
        std::string value;
        std::string expected;
    };
    // Missing fields are created by adding delimiters: field 3 of "a,b" first needs an empty field
    // 2, giving "a,b,,x". Writing an empty value to field 0 of an empty row leaves ",", since an
    // empty row would count as having no fields. An index beyond the limit leaves the row
    // untouched, so no flood of delimiters is written.
    std::vector<Case> cases = {
        {"append missing fields", "a,b", 3, "x", "a,b,,x"},
        {"replace first", "a,b", 0, "x", "x,b"},
        {"replace middle", "a,b,c", 1, "xyz", "a,xyz,c"},
        {"replace last", "a,b,c", 2, "", "a,b,"},
        {"next field", "a,b", 2, "x", "a,b,x"},
        {"empty row empty value", "", 0, "", ","},
        {"empty row value", "", 0, "v", "v"},
        {"empty row later field", "", 2, "v", ",,v"},
        {"quoted delimiter not counted", q("Qa,bQ,c"), 1, "x", q("Qa,bQ,x")},
        {"index above limit", "a", 1000001, "x", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.row.c_str());
        StringBuffer value(c.value.c_str());
        sb.setNthDelimited(c.n, ',', true, false, value);
        EXPECT_EQ(bytes(sb), c.expected);
    }

    // A long tail after the replaced field is carried over whole.
    std::string tail(1000, 't');
    StringBuffer big(("a,b," + tail).c_str());
    StringBuffer v("B");
    EXPECT_TRUE(big.setNthDelimited(1, ',', false, false, v));
    EXPECT_EQ(bytes(big), "a,B," + tail);

    // The value may be the row itself.
    StringBuffer self("a,b");
    // The value is the buffer being rewritten. Its content "a,b" has to be taken before field 1 is
    // cut out; the row then reads "a," followed by "a,b".
    EXPECT_TRUE(self.setNthDelimited(1, ',', false, false, self));
    EXPECT_EQ(bytes(self), "a,a,b");
}

TEST(StringBufferSplit, DelimitedFieldsRemove)
{
    struct Case {
        const char* name;
        std::string row;
        unsigned n;
        bool removed;
        std::string expected;
    };
    // One delimiter goes with the field: the one behind it, or for the last field the one in
    // front, so no empty field is left over. Removing the sole field empties the row and still
    // counts as removed, whereas an empty row has no field 0 to remove.
    std::vector<Case> cases = {
        {"first", "a,b,c", 0, true, "b,c"},
        {"middle", "a,b,c", 1, true, "a,c"},
        {"last", "a,b,c", 2, true, "a,b"},
        {"beyond last", "a,b,c", 3, false, "a,b,c"},
        {"single field", "abc", 0, true, ""},
        {"quoted delimiter", q("Qa,bQ,c"), 0, true, "c"},
        {"empty row", "", 0, false, ""},
        {"index above limit", "a,b", 10000001, false, "a,b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.row.c_str());
        EXPECT_EQ(sb.removeNthDelimited(c.n, ',', true, false), c.removed);
        EXPECT_EQ(bytes(sb), c.expected);
    }
}

TEST(StringBufferSplit, PairsAndAttributes)
{
    {
        StringBuffer sb("key=a=b");
        StringBuffer left("L:");
        StringBuffer right("R:");
        // The text is cut at the first equals sign, so the second one stays in the right half. The
        // halves are appended: the prefixes "L:" and "R:" must survive.
        EXPECT_TRUE(sb.separate('=', left, right));
        EXPECT_EQ(bytes(left), "L:key");
        EXPECT_EQ(bytes(right), "R:a=b");
        EXPECT_FALSE(sb.separate(';', left, right));
    }
    {
        StringBuffer sb("=v");
        StringBuffer left;
        StringBuffer right;
        EXPECT_TRUE(sb.separate('=', left, right));
        EXPECT_EQ(bytes(left), "");
        EXPECT_EQ(bytes(right), "v");
    }

    struct Case {
        const char* name;
        std::string text;
        bool unquote;
        std::string name_;
        std::string value;
    };
    // The first equals sign divides name from value, and white space around either is trimmed.
    // Without an equals sign the whole text is the name and the value is empty. A value that
    // consists of one quote becomes empty when unquoting, so the two ends must not be stripped as
    // if they were separate bytes.
    std::vector<Case> cases = {
        {"quoted value", q("charset = Qutf-8Q"), true, "charset", "utf-8"},
        {"quotes kept", q("charset = Qutf-8Q"), false, "charset", q("Qutf-8Q")},
        {"no equals", "flag", true, "flag", ""},
        {"white space only", " \t ", true, "", ""},
        {"empty value", "name = ", true, "name", ""},
        {"value with equals", " a = b=c ", false, "a", "b=c"},
        {"lone quote", q("a=Q"), true, "a", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.text.c_str());
        // Both outputs start with other text because this call replaces their content, unlike
        // separate, which appends.
        StringBuffer name("stale");
        StringBuffer value("stale");
        sb.splitAttrValue(name, value, c.unquote);
        EXPECT_EQ(bytes(name), c.name_);
        EXPECT_EQ(bytes(value), c.value);
    }
}

TEST(StringBufferSplit, LeadingRuns)
{
    struct Case {
        const char* name;
        // A pointer to a member function lets one loop drive all the capture methods, which share
        // this signature.
        unsigned (StringBuffer::*op)(const char*);
        const char* input;
        unsigned taken;
        std::string appended;
    };
    // The result is the number of input bytes taken, which a caller can use to step past the run.
    // It is 0 for null or empty input and when the first byte does not fit. captureIdentifier
    // accepts a digit in first place.
    std::vector<Case> cases = {
        {"decimal", &StringBuffer::captureDecimal, "123abc", 3, "123"},
        {"decimal none", &StringBuffer::captureDecimal, "x1", 0, ""},
        {"hex", &StringBuffer::captureHex, "0aFg", 3, "0aF"},
        {"white space", &StringBuffer::captureWS, " \t\r\nx", 4, " \t\r\n"},
        {"identifier from digit", &StringBuffer::captureIdentifier, "9_aZ-", 4, "9_aZ"},
        {"alpha", &StringBuffer::captureAlpha, "abC1", 3, "abC"},
        {"alphanumeric", &StringBuffer::captureAlphaNum, "ab1_", 3, "ab1"},
        {"null input", &StringBuffer::captureAlpha, nullptr, 0, ""},
        {"empty input", &StringBuffer::captureDecimal, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(">");
        // The parentheses around sb.*c.op are required, since the call operator binds more tightly
        // than the member pointer operator.
        EXPECT_EQ((sb.*c.op)(c.input), c.taken);
        // The run is added behind what the buffer held, so the ">" must still be in front.
        EXPECT_EQ(bytes(sb), ">" + c.appended);
    }

    StringBuffer line("old");
    // The result counts the raw bytes before the line end, 5 for " ABC ", even though trimming and
    // lower-casing leave 3 in the buffer. The line end is not counted, so a caller has to skip it
    // separately. Unlike the captures above, this replaces the old content.
    EXPECT_EQ(line.captureLine(" ABC \r\ndef", true, true), 5u);
    EXPECT_EQ(bytes(line), "abc");
    EXPECT_EQ(line.captureLine(" ABC \ndef", false, false), 5u);
    EXPECT_EQ(bytes(line), " ABC ");
    // A line end at the very start gives 0 and clears the buffer, so 0 stands for an empty line
    // here.
    EXPECT_EQ(line.captureLine("\r\n", true, true), 0u);
    EXPECT_EQ(bytes(line), "");
}

}  // namespace
