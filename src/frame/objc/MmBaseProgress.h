#pragma once

#include "VnBaseProgress.h"

/// The callback object an Objective-C public object hands to its C++ face:
/// it turns each event into a message to the application's delegate (a
/// VnoBaseProgress subclass). The delegate is not retained; the application
/// keeps it alive while the public object uses it.
class VORN_EXPORT MmBaseProgress : public VnBaseProgress {
public:
    /// A bridge without a delegate.
    MmBaseProgress();
    /// Detaches from the library before the bridge goes.
    ~MmBaseProgress() override;

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoBaseProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    ///@}

protected:
    /// The delegate, not retained.
    void* m_delegate;
};
