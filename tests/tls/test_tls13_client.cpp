// The library's TLS 1.3 client against real servers on loopback: openssl
// s_server (OpenSSL 3.0, and 3.5 from the Debian 13 root for the hybrid
// X25519MLKEM768) and gnutls-serv restricted to TLS 1.3, each of the
// three suites, RSA, ECDSA, Ed25519 and RSASSA-PSS server certificates
// under chains signed with those algorithms, verified against their roots;
// the key exchange group the server chose, and a HelloRetryRequest when it
// wants a group the first hello sent no share of. Each case checks the
// version, suite and group reported and a round trip of application data.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "PeerRoot.h"
#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

// Which PKI a certificate comes from: the test PKI (RSA and EC keys under
// an RSA root) or the signature PKI (make_sig_pki.sh).
enum Pki { kTestPki, kSigPki };

std::string pkiPath(Pki pki, const std::string& name)
{
    return pki == kTestPki ? vorntest::TestPki::path(name.c_str()) : vorntest::SigPki::path(name.c_str());
}

std::string rootOf(Pki pki, const std::string& cert)
{
    if (pki == kTestPki)
        return vorntest::TestPki::path("ca.pem");
    std::string family = cert.substr(0, cert.find('-'));
    if (family == "rsae")
        family = "pss";
    if (family.compare(0, 2, "ec") == 0)
        family = "ec";
    return vorntest::SigPki::path((family + "-ca.pem").c_str());
}

enum Peer { kOpenssl, kOpenssl35, kGnutls };

struct Case {
    const char* name;
    Peer peer;
    Pki pki;
    const char* cert;
    // openssl: -ciphersuites; gnutls: the cipher of the priority string.
    const char* suites;
    // openssl -groups (empty: its default); gnutls: the group.
    const char* groups;
    const char* suite;
    const char* group;
    // The scheme of the server's CertificateVerify, as logged.
    const char* scheme;
};

const Case kCases[] = {
    { "Aes128Rsa", kOpenssl, kTestPki, "server", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256", "x25519",
      "rsa_pss_rsae_sha256" },
    { "Aes256Rsa", kOpenssl, kTestPki, "server", "TLS_AES_256_GCM_SHA384", "", "TLS_AES_256_GCM_SHA384", "x25519",
      "rsa_pss_rsae_sha256" },
    { "ChaChaRsa", kOpenssl, kTestPki, "server", "TLS_CHACHA20_POLY1305_SHA256", "", "TLS_CHACHA20_POLY1305_SHA256",
      "x25519", "rsa_pss_rsae_sha256" },
    { "Aes128EcdsaP256", kOpenssl, kTestPki, "ecserver", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256",
      "x25519", "ecdsa_secp256r1_sha256" },
    { "EcdsaChain", kOpenssl, kSigPki, "ec-server", "TLS_AES_256_GCM_SHA384", "", "TLS_AES_256_GCM_SHA384", "x25519",
      "ecdsa_secp256r1_sha256" },
    { "EcdsaP384", kOpenssl, kSigPki, "ec384", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256", "x25519",
      "ecdsa_secp384r1_sha384" },
    { "EcdsaP521", kOpenssl, kSigPki, "ec521", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256", "x25519",
      "ecdsa_secp521r1_sha512" },
    { "Ed25519Chain", kOpenssl, kSigPki, "ed-server", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256", "x25519",
      "ed25519" },
    { "EcdsaUnderEd25519", kOpenssl, kSigPki, "ed-ec", "TLS_CHACHA20_POLY1305_SHA256", "",
      "TLS_CHACHA20_POLY1305_SHA256", "x25519", "ecdsa_secp256r1_sha256" },
    { "RsaPssKey", kOpenssl, kSigPki, "pss-server", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256", "x25519",
      "rsa_pss_pss_sha256" },
    { "RsaeUnderPss", kOpenssl, kSigPki, "rsae-server", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256",
      "x25519", "rsa_pss_rsae_sha256" },
    // A group the first hello sent no share of: a HelloRetryRequest.
    { "RetryP256", kOpenssl, kTestPki, "server", "TLS_AES_128_GCM_SHA256", "P-256", "TLS_AES_128_GCM_SHA256",
      "secp256r1", "rsa_pss_rsae_sha256" },
    { "RetryP384", kOpenssl, kTestPki, "ecserver", "TLS_AES_256_GCM_SHA384", "secp384r1", "TLS_AES_256_GCM_SHA384",
      "secp384r1", "ecdsa_secp256r1_sha256" },
    { "RetryP521", kOpenssl, kSigPki, "ed-server", "TLS_AES_128_GCM_SHA256", "P-521", "TLS_AES_128_GCM_SHA256",
      "secp521r1", "ed25519" },
    // OpenSSL 3.5's default: the hybrid, whose share the first hello sent.
    { "Openssl35Hybrid", kOpenssl35, kTestPki, "server", "TLS_AES_128_GCM_SHA256", "", "TLS_AES_128_GCM_SHA256",
      "X25519MLKEM768", "rsa_pss_rsae_sha256" },
    { "Openssl35HybridEd25519", kOpenssl35, kSigPki, "ed-server", "TLS_CHACHA20_POLY1305_SHA256",
      "X25519MLKEM768:x25519", "TLS_CHACHA20_POLY1305_SHA256", "X25519MLKEM768", "ed25519" },
    { "Openssl35X25519", kOpenssl35, kTestPki, "ecserver", "TLS_AES_256_GCM_SHA384", "x25519",
      "TLS_AES_256_GCM_SHA384", "x25519", "ecdsa_secp256r1_sha256" },
    { "Openssl35RetryP256", kOpenssl35, kTestPki, "server", "TLS_AES_128_GCM_SHA256", "secp256r1",
      "TLS_AES_128_GCM_SHA256", "secp256r1", "rsa_pss_rsae_sha256" },
    { "GnutlsAes128Rsa", kGnutls, kTestPki, "server", "AES-128-GCM", "X25519", "TLS_AES_128_GCM_SHA256", "x25519",
      "rsa_pss_rsae_sha256" },
    { "GnutlsChaChaEcdsa", kGnutls, kTestPki, "ecserver", "CHACHA20-POLY1305", "X25519", "TLS_CHACHA20_POLY1305_SHA256",
      "x25519", "ecdsa_secp256r1_sha256" },
    { "GnutlsAes256Ed25519", kGnutls, kSigPki, "ed-server", "AES-256-GCM", "X25519", "TLS_AES_256_GCM_SHA384", "x25519",
      "ed25519" },
    { "GnutlsRetryP384", kGnutls, kTestPki, "server", "AES-128-GCM", "SECP384R1", "TLS_AES_128_GCM_SHA256", "secp384r1",
      "rsa_pss_rsae_sha256" },
};

class Tls13Client : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok() || !vorntest::SigPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKIs";
        if (GetParam().peer == kOpenssl35 && vorn_test::peerRoot().empty())
            GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh makes it)";
    }
};

// The files an OpenSSL 3.5 server in the peer root reads, copied under the
// root's /tmp; removed with the object.
struct RootFiles {
    std::string dir, rel;
    bool make()
    {
        std::string tmpl = vorn_test::peerRoot() + "/tmp/tls13c-XXXXXX";
        if (!mkdtemp(&tmpl[0]))
            return false;
        dir = tmpl;
        rel = tmpl.substr(vorn_test::peerRoot().size());
        return true;
    }
    // The path the peer sees of the copy of a host file.
    std::string put(const std::string& host, const char* name)
    {
        std::vector<unsigned char> b = vorntest::readFile(host);
        std::ofstream(dir + "/" + name, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
        return rel + "/" + name;
    }
    ~RootFiles()
    {
        if (!dir.empty())
            vorntest::removeTree(dir);
    }
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

bool startPeer(TlsServer& srv, RootFiles& files, const Case& c)
{
    std::string cert = pkiPath(c.pki, std::string(c.cert) + ".pem");
    std::string chain = pkiPath(c.pki, std::string(c.cert) + "-chain.pem");
    std::string key = pkiPath(c.pki, std::string(c.cert) + ".key");
    srv.port = ServerProcess::freePort();
    if (c.peer == kGnutls) {
        std::string priority = std::string("NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+") + c.suites +
                               ":-GROUP-ALL:+GROUP-" + c.groups;
        std::vector<std::string> argv = { "env", "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null", "gnutls-serv", "--echo",
                                          "-p", std::to_string(srv.port), "--x509certfile", chain,
                                          "--x509keyfile", key, "--priority=" + priority };
        return srv.server.start(argv) && srv.waitFor("listening") &&
               ServerProcess::waitForPort("127.0.0.1", srv.port, 5000);
    }
    std::vector<std::string> argv;
    if (c.peer == kOpenssl35) {
        if (!files.make())
            return false;
        cert = files.put(cert, "cert.pem");
        chain = files.put(chain, "chain.pem");
        key = files.put(key, "key.pem");
        argv = { "chroot", vorn_test::peerRoot() };
    }
    for (const std::string& a : { std::string("openssl"), std::string("s_server"), std::string("-accept"),
                                  std::to_string(srv.port), std::string("-4"), std::string("-cert"), cert,
                                  std::string("-key"), key, std::string("-cert_chain"), chain, std::string("-www"),
                                  std::string("-tls1_3"), std::string("-ciphersuites"), std::string(c.suites) })
        argv.push_back(a);
    if (*c.groups) {
        argv.push_back("-groups");
        argv.push_back(c.groups);
    }
    return srv.server.start(argv) && srv.waitFor("ACCEPT");
}

}  // namespace

TEST_P(Tls13Client, NegotiatesVerifiesAndCarriesData)
{
    const Case& c = GetParam();
    RootFiles files;
    TlsServer srv;
    ASSERT_TRUE(startPeer(srv, files, c)) << srv.server.output();
    RecordingLog rootLog;
    vorntest::TrustedRootScope roots(rootOf(c.pki, c.cert), rootLog);
    ASSERT_TRUE(roots.ok()) << rootLog.text;
    TlsSessionCache::clearAll();
    Opts<_clsTls> opts;
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = true;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text
                                                                                      << srv.server.output();
    EXPECT_STREQ(opts->m_tlsVersion.getString(), "TLS 1.3");
    EXPECT_STREQ(opts->m_tlsCipherSuite.getString(), c.suite);
    EXPECT_STREQ(opts->m_tlsKeyExchangeGroup.getString(), c.group);
    EXPECT_NE(log.text.find(std::string("D:certificateVerifyScheme=") + c.scheme), std::string::npos) << log.text;
    bool retried = log.text.find("HelloRetryRequest") != std::string::npos;
    // The first hello carries shares of the hybrid and x25519.
    const std::string group = c.group;
    EXPECT_EQ(retried, group != "x25519" && group != "X25519MLKEM768") << log.text;

    const bool echo = c.peer == kGnutls;
    std::string msg = echo ? std::string(40000, 'x') + "\n" : "GET / HTTP/1.0\r\n\r\n";
    StringBuffer out(msg.c_str());
    ASSERT_TRUE(st->SendString(out, 0, 3000, log, sp)) << log.text;
    DataBuffer in;
    while (in.getSize() < (echo ? msg.size() : 1) || !echo) {
        if (!st->receiveBytes2(in, 65536, 3000, sp, log))
            break;
    }
    std::string got((const char*)in.getData2(), in.getSize());
    if (echo) {
        EXPECT_EQ(got, msg);
    }
    else {
        EXPECT_NE(got.find("HTTP/1.0 200 ok"), std::string::npos) << got.substr(0, 200);
        EXPECT_NE(got.find(std::string("New, TLSv1.3, Cipher is ") + c.suite), std::string::npos) << got;
    }
    st->sockClose(true, true, 1000, log, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Peers, Tls13Client, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });
