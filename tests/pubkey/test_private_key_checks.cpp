// What the key classes take for a private key. RSA VerifyPrivateKey is
// true only for a text that loads as a consistent RSA private key: not for
// a text whose load fails (a bare modulus, p and q exchanged so the CRT
// parts no longer fit, n other than p q), nor for a public key. The
// PrivateKey loaders refuse data that holds a public key only, in every
// form openssl and ssh-keygen write one, with a log entry saying so, and
// the object stays empty; the private forms of the same keys load.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnPrivateKey.h"
#include "VnPublicKey.h"
#include "VnRsa.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "pubkey/VornMp.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

std::string base64(const Bytes& b)
{
    DataBuffer d;
    d.append(b.data(), (unsigned)b.size());
    StringBuffer sb;
    d.encodeDB("base64", sb);
    return sb.getString();
}

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes integerOf(const mp_int& v)
{
    DataBuffer d;
    VornMp::append_to_db(v, d);
    Bytes m = vorntest::bytesOf(d);
    if (m.empty() || (m[0] & 0x80))
        m.insert(m.begin(), 0);
    return tlv(0x02, m);
}

void mpOf(const Bytes& integerTlv, mp_int& v)
{
    Bytes e = derElements(tlv(0x30, integerTlv)).at(0);
    size_t hdr = e[1] < 0x80 ? 2 : 2 + (e[1] & 0x7F);
    ASSERT_EQ(mp_from_ubin(&v, e.data() + hdr, e.size() - hdr), MP_OKAY);
}

class PrivateKeyChecks : public ::testing::Test {
protected:
    std::string path(const std::string& n) { return m_s.path(n); }
    // openssl's PKCS#1 RSAPrivateKey DER of the fixture as its nine INTEGERs.
    std::vector<Bytes> pkcs1Integers()
    {
        sh("openssl rsa -in '" + fixture("rsa2048.pem") + "' -traditional -outform DER -out '" + path("k1.der") + "'");
        std::vector<Bytes> v = derElements(vorntest::readFile(path("k1.der")));
        EXPECT_EQ(v.size(), 9u);
        return v;
    }
    Scratch m_s;
};

}  // namespace

TEST_F(PrivateKeyChecks, VerifyPrivateKeyOnlyForAConsistentPrivateKey)
{
    std::string pem = readText(fixture("rsa2048.pem"));
    VnRsa rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(pem.c_str())) << rsa.lastErrorText();
    std::string xml = rsa.exportPrivateKey();
    std::string pubXml = rsa.exportPublicKey();
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("rsa2048.pem") + "' -pubout -out '" + path("pub.pem") + "'"));

    std::vector<Bytes> k = pkcs1Integers();
    ASSERT_EQ(k.size(), 9u);
    // 0 version, 1 n, 2 e, 3 d, 4 p, 5 q, 6 dP, 7 dQ, 8 qInv.
    auto der = [&](std::vector<Bytes> parts) {
        Bytes body;
        for (const Bytes& p : parts)
            body.insert(body.end(), p.begin(), p.end());
        return base64(tlv(0x30, body));
    };
    std::vector<Bytes> swapped = k;
    std::swap(swapped[4], swapped[5]);
    // The same key with the primes' roles exchanged consistently: p < q,
    // dP and dQ exchanged, qInv = p^-1 mod q.
    std::vector<Bytes> reordered = swapped;
    std::swap(reordered[6], reordered[7]);
    {
        _vnMpInt p, q, inv;
        mpOf(k[4], p);
        mpOf(k[5], q);
        ASSERT_EQ(mp_invmod(p, q, inv), MP_OKAY);
        reordered[8] = integerOf(inv);
    }
    std::vector<Bytes> otherN = k;
    otherN[1][otherN[1].size() - 1] ^= 0x02;
    auto xmlSwap = [&](std::string x) {
        size_t p0 = x.find("<P>"), p1 = x.find("</P>"), q0 = x.find("<Q>"), q1 = x.find("</Q>");
        std::string pv = x.substr(p0 + 3, p1 - p0 - 3), qv = x.substr(q0 + 3, q1 - q0 - 3);
        x.replace(q0 + 3, qv.size(), pv);
        p0 = x.find("<P>");
        x.replace(p0 + 3, pv.size(), qv);
        return x;
    };

    struct Case {
        const char* name;
        std::string text;
        bool consistent;
    } cases[] = {
        { "openssl's PEM", pem, true },
        { "its XML", xml, true },
        { "its PKCS#1 DER as base64", der(k), true },
        { "the primes' roles exchanged with the CRT parts", der(reordered), true },
        { "p and q exchanged in the DER", der(swapped), false },
        { "p and q exchanged in the XML", xmlSwap(xml), false },
        { "n other than p q", der(otherN), false },
        { "a bare modulus", "<RSAKeyValue><Modulus>AA==</Modulus></RSAKeyValue>", false },
        { "modulus and exponent only", pubXml, false },
        { "the public key PEM", readText(path("pub.pem")), false },
        { "an ECC key", readText(fixture("ec_P-256.pem")), false },
        { "no key at all", "not a key", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnRsa v;
        EXPECT_EQ(v.VerifyPrivateKey(c.text.c_str()), c.consistent) << v.lastErrorText();
        EXPECT_EQ(v.get_LastMethodSuccess(), c.consistent);
        if (!c.consistent) {
            EXPECT_NE(std::string(v.lastErrorXml()).find("<error>"), std::string::npos) << v.lastErrorText();
        }
    }
}

TEST_F(PrivateKeyChecks, PublicKeysDoNotLoadAsPrivateKeys)
{
    std::string rsaKey = path("rsa"), ecKey = path("ec");
    ASSERT_TRUE(sh("cp '" + fixture("rsa2048.pem") + "' '" + rsaKey + "' && cp '" + fixture("ec_P-256.pem") + "' '" +
                   ecKey + "' && chmod 600 '" + rsaKey + "' '" + ecKey + "'"));
    // Each public form as a file, written by openssl or ssh-keygen.
    struct Form {
        const char* name;
        std::string cmd;  // writes OUT
    } forms[] = {
        { "RSA SubjectPublicKeyInfo DER", "openssl pkey -in " + rsaKey + " -pubout -outform DER -out OUT" },
        { "RSA RSAPublicKey DER", "openssl rsa -in " + rsaKey + " -RSAPublicKey_out -outform DER -out OUT" },
        { "EC SubjectPublicKeyInfo DER", "openssl pkey -in " + ecKey + " -pubout -outform DER -out OUT" },
        { "DSA SubjectPublicKeyInfo DER",
          "openssl pkey -in '" + fixture("dsa1024.pem") + "' -pubout -outform DER -out OUT" },
        { "RSA SubjectPublicKeyInfo base64", "openssl pkey -in " + rsaKey + " -pubout -outform DER | base64 -w0 > OUT" },
        { "RSA RSAPublicKey base64",
          "openssl rsa -in " + rsaKey + " -RSAPublicKey_out -outform DER | base64 -w0 > OUT" },
        { "PEM PUBLIC KEY", "openssl pkey -in " + rsaKey + " -pubout -out OUT" },
        { "PEM RSA PUBLIC KEY", "openssl rsa -in " + rsaKey + " -RSAPublicKey_out -out OUT" },
        { "OpenSSH RSA line", "ssh-keygen -y -f " + rsaKey + " > OUT" },
        { "OpenSSH ECDSA line", "ssh-keygen -y -f " + ecKey + " > OUT" },
        { "RFC 4716", "ssh-keygen -y -f " + rsaKey + " > OUT.pub && ssh-keygen -e -f OUT.pub > OUT" },
    };
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    for (const Form& f : forms) {
        std::string out = path("form" + std::to_string(files.size()));
        std::string cmd = f.cmd;
        for (size_t at; (at = cmd.find("OUT")) != std::string::npos;)
            cmd.replace(at, 3, out);
        if (cmd.find("ssh-keygen") != std::string::npos && !haveTool("ssh-keygen"))
            continue;
        ASSERT_TRUE(sh(cmd)) << f.name;
        files.emplace_back(f.name, out);
    }
    // The XML forms of the public class.
    for (const char* key : { "rsa2048.pem", "dsa1024.pem", "ec_P-256.pem" }) {
        ASSERT_TRUE(sh("openssl pkey -in '" + fixture(key) + "' -pubout -out '" + path("p.pem") + "'"));
        VnPublicKey pub;
        ASSERT_TRUE(pub.LoadOpenSslPemFile(path("p.pem").c_str())) << pub.lastErrorText();
        std::string out = path("xml" + std::string(key));
        writeText(out, pub.getXml());
        files.emplace_back(std::string("public XML of ") + key, out);
    }

    for (const auto& f : files) {
        SCOPED_TRACE(f.first);
        Bytes bytes = vorntest::readFile(f.second);
        VnByteData data;
        data.append2(bytes.data(), bytes.size());
        std::string text = str(bytes);
        VnPrivateKey k;
        struct Load {
            const char* name;
            std::function<bool()> call;
        } loads[] = {
            { "LoadRsaDer", [&] { return k.LoadRsaDer(data); } },
            { "LoadPkcs8", [&] { return k.LoadPkcs8(data); } },
            { "LoadPkcs8Encrypted", [&] { return k.LoadPkcs8Encrypted(data, "pw"); } },
            { "LoadPem", [&] { return k.LoadPem(text.c_str()); } },
            { "LoadEncryptedPem", [&] { return k.LoadEncryptedPem(text.c_str(), "pw"); } },
            { "LoadXml", [&] { return k.LoadXml(text.c_str()); } },
            { "LoadRsaDerFile", [&] { return k.LoadRsaDerFile(f.second.c_str()); } },
            { "LoadPkcs8File", [&] { return k.LoadPkcs8File(f.second.c_str()); } },
            { "LoadPkcs8EncryptedFile", [&] { return k.LoadPkcs8EncryptedFile(f.second.c_str(), "pw"); } },
            { "LoadPemFile", [&] { return k.LoadPemFile(f.second.c_str()); } },
            { "LoadXmlFile", [&] { return k.LoadXmlFile(f.second.c_str()); } },
        };
        for (const Load& l : loads) {
            SCOPED_TRACE(l.name);
            ASSERT_TRUE(k.LoadPemFile(fixture("ec_P-384.pem").c_str()));
            EXPECT_FALSE(l.call());
            EXPECT_FALSE(k.get_LastMethodSuccess());
            EXPECT_STREQ(k.keyType(), "empty");
            EXPECT_EQ(k.get_BitLength(), 0);
            std::string log = k.lastErrorText();
            EXPECT_NE(std::string(k.lastErrorXml()).find("<error>"), std::string::npos) << log;
            VnByteData der;
            EXPECT_FALSE(k.GetPkcs8(der));
        }
    }
}

// Where a public key used to load, the log says what was found.
TEST_F(PrivateKeyChecks, RefusalSaysAPublicKeyWasFound)
{
    ASSERT_TRUE(sh("openssl pkey -in '" + fixture("rsa2048.pem") + "' -pubout -outform DER -out '" + path("spki") +
                   "' && openssl rsa -in '" + fixture("rsa2048.pem") + "' -RSAPublicKey_out -outform DER -out '" +
                   path("pkcs1") + "'"));
    for (const char* file : { "spki", "pkcs1" }) {
        SCOPED_TRACE(file);
        Bytes b = vorntest::readFile(path(file));
        VnByteData data;
        data.append2(b.data(), b.size());
        VnPrivateKey k;
        for (int i = 0; i < 4; ++i) {
            bool ok = i == 0   ? k.LoadRsaDer(data)
                      : i == 1 ? k.LoadPkcs8(data)
                      : i == 2 ? k.LoadRsaDerFile(path(file).c_str())
                               : k.LoadPkcs8File(path(file).c_str());
            EXPECT_FALSE(ok) << i;
            EXPECT_NE(std::string(k.lastErrorText()).find("holds a public key, not a private key"), std::string::npos)
                << k.lastErrorText();
        }
    }
    if (haveTool("ssh-keygen")) {
        std::string key = path("id");
        ASSERT_TRUE(sh("cp '" + fixture("rsa2048.pem") + "' '" + key + "' && chmod 600 '" + key +
                       "' && ssh-keygen -y -f '" + key + "' > '" + path("id.pub") + "'"));
        VnPrivateKey k;
        EXPECT_FALSE(k.LoadRsaDerFile(path("id.pub").c_str()));
        EXPECT_NE(std::string(k.lastErrorText()).find("holds a public key, not a private key"), std::string::npos)
            << k.lastErrorText();
    }
}

// The private forms of the same keys still load through the same loaders.
TEST_F(PrivateKeyChecks, PrivateFormsStillLoad)
{
    struct Form {
        const char* name;
        std::string cmd;
        bool der;
    } forms[] = {
        { "PKCS#8 DER", "openssl pkey -in '" + fixture("rsa2048.pem") + "' -outform DER -out OUT", true },
        { "PKCS#1 DER", "openssl rsa -in '" + fixture("rsa2048.pem") + "' -traditional -outform DER -out OUT", true },
        { "EC PKCS#8 DER", "openssl pkey -in '" + fixture("ec_P-256.pem") + "' -outform DER -out OUT", true },
        { "DSA PKCS#8 DER", "openssl pkey -in '" + fixture("dsa1024.pem") + "' -outform DER -out OUT", true },
        { "PKCS#8 PEM", "openssl pkey -in '" + fixture("rsa2048.pem") + "' -out OUT", false },
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        std::string out = path("priv");
        std::string cmd = f.cmd;
        cmd.replace(cmd.find("OUT"), 3, out);
        ASSERT_TRUE(sh(cmd));
        Bytes b = vorntest::readFile(out);
        VnByteData data;
        data.append2(b.data(), b.size());
        VnPrivateKey k;
        if (f.der) {
            EXPECT_TRUE(k.LoadRsaDer(data)) << k.lastErrorText();
            EXPECT_TRUE(k.LoadPkcs8(data)) << k.lastErrorText();
            EXPECT_TRUE(k.LoadPkcs8File(out.c_str())) << k.lastErrorText();
        }
        else {
            EXPECT_TRUE(k.LoadPem(str(b).c_str())) << k.lastErrorText();
        }
        EXPECT_TRUE(k.LoadRsaDerFile(out.c_str())) << k.lastErrorText();
        EXPECT_STRNE(k.keyType(), "empty");
        VnByteData der;
        EXPECT_TRUE(k.GetPkcs8(der));
    }
}
