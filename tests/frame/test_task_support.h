// Fixtures shared by the task, chain and thread-pool tests: an implementation
// class whose methods a task can run, task bodies for it, and an application
// event that records what reaches it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "EventRecord.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "frame/ClsTask.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitorPtr.h"

namespace tasktest {

// Polls cond every 2 ms for up to timeoutMs; returns its last value. For
// states without an event of their own (a status, a reference count); a
// test that waits for a callback waits on what the callback records.
inline bool waitFor(const std::function<bool()>& cond, int timeoutMs = 30000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A gate that bodies wait on; open() lets them all through.
class Gate {
public:
    void open()
    {
        std::lock_guard<std::mutex> g(m_m);
        m_open = true;
        m_cv.notify_all();
    }
    bool isOpen()
    {
        std::lock_guard<std::mutex> g(m_m);
        return m_open;
    }

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_open = false;
};

// The implementation object the tasks call into.
class ClsTestWorker : public ClsBase {
public:
    explicit ClsTestWorker(int classCode = kClsCodeNone) { m_classCode = classCode; }

    // Waits until the gate opens, reporting to a monitor so that an abort
    // (the task's Cancel, or the application's AbortCheck) ends the wait.
    // Fails when aborted.
    bool Block(Gate* gate, ProgressEvent* ev)
    {
        CritSecExitor lock(this);
        LogContextExitor ctx(this, "Block");
        ProgressMonitorPtr pm(ev, 20, 100, 0);
        bool aborted = false;
        while (!gate->isOpen()) {
            if (pm.abortCheck()) {
                aborted = true;
                break;
            }
            Psdk::sleepMs(2);
        }
        if (aborted)
            m_log.LogError("Aborted by application callback.");
        logSuccessFailure(!aborted);
        return !aborted;
    }

    bool Fail()
    {
        CritSecExitor lock(this);
        LogContextExitor ctx(this, "Fail");
        m_log.LogError("The test method failed on purpose.");
        logSuccessFailure(false);
        return false;
    }
};

// Records TaskCompleted per task id and what the task looked like then.
// The event comes on the task's thread after its final state, so after
// Wait a test waits for it here (waitCompleted) before reading it.
class RecordingEvent : public ProgressEvent {
public:
    struct Shared {
        vorntest::EventRecord events;       // its lock guards the maps below
        std::map<int, int> completedCount;  // task id -> TaskCompleted calls
        std::map<int, int> statusSeen;      // task id -> status in the callback
        std::map<int, bool> successSeen;    // task id -> TaskSuccess in the callback
        int totalCompleted = 0;
        std::atomic<int> abortChecks{0};
        std::atomic<bool> answerAbort{false};
    };

    explicit RecordingEvent(Shared* shared) : m_shared(shared) {}

    void pevTaskCompleted(ClsTask* task) override
    {
        int id = task->get_TaskId();
        int status = task->get_StatusInt();
        bool success = task->get_TaskSuccess();
        Shared* s = m_shared;
        s->events.update([&] {
            s->completedCount[id]++;
            s->statusSeen[id] = status;
            s->successSeen[id] = success;
            s->totalCompleted++;
        });
    }

    void pevAbortCheck(bool& abort) override
    {
        m_shared->abortChecks++;
        abort = m_shared->answerAbort.load();
    }

private:
    Shared* m_shared;
};

inline int completedCount(RecordingEvent::Shared& s, int id)
{
    return s.events.read<int>([&] {
        auto it = s.completedCount.find(id);
        return it == s.completedCount.end() ? 0 : it->second;
    });
}

// Waits until task id has reported TaskCompleted at least n times.
inline bool waitCompleted(RecordingEvent::Shared& s, int id, int n = 1)
{
    return s.events.waitUntil([&] {
        auto it = s.completedCount.find(id);
        return it != s.completedCount.end() && it->second >= n;
    });
}

// Waits until n TaskCompleted events have arrived from all tasks together.
inline bool waitTotalCompleted(RecordingEvent::Shared& s, int n)
{
    return s.events.waitUntil([&] { return s.totalCompleted >= n; });
}

// The status the task had in its last TaskCompleted; 0 without one.
inline int statusSeen(RecordingEvent::Shared& s, int id)
{
    return s.events.read<int>([&] {
        auto it = s.statusSeen.find(id);
        return it == s.statusSeen.end() ? 0 : it->second;
    });
}

inline bool successSeen(RecordingEvent::Shared& s, int id)
{
    return s.events.read<bool>([&] {
        auto it = s.successSeen.find(id);
        return it != s.successSeen.end() && it->second;
    });
}

inline std::string text(XString& x) { return x.getUtf8(); }

inline std::string lastError(ClsBase* obj)
{
    XString x;
    obj->get_LastErrorText(x);
    return x.getUtf8();
}

inline std::string statusOf(_clsTaskBase* t)
{
    XString x;
    t->get_Status(x);
    return x.getUtf8();
}

// Owns one reference of a counted object for a scope.
template <typename T>
class Ref {
public:
    explicit Ref(T* p = nullptr) : m_p(p) {}
    ~Ref()
    {
        if (m_p)
            m_p->decRefCount();
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    void reset(T* p)
    {
        if (m_p)
            m_p->decRefCount();
        m_p = p;
    }

private:
    T* m_p;
};

// ---- task bodies ----

// Waits on the Gate* passed as a 64-bit argument 0.
inline bool fn_testworker_block(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    Gate* gate = reinterpret_cast<Gate*>(static_cast<intptr_t>(task->getInt64Arg(0)));
    bool ok = static_cast<ClsTestWorker*>(obj)->Block(gate, task->getTaskProgressEvent());
    task->setBoolStatusResult(ok);
    return true;
}

inline bool fn_testworker_fail(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    task->setBoolStatusResult(static_cast<ClsTestWorker*>(obj)->Fail());
    return true;
}

// Argument 0 times two, as a plain int result.
inline bool fn_testworker_double(ClsBase* obj, ClsTask* task)
{
    if (!obj || !task || !obj->isValidCls() || !task->isValidCls())
        return false;
    task->setIntResult(task->getIntArg(0) * 2);
    return true;
}

inline ClsTask* makeTask(ClsBase* caller, TaskFunction body, RecordingEvent::Shared* shared = nullptr)
{
    ClsTask* t = ClsTask::createNewCls();
    if (shared)
        t->setAppProgressEvent(new RecordingEvent(shared));
    t->setTaskFunction(caller, body);
    return t;
}

inline ClsTask* makeBlockTask(ClsBase* caller, Gate* gate, RecordingEvent::Shared* shared = nullptr)
{
    ClsTask* t = ClsTask::createNewCls();
    if (shared)
        t->setAppProgressEvent(new RecordingEvent(shared));
    t->pushInt64Arg(static_cast<long long>(reinterpret_cast<intptr_t>(gate)));
    t->setTaskFunction(caller, fn_testworker_block);
    return t;
}

}  // namespace tasktest
