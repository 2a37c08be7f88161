// The checks a TLS client makes of the chain a real server (openssl
// s_server, gnutls-serv for DHE) sends, beyond signatures and dates, with
// forged and constrained chains made by openssl at test time
// (peers/make_chain_pki.sh): issuers that are no CA (CA:FALSE, no
// basicConstraints), may not sign certificates or have an unreadable
// keyUsage, pathLenConstraint, name constraints (dNSName and iPAddress,
// permitted and excluded, the common name the host check uses), a NUL
// inside a name, a certificate not for server use or not for the key
// exchange negotiated; openssl verify judges the same files. Then what
// becomes a trust anchor: a certificate a server sent and GetSslServerCert
// kept, a root in the object's store, the system CA bundle; a client
// certificate without its key; a second validation on one engine; and an
// issuer chosen by its key when another certificate carries its name.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TlsPeers.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "cert/Certificate.h"
#include "cert/SysTrustedRoots.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "frame/api/VnSettings.h"
#include "tls/TlsHandshakeMessages.h"
#include "tls/TlsProtocol.h"

using namespace vorn_test;

namespace {

const char* const kDefaultBundle = "/etc/ssl/certs/ca-certificates.crt";

// The chains of make_chain_pki.sh in a temporary directory, made once.
class ChainPki {
public:
    static const std::string& dir()
    {
        static ChainPki pki;
        return pki.m_dir;
    }
    static std::string path(const std::string& name) { return dir() + "/" + name; }
    static bool ok() { return !dir().empty(); }

private:
    ChainPki()
    {
        if (!vorntest::TestPki::ok())
            return;
        std::string d = vorntest::makeTempDir("vornchain");
        bool ran = false;
        std::string out = vorntest::runCommand("bash '" VORN_SOURCE_DIR "/tests/tls/peers/make_chain_pki.sh' '" + d +
                                                   "' '" + vorntest::TestPki::dir() + "' 2>&1",
                                               &ran);
        if (ran && out.find("ok") != std::string::npos)
            m_dir = d;
        else
            vorntest::removeTree(d);
    }
    ~ChainPki()
    {
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string m_dir;
};

// Makes the certificates of a PEM file trusted roots of the process.
void trustPem(const std::string& file)
{
    SystemCertsHolder h;
    XString path, none;
    LogNull log;
    path.setFromUtf8(file.c_str());
    h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log);
    for (int i = 0; i < h.getSystemCertsPtr()->getNumCerts(); ++i) {
        Certificate* c = h.getSystemCertsPtr()->getCert(i);
        TrustedRoots::addCertificate(c, log);
        c->decRefCount();
    }
}

// A server sending <name>.pem and <name>-chain.pem of the chain PKI: openssl
// s_server (RSA key exchange, this openssl has no DHE) or gnutls-serv
// offering only DHE_RSA (told not to judge the key usage itself).
bool startPeer(TlsServer& srv, const std::string& name, bool dhe)
{
    std::string cert = ChainPki::path(name + ".pem"), chain = ChainPki::path(name + "-chain.pem");
    std::string key = ChainPki::path("server.key");
    if (!dhe) {
        srv.port = ServerProcess::freePort();
        // RSA key transport, the exchange whose keyUsage rule the cases test.
        return srv.server.start({ "openssl", "s_server", "-accept", std::to_string(srv.port), "-4", "-www", "-tls1_2",
                                  "-cipher", "kRSA:@SECLEVEL=0", "-cert", cert, "-key", key, "-cert_chain", chain }) &&
               srv.waitFor("ACCEPT");
    }
    std::string both = srv.server.writeFile("both.pem", std::string());
    vorntest::runCommand("cat '" + cert + "' '" + chain + "' > '" + both + "'");
    srv.port = ServerProcess::freePort();
    return srv.server.start({ "env", "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null", "gnutls-serv", "--echo", "-p",
                              std::to_string(srv.port), "--x509certfile", both, "--x509keyfile", key,
                              "--priority=NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA:"
                              "%DEBUG_ALLOW_KEY_USAGE_VIOLATIONS" }) &&
           srv.waitFor("listening") && ServerProcess::waitForPort("127.0.0.1", srv.port, 5000);
}

// openssl verify of the same files for a TLS server at host.
bool opensslVerifies(const std::string& name, const std::string& host)
{
    bool ip = host.find_first_not_of("0123456789.") == std::string::npos;
    bool ok = false;
    vorntest::runCommand("openssl verify -CAfile '" + ChainPki::path("ca.pem") + "' -untrusted '" +
                             ChainPki::path(name + "-chain.pem") + "' -purpose sslserver " +
                             (ip ? "-verify_ip " : "-verify_hostname ") + host + " '" +
                             ChainPki::path(name + ".pem") + "' >/dev/null 2>&1",
                         &ok);
    return ok;
}

class ChainChecksBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ChainPki::ok())
            GTEST_SKIP() << "openssl could not make the chain PKI";
        trustPem(ChainPki::path("ca.pem"));
    }
    void TearDown() override
    {
        TrustedRoots::removeAll();
        VnSettings::m_trustSystemCaRoots = true;
    }
};

struct ChainCase {
    const char* name;
    const char* cert;   // <cert>.pem, sent with <cert>-chain.pem
    const char* host;   // the name connected to
    bool dhe;           // gnutls-serv with DHE_RSA, else s_server with RSA key exchange
    bool ok;
    const char* lines;  // lines the log must hold, separated by '|'
    int openssl;        // what openssl verify says: 1 passes, 0 fails, -1 not compared
    // TLS 1.2 only: a TLS 1.3 server sends no chain whose signatures the
    // client's signature_algorithms_cert leaves out.
    bool tls12 = false;
};

const ChainCase kChainCases[] = {
    { "GoodChain", "good", "localhost", false, true, "", 1 },
    { "RsaPssSha256Leaf", "pss256", "localhost", false, true, "", 1 },
    { "RsaPssSha512Leaf", "pss512", "localhost", false, true, "", 1 },
    { "RsaPssSha1Leaf", "pss1", "localhost", false, false, "E:Unsupported RSASSA-PSS parameters.", -1, true },
    { "CaFalseIssuer", "ee-issued", "localhost", false, false,
      "E:The issuer is not a CA: its basicConstraints does not say CA:TRUE.|D:issuerDN=O=Chain Test, CN=ee.test", 0 },
    { "IssuerWithoutBasicConstraints", "nobc-leaf", "localhost", false, false,
      "E:The issuer is not a CA: its basicConstraints does not say CA:TRUE.", 0 },
    { "IssuerKeyUsageWithoutCertSign", "noksign-leaf", "localhost", false, false,
      "E:The issuer's key usage does not include certificate signing.", 0 },
    { "IssuerKeyUsageUnreadable", "badku-leaf", "localhost", false, false,
      "E:An extension of the issuer's certificate cannot be read.|D:extension=keyUsage", 0 },
    { "PathLenZeroBrokenByAnIntermediate", "pl0-deep", "localhost", false, false,
      "E:Path length exceeded: the issuer's pathLenConstraint allows fewer CAs below it.|D:pathLenConstraint=0|"
      "D:numCAsBelow=1",
      0 },
    { "PathLenZeroDirect", "pl0-direct", "localhost", false, true, "", 1 },
    { "NameConstraintsInside", "nc-in", "127.0.0.1", false, true, "", 1 },
    { "NameConstraintsDnsNotPermitted", "nc-dns-out", "127.0.0.1", false, false,
      "E:A name is not permitted by the issuer's name constraints.|D:name=DNS:www.evil.test", 0 },
    { "NameConstraintsDnsExcluded", "nc-dns-excluded", "127.0.0.1", false, false,
      "E:A name is excluded by the issuer's name constraints.|D:name=DNS:x.bad.good.test", 0 },
    { "NameConstraintsIpNotPermitted", "nc-ip-out", "127.0.0.1", false, false,
      "E:A name is not permitted by the issuer's name constraints.|D:name=IP:10.1.2.3", 0 },
    { "NameConstraintsIpExcluded", "nc-ip-excluded", "127.0.0.1", false, false,
      "E:A name is excluded by the issuer's name constraints.|D:name=IP:127.0.0.2", 0 },
    // *.good.test matches bad.good.test in the host check, which is
    // excluded; openssl compares the wildcard as text and lets it pass.
    { "NameConstraintsWildcardOverAnExcludedName", "nc-wild", "127.0.0.1", false, false,
      "E:A name is excluded by the issuer's name constraints.|D:name=DNS:*.good.test", -1 },
    // The CN stands in for a dNSName in the host check, so the dNSName
    // constraints hold for it; openssl skips a CN without a dot.
    { "NameConstraintsOnTheCommonName", "nc-cn", "localhost", false, false,
      "E:A name is not permitted by the issuer's name constraints.|D:name=DNS:localhost", -1 },
    { "NulInDnsName", "nulsan", "localhost", false, false,
      "E:The server certificate was not issued for the host name.", 0 },
    { "NulInCommonName", "nulcn", "localhost", false, false,
      "E:The server certificate was not issued for the host name.", 0 },
    { "ClientAuthOnly", "clientonly", "localhost", false, false,
      "E:The server certificate is not for server use: its extendedKeyUsage does not include serverAuth.", 0 },
    { "SignOnlyKeyWithRsaKeyExchange", "kusign", "localhost", false, false,
      "E:The server certificate is not for server use: its keyUsage does not include keyEncipherment, which RSA "
      "key exchange needs.",
      -1 },
    { "SignOnlyKeyWithDhe", "kusign", "localhost", true, true, "", -1 },
    { "EncipherOnlyKeyWithDhe", "kuenc", "localhost", true, false,
      "E:The server certificate is not for server use: its keyUsage does not include digitalSignature, which "
      "a signed (DHE or ECDHE) key exchange needs.",
      -1 },
    { "EncipherOnlyKeyWithRsaKeyExchange", "kuenc", "localhost", false, true, "", -1 },
};

class ChainChecks : public ChainChecksBase, public ::testing::WithParamInterface<ChainCase> {};

std::vector<std::string> splitLines(const std::string& s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t bar = s.find('|', pos);
        out.push_back(s.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos));
        if (bar == std::string::npos)
            break;
        pos = bar + 1;
    }
    return out;
}

}  // namespace

TEST_P(ChainChecks, AgainstARealServer)
{
    const ChainCase& c = GetParam();
    if (c.openssl >= 0) {
        EXPECT_EQ(opensslVerifies(c.cert, c.host), c.openssl == 1) << "openssl verify of " << c.cert;
    }
    TlsServer srv;
    ASSERT_TRUE(startPeer(srv, c.cert, c.dhe)) << srv.server.output();
    Opts<_clsTls> opts;
    if (c.tls12)
        opts->m_sslProtocol = 33;
    RecordingLog log;
    TlsStack st;
    SocketParams sp(nullptr);
    bool ok = st->socket2Connect(c.host, srv.port, true, *opts, 5000, sp, log);
    EXPECT_EQ(ok, c.ok) << log.text;
    EXPECT_EQ(std::string(opts->m_tlsCipherSuite.getString()).find("DHE_RSA") != std::string::npos, c.dhe)
        << opts->m_tlsCipherSuite.getString() << ": not the key exchange the case is about";
    EXPECT_EQ(st->getRemoteServerCertVerified(), c.ok);
    if (!c.ok) {
        EXPECT_EQ(sp.m_connectFailReason, 106u);
        EXPECT_TRUE(log.has("E:SSL server certificate verification failed.")) << log.text;
    }
    for (const std::string& line : splitLines(c.lines))
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text;
}

INSTANTIATE_TEST_SUITE_P(Forged, ChainChecks, ::testing::ValuesIn(kChainCases),
                         [](const ::testing::TestParamInfo<ChainCase>& i) { return std::string(i.param.name); });

// ---- trust anchors ----

class TrustAnchors : public ChainChecksBase {};

// A self-signed certificate that a server sent, kept by GetSslServerCert
// while verification was off, is no root for the object later: neither
// when the same certificate comes from another server, nor for another
// self-signed one.
TEST_F(TrustAnchors, ACertificateKeptByGetSslServerCertIsNoRoot)
{
    TlsServer first, again, other;
    ASSERT_TRUE(first.startOpenssl("selfsigned.pem", "selfsigned.key", { "-www" })) << first.server.output();
    ASSERT_TRUE(again.startOpenssl("selfsigned.pem", "selfsigned.key", { "-www" })) << again.server.output();
    other.port = ServerProcess::freePort();
    ASSERT_TRUE(other.server.start({ "openssl", "s_server", "-accept", std::to_string(other.port), "-4", "-www",
                                     "-cert", ChainPki::path("selfsigned2.pem"), "-key",
                                     ChainPki::path("selfsigned2.key") }) &&
                other.waitFor("ACCEPT"));

    VnSocket s;
    s.put_RequireSslCertVerify(false);
    ASSERT_TRUE(s.Connect("localhost", first.port, true, 5000)) << s.lastErrorText();
    VnCert* seen = s.GetSslServerCert();
    ASSERT_TRUE(seen) << s.lastErrorText();
    EXPECT_TRUE(seen->get_IsRoot());
    delete seen;
    s.Close(1000);

    s.put_RequireSslCertVerify(true);
    for (int port : { again.port, other.port, first.port }) {
        SCOPED_TRACE(port);
        EXPECT_FALSE(s.Connect("localhost", port, true, 5000));
        std::string text = s.lastErrorText();
        EXPECT_NE(text.find("Unable to build certificate chain to root.\n"), std::string::npos) << text;
        EXPECT_NE(text.find("To trust a private CA, activate the CA's root certificate with VnTrustedRoots, or turn "
                            "off RequireSslCertVerify to connect without verifying the server."),
                  std::string::npos)
            << text;
        EXPECT_EQ(s.get_ConnectFailReason(), 106);
        s.Close(1000);
    }
}

// The system CA bundle is an anchor while TrustSystemCaRoots is on; a
// root the application put into the object's store never is.
TEST_F(TrustAnchors, TheSystemCaBundleAndTheObjectsStore)
{
    TrustedRoots::removeAll();
    std::string bundle = ChainPki::path("bundle.pem");
    vorntest::runCommand("cat '" + ChainPki::path("ca.pem") + "' > '" + bundle + "'");
    struct BundleScope {
        explicit BundleScope(const std::string& p) { SysTrustedRoots::setBundlePath(p.c_str()); }
        ~BundleScope() { SysTrustedRoots::setBundlePath(kDefaultBundle); }
    };
    TlsServer srv;
    ASSERT_TRUE(startPeer(srv, "good", false)) << srv.server.output();
    struct Case {
        const char* name;
        bool bundle;
        bool trustSystem;
        bool rootInStore;
        bool ok;
        const char* line;
    } cases[] = {
        { "RootInTheBundle", true, true, false, true, "I:Found issuer in system certs." },
        { "BundleNotTrusted", true, false, false, false,
          "I:Ignoring the root cert found in the system certificates because TrustSystemCaRoots is false." },
        { "RootInTheStoreOnly", false, true, true, false, "E:The root certificate of the chain is not trusted." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BundleScope scope(c.bundle ? bundle : ChainPki::path("no-such-bundle.pem"));
        VnSettings::m_trustSystemCaRoots = c.trustSystem;
        Opts<_clsTls> opts;
        RecordingLog log;
        log.m_verbose = true;
        if (c.rootInStore) {
            XString path, none;
            path.setFromUtf8(ChainPki::path("ca.pem").c_str());
            ASSERT_TRUE(opts->getSystemCertsPtr()->addPemSource(path, none, nullptr, log));
        }
        TlsStack st;
        SocketParams sp(nullptr);
        EXPECT_EQ(st->socket2Connect("localhost", srv.port, true, *opts, 5000, sp, log), c.ok) << log.text;
        EXPECT_TRUE(log.has(c.line)) << c.line << "\n" << log.text;
    }
}

// A client certificate is one with its private key: without the key
// SetSslClientCert refuses it and sets no chain.
TEST_F(TrustAnchors, SetSslClientCertWantsThePrivateKey)
{
    VnCert cert;
    ASSERT_TRUE(cert.LoadFromFile(vorntest::TestPki::path("client.pem").c_str()));
    VnSocket s;
    EXPECT_FALSE(s.SetSslClientCert(cert));
    EXPECT_NE(std::string(s.lastErrorText()).find("The client certificate has no private key."), std::string::npos)
        << s.lastErrorText();
    std::vector<unsigned char> key = vorntest::readFile(vorntest::TestPki::path("client.key"));
    ASSERT_TRUE(cert.SetPrivateKeyPem(std::string(key.begin(), key.end()).c_str())) << cert.lastErrorText();
    EXPECT_TRUE(s.SetSslClientCert(cert)) << s.lastErrorText();
}

// ---- validation run again on one engine (as after a renegotiation) ----

namespace {

TlsCertificates* certsOf(const std::vector<std::string>& pems)
{
    TlsCertificates* m = TlsCertificates::createNewObject();
    LogNull log;
    for (const std::string& f : pems) {
        SystemCertsHolder h;
        XString path, none;
        path.setFromUtf8(f.c_str());
        h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log);
        for (int i = 0; i < h.getSystemCertsPtr()->getNumCerts(); ++i) {
            Certificate* c = h.getSystemCertsPtr()->getCert(i);
            m->m_certs.appendObject(VornX509Holder::createFromX509(&c->x509(), log));
            c->decRefCount();
        }
    }
    return m;
}

}  // namespace

TEST_F(TrustAnchors, ASecondValidationChecksTheNewChainAfresh)
{
    TlsProtocol p;
    p.m_peerName.setString("localhost");
    SystemCertsHolder withInt, empty;
    XString intPath, none;
    intPath.setFromUtf8(ChainPki::path("int.pem").c_str());
    RecordingLog log;
    ASSERT_TRUE(withInt.getSystemCertsPtr()->addPemSource(intPath, none, nullptr, log));

    // The server sent only its certificate; the store gave the intermediate.
    p.m_serverCertificates = certsOf({ ChainPki::path("good.pem") });
    EXPECT_TRUE(p.validateServerCerts(withInt.getSystemCertsPtr(), log)) << log.text;
    EXPECT_EQ(p.getNumServerCerts(), 3);
    // Again on the same handshake, now without that intermediate: the chain
    // completed before is not reused.
    log.clear();
    EXPECT_FALSE(p.validateServerCerts(empty.getSystemCertsPtr(), log));
    EXPECT_TRUE(log.hasPrefix("D:issuerDN_notFound=")) << log.text;
    EXPECT_EQ(p.getNumServerCerts(), 1);

    // A new certificate list, as a renegotiation brings: a forged one fails,
    // a good one passes again, each judged on its own.
    delete p.m_serverCertificates;
    p.m_serverCertificates = certsOf({ ChainPki::path("ee-issued.pem"), ChainPki::path("ee-issued-chain.pem") });
    log.clear();
    EXPECT_FALSE(p.validateServerCerts(empty.getSystemCertsPtr(), log));
    EXPECT_TRUE(log.has("E:The issuer is not a CA: its basicConstraints does not say CA:TRUE.")) << log.text;
    delete p.m_serverCertificates;
    p.m_serverCertificates = certsOf({ ChainPki::path("good.pem"), ChainPki::path("good-chain.pem") });
    log.clear();
    EXPECT_TRUE(p.validateServerCerts(empty.getSystemCertsPtr(), log)) << log.text;
    EXPECT_TRUE(p.validateServerCerts(empty.getSystemCertsPtr(), log)) << log.text;
    EXPECT_EQ(p.getNumServerCerts(), 3);
}

// A certificate with the intermediate's name but another key, put into the
// store first (as a server may have sent it), does not hide the real one.
TEST_F(TrustAnchors, TheIssuerIsTheOneWhoseKeySigned)
{
    TlsProtocol p;
    p.m_peerName.setString("localhost");
    SystemCertsHolder store;
    RecordingLog log;
    for (const char* f : { "impostor-int.pem", "int.pem" }) {
        XString path, none;
        path.setFromUtf8(ChainPki::path(f).c_str());
        ASSERT_TRUE(store.getSystemCertsPtr()->addPemSource(path, none, nullptr, log, SystemCerts::kOriginChainOnly));
    }
    p.m_serverCertificates = certsOf({ ChainPki::path("good.pem") });
    EXPECT_TRUE(p.validateServerCerts(store.getSystemCertsPtr(), log)) << log.text;
    ASSERT_EQ(p.getNumServerCerts(), 3);
    StringBuffer dn;
    p.getServerCert(2, log)->getDN(true, false, dn, log);
    EXPECT_STREQ(dn.getString(), "C=US, O=Vorn Test, CN=Vorn Test Root CA");
}
