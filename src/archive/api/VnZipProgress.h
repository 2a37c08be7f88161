#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the Zip class (8-bit strings: paths come in UTF-8,
/// whatever the VnZip object's Utf8 says).
///
/// Derive from it, override the events wanted and hand the object to VnZip::put_EventCallbackObject.
/// Beside the events of VnBaseProgress (AbortCheck, PercentDone, ProgressInfo, TaskCompleted) it
/// receives the ZIP events of blocking calls: files about to be added and added, entries about to be
/// zipped and zipped, entries about to be unzipped, skipped and unzipped, and the begin and end of
/// adding, writing and unzipping. In a task only the four base events arrive. Each event with an out
/// flag comes as a pair: the library calls the flagged form, whose default stores the answer of the
/// flagless form (false); override either. Every default leaves the flags false.
class VORN_EXPORT VnZipProgress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnZipProgress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnZipProgress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnZipProgress(const VnZipProgress&) = delete;
    VnZipProgress& operator=(const VnZipProgress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    ///@{
    /// A file at path (fileSize bytes) is about to be added: set *excludeFlag (or return true) to
    /// leave it out.
    virtual void ToBeAdded(const char* path, long long fileSize, bool* excludeFlag)
    {
        bool answer = ToBeAdded(path, fileSize);
        if (excludeFlag)
            *excludeFlag = answer;
    }
    virtual bool ToBeAdded(const char* path, long long fileSize)
    {
        (void)path;
        (void)fileSize;
        return false;
    }
    ///@}
    ///@{
    /// A directory is about to be added: set *excludeFlag to leave its entry out (its contents are
    /// still offered).
    virtual void DirToBeAdded(const char* path, bool* excludeFlag)
    {
        bool answer = DirToBeAdded(path);
        if (excludeFlag)
            *excludeFlag = answer;
    }
    virtual bool DirToBeAdded(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    ///@{
    /// A file was added: set *abort to stop adding more (the call succeeds with what was added).
    virtual void FileAdded(const char* path, long long fileSize, bool* abort)
    {
        bool answer = FileAdded(path, fileSize);
        if (abort)
            *abort = answer;
    }
    virtual bool FileAdded(const char* path, long long fileSize)
    {
        (void)path;
        (void)fileSize;
        return false;
    }
    ///@}
    ///@{
    /// An entry is about to be written into the archive: set *abort to leave it out of this archive.
    virtual void ToBeZipped(const char* path, long long fileSize, bool* abort)
    {
        bool answer = ToBeZipped(path, fileSize);
        if (abort)
            *abort = answer;
    }
    virtual bool ToBeZipped(const char* path, long long fileSize)
    {
        (void)path;
        (void)fileSize;
        return false;
    }
    ///@}
    ///@{
    /// An entry was written (compressedSize bytes stored): set *abort to fail the write.
    virtual void FileZipped(const char* path, long long fileSize, long long compressedSize, bool* abort)
    {
        bool answer = FileZipped(path, fileSize, compressedSize);
        if (abort)
            *abort = answer;
    }
    virtual bool FileZipped(const char* path, long long fileSize, long long compressedSize)
    {
        (void)path;
        (void)fileSize;
        (void)compressedSize;
        return false;
    }
    ///@}
    ///@{
    /// An entry is about to be extracted: set *abort to skip it.
    virtual void ToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool* abort)
    {
        bool answer = ToBeUnzipped(path, compressedSize, fileSize, isDirectory);
        if (abort)
            *abort = answer;
    }
    virtual bool ToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
        return false;
    }
    ///@}
    ///@{
    /// An entry was extracted: set *abort to stop extracting (the call's result stays as it is).
    virtual void FileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                              bool* abort)
    {
        bool answer = FileUnzipped(path, compressedSize, fileSize, isDirectory);
        if (abort)
            *abort = answer;
    }
    virtual bool FileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
        return false;
    }
    ///@}
    /// An entry was not extracted: only newer files were asked for, or its file exists and
    /// OverwriteExisting is false.
    virtual void SkippedForUnzip(const char* path, long long compressedSize, long long fileSize, bool isDirectory)
    {
        (void)path;
        (void)compressedSize;
        (void)fileSize;
        (void)isDirectory;
    }
    /// AppendFiles, AppendFilesEx or AppendMultiple begins.
    virtual void AddFilesBegin() {}
    /// ... and ends.
    virtual void AddFilesEnd() {}
    /// Writing an archive begins (once its output is open).
    virtual void WriteZipBegin() {}
    /// ... and ends, also after a failure.
    virtual void WriteZipEnd() {}
    /// An unzip or extract method begins.
    virtual void UnzipBegin() {}
    /// ... and ends, also after a failure.
    virtual void UnzipEnd() {}
};
