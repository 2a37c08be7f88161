#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string SFtp class (VnSFtpW): wchar_t text.
///
/// As VnSFtpProgress: UploadRate and DownloadRate beside the events of VnBaseProgressW. Every
/// default does nothing.
class VORN_EXPORT VnSFtpProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnSFtpProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnSFtpProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnSFtpProgressW(const VnSFtpProgressW&) = delete;
    VnSFtpProgressW& operator=(const VnSFtpProgressW&) = delete;
    ///@}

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
