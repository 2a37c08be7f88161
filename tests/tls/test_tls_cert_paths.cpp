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
// library keeps where stricter verifiers refuse. The rules of RFC 5280's
// form (DER, versions, the two signature fields), the extendedKeyUsage of
// intermediates, host names and MD5 or SHA-1 signatures have a row each
// through the path builder, from the certificates' bytes as written, and
// one row per group through a verified connection as well. A refusal names
// its reason in the log.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "TlsPeers.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "VnTrustedRoots.h"
#include "cert/CertPathBuilder.h"
#include "cert/Certificate.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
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
    // The row also goes through a verified connection (not only through the
    // path builder): for the rules, one row per group, where s_server can
    // present what the chain holds.
    bool connect = true;
    // A client's chain (the builder judges it for client use).
    bool client = false;
    // An S/MIME signer's chain (judged for signer use; never connected).
    bool signer = false;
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

// RFC 5280's form of a certificate, the extendedKeyUsage of intermediates,
// the two signature fields, versions, host names and hashes: each row
// through the path builder, the first of each group also through a
// verified connection.
const PathCase kStrict[] = {
    // extendedKeyUsage of intermediates: the purpose of the use, or any.
    { "IntermediateForClientsOnly", "int-eku-client-only", false,
      { "The issuer's extendedKeyUsage includes neither serverAuth nor anyExtendedKeyUsage", "serverAuth",
        "CN=Path Test Intermediate" } },
    { "IntermediateForCodeSigningOnly", "int-eku-code-signing", false,
      { "The issuer's extendedKeyUsage includes neither serverAuth nor anyExtendedKeyUsage" }, "localhost", false },
    { "IntermediateForServers", "int-eku-server", true, {}, "localhost", false },
    { "IntermediateForAnyPurpose", "int-eku-any", true, {}, "localhost", false },
    { "ClientUnderAnIntermediateForServersOnly", "int-eku-server-only-client", false,
      { "The issuer's extendedKeyUsage includes neither clientAuth nor anyExtendedKeyUsage", "clientAuth" },
      "localhost", false, true },
    // The two signature algorithm fields, the same bytes on every
    // certificate, the anchor's included.
    { "SignatureFieldsDifferInTheLeaf", "sig-fields-leaf-sha384", false,
      { "The certificate's two signature algorithm fields differ", "CN=localhost" } },
    { "SignatureFieldWithoutNullInAnIntermediate", "sig-fields-intermediate-no-null", false,
      { "The certificate's two signature algorithm fields differ", "CN=Path Test Intermediate" }, "localhost",
      false },
    { "SignatureFieldWithoutNullInTheRoot", "sig-fields-root-no-null", false,
      { "The certificate's two signature algorithm fields differ", "CN=Path Test Root" }, "localhost", false },
    // DER.
    { "LengthNotInItsShortestForm", "der-long-length", false,
      { "The certificate is not DER: a length is not in its shortest form (in the subject)." } },
    { "SerialWithANeedlessLeadingZero", "der-serial-leading-zero", false,
      { "The certificate is not DER: the serial number has a needless leading zero byte.", "CN=localhost" },
      "localhost", false },
    { "SerialEmpty", "der-serial-empty", false, { "The certificate is not DER: the serial number is empty." },
      "localhost", false },
    { "SignatureBitStringWithUnusedBits", "der-signature-unused-bits", false,
      { "The certificate is not DER: the signature BIT STRING's unused-bits octet is not 0." }, "localhost", false },
    { "PublicKeyBitStringWithUnusedBits", "der-public-key-unused-bits", false,
      { "The certificate is not DER: the subjectPublicKey BIT STRING's unused-bits octet is not 0." }, "localhost",
      false },
    { "EmptyExtensions", "der-empty-extensions", false,
      { "The certificate is not DER: the extensions field is an empty SEQUENCE." }, "localhost", false },
    { "FieldTheTbsCertificateDoesNotDefine", "der-field-5", false,
      { "The certificate is not DER: the TBSCertificate has a field it does not define ([5])." }, "localhost",
      false },
    { "IndefiniteLength", "der-indefinite-length", false,
      { "The certificate is not DER: a length is indefinite (in the subject)." }, "localhost", false },
    { "KeyIntegerWithANeedlessLeadingByte", "der-key-integer-padded", false,
      { "The certificate is not DER: an INTEGER has a needless leading byte (in the subjectPublicKey)." },
      "localhost", false },
    { "BooleanTrueThatIsNotFF", "der-boolean-01", false,
      { "The certificate is not DER: a BOOLEAN TRUE is not FF (in the extension 2.5.29.19)." }, "localhost",
      false },
    { "BytesAfterTheCertificate", "der-bytes-after", false,
      { "The certificate is not DER: bytes follow the certificate." }, "localhost", false },
    { "IntermediateNotDer", "der-intermediate-serial-leading-zero", false,
      { "the serial number has a needless leading zero byte.", "CN=Path Test Intermediate" }, "localhost", false },
    { "RootNotDer", "der-root-boolean-01", false, { "a BOOLEAN TRUE is not FF", "CN=Path Test Root" }, "localhost",
      false },
    // Versions.
    { "Version1CaWithExtensions", "version1-ca-with-extensions", false,
      { "The certificate is version 1 but has extensions, which only version 3 may have.",
        "CN=Path Test Intermediate" } },
    { "Version2CaWithExtensions", "version2-ca-with-extensions", false,
      { "The certificate is version 2 but has extensions, which only version 3 may have." }, "localhost", false },
    { "Version1LeafWithAUniqueIdentifier", "version1-leaf-with-unique-id", false,
      { "The certificate is version 1 but has a unique identifier, which only versions 2 and 3 may have." },
      "localhost", false },
    // Host names: the common name only without any subjectAltName, a
    // dNSName with a trailing period never, a host with one as without it.
    { "SubjectAltNameWithOnlyAnIpAddress", "san-ip-only", false,
      { "The server certificate was not issued for the host name." } },
    { "EmptySubjectAltName", "san-empty", false,
      { "The certificate's subjectAltName is an empty SEQUENCE: it must hold at least one name." }, "localhost",
      false },
    { "SubjectAltNameWithOnlyAnEmailAddress", "san-email-only", false,
      { "The server certificate was not issued for the host name." }, "localhost", false },
    { "SubjectAltNameWithOnlyAUri", "san-uri-only", false,
      { "The server certificate was not issued for the host name." }, "localhost", false },
    { "SubjectAltNameWithOnlyADirectoryName", "san-dirname-only", false,
      { "The server certificate was not issued for the host name." }, "localhost", false },
    { "DnsNameWithATrailingPeriod", "san-trailing-dot", false,
      { "The server certificate was not issued for the host name." }, "localhost", false },
    { "HostWithATrailingPeriod", "san-for-dotted-host", true, {}, "www.path.test.", false },
    // MD5 and SHA-1 signatures below the anchor.
    { "LeafSignedWithSha1", "sha1-leaf", false,
      { "The certificate is signed with SHA-1, which is refused", "1.2.840.113549.1.1.5", "CN=localhost" } },
    { "IntermediateSignedWithMd5", "md5-intermediate", false,
      { "The certificate is signed with MD5, which is refused", "CN=Path Test Intermediate" }, "localhost", false },
    // The same rules for an S/MIME signer's chain.
    { "Signer", "good-signer", true, {}, "localhost", false, false, true },
    { "SignerSignedWithSha1", "sha1-signer", false, { "The certificate is signed with SHA-1, which is refused" },
      "localhost", false, false, true },
    { "SignerUnderAVersion1CaWithExtensions", "signer-under-version1-ca", false,
      { "The certificate is version 1 but has extensions, which only version 3 may have." }, "localhost", false,
      false, true },
};

// What stays accepted beside those rules.
const PathCase kStrictKept[] = {
    { "Version1Anchor", "version1-anchor", true, {} },
    { "CaWithoutKeyUsage", "ca-without-key-usage", true, {} },
    { "IntermediateWithoutExtendedKeyUsage", "good", true, {} },
    { "Sha1SelfSignedRoot", "sha1-root", true, {} },
};

// The rows that also go through a verified connection.
std::vector<PathCase> connected(const PathCase* begin, const PathCase* end)
{
    std::vector<PathCase> out;
    for (const PathCase* c = begin; c != end; ++c)
        if (c->connect)
            out.push_back(*c);
    return out;
}

class CertPaths : public ::testing::TestWithParam<PathCase> {};
class CertPathsBuilt : public ::testing::TestWithParam<PathCase> {};

// The certificates of a PEM file, parsed from the bytes as written.
std::vector<std::unique_ptr<VornX509>> readPem(const std::string& path)
{
    std::vector<std::unique_ptr<VornX509>> out;
    std::vector<unsigned char> bytes = vorntest::readFile(path);
    std::string text(bytes.begin(), bytes.end());
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    for (size_t pos = text.find(begin); pos != std::string::npos; pos = text.find(begin, pos)) {
        size_t stop = text.find(end, pos);
        if (stop == std::string::npos)
            break;
        std::string b64 = text.substr(pos + begin.size(), stop - pos - begin.size());
        DataBuffer der;
        LogNull log;
        if (ContentCoding::decodeBase64ToDb(b64.c_str(), (unsigned)b64.size(), der))
            out.emplace_back(VornX509::createFromDer(der.getData2(), der.getSize(), log));
        pos = stop;
    }
    return out;
}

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

// The same rows judged by the path builder alone, from the certificates'
// bytes as written: only the chain's roots trusted.
TEST_P(CertPathsBuilt, ThroughThePathBuilder)
{
    const PathCase& c = GetParam();
    std::string dir = PathChains::get(c.chain);
    ASSERT_FALSE(dir.empty()) << c.chain;
    LogNull quiet;
    for (std::unique_ptr<VornX509>& r : readPem(dir + "/roots.pem")) {
        ASSERT_TRUE(r);
        Certificate* cert = Certificate::createFromX509_refcount1(r.get(), quiet);
        ASSERT_TRUE(cert && TrustedRoots::addCertificate(cert, quiet));
        cert->decRefCount();
    }
    std::vector<std::unique_ptr<VornX509>> sent = readPem(dir + "/leaf.pem");
    if (exists(dir + "/chain.pem"))
        for (std::unique_ptr<VornX509>& x : readPem(dir + "/chain.pem"))
            sent.push_back(std::move(x));
    CertPathBuilder b;
    b.setTrustSystemRoots(false);
    if (c.client) {
        b.setApplicationAnchors(true);
        b.setClientUse();
    }
    else if (c.signer) {
        b.setSignerUse();
    }
    else {
        b.setServerUse(c.host, CertPathBuilder::kKxRsa);
    }
    for (std::unique_ptr<VornX509>& x : sent) {
        ASSERT_TRUE(x) << "a certificate of the chain does not parse";
        b.addSentCert(x.get());
    }
    RecordingLog log;
    bool ok = b.verify(log);
    TrustedRoots::removeAll();
    expectVerdict(c, ok, log.text, "");
}

INSTANTIATE_TEST_SUITE_P(Rules, CertPaths, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Paths, CertPaths, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Kept, CertPaths, ::testing::ValuesIn(kKept),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Strict, CertPaths,
                         ::testing::ValuesIn(connected(std::begin(kStrict), std::end(kStrict))),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(StrictKept, CertPaths, ::testing::ValuesIn(kStrictKept),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Strict, CertPathsBuilt, ::testing::ValuesIn(kStrict),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(StrictKept, CertPathsBuilt, ::testing::ValuesIn(kStrictKept),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Rules, CertPathsBuilt, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });
INSTANTIATE_TEST_SUITE_P(Kept, CertPathsBuilt, ::testing::ValuesIn(kKept),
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
    { "IntermediateForServersOnly", "int-eku-server-only-client", "CN=Path Test Root", false,
      { "The issuer's extendedKeyUsage includes neither clientAuth nor anyExtendedKeyUsage", "clientAuth" } },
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
