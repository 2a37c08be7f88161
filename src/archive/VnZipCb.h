// The progress events the Zip faces pass down: the base forwarder of the
// first four events, plus the fourteen ZIP events forwarded to the
// application's VnZipProgress with its cell locked, each out flag cleared
// before the call.
#pragma once

#include "frame/VnBaseCb.h"

class VnZipCb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnZipCb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnZipCb() override {}

    VnZipCb(const VnZipCb&) = delete;
    VnZipCb& operator=(const VnZipCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnZipCb* createNewObject(_vnWeakPtr* cell);

    void pevZipToBeAdded(const char* path, long long fileSize, bool& exclude) override;
    void pevZipDirToBeAdded(const char* path, bool& exclude) override;
    void pevZipFileAdded(const char* path, long long fileSize, bool& abort) override;
    void pevToBeZipped(const char* path, long long fileSize, bool& abort) override;
    void pevFileZipped(const char* path, long long fileSize, long long compressedSize, bool& abort) override;
    void pevToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                         bool& abort) override;
    void pevSkippedForUnzip(const char* path, long long compressedSize, long long fileSize,
                            bool isDirectory) override;
    void pevFileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                         bool& abort) override;
    void pevZipAddFilesBegin() override;
    void pevZipAddFilesEnd() override;
    void pevWriteZipBegin() override;
    void pevWriteZipEnd() override;
    void pevUnzipBegin() override;
    void pevUnzipEnd() override;
};
