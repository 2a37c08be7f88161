// Elliptic curves with the Ecc class: two P-256 keys, an ECDSA signature of
// a SHA-256 hash, and the ECDH secret both parties compute alike; then an
// Ed25519 key signing bytes (SignBytesENC, VerifyBytesENC) and two X25519 keys
// agreeing on a secret (SharedSecretENC).
#include <cstdio>

#include "VnByteData.h"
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

    std::printf("\nEd25519 signatures over bytes and X25519 secrets:\n");
    VnPrivateKey* signer = ecc.GenEccKey("ed25519", prng);
    VnPublicKey* signerPub = signer ? signer->GetPublicKey() : nullptr;
    VnPrivateKey* carol = ecc.GenEccKey("x25519", prng);
    VnPrivateKey* dave = ecc.GenEccKey("x25519", prng);
    VnPublicKey* carolPub = carol ? carol->GetPublicKey() : nullptr;
    VnPublicKey* davePub = dave ? dave->GetPublicKey() : nullptr;
    if (!signerPub || !carolPub || !davePub) {
        std::printf("Key generation failed:\n%s\n", ecc.lastErrorText());
        return 1;
    }
    // The message is the bytes of "hello"; the 64-byte signature comes back
    // as hex.
    VnByteData message;
    message.append2("hello", 5);
    const char* edSig = ecc.signBytesENC(message, "hex", *signer);
    std::printf("Ed25519 signature: %.48s...\n", edSig ? edSig : "(failed)");
    std::printf("Verifies:          %d\n", edSig ? ecc.VerifyBytesENC(message, edSig, "hex", *signerPub) : -1);
    std::printf("Key type:          %s\n", signer->keyType());
    std::printf("Public key (PEM):\n%s", signerPub->getOpenSslPem());
    const char* cd = ecc.sharedSecretENC(*carol, *davePub, "hex");
    std::printf("Carol's secret: %s\n", cd ? cd : "(failed)");
    const char* dc = ecc.sharedSecretENC(*dave, *carolPub, "hex");
    std::printf("Dave's secret:  %s\n", dc ? dc : "(failed)");
    delete signer;
    delete signerPub;
    delete carol;
    delete dave;
    delete carolPub;
    delete davePub;
    return 0;
}
