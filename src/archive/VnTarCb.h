// The progress events the Tar faces pass down: the base forwarder of the
// first four events, plus NextTarFile forwarded to the application's
// VnTarProgress (VnTarProgressW) with its cell locked.
#pragma once

#include "frame/VnBaseCb.h"

class VnTarCb : public VnBaseCb {
public:
    // Takes a reference to cell; null makes every event do nothing.
    explicit VnTarCb(_vnWeakPtr* cell) : VnBaseCb(cell) {}
    ~VnTarCb() override {}

    VnTarCb(const VnTarCb&) = delete;
    VnTarCb& operator=(const VnTarCb&) = delete;

    // Heap forwarder (a task's application event); null on exhaustion.
    static VnTarCb* createNewObject(_vnWeakPtr* cell);

    void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip) override;
};
