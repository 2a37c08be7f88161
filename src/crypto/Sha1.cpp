/*
 * Computes SHA-1 digests, either step by step on an object or in one call through static helpers
 * that run a local object. Input passes from process() through a 64-byte block buffer to
 * compressBlocks(), which mixes each whole block into five chaining words, with the SHA extensions
 * where the CPU has them and portable rounds elsewhere. The object must see initialize(), then its
 * process() calls, then one finalize(). Finalizing pads the message into the same chaining words,
 * so the next message needs initialize() again.
 */
#include "crypto/Sha1.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/CpuFeatures.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VORN_SHA1_X86 1
#endif

Sha1::Sha1() : m_bitLen(0), m_count(0)
{
    memset(m_h, 0, sizeof(m_h));
    memset(m_block, 0, sizeof(m_block));
}

Sha1::~Sha1() {}

// Returns null instead of throwing when memory runs out. The caller owns the object and must still
// call initialize().
Sha1* Sha1::createNewObject() { return new (std::nothrow) Sha1(); }

void Sha1::initialize()
{
    // The standard SHA-1 starting words. Old bytes in m_block need no clearing, because m_count
    // says how many of them are valid.
    m_h[0] = 0x67452301;
    m_h[1] = 0xefcdab89;
    m_h[2] = 0x98badcfe;
    m_h[3] = 0x10325476;
    m_h[4] = 0xc3d2e1f0;
    m_bitLen = 0;
    m_count = 0;
}

void Sha1::process(const unsigned char* data, unsigned int len)
{
    if (!data || len == 0)
        return;
    // A count of 64 or more cannot describe a partial block, so it is taken as empty rather than
    // used as an offset into m_block.
    if (m_count >= 64)
        m_count = 0;
    // Whole blocks are compressed where they lie in the caller's memory.
    m_count = hashFeedBlocks<64>(m_block, m_count, data, len, [this](const unsigned char* blocks, unsigned n) {
        compressBlocks(m_h, blocks, n);
        // Only compressed blocks are counted here; the buffered tail is added in finish(). For 100
        // bytes this adds 512 and leaves 36 bytes waiting.
        m_bitLen += (uint64_t)n * 512;
    });
}

void Sha1::finish()
{
    if (m_count >= 64)
        m_count = 0;
    // Completes the message length before padding: 36 waiting bytes add 288 to 512, giving 800
    // bits. The padding callback below leaves m_bitLen alone, since padding is not part of the
    // message.
    m_bitLen += (uint64_t)m_count * 8;
    unsigned char length[8];
    // The length goes in big-endian, high word first: 800 bits becomes 00 00 00 00 00 00 03 20.
    hashStore32be(length, (uint32_t)(m_bitLen >> 32));
    hashStore32be(length + 4, (uint32_t)m_bitLen);
    // A tail of up to 55 bytes fits in one block with the 0x80 marker and the length; a longer one
    // needs a second block.
    hashPadFinal<64, 8>(m_block, m_count, length,
                        [this](const unsigned char* blocks, unsigned n) { compressBlocks(m_h, blocks, n); });
    m_count = 0;
}

void Sha1::finalize(unsigned char* out)
{
    if (!out)
        return;
    finish();
    for (int i = 0; i < 5; ++i)
        hashStore32be(out + 4 * i, m_h[i]);
}

// Folding xors into m_h itself, so afterwards the object no longer holds the full digest.
void Sha1::finalize(DataBuffer& out, bool fold)
{
    finish();
    unsigned char digest[20];
    if (fold) {
        // RFC 2289 fold to 64 bits, each word least significant byte first.
        m_h[0] ^= m_h[2] ^ m_h[4];
        m_h[1] ^= m_h[3];
        for (int k = 0; k < 4; ++k) {
            // A folded word 0x01020304 comes out as 04 03 02 01; the second word fills bytes 4 to
            // 7.
            digest[k] = (unsigned char)(m_h[0] >> (8 * k));
            digest[4 + k] = (unsigned char)(m_h[1] >> (8 * k));
        }
        out.append(digest, 8);
        return;
    }
    for (int i = 0; i < 5; ++i)
        hashStore32be(digest + 4 * i, m_h[i]);
    out.append(digest, 20);
}

void Sha1::copyFrom(const Sha1& other)
{
    // memcpy on overlapping memory is undefined, so copying onto itself must stop here.
    if (&other == this)
        return;
    m_bitLen = other.m_bitLen;
    m_count = other.m_count;
    memcpy(m_h, other.m_h, sizeof(m_h));
    memcpy(m_block, other.m_block, sizeof(m_block));
}

// Runs on the buffer as it stands, whatever m_count says, and changes neither m_count nor
// m_bitLen.
void Sha1::compress() { compressBlocks(m_h, m_block, 1); }

void Sha1::sha1_db(const DataBuffer& in, DataBuffer& out)
{
    sha1_bytes(in.getData2(), in.getSize(), out);
}

// Null or empty input makes process() a no-op, so the result is the standard digest of the empty
// message, starting da 39 a3 ee.
void Sha1::sha1_bytes(const unsigned char* data, unsigned int len, DataBuffer& out)
{
    Sha1 s;
    s.initialize();
    s.process(data, len);
    s.finalize(out, false);
}

void Sha1::sha1_sb(const StringBuffer& in, DataBuffer& out)
{
    sha1_bytes((const unsigned char*)in.getString(), in.getSize(), out);
}

// All ranges feed one running state, so the result is the digest of their concatenation in the
// order visited, wherever the boundaries fall.
void Sha1::sha1_bufferSet(_vnBufferSet& set, DataBuffer& out)
{
    Sha1 s;
    s.initialize();
    set.forEachRange([&s](const unsigned char* p, unsigned len) { s.process(p, len); });
    s.finalize(out, false);
}

// Steps of FIPS 180-4 6.1.2 with a 16-word rolling schedule; the five
// working words rotate through the macro arguments instead of being moved.
#define SHA1_W(i) \
    (w[(i) & 15] = hashRotl32(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))

// The sum lands in u, which acts as the new first word, and must be formed before x is rotated.
// Callers shift the arguments by one each round: round 0 updates e, round 1 d, and round 5 e
// again. The bit function picks y where x is 1 and z where x is 0.
#define SHA1_R0(v, x, y, z, u, i)                                                                        \
    u += ((x & (y ^ z)) ^ z) + (w[i] = hashLoad32be(blocks + 4 * (i))) + 0x5a827999u + hashRotl32(v, 5); \
    x = hashRotl32(x, 30);
// Same function and constant, but the word now comes from the schedule. Round 16 overwrites w[0]
// from w[13], w[8], w[2] and w[0], so rounds must run in index order.
#define SHA1_R1(v, x, y, z, u, i)                                          \
    u += ((x & (y ^ z)) ^ z) + SHA1_W(i) + 0x5a827999u + hashRotl32(v, 5); \
    x = hashRotl32(x, 30);
#define SHA1_R2(v, x, y, z, u, i)                                  \
    u += (x ^ y ^ z) + SHA1_W(i) + 0x6ed9eba1u + hashRotl32(v, 5); \
    x = hashRotl32(x, 30);
// Majority function: a result bit is 1 when at least two of x, y and z have it set.
#define SHA1_R3(v, x, y, z, u, i)                                                \
    u += (((x | y) & z) | (x & y)) + SHA1_W(i) + 0x8f1bbcdcu + hashRotl32(v, 5); \
    x = hashRotl32(x, 30);
#define SHA1_R4(v, x, y, z, u, i)                                  \
    u += (x ^ y ^ z) + SHA1_W(i) + 0xca62c1d6u + hashRotl32(v, 5); \
    x = hashRotl32(x, 30);

#ifdef VORN_SHA1_X86
namespace {

// SHA-1 on the SHA extensions: sha1rnds4 runs four steps on ABCD with E
// folded into the first message word (sha1nexte adds the rotated E of four
// steps before). The schedule for group g is built in three steps spread
// over groups g-3 (msg1: W[t-16] ^ W[t-14]), g-2 (xor W[t-8]) and g-1
// (msg2: xor W[t-3] and rotate).
#define SHA1NI_LOAD(m, i) m = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(blocks + 16 * (i))), bswap)

// Group i with its message in mi; ein carries E into the steps, eout keeps
// ABCD for the group after. The schedule registers follow the group.
#define SHA1NI_GROUP(i, ein, eout, mi, mnext, mprev, mprev2) \
    ein = _mm_sha1nexte_epu32(ein, mi);                      \
    eout = abcd;                                             \
    if ((i) >= 3 && (i) <= 18) mnext = _mm_sha1msg2_epu32(mnext, mi); \
    abcd = _mm_sha1rnds4_epu32(abcd, ein, (i) / 5);          \
    if ((i) <= 16) mprev = _mm_sha1msg1_epu32(mprev, mi);    \
    if ((i) >= 2 && (i) <= 17) mprev2 = _mm_xor_si128(mprev2, mi)

// The target attribute allows these instructions in this function alone, so it may be called only
// after the CPU check in compressBlocks().
__attribute__((target("sha,sse4.1,ssse3"))) void sha1ShaNi(uint32_t* hv, const unsigned char* blocks,
                                                              unsigned int numBlocks)
{
    // Reverses all 16 bytes, which both fixes the byte order of each word and puts the first
    // message word in the top lane, where sha1rnds4 looks for it.
    const __m128i bswap = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)hv), 0x1B);
    // E sits in the top lane. The zero lanes below let the first add leave message words 1 to 3
    // unchanged.
    __m128i e0 = _mm_set_epi32((int)hv[4], 0, 0, 0);

    for (; numBlocks; --numBlocks, blocks += 64) {
        const __m128i abcdSave = abcd, eSave = e0;
        __m128i m0, m1, m2, m3, e1;

        SHA1NI_LOAD(m0, 0);
        // A plain add, since E is already in final form here; later groups derive it from an
        // earlier A, which sha1nexte must rotate first.
        e0 = _mm_add_epi32(e0, m0);
        e1 = abcd;
        abcd = _mm_sha1rnds4_epu32(abcd, e0, 0);
        SHA1NI_LOAD(m1, 1);
        SHA1NI_GROUP(1, e1, e0, m1, m2, m0, m3);
        SHA1NI_LOAD(m2, 2);
        SHA1NI_GROUP(2, e0, e1, m2, m3, m1, m0);
        SHA1NI_LOAD(m3, 3);
        // The first group to finish an expanded register: m0 now holds words 16 to 19 for group 4.
        SHA1NI_GROUP(3, e1, e0, m3, m0, m2, m1);
        SHA1NI_GROUP(4, e0, e1, m0, m1, m3, m2);
        SHA1NI_GROUP(5, e1, e0, m1, m2, m0, m3);
        SHA1NI_GROUP(6, e0, e1, m2, m3, m1, m0);
        SHA1NI_GROUP(7, e1, e0, m3, m0, m2, m1);
        SHA1NI_GROUP(8, e0, e1, m0, m1, m3, m2);
        SHA1NI_GROUP(9, e1, e0, m1, m2, m0, m3);
        SHA1NI_GROUP(10, e0, e1, m2, m3, m1, m0);
        SHA1NI_GROUP(11, e1, e0, m3, m0, m2, m1);
        SHA1NI_GROUP(12, e0, e1, m0, m1, m3, m2);
        SHA1NI_GROUP(13, e1, e0, m1, m2, m0, m3);
        SHA1NI_GROUP(14, e0, e1, m2, m3, m1, m0);
        SHA1NI_GROUP(15, e1, e0, m3, m0, m2, m1);
        SHA1NI_GROUP(16, e0, e1, m0, m1, m3, m2);
        // Schedule work runs out from here: msg1 ended with group 16, the xor ends with this group
        // and msg2 with group 18, as nothing past group 19 is needed.
        SHA1NI_GROUP(17, e1, e0, m1, m2, m0, m3);
        SHA1NI_GROUP(18, e0, e1, m2, m3, m1, m0);
        SHA1NI_GROUP(19, e1, e0, m3, m0, m2, m1);

        // e0 holds ABCD from before the last group. Its rotated A is the final E, and this one
        // instruction also adds the saved E.
        e0 = _mm_sha1nexte_epu32(e0, eSave);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }

    _mm_storeu_si128((__m128i*)hv, _mm_shuffle_epi32(abcd, 0x1B));
    hv[4] = (uint32_t)_mm_extract_epi32(e0, 3);
}

#undef SHA1NI_LOAD
#undef SHA1NI_GROUP

}  // namespace
#endif

// Both paths take and leave hv as native-order words, so they can be mixed between calls. Zero
// blocks leave hv unchanged.
void Sha1::compressBlocks(uint32_t* hv, const unsigned char* blocks, unsigned int numBlocks)
{
#ifdef VORN_SHA1_X86
    if (cpuHas(CPU_SHA | CPU_SSE41 | CPU_SSSE3)) {
        sha1ShaNi(hv, blocks, numBlocks);
        return;
    }
#endif
    uint32_t h0 = hv[0], h1 = hv[1], h2 = hv[2], h3 = hv[3], h4 = hv[4];
    uint32_t w[16];

    for (; numBlocks; --numBlocks, blocks += 64) {
        uint32_t a = h0, b = h1, c = h2, d = h3, e = h4;

        SHA1_R0(a, b, c, d, e, 0);
        SHA1_R0(e, a, b, c, d, 1);
        SHA1_R0(d, e, a, b, c, 2);
        SHA1_R0(c, d, e, a, b, 3);
        SHA1_R0(b, c, d, e, a, 4);
        SHA1_R0(a, b, c, d, e, 5);
        SHA1_R0(e, a, b, c, d, 6);
        SHA1_R0(d, e, a, b, c, 7);
        SHA1_R0(c, d, e, a, b, 8);
        SHA1_R0(b, c, d, e, a, 9);
        SHA1_R0(a, b, c, d, e, 10);
        SHA1_R0(e, a, b, c, d, 11);
        SHA1_R0(d, e, a, b, c, 12);
        SHA1_R0(c, d, e, a, b, 13);
        SHA1_R0(b, c, d, e, a, 14);
        SHA1_R0(a, b, c, d, e, 15);
        SHA1_R1(e, a, b, c, d, 16);
        SHA1_R1(d, e, a, b, c, 17);
        SHA1_R1(c, d, e, a, b, 18);
        SHA1_R1(b, c, d, e, a, 19);
        SHA1_R2(a, b, c, d, e, 20);
        SHA1_R2(e, a, b, c, d, 21);
        SHA1_R2(d, e, a, b, c, 22);
        SHA1_R2(c, d, e, a, b, 23);
        SHA1_R2(b, c, d, e, a, 24);
        SHA1_R2(a, b, c, d, e, 25);
        SHA1_R2(e, a, b, c, d, 26);
        SHA1_R2(d, e, a, b, c, 27);
        SHA1_R2(c, d, e, a, b, 28);
        SHA1_R2(b, c, d, e, a, 29);
        SHA1_R2(a, b, c, d, e, 30);
        SHA1_R2(e, a, b, c, d, 31);
        SHA1_R2(d, e, a, b, c, 32);
        SHA1_R2(c, d, e, a, b, 33);
        SHA1_R2(b, c, d, e, a, 34);
        SHA1_R2(a, b, c, d, e, 35);
        SHA1_R2(e, a, b, c, d, 36);
        SHA1_R2(d, e, a, b, c, 37);
        SHA1_R2(c, d, e, a, b, 38);
        SHA1_R2(b, c, d, e, a, 39);
        SHA1_R3(a, b, c, d, e, 40);
        SHA1_R3(e, a, b, c, d, 41);
        SHA1_R3(d, e, a, b, c, 42);
        SHA1_R3(c, d, e, a, b, 43);
        SHA1_R3(b, c, d, e, a, 44);
        SHA1_R3(a, b, c, d, e, 45);
        SHA1_R3(e, a, b, c, d, 46);
        SHA1_R3(d, e, a, b, c, 47);
        SHA1_R3(c, d, e, a, b, 48);
        SHA1_R3(b, c, d, e, a, 49);
        SHA1_R3(a, b, c, d, e, 50);
        SHA1_R3(e, a, b, c, d, 51);
        SHA1_R3(d, e, a, b, c, 52);
        SHA1_R3(c, d, e, a, b, 53);
        SHA1_R3(b, c, d, e, a, 54);
        SHA1_R3(a, b, c, d, e, 55);
        SHA1_R3(e, a, b, c, d, 56);
        SHA1_R3(d, e, a, b, c, 57);
        SHA1_R3(c, d, e, a, b, 58);
        SHA1_R3(b, c, d, e, a, 59);
        SHA1_R4(a, b, c, d, e, 60);
        SHA1_R4(e, a, b, c, d, 61);
        SHA1_R4(d, e, a, b, c, 62);
        SHA1_R4(c, d, e, a, b, 63);
        SHA1_R4(b, c, d, e, a, 64);
        SHA1_R4(a, b, c, d, e, 65);
        SHA1_R4(e, a, b, c, d, 66);
        SHA1_R4(d, e, a, b, c, 67);
        SHA1_R4(c, d, e, a, b, 68);
        SHA1_R4(b, c, d, e, a, 69);
        SHA1_R4(a, b, c, d, e, 70);
        SHA1_R4(e, a, b, c, d, 71);
        SHA1_R4(d, e, a, b, c, 72);
        SHA1_R4(c, d, e, a, b, 73);
        SHA1_R4(b, c, d, e, a, 74);
        SHA1_R4(a, b, c, d, e, 75);
        SHA1_R4(e, a, b, c, d, 76);
        SHA1_R4(d, e, a, b, c, 77);
        SHA1_R4(c, d, e, a, b, 78);
        SHA1_R4(b, c, d, e, a, 79);

        // Eighty rounds are a multiple of five, so the letters are back in their starting roles
        // and add straight onto the chaining words.
        h0 += a;
        h1 += b;
        h2 += c;
        h3 += d;
        h4 += e;
    }

    hv[0] = h0;
    hv[1] = h1;
    hv[2] = h2;
    hv[3] = h3;
    hv[4] = h4;
}

bool Sha1::digestDataSource(DataSource& src, ProgressMonitor* pm, LogBase& log, DataBuffer& out, DataBuffer* copy)
{
    // Needed because finalize() only appends; earlier content is dropped even if the read then
    // fails.
    out.clear();
    Sha1 s;
    s.initialize();
    HashSourceResult r = hashReadSource(src, pm, log, copy, "Digest SHA1 aborted by application",
                                        [&s](const unsigned char* p, unsigned int n) { s.process(p, n); });
    if (r == HashSourceResult::NoMemory)
        return false;
    // Also after an abort: out then holds the digest of the bytes consumed.
    s.finalize(out, false);
    // out holds 20 bytes after an abort too, so only this result tells a full digest from a
    // partial one.
    return r == HashSourceResult::Done;
}
