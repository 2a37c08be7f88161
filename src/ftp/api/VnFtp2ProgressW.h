#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string FTP client (VnFtp2W): wchar_t text.
///
/// As VnFtp2Progress, without the forms of the events that have no out flag: override the flagged
/// forms. Every default does nothing and leaves the out flags false.
class VORN_EXPORT VnFtp2ProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnFtp2ProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnFtp2ProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnFtp2ProgressW(const VnFtp2ProgressW&) = delete;
    VnFtp2ProgressW& operator=(const VnFtp2ProgressW&) = delete;
    ///@}

    /// A download of the file at path is about to begin: set *skip to true (or return true) to leave it out.
    virtual void BeginDownloadFile(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
    /// The file at path was downloaded: numBytes bytes.
    virtual void EndDownloadFile(const wchar_t* path, long long numBytes)
    {
        (void)path;
        (void)numBytes;
    }
    /// A tree download is about to enter the remote directory at path: set *skip to true to leave the subtree out.
    virtual void VerifyDownloadDir(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
    /// An upload of the file at path is about to begin: set *skip to true (or return true) to leave it out.
    virtual void BeginUploadFile(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
    /// The file at path was uploaded: numBytes bytes.
    virtual void EndUploadFile(const wchar_t* path, long long numBytes)
    {
        (void)path;
        (void)numBytes;
    }
    /// A tree upload is about to enter the local directory at path: set *skip to true to leave the subtree out.
    virtual void VerifyUploadDir(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
    /// A tree deletion is about to enter the remote directory at path: set *skip to true to keep it and all in it.
    virtual void VerifyDeleteDir(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
    /// The remote file at path is about to be deleted: set *skip to true to keep it.
    virtual void VerifyDeleteFile(const wchar_t* path, bool* skip)
    {
        (void)path;
        (void)skip;
    }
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
