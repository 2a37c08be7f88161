// The Objective-C face of the Tar class: NSNumber counts (-1 on failure)
// with LastMethodSuccess left NO, NSString and NSData results (nil on
// failure), a VnoTarProgress delegate whose NextTarFile skips a member, nil
// detaching the delegate, and an Async twin wrapped as VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnTar.h"
#import "VnoTar.h"
#import "VnoTarProgress.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "tar_test_util.h"

using namespace tartest;

@interface SkipDelegate : VnoTarProgress {
@public
    int m_seen;
    int m_lastPct;
}
@end

@implementation SkipDelegate
- (void)NextTarFile:(NSString *)path fileSize:(NSNumber *)fileSize bIsDirectory:(BOOL)bIsDirectory skip:(BOOL *)skip
{
    (void)fileSize;
    (void)bIsDirectory;
    ++m_seen;
    *skip = [path hasSuffix:@"two.cfg"] ? YES : NO;
}
- (void)PercentDone:(NSNumber *)pctDone abort:(BOOL *)abort
{
    m_lastPct = [pctDone intValue];
    *abort = NO;
}
@end

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

// The NSString of UTF-8 text made from its characters: Foundation's reading
// of UTF-8, and its character constructor, drop a leading byte-order mark;
// UTF-16 of a stated byte order keeps it, as an application's string may.
NSString* nsChars(const std::string& s)
{
    XString x;
    x.setFromUtf8(s.c_str());
    const unsigned short* u = x.getUtf16_xe();
    NSUInteger n = 0;
    while (u[n])
        ++n;
    NSStringEncoding order =
        NSHostByteOrder() == NS_LittleEndian ? NSUTF16LittleEndianStringEncoding : NSUTF16BigEndianStringEncoding;
    NSString* out = [[[NSString alloc] initWithBytes:u length:n * 2 encoding:order] autorelease];
    EXPECT_EQ([out length], n) << "the test's own string keeps every character";
    return out;
}

class ObjcTar : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarobjc");
        ASSERT_FALSE(dir.empty());
        writeFileBytes(dir + "/src/one.txt", Bytes{'1'});
        writeFileBytes(dir + "/src/two.cfg", Bytes{'2', '2'});
        writeFileBytes(dir + "/src/sub/three.txt", Bytes{'3'});
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(ObjcTar, CountsTextAndBytes)
{
    Pool pool;
    VnoTar* tar = [[[VnoTar alloc] init] autorelease];
    tar.WriteFormat = @" Posix ";
    EXPECT_EQ(str(tar.WriteFormat), "pax");
    EXPECT_EQ([tar.UserId intValue], 1000);
    EXPECT_TRUE(tar.NoAbsolutePaths);
    EXPECT_TRUE([tar AddDirRoot:ns(dir + "/src")]);
    EXPECT_EQ(str([tar GetDirRoot:[NSNumber numberWithInt:0]]), dir + "/src");
    EXPECT_EQ([tar GetDirRoot:[NSNumber numberWithInt:5]], nil);
    EXPECT_EQ([tar.NumDirRoots intValue], 1);
    NSString* archive = ns(dir + "/o.tar");
    ASSERT_TRUE([tar WriteTar:archive]) << str(tar.LastErrorText);

    fs::create_directories(dir + "/out");
    tar.UntarFromDir = ns(dir + "/out");
    tar.LastMethodSuccess = YES;
    EXPECT_EQ([[tar Untar:archive] intValue], 4);   // one.txt, two.cfg, sub/, sub/three.txt
    EXPECT_FALSE(tar.LastMethodSuccess);
    EXPECT_EQ([[tar Untar:ns(dir + "/none.tar")] intValue], -1);

    NSData* data = [NSData dataWithContentsOfFile:archive];
    ASSERT_NE(data, nil);
    NSData* cfg = [tar UntarFirstMatchingToMemory:data matchPattern:@"*.cfg"];
    ASSERT_NE(cfg, nil);
    EXPECT_EQ(std::string(static_cast<const char*>([cfg bytes]), [cfg length]), "22");
    EXPECT_EQ([tar UntarFirstMatchingToMemory:data matchPattern:@"*.zip"], nil);
    NSString* xml = [tar ListXml:archive];
    ASSERT_NE(xml, nil);
    EXPECT_NE(str(xml).find("<filename>sub/three.txt</filename>"), std::string::npos);
    EXPECT_EQ([tar ListXml:ns(dir + "/none.tar")], nil);
}

TEST_F(ObjcTar, DelegateSkipsAndNilDetachesIt)
{
    Pool pool;
    VnoTar* tar = [[[VnoTar alloc] init] autorelease];
    SkipDelegate* d = [[[SkipDelegate alloc] init] autorelease];
    [tar setEventCallbackObject:d];
    EXPECT_NE([tar CppImplObj]->get_EventCallbackObject(), nullptr);
    [tar AddDirRoot:ns(dir + "/src")];
    NSString* archive = ns(dir + "/d.tar.gz");
    ASSERT_TRUE([tar WriteTarGz:archive]) << str(tar.LastErrorText);
    EXPECT_EQ(d->m_seen, 4);
    EXPECT_EQ(d->m_lastPct, 100);

    [tar setEventCallbackObject:nil];
    EXPECT_EQ([tar CppImplObj]->get_EventCallbackObject(), nullptr);
    fs::create_directories(dir + "/x");
    tar.UntarFromDir = ns(dir + "/x");
    EXPECT_TRUE([tar UntarGz:archive]);
    EXPECT_EQ(d->m_seen, 4);
    auto got = snapshot(dir + "/x");
    EXPECT_EQ(got.count("two.cfg"), 0u);
    EXPECT_EQ(got.count("sub/three.txt"), 1u);
}

TEST_F(ObjcTar, AsyncTwinIsATask)
{
    Pool pool;
    VnoTar* tar = [[[VnoTar alloc] init] autorelease];
    [tar AddFile:ns(dir + "/src/one.txt")];
    NSString* archive = ns(dir + "/a.tar");
    VnoTask* w = [tar WriteTarAsync:archive];
    ASSERT_NE(w, nil);
    ASSERT_TRUE([w Run]);
    ASSERT_TRUE([w Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([w GetResultBool]);
    fs::create_directories(dir + "/y");
    tar.UntarFromDir = ns(dir + "/y");
    VnoTask* t = [tar UntarAsync:archive];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_EQ([[t GetResultInt] intValue], 1);
}

// A string whose first character is U+FEFF crosses the face both ways
// whole: a DirPrefix set and read back, and a file's name, which lands in
// the archive under it through the Async twin's task.
TEST_F(ObjcTar, NamesBeginningWithAByteOrderMarkKeepIt)
{
    Pool pool;
    const std::string bom = "\xEF\xBB\xBF";
    writeFileBytes(dir + "/src2/" + bom + "mark.txt", Bytes{'m'});
    VnoTar* tar = [[[VnoTar alloc] init] autorelease];
    tar.DirPrefix = nsChars(bom + "pre");
    EXPECT_EQ(std::string([tar.DirPrefix UTF8String]), bom + "pre");
    EXPECT_EQ([tar.DirPrefix characterAtIndex:0], 0xFEFF);
    // Each of a long run of marks is a character too, made in one go.
    std::string many;
    for (int i = 0; i < 200000; ++i)
        many += bom;
    tar.DirPrefix = nsChars(many + "p");
    EXPECT_EQ([tar.DirPrefix length], 200001u);
    EXPECT_EQ(std::string([tar.DirPrefix UTF8String]), many + "p");
    tar.DirPrefix = nsChars(bom + "pre");
    ASSERT_TRUE([tar AddFile:nsChars(dir + "/src2/" + bom + "mark.txt")]);
    NSString* archive = ns(dir + "/m.tar");
    VnoTask* w = [tar WriteTarAsync:archive];
    ASSERT_NE(w, nil);
    ASSERT_TRUE([w Run]);
    ASSERT_TRUE([w Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([w GetResultBool]);
    fs::create_directories(dir + "/z");
    tar.UntarFromDir = ns(dir + "/z");
    EXPECT_EQ([[tar Untar:archive] intValue], 1) << str(tar.LastErrorText);  // the one file, under the prefix
    EXPECT_EQ(snapshot(dir + "/z").count(bom + "pre/" + bom + "mark.txt"), 1u);
}

}  // namespace
