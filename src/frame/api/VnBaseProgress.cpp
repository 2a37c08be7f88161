#include "VnBaseProgress.h"

#include "core/vnWeakPtr.h"

VnBaseProgress::VnBaseProgress() : m_weakPtr(_vnWeakPtr::createNewObject(this)) {}

VnBaseProgress::~VnBaseProgress() { detachProgressImpl(); }

void VnBaseProgress::detachProgressImpl()
{
    _vnWeakPtr* cell = m_weakPtr;
    if (!cell)
        return;
    // Taken under the cell's lock: returns only once a callback running on
    // another thread has left the object.
    cell->setPointer(nullptr);
    m_weakPtr = nullptr;
    cell->decRefCount();
}

void VnBaseProgress::AbortCheck(bool* abort)
{
    if (abort)
        *abort = AbortCheck();
}

bool VnBaseProgress::AbortCheck() { return false; }

void VnBaseProgress::PercentDone(int pctDone, bool* abort)
{
    if (abort)
        *abort = PercentDone(pctDone);
}

bool VnBaseProgress::PercentDone(int) { return false; }

void VnBaseProgress::ProgressInfo(const char*, const char*) {}

void VnBaseProgress::TaskCompleted(VnTask&) {}
