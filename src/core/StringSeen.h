// Set of strings remembered by a 64-bit digest key; the texts are not kept.
#pragma once

#include <cstdint>

#include "core/VornObject.h"

class StringBuffer;

class StringSeen : public NonRefCountedObj {
public:
    // No buckets: only to be destroyed; lookups need createNewObject.
    StringSeen();
    ~StringSeen() override;

    static StringSeen* createNewObject(int buckets);

    void hashFunc(const StringBuffer& s, unsigned& bucket, long long& key) const;
    bool addSeen(const StringBuffer& s);
    bool addSeenStr(const char* s);
    bool alreadySeen(const StringBuffer& s) const;
    bool alreadySeenStr(const char* s) const;
    void removeSeen(const StringBuffer& s);

private:
    // count 1: slot is the key; count >= 2: slot points to an owned key array.
    struct Bucket {
        union {
            long long key;
            long long* keys;
        } slot;
        uint32_t count;
    };

    void hashBytes(const unsigned char* p, unsigned n, unsigned& bucket, long long& key) const;
    bool addKey(unsigned bucket, long long key);
    bool hasKey(unsigned bucket, long long key) const;

    uint32_t m_numBuckets;
    Bucket* m_buckets;
};
