#pragma once

#include "VnBaseProgress.h"

/// @brief The application's callback object of the MailMan class (8-bit strings, UTF-8 whatever the
/// VnMailMan object's Utf8 says).
///
/// Derive from it, override the events wanted and hand the object to
/// VnMailMan::put_EventCallbackObject. Beside the events of VnBaseProgress (AbortCheck, PercentDone,
/// ProgressInfo, TaskCompleted) it receives EmailReceived each time a blocking POP3 call has fetched
/// a message or its header. In a task only the four base events arrive. Every default does nothing
/// and leaves the out flags false.
class VORN_EXPORT VnMailManProgress : public VnBaseProgress {
public:
    /// A callback object with its own weak cell.
    VnMailManProgress() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnMailManProgress() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnMailManProgress(const VnMailManProgress&) = delete;
    VnMailManProgress& operator=(const VnMailManProgress&) = delete;
    ///@}

    /// @cond INTERNAL
    using VnBaseProgress::AbortCheck;
    using VnBaseProgress::PercentDone;
    /// @endcond

    /// A message (or only its header) was fetched over POP3 and made into an e-mail object: its
    /// subject, sender address and name, Return-Path, the Date field as written, its UIDL and its
    /// size in bytes.
    virtual void EmailReceived(const char* subject, const char* fromAddr, const char* fromName,
                               const char* returnPath, const char* dateTime, const char* uidl, int sizeInBytes)
    {
        (void)subject;
        (void)fromAddr;
        (void)fromName;
        (void)returnPath;
        (void)dateTime;
        (void)uidl;
        (void)sizeInBytes;
    }
};

/// @brief Another name of VnMailManProgress, the base of the Objective-C bridge.
class VORN_EXPORT VnMailProgress : public VnMailManProgress {
public:
    VnMailProgress() {}
    ~VnMailProgress() override {}
};
