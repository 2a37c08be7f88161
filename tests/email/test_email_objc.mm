// The Objective-C faces of Email and EmailBundle: strings never nil for
// properties, nil for failed text methods, NSNumber and NSDate conversions,
// nil object arguments refused before the call.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#import "VnoEmail.h"
#import "VnoEmailBundle.h"
#include "ObjcTestSupport.h"
#include "VornTestSupport.h"

TEST(ObjcEmail, TextNumbersAndDates)
{
    Pool pool;
    VnoEmail* e = [[[VnoEmail alloc] init] autorelease];
    EXPECT_EQ(str(e.Subject), "");
    e.Subject = @"Gr\u00fc\u00dfe";
    EXPECT_EQ(str(e.Subject), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_TRUE([e AddTo:@"Ann" emailAddress:@"ann@example.com"]);
    EXPECT_EQ(str([e GetTo:[NSNumber numberWithInt:0]]), "Ann <ann@example.com>");
    EXPECT_EQ([e GetTo:[NSNumber numberWithInt:5]], nil);
    EXPECT_EQ(str([e GetToName:[NSNumber numberWithInt:5]]), "");
    EXPECT_EQ([[e GetAttachmentSize:[NSNumber numberWithInt:3]] intValue], -1);
    EXPECT_EQ([e.NumTo intValue], 1);

    NSDate* d = [NSDate dateWithTimeIntervalSince1970:1700000000.7];
    e.EmailDate = d;
    EXPECT_EQ([e.EmailDate timeIntervalSince1970], 1700000000.0);
    EXPECT_EQ([e.LocalDate timeIntervalSince1970], 1700000000.0);
    EXPECT_FALSE([e UidlEquals:nil]);
    EXPECT_TRUE([e HasHeaderMatching:@"Subject" valuePattern:@"gr*" caseInsensitive:2]);
}

TEST(ObjcEmail, RelatedItemsFromPointerAndCount)
{
    Pool pool;
    VnoEmail* e = [[[VnoEmail alloc] init] autorelease];
    NSData* gif = [NSData dataWithBytes:"GIF89a" length:6];
    NSString* cid = [e AddRelatedDataP:@"a.gif" pByteData:gif szByteData:[NSNumber numberWithUnsignedLong:6]];
    ASSERT_NE(cid, nil);
    EXPECT_EQ(str(cid).rfind("CID-", 0), 0u);
    [e AddRelatedData2P:gif szByteData:[NSNumber numberWithUnsignedLong:4] fileNameInHtml:@"b.gif"];
    // The first child of the enclosure is its root, never a related item.
    EXPECT_EQ([e.NumRelatedItems intValue], 1);
    NSData* second = [e GetRelatedData:[NSNumber numberWithInt:0]];
    ASSERT_NE(second, nil);
    EXPECT_EQ([second length], 4u);
}

TEST(ObjcEmailBundle, EmptyBundle)
{
    Pool pool;
    VnoEmailBundle* b = [[[VnoEmailBundle alloc] init] autorelease];
    EXPECT_EQ([b.MessageCount intValue], 0);
    EXPECT_EQ([b GetEmail:[NSNumber numberWithInt:0]], nil);
    EXPECT_FALSE([b AddEmail:nil]);
    EXPECT_EQ(str([b GetXml]), "<email_bundle>\n</email_bundle>\n");
}

TEST(ObjcEmail, RelatedStringRenameAndUnpack)
{
    Pool pool;
    VnoEmail* e = [[[VnoEmail alloc] init] autorelease];
    [e SetHtmlBody:@"<html><body><img src=\"pic.txt\"></body></html>"];
    [e AddRelatedString2:@"related text" charset:@"no-bom-utf-8" filenameInHtml:@"pic.txt"];
    ASSERT_EQ([e.NumRelatedItems intValue], 1);
    EXPECT_EQ(str([e GetRelatedFilename:[NSNumber numberWithInt:0]]), "pic.txt");
    EXPECT_EQ(str([e GetRelatedString:[NSNumber numberWithInt:0] charset:@"utf-8"]), "related text");
    EXPECT_TRUE([e SetRelatedFilename:[NSNumber numberWithInt:0] filename:@"pic2.txt"]);
    EXPECT_EQ(str([e GetRelatedFilename:[NSNumber numberWithInt:0]]), "pic2.txt");

    std::string dir = vorntest::makeTempDir("objc_unpack");
    NSString* nsDir = [NSString stringWithUTF8String:dir.c_str()];
    ASSERT_TRUE([e UnpackHtml:nsDir htmlFilename:@"page.html" partsSubdir:@"parts"]) << str(e.LastErrorText);
    std::vector<unsigned char> html = vorntest::readFile(dir + "/page.html");
    EXPECT_NE(std::string(html.begin(), html.end()).find("parts/"), std::string::npos);
    std::vector<unsigned char> part = vorntest::readFile(dir + "/parts/pic2.txt");
    EXPECT_EQ(std::string(part.begin(), part.end()), "related text");
    vorntest::removeTree(dir);
}

TEST(ObjcEmailBundle, FindByHeaderFieldAndValue)
{
    Pool pool;
    VnoEmailBundle* b = [[[VnoEmailBundle alloc] init] autorelease];
    NSString* subjects[] = {@"first", @"Meeting notes"};
    for (NSString* subject : subjects) {
        VnoEmail* e = [[[VnoEmail alloc] init] autorelease];
        e.Subject = subject;
        ASSERT_TRUE([b AddEmail:e]);
    }
    VnoEmail* found = [b FindByHeader:@"Subject" value:@"Meeting notes"];
    ASSERT_NE(found, nil);
    EXPECT_EQ(str(found.Subject), "Meeting notes");
    EXPECT_EQ([b FindByHeader:@"Subject" value:@"none"], nil);
}
