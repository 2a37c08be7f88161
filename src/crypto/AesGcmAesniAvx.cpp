// AES-GCM on AES-NI and PCLMULQDQ over 128-bit registers, in AVX
// encodings (three operands, so no register copies): eight blocks a group
// (AesGcmKernelBody.h).
#include "crypto/AesGcmKernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

#define GCM_TARGET __attribute__((target("avx,aes,pclmul,sse4.1,ssse3")))

// The register type first: the body is written over it.
// clang-format off
#include "crypto/AesGcmV128.h"
#include "crypto/AesGcmKernelBody.h"
// clang-format on

namespace {
using Entry = GcmEntry<V128, 8>;
}

const GcmKernel* gcmKernelAesniAvx()
{
    static const GcmKernel k = {"aesni-avx", 8, Entry::encryptBlock, Entry::ghash, Entry::seal, Entry::open};
    return cpuHas(CPU_AVX | CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 | CPU_SSE41) ? &k : nullptr;
}

#else

const GcmKernel* gcmKernelAesniAvx() { return nullptr; }

#endif
