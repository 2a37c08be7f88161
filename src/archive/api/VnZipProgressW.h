#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string Zip class (VnZipW): wchar_t text.
///
/// As VnZipProgress, with the flagged form of each event only. Every default does nothing and
/// leaves the out flags false.
class VORN_EXPORT VnZipProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnZipProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnZipProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnZipProgressW(const VnZipProgressW&) = delete;
    VnZipProgressW& operator=(const VnZipProgressW&) = delete;
    ///@}

    /// A file is about to be added: set *excludeFlag to leave it out.
    virtual void ToBeAdded(const wchar_t* path, long long fileSize, bool* excludeFlag)
    {
        (void)path;
        (void)fileSize;
        (void)excludeFlag;
    }
    /// A directory is about to be added: set *excludeFlag to leave its entry out.
    virtual void DirToBeAdded(const wchar_t* path, bool* excludeFlag)
    {
        (void)path;
        (void)excludeFlag;
    }
    /// A file was added: set *abort to stop adding more.
    virtual void FileAdded(const wchar_t* path, long long fileSize, bool* abort)
    {
        (void)path;
        (void)fileSize;
        (void)abort;
    }
    /// An entry is about to be written: set *abort to leave it out of this archive.
    virtual void ToBeZipped(const wchar_t* path, long long fileSize, bool* abort)
    {
        (void)path;
        (void)fileSize;
        (void)abort;
    }
    /// An entry was written: set *abort to fail the write.
    virtual void FileZipped(const wchar_t* path, long long fileSize, long long compressedSize, bool* abort)
    {
        (void)path;
        (void)fileSize;
        (void)compressedSize;
        (void)abort;
    }
    /// An entry is about to be extracted: set *abort to skip it.
    virtual void ToBeUnzipped(const wchar_t* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool* abort)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
        (void)abort;
    }
    /// An entry was extracted: set *abort to stop extracting.
    virtual void FileUnzipped(const wchar_t* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool* abort)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
        (void)abort;
    }
    /// An entry was not extracted (only newer, or not overwriting).
    virtual void SkippedForUnzip(const wchar_t* path, long long compressedSize, long long fileSize, bool isDirectory)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
    }
    /// Adding files begins.
    virtual void AddFilesBegin() {}
    /// Adding files ends.
    virtual void AddFilesEnd() {}
    /// Writing an archive begins.
    virtual void WriteZipBegin() {}
    /// Writing an archive ends.
    virtual void WriteZipEnd() {}
    /// Unzipping begins.
    virtual void UnzipBegin() {}
    /// Unzipping ends.
    virtual void UnzipEnd() {}
};
