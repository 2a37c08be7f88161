#include "archive/VnTarCb.h"
#include "archive/VnTarCbW.h"

#include <new>

#include "VnTarProgress.h"
#include "VnTarProgressW.h"
#include "core/XString.h"

VnTarCb* VnTarCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnTarCb(cell); }

// The faces of the Tar class accept only VnTarProgress (VnTarProgressW)
// objects as their callback, so the cell's object is one.
void VnTarCb::pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip)
{
    skip = false;
    forward([&](VnBaseProgress& t) {
        static_cast<VnTarProgress&>(t).NextTarFile(path ? path : "", fileSize, isDirectory, &skip);
    });
}

VnTarCbW* VnTarCbW::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnTarCbW(cell); }

void VnTarCbW::pevTarNextFile(const char* path, long long fileSize, bool isDirectory, bool& skip)
{
    skip = false;
    // Converted before locking: the cell's lock is held only around the
    // application's code.
    XString wide;
    wide.setFromUtf8(path ? path : "");
    const wchar_t* p = wide.getWideStr();
    forward([&](VnBaseProgressW& t) {
        static_cast<VnTarProgressW&>(t).NextTarFile(p ? p : L"", fileSize, isDirectory, &skip);
    });
}
