// ECC on the four named curves against openssl: curve and point records,
// the point arithmetic on small multiples, keys that pass openssl's check,
// ECDSA both ways (hashes longer than the order cut to its length), ECDH
// secrets equal to openssl pkeyutl -derive, and points off the curve or
// bad signature values refused with a log entry.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "crypto/vnHash.h"
#include "crypto/vnPrngR250.h"
#include "pubkey/vnEccKey.h"
#include "pubkey/vnEccMath.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

// The tests with parameters use the row number as their parameter, so the rows and the values 0 to
// 3 given to the suite must stay in step.
const char* kCurveFiles[4][2] = { { "secp256r1", "ec_P-256.pem" },
                                  { "secp384r1", "ec_P-384.pem" },
                                  { "secp521r1", "ec_P-521.pem" },
                                  { "secp256k1", "ec_secp256k1.pem" } };

// The pointer belongs to holder and must not outlive it. A failed load is recorded, and callers
// still check for null before they use the key.
_vnEccKey* eccOf(_vnPublicKey& holder, const char* file)
{
    LogNull log;
    EXPECT_TRUE(loadKeyFile(fixture(file), holder, true, log));
    return holder.getEccKey_careful();
}

}  // namespace

TEST(EccCurves, NamesOidsAndSizes)
{
    // Names are matched without regard to case or outer spaces, and aliases end in one canonical
    // name. The field size is in whole bytes: 521 bits need 66, since 65 bytes hold just 520.
    struct Case {
        const char* name;
        const char* canonical;
        int fieldSize;
    } cases[] = { { " P-256 ", "secp256r1", 32 }, { "SECP256R1", "secp256r1", 32 }, { "prime256v1", "secp256r1", 32 },
                  { "p-384", "secp384r1", 48 },   { "P-521", "secp521r1", 66 },     { "secp256k1", "secp256k1", 32 } };
    for (const Case& c : cases) {
        _vnEccCurve curve;
        LogNull log;
        ASSERT_TRUE(curve.loadCurveByName(c.name, log)) << c.name;
        EXPECT_STREQ(curve.m_name.getString(), c.canonical);
        EXPECT_EQ(curve.m_fieldSize, c.fieldSize);
        _vnEccCurve byOid;
        // The OID found by name must lead back to the same curve, which ties the two lookups
        // together.
        ASSERT_TRUE(byOid.loadCurveByOid(curve.m_oid, log));
        EXPECT_STREQ(byOid.m_name.getString(), c.canonical);
    }
    // A near miss counts as unknown: "p256" lacks the hyphen of the accepted "P-256". A failed
    // lookup must also leave the curve empty.
    for (const char* bad : { "p256", "secp224r1", "" }) {
        _vnEccCurve curve;
        RecordingLog log;
        EXPECT_FALSE(curve.loadCurveByName(bad, log));
        EXPECT_TRUE(log.has("E:Unsupported ECC curve."));
        EXPECT_TRUE(curve.isEmpty());
    }
}

TEST(EccPoints, X963Forms)
{
    _vnEccPoint pt;
    LogNull log;
    // (1, 1) is not a point of a real curve. Export and load are given no curve, so they deal only
    // with the layout; membership is checked elsewhere.
    mp_set(pt.x, 1);
    mp_set(pt.y, 1);
    DataBuffer out;
    ASSERT_TRUE(pt.exportEccPoint(32, out, log));
    // One prefix byte and two coordinates of 32 bytes make 65. Each 1 is padded on the left to the
    // full width, so it sits in the last byte of its field, at index 32 for x and 64 for y.
    EXPECT_EQ(out.getSize(), 65u);
    EXPECT_EQ(out.getData2()[0], 4);
    EXPECT_EQ(out.getData2()[32], 1);
    EXPECT_EQ(out.getData2()[64], 1);
    _vnEccPoint back;
    ASSERT_TRUE(back.loadEccPoint(out, log));
    EXPECT_EQ(mp_cmp(back.x, pt.x), MP_EQ);
    DataBuffer withZero;
    // One zero byte before the prefix is accepted, as when a point is taken from a DER BIT STRING
    // together with its count of unused bits.
    withZero.appendChar(0);
    withZero.append(out);
    ASSERT_TRUE(back.loadEccPoint(withZero, log));
    // Prefix 6 has the same layout as 4, with both coordinates in full. It loads too, and the
    // prefix is kept in m_format.
    out.getData2()[0] = 6;
    ASSERT_TRUE(back.loadEccPoint(out, log));
    EXPECT_EQ(back.m_format, 6);
    // Compressed points are refused although X9.63 defines them. The other rows have a wrong first
    // byte or no coordinates after a right one.
    struct Bad {
        const char* name;
        std::string hex;
    } bad[] = { { "compressed", "02" + std::string(64, '1') }, { "no prefix", std::string(128, '1') },
                { "only prefix", "04" }, { "prefix 5", "05" + std::string(128, '1') } };
    for (const Bad& b : bad) {
        std::vector<unsigned char> v = vorntest::fromHex(b.hex);
        DataBuffer d;
        d.append(v.data(), (unsigned)v.size());
        RecordingLog rl;
        EXPECT_FALSE(back.loadEccPoint(d, rl)) << b.name;
        EXPECT_TRUE(rl.has("E:Invalid ANSI X9.63 ECC point.")) << b.name;
    }
}

// d G by the base-point table, by the window method, by the double
// multiplication and by repeated addition agree, on every curve.
TEST(EccPoints, SmallMultiplesAgree)
{
    for (auto& cf : kCurveFiles) {
        const _vnEccMath* m = _vnEccMath::forCurve(cf[0]);
        ASSERT_NE(m, nullptr) << cf[0];
        _vnEccPoint G;
        ASSERT_EQ(mp_copy(&m->gx(), G.x), MP_OKAY);
        ASSERT_EQ(mp_copy(&m->gy(), G.y), MP_OKAY);
        mp_set(G.z, 1);
        // Starts as G, the sum for d = 1, and stays in this form through the loop so that each
        // step is a single addition.
        _vnEccPoint acc;  // Jacobian Montgomery running sum
        ASSERT_TRUE(m->pointToMont(G, acc));
        _vnEccPoint gm;
        ASSERT_TRUE(m->pointToMont(G, gm));
        _vnMpInt zero;
        for (unsigned d = 1; d <= 20; ++d) {
            if (d > 1) {
                // At d = 2 both inputs are G. The usual addition formula breaks down for equal
                // points, so this step also needs pointAdd to notice that and double.
                ASSERT_EQ(m->pointAdd(acc, gm, acc, false), MP_OKAY);
            }
            _vnEccPoint byAdd;
            // mapPointBack converts its argument in place, so it is given a copy. Converting acc
            // itself would spoil the next addition.
            ASSERT_TRUE(byAdd.copyFromEccPoint(acc));
            ASSERT_TRUE(m->mapPointBack(byAdd));
            _vnMpInt k;
            mp_set(k, d);
            _vnEccPoint a, b, c;
            ASSERT_TRUE(m->mulBase(k, a));
            ASSERT_TRUE(m->mulPoint(k, G, b));
            // mul2 gives the sum of two products. With 0 as the first scalar it must reduce to k
            // G, so this also covers a zero scalar beside a normal one.
            ASSERT_TRUE(m->mul2(zero, G, k, G, c));
            for (_vnEccPoint* p : { &a, &b, &c }) {
                EXPECT_EQ(mp_cmp(p->x, byAdd.x), MP_EQ) << cf[0] << " d=" << d;
                EXPECT_EQ(mp_cmp(p->y, byAdd.y), MP_EQ) << cf[0] << " d=" << d;
                EXPECT_TRUE(m->isOnCurve(*p));
            }
        }
        // n G is the point at infinity; (n-1) G is -G.
        _vnEccPoint inf, minusG;
        // Infinity has no x and y to return, so the result is reported as false.
        EXPECT_FALSE(m->mulBase(m->order(), inf));
        _vnMpInt nm1;
        ASSERT_EQ(mp_sub_d(&m->order(), 1, nm1), MP_OKAY);
        ASSERT_TRUE(m->mulBase(nm1, minusG));
        // G and -G share x and differ in the sign of y, so an equal x is what (n-1) G must show.
        EXPECT_EQ(mp_cmp(minusG.x, G.x), MP_EQ);
    }
}

class EccInterop : public testing::TestWithParam<int> {
protected:
    // A skip or a failed ASSERT in here keeps the test body from running, so the bodies can use
    // m_key without a check of their own.
    void SetUp() override
    {
        if (!haveTool("openssl"))
            GTEST_SKIP() << "no openssl";
        m_curve = kCurveFiles[GetParam()][0];
        m_file = fixture(kCurveFiles[GetParam()][1]);
        m_key = eccOf(m_holder, kCurveFiles[GetParam()][1]);
        ASSERT_NE(m_key, nullptr);
    }
    Scratch m_s;
    std::string m_curve, m_file;
    _vnPublicKey m_holder;
    // Points into m_holder and is not owned here.
    _vnEccKey* m_key = nullptr;
    _vnPrngR250 m_prng;
};

TEST_P(EccInterop, KeysFromOpensslAndBack)
{
    // The loaded private scalar gives the file's public point.
    RecordingLog log;
    _vnEccKey regen;
    // Computes the public point again from the private scalar and compares it with the one in the
    // file; a log entry tells of a mismatch.
    EXPECT_TRUE(regen.regeneratePubKey(*m_key, log)) << log.text;
    // A key generated here passes openssl's check in each private form.
    _vnPublicKey gen;
    gen.initNewKey(3);
    StringBuffer name(m_curve.c_str());
    ASSERT_TRUE(gen.getEccKey_careful()->generateNewKey(name, m_prng, log));
    // The same key is written in both private forms, and openssl's -check must accept each.
    for (bool pkcs1 : { true, false }) {
        DataBuffer der;
        ASSERT_TRUE(gen.toPrivKeyDer(pkcs1, der, log));
        writeDb(m_s.path("gen.der"), der);
        sh("openssl pkey -inform DER -in '" + m_s.path("gen.der") + "' -check -noout");
    }
}

TEST_P(EccInterop, EcdsaBothWays)
{
    sh("openssl pkey -in '" + m_file + "' -pubout -out '" + m_s.path("pub.pem") + "'");
    // Hashes 1 and 7 give 20 and 32 bytes, which fit the order of every curve here. Longer digests
    // are cut on the 256-bit curves, where both sides must keep the same leading part.
    for (int hashId : { 1, 7, 2, 3 }) {
        SCOPED_TRACE(hashId);
        DataBuffer digest;
        _vnHash::doHash((const unsigned char*)"message", 7, hashId, digest);
        writeDb(m_s.path("h"), digest);
        RecordingLog log;
        DataBuffer sig;
        ASSERT_TRUE(m_key->signHash(digest.getData2(), digest.getSize(), m_prng, sig, log));
        writeDb(m_s.path("sig"), sig);
        sh("openssl pkeyutl -verify -pubin -inkey '" + m_s.path("pub.pem") + "' -in '" + m_s.path("h") +
           "' -sigfile '" + m_s.path("sig") + "'");
        ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + m_file + "' -in '" + m_s.path("h") + "' -out '" +
                       m_s.path("osig") + "'"));
        DataBuffer osig;
        readDb(m_s.path("osig"), osig);
        bool valid = false;
        EXPECT_TRUE(m_key->verifyHash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(), valid,
                                      log));
        EXPECT_TRUE(valid) << log.text;
        // Byte 3 lies in the part that is kept when a digest is cut, so the change reaches the
        // value that was signed.
        digest.getData2()[3] ^= 0x10;
        // As with DSA, a signature that does not match is a normal answer: true is returned and
        // valid becomes false.
        EXPECT_TRUE(m_key->verifyHash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(), valid,
                                      log));
        EXPECT_FALSE(valid);
    }
}

TEST_P(EccInterop, EcdhAgreesWithOpenssl)
{
    RecordingLog log;
    _vnPublicKey mine;
    mine.initNewKey(3);
    StringBuffer name(m_curve.c_str());
    ASSERT_TRUE(mine.getEccKey_careful()->generateNewKey(name, m_prng, log));
    StringBuffer pub;
    ASSERT_TRUE(mine.toPublicKeyPem(false, pub, log));
    writeText(m_s.path("mine_pub.pem"), pub.getString());
    // openssl takes the fixture's private key and our public one, while the call below takes our
    // private key and the fixture's public one. Both reach the same point, since a (b G) = b (a
    // G).
    ASSERT_TRUE(sh("openssl pkeyutl -derive -inkey '" + m_file + "' -peerkey '" + m_s.path("mine_pub.pem") +
                   "' -out '" + m_s.path("z") + "'"));
    DataBuffer ours;
    ASSERT_TRUE(mine.getEccKey_careful()->sharedSecret(*m_key, ours, log)) << log.text;
    EXPECT_EQ(vorntest::hexOf(ours), vorntest::toHex(vorntest::readFile(m_s.path("z"))));
    // The secret is x at full field width, leading zeros included: 66 bytes on secp521r1. A
    // version that dropped zeros would differ from openssl only for the odd key.
    EXPECT_EQ(ours.getSize(), (unsigned)m_key->m_curve.m_fieldSize);
}

// The curve name becomes part of the test name. GoogleTest allows only letters, digits and
// underscores there, which these names keep to.
INSTANTIATE_TEST_SUITE_P(Curves, EccInterop, testing::Values(0, 1, 2, 3),
                         [](const testing::TestParamInfo<int>& i) { return std::string(kCurveFiles[i.param][0]); });

TEST(EccSafety, PointsOffTheCurveAndBadSignatures)
{
    _vnPublicKey holder;
    _vnEccKey* key = eccOf(holder, "ec_P-256.pem");
    ASSERT_NE(key, nullptr);
    RecordingLog log;
    // A public key whose point is moved off the curve does not load.
    DataBuffer spki;
    ASSERT_TRUE(holder.toPubKeyDer(false, spki, log));
    // The public key ends with the last byte of y, so this flips y's lowest bit and leaves the DER
    // around it well formed. The refusal must then come from the curve equation and not from the
    // parser.
    spki.getData2()[spki.getSize() - 1] ^= 1;
    _vnPublicKey bad;
    log.clear();
    EXPECT_FALSE(bad.loadAnyDer(spki, log));
    EXPECT_TRUE(log.has("E:The ECC public point is not on the curve."));
    // ECDH with such a point is refused.
    _vnEccPoint off;
    ASSERT_TRUE(off.copyFromEccPoint(key->m_pub));
    ASSERT_EQ(mp_add_d(off.y, 1, off.y), MP_OKAY);
    DataBuffer z;
    log.clear();
    // Takes a bare point with no key around it, so the check at key loading cannot have caught it.
    // The function must test the point itself before it multiplies by the private scalar.
    EXPECT_FALSE(key->sharedSecret2(off, z, log));
    EXPECT_TRUE(log.has("E:The peer's ECC point is not on the curve."));
    // r = 0 and s = n.
    DataBuffer digest;
    _vnHash::doHash((const unsigned char*)"m", 1, 7, digest);
    // A well-formed SEQUENCE of two INTEGERs, r = 0 and s = 5. It decodes, so the refusal comes
    // from the range check on r.
    const unsigned char zeroR[] = { 0x30, 0x06, 0x02, 0x01, 0x00, 0x02, 0x01, 0x05 };
    bool valid = true;
    log.clear();
    EXPECT_FALSE(key->verifyHash(zeroR, sizeof zeroR, digest.getData2(), 32, valid, log));
    EXPECT_TRUE(log.has("D:EccVerifyError=1"));
    EXPECT_FALSE(valid);
    log.clear();
    // Null with length 0 has to be refused before anything is decoded.
    EXPECT_FALSE(key->verifyHash(nullptr, 0, digest.getData2(), 32, valid, log));
    EXPECT_TRUE(log.has("E:null inputs."));
    // Signing and ECDH need the private key; curves must match.
    _vnPublicKey p384;
    _vnEccKey* other = eccOf(p384, "ec_P-384.pem");
    log.clear();
    // key is on P-256 and other on P-384. Their coordinates belong to different fields, so the
    // curves are compared first.
    EXPECT_FALSE(key->sharedSecret(*other, z, log));
    EXPECT_TRUE(log.has("E:ECC curves are different"));
    _vnEccKey pub;
    pub.copyFromEccKey(*key);
    // The copy still holds the private scalar, so it is this flag that must stop the signing.
    pub.m_private = 0;
    _vnPrngR250 prng;
    DataBuffer sig;
    log.clear();
    EXPECT_FALSE(pub.signHash(digest.getData2(), 32, prng, sig, log));
    EXPECT_TRUE(log.has("E:Must be a private key."));
}

// A private key whose public point is another key's, or whose d is out of
// range, does not load.
TEST(EccSafety, PrivateValueMustGiveThePublicPoint)
{
    _vnPublicKey a, b;
    _vnEccKey* ka = eccOf(a, "ec_P-256.pem");
    ASSERT_NE(ka, nullptr);
    RecordingLog log;
    ASSERT_TRUE(b.initNewKey(_vnPublicKey::kEcc));
    _vnEccKey* kb = b.getEccKey_careful();
    ASSERT_TRUE(kb->copyFromEccKey(*ka));
    // The copy is shown to be consistent first, so the refusal further down can only come from the
    // change to d.
    EXPECT_TRUE(kb->privateMatchesPublic(log));
    ASSERT_EQ(mp_add_d(kb->m_d, 1, kb->m_d), MP_OKAY);  // d + 1 with d's point
    DataBuffer sec1;
    // The writer does not object to the mismatch; the reader has to find it. (d + 1) G is the
    // stored point plus G, so it cannot equal the stored point.
    ASSERT_TRUE(b.toPrivKeyDer(true, sec1, log));
    _vnPublicKey back;
    log.clear();
    EXPECT_FALSE(back.loadAnyDer(sec1, log));
    EXPECT_TRUE(log.has("E:The ECC private value does not match the public point."));
}

namespace {

// A generator that gives only 0xFF bytes, and counts what it was asked for.
class AllOnes : public _vnPrng {
public:
    bool prng_read(unsigned n, DataBuffer& out, LogBase&) override
    {
        // Holds the size of the latest request only, not a running total.
        asked = n;
        out.clear();
        // The output is the same on each call, so the scalar a key gets from it can be worked out
        // in advance.
        return out.appendCharN((char)0xFF, n);
    }
    unsigned asked = 0;
};

}  // namespace

// Private values and signing nonces take 64 bits more than the field from
// the generator before the reduction mod n, so no value is favoured.
TEST(EccKeys, ScalarsDrawSixtyFourExtraBits)
{
    for (const char* name : { "secp256r1", "secp384r1", "secp521r1", "secp256k1" }) {
        SCOPED_TRACE(name);
        AllOnes ones;
        LogNull log;
        _vnEccKey key;
        ASSERT_TRUE(key.generateNewKey(StringBuffer(name), ones, log));
        const unsigned fieldBytes = (unsigned)key.m_curve.m_fieldSize;
        // Eight bytes are the 64 extra bits: 40 bytes in all for a 32-byte field, 74 for
        // secp521r1. Reducing a draw no longer than n would make some values clearly more likely
        // than others; this much surplus makes the difference negligible.
        EXPECT_EQ(ones.asked, fieldBytes + 8);
        _vnMpInt want;
        DataBuffer ff;
        ff.appendCharN((char)0xFF, fieldBytes + 8);
        ASSERT_TRUE(VornMp::from_bytes(want, ff.getData2(), ff.getSize()));
        ASSERT_EQ(mp_mod(want, &key.m_curve.math()->order(), want), MP_OKAY);
        // The expected scalar is the whole draw mod n. Equality shows that no byte was dropped
        // before the reduction and that nothing was added after it.
        EXPECT_EQ(mp_cmp(want, key.m_d), MP_EQ);
    }
}

// The constant-time and the public paths, and the base-point table and the
// windows over any point, agree: random scalars, sparse ones (a single bit,
// long runs of zero digits), scalars past n, on every curve.
TEST(EccPoints, EveryPathGivesTheSameMultiple)
{
    _vnPrngR250 prng;
    LogNull log;
    for (auto& cf : kCurveFiles) {
        SCOPED_TRACE(cf[0]);
        const _vnEccMath* m = _vnEccMath::forCurve(cf[0]);
        ASSERT_NE(m, nullptr);
        _vnEccPoint G;
        ASSERT_EQ(mp_copy(&m->gx(), G.x), MP_OKAY);
        ASSERT_EQ(mp_copy(&m->gy(), G.y), MP_OKAY);
        mp_set(G.z, 1);
        // Q = 7G, a point that is not the base point.
        _vnMpInt seven, zero;
        mp_set(seven, 7);
        _vnEccPoint Q;
        // mulBase gives plain coordinates, so Q can go straight into mulPoint and mul2 as an input
        // point.
        ASSERT_TRUE(m->mulBase(seven, Q));
        std::vector<std::unique_ptr<_vnMpInt>> scalars;
        // Powers of two have a single nonzero window among zeros. The last, 2^(orderBits - 1), has
        // the same bit length as n but is still below it.
        for (int bit : { 0, 5, 64, 130, m->orderBits() - 1 }) {
            scalars.emplace_back(new _vnMpInt());
            ASSERT_EQ(mp_2expt(*scalars.back(), bit), MP_OKAY);
        }
        for (int i = 0; i < 6; ++i) {
            DataBuffer rnd;
            // The sixth scalar gets nine bytes more, 41 on a 256-bit curve, so it is almost surely
            // far past n. On secp521r1 even the others can pass n, since 66 bytes hold 528 bits.
            ASSERT_TRUE(prng.prng_read((unsigned)(m->orderBits() + 7) / 8 + (i == 5 ? 9 : 0), rnd, log));
            scalars.emplace_back(new _vnMpInt());
            ASSERT_TRUE(VornMp::from_bytes(*scalars.back(), rnd.getData2(), rnd.getSize()));
        }
        for (auto& d : scalars) {
            // Gives a second route to d Q: as Q is 7 G, the base-point table can compute the same
            // point from d * 7 mod n, without using Q.
            _vnMpInt d7;  // d * 7 mod n: d Q = d7 G
            ASSERT_EQ(mp_mulmod(*d, seven, &m->order(), d7), MP_OKAY);
            _vnEccPoint viaBase, viaPoint, viaPublicA, viaPublicB, dQ, d7G, dQpublic;
            ASSERT_TRUE(m->mulBase(*d, viaBase));
            ASSERT_TRUE(m->mulPoint(*d, G, viaPoint));
            // The zero scalar takes the second place here and the first place in the next call, so
            // each half of mul2 is tried alone.
            ASSERT_TRUE(m->mul2(*d, G, zero, Q, viaPublicA));
            ASSERT_TRUE(m->mul2(zero, G, *d, G, viaPublicB));
            ASSERT_TRUE(m->mulPoint(*d, Q, dQ));
            ASSERT_TRUE(m->mulBase(d7, d7G));
            // The same for Q, which has no ready-made table of its own as the base point has.
            ASSERT_TRUE(m->mul2(zero, Q, *d, Q, dQpublic));
            for (_vnEccPoint* p : { &viaPoint, &viaPublicA, &viaPublicB }) {
                EXPECT_EQ(mp_cmp(p->x, viaBase.x), MP_EQ);
                EXPECT_EQ(mp_cmp(p->y, viaBase.y), MP_EQ);
            }
            for (_vnEccPoint* p : { &dQ, &dQpublic }) {
                EXPECT_EQ(mp_cmp(p->x, d7G.x), MP_EQ);
                EXPECT_EQ(mp_cmp(p->y, d7G.y), MP_EQ);
            }
            EXPECT_TRUE(m->isOnCurve(viaBase));
            // The nonce inverse of signing agrees with the general one.
            _vnMpInt k, inv, ref;
            // The inverse is defined for 1 to n - 1, so scalars past n are reduced first. A result
            // of zero is left out, as it has no inverse.
            ASSERT_EQ(mp_mod(*d, &m->order(), k), MP_OKAY);
            if (!mp_iszero(&k.m())) {
                ASSERT_TRUE(m->invOrder(k, inv));
                ASSERT_EQ(mp_invmod(k, &m->order(), ref), MP_OKAY);
                EXPECT_EQ(mp_cmp(inv, ref), MP_EQ);
            }
        }
        _vnMpInt inv, nMinus1;
        EXPECT_FALSE(m->invOrder(zero, inv));
        // n is 0 mod n, so it must be refused just like zero, although the number itself is not
        // zero.
        EXPECT_FALSE(m->invOrder(m->order(), inv));
        ASSERT_EQ(mp_sub_d(&m->order(), 1, nMinus1), MP_OKAY);
        // The largest valid input. Its square is n^2 - 2n + 1, which is 1 mod n, so it is its own
        // inverse.
        ASSERT_TRUE(m->invOrder(nMinus1, inv));
        EXPECT_EQ(mp_cmp(inv, nMinus1), MP_EQ);  // (-1)^-1 = -1
    }
}
