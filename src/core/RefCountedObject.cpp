#include "core/RefCountedObject.h"

#include <new>

#include "core/Psdk.h"

RefCountedObject::RefCountedObject() : m_refCount(0), m_rcMagic(kRcMagic) {}

RefCountedObject::~RefCountedObject()
{
    if (m_rcMagic != kRcMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    if (m_refCount != 0) {
        // Destroyed while still referenced: keep the state so later users
        // hit the tag checks instead of a silently zeroed object.
        Psdk::badObjectFound(nullptr);
        return;
    }
    m_refCount = 0;
    m_rcMagic = 0;
}

void RefCountedObject::incRefCount(int)
{
    if (m_rcMagic != kRcMagic) {
        Psdk::badObjectFound(nullptr);
        return;
    }
    enterCriticalSection();
    ++m_refCount;
    leaveCriticalSection();
}

int RefCountedObject::decRefCount() { return decRefCountBase(); }

int RefCountedObject::decRefCountBase()
{
    if (m_rcMagic != kRcMagic) {
        Psdk::badObjectFound(nullptr);
        return 0;
    }
    enterCriticalSection();
    if (m_refCount < 1) {
        Psdk::badObjectFound(nullptr);
        leaveCriticalSection();
        return 0;
    }
    int n = --m_refCount;
    leaveCriticalSection();
    // Deleted outside the lock: the destructor destroys that very mutex.
    if (n == 0 && m_refCount == 0) {
        delete this;
        return 0;
    }
    return n;
}

int RefCountedObject::getRefCount() const
{
    RefCountedObject* self = const_cast<RefCountedObject*>(this);
    self->enterCriticalSection();
    int n = m_refCount;
    self->leaveCriticalSection();
    return n;
}

RefCountedObjectOwner::~RefCountedObjectOwner()
{
    if (m_obj) {
        m_obj->decRefCount();
        m_obj = nullptr;
    }
}

RefCountedObjectOwner* RefCountedObjectOwner::createRcOwner(RefCountedObject* obj)
{
    RefCountedObjectOwner* o = new (std::nothrow) RefCountedObjectOwner();
    if (o)
        o->m_obj = obj;
    return o;
}
