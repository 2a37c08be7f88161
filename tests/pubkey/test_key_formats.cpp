// Every key format, both ways, against OpenSSL: keys openssl made load in
// each form it writes (plain and encrypted), and every form the library
// writes loads in openssl (with its key check) and names the same key.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "crypto/Sha1.h"
#include "pkcs/ClsPem.h"
#include "pkcs/Pkcs8.h"
#include "pubkey_test_util.h"
#include "pubkey/dsa_key.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnEccKey.h"

using namespace pktest;

namespace {

// Runs a parameterized suite over a table of RSA, DSA and EC fixture keys, then two single tests
// for PEM key attributes and Java key stores. SetUp asks openssl for the fixture's
// SubjectPublicKeyInfo (SPKI) as hex, and the suite compares later results with that string, so
// private and public encodings of one key are judged by the same value. Files travel between the
// library and the command-line tools through a scratch directory. Tests are skipped, or leave out
// a section, when the tool they need is not installed.
struct KeyCase {
    const char* file;
    const char* kind;  // "rsa", "dsa", "ec"
};

// The kind must agree with the file, because the tests branch on it for forms that exist just for
// RSA or EC. The file name also matters: the ssh-keygen and puttygen sections compare it with
// "ec_secp256k1.pem" to leave that curve out.
const KeyCase kKeys[] = {
    { "rsa1024.pem", "rsa" },     { "rsa2048.pem", "rsa" },     { "rsa3072.pem", "rsa" },
    { "rsa4096.pem", "rsa" },     { "dsa1024.pem", "dsa" },     { "dsa2048.pem", "dsa" },
    { "ec_P-256.pem", "ec" },     { "ec_P-384.pem", "ec" },     { "ec_P-521.pem", "ec" },
    { "ec_secp256k1.pem", "ec" },
};

// GoogleTest does not accept dots or dashes in parameter names and wants them unique, so only
// letters and digits are kept: "ec_P-256.pem" becomes "ecP256pem". Two files differing just in
// punctuation would collide.
std::string caseName(const testing::TestParamInfo<KeyCase>& info)
{
    std::string n = info.param.file;
    std::string out;
    // isalnum is undefined for negative values other than EOF, hence the cast of a possibly signed
    // char.
    for (char c : n)
        if (isalnum((unsigned char)c))
            out += c;
    return out;
}

// GoogleTest builds a new instance for each test and key, so the scratch directory, key path and
// reference value are not shared between tests.
class KeyFormats : public testing::TestWithParam<KeyCase> {
protected:
    void SetUp() override
    {
        // A skip or a fatal failure in SetUp keeps the test body from running, so the tests below
        // can use openssl and m_spki without checking again.
        if (!haveTool("openssl"))
            GTEST_SKIP() << "no openssl";
        m_key = fixture(GetParam().file);
        m_spki = opensslSpkiHex(m_scratch, m_key);
        // An empty reference would equal the result of another conversion that produced nothing,
        // so the test must stop here instead of comparing empty strings.
        ASSERT_FALSE(m_spki.empty());
    }

    // Loads the file and checks it holds the fixture's key.
    void expectLoads(const std::string& what, const std::string& path, bool isPrivate, const char* pw = nullptr)
    {
        // An ASSERT in this helper returns from the helper, not from the test. The caller goes on
        // with its next form, and the trace tells which form failed.
        SCOPED_TRACE(what);
        _vnPublicKey key;
        RecordingLog log;
        ASSERT_TRUE(loadKeyFile(path, key, isPrivate, log, pw)) << log.text;
        // Checked apart from the SPKI, which holds the public numbers alone: a private file loaded
        // without its private half would still match there.
        EXPECT_EQ(key.isPrivateKey(), isPrivate);
        EXPECT_EQ(spkiHex(key), m_spki);
    }

    // Gives the writing tests a key they can export in private forms, hence the second check.
    void loadFixture(_vnPublicKey& key)
    {
        LogNull log;
        ASSERT_TRUE(loadKeyFile(m_key, key, true, log));
        ASSERT_TRUE(key.isPrivateKey());
    }

    // openssl reads the file (with its key check for private keys) and
    // finds the fixture's public key in it.
    void expectOpensslReads(const std::string& what, const std::string& path, bool isPrivate,
                            const std::string& extra = "")
    {
        SCOPED_TRACE(what);
        // The same options serve the check and the conversion, so extra carries the input format
        // or the password. Without -pubin, openssl pkey expects a private key.
        std::string args = extra + (isPrivate ? "" : " -pubin");
        if (isPrivate)
            sh("openssl pkey " + args + " -in '" + path + "' -check -noout");
        EXPECT_EQ(opensslSpkiHex(m_scratch, path, args), m_spki);
    }

    Scratch m_scratch;
    std::string m_key;
    // Hex of the public key's DER as openssl writes it, set once in SetUp. DER gives one key one
    // encoding, so string equality means the same key and parameters.
    std::string m_spki;
};

}  // namespace

// Each command makes one form, which the library then has to load. The commands with -provider
// legacy need it because OpenSSL 3 keeps single DES, RC2 and RC4 out of its default provider.
// Naming a provider also turns off the automatic loading of the default one, so both are named.
TEST_P(KeyFormats, OpensslFormsLoad)
{
    const std::string k = m_key;
    // cmd holds the placeholder OUT where the output path goes. isPrivate is what the loaded key
    // must report, and pw is null for forms that are not encrypted.
    struct Form {
        const char* name;
        std::string cmd;
        bool isPrivate;
        const char* pw;
    } forms[] = {
        { "pkcs8 pem", "cp '" + k + "' OUT", true, nullptr },
        { "traditional pem", "openssl pkey -in '" + k + "' -traditional -out OUT", true, nullptr },
        { "pkcs8 der", "openssl pkey -in '" + k + "' -outform DER -out OUT", true, nullptr },
        { "traditional der", "openssl pkey -in '" + k + "' -traditional -outform DER -out OUT", true, nullptr },
        { "spki pem", "openssl pkey -in '" + k + "' -pubout -out OUT", false, nullptr },
        { "spki der", "openssl pkey -in '" + k + "' -pubout -outform DER -out OUT", false, nullptr },
        { "spki base64", "openssl pkey -in '" + k + "' -pubout -outform DER | base64 -w0 > OUT", false, nullptr },
        { "pbes2 aes-256 hmac-sha256",
          "openssl pkcs8 -topk8 -in '" + k + "' -v2 aes-256-cbc -v2prf hmacWithSHA256 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pbes2 des3 der",
          "openssl pkcs8 -topk8 -in '" + k + "' -v2 des3 -outform DER -passout pass:sesame -out OUT", true,
          "sesame" },
        { "pbes1 md5 des",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-MD5-DES -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pbes1 sha1 des",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-DES -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pbes1 md5 rc2-64",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-MD5-RC2-64 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pbes1 sha1 rc2-64",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-RC2-64 -passout pass:sesame -outform DER -out OUT",
          true, "sesame" },
        { "pbes2 aes-192 default prf",
          "openssl pkcs8 -topk8 -in '" + k + "' -v2 aes-192-cbc -passout pass:sesame -outform DER -out OUT", true,
          "sesame" },
        { "pkcs12 pbe rc2-40",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-RC2-40 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pkcs12 pbe rc2-128",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-RC2-128 -passout pass:sesame -outform DER -out OUT",
          true, "sesame" },
        { "pkcs12 pbe rc4-40",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-RC4-40 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pkcs12 pbe rc4-128",
          "openssl pkcs8 -provider legacy -provider default -topk8 -in '" + k +
              "' -v1 PBE-SHA1-RC4-128 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "pkcs12 pbe 2-key 3des",
          "openssl pkcs8 -topk8 -in '" + k + "' -v1 PBE-SHA1-2DES -passout pass:sesame -out OUT", true, "sesame" },
        { "pkcs12 pbe 3des",
          "openssl pkcs8 -topk8 -in '" + k + "' -v1 PBE-SHA1-3DES -passout pass:sesame -out OUT", true, "sesame" },
        { "traditional aes-128", "openssl pkey -in '" + k + "' -traditional -aes128 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "traditional aes-256", "openssl pkey -in '" + k + "' -traditional -aes256 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "traditional des3", "openssl pkey -in '" + k + "' -traditional -des3 -passout pass:sesame -out OUT", true,
          "sesame" },
        { "traditional aes-192", "openssl pkey -in '" + k + "' -traditional -aes192 -passout pass:sesame -out OUT",
          true, "sesame" },
        { "traditional des-ede3-cfb",
          "openssl pkey -in '" + k + "' -traditional -des-ede3-cfb -passout pass:sesame -out OUT", true, "sesame" },
        { "traditional des-cbc",
          "openssl pkey -provider legacy -provider default -in '" + k +
              "' -traditional -des -passout pass:sesame -out OUT",
          true, "sesame" },
    };
    int i = 0;
    for (const Form& f : forms) {
        // A new file per form (form0, form1 and so on) keeps one form's output from being loaded
        // in place of another's.
        std::string out = m_scratch.path("form" + std::to_string(i++));
        std::string cmd = f.cmd;
        // The search takes the first capital OUT, and -pubout or -passout do not match since find
        // is case-sensitive. The key's path stands earlier in the command, so it must not contain
        // those three capitals.
        cmd.replace(cmd.find("OUT"), 3, "'" + out + "'");
        // A command that fails ends the whole test, while a form that fails to load is reported
        // and the loop continues.
        ASSERT_TRUE(sh(cmd)) << f.name;
        expectLoads(f.name, out, f.isPrivate, f.pw);
    }
    // The OpenSSH forms ssh-keygen makes of the same key: its one-line and
    // RFC 4716 public keys, and its own private-key format (OpenSSH has no
    // secp256k1).
    if (haveTool("ssh-keygen") && std::string(GetParam().file) != "ec_secp256k1.pem") {
        std::string id = m_scratch.path("id");
        // ssh-keygen refuses private keys that others can read, hence the copy with mode 600. From
        // it, -y derives the one-line public key, and -e turns that into the RFC 4716 form.
        ASSERT_TRUE(sh("cp '" + k + "' '" + id + "' && chmod 600 '" + id + "' && ssh-keygen -y -f '" + id + "' > '" +
                       id + ".pub' && ssh-keygen -e -f '" + id + ".pub' > '" + id + ".rfc'"));
        expectLoads("openssh line", id + ".pub", false);
        expectLoads("rfc 4716", id + ".rfc", false);
        // Changing the passphrase rewrites the file in place, from PEM to OpenSSH's own format.
        ASSERT_TRUE(sh("ssh-keygen -q -p -N 'new pass' -f '" + id + "'"));
        // Makes sure the conversion took place; otherwise the load below would just be another PEM
        // case.
        ASSERT_NE(readText(id).find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
        expectLoads("openssh own format", id, true, "new pass");
    }
    if (haveTool("puttygen") && std::string(GetParam().file) != "ec_secp256k1.pem") {
        std::string ppk = m_scratch.path("k.ppk");
        // puttygen reads the new passphrase from a file. The line end is not part of it: the key
        // is opened with plain "sesame" below.
        writeText(m_scratch.path("pw"), "sesame\n");
        // puttygen takes the traditional PEM forms.
        std::string trad = m_scratch.path("trad.pem");
        ASSERT_TRUE(sh("openssl pkey -in '" + k + "' -traditional -out '" + trad + "'"));
        ASSERT_TRUE(sh("puttygen '" + trad + "' -O private -o '" + ppk + "'"));
        expectLoads("putty", ppk, true);
        // Version 3 files derive their key with Argon2; memory and passes set its cost, and the
        // loader has to take both from the file's header.
        ASSERT_TRUE(sh("puttygen '" + trad + "' -O private --ppk-param version=3,memory=1024,passes=2 " +
                       "--new-passphrase '" + m_scratch.path("pw") + "' -o '" + ppk + "'"));
        expectLoads("putty encrypted", ppk, true, "sesame");
        // Version 2 derives its keys with SHA-1 instead of Argon2, so this load takes another path
        // through the decryption. The earlier k.ppk is overwritten.
        ASSERT_TRUE(sh("puttygen '" + trad + "' -O private --ppk-param version=2 --new-passphrase '" +
                       m_scratch.path("pw") + "' -o '" + ppk + "'"));
        expectLoads("putty version 2 encrypted", ppk, true, "sesame");
    }
    // The bare PKCS#1 public key is a structure that exists for RSA alone.
    if (std::string(GetParam().kind) == "rsa") {
        std::string out = m_scratch.path("pkcs1pub.pem");
        ASSERT_TRUE(sh("openssl rsa -in '" + k + "' -RSAPublicKey_out -out '" + out + "'"));
        expectLoads("pkcs1 public pem", out, false);
        // The DER output overwrites the PEM file under the same name, so the .pem ending says
        // nothing about the content of the second load.
        ASSERT_TRUE(sh("openssl rsa -in '" + k + "' -RSAPublicKey_out -outform DER -out '" + out + "'"));
        expectLoads("pkcs1 public der", out, false);
    }
}

// Writes the fixture's key in each form and hands the files to openssl: private forms first, then
// public, then encrypted ones. The last step turns round and loads the library's own encrypted
// PEM.
TEST_P(KeyFormats, WrittenFormsLoadInOpenssl)
{
    _vnPublicKey key;
    loadFixture(key);
    LogNull log;
    const bool rsa = std::string(GetParam().kind) == "rsa";
    const bool ec = std::string(GetParam().kind) == "ec";

    // True asks for the key type's traditional structure, which for EC is the SEC 1 key; false
    // asks for PKCS#8.
    for (bool pkcs1 : { true, false }) {
        DataBuffer der;
        ASSERT_TRUE(key.toPrivKeyDer(pkcs1, der, log));
        std::string p = m_scratch.path(pkcs1 ? "priv1.der" : "priv8.der");
        writeDb(p, der);
        expectOpensslReads(pkcs1 ? "traditional der" : "pkcs8 der", p, true, "-inform DER");
        StringBuffer pem;
        ASSERT_TRUE(key.toPrivateKeyPem(pkcs1, pem, log));
        p = m_scratch.path(pkcs1 ? "priv1.pem" : "priv8.pem");
        writeText(p, pem.getString());
        expectOpensslReads(pkcs1 ? "traditional pem" : "pkcs8 pem", p, true);
    }
    if (ec) {
        // The PKCS#8 form is a PrivateKeyInfo around the SEC 1 key.
        DataBuffer der;
        ASSERT_TRUE(key.toPrivKeyDer(false, der, log));
        std::string p = m_scratch.path("p8.der");
        writeDb(p, der);
        std::string asn;
        ASSERT_TRUE(sh("openssl asn1parse -inform DER -in '" + p + "'", &asn));
        // id-ecPublicKey is the algorithm identifier in the PKCS#8 wrapper. A bare SEC 1 key names
        // just its curve, so finding it shows the wrapper is there.
        EXPECT_NE(asn.find("id-ecPublicKey"), std::string::npos) << asn;
    }

    DataBuffer pubDer;
    ASSERT_TRUE(key.toPubKeyDer(false, pubDer, log));
    // Compares the bytes themselves, which is stricter than having openssl parse them: a different
    // but readable encoding would fail here.
    EXPECT_EQ(vorntest::hexOf(pubDer), m_spki);
    StringBuffer pubPem;
    ASSERT_TRUE(key.toPublicKeyPem(false, pubPem, log));
    std::string p = m_scratch.path("pub.pem");
    writeText(p, pubPem.getString());
    expectOpensslReads("spki pem", p, false);
    if (rsa) {
        DataBuffer pkcs1;
        ASSERT_TRUE(key.toPubKeyDer(true, pkcs1, log));
        p = m_scratch.path("pkcs1pub.der");
        writeDb(p, pkcs1);
        std::string spki = m_scratch.path("spki2.der");
        // This form carries no algorithm identifier, so openssl has to be told what it is. It is
        // converted to SPKI to be comparable with the reference.
        ASSERT_TRUE(sh("openssl rsa -RSAPublicKey_in -inform DER -in '" + p + "' -pubout -outform DER -out '" + spki +
                       "'"));
        EXPECT_EQ(vorntest::toHex(vorntest::readFile(spki)), m_spki);
    }

    // Encrypted: the traditional OpenSSL form (RSA, DSA) and PKCS#8 with
    // each cipher name.
    XString pw;
    pw.setFromUtf8("open sesame");
    {
        // An EC key has no traditional encrypted form here: it is written
        // as encrypted PKCS#8.
        StringBuffer enc;
        // No cipher is named here. For RSA and DSA the check below expects triple DES in the
        // DEK-Info header.
        ASSERT_TRUE(key.toPrivateKeyEncryptedPem(true, pw, nullptr, enc, log));
        EXPECT_NE(std::string(enc.getString()).find(ec ? "ENCRYPTED PRIVATE KEY" : "DEK-Info: DES-EDE3-CBC,"),
                  std::string::npos);
        p = m_scratch.path("enc_trad.pem");
        writeText(p, enc.getString());
        // The password contains a space, so the inner quotes are needed to keep it one shell
        // argument.
        expectOpensslReads("traditional encrypted", p, true, "-passin 'pass:open sesame'");
    }
    if (ec) {
        // Encrypted PKCS#8 whose inner key is the bare SEC 1 key, not a
        // PrivateKeyInfo, loads as well.
        DataBuffer sec1, enc;
        ASSERT_TRUE(key.toPrivKeyDer(true, sec1, log));
        XString pw2;
        pw2.setFromUtf8("open sesame");
        // Encrypts the bytes it is given, here the SEC 1 key, so the decrypted content has no
        // algorithm identifier around it.
        ASSERT_TRUE(Pkcs8::getPkcs8Encrypted2(sec1, pw2, "aes256", enc, log));
        _vnPublicKey old;
        RecordingLog rl;
        XString pw3;
        pw3.setFromUtf8("open sesame");
        // After decryption the loader must recognize a bare EC key where a PrivateKeyInfo normally
        // stands.
        ASSERT_TRUE(old.loadAnyDerPw(enc, pw3, rl)) << rl.text;
        EXPECT_TRUE(old.isPrivateKey());
        EXPECT_EQ(spkiHex(old), m_spki);
    }
    for (const char* alg : { "aes256", "aes128", "3des" }) {
        DataBuffer enc;
        ASSERT_TRUE(key.toPkcs8EncryptedDer(pw, alg, enc, log));
        p = m_scratch.path(std::string("enc8_") + alg + ".der");
        writeDb(p, enc);
        std::string plain = m_scratch.path("dec.der");
        // openssl decrypts first, and the plain result is then checked. dec.der is reused for each
        // cipher, so this assertion also keeps a failed run from being judged by the previous
        // cipher's file.
        ASSERT_TRUE(sh("openssl pkcs8 -inform DER -in '" + p + "' -passin 'pass:open sesame' -outform DER -out '" +
                       plain + "'"));
        expectOpensslReads(std::string("encrypted pkcs8 ") + alg, plain, true, "-inform DER");
    }
    StringBuffer encPem;
    ASSERT_TRUE(key.toPrivateKeyEncryptedPem(false, pw, "aes192", encPem, log));
    EXPECT_NE(std::string(encPem.getString()).find("ENCRYPTED PRIVATE KEY"), std::string::npos);
    p = m_scratch.path("enc8.pem");
    writeText(p, encPem.getString());
    // Unlike the DER cases above, openssl pkey opens the encrypted file directly here, with the
    // password passed along.
    expectOpensslReads("encrypted pkcs8 pem", p, true, "-passin 'pass:open sesame'");
    // And the library reads back what it wrote.
    expectLoads("own encrypted pkcs8", p, true, "open sesame");
}

// Sends the key through the private and the public XML form and loads each into a fresh key
// object, so nothing can be left over from the original.
TEST_P(KeyFormats, XmlFormsRoundTrip)
{
    _vnPublicKey key;
    loadFixture(key);
    LogNull log;
    StringBuffer priv, pub;
    ASSERT_TRUE(key.toPrivKeyXml(priv, log));
    ASSERT_TRUE(key.toPubKeyXml(pub, log));
    _vnPublicKey a, b;
    ASSERT_TRUE(a.loadAnyXml(priv, log));
    ASSERT_TRUE(b.loadAnyXml(pub, log));
    EXPECT_TRUE(a.isPrivateKey());
    EXPECT_FALSE(b.isPrivateKey());
    EXPECT_EQ(spkiHex(a), m_spki);
    EXPECT_EQ(spkiHex(b), m_spki);
    // The private XML writes back the same private DER.
    DataBuffer d1, d2;
    // The SPKI comparison above sees just the public numbers. Comparing private DER catches a
    // private component lost or changed in the XML.
    ASSERT_TRUE(key.toPrivKeyDer(true, d1, log));
    ASSERT_TRUE(a.toPrivKeyDer(true, d2, log));
    EXPECT_TRUE(d1.equals(d2));
}

// Ten keys times the three TEST_P bodies gives 30 tests, with names such as
// Fixtures/KeyFormats.XmlFormsRoundTrip/rsa1024pem.
INSTANTIATE_TEST_SUITE_P(Fixtures, KeyFormats, testing::ValuesIn(kKeys), caseName);

// The key usage openssl pkcs12 -keyex attaches to a key: read from the
// "Key Attributes" lines openssl prints before the key, carried into the
// PKCS#8 attribute set (which openssl reads back as that attribute) and
// written out again as the same lines.
TEST(KeyAttributes, OpensslKeyUsageRoundTrips)
{
    if (!haveTool("openssl"))
        GTEST_SKIP() << "no openssl";
    Scratch s;
    const std::string k = fixture("rsa1024.pem");
    // openssl pkcs12 -export wants a certificate that matches the key, so a short-lived
    // self-signed one is made first.
    ASSERT_TRUE(sh("openssl req -x509 -key '" + k + "' -subj /CN=t -days 2 -out '" + s.path("c.pem") + "'"));
    ASSERT_TRUE(sh("openssl pkcs12 -export -keyex -inkey '" + k + "' -in '" + s.path("c.pem") +
                   "' -passout pass:x -out '" + s.path("p.p12") + "'"));
    std::string text;
    ASSERT_TRUE(sh("openssl pkcs12 -in '" + s.path("p.p12") + "' -nodes -passin pass:x", &text));
    // A precondition: if openssl printed no such line, there would be no attribute to carry
    // through the steps below.
    ASSERT_NE(text.find("X509v3 Key Usage: 10"), std::string::npos) << text;

    RecordingLog log;
    ClsPem* pem = ClsPem::createNewCls();
    ASSERT_NE(pem, nullptr);
    XString pemText, pw;
    pemText.setFromUtf8(text.c_str());
    _vnPublicKey key;
    // The result is kept in a variable so that the reference to pem is released before the
    // assertion can leave the test. The password stays unset because -nodes wrote the key
    // unencrypted.
    bool loaded = pem->loadPem(pemText, pw, nullptr, log) && pem->getFirstValidPrivateKey(key, log);
    pem->decRefCount();
    ASSERT_TRUE(loaded) << log.text;
    StringBuffer lines;
    ASSERT_TRUE(key.exportPemKeyAttributes(lines, log));
    // An exact match, including the four-space indent and the CR LF line ends the library writes.
    EXPECT_STREQ(lines.getString(), "Key Attributes\r\n    X509v3 Key Usage: 10\r\n");

    DataBuffer der;
    ASSERT_TRUE(key.toPrivKeyDer(false, der, log));
    writeDb(s.path("k8.der"), der);
    std::string asn;
    ASSERT_TRUE(sh("openssl asn1parse -inform DER -in '" + s.path("k8.der") + "'", &asn));
    // PrivateKeyInfo keeps its optional attributes under context tag 0, which asn1parse prints as
    // "cont [ 0 ]".
    EXPECT_NE(asn.find("cont [ 0 ]"), std::string::npos) << asn;
    EXPECT_NE(asn.find("X509v3 Key Usage"), std::string::npos) << asn;
    sh("openssl pkey -inform DER -in '" + s.path("k8.der") + "' -check -noout");

    // The attribute set comes back from the PKCS#8 DER as well.
    _vnPublicKey back;
    ASSERT_TRUE(back.loadAnyDer(der, log));
    StringBuffer again;
    ASSERT_TRUE(back.exportPemKeyAttributes(again, log));
    EXPECT_STREQ(again.getString(), lines.getString());

    // Lines it does not understand leave a present but empty set: nothing
    // in PEM.
    _vnPublicKey other;
    ASSERT_TRUE(loadKeyFile(k, other, true, log));
    // Drops earlier messages, so the check below can be met only by what setKeyAttributes logs.
    log.clear();
    // The heading is accepted in capitals and with trailing blanks, and the call succeeds although
    // the attribute line under it is not recognized.
    ASSERT_TRUE(other.setKeyAttributes("KEY ATTRIBUTES  \r\n    X509v3 Extended Key Usage: TLS\r\n-----BEGIN", log));
    EXPECT_TRUE(log.has("E:Unrecognized PEM key attribute"));
    StringBuffer none;
    ASSERT_TRUE(other.exportPemKeyAttributes(none, log));
    EXPECT_EQ(none.getSize(), 0u);
    // Text that starts with another heading is refused, in contrast to an unknown line under the
    // right heading.
    EXPECT_FALSE(other.setKeyAttributes("Bag Attributes\r\n    localKeyID: 01\r\n-----BEGIN", log));
}

// The Java key store's key protection against keytool: the key of a JKS
// file keytool made opens, and a key protected here, put in its place (with
// the store's trailing digest made anew), opens in keytool, which converts
// the store to PKCS#12 for openssl to read.
TEST(KeyStoreProtection, KeytoolBothWays)
{
    // Takes the protected key out of a keytool store, opens it, protects it again and splices it
    // back in. Both directions of the key protection are thus tested against keytool.
    if (!haveTool("keytool") || !haveTool("openssl"))
        GTEST_SKIP() << "no keytool";
    Scratch s;
    const std::string pass = "secret1";
    // Store and key share one password, so the same string opens the key, goes into the store
    // digest and satisfies keytool's import.
    ASSERT_TRUE(sh("keytool -genkeypair -keyalg RSA -keysize 2048 -alias k -dname CN=t -storetype JKS -keystore '" +
                   s.path("ks.jks") + "' -storepass " + pass + " -keypass " + pass + " -validity 2 -noprompt"));
    std::vector<unsigned char> ks = vorntest::readFile(s.path("ks.jks"));
    // Reads a big-endian 32-bit number and checks no bounds; the size assertion below covers the
    // fixed header fields.
    auto u32 = [&](size_t at) {
        return (size_t)ks[at] << 24 | (size_t)ks[at + 1] << 16 | (size_t)ks[at + 2] << 8 | ks[at + 3];
    };
    // magic, version, count; tag, alias, date; the protected key.
    ASSERT_GT(ks.size(), 64u);
    ASSERT_EQ(u32(0), 0xFEEDFEEDu);
    // Entry tag 1 marks a private key. With another kind of entry the offsets below would point at
    // the wrong fields.
    ASSERT_EQ(u32(12), 1u);
    size_t aliasLen = (size_t)ks[16] << 8 | ks[17];
    // The alias text starts at offset 18 and an 8-byte date follows it. For the alias "k" that
    // gives 18 + 1 + 8 = 27 for the key's length field, and the key itself starts at 31.
    size_t lenAt = 18 + aliasLen + 8;
    size_t keyLen = u32(lenAt);
    // Keeps the read of the key within the file, should the length field be larger than expected.
    ASSERT_LT(lenAt + 4 + keyLen, ks.size());
    DataBuffer prot, pkcs8;
    prot.append(ks.data() + lenAt + 4, (unsigned)keyLen);
    XString pw;
    pw.setFromUtf8(pass.c_str());
    RecordingLog log;
    ASSERT_TRUE(Pkcs8::decapsulateJks(prot, pw, pkcs8, log)) << log.text;
    writeDb(s.path("k8.der"), pkcs8);
    sh("openssl pkey -inform DER -in '" + s.path("k8.der") + "' -check -noout");
    XString wrong;
    wrong.setFromUtf8("secret2");
    DataBuffer none;
    // The protected form contains a digest over the password and the plain key, which is how a
    // wrong password is noticed.
    EXPECT_FALSE(Pkcs8::decapsulateJks(prot, wrong, none, log));

    DataBuffer mine;
    ASSERT_TRUE(Pkcs8::encapsulateJks(pkcs8, pw, mine, log));
    // Copies everything before the key's length field unchanged: header, alias and date.
    std::vector<unsigned char> out(ks.begin(), ks.begin() + (long)lenAt);
    // The length is written anew, high byte first, since the new key need not be as long as the
    // old. A size of 1298 (0x0512) gives 00 00 05 12.
    for (int sh8 = 24; sh8 >= 0; sh8 -= 8)
        out.push_back((unsigned char)(mine.getSize() >> sh8));
    out.insert(out.end(), mine.getData2(), mine.getData2() + mine.getSize());
    // Adds what follows the old key, the certificate chain, without the last 20 bytes: that is the
    // old SHA-1 digest, which no longer fits the changed content.
    out.insert(out.end(), ks.begin() + (long)(lenAt + 4 + keyLen), ks.end() - 20);
    DataBuffer digestIn, digest;
    // The digest covers the password as big-endian UTF-16, so for these ASCII characters a zero
    // byte goes before each one.
    for (char c : pass) {
        digestIn.appendChar(0);
        digestIn.appendChar((unsigned char)c);
    }
    // A fixed phrase of the JKS format, hashed between password and content. Its 16 bytes leave
    // out the terminating zero.
    digestIn.append("Mighty Aphrodite", 16);
    digestIn.append(out.data(), (unsigned)out.size());
    // Has to run once out is complete and before the digest is appended, as the digest covers
    // everything ahead of itself.
    Sha1::sha1_db(digestIn, digest);
    out.insert(out.end(), digest.getData2(), digest.getData2() + digest.getSize());
    DataBuffer outDb;
    outDb.append(out.data(), (unsigned)out.size());
    writeDb(s.path("mine.jks"), outDb);
    // keytool must accept the store digest and unwrap the key to convert it, so success here
    // confirms both the splice and encapsulateJks.
    ASSERT_TRUE(sh("keytool -importkeystore -srckeystore '" + s.path("mine.jks") + "' -srcstoretype JKS -srcstorepass " +
                   pass + " -destkeystore '" + s.path("mine.p12") + "' -deststoretype PKCS12 -deststorepass " + pass +
                   " -noprompt"));
    ASSERT_TRUE(sh("openssl pkcs12 -in '" + s.path("mine.p12") + "' -nocerts -nodes -passin pass:" + pass +
                   " -out '" + s.path("back.pem") + "'"));
    // The reference comes from the key decapsulateJks took out of the original store, so the
    // comparison spans the full round trip.
    std::string want = opensslSpkiHex(s, s.path("k8.der"), "-inform DER");
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(opensslSpkiHex(s, s.path("back.pem")), want);
}
