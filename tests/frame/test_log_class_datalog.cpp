// The data log: named binary chunks rendered as escaped text or hex.
#include <gtest/gtest.h>

#include <string>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/DataLog.h"

namespace {

DataBuffer bytesOf(const std::string& s)
{
    DataBuffer db;
    db.append(s.data(), static_cast<unsigned>(s.size()));
    return db;
}

std::string escaped(const std::string& s, int lineLength = 80)
{
    XString out;
    DataLog::toEscapedString(bytesOf(s), out, lineLength);
    return out.getAnsi();
}

}  // namespace

TEST(DataLogRender, EscapedForm)
{
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"mixed chunk", std::string("A \"\n\xFF", 5), "A\\x20\\\"\\n\r\n\t\\xFF"},
        {"quotes and backslash", "'?\\", "\\'\\?\\\\"},
        {"controls", std::string("\x07\x08\x0B\x0C\x0D\x00\x09\x1B", 8), "\\a\\b\\v\\f\\r\\0\\x09\\x1B"},
        {"DEL and high bytes", "\x7F\x80", "\\x7F\\x80"},
        {"plain", "abc~", "abc~"},
        {"empty", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(escaped(c.in), c.out) << c.name;
}

TEST(DataLogRender, LinesBreakAtTheLineLength)
{
    // Four characters per line: the escape of one byte is never split.
    EXPECT_EQ(escaped("abcdef", 4), "abcd\r\n\tef");
    EXPECT_EQ(escaped("a\xFF" "b", 4), "a\\xFF\r\n\tb");
    XString hex;
    DataLog::toHex(bytesOf("\x01\x02\x03\xAB\xCD"), hex, 4);
    EXPECT_STREQ(hex.getAnsi(), "0102\r\n\t03AB\r\n\tCD");
}

TEST(DataLogChunks, ToStringRendersNamedChunks)
{
    DataLog log;
    log.append("Send", bytesOf("GET /"));
    log.append("Recv", bytesOf("OK\n"));
    log.append2(nullptr, reinterpret_cast<const unsigned char*>("xyz"), 3, 1);
    XString out;
    log.toString("esc", out);
    EXPECT_STREQ(out.getAnsi(), "\r\nSend: GET\\x20/\r\nRecv: OK\\n\r\n\t\r\nunnamed: yz\r\n");

    XString hex;
    log.toString("HEX", hex);
    EXPECT_STREQ(hex.getAnsi(), "\r\nSend: 474554202F\r\nRecv: 4F4B0A\r\nunnamed: 797A\r\n");

    XString nullFormat;
    log.toString(nullptr, nullFormat);
    EXPECT_STREQ(nullFormat.getAnsi(), out.getAnsi());
}

TEST(DataLogChunks, EmptyRangesAreNotAppended)
{
    DataLog log;
    DataBuffer db = bytesOf("abc");
    log.append1("a", db, 3);
    log.append1("a", db, 10);
    log.append("a", DataBuffer());
    log.append2("a", nullptr, 5, 0);
    EXPECT_EQ(log.getNumChunks(), 0);
    XString out;
    log.toString("esc", out);
    EXPECT_STREQ(out.getAnsi(), "\r\n");
    log.append1("a", db, 2);
    EXPECT_EQ(log.getNumChunks(), 1);
}

TEST(DataLogChunks, NamesKeepTheirNumbersAcrossClear)
{
    DataLog log;
    log.append("first", bytesOf("1"));
    log.append("second", bytesOf("2"));
    log.append("first", bytesOf("3"));
    log.clear();
    EXPECT_EQ(log.getNumChunks(), 0);
    log.append("second", bytesOf("4"));
    log.append("third", bytesOf("5"));
    log.append("first", bytesOf("6"));
    XString out;
    log.toString("esc", out);
    EXPECT_STREQ(out.getAnsi(), "\r\nsecond: 4\r\nthird: 5\r\nfirst: 6\r\n");
}

TEST(DataLogEscapes, SecondFormAndItsInverse)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    XString two;
    DataLog::toEscapedString2(bytesOf(all), two);
    std::string t = two.getAnsi();
    // Tab, LF and CR stay; quotes and '?' are not escaped; no line breaks.
    EXPECT_NE(t.find("\\b\t\n\\v\\f\r\\x0E"), std::string::npos) << t;
    EXPECT_NE(t.find("!\"#"), std::string::npos);
    EXPECT_NE(t.find(">?@"), std::string::npos);
    EXPECT_NE(t.find("[\\\\]"), std::string::npos);

    // The inverse reads the first form back exactly, line breaks included.
    XString one;
    DataLog::toEscapedString(bytesOf(all), one, 80);
    DataBuffer back;
    ASSERT_TRUE(DataLog::fromEscapedString(one, back));
    ASSERT_EQ(back.getSize(), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(back.getData2()[i], static_cast<unsigned char>(i)) << i;
}

TEST(DataLogEscapes, InverseStopsAtMalformedInput)
{
    struct Case {
        const char* name;
        const char* in;
        bool ok;
        std::string bytes;
    };
    const Case cases[] = {
        {"all escapes", "\\0\\a\\b\\f\\n\\r\\t\\v\\\"\\'\\?\\\\\\x41\\xff", true,
         std::string("\0\a\b\f\n\r\t\v\"'?\\A\xFF", 14)},
        {"layout skipped", "a b\r\n\tc", true, "abc"},
        {"unknown escape", "ab\\q", false, "ab"},
        {"short hex", "a\\x4", false, "a"},
        {"bad hex digit", "\\xG1", false, ""},
        {"trailing backslash", "z\\", false, "z"},
        {"control character", "a\x01" "b", false, "a"},
    };
    for (const Case& c : cases) {
        XString in;
        in.setFromAnsi(c.in);
        DataBuffer out;
        EXPECT_EQ(DataLog::fromEscapedString(in, out), c.ok) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), c.bytes) << c.name;
    }
}
