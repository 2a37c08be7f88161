// Encrypting text with AES-256-CBC under a key derived with PBKDF2, a
// message encrypted in pieces, the same text authenticated with AES-256-GCM
// and ChaCha20-Poly1305 (additional data, the tag apart, a forged tag
// refused), a SHA-256 digest and HMAC, the CRC-32 of some bytes, and,
// given a PFX file and its password as arguments, a PKCS#7 signature of a
// text verified again, all through the Crypt2 class.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCert.h"
#include "VnCrypt2.h"
#include "VnString.h"

int main(int argc, char** argv)
{
    std::printf("Encryption, digests and MACs with the Crypt2 class:\n");
    VnCrypt2 crypt;
    crypt.put_Charset("utf-8");
    crypt.put_EncodingMode("base64");

    // A 256-bit key from a password; salt and IV would be random and stored
    // with the cipher text in a real application.
    const char* key = crypt.pbkdf2("correct horse battery staple", "utf-8", "sha256", "73616c7479", 100000, 256,
                                   "hex");
    if (!key) {
        std::printf("Pbkdf2 failed:\n%s\n", crypt.lastErrorText());
        return 1;
    }
    std::string keyHex = key;
    crypt.put_CryptAlgorithm("aes");
    crypt.put_CipherMode("cbc");
    crypt.put_KeyLength(256);
    crypt.SetEncodedKey(keyHex.c_str(), "hex");
    crypt.SetEncodedIV("000102030405060708090a0b0c0d0e0f", "hex");

    const char* cipher = crypt.encryptStringENC("Attack at dawn.");
    if (!cipher) {
        std::printf("EncryptStringENC failed:\n%s\n", crypt.lastErrorText());
        return 1;
    }
    std::string cipherText = cipher;
    std::printf("AES-256-CBC:    %s\n", cipherText.c_str());
    std::printf("Decrypted:      %s\n", crypt.decryptStringENC(cipherText.c_str()));

    // The same message in two pieces gives the same cipher text.
    VnByteData part1, part2, out1, out2;
    part1.append2("Attack at", 9);
    part2.append2(" dawn.", 6);
    crypt.put_FirstChunk(true);
    crypt.put_LastChunk(false);
    crypt.EncryptBytes(part1, out1);
    crypt.put_FirstChunk(false);
    crypt.put_LastChunk(true);
    crypt.EncryptBytes(part2, out2);
    crypt.put_FirstChunk(true);
    std::printf("In pieces:      %u + %u bytes\n", (unsigned)out1.getSize(), (unsigned)out2.getSize());

    // Authenticated encryption: the IV is a 12-byte nonce (never used twice
    // with one key), the additional data is checked but not encrypted, and
    // the tag travels beside the cipher text.
    for (const char* alg : {"aes", "chacha20"}) {
        crypt.put_CryptAlgorithm(alg);
        crypt.put_CipherMode("gcm");
        crypt.SetEncodedIV("cafebabefacedbaddecaf888", "hex");
        crypt.SetEncodedAad("feedfacedeadbeef", "hex");
        const char* sealed = crypt.encryptStringENC("Attack at dawn.");
        if (!sealed) {
            std::printf("%s failed:\n%s\n", alg, crypt.lastErrorText());
            return 1;
        }
        std::string sealedText = sealed;
        std::string tag = crypt.encodedAuthTag("hex");
        const char* name = alg[0] == 'a' ? "AES-256-GCM" : "ChaCha20-Poly1305";
        std::printf("%-17s %s, tag %s\n", name, sealedText.c_str(), tag.c_str());
        crypt.SetEncodedAuthTag(tag.c_str(), "hex");
        std::printf("  decrypted:       %s\n", crypt.decryptStringENC(sealedText.c_str()));
        tag[0] = tag[0] == '0' ? '1' : '0';
        crypt.SetEncodedAuthTag(tag.c_str(), "hex");
        std::printf("  forged tag:      %s\n", crypt.decryptStringENC(sealedText.c_str()) ? "accepted" : "refused");
    }
    crypt.put_CryptAlgorithm("aes");
    crypt.put_CipherMode("cbc");

    crypt.put_HashAlgorithm("sha256");
    crypt.put_EncodingMode("hex");
    std::printf("SHA-256:        %s\n", crypt.hashStringENC("Attack at dawn."));
    crypt.SetHmacKeyString("shared secret");
    std::printf("HMAC-SHA-256:   %s\n", crypt.hmacStringENC("Attack at dawn."));
    VnByteData digits;
    digits.append2("123456789", 9);
    std::printf("CRC-32:         %08lx\n", crypt.CrcBytes("crc32", digits));
    std::printf("MySQL AES:      %s\n", crypt.mySqlAesEncrypt("text", "password"));

    if (argc < 3) {
        std::printf("PKCS#7:         (give a .pfx file and its password to sign)\n");
        return 0;
    }
    VnCert cert;
    if (!cert.LoadPfxFile(argv[1], argv[2]) || !crypt.SetSigningCert(cert)) {
        std::printf("Loading the certificate failed:\n%s\n", crypt.lastErrorText());
        return 1;
    }
    crypt.put_EncodingMode("base64");
    const char* sig = crypt.signStringENC("Attack at dawn.");
    if (!sig) {
        std::printf("SignStringENC failed:\n%s\n", crypt.lastErrorText());
        return 1;
    }
    std::string signature = sig;
    std::printf("PKCS#7 signed:  %u base64 characters by %s\n", (unsigned)signature.size(), cert.subjectCN());
    std::printf("Verified:       %s\n", crypt.VerifyStringENC("Attack at dawn.", signature.c_str()) ? "yes" : "no");
    return 0;
}
