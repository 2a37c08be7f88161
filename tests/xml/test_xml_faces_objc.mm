// The Objective-C face of the Xml class: NSString, NSNumber and NSData
// conversions, new objects handed out autoreleased, nil on failure, nil
// arguments (only the search-after node may be nil), and handing over the
// C++ object.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "VnXml.h"
#import "VnoXml.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const char* utf8)
{
    return [NSString stringWithUTF8String:utf8];
}

NSNumber* num(int v) { return [NSNumber numberWithInt:v]; }

const char* kDoc = "<root a=\"1\"><c k=\"v\">caf\xC3\xA9 \xF0\x9F\x98\x80</c><n>42</n>"
                   "<rec><k>b</k></rec><rec><k>a</k></rec></root>";

}  // namespace

TEST(ObjcXml, PropertiesAndConversions)
{
    Pool pool;
    VnoXml* x = [[VnoXml alloc] init];
    EXPECT_EQ(str([x Tag]), "unnamed");
    EXPECT_EQ([[x NumChildren] intValue], 0);
    EXPECT_EQ([x SortCaseInsensitive], NO);
    [x setTag:ns("doc")];
    [x setContent:ns("t\xC3\xA9xt")];
    EXPECT_EQ(str([x Tag]), "doc");
    EXPECT_EQ(str([x Content]), "t\xC3\xA9xt");
    [x setContentInt:num(7)];
    EXPECT_EQ([[x ContentInt] intValue], 7);
    // A property setter takes only YES as true.
    [x setSortCaseInsensitive:(BOOL)2];
    EXPECT_EQ([x SortCaseInsensitive], NO);
    [x setSortCaseInsensitive:YES];
    EXPECT_EQ([x SortCaseInsensitive], YES);
    [x setEmitXmlDecl:NO];
    EXPECT_EQ([x EmitXmlDecl], NO);
    EXPECT_GT([[x TreeId] intValue], 0);

    EXPECT_EQ([x LoadXml:ns(kDoc)], YES);
    EXPECT_EQ([x LastMethodSuccess], YES);
    EXPECT_EQ(str([x GetChildContent:ns("c")]), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    EXPECT_EQ([[x GetChildIntValue:ns("n")] intValue], 42);
    EXPECT_EQ([x LastMethodSuccess], NO);  // a count is no success
    EXPECT_EQ([x HasChildWithTag:ns("n")], YES);
    EXPECT_EQ([x LastMethodSuccess], NO);
    EXPECT_EQ([[x NumChildrenHavingTag:ns("rec")] intValue], 2);
    EXPECT_EQ(str([x GetAttrValue:ns("a")]), "1");
    EXPECT_EQ(str([x GetAttrValue:ns("zz")]), "(nil)");
    EXPECT_EQ(str([x VornPath:ns("c|(k)")]), "v");
    EXPECT_EQ(str([x VornPath:ns("c|(zz)")]), "(nil)");
    EXPECT_EQ(str([x AccumulateTagContent:ns("k") skipTags:ns("")]), "b a");
    // A method argument takes any non-zero value as true.
    ASSERT_EQ([x FirstChild2], YES);
    EXPECT_EQ([x ContentMatches:ns("CAF*") caseSensitive:(BOOL)2], NO);
    EXPECT_EQ([x ContentMatches:ns("CAF*") caseSensitive:NO], YES);
    [x GetRoot2];

    NSString* xml = [x GetXml];
    EXPECT_NE(str(xml).find("\xF0\x9F\x98\x80"), std::string::npos);
    [x release];
}

TEST(ObjcXml, NavigationSearchAndNewObjects)
{
    Pool pool;
    VnoXml* x = [[VnoXml alloc] init];
    ASSERT_EQ([x LoadXml:ns(kDoc)], YES);
    VnoXml* c = [x FirstChild];
    ASSERT_TRUE(c != nil);
    EXPECT_EQ(str([c Tag]), "c");
    EXPECT_EQ([[c TreeId] intValue], [[x TreeId] intValue]);
    EXPECT_TRUE([c FirstChild] == nil);
    EXPECT_EQ([c FirstChild2], NO);
    EXPECT_EQ(str([c Tag]), "c");
    EXPECT_EQ([c NextSibling2], YES);
    EXPECT_EQ(str([c Tag]), "n");

    // Search loops: nil starts, the previous result continues.
    std::string seen;
    for (VnoXml* r = [x SearchForTag:nil tag:ns("k")]; r != nil; r = [x SearchForTag:r tag:ns("k")])
        seen += str([r Content]);
    EXPECT_EQ(seen, "ba");
    VnoXml* hit = [x SearchForContent:nil tag:ns("k") contentPattern:ns("a")];
    ASSERT_TRUE(hit != nil);
    EXPECT_EQ(str([[hit GetParent] Tag]), "rec");
    EXPECT_EQ([x SearchAllForContent2:nil contentPattern:ns("4*")], YES);
    EXPECT_EQ(str([x Tag]), "n");
    [x GetRoot2];
    EXPECT_EQ([x SearchForAttribute2:nil tag:ns("c") attr:ns("k") valuePattern:ns("v")], YES);
    EXPECT_EQ(str([x Tag]), "c");
    [x GetRoot2];

    [x SortRecordsByContent:ns("k") ascending:YES];
    EXPECT_EQ(str([x VornPath:ns("rec|k|*")]), "a");
    [x SortByTag:NO];
    EXPECT_EQ(str([x GetChildTag:num(0)]), "rec");

    VnoXml* rec = [x GetChildWithTag:ns("rec")];
    VnoXml* next = [rec FindNextRecord:ns("k") contentPattern:ns("b")];
    ASSERT_TRUE(next != nil);
    EXPECT_EQ(str([next GetChildContent:ns("k")]), "b");
    [x release];
    // The results still view the document.
    EXPECT_EQ(str([next GetChildContent:ns("k")]), "b");
}

TEST(ObjcXml, BytesAndNilArguments)
{
    Pool pool;
    VnoXml* x = [[VnoXml alloc] init];
    ASSERT_EQ([x LoadXml:ns(kDoc)], YES);
    const unsigned char raw[] = {0, 1, 2, 0xFF};
    NSData* data = [NSData dataWithBytes:raw length:sizeof(raw)];
    ASSERT_EQ([x FirstChild2], YES);
    EXPECT_EQ([x SetBinaryContent:data zipFlag:YES encryptFlag:NO password:ns("")], YES);
    NSData* back = [x GetBinaryContent:YES decryptFlag:NO password:ns("")];
    ASSERT_TRUE(back != nil);
    EXPECT_EQ([back length], sizeof(raw));
    EXPECT_EQ(std::memcmp([back bytes], raw, sizeof(raw)), 0);
    // SetBinaryContent2 takes a count that must lie within the data.
    EXPECT_EQ([x SetBinaryContent2:data szByteData:[NSNumber numberWithUnsignedLong:2] zipFlag:NO
                       encryptFlag:NO password:ns("")], YES);
    back = [x GetBinaryContent:NO decryptFlag:NO password:ns("")];
    ASSERT_TRUE(back != nil);
    EXPECT_EQ([back length], 2u);
    EXPECT_EQ([x SetBinaryContent2:data szByteData:[NSNumber numberWithUnsignedLong:5] zipFlag:NO
                       encryptFlag:NO password:ns("")], NO);
    [x GetRoot2];

    int before = [[x NumChildren] intValue];
    EXPECT_EQ([x AddChildTree:nil], NO);
    [x Copy:nil];
    [x InsertChildTreeAfter:num(0) tree:nil];
    EXPECT_EQ([x SwapNode:nil], NO);
    EXPECT_EQ([[x NumChildren] intValue], before);
    EXPECT_EQ(str([x Tag]), "root");

    VnoXml* other = [[VnoXml alloc] init];
    ASSERT_EQ([other LoadXml:ns("<o><p/></o>")], YES);
    VnoXml* p = [other FirstChild];
    EXPECT_EQ([x AddChildTree:p], YES);
    EXPECT_EQ([[x NumChildren] intValue], before + 1);
    EXPECT_EQ([[p TreeId] intValue], [[x TreeId] intValue]);
    [other release];
    [x release];
}

TEST(ObjcXml, HandsOverTheCppObject)
{
    Pool pool;
    VnoXml* x = [[VnoXml alloc] init];
    VnXml* cpp = new VnXml();
    ASSERT_TRUE(cpp->LoadXml("<given/>"));
    [x setCppImplObj:cpp];
    EXPECT_EQ([x CppImplObj], cpp);
    EXPECT_EQ(str([x Tag]), "given");
    [x setCppImplObj:cpp];  // the same object: kept
    EXPECT_EQ(str([x Tag]), "given");
    [x clearCppImplObj];
    EXPECT_EQ([x CppImplObj], nullptr);
    // Without an object: text properties are empty, methods fail.
    EXPECT_EQ(str([x Tag]), "");
    EXPECT_EQ(str([x GetXml]), "(nil)");
    EXPECT_TRUE([x FirstChild] == nil);
    EXPECT_EQ([x LoadXml:ns("<a/>")], NO);
    [x dispose];
    [x release];
    EXPECT_STREQ(cpp->tag(), "given");
    delete cpp;

    VnoXml* y = [[VnoXml alloc] init];
    [y dispose];
    EXPECT_NE(str([y GetXml]), "(nil)");
    [y SearchForTag:nil tag:ns("x")];
    EXPECT_NE(str([y LastErrorText]).find("SearchForTag"), std::string::npos);
    [y release];
}
