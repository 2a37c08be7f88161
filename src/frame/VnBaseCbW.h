// The progress event a public method passes down for a wide-string callback
// object; as VnBaseCb, with the UTF-8 strings of the events turned into
// wchar_t text.
#pragma once

#include "frame/CellForwarder.h"

class VnBaseProgressW;
class VnTaskW;

class VnBaseCbW : public CellForwarder<VnBaseProgressW, VnTaskW> {
public:
    explicit VnBaseCbW(_vnWeakPtr* cell);
    ~VnBaseCbW() override;

    VnBaseCbW(const VnBaseCbW&) = delete;
    VnBaseCbW& operator=(const VnBaseCbW&) = delete;

    static VnBaseCbW* createNewObject(_vnWeakPtr* cell);

    void pevProgressInfo(const char* name, const char* value) override;
};
