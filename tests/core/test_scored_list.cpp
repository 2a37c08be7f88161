// VertBarList: scored items kept highest first, in "score|item|" text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/StringBuffer.h"
#include "core/VertBarList.h"

namespace {

std::string written(const VertBarList& l)
{
    StringBuffer sb;
    l.writeToSb(sb);
    return sb.getString();
}

TEST(ScoredList, ParseAndWrite)
{
    VertBarList l("3|apple|2|pear|1|fig|");
    EXPECT_EQ(l.getSize(), 3);
    EXPECT_EQ(written(l), "3|apple|2|pear|1|fig|");
    StringBuffer sb("junk");
    l.writeToSbNoScores(sb);
    EXPECT_STREQ(sb.getString(), "1|apple|1|pear|1|fig|");
    EXPECT_STREQ(l.getSb().getString(), "3|apple|2|pear|1|fig|");

    StringBuffer text;
    int score = 0;
    ASSERT_TRUE(l.getItem(1, text, score));
    EXPECT_STREQ(text.getString(), "pear");
    EXPECT_EQ(score, 2);
}

TEST(ScoredList, ParseEdgeCases)
{
    struct Case {
        const char* name;
        const char* text;
        int count;
        const char* written;
    };
    const Case cases[] = {
        {"not sorted by parsing", "1|a|5|b|", 2, "1|a|5|b|"},
        {"score not a number", "x|a|", 1, "0||"},
        {"blanks and sign", " -4|n| +2|p|", 2, "-4|n|2|p|"},
        {"odd bar count", "1|a|2|", 1, "1|a|"},
        {"trailing item without bar", "1|a|2|b", 1, "1|a|"},
        {"empty", "", 0, ""},
        {"huge score saturates", "99999999999|big|", 1, "2147483647|big|"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VertBarList l(c.text);
        EXPECT_EQ(l.getSize(), c.count);
        EXPECT_EQ(written(l), c.written);
    }
}

TEST(ScoredList, ParsedOrderThenIncrement)
{
    VertBarList l("1|a|5|b|");
    l.incEqualStr("b");
    EXPECT_EQ(written(l), "6|b|1|a|");
}

class ThreeItems : public ::testing::Test {
protected:
    VertBarList l{"3|apple|2|pear|1|fig|"};
};

TEST_F(ThreeItems, EqualScoresDoNotPass)
{
    l.incEndsWithStr("ig");
    l.incEndsWithStr("ig");
    EXPECT_EQ(written(l), "3|apple|3|fig|2|pear|");
}

TEST_F(ThreeItems, DecrementMovesDown)
{
    l.decEqualStr("apple");
    l.decEqualStr("apple");
    l.decEqualStr("apple");
    EXPECT_EQ(written(l), "2|pear|1|fig|0|apple|");
    l.decEqualStr("");
    l.decEqualStr(nullptr);
    l.decEqualStr("nothing");
    EXPECT_EQ(written(l), "2|pear|1|fig|0|apple|");
}

TEST_F(ThreeItems, SetScore)
{
    EXPECT_FALSE(l.setScore(StringBuffer("pear"), 2));
    EXPECT_FALSE(l.setScore(StringBuffer("plum"), 9));
    EXPECT_TRUE(l.setScore(StringBuffer("pear"), 7));
    EXPECT_EQ(written(l), "7|pear|3|apple|1|fig|");
    EXPECT_TRUE(l.setScoreEndsWith(StringBuffer("ear"), 0));
    EXPECT_EQ(written(l), "3|apple|1|fig|0|pear|");
}

TEST_F(ThreeItems, StringBufferForms)
{
    l.incEqual(StringBuffer("fig"));
    l.incEqual(StringBuffer("fig"));
    l.incEqual(StringBuffer("fig"));
    EXPECT_EQ(written(l), "4|fig|3|apple|2|pear|");
    l.decEndsWith(StringBuffer("ig"));
    l.decEndsWith(StringBuffer("ig"));
    EXPECT_EQ(written(l), "3|apple|2|fig|2|pear|");
    l.incEndsWith(StringBuffer("ear"));
    l.decEqual(StringBuffer("apple"));
    EXPECT_EQ(written(l), "3|pear|2|apple|2|fig|");
}

TEST_F(ThreeItems, AddItems)
{
    EXPECT_TRUE(l.addItem(5, "kiwi"));
    EXPECT_EQ(written(l), "5|kiwi|3|apple|2|pear|1|fig|");
    EXPECT_FALSE(l.addItem(1, "kiwi"));
    EXPECT_FALSE(l.addItem(1, nullptr));
    EXPECT_FALSE(l.addItem(1, "a|b"));
    EXPECT_TRUE(l.addItem2("lime"));
    EXPECT_EQ(written(l), "5|kiwi|3|apple|2|pear|1|fig|1|lime|");
    EXPECT_FALSE(l.addItemEnding(9, "grape", "ime"));
    EXPECT_TRUE(l.addItemEnding(2, "grape", "xyz"));
    EXPECT_EQ(written(l), "5|kiwi|3|apple|2|pear|2|grape|1|fig|1|lime|");
    // The stored text is what was parsed, not the current list.
    EXPECT_STREQ(l.getSb().getString(), "3|apple|2|pear|1|fig|");
}

TEST_F(ThreeItems, GrowthKeepsItemTextValid)
{
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(l.addItem(-i, ("item" + std::to_string(i)).c_str()));
    EXPECT_EQ(l.getSize(), 103);
    StringBuffer text;
    int score = 0;
    ASSERT_TRUE(l.getItem(0, text, score));
    EXPECT_STREQ(text.getString(), "apple");
    ASSERT_TRUE(l.getItem(102, text, score));
    EXPECT_STREQ(text.getString(), "item99");
    EXPECT_EQ(score, -99);
}

TEST_F(ThreeItems, ReplaceAndRemove)
{
    EXPECT_TRUE(l.replaceItem(2, 9, "plum"));
    EXPECT_EQ(written(l), "9|plum|3|apple|2|pear|");
    EXPECT_TRUE(l.replaceItem(0, -1, "date"));
    EXPECT_EQ(written(l), "3|apple|2|pear|-1|date|");
    EXPECT_FALSE(l.replaceItem(3, 1, "x"));
    EXPECT_FALSE(l.replaceItem(-1, 1, "x"));

    EXPECT_TRUE(l.removeItem("pear"));
    EXPECT_FALSE(l.removeItem("pear"));
    EXPECT_EQ(written(l), "3|apple|-1|date|");
    EXPECT_TRUE(l.removeItemEnding(""));
    EXPECT_EQ(written(l), "-1|date|");
    l.removeByIndex(5);
    l.removeByIndex(-1);
    EXPECT_EQ(l.getSize(), 1);
    l.removeByIndex(0);
    EXPECT_EQ(l.getSize(), 0);
}

TEST_F(ThreeItems, Finding)
{
    EXPECT_TRUE(l.itemExists("pear"));
    EXPECT_FALSE(l.itemExists("pea"));
    EXPECT_FALSE(l.itemExists(nullptr));
    EXPECT_TRUE(l.itemEndingExists("ple"));
    EXPECT_FALSE(l.itemEndingExists(""));
    EXPECT_FALSE(l.itemEndingExists("xapple"));
    EXPECT_TRUE(l.itemBeginningExists("pe"));
    EXPECT_FALSE(l.itemBeginningExists(""));
    EXPECT_FALSE(l.itemBeginningExists("Pe"));

    StringBuffer text;
    int score = -5, index = -5;
    ASSERT_TRUE(l.findItemEnding("ig", text, score, index));
    EXPECT_STREQ(text.getString(), "fig");
    EXPECT_EQ(score, 1);
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(l.findItemEnding("zz", text, score, index));
    EXPECT_EQ(text.getSize(), 0u);
    EXPECT_EQ(score, 0);
}

TEST_F(ThreeItems, GetItemOutOfRange)
{
    for (int index : {-1, 3}) {
        SCOPED_TRACE(index);
        StringBuffer text("old");
        int score = 42;
        EXPECT_FALSE(l.getItem(index, text, score));
        EXPECT_EQ(text.getSize(), 0u);
        EXPECT_EQ(score, 0);
    }
}

TEST(ScoredList, NoItemArrayLeavesOutputsUntouched)
{
    VertBarList l;
    StringBuffer text("old");
    int score = 42, index = 7;
    EXPECT_FALSE(l.getItem(0, text, score));
    EXPECT_FALSE(l.findItemEnding("x", text, score, index));
    EXPECT_STREQ(text.getString(), "old");
    EXPECT_EQ(score, 42);
    EXPECT_EQ(index, 7);
    EXPECT_TRUE(l.addItem(1, "first"));
    EXPECT_EQ(written(l), "1|first|");
}

TEST(ScoredList, ResetAndCopy)
{
    VertBarList l("2|a|1|b|");
    l.addItem(5, "c");
    VertBarList copy(l);
    EXPECT_EQ(copy.getSize(), 0);

    l.initializeWithStr("7|x|");
    EXPECT_EQ(written(l), "7|x|");
    l.initializeWithSb(StringBuffer("1|y|1|z|"));
    EXPECT_EQ(written(l), "1|y|1|z|");
    l.initializeWithSb(l.getSb());
    EXPECT_EQ(written(l), "1|y|1|z|");
    l.clear();
    EXPECT_EQ(l.getSize(), 0);
    EXPECT_STREQ(l.getSb().getString(), "");
    StringBuffer text;
    int score = 3;
    // The item array stays allocated, so outputs are cleared.
    EXPECT_FALSE(l.getItem(0, text, score));
    EXPECT_EQ(score, 0);
}

TEST(ScoredList, AlphabeticalAdd)
{
    VertBarList l;
    l.m_alphabetical = true;
    l.initializeWithStr("9|melon|9|cherry|");
    EXPECT_EQ(written(l), "1|melon|1|cherry|");
    l.clear();
    EXPECT_TRUE(l.addItem2("pear"));
    EXPECT_TRUE(l.addItem2("Apple"));
    EXPECT_TRUE(l.addItem2("fig"));
    EXPECT_TRUE(l.addItem2("app"));
    // "app" does not pass "Apple" (one begins with the other).
    EXPECT_EQ(written(l), "1|Apple|1|app|1|fig|1|pear|");
}

}  // namespace
