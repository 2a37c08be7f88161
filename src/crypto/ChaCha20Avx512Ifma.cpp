// ChaCha20 sixteen blocks at a time on 512-bit registers, and for
// ChaCha20-Poly1305 the same with the cipher text hashed on AVX-512 IFMA
// between the rounds (Poly1305IfmaSteps.h), eight Poly1305 blocks a step:
// the multiply-adds fill the gaps the rounds' dependency chains leave.
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CpuFeatures.h"

#if defined(__x86_64__)

// GCC 12's AVX-512 headers start their masked forms from an "undefined"
// register, which -Wmaybe-uninitialized reports at every use.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#define CHACHA_TARGET __attribute__((target("avx512f,avx512vl,avx512bw,avx512dq,avx512ifma,avx2")))
#define P44_TARGET CHACHA_TARGET

// The register type first: the body is written over it.
// clang-format off
#include "crypto/ChaCha20V512.h"
#include "crypto/ChaCha20KernelBody.h"
#include "crypto/Poly1305IfmaSteps.h"
// clang-format on

namespace {

struct IfmaMac : Ifma44 {
    static constexpr int kBlocks = 8;
    P44_INLINE void step(const unsigned char* p, bool final) { blocks8(p, final); }
};

}  // namespace

const ChaChaKernel* chachaKernelAvx512Ifma()
{
    static const ChaChaKernel k = {"avx512-ifma", 16, ChaChaRun<V512>::blocks, ChaChaRun<V512>::blocksSeal<IfmaMac>,
                                   ChaChaRun<V512>::blocksOpen<IfmaMac>};
    return cpuHas(CPU_AVX512 | CPU_AVX512IFMA) ? &k : nullptr;
}

#else

const ChaChaKernel* chachaKernelAvx512Ifma() { return nullptr; }

#endif
