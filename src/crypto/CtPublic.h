// Marks a value computed from secrets as public from here on: the verdict
// of a tag comparison, which the caller is told anyway. It does nothing,
// except under valgrind's memcheck, where the secret-independence checks
// of the tests mark key and data bytes undefined and every branch on them
// is reported: there it tells memcheck the value may be branched on.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VORN_HAVE_MEMCHECK_REQUESTS 1
#endif
#endif

inline void ctPublicValue(const void* p, size_t n)
{
#ifdef VORN_HAVE_MEMCHECK_REQUESTS
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}
