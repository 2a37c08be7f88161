// The Prng class through its C++ faces and implementation: encodings,
// automatic seeding, entropy import and export, random integers, strings
// and passwords with their limits, and the name property.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnPrng.h"
#include "VnPrngW.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/ClsPrng.h"

namespace {

bool allOf(const std::string& s, int (*pred)(int))
{
    for (unsigned char c : s)
        if (!pred(c))
            return false;
    return !s.empty();
}

std::string text(const char* p) { return p ? p : "(null)"; }

}  // namespace

TEST(PrngClass, GenRandomEncodingsAndAutomaticSeeding)
{
    VnPrng prng;
    std::string hex = text(prng.genRandom(16, "hex"));
    EXPECT_EQ(hex.size(), 32u);
    EXPECT_TRUE(allOf(hex, isxdigit));
    EXPECT_NE(text(prng.lastErrorText()).find("Automatically adding 32 bytes of entropy..."), std::string::npos);
    EXPECT_NE(hex, text(prng.genRandom(16, "hex"))) << "successive draws differ";
    EXPECT_EQ(text(prng.lastErrorText()).find("Automatically adding"), std::string::npos) << "only the first time";

    VnString out;
    EXPECT_TRUE(prng.GenRandom(0, "hex", out));
    EXPECT_STREQ(out.getUtf8(), "");
    EXPECT_EQ(text(prng.genRandom(12, "base64")).size(), 16u);
    EXPECT_FALSE(prng.GenRandom(8, "no-such-encoding", out));
    EXPECT_FALSE(prng.get_LastMethodSuccess());
    EXPECT_FALSE(prng.GenRandom(-1, "hex", out));

    // Entropy added first: no device seeding in the first draw.
    VnPrng fed;
    VnByteData seed;
    seed.append2("application entropy", 19);
    EXPECT_TRUE(fed.AddEntropyBytes(seed));
    EXPECT_EQ(text(fed.genRandom(8, "hex")).size(), 16u);
    EXPECT_EQ(text(fed.lastErrorText()).find("Automatically adding"), std::string::npos);
    VnByteData empty;
    EXPECT_FALSE(fed.AddEntropyBytes(empty));
    EXPECT_TRUE(fed.AddEntropy("00112233", "hex"));
    EXPECT_FALSE(fed.AddEntropy("", "hex"));
    EXPECT_TRUE(fed.AddEntropy("any text at all", "no-such-encoding")) << "its bytes as they are";
}

TEST(PrngClass, ByteResultsAndDeviceEntropy)
{
    VnPrng prng;
    VnByteData bytes;
    bytes.append2("old", 3);
    ASSERT_TRUE(prng.GenRandomBytes(20, bytes));
    EXPECT_EQ(bytes.getSize(), 20u) << "GenRandomBytes replaces";
    ASSERT_TRUE(prng.GetEntropyBytes(10, bytes));
    EXPECT_EQ(bytes.getSize(), 30u) << "GetEntropyBytes appends";
    EXPECT_FALSE(prng.GetEntropyBytes(0, bytes));
    std::string e = text(prng.getEntropy(8, "hex"));
    EXPECT_EQ(e.size(), 16u);
    EXPECT_EQ(text(prng.entropy(4, "hex")).size(), 8u) << "two names for one call";
}

TEST(PrngClass, EntropyExportAndImport)
{
    VnPrng prng;
    EXPECT_STREQ(prng.exportEntropy(), "") << "no pool has input yet";
    EXPECT_TRUE(prng.get_LastMethodSuccess());
    prng.genRandom(8, "hex");
    std::string pools = text(prng.exportEntropy());
    EXPECT_EQ(pools.size(), 44u) << "pool 0 only: 32 bytes as base64";
    VnPrng other;
    EXPECT_TRUE(other.ImportEntropy(pools.c_str()));
    EXPECT_EQ(text(other.exportEntropy()).size(), 44u);
    EXPECT_TRUE(other.ImportEntropy("short")) << "less than a piece adds nothing";
}

TEST(PrngClass, RandomIntegers)
{
    VnPrng prng;
    EXPECT_EQ(prng.RandomInt(5, 5), 5);
    std::set<int> seen;
    for (int i = 0; i < 2000; ++i) {
        int v = prng.RandomInt(10, 1);
        ASSERT_GE(v, 1);
        ASSERT_LE(v, 10);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 10u) << "every value of the range comes up";
    EXPECT_FALSE(prng.get_LastMethodSuccess()) << "an integer result leaves the flag cleared";
    int wide = prng.RandomInt(-2000000000, 2000000000);
    EXPECT_GE(wide, -2000000000);
    EXPECT_LE(wide, 2000000000);
}

TEST(PrngClass, RandomStringsAndPasswords)
{
    VnPrng prng;
    std::string digits = text(prng.randomString(20, true, false, false));
    EXPECT_EQ(digits.size(), 20u);
    EXPECT_TRUE(allOf(digits, isdigit));
    std::string letters = text(prng.randomString(300, false, true, true));
    EXPECT_TRUE(allOf(letters, isalpha));
    VnString out;
    EXPECT_FALSE(prng.RandomString(10000001, true, true, true, out));
    EXPECT_NE(text(prng.lastErrorText()).find("invalidLength"), std::string::npos);
    EXPECT_FALSE(prng.RandomString(5, false, false, false, out)) << "no class: it ends instead of drawing for ever";
    EXPECT_TRUE(prng.RandomString(0, true, false, false, out));

    for (int bad : {5, 513}) {
        EXPECT_FALSE(prng.RandomPassword(bad, true, true, "", "", out)) << bad;
        EXPECT_NE(text(prng.lastErrorText())
                      .find("password length must be a minimum of 6 chars and no more than 512 chars."),
                  std::string::npos);
    }
    for (int i = 0; i < 20; ++i) {
        std::string pw = text(prng.randomPassword(12, true, true, "", ""));
        ASSERT_EQ(pw.size(), 12u);
        ASSERT_TRUE(allOf(pw, isalnum)) << pw;
        std::string head = pw.substr(0, 8);
        EXPECT_TRUE(head.find_first_of("0123456789") != std::string::npos) << pw;
        EXPECT_TRUE(head.find_first_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos) << pw;
        EXPECT_TRUE(head.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos) << pw;

        std::string special = text(prng.randomPassword(24, false, false, "!#", "0O1l"));
        ASSERT_EQ(special.size(), 24u);
        for (int piece = 0; piece < 3; ++piece)
            EXPECT_NE(special.substr(8 * piece, 8).find_first_of("!#"), std::string::npos) << special;
        EXPECT_EQ(special.find_first_of("0O1l"), std::string::npos) << special;
    }
    EXPECT_EQ(text(prng.randomPassword(6, true, true, "", "")).size(), 6u);
}

TEST(PrngClass, NameWideFaceAndImplementation)
{
    VnPrng prng;
    EXPECT_STREQ(prng.prngName(), "fortuna");
    prng.put_PrngName("other");
    EXPECT_STREQ(prng.prngName(), "fortuna");
    VnPrngW wide;
    const wchar_t* w = wide.genRandom(4, L"hex");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::wcslen(w), 8u);

    // What the key generators of other classes use.
    ClsPrng* p = ClsPrng::createNewCls();
    ASSERT_NE(p, nullptr);
    RecordingLog log;
    DataBuffer out;
    EXPECT_TRUE(p->genRandom(0, out, log));
    EXPECT_FALSE(p->genRandom(-5, out, log));
    EXPECT_TRUE(p->genRandom(33, out, log));
    EXPECT_EQ(out.getSize(), 33u);
    EXPECT_NE(p->getPrng_careful(log), nullptr);
    p->decRefCount();
}
