// The thread pool and its parts: semaphores, the object queue, the log
// file, MaxThreads, discarding canceled tasks, idle trimming, and a stress
// run of several hundred tasks from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frame/vnQueue.h"
#include "frame/vnSemaphore.h"
#include "frame/vnThreadPool.h"
#include "frame/vnThreadPoolLogFile.h"
#include "test_task_support.h"
#include "VornTestSupport.h"

using namespace tasktest;

namespace {

std::string readText(const std::string& path)
{
    // If the file cannot be opened the result is an empty string, not an error. Searches for a log
    // line then find nothing, so a polling check simply tries again.
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t countOf(const std::string& hay, const std::string& needle)
{
    size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// A log file in a fresh directory, switched off again at the end.
class PoolLog {
public:
    PoolLog()
    {
        m_dir = vorntest::makeTempDir("vorn_pool");
        m_path = m_dir + "/pool.log";
        // The log path belongs to the whole pool, not to this object, so two of these alive at
        // once would redirect each other's lines.
        _vnThreadPool::setThreadPoolLogPath(m_path.c_str());
    }
    ~PoolLog()
    {
        // Logging is switched off before the directory is removed. Workers outlive a single test,
        // and in the other order one of them could still be writing to a path inside a directory
        // that is being deleted.
        _vnThreadPool::setThreadPoolLogPath(nullptr);
        vorntest::removeTree(m_dir);
    }
    std::string text() const { return readText(m_path); }
    const std::string& path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// ---- semaphore ----

TEST(SemaphoreTest, InitialSignalAndTimeout)
{
    LogNull log;
    struct Case {
        int initial;
        bool firstWait;
    };
    // Only an initial value of 1 starts with a signal pending. The 5 shows that the argument is
    // not taken as a count: it starts without a signal, just like 0.
    const Case cases[] = {{1, true}, {0, false}, {5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.initial);
        _vnSemaphore* s = _vnSemaphore::createNewSemaphore(c.initial, log);
        ASSERT_NE(s, nullptr);
        // Starts as true so that the first case proves a successful wait clears the flag.
        bool timedOut = true;
        EXPECT_EQ(s->waitForGreenLight(0, timedOut, log), c.firstWait);
        EXPECT_EQ(timedOut, !c.firstWait);
        // The first wait used up the only signal there could be, so this one has to run into its
        // timeout in every case.
        EXPECT_FALSE(s->waitForGreenLight(20, timedOut, log));
        EXPECT_TRUE(timedOut);
        delete s;
    }
}

TEST(SemaphoreTest, AtMostNineSignalsPend)
{
    LogNull log;
    _vnSemaphore* s = _vnSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    // All twelve calls report success although only nine signals are kept. The three surplus ones
    // are dropped without an error, so a caller cannot learn from the return value that its signal
    // was lost.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(s->giveGreenLight(log));
    EXPECT_EQ(s->getPendingCount(), 9u);
    int consumed = 0;
    // Starts as false, so the flag can only become true through the tenth wait, the one that finds
    // nothing and ends the loop.
    bool timedOut = false;
    while (s->waitForGreenLight(0, timedOut, log))
        ++consumed;
    EXPECT_EQ(consumed, 9);
    EXPECT_TRUE(timedOut);
    EXPECT_EQ(s->getPendingCount(), 0u);
    delete s;
}

TEST(SemaphoreTest, SignalFromAnotherThreadWakesAWaiter)
{
    LogNull log;
    _vnSemaphore* s = _vnSemaphore::createNewSemaphore(0, log);
    ASSERT_NE(s, nullptr);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        // Each waiter has its own log and timeout flag. The threads share only the semaphore and
        // the atomic counter.
        waiters.emplace_back([&] {
            LogNull l;
            bool timedOut = false;
            // The long timeout turns a lost signal into a count below 3 instead of a test that
            // hangs.
            if (s->waitForGreenLight(30000, timedOut, l))
                woken++;
        });
    }
    // It does not matter whether the waiters are blocked yet: a signal given early stays pending,
    // and three are well below the limit of nine.
    for (int i = 0; i < 3; ++i)
        s->giveGreenLight(log);
    // The threads hold references to locals and use the semaphore, so they must all be joined
    // before the count is read and the semaphore deleted.
    for (auto& w : waiters)
        w.join();
    EXPECT_EQ(woken.load(), 3) << "each signal wakes exactly one waiter";
    delete s;
}

TEST(SemaphoreTest, WithoutAPlatformSemaphore)
{
    _vnSemaphore s;  // never initialised
    Logger log;
    // Starts as true to show that the failed wait clears it. A false return with this flag false
    // means an error, while a false return with it true means the time ran out.
    bool timedOut = true;
    EXPECT_FALSE(s.giveGreenLight(log));
    EXPECT_FALSE(s.waitForGreenLight(10, timedOut, log));
    EXPECT_FALSE(timedOut);
    StringBuffer sb;
    log.getText(sb);
    EXPECT_NE(std::string(sb.getString()).find("No semaphore."), std::string::npos);
}

// ---- queue ----

class Counted : public VornObject {
public:
    // The counter is only pointed to, so it must outlive every object that reports to it.
    explicit Counted(int* deaths) : m_deaths(deaths) {}
    ~Counted() override { ++*m_deaths; }
    int* m_deaths;
};

TEST(QueueTest, FirstInFirstOutWithoutOwningTheObjects)
{
    int deaths = 0;
    std::vector<Counted*> objs;
    for (int i = 0; i < 4; ++i)
        objs.push_back(new Counted(&deaths));
    {
        _vnQueue q;
        EXPECT_FALSE(q.hasObjects());
        EXPECT_EQ(q.pop(), nullptr);
        EXPECT_EQ(q.peek(), nullptr);
        q.discard();  // harmless when empty
        for (Counted* c : objs)
            ASSERT_TRUE(q.push(c));
        EXPECT_TRUE(q.hasObjects());
        EXPECT_EQ(q.peek(), objs[0]);
        EXPECT_EQ(q.pop(), objs[0]);
        q.discard();  // drops objs[1]'s node, not the object
        EXPECT_EQ(q.pop(), objs[2]);
        // An object may go back in once it has been popped. At this point only objs[3] is left in
        // the queue, so objs[0] lines up behind it and comes out last.
        ASSERT_TRUE(q.push(objs[0]));
        EXPECT_EQ(q.pop(), objs[3]);
        EXPECT_EQ(q.pop(), objs[0]);
        EXPECT_FALSE(q.hasObjects());
        ASSERT_TRUE(q.push(objs[1]));
        ASSERT_TRUE(q.push(objs[2]));
        // The destructor frees the two nodes left.
    }
    // The queue was destroyed with objs[1] and objs[2] still in it. A count of zero shows that
    // neither popping, discarding nor destroying the queue deletes an object; that stays the
    // caller's job.
    EXPECT_EQ(deaths, 0);
    for (Counted* c : objs)
        delete c;
    EXPECT_EQ(deaths, 4);
}

// ---- log file ----

TEST(ThreadPoolLogFileTest, LineFormats)
{
    PoolLog file;
    _vnThreadPoolLogFile log;
    // Thread number 0 stands for the pool itself and gives the prefix "ThreadPool:". Another
    // number gives "Thread n:". The general Log calls below take no number and are written as the
    // pool's.
    log.logString(0, "pool line");
    log.logString(7, "worker line");
    log.logDataInt(3, "numThreadsLeft", 11);
    log.LogError("bad");
    log.LogInfo("note");
    log.LogData("name", "value");
    log.LogDataLong("count", -5);
    EXPECT_EQ(file.text(),
              "ThreadPool: pool line\n"
              "Thread 7: worker line\n"
              "Thread 3: numThreadsLeft: 11\n"
              "ThreadPool: Error: bad\n"
              "ThreadPool: Info: note\n"
              "ThreadPool: name: value\n"
              "ThreadPool: count: -5\n");

    XString path;
    EXPECT_TRUE(_vnThreadPool::getThreadPoolLogPath(path));
    EXPECT_EQ(text(path), file.path());

    // An empty path turns logging off.
    _vnThreadPool::setThreadPoolLogPath("");
    // The getter reports false and also clears its argument, which still held the path from the
    // call above.
    EXPECT_FALSE(_vnThreadPool::getThreadPoolLogPath(path));
    EXPECT_TRUE(path.isEmpty());
    log.logString(0, "not written");
    EXPECT_EQ(countOf(file.text(), "not written"), 0u);
}

TEST(ThreadPoolSettingsTest, MaxThreadsIsClamped)
{
    // The accepted range is 1 to 500. Values outside it move to the nearer end, so -7 becomes 1
    // and 501 becomes 500, and the call does not reject them.
    const std::pair<int, int> cases[] = {{0, 1}, {-7, 1}, {1, 1}, {37, 37}, {500, 500}, {501, 500}};
    for (auto& c : cases) {
        _vnThreadPool::setThreadPoolSize(c.first);
        EXPECT_EQ(_vnThreadPool::getThreadPoolSize(), c.second) << c.first;
    }
    // The size is a setting of the whole process, so the tests that change it set 100 at the end
    // for whatever runs next.
    _vnThreadPool::setThreadPoolSize(100);
}

// ---- the pool ----

// Counts how many bodies run at once.
struct Concurrency {
    std::atomic<int> now{0};
    std::atomic<int> peak{0};
};

bool fn_testworker_measured(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    // The task carries the address of the counters as a 64-bit integer. The test that owns them
    // must therefore keep them alive until each body has returned, which it does by waiting for
    // every task.
    auto* c = reinterpret_cast<Concurrency*>(static_cast<intptr_t>(task->getInt64Arg(0)));
    int n = ++c->now;
    int p = c->peak.load();
    // Raises the peak without a lock. When the exchange fails, p is reloaded with the current
    // peak: with n = 2 and p = 1, if another body has just stored 2, p becomes 2 and the loop ends
    // with nothing left to do.
    while (n > p && !c->peak.compare_exchange_weak(p, n)) {
    }
    // Holds the body long enough for others to overlap with it; otherwise the peak could stay at 1
    // even with too many workers.
    Psdk::sleepMs(30);
    --c->now;
    task->setBoolStatusResult(true);
    return true;
}

TEST(ThreadPoolTest, MaxThreadsBoundsTheWorkers)
{
    // Workers stay alive between tests. Any left over from an earlier one could push the count
    // above the limit checked here, so the test only runs on a pool without workers.
    if (_vnThreadPool::numWorkerThreads() > 0)
        GTEST_SKIP() << "needs a process whose pool has no workers yet";
    PoolLog file;
    _vnThreadPool::setThreadPoolSize(2);
    Concurrency c;
    std::vector<std::unique_ptr<Ref<ClsTask>>> tasks;
    std::vector<std::unique_ptr<Ref<ClsTestWorker>>> callers;
    for (int i = 0; i < 5; ++i) {
        callers.emplace_back(new Ref<ClsTestWorker>(new ClsTestWorker()));
        ClsTask* t = ClsTask::createNewCls();
        t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(&c)));
        t->setTaskFunction(callers.back()->get(), fn_testworker_measured);
        tasks.emplace_back(new Ref<ClsTask>(t));
    }
    // All five tasks are started before the first wait. That puts more work in the pool than two
    // workers can take, which is what makes it log that the maximum is reached.
    for (auto& t : tasks)
        ASSERT_TRUE(t->get()->Run());
    for (auto& t : tasks) {
        ASSERT_TRUE(t->get()->Wait(60000, nullptr));
        EXPECT_EQ(t->get()->get_StatusInt(), kTaskCompleted);
        EXPECT_TRUE(t->get()->get_TaskSuccess());
    }
    // This is an upper bound only: a peak of 1 on a slow machine passes as well.
    EXPECT_LE(c.peak.load(), 2);
    EXPECT_LE(_vnThreadPool::numWorkerThreads(), 2);
    std::string log = file.text();
    EXPECT_NE(log.find("max number of thread already running."), std::string::npos);
    EXPECT_NE(log.find("ThreadPool: ---- Starting threadPool thread ----"), std::string::npos);
    EXPECT_NE(log.find("Calling task function..."), std::string::npos);
    EXPECT_NE(log.find(": Task finished."), std::string::npos);
    _vnThreadPool::setThreadPoolSize(100);
}

TEST(ThreadPoolTest, TaskCanceledWhileQueuedIsDiscarded)
{
    if (_vnThreadPool::numWorkerThreads() > 0)
        GTEST_SKIP() << "needs a process whose pool has no workers yet";
    PoolLog file;
    // With a single worker, the blocker occupies the whole pool and the second task has to stay in
    // the queue until the gate opens.
    _vnThreadPool::setThreadPoolSize(1);
    RecordingEvent::Shared shared;
    Gate gate;
    Ref<ClsTestWorker> c1(new ClsTestWorker());
    Ref<ClsTestWorker> c2(new ClsTestWorker());
    Ref<ClsTask> blocker(makeBlockTask(c1.get(), &gate));
    Ref<ClsTask> queued(makeTask(c2.get(), fn_testworker_double, &shared));
    // The body would turn 4 into 8, so the result of 0 checked at the end tells a task that never
    // ran from one that did.
    queued->pushIntArg(4);

    ASSERT_TRUE(blocker->Run());
    // The worker must have taken the blocker before the second task is queued and examined.
    ASSERT_TRUE(waitFor([&] { return blocker->get_StatusInt() == kTaskRunning; }));
    ASSERT_TRUE(queued->Run());
    EXPECT_EQ(statusOf(queued.get()), "queued");
    EXPECT_TRUE(queued->get_Live());
    // Canceling takes effect at once, while the only worker is still busy. The task is already
    // final for its callers, although its entry stays in the queue until a worker reaches it.
    ASSERT_TRUE(queued->Cancel());
    EXPECT_EQ(statusOf(queued.get()), "canceled");
    EXPECT_TRUE(queued->get_Finished());
    // Wait answers whether the task has reached a final state, not whether it succeeded, so a
    // canceled task gives true.
    EXPECT_TRUE(queued->Wait(1000, nullptr));
    EXPECT_FALSE(queued->Cancel()) << "already canceled";

    // Only now can the worker get to the canceled entry and discard it. That happens on its own
    // thread, hence the polling of the log below.
    gate.open();
    ASSERT_TRUE(blocker->Wait(60000, nullptr));
    EXPECT_TRUE(waitFor([&] { return file.text().find("Task is already canceled, discarding it.") != std::string::npos; }));
    EXPECT_EQ(_vnThreadPool::numWaitingTasks(), 0);
    EXPECT_EQ(statusOf(queued.get()), "canceled");
    EXPECT_EQ(queued->GetResultInt(), 0) << "the body never ran";
    EXPECT_EQ(completedCount(shared, queued->get_TaskId()), 0);
    _vnThreadPool::setThreadPoolSize(100);
}

// Added to the real clock to make time appear to jump. It is atomic because the pool's threads may
// read it while the test changes it.
std::atomic<uint32_t> g_tickOffset{0};
uint32_t shiftedTick() { return Psdk::getTickCount() + g_tickOffset.load(); }

TEST(ThreadPoolTest, IdleWorkersAreTrimmedDownToTen)
{
    if (_vnThreadPool::numWorkerThreads() > 0)
        GTEST_SKIP() << "needs a process whose pool has no workers yet";
    PoolLog file;
    _vnThreadPool::setTickSource(shiftedTick);
    // Two more than the ten workers that trimming leaves, so exactly two stops are expected.
    _vnThreadPool::setThreadPoolSize(12);

    // Twelve tasks running at once need twelve workers.
    Gate gate;
    std::vector<std::unique_ptr<Ref<ClsTestWorker>>> callers;
    std::vector<std::unique_ptr<Ref<ClsTask>>> tasks;
    for (int i = 0; i < 12; ++i) {
        callers.emplace_back(new Ref<ClsTestWorker>(new ClsTestWorker()));
        tasks.emplace_back(new Ref<ClsTask>(makeBlockTask(callers.back()->get(), &gate)));
        ClsTask* t = tasks.back()->get();
        ASSERT_TRUE(t->Run());
        // Each task must be running before the next one starts. As the closed gate keeps all
        // earlier workers busy, every new task then needs a worker of its own.
        ASSERT_TRUE(waitFor([&] { return t->get_StatusInt() == kTaskRunning; })) << i;
    }
    EXPECT_EQ(_vnThreadPool::numWorkerThreads(), 12);
    gate.open();
    for (auto& t : tasks)
        ASSERT_TRUE(t->get()->Wait(60000, nullptr));
    // Wait sees a task's final state; its worker notes when it finished
    // only afterwards. Every worker's note must be of the unshifted clock.
    ASSERT_TRUE(waitFor([&] { return countOf(file.text(), ": Task finished.") >= 12; }));

    // A minute later, each wake-up stops the newest idle worker while at
    // least eleven exist.
    g_tickOffset = 61000;
    Ref<ClsTestWorker> c(new ClsTestWorker());
    // Waiting for each task before starting the next gives separate wake-ups. Two of them are
    // enough to go from 12 to 11 to 10, and the third already finds nothing to trim.
    for (int round = 0; round < 3; ++round) {
        Ref<ClsTask> t(makeTask(c.get(), fn_testworker_double));
        ASSERT_TRUE(t->Run());
        ASSERT_TRUE(t->Wait(60000, nullptr));
    }
    EXPECT_TRUE(waitFor([] { return _vnThreadPool::numWorkerThreads() == 10; }));
    // Further wake-ups keep ten.
    for (int round = 0; round < 3; ++round) {
        Ref<ClsTask> t(makeTask(c.get(), fn_testworker_double));
        ASSERT_TRUE(t->Run());
        ASSERT_TRUE(t->Wait(60000, nullptr));
    }
    EXPECT_EQ(_vnThreadPool::numWorkerThreads(), 10);
    std::string log = file.text();
    // Exactly two, which also shows that the three later rounds stopped nobody.
    EXPECT_EQ(countOf(log, "Stopping a thread that has been idle for too long..."), 2u);
    EXPECT_NE(log.find("numThreadsLeft: 11"), std::string::npos);
    EXPECT_NE(log.find("numThreadsLeft: 10"), std::string::npos);
    // A stopped worker writes this line on its own thread some time after it was told to stop, so
    // the file is read afresh on each try instead of using the copy above.
    EXPECT_TRUE(waitFor([&] { return countOf(file.text(), ": Exiting thread procedure.") >= 2; }));

    _vnThreadPool::setTickSource(nullptr);
    _vnThreadPool::setThreadPoolSize(100);
}

// ---- stress ----

struct StressState {
    // One counter per task, indexed by the task's number. The size must match the 8 threads times
    // 50 tasks of the test below.
    std::atomic<int> runs[400];
    StressState()
    {
        for (auto& r : runs)
            r = 0;
    }
};

// Argument 0 is the task's index, argument 1 the StressState.
bool fn_testworker_stress(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    int idx = task->getIntArg(0);
    auto* st = reinterpret_cast<StressState*>(static_cast<intptr_t>(task->getInt64Arg(1)));
    st->runs[idx]++;
    if (idx % 7 == 0)
        Psdk::sleepMs(1);
    // The result depends on the index (task 10 gives 30), so a task that was handed another one's
    // arguments would be noticed.
    task->setIntStatusResult(idx * 3);
    return true;
}

TEST(ThreadPoolTest, HundredsOfTasksFromSeveralThreads)
{
    if (_vnThreadPool::numWorkerThreads() > 0)
        GTEST_SKIP() << "needs a process whose pool has no workers yet";
    PoolLog file;
    _vnThreadPool::setThreadPoolSize(3);
    constexpr int kThreads = 8;
    constexpr int kPerThread = 50;
    StressState st;
    RecordingEvent::Shared shared;
    std::vector<std::unique_ptr<Ref<ClsTestWorker>>> callers;
    for (int i = 0; i < 4; ++i)
        callers.emplace_back(new Ref<ClsTestWorker>(new ClsTestWorker()));

    // Sized in advance so that the threads need no lock: each writes only its own slots, thread 2
    // for example 100 to 149. The answers are ints because neighbouring elements of a vector of
    // bool share storage and could not be written from different threads.
    std::vector<ClsTask*> tasks(kThreads * kPerThread, nullptr);
    std::vector<int> cancelAnswer(tasks.size(), -1);  // -1: not canceled
    std::atomic<int> runFailures{0};
    std::atomic<int> waitFailures{0};

    std::vector<std::thread> threads;
    for (int th = 0; th < kThreads; ++th) {
        // The thread number is captured by value, since the loop changes it while the threads are
        // running.
        threads.emplace_back([&, th] {
            for (int k = 0; k < kPerThread; ++k) {
                int idx = th * kPerThread + k;
                ClsTask* t = ClsTask::createNewCls();
                t->setAppProgressEvent(new RecordingEvent(&shared));
                t->pushIntArg(idx);
                t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(&st)));
                t->setTaskFunction(callers[idx % callers.size()]->get(), fn_testworker_stress);
                tasks[idx] = t;
                if (!t->Run())
                    runFailures++;
                // Tries to cancel every fifth task right after starting it, when it may be queued,
                // running or already finished. The answer is kept to be compared with the final
                // status.
                if (idx % 5 == 0)
                    cancelAnswer[idx] = t->Cancel() ? 1 : 0;
                // Every other thread waits as it goes; the rest wait at the end.
                if (th % 2 == 0 && k % 10 == 9 && !tasks[idx - 3]->Wait(120000, nullptr))
                    waitFailures++;
            }
            // Some of these tasks have been waited for already. Waiting again for a finished task
            // must also succeed.
            for (int k = 0; k < kPerThread; ++k) {
                if (!tasks[th * kPerThread + k]->Wait(120000, nullptr))
                    waitFailures++;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runFailures.load(), 0);
    EXPECT_EQ(waitFailures.load(), 0);

    // Every Wait has seen a final state; each task that ran fires its
    // TaskCompleted after that, on its worker. A canceled one fires none.
    int ran = 0;
    for (ClsTask* t : tasks)
        if (t->get_StatusInt() != kTaskCanceled)
            ++ran;
    // Besides making the counts below final, this keeps the shared record in scope until the
    // expected events have arrived.
    ASSERT_TRUE(waitTotalCompleted(shared, ran));

    int canceled = 0, completed = 0;
    for (size_t i = 0; i < tasks.size(); ++i) {
        SCOPED_TRACE(i);
        ClsTask* t = tasks[i];
        int status = t->get_StatusInt();
        int runs = st.runs[i].load();
        int events = completedCount(shared, t->get_TaskId());
        if (status == kTaskCanceled) {
            ++canceled;
            // This holds in one direction only: a cancel that was accepted may also end in the
            // aborted state, as the other branch allows.
            EXPECT_EQ(cancelAnswer[i], 1) << "only tasks we canceled end canceled";
            EXPECT_EQ(runs, 0);
            EXPECT_EQ(events, 0);
            EXPECT_FALSE(t->get_TaskSuccess());
            XString type;
            t->get_ResultType(type);
            EXPECT_EQ(text(type), "void");
        } else {
            // A cancel that came too late either found the task running (the
            // body does not look for aborts here, so it still completes) or
            // already finished.
            ++completed;
            EXPECT_TRUE(status == kTaskCompleted || (status == kTaskAborted && cancelAnswer[i] == 1))
                << "status " << status;
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(events, 1);
            EXPECT_EQ(t->GetResultInt(), static_cast<int>(i) * 3);
            EXPECT_TRUE(t->get_TaskSuccess());
        }
    }
    EXPECT_EQ(canceled + completed, kThreads * kPerThread);
    EXPECT_GT(canceled, 0) << "three workers cannot keep up, so some cancels find tasks queued";
    // Every hand-out came from a wake-up; none had to be rescued by the
    // pool's idle timeout.
    EXPECT_EQ(countOf(file.text(), "waiting task found after timeout..."), 0u);
    EXPECT_LE(_vnThreadPool::numWorkerThreads(), 3);
    // The test's own references are dropped only after the last check, because status, result and
    // id are read long after the pool has finished with the tasks.
    for (ClsTask* t : tasks)
        t->decRefCount();
    _vnThreadPool::setThreadPoolSize(100);
}

}  // namespace
