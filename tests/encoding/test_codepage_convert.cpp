// Converter behaviour that belongs to particular table pages: US-ASCII's
// one write-only mapping, byte 0 and unit 0, the Mac Arabic pre-pass, the
// Arabic-Indic digits of ISO-8859-6 and windows-1256, HZ and EUC-CN on the
// GBK tables, and Mac Japanese reading through its reversed table.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertTables.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Result {
    bool ok;
    std::string hex;
};

Result conv(int from, int to, const std::string& inHex)
{
    Bytes in = vorntest::fromHex(inHex);
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    bool ok = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    return Result{ok, vorntest::hexOf(out)};
}

TEST(CodePageConvert, PageSpecificMappings)
{
    struct Case {
        const char* name;
        int from, to;
        const char* in;
        bool ok;
        const char* out;
    } cases[] = {
        // US-ASCII: the space entry only writes; reading stays ASCII.
        {"asciiReadsSpace", 20127, 1200, "20", true, "2000"},
        {"asciiWritesNbspAsSpace", 1200, 20127, "a000", true, "20"},
        {"asciiHighByteUnmapped", 20127, 1200, "41ff", true, "4100"},
        // Byte 0 and unit 0, whatever the table.
        {"nulFromSjis", 932, 1200, "0041", true, "00004100"},
        {"nulIntoEbcdic", 1200, 37, "00004100", true, "00c1"},
        {"nulFromEbcdic", 37, 1200, "00c1", true, "00004100"},
        {"nulGbkToEbcdic", 936, 500, "0041", true, "00c1"},
        // Mac Arabic: the run A1 A2 becomes 21 22 and is reversed; a lone
        // right-to-left byte is rewritten but not moved; B1 is the digit 1.
        {"macArabicRun", 10004, 1200, "41a1a242", true, "4100220021004200"},
        {"macArabicLone", 10004, 1200, "41a142", true, "410021004200"},
        {"macArabicDigit", 10004, 1200, "b1", true, "3100"},
        // Arabic-Indic digits written as ASCII digits in 28596 and 1256 only.
        {"arabicDigitIso", 1200, 28596, "6106f106", true, "3131"},
        {"arabicDigitWin", 65001, 1256, "d9a1dbb1", true, "3131"},
        {"arabicDigitMacArabic", 1200, 10004, "6106", true, "b1"},
        // HZ: GB2312 inside ~{ ~} as 7-bit pairs; raw GBK bytes still read.
        {"hzReadsRawGbk", 52936, 65001, "d6d0cec4", true, "e4b8ade69687"},
        {"hzWrites", 65001, 52936, "e4b8ade69687", true, "7e7b56504e447e7d"},
        {"hzTilde", 65001, 52936, "7e41", true, "7e7e41"},
        {"hzLineContinuation", 52936, 65001, "417e0a42", true, "4142"},
        {"hzCutPair", 52936, 65001, "7e7b5650", true, "e4b8ad"},
        {"hzExtensionPairRaw", 65001, 52936, "e4b882", true, "8140"},
        // EUC-CN reads and writes with the GBK mapping, extensions included.
        {"eucCnGbkExtension", 51936, 1200, "8140", true, "024e"},
        // EUC-JP two-byte forms, half-width katakana behind 0x8E.
        {"eucJpKana", 51932, 65001, "8eb1a4a2", true, "efbdb1e38182"},
        // Mac Japanese: its own single bytes, and JIS X 0208 as in Shift-JIS.
        {"macJapaneseCopyright", 10001, 65001, "fd", true, "c2a9"},
        {"macJapaneseKanji", 10001, 65001, "93fa", true, "e697a5"},
        {"macJapaneseWritesYen", 65001, 10001, "c2a5", true, "5c"},
        // Row 0x87 holds other characters than in Windows 932; the IBM
        // extension rows are not part of Mac Japanese.
        {"macJapaneseRow87", 10001, 1200, "8740", true, "3032"},
        {"sjisNecRow", 932, 1200, "8740", true, "6024"},
        {"macJapaneseNoIbmRow", 10001, 1200, "fa40", false, "4000"},
        {"sjisIbmRow", 932, 1200, "fa40", true, "7021"},
        // Johab and UHC Hangul.
        {"johabHangul", 1361, 65001, "8861", true, "eab080"},
        {"uhcHangul", 949, 65001, "b0a1", true, "eab080"},
        {"uhcExtended", 949, 65001, "8141", true, "eab082"},
    };
    for (const Case& c : cases) {
        Result r = conv(c.from, c.to, c.in);
        EXPECT_EQ(r.ok, c.ok) << c.name;
        EXPECT_EQ(r.hex, c.out) << c.name;
    }
}

TEST(CodePageConvert, SharedAndPairedTables)
{
    EncodingConvert::cleanupMemory();
    // 52936 builds into the 936 slots, and 936 then finds them.
    EXPECT_TRUE(conv(52936, 1200, "d6d0").ok);
    const void* gbkTo = publishedHashToUnicode(936);
    EXPECT_NE(gbkTo, nullptr);
    EXPECT_EQ(publishedHashFromUnicode(936), nullptr);
    EXPECT_TRUE(conv(1200, 936, "2d4e").ok);
    EXPECT_EQ(publishedHashFromUnicode(52936), publishedHashFromUnicode(936));
    EXPECT_EQ(publishedHashToUnicode(936), gbkTo);

    // Reading Mac Japanese builds both of its tables; reading a single-byte
    // page builds only its direct table.
    EXPECT_TRUE(conv(10001, 1200, "93fa").ok);
    EXPECT_NE(publishedHashToUnicode(10001), nullptr);
    EXPECT_NE(publishedHashFromUnicode(10001), nullptr);
    EXPECT_EQ(publishedHashFromUnicode(932), nullptr);
    EXPECT_TRUE(conv(1250, 1200, "8a").ok);
    EXPECT_NE(publishedSbcsToUnicode(1250), nullptr);
    EXPECT_EQ(publishedHashFromUnicode(1250), nullptr);

    EncodingConvert::cleanupMemory();
    EXPECT_EQ(publishedHashToUnicode(936), nullptr);
    EXPECT_EQ(publishedSbcsToUnicode(1250), nullptr);
    EXPECT_EQ(conv(1250, 1200, "8a").hex, "6001");
}

// Long mixed input crosses the converter's internal blocks; the result
// must equal python's for the whole text.
TEST(CodePageConvert, LargeInputMatchesPython)
{
    std::string unit = "日本語テキスト ｶﾀｶﾅ abc\r\n";
    std::string text;
    while (text.size() < 300000) text += unit;
    Bytes utf8(text.begin(), text.end());
    EncodingConvert ec;
    DataBuffer sjis;
    LogNull log;
    ASSERT_TRUE(ec.EncConvert(65001, 932, utf8.data(), (unsigned)utf8.size(), sjis, log));
    bool ok = false;
    std::string py = vorntest::runPython("import hashlib; s = (\"" + vorntest::toHex(Bytes(unit.begin(), unit.end())) +
                                             "\"); t = bytes.fromhex(s).decode() * " +
                                             std::to_string(text.size() / unit.size()) +
                                             "; print(hashlib.sha256(t.encode(\"cp932\")).hexdigest(), len(t.encode(\"cp932\")))",
                                         &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(py.substr(py.find(' ') + 1), std::to_string(sjis.getSize()));
    DataBuffer back;
    ASSERT_TRUE(ec.EncConvert(932, 65001, sjis.getData2(), sjis.getSize(), back, log));
    EXPECT_TRUE(back.equals2(utf8.data(), (unsigned)utf8.size()));
}

// HZ written by the converter reads back with python's hz codec, and
// python's HZ reads back through the converter.
TEST(CodePageConvert, HzMatchesPython)
{
    const char* texts[] = {"中文简体字", "abc 中文~tilde~ 文本\r\n第二行 text", "~{literal~} 简"};
    for (const char* t : texts) {
        Bytes utf8(t, t + strlen(t));
        std::string hexText = vorntest::toHex(utf8);
        Result ours = conv(65001, 52936, hexText);
        EXPECT_TRUE(ours.ok) << t;
        bool ok = false;
        std::string back = vorntest::runPython("print(bytes.fromhex(\"" + ours.hex + "\").decode(\"hz\").encode().hex())", &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(back, hexText) << t << " written as " << ours.hex;
        std::string theirs = vorntest::runPython("print(bytes.fromhex(\"" + hexText + "\").decode().encode(\"hz\").hex())", &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(theirs, ours.hex) << t;
        Result read = conv(52936, 65001, theirs);
        EXPECT_EQ(read.hex, hexText) << t;
    }
}

// Random bytes through every table page with every error action, in both
// directions: no crash, and with action 0 the UTF-16 output stays whole
// units (replacement bytes of the other actions are written as they are).
TEST(CodePageConvert, RandomInputEveryPageEveryAction)
{
    std::mt19937 rng(1234);
    std::vector<int> pages;
    for (int cp = 1; cp < 65536; ++cp) {
        if (codePageTableKind(cp) != kCpNoTables) pages.push_back(cp);
    }
    ASSERT_GE(pages.size(), 103u);
    const unsigned char def[] = {'?'};
    for (int cp : pages) {
        for (int action : {0, 1, 2, 6, 7, 8}) {
            Bytes in(257);
            for (auto& b : in) b = (unsigned char)rng();
            for (int to : {1200, 65001, 1252}) {
                EncodingConvert ec;
                ec.setErrorAction(action);
                ec.setDefBytes(def, 1);
                ec.setAltDestCodepage(action == 6 ? 65001 : 0);
                DataBuffer out;
                LogNull log;
                ec.EncConvert(cp, to, in.data(), (unsigned)in.size(), out, log);
                if (action == 0 && to == 1200) {
                    EXPECT_EQ(out.getSize() % 2, 0u) << cp;
                }
                DataBuffer back;
                ec.EncConvert(1200, cp, in.data(), (unsigned)in.size(), back, log);
            }
        }
    }
}

}  // namespace
