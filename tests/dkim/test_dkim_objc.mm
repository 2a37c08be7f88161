// The Objective-C face of Dkim: NSData in and out, nil for a failed
// signing, NSNumber counts, and the Async twins.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>

#import "VnoDkim.h"
#import "VnoTask.h"
#include "DkimTestSupport.h"
#include "ObjcTestSupport.h"

namespace {

NSData* data(const std::string& s)
{
    return [NSData dataWithBytes:s.data() length:s.size()];
}

NSString* ns(const std::string& s)
{
    return [NSString stringWithUTF8String:s.c_str()];
}

}  // namespace

TEST(ObjcDkim, SignCountVerify)
{
    Pool pool;
    const dkimtest::TestKey& k = dkimtest::keys().get(2048);
    ASSERT_TRUE(k.ok);
    VnoDkim* d = [[[VnoDkim alloc] init] autorelease];
    EXPECT_EQ(str(d.DkimCanon), "relaxed");
    EXPECT_EQ([d.DkimBodyLengthCount intValue], 0);
    NSData* msg = data(dkimtest::message("Hello.\r\n"));
    // Without a key the signing fails with nil.
    EXPECT_EQ([d AddDkimSignature:msg], nil);
    EXPECT_FALSE(d.LastMethodSuccess);

    ASSERT_TRUE([d LoadDkimPk:ns(k.privatePem) optionalPassword:@""]);
    d.DkimDomain = @"vorn.test";
    d.DkimSelector = @"sel";
    d.DkimCanon = @" SIMPLE ";
    EXPECT_EQ(str(d.DkimCanon), "simple");
    NSData* signedMsg = [d AddDkimSignature:msg];
    ASSERT_NE(signedMsg, nil);
    EXPECT_EQ([[d NumDkimSignatures:signedMsg] intValue], 1);
    EXPECT_EQ([[d NumDkimSignatures:msg] intValue], 0);
    ASSERT_TRUE([d LoadPublicKey:@"sel" domain:@"vorn.test" publicKey:ns(k.publicB64)]);
    EXPECT_TRUE([d VerifyDkimSignature:[NSNumber numberWithInt:0] mimeData:signedMsg]);
    EXPECT_FALSE([d VerifyDkimSignature:[NSNumber numberWithInt:1] mimeData:signedMsg]);
    EXPECT_NE(str(d.LastErrorText).find("Index out of range."), std::string::npos);

    VnoTask* t = [d VerifyDkimSignatureAsync:[NSNumber numberWithInt:0] mimeData:signedMsg];
    ASSERT_NE(t, nil);
    ASSERT_TRUE([t Run]);
    ASSERT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE([t GetResultBool]);

    ASSERT_TRUE([d LoadDomainKeyPk:ns(k.privatePem) optionalPassword:@""]);
    d.DomainKeyDomain = @"vorn.test";
    d.DomainKeySelector = @"sel";
    NSData* dk = [d AddDomainKeySignature:msg];
    ASSERT_NE(dk, nil);
    EXPECT_EQ([[d NumDomainKeySignatures:dk] intValue], 1);
    EXPECT_TRUE([d VerifyDomainKeySignature:[NSNumber numberWithInt:0] mimeData:dk]);
}
