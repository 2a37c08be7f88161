// The public task and task-chain faces: what each face adds over the
// implementation (LastMethodSuccess, the callback cell, ownership of the
// implementation and of the callback object).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskChain.h"
#include "VnTaskChainW.h"
#include "VnTaskW.h"
#include "frame/ClsTaskChain.h"
#include "test_task_support.h"

using namespace tasktest;

namespace {

// Counts abort checks and answers them with a chosen value.
class AbortCounter : public VnBaseProgress {
public:
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    ~AbortCounter() override { detachProgressImpl(); }
    bool AbortCheck() override
    {
        checks++;
        return answer;
    }
    std::atomic<int> checks{0};
    bool answer = false;
};

class FlagOnDestroyW : public VnBaseProgressW {
public:
    explicit FlagOnDestroyW(bool* destroyed) : m_destroyed(destroyed) {}
    ~FlagOnDestroyW() override
    {
        detachProgressImpl();
        *m_destroyed = true;
    }

private:
    bool* m_destroyed;
};

ClsTask* implOf(VnTask& t) { return static_cast<ClsTask*>(t.getImpl()); }
ClsTask* implOfW(VnTaskW& t) { return static_cast<ClsTask*>(t.getImpl()); }

class TaskFaces : public ::testing::Test {
protected:
    void SetUp() override { worker.reset(new ClsTestWorker()); }
    void TearDown() override { gate.open(); }
    Ref<ClsTestWorker> worker;
    Gate gate;
};

}  // namespace

TEST_F(TaskFaces, ResultOfARunReadThroughTheFace)
{
    VnTask task;
    ClsTask* impl = makeTask(worker.get(), fn_testworker_double);
    impl->pushIntArg(21);
    task.inject(impl);
    ASSERT_TRUE(task.Run()) << task.lastErrorText();
    ASSERT_TRUE(task.Wait(30000)) << task.lastErrorText();
    EXPECT_TRUE(task.get_Finished());
    EXPECT_EQ(task.get_StatusInt(), kTaskCompleted);
    EXPECT_STREQ(task.status(), "completed");
    EXPECT_EQ(task.GetResultInt(), 42);
    EXPECT_EQ(std::string(task.resultType()), "int");
    EXPECT_GT(task.get_TaskId(), 0);
}

// Members that report no success of their own leave the flag as the table
// says, whatever the flag was before.
TEST_F(TaskFaces, LastMethodSuccessAfterEachMember)
{
    struct Case {
        const char* name;
        std::function<void(VnTask&)> call;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Cancel of a finished task", [](VnTask& t) { t.Cancel(); }, false},
        {"GetResultBool", [](VnTask& t) { t.GetResultBool(); }, false},
        {"GetResultInt", [](VnTask& t) { t.GetResultInt(); }, false},
        {"ClearProgressLog", [](VnTask& t) { t.ClearProgressLog(); }, true},
        {"RemoveProgressInfo", [](VnTask& t) { t.RemoveProgressInfo(0); }, true},
        {"SleepMs", [](VnTask& t) { t.SleepMs(1); }, true},
        {"GetResultString without a string", [](VnTask& t) {
             VnString s;
             t.GetResultString(s);
         }, false},
        {"Wait on a finished task", [](VnTask& t) { t.Wait(1000); }, true},
    };
    VnTask task;
    ClsTask* impl = makeTask(worker.get(), fn_testworker_double);
    impl->pushIntArg(1);
    task.inject(impl);
    ASSERT_TRUE(task.RunSynchronously()) << task.lastErrorText();
    for (const Case& c : cases) {
        for (bool before : {false, true}) {
            task.put_LastMethodSuccess(before);
            c.call(task);
            EXPECT_EQ(task.get_LastMethodSuccess(), c.expected) << c.name << " (flag was " << before << ")";
        }
    }
}

TEST_F(TaskFaces, GetResultIntOnADamagedImplementationIsMinusOne)
{
    VnTask task;
    ClsTask* impl = makeTask(worker.get(), fn_testworker_double);
    impl->pushIntArg(5);
    task.inject(impl);
    ASSERT_TRUE(task.RunSynchronously());
    ASSERT_EQ(task.GetResultInt(), 10);
    impl->m_clsMagic = 0;
    EXPECT_EQ(task.GetResultInt(), -1);
    impl->m_clsMagic = ClsBaseI::kMagic;

    VnTaskW wide;
    ClsTask* wimpl = makeTask(worker.get(), fn_testworker_double);
    wimpl->pushIntArg(5);
    wide.inject(wimpl);
    ASSERT_TRUE(wide.RunSynchronously());
    wimpl->m_clsMagic = 0;
    EXPECT_EQ(wide.GetResultInt(), -1) << "a damaged object must never be called into";
    wimpl->m_clsMagic = ClsBaseI::kMagic;
}

TEST_F(TaskFaces, UserDataKeepsCharactersAboveTheBasicPlane)
{
    const char* utf8 = "ab\xF0\x9F\x98\x80z";
    VnTask task;
    task.put_UserData(utf8);
    EXPECT_STREQ(task.userData(), utf8);

    VnTaskW wide;
    const wchar_t wtext[] = {L'a', static_cast<wchar_t>(0x1F600), L'z', 0};
    wide.put_UserData(wtext);
    EXPECT_EQ(std::wstring(wide.userData()), std::wstring(wtext));
    VnString s;
    wide.get_UserData(s);
    EXPECT_STREQ(s.getUtf8(), "a\xF0\x9F\x98\x80z");
}

TEST_F(TaskFaces, WaitPassesTheCallbackObjectAndStopsWhenItIsCleared)
{
    VnTask task;
    task.inject(makeBlockTask(worker.get(), &gate));
    task.put_HeartbeatMs(5);
    ASSERT_TRUE(task.Run());

    AbortCounter cb;
    cb.answer = true;
    task.put_EventCallbackObject(&cb);
    EXPECT_EQ(task.get_EventCallbackObject(), &cb);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(task.Wait(30000)) << "the callback's abort ends the wait";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_GT(cb.checks.load(), 0);

    task.put_EventCallbackObject(nullptr);
    EXPECT_EQ(task.get_EventCallbackObject(), nullptr);
    int before = cb.checks.load();
    EXPECT_FALSE(task.Wait(50));
    EXPECT_EQ(cb.checks.load(), before) << "a cleared callback object still received events";

    gate.open();
    EXPECT_TRUE(task.Wait(30000)) << task.lastErrorText();
}

TEST_F(TaskFaces, DestroyedCallbackObjectReadsAsNull)
{
    VnTask task;
    VnTaskChain chain;
    {
        AbortCounter cb;
        task.put_EventCallbackObject(&cb);
        chain.put_EventCallbackObject(&cb);
        EXPECT_EQ(task.get_EventCallbackObject(), &cb);
        EXPECT_EQ(chain.get_EventCallbackObject(), &cb);
    }
    EXPECT_EQ(task.get_EventCallbackObject(), nullptr);
    EXPECT_EQ(chain.get_EventCallbackObject(), nullptr);
}

TEST_F(TaskFaces, WideFaceDeletesTheCallbackObjectOnlyWhenItOwnsIt)
{
    struct Case {
        const char* name;
        bool owns;
    };
    for (const Case& c : {Case{"owning task", true}, Case{"lending task", false}}) {
        bool destroyed = false;
        FlagOnDestroyW* cb = new FlagOnDestroyW(&destroyed);
        {
            VnTaskW task(c.owns);
            task.put_EventCallbackObject(cb);
        }
        EXPECT_EQ(destroyed, c.owns) << c.name;
        if (!c.owns)
            delete cb;
    }
    for (const Case& c : {Case{"owning chain", true}, Case{"lending chain", false}}) {
        bool destroyed = false;
        FlagOnDestroyW* cb = new FlagOnDestroyW(&destroyed);
        VnTaskChainW* chain = VnTaskChainW::createNew(c.owns);
        ASSERT_NE(chain, nullptr);
        chain->put_EventCallbackObject(cb);
        delete chain;
        EXPECT_EQ(destroyed, c.owns) << c.name;
        if (!c.owns)
            delete cb;
    }
}

TEST_F(TaskFaces, WideInjectForgetsADamagedImplementation)
{
    ClsTask* first = ClsTask::createNewCls();
    first->incRefCount();  // the test's own reference
    VnTaskW task;
    task.inject(first);
    ASSERT_EQ(first->getRefCount(), 2);
    first->m_clsMagic = 0;
    task.inject(ClsTask::createNewCls());
    EXPECT_EQ(first->getRefCount(), 2) << "a damaged implementation was released";
    first->m_clsMagic = ClsBaseI::kMagic;
    first->decRefCount();
    first->decRefCount();

    // An intact one is released as usual.
    ClsTask* second = ClsTask::createNewCls();
    second->incRefCount();
    task.inject(second);
    task.inject(ClsTask::createNewCls());
    EXPECT_EQ(second->getRefCount(), 1);
    second->decRefCount();
}

TEST_F(TaskFaces, ChainAppendGetTaskAndRun)
{
    VnTaskChain chain;
    chain.put_Utf8(false);
    VnTask a, b;
    a.inject(makeTask(worker.get(), fn_testworker_double));
    implOf(a)->pushIntArg(3);
    b.inject(makeTask(worker.get(), fn_testworker_double));
    implOf(b)->pushIntArg(4);
    ASSERT_TRUE(chain.Append(a)) << chain.lastErrorText();
    ASSERT_TRUE(chain.Append(b)) << chain.lastErrorText();
    EXPECT_EQ(chain.get_NumTasks(), 2);
    EXPECT_TRUE(chain.get_StopOnFailedTask());

    chain.put_LastMethodSuccess(true);
    EXPECT_EQ(chain.GetTask(5), nullptr);
    EXPECT_FALSE(chain.get_LastMethodSuccess());
    EXPECT_EQ(chain.GetTask(-1), nullptr);

    VnTask* got = chain.GetTask(1);
    ASSERT_NE(got, nullptr);
    EXPECT_TRUE(chain.get_LastMethodSuccess());
    EXPECT_EQ(got->get_TaskId(), b.get_TaskId());
    EXPECT_FALSE(got->get_Utf8()) << "the new face takes the caller's Utf8 setting";

    ASSERT_TRUE(chain.Run()) << chain.lastErrorText();
    ASSERT_TRUE(chain.Wait(30000)) << chain.lastErrorText();
    EXPECT_TRUE(chain.get_Finished());
    EXPECT_EQ(got->GetResultInt(), 8);
    EXPECT_EQ(a.GetResultInt(), 6);
    delete got;
    // The chain keeps its own reference: the task outlives the deleted face.
    EXPECT_EQ(b.GetResultInt(), 8);
}

TEST_F(TaskFaces, WideChainAppendsAndHandsOutWideTasks)
{
    VnTaskChainW chain;
    VnTaskW a;
    a.inject(makeTask(worker.get(), fn_testworker_double));
    implOfW(a)->pushIntArg(10);
    ASSERT_TRUE(chain.Append(a));
    EXPECT_EQ(chain.get_NumTasks(), 1);
    ASSERT_TRUE(chain.RunSynchronously());
    VnTaskW* got = chain.GetTask(0);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->GetResultInt(), 20);
    delete got;
    EXPECT_EQ(chain.GetTask(1), nullptr);
}

TEST_F(TaskFaces, ChainRefusesADamagedTask)
{
    VnTaskChain chain;
    VnTask a;
    a.inject(makeTask(worker.get(), fn_testworker_double));
    implOf(a)->m_clsMagic = 0;
    EXPECT_FALSE(chain.Append(a));
    EXPECT_FALSE(chain.get_LastMethodSuccess());
    EXPECT_EQ(chain.get_NumTasks(), 0);
    implOf(a)->m_clsMagic = ClsBaseI::kMagic;
}
