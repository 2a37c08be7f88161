// The Objective-C faces of HtmlToXml and HtmlToText: NSString and NSNumber
// conversions, empty text getters, nil on failure.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "VnHtmlToText.h"
#include "VnHtmlToXml.h"
#import "VnoHtmlToText.h"
#import "VnoHtmlToXml.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const char* utf8)
{
    return [NSString stringWithUTF8String:utf8];
}

}  // namespace

TEST(ObjcHtmlToXml, PropertiesAndConversion)
{
    Pool pool;
    VnoHtmlToXml* h = [[VnoHtmlToXml alloc] init];
    // An empty NSString, not nil, before any HTML is set.
    EXPECT_EQ(str([h Html]), "");
    EXPECT_EQ([[h Nbsp] intValue], 0);
    EXPECT_EQ([h DropCustomTags], NO);
    [h setDropCustomTags:YES];
    EXPECT_EQ([h DropCustomTags], YES);
    [h setDropCustomTags:NO];
    [h setNbsp:[NSNumber numberWithInt:3]];
    EXPECT_EQ([[h Nbsp] intValue], 3);

    [h setHtml:ns("<p>caf\xC3\xA9 <foo>x</foo></p>")];
    [h setXmlCharset:ns("utf-8")];
    NSString* xml = [h ToXml];
    EXPECT_NE(str(xml).find("<text>caf\xC3\xA9 </text>"), std::string::npos) << str(xml);
    EXPECT_NE(str(xml).find("<foo>"), std::string::npos);
    EXPECT_EQ([h LastMethodSuccess], YES);
    EXPECT_EQ(str([h Xml]), str(xml));

    [h DropTagType:ns("foo")];
    EXPECT_EQ([h LastMethodSuccess], YES);
    EXPECT_TRUE([h ReadFile:ns("/nonexistent/x.html")] == nil);
    EXPECT_EQ([h SetHtmlFromFile:ns("/nonexistent/x.html")], NO);
    EXPECT_EQ([h LastMethodSuccess], NO);
    EXPECT_EQ(str([h ReadFileToString:ns("/nonexistent/x.html") srcCharset:ns("utf-8")]), "(nil)");

    const char bytes[] = "<p>\xE9</p>";
    [h SetHtmlBytes:[NSData dataWithBytes:bytes length:sizeof bytes - 1]];
    EXPECT_EQ(str([h Html]), "<p>\xC3\xA9</p>");
    [h dispose];
    EXPECT_NE(str([h ToXml]), "(nil)");
    [h release];
}

TEST(ObjcHtmlToText, PropertiesAndConversion)
{
    Pool pool;
    VnoHtmlToText* t = [[VnoHtmlToText alloc] init];
    EXPECT_EQ([[t RightMargin] intValue], 80);
    EXPECT_EQ([t SuppressLinks], NO);
    EXPECT_EQ([t DecodeHtmlEntities], YES);
    [t setRightMargin:[NSNumber numberWithInt:0]];
    EXPECT_EQ(str([t ToText:ns("<p>a <a href=\"http://x.org\">b</a></p>")]),
              "\r\n\r\na b <http://x.org>\r\n\r\n");
    EXPECT_EQ([t LastMethodSuccess], YES);
    [t setSuppressLinks:YES];
    EXPECT_EQ(str([t ToText:ns("<p>a <a href=\"http://x.org\">b</a></p>")]), "\r\n\r\na b\r\n\r\n");
    EXPECT_EQ(str([t ReadFileToString:ns("/nonexistent/x.txt") srcCharset:ns("utf-8")]), "(nil)");
    EXPECT_EQ([t WriteStringToFile:ns("x") path:ns("/nonexistent/dir/x.txt") charset:ns("utf-8")], NO);
    [t release];
}
