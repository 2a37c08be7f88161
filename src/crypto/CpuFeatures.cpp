/*
 * Works out once which instruction-set extensions may be used and answers later queries from that
 * result. cpuFeatures filters the detected set through two process-wide atomics, the portable
 * switch and the feature mask, so a change to either affects the next query but not a choice a
 * caller has already made.
 */
#include "crypto/CpuFeatures.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VORN_CPU_X86 1
#endif

namespace {

#ifdef VORN_CPU_X86
// XCR0: which register states the OS saves on a context switch.
unsigned long long readXcr0()
{
    unsigned int lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return ((unsigned long long)hi << 32) | lo;
}

unsigned detect()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return 0;
    const unsigned maxLeaf = a;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    unsigned f = 0;
    if (c & (1u << 9)) f |= CPU_SSSE3;
    if (c & (1u << 19)) f |= CPU_SSE41;
    if (c & (1u << 25)) f |= CPU_AESNI;
    if (c & (1u << 1)) f |= CPU_PCLMUL;
    // AVX state (XMM and YMM) must be enabled by the OS as well as present.
    const bool osxsave = (c & (1u << 27)) != 0;
    // xgetbv faults as an invalid instruction when OSXSAVE is clear, so that bit must be tested
    // first.
    const bool ymmSaved = osxsave && (readXcr0() & 6) == 6;
    if ((c & (1u << 28)) && ymmSaved) f |= CPU_AVX;
    // Leaf 7 may be read only if the CPU reports it; __cpuid_count doesn't check this itself.
    if (maxLeaf >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        if (b & (1u << 29)) f |= CPU_SHA;
        if (b & (1u << 8)) f |= CPU_BMI2;
        if (b & (1u << 19)) f |= CPU_ADX;
        if ((b & (1u << 5)) && (f & CPU_AVX)) f |= CPU_AVX2;
        if ((c & (1u << 9)) && (f & CPU_AVX)) f |= CPU_VAES;
        if ((c & (1u << 10)) && (f & CPU_AVX)) f |= CPU_VPCLMUL;
        // XCR0 bits 5 to 7: opmask, upper ZMM0-15 and ZMM16-31.
        const unsigned avx512Bits = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);  // F, DQ, BW, VL
        // 0xE6 joins the XMM and YMM bits (0x06) to the three AVX-512 bits (0xE0). CPU_AVX2
        // implies OSXSAVE, so xgetbv can run here.
        if ((b & avx512Bits) == avx512Bits && (f & CPU_AVX2) && (readXcr0() & 0xE6) == 0xE6) {
            f |= CPU_AVX512;
            if (c & (1u << 1)) f |= CPU_AVX512VBMI;
            if (c & (1u << 6)) f |= CPU_AVX512VBMI2;
            if (b & (1u << 21)) f |= CPU_AVX512IFMA;
        }
    }
    return f;
}
#else
unsigned detect() { return 0; }
#endif

bool portableFromEnvironment()
{
    const char* v = std::getenv("VORN_CRYPTO_PORTABLE");
    return v && *v && std::strcmp(v, "0") != 0;
}

#ifdef VORN_CPU_X86
// The target attribute lets this one function use AVX in a build without it; callers must check
// for AVX first.
__attribute__((target("avx"))) void zeroUpper() { _mm256_zeroupper(); }
#endif

// -1: not decided yet (the environment decides on first use).
std::atomic<int> g_portable{-1};
std::atomic<unsigned> g_mask{~0u};

}  // namespace

unsigned cpuDetectedFeatures()
{
    static const unsigned features = detect();
    return features;
}

bool cpuPortable()
{
    int p = g_portable.load(std::memory_order_relaxed);
    if (p < 0) {
        int expected = -1;
        // The exchange succeeds only while the value is still -1, so a setting stored meanwhile by
        // cpuSetPortable survives, and the reload picks it up.
        g_portable.compare_exchange_strong(expected, portableFromEnvironment() ? 1 : 0);
        p = g_portable.load(std::memory_order_relaxed);
    }
    return p == 1;
}

unsigned cpuFeatures()
{
    return cpuPortable() ? 0u : cpuDetectedFeatures() & g_mask.load(std::memory_order_relaxed);
}

unsigned cpuLimitFeatures(unsigned mask) { return g_mask.exchange(mask, std::memory_order_relaxed); }

void cpuSetPortable(bool portable) { g_portable.store(portable ? 1 : 0, std::memory_order_relaxed); }

void cpuClearUpperHalves()
{
#ifdef VORN_CPU_X86
    if (cpuDetectedFeatures() & CPU_AVX)
        zeroUpper();
#endif
}
