// DSA with the Dsa class: new parameters and a key (1024-bit p, 160-bit
// q), a signature of a SHA-1 hash, and the key's public half in PEM.
#include <cstdio>

#include "VnDsa.h"

int main()
{
    std::printf("DSA signatures with the Dsa class:\n");
    VnDsa dsa;
    if (!dsa.GenKey(1024)) {
        std::printf("GenKey failed:\n%s\n", dsa.lastErrorText());
        return 1;
    }
    // The SHA-1 of "abc", as hex.
    dsa.SetEncodedHash("hex", "A9993E364706816ABA3E25717850C26C9CD0D89D");
    if (!dsa.SignHash()) {
        std::printf("SignHash failed:\n%s\n", dsa.lastErrorText());
        return 1;
    }
    std::printf("Signature (DER, hex): %s\n", dsa.getEncodedSignature("hex"));
    std::printf("Verifies:             %s\n", dsa.Verify() ? "yes" : "no");
    const char* pem = dsa.toPublicPem();
    std::printf("Public key:\n%s", pem ? pem : "(failed)\n");
    return 0;
}
