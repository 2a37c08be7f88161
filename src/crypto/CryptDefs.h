// Identifiers and names of the encryption and hash algorithms, and the
// mode and padding numbers every cipher engine shares.
#pragma once

class StringBuffer;
class DataBuffer;

// Encryption algorithm ids.
enum {
    CRYPT_ALG_PKI = 1,
    CRYPT_ALG_AES = 2,
    CRYPT_ALG_BLOWFISH_OLD = 3,
    CRYPT_ALG_TWOFISH = 4,
    CRYPT_ALG_NONE = 5,
    CRYPT_ALG_BLOWFISH = 6,
    CRYPT_ALG_DES = 7,
    CRYPT_ALG_RC2 = 8,
    CRYPT_ALG_ARC4 = 9,
    CRYPT_ALG_PBES1 = 10,
    CRYPT_ALG_PBES2 = 11,
    // ChaCha20-Poly1305, the encryption facade's authenticated stream cipher.
    CRYPT_ALG_CHACHA20 = 12
};

// Cipher modes; AES also takes 4 as the WinZip counter set-up. GCM is the
// encryption facade's: AES-GCM through the AEAD engine, never a block mode
// of an engine.
enum {
    CIPHER_MODE_CBC = 0,
    CIPHER_MODE_ECB = 1,
    CIPHER_MODE_CFB = 2,
    CIPHER_MODE_CTR = 3,
    CIPHER_MODE_CTR_ZIP = 4,
    CIPHER_MODE_GCM = 5,
    // A mode name the encryption facade does not know: its ciphers refuse
    // to run until a mode it knows is set.
    CIPHER_MODE_UNKNOWN = -1
};

// Padding schemes applied by DataBuffer::padForEncryption.
enum {
    PAD_SCHEME_PKCS = 0,
    PAD_SCHEME_FIPS81 = 1,
    PAD_SCHEME_RANDOM = 2,
    PAD_SCHEME_ZEROS = 3,
    PAD_SCHEME_SPACES = 4
};

class CryptDefs {
public:
    // Unknown names are AES (2).
    static int encryptAlg_strToInt(const char* name);
    // Appends the name of ids 1..11; other ids append nothing and give false.
    static bool encryptAlg_intToStr(int id, StringBuffer& out);
    // Unknown names are SHA-1 (1).
    static int hashAlg_strToInt(const char* name);
    // Appends the name of ids 1..13; other ids append "sha1" and give false.
    static bool hashAlg_intToStr(int id, StringBuffer& out);

    // Standard base64 (no line breaks) used by the pass-phrase key, the
    // envelope text and the entropy text. Appends; false when growing fails.
    static bool base64Encode(const unsigned char* data, unsigned n, StringBuffer& out);
    // Replaces out with the decoded bytes. Whitespace and '.' are skipped,
    // other bytes outside the alphabet ignored; stops at '=' or NUL.
    // False (out unchanged) only when growing fails.
    static bool base64Decode(const char* text, unsigned n, DataBuffer& out);
};
