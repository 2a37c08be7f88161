// Overwrites key material with zeros in a way the compiler cannot drop as a
// dead store.
#pragma once

#include <cstddef>

inline void secureWipe(void* p, size_t n)
{
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}
