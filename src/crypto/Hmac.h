// RFC 2104 HMAC under any hash id of the registry. Ids the registry hashes
// as SHA-1 (HAVAL, MD4, RIPEMD, GOST, unknown values) give HMAC-SHA-1.
#pragma once

#include "crypto/Sha2.h"

class DataBuffer;
class _vnBufferSet;

class Hmac {
public:
    Hmac() {}
    virtual ~Hmac() {}

    // Clears out, then appends the MAC of the message under the key. Note
    // the order: message first, key second.
    static void doHMAC(const unsigned char* data, int dataLen, const unsigned char* key, int keyLen,
                       int hashId, DataBuffer& out);

    // The same over ranges 1..count-1 of the set. Range 0 is the HMAC's own:
    // the caller leaves it free and counts it; it carries nothing afterwards.
    static void doHMAC_bs(_vnBufferSet& set, const unsigned char* key, int keyLen, int hashId,
                          DataBuffer& out);

    // HMAC over a Sha2 variant (160 SHA-1, 224, 256, 384, 512), key first,
    // message second; SHA-224 has no id in the registry. Clears out, then
    // appends the MAC; false for any other variant or when memory fails.
    static bool sha2Hmac(int bits, const unsigned char* key, int keyLen, const unsigned char* data,
                         unsigned dataLen, DataBuffer& out);

    // Key first, message second; the 16, 20 or 32 MAC bytes go to mac.
    // Nothing is computed when mac is null.
    static void md5_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                         unsigned char* mac);
    static void sha1_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                          unsigned char* mac);
    static void sha256_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                            unsigned char* mac);
};

// HMAC under one key over a Sha2 variant (160, 256, 384, 512) with the
// key's two pad blocks compressed once, for callers that MAC many short
// messages under the same key (PBKDF2 iterations).
class Sha2HmacKey {
public:
    Sha2HmacKey() : m_inner(0), m_outer(0), m_work(0), m_len(0) {}

    // False for any other variant; the object then stays unusable.
    bool init(int bits, const unsigned char* key, unsigned keyLen);
    // The MAC of data, digestLen() bytes, into mac.
    void mac(const unsigned char* data, unsigned len, unsigned char* mac);
    unsigned digestLen() const { return m_len; }

private:
    Sha2 m_inner;
    Sha2 m_outer;
    Sha2 m_work;
    unsigned m_len;
};
