// Free string, memory and byte-order helpers, the wildcard matcher, TLS
// version names and the quicksort.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"
#include "core/vnHelpers.h"

namespace {

TEST(HelpersWildcardMatch, Table)
{
    struct Case {
        const char* s;
        const char* pattern;
        bool caseSensitive;
        bool expect;
    } cases[] = {
        {"", "", true, true},
        {"", "**", true, true},
        {"", "*a", true, false},
        {"a", "", true, false},
        {"abc", "a*c", true, true},
        {"abc", "A*C", true, false},
        {"abc", "A*C", false, true},
        {"abcbc", "a*bc", true, true},
        {"ab", "a?", true, false},
        {"a?", "a?", true, true},
        {"abc", "abc*", true, true},
        {"xaybzc", "*a*b*c", true, true},
        {"xaybzcq", "*a*b*c", true, false},
        {"abc", "abc", true, true},
        {"abc", "abd", true, false},
        {"ABC", "abc", false, true},
        {"abc", "*", true, true},
        {"abc", "***", true, true},
        {"ab", "ab*b", true, false},
        {"abb", "ab*b", true, true},
        {"report.TXT", "*.txt", false, true},
        {"report.TXT", "*.txt", true, false},
        {"a.b.c", "*.*.*", true, true},
        {"aXbYc", "a*b*c*d", true, false},
        {"short", "longer*pattern", true, false},
        {"mississippi", "m*iss*ppi", true, true},
        {"mississippi", "m*issx*ppi", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcardMatch(c.s, c.pattern, c.caseSensitive), c.expect)
            << "'" << c.s << "' vs '" << c.pattern << "' cs=" << c.caseSensitive;
    EXPECT_FALSE(wildcardMatch(nullptr, "*", true));
    EXPECT_FALSE(wildcardMatch("a", nullptr, true));
}

TEST(HelpersWildcardMatch, MatchesAnySkipsEmptyAndNullEntries)
{
    ExtPtrArraySb patterns;
    patterns.m_ownsObjects = true;
    StringBuffer s("photo.JPG");
    EXPECT_FALSE(vnMatchesAny(s, patterns, false)) << "empty list";

    patterns.appendSb(StringBuffer::createNewSB(""));
    patterns.appendSb(StringBuffer::createNewSB("*.png"));
    EXPECT_FALSE(vnMatchesAny(s, patterns, false));
    patterns.appendSb(StringBuffer::createNewSB("*.jpg"));
    EXPECT_TRUE(vnMatchesAny(s, patterns, false));
    EXPECT_FALSE(vnMatchesAny(s, patterns, true));

    StringBuffer empty;
    EXPECT_FALSE(vnMatchesAny(empty, patterns, true)) << "an empty pattern must not match the empty text";
}

TEST(HelpersStringSearch, StrStrStristrAndChr)
{
    const char* h = "Hello World";
    EXPECT_EQ(stristr(h, "WORLD"), h + 6);
    EXPECT_EQ(stristr(h, "hello"), h);
    EXPECT_EQ(stristr(h, ""), nullptr);
    EXPECT_EQ(stristr(h, "worlds"), nullptr);
    EXPECT_EQ(stristr("", "a"), nullptr);
    EXPECT_EQ(stristr(nullptr, "a"), nullptr);
    const char* h2 = "aaab";
    EXPECT_EQ(stristr(h2, "AAB"), h2 + 1) << "a failed try restarts one byte later";

    EXPECT_EQ(vnStrStr(h, nullptr), h);
    EXPECT_EQ(vnStrStr(h, ""), h);
    ASSERT_NE(vnStrStr(nullptr, nullptr), nullptr);
    EXPECT_STREQ(vnStrStr(nullptr, nullptr), "");
    EXPECT_EQ(vnStrStr(nullptr, "x"), nullptr);
    EXPECT_EQ(vnStrStr(h, "World"), h + 6);

    EXPECT_EQ(vnStrChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(vnStrChr(h, 'o'), h + 4);
    EXPECT_EQ(vnStrChr2(h, 'z', 'W'), h + 6);
    EXPECT_EQ(vnStrChr2(h, 'W', 'H'), h + 6) << "c1 wins even when c2 comes first";
    EXPECT_EQ(vnStrChr2(h, 'z', 'q'), nullptr);
    EXPECT_EQ(vnStrChr2(nullptr, 'a', 'b'), nullptr);
}

TEST(HelpersStringSearch, BinStrStrSeesPastNulBytes)
{
    const char data[] = {'a', '\0', 'x', 'y', 'z'};
    EXPECT_EQ(vn_binstrstr(data, 5, "xy"), data + 2);
    EXPECT_EQ(vn_binstrstr(data, 5, "yz"), data + 3) << "pattern ending at the last byte";
    EXPECT_EQ(vn_binstrstr(data, 5, "yzw"), nullptr) << "must not read past n";
    EXPECT_EQ(vn_binstrstr(data, 4, "yz"), nullptr);
    EXPECT_EQ(vn_binstrstr(data, 5, ""), data);
    EXPECT_EQ(vn_binstrstr(data, 0, "a"), nullptr);
    EXPECT_EQ(vn_binstrstr(nullptr, 5, "a"), nullptr);
    EXPECT_EQ(vn_binstrstr(data, 5, nullptr), nullptr);
}

TEST(HelpersNullSafeWrappers, NullReadsAsEmpty)
{
    EXPECT_EQ(vnStrLen(nullptr), 0u);
    EXPECT_EQ(vnStrLen("abc"), 3u);
    EXPECT_EQ(vnStrCmp(nullptr, ""), 0);
    EXPECT_LT(vnStrCmp(nullptr, "a"), 0);
    EXPECT_EQ(vnStrNCmp("abcX", "abcY", 3), 0);
    EXPECT_EQ(vnStrICmp("HeLLo", "hello"), 0);
    EXPECT_GT(vnStrICmp("b", nullptr), 0);
    EXPECT_EQ(vnStrNICmp("ABCx", "abcy", 3), 0);
    EXPECT_NE(vnStrNICmp("ABCx", "abcy", 4), 0);

    char buf[8] = "zzzzzzz";
    vnStrCpy(buf, nullptr);
    vnStrCpy(nullptr, "abc");
    EXPECT_STREQ(buf, "zzzzzzz");
    vnStrCpy(buf, "ab");
    EXPECT_STREQ(buf, "ab");
    vnMemCpy(buf, "xy", 0);
    vnMemCpy(buf, nullptr, 2);
    EXPECT_STREQ(buf, "ab");
    vnMemCpy(buf, "xy", 2);
    EXPECT_STREQ(buf, "xy");

    EXPECT_EQ(vn_toupper('a'), 'A');
    EXPECT_EQ(vn_toupper('z'), 'Z');
    EXPECT_EQ(vn_toupper('{'), '{');
    EXPECT_EQ(vn_toupper(static_cast<char>(0xE9)), static_cast<char>(0xE9)) << "ASCII only";
}

TEST(HelpersCaseInsensitive, CompareAndEquals)
{
    EXPECT_EQ(vnStrCompareNoCase("abc", "ABD"), -1);
    EXPECT_EQ(vnStrCompareNoCase("abc", "AB"), 1);
    EXPECT_EQ(vnStrCompareNoCase("AB", "abc"), -1);
    EXPECT_EQ(vnStrCompareNoCase("aBc", "AbC"), 0);
    // Lower case folds to upper: '_' (0x5F) sorts after 'A'..'Z'.
    EXPECT_EQ(vnStrCompareNoCase("a", "_"), -1);
    // Signed chars: a byte >= 0x80 sorts before ASCII.
    EXPECT_EQ(vnStrCompareNoCase("\xE9", "a"), -1);
    EXPECT_EQ(vnStrNCompareNoCase("abcX", "ABCy", 3), 0);
    EXPECT_EQ(vnStrNCompareNoCase("abcX", "ABCy", 0), 0);
    EXPECT_EQ(vnStrNCompareNoCase("x", "y", -1), 0);

    EXPECT_TRUE(vnStrEqualsIgnoreCase("Content-Type", "content-type"));
    EXPECT_FALSE(vnStrEqualsIgnoreCase("abc", "abcd"));
    EXPECT_FALSE(vnStrEqualsIgnoreCase(nullptr, nullptr));
    EXPECT_FALSE(vnStrEqualsIgnoreCase("\xC9", "\xE9")) << "no Latin-1 folding";

    EXPECT_TRUE(vnStrEqualsIgnoreCaseN("abcX", "ABCy", 3));
    EXPECT_FALSE(vnStrEqualsIgnoreCaseN("abcX", "ABCy", 4));
    EXPECT_TRUE(vnStrEqualsIgnoreCaseN("ab", "AB", 5)) << "both end together";
    EXPECT_FALSE(vnStrEqualsIgnoreCaseN("ab", "ABC", 5));
    EXPECT_FALSE(vnStrEqualsIgnoreCaseN("abc", "AB", 5));
    EXPECT_TRUE(vnStrEqualsIgnoreCaseN("x", "y", 0));
    EXPECT_FALSE(vnStrEqualsIgnoreCaseN(nullptr, "y", 0));
}

TEST(HelpersNumberParsing, IntAndUIntValue)
{
    struct Case {
        const char* s;
        int i;
        unsigned u;
    } cases[] = {
        {"-0012", -12, 0},
        {"-5", -5, 0},
        {" 5", 0, 0},
        {"+42abc", 42, 42},
        {"0007", 7, 7},
        {"", 0, 0},
        {"4294967295", -1, 4294967295u},
        {"4294967296", 0, 0},  // wraps
        {"2147483648", -2147483647 - 1, 2147483648u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vnIntValue(c.s), c.i) << c.s;
        EXPECT_EQ(vnUIntValue(c.s), c.u) << c.s;
    }
    EXPECT_EQ(vnIntValue(nullptr), 0);
    EXPECT_EQ(vnUIntValue(nullptr), 0u);
}

TEST(HelpersNumberParsing, DecimalUInt32WithInclusiveEnd)
{
    const char text[] = " 42x";
    unsigned v = 99;
    EXPECT_EQ(vnParseDecimalUInt32(text, text + 3, v), text + 3);
    EXPECT_EQ(v, 42u);
    EXPECT_EQ(vnParseDecimalUInt32(text, text + 1, v), text + 2) << "end at the 4";
    EXPECT_EQ(v, 4u);
    EXPECT_EQ(vnParseDecimalUInt32(text, text, v), nullptr) << "only blanks up to end";
    EXPECT_EQ(v, 0u);
    const char notNum[] = "\t\r\nx1";
    EXPECT_EQ(vnParseDecimalUInt32(notNum, notNum + 4, v), nullptr);
    EXPECT_EQ(vnParseDecimalUInt32(nullptr, text, v), nullptr);
}

TEST(HelpersNumberParsing, DecimalInt64WithInclusiveEnd)
{
    long long v = 5;
    const char neg[] = "-17";
    EXPECT_EQ(vnParseDecimalInt64(neg, neg + 2, v), neg + 3);
    EXPECT_EQ(v, -17);
    const char plus[] = "+";
    EXPECT_EQ(vnParseDecimalInt64(plus, plus, v), nullptr) << "a lone sign";
    const char signNoDigit[] = "+x";
    EXPECT_EQ(vnParseDecimalInt64(signNoDigit, signNoDigit + 1, v), signNoDigit + 1);
    EXPECT_EQ(v, 0);
    const char big[] = "  9223372036854775807 ";
    EXPECT_EQ(vnParseDecimalInt64(big, big + sizeof(big) - 2, v), big + 21);
    EXPECT_EQ(v, 9223372036854775807LL);
    const char word[] = "abc";
    EXPECT_EQ(vnParseDecimalInt64(word, word + 2, v), nullptr);
    EXPECT_EQ(vnParseDecimalInt64(nullptr, word, v), nullptr);
}

TEST(HelpersByteOrder, WritesAndReadsBothOrders)
{
    EXPECT_TRUE(vnIsLittleEndian());
    EXPECT_FALSE(vnIsBigEndian());

    unsigned char buf[9] = {0};
    vnWriteLittleEndian64(true, 0x0102030405060708LL, buf + 1);  // unaligned
    EXPECT_EQ(std::vector<unsigned char>(buf + 1, buf + 9),
              (std::vector<unsigned char>{8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(vnGetUnaligned64(true, buf + 1), 0x0102030405060708ULL);
    EXPECT_EQ(vnGetUnaligned64(false, buf + 1), 0x0807060504030201ULL);
    vnWriteLittleEndian64(false, -2, buf + 1);
    EXPECT_EQ(buf[1], 0xFF);
    EXPECT_EQ(buf[8], 0xFE);

    vnWriteLittleEndian32(false, 0xA1B2C3D4u, buf + 1);
    EXPECT_EQ(buf[1], 0xA1);
    EXPECT_EQ(buf[4], 0xD4);
    EXPECT_EQ(vnGetUnaligned32(false, buf + 1), 0xA1B2C3D4u);
    EXPECT_EQ(vnGetUnaligned32(true, buf + 1), 0xD4C3B2A1u);

    vnWriteLittleEndian16(true, 0xBEEF, buf + 1);
    EXPECT_EQ(buf[1], 0xEF);
    EXPECT_EQ(buf[2], 0xBE);
    EXPECT_EQ(vnGetUnaligned16(false, buf + 1), 0xEFBE);

    vnWriteLittleEndian32(true, 1, nullptr);
    EXPECT_EQ(vnGetUnaligned64(true, nullptr), 0u);
    EXPECT_EQ(vnGetUnaligned32(true, nullptr), 0u);
    EXPECT_EQ(vnGetUnaligned16(true, nullptr), 0u);
}

TEST(HelpersAllocation, ArraysAndCloning)
{
    EXPECT_EQ(vnNewChar(0), nullptr);
    EXPECT_EQ(vnNewUnsignedChar(0), nullptr);
    EXPECT_EQ(vnNewUint16(0), nullptr);
    EXPECT_EQ(vnNewUint32(0), nullptr);
    EXPECT_EQ(vnNewInt64(0), nullptr);

    int64_t* w = vnNewInt64(4);
    ASSERT_NE(w, nullptr);
    w[3] = -1;
    delete[] w;
    uint16_t* h = vnNewUint16(3);
    ASSERT_NE(h, nullptr);
    delete[] h;

    char* c = c_vnCloneStr(nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c[0], '\0');
    c_vnDeleteChar(c);
    c = c_vnCloneStr("binding");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "binding");
    c_vnDeleteChar(c);
    c_vnDeleteChar(nullptr);
}

TEST(HelpersTlsProtocol, NamesToCodes)
{
    struct Case {
        const char* name;
        int code;
    } cases[] = {
        {"TLS 1.2 or higher", 333},
        {"tls1.2orHigher", 333},
        {"  TLS12 OR HIGHER \t\r\n", 333},
        {"TLS 1.1", 32},
        {"tls 1.0", 31},
        {"TLS 1.0 or higher", 331},
        {"TLS 1.1 or higher", 332},
        {"TLS1.2", 33},
        {"SSL 3.0", 30},
        {"SSL 3.0 or higher", 0},
        {"TLS 1.3", 34},
        {"tls1.3 or higher", 334},
        {"TLS 1.4", 0},
        {"default", 0},
        {"", 0},
        {"orhigher", 0},
        {"TLS 1.2 or higher extra", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(protocolStrToInt(c.name), c.code) << "'" << c.name << "'";
    EXPECT_EQ(protocolStrToInt(nullptr), 0);
}

TEST(HelpersTlsProtocol, CodesToNamesRoundTrip)
{
    struct Case {
        int code;
        const char* name;
    } cases[] = {
        {0, "DEFAULT"}, {30, "SSL 3.0"}, {31, "TLS 1.0"}, {32, "TLS 1.1"}, {33, "TLS 1.2"},
        {331, "TLS 1.0 or higher"}, {332, "TLS 1.1 or higher"}, {333, "TLS 1.2 or higher"},
        {34, "TLS 1.3"}, {334, "TLS 1.3 or higher"}, {35, "DEFAULT"}, {-1, "DEFAULT"},
    };
    for (const Case& c : cases) {
        StringBuffer out("old");
        EXPECT_TRUE(protocolIntToStr(c.code, out));
        EXPECT_STREQ(out.getString(), c.name) << c.code;
        if (c.code != 35 && c.code != -1) {
            EXPECT_EQ(protocolStrToInt(out.getString()), c.code) << "display name must parse back";
        }
    }
}

// ---- quicksort ----

// Compares the leading int key of each element and checks that every
// pointer it is handed is an element boundary inside the array.
struct KeySorter : VornQSorter {
    const char* base = nullptr;
    size_t n = 0, size = 0;
    long calls = 0;
    bool outOfBounds = false;

    void check(const void* p)
    {
        const char* c = static_cast<const char*>(p);
        if (c < base || c >= base + n * size || (c - base) % size != 0)
            outOfBounds = true;
    }
    int qsortCompare(int mode, const void* a, const void* b) override
    {
        ++calls;
        check(a);
        check(b);
        int x, y;
        std::memcpy(&x, a, sizeof(int));
        std::memcpy(&y, b, sizeof(int));
        int r = (x > y) - (x < y);
        return mode == 2 ? -r : r;
    }
};

template <size_t Size>
struct Elem {
    unsigned char bytes[Size];
};

// Sorts elements of Size bytes (key in the first 4, payload checked after)
// and compares with std::sort of the keys.
template <size_t Size>
void sortAndCheck(size_t n, int distinctKeys, unsigned seed, size_t offset)
{
    static_assert(Size >= sizeof(int), "key must fit");
    std::mt19937 rng(seed);
    std::vector<unsigned char> storage(n * Size + 16);
    char* base = reinterpret_cast<char*>(storage.data()) + offset;
    std::vector<int> keys(n);
    for (size_t i = 0; i < n; ++i) {
        int k = static_cast<int>(rng() % static_cast<unsigned>(distinctKeys));
        keys[i] = k;
        std::memcpy(base + i * Size, &k, sizeof(int));
        // Payload derived from the key so torn exchanges show up.
        for (size_t j = sizeof(int); j < Size; ++j)
            base[i * Size + j] = static_cast<char>(k * 31 + static_cast<int>(j));
    }
    KeySorter s;
    s.base = base;
    s.n = n;
    s.size = Size;
    vn_qsort(base, n, Size, 1, s);
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i < n; ++i) {
        int k;
        std::memcpy(&k, base + i * Size, sizeof(int));
        ASSERT_EQ(k, keys[i]) << "n=" << n << " size=" << Size << " at " << i;
        for (size_t j = sizeof(int); j < Size; ++j)
            ASSERT_EQ(base[i * Size + j], static_cast<char>(k * 31 + static_cast<int>(j)));
    }
    EXPECT_FALSE(s.outOfBounds) << "n=" << n << " size=" << Size;
}

TEST(HelpersQuicksort, MatchesStdSortAcrossSizesAndSwapMethods)
{
    const size_t counts[] = {2, 3, 6, 7, 8, 40, 41, 100, 1000, 5000};
    for (size_t n : counts) {
        for (int distinct : {1, 3, 1000000}) {
            SCOPED_TRACE(::testing::Message() << "n=" << n << " distinct=" << distinct);
            sortAndCheck<8>(n, distinct, 11, 0);    // one 8-byte word per exchange
            sortAndCheck<16>(n, distinct, 12, 0);   // 8-byte words
            sortAndCheck<16>(n, distinct, 13, 4);   // misaligned base: bytes
            sortAndCheck<12>(n, distinct, 14, 0);   // size not a multiple of 8
            sortAndCheck<4>(n, distinct, 15, 0);
        }
    }
}

TEST(HelpersQuicksort, OrderedInputsAndDescendingMode)
{
    for (size_t n : {50u, 5000u}) {
        std::vector<int> asc(n), desc(n);
        for (size_t i = 0; i < n; ++i) {
            asc[i] = static_cast<int>(i);
            desc[i] = static_cast<int>(n - i);
        }
        KeySorter s;
        s.base = reinterpret_cast<char*>(asc.data());
        s.n = n;
        s.size = sizeof(int);
        vn_qsort(asc.data(), n, sizeof(int), 1, s);
        EXPECT_TRUE(std::is_sorted(asc.begin(), asc.end()));
        // One partitioning pass finds nothing to exchange and the insertion
        // sort finishes: linear, not n log n.
        EXPECT_LT(s.calls, static_cast<long>(4 * n)) << "n=" << n;

        KeySorter d;
        vn_qsort(desc.data(), n, sizeof(int), 2, d);
        EXPECT_TRUE(std::is_sorted(desc.rbegin(), desc.rend())) << "mode 2 sorts descending";
    }
}

TEST(HelpersQuicksort, TrivialRangesDoNotCompare)
{
    int one[1] = {5};
    KeySorter s;
    vn_qsort(one, 0, sizeof(int), 1, s);
    vn_qsort(one, 1, sizeof(int), 1, s);
    vn_qsort(nullptr, 10, sizeof(int), 1, s);
    EXPECT_EQ(s.calls, 0);

    int six[6] = {6, 5, 4, 3, 2, 1};
    KeySorter t;
    vn_qsort(six, 6, sizeof(int), 1, t);
    EXPECT_TRUE(std::is_sorted(six, six + 6));
    EXPECT_LE(t.calls, 15) << "six elements take the insertion sort alone";
}

TEST(HelpersQuicksort, BaseSorterOrdersStringBuffers)
{
    std::vector<StringBuffer*> v;
    for (const char* s : {"pear", "apple", "fig", "banana", "apple", "cherry", "date", "kiwi"})
        v.push_back(StringBuffer::createNewSB(s));
    VornQSorter q;
    vn_qsort(v.data(), v.size(), sizeof(StringBuffer*), 1, q);
    std::vector<std::string> got;
    for (StringBuffer* sb : v)
        got.push_back(sb->getString());
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
    vn_qsort(v.data(), v.size(), sizeof(StringBuffer*), 2, q);
    EXPECT_STREQ(v.front()->getString(), "pear");
    EXPECT_STREQ(v.back()->getString(), "apple");
    for (StringBuffer* sb : v)
        StringBuffer::deleteSb(sb);
}

}  // namespace
