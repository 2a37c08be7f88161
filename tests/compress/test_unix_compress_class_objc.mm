// The Objective-C face of the UnixCompress class: results hold only the
// call's output, nil on failure, and the Async twins wrapped as VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoTask.h"
#import "VnoUnixCompress.h"
#include "ObjcTestSupport.h"

namespace {

NSData* dataOf(const char* text)
{
    return [NSData dataWithBytes:text length:strlen(text)];
}

const char* kText = "objc unix compress, objc unix compress, objc unix compress";

}  // namespace

TEST(ObjcUnixCompress, MemoryAndTextResults)
{
    Pool pool;
    VnoUnixCompress* u = [[[VnoUnixCompress alloc] init] autorelease];
    NSData* z = [u CompressMemory:dataOf(kText)];
    ASSERT_NE(z, nil) << str(u.LastErrorText);
    ASSERT_GE([z length], 3u);
    const unsigned char* p = static_cast<const unsigned char*>([z bytes]);
    EXPECT_EQ(p[0], 0x1F);
    EXPECT_EQ(p[1], 0x9D);
    EXPECT_EQ(p[2], 0x90);
    NSData* back = [u UncompressMemory:z];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:dataOf(kText)]);
    EXPECT_EQ(str([u UncompressString:z inCharset:@"utf-8"]), kText);

    EXPECT_EQ([u UncompressString:dataOf("neither .Z nor gzip") inCharset:@"utf-8"], nil);
    EXPECT_FALSE(u.LastMethodSuccess);
    EXPECT_EQ([u UncompressMemory:dataOf("xx")], nil);

    NSData* sz = [u CompressString:@"caf\u00e9 \U0001F600" charset:@"utf-8"];
    ASSERT_NE(sz, nil);
    EXPECT_EQ(str([u UncompressString:sz inCharset:@"utf-8"]), "caf\xC3\xA9 \xF0\x9F\x98\x80");
}
