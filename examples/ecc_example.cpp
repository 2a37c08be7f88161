// Elliptic curves with the Ecc class: two P-256 keys, an ECDSA signature of
// a SHA-256 hash, and the ECDH secret both parties compute alike.
#include <cstdio>

#include "VnEcc.h"
#include "VnPrivateKey.h"
#include "VnPrng.h"
#include "VnPublicKey.h"

int main()
{
    std::printf("ECDSA and ECDH on P-256 with the Ecc class:\n");
    VnEcc ecc;
    VnPrng prng;
    VnPrivateKey* alice = ecc.GenEccKey("p-256", prng);
    VnPrivateKey* bob = ecc.GenEccKey("p-256", prng);
    VnPublicKey* alicePub = alice ? alice->GetPublicKey() : nullptr;
    VnPublicKey* bobPub = bob ? bob->GetPublicKey() : nullptr;
    if (!alicePub || !bobPub) {
        std::printf("Key generation failed:\n%s\n", ecc.lastErrorText());
        return 1;
    }
    // The SHA-256 of "abc", as hex.
    const char* hash = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    const char* sig = ecc.signHashENC(hash, "hex", *alice, prng);
    std::printf("Signature:     %.48s...\n", sig ? sig : "(failed)");
    std::printf("Verifies:      %d\n", sig ? ecc.VerifyHashENC(hash, sig, "hex", *alicePub) : -1);

    const char* ab = ecc.sharedSecretENC(*alice, *bobPub, "hex");
    std::printf("Alice's secret: %s\n", ab ? ab : "(failed)");
    const char* ba = ecc.sharedSecretENC(*bob, *alicePub, "hex");
    std::printf("Bob's secret:   %s\n", ba ? ba : "(failed)");
    delete alice;
    delete bob;
    delete alicePub;
    delete bobPub;
    return 0;
}
