// The Objective-C face of the crawler: NSString and NSNumber conversions, the
// inside-the-site rule through AddUnspidered, and a task of CrawlNext.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#import "VnoSpider.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"

TEST(ObjcSpider, SetsUpACrawlAndRunsATask)
{
    Pool pool;
    VnoSpider* s = [[[VnoSpider alloc] init] autorelease];
    [s Initialize:@"https://Www.A.test/start"];
    EXPECT_EQ(str(s.Domain), "www.a.test");
    EXPECT_EQ([s.NumUnspidered intValue], 1);
    [s AddUnspidered:@"http://www.a.test@evil.example/"];
    [s AddUnspidered:@"http://www.a.test.evil.example/"];
    EXPECT_EQ([s.NumUnspidered intValue], 1) << "hosts outside the site are refused";
    EXPECT_EQ(str([s GetUnspideredUrl:[NSNumber numberWithInt:0]]), "https://Www.A.test/start");
    EXPECT_EQ([s GetUnspideredUrl:[NSNumber numberWithInt:1]], nil);
    [s SkipUnspidered:[NSNumber numberWithInt:0]];
    EXPECT_EQ([s.NumUnspidered intValue], 0);
    EXPECT_EQ(str([s GetBaseDomain:@"www.a.co.test"]), "a.co.test");
    s.UserAgent = @"ObjcBot";
    EXPECT_EQ(str(s.UserAgent), "ObjcBot");
    EXPECT_EQ([s.MaxUrlLen intValue], 300);
    s.WindDownCount = [NSNumber numberWithInt:3];
    EXPECT_EQ([s.WindDownCount intValue], 3);
    [s AddAvoidPattern:@"*.zip"];
    EXPECT_EQ(str([s GetAvoidPattern:[NSNumber numberWithInt:0]]), "*.zip");
    VnoTask* t = [s CrawlNextAsync];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_FALSE([t GetResultBool]) << "nothing queued";
    EXPECT_FALSE([s CrawlNext]);
}
