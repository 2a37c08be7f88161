#include "pubkey/VornMontComba.h"

namespace vornmont {

// 4,096 products of straight-line code each: the longest compilation of
// the library, alone in this file.
bool unrolledForms64(MulFn& mul, SqrFn& sqr)
{
#ifdef VN_MONT_UNROLLED
    mul = comba::fixedMulAt<comba::MacMulx, 64>;
    sqr = comba::fixedSqrAt<comba::MacMulx, 64>;
    return true;
#else
    (void)mul;
    (void)sqr;
    return false;
#endif
}

}  // namespace vornmont
