/*
 * Holds the encryption and message authentication used on SSH packets: one class ciphers bytes in
 * place, the other computes and compares keyed digests. AES goes to a Rijndael2 object, while
 * Twofish, Blowfish, 3DES and RC4 go through a ClsCrypt2 object. In both classes setup comes first
 * and discards earlier state. Cipher state then carries over from one crypt call to the next, so
 * data must be passed in stream order. A MAC depends only on the key, the sequence number and the
 * packet.
 */
#include "ssh/SshCipher.h"

#include <cstring>
#include <memory>
#include <new>

#include "crypt2/ClsCrypt2.h"
#include "crypto/CryptDefs.h"
#include "crypto/Md5.h"
#include "crypto/Rijndael2.h"
#include "crypto/Ripemd160.h"
#include "crypto/Sha2.h"
#include "frame/LogBase.h"

namespace {

// The volatile pointer keeps the compiler from dropping the writes as dead stores when the memory
// is not read again.
void wipe(void* p, size_t n)
{
    volatile unsigned char* q = static_cast<volatile unsigned char*>(p);
    while (n--)
        *q++ = 0;
}

}  // namespace

// ---------------------------------------------------------------- cipher

SshCipher::SshCipher()
    : m_id(kNone), m_encrypting(true), m_aes(nullptr), m_legacy(nullptr), m_legacyFirst(true), m_ksPos(0)
{
    std::memset(m_counter, 0, sizeof(m_counter));
    std::memset(m_keystream, 0, sizeof(m_keystream));
    std::memset(m_chain, 0, sizeof(m_chain));
}

SshCipher::~SshCipher() { clear(); }

// Returns the object to the pass-through state and erases the chaining and keystream data.
// Pointers are nulled because setup calls this before building a new cipher, and the destructor
// calls it again.
void SshCipher::clear()
{
    delete m_aes;
    m_aes = nullptr;
    if (m_legacy)
        m_legacy->deleteSelf();
    m_legacy = nullptr;
    m_id = kNone;
    m_ksPos = 0;
    wipe(m_counter, sizeof(m_counter));
    wipe(m_keystream, sizeof(m_keystream));
    wipe(m_chain, sizeof(m_chain));
}

// Stream ciphers and kNone report 8 as well, since SSH aligns packets to at least 8 bytes even
// without a block cipher.
unsigned SshCipher::blockSizeOf(int id)
{
    switch (id) {
    case kAes256Cbc:
    case kAes128Cbc:
    case kTwofish256Cbc:
    case kTwofish128Cbc:
    case kAes256Ctr:
    case kAes128Ctr:
        return 16;
    default:
        return 8;
    }
}

// The default covers the 128-bit ciphers and also unknown ids, which are only rejected later, in
// the switch in setup.
unsigned SshCipher::keySizeOf(int id)
{
    switch (id) {
    case kAes256Cbc:
    case kTwofish256Cbc:
    case kAes256Ctr:
    case kArcfour256:
        return 32;
    case kTripleDesCbc:
        return 24;
    case kNone:
        return 0;
    default:
        return 16;
    }
}

unsigned SshCipher::ivSizeOf(int id)
{
    switch (id) {
    case kBlowfishCbc:
    case kTripleDesCbc:
        return 8;
    case kArcfour128:
    case kArcfour256:
    case kNone:
        return 0;
    default:
        return 16;
    }
}

// Only the leading bytes of key and iv are used, so longer buffers are fine: 3DES takes 24 key
// bytes and 8 IV bytes. m_id is assigned last, so after a failure it is still kNone and crypt
// would leave data unchanged while returning true. Callers must therefore heed a false result.
bool SshCipher::setup(int id, const DataBuffer& key, const DataBuffer& iv, bool encrypting, LogBase& log)
{
    clear();
    m_encrypting = encrypting;
    if (id == kNone)
        return true;
    unsigned keyLen = keySizeOf(id), ivLen = ivSizeOf(id);
    if (key.getSize() < keyLen || iv.getSize() < ivLen) {
        log.LogError("Derived key or IV too short for the cipher.");
        return false;
    }
    if (id == kAes256Cbc || id == kAes128Cbc || id == kAes256Ctr || id == kAes128Ctr) {
        m_aes = new (std::nothrow) Rijndael2();
        if (!m_aes)
            return false;
        bool ctr = id == kAes256Ctr || id == kAes128Ctr;
        m_aes->setKeyLength((int)keyLen * 8);
        m_aes->setSecretKey2(key.getData2(), (int)keyLen);
        // Counter mode only ever runs the forward cipher.
        m_aes->initRijndael(ctr ? CIPHER_MODE_CTR : CIPHER_MODE_CBC, ctr ? true : encrypting, log);
        if (!m_aes->ready) {
            log.LogError("Failed to initialise AES.");
            delete m_aes;
            m_aes = nullptr;
            return false;
        }
        // The same 16 IV bytes serve as the starting counter in CTR mode, or as the block before
        // the first one in CBC mode.
        std::memcpy(ctr ? m_counter : m_chain, iv.getData2(), 16);
        m_id = id;
        return true;
    }
    m_legacy = ClsCrypt2::createNewCls();
    if (!m_legacy)
        return false;
    // SSH's arcfour128 and arcfour256 discard the first 1536 keystream bytes. The flag is set
    // before the algorithm is chosen, whichever cipher follows.
    m_legacy->setRc4Drop1536(true);
    const char* alg = "none";
    switch (id) {
    case kTwofish256Cbc:
    case kTwofish128Cbc:
        alg = "twofish";
        break;
    case kBlowfishCbc:
        alg = "blowfish2";
        break;
    case kTripleDesCbc:
        alg = "3des";
        break;
    case kArcfour128:
    case kArcfour256:
        alg = "rc4";
        break;
    default:
        log.LogError("Unknown SSH cipher.");
        m_legacy->deleteSelf();
        m_legacy = nullptr;
        return false;
    }
    m_legacy->put_KeyLength((long)keyLen * 8);
    m_legacy->put_CryptAlgorithmUtf8(alg);
    // RC4 has an IV size of 0, so it skips both the CBC mode and the IV.
    if (ivLen)
        m_legacy->put_CipherModeInt(CIPHER_MODE_CBC);
    m_legacy->put_SecretKey2(key.getData2(), keyLen);
    if (ivLen)
        m_legacy->put_IV2(iv.getData2(), ivLen);
    // Zero padding never applies: no packet is ever the last chunk.
    m_legacy->put_PaddingScheme(3);
    m_legacyFirst = true;
    m_id = id;
    return true;
}

// Overwrites data with the result. With no cipher set, or n of 0, it succeeds without touching
// anything.
bool SshCipher::crypt(unsigned char* data, unsigned n, LogBase& log)
{
    if (m_id == kNone || n == 0)
        return true;
    if (m_aes) {
        if (m_id == kAes256Ctr || m_id == kAes128Ctr) {
            // The counter, keystream block and position are members so that the stream can
            // continue in the next call. That is why n need not be a multiple of 16 here.
            m_aes->inPlaceSshCtrEncryptOrDecrypt(data, n, m_counter, 16, m_keystream, m_ksPos, log);
            return true;
        }
        if (n % 16) {
            log.LogError("Not a whole number of cipher blocks.");
            return false;
        }
        if (m_encrypting) {
            DataBuffer chain;
            chain.append(m_chain, 16);
            if (m_aes->blockEncrypt2(data, (int)(n * 8), data, chain, false) < 0)
                return false;
            // The last ciphertext block chains into the next call. For n of 48, bytes 32 to 47 are
            // kept.
            std::memcpy(m_chain, data + n - 16, 16);
            return true;
        }
        unsigned outBytes = 0;
        return m_aes->aesBlockDecrypt2(data, n * 8, data, outBytes, m_chain, false, log) && outBytes == n;
    }
    return cryptLegacy(data, n, log);
}

// Runs one chunk of an ongoing stream. Only the first call after setup is flagged as first and
// none as last, so that chaining or RC4 state continues across packets and no final padding is
// handled.
bool SshCipher::cryptLegacy(unsigned char* data, unsigned n, LogBase& log)
{
    if (!m_legacy)
        return false;
    DataBuffer in, out;
    in.borrowData(data, n);
    m_legacy->put_FirstChunk(m_legacyFirst);
    m_legacy->put_LastChunk(false);
    m_legacyFirst = false;
    bool ok = m_encrypting ? m_legacy->encrypt(in, out, nullptr, log) : m_legacy->decrypt(in, out, log);
    if (!ok || out.getSize() != n) {
        log.LogError("Cipher changed the size of the data.");
        return false;
    }
    // The output is the same length as the input, so it fits back into the caller's buffer. The
    // temporary copy is then erased, as it holds plaintext when decrypting.
    std::memcpy(data, out.getData2(), n);
    out.secureClear();
    return true;
}

// ---------------------------------------------------------------- MAC

SshMac::SshMac() : m_id(kNone), m_inner(nullptr), m_outer(nullptr), m_workInner(nullptr), m_workOuter(nullptr)
{
    // Marked before any key is stored in it.
    m_key.setSecure();
}

SshMac::~SshMac() { clear(); }

void SshMac::clear()
{
    delete m_inner;
    delete m_outer;
    delete m_workInner;
    delete m_workOuter;
    m_inner = m_outer = m_workInner = m_workOuter = nullptr;
    m_key.secureClear();
    m_id = kNone;
}

// The Etm ids use the same digest as their plain forms, so they fold into one id here. Whether the
// MAC covers ciphertext or plaintext is decided by what the caller passes to compute.
int SshMac::baseOf(int id)
{
    switch (id) {
    case kSha256Etm:
        return kSha256;
    case kSha512Etm:
        return kSha512;
    case kSha1Etm:
        return kSha1;
    default:
        return id;
    }
}

unsigned SshMac::sizeOf(int id)
{
    switch (baseOf(id)) {
    case kSha1:
    case kRipemd160:
        return 20;
    case kMd5:
        return 16;
    case kSha256:
        return 32;
    case kSha512:
        return 64;
    default:
        return 0;
    }
}

bool SshMac::setup(int id, const DataBuffer& key, LogBase& log)
{
    clear();
    if (id == kNone)
        return true;
    m_key.append(key);
    m_id = id = baseOf(id);
    int bits = id == kSha1 ? 160 : id == kSha256 ? 256 : id == kSha512 ? 512 : 0;
    // MD5 and RIPEMD-160 stop here with just the key stored. The null m_inner and m_outer later
    // steer compute to its one-shot path.
    if (!bits)
        return true;
    // RFC 2104 with the key's inner and outer pad states hashed once here.
    unsigned block = bits == 512 ? 128 : 64;
    unsigned char k[128];
    std::memset(k, 0, sizeof(k));
    // HMAC replaces a key longer than the block by its digest. With SHA-256, a 100-byte key
    // becomes 32 digest bytes followed by 32 zeros, and a 20-byte key is kept and followed by 44
    // zeros.
    if (m_key.getSize() > block) {
        std::unique_ptr<Sha2> h(Sha2::createNewObject(bits));
        if (!h)
            return false;
        h->AddData((const char*)m_key.getData2(), m_key.getSize());
        h->FinalDigest((char*)k);
    }
    else {
        std::memcpy(k, m_key.getData2(), m_key.getSize());
    }
    unsigned char pad[128];
    m_inner = Sha2::createNewObject(bits);
    m_outer = Sha2::createNewObject(bits);
    m_workInner = Sha2::createNewObject(bits);
    m_workOuter = Sha2::createNewObject(bits);
    if (!m_inner || !m_outer || !m_workInner || !m_workOuter) {
        clear();
        log.LogError("Memory allocation failed.");
        return false;
    }
    for (unsigned i = 0; i < block; ++i)
        pad[i] = k[i] ^ 0x36;
    m_inner->AddData((const char*)pad, block);
    for (unsigned i = 0; i < block; ++i)
        pad[i] = k[i] ^ 0x5c;
    m_outer->AddData((const char*)pad, block);
    wipe(k, sizeof(k));
    wipe(pad, sizeof(pad));
    return true;
}

// Writes size() bytes to out, which must have room for them. The work objects are shared between
// calls, so two computations on one object must not overlap.
void SshMac::compute(uint32_t seq, const unsigned char* packet, unsigned n, unsigned char* out)
{
    // SSH authenticates the sequence number, most significant byte first, ahead of the packet: 258
    // becomes 00 00 01 02.
    unsigned char seqBytes[4] = { (unsigned char)(seq >> 24), (unsigned char)(seq >> 16), (unsigned char)(seq >> 8),
                                  (unsigned char)seq };
    unsigned len = size();
    if (m_inner && m_outer) {
        unsigned char digest[64];
        // Finishing a digest uses up its state, so a copy is finished and m_inner stays positioned
        // just after the key pad for the next packet.
        m_workInner->copyStateFrom(*m_inner);
        m_workInner->AddData((const char*)seqBytes, 4);
        m_workInner->AddData((const char*)packet, n);
        m_workInner->FinalDigest((char*)digest);
        m_workOuter->copyStateFrom(*m_outer);
        m_workOuter->AddData((const char*)digest, len);
        m_workOuter->FinalDigest((char*)out);
        return;
    }
    // MD5 and RIPEMD-160: RFC 2104 over one-shot digests of the joined bytes.
    auto digest = [this](const DataBuffer& msg, DataBuffer& out) {
        out.clear();
        if (m_id == kMd5) {
            unsigned char d[16];
            Md5 md5;
            md5.digestData(msg, d);
            out.append(d, 16);
        }
        else {
            Ripemd160 r;
            r.ripemd160_db(msg, out);
        }
    };
    DataBuffer k;
    k.setSecure();
    if (m_key.getSize() > 64)
        digest(m_key, k);
    else
        k.append(m_key);
    // Fills the key to a full block, which the loops below index up to byte 63. A 16-byte key
    // gains 48 zeros, and a hashed key is at most 20 bytes, so the subtraction cannot wrap.
    k.appendCharN(0, 64 - k.getSize());
    DataBuffer inner, h, outer, mac;
    inner.setSecure();
    for (unsigned i = 0; i < 64; ++i)
        inner.appendChar(k.getData2()[i] ^ 0x36);
    inner.append(seqBytes, 4);
    inner.append(packet, n);
    digest(inner, h);
    outer.setSecure();
    for (unsigned i = 0; i < 64; ++i)
        outer.appendChar(k.getData2()[i] ^ 0x5c);
    outer.append(h);
    digest(outer, mac);
    if (mac.getSize() >= len)
        std::memcpy(out, mac.getData2(), len);
    else
        std::memset(out, 0, len);
}

// Collects the differences of all n bytes instead of stopping at the first, so the running time
// does not reveal where a mismatch lies. Comparing 5A with 5B leaves 01 in d, which no later byte
// can clear.
bool SshMac::equal(const unsigned char* a, const unsigned char* b, unsigned n)
{
    unsigned char d = 0;
    for (unsigned i = 0; i < n; ++i)
        d |= (unsigned char)(a[i] ^ b[i]);
    return d == 0;
}
