// The Objective-C face of the SCP class against OpenSSH's sshd: NSData and
// NSString transfers over a VnoSsh session, nil and NO on failure, a nil
// session refused, and an Async twin wrapped as a VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoScp.h"
#import "VnoSsh.h"
#import "VnoSshKey.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "ScpTestSupport.h"

using vorn_test::SshdPeer;

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

class ObjcScp : public scp_test::SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

}  // namespace

TEST_F(ObjcScp, TransfersThroughASession)
{
    Pool pool;
    VnoSsh* ssh = [[[VnoSsh alloc] init] autorelease];
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_keyText)]);
    ASSERT_TRUE([ssh Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_sshd->port()]]) << str(ssh.LastErrorText);
    ASSERT_TRUE([ssh AuthenticatePk:ns(SshdPeer::user()) privateKey:key]) << str(ssh.LastErrorText);

    VnoScp* scp = [[[VnoScp alloc] init] autorelease];
    EXPECT_FALSE([scp UseSsh:nil]);
    EXPECT_EQ(str(scp.SyncedFiles), "");
    ASSERT_TRUE([scp UseSsh:ssh]);

    const char raw[] = { 'a', 0, 'b', (char)0xff };
    NSData* data = [NSData dataWithBytes:raw length:sizeof raw];
    ASSERT_TRUE([scp UploadBinary:ns(m_s.path("b")) binData:data]) << str(scp.LastErrorText);
    EXPECT_EQ(scp_test::readFile(m_s.path("b")), std::string(raw, sizeof raw));
    NSData* back = [scp DownloadBinary:ns(m_s.path("b"))];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:data]);
    EXPECT_EQ([scp DownloadBinary:ns(m_s.path("missing"))], nil);
    EXPECT_FALSE(scp.LastMethodSuccess);

    ASSERT_TRUE([scp UploadString:ns(m_s.path("t")) textData:@"h\u00e9" charset:@"utf-8"]);
    EXPECT_EQ(str([scp DownloadString:ns(m_s.path("t")) charset:@"utf-8"]), "h\xc3\xa9");
    EXPECT_EQ(str([scp DownloadBinaryEncoded:ns(m_s.path("t")) encoding:@"hex"]), "68C3A9");

    VnoTask* task = [scp DownloadStringAsync:ns(m_s.path("t")) charset:@"utf-8"];
    ASSERT_NE(task, nil);
    ASSERT_TRUE([task Run]);
    ASSERT_TRUE([task Wait:[NSNumber numberWithInt:30000]]);
    EXPECT_EQ(str([task GetResultString]), "h\xc3\xa9");

    VnoTask* up = [scp UploadBinaryAsync:ns(m_s.path("c")) binData:data];
    ASSERT_NE(up, nil);
    ASSERT_TRUE([up Run]);
    ASSERT_TRUE([up Wait:[NSNumber numberWithInt:30000]]);
    EXPECT_TRUE([up GetResultBool]);
    EXPECT_EQ(scp_test::readFile(m_s.path("c")), std::string(raw, sizeof raw));
    EXPECT_EQ([[ssh NumOpenChannels] intValue], 0);
}
