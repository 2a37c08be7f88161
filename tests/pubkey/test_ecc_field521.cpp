// The 58-bit limb arithmetic of P-521 (products, squares, sums, differences,
// halves and the canonical form modulo 2^521 - 1), its Montgomery products
// modulo the curve's order, and the nine-word division-step inverse,
// against big-number arithmetic: edge values, random ones, and limbs at the
// largest sizes each operation accepts, where a column or a limb would
// overflow first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "crypto/vnPrngR250.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnEccField521.h"
#include "pubkey/vnEccInverse4.h"
#include "pubkey/vnEccMath.h"

namespace {

using u64 = uint64_t;
constexpr int kL = vnEcc58::kLimbs;

void setU64(mp_int& x, u64 v)
{
    unsigned char b[8];
    for (int k = 0; k < 8; ++k)
        b[k] = (unsigned char)(v >> (56 - 8 * k));
    ASSERT_EQ(mp_from_ubin(&x, b, sizeof b), MP_OKAY);
}

// sum l[i] 2^(58 i), whatever the limbs' sizes.
void fromLimbs(const u64* l, mp_int& x)
{
    mp_zero(&x);
    _vnMpInt t;
    for (int i = kL; i-- > 0;) {
        ASSERT_EQ(mp_mul_2d(&x, 58, &x), MP_OKAY);
        setU64(t, l[i]);
        ASSERT_EQ(mp_add(&x, t, &x), MP_OKAY);
    }
}

// x below 2^576 as nine little-endian words.
void toWords(const mp_int& x, u64 w[kL])
{
    unsigned char buf[8 * kL] = {};
    size_t size = mp_ubin_size(&x), written = 0;
    ASSERT_LE(size, sizeof buf);
    if (size) {
        ASSERT_EQ(mp_to_ubin(&x, buf + sizeof buf - size, size, &written), MP_OKAY);
    }
    for (int i = 0; i < kL; ++i) {
        w[i] = 0;
        for (int k = 0; k < 8; ++k)
            w[i] = (w[i] << 8) | buf[sizeof buf - 8 * i - 8 + k];
    }
}

void toLimbs(const mp_int& x, u64 l[kL])
{
    u64 w[kL];
    toWords(x, w);
    ASSERT_EQ(vnEcc58::limbsOf(w, l), 0u) << "value above 2^522";
}

struct Value {
    std::string name;
    u64 l[kL];
};

class P521Limbs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mp_2expt(m_p, 521), MP_OKAY);
        ASSERT_EQ(mp_sub_d(m_p, 1, m_p), MP_OKAY);
    }

    void random(mp_int& out, unsigned bytes)
    {
        DataBuffer rnd;
        ASSERT_TRUE(m_prng.prng_read(bytes, rnd, m_log));
        ASSERT_TRUE(VornMp::from_bytes(out, rnd.getData2(), rnd.getSize()));
    }

    void add(std::vector<Value>& out, const std::string& name, const mp_int& x)
    {
        Value v{ name, {} };
        toLimbs(x, v.l);
        out.push_back(v);
    }

    // Values below p (and p, 2^521 itself, another name of 0 and 1), as
    // results come out of the arithmetic.
    std::vector<Value> reduced()
    {
        std::vector<Value> out;
        _vnMpInt t;
        for (u64 d : { 0, 1, 2 }) {
            mp_set(t, (mp_digit)d);
            add(out, "small " + std::to_string(d), t);
            EXPECT_EQ(mp_sub_d(m_p, (mp_digit)d, t), MP_OKAY);
            add(out, "p - " + std::to_string(d), t);
        }
        EXPECT_EQ(mp_2expt(t, 521), MP_OKAY);
        add(out, "2^521", t);
        EXPECT_EQ(mp_2expt(t, 520), MP_OKAY);
        add(out, "2^520", t);
        for (int i = 0; i < 24; ++i) {
            random(t, 66);
            EXPECT_EQ(mp_mod(t, m_p, t), MP_OKAY);
            add(out, "random " + std::to_string(i), t);
        }
        return out;
    }

    // Limbs up to `bits` bits each (the top one `topBits`): all at the
    // limit, and random ones.
    std::vector<Value> loose(int bits, int topBits)
    {
        std::vector<Value> out;
        const u64 top = (1ull << bits) - 1;
        Value all{ "all limbs 2^" + std::to_string(bits) + " - 1", {} };
        for (u64& x : all.l)
            x = top;
        all.l[kL - 1] = (1ull << topBits) - 1;
        out.push_back(all);
        for (int i = 0; i < 8; ++i) {
            Value v{ "loose random " + std::to_string(i), {} };
            DataBuffer rnd;
            EXPECT_TRUE(m_prng.prng_read(8 * kL, rnd, m_log));
            std::memcpy(v.l, rnd.getData2(), sizeof v.l);
            for (u64& x : v.l)
                x &= top;
            v.l[kL - 1] &= (1ull << topBits) - 1;
            out.push_back(v);
        }
        return out;
    }

    // The limbs' value is `want` mod p and each limb lies below 2^59.
    void expectResidue(const u64* got, const mp_int& want, const char* what)
    {
        _vnMpInt g, w;
        fromLimbs(got, g);
        ASSERT_EQ(mp_mod(g, m_p, g), MP_OKAY);
        ASSERT_EQ(mp_mod(&want, m_p, w), MP_OKAY);
        EXPECT_EQ(mp_cmp(g, w), MP_EQ) << what;
        for (int i = 0; i < kL; ++i)
            EXPECT_LT(got[i], 1ull << 59) << what << ", limb " << i;
    }

    _vnMpInt m_p;
    _vnPrngR250 m_prng;
    LogNull m_log;
};

// Products and squares of reduced values and of limbs at 2^61, the largest
// factors the point formulas may pass (three results added up).
TEST_F(P521Limbs, ProductsAndSquaresMatchBigNumbers)
{
    for (int bits : { 0, 61 }) {
        std::vector<Value> vals = bits ? loose(bits, bits) : reduced();
        for (const Value& a : vals) {
            SCOPED_TRACE(a.name);
            _vnMpInt am, want;
            fromLimbs(a.l, am);
            u64 r[kL];
            _vnEccP521::sqr(r, a.l);
            ASSERT_EQ(mp_mul(am, am, want), MP_OKAY);
            expectResidue(r, want, "square");
            for (const Value& b : vals) {
                SCOPED_TRACE(b.name);
                _vnMpInt bm;
                fromLimbs(b.l, bm);
                _vnEccP521::mul(r, a.l, b.l);
                ASSERT_EQ(mp_mul(am, bm, want), MP_OKAY);
                expectResidue(r, want, "product");
                u64 alias[kL];
                std::memcpy(alias, a.l, sizeof alias);
                _vnEccP521::mul(alias, alias, b.l);
                EXPECT_EQ(std::memcmp(alias, r, sizeof r), 0) << "product into its own operand";
            }
        }
    }
}

// Differences at their bounds (minuend limbs below 2^62, subtrahend below
// 2^61 with its top limb below 2^60), halves of limbs below 2^62, sums, and the canonical form: the one
// number below p, p itself and 2^521 becoming 0 and 1.
TEST_F(P521Limbs, SumsDifferencesHalvesAndCanonicalForm)
{
    std::vector<Value> small = reduced();
    std::vector<Value> big = loose(62, 62), mid = loose(61, 60);
    for (const Value& v : small)
        big.push_back(v), mid.push_back(v);
    _vnMpInt inv2;
    mp_set(inv2, 2);
    ASSERT_EQ(mp_invmod(inv2, m_p, inv2), MP_OKAY);
    for (const Value& a : big) {
        SCOPED_TRACE(a.name);
        _vnMpInt am, want, got;
        fromLimbs(a.l, am);
        u64 r[kL];
        _vnEccP521::half(r, a.l);
        ASSERT_EQ(mp_mul(am, inv2, want), MP_OKAY);
        {
            _vnMpInt g, w;
            fromLimbs(r, g);
            ASSERT_EQ(mp_mod(g, m_p, g), MP_OKAY);
            ASSERT_EQ(mp_mod(want, m_p, w), MP_OKAY);
            EXPECT_EQ(mp_cmp(g, w), MP_EQ) << "half";
        }
        _vnEccP521::canonical(r, a.l);
        fromLimbs(r, got);
        ASSERT_EQ(mp_mod(am, m_p, want), MP_OKAY);
        EXPECT_EQ(mp_cmp(got, want), MP_EQ) << "canonical";
        u64 w[kL];
        _vnEccP521::toWords(w, a.l);
        u64 back[kL];
        _vnEccP521::fromWords(back, w);
        expectResidue(back, want, "words and back");
        for (const Value& b : mid) {
            SCOPED_TRACE(b.name);
            _vnMpInt bm;
            fromLimbs(b.l, bm);
            _vnEccP521::sub(r, a.l, b.l);
            ASSERT_EQ(mp_sub(am, bm, want), MP_OKAY);
            ASSERT_EQ(mp_mod(want, m_p, want), MP_OKAY);
            expectResidue(r, want, "difference");
        }
    }
    for (const Value& a : small)
        for (const Value& b : small) {
            u64 s[kL];
            _vnEccP521::add(s, a.l, b.l);
            _vnMpInt am, bm, want;
            fromLimbs(a.l, am);
            fromLimbs(b.l, bm);
            ASSERT_EQ(mp_add(am, bm, want), MP_OKAY);
            _vnMpInt g;
            fromLimbs(s, g);
            EXPECT_EQ(mp_cmp(g, want), MP_EQ) << a.name << " + " << b.name;
        }
}

// Montgomery products, squares and sums modulo P-521's order and two other
// odd moduli (one just below 2^521, one of 300 bits): a b 2^-522 mod n,
// fully reduced.
TEST_F(P521Limbs, MontgomeryProductsMatchBigNumbers)
{
    const _vnEccMath* curve = _vnEccMath::forCurve("secp521r1");
    ASSERT_NE(curve, nullptr);
    char order[200];
    ASSERT_EQ(mp_to_radix(&curve->order(), order, sizeof order, nullptr, 16), MP_OKAY);
    std::vector<std::string> moduli = { order };
    {
        _vnMpInt t;
        ASSERT_EQ(mp_2expt(t, 521), MP_OKAY);
        ASSERT_EQ(mp_sub_d(t, 3, t), MP_OKAY);
        char hex[200];
        ASSERT_EQ(mp_to_radix(t, hex, sizeof hex, nullptr, 16), MP_OKAY);
        moduli.push_back(hex);
        random(t, 38);
        ASSERT_EQ(mp_div_2d(t, 4, t, nullptr), MP_OKAY);
        if (!mp_isodd(&t.m())) {
            ASSERT_EQ(mp_add_d(t, 1, t), MP_OKAY);
        }
        ASSERT_EQ(mp_to_radix(t, hex, sizeof hex, nullptr, 16), MP_OKAY);
        moduli.push_back(hex);
    }
    for (const std::string& hex : moduli) {
        SCOPED_TRACE(hex);
        _vnMpInt n, rinv, t;
        ASSERT_EQ(mp_read_radix(n, hex.c_str(), 16), MP_OKAY);
        ASSERT_TRUE(mp_isodd(&n.m()));
        u64 nw[kL];
        toWords(n, nw);
        _vnEccMont58 m;
        ASSERT_TRUE(m.init(nw));
        ASSERT_EQ(mp_2expt(rinv, 522), MP_OKAY);
        ASSERT_EQ(mp_invmod(rinv, n, rinv), MP_OKAY);
        std::vector<Value> vals;
        for (u64 d : { 0, 1, 2 }) {
            mp_set(t, (mp_digit)d);
            add(vals, "small " + std::to_string(d), t);
            ASSERT_EQ(mp_sub_d(n, (mp_digit)(d + 1), t), MP_OKAY);
            add(vals, "n - " + std::to_string(d + 1), t);
        }
        for (int i = 0; i < 20; ++i) {
            random(t, 66);
            ASSERT_EQ(mp_mod(t, n, t), MP_OKAY);
            add(vals, "random " + std::to_string(i), t);
        }
        for (const Value& a : vals) {
            SCOPED_TRACE(a.name);
            _vnMpInt am, want, got;
            fromLimbs(a.l, am);
            u64 r[kL];
            m.sqr(r, a.l);
            ASSERT_EQ(mp_mulmod(am, am, n, want), MP_OKAY);
            ASSERT_EQ(mp_mulmod(want, rinv, n, want), MP_OKAY);
            fromLimbs(r, got);
            EXPECT_EQ(mp_cmp(got, want), MP_EQ) << "square";
            for (const Value& b : vals) {
                SCOPED_TRACE(b.name);
                _vnMpInt bm;
                fromLimbs(b.l, bm);
                m.mul(r, a.l, b.l);
                ASSERT_EQ(mp_mulmod(am, bm, n, want), MP_OKAY);
                ASSERT_EQ(mp_mulmod(want, rinv, n, want), MP_OKAY);
                fromLimbs(r, got);
                EXPECT_EQ(mp_cmp(got, want), MP_EQ) << "product";
                m.add(r, a.l, b.l);
                ASSERT_EQ(mp_addmod(am, bm, n, want), MP_OKAY);
                fromLimbs(r, got);
                EXPECT_EQ(mp_cmp(got, want), MP_EQ) << "sum";
            }
        }
    }
    // An even modulus or one of 521 bits and more has no such field.
    u64 even[kL] = { 2 }, wide[kL] = { 1, 0, 0, 0, 0, 0, 0, 0, 1ull << 9 };
    _vnEccMont58 m;
    EXPECT_FALSE(m.init(even));
    EXPECT_FALSE(m.init(wide));
}

// The nine-word division-step inverse against LibTomMath's for P-521's
// prime and order and random odd moduli of 521 bits down to 65: inputs 1,
// 2, m - 1, m - 2, powers of two across the limb edges and random ones; 0
// gives 0, and an even modulus or one of 521 bits is refused.
TEST_F(P521Limbs, DivisionStepInverseMatchesBigNumbers)
{
    const _vnEccMath* curve = _vnEccMath::forCurve("secp521r1");
    ASSERT_NE(curve, nullptr);
    std::vector<const mp_int*> fixed = { &curve->prime(), &curve->order() };
    std::vector<std::unique_ptr<_vnMpInt>> moduli;
    for (const mp_int* x : fixed) {
        moduli.emplace_back(new _vnMpInt());
        ASSERT_EQ(mp_copy(x, *moduli.back()), MP_OKAY);
    }
    for (int bits : { 521, 520, 400, 300, 65 }) {
        moduli.emplace_back(new _vnMpInt());
        _vnMpInt& m = *moduli.back();
        _vnMpInt top, one;
        mp_set(one, 1);
        random(m, 66);
        ASSERT_EQ(mp_mod_2d(m, bits, m), MP_OKAY);
        ASSERT_EQ(mp_2expt(top, bits - 1), MP_OKAY);
        ASSERT_EQ(mp_or(m, top, m), MP_OKAY);
        ASSERT_EQ(mp_or(m, one, m), MP_OKAY);
    }
    for (auto& mp : moduli) {
        const _vnMpInt& m = *mp;
        SCOPED_TRACE(mp_count_bits(&m.m()));
        u64 mw[kL];
        toWords(m, mw);
        _vnEccInv9Mod mod;
        ASSERT_TRUE(_vnEccInv9Setup(mw, mod));
        std::vector<std::unique_ptr<_vnMpInt>> xs;
        auto add = [&]() -> _vnMpInt& {
            xs.emplace_back(new _vnMpInt());
            return *xs.back();
        };
        mp_set(add(), 1);
        mp_set(add(), 2);
        ASSERT_EQ(mp_sub_d(m, 1, add()), MP_OKAY);
        ASSERT_EQ(mp_sub_d(m, 2, add()), MP_OKAY);
        for (int bit : { 61, 62, 63, 64, 124, 248, 496, 519 })
            if (bit < mp_count_bits(&m.m())) {
                ASSERT_EQ(mp_2expt(add(), bit), MP_OKAY);
            }
        for (int i = 0; i < 16; ++i) {
            _vnMpInt& x = add();
            random(x, 66);
            ASSERT_EQ(mp_mod(x, m, x), MP_OKAY);
        }
        for (auto& x : xs) {
            _vnMpInt want, got, g;
            ASSERT_EQ(mp_gcd(*x, m, g), MP_OKAY);
            if (mp_cmp_d(g, 1) != MP_EQ || mp_iszero(&x->m()))
                continue;
            ASSERT_EQ(mp_invmod(*x, m, want), MP_OKAY);
            u64 xw[kL], rw[kL];
            toWords(*x, xw);
            _vnEccInv9(rw, xw, mod);
            u64 ww[kL];
            toWords(want, ww);
            EXPECT_EQ(std::memcmp(rw, ww, sizeof rw), 0);
            _vnEccInv9(xw, xw, mod);
            EXPECT_EQ(std::memcmp(xw, ww, sizeof xw), 0) << "into its own input";
        }
        u64 zero[kL] = {}, rz[kL];
        _vnEccInv9(rz, zero, mod);
        EXPECT_EQ(std::memcmp(rz, zero, sizeof rz), 0);
    }
    u64 even[kL] = { 2 }, wide[kL] = { 1, 0, 0, 0, 0, 0, 0, 0, 1ull << 9 };
    _vnEccInv9Mod mod;
    EXPECT_FALSE(_vnEccInv9Setup(even, mod));
    EXPECT_FALSE(_vnEccInv9Setup(wide, mod));
}

}  // namespace
