// The Objective-C face of Crypt2: NSString text, NSData bytes, NSNumber
// integers (the CRC as an unsigned long), BOOL properties that count only
// YES, nil on failure, and the Async twins' tasks.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#import "VnoCert.h"
#import "VnoCertChain.h"
#import "VnoCrypt2.h"
#include "SignerPki.h"
#import "VnoTask.h"
#import "VnoXmlCertVault.h"
#include "VornTestSupport.h"
#include "ObjcTestSupport.h"

TEST(ObjcCrypt2, EncryptDecryptAndProperties)
{
    Pool pool;
    VnoCrypt2* c = [[[VnoCrypt2 alloc] init] autorelease];
    c.CryptAlgorithm = @"aes";
    c.KeyLength = [NSNumber numberWithInt:256];
    c.Charset = @"utf-8";
    c.EncodingMode = @"base64";
    [c SetEncodedKey:@"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" encoding:@"hex"];
    [c SetEncodedIV:@"000102030405060708090a0b0c0d0e0f" encoding:@"hex"];
    NSString* enc = [c EncryptStringENC:@"gr\u00fc\u00dfe"];
    ASSERT_NE(enc, nil);
    EXPECT_TRUE(c.LastMethodSuccess);
    NSString* back = [c DecryptStringENC:enc];
    EXPECT_TRUE([back isEqualToString:@"gr\u00fc\u00dfe"]);
    EXPECT_EQ([c.KeyLength intValue], 256);
    EXPECT_EQ([c.BlockSize intValue], 16);
    EXPECT_TRUE([c.CryptAlgorithm isEqualToString:@"aes"]);
    NSData* iv = c.IV;
    EXPECT_EQ([iv length], 16u);
    // A wrong key: nil.
    [c SetEncodedKey:@"ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f" encoding:@"hex"];
    EXPECT_EQ([c DecryptStringENC:enc], nil);
    EXPECT_FALSE(c.LastMethodSuccess);
    // BOOL properties count only YES.
    c.FirstChunk = (BOOL)2;
    EXPECT_FALSE(c.FirstChunk);
    c.FirstChunk = YES;
    EXPECT_TRUE(c.FirstChunk);
    NSData* digest = [c HashBytes:[NSData dataWithBytes:"abc" length:3]];
    EXPECT_EQ([digest length], 20u);
    [c setEventCallbackObject:nil];
}

TEST(ObjcCrypt2, CrcFilesAndTasks)
{
    Pool pool;
    std::string dir = vorntest::makeTempDir("crypt2objc");
    std::string path = dir + "/f";
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite("123456789", 1, 9, f);
    std::fclose(f);
    VnoCrypt2* c = [[[VnoCrypt2 alloc] init] autorelease];
    NSString* p = [NSString stringWithUTF8String:path.c_str()];
    NSNumber* crc = [c CrcFile:@"crc32" path:p];
    EXPECT_EQ([crc unsignedLongValue], 0xCBF43926ul);
    NSNumber* crcBytes = [c CrcBytes:@"crc32" byteData:[NSData dataWithBytes:"123456789" length:9]];
    EXPECT_EQ([crcBytes unsignedLongValue], 0xCBF43926ul);
    EXPECT_EQ([c HashFile:[p stringByAppendingString:@".missing"]], nil);
    VnoTask* t = [c HashFileAsync:[p stringByAppendingString:@".missing"]];
    ASSERT_NE(t, nil);
    EXPECT_TRUE([t Run]);
    EXPECT_TRUE([t Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_FALSE(t.TaskSuccess);
    VnoTask* ok = [c HashFileAsync:p];
    ASSERT_NE(ok, nil);
    EXPECT_TRUE([ok Run]);
    EXPECT_TRUE([ok Wait:[NSNumber numberWithInt:20000]]);
    EXPECT_TRUE(ok.TaskSuccess);
    vorntest::removeTree(dir);
}

TEST(ObjcCrypt2, SignaturesAndDates)
{
    if (!vorntest::SignerPki::ok()) GTEST_SKIP() << "openssl could not make the test PKI";
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    Pool pool;
    VnoCert* cert = [[[VnoCert alloc] init] autorelease];
    NSString* pfx = [NSString stringWithUTF8String:vorntest::SignerPki::path("alice.pfx").c_str()];
    ASSERT_TRUE([cert LoadPfxFile:pfx password:@"secret"]);
    VnoCrypt2* c = [[[VnoCrypt2 alloc] init] autorelease];
    EXPECT_FALSE([c SetSigningCert2:cert key:nil]);
    ASSERT_TRUE([c SetSigningCert:cert]);
    NSData* data = [NSData dataWithBytes:"content" length:7];
    NSData* sig = [c SignBytes:data];
    ASSERT_NE(sig, nil);
    EXPECT_TRUE([c VerifyBytes:data sigData:sig]);
    NSDate* when = [c GetSignatureSigningTime:[NSNumber numberWithInt:0]];
    ASSERT_NE(when, nil);
    EXPECT_LT(std::fabs([when timeIntervalSinceNow]), 600.0);
    EXPECT_EQ([c GetSignatureSigningTime:[NSNumber numberWithInt:3]], nil);
    VnoCert* signer = [c GetSignerCert:[NSNumber numberWithInt:0]];
    ASSERT_NE(signer, nil);
    EXPECT_TRUE([signer.SubjectCN isEqualToString:@"Alice Signer"]);
    EXPECT_EQ([c GetSignerCert:[NSNumber numberWithInt:1]], nil);
    VnoCertChain* chain = [c GetSignerCertChain:[NSNumber numberWithInt:0]];
    ASSERT_NE(chain, nil);
    EXPECT_EQ([chain.NumCerts intValue], 3);
    VnoCert* leaf = [chain GetCert:[NSNumber numberWithInt:0]];
    ASSERT_NE(leaf, nil);
    EXPECT_TRUE([leaf.SubjectCN isEqualToString:@"Alice Signer"]);
    EXPECT_EQ([c GetSignerCertChain:[NSNumber numberWithInt:1]], nil);

    // An envelope opened with the key of a certificate vault; a nil vault
    // is refused without a call.
    VnoCrypt2* e = [[[VnoCrypt2 alloc] init] autorelease];
    e.CryptAlgorithm = @"pki";
    [e AddEncryptCert:cert];
    NSData* env = [e EncryptBytes:data];
    ASSERT_NE(env, nil);
    VnoXmlCertVault* vault = [[[VnoXmlCertVault alloc] init] autorelease];
    EXPECT_TRUE([vault AddPfxFile:pfx password:@"secret"]);
    VnoCrypt2* d = [[[VnoCrypt2 alloc] init] autorelease];
    d.CryptAlgorithm = @"pki";
    EXPECT_FALSE([d UseCertVault:nil]);
    EXPECT_TRUE([d UseCertVault:vault]);
    NSData* back = [d DecryptBytes:env];
    ASSERT_NE(back, nil);
    EXPECT_TRUE([back isEqualToData:data]);
}
