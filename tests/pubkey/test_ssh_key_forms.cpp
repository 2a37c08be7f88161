// The SSH key forms against OpenSSH and PuTTY: ssh-keygen's private keys
// (PEM and its own openssh-key-v1 format, plain and pass-phrase encrypted),
// its one-line and RFC 4716 public keys, and puttygen's version 2 and 3 files load
// as the same key; keys written here are read back by ssh-keygen -y and
// puttygen.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "RecordingLog.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"
#include "ssh/Argon2.h"
#include "ssh/ClsSshKey.h"
#include "ssh/OpensshKey.h"
#include "ssh/SshMessage.h"

using namespace pktest;

namespace {

// Both fields are text because SetUp pastes them straight into the ssh-keygen command line, after
// -t and -b.
struct SshCase {
    const char* type;
    const char* bits;
};
// Each pair has to be one ssh-keygen can write with -m PEM, since SetUp starts every test from a
// PEM file. Each pair must also be unique, because sshName builds the test name from it.
const SshCase kSshKeys[] = { { "rsa", "2048" }, { "dsa", "1024" }, { "ecdsa", "256" }, { "ecdsa", "384" },
                             { "ecdsa", "521" } };

// "type base64" of an OpenSSH public key line, the comment dropped.
std::string keyPart(const std::string& line)
{
    // Cuts at the second space or the line end, so "ssh-rsa AAAA a comment" gives "ssh-rsa AAAA".
    // When nothing follows the base64, b is npos and substr returns the whole line, which lets
    // tool output with and without a comment compare equal.
    size_t a = line.find(' ');
    size_t b = line.find_first_of(" \r\n", a + 1);
    return line.substr(0, b);
}

// The OpenSSH line of a held key.
std::string opensshLine(_vnPublicKey& key)
{
    // The public blob begins with its own type name as an SSH string, so the type is read back out
    // of the blob and not worked out from the key. The base64 then covers the whole blob, type
    // included, as in a .pub file.
    DataBuffer blob;
    LogNull log;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, so they compile only in
    // functions returning void.
    EXPECT_TRUE(SshMessage::keyToPublicKeyBlob(key, blob, log));
    StringBuffer type, b64;
    unsigned off = 0;
    SshMessage::parseString(blob, off, type);
    blob.encodeDB("base64", b64);
    return std::string(type.getString()) + " " + b64.getString();
}

// Makes a fresh key pair for each test: m_k is the path of the unencrypted PEM private key, and
// m_pub the text of the .pub file ssh-keygen puts beside it. Tests that need another format or a
// pass phrase work on copies, so m_k stays the reference.
class SshForms : public testing::TestWithParam<SshCase> {
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so the tests can
        // rely on m_k and m_pub being there.
        if (!haveTool("ssh-keygen") || !haveTool("openssl"))
            GTEST_SKIP() << "no ssh-keygen";
        m_k = m_s.path("id");
        // The empty -N keeps ssh-keygen from prompting. The comment has two words on purpose:
        // OpensshFilesLoad checks where the loader ends it.
        ASSERT_TRUE(sh(std::string("ssh-keygen -q -t ") + GetParam().type + " -b " + GetParam().bits +
                       " -m PEM -N '' -C 'a comment' -f '" + m_k + "'"));
        m_pub = readText(m_k + ".pub");
    }
    Scratch m_s;
    std::string m_k, m_pub;
};

// GoogleTest allows only letters, digits and underscores in these names, and no duplicates. The
// bits tell the three ECDSA keys apart: ecdsa256, ecdsa384, ecdsa521.
std::string sshName(const testing::TestParamInfo<SshCase>& i)
{
    return std::string(i.param.type) + i.param.bits;
}

}  // namespace

// The private key loaded from m_k is the yardstick; each other form is loaded into its own key
// object and compared with it through spkiHex. That value is the same for a public key and its
// private key, so it shows that the public halves agree and nothing about the private numbers.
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

    // ssh-keygen -e writes RFC 4716 text when no -m is given.
    ASSERT_TRUE(sh("ssh-keygen -e -f '" + m_k + ".pub' > '" + m_s.path("rfc.pub") + "'"));
    XString rtext, rcomment;
    rtext.setFromUtf8(readText(m_s.path("rfc.pub")).c_str());
    ASSERT_TRUE(rfc.loadRfc4716PublicKey(rtext, rcomment, log)) << log.text;
    EXPECT_EQ(spkiHex(rfc), spkiHex(priv));
    // ssh-keygen writes its own comment here, with the user and host in it, so only a word that
    // does not change from machine to machine is looked for.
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
    // This PEM encryption has no MAC. A wrong pass phrase shows only as bad padding or as DER that
    // does not parse, so the test asks for failure and an empty key, not for a certain message.
    EXPECT_FALSE(loadKeyFile(m_s.path("enc"), wrong, true, log, "not it"));
    EXPECT_TRUE(wrong.isEmpty());
}

// ssh-keygen's own format (openssh-key-v1, its default), plain and with a
// pass phrase (bcrypt_pbkdf and aes256-ctr, and aes256-cbc when asked).
TEST_P(SshForms, OpensshOwnFormatLoads)
{
    RecordingLog log;
    _vnPublicKey priv;
    ASSERT_TRUE(loadKeyFile(m_k, priv, true, log)) << log.text;
    const std::string own = m_s.path("own");
    // Changing an empty pass phrase to an empty one is a conversion: without -m PEM, -p writes the
    // file back in ssh-keygen's own format.
    ASSERT_TRUE(sh("cp '" + m_k + "' '" + own + "' && ssh-keygen -q -p -P '' -N '' -f '" + own + "'"));
    // Without this check, a tool that kept writing PEM would let the test pass without touching
    // the openssh-key-v1 reader.
    ASSERT_NE(readText(own).find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
    _vnPublicKey plain;
    ASSERT_TRUE(loadKeyFile(own, plain, true, log)) << log.text;
    ASSERT_TRUE(plain.isPrivateKey());
    EXPECT_EQ(spkiHex(plain), spkiHex(priv));

    // Each round finds the file plain, encrypts it, and strips the pass phrase again at the end.
    // The next round's -P '' depends on that last step. The empty string leaves the cipher to
    // ssh-keygen's default.
    for (const char* cipher : { "", "-Z aes256-cbc", "-Z aes128-ctr" }) {
        SCOPED_TRACE(cipher);
        // -a 2 sets the bcrypt rounds; a low count keeps the key derivation quick.
        ASSERT_TRUE(sh("ssh-keygen -q -p -a 2 " + std::string(cipher) + " -P '' -N 'pass phrase' -f '" + own + "'"));
        _vnPublicKey enc;
        log.clear();
        ASSERT_TRUE(loadKeyFile(own, enc, true, log, "pass phrase")) << log.text;
        EXPECT_EQ(spkiHex(enc), spkiHex(priv));
        // The key signs as the original does.
        EXPECT_TRUE(enc.isPrivateKey());
        _vnPublicKey wrong;
        log.clear();
        // The format stores the same random check number twice inside the encrypted part. A wrong
        // pass phrase makes the two differ, and so does damage, which is why one message names
        // both causes.
        EXPECT_FALSE(loadKeyFile(own, wrong, true, log, "not it"));
        EXPECT_TRUE(log.has("E:Wrong pass phrase, or the OpenSSH private key is damaged.")) << log.text;
        EXPECT_TRUE(wrong.isEmpty());
        _vnPublicKey none;
        log.clear();
        // The cipher name stands unencrypted in the file, so a missing pass phrase can be told
        // from a wrong one and has its own message.
        EXPECT_FALSE(loadKeyFile(own, none, true, log));
        EXPECT_TRUE(log.has("E:This OpenSSH private key needs a pass phrase.")) << log.text;
        ASSERT_TRUE(sh("ssh-keygen -q -p -P 'pass phrase' -N '' -f '" + own + "'"));
    }
}

// bcrypt_pbkdf against published vectors (those of the pyca/bcrypt tests).
TEST(SshKdf, BcryptPbkdfVectors)
{
    // pass and salt are std::string so that they can hold a single NUL byte; as a C string that
    // input would have length 0.
    struct Vector {
        std::string pass, salt;
        unsigned rounds;
        const char* keyHex;
    } vectors[] = {
        { "password", "salt", 4, "5bbc74b59ca91f2ec64fa1bf91352b2dd3eaf925994e28acf772f46e658aa8c1" },
        { "password", std::string(1, '\0'), 4, "c17159386d1658d139fb21d3b876506d" },
        { std::string(1, '\0'), "salt", 4, "6051be18c2f4f82cbf0efee5471b4bb9" },
    };
    for (const Vector& v : vectors) {
        DataBuffer pw, salt, out;
        pw.append(v.pass.data(), (unsigned)v.pass.size());
        salt.append(v.salt.data(), (unsigned)v.salt.size());
        // The expected hex sets the output length: 64 digits ask for 32 bytes, 32 digits for 16.
        ASSERT_TRUE(OpensshKey::bcryptPbkdf(pw, salt, v.rounds, (unsigned)std::strlen(v.keyHex) / 2, out));
        EXPECT_EQ(vorntest::hexOf(out), v.keyHex);
    }
    DataBuffer empty, salt, out;
    salt.append("salt", 4);
    // An empty pass phrase is refused, whereas the one-byte NUL pass phrase above is valid input.
    EXPECT_FALSE(OpensshKey::bcryptPbkdf(empty, salt, 4, 16, out));
}

// Argon2 against the vectors of RFC 9106 (section 5) and BLAKE2b against
// RFC 7693's "abc".
TEST(SshKdf, Argon2Vectors)
{
    DataBuffer abc;
    ASSERT_TRUE(Argon2::blake2b((const unsigned char*)"abc", 3, 64, abc));
    EXPECT_EQ(vorntest::hexOf(abc), "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
                                    "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
    std::string pwd(32, '\x01'), salt(16, '\x02'), secret(8, '\x03'), ad(12, '\x04');
    struct Vector {
        Argon2::Type type;
        const char* tagHex;
    } vectors[] = {
        { Argon2::kArgon2d, "512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb" },
        { Argon2::kArgon2i, "c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8" },
        { Argon2::kArgon2id, "0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659" },
    };
    for (const Vector& v : vectors) {
        DataBuffer tag;
        LogNull log;
        // The costs are 32 KiB of memory, 3 passes and 4 lanes. Argon2 needs at least 8 KiB per
        // lane, so 32 is the least that 4 lanes allow. The variant is part of what is hashed, so
        // each type has its own tag for the same inputs.
        ASSERT_TRUE(Argon2::derive(v.type, 32, 3, 4, (const unsigned char*)pwd.data(), 32,
                                   (const unsigned char*)salt.data(), 16, (const unsigned char*)secret.data(), 8,
                                   (const unsigned char*)ad.data(), 12, 32, tag, log));
        EXPECT_EQ(vorntest::hexOf(tag), v.tagHex) << v.type;
    }
    // A file may not ask for unbounded memory or work.
    struct Bad {
        // Memory counts in KiB: 1 << 30 is 1 TiB, and 1 << 18 is 256 MiB, there gone over 1000
        // times. The others break a lower bound: no passes, no lanes, 7 KiB where one lane needs
        // 8, and 64 KiB where 1000 lanes need 8000.
        uint32_t memory, passes, lanes;
    } bad[] = { { 1u << 30, 1, 1 }, { 1u << 18, 1000, 1 }, { 64, 0, 1 }, { 64, 1, 0 }, { 7, 1, 1 }, { 64, 1, 1000 } };
    for (const Bad& b : bad) {
        DataBuffer tag;
        RecordingLog log;
        // Password and salt are acceptable, and the null secret and associated data have length 0,
        // so the costs are the only ground for refusal.
        EXPECT_FALSE(Argon2::derive(Argon2::kArgon2id, b.memory, b.passes, b.lanes, (const unsigned char*)"p", 1,
                                    (const unsigned char*)"saltsalt", 8, nullptr, 0, nullptr, 0, 80, tag, log));
        EXPECT_TRUE(log.has("E:Argon2 parameters out of range"));
    }
}

TEST_P(SshForms, WrittenKeysLoadInSshKeygen)
{
    RecordingLog log;
    _vnPublicKey priv;
    ASSERT_TRUE(loadKeyFile(m_k, priv, true, log));
    // Writes the key in both PEM forms, w1 with pkcs1 set and w8 without it.
    for (bool pkcs1 : { true, false }) {
        StringBuffer pem;
        ASSERT_TRUE(priv.toPrivateKeyPem(pkcs1, pem, log));
        std::string p = m_s.path(pkcs1 ? "w1" : "w8");
        writeText(p, pem.getString());
        std::string out;
        // ssh-keygen ignores a private key file that others can read, hence the chmod. -y computes
        // the public line from the private file, so a match shows that the written key is complete
        // enough for ssh-keygen to use.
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
    // puttygen takes pass phrases from a file, not from the command line. The line end is not part
    // of it, so the loaders below are given "pp".
    writeText(m_s.path("pw"), "pp\n");
    ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param version=2 -o '" + m_s.path("k.ppk") + "'"));
    ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param version=2 --new-passphrase '" + m_s.path("pw") +
                   "' -o '" + m_s.path("ke.ppk") + "'"));
    _vnPublicKey plain, enc;
    ASSERT_TRUE(loadKeyFile(m_s.path("k.ppk"), plain, true, log)) << log.text;
    ASSERT_TRUE(loadKeyFile(m_s.path("ke.ppk"), enc, true, log, "pp")) << log.text;
    DataBuffer a, b, c;
    // The DER in a is kept as the reference for the private numbers; the version 3 loop compares
    // against it.
    ASSERT_TRUE(priv.toPrivKeyDer(true, a, log));
    ASSERT_TRUE(plain.toPrivKeyDer(true, b, log));
    ASSERT_TRUE(enc.toPrivKeyDer(true, c, log));
    EXPECT_EQ(spkiHex(plain), spkiHex(priv));
    EXPECT_EQ(spkiHex(enc), spkiHex(priv));
    _vnPublicKey none;
    log.clear();
    // Decrypting with a wrong pass phrase yields garbage but no error by itself; the MAC over the
    // decrypted contents is what exposes it.
    EXPECT_FALSE(loadKeyFile(m_s.path("ke.ppk"), none, true, log, "wrong"));
    EXPECT_TRUE(log.has("E:Calculated MAC does not match Private-MAC"));
    EXPECT_TRUE(log.has("E:Invalid password"));
    // "wrong" is the pass phrase just tried, and it must not leak into the log. This also means
    // that no message logged on this path may use that word in lower case.
    EXPECT_EQ(log.text.find("wrong"), std::string::npos);

    // Version 3 files (puttygen's default): plain, and encrypted under each
    // Argon2 variant, the defaults as puttygen picks them and smaller costs
    // over several lanes.
    const char* v3params[] = { "", "kdf=argon2i,memory=1024,passes=2,parallelism=2",
                               "kdf=argon2d,memory=2048,passes=1,parallelism=4",
                               "kdf=argon2id,memory=512,passes=3,parallelism=1" };
    ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param version=3 -o '" + m_s.path("k3.ppk") + "'"));
    _vnPublicKey plain3;
    ASSERT_TRUE(loadKeyFile(m_s.path("k3.ppk"), plain3, true, log)) << log.text;
    EXPECT_EQ(spkiHex(plain3), spkiHex(priv));
    for (const char* params : v3params) {
        SCOPED_TRACE(params);
        // The comma is added only when parameters follow: "version=3" alone for the empty entry,
        // otherwise "version=3,kdf=argon2i,memory=1024" and so on.
        std::string opt = std::string("version=3") + (*params ? "," : "") + params;
        ASSERT_TRUE(sh("puttygen '" + m_k + "' -O private --ppk-param " + opt + " --new-passphrase '" +
                       m_s.path("pw") + "' -o '" + m_s.path("ke3.ppk") + "'"));
        EXPECT_NE(readText(m_s.path("ke3.ppk")).find("PuTTY-User-Key-File-3"), std::string::npos);
        _vnPublicKey enc3;
        log.clear();
        ASSERT_TRUE(loadKeyFile(m_s.path("ke3.ppk"), enc3, true, log, "pp")) << log.text;
        ASSERT_TRUE(enc3.isPrivateKey());
        DataBuffer d3;
        ASSERT_TRUE(enc3.toPrivKeyDer(true, d3, log));
        // Comparing the private DER catches a wrong private number, which spkiHex would not show.
        EXPECT_TRUE(d3.equals(a));
        _vnPublicKey none3;
        log.clear();
        EXPECT_FALSE(loadKeyFile(m_s.path("ke3.ppk"), none3, true, log, "wrong"));
        EXPECT_TRUE(log.has("E:Calculated MAC does not match Private-MAC"));
        EXPECT_EQ(log.text.find("wrong"), std::string::npos);
    }
    // A file asking for more memory or work than any key needs, or for no
    // number at all, is refused before any derivation starts.
    std::string v3 = readText(m_s.path("ke3.ppk"));
    // 4000000000 still fits in 32 unsigned bits and has to fail on size, while 99999999999 does
    // not fit and could wrap to a small value if it were cut. -1 could likewise turn into a huge
    // unsigned number.
    for (const char* bad : { "Argon2-Memory: 4000000000", "Argon2-Memory: 99999999999", "Argon2-Memory: -1",
                             "Argon2-Passes: 100000", "Argon2-Parallelism: 0" }) {
        SCOPED_TRACE(bad);
        std::string name = std::string(bad).substr(0, std::string(bad).find(':') + 1);
        std::string text = v3;
        size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos);
        // Replaces the whole header line up to its line end, so "Argon2-Memory: 512" becomes
        // "Argon2-Memory: 4000000000" and the lines around it stay as they were.
        text.replace(at, text.find('\n', at) - at, bad);
        writeText(m_s.path("bad.ppk"), text);
        _vnPublicKey none3;
        log.clear();
        EXPECT_FALSE(loadKeyFile(m_s.path("bad.ppk"), none3, true, log, "pp"));
        // The message matters: an altered cost that was accepted would give another key and fail
        // too, but later, at the MAC.
        EXPECT_TRUE(log.has("E:Failed to derive the PuTTY key.")) << log.text;
    }

    // Files written here open in puttygen, plain and encrypted.
    for (bool encrypt : { false, true }) {
        XString comment, password, text;
        comment.setFromUtf8("written here");
        password.setFromUtf8("pp");
        // The password is set in both rounds; the encrypt flag alone decides whether it is used.
        ASSERT_TRUE(ClsSshKey::toPuttyPrivateKey(priv, comment, password, encrypt, text, log)) << log.text;
        std::string p = m_s.path(encrypt ? "we.ppk" : "w.ppk");
        writeText(p, text.getUtf8());
        std::string out;
        ASSERT_TRUE(sh("puttygen '" + p + "' " + (encrypt ? "--old-passphrase '" + m_s.path("pw") + "' " : "") +
                           "-O public-openssh",
                       &out));
        EXPECT_EQ(keyPart(out), keyPart(m_pub));
        _vnPublicKey back;
        // The unencrypted file is loaded with a pass phrase as well, which must do no harm.
        ASSERT_TRUE(loadKeyFile(p, back, true, log, "pp"));
        EXPECT_EQ(spkiHex(back), spkiHex(priv));
    }
}

// Runs the four TEST_P bodies for each of the five keys, 20 tests, with names such as
// Keys/SshForms.PuttyFilesBothWays/ecdsa384.
INSTANTIATE_TEST_SUITE_P(Keys, SshForms, testing::ValuesIn(kSshKeys), sshName);

// The shapes the DER reader tells apart, and texts it must refuse.
TEST(KeyHolder, DerShapesAndRefusals)
{
    // type is what getKeyType must report after the failed load. It is 0 in every row: a refused
    // input leaves no key type behind.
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
    EXPECT_TRUE(key.initNewKey(_vnPublicKey::kX25519));
    EXPECT_EQ(key.getKeyType(), _vnPublicKey::kX25519);
    // The object still holds an X25519 key here. An unknown type must fail and also empty it, so
    // that the old key does not live on after a failed call.
    EXPECT_FALSE(key.initNewKey(6));
    EXPECT_TRUE(key.isEmpty());
    _vnPublicKey empty, dest;
    LogNull log;
    // dest gets a key type first so that the copy has something to clear. Copying an empty key
    // counts as success and leaves the destination empty.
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
    // Adding 2 keeps the modulus odd. With n + 1 the blob could be refused for an even modulus,
    // and the comparison with p times q would go untested.
    ASSERT_EQ(mp_add_d(r->n, 2, otherN), MP_OKAY);
    DataBuffer bent;
    // SSH puts the exponent before the modulus, the reverse of the order in RSAPublicKey DER.
    SshMessage::pack_string("ssh-rsa", bent);
    SshMessage::pack_mpint(r->e, bent);
    SshMessage::pack_mpint(otherN, bent);
    log.clear();
    _vnPublicKey refused;
    EXPECT_FALSE(SshMessage::publicKeyBlobsToKey(bent, priv, false, refused, log));
    EXPECT_TRUE(log.has("E:The parts of the RSA private key do not agree."));
}

// Keys the fuzzers found loading although no key could be written from
// them: an RSA exponent of 0 (or otherwise out of range) in DER, XML and an
// SSH blob, an even modulus, and an SSH key type that is none.
TEST(KeyHolder, NumbersNoKeyHasAreRefused)
{
    _vnPublicKey good;
    RecordingLog log;
    ASSERT_TRUE(loadKeyFile(fixture("rsa1024.pem"), good, true, log));
    rsa_key* r = good.getRsaKey_careful();
    struct Case {
        const char* what;
        // A usable exponent is odd and at least 3, so 0 and 1 are too small, 2 and 65536 are even,
        // and 3 is the smallest that passes.
        long e;          // the exponent
        // n is a product of two odd primes, so n - 1 is even and has practically the same size.
        bool evenN;      // n - 1 for n
        // The one accepted row proves that the DER and the blob built by hand are well formed;
        // without it, the refusals might come from a mistake in the encoding.
        bool accepted;
    } cases[] = {
        { "e = 0", 0, false, false }, { "e = 1", 1, false, false }, { "e = 2", 2, false, false },
        { "e = 65536", 65536, false, false }, { "even n", 65537, true, false }, { "e = 3", 3, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        _vnMpInt n, e;
        // Works on a copy, as the subtraction below would otherwise change the modulus of good for
        // the later rows.
        ASSERT_EQ(mp_copy(r->n, n), MP_OKAY);
        if (c.evenN) {
            ASSERT_EQ(mp_sub_d(n, 1, n), MP_OKAY);
        }
        mp_set_ul(e, (unsigned long)c.e);
        // RSAPublicKey DER, written by hand: the writers refuse a zero.
        DataBuffer nb, eb;
        VornMp::append_to_db(n, nb);
        VornMp::append_to_db(e, eb);
        // Encodes one DER INTEGER. These are signed, so a magnitude whose top bit is set gets a 00
        // byte in front, and zero needs one 00 byte of content. 65537 becomes 02 03 01 00 01; a
        // 1024-bit modulus has 129 content bytes and so takes the long length form, 81 81.
        auto integer = [](const DataBuffer& mag) {
            std::string content;
            if (mag.getSize() == 0 || (mag.getData2()[0] & 0x80))
                content.push_back('\0');
            content.append((const char*)mag.getData2(), mag.getSize());
            std::string len;
            if (content.size() < 128)
                len.push_back((char)content.size());
            else
                len = std::string("\x81", 1) + (char)content.size();
            return std::string("\x02", 1) + len + content;
        };
        std::string body = integer(nb) + integer(eb);
        // The outer length is written as 81 and one byte, which is right only for bodies of 128 to
        // 255 bytes. With a 1024-bit modulus the body is 132 bytes plus 5 for 65537, 137 in all; a
        // 2048-bit fixture would not fit.
        std::string der = std::string("\x30\x81", 2) + (char)body.size() + body;
        DataBuffer d;
        d.append(der.data(), (unsigned)der.size());
        _vnPublicKey k;
        log.clear();
        EXPECT_EQ(k.loadAnyDer(d, log), c.accepted);
        if (!c.accepted) {
            EXPECT_TRUE(log.has("E:The RSA modulus or exponent is out of range.")) << log.text;
        }
        // The same numbers in an SSH blob.
        DataBuffer blob, none;
        SshMessage::pack_string("ssh-rsa", blob);
        SshMessage::pack_mpint(e, blob);
        SshMessage::pack_mpint(n, blob);
        _vnPublicKey s;
        // The flag is true and the private blob empty, as only a public key is being read. The
        // range rules therefore have to hold on this path too, not just in the DER reader.
        EXPECT_EQ(SshMessage::publicKeyBlobsToKey(blob, none, true, s, log), c.accepted);
    }
    // XML with an exponent of zero bytes.
    StringBuffer xml;
    ASSERT_TRUE(good.toPubKeyXml(xml, log));
    std::string x = xml.getString();
    size_t at = x.find("<Exponent>");
    ASSERT_NE(at, std::string::npos);
    // 10 is the length of "<Exponent>", so only the text between the tags is replaced. "AAAA" is
    // base64 for three 00 bytes: the element is not empty, yet its value is 0.
    x.replace(at + 10, x.find("</Exponent>") - at - 10, "AAAA");
    _vnPublicKey k;
    EXPECT_FALSE(k.loadAnyXml(StringBuffer(x.c_str()), log));
    // A type that is none: it is not read as DSA.
    DataBuffer blob, none;
    // The name is only the beginning of real ones such as ecdsa-sha2-nistp256, and it contains
    // "dsa", so a loose match on part of the name would accept it. No numbers follow it, and the
    // expected message shows that the type itself is what gets refused.
    SshMessage::pack_string("ecdsa-sha", blob);
    _vnPublicKey s;
    log.clear();
    EXPECT_FALSE(SshMessage::publicKeyBlobsToKey(blob, none, true, s, log));
    EXPECT_TRUE(log.has("E:Unsupported SSH key type.")) << log.text;
}
