// The Objective-C face of the Mht class: NSString conversions, nil results,
// NSNumber arguments and an Async twin wrapped as VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoMht.h"
#import "VnoTask.h"
#include "MhtTestSupport.h"
#include "ObjcTestSupport.h"

TEST(ObjcMht, ConvertsAndUnpacks)
{
    Pool pool;
    std::string dir = vorntest::makeTempDir("vn-mht-objc");
    mht_test::writeFile(dir + "/a.gif", mht_test::gifBytes('o'));
    VnoMht* mht = [[[VnoMht alloc] init] autorelease];
    mht.BaseUrl = [NSString stringWithUTF8String:dir.c_str()];
    NSString* text = [mht HtmlToMHT:@"<html><head><title>o</title></head><body><img src=\"a.gif\"></body></html>"];
    ASSERT_NE(text, nil) << str(mht.LastErrorText);
    EXPECT_TRUE(mht.LastMethodSuccess);
    EXPECT_NE(str(text).find("image/gif"), std::string::npos);
    NSString* out = [NSString stringWithUTF8String:(dir + "/out").c_str()];
    EXPECT_TRUE([mht UnpackMHTString:text unpackDir:out htmlFilename:@"p.html" partsSubDir:@""]);
    EXPECT_EQ(mht_test::readText(dir + "/out/html_parts/a.gif"), mht_test::gifBytes('o'));

    EXPECT_EQ([mht GetCacheRoot:[NSNumber numberWithInt:3]], nil);
    EXPECT_EQ([mht GetMHT:@"/no/such/page.html"], nil);
    EXPECT_FALSE(mht.LastMethodSuccess);
    mht.ReadTimeout = [NSNumber numberWithInt:7];
    EXPECT_EQ([mht.ReadTimeout intValue], 7);

    VnoTask* task = [mht HtmlToMHTAsync:@"<html><body>t</body></html>"];
    ASSERT_NE(task, nil);
    EXPECT_TRUE([task Run]);
    EXPECT_TRUE([task Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_NE(str([task GetResultString]).find("text/html"), std::string::npos);
    vorntest::removeTree(dir);
}
