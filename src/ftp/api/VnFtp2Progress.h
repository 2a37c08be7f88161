#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the FTP client (8-bit strings: the library's UTF-8
/// text, whatever the VnFtp2 object's Utf8 says).
///
/// Derive from it, override the events wanted and hand the object to VnFtp2::put_EventCallbackObject.
/// Beside the events of VnBaseProgress it receives the FTP events of blocking calls: each file
/// downloaded or uploaded, each directory a tree operation enters, each remote file or directory about
/// to be deleted, and the transfer rates. In a task only the four base events arrive. Every default
/// does nothing and leaves the out flags false.
class VORN_EXPORT VnFtp2Progress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnFtp2Progress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnFtp2Progress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnFtp2Progress(const VnFtp2Progress&) = delete;
    VnFtp2Progress& operator=(const VnFtp2Progress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    ///@{
    /// A download of the file at path is about to begin: set *skip to true (or return true) to leave it out.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void BeginDownloadFile(const char* path, bool* skip)
    {
        bool answer = BeginDownloadFile(path);
        if (skip)
            *skip = answer;
    }
    virtual bool BeginDownloadFile(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    /// The file at path was downloaded: numBytes bytes.
    virtual void EndDownloadFile(const char* path, long long numBytes)
    {
        (void)path;
        (void)numBytes;
    }
    ///@{
    /// A tree download is about to enter the remote directory at path: set *skip to true to leave the subtree out.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void VerifyDownloadDir(const char* path, bool* skip)
    {
        bool answer = VerifyDownloadDir(path);
        if (skip)
            *skip = answer;
    }
    virtual bool VerifyDownloadDir(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    ///@{
    /// An upload of the file at path is about to begin: set *skip to true (or return true) to leave it out.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void BeginUploadFile(const char* path, bool* skip)
    {
        bool answer = BeginUploadFile(path);
        if (skip)
            *skip = answer;
    }
    virtual bool BeginUploadFile(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    /// The file at path was uploaded: numBytes bytes.
    virtual void EndUploadFile(const char* path, long long numBytes)
    {
        (void)path;
        (void)numBytes;
    }
    ///@{
    /// A tree upload is about to enter the local directory at path: set *skip to true to leave the subtree out.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void VerifyUploadDir(const char* path, bool* skip)
    {
        bool answer = VerifyUploadDir(path);
        if (skip)
            *skip = answer;
    }
    virtual bool VerifyUploadDir(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    ///@{
    /// A tree deletion is about to enter the remote directory at path: set *skip to true to keep it and all in it.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void VerifyDeleteDir(const char* path, bool* skip)
    {
        bool answer = VerifyDeleteDir(path);
        if (skip)
            *skip = answer;
    }
    virtual bool VerifyDeleteDir(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    ///@{
    /// The remote file at path is about to be deleted: set *skip to true to keep it.
    /// The flagged form's default stores the answer of the flagless form (false).
    virtual void VerifyDeleteFile(const char* path, bool* skip)
    {
        bool answer = VerifyDeleteFile(path);
        if (skip)
            *skip = answer;
    }
    virtual bool VerifyDeleteFile(const char* path)
    {
        (void)path;
        return false;
    }
    ///@}
    /// byteCount bytes sent so far, at bytesPerSec bytes per second.
    virtual void UploadRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
    /// byteCount bytes received so far, at bytesPerSec bytes per second.
    virtual void DownloadRate(long long byteCount, unsigned long bytesPerSec)
    {
        (void)byteCount;
        (void)bytesPerSec;
    }
};
