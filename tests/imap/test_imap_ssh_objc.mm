// The Objective-C face of Imap's SSH tunnel against Dovecot behind sshd
// and the paramiko password peer: the known host key property, key and
// password logins, the Async twins as VnoTask and a socket's tunnel.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoEmail.h"
#import "VnoImap.h"
#import "VnoSocket.h"
#import "VnoSshKey.h"
#import "VnoTask.h"
#include "ImapTestSupport.h"
#include "MailSshPeers.h"
#include "ObjcTestSupport.h"

using vorn_test::MailSshPeers;

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }
NSNumber* num(int n) { return [NSNumber numberWithInt:n]; }

bool runTask(VnoTask* t) { return t && [t Run] && [t Wait:num(30000)]; }

class ObjcImapSsh : public vorn_test::MailSshTest {
protected:
    static void SetUpTestSuite()
    {
        s_dovecot = vorn_test::DovecotEnv::get();
        if (!s_dovecot)
            return;
        startPeers({ s_dovecot->imapPort() });
        s_dovecot->addMessage("ObjcSshBox", "Subject: objc through ssh\r\n\r\nbody\r\n");
    }
    void SetUp() override
    {
        if (!s_dovecot)
            GTEST_SKIP() << "dovecot is not installed";
        MailSshTest::SetUp();
    }
    static void sessionThrough(VnoImap* imap)
    {
        imap.Port = num(s_dovecot->imapPort());
        ASSERT_TRUE([imap Connect:@"127.0.0.1"]) << str(imap.LastErrorText);
        EXPECT_NE(str(imap.LastErrorText).find("TCP inside SSH Tunnel"), std::string::npos);
        ASSERT_TRUE([imap Login:ns(s_dovecot->user()) password:ns(s_dovecot->password())]);
        ASSERT_TRUE([imap SelectMailbox:@"ObjcSshBox"]);
        VnoEmail* e = [imap FetchSingle:num(1) bUid:NO];
        ASSERT_NE(e, nil) << str(imap.LastErrorText);
        EXPECT_EQ(str(e.Subject), "objc through ssh");
        EXPECT_TRUE([imap Logout]);
    }

    static inline vorn_test::DovecotServer* s_dovecot = nullptr;
};

}  // namespace

TEST_F(ObjcImapSsh, KeyLoginWithTheKnownHostKeyAndAsyncTwins)
{
    Pool pool;
    VnoImap* imap = [[[VnoImap alloc] init] autorelease];
    imap.ReadTimeout = num(10);
    EXPECT_EQ(str(imap.SshKnownHostKey), "");
    imap.SshKnownHostKey = ns(MailSshPeers::wrongHostKey());
    EXPECT_FALSE([imap SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    EXPECT_NE(str(imap.LastErrorText).find("not the known host key"), std::string::npos);
    imap.SshKnownHostKey = ns(MailSshPeers::hostKey());
    EXPECT_EQ(str(imap.SshKnownHostKey), MailSshPeers::hostKey());

    VnoTask* open = [imap SshOpenTunnelAsync:@"127.0.0.1" sshPort:num(s_peers->sshdPort())];
    ASSERT_TRUE(runTask(open));
    ASSERT_TRUE([open GetResultBool]) << str(imap.LastErrorText);
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_peers->userKey())]);
    VnoTask* auth = [imap SshAuthenticatePkAsync:ns(MailSshPeers::sshUser()) privateKey:key];
    ASSERT_TRUE(runTask(auth));
    ASSERT_TRUE([auth GetResultBool]) << str(imap.LastErrorText);
    sessionThrough(imap);
    VnoTask* close = [imap SshCloseTunnelAsync];
    ASSERT_TRUE(runTask(close));
    EXPECT_TRUE([close GetResultBool]);

    // The synchronous forms, and a key that holds no private half.
    ASSERT_TRUE([imap SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    VnoSshKey* pub = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([pub FromOpenSshPublicKey:[key ToOpenSshPublicKey]]);
    EXPECT_FALSE([imap SshAuthenticatePk:ns(MailSshPeers::sshUser()) privateKey:pub]);
    ASSERT_TRUE([imap SshAuthenticatePk:ns(MailSshPeers::sshUser()) privateKey:key]) << str(imap.LastErrorText);
    sessionThrough(imap);
    EXPECT_TRUE([imap SshCloseTunnel]);
}

TEST_F(ObjcImapSsh, PasswordLoginAndASocketsTunnel)
{
    Pool pool;
    VnoImap* imap = [[[VnoImap alloc] init] autorelease];
    imap.ReadTimeout = num(10);
    if (s_password) {
        ASSERT_TRUE([imap SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->passwordPeerPort())]);
        EXPECT_FALSE([imap SshAuthenticatePw:@"alice" sshPassword:@"nope"]);
        VnoTask* auth = [imap SshAuthenticatePwAsync:@"alice" sshPassword:@"pw"];
        ASSERT_TRUE(runTask(auth));
        ASSERT_TRUE([auth GetResultBool]) << str(imap.LastErrorText);
        sessionThrough(imap);
        EXPECT_TRUE([imap SshCloseTunnel]);
    }

    VnoSocket* sock = [[[VnoSocket alloc] init] autorelease];
    EXPECT_FALSE([imap UseSshTunnel:sock]);
    ASSERT_TRUE([sock SshOpenTunnel:@"127.0.0.1" sshPort:num(s_peers->sshdPort())]);
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_peers->userKey())]);
    ASSERT_TRUE([sock SshAuthenticatePk:ns(MailSshPeers::sshUser()) privateKey:key]);
    ASSERT_TRUE([imap UseSshTunnel:sock]) << str(imap.LastErrorText);
    sessionThrough(imap);
    EXPECT_TRUE([imap SshCloseTunnel]);
}
