/*
 * Expands a key into 64 16-bit words and runs RC2 over 8-byte blocks in ECB or CBC, whole or in
 * chunks. PrepareKey must come before any block call, since both directions read the same m_k.
 * One-shot calls chain through m_iv and leave it advanced in CBC, while chunked encryption keeps
 * its chain in the caller's state buffer. Encryption funnels through encryptChunk, which pads,
 * checks the length, allocates and calls cryptBlocks. One-shot decryption calls cryptBlocks
 * directly, and chunked decryption hands it to decryptChunk8 as a callback.
 */
#include "crypto/VornRc2.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/CipherResult.h"
#include "crypto/CryptoWipe.h"
#include "frame/LogBase.h"

// RFC 2268's PITABLE, a permutation from the digits of pi.
const unsigned char VornRc2::PITABLE[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

namespace {

inline uint16_t rol16(uint16_t x, int n) { return (uint16_t)((x << n) | (x >> (16 - n))); }
inline uint16_t ror16(uint16_t x, int n) { return (uint16_t)((x >> n) | (x << (16 - n))); }

// Rotation for each of the words R[0] to R[3]. Decryption turns right by the same amounts, so both
// directions index this table by word number.
const int kShift[4] = {1, 2, 3, 5};

}  // namespace

VornRc2::VornRc2() : m_keyBytes(16), m_effectiveBits(128), m_mode(0), m_paddingScheme(0)
{
    std::memset(m_k, 0, sizeof(m_k));
    std::memset(m_iv, 0, sizeof(m_iv));
}

// The expanded schedule is as sensitive as the key itself, so it is wiped along with the chain
// value.
VornRc2::~VornRc2()
{
    secureWipe(m_k, sizeof(m_k));
    secureWipe(m_iv, sizeof(m_iv));
}

VornRc2* VornRc2::createNewObject() { return new (std::nothrow) VornRc2(); }

int VornRc2::PrepareKey(DataBuffer& key, unsigned int keyBytes, unsigned int effectiveBits)
{
    // keySchedule relies on these bounds: it copies T bytes into a 128-byte array and reads L[i -
    // T], so T must be 1 to 128, and effective bits above 1024 would push the index 128 - T8 below
    // zero.
    if (keyBytes == 0) keyBytes = 1;
    if (keyBytes > 128) keyBytes = 128;
    if (effectiveBits == 0 || effectiveBits > 1024) effectiveBits = 1024;
    m_keyBytes = (int)keyBytes;
    m_effectiveBits = (int)effectiveBits;
    unsigned char k[128];
    std::memset(k, 0, sizeof(k));
    // Copies no more than the caller supplied. With keyBytes 16 and a 5-byte key, the other 11
    // bytes stay zero from the memset.
    unsigned have = key.getSize() < keyBytes ? key.getSize() : keyBytes;
    if (have) std::memcpy(k, key.getData2(), have);
    keySchedule(k, keyBytes, effectiveBits);
    secureWipe(k, sizeof(k));
    return 1;
}

// Works in three passes over L: stretch the key to 128 bytes, cut its strength down to T1 bits,
// then pack the bytes into words. T is the key length in bytes and T1 the effective length in
// bits.
void VornRc2::keySchedule(const unsigned char* key, unsigned T, unsigned T1)
{
    unsigned char L[128];
    std::memcpy(L, key, T);
    // Each new byte depends on the one before it and the one T places back, so the loop must run
    // upwards. The sum is taken modulo 256 to stay inside the table.
    for (unsigned i = T; i < 128; ++i)
        L[i] = PITABLE[(L[i - 1] + L[i - T]) & 0xFF];
    // T8 is T1 rounded up to bytes, and TM keeps just the bits of the top byte that count. For T1
    // = 63, T8 is 8 and TM is 255 % 128 = 127; for T1 = 128, T8 is 16 and TM is 255 % 256 = 255.
    const unsigned T8 = (T1 + 7) / 8;
    const unsigned TM = 255u % (1u << (8 + T1 - 8 * T8));
    L[128 - T8] = PITABLE[L[128 - T8] & TM];
    // Rewrites everything below the masked byte from the T8 bytes starting there, going downwards,
    // so the whole schedule depends on T1 bits at most. With T1 = 1024, T8 is 128 and the loop
    // does not run.
    for (int i = 127 - (int)T8; i >= 0; --i)
        L[i] = PITABLE[L[i + 1] ^ L[i + T8]];
    for (int i = 0; i < 64; ++i)
        m_k[i] = (uint16_t)(L[2 * i] | (L[2 * i + 1] << 8));
    secureWipe(L, sizeof(L));
}

// One-shot CBC calls overwrite m_iv, so a message that has to start from a given IV needs this
// call first.
void VornRc2::setIV(const DataBuffer& iv)
{
    if (iv.getSize() >= 8) std::memcpy(m_iv, iv.getData2(), 8);
}

// Five mixing rounds, a mashing round, six mixing, a mashing, five mixing.
void VornRc2::encryptOneBlock(const unsigned char* in, unsigned char* out) const
{
    uint16_t R[4];
    for (int i = 0; i < 4; ++i)
        R[i] = (uint16_t)(in[2 * i] | (in[2 * i + 1] << 8));
    // Runs through the schedule once: 16 rounds of 4 words use m_k[0] to m_k[63].
    int j = 0;
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < 4; ++i) {
            // The word before R[i] acts as a bit selector: where it has a 1 the bit comes from the
            // word two back, where it has a 0 from the word three back. For i = 0, R[3] chooses
            // between R[2] and R[1]. Words already changed in this round are used in their new
            // form, so the order of i matters.
            R[i] = (uint16_t)(R[i] + m_k[j++] + (R[(i + 3) & 3] & R[(i + 2) & 3]) + (~R[(i + 3) & 3] & R[(i + 1) & 3]));
            R[i] = rol16(R[i], kShift[i]);
        }
        // Here the data picks the key word. The mask keeps the index within m_k: a neighbour of
        // 0x12F4 gives 0x12F4 & 63 = 52.
        if (round == 4 || round == 10)
            for (int i = 0; i < 4; ++i)
                R[i] = (uint16_t)(R[i] + m_k[R[(i + 3) & 3] & 63]);
    }
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = (unsigned char)R[i];
        out[2 * i + 1] = (unsigned char)(R[i] >> 8);
    }
}

// Undoes encryptOneBlock step by step in reverse, with rounds, words and key index all counting
// down.
void VornRc2::decryptOneBlock(const unsigned char* in, unsigned char* out) const
{
    uint16_t R[4];
    for (int i = 0; i < 4; ++i)
        R[i] = (uint16_t)(in[2 * i] | (in[2 * i + 1] << 8));
    int j = 63;
    for (int round = 15; round >= 0; --round) {
        for (int i = 3; i >= 0; --i) {
            // The rotation was the last step of mixing, so it is undone first. Going from word 3
            // to word 0 means the other three words hold the values they had when R[i] was mixed.
            R[i] = ror16(R[i], kShift[i]);
            R[i] = (uint16_t)(R[i] - m_k[j--] - (R[(i + 3) & 3] & R[(i + 2) & 3]) - (~R[(i + 3) & 3] & R[(i + 1) & 3]));
        }
        // Encryption mashed after rounds 4 and 10, that is just before rounds 5 and 11, so the
        // mash is removed once those rounds have been undone.
        if (round == 5 || round == 11)
            for (int i = 3; i >= 0; --i)
                R[i] = (uint16_t)(R[i] - m_k[R[(i + 3) & 3] & 63]);
    }
    for (int i = 0; i < 4; ++i) {
        out[2 * i] = (unsigned char)R[i];
        out[2 * i + 1] = (unsigned char)(R[i] >> 8);
    }
}

// Processes whole blocks and ignores a tail shorter than 8 bytes. In CBC, iv is both input and
// output: it ends as the last ciphertext block, which lets the next call carry on the chain.
void VornRc2::cryptBlocks(bool encrypt, unsigned char* iv, const unsigned char* in, unsigned char* out,
                          unsigned n) const
{
    unsigned char block[8];
    for (unsigned off = 0; off + 8 <= n; off += 8) {
        if (m_mode == 1) {
            encrypt ? encryptOneBlock(in + off, out + off) : decryptOneBlock(in + off, out + off);
            continue;
        }
        if (encrypt) {
            for (int i = 0; i < 8; ++i)
                block[i] = (unsigned char)(in[off + i] ^ iv[i]);
            encryptOneBlock(block, out + off);
            std::memcpy(iv, out + off, 8);
        } else {
            unsigned char cipher[8];
            // Saving the ciphertext first keeps it available as the next chain value even if out
            // overlays in.
            std::memcpy(cipher, in + off, 8);
            decryptOneBlock(cipher, block);
            for (int i = 0; i < 8; ++i)
                out[off + i] = (unsigned char)(block[i] ^ iv[i]);
            std::memcpy(iv, cipher, 8);
        }
    }
    secureWipe(block, sizeof(block));
}

// One encryption piece: state is the caller's chain buffer (chunks) or
// null (one-shot, chaining through iv).
DataBuffer* VornRc2::encryptChunk(DataBuffer& in, DataBuffer* state, unsigned char* iv, bool last,
                                  const char* lengthError, int failurePoint, LogBase& log)
{
    const unsigned original = in.getSize();
    if (original == 0) return newCipherResult(0, failurePoint, log);
    if (last) in.padForEncryption(m_paddingScheme, 8);
    const unsigned n = in.getSize();
    DataBuffer* out = nullptr;
    if (n % 8) {
        log.LogError(lengthError);
    } else {
        // ECB chains nothing: the state is neither read nor written.
        unsigned char ecbUnused[8] = {0};
        // ECB gets a dummy buffer so that the null test below can only mean that chainOf failed.
        unsigned char* chain = m_mode == 1 ? ecbUnused : (state ? chainOf(*state, 8) : iv);
        if (!chain) log.MemoryAllocFailed(failurePoint, 8);
        out = chain ? newCipherResult(n, failurePoint, log) : nullptr;
        if (out) {
            cryptBlocks(true, chain, in.getData2(), out->getData2(), n);
            out->setDataSize_CAUTION(n);
        }
    }
    // Takes the padding off the caller's buffer again, on failure too. If padding grew 13 bytes to
    // 16, this removes 3; without padding it removes 0.
    in.shorten(in.getSize() - original);
    return out;
}

DataBuffer* VornRc2::encrypt(DataBuffer& in, LogBase& log)
{
    return encryptChunk(in, nullptr, m_iv, true, "RC2 padding must be a multiple of 8.", 1033, log);
}

DataBuffer* VornRc2::encryptFirstChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    // Seeds the caller's state with a copy of the IV; encryptChunk then chains through that copy
    // and not through m_iv.
    if (in.getSize() && m_mode != 1) {
        unsigned char* chain = chainOf(state, 8);
        if (chain) std::memcpy(chain, m_iv, 8);
    }
    return encryptChunk(in, &state, nullptr, false, "RC2 first chunk should be a multiple of 8 bytes.", 1034, log);
}

DataBuffer* VornRc2::encryptMiddleChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, &state, nullptr, false, "RC2 middle chunk should be a multiple of 8 bytes.", 1035, log);
}

DataBuffer* VornRc2::encryptLastChunk(DataBuffer& in, DataBuffer& state, LogBase& log)
{
    return encryptChunk(in, &state, nullptr, true, "RC2 last chunk should be a multiple of 8 bytes.", 1036, log);
}

DataBuffer* VornRc2::decryptChunk(DataBuffer& in, unsigned char* chain, bool first, bool last, int failurePoint,
                                  LogBase& log)
{
    // The lambda lends the shared chunk routine this class's key and mode, fixed to the decrypt
    // direction.
    return decryptChunk8(in, chain, m_mode == 1, m_iv, first, last, m_paddingScheme, failurePoint, log,
                         [this](unsigned char* iv, const unsigned char* src, unsigned char* dst, unsigned n) {
                             cryptBlocks(false, iv, src, dst, n);
                         });
}

DataBuffer* VornRc2::decrypt(DataBuffer& in, LogBase& log)
{
    // One-shot decryption chains through the stored IV itself.
    const unsigned n = in.getSize() & ~7u;
    // n is already rounded down to whole blocks: 21 input bytes are decrypted as 16, and fewer
    // than 8 leave here with a size-0 result.
    if (n == 0) return newCipherResult(0, 1040, log);
    DataBuffer* out = newCipherResult(n, 1040, log);
    if (!out) return nullptr;
    cryptBlocks(false, m_iv, in.getData2(), out->getData2(), n);
    // The size must be set before unpadding, which is given no length of its own.
    out->setDataSize_CAUTION(n);
    out->unpadAfterDecryption(m_paddingScheme, 8, log);
    return out;
}

DataBuffer* VornRc2::decryptFirstChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, true, false, 1041, log);
}

DataBuffer* VornRc2::decryptMiddleChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, false, 1042, log);
}

DataBuffer* VornRc2::decryptLastChunk(DataBuffer& in, unsigned char* chain, LogBase& log)
{
    return decryptChunk(in, chain, false, true, 1043, log);
}
