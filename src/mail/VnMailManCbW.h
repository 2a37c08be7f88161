// The progress events the wide MailMan face passes down: as VnMailManCb,
// with the texts of EmailReceived turned into wchar_t text for the
// application's VnMailManProgressW.
#pragma once

#include "frame/VnBaseCbW.h"

class VnMailManCbW : public VnBaseCbW {
public:
    explicit VnMailManCbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnMailManCbW() override {}

    VnMailManCbW(const VnMailManCbW&) = delete;
    VnMailManCbW& operator=(const VnMailManCbW&) = delete;

    static VnMailManCbW* createNewObject(_vnWeakPtr* cell);

    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath,
                          const char* dateTime, const char* uidl, int sizeInBytes) override;
};
