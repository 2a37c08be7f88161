// Certificate paths end to end: chains made at test time by
// peers/make_path_chains.py (python's cryptography, RSA keys), presented by
// openssl s_server to a verified VnSocket that trusts only the chain's roots
// (VnTrustedRoots, TrustSystemCaRoots off), and by openssl s_client to the
// library's TLS server asking for a client certificate. One row per rule a
// certificate on a path must meet, per way of building a path (cross-signed
// loops, an expired cross-certificate beside its trusted root, intermediates
// out of order among unrelated ones, a trusted intermediate as the anchor, a
// path that name constraints forbid beside one they allow, a self-issued
// intermediate, 2,048 names against 2,048 constraints), and per choice the
// library keeps where stricter verifiers refuse. A refusal names its reason
// in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "TlsPeers.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "VnTrustedRoots.h"
#include "net/DnsCache.h"

using namespace vorn_test;

namespace {

// Chains of make_path_chains.py, each made on first use into one temporary
// directory for the test program.
class PathChains {
public:
    // The chain's directory, or empty when the script failed.
    static std::string get(const std::string& name)
    {
        static PathChains chains;
        auto it = chains.m_made.find(name);
        if (it != chains.m_made.end())
            return it->second;
        bool ran = false;
        std::string out =
            vorntest::runCommand("/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/tls/peers/make_path_chains.py' '" +
                                     chains.m_dir + "' '" + name + "' 2>&1",
                                 &ran);
        std::string dir = ran && out.find("ok") != std::string::npos ? chains.m_dir + "/" + name : std::string();
        if (dir.empty())
            std::fprintf(stderr, "make_path_chains.py %s: %s\n", name.c_str(), out.c_str());
        return chains.m_made[name] = dir;
    }

private:
    PathChains() : m_dir(vorntest::makeTempDir("vornpaths")) {}
    ~PathChains() { vorntest::removeTree(m_dir); }
    std::string m_dir;
    std::map<std::string, std::string> m_made;
};

bool exists(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f)
        std::fclose(f);
    return f != nullptr;
}

// A chain made and only its roots.pem trusted (TrustSystemCaRoots off)
// while the object lives.
class ChainUnderTest {
public:
    explicit ChainUnderTest(const char* chain) : dir(PathChains::get(chain))
    {
        m_roots.put_TrustSystemCaRoots(false);
        if (dir.empty())
            m_why = std::string("make_path_chains.py could not make ") + chain;
        else if (!m_roots.LoadCaCertsPem((dir + "/roots.pem").c_str()) || !m_roots.Activate())
            m_why = m_roots.lastErrorText();
    }
    ~ChainUnderTest()
    {
        m_roots.Deactivate();
        m_roots.put_TrustSystemCaRoots(true);
    }
    ChainUnderTest(const ChainUnderTest&) = delete;
    ChainUnderTest& operator=(const ChainUnderTest&) = delete;
    bool ok() const { return m_why.empty(); }
    const std::string& why() const { return m_why; }

    const std::string dir;

private:
    VnTrustedRoots m_roots;
    std::string m_why;
};

// A host name other than localhost reaches 127.0.0.1 through the library's
// DNS cache while the object lives; the name is still what the certificate
// is checked against.
class LoopbackName {
public:
    explicit LoopbackName(const std::string& host) : m_was(DnsCache::m_dnsCachingEnabled)
    {
        if (host == "localhost")
            return;
        DnsCache::m_dnsCachingEnabled = true;
        DnsCache::dnsCacheInsert(host.c_str(), "127.0.0.1");
    }
    ~LoopbackName()
    {
        DnsCache::dnsCacheClear();
        DnsCache::m_dnsCachingEnabled = m_was;
    }
    LoopbackName(const LoopbackName&) = delete;
    LoopbackName& operator=(const LoopbackName&) = delete;

private:
    bool m_was;
};

// The leaf, its key and (when there is one) chain.pem as a peer presents
// them: the arguments of s_server and s_client alike.
std::vector<std::string> presented(const std::string& dir)
{
    std::vector<std::string> a = { "-tls1_2", "-cipher", "DEFAULT:@SECLEVEL=0",
                                   "-cert", dir + "/leaf.pem", "-key", dir + "/leaf.key" };
    if (exists(dir + "/chain.pem")) {
        a.push_back("-cert_chain");
        a.push_back(dir + "/chain.pem");
    }
    return a;
}

struct PathCase {
    const char* name;
    const char* chain;
    bool ok;
    // What the log of a refusal holds: the reason's stable words (the
    // extension or the bound it names, the line of today's log for the same
    // failure).
    std::vector<std::string> why;
    // The name connected to, which the certificate is checked against.
    const char* host = "localhost";
};

// The row's name, for the test's name and its failures.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

// An extension no verifier knows, which the chains mark critical.
const char* const kUnknownOid = "1.3.6.1.4.1.55738.666.1";

// Rules a certificate on a path meets by its place on it.
const PathCase kRules[] = {
    { "Good", "good", true, {} },
    { "UnknownCriticalExtensionInTheLeaf", "unknown-critical-leaf", false, { kUnknownOid } },
    { "UnknownCriticalExtensionInAnIntermediate", "unknown-critical-intermediate", false, { kUnknownOid } },
    { "UnknownCriticalExtensionInTheRoot", "unknown-critical-root", false, { kUnknownOid } },
    { "CriticalAuthorityInfoAccessUnreadable", "critical-aia-malformed", false, { "authorityInfoAccess" } },
    { "AuthorityInfoAccessUnreadable", "aia-malformed", false, { "authorityInfoAccess" } },
    { "AuthorityInfoAccessReadable", "aia-good", true, {} },
    { "KeyCertSignWithoutCaTrue", "leaf-keycertsign", false, { "keyUsage" } },
    { "LeafWithCaTrue", "leaf-ca-true", false, { "basicConstraints" } },
    { "IntermediateBasicConstraintsNotCritical", "int-bc-noncritical", false, { "basicConstraints" } },
    { "RootBasicConstraintsNotCritical", "root-bc-noncritical", false, { "basicConstraints" } },
    { "NameConstraintsInTheLeafCritical", "nc-in-leaf-critical", false, { "nameConstraints" } },
    { "NameConstraintsInTheLeafNotCritical", "nc-in-leaf-noncritical", false, { "nameConstraints" } },
    { "NameConstraintsNotCritical", "nc-noncritical", false, { "nameConstraints" } },
    { "DnsNameWithALeadingPeriodUnderAConstraint", "nc-san-leading-period", false,
      { "name constraints", "DNS:.example.com" }, "foo.example.com" },
    { "EmailAddressWithoutLocalPartUnderAConstraint", "nc-email-no-local-part", false,
      { "name constraints", "email:@example.com" } },
    { "EmailAddressWithTwoAtSignsUnderAConstraint", "nc-email-two-at-signs", false,
      { "name constraints", "user@host@example.com" } },
    { "EmailAddressUnderAConstraint", "nc-email-good", true, {} },
    { "DnsConstraintWithALeadingPeriod", "nc-constraint-leading-period", false, { "name constraints" },
      "foo.example.com" },
    { "AuthorityKeyIdentifierCritical", "aki-critical", false, { "authorityKeyIdentifier" } },
    { "SubjectKeyIdentifierCritical", "ski-critical", false, { "subjectKeyIdentifier" } },
    { "RootAuthorityKeyIdentifierWithoutKeyIdentifier", "root-aki-without-keyid", false, { "authorityKeyIdentifier" } },
    { "PolicyConstraintsNotCritical", "pc-noncritical", false, { "policyConstraints" } },
    { "EmptySubjectSubjectAltNameNotCritical", "empty-subject-san-noncritical", false, { "subjectAltName" } },
    { "EmptySubjectSubjectAltNameCritical", "empty-subject-san-critical", true, {} },
    { "SubjectAltNameCriticalBesideASubject", "san-critical-with-subject", false, { "subjectAltName" } },
    { "SerialOf21Octets", "serial-21-octets", false, { "serialNumber" } },
    { "SerialOf20Octets", "serial-20-octets", true, {} },
};

// Ways of building a path from what a server sends and what is trusted.
const PathCase kPaths[] = {
    { "CrossSignedLoopWithATrustedCa", "cross-loop", true, {} },
    { "CrossSignedLoopWithNothingTrusted", "cross-loop-untrusted", false,
      { "Unable to build certificate chain to root." } },
    { "ExpiredCrossCertificateBesideItsTrustedRoot", "expired-cross-beside-root", true, {} },
    { "IntermediatesInOrder", "deep-in-order", true, {} },
    { "IntermediatesReversed", "deep-reversed", true, {} },
    { "IntermediatesShuffledAmongUnrelatedOnes", "deep-shuffled", true, {} },
    { "UnrelatedCertificateWithAnUnknownCriticalExtension", "unrelated-unknown-critical", true, {} },
    { "TrustedIntermediateAsTheAnchor", "trusted-intermediate", true, {} },
    { "PathForbiddenByNameConstraintsBesideAnAllowedOne", "forbidden-alternate-path", true, {} },
    { "OnlyPathForbiddenByNameConstraints", "forbidden-only-path", false,
      { "A name is excluded by the issuer's name constraints.", "DNS:localhost" } },
    { "SelfIssuedIntermediate", "self-issued-intermediate", true, {} },
};

// What the library keeps accepting where stricter verifiers refuse.
const PathCase kKept[] = {
    { "CommonNameWithoutSubjectAltName", "cn-without-san", true, {} },
    { "Version1Leaf", "version1-leaf", true, {} },
    { "NoKeyIdentifiers", "no-key-identifiers", true, {} },
    { "NoExtendedKeyUsage", "no-eku", true, {} },
    { "AnyExtendedKeyUsage", "any-eku", true, {} },
    { "CriticalExtendedKeyUsage", "critical-eku", true, {} },
    { "ExtendedKeyUsageOnTheRoot", "eku-on-root", true, {} },
    { "Rsa1024Leaf", "rsa1024-leaf", true, {} },
    { "Rsa2052Root", "rsa2052-root", true, {} },
    { "DsaRoot", "dsa-root", true, {} },
    { "SerialZero", "serial-zero", true, {} },
    { "WildcardOverAMultiLabelPublicSuffix", "wildcard-multi-label-suffix", true, {}, "example.co.uk" },
    { "RootAuthorityKeyIdentifierWithIssuerAndSerial", "root-aki-issuer-and-serial", true, {} },
};

class CertPaths : public ::testing::TestWithParam<PathCase> {};

// Connects to s_server presenting the chain; the result and the log.
bool connectTo(const PathCase& c, const std::string& dir, std::string& log, int& failReason, double& ms)
{
    TlsServer srv;
    srv.port = ServerProcess::freePort();
    std::vector<std::string> argv = { "openssl", "s_server", "-accept", std::to_string(srv.port), "-4", "-www" };
    for (const std::string& a : presented(dir))
        argv.push_back(a);
    if (!srv.server.start(argv) || !srv.waitFor("ACCEPT")) {
        log = "s_server did not start: " + srv.server.output();
        return false;
    }
    LoopbackName name(c.host);
    VnSocket s;
    auto start = std::chrono::steady_clock::now();
    bool ok = s.Connect(c.host, srv.port, true, 20000);
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    log = s.lastErrorText();
    failReason = s.get_ConnectFailReason();
    s.Close(1000);
    return ok;
}

void expectVerdict(const PathCase& c, bool ok, const std::string& log, const char* refusalLine)
{
    EXPECT_EQ(ok, c.ok) << (c.ok ? "a good chain was refused" : "a chain to refuse was accepted") << "\n" << log;
    if (c.ok || ok)
        return;
    EXPECT_NE(log.find(refusalLine), std::string::npos) << refusalLine << "\n" << log;
    for (const std::string& part : c.why)
        EXPECT_NE(log.find(part), std::string::npos) << "the reason should name: " << part << "\n" << log;
}

}  // namespace

TEST_P(CertPaths, ThroughAVerifiedConnection)
{
    const PathCase& c = GetParam();
    ChainUnderTest chain(c.chain);
    ASSERT_TRUE(chain.ok()) << chain.why();
    std::string log;
    int reason = 0;
    double ms = 0;
    bool ok = connectTo(c, chain.dir, log, reason, ms);
    expectVerdict(c, ok, log, "SSL server certificate verification failed.");
    if (!ok && !c.ok) {
        EXPECT_EQ(reason, 106) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, CertPaths, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Paths, CertPaths, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Kept, CertPaths, ::testing::ValuesIn(kKept),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

// 2,048 subjectAltNames against 2,048 excluded subtrees are 4 million
// comparisons: the verification stops at its bound of name-constraint
// comparisons and says so, instead of spending them.
TEST(CertPathWork, NameConstraintComparisonsAreBounded)
{
    PathCase c{ "NameConstraints2048x2048", "nc-2048x2048", false, { "limit" } };
    ChainUnderTest chain(c.chain);
    ASSERT_TRUE(chain.ok()) << chain.why();
    std::string log;
    int reason = 0;
    double ms = 0;
    bool ok = connectTo(c, chain.dir, log, reason, ms);
    std::printf("2,048 names against 2,048 name constraints: connection and verification took %.0f ms\n", ms);
    RecordProperty("connectMs", static_cast<int>(ms));
    expectVerdict(c, ok, log, "SSL server certificate verification failed.");
    EXPECT_NE(log.find("name constraints"), std::string::npos) << log;
}

// ---- the library's TLS server checking a client's chain ----

namespace {

struct ClientCase {
    const char* name;
    const char* chain;
    // The CA the server names in its CertificateRequest.
    const char* caDn;
    bool ok;
    std::vector<std::string> why;
};

const ClientCase kClientCases[] = {
    { "Good", "good-client", "CN=Path Test Root", true, {} },
    { "LeafWithCaTrue", "leaf-ca-true", "CN=Path Test Root", false, { "basicConstraints" } },
    { "KeyCertSignWithoutCaTrue", "leaf-keycertsign-client", "CN=Path Test Root", false, { "keyUsage" } },
    { "ServerAuthOnly", "server-auth-only", "CN=Path Test Root", false,
      { "The client certificate is not for client use: its extendedKeyUsage does not include clientAuth." } },
    { "IntermediatesShuffledAmongUnrelatedOnes", "deep-shuffled-client", "CN=Path Test Root", true, {} },
    { "TrustedIntermediateAsTheAnchor", "trusted-intermediate-client", "CN=Path Test Intermediate", true, {} },
};

void PrintTo(const ClientCase& c, std::ostream* os)
{
    *os << c.name;
}

class ClientCertPaths : public ::testing::TestWithParam<ClientCase> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

}  // namespace

TEST_P(ClientCertPaths, ThroughTheLibrarysServer)
{
    const ClientCase& c = GetParam();
    ChainUnderTest chain(c.chain);
    ASSERT_TRUE(chain.ok()) << chain.why();
    VnCert serverCert;
    ASSERT_TRUE(serverCert.LoadPfxFile(vorntest::TestPki::path("server.pfx").c_str(), "secret"))
        << serverCert.lastErrorText();
    VnSocket listener;
    ASSERT_TRUE(listener.AddSslAcceptableClientCaDn(c.caDn));
    ASSERT_TRUE(listener.InitSslServer(serverCert)) << listener.lastErrorText();
    ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();

    std::vector<std::string> argv = { "openssl", "s_client", "-connect",
                                      "127.0.0.1:" + std::to_string(listener.get_ListenPort()) };
    for (const std::string& a : presented(chain.dir))
        argv.push_back(a);
    ServerProcess client;
    ASSERT_TRUE(client.start(argv));
    VnSocket* conn = listener.AcceptNextConnection(30000);
    std::string log = listener.lastErrorText();
    bool ok = conn && conn->get_NumReceivedClientCerts() > 0;
    if (conn)
        conn->Close(1000);
    delete conn;
    expectVerdict({ c.name, c.chain, c.ok, c.why }, ok, log + client.output(),
                  "The client certificate chain did not validate.");
}

INSTANTIATE_TEST_SUITE_P(Chains, ClientCertPaths, ::testing::ValuesIn(kClientCases),
                         [](const ::testing::TestParamInfo<ClientCase>& i) { return std::string(i.param.name); });
