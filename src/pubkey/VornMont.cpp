#include "pubkey/VornMont.h"
#include "pubkey/VornMontAdx.h"
#include "pubkey/VornMontComba.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "crypto/CpuFeatures.h"
#include "crypto/CryptoWipe.h"

#include "pubkey/VornMontIfmaOps.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using vornmont::comba::MacPortable;
#ifdef VN_MONT_MULX
using vornmont::comba::MacMulx;
#endif

// With N fixed the loops unroll whole: straight-line code, no index
// arithmetic between the products.
#define VN_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define VN_UNROLL VN_PRAGMA(unroll)
#elif defined(__GNUC__)
#define VN_UNROLL VN_PRAGMA(GCC unroll 64)
#else
#define VN_UNROLL
#endif

// out[0..n-1], top = (a b + q p) / R for q making the low n words zero;
// q in qs (n words). The value is below 2p.
template <class M, size_t N = 0>
u64 combaMul(u64* out, u64* qs, const u64* a, const u64* b, const u64* p, u64 n0, size_t words)
{
    const size_t n = N ? N : words;
    u64 t0 = 0, t1 = 0, t2 = 0;
    VN_UNROLL
    for (size_t k = 0; k < n; ++k) {
        VN_UNROLL
        for (size_t i = 0; i < k; ++i) {
            M::mac(t0, t1, t2, a[i], b[k - i]);
            M::mac(t0, t1, t2, qs[i], p[k - i]);
        }
        M::mac(t0, t1, t2, a[k], b[0]);
        const u64 q = t0 * n0;
        qs[k] = q;
        M::mac(t0, t1, t2, q, p[0]);
        t0 = t1;
        t1 = t2;
        t2 = 0;
    }
    VN_UNROLL
    for (size_t k = n; k < 2 * n - 1; ++k) {
        VN_UNROLL
        for (size_t i = k - n + 1; i < n; ++i) {
            M::mac(t0, t1, t2, a[i], b[k - i]);
            M::mac(t0, t1, t2, qs[i], p[k - i]);
        }
        out[k - n] = t0;
        t0 = t1;
        t1 = t2;
        t2 = 0;
    }
    out[n - 1] = t0;
    return t1;
}

// The same for a a: the cross products of a column once, doubled.
template <class M, size_t N = 0>
u64 combaSqr(u64* out, u64* qs, const u64* a, const u64* p, u64 n0, size_t words)
{
    const size_t n = N ? N : words;
    u64 t0 = 0, t1 = 0, t2 = 0;
    VN_UNROLL
    for (size_t k = 0; k < 2 * n - 1; ++k) {
        const size_t lo = k < n ? 0 : k - n + 1;
        u64 u0 = 0, u1 = 0, u2 = 0;
        VN_UNROLL
        for (size_t i = lo; i < k - i; ++i)
            M::mac(u0, u1, u2, a[i], a[k - i]);
        // t += 2u
        u2 = (u2 << 1) | (u1 >> 63);
        u1 = (u1 << 1) | (u0 >> 63);
        u0 <<= 1;
        u128 s = (u128)t0 + u0;
        t0 = (u64)s;
        s = (u128)t1 + u1 + (u64)(s >> 64);
        t1 = (u64)s;
        t2 += u2 + (u64)(s >> 64);
        if ((k & 1) == 0)
            M::mac(t0, t1, t2, a[k / 2], a[k / 2]);
        if (k < n) {
            VN_UNROLL
            for (size_t i = 0; i < k; ++i)
                M::mac(t0, t1, t2, qs[i], p[k - i]);
            const u64 q = t0 * n0;
            qs[k] = q;
            M::mac(t0, t1, t2, q, p[0]);
        }
        else {
            VN_UNROLL
            for (size_t i = lo; i < n; ++i)
                M::mac(t0, t1, t2, qs[i], p[k - i]);
            out[k - n] = t0;
        }
        t0 = t1;
        t1 = t2;
        t2 = 0;
    }
    out[n - 1] = t0;
    return t1;
}


// Zeros over n words of working values: memset, which the empty asm that
// takes the pointer and clobbers memory keeps from being dropped as a dead
// store (a byte at a time through volatile cost a few per cent of an RSA
// verification).
inline void wipeWords(u64* p, size_t n)
{
    // An empty vector's data() may be null, which memset must not get.
    if (n == 0)
        return;
#if defined(__GNUC__) || defined(__clang__)
    std::memset(p, 0, n * sizeof(u64));
    __asm__ volatile("" : : "r"(p) : "memory");
#else
    secureWipe(p, n * sizeof(u64));
#endif
}

std::atomic<VornMont::TraceHook> g_hook{nullptr};
std::atomic<void*> g_hookCtx{nullptr};

inline u64 barrier(u64 v)
{
    __asm__("" : "+r"(v));
    return v;
}

// All ones when a == b, zero otherwise, without a branch.
inline u64 eqMask(u64 a, u64 b)
{
    const u64 d = barrier(a ^ b);
    return ((d | (0 - d)) >> 63) - 1;
}

// -p0^-1 mod 2^64 for odd p0: Newton's iteration doubles the correct low
// bits from the 3 that p0 itself has (p0 p0 = 1 mod 8).
u64 negInverse(u64 p0)
{
    u64 x = p0;
    for (int i = 0; i < 5; ++i)
        x *= 2 - p0 * x;
    return 0 - x;
}

using vornmont::MulFn;
using vornmont::SqrFn;

// The arithmetic mod one n-word odd p, R = 2^(64 n). Values are n words,
// below p (below R after keepBelowR); every step runs the same
// instructions whatever the values.
// The fast code unrolls the widths of RSA-2048, -3072 and -4096's primes,
// of 1024-, 1536- and 2048-bit groups and of the 4096-bit DH group (SSH's
// group16); other widths run the loops.
class Mont {
public:
    Mont(const u64* p, size_t n, u64* scratch, bool fast)
        : m_p(p), m_n(n), m_t(scratch), m_mul(combaMul<MacPortable>), m_sqr(combaSqr<MacPortable>)
    {
        m_n0 = negInverse(p[0]);
#ifdef VN_MONT_MULX
        if (fast)
            m_sub = vornmont::fixedSubtract(n);
        if (fast && VornMont::adxPath() && vornmont::adxForms(n, m_mul, m_sqr, m_redc, m_redcWide, m_subTopForm))
            return;
        if (fast && !vornmont::unrolledForms(n, m_mul, m_sqr)) {
            m_mul = combaMul<MacMulx>;
            m_sqr = combaSqr<MacMulx>;
        }
#else
        (void)fast;
#endif
    }

    // From here on mul and sqr take and give values below R, congruent
    // mod p, where the ADX code has the one-pass subtraction for that
    // (adxForms' subTop); the values below p otherwise. np is n words of
    // scratch for R - p. fromMont still gives values below p.
    void keepBelowR(u64* np)
    {
        if (!m_subTopForm)
            return;
        m_subTop = m_subTopForm;
        // R - p = ~p + 1, and p is odd: no carry out of word 0.
        np[0] = 0 - m_p[0];
        for (size_t j = 1; j < m_n; ++j)
            np[j] = ~m_p[j];
        m_np = np;
    }

    // r = a b / R mod p; r may be a or b.
    void mul(u64* r, const u64* a, const u64* b) const
    {
        const u64 top = m_mul(m_t + m_n, m_t, a, b, m_p, m_n0, m_n);
        reduceLoose(r, m_t + m_n, top);
    }

    // r = a^2 / R mod p; r may be a.
    void sqr(u64* r, const u64* a) const
    {
        const u64 top = m_sqr(m_t + m_n, m_t, a, m_p, m_n0, m_n);
        reduceLoose(r, m_t + m_n, top);
    }

    // r = a / R mod p, the way out of Montgomery form; r may be a. one is
    // n words of scratch.
    void fromMont(u64* r, const u64* a, u64* one) const
    {
        if (m_redc) {
            const u64 top = m_redc(m_t + m_n, m_t, a, m_p, m_n0, m_n);
            reduceOnce(r, m_t + m_n, top);
            return;
        }
        std::memset(one, 0, m_n * sizeof(u64));
        one[0] = 1;
        const u64 top = m_mul(m_t + m_n, m_t, a, one, m_p, m_n0, m_n);
        reduceOnce(r, m_t + m_n, top);
    }

    // r = x / R mod p for 2n words x below p R; x is overwritten.
    bool canReduceWide() const { return m_redcWide != nullptr; }
    void reduceWide(u64* r, u64* x) const
    {
        const u64 top = m_redcWide(m_t + m_n, m_t, x, m_p, m_n0, m_n);
        reduceOnce(r, m_t + m_n, top);
    }

    // r = 2a mod p; r may be a.
    void dbl(u64* r, const u64* a) const
    {
        u64* t = m_t;
        u64 hi = 0;
        for (size_t j = 0; j < m_n; ++j) {
            t[j] = (a[j] << 1) | hi;
            hi = a[j] >> 63;
        }
        reduceOnce(r, t, hi);
    }

    // r = x (with top word hi, 0 or 1) mod p for a value below 2p: x - p
    // unless that borrows, chosen by mask. r must not be x.
    void reduceOnce(u64* r, const u64* x, u64 hi) const
    {
        if (m_sub) {
            m_sub(r, x, hi, m_p);
            return;
        }
        u64 borrow = 0;
        for (size_t j = 0; j < m_n; ++j) {
            const u128 d = (u128)x[j] - m_p[j] - borrow;
            r[j] = (u64)d;
            borrow = (u64)(d >> 64) & 1;
        }
        const u64 keep = 0 - barrier(borrow & (hi ^ 1));
        for (size_t j = 0; j < m_n; ++j)
            r[j] = (x[j] & keep) | (r[j] & ~keep);
    }

    size_t words() const { return m_n; }
    const u64* modulus() const { return m_p; }

private:
    // After a product: below p, or below R after keepBelowR. Below R the
    // value (below R + p) loses p when its top word is set, the choice by
    // mulx with that word, not by a branch.
    void reduceLoose(u64* r, const u64* x, u64 hi) const
    {
        if (m_subTop)
            m_subTop(r, x, hi, m_np);
        else
            reduceOnce(r, x, hi);
    }

    const u64* m_p;
    size_t m_n;
    u64* m_t;
    MulFn m_mul;
    SqrFn m_sqr;
    vornmont::SubFn m_sub = nullptr;
    vornmont::SubFn m_subTopForm = nullptr;
    vornmont::SubFn m_subTop = nullptr;
    const u64* m_np = nullptr;
    SqrFn m_redc = nullptr;
    SqrFn m_redcWide = nullptr;
    u64 m_n0;
};

// The w bits of e (ew words) from bit pos up; bits past the end are zero.
inline unsigned windowAt(const u64* e, size_t ew, size_t pos, unsigned w)
{
    const size_t i = pos / 64, s = pos % 64;
    u64 v = i < ew ? e[i] >> s : 0;
    if (s + w > 64 && i + 1 < ew)
        v |= e[i + 1] << (64 - s);
    return (unsigned)(v & ((1u << w) - 1));
}

// Window widths: the table (2^w products) against one product per w bits.
// words64 for the 64-bit word code, where 6 bits from 1025-bit exponents
// on (RSA-3072 and -4096's CRT halves, 2048-bit groups) measured about 1%
// faster than 5 on AMD Zen 3 (5 stays faster at 1024 bits).
unsigned windowBits(size_t bits, bool words64 = false)
{
    if (bits > 2048 || (words64 && bits > 1024)) return 6;
    if (bits > 512) return 5;
    if (bits > 128) return 4;
    if (bits > 32) return 3;
    return 1;
}

inline void trace(int event, size_t offset)
{
    VornMont::TraceHook h = g_hook.load(std::memory_order_relaxed);
    if (h)
        h(g_hookCtx.load(std::memory_order_relaxed), event, offset);
}

// out = T[idx] for a table of `entries` n-word values: every word of every
// entry is read and masked in, so the memory traffic is the same for any idx.
void readTable(u64* out, const u64* table, size_t entries, size_t n, unsigned idx)
{
    std::memset(out, 0, n * sizeof(u64));
    for (size_t k = 0; k < entries; ++k) {
        const u64 mask = eqMask(k, idx);
        const u64* e = table + k * n;
        for (size_t j = 0; j < n; ++j)
            out[j] |= e[j] & mask;
        trace(VornMont::kTraceRead, k * n);
    }
}

#ifdef VN_MONT_MULX
// V registers of readTable on AVX2 (4 V words from word j of every
// entry): each entry's words loaded and masked in, the mask from a vector
// compare of the entry's number with idx; the same loads and instructions
// for any idx.
template <size_t V>
__attribute__((target("avx2"))) VN_INLINE void scanAvx2(u64* out, const u64* e, size_t entries, size_t n,
                                                        __m256i want)
{
    // The V loops unrolled keep acc in registers; rolled, GCC at -O2
    // keeps it on the stack and every entry waits on a store and a reload
    // (three times the time of the scan).
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i acc[V], at = _mm256_setzero_si256();
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        acc[v] = _mm256_setzero_si256();
    for (size_t k = 0; k < entries; ++k, e += n) {
        const __m256i m = _mm256_cmpeq_epi64(at, want);
        VN_UNROLL
        for (size_t v = 0; v < V; ++v)
            acc[v] = _mm256_or_si256(acc[v], _mm256_and_si256(m, _mm256_loadu_si256((const __m256i*)(e + 4 * v))));
        at = _mm256_add_epi64(at, one);
    }
    VN_UNROLL
    for (size_t v = 0; v < V; ++v)
        _mm256_storeu_si256((__m256i*)(out + 4 * v), acc[v]);
}

// readTable up to 32 words at a time (eight registers, which leave room
// for the mask, the counter and the loads), so the widths up to 32 words
// scan the entries once; the last n % 4 words in the scalar form.
__attribute__((target("avx2"))) void readTableAvx2(u64* out, const u64* table, size_t entries, size_t n,
                                                   unsigned idx)
{
    const __m256i want = _mm256_set1_epi64x((long long)idx);
    size_t j = 0;
    for (; j + 32 <= n; j += 32)
        scanAvx2<8>(out + j, table + j, entries, n, want);
    switch ((n - j) / 4) {
    case 7: scanAvx2<7>(out + j, table + j, entries, n, want); break;
    case 6: scanAvx2<6>(out + j, table + j, entries, n, want); break;
    case 5: scanAvx2<5>(out + j, table + j, entries, n, want); break;
    case 4: scanAvx2<4>(out + j, table + j, entries, n, want); break;
    case 3: scanAvx2<3>(out + j, table + j, entries, n, want); break;
    case 2: scanAvx2<2>(out + j, table + j, entries, n, want); break;
    case 1: scanAvx2<1>(out + j, table + j, entries, n, want); break;
    default: break;
    }
    j += (n - j) / 4 * 4;
    if (j < n) {
        const size_t wide = j;
        for (j = wide; j < n; ++j)
            out[j] = 0;
        for (size_t k = 0; k < entries; ++k) {
            const u64 m = eqMask(k, idx);
            for (j = wide; j < n; ++j)
                out[j] |= table[k * n + j] & m;
        }
    }
    if (g_hook.load(std::memory_order_relaxed))
        for (size_t k = 0; k < entries; ++k)
            trace(VornMont::kTraceRead, k * n);
}
#endif

// The table read of the secret-exponent path for the CPU in use.
void readSecret(u64* out, const u64* table, size_t entries, size_t n, unsigned idx)
{
#ifdef VN_MONT_MULX
    if (cpuHas(CPU_AVX2)) {
        readTableAvx2(out, table, entries, n, idx);
        return;
    }
#endif
    readTable(out, table, entries, n, idx);
}

// T[0] = R mod p: 2^(bits-1), below p, doubled up to 2^(64 n). Then R^2
// mod p in r2: k more doublings give 2^k R, and j Montgomery squarings
// 2^(k 2^j) R = R^2, for 64 n = k 2^j. No division.
void montConstants(const Mont& m, int modBits, u64* r1, u64* r2)
{
    const size_t n = m.words();
    std::memset(r1, 0, n * sizeof(u64));
    r1[(modBits - 1) / 64] = (u64)1 << ((modBits - 1) % 64);
    for (size_t d = 0; d < 64 * n - (size_t)modBits + 1; ++d)
        m.dbl(r1, r1);
    size_t j = 0;
    while (((64 * n) >> j) % 2 == 0)
        ++j;
    std::memcpy(r2, r1, n * sizeof(u64));
    for (size_t d = 0; d < (64 * n) >> j; ++d)
        m.dbl(r2, r2);
    for (size_t d = 0; d < j; ++d)
        m.sqr(r2, r2);
}

// The constants of the last public moduli this thread used (R mod p and
// R^2 mod p, `len` words each, in the form of the path named by kind).
class MontCache {
public:
    bool find(size_t kind, const u64* p, size_t n, u64* c1, u64* c2, size_t len) const
    {
        for (const Entry& e : m_entries) {
            if (e.kind == kind && e.p.size() == n && std::memcmp(e.p.data(), p, n * sizeof(u64)) == 0) {
                std::memcpy(c1, e.c.data(), len * sizeof(u64));
                std::memcpy(c2, e.c.data() + len, len * sizeof(u64));
                return true;
            }
        }
        return false;
    }
    void put(size_t kind, const u64* p, size_t n, const u64* c1, const u64* c2, size_t len)
    {
        Entry& e = m_entries[m_next];
        m_next = (m_next + 1) % kEntries;
        e.kind = kind;
        e.p.assign(p, p + n);
        e.c.assign(c1, c1 + len);
        e.c.insert(e.c.end(), c2, c2 + len);
    }

private:
    static const size_t kEntries = 4;
    struct Entry {
        size_t kind = 0;
        std::vector<u64> p, c;
    };
    Entry m_entries[kEntries];
    size_t m_next = 0;
};

thread_local MontCache t_cache;

// The working words of exptmod and mulmod, kept per thread so that a call
// allocates nothing once the thread has met its largest width; the
// callers wipe what they used before they return.
class ThreadWords {
public:
    u64* get(size_t n)
    {
        if (m_words.size() < n) {
            try {
                wipeWords(m_words.data(), m_words.size());
                m_words.assign(n, 0);
            }
            catch (...) {
                return nullptr;
            }
        }
        return m_words.data();
    }

private:
    std::vector<u64> m_words;
};

thread_local ThreadWords t_words;

// x = base mod mod as n words.
bool loadBase(const mp_int& base, const mp_int& mod, u64* x, size_t n)
{
    if (!mp_isneg(&base) && mp_cmp_mag(&base, &mod) == MP_LT)
        return VornMont::toWords(base, x, n);
    mp_int t;
    if (mp_init(&t) != MP_OKAY)
        return false;
    const bool ok = mp_mod(&base, &mod, &t) == MP_OKAY && VornMont::toWords(t, x, n);
    mp_clear(&t);
    return ok;
}

// The IFMA rows: 52-bit limbs in 64-bit lanes, L limbs for an n-word
// modulus with 52 L >= 64 n + 2, so that 4p < R' = 2^(52 L) and a product
// of two values below 2p, reduced, is again below 2p: the values stay in
// [0, 2p) with no subtraction between the steps and are brought below p
// once at the end. vpmadd52luq/huq add the low and high 52 bits of a
// 52x52-bit product to a lane; a lane has 12 spare bits, enough for every
// column sum of L rows, so carries are resolved once per product. The
// rows run on AVX-512 IFMA (HwOps), or on its scalar model (ModelOps)
// where a test asks for that.
using vornmont::ifma::kMask52;
using vornmont::ifma::ModelOps;

std::atomic<bool> g_ifmaModel{false};

// The limb count for n words: the moduli of 1024, 1536, 2048, 3072 and
// 4096 bits, and RSA-2048 and -3072's primes; 0 for the others.
size_t ifmaLimbs(size_t n)
{
    switch (n) {
    case 16: return 20;
    case 24: return 30;
    case 32: return 40;
    case 48: return 60;
    case 64: return 80;
    default: return 0;
    }
}

// n words into 52-bit limbs, `lanes` of them (zeros above).
void toLimbs(u64* l, size_t lanes, const u64* w, size_t n)
{
    for (size_t i = 0; i < lanes; ++i) {
        const size_t bit = 52 * i, k = bit / 64, s = bit % 64;
        u64 v = k < n ? w[k] >> s : 0;
        if (s + 52 > 64 && k + 1 < n)
            v |= w[k + 1] << (64 - s);
        l[i] = v & kMask52;
    }
}

// limbs (each below 2^52) into n words; the value must fit.
void fromLimbs(u64* w, size_t n, const u64* l, size_t limbs)
{
    std::memset(w, 0, n * sizeof(u64));
    for (size_t i = 0; i < limbs; ++i) {
        const size_t bit = 52 * i, k = bit / 64, s = bit % 64;
        if (k < n)
            w[k] |= l[i] << s;
        if (s + 52 > 64 && k + 1 < n)
            w[k + 1] |= l[i] >> (64 - s);
    }
}

namespace model {
#define VN_IFMA_FN
#include "pubkey/VornMontIfmaKernel.h"
#undef VN_IFMA_FN
}  // namespace model

#ifdef VN_MONT_IFMA
using vornmont::ifma::HwOps;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
namespace hw {
#define VN_IFMA_FN VN_IFMA_TARGET
#include "pubkey/VornMontIfmaKernel.h"
#undef VN_IFMA_FN
}  // namespace hw
#pragma GCC diagnostic pop

using HwRows = hw::Rows<HwOps, 0>;
#endif

// The model's constants are the same values as the instructions', but
// kept apart in the thread cache, so that a test of one never feeds the other.
using ModelRows = model::Rows<ModelOps, 0x100>;

// One exponentiation's operands.
struct ExpJob {
    const mp_int* base;
    const mp_int* exp;
    const mp_int* mod;
    mp_int* out;
};

// R' mod p (the Montgomery form of 1) and R'^2 mod p for R' = 2^(52 L),
// in limbs, with 52 L = t0 2^j for odd t0: R' mod p by doublings of
// 2^(bits-1) on the words, 2^t0 R' by t0 more, then j squarings in
// Montgomery form turn it into 2^(t0 2^j) R' = R'^2 (t0 = 65 and j = 4,
// 6 for 20 and 80 limbs, t0 = 195 and j = 3, 4 for 30 and 60, 65 and 5
// for 40). No division; straight-line on the modulus.
template <class Rows, size_t L>
void ifmaConstants(const Mont& m, int modBits, u64* one, u64* rr, u64* words)
{
    constexpr size_t lanes = 8 * ((L + 7) / 8);
    constexpr size_t bits = 52 * L;
    size_t j = 0;
    while (((bits >> j) & 1) == 0)
        ++j;
    const size_t n = m.words();
    std::memset(words, 0, n * sizeof(u64));
    words[(modBits - 1) / 64] = (u64)1 << ((modBits - 1) % 64);
    for (size_t d = 0; d < bits - (size_t)modBits + 1; ++d)
        m.dbl(words, words);
    toLimbs(one, lanes, words, n);
    for (size_t d = 0; d < (bits >> j); ++d)
        m.dbl(words, words);
    toLimbs(rr, lanes, words, n);
    u64 pl[lanes];
    toLimbs(pl, lanes, m.modulus(), n);
    u64* r[1] = { rr };
    const u64* x[1] = { rr };
    const u64* p[1] = { pl };
    const u64 k0[1] = { negInverse(m.modulus()[0]) & kMask52 };
    for (size_t sq = 0; sq < j; ++sq)
        Rows::template mul<L, 1>(r, x, x, p, k0);
}

// K exponentiations mod n-word moduli on the IFMA rows, their steps
// interleaved. With K = 2 the exponents are secret and of one word
// length, so both run the same sequence of steps.
template <class Rows, size_t L, size_t K>
bool ifmaExptmod(const ExpJob* jobs, size_t n, bool secretExp)
{
    constexpr size_t lanes = 8 * ((L + 7) / 8);
    const size_t ew = mp_iszero(jobs[0].exp) ? 0 : mp_pack_count(jobs[0].exp, 0, sizeof(u64));
    const size_t expBits = secretExp ? ew * 64 : (size_t)mp_count_bits(jobs[0].exp);
    const unsigned w = windowBits(expBits);
    const size_t entries = (size_t)1 << w;

    // Per job: the modulus (words and limbs), the base, the exponent, the
    // table (T[0] = R', T[1] = base R'), acc, tmp, R'^2 and 1.
    struct State {
        std::vector<u64> buf;
        u64 *p, *scratch, *x, *e, *pl, *table, *acc, *tmp, *rr, *one;
        u64 k0;
    } st[K];
    bool ok = true;
    for (size_t k = 0; k < K; ++k) {
        State& s = st[k];
        s.buf.assign(n + 2 * n + (n + 1) + ew + 1 + lanes * (entries + 5), 0);
        s.p = s.buf.data();
        s.scratch = s.p + n;
        s.x = s.scratch + 2 * n;
        s.e = s.x + n + 1;
        s.pl = s.e + ew + 1;
        s.table = s.pl + lanes;
        s.acc = s.table + entries * lanes;
        s.tmp = s.acc + lanes;
        s.rr = s.tmp + lanes;
        s.one = s.rr + lanes;
        ok = ok && VornMont::toWords(*jobs[k].mod, s.p, n) && (ew == 0 || VornMont::toWords(*jobs[k].exp, s.e, ew)) &&
             loadBase(*jobs[k].base, *jobs[k].mod, s.x, n);
    }
    if (ok) {
        for (size_t k = 0; k < K; ++k) {
            State& s = st[k];
            const Mont m(s.p, n, s.scratch, VornMont::fastPath());
            // Kept for public moduli only, as on the 64-bit path.
            MontCache* cache = secretExp ? nullptr : &t_cache;
            if (!cache || !cache->find(Rows::kind(L), s.p, n, s.table, s.rr, lanes)) {
                ifmaConstants<Rows, L>(m, mp_count_bits(jobs[k].mod), s.table, s.rr, s.tmp);
                if (cache)
                    cache->put(Rows::kind(L), s.p, n, s.table, s.rr, lanes);
            }
            toLimbs(s.pl, lanes, s.p, n);
            toLimbs(s.table + lanes, lanes, s.x, n);
            s.one[0] = 1;
            s.k0 = negInverse(s.p[0]) & kMask52;
        }
        u64* r[K];
        const u64* a[K];
        const u64* b[K];
        const u64* p[K];
        u64 k0[K];
        for (size_t k = 0; k < K; ++k) {
            p[k] = st[k].pl;
            k0[k] = st[k].k0;
        }
        auto mul = [&](auto&& pick) {
            for (size_t k = 0; k < K; ++k)
                pick(st[k], r[k], a[k], b[k]);
            Rows::template mul<L, K>(r, a, b, p, k0);
        };
        // T[1] = base R' = base R'^2 / R'.
        mul([&](State& s, u64*& rr, const u64*& aa, const u64*& bb) {
            rr = s.table + lanes;
            aa = s.table + lanes;
            bb = s.rr;
        });
        for (size_t j = 2; j < entries; ++j)
            mul([&](State& s, u64*& rr, const u64*& aa, const u64*& bb) {
                rr = s.table + j * lanes;
                aa = s.table + (j - 1) * lanes;
                bb = s.table + lanes;
            });
        if (expBits == 0) {
            for (size_t k = 0; k < K; ++k)
                std::memcpy(st[k].acc, st[k].table, lanes * sizeof(u64));
        }
        else {
            // The same argument as the 64-bit path below: the window values
            // only build readTable's masks; every step is straight-line.
            const size_t windows = (expBits + w - 1) / w;
            size_t pos = (windows - 1) * w;
            const VornMont::TraceHook hook = g_hook.load(std::memory_order_relaxed);
            void* const hookCtx = g_hookCtx.load(std::memory_order_relaxed);
            for (size_t k = 0; k < K; ++k) {
                const unsigned idx = windowAt(st[k].e, ew, pos, w);
                if (secretExp)
                    Rows::template read<lanes / 8>(st[k].acc, st[k].table, entries, idx, hook, hookCtx);
                else
                    std::memcpy(st[k].acc, st[k].table + idx * lanes, lanes * sizeof(u64));
            }
            auto square = [&](State& s, u64*& rr, const u64*& aa, const u64*& bb) { rr = s.acc, aa = s.acc, bb = s.acc; };
            auto product = [&](State& s, u64*& rr, const u64*& aa, const u64*& bb) { rr = s.acc, aa = s.acc, bb = s.tmp; };
            while (pos > 0) {
                pos -= w;
                for (unsigned i = 0; i < w; ++i) {
                    mul(square);
                    if (secretExp)
                        trace(VornMont::kTraceSquare, 0);
                }
                if (secretExp) {
                    for (size_t k = 0; k < K; ++k)
                        Rows::template read<lanes / 8>(st[k].tmp, st[k].table, entries, windowAt(st[k].e, ew, pos, w), hook,
                                                       hookCtx);
                    mul(product);
                    trace(VornMont::kTraceMultiply, 0);
                }
                else if (const unsigned idx = windowAt(st[0].e, ew, pos, w)) {
                    std::memcpy(st[0].tmp, st[0].table + idx * lanes, lanes * sizeof(u64));
                    mul(product);
                }
            }
        }
        // Out of Montgomery form (times 1 over R': at most p), then below p.
        mul([&](State& s, u64*& rr, const u64*& aa, const u64*& bb) { rr = s.acc, aa = s.acc, bb = s.one; });
        for (size_t k = 0; k < K && ok; ++k) {
            State& s = st[k];
            const Mont m(s.p, n, s.scratch, VornMont::fastPath());
            fromLimbs(s.x, n + 1, s.acc, L);
            u64* below = s.scratch;
            m.reduceOnce(below, s.x, s.x[n]);
            ok = VornMont::fromWords(*jobs[k].out, below, n);
        }
    }
    for (size_t k = 0; k < K; ++k)
        wipeWords(st[k].buf.data(), st[k].buf.size());
    return ok;
}

// One exponentiation on the rows of its width (n words, ifmaLimbs(n) > 0).
template <class Rows>
bool ifmaOne(const ExpJob& job, size_t n, bool secretExp)
{
    switch (n) {
    case 16: return ifmaExptmod<Rows, 20, 1>(&job, n, secretExp);
    case 24: return ifmaExptmod<Rows, 30, 1>(&job, n, secretExp);
    case 32: return ifmaExptmod<Rows, 40, 1>(&job, n, secretExp);
    case 48: return ifmaExptmod<Rows, 60, 1>(&job, n, secretExp);
    default: return ifmaExptmod<Rows, 80, 1>(&job, n, secretExp);
    }
}

// The carry pass over the lanes of 8 V limbs of one of the rows' widths.
template <class Rows>
bool ifmaCarry(u64* lanes, size_t count)
{
    switch (count) {
    case 24: Rows::template carry<3>(lanes); return true;
    case 32: Rows::template carry<4>(lanes); return true;
    case 40: Rows::template carry<5>(lanes); return true;
    case 64: Rows::template carry<8>(lanes); return true;
    case 80: Rows::template carry<10>(lanes); return true;
    default: return false;
    }
}

// Which rows run: the model while a test asks for it, else the
// instructions where the CPU has them; 0 for neither.
enum IfmaRows { kNoRows, kHwRows, kModelRows };
IfmaRows ifmaRows()
{
    if (g_ifmaModel.load(std::memory_order_relaxed))
        return kModelRows;
    return VornMont::ifmaPath() ? kHwRows : kNoRows;
}

}  // namespace

bool VornMont::toWords(const mp_int& a, uint64_t* w, size_t n)
{
    std::memset(w, 0, n * sizeof(u64));
    size_t bit = 0;
    for (int i = 0; i < a.used; ++i, bit += MP_DIGIT_BIT) {
        const u64 d = (u64)a.dp[i];
        const size_t k = bit / 64, s = bit % 64;
        if (k < n)
            w[k] |= d << s;
        else if (d)
            return false;
        if (s + MP_DIGIT_BIT > 64) {
            const u64 high = d >> (64 - s);
            if (k + 1 < n)
                w[k + 1] |= high;
            else if (high)
                return false;
        }
    }
    return true;
}

bool VornMont::fromWords(mp_int& out, const uint64_t* w, size_t n)
{
    const size_t digits = (64 * n + MP_DIGIT_BIT - 1) / MP_DIGIT_BIT;
    if (digits > (size_t)0x7FFFFFFF || mp_grow(&out, (int)digits) != MP_OKAY)
        return false;
    const u64 mask = ((u64)1 << MP_DIGIT_BIT) - 1;
    for (size_t i = 0; i < digits; ++i) {
        const size_t bit = i * MP_DIGIT_BIT, k = bit / 64, s = bit % 64;
        u64 v = w[k] >> s;
        if (s + MP_DIGIT_BIT > 64 && k + 1 < n)
            v |= w[k + 1] << (64 - s);
        out.dp[i] = (mp_digit)(v & mask);
    }
    for (int i = (int)digits; i < out.alloc; ++i)
        out.dp[i] = 0;
    out.used = (int)digits;
    out.sign = MP_ZPOS;
    mp_clamp(&out);
    return true;
}

bool VornMont::fastPath()
{
#ifdef VN_MONT_MULX
    return cpuHas(CPU_BMI2);
#else
    return false;
#endif
}

bool VornMont::adxPath()
{
    // The two-chain rows beat the column sums on every CPU with ADX that
    // was measured, AVX-512 ones included (there the column sums fell to
    // 0.4-0.9 of libcrypto); IFMA still takes the sizes it serves.
    return fastPath() && cpuHas(CPU_ADX);
}

bool VornMont::ifmaPath()
{
#ifdef VN_MONT_IFMA
    return cpuHas(CPU_AVX512 | CPU_AVX512IFMA);
#else
    return false;
#endif
}

void VornMont::Kept::wipe()
{
    std::lock_guard<std::mutex> lock(m_lock);
    wipeWords(m_p.data(), m_p.size());
    wipeWords(m_c.data(), m_c.size());
    m_p.clear();
    m_c.clear();
}

bool VornMont::Kept::find(const uint64_t* p, size_t n, uint64_t* r1, uint64_t* r2)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_p.size() != n)
        return false;
    // Every word compared: the modulus is secret.
    u64 diff = 0;
    for (size_t j = 0; j < n; ++j)
        diff |= m_p[j] ^ p[j];
    if (barrier(diff) != 0)
        return false;
    std::memcpy(r1, m_c.data(), n * sizeof(u64));
    std::memcpy(r2, m_c.data() + n, n * sizeof(u64));
    return true;
}

void VornMont::Kept::put(const uint64_t* p, size_t n, const uint64_t* r1, const uint64_t* r2)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Both wiped first: a vector that grows frees its old block as it is,
    // and R mod p with R gives away p.
    wipeWords(m_p.data(), m_p.size());
    wipeWords(m_c.data(), m_c.size());
    try {
        m_p.assign(p, p + n);
        m_c.resize(2 * n);
    }
    catch (...) {
        // Not kept: the next call makes them again.
        m_p.clear();
        m_c.clear();
        return;
    }
    std::memcpy(m_c.data(), r1, n * sizeof(u64));
    std::memcpy(m_c.data() + n, r2, n * sizeof(u64));
}

bool VornMont::exptmod2(const mp_int& base1, const mp_int& exp1, const mp_int& mod1, mp_int& out1, const mp_int& base2,
                        const mp_int& exp2, const mp_int& mod2, mp_int& out2, Kept* kept1, Kept* kept2)
{
    // Both at once where both moduli are odd numbers of one word count,
    // 16 or 24 (RSA-2048 and -3072's CRT halves: 961 to 1024 or 1473 to
    // 1536 bits), and the exponents have one word length. The choice reads
    // only the word lengths of the secret numbers, which the key's size
    // shows anyway, as the steps of either way do.
    auto words = [](const mp_int& e, const mp_int& m) -> size_t {
        if (mp_isneg(&e) || mp_iszero(&e) || mp_isneg(&m) || mp_iseven(&m))
            return 0;
        const size_t n = ((size_t)mp_count_bits(&m) + 63) / 64;
        return n == 16 || n == 24 ? n : 0;
    };
    const size_t n = words(exp1, mod1);
    const IfmaRows rows = ifmaRows();
    if (rows != kNoRows && n != 0 && words(exp2, mod2) == n &&
        mp_pack_count(&exp1, 0, sizeof(u64)) == mp_pack_count(&exp2, 0, sizeof(u64))) {
        const ExpJob jobs[2] = { { &base1, &exp1, &mod1, &out1 }, { &base2, &exp2, &mod2, &out2 } };
#ifdef VN_MONT_IFMA
        if (rows == kHwRows)
            return n == 16 ? ifmaExptmod<HwRows, 20, 2>(jobs, n, true) : ifmaExptmod<HwRows, 30, 2>(jobs, n, true);
#endif
        return n == 16 ? ifmaExptmod<ModelRows, 20, 2>(jobs, n, true) : ifmaExptmod<ModelRows, 30, 2>(jobs, n, true);
    }
    return exptmodKept(base1, exp1, mod1, out1, true, kept1) && exptmodKept(base2, exp2, mod2, out2, true, kept2);
}

bool VornMont::mulmod(const mp_int& a, const mp_int& b, const mp_int& mod, mp_int& out)
{
    const int modBits = mp_count_bits(&mod);
    if (mp_isneg(&mod) || mp_iseven(&mod) || modBits < 2 || modBits > kMaxBits)
        return mp_mulmod(&a, &b, &mod, &out) == MP_OKAY;
    const size_t n = ((size_t)modBits + 63) / 64;
    // p, the product's scratch, the two factors, R mod p and R^2 mod p.
    u64* buf = t_words.get(7 * n);
    if (!buf)
        return false;
    u64* p = buf;
    u64* scratch = p + n;
    u64* x = scratch + 2 * n;
    u64* y = x + n;
    u64* r1 = y + n;
    u64* r2 = r1 + n;
    bool ok = toWords(mod, p, n) && loadBase(a, mod, x, n) && loadBase(b, mod, y, n);
    if (ok) {
        const Mont m(p, n, scratch, fastPath());
        if (!t_cache.find(0, p, n, r1, r2, n)) {
            montConstants(m, modBits, r1, r2);
            t_cache.put(0, p, n, r1, r2, n);
        }
        m.mul(x, x, y);
        m.mul(x, x, r2);
        ok = fromWords(out, x, n);
    }
    wipeWords(buf, 7 * n);
    return ok;
}

bool VornMont::ifmaCarryPass(uint64_t* lanes, size_t count)
{
    const IfmaRows rows = ifmaRows();
#ifdef VN_MONT_IFMA
    if (rows == kHwRows)
        return ifmaCarry<HwRows>(lanes, count);
#endif
    return rows == kModelRows && ifmaCarry<ModelRows>(lanes, count);
}

void VornMont::emulateIfmaForTests(bool on)
{
    g_ifmaModel.store(on, std::memory_order_relaxed);
}

void VornMont::setTraceHook(TraceHook hook, void* ctx)
{
    g_hookCtx.store(ctx, std::memory_order_relaxed);
    g_hook.store(hook, std::memory_order_relaxed);
}

bool VornMont::exptmod(const mp_int& base, const mp_int& exp, const mp_int& mod, mp_int& out, bool secretExp)
{
    return exptmodKept(base, exp, mod, out, secretExp, nullptr);
}

bool VornMont::exptmodKept(const mp_int& base, const mp_int& exp, const mp_int& mod, mp_int& out, bool secretExp,
                           Kept* kept)
{
    const int modBits = mp_count_bits(&mod);
    if (mp_isneg(&exp) || mp_isneg(&mod) || mp_iseven(&mod) || modBits < 2 || modBits > kMaxBits)
        return mp_exptmod(&base, &exp, &mod, &out) == MP_OKAY;

    const size_t n = ((size_t)modBits + 63) / 64;
    // The IFMA rows for 1024-, 1536-, 2048-, 3072- and 4096-bit moduli:
    // measured on Zen 4 against mulx (of libcrypto's rate) 1.6x against
    // 0.66x at 1024 bits, 3.4x against 0.74x at 2048. The 1536-, 3072-
    // and 4096-bit rows are the same code at 30, 60 and 80 limbs: a
    // product of L limbs in V vectors is 4 L V vpmadd52 of eight lanes
    // (1920 at 3072 bits), the 64-bit code's 2 n^2 mulx (4608).
    const IfmaRows rows = ifmaLimbs(n) ? ifmaRows() : kNoRows;
    if (rows != kNoRows) {
        const ExpJob job = { &base, &exp, &mod, &out };
#ifdef VN_MONT_IFMA
        if (rows == kHwRows)
            return ifmaOne<HwRows>(job, n, secretExp);
#endif
        return ifmaOne<ModelRows>(job, n, secretExp);
    }
    const size_t ew = mp_iszero(&exp) ? 0 : mp_pack_count(&exp, 0, sizeof(u64));
    // A public exponent is scanned from its top bit; a secret one over all
    // its words, so that only its word length shows.
    const size_t expBits = secretExp ? ew * 64 : (size_t)mp_count_bits(&exp);
    const unsigned w = windowBits(expBits, true);
    const size_t entries = (size_t)1 << w;

    // One buffer: p, the product's scratch (q and the result before the
    // last subtraction), the table, acc, tmp, R - p, the exponent.
    const size_t bufWords = n + 2 * n + entries * n + 3 * n + ew + 1;
    u64* buf = t_words.get(bufWords);
    if (!buf)
        return false;
    u64* p = buf;
    u64* scratch = p + n;
    u64* table = scratch + 2 * n;
    u64* acc = table + entries * n;
    u64* tmp = acc + n;
    u64* np = tmp + n;
    u64* e = np + n;

    bool ok = VornMont::toWords(mod, p, n) && (ew == 0 || VornMont::toWords(exp, e, ew));
    Mont m(p, n, scratch, fastPath());
    // A base of up to twice the modulus's words below p R (RSA's CRT
    // halves take c < p q) is brought below p by the reduction itself:
    // acc = base / R mod p now, times R^2 below. No division, and nothing
    // that depends on p's value.
    const bool wide = ok && m.canReduceWide() && !mp_isneg(&base) && mp_cmp_mag(&base, &mod) != MP_LT &&
                      mp_count_bits(&base) <= modBits - 1 + 64 * (int)n;
    if (wide)
        ok = VornMont::toWords(base, table, 2 * n) && (m.reduceWide(acc, table), true);
    else
        ok = ok && loadBase(base, mod, acc, n);
    if (!ok) {
        wipeWords(buf, bufWords);
        return false;
    }

    // R mod p into T[0] and R^2 mod p into tmp; kept per thread for a few
    // public moduli (a verifier meets the same n again and again). Secret
    // exponents may come with secret moduli (RSA's p and q), whose R^2
    // would give the factor away: those are never kept in the thread's
    // cache, only in kept, which their owner holds and wipes.
    MontCache* cache = secretExp ? nullptr : &t_cache;
    if (!(kept && kept->find(p, n, table, tmp)) && !(cache && cache->find(0, p, n, table, tmp, n))) {
        montConstants(m, modBits, table, tmp);
        if (cache)
            cache->put(0, p, n, table, tmp, n);
        if (kept)
            kept->put(p, n, table, tmp);
    }
    // The table, acc and tmp below R from here (see keepBelowR; the
    // subtraction depends on a product's top word, not on p or on the
    // exponent, and takes the same instructions either way).
    m.keepBelowR(np);
    if (wide)
        m.mul(acc, acc, tmp);
    // T[1] = base R mod p (base times R^2, reduced once).
    m.mul(table + n, acc, tmp);
    for (size_t k = 2; k < entries; ++k)
        m.mul(table + k * n, table + (k - 1) * n, table + n);

    if (expBits == 0) {
        std::memcpy(acc, table, n * sizeof(u64));
    }
    else {
        // With a secret exponent nothing below depends on its bits: the
        // number of windows comes from its word count, every window costs w
        // squarings and one product (by T[0] = 1 for a zero window), the
        // window's value only builds the masks of readTable, which reads
        // every entry; the products and squarings are straight-line column
        // sums (mulx and add/adc take the same time for any value) and end
        // in a masked subtraction (reduceOnce's, or below R the addend made
        // by mulx with the top word). The branches on secretExp and
        // pos are on public values. Test Mont.SecretExponentTrace compares
        // the recorded sequences for two exponents.
        const size_t windows = (expBits + w - 1) / w;
        size_t pos = (windows - 1) * w;
        if (secretExp)
            readSecret(acc, table, entries, n, windowAt(e, ew, pos, w));
        else
            std::memcpy(acc, table + windowAt(e, ew, pos, w) * n, n * sizeof(u64));
        while (pos > 0) {
            pos -= w;
            for (unsigned s = 0; s < w; ++s) {
                m.sqr(acc, acc);
                if (secretExp)
                    trace(kTraceSquare, 0);
            }
            const unsigned idx = windowAt(e, ew, pos, w);
            if (secretExp) {
                readSecret(tmp, table, entries, n, idx);
                m.mul(acc, acc, tmp);
                trace(kTraceMultiply, 0);
            }
            else if (idx) {
                m.mul(acc, acc, table + idx * n);
            }
        }
    }
    // Out of Montgomery form: acc divided by R.
    m.fromMont(acc, acc, tmp);
    ok = fromWords(out, acc, n);
    wipeWords(buf, bufWords);
    return ok;
}
