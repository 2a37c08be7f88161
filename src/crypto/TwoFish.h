// The Twofish engine: key, key length, ECB or CBC, IV, padding scheme and
// byte-swap flag around the cipher core, one-shot and chunked. It starts in
// CBC with a fixed default IV (used whenever none was set) and scheme 0;
// the password envelopes depend on both. One thread at a time.
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "crypto/TwofishImpl.h"

class LogBase;

class TwoFish {
public:
    TwoFish();
    virtual ~TwoFish();

    static TwoFish* createNewObject();

    // 256 for 193 and above, 128 for 128 and below, else 192.
    int setKeyLength(int bits);
    int getKeyLength() const { return m_keyLength; }
    void setSecretKey(const DataBuffer& key);
    void getSecretKey(DataBuffer& out);
    // The 32-byte pass-phrase key of the text.
    void setKeyByNullTerminated(const char* password);
    // The first 16 bytes, zero-filled when fewer.
    void setIV(const DataBuffer& iv);
    void setPadding(int scheme) { m_paddingScheme = scheme; }
    void setByteSwap(bool on) { m_byteSwap = on; }
    bool setModeECB() { m_mode = 1; return true; }
    bool setModeCBC() { m_mode = 2; return true; }

    // One-shot; new buffers owned by the caller, null only when memory
    // fails. Only whole 16-byte blocks are processed.
    DataBuffer* encrypt2(DataBuffer& data, LogBase& log);
    DataBuffer* decrypt2(DataBuffer& data, LogBase& log);

    // Chunked: the chain buffer (encryption) or 16-byte chain array
    // (decryption, may be null) carries the chaining block.
    DataBuffer* encryptFirstChunk(DataBuffer& in, DataBuffer& chain, LogBase& log);
    DataBuffer* encryptMiddleChunk(DataBuffer& in, DataBuffer& chain, LogBase& log);
    DataBuffer* encryptLastChunk(DataBuffer& in, DataBuffer& chain, LogBase& log);
    DataBuffer* decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log);
    DataBuffer* decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log);

    // Builds the key schedule: 0 encrypt, 1 decrypt.
    void prepareTwofishKey(int direction);

    static const unsigned char kDefaultIv[16];

private:
    void startChain(uint32_t* chain) const;
    // The schedule of the direction, built when a stream starts without one.
    void ensureKey(int direction);
    DataBuffer* encryptNext(DataBuffer& in, DataBuffer& chain, bool last, int failurePoint, LogBase& log);
    DataBuffer* decryptNext(DataBuffer& in, unsigned char* chain, bool last, int failurePoint, LogBase& log);
    DataBuffer* cryptInto(DataBuffer& in, uint32_t* chain, bool encrypt, int failurePoint, LogBase& log);

    TwofishKey m_key;
    bool m_keyReady;
    DataBuffer m_secretKey;
    int m_keyLength;
    int m_paddingScheme;
    bool m_byteSwap;
    int m_mode;  // 1 ECB, 2 CBC
    unsigned char m_iv[16];
};
