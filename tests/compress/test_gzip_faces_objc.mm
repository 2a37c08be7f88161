// The Objective-C face of the Gzip class: results hold only the call's
// output, nil on failure, NSDate and NSData properties, and the Async twins
// wrapped as VnoTask with the caller's NSData left as it was.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#import "VnoGzip.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"

namespace {

NSData* dataOf(const char* text)
{
    return [NSData dataWithBytes:text length:strlen(text)];
}

const char* kText = "objc gzip, objc gzip, objc gzip and some more words";

}  // namespace

TEST(ObjcGzip, MemoryTextAndFailures)
{
    Pool pool;
    VnoGzip* g = [[[VnoGzip alloc] init] autorelease];
    NSData* gz = [g CompressMemory:dataOf(kText)];
    ASSERT_NE(gz, nil) << str(g.LastErrorText);
    const unsigned char* p = static_cast<const unsigned char*>([gz bytes]);
    EXPECT_EQ(p[0], 0x1F);
    EXPECT_EQ(p[1], 0x8B);
    NSData* back = [g UncompressMemory:gz];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:dataOf(kText)]);
    EXPECT_EQ(str([g UncompressString:gz inCharset:@"utf-8"]), kText);
    EXPECT_EQ([g UncompressMemory:dataOf("not gzip")], nil);
    EXPECT_FALSE(g.LastMethodSuccess);

    EXPECT_TRUE([g ExamineMemory:gz]);
    EXPECT_FALSE(g.LastMethodSuccess);
    NSData* extra = g.ExtraData;
    ASSERT_NE(extra, nil);
    EXPECT_EQ([extra length], 0u);
    g.ExtraData = dataOf("EX");
    EXPECT_TRUE([g.ExtraData isEqualToData:dataOf("EX")]);

    NSString* enc = [g CompressStringENC:@"caf\u00e9" charset:@"utf-8" encoding:@"base64"];
    ASSERT_NE(enc, nil);
    EXPECT_EQ(str([g UncompressStringENC:enc charset:@"utf-8" encoding:@"base64"]), "caf\xC3\xA9");
    g.CompressionLevel = [NSNumber numberWithInt:12];
    EXPECT_EQ([g.CompressionLevel intValue], 9);
}

TEST(ObjcGzip, DatesReadBackToTheSecond)
{
    Pool pool;
    VnoGzip* g = [[[VnoGzip alloc] init] autorelease];
    NSDate* d = [NSDate dateWithTimeIntervalSince1970:1700000000.0];
    g.LastMod = d;
    EXPECT_EQ([g.LastMod timeIntervalSince1970], 1700000000.0);
    EXPECT_NE(str(g.LastModStr).find("2023"), std::string::npos);
}

TEST(ObjcGzip, AsyncLeavesTheDataAsItWas)
{
    Pool pool;
    VnoGzip* g = [[[VnoGzip alloc] init] autorelease];
    NSData* in = dataOf(kText);
    VnoTask* t = [g CompressMemoryAsync:in];
    ASSERT_NE(t, nil);
    EXPECT_EQ([in length], strlen(kText));
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    NSData* gz = [t GetResultBytes];
    ASSERT_NE(gz, nil);
    EXPECT_TRUE([[g UncompressMemory:gz] isEqualToData:in]);
}
