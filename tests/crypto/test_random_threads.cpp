// The random source and one shared Prng object used from 32 threads at
// once: every block drawn is distinct, the unique counter never repeats,
// and a started Fortuna generator serves concurrent readers.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/ClsPrng.h"
#include "crypto/VornRand.h"
#include "crypto/vnPrngFortuna.h"

namespace {

const int kThreads = 32;
const int kBlocksPerThread = 200;

// Runs body(t) on kThreads threads started together.
template <class Body>
void onThreads(Body body)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(body, t);
    for (auto& th : threads)
        th.join();
}

void expectDistinct(const std::vector<std::vector<std::string>>& perThread, size_t total)
{
    std::set<std::string> all;
    for (const auto& v : perThread)
        all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), total) << "a 16-byte block came out twice";
}

}  // namespace

TEST(RandomThreads, RandomSourceGivesNoRepeatedBlock)
{
    std::vector<std::vector<std::string>> blocks(kThreads);
    std::vector<std::vector<uint32_t>> counters(kThreads);
    onThreads([&](int t) {
        for (int i = 0; i < kBlocksPerThread; ++i) {
            DataBuffer b;
            if (!VornRand::randomBytes(16, b) || b.getSize() != 16)
                return;
            blocks[t].push_back(vorntest::hexOf(b));
            counters[t].push_back(VornRand::getUniqueCounter32());
        }
    });
    expectDistinct(blocks, (size_t)kThreads * kBlocksPerThread);
    std::set<uint32_t> seen;
    for (const auto& v : counters)
        seen.insert(v.begin(), v.end());
    EXPECT_EQ(seen.size(), (size_t)kThreads * kBlocksPerThread) << "the unique counter repeated";
}

TEST(RandomThreads, SharedPrngObjectAndGenerator)
{
    // One Prng implementation object: its lock serialises the calls.
    ClsPrng* prng = ClsPrng::createNewCls();
    ASSERT_NE(prng, nullptr);
    std::vector<std::vector<std::string>> blocks(kThreads);
    onThreads([&](int t) {
        for (int i = 0; i < 50; ++i) {
            DataBuffer b;
            if (!prng->GenRandomBytes(16, b))
                return;
            blocks[t].push_back(vorntest::hexOf(b));
        }
    });
    expectDistinct(blocks, (size_t)kThreads * 50);
    prng->decRefCount();

    // One Fortuna generator, its own lock, many readers and feeders.
    _vnPrngFortuna* f = _vnPrngFortuna::createNewObject();
    ASSERT_NE(f, nullptr);
    RecordingLog startLog;
    ASSERT_TRUE(f->prng_start(startLog));
    ASSERT_TRUE(f->prng_ready(startLog));
    std::vector<std::vector<std::string>> reads(kThreads);
    onThreads([&](int t) {
        LogNull log;
        for (int i = 0; i < 50; ++i) {
            unsigned char e[4] = {(unsigned char)t, (unsigned char)i, 1, 2};
            f->prng_addEntropy(e, 4, log);
            DataBuffer b;
            if (!f->prng_read(16, b, log))
                return;
            reads[t].push_back(vorntest::hexOf(b));
        }
    });
    expectDistinct(reads, (size_t)kThreads * 50);
    delete f;
}
