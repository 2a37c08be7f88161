// Ordered list of byte strings kept in one growing block (each followed by a
// NUL) with a table of offsets, so a list of many short strings costs little
// more than its bytes. A string can instead be held as a StringBuffer of its
// own ("boxed"): whole message texts adopted as they are, and a string whose
// StringBuffer a caller asked for. No lock: the owner serialises access.
#pragma once

#include <cstddef>
#include <cstdint>

class StringBuffer;

class PackedStrings {
public:
    PackedStrings();
    ~PackedStrings();

    PackedStrings(const PackedStrings&) = delete;
    PackedStrings& operator=(const PackedStrings&) = delete;

    int count() const { return (int)m_count; }
    // Null out of range. Valid until the list changes.
    const char* text(int i) const;
    unsigned length(int i) const;
    bool isBoxed(int i) const;
    // Adopted by adoptSb with mime set.
    bool isMime(int i) const;

    // Room for this many more strings and bytes, so a large load grows once.
    bool reserve(unsigned strings, size_t bytes);
    // Copies n bytes; an index < 0 or >= count appends.
    bool insert(int i, const char* s, unsigned n);
    // Takes sb (deleted on failure); an index < 0 or >= count appends.
    bool adoptSb(int i, StringBuffer* sb, bool mime);
    // A boxed string changes in place, so its StringBuffer stays the same.
    bool replace(int i, const char* s, unsigned n);
    // The string's own StringBuffer, boxing a packed one first; null out of
    // range or when memory fails.
    StringBuffer* box(int i);
    void removeAt(int i);
    // Removes every string whose text up to its first NUL equals s.
    void removeEqual(const char* s);
    void clear();
    // strcmp order of the texts, through the shared quicksort.
    void sort(bool ascending);

private:
    // One 64-bit word a string. Packed (low bit set): offset in the block
    // in the top 40 bits, length in the 23 above the flag. Boxed: the
    // StringBuffer's address, bit 1 set for a whole message text.
    using Slot = uint64_t;
    friend class PackedStringsSorter;

    bool growSlots(unsigned need);
    bool growBlock(size_t need);
    // Copies n bytes to the block's end; false when memory fails.
    bool store(const char* s, unsigned n, uint64_t& off);
    // Gives up what slot holds (deletes a box, counts packed bytes as dead).
    void release(Slot slot);
    bool insertSlot(int i, Slot slot);
    // A slot of its own StringBuffer holding n bytes; 0 when memory fails.
    static Slot boxedCopy(const char* s, unsigned n);
    // Rewrites the block without its dead bytes once they outweigh the live.
    void maybeCompact();

    Slot* m_slots;
    unsigned m_count;
    unsigned m_slotCap;
    char* m_block;
    size_t m_used;
    size_t m_blockCap;
    size_t m_dead;
};
