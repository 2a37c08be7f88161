// X.509 parsing, signatures, validity and host names, checked against
// certificates openssl makes at test time; DN text; certificate stores with
// PEM and PFX sources; chains through a store.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "TestPki.h"
#include "VornTestSupport.h"
#include "cert/Certificate.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "cert/DistinguishedName.h"
#include "cert/SystemCerts.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pkcs/PemCoder.h"

using vorntest::TestPki;

namespace {

// The first certificate of a PEM file of the test PKI.
VornX509* loadPem(const char* name)
{
    DataBuffer raw;
    if (!raw.loadFileUtf8(TestPki::path(name).c_str(), nullptr))
        return nullptr;
    StringBuffer text;
    text.append(raw);
    PemCoder pem;
    LogNull log;
    if (!pem.loadPemSb(text, log))
        return nullptr;
    DataBuffer der;
    pem.getPemBody(der);
    return VornX509::createFromDer(der.getData2(), der.getSize(), log);
}

std::string openssl(const std::string& args)
{
    bool ok = false;
    std::string out = vorntest::runCommand("openssl " + args + " 2>/dev/null", &ok);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return ok ? out : std::string();
}

class X509 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

}  // namespace

TEST_F(X509, FieldsMatchOpenssl)
{
    std::unique_ptr<VornX509> x(loadPem("server.pem"));
    ASSERT_TRUE(x);
    StringBuffer s;
    LogNull log;
    EXPECT_EQ(x->get_Version(), 3);
    x->getDN(true, false, s, log);
    EXPECT_STREQ(s.getString(), "C=US, O=Vorn Test, CN=localhost");
    x->getDN(true, true, s, log);
    EXPECT_STREQ(s.getString(), "CN=localhost, O=Vorn Test, C=US");
    x->getDN(false, false, s, log);
    EXPECT_STREQ(s.getString(), "C=US, O=Vorn Test, CN=Vorn Test Intermediate CA");
    x->get_IssuerCN(s);
    EXPECT_STREQ(s.getString(), "Vorn Test Intermediate CA");
    // openssl prints the integer's magnitude; the text here is the DER
    // octets, which carry a 00 sign octet when the top bit of the serial is
    // set (one random serial in 256 of those openssl draws).
    x->get_SerialNumber(s);
    std::string ours = s.getString();
    if (ours.size() > 2 && ours.compare(0, 2, "00") == 0 && ours[2] >= '8')
        ours.erase(0, 2);
    std::string serial = openssl("x509 -noout -serial -in '" + TestPki::path("server.pem") + "'");
    EXPECT_EQ("serial=" + ours, serial);
    std::string end = openssl("x509 -noout -enddate -in '" + TestPki::path("server.pem") + "'");
    bool ok = false;
    std::string epoch = vorntest::runCommand("date -u -d '" + end.substr(end.find('=') + 1) + "' +%s", &ok);
    EXPECT_EQ(std::to_string(x->notAfter()) + "\n", epoch);
    // The certificate object's texts of the window are IMF-fixdate, as GNU
    // date writes it.
    ClsCert* cert = ClsCert::createNewCls();
    XString path;
    path.setFromUtf8(TestPki::path("server.pem").c_str());
    ASSERT_TRUE(cert->LoadFromFile(path));
    for (bool from : {true, false}) {
        XString text;
        from ? cert->get_ValidFromStr(text) : cert->get_ValidToStr(text);
        std::string want = vorntest::runCommand(
            "LC_ALL=C date -u -d @" + std::to_string(from ? x->notBefore() : x->notAfter()) +
                " '+%a, %d %b %Y %H:%M:%S GMT'",
            &ok);
        EXPECT_EQ(std::string(text.getUtf8()) + "\n", want);
    }
    cert->decRefCount();
    EXPECT_EQ(x->keyAlgOid(), "1.2.840.113549.1.1.1");
    std::unique_ptr<VornX509> ec(loadPem("ecserver.pem"));
    ASSERT_TRUE(ec);
    EXPECT_EQ(ec->keyAlgOid(), "1.2.840.10045.2.1");
    std::unique_ptr<VornX509> ca(loadPem("ca.pem"));
    ASSERT_TRUE(ca);
    EXPECT_TRUE(ca->isCA());
    EXPECT_TRUE(ca->isIssuerSelf(log));
    EXPECT_FALSE(x->isCA());
    EXPECT_FALSE(x->isIssuerSelf(log));
    x->getSha1Thumbprint(s);
    std::string fp = openssl("x509 -noout -fingerprint -sha1 -in '" + TestPki::path("server.pem") + "'");
    std::string hex;
    for (char c : fp.substr(fp.find('=') + 1))
        if (c != ':')
            hex += c;
    EXPECT_EQ(hex, s.getString());
}

// The serial's text is the hex of its DER octets, sign octet included, so
// it matches what an issuer-and-serial field of a signed message holds.
TEST_F(X509, SerialNumberIsTheHexOfItsDerOctets)
{
    struct Case {
        const char* serial;
        const char* hex;
    } cases[] = {
        {"1", "01"},
        {"0x7f", "7F"},
        {"0x80", "0080"},
        {"0x0a0b", "0A0B"},
        {"0x80112233445566778899aabbccddeeff00112233", "0080112233445566778899AABBCCDDEEFF00112233"},
        {"0x00ff", "00FF"},
    };
    std::string dir = vorntest::makeTempDir("vornserial");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        std::string pem = dir + "/s.pem";
        ASSERT_FALSE(openssl("req -x509 -key '" + TestPki::path("selfsigned.key") + "' -out '" + pem +
                             "' -subj /CN=s -days 10 -set_serial " + c.serial + " && echo made")
                         .empty());
        DataBuffer raw;
        ASSERT_TRUE(raw.loadFileUtf8(pem.c_str(), nullptr));
        StringBuffer text;
        text.append(raw);
        PemCoder coder;
        LogNull log;
        ASSERT_TRUE(coder.loadPemSb(text, log));
        DataBuffer der;
        coder.getPemBody(der);
        std::unique_ptr<VornX509> x(VornX509::createFromDer(der.getData2(), der.getSize(), log));
        ASSERT_TRUE(x);
        StringBuffer s;
        x->get_SerialNumber(s);
        EXPECT_STREQ(s.getString(), c.hex);
    }
    vorntest::removeTree(dir);
}

TEST_F(X509, SignaturesVerifyOnlyWithTheIssuersKey)
{
    std::unique_ptr<VornX509> ca(loadPem("ca.pem")), in(loadPem("int.pem")), srv(loadPem("server.pem")),
        ec(loadPem("ecserver.pem")), self(loadPem("selfsigned.pem"));
    ASSERT_TRUE(ca && in && srv && ec && self);
    LogNull log;
    EXPECT_TRUE(srv->verifyCertSignature(in.get(), log));
    EXPECT_TRUE(ec->verifyCertSignature(in.get(), log));
    EXPECT_TRUE(in->verifyCertSignature(ca.get(), log));
    EXPECT_TRUE(ca->verifyCertSignature(nullptr, log));
    EXPECT_TRUE(self->verifyCertSignature(nullptr, log));
    EXPECT_FALSE(srv->verifyCertSignature(ca.get(), log));
    EXPECT_FALSE(srv->verifyCertSignature(nullptr, log));
    EXPECT_FALSE(in->verifyCertSignature(in.get(), log));

    // One flipped bit of the signed part is caught.
    DataBuffer der;
    der.append(srv->getDer());
    der.getData2()[40] ^= 0x01;
    std::unique_ptr<VornX509> bad(VornX509::createFromDer(der.getData2(), der.getSize(), log));
    if (bad) {
        EXPECT_FALSE(bad->verifyCertSignature(in.get(), log));
    }
}

// RSASSA-PSS certificates openssl makes (make_pss_certs.sh): the signature's parameters
// are read by the one reader of them, the salt they name is the salt the
// signature must have, and an id-RSASSA-PSS issuer key signs only inside its
// own parameters. openssl verify of the same files agrees on every one.
TEST(X509Pss, SignatureParametersBindTheSaltAndTheIssuersKey)
{
    std::string d = vorntest::makeTempDir("vornpss");
    bool ran = false;
    std::string made =
        vorntest::runCommand("bash '" VORN_SOURCE_DIR "/tests/cert/make_pss_certs.sh' '" + d + "' 2>&1", &ran);
    if (!ran || made.find("ok") == std::string::npos) {
        vorntest::removeTree(d);
        GTEST_SKIP() << "openssl could not make the RSASSA-PSS certificates: " << made;
    }
    auto load = [&](const std::string& n) {
        std::vector<unsigned char> der = vorntest::readFile(d + "/" + n + ".der");
        LogNull log;
        return std::unique_ptr<VornX509>(
            der.empty() ? nullptr : VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
    };
    std::unique_ptr<VornX509> ca = load("ca"), in = load("psskey-int");
    ASSERT_TRUE(ca && in);
    const struct {
        const char* cert;
        bool underInt;  // signed by the id-RSASSA-PSS intermediate, else by the root
        bool ok;
        const char* line;  // an error line the log must hold
    } cases[] = {
        { "salt20", false, true, "" },
        { "saltlie", false, false, "E:Certificate signature is not valid." },
        { "psskey-ok", true, true, "" },
        { "psskey-sha512", true, false, "E:The signature's RSASSA-PSS parameters are outside the issuer key's." },
        { "psskey-pkcs1", true, false, "E:An RSASSA-PSS issuer key cannot make a PKCS #1 v1.5 signature." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cert);
        std::unique_ptr<VornX509> x = load(c.cert);
        ASSERT_TRUE(x);
        RecordingLog log;
        EXPECT_EQ(x->verifyCertSignature(c.underInt ? in.get() : ca.get(), log), c.ok) << log.text;
        if (*c.line) {
            EXPECT_TRUE(log.has(c.line)) << log.text;
        }
        bool opensslOk = false;
        vorntest::runCommand("openssl verify -CAfile '" + d + "/ca.pem' -untrusted '" + d + "/psskey-int.pem' '" + d +
                                 "/" + c.cert + ".pem' >/dev/null 2>&1",
                             &opensslOk);
        EXPECT_EQ(opensslOk, c.ok);
    }
    LogNull quiet;
    EXPECT_TRUE(in->verifyCertSignature(ca.get(), quiet));
    vorntest::removeTree(d);
}

TEST_F(X509, ExpiryIsTheValidityWindow)
{
    std::unique_ptr<VornX509> expired(loadPem("expired.pem")), srv(loadPem("server.pem"));
    ASSERT_TRUE(expired && srv);
    LogNull log;
    EXPECT_TRUE(expired->isCertExpired(log));
    EXPECT_FALSE(srv->isCertExpired(log));
    EXPECT_TRUE(srv->isExpiredAt(srv->notBefore() - 1));
    EXPECT_FALSE(srv->isExpiredAt(srv->notBefore()));
    EXPECT_TRUE(srv->isExpiredAt(srv->notAfter() + 1));
}

TEST_F(X509, HostNames)
{
    struct Case {
        const char* cert;
        const char* host;
        bool match;
    } cases[] = {
        { "server.pem", "localhost", true },      { "server.pem", "LOCALHOST", true },
        { "server.pem", "localhost.", true },     { "server.pem", "a.wild.test", true },
        { "server.pem", "A.WILD.TEST", true },    { "server.pem", "a.b.wild.test", false },
        { "server.pem", "wild.test", false },     { "server.pem", "127.0.0.1", true },
        { "server.pem", "127.0.0.2", false },     { "server.pem", "otherhost", false },
        { "server.pem", "", false },              { "wronghost.pem", "other.example", true },
        // The CN names localhost, but dNSNames exist and none matches.
        { "wronghost.pem", "localhost", false },  { "cnonly.pem", "localhost", true },
        { "cnonly.pem", "LocalHost", true },      { "cnonly.pem", "127.0.0.1", false },
    };
    LogNull log;
    for (const Case& c : cases) {
        std::unique_ptr<VornX509> x(loadPem(c.cert));
        ASSERT_TRUE(x) << c.cert;
        EXPECT_EQ(x->matchesHostName(c.host, log), c.match) << c.cert << " " << c.host;
    }
}

TEST(DistinguishedNameText, RoundTripsThroughDer)
{
    const char* texts[] = {
        "C=US, O=Vorn Test, CN=localhost",
        "OU=two+CN=a\\, b, O=x\\+y, E=me@example.com",
        "DC=com, DC=example, CN=J\\\"r\\\" \\<x\\>",
        "2.5.4.65=pseudo, CN=\xc3\xa9t\xc3\xa9",
    };
    for (const char* t : texts) {
        DataBuffer der;
        LogNull log;
        ASSERT_TRUE(DistinguishedName::stringToDer(t, der, log)) << t;
        DistinguishedName dn;
        ASSERT_TRUE(dn.loadDnDer(der, log)) << t;
        StringBuffer back;
        dn.toDnString(back, log);
        EXPECT_STREQ(back.getString(), t);
    }
    DataBuffer der;
    LogNull log;
    EXPECT_FALSE(DistinguishedName::stringToDer("XYZ=1", der, log));
    EXPECT_FALSE(DistinguishedName::stringToDer("", der, log));
    EXPECT_FALSE(DistinguishedName::stringToDer("CN", der, log));
}

TEST_F(X509, StoresTakePemAndPfxWithTheirKeys)
{
    LogNull log;
    {
        SystemCertsHolder h;
        XString pem, pw;
        pem.setFromUtf8(TestPki::path("client-bundle.pem").c_str());
        CertificateHolder* first = nullptr;
        ASSERT_TRUE(h.getSystemCertsPtr()->addPemSource(pem, pw, &first, log));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->getCertPtr(log)->hasPrivateKey(false, log));
        delete first;
    }
    struct Pfx {
        const char* file;
        const char* password;
        bool ok;
        int numCerts;
    } pfxs[] = { { "client.pfx", "secret", true, 2 }, { "client.pfx", "wrong", false, 0 },
                 { "server.pfx", "secret", true, 3 } };
    for (const Pfx& p : pfxs) {
        SystemCertsHolder h;
        DataBuffer data;
        ASSERT_TRUE(data.loadFileUtf8(TestPki::path(p.file).c_str(), nullptr));
        CertificateHolder* first = nullptr;
        EXPECT_EQ(h.getSystemCertsPtr()->addPfxSource(data, p.password, &first, log), p.ok) << p.file << p.password;
        if (!p.ok) {
            EXPECT_EQ(first, nullptr);
            continue;
        }
        ASSERT_TRUE(first);
        Certificate* c = first->getCertPtr(log);
        EXPECT_TRUE(c->hasPrivateKey(false, log));
        EXPECT_EQ(h.getSystemCertsPtr()->getNumCerts(), p.numCerts);
        DataBuffer key;
        bool elsewhere = true;
        EXPECT_TRUE(c->getPrivateKeyAsDER(key, elsewhere, log));
        EXPECT_FALSE(elsewhere);
        EXPECT_TRUE(c->privateKeyMatches(key, log));

        // The chain runs through the intermediate of the PFX; without the
        // root in the store only the chain that may stop short is built.
        ClsCertChain* chain = ClsCertChain::constructCertChain(c, *h.getSystemCertsPtr(), false, log);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->get_NumCerts(), p.numCerts);
        chain->deleteSelf();
        if (p.numCerts == 2) {
            EXPECT_EQ(ClsCertChain::constructCertChain(c, *h.getSystemCertsPtr(), true, log), nullptr);
        }
        XString caPath, none;
        caPath.setFromUtf8(TestPki::path("ca.pem").c_str());
        ASSERT_TRUE(h.getSystemCertsPtr()->addPemSource(caPath, none, nullptr, log));
        chain = ClsCertChain::constructCertChain(c, *h.getSystemCertsPtr(), true, log);
        ASSERT_TRUE(chain);
        EXPECT_EQ(chain->get_NumCerts(), 3);
        EXPECT_TRUE(chain->get_ReachesRoot());
        chain->deleteSelf();
        delete first;
    }
}

TEST(X509Garbage, RefusesWhatIsNotACertificate)
{
    LogNull log;
    const unsigned char junk[][8] = { { 0x30, 0x03, 0x02, 0x01, 0x01 }, { 0x30, 0x80, 0x00, 0x00 }, { 0x04, 0x00 } };
    for (const auto& j : junk)
        EXPECT_EQ(VornX509::createFromDer(j, sizeof(j), log), nullptr);
    EXPECT_EQ(VornX509::createFromDer(nullptr, 0, log), nullptr);
}
