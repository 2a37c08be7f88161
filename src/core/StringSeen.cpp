#include "core/StringSeen.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "crypto/Md5.h"

StringSeen::StringSeen() : m_numBuckets(0), m_buckets(nullptr) {}

StringSeen::~StringSeen()
{
    if (m_buckets) {
        for (uint32_t i = 0; i < m_numBuckets; ++i) {
            if (m_buckets[i].count >= 2)
                delete[] m_buckets[i].slot.keys;
        }
        delete[] m_buckets;
    }
    m_buckets = nullptr;
    m_numBuckets = 0;
}

StringSeen* StringSeen::createNewObject(int buckets)
{
    // A set without buckets could hold nothing (and would divide by zero).
    if (buckets < 1)
        return nullptr;
    StringSeen* s = new (std::nothrow) StringSeen();
    if (!s)
        return nullptr;
    s->m_buckets = new (std::nothrow) Bucket[static_cast<size_t>(buckets)];
    if (!s->m_buckets) {
        delete s;
        return nullptr;
    }
    for (int i = 0; i < buckets; ++i) {
        s->m_buckets[i].slot.key = 0;
        s->m_buckets[i].count = 0;
    }
    s->m_numBuckets = static_cast<uint32_t>(buckets);
    return s;
}

void StringSeen::hashFunc(const StringBuffer& s, unsigned& bucket, long long& key) const
{
    // Digest bytes 0-7 are the key, bytes 8-11 pick the bucket.
    unsigned char digest[16];
    Md5 md5;
    md5.digestString(s, digest);
    key = static_cast<long long>(vnGetUnaligned64(true, digest));
    uint32_t b = vnGetUnaligned32(true, digest + 8);
    bucket = m_numBuckets ? b % m_numBuckets : 0;
}

bool StringSeen::hasKey(unsigned bucket, long long key) const
{
    const Bucket& b = m_buckets[bucket];
    if (b.count == 0)
        return false;
    if (b.count == 1)
        return b.slot.key == key;
    for (uint32_t i = 0; i < b.count; ++i) {
        if (b.slot.keys[i] == key)
            return true;
    }
    return false;
}

bool StringSeen::addKey(unsigned bucket, long long key)
{
    Bucket& b = m_buckets[bucket];
    if (b.count == 0) {
        b.slot.key = key;
        b.count = 1;
        return true;
    }
    if (hasKey(bucket, key))
        return false;
    if (b.count == 1) {
        long long* keys = new (std::nothrow) long long[2];
        if (!keys)
            return false;
        keys[0] = b.slot.key;
        keys[1] = key;
        b.slot.keys = keys;
        b.count = 2;
        return true;
    }
    long long* keys = new (std::nothrow) long long[static_cast<size_t>(b.count) + 1];
    if (!keys)
        return false;
    keys[0] = key;
    std::memcpy(keys + 1, b.slot.keys, static_cast<size_t>(b.count) * sizeof(long long));
    delete[] b.slot.keys;
    b.slot.keys = keys;
    ++b.count;
    return true;
}

bool StringSeen::addSeen(const StringBuffer& s)
{
    if (!m_buckets)
        return false;
    unsigned bucket = 0;
    long long key = 0;
    hashFunc(s, bucket, key);
    return addKey(bucket, key);
}

bool StringSeen::addSeenStr(const char* s)
{
    if (!s || !m_buckets)
        return false;
    StringBuffer sb;
    if (!sb.append(s))
        return false;
    return addSeen(sb);
}

bool StringSeen::alreadySeen(const StringBuffer& s) const
{
    if (!m_buckets)
        return false;
    unsigned bucket = 0;
    long long key = 0;
    hashFunc(s, bucket, key);
    return hasKey(bucket, key);
}

bool StringSeen::alreadySeenStr(const char* s) const
{
    if (!s || !m_buckets)
        return false;
    StringBuffer sb;
    if (!sb.append(s))
        return false;
    return alreadySeen(sb);
}

void StringSeen::removeSeen(const StringBuffer& s)
{
    if (!m_buckets)
        return;
    unsigned bucket = 0;
    long long key = 0;
    hashFunc(s, bucket, key);
    Bucket& b = m_buckets[bucket];
    if (b.count == 0)
        return;
    if (b.count == 1) {
        if (b.slot.key == key) {
            b.slot.key = 0;
            b.count = 0;
        }
        return;
    }
    uint32_t i = 0;
    while (i < b.count && b.slot.keys[i] != key)
        ++i;
    if (i == b.count)
        return;
    for (; i + 1 < b.count; ++i)
        b.slot.keys[i] = b.slot.keys[i + 1];
    --b.count;
    if (b.count == 1) {
        long long last = b.slot.keys[0];
        delete[] b.slot.keys;
        b.slot.key = last;
    }
}
