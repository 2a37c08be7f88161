// The Objective-C face of the FTP client against the scripted server:
// listing getters as NSString, NSNumber and NSDate (nil for an absent
// entry's date), the delegate's skip flag read as a BOOL that only YES sets,
// and no selector sent after the delegate is taken away; IsConnected as a
// property, RenameRemoteFile:newFilename: and its task twin, and
// SetSslCertRequirement:value: applied to the next TLS handshake.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoFtp2.h"
#import "VnoFtp2Progress.h"
#import "VnoTask.h"
#include "FtpTestSupport.h"
#include "ObjcTestSupport.h"
#include "VornTestSupport.h"

@interface FtpTestDelegate : VnoFtp2Progress {
@public
    int begins;
    BOOL answer;
}
@end

@implementation FtpTestDelegate
- (void)BeginDownloadFile:(NSString *)path skip:(BOOL *)skip
{
    (void)path;
    ++begins;
    *skip = answer;
}
@end

namespace {

TEST(ObjcFtp2, ListingAndDelegate)
{
    Pool pool;
    vorn_test::ScriptedFtp peer;
    std::string listing = vorntest::dataPath("ftp/listings/unix-gnu.txt");
    ASSERT_TRUE(peer.start("greet 220 scripted\nUSER reply 331 pw\nPASS reply 230 ok\nSYST reply 215 UNIX\n"
                           "FEAT reply 211 none\nTYPE reply 200 ok\nQUIT reply 221 bye\nPASV pasv 127,0,0,1\n"
                           "LIST file " + listing + " 150 here|226 done\n"
                           "RETR data 7 150 Opening (7 bytes)|226 done\n"));
    VnoFtp2* ftp = [[[VnoFtp2 alloc] init] autorelease];
    ftp.Hostname = @"127.0.0.1";
    ftp.Port = [NSNumber numberWithInt:peer.port()];
    ftp.Username = @"alice";
    ftp.Password = @"pw";
    EXPECT_EQ(str(ftp.ListPattern), "*");
    ASSERT_TRUE([ftp Connect]);
    int n = [[ftp GetDirCount] intValue];
    ASSERT_GT(n, 3);
    EXPECT_EQ([ftp.NumFilesAndDirs intValue], n);
    EXPECT_EQ(str([ftp GetFilename:[NSNumber numberWithInt:1]]), "report 2019.txt");
    EXPECT_TRUE([ftp GetIsDirectory:[NSNumber numberWithInt:0]]);
    EXPECT_EQ([[ftp GetSize64:[NSNumber numberWithInt:2]] longLongValue], 5368709120LL);
    EXPECT_NE([ftp GetLastModifiedTime:[NSNumber numberWithInt:1]], nil);
    // Past the end: nil text and date, size 0.
    EXPECT_EQ([ftp GetFilename:[NSNumber numberWithInt:n]], nil);
    EXPECT_EQ([ftp GetLastModifiedTime:[NSNumber numberWithInt:n]], nil);
    EXPECT_EQ([[ftp GetSize64:[NSNumber numberWithInt:n]] longLongValue], 0);

    // A task twin has not started when it comes back.
    VnoTask* task = [ftp GetDirCountAsync];
    ASSERT_NE(task, nil);
    EXPECT_EQ(str(task.Status), "loaded");
    EXPECT_TRUE([task RunSynchronously]);
    EXPECT_EQ([[task GetResultInt] intValue], n);

    std::string dir = vorntest::makeTempDir("vn-ftp-objc");
    FtpTestDelegate* d = [[[FtpTestDelegate alloc] init] autorelease];
    d->answer = 2;  // neither NO nor YES: no skip
    [ftp setEventCallbackObject:d];
    NSString* local = [NSString stringWithUTF8String:(dir + "/a.bin").c_str()];
    EXPECT_TRUE([ftp GetFile:@"a.bin" localPath:local]);
    EXPECT_EQ(d->begins, 1);
    EXPECT_EQ(vorn_test::readWhole(dir + "/a.bin"), vorn_test::ftpPattern(7));
    d->answer = YES;
    EXPECT_FALSE([ftp GetFile:@"a.bin" localPath:local]);
    EXPECT_EQ(d->begins, 2);
    [ftp setEventCallbackObject:nil];
    EXPECT_TRUE([ftp GetFile:@"a.bin" localPath:local]);
    EXPECT_EQ(d->begins, 2);
    vorntest::removeTree(dir);
}

TEST(ObjcFtp2, ConnectionStateRenameAndCertificateRequirement)
{
    Pool pool;
    vorn_test::ScriptedFtp peer;
    ASSERT_TRUE(peer.start(std::string(vorn_test::scriptedLogin()) +
                               "FEAT reply 211 none\nNOOP reply 200 ok\nRNFR reply 350 ready\nRNTO reply 250 renamed\n"
                               "AUTH tls 234 go ahead\nPBSZ reply 200 ok\nPROT reply 200 ok\n",
                           true));
    // The peer's certificate is for localhost.
    struct Case {
        NSString* subjectCn;
        bool tls;
    } cases[] = {{@"someone-else", false}, {@"localhost", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE([c.subjectCn UTF8String]);
        VnoFtp2* ftp = [[[VnoFtp2 alloc] init] autorelease];
        ftp.Hostname = @"127.0.0.1";
        ftp.Port = [NSNumber numberWithInt:peer.port()];
        ftp.Username = @"alice";
        ftp.Password = @"pw";
        ftp.RequireSslCertVerify = NO;
        EXPECT_FALSE(ftp.IsConnected);
        ASSERT_TRUE([ftp Connect]) << str(ftp.LastErrorText);
        EXPECT_TRUE(ftp.IsConnected);
        EXPECT_TRUE([ftp RenameRemoteFile:@"old.txt" newFilename:@"new.txt"]);
        VnoTask* task = [ftp RenameRemoteFileAsync:@"new.txt" newFilename:@"newer.txt"];
        ASSERT_NE(task, nil);
        EXPECT_TRUE([task RunSynchronously]);
        EXPECT_TRUE([task GetResultBool]);

        [ftp SetSslCertRequirement:@"SubjectCN" value:c.subjectCn];
        EXPECT_TRUE(ftp.LastMethodSuccess);
        EXPECT_EQ((bool)[ftp ConvertToTls], c.tls) << str(ftp.LastErrorText);
        if (c.tls) {
            EXPECT_TRUE(ftp.IsConnected);
            EXPECT_EQ(str(ftp.TlsVersion).empty(), false);
        }
        else
            EXPECT_NE(str(ftp.LastErrorText).find("SSL server requirement does not match."), std::string::npos)
                << str(ftp.LastErrorText);
        [ftp Disconnect];
        EXPECT_FALSE(ftp.IsConnected);
    }
    for (const char* cmd : {"RNFR old.txt", "RNTO new.txt", "RNFR new.txt", "RNTO newer.txt"})
        EXPECT_TRUE(peer.received(cmd)) << cmd;
}

}  // namespace
