// The Objective-C face of the string table: its eight methods with NSString
// and NSNumber conversions, nil for a missing key, and no shared log or
// settings members.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "VnHashtable.h"
#import "VnoHashtable.h"
#include "ObjcTestSupport.h"

TEST(ObjcHashtable, MethodsAndConversions)
{
    Pool pool;
    VnoHashtable* t = [[[VnoHashtable alloc] init] autorelease];
    EXPECT_EQ([t superclass], [NSObject class]);
    EXPECT_TRUE([t AddStr:@"K\xc3\xa9y" value:@"v\xc3\xa4lue"]);
    EXPECT_TRUE([t AddInt:@"n" value:[NSNumber numberWithInt:42]]);
    EXPECT_EQ(str([t LookupStr:@"K\xc3\xa9y"]), "v\xc3\xa4lue");
    EXPECT_EQ(str([t LookupStr:@"n"]), "42") << "integers are kept as their decimal text";
    EXPECT_EQ([[t LookupInt:@"n"] intValue], 42);
    EXPECT_EQ([t LookupStr:@"k\xc3\xa9y"], nil) << "keys are compared byte for byte";
    EXPECT_TRUE([t Contains:@"n"]);
    EXPECT_TRUE([t Remove:@"n"]);
    EXPECT_FALSE([t Contains:@"n"]);
    EXPECT_TRUE([t ClearWithNewCapacity:[NSNumber numberWithInt:64]]);
    EXPECT_FALSE([t Contains:@"K\xc3\xa9y"]);
    [t AddStr:@"a" value:@"b"];
    [t Clear];
    EXPECT_EQ([t LookupStr:@"a"], nil);
    EXPECT_EQ(str([t stringWithUtf8:"\xc3\xa9"]), "\xc3\xa9");
}

TEST(ObjcHashtable, HasNoSharedMembers)
{
    Pool pool;
    VnoHashtable* t = [[[VnoHashtable alloc] init] autorelease];
    for (SEL sel : {@selector(LastErrorText), @selector(LastMethodSuccess), @selector(VerboseLogging),
                    @selector(DebugLogFilePath), @selector(Version), @selector(SaveLastError:)})
        EXPECT_FALSE([t respondsToSelector:sel]) << sel_getName(sel);
}

TEST(ObjcHashtable, TakesOverACppObject)
{
    Pool pool;
    VnoHashtable* t = [[[VnoHashtable alloc] init] autorelease];
    VnHashtable* cpp = new VnHashtable();
    cpp->AddStr("x", "y");
    [t setCppImplObj:cpp];
    EXPECT_EQ([t CppImplObj], cpp);
    EXPECT_EQ(str([t LookupStr:@"x"]), "y");
}
