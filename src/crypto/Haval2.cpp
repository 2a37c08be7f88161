/*
 * Computes HAVAL digests piece by piece: haval_start loads the initial state, haval_hash counts
 * and buffers input and hands whole 128-byte blocks to haval_hash_block, and haval_end pads, folds
 * the eight words and writes the digest. The pass count picks one of three hashBlock instances,
 * which run their passes on a copy of the state and add it back. The data, string, file and
 * data-source forms wrap that same sequence around their input. These steps share the object's
 * count, fingerprint and block, so it carries one message at a time and needs haval_start before
 * the next.
 */
#include "crypto/Haval2.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"
#include "crypto/PiDigits.h"
#include "io/CF.h"

namespace {

// Goes into the low three bits of the first trailer byte and is hashed with it, so another value
// gives different digests.
const int kVersion = 1;

inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// The five boolean functions of the definition over x6..x0.
inline uint32_t f1(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    // Factored to save an AND: x1 & (x0 ^ x4) stands for x0x1 ^ x1x4.
    return (x1 & (x0 ^ x4)) ^ (x2 & x5) ^ (x3 & x6) ^ x0;
}
inline uint32_t f2(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    return (x2 & ((x1 & ~x3) ^ (x4 & x5) ^ x6 ^ x0)) ^ (x4 & (x1 ^ x5)) ^ (x3 & x5) ^ x0;
}
inline uint32_t f3(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    return (x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x1 & x4) ^ (x2 & x5) ^ x0;
}
inline uint32_t f4(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    return (x4 & ((x5 & ~x2) ^ (x3 & ~x6) ^ x1 ^ x6 ^ x0)) ^ (x3 & ((x1 & x2) ^ x5 ^ x6)) ^ (x2 & x6) ^ x0;
}
inline uint32_t f5(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    // No closing ^ x0 as in the other four, because x0 & ~x5 already equals x0x5 ^ x0.
    return (x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x1 & x4) ^ (x2 & x5) ^ (x3 & x6);
}

// Pass p (1..5) of a hash with `passes` passes: the boolean function with
// the phi permutation the definition gives that pass and pass count.
template <int Passes, int P>
inline uint32_t phi(uint32_t x6, uint32_t x5, uint32_t x4, uint32_t x3, uint32_t x2, uint32_t x1, uint32_t x0)
{
    // Both template arguments are constants, so one return is left per instance. The last return
    // of a group serves 5 passes. The plain ifs in hashBlock<3> also instantiate passes 4 and 5,
    // which therefore must compile for 3 passes although they never run.
    if (P == 1) {
        if (Passes == 3) return f1(x1, x0, x3, x5, x6, x2, x4);
        if (Passes == 4) return f1(x2, x6, x1, x4, x5, x3, x0);
        return f1(x3, x4, x1, x0, x5, x2, x6);
    }
    if (P == 2) {
        if (Passes == 3) return f2(x4, x2, x1, x0, x5, x3, x6);
        if (Passes == 4) return f2(x3, x5, x2, x0, x1, x6, x4);
        return f2(x6, x2, x1, x0, x3, x4, x5);
    }
    if (P == 3) {
        if (Passes == 3) return f3(x6, x1, x2, x3, x4, x5, x0);
        if (Passes == 4) return f3(x1, x4, x3, x6, x0, x2, x5);
        return f3(x2, x6, x0, x4, x3, x1, x5);
    }
    if (P == 4) {
        if (Passes == 4) return f4(x6, x4, x0, x5, x2, x1, x3);
        return f4(x1, x5, x3, x2, x0, x4, x6);
    }
    return f5(x2, x5, x0, x6, x4, x3, x1);
}

// Word order of passes 2 to 5 (pass 1 takes the words in order).
const unsigned char kOrder[4][32] = {
    {5,  14, 26, 18, 11, 28, 7,  16, 0,  23, 20, 22, 1,  10, 4,  8,
     30, 3,  21, 9,  17, 24, 29, 6,  19, 12, 15, 13, 2,  25, 31, 27},
    {19, 9,  4,  20, 28, 17, 8,  22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7,  3,  1,  0,  18, 27, 13, 6,  21, 10, 23, 11, 5,  2},
    {24, 4,  0,  14, 2,  7,  28, 23, 26, 6,  30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8,  27, 12, 9,  1,  29, 5,  15, 17, 10, 16, 13},
    {27, 3,  21, 26, 17, 11, 20, 29, 19, 0,  12, 7,  13, 8,  31, 10,
     5,  9,  14, 30, 18, 6,  28, 24, 2,  23, 16, 22, 4,  1,  25, 15},
};

// The fingerprint starts from the first 8 words of the fraction of pi and
// the 32 constants of passes 2 to 5 are the next 128.
const uint32_t* piInitial() { return g_piFractionWords; }
// Pass 2 reads words 8 to 39 and pass 5 words 104 to 135, so the table must hold at least 136
// words. Pass 1 must not ask: its offset would be -24.
const uint32_t* piConstants(int pass) { return g_piFractionWords + 8 + 32 * (pass - 2); }

// One pass: 32 steps, each updating t[7 - (i mod 8)] from the other seven
// words rotated into place.
template <int Passes, int P>
inline void runPass(uint32_t* t, const uint32_t* w)
{
    // Pass 1 has no row in kOrder and no constants; null stands for both.
    const unsigned char* order = P == 1 ? nullptr : kOrder[P - 2];
    const uint32_t* c = P == 1 ? nullptr : piConstants(P);
#pragma GCC unroll 32
    for (int i = 0; i < 32; ++i) {
        // The word being replaced is x7; x6..x0 follow it downwards.
        uint32_t* x[8];
        // Renames the words instead of moving them: step 0 replaces t[7], step 1 t[6], step 8 t[7]
        // again. The added 8 * 32 keeps the sum positive without changing it modulo 8; i = 31, k =
        // 7 gives 225, which is t[1].
        for (int k = 0; k < 8; ++k)
            x[k] = &t[(7 - i + 8 * 32 - k) & 7];
        uint32_t temp = phi<Passes, P>(*x[1], *x[2], *x[3], *x[4], *x[5], *x[6], *x[7]);
        uint32_t word = w[order ? order[i] : i];
        *x[0] = rotr(temp, 7) + rotr(*x[0], 11) + word + (c ? c[i] : 0);
    }
}

template <int Passes>
void hashBlock(uint32_t* fingerprint, const uint32_t* w)
{
    uint32_t t[8];
    // The passes work on a copy because the old fingerprint is needed again at the end.
    std::memcpy(t, fingerprint, sizeof(t));
    runPass<Passes, 1>(t, w);
    runPass<Passes, 2>(t, w);
    runPass<Passes, 3>(t, w);
    if (Passes >= 4) runPass<Passes, 4>(t, w);
    if (Passes >= 5) runPass<Passes, 5>(t, w);
    // Adding the old state makes the block step one-way; the passes alone could be run backwards
    // by anyone who knows the block.
    for (int i = 0; i < 8; ++i)
        fingerprint[i] += t[i];
}

}  // namespace

Haval2::Haval2() : m_numPasses(3), m_outputBits(256)
{
    m_count[0] = m_count[1] = 0;
    std::memcpy(m_fingerprint, piInitial(), sizeof(m_fingerprint));
    std::memset(m_block, 0, sizeof(m_block));
}

Haval2::~Haval2() {}

Haval2* Haval2::createNewObject() { return new (std::nothrow) Haval2(); }

void Haval2::haval_start()
{
    // m_block need not be cleared: a zero count means no held bytes, and only held bytes are read.
    // Output size and pass count stay as the owner set them.
    m_count[0] = m_count[1] = 0;
    std::memcpy(m_fingerprint, piInitial(), sizeof(m_fingerprint));
}

void Haval2::haval_hash_block(const unsigned char* block)
{
    // Loading byte by byte lets the block lie unaligned in the caller's memory. Any pass count
    // other than 4 or 5 runs three passes.
    uint32_t w[32];
    for (int i = 0; i < 32; ++i)
        w[i] = hashLoad32le(block + 4 * i);
    if (m_numPasses == 4)
        hashBlock<4>(m_fingerprint, w);
    else if (m_numPasses == 5)
        hashBlock<5>(m_fingerprint, w);
    else
        hashBlock<3>(m_fingerprint, w);
}

void Haval2::haval_hash(const unsigned char* data, unsigned int len)
{
    if (!data || len == 0)
        return;
    // Returns the bytes held before this call: after 200 bytes, 200 mod 128 = 72 lie in m_block,
    // and 56 more complete it.
    unsigned held = hashCountBytes(m_count, len, 128);
    hashFeedBlocks<128>(m_block, held, data, len, [this](const unsigned char* b, unsigned n) {
        for (unsigned i = 0; i < n; ++i)
            haval_hash_block(b + 128 * i);
    });
}

// Folds the eight words into the kept ones for outputs below 256 bits.
void Haval2::haval_tailor()
{
    uint32_t* f = m_fingerprint;
    uint32_t temp;
    switch (m_outputBits) {
    // Each kept word gains one byte from each of f[4] to f[7], a different one each time, so every
    // dropped bit is used once. The rotation sets the order of the four bytes within the sum.
    case 128:
        temp = (f[7] & 0x000000FF) | (f[6] & 0xFF000000) | (f[5] & 0x00FF0000) | (f[4] & 0x0000FF00);
        f[0] += rotr(temp, 8);
        temp = (f[7] & 0x0000FF00) | (f[6] & 0x000000FF) | (f[5] & 0xFF000000) | (f[4] & 0x00FF0000);
        f[1] += rotr(temp, 16);
        temp = (f[7] & 0x00FF0000) | (f[6] & 0x0000FF00) | (f[5] & 0x000000FF) | (f[4] & 0xFF000000);
        f[2] += rotr(temp, 24);
        temp = (f[7] & 0xFF000000) | (f[6] & 0x00FF0000) | (f[5] & 0x0000FF00) | (f[4] & 0x000000FF);
        f[3] += temp;
        break;
    // The three dropped words are cut into fields of 6 or 7 bits, one from each per kept word. For
    // f[0] they fill bits 19 to 31 and 0 to 5, so rotating by 19 turns them into one 19-bit
    // number.
    case 160:
        temp = (f[7] & 0x3Fu) | (f[6] & (0x7Fu << 25)) | (f[5] & (0x3Fu << 19));
        f[0] += rotr(temp, 19);
        temp = (f[7] & (0x3Fu << 6)) | (f[6] & 0x3Fu) | (f[5] & (0x7Fu << 25));
        f[1] += rotr(temp, 25);
        temp = (f[7] & (0x7Fu << 12)) | (f[6] & (0x3Fu << 6)) | (f[5] & 0x3Fu);
        f[2] += temp;
        temp = (f[7] & (0x3Fu << 19)) | (f[6] & (0x7Fu << 12)) | (f[5] & (0x3Fu << 6));
        f[3] += temp >> 6;
        temp = (f[7] & (0x7Fu << 25)) | (f[6] & (0x3Fu << 19)) | (f[5] & (0x7Fu << 12));
        f[4] += temp >> 12;
        break;
    // Two dropped words feed six kept ones, in fields of 5 or 6 bits; each sum is at most 11 bits
    // wide after its shift or rotation.
    case 192:
        temp = (f[7] & 0x1Fu) | (f[6] & (0x3Fu << 26));
        f[0] += rotr(temp, 26);
        temp = (f[7] & (0x1Fu << 5)) | (f[6] & 0x1Fu);
        f[1] += temp;
        temp = (f[7] & (0x3Fu << 10)) | (f[6] & (0x1Fu << 5));
        f[2] += temp >> 5;
        temp = (f[7] & (0x1Fu << 16)) | (f[6] & (0x3Fu << 10));
        f[3] += temp >> 10;
        temp = (f[7] & (0x1Fu << 21)) | (f[6] & (0x1Fu << 16));
        f[4] += temp >> 16;
        temp = (f[7] & (0x3Fu << 26)) | (f[6] & (0x1Fu << 21));
        f[5] += temp >> 21;
        break;
    // Only f[7] is dropped; from the top it is cut into 5, 5, 4, 5, 4, 5 and 4 bits, 32 in all.
    case 224:
        f[0] += (f[7] >> 27) & 0x1F;
        f[1] += (f[7] >> 22) & 0x1F;
        f[2] += (f[7] >> 18) & 0x0F;
        f[3] += (f[7] >> 13) & 0x1F;
        f[4] += (f[7] >> 9) & 0x0F;
        f[5] += (f[7] >> 4) & 0x1F;
        f[6] += f[7] & 0x0F;
        break;
    default:
        break;
    }
}

void Haval2::haval_end(unsigned char* digest)
{
    if (!digest)
        return;
    // Trailer: version, passes and output size, then the bit count.
    unsigned char tail[10];
    // For 256 bits and 3 passes the two bytes are 0x19 (3 << 3 | 1) and 0x40 (256 >> 2).
    tail[0] = (unsigned char)(((m_outputBits & 0x3) << 6) | ((m_numPasses & 0x7) << 3) | (kVersion & 0x7));
    tail[1] = (unsigned char)((m_outputBits >> 2) & 0xFF);
    // The count must be saved before padding, since haval_hash adds the padding to m_count as
    // well.
    hashStoreLe32(tail + 2, m_count, 8);

    // One 0x01 byte then zeros up to 118 bytes modulo 128.
    static const unsigned char kPadding[128] = {0x01};
    // The 10 trailer bytes must end a block. With 3 bytes held, 115 are added; with 118 held there
    // is no room for the 0x01 byte, so 128 are added and the trailer ends the following block.
    unsigned n = (m_count[0] >> 3) & 0x7F;
    haval_hash(kPadding, n < 118 ? 118 - n : 246 - n);
    haval_hash(tail, 10);

    haval_tailor();
    unsigned outBytes = (unsigned)m_outputBits / 8;
    // The cap keeps the store within the eight words.
    if (outBytes > 32) outBytes = 32;
    hashStoreLe32(digest, m_fingerprint, outBytes);
}

void Haval2::haval_data(const char* data, unsigned int len, unsigned char* digest)
{
    // Null with length 0 passes as the empty message and still gets a digest.
    if (!data && len != 0)
        return;
    haval_start();
    haval_hash(reinterpret_cast<const unsigned char*>(data), len);
    haval_end(digest);
}

void Haval2::haval_string(const char* text, unsigned char* digest)
{
    if (!text)
        return;
    haval_data(text, (unsigned)std::strlen(text), digest);
}

int Haval2::haval_file2(const char* path, unsigned char* digest)
{
    // Opening comes before haval_start, so a failed open leaves both the state and digest
    // untouched.
    FILE* fp = CF::cffopen(path, "rb", nullptr);
    if (!fp)
        return 1;
    haval_start();
    unsigned char buf[1024];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), fp)) > 0)
        haval_hash(buf, (unsigned)n);
    CF::cffclose(fp, nullptr);
    haval_end(digest);
    return 0;
}

bool Haval2::haval_dataSource(DataSource& source, unsigned char* digest, ProgressMonitor* monitor, LogBase& log)
{
    haval_start();
    HashSourceResult r = hashReadSource(source, monitor, log, nullptr, "Haval hash aborted by application",
                                        [this](const unsigned char* p, unsigned n) { haval_hash(p, n); });
    // Without memory the digest is left unwritten. After an abort it is still written, over the
    // bytes fed so far, and only the false result tells the caller that it is partial.
    if (r == HashSourceResult::NoMemory)
        return false;
    haval_end(digest);
    return r == HashSourceResult::Done;
}
