// Transfer-rate measurement: chunk timing, the 100 ms check interval, the
// forced checks and the send/receive event choice.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame/LogBase.h"
#include "frame/PerformanceMon.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"

namespace {

uint32_t g_now = 0;
uint32_t fakeTick() { return g_now; }

struct Rate {
    bool send;
    long long bytes;
    unsigned perSec;
    bool operator==(const Rate& o) const { return send == o.send && bytes == o.bytes && perSec == o.perSec; }
};

std::ostream& operator<<(std::ostream& os, const Rate& r)
{
    return os << (r.send ? "send " : "recv ") << r.bytes << " @ " << r.perSec;
}

struct RateEvent : public ProgressEvent {
    std::vector<Rate> rates;
    void pevSendRate(long long b, unsigned r) override { rates.push_back({true, b, r}); }
    void pevReceiveRate(long long b, unsigned r) override { rates.push_back({false, b, r}); }
};

class PerformanceMonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 500000;
        ProgressMonitor::setTickSource(fakeTick);
    }
    void TearDown() override { ProgressMonitor::setTickSource(nullptr); }

    LogNull log;
    RateEvent ev;
};

TEST_F(PerformanceMonTest, ForcedCheckOfAZeroLengthChunkCountsOneMillisecond)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.m_direction = PerformanceMon::kDirReceive;
    perf.updatePerformance32(1000000, &pm, log);
    EXPECT_TRUE(ev.rates.empty()) << "no time has passed in the chunk";
    perf.forcePerfUpdate(&pm, log);
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates[0], (Rate{false, 1000000, 1000000000u}));
    perf.forcePerfUpdate(&pm, log);
    EXPECT_EQ(ev.rates.size(), 1u) << "same bytes and rate are not reported again";
}

TEST_F(PerformanceMonTest, DirectionChoosesTheEvent)
{
    struct Case {
        uint32_t direction;
        bool send;
    };
    const Case cases[] = {{1, true}, {2, false}, {0, false}, {7, false}};
    for (const Case& c : cases) {
        RateEvent e;
        ProgressMonitor pm(&e, 0, 100, 0);
        PerformanceMon perf;
        perf.m_direction = c.direction;
        g_now += 1000;
        perf.updatePerformance32(10, &pm, log);
        ASSERT_EQ(e.rates.size(), 1u) << "direction " << c.direction;
        EXPECT_EQ(e.rates[0].send, c.send) << "direction " << c.direction;
    }
}

TEST_F(PerformanceMonTest, UnforcedChecksAreAtLeastAHundredMillisecondsApart)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.m_direction = PerformanceMon::kDirSend;
    uint32_t start = g_now;
    g_now = start + 200;
    perf.updatePerformance32(1000, &pm, log);
    g_now = start + 250;
    perf.updatePerformance32(1000, &pm, log);  // 50 ms after the last check
    g_now = start + 300;
    perf.updatePerformance32(1000, &pm, log);
    perf.updatePerformance32(0, &pm, log);  // nothing added, nothing checked
    std::vector<Rate> expected = {{true, 1000, 5000}, {true, 3000, 10000}};
    EXPECT_EQ(ev.rates, expected);
}

TEST_F(PerformanceMonTest, FinishedChunksAddUp)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.m_direction = PerformanceMon::kDirSend;
    perf.beginPerformanceChunk(log);
    perf.updatePerformance32_2(10, 100, &pm, log);
    g_now += 1000;
    perf.endPerformanceChunk(&pm, log);
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates.back(), (Rate{true, 1000, 1000}));

    // Idle time between chunks is not counted.
    g_now += 60000;
    perf.beginPerformanceChunk(log);
    perf.updatePerformance32(3000, &pm, log);
    g_now += 1000;
    perf.forcePerfUpdate(&pm, log);
    EXPECT_EQ(ev.rates.back(), (Rate{true, 4000, 2000}));

    perf.resetPerformanceMon(log);
    perf.updatePerformance32(100, &pm, log);
    g_now += 100;
    perf.forcePerfUpdate(&pm, log);
    EXPECT_EQ(ev.rates.back(), (Rate{true, 100, 1000}));
}

TEST_F(PerformanceMonTest, ProductOfUnitsMayExceed32Bits)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.m_direction = PerformanceMon::kDirReceive;
    perf.updatePerformance32_2(65536, 65536, &pm, log);
    perf.updatePerformance32_2(0, 65536, &pm, log);
    perf.updatePerformance32_2(65536, 0, &pm, log);
    g_now += 10000;
    perf.forcePerfUpdate(&pm, log);
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates[0], (Rate{false, 4294967296LL, 429496729u}));
}

TEST_F(PerformanceMonTest, RateBeyond32BitsIsDropped)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.updatePerformance32(5000000, &pm, log);
    perf.forcePerfUpdate(&pm, log);  // 5,000,000,000 bytes per second
    EXPECT_TRUE(ev.rates.empty());
    g_now += 1000;
    perf.forcePerfUpdate(&pm, log);
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates[0].perSec, 5000000u);
}

TEST_F(PerformanceMonTest, ClockGoingBackResetsTheMeasurement)
{
    ProgressMonitor pm(&ev, 0, 100, 0);
    PerformanceMon perf;
    perf.updatePerformance32(9000, &pm, log);
    g_now -= 10000;
    perf.updatePerformance32(1000, &pm, log);
    EXPECT_TRUE(ev.rates.empty());
    perf.updatePerformance32(500, &pm, log);
    g_now += 500;
    perf.forcePerfUpdate(&pm, log);
    // Only the bytes after the reset count.
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates[0].bytes, 500);
    EXPECT_EQ(ev.rates[0].perSec, 1000u);
}

TEST_F(PerformanceMonTest, NothingFiresWithoutAUsableMonitor)
{
    PerformanceMon perf;
    perf.updatePerformance32(100, nullptr, log);
    perf.forcePerfUpdate(nullptr, log);
    perf.endPerformanceChunk(nullptr, log);

    ProgressMonitor pm(&ev, 0, 100, 0);
    ev.m_pevMagic = 0;
    g_now += 1000;
    perf.forcePerfUpdate(&pm, log);
    perf.endPerformanceChunk(&pm, log);
    ev.m_pevMagic = ProgressEvent::kPevMagic;
    EXPECT_TRUE(ev.rates.empty());

    // The bytes were still counted.
    perf.forcePerfUpdate(&pm, log);
    ASSERT_EQ(ev.rates.size(), 1u);
    EXPECT_EQ(ev.rates[0].bytes, 100);
}

}  // namespace
