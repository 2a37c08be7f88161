/*
 * XORs data with the ChaCha20 keystream, using vector kernels for long stretches and portable code
 * for the rest. setKey must come first, then setNonce or setNonce64; crypt can then take a message
 * in pieces of any length, since unused keystream of the last block waits in m_keystream from
 * m_pos on. m_state holds the constants, key, counter and nonce, and advance moves the counter
 * together with m_blocksLeft, the blocks that remain before it would repeat. cryptWithMac is a
 * combined path that handles whole kernel groups and leaves the rest to its caller.
 */
#include "crypto/ChaCha20.h"

#include <cstring>
#include <initializer_list>

#include "crypto/ByteOrder.h"
#include "crypto/ChaCha20Kernel.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Poly1305.h"

namespace {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline void quarter(uint32_t* x, int a, int b, int c, int d)
{
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotl(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotl(x[b] ^ x[c], 7);
}

}  // namespace

void chachaBlockPortable(const uint32_t state[16], unsigned char out[64])
{
    uint32_t x[16];
    std::memcpy(x, state, sizeof(x));
    // Ten double rounds make the 20: the first four calls mix the columns of the 4x4 state, the
    // next four its diagonals.
    for (int r = 0; r < 10; ++r) {
        quarter(x, 0, 4, 8, 12);
        quarter(x, 1, 5, 9, 13);
        quarter(x, 2, 6, 10, 14);
        quarter(x, 3, 7, 11, 15);
        quarter(x, 0, 5, 10, 15);
        quarter(x, 1, 6, 11, 12);
        quarter(x, 2, 7, 8, 13);
        quarter(x, 3, 4, 9, 14);
    }
    // The rounds alone could be run backwards from the output to the key; adding the input state
    // prevents that.
    for (int i = 0; i < 16; ++i)
        store32le(out + 4 * i, x[i] + state[i]);
    secureWipe(x, sizeof(x));
}

ChaCha20::ChaCha20()
{
    std::memset(m_state, 0, sizeof(m_state));
    std::memset(m_keystream, 0, sizeof(m_keystream));
}

ChaCha20::~ChaCha20()
{
    secureWipe(m_state, sizeof(m_state));
    secureWipe(m_keystream, sizeof(m_keystream));
}

bool ChaCha20::setKey(const unsigned char* key, size_t keyLen)
{
    if (!key || keyLen != kKeyLength)
        return false;
    // "expand 32-byte k"
    m_state[0] = 0x61707865;
    m_state[1] = 0x3320646e;
    m_state[2] = 0x79622d32;
    m_state[3] = 0x6b206574;
    for (int i = 0; i < 8; ++i)
        m_state[4 + i] = load32le(key + 4 * i);
    m_hasKey = true;
    // crypt refuses until a nonce is set for the new key, and m_pos = 64 marks keystream left from
    // the old key as used up.
    m_hasNonce = false;
    m_pos = 64;
    int n = 0;
    // The widest kernels first; one four-block kernel (AVX or SSSE3) last.
    const ChaChaKernel* four = chachaKernelAvx();
    if (!four)
        four = chachaKernelSsse3();
    const ChaChaKernel* widest = chachaKernelAvx512Ifma();
    if (!widest)
        widest = chachaKernelAvx512();
    for (const ChaChaKernel* k : {widest, chachaKernelAvx2(), four})
        if (k)
            m_kernels[n++] = k;
    // run stops at the first null, so the kernels found are packed to the front and the other
    // slots cleared, including any filled by an earlier setKey.
    while (n < 3)
        m_kernels[n++] = nullptr;
    return true;
}

bool ChaCha20::setNonce(const unsigned char* nonce, size_t nonceLen, uint32_t counter)
{
    if (!m_hasKey || !nonce || nonceLen != 12)
        return false;
    m_state[12] = counter;
    for (int i = 0; i < 3; ++i)
        m_state[13 + i] = load32le(nonce + 4 * i);
    m_wide = false;
    // Word 12 alone counts here, so counter = 1 leaves 2^32 - 1 blocks; going further would repeat
    // keystream.
    m_blocksLeft = (1ull << 32) - counter;
    m_pos = 64;
    m_hasNonce = true;
    return true;
}

bool ChaCha20::setNonce64(const unsigned char nonce[8], uint64_t counter)
{
    if (!m_hasKey || !nonce)
        return false;
    m_state[12] = (uint32_t)counter;
    m_state[13] = (uint32_t)(counter >> 32);
    m_state[14] = load32le(nonce);
    m_state[15] = load32le(nonce + 4);
    m_wide = true;
    // 2^64 - counter blocks, saturated.
    m_blocksLeft = counter ? 0 - counter : UINT64_MAX;
    m_pos = 64;
    m_hasNonce = true;
    return true;
}

const char* ChaCha20::kernelName() const { return m_kernels[0] ? m_kernels[0]->name : "portable"; }

void ChaCha20::advance(uint64_t blocks)
{
    if (m_wide) {
        const uint64_t c = ((uint64_t)m_state[13] << 32 | m_state[12]) + blocks;
        m_state[12] = (uint32_t)c;
        m_state[13] = (uint32_t)(c >> 32);
    } else {
        // May wrap to 0 after the last block; m_blocksLeft is then 0 too, so crypt makes no more
        // blocks.
        m_state[12] += (uint32_t)blocks;
    }
    m_blocksLeft -= blocks;
}

void ChaCha20::run(const unsigned char* in, unsigned char* out, size_t blocks)
{
    while (blocks) {
        // A kernel call never carries out of word 12: the 64-bit counter's
        // carry into word 13 is taken here.
        size_t chunk = blocks;
        // With word 12 at 0xFFFFFFFE this is 2: two blocks go first, advance carries into word 13,
        // and the next turn starts from 0.
        const uint64_t untilWrap = (1ull << 32) - m_state[12];
        if (chunk > untilWrap)
            chunk = (size_t)untilWrap;
        size_t left = chunk;
        for (const ChaChaKernel* k : m_kernels) {
            if (!k)
                break;
            // Each kernel takes the whole groups it can. If the widths were 16, 8 and 4, 23 blocks
            // would split into 16, none, 4 and 3 portable ones.
            const size_t groups = left / k->width;
            if (groups) {
                k->blocks(m_state, in, out, groups);
                const size_t n = groups * k->width;
                advance(n);
                in += 64 * n;
                out += 64 * n;
                left -= n;
            }
        }
        for (; left; --left, in += 64, out += 64) {
            unsigned char ks[64];
            chachaBlockPortable(m_state, ks);
            advance(1);
            for (int i = 0; i < 64; ++i)
                out[i] = (unsigned char)(in[i] ^ ks[i]);
            secureWipe(ks, sizeof(ks));
        }
        blocks -= chunk;
    }
}

bool ChaCha20::crypt(const unsigned char* in, unsigned char* out, size_t len)
{
    if (!m_hasKey || !m_hasNonce || (len && (!in || !out)))
        return false;
    // With m_pos = 10 and len = 100, 54 bytes come from the buffer and the other 46 need one new
    // block, after which m_pos is 46.
    const size_t buffered = 64 - m_pos;
    const size_t fromBuffer = len < buffered ? len : buffered;
    const size_t fresh = len - fromBuffer;
    // Tested before a byte is written, so a refused call changes neither out nor the stream
    // position.
    if ((uint64_t)(fresh / 64 + (fresh % 64 != 0)) > m_blocksLeft)
        return false;
    for (size_t i = 0; i < fromBuffer; ++i)
        out[i] = (unsigned char)(in[i] ^ m_keystream[m_pos + i]);
    m_pos += (unsigned)fromBuffer;
    in += fromBuffer;
    out += fromBuffer;
    len -= fromBuffer;
    run(in, out, len / 64);
    const size_t rest = len % 64;
    if (rest) {
        in += len - rest;
        out += len - rest;
        // Reached once the old buffer is used up, so overwriting it loses nothing; the unused tail
        // serves the next call.
        chachaBlockPortable(m_state, m_keystream);
        advance(1);
        for (size_t i = 0; i < rest; ++i)
            out[i] = (unsigned char)(in[i] ^ m_keystream[i]);
        m_pos = (unsigned)rest;
    }
    return true;
}

size_t ChaCha20::cryptWithMac(const unsigned char* in, unsigned char* out, size_t len, Poly1305& mac, bool sealing)
{
    const ChaChaKernel* k = m_kernels[0];
    // The kernel starts on a block boundary and works on mac.m_state directly, so neither the
    // stream nor the MAC may hold buffered bytes. A return of 0 means no data was processed.
    if (!k || !k->blocksSeal || !m_hasKey || !m_hasNonce || m_pos != 64 || !mac.m_ready || mac.m_buffered ||
        !in || !out)
        return 0;
    // The IFMA form takes the powers of r the vector Poly1305 uses.
    mac.makePowers();
    // Whole groups only, within the counter's reach and without a carry out
    // of word 12 in one call.
    uint64_t blocks = len / 64 / k->width * k->width;
    // Each cap is rounded down to whole groups again. For a width of 8, 1000 bytes hold 15 whole
    // blocks, cut to 8, so 512 bytes are done and 488 remain for the caller.
    if (blocks > m_blocksLeft)
        blocks = m_blocksLeft / k->width * k->width;
    const uint64_t untilWrap = (1ull << 32) - m_state[12];
    if (blocks > untilWrap)
        blocks = untilWrap / k->width * k->width;
    if (!blocks)
        return 0;
    (sealing ? k->blocksSeal : k->blocksOpen)(m_state, in, out, (size_t)(blocks / k->width), mac.m_state);
    advance(blocks);
    return (size_t)blocks * 64;
}
