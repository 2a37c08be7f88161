#include "crypto/Hmac.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/CryptoWipe.h"
#include "crypto/vnHash.h"

namespace {

// SHA-384 and SHA-512 hash 128-byte blocks; every other id (MD2 included)
// is given a 64-byte block.
unsigned blockSizeOf(int hashId) { return (hashId == 2 || hashId == 3) ? 128u : 64u; }

// The fixed-size forms: key first, message second, n MAC bytes out.
void fixedMac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen, int hashId,
              unsigned n, unsigned char* mac)
{
    if (!mac) return;
    DataBuffer out;
    out.setSecure(true);
    Hmac::doHMAC(data, dataLen, key, keyLen, hashId, out);
    if (out.getSize() < n) n = out.getSize();
    if (n) std::memcpy(mac, out.getData2(), n);
}

}  // namespace

void Hmac::doHMAC(const unsigned char* data, int dataLen, const unsigned char* key, int keyLen,
                  int hashId, DataBuffer& out)
{
    _vnBufferSet set;
    set.m_data[0] = nullptr;
    set.m_len[0] = 0;
    set.m_data[1] = data;
    set.m_len[1] = (data && dataLen > 0) ? (uint32_t)dataLen : 0;
    set.m_count = 2;
    doHMAC_bs(set, key, keyLen, hashId, out);
}

void Hmac::doHMAC_bs(_vnBufferSet& set, const unsigned char* key, int keyLen, int hashId,
                     DataBuffer& out)
{
    out.clear();
    const unsigned B = blockSizeOf(hashId);
    unsigned char ipad[128];
    unsigned char opad[128];
    std::memset(ipad, 0, sizeof(ipad));

    unsigned n = (key && keyLen > 0) ? (unsigned)keyLen : 0;
    if (n > B) {
        // A key longer than the block is replaced by its digest, all of it.
        DataBuffer digest;
        digest.setSecure(true);
        _vnHash::doHash(key, (int)n, hashId, digest);
        unsigned d = digest.getSize() < B ? digest.getSize() : B;
        if (d) std::memcpy(ipad, digest.getData2(), d);
        digest.secureClear();
    } else if (n) {
        std::memcpy(ipad, key, n);
    }
    for (unsigned i = 0; i < B; ++i) {
        opad[i] = (unsigned char)(ipad[i] ^ 0x5C);
        ipad[i] = (unsigned char)(ipad[i] ^ 0x36);
    }

    // Inner hash: the pad in range 0, then the caller's message ranges where
    // they lie.
    if (set.m_count == 0) set.m_count = 1;
    set.m_data[0] = ipad;
    set.m_len[0] = B;
    DataBuffer inner;
    inner.setSecure(true);
    _vnHash::doHashBs(set, hashId, inner);
    set.m_data[0] = nullptr;
    set.m_len[0] = 0;

    DataBuffer outer;
    outer.setSecure(true);
    outer.append(opad, B);
    outer.append(inner);
    _vnHash::doHash(outer.getData2(), (int)outer.getSize(), hashId, out);

    inner.secureClear();
    outer.secureClear();
    secureWipe(ipad, sizeof(ipad));
    secureWipe(opad, sizeof(opad));
}

void Hmac::md5_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                    unsigned char* mac)
{
    fixedMac(key, keyLen, data, dataLen, 5, 16, mac);
}

void Hmac::sha1_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                     unsigned char* mac)
{
    fixedMac(key, keyLen, data, dataLen, 1, 20, mac);
}

void Hmac::sha256_hmac(const unsigned char* key, int keyLen, const unsigned char* data, int dataLen,
                       unsigned char* mac)
{
    fixedMac(key, keyLen, data, dataLen, 7, 32, mac);
}
