// The Objective-C faces of Zip, ZipEntry and ZipCrc and the Zip delegate:
// NSNumber results (a CRC with the top bit set reads negative, Unzip: never
// nil), BOOL properties set only by YES while BOOL arguments count any
// non-zero value, nil object arguments, a delegate whose flags count only
// when exactly YES, and detaching it with nil.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoZip.h"
#import "VnoZipCrc.h"
#import "VnoZipEntry.h"
#import "VnoZipProgress.h"
#include "ObjcTestSupport.h"

@interface ZipTestDelegate : VnoZipProgress {
@public
    int toBeAdded;
    int unzipBegin;
    BOOL stored;
}
@end

@implementation ZipTestDelegate
- (void)ToBeAdded:(NSString *)path fileSize:(NSNumber *)fileSize excludeFlag:(BOOL *)excludeFlag
{
    (void)path;
    (void)fileSize;
    ++toBeAdded;
    // Not YES: excludes nothing.
    *excludeFlag = stored;
}
- (void)UnzipBegin
{
    ++unzipBegin;
}
@end

namespace {

NSData* dataOf(const std::string& s)
{
    return [NSData dataWithBytes:s.data() length:s.size()];
}

}  // namespace

TEST(ObjcZip, NumbersBoolsAndNilArguments)
{
    Pool pool;
    VnoZip* zip = [[[VnoZip alloc] init] autorelease];
    zip.CaseSensitive = (BOOL)2;
    EXPECT_FALSE(zip.CaseSensitive);
    zip.CaseSensitive = YES;
    EXPECT_TRUE(zip.CaseSensitive);
    // A CRC with the top bit set: "content" has 0xFEC530A9.
    VnoZipEntry* e = [zip AppendData:@"c.txt" data:dataOf("content")];
    ASSERT_NE(e, nil);
    EXPECT_EQ([e.Crc intValue], static_cast<int>(0xFEC530A9u));
    EXPECT_EQ([e.UncompressedLength unsignedLongValue], 7ul);
    EXPECT_FALSE([zip DeleteEntry:nil]);
    EXPECT_FALSE([zip ExtractOne:nil dirPath:@"/tmp"]);
    NSString* xml = [zip GetDirectoryAsXML];
    EXPECT_NE(str(xml).find("c.txt"), std::string::npos);
    NSData* mem = [zip WriteToMemory];
    ASSERT_NE(mem, nil);
    VnoZip* reader = [[[VnoZip alloc] init] autorelease];
    ASSERT_TRUE([reader OpenFromMemory:mem]);
    EXPECT_EQ([reader.NumEntries intValue], 1);
    NSString* out = [NSTemporaryDirectory() stringByAppendingPathComponent:
                                                [NSString stringWithFormat:@"vn-zipobjc-n-%d", getpid()]];
    NSNumber* n = [reader Unzip:out];
    ASSERT_NE(n, nil);
    EXPECT_EQ([n intValue], 1);
    [[NSFileManager defaultManager] removeItemAtPath:out error:NULL];
    VnoZipEntry* first = [reader FirstEntry];
    EXPECT_EQ(str([first UnzipToString:[NSNumber numberWithInt:0] srcCharset:@"utf-8"]), "content");
    EXPECT_EQ([first NextEntry], nil);

    VnoZipCrc* crc = [[[VnoZipCrc alloc] init] autorelease];
    EXPECT_EQ([[crc CalculateCrc:dataOf("content")] intValue], static_cast<int>(0xFEC530A9u));
    EXPECT_EQ(str([crc ToHex:[NSNumber numberWithInt:255]]), "000000FF");
}

TEST(ObjcZip, DelegateFlagsAndDetaching)
{
    Pool pool;
    NSString* dir = [NSTemporaryDirectory() stringByAppendingPathComponent:
                                                [NSString stringWithFormat:@"vn-zipobjc-%d", getpid()]];
    [[NSFileManager defaultManager] createDirectoryAtPath:[dir stringByAppendingPathComponent:@"src"]
                              withIntermediateDirectories:YES
                                               attributes:nil
                                                    error:NULL];
    [dataOf("x") writeToFile:[dir stringByAppendingPathComponent:@"src/a.txt"] atomically:NO];
    VnoZip* zip = [[[VnoZip alloc] init] autorelease];
    ZipTestDelegate* d = [[[ZipTestDelegate alloc] init] autorelease];
    d->stored = (BOOL)2;
    [zip setEventCallbackObject:d];
    zip.AppendFromDir = [dir stringByAppendingPathComponent:@"src"];
    // recurse:2 counts as true.
    EXPECT_TRUE([zip AppendFiles:@"*" recurse:(BOOL)2]);
    EXPECT_EQ(d->toBeAdded, 1);
    EXPECT_EQ([zip.NumEntries intValue], 1);
    d->stored = YES;
    EXPECT_TRUE([zip AppendFiles:@"*" recurse:NO]);
    EXPECT_EQ([zip.NumEntries intValue], 1);

    [zip Unzip:[dir stringByAppendingPathComponent:@"out"]];
    EXPECT_EQ(d->unzipBegin, 1);
    [zip setEventCallbackObject:nil];
    [zip Unzip:[dir stringByAppendingPathComponent:@"out"]];
    EXPECT_EQ(d->unzipBegin, 1);
    [[NSFileManager defaultManager] removeItemAtPath:dir error:NULL];
}
