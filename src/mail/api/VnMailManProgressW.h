#pragma once

#include "VnBaseProgressW.h"

/// @brief The application's callback object of the wide-string MailMan class (VnMailManW): wchar_t
/// text.
///
/// As VnMailManProgress. Every default does nothing and leaves the out flags as they are.
class VORN_EXPORT VnMailManProgressW : public VnBaseProgressW {
public:
    /// A callback object with its own weak cell.
    VnMailManProgressW() {}
    /// Detaches from the library, waiting for an event running on another thread.
    ~VnMailManProgressW() override {}

    ///@{
    /// Copying is not offered: pass the object by reference.
    VnMailManProgressW(const VnMailManProgressW&) = delete;
    VnMailManProgressW& operator=(const VnMailManProgressW&) = delete;
    ///@}

    /// A message (or only its header) was fetched over POP3: its subject, sender address and name,
    /// Return-Path, the Date field as written, its UIDL and its size in bytes.
    virtual void EmailReceived(const wchar_t* subject, const wchar_t* fromAddr, const wchar_t* fromName,
                               const wchar_t* returnPath, const wchar_t* dateTime, const wchar_t* uidl,
                               int sizeInBytes)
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
