#include "pubkey/X25519.h"

#include <cstring>

#include "crypto/CryptoWipe.h"
#include "pubkey/Curve25519Field.h"

namespace {

void clamp(unsigned char k[32], const unsigned char scalar[32])
{
    std::memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 127;
    k[31] |= 64;
}

}  // namespace

bool x25519(unsigned char out[32], const unsigned char scalar[32], const unsigned char point[32])
{
    unsigned char k[32];
    clamp(k, scalar);
    curve25519Kernel().ladder(out, k, point);
    secureWipe(k, sizeof k);
    unsigned char acc = 0;
    for (int i = 0; i < 32; ++i)
        acc |= out[i];
    // The verdict is public; only the whole string is looked at.
    return acc != 0;
}

void x25519PublicKey(unsigned char pub[32], const unsigned char scalar[32])
{
    // k 9 on the Montgomery curve is the u of k B on the Edwards curve: the
    // fixed-base tables instead of the ladder.
    unsigned char k[32], ed[32];
    clamp(k, scalar);
    curve25519Kernel().baseMul(ed, pub, k);
    secureWipe(k, sizeof k);
}
