// The progress events the wide FTP face passes down: the base forwarder of the
// first four events plus the eight FTP events and the rates, forwarded to the
// application's VnFtp2ProgressW (paths as wchar_t text) with its cell locked.
#pragma once

#include "frame/VnBaseCbW.h"

class VnFtp2CbW : public VnBaseCbW {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnFtp2CbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnFtp2CbW() override {}

    VnFtp2CbW(const VnFtp2CbW&) = delete;
    VnFtp2CbW& operator=(const VnFtp2CbW&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnFtp2CbW* createNewObject(_vnWeakPtr* cell);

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
