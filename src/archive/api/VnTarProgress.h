#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the Tar class (8-bit strings, UTF-8 whatever the
/// VnTar object's Utf8 says).
///
/// Derive from it, override the events wanted and hand the object to VnTar::put_EventCallbackObject.
/// Beside the events of VnBaseProgress (AbortCheck, PercentDone, ProgressInfo, TaskCompleted) it
/// receives NextTarFile for each file a blocking call is about to add to an archive or take out of
/// one. In a task only the four base events arrive. Every default does nothing and leaves the out
/// flags false.
class VORN_EXPORT VnTarProgress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnTarProgress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnTarProgress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnTarProgress(const VnTarProgress&) = delete;
    VnTarProgress& operator=(const VnTarProgress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    ///@{
    /// A file (or directory) is about to be added to an archive (path: the local file) or extracted
    /// from one (path: where it goes; fileSize is 0 for a directory). Set *skip to true (or return
    /// true) to pass over it; a member the library skips by itself stays skipped. The flagged form's
    /// default stores the answer of the flagless form (false).
    virtual void NextTarFile(const char* path, long long fileSize, bool bIsDirectory, bool* skip)
    {
        bool answer = NextTarFile(path, fileSize, bIsDirectory);
        if (skip)
            *skip = answer;
    }
    virtual bool NextTarFile(const char* path, long long fileSize, bool bIsDirectory)
    {
        (void)path;
        (void)fileSize;
        (void)bIsDirectory;
        return false;
    }
    ///@}
};
