#include "VnBaseProgressW.h"

#include "core/vnWeakPtr.h"

VnBaseProgressW::VnBaseProgressW() : m_weakPtr(_vnWeakPtr::createNewObject(this)) {}

VnBaseProgressW::~VnBaseProgressW() { detachProgressImpl(); }

void VnBaseProgressW::detachProgressImpl()
{
    _vnWeakPtr* cell = m_weakPtr;
    if (!cell)
        return;
    // Waits under the cell's lock for a callback on another thread to return.
    cell->setPointer(nullptr);
    m_weakPtr = nullptr;
    cell->decRefCount();
}

void VnBaseProgressW::AbortCheck(bool*) {}

void VnBaseProgressW::PercentDone(int, bool*) {}

void VnBaseProgressW::ProgressInfo(const wchar_t*, const wchar_t*) {}

void VnBaseProgressW::TaskCompleted(VnTaskW&) {}
