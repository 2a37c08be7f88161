// Overwrites key material with zeros in a way the compiler cannot drop as a
// dead store: a memset whose buffer an empty asm statement then claims to
// read (word stores, not the byte loop a volatile pointer forces).
#pragma once

#include <cstddef>
#include <cstring>

inline void secureWipe(void* p, size_t n)
{
    if (!p || !n)
        return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(p, 0, n);
    __asm__ __volatile__("" : : "r"(p) : "memory");
#else
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
#endif
}
