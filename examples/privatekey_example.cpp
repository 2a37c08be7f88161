// Private keys with the PrivateKey class: a key read from PEM text, written
// as encrypted PKCS#8 PEM, read back with its password, and its public half.
#include <cstdio>

#include "VnEcc.h"
#include "VnPrivateKey.h"
#include "VnPrng.h"
#include "VnPublicKey.h"

int main()
{
    std::printf("Private key forms with the PrivateKey class:\n");
    // A fresh P-384 key to work with.
    VnEcc ecc;
    VnPrng prng;
    VnPrivateKey* key = ecc.GenEccKey("secp384r1", prng);
    if (!key) {
        std::printf("GenEccKey failed:\n%s\n", ecc.lastErrorText());
        return 1;
    }
    std::printf("Key type: %s, %d bits\n", key->keyType(), key->get_BitLength());

    key->put_Pkcs8EncryptAlg("aes256");
    const char* enc = key->getPkcs8EncryptedPem("correct horse");
    std::printf("%s", enc ? enc : "(encryption failed)\n");

    VnPrivateKey back;
    if (!enc || !back.LoadEncryptedPem(enc, "correct horse")) {
        std::printf("LoadEncryptedPem failed:\n%s\n", back.lastErrorText());
        delete key;
        return 1;
    }
    std::printf("Wrong password loads: %s\n", VnPrivateKey().LoadEncryptedPem(enc, "wrong") ? "yes" : "no");
    VnPublicKey* pub = back.GetPublicKey();
    std::printf("Public half:\n%s", pub ? pub->getOpenSslPem() : "(failed)\n");
    delete pub;
    delete key;
    return 0;
}
