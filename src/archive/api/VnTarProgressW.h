#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string Tar class (VnTarW): wchar_t text.
///
/// As VnTarProgress, without the form of NextTarFile that has no out flag: override the flagged
/// form. Every default does nothing and leaves the out flags false.
class VORN_EXPORT VnTarProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnTarProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnTarProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnTarProgressW(const VnTarProgressW&) = delete;
    VnTarProgressW& operator=(const VnTarProgressW&) = delete;
    ///@}

    /// A file (or directory) is about to be added to an archive or extracted from one: set *skip to
    /// true to pass over it.
    virtual void NextTarFile(const wchar_t* path, long long fileSize, bool bIsDirectory, bool* skip)
    {
        (void)path;
        (void)fileSize;
        (void)bIsDirectory;
        (void)skip;
    }
};
