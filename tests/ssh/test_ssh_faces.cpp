// The session and tunnel classes' Async twins and wide faces against
// OpenSSH's sshd: each twin runs its call as a task on the pool with the
// same result (bool, channel number), byte arguments are copied into the
// task, and the wide faces carry text both ways.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SshTestSupport.h"
#include "VnByteData.h"
#include "VnSocket.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnSshTunnel.h"
#include "VnSshTunnelW.h"
#include "VnSshW.h"
#include "VnTask.h"
#include "VnTaskW.h"

using namespace ssh_test;
using vorn_test::SshdPeer;

namespace {

class SshFaces : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start({}, "ecdsa", 256); }
    static void TearDownTestSuite() { s_server.stop(); }
    void SetUp() override
    {
        if (!s_server.sshd)
            GTEST_SKIP() << "sshd is not available";
    }

    // Runs the task to its end; its bool or int result.
    template <class Task>
    static bool finish(Task* t)
    {
        return t && t->Run() && t->Wait(20000);
    }
    template <class Task>
    static bool runBool(Task* t)
    {
        std::unique_ptr<Task> own(t);
        return finish(t) && t->GetResultBool();
    }
    template <class Task>
    static int runInt(Task* t)
    {
        std::unique_ptr<Task> own(t);
        return finish(t) ? t->GetResultInt() : -99;
    }

    static std::string user() { return SshdPeer::user(); }
    static std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    static SuiteSshd s_server;
};

SuiteSshd SshFaces::s_server;

}  // namespace

TEST_F(SshFaces, SessionTwinsRunAsTasks)
{
    VnSsh ssh;
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(s_server.priv.c_str())) << key.lastErrorText();
    ssh.put_IdleTimeoutMs(10000);
    ASSERT_TRUE(runBool(ssh.ConnectAsync("127.0.0.1", s_server.port()))) << ssh.lastErrorText();
    EXPECT_TRUE(ssh.get_IsConnected());
    ASSERT_TRUE(runBool(ssh.AuthenticatePkAsync(user().c_str(), key))) << ssh.lastErrorText();

    int ch = runInt(ssh.OpenSessionChannelAsync());
    ASSERT_GE(ch, 0) << ssh.lastErrorText();
    ASSERT_TRUE(runBool(ssh.SendReqExecAsync(ch, "cat; exit 3")));
    VnByteData data;
    data.append2("through a task", 14);
    ASSERT_TRUE(runBool(ssh.ChannelSendDataAsync(ch, data))) << ssh.lastErrorText();
    EXPECT_EQ(data.getSize(), 14u) << "the caller keeps its bytes";
    ASSERT_TRUE(runBool(ssh.ChannelSendEofAsync(ch)));
    ASSERT_TRUE(runBool(ssh.ChannelReceiveToCloseAsync(ch))) << ssh.lastErrorText();
    EXPECT_STREQ(ssh.getReceivedText(ch, "utf-8"), "through a task");
    EXPECT_EQ(ssh.GetChannelExitStatus(ch), 3);

    // A failing call fails its task the same way: the channel is closed;
    // polling it answers from its (now empty) buffers.
    EXPECT_FALSE(runBool(ssh.SendReqExecAsync(ch, "true")));
    EXPECT_EQ(runInt(ssh.ChannelPollAsync(ch, 100)), 0);
    EXPECT_EQ(runInt(ssh.ChannelPollAsync(ch + 100, 100)), -1) << "a channel never opened";
    ASSERT_TRUE(runBool(ssh.ReKeyAsync())) << ssh.lastErrorText();
    EXPECT_GE(runInt(ssh.OpenDirectTcpIpChannelAsync("127.0.0.1", s_server.port())), 0) << ssh.lastErrorText();
}

TEST_F(SshFaces, WideSessionCarriesTextBothWays)
{
    VnSshW ssh;
    VnSshKeyW key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(wide(s_server.priv).c_str()));
    ssh.put_IdleTimeoutMs(10000);
    std::unique_ptr<VnTaskW> connect(ssh.ConnectAsync(L"127.0.0.1", s_server.port()));
    ASSERT_TRUE(finish(connect.get()));
    ASSERT_TRUE(connect->GetResultBool()) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.AuthenticatePk(wide(user()).c_str(), key)) << ssh.lastErrorText();
    const std::wstring type = wide(defaultHostKeyChoice()->keyType) + L" ";
    EXPECT_EQ(std::wstring(ssh.hostKeyFingerprint()).compare(0, type.size(), type), 0);

    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, L"cat"));
    ASSERT_TRUE(ssh.ChannelSendString(ch, L"gr\u00fc\u00df \u20ac", L"utf-8"));
    ASSERT_TRUE(ssh.ChannelSendEof(ch));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    EXPECT_EQ(ssh.GetReceivedNumBytes(ch), 10);  // the UTF-8 bytes cat echoed
    EXPECT_STREQ(ssh.getReceivedText(ch, L"utf-8"), L"gr\u00fc\u00df \u20ac");
}

TEST_F(SshFaces, TunnelTwinsAndWideTunnel)
{
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(s_server.priv.c_str()));
    VnSshTunnel tunnel;
    ASSERT_TRUE(runBool(tunnel.ConnectAsync("127.0.0.1", s_server.port()))) << tunnel.lastErrorText();
    ASSERT_TRUE(runBool(tunnel.AuthenticatePkAsync(user().c_str(), key))) << tunnel.lastErrorText();
    tunnel.put_DestHostname("127.0.0.1");
    tunnel.put_DestPort(s_server.port());
    ASSERT_TRUE(runBool(tunnel.BeginAcceptingAsync(0))) << tunnel.lastErrorText();
    VnSocket sock;
    ASSERT_TRUE(sock.Connect("127.0.0.1", tunnel.get_ListenPort(), false, 5000));
    const char* line = sock.receiveToCRLF();
    EXPECT_EQ(std::string(line ? line : "").compare(0, 8, "SSH-2.0-"), 0);
    sock.Close(1000);
    EXPECT_TRUE(tunnel.StopAccepting(true));
    EXPECT_TRUE(tunnel.CloseTunnel(true));

    VnSshTunnelW wt;
    VnSshKeyW wkey;
    ASSERT_TRUE(wkey.FromOpenSshPrivateKey(wide(s_server.priv).c_str()));
    ASSERT_TRUE(wt.Connect(L"127.0.0.1", s_server.port())) << wt.lastErrorText();
    std::unique_ptr<VnTaskW> auth(wt.AuthenticatePkAsync(wide(user()).c_str(), wkey));
    ASSERT_TRUE(finish(auth.get()));
    EXPECT_TRUE(auth->GetResultBool()) << wt.lastErrorText();
    wt.put_DestHostname(L"127.0.0.1");
    wt.put_DestPort(s_server.port());
    EXPECT_STREQ(wt.destHostname(), L"127.0.0.1");
    ASSERT_TRUE(wt.BeginAccepting(0)) << wt.lastErrorText();
    EXPECT_GT(wt.get_ListenPort(), 0);
    EXPECT_STREQ(wt.listenBindIpAddress(), L"");
    EXPECT_TRUE(wt.StopAccepting(true));
}
