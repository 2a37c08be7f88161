// The BMI2/ADX 4-word Montgomery product and square against big-number
// arithmetic (a b 2^-256 mod p) on the primes and orders of the 256-bit
// curves, edge values and random ones; and the ECC engine's multiples with
// the fast field code against the portable code.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "RecordingLog.h"
#include "crypto/CpuFeatures.h"
#include "crypto/vnPrngR250.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnEccCurve.h"
#include "pubkey/vnEccField4.h"
#include "pubkey/vnEccMath.h"

namespace {

using u64 = uint64_t;

// Goes through a right-aligned 32-byte big-endian buffer, so w[0] ends up as the least significant
// word: 0x0102 lands in buf[30] and buf[31] and gives w[0] = 0x0102, the rest 0. x has to be below
// 2^256; a longer one fails the test here and w is left unwritten.
void toWords(const mp_int& x, u64 w[4])
{
    unsigned char buf[32] = {};
    size_t size = mp_ubin_size(&x), written = 0;
    ASSERT_LE(size, sizeof buf);
    // Zero has a size of 0 bytes; the buffer then stays all zero and so do the words.
    if (size) {
        ASSERT_EQ(mp_to_ubin(&x, buf + 32 - size, size, &written), MP_OKAY);
    }
    for (int i = 0; i < 4; ++i) {
        w[i] = 0;
        for (int k = 0; k < 8; ++k)
            w[i] = (w[i] << 8) | buf[32 - 8 * i - 8 + k];
    }
}

// The inverse of toWords: byte k of word i, counted from the low end, goes to buf[31 - 8i - k], so
// w[0] fills the last eight bytes.
void fromWords(const u64 w[4], mp_int& x)
{
    unsigned char buf[32];
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 8; ++k)
            buf[32 - 8 * i - 1 - k] = (unsigned char)(w[i] >> (8 * k));
    ASSERT_EQ(mp_from_ubin(&x, buf, sizeof buf), MP_OKAY);
}

struct Modulus {
    const char* name;
    const char* hex;
    bool p256;  // the reduction for the P-256 prime's words
};

// The P-256 prime stands here twice, so that the special and the general reduction are both held
// to the same reference values. The flag may be true only for that prime's words.
const Modulus kModuli[] = {
    { "P-256 p", "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", true },
    { "P-256 p, general reduction", "FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", false },
    { "P-256 n", "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551", false },
    { "secp256k1 p", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F", false },
    { "secp256k1 n", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141", false },
    { "brainpoolP256r1 p", "A9FB57DBA1EEA9BC3E660A909D838D726E3BF623D52620282013481D1F6E5377", false },
};

// For each modulus the reference is a b mod p times 2^-256 mod p, worked out by LibTomMath. That
// result lies in 0..p-1 and the comparison is exact, so an output that is merely congruent, such
// as one still p too large, fails.
TEST(EccField4, FastProductAndSquareMatchBigNumbers)
{
    if (!_vnEcc4FastUsable())
        GTEST_SKIP() << "no BMI2/ADX on this CPU, or the portable code is forced";
    _vnPrngR250 prng;
    LogNull log;
    for (const Modulus& md : kModuli) {
        SCOPED_TRACE(md.name);
        _vnMpInt p, r, rinv, t;
        ASSERT_EQ(mp_read_radix(p, md.hex, 16), MP_OKAY);
        u64 pw[4];
        toWords(p, pw);
        // Newton's iteration for the inverse of p's low word mod 2^64. An odd word times 1 is
        // right in its lowest bit, and each round doubles the correct bits: 1, 2, 4 and so on,
        // reaching 64 after six rounds, with the seventh to spare. For the P-256 prime the low
        // word is -1, inv runs 1, 3, 15, 255 up to -1, and n0 becomes 1.
        u64 inv = 1;
        for (int i = 0; i < 7; ++i)
            inv *= 2 - pw[0] * inv;
        const u64 n0 = 0 - inv;
        ASSERT_EQ(mp_2expt(r, 256), MP_OKAY);
        ASSERT_EQ(mp_invmod(r, p, rinv), MP_OKAY);
        // Edge values: 0, 1, 2, p - 1, p - 2, the top word alone, all ones
        // below p's top word, 2^255 when below p; then random ones below p.
        std::vector<std::unique_ptr<_vnMpInt>> vals;
        // Stores a copy, since t is overwritten for the next value. Operands outside 0..p-1 are
        // dropped.
        auto push = [&](const _vnMpInt& v) {
            if (mp_cmp(v, p) == MP_LT && !mp_isneg(&v.m())) {
                vals.emplace_back(new _vnMpInt());
                ASSERT_EQ(mp_copy(v, *vals.back()), MP_OKAY);
            }
        };
        // Each d yields a pair, d and p - 1 - d: 0 with p - 1, 1 with p - 2, 2 with p - 3.
        for (int d : { 0, 1, 2 }) {
            mp_set(t, (mp_digit)d);
            push(t);
            ASSERT_EQ(mp_sub_d(p, (mp_digit)(d + 1), t), MP_OKAY);
            push(t);
        }
        ASSERT_EQ(mp_2expt(t, 255), MP_OKAY);
        push(t);
        ASSERT_EQ(mp_2expt(t, 192), MP_OKAY);
        ASSERT_EQ(mp_sub_d(t, 1, t), MP_OKAY);
        push(t);  // 2^192 - 1: the three low words all ones
        for (int i = 0; i < 40; ++i) {
            DataBuffer rnd;
            ASSERT_TRUE(prng.prng_read(32, rnd, log));
            ASSERT_TRUE(VornMp::from_bytes(t, rnd.getData2(), rnd.getSize()));
            ASSERT_EQ(mp_mod(t, p, t), MP_OKAY);
            push(t);
        }
        for (auto& a : vals) {
            u64 aw[4], out[4];
            toWords(*a, aw);
            _vnMpInt want, got;
            ASSERT_EQ(mp_mulmod(*a, *a, p, want), MP_OKAY);
            ASSERT_EQ(mp_mulmod(want, rinv, p, want), MP_OKAY);
            _vnEcc4Sqr(out, aw, pw, n0, md.p256);
            fromWords(out, got);
            ASSERT_EQ(mp_cmp(got, want), MP_EQ) << "square";
            // Runs over ordered pairs, so a b and b a are both tried, and a a goes through the
            // product code as well as the square.
            for (auto& b : vals) {
                u64 bw[4];
                toWords(*b, bw);
                ASSERT_EQ(mp_mulmod(*a, *b, p, want), MP_OKAY);
                ASSERT_EQ(mp_mulmod(want, rinv, p, want), MP_OKAY);
                _vnEcc4Mul(out, aw, bw, pw, n0, md.p256);
                fromWords(out, got);
                ASSERT_EQ(mp_cmp(got, want), MP_EQ) << "product";
                // A fresh copy, because the call overwrites its first operand while aw is still
                // needed for the next b.
                u64 alias[4] = { aw[0], aw[1], aw[2], aw[3] };
                _vnEcc4Mul(alias, alias, bw, pw, n0, md.p256);
                ASSERT_EQ(std::memcmp(alias, out, sizeof out), 0) << "product into its own operand";
            }
        }
    }
}

// Every multiplication path of the engine gives the same point whether the
// field runs the fast code or the portable code.
TEST(EccField4, EngineAgreesOnBothPaths)
{
    if (!_vnEcc4FastUsable())
        GTEST_SKIP() << "no BMI2/ADX on this CPU, or the portable code is forced";
    const bool wasPortable = cpuPortable();
    _vnPrngR250 prng;
    LogNull log;
    for (const char* name : { "secp256r1", "secp256k1", "secp384r1" }) {
        SCOPED_TRACE(name);
        const _vnEccMath* m = _vnEccMath::forCurve(name);
        ASSERT_NE(m, nullptr);
        _vnEccPoint G;
        ASSERT_EQ(mp_copy(&m->gx(), G.x), MP_OKAY);
        ASSERT_EQ(mp_copy(&m->gy(), G.y), MP_OKAY);
        mp_set(G.z, 1);
        for (int i = 0; i < 8; ++i) {
            DataBuffer rnd;
            ASSERT_TRUE(prng.prng_read((unsigned)(m->orderBits() + 7) / 8, rnd, log));
            _vnMpInt d, e, k, inv[2];
            ASSERT_TRUE(VornMp::from_bytes(d, rnd.getData2(), rnd.getSize()));
            // Neither d nor e is reduced mod n, so the multiplications may also meet scalars at or
            // above the order; only k, the input to invOrder, is reduced.
            ASSERT_EQ(mp_add_d(d, 3, e), MP_OKAY);
            ASSERT_EQ(mp_mod(d, &m->order(), k), MP_OKAY);
            _vnEccPoint base[2], point[2], pub[2];
            bool gotInv[2] = { false, false };
            for (int path = 0; path < 2; ++path) {
                cpuSetPortable(path == 1);
                // Each step feeds on the same path's last result: d G, then e d G, then d G + e (e
                // d G). A wrong point early on therefore carries through to the later ones.
                ASSERT_TRUE(m->mulBase(d, base[path]));
                ASSERT_TRUE(m->mulPoint(e, base[path], point[path]));
                ASSERT_TRUE(m->mul2(d, G, e, point[path], pub[path]));
                EXPECT_TRUE(m->isOnCurve(pub[path]));
                // Zero has no inverse, so k = 0 counts as no result on both paths.
                gotInv[path] = !mp_iszero(&k.m()) && m->invOrder(k, inv[path]);
            }
            // Restored ahead of the comparisons, as a failing ASSERT there leaves the test at
            // once.
            cpuSetPortable(wasPortable);
            // q points at the first of a pair, so q[0] is the fast path's result and q[1] the
            // portable one's.
            for (const _vnEccPoint* q : { &base[0], &point[0], &pub[0] }) {
                EXPECT_EQ(mp_cmp(q[0].x, q[1].x), MP_EQ);
                EXPECT_EQ(mp_cmp(q[0].y, q[1].y), MP_EQ);
            }
            ASSERT_EQ(gotInv[0], gotInv[1]);
            if (gotInv[0]) {
                EXPECT_EQ(mp_cmp(inv[0], inv[1]), MP_EQ);
            }
        }
    }
    cpuSetPortable(wasPortable);
}

}  // namespace
