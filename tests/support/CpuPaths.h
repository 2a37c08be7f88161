// Runs a parameterised test once on the portable code and once on the fast
// paths this CPU offers (the same code twice where it offers none), and
// makes the pseudo-random inputs of those tests. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "crypto/CpuFeatures.h"

namespace vorntest {

// GetParam() true: portable. Restores the setting it found.
class CpuPathTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        m_was = cpuPortable();
        cpuSetPortable(GetParam());
    }
    void TearDown() override { cpuSetPortable(m_was); }

private:
    bool m_was = false;
};

inline std::string cpuPathName(const ::testing::TestParamInfo<bool>& info)
{
    return info.param ? "Portable" : "Native";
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
    INSTANTIATE_TEST_SUITE_P(Path, Suite, ::testing::Values(true, false), vorntest::cpuPathName)
