/*
 * Computes a tag by adding 16-byte blocks into h, multiplying by r modulo p = 2^130 - 5 after
 * each, and adding s at the end. update() gathers input into whole blocks, and blocks() sends long
 * runs to the vector kernel picked by init() and the remainder to scalar code. Both advance the
 * same Poly1305State, so they can alternate within a message. final() wipes that state, so init()
 * must precede each message.
 */
#include "crypto/Poly1305.h"

#include <cstring>
#include <new>

#include "crypto/ByteOrder.h"
#include "crypto/ConstTime.h"
#include "crypto/CpuFeatures.h"
#include "crypto/CryptoWipe.h"
#include "crypto/Poly1305Kernel.h"
#include "crypto/Poly1305Scalar.h"

namespace {

using u128 = unsigned __int128;

// Forced inline so that each wrapper below compiles this body for its own instruction set. hibit
// is the 1 placed above a full block, and is 0 for the padded last block.
__attribute__((always_inline)) inline void scalarBlocks(Poly1305State& st, const unsigned char* m, size_t n,
                                                        uint64_t hibit)
{
    uint64_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2];
    // s1 is 5/4 of r1, exact because clamping clears the low two bits of r1: 8 gives 10. Products
    // at 2^128 fold back by that factor, since 2^130 equals 5 modulo p.
    const uint64_t r0 = st.r[0], r1 = st.r[1], s1 = r1 + (r1 >> 2);
    for (; n; --n, m += 16)
        poly1305Block(h0, h1, h2, r0, r1, s1, m, hibit);
    st.h[0] = h0;
    st.h[1] = h1;
    st.h[2] = h2;
}

void blocksGeneric(Poly1305State& st, const unsigned char* m, size_t n, uint64_t hibit)
{
    scalarBlocks(st, m, n, hibit);
}

#if defined(__x86_64__)
// The same code with mulx (and adcx/adox where the compiler finds a use).
__attribute__((target("bmi2,adx"))) void blocksBmi2(Poly1305State& st, const unsigned char* m, size_t n,
                                                    uint64_t hibit)
{
    scalarBlocks(st, m, n, hibit);
}
#endif

}  // namespace

Poly1305ScalarFn poly1305ChooseScalar()
{
#if defined(__x86_64__)
    if (cpuHas(CPU_BMI2 | CPU_ADX))
        return blocksBmi2;
#endif
    return blocksGeneric;
}

namespace {

// a * b mod 2^130 - 5 in 44-bit limbs (the top one 42 bits), each below
// 2^45; the result's limbs are within their widths again but for a carry
// of a few bits into limb 1.
void mul44(const uint64_t a[3], const uint64_t b[3], uint64_t out[3])
{
    const uint64_t m44 = 0xfffffffffffull, m42 = 0x3ffffffffffull;
    // Limb products that reach 2^132 come back times 20 (2^132 = 4 * 2^130).
    u128 d0 = (u128)a[0] * b[0] + (u128)(a[1] * 20) * b[2] + (u128)(a[2] * 20) * b[1];
    u128 d1 = (u128)a[0] * b[1] + (u128)a[1] * b[0] + (u128)(a[2] * 20) * b[2];
    u128 d2 = (u128)a[0] * b[2] + (u128)a[1] * b[1] + (u128)a[2] * b[0];
    d1 += (uint64_t)(d0 >> 44);
    uint64_t r0 = (uint64_t)d0 & m44;
    d2 += (uint64_t)(d1 >> 44);
    uint64_t r1 = (uint64_t)d1 & m44;
    // Limb 2 starts at bit 88, so its bit 42 stands for 2^130; c counts those multiples, and each
    // comes back as 5 in limb 0.
    const uint64_t c = (uint64_t)(d2 >> 42);
    const uint64_t r2 = (uint64_t)d2 & m42;
    r0 += c * 5;
    r1 += r0 >> 44;
    r0 &= m44;
    out[0] = r0;
    out[1] = r1;
    out[2] = r2;
}

void powersOf(Poly1305State& st)
{
    const uint64_t r[3] = {st.r[0], st.r[1], 0};
    poly1305To44(r, st.r44[0]);
    // Entry i holds r^(i+1), so the last is r^8. The first four are also stored in 26-bit limbs.
    for (int i = 1; i < 8; ++i)
        mul44(st.r44[i - 1], st.r44[0], st.r44[i]);
    for (int i = 0; i < 4; ++i) {
        uint64_t h[3];
        poly1305From44(st.r44[i], h);
        poly1305To26(h, st.r26[i]);
    }
    st.powersReady = true;
}

}  // namespace

void poly1305To26(const uint64_t h[3], uint64_t out[5])
{
    const uint64_t m = 0x3ffffff;
    out[0] = h[0] & m;
    out[1] = (h[0] >> 26) & m;
    // This limb straddles the words: the top 12 bits of h[0] and the low 14 of h[1].
    out[2] = ((h[0] >> 52) | (h[1] << 12)) & m;
    out[3] = (h[1] >> 14) & m;
    // Left unmasked, so bits at or above 2^130 stay in the top limb instead of being lost.
    out[4] = (h[1] >> 40) | (h[2] << 24);
}

void poly1305From26(const uint64_t l[5], uint64_t h[3])
{
    // Adding instead of OR-ing lets a limb wider than 26 bits carry into the next.
    u128 v = (u128)l[0] + ((u128)l[1] << 26) + ((u128)l[2] << 52);
    const uint64_t h0 = (uint64_t)v;
    // Limbs 3 and 4 start at bits 78 and 104, which are 14 and 40 within the second word.
    v = (v >> 64) + ((u128)l[3] << 14) + ((u128)l[4] << 40);
    h[0] = h0;
    h[1] = (uint64_t)v;
    h[2] = (uint64_t)(v >> 64);
}

void poly1305To44(const uint64_t h[3], uint64_t out[3])
{
    const uint64_t m = 0xfffffffffffull;
    out[0] = h[0] & m;
    out[1] = ((h[0] >> 44) | (h[1] << 20)) & m;
    out[2] = (h[1] >> 24) | (h[2] << 40);
}

void poly1305From44(const uint64_t l[3], uint64_t h[3])
{
    u128 v = (u128)l[0] + ((u128)l[1] << 44);
    const uint64_t h0 = (uint64_t)v;
    // Limb 2 starts at bit 88, which is bit 24 of the second word.
    v = (v >> 64) + ((u128)l[2] << 24);
    h[0] = h0;
    h[1] = (uint64_t)v;
    h[2] = (uint64_t)(v >> 64);
}

Poly1305::Poly1305() { std::memset(m_buffer, 0, sizeof(m_buffer)); }

Poly1305::~Poly1305()
{
    if (m_ready)
        secureWipe(&m_state, sizeof(m_state));
    secureWipe(m_buffer, sizeof(m_buffer));
}

bool Poly1305::init(const unsigned char* key, size_t keyLen)
{
    // Dropped first, so after a rejected key update() ignores its input and final() writes a zero
    // tag.
    m_ready = false;
    if (!key || keyLen != kKeyLength)
        return false;
    Poly1305State& st = m_state;
    st.h[0] = st.h[1] = st.h[2] = 0;
    st.r[0] = loadLe64(key) & 0x0ffffffc0fffffffull;
    st.r[1] = loadLe64(key + 8) & 0x0ffffffc0ffffffcull;
    st.s[0] = loadLe64(key + 16);
    st.s[1] = loadLe64(key + 24);
    // Stored powers belong to the previous r. They are rebuilt when a run is long enough for the
    // kernel, which spares short messages the cost.
    st.powersReady = false;
    m_scalar = poly1305ChooseScalar();
    m_kernel = poly1305KernelIfma();
    if (!m_kernel)
        m_kernel = poly1305KernelAvx2();
    m_buffered = 0;
    m_ready = true;
    return true;
}

void Poly1305::makePowers()
{
    if (!m_state.powersReady)
        powersOf(m_state);
}

const char* Poly1305::kernelName() const { return m_kernel ? m_kernel->name : "scalar"; }

void Poly1305::blocks(const unsigned char* p, size_t n)
{
    Poly1305State& st = m_state;
    if (m_kernel && n >= m_kernel->minBlocks) {
        if (!st.powersReady)
            powersOf(st);
        // With a width of 4, a run of 18 blocks makes 4 groups, and the last 2 blocks go to the
        // scalar code.
        const size_t groups = n / m_kernel->width;
        m_kernel->blocks(st, p, groups);
        p += 16 * groups * m_kernel->width;
        n -= groups * m_kernel->width;
    }
    if (n)
        m_scalar(st, p, n, 1);
}

void Poly1305::update(const unsigned char* data, size_t len)
{
    if (!m_ready || !len)
        return;
    // A partial block is completed before anything else, to keep message order. With 5 bytes held
    // and 30 arriving, 11 fill the block, 16 go straight through and 3 are kept.
    if (m_buffered) {
        const size_t take = len < 16 - m_buffered ? len : 16 - m_buffered;
        std::memcpy(m_buffer + m_buffered, data, take);
        m_buffered += take;
        data += take;
        len -= take;
        if (m_buffered < 16)
            return;
        blocks(m_buffer, 1);
        m_buffered = 0;
    }
    if (len >= 16) {
        blocks(data, len / 16);
        data += len / 16 * 16;
        len %= 16;
    }
    if (len) {
        std::memcpy(m_buffer, data, len);
        m_buffered = len;
    }
}

void Poly1305::final(unsigned char tag[16])
{
    if (!m_ready) {
        std::memset(tag, 0, 16);
        return;
    }
    Poly1305State& st = m_state;
    if (m_buffered) {
        // The last, short block: its bytes, a 1, then zeros.
        m_buffer[m_buffered] = 1;
        std::memset(m_buffer + m_buffered + 1, 0, 16 - m_buffered - 1);
        // hibit is 0 because the 1 is already in the buffer. A length that is a multiple of 16
        // skips this step.
        m_scalar(st, m_buffer, 1, 0);
    }
    uint64_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2];
    // Fold what lies above 2^130, then subtract p once if h >= p, by mask.
    u128 t = (u128)h0 + (h2 >> 2) * 5;
    h2 &= 3;
    h0 = (uint64_t)t;
    t = (u128)h1 + (uint64_t)(t >> 64);
    h1 = (uint64_t)t;
    h2 += (uint64_t)(t >> 64);
    // g is h + 5, which reaches 2^130 exactly when h >= p; then g2 >> 2 is 1, the mask is all ones
    // and g is taken. h = p gives 0.
    t = (u128)h0 + 5;
    const uint64_t g0 = (uint64_t)t;
    t = (u128)h1 + (uint64_t)(t >> 64);
    const uint64_t g1 = (uint64_t)t;
    const uint64_t g2 = h2 + (uint64_t)(t >> 64);
    const uint64_t mask = 0 - (g2 >> 2);
    h0 = (h0 & ~mask) | (g0 & mask);
    h1 = (h1 & ~mask) | (g1 & mask);
    t = (u128)h0 + st.s[0];
    storeLe64(tag, (uint64_t)t);
    // The sum with s is taken modulo 2^128, so the carry out of this word is dropped.
    storeLe64(tag + 8, h1 + st.s[1] + (uint64_t)(t >> 64));
    secureWipe(&st, sizeof(st));
    secureWipe(m_buffer, sizeof(m_buffer));
    m_buffered = 0;
    m_ready = false;
}

void Poly1305::mac(const unsigned char key[32], const unsigned char* data, size_t len, unsigned char tag[16])
{
    Poly1305 p;
    if (!p.init(key, 32)) {
        std::memset(tag, 0, 16);
        return;
    }
    p.update(data, len);
    p.final(tag);
}

bool Poly1305::verify(const unsigned char a[16], const unsigned char b[16])
{
    return ct::memEq(a, b, 16) & 1;
}
