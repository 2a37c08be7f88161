// The Socket class's TLS members in the Objective-C face: a TLS server of
// the library with its certificate object (VnoCert) accepting a client of
// the library that presents a certificate, ConvertToSsl on an open
// connection, the handshake's certificates and negotiated names as NSString.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TestPki.h"
#import "VnoCert.h"
#import "VnoSocket.h"
#include "ObjcTestSupport.h"

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }
NSNumber* num(int v) { return [NSNumber numberWithInt:v]; }

}  // namespace

TEST(ObjcSocketTls, ServerAndClientWithCertificates)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    Pool pool;
    VnoCert* serverCert = [[[VnoCert alloc] init] autorelease];
    ASSERT_TRUE([serverCert LoadPfxFile:ns(vorntest::TestPki::path("server.pfx")) password:@"secret"]);
    EXPECT_TRUE(serverCert.HasPrivateKey);
    EXPECT_EQ(str(serverCert.SubjectCN), "localhost");

    VnoSocket* listener = [[[VnoSocket alloc] init] autorelease];
    ASSERT_TRUE([listener AddSslAcceptableClientCaDn:@"C=US, O=Vorn Test, CN=Vorn Test Root CA"]);
    ASSERT_TRUE([listener InitSslServer:serverCert]) << str(listener.LastErrorText);
    EXPECT_TRUE(listener.Ssl);
    ASSERT_TRUE([listener BindAndListen:num(0) backlog:num(5)]);
    EXPECT_EQ(str([listener GetSslAcceptableClientCaDn:num(0)]), "C=US, O=Vorn Test, CN=Vorn Test Root CA");
    EXPECT_EQ([listener GetSslAcceptableClientCaDn:num(3)], nil);
    ASSERT_TRUE([listener AsyncAcceptStart:num(8000)]);

    VnoCert* clientCert = [[[VnoCert alloc] init] autorelease];
    ASSERT_TRUE([clientCert LoadPfxFile:ns(vorntest::TestPki::path("client.pfx")) password:@"secret"]);
    VnoSocket* client = [[[VnoSocket alloc] init] autorelease];
    client.RequireSslCertVerify = NO;
    client.SslProtocol = @"TLS 1.2";
    client.SslAllowedCiphers = @"aes256";
    ASSERT_TRUE([client SetSslClientCert:clientCert]) << str(client.LastErrorText);
    client.MaxReadIdleMs = num(3000);
    ASSERT_TRUE([client Connect:@"localhost" port:listener.ListenPort ssl:NO maxWaitMs:num(3000)]);
    ASSERT_TRUE([client ConvertToSsl]) << str(client.LastErrorText);
    EXPECT_EQ(str(client.TlsVersion), "TLS 1.2");
    // The server takes its own order among what the client offers.
    EXPECT_EQ(str(client.TlsCipherSuite), "ECDHE_RSA_WITH_AES_256_CBC_SHA");
    VnoCert* seen = [client GetSslServerCert];
    ASSERT_NE(seen, nil);
    EXPECT_EQ(str(seen.IssuerCN), "Vorn Test Intermediate CA");
    EXPECT_EQ([client GetMyCert], nil);

    while (!listener.AsyncAcceptFinished)
        [listener SleepMs:num(5)];
    VnoSocket* server = [listener AsyncAcceptSocket];
    ASSERT_NE(server, nil) << str(listener.AsyncAcceptLog);
    EXPECT_EQ([server.NumReceivedClientCerts intValue], 2);
    VnoCert* fromClient = [server GetReceivedClientCert:num(0)];
    ASSERT_NE(fromClient, nil);
    EXPECT_EQ(str(fromClient.SubjectCN), "Vorn Test Client");
    EXPECT_EQ([server GetReceivedClientCert:num(9)], nil);

    server.MaxReadIdleMs = num(3000);
    ASSERT_TRUE([client SendString:@"over TLS from Objective-C\r\n"]);
    EXPECT_EQ(str([server ReceiveToCRLF]), "over TLS from Objective-C\r\n");
    EXPECT_TRUE([client ConvertFromSsl]);
    EXPECT_FALSE([client ConvertFromSsl]);
}
