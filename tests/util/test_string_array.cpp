// The string-array implementation object: normalisation, the duplicate set,
// line loading and saving, the serialized form, searching, sorting and the
// file operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "util/ClsStringArray.h"
#include "ChildPeak.h"
#include "VornTestSupport.h"

namespace {

// Owns one reference to a fresh array for the length of a test.
struct Arr {
    // Holds one reference, released in the destructor. Helpers therefore take ClsStringArray&
    // through operator* and not an Arr by value: a copied Arr would release the same pointer
    // again.
    ClsStringArray* p;
    Arr() : p(ClsStringArray::createNewCls()) {}
    ~Arr()
    {
        if (p)
            p->deleteSelf();
    }
    ClsStringArray* operator->() { return p; }
    ClsStringArray& operator*() { return *p; }
};

// Reads each string as a C string, so text after an embedded NUL does not show here; the NUL test
// goes through getToSbUtf8 and its size instead. The loop stays below get_Count, because
// getStringUtf8 returns null for an index out of range and std::string cannot be built from null.
std::vector<std::string> contents(ClsStringArray& a)
{
    std::vector<std::string> v;
    for (int i = 0; i < a.get_Count(); ++i)
        v.emplace_back(a.getStringUtf8(i));
    return v;
}

using Strs = std::vector<std::string>;

// A string dropped as a duplicate still counts as success, since appendUtf8 returns true for it. A
// failed ASSERT_TRUE returns from this helper alone and marks the test failed; the calling test
// runs on.
void fill(ClsStringArray& a, const Strs& items)
{
    for (const std::string& s : items)
        ASSERT_TRUE(a.appendUtf8(s.c_str()));
}

// Copies the text out, because the XString that holds it ends with this function. Read it straight
// after the call under test, as a later call on the array can put its own log in place.
std::string lastError(ClsStringArray& a)
{
    XString x;
    a.get_LastErrorText(x);
    return x.getUtf8();
}

// Returns the raw file content, so that tests can compare line ends, byte order marks and zero
// bytes exactly.
std::string bytesOf(const std::string& path)
{
    std::vector<unsigned char> b = vorntest::readFile(path);
    return std::string(b.begin(), b.end());
}

// Binary mode keeps line ends as given, and the explicit size lets the zero bytes of UTF-16 text
// through. The stream closes on return, so the file is complete before a test loads it.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

// Gives each file test a directory of its own. GoogleTest builds a new fixture object per test and
// runs TearDown even after a failed ASSERT, so the files go away in that case too.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("strarray"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    std::string dir;
};

// Four bytes in UTF-8 and a surrogate pair in UTF-16, so a conversion that handles 16-bit units
// one by one would spoil it.
const char kGrin[] = "\xF0\x9F\x98\x80";  // U+1F600

}  // namespace

// Other tests lean on these defaults. With Crlf on and Trim and Unique off from the start, they
// expect \r\n in stored text without setting an option first.
TEST(StringArray, NewObjectDefaults)
{
    Arr a;
    ASSERT_NE(a.p, nullptr);
    EXPECT_TRUE(a->get_Crlf());
    EXPECT_FALSE(a->get_Trim());
    EXPECT_FALSE(a->get_Unique());
    EXPECT_EQ(a->get_Count(), 0);
    EXPECT_EQ(a->get_Length(), 0);
    EXPECT_EQ(a->m_classCode, 23);
    // Zero means that no duplicate set exists yet; the first add creates one, even with Unique
    // off.
    EXPECT_EQ(a->seenBucketCount(), 0);
}

// With Crlf on, each CR is dropped and each LF becomes CR LF: a\rb ends as ab, while a\r\nb loses
// its CR and gets it back. With Crlf off, a CR goes only when an LF follows it, so the lone one in
// a\rb stays. Trim strips space, tab, CR and LF from both ends and nothing else, hence the \v and
// \f that survive.
TEST(StringArray, NormalisationOnAdd)
{
    struct Case {
        const char* name;
        bool crlf;
        bool trim;
        std::string in;
        std::string stored;
    };
    const Case cases[] = {
        {"lf-to-crlf", true, false, "a\nb", "a\r\nb"},
        {"lone-cr-dropped", true, false, "a\rb", "ab"},
        {"crlf-kept", true, false, "a\r\nb", "a\r\nb"},
        {"lf-kept", false, false, "a\nb", "a\nb"},
        {"crlf-to-lf", false, false, "a\r\nb", "a\nb"},
        {"lone-cr-kept-in-lf-mode", false, false, "a\rb", "a\rb"},
        {"trim-blanks", true, true, "  x \t", "x"},
        {"trim-line-ends", true, true, "\r\n x\n", "x"},
        {"trim-keeps-inner", true, true, " a\nb ", "a\r\nb"},
        {"trim-only-four-bytes", true, true, "\vx\f", "\vx\f"},
        {"no-trim", true, false, " y ", " y "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        // The options come before the append because the text is normalised as it is added.
        a->put_Crlf(c.crlf);
        a->put_Trim(c.trim);
        ASSERT_TRUE(a->appendUtf8(c.in.c_str()));
        EXPECT_EQ(contents(*a), Strs{c.stored});
    }
}

TEST(StringArray, AppendVariants)
{
    // appendAnsi decodes with this code page. In 1252 the byte E9 is é and 80 is the euro sign,
    // which become the two- and three-byte UTF-8 sequences expected below.
    Psdk::setAnsiCodePage(1252);
    Arr a;
    // A null pointer makes the call return false and adds nothing: the list compared further down
    // starts with abc.
    EXPECT_FALSE(a->appendUtf8(nullptr));
    EXPECT_FALSE(a->appendUtf8N(nullptr, 3));
    EXPECT_FALSE(a->appendAnsi(nullptr));
    EXPECT_FALSE(a->appendMime(nullptr));
    EXPECT_TRUE(a->appendUtf8N("abcdef", 3));
    EXPECT_TRUE(a->appendAnsi("caf\xE9 \x80"));
    EXPECT_TRUE(a->appendUtf8(""));
    // The parentheses around Strs{...} are needed: the preprocessor does not treat braces as
    // grouping and would split the macro argument at the commas.
    EXPECT_EQ(contents(*a), (Strs{"abc", "caf\xC3\xA9 \xE2\x82\xAC", ""}));

    ExtPtrArraySb list;
    list.m_ownsObjects = true;
    list.appendString("p\nq");
    // A null entry in the list is passed over without making appendPtrArray fail, so b ends with
    // two strings from three entries.
    list.appendSb(nullptr);
    list.appendString("r");
    Arr b;
    EXPECT_TRUE(b->appendPtrArray(list));
    EXPECT_EQ(contents(*b), (Strs{"p\r\nq", "r"}));
}

// A dropped duplicate returns true like a stored string, so callers cannot tell the two apart by
// the result; the count shows it. Seven appends leave four strings here. Comparison is by exact
// bytes, so x and X both stay.
TEST(StringArray, UniqueDropsExactDuplicates)
{
    Arr a;
    a->put_Unique(true);
    EXPECT_TRUE(a->appendUtf8("x"));
    EXPECT_TRUE(a->appendUtf8("x"));
    EXPECT_TRUE(a->appendUtf8("X"));
    EXPECT_TRUE(a->appendUtf8(kGrin));
    EXPECT_TRUE(a->appendUtf8(kGrin));
    // Compared after normalisation: a\n is stored as a\r\n.
    EXPECT_TRUE(a->appendUtf8("a\n"));
    EXPECT_TRUE(a->appendUtf8("a\r\n"));
    EXPECT_EQ(contents(*a), (Strs{"x", "X", kGrin, "a\r\n"}));
    // 521 is the default number of buckets, used when strings are added one at a time.
    EXPECT_EQ(a->seenBucketCount(), 521);

    // Turning Unique on later keeps the duplicates already there.
    Arr b;
    fill(*b, {"d", "d"});
    b->put_Unique(true);
    EXPECT_EQ(b->get_Count(), 2);
}

TEST(StringArray, DuplicateSetFollowsRemovalsAndEdits)
{
    Arr a;
    // Filled while Unique is still off, so that both copies of a get in. The removals below then
    // show that a text counts as present until its last copy is gone.
    fill(*a, {"a", "b", "a", "c"});
    a->put_Unique(true);

    // One of two equal strings goes: the other still holds the text.
    ASSERT_TRUE(a->removeAt(0));
    EXPECT_TRUE(a->containsUtf8("a"));
    // Dropped, because the second a is still in the list: it stays b, a, c.
    EXPECT_TRUE(a->appendUtf8("a"));
    EXPECT_EQ(contents(*a), (Strs{"b", "a", "c"}));

    // The last one goes: the text may be added again.
    ASSERT_TRUE(a->removeAt(1));
    EXPECT_FALSE(a->containsUtf8("a"));
    EXPECT_TRUE(a->appendUtf8("a"));
    EXPECT_EQ(contents(*a), (Strs{"b", "c", "a"}));

    // Pop forgets the key of the popped text.
    XString out;
    ASSERT_TRUE(a->Pop(out));
    EXPECT_STREQ(out.getUtf8(), "a");
    EXPECT_FALSE(a->containsUtf8("a"));

    // Replacing swaps the key: old text addable, new text a duplicate.
    XString nx("n");
    ASSERT_TRUE(a->ReplaceAt(0, nx));
    EXPECT_EQ(contents(*a), (Strs{"n", "c"}));
    EXPECT_FALSE(a->containsUtf8("b"));
    EXPECT_TRUE(a->containsUtf8("n"));
    // n is now a duplicate and is dropped, while b, replaced a moment ago, may come in again at
    // the end.
    EXPECT_TRUE(a->appendUtf8("n"));
    EXPECT_TRUE(a->appendUtf8("b"));
    EXPECT_EQ(contents(*a), (Strs{"n", "c", "b"}));

    // Replacing makes no uniqueness test.
    XString cx("c");
    ASSERT_TRUE(a->ReplaceAt(0, cx));
    EXPECT_EQ(contents(*a), (Strs{"c", "c", "b"}));

    // Clear drops the set; the next add makes a default one.
    ASSERT_TRUE(a->Clear());
    EXPECT_EQ(a->seenBucketCount(), 0);
    EXPECT_FALSE(a->containsUtf8("c"));
    EXPECT_TRUE(a->appendUtf8("c"));
    EXPECT_EQ(a->seenBucketCount(), 521);
}

// Switching an option rewrites the strings already stored, and the duplicate set has to follow. If
// it kept the old texts, containsUtf8 and Unique would answer for strings that are no longer in
// the list.
TEST(StringArray, ChangingTrimOrCrlfRenormalises)
{
    Arr a;
    fill(*a, {" y ", "p\nq"});
    a->put_Trim(true);
    EXPECT_EQ(contents(*a), (Strs{"y", "p\r\nq"}));
    EXPECT_TRUE(a->containsUtf8("y"));
    // A lookup takes its text as given and does not normalise it: Trim is on, yet " y " is not
    // found although y is there.
    EXPECT_FALSE(a->containsUtf8(" y "));

    a->put_Crlf(false);
    EXPECT_EQ(contents(*a), (Strs{"y", "p\nq"}));
    EXPECT_TRUE(a->containsUtf8("p\nq"));
    EXPECT_FALSE(a->containsUtf8("p\r\nq"));

    // The set knows the new texts, so Unique sees them.
    a->put_Unique(true);
    EXPECT_TRUE(a->appendUtf8("p\nq"));
    EXPECT_EQ(a->get_Count(), 2);
    // An append is normalised before the duplicate test: " y " becomes y, which is present, so the
    // count stays at 2.
    EXPECT_TRUE(a->appendUtf8(" y "));
    EXPECT_EQ(a->get_Count(), 2);

    // Turning Trim off does not bring the blanks back.
    a->put_Trim(false);
    EXPECT_EQ(contents(*a), (Strs{"y", "p\nq"}));
}

// One appendMime turns normalisation off for the whole array. Message text has to keep its bytes,
// so neither Trim nor Crlf may touch it, whether they are set before or after.
TEST(StringArray, MimeStringsAreKeptAsGiven)
{
    Arr a;
    a->put_Trim(true);
    StringBuffer* msg = StringBuffer::createNewSB(" Subject: x\n\nbody\r\n");
    // The heap buffer is handed over to the array; the test does not delete it afterwards.
    ASSERT_TRUE(a->appendMime(msg));
    // Later strings are no longer normalised either.
    ASSERT_TRUE(a->appendUtf8(" tail\n"));
    EXPECT_EQ(contents(*a), (Strs{" Subject: x\n\nbody\r\n", " tail\n"}));
    // Changing the options now rewrites nothing: the bare LFs and the outer blanks of both strings
    // stay.
    a->put_Crlf(false);
    a->put_Trim(false);
    EXPECT_EQ(contents(*a), (Strs{" Subject: x\n\nbody\r\n", " tail\n"}));

    // A message text has no key, yet it is found and removed.
    EXPECT_TRUE(a->containsUtf8(" Subject: x\n\nbody\r\n"));
    Arr other;
    ASSERT_TRUE(other->appendMime(StringBuffer::createNewSB(" Subject: x\n\nbody\r\n")));
    // Matches by the whole text, although message texts have no key in the duplicate set. Only the
    // equal string goes and the tail stays.
    a->Subtract(*other);
    EXPECT_EQ(contents(*a), (Strs{" tail\n"}));
    // Clear keeps the mime flag.
    a->Clear();
    a->put_Trim(true);
    ASSERT_TRUE(a->appendUtf8(" z "));
    EXPECT_EQ(contents(*a), (Strs{" z "}));
}

// Each LF ends a line, and the last line needs none, so a\n\n gives a and an empty string, while
// a\r\nb\r\n gives just a and b. A text of one single LF is the exception and gives no line,
// though two LFs give two empty ones. CRs are dropped wherever they stand.
TEST(StringArray, LoadingLines)
{
    struct Case {
        const char* name;
        std::string text;
        Strs lines;
    };
    const Case cases[] = {
        {"crlf-lines", "a\r\nb\r\n", {"a", "b"}},
        {"trailing-blank-line", "a\n\n", {"a", ""}},
        {"inner-blank-line", "a\n\nb", {"a", "", "b"}},
        {"only-lf", "\n", {}},
        {"two-lf", "\n\n", {"", ""}},
        {"empty", "", {}},
        {"cr-dropped", "a\rb\r\n", {"ab"}},
        {"no-final-break", "x\ny", {"x", "y"}},
        {"astral", std::string(kGrin) + "\n" + kGrin, {kGrin, kGrin}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        XString t(c.text.c_str());
        ASSERT_TRUE(a->LoadFromText(t));
        EXPECT_EQ(contents(*a), c.lines);
    }

    // Loading appends; Trim and Unique apply to each line.
    Arr a;
    fill(*a, {"first"});
    a->put_Trim(true);
    a->put_Unique(true);
    // Trim runs before the duplicate test: the three lines become b, first and b. The second is
    // already in the list and the third repeats the first, so one string is added.
    XString t(" b \n first\nb\n");
    ASSERT_TRUE(a->LoadFromText(t));
    EXPECT_EQ(contents(*a), (Strs{"first", "b"}));
}

// A load into an empty list sizes the set by its line count: up to 521 lines get the default 521
// buckets, more get the count plus 100. So 1000 lines give 1100, and 522 give 622.
TEST(StringArray, LargeLoadSizesTheDuplicateSet)
{
    // Each line ends in LF, so the text for n holds exactly n lines and the bucket counts below
    // can be worked out from n.
    auto lines = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += "line" + std::to_string(i) + "\n";
        return s;
    };
    LogNull log;
    {
        Arr a;
        ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(lines(1000).c_str()), log));
        EXPECT_EQ(a->get_Count(), 1000);
        EXPECT_EQ(a->seenBucketCount(), 1100);
        EXPECT_TRUE(a->containsUtf8("line999"));
        EXPECT_FALSE(a->containsUtf8("line1000"));
    }
    {
        Arr a;
        ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(lines(521).c_str()), log));
        EXPECT_EQ(a->seenBucketCount(), 521);
    }
    {
        Arr a;
        ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(lines(522).c_str()), log));
        EXPECT_EQ(a->seenBucketCount(), 622);
    }
    {
        // Only a load into an empty list resizes.
        Arr a;
        ASSERT_TRUE(a->appendUtf8("x"));
        ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(lines(1000).c_str()), log));
        EXPECT_EQ(a->seenBucketCount(), 521);
        EXPECT_EQ(a->get_Count(), 1001);
    }
    {
        Arr a;
        // A request below the default still gets 521 buckets.
        EXPECT_TRUE(a->checkCreateSeen(10));
        EXPECT_EQ(a->seenBucketCount(), 521);
    }
}

// The strings are joined with the line end of the Crlf mode, after the line breaks at the end of
// each one are dropped, and the result is trimmed at both ends. Blanks next to an inner break
// stay. This loses information: an empty string at either end vanishes, as {"", "x", ""} gives
// just x.
TEST(StringArray, SaveToText)
{
    struct Case {
        const char* name;
        bool crlf;
        Strs items;
        std::string text;
    };
    const Case cases[] = {
        {"crlf", true, {"a", "b"}, "a\r\nb"},
        {"lf", false, {"a", "b"}, "a\nb"},
        {"trailing-breaks-dropped", true, {"a\n\n", "b"}, "a\r\nb"},
        {"outer-blanks-trimmed", true, {"  a", "b  "}, "a\r\nb"},
        {"inner-blanks-kept", true, {"a ", " b"}, "a \r\n b"},
        {"empty-strings", true, {"", "x", ""}, "x"},
        {"none", true, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        a->put_Crlf(c.crlf);
        fill(*a, c.items);
        // Taken before saving, to show that dropping breaks and trimming work on the output and
        // not on the stored strings.
        Strs before = contents(*a);
        XString out;
        ASSERT_TRUE(a->SaveToText(out));
        EXPECT_EQ(std::string(out.getUtf8()), c.text);
        // Saving leaves the list as it was.
        EXPECT_EQ(contents(*a), before);
    }
}

// Each string becomes one base64 field and commas separate the fields, so n strings give n-1
// commas. An empty string is an empty field: a, empty, b gives YQ==,,Yg== and two empty strings
// give a single comma.
TEST(StringArray, SerializedForm)
{
    struct Case {
        const char* name;
        Strs items;
        std::string text;
    };
    const Case cases[] = {
        {"with-empty", {"a", "", "b"}, "YQ==,,Yg=="},
        {"one", {"abc"}, "YWJj"},
        {"none", {}, ""},
        {"two-empty", {"", ""}, ","},
        {"astral", {kGrin}, "8J+YgA=="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        fill(*a, c.items);
        XString out;
        ASSERT_TRUE(a->Serialize(out));
        EXPECT_EQ(std::string(out.getUtf8()), c.text);
        Arr back;
        XString in(c.text.c_str());
        EXPECT_TRUE(back->AppendSerialized(in));
        EXPECT_EQ(contents(*back), c.items);
    }

    // Fields longer than one base64 line keep their inner line breaks.
    std::string longText(100, 'q');
    Arr a;
    fill(*a, {longText, "z"});
    XString out;
    ASSERT_TRUE(a->Serialize(out));
    std::string s = out.getUtf8();
    // Must be fatal: substr below throws when its start lies past the end of the string.
    ASSERT_GT(s.size(), 78u);
    EXPECT_EQ(s.substr(76, 2), "\r\n");
    EXPECT_EQ(s.substr(s.size() - 5), ",eg==");
    Arr back;
    XString in(s.c_str());
    back->AppendSerialized(in);
    EXPECT_EQ(contents(*back), (Strs{longText, "z"}));
}

// Blanks and line breaks inside a field are skipped, and decoding a field ends at its padding, so
// YQ==Yg== gives a alone. !!! holds no base64 character but still is a field and gives one empty
// string, while an empty text has no field and gives none. YQpi decodes to a, LF, b and is then
// normalised like any added string.
TEST(StringArray, ReadingSerializedFormIsTolerant)
{
    struct Case {
        const char* name;
        std::string text;
        Strs items;
    };
    const Case cases[] = {
        {"one-empty-string-reads-as-none", "", {}},
        {"whitespace-skipped", " Y Q = = ,\r\nYg==", {"a", "b"}},
        {"stops-at-nul-byte", "YQBi", {"a"}},
        {"stops-at-padding", "YQ==Yg==", {"a"}},
        {"garbage-only", "!!!", {""}},
        {"line-end-normalised", "YQpi", {"a\r\nb"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        XString in(c.text.c_str());
        EXPECT_TRUE(a->AppendSerialized(in));
        EXPECT_EQ(contents(*a), c.items);
    }
    Arr u;
    u->put_Unique(true);
    // Unique applies here as well: the second YQ== decodes to a again and is dropped.
    XString in("YQ==,YQ==,Yg==");
    u->AppendSerialized(in);
    EXPECT_EQ(contents(*u), (Strs{"a", "b"}));
}

// FindFirstMatch goes through the list twice, first with case and then without. A* therefore finds
// Abd at 1 although abc stands before it, while AB* fits nothing exactly and finds abc at 0 in the
// second pass. Only the star is a wildcard, and a pattern without one must equal the whole string.
// A negative start counts as 0.
TEST(StringArray, FindAndMatch)
{
    Arr a;
    fill(*a, {"abc", "Abd", "b", "xyz"});
    struct Case {
        const char* name;
        const char* pattern;
        int start;
        int found;
    };
    const Case matches[] = {
        {"case-significant-first", "A*", 0, 1},
        {"insensitive-second-pass", "AB*", 0, 0},
        {"from-start-index", "a*", 1, 1},
        {"negative-start", "x*", -4, 3},
        {"no-star-must-equal", "ab", 0, -1},
        {"question-mark-literal", "a?c", 0, -1},
        {"star-alone", "*", 2, 2},
        {"inner-part", "a*d", 0, 1},
        {"none", "q*", 0, -1},
        {"past-end", "*", 9, -1},
    };
    for (const Case& c : matches) {
        SCOPED_TRACE(c.name);
        XString p(c.pattern);
        EXPECT_EQ(a->FindFirstMatch(p, c.start), c.found);
    }
    Arr b;
    fill(*b, {"abc", "xyz"});
    // No string here starts with a capital A, so the first pass finds nothing and the second one
    // returns abc.
    XString p("A*");
    EXPECT_EQ(b->FindFirstMatch(p, 0), 0);

    const Case finds[] = {
        {"exact", "b", 0, 2},
        {"case-sensitive", "ABC", 0, -1},
        {"start-past-end", "b", 5, -1},
        {"negative-start", "abc", -1, 0},
        {"after-start", "abc", 1, -1},
    };
    for (const Case& c : finds) {
        SCOPED_TRACE(c.name);
        XString s(c.pattern);
        EXPECT_EQ(a->Find(s, c.start), c.found);
    }
    // A null text is answered with not found.
    EXPECT_EQ(a->findStrUtf8(nullptr, 0), -1);
    EXPECT_FALSE(a->containsUtf8(nullptr));
    XString bx("b");
    EXPECT_TRUE(a->Contains(bx));
    // Find logs under its own context name.
    EXPECT_NE(lastError(*a).find("Contains"), std::string::npos);
    a->Find(bx, 0);
    EXPECT_NE(lastError(*a).find("FindStr"), std::string::npos);
}

// Sorting compares UTF-8 bytes, so capitals come before small letters: B is 42 hex and a is 61.
TEST(StringArray, SortByBytes)
{
    struct Case {
        const char* name;
        Strs items;
        bool ascending;
        Strs sorted;
    };
    const std::string eAcute = "\xC3\xA9";           // U+00E9
    // Starts with EF in UTF-8, below the F0 of kGrin. As a UTF-16 unit FF5A lies above the
    // surrogate D83D, so this pair tells byte order from UTF-16 order.
    const std::string fullZ = "\xEF\xBD\x9A";        // U+FF5A
    const Case cases[] = {
        {"ascending", {"b", "B", "a"}, true, {"B", "a", "b"}},
        {"descending", {"b", "B", "a"}, false, {"b", "a", "B"}},
        // Code-point order: U+FF5A sorts before U+1F600 (not in UTF-16 unit order).
        {"astral-after-bmp", {kGrin, fullZ, eAcute, "z"}, true, {"z", eAcute, fullZ, kGrin}},
        {"empty-first", {"m", "", "a"}, true, {"", "a", "m"}},
        {"one", {"x"}, true, {"x"}},
        {"none", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        fill(*a, c.items);
        a->Sort(c.ascending);
        EXPECT_EQ(contents(*a), c.sorted);
    }
}

// Empty pieces are left out: a--b----c-- would split into a, b, empty, c, empty and gives three
// strings. An empty boundary splits nothing and appends the text as one string.
TEST(StringArray, SplitAndAppend)
{
    struct Case {
        const char* name;
        const char* text;
        const char* boundary;
        Strs pieces;
    };
    const Case cases[] = {
        {"runs-and-ends", "a--b----c--", "--", {"a", "b", "c"}},
        {"leading-boundary", "--a", "--", {"a"}},
        {"no-boundary-in-text", "abc", ",", {"abc"}},
        {"only-boundaries", ",,,", ",", {}},
        {"empty-text", "", ",", {}},
        {"empty-boundary-whole-text", "a,b", "", {"a,b"}},
        {"multibyte-boundary", "x\xE2\x82\xACy", "\xE2\x82\xAC", {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        XString t(c.text), b(c.boundary);
        a->SplitAndAppend(t, b);
        EXPECT_EQ(contents(*a), c.pieces);
    }
}

// An index outside the list is no error for InsertAt and ReplaceAt: both append and return true.
// That differs from the reading and removing calls, which return false for such an index.
TEST(StringArray, EditingByIndex)
{
    Arr a;
    fill(*a, {"b", "c"});
    XString x("x"), y("y"), z("z"), w("w"), v("v\n");
    ASSERT_TRUE(a->Prepend(x));
    EXPECT_EQ(contents(*a), (Strs{"x", "b", "c"}));
    ASSERT_TRUE(a->InsertAt(1, y));
    ASSERT_TRUE(a->InsertAt(-2, z));  // negative appends
    ASSERT_TRUE(a->InsertAt(99, w));  // past the end appends
    EXPECT_EQ(contents(*a), (Strs{"x", "y", "b", "c", "z", "w"}));
    ASSERT_TRUE(a->ReplaceAt(2, v));  // normalised
    ASSERT_TRUE(a->ReplaceAt(50, x)); // no string there: appended
    EXPECT_EQ(contents(*a), (Strs{"x", "y", "v\r\n", "c", "z", "w", "x"}));
    XString nul;
    // The explicit length of 3 carries the NUL into the XString; a plain C string would end after
    // p.
    nul.appendUtf8N("p\0q", 3);
    ASSERT_TRUE(a->ReplaceAt(0, nul));  // up to the first NUL
    EXPECT_STREQ(a->getStringUtf8(0), "p");

    a->put_Unique(true);
    XString dup("c");
    // c is already in the list, so the count stays at the 7 strings built up above.
    ASSERT_TRUE(a->InsertAt(0, dup));  // a duplicate: dropped, still true
    EXPECT_EQ(a->get_Count(), 7);
}

// With three strings, index 3 is the first one out of range. Failing calls treat their output in
// two ways: GetString empties its XString, while getToSbUtf8 leaves its buffer alone.
TEST(StringArray, OutOfRangeAccess)
{
    Arr a;
    fill(*a, {"one", "two", "three"});
    // Filled beforehand so that the check for an empty result proves that GetString cleared it.
    XString out("stale");
    struct Idx {
        const char* name;
        int i;
    };
    for (Idx c : {Idx{"past-end", 3}, Idx{"far", 5}, Idx{"negative", -1}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(a->GetString(c.i, out));
        EXPECT_TRUE(out.isEmpty());
        EXPECT_FALSE(a->StrAt(c.i, out));
        EXPECT_EQ(a->getStringUtf8(c.i), nullptr);
        EXPECT_EQ(a->GetSb(c.i), nullptr);
        StringBuffer sb("keep");
        EXPECT_FALSE(a->getToSbUtf8(c.i, sb));
        EXPECT_STREQ(sb.getString(), "keep");
        EXPECT_EQ(a->GetStringLen(c.i), 0);
        EXPECT_FALSE(a->RemoveAt(c.i));
    }
    EXPECT_EQ(a->get_Count(), 3);
    EXPECT_EQ(a->GetStringLen(2), 5);
    // getToSbUtf8 appends to the buffer and does not replace it, hence x:two.
    StringBuffer sb("x:");
    EXPECT_TRUE(a->getToSbUtf8(1, sb));
    EXPECT_STREQ(sb.getString(), "x:two");
    ASSERT_TRUE(a->LastString(out));
    EXPECT_STREQ(out.getUtf8(), "three");
    ASSERT_TRUE(a->StrAt(0, out));
    EXPECT_STREQ(out.getUtf8(), "one");
}

TEST(StringArray, PopRemoveClear)
{
    Arr a;
    XString out("stale");
    // On an empty list Pop fails and clears the output, so no old text is taken for a popped
    // string.
    EXPECT_FALSE(a->Pop(out));
    EXPECT_TRUE(out.isEmpty());
    EXPECT_FALSE(a->LastString(out));
    EXPECT_NE(lastError(*a).find("LastString"), std::string::npos);

    fill(*a, {"x", "a", "x", "b", "x"});
    XString x("x"), q("q");
    // Removing a text that is not in the list is a success. A call that does find it removes every
    // copy, here three.
    EXPECT_TRUE(a->Remove(q));
    EXPECT_TRUE(a->Remove(x));
    EXPECT_EQ(contents(*a), (Strs{"a", "b"}));
    EXPECT_FALSE(a->removeUtf8(nullptr));
    ASSERT_TRUE(a->Pop(out));
    EXPECT_STREQ(out.getUtf8(), "b");
    EXPECT_NE(lastError(*a).find("Pop"), std::string::npos);
    EXPECT_EQ(contents(*a), (Strs{"a"}));
    EXPECT_TRUE(a->Clear());
    EXPECT_EQ(a->get_Count(), 0);
}

// Union appends through the receiving array's own rules: with Unique on, b and the second c are
// dropped. Subtract removes every copy of each string named in the other array, ignores those it
// does not have, and leaves the other array as it was.
TEST(StringArray, UnionAndSubtract)
{
    Arr a, b;
    fill(*a, {"a", "b"});
    fill(*b, {"b", "c", "c"});
    a->put_Unique(true);
    a->Union(*b);
    EXPECT_EQ(contents(*a), (Strs{"a", "b", "c"}));

    Arr c;
    fill(*c, {"x", "y", "x", "z"});
    Arr d;
    fill(*d, {"x", "q"});
    c->Subtract(*d);
    EXPECT_EQ(contents(*c), (Strs{"y", "z"}));
    EXPECT_EQ(contents(*d), (Strs{"x", "q"}));

    // With itself: union doubles the list, subtraction empties it.
    Arr e;
    fill(*e, {"1", "2"});
    // The argument grows during the call, so the strings added by the call itself must not be
    // taken in again: two strings become four and no more.
    e->Union(*e);
    EXPECT_EQ(contents(*e), (Strs{"1", "2", "1", "2"}));
    e->Subtract(*e);
    EXPECT_EQ(e->get_Count(), 0);

    // Union normalises by the receiving array's options.
    Arr f, g;
    f->put_Trim(true);
    g->put_Crlf(false);
    // g keeps the blanks and the bare LF by its own options; f then trims the text and turns the
    // LF into CR LF.
    fill(*g, {" p\nq "});
    f->Union(*g);
    EXPECT_EQ(contents(*f), (Strs{"p\r\nq"}));
}

// findSubstring looks for a stored string inside the given text, not the reverse. In xABCx both
// abc and b fit without case, and abc, earlier in the list, is returned. The output is replaced on
// success and emptied on failure.
TEST(StringArray, SubstringAndDelimited)
{
    Arr a;
    fill(*a, {"abc", "b"});
    StringBuffer out("old");
    EXPECT_TRUE(a->findSubstring(StringBuffer("xbx"), true, out));
    EXPECT_STREQ(out.getString(), "b");
    EXPECT_TRUE(a->findSubstring(StringBuffer("xABCx"), false, out));
    EXPECT_STREQ(out.getString(), "abc");
    EXPECT_FALSE(a->findSubstring(StringBuffer("xyz"), true, out));
    EXPECT_STREQ(out.getString(), "");

    XString d("old");
    a->toDelimitedString(", ", d);
    EXPECT_STREQ(d.getUtf8(), "abc, b");
}

TEST(StringArray, ConcurrentFillAndRead)
{
    Arr a;
    a->put_Unique(true);
    auto filler = [&](int base) {
        // i % 1500 makes each thread repeat its first 500 texts, so duplicates come from within a
        // thread as well as from the overlap between the two.
        for (int i = 0; i < 2000; ++i)
            a->appendUtf8(("s" + std::to_string(base + (i % 1500))).c_str());
    };
    std::thread t1(filler, 0);
    std::thread t2(filler, 1000);
    std::thread reader([&] {
        for (int i = 0; i < 2000; ++i) {
            StringBuffer sb;
            // The count may be 0, giving index -1, which getToSbUtf8 answers with false. The text
            // is copied into the reader's own buffer, so it holds no pointer into an array that is
            // still growing.
            a->getToSbUtf8(a->get_Count() - 1, sb);
        }
    });
    t1.join();
    t2.join();
    reader.join();
    // 0..1499 and 1000..2499 overlap in 500 texts.
    EXPECT_EQ(a->get_Count(), 2500);
}

// A long run of random edits on arrays that start from a large load, checked
// against a plain vector after every step: the packed block is rewritten
// many times over (replacements, removals, pops) and strings get boxed on
// the way.
TEST(StringArray, RandomEditsMatchAPlainList)
{
    for (bool unique : {false, true}) {
        SCOPED_TRACE(unique ? "Unique" : "not Unique");
        // Fixed seeds make a failing run repeatable with the same standard library; the
        // generator's output is fixed by the standard, that of the distribution is not.
        std::mt19937 rng(unique ? 7 : 11);
        auto word = [&] {
            // None of these characters is changed by normalisation, so the model can store each
            // word as it was made.
            static const char kChars[] = "abcdefghij-_.0123456789";
            // One word in 16 on average may reach 300 characters and the others stop at 40; a
            // length of 0 occurs too, so empty strings are covered.
            std::uniform_int_distribution<int> len(0, (rng() % 16) ? 40 : 300);
            std::string w;
            for (int n = len(rng); n > 0; --n)
                w += kChars[rng() % (sizeof(kChars) - 1)];
            return w;
        };
        Arr a;
        Strs model;
        // A linear search on purpose simple: it serves as the reference for the array's duplicate
        // set.
        auto has = [&](const std::string& w) { return std::find(model.begin(), model.end(), w) != model.end(); };

        std::string text;
        for (int i = 0; i < 3000; ++i) {
            std::string w = word();
            text += w + "\n";
            if (!unique || !has(w))
                model.push_back(w);
        }
        a->put_Unique(unique);
        LogNull log;
        ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(text.c_str()), log));
        ASSERT_EQ(contents(*a), model);

        for (int step = 0; step < 20000; ++step) {
            int n = (int)model.size();
            int at = n ? (int)(rng() % (unsigned)n) : 0;
            // About a quarter of the words are taken from the list itself. Random words alone
            // would seldom hit a string that is present, and duplicates would hardly be tried.
            std::string w = (n && rng() % 4 == 0) ? model[(size_t)(rng() % (unsigned)n)] : word();
            XString xw(w.c_str());
            switch (rng() % 9) {
            case 0:
            case 1:
                ASSERT_TRUE(a->appendUtf8(w.c_str()));
                if (!unique || !has(w))
                    model.push_back(w);
                break;
            case 2:
                // Returns true for a dropped duplicate as well, so the model has to decide by
                // itself whether the string went in.
                ASSERT_TRUE(a->InsertAt(at, xw));
                if (!unique || !has(w))
                    model.insert(model.begin() + (n ? at : 0), w);
                break;
            case 3:
                // No uniqueness test here, so the model may hold equal strings even in the Unique
                // run. On an empty list the string is appended.
                ASSERT_TRUE(a->ReplaceAt(at, xw));
                if (n)
                    model[(size_t)at] = w;
                else
                    model.push_back(w);
                break;
            case 4:
                EXPECT_EQ(a->removeAt(at), n > 0);
                if (n)
                    model.erase(model.begin() + at);
                break;
            case 5: {
                XString out;
                EXPECT_EQ(a->Pop(out), n > 0);
                if (n) {
                    EXPECT_EQ(out.getUtf8(), model.back());
                    model.pop_back();
                }
                break;
            }
            case 6:
                if (n) {
                    // A copy, because std::remove moves the vector's elements while it compares; a
                    // reference into the vector could change its value halfway.
                    std::string gone = model[(size_t)at];
                    ASSERT_TRUE(a->removeUtf8(gone.c_str()));
                    model.erase(std::remove(model.begin(), model.end(), gone), model.end());
                }
                break;
            case 7:
                // Boxing a string for its StringBuffer changes nothing else.
                if (n) {
                    StringBuffer* sb = a->GetSb(at);
                    ASSERT_NE(sb, nullptr);
                    EXPECT_EQ(sb->getString(), model[(size_t)at]);
                    // Asking again must return the same object: a boxed string stays boxed and is
                    // not made anew per call.
                    EXPECT_EQ(a->GetSb(at), sb);
                }
                break;
            default:
                EXPECT_EQ(a->containsUtf8(w.c_str()), has(w)) << w;
                // Reached only when a step divisible by 500 also draws this case. Multiples of
                // 1000 sort ascending, the others descending, and the model is sorted and then
                // reversed to match. Equal strings cannot be told apart, so their order does not
                // matter.
                if (step % 500 == 0) {
                    a->Sort(step % 1000 == 0);
                    std::sort(model.begin(), model.end());
                    if (step % 1000)
                        std::reverse(model.begin(), model.end());
                }
                break;
            }
            ASSERT_EQ(a->get_Count(), (int)model.size()) << "step " << step;
            // The count is compared at every step; comparing the whole content costs far more and
            // is done at intervals.
            if (step % 250 == 0) {
                ASSERT_EQ(contents(*a), model) << "step " << step;
            }
        }
        ASSERT_EQ(contents(*a), model);
        // A step of 97 samples the list, as each containsUtf8 and length check needs just a few
        // spots to show an error in the offsets or keys.
        for (size_t i = 0; i < model.size(); i += 97) {
            EXPECT_EQ(a->GetStringLen((int)i), (int)model[i].size());
            EXPECT_TRUE(a->containsUtf8(model[i].c_str()));
        }
    }
}

// Bytes after a NUL inside a string are stored, counted and written out,
// while lookups by text compare up to the NUL, as for any C string.
TEST(StringArray, StringWithNulBytes)
{
    Arr a;
    // The length must be given, as the text contains a NUL. The same holds for the std::string
    // built for the comparison below.
    ASSERT_TRUE(a->appendUtf8N("ab\0cd", 5));
    ASSERT_TRUE(a->appendUtf8N("\0z", 2));
    EXPECT_EQ(a->GetStringLen(0), 5);
    StringBuffer sb;
    ASSERT_TRUE(a->getToSbUtf8(0, sb));
    EXPECT_EQ(std::string(sb.getString(), sb.getSize()), std::string("ab\0cd", 5));
    XString ser;
    ASSERT_TRUE(a->Serialize(ser));
    // The zero bytes are encoded too: ab, NUL, cd gives YWIAY2Q= and NUL, z gives AHo=.
    EXPECT_STREQ(ser.getUtf8(), "YWIAY2Q=,AHo=");
    EXPECT_EQ(a->findStrUtf8("ab", 0), 0);
    // The second string starts with a NUL and so equals the empty text when compared as a C
    // string.
    EXPECT_EQ(a->findStrUtf8("", 0), 1);
    XString second;
    ASSERT_TRUE(a->GetString(1, second));
    // Fetching the string as a StringBuffer keeps all five bytes.
    EXPECT_EQ(a->GetSb(0)->getSize(), 5u);
}

// Strings too long to be packed (8 MB and more) live beside the packed ones.
TEST(StringArray, VeryLongStringsBesideShortOnes)
{
    // 9 MB and 10 MB, both above the limit. The steps below cover each way across it: adding a
    // long string, putting a long one in place of a short one and a short one in place of a long
    // one.
    const std::string big(9u << 20, 'x'), bigger(10u << 20, 'y');
    Arr a;
    fill(*a, {"s0", big, "s2"});
    XString yx(bigger.c_str()), zx("z");
    ASSERT_TRUE(a->ReplaceAt(2, yx));
    EXPECT_EQ(a->GetStringLen(1), (int)big.size());
    EXPECT_EQ(a->GetStringLen(2), (int)bigger.size());
    EXPECT_EQ(std::string(a->getStringUtf8(2)), bigger);
    ASSERT_TRUE(a->ReplaceAt(1, zx));
    // Descending by bytes: z, then the string of y, then s0. The long string moves to index 1,
    // where removeAt takes it out.
    a->Sort(false);
    EXPECT_EQ(contents(*a), (Strs{"z", bigger, "s0"}));
    EXPECT_TRUE(a->containsUtf8(bigger.c_str()));
    ASSERT_TRUE(a->removeAt(1));
    EXPECT_EQ(contents(*a), (Strs{"z", "s0"}));
}

// A set whose keys were never needed while the list filled still knows
// every string once Unique, Contains or Subtract needs it.
TEST(StringArray, DuplicateSetBuiltLateKnowsEveryString)
{
    LogNull log;
    Arr a;
    std::string text;
    // i % 1500 repeats u0 to u499, and with Unique off all 2000 lines are kept. The set gets 2000
    // + 100 buckets.
    for (int i = 0; i < 2000; ++i)
        text += "u" + std::to_string(i % 1500) + "\n";
    ASSERT_TRUE(a->loadFromSbUtf8(StringBuffer(text.c_str()), log));
    EXPECT_EQ(a->get_Count(), 2000);
    EXPECT_EQ(a->seenBucketCount(), 2100);
    a->put_Trim(true);
    XString y(" u1 ");
    ASSERT_TRUE(a->ReplaceAt(1, y));
    EXPECT_STREQ(a->getStringUtf8(1), "u1");
    a->put_Unique(true);
    // u1499 is known from the load and dropped; u1500 is new and makes 2001.
    ASSERT_TRUE(a->appendUtf8("u1499"));
    ASSERT_TRUE(a->appendUtf8("u1500"));
    EXPECT_EQ(a->get_Count(), 2001);
    EXPECT_TRUE(a->containsUtf8("u1500"));

    Arr other;
    fill(*other, {"u7", "none", "u1500"});
    a->Subtract(*other);
    EXPECT_EQ(a->get_Count(), 1998);
    EXPECT_FALSE(a->containsUtf8("u7"));
    EXPECT_EQ(a->findStrUtf8("u7", 0), -1);
    EXPECT_TRUE(a->containsUtf8("u8"));
}

// 700,000 strings of 22 bytes (15 MB) with Unique on, as a UIDL listing
// fills its array: the array costs close to its bytes rather than an object
// per string.
TEST(StringArray, ManyShortStringsCostCloseToTheirBytes)
{
    const int kLines = 700000;
    std::string text;
    // 22 bytes of text and a CR LF make 24 per line.
    text.reserve((size_t)kLines * 24);
    for (int i = 0; i < kLines; ++i)
        text += "uid-" + std::to_string(1000000 + i) + "-abcdefghij\r\n";
    StringBuffer lines(text.c_str());
    // Swapping with an empty string gives the buffer back, which clear() need not do, so just the
    // copy in lines remains before the measurement.
    std::string().swap(text);
    vorn_test::ChildPeak peak = vorn_test::peakInChild([&] {
        LogNull log;
        ClsStringArray* a = ClsStringArray::createNewCls();
        a->put_Unique(true);
        bool ok = a->loadFromSbUtf8(lines, log);
        // Marked right after the load, ahead of the checks and the release.
        vorn_test::markPeak();
        // Indices run from 0, so the last line carries 1000000 + 699999. A failed load skips the
        // other checks, and the result goes back as a bool instead of a GoogleTest assertion.
        ok = ok && a->get_Count() == kLines && std::strcmp(a->getStringUtf8(kLines - 1), "uid-1699999-abcdefghij") == 0;
        a->deleteSelf();
        return ok;
    });
    ASSERT_TRUE(peak.ran);
    EXPECT_TRUE(peak.ok);
    std::printf("%d strings: peak rise %ld kB\n", kLines, peak.riseKb);
    // Sanitizers add memory of their own, so the limit is checked without them. 60 MB for 700,000
    // strings allows about 90 bytes each.
    if (!vorntest::underSanitizer()) {
        EXPECT_LT(peak.riseKb, 60 * 1024) << "peak rise " << peak.riseKb << " kB for 15 MB of strings";
    }
}

// ---- files ----

using StringArrayFiles = TempDir;

// Every string gets a line end, the last one too, unlike SaveToText, and blanks and empty space at
// the ends are kept. The missing directories sub/dir are created on the way.
TEST_F(StringArrayFiles, SaveToFileWritesEveryTerminator)
{
    Arr a;
    fill(*a, {"a", "b"});
    std::string p = path("sub/dir/out.txt");
    XString xp(p.c_str());
    ASSERT_TRUE(a->SaveToFile(xp)) << lastError(*a);
    EXPECT_EQ(bytesOf(p), "a\r\nb\r\n");

    a->put_Crlf(false);
    fill(*a, {"  c  ", kGrin});
    // Writes to the same path again: the new content replaces the old one and is not added to it.
    ASSERT_TRUE(a->SaveToFile(xp));
    EXPECT_EQ(bytesOf(p), std::string("a\nb\n  c  \n") + kGrin + "\n");

    // The target is a directory: nothing can be written there.
    XString bad(dir.c_str());
    EXPECT_FALSE(a->SaveToFile(bad));
    EXPECT_NE(lastError(*a).find("Failed."), std::string::npos);
}

// Writes the stored text alone, with no line end added. The LF inside the second string was
// already turned into CR LF when it was added.
TEST_F(StringArrayFiles, SaveNthToFile)
{
    Arr a;
    fill(*a, {"first", "se\ncond"});
    std::string p = path("nth.txt");
    XString xp(p.c_str());
    ASSERT_TRUE(a->SaveNthToFile(1, xp));
    EXPECT_EQ(bytesOf(p), "se\r\ncond");
    EXPECT_FALSE(a->SaveNthToFile(2, xp));
    EXPECT_FALSE(a->SaveNthToFile(-1, xp));
    // Missing directories are not created here, in contrast to SaveToFile.
    XString missing(path("no/such/dir/f.txt").c_str());
    EXPECT_FALSE(a->SaveNthToFile(0, missing));
}

// The mark at the start of the file selects the encoding and does not end up in the first line.
// Without a mark the bytes are read in the ANSI code page, set to 1252 here.
TEST_F(StringArrayFiles, LoadFromFileByByteOrderMark)
{
    Psdk::setAnsiCodePage(1252);
    struct Case {
        const char* name;
        std::string bytes;
        Strs lines;
    };
    // The length is given because the sequence contains a zero byte, at which a plain C string
    // would end.
    const std::string grinLe("\x3D\xD8\x00\xDE", 4);  // U+1F600 as UTF-16LE
    const std::string grinBe("\xD8\x3D\xDE\x00", 4);
    // The UTF-8 literal is split after its mark, since a hex escape takes in every hex digit that
    // follows and would swallow the c, a and f of the text.
    const Case cases[] = {
        {"ansi", "caf\xE9\r\n\x80\r\n", {"caf\xC3\xA9", "\xE2\x82\xAC"}},
        {"utf8-bom", "\xEF\xBB\xBF" "caf\xC3\xA9\n" + std::string(kGrin), {"caf\xC3\xA9", kGrin}},
        {"utf16le-bom", std::string("\xFF\xFE" "a\0\n\0", 6) + grinLe, {"a", kGrin}},
        {"utf16be-bom", std::string("\xFE\xFF\0a\0\r\0\n", 8) + grinBe, {"a", kGrin}},
        {"empty-file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path(std::string(c.name) + ".txt");
        writeBytes(p, c.bytes);
        Arr a;
        XString xp(p.c_str());
        ASSERT_TRUE(a->LoadFromFile(xp)) << lastError(*a);
        EXPECT_EQ(contents(*a), c.lines);
        // The path is logged on success as well.
        EXPECT_NE(lastError(*a).find("path"), std::string::npos);
    }
    Arr a;
    XString none(path("missing.txt").c_str());
    EXPECT_FALSE(a->LoadFromFile(none));
    EXPECT_NE(lastError(*a).find("Failed."), std::string::npos);
    EXPECT_FALSE(a->loadFromFileUtf8(nullptr, a->mlog()));
    EXPECT_EQ(a->get_Count(), 0);
}

// The files carry no byte order mark, so the charset name alone decides how the bytes are read.
TEST_F(StringArrayFiles, LoadFromFile2InNamedCharset)
{
    struct Case {
        const char* name;
        const char* charset;
        std::string bytes;
        Strs lines;
    };
    const Case cases[] = {
        {"latin1", "iso-8859-1", "\xE9t\xE9\n\xFC", {"\xC3\xA9t\xC3\xA9", "\xC3\xBC"}},
        {"utf8", "utf-8", std::string(kGrin) + "\r\nx", {kGrin, "x"}},
        {"utf16be", "utf-16be", std::string("\xD8\x3D\xDE\x00\0\n\0b", 8), {kGrin, "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path(std::string(c.name) + ".txt");
        writeBytes(p, c.bytes);
        Arr a;
        XString xp(p.c_str()), cs(c.charset);
        ASSERT_TRUE(a->LoadFromFile2(xp, cs)) << lastError(*a);
        EXPECT_EQ(contents(*a), c.lines);
    }
    Arr a;
    XString none(path("missing.txt").c_str()), cs("utf-8");
    EXPECT_FALSE(a->LoadFromFile2(none, cs));
}

// Python reads the files back as an independent check. Unicode charsets get a byte order mark and
// the single-byte ones do not, while an unknown name falls back to UTF-8 with a mark. utf-8-sig
// removes the mark, and utf-16 picks the byte order from it, so a mark that contradicts the data
// would show.
TEST_F(StringArrayFiles, SaveToFile2MatchesPythonCodecs)
{
    Psdk::setAnsiCodePage(1252);
    struct Case {
        const char* name;
        const char* charset;
        const char* pyCodec;  // how python3 reads the file back
        bool bom;
        const char* second;
    };
    const char* euro = "\xE2\x82\xAC";
    const Case cases[] = {
        {"utf8", "utf-8", "utf-8-sig", true, kGrin},
        {"utf16le", "utf-16le", "utf-16", true, kGrin},
        {"utf16be", "utf-16be", "utf-16", true, kGrin},
        {"unknown-name", "no-such-charset", "utf-8-sig", true, kGrin},
        {"latin1", "iso-8859-1", "latin-1", false, "\xC3\xBC"},
        {"ansi", "ANSI", "cp1252", false, euro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arr a;
        fill(*a, {"caf\xC3\xA9", c.second});
        std::string p = path(std::string(c.name) + ".txt");
        XString xp(p.c_str()), cs(c.charset);
        ASSERT_TRUE(a->SaveToFile2(xp, cs)) << lastError(*a);
        std::string raw = bytesOf(p);
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        bool hasBom = raw.rfind("\xEF\xBB\xBF", 0) == 0 || raw.rfind("\xFF\xFE", 0) == 0 ||
                      raw.rfind("\xFE\xFF", 0) == 0;
        EXPECT_EQ(hasBom, c.bom);
        bool ok = false;
        // Printed as hex so that neither line ends nor the console encoding can alter the result.
        // Text that does not decode makes Python exit with an error.
        std::string hex = vorntest::runCommand(
            "python3 -c \"import sys; print(open(sys.argv[1],'rb').read().decode('" + std::string(c.pyCodec) +
                "').encode('utf-8').hex())\" '" + p + "'",
            &ok);
        ASSERT_TRUE(ok);
        // No line end follows the last string, unlike in SaveToFile.
        std::string expect = std::string("caf\xC3\xA9\r\n") + c.second;
        EXPECT_EQ(hex.substr(0, hex.find('\n')),
                  vorntest::toHex(reinterpret_cast<const unsigned char*>(expect.data()), expect.size()));
    }
    Arr a;
    fill(*a, {"x"});
    XString bad(path("no/dir/f.txt").c_str()), cs("utf-8");
    EXPECT_FALSE(a->SaveToFile2(bad, cs));
}

TEST_F(StringArrayFiles, SaveAndLoadRoundTrip)
{
    Arr a;
    // The empty string stands in the middle, where it becomes a blank line that loading keeps.
    fill(*a, {"plain", "", "caf\xC3\xA9", kGrin, "tab\there"});
    std::string p = path("round.txt");
    XString xp(p.c_str()), cs("utf-16");
    ASSERT_TRUE(a->SaveToFile2(xp, cs));
    Arr b;
    ASSERT_TRUE(b->LoadFromFile(xp));  // the mark says UTF-16
    EXPECT_EQ(contents(*b), contents(*a));
}
