// StringBuffer numbers, hexadecimal text and letter case.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

namespace {

std::string contentOf(const StringBuffer& sb)
{
    return std::string(sb.getString(), sb.getSize());
}

std::string bytesOf(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

// ---- numbers to text ----

TEST(StringBufferNumbers, DecimalFormatting)
{
    StringBuffer sb;
    sb.append(-2147483647 - 1);
    sb.appendChar(' ');
    sb.append(0);
    sb.appendChar(' ');
    sb.append(4294967295u);
    sb.appendChar(' ');
    sb.append(-7);
    sb.appendChar(' ');
    sb.appendInt64(LLONG_MIN);
    sb.appendChar(' ');
    sb.appendInt64(9007199254740993LL);
    EXPECT_EQ(contentOf(sb), "-2147483648 0 4294967295 -7 -9223372036854775808 9007199254740993");
}

// The static formatters against the standard library, across the range.
TEST(StringBufferNumbers, StaticFormattersMatchStdToString)
{
    std::mt19937_64 rng(99);
    std::vector<long long> values = {0, 1, -1, 9, 10, -10, INT_MAX, INT_MIN, UINT_MAX, LLONG_MAX, LLONG_MIN};
    for (int i = 0; i < 2000; ++i)
        values.push_back((long long)rng() >> (rng() % 63));
    for (long long v : values) {
        char buf[70];
        int iv = (int)v;
        unsigned n = StringBuffer::int_to_str(iv, buf);
        ASSERT_EQ(std::string(buf), std::to_string(iv));
        ASSERT_EQ(n, std::to_string(iv).size());
        unsigned uv = (unsigned)v;
        n = StringBuffer::uint32_to_str(uv, buf);
        ASSERT_EQ(std::string(buf), std::to_string(uv));
        ASSERT_EQ(n, std::to_string(uv).size());
        StringBuffer::int64_to_str(v, buf);
        ASSERT_EQ(std::string(buf), std::to_string(v));
    }
    EXPECT_EQ(StringBuffer::int_to_str(5, nullptr), 0u);
    EXPECT_EQ(StringBuffer::uint32_to_str(5, nullptr), 0u);
    StringBuffer::int64_to_str(5, nullptr);

    char r[] = "abcde";
    reverse_string(r, 4);
    EXPECT_STREQ(r, "dcbae");
    reverse_string(r, 1);
    reverse_string(nullptr, 3);
    EXPECT_STREQ(r, "dcbae");
}

TEST(StringBufferNumbers, FormatTemplates)
{
    StringBuffer sb;
    EXPECT_TRUE(sb.append_s("key=%s;", "v"));
    EXPECT_EQ(contentOf(sb), "key=v;");
    EXPECT_TRUE(sb.append_d(" n=%d", 7));
    EXPECT_EQ(contentOf(sb), "key=v; n=7");
    EXPECT_TRUE(sb.append_d(" [%d,%d]", -3));  // only the first is filled
    EXPECT_EQ(contentOf(sb), "key=v; n=7 [-3,%d]");
    sb.clear();
    EXPECT_TRUE(sb.append_s("no placeholder", "x"));
    EXPECT_EQ(contentOf(sb), "no placeholder");
}

// ---- text to numbers ----

TEST(StringBufferNumbers, Parsing)
{
    struct Case {
        const char* text;
        int i;
        unsigned u;
        long long i64;
        double d;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0.0},
        {"42", 42, 42, 42, 42.0},
        {"-17", -17, 0, -17, -17.0},
        {"+8", 8, 8, 8, 8.0},
        {"007x", 7, 7, 7, 7.0},
        {"1.5e3", 1, 1, 1, 1500.0},
        {"x", 0, 0, 0, 0.0},
        {"9876543210123", (int)0, 0, 9876543210123LL, 9876543210123.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        StringBuffer sb(c.text);
        if (std::strcmp(c.text, "9876543210123") != 0) {
            EXPECT_EQ(sb.intValue(), c.i);
            EXPECT_EQ(sb.uintValue(), c.u);
        }
        EXPECT_EQ(sb.toInt64(), c.i64);
        EXPECT_DOUBLE_EQ(sb.doubleValue(), c.d);
    }
    EXPECT_EQ(StringBuffer("  -99").toInt64(), -99);
}

TEST(StringBufferNumbers, HexValue)
{
    struct Case {
        const char* text;
        unsigned want;
    };
    const Case cases[] = {
        {"1aG", 0x1A}, {"ZZ", 0}, {"", 0}, {"ffFF", 0xFFFF}, {"DEADbeef", 0xDEADBEEF},
        {"123456789", 0x23456789},  // wraps beyond 8 digits
        {" 1", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StringBuffer::hexValueUint32(c.text), c.want) << c.text;
    EXPECT_EQ(StringBuffer::hexValueUint32(nullptr), 0u);
}

// ---- bytes to hexadecimal text ----

TEST(StringBufferHex, DumpLayouts)
{
    std::vector<unsigned char> b17;
    for (int i = 0; i <= 0x10; ++i)
        b17.push_back((unsigned char)i);
    StringBuffer dump;
    ASSERT_TRUE(dump.appendHexData(b17.data(), 17));
    EXPECT_EQ(contentOf(dump), "0001 0203 0405 0607 0809 0A0B 0C0D 0E0F\n10");

    const unsigned char two[] = {0x01, 0xAB};
    StringBuffer s2;
    s2.appendHexData(two, 2);
    EXPECT_EQ(contentOf(s2), "01AB ");

    std::vector<unsigned char> b32(32, 0xEE);
    StringBuffer s32;
    s32.appendHexData(b32.data(), 32);
    std::string line = "EEEE EEEE EEEE EEEE EEEE EEEE EEEE EEEE\n";
    EXPECT_EQ(contentOf(s32), line + line);

    const unsigned char ws[] = {0x0A, 0xFF};
    StringBuffer spaced, tight, small;
    spaced.appendHexDataNoWS(ws, 2, true);
    tight.appendHexDataNoWS(ws, 2, false);
    small.appendSmallDataAsSpacedHexString(ws, 2);
    EXPECT_EQ(contentOf(spaced), " 0A FF");
    EXPECT_EQ(contentOf(tight), "0AFF");
    EXPECT_EQ(contentOf(small), "0A FF ");

    StringBuffer none("keep");
    EXPECT_TRUE(none.appendHexData(nullptr, 5));
    EXPECT_TRUE(none.appendHexDataNoWS(ws, 0, true));
    EXPECT_TRUE(none.appendSmallDataAsSpacedHexString(nullptr, 3));
    EXPECT_EQ(contentOf(none), "keep");
}

// ---- hexadecimal text to bytes ----

TEST(StringBufferHex, Decoding)
{
    struct Case {
        const char* name;
        const char* hex;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"odd count", "abc", "\x0A\xBC"},
        {"single digit", "f", "\x0F"},
        {"out-of-range letter", "0G", "\x10"},
        {"mixed case", "DeAdBeEf", "\xDE\xAD\xBE\xEF"},
        {"zero bytes", "0000", std::string("\0\0", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer out;
        ASSERT_TRUE(StringBuffer::hexStringToBinary2(c.hex, (unsigned)std::strlen(c.hex), out));
        EXPECT_EQ(bytesOf(out), c.want);
        DataBuffer viaSb;
        ASSERT_TRUE(StringBuffer(c.hex).hexStringToBinary(viaSb));
        EXPECT_EQ(bytesOf(viaSb), c.want);
    }
    DataBuffer out;
    out.append("X", 1);
    EXPECT_TRUE(StringBuffer::hexStringToBinary2(nullptr, 4, out));
    EXPECT_TRUE(StringBuffer::hexStringToBinary2("ab", 0, out));
    EXPECT_EQ(bytesOf(out), "X");  // appends, never replaces
}

// Long random data survives encoding and decoding, crossing the chunking of
// the decoder; the text is also checked against the test suite's own hex.
TEST(StringBufferHex, RoundTripOfLongData)
{
    std::mt19937 rng(5);
    std::string data;
    for (int i = 0; i < 1777; ++i)
        data += (char)(rng() & 0xFF);
    StringBuffer hex;
    ASSERT_TRUE(hex.appendHexDataNoWS(reinterpret_cast<const unsigned char*>(data.data()),
                                      (unsigned)data.size(), false));
    EXPECT_TRUE(hex.isHexidecimal());
    StringBuffer lower(hex.getString());
    lower.toLowerCase();
    std::string ref;
    const char* digits = "0123456789abcdef";
    for (unsigned char c : data) {
        ref += digits[c >> 4];
        ref += digits[c & 15];
    }
    EXPECT_EQ(contentOf(lower), ref);

    DataBuffer back;
    ASSERT_TRUE(lower.hexStringToBinary(back));
    EXPECT_EQ(bytesOf(back), data);
}

TEST(StringBufferHex, CanonicalizeAndClassify)
{
    StringBuffer odd("abc");
    odd.canonicalizeHexString();
    EXPECT_EQ(contentOf(odd), "0abc");
    StringBuffer even("abcd");
    even.canonicalizeHexString();
    EXPECT_EQ(contentOf(even), "abcd");

    EXPECT_TRUE(StringBuffer("").isHexidecimal());
    EXPECT_TRUE(StringBuffer("09afAF").isHexidecimal());
    EXPECT_FALSE(StringBuffer("0x1").isHexidecimal());
    EXPECT_FALSE(StringBuffer("ab ").isHexidecimal());
}

// ---- letter case ----

TEST(StringBufferCase, AsciiMatchesTheCLocale)
{
    std::string all;
    for (int i = 1; i < 0x80; ++i)
        all += (char)i;
    StringBuffer lo(all.c_str()), up(all.c_str());
    lo.toLowerCase();
    up.toUpperCase();
    for (int i = 1; i < 0x80; ++i) {
        EXPECT_EQ((unsigned char)lo.charAt(i - 1), std::tolower(i)) << i;
        EXPECT_EQ((unsigned char)up.charAt(i - 1), std::toupper(i)) << i;
    }
}

TEST(StringBufferCase, HighBytesAsLatin1)
{
    struct Case {
        const char* name;
        std::string in;
        bool upper;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"lower A-grave and B", "\xC0" "B", false, "\xE0" "b"},
        {"upper y-diaeresis", "\xFF", true, "\xDF"},
        {"upper division sign", "\xF7", true, "\xD7"},
        {"lower leaves 0x80-0xBF", "\x80\xA9\xBF", false, "\x80\xA9\xBF"},
        {"upper leaves 0x80-0xDF", "\x80\xC9\xDF", true, "\x80\xC9\xDF"},
        {"lower maps 0xDF", "\xDF", false, "\xFF"},
        {"upper e-acute", "caf\xE9", true, "CAF\xC9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb(c.in.c_str());
        if (c.upper)
            sb.toUpperCase();
        else
            sb.toLowerCase();
        EXPECT_EQ(contentOf(sb), c.want);
    }

    // The whole-text mappings stop at an embedded NUL.
    StringBuffer nul("ab");
    nul.appendChar(0);
    nul.append("cd");
    nul.toUpperCase();
    EXPECT_EQ(contentOf(nul), std::string("AB\0cd", 5));
}

TEST(StringBufferCase, FirstCharAndProperCase)
{
    StringBuffer first("HELLO");
    first.toLowerFirstChar();
    EXPECT_EQ(contentOf(first), "hELLO");
    StringBuffer empty;
    empty.toLowerFirstChar();
    EXPECT_EQ(empty.getSize(), 0u);

    struct Case {
        const char* in;
        const char* want;
    };
    const Case cases[] = {
        {"hello-world foo", "Hello-World Foo"},
        {" leading space", " Leading Space"},
        {"tab\tand\nline", "Tab\tAnd\nLine"},
        {"multiple   spaces--x", "Multiple   Spaces--X"},
        {"mIxEd cAsE", "MIxEd CAsE"},
        {"x.y,z", "X.y,z"},
        {"\xE9t\xE9 \xE0", "\xC9t\xE9 \xC0"},
        {"", ""},
    };
    for (const Case& c : cases) {
        StringBuffer sb(c.in);
        sb.toProperCase();
        EXPECT_EQ(contentOf(sb), c.want) << c.in;
    }
}

TEST(StringBufferCase, IsAllCaps)
{
    EXPECT_TRUE(StringBuffer("ABC1").isAllCaps());
    EXPECT_TRUE(StringBuffer("").isAllCaps());
    EXPECT_TRUE(StringBuffer("123").isAllCaps());
    EXPECT_TRUE(StringBuffer("\xE9").isAllCaps());  // only a-z count
    EXPECT_FALSE(StringBuffer("aBC").isAllCaps());
}

}  // namespace
