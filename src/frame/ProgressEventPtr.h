// A progress event that forwards every event through a weak-pointer cell to
// another ProgressEvent, so the target can be detached (and destroyed) while
// an operation still holds the forwarder.
#pragma once

#include "frame/ProgressEvent.h"

// A name is enough here because the class holds only a pointer; the calls on the cell are in the
// .cpp, which includes the full type.
class _vnWeakPtr;

// isValidPev on a forwarder tests the forwarder's own tag, so it stays true after the target is
// detached. Code holding this object therefore needs no notice of the detachment: its events
// simply stop arriving anywhere.
class ProgressEventPtr : public ProgressEvent {
public:
    // Takes a counted reference of its own to cell (null allowed: then every
    // event does nothing).
    explicit ProgressEventPtr(_vnWeakPtr* cell);
    // Releases the counted reference to the cell, after which the base destructor clears the tag.
    ~ProgressEventPtr() override;

    // A member-wise copy would share m_cell without counting a reference, and the two destructors
    // would then release one reference twice.
    ProgressEventPtr(const ProgressEventPtr&) = delete;
    ProgressEventPtr& operator=(const ProgressEventPtr&) = delete;

    // Every event of ProgressEvent is overridden below. An event added to the base needs an
    // override here too; without one the base's empty default would run on the forwarder and the
    // target would never hear of it.
    void pevPercentDone(int percentDone, bool& abort) override;
    void pevAbortCheck(bool& abort) override;
    void pevProgressInfo(const char* name, const char* value) override;
    void pevTaskCompleted(ClsTask* task) override;
    void pevSendRate(long long byteCount, unsigned int bytesPerSec) override;
    void pevReceiveRate(long long byteCount, unsigned int bytesPerSec) override;

    void pevFtpBeginDownload(const char* path, bool& skip) override;
    void pevFtpEndDownload(const char* path, long long numBytes) override;
    void pevFtpVerifyDownloadDir(const char* path, bool& skip) override;
    void pevFtpBeginUpload(const char* path, bool& skip) override;
    void pevFtpEndUpload(const char* path, long long numBytes) override;
    void pevFtpVerifyUploadDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteDir(const char* path, bool& skip) override;
    void pevFtpVerifyDeleteFile(const char* path, bool& skip) override;

    void pevHttpChunked() override;
    void pevHttpBeginReceive() override;
    void pevHttpEndReceive(bool success) override;
    void pevHttpBeginSend() override;
    void pevHttpEndSend(bool success) override;
    void pevHttpRedirect(const char* url, const char* redirectUrl, bool& abort) override;

    // Differs from the base default, which leaves skip alone: the forwarder sets it to false
    // before asking the target.
    void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip) override;

    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                          const char* returnPath, const char* dateTime, const char* uidl,
                          int sizeInBytes) override;

    void pevZipToBeAdded(const char* path, long long fileSize, bool& exclude) override;
    void pevZipDirToBeAdded(const char* path, bool& exclude) override;
    void pevZipFileAdded(const char* path, long long fileSize, bool& abort) override;
    void pevToBeZipped(const char* path, long long fileSize, bool& abort) override;
    void pevFileZipped(const char* path, long long fileSize, long long compressedSize,
                       bool& abort) override;
    void pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize,
                         bool isDirectory, bool& abort) override;
    void pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize,
                            bool isDirectory) override;
    void pevFileUnzipped(const char* path, long long compressedSize, long long fileSize,
                         bool isDirectory, bool& abort) override;
    void pevZipAddFilesBegin() override;
    void pevZipAddFilesEnd() override;
    void pevWriteZipBegin() override;
    void pevWriteZipEnd() override;
    void pevUnzipBegin() override;
    void pevUnzipEnd() override;

private:
    // Null or a counted reference, fixed at construction and set to null only by the destructor.
    _vnWeakPtr* m_cell;
};
