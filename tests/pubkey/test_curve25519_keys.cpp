// Ed25519 and X25519 keys in the public classes: RFC 8410 PKCS#8 and
// SubjectPublicKeyInfo (PEM, DER, encrypted PKCS#8) from the files of
// python3-cryptography-vectors and from openssl genpkey, OpenSSH's
// "ssh-ed25519" line and openssh-key-v1 private keys (packaged and made by
// ssh-keygen, with and without a pass phrase), what the library writes read
// back by openssl and python's cryptography, and Ecc's Ed25519 signatures
// and X25519 secrets. Forged keys are refused.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnEcc.h"
#include "VnPrivateKey.h"
#include "VnPrng.h"
#include "VnPublicKey.h"
#include "VnSshKey.h"
#include "VnString.h"
#include "pubkey/vnCurveKey.h"
#include "pubkey_test_util.h"

namespace {

using pktest::readText;
using pktest::sh;
using pktest::writeText;

const std::string kPackaged = "/usr/lib/python3/dist-packages/cryptography_vectors/asymmetric/";

std::string lower(const char* s)
{
    std::string r = s ? s : "";
    for (auto& c : r)
        c = (char)std::tolower((unsigned char)c);
    return r;
}

std::string hexOfFile(const std::string& path) { return vorntest::toHex(vorntest::readFile(path)); }

// The SPKI DER openssl derives from a key file, as hex.
std::string opensslSpki(const pktest::Scratch& s, const std::string& keyFile, const std::string& extra = "")
{
    const std::string out = s.path("spki.der");
    if (!sh("openssl pkey " + extra + " -in '" + keyFile + "' -pubout -outform DER -out '" + out + "'"))
        return "";
    return hexOfFile(out);
}

std::string spkiOf(VnPrivateKey& k)
{
    std::unique_ptr<VnPublicKey> pub(k.GetPublicKey());
    return pub ? lower(pub->getPkcs8ENC("hex")) : "";
}

struct Packaged {
    const char* dir;
    const char* stem;
};
const Packaged kPackagedKeys[] = {{"Ed25519", "ed25519"}, {"X25519", "x25519"}};

// Every packaged form loads and names one key; what the library writes is
// the packaged DER byte for byte.
TEST(CurveKeyFiles, PackagedRfc8410Forms)
{
    pktest::Scratch s;
    for (const Packaged& p : kPackagedKeys) {
        SCOPED_TRACE(p.stem);
        const std::string base = kPackaged + p.dir + "/" + p.stem;
        const std::string want = opensslSpki(s, base + "-pkcs8.pem");
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(want, hexOfFile(base + "-pub.der"));
        VnPrivateKey pem, der, encPem, encDer;
        ASSERT_TRUE(pem.LoadPemFile((base + "-pkcs8.pem").c_str())) << pem.lastErrorText();
        ASSERT_TRUE(der.LoadPkcs8File((base + "-pkcs8.der").c_str())) << der.lastErrorText();
        ASSERT_TRUE(encPem.LoadEncryptedPemFile((base + "-pkcs8-enc.pem").c_str(), "password"))
            << encPem.lastErrorText();
        ASSERT_TRUE(encDer.LoadPkcs8EncryptedFile((base + "-pkcs8-enc.der").c_str(), "password"))
            << encDer.lastErrorText();
        for (VnPrivateKey* k : {&pem, &der, &encPem, &encDer}) {
            EXPECT_STREQ(k->keyType(), p.stem);
            EXPECT_EQ(spkiOf(*k), want);
        }
        EXPECT_EQ(lower(der.getPkcs8ENC("hex")), hexOfFile(base + "-pkcs8.der"));
        EXPECT_FALSE(encPem.LoadEncryptedPemFile((base + "-pkcs8-enc.pem").c_str(), "wrong"));
        VnPublicKey pubPem, pubDer;
        ASSERT_TRUE(pubPem.LoadOpenSslPemFile((base + "-pub.pem").c_str())) << pubPem.lastErrorText();
        ASSERT_TRUE(pubDer.LoadOpenSslDerFile((base + "-pub.der").c_str())) << pubDer.lastErrorText();
        EXPECT_STREQ(pubPem.keyType(), p.stem);
        EXPECT_EQ(lower(pubDer.getPkcs8ENC("hex")), want);
    }
}

// Keys openssl makes load; what the library writes (PEM, DER, encrypted
// PKCS#8) openssl reads as the same key.
TEST(CurveKeyFiles, OpensslGenpkeyBothWays)
{
    pktest::Scratch s;
    for (const char* alg : {"ed25519", "x25519"}) {
        SCOPED_TRACE(alg);
        const std::string key = s.path(std::string(alg) + ".pem");
        ASSERT_TRUE(sh("openssl genpkey -algorithm " + std::string(alg) + " -out '" + key + "'"));
        VnPrivateKey k;
        ASSERT_TRUE(k.LoadPem(readText(key).c_str())) << k.lastErrorText();
        EXPECT_STREQ(k.keyType(), alg);
        const std::string want = opensslSpki(s, key);
        EXPECT_EQ(spkiOf(k), want);
        EXPECT_EQ(k.get_BitLength(), 256);
        // No traditional form: those writers give PKCS#8; no XML form.
        EXPECT_EQ(lower(k.getPkcs1ENC("hex")), lower(k.getPkcs8ENC("hex")));
        EXPECT_STREQ(k.getRsaPem(), k.getPkcs8Pem());
        VnString xml;
        EXPECT_FALSE(k.GetXml(xml));

        writeText(s.path("ours.pem"), k.getPkcs8Pem());
        EXPECT_EQ(opensslSpki(s, s.path("ours.pem")), want);
        ASSERT_TRUE(k.SavePkcs8EncryptedPemFile("pass phrase", s.path("enc.pem").c_str())) << k.lastErrorText();
        EXPECT_EQ(opensslSpki(s, s.path("enc.pem"), "-passin 'pass:pass phrase'"), want);
        std::unique_ptr<VnPublicKey> pub(k.GetPublicKey());
        ASSERT_TRUE(pub);
        EXPECT_STREQ(pub->keyType(), alg);
        EXPECT_EQ(lower(pub->getPkcs1ENC("hex")), want);
        EXPECT_FALSE(pub->GetXml(xml));
        ASSERT_TRUE(pub->SaveOpenSslPemFile(s.path("pub.pem").c_str()));
        std::string o;
        EXPECT_TRUE(sh("openssl pkey -pubin -in '" + s.path("pub.pem") + "' -noout -text", &o));
        EXPECT_NE(o.find(alg[0] == 'e' ? "ED25519 Public-Key" : "X25519 Public-Key"), std::string::npos) << o;
    }
}

// ssh-keygen's ed25519 keys (openssh-key-v1, with and without a pass
// phrase) and the packaged ones load; their public line matches.
TEST(CurveKeyFiles, OpensshEd25519Keys)
{
    if (!pktest::haveTool("ssh-keygen"))
        GTEST_SKIP() << "no ssh-keygen";
    pktest::Scratch s;
    struct Case {
        std::string file, pass;
    };
    std::vector<Case> cases = {{kPackaged + "OpenSSH/ed25519-nopsw.key", ""},
                               {kPackaged + "OpenSSH/ed25519-psw.key", "password"}};
    for (const char* pass : {"", "a pass phrase"}) {
        const std::string f = s.path(std::string("id_") + (pass[0] ? "psw" : "nopsw"));
        ASSERT_TRUE(sh("ssh-keygen -q -t ed25519 -N '" + std::string(pass) + "' -C 'me@here' -f '" + f + "'"));
        cases.push_back({f, pass});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string line = readText(c.file + ".pub");
        VnSshKey pubKey;
        ASSERT_TRUE(pubKey.FromOpenSshPublicKey(line.c_str())) << pubKey.lastErrorText();
        VnSshKey key;
        key.put_Password(c.pass.c_str());
        ASSERT_TRUE(key.FromOpenSshPrivateKey(readText(c.file).c_str())) << key.lastErrorText();
        const char* written = key.toOpenSshPublicKey();
        ASSERT_TRUE(written);
        // "ssh-ed25519 AAAA..." as ssh-keygen wrote it (the comment aside).
        const std::string w = written;
        EXPECT_EQ(w.substr(0, w.find(' ', 12)), line.substr(0, line.find(' ', 12)));
        VnPrivateKey pk;
        EXPECT_TRUE(c.pass.empty() ? pk.LoadPem(readText(c.file).c_str())
                                   : pk.LoadEncryptedPem(readText(c.file).c_str(), c.pass.c_str()))
            << pk.lastErrorText();
        EXPECT_STREQ(pk.keyType(), "ed25519");
        // The public class reads the same line as the key's public half.
        VnPublicKey linePub;
        ASSERT_TRUE(linePub.LoadOpenSslPem(line.c_str())) << linePub.lastErrorText();
        EXPECT_STREQ(linePub.keyType(), "ed25519");
        EXPECT_EQ(lower(linePub.getPkcs8ENC("hex")), spkiOf(pk));
        if (!c.pass.empty()) {
            VnSshKey wrong;
            wrong.put_Password("not it");
            EXPECT_FALSE(wrong.FromOpenSshPrivateKey(readText(c.file).c_str()));
        }
    }
}

VnPrng& prng()
{
    static VnPrng p;
    return p;
}

// Ecc signs bytes with Ed25519 (the signature python's cryptography makes
// for the same key, and one it verifies) and computes X25519 secrets.
TEST(CurveKeyClasses, EccSignsVerifiesAndAgrees)
{
    pktest::Scratch s;
    VnEcc ecc;
    std::unique_ptr<VnPrivateKey> ed(ecc.GenEccKey("ed25519", prng()));
    ASSERT_TRUE(ed) << ecc.lastErrorText();
    EXPECT_STREQ(ed->keyType(), "ed25519");
    std::unique_ptr<VnPublicKey> edPub(ed->GetPublicKey());
    ASSERT_TRUE(edPub);
    const char* msgHex = "48656c6c6f2c20456432353531390a";
    VnByteData msg;
    std::vector<unsigned char> m = vorntest::fromHex(msgHex);
    msg.append2(m.data(), (unsigned long)m.size());
    VnByteData raw;
    ASSERT_TRUE(ecc.SignBytes(msg, *ed, raw)) << ecc.lastErrorText();
    EXPECT_EQ(raw.getSize(), 64u);
    VnString sig;
    ASSERT_TRUE(ecc.SignBytesENC(msg, "hex", *ed, sig)) << ecc.lastErrorText();
    EXPECT_EQ(std::string(sig.getString()).size(), 128u);
    EXPECT_EQ(ecc.VerifyBytes(msg, raw, *edPub), 1);
    EXPECT_EQ(ecc.VerifyBytesENC(msg, sig.getString(), "hex", *edPub), 1);
    VnByteData other;
    other.appendChar(0);
    EXPECT_EQ(ecc.VerifyBytes(other, raw, *edPub), 0);
    EXPECT_EQ(ecc.VerifyBytesENC(msg, "0011", "hex", *edPub), 0);  // a short signature
    writeText(s.path("ed.pem"), ed->getPkcs8Pem());
    std::string py;
    ASSERT_TRUE(sh("/usr/bin/python3 -c \"import sys; from cryptography.hazmat.primitives import serialization as s; "
                   "k = s.load_pem_private_key(open('" + s.path("ed.pem") + "','rb').read(), None); "
                   "print(k.sign(bytes.fromhex('" + std::string(msgHex) + "')).hex())\"", &py));
    EXPECT_EQ(py.substr(0, 128), lower(sig.getString()));

    std::unique_ptr<VnPrivateKey> a(ecc.GenEccKey("x25519", prng())), b(ecc.GenEccKey("X25519", prng()));
    ASSERT_TRUE(a && b);
    std::unique_ptr<VnPublicKey> aPub(a->GetPublicKey()), bPub(b->GetPublicKey());
    VnString ab, ba;
    ASSERT_TRUE(ecc.SharedSecretENC(*a, *bPub, "hex", ab)) << ecc.lastErrorText();
    ASSERT_TRUE(ecc.SharedSecretENC(*b, *aPub, "hex", ba));
    EXPECT_EQ(std::string(ab.getString()), std::string(ba.getString()));
    EXPECT_EQ(std::string(ab.getString()).size(), 64u);
    // python agrees on the secret.
    writeText(s.path("a.pem"), a->getPkcs8Pem());
    writeText(s.path("b.pub"), bPub->getOpenSslPem());
    ASSERT_TRUE(sh("/usr/bin/python3 -c \"from cryptography.hazmat.primitives import serialization as s; "
                   "a = s.load_pem_private_key(open('" + s.path("a.pem") + "','rb').read(), None); "
                   "b = s.load_pem_public_key(open('" + s.path("b.pub") + "','rb').read()); "
                   "print(a.exchange(b).hex())\"", &py));
    EXPECT_EQ(py.substr(0, 64), lower(ab.getString()));
    // Mixed kinds are refused.
    VnString none;
    EXPECT_FALSE(ecc.SharedSecretENC(*a, *edPub, "hex", none));
    VnByteData noSig;
    EXPECT_FALSE(ecc.SignBytes(msg, *a, noSig));
    EXPECT_EQ(ecc.VerifyBytesENC(msg, sig.getString(), "hex", *aPub), -1);
}

// An X25519 public key of small order gives the all-zero secret: refused.
TEST(CurveKeyClasses, SmallOrderX25519PeerRefused)
{
    VnEcc ecc;
    std::unique_ptr<VnPrivateKey> a(ecc.GenEccKey("x25519", prng()));
    ASSERT_TRUE(a);
    VnPublicKey zero;
    // SPKI of X25519 with u = 0.
    ASSERT_TRUE(zero.LoadOpenSslPem("-----BEGIN PUBLIC KEY-----\n"
                                    "MCowBQYDK2VuAyEAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=\n"
                                    "-----END PUBLIC KEY-----\n"))
        << zero.lastErrorText();
    VnString out;
    EXPECT_FALSE(ecc.SharedSecretENC(*a, zero, "hex", out));
    EXPECT_NE(std::string(ecc.lastErrorText()).find("all zero"), std::string::npos);
}

// Forged DER: wrong lengths, parameters, a y that is no point, a public
// half that does not match, a small-order Ed25519 key; each refused.
TEST(CurveKeyClasses, ForgedKeysRefused)
{
    struct Case {
        const char* name;
        const char* hex;
        bool priv;
    };
    const std::string good = "302a300506032b6570032100" + std::string(64, '0');
    const Case cases[] = {
        {"spki key of 31 bytes", "3029300506032b6570032000" "00000000000000000000000000000000000000000000000000000000000000", false},
        {"spki key of 33 bytes", "302b300506032b657003220000" "0000000000000000000000000000000000000000000000000000000000000001", false},
        {"spki with parameters", "302c300706032b65700500032100" "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", false},
        {"spki y = 2 (not a point)", "302a300506032b6570032100" "0200000000000000000000000000000000000000000000000000000000000000", false},
        {"spki y = p (not canonical)", "302a300506032b6570032100" "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},
        {"spki identity (small order)", "302a300506032b6570032100" "0100000000000000000000000000000000000000000000000000000000000000", false},
        {"pkcs8 key of 31 bytes", "302d020100300506032b657004210420" "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f", true},
        {"pkcs8 wrapped key not an octet string", "302e020100300506032b657004220220" "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", true},
        {"pkcs8 v2 with a foreign public key", "3051020101300506032b657004220420" "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60" "812100" "0000000000000000000000000000000000000000000000000000000000000001", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnByteData der;
        std::vector<unsigned char> b = vorntest::fromHex(c.hex);
        der.append2(b.data(), (unsigned long)b.size());
        if (c.priv) {
            VnPrivateKey k;
            EXPECT_FALSE(k.LoadPkcs8(der));
        } else {
            VnPublicKey k;
            EXPECT_FALSE(k.LoadOpenSslDer(der));
        }
    }
    // The same v2 key with its own public key loads (RFC 8032 7.1 TEST 1).
    VnByteData der;
    std::vector<unsigned char> b = vorntest::fromHex(
        "3051020101300506032b657004220420"
        "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"
        "812100d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    der.append2(b.data(), (unsigned long)b.size());
    VnPrivateKey k;
    EXPECT_TRUE(k.LoadPkcs8(der)) << k.lastErrorText();
    EXPECT_EQ(spkiOf(k), "302a300506032b6570032100d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
}

}  // namespace

#include "../../fuzz/key_roundtrip.h"

namespace {

// Every form the library writes of an Ed25519 or X25519 key, private and
// public, loads back as the same key (the key fuzzers' own check).
TEST(CurveKeyClasses, EveryWrittenFormLoadsBack)
{
    for (int type : {_vnPublicKey::kEd25519, _vnPublicKey::kX25519}) {
        SCOPED_TRACE(type);
        _vnPublicKey key;
        ASSERT_TRUE(key.initNewKey(type));
        std::vector<unsigned char> seed = vorntest::fromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
        key.getCurveKey_careful()->setPrivate(type == _vnPublicKey::kEd25519 ? _vnCurveKey::kEd25519
                                                                             : _vnCurveKey::kX25519,
                                              seed.data());
        keyfuzz::checkRoundTrip(key);
        DataBuffer spki;
        LogNull log;
        ASSERT_TRUE(key.toPubKeyDer(false, spki, log));
        _vnPublicKey pub;
        ASSERT_TRUE(pub.loadAnyDer(spki, log));
        EXPECT_FALSE(pub.isPrivateKey());
        keyfuzz::checkRoundTrip(pub);
    }
}

}  // namespace
