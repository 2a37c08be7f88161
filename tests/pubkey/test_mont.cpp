// The fixed-width Montgomery arithmetic on each path (portable code, BMI2
// mulx code without and with ADX, AVX-512 IFMA, and the IFMA code on the
// scalar model of its instructions on any CPU): exponentiation against
// LibTomMath's mp_exptmod on random odd moduli of every word count up to
// 8192 bits, the paths against each other, against libcrypto's BIGNUM
// arithmetic on its own random numbers, against openssl on RSA keys it
// made (raw private and public operations) and on its FFDHE keys
// (y = g^x), the edge values,
// mulmod, the IFMA carry pass and the model's instructions, and the trace
// of a secret exponentiation, which must not depend on the exponent's bits.
#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <cctype>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "crypto/CpuFeatures.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMont.h"
#include "pubkey/VornMontIfmaOps.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"

namespace {

// The portable code; mulx without ADX (and without AVX2, so the table is
// scanned a word at a time); mulx with ADX rows (and the AVX2 table scan),
// which CPUs with AVX-512 take only with it hidden; AVX-512 IFMA; the
// IFMA code on the scalar model of its instructions, on any CPU (the
// other sizes on the CPU's own path).
enum Path { kPortable, kMulx, kAdx, kIfma, kIfmaModel };

const char* pathName(Path p)
{
    switch (p) {
    case kPortable: return "portable";
    case kMulx: return "bmi2-mulx";
    case kAdx: return "bmi2-adx";
    case kIfma: return "avx512-ifma";
    default: return "ifma-model";
    }
}

unsigned hiddenBy(Path p)
{
    switch (p) {
    case kMulx: return CPU_AVX512IFMA | CPU_ADX | CPU_AVX2;
    case kAdx: return CPU_AVX512 | CPU_AVX512IFMA;
    default: return 0;
    }
}

// Selects a path for the life of the object; false from available() when
// the CPU lacks it.
class PathScope {
public:
    explicit PathScope(Path p) : m_was(cpuPortable()), m_mask(cpuLimitFeatures(~hiddenBy(p)))
    {
        cpuSetPortable(p == kPortable);
        VornMont::emulateIfmaForTests(p == kIfmaModel);
    }
    ~PathScope()
    {
        VornMont::emulateIfmaForTests(false);
        cpuSetPortable(m_was);
        cpuLimitFeatures(m_mask);
    }
    static bool available(Path p)
    {
        PathScope s(p);
        switch (p) {
        case kPortable: return !VornMont::fastPath() && !VornMont::ifmaPath();
        case kMulx: return VornMont::fastPath() && !VornMont::adxPath() && !VornMont::ifmaPath();
        case kAdx: return VornMont::adxPath() && !VornMont::ifmaPath();
        case kIfma: return VornMont::ifmaPath();
        default: return true;
        }
    }

private:
    bool m_was;
    unsigned m_mask;
};

std::vector<Path> paths()
{
    std::vector<Path> out;
    for (Path p : { kPortable, kMulx, kAdx, kIfma, kIfmaModel })
        if (PathScope::available(p))
            out.push_back(p);
    return out;
}

// Unoptimized or with a sanitizer.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MONT_TEST_SLOW_BUILD 1
#endif
#endif
#if !defined(__OPTIMIZE__) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MONT_TEST_SLOW_BUILD 1
#endif
#ifdef MONT_TEST_SLOW_BUILD
const bool kSlowBuild = true;
#else
const bool kSlowBuild = false;
#endif

// Whether a test runs an exponent of the modulus's length, secret or
// public, on path p. The IFMA model takes about a third of a second for a
// 4096-bit exponent optimized, ten times that unoptimized with the
// sanitizers: above 1024 bits it takes long exponents secret only (short
// public ones still run), and in such a build none above 2048 bits (short
// ones, the carry pass at every width and the optimized build's runs
// still cover those widths).
bool longSecret(Path p, int bits) { return !(p == kIfmaModel && kSlowBuild && bits > 2048); }
bool longPublic(Path p, int bits) { return !(p == kIfmaModel && bits > 1024); }

// A random number of exactly `bits` bits (top bit set), odd if asked.
void randomBits(std::mt19937_64& rng, int bits, bool odd, mp_int& out)
{
    std::vector<unsigned char> b((bits + 7) / 8);
    for (auto& c : b)
        c = (unsigned char)rng();
    const int topBits = bits - 8 * ((int)b.size() - 1);
    b[0] &= (unsigned char)((1u << topBits) - 1);
    b[0] |= (unsigned char)(1u << (topBits - 1));
    if (odd)
        b.back() |= 1;
    ASSERT_EQ(mp_from_ubin(&out, b.data(), b.size()), MP_OKAY);
}

std::string hexOf(const mp_int& a)
{
    StringBuffer sb;
    VornMp::to_hex(a, sb);
    return sb.getString();
}

void fromHex(const std::string& hex, mp_int& out) { ASSERT_TRUE(VornMp::from_hex(out, hex.c_str())); }

// Reference: LibTomMath's own exponentiation.
std::string reference(const mp_int& b, const mp_int& e, const mp_int& m)
{
    _vnMpInt r;
    EXPECT_EQ(mp_exptmod(&b, &e, &m, r), MP_OKAY);
    return hexOf(r);
}

std::string mont(const mp_int& b, const mp_int& e, const mp_int& m, bool secret)
{
    _vnMpInt r;
    EXPECT_TRUE(VornMont::exptmod(b, e, m, r, secret));
    return hexOf(r);
}

TEST(Mont, RandomModuliAgainstLibTomMathOnEachPath)
{
    std::mt19937_64 rng(20261229);
    // Every word count from 1 to 20 (the loop code and the unrolled 16), then the
    // sizes RSA, DSA and DH use, and odd bit counts between; 28 and 30
    // words for the table scan's seven-register pass.
    std::vector<int> sizes;
    for (int w = 1; w <= 20; ++w)
        sizes.push_back(64 * w - (w % 3) * 7);
    // The bit counts at both ends of each IFMA width (16, 24, 32, 48 and 64 words).
    for (int b : { 512, 961, 1023, 1024, 1473, 1535, 1536, 1792, 1900, 2048, 2047, 1985, 3009, 3071, 3072, 4033,
                   4095, 4096, 6144, 8192 })
        sizes.push_back(b);
    for (int bits : sizes) {
        SCOPED_TRACE("modulus bits " + std::to_string(bits));
        _vnMpInt m, b, e, small, huge;
        randomBits(rng, bits, true, m);
        randomBits(rng, bits + 5, false, b);  // above the modulus: reduced first
        // Above p R, where the reduction alone would not do: divided first.
        randomBits(rng, 2 * bits + 70, false, huge);
        // Large exponents cost seconds at 8192 bits under the sanitizers.
        randomBits(rng, bits > 4096 ? 512 : bits, false, e);
        randomBits(rng, 17, true, small);
        const std::string wantBig = reference(b, e, m), wantSmall = reference(b, small, m);
        const std::string wantHuge = reference(huge, small, m);
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            EXPECT_EQ(mont(huge, small, m, true), wantHuge);
            if (longSecret(p, bits)) {
                EXPECT_EQ(mont(b, e, m, true), wantBig);
            }
            if (longPublic(p, bits)) {
                EXPECT_EQ(mont(b, e, m, false), wantBig);
            }
            EXPECT_EQ(mont(b, small, m, true), wantSmall);
            EXPECT_EQ(mont(b, small, m, false), wantSmall);
        }
    }
}

// Both CRT halves at once (interleaved on IFMA) against LibTomMath, for
// prime-sized moduli of RSA-2048 and -3072 and around, exponents of one word length
// and of two (which run one after the other), bases above the moduli;
// with the moduli's constants kept as a key keeps them too, through new
// moduli of the same and of other sizes (made again) and after a wipe.
TEST(Mont, TwoExponentiationsAgainstLibTomMathOnEachPath)
{
    std::mt19937_64 rng(4242);
    VornMont::Kept kept1, kept2;
    struct Case {
        const char* name;
        int bits1, bits2, exp1, exp2;
    };
    for (const Case& c : { Case{ "rsa-2048 halves", 1024, 1024, 1024, 1023 }, Case{ "short moduli", 961, 1000, 990, 960 },
                           Case{ "exponent lengths differ", 1024, 1024, 1024, 900 },
                           Case{ "moduli of two sizes", 1024, 1536, 1024, 1024 }, Case{ "one-word exponents", 1024, 1024, 64, 40 },
                           Case{ "rsa-3072 halves", 1536, 1536, 1536, 1535 },
                           Case{ "short 1536-bit-class moduli", 1473, 1500, 1480, 1473 },
                           Case{ "one modulus below the 1536-bit class", 1472, 1536, 1472, 1472 },
                           Case{ "1536-bit class, exponent lengths differ", 1536, 1535, 1536, 1400 } }) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 3; ++round) {
            _vnMpInt m1, m2, b, e1, e2;
            randomBits(rng, c.bits1, true, m1);
            randomBits(rng, c.bits2, true, m2);
            randomBits(rng, c.bits2 + 3, false, b);
            randomBits(rng, c.exp1, false, e1);
            randomBits(rng, c.exp2, false, e2);
            const std::string want1 = reference(b, e1, m1), want2 = reference(b, e2, m2);
            for (Path p : paths()) {
                SCOPED_TRACE(pathName(p));
                PathScope scope(p);
                _vnMpInt o1, o2;
                ASSERT_TRUE(VornMont::exptmod2(b, e1, m1, o1, b, e2, m2, o2));
                EXPECT_EQ(hexOf(o1), want1);
                EXPECT_EQ(hexOf(o2), want2);
                // Kept constants are the 64-bit word code's, which the
                // model path runs only where the other paths do too.
                if (p == kIfmaModel)
                    continue;
                for (int use = 0; use < 2; ++use) {
                    SCOPED_TRACE(use ? "constants kept" : "constants made");
                    _vnMpInt k1, k2;
                    ASSERT_TRUE(VornMont::exptmod2(b, e1, m1, k1, b, e2, m2, k2, &kept1, &kept2));
                    EXPECT_EQ(hexOf(k1), want1);
                    EXPECT_EQ(hexOf(k2), want2);
                }
            }
            if (round == 1) {
                kept1.wipe();
                kept2.wipe();
            }
        }
    }
}

// mulmod against LibTomMath's mp_mulmod on each path: random odd moduli
// of the sizes RSA's n takes and of a few words, factors below the
// modulus, above it and negative, the same modulus again (R^2 from the
// thread's cache), an even modulus (LibTomMath's), and the result over an
// input.
TEST(Mont, MulmodAgainstLibTomMathOnEachPath)
{
    std::mt19937_64 rng(77);
    for (int bits : { 64, 190, 1024, 2047, 2048, 3072, 4096, 8192 }) {
        SCOPED_TRACE("modulus bits " + std::to_string(bits));
        _vnMpInt m, even, a, b, big, neg;
        randomBits(rng, bits, true, m);
        randomBits(rng, bits, false, even);
        ASSERT_EQ(mp_mul_2(even, even), MP_OKAY);
        randomBits(rng, bits - 1, false, a);
        randomBits(rng, bits - 3, false, b);
        randomBits(rng, bits + 9, false, big);
        ASSERT_EQ(mp_neg(b, neg), MP_OKAY);
        struct Pair {
            const char* name;
            const mp_int *x, *y, *mod;
        };
        const Pair pairs[] = { { "below", &a.m(), &b.m(), &m.m() }, { "square", &a.m(), &a.m(), &m.m() },
                               { "above", &big.m(), &b.m(), &m.m() }, { "negative", &neg.m(), &a.m(), &m.m() },
                               { "even modulus", &a.m(), &b.m(), &even.m() } };
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            for (const Pair& c : pairs) {
                SCOPED_TRACE(c.name);
                _vnMpInt want;
                ASSERT_EQ(mp_mulmod(c.x, c.y, c.mod, want), MP_OKAY);
                for (int again = 0; again < 2; ++again) {
                    _vnMpInt got;
                    ASSERT_TRUE(VornMont::mulmod(*c.x, *c.y, *c.mod, got));
                    EXPECT_EQ(hexOf(got), hexOf(want));
                }
            }
            _vnMpInt x, want;
            ASSERT_EQ(mp_mulmod(a, b, m, want), MP_OKAY);
            ASSERT_EQ(mp_copy(a, x), MP_OKAY);
            ASSERT_TRUE(VornMont::mulmod(x, b, m, x));
            EXPECT_EQ(hexOf(x), hexOf(want));
        }
    }
}

// libcrypto's BIGNUM for a LibTomMath number and back, through big-endian
// bytes; its hex without leading zeros, as VornMp::to_hex writes it.
class Bn {
public:
    Bn() : m_v(BN_new()) {}
    explicit Bn(const mp_int& a) : m_v(BN_new())
    {
        std::vector<unsigned char> b(mp_ubin_size(&a) + 1);
        size_t n = 0;
        EXPECT_EQ(mp_to_ubin(&a, b.data(), b.size(), &n), MP_OKAY);
        BN_bin2bn(b.data(), (int)n, m_v);
    }
    ~Bn() { BN_free(m_v); }
    Bn(const Bn&) = delete;
    Bn& operator=(const Bn&) = delete;
    BIGNUM* get() const { return m_v; }
    void toMp(mp_int& out) const
    {
        std::vector<unsigned char> b((size_t)BN_num_bytes(m_v) + 1);
        const int n = BN_bn2bin(m_v, b.data());
        ASSERT_EQ(mp_from_ubin(&out, b.data(), (size_t)n), MP_OKAY);
    }
    std::string hex() const
    {
        char* h = BN_bn2hex(m_v);
        std::string s = h;
        OPENSSL_free(h);
        const size_t nz = s.find_first_not_of('0');
        return nz == std::string::npos ? "0" : s.substr(nz);
    }

private:
    BIGNUM* m_v;
};

// Moduli drawn by libcrypto (top bit set, odd) of every size the RSA, DSA
// and DH code meets, odd bit counts beside them, and the shapes that push
// the carries: all ones, and 2^(k-1) + 1. Bases from BN_rand_range, 0, 1
// and m - 1; exponents of the modulus's length (on the random base), e =
// 65537 and 3, and a short random one. exptmod with the exponent secret and public, mulmod,
// and exptmod2 on two moduli, on each path, against
// BN_mod_exp_mont_consttime, BN_mod_exp and BN_mod_mul.
TEST(Mont, AgainstLibcryptoOnEachPath)
{
    BN_CTX* ctx = BN_CTX_new();
    ASSERT_NE(ctx, nullptr);
    for (int bits : { 512, 768, 1023, 1024, 1473, 1536, 2047, 2048, 3071, 3072, 4095, 4096 }) {
        // Above 2048 bits one random modulus and all ones: time.
        for (int shape = 0; shape < (bits > 2048 ? 2 : 4); ++shape) {
            SCOPED_TRACE("modulus bits " + std::to_string(bits) + " shape " + std::to_string(shape));
            Bn m, m2, base, eFull, eShort;
            if (shape == 1) {
                for (int i = 0; i < bits; ++i)
                    BN_set_bit(m.get(), i);
            }
            else if (shape == 2) {
                BN_set_bit(m.get(), bits - 1);
                BN_set_bit(m.get(), 0);
            }
            else {
                ASSERT_EQ(BN_rand(m.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
            }
            ASSERT_EQ(BN_rand(m2.get(), bits, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD), 1);
            ASSERT_EQ(BN_rand_range(base.get(), m.get()), 1);
            ASSERT_EQ(BN_rand(eFull.get(), bits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), 1);
            ASSERT_EQ(BN_rand(eShort.get(), 160, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY), 1);
            Bn e65537, e3, zero, one, top;
            BN_set_word(e65537.get(), 65537);
            BN_set_word(e3.get(), 3);
            BN_set_word(one.get(), 1);
            BN_copy(top.get(), m.get());
            BN_sub_word(top.get(), 1);
            _vnMpInt mm, mm2;
            m.toMp(mm);
            m2.toMp(mm2);
            struct Exp {
                const char* name;
                const Bn* e;
            };
            const Exp exps[] = { { "full", &eFull }, { "65537", &e65537 }, { "3", &e3 }, { "short", &eShort } };
            struct Base {
                const char* name;
                const Bn* b;
            };
            const Base bases[] = { { "random", &base }, { "0", &zero }, { "1", &one }, { "m-1", &top } };
            for (Path p : paths()) {
                SCOPED_TRACE(pathName(p));
                PathScope scope(p);
                for (const Base& b : bases) {
                    SCOPED_TRACE(std::string("base ") + b.name);
                    _vnMpInt mb;
                    b.b->toMp(mb);
                    for (const Exp& e : exps) {
                        // The full-length exponent on the random base only: time.
                        if (e.e == &eFull && b.b != &base)
                            continue;
                        SCOPED_TRACE(std::string("exponent ") + e.name);
                        Bn want;
                        ASSERT_EQ(BN_mod_exp_mont_consttime(want.get(), b.b->get(), e.e->get(), m.get(), ctx, nullptr), 1);
                        _vnMpInt me;
                        e.e->toMp(me);
                        if (e.e != &eFull || longSecret(p, bits)) {
                            EXPECT_EQ(mont(mb, me, mm, true), want.hex());
                        }
                        if (e.e != &eFull || longPublic(p, bits)) {
                            EXPECT_EQ(mont(mb, me, mm, false), want.hex());
                        }
                    }
                    Bn prod;
                    ASSERT_EQ(BN_mod_mul(prod.get(), b.b->get(), base.get(), m.get(), ctx), 1);
                    _vnMpInt mr, got;
                    base.toMp(mr);
                    ASSERT_TRUE(VornMont::mulmod(mb, mr, mm, got));
                    EXPECT_EQ(hexOf(got), prod.hex());
                }
                // Two moduli of one size and one exponent, as RSA's CRT
                // halves run (interleaved where the path has that).
                if (!longPublic(p, bits))
                    continue;
                Bn want1, want2;
                ASSERT_EQ(BN_mod_exp_mont_consttime(want1.get(), base.get(), eFull.get(), m2.get(), ctx, nullptr), 1);
                ASSERT_EQ(BN_mod_exp_mont_consttime(want2.get(), base.get(), eFull.get(), m.get(), ctx, nullptr), 1);
                _vnMpInt mb, e1, o1, o2;
                base.toMp(mb);
                eFull.toMp(e1);
                ASSERT_TRUE(VornMont::exptmod2(mb, e1, mm2, o1, mb, e1, mm, o2));
                EXPECT_EQ(hexOf(o1), want1.hex());
                EXPECT_EQ(hexOf(o2), want2.hex());
            }
        }
    }
    BN_CTX_free(ctx);
}

// The word and byte conversions at the edges against LibTomMath's own, for
// lengths around every digit and word boundary, leading zero bytes included,
// and around 1024 bytes, where the conversion's words leave the stack.
TEST(Mont, ConversionsAgainstLibTomMath)
{
    std::mt19937_64 rng(5);
    std::vector<size_t> lengths;
    for (size_t len = 0; len <= 140; ++len)
        lengths.push_back(len);
    for (size_t len : { 1016, 1023, 1024, 1025, 1031, 1032, 1040 })
        lengths.push_back(len);
    for (size_t len : lengths) {
        SCOPED_TRACE("bytes " + std::to_string(len));
        std::vector<unsigned char> b(len);
        for (auto& c : b)
            c = (unsigned char)rng();
        if (len > 2 && len % 5 == 0)
            b[0] = 0;
        _vnMpInt mine, theirs;
        ASSERT_TRUE(VornMp::from_bytes(mine, b.data(), (unsigned)len));
        ASSERT_EQ(mp_from_ubin(theirs, b.data(), len), MP_OKAY);
        ASSERT_EQ(mp_cmp(mine, theirs), MP_EQ);
        DataBuffer out;
        out.append("x", 1);
        ASSERT_TRUE(VornMp::append_to_db(theirs, out));
        std::vector<unsigned char> want(mp_ubin_size(theirs));
        size_t written = 0;
        if (!want.empty()) {
            ASSERT_EQ(mp_to_ubin(theirs, want.data(), want.size(), &written), MP_OKAY);
        }
        ASSERT_EQ(out.getSize(), 1 + want.size());
        EXPECT_TRUE(std::equal(want.begin(), want.end(), out.getData2() + 1));
        // Words: exactly enough fit, one fewer does not.
        const size_t words = (mp_count_bits(theirs) + 63) / 64;
        std::vector<uint64_t> w(words + 1);
        ASSERT_TRUE(VornMont::toWords(theirs, w.data(), words + 1));
        EXPECT_EQ(w[words], 0u);
        if (words > 0) {
            EXPECT_FALSE(VornMont::toWords(theirs, w.data(), words - 1));
        }
    }
}

// The carries of extreme words: a modulus of all ones, one just above a
// power of two, bases at 0, 1, p-1, exponents 0, 1, 2 and p-1's length;
// for 1024 bits and the other IFMA widths (1536, 3072, 4096 and 4095).
TEST(Mont, EdgeValues)
{
    struct Case {
        std::string name, mod, base, exp;
    };
    // 2^e + add as hex.
    auto pow2 = [](int e, int add) {
        _vnMpInt v, a;
        EXPECT_EQ(mp_2expt(v, e), MP_OKAY);
        mp_set_u32(&a.m(), (uint32_t)std::abs(add));
        EXPECT_EQ(add < 0 ? mp_sub(v, a, v) : mp_add(v, a, v), MP_OKAY);
        return hexOf(v);
    };
    std::vector<Case> cases;
    for (int bits : { 1024, 1536, 3072, 4095, 4096 }) {
        const std::string k = std::to_string(bits), ones = pow2(bits, -1), onesLess1 = pow2(bits, -2);
        const std::string justAbove = pow2(bits, 1), power = pow2(bits, 0), halfUp = pow2(bits - 1, 1);
        cases.push_back({ "2^" + k + "-1 base p-1", ones, onesLess1, ones });
        cases.push_back({ "2^" + k + "-1 base 0", ones, "0", "3" });
        cases.push_back({ "2^" + k + "-1 exponent 0", ones, "1234", "0" });
        cases.push_back({ "2^" + k + "-1 exponent 1", ones, "1234", "1" });
        cases.push_back({ "2^" + k + "-1 exponent 2", ones, onesLess1, "2" });
        cases.push_back({ "2^" + k + "+1 base 1", justAbove, "1", ones });
        cases.push_back({ "2^" + k + "+1 base p-1", justAbove, power, "10001" });
        // The smallest odd modulus of the width.
        cases.push_back({ "2^" + std::to_string(bits - 1) + "+1 base p-1", halfUp, pow2(bits - 1, 0), ones });
    }
    cases.push_back({ "modulus 3", "3", "2", "FFFFFFFFFFFFFFFFFFFF" });
    cases.push_back({ "one-word modulus", "FFFFFFFFFFFFFFC5", "FFFFFFFFFFFFFFC4", "FFFFFFFFFFFFFFC4" });
    cases.push_back({ "two-word modulus base above", "100000000000000000000000000000001", std::string(256, 'F'), "65" });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _vnMpInt m, b, e;
        fromHex(c.mod, m);
        fromHex(c.base, b);
        fromHex(c.exp, e);
        const std::string want = reference(b, e, m);
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            const bool isShort = mp_count_bits(e) < 64;
            if (isShort || longSecret(p, mp_count_bits(m))) {
                EXPECT_EQ(mont(b, e, m, true), want);
            }
            if (isShort || longPublic(p, mp_count_bits(m))) {
                EXPECT_EQ(mont(b, e, m, false), want);
            }
        }
    }
}

// Negative bases reduce into [0, p); even moduli, a negative exponent and
// moduli above 8192 bits go to LibTomMath; the result may overwrite an input.
TEST(Mont, OtherInputsAndAliasing)
{
    std::mt19937_64 rng(7);
    _vnMpInt m, b, e, neg;
    randomBits(rng, 1024, true, m);
    randomBits(rng, 1000, false, b);
    randomBits(rng, 1024, false, e);
    ASSERT_EQ(mp_neg(b, neg), MP_OKAY);
    EXPECT_EQ(mont(neg, e, m, true), reference(neg, e, m));

    _vnMpInt even, big;
    randomBits(rng, 1024, false, even);
    ASSERT_EQ(mp_mul_2(even, even), MP_OKAY);
    EXPECT_EQ(mont(b, e, even, true), reference(b, e, even));
    randomBits(rng, VornMont::kMaxBits + 64, true, big);
    _vnMpInt small;
    randomBits(rng, 40, false, small);
    EXPECT_EQ(mont(b, small, big, false), reference(b, small, big));

    const std::string want = reference(b, e, m);
    _vnMpInt x;
    ASSERT_EQ(mp_copy(b, x), MP_OKAY);
    ASSERT_TRUE(VornMont::exptmod(x, e, m, x, true));
    EXPECT_EQ(hexOf(x), want);
    ASSERT_EQ(mp_copy(m, x), MP_OKAY);
    ASSERT_TRUE(VornMont::exptmod(b, e, x, x, true));
    EXPECT_EQ(hexOf(x), want);
}

// The IFMA path's carry pass against a scalar carry loop, on lanes that
// random products almost never give: carries that run through long
// stretches of limbs of all ones (2^52 - 1), across lane 64 (where the
// lane masks of the 80-lane width go on in a second word), lanes just at
// and above 2^52, lanes with high bits set, and the top lane's carry,
// which is dropped; for every width, on the model and on the CPU's IFMA.
TEST(Mont, IfmaCarryPassAgainstScalarCarries)
{
    const uint64_t ones = ((uint64_t)1 << 52) - 1;
    std::mt19937_64 rng(52);
    struct Case {
        const char* name;
        std::vector<uint64_t> (*make)(size_t count, std::mt19937_64& rng);
    };
    const Case cases[] = {
        { "carry from lane 0 through all ones",
          [](size_t count, std::mt19937_64&) {
              std::vector<uint64_t> l(count, ((uint64_t)1 << 52) - 1);
              l[0] = (uint64_t)1 << 52;
              return l;
          } },
        { "first-pass carry into a run of ones",
          [](size_t count, std::mt19937_64&) {
              std::vector<uint64_t> l(count, ((uint64_t)1 << 52) - 1);
              l[3] = ((uint64_t)1 << 62) + 5;
              l[count / 2] = 7;
              return l;
          } },
        { "carry into a run of ones across lane 64",
          [](size_t count, std::mt19937_64& r) {
              std::vector<uint64_t> l(count);
              for (auto& x : l)
                  x = r() & ((((uint64_t)1 << 52) - 1) >> 1);
              for (size_t i = count / 2; i < count - 1; ++i)
                  l[i] = ((uint64_t)1 << 52) - 1;
              l[count / 2 - 1] = ((uint64_t)1 << 52) + 1;
              return l;
          } },
        { "all ones, no carry in",
          [](size_t count, std::mt19937_64&) { return std::vector<uint64_t>(count, ((uint64_t)1 << 52) - 1); } },
        { "every lane at 2^52",
          [](size_t count, std::mt19937_64&) { return std::vector<uint64_t>(count, (uint64_t)1 << 52); } },
        { "top lane carries out",
          [](size_t count, std::mt19937_64&) {
              std::vector<uint64_t> l(count, 0);
              l[count - 1] = ((uint64_t)1 << 60) | 3;
              l[count - 2] = ((uint64_t)1 << 53);
              return l;
          } },
        { "random runs of ones between high lanes",
          [](size_t count, std::mt19937_64& r) {
              std::vector<uint64_t> l(count);
              for (auto& x : l) {
                  const unsigned kind = (unsigned)(r() % 4);
                  x = kind == 0 ? ((uint64_t)1 << 52) - 1
                      : kind == 1 ? (r() >> 1)
                      : kind == 2 ? ((uint64_t)1 << 52) + (r() % 4096)
                                  : (r() & (((uint64_t)1 << 52) - 1));
              }
              return l;
          } },
    };
    for (Path p : { kIfma, kIfmaModel }) {
        if (!PathScope::available(p))
            continue;
        SCOPED_TRACE(pathName(p));
        PathScope scope(p);
        for (size_t count : { (size_t)24, (size_t)32, (size_t)40, (size_t)64, (size_t)80 }) {
            for (const Case& c : cases) {
                for (int round = 0; round < (std::string(c.name).rfind("random", 0) == 0 ? 200 : 1); ++round) {
                    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(count) + " lanes");
                    std::vector<uint64_t> lanes = c.make(count, rng), want(count);
                    unsigned __int128 carry = 0;
                    for (size_t i = 0; i < count; ++i) {
                        const unsigned __int128 v = (unsigned __int128)lanes[i] + carry;
                        want[i] = (uint64_t)v & ones;
                        carry = v >> 52;
                    }
                    ASSERT_TRUE(VornMont::ifmaCarryPass(lanes.data(), count));
                    ASSERT_EQ(lanes, want);
                }
            }
        }
        std::vector<uint64_t> lanes(48, 1);
        EXPECT_FALSE(VornMont::ifmaCarryPass(lanes.data(), lanes.size()));
    }
    if (!PathScope::available(kIfma)) {
        std::vector<uint64_t> lanes(24, 1);
        EXPECT_FALSE(VornMont::ifmaCarryPass(lanes.data(), lanes.size())) << "IFMA code off";
    }
}

using vornmont::ifma::ModelOps;

#ifdef VN_MONT_IFMA
// Every modelled operation of the lane policy O on a, b and c (8 lanes
// each) and the mask k, the results one after the other in out (15
// vectors). With the instructions' target for both policies, so that it
// runs only where the CPU has IFMA.
const size_t kOpsResults = 15;
template <class O>
VN_IFMA_TARGET void opsResults(const uint64_t* a, const uint64_t* b, const uint64_t* c, unsigned k, uint64_t* out)
{
    const typename O::Vec va = O::load(a), vb = O::load(b), vc = O::load(c);
    const typename O::Mask m = (typename O::Mask)k;
    O::store(out, O::madd52lo(vc, va, vb));
    O::store(out + 8, O::madd52hi(vc, va, vb));
    O::store(out + 16, O::template alignr<1>(va, vb));
    O::store(out + 24, O::template alignr<7>(va, vb));
    O::store(out + 32, O::add(va, vb));
    O::store(out + 40, O::andv(va, vb));
    O::store(out + 48, O::template srli<52>(va));
    O::store(out + 56, O::maskAdd(vc, m, va, vb));
    O::store(out + 64, O::maskBlend(m, va, vb));
    O::store(out + 72, O::maskSet1(vc, m, b[3]));
    O::store(out + 80, O::set1(a[5]));
    O::store(out + 88, O::zero());
    uint64_t* w = out + 96;
    w[0] = O::cmpgt(va, vb);
    w[1] = O::cmpeq(va, vc);
    w[2] = O::lane0(va);
    w[3] = O::lane1(va);
    for (size_t i = 4; i < 8 * (kOpsResults - 12); ++i)
        w[i] = 0;
}
#endif

// The scalar model of the IFMA instructions on known answers: 52-bit
// products of edge values ((2^52 - 1)^2 = 2^104 - 2^53 + 1: low half 1,
// high half 2^52 - 2), the inputs' top 12 bits ignored, the sum wrapping
// at 2^64, valignq by 1 and 7, unsigned compares and the masked forms;
// then on random lanes against the instructions where the CPU has them.
TEST(Mont, IfmaModelAgainstKnownAnswersAndTheInstructions)
{
    using M = ModelOps;
    const uint64_t l52 = ((uint64_t)1 << 52) - 1;
    const uint64_t a[8] = { l52, ~(uint64_t)0, (uint64_t)1 << 52, (uint64_t)1 << 51, l52, 3, (uint64_t)1 << 26, l52 };
    const uint64_t b[8] = { l52, l52 | ((uint64_t)0xABC << 52), 7, (uint64_t)1 << 51, 2, 5, (uint64_t)1 << 26, 1 };
    const uint64_t c[8] = { 0, 0, 0, 0, ~(uint64_t)0, 10, 0, 0 };
    const M::Vec va = M::load(a), vb = M::load(b), vc = M::load(c);
    const M::Vec lo = M::madd52lo(vc, va, vb), hi = M::madd52hi(vc, va, vb);
    const uint64_t wantLo[8] = { 1, 1, 0, 0, l52 - 2, 25, 0, l52 };
    const uint64_t wantHi[8] = { l52 - 1, l52 - 1, 0, (uint64_t)1 << 50, 0, 10, 1, 0 };
    for (size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE("lane " + std::to_string(i));
        EXPECT_EQ(lo.l[i], wantLo[i]);
        EXPECT_EQ(hi.l[i], wantHi[i]);
    }
    uint64_t n[16];
    for (size_t i = 0; i < 16; ++i)
        n[i] = 100 + i;
    const M::Vec low = M::load(n), high = M::load(n + 8);
    const M::Vec by1 = M::alignr<1>(high, low), by7 = M::alignr<7>(high, low);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(by1.l[i], 101 + i);
        EXPECT_EQ(by7.l[i], 107 + i);
    }
    // Greater in lanes 1, 2, 4 and 7; equal in 0, 3 and 6.
    EXPECT_EQ(M::cmpgt(va, vb), 0x96u);
    EXPECT_EQ(M::cmpeq(va, vb), 0x49u);
    EXPECT_EQ(M::cmpeq(va, va), 0xFFu);
    const M::Vec added = M::maskAdd(vc, 0x21, va, vb), blended = M::maskBlend(0x21, va, vb), set = M::maskSet1(vc, 0x21, 9);
    for (size_t i = 0; i < 8; ++i) {
        const bool on = (0x21 >> i) & 1;
        EXPECT_EQ(added.l[i], on ? a[i] + b[i] : c[i]);
        EXPECT_EQ(blended.l[i], on ? b[i] : a[i]);
        EXPECT_EQ(set.l[i], on ? 9u : c[i]);
    }
    EXPECT_EQ(M::srli<52>(va).l[1], 0xFFFu);
    EXPECT_EQ(M::lane0(va), l52);
    EXPECT_EQ(M::lane1(va), ~(uint64_t)0);
    // Dispatch never takes the model for the CPU's IFMA.
    const bool cpu = VornMont::ifmaPath();
    {
        PathScope scope(kIfmaModel);
        EXPECT_EQ(VornMont::ifmaPath(), cpu);
    }

#ifdef VN_MONT_IFMA
    if (!PathScope::available(kIfma))
        return;
    std::mt19937_64 rng(8);
    for (int round = 0; round < 1000; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        uint64_t x[8], y[8], z[8];
        for (size_t i = 0; i < 8; ++i) {
            const unsigned kind = (unsigned)(rng() % 4);
            x[i] = kind == 0 ? l52 : kind == 1 ? ~(uint64_t)0 : rng();
            y[i] = kind == 2 ? x[i] : rng();
            z[i] = rng() % 3 == 0 ? x[i] : rng();
        }
        const unsigned k = (unsigned)(rng() & 0xFF);
        std::vector<uint64_t> model(8 * kOpsResults), hw(8 * kOpsResults);
        opsResults<ModelOps>(x, y, z, k, model.data());
        opsResults<vornmont::ifma::HwOps>(x, y, z, k, hw.data());
        ASSERT_EQ(model, hw);
    }
#endif
}

// The events a secret exponentiation reports: squarings, products and the
// offsets of the table entries read.
struct Trace {
    std::vector<std::pair<int, size_t>> events;
    static void hook(void* ctx, int event, size_t offset)
    {
        static_cast<Trace*>(ctx)->events.emplace_back(event, offset);
    }
};

class TraceScope {
public:
    explicit TraceScope(Trace& t) { VornMont::setTraceHook(&Trace::hook, &t); }
    ~TraceScope() { VornMont::setTraceHook(nullptr, nullptr); }
};

// Two exponents of one word length, one dense and one nearly all zero
// windows (and zero top bits), give the same sequence of squarings,
// products and table reads on each path, for each window width.
TEST(Mont, SecretExponentTraceDoesNotDependOnTheBits)
{
    std::mt19937_64 rng(99);
    for (int bits : { 1024, 1536, 2048, 3072, 4096 }) {
        SCOPED_TRACE("modulus bits " + std::to_string(bits));
        _vnMpInt m, b, dense, sparse;
        randomBits(rng, bits, true, m);
        randomBits(rng, bits - 1, false, b);
        fromHex(std::string((size_t)bits / 4, 'F'), dense);
        fromHex("1" + std::string((size_t)bits / 4 - 2, '0') + "1", sparse);
        for (Path p : paths()) {
            if (!longSecret(p, bits))
                continue;
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            Trace a, c;
            {
                TraceScope t(a);
                mont(b, dense, m, true);
            }
            {
                TraceScope t(c);
                mont(b, sparse, m, true);
            }
            ASSERT_FALSE(a.events.empty());
            EXPECT_TRUE(a.events == c.events);
            size_t squares = 0, products = 0, reads = 0;
            for (auto& ev : a.events) {
                squares += ev.first == VornMont::kTraceSquare;
                products += ev.first == VornMont::kTraceMultiply;
                reads += ev.first == VornMont::kTraceRead;
            }
            // Every product reads the whole table (and so does the first window).
            EXPECT_EQ(reads % (products + 1), 0u);
            EXPECT_GE(squares, (size_t)bits - 8);
        }
    }
}

// The same for two exponentiations at once (RSA-2048 and -3072's CRT
// halves, interleaved on IFMA): a dense and a sparse exponent against the
// two swapped.
TEST(Mont, SecretExponentTraceOfTwoDoesNotDependOnTheBits)
{
    std::mt19937_64 rng(98);
    for (int bits : { 1024, 1536 }) {
        SCOPED_TRACE("moduli bits " + std::to_string(bits));
        _vnMpInt m1, m2, b, dense, sparse;
        randomBits(rng, bits, true, m1);
        randomBits(rng, bits - 5, true, m2);
        randomBits(rng, 2 * bits - 1, false, b);
        fromHex(std::string((size_t)bits / 4, 'F'), dense);
        fromHex("1" + std::string((size_t)bits / 4 - 2, '0') + "1", sparse);
        const std::string want1 = reference(b, dense, m1), want2 = reference(b, sparse, m2);
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            Trace a, c;
            _vnMpInt o1, o2;
            {
                TraceScope t(a);
                ASSERT_TRUE(VornMont::exptmod2(b, dense, m1, o1, b, sparse, m2, o2));
            }
            EXPECT_EQ(hexOf(o1), want1);
            EXPECT_EQ(hexOf(o2), want2);
            {
                TraceScope t(c);
                ASSERT_TRUE(VornMont::exptmod2(b, sparse, m1, o1, b, dense, m2, o2));
            }
            ASSERT_FALSE(a.events.empty());
            EXPECT_TRUE(a.events == c.events);
        }
    }
}

// openssl's RSA keys of each size: its raw private operation (m^d mod n)
// and ours, directly and by CRT, and back with e.
TEST(Mont, RsaRawOperationsAgainstOpenssl)
{
    if (!pktest::haveTool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    pktest::Scratch s;
    std::mt19937_64 rng(4242);
    for (int bits : { 1024, 1536, 2048, 3072, 4096 }) {
        SCOPED_TRACE("RSA-" + std::to_string(bits));
        const std::string key = s.path("k" + std::to_string(bits) + ".pem");
        ASSERT_TRUE(pktest::sh("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:" + std::to_string(bits) +
                               " -out '" + key + "'"));
        _vnPublicKey holder;
        LogNull log;
        ASSERT_TRUE(pktest::loadKeyFile(key, holder, true, log));
        rsa_key& rsa = *holder.getRsaKey_careful();
        // A message below n: one bit shorter.
        _vnMpInt msg;
        randomBits(rng, bits - 1, false, msg);
        DataBuffer mdb;
        ASSERT_TRUE(VornMp::to_fixed_db(msg, (unsigned)bits / 8, mdb));
        pktest::writeDb(s.path("m.bin"), mdb);
        ASSERT_TRUE(pktest::sh("openssl pkeyutl -decrypt -pkeyopt rsa_padding_mode:none -inkey '" + key + "' -in '" +
                               s.path("m.bin") + "' -out '" + s.path("s.bin") + "'"));
        std::vector<unsigned char> sig = vorntest::readFile(s.path("s.bin"));
        _vnMpInt want;
        ASSERT_TRUE(VornMp::from_bytes(want, sig.data(), (unsigned)sig.size()));
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            if (longSecret(p, bits)) {
                EXPECT_EQ(mont(msg, rsa.d, rsa.n, true), hexOf(want));
            }
            EXPECT_EQ(mont(want, rsa.e, rsa.n, false), hexOf(msg));
            // By CRT, as signing runs (both halves through exptmod2).
            DataBuffer crt;
            ASSERT_TRUE(Rsa2::exptmod(mdb.getData2(), mdb.getSize(), 1, rsa, false, crt, log));
            _vnMpInt got;
            ASSERT_TRUE(VornMp::from_bytes(got, crt.getData2(), crt.getSize()));
            EXPECT_EQ(hexOf(got), hexOf(want));
        }
    }
}

// The hex of a "name:" block of openssl's -text output (colon-separated
// bytes on the indented lines that follow).
std::string textBlock(const std::string& text, const std::string& name)
{
    size_t at = text.find("\n" + name + ":\n");
    if (at == std::string::npos)
        return "";
    std::string hex;
    for (size_t pos = text.find('\n', at + 1) + 1; pos < text.size() && text[pos] == ' ';) {
        size_t end = text.find('\n', pos);
        for (size_t i = pos; i < end; ++i)
            if (std::isxdigit((unsigned char)text[i]))
                hex += text[i];
        pos = end + 1;
    }
    return hex;
}

// openssl's FFDHE keys (RFC 7919 groups up to 8192 bits): its public value
// y against g^x from the private value.
TEST(Mont, FfdheKeysAgainstOpenssl)
{
    if (!pktest::haveTool("openssl"))
        GTEST_SKIP() << "openssl not installed";
    pktest::Scratch s;
    for (int bits : { 2048, 3072, 4096, 6144, 8192 }) {
        const std::string group = "ffdhe" + std::to_string(bits);
        SCOPED_TRACE(group);
        const std::string key = s.path(group + ".pem");
        std::string text, asn1;
        ASSERT_TRUE(pktest::sh("openssl genpkey -algorithm DH -pkeyopt group:" + group + " -out '" + key + "'"));
        ASSERT_TRUE(pktest::sh("openssl pkey -in '" + key + "' -text -noout", &text));
        ASSERT_TRUE(pktest::sh("openssl asn1parse -in '" + key + "'", &asn1));
        // The prime: the first INTEGER of the DH parameters.
        size_t at = asn1.find("d=3");
        ASSERT_NE(at, std::string::npos);
        at = asn1.find("INTEGER", at);
        size_t colon = asn1.find(':', at), eol = asn1.find('\n', at);
        ASSERT_LT(colon, eol);
        _vnMpInt prime, g, x, y;
        fromHex(asn1.substr(colon + 1, eol - colon - 1), prime);
        ASSERT_EQ(mp_count_bits(prime), bits);
        fromHex(textBlock("\n" + text, "private-key"), x);
        fromHex(textBlock("\n" + text, "public-key"), y);
        ASSERT_FALSE(x.isZero());
        mp_set_u32(&g.m(), 2);
        for (Path p : paths()) {
            SCOPED_TRACE(pathName(p));
            PathScope scope(p);
            EXPECT_EQ(mont(g, x, prime, true), hexOf(y));
        }
    }
}

}  // namespace
