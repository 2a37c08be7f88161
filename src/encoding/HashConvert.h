// A hashed map from byte sequences to byte sequences: the from-Unicode
// table of every code page and the to-Unicode table of the multi-byte ones.
//
// Each slot is one byte string of entries (key length, key, value length,
// value) ended by a 0 byte; the slot of a key is its first four bytes read
// as a little-endian number, modulo the slot count.
//
// Once filled, a table can also carry a direct index (two array reads per
// lookup) built from its entries; the converter's hot loops use it, and the
// slots stay the reference for every other reader.
#pragma once

#include <cstdint>

class DataBuffer;

class HashConvert {
public:
    HashConvert();
    virtual ~HashConvert();

    // A table without slots; null when memory is short.
    static HashConvert* createNewObject();

    // Frees every slot string, the slot array and the direct index.
    void Clear();
    // Clear, then n empty slots (at most 65535); without slots when the
    // array cannot be had.
    void Initialize(int n);

    void put_IsLowerAscii(bool b) { m_isLowerAscii = b; }
    bool get_IsLowerAscii() const { return m_isLowerAscii; }
    int get_NumSlots() const { return m_numSlots; }

    // Appends the entry to its slot; no check for an existing key.
    void HashInsert(const unsigned char* key, int keyLen, const unsigned char* value, int valueLen);
    // The value of the first entry with this key; valueLen 0 (and false)
    // when there is none. value must hold the longest value (255 bytes
    // covers any).
    bool HashLookup(const unsigned char* key, int keyLen, unsigned char* value, int& valueLen) const;
    // Drops every entry with this key.
    void HashRemove(const unsigned char* key, int keyLen);

    // Bytes of slot i with its terminating 0; 0 for an empty slot.
    int getSlotSize(int i) const;
    int getSlotCount(int i) const;

    // Inserts every entry into target with key and value exchanged, slots
    // in index order and entries in slot order.
    void BuildReverse(HashConvert& target) const;

    // Clears out; for a table with slots writes the slot image
    // (slot count, then index, size and bytes of each non-empty slot) in
    // the headed bzip2 form.
    bool Serialize(DataBuffer& out) const;

    // ---- direct index ----
    // Indexes the entries of a finished table. fromUnicode: 2-byte unit keys
    // (little-endian) with 1- or 2-byte values; otherwise 1- or 2-byte code
    // keys (lead byte first) with 2-byte unit values. Without an index
    // (false) when an entry does not fit that shape or memory is short;
    // lookups then go through the slots.
    bool buildDirectIndex(bool fromUnicode);
    bool hasDirectIndex() const { return m_dxPages != nullptr; }
    void dropDirectIndex();
    // From-Unicode: 0 unmapped, below 0x100 one byte, else lead << 8 | trail.
    // To-Unicode: the unit (0 unmapped) of the code k = lead << 8 | trail.
    uint16_t direct2(unsigned k) const { return m_dxPages[((unsigned)m_dxPageOf[k >> 8] << 8) | (k & 0xFF)]; }
    // To-Unicode: the unit of a one-byte code.
    uint16_t direct1(unsigned b) const { return m_dxSingle[b]; }
    // Some two-byte key starts with a byte below 0x80.
    bool directHasLowLeads() const
    {
        for (unsigned h = 0; h < 0x80; ++h) {
            if (m_dxPageOf[h]) return true;
        }
        return false;
    }

private:
    HashConvert(const HashConvert&) = delete;
    HashConvert& operator=(const HashConvert&) = delete;

    unsigned slotOf(const unsigned char* key, int keyLen) const;

    bool m_isLowerAscii;
    int m_numSlots;
    unsigned char** m_slots;

    // Page 0 of m_dxPages is all zeros: keys whose high byte has no
    // entries land there without a branch.
    uint16_t* m_dxPages;
    uint16_t m_dxPageOf[256];
    uint16_t m_dxSingle[256];
};
