/*
 * Implements the tag, the id counter, the no-throw factories and the default sort comparison of
 * the base objects. Constructors set the tag and destructors zero it, and deleteObject reads it to
 * choose between deleting and reporting.
 */
#include "core/VornObject.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/StringBuffer.h"

VornObject::VornObject() : m_objMagic(kMagic) {}

VornObject::~VornObject() { m_objMagic = 0; }

void VornObject::deleteObject(VornObject* obj)
{
    if (!obj)
        return;
    if (obj->m_objMagic != kMagic) {
        // Leak rather than free a stale or foreign pointer a second time.
        Psdk::badObjectFound(nullptr);
        return;
    }
    try {
        delete obj;
    } catch (...) {
    }
}

NonRefCountedObj* NonRefCountedObj::_createNewNRF()
{
    return new (std::nothrow) NonRefCountedObj();
}

namespace {
// Process-wide; atomic so ids stay unique when objects are made on several
// threads at once.
std::atomic<uint64_t> g_nextObjectId{100};
}

VornObjectWithId::VornObjectWithId()
{
    // fetch_add returns the value before the addition, so the first object gets 100; only a
    // counter that has wrapped round yields 0, which becomes 1.
    uint64_t id = g_nextObjectId.fetch_add(1, std::memory_order_relaxed);
    m_id = id ? id : 1;
}

VornObjectWithId::~VornObjectWithId() { m_id = 0; }

VornInt* VornInt::createNewObject() { return new (std::nothrow) VornInt(); }

VornInt* VornInt::createNewObject2(int v) { return new (std::nothrow) VornInt(v); }

int VornQSorter::qsortCompare(int mode, const void* a, const void* b)
{
    if (!a || !b)
        return 0;
    // Each argument is the address of a slot, hence the extra dereference; an empty slot compares
    // as equal.
    const StringBuffer* sa = *static_cast<const StringBuffer* const*>(a);
    const StringBuffer* sb = *static_cast<const StringBuffer* const*>(b);
    if (!sa || !sb)
        return 0;
    if (mode == 1)
        return std::strcmp(sa->getString(), sb->getString());
    if (mode == 2)
        return std::strcmp(sb->getString(), sa->getString());
    return 0;
}
