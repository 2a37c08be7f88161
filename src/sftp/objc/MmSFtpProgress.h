#pragma once

#include "MmBaseProgress.h"
#include "VnSFtpProgress.h"

/// The callback object VnoSFtp hands to its VnSFtp: it turns each event into a message to the
/// application's delegate (a VnoSFtpProgress subclass). The delegate is not retained; the
/// application keeps it alive while the SFtp object uses it.
class VORN_EXPORT MmSFtpProgress : public VnSFtpProgress {
public:
    /// A bridge without a delegate.
    MmSFtpProgress();
    /// Detaches from the library before the bridge goes.
    ~MmSFtpProgress() override;

    /// @cond INTERNAL
    using VnSFtpProgress::AbortCheck;
    using VnSFtpProgress::PercentDone;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoSFtpProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void UploadRate(long long byteCount, unsigned long bytesPerSec) override;
    void DownloadRate(long long byteCount, unsigned long bytesPerSec) override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
