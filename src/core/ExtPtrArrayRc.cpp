/*
 * Keeps reference-counted objects in a plain ExtPtrArray by wrapping each one in a
 * RefCountedObjectOwner on append and unwrapping it on access. The inner array owns the wrappers,
 * so emptying it also gives up the references they hold.
 */
#include "core/ExtPtrArrayRc.h"

#include <new>

#include "core/RefCountedObject.h"

ExtPtrArrayRc::ExtPtrArrayRc()
{
    m_arr.m_ownsObjects = true;
}

ExtPtrArrayRc::~ExtPtrArrayRc() {}

ExtPtrArrayRc* ExtPtrArrayRc::createNewObject()
{
    return new (std::nothrow) ExtPtrArrayRc();
}

bool ExtPtrArrayRc::appendRefCounted(RefCountedObject* obj)
{
    if (!obj)
        return false;
    RefCountedObjectOwner* owner = RefCountedObjectOwner::createRcOwner(obj);
    if (!owner)
        return false;
    if (!m_arr.appendObject(owner)) {
        // The caller keeps its reference when the append fails.
        owner->m_obj = nullptr;
        VornObject::deleteObject(owner);
        return false;
    }
    return true;
}

// The count is not raised: the pointer is borrowed and the slot keeps its reference.
RefCountedObject* ExtPtrArrayRc::elementAt(int i) const
{
    RefCountedObjectOwner* owner = static_cast<RefCountedObjectOwner*>(m_arr.elementAt(i));
    return owner ? owner->m_obj : nullptr;
}

RefCountedObject* ExtPtrArrayRc::removeRefCountedAt(int i)
{
    RefCountedObjectOwner* owner = static_cast<RefCountedObjectOwner*>(m_arr.removeAt(i));
    if (!owner)
        return nullptr;
    RefCountedObject* obj = owner->m_obj;
    // Emptied before the delete; otherwise the wrapper would release the reference being handed
    // out.
    owner->m_obj = nullptr;
    VornObject::deleteObject(owner);
    return obj;
}

void ExtPtrArrayRc::removeAllObjects()
{
    m_arr.removeAllObjects();
}
