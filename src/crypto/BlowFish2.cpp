/*
 * Runs standard Blowfish over big-endian halves in ECB, CBC or 64-bit CFB. encodeRun and decodeRun
 * do the block work in the mode held in m_mode and advance the 8-byte chaining value they are
 * given in place; the other forms wrap them with the key schedule, padding and buffers. m_iv is
 * copied, not advanced, so it can start one message after another, while a chunked message keeps
 * its chain with the caller. The blowfishEncode and blowfishDecode families fix their own mode and
 * rely on Initialize having been run for the current key.
 */
#include "crypto/BlowFish2.h"

#include <cstring>
#include <new>

#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "crypto/HashBlocks.h"
#include "frame/LogBase.h"

namespace {

const char kNotWholeBlocks[] = "Blowfish2 input size not a multiple of 8 (the blowfish block size)";

}  // namespace

BlowFish2::BlowFish2() : m_keyLength(128), m_mode(1), m_paddingScheme(0)
{
    std::memset(m_iv, 0, sizeof(m_iv));
    m_secretKey.setSecure(true);
}

BlowFish2::~BlowFish2()
{
    m_secretKey.secureClear();
    secureWipe(m_iv, sizeof(m_iv));
}

BlowFish2* BlowFish2::createNewObject() { return new (std::nothrow) BlowFish2(); }

// 20 rounds down to 16 and is raised to 32; 450 becomes 448. The tables follow at the next
// Initialize.
void BlowFish2::setKeyLength(int bits)
{
    bits -= bits % 8;
    m_keyLength = bits < 32 ? 32 : (bits > 448 ? 448 : bits);
}

bool BlowFish2::setSecretKey(const DataBuffer& key)
{
    m_secretKey.secureClear();
    return m_secretKey.append(key);
}

bool BlowFish2::getSecretKey(DataBuffer& out)
{
    out.clear();
    return out.append(m_secretKey);
}

// A 5-byte IV leaves the last three bytes zero, because the old value is cleared first. A chunked
// message already under way chains from the caller's buffer instead.
void BlowFish2::setIV(const DataBuffer& iv)
{
    std::memset(m_iv, 0, sizeof(m_iv));
    unsigned n = iv.getSize() < 8 ? iv.getSize() : 8;
    if (n) std::memcpy(m_iv, iv.getData2(), n);
}

void BlowFish2::Initialize()
{
    m_core.schedule(m_secretKey.getData2(), m_secretKey.getSize(), (unsigned)m_keyLength / 8);
}

// Reverses four bytes in place, so 11 22 33 44 becomes 44 33 22 11. Byte access puts no alignment
// demand on p.
void BlowFish2::byteSwapLongWord(unsigned char* p)
{
    unsigned char t = p[0];
    p[0] = p[3];
    p[3] = t;
    t = p[1];
    p[1] = p[2];
    p[2] = t;
}

// Both halves are overwritten and need not be adjacent in memory. Works on the schedule of the
// last Initialize and needs m_core.ok() to hold.
void BlowFish2::Blowfish_encipher2(unsigned char* left, unsigned char* right)
{
    uint32_t l = hashLoad32be(left), r = hashLoad32be(right);
    m_core.encipher(l, r);
    hashStore32be(left, l);
    hashStore32be(right, r);
}

void BlowFish2::Blowfish_decipher2(unsigned char* left, unsigned char* right)
{
    uint32_t l = hashLoad32be(left), r = hashLoad32be(right);
    m_core.decipher(l, r);
    hashStore32be(left, l);
    hashStore32be(right, r);
}

// Whole blocks in the stored mode; iv is the chaining value (unused in ECB).
unsigned BlowFish2::encodeRun(const unsigned char* in, unsigned char* out, unsigned n, unsigned char* iv)
{
    // A refusal returns 0, which is also the count for n = 0. iv is not tested here, so callers in
    // CBC or CFB must supply 8 writable bytes.
    if (!in || !out || in == out || (n % 8) || !m_core.ok()) return 0;
    for (unsigned off = 0; off < n; off += 8) {
        uint32_t l, r;
        if (m_mode == 1) {
            l = hashLoad32be(in + off);
            r = hashLoad32be(in + off + 4);
            m_core.encipher(l, r);
        } else if (m_mode == 2) {
            // CFB-64: C = E(V) XOR P.
            l = hashLoad32be(iv);
            r = hashLoad32be(iv + 4);
            m_core.encipher(l, r);
            l ^= hashLoad32be(in + off);
            r ^= hashLoad32be(in + off + 4);
        } else {
            // CBC: C = E(P XOR V).
            l = hashLoad32be(in + off) ^ hashLoad32be(iv);
            r = hashLoad32be(in + off + 4) ^ hashLoad32be(iv + 4);
            m_core.encipher(l, r);
        }
        hashStore32be(out + off, l);
        hashStore32be(out + off + 4, r);
        // The ciphertext block just written is the next V for CBC and CFB alike. As iv is the
        // caller's memory, runs of 8 and then 16 bytes give the same output as one run of 24.
        if (m_mode != 1) std::memcpy(iv, out + off, 8);
    }
    return n;
}

bool BlowFish2::decodeRun(const unsigned char* in, unsigned char* out, unsigned n, unsigned char* iv, LogBase& log)
{
    if (!in) {
        log.LogError("NULL blowfish2 input.");
        return false;
    }
    if (!out) {
        log.LogError("NULL blowfish2 output.");
        return false;
    }
    if (in == out) {
        log.LogError("blowfish2 input = output.");
        return false;
    }
    // Nothing is cut down to whole blocks here: 20 bytes are refused, not decoded as 16.
    if (n % 8) {
        log.LogError(kNotWholeBlocks);
        log.LogDataLong("inputSizeInBytes", (long)n);
        return false;
    }
    if (!m_core.ok()) return false;
    for (unsigned off = 0; off < n; off += 8) {
        // The ciphertext is held in cl and cr because it is both the input here and the next
        // chaining value below.
        uint32_t cl = hashLoad32be(in + off), cr = hashLoad32be(in + off + 4);
        uint32_t l, r;
        if (m_mode == 1) {
            l = cl;
            r = cr;
            m_core.decipher(l, r);
        } else if (m_mode == 2) {
            // CFB decrypts with the forward cipher, P = E(V) XOR C, since it has to rebuild the
            // keystream that encryption used.
            l = hashLoad32be(iv);
            r = hashLoad32be(iv + 4);
            m_core.encipher(l, r);
            l ^= cl;
            r ^= cr;
        } else {
            // CBC: P = D(C) XOR V, where V is the previous ciphertext block, or the IV for the
            // first.
            l = cl;
            r = cr;
            m_core.decipher(l, r);
            l ^= hashLoad32be(iv);
            r ^= hashLoad32be(iv + 4);
        }
        hashStore32be(out + off, l);
        hashStore32be(out + off + 4, r);
        // The chain takes the ciphertext, not the plaintext just stored; otherwise the next block
        // would come out wrong.
        if (m_mode != 1) {
            hashStore32be(iv, cl);
            hashStore32be(iv + 4, cr);
        }
    }
    return true;
}

// The block runs of one mode, whatever mode the engine is set to.
template <class Run>
auto withMode(int& modeField, int mode, Run run) -> decltype(run())
{
    // The runs read the mode from the field, so it is overwritten for the call and put back after.
    // The object is in another mode meanwhile, which is one reason calls on it must not overlap.
    int saved = modeField;
    modeField = mode;
    auto result = run();
    modeField = saved;
    return result;
}

// ECB does not touch the chaining value, so a null one will do.
unsigned int BlowFish2::blowfishEncode2(const unsigned char* in, unsigned char* out, unsigned int n)
{
    return withMode(m_mode, 1, [&] { return encodeRun(in, out, n, nullptr); });
}

// iv is left holding the last ciphertext block, ready for a following call. A null iv gives 0
// before any work.
unsigned int BlowFish2::blowfishEncodeCBC(const unsigned char* in, unsigned char* out, unsigned int n,
                                          unsigned char* iv)
{
    return iv ? withMode(m_mode, 0, [&] { return encodeRun(in, out, n, iv); }) : 0u;
}

unsigned int BlowFish2::blowfishEncodeCFB(const unsigned char* in, unsigned char* out, unsigned int n,
                                          unsigned char* iv)
{
    return iv ? withMode(m_mode, 2, [&] { return encodeRun(in, out, n, iv); }) : 0u;
}

bool BlowFish2::blowfishDecode2(const unsigned char* in, unsigned char* out, unsigned int n, LogBase& log)
{
    return withMode(m_mode, 1, [&] { return decodeRun(in, out, n, nullptr, log); });
}

// On success iv holds the last ciphertext block of in, so consecutive calls continue one message.
bool BlowFish2::blowfishDecodeCBC(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv,
                                  LogBase& log)
{
    return iv && withMode(m_mode, 0, [&] { return decodeRun(in, out, n, iv, log); });
}

bool BlowFish2::blowfishDecodeCFB(const unsigned char* in, unsigned char* out, unsigned int n, unsigned char* iv,
                                  LogBase& log)
{
    return iv && withMode(m_mode, 2, [&] { return decodeRun(in, out, n, iv, log); });
}

// ---------------------------------------------------------------- one-shot

DataBuffer* BlowFish2::encrypt(DataBuffer& in, LogBase& log)
{
    return encryptChunk(in, nullptr, true, true, 1019, log);
}

// The chain passed down is advanced in place, so a local block goes in and m_iv stays the same for
// the next message.
DataBuffer* BlowFish2::decrypt(DataBuffer& in, LogBase& log)
{
    unsigned char iv[8];
    std::memcpy(iv, m_iv, 8);
    DataBuffer* out = decryptChunk(in, iv, true, true, 1020, log);
    secureWipe(iv, sizeof(iv));
    return out;
}

// One piece of an encryption: the whole message (state null, from a copy
// of the stored IV) or a chunk chaining through the state buffer.
DataBuffer* BlowFish2::encryptChunk(DataBuffer& in, DataBuffer* state, bool first, bool last, int failurePoint,
                                    LogBase& log)
{
    // Kept so that padding added to in below can be taken off again. An empty piece returns an
    // empty result, gets no padding block and leaves state as it was.
    const unsigned original = in.getSize();
    if (original == 0 || !m_core.ok()) return newCipherResult(0, failurePoint, log);
    unsigned char iv[8];
    std::memcpy(iv, m_iv, 8);
    // A later piece goes on from the last ciphertext block of the piece before it, kept in state;
    // a first piece and ECB do not look there.
    if (state && !first && m_mode != 1) {
        unsigned char* c = chainOf(*state, 8);
        if (c) std::memcpy(iv, c, 8);
    }
    // Padding comes before n is read, so the result is sized for the padded length.
    if (last) in.padForEncryption(m_paddingScheme, 8);
    const unsigned n = in.getSize();
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (out) {
        if (first) Initialize();
        // A scheme that adds nothing can leave a partial block; only whole
        // blocks are ciphertext.
        const unsigned whole = n & ~7u;
        // iv comes back holding the last ciphertext block. Bytes past whole are not carried into
        // the next piece: a middle piece of 13 bytes yields 8, so callers must cut at multiples of
        // 8.
        encodeRun(in.getData2(), out->getData2(), whole, iv);
        out->setDataSize_CAUTION(whole);
        // Cleared first so that state holds just the 8 bytes of the new chain. Nothing follows the
        // last piece, so it leaves state alone.
        if (state && !last && m_mode != 1) {
            state->clear();
            state->append(iv, 8);
        }
    }
    // Runs after a failed allocation too, so in gets its original length back either way.
    in.shorten(in.getSize() - original);
    secureWipe(iv, sizeof(iv));
    return out;
}

// Undoes one piece: schedule and chain set-up on the first, decodeRun over the whole input,
// unpadding on the last. Input that is not whole blocks gives null by way of decodeRun, whereas
// empty input gives an empty buffer.
DataBuffer* BlowFish2::decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                                    LogBase& log)
{
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return newCipherResult(0, failurePoint, log);
    if (m_mode != 1 && !chain) return newCipherResult(0, failurePoint, log);
    // The first piece writes the stored IV into the caller's chain, so the caller need not fill it
    // in; later pieces use what decodeRun left there.
    if (first) {
        Initialize();
        if (m_mode != 1) std::memcpy(chain, m_iv, 8);
    }
    DataBuffer* out = newCipherResult(n, failurePoint, log);
    if (!out) return nullptr;
    if (!decodeRun(in.getData2(), out->getData2(), n, chain, log)) {
        delete out;
        return nullptr;
    }
    out->setDataSize_CAUTION(n);
    // Padding sits at the end of the message, so earlier pieces keep their bytes; unpadding them
    // could cut real data.
    if (last) out->unpadAfterDecryption(m_paddingScheme, 8, log);
    return out;
}

// Starts a sequence of first, middle and last pieces that share one state buffer. The schedule
// stays in m_core, so Initialize must not run for another key before the last piece.
DataBuffer* BlowFish2::encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, &state, true, false, 1016, log);
}

DataBuffer* BlowFish2::encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, &state, false, false, 1017, log);
}

DataBuffer* BlowFish2::encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, &state, false, true, 1018, log);
}

// chain is an 8-byte block the caller keeps between the calls; in ECB it may be null.
DataBuffer* BlowFish2::decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, true, false, 1021, log);
}

DataBuffer* BlowFish2::decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, false, 1022, log);
}

DataBuffer* BlowFish2::decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, true, 1023, log);
}

// ---------------------------------------------------------------- into out

bool BlowFish2::encrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return true;
    if (n + 32 < n || !out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1068, n + 32);
        return false;
    }
    Initialize();
    unsigned char iv[8];
    std::memcpy(iv, m_iv, 8);
    // No padding is added, so just the whole blocks are produced: 20 bytes in, 16 out.
    const unsigned whole = n & ~7u;
    encodeRun(in.getData2(), out.getData2(), whole, iv);
    out.setDataSize_CAUTION(whole);
    secureWipe(iv, sizeof(iv));
    return true;
}

// Unlike encrypt2, this applies the padding scheme, so out can end up shorter than in. When in is
// not a multiple of 8 bytes it returns false with out empty.
bool BlowFish2::decrypt2(DataBuffer& in, DataBuffer& out, LogBase& log)
{
    out.clear();
    const unsigned n = in.getSize();
    if (n == 0 || !m_core.ok()) return true;
    Initialize();
    if (n + 32 < n || !out.ensureBuffer(n + 32)) {
        log.MemoryAllocFailed(1069, n + 32);
        return false;
    }
    unsigned char iv[8];
    std::memcpy(iv, m_iv, 8);
    bool ok = decodeRun(in.getData2(), out.getData2(), n, iv, log);
    secureWipe(iv, sizeof(iv));
    if (!ok) {
        out.clear();
        return false;
    }
    out.setDataSize_CAUTION(n);
    out.unpadAfterDecryption(m_paddingScheme, 8, log);
    return true;
}
