/*
 * Computes the 16-byte MD5 digest of strings, byte ranges, buffer sets and data sources, and turns
 * bytes into hex text. The one-shot methods share the path initialize(), update(), final();
 * callers with data in pieces make the same calls in that order. update() keeps the bit count and
 * hands whole 64-byte blocks to MD5Transform(), which is the only place where message data alters
 * the state between initialize() and final(). An unfinished message can be duplicated with
 * copyFrom().
 */
#include "crypto/Md5.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"

Md5::Md5() { initialize(); }

Md5::~Md5() {}

// Gives null rather than an exception when memory runs out; the caller must delete the object.
Md5* Md5::createNewObject() { return new (std::nothrow) Md5(); }

void Md5::initialize() { hashInitMd45(m_count, m_state); }

void Md5::update(const unsigned char* data, unsigned int len)
{
    // Empty input leaves the count and state unchanged, so it can occur anywhere in a message.
    if (!data || len == 0)
        return;
    // Advances the count by len and gives the offset in m_buffer where new bytes belong. It has to
    // come before the feed, which needs the offset as it was before this data.
    unsigned int index = hashCountBytes(m_count, len, 64);
    // Whole blocks straight from the caller's memory.
    hashFeedBlocks<64>(m_buffer, index, data, len,
                       [this](const unsigned char* blocks, unsigned n) { MD5Transform(blocks, n); });
}

void Md5::final(unsigned char* digest)
{
    // Returning here leaves the message untouched, so final() can still be called with a real
    // array.
    if (!digest)
        return;
    // Padding and length take the same route as message bytes, through update(), so they alter the
    // count and buffer. Call initialize() before hashing anything else.
    hashFinalLe(m_count, m_state, digest, [this](const unsigned char* p, unsigned n) { update(p, n); });
}

// Copies a hash in progress, including the bytes of an unfinished block. After hashing a common
// prefix once, two objects can go on with different endings and be finished independently.
void Md5::copyFrom(const Md5& other)
{
    // memcpy must not be given overlapping regions, which a self-copy would do.
    if (&other == this)
        return;
    memcpy(m_state, other.m_state, sizeof(m_state));
    memcpy(m_count, other.m_count, sizeof(m_count));
    memcpy(m_buffer, other.m_buffer, sizeof(m_buffer));
}

void Md5::digestString(const StringBuffer& s, unsigned char* digest)
{
    initialize();
    update((const unsigned char*)s.getString(), s.getSize());
    final(digest);
}

void Md5::digestBytes(const unsigned char* data, unsigned int len, unsigned char* digest)
{
    // With null data, update() adds nothing and the result is the digest of the empty message.
    initialize();
    update(data, len);
    final(digest);
}

void Md5::digestBufferSet(_vnBufferSet& set, unsigned char* digest)
{
    initialize();
    // Range boundaries have no effect on the digest: 10 bytes followed by 54 make the same single
    // block as 64 bytes at once.
    set.forEachRange([this](const unsigned char* p, unsigned len) { update(p, len); });
    final(digest);
}

void Md5::digestData(const DataBuffer& data, unsigned char* digest)
{
    initialize();
    update(data.getData2(), data.getSize());
    final(digest);
}

// Writes two lowercase digits per byte, high half first, so 0x3f becomes "3f". The text is
// gathered in a local array to avoid one append per byte, and is handed over with its length, so
// no terminator is needed.
void Md5::toHex(unsigned char* bytes, int count, StringBuffer& out)
{
    if (!bytes || count <= 0)
        return;
    static const char kDigits[] = "0123456789abcdef";
    char chunk[256];
    unsigned int used = 0;
    for (int i = 0; i < count; ++i) {
        chunk[used++] = kDigits[bytes[i] >> 4];
        chunk[used++] = kDigits[bytes[i] & 0x0F];
        // used grows by two per byte and 256 is even, so the array fills exactly, after 128 input
        // bytes, and the two writes above stay inside it.
        if (used == sizeof(chunk)) {
            out.appendN(chunk, used);
            used = 0;
        }
    }
    // Passes on the last, partly filled chunk; it is empty when count is a multiple of 128.
    if (used)
        out.appendN(chunk, used);
}

// The auxiliary functions arranged so that the fewest operations wait on
// x (b, the word the previous step made): the rest, and the message word
// and constant, are added to a while that step is still running.
#define MD5_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// XOR can be grouped freely, so y ^ z is done first and x enters last.
#define MD5_H(x, y, z) ((x) ^ ((y) ^ (z)))
// Equal to y ^ (x | ~z); only the OR and the final XOR have to wait for x.
#define MD5_I(x, y, z) ((y) ^ ((x) | ~(z)))

// One step: a = b + rotl(a + f(b, c, d) + x + t, s), modulo 2^32. The arguments for a, b, c and d
// must be four different variables, since a is changed before the others are read. The do/while
// wrapper makes the macro behave as a single statement.
#define MD5_STEP(f, a, b, c, d, x, s, t)  \
    do {                                  \
        (a) += (x) + (uint32_t)(t);       \
        (a) += f((b), (c), (d));          \
        (a) = hashRotl32((a), (s)) + (b); \
    } while (0)

// G(b, c, d) = (b & d) | (c & ~d): the two terms never share a bit, so it is
// their sum, and c & ~d joins a before b is known.
#define MD5_STEP_G(a, b, c, d, x, s, t)                    \
    do {                                                   \
        (a) += (x) + (uint32_t)(t) + ((c) & ~(d));         \
        (a) += (b) & (d);                                  \
        (a) = hashRotl32((a), (s)) + (b);                  \
    } while (0)

// Runs numBlocks consecutive 64-byte blocks and keeps the state in locals between them. blocks
// needs no alignment for the caller to worry about beyond what hashLoad32le() takes from a byte
// pointer; with zero blocks the state is stored back unchanged.
void Md5::MD5Transform(const unsigned char* blocks, unsigned int numBlocks)
{
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];

    for (; numBlocks; --numBlocks, blocks += 64) {
        const unsigned char* p = blocks;
        uint32_t x0 = hashLoad32le(p), x1 = hashLoad32le(p + 4), x2 = hashLoad32le(p + 8);
        uint32_t x3 = hashLoad32le(p + 12), x4 = hashLoad32le(p + 16), x5 = hashLoad32le(p + 20);
        uint32_t x6 = hashLoad32le(p + 24), x7 = hashLoad32le(p + 28), x8 = hashLoad32le(p + 32);
        uint32_t x9 = hashLoad32le(p + 36), x10 = hashLoad32le(p + 40), x11 = hashLoad32le(p + 44);
        uint32_t x12 = hashLoad32le(p + 48), x13 = hashLoad32le(p + 52), x14 = hashLoad32le(p + 56);
        uint32_t x15 = hashLoad32le(p + 60);
        // The input state of this block, added back once the four rounds are done.
        uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1
        MD5_STEP(MD5_F, a, b, c, d, x0, 7, 0xd76aa478);
        // The arguments rotate by one place at each step, so the word just written takes the b
        // position in the next step without values being moved. Every four steps the order is a,
        // b, c, d again.
        MD5_STEP(MD5_F, d, a, b, c, x1, 12, 0xe8c7b756);
        MD5_STEP(MD5_F, c, d, a, b, x2, 17, 0x242070db);
        MD5_STEP(MD5_F, b, c, d, a, x3, 22, 0xc1bdceee);
        MD5_STEP(MD5_F, a, b, c, d, x4, 7, 0xf57c0faf);
        MD5_STEP(MD5_F, d, a, b, c, x5, 12, 0x4787c62a);
        MD5_STEP(MD5_F, c, d, a, b, x6, 17, 0xa8304613);
        MD5_STEP(MD5_F, b, c, d, a, x7, 22, 0xfd469501);
        MD5_STEP(MD5_F, a, b, c, d, x8, 7, 0x698098d8);
        MD5_STEP(MD5_F, d, a, b, c, x9, 12, 0x8b44f7af);
        MD5_STEP(MD5_F, c, d, a, b, x10, 17, 0xffff5bb1);
        MD5_STEP(MD5_F, b, c, d, a, x11, 22, 0x895cd7be);
        MD5_STEP(MD5_F, a, b, c, d, x12, 7, 0x6b901122);
        MD5_STEP(MD5_F, d, a, b, c, x13, 12, 0xfd987193);
        MD5_STEP(MD5_F, c, d, a, b, x14, 17, 0xa679438e);
        MD5_STEP(MD5_F, b, c, d, a, x15, 22, 0x49b40821);

        // Round 2
        MD5_STEP_G(a, b, c, d, x1, 5, 0xf61e2562);
        // In round 2, step i uses word (5i + 1) mod 16: 1, 6, 11, then 16 mod 16 = 0.
        MD5_STEP_G(d, a, b, c, x6, 9, 0xc040b340);
        MD5_STEP_G(c, d, a, b, x11, 14, 0x265e5a51);
        MD5_STEP_G(b, c, d, a, x0, 20, 0xe9b6c7aa);
        MD5_STEP_G(a, b, c, d, x5, 5, 0xd62f105d);
        MD5_STEP_G(d, a, b, c, x10, 9, 0x02441453);
        MD5_STEP_G(c, d, a, b, x15, 14, 0xd8a1e681);
        MD5_STEP_G(b, c, d, a, x4, 20, 0xe7d3fbc8);
        MD5_STEP_G(a, b, c, d, x9, 5, 0x21e1cde6);
        MD5_STEP_G(d, a, b, c, x14, 9, 0xc33707d6);
        MD5_STEP_G(c, d, a, b, x3, 14, 0xf4d50d87);
        MD5_STEP_G(b, c, d, a, x8, 20, 0x455a14ed);
        MD5_STEP_G(a, b, c, d, x13, 5, 0xa9e3e905);
        MD5_STEP_G(d, a, b, c, x2, 9, 0xfcefa3f8);
        MD5_STEP_G(c, d, a, b, x7, 14, 0x676f02d9);
        MD5_STEP_G(b, c, d, a, x12, 20, 0x8d2a4c8a);

        // Round 3
        MD5_STEP(MD5_H, a, b, c, d, x5, 4, 0xfffa3942);
        // In round 3, step i uses word (3i + 5) mod 16: 5, 8, 11, 14, then 17 mod 16 = 1.
        MD5_STEP(MD5_H, d, a, b, c, x8, 11, 0x8771f681);
        MD5_STEP(MD5_H, c, d, a, b, x11, 16, 0x6d9d6122);
        MD5_STEP(MD5_H, b, c, d, a, x14, 23, 0xfde5380c);
        MD5_STEP(MD5_H, a, b, c, d, x1, 4, 0xa4beea44);
        MD5_STEP(MD5_H, d, a, b, c, x4, 11, 0x4bdecfa9);
        MD5_STEP(MD5_H, c, d, a, b, x7, 16, 0xf6bb4b60);
        MD5_STEP(MD5_H, b, c, d, a, x10, 23, 0xbebfbc70);
        MD5_STEP(MD5_H, a, b, c, d, x13, 4, 0x289b7ec6);
        MD5_STEP(MD5_H, d, a, b, c, x0, 11, 0xeaa127fa);
        MD5_STEP(MD5_H, c, d, a, b, x3, 16, 0xd4ef3085);
        MD5_STEP(MD5_H, b, c, d, a, x6, 23, 0x04881d05);
        MD5_STEP(MD5_H, a, b, c, d, x9, 4, 0xd9d4d039);
        MD5_STEP(MD5_H, d, a, b, c, x12, 11, 0xe6db99e5);
        MD5_STEP(MD5_H, c, d, a, b, x15, 16, 0x1fa27cf8);
        MD5_STEP(MD5_H, b, c, d, a, x2, 23, 0xc4ac5665);

        // Round 4
        MD5_STEP(MD5_I, a, b, c, d, x0, 6, 0xf4292244);
        // In round 4, step i uses word 7i mod 16: 0, 7, 14, then 21 mod 16 = 5.
        MD5_STEP(MD5_I, d, a, b, c, x7, 10, 0x432aff97);
        MD5_STEP(MD5_I, c, d, a, b, x14, 15, 0xab9423a7);
        MD5_STEP(MD5_I, b, c, d, a, x5, 21, 0xfc93a039);
        MD5_STEP(MD5_I, a, b, c, d, x12, 6, 0x655b59c3);
        MD5_STEP(MD5_I, d, a, b, c, x3, 10, 0x8f0ccc92);
        MD5_STEP(MD5_I, c, d, a, b, x10, 15, 0xffeff47d);
        MD5_STEP(MD5_I, b, c, d, a, x1, 21, 0x85845dd1);
        MD5_STEP(MD5_I, a, b, c, d, x8, 6, 0x6fa87e4f);
        MD5_STEP(MD5_I, d, a, b, c, x15, 10, 0xfe2ce6e0);
        MD5_STEP(MD5_I, c, d, a, b, x6, 15, 0xa3014314);
        MD5_STEP(MD5_I, b, c, d, a, x13, 21, 0x4e0811a1);
        MD5_STEP(MD5_I, a, b, c, d, x4, 6, 0xf7537e82);
        MD5_STEP(MD5_I, d, a, b, c, x11, 10, 0xbd3af235);
        MD5_STEP(MD5_I, c, d, a, b, x2, 15, 0x2ad7d2bb);
        MD5_STEP(MD5_I, b, c, d, a, x9, 21, 0xeb86d391);

        // Adding the input state makes the block function hard to run backwards; without it, each
        // step could be undone from the output and the message words. Overflow wraps modulo 2^32,
        // as the algorithm requires.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }

    m_state[0] = a;
    m_state[1] = b;
    m_state[2] = c;
    m_state[3] = d;
}

bool Md5::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, unsigned char* digest,
                           DataBuffer* copy)
{
    // final() has nowhere to write without an array.
    if (!digest)
        return false;
    initialize();
    // Each chunk read goes to update(), so the chunk size has no influence on the digest.
    HashSourceResult r = hashReadSource(source, monitor, log, copy, "Digest MD5 aborted by application",
                                        [this](const unsigned char* p, unsigned int n) { update(p, n); });
    // No digest is written in this case, so the caller's array keeps its earlier contents.
    if (r == HashSourceResult::NoMemory)
        return false;
    // An abort still produces the digest of what was read; only the return value tells it from a
    // complete one.
    final(digest);
    return r == HashSourceResult::Done;
}
