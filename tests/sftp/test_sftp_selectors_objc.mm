// The Objective-C selectors of the SFTP classes against OpenSSH's
// sftp-server: opening with createDisp:, tree downloads with recurse:, the
// time setters with NSDate (a nil date is 1970), RFC 822 text and date
// objects, permissions with perm:, a listing taken over from a task, and
// the entry's attribute bits and date objects. The dates cross three hours
// east of Greenwich, where local and UTC records differ.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#import "VnoDateTime.h"
#import "VnoSFtp.h"
#import "VnoSFtpDir.h"
#import "VnoSFtpFile.h"
#import "VnoSshKey.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "SftpForgedListing.h"
#include "SftpTestSupport.h"
#include "TzScope.h"
#include "VnSFtpDir.h"

using namespace sftp_test;

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

NSNumber* num(long long n)
{
    return [NSNumber numberWithLongLong:n];
}

struct Times {
    long long atime, mtime;
};

Times timesOf(const std::string& p)
{
    struct stat st;
    if (::stat(p.c_str(), &st) != 0)
        return { -1, -1 };
    return { (long long)st.st_atime, (long long)st.st_mtime };
}

bool ranOk(VnoTask* t)
{
    return t && [t RunSynchronously] && [t GetResultBool];
}

class ObjcSFtpSelectors : public SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
    void SetUp() override
    {
        SshdSuite::SetUp();
        if (IsSkipped())
            return;
        m_pool = new Pool();
        m_sftp = [[VnoSFtp alloc] init];
        VnoSshKey* key = [[[VnoSshKey alloc] init] autorelease];
        ASSERT_TRUE([key FromOpenSshPrivateKey:ns(s_keyText)]);
        ASSERT_TRUE([m_sftp Connect:@"127.0.0.1" port:[NSNumber numberWithInt:s_sshd->port()]]);
        ASSERT_TRUE([m_sftp AuthenticatePk:ns(vorn_test::SshdPeer::user()) privateKey:key]);
        ASSERT_TRUE([m_sftp InitializeSftp]) << str(m_sftp.LastErrorText);
    }
    void TearDown() override
    {
        [m_sftp release];
        delete m_pool;
    }

    Pool* m_pool = nullptr;
    VnoSFtp* m_sftp = nil;
    TzScope m_east{ "XYZ-3" };
};

}  // namespace

TEST_F(ObjcSFtpSelectors, OpenFileWithCreateDisp)
{
    const std::string p = m_s.path("o");
    NSString* h = [m_sftp OpenFile:ns(p) access:@"writeOnly" createDisp:@"createTruncate"];
    ASSERT_NE(h, nil) << str(m_sftp.LastErrorText);
    const char bytes[] = "opened";
    ASSERT_TRUE([m_sftp WriteFileBytes:h data:[NSData dataWithBytes:bytes length:6]]);
    ASSERT_TRUE([m_sftp CloseHandle:h]);
    EXPECT_EQ(readFile(p), "opened");

    VnoTask* t = [m_sftp OpenFileAsync:ns(p) access:@"readOnly" createDisp:@"openExisting"];
    ASSERT_TRUE(t && [t RunSynchronously]);
    NSString* th = [t GetResultString];
    ASSERT_NE(th, nil) << str(t.ResultErrorText);
    EXPECT_EQ(std::string((const char*)[[m_sftp ReadFileBytes:th numBytes:num(4)] bytes], 4), "open");
    EXPECT_TRUE([m_sftp CloseHandle:th]);
    EXPECT_EQ([m_sftp OpenFile:ns(m_s.path("none")) access:@"readOnly" createDisp:@"openExisting"], nil);
}

TEST_F(ObjcSFtpSelectors, SyncTreeDownloadWithRecurse)
{
    ASSERT_EQ(::mkdir(m_s.path("r").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_s.path("r/sub").c_str(), 0755), 0);
    writeFile(m_s.path("r/top"), "top");
    writeFile(m_s.path("r/sub/deep"), "deep");
    ASSERT_TRUE([m_sftp SyncTreeDownload:ns(m_s.path("r")) localRoot:ns(m_s.path("flat")) mode:num(0) recurse:NO])
        << str(m_sftp.LastErrorText);
    EXPECT_EQ(readFile(m_s.path("flat/top")), "top");
    EXPECT_FALSE(exists(m_s.path("flat/sub/deep")));
    EXPECT_TRUE(ranOk([m_sftp SyncTreeDownloadAsync:ns(m_s.path("r"))
                                           localRoot:ns(m_s.path("tree"))
                                                mode:num(0)
                                             recurse:YES]));
    EXPECT_EQ(readFile(m_s.path("tree/sub/deep")), "deep");
}

// NSDate seconds reach the server unchanged whatever the local zone; a nil
// date is 1970-01-01 00:00:00 GMT; version 3 has no creation time.
TEST_F(ObjcSFtpSelectors, TimeSettersWithDates)
{
    const std::string p = m_s.path("t");
    writeFile(p, "t");
    NSString* path = ns(p);
    ASSERT_TRUE([m_sftp SetLastModifiedTime:path bIsHandle:NO
                                lastModTime:[NSDate dateWithTimeIntervalSince1970:1500000000]])
        << str(m_sftp.LastErrorText);
    ASSERT_TRUE([m_sftp SetLastAccessTime:path bIsHandle:NO
                           lastAccessTime:[NSDate dateWithTimeIntervalSince1970:1400000000]]);
    EXPECT_EQ(timesOf(p).mtime, 1500000000);
    EXPECT_EQ(timesOf(p).atime, 1400000000);
    EXPECT_EQ([[m_sftp GetFileLastModified:path bFollowLinks:YES bIsHandle:NO] timeIntervalSince1970], 1500000000.0);
    EXPECT_EQ([[m_sftp GetFileLastAccess:path bFollowLinks:YES bIsHandle:NO] timeIntervalSince1970], 1400000000.0);
    EXPECT_EQ([[m_sftp GetFileCreateTime:path bFollowLinks:YES bIsHandle:NO] timeIntervalSince1970], 1500000000.0);
    EXPECT_EQ([m_sftp GetFileCreateTime:ns(m_s.path("none")) bFollowLinks:YES bIsHandle:NO], nil);
    EXPECT_FALSE([m_sftp SetCreateTime:path bIsHandle:NO createTime:[NSDate date]]);

    ASSERT_TRUE([m_sftp SetLastModifiedTime:path bIsHandle:NO lastModTime:nil]) << str(m_sftp.LastErrorText);
    EXPECT_EQ(timesOf(p).mtime, 0) << "nil is 1970-01-01 00:00:00 GMT";
    EXPECT_EQ(timesOf(p).atime, 1400000000);
    ASSERT_TRUE([m_sftp SetLastAccessTime:path bIsHandle:NO lastAccessTime:nil]);
    EXPECT_EQ(timesOf(p).atime, 0);
}

TEST_F(ObjcSFtpSelectors, TimeSettersWithTextAndDateObjects)
{
    const std::string p = m_s.path("t");
    writeFile(p, "t");
    NSString* path = ns(p);
    ASSERT_TRUE([m_sftp SetLastModifiedTimeStr:path bIsHandle:NO createTimeStr:@"Fri, 14 Jul 2017 02:40:00 GMT"])
        << str(m_sftp.LastErrorText);
    ASSERT_TRUE([m_sftp SetLastAccessTimeStr:path bIsHandle:NO createTimeStr:@"Tue, 13 May 2014 16:53:20 GMT"]);
    EXPECT_EQ(timesOf(p).mtime, 1500000000);
    EXPECT_EQ(timesOf(p).atime, 1400000000);
    EXPECT_FALSE([m_sftp SetCreateTimeStr:path bIsHandle:NO createTimeStr:@"Tue, 13 May 2014 16:53:20 GMT"]);
    EXPECT_FALSE([m_sftp SetLastModifiedTimeStr:path bIsHandle:NO createTimeStr:@"not a date"]);
    EXPECT_TRUE(ranOk([m_sftp SetLastModifiedTimeStrAsync:path bIsHandle:NO
                                            createTimeStr:@"Sun, 09 Sep 2001 01:46:40 GMT"]));
    EXPECT_EQ(timesOf(p).mtime, 1000000000);
    EXPECT_TRUE(ranOk([m_sftp SetLastAccessTimeStrAsync:path bIsHandle:NO
                                          createTimeStr:@"Sun, 09 Sep 2001 01:46:41 GMT"]));
    EXPECT_EQ(timesOf(p).atime, 1000000001);
    VnoTask* noCreate = [m_sftp SetCreateTimeStrAsync:path bIsHandle:NO createTimeStr:@"Sun, 09 Sep 2001 01:46:41 GMT"];
    ASSERT_TRUE(noCreate && [noCreate RunSynchronously]);
    EXPECT_FALSE([noCreate GetResultBool]);

    VnoDateTime* dt = [[[VnoDateTime alloc] init] autorelease];
    [dt SetFromUnixTime64:NO t:num(1234567890)];
    ASSERT_TRUE([m_sftp SetLastModifiedDt:path bIsHandle:NO createTime:dt]) << str(m_sftp.LastErrorText);
    [dt SetFromUnixTime64:NO t:num(1234567000)];
    ASSERT_TRUE([m_sftp SetLastAccessDt:path bIsHandle:NO createTime:dt]);
    EXPECT_EQ(timesOf(p).mtime, 1234567890);
    EXPECT_EQ(timesOf(p).atime, 1234567000);
    EXPECT_FALSE([m_sftp SetCreateDt:path bIsHandle:NO createTime:dt]);
    EXPECT_FALSE([m_sftp SetLastModifiedDt:path bIsHandle:NO createTime:nil]);
    EXPECT_EQ([m_sftp SetLastModifiedDtAsync:path bIsHandle:NO createTime:nil], nil);
    [dt SetFromUnixTime64:NO t:num(1111111111)];
    EXPECT_TRUE(ranOk([m_sftp SetLastModifiedDtAsync:path bIsHandle:NO createTime:dt]));
    EXPECT_TRUE(ranOk([m_sftp SetLastAccessDtAsync:path bIsHandle:NO createTime:dt]));
    EXPECT_EQ(timesOf(p).mtime, 1111111111);
    EXPECT_EQ(timesOf(p).atime, 1111111111);
    VnoTask* noCreateDt = [m_sftp SetCreateDtAsync:path bIsHandle:NO createTime:dt];
    ASSERT_TRUE(noCreateDt && [noCreateDt RunSynchronously]);
    EXPECT_FALSE([noCreateDt GetResultBool]);
}

TEST_F(ObjcSFtpSelectors, PermissionsWithPerm)
{
    const std::string p = m_s.path("m");
    writeFile(p, "m", 0600);
    ASSERT_TRUE([m_sftp SetPermissions:ns(p) bIsHandle:NO perm:num(0640)]) << str(m_sftp.LastErrorText);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_TRUE(ranOk([m_sftp SetPermissionsAsync:ns(p) bIsHandle:NO perm:num(0604)]));
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ([[m_sftp GetFilePermissions:ns(p) bFollowLinks:YES bIsHandle:NO] intValue] & 07777, 0604);
}

TEST_F(ObjcSFtpSelectors, AccumulateBytesAndItsBuffer)
{
    VnoSFtp* fresh = [[[VnoSFtp alloc] init] autorelease];
    ASSERT_NE(fresh.AccumulateBuffer, nil);
    EXPECT_EQ([fresh.AccumulateBuffer length], 0u);
    writeFile(m_s.path("a"), "accumulated");
    NSString* h = [m_sftp OpenFile:ns(m_s.path("a")) access:@"readOnly" createDisp:@"openExisting"];
    ASSERT_NE(h, nil);
    EXPECT_EQ([[m_sftp AccumulateBytes:h maxBytes:num(5)] intValue], 5);
    EXPECT_EQ([[m_sftp AccumulateBytes:h maxBytes:num(6)] intValue], 6);
    NSData* d = m_sftp.AccumulateBuffer;
    EXPECT_EQ(std::string((const char*)[d bytes], [d length]), "accumulated");
    EXPECT_TRUE([m_sftp CloseHandle:h]);
    EXPECT_EQ([[m_sftp AccumulateBytes:@"00" maxBytes:num(5)] intValue], -1);
}

// The members the C++ face alone offers, and the old keywords, have no
// selectors.
TEST_F(ObjcSFtpSelectors, OnlyThePartsSelectors)
{
    const char* absent[] = {
        "GetFileSize32:bFollowLinks:bIsHandle:", "GetFileSizeStr:bFollowLinks:bIsHandle:",
        "ReadFileBytes32:offset:numBytes:", "ReadFileBytes64s:offset:numBytes:",
        "ReadFileText32:offset:numBytes:charset:", "ReadFileText64s:offset:numBytes:charset:",
        "WriteFileBytes32:offset:data:", "WriteFileBytes64s:offset:data:",
        "WriteFileText32:offset:charset:textData:", "WriteFileText64s:offset:charset:textData:",
        "OpenFile:access:createDisposition:", "SetPermissions:bIsHandle:permissions:",
        "SetLastModifiedTime:bIsHandle:sysTime:", "SyncTreeDownload:localRoot:mode:bRecurse:",
    };
    for (const char* sel : absent)
        EXPECT_FALSE([m_sftp respondsToSelector:NSSelectorFromString(ns(sel))]) << sel;
    VnoSFtpFile* f = [[[VnoSFtpFile alloc] init] autorelease];
    EXPECT_FALSE([f respondsToSelector:@selector(Size32)]);
    EXPECT_FALSE([f respondsToSelector:@selector(SizeStr)]);
    EXPECT_FALSE([f respondsToSelector:@selector(LastErrorText)]) << "entries keep no log";
}

// A listing read by a task, taken over by a directory face; its entry's
// times as NSDate and as date objects.
TEST_F(ObjcSFtpSelectors, ListingFromTaskAndEntryDates)
{
    ASSERT_EQ(::mkdir(m_s.path("d").c_str(), 0755), 0);
    writeFile(m_s.path("d/f"), "entry", 0644);
    struct utimbuf t = { (time_t)1400000000, (time_t)1500000000 };
    ASSERT_EQ(::utime(m_s.path("d/f").c_str(), &t), 0);
    NSString* h = [m_sftp OpenDir:ns(m_s.path("d"))];
    ASSERT_NE(h, nil);
    VnoTask* read = [m_sftp ReadDirAsync:h];
    ASSERT_TRUE(read && [read RunSynchronously]);
    VnoSFtpDir* dir = [[[VnoSFtpDir alloc] init] autorelease];
    EXPECT_FALSE([dir LoadTaskResult:nil]);
    ASSERT_TRUE([dir LoadTaskResult:read]);
    EXPECT_TRUE([m_sftp CloseHandle:h]);
    ASSERT_EQ([dir.NumFilesAndDirs intValue], 1);
    EXPECT_EQ(str(dir.OriginalPath), m_s.path("d"));

    VnoSFtpFile* f = [dir GetFileObject:[NSNumber numberWithInt:0]];
    ASSERT_NE(f, nil);
    EXPECT_EQ(str(f.Filename), "f");
    EXPECT_EQ([f.CreateTime timeIntervalSince1970], 1500000000.0);
    EXPECT_EQ([f.LastModifiedTime timeIntervalSince1970], 1500000000.0);
    EXPECT_EQ([f.LastAccessTime timeIntervalSince1970], 1400000000.0);
    EXPECT_EQ([[[f GetLastModifiedDt] GetAsUnixTime64:NO] longLongValue], 1500000000);
    EXPECT_EQ([[[f GetLastAccessDt] GetAsUnixTime64:NO] longLongValue], 1400000000);
    EXPECT_EQ([[[f GetCreateDt] GetAsUnixTime64:NO] longLongValue], 1500000000);
    EXPECT_FALSE(f.IsSparse || f.IsSync || f.IsImmutable || f.IsAppendOnly || f.IsCaseInsensitive);
    EXPECT_EQ([f.Permissions intValue] & 0777, 0644);
}

// The bits of a version-6 listing made in the test, one property each.
TEST(ObjcSFtpEntries, AttributeBits)
{
    Pool pool;
    ForgedEntries entries;
    for (const BitCase& c : attributeBits())
        entries.push_back({ c.name, c.bit });
    VnSFtpDir* cdir = new VnSFtpDir();
    cdir->inject(v6Listing(entries, 7));
    VnoSFtpDir* dir = [[[VnoSFtpDir alloc] init] autorelease];
    [dir setCppImplObj:cdir];
    ASSERT_EQ([dir.NumFilesAndDirs intValue], (int)entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        VnoSFtpFile* f = [dir GetFileObject:[NSNumber numberWithInt:(int)i]];
        ASSERT_NE(f, nil);
        SCOPED_TRACE(str(f.Filename));
        const BOOL got[] = { f.IsReadOnly, f.IsSystem,     f.IsHidden, f.IsCaseInsensitive, f.IsArchive,
                             f.IsEncrypted, f.IsCompressed, f.IsSparse, f.IsAppendOnly,      f.IsImmutable,
                             f.IsSync };
        for (size_t b = 0; b < entries.size(); ++b)
            EXPECT_EQ(got[b], b == i ? YES : NO) << attributeBits()[b].name;
        EXPECT_EQ([f.Size64 longLongValue], 7);
    }
}
