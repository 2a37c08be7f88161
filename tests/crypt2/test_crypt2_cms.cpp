// CMS content-encryption identifiers: what an envelope of each algorithm and
// key length names, their DER, and the cipher set up from one being read.
#include <gtest/gtest.h>

#include <string>

#include "Crypt2Fixture.h"
#include "RecordingLog.h"
#include "cert/Asn1.h"
#include "pkcs/AlgorithmIdentifier.h"

using namespace crypt2test;
using vorntest::toHex;

namespace {

// Parses the DER into a node and loads a fresh identifier from it, so a caller compares what
// survived the encoding, not the object it started with. The checks are EXPECT because gtest's
// ASSERT macros need a void function. A failed decode returns the default identifier, and the test
// if keeps the null node from being dereferenced.
AlgorithmIdentifier readBack(const DataBuffer& der)
{
    AlgorithmIdentifier id;
    unsigned used = 0;
    LogNull log;
    Asn1Owner node(Asn1::DecodeToAsn(der.getData2(), der.getSize(), used, log));
    EXPECT_TRUE(node);
    if (node) {
        EXPECT_TRUE(id.loadAsn(*node.get(), log));
    }
    return id;
}

}  // namespace

TEST(Crypt2Cms, IdentifiersOfAlgorithmsAndKeyLengths)
{
    // bits is the length asked for, and keyLength is the one the identifier ends up with. They
    // differ when a request is rounded to a size the algorithm has an OID for.
    struct Case {
        int alg;
        int bits;
        const char* oid;
        int keyLength;
        size_t ivLen;
    };
    // AES requests round up to the next size: 129 becomes 192 and 200 becomes 256. Algorithm 7 has
    // one OID for 40 bits and a triple-DES one, always 192 bits, for 56 and up. Algorithm 9 is a
    // stream cipher, so its IV is empty.
    for (Case k : {Case{2, 128, "2.16.840.1.101.3.4.1.2", 128, 16}, Case{2, 129, "2.16.840.1.101.3.4.1.22", 192, 16},
                   Case{2, 192, "2.16.840.1.101.3.4.1.22", 192, 16}, Case{2, 200, "2.16.840.1.101.3.4.1.42", 256, 16},
                   Case{2, 256, "2.16.840.1.101.3.4.1.42", 256, 16}, Case{7, 40, "1.3.14.3.2.7", 40, 8},
                   Case{7, 56, "1.2.840.113549.3.7", 192, 8}, Case{7, 64, "1.2.840.113549.3.7", 192, 8},
                   Case{7, 128, "1.2.840.113549.3.7", 192, 8}, Case{7, 192, "1.2.840.113549.3.7", 192, 8},
                   Case{8, 40, "1.2.840.113549.3.2", 40, 8}, Case{8, 128, "1.2.840.113549.3.2", 128, 8},
                   Case{9, 128, "1.2.840.113549.3.4", 128, 0}}) {
        SCOPED_TRACE(std::to_string(k.alg) + "/" + std::to_string(k.bits));
        AlgorithmIdentifier id;
        RecordingLog log;
        ASSERT_TRUE(ClsCrypt2::fillAlgorithmIdentifier(k.alg, k.bits, id, log));
        EXPECT_STREQ(id.m_oid.getString(), k.oid);
        EXPECT_EQ(id.m_keyLength, k.keyLength);
        // The identifier started out empty, so the IV comes from the fill call. Only its length
        // can be fixed here; its bytes are compared after the round trip.
        EXPECT_EQ(id.m_iv.getSize(), k.ivLen);
        DataBuffer der;
        ASSERT_TRUE(id.generateEncryptAsn(der, log));
        AlgorithmIdentifier back = readBack(der);
        EXPECT_STREQ(back.m_oid.getString(), k.oid);
        EXPECT_EQ(vorntest::bytesOf(back.m_iv), vorntest::bytesOf(id.m_iv));
        // One OID serves both RC2 lengths, so the length has to travel in the parameters. An AES
        // OID already names its key size.
        if (k.alg == 8) {
            EXPECT_EQ(back.m_keyLength, k.bits);
        }
    }
    // RC2 versions in the DER (RFC 2268): 40 bits as 160, 128 as 58.
    AlgorithmIdentifier rc2;
    rc2.m_oid.setString("1.2.840.113549.3.2");
    rc2.m_keyLength = 40;
    // A fixed IV makes the encoding repeatable, so the whole DER can be compared as one string.
    rc2.m_iv.append("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
    DataBuffer der;
    LogNull quiet;
    ASSERT_TRUE(rc2.generateEncryptAsn(der, quiet));
    // The parameters are 30 0e: the version as 02 02 00a0, then the IV as 04 08 and eight bytes.
    // 160 is a0 with its top bit set, so DER puts a zero byte in front to keep the integer
    // positive.
    EXPECT_EQ(vorntest::hexOf(der), "301a06082a864886f70d0302300e020200a004080102030405060708");
    rc2.m_keyLength = 128;
    der.clear();
    rc2.generateEncryptAsn(der, quiet);
    // 58 is 3a, below 80 hex, so the version takes a single byte here.
    EXPECT_NE(vorntest::hexOf(der).find("02013a"), std::string::npos);

    // The engine tests tie 1, 3, 4, 5, 6, 10 and 11 to names such as pki, blowfish and pbes2. They
    // are valid algorithms of the class, yet refused for an envelope, just as the unlisted 99 is.
    for (int alg : {1, 3, 4, 5, 6, 10, 11, 99}) {
        AlgorithmIdentifier id;
        RecordingLog log;
        EXPECT_FALSE(ClsCrypt2::fillAlgorithmIdentifier(alg, 128, id, log)) << alg;
        EXPECT_TRUE(log.has("E:Unsupported encryption algorithm for PKCS7."));
        EXPECT_EQ(log.value("encryptionAlgId"), std::to_string(alg));
    }
}

TEST(Crypt2Cms, CipherFromAnIdentifier)
{
    // RC2 version 120 is 64 bits.
    {
        Crypt c;
        DataBuffer der;
        // 27 is the whole encoding: two header bytes plus the 19 hex, or 25, that the outer
        // sequence declares.
        der.append(vorntest::fromHex("301906082a864886f70d030230 0d 020178 0408 0102030405060708").data(), 27);
        AlgorithmIdentifier id = readBack(der);
        RecordingLog log;
        ASSERT_TRUE(c->setByAlgorithmIdentifier(id, log));
        XString s;
        c->get_CryptAlgorithm(s);
        EXPECT_STREQ(s.getUtf8(), "rc2");
        EXPECT_EQ(c->get_KeyLength(), 64);
        EXPECT_EQ(c->get_Rc2EffectiveKeyLength(), 64);
        EXPECT_EQ(c->get_CipherModeInt(), 0);
        D iv;
        c->get_IV(iv);
        // The eight IV bytes read back filled up with zeros to sixteen.
        EXPECT_EQ(toHex(iv.bytes()), "01020304050607080000000000000000");
    }
    struct Case {
        const char* oid;
        const char* alg;
        int keyLength;
    };
    for (Case k : {Case{"2.16.840.1.101.3.4.1.2", "aes", 128}, Case{"2.16.840.1.101.3.4.1.22", "aes", 192},
                   Case{"2.16.840.1.101.3.4.1.42", "aes", 256}, Case{"1.2.840.113549.3.7", "des", 192},
                   Case{"1.3.14.3.2.7", "des", 40}}) {
        Crypt c;
        // Starting from ECB shows that the identifier itself switches the mode to CBC, as 0 could
        // otherwise be just the default.
        c->put_CipherModeInt(1);
        AlgorithmIdentifier id;
        // m_keyLength is left unset, so the key length expected below has to follow from the OID
        // alone.
        id.m_oid.setString(k.oid);
        id.m_iv.append(Bytes(16, 7).data(), 16);
        LogNull log;
        ASSERT_TRUE(c->setByAlgorithmIdentifier(id, log)) << k.oid;
        XString s;
        c->get_CryptAlgorithm(s);
        EXPECT_STREQ(s.getUtf8(), k.alg);
        EXPECT_EQ(c->get_KeyLength(), k.keyLength);
        EXPECT_EQ(c->get_CipherModeInt(), 0);
        EXPECT_TRUE(c->get_HasIV());
    }
    // RC4 leaves the IV; an unknown OID changes nothing and says so.
    Crypt c;
    D iv(Bytes(16, 3));
    c->put_IV(iv);
    AlgorithmIdentifier rc4;
    rc4.m_oid.setString("1.2.840.113549.3.4");
    // The RC4 OID says nothing about key size, so the cipher takes its length from this field.
    rc4.m_keyLength = 40;
    LogNull quiet;
    ASSERT_TRUE(c->setByAlgorithmIdentifier(rc4, quiet));
    D after;
    c->get_IV(after);
    EXPECT_EQ(after.bytes(), Bytes(16, 3));
    EXPECT_EQ(c->get_KeyLength(), 40);
    AlgorithmIdentifier gcm;
    // This is the OID of AES-256 in GCM mode, close to the accepted CBC one ending in 42.
    gcm.m_oid.setString("2.16.840.1.101.3.4.1.46");
    RecordingLog log;
    EXPECT_FALSE(c->setByAlgorithmIdentifier(gcm, log));
    EXPECT_TRUE(log.has("E:Unrecognized OID for symmetric encryption algorithm."));
    EXPECT_EQ(log.value("oid"), "2.16.840.1.101.3.4.1.46");
    XString s;
    c->get_CryptAlgorithm(s);
    // The name is still the one set by the RC4 identifier, so the refused call did not touch the
    // algorithm.
    EXPECT_STREQ(s.getUtf8(), "arc4");
}
