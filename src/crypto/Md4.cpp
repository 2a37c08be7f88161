/*
 * Computes the 16-byte MD4 digest of data given in pieces, as a buffer or through a data source.
 * update() advances the bit count and passes complete 64-byte blocks to transform(), while a
 * remainder waits in m_buffer. final() sends the padding back through update() and writes out the
 * state. Each message needs initialize() first, then the updates, then one final().
 */
#include "crypto/Md4.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "crypto/HashBlocks.h"
#include "crypto/HashSourceLoop.h"

Md4::Md4() { initialize(); }

Md4::~Md4() {}

Md4* Md4::createNewObject() { return new (std::nothrow) Md4(); }

// m_buffer isn't touched: with the count back at its start, old bytes in it are overwritten before
// use.
void Md4::initialize() { hashInitMd45(m_count, m_state); }

void Md4::update(const unsigned char* data, unsigned int len)
{
    // A null pointer is treated like no input rather than read from.
    if (!data || len == 0)
        return;
    // The bit count also tells how full m_buffer is, so there is no separate fill field. After 70
    // bytes, for example, 6 are waiting and the next data goes in at index 6. Call this exactly
    // once per update, before the bytes are fed.
    unsigned int index = hashCountBytes(m_count, len, 64);
    hashFeedBlocks<64>(m_buffer, index, data, len,
                       [this](const unsigned char* blocks, unsigned n) { transform(blocks, n); });
}

void Md4::final(unsigned char* digest)
{
    if (!digest)
        return;
    // The bytes handed back here go through update() and so change m_count and m_buffer as well,
    // which is why the object can't simply continue with more data.
    hashFinalLe(m_count, m_state, digest, [this](const unsigned char* p, unsigned n) { update(p, n); });
}

void Md4::md4_db(const DataBuffer& in, DataBuffer& out)
{
    unsigned char digest[16];
    initialize();
    update(in.getData2(), in.getSize());
    final(digest);
    out.append(digest, 16);
}

void Md4::md4_db2(const DataBuffer& in, unsigned char* digest)
{
    if (!digest)
        return;
    initialize();
    update(in.getData2(), in.getSize());
    final(digest);
}

// Reads little-endian words, so the bytes 01 02 00 00 give 0x00000201. len must be a multiple of
// 4, because each step reads four bytes, and out needs len / 4 entries.
void Md4::decode(uint32_t* out, const unsigned char* in, unsigned int len)
{
    for (unsigned int i = 0, j = 0; j < len; ++i, j += 4)
        out[i] = hashLoad32le(in + j);
}

// Selects bit by bit: y where x is 1, z where x is 0, with one operation fewer than (x & y) | (~x
// & z).
#define MD4_F(x, y, z) ((z) ^ ((x) & ((y) ^ (z))))
// Bitwise majority: the bits 1, 1, 0 give 1, and 1, 0, 0 give 0.
#define MD4_G(x, y, z) (((x) & (y)) | ((z) & ((x) | (y))))
#define MD4_H(x, y, z) ((x) ^ (y) ^ (z))

#define MD4_FF(a, b, c, d, x, s) (a) = hashRotl32((a) + MD4_F((b), (c), (d)) + (x), (s))
#define MD4_GG(a, b, c, d, x, s) (a) = hashRotl32((a) + MD4_G((b), (c), (d)) + (x) + 0x5a827999u, (s))
#define MD4_HH(a, b, c, d, x, s) (a) = hashRotl32((a) + MD4_H((b), (c), (d)) + (x) + 0x6ed9eba1u, (s))

// The state stays in locals across the whole run of blocks and is stored once at the end.
void Md4::transform(const unsigned char* blocks, unsigned int numBlocks)
{
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
    uint32_t x[16];

    for (; numBlocks; --numBlocks, blocks += 64) {
        decode(x, blocks, 64);
        // Kept for the addition after round 3, which mixes the block's input state back into its
        // result.
        uint32_t aa = a, bb = b, cc = c, dd = d;

        // Round 1
        MD4_FF(a, b, c, d, x[0], 3);
        // The variables change roles instead of moving their values: each step writes the word
        // that the next one uses as its first function input, and after four steps the roles are
        // back where they began.
        MD4_FF(d, a, b, c, x[1], 7);
        MD4_FF(c, d, a, b, x[2], 11);
        MD4_FF(b, c, d, a, x[3], 19);
        MD4_FF(a, b, c, d, x[4], 3);
        MD4_FF(d, a, b, c, x[5], 7);
        MD4_FF(c, d, a, b, x[6], 11);
        MD4_FF(b, c, d, a, x[7], 19);
        MD4_FF(a, b, c, d, x[8], 3);
        MD4_FF(d, a, b, c, x[9], 7);
        MD4_FF(c, d, a, b, x[10], 11);
        MD4_FF(b, c, d, a, x[11], 19);
        MD4_FF(a, b, c, d, x[12], 3);
        MD4_FF(d, a, b, c, x[13], 7);
        MD4_FF(c, d, a, b, x[14], 11);
        MD4_FF(b, c, d, a, x[15], 19);

        // Round 2
        MD4_GG(a, b, c, d, x[0], 3);
        // Round 2 walks the 4 by 4 grid of words by column: 0, 4, 8, 12, then 1, 5, 9, 13.
        MD4_GG(d, a, b, c, x[4], 5);
        MD4_GG(c, d, a, b, x[8], 9);
        MD4_GG(b, c, d, a, x[12], 13);
        MD4_GG(a, b, c, d, x[1], 3);
        MD4_GG(d, a, b, c, x[5], 5);
        MD4_GG(c, d, a, b, x[9], 9);
        MD4_GG(b, c, d, a, x[13], 13);
        MD4_GG(a, b, c, d, x[2], 3);
        MD4_GG(d, a, b, c, x[6], 5);
        MD4_GG(c, d, a, b, x[10], 9);
        MD4_GG(b, c, d, a, x[14], 13);
        MD4_GG(a, b, c, d, x[3], 3);
        MD4_GG(d, a, b, c, x[7], 5);
        MD4_GG(c, d, a, b, x[11], 9);
        MD4_GG(b, c, d, a, x[15], 13);

        // Round 3
        MD4_HH(a, b, c, d, x[0], 3);
        // Round 3 takes the words in bit-reversed order: step 1 is 0001, reversed 1000, so it uses
        // x[8]; step 2 uses x[4].
        MD4_HH(d, a, b, c, x[8], 9);
        MD4_HH(c, d, a, b, x[4], 11);
        MD4_HH(b, c, d, a, x[12], 15);
        MD4_HH(a, b, c, d, x[2], 3);
        MD4_HH(d, a, b, c, x[10], 9);
        MD4_HH(c, d, a, b, x[6], 11);
        MD4_HH(b, c, d, a, x[14], 15);
        MD4_HH(a, b, c, d, x[1], 3);
        MD4_HH(d, a, b, c, x[9], 9);
        MD4_HH(c, d, a, b, x[5], 11);
        MD4_HH(b, c, d, a, x[13], 15);
        MD4_HH(a, b, c, d, x[3], 3);
        MD4_HH(d, a, b, c, x[11], 9);
        MD4_HH(c, d, a, b, x[7], 11);
        MD4_HH(b, c, d, a, x[15], 15);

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

bool Md4::digestDataSource(DataSource& source, ProgressMonitor* monitor, LogBase& log, unsigned char* digest,
                           DataBuffer* copy)
{
    // Refused before the source is read, so a bad call consumes no input.
    if (!digest)
        return false;
    initialize();
    HashSourceResult r = hashReadSource(source, monitor, log, copy, "MD4 aborted by application",
                                        [this](const unsigned char* p, unsigned int n) { update(p, n); });
    if (r == HashSourceResult::NoMemory)
        return false;
    // Also runs after an abort, leaving the digest of the bytes read so far beside a false result.
    final(digest);
    return r == HashSourceResult::Done;
}
