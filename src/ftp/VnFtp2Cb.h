// The progress events the narrow FTP face passes down: the base forwarder of the
// first four events plus the eight FTP events and the rates, forwarded to the
// application's VnFtp2Progress with its cell locked.
#pragma once

#include "frame/VnBaseCb.h"

class VnFtp2Cb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnFtp2Cb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnFtp2Cb() override {}

    VnFtp2Cb(const VnFtp2Cb&) = delete;
    VnFtp2Cb& operator=(const VnFtp2Cb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnFtp2Cb* createNewObject(_vnWeakPtr* cell);

    void pevFtpBeginDownload(const char* path, bool& skip) override;
    void pevFtpVerifyDownloadDir(const char* path, bool& skip) override;
    void pevFtpBeginUpload(const char* path, bool& skip) override;
    void pevFtpVerifyUploadDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteFile(const char* path, bool& skip) override;
    void pevFtpEndDownload(const char* path, long long numBytes) override;
    void pevFtpEndUpload(const char* path, long long numBytes) override;
    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;
};
