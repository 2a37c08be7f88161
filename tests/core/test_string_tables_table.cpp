// The compact string table: appending, splitting, searching and files.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnStringTable.h"
#include "VornTestSupport.h"

namespace {

// Fills string tables by appending, splitting and loading files, then reads them back by index and
// compares the result with an expected list. The table keeps its strings in insertion order, which
// both the comparisons and the substring search depend on. Tests that need files use a fixture
// with a temporary directory of their own.
std::vector<std::string> contents(const _vnStringTable& t)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < t.numStrings(); ++i) {
        StringBuffer sb;
        EXPECT_TRUE(t.getString(i, sb));
        out.emplace_back(sb.getString(), sb.getSize());
    }
    return out;
}

// SetUp creates a fresh directory and TearDown removes it with its contents, so files of one test
// cannot be seen by another.
class vnStringTableFile : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("strtable"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string path(const char* name) const { return m_dir + "/" + name; }
    std::string m_dir;
};

} // namespace

TEST(vnStringTable, AppendAndRead)
{
    _vnStringTable* t = _vnStringTable::createNewObject();
    ASSERT_NE(t, nullptr);
    // An empty string is refused with false and takes up no index.
    EXPECT_FALSE(t->appendToTable(StringBuffer("")));
    EXPECT_EQ(t->numStrings(), 0u);
    ASSERT_TRUE(t->appendToTable(StringBuffer("CN=Root CA")));
    ASSERT_TRUE(t->appendToTable(StringBuffer("x")));
    // Reserving room in the middle must not disturb the two strings already stored.
    t->preAllocate(1000, 10);
    ASSERT_TRUE(t->appendToTable(StringBuffer("O=Example, C=US")));
    EXPECT_EQ(contents(*t), (std::vector<std::string>{"CN=Root CA", "x", "O=Example, C=US"}));

    // Starts at a wrong value so that the length written by the call can be told from an untouched
    // variable.
    unsigned len = 99;
    const char* p = t->getStringPtrN(1, len);
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(*p, 'x');
    // Back to back in storage: not terminated at the string's end.
    EXPECT_EQ(p[1], 'O');

    // For an index past the end getString still returns true, but it empties the buffer, so the
    // old text cannot be mistaken for an entry.
    StringBuffer out("stale");
    EXPECT_TRUE(t->getString(5, out));
    EXPECT_EQ(out.getSize(), 0u);
    p = t->getStringPtrN(7, len);
    EXPECT_EQ(len, 0u);
    // The pointer variant reports length 0 for a bad index and still returns a non-null pointer;
    // the length is what tells the caller.
    EXPECT_NE(p, nullptr);
    delete t;
}

// With quotes on, a delimiter between double quotes does not split, and the quotes remain part of
// the string. The escapes flag is false in every row.
TEST(vnStringTable, SplitDropsEmptyParts)
{
    struct Case {
        const char* name;
        const char* text;
        char delim;
        bool quotes;
        bool escapes;
        std::vector<std::string> want;
    };
    const std::vector<Case> cases = {
        {"adjacent-delimiters", "a,,b", ',', false, false, {"a", "b"}},
        {"trailing-delimiter", "a;b;", ';', false, false, {"a", "b"}},
        {"quoted-delimiter", "\"a,b\",c", ',', true, false, {"\"a,b\"", "c"}},
        {"quotes-off", "\"a,b\",c", ',', false, false, {"\"a", "b\"", "c"}},
        {"empty", "", ',', false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _vnStringTable t;
        t.splitToTable(c.text, c.delim, c.quotes, c.escapes);
        EXPECT_EQ(contents(t), c.want);
    }
    _vnStringTable t;
    // A null text adds nothing.
    t.splitToTable(nullptr, ',', false, false);
    EXPECT_EQ(t.numStrings(), 0u);
}

// The search runs from the table to the text: it asks which entry occurs inside the given text.
// "zabcz" contains both "abc" and "b", and "abc" wins because it was added first. The match is
// returned in the table's spelling, so "ABC" without case gives "abc".
TEST(vnStringTable, FindSubstringInTableOrder)
{
    _vnStringTable t;
    t.appendToTable(StringBuffer("abc"));
    t.appendToTable(StringBuffer("b"));
    struct Case {
        const char* name;
        const char* text;
        bool caseSensitive;
        bool found;
        const char* match;
    };
    const Case cases[] = {
        {"second-entry", "xbx", true, true, "b"},
        {"first-wins", "zabcz", true, true, "abc"},
        {"ignoring-case", "ABC", false, true, "abc"},
        {"case-sensitive-miss", "ABC", true, false, ""},
        {"no-match", "xyz", false, false, ""},
        {"empty-text", "", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old content makes it visible that a miss clears the output buffer.
        StringBuffer out("stale");
        EXPECT_EQ(t.findSubstring(StringBuffer(c.text), c.caseSensitive, out), c.found);
        EXPECT_STREQ(out.getString(), c.match);
    }
}

TEST_F(vnStringTableFile, LoadTrimsLinesAndSplitsLongOnes)
{
    std::string longLine(5000, 'L');
    {
        std::ofstream f(path("plan.txt"), std::ios::binary);
        // Covers a CRLF ending, an empty line, blanks around a word, a line with only a tab, an
        // overlong line and a last line without an ending. Binary mode keeps the bytes exactly as
        // written here.
        f << "a\r\n\n   b  \n\t\n" << longLine << "\nlast";
    }
    _vnStringTable t;
    // Loading adds to what the table holds, so this entry must still come first.
    t.appendToTable(StringBuffer("kept"));
    XString p;
    p.appendUtf8(path("plan.txt").c_str());
    ASSERT_TRUE(t.loadFromFile(p));
    // The 5000-byte line is stored in pieces of at most 3997 bytes, here 3997 and 1003. Lines that
    // are empty after trimming leave no entry.
    std::vector<std::string> want = {"kept", "a", "b", std::string(3997, 'L'),
                                     std::string(5000 - 3997, 'L'), "last"};
    EXPECT_EQ(contents(t), want);

    XString missing;
    missing.appendUtf8(path("none.txt").c_str());
    EXPECT_FALSE(t.loadFromFile(missing));
}

// The last string gets a line feed as well, and loading the file gives the same three entries
// without an empty fourth.
TEST_F(vnStringTableFile, SaveWritesOneLinePerString)
{
    _vnStringTable t;
    t.splitToTable("one,two,three", ',', false, false);
    XString p;
    p.appendUtf8(path("out.txt").c_str());
    ASSERT_TRUE(t.saveToFile(p));
    std::vector<unsigned char> bytes = vorntest::readFile(path("out.txt"));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "one\ntwo\nthree\n");

    _vnStringTable back;
    ASSERT_TRUE(back.loadFromFile(p));
    EXPECT_EQ(contents(back), (std::vector<std::string>{"one", "two", "three"}));

    XString bad;
    // Saving does not create the missing directories, so the call fails.
    bad.appendUtf8((m_dir + "/no/such/dir/x.txt").c_str());
    EXPECT_FALSE(t.saveToFile(bad));
}
