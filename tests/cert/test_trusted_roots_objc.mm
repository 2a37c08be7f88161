// The TrustedRoots class in the Objective-C face: a CA bundle loaded and
// its certificates given back as VnoCert, a duplicate added from a VnoCert,
// and the activated list verifying a connection of VnoSocket to openssl
// s_server until it is deactivated; TrustSystemCaRoots as a BOOL property.
#import <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../tls/TlsPeers.h"
#include "ObjcTestSupport.h"
#import "VnoCert.h"
#import "VnoSocket.h"
#import "VnoTrustedRoots.h"
#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "frame/api/VnSettings.h"

namespace {

NSString* ns(const std::string& s) { return [NSString stringWithUTF8String:s.c_str()]; }
NSNumber* num(int v) { return [NSNumber numberWithInt:v]; }

class ObjcTrustedRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        m_dir = vorntest::makeTempDir("trustedroots-objc");
        std::ofstream(m_dir + "/empty.pem");
        SysTrustedRoots::setBundlePath((m_dir + "/empty.pem").c_str());
    }
    void TearDown() override
    {
        TrustedRoots::removeAll();
        VnSettings::m_trustSystemCaRoots = true;
        SysTrustedRoots::setBundlePath("/etc/ssl/certs/ca-certificates.crt");
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string m_dir;
};

}  // namespace

TEST_F(ObjcTrustedRoots, LoadActivateConnectDeactivate)
{
    Pool pool;
    std::string bundle = m_dir + "/bundle.pem";
    {
        std::vector<unsigned char> ca = vorntest::readFile(vorntest::TestPki::path("ca.pem"));
        std::vector<unsigned char> in = vorntest::readFile(vorntest::TestPki::path("int.pem"));
        std::ofstream f(bundle, std::ios::binary);
        f.write(reinterpret_cast<const char*>(ca.data()), static_cast<std::streamsize>(ca.size()));
        f << "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
        f.write(reinterpret_cast<const char*>(in.data()), static_cast<std::streamsize>(in.size()));
    }
    VnoTrustedRoots* roots = [[[VnoTrustedRoots alloc] init] autorelease];
    EXPECT_EQ([roots.NumCerts intValue], 0);
    ASSERT_TRUE([roots LoadCaCertsPem:ns(bundle)]) << str(roots.LastErrorText);
    EXPECT_TRUE(roots.LastMethodSuccess);
    EXPECT_EQ([roots.NumCerts intValue], 2);
    VnoCert* first = [roots GetCert:num(0)];
    ASSERT_NE(first, nil);
    EXPECT_EQ(str(first.SubjectCN), "Vorn Test Root CA");
    EXPECT_EQ([roots GetCert:num(2)], nil);
    EXPECT_FALSE([roots LoadCaCertsPem:ns(m_dir + "/missing.pem")]);
    EXPECT_NE(str(roots.LastErrorText).find("Failed to read the PEM file."), std::string::npos);

    VnoCert* again = [[[VnoCert alloc] init] autorelease];
    ASSERT_TRUE([again LoadFromFile:ns(vorntest::TestPki::path("int.pem"))]);
    EXPECT_TRUE([roots AddCert:again]);
    EXPECT_FALSE([roots AddCert:nil]);
    EXPECT_EQ([roots.NumCerts intValue], 2);

    vorn_test::TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-tls1_2", "-cert_chain", vorntest::TestPki::path("int.pem") }));
    auto connects = [&]() {
        VnoSocket* s = [[[VnoSocket alloc] init] autorelease];
        EXPECT_TRUE(s.RequireSslCertVerify);
        BOOL ok = [s Connect:@"localhost" port:num(srv.port) ssl:YES maxWaitMs:num(5000)];
        if (ok)
            [s Close:num(1000)];
        return ok == YES;
    };
    EXPECT_FALSE(connects());
    ASSERT_TRUE([roots Activate]) << str(roots.LastErrorText);
    EXPECT_TRUE(connects());
    ASSERT_TRUE([roots Deactivate]);
    EXPECT_FALSE(connects());

    EXPECT_TRUE(roots.TrustSystemCaRoots);
    roots.TrustSystemCaRoots = NO;
    EXPECT_FALSE(VnSettings::m_trustSystemCaRoots);
    roots.TrustSystemCaRoots = YES;
    EXPECT_TRUE(VnSettings::m_trustSystemCaRoots);
}
