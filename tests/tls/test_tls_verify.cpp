// Server certificate checks after a client handshake against openssl
// s_server: a chain completed from the store or the trusted roots, and the
// failures with their reasons in the log: a wrong host name, an untrusted
// root, an expired certificate, a broken chain; with verification off the
// connection stands and the log still says what verification would find.
#include <gtest/gtest.h>

#include <string>

#include "TlsPeers.h"
#include "cert/Certificate.h"
#include "cert/SysTrustedRoots.h"
#include "cert/TrustedRoots.h"
#include "core/XString.h"
#include "frame/api/VnSettings.h"

using namespace vorn_test;

namespace {

// One row sets up both parameterized tests: once with verification required and once with it off.
// ok says whether verification should succeed, not whether the connection stands, since with
// verification off the connection is expected to stand for every row.
struct VerifyCase {
    const char* name;
    const char* cert;       // the server's certificate file
    const char* chain;      // sent after it (-cert_chain), or null
    const char* host;       // the name connected to
    const char* storePems;  // comma-separated files put into the client's store
    const char* rootPems;   // comma-separated files made trusted roots
    bool ok;
    const char* logLine;    // a line the log must hold
};

// Several rows differ from a neighbour in one input, so a failure points at that input.
// IntermediateFromTheStore and MissingIntermediate both send no chain and trust ca.pem; only
// int.pem in the store separates them. Rows that should verify leave logLine empty, because it is
// searched for only when ok is false.
const VerifyCase kCases[] = {
    { "ChainFromTheStore", "server.pem", "int.pem", "localhost", "", "ca.pem", true, "" },
    { "IpAddressName", "server.pem", "int.pem", "127.0.0.1", "", "ca.pem", true, "" },
    { "IntermediateFromTheStore", "server.pem", nullptr, "localhost", "int.pem", "ca.pem", true, "" },
    { "WrongHostName", "wronghost.pem", "int.pem", "localhost", "", "ca.pem", false,
      "E:The server certificate was not issued for the host name." },
    { "UntrustedRoot", "server.pem", "int.pem", "localhost", "", "", false, "D:issuerDN_notFound=" },
    // A root the application put into the object's store is no trust anchor.
    { "RootOnlyInTheStore", "server.pem", "int.pem", "localhost", "ca.pem", "", false,
      "E:The root certificate of the chain is not trusted." },
    { "UntrustedSelfSigned", "selfsigned.pem", nullptr, "localhost", "", "", false,
      "E:The root certificate of the chain is not trusted." },
    { "Expired", "expired.pem", "int.pem", "localhost", "", "ca.pem", false, "D:expiredCert=CN=localhost" },
    { "MissingIntermediate", "server.pem", nullptr, "localhost", "", "ca.pem", false,
      "D:issuerDN_notFound=C=US, O=Vorn Test, CN=Vorn Test Intermediate CA" },
};

// A skip in SetUp keeps the test body from running, but TearDown still runs, so it must cope with
// a case that added no roots.
class Verify : public ::testing::TestWithParam<VerifyCase> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
    // The trusted roots are shared by the whole process, not held by a connection. Without this,
    // ca.pem from one row would still be trusted when UntrustedRoot or RootOnlyInTheStore runs,
    // and those would verify.
    void TearDown() override { TrustedRoots::removeAll(); }
};

// Swaps the last four characters for the key extension: "server.pem" has 10, the first 6 are kept,
// giving "server.key". The extension itself is not checked, so a certificate file in the table
// needs a four-character one and a key file of the same base name beside it.
std::string keyOf(const std::string& certFile) { return certFile.substr(0, certFile.size() - 4) + ".key"; }

bool startServer(TlsServer& srv, const char* cert, const char* chain)
{
    // The server is held to TLS 1.2, so every row runs the same protocol version.
    std::vector<std::string> args = { "-www", "-tls1_2" };
    // With a null chain the server sends its own certificate alone, and the client has to find the
    // issuer elsewhere.
    if (chain) {
        args.push_back("-cert_chain");
        args.push_back(vorntest::TestPki::path(chain));
    }
    return srv.startOpenssl(cert, keyOf(cert), args);
}

// Adds the certificates of each comma-separated PEM file to the store.
void addPems(SystemCerts& store, const char* list, RecordingLog& log)
{
    // For "a.pem,b.pem" the first pass finds the comma at 5, takes "a.pem" and moves pos to 6; the
    // second finds no comma, takes the rest and stops. An empty list does not enter the loop,
    // which is how rows with "" add nothing.
    std::string s(list);
    size_t pos = 0;
    while (pos < s.size()) {
        size_t comma = s.find(',', pos);
        std::string f = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        XString path, none;
        path.setFromUtf8(vorntest::TestPki::path(f.c_str()).c_str());
        store.addPemSource(path, none, nullptr, log);
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
}

// Fills the store belonging to these options, so it has to run before the connect that uses them.
void fillStore(_clsTls& opts, const char* list, RecordingLog& log) { addPems(*opts.getSystemCertsPtr(), list, log); }

// The holder serves only to parse the PEM files; it is gone on return, while the roots stay in
// force until removeAll.
void trustRoots(const char* list, RecordingLog& log)
{
    SystemCertsHolder h;
    addPems(*h.getSystemCertsPtr(), list, log);
    for (int i = 0; i < h.getSystemCertsPtr()->getNumCerts(); ++i) {
        // getCert hands out a counted reference, which is released once the certificate has been
        // added to the roots.
        Certificate* c = h.getSystemCertsPtr()->getCert(i);
        TrustedRoots::addCertificate(c, log);
        c->decRefCount();
    }
}

}  // namespace

// Leaves RequireSslCertVerify at its default, so the failing rows also show that verification is
// required unless switched off.
TEST_P(Verify, RequiredVerification)
{
    const VerifyCase& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, c.cert, c.chain)) << srv.server.output();
    Opts<_clsTls> opts;
    RecordingLog log;
    fillStore(*opts, c.storePems, log);
    trustRoots(c.rootPems, log);
    TlsStack st;
    SocketParams sp(nullptr);
    bool ok = st->socket2Connect(c.host, srv.port, true, *opts, 5000, sp, log);
    EXPECT_EQ(ok, c.ok) << log.text;
    EXPECT_EQ(st->getRemoteServerCertVerified(), c.ok);
    if (!c.ok) {
        // The reason code and the general messages are the same for every failing row, whatever
        // the cause. Only logLine tells an expired certificate from a wrong host name.
        EXPECT_EQ(sp.m_connectFailReason, 106u);
        EXPECT_NE(log.text.find("E:SSL server certificate verification failed."), std::string::npos) << log.text;
        EXPECT_NE(log.text.find("E:Server certificate verification failed. (3)"), std::string::npos);
        EXPECT_NE(log.text.find(c.logLine), std::string::npos) << c.logLine << "\n" << log.text;
        EXPECT_NE(log.text.find("D:ConnectFailReason=Server certificate validation failed"), std::string::npos);
    }
}

TEST_P(Verify, UnrequiredVerificationStillSaysWhatItFound)
{
    const VerifyCase& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, c.cert, c.chain)) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    RecordingLog log;
    fillStore(*opts, c.storePems, log);
    trustRoots(c.rootPems, log);
    TlsStack st;
    SocketParams sp(nullptr);
    ASSERT_TRUE(st->socket2Connect(c.host, srv.port, true, *opts, 5000, sp, log)) << log.text;
    // The connection stands either way here, so this flag is how a caller learns that the
    // certificate did not pass.
    EXPECT_EQ(st->getRemoteServerCertVerified(), c.ok);
    if (c.ok) {
        EXPECT_NE(log.text.find("I:The server certificate would pass verification."), std::string::npos) << log.text;
    }
    else {
        EXPECT_NE(log.text.find("I:The server certificate would fail verification (RequireSslCertVerify is off)."),
                  std::string::npos)
            << log.text;
        EXPECT_NE(log.text.find(c.logLine), std::string::npos) << c.logLine << "\n" << log.text;
    }
}

// Each row becomes one instance of both tests, so nine rows give eighteen. The row name becomes
// part of the test name, and googletest needs it unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Chains, Verify, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

// The server sends its certificate with the intermediate, so what these tests vary is the source
// of the root or the extra requirement, not the chain.
class VerifyRoots : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        // A fatal failure here also keeps the test body from running, so the tests can count on a
        // listening server.
        ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                     { "-www", "-cert_chain", vorntest::TestPki::path("int.pem") }))
            << srv.server.output();
    }
    void TearDown() override
    {
        TrustedRoots::removeAll();
        // The setting is static and one test turns it off; left that way, it would carry over into
        // later tests in the same process.
        VnSettings::m_trustSystemCaRoots = true;
    }
    // The caller passes the log and socket parameters in, so it can read the messages and the
    // failure reason afterwards.
    bool connect(_clsTls& opts, RecordingLog& log, SocketParams& sp, TlsStack& st)
    {
        return st->socket2Connect("localhost", srv.port, true, opts, 5000, sp, log);
    }
    TlsServer srv;
};

TEST_F(VerifyRoots, ARootInTrustedRootsIsEnough)
{
    DataBuffer der;
    std::vector<unsigned char> pem = vorntest::readFile(vorntest::TestPki::path("ca.pem"));
    // Used only to load the PEM file. The connection below gets fresh options whose store was not
    // given the root, so the root has to come from TrustedRoots.
    Opts<_clsTls> scratch;
    RecordingLog log;
    XString path, none;
    path.setFromUtf8(vorntest::TestPki::path("ca.pem").c_str());
    ASSERT_TRUE(scratch->getSystemCertsPtr()->addPemSource(path, none, nullptr, log));
    Certificate* ca = scratch->getSystemCertsPtr()->getCert(0);
    ASSERT_TRUE(ca);
    ASSERT_TRUE(TrustedRoots::addCertificate(ca, log));
    ca->decRefCount();

    Opts<_clsTls> opts;
    TlsStack st;
    SocketParams sp(nullptr);
    log.m_verbose = true;
    EXPECT_TRUE(connect(*opts, log, sp, st)) << log.text;
    EXPECT_NE(log.text.find("I:Found issuer in TrustedRoots."), std::string::npos) << log.text;
}

// RootOnlyInTheStore fails as well without touching the setting, so the refused connection alone
// proves little; the log message is what shows the setting at work.
TEST_F(VerifyRoots, TrustSystemCaRootsOffIgnoresTheStoresRoot)
{
    VnSettings::m_trustSystemCaRoots = false;
    Opts<_clsTls> opts;
    RecordingLog log;
    log.m_verbose = true;
    fillStore(*opts, "ca.pem", log);
    TlsStack st;
    SocketParams sp(nullptr);
    EXPECT_FALSE(connect(*opts, log, sp, st));
    EXPECT_NE(log.text.find("Ignoring the root cert found in the system certificates because TrustSystemCaRoots is "
                            "false."),
              std::string::npos)
        << log.text;
}

// Verification is off and no root is trusted, so a refused connection comes from the requirement
// alone. The rows show that values are compared with case ("LOCALHOST" fails), that a DN must
// match whole ("C=US" is not enough), and that the unrecognized name "cn" passes with any value.
TEST_F(VerifyRoots, RequirementOnTheServerCertificate)
{
    struct Req {
        const char* name;
        const char* value;
        bool ok;
    } reqs[] = {
        { "subjectcn", "localhost", true },
        { "SubjectCN", "LOCALHOST", false },
        { "IssuerCN", "Vorn Test Intermediate CA", true },
        { "subjectdn", "C=US, O=Vorn Test, CN=localhost", true },
        { "issuerdn", "C=US", false },
        { "cn", "anything", true },
    };
    for (const Req& r : reqs) {
        Opts<_clsTls> opts;
        opts->put_RequireSslCertVerify(false);
        RecordingLog log;
        TlsStack st;
        XString n, v;
        n.setFromUtf8(r.name);
        v.setFromUtf8(r.value);
        st->SetSslCertRequirement(n, v);
        SocketParams sp(nullptr);
        EXPECT_EQ(connect(*opts, log, sp, st), r.ok) << r.name << " " << r.value << "\n" << log.text;
        if (r.ok) {
            EXPECT_NE(log.text.find("I:SSL server cert matches the requirement."), std::string::npos);
        }
        else {
            // A missed requirement has its own code, distinct from the 106 of a failed
            // verification.
            EXPECT_EQ(sp.m_connectFailReason, 108u) << r.name;
            EXPECT_NE(log.text.find("E:SSL server requirement does not match."), std::string::npos);
        }
    }
}

TEST(SystemRoots, TheCaBundleLoads)
{
    // A missing or empty bundle skips the test. The bound below is a loose floor, as the number of
    // roots differs between systems.
    if (!vorntest::readFile("/etc/ssl/certs/ca-certificates.crt").size())
        GTEST_SKIP() << "no system CA bundle";
    LogNull log;
    EXPECT_TRUE(SysTrustedRoots::checkLoaded(log));
    EXPECT_GT(SysTrustedRoots::getNumRoots(), 50);
}

TEST(RsaKeySize, TheSmallestAcceptedServerKey)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    // The server key has 768 bits. An empty list leaves the minimum at 1024 and refuses it,
    // "rsa512" lowers the minimum and lets it through, and "rsa1024" refuses it again.
    struct Case {
        const char* allowed;
        bool ok;
    } cases[] = { { "", false }, { "aes, rsa512", true }, { "aes, rsa1024", false } };
    for (const Case& c : cases) {
        // The two suites use the server's key differently: AES128-SHA encrypts the premaster
        // secret to it, DHE-RSA has it sign the key exchange. The size limit must hold on both
        // paths.
        for (const char* cipher : { "AES128-SHA", "DHE-RSA-AES128-SHA" }) {
            SCOPED_TRACE(std::string(c.allowed) + " " + cipher);
            TlsServer srv;
            // True only when the name starts with DHE: position 0 for "DHE-RSA-AES128-SHA", not
            // found for "AES128-SHA". The security level 0 and very weak profile settings are
            // there so that the peers will accept so small a key.
            bool dhe = std::string(cipher).find("DHE") == 0;
            bool started = dhe ? srv.startGnutls("weak.pem", "weak.key",
                                                 "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+DHE-RSA:%PROFILE_VERY_WEAK")
                               : srv.startOpenssl("weak.pem", "weak.key",
                                                  { "-www", "-cipher", std::string(cipher) + ":@SECLEVEL=0" });
            if (!started)
                continue;  // a peer that refuses the small key itself
            Opts<_clsTls> opts;
            // Takes certificate trust out of the result, so the key size decides it; the size
            // check applies even with verification off.
            opts->put_RequireSslCertVerify(false);
            XString a;
            a.setFromUtf8(c.allowed);
            opts->put_SslAllowedCiphers(a);
            TlsStack st;
            SocketParams sp(nullptr);
            RecordingLog log;
            bool ok = st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log);
            EXPECT_EQ(ok, c.ok) << log.text << srv.server.output();
            if (!c.ok) {
                EXPECT_NE(log.text.find("E:RSA key size is too small."), std::string::npos);
                EXPECT_NE(log.text.find("D:minAcceptableRsaSize=1024"), std::string::npos);
                EXPECT_NE(log.text.find("D:tooSmallKeySize=768"), std::string::npos);
            }
        }
    }
}
