#pragma once

#include "VnObject.h"

class VnTaskW;
class _vnWeakPtr;

/// Base of the application's callback objects for the wide-string faces
/// (wchar_t text). Events arrive on the thread that runs the operation.
class VORN_EXPORT VnBaseProgressW : public VnObject {
public:
    VnBaseProgressW();
    /// Waits for a callback running on another thread to return, then
    /// detaches, so later events of a running task reach nothing.
    ~VnBaseProgressW() override;

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnBaseProgressW(const VnBaseProgressW&) = delete;
    VnBaseProgressW& operator=(const VnBaseProgressW&) = delete;
    ///@}

    /// Asked every HeartbeatMs milliseconds during a long call: set *abort
    /// to true to end the call with a failure. The out flags arrive false;
    /// every default leaves them so.
    virtual void AbortCheck(bool* abort);
    /// The call has done pctDone percent of its work; *abort as in AbortCheck.
    virtual void PercentDone(int pctDone, bool* abort);
    /// A named piece of information about the running call.
    virtual void ProgressInfo(const wchar_t* name, const wchar_t* value);
    /// A task has ended its run, on the thread that ran it; the order of its
    /// result, its final state (what Wait sees) and this event is that of
    /// VnBaseProgress::TaskCompleted. task is a temporary face; do not keep
    /// it beyond the call.
    virtual void TaskCompleted(VnTaskW& task);

    /// The weak cell through which the library reaches this object.
    _vnWeakPtr* getProgressImpl() const { return m_weakPtr; }

    /// As VnBaseProgress::detachProgressImpl.
    void detachProgressImpl();

private:
    _vnWeakPtr* m_weakPtr;
};
