// Big blocks: when the kernel's settings and free memory make huge-page
// advice safe, the cache that keeps blocks given back for the next big
// buffer, and the buffers that give their blocks to it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/BigBlockCache.h"
#include "core/DataBuffer.h"
#include "core/HugePageAdvice.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

// ---- the kernel's settings, as its files hold them ----

struct PolicyCase {
    const char* name;
    const char* enabled;   // null: no such file
    const char* defrag;
    HugePageAdvice::Policy policy;
};

TEST(HugePageAdvice, PolicyFromTheKernelsSettings)
{
    static const PolicyCase cases[] = {
        // Debian's default: an advised fault compacts on the spot.
        {"madvise, defrag madvise", "always [madvise] never\n", "always defer defer+madvise [madvise] never\n",
         HugePageAdvice::kWhenFree},
        {"madvise, defrag defer+madvise", "always [madvise] never\n",
         "always defer [defer+madvise] madvise never\n", HugePageAdvice::kWhenFree},
        {"madvise, defrag always", "always [madvise] never\n", "[always] defer defer+madvise madvise never\n",
         HugePageAdvice::kWhenFree},
        {"madvise, defrag defer", "always [madvise] never\n", "always [defer] defer+madvise madvise never\n",
         HugePageAdvice::kAlways},
        {"madvise, defrag never", "always [madvise] never\n", "always defer defer+madvise madvise [never]\n",
         HugePageAdvice::kAlways},
        // Huge pages without advice: advice could only add compaction.
        {"always", "[always] madvise never\n", "always defer defer+madvise [madvise] never\n",
         HugePageAdvice::kNever},
        {"huge pages off", "always madvise [never]\n", "always [defer] defer+madvise madvise never\n",
         HugePageAdvice::kNever},
        {"no enabled file", nullptr, "always [defer] defer+madvise madvise never\n", HugePageAdvice::kNever},
        {"no defrag file", "always [madvise] never\n", nullptr, HugePageAdvice::kNever},
        {"a defrag word not known", "always [madvise] never\n", "[sometimes]\n", HugePageAdvice::kNever},
        {"no choice in brackets", "always madvise never\n", "always defer defer+madvise madvise never\n",
         HugePageAdvice::kNever},
        {"empty files", "", "", HugePageAdvice::kNever},
    };
    const std::string dir = vorntest::makeTempDir("vn-thp");
    for (const PolicyCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string enabled = dir + "/enabled", defrag = dir + "/defrag";
        std::remove(enabled.c_str());
        std::remove(defrag.c_str());
        if (c.enabled)
            writeBytes(enabled, c.enabled);
        if (c.defrag)
            writeBytes(defrag, c.defrag);
        EXPECT_EQ(HugePageAdvice::policyFrom(enabled.c_str(), defrag.c_str()), c.policy);
    }
    vorntest::removeTree(dir);
}

TEST(HugePageAdvice, FreeHugePagesFromBuddyInfo)
{
    const std::string dir = vorntest::makeTempDir("vn-buddy");
    const std::string path = dir + "/buddyinfo";
    // Orders 0 to 10 in three zones: 2 MiB is order 9, a 4 MiB block two of
    // them.
    writeBytes(path,
               "Node 0, zone      DMA      0      0      0      0      0      0      0      0      1      1      3 \n"
               "Node 0, zone    DMA32      9      9     10      7     10      9      9      6      9      9    745 \n"
               "Node 0, zone   Normal   8824   5705   3234   1659   2145   1023    583    359    500    667   2891 \n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), (1 + 9 + 667) + 2 * (3 + 745 + 2891));
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 10), 3 + 745 + 2891);
    // A machine whose free memory is all in small blocks.
    writeBytes(path, "Node 0, zone   Normal 1113325   2474   4424   1894   1038    473    212    143     41      0      0\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), 0);
    // Two nodes add up.
    writeBytes(path, "Node 0, zone   Normal 1 1 1 1 1 1 1 1 1 2 0\nNode 1, zone   Normal 1 1 1 1 1 1 1 1 1 3 1\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), 7);
    writeBytes(path, "no zones here\n");
    EXPECT_EQ(HugePageAdvice::freeBlocks(path.c_str(), 9), -1);
    EXPECT_EQ(HugePageAdvice::freeBlocks((dir + "/none").c_str(), 9), -1);
    vorntest::removeTree(dir);
}

struct FreeCase {
    const char* name;
    long long freeHugePages;
    size_t bytes;
    bool enough;
};

TEST(HugePageAdvice, AdvisedOnlyWithFreeHugePagesToSpare)
{
    const size_t huge = 2 * kMiB;
    static const FreeCase cases[] = {
        // 100 MiB spans 50 huge pages: twice that and 32 besides.
        {"exactly enough", 132, 100 * kMiB, true},
        {"one short", 131, 100 * kMiB, false},
        {"plenty", 7000, 100 * kMiB, true},
        {"none free", 0, 100 * kMiB, false},
        {"a partial huge page counts whole", 36, 3 * kMiB, true},
        {"unreadable", -1, 8 * kMiB, false},
    };
    for (const FreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HugePageAdvice::enoughFree(c.freeHugePages, c.bytes, huge), c.enough);
    }
}

// ---- the cache ----

unsigned char* freshBlock(size_t n)
{
    unsigned char* p = new unsigned char[n];
    std::memset(p, 0x5A, n);
    return p;
}

TEST(BigBlockCache, HandsBackTheBlockItKept)
{
    BigBlockCache cache(kMiB, 4, 64 * kMiB);
    unsigned char* p = freshBlock(3 * kMiB);
    cache.give(p, 3 * kMiB);
    EXPECT_EQ(cache.blocksKept(), 1u);
    EXPECT_EQ(cache.bytesKept(), 3 * kMiB);
    unsigned char* q = cache.take(3 * kMiB);
    EXPECT_EQ(q, p);
    EXPECT_EQ(cache.blocksKept(), 0u);
    EXPECT_EQ(cache.bytesKept(), 0u);
    // Nothing kept now: the next ask finds none.
    EXPECT_EQ(cache.take(3 * kMiB), nullptr);
    // Taken blocks are the owner's to write and to free with delete[].
    std::memset(q, 1, 3 * kMiB);
    delete[] q;
}

struct FitCase {
    const char* name;
    size_t kept;
    size_t asked;
    bool handed;
};

TEST(BigBlockCache, HandsOutOnlyABlockThatHoldsTheAskAndIsNotMuchLarger)
{
    static const FitCase cases[] = {
        {"the same size", 4 * kMiB, 4 * kMiB, true},
        {"a quarter larger", 5 * kMiB, 4 * kMiB, true},
        {"over a quarter larger", 5 * kMiB + 1, 4 * kMiB, false},
        {"one byte short", 4 * kMiB, 4 * kMiB + 1, false},
        {"an ask below the cache's size", 2 * kMiB, kMiB - 1, false},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        BigBlockCache cache(kMiB, 4, 64 * kMiB);
        unsigned char* p = freshBlock(c.kept);
        cache.give(p, c.kept);
        unsigned char* q = cache.take(c.asked);
        EXPECT_EQ(q != nullptr, c.handed);
        if (q) {
            EXPECT_EQ(q, p);
            delete[] q;
        }
        EXPECT_EQ(cache.blocksKept(), c.handed ? 0u : 1u);
    }
}

TEST(BigBlockCache, TheSmallestBlockThatFitsGoesFirst)
{
    BigBlockCache cache(kMiB, 4, 64 * kMiB);
    unsigned char* larger = freshBlock(5 * kMiB);
    unsigned char* exact = freshBlock(4 * kMiB);
    cache.give(larger, 5 * kMiB);
    cache.give(exact, 4 * kMiB);
    unsigned char* first = cache.take(4 * kMiB);
    unsigned char* second = cache.take(4 * kMiB);
    EXPECT_EQ(first, exact);
    EXPECT_EQ(second, larger);
    delete[] first;
    delete[] second;
}

TEST(BigBlockCache, KeepsWithinItsBoundsAndDropsTheOldestFirst)
{
    // Two blocks at most: a third pushes out the one given first.
    {
        BigBlockCache cache(kMiB, 2, 64 * kMiB);
        unsigned char* a = freshBlock(2 * kMiB);
        unsigned char* b = freshBlock(3 * kMiB);
        unsigned char* c = freshBlock(4 * kMiB);
        cache.give(a, 2 * kMiB);
        cache.give(b, 3 * kMiB);
        cache.give(c, 4 * kMiB);
        EXPECT_EQ(cache.blocksKept(), 2u);
        EXPECT_EQ(cache.bytesKept(), 7 * kMiB);
        EXPECT_EQ(cache.take(2 * kMiB), nullptr);
        EXPECT_EQ(cache.take(3 * kMiB), b);
        EXPECT_EQ(cache.take(4 * kMiB), c);
        delete[] b;
        delete[] c;
    }
    // 8 MiB in all: room for a 6 MiB block is made from the oldest on.
    {
        BigBlockCache cache(kMiB, 4, 8 * kMiB);
        unsigned char* a = freshBlock(3 * kMiB);
        unsigned char* b = freshBlock(2 * kMiB);
        cache.give(a, 3 * kMiB);
        cache.give(b, 2 * kMiB);
        unsigned char* c = freshBlock(6 * kMiB);
        cache.give(c, 6 * kMiB);
        EXPECT_EQ(cache.blocksKept(), 2u);
        EXPECT_EQ(cache.bytesKept(), 8 * kMiB);
        EXPECT_EQ(cache.take(3 * kMiB), nullptr);
        EXPECT_EQ(cache.take(2 * kMiB), b);
        delete[] b;
    }
    // Too small or too large a block is freed at once; the cache stays empty.
    {
        BigBlockCache cache(2 * kMiB, 4, 8 * kMiB);
        cache.give(freshBlock(kMiB), kMiB);
        cache.give(freshBlock(9 * kMiB), 9 * kMiB);
        EXPECT_EQ(cache.blocksKept(), 0u);
        EXPECT_EQ(cache.bytesKept(), 0u);
    }
    // A cache of no blocks keeps none.
    {
        BigBlockCache cache(kMiB, 0, 8 * kMiB);
        cache.give(freshBlock(2 * kMiB), 2 * kMiB);
        EXPECT_EQ(cache.blocksKept(), 0u);
    }
}

// A clock the test moves by hand.
double g_now = 0;
double testClock()
{
    return g_now;
}

TEST(BigBlockCache, LendsPagesBackOnlyForBlocksKeptPastTheHotPeriod)
{
    g_now = 100;
    BigBlockCache cache(kMiB, 4, 64 * kMiB, 1.0, testClock);
    unsigned char* a = freshBlock(2 * kMiB);
    unsigned char* b = freshBlock(3 * kMiB);
    cache.give(a, 2 * kMiB);
    g_now = 100.5;
    cache.give(b, 3 * kMiB);
    EXPECT_EQ(cache.blocksLent(), 0u);
    // A take that finds nothing still lends what was kept a second ago.
    g_now = 101.2;
    EXPECT_EQ(cache.take(10 * kMiB), nullptr);
    EXPECT_EQ(cache.blocksLent(), 1u);
    g_now = 101.6;
    unsigned char* c = freshBlock(4 * kMiB);
    cache.give(c, 4 * kMiB);
    EXPECT_EQ(cache.blocksLent(), 2u);
    // A lent block is taken back whole and keeps what its new owner writes.
    unsigned char* again = cache.take(2 * kMiB);
    ASSERT_EQ(again, a);
    std::memset(again, 0x33, 2 * kMiB);
    size_t other = 0;
    for (size_t i = 0; i < 2 * kMiB; ++i)
        other += again[i] != 0x33;
    EXPECT_EQ(other, 0u);
    delete[] again;
    EXPECT_EQ(cache.blocksKept(), 2u);
    EXPECT_EQ(cache.blocksLent(), 1u);

    // No hot period: every block is lent as it is given.
    BigBlockCache cold(kMiB, 4, 64 * kMiB, 0.0, testClock);
    cold.give(freshBlock(2 * kMiB), 2 * kMiB);
    EXPECT_EQ(cold.blocksLent(), 1u);
}

// Owners on several threads give and take at once; every block ends either
// kept (within the bounds) or freed, and the counts agree.
TEST(BigBlockCache, OwnersOnSeveralThreads)
{
    BigBlockCache cache(kMiB, 3, 16 * kMiB);
    std::atomic<int> reused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cache, &reused, t] {
            for (int i = 0; i < 200; ++i) {
                const size_t n = (1 + (size_t)((i + t) % 3)) * kMiB;
                unsigned char* p = cache.take(n);
                if (p)
                    ++reused;
                else
                    p = new unsigned char[n];
                p[0] = (unsigned char)i;
                p[n - 1] = (unsigned char)t;
                cache.give(p, n);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_GT(reused.load(), 0);
    EXPECT_LE(cache.blocksKept(), 3u);
    EXPECT_LE(cache.bytesKept(), 16 * kMiB);
    cache.clear();
    EXPECT_EQ(cache.blocksKept(), 0u);
    EXPECT_EQ(cache.bytesKept(), 0u);
}

#if defined(__SANITIZE_ADDRESS__)
// A block its owner gave back is poisoned while kept: a use after the give
// is still a use after free.
TEST(BigBlockCacheDeathTest, AKeptBlockIsPoisoned)
{
    BigBlockCache cache(kMiB, 4, 64 * kMiB);
    unsigned char* p = freshBlock(2 * kMiB);
    cache.give(p, 2 * kMiB);
    EXPECT_DEATH({ volatile unsigned char c = p[kMiB]; (void)c; }, "use-after-poison");
}
#endif

// ---- the buffers that give their blocks back ----

constexpr unsigned kBig = 9u << 20;   // above the shared cache's 8 MiB

TEST(BigBlocksInBuffers, ABufferTakesTheBlockTheLastOneGaveBack)
{
    BigBlockCache::shared().clear();
    unsigned char* first = nullptr;
    {
        DataBuffer a;
        ASSERT_TRUE(a.ensureBuffer(kBig));
        first = a.getData2();
        std::memset(first, 'a', kBig);
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 1u);
    DataBuffer b;
    ASSERT_TRUE(b.ensureBuffer(kBig));
    EXPECT_EQ(b.getData2(), first);
    EXPECT_EQ(b.getSize(), 0u);
    EXPECT_EQ(b.getBufSize(), kBig);
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 0u);
    // Growing past the block frees it into the cache too.
    ASSERT_TRUE(b.append("xyz", 3));
    ASSERT_TRUE(b.ensureBuffer(kBig + (kBig / 2)));
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 1u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize()), "xyz");
    b.clearWithDeallocate();
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 2u);
    BigBlockCache::shared().clear();
}

TEST(BigBlocksInBuffers, ASecureBufferIsWipedBeforeItsBlockIsKept)
{
    BigBlockCache::shared().clear();
    unsigned char* block = nullptr;
    {
        DataBuffer key;
        key.setSecure(true);
        ASSERT_TRUE(key.ensureBuffer(kBig));
        block = key.getData2();
        std::memset(block, 0xA5, kBig);
        key.setDataSize_CAUTION(kBig);
    }
    DataBuffer next;
    ASSERT_TRUE(next.ensureBuffer(kBig));
    ASSERT_EQ(next.getData2(), block);
    const unsigned char* p = next.getData2();
    size_t nonZero = 0;
    for (unsigned i = 0; i < kBig; ++i)
        nonZero += p[i] != 0;
    EXPECT_EQ(nonZero, 0u);
    next.clearWithDeallocate();
    BigBlockCache::shared().clear();
}

TEST(BigBlocksInBuffers, SmallBlocksAndStringsOfEverySize)
{
    BigBlockCache::shared().clear();
    {
        DataBuffer small;
        ASSERT_TRUE(small.ensureBuffer(1u << 20));
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 0u);
    // A big string's block goes back as a buffer's does, and serves one.
    unsigned char* block = nullptr;
    {
        StringBuffer sb;
        ASSERT_TRUE(sb.appendCharN('s', kBig));
        block = reinterpret_cast<unsigned char*>(const_cast<char*>(sb.getString()));
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 1u);
    DataBuffer next;
    ASSERT_TRUE(next.ensureBuffer(kBig));
    EXPECT_EQ(next.getData2(), block);
    next.clearWithDeallocate();
    BigBlockCache::shared().clear();
}

}  // namespace
