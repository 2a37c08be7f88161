// The fixed-width ECC engine on its fast paths (the 4-word assembly, the
// P-521 reduction, the division-step inverse) against its portable code and
// against big-number arithmetic, on every named curve: multiples of the base
// point and of other points, the double multiple of a signature check and
// its x comparison, the order-field products of ECDSA; then signatures and
// ECDH secrets on each path against openssl with keys openssl made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "crypto/CpuFeatures.h"
#include "crypto/vnHash.h"
#include "crypto/vnPrngR250.h"
#include "pubkey/VornMp.h"
#include "pubkey/vnEccCurve.h"
#include "pubkey/vnEccInverse4.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnEccMath.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

struct Curve {
    const char* name;     // the library's
    const char* openssl;  // openssl's ec_paramgen_curve
};

const Curve kCurves[] = {
    { "secp256r1", "P-256" },
    { "secp384r1", "P-384" },
    { "secp521r1", "P-521" },
    { "secp256k1", "secp256k1" },
};

std::string curveName(const testing::TestParamInfo<int>& i) { return kCurves[i.param].name; }

// Runs body(fast) on the fast path, then on the portable one, and puts the
// process's choice back.
template <class Body>
void onBothPaths(Body body)
{
    const bool was = cpuPortable();
    for (bool portable : { false, true }) {
        SCOPED_TRACE(portable ? "portable" : "fast");
        cpuSetPortable(portable);
        body(!portable);
    }
    cpuSetPortable(was);
}

bool samePoint(const _vnEccPoint& a, const _vnEccPoint& b)
{
    return mp_cmp(a.x, b.x) == MP_EQ && mp_cmp(a.y, b.y) == MP_EQ;
}

class EccFast : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_m = _vnEccMath::forCurve(kCurves[GetParam()].name);
        ASSERT_NE(m_m, nullptr);
        ASSERT_EQ(mp_copy(&m_m->gx(), m_g.x), MP_OKAY);
        ASSERT_EQ(mp_copy(&m_m->gy(), m_g.y), MP_OKAY);
        mp_set(m_g.z, 1);
    }

    void random(_vnMpInt& out, unsigned extraBytes = 0)
    {
        DataBuffer rnd;
        ASSERT_TRUE(m_prng.prng_read((unsigned)(m_m->orderBits() + 7) / 8 + extraBytes, rnd, m_log));
        ASSERT_TRUE(VornMp::from_bytes(out, rnd.getData2(), rnd.getSize()));
    }

    // Scalars that reach the corners: 1, 2, n - 1, n - 2j, single bits at and
    // past window edges, the comb's top digits, a long run of ones, and
    // random ones.
    void scalars(std::vector<std::unique_ptr<_vnMpInt>>& out)
    {
        const mp_int& n = m_m->order();
        auto add = [&]() -> _vnMpInt& {
            out.emplace_back(new _vnMpInt());
            return *out.back();
        };
        mp_set(add(), 1);
        mp_set(add(), 2);
        ASSERT_EQ(mp_sub_d(&n, 1, add()), MP_OKAY);
        // n - 2j: the last signed digit j meets an accumulator equal to j P.
        for (int j : { 1, 2, 7, 16 })
            ASSERT_EQ(mp_sub_d(&n, (mp_digit)(2 * j), add()), MP_OKAY);
        for (int bit : { 4, 5, 63, 64, 255, m_m->orderBits() - 2 })
            ASSERT_EQ(mp_2expt(add(), bit), MP_OKAY);
        // The base-point comb's signed 6-bit digits at its top windows (and
        // the one below them): a lone digit, n minus it (a run of negative
        // digits below a full top), and digits -31 and then +1 with ones
        // below.
        const int bits = m_m->orderBits();
        for (int w = (bits - 7) / 6; 6 * w < bits; ++w) {
            _vnMpInt& lone = add();
            ASSERT_EQ(mp_2expt(lone, 6 * w), MP_OKAY);
            ASSERT_EQ(mp_sub(&n, lone, add()), MP_OKAY);
            if (6 * w + 6 < bits) {
                _vnMpInt& mixed = add();
                ASSERT_EQ(mp_2expt(mixed, 6 * w + 5), MP_OKAY);
                ASSERT_EQ(mp_add(mixed, lone, mixed), MP_OKAY);
                ASSERT_EQ(mp_sub_d(mixed, 1, mixed), MP_OKAY);
            }
        }
        _vnMpInt& ones = add();
        ASSERT_EQ(mp_2expt(ones, m_m->orderBits() - 1), MP_OKAY);
        ASSERT_EQ(mp_sub_d(ones, 1, ones), MP_OKAY);
        for (int i = 0; i < 12; ++i)
            random(add());
    }

    const _vnEccMath* m_m = nullptr;
    _vnEccPoint m_g;
    _vnPrngR250 m_prng;
    LogNull m_log;
};

// d G, e (d G), d G + e Q and the x check of a signature agree on both
// paths, and with the other forms of the same multiple: d (e G) = (d e) G.
TEST_P(EccFast, MultiplesAgreeOnBothPaths)
{
    const mp_int& n = m_m->order();
    std::vector<std::unique_ptr<_vnMpInt>> ds;
    scalars(ds);
    _vnMpInt e;
    for (size_t i = 0; i < ds.size(); ++i) {
        SCOPED_TRACE(i);
        const mp_int& d = *ds[i];
        random(e);
        _vnMpInt de, sum, r, wrongR;
        ASSERT_EQ(mp_mulmod(&d, e, &n, de), MP_OKAY);
        _vnEccPoint res[2][5];
        onBothPaths([&](bool fast) {
            _vnEccPoint* out = res[fast ? 0 : 1];
            ASSERT_TRUE(m_m->mulBase(d, out[0]));
            EXPECT_TRUE(m_m->isOnCurve(out[0]));
            ASSERT_TRUE(m_m->mulPoint(e, out[0], out[1]));  // e d G
            ASSERT_TRUE(m_m->mulBase(de, out[2]));
            EXPECT_TRUE(samePoint(out[1], out[2]));
            ASSERT_TRUE(m_m->mulPoint(d, m_g, out[3]));
            EXPECT_TRUE(samePoint(out[3], out[0]));
            // d G + e (d G) = (d + d e) G, also as the x of a signature check.
            ASSERT_TRUE(m_m->mul2(d, m_g, e, out[0], out[4]));
            _vnEccPoint ref;
            ASSERT_EQ(mp_addmod(&d, de, &n, sum), MP_OKAY);
            ASSERT_TRUE(m_m->mulBase(sum, ref));
            EXPECT_TRUE(samePoint(out[4], ref));
            ASSERT_EQ(mp_mod(out[4].x, &n, r), MP_OKAY);
            ASSERT_EQ(mp_add_d(r, 1, wrongR), MP_OKAY);
            ASSERT_EQ(mp_mod(wrongR, &n, wrongR), MP_OKAY);
            bool match = false;
            ASSERT_TRUE(m_m->mul2MatchesX(d, m_g, e, out[0], r, match));
            EXPECT_TRUE(match);
            ASSERT_TRUE(m_m->mul2MatchesX(d, m_g, e, out[0], wrongR, match));
            EXPECT_FALSE(match);
        });
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(samePoint(res[0][k], res[1][k])) << "result " << k;
    }
}

// A sum at infinity (d G + (n - d) G) fails mul2 and matches no r; the
// point -G (y = p - gy) works as an input like any other.
TEST_P(EccFast, InfinityAndNegatedBase)
{
    const mp_int& n = m_m->order();
    _vnMpInt d, nd, one;
    random(d);
    ASSERT_EQ(mp_mod(d, &n, d), MP_OKAY);
    ASSERT_EQ(mp_sub(&n, d, nd), MP_OKAY);
    mp_set(one, 1);
    onBothPaths([&](bool) {
        _vnEccPoint R;
        bool match = true;
        EXPECT_FALSE(m_m->mul2(d, m_g, nd, m_g, R));
        ASSERT_TRUE(m_m->mul2MatchesX(d, m_g, nd, m_g, one, match));
        EXPECT_FALSE(match);
        _vnEccPoint negG, viaNeg, ref;
        ASSERT_EQ(mp_copy(m_g.x, negG.x), MP_OKAY);
        ASSERT_EQ(mp_sub(&m_m->prime(), m_g.y, negG.y), MP_OKAY);
        mp_set(negG.z, 1);
        EXPECT_TRUE(m_m->isOnCurve(negG));
        ASSERT_TRUE(m_m->mulPoint(d, negG, viaNeg));
        ASSERT_TRUE(m_m->mulBase(nd, ref));
        EXPECT_TRUE(samePoint(viaNeg, ref));
    });
}

// Coordinates past p name the same residues but are not the point's
// encoding: G with x + p or y + p, p itself and 2^(64 words) - 1 are
// refused on both paths (the P-521 product meets numbers of 576 bits here).
TEST_P(EccFast, CoordinatesAtOrAboveThePrimeAreRefused)
{
    const mp_int& p = m_m->prime();
    onBothPaths([&](bool) {
        EXPECT_TRUE(m_m->isOnCurve(m_g));
        _vnEccPoint bad;
        ASSERT_EQ(mp_add(m_g.x, &p, bad.x), MP_OKAY);
        ASSERT_EQ(mp_copy(m_g.y, bad.y), MP_OKAY);
        mp_set(bad.z, 1);
        EXPECT_FALSE(m_m->isOnCurve(bad)) << "x + p";
        ASSERT_EQ(mp_copy(m_g.x, bad.x), MP_OKAY);
        ASSERT_EQ(mp_add(m_g.y, &p, bad.y), MP_OKAY);
        EXPECT_FALSE(m_m->isOnCurve(bad)) << "y + p";
        ASSERT_EQ(mp_copy(&p, bad.x), MP_OKAY);
        EXPECT_FALSE(m_m->isOnCurve(bad)) << "x = p";
        const int words = (mp_count_bits(&p) + 63) / 64;
        ASSERT_EQ(mp_2expt(bad.x, 64 * words), MP_OKAY);
        ASSERT_EQ(mp_sub_d(bad.x, 1, bad.x), MP_OKAY);
        EXPECT_FALSE(m_m->isOnCurve(bad)) << "all ones";
    });
}

// The order-field products of ECDSA against LibTomMath's: a b mod n, k^-1
// and s = k^-1 (e + r d) mod n, with e as long as the words allow.
TEST_P(EccFast, OrderProductsMatchBigNumbers)
{
    const mp_int& n = m_m->order();
    std::vector<std::unique_ptr<_vnMpInt>> ks;
    scalars(ks);
    for (size_t i = 0; i < ks.size(); ++i) {
        SCOPED_TRACE(i);
        _vnMpInt k, e, r, d, ref, t, kinv;
        ASSERT_EQ(mp_mod(*ks[i], &n, k), MP_OKAY);
        random(e);
        random(r);
        ASSERT_EQ(mp_mod(r, &n, r), MP_OKAY);
        random(d);
        ASSERT_EQ(mp_mod(d, &n, d), MP_OKAY);
        ASSERT_EQ(mp_invmod(k, &n, kinv), MP_OKAY);
        ASSERT_EQ(mp_mulmod(r, d, &n, t), MP_OKAY);
        ASSERT_EQ(mp_addmod(t, e, &n, t), MP_OKAY);
        ASSERT_EQ(mp_mulmod(kinv, t, &n, ref), MP_OKAY);
        _vnMpInt prodRef;
        ASSERT_EQ(mp_mulmod(e, r, &n, prodRef), MP_OKAY);
        onBothPaths([&](bool) {
            _vnMpInt s, inv, prod;
            ASSERT_TRUE(m_m->signScalar(k, e, r, d, s));
            EXPECT_EQ(mp_cmp(s, ref), MP_EQ);
            ASSERT_TRUE(m_m->invOrder(k, inv));
            EXPECT_EQ(mp_cmp(inv, kinv), MP_EQ);
            ASSERT_TRUE(m_m->mulOrder(e, r, prod));
            EXPECT_EQ(mp_cmp(prod, prodRef), MP_EQ);
        });
    }
    _vnMpInt zero, one, s;
    mp_set(one, 1);
    EXPECT_FALSE(m_m->signScalar(zero, one, one, one, s));
    EXPECT_FALSE(m_m->signScalar(n, one, one, one, s));
    EXPECT_FALSE(m_m->signScalar(one, one, n, one, s));
}

INSTANTIATE_TEST_SUITE_P(Curves, EccFast, testing::Range(0, 4), curveName);

// The division-step inverse against LibTomMath's for the primes and orders
// of the 4-word curves and for random odd moduli of every length up to 256
// bits (a full top word, a short one): inputs 1, 2, m - 1, m - 2, powers
// of two and random ones; 0 gives 0.
TEST(EccInverse4, MatchesBigNumbers)
{
    _vnPrngR250 prng;
    LogNull log;
    auto toMp = [](const uint64_t w[4], _vnMpInt& out) {
        unsigned char be[32];
        for (int i = 0; i < 32; ++i)
            be[31 - i] = (unsigned char)(w[i / 8] >> (8 * (i % 8)));
        ASSERT_TRUE(VornMp::from_bytes(out, be, 32));
    };
    auto toW = [](const mp_int& x, uint64_t w[4]) {
        unsigned char be[32] = {};
        size_t n = mp_ubin_size(&x);
        ASSERT_LE(n, 32u);
        ASSERT_EQ(mp_to_ubin(&x, be + 32 - n, n, nullptr), MP_OKAY);
        for (int i = 0; i < 4; ++i) {
            w[i] = 0;
            for (int b = 0; b < 8; ++b)
                w[i] |= (uint64_t)be[31 - 8 * i - b] << (8 * b);
        }
    };
    std::vector<std::string> moduli;
    for (const char* name : { "secp256r1", "secp256k1" }) {
        const _vnEccMath* m = _vnEccMath::forCurve(name);
        ASSERT_NE(m, nullptr);
        for (const mp_int* x : { &m->prime(), &m->order() }) {
            StringBuffer hex;
            ASSERT_TRUE(VornMp::to_hex(*x, hex));
            moduli.push_back(hex.getString());
        }
    }
    for (int bits : { 3, 64, 65, 130, 200, 255, 256, 256 }) {
        DataBuffer rnd;
        ASSERT_TRUE(prng.prng_read(32, rnd, log));
        _vnMpInt m, top, one;
        mp_set(one, 1);
        ASSERT_TRUE(VornMp::from_bytes(m, rnd.getData2(), 32));
        ASSERT_EQ(mp_mod_2d(m, bits, m), MP_OKAY);
        ASSERT_EQ(mp_2expt(top, bits - 1), MP_OKAY);
        ASSERT_EQ(mp_or(m, top, m), MP_OKAY);
        ASSERT_EQ(mp_or(m, one, m), MP_OKAY);
        StringBuffer hex;
        ASSERT_TRUE(VornMp::to_hex(m, hex));
        moduli.push_back(hex.getString());
    }
    for (const std::string& hex : moduli) {
        SCOPED_TRACE(hex);
        _vnMpInt m;
        ASSERT_TRUE(VornMp::from_hex(m, hex.c_str()));
        uint64_t mw[4];
        toW(m, mw);
        _vnEccInv4Mod mod;
        ASSERT_TRUE(_vnEccInv4Setup(mw, mod));
        std::vector<std::unique_ptr<_vnMpInt>> xs;
        auto add = [&]() -> _vnMpInt& {
            xs.emplace_back(new _vnMpInt());
            return *xs.back();
        };
        mp_set(add(), 1);
        mp_set(add(), 2);
        ASSERT_EQ(mp_sub_d(m, 1, add()), MP_OKAY);
        ASSERT_EQ(mp_sub_d(m, 2, add()), MP_OKAY);
        for (int bit : { 1, 61, 62, 63, 64, 124, 186, 248, 255 })
            if (bit < mp_count_bits(m)) {
                ASSERT_EQ(mp_2expt(add(), bit), MP_OKAY);
            }
        for (int i = 0; i < 300; ++i) {
            DataBuffer rnd;
            ASSERT_TRUE(prng.prng_read(40, rnd, log));
            _vnMpInt& x = add();
            ASSERT_TRUE(VornMp::from_bytes(x, rnd.getData2(), 40));
            ASSERT_EQ(mp_mod(x, m, x), MP_OKAY);
        }
        for (size_t i = 0; i < xs.size(); ++i) {
            const _vnMpInt& x = *xs[i];
            _vnMpInt want, got;
            if (mp_invmod(x, m, want) != MP_OKAY)
                continue;  // not invertible for a composite modulus
            uint64_t xw[4], rw[4];
            toW(x, xw);
            _vnEccInv4(rw, xw, mod);
            toMp(rw, got);
            EXPECT_EQ(mp_cmp(got, want), MP_EQ) << "input " << i;
        }
        const uint64_t zero[4] = {};
        uint64_t rw[4] = { 1, 1, 1, 1 };
        _vnEccInv4(rw, zero, mod);
        EXPECT_EQ(rw[0] | rw[1] | rw[2] | rw[3], 0u);
    }
    const uint64_t even[4] = { 2, 0, 0, 1 };
    _vnEccInv4Mod mod;
    EXPECT_FALSE(_vnEccInv4Setup(even, mod));
}

// RFC 5903's P-256 exchange (its 8.1): i G and r G are the published
// points, and on each path both sides reach the published x of i r G.
TEST(EccEcdhKnownAnswer, P256)
{
    const _vnEccMath* m = _vnEccMath::forCurve("secp256r1");
    ASSERT_NE(m, nullptr);
    struct Side {
        const char *d, *x, *y;
    };
    const Side sides[2] = {
        { "C88F01F510D9AC3F70A292DAA2316DE544E9AAB8AFE84049C62A9C57862D1433",
          "DAD0B65394221CF9B051E1FECA5787D098DFE637FC90B9EF945D0C3772581180",
          "5271A0461CDB8252D61F1C456FA3E59AB1F45B33ACCF5F58389E0577B8990BB3" },
        { "C6EF9C5D78AE012A011164ACB397CE2088685D8F06BF9BE0B283AB46476BEE53",
          "D12DFB5289C8D4F81208B70270398C342296970A0BCCB74C736FC7554494BF63",
          "56FBF3CA366CC23E8157854C13C58D6AAC23F046ADA30F8353E74F33039872AB" },
    };
    _vnMpInt d[2], shared;
    _vnEccPoint pub[2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_TRUE(VornMp::from_hex(d[s], sides[s].d));
        ASSERT_TRUE(VornMp::from_hex(pub[s].x, sides[s].x));
        ASSERT_TRUE(VornMp::from_hex(pub[s].y, sides[s].y));
        mp_set(pub[s].z, 1);
    }
    ASSERT_TRUE(VornMp::from_hex(shared, "D6840F6B42F6EDAFD13116E0E12565202FEF8E9ECE7DCE03812464D04B9442DE"));
    onBothPaths([&](bool) {
        for (int s = 0; s < 2; ++s) {
            SCOPED_TRACE(s);
            _vnEccPoint P, Z;
            ASSERT_TRUE(m->mulBase(d[s], P));
            EXPECT_TRUE(samePoint(P, pub[s]));
            ASSERT_TRUE(m->isOnCurve(pub[1 - s]));
            ASSERT_TRUE(m->mulPoint(d[s], pub[1 - s], Z));
            EXPECT_EQ(mp_cmp(Z.x, shared), MP_EQ);
        }
    });
}

// Keys openssl made; on each path the library signs what openssl verifies,
// verifies what openssl signs, and both sides derive the same ECDH secret
// whichever side holds which private key.
class EccFastOpenssl : public testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        if (!haveTool("openssl"))
            GTEST_SKIP() << "no openssl";
        const Curve& c = kCurves[GetParam()];
        for (const char* who : { "a", "b" })
            ASSERT_TRUE(sh(std::string("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:") + c.openssl +
                           " -out '" + m_s.path(std::string(who) + ".pem") + "'"));
        ASSERT_TRUE(sh("openssl pkey -in '" + m_s.path("a.pem") + "' -pubout -out '" + m_s.path("a_pub.pem") + "'"));
        RecordingLog log;
        ASSERT_TRUE(loadKeyFile(m_s.path("a.pem"), m_a, true, log)) << log.text;
        ASSERT_TRUE(loadKeyFile(m_s.path("b.pem"), m_b, true, log)) << log.text;
        ASSERT_NE(m_a.getEccKey_careful(), nullptr);
        ASSERT_NE(m_b.getEccKey_careful(), nullptr);
    }
    Scratch m_s;
    _vnPublicKey m_a, m_b;
    _vnPrngR250 m_prng;
};

TEST_P(EccFastOpenssl, SignaturesBothWays)
{
    _vnEccKey& a = *m_a.getEccKey_careful();
    DataBuffer digest;
    _vnHash::doHash((const unsigned char*)"fixed-width ECC", 15, 7, digest);
    writeDb(m_s.path("h"), digest);
    onBothPaths([&](bool fast) {
        const std::string tag = fast ? "fast" : "portable";
        RecordingLog log;
        for (int i = 0; i < 3; ++i) {
            DataBuffer sig;
            ASSERT_TRUE(a.signHash(digest.getData2(), digest.getSize(), m_prng, sig, log)) << log.text;
            writeDb(m_s.path("sig"), sig);
            EXPECT_TRUE(sh("openssl pkeyutl -verify -pubin -inkey '" + m_s.path("a_pub.pem") + "' -in '" +
                           m_s.path("h") + "' -sigfile '" + m_s.path("sig") + "'"))
                << tag;
            ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + m_s.path("a.pem") + "' -in '" + m_s.path("h") +
                           "' -out '" + m_s.path("osig") + "'"));
            DataBuffer osig;
            readDb(m_s.path("osig"), osig);
            bool valid = false;
            ASSERT_TRUE(a.verifyHash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(), valid,
                                     log));
            EXPECT_TRUE(valid) << tag << " " << log.text;
            DataBuffer bad;
            bad.append(digest.getData2(), digest.getSize());
            bad.getData2()[0] ^= 1;
            ASSERT_TRUE(a.verifyHash(osig.getData2(), osig.getSize(), bad.getData2(), bad.getSize(), valid, log));
            EXPECT_FALSE(valid) << tag;
        }
    });
}

TEST_P(EccFastOpenssl, EcdhBothWays)
{
    _vnEccKey& a = *m_a.getEccKey_careful();
    _vnEccKey& b = *m_b.getEccKey_careful();
    // openssl's secret from a's private key and b's public one.
    ASSERT_TRUE(sh("openssl pkey -in '" + m_s.path("b.pem") + "' -pubout -out '" + m_s.path("b_pub.pem") + "'"));
    ASSERT_TRUE(sh("openssl pkeyutl -derive -inkey '" + m_s.path("a.pem") + "' -peerkey '" + m_s.path("b_pub.pem") +
                   "' -out '" + m_s.path("z") + "'"));
    const std::string want = vorntest::toHex(vorntest::readFile(m_s.path("z")));
    // A key made here: openssl derives with its private key, the library
    // with openssl's.
    RecordingLog log;
    _vnPublicKey mine;
    mine.initNewKey(3);
    StringBuffer name(kCurves[GetParam()].name);
    ASSERT_TRUE(mine.getEccKey_careful()->generateNewKey(name, m_prng, log));
    DataBuffer der;
    ASSERT_TRUE(mine.toPrivKeyDer(false, der, log));
    writeDb(m_s.path("mine.der"), der);
    ASSERT_TRUE(sh("openssl pkeyutl -derive -keyform DER -inkey '" + m_s.path("mine.der") + "' -peerkey '" +
                   m_s.path("a_pub.pem") + "' -out '" + m_s.path("z2") + "'"));
    const std::string want2 = vorntest::toHex(vorntest::readFile(m_s.path("z2")));
    onBothPaths([&](bool fast) {
        const std::string tag = fast ? "fast" : "portable";
        DataBuffer ab, ba, am;
        ASSERT_TRUE(a.sharedSecret(b, ab, log)) << log.text;
        ASSERT_TRUE(b.sharedSecret(a, ba, log)) << log.text;
        EXPECT_EQ(vorntest::hexOf(ab), want) << tag;
        EXPECT_EQ(vorntest::hexOf(ba), want) << tag;
        ASSERT_TRUE(mine.getEccKey_careful()->sharedSecret(a, am, log)) << log.text;
        EXPECT_EQ(vorntest::hexOf(am), want2) << tag;
    });
}

// Peers openssl made, a dozen a curve: on each path every secret the
// library derives with a's private key is the one openssl derives, and each
// peer derives it back from a's public key.
TEST_P(EccFastOpenssl, EcdhManyPeers)
{
    const int kPeers = 12;
    const std::string p = "'" + m_s.path("p") + "'$i";
    ASSERT_TRUE(sh("for i in $(seq " + std::to_string(kPeers) +
                   "); do openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:" + kCurves[GetParam()].openssl +
                   " -out " + p + ".pem && openssl pkey -in " + p + ".pem -pubout -out " + p +
                   ".pub && openssl pkeyutl -derive -inkey '" + m_s.path("a.pem") + "' -peerkey " + p +
                   ".pub -out " + p + ".z || exit 1; done"));
    _vnEccKey& a = *m_a.getEccKey_careful();
    RecordingLog log;
    for (int i = 1; i <= kPeers; ++i) {
        SCOPED_TRACE(i);
        _vnPublicKey holder;
        const std::string base = m_s.path("p") + std::to_string(i);
        ASSERT_TRUE(loadKeyFile(base + ".pem", holder, true, log)) << log.text;
        _vnEccKey& peer = *holder.getEccKey_careful();
        const std::string want = vorntest::toHex(vorntest::readFile(base + ".z"));
        onBothPaths([&](bool fast) {
            DataBuffer ap, pa;
            ASSERT_TRUE(a.sharedSecret(peer, ap, log)) << log.text;
            ASSERT_TRUE(peer.sharedSecret(a, pa, log)) << log.text;
            EXPECT_EQ(vorntest::hexOf(ap), want) << (fast ? "fast" : "portable");
            EXPECT_EQ(vorntest::hexOf(pa), want) << (fast ? "fast" : "portable");
        });
    }
}

INSTANTIATE_TEST_SUITE_P(Curves, EccFastOpenssl, testing::Range(0, 4), curveName);

}  // namespace
