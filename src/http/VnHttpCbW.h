// The progress events the wide HTTP face passes down: as VnHttpCb, with the
// UTF-8 texts of the events (redirect URLs) turned into wchar_t text for the
// application's VnHttpProgressW.
#pragma once

#include "frame/VnBaseCbW.h"

class VnHttpCbW : public VnBaseCbW {
public:
    explicit VnHttpCbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnHttpCbW() override {}

    VnHttpCbW(const VnHttpCbW&) = delete;
    VnHttpCbW& operator=(const VnHttpCbW&) = delete;

    static VnHttpCbW* createNewObject(_vnWeakPtr* cell);

    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort) override;
};
