#include "frame/VnBaseCb.h"

#include <new>

#include "VnBaseProgress.h"

VnBaseCb::VnBaseCb(_vnWeakPtr* cell) : CellForwarder(cell) {}

VnBaseCb::~VnBaseCb() {}

VnBaseCb* VnBaseCb::createNewObject(_vnWeakPtr* cell) { return new (std::nothrow) VnBaseCb(cell); }

void VnBaseCb::pevProgressInfo(const char* name, const char* value)
{
    forward([&](VnBaseProgress& target) { target.ProgressInfo(name ? name : "", value ? value : ""); });
}
