// The progress events the wide Zip face passes down: as VnZipCb, with the
// UTF-8 paths of the events turned into wchar_t text for the application's
// VnZipProgressW, each out flag cleared before the call.
#pragma once

#include "frame/VnBaseCbW.h"

class VnZipCbW : public VnBaseCbW {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnZipCbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnZipCbW() override {}

    VnZipCbW(const VnZipCbW&) = delete;
    VnZipCbW& operator=(const VnZipCbW&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnZipCbW* createNewObject(_vnWeakPtr* cell);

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
