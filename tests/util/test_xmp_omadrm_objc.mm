// The Objective-C faces of Xmp and OmaDrm: NSData images and content,
// NSDate properties written in UTC whatever the local zone, VnoXml and
// VnoStringArray results, and nil for what is missing.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#include "ImageFixtures.h"
#include "TzScope.h"
#import "VnoOmaDrm.h"
#import "VnoStringArray.h"
#import "VnoTask.h"
#import "VnoXml.h"
#import "VnoXmp.h"
#include "ObjcTestSupport.h"

namespace {

NSData* data(const std::string& s) { return [NSData dataWithBytes:s.data() length:s.size()]; }

std::string bytes(NSData* d) { return d ? std::string(static_cast<const char*>([d bytes]), [d length]) : "<nil>"; }

}  // namespace

TEST(ObjcXmp, EditsAPacketWithDatesInUtc)
{
    Pool pool;
    TzScope tz("Asia/Tokyo");
    VnoXmp* xmp = [[[VnoXmp alloc] init] autorelease];
    EXPECT_TRUE([xmp LoadFromBuffer:data(imgfix::jpeg({})) ext:@"jpg"]);
    EXPECT_EQ([xmp.NumEmbedded intValue], 0);
    VnoXml* doc = [xmp NewXmp];
    ASSERT_NE(doc, nil);
    // 2024-06-01 12:00:00 UTC.
    NSDate* when = [NSDate dateWithTimeIntervalSince1970:1717243200];
    EXPECT_TRUE([xmp AddSimpleDate:doc propName:@"xmp:CreateDate" sysTime:when]);
    EXPECT_EQ(str([xmp GetSimpleStr:doc propName:@"xmp:CreateDate"]), "2024-06-01T12:00:00Z");
    NSDate* back = [xmp GetSimpleDate:doc propName:@"xmp:CreateDate"];
    ASSERT_NE(back, nil);
    EXPECT_EQ([back timeIntervalSince1970], 1717243200);
    EXPECT_EQ([xmp GetSimpleStr:doc propName:@"dc:none"], nil);
    VnoStringArray* values = [[[VnoStringArray alloc] init] autorelease];
    [values Append:@"a"];
    [values Append:@"b"];
    EXPECT_TRUE([xmp AddArray:doc arrType:@"seq" propName:@"dc:creator" values:values]);
    VnoStringArray* got = [xmp GetArray:doc propName:@"dc:creator"];
    ASSERT_NE(got, nil);
    EXPECT_EQ([got.Count intValue], 2);
    EXPECT_TRUE([xmp Append:doc]);
    NSData* out = [xmp SaveToBuffer];
    ASSERT_NE(out, nil);
    VnoXmp* again = [[[VnoXmp alloc] init] autorelease];
    VnoTask* t = [again LoadFromBufferAsync:out ext:@"jpeg"];
    ASSERT_NE(t, nil);
    EXPECT_TRUE([t Run]);
    EXPECT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ([again.NumEmbedded intValue], 1);
    VnoXml* packet = [again GetEmbedded:[NSNumber numberWithInt:0]];
    ASSERT_NE(packet, nil);
    EXPECT_EQ(str([again GetSimpleStr:packet propName:@"xmp:CreateDate"]), "2024-06-01T12:00:00Z");
    EXPECT_EQ([again GetEmbedded:[NSNumber numberWithInt:4]], nil);
}

TEST(ObjcOmaDrm, RoundTripThroughNSData)
{
    Pool pool;
    VnoOmaDrm* drm = [[[VnoOmaDrm alloc] init] autorelease];
    drm.Base64Key = @"AAECAwQFBgcICQoLDA0ODw==";
    [drm SetEncodedIV:@"AAAAAAAAAAAAAAAAAAAAAA==" encoding:@"base64"];
    drm.ContentType = @"text/plain";
    drm.Headers = @"Content-Name: N\r\n";
    [drm LoadUnencryptedData:data("objc content")];
    EXPECT_EQ([drm.EncryptedData length], 16u);
    EXPECT_EQ(bytes(drm.DecryptedData), "objc content");
    EXPECT_EQ(str([drm GetHeaderField:@"content-name"]), "N");
    EXPECT_EQ([drm GetHeaderField:@"other"], nil);
    EXPECT_FALSE([drm LoadDcfData:data("\x05\x00")]);
    EXPECT_EQ([drm.DrmContentVersion intValue], 5);
}
