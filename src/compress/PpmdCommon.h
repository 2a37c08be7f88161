// What both PPMd engines share: the carry-less range coder (top 2^24,
// bottom 2^15) and the constant tables they build alike.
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
