#pragma once

#include "MmBaseProgress.h"
#include "VnMailManProgress.h"

/// The callback object VnoMailMan hands to its VnMailMan: it turns each event into a message to the
/// application's delegate (a VnoMailManProgress subclass). The delegate is not retained; the
/// application keeps it alive while the MailMan object uses it.
class VORN_EXPORT MmMailManProgress : public VnMailProgress {
public:
    /// A bridge without a delegate.
    MmMailManProgress();
    /// Detaches from the library before the bridge goes.
    ~MmMailManProgress() override;

    /// @cond INTERNAL
    using VnMailProgress::AbortCheck;
    using VnMailProgress::PercentDone;
    /// @endcond

    /// Null detaches the delegate.
    void setObjcCallback(void* delegate);
    /// The delegate (a VnoMailManProgress); null when none is set.
    void* getObjcCallback() const { return m_delegate; }

    ///@{
    /// Each event goes to the delegate's method of the same name.
    void AbortCheck(bool* abort) override;
    void PercentDone(int pctDone, bool* abort) override;
    void ProgressInfo(const char* name, const char* value) override;
    void TaskCompleted(VnTask& task) override;
    void EmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath,
                       const char* dateTime, const char* uidl, int sizeInBytes) override;
    ///@}

private:
    /// The delegate, not retained.
    void* m_delegate;
    /// Sends the four events of every callback object to the same delegate.
    MmBaseProgress m_base;
};
