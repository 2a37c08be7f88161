// The Objective-C face of the Mime class: NSString text (never nil for a
// property), NSData bytes, NSNumber counts, BOOL properties that count only
// YES while BOOL arguments count any non-zero value, nil object arguments,
// autoreleased part objects and the Async twins' tasks.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoCert.h"
#import "VnoMime.h"
#import "VnoTask.h"
#include "ObjcTestSupport.h"
#include "TestPki.h"

namespace {

NSString* const kMime = @"Subject: caf\u00e9\r\nContent-Type: multipart/mixed; boundary=\"o\"\r\n\r\n"
                        @"--o\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                        @"na\u00efve\r\n--o--\r\n";

}  // namespace

TEST(ObjcMime, TextBytesNumbersAndParts)
{
    Pool pool;
    VnoMime* m = [[[VnoMime alloc] init] autorelease];
    EXPECT_TRUE([m LoadMime:kMime]);
    EXPECT_TRUE(m.LastMethodSuccess);
    EXPECT_EQ([m.NumParts intValue], 1);
    EXPECT_EQ(str([m GetHeaderField:@"Subject"]), "caf\xC3\xA9");
    EXPECT_EQ([m GetHeaderField:@"X-None"], nil);
    EXPECT_EQ(str(m.ContentType), "multipart/mixed");
    // A text property is empty text, not nil.
    EXPECT_EQ(str(m.Filename), "");

    VnoMime* part = [m GetPart:[NSNumber numberWithInt:0]];
    ASSERT_NE(part, nil);
    EXPECT_EQ(str([part GetBodyDecoded]), "na\xC3\xAFve");
    NSData* bytes = [part GetBodyBinary];
    EXPECT_EQ([bytes length], 6u);
    EXPECT_EQ([m GetPart:[NSNumber numberWithInt:5]], nil);

    NSData* mime = [m GetMimeBytes];
    VnoMime* again = [[[VnoMime alloc] init] autorelease];
    EXPECT_TRUE([again LoadMimeBytes:mime]);
    EXPECT_EQ(str([again GetMime]), str([m GetMime]));

    // BOOL properties count only YES.
    m.UseXPkcs7 = (BOOL)2;
    EXPECT_FALSE(m.UseXPkcs7);
    m.UseXPkcs7 = YES;
    EXPECT_TRUE(m.UseXPkcs7);
    m.Pkcs7KeyLength = [NSNumber numberWithInt:256];
    EXPECT_EQ([m.Pkcs7KeyLength intValue], 256);

    // A nil object argument fails without reaching the C++ face.
    m.LastMethodSuccess = YES;
    EXPECT_FALSE([m AddEncryptCert:nil]);
    EXPECT_TRUE(m.LastMethodSuccess);
    // Without a private key the detached signature fails; transferHeaderFields
    // given as 2 still reaches the call.
    VnoCert* empty = [[[VnoCert alloc] init] autorelease];
    EXPECT_FALSE([m AddDetachedSignature2:empty transferHeaderFields:(BOOL)2]);
    EXPECT_NE(std::string([m.LastErrorText UTF8String]).find("transferHeaders: 1"), std::string::npos);
}

TEST(ObjcMime, AsyncTwin)
{
    Pool pool;
    VnoMime* m = [[[VnoMime alloc] init] autorelease];
    VnoTask* t = [m LoadMimeAsync:kMime];
    ASSERT_NE(t, nil);
    EXPECT_TRUE([t Run]);
    EXPECT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE(t.TaskSuccess);
    EXPECT_EQ([m.NumParts intValue], 1);
}

TEST(ObjcMime, DecryptWithAPfxFileAndPassword)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    Pool pool;
    VnoCert* recipient = [[[VnoCert alloc] init] autorelease];
    ASSERT_TRUE([recipient LoadFromFile:[NSString stringWithUTF8String:vorntest::TestPki::path("client.pem").c_str()]]);
    NSString* pfx = [NSString stringWithUTF8String:vorntest::TestPki::path("client.pfx").c_str()];
    VnoMime* m = [[[VnoMime alloc] init] autorelease];
    ASSERT_TRUE([m SetBodyFromPlainText:@"secret text"]);
    ASSERT_TRUE([m Encrypt:recipient]) << str(m.LastErrorText);
    NSString* enveloped = [m GetMime];
    ASSERT_NE(enveloped, nil);

    VnoMime* wrong = [[[VnoMime alloc] init] autorelease];
    ASSERT_TRUE([wrong LoadMime:enveloped]);
    EXPECT_FALSE([wrong DecryptUsingPfxFile:pfx password:@"not the password"]);
    VnoMime* d = [[[VnoMime alloc] init] autorelease];
    ASSERT_TRUE([d LoadMime:enveloped]);
    ASSERT_TRUE([d DecryptUsingPfxFile:pfx password:@"secret"]) << str(d.LastErrorText);
    EXPECT_EQ(str([d GetBodyDecoded]), "secret text");
    VnoMime* viaTask = [[[VnoMime alloc] init] autorelease];
    ASSERT_TRUE([viaTask LoadMime:enveloped]);
    VnoTask* t = [viaTask DecryptUsingPfxFileAsync:pfx password:@"secret"];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run] && [t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);
    EXPECT_EQ(str([viaTask GetBodyDecoded]), "secret text");
}
