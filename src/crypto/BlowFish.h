// The legacy Blowfish variant kept for data made by earlier releases: the
// standard cipher with each 4-byte half of a block read and written as a
// little-endian word, ECB only, padding to a multiple of 16 bytes and
// unpadding by the count in the last byte. Password envelopes use it too.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/BlowfishCore.h"

class LogBase;
class CryptHeader;

class BlowFish {
public:
    // Key length 128, scheme 0, no byte swap, no key.
    BlowFish();
    virtual ~BlowFish();

    static BlowFish* createNewObject();

    // Rounded down to a multiple of 8, then kept within 40..448.
    void setKeyLength(int bits);
    int getKeyLength() const { return m_keyLength; }
    bool setSecretKey(const DataBuffer& key);
    bool getSecretKey(DataBuffer& out);
    // The 32-byte pass-phrase key of the text.
    void setKeyByNullTerminated(const char* passPhrase);
    void setPadding(int scheme) { m_paddingScheme = scheme; }
    // Reverse the bytes of every 32-bit word of decrypted output.
    void setByteSwap(bool on) { m_byteSwapOnDecrypt = on; }

    void Initialize();

    // New buffers owned by the caller; null only when memory fails. The
    // caller's plaintext is given back as it was.
    DataBuffer* encrypt(DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(DataBuffer& in, LogBase& log);
    DataBuffer* encryptFirstChunk(DataBuffer& in, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, LogBase& log);
    DataBuffer* decryptFirstChunk(DataBuffer& in, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, LogBase& log);

    // Unpadded forms into out.
    bool encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log);
    bool decrypt2_noUnpad(DataBuffer& in, DataBuffer& out, LogBase& log);

    // ECB over ceil(n / 8) blocks, a partial last block completed with
    // zero bytes; returns n rounded up to 8, or 0 for null or n = 0. in and
    // out may be the same; out must have room for the rounded length.
    unsigned int blowfishEncode(const unsigned char* in, unsigned char* out, unsigned int n);
    // ECB over the whole blocks of n bytes.
    void blowfishDecode(const unsigned char* in, unsigned char* out, unsigned int n);
    void Blowfish_encipher(uint32_t& l, uint32_t& r) { m_core.encipher(l, r); }
    void Blowfish_decipher(uint32_t& l, uint32_t& r) { m_core.decipher(l, r); }

    static unsigned int GetOutputLength(unsigned int n) { return (n + 7) & ~7u; }

    void buildHeader(CryptHeader& h);
    void setFromHeader(CryptHeader& h);

private:
    DataBuffer* encryptPiece(DataBuffer& in, bool first, bool last, int failurePoint, LogBase& log);
    DataBuffer* decryptPiece(DataBuffer& in, bool first, bool last, int failurePoint, LogBase& log);

    BlowfishCore m_core;
    int m_keyLength;
    int m_paddingScheme;
    bool m_byteSwapOnDecrypt;
    DataBuffer m_secretKey;
};
