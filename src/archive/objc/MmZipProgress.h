#pragma once

#include "MmBaseProgress.h"
#include "VnZipProgress.h"

/// The callback object VnoZip hands to its VnZip: it turns each event into a message to the
/// application's delegate (a VnoZipProgress subclass). The delegate is not retained; the application
/// keeps it alive while the Zip object uses it.
class VORN_EXPORT MmZipProgress : public VnZipProgress {
public:
    /// A bridge without a delegate.
    MmZipProgress();
    /// Detaches from the library before the bridge goes.
    ~MmZipProgress() override;

    /// @cond INTERNAL
    using VnZipProgress::AbortCheck;
    using VnZipProgress::DirToBeAdded;
    using VnZipProgress::FileAdded;
    using VnZipProgress::FileUnzipped;
    using VnZipProgress::FileZipped;
    using VnZipProgress::PercentDone;
    using VnZipProgress::ToBeAdded;
    using VnZipProgress::ToBeUnzipped;
    using VnZipProgress::ToBeZipped;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoZipProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name; a flag is set only when the
    /// delegate left exactly YES in it.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void ToBeAdded(const char* path, long long fileSize, bool* excludeFlag) override;
    void DirToBeAdded(const char* path, bool* excludeFlag) override;
    void FileAdded(const char* path, long long fileSize, bool* abort) override;
    void ToBeZipped(const char* path, long long fileSize, bool* abort) override;
    void FileZipped(const char* path, long long fileSize, long long compressedSize, bool* abort) override;
    void ToBeUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                      bool* abort) override;
    void FileUnzipped(const char* path, long long compressedSize, long long fileSize, bool isDirectory,
                      bool* abort) override;
    void SkippedForUnzip(const char* path, long long compressedSize, long long fileSize, bool isDirectory) override;
    void AddFilesBegin() override;
    void AddFilesEnd() override;
    void WriteZipBegin() override;
    void WriteZipEnd() override;
    void UnzipBegin() override;
    void UnzipEnd() override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
