// The Objective-C faces of the session and tunnel classes against OpenSSH's
// sshd: NSNumber channel numbers and results, NSString text and NSData
// bytes both ways, Async twins as VnoTask, nil arguments refused without a
// call, and BOOL setters that take only YES.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "ObjcTestSupport.h"
#include "SshTestSupport.h"
#import "VnoSocket.h"
#import "VnoSsh.h"
#import "VnoSshKey.h"
#import "VnoSshTunnel.h"
#import "VnoTask.h"

using namespace ssh_test;

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

class ObjcSsh : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server.start({}, "rsa", 2048); }
    static void TearDownTestSuite() { s_server.stop(); }
    void SetUp() override
    {
        if (!s_server.sshd)
            GTEST_SKIP() << "sshd is not available";
    }
    static NSNumber* port() { return [NSNumber numberWithInt:s_server.port()]; }
    static NSString* user() { return ns(vorn_test::SshdPeer::user()); }
    static BOOL runTask(VnoTask* t) { return t && [t Run] && [t Wait:[NSNumber numberWithInt:20000]]; }

    static SuiteSshd s_server;
};

SuiteSshd ObjcSsh::s_server;

}  // namespace

TEST_F(ObjcSsh, SessionRunsACommand)
{
    Pool pool;
    VnoSsh* ssh = [[[VnoSsh alloc] init] autorelease];
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_server.priv)]);
    ssh.IdleTimeoutMs = [NSNumber numberWithInt:10000];
    EXPECT_EQ([ssh.IdleTimeoutMs intValue], 10000);
    EXPECT_FALSE(ssh.IsConnected);
    VnoTask* connect = [ssh ConnectAsync:@"127.0.0.1" port:port()];
    ASSERT_TRUE(runTask(connect));
    ASSERT_TRUE([connect GetResultBool]) << str(ssh.LastErrorText);
    EXPECT_TRUE(ssh.IsConnected);
    const std::string type = ssh_test::defaultHostKeyChoice()->keyType;
    EXPECT_EQ(str(ssh.HostKeyFingerprint).compare(0, type.size() + 1, type + " "), 0) << str(ssh.HostKeyFingerprint);

    // A nil key is refused by the face itself.
    EXPECT_FALSE([ssh AuthenticatePk:user() privateKey:nil]);
    ASSERT_TRUE([ssh AuthenticatePk:user() privateKey:key]) << str(ssh.LastErrorText);

    // BOOL setters take only YES: 2 turns the (default) merging of stderr off.
    EXPECT_TRUE(ssh.StderrToStdout);
    [ssh setStderrToStdout:(BOOL)2];
    EXPECT_FALSE(ssh.StderrToStdout);
    NSNumber* ch = [ssh OpenSessionChannel];
    ASSERT_NE(ch, nil);
    ASSERT_GE([ch intValue], 0);
    EXPECT_EQ([ssh.NumOpenChannels intValue], 1);
    ASSERT_TRUE([ssh SendReqExec:ch command:@"cat; printf err >&2; exit 5"]);
    const char raw[] = { 'a', 0, 'b', (char)0xff };
    ASSERT_TRUE([ssh ChannelSendData:ch data:[NSData dataWithBytes:raw length:4]]);
    ASSERT_TRUE([ssh ChannelSendEof:ch]);
    VnoTask* toClose = [ssh ChannelReceiveToCloseAsync:ch];
    ASSERT_TRUE(runTask(toClose));
    EXPECT_TRUE([toClose GetResultBool]) << str(ssh.LastErrorText);
    EXPECT_TRUE([ssh ChannelReceivedExitStatus:ch]);
    EXPECT_EQ([[ssh GetChannelExitStatus:ch] intValue], 5);
    NSData* out = [ssh GetReceivedData:ch];
    ASSERT_NE(out, nil);
    EXPECT_EQ(std::string((const char*)[out bytes], [out length]), std::string(raw, 4));
    NSData* err = [ssh GetReceivedStderr:ch];
    EXPECT_EQ(std::string((const char*)[err bytes], [err length]), "err");
    [ssh setStderrToStdout:YES];
    EXPECT_TRUE(ssh.StderrToStdout);
    [ssh Disconnect];
    EXPECT_FALSE(ssh.IsConnected);
}

TEST_F(ObjcSsh, TunnelForwardsToTheServer)
{
    Pool pool;
    VnoSshTunnel* tunnel = [[[VnoSshTunnel alloc] init] autorelease];
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_server.priv)]);
    ASSERT_TRUE([tunnel Connect:@"127.0.0.1" port:port()]) << str(tunnel.LastErrorText);
    VnoTask* auth = [tunnel AuthenticatePkAsync:user() privateKey:key];
    ASSERT_TRUE(runTask(auth));
    ASSERT_TRUE([auth GetResultBool]) << str(tunnel.LastErrorText);
    tunnel.DestHostname = @"127.0.0.1";
    tunnel.DestPort = port();
    EXPECT_EQ(str(tunnel.ListenBindIpAddress), "");
    ASSERT_TRUE([tunnel BeginAccepting:[NSNumber numberWithInt:0]]) << str(tunnel.LastErrorText);
    EXPECT_TRUE(tunnel.IsAccepting);
    VnoSocket* sock = [[[VnoSocket alloc] init] autorelease];
    ASSERT_TRUE([sock Connect:@"127.0.0.1" port:tunnel.ListenPort ssl:NO maxWaitMs:[NSNumber numberWithInt:5000]]);
    EXPECT_EQ(str([sock ReceiveToCRLF]).compare(0, 8, "SSH-2.0-"), 0);
    [sock Close:[NSNumber numberWithInt:1000]];
    EXPECT_TRUE([tunnel StopAccepting:YES]);
    EXPECT_TRUE([tunnel CloseTunnel:YES]);
}
