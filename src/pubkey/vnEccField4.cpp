/*
 * Gates the assembly field products on CPU support.
 */
#include "pubkey/vnEccField4.h"

#include "crypto/CpuFeatures.h"

bool _vnEcc4FastUsable()
{
#ifdef VN_ECC4_ADX
    return cpuHas(CPU_BMI2 | CPU_ADX);
#else
    // Without the assembly, _vnEcc4Mul leaves r unwritten.
    return false;
#endif
}
