/*
 * Guards one raw pointer with the object's critical section, which lockPointer leaves entered on
 * success and unlockPointer releases.
 */
#include "core/vnWeakPtr.h"

#include <new>

_vnWeakPtr::~_vnWeakPtr() { m_ptr = nullptr; }

_vnWeakPtr* _vnWeakPtr::createNewObject(void* p)
{
    _vnWeakPtr* w = new (std::nothrow) _vnWeakPtr();
    if (!w)
        return nullptr;
    w->incRefCount(0);
    w->m_ptr = p;
    return w;
}

void* _vnWeakPtr::lockPointer()
{
    enterCriticalSection();
    if (m_ptr)
        return m_ptr;
    // With no pointer the section is released here, so unlockPointer must not follow.
    leaveCriticalSection();
    return nullptr;
}

void _vnWeakPtr::unlockPointer() { leaveCriticalSection(); }

void _vnWeakPtr::setPointer(void* p)
{
    // Waits for a running lockPointer..unlockPointer use to end.
    enterCriticalSection();
    m_ptr = p;
    leaveCriticalSection();
}
