// The Objective-C face of the disk cache: NSString keys, NSData and NSDate
// values, NSNumber counts, and nil for what is not there.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoCache.h"
#include "ObjcTestSupport.h"
#include "VornTestSupport.h"

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

}  // namespace

TEST(ObjcCache, SavesFetchesAndExpires)
{
    Pool pool;
    std::string dir = vorntest::makeTempDir("vn-cache-objc");
    VnoCache* c = [[[VnoCache alloc] init] autorelease];
    EXPECT_EQ([c FetchText:@"k"], nil) << "no roots yet";
    [c AddRoot:ns(dir)];
    c.Level = [NSNumber numberWithInt:7];
    EXPECT_EQ([c.Level intValue], 2);
    EXPECT_EQ([c.NumRoots intValue], 1);
    NSDate* later = [NSDate dateWithTimeIntervalSinceNow:3600];
    NSData* data = [NSData dataWithBytes:"a\0b" length:3];
    ASSERT_TRUE([c SaveToCache:@"http://a.test/x" expire:later eTag:@"\"t\"" data:data]);
    NSData* back = [c FetchFromCache:@"http://a.test/x"];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:data]);
    EXPECT_FALSE(c.LastHitExpired);
    EXPECT_EQ(str(c.LastEtagFetched), "\"t\"");
    EXPECT_EQ(str(c.LastKeyFetched), "http://a.test/x");
    EXPECT_LT(std::abs([c.LastExpirationFetched timeIntervalSinceDate:later]), 2.0);
    NSDate* exp = [c GetExpiration:@"http://a.test/x"];
    ASSERT_NE(exp, nil);
    EXPECT_LT(std::abs([exp timeIntervalSinceDate:later]), 2.0);
    ASSERT_TRUE([c UpdateExpiration:@"http://a.test/x" dt:[NSDate dateWithTimeIntervalSinceNow:-60]]);
    [c FetchText:@"http://a.test/x"];
    EXPECT_TRUE(c.LastHitExpired);
    ASSERT_TRUE([c SaveTextNoExpire:@"t" eTag:@"" strData:@"caf\u00e9"]);
    EXPECT_EQ(str([c FetchText:@"t"]), "caf\xc3\xa9");
    EXPECT_EQ([c GetEtag:@"missing"], nil);
    EXPECT_EQ([[c DeleteOlderStr:@"not a date"] intValue], -1);
    EXPECT_EQ([[c DeleteAllExpired] intValue], 1);
    EXPECT_EQ([[c DeleteAll] intValue], 1);
    vorntest::removeTree(dir);
}
