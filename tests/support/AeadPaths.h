// The CPU paths the AEAD engines dispatch to, for tests that run once per
// path: each hides the features that path's CPU lacks (or forces the
// portable code), so a CPU with everything runs every path a user's
// machine may take. On a CPU without some feature two paths run the same
// code. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "crypto/CpuFeatures.h"

namespace vorntest {

struct AeadPath {
    const char* name;
    bool portable;
    unsigned hidden;  // features hidden from the engines
    // The kernels this path selects on a CPU that has what it leaves shown.
    const char* gcm;
    const char* chacha;
    const char* poly;
};

constexpr unsigned kAvx512Family = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;

inline const AeadPath* aeadPaths(size_t* count = nullptr)
{
    static const AeadPath paths[] = {
        {"Portable", true, 0, "portable", "portable", "scalar"},
        // AES-NI and PCLMULQDQ without AVX (Westmere, the Atom cores).
        {"AesNiSse", false, kAvx512Family | CPU_AVX | CPU_AVX2 | CPU_VAES | CPU_VPCLMUL, "aesni", "ssse3", "scalar"},
        // AVX without AVX2 (Sandy Bridge, Ivy Bridge).
        {"AesNi", false, kAvx512Family | CPU_AVX2 | CPU_VAES | CPU_VPCLMUL, "aesni-avx", "avx", "scalar"},
        // AVX2 without VAES (Haswell to Skylake, Zen 1 and 2).
        {"Avx2", false, kAvx512Family | CPU_VAES | CPU_VPCLMUL, "aesni-avx", "avx2", "avx2"},
        // VAES on 256-bit registers without AVX-512 (Zen 3, Alder Lake).
        {"VaesAvx2", false, kAvx512Family, "vaes-avx2", "avx2", "avx2"},
        // AVX-512 without IFMA and VAES (Skylake-SP, Cascade Lake): ChaCha20
        // on 512-bit registers beside the AVX2 Poly1305, in two passes.
        {"Avx512", false, CPU_AVX512IFMA | CPU_VAES | CPU_VPCLMUL, "aesni-avx", "avx512", "avx2"},
        {"Native", false, 0, "vaes-avx512", "avx512-ifma", "ifma"},
    };
    if (count)
        *count = sizeof(paths) / sizeof(paths[0]);
    return paths;
}

// Applies a path for the life of the object.
class ScopedAeadPath {
public:
    explicit ScopedAeadPath(const AeadPath& p)
        : m_wasPortable(cpuPortable()), m_wasMask(cpuLimitFeatures(~p.hidden))
    {
        cpuSetPortable(p.portable);
    }
    ~ScopedAeadPath()
    {
        cpuLimitFeatures(m_wasMask);
        cpuSetPortable(m_wasPortable);
    }
    ScopedAeadPath(const ScopedAeadPath&) = delete;
    ScopedAeadPath& operator=(const ScopedAeadPath&) = delete;

private:
    bool m_wasPortable;
    unsigned m_wasMask;
};

// A parameterised test run once per path.
class AeadPathTest : public ::testing::TestWithParam<size_t> {
protected:
    const AeadPath& path() const
    {
        size_t n = 0;
        return aeadPaths(&n)[GetParam()];
    }
    void SetUp() override { m_scope = new ScopedAeadPath(path()); }
    void TearDown() override
    {
        delete m_scope;
        m_scope = nullptr;
    }

private:
    ScopedAeadPath* m_scope = nullptr;
};

inline std::string aeadPathName(const ::testing::TestParamInfo<size_t>& info)
{
    size_t n = 0;
    return aeadPaths(&n)[info.param].name;
}

// True when this CPU has every feature some path uses, so that each path
// selects exactly the kernels it names.
inline bool cpuHasEveryAeadFeature()
{
    const unsigned all = kAvx512Family | CPU_AVX | CPU_AVX2 | CPU_VAES | CPU_VPCLMUL | CPU_AESNI | CPU_PCLMUL | CPU_SSSE3 |
                         CPU_SSE41 | CPU_BMI2 | CPU_ADX;
    return (cpuDetectedFeatures() & all) == all;
}

inline size_t aeadPathCount()
{
    size_t n = 0;
    aeadPaths(&n);
    return n;
}

}  // namespace vorntest

#define VORN_INSTANTIATE_AEAD_PATHS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Path, Suite, ::testing::Range<size_t>(0, vorntest::aeadPathCount()), \
                             vorntest::aeadPathName)
