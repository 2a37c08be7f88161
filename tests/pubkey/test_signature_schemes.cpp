// The TLS 1.3 signature schemes (pubkey/SignatureSchemes.h) against two
// peers: keys made by the openssl tool and loaded from their PKCS#8 and
// SubjectPublicKeyInfo DER; every scheme's signatures verified by openssl
// dgst (with -sigopt rsa_padding_mode:pss, rsa_pss_saltlen:digest and
// rsa_mgf1_md) and by python's cryptography, and theirs verified here.
// Then forged input: other salt lengths, a key of the wrong curve, OID or
// PSS parameters, a flipped or re-encoded signature; and an RSASSA-PSS
// key written back byte for byte as it was read.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CpuPaths.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "pubkey/SignatureSchemes.h"
#include "pubkey/rsa_key.h"
#include "pubkey/vnPublicKey.h"

namespace {

using Bytes = std::vector<unsigned char>;
using vorntest::toHex;

// The keys of the tests, made once by openssl in one directory.
struct KeyFiles {
    std::string dir;
    std::map<std::string, std::string> genArgs = {
        { "p256", "-algorithm EC -pkeyopt ec_paramgen_curve:P-256" },
        { "p384", "-algorithm EC -pkeyopt ec_paramgen_curve:P-384" },
        { "p521", "-algorithm EC -pkeyopt ec_paramgen_curve:P-521" },
        { "rsa", "-algorithm RSA -pkeyopt rsa_keygen_bits:2048" },
        { "pss", "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048" },
        { "pss256",
          "-algorithm RSA-PSS -pkeyopt rsa_keygen_bits:2048 -pkeyopt rsa_pss_keygen_md:sha256 "
          "-pkeyopt rsa_pss_keygen_mgf1_md:sha256 -pkeyopt rsa_pss_keygen_saltlen:32" },
        { "rsa1024", "-algorithm RSA -pkeyopt rsa_keygen_bits:1024" },
        { "ed25519", "-algorithm ED25519" },
    };
    bool ok = true;
    std::string failure;

    KeyFiles()
    {
        dir = vorntest::makeTempDir("tlssig");
        std::string script = "set -e\ncd '" + dir + "'\n";
        for (const auto& k : genArgs)
            script += "openssl genpkey " + k.second + " -out " + k.first + ".pem 2>/dev/null\n"
                      "openssl pkey -in " + k.first + ".pem -outform DER -out " + k.first + ".der\n"
                      "openssl pkey -in " + k.first + ".pem -pubout -out " + k.first + ".pub.pem\n"
                      "openssl pkey -in " + k.first + ".pem -pubout -outform DER -out " + k.first + ".pub.der\n";
        std::ofstream(dir + "/gen.sh") << script;
        failure = vorntest::runCommand("sh '" + dir + "/gen.sh' 2>&1", &ok);
    }
    ~KeyFiles() { vorntest::removeTree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }
};

const KeyFiles& keys()
{
    static KeyFiles k;
    return k;
}

std::unique_ptr<_vnPublicKey> loadKey(const std::string& file)
{
    std::unique_ptr<_vnPublicKey> key(new _vnPublicKey);
    Bytes der = vorntest::readFile(keys().path(file));
    DataBuffer db;
    db.append(der.data(), (unsigned)der.size());
    LogNull log;
    EXPECT_TRUE(key->loadAnyDer(db, log)) << file;
    return key;
}

void writeFile(const std::string& path, const Bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), (std::streamsize)b.size());
}

Bytes bytesOf(const DataBuffer& db) { return vorntest::bytesOf(db); }

struct SchemeCase {
    uint16_t code;
    const char* key;
    const char* md;
    bool pss;
};

const SchemeCase kCases[] = {
    { 0x0403, "p256", "sha256", false }, { 0x0503, "p384", "sha384", false }, { 0x0603, "p521", "sha512", false },
    { 0x0804, "rsa", "sha256", true },   { 0x0805, "rsa", "sha384", true },   { 0x0806, "rsa", "sha512", true },
    { 0x0809, "pss", "sha256", true },   { 0x080a, "pss", "sha384", true },   { 0x080b, "pss", "sha512", true },
    { 0x0809, "pss256", "sha256", true },
};

std::string sigopts(const SchemeCase& c, const std::string& saltLen = "digest")
{
    if (!c.pss)
        return "";
    return " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:" + saltLen + " -sigopt rsa_mgf1_md:" + c.md;
}

// The TLS 1.3 CertificateVerify content: 64 spaces, the context string, a
// zero byte, a transcript hash.
Bytes message(size_t n)
{
    std::string s(64, ' ');
    s += "TLS 1.3, server CertificateVerify";
    s.push_back('\0');
    Bytes b(s.begin(), s.end());
    Bytes h = vorntest::randomBytes(n, (uint32_t)n + 3);
    b.insert(b.end(), h.begin(), h.end());
    return b;
}

class TlsSignatureSchemes : public ::testing::TestWithParam<SchemeCase> {
protected:
    void SetUp() override
    {
        if (!keys().ok)
            GTEST_SKIP() << "openssl could not make the keys: " << keys().failure;
    }
};

TEST_P(TlsSignatureSchemes, OpensslVerifiesOursAndWeVerifyOpenssls)
{
    const SchemeCase& c = GetParam();
    std::unique_ptr<_vnPublicKey> priv = loadKey(std::string(c.key) + ".der");
    std::unique_ptr<_vnPublicKey> pub = loadKey(std::string(c.key) + ".pub.der");
    ASSERT_TRUE(priv->isPrivateKey());
    ASSERT_FALSE(pub->isPrivateKey());
    const Bytes msg = message(48);
    const std::string dir = keys().path("");
    const std::string tag = toHex(reinterpret_cast<const unsigned char*>(&c), 2) + c.key;
    writeFile(dir + tag + ".msg", msg);

    LogNull log;
    DataBuffer sig;
    ASSERT_TRUE(signWithScheme(c.code, *priv, msg.data(), msg.size(), sig, log));
    writeFile(dir + tag + ".sig", bytesOf(sig));
    EXPECT_TRUE(verifyWithScheme(c.code, *pub, msg.data(), msg.size(), sig.getData2(), sig.getSize(), log));
    bool ok = false;
    std::string out = vorntest::runCommand("openssl dgst -" + std::string(c.md) + sigopts(c) + " -verify '" + dir +
                                               c.key + ".pub.pem' -signature '" + dir + tag + ".sig' '" + dir + tag +
                                               ".msg' 2>&1",
                                           &ok);
    EXPECT_TRUE(ok) << "openssl refuses our signature: " << out;

    vorntest::runCommand("openssl dgst -" + std::string(c.md) + sigopts(c) + " -sign '" + dir + c.key +
                             ".pem' -out '" + dir + tag + ".osig' '" + dir + tag + ".msg' 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    Bytes theirs = vorntest::readFile(dir + tag + ".osig");
    EXPECT_TRUE(verifyWithScheme(c.code, *pub, msg.data(), msg.size(), theirs.data(), theirs.size(), log));

    // A flipped bit anywhere in either signature is refused.
    for (size_t at : { (size_t)0, theirs.size() / 2, theirs.size() - 1 }) {
        Bytes bad = theirs;
        bad[at] ^= 0x01;
        EXPECT_FALSE(verifyWithScheme(c.code, *pub, msg.data(), msg.size(), bad.data(), bad.size(), log)) << at;
    }
    Bytes other = msg;
    other.back() ^= 0x80;
    EXPECT_FALSE(verifyWithScheme(c.code, *pub, other.data(), other.size(), theirs.data(), theirs.size(), log));
}

INSTANTIATE_TEST_SUITE_P(Schemes, TlsSignatureSchemes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SchemeCase>& info) {
                             size_t n = 0;
                             const SignatureScheme* all = signatureSchemes(n);
                             for (size_t i = 0; i < n; ++i)
                                 if (all[i].code == info.param.code)
                                     return std::string(all[i].name) + "_" + info.param.key;
                             return std::string("unknown");
                         });

// Ed25519 signs the message itself: openssl pkeyutl -rawin checks ours
// and makes its own, which must verify here, and nothing else does.
TEST(TlsSignatureSchemesEd25519, OpensslVerifiesOursAndWeVerifyOpenssls)
{
    if (!keys().ok)
        GTEST_SKIP() << keys().failure;
    std::unique_ptr<_vnPublicKey> priv = loadKey("ed25519.der");
    std::unique_ptr<_vnPublicKey> pub = loadKey("ed25519.pub.der");
    ASSERT_TRUE(priv->isEd25519() && priv->isPrivateKey());
    const std::string dir = keys().path("");
    const Bytes msg = message(32);
    writeFile(dir + "ed.msg", msg);
    LogNull log;
    DataBuffer sig;
    ASSERT_TRUE(signWithScheme(0x0807, *priv, msg.data(), msg.size(), sig, log));
    EXPECT_EQ(sig.getSize(), 64u);
    writeFile(dir + "ed.sig", bytesOf(sig));
    bool ok = false;
    std::string out = vorntest::runCommand("openssl pkeyutl -verify -rawin -pubin -inkey '" + dir +
                                               "ed25519.pub.pem' -sigfile '" + dir + "ed.sig' -in '" + dir +
                                               "ed.msg' 2>&1",
                                           &ok);
    EXPECT_TRUE(ok) << "openssl refuses our signature: " << out;
    vorntest::runCommand("openssl pkeyutl -sign -rawin -inkey '" + dir + "ed25519.pem' -in '" + dir + "ed.msg' -out '" +
                             dir + "ed.osig' 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    Bytes theirs = vorntest::readFile(dir + "ed.osig");
    EXPECT_TRUE(verifyWithScheme(0x0807, *pub, msg.data(), msg.size(), theirs.data(), theirs.size(), log));
    EXPECT_TRUE(vorntest::bytesOf(sig) == theirs) << "Ed25519 signatures are deterministic";
    for (size_t at : { (size_t)0, (size_t)40, (size_t)63 }) {
        Bytes bad = theirs;
        bad[at] ^= 0x01;
        EXPECT_FALSE(verifyWithScheme(0x0807, *pub, msg.data(), msg.size(), bad.data(), bad.size(), log)) << at;
    }
    Bytes cut(theirs.begin(), theirs.end() - 1);
    EXPECT_FALSE(verifyWithScheme(0x0807, *pub, msg.data(), msg.size(), cut.data(), cut.size(), log));
    Bytes other = msg;
    other[3] ^= 0x20;
    EXPECT_FALSE(verifyWithScheme(0x0807, *pub, other.data(), other.size(), theirs.data(), theirs.size(), log));
}

// python's cryptography as the second peer, for the schemes of
// rsaEncryption and EC keys (its RSASSA-PSS key loading is not there in
// Debian 12's version): it verifies ours and signs its own.
TEST(TlsSignatureSchemesPython, CryptographyVerifiesOursAndWeVerifyItsOwn)
{
    if (!keys().ok)
        GTEST_SKIP() << keys().failure;
    std::string script =
        "import sys\n"
        "from cryptography.hazmat.primitives import hashes, serialization\n"
        "from cryptography.hazmat.primitives.asymmetric import ec, padding\n"
        "from cryptography.exceptions import InvalidSignature\n"
        "for line in sys.stdin:\n"
        "  path, md, msg, sig = line.split()\n"
        "  key = serialization.load_der_private_key(open(path, 'rb').read(), None)\n"
        "  h = {'sha256': hashes.SHA256, 'sha384': hashes.SHA384, 'sha512': hashes.SHA512}[md]()\n"
        "  msg, sig = bytes.fromhex(msg), bytes.fromhex(sig)\n"
        "  if isinstance(key, ec.EllipticCurvePrivateKey):\n"
        "    alg = (ec.ECDSA(h),)\n"
        "  else:\n"
        "    alg = (padding.PSS(mgf=padding.MGF1(h), salt_length=padding.PSS.DIGEST_LENGTH), h)\n"
        "  try:\n"
        "    key.public_key().verify(sig, msg, *alg); ok = 'good'\n"
        "  except InvalidSignature:\n"
        "    ok = 'bad'\n"
        "  print(ok, key.sign(msg, *alg).hex())\n";
    std::string dir = keys().path("");
    std::ofstream(dir + "peer.py") << script;
    std::string input;
    std::vector<const SchemeCase*> used;
    std::vector<Bytes> msgs;
    LogNull log;
    for (const SchemeCase& c : kCases) {
        if (std::string(c.key).compare(0, 3, "pss") == 0)
            continue;
        std::unique_ptr<_vnPublicKey> priv = loadKey(std::string(c.key) + ".der");
        Bytes msg = message(32 + used.size());
        DataBuffer sig;
        ASSERT_TRUE(signWithScheme(c.code, *priv, msg.data(), msg.size(), sig, log));
        input += dir + c.key + ".der " + c.md + " " + toHex(msg) + " " + vorntest::hexOf(sig) + "\n";
        used.push_back(&c);
        msgs.push_back(msg);
    }
    std::ofstream(dir + "peer.in") << input;
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + dir + "peer.py' < '" + dir + "peer.in' 2>&1", &ok);
    ASSERT_TRUE(ok) << out;
    std::istringstream lines(out);
    for (size_t i = 0; i < used.size(); ++i) {
        std::string verdict, theirs;
        ASSERT_TRUE(lines >> verdict >> theirs) << out;
        EXPECT_EQ(verdict, "good") << used[i]->key << " " << used[i]->md;
        std::unique_ptr<_vnPublicKey> pub = loadKey(std::string(used[i]->key) + ".pub.der");
        Bytes sig = vorntest::fromHex(theirs);
        EXPECT_TRUE(verifyWithScheme(used[i]->code, *pub, msgs[i].data(), msgs[i].size(), sig.data(), sig.size(), log))
            << used[i]->key << " " << used[i]->md;
    }
}

// RSA-PSS signatures with another salt length, valid as PSS, are not TLS
// 1.3's: refused. So are signatures one byte short, and ECDSA signatures in
// any encoding but strict DER.
TEST(TlsSignatureSchemesForged, OtherSaltLengthsAndEncodingsAreRefused)
{
    if (!keys().ok)
        GTEST_SKIP() << keys().failure;
    const std::string dir = keys().path("");
    const Bytes msg = message(32);
    writeFile(dir + "forged.msg", msg);
    LogNull log;
    struct Salt {
        uint16_t code;
        const char* key;
        const char* md;
        const char* saltLen;
        bool accepted;
    } salts[] = {
        { 0x0804, "rsa", "sha256", "digest", true }, { 0x0804, "rsa", "sha256", "20", false },
        { 0x0804, "rsa", "sha256", "max", false },   { 0x0804, "rsa", "sha256", "0", false },
        { 0x080b, "pss", "sha512", "63", false },    { 0x080b, "pss", "sha512", "64", true },
    };
    for (const Salt& s : salts) {
        SchemeCase c = { s.code, s.key, s.md, true };
        bool ok = false;
        std::string out = vorntest::runCommand("openssl dgst -" + std::string(s.md) + sigopts(c, s.saltLen) +
                                                   " -sign '" + dir + s.key + ".pem' -out '" + dir +
                                                   "forged.sig' '" + dir + "forged.msg' 2>&1",
                                               &ok);
        ASSERT_TRUE(ok) << out;
        Bytes sig = vorntest::readFile(dir + "forged.sig");
        std::unique_ptr<_vnPublicKey> pub = loadKey(std::string(s.key) + ".pub.der");
        EXPECT_EQ(verifyWithScheme(s.code, *pub, msg.data(), msg.size(), sig.data(), sig.size(), log), s.accepted)
            << s.key << " salt " << s.saltLen;
        if (s.accepted) {
            Bytes shorter(sig.begin() + 1, sig.end());
            EXPECT_FALSE(verifyWithScheme(s.code, *pub, msg.data(), msg.size(), shorter.data(), shorter.size(), log));
        }
    }

    std::unique_ptr<_vnPublicKey> priv = loadKey("p256.der");
    std::unique_ptr<_vnPublicKey> pub = loadKey("p256.pub.der");
    DataBuffer sig;
    ASSERT_TRUE(signWithScheme(0x0403, *priv, msg.data(), msg.size(), sig, log));
    Bytes der = bytesOf(sig);
    Bytes trailing = der;
    trailing.push_back(0);
    EXPECT_FALSE(verifyWithScheme(0x0403, *pub, msg.data(), msg.size(), trailing.data(), trailing.size(), log));
    // The same r and s with a needless leading zero in r.
    Bytes padded = der;
    padded.insert(padded.begin() + 4, 0);
    padded[1] = (unsigned char)(padded[1] + 1);
    padded[3] = (unsigned char)(padded[3] + 1);
    EXPECT_FALSE(verifyWithScheme(0x0403, *pub, msg.data(), msg.size(), padded.data(), padded.size(), log));
    EXPECT_TRUE(verifyWithScheme(0x0403, *pub, msg.data(), msg.size(), der.data(), der.size(), log));
}

// A key is used only under the schemes it fits: its curve, its OID, the
// hash its PSS parameters name, a modulus that holds the salt. Each
// refusal is logged.
TEST(TlsSignatureSchemesForged, KeysOnlySignUnderTheSchemesTheyFit)
{
    if (!keys().ok)
        GTEST_SKIP() << keys().failure;
    struct Fit {
        uint16_t code;
        const char* key;
        bool fits;
    } fits[] = {
        { 0x0403, "p256", true },   { 0x0403, "p384", false },  { 0x0503, "p256", false }, { 0x0603, "p521", true },
        { 0x0403, "rsa", false },   { 0x0804, "p256", false },  { 0x0804, "rsa", true },   { 0x0804, "pss", false },
        { 0x0809, "rsa", false },   { 0x0809, "pss", true },    { 0x0809, "pss256", true }, { 0x080a, "pss256", false },
        { 0x080b, "pss256", false }, { 0x0806, "rsa1024", false }, { 0x0804, "rsa1024", true },
        { 0x0807, "ed25519", true }, { 0x0807, "p256", false },   { 0x0807, "rsa", false },  { 0x0403, "ed25519", false },
        { 0x0804, "ed25519", false },
    };
    const Bytes msg = message(32);
    for (const Fit& f : fits) {
        std::unique_ptr<_vnPublicKey> priv = loadKey(std::string(f.key) + ".der");
        const SignatureScheme* scheme = signatureScheme(f.code);
        ASSERT_NE(scheme, nullptr);
        RecordingLog log;
        EXPECT_EQ(signatureSchemeFitsKey(*scheme, *priv, log), f.fits) << scheme->name << " " << f.key;
        DataBuffer sig;
        EXPECT_EQ(signWithScheme(f.code, *priv, msg.data(), msg.size(), sig, log), f.fits) << scheme->name << " " << f.key;
        if (!f.fits) {
            EXPECT_EQ(sig.getSize(), 0u);
            EXPECT_FALSE(log.errors.empty()) << scheme->name << " " << f.key;
        }
    }
    LogNull log;
    DataBuffer sig;
    std::unique_ptr<_vnPublicKey> priv = loadKey("p256.der");
    EXPECT_FALSE(signWithScheme(0x0401, *priv, msg.data(), msg.size(), sig, log)) << "rsa_pkcs1_sha256 is no TLS 1.3 "
                                                                                     "CertificateVerify scheme";
    EXPECT_EQ(signatureScheme(0x0401), nullptr);
    std::unique_ptr<_vnPublicKey> pub = loadKey("p256.pub.der");
    EXPECT_FALSE(signWithScheme(0x0403, *pub, msg.data(), msg.size(), sig, log)) << "a public key cannot sign";
}

// An RSASSA-PSS key's AlgorithmIdentifier (with and without parameters)
// is kept: written back as PKCS#8 and SubjectPublicKeyInfo, the DER is
// openssl's byte for byte; its parameters are read into the restriction.
TEST(TlsSignatureSchemesForged, RsaPssKeysRoundTripWithTheirParameters)
{
    if (!keys().ok)
        GTEST_SKIP() << keys().failure;
    LogNull log;
    for (const char* name : { "pss", "pss256" }) {
        std::unique_ptr<_vnPublicKey> priv = loadKey(std::string(name) + ".der");
        std::unique_ptr<_vnPublicKey> pub = loadKey(std::string(name) + ".pub.der");
        DataBuffer p8, spki;
        ASSERT_TRUE(priv->toPrivKeyDer(false, p8, log));
        ASSERT_TRUE(pub->toPubKeyDer(false, spki, log));
        EXPECT_EQ(toHex(bytesOf(p8)), toHex(vorntest::readFile(keys().path(std::string(name) + ".der")))) << name;
        EXPECT_EQ(toHex(bytesOf(spki)), toHex(vorntest::readFile(keys().path(std::string(name) + ".pub.der"))))
            << name;
        const rsa_key::PssRestriction& r = priv->getRsaKey_careful()->m_pss;
        EXPECT_TRUE(r.pssKey);
        EXPECT_EQ(r.restricted, std::string(name) == "pss256");
        if (r.restricted) {
            EXPECT_EQ(r.hashId, 7);
            EXPECT_EQ(r.mgf1HashId, 7);
            EXPECT_EQ(r.minSaltLen, 32);
        }
        // The PEM forms load the same key.
        std::ifstream pem(keys().path(std::string(name) + ".pem"));
        std::string text((std::istreambuf_iterator<char>(pem)), std::istreambuf_iterator<char>());
        XString xs(text.c_str());
        _vnPublicKey fromPem;
        ASSERT_TRUE(fromPem.loadPem(true, xs, log)) << name;
        EXPECT_TRUE(fromPem.getRsaKey_careful() && fromPem.getRsaKey_careful()->m_pss.pssKey) << name;
    }
    std::unique_ptr<_vnPublicKey> rsa = loadKey("rsa.der");
    EXPECT_FALSE(rsa->getRsaKey_careful()->m_pss.pssKey);
}

}  // namespace
