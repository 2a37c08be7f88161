// First use of the random source from many threads at once: exactly one
// thread initialises, and the unique counter starts at 1 with no value
// handed out twice. The source can be initialised once per process, so the
// race is also rerun in forked children that start uninitialised.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "crypto/VornRand.h"

namespace {

// Races kThreads first users; true when they got exactly 1..kThreads.
bool raceFirstUse()
{
    const int kThreads = 16;
    std::vector<uint32_t> first(kThreads, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kThreads) std::this_thread::yield();
            first[t] = VornRand::getUniqueCounter32();
        });
    }
    for (auto& th : threads) th.join();
    std::sort(first.begin(), first.end());
    for (int t = 0; t < kThreads; ++t)
        if (first[t] != static_cast<uint32_t>(t + 1)) return false;
    return VornRand::m_initialized.load() && !VornRand::m_initializing.load();
}

}  // namespace

TEST(RandomSourceFirstUse, RepeatedInFreshProcesses)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    ASSERT_FALSE(VornRand::m_initialized.load()) << "children must start uninitialised";
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EXIT(std::exit(raceFirstUse() ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}

TEST(RandomSourceFirstUse, ConcurrentInitialisationHandsOutOneToN)
{
    ASSERT_FALSE(VornRand::m_initialized.load()) << "must run before any other use";
    EXPECT_TRUE(raceFirstUse());
}
