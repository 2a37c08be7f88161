// Jobs of one operation over the task pool: every job runs exactly once
// whatever the number of threads, a job nobody has taken runs on the caller,
// one thread means no helper at all, a withdrawn job never runs, finish
// waits for what runs, and an abort ends a wait without waiting for the job.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "EventRecord.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "frame/vnThreadPool.h"
#include "frame/vnWorkGroup.h"

namespace {

// Counts its runs and notes the thread of the last one; may hold until
// released, after saying that it started.
class CountingJob : public _vnWorkJob {
public:
    explicit CountingJob(vorntest::EventRecord* record = nullptr) : m_record(record) {}
    void run() override
    {
        runs.fetch_add(1);
        {
            std::lock_guard<std::mutex> g(m);
            thread = std::this_thread::get_id();
        }
        if (m_record) {
            m_record->add("started");
            m_record->waitFor("release");
        }
    }
    std::thread::id ranOn()
    {
        std::lock_guard<std::mutex> g(m);
        return thread;
    }
    std::atomic<int> runs{0};

private:
    vorntest::EventRecord* m_record;
    std::mutex m;
    std::thread::id thread;
};

class AbortAlways : public ProgressEvent {
public:
    void pevAbortCheck(bool& abort) override { abort = true; }
};

TEST(WorkGroup, EveryJobRunsExactlyOnceWhateverTheThreads)
{
    struct Case {
        const char* name;
        int threads;
    };
    const Case cases[] = {{"one thread", 1}, {"two threads", 2}, {"eight threads", 8}};
    LogNull log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CountingJob>> jobs;
        for (int i = 0; i < 300; ++i)
            jobs.emplace_back(new CountingJob());
        _vnWorkGroup group(c.threads);
        for (auto& j : jobs)
            group.submit(j.get());
        for (auto& j : jobs) {
            ASSERT_TRUE(group.wait(j.get(), nullptr, log));
            EXPECT_TRUE(j->isDone());
        }
        group.finish();
        for (auto& j : jobs)
            EXPECT_EQ(j->runs.load(), 1);
        EXPECT_LE(group.helpersStarted(), c.threads - 1);
        if (c.threads == 1) {
            for (auto& j : jobs)
                EXPECT_EQ(j->ranOn(), std::this_thread::get_id());
        }
    }
}

TEST(WorkGroup, AJobNobodyTookRunsOnTheCaller)
{
    // Two threads: one helper, which the first job keeps busy.
    vorntest::EventRecord record;
    CountingJob busy(&record), next;
    LogNull log;
    _vnWorkGroup group(2);
    group.submit(&busy);
    ASSERT_TRUE(record.waitFor("started"));
    group.submit(&next);
    ASSERT_TRUE(group.wait(&next, nullptr, log));
    EXPECT_EQ(next.ranOn(), std::this_thread::get_id());
    EXPECT_FALSE(busy.isDone());
    record.add("release");
    ASSERT_TRUE(group.wait(&busy, nullptr, log));
    EXPECT_NE(busy.ranOn(), std::this_thread::get_id());
    EXPECT_EQ(group.helpersStarted(), 1);
}

TEST(WorkGroup, AWithdrawnJobNeverRunsAndFinishWaitsForTheRunningOne)
{
    vorntest::EventRecord record;
    CountingJob busy(&record), queued;
    {
        _vnWorkGroup group(2);
        group.submit(&busy);
        ASSERT_TRUE(record.waitFor("started"));
        group.submit(&queued);
        group.withdraw(&queued);
        EXPECT_FALSE(queued.isDone());
        // finish() returns only once the running job is done.
        std::thread releaser([&] { record.add("release"); });
        group.finish();
        EXPECT_TRUE(busy.isDone());
        releaser.join();
    }
    EXPECT_EQ(busy.runs.load(), 1);
    EXPECT_EQ(queued.runs.load(), 0);
}

TEST(WorkGroup, AnAbortEndsTheWaitForAJobStillRunning)
{
    vorntest::EventRecord record;
    CountingJob busy(&record);
    AbortAlways event;
    ProgressMonitor pm(&event, 1, 100, 100);
    LogNull log;
    _vnWorkGroup group(2);
    group.submit(&busy);
    ASSERT_TRUE(record.waitFor("started"));
    EXPECT_FALSE(group.wait(&busy, &pm, log));
    EXPECT_TRUE(pm.get_Aborted());
    record.add("release");
    group.finish();
    EXPECT_TRUE(busy.isDone());
}

TEST(WorkGroup, ThreadsStayWithinMaxThreads)
{
    const int saved = _vnThreadPool::getThreadPoolSize();
    _vnThreadPool::setThreadPoolSize(1);
    EXPECT_EQ(_vnWorkGroup::availableThreads(), 1);
    _vnThreadPool::setThreadPoolSize(2);
    EXPECT_LE(_vnWorkGroup::availableThreads(), 2);
    EXPECT_GE(_vnWorkGroup::availableThreads(), 1);
    _vnThreadPool::setThreadPoolSize(saved);
}

}  // namespace
