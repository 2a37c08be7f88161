// Secret-independence checks, the ctgrind way: a test marks the secret bytes
// it hands a primitive as undefined for valgrind's memcheck, runs the
// primitive, then marks its public results defined again. Run under memcheck
// (the "ctgrind." tests that vorn_add_ctgrind_test adds), any conditional
// jump or memory address computed from a secret is reported as a use of
// uninitialised memory and fails the run; run plainly, the marks do nothing.
// valgrind's CPU model hides the extensions it cannot run (AVX-512 among
// them), so a run checks the paths that such a CPU takes. Header-only.
#pragma once

#include <cstddef>
#include <valgrind/memcheck.h>

namespace vorn_test {

// True when this process runs under valgrind.
inline bool underValgrind() { return RUNNING_ON_VALGRIND != 0; }

// Marks n bytes at p as secret (undefined to memcheck).
inline void ctSecret(const void* p, size_t n) { (void)VALGRIND_MAKE_MEM_UNDEFINED(p, n); }

// Marks n bytes at p as public again: an output the caller may branch on
// (a ciphertext, a public key, a verdict).
inline void ctPublic(const void* p, size_t n) { (void)VALGRIND_MAKE_MEM_DEFINED(p, n); }

}  // namespace vorn_test
