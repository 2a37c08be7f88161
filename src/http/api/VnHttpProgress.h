#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the HTTP client (8-bit strings, UTF-8 unless the
/// VnHttp object's Utf8 is false).
///
/// Derive from it, override the events wanted and hand the object to VnHttp::put_EventCallbackObject.
/// Beside the events of VnBaseProgress (AbortCheck, PercentDone, ProgressInfo, TaskCompleted) it
/// receives the HTTP events of blocking calls: redirects, the begin and end of sending and
/// receiving, chunked bodies and the transfer rates. In a task only the four base events arrive.
/// Every default does nothing and leaves the out flags false.
class VORN_EXPORT VnHttpProgress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnHttpProgress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnHttpProgress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnHttpProgress(const VnHttpProgress&) = delete;
    VnHttpProgress& operator=(const VnHttpProgress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    ///@{
    /// The server at originalUrl answered with a redirect to redirectUrl, which the call is about to
    /// follow: set *abort to true (or return true) to stop it there. The flagged form's default stores
    /// the answer of the flagless form (false).
    virtual void HttpRedirect(const char* originalUrl, const char* redirectUrl, bool* abort)
    {
        bool answer = HttpRedirect(originalUrl, redirectUrl);
        if (abort)
            *abort = answer;
    }
    virtual bool HttpRedirect(const char* originalUrl, const char* redirectUrl)
    {
        (void)originalUrl;
        (void)redirectUrl;
        return false;
    }
    ///@}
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
