// The progress events the SFtp faces pass down: the base forwarder of the
// first four events, plus the send and receive rates forwarded to the
// application's VnSFtpProgress as UploadRate and DownloadRate with its cell
// locked.
#pragma once

#include "frame/VnBaseCb.h"

class VnSFtpCb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnSFtpCb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnSFtpCb() override {}

    VnSFtpCb(const VnSFtpCb&) = delete;
    VnSFtpCb& operator=(const VnSFtpCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnSFtpCb* createNewObject(_vnWeakPtr* cell);

    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;
};
