// The callback interface handed (possibly null) into every long operation.
// Engines fire events unconditionally; every event here does nothing, so a
// subclass overrides only what it forwards.
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class ClsTask;

class ProgressEvent : public NonRefCountedObj {
public:
    static constexpr uint32_t kPevMagic = 0x77109ACD;

    ProgressEvent() : m_pevMagic(kPevMagic) {}
    ~ProgressEvent() override;

    // Callers that fire through a pointer they did not create test this first.
    bool isValidPev() const { return m_pevMagic == kPevMagic; }
    static bool isValidPev(const ProgressEvent* ev) { return ev && ev->isValidPev(); }

    // Strings are UTF-8; every bool& is an out flag the event may set to true.
    virtual void pevPercentDone(int percentDone, bool& abort);
    virtual void pevAbortCheck(bool& abort);
    virtual void pevProgressInfo(const char* name, const char* value);
    virtual void pevTaskCompleted(ClsTask* task);
    virtual void pevSendRate(long long byteCount, unsigned int bytesPerSec);
    virtual void pevReceiveRate(long long byteCount, unsigned int bytesPerSec);

    virtual void pevFtpBeginDownload(const char* path, bool& skip);
    virtual void pevFtpEndDownload(const char* path, long long numBytes);
    virtual void pevFtpVerifyDownloadDir(const char* path, bool& skip);
    virtual void pevFtpBeginUpload(const char* path, bool& skip);
    virtual void pevFtpEndUpload(const char* path, long long numBytes);
    virtual void pevFtpVerifyUploadDir(const char* path, bool& skip);
    virtual void pevFtpVerifyDeleteDir(const char* path, bool& skip);
    virtual void pevFtpVerifyDeleteFile(const char* path, bool& skip);

    virtual void pevHttpChunked();
    virtual void pevHttpBeginReceive();
    virtual void pevHttpEndReceive(bool success);
    virtual void pevHttpBeginSend();
    virtual void pevHttpEndSend(bool success);
    virtual void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort);

    // The base leaves skip as the caller set it.
    virtual void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip);

    virtual void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                                  const char* returnPath, const char* dateTime, const char* uidl,
                                  int sizeInBytes);

    virtual void pevZipToBeAdded(const char* path, long long fileSize, bool& exclude);
    virtual void pevZipDirToBeAdded(const char* path, bool& exclude);
    virtual void pevZipFileAdded(const char* path, long long fileSize, bool& abort);
    virtual void pevToBeZipped(const char* path, long long fileSize, bool& abort);
    virtual void pevFileZipped(const char* path, long long fileSize, long long compressedSize,
                               bool& abort);
    virtual void pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize,
                                 bool isDirectory, bool& abort);
    virtual void pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize,
                                    bool isDirectory);
    virtual void pevFileUnzipped(const char* path, long long compressedSize, long long fileSize,
                                 bool isDirectory, bool& abort);
    virtual void pevZipAddFilesBegin();
    virtual void pevZipAddFilesEnd();
    virtual void pevWriteZipBegin();
    virtual void pevWriteZipEnd();
    virtual void pevUnzipBegin();
    virtual void pevUnzipEnd();

    uint32_t m_pevMagic;
};
