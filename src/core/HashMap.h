// String-keyed hash table of owned objects. Buckets are VN_List chains;
// keys are compared byte for byte. No lock (the owner serialises access).
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class VN_List;
class StringBuffer;
class ExtPtrArraySb;

class HashMap : public NonRefCountedObj {
public:
    static constexpr uint32_t kHashMagic = 0x6119A407;

    typedef void (*TraverseFn)(const char* key, NonRefCountedObj* value);

    HashMap();
    // 0 gives 521 buckets; 1 to 100 give 101.
    explicit HashMap(int numBuckets);
    ~HashMap() override;

    static HashMap* createNewObject(int numBuckets);

    unsigned hashFunc(const char* key) const;

    // The table takes the value; an existing key's old value is deleted.
    bool hashInsertSb(const StringBuffer& key, NonRefCountedObj* value);
    bool hashInsert(const char* key, NonRefCountedObj* value);
    bool hashInsertString(const char* key, const char* text);
    bool hashAddKey(const char* key);

    // The table keeps ownership of what a lookup returns.
    NonRefCountedObj* hashLookupSb(const StringBuffer& key) const;
    NonRefCountedObj* hashLookup(const char* key) const;
    bool hashLookupString(const char* key, StringBuffer& sb) const;

    bool hashContainsSb(const StringBuffer& key) const;
    bool hashContains(const char* key) const;

    bool hashDeleteSb(const StringBuffer& key);
    bool hashDelete(const char* key);
    void hashClear();

    bool toParallelArrays(ExtPtrArraySb& keys, ExtPtrArraySb& values) const;
    void hashTraverse(TraverseFn fn) const;

private:
    bool checkTag() const;
    bool haveBuckets();
    bool insertKey(const char* key, NonRefCountedObj* value);
    NonRefCountedObj* lookupKey(const char* key, bool* found) const;
    bool deleteKey(const char* key);

    uint32_t m_hashMagic;
    uint32_t m_numBuckets;
    VN_List** m_buckets;
};
