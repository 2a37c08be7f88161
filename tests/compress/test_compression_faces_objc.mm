// The Objective-C face of the Compression class: fresh output objects,
// NSData arguments copied (never emptied), nil on failure, and the Async
// twins wrapped as VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoCompression.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"

namespace {

NSData* dataOf(const char* text)
{
    return [NSData dataWithBytes:text length:strlen(text)];
}

const char* kText = "objc objc objc objc compression compression compression";

}  // namespace

TEST(ObjcCompression, RoundTripsAndFailures)
{
    Pool pool;
    VnoCompression* c = [[[VnoCompression alloc] init] autorelease];
    c.Algorithm = @"deflate";
    EXPECT_EQ(str(c.Algorithm), "deflate");
    NSData* z = [c CompressBytes:dataOf(kText)];
    ASSERT_NE(z, nil) << str(c.LastErrorText);
    NSData* back = [c DecompressBytes:z];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:dataOf(kText)]);

    c.EncodingMode = @"base64";
    NSString* enc = [c CompressStringENC:@"caf\u00e9 caf\u00e9"];
    ASSERT_NE(enc, nil);
    EXPECT_EQ(str([c DecompressStringENC:enc]), "caf\xC3\xA9 caf\xC3\xA9");

    c.Algorithm = @"ppmd";
    EXPECT_EQ([c CompressBytesENC:dataOf(kText)], nil);
    EXPECT_FALSE(c.LastMethodSuccess);
}

TEST(ObjcCompression, EndReturnsOnlyItsOwnBytes)
{
    Pool pool;
    VnoCompression* c = [[[VnoCompression alloc] init] autorelease];
    c.Algorithm = @"deflate";
    NSData* first = [c BeginCompressBytes:dataOf(kText)];
    ASSERT_NE(first, nil);
    NSData* last = [c EndCompressBytes];
    ASSERT_NE(last, nil);
    NSMutableData* whole = [NSMutableData dataWithData:first];
    [whole appendData:last];
    NSData* back = [c DecompressBytes:whole];
    EXPECT_TRUE([back isEqualToData:dataOf(kText)]) << "the pieces join to exactly one stream";
}

TEST(ObjcCompression, AsyncTwinsLeaveTheNSDataAndDeliver)
{
    Pool pool;
    VnoCompression* c = [[[VnoCompression alloc] init] autorelease];
    c.Algorithm = @"zlib";
    NSData* in = dataOf(kText);
    VnoTask* t = [c CompressBytesAsync:in];
    ASSERT_NE(t, nil);
    EXPECT_EQ([in length], strlen(kText)) << "the task holds its own copy";
    EXPECT_NE(str(c.LastErrorText).find("CompressBytesAsync"), std::string::npos);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    NSData* z = [t GetResultBytes];
    ASSERT_NE(z, nil);
    EXPECT_TRUE([[c DecompressBytes:z] isEqualToData:in]);

    t = [c DecompressStringAsync:z];
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_EQ(str([t GetResultString]), kText);

    VnoCompression* empty = [[[VnoCompression alloc] init] autorelease];
    VnCompression* held = [empty CppImplObj];
    [empty clearCppImplObj];
    EXPECT_EQ([empty CompressFileAsync:@"a" destPath:@"b"], nil);
    EXPECT_FALSE([empty CompressFile:@"a" destPath:@"b"]);
    [empty setCppImplObj:held];
}
