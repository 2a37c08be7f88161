// Unaligned little-endian loads and stores of 64-bit words (the bit
// readers of inflate, the lanes of Keccak), one memcpy each.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t loadLe64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void storeLe64(unsigned char* p, uint64_t v)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, 8);
}
