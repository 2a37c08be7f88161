/*
 * Stores reference-counted objects in a HashMap by wrapping each in a RefCountedObjectOwner, which
 * the map owns like any other value. Replacing or deleting a key deletes its wrapper and so gives
 * up that reference.
 */
#include "core/HashMapRc.h"

#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"

HashMapRc::~HashMapRc() {}

bool HashMapRc::hashInsert(const char* key, RefCountedObject* obj)
{
    if (!key || !obj)
        return false;
    RefCountedObjectOwner* owner = RefCountedObjectOwner::createRcOwner(obj);
    if (!owner)
        return false;
    if (!m_map.hashInsert(key, owner)) {
        // The caller keeps its reference when the insert fails.
        owner->m_obj = nullptr;
        VornObject::deleteObject(owner);
        return false;
    }
    return true;
}

bool HashMapRc::hashInsertSb(const StringBuffer& key, RefCountedObject* obj)
{
    return hashInsert(key.getString(), obj);
}

// Returns a borrowed pointer without raising the count; it lasts only as long as something holds a
// reference.
RefCountedObject* HashMapRc::hashLookupSb(const StringBuffer& key) const
{
    NonRefCountedObj* v = m_map.hashLookupSb(key);
    if (!v || v->m_objMagic != VornObject::kMagic)
        return nullptr;
    RefCountedObjectOwner* owner = dynamic_cast<RefCountedObjectOwner*>(v);
    return owner ? owner->m_obj : nullptr;
}
