// Poly1305 on AVX-512 IFMA (Poly1305IfmaSteps.h).
#include "crypto/CpuFeatures.h"
#include "crypto/Poly1305Kernel.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define P44_TARGET __attribute__((target("avx512f,avx512ifma,avx512vl")))

#include "crypto/Poly1305IfmaSteps.h"

namespace {

P44_TARGET void blocks(Poly1305State& st, const unsigned char* p, size_t groups)
{
    Ifma44 acc;
    acc.begin(st);
    for (; groups; --groups, p += 128)
        acc.blocks8(p, groups == 1);
    acc.end(st);
}

}  // namespace

const Poly1305Kernel* poly1305KernelIfma()
{
    static const Poly1305Kernel k = {"ifma", 8, 32, blocks};
    return cpuHas(CPU_AVX512 | CPU_AVX512IFMA) ? &k : nullptr;
}

#else

const Poly1305Kernel* poly1305KernelIfma() { return nullptr; }

#endif
