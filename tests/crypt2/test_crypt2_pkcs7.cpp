// PKCS#7 signatures and envelopes of the Crypt2 object against openssl:
// signatures made here verify with openssl cms/smime and openssl's verify
// here, detached and opaque, DER and base64 with and without the PKCS7
// lines; envelopes made by either side open in the other; and the
// failures of a missing certificate or key, a changed byte, a cut message;
// DSA and ECDSA signers of openssl verify through the public face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <memory>
#include <string>

#include "Crypt2Fixture.h"
#include "VnByteData.h"
#include "VnCert.h"
#include "VnCrypt2.h"
#include "RecordingLog.h"
#include "SignerPki.h"
#include "TestPki.h"
#include "cert/ClsCert.h"
#include "cert/ClsCertChain.h"
#include "io/VornSysTime.h"
#include "pubkey/ClsPrivateKey.h"

using namespace crypt2test;
using vorntest::SignerPki;
using vorntest::TestPki;
using vorntest::toHex;

namespace {

std::string pki(const char* name) { return TestPki::path(name); }
// The signer PKI's files: signatures are checked against its root.
std::string signerPki(const char* name) { return SignerPki::path(name); }

// Runs in the directory of the TLS test PKI, so arguments such as client.pem can be relative
// names; files from elsewhere need their full path. Error output is merged into the result, which
// lets a failed check print openssl's own message.
std::string ossl(const std::string& args, bool* ok)
{
    return vorntest::runCommand("cd '" + TestPki::dir() + "' && openssl " + args + " 2>&1", ok);
}

// Replaces a file that exists, so loops can use one name again and again. The stream closes on
// return, and openssl then finds the whole content on disk.
void writeBytes(const std::string& path, const Bytes& b)
{
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

std::string lastError(ClsCrypt2& c)
{
    XString t;
    c.get_LastErrorText(t);
    return t.getUtf8();
}

// A certificate object loaded from a PFX (by default one of the TLS test
// PKI), with its key.
struct Cert {
    // The object counts its references, and this struct gives its one back in the destructor.
    // Tests therefore keep a Cert alive as long as they use c, and don't copy it, as two copies
    // would release the same reference.
    ClsCert* c = ClsCert::createNewCls();
    // The two constructors differ in how they read the name: a C string is a file of the TLS test
    // PKI, a std::string is a complete path. Alice uses the second form because her PFX lies in
    // the other PKI.
    explicit Cert(const char* pfx = "client.pfx") : Cert(pki(pfx)) {}
    explicit Cert(const std::string& pfxPath)
    {
        X path(pfxPath), pw("secret");
        // An ASSERT macro returns from the function and can't be used in a constructor, so a
        // failed load is recorded here and the test goes on.
        EXPECT_TRUE(c->LoadPfxFile(path, pw)) << pfxPath;
    }
    ~Cert() { c->decRefCount(); }
};

// The signer of the signature tests: Alice of the signer PKI, fit for
// signing mail and content (emailProtection), whose root each test trusts.
struct Alice : Cert {
    Alice() : Cert(signerPki("alice.pfx")) {}
};

// Gives each test a trusted signer root and a temporary directory of its own. Both are made in
// SetUp, after the check that the two PKIs exist.
class Crypt2Pkcs7Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!TestPki::ok() || !SignerPki::ok()) GTEST_SKIP() << "openssl could not make the test PKI";
        // The scope has to stand before a test verifies anything, as the signer certificates are
        // checked against this root. It lasts until the fixture object is destroyed, which is
        // after TearDown.
        roots.reset(new vorntest::SignerRootScope());
        ASSERT_TRUE(roots->ok());
        dir = vorntest::makeTempDir("crypt2p7");
    }
    void TearDown() override
    {
        // TearDown also runs when SetUp skipped or failed early; dir is still empty then, and
        // there is nothing to remove.
        if (!dir.empty()) vorntest::removeTree(dir);
    }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
    std::unique_ptr<vorntest::SignerRootScope> roots;
};

}  // namespace

// Takes each signature through three verifiers: openssl's two commands, the object that signed,
// and an object that has no signing certificate. The second half then breaks the content and reads
// what the object still knows about the signer.
TEST_F(Crypt2Pkcs7Test, SignaturesVerifyWithOpenssl)
{
    Bytes content = vorntest::randomBytes(5000, 1);
    writeBytes(path("content"), content);
    Alice signer;
    // The root alone is enough for openssl here, because the signatures carry the certificates
    // between the signer and the root.
    const std::string caFile = " -CAfile " + signerPki("root.pem");
    for (const char* hash : {"sha256", "sha1", "sha384", "sha512"}) {
        SCOPED_TRACE(hash);
        Crypt c;
        ASSERT_TRUE(c->SetSigningCert(*signer.c)) << lastError(*c);
        X h(hash);
        c->put_HashAlgorithm(h);
        D data(content), sig, p7m;
        // SignBytes leaves the content out of the message, so each verifier must be given the
        // content separately.
        ASSERT_TRUE(c->SignBytes(data, sig)) << lastError(*c);
        writeBytes(path("sig.der"), sig.bytes());
        bool ok = false;
        // Without -binary openssl would treat the content as mail text and change its line ends
        // before hashing, and random bytes would then not verify.
        std::string out = ossl("cms -verify -binary -inform DER -in " + path("sig.der") + " -content " +
                                   path("content") + caFile + " -out /dev/null",
                               &ok);
        EXPECT_TRUE(ok) << out;
        out = ossl("smime -verify -binary -inform DER -in " + path("sig.der") + " -content " + path("content") +
                       caFile + " -out /dev/null",
                   &ok);
        EXPECT_TRUE(ok) << out;
        // And here, by the same object and a fresh one.
        EXPECT_TRUE(c->VerifyBytes(data, sig)) << lastError(*c);
        // This object has nothing but the message and the trusted root to go by, so it shows that
        // no state of the signing object is needed.
        Crypt v;
        EXPECT_TRUE(v->VerifyBytes(data, sig)) << lastError(*v);
        // Opaque: openssl gives the content back.
        ASSERT_TRUE(c->OpaqueSignBytes(data, p7m));
        writeBytes(path("p7m.der"), p7m.bytes());
        out = ossl("cms -verify -binary -inform DER -in " + path("p7m.der") + caFile + " -out " + path("out"), &ok);
        EXPECT_TRUE(ok) << out;
        EXPECT_TRUE(vorntest::readFile(path("out")) == content);
        D back;
        ASSERT_TRUE(v->OpaqueVerifyBytes(p7m, back));
        EXPECT_EQ(back.bytes(), content);
    }
    // The digest OID of sha256 is named, and a changed byte fails the
    // verification yet keeps the signer certificate.
    Crypt c;
    c->SetSigningCert(*signer.c);
    X sha256("sha256");
    c->put_HashAlgorithm(sha256);
    D data(content), sig;
    ASSERT_TRUE(c->SignBytes(data, sig));
    EXPECT_NE(toHex(sig.bytes()).find("0609608648016503040201"), std::string::npos);
    Bytes changed = content;
    // One flipped bit in the content leaves the signature over the attributes intact, so the
    // failure must be reported for the message digest.
    changed[100] ^= 1;
    D bad(changed);
    EXPECT_FALSE(c->VerifyBytes(bad, sig));
    EXPECT_NE(lastError(*c).find("SHA256 message digest does not match."), std::string::npos);
    // The signer details remain readable after the failed verification above. The returned object
    // carries a reference that the caller must give back, which is done once its subject has been
    // read.
    ClsCert* got = c->GetSignerCert(0);
    ASSERT_NE(got, nullptr);
    X subject;
    got->get_SubjectDN(subject);
    EXPECT_NE(subject.str().find("Alice Signer"), std::string::npos);
    got->decRefCount();
    EXPECT_TRUE(c->HasSignatureSigningTime(0));
    VornSysTime when;
    EXPECT_TRUE(c->GetSignatureSigningTime(0, when));
    X whenText;
    EXPECT_TRUE(c->GetSignatureSigningTimeStr(0, whenText));
    EXPECT_FALSE(whenText.str().empty());
    X lastSubject;
    c->get_LastCertSubject(lastSubject);
    EXPECT_NE(lastSubject.str().find("Alice Signer"), std::string::npos);
    // The chain has at least two members, the signer and an issuer. It is a counted object too and
    // has to be released.
    ClsCertChain* chain = c->GetSignerCertChain(0);
    ASSERT_NE(chain, nullptr);
    EXPECT_GE(chain->get_NumCerts(), 2);
    chain->decRefCount();

    // MD5 signatures are still made, but a verifier here refuses them.
    X md5("md5");
    c->put_HashAlgorithm(md5);
    ASSERT_TRUE(c->SignBytes(data, sig)) << lastError(*c);
    EXPECT_FALSE(c->VerifyBytes(data, sig));
    EXPECT_NE(lastError(*c).find("The signature's digest algorithm is MD5, which is refused"), std::string::npos)
        << lastError(*c);
}

// The other direction: openssl signs, and the class verifies from memory and from files. Each case
// sets the openssl arguments and says whether the content is inside and whether the file is PEM
// text.
TEST_F(Crypt2Pkcs7Test, OpensslSignaturesVerifyHere)
{
    Bytes content = vorntest::randomBytes(3000, 2);
    writeBytes(path("content"), content);
    struct Case {
        const char* name;
        const char* args;
        bool detached;
        bool pem;
    };
    // With -stream openssl writes indefinite lengths, so this case checks that the parser reads
    // such encodings as well as definite ones. With -noattr the signature covers the content
    // directly and there are no signed attributes.
    for (Case k : {Case{"cms detached", "cms -sign -binary -md sha256 -outform DER", true, false},
                   Case{"cms sha512", "cms -sign -binary -md sha512 -outform DER", true, false},
                   Case{"cms no attributes", "cms -sign -binary -noattr -outform DER", true, false},
                   Case{"cms opaque", "cms -sign -binary -nodetach -outform DER", false, false},
                   Case{"cms opaque streamed", "cms -sign -binary -nodetach -stream -outform DER", false, false},
                   Case{"smime opaque pem", "smime -sign -binary -nodetach -outform PEM", false, true},
                   Case{"smime detached pem", "smime -sign -binary -outform PEM", true, true}}) {
        SCOPED_TRACE(k.name);
        bool ok = false;
        // -certfile puts the intermediate certificate into the message; the verifier needs it to
        // get from Alice to the trusted root.
        std::string out = ossl(std::string(k.args) + " -in " + path("content") +
                                   " -signer " + signerPki("alice.pem") + " -inkey " + signerPki("signer.key") +
                                   " -certfile " + signerPki("int.pem") + " -out " + path("sig"),
                               &ok);
        ASSERT_TRUE(ok) << out;
        Bytes sig = vorntest::readFile(path("sig"));
        Crypt c;
        X sigPath(path("sig")), contentPath(path("content"));
        if (k.detached) {
            D data(content);
            if (k.pem) {
                // VerifyP7S reads base64; VerifyBytes wants the DER.
                EXPECT_TRUE(c->VerifyP7S(contentPath, sigPath)) << lastError(*c);
                // The remaining detached checks pass the signature as DER bytes, which this case
                // doesn't have.
                continue;
            }
            D s(sig);
            EXPECT_TRUE(c->VerifyBytes(data, s)) << lastError(*c);
            EXPECT_TRUE(c->VerifyDetachedSignature(contentPath, sigPath)) << lastError(*c);
            EXPECT_TRUE(c->VerifyP7S(contentPath, sigPath)) << lastError(*c);
            EXPECT_EQ(c->get_NumSignerCerts(), 1);
            if (std::string(k.name) == "cms no attributes") {
                // The signing time is a signed attribute, so a signature made without attributes
                // has none to report, though it verifies.
                EXPECT_FALSE(c->HasSignatureSigningTime(0));
                VornSysTime t;
                EXPECT_FALSE(c->GetSignatureSigningTime(0, t));
            }
        } else {
            D s(sig), back;
            // The opaque calls take DER and PEM alike: the PEM case passes through here and
            // through VerifyP7M before its text is tried below.
            ASSERT_TRUE(c->OpaqueVerifyBytes(s, back)) << lastError(*c);
            EXPECT_EQ(back.bytes(), content);
            X outPath(path("back"));
            EXPECT_TRUE(c->VerifyP7M(sigPath, outPath));
            EXPECT_TRUE(vorntest::readFile(path("back")) == content);
            if (k.pem) {
                // The same text as an ENC argument, with and without its lines.
                std::string text(sig.begin(), sig.end());
                X withLines(text), b64("base64");
                c->put_EncodingMode(b64);
                D back2;
                EXPECT_TRUE(c->OpaqueVerifyBytesENC(withLines, back2)) << lastError(*c);
                EXPECT_EQ(back2.bytes(), content);
                // Cuts the text down to its base64: everything up to the first line end goes, then
                // everything from the END line on. The line breaks inside the body stay, so the
                // decoder has to skip them.
                std::string body = text.substr(text.find('\n') + 1);
                body = body.substr(0, body.find("-----END"));
                X bare(body);
                EXPECT_TRUE(c->OpaqueVerifyBytesENC(bare, back2)) << lastError(*c);
            }
        }
    }
}

// Keys and self-signed certificates made by openssl for this run: DSA with
// a 2048-bit p (and a 224-bit q, so a SHA-256 digest is cut to the order)
// and ECDSA on P-256. Detached, opaque and attribute-less signatures with
// SHA-256 and SHA-1 verify through the face, the signer certificate is the
// one openssl used, and a changed content or signature byte fails with the
// engine's message.
TEST_F(Crypt2Pkcs7Test, DsaAndEcdsaSignersOfOpensslVerify)
{
    Bytes content = vorntest::randomBytes(2500, 7);
    writeBytes(path("content"), content);
    bool ok = false;
    // The parameters are made once, before the loop, and the DSA key is then generated from this
    // file. The EC key names its curve directly and needs no such step.
    std::string out = ossl("genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
                           "-pkeyopt dsa_paramgen_q_bits:224 -out " + path("dsa.param"),
                           &ok);
    ASSERT_TRUE(ok) << out;
    // Thumbprints are compared without regard to case, because the two sides may print hex
    // differently.
    auto lower = [](std::string t) {
        for (char& ch : t) ch = (char)std::tolower((unsigned char)ch);
        return t;
    };
    struct Key {
        std::string name;
        std::string gen;
    };
    for (const Key& key : {Key{"dsa", "genpkey -paramfile " + path("dsa.param")},
                           Key{"ecdsa", "genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256"}}) {
        SCOPED_TRACE(key.name);
        const std::string k = path(key.name.c_str()) + ".key", crt = path(key.name.c_str()) + ".pem";
        out = ossl(key.gen + " -out " + k, &ok);
        ASSERT_TRUE(ok) << out;
        out = ossl("req -x509 -new -sha256 -days 2 -subj /CN=" + key.name + "-signer -key " + k + " -out " + crt, &ok);
        ASSERT_TRUE(ok) << out;
        // The self-signed signer is its own trust anchor.
        VnCert self;
        // Each key gets its own set of trusted roots that holds just its certificate. It must be
        // activated before the first verification, or the self-signed signer would lead to no
        // trusted root.
        ASSERT_TRUE(self.LoadFromFile(crt.c_str()));
        VnTrustedRoots own;
        ASSERT_TRUE(own.AddCert(self) && own.Activate());
        std::string fp = ossl("x509 -noout -fingerprint -sha1 -in " + crt, &ok);
        ASSERT_TRUE(ok) << fp;
        // openssl prints a label, an equals sign and pairs such as AB:CD. The label, the colons
        // and the line end are removed, which leaves "ABCD" to compare with the thumbprint.
        fp = fp.substr(fp.find('=') + 1);
        fp.erase(std::remove(fp.begin(), fp.end(), ':'), fp.end());
        fp.erase(fp.find_last_not_of("\r\n") + 1);

        struct Case {
            const char* md;
            bool detached;
            bool attrs;
            const char* digestName;
        };
        // The last case has no signed attributes. There the signature is made over the content
        // digest itself, and this changes which message a failure must give.
        for (Case cs : {Case{"sha256", true, true, "SHA256"}, Case{"sha1", true, true, "SHA1"},
                        Case{"sha256", false, true, "SHA256"}, Case{"sha1", false, true, "SHA1"},
                        Case{"sha256", true, false, "SHA256"}}) {
            SCOPED_TRACE(std::string(cs.md) + (cs.detached ? " detached" : " opaque") + (cs.attrs ? "" : " noattr"));
            out = ossl(std::string("cms -sign -binary -outform DER -md ") + cs.md + (cs.detached ? "" : " -nodetach") +
                           (cs.attrs ? "" : " -noattr") + " -in " + path("content") + " -signer " + crt + " -inkey " +
                           k + " -out " + path("sig"),
                       &ok);
            ASSERT_TRUE(ok) << out;
            Bytes sig = vorntest::readFile(path("sig"));
            // Stops the case on a signature too short to be real, before the code further down
            // indexes from its end.
            ASSERT_GT(sig.size(), 64u);

            VnCrypt2 c;
            VnByteData data, s, back;
            data.append2(content.data(), content.size());
            s.append2(sig.data(), sig.size());
            if (cs.detached) {
                EXPECT_TRUE(c.VerifyBytes(data, s)) << c.lastErrorText();
                // The same pair is checked again from the files, so the memory and the file path
                // through the class are both covered.
                EXPECT_TRUE(c.VerifyP7S(path("content").c_str(), path("sig").c_str())) << c.lastErrorText();
            } else {
                ASSERT_TRUE(c.OpaqueVerifyBytes(s, back)) << c.lastErrorText();
                EXPECT_EQ(Bytes(back.getData(), back.getData() + back.getSize()), content);
            }
            ASSERT_EQ(c.get_NumSignerCerts(), 1);
            // The caller owns the certificate returned here, and unique_ptr deletes it at the end
            // of each case.
            std::unique_ptr<VnCert> signer(c.GetSignerCert(0));
            ASSERT_TRUE(signer);
            EXPECT_EQ(std::string(signer->subjectCN()), key.name + "-signer");
            EXPECT_EQ(lower(signer->sha1Thumbprint()), lower(fp));

            // With attributes the signature covers their DER encoding, without them the content.
            // The text of the mismatch depends on this, so it is chosen once for the checks below.
            const char* sigMismatch = cs.attrs ? "Authenticated attributes DER digest does not match the decrypted digest."
                                               : "The content digest does not match the decrypted digest.";
            if (cs.detached) {
                // One changed content byte: the message digest no longer
                // matches (without signed attributes, the signature).
                Bytes changed = content;
                changed[1000] ^= 0x01;
                VnByteData d2;
                d2.append2(changed.data(), changed.size());
                EXPECT_FALSE(c.VerifyBytes(d2, s));
                // With attributes the digest stored among them is compared with the content and
                // its name appears in the message, for instance "SHA256 message digest does not
                // match." Without them there is no stored digest, and the signature check is what
                // fails.
                const std::string want = cs.attrs ? std::string(cs.digestName) + " message digest does not match."
                                                  : std::string(sigMismatch);
                EXPECT_NE(std::string(c.lastErrorText()).find(want), std::string::npos) << c.lastErrorText();
            }
            // One case is enough for this check, and the bytes searched for below fit only a DSA
            // signature with SHA-256.
            if (key.name == "dsa" && cs.detached && cs.attrs && std::string(cs.md) == "sha256") {
                // The signature algorithm is not signed: relabelled as
                // sha256WithRSAEncryption (same length) it no longer fits the key.
                const Bytes dsaSha256 = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x03, 0x02};
                const Bytes rsaSha256 = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0b};
                Bytes relabelled = sig;
                // The last one is the SignerInfo's; the certificate comes first.
                auto at = std::find_end(relabelled.begin(), relabelled.end(), dsaSha256.begin(), dsaSha256.end());
                ASSERT_NE(at, relabelled.end());
                // Both identifiers take 11 bytes, so the lengths of the structures around them
                // stay right and the message still parses.
                std::copy(rsaSha256.begin(), rsaSha256.end(), at);
                VnByteData s3;
                s3.append2(relabelled.data(), relabelled.size());
                EXPECT_FALSE(c.VerifyBytes(data, s3));
                EXPECT_NE(std::string(c.lastErrorText()).find("The signature algorithm does not fit"), std::string::npos)
                    << c.lastErrorText();
            }
            // One changed byte of s, the last INTEGER of the signature value
            // that ends the message.
            Bytes bad = sig;
            // The third byte from the end lies well inside the integer, so its tag and length are
            // untouched. The message still parses, and the failure comes from the signature
            // arithmetic.
            bad[bad.size() - 3] ^= 0x40;
            VnByteData s2;
            s2.append2(bad.data(), bad.size());
            EXPECT_FALSE(cs.detached ? c.VerifyBytes(data, s2) : c.OpaqueVerifyBytes(s2, back));
            EXPECT_NE(std::string(c.lastErrorText()).find(sigMismatch), std::string::npos) << c.lastErrorText();
        }
    }
}

// Follows one signer through the errors of a missing certificate and a missing key, then through
// the options that decide what goes into the message, and ends with input that is no valid
// signature.
TEST_F(Crypt2Pkcs7Test, SigningOptionsAndFailures)
{
    Alice signer;
    D data(Bytes{'a', 'b', 'c'}), sig;
    {
        Crypt c;
        EXPECT_FALSE(c->SignBytes(data, sig));
        EXPECT_NE(lastError(*c).find("No signing certificate has been set."), std::string::npos);
        // A certificate without its key is taken, and signing then fails.
        ClsCert* bare = ClsCert::createNewCls();
        X certPath(signerPki("alice.pem"));
        ASSERT_TRUE(bare->LoadFromFile(certPath));
        // Setting the certificate succeeds and leaves a warning in the error text. The failure
        // comes later, when SignBytes looks for the key.
        EXPECT_TRUE(c->SetSigningCert(*bare));
        EXPECT_NE(lastError(*c).find("Certificate may not have a private key."), std::string::npos);
        EXPECT_FALSE(c->SignBytes(data, sig));
        EXPECT_NE(lastError(*c).find("No private key available for signing"), std::string::npos);
        // SetSigningCert2 attaches a key given separately.
        ClsPrivateKey* key = ClsPrivateKey::createNewCls();
        X keyPath(signerPki("signer.key"));
        ASSERT_TRUE(key->LoadPemFile(keyPath));
        EXPECT_TRUE(c->SetSigningCert2(*bare, *key));
        EXPECT_TRUE(c->SignBytes(data, sig)) << lastError(*c);
        // The test gives up its own references once the signature has been made, in this block
        // where both objects were created.
        key->decRefCount();
        bare->decRefCount();
        // Digests PKCS#7 has no identifier for are refused.
        X md4("md4");
        c->put_HashAlgorithm(md4);
        EXPECT_FALSE(c->SignBytes(data, sig));
        EXPECT_NE(lastError(*c).find("Failed to digest data for PKCS7 signature."), std::string::npos);
    }
    // Without the chain only the signer certificate goes in; with CAdES and
    // a policy id but no URI the signing-certificate attribute and no policy.
    Crypt c;
    c->SetSigningCert(*signer.c);
    c->put_IncludeCertChain(false);
    c->put_CadesEnabled(true);
    X policy("1.2.3.4.5");
    // A policy id alone is not enough for the policy attribute. The URI and hash are added further
    // down, and the same object then signs again for comparison.
    c->put_CadesSigPolicyId(policy);
    ASSERT_TRUE(c->SignBytes(data, sig));
    writeBytes(path("sig.der"), sig.bytes());
    bool ok = false;
    std::string certs = ossl("pkcs7 -inform DER -in " + path("sig.der") + " -print_certs -noout", &ok);
    EXPECT_EQ(std::count(certs.begin(), certs.end(), '\n') > 0, true);
    // Prints the whole message with openssl's field names. The checks below look for attribute
    // names in this text, so they depend on how openssl spells them.
    std::string printed = ossl("cms -cmsout -print -inform DER -in " + path("sig.der"), &ok);
    ASSERT_TRUE(ok) << printed;
    EXPECT_NE(printed.find("id-smime-aa-signingCertificate"), std::string::npos) << printed;
    // The result npos means the attribute is absent, while the lines around this one expect theirs
    // to be found.
    EXPECT_EQ(printed.find("id-smime-aa-ets-sigPolicyId"), std::string::npos);
    EXPECT_NE(printed.find("S/MIME Capabilities"), std::string::npos);
    EXPECT_NE(printed.find("id-smime-aa-encrypKeyPref"), std::string::npos);
    size_t nCerts = 0;
    // openssl prints the field cert_info once for each certificate, so the number of matches is
    // the number of certificates. Searching on from p + 1 keeps the loop from finding the same
    // place again.
    for (size_t p = printed.find("cert_info"); p != std::string::npos; p = printed.find("cert_info", p + 1)) ++nCerts;
    EXPECT_EQ(nCerts, 1u);
    X uri("https://example.test/policy"), hash("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    c->put_CadesSigPolicyUri(uri);
    c->put_CadesSigPolicyHash(hash);
    // The certificate, the policy id and the switched-off chain are still in force from before;
    // the URI and the hash are what is new.
    ASSERT_TRUE(c->SignBytes(data, sig));
    writeBytes(path("sig2.der"), sig.bytes());
    printed = ossl("cms -cmsout -print -inform DER -in " + path("sig2.der"), &ok);
    EXPECT_NE(printed.find("id-smime-aa-ets-sigPolicyId"), std::string::npos) << printed;
    writeBytes(path("abc"), data.bytes());
    // This message carries the signer certificate alone, so openssl gets cas.pem here instead of
    // the root.pem used where the chain travels along.
    std::string out = ossl("cms -verify -binary -inform DER -in " + path("sig2.der") + " -content " + path("abc") +
                               " -CAfile " + signerPki("cas.pem") + " -out /dev/null",
                           &ok);
    EXPECT_TRUE(ok) << out;

    // Cut, empty and foreign input; an index past the last signer.
    Crypt v;
    Bytes sigBytes = sig.bytes();
    // The first 100 bytes keep the outer header, which announces more data than follows, so
    // parsing must fail before any signature is checked.
    D cut(Bytes(sigBytes.begin(), sigBytes.begin() + 100)), empty;
    EXPECT_FALSE(v->VerifyBytes(data, cut));
    EXPECT_NE(lastError(*v).find("Failed to create PKCS7 from DER."), std::string::npos);
    EXPECT_FALSE(v->VerifyBytes(data, empty));
    EXPECT_NE(lastError(*v).find("Signature is empty"), std::string::npos);
    D noise(vorntest::randomBytes(300, 7)), outContent;
    EXPECT_FALSE(v->OpaqueVerifyBytes(noise, outContent));
    // Empty input is reported in different words by the two calls: the detached one names the
    // signature, the opaque one the input data.
    EXPECT_FALSE(v->OpaqueVerifyBytes(empty, outContent));
    EXPECT_NE(lastError(*v).find("No input data to verify"), std::string::npos);
    // None of the verifications so far got as far as a signer, so there is no last certificate and
    // the result is null.
    EXPECT_EQ(v->GetLastCert(), nullptr);
    X b64("base64"), sigText, digest;
    v->put_EncodingMode(b64);
    v->Encode(sig, b64, sigText);
    EXPECT_TRUE(v->Pkcs7ExtractDigest(0, sigText, digest));
    // 344 characters of base64 are 86 groups of four and stand for 256 bytes. A bare SHA-256
    // digest would take 44 characters.
    EXPECT_EQ(digest.str().size(), 344u);
    // The message has one signer, so index 1 is out of range. The call also empties the output, so
    // the value from the call before can't be mistaken for a result.
    EXPECT_FALSE(v->Pkcs7ExtractDigest(1, sigText, digest));
    EXPECT_EQ(digest.str(), "");
    // An envelope is not a signature.
    Crypt e;
    X pkiName("pki");
    e->put_CryptAlgorithm(pkiName);
    e->AddEncryptCert(*signer.c);
    D env;
    // The envelope is well-formed PKCS#7 of another content type, so the verifier must look at the
    // type and not just at whether the input parses.
    ASSERT_TRUE(e->EncryptBytes(data, env));
    EXPECT_FALSE(v->VerifyBytes(data, env));
    EXPECT_NE(lastError(*v).find("not a PKCS7 SignedData object"), std::string::npos);
}

// Envelopes made here are opened by openssl and by a second object, for two recipients and several
// ciphers. Then openssl makes them and the class opens them, at the end also with RSA-OAEP.
TEST_F(Crypt2Pkcs7Test, EnvelopesBothWays)
{
    Bytes content = vorntest::randomBytes(4000, 3);
    writeBytes(path("content"), content);
    Cert client, server("server.pfx");
    struct Case {
        const char* alg;
        int bits;
        const char* printed;
    };
    // Each case pairs the name and key length given to the class with the name openssl prints for
    // that cipher. The length picks the variant: aes with 192 must appear as aes-192-cbc.
    for (Case k : {Case{"rc2", 128, "rc2-cbc"}, Case{"aes", 256, "aes-256-cbc"}, Case{"aes", 128, "aes-128-cbc"},
                   Case{"aes", 192, "aes-192-cbc"}, Case{"3des", 192, "des-ede3-cbc"}}) {
        SCOPED_TRACE(std::string(k.alg) + " " + std::to_string(k.bits));
        Crypt c;
        X pkiName("pki"), alg(k.alg);
        c->put_CryptAlgorithm(pkiName);
        c->put_Pkcs7CryptAlg(alg);
        c->put_KeyLength(k.bits);
        // Each call adds one recipient, and the content key is encrypted once for each, so either
        // private key opens the envelope.
        ASSERT_TRUE(c->AddEncryptCert(*client.c));
        ASSERT_TRUE(c->AddEncryptCert(*server.c));
        D data(content), env;
        ASSERT_TRUE(c->EncryptBytes(data, env)) << lastError(*c);
        writeBytes(path("env.der"), env.bytes());
        bool ok = false;
        std::string printed = ossl("cms -cmsout -print -inform DER -in " + path("env.der"), &ok);
        EXPECT_NE(printed.find(k.printed), std::string::npos) << printed;
        // Either recipient opens it with openssl.
        for (const char* who : {"client", "server"}) {
            // RC2 is in OpenSSL's legacy provider. The default provider must be named as well,
            // because it is no longer loaded by itself once another one is given.
            std::string out = ossl("cms -provider legacy -provider default -decrypt -binary -inform DER -in " + path("env.der") + " -recip " + who +
                                       ".pem -inkey " + who + ".key -out " + path("dec"),
                                   &ok);
            ASSERT_TRUE(ok) << who << ": " << out;
            EXPECT_TRUE(vorntest::readFile(path("dec")) == content) << who;
        }
        // And here: through a PFX in the store, or a certificate and its key.
        Crypt d;
        // Nothing but "pki" is set for decryption. The cipher and key length are read from the
        // envelope, so one setup opens all five cases.
        d->put_CryptAlgorithm(pkiName);
        X pfx(pki("server.pfx")), pw("secret");
        // The source holds the server's key and no other, so the object has to pick the one of the
        // two recipients that this key fits.
        ASSERT_TRUE(d->AddPfxSourceFile(pfx, pw));
        D back;
        ASSERT_TRUE(d->DecryptBytes(env, back)) << lastError(*d);
        EXPECT_EQ(back.bytes(), content);
        // Tells which certificate opened the envelope; its common name shows that it was the
        // server's. The caller releases the reference.
        ClsCert* used = d->GetDecryptCert();
        ASSERT_NE(used, nullptr);
        X cn;
        used->get_SubjectCN(cn);
        EXPECT_EQ(cn.str(), "localhost");
        used->decRefCount();
    }
    // openssl's envelopes, DER and base64 with and without the PKCS7 lines.
    for (const char* cipher : {"aes256", "des3", "aes128"}) {
        SCOPED_TRACE(cipher);
        bool ok = false;
        std::string out = ossl("smime -encrypt -binary -" + std::string(cipher) + " -outform PEM -in " +
                                   path("content") + " -out " + path("env.pem") + " client.pem",
                               &ok);
        ASSERT_TRUE(ok) << out;
        Crypt d;
        X pkiName("pki"), b64("base64");
        d->put_CryptAlgorithm(pkiName);
        d->put_EncodingMode(b64);
        ASSERT_TRUE(d->SetDecryptCert(*client.c));
        Bytes pem = vorntest::readFile(path("env.pem"));
        std::string text(pem.begin(), pem.end());
        X withLines(text), back;
        D backBytes;
        ASSERT_TRUE(d->DecryptBytesENC(withLines, backBytes)) << lastError(*d);
        EXPECT_EQ(backBytes.bytes(), content);
        // As with the signatures, the BEGIN line and everything from the END line on are cut away,
        // and the base64 in between keeps its line breaks.
        std::string body = text.substr(text.find('\n') + 1);
        body = body.substr(0, body.find("-----END"));
        X bare(body);
        ASSERT_TRUE(d->DecryptBytesENC(bare, backBytes)) << lastError(*d);
        EXPECT_EQ(backBytes.bytes(), content);
        D pemBytes(pem);
        // The plain byte call gets the PEM text unchanged and ignores the encoding mode, so it
        // must recognise the PKCS7 lines by itself.
        ASSERT_TRUE(d->DecryptBytes(pemBytes, backBytes)) << lastError(*d);
        EXPECT_EQ(backBytes.bytes(), content);
        // The same cipher once more from the cms command and in DER, to cover the second of
        // openssl's two envelope writers.
        out = ossl("cms -encrypt -binary -" + std::string(cipher) + " -outform DER -in " + path("content") +
                       " -out " + path("env.der") + " client.pem",
                   &ok);
        ASSERT_TRUE(ok);
        D der(vorntest::readFile(path("env.der")));
        ASSERT_TRUE(d->DecryptBytes(der, backBytes)) << lastError(*d);
        EXPECT_EQ(backBytes.bytes(), content);
    }
    // RSA-OAEP key transport.
    bool ok = false;
    // -keyopt applies to the -recip before it, so the order of these arguments matters. This is
    // why the recipient is named by an option here and not at the end of the command.
    std::string out = ossl("cms -encrypt -binary -aes256 -outform DER -in " + path("content") + " -out " +
                               path("oaep.der") + " -recip client.pem -keyopt rsa_padding_mode:oaep",
                           &ok);
    ASSERT_TRUE(ok) << out;
    Crypt o;
    X pkiName("pki");
    o->put_CryptAlgorithm(pkiName);
    ClsPrivateKey* key = ClsPrivateKey::createNewCls();
    X keyPath(pki("client.key"));
    ASSERT_TRUE(key->LoadPemFile(keyPath));
    ClsCert* bare = ClsCert::createNewCls();
    X certPath(pki("client.pem"));
    ASSERT_TRUE(bare->LoadFromFile(certPath));
    // The certificate file has no key in it. This call joins the two, and the certificate then
    // finds the recipient while the key opens it.
    ASSERT_TRUE(o->SetDecryptCert2(*bare, *key));
    D oaep(vorntest::readFile(path("oaep.der"))), back;
    ASSERT_TRUE(o->DecryptBytes(oaep, back)) << lastError(*o);
    EXPECT_EQ(back.bytes(), content);
    // The references of the test are given back after the decryption, which is the last use of
    // both objects.
    key->decRefCount();
    bare->decRefCount();
}

// Each block changes one condition and expects the message that belongs to it, so a failure for
// some other reason would be noticed.
TEST_F(Crypt2Pkcs7Test, EnvelopeFailures)
{
    Cert client, server("server.pfx");
    D data(Bytes(100, 'x')), env, back;
    Crypt c;
    X pkiName("pki");
    c->put_CryptAlgorithm(pkiName);
    EXPECT_FALSE(c->EncryptBytes(data, env));
    EXPECT_NE(lastError(*c).find("No encryption certificates were specified."), std::string::npos);
    X twofish("twofish");
    // The setter takes the name without complaint, and the error comes from EncryptBytes. A
    // recipient is added first, or the missing certificate would be reported instead.
    c->put_Pkcs7CryptAlg(twofish);
    c->AddEncryptCert(*client.c);
    EXPECT_FALSE(c->EncryptBytes(data, env));
    EXPECT_NE(lastError(*c).find("Unsupported encryption algorithm for PKCS7."), std::string::npos);
    X rc2("rc2"), read;
    c->put_Pkcs7CryptAlg(rc2);
    c->get_Pkcs7CryptAlg(read);
    EXPECT_EQ(read.str(), "rc2");
    // SetEncryptCert after two AddEncryptCert: one recipient.
    c->AddEncryptCert(*server.c);
    // The list holds the client from above and the server by now. SetEncryptCert replaces both
    // with the client, and this envelope is the one the wrong keys are tried on below.
    c->SetEncryptCert(*client.c);
    ASSERT_TRUE(c->EncryptBytes(data, env));
    writeBytes(path("env.der"), env.bytes());
    bool ok = false;
    std::string printed = ossl("cms -cmsout -print -inform DER -in " + path("env.der"), &ok);
    size_t n = 0;
    // openssl prints d.ktri once for each recipient whose key is transported by RSA, so one match
    // means one recipient.
    for (size_t p = printed.find("d.ktri"); p != std::string::npos; p = printed.find("d.ktri", p + 1)) ++n;
    EXPECT_EQ(n, 1u) << printed;

    // The wrong key: the last RecipientInfo is tried and fails. Only the
    // PKCS#1 and CBC paddings can tell, and the content key is fresh each
    // time: about one envelope in 2^25 passes both under the other key of
    // the same size. Such an envelope is made again.
    Crypt d;
    d->put_CryptAlgorithm(pkiName);
    d->SetDecryptCert(*server.c);
    // The body runs when the server's key seemed to open the envelope, and it makes a new one.
    // Normally the first attempt fails, the loop ends at once, and the check below repeats that
    // failure to examine its message. Three rounds are the limit.
    for (int i = 0; i < 3 && d->DecryptBytes(env, back); ++i)
        ASSERT_TRUE(c->EncryptBytes(data, env));
    EXPECT_FALSE(d->DecryptBytes(env, back));
    EXPECT_NE(lastError(*d).find("Failed to unenvelope PKCS7 message"), std::string::npos);
    // After a failed decryption no certificate is reported, although one was set and tried.
    EXPECT_EQ(d->GetDecryptCert(), nullptr);
    // No certificate in the store: nothing matches.
    Crypt e;
    e->put_CryptAlgorithm(pkiName);
    EXPECT_FALSE(e->DecryptBytes(env, back));
    EXPECT_NE(lastError(*e).find("No certificate with private key found."), std::string::npos);
    // Not PKCS#7, and cut.
    D noise(vorntest::randomBytes(64, 9));
    EXPECT_FALSE(d->DecryptBytes(noise, back));
    EXPECT_NE(lastError(*d).find("Not PKCS7 DER"), std::string::npos);
    Bytes envBytes = env.bytes();
    // The object f holds the right key, so the missing 20 bytes at the end are the one reason left
    // for the failure.
    D cut(Bytes(envBytes.begin(), envBytes.end() - 20));
    Crypt f;
    f->put_CryptAlgorithm(pkiName);
    f->SetDecryptCert(*client.c);
    EXPECT_FALSE(f->DecryptBytes(cut, back));
    // A decryption certificate without its private key.
    ClsCert* bare = ClsCert::createNewCls();
    X certPath(pki("client.pem"));
    ASSERT_TRUE(bare->LoadFromFile(certPath));
    Crypt g;
    g->put_CryptAlgorithm(pkiName);
    // This certificate matches the recipient of env, so the search succeeds and the missing
    // private key is what must be reported.
    g->SetDecryptCert(*bare);
    EXPECT_FALSE(g->DecryptBytes(env, back));
    EXPECT_NE(lastError(*g).find("Certificate does not have a private key installed."), std::string::npos);
    bare->decRefCount();
}

// The file methods get the same treatment as the calls on bytes: two detached signatures, one
// opaque and one envelope, each checked by openssl or by a fresh object that reads the files back.
TEST_F(Crypt2Pkcs7Test, FilesSignedAndEnveloped)
{
    Bytes content = vorntest::randomBytes(300000, 5);
    writeBytes(path("content"), content);
    Alice signer;
    Crypt c;
    ASSERT_TRUE(c->SetSigningCert(*signer.c));
    X in(path("content")), p7s(path("content.p7s")), p7m(path("content.p7m")), sig(path("content.sig")),
        out(path("out"));
    ASSERT_TRUE(c->CreateP7S(in, p7s)) << lastError(*c);
    // A detached signature can be made by two methods. Each result goes to its own file and is
    // verified by the method of the same kind.
    ASSERT_TRUE(c->CreateDetachedSignature(in, sig));
    ASSERT_TRUE(c->CreateP7M(in, p7m));
    bool ok = false;
    std::string res = ossl("cms -verify -binary -inform DER -in " + path("content.p7s") + " -content " +
                               path("content") + " -CAfile " + signerPki("root.pem") + " -out /dev/null",
                           &ok);
    EXPECT_TRUE(ok) << res;
    Crypt v;
    EXPECT_TRUE(v->VerifyP7S(in, p7s)) << lastError(*v);
    EXPECT_TRUE(v->VerifyDetachedSignature(in, sig));
    ASSERT_TRUE(v->VerifyP7M(p7m, out));
    EXPECT_TRUE(vorntest::readFile(path("out")) == content);
    X missing(path("none"));
    // A path that doesn't exist must fail on opening the input, with a message about the file and
    // not about the signature.
    EXPECT_FALSE(c->CreateP7S(missing, p7s));
    EXPECT_NE(lastError(*c).find("Failed to open file data source."), std::string::npos);

    // "pki" file encryption: one envelope of the whole file.
    Crypt e;
    X pkiName("pki"), aes("aes"), env(path("content.env"));
    e->put_CryptAlgorithm(pkiName);
    e->put_Pkcs7CryptAlg(aes);
    e->put_KeyLength(256);
    // Alice serves as the recipient here, so openssl needs her certificate and the signer key to
    // open the file.
    e->AddEncryptCert(*signer.c);
    ASSERT_TRUE(e->VnEncryptFile(in, env, nullptr));
    res = ossl("cms -decrypt -binary -inform DER -in " + path("content.env") +
                   " -recip " + signerPki("alice.pem") + " -inkey " + signerPki("signer.key") + " -out " + path("dec"),
               &ok);
    ASSERT_TRUE(ok) << res;
    EXPECT_TRUE(vorntest::readFile(path("dec")) == content);
    Crypt d;
    d->put_CryptAlgorithm(pkiName);
    // The decrypting object has neither cipher nor key length set; it takes them from the
    // envelope, and the key from the PFX.
    X pfx(signerPki("alice.pfx")), pw("secret"), back(path("back"));
    ASSERT_TRUE(d->AddPfxSourceFile(pfx, pw));
    ASSERT_TRUE(d->VnDecryptFile(env, back, nullptr)) << lastError(*d);
    EXPECT_TRUE(vorntest::readFile(path("back")) == content);
}

namespace {

// Base64 text of the ENC methods (one line) as openssl's PEM reader wants
// it: 64 characters a line between the PKCS7 lines.
std::string pkcs7Pem(const std::string& b64)
{
    std::string out = "-----BEGIN PKCS7-----\n";
    // 150 characters become lines of 64, 64 and 22, as substr stops at the end of the text. Empty
    // text adds no line between the two markers.
    for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    return out + "-----END PKCS7-----\n";
}

void writeText(const std::string& path, const std::string& s) { writeBytes(path, Bytes(s.begin(), s.end())); }

}  // namespace

// The base64 text forms made here open in openssl once given the PKCS7
// lines, and the class reads its own text back with and without them.
TEST_F(Crypt2Pkcs7Test, EncodedFormsWithOpenssl)
{
    Bytes content = vorntest::randomBytes(2500, 4);
    writeBytes(path("content"), content);
    std::string contentText(content.begin(), content.end());
    // One certificate with its key serves as signer, as recipient and for decryption, so this test
    // needs no second PFX.
    Alice client;
    const std::string caFile = " -CAfile " + signerPki("root.pem");
    X b64("base64");
    bool ok = false;

    // Detached and opaque signatures in base64.
    Crypt s;
    // The encoding mode decides which text the ENC methods write and read. It has to be set on
    // each object, on the one that verifies as well as on the one that signs.
    s->put_EncodingMode(b64);
    ASSERT_TRUE(s->SetSigningCert(*client.c));
    X sha256("sha256");
    s->put_HashAlgorithm(sha256);
    D data(content);
    X sigText, p7mText;
    ASSERT_TRUE(s->SignBytesENC(data, sigText)) << lastError(*s);
    ASSERT_TRUE(s->OpaqueSignBytesENC(data, p7mText)) << lastError(*s);
    // The class returns bare base64 and openssl's PEM reader wants the marker lines, so the text
    // is wrapped before it is written.
    writeText(path("sig.pem"), pkcs7Pem(sigText.str()));
    std::string out = ossl("cms -verify -binary -inform PEM -in " + path("sig.pem") + " -content " + path("content") +
                               caFile + " -out /dev/null",
                           &ok);
    EXPECT_TRUE(ok) << out;
    out = ossl("smime -verify -binary -inform PEM -in " + path("sig.pem") + " -content " + path("content") + caFile +
                   " -out /dev/null",
               &ok);
    EXPECT_TRUE(ok) << out;
    writeText(path("p7m.pem"), pkcs7Pem(p7mText.str()));
    out = ossl("cms -verify -binary -inform PEM -in " + path("p7m.pem") + caFile + " -out " + path("out"), &ok);
    EXPECT_TRUE(ok) << out;
    EXPECT_TRUE(vorntest::readFile(path("out")) == content);
    Crypt v;
    v->put_EncodingMode(b64);
    EXPECT_TRUE(v->VerifyBytesENC(data, sigText)) << lastError(*v);
    D back;
    EXPECT_TRUE(v->OpaqueVerifyBytesENC(p7mText, back)) << lastError(*v);
    EXPECT_EQ(back.bytes(), content);
    X withLines(pkcs7Pem(p7mText.str()));
    EXPECT_TRUE(v->OpaqueVerifyBytesENC(withLines, back)) << lastError(*v);
    EXPECT_EQ(back.bytes(), content);
    std::string pemText = pkcs7Pem(p7mText.str());
    D pemBytes(Bytes(pemText.begin(), pemText.end()));
    // This call takes bytes and no ENC text, so the wrapped form reaches it as a file would and
    // must be recognised from its content.
    EXPECT_TRUE(v->OpaqueVerifyBytes(pemBytes, back)) << lastError(*v);
    EXPECT_EQ(back.bytes(), content);
    X p7sPath(path("sig.pem")), contentPath(path("content"));
    // The file holds PEM text here, and VerifyP7S reads it just as it reads DER files in the tests
    // above.
    EXPECT_TRUE(v->VerifyP7S(contentPath, p7sPath)) << lastError(*v);

    // Envelopes in base64 (AES and Triple-DES): openssl opens them, and
    // the class opens its own text with and without the lines.
    for (const char* alg : {"aes", "3des"}) {
        SCOPED_TRACE(alg);
        Crypt e;
        X pkiName("pki"), a(alg);
        e->put_CryptAlgorithm(pkiName);
        e->put_Pkcs7CryptAlg(a);
        // Triple-DES takes its full 192 bits, three keys of 64 bits with their parity bits
        // included; AES is used at 256.
        e->put_KeyLength(std::string(alg) == "aes" ? 256 : 192);
        e->put_EncodingMode(b64);
        ASSERT_TRUE(e->SetEncryptCert(*client.c));
        X envText;
        ASSERT_TRUE(e->EncryptBytesENC(data, envText)) << lastError(*e);
        writeText(path("env.pem"), pkcs7Pem(envText.str()));
        out = ossl("cms -provider legacy -provider default -decrypt -binary -inform PEM -in " + path("env.pem") +
                       " -recip " + signerPki("alice.pem") + " -inkey " + signerPki("signer.key") + " -out " +
                       path("dec"),
                   &ok);
        ASSERT_TRUE(ok) << out;
        EXPECT_TRUE(vorntest::readFile(path("dec")) == content);
        Crypt d;
        // The cipher is not named again for decryption. The mode must be base64, though, as
        // DecryptBytesENC decodes the text before it opens the envelope.
        d->put_CryptAlgorithm(pkiName);
        d->put_EncodingMode(b64);
        ASSERT_TRUE(d->SetDecryptCert(*client.c));
        D plain;
        ASSERT_TRUE(d->DecryptBytesENC(envText, plain)) << lastError(*d);
        EXPECT_EQ(plain.bytes(), content);
        X envWithLines(pkcs7Pem(envText.str()));
        ASSERT_TRUE(d->DecryptBytesENC(envWithLines, plain)) << lastError(*d);
        EXPECT_EQ(plain.bytes(), content);
    }
}
