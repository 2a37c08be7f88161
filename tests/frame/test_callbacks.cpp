// Application callback objects and the forwarders that reach them: the pairs
// of flagged and flagless events, wide-string conversion, a callback object
// destroyed or detached while other threads fire events at it, exceptions
// from the application, and callbacks on the thread that runs the work.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EventRecord.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "core/vnWeakPtr.h"
#include "frame/VnBaseCb.h"
#include "frame/VnBaseCbW.h"
#include "test_task_support.h"

#include "VnTask.h"

using namespace tasktest;

namespace {

// True when another thread can take the cell's lock right now, i.e. no
// forwarder left it locked.
bool cellUnlocked(_vnWeakPtr* cell)
{
    bool free = false;
    std::thread([&] {
        if (cell->tryEnterCriticalSection()) {
            free = true;
            cell->leaveCriticalSection();
        }
    }).join();
    return free;
}

// Overrides only the flagless forms.
class FlaglessProgress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    bool AbortCheck() override { return m_abort; }
    bool PercentDone(int pct) override { return pct >= 50; }
    bool m_abort = false;
};

// Overrides only the flagged forms.
class FlaggedProgress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    void AbortCheck(bool* abort) override { *abort = true; }
    void PercentDone(int pct, bool* abort) override { *abort = pct == 7; }
    void ProgressInfo(const char* name, const char* value) override { m_info = std::string(name) + "=" + value; }
    std::string m_info;
};

class WideProgress : public VnBaseProgressW {
public:
    void ProgressInfo(const wchar_t* name, const wchar_t* value) override
    {
        m_name = name;
        m_value = value;
    }
    std::wstring m_name;
    std::wstring m_value;
};

class ThrowingProgress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    void AbortCheck(bool* abort) override
    {
        *abort = true;
        throw std::runtime_error("AbortCheck");
    }
    void PercentDone(int, bool*) override { throw 42; }
    void ProgressInfo(const char*, const char*) override { throw std::runtime_error("ProgressInfo"); }
};

}  // namespace

TEST(CallbackTest, ForwarderAsksTheFormTheApplicationOverrode)
{
    struct Case {
        const char* name;
        VnBaseProgress* target;
        int pct;
        bool abortCheck;
        bool percentDone;
    };
    VnBaseProgress plain;
    FlaglessProgress flagless;
    FlaglessProgress flaglessAbort;
    flaglessAbort.m_abort = true;
    FlaggedProgress flagged;
    const std::vector<Case> cases = {
        {"defaults", &plain, 90, false, false},
        {"flagless, no abort", &flagless, 10, false, false},
        {"flagless AbortCheck true", &flaglessAbort, 60, true, true},
        {"flagged", &flagged, 7, true, true},
        {"flagged, other percent", &flagged, 8, true, false},
    };
    for (const Case& c : cases) {
        VnBaseCb cb(c.target->getProgressImpl());
        bool abort = !c.abortCheck;
        cb.pevAbortCheck(abort);
        EXPECT_EQ(abort, c.abortCheck) << c.name;
        abort = !c.percentDone;
        cb.pevPercentDone(c.pct, abort);
        EXPECT_EQ(abort, c.percentDone) << c.name;
    }
    // The defaults accept a null flag.
    flagless.AbortCheck(nullptr);
    flagless.PercentDone(90, nullptr);

    VnBaseCb cb(flagged.getProgressImpl());
    cb.pevProgressInfo("name", "value");
    EXPECT_EQ(flagged.m_info, "name=value");
    cb.pevProgressInfo(nullptr, nullptr);
    EXPECT_EQ(flagged.m_info, "=");
}

TEST(CallbackTest, WideForwarderConvertsUtf8AndClearsFlags)
{
    struct Case {
        const char* name;
        const char* utf8;
        std::wstring wide;
    };
    const std::vector<Case> cases = {
        {"ascii", "size", L"size"},
        {"latin-1", "\xC3\xA9", std::wstring(1, wchar_t(0xE9))},
        {"above U+FFFF", "\xF0\x9F\x98\x80", std::wstring(1, wchar_t(0x1F600))},
        {"empty", "", L""},
    };
    WideProgress wp;
    VnBaseCbW cb(wp.getProgressImpl());
    for (const Case& c : cases) {
        cb.pevProgressInfo(c.utf8, "v\xC3\xA9");
        EXPECT_EQ(wp.m_name, c.wide) << c.name;
        EXPECT_EQ(wp.m_value, std::wstring(L"v") + wchar_t(0xE9)) << c.name;
    }
    // The wide defaults leave the flag as the forwarder stored it: false.
    bool abort = true;
    cb.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    abort = true;
    cb.pevPercentDone(50, abort);
    EXPECT_FALSE(abort);
}

TEST(CallbackTest, WithoutATargetEventsDoNothingAndFlagsStayFalse)
{
    VnBaseCb none(nullptr);
    VnBaseCbW noneW(nullptr);
    bool abort = true;
    none.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    abort = true;
    noneW.pevPercentDone(1, abort);
    EXPECT_FALSE(abort);
    none.pevProgressInfo("a", "b");
    none.pevTaskCompleted(nullptr);

    // The forwarder keeps the cell alive past the object it pointed to.
    std::unique_ptr<FlaggedProgress> target(new FlaggedProgress());
    _vnWeakPtr* cell = target->getProgressImpl();
    VnBaseCb cb(cell);
    EXPECT_EQ(cell->getRefCount(), 2);
    target.reset();
    EXPECT_EQ(cell->getRefCount(), 1);
    abort = true;
    cb.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    cb.pevProgressInfo("a", "b");
    EXPECT_TRUE(cellUnlocked(cell));

    // Swapping cells moves the reference.
    FlaggedProgress other;
    cb.setVnBaseProgress(other.getProgressImpl());
    cb.setVnBaseProgress(other.getProgressImpl());
    EXPECT_EQ(other.getProgressImpl()->getRefCount(), 2);
    cb.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    cb.setVnBaseProgress(nullptr);
    EXPECT_EQ(other.getProgressImpl()->getRefCount(), 1);
}

TEST(CallbackTest, ExceptionsFromTheApplicationStopAtTheForwarder)
{
    ThrowingProgress tp;
    _vnWeakPtr* cell = tp.getProgressImpl();
    VnBaseCb cb(cell);
    bool abort = false;
    EXPECT_NO_THROW(cb.pevAbortCheck(abort));
    EXPECT_TRUE(cellUnlocked(cell)) << "AbortCheck";
    EXPECT_NO_THROW(cb.pevPercentDone(5, abort));
    EXPECT_TRUE(cellUnlocked(cell)) << "PercentDone";
    EXPECT_NO_THROW(cb.pevProgressInfo("n", "v"));
    EXPECT_TRUE(cellUnlocked(cell)) << "ProgressInfo";
}

namespace {

// A callback that calls back into the library on its own thread, and one
// that destroys itself from inside its own event.
class ReentrantProgress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    void PercentDone(int, bool* abort) override
    {
        VnBaseCb again(getProgressImpl());
        again.pevProgressInfo("nested", "yes");
        *abort = m_sawNested;
    }
    void ProgressInfo(const char*, const char*) override { m_sawNested = true; }
    bool m_sawNested = false;
};

class SelfDeletingProgress : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    void AbortCheck(bool* abort) override
    {
        *abort = true;
        delete this;
    }
};

}  // namespace

TEST(CallbackTest, CallbackMayReenterOrDestroyItselfOnItsThread)
{
    ReentrantProgress rp;
    VnBaseCb cb(rp.getProgressImpl());
    bool abort = false;
    cb.pevPercentDone(3, abort);
    EXPECT_TRUE(abort);

    SelfDeletingProgress* sd = new SelfDeletingProgress();
    _vnWeakPtr* cell = sd->getProgressImpl();
    VnBaseCb cb2(cell);
    cb2.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    EXPECT_TRUE(cellUnlocked(cell));
    cb2.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
}

namespace {

// Events from many threads while the main thread destroys the object. The
// destructor detaches before its members go, so a late event must never see
// a member after that point, nor be running when the detach returns.
class GuardedProgress : public VnBaseProgress {
public:
    struct Shared {
        std::atomic<int> calls{0};
        std::atomic<int> inside{0};
        std::atomic<bool> detached{false};
        std::atomic<int> lateCalls{0};
        std::atomic<int> runningAtDetach{-1};
    };

    explicit GuardedProgress(Shared* s) : m_shared(s), m_data(64, 1) {}
    ~GuardedProgress() override
    {
        detachProgressImpl();
        m_shared->runningAtDetach = m_shared->inside.load();
        m_shared->detached = true;
    }

    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    void PercentDone(int pct, bool* abort) override
    {
        m_shared->inside++;
        if (m_shared->detached)
            m_shared->lateCalls++;
        m_shared->calls++;
        // Touch the members the destructor is about to free.
        int sum = 0;
        for (int v : m_data)
            sum += v;
        std::this_thread::yield();
        *abort = sum != 64 || pct < 0;
        m_shared->inside--;
    }

private:
    Shared* m_shared;
    std::vector<int> m_data;
};

}  // namespace

TEST(CallbackTest, DestroyingTheObjectWhileThreadsFireEventsIsSafe)
{
    GuardedProgress::Shared shared;
    GuardedProgress* target = new GuardedProgress(&shared);
    _vnWeakPtr* cell = target->getProgressImpl();
    cell->incRefCount();  // the test's own look at the cell afterwards

    std::atomic<bool> stop{false};
    std::atomic<int> aborts{0};
    std::atomic<int> eventsAfterDetach{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        workers.emplace_back([&] {
            VnBaseCb cb(cell);  // as a task's application event would
            while (!stop) {
                bool abort = false;
                bool wasDetached = shared.detached.load();
                cb.pevPercentDone(10, abort);
                if (abort)
                    aborts++;
                if (wasDetached)
                    eventsAfterDetach++;
            }
        });
    }
    ASSERT_TRUE(waitFor([&] { return shared.calls.load() > 200; }));
    delete target;
    const int callsAtDelete = shared.calls.load();
    ASSERT_TRUE(waitFor([&] { return eventsAfterDetach.load() > 200; }));
    stop = true;
    for (std::thread& t : workers)
        t.join();

    EXPECT_EQ(shared.runningAtDetach.load(), 0);
    EXPECT_EQ(shared.lateCalls.load(), 0);
    EXPECT_EQ(shared.calls.load(), callsAtDelete);
    EXPECT_EQ(aborts.load(), 0);
    EXPECT_EQ(cell->lockPointer(), nullptr);
    EXPECT_EQ(cell->getRefCount(), 1);
    cell->decRefCount();
}

namespace {

// Records on which thread the events came, and counts the ones that reach it.
class ThreadRecorder : public VnBaseProgress {
public:
    struct Shared {
        std::mutex m;
        std::vector<std::thread::id> threads;
        std::atomic<int> abortChecks{0};
        std::atomic<int> completed{0};
        std::atomic<bool> answerAbort{false};
    };
    explicit ThreadRecorder(Shared* s) : m_shared(s) {}
    ~ThreadRecorder() override { detachProgressImpl(); }

    using VnBaseProgress::AbortCheck;
    bool AbortCheck() override
    {
        {
            std::lock_guard<std::mutex> g(m_shared->m);
            m_shared->threads.push_back(std::this_thread::get_id());
        }
        m_shared->abortChecks++;
        return m_shared->answerAbort.load();
    }
    void TaskCompleted(VnTask&) override { m_shared->completed++; }

private:
    Shared* m_shared;
};

bool allOn(ThreadRecorder::Shared& s, std::thread::id id, bool expectSame)
{
    std::lock_guard<std::mutex> g(s.m);
    if (s.threads.empty())
        return false;
    for (std::thread::id t : s.threads)
        if ((t == id) != expectSame)
            return false;
    return true;
}

}  // namespace

TEST(CallbackTest, BlockingCallReportsOnTheCallersThreadAndAborts)
{
    ThreadRecorder::Shared shared;
    shared.answerAbort = true;
    ThreadRecorder recorder(&shared);
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    Gate gate;  // never opened: only the abort ends the call
    VnBaseCb cb(recorder.getProgressImpl());
    EXPECT_FALSE(worker->Block(&gate, &cb));
    EXPECT_TRUE(allOn(shared, std::this_thread::get_id(), true));
    EXPECT_NE(lastError(worker.get()).find("Aborted"), std::string::npos);
}

TEST(CallbackTest, TaskReportsOnAWorkerAndSurvivesTheObjectsDestruction)
{
    ThreadRecorder::Shared shared;
    ThreadRecorder* recorder = new ThreadRecorder(&shared);
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    Gate gate;
    Ref<ClsTask> task(makeBlockTask(worker.get(), &gate));
    ASSERT_TRUE(task->setAppProgressEvent(VnBaseCb::createNewObject(recorder->getProgressImpl())));
    ASSERT_TRUE(task->Run()) << lastError(task.get());
    ASSERT_TRUE(waitFor([&] { return shared.abortChecks.load() > 2; }));
    EXPECT_TRUE(allOn(shared, std::this_thread::get_id(), false));

    delete recorder;
    const int checksAtDelete = shared.abortChecks.load();
    // The task carries on; its events now reach nothing.
    shared.answerAbort = true;
    Psdk::sleepMs(60);
    EXPECT_EQ(task->get_StatusInt(), kTaskRunning);
    gate.open();
    ASSERT_TRUE(task->Wait(60000, nullptr));
    EXPECT_TRUE(task->get_TaskSuccess()) << lastError(task.get());
    // TaskCompleted would follow the final state: look once the worker has
    // let go of the task, which it does after the event.
    ASSERT_TRUE(waitFor([&] { return task->getRefCount() == 1; }));
    EXPECT_EQ(shared.abortChecks.load(), checksAtDelete);
    EXPECT_EQ(shared.completed.load(), 0);
}

namespace {

// Inside TaskCompleted the reported task refuses, on the callback's thread,
// to be waited for, rerun or canceled. With a release line to wait for, the
// callback stays inside until the test adds it.
class CompletionProbe : public VnBaseProgress {
public:
    explicit CompletionProbe(bool holdUntilReleased = false) : m_hold(holdUntilReleased) {}
    ~CompletionProbe() override { detachProgressImpl(); }
    void TaskCompleted(VnTask& task) override
    {
        bool waited = task.Wait(60000);
        bool ran = task.Run();
        bool canceled = task.Cancel();
        bool finished = task.get_Finished();
        m_rec.add(std::string("inside wait=") + (waited ? "1" : "0") + " run=" + (ran ? "1" : "0") +
                  " cancel=" + (canceled ? "1" : "0") + " finished=" + (finished ? "1" : "0"));
        if (m_hold)
            m_rec.waitFor("release");
        m_rec.add("leaving");
    }
    vorntest::EventRecord m_rec;

private:
    const bool m_hold;
};

// Lets a held callback go however the test ends.
struct Release {
    vorntest::EventRecord& rec;
    ~Release() { rec.add("release"); }
};

}  // namespace

TEST(CallbackTest, TaskCompletedCannotWaitForRestartOrCancelItsTask)
{
    CompletionProbe probe;
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    Ref<ClsTask> task(makeTask(worker.get(), fn_testworker_double));
    task->pushIntArg(21);
    ASSERT_TRUE(task->setAppProgressEvent(VnBaseCb::createNewObject(probe.getProgressImpl())));
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(probe.m_rec.waitFor("leaving"));
    EXPECT_EQ(probe.m_rec.lines(), (std::vector<std::string>{"inside wait=0 run=0 cancel=0 finished=1", "leaving"}));
    EXPECT_EQ(task->GetResultInt(), 42);
    // The temporary face gave its reference back, after the mark was lifted.
    ASSERT_TRUE(waitFor([&] { return task->getRefCount() == 1; }));
    EXPECT_FALSE(task->isInCompletionCallback());
}

// The mark is the callback thread's: while TaskCompleted runs on the worker,
// another thread's Wait sees the finished task and returns true at once.
TEST(CallbackTest, OtherThreadsWaitForATaskWhoseCallbackIsRunning)
{
    CompletionProbe probe(true);
    Ref<ClsTestWorker> worker(new ClsTestWorker());
    Ref<ClsTask> task(makeTask(worker.get(), fn_testworker_double));
    task->pushIntArg(4);
    ASSERT_TRUE(task->setAppProgressEvent(VnBaseCb::createNewObject(probe.getProgressImpl())));
    Release release{probe.m_rec};
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(probe.m_rec.waitFor("inside"));

    EXPECT_FALSE(task->isInCompletionCallback());
    EXPECT_TRUE(task->Wait(60000, nullptr)) << lastError(task.get());
    EXPECT_NE(lastError(task.get()).find("endingTaskStatus"), std::string::npos);
    EXPECT_TRUE(task->get_Finished());
    EXPECT_EQ(task->GetResultInt(), 8);
    EXPECT_EQ(probe.m_rec.count("leaving"), 0) << "the callback is still held";

    probe.m_rec.add("release");
    ASSERT_TRUE(probe.m_rec.waitFor("leaving"));
    EXPECT_EQ(probe.m_rec.count("inside wait=0 run=0 cancel=0 finished=1"), 1)
        << "on its own thread the callback is still refused";
}
