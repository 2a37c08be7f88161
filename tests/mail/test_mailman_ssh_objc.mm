// The Objective-C face of the mail manager's SSH tunnel: SMTP to aiosmtpd
// and POP3 to Dovecot behind sshd (key login, known host key) and the
// paramiko password peer, the Async twins as VnoTask and a socket's tunnel.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoMailMan.h"
#import "VnoSocket.h"
#import "VnoSshKey.h"
#import "VnoTask.h"
#include "DovecotServer.h"
#include "MailPeers.h"
#include "MailSshSuite.h"
#include "ObjcTestSupport.h"

using vorn_test::AiosmtpdPeer;
using vorn_test::DovecotServer;
using vorn_test::MailSshPeers;

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }
NSNumber* num(int n) { return [NSNumber numberWithInt:n]; }

const char* kMime = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: objc over ssh\r\n\r\nbody\r\n";

class ObjcMailManSsh : public vorn_test::MailServersSshTest {
protected:
    static void SetUpTestSuite() { startServers({}, "Subject: objc popped\r\n\r\nhi\r\n"); }
    static VnoMailMan* newMailMan()
    {
        VnoMailMan* mm = [[[VnoMailMan alloc] init] autorelease];
        mm.SmtpHost = @"127.0.0.1";
        mm.SmtpPort = num(s_smtp->port());
        mm.MailHost = @"127.0.0.1";
        mm.MailPort = num(s_dovecot->pop3Port());
        mm.PopUsername = ns(s_dovecot->user());
        mm.PopPassword = ns(s_dovecot->password());
        mm.ReadTimeout = num(10);
        return mm;
    }
    static void sendAndPop(VnoMailMan* mm)
    {
        int before = s_smtp->count();
        ASSERT_TRUE([mm SendMime:@"a@vorn.test" recipients:@"b@vorn.test" mimeMsg:ns(kMime)])
            << str(mm.LastErrorText);
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(s_smtp->message(before + 1, got));
        EXPECT_EQ(got.data, kMime);
        EXPECT_EQ([[mm GetMailboxCount] intValue], 1) << str(mm.LastErrorText);
        EXPECT_NE(str(mm.LastErrorText).find("isInSshTunnel: 1"), std::string::npos) << str(mm.LastErrorText);
        EXPECT_TRUE([mm Pop3EndSession]);
    }
    static bool runTask(VnoTask* t) { return t && [t Run] && [t Wait:num(30000)] && [t GetResultBool]; }

};

}  // namespace

TEST_F(ObjcMailManSsh, KeyLoginWithTheKnownHostKeyAndAsyncTwins)
{
    Pool pool;
    VnoMailMan* mm = newMailMan();
    EXPECT_EQ(str(mm.SshKnownHostKey), "");
    mm.SshKnownHostKey = ns(MailSshPeers::wrongHostKey());
    EXPECT_FALSE([mm SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    EXPECT_NE(str(mm.LastErrorText).find("not the known host key"), std::string::npos);
    mm.SshKnownHostKey = ns(MailSshPeers::hostKey());

    ASSERT_TRUE(runTask([mm SshOpenTunnelAsync:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]));
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_peers->userKey())]);
    ASSERT_TRUE(runTask([mm SshAuthenticatePkAsync:ns(MailSshPeers::sshUser()) privateKey:key]))
        << str(mm.LastErrorText);
    sendAndPop(mm);
    ASSERT_TRUE(runTask([mm SshCloseTunnelAsync]));

    ASSERT_TRUE([mm SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    ASSERT_TRUE([mm SshAuthenticatePk:ns(MailSshPeers::sshUser()) privateKey:key]) << str(mm.LastErrorText);
    sendAndPop(mm);
    EXPECT_TRUE([mm SshCloseTunnel]);
}

TEST_F(ObjcMailManSsh, PasswordLoginAndASocketsTunnel)
{
    Pool pool;
    if (s_password) {
        VnoMailMan* mm = newMailMan();
        ASSERT_TRUE([mm SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->passwordPeerPort())]);
        EXPECT_FALSE([mm SshAuthenticatePw:@"alice" sshPassword:@"nope"]);
        ASSERT_TRUE(runTask([mm SshAuthenticatePwAsync:@"alice" sshPassword:@"pw"])) << str(mm.LastErrorText);
        sendAndPop(mm);
        EXPECT_TRUE([mm SshCloseTunnel]);
    }

    VnoMailMan* mm = newMailMan();
    VnoSocket* sock = [[[VnoSocket alloc] init] autorelease];
    EXPECT_FALSE([mm UseSshTunnel:sock]);
    ASSERT_TRUE([sock SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_peers->userKey())]);
    ASSERT_TRUE([sock SshAuthenticatePk:ns(MailSshPeers::sshUser()) privateKey:key]);
    ASSERT_TRUE([mm UseSshTunnel:sock]) << str(mm.LastErrorText);
    sendAndPop(mm);
    EXPECT_TRUE([mm SshCloseTunnel]);
}
