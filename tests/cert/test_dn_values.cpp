// Name attribute values without a string form keep their value in the DN
// text as '#' and the hex of their DER (RFC 4514 2.4), as openssl writes
// them: a certificate openssl makes at test time with its subject replaced
// by forged names (a BIT STRING x500UniqueIdentifier, a SEQUENCE, an
// INTEGER, a string holding a NUL, one beginning with '#'); the text goes
// back to the same DER.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "DerEdit.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "cert/DistinguishedName.h"
#include "cert/VornX509.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

using vorntest::Der;
using vorntest::derElement;
using vorntest::fromHex;

namespace {

const Der kCn = fromHex("0603550403");
const Der kUniqueId = fromHex("060355042d");

// SET { SEQUENCE { type, value } }
Der rdn(const Der& type, const Der& value)
{
    return derElement(0x31, derElement(0x30, vorntest::derJoin({ type, value })));
}

Der name(const std::vector<Der>& rdns) { return derElement(0x30, vorntest::derJoin(rdns)); }

class DnValues : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::haveOpensslTool())
            GTEST_SKIP() << "no openssl tool";
        m_dir = vorntest::makeTempDir("vorndn");
        bool ok = false;
        vorntest::runCommand("openssl req -x509 -key '" + vorntest::dataPath("pubkey/keys/rsa1024.pem") +
                                 "' -outform DER -out '" + m_dir + "/cert.der' -days 30 -subj '/CN=Vorn DN' 2>&1",
                             &ok);
        ASSERT_TRUE(ok);
        cert = vorntest::readFile(m_dir + "/cert.der");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    // The certificate with its subject replaced.
    Der withSubject(const Der& subject)
    {
        std::vector<Der> top = vorntest::derChildren(cert);
        std::vector<Der> tbs = vorntest::derChildren(top.at(0));
        tbs.at(5) = subject;
        top[0] = vorntest::derRebuild(top[0], tbs);
        return vorntest::derRebuild(cert, top);
    }
    // openssl's RFC 2253 text of the subject ("" when it refuses the file).
    std::string opensslSubject(const Der& der)
    {
        std::string p = m_dir + "/forged.der";
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(der.data(), 1, der.size(), f);
        std::fclose(f);
        bool ok = false;
        std::string s = vorntest::runCommand(
            "openssl x509 -inform DER -noout -subject -nameopt RFC2253 -in '" + p + "' 2>/dev/null", &ok);
        while (!s.empty() && s.back() == '\n')
            s.pop_back();
        return ok ? s.substr(s.find('=') + 1) : "";
    }
    Der cert;
    std::string m_dir;
};

}  // namespace

TEST_F(DnValues, HexFormForValuesWithoutText)
{
    struct Case {
        const char* name;
        Der subject;
        const char* text;     // our DN text, in DER order
        const char* openssl;  // openssl's RFC 2253 text (reversed), or null when openssl refuses the value
    } cases[] = {
        { "BIT STRING x500UniqueIdentifier",
          name({ rdn(kCn, derElement(0x13, std::string("u"))), rdn(kUniqueId, fromHex("0303001234")) }),
          "CN=u, 2.5.4.45=#0303001234", "x500UniqueIdentifier=#0303001234,CN=u" },
        { "BIT STRING with unused bits",
          name({ rdn(kUniqueId, fromHex("030206c0")) }), "2.5.4.45=#030206C0", "x500UniqueIdentifier=#030206C0" },
        { "empty BIT STRING", name({ rdn(kUniqueId, fromHex("030100")) }), "2.5.4.45=#030100",
          "x500UniqueIdentifier=#030100" },
        { "SEQUENCE", name({ rdn(kUniqueId, fromHex("3003020105")) }), "2.5.4.45=#3003020105",
          "x500UniqueIdentifier=#3003020105" },
        { "INTEGER", name({ rdn(kCn, fromHex("020105")) }), "CN=#020105", nullptr },
        { "OCTET STRING", name({ rdn(kCn, fromHex("04026162")) }), "CN=#04026162", nullptr },
        { "NULL", name({ rdn(kCn, fromHex("0500")) }), "CN=#0500", nullptr },
        { "context-specific", name({ rdn(kCn, fromHex("80026162")) }), "CN=#80026162", nullptr },
        // Text would end at the NUL: "a" would stand for "a\0b".
        { "UTF8String with a NUL", name({ rdn(kCn, fromHex("0c03610062")) }), "CN=#0C03610062", "CN=a\\00b" },
        // A string that begins with '#' is not the hex form.
        { "string beginning with #", name({ rdn(kCn, derElement(0x0c, std::string("#0500"))) }), "CN=\\#0500",
          "CN=\\#0500" },
    };
    for (const Case& c : cases) {
        Der der = withSubject(c.subject);
        RecordingLog log;
        std::unique_ptr<VornX509> x(VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
        ASSERT_TRUE(x) << c.name << "\n" << log.text;
        StringBuffer text;
        x->getDN(true, false, text, log);
        EXPECT_STREQ(text.getString(), c.text) << c.name;
        if (c.openssl) {
            EXPECT_EQ(opensslSubject(der), c.openssl) << c.name;
        }

        // The text names the same DER again.
        DataBuffer back;
        ASSERT_TRUE(DistinguishedName::stringToDer(text.getString(), back, log)) << c.name;
        EXPECT_EQ(vorntest::hexOf(back), vorntest::toHex(c.subject)) << c.name;
    }
}

TEST_F(DnValues, NulInTheCommonNameMatchesNoHost)
{
    // No subjectAltName, so the CN is what host names are matched against.
    Der der = withSubject(name({ rdn(kCn, derElement(0x0c, std::string("localhost\0.evil.example", 23))) }));
    RecordingLog log;
    std::unique_ptr<VornX509> x(VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
    ASSERT_TRUE(x) << log.text;
    for (const char* host : { "localhost", "localhost.evil.example", "evil.example" })
        EXPECT_FALSE(x->matchesHostName(host, log)) << host;
    StringBuffer cn;
    EXPECT_TRUE(x->get_SubjectCN(cn));
    EXPECT_STREQ(cn.getString(), "#0C176C6F63616C686F7374002E6576696C2E6578616D706C65");
}

TEST(DnText, HexValuesReadBack)
{
    struct Case {
        const char* text;
        const char* der;  // hex of the DER Name
    } cases[] = {
        { "2.5.4.45=#0303001234", "300e310c300a060355042d0303001234" },
        { "CN=#0C0161", "300c310a300806035504030c0161" },
        // Not one whole DER element: the text as it stands.
        { "CN=#0C01", "3010310e300c06035504030c052330433031" },
        { "CN=#zz", "300e310c300a06035504030c03237a7a" },
        { "CN=\\#0500", "3010310e300c06035504030c052330353030" },
    };
    for (const Case& c : cases) {
        DataBuffer der;
        RecordingLog log;
        ASSERT_TRUE(DistinguishedName::stringToDer(c.text, der, log)) << c.text;
        EXPECT_EQ(vorntest::hexOf(der), c.der) << c.text;
    }
}

// Spaces at either end of a value are escaped (RFC 4514 2.4) as openssl
// escapes them, so the text names the same value again; spaces inside are
// left as they are. The certificate is openssl's own, its subject as given.
TEST_F(DnValues, LeadingAndTrailingSpacesEscapedAsOpensslDoes)
{
    bool ok = false;
    vorntest::runCommand("openssl req -x509 -key '" + vorntest::dataPath("pubkey/keys/rsa1024.pem") +
                             "' -outform DER -out '" + m_dir + "/spaces.der' -days 30 -subj '/CN= lead/O=trail " +
                             "/OU=  both  /L=mid dle/ST=#hash/C=US/CN= ' 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    Der der = vorntest::readFile(m_dir + "/spaces.der");
    const std::string openssl = opensslSubject(der);
    EXPECT_EQ(openssl, "CN=\\ ,C=US,ST=\\#hash,L=mid dle,OU=\\  both \\ ,O=trail\\ ,CN=\\ lead");

    RecordingLog log;
    std::unique_ptr<VornX509> x(VornX509::createFromDer(der.data(), (unsigned)der.size(), log));
    ASSERT_TRUE(x) << log.text;
    StringBuffer text;
    x->getDN(true, false, text, log);
    // openssl writes the RDNs last first, joined by ',' alone.
    std::vector<std::string> rdns;
    std::string s = openssl;
    for (size_t at; (at = s.find(',')) != std::string::npos; s = s.substr(at + 1))
        rdns.insert(rdns.begin(), s.substr(0, at));
    rdns.insert(rdns.begin(), s);
    std::string expected;
    for (const std::string& r : rdns)
        expected += (expected.empty() ? "" : ", ") + r;
    EXPECT_EQ(std::string(text.getString()), expected);

    // The text names the same values again, every space kept (the string
    // types chosen for them may differ from openssl's).
    DataBuffer back;
    ASSERT_TRUE(DistinguishedName::stringToDer(text.getString(), back, log)) << log.text;
    DistinguishedName dn;
    ASSERT_TRUE(dn.loadDnDer(back, log)) << log.text;
    StringBuffer again;
    dn.toDnText(false, again);
    EXPECT_STREQ(again.getString(), text.getString());
    EXPECT_TRUE(dn.getPart("OU", again));
    EXPECT_STREQ(again.getString(), "  both  ");
}
