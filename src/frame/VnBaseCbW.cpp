#include "frame/VnBaseCbW.h"

#include <new>

#include "VnBaseProgressW.h"
#include "core/XString.h"

VnBaseCbW::VnBaseCbW(_vnWeakPtr* cell) : CellForwarder(cell) {}

VnBaseCbW::~VnBaseCbW() {}

VnBaseCbW* VnBaseCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnBaseCbW(cell); }

void VnBaseCbW::pevProgressInfo(const char* name, const char* value)
{
    // Converted before locking: the cell's lock is held only around the
    // application's code.
    XString wideName;
    XString wideValue;
    wideName.setFromUtf8(name ? name : "");
    wideValue.setFromUtf8(value ? value : "");
    const wchar_t* n = wideName.getWideStr();
    const wchar_t* v = wideValue.getWideStr();
    forward([&](VnBaseProgressW& target) { target.ProgressInfo(n ? n : L"", v ? v : L""); });
}
