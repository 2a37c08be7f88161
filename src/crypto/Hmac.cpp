/*
 * Computes HMAC by two routes that share keyPads. doHMAC and the fixed-size forms end in
 * doHMAC_bs, which hashes through the registry by id; sha2Hmac drives a Sha2 engine directly.
 * Sha2HmacKey splits the second route: init stores the engine states reached after each pad, and
 * mac resumes from copies of them. init must therefore succeed before mac gives a result, and
 * since mac works in the shared m_work, one object can serve only one call at a time.
 */
#include "crypto/Hmac.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Sha2.h"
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
    // A shorter result is copied as it is; the rest of mac keeps its old bytes.
    if (out.getSize() < n) n = out.getSize();
    if (n) std::memcpy(mac, out.getData2(), n);
}

// The inner and outer pads of RFC 2104 (B bytes each): the key, or the
// digest of a key longer than the block, XORed with 0x36 and 0x5C.
template <class DigestFn>
void keyPads(const unsigned char* key, int keyLen, unsigned B, unsigned char* ipad, unsigned char* opad,
             DigestFn digestKey)
{
    // Zeros first, because a short key or digest is extended with zeros to the full block. A null
    // key or a length of 0 or less counts as an empty key.
    std::memset(ipad, 0, B);
    unsigned n = (key && keyLen > 0) ? (unsigned)keyLen : 0;
    if (n > B) {
        // A key longer than the block is replaced by its digest, all of it.
        DataBuffer digest;
        digest.setSecure(true);
        digestKey(key, n, digest);
        unsigned d = digest.getSize() < B ? digest.getSize() : B;
        if (d) std::memcpy(ipad, digest.getData2(), d);
        digest.secureClear();
    } else if (n) {
        // A key of exactly B bytes also comes here: with B = 64, 64 bytes are used as they are and
        // 65 are digested.
        std::memcpy(ipad, key, n);
    }
    for (unsigned i = 0; i < B; ++i) {
        // opad has to be taken first, as the next line overwrites the key byte in ipad. Key byte
        // 0x0B gives 0x57 and 0x3D; positions past the key give 0x5C and 0x36.
        opad[i] = (unsigned char)(ipad[i] ^ 0x5C);
        ipad[i] = (unsigned char)(ipad[i] ^ 0x36);
    }
}

}  // namespace

void Hmac::doHMAC(const unsigned char* data, int dataLen, const unsigned char* key, int keyLen,
                  int hashId, DataBuffer& out)
{
    _vnBufferSet set;
    // Range 0 stays empty for the inner pad, which doHMAC_bs puts there.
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
    // out is emptied before the key and message are read, so neither may point into it.
    out.clear();
    const unsigned B = blockSizeOf(hashId);
    unsigned char ipad[128];
    unsigned char opad[128];
    keyPads(key, keyLen, B, ipad, opad, [hashId](const unsigned char* k, unsigned n, DataBuffer& d) {
        _vnHash::doHash(k, (int)n, hashId, d);
    });

    // Inner hash: the pad in range 0, then the caller's message ranges where
    // they lie.
    if (set.m_count == 0) set.m_count = 1;
    set.m_data[0] = ipad;
    set.m_len[0] = B;
    DataBuffer inner;
    inner.setSecure(true);
    _vnHash::doHashBs(set, hashId, inner);
    // ipad is a local array, so the caller's set must not keep pointing at it after the return.
    set.m_data[0] = nullptr;
    set.m_len[0] = 0;

    // The outer hash takes one contiguous input, the pad followed by the inner digest: 64 + 32 =
    // 96 bytes for SHA-256.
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

bool Hmac::sha2Hmac(int bits, const unsigned char* key, int keyLen, const unsigned char* data, unsigned dataLen,
                    DataBuffer& out)
{
    out.clear();
    Sha2* h = Sha2::createAny(bits);
    const unsigned n = h ? (unsigned)h->digestLen() : 0;
    // Covers both a null engine and one without a digest length; out is already empty by then.
    if (n == 0) {
        delete h;
        return false;
    }
    const unsigned B = bits >= 384 ? 128u : 64u;
    unsigned char ipad[128];
    unsigned char opad[128];
    unsigned char digest[64];
    // The engine that digests a long key goes on to hash the message, which relies on FinalDigest
    // leaving it ready for new input.
    keyPads(key, keyLen, B, ipad, opad, [h, n, &digest](const unsigned char* k, unsigned len, DataBuffer& d) {
        h->AddData((const char*)k, len);
        h->FinalDigest((char*)digest);
        d.append(digest, n);
    });
    h->AddData((const char*)ipad, B);
    h->AddData((const char*)data, dataLen);
    // digest holds the inner result here, is fed to the outer hash, and is then overwritten by the
    // MAC.
    h->FinalDigest((char*)digest);
    h->AddData((const char*)opad, B);
    h->AddData((const char*)digest, n);
    h->FinalDigest((char*)digest);
    bool ok = out.append(digest, n);
    delete h;
    // Either pad gives the key back when XORed with its constant, so both are wiped like the key
    // itself.
    secureWipe(ipad, sizeof(ipad));
    secureWipe(opad, sizeof(opad));
    secureWipe(digest, sizeof(digest));
    return ok;
}

bool Sha2HmacKey::init(int bits, const unsigned char* key, unsigned keyLen)
{
    // Cleared first so that a failed init on an object used before also disables mac.
    m_len = 0;
    if (bits != 160 && bits != 256 && bits != 384 && bits != 512)
        return false;
    Sha2 h(bits);
    const unsigned n = (unsigned)h.digestLen();
    const unsigned B = bits >= 384 ? 128u : 64u;
    unsigned char ipad[128];
    unsigned char opad[128];
    unsigned char digest[64];
    keyPads(key, (int)keyLen, B, ipad, opad, [&h, n, &digest](const unsigned char* k, unsigned len, DataBuffer& d) {
        h.AddData((const char*)k, len);
        h.FinalDigest((char*)digest);
        d.append(digest, n);
    });
    // The members were built with variant 0 and take over the real one by copying this unused
    // engine.
    Sha2 fresh(bits);
    m_inner.copyStateFrom(fresh);
    m_outer.copyStateFrom(fresh);
    // Each pad is exactly one block. For a 20-byte message under SHA-256 this leaves two
    // compressions per MAC instead of four.
    m_inner.AddData((const char*)ipad, B);
    m_outer.AddData((const char*)opad, B);
    m_work.copyStateFrom(fresh);
    m_len = n;
    secureWipe(ipad, sizeof(ipad));
    secureWipe(opad, sizeof(opad));
    secureWipe(digest, sizeof(digest));
    return true;
}

void Sha2HmacKey::mac(const unsigned char* data, unsigned len, unsigned char* mac)
{
    // Before a successful init nothing is written to mac.
    if (!m_len) return;
    unsigned char inner[64];
    // Working on copies keeps the two keyed states intact for the next call. mac is written only
    // by the last step, after data has been used up, so both may be the same buffer.
    m_work.copyStateFrom(m_inner);
    m_work.AddData((const char*)data, len);
    m_work.FinalDigest((char*)inner);
    m_work.copyStateFrom(m_outer);
    m_work.AddData((const char*)inner, m_len);
    m_work.FinalDigest((char*)mac);
    secureWipe(inner, sizeof(inner));
}
