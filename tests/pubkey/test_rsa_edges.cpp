// RSA at the edges of its input: ciphertexts and signatures that are not
// exactly k bytes long (empty, zeros put in front or behind, a leading zero
// byte taken off, a block and a piece), representatives of n and above, and
// the empty message, for keys whose modulus fills its last byte and keys
// whose modulus does not (1025 and 2047 bits). The valid ciphertexts and
// signatures come from openssl, and openssl gives its own verdict on every
// altered signature next to the library's.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnRsa.h"
#include "VnString.h"
#include "crypto/vnHash.h"
#include "pubkey/Rsa2.h"
#include "pubkey/VornMp.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

VnByteData vb(const Bytes& b)
{
    VnByteData d;
    if (!b.empty())
        d.append2(b.data(), b.size());
    return d;
}

Bytes bytesOf(VnByteData& d)
{
    return d.getSize() ? Bytes(d.getData(), d.getData() + d.getSize()) : Bytes();
}

std::string strOf(const Bytes& b) { return std::string(b.begin(), b.end()); }

Bytes operator+(const Bytes& a, const Bytes& b) { return cat({ a, b }); }

Bytes zeros(size_t n) { return Bytes(n, 0); }

Bytes sliceFrom(const Bytes& b, size_t from) { return Bytes(b.begin() + (long)from, b.end()); }

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

Bytes sha256(const std::string& s)
{
    DataBuffer d;
    _vnHash::doHash((const unsigned char*)s.data(), (int)s.size(), 7, d);
    return vorntest::bytesOf(d);
}

// The two encryption paddings and how openssl pkeyutl is told of them.
struct Padding {
    const char* name;
    bool oaep;
    const char* opensslOpts;
};
const Padding kPaddings[] = { { "PKCS#1 v1.5", false, "" }, { "OAEP SHA-1", true, " -pkeyopt rsa_padding_mode:oaep" } };

// One key: the RSA object holding it, its record for the engine, and
// openssl at hand with the key and its public half in a scratch directory.
class RsaEdges : public testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        if (!haveTool("openssl"))
            GTEST_SKIP() << "no openssl";
        m_keyFile = fixture(GetParam());
        ASSERT_TRUE(sh("openssl pkey -in '" + m_keyFile + "' -pubout -out '" + pub() + "'"));
        ASSERT_TRUE(m_rsa.ImportPrivateKey(readText(m_keyFile).c_str())) << m_rsa.lastErrorText();
        LogNull log;
        ASSERT_TRUE(loadKeyFile(m_keyFile, m_holder, true, log));
        m_k = (unsigned)mp_ubin_size(key().n);
        ASSERT_EQ(m_k, (unsigned)(m_rsa.get_NumBits() + 7) / 8);
    }

    rsa_key& key() { return *m_holder.getRsaKey_careful(); }
    std::string pub() const { return m_s.path("pub.pem"); }

    std::string put(const std::string& name, const Bytes& b)
    {
        std::string p = m_s.path(name);
        writeText(p, strOf(b));
        return p;
    }

    Bytes opensslEncrypt(const std::string& msg, const Padding& pad)
    {
        std::string in = put("m", Bytes(msg.begin(), msg.end()));
        EXPECT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey '" + pub() + "'" + pad.opensslOpts + " -in '" + in +
                       "' -out '" + m_s.path("c") + "'"));
        return vorntest::readFile(m_s.path("c"));
    }

    bool opensslDecrypt(const Bytes& c, const Padding& pad, std::string& out)
    {
        std::string in = put("c", c);
        if (!sh("openssl pkeyutl -decrypt -inkey '" + m_keyFile + "'" + pad.opensslOpts + " -in '" + in + "' -out '" +
                m_s.path("d") + "'"))
            return false;
        out = readText(m_s.path("d"));
        return true;
    }

    // openssl dgst's verdict on a SHA-256 signature of msg.
    bool opensslVerifies(const std::string& msg, const Bytes& sig, bool pss)
    {
        std::string m = put("vm", Bytes(msg.begin(), msg.end())), s = put("vs", sig);
        std::string opts = pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:auto" : "";
        return shQuiet("openssl dgst -sha256" + opts + " -verify '" + pub() + "' -signature '" + s + "' '" + m + "'");
    }

    // A ciphertext of msg whose first byte is 0, so that dropping it leaves
    // the same number in k - 1 bytes. Encryption is randomised: it is drawn
    // until one starts so (about 1 in 256 for most moduli; the bound is
    // never reached in practice).
    Bytes zeroLedCiphertext(const std::string& msg, const Padding& pad, int keyType)
    {
        for (int i = 0; i < 20000; ++i) {
            DataBuffer c;
            LogNull log;
            EXPECT_TRUE(Rsa2::padAndEncrypt((const unsigned char*)msg.data(), (unsigned)msg.size(), nullptr, 0, 1,
                                            pad.oaep ? 2 : 1, key(), keyType, true, c, log));
            if (c.getSize() == m_k && c.getData2()[0] == 0)
                return vorntest::bytesOf(c);
        }
        ADD_FAILURE() << "no ciphertext with a leading zero byte";
        return {};
    }

    Scratch m_s;
    std::string m_keyFile;
    VnRsa m_rsa;
    _vnPublicKey m_holder;
    unsigned m_k = 0;
};

// ---- decryption ----

// Every public road of decryption: bytes, text, and their ENC forms.
struct DecryptResult {
    const char* road;
    bool ok;
    std::string out;
    std::string log;
};

std::vector<DecryptResult> decryptEveryWay(VnRsa& rsa, const Bytes& c, bool usePrivateKey)
{
    std::vector<DecryptResult> r;
    VnByteData in = vb(c), out;
    bool ok = rsa.DecryptBytes(in, usePrivateKey, out);
    r.push_back({ "DecryptBytes", ok, strOf(bytesOf(out)), rsa.lastErrorText() });
    rsa.put_EncodingMode("hex");
    std::string hex = vorntest::toHex(c);
    ok = rsa.DecryptBytesENC(hex.c_str(), usePrivateKey, out);
    r.push_back({ "DecryptBytesENC", ok, strOf(bytesOf(out)), rsa.lastErrorText() });
    VnString s;
    ok = rsa.DecryptString(in, usePrivateKey, s);
    r.push_back({ "DecryptString", ok, s.getUtf8(), rsa.lastErrorText() });
    ok = rsa.DecryptStringENC(hex.c_str(), usePrivateKey, s);
    r.push_back({ "DecryptStringENC", ok, s.getUtf8(), rsa.lastErrorText() });
    rsa.put_EncodingMode("base64");
    return r;
}

class RsaEverySize : public RsaEdges {};

// A ciphertext of exactly k bytes decrypts for every key size, the empty
// message included: openssl's ciphertexts here, the library's in openssl.
TEST_P(RsaEverySize, CiphertextsOfKBytesDecryptTheEmptyMessageIncluded)
{
    for (const Padding& pad : kPaddings) {
        m_rsa.put_OaepPadding(pad.oaep);
        for (const char* m : { "", "a", "attack at dawn" }) {
            const std::string msg = m;
            SCOPED_TRACE(std::string(pad.name) + ", message \"" + msg + "\"");
            Bytes c = opensslEncrypt(msg, pad);
            ASSERT_EQ(c.size(), m_k);
            for (const DecryptResult& r : decryptEveryWay(m_rsa, c, true)) {
                EXPECT_TRUE(r.ok) << r.road << "\n" << r.log;
                EXPECT_EQ(r.out, msg) << r.road;
            }
            VnByteData mine;
            ASSERT_TRUE(m_rsa.EncryptBytes(vb(Bytes(msg.begin(), msg.end())), false, mine)) << m_rsa.lastErrorText();
            ASSERT_EQ(mine.getSize(), m_k);
            std::string back;
            ASSERT_TRUE(opensslDecrypt(bytesOf(mine), pad, back));
            EXPECT_EQ(back, msg);
        }
        // The longest message that fits one block.
        std::string longest(pad.oaep ? m_k - 2 * 20 - 2 : m_k - 11, 'L');
        Bytes c = opensslEncrypt(longest, pad);
        VnByteData out;
        EXPECT_TRUE(m_rsa.DecryptBytes(vb(c), true, out)) << pad.name << "\n" << m_rsa.lastErrorText();
        EXPECT_EQ(strOf(bytesOf(out)), longest) << pad.name;
    }
}

// Wycheproof-style cases of one ciphertext c (and one, cz, whose first
// byte is 0), each named; valid ones decrypt to msg once per block.
struct CipherCase {
    std::string name;
    Bytes c;
    int blocks;         // 0: refused
    bool wrongLength;   // refused for its length, before any RSA operation
};

std::vector<CipherCase> cipherCases(const Bytes& c, const Bytes& cz)
{
    size_t k = c.size();
    return {
        { "the ciphertext", c, 1, false },
        { "the ciphertext with its leading zero byte", cz, 1, false },
        { "two ciphertexts", c + c, 2, false },
        // The same number written without its leading zero byte.
        { "leading zero byte of ciphertext dropped", sliceFrom(cz, 1), 1, false },
        { "a first ciphertext without its leading zero, then a whole one", sliceFrom(cz, 1) + c, 2, false },
        { "ciphertext is empty", {}, 0, true },
        { "prepended 00 to ciphertext", zeros(1) + c, 0, true },
        { "prepended 0000 to ciphertext", zeros(2) + c, 0, true },
        { "appended 00 to ciphertext", c + zeros(1), 0, true },
        { "a ciphertext and one byte", c + Bytes{ 0x2A }, 0, true },
        { "three bytes short", Bytes(c.begin(), c.begin() + (long)k - 3), 0, true },
        { "a ciphertext and three bytes short of one", c + Bytes(c.begin(), c.begin() + (long)k - 3), 0, true },
    };
}

// A ciphertext that is empty or not a whole number of k-byte blocks is
// refused with a log line by every road, with the private key and with the
// public one, and nothing comes out; the whole blocks around them decrypt.
// A first block written without its leading zero byte is the same number
// and decrypts.
TEST_P(RsaEdges, CiphertextsNotWholeBlocksAreRefusedEveryWay)
{
    const std::string msg = "attack at dawn";
    for (const Padding& pad : kPaddings) {
        m_rsa.put_OaepPadding(pad.oaep);
        for (bool usePrivateKey : { true, false }) {
            // Public-key decryption reads what the private key encrypted.
            Bytes c;
            if (usePrivateKey) {
                c = opensslEncrypt(msg, pad);
            }
            else {
                VnByteData mine;
                ASSERT_TRUE(m_rsa.EncryptBytes(vb(Bytes(msg.begin(), msg.end())), true, mine));
                c = bytesOf(mine);
            }
            Bytes cz = zeroLedCiphertext(msg, pad, usePrivateKey ? 0 : 1);
            for (const CipherCase& cc : cipherCases(c, cz)) {
                SCOPED_TRACE(std::string(pad.name) + (usePrivateKey ? ", private key: " : ", public key: ") + cc.name);
                std::string want;
                for (int i = 0; i < cc.blocks; ++i)
                    want += msg;
                for (const DecryptResult& r : decryptEveryWay(m_rsa, cc.c, usePrivateKey)) {
                    EXPECT_EQ(r.ok, cc.blocks > 0) << r.road << "\n" << r.log;
                    EXPECT_EQ(r.out, want) << r.road;
                    if (cc.wrongLength) {
                        EXPECT_TRUE(r.log.find("Input length not equal to modulus length") != std::string::npos ||
                                    r.log.find("Input size must be a multiple of modulus length") !=
                                        std::string::npos)
                            << r.road << "\n" << r.log;
                    }
                }
            }
        }
    }
    // The raw blocks (NoUnpad) follow the same rule.
    m_rsa.put_OaepPadding(false);
    m_rsa.put_NoUnpad(true);
    VnByteData out;
    EXPECT_FALSE(m_rsa.DecryptBytes(vb({}), true, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_FALSE(m_rsa.DecryptBytes(vb(zeros(1) + opensslEncrypt(msg, kPaddings[0])), true, out));
    m_rsa.put_NoUnpad(false);

    // The engine's single block, as TLS and PKCS#7 call it.
    RecordingLog log;
    DataBuffer plain;
    EXPECT_FALSE(Rsa2::decryptAndUnpad(nullptr, 0, nullptr, 0, 1, 1, false, key(), 1, true, plain, log));
    EXPECT_TRUE(log.has("E:Input length not equal to modulus length")) << log.text;
    EXPECT_TRUE(log.has("D:InputLen=0")) << log.text;
    EXPECT_EQ(plain.getSize(), 0u);
}

// ---- representatives ----

// The k-byte representatives n, n + 1 and 2^8k - 1: no ciphertext and no
// signature, whatever padding, key half or road; openssl says the same of
// the signatures.
TEST_P(RsaEdges, RepresentativesOfNAndAboveAreRefused)
{
    _vnMpInt n1;
    ASSERT_EQ(mp_add_d(key().n, 1, n1), MP_OKAY);
    DataBuffer nb, n1b;
    VornMp::to_fixed_db(key().n, m_k, nb);
    VornMp::to_fixed_db(n1, m_k, n1b);
    struct Rep {
        const char* name;
        Bytes x;
    } reps[] = { { "n", vorntest::bytesOf(nb) }, { "n + 1", vorntest::bytesOf(n1b) }, { "all ff", Bytes(m_k, 0xFF) } };
    const std::string msg = "the signed text";
    Bytes digest = sha256(msg);
    for (const Rep& rep : reps) {
        SCOPED_TRACE(rep.name);
        ASSERT_EQ(rep.x.size(), m_k);
        for (const Padding& pad : kPaddings) {
            m_rsa.put_OaepPadding(pad.oaep);
            for (bool noUnpad : { false, true }) {
                m_rsa.put_NoUnpad(noUnpad);
                for (bool usePrivateKey : { true, false }) {
                    VnByteData out;
                    EXPECT_FALSE(m_rsa.DecryptBytes(vb(rep.x), usePrivateKey, out)) << pad.name;
                    EXPECT_EQ(out.getSize(), 0u);
                    EXPECT_NE(std::string(m_rsa.lastErrorText()).find("Invalid RSA input value"), std::string::npos)
                        << pad.name << " noUnpad " << noUnpad << " private " << usePrivateKey;
                }
            }
            m_rsa.put_NoUnpad(false);
            EXPECT_FALSE(m_rsa.VerifyBytes(vb(Bytes(msg.begin(), msg.end())), "sha256", vb(rep.x))) << pad.name;
            EXPECT_FALSE(m_rsa.VerifyHash(vb(digest), "sha256", vb(rep.x))) << pad.name;
            VnByteData raw;
            EXPECT_FALSE(m_rsa.OpenSslVerifyBytes(vb(rep.x), raw));
        }
        m_rsa.put_OaepPadding(false);
        for (int padding : { 1, 3 }) {
            RecordingLog log;
            bool verified = true;
            EXPECT_FALSE(Rsa2::verifyHash(rep.x.data(), m_k, digest.data(), 32, padding, 7, verified, key(), 0, log));
            EXPECT_FALSE(verified);
            EXPECT_TRUE(log.has("E:Invalid RSA input value")) << log.text;
        }
        RecordingLog log;
        bool verified = true;
        DataBuffer out;
        EXPECT_FALSE(Rsa2::verifyHashSsh(rep.x.data(), m_k, digest.data(), 32, verified, key(), log));
        EXPECT_FALSE(Rsa2::verifySslSig(rep.x.data(), m_k, digest.data(), 32, verified, key(), log));
        EXPECT_FALSE(Rsa2::unsignSslSig(rep.x.data(), m_k, key(), out, log));
        EXPECT_FALSE(verified);
        EXPECT_FALSE(opensslVerifies(msg, rep.x, false));
        EXPECT_FALSE(opensslVerifies(msg, rep.x, true));
    }
}

// ---- signatures ----

struct SigCase {
    std::string name;
    std::string msg;
    Bytes sig;
    bool valid;
    bool opensslAgrees;  // openssl gives the same verdict
};

// The cases of openssl's signature s of msg and the library's signature sz
// of msgZ, whose first byte is 0.
std::vector<SigCase> sigCases(const std::string& msg, const Bytes& s, const std::string& msgZ, const Bytes& sz,
                              bool pss)
{
    return {
        { "valid signature", msg, s, true, true },
        { "valid signature with a leading zero byte", msgZ, sz, true, true },
        { "prepending 0's to signature", msg, zeros(1) + s, false, true },
        { "prepending 0000 to signature", msg, zeros(2) + s, false, true },
        { "prepending 0's to a signature with a leading zero", msgZ, zeros(1) + sz, false, true },
        // openssl dgst reads no more of a signature file than k bytes.
        { "appending 0's to signature", msg, s + zeros(1), false, false },
        { "signature is empty", msg, {}, false, true },
        // openssl takes a PSS signature that lacks its leading zero bytes.
        { "leading zero byte of signature removed", msgZ, sliceFrom(sz, 1), false, !pss },
    };
}

// A signature of other than k bytes is invalid under PKCS#1 v1.5 and PSS,
// on every road of verification (either scheme first in the RSA object,
// the signature's bytes in either order), and openssl agrees.
TEST_P(RsaEdges, SignaturesOfOtherThanKBytesAreInvalid)
{
    const std::string msg = "The quick brown fox jumps over the lazy dog";
    std::string msgFile = put("msg", Bytes(msg.begin(), msg.end()));
    for (bool pss : { false, true }) {
        std::string opts = pss ? " -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32" : "";
        ASSERT_TRUE(sh("openssl dgst -sha256" + opts + " -sign '" + m_keyFile + "' -out '" + m_s.path("sig") + "' '" +
                       msgFile + "'"));
        Bytes s = vorntest::readFile(m_s.path("sig"));
        ASSERT_EQ(s.size(), m_k);
        // A signature that starts with a zero byte, over the first of a row
        // of messages that gives one (PKCS#1 v1.5 signing is deterministic,
        // so the row is the same every run).
        std::string msgZ;
        Bytes sz;
        for (int i = 0; i < 20000 && sz.empty(); ++i) {
            msgZ = "message " + std::to_string(i);
            Bytes d = sha256(msgZ);
            DataBuffer sig;
            LogNull log;
            ASSERT_TRUE(Rsa2::padAndSignHash(d.data(), 32, pss ? 3 : 1, 7, key(), 1, false, sig, log));
            ASSERT_EQ(sig.getSize(), m_k);
            if (sig.getData2()[0] == 0)
                sz = vorntest::bytesOf(sig);
        }
        ASSERT_FALSE(sz.empty()) << "no signature with a leading zero byte";

        for (const SigCase& sc : sigCases(msg, s, msgZ, sz, pss)) {
            SCOPED_TRACE(std::string(pss ? "PSS: " : "PKCS#1 v1.5: ") + sc.name);
            Bytes digest = sha256(sc.msg);
            if (sc.opensslAgrees) {
                EXPECT_EQ(opensslVerifies(sc.msg, sc.sig, pss), sc.valid) << "openssl";
            }
            RecordingLog log;
            bool verified = false;
            bool ok = Rsa2::verifyHash(sc.sig.data(), (unsigned)sc.sig.size(), digest.data(), 32, pss ? 3 : 1, 7,
                                       verified, key(), 0, log);
            EXPECT_EQ(ok && verified, sc.valid) << log.text;
            if (!sc.valid && !sc.sig.empty()) {
                EXPECT_TRUE(log.has("E:The signature is not as long as the modulus.")) << log.text;
            }
            if (!pss) {
                ok = Rsa2::verifyHashSsh(sc.sig.data(), (unsigned)sc.sig.size(), digest.data(), 32, verified, key(),
                                         log);
                EXPECT_EQ(ok && verified, sc.valid) << "verifyHashSsh";
                DataBuffer info;
                EXPECT_EQ(Rsa2::unsignSslSig(sc.sig.data(), (unsigned)sc.sig.size(), key(), info, log), sc.valid)
                    << "unsignSslSig";
            }
            for (bool pssFirst : { false, true }) {
                m_rsa.put_OaepPadding(pssFirst);
                for (bool reverse : { false, true }) {
                    VnByteData sig = vb(reverse ? reversed(sc.sig) : sc.sig);
                    EXPECT_EQ(m_rsa.VerifyBytes(vb(Bytes(sc.msg.begin(), sc.msg.end())), "sha256", sig), sc.valid)
                        << "VerifyBytes, PSS first " << pssFirst << ", reversed " << reverse;
                    EXPECT_EQ(m_rsa.VerifyHash(vb(digest), "sha256", sig), sc.valid)
                        << "VerifyHash, PSS first " << pssFirst << ", reversed " << reverse;
                }
            }
            m_rsa.put_OaepPadding(false);
        }
    }
}

// The raw type-1 signatures (OpenSslSignBytes, TLS 1.0 and 1.1) follow the
// same length rule; openssl pkeyutl makes and checks them.
TEST_P(RsaEdges, RawSignaturesOfOtherThanKBytesAreInvalid)
{
    Bytes data = sha256("raw") + Bytes{ 1, 2, 3, 4 };  // 36 bytes, as TLS signs
    std::string dataFile = put("raw", data);
    ASSERT_TRUE(sh("openssl pkeyutl -sign -inkey '" + m_keyFile + "' -in '" + dataFile + "' -out '" +
                   m_s.path("rs") + "'"));
    Bytes s = vorntest::readFile(m_s.path("rs"));
    ASSERT_EQ(s.size(), m_k);
    struct Case {
        const char* name;
        Bytes sig;
        bool valid;
    } cases[] = {
        { "valid signature", s, true },
        { "prepending 0's to signature", zeros(1) + s, false },
        { "appending 0's to signature", s + zeros(1), false },
        { "last byte of signature cut", Bytes(s.begin(), s.end() - 1), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string f = put("rsig", c.sig);
        EXPECT_EQ(shQuiet("openssl pkeyutl -verify -pubin -inkey '" + pub() + "' -in '" + dataFile + "' -sigfile '" +
                          f + "'"),
                  c.valid)
            << "openssl";
        VnByteData out;
        EXPECT_EQ(m_rsa.OpenSslVerifyBytes(vb(c.sig), out), c.valid);
        if (c.valid) {
            EXPECT_EQ(bytesOf(out), data);
        }
        RecordingLog log;
        bool verified = false;
        bool ok = Rsa2::verifySslSig(c.sig.data(), (unsigned)c.sig.size(), data.data(), (unsigned)data.size(),
                                     verified, key(), log);
        EXPECT_EQ(ok && verified, c.valid) << log.text;
    }
}

std::string keyName(const testing::TestParamInfo<const char*>& i)
{
    return std::string(i.param).substr(0, 7);
}

INSTANTIATE_TEST_SUITE_P(Keys, RsaEverySize,
                         testing::Values("rsa1024.pem", "rsa1025.pem", "rsa2047.pem", "rsa2048.pem", "rsa3072.pem",
                                         "rsa4096.pem"),
                         keyName);
INSTANTIATE_TEST_SUITE_P(Keys, RsaEdges, testing::Values("rsa1025.pem", "rsa2047.pem", "rsa2048.pem"), keyName);

}  // namespace
