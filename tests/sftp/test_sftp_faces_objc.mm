// The Objective-C faces of the SFTP classes against OpenSSH's sftp-server:
// NSString paths and handles, NSData reads, NSNumber sizes, a listing with
// its entry objects, nil on failure, and an Async twin wrapped as a VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoSFtp.h"
#import "VnoSFtpDir.h"
#import "VnoSFtpFile.h"
#import "VnoSFtpProgress.h"
#import "VnoSshKey.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "SftpTestSupport.h"

@interface RateRecorder : VnoSFtpProgress {
@public
    long long downloaded;
}
@end

@implementation RateRecorder
- (void)DownloadRate:(NSNumber*)byteCount bytesPerSec:(NSNumber*)bytesPerSec
{
    (void)bytesPerSec;
    downloaded = [byteCount longLongValue];
}
@end

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

class ObjcSFtp : public sftp_test::SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

}  // namespace

TEST_F(ObjcSFtp, TransfersHandlesAndListings)
{
    Pool pool;
    VnoSFtp* sftp = [[[VnoSFtp alloc] init] autorelease];
    VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
    ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_keyText)]);
    ASSERT_TRUE([sftp Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_sshd->port()]]) << str(sftp.LastErrorText);
    ASSERT_TRUE([sftp AuthenticatePk:ns(vorn_test::SshdPeer::user()) privateKey:key]);
    ASSERT_TRUE([sftp InitializeSftp]) << str(sftp.LastErrorText);

    sftp_test::writeFile(m_s.path("a"), "objc bytes");
    ASSERT_TRUE([sftp UploadFileByName:ns(m_s.path("b")) localFilePath:ns(m_s.path("a"))]);
    EXPECT_EQ(sftp_test::readFile(m_s.path("b")), "objc bytes");
    EXPECT_EQ([[sftp GetFileSize64:ns(m_s.path("b")) bFollowLinks:YES bIsHandle:NO] longLongValue], 10);

    NSString* h = [sftp OpenFile:ns(m_s.path("b")) access:@"readOnly" createDisp:@"openExisting"];
    ASSERT_NE(h, nil);
    NSData* d = [sftp ReadFileBytes:h numBytes:[NSNumber numberWithInt:4]];
    ASSERT_NE(d, nil);
    EXPECT_EQ(std::string((const char*)[d bytes], [d length]), "objc");
    EXPECT_TRUE([sftp CloseHandle:h]);
    EXPECT_EQ([sftp OpenFile:ns(m_s.path("none")) access:@"readOnly" createDisp:@"openExisting"], nil);

    NSString* dh = [sftp OpenDir:ns(m_s.dir())];
    ASSERT_NE(dh, nil);
    VnoSFtpDir* dir = [sftp ReadDir:dh];
    ASSERT_NE(dir, nil);
    EXPECT_EQ([dir.NumFilesAndDirs intValue], 2);
    VnoSFtpFile* f = [dir GetFileObject:[NSNumber numberWithInt:0]];
    ASSERT_NE(f, nil);
    EXPECT_EQ([f.Size64 longLongValue], 10);
    EXPECT_FALSE(f.IsDirectory);
    EXPECT_EQ([dir GetFileObject:[NSNumber numberWithInt:5]], nil);
    EXPECT_TRUE([sftp CloseHandle:dh]);

    RateRecorder* rec = [[[RateRecorder alloc] init] autorelease];
    [sftp setEventCallbackObject:rec];
    ASSERT_TRUE([sftp DownloadFileByName:ns(m_s.path("b")) localFilePath:ns(m_s.path("d"))]);
    EXPECT_EQ(rec->downloaded, 10) << "the delegate's DownloadRate";
    [sftp setEventCallbackObject:nil];

    VnoTask* t = [sftp DownloadFileByNameAsync:ns(m_s.path("b")) localFilePath:ns(m_s.path("c"))];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:30000]]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ(sftp_test::readFile(m_s.path("c")), "objc bytes");
}
