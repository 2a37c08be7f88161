// ChaCha20 sixteen blocks at a time on 512-bit registers (AVX-512: the
// rotations are one instruction).
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define CHACHA_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx2")))

// The register type first: the body is written over it.
// clang-format off
#include "crypto/ChaCha20V512.h"
#include "crypto/ChaCha20KernelBody.h"
// clang-format on

const ChaChaKernel* chachaKernelAvx512()
{
    static const ChaChaKernel k = {"avx512", 16, ChaChaRun<V512>::blocks, nullptr, nullptr};
    return cpuHas(CPU_AVX512) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelAvx512() { return nullptr; }

#endif
