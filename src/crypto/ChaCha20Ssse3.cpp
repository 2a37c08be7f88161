// ChaCha20 four blocks at a time on 128-bit registers (SSSE3: the 16- and
// 8-bit rotations are byte shuffles), for CPUs without AVX.
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

#define CHACHA_TARGET __attribute__((target("ssse3")))

// The register type first: the body is written over it.
// clang-format off
#include "crypto/ChaCha20V128.h"
#include "crypto/ChaCha20KernelBody.h"
// clang-format on

const ChaChaKernel* chachaKernelSsse3()
{
    static const ChaChaKernel k = {"ssse3", 4, ChaChaRun<V128>::blocks, ChaChaRun<V128>::blocksSeal<ScalarMac>,
                                   ChaChaRun<V128>::blocksOpen<ScalarMac>};
    return cpuHas(CPU_SSSE3) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelSsse3() { return nullptr; }

#endif
