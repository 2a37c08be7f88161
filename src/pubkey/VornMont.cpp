#include "pubkey/VornMont.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "crypto/CpuFeatures.h"
#include "crypto/CryptoWipe.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VN_MONT_ADX 1
#endif

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

// t[0..len-1] += x a[0..len-1]; returns the word carried out of t[len-1]
// (t + x a < 2^64 2^(64 len), so it fits).
typedef u64 (*RowFn)(u64* t, const u64* a, u64 x, size_t len);

u64 rowPortable(u64* t, const u64* a, u64 x, size_t len)
{
    u64 c = 0;
    for (size_t j = 0; j < len; ++j) {
        const u128 s = (u128)a[j] * x + t[j] + c;
        t[j] = (u64)s;
        c = (u64)(s >> 64);
    }
    return c;
}

#ifdef VN_MONT_ADX
// The same row on mulx, four words a turn: adcx (CF) adds the low words to
// t, adox (OF) the high words of the word before. The loop counts with lea
// and jrcxz, which leave both flags alone.
__attribute__((target("bmi2,adx"))) u64 rowAdx(u64* t, const u64* a, u64 x, size_t len)
{
    const size_t blocks = len >> 2, tail = len & 3;
    u64 c, lo, hi;
    __asm__("xorl %k[c], %k[c]\n\t"
            "movq %[blocks], %%rcx\n\t"
            "1:\n\t"
            "jrcxz 2f\n\t"
            "mulxq 0(%[a]), %[lo], %[hi]\n\t"
            "adcxq 0(%[t]), %[lo]\n\t"
            "adoxq %[c], %[lo]\n\t"
            "movq %[lo], 0(%[t])\n\t"
            "mulxq 8(%[a]), %[lo], %[c]\n\t"
            "adcxq 8(%[t]), %[lo]\n\t"
            "adoxq %[hi], %[lo]\n\t"
            "movq %[lo], 8(%[t])\n\t"
            "mulxq 16(%[a]), %[lo], %[hi]\n\t"
            "adcxq 16(%[t]), %[lo]\n\t"
            "adoxq %[c], %[lo]\n\t"
            "movq %[lo], 16(%[t])\n\t"
            "mulxq 24(%[a]), %[lo], %[c]\n\t"
            "adcxq 24(%[t]), %[lo]\n\t"
            "adoxq %[hi], %[lo]\n\t"
            "movq %[lo], 24(%[t])\n\t"
            "leaq 32(%[a]), %[a]\n\t"
            "leaq 32(%[t]), %[t]\n\t"
            "leaq -1(%%rcx), %%rcx\n\t"
            "jmp 1b\n\t"
            "2:\n\t"
            "movq %[tail], %%rcx\n\t"
            "3:\n\t"
            "jrcxz 4f\n\t"
            "mulxq 0(%[a]), %[lo], %[hi]\n\t"
            "adcxq 0(%[t]), %[lo]\n\t"
            "adoxq %[c], %[lo]\n\t"
            "movq %[lo], 0(%[t])\n\t"
            "movq %[hi], %[c]\n\t"
            "leaq 8(%[a]), %[a]\n\t"
            "leaq 8(%[t]), %[t]\n\t"
            "leaq -1(%%rcx), %%rcx\n\t"
            "jmp 3b\n\t"
            "4:\n\t"
            "movl $0, %k[lo]\n\t"
            "adcxq %[lo], %[c]\n\t"
            "adoxq %[lo], %[c]\n\t"
            : [c] "=&r"(c), [lo] "=&r"(lo), [hi] "=&r"(hi), [a] "+r"(a), [t] "+r"(t)
            : "d"(x), [blocks] "r"(blocks), [tail] "r"(tail)
            : "rcx", "cc", "memory");
    return c;
}
#endif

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

// The arithmetic mod one n-word odd p, R = 2^(64 n). Values are n words,
// below p; every step runs the same instructions whatever the values.
class Mont {
public:
    Mont(const u64* p, size_t n, u64* scratch, RowFn row) : m_p(p), m_n(n), m_t(scratch), m_row(row)
    {
        m_n0 = negInverse(p[0]);
    }

    // r = a b / R mod p; r may be a or b.
    void mul(u64* r, const u64* a, const u64* b) const
    {
        const size_t n = m_n;
        u64* t = m_t;
        std::memset(t, 0, (2 * n + 2) * sizeof(u64));
        // Row i works on the window t[i .. i+n+1]: adds a b_i, then q p with
        // q making the window's low word zero, which the next row drops. The
        // window stays below 2p, so its top word takes the last carry.
        for (size_t i = 0; i < n; ++i) {
            u64* w = t + i;
            addTop(w, m_row(w, a, b[i], n));
            addTop(w, m_row(w, m_p, w[0] * m_n0, n));
        }
        reduceOnce(r, t + n, t[2 * n]);
    }

    // r = a^2 / R mod p; r may be a. The cross products a_i a_j (i < j) once,
    // doubled, plus the squares a_i^2; then n reduction rounds over the
    // 2n-word square, each round's last carry held for the next.
    void sqr(u64* r, const u64* a) const
    {
        const size_t n = m_n;
        u64* t = m_t;
        std::memset(t, 0, (2 * n + 2) * sizeof(u64));
        for (size_t i = 0; i + 1 < n; ++i)
            t[i + n] = m_row(t + 2 * i + 1, a + i + 1, a[i], n - 1 - i);
        // The cross sum is below a^2 / 2, so doubling drops no bit.
        u64 shifted = 0, carry = 0;
        for (size_t i = 0; i < n; ++i) {
            const u128 sq = (u128)a[i] * a[i];
            const u64 lo = (t[2 * i] << 1) | shifted;
            const u64 hi = (t[2 * i + 1] << 1) | (t[2 * i] >> 63);
            shifted = t[2 * i + 1] >> 63;
            u128 s = (u128)lo + (u64)sq + carry;
            t[2 * i] = (u64)s;
            s = (u128)hi + (u64)(sq >> 64) + (u64)(s >> 64);
            t[2 * i + 1] = (u64)s;
            carry = (u64)(s >> 64);
        }
        u64 top = 0;
        for (size_t i = 0; i < n; ++i) {
            const u128 s = (u128)t[i + n] + m_row(t + i, m_p, t[i] * m_n0, n) + top;
            t[i + n] = (u64)s;
            top = (u64)(s >> 64);
        }
        reduceOnce(r, t + n, top);
    }

    // r = x (with top word hi, 0 or 1) mod p for a value below 2p: x - p
    // unless that borrows, chosen by mask. r must not be x.
    void reduceOnce(u64* r, const u64* x, u64 hi) const
    {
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

private:
    // Adds the carry word of a row at w[n], into w[n+1] beyond.
    void addTop(u64* w, u64 c) const
    {
        const u128 s = (u128)w[m_n] + c;
        w[m_n] = (u64)s;
        w[m_n + 1] += (u64)(s >> 64);
    }

    const u64* m_p;
    size_t m_n;
    u64* m_t;
    RowFn m_row;
    u64 m_n0;
};

bool toWords(const mp_int& a, u64* w, size_t n)
{
    std::memset(w, 0, n * sizeof(u64));
    size_t written = 0;
    return mp_pack(w, n, &written, MP_LSB_FIRST, sizeof(u64), MP_NATIVE_ENDIAN, 0, &a) == MP_OKAY;
}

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
unsigned windowBits(size_t bits)
{
    if (bits > 2048) return 6;
    if (bits > 512) return 5;
    if (bits > 128) return 4;
    if (bits > 32) return 3;
    return 1;
}

void trace(int event, size_t offset)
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

}  // namespace

bool VornMont::fastRows()
{
#ifdef VN_MONT_ADX
    return cpuHas(CPU_BMI2 | CPU_ADX);
#else
    return false;
#endif
}

void VornMont::setTraceHook(TraceHook hook, void* ctx)
{
    g_hookCtx.store(ctx, std::memory_order_relaxed);
    g_hook.store(hook, std::memory_order_relaxed);
}

bool VornMont::exptmod(const mp_int& base, const mp_int& exp, const mp_int& mod, mp_int& out, bool secretExp)
{
    const int modBits = mp_count_bits(&mod);
    if (mp_isneg(&exp) || mp_isneg(&mod) || mp_iseven(&mod) || modBits < 2 || modBits > kMaxBits)
        return mp_exptmod(&base, &exp, &mod, &out) == MP_OKAY;

    const size_t n = ((size_t)modBits + 63) / 64;
    const size_t ew = mp_iszero(&exp) ? 0 : mp_pack_count(&exp, 0, sizeof(u64));
    // A public exponent is scanned from its top bit; a secret one over all
    // its words, so that only its word length shows.
    const size_t expBits = secretExp ? ew * 64 : (size_t)mp_count_bits(&exp);
    const unsigned w = windowBits(expBits);
    const size_t entries = (size_t)1 << w;

    // One buffer: p, the row scratch, the table, acc, tmp, the exponent.
    std::vector<u64> buf(n + (2 * n + 2) + entries * n + 2 * n + ew + 1);
    u64* p = buf.data();
    u64* scratch = p + n;
    u64* table = scratch + 2 * n + 2;
    u64* acc = table + entries * n;
    u64* tmp = acc + n;
    u64* e = tmp + n;

    bool ok = toWords(mod, p, n) && (ew == 0 || toWords(exp, e, ew));
    {
        // T[0] = R mod p, T[1] = base R mod p (base times R^2, reduced once).
        mp_int t;
        ok = ok && mp_init(&t) == MP_OKAY;
        if (ok) {
            ok = mp_2expt(&t, (int)(64 * n)) == MP_OKAY && mp_mod(&t, &mod, &t) == MP_OKAY &&
                 toWords(t, table, n) && mp_sqrmod(&t, &mod, &t) == MP_OKAY && toWords(t, tmp, n) &&
                 mp_mod(&base, &mod, &t) == MP_OKAY && toWords(t, acc, n);
            mp_clear(&t);
        }
    }
    if (!ok) {
        secureWipe(buf.data(), buf.size() * sizeof(u64));
        return false;
    }

    RowFn row = rowPortable;
#ifdef VN_MONT_ADX
    if (fastRows())
        row = rowAdx;
#endif
    Mont m(p, n, scratch, row);
    m.mul(table + n, acc, tmp);
    for (size_t k = 2; k < entries; ++k)
        m.mul(table + k * n, table + (k - 1) * n, table + n);

    if (expBits == 0) {
        std::memcpy(acc, table, n * sizeof(u64));
    }
    else {
        const size_t windows = (expBits + w - 1) / w;
        size_t pos = (windows - 1) * w;
        if (secretExp)
            readTable(acc, table, entries, n, windowAt(e, ew, pos, w));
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
                readTable(tmp, table, entries, n, idx);
                m.mul(acc, acc, tmp);
                trace(kTraceMultiply, 0);
            }
            else if (idx) {
                m.mul(acc, acc, table + idx * n);
            }
        }
    }
    // Out of Montgomery form: acc times 1 divided by R.
    std::memset(tmp, 0, n * sizeof(u64));
    tmp[0] = 1;
    m.mul(acc, acc, tmp);
    ok = mp_unpack(&out, n, MP_LSB_FIRST, sizeof(u64), MP_NATIVE_ENDIAN, 0, acc) == MP_OKAY;
    secureWipe(buf.data(), buf.size() * sizeof(u64));
    return ok;
}
