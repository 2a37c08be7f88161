// DES (FIPS 46-3) and Triple-DES in the encrypt-decrypt-encrypt form with
// two or three keys (SP 800-67 keying options 2 and 1), chosen by the key
// length; ECB, CBC and 64-bit CFB over 8-byte blocks, one-shot and chunked.
// One thread at a time; the owner serialises calls.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class VornDes {
public:
    VornDes();
    virtual ~VornDes();

    // Null when memory is short.
    static VornDes* createNewObject();

    // keyBits of 168 or more: three keys from bytes 0-23; 112 to 167: two
    // keys (K3 = K1) from bytes 0-15; below 112: single DES from bytes 0-7.
    // Missing bytes count as zero; the caller's buffer is left as it was.
    void PrepareKey(DataBuffer& key, int keyBits, LogBase& log);
    // 56, 112 or 168.
    int get_KeyLength() const { return m_keyLength; }

    void setPadding(int scheme) { m_paddingScheme = scheme; }
    // 1 ECB, 2 CFB, any other value CBC.
    void setDesMode(int mode) { m_mode = mode; }
    // The first 8 bytes; a shorter buffer leaves the IV as it was.
    void setIV(const DataBuffer& iv);
    void clearIV();

    // One-shot, from the stored IV, which ends as the last ciphertext block.
    // New buffers owned by the caller; null only when memory fails.
    DataBuffer* encrypt(DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(DataBuffer& in, LogBase& log);

    // Chunked encryption chaining through the first 8 bytes of state; first
    // and middle chunks are whole blocks. The stored IV is not changed.
    DataBuffer* encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log);
    // Chunked decryption chaining through the caller's 8-byte block.
    DataBuffer* decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log);

    // One 8-byte block with the installed key (in and out may be the same).
    void encryptBlock(const unsigned char* in, unsigned char* out) const;
    void decryptBlock(const unsigned char* in, unsigned char* out) const;

private:
    // Whole blocks of n bytes (n a multiple of 8) in the stored mode,
    // chaining through iv.
    void encryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const;
    void decryptBlocks(unsigned char* iv, const unsigned char* in, unsigned char* out, unsigned n) const;
    DataBuffer* encryptChunk(DataBuffer& in, DataBuffer& state, bool first, bool last, int failurePoint,
                             LogBase& log);
    DataBuffer* decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                             LogBase& log);

    // Two words of subkey pieces per round, for the three passes of each
    // direction in the order they run (single DES: the first 32 words).
    uint32_t m_encSchedule[96];
    uint32_t m_decSchedule[96];
    unsigned char m_iv[8];
    int m_keyLength;
    int m_mode;
    int m_paddingScheme;
};
