// RC2 (RFC 2268): 64-bit block, 1- to 128-byte key, 1 to 1024 effective key
// bits; ECB or CBC with the library's padding schemes, one-shot and
// chunked. One thread at a time; the owner serialises calls.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class VornRc2 {
public:
    // Key length 16, effective bits 128, CBC, scheme 0, zero IV, no key.
    VornRc2();
    virtual ~VornRc2();

    static VornRc2* createNewObject();

    // keyBytes kept within 1..128, effectiveBits within 1..1024 (0 meaning
    // 1024); missing key bytes count as zero. Returns 1.
    int PrepareKey(DataBuffer& key, unsigned int keyBytes, unsigned int effectiveBits);
    int get_KeyLengthInBytes() const { return m_keyBytes; }
    int get_EffectiveKeyLength() const { return m_effectiveBits; }

    // 1 ECB, any other value CBC.
    void setMode(int mode) { m_mode = mode; }
    void setPadding(int scheme) { m_paddingScheme = scheme; }
    // The first 8 bytes; a shorter buffer leaves the IV as it was.
    void setIV(const DataBuffer& iv);

    // One-shot from the stored IV, which ends as the last ciphertext block.
    // Null when memory fails and when padding leaves a partial block
    // ("RC2 padding must be a multiple of 8.").
    DataBuffer* encrypt(DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(DataBuffer& in, LogBase& log);

    // Chunked: whole blocks only in the first and middle chunks (null and a
    // logged error otherwise). The stored IV is not changed.
    DataBuffer* encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log);

    void encryptOneBlock(const unsigned char* in, unsigned char* out) const;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) const;

    static const unsigned char PITABLE[256];

private:
    void keySchedule(const unsigned char* key, unsigned keyBytes, unsigned effectiveBits);
    void cryptBlocks(bool encrypt, unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const;
    DataBuffer* encryptChunk(DataBuffer& in, DataBuffer* state, unsigned char* iv, bool last, const char* lengthError,
                             int failurePoint, LogBase& log);
    DataBuffer* decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                             LogBase& log);

    uint16_t m_k[64];
    unsigned char m_iv[8];
    int m_keyBytes;
    int m_effectiveBits;
    int m_mode;
    int m_paddingScheme;
};
