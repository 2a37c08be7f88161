// Base of the application's callback objects for the wide-string faces
// (wchar_t text). Events arrive on the thread that runs the operation.
#pragma once

#include "VnObject.h"

class VnTaskW;
class _vnWeakPtr;

class VORN_EXPORT VnBaseProgressW : public VnObject {
public:
    VnBaseProgressW();
    // Waits for a callback running on another thread to return, then
    // detaches, so later events of a running task reach nothing.
    ~VnBaseProgressW() override;

    VnBaseProgressW(const VnBaseProgressW&) = delete;
    VnBaseProgressW& operator=(const VnBaseProgressW&) = delete;

    // The out flags arrive false; every default leaves them so.
    virtual void AbortCheck(bool* abort);
    virtual void PercentDone(int pctDone, bool* abort);
    virtual void ProgressInfo(const wchar_t* name, const wchar_t* value);
    // task is a temporary face; do not keep it beyond the call.
    virtual void TaskCompleted(VnTaskW& task);

    _vnWeakPtr* getProgressImpl() const { return m_weakPtr; }

    // As VnBaseProgress::detachProgressImpl.
    void detachProgressImpl();

private:
    _vnWeakPtr* m_weakPtr;
};
