// Big blocks: when the kernel's settings and free memory make huge-page
// advice safe, the cache that keeps blocks given back for the next big
// buffer, and the buffers that give their blocks to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FileFixtures.h"
#include "VornTestSupport.h"
#include "core/BigBlockCache.h"
#include "core/DataBuffer.h"
#include "core/HugePageAdvice.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"

#if defined(__SANITIZE_THREAD__)
#define VN_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VN_TEST_TSAN 1
#endif
#endif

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

// The owner gives a block back with the size it asked for; a block handed
// out for a smaller ask would come back counted smaller than it is, and the
// cache's bound would no longer hold.
TEST(BigBlockCache, HandsOutABlockOnlyForAnAskOfItsSize)
{
    static const FitCase cases[] = {
        {"the same size", 4 * kMiB, 4 * kMiB, true},
        {"one byte larger", 4 * kMiB + 1, 4 * kMiB, false},
        {"a quarter larger", 5 * kMiB, 4 * kMiB, false},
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
        EXPECT_EQ(cache.bytesKept(), c.handed ? 0u : c.kept);
    }
}

TEST(BigBlockCache, OfBlocksOfOneSizeTheOneGivenBackLastGoesFirst)
{
    BigBlockCache cache(kMiB, 4, 64 * kMiB);
    unsigned char* older = freshBlock(4 * kMiB);
    unsigned char* other = freshBlock(5 * kMiB);
    unsigned char* newer = freshBlock(4 * kMiB);
    cache.give(older, 4 * kMiB);
    cache.give(other, 5 * kMiB);
    cache.give(newer, 4 * kMiB);
    unsigned char* first = cache.take(4 * kMiB);
    unsigned char* second = cache.take(4 * kMiB);
    EXPECT_EQ(first, newer);
    EXPECT_EQ(second, older);
    EXPECT_EQ(cache.take(4 * kMiB), nullptr);
    EXPECT_EQ(cache.blocksKept(), 1u);
    delete[] first;
    delete[] second;
}

struct BoundCase {
    const char* name;
    size_t maxBlocks;
    size_t maxBytes;
    std::vector<size_t> given;   // MiB, in this order
    std::vector<size_t> kept;    // MiB, the blocks still there
};

TEST(BigBlockCache, KeepsWithinItsBoundsAndDropsTheSmallestFirst)
{
    static const BoundCase cases[] = {
        {"a third block pushes out the smallest", 2, 64 * kMiB, {2, 3, 4}, {3, 4}},
        {"a new block smaller than all is not kept", 2, 64 * kMiB, {4, 3, 2}, {4, 3}},
        {"a new block as small as the smallest takes its place", 2, 64 * kMiB, {3, 4, 3}, {4, 3}},
        {"room for 6 MiB in 8 is made from the smallest up", 4, 8 * kMiB, {3, 2, 6}, {6}},
        {"a block no room can be made for stays out", 4, 8 * kMiB, {5, 2, 4}, {5, 2}},
        {"too small or too large for the cache", 4, 8 * kMiB, {0, 9}, {}},
        {"a cache of no blocks", 0, 8 * kMiB, {2}, {}},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The cache keeps blocks of 1 MiB and more; "0" gives it one below.
        BigBlockCache cache(kMiB, c.maxBlocks, c.maxBytes);
        std::vector<unsigned char*> blocks;
        for (size_t mib : c.given) {
            const size_t n = mib ? mib * kMiB : kMiB - 1;
            blocks.push_back(freshBlock(n));
            cache.give(blocks.back(), n);
        }
        size_t bytes = 0;
        for (size_t mib : c.kept)
            bytes += mib * kMiB;
        EXPECT_EQ(cache.blocksKept(), c.kept.size());
        EXPECT_EQ(cache.bytesKept(), bytes);
        EXPECT_LE(cache.bytesKept(), c.maxBytes);
        for (size_t mib : c.kept) {
            unsigned char* q = cache.take(mib * kMiB);
            EXPECT_NE(q, nullptr) << mib << " MiB";
            delete[] q;
        }
        EXPECT_EQ(cache.blocksKept(), 0u);
    }
}

// A buffer that grows to 20 MiB passes through blocks of 2, 3, 4, 6, 9 and
// 13 MiB, each given back as the next is taken. Run after run, the steps
// find the blocks the last run gave back, and where the cache holds fewer
// blocks than there are steps, the largest steps (the most pages) do:
// dropping the oldest block to make room would throw out, at each step,
// the block the next step needs, and nothing would be reused.
TEST(BigBlockCache, TheStepsOfAGrowingBufferAreReusedRunAfterRun)
{
    static const size_t steps[] = {2, 3, 4, 6, 9, 13, 20};
    const size_t numSteps = sizeof(steps) / sizeof(steps[0]);
    struct Case {
        const char* name;
        size_t maxBlocks;
        size_t reused;   // each run after the first
    };
    static const Case cases[] = {
        {"room for every step", BigBlockCache::kBlockLimit, numSteps},
        {"room for four", 4, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BigBlockCache cache(kMiB, c.maxBlocks, 64 * kMiB);
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(run);
            size_t reused = 0, reusedBytes = 0;
            unsigned char* held = nullptr;
            size_t heldBytes = 0;
            for (size_t mib : steps) {
                const size_t n = mib * kMiB;
                unsigned char* p = cache.take(n);
                if (p) {
                    ++reused;
                    reusedBytes += n;
                } else {
                    p = freshBlock(n);
                }
                if (held)
                    cache.give(held, heldBytes);
                held = p;
                heldBytes = n;
            }
            cache.give(held, heldBytes);
            EXPECT_EQ(reused, run == 0 ? 0u : c.reused);
            if (run > 0 && c.reused == 4) {
                EXPECT_EQ(reusedBytes, (6 + 9 + 13 + 20) * kMiB);
            }
            EXPECT_EQ(cache.blocksKept(), std::min(numSteps, c.maxBlocks));
        }
    }
}

// A clock the test moves by hand.
double g_now = 0;
double testClock()
{
    return g_now;
}

TEST(BigBlockCache, FreesABlockWhenItsTimeIsUp)
{
    g_now = 100;
    BigBlockCache cache(kMiB, 4, 64 * kMiB, 1.0, testClock);
    unsigned char* a = freshBlock(2 * kMiB);
    unsigned char* b = freshBlock(3 * kMiB);
    cache.give(a, 2 * kMiB);
    g_now = 100.5;
    cache.give(b, 3 * kMiB);
    EXPECT_EQ(cache.blocksKept(), 2u);
    // Without a sweeper a take that finds nothing still frees what was
    // kept a second ago.
    g_now = 101.2;
    EXPECT_EQ(cache.take(10 * kMiB), nullptr);
    EXPECT_EQ(cache.blocksKept(), 1u);
    EXPECT_EQ(cache.take(2 * kMiB), nullptr);
    // A give does too, before it keeps its own block.
    g_now = 101.6;
    cache.give(freshBlock(4 * kMiB), 4 * kMiB);
    EXPECT_EQ(cache.blocksKept(), 1u);
    EXPECT_EQ(cache.bytesKept(), 4 * kMiB);
    // A block taken in time is the owner's, whole.
    unsigned char* again = cache.take(4 * kMiB);
    ASSERT_NE(again, nullptr);
    std::memset(again, 0x33, 4 * kMiB);
    delete[] again;

    // sweep() frees on demand; a time changed applies to the blocks kept.
    cache.give(freshBlock(2 * kMiB), 2 * kMiB);
    EXPECT_EQ(cache.sweep(), 0u);
    g_now = 102.0;
    cache.setKeepSeconds(0.25);
    EXPECT_DOUBLE_EQ(cache.keepSeconds(), 0.25);
    EXPECT_EQ(cache.sweep(), 1u);
    EXPECT_EQ(cache.blocksKept(), 0u);
    EXPECT_FALSE(cache.sweeperRunning());
}

// Waits until cond holds, at most the given seconds (which only a hung
// sweeper or child takes); whether it held.
template <typename Cond>
bool waitFor(Cond cond, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Memory a burst of big calls used goes back by itself: the sweeper frees
// each block when its time is up with no further call into the cache, and
// ends once the cache is empty; the next block kept starts another.
TEST(BigBlockCache, TheSweeperFreesBlocksWithNoFurtherCall)
{
    BigBlockCache cache(kMiB, 4, 64 * kMiB, 0.05, BigBlockCache::steadySeconds, true);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        cache.give(freshBlock(2 * kMiB), 2 * kMiB);
        cache.give(freshBlock(3 * kMiB), 3 * kMiB);
        EXPECT_TRUE(waitFor([&] { return cache.blocksKept() == 0 && !cache.sweeperRunning(); }));
        EXPECT_EQ(cache.bytesKept(), 0u);
    }
    // A long time made short wakes the sweeper to it.
    cache.setKeepSeconds(3600);
    cache.give(freshBlock(2 * kMiB), 2 * kMiB);
    EXPECT_TRUE(cache.sweeperRunning());
    cache.setKeepSeconds(0.01);
    EXPECT_TRUE(waitFor([&] { return cache.blocksKept() == 0; }));
    // A cache destroyed while its sweeper waits stops it and frees its
    // blocks (a leak or a sweeper left running shows under the sanitizers).
    BigBlockCache* brief = new BigBlockCache(kMiB, 4, 64 * kMiB, 3600, BigBlockCache::steadySeconds, true);
    brief->give(freshBlock(2 * kMiB), 2 * kMiB);
    EXPECT_TRUE(brief->sweeperRunning());
    delete brief;
    // Once stopped, no sweeper starts again and the gives free what is due.
    cache.setKeepSeconds(3600);
    cache.give(freshBlock(2 * kMiB), 2 * kMiB);
    cache.stopSweeper();
    EXPECT_FALSE(cache.sweeperRunning());
    cache.setKeepSeconds(0);
    cache.give(freshBlock(3 * kMiB), 3 * kMiB);
    EXPECT_FALSE(cache.sweeperRunning());
    EXPECT_EQ(cache.blocksKept(), 1u);
    EXPECT_EQ(cache.bytesKept(), 3 * kMiB);
}

// Owners on several threads give and take at once; every block ends either
// kept (within the bounds) or freed, and the counts agree.
TEST(BigBlockCache, OwnersOnSeveralThreads)
{
    BigBlockCache cache(kMiB, 3, 16 * kMiB, 0.001, BigBlockCache::steadySeconds, true);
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

// The shared cache, emptied, keeping its blocks for as long as a test on a
// busy machine may take; its own time again afterwards.
class BigBlocksInBuffers : public ::testing::Test {
protected:
    void SetUp() override
    {
        BigBlockCache::shared().clear();
        m_keep = BigBlockCache::shared().keepSeconds();
        BigBlockCache::shared().setKeepSeconds(3600);
    }
    void TearDown() override
    {
        BigBlockCache::shared().clear();
        BigBlockCache::shared().setKeepSeconds(m_keep);
    }
    double m_keep = 1.0;
};

TEST_F(BigBlocksInBuffers, ABufferTakesTheBlockTheLastOneGaveBack)
{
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
}

TEST_F(BigBlocksInBuffers, ASecureBufferIsWipedBeforeItsBlockIsKept)
{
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
}

TEST_F(BigBlocksInBuffers, SmallBlocksAndStringsOfEverySize)
{
    {
        DataBuffer small;
        ASSERT_TRUE(small.ensureBuffer(1u << 20));
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 0u);
    // A big string's block goes back as a buffer's does, and serves one of
    // its size.
    unsigned char* block = nullptr;
    unsigned capacity = 0;
    {
        StringBuffer sb;
        ASSERT_TRUE(sb.appendCharN('s', kBig));
        block = reinterpret_cast<unsigned char*>(const_cast<char*>(sb.getString()));
        capacity = sb.getCapacity();
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 1u);
    EXPECT_EQ(BigBlockCache::shared().bytesKept(), capacity);
    DataBuffer next;
    ASSERT_TRUE(next.ensureBuffer(capacity));
    EXPECT_EQ(next.getData2(), block);
}

// With its own time the shared cache lets go of a block a second or so
// after the buffer that held it is gone, with no further call.
TEST_F(BigBlocksInBuffers, TheSharedCacheFreesItsBlocksBySelf)
{
    BigBlockCache::shared().setKeepSeconds(m_keep);
    {
        DataBuffer a;
        ASSERT_TRUE(a.ensureBuffer(kBig));
        std::memset(a.getData2(), 1, kBig);
    }
    EXPECT_EQ(BigBlockCache::shared().blocksKept(), 1u);
    EXPECT_TRUE(waitFor([] {
        return BigBlockCache::shared().blocksKept() == 0 && !BigBlockCache::shared().sweeperRunning();
    }));
}

#if !defined(VN_TEST_TSAN)
// Whether the child exits with 0 within 30 seconds; one that hangs is
// killed by its process id.
::testing::AssertionResult childSucceeds(pid_t child)
{
    int status = -1;
    if (!waitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 30)) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        return ::testing::AssertionFailure() << "the child hung";
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ::testing::AssertionFailure() << "the child failed, status " << status;
    return ::testing::AssertionSuccess();
}

// A child made by fork while other threads use the cache finds its lock
// free and a sweeper of its own; a lock copied as another thread held it
// would hang the child's first big buffer.
TEST_F(BigBlocksInBuffers, AForkedChildUsesTheCache)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int t = 0; t < 2; ++t) {
        busy.emplace_back([&stop] {
            unsigned char* p = vnNewUnsignedChar(kBig);
            while (p && !stop.load()) {
                vnDeleteUnsignedChar(p, kBig);
                p = vnNewUnsignedChar(kBig);
            }
            vnDeleteUnsignedChar(p, kBig);
        });
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BigBlockCache& c = BigBlockCache::shared();
            c.setKeepSeconds(0.01);
            unsigned char* p = vnNewUnsignedChar(kBig + 4096);
            vnDeleteUnsignedChar(p, kBig + 4096);
            const bool swept = waitFor([&c] { return c.blocksKept() == 0 && !c.sweeperRunning(); });
            _exit(p && swept ? 0 : 1);
        }
        const bool ended = childSucceeds(child);
        EXPECT_TRUE(ended);
        if (!ended)
            break;
    }
    stop = true;
    for (auto& th : busy)
        th.join();
}

// A program that exits while the sweeper waits for a block's time ends at
// once: the sweeper is stopped on the way out, and nothing waits for it.
TEST_F(BigBlocksInBuffers, AProgramExitsWhileTheSweeperWaits)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        unsigned char* p = vnNewUnsignedChar(kBig);
        vnDeleteUnsignedChar(p, kBig);
        std::exit(p && BigBlockCache::shared().sweeperRunning() ? 0 : 1);
    }
    EXPECT_TRUE(childSucceeds(child));
}
#endif

}  // namespace
