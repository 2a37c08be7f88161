// RC5-32 (64-bit block, 32-bit words) with a key of 0 to 255 bytes and a
// chosen number of rounds, 12 by default; ECB or CBC over whole blocks with
// the library's padding schemes. No other engine or facade uses it.
#pragma once

#include <cstdint>

class DataBuffer;
class LogBase;

class VornRc5 {
public:
    // No key (the all-zero expanded key is not usable), 12 rounds, CBC,
    // scheme 0, zero IV.
    VornRc5();
    virtual ~VornRc5();

    static VornRc5* createNewObject();

    // Expands the key for 1 to 255 rounds (others are kept within that).
    void PrepareKey(const DataBuffer& key, int rounds = 12);
    int get_Rounds() const { return m_rounds; }

    // 1 ECB, any other value CBC.
    void setMode(int mode) { m_mode = mode; }
    void setPadding(int scheme) { m_paddingScheme = scheme; }
    // The first 8 bytes; a shorter buffer leaves the IV as it was.
    void setIV(const DataBuffer& iv);

    // One-shot from the stored IV, which ends as the last ciphertext block.
    // New buffers owned by the caller; null when memory fails or when the
    // padded input is not whole blocks ("RC5 input must be a multiple of
    // 8 bytes.").
    DataBuffer* encrypt(DataBuffer& in, LogBase& log);
    DataBuffer* decrypt(DataBuffer& in, LogBase& log);

    void encryptOneBlock(const unsigned char* in, unsigned char* out) const;
    void decryptOneBlock(const unsigned char* in, unsigned char* out) const;

private:
    DataBuffer* run(DataBuffer& in, bool encrypt, LogBase& log);

    uint32_t m_s[2 * 255 + 2];
    int m_rounds;
    unsigned char m_iv[8];
    int m_mode;
    int m_paddingScheme;
};
