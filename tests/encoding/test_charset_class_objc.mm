// The Objective-C face of the Charset class: NSString, NSNumber and NSData
// conversions, nil on failure, LastMethodSuccess through the 8-bit face,
// and handing over the C++ object.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "VnCharset.h"
#import "VnoCharset.h"
#include "VornTestSupport.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const char* utf8)
{
    return [NSString stringWithUTF8String:utf8];
}

NSData* data(const std::string& s)
{
    return [NSData dataWithBytes:s.data() length:s.size()];
}

std::string hex(NSData* d)
{
    if (!d)
        return "(nil)";
    return vorntest::toHex(static_cast<const unsigned char*>([d bytes]), [d length]);
}

}  // namespace

TEST(ObjcCharset, PropertiesAndDefaults)
{
    Pool pool;
    VnoCharset* cs = [[VnoCharset alloc] init];
    EXPECT_EQ(str([cs FromCharset]), "utf-8");
    EXPECT_EQ(str([cs ToCharset]), "utf-8");
    EXPECT_EQ(str([cs AltToCharset]), "");
    EXPECT_EQ([[cs ErrorAction] intValue], 0);
    EXPECT_EQ([cs SaveLast], NO);
    // Read-only texts are empty strings before any conversion.
    EXPECT_EQ(str([cs LastOutputAsHex]), "");
    EXPECT_EQ(str([cs LastInputAsQP]), "");

    [cs setToCharset:ns("Windows-1252")];
    EXPECT_EQ(str([cs ToCharset]), "Windows-1252");
    [cs setToCharset:ns("no-such-charset")];
    EXPECT_EQ(str([cs ToCharset]), "Windows-1252");
    [cs setAltToCharset:ns("UTF-8")];
    EXPECT_EQ(str([cs AltToCharset]), "utf-8");
    [cs setErrorAction:[NSNumber numberWithInt:2]];
    EXPECT_EQ([[cs ErrorAction] intValue], 2);
    // Only YES is true for a property setter.
    [cs setSaveLast:(BOOL)2];
    EXPECT_EQ([cs SaveLast], NO);
    [cs setSaveLast:YES];
    EXPECT_EQ([cs SaveLast], YES);
    [cs release];
}

TEST(ObjcCharset, Conversions)
{
    Pool pool;
    VnoCharset* cs = [[VnoCharset alloc] init];
    [cs setToCharset:ns("windows-1252")];
    [cs setSaveLast:YES];
    NSData* out = [cs ConvertData:data("caf\xC3\xA9 \xE2\x82\xAC")];
    EXPECT_EQ(hex(out), "636166e92080");
    EXPECT_EQ([cs LastMethodSuccess], YES);
    EXPECT_EQ(str([cs LastOutputAsHex]).find("6361 66E9 2080"), 0u);

    // A failed conversion gives nil; a successful empty one an empty NSData.
    EXPECT_EQ(hex([cs ConvertData:data("\xE6\x97\xA5")]), "(nil)");
    EXPECT_EQ([cs LastMethodSuccess], NO);
    EXPECT_NE(str([cs LastErrorText]).find("Non-convertable characters"), std::string::npos);
    NSData* empty = [cs ConvertData:data("")];
    ASSERT_NE(empty, nil);
    EXPECT_EQ([empty length], 0u);

    EXPECT_EQ(hex([cs ConvertFromUnicode:ns("\xC3\xBF")]), "ff");
    VnoCharset* u = [[VnoCharset alloc] init];
    EXPECT_EQ(hex([u ConvertToUtf16:data("\xF0\x9F\x98\x80")]), "3dd800de");
    EXPECT_EQ(hex([u ConvertFromUtf16:data(std::string("\x3d\xd8\x00\xde", 4))]), "f09f9880");
    [u setFromCharset:ns("unicode")];
    EXPECT_EQ(str([u ConvertToUnicode:data(std::string("\xff\xfe\x41\x00", 4))]), "A");
    [u release];
    [cs release];
}

TEST(ObjcCharset, TextResultsAndKinds)
{
    Pool pool;
    VnoCharset* cs = [[VnoCharset alloc] init];
    EXPECT_EQ([[cs CharsetToCodePage:ns(" utf-8 ")] intValue], 65001);
    EXPECT_EQ([cs LastMethodSuccess], NO);
    EXPECT_EQ(str([cs CodePageToCharset:[NSNumber numberWithInt:65001]]), "utf-8");
    EXPECT_EQ(str([cs CodePageToCharset:[NSNumber numberWithInt:12345]]), "(nil)");
    EXPECT_EQ(str([cs EntityEncodeHex:ns("\xCE\xA9\xF0\x9F\x98\x80")]), "&#x3a9;&#x1f600;");
    EXPECT_EQ(str([cs EntityEncodeDec:ns("a\xC3\xA9")]), "a&#233;");
    EXPECT_EQ(str([cs UrlDecodeStr:ns("a+b%41")]), "a bA");
    EXPECT_EQ(str([cs UpperCase:ns("\xC3\xA9x")]), "\xC3\x89X");
    EXPECT_EQ(str([cs LowerCase:ns("\xCE\x94")]), "\xCE\xB4");
    EXPECT_EQ(str([cs HtmlDecodeToStr:ns("&lt;&#233;")]), "<\xC3\xA9");
    EXPECT_EQ(str([cs GetHtmlCharset:data("<p>no declaration</p>")]), "(nil)");
    EXPECT_EQ(str([cs GetHtmlCharset:data("<meta charset=\"iso-8859-2\">")]), "iso-8859-2");

    EXPECT_EQ([cs VerifyData:ns("utf-8") charData:data("ok")], YES);
    EXPECT_EQ([cs LastMethodSuccess], NO);
    EXPECT_EQ([cs VerifyData:ns("utf-8") charData:data("\xE2\x82")], NO);
    EXPECT_NE(str([cs LastErrorText]).find("Data does not conform to charset"), std::string::npos);

    [cs SetErrorString:ns("?") charset:ns("utf-8")];
    EXPECT_EQ([cs LastMethodSuccess], YES);
    [cs setErrorAction:[NSNumber numberWithInt:1]];
    [cs setToCharset:ns("iso-8859-1")];
    EXPECT_EQ(hex([cs ConvertFromUnicode:ns("a\xE2\x82\xAC")]), "(nil)");
    [cs SetErrorBytes:data("#")];
    EXPECT_EQ([cs LastMethodSuccess], YES);
    EXPECT_EQ(hex([cs ConvertData:data("a\xE2\x82\xAC")]), "(nil)");
    EXPECT_EQ(hex([cs ConvertFromUtf16:data(std::string("a\0\xAC\x20", 4))]), "(nil)");
    [cs setErrorAction:[NSNumber numberWithInt:0]];
    EXPECT_EQ(hex([cs ConvertFromUtf16:data(std::string("a\0\xE9\0", 4))]), "61e9");
    [cs release];
}

TEST(ObjcCharset, Files)
{
    Pool pool;
    std::string dir = vorntest::makeTempDir("charset-objc");
    NSString* path = ns((dir + "/t.txt").c_str());
    NSString* conv = ns((dir + "/u.txt").c_str());
    VnoCharset* cs = [[VnoCharset alloc] init];
    EXPECT_EQ([cs WriteStringToFile:ns("caf\xC3\xA9") path:path charset:ns("windows-1252")], YES);
    EXPECT_EQ(hex([cs ReadFile:path]), "636166e9");
    EXPECT_EQ(str([cs ReadFileToString:path srcCharset:ns("windows-1252")]), "caf\xC3\xA9");
    [cs setFromCharset:ns("windows-1252")];
    [cs setToCharset:ns("utf-16")];
    EXPECT_EQ([cs ConvertFile:path destPath:conv], YES);
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(dir + "/u.txt")), "fffe630061006600e900");
    EXPECT_EQ([cs ConvertFileNoPreamble:path destPath:conv], YES);
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(dir + "/u.txt")), "630061006600e900");
    EXPECT_EQ([cs VerifyFile:ns("utf-8") path:path], NO);
    EXPECT_EQ([cs LastMethodSuccess], NO);
    EXPECT_EQ([cs WriteFile:ns((dir + "/none/x").c_str()) dataBuf:data("x")], NO);
    EXPECT_EQ(hex([cs ReadFile:ns((dir + "/missing").c_str())]), "(nil)");
    EXPECT_EQ(str([cs GetHtmlFileCharset:ns((dir + "/missing").c_str())]), "(nil)");
    [cs release];
    vorntest::removeTree(dir);
}

TEST(ObjcCharset, OwnershipAndDispose)
{
    Pool pool;
    VnoCharset* cs = [[VnoCharset alloc] init];
    [cs dispose];
    EXPECT_EQ(str([cs EntityEncodeDec:ns("\xC3\xA9")]), "&#233;");

    VnCharset* mine = new VnCharset();
    mine->put_ToCharset("koi8-r");
    [cs setCppImplObj:mine];
    EXPECT_EQ([cs CppImplObj], mine);
    EXPECT_EQ(str([cs ToCharset]), "koi8-r");
    [cs clearCppImplObj];
    EXPECT_EQ(str([cs ToCharset]), "");
    // Without its C++ object every call answers nil (or NO).
    EXPECT_EQ(hex([cs ConvertData:data("x")]), "(nil)");
    EXPECT_EQ([cs CharsetToCodePage:ns("utf-8")], nil);
    EXPECT_EQ([cs VerifyData:ns("utf-8") charData:data("x")], NO);
    EXPECT_STREQ(mine->toCharset(), "koi8-r");
    delete mine;
    [cs release];

    // Text that is not well-formed UTF-8 still gives a string.
    VnoCharset* other = [[VnoCharset alloc] init];
    EXPECT_EQ(str([other stringWithUtf8:"a\xFF" "b"]), "ab");
    [other release];
}
