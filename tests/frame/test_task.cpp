// Asynchronous tasks: recording of arguments and results, the state machine,
// Run / RunSynchronously / Wait / Cancel, aborts and the completion event.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "frame/vnThreadPool.h"
#include "test_task_support.h"

using namespace tasktest;

namespace {

// Records which thread the body runs on. Argument 0 carries the address of a std::thread::id as a
// 64-bit integer, so the test must keep that variable alive until the body has run.
bool fn_testworker_threadid(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    auto* out = reinterpret_cast<std::thread::id*>(static_cast<intptr_t>(task->getInt64Arg(0)));
    *out = std::this_thread::get_id();
    // A boolean status result also decides the task's success, which the tests read back through
    // get_TaskSuccess.
    task->setBoolStatusResult(true);
    return true;
}

// Reports progress through the task's own event.
bool fn_testworker_progress(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    ProgressEvent* ev = task->getTaskProgressEvent();
    bool abort = false;
    // The abort answer is not looked at, so this body runs to its end whatever the event says.
    ev->pevPercentDone(37, abort);
    ev->pevProgressInfo("fileName", "a.txt");
    ev->pevProgressInfo("bytes", "1234");
    task->setBoolStatusResult(true);
    return true;
}

class TaskTest : public ::testing::Test {
protected:
    // Each test gets a fresh caller, so reference counts and the last-method flag do not carry
    // over from another test.
    void SetUp() override { caller.reset(new ClsTestWorker()); }
    Ref<ClsTestWorker> caller;
};

// ---- recording arguments ----

TEST_F(TaskTest, ArgumentsAreReadBackByPositionAndKind)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    DataBuffer bytes;
    bytes.append("\x01\x02\x03", 3);

    ASSERT_TRUE(t->pushStringArg("h\xC3\xA9llo", true));
    ASSERT_TRUE(t->pushIntArg(-42));
    // -5000000000 does not fit in 32 bits, so a getter or a store that narrowed the value would be
    // caught.
    ASSERT_TRUE(t->pushInt64Arg(-5000000000LL));
    // 4000000000 is above the signed 32-bit maximum of 2147483647 but still fits an unsigned long
    // of 32 bits, so the line works whatever the platform's long size.
    ASSERT_TRUE(t->pushULongArg(4000000000UL));
    ASSERT_TRUE(t->pushBoolArg(true));
    ASSERT_TRUE(t->pushBinaryArg_copy(bytes));
    ASSERT_TRUE(t->pushStringArgW(L"w\U0001F600"));
    // D83D DE00 is a surrogate pair: 0x10000 + (0x3D << 10) + 0x200 gives U+1F600, which comes
    // back as the four UTF-8 bytes F0 9F 98 80. The closing 0 ends the string, as no length is
    // passed.
    const unsigned short u16[] = {0x0041, 0xD83D, 0xDE00, 0};
    ASSERT_TRUE(t->pushStringArgU(u16));

    // Kind codes in the order of the pushes. The narrow, wide and 16-bit strings all end up as
    // kind 5, so the way a string was pushed is not kept.
    const int kinds[] = {5, 1, 2, 3, 4, 6, 5, 5};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(t->getArgType(i), kinds[i]) << "argument " << i;
    // Eight arguments occupy 0 to 7, so 8 is the first position past the end. It answers 0, as a
    // negative position does, and 0 is the code of none of the recorded arguments.
    EXPECT_EQ(t->getArgType(8), 0);
    EXPECT_EQ(t->getArgType(-1), 0);

    XString s;
    ASSERT_TRUE(t->getStringArg(0, s));
    EXPECT_EQ(text(s), "h\xC3\xA9llo");
    EXPECT_EQ(t->getIntArg(1), -42);
    EXPECT_EQ(t->getInt64Arg(2), -5000000000LL);
    EXPECT_EQ(t->getULongArg(3), 4000000000UL);
    EXPECT_TRUE(t->getBoolArg(4));
    ASSERT_TRUE(t->getStringArg(6, s));
    EXPECT_EQ(text(s), "w\xF0\x9F\x98\x80");
    ASSERT_TRUE(t->getStringArg(7, s));
    EXPECT_EQ(text(s), "A\xF0\x9F\x98\x80");

    // The copy left the caller's bytes in place.
    EXPECT_EQ(bytes.getSize(), 3u);

    // A getter of another kind, or past the end, yields nothing.
    EXPECT_EQ(t->getIntArg(0), 0);
    // Argument 1 is an int, and even so it is not widened to 64 bits: the kind must match exactly.
    EXPECT_EQ(t->getInt64Arg(1), 0);
    EXPECT_FALSE(t->getBoolArg(1));
    // s still holds the text of argument 7 at this point, so finding it empty afterwards shows
    // that a failed getter clears its output.
    EXPECT_FALSE(t->getStringArg(1, s));
    EXPECT_TRUE(s.isEmpty());
    EXPECT_FALSE(t->getStringArg(99, s));
    DataBuffer out;
    EXPECT_FALSE(t->getBinaryArg(0, out));
    EXPECT_EQ(t->getObjectArg(0), nullptr);
}

TEST_F(TaskTest, ByteArgumentsMoveOrCopy)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    DataBuffer moved;
    moved.append("abc", 3);
    ASSERT_TRUE(t->pushBinaryArg(moved));
    EXPECT_EQ(moved.getSize(), 0u) << "pushBinaryArg takes the bytes";

    DataBuffer out;
    // Reading a byte argument moves the bytes out of the task, so a task body gets them once.
    ASSERT_TRUE(t->getBinaryArg(0, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData2()), out.getSize()), "abc");
    // The argument gave its bytes away.
    DataBuffer again;
    // The buffer starts with a byte in it so that the size of 0 below proves it was emptied. The
    // second read still returns true, because the argument is still of the bytes kind.
    again.append("x", 1);
    ASSERT_TRUE(t->getBinaryArg(0, again));
    EXPECT_EQ(again.getSize(), 0u);
}

TEST_F(TaskTest, NullStringArgumentsAndObjectArguments)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    // A refused push records nothing: the next string lands at position 0 and the object at
    // position 1.
    EXPECT_FALSE(t->pushXStringArg(nullptr));
    // Unlike the null XString, a null char pointer is accepted and recorded as an empty string.
    ASSERT_TRUE(t->pushStringArg(nullptr, true));
    XString s;
    EXPECT_TRUE(t->getStringArg(0, s));
    EXPECT_TRUE(s.isEmpty());

    Ref<ClsTestWorker> arg(new ClsTestWorker());
    // The counts are compared with this starting value, so the test does not depend on what a new
    // object's count is.
    int before = arg->getRefCount();
    ASSERT_TRUE(t->pushObjectArg(arg.get()));
    EXPECT_EQ(arg->getRefCount(), before + 1) << "the task holds its own reference";
    EXPECT_EQ(t->getObjectArg(1), arg.get());
    EXPECT_EQ(arg->getRefCount(), before + 1) << "reading adds no reference";

    t.reset(nullptr);
    EXPECT_EQ(arg->getRefCount(), before) << "destroying the task releases it";
}

// ---- results ----

struct ResultCase {
    // The name is more than a label: the loop compares it to decide which getters should succeed,
    // so renaming a case changes what is expected of it.
    const char* name;
    std::function<void(ClsTask&)> record;
    const char* type;
    // True when the kind itself says whether the method succeeded, as a status bool, a string,
    // bytes or an object does.
    bool hasStatus;
    // For a kind without a status the expected answer is true, so here a plain bool of false is
    // not a failure.
    bool status;
    // 0 for every kind that is not an int.
    int intValue;
};

TEST_F(TaskTest, ResultKindsStatusAndGetters)
{
    Ref<ClsTestWorker> obj(new ClsTestWorker(kClsCodeXml));
    const std::vector<ResultCase> cases = {
        {"nothing", [](ClsTask&) {}, "void", false, true, 0},
        {"bool", [](ClsTask& t) { t.setBoolResult(false); }, "bool", false, true, 0},
        {"boolStatusTrue", [](ClsTask& t) { t.setBoolStatusResult(true); }, "bool", true, true, 0},
        {"boolStatusFalse", [](ClsTask& t) { t.setBoolStatusResult(false); }, "bool", true, false, 0},
        {"int", [](ClsTask& t) { t.setIntResult(-7); }, "int", false, true, -7},
        {"intStatusNegative", [](ClsTask& t) { t.setIntStatusResult(-1); }, "int", true, false, -1},
        {"intStatusZero", [](ClsTask& t) { t.setIntStatusResult(0); }, "int", true, true, 0},
        {"int64", [](ClsTask& t) { t.setInt64Result(1LL << 40); }, "int64", false, true, 0},
        {"ulong", [](ClsTask& t) { t.setULongResult(7UL); }, "ulong", false, true, 0},
        {"stringOk",
         [](ClsTask& t) {
             XString x("r\xC3\xA9sult");
             t.setStringResult(true, x);
         },
         "string", true, true, 0},
        {"stringFailed",
         [](ClsTask& t) {
             // Text handed over with a failed status is dropped: the getter returns false and
             // leaves an empty string.
             XString x("ignored");
             t.setStringResult(false, x);
         },
         "string", true, false, 0},
        {"bytes",
         [](ClsTask& t) {
             DataBuffer d;
             // The explicit length keeps the leading zero byte, which a length taken from a C
             // string would lose.
             d.append("\x00\xFF", 2);
             t.setBinaryResult(true, d);
         },
         "bytes", true, true, 0},
        {"object", [&](ClsTask& t) { t.setObjectResult(obj.get()); }, "object", true, true, 0},
        {"nullObject", [](ClsTask& t) { t.setObjectResult(nullptr); }, "object", true, false, 0},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<ClsTask> t(ClsTask::createNewCls());
        c.record(*t);
        XString type;
        t->get_ResultType(type);
        EXPECT_EQ(text(type), c.type);
        EXPECT_EQ(t->resultCarriesStatus(), c.hasStatus);
        // An int recorded with status counts as success at 0 and as failure at -1, while the plain
        // int of -7 carries no verdict.
        EXPECT_EQ(t->getResultStatus(), c.status);

        std::string name = c.name;
        EXPECT_EQ(t->GetResultBool(), name == "boolStatusTrue");
        // Kinds are not converted: the ulong case holds 7, yet its int getter answers 0.
        EXPECT_EQ(t->GetResultInt(), c.intValue);
        XString s;
        EXPECT_EQ(t->GetResultString(s), name == "stringOk");
        EXPECT_EQ(text(s), name == "stringOk" ? "r\xC3\xA9sult" : "");
        DataBuffer d;
        EXPECT_EQ(t->CopyResultBytes(d), name == "bytes");
        EXPECT_EQ(d.getSize(), name == "bytes" ? 2u : 0u);
        // The object was made with this class code, so the null answer in the nullObject case
        // comes from the result and not from a mismatch.
        EXPECT_EQ(t->GetResultObject(kClsCodeXml) != nullptr, name == "object");
    }
}

TEST_F(TaskTest, ResultBytesMoveOutOnceButCopyAlways)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    DataBuffer d;
    d.append("payload", 7);
    t->setBinaryResult(true, d);
    EXPECT_EQ(d.getSize(), 0u) << "the result takes over the bytes";

    DataBuffer copy;
    // The copy has to come before the move below, as it leaves the stored bytes in place for the
    // next getter.
    ASSERT_TRUE(t->CopyResultBytes(copy));
    EXPECT_EQ(copy.getSize(), 7u);
    DataBuffer first;
    ASSERT_TRUE(t->GetResultBytes(first));
    EXPECT_EQ(first.getSize(), 7u);
    DataBuffer second;
    // Filled beforehand so that an untouched buffer would show. The second move still returns
    // true, but the bytes have already gone to first.
    second.append("zz", 2);
    EXPECT_TRUE(t->GetResultBytes(second));
    EXPECT_EQ(second.getSize(), 0u);
}

TEST_F(TaskTest, ResultObjectMatchesClassCodeAndKeepsItsReference)
{
    Ref<ClsTestWorker> obj(new ClsTestWorker(kClsCodeEmail));
    Ref<ClsTask> t(ClsTask::createNewCls());
    int before = obj->getRefCount();
    t->setObjectResult(obj.get());
    EXPECT_EQ(obj->getRefCount(), before + 1);
    EXPECT_EQ(t->GetResultObject(kClsCodeEmail), obj.get());
    // An object of another class is not handed out, so a caller asking for the wrong type gets
    // null instead of a pointer to cast wrongly.
    EXPECT_EQ(t->GetResultObject(kClsCodeXml), nullptr);
    EXPECT_EQ(obj->getRefCount(), before + 1) << "GetResultObject adds no reference";
    t.reset(nullptr);
    EXPECT_EQ(obj->getRefCount(), before);
}

// ---- states ----

TEST_F(TaskTest, NewTaskStatesAndLoading)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    EXPECT_EQ(statusOf(t.get()), "empty");
    // 1 is the numeric form of "empty"; the two getters must agree.
    EXPECT_EQ(t->get_StatusInt(), 1);
    EXPECT_TRUE(t->get_Inert());
    EXPECT_FALSE(t->get_Live());
    EXPECT_FALSE(t->get_Finished());
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_GE(t->get_TaskId(), 0);

    // Without a caller the call changes nothing. With one, the task moves to loaded and takes a
    // reference on the caller, which keeps that object alive until the run.
    t->setTaskFunction(nullptr, fn_testworker_double);
    EXPECT_EQ(statusOf(t.get()), "empty") << "no caller, nothing to run";
    int before = caller->getRefCount();
    t->setTaskFunction(caller.get(), fn_testworker_double);
    EXPECT_EQ(statusOf(t.get()), "loaded");
    // Inert covers both empty and loaded, the two states before a start.
    EXPECT_TRUE(t->get_Inert());
    EXPECT_EQ(caller->getRefCount(), before + 1);

    XString ud("user data \xE2\x82\xAC");
    t->put_UserData(ud);
    XString back;
    t->get_UserData(back);
    EXPECT_EQ(text(back), "user data \xE2\x82\xAC");
}

TEST_F(TaskTest, TaskIdsDiffer)
{
    Ref<ClsTask> a(ClsTask::createNewCls());
    Ref<ClsTask> b(ClsTask::createNewCls());
    EXPECT_NE(a->get_TaskId(), b->get_TaskId());
}

TEST_F(TaskTest, RunSynchronouslyRunsOnTheCallingThreadOnce)
{
    // The event keeps a pointer to this record and the body writes through the address of ranOn,
    // so both are declared before the task and outlive it in this frame.
    RecordingEvent::Shared shared;
    std::thread::id ranOn;
    Ref<ClsTask> t(ClsTask::createNewCls());
    t->setAppProgressEvent(new RecordingEvent(&shared));
    t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(&ranOn)));
    t->setTaskFunction(caller.get(), fn_testworker_threadid);

    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(statusOf(t.get()), "completed");
    EXPECT_TRUE(t->get_Finished());
    EXPECT_TRUE(t->get_TaskSuccess());
    // On the calling thread the event has run before RunSynchronously returns.
    EXPECT_EQ(completedCount(shared, t->get_TaskId()), 1);
    EXPECT_EQ(statusSeen(shared, t->get_TaskId()), kTaskCompleted) << "the event sees the final state";

    // A completed task is no longer in the loaded state, so it is refused, and the log names the
    // state it was found in. The completion count checked below stays at 1, since a refused run
    // fires no event.
    EXPECT_FALSE(t->RunSynchronously()) << "a task runs once";
    EXPECT_NE(lastError(t.get()).find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(lastError(t.get()).find("completed"), std::string::npos);
    EXPECT_EQ(completedCount(shared, t->get_TaskId()), 1);
}

TEST_F(TaskTest, RunOnThePoolAndWait)
{
    RecordingEvent::Shared shared;
    std::thread::id ranOn;
    Ref<ClsTask> t(ClsTask::createNewCls());
    t->setAppProgressEvent(new RecordingEvent(&shared));
    t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(&ranOn)));
    t->setTaskFunction(caller.get(), fn_testworker_threadid);

    ASSERT_TRUE(t->Run()) << lastError(t.get());
    // The worker may already have started or even finished the task by now. The refusal is the
    // same in each case, so the checks below look for the taskState entry and not for a particular
    // state.
    EXPECT_FALSE(t->Run()) << "a queued task refuses a second Run";
    // Taken before Wait, which writes a log of its own on the same task.
    std::string log = lastError(t.get());
    EXPECT_NE(log.find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(log.find("taskState"), std::string::npos);

    // The limit only keeps a stuck task from hanging the test; the call returns as soon as the
    // task is finished.
    ASSERT_TRUE(t->Wait(60000, nullptr));
    EXPECT_EQ(statusOf(t.get()), "completed");
    // Comparing with this thread's id shows that the body ran on a pool thread.
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(t->get_TaskSuccess()) << "visible as soon as Wait returns";
    EXPECT_TRUE(t->GetResultBool());
    // TaskCompleted follows the final state on the worker.
    ASSERT_TRUE(waitCompleted(shared, t->get_TaskId()));
    EXPECT_EQ(completedCount(shared, t->get_TaskId()), 1);
    EXPECT_TRUE(successSeen(shared, t->get_TaskId()));
}

TEST_F(TaskTest, FailedMethodGivesFailedTaskWithItsLog)
{
    // The facade left the caller's flag true after creating the task; the
    // method's own failure must still show.
    caller->put_LastMethodSuccess(true);
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_fail));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(60000, nullptr));
    // "completed" says that the body ran to its end; whether the method worked is a separate
    // answer, given by get_TaskSuccess.
    EXPECT_EQ(statusOf(t.get()), "completed");
    EXPECT_FALSE(t->get_TaskSuccess());
    XString err;
    // The method's log is read from the task's result text, which is separate from the task's own
    // last error used in the other tests.
    t->get_ResultErrorText(err);
    EXPECT_NE(text(err).find("The test method failed on purpose."), std::string::npos);
    EXPECT_NE(text(err).find("Fail"), std::string::npos);
}

TEST_F(TaskTest, PlainIntResultTakesSuccessFromTheCaller)
{
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_double));
    // Arguments may still be pushed after the function is set. 21 goes in as argument 0 and comes
    // back as 42.
    t->pushIntArg(21);
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_EQ(t->GetResultInt(), 42);
    EXPECT_TRUE(t->get_TaskSuccess());
    XString type;
    t->get_ResultType(type);
    EXPECT_EQ(text(type), "int");
}

TEST_F(TaskTest, RunRefusesEmptyAndCanceledTasks)
{
    Ref<ClsTask> empty(ClsTask::createNewCls());
    EXPECT_FALSE(empty->Run());
    std::string log = lastError(empty.get());
    EXPECT_NE(log.find("A task can only be run when it is in the loaded state."), std::string::npos);
    EXPECT_NE(log.find("empty"), std::string::npos);
    // Both ways of running demand the loaded state.
    EXPECT_FALSE(empty->RunSynchronously());

    Ref<ClsTask> canceled(makeTask(caller.get(), fn_testworker_double));
    // The cancel flag has a message of its own, so a log reader can tell this refusal from the one
    // for a wrong state.
    canceled->setCanceled(true);
    EXPECT_FALSE(canceled->Run());
    EXPECT_NE(lastError(canceled.get()).find("This task has already been canceled."), std::string::npos);
}

TEST_F(TaskTest, WaitAndCancelOnTasksThatNeverStarted)
{
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_double));
    // 0 means no limit, so waiting on a task that nobody has started would never end; the call
    // returns false instead.
    EXPECT_FALSE(t->Wait(0, nullptr)) << "a loaded task was never started";
    // The refused Cancel logs the status it found and leaves the task loaded, which is why the run
    // below still succeeds.
    EXPECT_FALSE(t->Cancel());
    EXPECT_NE(lastError(t.get()).find("initialTaskStatus"), std::string::npos);
    EXPECT_EQ(statusOf(t.get()), "loaded");

    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_TRUE(t->Wait(-1, nullptr)) << "a finished task needs no waiting";
    EXPECT_FALSE(t->Cancel()) << "a finished task cannot be canceled";
    EXPECT_EQ(statusOf(t.get()), "completed");
}

TEST_F(TaskTest, CancelOfARunningTaskAbortsIt)
{
    RecordingEvent::Shared shared;
    Gate gate;
    // The gate is never opened in this test, so the body can end only through an abort.
    Ref<ClsTask> t(makeBlockTask(caller.get(), &gate, &shared));
    ASSERT_TRUE(t->Run());
    // Run only queues the task, so the test polls until a worker has picked it up and Cancel is
    // sure to meet a running task.
    ASSERT_TRUE(waitFor([&] { return t->get_StatusInt() == kTaskRunning; }));
    EXPECT_TRUE(t->get_Live());
    EXPECT_EQ(statusOf(t.get()), "running");

    ASSERT_TRUE(t->Cancel());
    ASSERT_TRUE(t->Wait(60000, nullptr));
    // Confirms that the body was ended by the cancel and not by an opened gate.
    EXPECT_FALSE(gate.isOpen());
    EXPECT_EQ(statusOf(t.get()), "aborted");
    EXPECT_TRUE(t->get_Finished());
    EXPECT_FALSE(t->get_TaskSuccess());
    EXPECT_FALSE(t->GetResultBool());
    XString err;
    t->get_ResultErrorText(err);
    EXPECT_NE(text(err).find("Aborted by application callback."), std::string::npos);
    // The completion event writes into shared, which lives in this frame, so the test must not
    // return before the event has run.
    ASSERT_TRUE(waitCompleted(shared, t->get_TaskId()));
    EXPECT_EQ(completedCount(shared, t->get_TaskId()), 1);
    EXPECT_EQ(statusSeen(shared, t->get_TaskId()), kTaskAborted);
}

TEST_F(TaskTest, ApplicationAbortCheckStopsARunningTask)
{
    RecordingEvent::Shared shared;
    // Set before Run, so that the first abort check on the worker already gets this answer.
    shared.answerAbort = true;
    Gate gate;
    Ref<ClsTask> t(makeBlockTask(caller.get(), &gate, &shared));
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(60000, nullptr));
    EXPECT_FALSE(gate.isOpen());
    EXPECT_GT(shared.abortChecks.load(), 0);
    // The method failed because the application said so; the task itself
    // was not asked to abort.
    EXPECT_EQ(statusOf(t.get()), "completed");
    EXPECT_FALSE(t->get_TaskSuccess());
    // Wait returns at the final state; TaskCompleted, which records into
    // this test's frame, follows it.
    ASSERT_TRUE(waitCompleted(shared, t->get_TaskId()));
    EXPECT_EQ(completedCount(shared, t->get_TaskId()), 1);
}

TEST_F(TaskTest, WaitWithALimitReturnsFalseWhileTheTaskRuns)
{
    Gate gate;
    Ref<ClsTask> t(makeBlockTask(caller.get(), &gate));
    ASSERT_TRUE(t->Run());
    // The gate is still closed, so the task cannot finish within the limit and the result does not
    // depend on timing.
    EXPECT_FALSE(t->Wait(30, nullptr));
    // A wait that runs out does not disturb the task.
    EXPECT_TRUE(t->get_Live());
    // Must come before the next Wait, which has no limit and would otherwise never return.
    gate.open();
    EXPECT_TRUE(t->Wait(0, nullptr)) << "0 waits without a limit";
    EXPECT_NE(lastError(t.get()).find("endingTaskStatus"), std::string::npos);
    EXPECT_EQ(statusOf(t.get()), "completed");
    EXPECT_TRUE(t->get_TaskSuccess());
}

TEST_F(TaskTest, WaitEndsWhenItsOwnCallbackAnswersAbort)
{
    Gate gate;
    Ref<ClsTask> t(makeBlockTask(caller.get(), &gate));
    ASSERT_TRUE(t->Run());
    // A second record, given only to the Wait call. The task's own event is not involved, so its
    // body never sees this abort answer.
    RecordingEvent::Shared waitShared;
    waitShared.answerAbort = true;
    RecordingEvent waitEvent(&waitShared);
    // With no time limit and the gate closed, the abort answer is the only way out of the Wait
    // below, so the heartbeat is set to have the callback asked.
    t->put_HeartbeatMs(100);
    EXPECT_FALSE(t->Wait(0, &waitEvent));
    EXPECT_GT(waitShared.abortChecks.load(), 0);
    EXPECT_NE(lastError(t.get()).find("Aborted by app event callback."), std::string::npos);
    EXPECT_TRUE(t->get_Live()) << "aborting the wait leaves the task alone";
    // The body uses the gate in this frame, so it is opened and the task waited for before the
    // test returns.
    gate.open();
    EXPECT_TRUE(t->Wait(60000, nullptr));
}

TEST_F(TaskTest, CompletionCallbackMarkRefusesReentryOnItsThreadOnly)
{
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_double));
    // The mark is set by hand here, so the refusals can be tested without running inside a real
    // completion event.
    t->setInCompletionCallback(true);
    EXPECT_TRUE(t->isInCompletionCallback());
    EXPECT_FALSE(t->Run());
    EXPECT_FALSE(t->RunSynchronously());
    EXPECT_FALSE(t->Wait(0, nullptr));
    // All four calls are refused without touching the state, so the task is still loaded and can
    // be run once the mark is cleared.
    EXPECT_FALSE(t->Cancel());
    EXPECT_EQ(statusOf(t.get()), "loaded");
    t->setInCompletionCallback(false);
    EXPECT_FALSE(t->isInCompletionCallback());
    EXPECT_TRUE(t->RunSynchronously());

    // Marked on this thread, the finished task is still waited for on another.
    t->setInCompletionCallback(true);
    EXPECT_FALSE(t->Wait(0, nullptr));
    // Both flags start as the opposite of what is expected, so a thread that did nothing would
    // fail the checks.
    bool otherMarked = true;
    bool otherWait = false;
    std::thread other([&] {
        otherMarked = t->isInCompletionCallback();
        otherWait = t->Wait(0, nullptr);
    });
    // The flags are plain bools written by the other thread, so they may be read only after the
    // join.
    other.join();
    EXPECT_FALSE(otherMarked);
    EXPECT_TRUE(otherWait);
    t->setInCompletionCallback(false);
    EXPECT_TRUE(t->Wait(0, nullptr));
}

TEST_F(TaskTest, ProgressReachesTheTask)
{
    Ref<ClsTask> t(makeTask(caller.get(), fn_testworker_progress));
    // Switched on before the run, so that the two pevProgressInfo calls of the body are kept as
    // entries.
    t->put_KeepProgressLog(true);
    EXPECT_TRUE(t->get_KeepProgressLog());
    ASSERT_TRUE(t->RunSynchronously());
    EXPECT_EQ(t->get_PercentDone(), 37);
    ASSERT_EQ(t->get_ProgressLogSize(), 2);
    XString name, value;
    // Positions count from 0, so 1 is the second entry, "bytes" with "1234", and 2 is already past
    // the end.
    ASSERT_TRUE(t->ProgressInfoName(1, name));
    ASSERT_TRUE(t->ProgressInfoValue(1, value));
    EXPECT_EQ(text(name), "bytes");
    EXPECT_EQ(text(value), "1234");
    EXPECT_FALSE(t->ProgressInfoName(2, name));
    t->RemoveProgressInfo(0);
    ASSERT_EQ(t->get_ProgressLogSize(), 1);
    t->ClearProgressLog();
    EXPECT_EQ(t->get_ProgressLogSize(), 0);
}

TEST_F(TaskTest, MissingBodyIsAnInternalError)
{
    Ref<ClsTask> t(ClsTask::createNewCls());
    // The missing function is noticed by the run and not here: the error below is the internal
    // one, not the refusal for a task that is not loaded.
    t->setTaskFunction(caller.get(), nullptr);
    EXPECT_FALSE(t->RunSynchronously());
    EXPECT_NE(lastError(t.get()).find("Internal error -- missing caller object or async function."),
              std::string::npos);
}

TEST_F(TaskTest, TheTaskOutlivesItsFacadeAndCaller)
{
    RecordingEvent::Shared shared;
    Gate gate;
    // Raw pointers are used in place of Ref because this test gives up its references halfway
    // through.
    ClsTestWorker* raw = new ClsTestWorker();
    ClsTask* t = makeBlockTask(raw, &gate, &shared);
    // Saved now, since t must not be touched once the test's reference is released; the rest of
    // the test uses only shared and this id.
    int id = t->get_TaskId();
    // The caller lives on through the reference that the loaded task holds on it.
    raw->decRefCount();  // the facade that made the task is gone
    ASSERT_TRUE(t->Run());
    // The closed gate keeps the task running while the last outside reference is dropped, so the
    // run itself has to keep the task alive.
    ASSERT_TRUE(waitFor([&] { return t->get_StatusInt() == kTaskRunning; }));
    t->decRefCount();  // and so is the application's task
    gate.open();
    // Also keeps shared and the gate in place until the worker has finished with them.
    ASSERT_TRUE(waitCompleted(shared, id));
    EXPECT_EQ(completedCount(shared, id), 1);
    EXPECT_EQ(statusSeen(shared, id), kTaskCompleted);
    EXPECT_TRUE(successSeen(shared, id));
}

}  // namespace
