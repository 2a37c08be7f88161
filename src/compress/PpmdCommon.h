// What both PPMd engines share: the carry-less range coder (top 2^24,
// bottom 2^15), the constant tables they build alike, the records of the
// model heap and the sub-allocator's common operations. Every reference
// inside the heap is a 32-bit offset from its start (0: none), so records
// keep their published sizes and a heap of a given size holds the same
// model on every machine.
#pragma once

#include <cstdint>

namespace ppmd {

const uint32_t kTop = 1u << 24;
const uint32_t kBot = 1u << 15;
const unsigned int kUnitSize = 12;
const unsigned int kNumIndexes = 38;
const unsigned int kMaxFreq = 124;
const unsigned int kIntBits = 7;
const unsigned int kPeriodBits = 7;
const unsigned int kTotBits = kIntBits + kPeriodBits;
const unsigned int kInterval = 1u << kIntBits;
const unsigned int kBinScale = 1u << kTotBits;
// Deepest model either engine builds: the work lists hold this many states.
const int kMaxOrder = 16;

#pragma pack(push, 1)
struct State {
    unsigned char Symbol;
    unsigned char Freq;
    uint32_t Successor;     // a context, or a position in the text area
};

// One unit. A binary context keeps its single state in SummFreq and Stats.
struct Context {
    unsigned char NumStats;   // symbols - 1
    unsigned char Flags;      // 0x04 halved, 0x08 holds a symbol >= 0x40, 0x10 reached by one
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
};

struct See2Context {
    uint16_t Summ;
    unsigned char Shift;
    unsigned char Count;
};

struct MemBlk {             // a free block: stamp all ones, next, size in units
    uint32_t Stamp;
    uint32_t Next;
    uint32_t NU;
};
#pragma pack(pop)

struct BlkNode {            // a free list: its count of blocks and first block
    uint32_t Stamp;
    uint32_t Next;
};

inline State* oneState(Context& pc)
{
    return reinterpret_cast<State*>(reinterpret_cast<unsigned char*>(&pc) + 2);
}

// The heap of 12-byte units: a text area growing up from the start, units
// handed out from both ends of the rest, free lists by unit count. What
// happens when no list has a block is the engine's (allocUnitsRare).
class SubAlloc {
public:
    static const unsigned int kMaxLists = kNumIndexes + 1;

    SubAlloc(const unsigned char* indx2Units, const unsigned char* units2Indx, unsigned int lists)
        : m_i2u(indx2Units), m_u2i(units2Indx), m_lists(lists) {}
    virtual ~SubAlloc() { stop(); }

    // A heap of memMiB MiB (kept when it has that size already).
    bool start(unsigned int memMiB);
    void stop();
    // Empty lists; the text area and the units area (seven eighths) start over.
    void init();
    // The heap minus the untouched gap, the unwritten text area and the
    // blocks on the unit-count lists.
    uint32_t usedMemory() const;

    unsigned int I2U(unsigned int indx) const { return m_i2u[indx]; }
    unsigned int U2I(unsigned int nu) const { return m_u2i[nu - 1]; }
    static uint32_t U2B(uint32_t nu) { return nu * kUnitSize; }

    bool avail(unsigned int list) const { return freeList[list].Next != 0; }
    void insert(unsigned int list, uint32_t blk, unsigned int nu);
    uint32_t remove(unsigned int list);
    void splitBlock(uint32_t ptr, unsigned int oldIndx, unsigned int newIndx);
    // Joins adjacent free blocks of every list and files them by size.
    void glueFreeBlocks();
    uint32_t allocUnits(unsigned int nu);
    uint32_t allocContext();
    uint32_t expandUnits(uint32_t oldPtr, unsigned int oldNU);
    uint32_t shrinkUnits(uint32_t oldPtr, unsigned int oldNU, unsigned int newNU);
    void freeUnits(uint32_t ptr, unsigned int nu);
    virtual uint32_t allocUnitsRare(unsigned int indx) = 0;

    unsigned char* at(uint32_t r) const { return heapStart + r; }
    MemBlk* blk(uint32_t r) const { return reinterpret_cast<MemBlk*>(heapStart + r); }
    Context* ctx(uint32_t r) const { return r ? reinterpret_cast<Context*>(heapStart + r) : nullptr; }
    State* states(uint32_t r) const { return r ? reinterpret_cast<State*>(heapStart + r) : nullptr; }
    uint32_t ref(const void* p) const
    {
        return p ? static_cast<uint32_t>(static_cast<const unsigned char*>(p) - heapStart) : 0;
    }

    unsigned char* heapStart = nullptr;
    uint32_t size = 0;                  // heap bytes; 0: no heap
    uint32_t pText = 0, unitsStart = 0, loUnit = 0, hiUnit = 0;
    uint32_t glueCount = 0;
    BlkNode freeList[kMaxLists] = {};

private:
    const unsigned char* m_i2u;
    const unsigned char* m_u2i;
    unsigned int m_lists;
};

// A context of two or more symbols after states were dropped: its array
// shrinks from oldNU units, frequencies (and the escape share) are halved
// when scale is set, and the 0x04/0x08 flags follow.
void refreshContext(SubAlloc& sa, Context& pc, int oldNU, bool scale);

// Unit counts 1-4, 6-12 by 2, 15-24 by 3, 28-128 by 4, and the smallest
// index holding each count.
void fillUnitTables(unsigned char* indx2Units /*38*/, unsigned char* units2Indx /*128*/);
// 0-4, then 5, 6, 7, ... repeated 1, 2, 3, ... times.
void fillQTable(unsigned char* qTable /*260*/);

struct RangeEncoder {
    uint32_t low = 0;
    uint32_t range = 0xFFFFFFFFu;

    void init()
    {
        low = 0;
        range = 0xFFFFFFFFu;
    }
    void encode(uint32_t lo, uint32_t hi, uint32_t total)
    {
        low += lo * (range /= total);
        range *= hi - lo;
    }
    void encodeShift(uint32_t lo, uint32_t hi, unsigned int shift)
    {
        low += lo * (range >>= shift);
        range *= hi - lo;
    }
    template <class Put>
    void normalize(Put put)
    {
        while ((low ^ (low + range)) < kTop || (range < kBot && ((range = (0u - low) & (kBot - 1)), true))) {
            put(static_cast<int>(low >> 24));
            range <<= 8;
            low <<= 8;
        }
    }
    template <class Put>
    void flush(Put put)
    {
        for (int i = 0; i < 4; ++i, low <<= 8)
            put(static_cast<int>(low >> 24));
    }
};

// A byte the source no longer has reads as -1, which sets every bit of the
// code: past the end everything decodes as escapes, down to the end mark.
struct RangeDecoder {
    uint32_t low = 0;
    uint32_t code = 0;
    uint32_t range = 0xFFFFFFFFu;

    template <class Get>
    void init(Get get)
    {
        low = code = 0;
        range = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i)
            code = (code << 8) | static_cast<uint32_t>(get());
    }
    uint32_t count(uint32_t total) { return (code - low) / (range /= total); }
    uint32_t countShift(unsigned int shift) { return (code - low) / (range >>= shift); }
    void remove(uint32_t lo, uint32_t hi)
    {
        low += range * lo;
        range *= hi - lo;
    }
    // False when the range has collapsed, which only damaged data can do.
    template <class Get>
    bool normalize(Get get)
    {
        if (range == 0)
            return false;
        while ((low ^ (low + range)) < kTop || (range < kBot && ((range = (0u - low) & (kBot - 1)), true))) {
            code = (code << 8) | static_cast<uint32_t>(get());
            range <<= 8;
            low <<= 8;
        }
        return true;
    }
};

}  // namespace ppmd
