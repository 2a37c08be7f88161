// Stopping the pool for good: queued tasks become "canceled", a running one
// finishes, later runs are refused, and the process exits cleanly with work
// still queued.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/ClsTaskChain.h"
#include "frame/vnThreadPool.h"
#include "test_task_support.h"
#include "VornTestSupport.h"

using namespace tasktest;

namespace {

std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool fn_testworker_slow(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    Psdk::sleepMs(5);
    task->setIntStatusResult(1);
    return true;
}

// Queues work on a small pool, optionally stops the pool, and leaves the
// process while tasks are still waiting.
void queueWorkAndExit(bool cleanupFirst)
{
    _vnThreadPool::setThreadPoolSize(2);
    ClsTestWorker* caller = new ClsTestWorker();
    for (int i = 0; i < 60; ++i) {
        ClsTask* t = makeTask(caller, fn_testworker_slow);
        if (!t->Run())
            std::_Exit(3);
        t->decRefCount();  // the pool holds the task from here on
    }
    caller->decRefCount();
    if (_vnThreadPool::numWaitingTasks() == 0)
        std::_Exit(4);  // nothing left queued: the test would prove nothing
    if (cleanupFirst)
        _vnThreadPool::cleanupMemory();
    std::exit(0);
}

// Must come first when the whole file runs in one process: it needs a pool
// that was never made.
TEST(ThreadPoolCleanupTest, WithoutAPoolOnlyTheLogPathGoes)
{
    if (_vnThreadPool::poolExists() || _vnThreadPool::isFinalized())
        GTEST_SKIP() << "needs a process without a pool";
    _vnThreadPool::setThreadPoolLogPath("/nonexistent-dir/pool.log");
    _vnThreadPool::cleanupMemory();
    XString path;
    EXPECT_FALSE(_vnThreadPool::getThreadPoolLogPath(path));
    EXPECT_FALSE(_vnThreadPool::isFinalized());

    Ref<ClsTestWorker> caller(new ClsTestWorker());
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_double));
    t->pushIntArg(5);
    ASSERT_TRUE(t->Run()) << lastError(t.get());
    ASSERT_TRUE(t->Wait(60000, nullptr));
    EXPECT_EQ(t->GetResultInt(), 10);
}

TEST(ThreadPoolCleanupTest, QueuedTasksAreCanceledAndLaterRunsRefused)
{
    if (_vnThreadPool::isFinalized())
        GTEST_SKIP() << "the pool of this process is already stopped";
    std::string dir = vorntest::makeTempDir("vorn_pool_cleanup");
    std::string logPath = dir + "/pool.log";
    _vnThreadPool::setThreadPoolLogPath(logPath.c_str());
    _vnThreadPool::setThreadPoolSize(1);

    RecordingEvent::Shared shared;
    Gate gate;
    Ref<ClsTestWorker> blockCaller(new ClsTestWorker());
    Ref<ClsTask> running(makeBlockTask(blockCaller.get(), &gate, &shared));
    ASSERT_TRUE(running->Run());
    ASSERT_TRUE(waitFor([&] { return running->get_StatusInt() == kTaskRunning; }));

    Ref<ClsTestWorker> caller(new ClsTestWorker());
    std::vector<std::unique_ptr<Ref<ClsTask>>> queued;
    for (int i = 0; i < 5; ++i) {
        queued.emplace_back(new Ref<ClsTask>(makeTask(caller.get(), fn_testworker_double, &shared)));
        queued.back()->get()->pushIntArg(i);
        ASSERT_TRUE(queued.back()->get()->Run());
    }
    // Only tasks that never started are of interest; the one worker is busy.
    bool allQueued = true;
    for (auto& t : queued)
        allQueued = allQueued && t->get()->get_StatusInt() == kTaskQueued;
    ASSERT_TRUE(allQueued);

    _vnThreadPool::cleanupMemory();
    EXPECT_TRUE(_vnThreadPool::isFinalized());
    EXPECT_FALSE(_vnThreadPool::poolExists());
    XString path;
    EXPECT_FALSE(_vnThreadPool::getThreadPoolLogPath(path)) << "the log path goes too";

    for (auto& t : queued) {
        EXPECT_EQ(statusOf(t->get()), "canceled");
        EXPECT_TRUE(t->get()->Wait(1000, nullptr));
    }
    // The running task is not interrupted.
    EXPECT_EQ(running->get_StatusInt(), kTaskRunning);
    gate.open();
    ASSERT_TRUE(running->Wait(60000, nullptr));
    EXPECT_EQ(statusOf(running.get()), "completed");
    EXPECT_TRUE(running->get_TaskSuccess());
    ASSERT_TRUE(waitCompleted(shared, running->get_TaskId()));
    EXPECT_EQ(completedCount(shared, running->get_TaskId()), 1);
    for (auto& t : queued) {
        EXPECT_EQ(completedCount(shared, t->get()->get_TaskId()), 0);
        EXPECT_EQ(t->get()->GetResultInt(), 0) << "never ran";
    }

    std::string log = readText(logPath);
    EXPECT_NE(log.find("ThreadPool: Shutting down thread pool..."), std::string::npos);
    EXPECT_NE(log.find("ThreadPool: numWaitingTasks: 5"), std::string::npos);
    EXPECT_NE(log.find("ThreadPool: Thread pool shutdown complete."), std::string::npos);

    // No pool is made again.
    Ref<ClsTask> late(makeTask(caller.get(), fn_testworker_double));
    EXPECT_FALSE(late->Run());
    std::string lateLog = lastError(late.get());
    EXPECT_NE(lateLog.find("Thread pool has already been finalized."), std::string::npos);
    EXPECT_NE(lateLog.find("Failed to get thread pool."), std::string::npos);
    EXPECT_EQ(statusOf(late.get()), "loaded");
    EXPECT_TRUE(late->RunSynchronously()) << "running on the caller's thread still works";

    Ref<ClsTaskChain> chain(ClsTaskChain::createNewCls());
    Ref<ClsTask> step(makeTask(caller.get(), fn_testworker_double));
    ASSERT_TRUE(chain->Append(*step));
    EXPECT_FALSE(chain->Run());
    EXPECT_NE(lastError(chain.get()).find("Failed to get thread pool."), std::string::npos);

    _vnThreadPool::cleanupMemory();  // a second call changes nothing
    vorntest::removeTree(dir);
}

TEST(ThreadPoolCleanupDeathTest, ProcessExitsCleanlyWithTasksQueued)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(queueWorkAndExit(false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(queueWorkAndExit(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
