// The SSH key forms against OpenSSH and PuTTY: ssh-keygen's private keys
// (plain and pass-phrase encrypted PEM), its one-line and RFC 4716 public
// keys, and puttygen's version 2 files load as the same key; keys written
// here are read back by ssh-keygen -y and puttygen.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"
#include "ssh/ClsSshKey.h"
#include "ssh/SshMessage.h"

using namespace pktest;

namespace {

struct SshCase {
    const char* type;
    const char* bits;
};
const SshCase kSshKeys[] = { { "rsa", "2048" }, { "dsa", "1024" }, { "ecdsa", "256" }, { "ecdsa", "384" },
                             { "ecdsa", "521" } };

// "type base64" of an OpenSSH public key line, the comment dropped.
std::string keyPart(const std::string& line)
{
    size_t a = line.find(' ');
    size_t b = line.find_first_of(" \r\n", a + 1);
    return line.substr(0, b);
}

// The OpenSSH line of a held key.
std::string opensshLine(_vnPublicKey& key)
{
    DataBuffer blob;
    LogNull log;
    EXPECT_TRUE(SshMessage::keyToPublicKeyBlob(key, blob, log));
    StringBuffer type, b64;
    unsigned off = 0;
    SshMessage::parseString(blob, off, type);
    blob.encodeDB("base64", b64);
    return std::string(type.getString()) + " " + b64.getString();
}

class SshForms : public testing::TestWithParam<SshCase> {
protected:
    void SetUp() override
    {
        if (!haveTool("ssh-keygen") || !haveTool("openssl"))
            GTEST_SKIP() << "no ssh-keygen";
        m_k = m_s.path("id");
        ASSERT_TRUE(sh(std::string("ssh-keygen -q -t ") + GetParam().type + " -b " + GetParam().bits +
                       " -m PEM -N '' -C 'a comment' -f '" + m_k + "'"));
        m_pub = readText(m_k + ".pub");
    }
    Scratch m_s;
    std::string m_k, m_pub;
};

std::string sshName(const testing::TestParamInfo<SshCase>& i)
{
    return std::string(i.param.type) + i.param.bits;
}

}  // namespace

TEST_P(SshForms, OpensshFilesLoad)
{
    RecordingLog log;
    _vnPublicKey priv, pub, rfc;
    ASSERT_TRUE(loadKeyFile(m_k, priv, true, log)) << log.text;
    ASSERT_TRUE(priv.isPrivateKey());
    XString text, comment;
    text.setFromUtf8(m_pub.c_str());
    ASSERT_TRUE(pub.loadOpenSshPublicKey(text, comment, log)) << log.text;
    EXPECT_STREQ(comment.getUtf8(), "a");  // the first word of the comment
    EXPECT_FALSE(pub.isPrivateKey());
    EXPECT_EQ(spkiHex(pub), spkiHex(priv));
    EXPECT_EQ(keyPart(m_pub), opensshLine(priv));

    ASSERT_TRUE(sh("ssh-keygen -e -f '" + m_k + ".pub' > '" + m_s.path("rfc.pub") + "'"));
    XString rtext, rcomment;
    rtext.setFromUtf8(readText(m_s.path("rfc.pub")).c_str());
    ASSERT_TRUE(rfc.loadRfc4716PublicKey(rtext, rcomment, log)) << log.text;
    EXPECT_EQ(spkiHex(rfc), spkiHex(priv));
    EXPECT_NE(std::string(rcomment.getUtf8()).find("converted"), std::string::npos);

    // The detecting loaders take both texts, and a short file path.
    _vnPublicKey viaString, viaPath;
    ASSERT_TRUE(viaString.loadAnyString(false, rtext, log));
    EXPECT_EQ(spkiHex(viaString), spkiHex(priv));
    XString path, c2;
    path.setFromUtf8((m_k + ".pub").c_str());
    ASSERT_TRUE(viaPath.loadOpenSshPublicKey(path, c2, log));
    EXPECT_EQ(spkiHex(viaPath), spkiHex(priv));

    // An encrypted key from ssh-keygen (AES-128-CBC in the PEM headers).
    ASSERT_TRUE(sh("cp '" + m_k + "' '" + m_s.path("enc") + "' && ssh-keygen -q -p -m PEM -N 'pass phrase' -f '" +
                   m_s.path("enc") + "'"));
    _vnPublicKey enc;
    ASSERT_TRUE(loadKeyFile(m_s.path("enc"), enc, true, log, "pass phrase")) << log.text;
    EXPECT_EQ(spkiHex(enc), spkiHex(priv));
    _vnPublicKey wrong;
    log.clear();
    EXPECT_FALSE(loadKeyFile(m_s.path("enc"), wrong, true, log, "not it"));
    EXPECT_TRUE(wrong.isEmpty());
}

TEST_P(SshForms, WrittenKeysLoadInSshKeygen)
{
    RecordingLog log;
    _vnPublicKey priv;
    ASSERT_TRUE(loadKeyFile(m_k, priv, true, log));
    for (bool pkcs1 : { true, false }) {
        StringBuffer pem;
        ASSERT_TRUE(priv.toPrivateKeyPem(pkcs1, pem, log));
        std::string p = m_s.path(pkcs1 ? "w1" : "w8");
        writeText(p, pem.getString());
        std::string out;
        ASSERT_TRUE(sh("chmod 600 '" + p + "' && ssh-keygen -y -f '" + p + "'", &out));
        EXPECT_EQ(keyPart(out), keyPart(m_pub));
    }
}

TEST_P(SshForms, PuttyFilesBothWays)
{
    if (!haveTool("puttygen"))
        GTEST_SKIP() << "no puttygen";
    RecordingLog log;
    _vnPublicKey priv;
    ASSERT_TRUE(loadKeyFile(m_k, priv, true, log));
    writeText(m_s.path("pw"), "pp\n");
    ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param version=2 -o '" + m_s.path("k.ppk") + "'"));
    ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param version=2 --new-passphrase '" + m_s.path("pw") +
                   "' -o '" + m_s.path("ke.ppk") + "'"));
    _vnPublicKey plain, enc;
    ASSERT_TRUE(loadKeyFile(m_s.path("k.ppk"), plain, true, log)) << log.text;
    ASSERT_TRUE(loadKeyFile(m_s.path("ke.ppk"), enc, true, log, "pp")) << log.text;
    DataBuffer a, b, c;
    ASSERT_TRUE(priv.toPrivKeyDer(true, a, log));
    ASSERT_TRUE(plain.toPrivKeyDer(true, b, log));
    ASSERT_TRUE(enc.toPrivKeyDer(true, c, log));
    EXPECT_EQ(spkiHex(plain), spkiHex(priv));
    EXPECT_EQ(spkiHex(enc), spkiHex(priv));
    _vnPublicKey none;
    log.clear();
    EXPECT_FALSE(loadKeyFile(m_s.path("ke.ppk"), none, true, log, "wrong"));
    EXPECT_TRUE(log.has("E:Calculated MAC does not match Private-MAC"));
    EXPECT_TRUE(log.has("E:Invalid password"));
    EXPECT_EQ(log.text.find("wrong"), std::string::npos);

    // Files written here open in puttygen, plain and encrypted.
    for (bool encrypt : { false, true }) {
        XString comment, password, text;
        comment.setFromUtf8("written here");
        password.setFromUtf8("pp");
        ASSERT_TRUE(ClsSshKey::toPuttyPrivateKey(priv, comment, password, encrypt, text, log)) << log.text;
        std::string p = m_s.path(encrypt ? "we.ppk" : "w.ppk");
        writeText(p, text.getUtf8());
        std::string out;
        ASSERT_TRUE(sh("puttygen '" + p + "' " + (encrypt ? "--old-passphrase '" + m_s.path("pw") + "' " : "") +
                           "-O public-openssh",
                       &out));
        EXPECT_EQ(keyPart(out), keyPart(m_pub));
        _vnPublicKey back;
        ASSERT_TRUE(loadKeyFile(p, back, true, log, "pp"));
        EXPECT_EQ(spkiHex(back), spkiHex(priv));
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, SshForms, testing::ValuesIn(kSshKeys), sshName);

// The shapes the DER reader tells apart, and texts it must refuse.
TEST(KeyHolder, DerShapesAndRefusals)
{
    struct Case {
        const char* name;
        const char* hex;
        int type;
        const char* error;
    } cases[] = {
        { "4 integers, first 0", "300c020100020101020101020101", 0, "E:Invalid ASN.1 for public/private key" },
        { "unknown PKCS#8 OID", "3011020100300906052b0e03020705000401ff", 0, "E:Unrecognized PKCS8 OID." },
        { "empty algorithm sequence", "3007300003030000ff", 0, "E:No PKCS8\tAlgorithmIdentifier" },
        { "not a sequence", "020101", 0, "E:Invalid ASN.1 for public/private key" },
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> v = vorntest::fromHex(c.hex);
        DataBuffer d;
        d.append(v.data(), (unsigned)v.size());
        _vnPublicKey key;
        RecordingLog log;
        EXPECT_FALSE(key.loadAnyDer(d, log)) << c.name;
        EXPECT_EQ(key.getKeyType(), c.type) << c.name;
        EXPECT_TRUE(log.has(c.error)) << c.name << "\n" << log.text;
    }
    _vnPublicKey key;
    EXPECT_TRUE(key.initNewKey(3));
    EXPECT_EQ(key.getKeyType(), 3);
    EXPECT_FALSE(key.initNewKey(4));
    EXPECT_TRUE(key.isEmpty());
    _vnPublicKey empty, dest;
    LogNull log;
    dest.initNewKey(1);
    EXPECT_TRUE(dest.copyFromPubKey(empty, log));
    EXPECT_TRUE(dest.isEmpty());
    StringBuffer xml("<Something><Modulus>AQAB</Modulus></Something>");
    RecordingLog rl;
    EXPECT_FALSE(key.loadAnyXml(xml, rl));
    EXPECT_TRUE(rl.has("E:Unrecognized key XML."));
}

// The SSH private blob's p and q must make the public blob's n: otherwise
// the key would quietly become another one.
TEST(SshBlobs, RsaPrivatePartsMustMatchThePublicBlob)
{
    RecordingLog log;
    _vnPublicKey key;
    ASSERT_TRUE(loadKeyFile(fixture("rsa1024.pem"), key, true, log));
    DataBuffer pub, priv;
    ASSERT_TRUE(SshMessage::keyToPublicKeyBlob(key, pub, log));
    ASSERT_TRUE(SshMessage::keyToPrivateKeyBlob(key, priv, log));
    _vnPublicKey back;
    ASSERT_TRUE(SshMessage::publicKeyBlobsToKey(pub, priv, false, back, log));
    EXPECT_EQ(spkiHex(back), spkiHex(key));

    rsa_key* r = key.getRsaKey_careful();
    _vnMpInt otherN;
    ASSERT_EQ(mp_add_d(r->n, 2, otherN), MP_OKAY);
    DataBuffer bent;
    SshMessage::pack_string("ssh-rsa", bent);
    SshMessage::pack_mpint(r->e, bent);
    SshMessage::pack_mpint(otherN, bent);
    log.clear();
    _vnPublicKey refused;
    EXPECT_FALSE(SshMessage::publicKeyBlobsToKey(bent, priv, false, refused, log));
    EXPECT_TRUE(log.has("E:The parts of the RSA private key do not agree."));
}
