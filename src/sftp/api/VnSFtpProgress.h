#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the SFtp class (8-bit strings, UTF-8 whatever the
/// VnSFtp object's Utf8 says).
///
/// Derive from it, override the events wanted and hand the object to
/// VnSFtp::put_EventCallbackObject. Beside the events of VnBaseProgress (AbortCheck, PercentDone,
/// ProgressInfo, TaskCompleted) it receives UploadRate and DownloadRate about once a second during
/// a blocking upload or download and at its end. In a task only the four base events arrive.
/// Every default does nothing.
class VORN_EXPORT VnSFtpProgress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnSFtpProgress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnSFtpProgress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnSFtpProgress(const VnSFtpProgress&) = delete;
    VnSFtpProgress& operator=(const VnSFtpProgress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    /// The bytes an upload has sent so far and its current rate in bytes per second.
    virtual void UploadRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
    /// The bytes a download has received so far and its current rate in bytes per second.
    virtual void DownloadRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
};
