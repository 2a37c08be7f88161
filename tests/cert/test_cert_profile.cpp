// The rules of RFC 5280 one certificate meets by itself in its place on a
// path (CertExtensions::allowsRole), over certificates python cryptography
// makes at test time (make_profile_certs.py beside this file) and openssl
// makes (the test PKI): one row per rule with the sentence and the
// extension it names, the choices kept open (accepted), and the name
// constraints over names and subtrees that are not well formed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TestPki.h"
#include "VornTestSupport.h"
#include "cert/CertExtensions.h"
#include "cert/VornX509.h"
#include "frame/LogBase.h"

using CE = CertExtensions;

namespace {

// The certificates of make_profile_certs.py, made once per program.
class ProfileCerts {
public:
    static ProfileCerts& get()
    {
        static ProfileCerts c;
        return c;
    }
    bool ok() const { return m_ok; }
    std::unique_ptr<VornX509> load(const std::string& name) const { return loadDer(m_dir + "/" + name + ".der"); }

    static std::unique_ptr<VornX509> loadDer(const std::string& path)
    {
        std::vector<unsigned char> der = vorntest::readFile(path);
        LogNull log;
        return std::unique_ptr<VornX509>(
            der.empty() ? nullptr : VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
    }

private:
    ProfileCerts() : m_dir(vorntest::makeTempDir("vn-profile"))
    {
        vorntest::runCommand("/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/cert/make_profile_certs.py' '" + m_dir +
                                 "' 2>&1",
                             &m_ok);
    }
    ~ProfileCerts() { vorntest::removeTree(m_dir); }
    std::string m_dir;
    bool m_ok = false;
};

const char* roleName(CE::Role r)
{
    return r == CE::kEndEntity ? "end entity" : r == CE::kAnchor ? "anchor" : "intermediate";
}

class CertProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ProfileCerts::get().ok())
            GTEST_SKIP() << "python cryptography could not make the certificates";
    }
};

}  // namespace

TEST_F(CertProfile, EachRuleRefusesItsCertificate)
{
    struct Case {
        const char* cert;
        CE::Role role;
        const char* why;
        const char* what;
    } cases[] = {
        // Critical extensions nothing here processes, in every place.
        { "unknown-critical-leaf", CE::kEndEntity, "The certificate has a critical extension that is not processed.",
          "1.3.6.1.4.1.55738.666.1" },
        { "unknown-critical-ca", CE::kIntermediate, "The certificate has a critical extension that is not processed.",
          "1.3.6.1.4.1.55738.666.1" },
        { "unknown-critical-root", CE::kAnchor, "The certificate has a critical extension that is not processed.",
          "1.3.6.1.4.1.55738.666.1" },
        { "critical-aia", CE::kEndEntity, "The certificate has a critical extension that is not processed.",
          "authorityInfoAccess (1.3.6.1.5.5.7.1.1)" },
        { "critical-crl-dp", CE::kEndEntity, "The certificate has a critical extension that is not processed.",
          "cRLDistributionPoints (2.5.29.31)" },
        { "critical-issuer-alt-name", CE::kEndEntity,
          "The certificate has a critical extension that is not processed.", "issuerAltName (2.5.29.18)" },
        // Extensions that do not read, critical or not.
        { "malformed-aia", CE::kEndEntity, "An extension of the certificate cannot be read.",
          "authorityInfoAccess (1.3.6.1.5.5.7.1.1)" },
        { "malformed-critical-bc", CE::kEndEntity, "An extension of the certificate cannot be read.",
          "basicConstraints (2.5.29.19)" },
        { "malformed-policies", CE::kIntermediate, "An extension of the certificate cannot be read.",
          "certificatePolicies (2.5.29.32)" },
        { "duplicate-san", CE::kEndEntity, "An extension of the certificate cannot be read.",
          "subjectAltName (2.5.29.17)" },
        { "unreadable-extension-entry", CE::kEndEntity, "An extension of the certificate cannot be read.",
          "extensions" },
        { "unreadable-extension-oid", CE::kAnchor, "An extension of the certificate cannot be read.", "extensions" },
        // Roles.
        { "leaf-ku-keycertsign", CE::kEndEntity,
          "The certificate's keyUsage allows certificate signing, but its basicConstraints does not say CA:TRUE.",
          "keyUsage (2.5.29.15)" },
        { "root-ku-keycertsign-no-bc", CE::kAnchor,
          "The certificate's keyUsage allows certificate signing, but its basicConstraints does not say CA:TRUE.",
          "keyUsage (2.5.29.15)" },
        { "leaf-ca-true", CE::kEndEntity, "The end-entity certificate is a CA: its basicConstraints says CA:TRUE.",
          "basicConstraints (2.5.29.19)" },
        { "ca-noncritical-bc", CE::kIntermediate,
          "The certificate is a CA, but its basicConstraints is not marked critical.", "basicConstraints (2.5.29.19)" },
        { "root-noncritical-bc", CE::kAnchor,
          "The certificate is a CA, but its basicConstraints is not marked critical.", "basicConstraints (2.5.29.19)" },
        // Name constraints.
        { "leaf-nc-critical", CE::kEndEntity,
          "The end-entity certificate carries nameConstraints, which only a CA certificate may.",
          "nameConstraints (2.5.29.30)" },
        { "leaf-nc-noncritical", CE::kEndEntity,
          "The end-entity certificate carries nameConstraints, which only a CA certificate may.",
          "nameConstraints (2.5.29.30)" },
        { "ca-nc-noncritical", CE::kIntermediate, "The certificate's nameConstraints is not marked critical.",
          "nameConstraints (2.5.29.30)" },
        // Key identifiers.
        { "leaf-critical-aki", CE::kEndEntity,
          "The certificate's authorityKeyIdentifier is marked critical, which it must not be.",
          "authorityKeyIdentifier (2.5.29.35)" },
        { "ca-critical-ski", CE::kIntermediate,
          "The certificate's subjectKeyIdentifier is marked critical, which it must not be.",
          "subjectKeyIdentifier (2.5.29.14)" },
        { "root-aki-issuer-only", CE::kAnchor, "The trust anchor's authorityKeyIdentifier holds no keyIdentifier.",
          "authorityKeyIdentifier (2.5.29.35)" },
        { "root-aki-other-key", CE::kAnchor,
          "The trust anchor is self-issued, but its authorityKeyIdentifier is not its subjectKeyIdentifier.",
          "authorityKeyIdentifier (2.5.29.35)" },
        // Policy constraints.
        { "ca-noncritical-pc", CE::kIntermediate, "The certificate's policyConstraints is not marked critical.",
          "policyConstraints (2.5.29.36)" },
        { "ca-require-explicit-policy", CE::kIntermediate,
          "The certificate's policyConstraints requires an explicit certificate policy, which is not checked.",
          "policyConstraints (2.5.29.36)" },
        // Subject and subjectAltName.
        { "leaf-empty-subject-noncritical-san", CE::kEndEntity,
          "The certificate's subject is empty, but its subjectAltName is not marked critical.",
          "subjectAltName (2.5.29.17)" },
        { "leaf-empty-subject-no-san", CE::kEndEntity,
          "The certificate's subject is empty and it has no subjectAltName.", "subject" },
        { "leaf-critical-san-with-subject", CE::kEndEntity,
          "The certificate's subjectAltName is marked critical beside a non-empty subject.",
          "subjectAltName (2.5.29.17)" },
        // Serial number.
        { "leaf-serial-21-octets", CE::kEndEntity, "The certificate's serial number is longer than 20 octets.",
          "serialNumber" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " as " + roleName(c.role));
        std::unique_ptr<VornX509> x = ProfileCerts::get().load(c.cert);
        ASSERT_TRUE(x);
        std::string why, what;
        EXPECT_FALSE(CE(*x).allowsRole(*x, c.role, why, what));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(what, c.what);
    }
}

// What RFC 5280 or common practice allows, and the choices kept open:
// missing key identifiers, any extendedKeyUsage (critical, any purpose, on
// a root), version 1, a zero serial, a root's authorityKeyIdentifier with
// an issuer and serial, informational extensions, and the critical policy
// extensions that need no policy tree. Rules of one place hold in no other.
TEST_F(CertProfile, KeptChoicesAndOtherPlacesAreAccepted)
{
    struct Case {
        const char* cert;
        CE::Role role;
    } cases[] = {
        { "leaf", CE::kEndEntity },
        { "leaf-no-key-ids", CE::kEndEntity },
        { "leaf-critical-eku", CE::kEndEntity },
        { "leaf-any-eku", CE::kEndEntity },
        { "leaf-informational", CE::kEndEntity },
        { "leaf-v1", CE::kEndEntity },
        { "leaf-serial-zero", CE::kEndEntity },
        { "leaf-serial-20-octets", CE::kEndEntity },
        { "leaf-empty-subject-critical-san", CE::kEndEntity },
        { "ca-constrained", CE::kIntermediate },
        { "ca-constrained", CE::kAnchor },
        { "ca-policies-critical", CE::kIntermediate },
        { "root-eku", CE::kAnchor },
        { "root-aki-all-fields", CE::kAnchor },
        { "root-aki-own-key", CE::kAnchor },
        // The anchor's rule on its authorityKeyIdentifier, the end entity's
        // on CA:TRUE.
        { "root-aki-issuer-only", CE::kIntermediate },
        { "root-aki-other-key", CE::kIntermediate },
        { "leaf-ca-true", CE::kIntermediate },
        { "leaf-ca-true", CE::kAnchor },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " as " + roleName(c.role));
        std::unique_ptr<VornX509> x = ProfileCerts::get().load(c.cert);
        ASSERT_TRUE(x);
        std::string why = "x", what = "x";
        EXPECT_TRUE(CE(*x).allowsRole(*x, c.role, why, what)) << why << " " << what;
        EXPECT_EQ(why, "");
        EXPECT_EQ(what, "");
    }
}

// Certificates as openssl writes them: the test PKI's root, intermediate,
// server and client pass in their places; its self-signed server
// certificate says CA:TRUE, as openssl's default does, so trusted directly
// it is an anchor, and as the end entity of a longer path it fails. A
// critical extension openssl was told to add is refused.
TEST(CertProfileOpenssl, TestPkiInItsPlaces)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    std::string d = vorntest::makeTempDir("vn-profile-pki");
    bool ok = false;
    vorntest::runCommand("cd '" + d + "' && openssl req -x509 -key '" + vorntest::TestPki::path("server.key") +
                             "' -subj /CN=leaf.test -days 2 -addext 'subjectAltName=DNS:leaf.test' -addext "
                             "'1.3.6.1.4.1.55738.666.2=critical,DER:0500' -outform DER -out unknown.der 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    struct Case {
        const char* file;
        CE::Role role;
        bool ok;
        const char* why;
    } cases[] = {
        { "ca.pem", CE::kAnchor, true, "" },
        { "int.pem", CE::kIntermediate, true, "" },
        { "server.pem", CE::kEndEntity, true, "" },
        { "client.pem", CE::kEndEntity, true, "" },
        { "selfsigned.pem", CE::kAnchor, true, "" },
        { "selfsigned.pem", CE::kEndEntity, false,
          "The end-entity certificate is a CA: its basicConstraints says CA:TRUE." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " as " + roleName(c.role));
        std::string der = d + "/" + c.file + ".der";
        vorntest::runCommand("openssl x509 -in '" + vorntest::TestPki::path(c.file) + "' -outform DER -out '" + der +
                                 "' 2>&1",
                             &ok);
        ASSERT_TRUE(ok);
        std::unique_ptr<VornX509> x = ProfileCerts::loadDer(der);
        ASSERT_TRUE(x);
        std::string why, what;
        EXPECT_EQ(CE(*x).allowsRole(*x, c.role, why, what), c.ok);
        EXPECT_EQ(why, c.why);
    }
    std::unique_ptr<VornX509> x = ProfileCerts::loadDer(d + "/unknown.der");
    ASSERT_TRUE(x);
    std::string why, what;
    EXPECT_FALSE(CE(*x).allowsRole(*x, CE::kAnchor, why, what));
    EXPECT_EQ(why, "The certificate has a critical extension that is not processed.");
    EXPECT_EQ(what, "1.3.6.1.4.1.55738.666.2");
    vorntest::removeTree(d);
}

// A name that is not well formed is checked against no subtree of its
// form, nor is a name against a subtree that is not; names of other forms
// pass such a subtree by.
TEST_F(CertProfile, NameConstraintsOverNamesNotWellFormed)
{
    struct Case {
        const char* ca;
        const char* leaf;
        bool ok;
        const char* name;
        const char* why;
    } cases[] = {
        { "nc-ca-dns", "nc-leaf-dns", true, "", "" },
        { "nc-ca-dns", "nc-leaf-dns-leading-period", false, "DNS:.good.test", "unsupported" },
        { "nc-ca-dns", "nc-leaf-dns-empty-label", false, "DNS:www..good.test", "unsupported" },
        { "nc-ca-dns", "nc-leaf-email-two-ats", true, "", "" },
        { "nc-ca-dns-leading-period", "nc-leaf-dns", false, "DNS:www.good.test", "unsupported" },
        { "nc-ca-dns-wildcard", "nc-leaf-dns", false, "DNS:www.good.test", "unsupported" },
        { "nc-ca-dns-leading-period", "nc-leaf-email", true, "", "" },
        { "nc-ca-email", "nc-leaf-email", true, "", "" },
        { "nc-ca-email", "nc-leaf-email-two-ats", false, "email:invalid@address@good.test", "unsupported" },
        { "nc-ca-mailbox-malformed", "nc-leaf-email", false, "email:a@good.test", "unsupported" },
        { "nc-ca-email", "nc-leaf-dns-leading-period", true, "", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.leaf) + " under " + c.ca);
        std::unique_ptr<VornX509> ca = ProfileCerts::get().load(c.ca), leaf = ProfileCerts::get().load(c.leaf);
        ASSERT_TRUE(ca && leaf);
        CE caExt(*ca), leafExt(*leaf);
        std::string why, what;
        EXPECT_TRUE(caExt.allowsRole(*ca, CE::kIntermediate, why, what)) << why;
        std::string name;
        EXPECT_EQ(caExt.namesAllowed(*leaf, leafExt, name, why), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(why, c.why);
    }
}
