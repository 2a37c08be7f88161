/*
 * Wraps the Twofish core with key loading, chaining, padding and result buffers. One-shot calls
 * and first pieces rebuild the key schedule from the stored key and start the chain from m_iv or
 * from zeros. Later pieces reuse the schedule in m_key and take the chaining block back from the
 * caller. Both directions meet in cryptInto, which processes whole blocks only, so a stream has to
 * begin with its first piece and be cut at multiples of 16 bytes.
 */
#include "crypto/TwoFish.h"

#include <cstring>
#include <new>

#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "crypto/HashBlocks.h"
#include "crypto/PassPhrase.h"
#include "frame/LogBase.h"

const unsigned char TwoFish::kDefaultIv[16] = {0x5c, 0x1e, 0x08, 0xd3, 0xb7, 0xa4, 0x92, 0x6f,
                                               0x0e, 0x3d, 0x7b, 0x15, 0xc8, 0xa2, 0xf4, 0x69};

namespace {

void wordsFromBytes(uint32_t* w, const unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        w[i] = hashLoad32le(p + 4 * i);
}

void bytesFromWords(unsigned char* p, const uint32_t* w)
{
    // Has to mirror wordsFromBytes, since a chaining block leaves through here and returns through
    // there: the word 0x04030201 becomes the bytes 01 02 03 04.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            p[4 * i + j] = (unsigned char)(w[i] >> (8 * j));
}

}  // namespace

TwoFish::TwoFish() : m_keyReady(false), m_keyLength(256), m_paddingScheme(0), m_byteSwap(false), m_mode(2)
{
    std::memset(&m_key, 0, sizeof(m_key));
    std::memcpy(m_iv, kDefaultIv, 16);
    m_secretKey.setSecure(true);
}

TwoFish::~TwoFish()
{
    // The expanded schedule contains the key words and tables derived from them, so it is wiped
    // along with the key bytes.
    secureWipe(&m_key, sizeof(m_key));
    m_secretKey.secureClear();
}

TwoFish* TwoFish::createNewObject() { return new (std::nothrow) TwoFish(); }

int TwoFish::setKeyLength(int bits)
{
    // Only the number changes here. m_key keeps its size until the next prepareTwofishKey, so a
    // new length does not touch the later pieces of a running stream.
    m_keyLength = bits >= 193 ? 256 : (bits <= 128 ? 128 : 192);
    return m_keyLength;
}

void TwoFish::setSecretKey(const DataBuffer& key)
{
    m_secretKey.secureClear();
    m_secretKey.append(key);
}

void TwoFish::getSecretKey(DataBuffer& out)
{
    out.clear();
    out.append(m_secretKey);
}

void TwoFish::setKeyByNullTerminated(const char* password)
{
    DataBuffer key;
    key.setSecure(true);
    // The derived key has 32 bytes whatever the key length, so at 128 bits only its first 16 reach
    // the cipher.
    PassPhrase::str2Key(password, key);
    setSecretKey(key);
    key.secureClear();
}

void TwoFish::setIV(const DataBuffer& iv)
{
    // Cleared first so that a short IV keeps nothing of the previous one. An empty buffer
    // therefore gives an all-zero IV, not kDefaultIv.
    std::memset(m_iv, 0, 16);
    unsigned n = iv.getSize() < 16 ? iv.getSize() : 16;
    if (n) std::memcpy(m_iv, iv.getData2(), n);
}

void TwoFish::prepareTwofishKey(int direction)
{
    // makeKey comes first because it zeroes the key words and sets the keyLength that bounds the
    // loop below; reKey comes last because it expands those words. At 192 bits the loop loads 6
    // words, or 24 bytes.
    TwofishImpl::makeKey(m_key, (unsigned char)direction, m_keyLength);
    unsigned char area[64];
    std::memset(area, 0, sizeof(area));
    unsigned n = m_secretKey.getSize() < 64 ? m_secretKey.getSize() : 64;
    if (n) std::memcpy(area, m_secretKey.getData2(), n);
    // The first keyLength / 8 bytes: a short key zero-padded, a long one cut.
    for (int i = 0; i < m_key.keyLength / 32; ++i)
        m_key.keyWords[i] = hashLoad32le(area + 4 * i);
    TwofishImpl::reKey(m_key);
    secureWipe(area, sizeof(area));
    m_keyReady = true;
}

void TwoFish::ensureKey(int direction)
{
    // The direction matters only when a schedule is built. An existing one serves either way,
    // because the core looks up round subkeys through the direction stored with them.
    if (!m_keyReady) prepareTwofishKey(direction);
}

void TwoFish::startChain(uint32_t* chain) const
{
    // ECB needs zeros here: blockEncrypt XORs the chain words into the input in either mode.
    if (m_mode == 2)
        wordsFromBytes(chain, m_iv);
    else
        std::memset(chain, 0, 4 * sizeof(uint32_t));
}

// Whole blocks of in through the cipher into a new buffer, chaining through
// the four words (zero in ECB, where the core ignores them on decryption).
DataBuffer* TwoFish::cryptInto(DataBuffer& in, uint32_t* chain, bool encrypt, int failurePoint, LogBase& log)
{
    const unsigned n = in.getSize();
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (!out) return nullptr;
    // Rounds down to a block boundary: 35 bytes give 32, and the last 3 are left out.
    const unsigned whole = n & ~15u;
    // Bit counts stay within int: large inputs go through in slices.
    for (unsigned off = 0; off < whole;) {
        // A full slice is 2^26 bytes, or 2^29 bits, which fits an int. It is also a multiple of
        // 16, so no block is split, and the chain words carry CBC across the cut.
        unsigned slice = whole - off > (1u << 26) ? (1u << 26) : whole - off;
        if (encrypt)
            TwofishImpl::blockEncrypt(m_key, m_mode, chain, in.getData2() + off, (int)(slice * 8),
                                      out->getData2() + off);
        else
            TwofishImpl::blockDecrypt(m_key, m_mode, chain, in.getData2() + off, (int)(slice * 8),
                                      out->getData2() + off);
        off += slice;
    }
    // The buffer was requested for n bytes but only the whole blocks were written, so the size is
    // set to match.
    out->setDataSize_CAUTION(whole);
    return out;
}

DataBuffer* TwoFish::encrypt2(DataBuffer& data, LogBase& log)
{
    const unsigned original = data.getSize();
    if (original == 0) return newCipherResult(0, 1057, log);
    prepareTwofishKey(0);
    // Pads the caller's own buffer in place; the shorten below removes the added bytes again, even
    // when cryptInto returned null. Empty input has already returned and gets no padding.
    data.padForEncryption(m_paddingScheme, 16);
    uint32_t chain[4];
    startChain(chain);
    DataBuffer* out = cryptInto(data, chain, true, 1057, log);
    data.shorten(data.getSize() - original);
    return out;
}

DataBuffer* TwoFish::decrypt2(DataBuffer& data, LogBase& log)
{
    if (data.getSize() == 0) return newCipherResult(0, 1058, log);
    prepareTwofishKey(1);
    uint32_t chain[4];
    startChain(chain);
    DataBuffer* out = cryptInto(data, chain, false, 1058, log);
    if (out) {
        // The padding is read from the plaintext exactly as decrypted, so it has to go before
        // byteSwap4321 rearranges the buffer.
        out->unpadAfterDecryption(m_paddingScheme, 16, log);
        if (m_byteSwap) out->byteSwap4321();
    }
    return out;
}

DataBuffer* TwoFish::encryptFirstChunk(DataBuffer& in, DataBuffer& chain, LogBase& log)
{
    if (in.getSize() == 0) return newCipherResult(0, 1051, log);
    prepareTwofishKey(0);
    uint32_t c[4];
    startChain(c);
    DataBuffer* out = cryptInto(in, c, true, 1051, log);
    if (out) {
        // Hands the last ciphertext block to the caller as the start of the next piece; in ECB
        // these are 16 zero bytes. No padding is added here, so input that is complete in one
        // piece belongs in encrypt2.
        unsigned char b[16];
        bytesFromWords(b, c);
        chain.clear();
        chain.append(b, 16);
    }
    return out;
}

// A piece after the first: the chaining block from the caller's buffer in
// CBC (zero otherwise); a middle piece leaves the new one there.
DataBuffer* TwoFish::encryptNext(DataBuffer& in, DataBuffer& chain, bool last, int failurePoint, LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0) return newCipherResult(0, failurePoint, log);
    ensureKey(0);
    if (last) in.padForEncryption(m_paddingScheme, 16);
    uint32_t c[4] = {0, 0, 0, 0};
    // In CBC a chain buffer of fewer than 16 bytes counts as a zero block.
    if (chain.getSize() >= 16 && m_mode == 2) wordsFromBytes(c, chain.getData2());
    DataBuffer* out = cryptInto(in, c, true, failurePoint, log);
    in.shorten(in.getSize() - original);
    // On failure the caller's chain buffer keeps its previous block, and after the last piece it
    // is left as it was.
    if (out && !last) {
        unsigned char b[16];
        bytesFromWords(b, c);
        chain.clear();
        chain.append(b, 16);
    }
    return out;
}

DataBuffer* TwoFish::encryptMiddleChunk(DataBuffer& in, DataBuffer& chain, LogBase& log)
{
    return encryptNext(in, chain, false, 1052, log);
}

DataBuffer* TwoFish::encryptLastChunk(DataBuffer& in, DataBuffer& chain, LogBase& log)
{
    return encryptNext(in, chain, true, 1053, log);
}

DataBuffer* TwoFish::decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    if (in.getSize() == 0) return newCipherResult(0, 1054, log);
    prepareTwofishKey(1);
    uint32_t c[4];
    startChain(c);
    DataBuffer* out = cryptInto(in, c, false, 1054, log);
    if (out && m_byteSwap) out->byteSwap4321();
    // A null array is accepted, but then the caller has no block to pass on, and the next CBC
    // piece would start from zeros.
    if (out && chain) bytesFromWords(chain, c);
    return out;
}

// A piece after the first, chaining from the caller's array in CBC (zero
// without one); the last removes the padding and leaves the array alone.
DataBuffer* TwoFish::decryptNext(DataBuffer& in, unsigned char* chain, bool last, int failurePoint, LogBase& log)
{
    if (in.getSize() == 0) return newCipherResult(0, failurePoint, log);
    ensureKey(1);
    uint32_t c[4] = {0, 0, 0, 0};
    if (chain && m_mode == 2) wordsFromBytes(c, chain);
    DataBuffer* out = cryptInto(in, c, false, failurePoint, log);
    if (!out) return nullptr;
    if (last) out->unpadAfterDecryption(m_paddingScheme, 16, log);
    if (m_byteSwap) out->byteSwap4321();
    if (!last && chain) bytesFromWords(chain, c);
    return out;
}

DataBuffer* TwoFish::decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptNext(in, chain, false, 1055, log);
}

DataBuffer* TwoFish::decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptNext(in, chain, true, 1056, log);
}
