// The test programs' CPU switches: the reruns of the engine suites under
// VORN_TEST_HIDE_CPU=avx512 and VORN_CRYPTO_PORTABLE=1 only mean something
// if the engines really stop seeing those features.
#include "crypto/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

const unsigned kAvx512Family = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;

bool envIs(const char* name, const char* value)
{
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

TEST(CpuSwitches, EnvironmentSwitchesReachTheEngines)
{
    if (envIs("VORN_CRYPTO_PORTABLE", "1")) {
        EXPECT_EQ(cpuFeatures(), 0u);
        EXPECT_FALSE(cpuHas(CPU_AVX2));
    } else if (envIs("VORN_TEST_HIDE_CPU", "avx512")) {
        EXPECT_EQ(cpuFeatures() & kAvx512Family, 0u);
        EXPECT_EQ(cpuFeatures(), cpuDetectedFeatures() & ~kAvx512Family);
    } else {
        EXPECT_EQ(cpuFeatures(), cpuDetectedFeatures());
    }
}

}  // namespace
