// Linked lists, 64-bit helpers, the split 64-bit integer and scored strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/IntStr.h"
#include "core/SUI64.h"
#include "core/ScoredStrings.h"
#include "core/StringBuffer.h"
#include "core/VN_List.h"
#include "core/VN_ListItem.h"
#include "core/VornObject.h"
#include "core/VornUuid.h"
#include "core/vn64.h"
#include "VornTestSupport.h"

namespace {

// Checks each helper against something computed another way: the C library, native 64-bit
// arithmetic, or a result written out by hand. For the list tests, a Tracked adds one to an
// outside counter when it is destroyed, so a test can tell at which call a list deletes its
// values. That counter must outlive every Tracked pointing at it, which is why tests declare it
// before the list. The forward and backward walks then compare the chain from both ends, and find
// supplies the item pointers that removal needs.
struct Tracked : public NonRefCountedObj {
    explicit Tracked(int* deaths) : m_deaths(deaths) {}
    ~Tracked() override { ++*m_deaths; }
    int* m_deaths;
};

// An item without a name shows up as "<null>", since a std::string must not be built from a null
// pointer.
std::vector<std::string> forward(const VN_List& l)
{
    std::vector<std::string> out;
    for (VN_ListItem* it = l.getHeadListItem(); it; it = it->getNext())
        out.push_back(it->getItemName() ? it->getItemName() : "<null>");
    return out;
}

// Walks back from the head's far end so broken prev links show up.
std::vector<std::string> backward(const VN_List& l)
{
    VN_ListItem* it = l.getHeadListItem();
    // An empty list has a null head, which both loops accept, so the result is an empty vector.
    while (it && it->getNext())
        it = it->getNext();
    std::vector<std::string> out;
    for (; it; it = it->getPrev())
        out.push_back(it->getItemName() ? it->getItemName() : "<null>");
    return out;
}

// Returns the first match from the head, or nullptr when no name matches. The item still belongs
// to the list.
VN_ListItem* find(const VN_List& l, const char* name)
{
    StringBuffer sb(name);
    for (VN_ListItem* it = l.getHeadListItem(); it; it = it->getNext())
        if (it->itemNameEquals(sb))
            return it;
    return nullptr;
}

} // namespace

TEST(VN_List, HeadInsertAndUnlinkEverywhere)
{
    int deaths = 0;
    VN_List* l = VN_List::createNewObject();
    ASSERT_NE(l, nullptr);
    EXPECT_TRUE(l->isListEmpty());
    // Each item goes in at the front, so adding d, c, b, a reads back as a, b, c, d.
    for (const char* n : {"d", "c", "b", "a"})
        ASSERT_TRUE(l->addHeadObject(n, new Tracked(&deaths)));
    EXPECT_EQ(l->getCount(), 4u);
    EXPECT_EQ(forward(*l), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(backward(*l), (std::vector<std::string>{"d", "c", "b", "a"}));

    struct Step {
        const char* remove;
        std::vector<std::string> left;
    };
    // The rows depend on their order: each removal works on what the row before left behind.
    const Step steps[] = {
        {"b", {"a", "c", "d"}},  // middle
        {"d", {"a", "c"}},       // tail
        {"a", {"c"}},            // head
        {"c", {}},               // only item
    };
    int expectDeaths = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.remove);
        l->removeListItem(find(*l, s.remove));
        ++expectDeaths;
        // Checked straight after the removal, so the value must die with its item and not later
        // with the list.
        EXPECT_EQ(deaths, expectDeaths);
        EXPECT_EQ(forward(*l), s.left);
        // After "b" goes, the forward walk gives a, c, d and the backward one must give d, c, a. A
        // stale prev link in "c" would pass the forward check alone.
        std::vector<std::string> rev(s.left.rbegin(), s.left.rend());
        EXPECT_EQ(backward(*l), rev);
        EXPECT_EQ(l->getCount(), s.left.size());
    }
    EXPECT_TRUE(l->isListEmpty());
    // Removing null does nothing, even on an empty list.
    l->removeListItem(nullptr);

    // New items after emptying link up from scratch.
    l->addHeadObject("x", nullptr);
    // Name and value may both be null; the item is still linked in, ahead of "x".
    l->addHeadObject(nullptr, nullptr);
    EXPECT_EQ(forward(*l), (std::vector<std::string>{"<null>", "x"}));
    delete l;
}

TEST(VN_List, ForeignItemIsNotUnlinked)
{
    VN_List a, b;
    a.addHeadObject("a1", nullptr);
    a.addHeadObject("a2", nullptr);
    b.addHeadObject("b1", nullptr);
    // The head of another list: unlinking it here would corrupt both lists.
    a.removeListItem(b.getHeadListItem());
    EXPECT_EQ(forward(a), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(forward(b), (std::vector<std::string>{"b1"}));
}

TEST(VN_List, ClearAndDestroyDeleteValues)
{
    int deaths = 0;
    {
        VN_List l;
        l.addHeadObject("1", new Tracked(&deaths));
        l.addHeadObject("2", new Tracked(&deaths));
        // Both values die here, while the list itself lives on and takes new items below.
        l.clearList();
        EXPECT_EQ(deaths, 2);
        EXPECT_EQ(l.getCount(), 0u);
        EXPECT_EQ(l.getHeadListItem(), nullptr);
        l.addHeadObject("3", new Tracked(&deaths));
        // An item can also be filled first and linked in afterwards. From then on the list owns
        // it, so the test never deletes it.
        VN_ListItem* item = VN_ListItem::createNewObject();
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->_setListObject("4", new Tracked(&deaths)));
        l.addHeadListItem(item);
        // A null item is ignored, so the count stays at 2.
        l.addHeadListItem(nullptr);
        EXPECT_EQ(l.getCount(), 2u);
    }
    // Two deaths came from clearList, and the list's destructor adds those of "3" and "4".
    EXPECT_EQ(deaths, 4);
}

TEST(VN_ListItem, ValueAndNameReplacement)
{
    int deaths = 0;
    VN_ListItem item;
    Tracked* v1 = new Tracked(&deaths);
    Tracked* v2 = new Tracked(&deaths);
    ASSERT_TRUE(item._setListObject("name", v1));
    EXPECT_STREQ(item.getItemName(), "name");
    EXPECT_EQ(item.getItemValue_DoNotDelete(), v1);
    // Deleting the old value before noticing that the new one is the same would leave the item
    // with a dangling pointer.
    item.replaceValue(v1);  // same pointer: kept
    EXPECT_EQ(deaths, 0);
    item.replaceValue(v2);
    EXPECT_EQ(deaths, 1);
    // The item already holds v2, so this call changes only the name and must keep the value alive
    // for the next one.
    ASSERT_TRUE(item._setListObject(nullptr, v2));
    EXPECT_EQ(item.getItemName(), nullptr);
    StringBuffer empty;
    // A missing name compares equal to an empty one.
    EXPECT_TRUE(item.itemNameEquals(empty));

    ASSERT_TRUE(item._setListObject("ab", v2));
    StringBuffer withNul("ab");
    // A comparison that stopped at the first NUL would call this equal to "ab"; the lengths have
    // to match too.
    withNul.appendChar('\0');
    EXPECT_TRUE(item.itemNameEquals(StringBuffer("ab")));
    EXPECT_FALSE(item.itemNameEquals(StringBuffer("AB")));
    EXPECT_FALSE(item.itemNameEquals(StringBuffer("abc")));
    EXPECT_FALSE(item.itemNameEquals(StringBuffer("a")));
    EXPECT_FALSE(item.itemNameEquals(withNul));
}

TEST(vn64, TextFormsAgainstCLibrary)
{
    const long long values[] = {0, 1, -1, 42, -42, 493, 8, INT_MAX, (long long)INT_MIN,
                                LLONG_MAX, LLONG_MIN, 0x123456789ALL, -0x123456789ALL};
    for (long long v : values) {
        SCOPED_TRACE(v);
        char want[80], got[80];
        std::snprintf(want, sizeof(want), "%lld", v);
        EXPECT_STREQ(vn64::itoa(v, got, 10), want);
        StringBuffer sb("n=");
        ASSERT_TRUE(vn64::Int64ToString(v, sb));
        // The number is appended to what the buffer already holds: 42 gives "n=42".
        EXPECT_EQ(std::string(sb.getString()), std::string("n=") + want);
        EXPECT_EQ(vn64::StringToInt64(want), v);
        // For negative input printf would show the two's complement bits, so octal and hex are
        // compared from zero up. 493 gives "755" and "1ed".
        if (v >= 0) {
            std::snprintf(want, sizeof(want), "%llo", (unsigned long long)v);
            EXPECT_STREQ(vn64::itoa(v, got, 8), want);
            EXPECT_EQ(vn64::fromOctalString(want), v);
            std::snprintf(want, sizeof(want), "%llx", (unsigned long long)v);
            EXPECT_STREQ(vn64::itoa(v, got, 16), want);
        }
        // A negative value is written as the '-' and its magnitude.
        std::snprintf(want, sizeof(want), "-%llx", (unsigned long long)v);
        // The flag makes xtoa negate its argument and put '-' in front. For v = 42 the argument is
        // 2^64 - 42 and the text "-2a". Negating as unsigned keeps LLONG_MIN defined, where signed
        // negation would overflow.
        EXPECT_STREQ(vn64::xtoa((unsigned long long)-(unsigned long long)v, got, 16, true), want);
    }
    char buf[80];
    EXPECT_STREQ(vn64::itoa(35, buf, 36), "z");
    EXPECT_STREQ(vn64::itoa(5, buf, 2), "101");
    // A radix of 1 gives an empty string, whereas a null buffer gives null back.
    EXPECT_STREQ(vn64::itoa(5, buf, 1), "");
    EXPECT_EQ(vn64::itoa(5, nullptr, 10), nullptr);
}

TEST(vn64, ParsingEdgeCases)
{
    struct Case {
        const char* name;
        const char* text;
        long long dec;
        long long oct;
    };
    const Case cases[] = {
        {"tar-field", "\t755", 0, 493},
        {"blanks-then-digits", "  0000644 ", 0, 420},
        {"sign-and-space", "  -17 xyz", -17, -1},
        {"empty", "", 0, 0},
        {"null", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // strtoll must not be given null, so zero is expected there directly.
        EXPECT_EQ(vn64::StringToInt64(c.text), c.text ? std::strtoll(c.text, nullptr, 10) : 0);
        // A negative oct means the row has no octal check. "\t755" is 7*64 + 5*8 + 5 = 493, with
        // the leading tab skipped.
        if (c.oct >= 0) {
            EXPECT_EQ(vn64::fromOctalString(c.text), c.oct);
        }
    }
    unsigned lo = 0, hi = 0;
    // -2 is 0xFFFFFFFFFFFFFFFE, so the sign fills the whole high half.
    EXPECT_EQ(vn64::StringToDwords("-2", lo, hi), -2);
    EXPECT_EQ(lo, 0xFFFFFFFEu);
    EXPECT_EQ(hi, 0xFFFFFFFFu);

    struct HexCase {
        const char* text;
        long long value;
    };
    // Blanks and line ends around the digits are skipped, either letter case works, and nine
    // digits or more need the high half.
    const HexCase hex[] = {
        {"ff", 0xFF},
        {"  DEADbeef\r\n", 0xDEADBEEFLL},
        {"123456789", 0x123456789LL},
        {"0123456789abcdef", 0x0123456789ABCDEFLL},
        {"", 0},
        {nullptr, 0},
    };
    for (const HexCase& h : hex) {
        SCOPED_TRACE(h.text ? h.text : "<null>");
        EXPECT_EQ(vn64::HexStrToInt64(h.text), h.value);
    }
}

TEST(vn64, RangeChecksAndHalves)
{
    // Values outside the unsigned 32-bit range become 0xFFFFFFFF. That is also a valid result, so
    // only TooBigForUnsigned32 tells the two apart.
    EXPECT_EQ(vn64::toUnsignedLong(-1), 0xFFFFFFFFu);
    EXPECT_EQ(vn64::toUnsignedLong(0xFFFFFFFFLL), 0xFFFFFFFFu);
    EXPECT_EQ(vn64::toUnsignedLong(0x100000000LL), 0xFFFFFFFFu);
    EXPECT_EQ(vn64::toUnsignedLong(12345), 12345u);
    EXPECT_TRUE(vn64::TooBigForSigned32(0x80000000LL));
    // Negative numbers count as too big here, although -1 would fit a signed 32-bit integer.
    EXPECT_TRUE(vn64::TooBigForSigned32(-1));
    EXPECT_FALSE(vn64::TooBigForSigned32(0x7FFFFFFF));
    EXPECT_FALSE(vn64::TooBigForSigned32(0));
    EXPECT_TRUE(vn64::TooBigForUnsigned32(-1));
    EXPECT_TRUE(vn64::TooBigForUnsigned32(0x100000000LL));
    EXPECT_FALSE(vn64::TooBigForUnsigned32(0xFFFFFFFFLL));

    unsigned lo = 0, hi = 0;
    vn64::Int64ToDwords(0x0123456789ABCDEFLL, lo, hi);
    EXPECT_EQ(lo, 0x89ABCDEFu);
    EXPECT_EQ(hi, 0x01234567u);
    EXPECT_EQ(vn64::LowWord(0x0123456789ABCDEFLL), 0x89ABCDEFu);
    EXPECT_EQ(vn64::HighWord(0x0123456789ABCDEFLL), 0x01234567u);
    // The low half has its top bit set, so joining must treat it as unsigned; sign extension would
    // overwrite the high half.
    EXPECT_EQ(vn64::DwordsToInt64(lo, hi), 0x0123456789ABCDEFLL);
    EXPECT_EQ(vn64::DwordsToInt64(0xFFFFFFFFu, 0xFFFFFFFFu), -1);
}

TEST(SUI64, MatchesNativeArithmetic)
{
    // The constructor takes the high half first.
    auto make = [](uint64_t v) { return SUI64(uint32_t(v >> 32), uint32_t(v)); };
    auto value = [](const SUI64& s) { return (uint64_t(s.m_high) << 32) | s.m_low; };
    // These sit where the halves interact: 0xFFFFFFFF + 1 carries into the high half, 0x100000000
    // - 1 borrows from it, and 0 - 1 wraps to all ones.
    const uint64_t samples[] = {0, 1, 0xFFFFFFFFull, 0x100000000ull, 0x8000000000000001ull,
                                0xFFFFFFFFFFFFFFFFull, 0x0123456789ABCDEFull};
    for (uint64_t a : samples) {
        SCOPED_TRACE(a);
        SUI64 x = make(a);
        ++x;
        EXPECT_EQ(value(x), a + 1);
        x = make(a);
        --x;
        EXPECT_EQ(value(x), a - 1);
        x = make(a);
        EXPECT_EQ(value(x++), a);
        EXPECT_EQ(value(x--), a + 1);
        EXPECT_EQ(value(x), a);
        for (uint64_t b : samples) {
            SUI64 y = make(a);
            y += make(b);
            EXPECT_EQ(value(y), a + b);
            y = make(a);
            y |= make(b);
            EXPECT_EQ(value(y), a | b);
            y = make(a);
            y &= make(b);
            EXPECT_EQ(value(y), a & b);
            y = make(a);
            y ^= make(b);
            EXPECT_EQ(value(y), a ^ b);
            EXPECT_EQ(make(a) > make(b), a > b);
            EXPECT_EQ(make(a) < make(b), a < b);
        }
        // Counts 0 and 32 are the edges, because shifting a 32-bit half by 32 is undefined in C++.
        // 64 is left out since the native shift used for comparison is undefined there.
        for (unsigned n : {0u, 1u, 4u, 31u, 32u, 33u, 47u, 63u}) {
            SUI64 l = make(a), r = make(a);
            l <<= n;
            r >>= n;
            EXPECT_EQ(value(l), a << n) << n;
            EXPECT_EQ(value(r), a >> n) << n;
        }
    }
}

TEST(ScoredStrings, SortsByScoreBothWays)
{
    ScoredStrings s;
    s.SetScore(20, "mx2.example.com");
    s.SetScore(10, "mx1.example.com");
    s.SetScore(30, "mx3.example.com");
    s.SetScore(10, "mx1.example.com");  // not merged with the earlier entry
    ASSERT_EQ(s.m_entries.getSize(), 4);

    auto scores = [&]() {
        std::vector<int> out;
        for (int i = 0; i < s.m_entries.getSize(); ++i)
            out.push_back(static_cast<IntStr*>(s.m_entries.elementAt(i))->m_value);
        return out;
    };
    s.sortScoredStrings(true);
    EXPECT_EQ(scores(), (std::vector<int>{10, 10, 20, 30}));
    // In ascending order the last entry has score 30, and its string must have moved along with
    // it.
    IntStr* top = static_cast<IntStr*>(s.m_entries.elementAt(3));
    EXPECT_STREQ(top->m_str.getString(), "mx3.example.com");
    s.sortScoredStrings(false);
    EXPECT_EQ(scores(), (std::vector<int>{30, 20, 10, 10}));

    // Extreme scores must not overflow the comparison.
    ScoredStrings e;
    e.SetScore(INT_MIN, "low");
    e.SetScore(INT_MAX, "high");
    e.SetScore(0, "mid");
    e.sortScoredStrings(true);
    EXPECT_STREQ(static_cast<IntStr*>(e.m_entries.elementAt(0))->m_str.getString(), "low");
    EXPECT_STREQ(static_cast<IntStr*>(e.m_entries.elementAt(2))->m_str.getString(), "high");

    IntStr a, b;
    a.m_value = 1;
    b.m_value = 2;
    IntStr* pa = &a;
    IntStr* pb = &b;
    IntStr* pnull = nullptr;
    // As with qsort, the arguments point at array slots that themselves hold pointers. Mode 10
    // sorts ascending and 11 descending; an unknown mode, a null slot or a null argument compares
    // as equal.
    EXPECT_LT(s.qsortCompare(10, &pa, &pb), 0);
    EXPECT_GT(s.qsortCompare(11, &pa, &pb), 0);
    EXPECT_EQ(s.qsortCompare(1, &pa, &pb), 0);
    EXPECT_EQ(s.qsortCompare(10, &pa, &pnull), 0);
    EXPECT_EQ(s.qsortCompare(10, nullptr, &pb), 0);
}

TEST(VornUuid, ShapeAndRawBytesAgree)
{
    std::vector<std::string> seen;
    for (int round = 0; round < 20; ++round) {
        StringBuffer sb("cid:");
        unsigned char raw[16];
        ASSERT_TRUE(VornUuid::appendUuid2(sb, raw));
        // Drops the "cid:" prefix, which the call must have left in place.
        std::string text = std::string(sb.getString()).substr(4);
        ASSERT_EQ(text.size(), 36u);
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == 8 || i == 13 || i == 18 || i == 23) {
                EXPECT_EQ(text[i], '-') << text;
            } else {
                EXPECT_TRUE((text[i] >= '0' && text[i] <= '9') || (text[i] >= 'a' && text[i] <= 'f')) << text;
            }
        }
        std::string hex = vorntest::toHex(raw, 16);
        // Sixteen bytes make 32 hex digits; hyphens after digits 8, 12, 16 and 20 land at text
        // positions 8, 13, 18 and 23.
        std::string joined = hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
                             hex.substr(16, 4) + "-" + hex.substr(20);
        EXPECT_EQ(text, joined);
        seen.push_back(text);

        StringBuffer plain;
        ASSERT_TRUE(VornUuid::appendUuid(plain));
        EXPECT_EQ(plain.getSize(), 36u);
        seen.push_back(plain.getString());
    }
    std::sort(seen.begin(), seen.end());
    // Sorting puts equal strings side by side, so unique returns the end only if all 40 texts
    // differ.
    EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());
}
