// The progress events the MailMan faces pass down: the base forwarder of
// the first four events, plus EmailReceived forwarded to the application's
// VnMailManProgress (VnMailManProgressW) with its cell locked.
#pragma once

#include "frame/VnBaseCb.h"

class VnMailManCb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnMailManCb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnMailManCb() override {}

    VnMailManCb(const VnMailManCb&) = delete;
    VnMailManCb& operator=(const VnMailManCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnMailManCb* createNewObject(_vnWeakPtr* cell);

    void pevEmailReceived(const char* subject, const char* fromAddr, const char* fromName, const char* returnPath,
                          const char* dateTime, const char* uidl, int sizeInBytes) override;
};
