// ISO-2022-JP and ISO-2022-KR through the converter: text written by the
// converter reads back with python3's iso2022 codecs, and python's output
// reads back through the converter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

bool convert(int from, int to, const Bytes& in, Bytes& out)
{
    EncodingConvert ec;
    DataBuffer db;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), db, log);
    out = vorntest::bytesOf(db);
    return ok;
}

// python3: bytes (hex) decoded or encoded with a codec, as hex.
std::string py(const std::string& expr, bool* ok)
{
    return vorntest::runPython("import sys; print(" + expr + ")", ok);
}

struct Case {
    const char* name;
    int cp;
    const char* codec;
    const char* text;
};

const Case kCases[] = {
    {"jpKanji", 50220, "iso2022_jp", "日本語"},
    {"jpMixedLines", 50220, "iso2022_jp", "abc 日本語のテキスト\r\nカタカナ、ひらがな。\nend"},
    {"jp50221", 50221, "iso2022_jp", "東京都 〒100-0001 「かぎ括弧」"},
    {"jp50222", 50222, "iso2022_jp", "全角ＡＢＣ１２３と記号※"},
    {"krHangul", 50225, "iso2022_kr", "한국어"},
    {"krMixed", 50225, "iso2022_kr", "a한b 국어 텍스트입니다.\r\n끝"},
};

TEST(ConvertIso2022, MatchesPythonBothWays)
{
    if (!EncodingConvert::isSupportedCodePage(50220)) GTEST_SKIP() << "ISO-2022 transcoders not built";
    for (const Case& c : kCases) {
        Bytes utf8(c.text, c.text + strlen(c.text));
        std::string hexText = vorntest::toHex(utf8);

        Bytes ours;
        EXPECT_TRUE(convert(65001, c.cp, utf8, ours)) << c.name;
        bool ok = false;
        std::string back = py("bytes.fromhex(\"" + vorntest::toHex(ours) + "\").decode(\"" + c.codec +
                                  "\").encode().hex()",
                              &ok);
        EXPECT_TRUE(ok) << c.name;
        EXPECT_EQ(back, hexText) << c.name << " written as " << vorntest::toHex(ours);

        std::string theirs = py("bytes.fromhex(\"" + hexText + "\").decode().encode(\"" + c.codec + "\").hex()", &ok);
        ASSERT_TRUE(ok) << c.name;
        Bytes read;
        EXPECT_TRUE(convert(c.cp, 65001, vorntest::fromHex(theirs), read)) << c.name;
        EXPECT_EQ(vorntest::toHex(read), hexText) << c.name;
    }
}

TEST(ConvertIso2022, KnownForms)
{
    if (!EncodingConvert::isSupportedCodePage(50220)) GTEST_SKIP() << "ISO-2022 transcoders not built";
    struct Known {
        const char* name;
        int from, to;
        const char* in;
        const char* out;
    } cases[] = {
        // 日本語 in Shift-JIS to ISO-2022-JP: ESC $ B F | K \ 8 l ESC ( B.
        {"sjisToJis", 932, 50220, "93fa967b8cea", "1b2442467c4b5c386c1b2842"},
        {"jisToSjis", 50220, 932, "1b2442467c4b5c386c1b2842", "93fa967b8cea"},
        {"jisToUtf16", 50221, 1200, "1b2442467c1b2842", "e565"},
        // 한국어 in 949 to ISO-2022-KR: header, SO, the 7-bit pairs, no final SI.
        {"kscToKr", 949, 50225, "c7d1b1b9beee", "1b2429430e475131393e6e"},
        {"krToUtf8", 50225, 65001, "1b2429430e47510f41", "ed959c41"},
        // Only ASCII: no escapes at all.
        {"asciiToJis", 65001, 50220, "616263", "616263"},
    };
    for (const Known& k : cases) {
        Bytes out;
        EXPECT_TRUE(convert(k.from, k.to, vorntest::fromHex(k.in), out)) << k.name;
        EXPECT_EQ(vorntest::toHex(out), k.out) << k.name;
    }
    // An escape cut by the end is an error that covers the ESC alone: the
    // byte after it is text.
    Bytes out;
    EXPECT_FALSE(convert(50220, 65001, vorntest::fromHex("1b24"), out));
    EXPECT_EQ(vorntest::toHex(out), "24");
}

}  // namespace

// RFC 1468: a line ends in ASCII (ESC ( B before CR LF) and so does the text.
// RFC 1557: the designation ESC $ ) C comes once, at the start of a line
// before any SO, and no line end falls inside an SO ... SI run.
TEST(ConvertIso2022, RfcLineRules)
{
    if (!EncodingConvert::isSupportedCodePage(50220)) GTEST_SKIP() << "ISO-2022 transcoders not built";
    const std::string jp = "日本語\r\nかな abc\r\n漢字\r\n";
    Bytes out;
    ASSERT_TRUE(convert(65001, 50220, Bytes(jp.begin(), jp.end()), out));
    bool ascii = true;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == 0x1B && i + 2 < out.size()) {
            ascii = (out[i + 1] == '(' && (out[i + 2] == 'B' || out[i + 2] == 'J'));
            i += 2;
        } else if (out[i] == '\r' || out[i] == '\n') {
            EXPECT_TRUE(ascii) << "line end outside ASCII at " << i << ": " << vorntest::toHex(out);
        }
    }
    EXPECT_TRUE(ascii) << "text does not end in ASCII";

    const std::string kr = "한국어\r\nabc 텍스트\r\n끝";
    ASSERT_TRUE(convert(65001, 50225, Bytes(kr.begin(), kr.end()), out));
    const std::string hex = vorntest::toHex(out);
    ASSERT_EQ(hex.rfind("1b242943", 0), 0u) << hex;
    EXPECT_EQ(hex.find("1b242943", 8), std::string::npos) << "designation repeated: " << hex;
    bool shifted = false;
    for (size_t i = 4; i < out.size(); ++i) {
        if (out[i] == 0x0E) {
            shifted = true;
        } else if (out[i] == 0x0F) {
            shifted = false;
        } else if (out[i] == '\r' || out[i] == '\n') {
            EXPECT_FALSE(shifted) << "line end inside SO at " << i << ": " << hex;
        }
    }
}
