// The Objective-C face of the Prng class: NSNumber and NSData arguments,
// nil on failure.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#import "VnoPrng.h"
#include "ObjcTestSupport.h"

TEST(ObjcPrng, ResultsAndFailures)
{
    Pool pool;
    VnoPrng* p = [[[VnoPrng alloc] init] autorelease];
    NSString* hex = [p GenRandom:[NSNumber numberWithInt:16] encoding:@"hex"];
    ASSERT_NE(hex, nil);
    EXPECT_EQ([hex length], 32u);
    EXPECT_EQ([p GenRandom:[NSNumber numberWithInt:4] encoding:@"bogus"], nil);
    NSData* bytes = [p GenRandomBytes:[NSNumber numberWithInt:7]];
    ASSERT_NE(bytes, nil);
    EXPECT_EQ([bytes length], 7u);
    NSNumber* n = [p RandomInt:[NSNumber numberWithInt:3] high:[NSNumber numberWithInt:3]];
    EXPECT_EQ([n intValue], 3);
    EXPECT_TRUE([p AddEntropyBytes:[NSData dataWithBytes:"seed" length:4]]);
    EXPECT_EQ([p RandomPassword:[NSNumber numberWithInt:5] mustIncludeDigit:YES upperAndLowercase:YES
                  mustHaveOneOf:@"" excludeChars:@""],
              nil);
    NSString* s = [p RandomString:[NSNumber numberWithInt:9] bDigits:YES bLower:NO bUpper:NO];
    EXPECT_EQ([s length], 9u);
    EXPECT_TRUE([[p PrngName] isEqualToString:@"fortuna"]);
}
