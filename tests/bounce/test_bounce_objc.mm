// The Objective-C face of Bounce: results as NSString and NSNumber, a nil
// e-mail refused before the call, and the Async twin.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoBounce.h"
#import "VnoEmail.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"

namespace {

NSString* sample(const char* name)
{
    return [NSString stringWithUTF8String:(std::string(VORN_TEST_DATA_DIR) + "/bounce/" + name).c_str()];
}

}  // namespace

TEST(ObjcBounce, ExamineAndResults)
{
    Pool pool;
    VnoBounce* b = [[[VnoBounce alloc] init] autorelease];
    EXPECT_EQ([b.BounceType intValue], 0);
    EXPECT_EQ(str(b.BounceAddress), "");
    ASSERT_TRUE([b ExamineEml:sample("dsn-failed.eml")]);
    EXPECT_EQ([b.BounceType intValue], 1);
    EXPECT_EQ(str(b.BounceAddress), "lost@example.org");
    EXPECT_NE(str(b.BounceData).find("Action: failed"), std::string::npos);

    // A nil e-mail fails without touching the results.
    EXPECT_FALSE([b ExamineEmail:nil]);
    EXPECT_EQ([b.BounceType intValue], 1);

    VnoEmail* e = [[[VnoEmail alloc] init] autorelease];
    ASSERT_TRUE([e LoadEml:sample("arf-abuse.eml")]);
    ASSERT_TRUE([b ExamineEmail:e]);
    EXPECT_EQ([b.BounceType intValue], 15);

    VnoTask* t = [b ExamineEmlAsync:sample("ooo-subject.eml")];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ([b.BounceType intValue], 6);
    EXPECT_EQ(str(b.BounceAddress), "carol@example.com");
}
