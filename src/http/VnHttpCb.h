// The progress events the HTTP faces pass down: the base forwarder of the
// first four events, plus the HTTP events (redirects, begin and end of send
// and receive, chunked bodies, rates) forwarded to the application's
// VnHttpProgress (VnHttpProgressW) with its cell locked.
#pragma once

#include "frame/VnBaseCb.h"

class VnHttpCb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnHttpCb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnHttpCb() override {}

    VnHttpCb(const VnHttpCb&) = delete;
    VnHttpCb& operator=(const VnHttpCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnHttpCb* createNewObject(_vnWeakPtr* cell);

    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort) override;
};
