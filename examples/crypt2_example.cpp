// Encrypting text with AES-256-CBC under a key derived with PBKDF2, a
// message encrypted in pieces, a SHA-256 digest and HMAC, and the CRC-32 of
// some bytes, all through the Crypt2 class.
#include <cstdio>
#include <string>

#include "VnByteData.h"
#include "VnCrypt2.h"
#include "VnString.h"

int main()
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

    crypt.put_HashAlgorithm("sha256");
    crypt.put_EncodingMode("hex");
    std::printf("SHA-256:        %s\n", crypt.hashStringENC("Attack at dawn."));
    crypt.SetHmacKeyString("shared secret");
    std::printf("HMAC-SHA-256:   %s\n", crypt.hmacStringENC("Attack at dawn."));
    VnByteData digits;
    digits.append2("123456789", 9);
    std::printf("CRC-32:         %08lx\n", crypt.CrcBytes("crc32", digits));
    std::printf("MySQL AES:      %s\n", crypt.mySqlAesEncrypt("text", "password"));
    return 0;
}
