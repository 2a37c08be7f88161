// The progress events the wide SFtp face passes down: as VnSFtpCb, for the
// application's VnSFtpProgressW.
#pragma once

#include "frame/VnBaseCbW.h"

class VnSFtpCbW : public VnBaseCbW {
public:
    explicit VnSFtpCbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnSFtpCbW() override {}

    VnSFtpCbW(const VnSFtpCbW&) = delete;
    VnSFtpCbW& operator=(const VnSFtpCbW&) = delete;

    static VnSFtpCbW* createNewObject(_vnWeakPtr* cell);

    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;
};
