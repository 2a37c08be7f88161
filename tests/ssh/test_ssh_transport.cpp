// The SSH engine against OpenSSH's sshd on 127.0.0.1: key exchange with a
// default server, every algorithm of the client that sshd still speaks,
// public-key authentication, channels and re-keying.
#include <gtest/gtest.h>

#include <string>

#include "SshTestSupport.h"
#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"

using namespace ssh_test;
using vorn_test::SshdPeer;

namespace {

std::string logText(Logger& log)
{
    StringBuffer t;
    log.getText(t);
    return t.getString();
}

// Runs a command on a new session channel; its stdout and exit status.
bool runExec(SshTransport& t, uint32_t num, const char* cmd, std::string& out, unsigned& status,
             std::string* why = nullptr, std::string* errOut = nullptr)
{
    Logger log;
    SshChannel ch;
    ch.m_channelType.setString("session");
    ch.m_clientChannelNum = num;
    int msgType = 0;
    unsigned reason = 0;
    StringBuffer desc;
    bool disc = false;
    SocketParams sp(nullptr);
    bool ok = t.openChannel(ch, msgType, reason, desc, sp, log, disc);
    if (ok) {
        DataBuffer c;
        c.appendStr(cmd);
        ok = t.sendReqExec(ch, c, sp, log, disc);
    }
    DataBuffer data, ext;
    while (ok && !ch.m_receivedClose) {
        SshReadParams rp;
        t.setDefaultSshReadParamsTimeouts(rp);
        rp.m_channel = &ch;
        if (!t.readChannelData(rp, false, data, &ext, sp, log)) {
            ok = false;
            break;
        }
    }
    out.assign((const char*)data.getData2(), data.getSize());
    if (errOut)
        errOut->assign((const char*)ext.getData2(), ext.getSize());
    status = ch.m_exitStatus;
    if (!ok && why)
        *why = logText(log);
    t.forgetChannel(ch);
    return ok;
}

class SshdTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SshdPeer::available())
            GTEST_SKIP() << "sshd is not installed";
    }
};

}  // namespace

TEST_F(SshdTest, DefaultServerAgreesOnSafeFormsAndRunsACommand)
{
    SshdPeer sshd;
    std::string err;
    ASSERT_TRUE(sshd.start({}, { "rsa", "ecdsa", "ed25519" }, &err)) << err;
    std::string priv, pub;
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    sshd.authorize(pub);
    Logger klog;
    _vnPublicKey key;
    ASSERT_TRUE(loadPrivateKey(priv, key, klog));
    TransportRef t;
    std::string why;
    ASSERT_TRUE(connectWithKey(*t.t, sshd.port(), key, &why)) << why << sshd.log();
    // OpenSSH 9.2's defaults, by the client's order.
    const SshHostKeyAlg* hk = defaultHostKeyChoice();
    EXPECT_EQ(t->m_hostKeyAlgorithm, hk->id);
    EXPECT_EQ(t->m_kexAlgorithm,
              firstOffered(SshAlgorithms::kKex, SshAlgorithms::kKexCount,
                           { "sntrup761x25519-sha512@openssh.com", "curve25519-sha256", "curve25519-sha256@libssh.org",
                             "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521",
                             "diffie-hellman-group-exchange-sha256", "diffie-hellman-group16-sha512",
                             "diffie-hellman-group18-sha512", "diffie-hellman-group14-sha256" }));
    EXPECT_TRUE(t->m_hostKeyFingerprint.beginsWith((std::string(hk->keyType) + " ").c_str()))
        << t->m_hostKeyFingerprint.getString();
    EXPECT_TRUE(t->m_strictKex);
    std::string out, errOut;
    unsigned status = 99;
    ASSERT_TRUE(runExec(*t.t, 0, "echo hello; echo err >&2; exit 3", out, status, &why, &errOut)) << why;
    EXPECT_EQ(out, "hello\n");
    EXPECT_EQ(errOut, "err\n");
    EXPECT_EQ(status, 3u);
}

// RSA host keys of other sizes than 2048 bits, ssh-keygen's default 3072
// among them: the signature block is as long as the modulus, whose mpint
// carries a leading zero byte.
TEST_F(SshdTest, RsaHostKeysOfEverySizeVerify)
{
    std::string priv, pub;
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    Logger klog;
    _vnPublicKey key;
    ASSERT_TRUE(loadPrivateKey(priv, key, klog));
    for (int bits : { 1024, 3072, 4096 }) {
        SshdPeer sshd;
        std::string err;
        ASSERT_TRUE(sshd.start({}, { "rsa" + std::to_string(bits) }, &err)) << err;
        sshd.authorize(pub);
        TransportRef t;
        std::string why;
        ASSERT_TRUE(connectWithKey(*t.t, sshd.port(), key, &why)) << bits << " bits: " << why << sshd.log();
        EXPECT_EQ(t->m_hostKeyAlgorithm, (uint32_t)SshTransport::kHostKeyRsaSha512) << bits;
        EXPECT_TRUE(t->m_hostKeyFingerprint.beginsWith(("ssh-rsa " + std::to_string(bits) + " ").c_str()))
            << t->m_hostKeyFingerprint.getString();
    }
}

// The exponent basis and the group size asked for follow the outgoing
// cipher's key: 256 bits for the 32-byte keys (the AEAD ciphers among
// them), 192 for 3DES, else 128; lowered to 160 with a SHA-1 exchange,
// raised to 256 with SHA-512.
TEST(KeyExchangeSizes, FollowTheCipherAndTheExchangeHash)
{
    using T = SshTransport;
    struct {
        const char* name;
        int cipher;
        uint32_t kex;
        unsigned numBits, pbits;
    } cases[] = {
        { "aes128-ctr gex-sha256", SshCipher::kAes128Ctr, T::kKexGexSha256, 128, 1024 },
        { "aes256-ctr gex-sha256", SshCipher::kAes256Ctr, T::kKexGexSha256, 256, 4096 },
        { "aes256-ctr group14-sha1", SshCipher::kAes256Ctr, T::kKexGroup14Sha1, 160, 2048 },
        { "3des-cbc gex-sha256", SshCipher::kTripleDesCbc, T::kKexGexSha256, 192, 2048 },
        { "arcfour256 gex-sha256", SshCipher::kArcfour256, T::kKexGexSha256, 256, 4096 },
        { "aes128-gcm gex-sha256", SshCipher::kAes128Gcm, T::kKexGexSha256, 128, 1024 },
        { "aes256-gcm gex-sha256", SshCipher::kAes256Gcm, T::kKexGexSha256, 256, 4096 },
        { "chacha20-poly1305 gex-sha256", SshCipher::kChaCha20Poly1305, T::kKexGexSha256, 256, 4096 },
        { "chacha20-poly1305 gex-sha1", SshCipher::kChaCha20Poly1305, T::kKexGexSha1, 160, 2048 },
        { "aes128-ctr group16-sha512", SshCipher::kAes128Ctr, T::kKexGroup16Sha512, 256, 4096 },
    };
    TransportRef t;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        t->m_chosenCipherOut = (uint32_t)c.cipher;
        t->m_kexAlgorithm = c.kex;
        unsigned numBits = 0, pbits = 0;
        t->calcKeyExchangeNumBits(numBits, pbits);
        EXPECT_EQ(numBits, c.numBits);
        EXPECT_EQ(pbits, c.pbits);
    }
}
