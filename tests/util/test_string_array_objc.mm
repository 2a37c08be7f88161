// The Objective-C face of the string array: NSString and NSNumber
// conversions, nil on failure, nil arguments, and handing over the C++
// object.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "VnStringArray.h"
#import "VnoStringArray.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const char* utf8)
{
    return [NSString stringWithUTF8String:utf8];
}

}  // namespace

TEST(ObjcStringArray, DefaultsAndConversions)
{
    Pool pool;
    VnoStringArray* a = [[VnoStringArray alloc] init];
    EXPECT_EQ([[a Count] intValue], 0);
    EXPECT_EQ([[a Length] intValue], 0);
    EXPECT_EQ([a Crlf], YES);
    EXPECT_EQ([a Trim], NO);
    EXPECT_EQ([a Unique], NO);

    EXPECT_EQ([a Append:ns("h\xC3\xA9\xF0\x9F\x98\x80")], YES);
    EXPECT_EQ([a Append:ns("b\nc")], YES);
    EXPECT_EQ([[a Count] intValue], 2);
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:0]]), "h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(str([a StrAt:[NSNumber numberWithInt:1]]), "b\r\nc");
    EXPECT_EQ([[a GetStringLen:[NSNumber numberWithInt:0]] intValue], 7);
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:5]]), "(nil)");
    EXPECT_EQ([[a Find:ns("b\r\nc") firstIndex:[NSNumber numberWithInt:0]] intValue], 1);
    EXPECT_EQ([[a Find:ns("x") firstIndex:[NSNumber numberWithInt:0]] intValue], -1);
    EXPECT_EQ([a LastMethodSuccess], NO);
    EXPECT_EQ([[a FindFirstMatch:ns("H*") firstIndex:[NSNumber numberWithInt:0]] intValue], 0);
    EXPECT_EQ([a Contains:ns("b\r\nc")], YES);

    [a Clear];
    EXPECT_EQ([a LastMethodSuccess], YES);
    EXPECT_EQ(str([a Pop]), "(nil)");
    EXPECT_EQ(str([a LastString]), "(nil)");
    EXPECT_EQ([a LastMethodSuccess], NO);
    [a release];
}

TEST(ObjcStringArray, EditingSortingAndText)
{
    Pool pool;
    VnoStringArray* a = [[VnoStringArray alloc] init];
    [a setCrlf:NO];
    [a setTrim:YES];
    [a setUnique:YES];
    EXPECT_EQ([a Crlf], NO);
    [a LoadFromText:ns(" b \r\na\nb\n")];
    [a Prepend:ns("c")];
    [a InsertAt:[NSNumber numberWithInt:-1] str:ns("\xF0\x9F\x98\x80")];
    [a ReplaceAt:[NSNumber numberWithInt:1] str:ns("B")];
    EXPECT_EQ(str([a SaveToText]), "c\nB\na\n\xF0\x9F\x98\x80");
    [a Sort:YES];
    EXPECT_EQ(str([a Serialize]), "Qg==,YQ==,Yw==,8J+YgA==");
    [a Sort:NO];
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:0]]), "\xF0\x9F\x98\x80");
    [a Remove:ns("a")];
    EXPECT_EQ([a RemoveAt:[NSNumber numberWithInt:0]], YES);
    EXPECT_EQ([a RemoveAt:[NSNumber numberWithInt:9]], NO);
    [a SplitAndAppend:ns("x--y") boundary:ns("--")];
    EXPECT_EQ(str([a SaveToText]), "c\nB\nx\ny");
    EXPECT_EQ(str([a Pop]), "y");

    VnoStringArray* b = [[VnoStringArray alloc] init];
    EXPECT_EQ([b AppendSerialized:[a Serialize]], YES);
    [b Append:ns("extra")];
    [a Union:b];
    EXPECT_EQ(str([a SaveToText]), "c\nB\nx\nextra");
    [a Subtract:b];
    EXPECT_EQ([[a Count] intValue], 0);
    [b release];
    [a release];
}

TEST(ObjcStringArray, NilArgumentsAreRefused)
{
    Pool pool;
    VnoStringArray* a = [[VnoStringArray alloc] init];
    [a Append:ns("keep")];
    EXPECT_EQ([a Append:nil], NO);
    EXPECT_EQ([a Contains:nil], NO);
    EXPECT_EQ([[a Find:nil firstIndex:[NSNumber numberWithInt:0]] intValue], -1);
    [a Prepend:nil];
    [a Remove:nil];
    [a Union:nil];
    [a Subtract:nil];
    EXPECT_EQ([a LoadTaskResult:nil], NO);
    EXPECT_EQ([a LoadFromFile:nil], NO);
    EXPECT_EQ([[a Count] intValue], 1);
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:0]]), "keep");
    [a release];
}

TEST(ObjcStringArray, HandsOverTheCppObject)
{
    Pool pool;
    VnoStringArray* a = [[VnoStringArray alloc] init];
    VnStringArray* cpp = new VnStringArray();
    cpp->put_Unique(true);
    cpp->Append("mx.example");
    [a setCppImplObj:cpp];
    EXPECT_EQ([a CppImplObj], cpp);
    EXPECT_EQ([a Unique], YES);
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:0]]), "mx.example");
    [a setCppImplObj:cpp];  // the same object: kept
    EXPECT_EQ([[a Count] intValue], 1);
    [a clearCppImplObj];
    EXPECT_EQ([a CppImplObj], nullptr);
    EXPECT_EQ(str([a GetString:[NSNumber numberWithInt:0]]), "(nil)");
    EXPECT_EQ([[a Count] intValue], 0);
    EXPECT_EQ([a Append:ns("x")], NO);
    EXPECT_EQ(str([a LastErrorText]), "(nil)");
    [a release];
    // The face forgot it, so it is still ours.
    EXPECT_EQ(cpp->get_Count(), 1);
    delete cpp;

    VnoStringArray* b = [[VnoStringArray alloc] init];
    [b Append:ns("x")];
    EXPECT_NE(str([b LastErrorText]).find("Append"), std::string::npos);
    EXPECT_NE(str([b Version]), "(nil)");
    [b release];
}
