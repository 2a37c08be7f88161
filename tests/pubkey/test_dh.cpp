// The Diffie-Hellman engine: the published MODP primes, exponents of the
// size asked, agreement between two engines and with openssl pkeyutl
// -derive, safe-prime generation, and the groups that admit no exponent.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "cert/Asn1.h"
#include "pubkey/VornBignum.h"
#include "pubkey/VornDh.h"
#include "pubkey/VornMp.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

std::string hexOf(const unsigned* b)
{
    StringBuffer sb;
    VornBignum::printToSb(b, 16, sb);
    return sb.getString();
}

}  // namespace

TEST(DhEngine, KnownPrimes)
{
    VornDh dh;
    EXPECT_EQ(VornBignum::bitcount(dh.p), 1024);
    EXPECT_EQ(hexOf(dh.p).substr(0, 32), "FFFFFFFFFFFFFFFFC90FDAA22168C234");
    EXPECT_EQ(VornBignum::bignumToUnsignedLong(dh.g), 2u);
    int sizes[9] = { 1024, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192 };
    for (int i = 0; i <= 9; ++i) {
        dh.UseKnownPrime(i);
        EXPECT_EQ(VornBignum::bitcount(dh.p), i <= 8 ? sizes[i] : 1024) << i;
        EXPECT_EQ(VornBignum::bitcount(dh.q), VornBignum::bitcount(dh.p) - 1);
        EXPECT_EQ(VornBignum::bitcount(dh.qmask), VornBignum::bitcount(dh.q));
        // A safe prime: q = (p-1)/2 prime as well (the large ones are slow
        // to test, and published).
        if (i > 4)
            continue;
        _vnMpInt q;
        VornBignum::bignumToMpInt(dh.q, q);
        bool prime = false;
        ASSERT_TRUE(VornMp::prime_is_prime(q, 2, prime));
        EXPECT_TRUE(prime) << i;
    }
    dh.UseOakleyGroup(14);
    EXPECT_EQ(VornBignum::bitcount(dh.p), 2048);
    dh.UseOakleyGroup(5);
    EXPECT_EQ(VornBignum::bitcount(dh.p), 1024);
}

TEST(DhEngine, ExponentsAndAgreement)
{
    RecordingLog log;
    VornDh a, b;
    EXPECT_FALSE(a.create_E(0, log));
    EXPECT_FALSE(a.create_E(10001, log));
    ASSERT_TRUE(a.create_E(256, log));
    EXPECT_EQ(VornBignum::bitcount(a.x), 257);
    ASSERT_TRUE(a.create_E(10000, log));  // the masked draw
    EXPECT_LT(VornBignum::cmp(a.x, a.q), 0);
    ASSERT_TRUE(b.create_E(512, log));
    a.find_K(b.e);
    b.find_K(a.e);
    ASSERT_NE(a.K, nullptr);
    EXPECT_EQ(hexOf(a.K), hexOf(b.K));
    unsigned* zero = VornBignum::unsignedLongToBignum(0);
    a.find_K(zero);
    EXPECT_EQ(a.K, nullptr);
    VornBignum::freeBignum(zero);
    // Peer values that pin K to a value anyone knows give no K: 1, p - 1,
    // p itself and beyond.
    _vnMpInt mp, bad;
    VornBignum::bignumToMpInt(a.p, mp);
    for (int delta : {-1, 0, 1}) {
        ASSERT_EQ(mp_add_d(mp, 0, bad), MP_OKAY);
        if (delta < 0) {
            ASSERT_EQ(mp_sub_d(mp, 1, bad), MP_OKAY);
        }
        if (delta > 0) {
            ASSERT_EQ(mp_add_d(mp, 1, bad), MP_OKAY);
        }
        unsigned* f = VornBignum::mpIntToBignum(bad);
        a.find_K(f);
        EXPECT_EQ(a.K, nullptr) << delta;
        VornBignum::freeBignum(f);
    }
    unsigned* one = VornBignum::unsignedLongToBignum(1);
    a.find_K(one);
    EXPECT_EQ(a.K, nullptr);
    VornBignum::freeBignum(one);
    unsigned* two = VornBignum::unsignedLongToBignum(2);
    a.find_K(two);
    EXPECT_NE(a.K, nullptr);
    VornBignum::freeBignum(two);
    // No exponent exists: numBits equal to q's length, or no group.
    log.clear();
    EXPECT_FALSE(a.create_E(1023, log));
    a.clear();
    EXPECT_FALSE(a.create_E(256, log));
    EXPECT_FALSE(log.errors.empty());
}

TEST(DhEngine, GeneratedSafePrimes)
{
    VornDh dh;
    EXPECT_FALSE(dh.genPG(7, 2, nullptr));
    EXPECT_EQ(VornBignum::bitcount(dh.p), 1024);  // unchanged
    for (int g : { 2, 5, 3 }) {
        ASSERT_TRUE(dh.genPG(256, g, nullptr));
        _vnMpInt p, q;
        VornBignum::bignumToMpInt(dh.p, p);
        VornBignum::bignumToMpInt(dh.q, q);
        EXPECT_EQ(mp_count_bits(p), 256);
        unsigned gen = VornBignum::bignumToUnsignedLong(dh.g);
        EXPECT_EQ(gen, g == 5 ? 5u : 2u);
        EXPECT_EQ(VornMp::mp_mod_i(p, gen == 2 ? 24 : 10), gen == 2 ? 11u : 3u);
        bool prime = false;
        ASSERT_TRUE(VornMp::prime_is_prime(q, 8, prime));
        EXPECT_TRUE(prime);
        RecordingLog log;
        VornDh peer;
        peer.replacePG(VornBignum::makeCopy(dh.p), VornBignum::makeCopy(dh.g));
        ASSERT_TRUE(dh.create_E(128, log));
        ASSERT_TRUE(peer.create_E(128, log));
        dh.find_K(peer.e);
        peer.find_K(dh.e);
        EXPECT_EQ(hexOf(dh.K), hexOf(peer.K));
    }
}

// The secret agrees with openssl's on a MODP group: openssl derives from
// its key and our public value, we from our exponent and its public value.
TEST(DhEngine, AgreesWithOpensslDerive)
{
    if (!haveTool("openssl"))
        GTEST_SKIP() << "no openssl";
    Scratch s;
    ASSERT_TRUE(sh("openssl genpkey -algorithm DH -pkeyopt group:modp_2048 -out '" + s.path("o.pem") +
                   "' && openssl pkey -in '" + s.path("o.pem") + "' -pubout -outform DER -out '" + s.path("o.der") +
                   "'"));
    DataBuffer oder;
    readDb(s.path("o.der"), oder);
    LogNull log;
    unsigned used = 0;
    Asn1Owner spki(Asn1::DecodeToAsn(oder.getData2(), oder.getSize(), used, log));
    ASSERT_TRUE(spki);
    _vnMpInt y;
    ASSERT_TRUE(spki->getAsnPart(1)->GetMpIntFromBitstr(y, log));

    VornDh dh;
    dh.UseKnownPrime(4);
    RecordingLog rl;
    ASSERT_TRUE(dh.create_E(256, rl));
    unsigned* f = VornBignum::mpIntToBignum(y);
    dh.find_K(f);
    VornBignum::freeBignum(f);

    // Our public value as a DH SubjectPublicKeyInfo.
    _vnMpInt p, g, e;
    VornBignum::bignumToMpInt(dh.p, p);
    VornBignum::bignumToMpInt(dh.g, g);
    VornBignum::bignumToMpInt(dh.e, e);
    Asn1Owner params(Asn1::newSequence());
    params->AppendPart(Asn1::newMpInt(p, log));
    params->AppendPart(Asn1::newMpInt(g, log));
    Asn1Owner alg(Asn1::newSequence());
    alg->AppendPart(Asn1::newOid("1.2.840.113549.1.3.1"));
    alg->AppendPart(params.release());
    Asn1Owner yInt(Asn1::newMpInt(e, log));
    DataBuffer yDer;
    yInt->EncodeToDer(yDer, false, log);
    Asn1Owner ours(Asn1::newSequence());
    ours->AppendPart(alg.release());
    ours->AppendPart(Asn1::newBitString(yDer.getData2(), yDer.getSize()));
    DataBuffer ourDer;
    ASSERT_TRUE(ours->EncodeToDer(ourDer, false, log));
    writeDb(s.path("ours.der"), ourDer);
    ASSERT_TRUE(sh("openssl pkey -pubin -inform DER -in '" + s.path("ours.der") + "' -out '" + s.path("ours.pem") +
                   "' && openssl pkeyutl -derive -inkey '" + s.path("o.pem") + "' -peerkey '" + s.path("ours.pem") +
                   "' -out '" + s.path("z") + "'"));
    DataBuffer k;
    VornBignum::to_bytes(dh.K, k);
    std::vector<unsigned char> z = vorntest::readFile(s.path("z"));
    // openssl pads the secret to the prime's length.
    while (!z.empty() && z[0] == 0)
        z.erase(z.begin());
    EXPECT_EQ(vorntest::hexOf(k), vorntest::toHex(z));
}
