#pragma once

#include "MmBaseProgress.h"
#include "VnTarProgress.h"

/// The callback object VnoTar hands to its VnTar: it turns each event into a message to the
/// application's delegate (a VnoTarProgress subclass). The delegate is not retained; the
/// application keeps it alive while the Tar object uses it.
class VORN_EXPORT MmTarProgress : public VnTarProgress {
public:
    /// A bridge without a delegate.
    MmTarProgress();
    /// Detaches from the library before the bridge goes.
    ~MmTarProgress() override;

    /// @cond INTERNAL
    using VnTarProgress::AbortCheck;
    using VnTarProgress::NextTarFile;
    using VnTarProgress::PercentDone;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoTarProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void NextTarFile(const char* path, long long fileSize, bool bIsDirectory, bool* skip) override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
