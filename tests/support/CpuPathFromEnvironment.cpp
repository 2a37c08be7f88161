// VORN_TEST_HIDE_CPU=avx512 hides the AVX-512 family from the engines for
// the whole test program, before any test runs, so a suite written for the
// default path also covers the AVX2/BMI2 paths a CPU without AVX-512 takes;
// VORN_TEST_HIDE_CPU=adx hides ADX as well (the public-key code's mulx path
// without adcx/adox rows, as on a CPU with BMI2 but no ADX).
#include "crypto/CpuFeatures.h"

#include <cstdlib>
#include <cstring>

namespace {

const bool g_hidden = [] {
    const char* v = std::getenv("VORN_TEST_HIDE_CPU");
    const unsigned avx512 = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;
    if (v && std::strcmp(v, "avx512") == 0)
        cpuLimitFeatures(~avx512);
    else if (v && std::strcmp(v, "adx") == 0)
        cpuLimitFeatures(~(avx512 | CPU_ADX));
    else
        return false;
    return true;
}();

}  // namespace
