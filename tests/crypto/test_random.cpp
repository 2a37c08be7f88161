// Process-wide random source: drawing, ranges, the unique counter under
// concurrency, entropy export/import and finalisation.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/VornRand.h"
#include "frame/LogBase.h"
#include "RecordingLog.h"

namespace {

using vorntest::hexOf;

}  // namespace

TEST(RandomSource, RandomBytesAppendsExactlyAndDiffers)
{
    DataBuffer a, b;
    ASSERT_TRUE(VornRand::randomBytes(16, a));
    ASSERT_TRUE(VornRand::randomBytes(16, b));
    EXPECT_EQ(a.getSize(), 16u);
    EXPECT_EQ(b.getSize(), 16u);
    EXPECT_NE(hexOf(a), hexOf(b));

    DataBuffer c;
    c.appendStr("xy");
    ASSERT_TRUE(VornRand::randomBytes(0, c));
    EXPECT_EQ(c.getSize(), 2u);
    for (unsigned n : {1u, 3u, 5u, 7u, 1001u}) {
        ASSERT_TRUE(VornRand::randomBytes(n, c));
        EXPECT_EQ(c.getData2()[0], 'x') << "existing bytes kept";
    }
    EXPECT_EQ(c.getSize(), 2u + 1 + 3 + 5 + 7 + 1001);

    LogNull log;
    DataBuffer d;
    EXPECT_TRUE(VornRand::randomBytes2(33, d, log));
    EXPECT_EQ(d.getSize(), 33u);
}

// A loose check that the output is not biased or stuck: over 1 MiB each
// byte value appears close to 4096 times (standard deviation about 64).
TEST(RandomSource, ByteFrequenciesAreUniform)
{
    DataBuffer big;
    ASSERT_TRUE(VornRand::randomBytes(1 << 20, big));
    std::vector<unsigned> counts(256, 0);
    for (unsigned i = 0; i < big.getSize(); ++i) counts[big.getData2()[i]]++;
    auto mm = std::minmax_element(counts.begin(), counts.end());
    EXPECT_GT(*mm.first, 3600u);
    EXPECT_LT(*mm.second, 4600u);
}

TEST(RandomSource, RandomIntRanges)
{
    EXPECT_EQ(VornRand::randomInt(7, 7), 7);
    EXPECT_EQ(VornRand::randomInt(5, 3), 3) << "hi below lo gives hi";

    const struct {
        int lo, hi;
    } ranges[] = {{0, 9}, {0, 35}, {1024, 1030}, {0, 1}, {-20, 20}};
    for (const auto& r : ranges) {
        SCOPED_TRACE(std::to_string(r.lo) + ".." + std::to_string(r.hi));
        std::set<int> seen;
        for (int i = 0; i < 20000; ++i) {
            int v = VornRand::randomInt(r.lo, r.hi);
            ASSERT_GE(v, r.lo);
            ASSERT_LE(v, r.hi);
            seen.insert(v);
        }
        EXPECT_EQ(seen.size(), static_cast<size_t>(r.hi - r.lo + 1)) << "every value reachable";
    }
    int big = VornRand::randomInt(0, 0x7FFFFFFF);
    EXPECT_GE(big, 0);
}

TEST(RandomSource, UnsignedLongVaries)
{
    std::set<uint32_t> seen;
    for (int i = 0; i < 100; ++i) seen.insert(VornRand::randomUnsignedLong());
    EXPECT_GT(seen.size(), 95u);
}

TEST(RandomSource, NonZeroBytes)
{
    LogNull log;
    DataBuffer d;
    ASSERT_TRUE(VornRand::randomNonZeroBytes2(64, d, log));
    ASSERT_EQ(d.getSize(), 64u);
    for (unsigned i = 0; i < 64; ++i) EXPECT_NE(d.getData2()[i], 0) << i;
    ASSERT_TRUE(VornRand::randomNonZeroBytes2(4099, d, log));
    EXPECT_EQ(d.getSize(), 64u + 4099);
    EXPECT_EQ(std::count(d.getData2(), d.getData2() + d.getSize(), 0), 0);
    EXPECT_TRUE(VornRand::randomNonZeroBytes2(0, d, log));
}

TEST(RandomSource, UniqueCounterSkipsZeroOnWrap)
{
    uint32_t a = VornRand::getUniqueCounter32();
    uint32_t b = VornRand::getUniqueCounter32();
    EXPECT_NE(a, 0u);
    EXPECT_EQ(b, a + 1);

    VornRand::m_counter32 = 0xFFFFFFFFu;
    EXPECT_EQ(VornRand::getUniqueCounter32(), 0xFFFFFFFFu);
    EXPECT_EQ(VornRand::getUniqueCounter32(), 1u);
    EXPECT_EQ(VornRand::getUniqueCounter32(), 2u);
}

// Concurrency contract: draws and counter steps are serialised, so values
// handed to different threads never repeat and the counter is never 0.
TEST(RandomSource, ConcurrentCallersNeverShareValues)
{
    const int kThreads = 8, kPerThread = 20000;
    std::vector<std::vector<uint32_t>> counters(kThreads);
    std::vector<std::vector<std::string>> draws(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (int i = 0; i < kPerThread; ++i) {
                counters[t].push_back(VornRand::getUniqueCounter32());
                if (i % 20 == 0) {
                    DataBuffer d;
                    VornRand::randomBytes(16, d);
                    draws[t].push_back(hexOf(d));
                }
                VornRand::randomInt(0, 9);
            }
        });
    }
    go.store(true);
    for (auto& th : threads) th.join();

    std::set<uint32_t> allCounters;
    std::set<std::string> allDraws;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread sees its own values strictly increasing.
        for (size_t i = 1; i < counters[t].size(); ++i)
            ASSERT_GT(counters[t][i], counters[t][i - 1]);
        allCounters.insert(counters[t].begin(), counters[t].end());
        allDraws.insert(draws[t].begin(), draws[t].end());
    }
    EXPECT_EQ(allCounters.size(), static_cast<size_t>(kThreads * kPerThread));
    EXPECT_EQ(allCounters.count(0u), 0u);
    EXPECT_EQ(allDraws.size(), static_cast<size_t>(kThreads * (kPerThread / 20)));
}

TEST(RandomSource, ExportAndImportEntropy)
{
    LogNull log;
    StringBuffer text;
    text.append("junk");
    ASSERT_TRUE(VornRand::prngExportEntropy(text, log));
    EXPECT_EQ(text.getSize(), 44u);
    DataBuffer digest;
    ASSERT_TRUE(CryptDefs::base64Decode(text.getString(), text.getSize(), digest));
    EXPECT_EQ(digest.getSize(), 32u);

    ASSERT_TRUE(VornRand::prngImportEntropy(text, log));
    StringBuffer after;
    ASSERT_TRUE(VornRand::prngExportEntropy(after, log));
    EXPECT_FALSE(after.equals(text)) << "import reseeds the table";

    StringBuffer empty;
    EXPECT_TRUE(VornRand::prngImportEntropy(empty, log)) << "nothing decoded: fresh device seed";
}

// Reseeding with a known value must not make the output known.
TEST(RandomSource, KnownSeedDoesNotMakeOutputReproducible)
{
    DataBuffer seed;
    seed.appendStr("the same seed every time");
    DataBuffer a, b;
    ASSERT_TRUE(VornRand::prngReseed(seed));
    ASSERT_TRUE(VornRand::randomBytes(32, a));
    ASSERT_TRUE(VornRand::prngReseed(seed));
    ASSERT_TRUE(VornRand::randomBytes(32, b));
    EXPECT_NE(hexOf(a), hexOf(b));
}

TEST(RandomSourceDeathTest, CleanupFinalisesForGood)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            DataBuffer d;
            bool ok = VornRand::randomBytes(8, d);
            VornRand::cleanupMemory();
            VornRand::cleanupMemory();  // runs once
            RecordingLog log;
            ok = ok && !VornRand::randomBytes(8, d) && d.getSize() == 8;
            ok = ok && VornRand::randomUnsignedLong() == 0;
            ok = ok && VornRand::randomInt(3, 9) == 3;
            ok = ok && VornRand::getUniqueCounter32() == 0;
            ok = ok && !VornRand::checkInitialize();
            ok = ok && !VornRand::checkInitialize2(log);
            ok = ok && log.errors.size() == 1 &&
                 log.errors[0] == "Random number generator already finalized.";
            RecordingLog log2;
            ok = ok && !VornRand::randomNonZeroBytes2(4, d, log2) && log2.errors.size() == 1 &&
                 log2.errors[0] == "Already finalized.";
            StringBuffer sb;
            ok = ok && !VornRand::prngExportEntropy(sb, log2);
            ok = ok && !VornRand::prngReseed(d);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
