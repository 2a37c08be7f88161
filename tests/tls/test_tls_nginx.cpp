// VnHttp against nginx over HTTPS, as an application would reach a server
// set up from Mozilla's modern, intermediate and old profiles or nginx's
// own defaults, with an RSA, an ECDSA and (under TLS 1.3) an Ed25519
// certificate from the test CA made the trusted root by
// VnTrustedRoots: the page arrives, the chosen suite fits the certificate,
// and a second connection resumes the first one's session (by its id
// under TLS 1.2, by a ticket's PSK under TLS 1.3). Each profile that
// allows TLS 1.3 is reached by the default offer and, pinned to TLS 1.2, by
// the suites of the certificate's key.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "../http/HttpTestSupport.h"
#include "TlsPeers.h"
#include "VnHttp.h"
#include "VnString.h"
#include "VnTrustedRoots.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

// Mozilla's "old" configuration (TLS 1.0 to 1.3, the ECDHE CBC suites and
// RSA key transport last) and nginx's defaults.
const char kOld[] =
    "    ssl_protocols TLSv1 TLSv1.1 TLSv1.2 TLSv1.3;\n"
    "    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305:ECDHE-ECDSA-AES128-SHA256:"
    "ECDHE-RSA-AES128-SHA256:ECDHE-ECDSA-AES128-SHA:ECDHE-RSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384:"
    "ECDHE-RSA-AES256-SHA384:ECDHE-ECDSA-AES256-SHA:ECDHE-RSA-AES256-SHA:DHE-RSA-AES128-SHA256:"
    "DHE-RSA-AES256-SHA256:AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256:AES256-SHA256:AES128-SHA:"
    "AES256-SHA:DES-CBC3-SHA:@SECLEVEL=0;\n"
    "    ssl_prefer_server_ciphers on;\n";
const char kNginxDefault[] = "";
// Mozilla's "intermediate" configuration: TLS 1.2 and 1.3, ECDHE and DHE
// with AES-GCM and ChaCha20-Poly1305 only.
const char kIntermediate[] =
    "    ssl_protocols TLSv1.2 TLSv1.3;\n"
    "    ssl_ciphers ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:"
    "ECDHE-RSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305:"
    "DHE-RSA-AES128-GCM-SHA256:DHE-RSA-AES256-GCM-SHA384:DHE-RSA-CHACHA20-POLY1305;\n"
    "    ssl_prefer_server_ciphers off;\n";

// Mozilla's "modern" configuration: TLS 1.3 only.
const char kModern[] =
    "    ssl_protocols TLSv1.3;\n"
    "    ssl_prefer_server_ciphers off;\n";

struct Case {
    const char* name;
    const char* cert;
    const char* profile;
    const char* suite;
    // SslProtocol; empty for the default.
    const char* protocol;
    const char* version;
};

const Case kCases[] = {
    // The server's order (ssl_prefer_server_ciphers on) puts AES-256 first
    // among the TLS 1.3 suites; the client's order AES-128.
    { "OldProfileRsa", "server", kOld, "TLS_AES_256_GCM_SHA384", "", "TLS 1.3" },
    { "OldProfileEcdsa", "ecserver", kOld, "TLS_AES_256_GCM_SHA384", "", "TLS 1.3" },
    { "OldProfileRsaTls12", "server", kOld, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLS 1.2" },
    { "OldProfileEcdsaTls12", "ecserver", kOld, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "TLS 1.2", "TLS 1.2" },
    { "IntermediateProfileRsa", "server", kIntermediate, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "IntermediateProfileEcdsa", "ecserver", kIntermediate, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "IntermediateProfileRsaTls12", "server", kIntermediate, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "TLS 1.2",
      "TLS 1.2" },
    { "IntermediateProfileEcdsaTls12", "ecserver", kIntermediate, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
      "TLS 1.2", "TLS 1.2" },
    { "ModernProfileRsa", "server", kModern, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "ModernProfileEcdsa", "ecserver", kModern, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "ModernProfileEd25519", "edserver", kModern, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "IntermediateProfileEd25519", "edserver", kIntermediate, "TLS_AES_128_GCM_SHA256", "", "TLS 1.3" },
    { "NginxDefaultRsa", "server", kNginxDefault, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "", "TLS 1.2" },
    { "NginxDefaultEcdsa", "ecserver", kNginxDefault, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", "", "TLS 1.2" },
};

class NginxProfiles : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        if (!haveNginx())
            GTEST_SKIP() << "nginx is not installed";
    }
};

}  // namespace

TEST_P(NginxProfiles, QuickGetStrReachesItAndResumes)
{
    const Case& c = GetParam();
    TlsSessionCache::clearAll();
    NginxServer srv;
    std::string cert = c.cert;
    ASSERT_TRUE(srv.start("    ssl_certificate " + vorntest::TestPki::path((cert + "-chain.pem").c_str()) + ";\n" +
                              "    ssl_certificate_key " + vorntest::TestPki::path((cert + ".key").c_str()) + ";\n" +
                              "    ssl_session_cache shared:ssl:1m;\n" + c.profile,
                          " ssl"))
        << srv.process().output();
    {
        std::ofstream page(srv.www() + "/index.html");
        page << "<html>hello over tls</html>\n";
    }
    VnTrustedRoots roots;
    ASSERT_TRUE(roots.LoadCaCertsPem(vorntest::TestPki::path("ca.pem").c_str()));
    ASSERT_TRUE(roots.Activate());
    std::string url = "https://localhost:" + std::to_string(srv.port()) + "/index.html";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        VnHttp h;
        if (*c.protocol)
            h.put_SslProtocol(c.protocol);
        VnString out;
        ASSERT_TRUE(h.QuickGetStr(url.c_str(), out)) << h.lastErrorText();
        EXPECT_EQ(std::string(out.getString()), "<html>hello over tls</html>\n");
        EXPECT_STREQ(h.tlsVersion(), c.version);
        EXPECT_STREQ(h.tlsCipherSuite(), c.suite);
        // The server's choice among x25519 and the NIST curves; kept by the
        // resumed session.
        EXPECT_NE(std::string(h.tlsKeyExchangeGroup()), "");
        // A new object's connection resumes the first one's session, and
        // still checks the certificate.
        EXPECT_EQ(std::string(h.lastErrorText()).find("Resumed the TLS session") != std::string::npos, i == 1)
            << h.lastErrorText();
    }
    roots.Deactivate();
}

INSTANTIATE_TEST_SUITE_P(Https, NginxProfiles, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
