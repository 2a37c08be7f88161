// The C++ faces of the Rsa, Dsa, Ecc, Dh, PrivateKey and PublicKey classes:
// keys in and out checked with openssl, LastMethodSuccess after results and
// after answers, the Async twins with their task results, the wide face,
// faces without an implementation that read empty, bad input refused with a
// log entry, and no secret (password, private number, decrypted text, shared
// secret) in any log even with VerboseLogging on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FaceWithoutImpl.h"
#include "VnByteData.h"
#include "VnMultiByteBase.h"
#include "VnDh.h"
#include "VnDsa.h"
#include "VnEcc.h"
#include "VnPrivateKey.h"
#include "VnPrivateKeyW.h"
#include "VnPrng.h"
#include "VnPublicKey.h"
#include "VnRsa.h"
#include "VnRsaW.h"
#include "VnString.h"
#include "VnTask.h"
#include "pubkey_test_util.h"

namespace {

using pktest::fixture;
using pktest::readText;
using pktest::sh;
using pktest::writeText;

std::string bytesStr(VnByteData& b)
{
    return b.getData() ? std::string(reinterpret_cast<const char*>(b.getData()), b.getSize()) : std::string();
}

VnByteData bytesOf(const std::string& s)
{
    VnByteData b;
    b.append2(s.data(), s.size());
    return b;
}

void writeBytes(const std::string& path, VnByteData& b)
{
    writeText(path, bytesStr(b));
}

std::string upper(std::string s)
{
    for (char& c : s)
        c = (char)std::toupper((unsigned char)c);
    return s;
}

std::string text(const char* s)
{
    return s ? std::string(s) : std::string("(null)");
}

void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(60000));
    EXPECT_TRUE(t->get_Finished());
}

// A DER element: the tag, the definite length and the content.
std::string tlv(unsigned char tag, const std::string& content)
{
    std::string out(1, (char)tag);
    size_t n = content.size();
    if (n < 128) {
        out += (char)n;
    }
    else {
        std::string len;
        for (; n; n >>= 8)
            len.insert(len.begin(), (char)(n & 0xFF));
        out += (char)(0x80 | len.size());
        out += len;
    }
    return out + content;
}

// Milliseconds a call takes.
template <class F>
long long timedMs(F f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
}

// The significant bits of an EC private key's d, as openssl prints it; -1
// where openssl reads no key.
int opensslPrivateBits(const std::string& pem)
{
    std::string out;
    if (!sh("openssl pkey -noout -text -in '" + pem + "'", &out))
        return -1;
    size_t at = out.find("priv:"), end = out.find("pub:");
    if (at == std::string::npos || end == std::string::npos || end < at)
        return -1;
    std::string hex;
    for (size_t i = at + 5; i < end; ++i)
        if (std::isxdigit((unsigned char)out[i]))
            hex += out[i];
    size_t first = hex.find_first_not_of('0');
    if (first == std::string::npos)
        return 0;
    int top = std::stoi(hex.substr(first, 1), nullptr, 16), bits = 0;
    for (; top; top >>= 1)
        ++bits;
    return (int)(hex.size() - first - 1) * 4 + bits;
}

// Fails the test when the last call's log (text and XML) holds any secret.
void expectNoSecret(VnMultiByteBase& obj, const std::vector<std::string>& secrets, const std::string& where)
{
    std::string log = text(obj.lastErrorText()) + text(obj.lastErrorXml());
    std::string logUp = upper(log);
    EXPECT_GT(log.size(), 20u) << where << ": the verbose log is empty";
    for (const std::string& s : secrets) {
        ASSERT_GE(s.size(), 12u);
        EXPECT_EQ(log.find(s), std::string::npos) << where << " logs the secret " << s;
        EXPECT_EQ(logUp.find(upper(s)), std::string::npos) << where << " logs the secret " << s;
    }
}

class PubkeyFaces : public ::testing::Test {
protected:
    std::string path(const std::string& n) { return s.path(n); }
    pktest::Scratch s;
};

}  // namespace

TEST_F(PubkeyFaces, PrivateKeyFormsLoadInOpenssl)
{
    VnPrivateKey k;
    ASSERT_TRUE(k.LoadPemFile(fixture("rsa2048.pem").c_str())) << k.lastErrorText();
    EXPECT_TRUE(k.get_LastMethodSuccess());
    EXPECT_EQ(k.get_BitLength(), 2048);
    EXPECT_EQ(text(k.keyType()), "rsa");
    std::string want = pktest::opensslSpkiHex(s, fixture("rsa2048.pem"));
    ASSERT_FALSE(want.empty());

    // Every written form goes back through openssl to the same public key.
    ASSERT_TRUE(k.SaveRsaDerFile(path("k1.der").c_str()));
    ASSERT_TRUE(k.SavePkcs8File(path("k8.der").c_str()));
    ASSERT_TRUE(k.SaveRsaPemFile(path("k1.pem").c_str()));
    ASSERT_TRUE(k.SavePkcs8PemFile(path("k8.pem").c_str()));
    ASSERT_TRUE(k.SavePkcs8EncryptedPemFile("open sesame", path("ke.pem").c_str()));
    ASSERT_TRUE(k.SavePkcs8EncryptedFile("open sesame", path("ke.der").c_str()));
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("k1.der"), "-inform DER"), want);
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("k8.der"), "-inform DER"), want);
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("k1.pem")), want);
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("k8.pem")), want);
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("ke.pem"), "-passin pass:'open sesame'"), want);
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("ke.der"), "-inform DER -passin pass:'open sesame'"), want);
    EXPECT_TRUE(sh("openssl pkey -check -noout -in '" + path("k8.pem") + "'"));
    EXPECT_NE(text(k.getRsaPem()).find("BEGIN RSA PRIVATE KEY"), std::string::npos);
    EXPECT_NE(text(k.getPkcs8Pem()).find("BEGIN PRIVATE KEY"), std::string::npos);
    EXPECT_NE(text(k.getPkcs8EncryptedPem("pw")).find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);

    // Loaders of each form, and the public half.
    VnPrivateKey k2;
    VnByteData der;
    ASSERT_TRUE(k.GetPkcs8(der));
    ASSERT_TRUE(k2.LoadPkcs8(der));
    VnByteData enc;
    ASSERT_TRUE(k.GetPkcs8Encrypted("pw", enc));
    ASSERT_TRUE(k2.LoadPkcs8Encrypted(enc, "pw"));
    ASSERT_TRUE(k2.LoadEncryptedPem(k.getPkcs8EncryptedPem("pw"), "pw"));
    ASSERT_TRUE(k2.LoadXml(k.getXml()));
    ASSERT_TRUE(k2.LoadPkcs8EncryptedFile(path("ke.der").c_str(), "open sesame"));
    ASSERT_TRUE(k2.LoadEncryptedPemFile(path("ke.pem").c_str(), "open sesame"));
    std::unique_ptr<VnPublicKey> pub(k2.GetPublicKey());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(text(pub->keyType()), "rsa");
    VnByteData spki;
    ASSERT_TRUE(pub->GetOpenSslDer(spki));
    EXPECT_EQ(vorntest::toHex(spki.getData(), spki.getSize()), want);
    EXPECT_EQ(upper(text(pub->getPkcs8ENC("hex"))), upper(want));

    // The PKCS#8 encryption named by Pkcs8EncryptAlg, as openssl reads it.
    k.put_Pkcs8EncryptAlg("aes128");
    ASSERT_TRUE(k.SavePkcs8EncryptedPemFile("pw2", path("ka.pem").c_str())) << k.lastErrorText();
    std::string info;
    ASSERT_TRUE(sh("openssl asn1parse -in '" + path("ka.pem") + "'", &info));
    EXPECT_NE(info.find("aes-128-cbc"), std::string::npos) << info;
    EXPECT_EQ(pktest::opensslSpkiHex(s, path("ka.pem"), "-passin pass:pw2"), want);
}

TEST_F(PubkeyFaces, PublicKeyFormsAndOpensshLines)
{
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("ec_P-256.pem") + "' -pubout -out '" + path("p.pem") + "'"));
    std::string want = pktest::opensslSpkiHex(s, fixture("ec_P-256.pem"));
    VnPublicKey p;
    ASSERT_TRUE(p.LoadOpenSslPemFile(path("p.pem").c_str())) << p.lastErrorText();
    EXPECT_EQ(text(p.keyType()), "ecc");
    VnByteData der;
    ASSERT_TRUE(p.GetOpenSslDer(der));
    EXPECT_EQ(vorntest::toHex(der.getData(), der.getSize()), want);
    ASSERT_TRUE(p.SaveOpenSslDerFile(path("p.der").c_str()));
    ASSERT_TRUE(sh("openssl pkey -pubin -inform DER -in '" + path("p.der") + "' -noout"));

    // The OpenSSH one-line form and base64 DER go through the text loaders.
    ASSERT_TRUE(sh("cp '" + fixture("rsa2048.pem") + "' '" + path("id") + "' && chmod 600 '" + path("id") + "'"));
    std::string line;
    ASSERT_TRUE(sh("ssh-keygen -y -f '" + path("id") + "'", &line));
    VnPublicKey ssh;
    ASSERT_TRUE(ssh.LoadOpenSslPem(line.c_str())) << ssh.lastErrorText();
    EXPECT_EQ(text(ssh.keyType()), "rsa");
    EXPECT_EQ(vorntest::toHex(vorntest::readFile(path("p.der"))), want);
    VnPublicKey b64;
    ASSERT_TRUE(b64.LoadBase64(p.getPkcs8ENC("base64")));
    EXPECT_EQ(text(b64.getOpenSslPem()), text(p.getOpenSslPem()));
    ASSERT_TRUE(b64.LoadXml(ssh.getXml()));
    EXPECT_EQ(text(b64.keyType()), "rsa");

    // A private key given to a public loader: only its public half is kept.
    VnPublicKey fromPriv;
    ASSERT_TRUE(fromPriv.LoadOpenSslPem(readText(fixture("ec_P-256.pem")).c_str()));
    EXPECT_EQ(text(fromPriv.getPkcs8ENC("hex")), text(p.getPkcs8ENC("hex")));
}

TEST_F(PubkeyFaces, RsaSignaturesAndEncryptionAgainstOpenssl)
{
    VnRsa rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(readText(fixture("rsa2048.pem")).c_str())) << rsa.lastErrorText();
    EXPECT_EQ(rsa.get_NumBits(), 2048);
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("rsa2048.pem") + "' -pubout -out '" + path("pub.pem") + "'"));

    // PKCS#1 v1.5 and PSS signatures verify in openssl.
    writeText(path("msg"), "signed text");
    VnByteData sig;
    ASSERT_TRUE(rsa.SignString("signed text", "sha384", sig));
    writeBytes(path("v15.sig"), sig);
    EXPECT_TRUE(sh("openssl dgst -sha384 -verify '" + path("pub.pem") + "' -signature '" + path("v15.sig") + "' '" +
                   path("msg") + "'"));
    rsa.put_OaepPadding(true);
    VnByteData pss;
    ASSERT_TRUE(rsa.SignBytes(bytesOf("signed text"), "sha256", pss));
    writeBytes(path("pss.sig"), pss);
    EXPECT_TRUE(sh("openssl dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:-2 -verify '" +
                   path("pub.pem") + "' -signature '" + path("pss.sig") + "' '" + path("msg") + "'"));

    // Answers leave LastMethodSuccess false, true or not.
    VnRsa ver;
    ASSERT_TRUE(ver.ImportPublicKey(readText(path("pub.pem")).c_str()));
    ver.put_OaepPadding(true);
    EXPECT_TRUE(ver.VerifyBytes(bytesOf("signed text"), "sha256", pss));
    EXPECT_FALSE(ver.get_LastMethodSuccess());
    EXPECT_FALSE(ver.VerifyBytes(bytesOf("signed text!"), "sha256", pss));
    EXPECT_FALSE(ver.get_LastMethodSuccess());
    ver.put_OaepPadding(false);
    EXPECT_TRUE(ver.VerifyString("signed text", "sha384", sig));
    // A PSS signature to a PKCS#1 v1.5 verifier: verification tries the
    // other padding before it answers.
    EXPECT_TRUE(ver.VerifyStringENC("signed text", "sha384", rsa.signStringENC("signed text", "sha384")));

    // Encryption by openssl, decryption here, and the other way.
    rsa.put_OaepPadding(true);
    rsa.put_OaepHash("sha256");
    writeText(path("plain"), "a secret of the test");
    ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey '" + path("pub.pem") +
                   "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:sha256 -in '" + path("plain") + "' -out '" +
                   path("c.bin") + "'"));
    std::vector<unsigned char> c = vorntest::readFile(path("c.bin"));
    VnByteData cb, plain;
    cb.append2(c.data(), c.size());
    ASSERT_TRUE(rsa.DecryptBytes(cb, true, plain)) << rsa.lastErrorText();
    EXPECT_EQ(bytesStr(plain), "a secret of the test");
    rsa.put_OaepPadding(false);
    VnByteData mine;
    ASSERT_TRUE(rsa.EncryptString("to openssl", false, mine));
    writeBytes(path("m.bin"), mine);
    std::string out;
    ASSERT_TRUE(sh("openssl pkeyutl -decrypt -inkey '" + fixture("rsa2048.pem") + "' -in '" + path("m.bin") + "'",
                   &out));
    EXPECT_EQ(out, "to openssl");

    // The raw signatures give their data back.
    const char* raw = rsa.openSslSignStringENC("raw data");
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(text(ver.openSslVerifyStringENC(raw)), "raw data");
    rsa.put_EncodingMode("hex");
    EXPECT_EQ(text(rsa.encryptStringENC("x", false)).find_first_not_of("0123456789ABCDEFabcdef"), std::string::npos);
    rsa.put_EncodingMode("base64");

    // LittleEndian: signatures come byte-reversed (reversed back, openssl
    // verifies them) and verify in either order; ciphertexts are taken and
    // given in 4-byte-swapped order, as the engine defines it.
    rsa.put_LittleEndian(true);
    VnByteData le;
    ASSERT_TRUE(rsa.SignString("signed text", "sha384", le));
    std::string leStr = bytesStr(le);
    EXPECT_EQ(std::string(leStr.rbegin(), leStr.rend()), bytesStr(sig));
    EXPECT_TRUE(rsa.VerifyString("signed text", "sha384", le));
    EXPECT_TRUE(rsa.VerifyString("signed text", "sha384", sig));
    std::string rawLe = text(rsa.openSslSignStringENC("raw data"));
    EXPECT_EQ(text(rsa.openSslVerifyStringENC(rawLe.c_str())), "raw data");
    EXPECT_EQ(text(rsa.openSslVerifyStringENC(rawLe.c_str())), "raw data");
    std::string swapped(c.begin(), c.end());
    for (size_t i = 0; i + 4 <= swapped.size(); i += 4)
        std::reverse(swapped.begin() + (long)i, swapped.begin() + (long)i + 4);
    rsa.put_OaepPadding(true);
    VnByteData back;
    ASSERT_TRUE(rsa.DecryptBytes(bytesOf(swapped), true, back)) << rsa.lastErrorText();
    EXPECT_EQ(bytesStr(back), "a secret of the test");
    rsa.put_OaepPadding(false);
    rsa.put_LittleEndian(false);

    // NoUnpad: the PKCS#1 v1.5 block itself, 02, nonzero padding, 00, data.
    rsa.put_NoUnpad(true);
    VnByteData block;
    ASSERT_TRUE(rsa.DecryptBytes(mine, true, block));
    std::string b = bytesStr(block);
    ASSERT_EQ(b.size(), 255u);  // the leading zero byte is not kept
    EXPECT_EQ(b[0], '\x02');
    EXPECT_EQ(b.find('\0'), b.size() - std::strlen("to openssl") - 1);
    EXPECT_EQ(b.substr(b.size() - 10), "to openssl");
    rsa.put_NoUnpad(false);
}

TEST_F(PubkeyFaces, RsaKeysMoveBetweenObjects)
{
    VnRsa rsa;
    ASSERT_TRUE(rsa.GenerateKey(1024)) << rsa.lastErrorText();
    EXPECT_EQ(rsa.get_NumBits(), 1024);
    std::unique_ptr<VnPrivateKey> priv(rsa.ExportPrivateKeyObj());
    ASSERT_NE(priv, nullptr);
    EXPECT_EQ(priv->get_BitLength(), 1024);
    ASSERT_TRUE(priv->SavePkcs8PemFile(path("gen.pem").c_str()));
    EXPECT_TRUE(sh("openssl pkey -check -noout -in '" + path("gen.pem") + "'"));
    EXPECT_TRUE(rsa.VerifyPrivateKey(rsa.exportPrivateKey()));

    VnRsa other;
    ASSERT_TRUE(other.ImportPrivateKeyObj(*priv));
    std::unique_ptr<VnPublicKey> pub(other.ExportPublicKeyObj());
    ASSERT_NE(pub, nullptr);
    VnRsa pubOnly;
    ASSERT_TRUE(pubOnly.ImportPublicKeyObj(*pub));
    EXPECT_EQ(text(pubOnly.exportPublicKey()), text(rsa.exportPublicKey()));
    EXPECT_NE(text(rsa.exportPrivateKey()).find("<D>"), std::string::npos);

    // A face without an implementation reads 0 and fails its methods.
    vorntest::FaceWithoutImpl<VnRsa> noRsa;
    EXPECT_EQ(noRsa.get_NumBits(), 0);
    vorntest::FaceWithoutImpl<VnPrivateKey> noKey;
    EXPECT_EQ(noKey.get_BitLength(), 0);
    VnByteData none;
    EXPECT_FALSE(noKey.GetPkcs8(none));
    EXPECT_FALSE(noKey.get_LastMethodSuccess());

    // A CryptoAPI key blob (.snk) as openssl writes it, private and public.
    ASSERT_TRUE(sh("openssl rsa -in '" + fixture("rsa1024.pem") + "' -outform MSBLOB -out '" + path("k.snk") + "'"));
    ASSERT_TRUE(sh("openssl rsa -in '" + fixture("rsa1024.pem") + "' -pubout -outform MSBLOB -out '" +
                   path("pub.snk") + "'"));
    VnRsa fromPem, fromSnk;
    ASSERT_TRUE(fromPem.ImportPrivateKey(readText(fixture("rsa1024.pem")).c_str()));
    std::string xml = text(fromSnk.snkToXml(path("k.snk").c_str()));
    EXPECT_EQ(xml.rfind("<RSAKeyValue><Modulus>", 0), 0u) << xml;
    EXPECT_NE(xml.find("<Exponent>AQAB</Exponent>"), std::string::npos);
    ASSERT_TRUE(fromSnk.ImportPrivateKey(xml.c_str())) << fromSnk.lastErrorText();
    EXPECT_TRUE(fromSnk.VerifyPrivateKey(xml.c_str()));
    EXPECT_EQ(text(fromSnk.exportPrivateKey()), text(fromPem.exportPrivateKey()));
    std::string pubXml = text(fromSnk.snkToXml(path("pub.snk").c_str()));
    EXPECT_NE(pubXml.find("<D></D>"), std::string::npos) << pubXml;
    EXPECT_EQ(pubXml.substr(0, pubXml.find("</Exponent>")), xml.substr(0, xml.find("</Exponent>")));
    EXPECT_EQ(fromSnk.snkToXml(path("missing.snk").c_str()), nullptr);
}

TEST_F(PubkeyFaces, EccSignaturesAndSecrets)
{
    VnEcc ecc;
    VnPrng prng;
    std::unique_ptr<VnPrivateKey> a(ecc.GenEccKey("secp384r1", prng));
    ASSERT_NE(a, nullptr) << ecc.lastErrorText();
    EXPECT_TRUE(ecc.get_LastMethodSuccess());
    EXPECT_EQ(text(a->keyType()), "ecc");
    // The bits of the private number, as openssl reads it: a random d is
    // shorter than the order now and then (below 371 bits once in 2^14).
    ASSERT_TRUE(a->SavePkcs8PemFile(path("a-priv.pem").c_str()));
    EXPECT_EQ(a->get_BitLength(), opensslPrivateBits(path("a-priv.pem")));
    EXPECT_LE(a->get_BitLength(), 384);
    EXPECT_GT(a->get_BitLength(), 0);
    // A d far below the order (the draw above is near 384 bits almost
    // always) counts its own bits, not the curve's.
    if (pktest::shQuiet("python3 -c 'from cryptography.hazmat.primitives.asymmetric import ec\n"
                        "from cryptography.hazmat.primitives import serialization as s\n"
                        "k = ec.derive_private_key((1 << 299) + 12345, ec.SECP384R1())\n"
                        "open(\"" + path("short-d.pem") + "\", \"wb\").write(k.private_bytes("
                        "s.Encoding.PEM, s.PrivateFormat.PKCS8, s.NoEncryption()))'")) {
        VnPrivateKey shortD;
        ASSERT_TRUE(shortD.LoadPemFile(path("short-d.pem").c_str())) << shortD.lastErrorText();
        EXPECT_EQ(shortD.get_BitLength(), 300);
        EXPECT_EQ(opensslPrivateBits(path("short-d.pem")), 300);
    }
    EXPECT_EQ(ecc.GenEccKey("secp999r1", prng), nullptr);
    EXPECT_NE(text(ecc.lastErrorText()).find("Unsupported ECC curve."), std::string::npos);

    // An ECDSA signature checked by openssl; verification answers 1, 0, -1.
    std::string hash(96, 'a');
    const char* sig = ecc.signHashENC(hash.c_str(), "hex", *a, prng);
    ASSERT_NE(sig, nullptr) << ecc.lastErrorText();
    std::string sigHex = sig;
    std::unique_ptr<VnPublicKey> pa(a->GetPublicKey());
    ASSERT_NE(pa, nullptr);
    ASSERT_TRUE(pa->SaveOpenSslPemFile(path("a.pem").c_str()));
    writeText(path("h.bin"), std::string(48, '\xAA'));
    VnByteData sigBytes;
    sigBytes.appendEncoded(sigHex.c_str(), "hex");
    writeBytes(path("s.der"), sigBytes);
    EXPECT_TRUE(sh("openssl pkeyutl -verify -pubin -inkey '" + path("a.pem") + "' -in '" + path("h.bin") +
                   "' -sigfile '" + path("s.der") + "'"));
    EXPECT_EQ(ecc.VerifyHashENC(hash.c_str(), sigHex.c_str(), "hex", *pa), 1);
    EXPECT_FALSE(ecc.get_LastMethodSuccess());
    std::string other(96, 'b');
    EXPECT_EQ(ecc.VerifyHashENC(other.c_str(), sigHex.c_str(), "hex", *pa), 0);
    EXPECT_EQ(ecc.VerifyHashENC(hash.c_str(), "3006020100020101", "hex", *pa), -1) << "r = 0 cannot be checked";
    EXPECT_EQ(ecc.VerifyHashENC(hash.c_str(), "zz", "hex", *pa), -1);

    // ECDH: both sides reach one secret, the one openssl derives.
    std::unique_ptr<VnPrivateKey> b(ecc.GenEccKey("secp384r1", prng));
    ASSERT_NE(b, nullptr);
    std::unique_ptr<VnPublicKey> pb(b->GetPublicKey());
    std::string ab = text(ecc.sharedSecretENC(*a, *pb, "hex"));
    std::string ba = text(ecc.sharedSecretENC(*b, *pa, "hex"));
    EXPECT_EQ(ab.size(), 96u);
    EXPECT_EQ(ab, ba);
    ASSERT_TRUE(b->SavePkcs8PemFile(path("b.pem").c_str()));
    ASSERT_TRUE(sh("openssl pkeyutl -derive -inkey '" + path("b.pem") + "' -peerkey '" + path("a.pem") + "' -out '" +
                   path("z.bin") + "'"));
    EXPECT_EQ(upper(vorntest::toHex(vorntest::readFile(path("z.bin")))), upper(ab));

    // Keys of another type or curve are refused.
    VnPrivateKey rsa;
    ASSERT_TRUE(rsa.LoadPemFile(fixture("rsa1024.pem").c_str()));
    EXPECT_EQ(ecc.signHashENC(hash.c_str(), "hex", rsa, prng), nullptr);
    EXPECT_NE(text(ecc.lastErrorText()).find("not an ECC key"), std::string::npos);
    std::unique_ptr<VnPrivateKey> c(ecc.GenEccKey("p-256", prng));
    std::unique_ptr<VnPublicKey> pc(c->GetPublicKey());
    EXPECT_EQ(ecc.sharedSecretENC(*a, *pc, "hex"), nullptr);
}

TEST_F(PubkeyFaces, DsaSignaturesAgainstOpenssl)
{
    VnDsa dsa;
    ASSERT_TRUE(dsa.FromPem(readText(fixture("dsa2048.pem")).c_str())) << dsa.lastErrorText();
    EXPECT_TRUE(dsa.VerifyKey());
    EXPECT_EQ(text(dsa.hexQ()).size(), 56u);  // a 224-bit q: the 32-byte hash is cut
    writeText(path("h.bin"), std::string(32, '\xCC'));
    ASSERT_TRUE(dsa.SetEncodedHash("hex", std::string(64, 'c').c_str()));
    ASSERT_TRUE(dsa.SignHash());
    VnByteData sig;
    dsa.get_Signature(sig);
    writeBytes(path("s.der"), sig);
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("dsa2048.pem") + "' -pubout -out '" + path("pub.pem") + "'"));
    EXPECT_TRUE(sh("openssl pkeyutl -verify -pubin -inkey '" + path("pub.pem") + "' -in '" + path("h.bin") +
                   "' -sigfile '" + path("s.der") + "'"));

    // The public half alone verifies; a bent signature does not.
    VnDsa ver;
    ASSERT_TRUE(ver.FromPublicPem(readText(path("pub.pem")).c_str()));
    ASSERT_TRUE(ver.SetEncodedHash("hex", std::string(64, 'c').c_str()));
    ASSERT_TRUE(ver.SetEncodedSignature("hex", dsa.getEncodedSignature("hex")));
    EXPECT_TRUE(ver.Verify());
    ASSERT_TRUE(ver.SetEncodedSignatureRS("hex", "00", "01"));
    EXPECT_FALSE(ver.Verify());
    EXPECT_FALSE(ver.get_LastMethodSuccess());
    EXPECT_EQ(text(ver.hexX()), "0");

    // Written forms load in openssl.
    ASSERT_TRUE(dsa.SaveText(dsa.toEncryptedPem("dsa pw"), path("enc.pem").c_str()));
    EXPECT_TRUE(sh("openssl pkey -check -noout -passin pass:'dsa pw' -in '" + path("enc.pem") + "'"));
    ASSERT_TRUE(dsa.ToDerFile(path("k.der").c_str()));
    EXPECT_TRUE(sh("openssl pkey -inform DER -check -noout -in '" + path("k.der") + "'"));
    EXPECT_EQ(text(dsa.loadText(path("enc.pem").c_str())), readText(path("enc.pem")));

    // A key of another type loads, and then there is no DSA key to use.
    EXPECT_TRUE(ver.FromPem(readText(fixture("rsa1024.pem")).c_str()));
    EXPECT_EQ(text(ver.hexP()), "");
    EXPECT_FALSE(ver.Verify());
    EXPECT_NE(text(ver.lastErrorText()).find("No DSA key has been loaded yet."), std::string::npos);

    // GroupSize picks q's size for generation from openssl's parameters;
    // a group below 16 bytes is refused.
    VnDsa gen;
    EXPECT_EQ(gen.get_GroupSize(), 160);
    gen.put_GroupSize(256);
    ASSERT_TRUE(sh("openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
                   "-pkeyopt dsa_paramgen_q_bits:256 -out '" + path("params.pem") + "'"));
    ASSERT_TRUE(gen.GenKeyFromParamsPemFile(path("params.pem").c_str())) << gen.lastErrorText();
    EXPECT_EQ(text(gen.hexQ()).size(), 64u);
    EXPECT_EQ(text(gen.hexP()).size(), 512u);
    ASSERT_TRUE(gen.SaveText(gen.toPem(), path("gen.pem").c_str()));
    EXPECT_TRUE(sh("openssl pkey -check -noout -in '" + path("gen.pem") + "'"));
    gen.put_GroupSize(100);
    EXPECT_FALSE(gen.GenKey(1024));
    EXPECT_NE(text(gen.lastErrorText()).find("Invalid group size / modulus size"), std::string::npos);
}

TEST_F(PubkeyFaces, DhAgreementAndKnownPrimes)
{
    VnDh a, b;
    EXPECT_EQ(a.get_G(), 2);
    EXPECT_EQ(text(a.p()).size(), 260u);
    EXPECT_EQ(text(a.p()).substr(0, 4), "0400");
    std::string ea = text(a.createE(160));
    std::string eb = text(b.createE(160));
    ASSERT_GT(ea.size(), 4u);
    std::string ka = text(a.findK(eb.c_str()));
    std::string kb = text(b.findK(ea.c_str()));
    EXPECT_EQ(ka, kb);
    EXPECT_GT(ka.size(), 200u);

    a.UseKnownPrime(8);
    EXPECT_EQ(text(a.p()).size(), 2052u);
    // Peer values that pin K to a value anyone knows give no K.
    ASSERT_TRUE(a.createE(256));
    EXPECT_EQ(text(a.findK("000101")), "");
    EXPECT_EQ(text(a.findK("0000")), "");
    EXPECT_EQ(text(a.findK(a.p())), "");
    EXPECT_NE(text(a.findK("000202")), "");

    // A prime that is not DH hex fails and leaves the group as it was.
    std::string before = text(a.p());
    for (const char* bad : {"zz", "", "00", "0100"}) {
        EXPECT_FALSE(a.SetPG(bad, 5)) << bad;
        EXPECT_FALSE(a.get_LastMethodSuccess()) << bad;
        EXPECT_NE(text(a.lastErrorText()).find("could not be read as DH hex"), std::string::npos) << bad;
        EXPECT_EQ(text(a.p()), before) << bad;
        EXPECT_EQ(a.get_G(), 2) << bad;
    }
    EXPECT_TRUE(a.SetPG(b.p(), 5));
    EXPECT_EQ(a.get_G(), 5);
}

TEST_F(PubkeyFaces, AsyncTwinsCarryTheirResults)
{
    VnRsa rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(readText(fixture("rsa1024.pem")).c_str()));
    std::unique_ptr<VnTask> t(rsa.SignStringENCAsync("async text", "sha256"));
    runToEnd(t.get());
    EXPECT_TRUE(t->get_TaskSuccess());
    std::string sig = text(t->getResultString());
    EXPECT_TRUE(rsa.VerifyStringENC("async text", "sha256", sig.c_str()));
    t.reset(rsa.VerifyStringENCAsync("async text", "sha256", sig.c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    t.reset(rsa.GenerateKeyAsync(1024));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_EQ(rsa.get_NumBits(), 1024);

    VnEcc ecc;
    VnPrng prng;
    std::unique_ptr<VnPrivateKey> k(ecc.GenEccKey("secp256k1", prng));
    ASSERT_NE(k, nullptr);
    std::unique_ptr<VnPublicKey> pub(k->GetPublicKey());
    std::string hash(64, '1');
    t.reset(ecc.SignHashENCAsync(hash.c_str(), "hex", *k, prng));
    runToEnd(t.get());
    std::string esig = text(t->getResultString());
    t.reset(ecc.VerifyHashENCAsync(hash.c_str(), esig.c_str(), "hex", *pub));
    runToEnd(t.get());
    EXPECT_EQ(t->GetResultInt(), 1);
    t.reset(ecc.GenEccKeyAsync("secp521r1", prng));
    runToEnd(t.get());
    EXPECT_TRUE(t->get_TaskSuccess());

    VnPrivateKey pk;
    t.reset(pk.LoadPemFileAsync(fixture("ec_P-521.pem").c_str()));
    runToEnd(t.get());
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_GT(pk.get_BitLength(), 500);
    t.reset(pk.GetPkcs8Async());
    runToEnd(t.get());
    VnByteData der;
    EXPECT_TRUE(t->GetResultBytes(der));
    EXPECT_GT(der.getSize(), 100u);

    VnDh dh;
    t.reset(dh.CreateEAsync(160));
    runToEnd(t.get());
    EXPECT_GT(text(t->getResultString()).size(), 200u);

    VnDsa dsa;
    t.reset(dsa.FromDerFileAsync(path("missing.der").c_str()));
    runToEnd(t.get());
    EXPECT_FALSE(t->GetResultBool());
}

TEST_F(PubkeyFaces, WideFace)
{
    VnRsaW rsa;
    std::string pem = readText(fixture("rsa1024.pem"));
    std::wstring wpem(pem.begin(), pem.end());
    ASSERT_TRUE(rsa.ImportPrivateKey(wpem.c_str()));
    rsa.put_Charset(L"utf-8");
    const wchar_t* sig = rsa.signStringENC(L"wide \u00e9 text", L"sha256");
    ASSERT_NE(sig, nullptr);
    std::wstring wsig = sig;
    EXPECT_TRUE(rsa.VerifyStringENC(L"wide \u00e9 text", L"sha256", wsig.c_str()));
    EXPECT_FALSE(rsa.VerifyStringENC(L"wide e text", L"sha256", wsig.c_str()));

    VnPrivateKeyW k;
    ASSERT_TRUE(k.LoadPem(wpem.c_str()));
    const wchar_t* out = k.getPkcs8Pem();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(std::wstring(out).find(L"-----BEGIN PRIVATE KEY-----"), 0u);
    EXPECT_EQ(k.get_BitLength(), 1024);
}

TEST_F(PubkeyFaces, BadInputFailsWithALogEntryInBoundedTime)
{
    VnPrivateKey k;
    VnPublicKey p;
    auto expectRefused = [&](VnMultiByteBase& obj, bool ok, const std::string& what) {
        EXPECT_FALSE(ok) << what;
        EXPECT_FALSE(obj.get_LastMethodSuccess()) << what;
        EXPECT_NE(text(obj.lastErrorXml()).find("<error>"), std::string::npos) << what << "\n" << obj.lastErrorText();
    };
    expectRefused(k, k.LoadPem("-----BEGIN RSA PRIVATE KEY-----\n!!not base64!!\n-----END RSA PRIVATE KEY-----\n"),
                  "garbage PEM");
    expectRefused(k, k.LoadPem("no pem at all"), "no PEM");
    expectRefused(p, p.LoadOpenSslPem("ssh-rsa AAAAB3NzaC1yc2EAAAA= x"), "truncated OpenSSH line");

    ASSERT_TRUE(sh("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:right -in '" + fixture("ec_P-256.pem") +
                   "' -out '" + path("e.pem") + "'"));
    expectRefused(k, k.LoadEncryptedPem(readText(path("e.pem")).c_str(), "wrong"), "wrong password");
    expectRefused(k, k.LoadEncryptedPem(readText(path("e.pem")).c_str(), ""), "empty password");
    EXPECT_TRUE(k.LoadEncryptedPem(readText(path("e.pem")).c_str(), "right"));

    // DER cut short, or claiming more than is there.
    VnPrivateKey full;
    ASSERT_TRUE(full.LoadPemFile(fixture("rsa2048.pem").c_str()));
    VnByteData der;
    ASSERT_TRUE(full.GetPkcs8(der));
    std::string d = bytesStr(der);
    for (size_t cut : {size_t(1), size_t(4), d.size() / 2, d.size() - 1}) {
        expectRefused(k, k.LoadPkcs8(bytesOf(d.substr(0, cut))), "cut at " + std::to_string(cut));
        expectRefused(p, p.LoadOpenSslDer(bytesOf(d.substr(0, cut))), "public, cut at " + std::to_string(cut));
    }
    std::string longer = d;
    longer[2] = (char)0x7F;  // 30 82 xx xx: the length now far beyond the end
    expectRefused(k, k.LoadPkcs8(bytesOf(longer)), "over-long length");
    expectRefused(k, k.LoadPkcs8(bytesOf(std::string("\x30\x84\x7F\xFF\xFF\xFF\x02\x01\x00", 9))), "4 GB claim");

    // Nesting 10,000 deep, definite and indefinite.
    std::string nest = "\x05\x00";
    nest.assign("\x05\x00", 2);
    for (int i = 0; i < 10000; ++i)
        nest = tlv(0x30, nest);
    std::string indefinite;
    for (int i = 0; i < 10000; ++i)
        indefinite += std::string("\x30\x80", 2);
    indefinite += std::string(20000, '\0');
    long long ms = timedMs([&] {
        expectRefused(k, k.LoadPkcs8(bytesOf(nest)), "nested");
        expectRefused(p, p.LoadOpenSslDer(bytesOf(nest)), "nested public");
        expectRefused(k, k.LoadPkcs8(bytesOf(indefinite)), "nested indefinite");
        expectRefused(p, p.LoadOpenSslDer(bytesOf(indefinite)), "nested indefinite public");
    });
    EXPECT_LT(ms, 5000);

    // A 100,000-bit modulus.
    std::string n(12500, '\xC3');
    n.insert(n.begin(), '\0');
    std::string huge = tlv(0x30, tlv(0x02, n) + tlv(0x02, "\x01\x00\x01"));
    VnRsa rsa;
    ms = timedMs([&] {
        expectRefused(p, p.LoadRsaDer(bytesOf(huge)), "100,000-bit modulus");
        expectRefused(rsa, rsa.ImportPublicKey(p.getPkcs1ENC("base64")), "nothing to import");
    });
    EXPECT_LT(ms, 5000);

    // A point off the curve.
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("ec_P-256.pem") + "' -pubout -outform DER -out '" +
                   path("ec.der") + "'"));
    std::vector<unsigned char> ec = vorntest::readFile(path("ec.der"));
    ASSERT_FALSE(ec.empty());
    ec.back() ^= 1;
    VnByteData bent;
    bent.append2(ec.data(), ec.size());
    expectRefused(p, p.LoadOpenSslDer(bent), "point off the curve");

    // Zero and out-of-range RSA signatures.
    ASSERT_TRUE(rsa.ImportPrivateKey(readText(fixture("rsa2048.pem")).c_str()));
    for (const std::string& sig : {std::string(256, '\0'), std::string(256, '\xFF'), std::string(300, '\x01'),
                                   std::string(1, '\x01'), std::string()}) {
        EXPECT_FALSE(rsa.VerifyBytes(bytesOf("data"), "sha256", bytesOf(sig))) << sig.size();
        EXPECT_FALSE(rsa.get_LastMethodSuccess());
    }
    EXPECT_FALSE(rsa.ImportPrivateKey(readText(fixture("ec_P-256.pem")).c_str())) << "a key of another type";
    EXPECT_FALSE(rsa.ImportPrivateKey(readText(fixture("dsa1024.pem")).c_str()));
}

TEST_F(PubkeyFaces, NoSecretInAnyLogEvenVerbose)
{
    const std::string password = "Zebra-pass-91-secret";
    ASSERT_TRUE(sh("openssl pkcs8 -topk8 -v2 aes-256-cbc -passout pass:" + password + " -in '" +
                   fixture("rsa2048.pem") + "' -out '" + path("e.pem") + "'"));
    std::string encPem = readText(path("e.pem"));

    VnPrivateKey k;
    k.put_VerboseLogging(true);
    EXPECT_FALSE(k.LoadEncryptedPem(encPem.c_str(), "Wrong-pass-77-secret"));
    expectNoSecret(k, {"Wrong-pass-77-secret"}, "LoadEncryptedPem (wrong password)");
    ASSERT_TRUE(k.LoadEncryptedPem(encPem.c_str(), password.c_str()));
    expectNoSecret(k, {password}, "LoadEncryptedPem");

    // The private exponent and a prime, as base64 and as hex.
    std::string xml = text(k.getXml());
    std::vector<std::string> secrets = {password};
    for (const char* tag : {"<D>", "<P>", "<DP>"}) {
        size_t at = xml.find(tag);
        ASSERT_NE(at, std::string::npos) << tag;
        std::string b64 = xml.substr(at + std::string(tag).size(), 24);
        secrets.push_back(b64);
        VnByteData raw;
        ASSERT_TRUE(raw.appendEncoded(b64.c_str(), "base64"));
        secrets.push_back(vorntest::toHex(raw.getData() + 1, 12));
    }
    std::string pkcs8 = text(k.getPkcs8ENC("base64"));
    secrets.push_back(pkcs8.substr(pkcs8.size() - 40, 24));

    VnPrivateKey k2;
    k2.put_VerboseLogging(true);
    ASSERT_TRUE(k2.LoadEncryptedPem(encPem.c_str(), password.c_str()));
    expectNoSecret(k2, secrets, "LoadEncryptedPem");
    ASSERT_TRUE(k2.getPkcs8EncryptedPem(password.c_str()));
    expectNoSecret(k2, secrets, "GetPkcs8EncryptedPem");
    ASSERT_TRUE(k2.getXml());
    expectNoSecret(k2, secrets, "GetXml");
    ASSERT_TRUE(k2.LoadXml(xml.c_str()));
    expectNoSecret(k2, secrets, "LoadXml");

    VnRsa rsa;
    rsa.put_VerboseLogging(true);
    ASSERT_TRUE(rsa.ImportPrivateKey(xml.c_str()));
    expectNoSecret(rsa, secrets, "ImportPrivateKey");
    ASSERT_TRUE(rsa.signStringENC("message", "sha256"));
    expectNoSecret(rsa, secrets, "SignStringENC");
    const std::string plain = "Plaintext-That-Is-Secret";
    std::string c = text(rsa.encryptStringENC(plain.c_str(), false));
    ASSERT_EQ(text(rsa.decryptStringENC(c.c_str(), true)), plain);
    secrets.push_back(plain);
    expectNoSecret(rsa, secrets, "DecryptStringENC");
    // A ciphertext that decrypts to no valid block: its block stays unlogged.
    c[10] = c[10] == 'A' ? 'B' : 'A';
    EXPECT_EQ(rsa.decryptStringENC(c.c_str(), true), nullptr);
    expectNoSecret(rsa, secrets, "DecryptStringENC (bad block)");
    ASSERT_TRUE(rsa.exportPrivateKey());
    expectNoSecret(rsa, secrets, "ExportPrivateKey");

    // ECC: the private number and the shared secret.
    VnEcc ecc;
    ecc.put_VerboseLogging(true);
    VnPrng prng;
    std::unique_ptr<VnPrivateKey> a(ecc.GenEccKey("secp256r1", prng));
    std::unique_ptr<VnPrivateKey> b(ecc.GenEccKey("secp256r1", prng));
    ASSERT_TRUE(a && b);
    // 30 len 02 01 01 04 n <d>: d has no leading zero octet, so one key in
    // 256 has n = 31 or less.
    std::string sec1 = text(a->getPkcs1ENC("hex"));
    ASSERT_GT(sec1.size(), 14u + 24u);
    const size_t dLen = std::stoul(sec1.substr(12, 2), nullptr, 16);
    ASSERT_GE(dLen, 12u);
    ASSERT_GE(sec1.size(), 14 + 2 * dLen);
    std::string dHex = sec1.substr(14, 2 * dLen);
    std::unique_ptr<VnPublicKey> pb(b->GetPublicKey());
    std::string z = text(ecc.sharedSecretENC(*a, *pb, "hex"));
    ASSERT_EQ(z.size(), 64u);
    expectNoSecret(ecc, {dHex, z}, "SharedSecretENC");
    ASSERT_TRUE(ecc.signHashENC(std::string(64, 'e').c_str(), "hex", *a, prng));
    expectNoSecret(ecc, {dHex, z}, "SignHashENC");
    a->put_VerboseLogging(true);
    ASSERT_TRUE(a->getPkcs8EncryptedPem("pw-for-ecc-12"));
    expectNoSecret(*a, {dHex, "pw-for-ecc-12"}, "GetPkcs8EncryptedPem (ECC)");

    // DSA: x; DH: the agreed K.
    VnDsa dsa;
    dsa.put_VerboseLogging(true);
    ASSERT_TRUE(dsa.FromPem(readText(fixture("dsa1024.pem")).c_str()));
    std::string x = text(dsa.hexX());
    ASSERT_GT(x.size(), 30u);
    expectNoSecret(dsa, {x.substr(0, 30)}, "FromPem (DSA)");
    ASSERT_TRUE(dsa.SetEncodedHash("hex", std::string(40, '7').c_str()));
    ASSERT_TRUE(dsa.SignHash());
    expectNoSecret(dsa, {x.substr(0, 30)}, "SignHash (DSA)");

    VnDh dh1, dh2;
    dh1.put_VerboseLogging(true);
    std::string e1 = text(dh1.createE(160));
    std::string e2 = text(dh2.createE(160));
    std::string kk = text(dh1.findK(e2.c_str()));
    ASSERT_GT(kk.size(), 40u);
    expectNoSecret(dh1, {kk.substr(8, 32)}, "FindK");
}

TEST_F(PubkeyFaces, SshKeygenDefaultFilesLoadInThePrivateKeyClass)
{
    if (!pktest::haveTool("ssh-keygen"))
        GTEST_SKIP() << "no ssh-keygen";
    ASSERT_TRUE(sh("ssh-keygen -q -t ecdsa -b 384 -a 2 -N 'pw 1' -C c -f '" + path("id") + "'"));
    VnPrivateKey k;
    ASSERT_TRUE(k.LoadEncryptedPemFile(path("id").c_str(), "pw 1")) << k.lastErrorText();
    EXPECT_EQ(text(k.keyType()), "ecc");
    EXPECT_FALSE(k.LoadEncryptedPemFile(path("id").c_str(), "pw 2"));
    ASSERT_TRUE(sh("ssh-keygen -q -t rsa -b 2048 -N '' -f '" + path("rsa") + "'"));
    ASSERT_TRUE(k.LoadPemFile(path("rsa").c_str())) << k.lastErrorText();
    EXPECT_EQ(k.get_BitLength(), 2048);
    // Written back as PKCS#8, the key is the one ssh-keygen reads.
    ASSERT_TRUE(k.SavePkcs8PemFile(path("back.pem").c_str()));
    ASSERT_TRUE(sh("chmod 600 '" + path("back.pem") + "'"));
    std::string a, b;
    ASSERT_TRUE(sh("ssh-keygen -y -f '" + path("rsa") + "'", &a));
    ASSERT_TRUE(sh("ssh-keygen -y -f '" + path("back.pem") + "'", &b));
    EXPECT_EQ(a.substr(0, a.find_first_of(" \n", 8)), b.substr(0, b.find_first_of(" \n", 8)));
}
