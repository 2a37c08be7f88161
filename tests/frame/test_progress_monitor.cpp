// Percent done, heartbeat abort checks and the abort latch of the per-call
// progress monitor, its scoped owner, and the sliced sleep that uses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"

namespace {

// Deterministic clock: every tick read returns g_now, then adds g_step.
uint32_t g_now = 0;
// At zero the clock stands still until a test moves g_now. The sleep test sets a step so that time
// passes without its help.
uint32_t g_step = 0;
uint32_t fakeTick()
{
    uint32_t t = g_now;
    g_now += g_step;
    return t;
}

class ProgressMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The start lies well above zero, so a test can turn the clock back by 5000 without
        // wrapping the unsigned value.
        g_now = 1000000;
        // The clock variables are globals that outlive a test, so a step set by one test must not
        // carry over to the next.
        g_step = 0;
        ProgressMonitor::setTickSource(fakeTick);
    }
    // The tick source is set on the class and not on one monitor, so the fake has to be taken out
    // again after each test.
    void TearDown() override { ProgressMonitor::setTickSource(nullptr); }
    LogNull log;
};

struct RecordingEvent : public ProgressEvent {
    std::vector<int> percents;
    // Stores the fake time of each check, which lets the tests compare when checks happened as
    // well as how many.
    std::vector<uint32_t> abortCheckTimes;
    std::vector<std::pair<std::string, std::string>> infos;
    int abortAtPercent = -1;  // answer abort from PercentDone at this value or above
    bool abortOnCheck = false;
    bool throwInPercent = false;

    void pevPercentDone(int pct, bool& abort) override
    {
        // Recorded before the possible throw, so a test can see that an event was fired even if
        // the callback failed.
        percents.push_back(pct);
        if (throwInPercent)
            throw std::runtime_error("app failure");
        abort = abortAtPercent >= 0 && pct >= abortAtPercent;
    }
    void pevAbortCheck(bool& abort) override
    {
        abortCheckTimes.push_back(g_now);
        abort = abortOnCheck;
    }
    void pevProgressInfo(const char* name, const char* value) override { infos.emplace_back(name, value); }
};

TEST_F(ProgressMonitorTest, EachPercentFiresOnceWhileConsumingInSmallSteps)
{
    RecordingEvent ev;
    // The arguments are the event, the heartbeat in milliseconds, the percent scale and the total
    // amount. A heartbeat of 0 turns the timed abort checks off, so only percent events are left.
    ProgressMonitor pm(&ev, 0, 100, 1000);
    std::vector<int> firingCalls;
    for (int i = 1; i <= 1000; ++i) {
        size_t before = ev.percents.size();
        EXPECT_FALSE(pm.consumeProgress(1, log));
        if (ev.percents.size() != before)
            firingCalls.push_back(i);
    }
    ASSERT_EQ(ev.percents.size(), 100u);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ev.percents[i], i + 1);
        // One percent of 1000 is 10 units, and a percent fires in the call that reaches it:
        // percent 7 comes in call 70, neither in 69 nor again in 71.
        EXPECT_EQ(firingCalls[i], (i + 1) * 10);
    }
    EXPECT_EQ(pm.amountConsumed_64(), 1000);
    EXPECT_EQ(pm.amountRemaining_64(), 0);
    EXPECT_EQ(pm.currentPercentDone(), 100u);
}

TEST_F(ProgressMonitorTest, PercentArithmetic)
{
    struct Case {
        const char* name;
        uint32_t scale;
        int64_t consumed;
        int64_t total;
        int64_t expected;
    };
    // Results are cut, not rounded: 1234567 * 100 / 2500000 is 49.38 and gives 49. In the rows
    // with huge amounts, consumed times scale would overflow 64 bits, so the amounts must be
    // reduced before multiplying. INT64_MAX / 2 is itself cut to just under half, hence 49999.
    const Case cases[] = {
        {"example from a large total", 100, 1234567, 2500000, 49},
        {"truncates", 100, 999, 1000, 99},
        {"complete", 100, 1000, 1000, 100},
        {"nothing yet", 100, 0, 1000, 0},
        {"zero total is complete", 100, 0, 0, 100},
        {"negative total is complete", 1000, 5, -7, 1000},
        {"fine scale", 100000, 1, 3, 33333},
        {"half of a huge total", 100000, 4000000000000000000LL, 8000000000000000000LL, 50000},
        {"huge totals truncate while scaling down", 100000, INT64_MAX / 2, INT64_MAX, 49999},
        {"full 64-bit total", 100000, INT64_MAX, INT64_MAX, 100000},
        {"divided totals truncate consumed too", 100, 19, 10000000, 0},
    };
    for (const Case& c : cases) {
        ProgressMonitor pm(nullptr, 0, c.scale, 0);
        EXPECT_EQ(pm.percentConsumed64(c.consumed, c.total), c.expected) << c.name;
    }
}

TEST_F(ProgressMonitorTest, ScaleIsClampedAtConstruction)
{
    struct Case {
        uint32_t given;
        uint32_t used;
    };
    // Scales below 10 become 100 and those above 100000 become 100000. The limits themselves, 10
    // and 100000, are kept.
    const Case cases[] = {{0, 100}, {9, 100}, {10, 10}, {250, 250}, {100000, 100000}, {100001, 100000},
                          {0xFFFFFFFFu, 100000}};
    for (const Case& c : cases) {
        // A zero total reports the full scale, which shows the scale in use.
        ProgressMonitor pm(nullptr, 0, c.given, 0);
        EXPECT_EQ(pm.currentPercentDone(), c.used) << "scale " << c.given;
    }
}

TEST_F(ProgressMonitorTest, ZeroTotalCountsNothingButStillRunsTheHeartbeat)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 100, 100, -5);  // negative total counts as 0
    EXPECT_EQ(pm.currentPercentDone(), 100u);
    uint32_t start = g_now;
    // Calls come 50 ms apart against a heartbeat of 100 ms. The call at exactly 100 ms does not
    // fire, the one at 150 does, and the wait starts again from there.
    for (int i = 1; i <= 10; ++i) {
        g_now = start + 50 * i;
        EXPECT_FALSE(pm.consumeProgress(10, log));
    }
    EXPECT_TRUE(ev.percents.empty());
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    // Strictly more than 100 ms since the last event: every third 50 ms call.
    std::vector<uint32_t> expected = {start + 150, start + 300, start + 450};
    EXPECT_EQ(ev.abortCheckTimes, expected);
}

TEST_F(ProgressMonitorTest, HeartbeatDoesNotFireOnACallThatFiredPercentDone)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 10, 100, 100);
    // Far beyond the heartbeat of 10 ms, so an abort check would be due. The percent event takes
    // its place because its callback has already asked for an abort.
    g_now += 1000;
    pm.consumeProgress(50, log);
    EXPECT_EQ(ev.percents, std::vector<int>{50});
    EXPECT_TRUE(ev.abortCheckTimes.empty());
    // The percent event also restarted the wait, so 11 ms later the next check is just due. The
    // amount of 0 makes sure that no percent event gets in first.
    g_now += 11;
    pm.consumeProgress(0, log);
    EXPECT_EQ(ev.abortCheckTimes.size(), 1u);
}

TEST_F(ProgressMonitorTest, SuppressedAbortCheckAndZeroHeartbeatFireNoAbortCheck)
{
    RecordingEvent ev;
    // Both monitors report to the same event, so the single empty list at the end covers both ways
    // of turning the check off. Their total is 0, which also rules out percent events.
    ProgressMonitor noBeat(&ev, 0, 100, 0);
    ProgressMonitor suppressed(&ev, 100, 100, 0);
    suppressed.m_suppressAbortCheck = true;
    for (int i = 0; i < 5; ++i) {
        g_now += 1000;
        noBeat.consumeProgress(1, log);
        suppressed.consumeProgress(1, log);
    }
    EXPECT_TRUE(ev.abortCheckTimes.empty());
}

TEST_F(ProgressMonitorTest, HeldFinalPercentComesOnlyFromConsumeRemaining)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 100);
    pm.m_holdFinalPercentDone = true;
    for (int i = 0; i < 100; ++i)
        pm.consumeProgress(1, log);
    ASSERT_FALSE(ev.percents.empty());
    // All 100 units are consumed, yet the last event is 99. The 100 is kept back until
    // consumeRemaining says that the work is finished.
    EXPECT_EQ(ev.percents.back(), 99);
    pm.consumeRemaining(log);
    ASSERT_EQ(ev.percents.size(), 100u);
    EXPECT_EQ(ev.percents.back(), 100);
}

TEST_F(ProgressMonitorTest, ConsumeRemainingFiresTheRestWithoutHeartbeat)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 100, 100, 1000);
    pm.consumeProgress(250, log);
    // Makes a heartbeat check overdue, so the empty check list below shows that consumeRemaining
    // doesn't run one.
    g_now += 5000;
    pm.consumeRemaining(log);
    // The remaining 750 units are counted in one step, so 26 to 99 are skipped and a single event
    // reports 100.
    EXPECT_EQ(ev.percents, (std::vector<int>{25, 100}));
    EXPECT_TRUE(ev.abortCheckTimes.empty());
    // Nothing remains and nothing is held back: no further event.
    pm.consumeRemaining(log);
    EXPECT_EQ(ev.percents.size(), 2u);
}

TEST_F(ProgressMonitorTest, OverrunIsClampedAtTheTotal)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 1000);
    pm.consumeProgress(600, log);
    // 600 + 5000 stops at the total of 1000, so the event says 100 and not 560.
    pm.consumeProgress(5000, log);
    pm.consumeProgress(-300, log);  // negative counts as nothing
    EXPECT_EQ(pm.amountConsumed_64(), 1000);
    EXPECT_EQ(ev.percents, (std::vector<int>{60, 100}));
}

TEST_F(ProgressMonitorTest, AbortAnswerIsLatchedUntilReset)
{
    RecordingEvent ev;
    ev.abortAtPercent = 30;
    ProgressMonitor pm(&ev, 100, 100, 100);
    EXPECT_FALSE(pm.consumeProgress(20, log));
    EXPECT_TRUE(pm.consumeProgress(10, log));
    // From here the application no longer asks for an abort, so the true results below come from
    // the latch alone.
    ev.abortAtPercent = -1;
    EXPECT_TRUE(pm.consumeProgress(10, log));
    EXPECT_TRUE(pm.consumeProgress(0, log));
    size_t checks = ev.abortCheckTimes.size();
    // The heartbeat is long overdue, so the missing callback must be due to the latch and not to
    // the clock.
    g_now += 10000;
    EXPECT_TRUE(pm.abortCheck());
    EXPECT_EQ(ev.abortCheckTimes.size(), checks) << "a latched abort needs no callback";
    EXPECT_TRUE(pm.get_Aborted());

    pm.progressReset(100, log);
    EXPECT_FALSE(pm.get_Aborted());
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    EXPECT_FALSE(pm.consumeProgress(10, log));
    // The last fired percent was reset too, so 10 fires again.
    EXPECT_EQ(ev.percents.back(), 10);
}

TEST_F(ProgressMonitorTest, ClearAbortDropsTheLatchAndTheForcedFlag)
{
    // Without an application event the monitor uses its own AsyncProgressEvent, which holds the
    // forced flag. Dropping the latch alone would not be enough: the next percent event would read
    // the flag and abort again.
    ProgressMonitor pm(nullptr, 100, 100, 100);
    pm.forceAsyncAbort();
    EXPECT_TRUE(pm.consumeProgress(10, log));
    pm.clearAbort();
    EXPECT_FALSE(pm.get_Aborted());
    EXPECT_FALSE(pm.getAsyncProgressEvent()->getForceAbort());
    EXPECT_FALSE(pm.consumeProgress(10, log));
}

TEST_F(ProgressMonitorTest, ThrowingCallbackDoesNotLeaveTheMonitor)
{
    RecordingEvent ev;
    ev.throwInPercent = true;
    ProgressMonitor pm(&ev, 0, 100, 10);
    bool aborted = true;
    EXPECT_NO_THROW(aborted = pm.consumeProgress(5, log));
    EXPECT_FALSE(aborted);
    bool abort = true;
    // The flag starts at true to show that setAmountConsumed writes false even when the callback
    // threw before answering.
    EXPECT_NO_THROW(pm.setAmountConsumed(8, abort, log));
    EXPECT_FALSE(abort);
    EXPECT_NO_THROW(pm.consumeRemaining(log));
    // An event whose callback throws still counts as fired and does not stop the later ones: 5 of
    // 10 is 50, 8 is 80, and the rest gives 100.
    EXPECT_EQ(ev.percents, (std::vector<int>{50, 80, 100}));
}

TEST_F(ProgressMonitorTest, SuppressedPercentDoneAndItsOverrides)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 100);
    pm.m_suppressPercentDone = true;
    pm.consumeProgress(10, log);
    pm.consumeProgressNoAbort(10, log);
    // While percent events are suppressed, both calls ignore their amount altogether and don't
    // count it silently.
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    EXPECT_TRUE(ev.percents.empty());

    // This variant lifts the suppression for one call. It counts from 0, since the two amounts of
    // 10 above were not added, and so reaches 40.
    EXPECT_FALSE(pm.consumeProgressA(40, log));
    EXPECT_EQ(pm.amountConsumed_64(), 40);
    EXPECT_EQ(ev.percents, std::vector<int>{40});
    EXPECT_TRUE(pm.m_suppressPercentDone) << "restored after the call";
}

TEST_F(ProgressMonitorTest, ConsumeProgressNoAbortCountsButNeverChecksAbort)
{
    RecordingEvent ev;
    ev.abortAtPercent = 50;
    ProgressMonitor pm(&ev, 10, 100, 100);
    // The heartbeat is overdue, so an ordinary consumeProgress would run an abort check in the
    // calls that follow.
    g_now += 1000;
    pm.consumeProgressNoAbort(0, log);
    pm.consumeProgressNoAbort(-5, log);
    EXPECT_TRUE(ev.abortCheckTimes.empty());
    // The suppression must not outlast the call, or later ordinary calls would stop checking for
    // an abort.
    EXPECT_FALSE(pm.m_suppressAbortCheck);
    pm.consumeProgressNoAbort(60, log);
    EXPECT_EQ(pm.amountConsumed_64(), 60);
    // A PercentDone abort answer is still latched.
    EXPECT_TRUE(pm.get_Aborted());
}

TEST_F(ProgressMonitorTest, SetAmountConsumed)
{
    RecordingEvent ev;
    ev.abortAtPercent = 90;
    ProgressMonitor pm(&ev, 100, 100, 200);
    bool abort = true;
    pm.setAmountConsumed(100, abort, log);
    EXPECT_FALSE(abort);
    pm.setAmountConsumed(40, abort, log);  // going back fires nothing
    pm.setAmountConsumed(-10, abort, log);
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    // 500 is cut to the total of 200. The amount was back at 0, so the event jumps to 100, which
    // is above the limit of 90; the abort answer reaches the caller through the flag and is
    // latched as well.
    pm.setAmountConsumed(500, abort, log);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(pm.get_Aborted());
    EXPECT_EQ(pm.amountConsumed_64(), 200);
    EXPECT_EQ(ev.percents, (std::vector<int>{50, 100}));
    EXPECT_TRUE(ev.abortCheckTimes.empty());

    ProgressMonitor zero(&ev, 0, 100, 0);
    // The flag still holds true from the other monitor, so the false below is written by this
    // call.
    zero.setAmountConsumed(7, abort, log);
    EXPECT_FALSE(abort);
    EXPECT_EQ(zero.amountConsumed_64(), 0);
}

TEST_F(ProgressMonitorTest, ProgressResetAppliesTheAlreadyDoneAmount)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 0);
    // The reset counts this amount itself: 250 of 1000 fires 25 before any work is reported.
    pm.m_preConsumed64 = 250;
    pm.progressReset(1000, log);
    EXPECT_EQ(pm.amountConsumed_64(), 250);
    EXPECT_EQ(ev.percents, std::vector<int>{25});

    // More than the new total. The field itself is cut to 400 along with the consumed amount, so
    // the percent ends at 100 and not above it.
    pm.m_preConsumed64 = 5000;
    pm.progressReset(400, log);
    EXPECT_EQ(pm.m_preConsumed64, 400);
    EXPECT_EQ(pm.amountConsumed_64(), 400);
    EXPECT_EQ(ev.percents.back(), 100);

    pm.m_preConsumed64 = 0;
    // A negative total counts as 0, which gives addToTotal_32 a clean start: 0 + 70 = 70.
    pm.progressReset(-3, log);
    EXPECT_EQ(pm.m_totalAmount64, 0);
    pm.addToTotal_32(70);
    EXPECT_EQ(pm.m_totalAmount64, 70);
}

TEST_F(ProgressMonitorTest, AbortCheckHonoursTheHeartbeat)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 100, 100, 100);
    // The first check finds no earlier check and fires.
    EXPECT_FALSE(pm.abortCheck());
    EXPECT_EQ(ev.abortCheckTimes.size(), 1u);
    g_now += 99;
    EXPECT_FALSE(pm.abortCheck());
    EXPECT_EQ(ev.abortCheckTimes.size(), 1u);
    // Exactly 100 ms is enough here, whereas consumeProgress needs more than the heartbeat to have
    // passed.
    g_now += 1;
    ev.abortOnCheck = true;
    EXPECT_TRUE(pm.abortCheck());
    EXPECT_EQ(ev.abortCheckTimes.size(), 2u);
    EXPECT_TRUE(pm.get_Aborted());
}

TEST_F(ProgressMonitorTest, AbortCheckRestartsWhenTheClockGoesBack)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 100, 100, 100);
    pm.abortCheck();
    ASSERT_EQ(ev.abortCheckTimes.size(), 1u);
    // The last check now lies in the future. An unsigned difference would wrap to about 4.29
    // billion ms and fire at once; instead this call restarts the wait at the new time without
    // asking.
    g_now -= 5000;
    EXPECT_FALSE(pm.abortCheck());
    g_now += 50;
    EXPECT_FALSE(pm.abortCheck());
    EXPECT_EQ(ev.abortCheckTimes.size(), 1u);
    // 50 + 50 ms since the restart reaches the heartbeat, so the second check comes now.
    g_now += 50;
    pm.abortCheck();
    EXPECT_EQ(ev.abortCheckTimes.size(), 2u);
}

TEST_F(ProgressMonitorTest, AbortCheckWithoutHeartbeatNeverCallsBack)
{
    RecordingEvent ev;
    ev.abortOnCheck = true;
    ProgressMonitor pm(&ev, 0, 100, 100);
    // However much time passes, a heartbeat of 0 means abortCheck has nothing due.
    g_now += 100000;
    EXPECT_FALSE(pm.abortCheck());
    EXPECT_TRUE(ev.abortCheckTimes.empty());
    // fireAbortCheck asks regardless of the heartbeat.
    pm.fireAbortCheck();
    EXPECT_TRUE(pm.get_Aborted());
    pm.fireAbortCheck();
    EXPECT_EQ(ev.abortCheckTimes.size(), 1u) << "nothing is asked once aborted";
}

TEST_F(ProgressMonitorTest, ForcedAbortFromAnotherThreadReachesTheNextEvent)
{
    ProgressMonitorPtr pmp;
    // A background monitor gets only a scale and a total. Its own AsyncProgressEvent receives the
    // events and carries the forced abort between threads.
    ProgressMonitor* pm = pmp.newAsyncPm(100, 1000);
    ASSERT_NE(pm, nullptr);
    EXPECT_FALSE(pm->consumeProgress(100, log));
    std::thread other([&] { pmp.forceAsyncAbort(); });
    other.join();
    // No event due yet: the flag is not seen.
    EXPECT_FALSE(pm->consumeProgress(0, log));
    // 200 of 1000 units reach 20 percent, and that event reads the flag which the other thread
    // set.
    EXPECT_TRUE(pm->consumeProgress(100, log));
    EXPECT_EQ(pm->getAsyncProgressEvent()->getLastPercent(), 20u);

    // Through the heartbeat (100 ms for background monitors) as well.
    ProgressMonitor* pm2 = pmp.newAsyncPm(100, 1000);
    ASSERT_NE(pm2, nullptr);
    // The first check fires whatever the time. Getting it out of the way before forcing the abort
    // makes the next one wait the full 100 ms.
    pm2->abortCheck();
    pmp.forceAsyncAbort();
    g_now += 99;
    EXPECT_FALSE(pmp.abortCheck());
    g_now += 1;
    EXPECT_TRUE(pmp.abortCheck());
    EXPECT_TRUE(pmp.get_Aborted());
}

TEST_F(ProgressMonitorTest, ProgressInfoVariants)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 100);
    // A null name or a null value drops the event. Numbers are passed on as decimal text, and
    // -9000000000 is beyond 32 bits, so it checks that the 64-bit variant doesn't cut the value.
    pm.progressInfo("name", "value");
    pm.progressInfo(nullptr, "value");
    pm.progressInfo("name", nullptr);
    pm.progressInfoInt("int", -42);
    pm.progressInfoInt64("int64", -9000000000LL);
    ProgressMonitor::pprogressInfo(&ev, "static", "yes");
    // The static form accepts a null event and does nothing, so callers need no test of their own.
    ProgressMonitor::pprogressInfo(nullptr, "static", "no");
    std::vector<std::pair<std::string, std::string>> expected = {
        {"name", "value"}, {"int", "-42"}, {"int64", "-9000000000"}, {"static", "yes"}};
    EXPECT_EQ(ev.infos, expected);
}

TEST_F(ProgressMonitorTest, EventsWithABadTagAreNotFired)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 10, 100, 100);
    ev.m_pevMagic = 0;
    // Overdue on purpose: without the tag check, both a percent event and an abort check would
    // fire below.
    g_now += 1000;
    EXPECT_FALSE(pm.consumeProgress(50, log));
    EXPECT_FALSE(pm.abortCheck());
    pm.progressInfo("a", "b");
    ProgressMonitor::pprogressInfo(&ev, "a", "b");
    ev.m_pevMagic = ProgressEvent::kPevMagic;
    EXPECT_TRUE(ev.percents.empty());
    EXPECT_TRUE(ev.abortCheckTimes.empty());
    EXPECT_TRUE(ev.infos.empty());
}

TEST_F(ProgressMonitorTest, MonitorWithABadTagDoesNothing)
{
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 10, 100, 100);
    // An abort is already pending, so the false answers below show that the monitor's own tag is
    // tested before anything else.
    pm.forceAsyncAbort();
    pm.m_objMagic = 0;
    g_now += 1000;
    EXPECT_FALSE(pm.consumeProgress(50, log));
    EXPECT_FALSE(pm.abortCheck());
    EXPECT_EQ(pm.currentPercentDone(), 0u);
    EXPECT_EQ(pm.getProgEvent_CAREFUL(), nullptr);
    pm.addToTotal_32(5);
    pm.m_objMagic = VornObject::kMagic;
    EXPECT_EQ(pm.m_totalAmount64, 100);
    EXPECT_EQ(pm.amountConsumed_64(), 0);
    EXPECT_TRUE(ev.percents.empty());
    EXPECT_EQ(pm.getProgEvent_CAREFUL(), &ev);
}

TEST_F(ProgressMonitorTest, OwnEventIsUsedWithoutAnApplicationEvent)
{
    ProgressMonitor pm(nullptr, 0, 100, 200);
    EXPECT_EQ(pm.getProgressEvent(), pm.getAsyncProgressEvent());
    pm.consumeProgress(50, log);
    // 50 of 200 units are 25 percent, recorded by the monitor's own event.
    EXPECT_EQ(pm.getAsyncProgressEvent()->getLastPercent(), 25u);

    ProgressMonitor dflt;
    EXPECT_EQ(dflt.m_totalAmount64, 100);
    EXPECT_EQ(dflt.getProgressEvent(), dflt.getAsyncProgressEvent());
}

TEST_F(ProgressMonitorTest, MonitorPtrHoldsAMonitorOnlyForAnEvent)
{
    LogNull nlog;
    // No event means no monitor. The calls below then do nothing or answer false or null, so code
    // using the holder works the same with and without an event.
    ProgressMonitorPtr none(nullptr, 100, 100, 1000);
    EXPECT_EQ(none.getPm(), nullptr);
    EXPECT_FALSE(none.abortCheck());
    EXPECT_FALSE(none.get_Aborted());
    EXPECT_EQ(none.getAsyncProgressEvent(), nullptr);
    none.progressReset(10, nlog);
    none.consumeRemaining(nlog);
    none.clearAbort();
    none.forceAsyncAbort();

    RecordingEvent ev;
    ProgressMonitorPtr pmp(&ev, 0, 100, -50);
    ProgressMonitor* pm = pmp.getPm();
    ASSERT_NE(pm, nullptr);
    EXPECT_EQ(pm->m_totalAmount64, 0);
    // Gives the monitor, created with a total of 0, a real total through the holder; 5 of 10 then
    // fires 50 and the remainder 100.
    pmp.progressReset(10, nlog);
    pm->consumeProgress(5, nlog);
    pmp.consumeRemaining(nlog);
    EXPECT_EQ(ev.percents, (std::vector<int>{50, 100}));
    EXPECT_NE(pmp.getAsyncProgressEvent(), nullptr);

    // newPm follows the same rule as the constructor: no event, no monitor. The earlier pointer pm
    // is not used after this.
    EXPECT_EQ(pmp.newPm(nullptr, 0, 100, 10), nullptr);
    EXPECT_NE(pmp.newPm(&ev, 0, 100, 10), nullptr);

    // The caller owns the holder made here and deletes it.
    ProgressMonitorPtr* heap = ProgressMonitorPtr::createNewObject(&ev, 0, 100, 10);
    ASSERT_NE(heap, nullptr);
    EXPECT_NE(heap->getPm(), nullptr);
    delete heap;
}

TEST_F(ProgressMonitorTest, MonitorPtrForgetsAMonitorWithABadTag)
{
    RecordingEvent ev;
    ProgressMonitorPtr pmp(&ev, 0, 100, 10);
    ProgressMonitor* pm = pmp.getPm();
    ASSERT_NE(pm, nullptr);
    // getPm tests the tag on the way out and gives null on a mismatch, and abortCheck through the
    // holder then answers false.
    pm->m_objMagic = 0;
    EXPECT_EQ(pmp.getPm(), nullptr);
    EXPECT_FALSE(pmp.abortCheck());
    // The holder no longer frees it; restore the tag and free it here.
    pm->m_objMagic = VornObject::kMagic;
    delete pm;
}

TEST_F(ProgressMonitorTest, TracingWritesTheStepsToTheLog)
{
    Logger traced;
    // Tracing is switched on in the log that is passed in, not in the monitor, so one monitor can
    // be traced in one call and silent in the next.
    traced.m_verboseProgress = 1;
    RecordingEvent ev;
    ProgressMonitor pm(&ev, 0, 100, 100);
    // Holding back the final percent leaves consumeRemaining an event to fire. The total is
    // already reached by then, so otherwise there would be nothing to trace.
    pm.m_holdFinalPercentDone = true;
    pm.progressReset(100, traced);
    pm.consumeProgress(60, traced);
    // 60 + 60 passes the total of 100, which brings out the overrun message looked for below.
    pm.consumeProgress(60, traced);
    pm.consumeRemaining(traced);
    bool abort = false;
    pm.setAmountConsumed(0, abort, traced);
    StringBuffer sb;
    traced.getText(sb);
    std::string text = sb.getString();
    for (const char* needle : {"progressReset", "consumeProgress", "percentDoneCB", "consumeRemainingCB",
                               "setAmountConsumed", "Amount consumed is greater than the total.",
                               "m_consumed64", "m_totalAmount64"})
        EXPECT_NE(text.find(needle), std::string::npos) << needle;

    Logger quiet;
    ProgressMonitor pm2(&ev, 0, 100, 100);
    // Also an overrun, yet without m_verboseProgress the log must not mention the call.
    pm2.consumeProgress(500, quiet);
    StringBuffer sb2;
    quiet.getText(sb2);
    EXPECT_EQ(std::string(sb2.getString()).find("consumeProgress"), std::string::npos);
}

// ---- sliced sleep ----

struct CountingChecks : public ProgressEvent {
    int checks = 0;
    // The number of the check that first answers abort; a negative value means that none does.
    int abortAfter = -1;
    void pevAbortCheck(bool& abort) override
    {
        ++checks;
        abort = abortAfter >= 0 && checks >= abortAfter;
    }
};

TEST_F(ProgressMonitorTest, SleepAsksForAbortAfterEverySlice)
{
    g_step = 1000;  // every tick read is a heartbeat later than the last
    struct Case {
        const char* name;
        int ms;
        int abortAfter;
        int expectedChecks;
    };
    // The counts fit slices of 50 ms: 120 is 50 + 50 + 20 and gives three checks, 100 gives two.
    // An abort answer ends the sleep early, so 200 ms with an abort on the second check stops at
    // two. Zero and negative times sleep for no slice and ask nothing.
    const Case cases[] = {
        {"120 ms is three slices", 120, -1, 3},
        {"exactly two slices", 100, -1, 2},
        {"abort on the first check", 120, 1, 1},
        {"abort on the second check", 200, 2, 2},
        {"zero", 0, -1, 0},
        {"negative", -30, -1, 0},
    };
    for (const Case& c : cases) {
        CountingChecks ev;
        ev.abortAfter = c.abortAfter;
        // The total of 0 rules out percent events, so the event is reached through the heartbeat
        // checks alone.
        ProgressMonitor pm(&ev, 100, 100, 0);
        Psdk::sleepMsPm(c.ms, &pm);
        EXPECT_EQ(ev.checks, c.expectedChecks) << c.name;
    }
}

}  // namespace
