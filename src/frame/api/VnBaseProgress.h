#pragma once

#include "VnObject.h"

class VnTask;
class _vnWeakPtr;

/// Base of the application's callback objects (8-bit strings, UTF-8 unless
/// the public object's Utf8 is false). An application derives from it,
/// overrides the events it wants and hands the object to a public object as
/// its EventCallbackObject. Events arrive on the thread that runs the
/// operation: the caller's for a blocking call, a pool worker for a task.
class VORN_EXPORT VnBaseProgress : public VnObject {
public:
    VnBaseProgress();
    /// Waits for a callback running on another thread to return, then
    /// detaches, so later events of a running task reach nothing.
    ~VnBaseProgress() override;

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnBaseProgress(const VnBaseProgress&) = delete;
    VnBaseProgress& operator=(const VnBaseProgress&) = delete;
    ///@}

    ///@{
    /// Asked every HeartbeatMs milliseconds during a long call: set *abort
    /// to true (or return true) to end the call with a failure. Each event
    /// with an out flag comes as a pair: the library calls the flagged form,
    /// whose default stores the answer of the flagless form (false).
    /// Override either.
    virtual void AbortCheck(bool* abort);
    virtual bool AbortCheck();
    ///@}
    ///@{
    /// The call has done pctDone percent of its work (0 to 100); the answer
    /// aborts as in AbortCheck.
    virtual void PercentDone(int pctDone, bool* abort);
    virtual bool PercentDone(int pctDone);
    ///@}
    /// A named piece of information about the running call (e.g. a size or
    /// a host name). The default does nothing.
    virtual void ProgressInfo(const char* name, const char* value);
    /// A task that an Async method made while this was its object's
    /// EventCallbackObject has ended its run. This comes on the thread that
    /// ran the task (a pool worker, or the caller's inside RunSynchronously),
    /// after the task's result, TaskSuccess, ResultErrorText and final state
    /// are set: the task's Wait on another thread may return before or while
    /// this runs, so a thread that needs what this callback records waits
    /// for a signal the callback gives (a flag under a lock, or an atomic),
    /// not for Wait. A chain's Wait returns only after the TaskCompleted of
    /// every task it ran has returned. Called from here, the task's Wait,
    /// Run, RunSynchronously and Cancel return false at once. A task canceled
    /// before it ran sends none. task is a temporary face; do not keep it
    /// beyond the call.
    virtual void TaskCompleted(VnTask& task);

    /// The weak cell through which the library reaches this object.
    _vnWeakPtr* getProgressImpl() const { return m_weakPtr; }

    /// Detaches the object now, waiting for a running callback to return.
    /// A subclass whose events touch its own members calls this first in its
    /// destructor, before those members go. Safe to call more than once.
    void detachProgressImpl();

private:
    _vnWeakPtr* m_weakPtr;
};
