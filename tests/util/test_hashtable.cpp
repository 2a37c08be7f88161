// The string-keyed table through its 8-bit and wide faces: integer reading,
// replacement, case-sensitive keys, capacities, and the LastMethodSuccess
// each member leaves.
#include <gtest/gtest.h>

#include <string>

#include "VnHashtable.h"
#include "VnHashtableW.h"
#include "VnString.h"
#include "util/ClsHashtable.h"

namespace {

// The tests add, look up, remove and clear entries, checking the values and, after some calls, the
// success flag. Adding under an existing key replaces its value, which lets the integer test reuse
// one key for all its texts. This subclass adds no state; it reaches the inherited m_impl so that
// the capacity can be read from the ClsHashtable behind it.
class HtAccess : public VnHashtable {
public:
    ClsHashtable* impl() { return static_cast<ClsHashtable*>(m_impl); }
};

TEST(Hashtable, IntegersAreReadFromTheirText)
{
    VnHashtable t;
    // A missing key and a text without a number both give 0, so LookupInt cannot tell them apart.
    EXPECT_EQ(t.LookupInt("missing"), 0);
    // Reading stops at the first non-digit, and a leading space already counts as one. Large
    // values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while 2147483648 comes
    // out as the smallest int.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"0042abc", 42}, {" 5", 0}, {"+7", 7}, {"-42", -42}, {"abc", 0}, {"-", 0},
                 {"000", 0},      {"4294967297", 1}, {"2147483648", -2147483647 - 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(t.AddStr("n", c.text));
        EXPECT_EQ(t.LookupInt("n"), c.value);
    }
    ASSERT_TRUE(t.AddInt("n", -42));
    VnString out;
    ASSERT_TRUE(t.LookupStr("n", out));
    EXPECT_STREQ(out.getString(), "-42");
    ASSERT_TRUE(t.AddInt("m", 2147483647));
    EXPECT_STREQ(t.lookupStr("m"), "2147483647");
}

TEST(Hashtable, KeysReplaceRemoveAndClear)
{
    HtAccess t;
    EXPECT_FALSE(t.Contains("k"));
    EXPECT_FALSE(t.Remove("k"));
    ASSERT_TRUE(t.AddStr("k", "a"));
    ASSERT_TRUE(t.AddStr("k", "b"));
    EXPECT_STREQ(t.lookupStr("k"), "b");
    ASSERT_TRUE(t.AddStr("Key", "upper"));
    ASSERT_TRUE(t.AddStr("key", "lower"));
    EXPECT_STREQ(t.lookupStr("Key"), "upper");
    EXPECT_STREQ(t.lookupStr("key"), "lower");
    EXPECT_TRUE(t.Remove("k"));
    EXPECT_FALSE(t.Remove("k"));
    VnString out;
    EXPECT_FALSE(t.LookupStr("k", out));
    EXPECT_FALSE(t.get_LastMethodSuccess());
    t.Clear();
    EXPECT_TRUE(t.get_LastMethodSuccess());
    EXPECT_FALSE(t.Contains("Key"));
    // Contains leaves LastMethodSuccess false whatever it answers.
    ASSERT_TRUE(t.AddStr("x", "1"));
    EXPECT_TRUE(t.Contains("x"));
    EXPECT_FALSE(t.get_LastMethodSuccess());

    struct Cap {
        int asked, got;
    } caps[] = {{0, 521}, {50, 101}, {-3, 101}, {1000, 1000}};
    for (const Cap& c : caps) {
        SCOPED_TRACE(c.asked);
        // The key is added again in each round, so that the Contains check below proves the call
        // emptied the table.
        ASSERT_TRUE(t.AddStr("x", "1"));
        ASSERT_TRUE(t.ClearWithNewCapacity(c.asked));
        EXPECT_TRUE(t.get_LastMethodSuccess());
        EXPECT_EQ(t.impl()->capacity(), c.got);
        EXPECT_FALSE(t.Contains("x"));
    }
}

TEST(Hashtable, WideFace)
{
    VnHashtableW t;
    ASSERT_TRUE(t.AddStr(L"cl\u00e9", L"v\u00e4lue"));
    VnString out;
    ASSERT_TRUE(t.LookupStr(L"cl\u00e9", out));
    EXPECT_STREQ(out.getUtf8(), "v\xc3\xa4lue");
    ASSERT_TRUE(t.AddInt(L"n", 12));
    EXPECT_EQ(t.LookupInt(L"n"), 12);
    EXPECT_TRUE(t.Contains(L"n"));
}

}  // namespace
