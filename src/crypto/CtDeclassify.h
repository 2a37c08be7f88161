// Declares bytes public for the secret-independence checks: a value that
// is derived from a secret but published all the same (ML-KEM's matrix
// seed, which goes out in the encapsulation key; a key's hash compared
// with its stored copy) may steer a branch. Under valgrind's memcheck the
// tests mark secrets undefined; this marks such bytes defined again, so
// only a branch on a real secret is reported. Outside valgrind it costs a
// few instructions that do nothing.
#pragma once

#include <cstddef>

#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define VORN_HAVE_MEMCHECK_H 1
#endif
#endif

inline void ctDeclassify(const void* p, size_t n)
{
#ifdef VORN_HAVE_MEMCHECK_H
    (void)VALGRIND_MAKE_MEM_DEFINED(p, n);
#else
    (void)p;
    (void)n;
#endif
}
