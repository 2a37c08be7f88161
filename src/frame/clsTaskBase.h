// What tasks and task chains share: the id, user data, the state machine and
// the canceled flag that the thread pool reads.
#pragma once

#include <atomic>

#include "core/XString.h"
#include "frame/ClsBase.h"

// Task states, in the order a task passes through them.
enum TaskStatus {
    kTaskEmpty = 1,
    kTaskLoaded = 2,
    kTaskQueued = 3,
    kTaskRunning = 4,
    kTaskCanceled = 5,
    kTaskAborted = 6,
    kTaskCompleted = 7
};

class _clsTaskBase : public ClsBase {
public:
    _clsTaskBase();
    ~_clsTaskBase() override;

    // Runs the work on the calling thread; log is null on a pool worker.
    virtual bool callTaskFunction(LogBase* log);

    // "empty" ... "completed" for 1 ... 7; "empty" for anything else.
    static const char* statusText(int number);

    // Under the object lock; the text is the table's text of number.
    void setTaskStatus(const char* text, int number);
    // Moves from one state to another only if the task is still in the
    // first; how a cancel and a starting worker agree on who won.
    bool changeTaskStatus(int from, int to);

    void SleepMs(int ms);

    int get_TaskId() const { return m_taskId; }
    void get_UserData(XString& out);
    void put_UserData(XString& text);
    void get_Status(XString& out);
    int get_StatusInt() const { return m_statusNumber.load(); }
    bool get_Inert() const;
    bool get_Live() const;
    bool get_Finished() const;

    bool isCanceled() const { return m_canceled.load(); }
    void setCanceled(bool canceled) { m_canceled.store(canceled); }

protected:
    // ClearLog, the context, "VornVersion"; the caller leaves the context.
    void enterSmallContext(const char* name);

    int m_taskId;
    XString m_userData;
    // Read and written by application threads, the pool thread and workers.
    std::atomic<int> m_statusNumber;
    std::atomic<bool> m_canceled;
};
