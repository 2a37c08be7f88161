// AES-GCM on AES-NI and PCLMULQDQ over 128-bit registers, in SSE
// encodings for CPUs without AVX: eight blocks a group
// (AesGcmKernelBody.h).
#include "crypto/AesGcmKernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

#define GCM_TARGET __attribute__((target("aes,pclmul,sse4.1,ssse3")))

// The register type first: the body is written over it.
// clang-format off
#include "crypto/AesGcmV128.h"
#include "crypto/AesGcmKernelBody.h"
// clang-format on

namespace {
using Entry = GcmEntry<V128, 8>;
}

const GcmKernel* gcmKernelAesni()
{
    static const GcmKernel k = {"aesni", 8, Entry::encryptBlock, Entry::ghash, Entry::seal, Entry::open};
    return cpuHas(CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 | CPU_SSE41) ? &k : nullptr;
}

#else

const GcmKernel* gcmKernelAesni() { return nullptr; }

#endif
