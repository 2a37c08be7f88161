// Standard Blowfish (64-bit block, 4- to 56-byte key) with ECB, CBC and
// 64-bit CFB, one-shot and chunked, with the library's padding schemes.
// One thread at a time; the owner serialises calls.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/BlowfishCore.h"

class LogBase;

class BlowFish2 {
public:
    // Key length 128, ECB, scheme 0, zero IV, no key.
    BlowFish2();
    virtual ~BlowFish2();

    static BlowFish2* createNewObject();

    // Rounded down to a multiple of 8, then kept within 32..448.
    void setKeyLength(int bits);
    int getKeyLength() const { return m_keyLength; }
    bool setSecretKey(const DataBuffer& key);
    bool getSecretKey(DataBuffer& out);
    void setPadding(int scheme) { m_paddingScheme = scheme; }
    bool setModeECB() { m_mode = 1; return true; }
    bool setModeCBC() { m_mode = 0; return true; }
    bool setModeCFB() { m_mode = 2; return true; }
    // Zeroes the IV, then takes the first min(8, size) bytes.
    void setIV(const DataBuffer& iv);

    // The key schedule over the stored key and key length.
    void Initialize();

    // One-shot from a copy of the stored IV (which never changes). New
    // buffers owned by the caller; null when memory fails, and for a
    // decryption whose input is not whole blocks.
    DataBuffer* encrypt(DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(DataBuffer& in, LogBase& log);

    // Chunked: the chaining value travels in the caller's state buffer
    // (encryption) or 8-byte chain block (decryption).
    DataBuffer* encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log);

    // Unpadded encryption and unpadding decryption into out.
    bool encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);

    // Block runs over n bytes (a multiple of 8) with distinct in and out;
    // the CBC/CFB forms chain through iv. Encoders return n, or 0 when a
    // condition fails; decoders log what failed.
    unsigned int blowfishEncode2(const unsigned char* in, unsigned char* out, unsigned int n);
    unsigned int blowfishEncodeCBC(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv);
    unsigned int blowfishEncodeCFB(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv);
    bool blowfishDecode2(const unsigned char* in, unsigned char* out, unsigned int n, LogBase& log);
    bool blowfishDecodeCBC(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv,
                           LogBase& log);
    bool blowfishDecodeCFB(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv,
                           LogBase& log);

    // One block over its two 4-byte halves, big-endian.
    void Blowfish_encipher2(unsigned char* left, unsigned char* right);
    void Blowfish_decipher2(unsigned char* left, unsigned char* right);

    // n rounded up to a multiple of 8.
    static unsigned int GetOutputLength(unsigned int n) { return (n + 7) & ~7u; }
    static void byteSwapLongWord(unsigned char* p);

private:
    unsigned encodeRun(const unsigned char* in, unsigned char* out, unsigned n, unsigned char* iv);
    bool decodeRun(const unsigned char* in, unsigned char* out, unsigned n, unsigned char* iv, LogBase& log);
    DataBuffer* encryptChunk(DataBuffer& in, DataBuffer* state, bool first, bool last, int failurePoint,
                             LogBase& log);
    DataBuffer* decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                             LogBase& log);

    BlowfishCore m_core;
    unsigned char m_iv[8];
    int m_keyLength;
    int m_mode;  // 0 CBC, 1 ECB, 2 CFB
    int m_paddingScheme;
    DataBuffer m_secretKey;
};
