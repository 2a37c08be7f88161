#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string HTTP client (VnHttpW): wchar_t text.
///
/// As VnHttpProgress, without the forms of the events that have no out flag: override the flagged
/// forms. Every default does nothing and leaves the out flags false.
class VORN_EXPORT VnHttpProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnHttpProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnHttpProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnHttpProgressW(const VnHttpProgressW&) = delete;
    VnHttpProgressW& operator=(const VnHttpProgressW&) = delete;
    ///@}

    /// The server at originalUrl answered with a redirect to redirectUrl, which the call is about to
    /// follow: set *abort to true to stop it there.
    virtual void HttpRedirect(const wchar_t* originalUrl, const wchar_t* redirectUrl, bool* abort)
    {
        (void)originalUrl;
        (void)redirectUrl;
        (void)abort;
    }
    /// The response body comes in chunks (Transfer-Encoding: chunked).
    virtual void HttpChunked() {}
    /// The call begins to read a response.
    virtual void HttpBeginReceive() {}
    /// The call has read a response; success tells whether the read went well.
    virtual void HttpEndReceive(bool success) { (void)success; }
    /// The call begins to send a request.
    virtual void HttpBeginSend() {}
    /// The call has sent a request; success tells whether the send went well.
    virtual void HttpEndSend(bool success) { (void)success; }
    /// byteCount bytes received so far, at bytesPerSec bytes per second.
    virtual void ReceiveRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
    /// byteCount bytes sent so far, at bytesPerSec bytes per second.
    virtual void SendRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
};
