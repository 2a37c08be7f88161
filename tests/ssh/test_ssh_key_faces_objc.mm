// The Objective-C face of the SshKey class: keys in and out as NSString,
// nil on failure, NSNumber sizes, BOOL arguments (any non-zero) and BOOL
// setters (only YES), and empty text rather than nil from the properties.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoSshKey.h"
#include "../pubkey/pubkey_test_util.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

}  // namespace

TEST(ObjcSshKey, KeysInAndOut)
{
    Pool pool;
    VnoSshKey* k = [[[VnoSshKey alloc] init] autorelease];
    EXPECT_EQ(str(k.Comment), "");
    EXPECT_EQ(str(k.Password), "");
    EXPECT_EQ([k GenFingerprint], nil);
    EXPECT_FALSE(k.IsPrivateKey);
    ASSERT_TRUE([k FromOpenSshPrivateKey:ns(pktest::readText(pktest::fixture("dsa1024.pem")))])
        << str(k.LastErrorText);
    EXPECT_TRUE(k.IsDsaKey);
    EXPECT_TRUE(k.IsPrivateKey);
    EXPECT_FALSE(k.IsRsaKey);
    k.Comment = @"objc key";
    EXPECT_EQ(str(k.Comment), "objc key");
    std::string fp = str([k GenFingerprint]);
    EXPECT_EQ(fp.compare(0, 13, "ssh-dss 1024 "), 0) << fp;

    NSString* line = [k ToOpenSshPublicKey];
    ASSERT_NE(line, nil);
    VnoSshKey* pub = [[[VnoSshKey alloc] init] autorelease];
    EXPECT_TRUE([pub FromOpenSshPublicKey:line]);
    EXPECT_EQ(str(pub.Comment), "objc");
    EXPECT_FALSE(pub.IsPrivateKey);
    EXPECT_EQ([pub ToOpenSshPrivateKey:NO], nil);
    EXPECT_FALSE(pub.LastMethodSuccess);
    EXPECT_TRUE([pub FromRfc4716PublicKey:[k ToRfc4716PublicKey]]);
    EXPECT_EQ(str([pub GenFingerprint]), fp);

    // A BOOL argument of 2 encrypts; a BOOL setter takes only YES.
    k.Password = @"objc pass";
    NSString* ppk = [k ToPuttyPrivateKey:(BOOL)2];
    ASSERT_NE(ppk, nil);
    EXPECT_NE(str(ppk).find("Encryption: aes256-cbc"), std::string::npos);
    [k setVerboseLogging:(BOOL)2];
    EXPECT_FALSE(k.VerboseLogging);
    [k setVerboseLogging:YES];
    EXPECT_TRUE(k.VerboseLogging);

    VnoSshKey* back = [[[VnoSshKey alloc] init] autorelease];
    back.Password = @"objc pass";
    EXPECT_TRUE([back FromPuttyPrivateKey:ppk]) << str(back.LastErrorText);
    EXPECT_EQ(str([back GenFingerprint]), fp);
    back.Password = @"wrong";
    EXPECT_FALSE([back FromPuttyPrivateKey:ppk]);
    EXPECT_EQ(str(back.LastErrorText).find("wrong"), std::string::npos);

    EXPECT_TRUE([back GenerateRsaKey:[NSNumber numberWithInt:1024] exponent:[NSNumber numberWithInt:3]]);
    EXPECT_TRUE(back.IsRsaKey);
    EXPECT_FALSE([back GenerateDsaKey:[NSNumber numberWithInt:100000]]);
    EXPECT_FALSE(back.IsDsaKey);
}

TEST(ObjcSshKey, TextFiles)
{
    Pool pool;
    pktest::Scratch s;
    VnoSshKey* k = [[[VnoSshKey alloc] init] autorelease];
    NSString* path = ns(s.path("key.txt"));
    EXPECT_TRUE([k SaveText:@"ssh-rsa text" path:path]);
    EXPECT_EQ(str([k LoadText:path]), "ssh-rsa text");
    EXPECT_EQ([k LoadText:ns(s.path("missing"))], nil);
}
