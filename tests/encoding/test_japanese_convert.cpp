// ISO-2022-JP (50220-50222) and ISO-2022-KR (50225) through the charset
// converter, against python3's iso2022_jp, cp932 and iso2022_kr codecs:
// the whole JIS X 0208 and KS X 1001 sets, half-width katakana and the
// IBM/NEC extension characters.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes H(const std::string& hex) { return vorntest::fromHex(hex); }
std::string hex(const Bytes& b) { return vorntest::toHex(b); }

Bytes conv(int from, int to, const Bytes& in, bool* ok = nullptr)
{
    EncodingConvert ec;
    DataBuffer out;
    LogNull log;
    bool r = ec.EncConvert(from, to, in.data(), (unsigned)in.size(), out, log);
    if (ok) *ok = r;
    return vorntest::bytesOf(out);
}

std::vector<std::string> pyLines(const std::string& code)
{
    bool ok = false;
    std::string outp = vorntest::runPython(code, &ok);
    std::vector<std::string> v;
    if (!ok) return v;
    std::istringstream is(outp);
    std::string line;
    while (std::getline(is, line)) v.push_back(line);
    return v;
}

TEST(Iso2022JpConvert, JisX0208BothWays)
{
    // UTF-8 as cp932 reads the Shift-JIS bytes (the converter's mapping),
    // and the ISO-2022-JP python writes for the same JIS cells.
    auto v = pyLines(
        "cells=[]\n"
        "for a in range(0xA1,0xF5):\n"
        "  for b in range(0xA1,0xFF):\n"
        "    try: bytes([a,b]).decode(\"euc_jp\"); cells.append(bytes([a,b]))\n"
        "    except Exception: pass\n"
        "t=b\"\"\n"
        "for i in range(0,len(cells),50): t+=b\"Row \"+str(i).encode()+b\" \"+b\"\".join(cells[i:i+50])+b\"\\r\\n\"\n"
        "s=t.decode(\"euc_jp\").encode(\"shift_jis\")\n"
        "print(s.decode(\"cp932\").encode(\"utf-8\").hex())\n"
        "print(s.decode(\"shift_jis\").encode(\"iso2022_jp\").hex())\n");
    ASSERT_EQ(v.size(), 2u);
    Bytes utf8 = H(v[0]), iso = H(v[1]);
    for (int cp : {50220, 50221, 50222}) {
        bool ok = false;
        Bytes got = conv(65001, cp, utf8, &ok);
        EXPECT_TRUE(ok) << cp;
        EXPECT_TRUE(got == iso) << cp << " first difference near "
                                << [&] {
                                       size_t i = 0;
                                       while (i < got.size() && i < iso.size() && got[i] == iso[i]) ++i;
                                       return i;
                                   }();
        Bytes back = conv(cp, 65001, iso, &ok);
        EXPECT_TRUE(ok) << cp;
        EXPECT_TRUE(back == utf8) << cp;
    }
}

TEST(Iso2022JpConvert, NamedCases)
{
    struct Case {
        const char* name;
        int from, to;
        const char* in;
        const char* out;
        bool ok;
    } cases[] = {
        {"ascii only", 65001, 50220, "616263", "616263", true},
        {"nihongo", 65001, 50220, "e697a5e69cace8aa9e", "1b2442467c4b5c386c1b2842", true},
        // Each half-width character is written as its full-width one.
        {"half-width ka + voiced", 65001, 50221, "efbdb6efbe9e", "1b2442252b212b1b2842", true},
        {"IBM extension 7E8A, NEC-selected row", 50222, 65001, "1b244279211b2842", "e7ba8a", true},
        // SO and SI are no ISO-2022-JP: errors, and the bytes between them ASCII.
        {"SO/SI are errors", 50220, 65001, "0e310f78", "3178", false},
        {"katakana by ESC ( I", 50220, 65001, "1b2849311b284278", "efbdb178", true},
        {"to Shift-JIS directly", 50220, 932, "1b2442467c1b2842", "93fa", true},
        {"hangugeo", 65001, 50225, "ed959ceab5adec96b4", "1b2429430e475131393e6e", true},
        {"hangul then ascii", 65001, 50225, "61ed959c62", "1b242943610e47510f62", true},
        {"from iso-2022-kr", 50225, 65001, "1b2429430e475131393e6e0f0a", "ed959ceab5adec96b40a", true},
        {"cut escape: the ESC is the error", 50220, 65001, "411b24", "4124", false},
    };
    for (const Case& c : cases) {
        bool ok = false;
        EXPECT_EQ(hex(conv(c.from, c.to, H(c.in), &ok)), c.out) << c.name;
        EXPECT_EQ(ok, c.ok) << c.name;
    }
}

// NEC special characters and the NEC-selected / IBM extension kanji: cp932
// text survives UTF-8 -> ISO-2022-JP -> UTF-8.
TEST(Iso2022JpConvert, Cp932ExtensionsSurvive)
{
    auto v = pyLines(
        "t=\"\"\n"
        "for lead in (0x87,0xED,0xEE,0xFA,0xFB,0xFC):\n"
        "  for tr in range(0x40,0xFD):\n"
        "    try: t+=bytes([lead,tr]).decode(\"cp932\")\n"
        "    except Exception: pass\n"
        "print(t.encode(\"utf-8\").hex())\n");
    ASSERT_EQ(v.size(), 1u);
    Bytes utf8 = H(v[0]);
    ASSERT_GT(utf8.size(), 2000u);
    Bytes iso = conv(65001, 50220, utf8);
    for (unsigned char b : iso) ASSERT_LT(b, 0x80);
    EXPECT_TRUE(conv(50220, 65001, iso) == utf8);
}

TEST(Iso2022KrConvert, KsX1001BothWays)
{
    auto v = pyLines(
        "t=\"\"\n"
        "for a in range(0xA1,0xFF):\n"
        "  for b in range(0xA1,0xFF):\n"
        "    try: t+=bytes([a,b]).decode(\"euc_kr\")\n"
        "    except Exception: pass\n"
        "    if b==0xFE: t+=\" r\\n\"\n"
        "print(t.encode(\"utf-8\").hex())\n"
        "print(t.encode(\"iso2022_kr\").hex())\n");
    ASSERT_EQ(v.size(), 2u);
    Bytes utf8 = H(v[0]), pyIso = H(v[1]);
    bool ok = false;
    EXPECT_TRUE(conv(50225, 65001, pyIso, &ok) == utf8);
    EXPECT_TRUE(ok);
    Bytes ours = conv(65001, 50225, utf8, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(conv(50225, 65001, ours) == utf8);
}

}  // namespace
