// PBKDF1, PBKDF2, PBES1 and PBES2: RFC 6070 and RFC 7914 vectors, openssl's
// PBKDF2 on random inputs, hashlib's definition of PBKDF1, and PKCS#8 keys
// that openssl encrypted with PBES1 and PBES2, which must be the exact
// ciphertexts made here and open here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/Pkcs5.h"

using vorntest::bytesOf;
using vorntest::fieldBytes;
using vorntest::fillBuffer;
using vorntest::hexOf;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

// A minimal DER reader for the PKCS#8 structures: the value of the child
// at `index` of the constructed value v.
Bytes child(const Bytes& v, int index)
{
    size_t p = 0;
    for (int i = 0; p < v.size(); ++i) {
        size_t start = p;
        ++p;  // tag
        size_t len = v[p++];
        if (len & 0x80) {
            int n = (int)(len & 0x7F);
            len = 0;
            while (n--)
                len = (len << 8) | v[p++];
        }
        if (i == index)
            return Bytes(v.begin() + (long)p, v.begin() + (long)(p + len));
        p += len;
        (void)start;
    }
    return {};
}

unsigned intOf(const Bytes& v)
{
    unsigned x = 0;
    for (unsigned char b : v)
        x = (x << 8) | b;
    return x;
}

std::string pemKeyPath(const std::string& dir)
{
    std::string key = dir + "/k.pem";
    bool ok = false;
    vorntest::runCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:512 -out " + key + " 2>/dev/null",
                         &ok);
    return ok ? key : std::string();
}

}  // namespace

TEST(Pbkdf2, PublishedVectors)
{
    int n = 0;
    for (const auto& r : vorntest::loadVectorRecords("crypto/pbkdf2_kat.txt", 7)) {
        SCOPED_TRACE(r[0]);
        RecordingLog log;
        DataBuffer pw, salt, out;
        fillBuffer(pw, fieldBytes(r[2]));
        fillBuffer(salt, fieldBytes(r[3]));
        out.appendStr("stale");
        EXPECT_TRUE(Pkcs5::Pbkdf2_bin(pw, r[1].c_str(), salt, std::stoi(r[4]), std::stoi(r[5]), out, log));
        EXPECT_EQ(hexOf(out), r[6]);
        EXPECT_TRUE(log.has("C:Pbkdf2"));
        ++n;
    }
    EXPECT_EQ(n, 7);
}

TEST(Pbkdf2, OpensslOnRandomInputsAndBlockCounts)
{
    if (!vorntest::haveOpensslTool())
        GTEST_SKIP() << "openssl not available";
    const struct {
        const char* name;
        const char* digest;
    } hashes[] = {{"sha1", "SHA1"}, {"sha256", "SHA256"}, {"SHA-384", "SHA384"}, {"sha512", "SHA512"},
                  {"md5", "MD5"}};
    unsigned seed = 3;
    for (const auto& h : hashes) {
        for (int dkLen : {1, 16, 20, 32, 33, 100}) {
            SCOPED_TRACE(std::string(h.name) + " " + std::to_string(dkLen));
            // Every third password is longer than a SHA-512 block (hashed first).
            Bytes pw = vorntest::randomBytes(seed % 3 == 0 ? 129 + seed % 80 : 1 + seed % 70, seed), saltB = vorntest::randomBytes(8 + seed % 9, seed + 1);
            ++seed;
            int iter = 1 + (int)(seed % 50);
            bool ok = false;
            std::string ref = vorntest::runCommand(
                "openssl kdf -keylen " + std::to_string(dkLen) + " -kdfopt digest:" + h.digest + " -kdfopt hexpass:" +
                    toHex(pw) + " -kdfopt hexsalt:" + toHex(saltB) + " -kdfopt iter:" + std::to_string(iter) +
                    " PBKDF2",
                &ok);
            ASSERT_TRUE(ok);
            std::string want;
            for (char c : ref)
                if (c != ':' && c != '\n' && c != '\r')
                    want += (char)std::tolower((unsigned char)c);
            RecordingLog log;
            DataBuffer pwb, salt, out;
            Pkcs5::Pbkdf2_bin(fillBuffer(pwb, pw), h.name, fillBuffer(salt, saltB), iter, dkLen, out, log);
            EXPECT_EQ(hexOf(out), want);
        }
    }
    // dkLen 0 or less is empty output; a text password is its bytes.
    RecordingLog log;
    DataBuffer salt, out, a, b;
    salt.appendStr("salt");
    EXPECT_TRUE(Pkcs5::Pbkdf2("pw", "sha256", salt, 10, 0, out, log));
    EXPECT_EQ(out.getSize(), 0u);
    Pkcs5::Pbkdf2("password", "sha1", salt, 2, 20, a, log);
    EXPECT_EQ(hexOf(a), "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
}

TEST(Pbkdf1, DefinitionAndLengths)
{
    // T1 = H(P || S), Ti = H(Ti-1); the key is the first dkLen bytes.
    for (const char* hash : {"sha1", "md5", "sha256", "md2"}) {
        RecordingLog log;
        DataBuffer salt, out;
        salt.append("\x01\x02\x03\x04\x05\x06\x07\x08", 8);
        ASSERT_TRUE(Pkcs5::Pbkdf1("password", hash, salt, 1000, 16, out, log));
        EXPECT_EQ(out.getSize(), 16u);
        if (std::string(hash) != "md2") {
            bool ok = false;
            std::string ref = vorntest::runPython(
                std::string("import hashlib\nt=b\"password\"+bytes(range(1,9))\nfor i in range(1000): t=hashlib.new(\"") +
                    hash + "\", t).digest()\nprint(t.hex())",
                &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(hexOf(out), ref.substr(0, 32)) << hash;
        }
    }
    RecordingLog log;
    DataBuffer salt, out;
    salt.appendStr("NaCl");
    Pkcs5::Pbkdf1("pw", "sha1", salt, 0, 30, out, log);
    EXPECT_EQ(out.getSize(), 20u) << "a longer dkLen keeps the whole digest";
    DataBuffer once;
    Pkcs5::Pbkdf1("pw", "sha1", salt, 1, 30, once, log);
    EXPECT_EQ(hexOf(once), hexOf(out)) << "0 and 1 iterations both hash once";
}

TEST(Pbes, OpensslPkcs8RoundTrips)
{
    if (!vorntest::haveOpensslLegacy())
        GTEST_SKIP() << "openssl legacy provider not available";
    std::string dir = vorntest::makeTempDir("pbes");
    std::string key = pemKeyPath(dir);
    ASSERT_FALSE(key.empty());
    bool ok = false;
    vorntest::runCommand("openssl pkcs8 -topk8 -nocrypt -in " + key + " -outform DER -out " + dir + "/plain.der", &ok);
    ASSERT_TRUE(ok);
    Bytes plain = vorntest::readFile(dir + "/plain.der");

    // PBES1: pbeWith<hash>And<cipher>-CBC.
    const struct {
        const char* v1;
        const char* hash;
        const char* cipher;
    } pbes1[] = {{"PBE-MD5-DES", "md5", "des"},
                 {"PBE-SHA1-DES", "sha1", "des"},
                 {"PBE-MD5-RC2-64", "md5", "rc2"},
                 {"PBE-SHA1-RC2-64", "sha1", "rc2"}};
    for (const auto& p : pbes1) {
        SCOPED_TRACE(p.v1);
        std::string out = dir + "/" + p.v1 + ".der";
        vorntest::runCommand("openssl pkcs8 -provider legacy -provider default -topk8 -v1 " + std::string(p.v1) +
                                 " -in " + key + " -passout pass:secret -outform DER -out " + out + " 2>/dev/null",
                             &ok);
        ASSERT_TRUE(ok);
        Bytes der = child(vorntest::readFile(out), 0);
        Bytes params = child(child(der, 0), 1);
        Bytes salt = child(params, 0), enc = child(der, 1);
        unsigned iter = intOf(child(params, 1));
        RecordingLog log;
        DataBuffer s, in, res;
        fillBuffer(s, salt);
        ASSERT_TRUE(Pkcs5::Pbes1Decrypt("secret", p.hash, p.cipher, 0, s, (int)iter, fillBuffer(in, enc), res, log));
        EXPECT_EQ(toHex(bytesOf(res)), toHex(plain));
        ASSERT_TRUE(Pkcs5::Pbes1Encrypt("secret", p.hash, p.cipher, s, (int)iter, fillBuffer(in, plain), res, log));
        EXPECT_EQ(toHex(bytesOf(res)), toHex(enc));
    }

    // PBES2: PBKDF2 with an HMAC, then a CBC cipher with the stored IV.
    const struct {
        const char* args;
        const char* hash;
        const char* cipher;
        int keyLength;
    } pbes2[] = {{"-v2 aes-256-cbc -v2prf hmacWithSHA256", "sha256", "aes", 256},
                 {"-v2 aes-128-cbc -v2prf hmacWithSHA1", "sha1", "aes", 128},
                 {"-v2 aes-192-cbc -v2prf hmacWithSHA512", "sha512", "aes", 192},
                 {"-v2 des3 -v2prf hmacWithSHA256", "sha256", "3des", 192}};
    for (const auto& p : pbes2) {
        SCOPED_TRACE(p.args);
        std::string out = dir + "/p2.der";
        vorntest::runCommand("openssl pkcs8 -topk8 " + std::string(p.args) + " -iter 1000 -in " + key +
                                 " -passout pass:secret -outform DER -out " + out,
                             &ok);
        ASSERT_TRUE(ok);
        Bytes der = child(vorntest::readFile(out), 0);
        Bytes params = child(child(der, 0), 1);
        Bytes kdf = child(child(params, 0), 1), scheme = child(params, 1);
        Bytes salt = child(kdf, 0), iv = child(scheme, 1), enc = child(der, 1);
        unsigned iter = intOf(child(kdf, 1));
        RecordingLog log;
        DataBuffer s, ivb, in, res;
        fillBuffer(s, salt);
        fillBuffer(ivb, iv);
        ASSERT_TRUE(Pkcs5::Pbes2Decrypt("secret", p.hash, p.cipher, p.keyLength, 128, s, (int)iter, ivb,
                                        fillBuffer(in, enc), res, log));
        EXPECT_EQ(toHex(bytesOf(res)), toHex(plain));
        ASSERT_TRUE(Pkcs5::Pbes2Encrypt("secret", p.hash, p.cipher, p.keyLength, 128, s, (int)iter, ivb,
                                        fillBuffer(in, plain), res, log));
        EXPECT_EQ(toHex(bytesOf(res)), toHex(enc));
    }
    vorntest::removeTree(dir);
}

TEST(Pbes, Pbes1SubstitutesRc2AndLengths)
{
    RecordingLog log;
    DataBuffer salt, in, enc, dec;
    salt.append("12345678", 8);
    Bytes data = vorntest::randomBytes(37, 4);
    ASSERT_TRUE(Pkcs5::Pbes1Encrypt("pw", "md5", "aes", salt, 10, fillBuffer(in, data), enc, log));
    EXPECT_TRUE(log.has("I:Using RC2.  Underlying encryption algorithm for PBES1 must be either DES or RC2."));
    EXPECT_EQ(enc.getSize() % 8, 0u);
    EXPECT_GT(enc.getSize(), data.size());
    ASSERT_TRUE(Pkcs5::Pbes1Decrypt("pw", "md5", "rc2", 0, salt, 10, enc, dec, log));
    EXPECT_EQ(bytesOf(dec), data);
    log.clear();
    ASSERT_TRUE(Pkcs5::Pbes1Decrypt("pw", "md5", "twofish", 0, salt, 10, enc, dec, log));
    EXPECT_TRUE(log.has("I:Using RC2.  Underlying decryption algorithm for PBES1 must be either DES or RC2."));
    EXPECT_EQ(bytesOf(dec), data);

    DataBuffer iv, out;
    iv.append(vorntest::randomBytes(16, 5).data(), 16);
    ASSERT_TRUE(Pkcs5::Pbes2Encrypt("pw", "sha256", "aes", 256, 128, salt, 10, iv, in, out, log));
    EXPECT_EQ(out.getSize() % 16, 0u);
    EXPECT_EQ(out.getSize(), 48u);
}
