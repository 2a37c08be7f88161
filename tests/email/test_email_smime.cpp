// S/MIME layers met when a message is loaded: a message signed by openssl
// loses its signature layer and records the signer; one encrypted for a key
// the object does not hold still loads, with the failure recorded; the XML
// file loader keeps the layers in place, and the XML text loader records the
// signer of a signature it cannot check.
#include <gtest/gtest.h>

#include <string>

#include "FileFixtures.h"
#include "TrustedRootScope.h"
#include "VornTestSupport.h"
#include "cert/ClsCert.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "crypto/CryptoSettings2.h"
#include "frame/LogBase.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"

namespace {

struct X : XString {
    explicit X(const std::string& s = "") { setFromUtf8(s.c_str()); }
};

class EmailSmime : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = vorntest::makeTempDir("email_smime");
        bool ok = false;
        vorntest::runCommand("cd '" + dir + "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem "
                             "-out cert.pem -days 2 -subj /CN=signer@example.com 2>&1",
                             &ok);
        writeBytes(dir + "/msg.txt", "Content-Type: text/plain\r\n\r\nsigned text\r\n");
        vorntest::runCommand("cd '" + dir + "' && openssl smime -sign -in msg.txt -signer cert.pem -inkey key.pem "
                             "-out signed.eml 2>&1 && openssl smime -encrypt -aes256 -in msg.txt -out enc.eml "
                             "cert.pem 2>&1",
                             &ok);
        ready = ok;
    }
    static void TearDownTestSuite() { vorntest::removeTree(dir); }
    static std::string dir;
    static bool ready;
};

std::string EmailSmime::dir;
bool EmailSmime::ready = false;

TEST_F(EmailSmime, SignedMessageIsUnwrappedOnLoad)
{
    ASSERT_TRUE(ready);
    // The signer is self-signed: its own root.
    LogNull rootsLog;
    vorntest::TrustedRootScope roots(dir + "/cert.pem", rootsLog);
    ASSERT_TRUE(roots.ok());
    ClsEmail* e = ClsEmail::createNewCls();
    X p(dir + "/signed.eml");
    ASSERT_TRUE(e->LoadEml(p));
    bool c;
    Email2* t = e->getInternalEmail4(c);
    EXPECT_TRUE(t->m_wasUnwrapped);
    EXPECT_EQ(t->m_numSigned, 1);
    EXPECT_TRUE(t->m_allSignaturesValid);
    EXPECT_EQ(t->m_signedBy.getSize(), 1);
    EXPECT_FALSE(t->isMultipartSigned());
    X body;
    ASSERT_TRUE(e->GetPlainTextBody(body));
    EXPECT_EQ(std::string(body.getUtf8()), "signed text\r\n");

    e->deleteSelf();
}

TEST_F(EmailSmime, XmlFileLoaderKeepsTheLayerAndXmlTextLoaderRemovesIt)
{
    ASSERT_TRUE(ready);
    auto bytes = vorntest::readFile(dir + "/signed.eml");
    StringBuffer mime;
    mime.appendN((const char*)bytes.data(), (unsigned)bytes.size());
    LogNull log;
    CryptoSettings2 cs;
    SystemCerts certs;
    Email2* t = Email2::createFromMimeText2(mime, false, false, cs, certs, log, false);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->isMultipartSigned());
    StringBuffer xml;
    ASSERT_TRUE(t->getEmailXml(true, xml, log));
    delete t;
    writeBytes(dir + "/signed.xml", xml.getString());
    ClsEmail* file = ClsEmail::createNewCls();
    X path(dir + "/signed.xml");
    ASSERT_TRUE(file->LoadXml(path));
    bool c;
    EXPECT_TRUE(file->getInternalEmail4(c)->isMultipartSigned());
    EXPECT_FALSE(file->getInternalEmail4(c)->m_wasUnwrapped);
    X text(xml.getString());
    ASSERT_TRUE(file->SetFromXmlText(text));
    EXPECT_FALSE(file->getInternalEmail4(c)->isMultipartSigned());
    EXPECT_EQ(file->getInternalEmail4(c)->m_numSigned, 1);
    // The XML holds no bytes as received to check the signature over, yet
    // the signer is known from the signature's certificates.
    EXPECT_FALSE(file->get_SignaturesValid());
    EXPECT_EQ(file->getInternalEmail4(c)->m_signedBy.getSize(), 1);
    X signer;
    file->get_SignedBy(signer);
    EXPECT_EQ(std::string(signer.getUtf8()), "signer@example.com");
    ClsCert* cert = file->GetSignedByCert();
    ASSERT_NE(cert, nullptr);
    cert->deleteSelf();
    file->deleteSelf();
}

TEST_F(EmailSmime, SignedMessageWithARfc2231BoundaryVerifies)
{
    // The signer is self-signed; once it is trusted as its own root the
    // signature holds.
    X p(vorntest::dataPath("mime/rfc2231-signed-continued-boundary.eml"));
    ClsEmail* untrusted = ClsEmail::createNewCls();
    ASSERT_TRUE(untrusted->LoadEml(p));
    EXPECT_TRUE(untrusted->get_ReceivedSigned());
    EXPECT_FALSE(untrusted->get_SignaturesValid());
    ClsCert* self = untrusted->GetSignedByCert();
    ASSERT_NE(self, nullptr);
    LogNull rootsLog;
    ASSERT_TRUE(TrustedRoots::addCertificate(self->getCertificateDoNotDelete(), rootsLog));
    self->deleteSelf();
    untrusted->deleteSelf();

    ClsEmail* e = ClsEmail::createNewCls();
    ASSERT_TRUE(e->LoadEml(p));
    EXPECT_TRUE(e->get_ReceivedSigned());
    EXPECT_TRUE(e->get_SignaturesValid());
    X body;
    ASSERT_TRUE(e->GetPlainTextBody(body));
    EXPECT_EQ(std::string(body.getUtf8()), "signed text\r\n");
    e->deleteSelf();
    TrustedRoots::removeAll();
}

TEST_F(EmailSmime, EncryptedForAnotherKeyStillLoads)
{
    ASSERT_TRUE(ready);
    ClsEmail* e = ClsEmail::createNewCls();
    X p(dir + "/enc.eml");
    ASSERT_TRUE(e->LoadEml(p));
    bool c;
    Email2* t = e->getInternalEmail4(c);
    EXPECT_TRUE(t->m_wasUnwrapped);
    EXPECT_FALSE(t->m_allDataDecrypted);
    X log;
    e->get_LastErrorText(log);
    EXPECT_NE(std::string(log.getUtf8()).find("Not all data was decrypted"), std::string::npos);
    e->deleteSelf();
}

}  // namespace
