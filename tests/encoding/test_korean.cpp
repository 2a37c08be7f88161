// KS C 5601 (EUC form) <-> ISO-2022-KR, checked against python3's euc_kr and
// iso2022_kr codecs and iconv over the whole KS X 1001 set, plus hand-made
// cases for the shift state, the header and truncated input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "encoding/Korean.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes H(const std::string& hex) { return vorntest::fromHex(hex); }
std::string hex(const Bytes& b) { return vorntest::toHex(b); }

Bytes encode(const Bytes& in)
{
    Korean k;
    DataBuffer out;
    k.KscToIso2022(in.empty() ? nullptr : in.data(), (int)in.size(), out);
    return vorntest::bytesOf(out);
}

Bytes decode(const Bytes& in)
{
    Korean k;
    DataBuffer out;
    k.Iso2022ToKsc(in.empty() ? nullptr : in.data(), (int)in.size(), out);
    return vorntest::bytesOf(out);
}

struct Case {
    const char* name;
    bool toIso;
    const char* in;
    const char* out;
};

// Header ESC $ ) C = 1b242943; SO 0e, SI 0f.
const Case kCases[] = {
    {"hangugeo", true, "c7d1b1b9beee", "1b2429430e475131393e6e"},
    {"shift back before ascii", true, "61c7d162", "1b242943610e47510f62"},
    {"ascii only still gets header", true, "616263", "1b242943616263"},
    {"lone lead at end dropped", true, "41c7", "1b24294341"},
    {"extended 949 code kept reversible", true, "8141", "1b2429430e01c1"},
    {"949 leads that would read as SO/SI/ESC dropped", true, "8e41618f419b41c7d1", "1b242943610e4751"},
    {"empty writes nothing", true, "", ""},

    {"decode hangugeo", false, "1b2429430e475131393e6e", "c7d1b1b9beee"},
    {"no header, SO/SI still work", false, "0e47510f61", "c7d161"},
    {"header resets the shift", false, "0e47511b24294341", "c7d141"},
    {"truncated header", false, "1b2429", "2429"},
    {"ESC with another byte: ESC dropped", false, "1b4142", "4142"},
    {"ESC at end", false, "411b", "41"},
    {"odd byte at end of shifted run", false, "0e475131", "c7d1"},
    {"line end inside a shift is paired", false, "0e0a41", "8ac1"},
    {"extended 949 code comes back", false, "1b2429430e01c1", "8141"},
};

TEST(Korean, NamedCases)
{
    for (const Case& c : kCases) {
        Bytes got = c.toIso ? encode(H(c.in)) : decode(H(c.in));
        EXPECT_EQ(hex(got), c.out) << c.name;
    }
}

TEST(Korean, AppendsWithoutClearing)
{
    Korean k;
    DataBuffer out;
    out.appendStr("ab");
    const unsigned char han[] = {0xC7, 0xD1};
    k.KscToIso2022(han, 2, out);
    k.Iso2022ToKsc(nullptr, 3, out);
    k.KscToIso2022(nullptr, 3, out);
    EXPECT_EQ(vorntest::hexOf(out), "61621b2429430e4751");
}

// The whole KS X 1001 set in lines with ASCII between, in python3's EUC-KR.
class KsX1001 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        bool ok = false;
        std::string outp = vorntest::runPython(
            "chars=[]\n"
            "for a in range(0xA1,0xFF):\n"
            "  for b in range(0xA1,0xFF):\n"
            "    try: chars.append(bytes([a,b]).decode(\"euc_kr\"))\n"
            "    except Exception: pass\n"
            "t=\"\"\n"
            "for i in range(0,len(chars),41):\n"
            "  t+=\"Row %d \" % i + \"\".join(chars[i:i+41]) + \"\\r\\n\"\n"
            "print(t.encode(\"euc_kr\").hex())\n"
            "print(t.encode(\"iso2022_kr\").hex())\n",
            &ok);
        std::istringstream is(outp);
        std::string a, b;
        if (ok && (is >> a >> b)) {
            euc = H(a);
            pyIso = H(b);
        }
    }
    static Bytes euc, pyIso;
};
Bytes KsX1001::euc, KsX1001::pyIso;

TEST_F(KsX1001, DecodesPythonOutput)
{
    ASSERT_GT(euc.size(), 16000u);
    EXPECT_TRUE(decode(pyIso) == euc);
}

TEST_F(KsX1001, PythonAndIconvReadOurOutput)
{
    ASSERT_FALSE(euc.empty());
    Bytes iso = encode(euc);
    for (unsigned char b : iso) ASSERT_LT(b, 0x80);
    EXPECT_TRUE(decode(iso) == euc);

    std::string dir = vorntest::makeTempDir("korean");
    std::string isoPath = dir + "/in.iso", eucPath = dir + "/in.euc";
    std::ofstream(isoPath, std::ios::binary).write((const char*)iso.data(), (std::streamsize)iso.size());
    std::ofstream(eucPath, std::ios::binary).write((const char*)euc.data(), (std::streamsize)euc.size());
    bool ok = false;
    std::string same = vorntest::runPython("a=open(\"" + isoPath + "\",\"rb\").read().decode(\"iso2022_kr\")\n"
                                           "b=open(\"" + eucPath + "\",\"rb\").read().decode(\"euc_kr\")\n"
                                           "print(a==b)\n",
                                           &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(same, "True");
    std::string viaIconv = vorntest::runCommand("iconv -f ISO-2022-KR -t EUC-KR " + isoPath + " | od -An -tx1 -v", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(H(viaIconv) == euc);
    // And the other way: iconv's ISO-2022-KR (SI before every line end) reads back.
    std::string fromIconv = vorntest::runCommand("iconv -f EUC-KR -t ISO-2022-KR " + eucPath + " | od -An -tx1 -v", &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(decode(H(fromIconv)) == euc);
    vorntest::removeTree(dir);
}

TEST(Korean, ArbitraryBytesNeverBreak)
{
    uint32_t x = 777;
    auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        return x;
    };
    const unsigned char alphabet[] = {0x1B, '$', ')', 'C', 0x0E, 0x0F, 0xA1, 0xFE, 0x80};
    for (int round = 0; round < 3000; ++round) {
        Bytes in(next() % 32);
        for (auto& b : in) b = (next() & 1) ? alphabet[next() % sizeof(alphabet)] : (unsigned char)next();
        EXPECT_LE(decode(in).size(), in.size());

        // Without shift and escape bytes, text comes back whole (a lead cut
        // off at the end excepted).
        bool control = false;
        for (unsigned char b : in) control |= b == 0x0E || b == 0x0F || b == 0x1B;
        if (control) continue;
        Bytes expect;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i] < 0x80) {
                expect.push_back(in[i]);
            } else if (i + 1 < in.size()) {
                if (in[i] != 0x8E && in[i] != 0x8F && in[i] != 0x9B) {
                    expect.push_back(in[i]);
                    expect.push_back(in[i + 1]);
                }
                ++i;
            }
        }
        EXPECT_EQ(hex(decode(encode(in))), hex(expect)) << hex(in);
    }
}

}  // namespace
