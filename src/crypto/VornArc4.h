// RC4 with keys of 1 to 256 bytes and an optional discarding of the first
// 1536 keystream bytes. The state runs on between calls, so chunked RC4 is
// one PrepareKey followed by one call per chunk.
#pragma once

#include <cstdint>

class DataBuffer;

class VornArc4 {
public:
    // All-zero state, key length 16: PrepareKey comes first.
    VornArc4();
    virtual ~VornArc4();

    static VornArc4* createNewObject();

    // keyBytes kept within 1..256; missing key bytes count as zero.
    // Restarts the keystream.
    void PrepareKey(DataBuffer& key, unsigned int keyBytes);
    int get_KeyLengthInBytes() const { return m_keyBytes; }

    // A new buffer of the input XORed with the next keystream bytes (the
    // same call both ways); null when memory fails.
    DataBuffer* encryptOrDecrypt(DataBuffer& in);
    // Discards the next 1536 keystream bytes.
    bool stir1536();

    // n of 0 or less does nothing.
    void cipher2(const unsigned char* in, unsigned char* out, int n);
    void cipher(unsigned char* buf, int n);
    void keySchedule(const unsigned char* key, unsigned n);

private:
    uint32_t m_s[256];
    int m_i;
    int m_j;
    int m_keyBytes;
};
