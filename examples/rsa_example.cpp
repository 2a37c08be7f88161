// RSA with the Rsa class: a new 2048-bit key, a PSS signature over a text
// checked with the public half, and a short secret encrypted with OAEP and
// SHA-256 and decrypted again.
#include <cstdio>

#include "VnByteData.h"
#include "VnPublicKey.h"
#include "VnRsa.h"

int main()
{
    std::printf("RSA signatures and encryption with the Rsa class:\n");
    VnRsa rsa;
    if (!rsa.GenerateKey(2048)) {
        std::printf("GenerateKey failed:\n%s\n", rsa.lastErrorText());
        return 1;
    }
    std::printf("Key size:   %d bits\n", rsa.get_NumBits());

    rsa.put_OaepPadding(true);  // PSS signatures, OAEP encryption
    rsa.put_OaepHash("sha256");
    rsa.put_Charset("utf-8");
    const char* sig = rsa.signStringENC("Meet at noon.", "sha256");
    if (!sig) {
        std::printf("SignStringENC failed:\n%s\n", rsa.lastErrorText());
        return 1;
    }
    std::printf("Signature:  %.40s...\n", sig);

    // The verifier holds only the public key.
    VnPublicKey* pub = rsa.ExportPublicKeyObj();
    VnRsa verifier;
    if (!pub || !verifier.ImportPublicKeyObj(*pub)) {
        std::printf("Public key export failed.\n");
        delete pub;
        return 1;
    }
    verifier.put_OaepPadding(true);
    verifier.put_OaepHash("sha256");  // both sides must agree on the OAEP hash
    verifier.put_Charset("utf-8");
    std::printf("Verified:   %s\n", verifier.VerifyStringENC("Meet at noon.", "sha256", sig) ? "yes" : "no");
    std::printf("Tampered:   %s\n", verifier.VerifyStringENC("Meet at one.", "sha256", sig) ? "yes" : "no");

    const char* cipher = verifier.encryptStringENC("the vault code is 4711", false);
    std::printf("Encrypted:  %.40s...\n", cipher ? cipher : "(failed)");
    const char* plain = cipher ? rsa.decryptStringENC(cipher, true) : nullptr;
    std::printf("Decrypted:  %s\n", plain ? plain : "(failed)");
    delete pub;
    return 0;
}
