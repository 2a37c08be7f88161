// The SSH client against scripted peers: a paramiko server for password,
// keyboard-interactive (automatic and application-driven, with a password
// change), the banner and non-delayed zlib; and peers that lie: a channel
// number never opened, a host key whose private half the server lacks, a
// group-exchange group below the minimum asked for, a huge or misaligned
// packet length, padding under four bytes, a corrupted MAC (a proxy
// flipping one bit in front of sshd), a missing or SSH-1 banner.
// Each lie must fail the call cleanly, with its reason in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "SshTestSupport.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace ssh_test;
using vorn_test::ServerProcess;
using vorn_test::SshdPeer;

namespace {

class PeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SshdPeer::available())
            GTEST_SKIP() << "ssh-keygen is not installed";
        ssh.put_IdleTimeoutMs(10000);
        ssh.put_ReadTimeoutMs(15000);
    }
    int startParamiko(const char* mode) { return startParamikoPeer(peer, mode); }
    ServerProcess peer;
    VnSsh ssh;
};

}  // namespace

TEST_F(PeerTest, PasswordBannerAndZlib)
{
    int port = startParamiko("auth");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText() << peer.output();
    EXPECT_FALSE(ssh.AuthenticatePw("alice", "wrong"));
    EXPECT_EQ(ssh.get_AuthFailReason(), 5);
    ASSERT_TRUE(ssh.AuthenticatePw("alice", "pw")) << ssh.lastErrorText();
    EXPECT_EQ(std::string(ssh.userAuthBanner()), "Welcome <b>here</b>\r\n");
    // The password never reaches the log.
    EXPECT_EQ(std::string(ssh.lastErrorText()).find("pw\n"), std::string::npos);
    EXPECT_FALSE(ssh.AuthenticatePw("alice", "pw"));
    EXPECT_EQ(ssh.get_AuthFailReason(), 6);
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.SendReqExec(ch, "echo compressed both ways"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    EXPECT_STREQ(ssh.getReceivedText(ch, "utf-8"), "compressed both ways");
}

TEST_F(PeerTest, KeyboardInteractiveDrivenByTheApplication)
{
    int port = startParamiko("auth");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText();
    const char* x = ssh.startKeyboardAuth("alice");
    ASSERT_NE(x, nullptr) << ssh.lastErrorText();
    std::string xml = x;
    EXPECT_NE(xml.find("<infoRequest numPrompts=\"1\">"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<name>Login &lt;x&gt;\t</name>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<instruction>Say &amp; answer\t</instruction>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<prompt1 echo=\"0\">Password: </prompt1>"), std::string::npos) << xml;
    x = ssh.continueKeyboardAuth("pw");
    ASSERT_NE(x, nullptr) << ssh.lastErrorText();
    xml = x;
    EXPECT_NE(xml.find("<prompt1 echo=\"1\">Verification code: </prompt1>"), std::string::npos) << xml;
    x = ssh.continueKeyboardAuth("<response><response1>4711</response1></response>");
    ASSERT_NE(x, nullptr) << ssh.lastErrorText();
    EXPECT_STREQ(x, "<success>USERAUTH success</success>");
    int ch = ssh.OpenSessionChannel();
    EXPECT_GE(ch, 0) << ssh.lastErrorText();
}

TEST_F(PeerTest, ExpiredPasswordChangedThroughKeyboardInteractive)
{
    int port = startParamiko("expired");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port));
    ASSERT_TRUE(ssh.AuthenticatePw("alice", "|old|new|")) << ssh.lastErrorText();
    EXPECT_TRUE(ssh.get_PasswordChangeRequested());
    std::string log = ssh.lastErrorText();
    EXPECT_NE(log.find("Sending NEW password..."), std::string::npos) << log;
    EXPECT_NE(log.find("Sending OLD password..."), std::string::npos) << log;
}

TEST_F(PeerTest, MessageForAChannelNeverOpenedEndsTheConnection)
{
    int port = startParamiko("badchannel");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port));
    ASSERT_TRUE(ssh.AuthenticatePw("alice", "pw"));
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, "echo x"));
    EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
    std::string log = ssh.lastErrorText();
    EXPECT_NE(log.find("Received a message for a channel that was never opened."), std::string::npos) << log;
    EXPECT_NE(log.find("channelNum: 4711"), std::string::npos) << log;
    EXPECT_FALSE(ssh.get_IsConnected());
}

TEST_F(PeerTest, HostKeyTheServerCannotSignForIsRefused)
{
    int port = startParamiko("otherkey");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port));
    std::string log = ssh.lastErrorText();
    EXPECT_NE(log.find("RSA signature verification failure."), std::string::npos) << log;
    EXPECT_FALSE(ssh.get_IsConnected());
    EXPECT_FALSE(ssh.AuthenticatePw("alice", "pw")) << "no credential goes to an unproven server";
    EXPECT_EQ(ssh.get_AuthFailReason(), 1);
}

TEST_F(PeerTest, GroupExchangeGroupBelowTheMinimumIsRefused)
{
    int port = startParamiko("smallgroup");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port));
    std::string log = ssh.lastErrorText();
    EXPECT_NE(log.find("ChosenKexAlgorithm: diffie-hellman-group-exchange-sha256"), std::string::npos) << log;
    EXPECT_NE(log.find("The server's group-exchange group is not acceptable."), std::string::npos) << log;
    EXPECT_NE(log.find("gexGroupBits: 768"), std::string::npos) << log;
    EXPECT_FALSE(ssh.get_IsConnected());
}

namespace {

struct LyingCase {
    const char* name;
    const char* mode;
    const char* logText;
};

class LyingPeerTest : public ::testing::TestWithParam<LyingCase> {};

}  // namespace

TEST_P(LyingPeerTest, ConnectFailsCleanly)
{
    const LyingCase& c = GetParam();
    ServerProcess peer;
    int port = startScriptedPeer(peer, { c.mode });
    ASSERT_GT(port, 0) << peer.output();
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(3000);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::string log = ssh.lastErrorText();
    EXPECT_NE(log.find(c.logText), std::string::npos) << log;
    // Refused at once, before anything was allocated or read for it.
    EXPECT_LT(ms, 2500);
    EXPECT_FALSE(ssh.get_IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, LyingPeerTest,
    ::testing::Values(LyingCase{ "huge_packet_length", "hugelen", "Packet length exceeds the largest packet accepted." },
                      LyingCase{ "misaligned_packet_length", "badblock",
                                 "Packet length is not a whole number of cipher blocks." },
                      LyingCase{ "padding_below_four_bytes", "shortpad",
                                 "Refused a packet whose padding is shorter than 4 bytes." },
                      LyingCase{ "no_identification", "nobanner", "Failed to read initial server version string" },
                      LyingCase{ "ssh1_server", "ssh1", "The older SSH v1.* protocol is not supported." }),
    [](const ::testing::TestParamInfo<LyingCase>& i) { return std::string(i.param.name); });

TEST(CorruptedMac, ProxyFlippingABitFailsTheReadCleanly)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start({}));
    std::string priv, pub;
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    sshd.authorize(pub);
    ServerProcess proxy;
    // Well past the key exchange and authentication: inside channel data.
    int port = startScriptedPeer(proxy, { "proxy", "127.0.0.1", std::to_string(sshd.port()), "60000" });
    ASSERT_GT(port, 0);
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str()));
    // Where the flipped byte lands depends on the sizes of the packets
    // before it, which vary with how sshd reads the data it sends. On the
    // first or last byte of a packet's (encrypted) length, about one run in
    // four thousand with 8 KiB packets, the length is refused before any
    // MAC is read: that draw must fail cleanly as well, and the session is
    // made again until one shows the MAC check.
    for (int attempt = 0; attempt < 4; ++attempt) {
        SCOPED_TRACE(attempt);
        VnSsh ssh;
        ssh.put_IdleTimeoutMs(5000);
        ssh.put_KeepSessionLog(true);
        ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.AuthenticatePk(SshdPeer::user().c_str(), key)) << ssh.lastErrorText();
        int ch = ssh.OpenSessionChannel();
        ASSERT_GE(ch, 0);
        ASSERT_TRUE(ssh.SendReqExec(ch, "head -c 400000 /dev/urandom"));
        EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
        std::string log = ssh.lastErrorText();
        EXPECT_FALSE(ssh.get_IsConnected());
        // The server was told why with a DISCONNECT (whether sshd reads it
        // before its own write fails on the closed connection is its race).
        std::string session = ssh.sessionLog();
        EXPECT_NE(session.find("TRAN> DISCONNECT"), std::string::npos) << session;
        if (log.find("Refused a packet of an invalid length.") != std::string::npos)
            continue;
        EXPECT_NE(log.find("corrupted MAC on input"), std::string::npos) << log;
        return;
    }
    ADD_FAILURE() << "every flipped bit fell on a packet length";
}
