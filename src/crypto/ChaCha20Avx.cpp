// ChaCha20 four blocks at a time on 128-bit registers in AVX encodings
// (three operands: no register copies), for CPUs with AVX but not AVX2.
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

#define CHACHA_TARGET __attribute__((target("avx,ssse3")))

// The register type first: the body is written over it.
// clang-format off
#include "crypto/ChaCha20V128.h"
#include "crypto/ChaCha20KernelBody.h"
// clang-format on

const ChaChaKernel* chachaKernelAvx()
{
    static const ChaChaKernel k = {"avx", 4, ChaChaRun<V128>::blocks, ChaChaRun<V128>::blocksSeal<ScalarMac>,
                                   ChaChaRun<V128>::blocksOpen<ScalarMac>};
    return cpuHas(CPU_AVX | CPU_SSSE3) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelAvx() { return nullptr; }

#endif
