/*
 * Gathers entropy in hash pools and turns it into random bytes by encrypting a counter.
 * prng_addEntropy deals its inputs to the pools in turn, reseed hashes the old key together with
 * some of the pools into a new key, and prng_read encrypts successive counter values and then
 * replaces the key. Key, counter, pools and counts change under the object's lock, and the private
 * helpers rely on their caller to hold it. Each change of m_key has to be followed by rekeyCipher,
 * because encryptCounter uses only the cipher.
 */
#include "crypto/vnPrngFortuna.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"

namespace {

void wipe(void* p, size_t n)
{
    // The volatile pointer keeps the compiler from dropping stores to memory that is not read
    // again.
    volatile unsigned char* v = static_cast<volatile unsigned char*>(p);
    while (n--) *v++ = 0;
}

}  // namespace

_vnPrngFortuna::_vnPrngFortuna()
    : m_poolIndex(0), m_pool0Len(0), m_readCount(0), m_reseedCount(0)
{
    // A pool is created by its first input, and the cipher has no key yet. Because m_reseedCount
    // is 0, the first prng_read reseeds and so sets the cipher up, even without prng_start.
    for (int i = 0; i < kNumPools; ++i) m_pools[i] = nullptr;
    std::memset(m_key, 0, sizeof(m_key));
    std::memset(m_counter, 0, sizeof(m_counter));
}

_vnPrngFortuna::~_vnPrngFortuna()
{
    CritSecExitor lock(this);
    deletePools();
    wipe(m_key, sizeof(m_key));
    wipe(m_counter, sizeof(m_counter));
}

_vnPrngFortuna* _vnPrngFortuna::createNewObject()
{
    return new (std::nothrow) _vnPrngFortuna();
}

void _vnPrngFortuna::deletePools()
{
    for (int i = 0; i < kNumPools; ++i) {
        if (m_pools[i]) {
            m_pools[i]->Reset();
            VornObject::deleteObject(m_pools[i]);
            m_pools[i] = nullptr;
        }
    }
}

void _vnPrngFortuna::rekeyCipher()
{
    LogNull nolog;
    m_cipher.setKeyLength(256);
    m_cipher.setSecretKey2(m_key, 32);
    m_cipher.initRijndael(CIPHER_MODE_ECB, true, nolog);
}

// The counter is a 128-bit number stored least significant byte first.
void _vnPrngFortuna::incrementCounter()
{
    // The carry goes on only while a byte wraps to 0: FF 00 00 becomes 00 01 00.
    for (int i = 0; i < 16; ++i)
        if (++m_counter[i] != 0) break;
}

void _vnPrngFortuna::encryptCounter(unsigned char* out)
{
    m_cipher.encryptOneBlock(m_counter, out);
    incrementCounter();
}

bool _vnPrngFortuna::drainPool(int i, unsigned char* d)
{
    Sha2* pool = m_pools[i];
    if (!pool) return false;
    // Feeding the digest back lets earlier input still influence later digests of this pool. d
    // needs room for 32 bytes and is left alone when the pool does not exist.
    pool->FinalDigest(reinterpret_cast<char*>(d));
    pool->Reset();
    pool->AddData(reinterpret_cast<const char*>(d), 32);
    return true;
}

bool _vnPrngFortuna::prng_start(LogBase&)
{
    CritSecExitor lock(this);
    deletePools();
    std::memset(m_key, 0, sizeof(m_key));
    // Together with deletePools this discards all gathered entropy, so a start has to come before
    // prng_addEntropy. The next read will reseed.
    m_poolIndex = m_pool0Len = m_readCount = m_reseedCount = 0;
    rekeyCipher();
    std::memset(m_counter, 0, sizeof(m_counter));
    return true;
}

bool _vnPrngFortuna::prng_addEntropy(const unsigned char* data, unsigned n, LogBase& log)
{
    LogContextExitor ctx(log, "fortunaAddEntropy");
    if (!data || n == 0) return true;
    CritSecExitor lock(this);
    if (m_poolIndex > 31) m_poolIndex = 0;
    const unsigned m = n <= kMaxInput ? n : kMaxInput;
    const int idx = static_cast<int>(m_poolIndex);
    if (!m_pools[idx]) {
        m_pools[idx] = Sha2::createSha256();
        if (!m_pools[idx]) return false;
    }
    // Each event: source number 0, its length, then the bytes.
    const char head[2] = {0, static_cast<char>(m)};
    m_pools[idx]->AddData(head, 2);
    m_pools[idx]->AddData(reinterpret_cast<const char*>(data), m);
    // The two head bytes are not counted. Pool 0 gets every 32nd input, so with 32-byte inputs the
    // 1st and the 33rd bring this to 64 and the next read reseeds.
    if (idx == 0) m_pool0Len += m;
    m_poolIndex = (m_poolIndex + 1) % kNumPools;
    return true;
}

bool _vnPrngFortuna::reseed(LogBase& log)
{
    LogContextExitor ctx(log, "fortunaReseed");
    ++m_reseedCount;
    Sha2* h = Sha2::createSha256();
    if (!h) return false;
    h->AddData(reinterpret_cast<const char*>(m_key), 32);
    unsigned char d[32];
    // The count was raised before the loop, so the first reseed is number 1 and uses pool 0 alone.
    // Number 4 uses pools 0, 1 and 2, and number 6 pools 0 and 1; higher pools gather for longer
    // between uses.
    for (int i = 0; i < kNumPools; ++i) {
        // Pool i takes part when 2^i divides the reseed count.
        if (i > 0 && ((m_reseedCount >> (i - 1)) & 1)) break;
        if (drainPool(i, d)) {
            h->AddData(reinterpret_cast<const char*>(d), 32);
            wipe(d, sizeof(d));
        }
    }
    h->FinalDigest(reinterpret_cast<char*>(m_key));
    h->Reset();
    VornObject::deleteObject(h);
    rekeyCipher();
    incrementCounter();
    m_pool0Len = 0;
    m_readCount = 0;
    return true;
}

bool _vnPrngFortuna::prng_ready(LogBase& log)
{
    CritSecExitor lock(this);
    return reseed(log);
}

bool _vnPrngFortuna::prng_read(unsigned n, DataBuffer& out, LogBase& log)
{
    if (n == 0) return true;
    CritSecExitor lock(this);
    ++m_readCount;
    // A generator that was never reseeded would run on the all-zero key and
    // hand out a stream anyone can compute; it reseeds before its first read.
    if (m_readCount == 10 || m_pool0Len >= 64 || m_reseedCount == 0) {
        if (!reseed(log)) {
            log.LogError("Reseed failed.");
            return false;
        }
    }
    const unsigned start = out.getSize();
    if (start + n < start || !out.ensureBuffer(start + n)) return false;
    unsigned char block[16];
    bool ok = true;
    unsigned left = n;
    while (left && ok) {
        encryptCounter(block);
        // For n = 20 this takes 16 bytes of the first block and 4 of the second; the other 12 are
        // dropped, not kept for the next read.
        const unsigned take = left < 16 ? left : 16;
        ok = out.append(block, take);
        left -= take;
    }
    // Rekey with two more counter blocks: earlier output cannot be
    // recomputed from the state that remains.
    encryptCounter(m_key);
    // Both halves come from the old key, since the cipher is not set up from m_key again until the
    // next line.
    encryptCounter(m_key + 16);
    rekeyCipher();
    wipe(block, sizeof(block));
    return ok;
}

bool _vnPrngFortuna::prng_exportEntropy(StringBuffer& text, LogBase&)
{
    text.clear();
    CritSecExitor lock(this);
    DataBuffer all;
    all.setSecure(true);
    unsigned char d[32];
    for (int i = 0; i < kNumPools; ++i) {
        // Missing pools are skipped without a mark, so the text does not tell which pool a digest
        // came from.
        if (!drainPool(i, d)) continue;
        if (!all.append(d, 32)) {
            wipe(d, sizeof(d));
            return false;
        }
    }
    wipe(d, sizeof(d));
    return CryptDefs::base64Encode(all.getData2(), all.getSize(), text);
}

bool _vnPrngFortuna::prng_importEntropy(const StringBuffer& text, LogBase& log)
{
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!CryptDefs::base64Decode(text.getString(), text.getSize(), bytes)) return false;
    // An incomplete tail is ignored: 100 decoded bytes give 3 pieces. They enter as ordinary
    // inputs from the current m_poolIndex on.
    const unsigned pieces = bytes.getSize() / 32;
    for (unsigned i = 0; i < pieces && i < 32; ++i)
        if (!prng_addEntropy(bytes.getDataAt2(i * 32), 32, log)) return false;
    return true;
}
