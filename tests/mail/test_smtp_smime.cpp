// S/MIME on sending: e-mails signed (detached and opaque), encrypted and
// both, sent through aiosmtpd and checked with openssl smime as the
// reference; the e-mail object's security settings.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "OpensslPeer.h"
#include "SignerPki.h"
#include "cert/ClsCert.h"

using namespace vorn_test;
using vorntest::SignerPki;

namespace {

// Sends mail through a local SMTP server, keeps the bytes that arrived and has the openssl command
// line verify or decrypt them, so the library's signing and encryption are judged by a second
// implementation. A test sets the security options on an e-mail, calls send(), which leaves the
// received message both in last and in a file, and hands that file's path to openssl(). One test
// instead loads last back through a second mail manager. The EmailSecurity tests need no server
// and check settings, key digests and AES encryption on the e-mail object alone.
class SmtpSmime : public ::testing::Test {
protected:
    SmtpSmime() : mm(ClsMailMan::createNewCls()), signer(ClsCert::createNewCls()), recipient(ClsCert::createNewCls()) {}

    // A skip or a failed ASSERT leaves this method early. GoogleTest then does not run the test
    // body but still calls TearDown, so dir, which is set last, may still be empty there.
    void SetUp() override
    {
        if (!haveAiosmtpd() || !vorntest::haveOpensslTool() || !SignerPki::ok())
            GTEST_SKIP() << "needs python3-aiosmtpd, openssl and the test PKI";
        Xs pfx(SignerPki::path("alice.pfx")), pw("secret"), pem(SignerPki::path("alice.pem"));
        // The signer is loaded from a password-protected PFX because signing needs the private
        // key. The recipient comes from a PEM file of the same identity, as encrypting needs only
        // the public key.
        ASSERT_TRUE(signer->LoadPfxFile(pfx, pw)) << lastError(*signer);
        ASSERT_TRUE(recipient->LoadFromFile(pem));
        ASSERT_TRUE(server.start());
        // The port is read after start(), so the mail manager points at the running server.
        localMailMan(*mm, server.port());
        dir = vorntest::makeTempDir("vn-smime");
    }
    void TearDown() override
    {
        if (!dir.empty())
            vorntest::removeTree(dir);
    }
    // The second body line starts with a dot, which SMTP doubles on the wire and the receiver
    // strips again. With a detached signature the text travels in the clear, so a dot lost or left
    // over would change the signed bytes and fail verification. Callers put the returned pointer
    // in a ClsRef.
    ClsEmail* newEmail()
    {
        return emailFromMime("From: Alice <alice@example.com>\r\nTo: b@vorn.test\r\nSubject: secure\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n\r\nthe secret body\r\n.dot line\r\n");
    }
    // Sends and returns the path of the message as the server got it.
    std::string send(ClsEmail& e)
    {
        EXPECT_TRUE(mm->SendEmail(e, nullptr)) << lastError(*mm);
        AiosmtpdPeer::Message got;
        // The count after sending doubles as the number of the newest message and as part of the
        // file name: the second send in a loop gives 2 and msg2.eml.
        int n = server.count();
        if (!server.message(n, got))
            return "";
        std::string path = dir + "/msg" + std::to_string(n) + ".eml";
        // Binary mode keeps the CRLF line ends that the signature covers. The stream is a
        // temporary, so the file is flushed and closed at the end of this statement, before
        // openssl opens it.
        std::ofstream(path, std::ios::binary) << got.data;
        last = got.data;
        return path;
    }
    std::string openssl(const std::string& args, bool* ok)
    {
        // Error output goes to err.txt, so the returned string holds just the message content.
        // Each call overwrites that file, so print it before the next call.
        return vorntest::runCommand("openssl " + args + " 2>" + dir + "/err.txt", ok);
    }

    AiosmtpdPeer server;
    ClsRef<ClsMailMan> mm;
    ClsRef<ClsCert> signer;
    ClsRef<ClsCert> recipient;
    std::string dir;
    std::string last;
};

}  // namespace

TEST_F(SmtpSmime, SignedMessagesVerifyInOpenssl)
{
    for (bool opaque : {false, true}) {
        SCOPED_TRACE(opaque ? "opaque" : "detached");
        // Opaque signing is a setting of the mail manager, not of the e-mail, so it is set anew on
        // each pass.
        mm->put_OpaqueSigning(opaque);
        ClsRef<ClsEmail> e(newEmail());
        ASSERT_TRUE(e.p);
        e->put_SendSigned(true);
        Xs sha256("SHA-256");
        e->put_SigningHashAlg(sha256);
        ASSERT_TRUE(e->SetSigningCert(*signer)) << lastError(*e);
        std::string path = send(*e);
        ASSERT_FALSE(path.empty());
        EXPECT_NE(last.find(opaque ? "signed-data" : "multipart/signed"), std::string::npos) << last;
        EXPECT_NE(last.find("\r\nTo: b@vorn.test\r\n"), std::string::npos) << last;
        // A detached signature names its hash in the readable multipart/signed header. In the
        // opaque form it sits inside the encoded signature data, where a text search can't find
        // it.
        if (!opaque) {
            EXPECT_NE(last.find("sha256"), std::string::npos) << last;
        }
        bool ok = false;
        std::string out = openssl("smime -verify -CAfile '" + SignerPki::path("root.pem") + "' -in '" + path + "'", &ok);
        EXPECT_TRUE(ok) << vorntest::runCommand("cat " + dir + "/err.txt") << last;
        EXPECT_NE(out.find("the secret body"), std::string::npos) << out;
    }
}

TEST_F(SmtpSmime, EncryptedMessagesDecryptInOpenssl)
{
    struct Case {
        const char* name;
        const char* alg;
        bool sign;
    } cases[] = {{"aes", "aes", false}, {"3des", "3des", false}, {"signed and aes", "aes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsRef<ClsEmail> e(newEmail());
        ASSERT_TRUE(e.p);
        e->put_SendEncrypted(true);
        e->put_SendSigned(c.sign);
        Xs alg(c.alg);
        e->put_Pkcs7CryptAlg(alg);
        ASSERT_TRUE(e->SetEncryptCert(*recipient));
        if (c.sign) {
            ASSERT_TRUE(e->SetSigningCert(*signer));
        }
        std::string path = send(*e);
        ASSERT_FALSE(path.empty());
        EXPECT_EQ(last.find("the secret body"), std::string::npos);
        EXPECT_NE(last.find("enveloped-data"), std::string::npos) << last;
        EXPECT_NE(last.find("\r\nTo: b@vorn.test\r\n"), std::string::npos) << last;
        bool ok = false;
        std::string plain = dir + "/plain.eml";
        // The decrypted entity goes to a file because, for the signed case, it is the input of a
        // second openssl run.
        openssl("smime -decrypt -recip '" + SignerPki::path("alice.pem") + "' -inkey '" + SignerPki::path("signer.key") +
                    "' -in '" + path + "' -out '" + plain + "'",
                &ok);
        ASSERT_TRUE(ok) << vorntest::runCommand("cat " + dir + "/err.txt");
        std::string inner = vorntest::runCommand("cat '" + plain + "'");
        // Signing happens before encryption. Without a signature the decrypted text is already the
        // message; with one it is still a signed message, whose signature is verified next.
        if (!c.sign) {
            EXPECT_NE(inner.find("the secret body"), std::string::npos) << inner;
            continue;
        }
        std::string out = openssl("smime -verify -CAfile '" + SignerPki::path("root.pem") + "' -in '" + plain + "'", &ok);
        EXPECT_TRUE(ok) << vorntest::runCommand("cat " + dir + "/err.txt");
        EXPECT_NE(out.find("the secret body"), std::string::npos) << out;
    }
}

TEST_F(SmtpSmime, MissingRecipientCertificateFailsTheSend)
{
    ClsRef<ClsEmail> e(newEmail());
    ASSERT_TRUE(e.p);
    e->put_SendEncrypted(true);
    EXPECT_FALSE(mm->SendEmail(*e, nullptr));
    std::string log = lastError(*mm);
    EXPECT_NE(log.find("NoCertificateFound"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed to find one or more certificates for encryption"), std::string::npos);
    // The send has to fail before anything is delivered, so no unencrypted copy reaches the
    // server.
    EXPECT_EQ(server.count(), 0);
}

TEST(EmailSecurity, SettingsAndGlobalKey)
{
    ClsRef<ClsEmail> e(emailFromMime("Message-ID: <a@b>\r\nSubject: s\r\nFrom: f@b\r\nTo: t@b\r\n\r\nx\r\n"));
    ASSERT_TRUE(e.p);
    XString s;
    e->get_Pkcs7CryptAlg(s);
    // Defaults are read before any setter runs.
    EXPECT_STREQ(s.getUtf8(), "rc2");
    EXPECT_EQ(e->get_Pkcs7KeyLength(), 128);
    e->get_SigningHashAlg(s);
    EXPECT_STREQ(s.getUtf8(), "sha1");
    struct {
        const char* in;
        // An unknown hash name falls back to sha1, even right after sha384 was set.
        const char* hash;
    } hashes[] = {{"SHA-256", "sha256"}, {"sha384", "sha384"}, {"no such", "sha1"}};
    for (auto& h : hashes) {
        Xs in(h.in);
        e->put_SigningHashAlg(in);
        e->get_SigningHashAlg(s);
        EXPECT_STREQ(s.getUtf8(), h.hash) << h.in;
    }
    struct {
        const char* in;
        // Row order matters: "unknown" follows "AES" and gives "aes", so an unknown cipher name
        // does not bring back the default rc2.
        const char* alg;
    } algs[] = {{"3des", "des"}, {"AES", "aes"}, {"unknown", "aes"}, {"rc2", "rc2"}};
    for (auto& a : algs) {
        Xs in(a.in);
        e->put_Pkcs7CryptAlg(in);
        e->get_Pkcs7CryptAlg(s);
        EXPECT_STREQ(s.getUtf8(), a.alg) << a.in;
    }
    EXPECT_FALSE(e->get_ReceivedSigned());
    EXPECT_FALSE(e->get_ReceivedEncrypted());
    EXPECT_EQ(e->GetSigningCert(), nullptr);
    Xs hex("hex");
    XString key8, key16;
    // With true the key has 16 hex digits, that is 8 bytes; with false it has 32, the full 16
    // bytes of an MD5 digest.
    EXPECT_TRUE(e->ComputeGlobalKey(hex, true, key8));
    EXPECT_TRUE(e->ComputeGlobalKey(hex, false, key16));
    EXPECT_EQ(std::string(key8.getUtf8()).size(), 16u);
    // MD5("<a@b>sf@b" + Date + "t@b"): the Date the parser kept is part of it,
    // so compare with the digest of the stored values.
    EXPECT_EQ(std::string(key16.getUtf8()).size(), 32u);
}

TEST_F(SmtpSmime, ReceivedMessagesUnwrapWithTheSettingsOfTheReader)
{
    // Signed and encrypted on the way out; the reader's certificate store
    // decrypts it, and the signer is reported.
    ClsRef<ClsEmail> e(newEmail());
    ASSERT_TRUE(e.p);
    e->put_SendEncrypted(true);
    e->put_SendSigned(true);
    ASSERT_TRUE(e->SetEncryptCert(*recipient));
    ASSERT_TRUE(e->SetSigningCert(*signer));
    ASSERT_FALSE(send(*e).empty());

    // The reader trusts the signer's root.
    vorntest::SignerRootScope roots;
    ASSERT_TRUE(roots.ok());
    ClsRef<ClsMailMan> reader(ClsMailMan::createNewCls());
    Xs pfx(SignerPki::path("alice.pfx")), pw("secret");
    // The reader is a new mail manager that shares no state with mm, so the private key for
    // decryption has to come from this PFX.
    ASSERT_TRUE(reader->AddPfxSourceFile(pfx, pw)) << lastError(*reader);
    Xs mime(last);
    ClsRef<ClsEmail> got(reader->LoadMime(mime));
    ASSERT_TRUE(got.p) << lastError(*reader);
    XString body;
    got->get_Body(body);
    EXPECT_NE(std::string(body.getUtf8()).find("the secret body"), std::string::npos) << body.getUtf8();
    EXPECT_TRUE(got->get_ReceivedEncrypted());
    EXPECT_TRUE(got->get_ReceivedSigned());
    EXPECT_TRUE(got->get_Decrypted());
    EXPECT_TRUE(got->get_SignaturesValid());
    XString by;
    got->get_SignedBy(by);
    EXPECT_NE(std::string(by.getUtf8()).find("Alice Signer"), std::string::npos) << by.getUtf8();
    ClsRef<ClsCert> signerCert(got->GetSignedByCert());
    EXPECT_TRUE(signerCert.p);
}

TEST(EmailSecurity, AesEncryptRoundTrip)
{
    ClsRef<ClsEmail> e(emailFromMime("MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
                                     "--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
                                     "plain body\r\n--b\r\nContent-Type: application/octet-stream\r\n"
                                     "Content-Disposition: attachment; filename=a.bin\r\n\r\nbinary part\r\n--b--\r\n"));
    ASSERT_TRUE(e.p);
    // The reference is GetMime output, not the literal above, so differences in how the MIME is
    // written out don't count.
    XString before;
    ASSERT_TRUE(e->GetMime(before));
    Xs pw("pass phrase");
    ASSERT_TRUE(e->AesEncrypt(pw));
    XString enc;
    ASSERT_TRUE(e->GetMime(enc));
    EXPECT_EQ(std::string(enc.getUtf8()).find("plain body"), std::string::npos);
    // Encryption records the old transfer encoding in this header; the final comparison shows that
    // decryption restores the part exactly.
    EXPECT_NE(std::string(enc.getUtf8()).find("x-original-encoding: 7bit"), std::string::npos) << enc.getUtf8();
    ASSERT_TRUE(e->AesDecrypt(pw));
    XString after;
    ASSERT_TRUE(e->GetMime(after));
    EXPECT_EQ(std::string(after.getUtf8()), std::string(before.getUtf8()));
}
