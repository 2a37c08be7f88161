// Task chains: tasks run in append order on one worker, StopOnFailedTask,
// cancel while queued or running, and running a chain again.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "frame/ClsTaskChain.h"
#include "frame/vnThreadPool.h"
#include "test_task_support.h"

using namespace tasktest;

namespace {

// Appends argument 0 to the order log of argument 1 and records the result
// chosen by argument 2: 0 bool true, 1 bool false, 2 int -1.
struct OrderLog {
    std::mutex m;
    std::vector<int> order;
    void add(int v)
    {
        std::lock_guard<std::mutex> g(m);
        order.push_back(v);
    }
    std::vector<int> get()
    {
        std::lock_guard<std::mutex> g(m);
        return order;
    }
};

bool fn_testworker_step(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    auto* log = reinterpret_cast<OrderLog*>(static_cast<intptr_t>(task->getInt64Arg(1)));
    log->add(task->getIntArg(0));
    switch (task->getIntArg(2)) {
    case 1: task->setBoolStatusResult(false); break;
    case 2: task->setIntResult(-1); break;
    default: task->setBoolStatusResult(true); break;
    }
    return true;
}

// Holds a task's TaskCompleted on its worker until the record has a
// "release" line.
class HoldingEvent : public ProgressEvent {
public:
    explicit HoldingEvent(vorntest::EventRecord* rec) : m_rec(rec) {}
    void pevTaskCompleted(ClsTask* task) override
    {
        std::string id = std::to_string(task->get_TaskId());
        m_rec->add("entered " + id);
        m_rec->waitFor("release");
        m_rec->add("left " + id);
    }

private:
    vorntest::EventRecord* m_rec;
};

// Runs f at scope end, however the test leaves it.
class OnExit {
public:
    explicit OnExit(std::function<void()> f) : m_f(std::move(f)) {}
    ~OnExit() { m_f(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    std::function<void()> m_f;
};

class ChainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        caller.reset(new ClsTestWorker());
        chain.reset(ClsTaskChain::createNewCls());
    }

    ClsTask* step(int n, int outcome)
    {
        ClsTask* t = ClsTask::createNewCls();
        t->setAppProgressEvent(new RecordingEvent(&shared));
        t->pushIntArg(n);
        t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(&order)));
        t->pushIntArg(outcome);
        t->setTaskFunction(caller.get(), fn_testworker_step);
        tasks.emplace_back(new Ref<ClsTask>(t));
        return t;
    }

    void appendSteps(const std::vector<int>& outcomes)
    {
        for (size_t i = 0; i < outcomes.size(); ++i)
            ASSERT_TRUE(chain->Append(*step(static_cast<int>(i) + 1, outcomes[i])));
    }

    Ref<ClsTestWorker> caller;
    Ref<ClsTaskChain> chain;
    RecordingEvent::Shared shared;
    OrderLog order;
    std::vector<std::unique_ptr<Ref<ClsTask>>> tasks;
};

struct StopCase {
    const char* name;
    std::vector<int> outcomes;
    bool stopOnFailed;
    std::vector<int> expectedOrder;
    const char* chainStatus;
};

TEST_F(ChainTest, StopOnFailedTask)
{
    const std::vector<StopCase> cases = {
        {"allSucceed", {0, 0, 0}, true, {1, 2, 3}, "completed"},
        {"secondFailsAndStops", {0, 1, 0}, true, {1, 2}, "aborted"},
        {"secondFailsWithoutStop", {0, 1, 0}, false, {1, 2, 3}, "completed"},
        {"intResultNeverStops", {0, 2, 0}, true, {1, 2, 3}, "completed"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tasks.clear();
        order.order.clear();
        chain->put_StopOnFailedTask(c.stopOnFailed);
        appendSteps(c.outcomes);
        ASSERT_TRUE(chain->Run()) << lastError(chain.get());
        ASSERT_TRUE(chain->Wait(60000, nullptr));
        // The chain's final state follows its last task's TaskCompleted, so
        // every event of the run is in when its Wait returns.
        EXPECT_EQ(order.get(), c.expectedOrder);
        EXPECT_EQ(statusOf(chain.get()), c.chainStatus);
        for (size_t i = 0; i < tasks.size(); ++i) {
            ClsTask* t = tasks[i]->get();
            bool ran = i < c.expectedOrder.size();
            EXPECT_EQ(t->get_StatusInt(), ran ? kTaskCompleted : kTaskLoaded) << "task " << i;
            EXPECT_EQ(completedCount(shared, t->get_TaskId()), ran ? 1 : 0) << "task " << i;
        }
    }
}

TEST_F(ChainTest, NewChainAndAppend)
{
    EXPECT_EQ(statusOf(chain.get()), "empty");
    EXPECT_TRUE(chain->get_StopOnFailedTask());
    EXPECT_TRUE(chain->get_Inert());
    EXPECT_EQ(chain->get_NumTasks(), 0);
    EXPECT_FALSE(chain->Run());
    std::string log = lastError(chain.get());
    EXPECT_NE(log.find("A task chain can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(log.find("empty"), std::string::npos);
    EXPECT_FALSE(chain->Cancel()) << "a chain that has not run cannot be canceled";
    EXPECT_FALSE(chain->Wait(0, nullptr));

    ClsTask* t = step(1, 0);
    int before = t->getRefCount();
    ASSERT_TRUE(chain->Append(*t));
    EXPECT_EQ(t->getRefCount(), before + 1);
    EXPECT_EQ(statusOf(chain.get()), "loaded");
    EXPECT_EQ(chain->get_NumTasks(), 1);

    Ref<ClsTask> got(chain->GetTask(0));
    EXPECT_EQ(got.get(), t);
    EXPECT_EQ(t->getRefCount(), before + 2) << "GetTask gives the caller a reference";
    EXPECT_EQ(chain->GetTask(5), nullptr);
    EXPECT_EQ(chain->GetTask(-1), nullptr);

    Ref<ClsTaskChain> other(ClsTaskChain::createNewCls());
    EXPECT_FALSE(other->Append(*t));
    EXPECT_NE(lastError(other.get()).find("Task is already contained in a task chain."), std::string::npos);
    EXPECT_EQ(other->get_NumTasks(), 0);
}

TEST_F(ChainTest, RunSynchronouslyAndRunAgainAfterAppend)
{
    appendSteps({0, 0});
    ASSERT_TRUE(chain->RunSynchronously());
    EXPECT_EQ(order.get(), (std::vector<int>{1, 2}));
    EXPECT_EQ(statusOf(chain.get()), "completed");
    EXPECT_FALSE(chain->Run()) << "a finished chain is not loaded";

    // Appending makes the chain loaded again, and every task runs again.
    ASSERT_TRUE(chain->Append(*step(3, 0)));
    EXPECT_EQ(statusOf(chain.get()), "loaded");
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(chain->Wait(60000, nullptr));
    EXPECT_EQ(order.get(), (std::vector<int>{1, 2, 1, 2, 3}));
    EXPECT_EQ(completedCount(shared, tasks[0]->get()->get_TaskId()), 2);
}

TEST_F(ChainTest, WaitReturnsOnlyAfterTheLastTaskCompletedHasReturned)
{
    vorntest::EventRecord rec;
    appendSteps({0});
    ClsTask* last = step(2, 0);
    last->setAppProgressEvent(new HoldingEvent(&rec));
    ASSERT_TRUE(chain->Append(*last));
    OnExit release([&] {
        rec.add("release");
        chain->Wait(60000, nullptr);
    });
    ASSERT_TRUE(chain->Run());
    ASSERT_TRUE(rec.waitFor("entered"));

    // The task is finished and its own Wait says so; the chain is not.
    EXPECT_EQ(last->get_StatusInt(), kTaskCompleted);
    EXPECT_TRUE(last->Wait(60000, nullptr));
    EXPECT_FALSE(chain->Wait(20, nullptr)) << "the chain's Wait returned while a TaskCompleted ran";
    EXPECT_EQ(chain->get_StatusInt(), kTaskRunning);
    EXPECT_FALSE(chain->get_Finished());

    rec.add("release");
    ASSERT_TRUE(chain->Wait(60000, nullptr));
    EXPECT_EQ(rec.count("left"), 1) << "the callback returned before the chain's Wait did";
    EXPECT_EQ(completedCount(shared, tasks[0]->get()->get_TaskId()), 1);
    EXPECT_EQ(statusOf(chain.get()), "completed");
}

TEST_F(ChainTest, CancelWhileQueuedRunsNothing)
{
    if (_vnThreadPool::numWorkerThreads() > 0)
        GTEST_SKIP() << "needs a process whose pool has no workers yet";
    _vnThreadPool::setThreadPoolSize(1);
    Gate gate;
    Ref<ClsTestWorker> blockCaller(new ClsTestWorker());
    Ref<ClsTask> blocker(makeBlockTask(blockCaller.get(), &gate));
    ASSERT_TRUE(blocker->Run());
    ASSERT_TRUE(waitFor([&] { return blocker->get_StatusInt() == kTaskRunning; }));

    appendSteps({0, 0});
    ASSERT_TRUE(chain->Run());
    EXPECT_EQ(statusOf(chain.get()), "queued");
    EXPECT_TRUE(chain->Cancel());
    EXPECT_EQ(statusOf(chain.get()), "canceled");
    EXPECT_FALSE(chain->Run());
    EXPECT_NE(lastError(chain.get()).find("This task chain has already been canceled."), std::string::npos);

    gate.open();
    ASSERT_TRUE(blocker->Wait(60000, nullptr));
    ASSERT_TRUE(chain->Wait(60000, nullptr));
    // Let the pool pass the chain to the worker and drop it.
    EXPECT_TRUE(waitFor([] { return _vnThreadPool::numWaitingTasks() == 0; }));
    EXPECT_TRUE(order.get().empty());
    EXPECT_EQ(statusOf(chain.get()), "canceled");
    for (auto& t : tasks)
        EXPECT_EQ(t->get()->get_StatusInt(), kTaskLoaded);
    _vnThreadPool::setThreadPoolSize(100);
}

struct RunningCancelCase {
    const char* name;
    bool stopOnFailed;
    const char* chainStatus;
    bool lastRan;
};

TEST_F(ChainTest, CancelWhileRunningAbortsTheCurrentTask)
{
    const std::vector<RunningCancelCase> cases = {
        {"stopsTheChain", true, "aborted", false},
        {"chainGoesOn", false, "completed", true},
    };
    for (const RunningCancelCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        tasks.clear();
        order.order.clear();
        chain->put_StopOnFailedTask(c.stopOnFailed);
        Gate gate;
        Ref<ClsTestWorker> blockCaller(new ClsTestWorker());
        Ref<ClsTask> blocker(makeBlockTask(blockCaller.get(), &gate));
        ASSERT_TRUE(chain->Append(*step(1, 0)));
        ASSERT_TRUE(chain->Append(*blocker));
        ASSERT_TRUE(chain->Append(*step(3, 0)));

        ASSERT_TRUE(chain->Run());
        ASSERT_TRUE(waitFor([&] { return blocker->get_StatusInt() == kTaskRunning; }));
        EXPECT_EQ(chain->get_StatusInt(), kTaskRunning);
        EXPECT_TRUE(chain->Cancel());
        ASSERT_TRUE(chain->Wait(60000, nullptr));
        EXPECT_EQ(statusOf(blocker.get()), "aborted");
        EXPECT_FALSE(blocker->get_TaskSuccess());
        EXPECT_EQ(statusOf(chain.get()), c.chainStatus);
        EXPECT_EQ(order.get(), c.lastRan ? (std::vector<int>{1, 3}) : (std::vector<int>{1}));
    }
}

}  // namespace
