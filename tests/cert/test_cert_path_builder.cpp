// The certificate path builder on graphs made at test time by python's
// cryptography (path_chains.py): cross-signed loops with and without a way
// out, an expired cross-certificate beside trusted roots of the same name,
// intermediates sent in reverse and shuffled order among duplicates and
// unrelated CAs, a trusted intermediate as the anchor, a path a name
// constraint forbids giving way to another, a self-issued intermediate
// under a root with name constraints, a root copied under another key; the
// three bounds of the work, each refusal with the line that names it; and
// the failure log that gives the path that got furthest and lists the
// others; the purpose of each use (server, client, S/MIME signer) on the
// extendedKeyUsage of the leaf and the intermediates. openssl verify
// judges the graphs it can (it builds one path).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "cert/CertPathBuilder.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {

// The certificates of path_chains.py, made once.
class Chains {
public:
    static Chains& get()
    {
        static Chains c;
        return c;
    }
    bool ok() const { return !m_dir.empty(); }
    std::string path(const std::string& name) const { return m_dir + "/" + name + ".der"; }
    // The parsed certificate of a name; null (and a test failure) when
    // there is no such file.
    const VornX509* x509(const std::string& name)
    {
        std::unique_ptr<VornX509>& x = m_certs[name];
        if (!x) {
            std::vector<unsigned char> der = vorntest::readFile(path(name));
            LogNull log;
            x.reset(der.empty() ? nullptr : VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
            if (!x)
                ADD_FAILURE() << "no certificate " << name;
        }
        return x.get();
    }
    // A reference-counted copy for the stores.
    Certificate* certificate(const std::string& name)
    {
        const VornX509* x = x509(name);
        LogNull log;
        return x ? Certificate::createFromX509_refcount1(x, log) : nullptr;
    }

private:
    Chains()
    {
        std::string d = vorntest::makeTempDir("vornpaths");
        bool ran = false;
        std::string out = vorntest::runCommand(
            "/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/cert/path_chains.py' '" + d + "' 2>&1", &ran);
        if (ran && out.find("ok") != std::string::npos)
            m_dir = d;
        else
            vorntest::removeTree(d);
    }
    ~Chains()
    {
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string m_dir;
    std::map<std::string, std::unique_ptr<VornX509>> m_certs;
};

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t sp = s.find(' ', pos);
        if (sp != pos)
            out.push_back(s.substr(pos, sp == std::string::npos ? std::string::npos : sp - pos));
        if (sp == std::string::npos)
            break;
        pos = sp + 1;
    }
    return out;
}

class PathBuilder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!Chains::get().ok())
            GTEST_SKIP() << "python's cryptography could not make the certificates";
    }
    void TearDown() override { TrustedRoots::removeAll(); }

    static void trust(const std::string& names)
    {
        LogNull log;
        for (const std::string& n : split(names)) {
            Certificate* c = Chains::get().certificate(n);
            ASSERT_TRUE(c && TrustedRoots::addCertificate(c, log)) << n;
            c->decRefCount();
        }
    }
    static void addToStore(SystemCerts& store, const std::string& names)
    {
        LogNull log;
        for (const std::string& n : split(names)) {
            Certificate* c = Chains::get().certificate(n);
            ASSERT_TRUE(c && store.addCertificate(c, log)) << n;
            c->decRefCount();
        }
    }
    static void send(CertPathBuilder& b, const std::string& names)
    {
        for (const std::string& n : split(names))
            ASSERT_TRUE(b.addSentCert(Chains::get().x509(n))) << n;
    }
    // The names of the path found, by the certificates' DER.
    static std::string pathNames(const CertPathBuilder& b, const std::string& candidates)
    {
        std::string out;
        for (int i = 0; i < b.pathLength(); ++i) {
            std::string found = "?";
            for (const std::string& n : split(candidates))
                if (Chains::get().x509(n)->getDer().equals(b.pathCert(i)->getDer()))
                    found = n;
            out += (i ? " " : "") + found;
        }
        return out;
    }
};

struct PathCase {
    const char* name;
    const char* sent;     // what the peer sent, its own certificate first
    const char* trusted;  // the trusted roots
    const char* store;    // the object's store
    bool ok;
    const char* path;  // the path found, leaf first
    std::vector<std::string> lines;  // lines the log holds
};

const char* const kLongChain =
    "long-leaf long-01 long-02 long-03 long-04 long-05 long-06 long-07 long-08 long-09 long-10 long-11 long-12 "
    "long-13 long-14 long-15 long-16 long-17 long-18 long-19 long-20";

const PathCase kPathCases[] = {
    // A, B and C sign each other; only C's certificate from the trusted R
    // leads out, behind two loops the search has to back out of.
    { "CrossSignsInALoopWithOneWayOut",
      "loop-leaf loop-a1 loop-a-by-b loop-a-by-c loop-b-by-a loop-b-by-c loop-c-by-a loop-c-by-b loop-c-by-root",
      "loop-root", "", true, "loop-leaf loop-a1 loop-a-by-b loop-b-by-c loop-c-by-root loop-root", {} },
    // The same loops with A's own root trusted: A ends the path at once.
    { "CrossSignsInALoopWithTheirCaTrusted",
      "loop-leaf loop-a1 loop-a-by-b loop-a-by-c loop-b-by-a loop-b-by-c loop-c-by-a loop-c-by-b", "loop-a-self",
      "", true, "loop-leaf loop-a1 loop-a-self", {} },
    { "CrossSignsInALoopWithNoWayOut",
      "loop-leaf loop-a1 loop-a-by-b loop-a-by-c loop-b-by-a loop-b-by-c loop-c-by-a loop-c-by-b", "loop-root", "",
      false, "",
      { "E:Unable to build certificate chain to root.",
        "E:Every issuer found for the certificate is on the path already." } },
    { "TwoCasSigningEachOther", "cycle-leaf cycle-x-by-y cycle-y-by-x", "loop-root", "", false, "",
      { "E:Every issuer found for the certificate is on the path already.", "D:issuerDN=O=Vorn Path, CN=Cycle X" } },
    // The trusted root of the intermediate's issuer name comes first; the
    // expired cross-certificate to the old root is never needed.
    { "ExpiredCrossCertificateBesideTheTrustedRoot", "pain-leaf pain-int pain-cross-expired",
      "pain-root pain-old-root", "", true, "pain-leaf pain-int pain-root", {} },
    // Without that root, the expired cross-certificate (sent first) leads
    // to a trusted root and fails there; the other one takes over.
    { "ExpiredCrossCertificateGivesWay", "pain-leaf pain-int pain-cross-expired pain-cross-other",
      "pain-old-root pain-other-root", "", true, "pain-leaf pain-int pain-cross-other pain-other-root", {} },
    { "OnlyTheExpiredCrossCertificate", "pain-leaf pain-int pain-cross-expired", "pain-old-root", "", false, "",
      { "D:expiredCert=O=Vorn Path, CN=Chain Root", "E:A certificate of the chain is expired or not yet valid." } },
    { "IntermediatesInReverse", "order-leaf order-i3 order-i2 order-i1", "order-root", "", true,
      "order-leaf order-i1 order-i2 order-i3 order-root", {} },
    { "IntermediatesShuffledAmongDuplicatesAndStrangers",
      "order-leaf order-i2 order-unrelated-1 order-i1 order-i3 order-i2 order-unrelated-2 order-i1", "order-root", "",
      true, "order-leaf order-i1 order-i2 order-i3 order-root", {} },
    // A trusted intermediate ends the path; the root the peer sent beside
    // it is not needed (and not trusted).
    { "TrustedIntermediateIsTheAnchor", "order-leaf order-root", "order-i1", "", true, "order-leaf order-i1", {} },
    { "IntermediatesFromTheStore", "order-leaf", "order-root", "order-i3 order-i1 order-i2", true,
      "order-leaf order-i1 order-i2 order-i3 order-root", {} },
    // The intermediate's first certificate (sent first) is under a CA whose
    // name constraints exclude its subjectAltName; its second is straight
    // under the root.
    { "NameConstraintForbidsOnePathOfTwo", "nc-leaf nc-ica-b-forbidden nc-ica-a nc-ica-b-direct", "nc-root", "", true,
      "nc-leaf nc-ica-b-direct nc-root", {} },
    { "NameConstraintForbidsTheOnlyPath", "nc-leaf nc-ica-b-forbidden nc-ica-a", "nc-root", "", false, "",
      { "E:A name is excluded by the issuer's name constraints.", "D:name=DNS:bad.path.test" } },
    // The intermediate carries the root's name under another key: not the
    // root, and its names are not held to the root's constraints.
    { "SelfIssuedIntermediateIsNotTheRoot", "si-leaf si-ica", "si-root", "", true, "si-leaf si-ica si-root", {} },
    // The peer's copy of the trusted root's name under its own key is no
    // anchor: it is a root nobody trusts.
    { "RootCopiedUnderAnotherKey", "copy-leaf copy-root-forged", "copy-root", "", false, "",
      { "E:The root certificate of the chain is not trusted.", "D:untrustedRootDN=O=Vorn Path, CN=Copy Root" } },
    // Twenty CAs above the leaf: their root would be the twenty-first
    // certificate of the path; the nineteenth trusted ends one of twenty.
    { "LongerThanAPathMayBe", kLongChain, "long-20", "", false, "",
      { "E:The certificate chain is longer than the longest path allowed.", "D:maxChainLength=20" } },
    { "AsLongAsAPathMayBe", kLongChain, "long-19", "", true,
      "long-leaf long-01 long-02 long-03 long-04 long-05 long-06 long-07 long-08 long-09 long-10 long-11 long-12 "
      "long-13 long-14 long-15 long-16 long-17 long-18 long-19",
      {} },
    // Of two intermediates with one key, the one whose
    // subjectKeyIdentifier the leaf's authorityKeyIdentifier names is tried
    // first, though sent second.
    { "KeyIdentifiersOrderTheCandidates", "ids-leaf ids-int-plain ids-int-keyed", "ids-root", "", true,
      "ids-leaf ids-int-keyed ids-root", {} },
};

class PathCases : public PathBuilder, public ::testing::WithParamInterface<PathCase> {};

TEST_P(PathCases, SearchOutcome)
{
    const PathCase& c = GetParam();
    trust(c.trusted);
    SystemCertsHolder store;
    addToStore(*store.getSystemCertsPtr(), c.store);
    CertPathBuilder b;
    b.setStore(store.getSystemCertsPtr());
    b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
    send(b, c.sent);
    RecordingLog log;
    EXPECT_EQ(b.verify(log), c.ok) << log.text;
    if (c.ok) {
        EXPECT_EQ(pathNames(b, std::string(c.sent) + " " + c.trusted + " " + c.store), c.path) << log.text;
    }
    for (const std::string& line : c.lines)
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text;
    EXPECT_LE(b.signatureChecks(), CertPathBuilder::kMaxSignatureChecks);
}

INSTANTIATE_TEST_SUITE_P(Graphs, PathCases, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

// openssl verify judges the graphs it can build a path through as the
// builder does (it goes back on no issuer it has taken, so not the loops
// and the paths that give way).
TEST_F(PathBuilder, OpensslVerifyOnTheSameGraphs)
{
    struct Case {
        const char* name;
        const char* leaf;
        const char* untrusted;
        const char* trusted;
        bool ok;
    } cases[] = {
        { "IntermediatesShuffled", "order-leaf", "order-i2 order-unrelated-1 order-i1 order-i3", "order-root", true },
        { "SelfIssuedIntermediate", "si-leaf", "si-ica", "si-root", true },
        { "RootCopiedUnderAnotherKey", "copy-leaf", "copy-root-forged", "copy-root", false },
        { "OnlyTheExpiredCrossCertificate", "pain-leaf", "pain-int pain-cross-expired", "pain-old-root", false },
    };
    Chains& ch = Chains::get();
    std::string dir = vorntest::makeTempDir("vornpathpem");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string cmd;
        auto pem = [&](const std::string& names, const std::string& file) {
            cmd += "cat /dev/null";
            for (const std::string& n : split(names))
                cmd += " '" + ch.path(n).substr(0, ch.path(n).size() - 4) + ".pem'";
            cmd += " > '" + dir + "/" + file + "' && ";
            return "'" + dir + "/" + file + "'";
        };
        std::string leaf = pem(c.leaf, "leaf.pem"), untrusted = pem(c.untrusted, "untrusted.pem"),
                    trusted = pem(c.trusted, "trusted.pem");
        bool ok = false;
        vorntest::runCommand(cmd + "openssl verify -CAfile " + trusted + " -untrusted " + untrusted +
                                 " -purpose sslserver -verify_hostname www.path.test " + leaf + " >/dev/null 2>&1",
                             &ok);
        EXPECT_EQ(ok, c.ok);
    }
    vorntest::removeTree(dir);
}

// Of several failed paths the log gives the reasons of the one that got
// furthest (to an anchor over a dead end, the longer dead end over the
// shorter) and one line for each of the others.
TEST_F(PathBuilder, TheFailureLogNamesTheClosestPath)
{
    struct Case {
        const char* name;
        const char* sent;
        const char* trusted;
        std::vector<std::string> closest;  // the closest path's reasons
        const char* other;    // another path's line
        const char* notLine;  // a line of the other path's that is not repeated
    };
    const Case cases[] = {
        { "AnchorReachedOverDeadEnd", "near-leaf near-int-lost near-int-expired", "near-root",
          { "D:expiredCert=O=Vorn Path, CN=Near Int", "E:A certificate of the chain is expired or not yet valid." },
          "D:otherPathTried=O=Vorn Path, CN=www.path.test <- O=Vorn Path, CN=Near Int: "
          "issuerDN_notFound=O=Vorn Path, CN=Near Nowhere",
          "D:issuerDN_notFound=O=Vorn Path, CN=Near Nowhere" },
        { "LongerDeadEndOverShorter", "dead-leaf dead-int-short dead-int-long dead-mid", "",
          { "D:issuerDN_notFound=O=Vorn Path, CN=Dead Lost Further", "E:Unable to build certificate chain to root.",
            "I:To trust a private CA, activate the CA's root certificate with VnTrustedRoots, or turn off "
            "RequireSslCertVerify to connect without verifying the server." },
          "D:otherPathTried=O=Vorn Path, CN=www.path.test <- O=Vorn Path, CN=Dead Int: "
          "issuerDN_notFound=O=Vorn Path, CN=Dead Lost",
          "D:issuerDN_notFound=O=Vorn Path, CN=Dead Lost" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trust(c.trusted);
        CertPathBuilder b;
        b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
        send(b, c.sent);
        RecordingLog log;
        EXPECT_FALSE(b.verify(log));
        for (const std::string& line : c.closest)
            EXPECT_TRUE(log.has(line)) << line << "\n" << log.text;
        EXPECT_TRUE(log.has(c.other)) << c.other << "\n" << log.text;
        EXPECT_FALSE(log.has(c.notLine)) << log.text;
        TrustedRoots::removeAll();
    }
    // After a success the paths that gave way are listed when the log is
    // verbose.
    trust("nc-root");
    CertPathBuilder b;
    b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
    send(b, "nc-leaf nc-ica-b-forbidden nc-ica-a nc-ica-b-direct");
    RecordingLog log;
    log.m_verbose = true;
    EXPECT_TRUE(b.verify(log)) << log.text;
    EXPECT_TRUE(log.hasPrefix("D:otherPathTried=O=Vorn Path, CN=www.path.test <- O=Vorn Path, CN=NC ICA B <- O=Vorn "
                              "Path, CN=NC ICA A <- O=Vorn Path, CN=NC Root: A name is excluded by the issuer's name "
                              "constraints."))
        << log.text;
    EXPECT_TRUE(log.has("I:Found issuer in TrustedRoots.")) << log.text;
}

// Each bound stops the search where it is reached, with the line that names
// it; the counters show the work stopped exactly there.
TEST_F(PathBuilder, EachBoundStopsTheSearch)
{
    struct Case {
        const char* name;
        std::vector<std::string> sent;
        const char* trusted;
        const char* host;
        const char* line;
        const char* value;
    };
    std::vector<std::string> sigs = { "sig-leaf" }, steps = { "steps-leaf" };
    for (int level = 1; level <= 14; ++level) {
        char n[32];
        for (int k = 0; k < 8; ++k) {
            if (k == level % 8)
                continue;
            std::snprintf(n, sizeof(n), "sig-%02d-decoy-%d", level, k);
            sigs.push_back(n);
        }
        std::snprintf(n, sizeof(n), "sig-%02d-real", level);
        sigs.push_back(n);
    }
    for (int level = 1; level <= 10; ++level)
        for (int k = 0; k < 4; ++k) {
            char n[32];
            std::snprintf(n, sizeof(n), "steps-%02d-%d", level, k);
            steps.push_back(n);
        }
    const Case cases[] = {
        { "SignatureChecks", sigs, "", "www.path.test",
          "E:The certificate path search stopped: it reached its limit of signature checks.",
          "D:maxSignatureChecks=100" },
        { "PathSteps", steps, "", "www.path.test",
          "E:The certificate path search stopped: it reached its limit of path steps.", "D:maxPathSteps=200000" },
        // 2,048 names against 2,048 constraints.
        { "NameComparisons", { "many-leaf" }, "many-root", "n0.many.test",
          "E:The certificate path search stopped: name constraints reached their limit of comparisons.",
          "D:maxNameConstraintComparisons=250000" },
        // 2,048 e-mail names against 2,048 dNSName constraints: no form in
        // common, as much to go through.
        { "NameComparisonsAcrossForms", { "many-email-leaf" }, "many-root", "n0.many.test",
          "E:The certificate path search stopped: name constraints reached their limit of comparisons.",
          "D:maxNameConstraintComparisons=250000" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trust(c.trusted);
        CertPathBuilder b;
        b.setServerUse(c.host, CertPathBuilder::kKxRsa);
        for (const std::string& n : c.sent)
            ASSERT_TRUE(b.addSentCert(Chains::get().x509(n))) << n;
        RecordingLog log;
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(b.verify(log));
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        RecordProperty(std::string(c.name) + "_ms", std::to_string((long)ms));
        EXPECT_TRUE(log.has(c.line)) << log.text.substr(0, 4000);
        EXPECT_TRUE(log.has(c.value)) << log.text.substr(0, 4000);
        EXPECT_LE(b.signatureChecks(), CertPathBuilder::kMaxSignatureChecks);
        EXPECT_LE(b.pathSteps(), CertPathBuilder::kMaxPathSteps);
        EXPECT_LE(b.nameComparisons(), CertPathBuilder::kMaxNameComparisons);
        std::string name = c.name;
        if (name == "SignatureChecks") {
            EXPECT_EQ(b.signatureChecks(), CertPathBuilder::kMaxSignatureChecks);
        }
        else if (name == "PathSteps") {
            EXPECT_EQ(b.pathSteps(), CertPathBuilder::kMaxPathSteps);
            // The dead ends met on the way, a line each up to a count.
            EXPECT_TRUE(log.hasPrefix("D:pathTried=")) << log.text.substr(0, 4000);
            EXPECT_TRUE(log.hasPrefix("D:morePathsTried=")) << log.text.substr(0, 4000);
        }
        else {
            EXPECT_EQ(b.nameComparisons(), CertPathBuilder::kMaxNameComparisons);
        }
        TrustedRoots::removeAll();
    }
}

// Trust: a certificate the peer sent is an anchor only when trusted in its
// own right; a root the application put into the store is one for client
// chains only; with TrustSystemCaRoots off the store's roots are not taken
// at all while its intermediates still serve.
TEST_F(PathBuilder, WhatIsAnAnchor)
{
    struct Case {
        const char* name;
        const char* sent;
        const char* trusted;
        const char* store;
        bool client;
        bool trustSystem;
        bool ok;
        const char* line;
    } cases[] = {
        { "SentRootIsNoAnchor", "order-leaf order-i1 order-i2 order-i3 order-root", "", "", false, true, false,
          "E:The root certificate of the chain is not trusted." },
        { "SentRootThatIsTrusted", "order-leaf order-i1 order-i2 order-i3 order-root", "order-root", "", false, true,
          true, "" },
        { "StoreRootForAServerChain", "order-leaf order-i1 order-i2 order-i3", "", "order-root", false, true, false,
          "E:The root certificate of the chain is not trusted." },
        { "StoreRootForAClientChain", "order-leaf order-i1 order-i2 order-i3", "", "order-root", true, true, true, "" },
        // The store's intermediate is no anchor for a client chain either.
        { "StoreIntermediateForAClientChain", "order-leaf order-i1", "", "order-i2", true, true, false,
          "D:issuerDN_notFound=O=Vorn Path, CN=Order I3" },
        { "StoreRootWithoutSystemTrust", "order-leaf order-i1 order-i2 order-i3", "", "order-root", true, false,
          false, "I:Ignoring the root cert found in the system certificates because TrustSystemCaRoots is false." },
        { "StoreIntermediatesWithoutSystemTrust", "order-leaf", "order-root", "order-i1 order-i2 order-i3", false,
          false, true, "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        trust(c.trusted);
        SystemCertsHolder store;
        addToStore(*store.getSystemCertsPtr(), c.store);
        CertPathBuilder b;
        b.setStore(store.getSystemCertsPtr());
        b.setTrustSystemRoots(c.trustSystem);
        b.setApplicationAnchors(c.client);
        if (c.client)
            b.setClientUse();
        else
            b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
        send(b, c.sent);
        RecordingLog log;
        log.m_verbose = true;
        EXPECT_EQ(b.verify(log), c.ok) << log.text;
        if (*c.line) {
            EXPECT_TRUE(log.has(c.line)) << c.line << "\n" << log.text;
        }
        TrustedRoots::removeAll();
    }
}

// The sent certificates on the path are known by their place among those
// sent (a duplicate by its first copy), so a caller can reuse them; the
// others come from where they were found.
TEST_F(PathBuilder, PathKnowsWhatWasSent)
{
    trust("order-root");
    CertPathBuilder b;
    b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
    send(b, "order-leaf order-i2 order-unrelated-1 order-i2 order-i1 order-i3");
    RecordingLog log;
    ASSERT_TRUE(b.verify(log)) << log.text;
    ASSERT_EQ(b.pathLength(), 5);
    const int expected[] = { 0, 4, 1, 5, -1 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(b.pathSentIndex(i), expected[i]) << i;
    Certificate* root = b.pathCertificate(4, log);
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->getDer().equals(Chains::get().x509("order-root")->getDer()));
    root->decRefCount();
    EXPECT_EQ(b.pathCert(5), nullptr);
}

// The purpose of each use (serverAuth, clientAuth, emailProtection) holds
// for the extendedKeyUsage of the leaf and of every intermediate, and not
// for the anchor's; the signer's certificate (CMS, S/MIME) has a keyUsage
// for signing where it has one, and the other path rules hold for it as
// for a TLS chain: validity, and the rfc822Name constraints of its issuers
// for its e-mail names.
enum Use { kServerUse, kClientUse, kSignerUse };

struct UseCase {
    const char* name;
    Use use;
    const char* sent;
    const char* trusted;
    bool ok;
    std::vector<std::string> lines;
};

std::vector<std::string> purposeRefused(const char* purpose, const char* issuer)
{
    std::string p = purpose;
    return { "E:The issuer's extendedKeyUsage includes neither " + p + " nor anyExtendedKeyUsage: the CA may not "
             "issue certificates for " + p + ".",
             "D:purpose=" + p, std::string("D:issuerDN=O=Vorn Path, CN=") + issuer };
}

const UseCase kUseCases[] = {
    // An intermediate without extendedKeyUsage is not limited.
    { "ServerUnderPlainIntermediate", kServerUse, "use-leaf-plain use-int-plain", "use-root", true, {} },
    { "ClientUnderPlainIntermediate", kClientUse, "use-leaf-plain use-int-plain", "use-root", true, {} },
    { "SignerUnderPlainIntermediate", kSignerUse, "use-leaf-plain use-int-plain", "use-root", true, {} },
    { "ServerUnderServerIntermediate", kServerUse, "use-leaf-server use-int-server", "use-root", true, {} },
    { "ClientUnderClientIntermediate", kClientUse, "use-leaf-client use-int-client", "use-root", true, {} },
    { "SignerUnderEmailIntermediate", kSignerUse, "use-leaf-email use-int-email", "use-root", true, {} },
    { "ServerUnderAnyIntermediate", kServerUse, "use-leaf-any use-int-any", "use-root", true, {} },
    { "ClientUnderAnyIntermediate", kClientUse, "use-leaf-any use-int-any", "use-root", true, {} },
    { "SignerUnderAnyIntermediate", kSignerUse, "use-leaf-any use-int-any", "use-root", true, {} },
    { "ServerUnderClientIntermediate", kServerUse, "use-leaf-client use-int-client", "use-root", false,
      purposeRefused("serverAuth", "Use Int client") },
    { "ServerUnderCodeSigningIntermediate", kServerUse, "use-leaf-code use-int-code", "use-root", false,
      purposeRefused("serverAuth", "Use Int code") },
    { "ClientUnderServerIntermediate", kClientUse, "use-leaf-server use-int-server", "use-root", false,
      purposeRefused("clientAuth", "Use Int server") },
    { "ClientUnderEmailIntermediate", kClientUse, "use-leaf-email use-int-email", "use-root", false,
      purposeRefused("clientAuth", "Use Int email") },
    { "SignerUnderServerIntermediate", kSignerUse, "use-leaf-server use-int-server", "use-root", false,
      purposeRefused("emailProtection", "Use Int server") },
    { "SignerUnderClientIntermediate", kSignerUse, "use-leaf-client use-int-client", "use-root", false,
      purposeRefused("emailProtection", "Use Int client") },
    // Every intermediate counts, not only the leaf's issuer.
    { "ServerUnderAPlainIntermediateUnderAClientOne", kServerUse,
      "use-leaf-lower use-lower-plain use-upper-client", "use-root", false,
      purposeRefused("serverAuth", "Use Upper client") },
    // The anchor's extendedKeyUsage is not read: the client-only
    // intermediate, trusted itself, vouches for a server.
    { "ClientOnlyIntermediateAsTheAnchor", kServerUse, "use-leaf-client", "use-int-client", true, {} },
    { "SignerWithDigitalSignature", kSignerUse, "smime-signer smime-int", "smime-root", true, {} },
    { "SignerWithNonRepudiation", kSignerUse, "smime-signer-nr smime-int", "smime-root", true, {} },
    { "SignerWithoutKeyUsages", kSignerUse, "smime-signer-bare smime-int", "smime-root", true, {} },
    { "SignerWithAnyExtendedKeyUsage", kSignerUse, "smime-signer-anyeku smime-int", "smime-root", true, {} },
    { "SignerWithKeyEnciphermentOnly", kSignerUse, "smime-signer-ke smime-int", "smime-root", false,
      { "E:The signer's certificate is not for signing: its keyUsage includes neither digitalSignature nor "
        "nonRepudiation.",
        "D:purpose=emailProtection", "D:subjectDN=O=Vorn Path, CN=Alice smime-signer-ke" } },
    { "SignerWithServerAuthOnly", kSignerUse, "smime-signer-server smime-int", "smime-root", false,
      { "E:The signer's certificate is not for signing e-mail: its extendedKeyUsage does not include "
        "emailProtection.",
        "D:purpose=emailProtection", "D:subjectDN=O=Vorn Path, CN=Alice smime-signer-server" } },
    // A signer's certificate is no TLS server's: it is not for server use.
    { "SignerCertificateAsAServer", kServerUse, "smime-signer smime-int", "smime-root", false,
      purposeRefused("serverAuth", "SMIME Int") },
    { "SignerExpired", kSignerUse, "smime-signer-expired smime-int", "smime-root", false,
      { "D:expiredCert=O=Vorn Path, CN=Alice expired", "E:A certificate of the chain is expired or not yet valid." } },
    { "SignerInsideEmailConstraints", kSignerUse, "smime-signer-nc-in smime-int-nc", "smime-root", true, {} },
    { "SignerOutsideEmailConstraints", kSignerUse, "smime-signer-nc-out smime-int-nc", "smime-root", false,
      { "E:A name is not permitted by the issuer's name constraints.", "D:name=email:mallory@evil.test" } },
    { "SignerSubjectEmailOutsideConstraints", kSignerUse, "smime-signer-nc-subject-out smime-int-nc", "smime-root",
      false, { "E:A name is not permitted by the issuer's name constraints.", "D:name=email:mallory@evil.test" } },
    { "SignerWithUntrustedRoot", kSignerUse, "smime-signer smime-int smime-root", "", false,
      { "E:The root certificate of the chain is not trusted." } },
};

class UseCases : public PathBuilder, public ::testing::WithParamInterface<UseCase> {};

TEST_P(UseCases, PurposeOutcome)
{
    const UseCase& c = GetParam();
    trust(c.trusted);
    CertPathBuilder b;
    if (c.use == kServerUse)
        b.setServerUse("www.path.test", CertPathBuilder::kKxRsa);
    else if (c.use == kClientUse)
        b.setClientUse();
    else
        b.setSignerUse();
    send(b, c.sent);
    RecordingLog log;
    EXPECT_EQ(b.verify(log), c.ok) << log.text;
    for (const std::string& line : c.lines)
        EXPECT_TRUE(log.has(line)) << line << "\n" << log.text;
}

INSTANTIATE_TEST_SUITE_P(Purposes, UseCases, ::testing::ValuesIn(kUseCases),
                         [](const ::testing::TestParamInfo<UseCase>& i) { return std::string(i.param.name); });

// Listing a chain (the certificate store's road) verifies each issuer's
// signature and judges nothing else: the expired cross-certificate and a
// store without any root still give the longest chain there is.
TEST_F(PathBuilder, ListingAChain)
{
    struct Case {
        const char* name;
        const char* store;
        bool reachesRoot;
        const char* path;
    } cases[] = {
        { "ThroughTheExpiredCrossCertificate", "pain-int pain-cross-expired pain-old-root", true,
          "pain-leaf pain-int pain-cross-expired pain-old-root" },
        { "NoRootInTheStore", "order-i3 order-i1 order-i2", false, "order-leaf order-i1 order-i2 order-i3" },
        { "TheIssuerWhoseKeySigned", "copy-root copy-root-forged", true, "copy-leaf copy-root-forged" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemCertsHolder store;
        addToStore(*store.getSystemCertsPtr(), c.store);
        CertPathBuilder b;
        b.setStore(store.getSystemCertsPtr());
        std::string leaf = split(c.path)[0];
        Certificate* cert = Chains::get().certificate(leaf);
        ASSERT_TRUE(cert);
        b.addSentCert(cert);
        cert->decRefCount();
        RecordingLog log;
        EXPECT_EQ(b.listChain(log), c.reachesRoot) << log.text;
        EXPECT_EQ(pathNames(b, std::string(c.path) + " " + c.store), c.path);
    }
}

}  // namespace
