// String-keyed hash table of reference-counted objects, one reference each.
#pragma once

#include "core/HashMap.h"

class RefCountedObject;

class HashMapRc : public VornObject {
public:
    HashMapRc() {}
    ~HashMapRc() override;

    // Take over one reference from the caller (the count is not raised).
    bool hashInsert(const char* key, RefCountedObject* obj);
    bool hashInsertSb(const StringBuffer& key, RefCountedObject* obj);
    RefCountedObject* hashLookupSb(const StringBuffer& key) const;
    bool hashContains(const char* key) const { return m_map.hashContains(key); }
    bool hashDeleteSb(const StringBuffer& key) { return m_map.hashDeleteSb(key); }
    void hashClear() { m_map.hashClear(); }

private:
    HashMap m_map;
};
