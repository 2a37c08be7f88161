// Dropbear as a second server implementation: its elliptic-curve key
// exchange, an ECDSA host key pinned by its key line and an ECDSA user key,
// strict key exchange, a command's data both ways and a re-key.
#include <gtest/gtest.h>

#include <string>

#include "DropbearPeer.h"
#include "SshTestSupport.h"
#include "SshdSuite.h"
#include "VnByteData.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshAlgorithms.h"

using vorn_test::DropbearPeer;
using vorn_test::SshdPeer;

namespace {

class Dropbear : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!DropbearPeer::available() || !SshdPeer::available())
            return;
        s_peer = new DropbearPeer();
        if (!s_peer->start({ "ecdsa" }, &s_why)) {
            delete s_peer;
            s_peer = nullptr;
            return;
        }
        std::string pub;
        SshdPeer::userKey("ecdsa", 256, nullptr, &pub);
        s_peer->authorize(pub);
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_SKIP() << "dropbear is not available " << s_why;
    }
    static DropbearPeer* s_peer;
    static std::string s_why;
};

DropbearPeer* Dropbear::s_peer = nullptr;
std::string Dropbear::s_why;

}  // namespace

TEST_F(Dropbear, EllipticCurveLoginCarriesData)
{
    std::string priv;
    SshdPeer::userKey("ecdsa", 256, &priv);
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str())) << key.lastErrorText();
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(10000);
    ssh.put_KnownHostKey(s_peer->hostPublicKey("ecdsa").c_str());
    ASSERT_TRUE(ssh.Connect("127.0.0.1", s_peer->port())) << ssh.lastErrorText() << s_peer->log();
    ASSERT_TRUE(ssh.AuthenticatePk("root", key)) << ssh.lastErrorText() << s_peer->log();
    SshTransport* t = static_cast<ClsSsh*>(ssh.getImpl())->getTransport();
    ASSERT_NE(t, nullptr);
    const SshKexAlg* kex = SshAlgorithms::kexById(t->m_kexAlgorithm);
    ASSERT_NE(kex, nullptr);
    EXPECT_EQ(kex->kind, SshKexAlg::kEphemeral) << kex->name;
    EXPECT_EQ(t->m_hostKeyAlgorithm, (uint32_t)SshTransport::kHostKeyEcdsaP256);
    EXPECT_TRUE(t->m_strictKex);
    t->decRefCount();
    EXPECT_EQ(std::string(ssh.hostKeyFingerprint()).compare(0, 24, "ecdsa-sha2-nistp256 256 "), 0)
        << ssh.hostKeyFingerprint();

    const std::string data = sshd_test::randomBytes(600000, 21);
    std::string why;
    EXPECT_EQ(ssh_test::catRoundTrip(ssh, data, &why), data) << why;
    ASSERT_TRUE(ssh.ReKey()) << ssh.lastErrorText();
    int ch2 = ssh.OpenSessionChannel();
    ASSERT_TRUE(ssh.SendReqExec(ch2, "echo after-rekey"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch2)) << ssh.lastErrorText();
    EXPECT_STREQ(ssh.getReceivedText(ch2, "ansi"), "after-rekey\n");
}
