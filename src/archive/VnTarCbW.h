// The progress events the wide Tar face passes down: as VnTarCb, with the
// path of NextTarFile turned into wchar_t text for the application's
// VnTarProgressW.
#pragma once

#include "frame/VnBaseCbW.h"

class VnTarCbW : public VnBaseCbW {
public:
    explicit VnTarCbW(_vnWeakPtr* cell) : VnBaseCbW(cell) {}
    ~VnTarCbW() override {}

    VnTarCbW(const VnTarCbW&) = delete;
    VnTarCbW& operator=(const VnTarCbW&) = delete;

    static VnTarCbW* createNewObject(_vnWeakPtr* cell);

    void pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip) override;
};
