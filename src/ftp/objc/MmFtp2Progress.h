#pragma once

#include "MmBaseProgress.h"
#include "VnFtp2Progress.h"

/// The callback object VnoFtp2 hands to its VnFtp2: it turns each event into a message to the
/// application's delegate (a VnoFtp2Progress subclass). The delegate is not retained; the
/// application keeps it alive while the FTP object uses it.
class VORN_EXPORT MmFtp2Progress : public VnFtp2Progress {
public:
    /// A bridge without a delegate.
    MmFtp2Progress();
    /// Detaches from the library before the bridge goes.
    ~MmFtp2Progress() override;

    /// @cond INTERNAL
    using VnFtp2Progress::AbortCheck;
    using VnFtp2Progress::PercentDone;
    using VnFtp2Progress::BeginDownloadFile;
    using VnFtp2Progress::VerifyDownloadDir;
    using VnFtp2Progress::BeginUploadFile;
    using VnFtp2Progress::VerifyUploadDir;
    using VnFtp2Progress::VerifyDeleteDir;
    using VnFtp2Progress::VerifyDeleteFile;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoFtp2Progress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void BeginDownloadFile(const char* path, bool* skip) override;
    void VerifyDownloadDir(const char* path, bool* skip) override;
    void BeginUploadFile(const char* path, bool* skip) override;
    void VerifyUploadDir(const char* path, bool* skip) override;
    void VerifyDeleteDir(const char* path, bool* skip) override;
    void VerifyDeleteFile(const char* path, bool* skip) override;
    void EndDownloadFile(const char* path, long long numBytes) override;
    void EndUploadFile(const char* path, long long numBytes) override;
    void UploadRate(long long byteCount, unsigned long bytesPerSec) override;
    void DownloadRate(long long byteCount, unsigned long bytesPerSec) override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
