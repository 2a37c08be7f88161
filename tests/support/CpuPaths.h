// Runs a parameterised test on the portable code, on the fast paths of a
// CPU without AVX2 and VAES (SHA and AES-NI on 128-bit registers), and on
// every fast path this CPU offers (runs repeat one another where it lacks
// some), and makes the pseudo-random inputs of those tests. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/CpuFeatures.h"

namespace vorntest {

enum class CpuPath { Portable, NoAvx2, Native };

// Sets the path of GetParam() for the test; restores what it found.
class CpuPathTest : public ::testing::TestWithParam<CpuPath> {
protected:
    void SetUp() override
    {
        m_wasPortable = cpuPortable();
        cpuSetPortable(GetParam() == CpuPath::Portable);
        m_wasMask = cpuLimitFeatures(GetParam() == CpuPath::NoAvx2 ? ~(unsigned)(CPU_AVX2 | CPU_VAES) : ~0u);
    }
    void TearDown() override
    {
        cpuLimitFeatures(m_wasMask);
        cpuSetPortable(m_wasPortable);
    }

private:
    bool m_wasPortable = false;
    unsigned m_wasMask = ~0u;
};

inline std::string cpuPathName(const ::testing::TestParamInfo<CpuPath>& info)
{
    switch (info.param) {
    case CpuPath::Portable: return "Portable";
    case CpuPath::NoAvx2: return "NoAvx2";
    default: return "Native";
    }
}

// xorshift bytes: the same for a seed on every run.
inline std::vector<unsigned char> randomBytes(size_t n, uint32_t seed)
{
    std::vector<unsigned char> v(n);
    uint32_t x = seed * 2654435761u + 12345;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = (unsigned char)(x >> 9);
    }
    return v;
}

}  // namespace vorntest

#define VORN_INSTANTIATE_CPU_PATHS(Suite) \
    INSTANTIATE_TEST_SUITE_P(Path, Suite,                                                                   \
                             ::testing::Values(vorntest::CpuPath::Portable, vorntest::CpuPath::NoAvx2, \
                                               vorntest::CpuPath::Native),                             \
                             vorntest::cpuPathName)
