// Unsigned 64-bit integer held as two 32-bit halves.
#pragma once

#include <cstdint>

class SUI64 {
public:
    SUI64() : m_high(0), m_low(0) {}
    SUI64(uint32_t high, uint32_t low) : m_high(high), m_low(low) {}

    SUI64& operator++();
    SUI64 operator++(int);
    SUI64& operator--();
    SUI64 operator--(int);
    SUI64& operator+=(const SUI64& o);
    SUI64& operator|=(const SUI64& o);
    SUI64& operator&=(const SUI64& o);
    SUI64& operator^=(const SUI64& o);
    SUI64& operator<<=(unsigned n);
    SUI64& operator>>=(unsigned n);
    bool operator>(const SUI64& o) const;
    bool operator<(const SUI64& o) const;

    uint32_t m_high;
    uint32_t m_low;
};
