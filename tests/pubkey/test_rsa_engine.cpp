// The RSA engine: PKCS#1 encodings, key generation and checks, the CRT
// primitive, and signatures and encryption exchanged with openssl pkeyutl
// in both directions.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "crypto/VornRand.h"
#include "crypto/vnHash.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

rsa_key& fixtureRsa(const char* file)
{
    static const char* names[] = { "rsa1024.pem", "rsa2048.pem", "rsa3072.pem",
                                   "rsa4096.pem", "rsa1025.pem", "rsa2047.pem" };
    static _vnPublicKey holders[sizeof names / sizeof names[0]];
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) {
        if (std::string(file) == names[i]) {
            if (holders[i].isEmpty()) {
                LogNull log;
                EXPECT_TRUE(loadKeyFile(fixture(file), holders[i], true, log));
            }
            return *holders[i].getRsaKey_careful();
        }
    }
    ADD_FAILURE() << file;
    return *holders[0].getRsaKey_careful();
}

std::string str(const DataBuffer& d)
{
    return std::string((const char*)d.getData2(), d.getSize());
}

}  // namespace

TEST(Pkcs1, BlockLimitsAndLostLeadingZero)
{
    RecordingLog log;
    DataBuffer out;
    std::string m117(117, 'a'), m118(118, 'a');
    EXPECT_TRUE(Pkcs1::v1_5_encode((const unsigned char*)m117.data(), 117, 2, 1024, out, log));
    EXPECT_EQ(out.getSize(), 128u);
    EXPECT_FALSE(Pkcs1::v1_5_encode((const unsigned char*)m118.data(), 118, 2, 1024, out, log));
    EXPECT_TRUE(log.has("E:PKCS v1.5 message length too large"));

    // A k-byte 00 02 block and the same without its leading zero decode alike.
    DataBuffer block;
    ASSERT_TRUE(Pkcs1::v1_5_encode((const unsigned char*)"secret", 6, 2, 1024, block, log));
    DataBuffer full, cut;
    ASSERT_TRUE(Pkcs1::v1_5_decode(block.getData2(), 128, 2, 1024, full, log));
    ASSERT_TRUE(Pkcs1::v1_5_decode(block.getData2() + 1, 127, 2, 1024, cut, log));
    EXPECT_EQ(str(full), "secret");
    EXPECT_EQ(str(cut), "secret");

    // Type 1 with 7 bytes of FF decodes; type 2 with a 7-byte PS does not.
    std::vector<unsigned char> t1(20, 0xFF);
    t1[0] = 0;
    t1[1] = 1;
    t1[9] = 0;
    out.clear();
    EXPECT_TRUE(Pkcs1::v1_5_decode(t1.data(), 20, 1, 160, out, log));
    std::vector<unsigned char> t2(20, 0x55);
    t2[0] = 0;
    t2[1] = 2;
    t2[9] = 0;
    log.clear();
    EXPECT_FALSE(Pkcs1::v1_5_decode(t2.data(), 20, 2, 160, out, log));
    EXPECT_TRUE(log.has("E:The decrypted block is not validly padded."));
    EXPECT_FALSE(log.hasPrefix("D:ps_len="));

    // The second byte must be the type asked for; a failed decryption's
    // block stays out of the log, a signature's is shown.
    std::vector<unsigned char> wrong(block.getData2(), block.getData2() + 128);
    wrong[1] = 7;
    log.clear();
    EXPECT_FALSE(Pkcs1::v1_5_decode(wrong.data(), 128, 2, 1024, out, log));
    EXPECT_TRUE(log.has("E:The decrypted block is not validly padded."));
    EXPECT_FALSE(log.hasPrefix("D:pkcsData="));
    t1[1] = 2;
    log.clear();
    EXPECT_FALSE(Pkcs1::v1_5_decode(t1.data(), 20, 1, 160, out, log));
    EXPECT_TRUE(log.hasPrefix("D:pkcsData="));
    t1[1] = 1;
    t1[0] = 9;
    EXPECT_FALSE(Pkcs1::v1_5_decode(t1.data(), 20, 1, 160, out, log));

    // A signature of 1 or 0 gives a one-byte block: too short to hold padding.
    for (unsigned char b : {0x00, 0x01, 0x02}) {
        log.clear();
        EXPECT_FALSE(Pkcs1::v1_5_decode(&b, 1, 1, 2048, out, log));
        EXPECT_FALSE(Pkcs1::v1_5_decode(&b, 1, 2, 2048, out, log));
        EXPECT_TRUE(log.has("E:Invalid PKCS v1.5 decode length"));
    }
    const unsigned char shortBlock[] = { 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00 };
    EXPECT_FALSE(Pkcs1::v1_5_decode(shortBlock, sizeof shortBlock, 1, 2048, out, log));
}

TEST(Pkcs1, OaepAndPssSizes)
{
    RecordingLog log;
    DataBuffer out;
    std::string m86(86, 'x'), m87(87, 'x');
    EXPECT_TRUE(Pkcs1::oaep_encode((const unsigned char*)m86.data(), 86, nullptr, 0, 1024, 1, out, log));
    EXPECT_FALSE(Pkcs1::oaep_encode((const unsigned char*)m87.data(), 87, nullptr, 0, 1024, 1, out, log));
    EXPECT_TRUE(Pkcs1::oaep_encode((const unsigned char*)m86.data(), 62, nullptr, 0, 1024, 7, out, log));
    log.clear();
    EXPECT_FALSE(Pkcs1::oaep_encode((const unsigned char*)"", 0, nullptr, 0, 1024, 3, out, log));
    EXPECT_TRUE(log.has("E:Encoded message size too small given hash size in OAEP"));

    // Empty OAEP message round trip.
    ASSERT_TRUE(Pkcs1::oaep_encode((const unsigned char*)"", 0, nullptr, 0, 1024, 1, out, log));
    DataBuffer back;
    EXPECT_TRUE(Pkcs1::oaep_decode(out.getData2(), out.getSize(), nullptr, 0, 1024, 1, back, log));
    EXPECT_EQ(back.getSize(), 0u);

    // PSS salt lengths: SHA-512 on 1024 bits gives 62; 2049 bits a leading 0.
    unsigned char h64[64] = { 1 };
    log.clear();
    ASSERT_TRUE(Pkcs1::pss_encode(h64, 64, 3, 1024, out, log));
    EXPECT_TRUE(log.has("D:autoSelectedSaltLen=62"));
    // SHA-512 on 1024 bits: a data block shorter than the hash still decodes.
    ASSERT_TRUE(Pkcs1::pss_encode(h64, 64, 3, 1024, out, log));
    bool v512 = false;
    EXPECT_TRUE(Pkcs1::pss_decode(h64, 64, out.getData2(), out.getSize(), 3, 1024, v512, log));
    EXPECT_TRUE(v512);
    ASSERT_TRUE(Pkcs1::pss_encode(h64, 32, 7, 2049, out, log));
    EXPECT_EQ(out.getSize(), 257u);
    EXPECT_EQ(out.getData2()[0], 0);
    bool verified = false;
    EXPECT_TRUE(Pkcs1::pss_decode(h64, 32, out.getData2(), out.getSize(), 7, 2049, verified, log));
    EXPECT_TRUE(verified);
    unsigned char other[32] = { 2 };
    EXPECT_TRUE(Pkcs1::pss_decode(other, 32, out.getData2(), out.getSize(), 7, 2049, verified, log));
    EXPECT_FALSE(verified);
    log.clear();
    EXPECT_FALSE(Pkcs1::mgf1(7, 1, h64, 4, 0, out, log));
    EXPECT_TRUE(log.has("E:NULL input param in Mask Generation Function"));
}

TEST(RsaKeys, GenerationAndChecks)
{
    RecordingLog log;
    rsa_key key;
    EXPECT_FALSE(Rsa2::make_key(63, 65537, key, log));
    EXPECT_FALSE(Rsa2::make_key(1025, 65537, key, log));
    EXPECT_TRUE(log.has("E:invalid modulus size"));
    EXPECT_FALSE(Rsa2::make_key(128, 65536, key, log));
    EXPECT_TRUE(log.has("E:invalid exponent"));
    ASSERT_TRUE(Rsa2::make_key(128, 65537, key, log));
    EXPECT_EQ(key.get_ModulusBitLen(), 1024);
    EXPECT_TRUE(Rsa2::verify_key(key, log));
    _vnMpInt p;
    EXPECT_FALSE(Rsa2::rand_prime(p, 1, log));
    EXPECT_FALSE(Rsa2::rand_prime(p, 513, log));
    ASSERT_TRUE(Rsa2::rand_prime(p, -16, log));
    EXPECT_EQ(VornMp::mp_mod_i(p, 4), 3u);
    EXPECT_EQ(mp_count_bits(p), 128);

    // The library's own key written out passes openssl's check.
    if (haveTool("openssl")) {
        _vnPublicKey holder;
        holder.initNewKey(1);
        holder.getRsaKey_careful()->copyFromRsaKey(key);
        DataBuffer der;
        ASSERT_TRUE(holder.toPrivKeyDer(true, der, log));
        Scratch s;
        writeDb(s.path("k.der"), der);
        sh("openssl pkey -inform DER -in '" + s.path("k.der") + "' -check -noout");
    }
}

// A key whose d is e^-1 mod lcm(p-1, q-1) (as OpenSSL's FIPS key
// generation and other tools make it) is valid, and openssl agrees. A key
// whose qInv does not fit (p and q exchanged) is not.
TEST(RsaKeys, VerifyAcceptsLcmExponentAndRefusesBrokenKeys)
{
    RecordingLog log;
    rsa_key& ossl = fixtureRsa("rsa2048.pem");
    EXPECT_TRUE(Rsa2::verify_key(ossl, log)) << log.text;
    // d mod lcm and d mod (p-1)(q-1) often coincide: draw 1024-bit keys
    // until they differ.
    rsa_key lcmKey, phiKey;
    bool differ = false;
    for (int i = 0; i < 40 && !differ; ++i) {
        rsa_key k;
        ASSERT_TRUE(Rsa2::make_key(128, 65537, k, log));
        Rsa2::derive_key_old(k.p, k.q, 65537, lcmKey, log);
        Rsa2::derive_key(k.p, k.q, 65537, phiKey, log);
        differ = mp_cmp(lcmKey.d, phiKey.d) != MP_EQ;
    }
    ASSERT_TRUE(differ);
    EXPECT_TRUE(Rsa2::verify_key(lcmKey, log)) << log.text;
    EXPECT_TRUE(Rsa2::verify_key(phiKey, log)) << log.text;
    if (haveTool("openssl")) {
        _vnPublicKey holder;
        holder.initNewKey(1);
        holder.getRsaKey_careful()->copyFromRsaKey(lcmKey);
        DataBuffer der;
        ASSERT_TRUE(holder.toPrivKeyDer(true, der, log));
        Scratch s;
        writeDb(s.path("lcm.der"), der);
        sh("openssl pkey -inform DER -in '" + s.path("lcm.der") + "' -check -noout");
    }

    rsa_key swapped;
    swapped.copyFromRsaKey(ossl);
    mp_exch(swapped.p, swapped.q);
    mp_exch(swapped.dP, swapped.dQ);
    log.clear();
    EXPECT_FALSE(Rsa2::verify_key(swapped, log));
    EXPECT_TRUE(log.has("E:InverseQ is different."));

    rsa_key badD;
    badD.copyFromRsaKey(ossl);
    ASSERT_EQ(mp_add_d(badD.d, 2, badD.d), MP_OKAY);
    log.clear();
    EXPECT_FALSE(Rsa2::verify_key(badD, log));
    EXPECT_TRUE(log.has("E:RSA key verification failed (2)"));
}

TEST(RsaPrimitive, EdgesOfTheInput)
{
    RecordingLog log;
    rsa_key& key = fixtureRsa("rsa1024.pem");
    DataBuffer n, out;
    VornMp::append_to_db(key.n, n);
    // n itself is no representative: it would give 0, as 0 does.
    for (int keyType : { 0, 1 }) {
        log.clear();
        EXPECT_FALSE(Rsa2::exptmod(n.getData2(), n.getSize(), keyType, key, false, out, log)) << keyType;
        EXPECT_TRUE(log.has("E:Invalid RSA input value")) << keyType;
        EXPECT_EQ(out.getSize(), 0u);
    }
    _vnMpInt n1;
    ASSERT_EQ(mp_add_d(key.n, 1, n1), MP_OKAY);
    DataBuffer n1b;
    VornMp::append_to_db(n1, n1b);
    EXPECT_FALSE(Rsa2::exptmod(n1b.getData2(), n1b.getSize(), 0, key, false, out, log));
    EXPECT_TRUE(log.has("E:Invalid RSA input value"));
    EXPECT_FALSE(Rsa2::exptmod(n.getData2(), 4, 2, key, false, out, log));
    EXPECT_TRUE(log.has("E:Invalid public/private key choice"));
    rsa_key pub;
    ASSERT_EQ(mp_copy(key.n, pub.n), MP_OKAY);
    ASSERT_EQ(mp_copy(key.e, pub.e), MP_OKAY);
    EXPECT_FALSE(Rsa2::exptmod(n.getData2(), 4, 1, pub, false, out, log));
    EXPECT_TRUE(log.has("E:Private key required, but not provided"));

    // Public then private returns the input; a k-byte input whose result
    // has leading zeros is zero-extended only when asked.
    for (int i = 0; i < 20; ++i) {
        DataBuffer x, c, back;
        VornRand::randomBytes(127, x);
        ASSERT_TRUE(Rsa2::exptmod(x.getData2(), 127, 0, key, false, c, log));
        ASSERT_TRUE(Rsa2::exptmod(c.getData2(), c.getSize(), 1, key, false, back, log));
        _vnMpInt a, b;
        VornMp::from_bytes(a, x.getData2(), x.getSize());
        VornMp::from_bytes(b, back.getData2(), back.getSize());
        EXPECT_EQ(mp_cmp(a, b), MP_EQ);
    }
    DataBuffer small;
    small.appendCharN(0, 127);
    small.appendChar(2);
    DataBuffer ext, noExt;
    ASSERT_TRUE(Rsa2::exptmod(small.getData2(), 128, 1, key, true, ext, log));
    ASSERT_TRUE(Rsa2::exptmod(small.getData2(), 128, 1, key, false, noExt, log));
    EXPECT_EQ(ext.getSize(), 128u);
    EXPECT_LE(noExt.getSize(), 128u);
}

TEST(RsaPrimitive, HugeModulusIsRefused)
{
    // A public key of 100,000 bits (its modulus need not be a real one).
    DataBuffer big;
    big.appendCharN(0xFF, 12500);
    RecordingLog log;
    rsa_key key;
    VornMp::from_bytes(key.n, big.getData2(), big.getSize());
    mp_set_u32(key.e, 65537);
    DataBuffer out;
    EXPECT_FALSE(Rsa2::exptmod(big.getData2(), 10, 0, key, false, out, log));
    EXPECT_TRUE(log.has("E:RSA modulus is too large."));
    // The readers refuse it too.
    _vnPublicKey holder;
    XString text;
    DataBuffer der;
    der.appendChar(0x30);
    // SEQUENCE { INTEGER n, INTEGER e } built by the ASN.1 code.
    rsa_key tmp;
    ASSERT_EQ(mp_copy(key.n, tmp.n), MP_OKAY);
    mp_set_u32(tmp.e, 65537);
    DataBuffer pkcs1;
    LogNull quiet;
    ASSERT_TRUE(tmp.toRsaPkcs1PublicKeyDer(pkcs1, quiet));
    log.clear();
    EXPECT_FALSE(holder.loadAnyDer(pkcs1, log));
    EXPECT_TRUE(log.has("E:RSA modulus is too large."));
}

class RsaInterop : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!haveTool("openssl"))
            GTEST_SKIP() << "no openssl";
        m_keyFile = fixture(GetParam());
        sh("openssl pkey -in '" + m_keyFile + "' -pubout -out '" + m_s.path("pub.pem") + "'");
    }
    Scratch m_s;
    std::string m_keyFile;
};

// Signatures over each hash, PKCS#1 v1.5 and PSS, made here and checked by
// openssl, and made by openssl and checked here.
TEST_P(RsaInterop, SignaturesBothWays)
{
    rsa_key& key = fixtureRsa(GetParam());
    struct Hash {
        int id;
        const char* name;
    } hashes[] = { { 1, "sha1" }, { 7, "sha256" }, { 2, "sha384" }, { 3, "sha512" }, { 5, "md5" } };
    for (const Hash& h : hashes) {
        for (int padding : { 1, 3 }) {
            if (padding == 3 && h.id == 5)
                continue;
            SCOPED_TRACE(std::string(h.name) + (padding == 3 ? " pss" : " v1.5"));
            DataBuffer digest;
            _vnHash::doHash((const unsigned char*)"message", 7, h.id, digest);
            writeDb(m_s.path("h"), digest);
            std::string opts = std::string(" -pkeyopt digest:") + h.name;
            if (padding == 3)
                opts += " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:auto";
            RecordingLog log;
            DataBuffer sig;
            ASSERT_TRUE(Rsa2::padAndSignHash(digest.getData2(), digest.getSize(), padding, h.id, key, 1, false, sig,
                                             log));
            EXPECT_EQ(sig.getSize(), (unsigned)mp_ubin_size(key.n));
            writeDb(m_s.path("s"), sig);
            sh("openssl pkeyutl -verify -pubin -inkey '" + m_s.path("pub.pem") + "'" + opts + " -in '" +
               m_s.path("h") + "' -sigfile '" + m_s.path("s") + "'");

            std::string signOpts = std::string(" -pkeyopt digest:") + h.name;
            if (padding == 3)
                signOpts += " -pkeyopt rsa_padding_mode:pss -pkeyopt rsa_pss_saltlen:max";
            ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + m_keyFile + "'" + signOpts + " -in '" + m_s.path("h") +
                           "' -out '" + m_s.path("os") + "'"));
            DataBuffer osig;
            readDb(m_s.path("os"), osig);
            bool verified = false;
            EXPECT_TRUE(Rsa2::verifyHash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(),
                                         padding, h.id, verified, key, 0, log))
                << log.text;
            EXPECT_TRUE(verified);
            // The same signature over another hash: checked, not matching.
            DataBuffer other;
            _vnHash::doHash((const unsigned char*)"massage", 7, h.id, other);
            EXPECT_TRUE(Rsa2::verifyHash(osig.getData2(), osig.getSize(), other.getData2(), other.getSize(),
                                         padding, h.id, verified, key, 0, log));
            EXPECT_FALSE(verified);
        }
    }
}

// Encryption with PKCS#1 v1.5 and OAEP (SHA-1, SHA-256) both ways.
TEST_P(RsaInterop, EncryptionBothWays)
{
    rsa_key& key = fixtureRsa(GetParam());
    struct Mode {
        int padding;
        int hashId;
        const char* opts;
    } modes[] = {
        { 1, 1, "" },
        { 2, 1, " -pkeyopt rsa_padding_mode:oaep" },
        { 2, 7, " -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -pkeyopt rsa_mgf1_md:sha256" },
    };
    const std::string plain = "The quick brown fox jumps over the lazy dog";
    writeText(m_s.path("m"), plain);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.opts);
        RecordingLog log;
        DataBuffer cipher;
        ASSERT_TRUE(Rsa2::padAndEncrypt((const unsigned char*)plain.data(), (unsigned)plain.size(), nullptr, 0,
                                        m.hashId, m.padding, key, 0, true, cipher, log));
        writeDb(m_s.path("c"), cipher);
        std::string out;
        ASSERT_TRUE(sh("openssl pkeyutl -decrypt -inkey '" + m_keyFile + "'" + m.opts + " -in '" + m_s.path("c") +
                       "' -out '" + m_s.path("d") + "'"));
        EXPECT_EQ(readText(m_s.path("d")), plain);

        ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey '" + m_s.path("pub.pem") + "'" + m.opts + " -in '" +
                       m_s.path("m") + "' -out '" + m_s.path("oc") + "'"));
        DataBuffer oc, dec;
        readDb(m_s.path("oc"), oc);
        ASSERT_TRUE(Rsa2::decryptAndUnpad(oc.getData2(), oc.getSize(), nullptr, 0, m.hashId, m.padding, false, key,
                                          1, true, dec, log))
            << log.text;
        EXPECT_EQ(str(dec), plain);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaInterop,
                         testing::Values("rsa1024.pem", "rsa2048.pem", "rsa3072.pem", "rsa4096.pem", "rsa1025.pem",
                                         "rsa2047.pem"),
                         [](const testing::TestParamInfo<const char*>& i) {
                             return std::string(i.param).substr(0, 7);
                         });

// A modulus of 8m + 1 bits puts EM in k - 1 bytes behind a zero byte, as
// openssl reads it (SignaturesBothWays above); a block laid out in all k
// bytes with its first byte cleared, as signatures were made for such keys
// before, still verifies.
TEST(RsaSignatures, PssBlocksOfAModulusOf8mPlus1Bits)
{
    rsa_key& key = fixtureRsa("rsa1025.pem");
    ASSERT_EQ(key.get_ModulusBitLen(), 1025);
    const unsigned k = 129, hLen = 32;
    RecordingLog log;
    unsigned char mHash[32] = { 7, 7, 7 };
    DataBuffer block;
    ASSERT_TRUE(Pkcs1::pss_encode(mHash, hLen, 7, 1025, block, log));
    ASSERT_EQ(block.getSize(), k);
    EXPECT_EQ(block.getData2()[0], 0);
    EXPECT_TRUE(log.has("D:emLen=128"));

    // The k-byte layout: DB of k - hLen - 1 bytes, salt of hLen bytes.
    const unsigned char salt[32] = { 0x5A, 1, 2, 3 };
    DataBuffer mPrime, h, mask;
    mPrime.appendCharN(0, 8);
    mPrime.append(mHash, hLen);
    mPrime.append(salt, hLen);
    _vnHash::doHash(mPrime.getData2(), (int)mPrime.getSize(), 7, h);
    std::vector<unsigned char> em(k - hLen - 1, 0);
    em[em.size() - hLen - 1] = 1;
    std::copy(salt, salt + hLen, em.end() - hLen);
    ASSERT_TRUE(Pkcs1::mgf1(0, 7, h.getData2(), hLen, (unsigned)em.size(), mask, log));
    for (size_t i = 0; i < em.size(); ++i)
        em[i] ^= mask.getData2()[i];
    em[0] = 0;
    em.insert(em.end(), h.getData2(), h.getData2() + hLen);
    em.push_back(0xBC);
    ASSERT_EQ(em.size(), k);
    DataBuffer sig;
    ASSERT_TRUE(Rsa2::exptmod(em.data(), k, 1, key, true, sig, log));
    ASSERT_EQ(sig.getSize(), k);
    bool verified = false;
    log.clear();
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), k, mHash, hLen, 3, 7, verified, key, 0, log)) << log.text;
    EXPECT_TRUE(verified);
    unsigned char other[32] = { 8 };
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), k, other, hLen, 3, 7, verified, key, 0, log));
    EXPECT_FALSE(verified);
}

TEST(RsaEncryption, BulkBlocksAndByteOrder)
{
    RecordingLog log;
    rsa_key& key = fixtureRsa("rsa1024.pem");
    std::string data(300, 'q');
    DataBuffer cipher, back;
    ASSERT_TRUE(Rsa2::bulkEncrypt((const unsigned char*)data.data(), 300, nullptr, 0, 1, 1, key, 0, true, cipher,
                                  log));
    EXPECT_EQ(cipher.getSize(), 384u);
    ASSERT_TRUE(Rsa2::bulkDecrypt(cipher.getData2(), cipher.getSize(), nullptr, 0, 1, 1, false, key, 1, true, back,
                                  log));
    EXPECT_EQ(str(back), data);
    EXPECT_FALSE(Rsa2::bulkEncrypt((const unsigned char*)data.data(), 10, nullptr, 0, 3, 2, key, 0, true, cipher,
                                   log));
    EXPECT_TRUE(log.has("E:key size (modulus) too small for OAEP padding"));
    log.clear();
    EXPECT_FALSE(Rsa2::bulkDecrypt(cipher.getData2(), 126, nullptr, 0, 1, 1, false, key, 1, true, back, log));
    EXPECT_TRUE(log.has("E:Input size must be a multiple of modulus length"));

    // Little-endian ciphertexts are the big-endian ones with each 4-byte
    // group reversed.
    DataBuffer le;
    ASSERT_TRUE(Rsa2::bulkEncrypt((const unsigned char*)"hi", 2, nullptr, 0, 1, 2, key, 0, false, le, log));
    ASSERT_TRUE(Rsa2::bulkDecrypt(le.getData2(), le.getSize(), nullptr, 0, 1, 2, false, key, 1, false, back, log));
    EXPECT_EQ(str(back), "hi");
    le.byteSwap4321();
    ASSERT_TRUE(Rsa2::bulkDecrypt(le.getData2(), le.getSize(), nullptr, 0, 1, 2, false, key, 1, true, back, log));
    EXPECT_EQ(str(back), "hi");
}

TEST(RsaSignatures, BadSignaturesFailCleanly)
{
    rsa_key& key = fixtureRsa("rsa2048.pem");
    DataBuffer digest;
    _vnHash::doHash((const unsigned char*)"x", 1, 7, digest);
    struct Case {
        const char* name;
        DataBuffer sig;
    };
    std::vector<Case> cases(4);
    cases[0].name = "empty";
    cases[1].name = "zero";
    cases[1].sig.appendCharN(0, 256);
    cases[2].name = "all ff (above n)";
    cases[2].sig.appendCharN(0xFF, 256);
    cases[3].name = "too long";
    cases[3].sig.appendCharN(0x7F, 300);
    for (Case& c : cases) {
        for (int padding : { 1, 3 }) {
            RecordingLog log;
            bool verified = true;
            EXPECT_FALSE(Rsa2::verifyHash(c.sig.getData2(), c.sig.getSize(), digest.getData2(), digest.getSize(),
                                          padding, 7, verified, key, 0, log))
                << c.name;
            EXPECT_FALSE(verified) << c.name;
            EXPECT_FALSE(log.errors.empty()) << c.name;
        }
    }
    // A v1.5 signature given with its bytes reversed still verifies.
    RecordingLog log;
    DataBuffer sig;
    ASSERT_TRUE(Rsa2::padAndSignHash(digest.getData2(), 32, 1, 7, key, 1, false, sig, log));
    sig.reverseBytes();
    bool verified = false;
    EXPECT_TRUE(Rsa2::verifyHash(sig.getData2(), sig.getSize(), digest.getData2(), 32, 1, 7, verified, key, 0, log));
    EXPECT_TRUE(verified);
    EXPECT_FALSE(Rsa2::verifyHashSsh(sig.getData2(), sig.getSize(), digest.getData2(), 32, verified, key, log));
}

// A private key whose parts disagree is refused by every reader, and a
// private operation whose result does not check is never returned: a wrong
// CRT half would give away a factor of n.
TEST(RsaKeys, PartsThatDisagreeAreRefused)
{
    RecordingLog log;
    rsa_key& good = fixtureRsa("rsa1024.pem");
    EXPECT_TRUE(good.checkPrivateParts(log));
    struct Bend {
        const char* what;
        int field;  // 0 n, 1 dP, 2 dQ, 3 qInv, 4 p
    };
    for (const Bend& b : { Bend{ "n", 0 }, Bend{ "dP", 1 }, Bend{ "dQ", 2 }, Bend{ "qInv", 3 }, Bend{ "p", 4 } }) {
        SCOPED_TRACE(b.what);
        rsa_key bent;
        bent.copyFromRsaKey(good);
        _vnMpInt* fields[5] = { &bent.n, &bent.dP, &bent.dQ, &bent.qInv, &bent.p };
        ASSERT_EQ(mp_add_d(*fields[b.field], 2, *fields[b.field]), MP_OKAY);
        log.clear();
        EXPECT_FALSE(bent.checkPrivateParts(log));
        EXPECT_TRUE(log.has("E:The parts of the RSA private key do not agree."));

        // The readers: PKCS#1 DER and XML.
        _vnPublicKey holder;
        holder.initNewKey(1);
        holder.getRsaKey_careful()->copyFromRsaKey(bent);
        DataBuffer der;
        StringBuffer xml;
        ASSERT_TRUE(holder.toPrivKeyDer(true, der, log));
        ASSERT_TRUE(holder.toPrivKeyXml(xml, log));
        _vnPublicKey back;
        EXPECT_FALSE(back.loadAnyDer(der, log));
        EXPECT_FALSE(back.loadAnyXml(xml, log));

        // The engine: the result is checked with e before it leaves.
        if (b.field != 0) {
            const unsigned char in[4] = { 1, 2, 3, 4 };
            DataBuffer out;
            log.clear();
            EXPECT_FALSE(Rsa2::exptmod(in, 4, 1, bent, false, out, log));
            EXPECT_TRUE(log.has("E:The RSA private-key result does not check: the key is inconsistent"));
            EXPECT_EQ(out.getSize(), 0u);
        }
    }
    // Blinding leaves the result as it was: two runs, one answer.
    const unsigned char in[3] = { 9, 8, 7 };
    DataBuffer a, b;
    ASSERT_TRUE(Rsa2::exptmod(in, 3, 1, good, false, a, log));
    ASSERT_TRUE(Rsa2::exptmod(in, 3, 1, good, false, b, log));
    EXPECT_EQ(vorntest::hexOf(a), vorntest::hexOf(b));
    DataBuffer back;
    ASSERT_TRUE(Rsa2::exptmod(a.getData2(), a.getSize(), 0, good, false, back, log));
    EXPECT_EQ(vorntest::hexOf(back), "090807");
}

// The blinding pair is squared from use to use and drawn afresh after a
// while (from a batch of fresh pairs, the second batch included), and
// follows the record when another key is copied into it: every result is
// the unblinded one.
TEST(RsaPrimitive, BlindingAcrossUsesAndKeys)
{
    LogNull log;
    rsa_key key;
    ASSERT_TRUE(key.copyFromRsaKey(fixtureRsa("rsa1024.pem")));
    const unsigned char in[3] = { 1, 2, 3 };
    DataBuffer first;
    ASSERT_TRUE(Rsa2::exptmod(in, 3, 1, key, false, first, log));
    for (int i = 0; i < (rsa_key::kBlindingBatch + 1) * rsa_key::kBlindingUses + 3; ++i) {
        DataBuffer again;
        ASSERT_TRUE(Rsa2::exptmod(in, 3, 1, key, false, again, log)) << i;
        ASSERT_EQ(vorntest::hexOf(again), vorntest::hexOf(first)) << i;
    }
    ASSERT_TRUE(key.copyFromRsaKey(fixtureRsa("rsa2048.pem")));
    DataBuffer other, back;
    ASSERT_TRUE(Rsa2::exptmod(in, 3, 1, key, false, other, log));
    ASSERT_TRUE(Rsa2::exptmod(other.getData2(), other.getSize(), 0, key, false, back, log));
    EXPECT_EQ(vorntest::hexOf(back), "010203");
}
