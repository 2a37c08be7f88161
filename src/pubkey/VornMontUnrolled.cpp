#include "pubkey/VornMontComba.h"

namespace vornmont {

bool unrolledForms(size_t n, MulFn& mul, SqrFn& sqr)
{
#ifdef VN_MONT_UNROLLED
    using comba::MacMulx;
    switch (n) {
    case 16:
        mul = comba::fixedMulAt<MacMulx, 16>;
        sqr = comba::fixedSqrAt<MacMulx, 16>;
        return true;
    case 24:
        mul = comba::fixedMulAt<MacMulx, 24>;
        sqr = comba::fixedSqrAt<MacMulx, 24>;
        return true;
    case 32:
        mul = comba::fixedMulAt<MacMulx, 32>;
        sqr = comba::fixedSqrAt<MacMulx, 32>;
        return true;
    case 64:
        return unrolledForms64(mul, sqr);
    default:
        return false;
    }
#else
    (void)n;
    (void)mul;
    (void)sqr;
    return false;
#endif
}

}  // namespace vornmont
