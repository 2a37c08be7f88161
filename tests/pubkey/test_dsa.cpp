// The DSA engine against openssl: parameters and keys it generates pass
// openssl's key check, signatures verify both ways (also over hashes
// longer than q, cut to q's length), the PKCS#8 private value is read in
// both its forms, and bad signatures fail with a log entry.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "cert/Asn1.h"
#include "crypto/vnHash.h"
#include "pubkey/Dsa.h"
#include "pubkey/VornMp.h"
#include "pubkey/dsa_key.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

// The reference points into holder, so the caller must keep holder alive as long as it uses the
// key. EXPECT is used because ASSERT cannot return from a function that has a result.
dsa_key& fixtureDsa(const char* file, _vnPublicKey& holder)
{
    LogNull log;
    EXPECT_TRUE(loadKeyFile(fixture(file), holder, true, log));
    return *holder.getDsaKey_careful();
}

}  // namespace

TEST(DsaKeys, GeneratedKeysPassOpensslCheck)
{
    RecordingLog log;
    dsa_key key;
    // Each pair is group size, then modulus size, in bytes. They cover a group that is too small,
    // one that is too large, a modulus no longer than the group, and a modulus that is too long.
    for (auto bad : { std::make_pair(15, 128), std::make_pair(512, 600), std::make_pair(20, 20),
                      std::make_pair(20, 532) }) {
        // Cleared for each pair, so the message found below comes from this pair and not from an
        // earlier one.
        log.clear();
        EXPECT_FALSE(Dsa::make_key(bad.first, bad.second, key, log));
        EXPECT_TRUE(log.has("E:Invalid group size / modulus size"));
    }
    ASSERT_TRUE(Dsa::make_key(20, 128, key, log));
    // 20 bytes asked is 160 bits and 128 bytes is 1024. The exact count shows that the top bit of
    // both primes is set.
    EXPECT_EQ(mp_count_bits(key.q), 160);
    EXPECT_EQ(mp_count_bits(key.p), 1024);
    EXPECT_EQ(mp_cmp(key.x, key.q), MP_LT);
    EXPECT_TRUE(Dsa::verify_key(key, log));
    // The checks above stand without openssl, so the test ends here as passed and is not marked as
    // skipped.
    if (!haveTool("openssl"))
        return;
    _vnPublicKey holder;
    holder.initNewKey(2);
    holder.getDsaKey_careful()->copyFromDsaKey(key);
    Scratch s;
    // Both PEM forms of the same key go through the same file, the second overwriting the first.
    for (bool pkcs1 : { true, false }) {
        StringBuffer pem;
        ASSERT_TRUE(holder.toPrivateKeyPem(pkcs1, pem, log));
        writeText(s.path("k.pem"), pem.getString());
        sh("openssl pkey -in '" + s.path("k.pem") + "' -check -noout");
    }
}

TEST(DsaSignatures, BothWaysWithOpenssl)
{
    if (!haveTool("openssl"))
        GTEST_SKIP() << "no openssl";
    Scratch s;
    // Hash 1 gives 20 bytes and hash 7 gives 32. With the 20-byte q of dsa1024.pem the first fits
    // exactly and the second has to be cut, so the two sides agree only if they cut alike.
    struct Case {
        const char* file;
        int hashId;
    } cases[] = { { "dsa1024.pem", 1 }, { "dsa1024.pem", 7 }, { "dsa1024.pem", 2 }, { "dsa1024.pem", 3 }, { "dsa2048.pem", 7 },
                  { "dsa2048.pem", 3 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " hash " + std::to_string(c.hashId));
        _vnPublicKey holder;
        dsa_key& key = fixtureDsa(c.file, holder);
        sh("openssl pkey -in '" + fixture(c.file) + "' -pubout -out '" + s.path("pub.pem") + "'");
        DataBuffer digest;
        _vnHash::doHash((const unsigned char*)"abc", 3, c.hashId, digest);
        writeDb(s.path("h"), digest);
        RecordingLog log;
        DataBuffer sig;
        // The digest itself is signed, and pkeyutl below is given the same bytes as its input, so
        // neither side hashes again.
        ASSERT_TRUE(Dsa::sign_hash(digest.getData2(), digest.getSize(), key, sig, log));
        writeDb(s.path("sig"), sig);
        sh("openssl pkeyutl -verify -pubin -inkey '" + s.path("pub.pem") + "' -in '" + s.path("h") + "' -sigfile '" +
           s.path("sig") + "'");
        ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + fixture(c.file) + "' -in '" + s.path("h") + "' -out '" +
                       s.path("osig") + "'"));
        DataBuffer osig;
        readDb(s.path("osig"), osig);
        bool valid = false;
        // Two answers come back: the return value says that the signature could be read and
        // checked, and valid says whether it matches.
        EXPECT_TRUE(Dsa::verify_hash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(), key, valid,
                                     log));
        EXPECT_TRUE(valid) << log.text;
        // The first byte is changed because it survives the cut to q's length. A change near the
        // end of a long digest could fall in the part that is dropped, and the signature would
        // still verify.
        digest.getData2()[0] ^= 1;
        // A well-formed signature over another digest is not an error: the call still returns
        // true, and valid, true from the check before, must be set to false.
        EXPECT_TRUE(Dsa::verify_hash(osig.getData2(), osig.getSize(), digest.getData2(), digest.getSize(), key, valid,
                                     log));
        EXPECT_FALSE(valid);
    }
}

TEST(DsaSignatures, SshFormAndBadValues)
{
    _vnPublicKey holder;
    dsa_key& key = fixtureDsa("dsa1024.pem", holder);
    RecordingLog log;
    DataBuffer digest;
    _vnHash::doHash((const unsigned char*)"abc", 3, 1, digest);
    // r and s are fixed fields of 20 bytes each, so the size must be 40 every time, even when a
    // value has a leading zero byte and needs padding. Repeating raises the chance of meeting such
    // a value.
    for (int i = 0; i < 10; ++i) {
        DataBuffer ssh;
        ASSERT_TRUE(Dsa::sign_hash_for_ssh(digest.getData2(), 20, key, ssh, log));
        ASSERT_EQ(ssh.getSize(), 40u);
        _vnMpInt r, s;
        VornMp::from_bytes(r, ssh.getData2(), 20);
        VornMp::from_bytes(s, ssh.getData2() + 20, 20);
        bool valid = false;
        EXPECT_TRUE(Dsa::verify_hash_raw(r, s, digest.getData2(), 20, key, valid, log));
        EXPECT_TRUE(valid);
    }
    // Starts as true, so that the refusals below must clear it and not merely leave it alone.
    bool valid = true;
    _vnMpInt zero, one;
    mp_set(one, 1);
    // r and s must lie from 1 to q - 1. r = q is the first value above that range and s = 0, in
    // the next call, the first below it. Unlike a mismatch, both make the call itself return
    // false.
    EXPECT_FALSE(Dsa::verify_hash_raw(key.q, one, digest.getData2(), 20, key, valid, log));
    EXPECT_FALSE(Dsa::verify_hash_raw(one, zero, digest.getData2(), 20, key, valid, log));
    EXPECT_TRUE(log.has("E:Invalid r/s in DSA signature validation"));
    EXPECT_FALSE(valid);
    // The SEQUENCE announces three bytes but two follow, and its INTEGER announces one byte that
    // is not there.
    const unsigned char junk[] = { 0x30, 0x03, 0x02, 0x01 };
    log.clear();
    EXPECT_FALSE(Dsa::verify_hash(junk, sizeof junk, digest.getData2(), 20, key, valid, log));
    EXPECT_TRUE(log.has("E:Failed to ASN.1 decode DSA signature"));
    // A public key cannot sign; a key with q of 1 cannot either, in bounded time.
    dsa_key pub;
    pub.copyFromDsaKey(key);
    // Type 0 marks a public key and 1 a private one. The numbers were copied from a private key,
    // so it is the type that must stop the signing.
    pub.type = 0;
    DataBuffer sig;
    EXPECT_FALSE(Dsa::sign_hash(digest.getData2(), 20, pub, sig, log));
    dsa_key broken;
    broken.copyFromDsaKey(key);
    // With q = 1 there is no r or s from 1 to q - 1, so a signer that retries until it finds one
    // would never end. It has to give up and return false.
    mp_set(broken.q, 1);
    EXPECT_FALSE(Dsa::sign_hash(digest.getData2(), 20, broken, sig, log));
}

// PKCS#8 DSA keys: the standard INTEGER inside the OCTET STRING (written
// here, and by openssl) and the bare bytes of older files both load.
TEST(DsaKeys, Pkcs8PrivateValueInBothForms)
{
    _vnPublicKey holder;
    dsa_key& key = fixtureDsa("dsa1024.pem", holder);
    LogNull log;
    DataBuffer std8;
    ASSERT_TRUE(key.toDsaPkcs8PrivateKeyDer(std8, log));
    unsigned used = 0;
    Asn1Owner root(Asn1::DecodeToAsn(std8.getData2(), std8.getSize(), used, log));
    ASSERT_TRUE(root);
    DataBuffer inner;
    // PKCS#8 is a SEQUENCE of version, algorithm and OCTET STRING, so part 2 is the private value.
    root->getAsnPart(2)->getAsnContent(inner);
    EXPECT_EQ(inner.getData2()[0], 0x02);  // an INTEGER
    // The bare form: x's bytes as the OCTET STRING content.
    DataBuffer xBytes;
    VornMp::append_to_db(key.x, xBytes);
    Asn1Owner bare(Asn1::newSequence());
    bare->AppendPart(Asn1::newInteger(0));
    // The algorithm part, which holds p, q and g, moves from root into bare, so that a single tree
    // owns it. It has to come after part 2 was read above, and root is not used again.
    bare->AppendPart(root->removePart(1));
    bare->AppendPart(Asn1::newOctetString(xBytes.getData2(), xBytes.getSize()));
    DataBuffer bareDer;
    ASSERT_TRUE(bare->EncodeToDer(bareDer, false, log));
    // PKCS#8 stores x but no y, so the comparison of y shows that the loader worked it out as g^x
    // mod p, for either form of x.
    for (DataBuffer* d : { &std8, &bareDer }) {
        _vnPublicKey k;
        RecordingLog rlog;
        ASSERT_TRUE(k.loadAnyDer(*d, rlog)) << rlog.text;
        ASSERT_TRUE(k.isDsa());
        EXPECT_EQ(mp_cmp(k.getDsaKey_careful()->x, key.x), MP_EQ);
        EXPECT_EQ(mp_cmp(k.getDsaKey_careful()->y, key.y), MP_EQ);
    }
}

TEST(DsaKeys, FingerprintMatchesSshKeygen)
{
    if (!haveTool("ssh-keygen") || !haveTool("openssl"))
        GTEST_SKIP() << "no ssh-keygen";
    _vnPublicKey holder;
    LogNull log;
    ASSERT_TRUE(loadKeyFile(fixture("dsa1024.pem"), holder, true, log));
    StringBuffer fp;
    ASSERT_TRUE(holder.calc_fingerprint(fp, log));
    Scratch s;
    std::string out;
    // ssh-keygen refuses a private key file that others can read, hence the copy with mode 600. It
    // first derives the public key from the copy, then prints the MD5 fingerprint of that.
    sh("cp '" + fixture("dsa1024.pem") + "' '" + s.path("k") + "' && chmod 600 '" + s.path("k") +
       "' && ssh-keygen -y -f '" + s.path("k") + "' > '" + s.path("k.pub") + "' && ssh-keygen -l -E md5 -f '" +
       s.path("k.pub") + "'",
       &out);
    // "1024 MD5:aa:bb:... comment (DSA)"
    std::string hex = out.substr(out.find("MD5:") + 4, 47);
    // An MD5 digest is 16 bytes, printed as 32 hex digits with 15 colons between them: the 47
    // characters taken after "MD5:".
    EXPECT_EQ(std::string(fp.getString()), "ssh-dss 1024 " + hex);
    // The engine's XML form round-trips.
    StringBuffer xml;
    ASSERT_TRUE(Dsa::keyToXml(*holder.getDsaKey_careful(), false, xml, log));
    dsa_key back;
    ASSERT_TRUE(Dsa::xmlToKey(xml.getString(), back, log));
    EXPECT_EQ(mp_cmp(back.x, holder.getDsaKey_careful()->x), MP_EQ);
    EXPECT_EQ(back.type, 1);
}

// Keys whose numbers are out of range, or whose x does not give y, are
// refused by the readers (DER and XML), each with a log entry.
TEST(DsaKeys, NumbersOutOfRangeOrDisagreeingAreRefused)
{
    _vnPublicKey holder;
    dsa_key& good = fixtureDsa("dsa1024.pem", holder);
    struct Bend {
        const char* what;
        int field;   // 0 p, 1 q, 2 g, 3 y, 4 x
        int value;   // set to this small value; -1: plus 1; -2: plus q
        const char* error;
    };
    // y + 1 is in range and fails only because g^x no longer gives it. x + q is the opposite: g
    // has order q, so g^(x+q) equals g^x and y still fits, and only a range check on x can refuse
    // it, under the same message. y = 1 fails both ways, and the message expected shows that the
    // range is checked first.
    const Bend bends[] = {
        { "y + 1", 3, -1, "E:The DSA private value does not match the public value." },
        { "y = 1", 3, 1, "E:The DSA public value is out of range." },
        { "x + q", 4, -2, "E:The DSA private value does not match the public value." },
        { "g = 1", 2, 1, "E:The DSA domain numbers are out of range." },
        { "q = 1", 1, 1, "E:The DSA domain numbers are out of range." },
        { "p = 2", 0, 2, "E:The DSA domain numbers are out of range." },
    };
    for (const Bend& b : bends) {
        SCOPED_TRACE(b.what);
        _vnPublicKey bentHolder;
        bentHolder.initNewKey(_vnPublicKey::kDsa);
        dsa_key& bent = *bentHolder.getDsaKey_careful();
        // Each round bends a fresh copy, so good stays intact and one row's change does not reach
        // the next.
        ASSERT_TRUE(bent.copyFromDsaKey(good));
        // The order must follow the field numbers in Bend: p, q, g, y, x.
        _vnMpInt* fields[5] = { &bent.p, &bent.q, &bent.g, &bent.y, &bent.x };
        // -2 has to be tested before the general negative case, which would otherwise take it as
        // plus 1.
        if (b.value == -2)
            ASSERT_EQ(mp_add(*fields[b.field], bent.q, *fields[b.field]), MP_OKAY);
        else if (b.value < 0)
            ASSERT_EQ(mp_add_d(*fields[b.field], 1, *fields[b.field]), MP_OKAY);
        else
            mp_set_ul(*fields[b.field], (unsigned long)b.value);
        LogNull quiet;
        StringBuffer xml;
        DataBuffer der;
        // The writers must accept the bent key, so that the refusals below come from the readers.
        ASSERT_TRUE(bent.toDsaPkcs1PrivateKeyDer(der, quiet));
        ASSERT_TRUE(bent.toDsaKeyXml(true, xml, quiet));
        RecordingLog log;
        _vnPublicKey back;
        EXPECT_FALSE(back.loadAnyDer(der, log));
        EXPECT_TRUE(log.has(b.error)) << log.text;
        // Without this, the entry left by the DER reader would satisfy the check on the XML
        // reader.
        log.clear();
        EXPECT_FALSE(back.loadAnyXml(xml, log));
        EXPECT_TRUE(log.has(b.error)) << log.text;
    }
}
