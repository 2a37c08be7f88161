// S/MIME through the Mime class against openssl: what is signed and
// encrypted here verifies and decrypts with openssl smime and openssl cms,
// and what they sign and encrypt verifies and decrypts here. Also the
// layers that cannot be taken apart (junk signatures, wrong part counts),
// tampered content, and signed-then-encrypted messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FileFixtures.h"
#include "TrustedRootScope.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VnMime.h"
#include "VnPrivateKey.h"
#include "VnString.h"
#include "VnTrustedRoots.h"
#include "VornTestSupport.h"

namespace {

using vorntest::runCommand;

// Returns the file's bytes unchanged, so comparing two results also compares their line ends.
std::string readText(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

// A CA, a signer and a recipient made by openssl in a temporary directory,
// once for the program.
class Pki {
public:
    // The function-local static is built on the first call, which comes from SetUp of the first
    // test, and is destroyed at program exit, when the destructor removes the directory. Key
    // generation is slow, so the tests share one set of keys and must not change the files in it.
    static Pki& get()
    {
        static Pki pki;
        return pki;
    }
    std::string dir;
    bool ok = false;
    std::string path(const std::string& name) const { return dir + "/" + name; }

private:
    // Runs the steps in dir and leaves the outcome in ok instead of throwing; SetUp reads ok and
    // skips the tests when it is false.
    Pki()
    {
        dir = vorntest::makeTempDir("vn-smime");
        std::string q = "cd '" + dir + "' && ";
        // The order matters: the CA pair comes first because it signs both requests, ee.cnf must
        // exist before the two x509 steps read it through -extfile, and the pkcs12 steps need the
        // finished certificates. The doubled backslashes let \n reach the shell's printf, which
        // turns it into line ends. signer.pfx also carries the CA certificate, recip.pfx does not.
        const char* steps[] = {
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 30 -sha256 "
            "-subj '/CN=MIME Test CA' -addext basicConstraints=critical,CA:true "
            "-addext keyUsage=critical,keyCertSign",
            "openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "
            "'/CN=Signer/emailAddress=signer@example.org'",
            "printf 'basicConstraints=CA:false\\nkeyUsage=digitalSignature,keyEncipherment\\n"
            "extendedKeyUsage=emailProtection\\nsubjectAltName=email:signer@example.org\\n' > ee.cnf",
            "openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out signer.pem -days 30 "
            "-sha256 -extfile ee.cnf",
            "openssl req -newkey rsa:2048 -nodes -keyout recip.key -out recip.csr -subj "
            "'/CN=Recipient/emailAddress=recip@example.org'",
            "openssl x509 -req -in recip.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out recip.pem -days 30 "
            "-sha256 -extfile ee.cnf",
            "openssl pkcs12 -export -in signer.pem -inkey signer.key -certfile ca.pem -out signer.pfx "
            "-passout pass:secret",
            "openssl pkcs12 -export -in recip.pem -inkey recip.key -out recip.pfx -passout pass:secret",
        };
        ok = true;
        // A failed step does not stop the loop, but ok can never become true again, so one failure
        // anywhere marks the whole PKI as unusable.
        for (const char* s : steps) {
            bool ran = false;
            runCommand(q + s + " 2>/dev/null", &ran);
            ok = ok && ran;
        }
    }
    ~Pki() { vorntest::removeTree(dir); }
};

// Line ends are CRLF throughout, as S/MIME signs the canonical form. The CRLF before a delimiter
// line belongs to the delimiter, so the decoded text ends at "Line two." with no line end. The
// subject is an encoded word, so reading it back as UTF-8 also shows that the field survived the
// move between layers. expectOriginalContent repeats the two bodies in decoded form and must
// change together with this text.
const char kMessage[] =
    "From: Signer <signer@example.org>\r\n"
    "To: Recipient <recip@example.org>\r\n"
    "Subject: =?utf-8?q?S/MIME_caf=C3=A9?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n"
    "\r\n"
    "--outer\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Transfer-Encoding: quoted-printable\r\n"
    "\r\n"
    "Caf=C3=A9 au lait, line one.\r\n"
    "Line two.\r\n"
    "--outer\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"data.bin\"\r\n"
    "\r\n"
    "AAECAwQFBgcICQ==\r\n"
    "--outer--\r\n";

// Gives each test the shared keys from Pki, a trusted root that lasts as long as the test, and a
// fresh directory for the messages passed to and from openssl.
class MimeSmime : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp at once, so roots_ stays null and tmp_ empty. The test body
        // is not run, but gtest still calls TearDown.
        if (!Pki::get().ok)
            GTEST_SKIP() << "openssl could not make the test PKI";
        // Signatures pass only for signers whose root is trusted.
        roots_.reset(new vorntest::TrustedRootScope(pki("ca.pem"), rootsLog_));
        ASSERT_TRUE(roots_->ok());
        tmp_ = vorntest::makeTempDir("vn-smime-case");
    }
    // Has to cope with a SetUp that stopped early: resetting a null pointer does nothing, and the
    // check on tmp_ keeps removeTree from being called with an empty path.
    void TearDown() override
    {
        roots_.reset();
        if (!tmp_.empty())
            vorntest::removeTree(tmp_);
    }

    // Path of a file in the shared key directory; file() below gives paths in the directory of the
    // running test, where output belongs.
    static std::string pki(const char* name) { return Pki::get().path(name); }
    std::string file(const std::string& name) const { return tmp_ + "/" + name; }
    // Declared before roots_, which is constructed with it, so it is destroyed after roots_.
    LogNull rootsLog_;
    std::unique_ptr<vorntest::TrustedRootScope> roots_;

    // The password is the one the pkcs12 steps of Pki set with -passout. A PFX brings the private
    // key along, which signing and decrypting need; for encrypting, the tests load the bare
    // recip.pem instead.
    static bool loadCert(VnCert& c, const char* pfx)
    {
        return c.LoadPfxFile(pki(pfx).c_str(), "secret");
    }

    // The test message with a detached signature of the signer.
    static void signDetached(VnMime& m)
    {
        ASSERT_TRUE(m.LoadMime(kMessage));
        VnCert cert;
        ASSERT_TRUE(loadCert(cert, "signer.pfx"));
        ASSERT_TRUE(m.AddDetachedSignature(cert)) << m.lastErrorText();
    }

    // The message's first text part and its attachment as this library
    // reads them.
    static void expectOriginalContent(VnMime& m)
    {
        ASSERT_EQ(m.get_NumParts(), 2) << m.lastErrorText();
        // GetPart returns objects that the caller owns, hence the deletes at the end.
        VnMime* text = m.GetPart(0);
        VnMime* bin = m.GetPart(1);
        ASSERT_TRUE(text && bin);
        EXPECT_STREQ(text->getBodyDecoded(), "Caf\xC3\xA9 au lait, line one.\r\nLine two.");
        VnByteData b;
        EXPECT_TRUE(bin->GetBodyBinary(b));
        // The first byte is NUL, so both strings are built with a length. The escapes are octal:
        // \10 and \11 are the bytes 8 and 9, which makes ten bytes from 0 to 9.
        EXPECT_EQ(std::string((const char*)b.getData(), b.getSize()), std::string("\0\1\2\3\4\5\6\7\10\11", 10));
        delete text;
        delete bin;
    }

    // Runs in tmp_, so bare names in args such as signed.eml are the same files that file() names,
    // while key files need the full path from pki(). The error stream is merged into the result so
    // that a failed check can print what openssl said.
    std::string openssl(const std::string& args, bool* ok)
    {
        return runCommand("cd '" + tmp_ + "' && openssl " + args + " 2>&1", ok);
    }

    std::string tmp_;
};

// ---- made here, checked by openssl ----

TEST_F(MimeSmime, DetachedSignatureVerifiesWithOpenssl)
{
    // A new VnMime is loaded for each hash, because signing and verifying both change the entity.
    for (const char* hash : {"sha1", "sha256", "sha512"}) {
        VnMime m;
        ASSERT_TRUE(m.LoadMime(kMessage));
        VnCert cert;
        ASSERT_TRUE(loadCert(cert, "signer.pfx"));
        m.put_SigningHashAlg(hash);
        ASSERT_TRUE(m.AddDetachedSignature2(cert, true)) << m.lastErrorText();
        EXPECT_STREQ(m.contentType(), "multipart/signed");
        EXPECT_STREQ(m.protocol(), "application/x-pkcs7-signature");
        EXPECT_STREQ(m.micalg(), hash);
        // The prefix has 15 characters and the whole boundary 41, so 26 generated characters
        // follow; their values are not compared.
        EXPECT_EQ(std::string(m.boundary()).substr(0, 15), "----=_NextPart_");
        EXPECT_EQ(std::string(m.boundary()).size(), 41u);
        EXPECT_EQ(m.get_NumSignerCerts(), 1);
        // Saved while the signed layer is still on m, since Verify at the end of the pass takes it
        // off. openssl then works on the file, independent of m.
        ASSERT_TRUE(m.SaveMime(file("signed.eml").c_str()));
        bool ok = false;
        // With -CAfile openssl must also build the signer's chain up to the test CA, so success
        // covers both the signature and the certificate. The verified content goes to content.eml,
        // which is loaded again below.
        std::string out = openssl("smime -verify -in signed.eml -CAfile '" + pki("ca.pem") + "' -out content.eml", &ok);
        EXPECT_TRUE(ok) << hash << ": " << out;
        out = openssl("cms -verify -in signed.eml -CAfile '" + pki("ca.pem") + "' -out content2.eml", &ok);
        EXPECT_TRUE(ok) << hash << ": " << out;
        // What was signed is the entity with its header fields moved out.
        VnMime inner;
        ASSERT_TRUE(inner.LoadMimeFile(file("content.eml").c_str()));
        expectOriginalContent(inner);
        EXPECT_EQ(inner.getHeaderField("Subject"), nullptr);
        // The signed entity has no Subject, but the outer one still has it, decoded to UTF-8.
        EXPECT_STREQ(m.getHeaderField("Subject"), "S/MIME caf\xC3\xA9");
        // Verify here: the content replaces the signed layer.
        ASSERT_TRUE(m.Verify()) << m.lastErrorText();
        expectOriginalContent(m);
    }
}

TEST_F(MimeSmime, OpaqueSignatureVerifiesWithOpenssl)
{
    VnMime m;
    ASSERT_TRUE(m.LoadMime(kMessage));
    VnCert cert;
    ASSERT_TRUE(loadCert(cert, "signer.pfx"));
    // Selects the media type without the "x-" prefix. The detached test above leaves the setting
    // alone and gets application/x-pkcs7-signature as its protocol.
    m.put_UseXPkcs7(false);
    ASSERT_TRUE(m.ConvertToSigned(cert)) << m.lastErrorText();
    EXPECT_STREQ(m.contentType(), "application/pkcs7-mime");
    EXPECT_STREQ(m.filename(), "smime.p7m");
    EXPECT_STREQ(m.getHeaderField("Subject"), "S/MIME caf\xC3\xA9");
    ASSERT_TRUE(m.SaveMime(file("opaque.eml").c_str()));
    bool ok = false;
    std::string out = openssl("smime -verify -in opaque.eml -CAfile '" + pki("ca.pem") + "' -out content.eml", &ok);
    ASSERT_TRUE(ok) << out;
    VnMime inner;
    ASSERT_TRUE(inner.LoadMimeFile(file("content.eml").c_str()));
    expectOriginalContent(inner);
    // Unlike Verify in the test above, this call is checked for the result it leaves in the
    // header: X-SignaturesValid is added to the entity whose layer was removed.
    ASSERT_TRUE(m.UnwrapSecurity()) << m.lastErrorText();
    expectOriginalContent(m);
    EXPECT_STREQ(m.getHeaderField("X-SignaturesValid"), "yes");
}

TEST_F(MimeSmime, EnvelopesDecryptWithOpenssl)
{
    // One row per cipher. For "des" the 192 bits are the three 64-bit keys of triple DES, parity
    // bits included.
    struct Cipher {
        const char* alg;
        int bits;
        // openssl 3 reads RC2 only with its legacy provider.
        const char* providers;
    };
    // Naming a provider on the command line stops openssl from loading the default one by itself,
    // so both are listed; with legacy alone the other algorithms would be missing.
    const char* legacy = " -provider legacy -provider default";
    for (Cipher c : {Cipher{"aes", 128, ""}, Cipher{"aes", 256, ""}, Cipher{"des", 192, ""},
                     Cipher{"rc2", 128, legacy}}) {
        VnMime m;
        ASSERT_TRUE(m.LoadMime(kMessage));
        VnCert recip;
        // The certificate without its key is enough to encrypt, as this takes just the recipient's
        // public key.
        ASSERT_TRUE(recip.LoadFromFile(pki("recip.pem").c_str()));
        m.put_Pkcs7CryptAlg(c.alg);
        m.put_Pkcs7KeyLength(c.bits);
        ASSERT_TRUE(m.Encrypt(recip)) << m.lastErrorText();
        EXPECT_TRUE(m.IsEncrypted());
        EXPECT_EQ(m.get_NumEncryptCerts(), 1);
        ASSERT_TRUE(m.SaveMime(file("enc.eml").c_str()));
        bool ok = false;
        std::string out = openssl(std::string("smime -decrypt") + c.providers + " -in enc.eml -recip '" +
                                      pki("recip.pem") + "' -inkey '" + pki("recip.key") + "' -out plain.eml",
                                  &ok);
        EXPECT_TRUE(ok) << c.alg << c.bits << ": " << out;
        out = openssl(std::string("cms -decrypt") + c.providers + " -in enc.eml -recip '" + pki("recip.pem") +
                          "' -inkey '" + pki("recip.key") + "' -out plain2.eml",
                      &ok);
        EXPECT_TRUE(ok) << c.alg << c.bits << ": " << out;
        VnMime plain;
        ASSERT_TRUE(plain.LoadMimeFile(file("plain.eml").c_str()));
        expectOriginalContent(plain);
        // The smime and cms commands must recover the same bytes, not merely messages that parse
        // alike.
        EXPECT_EQ(readText(file("plain.eml")), readText(file("plain2.eml")));

        VnCert mine;
        // m still holds the envelope, because openssl decrypted the saved copy. Now the library
        // opens its own output, using the private key from the PFX.
        ASSERT_TRUE(loadCert(mine, "recip.pfx"));
        ASSERT_TRUE(m.DecryptUsingCert(mine)) << m.lastErrorText();
        expectOriginalContent(m);
    }
}

// ---- made by openssl, checked here ----

struct OpensslCase {
    const char* name;
    // Passed to openssl(), which puts the program name and the change of directory in front. The
    // commands name in.eml and out.eml outright, and each case overwrites out.eml.
    std::string command;  // {in}, {out} replaced
    bool detached;
};

TEST_F(MimeSmime, OpensslSignaturesVerifyHere)
{
    writeBytes(file("in.eml"), kMessage);
    const std::string signer = " -signer '" + pki("signer.pem") + "' -inkey '" + pki("signer.key") + "'";
    // Without -nodetach openssl writes multipart/signed with the content readable beside the
    // signature; with it the content sits inside the PKCS7 data. The sha384 case covers a digest
    // that is asked for explicitly.
    const std::vector<OpensslCase> cases = {
        {"smime detached", "smime -sign -in in.eml -out out.eml" + signer, true},
        {"smime opaque", "smime -sign -nodetach -in in.eml -out out.eml" + signer, false},
        {"cms detached sha384", "cms -sign -md sha384 -in in.eml -out out.eml" + signer, true},
        {"cms opaque", "cms -sign -nodetach -in in.eml -out out.eml" + signer, false},
    };
    for (const auto& c : cases) {
        bool ok = false;
        std::string out = openssl(c.command, &ok);
        ASSERT_TRUE(ok) << c.name << ": " << out;
        VnMime m;
        ASSERT_TRUE(m.LoadMimeFile(file("out.eml").c_str()));
        // Asked before UnwrapSecurity, which replaces the signed layer with its content.
        EXPECT_TRUE(m.IsSigned()) << c.name;
        ASSERT_TRUE(m.UnwrapSecurity()) << c.name << ": " << m.lastErrorText();
        EXPECT_STREQ(m.getHeaderField("X-SignaturesValid"), "yes") << c.name;
        EXPECT_STREQ(m.getHeaderField("X-NumPartsSigned"), "1") << c.name;
        EXPECT_EQ(m.get_NumSignerCerts(), 1) << c.name;
        VnCert* sc = m.GetSignerCert(0);
        ASSERT_NE(sc, nullptr) << c.name;
        EXPECT_STREQ(sc->subjectCN(), "Signer");
        delete sc;
        // openssl puts the signing time among the signed attributes by default, so it is expected
        // in all four cases.
        EXPECT_TRUE(m.HasSignatureSigningTime(0)) << c.name;
        expectOriginalContent(m);
    }
}

TEST_F(MimeSmime, OpensslEnvelopesDecryptHere)
{
    writeBytes(file("in.eml"), kMessage);
    // Each envelope is opened twice from a fresh load, once with certificate and key from separate
    // PEM files and once with the PFX, because a successful decryption consumes the layer.
    for (const char* cipher : {"-aes128", "-aes256", "-des3"}) {
        bool ok = false;
        std::string out =
            openssl(std::string("smime -encrypt ") + cipher + " -in in.eml -out enc.eml '" + pki("recip.pem") + "'",
                    &ok);
        ASSERT_TRUE(ok) << out;
        VnMime m;
        ASSERT_TRUE(m.LoadMimeFile(file("enc.eml").c_str()));
        EXPECT_TRUE(m.IsEncrypted());
        VnCert cert;
        ASSERT_TRUE(cert.LoadFromFile(pki("recip.pem").c_str()));
        VnPrivateKey key;
        ASSERT_TRUE(key.LoadPemFile(pki("recip.key").c_str()));
        ASSERT_TRUE(m.Decrypt2(cert, key)) << cipher << ": " << m.lastErrorText();
        expectOriginalContent(m);
        EXPECT_EQ(m.get_NumEncryptCerts(), 1);

        VnMime viaPfx;
        ASSERT_TRUE(viaPfx.LoadMimeFile(file("enc.eml").c_str()));
        ASSERT_TRUE(viaPfx.DecryptUsingPfxFile(pki("recip.pfx").c_str(), "secret")) << viaPfx.lastErrorText();
        expectOriginalContent(viaPfx);
    }
    // Without the key the envelope stays and the call fails.
    VnMime noKey;
    // enc.eml is the file of the last pass, the -des3 one. The new object has been given no key,
    // so Decrypt has to fail and leave it encrypted.
    ASSERT_TRUE(noKey.LoadMimeFile(file("enc.eml").c_str()));
    EXPECT_FALSE(noKey.Decrypt());
    EXPECT_TRUE(noKey.IsEncrypted());
}

TEST_F(MimeSmime, SignedThenEncryptedUnwrapsBothLayers)
{
    writeBytes(file("in.eml"), kMessage);
    bool ok = false;
    std::string out = openssl("smime -sign -in in.eml -out signed.eml -signer '" + pki("signer.pem") + "' -inkey '" +
                                  pki("signer.key") + "'",
                              &ok);
    ASSERT_TRUE(ok) << out;
    out = openssl("smime -encrypt -aes256 -in signed.eml -out both.eml '" + pki("recip.pem") + "'", &ok);
    ASSERT_TRUE(ok) << out;
    VnMime m;
    ASSERT_TRUE(m.LoadMimeFile(file("both.eml").c_str()));
    // UnwrapSecurity takes no key argument, so the recipient's key is registered beforehand. One
    // call then removes the envelope, finds the signature inside and removes that too, counting
    // each kind in its own header field.
    ASSERT_TRUE(m.AddPfxSourceFile(pki("recip.pfx").c_str(), "secret"));
    ASSERT_TRUE(m.UnwrapSecurity()) << m.lastErrorText();
    EXPECT_STREQ(m.getHeaderField("X-NumPartsSigned"), "1");
    EXPECT_STREQ(m.getHeaderField("X-SignaturesValid"), "yes");
    EXPECT_STREQ(m.getHeaderField("X-NumPartsEncrypted"), "1");
    EXPECT_STREQ(m.getHeaderField("X-Decrypted"), "yes");
    EXPECT_EQ(m.get_NumSignerCerts(), 1);
    EXPECT_EQ(m.get_NumEncryptCerts(), 1);
    expectOriginalContent(m);

    // And the same made here.
    VnMime mine;
    ASSERT_TRUE(mine.LoadMime(kMessage));
    VnCert signer, recip;
    ASSERT_TRUE(loadCert(signer, "signer.pfx"));
    ASSERT_TRUE(recip.LoadFromFile(pki("recip.pem").c_str()));
    mine.put_Pkcs7CryptAlg("aes");
    // Signing first puts the signature inside the envelope. openssl therefore has to decrypt
    // mine.eml before it can verify the result, in the reverse order.
    ASSERT_TRUE(mine.AddDetachedSignature(signer));
    ASSERT_TRUE(mine.Encrypt(recip));
    ASSERT_TRUE(mine.SaveMime(file("mine.eml").c_str()));
    out = openssl("smime -decrypt -in mine.eml -recip '" + pki("recip.pem") + "' -inkey '" + pki("recip.key") +
                      "' -out mine-signed.eml",
                  &ok);
    ASSERT_TRUE(ok) << out;
    out = openssl("smime -verify -in mine-signed.eml -CAfile '" + pki("ca.pem") + "' -out mine-plain.eml", &ok);
    EXPECT_TRUE(ok) << out;
}

// ---- layers that cannot be taken apart, tampering ----

std::string multipartSigned(const std::string& parts)
{
    // Adds the header and the close delimiter and nothing between them, so each piece in parts
    // must bring its own "--S" line and end with CRLF.
    return "From: a@example.org\r\nContent-Type: multipart/signed; protocol=\"application/pkcs7-signature\";"
           " micalg=sha-256; boundary=\"S\"\r\n\r\n" +
           parts + "--S--\r\n";
}

// Starts with its delimiter and ends with CRLF, so it can be repeated or joined with other pieces;
// the "three parts" case uses it twice.
const std::string kContentPart = "--S\r\nContent-Type: text/plain\r\n\r\nthe signed text\r\n";

struct BrokenCase {
    const char* name;
    std::string mime;
    // Text expected in lastErrorText. The comparison skips the first two characters, so "E:Failed"
    // is searched for as "Failed".
    const char* error;
};

TEST_F(MimeSmime, UnusableSignedLayersAreNotValid)
{
    // Each case breaks one thing. "three parts" does contain a signature part, so the count alone
    // is at fault; "no signature part" has the right count of two but text/html as the second. The
    // opaque error ends in two dots and the detached one in a single dot, which tells the two code
    // paths apart.
    const std::vector<BrokenCase> cases = {
        {"junk signature",
         multipartSigned(kContentPart +
                         "--S\r\nContent-Type: application/pkcs7-signature\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                         "bm90IGEgc2lnbmF0dXJl\r\n"),
         "E:Failed to create PKCS7 from DER."},
        {"one part", multipartSigned(kContentPart), "E:unwrap multipart/signed: number of parts is not equal to 2"},
        {"three parts",
         multipartSigned(kContentPart + kContentPart +
                         "--S\r\nContent-Type: application/pkcs7-signature\r\n\r\nxxxxx\r\n"),
         "E:unwrap multipart/signed: number of parts is not equal to 2"},
        {"no signature part",
         multipartSigned(kContentPart + "--S\r\nContent-Type: text/html\r\n\r\n<p>no</p>\r\n"),
         "E:unwrap multipart/signed: unexpected content type"},
        {"opaque junk",
         "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\nbm90IGRlcg==\r\n",
         "E:Failed to create PKCS7 from DER.."},
    };
    for (const auto& c : cases) {
        VnMime m;
        ASSERT_TRUE(m.LoadMime(c.mime.c_str()));
        // Copied into a string because m is changed below and then compared with this state.
        std::string before = m.getMime();
        EXPECT_FALSE(m.UnwrapSecurity()) << c.name;
        EXPECT_NE(std::string(m.lastErrorText()).find(c.error + 2), std::string::npos) << c.name;
        EXPECT_STREQ(m.getHeaderField("X-SignaturesValid"), "no") << c.name;
        // Counted once, not once per pass of the layer loop.
        EXPECT_STREQ(m.getHeaderField("X-NumPartsSigned"), "1") << c.name;
        // The entity is left as it was, apart from the result fields.
        m.RemoveHeaderField("X-SignaturesValid", true);
        m.RemoveHeaderField("X-NumPartsSigned", true);
        EXPECT_EQ(std::string(m.getMime()), before) << c.name;
        // With the result fields removed the entity is as it was loaded, and Verify must refuse it
        // as UnwrapSecurity did.
        EXPECT_FALSE(m.Verify()) << c.name;
    }
}

TEST_F(MimeSmime, TamperedContentIsReplacedButNotValid)
{
    VnMime m;
    signDetached(m);
    std::string text = m.getMime();
    size_t at = text.find("Line two.");
    ASSERT_NE(at, std::string::npos);
    // Both texts are 9 characters long, so the message keeps its length and structure, and just
    // the signed bytes differ. "Line two." can be found in the raw message because
    // quoted-printable leaves plain ASCII as it is.
    text.replace(at, 9, "Line 2!!!");
    VnMime t;
    ASSERT_TRUE(t.LoadMime(text.c_str()));
    // A false result does not mean that nothing happened: the layer is gone and the altered
    // content is in its place, as the two parts below show. Callers must go by the return value or
    // X-SignaturesValid, not by whether the content can be read.
    EXPECT_FALSE(t.UnwrapSecurity());
    EXPECT_STREQ(t.getHeaderField("X-SignaturesValid"), "no");
    EXPECT_STREQ(t.getHeaderField("X-NumPartsSigned"), "1");
    ASSERT_EQ(t.get_NumParts(), 2);
    VnMime* p = t.GetPart(0);
    EXPECT_STREQ(p->getBodyDecoded(), "Caf\xC3\xA9 au lait, line one.\r\nLine 2!!!");
    delete p;
}

// The XML form keeps no bytes as received: the signature cannot be checked,
// but its signer is still recorded.
TEST_F(MimeSmime, SignedMessageFromXmlRecordsItsSigner)
{
    VnMime m;
    signDetached(m);
    const char* xml = m.getXml();
    ASSERT_NE(xml, nullptr);
    VnMime fromXml;
    ASSERT_TRUE(fromXml.LoadXml(xml));
    EXPECT_TRUE(fromXml.IsSigned());
    EXPECT_FALSE(fromXml.UnwrapSecurity());
    EXPECT_STREQ(fromXml.getHeaderField("X-SignaturesValid"), "no");
    // The signer's certificate is recorded although the check failed, so a count of 1 says nothing
    // about validity.
    ASSERT_EQ(fromXml.get_NumSignerCerts(), 1) << fromXml.lastErrorText();
    VnCert* sc = fromXml.GetSignerCert(0);
    ASSERT_NE(sc, nullptr);
    EXPECT_STREQ(sc->subjectCN(), "Signer");
    delete sc;
}

// python's email package wrote the boundary of openssl's signature as RFC
// 2231 pieces; the two parts are there and the signature verifies.
TEST_F(MimeSmime, SignatureUnderAContinuedBoundaryVerifies)
{
    // Its signer is self-signed: until trusted as its own root it fails.
    const std::string eml = vorntest::dataPath("mime/rfc2231-signed-continued-boundary.eml");
    VnMime probe;
    ASSERT_TRUE(probe.LoadMimeFile(eml.c_str()));
    EXPECT_FALSE(probe.Verify());
    // This message tells a good signature with an untrusted signer from a signature that does not
    // match, which is the difference the rest of the test relies on.
    EXPECT_NE(std::string(probe.lastErrorText()).find("Signature verified, but signing certificate(s) not verified."),
              std::string::npos)
        << probe.lastErrorText();
    // Takes ownership of the returned certificate, which is then made a trusted root before the
    // message is loaded and checked again.
    std::unique_ptr<VnCert> self(probe.GetSignerCert(0));
    ASSERT_TRUE(self);
    VnTrustedRoots own;
    ASSERT_TRUE(own.AddCert(*self) && own.Activate());

    VnMime m;
    ASSERT_TRUE(m.LoadMimeFile(eml.c_str()));
    EXPECT_TRUE(m.IsSigned());
    // Read before unwrapping: two parts can be found only if the pieces of the boundary were
    // joined into one value.
    ASSERT_EQ(m.get_NumParts(), 2);
    ASSERT_TRUE(m.UnwrapSecurity()) << m.lastErrorText();
    EXPECT_STREQ(m.getHeaderField("X-SignaturesValid"), "yes");
    ASSERT_EQ(m.get_NumSignerCerts(), 1);
    VnCert* sc = m.GetSignerCert(0);
    ASSERT_NE(sc, nullptr);
    EXPECT_STREQ(sc->subjectCN(), "signer@example.org");
    delete sc;
    EXPECT_STREQ(m.getBodyDecoded(), "signed text\r\n");
}

// The layer loop opens at most 30 layers of one entity; the 31st stays.
TEST_F(MimeSmime, LayerLoopIsBounded)
{
    VnMime m;
    ASSERT_TRUE(m.LoadMime("Subject: layers\r\nContent-Type: text/plain\r\n\r\ninnermost\r\n"));
    VnCert recip;
    ASSERT_TRUE(recip.LoadFromFile(pki("recip.pem").c_str()));
    m.put_Pkcs7CryptAlg("aes");
    // Every pass wraps the result of the one before, so the innermost text ends up under 31
    // envelopes.
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(m.Encrypt(recip)) << i;
    ASSERT_TRUE(m.AddPfxSourceFile(pki("recip.pfx").c_str(), "secret"));
    // The call succeeds although a layer is left: 30 of 31 are opened, and IsEncrypted reports the
    // remaining one. The second call opens it, as the limit applies per call. A true result alone
    // therefore does not prove that the content is in the clear.
    EXPECT_TRUE(m.UnwrapSecurity()) << m.lastErrorText();
    EXPECT_STREQ(m.getHeaderField("X-NumPartsEncrypted"), "30");
    EXPECT_TRUE(m.IsEncrypted());
    EXPECT_TRUE(m.UnwrapSecurity());
    EXPECT_STREQ(m.getBodyDecoded(), "innermost\r\n");
    EXPECT_STREQ(m.getHeaderField("Subject"), "layers");

    // Verify does not decrypt.
    VnMime v;
    ASSERT_TRUE(v.LoadMime("Content-Type: text/plain\r\n\r\nx\r\n"));
    ASSERT_TRUE(v.Encrypt(recip));
    // The key is available here, so the envelope stays because of what Verify does and not for
    // lack of a key.
    ASSERT_TRUE(v.AddPfxSourceFile(pki("recip.pfx").c_str(), "secret"));
    EXPECT_FALSE(v.Verify());
    EXPECT_TRUE(v.IsEncrypted());
}

// A decrypted payload that is not MIME becomes an attachment of the type
// its name's extension gives.
TEST_F(MimeSmime, NonMimePayloadBecomesAnAttachment)
{
    // The length is given because of the NUL byte. A hex escape takes in all hex digits that
    // follow, so \x01b is the single byte 0x1B: 9 bytes up to the first line end, the NUL, 0x1B
    // and the 6 of "inary\n" make 17.
    writeBytes(file("report.pdf"), std::string("%PDF-1.4\n\x00\x01binary\n", 17));
    bool ok = false;
    // -binary keeps openssl from converting line ends, which would change the payload, and DER
    // output has no MIME header, so the test can write its own with the name it needs.
    std::string out = openssl("smime -encrypt -binary -aes128 -in report.pdf -outform DER -out report.der '" +
                                  pki("recip.pem") + "'",
                              &ok);
    ASSERT_TRUE(ok) << out;
    // Wrapped at 76 characters, the longest line MIME allows for base64; the output becomes the
    // body of the message below.
    out = runCommand("base64 -w 76 '" + file("report.der") + "'", &ok);
    ASSERT_TRUE(ok);
    // The name carries the information: without ".p7m" it is report.pdf, the expected filename,
    // and the extension .pdf then gives application/pdf.
    std::string mime = "Content-Type: application/pkcs7-mime; smime-type=enveloped-data;\r\n"
                       " name=\"report.pdf.p7m\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                       out;
    VnMime m;
    ASSERT_TRUE(m.LoadMime(mime.c_str()));
    VnCert cert;
    ASSERT_TRUE(loadCert(cert, "recip.pfx"));
    ASSERT_TRUE(m.DecryptUsingCert(cert)) << m.lastErrorText();
    EXPECT_STREQ(m.contentType(), "application/pdf");
    EXPECT_STREQ(m.disposition(), "attachment");
    EXPECT_STREQ(m.filename(), "report.pdf");
    VnByteData b;
    m.GetBodyBinary(b);
    EXPECT_EQ(std::string((const char*)b.getData(), b.getSize()), std::string("%PDF-1.4\n\x00\x01binary\n", 17));
}

}  // namespace
