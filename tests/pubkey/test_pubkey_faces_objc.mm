// The Objective-C faces of the public-key classes: keys from PEM text and
// back, signatures that verify, numbers as NSNumber, nil on failure, the key
// objects passed between classes, and an Async twin as a VnoTask.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoDh.h"
#import "VnoDsa.h"
#import "VnoEcc.h"
#import "VnoPrivateKey.h"
#import "VnoPrng.h"
#import "VnoPublicKey.h"
#import "VnoRsa.h"
#import "VnoTask.h"
#include "pubkey_test_util.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

NSString* fixtureText(const char* name)
{
    return ns(pktest::readText(pktest::fixture(name)));
}

}  // namespace

TEST(ObjcPubkey, PrivateAndPublicKeys)
{
    Pool pool;
    VnoPrivateKey* k = [[[VnoPrivateKey alloc] init] autorelease];
    EXPECT_EQ(str(k.KeyType), "empty");
    EXPECT_EQ([k.BitLength intValue], 0);
    EXPECT_EQ([k GetPublicKey], nil);
    ASSERT_TRUE([k LoadPem:fixtureText("rsa2048.pem")]) << str(k.LastErrorText);
    EXPECT_EQ(str(k.KeyType), "rsa");
    EXPECT_EQ([k.BitLength intValue], 2048);
    EXPECT_NE(str([k GetPkcs8Pem]).find("BEGIN PRIVATE KEY"), std::string::npos);
    VnoPublicKey* pub = [k GetPublicKey];
    ASSERT_NE(pub, nil);
    NSData* der = [pub GetOpenSslDer];
    ASSERT_NE(der, nil);
    EXPECT_GT([der length], 250u);
    EXPECT_FALSE([k LoadPem:@"not a key"]);
    EXPECT_FALSE(k.LastMethodSuccess);
}

TEST(ObjcPubkey, RsaSignAndVerify)
{
    Pool pool;
    VnoRsa* rsa = [[[VnoRsa alloc] init] autorelease];
    ASSERT_TRUE([rsa ImportPrivateKey:fixtureText("rsa1024.pem")]);
    EXPECT_EQ([rsa.NumBits intValue], 1024);
    NSString* sig = [rsa SignStringENC:@"objc text" hashAlg:@"sha256"];
    ASSERT_NE(sig, nil);
    VnoPublicKey* pub = [rsa ExportPublicKeyObj];
    ASSERT_NE(pub, nil);
    VnoRsa* ver = [[[VnoRsa alloc] init] autorelease];
    ASSERT_TRUE([ver ImportPublicKeyObj:pub]);
    EXPECT_TRUE([ver VerifyStringENC:@"objc text" hashAlg:@"sha256" sig:sig]);
    EXPECT_FALSE(ver.LastMethodSuccess);
    EXPECT_FALSE([ver VerifyStringENC:@"objc text." hashAlg:@"sha256" sig:sig]);
    NSString* c = [ver EncryptStringENC:@"hidden" bUsePrivateKey:NO];
    ASSERT_NE(c, nil);
    EXPECT_EQ(str([rsa DecryptStringENC:c bUsePrivateKey:YES]), "hidden");
    EXPECT_EQ([ver DecryptStringENC:c bUsePrivateKey:YES], nil);

    VnoTask* t = [rsa SignStringENCAsync:@"objc text" hashAlg:@"sha256"];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([ver VerifyStringENC:@"objc text" hashAlg:@"sha256" sig:[t GetResultString]]);
}

TEST(ObjcPubkey, EccDsaAndDh)
{
    Pool pool;
    VnoEcc* ecc = [[[VnoEcc alloc] init] autorelease];
    VnoPrng* prng = [[[VnoPrng alloc] init] autorelease];
    VnoPrivateKey* a = [ecc GenEccKey:@"secp256r1" prng:prng];
    VnoPrivateKey* b = [ecc GenEccKey:@"secp256r1" prng:prng];
    ASSERT_NE(a, nil);
    ASSERT_NE(b, nil);
    EXPECT_EQ([ecc GenEccKey:@"no-such-curve" prng:prng], nil);
    NSString* hash = @"00112233445566778899AABBCCDDEEFF00112233445566778899AABBCCDDEEFF";
    NSString* sig = [ecc SignHashENC:hash encoding:@"hex" privkey:a prng:prng];
    ASSERT_NE(sig, nil);
    EXPECT_EQ([[ecc VerifyHashENC:hash encodedSig:sig encoding:@"hex" pubkey:[a GetPublicKey]] intValue], 1);
    EXPECT_EQ([[ecc VerifyHashENC:hash encodedSig:sig encoding:@"hex" pubkey:[b GetPublicKey]] intValue], 0);
    NSString* ab = [ecc SharedSecretENC:a pubKey:[b GetPublicKey] encoding:@"hex"];
    NSString* ba = [ecc SharedSecretENC:b pubKey:[a GetPublicKey] encoding:@"hex"];
    ASSERT_NE(ab, nil);
    EXPECT_EQ(str(ab), str(ba));

    VnoDsa* dsa = [[[VnoDsa alloc] init] autorelease];
    ASSERT_TRUE([dsa FromPem:fixtureText("dsa1024.pem")]);
    ASSERT_TRUE([dsa SetEncodedHash:@"hex" encodedHash:@"0102030405060708090A0B0C0D0E0F1011121314"]);
    ASSERT_TRUE([dsa SignHash]);
    EXPECT_GT([dsa.Signature length], 40u);
    EXPECT_TRUE([dsa Verify]);

    VnoDh* x = [[[VnoDh alloc] init] autorelease];
    VnoDh* y = [[[VnoDh alloc] init] autorelease];
    EXPECT_EQ([x.G intValue], 2);
    NSString* ex = [x CreateE:[NSNumber numberWithInt:160]];
    NSString* ey = [y CreateE:[NSNumber numberWithInt:160]];
    ASSERT_NE(ex, nil);
    EXPECT_EQ(str([x FindK:ey]), str([y FindK:ex]));
    [x UseKnownPrime:[NSNumber numberWithInt:8]];
    EXPECT_EQ([x.P length], 2052u);
}
