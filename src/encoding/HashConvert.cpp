#include "encoding/HashConvert.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "compress/VornBzip2.h"
#include "core/DataBuffer.h"

HashConvert::HashConvert() : m_isLowerAscii(false), m_numSlots(0), m_slots(nullptr), m_dxPages(nullptr)
{
    memset(m_dxPageOf, 0, sizeof(m_dxPageOf));
    memset(m_dxSingle, 0, sizeof(m_dxSingle));
}

HashConvert::~HashConvert() { Clear(); }

HashConvert* HashConvert::createNewObject() { return new (std::nothrow) HashConvert; }

void HashConvert::Clear()
{
    dropDirectIndex();
    if (m_slots) {
        for (int i = 0; i < m_numSlots; ++i) free(m_slots[i]);
        free(m_slots);
    }
    m_slots = nullptr;
    m_numSlots = 0;
}

void HashConvert::Initialize(int n)
{
    Clear();
    if (n <= 0 || n > 65535) return;
    m_slots = static_cast<unsigned char**>(calloc((size_t)n, sizeof(unsigned char*)));
    if (m_slots) m_numSlots = n;
}

unsigned HashConvert::slotOf(const unsigned char* key, int keyLen) const
{
    uint32_t h = 0;
    for (int i = 0; i < keyLen && i < 4; ++i) h |= (uint32_t)key[i] << (8 * i);
    return h % (uint32_t)m_numSlots;
}

namespace {

// Bytes of a slot string before its terminating 0.
size_t slotLength(const unsigned char* s)
{
    const unsigned char* p = s;
    while (*p) {
        unsigned kl = p[0];
        unsigned vl = p[1 + kl];
        p += 2 + kl + vl;
    }
    return (size_t)(p - s);
}

}  // namespace

void HashConvert::HashInsert(const unsigned char* key, int keyLen, const unsigned char* value, int valueLen)
{
    if (!m_slots || !key || keyLen < 1 || keyLen > 255 || valueLen < 0 || valueLen > 255) return;
    if (valueLen > 0 && !value) return;
    unsigned idx = slotOf(key, keyLen);
    unsigned char* s = m_slots[idx];
    size_t used = s ? slotLength(s) : 0;
    size_t add = (size_t)keyLen + (size_t)valueLen + 2;
    unsigned char* grown = static_cast<unsigned char*>(realloc(s, used + add + 1));
    if (!grown) return;
    unsigned char* w = grown + used;
    *w++ = (unsigned char)keyLen;
    memcpy(w, key, (size_t)keyLen);
    w += keyLen;
    *w++ = (unsigned char)valueLen;
    if (valueLen) memcpy(w, value, (size_t)valueLen);
    w += valueLen;
    *w = 0;
    m_slots[idx] = grown;
}

bool HashConvert::HashLookup(const unsigned char* key, int keyLen, unsigned char* value, int& valueLen) const
{
    valueLen = 0;
    if (!m_slots || !key || keyLen < 1 || keyLen > 255) return false;
    const unsigned char* p = m_slots[slotOf(key, keyLen)];
    if (!p) return false;
    while (*p) {
        unsigned kl = p[0];
        unsigned vl = p[1 + kl];
        if ((int)kl == keyLen && memcmp(p + 1, key, kl) == 0) {
            if (value && vl) memcpy(value, p + 2 + kl, vl);
            valueLen = (int)vl;
            return true;
        }
        p += 2 + kl + vl;
    }
    return false;
}

void HashConvert::HashRemove(const unsigned char* key, int keyLen)
{
    if (!m_slots || !key || keyLen < 1 || keyLen > 255) return;
    unsigned idx = slotOf(key, keyLen);
    unsigned char* s = m_slots[idx];
    if (!s) return;
    // Compacts in place: entries are only ever moved towards the start.
    unsigned char* r = s;
    unsigned char* w = s;
    while (*r) {
        unsigned kl = r[0];
        unsigned vl = r[1 + kl];
        size_t n = 2 + kl + vl;
        if (!((int)kl == keyLen && memcmp(r + 1, key, kl) == 0)) {
            if (w != r) memmove(w, r, n);
            w += n;
        }
        r += n;
    }
    if (w == s) {
        free(s);
        m_slots[idx] = nullptr;
    } else {
        *w = 0;
    }
    dropDirectIndex();
}

int HashConvert::getSlotSize(int i) const
{
    if (!m_slots || i < 0 || i >= m_numSlots || !m_slots[i]) return 0;
    return (int)slotLength(m_slots[i]) + 1;
}

int HashConvert::getSlotCount(int i) const
{
    if (!m_slots || i < 0 || i >= m_numSlots || !m_slots[i]) return 0;
    int n = 0;
    for (const unsigned char* p = m_slots[i]; *p; p += 2 + p[0] + p[1 + p[0]]) ++n;
    return n;
}

void HashConvert::BuildReverse(HashConvert& target) const
{
    if (!m_slots || &target == this) return;
    for (int i = 0; i < m_numSlots; ++i) {
        const unsigned char* p = m_slots[i];
        if (!p) continue;
        while (*p) {
            unsigned kl = p[0];
            unsigned vl = p[1 + kl];
            if (vl) target.HashInsert(p + 2 + kl, (int)vl, p + 1, (int)kl);
            p += 2 + kl + vl;
        }
    }
}

bool HashConvert::Serialize(DataBuffer& out) const
{
    out.clear();
    if (!m_slots) return true;
    DataBuffer image;
    bool ok = image.appendUint32_le((uint32_t)m_numSlots);
    for (int i = 0; ok && i < m_numSlots; ++i) {
        if (!m_slots[i]) continue;
        uint32_t size = (uint32_t)slotLength(m_slots[i]) + 1;
        ok = image.appendUint16_le((uint16_t)i) && image.appendUint32_le(size) && image.append(m_slots[i], size);
    }
    if (!ok) return false;
    VornBzip2 bz;
    return bz.bzipWithHeader(image, out);
}

void HashConvert::dropDirectIndex()
{
    free(m_dxPages);
    m_dxPages = nullptr;
    memset(m_dxPageOf, 0, sizeof(m_dxPageOf));
    memset(m_dxSingle, 0, sizeof(m_dxSingle));
}

bool HashConvert::buildDirectIndex(bool fromUnicode)
{
    dropDirectIndex();
    if (!m_slots) return false;

    // First pass: the shape of every entry, and which pages are used.
    bool used[256] = {false};
    for (int i = 0; i < m_numSlots; ++i) {
        const unsigned char* p = m_slots[i];
        if (!p) continue;
        for (; *p; p += 2 + p[0] + p[1 + p[0]]) {
            unsigned kl = p[0];
            unsigned vl = p[1 + kl];
            const unsigned char* v = p + 2 + kl;
            if (fromUnicode) {
                if (kl != 2 || (vl != 1 && vl != 2) || v[0] == 0) return false;
                used[p[2]] = true;
            } else {
                if ((kl != 1 && kl != 2) || vl != 2 || (v[0] | v[1]) == 0) return false;
                if (kl == 2) used[p[1]] = true;
            }
        }
    }
    unsigned numPages = 1;
    for (unsigned h = 0; h < 256; ++h) {
        if (used[h]) m_dxPageOf[h] = (uint16_t)numPages++;
    }
    m_dxPages = static_cast<uint16_t*>(calloc((size_t)numPages * 256, sizeof(uint16_t)));
    if (!m_dxPages) {
        memset(m_dxPageOf, 0, sizeof(m_dxPageOf));
        return false;
    }

    // Second pass: the first entry of a key wins, as for HashLookup (keys
    // of different slots never collide).
    for (int i = 0; i < m_numSlots; ++i) {
        const unsigned char* p = m_slots[i];
        if (!p) continue;
        for (; *p; p += 2 + p[0] + p[1 + p[0]]) {
            unsigned kl = p[0];
            unsigned vl = p[1 + kl];
            const unsigned char* k = p + 1;
            const unsigned char* v = p + 1 + kl + 1;
            uint16_t* cell;
            uint16_t val;
            if (fromUnicode) {
                cell = &m_dxPages[((unsigned)m_dxPageOf[k[1]] << 8) | k[0]];
                val = (uint16_t)(vl == 1 ? v[0] : ((unsigned)v[0] << 8 | v[1]));
            } else {
                cell = (kl == 1) ? &m_dxSingle[k[0]] : &m_dxPages[((unsigned)m_dxPageOf[k[0]] << 8) | k[1]];
                val = (uint16_t)(v[0] | ((unsigned)v[1] << 8));
            }
            if (*cell == 0) *cell = val;
        }
    }
    return true;
}
