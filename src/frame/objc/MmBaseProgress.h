// The callback object an Objective-C public object hands to its C++ face:
// it turns each event into a message to the application's delegate (a
// VnoBaseProgress subclass). The delegate is not retained; the application
// keeps it alive while the public object uses it.
#pragma once

#include "VnBaseProgress.h"

class VORN_EXPORT MmBaseProgress : public VnBaseProgress {
public:
    MmBaseProgress();
    ~MmBaseProgress() override;

    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;

    // Null detaches the delegate.
    void setObjcCallback(void* delegate);
    void* getObjcCallback() const { return m_delegate; }

    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;

protected:
    void* m_delegate;
};
