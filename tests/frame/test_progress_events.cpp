// The do-nothing event base, the weak-cell forwarder and the task/monitor
// event that forwards, records and carries a forced abort.
#include <gtest/gtest.h>

#include <pthread.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/XString.h"
#include "core/vnWeakPtr.h"
#include "frame/AsyncProgressEvent.h"
#include "frame/ClsTask.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressEventPtr.h"

namespace {

// Every event with an out flag, called on a given event with the flag preset
// to true.
struct FlagEvent {
    // Printed with a failed expectation, since the loops check all the events on the same source
    // line.
    const char* name;
    // Takes the base class by reference, so one entry can drive a plain ProgressEvent or a
    // ProgressEventPtr through the virtual call.
    std::function<void(ProgressEvent&, bool&)> call;
};

// This table is shared by the base test and two forwarder tests. pevTarNextFile is left out
// because the base treats its flag differently; the tests handle it separately. A new event with
// an out flag needs an entry here to be covered by them.
std::vector<FlagEvent> flagEvents()
{
    return {
        {"pevPercentDone", [](ProgressEvent& e, bool& f) { e.pevPercentDone(5, f); }},
        {"pevAbortCheck", [](ProgressEvent& e, bool& f) { e.pevAbortCheck(f); }},
        {"pevFtpBeginDownload", [](ProgressEvent& e, bool& f) { e.pevFtpBeginDownload("a", f); }},
        {"pevFtpVerifyDownloadDir", [](ProgressEvent& e, bool& f) { e.pevFtpVerifyDownloadDir("a", f); }},
        {"pevFtpBeginUpload", [](ProgressEvent& e, bool& f) { e.pevFtpBeginUpload("a", f); }},
        {"pevFtpVerifyUploadDir", [](ProgressEvent& e, bool& f) { e.pevFtpVerifyUploadDir("a", f); }},
        {"pevFtpVerifyDeleteDir", [](ProgressEvent& e, bool& f) { e.pevFtpVerifyDeleteDir("a", f); }},
        {"pevFtpVerifyDeleteFile", [](ProgressEvent& e, bool& f) { e.pevFtpVerifyDeleteFile("a", f); }},
        {"pevHttpRedirect", [](ProgressEvent& e, bool& f) { e.pevHttpRedirect("a", "b", f); }},
        {"pevZipToBeAdded", [](ProgressEvent& e, bool& f) { e.pevZipToBeAdded("a", 1, f); }},
        {"pevZipDirToBeAdded", [](ProgressEvent& e, bool& f) { e.pevZipDirToBeAdded("a", f); }},
        {"pevZipFileAdded", [](ProgressEvent& e, bool& f) { e.pevZipFileAdded("a", 1, f); }},
        {"pevToBeZipped", [](ProgressEvent& e, bool& f) { e.pevToBeZipped("a", 1, f); }},
        {"pevFileZipped", [](ProgressEvent& e, bool& f) { e.pevFileZipped("a", 1, 1, f); }},
        {"pevToBeUnzipped", [](ProgressEvent& e, bool& f) { e.pevToBeUnzipped("a", 1, 1, false, f); }},
        {"pevFileUnzipped", [](ProgressEvent& e, bool& f) { e.pevFileUnzipped("a", 1, 1, false, f); }},
    };
}

TEST(ProgressEventBase, OutFlagsAnswerFalseExceptTarNextFile)
{
    ProgressEvent ev;
    for (const FlagEvent& fe : flagEvents()) {
        // Starting at true makes an implementation that never writes the flag fail.
        bool flag = true;
        fe.call(ev, flag);
        EXPECT_FALSE(flag) << fe.name;
    }
    bool skip = true;
    ev.pevTarNextFile("dir/", 0, true, skip);
    EXPECT_TRUE(skip) << "the caller's preset skip stands";
    // These events have no out flag, so there is no answer to compare. The calls only have to
    // return when handed null pointers.
    ev.pevEmailReceived(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    ev.pevProgressInfo(nullptr, nullptr);
    ev.pevTaskCompleted(nullptr);
}

// A target that answers true to every flagged event and counts calls.
struct YesEvent : public ProgressEvent {
    // Counts the flagged events; those without a flag are recorded in the log vector.
    int calls = 0;
    bool throwing = false;
    std::vector<std::string> log;
    // The count goes up before the throw, and the flag is written after it. A throwing target
    // therefore leaves the flag as the forwarder passed it in.
    void yes(bool& f)
    {
        ++calls;
        if (throwing)
            throw std::runtime_error("app");
        f = true;
    }
    void pevPercentDone(int, bool& f) override { yes(f); }
    void pevAbortCheck(bool& f) override { yes(f); }
    void pevFtpBeginDownload(const char*, bool& f) override { yes(f); }
    void pevFtpVerifyDownloadDir(const char*, bool& f) override { yes(f); }
    void pevFtpBeginUpload(const char*, bool& f) override { yes(f); }
    void pevFtpVerifyUploadDir(const char*, bool& f) override { yes(f); }
    void pevFtpVerifyDeleteDir(const char*, bool& f) override { yes(f); }
    void pevFtpVerifyDeleteFile(const char*, bool& f) override { yes(f); }
    void pevHttpRedirect(const char*, const char*, bool& f) override { yes(f); }
    void pevTarNextFile(const char*, long long, bool, bool& f) override { yes(f); }
    void pevZipToBeAdded(const char*, long long, bool& f) override { yes(f); }
    void pevZipDirToBeAdded(const char*, bool& f) override { yes(f); }
    void pevZipFileAdded(const char*, long long, bool& f) override { yes(f); }
    void pevToBeZipped(const char*, long long, bool& f) override { yes(f); }
    void pevFileZipped(const char*, long long, long long, bool& f) override { yes(f); }
    void pevToBeUnzipped(const char*, long long, long long, bool, bool& f) override { yes(f); }
    void pevFileUnzipped(const char*, long long, long long, bool, bool& f) override { yes(f); }
    // The events without a flag store their arguments as text in order of arrival, so one
    // comparison checks the sequence and the values passed on.
    void pevProgressInfo(const char* n, const char* v) override { log.push_back(std::string(n) + "=" + v); }
    void pevSendRate(long long b, unsigned r) override { log.push_back("send " + std::to_string(b) + " " + std::to_string(r)); }
    void pevEmailReceived(const char* s, const char*, const char*, const char*, const char*, const char*,
                          int n) override
    {
        log.push_back(std::string("mail ") + s + " " + std::to_string(n));
    }
    void pevUnzipEnd() override { log.push_back("unzipEnd"); }
};

// The attempt is made from a second thread because a recursive lock would let its owning thread in
// again and hide that it is still held. The probe releases the lock at once if it gets it, and the
// join makes the result readable here.
bool cellUnlocked(_vnWeakPtr* cell)
{
    bool unlocked = false;
    std::thread other([&] {
        if (cell->tryEnterCriticalSection()) {
            unlocked = true;
            cell->leaveCriticalSection();
        }
    });
    other.join();
    return unlocked;
}

TEST(ProgressEventPtrTest, ForwardsEveryEventToTheCellsTarget)
{
    YesEvent target;
    _vnWeakPtr* cell = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(cell, nullptr);
    {
        ProgressEventPtr fwd(cell);
        // One reference belongs to the creator and one to the forwarder. The forwarder gives its
        // own back when the inner block ends, and the count is 1 again.
        EXPECT_EQ(cell->getRefCount(), 2);
        std::vector<FlagEvent> events = flagEvents();
        // YesEvent answers this event like the others, so here it can join the table.
        events.push_back({"pevTarNextFile", [](ProgressEvent& e, bool& f) { e.pevTarNextFile("a", 1, false, f); }});
        for (const FlagEvent& fe : events) {
            bool flag = false;
            fe.call(fwd, flag);
            EXPECT_TRUE(flag) << fe.name;
        }
        // Sixteen table entries plus the one added make 17 calls; a doubled or swallowed event
        // would change the count.
        EXPECT_EQ(target.calls, static_cast<int>(events.size()));
        fwd.pevProgressInfo("n", "v");
        fwd.pevSendRate(10, 20);
        fwd.pevEmailReceived("subj", "f", "n", "r", "d", "u", 99);
        fwd.pevUnzipEnd();
        EXPECT_EQ(target.log, (std::vector<std::string>{"n=v", "send 10 20", "mail subj 99", "unzipEnd"}));
        EXPECT_TRUE(cellUnlocked(cell));
    }
    EXPECT_EQ(cell->getRefCount(), 1);
    // Gives up the creator's reference, the last one left after the forwarder is gone.
    cell->decRefCount();
}

TEST(ProgressEventPtrTest, DetachedNullOrBrokenTargetsGetNothing)
{
    YesEvent target;
    _vnWeakPtr* cell = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(cell, nullptr);
    ProgressEventPtr fwd(cell);
    ProgressEventPtr noCell(nullptr);

    // With a wrong tag the forwarder must treat the target as unusable: it answers false itself
    // and does not call it.
    target.m_pevMagic = 0;
    bool flag = true;
    fwd.pevAbortCheck(flag);
    EXPECT_FALSE(flag);
    // The tag is made valid again so that the checks below depend on the null pointer alone.
    target.m_pevMagic = ProgressEvent::kPevMagic;

    // Detaches the target while the forwarder keeps its cell. From here fwd, with an empty cell,
    // and noCell, with none, must behave alike.
    cell->setPointer(nullptr);
    for (const FlagEvent& fe : flagEvents()) {
        bool f1 = true, f2 = true;
        fe.call(fwd, f1);
        fe.call(noCell, f2);
        EXPECT_FALSE(f1) << fe.name;
        EXPECT_FALSE(f2) << fe.name;
    }
    bool skip = true;
    fwd.pevTarNextFile("a", 1, false, skip);
    // Unlike the base class, which leaves the preset alone, a forwarder without a target answers
    // this event with false.
    EXPECT_FALSE(skip);
    EXPECT_EQ(target.calls, 0);
    // Only the creator's reference goes here. The forwarder holds its own until it is destroyed at
    // the end of the test.
    cell->decRefCount();
}

TEST(ProgressEventPtrTest, ThrowingTargetLeavesTheCellUnlocked)
{
    YesEvent target;
    target.throwing = true;
    _vnWeakPtr* cell = _vnWeakPtr::createNewObject(&target);
    ASSERT_NE(cell, nullptr);
    {
        ProgressEventPtr fwd(cell);
        bool flag = true;
        // The forwarder has to catch the exception, answer false and still leave the cell's
        // critical section. If the throw skipped that last step, the probe below would find the
        // cell locked.
        EXPECT_NO_THROW(fwd.pevPercentDone(1, flag));
        EXPECT_FALSE(flag);
        EXPECT_TRUE(cellUnlocked(cell));
    }
    cell->decRefCount();
}

// ---- AsyncProgressEvent ----

struct AppEvent : public ProgressEvent {
    // The abort answer given to both pevPercentDone and pevAbortCheck.
    bool answer = false;
    int percentCalls = 0;
    int checkCalls = 0;
    int taskCalls = 0;
    std::vector<std::string> infos;
    // Optional address of a test's flag. The destructor sets it, so the test can see the deletion
    // after the object is gone.
    bool* destroyed = nullptr;
    ~AppEvent() override
    {
        if (destroyed)
            *destroyed = true;
    }
    void pevPercentDone(int, bool& abort) override
    {
        ++percentCalls;
        abort = answer;
    }
    void pevAbortCheck(bool& abort) override
    {
        ++checkCalls;
        abort = answer;
    }
    void pevProgressInfo(const char* n, const char* v) override { infos.push_back(std::string(n) + "=" + v); }
    void pevTaskCompleted(ClsTask*) override { ++taskCalls; }
};

TEST(AsyncProgressEventTest, AbortIsTheForcedFlagOrTheApplicationsAnswer)
{
    struct Case {
        const char* name;
        bool withApp;
        bool forced;
        bool appAnswer;
        bool expected;
    };
    const Case cases[] = {
        {"no app, not forced", false, false, false, false},
        {"no app, forced", false, true, false, true},
        {"app says go on", true, false, false, false},
        {"app says abort", true, false, true, true},
        {"forced wins over the app", true, true, false, true},
    };
    for (const Case& c : cases) {
        AsyncProgressEvent ev;
        AppEvent* app = nullptr;
        if (c.withApp) {
            app = new AppEvent();
            app->answer = c.appAnswer;
            // The event is handed over here and belongs to ev, so the test does not delete it.
            ev.setAppProgressEvent(app);
        }
        ev.setForceAbort(c.forced);
        // Both flags start at the opposite of the expected answer, so a call that leaves a flag
        // untouched fails in every row.
        bool a1 = !c.expected, a2 = !c.expected;
        ev.pevPercentDone(42, a1);
        ev.pevAbortCheck(a2);
        EXPECT_EQ(a1, c.expected) << c.name;
        EXPECT_EQ(a2, c.expected) << c.name;
        EXPECT_EQ(ev.getLastPercent(), 42u) << c.name;
        // A forced abort does not cut the application off: it still receives each event exactly
        // once, and only its answer is overruled.
        if (app) {
            EXPECT_EQ(app->percentCalls, 1) << c.name;
            EXPECT_EQ(app->checkCalls, 1) << c.name;
        }
    }
}

TEST(AsyncProgressEventTest, ApplicationEventWithABadTagIsSkipped)
{
    AsyncProgressEvent ev;
    AppEvent* app = new AppEvent();
    app->answer = true;
    ev.setAppProgressEvent(app);
    app->m_pevMagic = 0;
    bool abort = false;
    ev.pevPercentDone(1, abort);
    ev.pevAbortCheck(abort);
    ev.pevProgressInfo("a", "b");
    EXPECT_FALSE(abort);
    EXPECT_EQ(app->percentCalls + app->checkCalls, 0);
    EXPECT_TRUE(app->infos.empty());
    // The tag is put back before ev goes out of scope and frees the application event it owns.
    app->m_pevMagic = ProgressEvent::kPevMagic;
}

TEST(AsyncProgressEventTest, OwnsItsApplicationEvent)
{
    bool firstGone = false, secondGone = false;
    {
        AsyncProgressEvent ev;
        AppEvent* first = new AppEvent();
        first->destroyed = &firstGone;
        EXPECT_TRUE(ev.setAppProgressEvent(first));
        EXPECT_TRUE(ev.setAppProgressEvent(first));
        EXPECT_FALSE(firstGone) << "setting the same event again keeps it";
        AppEvent* second = new AppEvent();
        second->destroyed = &secondGone;
        // Replacing the event deletes the old one at once and not only when ev itself is
        // destroyed.
        ev.setAppProgressEvent(second);
        EXPECT_TRUE(firstGone);
        EXPECT_EQ(ev.getAppProgressEvent(), second);
    }
    EXPECT_TRUE(secondGone);
}

TEST(AsyncProgressEventTest, TaskCompletedNeedsAnIntactTask)
{
    AsyncProgressEvent ev;
    AppEvent* app = new AppEvent();
    ev.setAppProgressEvent(app);
    // A null task is not passed on, so the application never sees a completion without a task.
    ev.pevTaskCompleted(nullptr);
    EXPECT_EQ(app->taskCalls, 0);

    ClsTask* task = ClsTask::createNewCls();
    ASSERT_NE(task, nullptr);
    ev.pevTaskCompleted(task);
    EXPECT_EQ(app->taskCalls, 1);
    uint32_t tag = task->m_clsMagic;
    task->m_clsMagic = 0;
    ev.pevTaskCompleted(task);
    // The saved tag is back in place before deleteSelf runs. The count still being 1 shows that
    // the call with the broken task was not forwarded.
    task->m_clsMagic = tag;
    EXPECT_EQ(app->taskCalls, 1);
    task->deleteSelf();

    AsyncProgressEvent bare;
    bare.pevTaskCompleted(nullptr);  // no application event: nothing to do
}

TEST(AsyncProgressEventTest, RecordsProgressInfoOnlyWhenAsked)
{
    AsyncProgressEvent ev;
    AppEvent* app = new AppEvent();
    ev.setAppProgressEvent(app);
    ev.pevProgressInfo("before", "x");
    EXPECT_EQ(ev.getNumPiEvents(), 0);
    // Recording starts here. Of the four events sent, the application gets all and the list holds
    // the last three.
    ev.setKeepProgressLog(true);
    ev.pevProgressInfo("host", "example.org");
    // A two-byte and a four-byte UTF-8 sequence check that names and values come back unchanged.
    ev.pevProgressInfo("name\xC3\xA9", "\xF0\x9F\x98\x80");
    ev.pevProgressInfo("port", "443");
    EXPECT_EQ(app->infos.size(), 4u) << "forwarded whether recorded or not";

    ASSERT_EQ(ev.getNumPiEvents(), 3);
    XString s;
    ASSERT_TRUE(ev.getPiEventName(1, s));
    EXPECT_STREQ(s.getUtf8(), "name\xC3\xA9");
    ASSERT_TRUE(ev.getPiEventValue(1, s));
    EXPECT_STREQ(s.getUtf8(), "\xF0\x9F\x98\x80");

    // Leftover content shows that a failed read empties the output string, so a caller that
    // ignores the result doesn't mistake an old value for a new one.
    s.appendUtf8("stale");
    EXPECT_FALSE(ev.getPiEventName(3, s));
    EXPECT_STREQ(s.getUtf8(), "");
    s.appendUtf8("stale");
    EXPECT_FALSE(ev.getPiEventValue(-1, s));
    EXPECT_STREQ(s.getUtf8(), "");

    EXPECT_TRUE(ev.removePiEvent(0));
    // An index past the end is accepted and removes nothing: the count drops from 3 to 2 through
    // the first call alone.
    EXPECT_TRUE(ev.removePiEvent(17));
    ASSERT_EQ(ev.getNumPiEvents(), 2);
    // Removing entry 0 moves the others down, so "port" goes from index 2 to 1.
    ASSERT_TRUE(ev.getPiEventName(1, s));
    EXPECT_STREQ(s.getUtf8(), "port");
    ev.clearPiEvents();
    EXPECT_EQ(ev.getNumPiEvents(), 0);
}

TEST(AsyncProgressEventTest, RecordedListIsReadableWhileTheOperationRecords)
{
    AsyncProgressEvent ev;
    ev.setKeepProgressLog(true);
    const int n = 2000;
    // This thread is the sole writer. The main thread reads the same list at the same time, so the
    // count and the value reads must both be locked inside the event.
    std::thread op([&] {
        for (int i = 0; i < n; ++i)
            ev.pevProgressInfo("step", std::to_string(i).c_str());
    });
    XString s;
    int seen = 0;
    // Ends once a count of n has been seen, which the writer reaches because nothing removes
    // entries in the meantime.
    while (seen < n) {
        int count = ev.getNumPiEvents();
        if (count > 0) {
            // The list only grows here, so the last index seen stays valid even if the writer adds
            // more between the two calls.
            EXPECT_TRUE(ev.getPiEventValue(count - 1, s));
        }
        seen = count;
    }
    op.join();
    ASSERT_TRUE(ev.getPiEventValue(n - 1, s));
    EXPECT_EQ(std::string(s.getUtf8()), std::to_string(n - 1));
}

}  // namespace
