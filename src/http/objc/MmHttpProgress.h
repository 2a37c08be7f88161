#pragma once

#include "MmBaseProgress.h"
#include "VnHttpProgress.h"

/// The callback object VnoHttp hands to its VnHttp: it turns each event into a message to the
/// application's delegate (a VnoHttpProgress subclass). The delegate is not retained; the
/// application keeps it alive while the HTTP object uses it.
class VORN_EXPORT MmHttpProgress : public VnHttpProgress {
public:
    /// A bridge without a delegate.
    MmHttpProgress();
    /// Detaches from the library before the bridge goes.
    ~MmHttpProgress() override;

    /// @cond INTERNAL
    using VnHttpProgress::AbortCheck;
    using VnHttpProgress::HttpRedirect;
    using VnHttpProgress::PercentDone;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoHttpProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void HttpRedirect(const char* originalUrl, const char* redirectUrl, bool* abort) override;
    void HttpChunked() override;
    void HttpBeginReceive() override;
    void HttpEndReceive(bool success) override;
    void HttpBeginSend() override;
    void HttpEndSend(bool success) override;
    void ReceiveRate(long long byteCount, unsigned long bytesPerSec) override;
    void SendRate(long long byteCount, unsigned long bytesPerSec) override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
