// The test programs' CPU switches: the reruns of the engine suites under
// VORN_TEST_HIDE_CPU=avx512 and VORN_CRYPTO_PORTABLE=1 only mean something
// if the engines really stop seeing those features.
#include "crypto/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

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

// The carry-less multiply bits agree with the flags the kernel reports
// (where it reports them), so a CRC-32 road is neither missed nor taken on
// a CPU without it.
TEST(CpuSwitches, CarrylessMultiplyBitsMatchTheKernelsFlags)
{
    std::ifstream in("/proc/cpuinfo");
    std::string line, flags;
    while (std::getline(in, line))
        if (line.compare(0, 5, "flags") == 0) {
            flags = " " + line.substr(line.find(':') + 1) + " ";
            break;
        }
    if (flags.empty())
        GTEST_SKIP() << "no x86 flags line in /proc/cpuinfo";
    auto has = [&](const char* f) { return flags.find(std::string(" ") + f + " ") != std::string::npos; };
    const unsigned d = cpuDetectedFeatures();
    EXPECT_EQ((d & CPU_PCLMUL) != 0, has("pclmulqdq"));
    // Detection asks for the saved YMM state as well, as the kernel does.
    EXPECT_EQ((d & CPU_VPCLMUL) != 0, has("vpclmulqdq") && has("avx"));
}

}  // namespace
