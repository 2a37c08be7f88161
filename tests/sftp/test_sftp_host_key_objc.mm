// The SFTP class's host-key pin and its other connection settings through
// the Objective-C face: an impostor (a scripted server with another host key
// that records every password it is sent) gets nothing from a pinned
// object, OpenSSH's sshd passes with its key pinned, and the new properties
// read back what was set.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoSFtp.h"
#import "VnoSshKey.h"
#include "ObjcTestSupport.h"
#include "SftpTestSupport.h"

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

class ObjcSFtpHostKey : public sftp_test::SshdSuite {
protected:
    static void SetUpTestSuite()
    {
        startSshd({});
        s_impostor = new sftp_test::Impostor();
    }
    static void TearDownTestSuite()
    {
        delete s_impostor;
        s_impostor = nullptr;
        stopSshd();
    }
    static inline sftp_test::Impostor* s_impostor = nullptr;
};

}  // namespace

TEST_F(ObjcSFtpHostKey, ImpostorGetsNoPasswordRealServerPasses)
{
    Pool pool;
    if (s_impostor->port() > 0) {
        VnoSFtp* pinned = [[[VnoSFtp alloc] init] autorelease];
        pinned.IdleTimeoutMs = [NSNumber numberWithInt:10000];
        pinned.KnownHostKey = ns(sftp_test::sshdKeySha256());
        EXPECT_FALSE([pinned Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_impostor->port()]]);
        EXPECT_NE(str(pinned.LastErrorText).find("not the known host key"), std::string::npos);
        EXPECT_FALSE([pinned AuthenticatePw:@"alice" password:@"objc-secret"]);
        EXPECT_EQ([pinned.AuthFailReason intValue], 1);
        EXPECT_FALSE(s_impostor->received("objc-secret")) << s_impostor->output();
        // The same object unpinned would have handed it over.
        pinned.KnownHostKey = @"";
        ASSERT_TRUE([pinned Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_impostor->port()]]);
        EXPECT_FALSE([pinned AuthenticatePw:@"alice" password:@"objc-unpinned"]);
        EXPECT_TRUE(s_impostor->received("objc-unpinned")) << s_impostor->output();
    }

    VnoSFtp* sftp = [[[VnoSFtp alloc] init] autorelease];
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    sftp.KnownHostKey = ns(sftp_test::sshdKeyLine());
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_keyText)]);
    ASSERT_TRUE([sftp Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_sshd->port()]]) << str(sftp.LastErrorText);
    ASSERT_TRUE([sftp AuthenticatePk:ns(vorn_test::SshdPeer::user()) privateKey:key]);
    ASSERT_TRUE([sftp InitializeSftp]) << str(sftp.LastErrorText);
    EXPECT_EQ(str(sftp.HostKeyFingerprint), sftp_test::sshdKeyMd5());
}

TEST_F(ObjcSFtpHostKey, NewPropertiesReadBack)
{
    Pool pool;
    VnoSFtp* sftp = [[[VnoSFtp alloc] init] autorelease];
    EXPECT_EQ(str(sftp.KnownHostKey), "");
    sftp.KnownHostKey = @" ssh-rsa 2048 00:11 \n";
    EXPECT_EQ(str(sftp.KnownHostKey), "ssh-rsa 2048 00:11");
    // Through key-value coding, which calls the properties' accessors.
    const char* texts[][2] = { { "ClientIpAddress", "127.0.0.2" },
                               { "HttpProxyAuthMethod", "Basic" },
                               { "HttpProxyDomain", "EXAMPLE" } };
    for (const auto& t : texts) {
        SCOPED_TRACE(t[0]);
        NSString* key = ns(t[0]);
        EXPECT_EQ(str([sftp valueForKey:key]), "");
        [sftp setValue:ns(t[1]) forKey:key];
        EXPECT_EQ(str([sftp valueForKey:key]), t[1]);
    }
    EXPECT_FALSE(sftp.PreferIpv6);
    sftp.PreferIpv6 = YES;
    EXPECT_TRUE(sftp.PreferIpv6);
    sftp.UtcMode = NO;
    EXPECT_TRUE(sftp.UtcMode);
}
