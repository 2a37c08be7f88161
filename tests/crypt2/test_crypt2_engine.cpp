// The Crypt2 object as an internal cipher engine: algorithm names, each
// engine's set-up from the properties (checked against openssl), counter
// mode against SP 800-38A, and the warnings and failures of the dispatch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypt2/ClsCrypt2.h"

using vorntest::bytesOf;
using vorntest::fillBuffer;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

// Holds the reference that createNewCls hands out and gives it back on destruction, so the object
// is released even when an ASSERT leaves the test early.
struct Crypt {
    ClsCrypt2* c = ClsCrypt2::createNewCls();
    ~Crypt() { c->decRefCount(); }
    ClsCrypt2* operator->() { return c; }
};

// Sets the properties a symmetric run needs. keyBits and the size of key are independent, which
// lets a test make them disagree on purpose. An empty iv skips put_IV, so the object stays without
// one. The RC2 effective length is not set here; a caller that needs it sets it afterwards.
void configure(ClsCrypt2& c, const char* alg, int keyBits, int mode, const Bytes& key, const Bytes& iv)
{
    c.put_CryptAlgorithmUtf8(alg);
    c.put_KeyLength(keyBits);
    c.put_CipherModeInt(mode);
    DataBuffer k, v;
    c.put_SecretKey(fillBuffer(k, key));
    if (!iv.empty()) c.put_IV(fillBuffer(v, iv));
}

}  // namespace

TEST(Crypt2Engine, AlgorithmNames)
{
    struct Case {
        const char* name;
        int id;
    };
    // Case and dashes do not matter, and a size suffix as in arcfour128 still gives the plain
    // cipher's id. blowfish and blowfish2 are separate ids, 3 and 6. serpent ends up as 2, the id
    // that a new object's aes has. Each name gets a new object so that no earlier one shows
    // through.
    for (Case k : {Case{"aes", 2}, Case{"AES-256", 2}, Case{"Rijndael", 2}, Case{"blowfish", 3}, Case{"blowfish2", 6},
                   Case{"twofish", 4}, Case{"none", 5}, Case{"des", 7}, Case{"3des", 7}, Case{"tripledes", 7},
                   Case{"rc2", 8}, Case{"rc4", 9}, Case{"arcfour128", 9}, Case{"pbes1", 10}, Case{"pbes2", 11},
                   Case{"pki", 1}, Case{"serpent", 2}}) {
        Crypt c;
        c->put_CryptAlgorithmUtf8(k.name);
        EXPECT_EQ(c->getCryptAlgorithmId(), k.id) << k.name;
    }
    Crypt c;
    c->put_CryptAlgorithmUtf8("des");
    // Setting the id directly overrides the one that came from the name.
    c->setCryptAlgorithmId(9);
    EXPECT_EQ(c->getCryptAlgorithmId(), 9);
}

// Encrypts the same random data with openssl and with the class, compares the bytes, then decrypts
// the class's own output. Agreement with an outside implementation catches an error that encrypt
// and decrypt share, which a round trip alone would miss.
TEST(Crypt2Engine, EnginesAgreeWithOpenssl)
{
    // Single DES, Blowfish, RC2 and RC4 sit in openssl's legacy provider, so without it there is
    // nothing to compare against.
    if (!vorntest::haveOpensslLegacy())
        GTEST_SKIP() << "openssl legacy provider not available";
    // The key length picks the DES variant: 64 bits is single DES, 128 is two-key and 192
    // three-key triple DES. An ivLen of 0 means openssl is given no -iv option, as for ECB and
    // RC4.
    const struct {
        const char* alg;
        int keyBits;
        int mode;
        const char* ossl;
        size_t ivLen;
    } cases[] = {{"aes", 128, 0, "aes-128-cbc", 16}, {"aes", 256, 1, "aes-256-ecb", 0},
                 {"des", 64, 0, "des-cbc", 8},      {"3des", 192, 0, "des-ede3-cbc", 8},
                 {"des", 128, 1, "des-ede-ecb", 0},  {"blowfish2", 128, 0, "bf-cbc", 8},
                 {"rc2", 128, 0, "rc2-cbc", 8},      {"rc4", 128, 0, "rc4", 0}};
    unsigned seed = 11;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ossl);
        // The class is given 16 IV bytes in every case while openssl gets the first ivLen of them.
        // For des-cbc that is 8, so the class must use the leading bytes of a longer IV.
        Bytes key = vorntest::randomBytes(k.keyBits / 8, seed++), iv = vorntest::randomBytes(16, seed++);
        // 45 is a multiple of neither 8 nor 16, so the block ciphers have to pad, to 48 bytes with
        // either block size.
        Bytes pt = vorntest::randomBytes(45, seed++);
        bool ok = false;
        Bytes ref = vorntest::opensslLegacyEnc("-" + std::string(k.ossl) + " -K " + toHex(key) +
                                                   (k.ivLen ? " -iv " + toHex(Bytes(iv.begin(), iv.begin() + (long)k.ivLen)) : ""),
                                               pt, &ok);
        ASSERT_TRUE(ok);
        Crypt c;
        configure(*c.c, k.alg, k.keyBits, k.mode, key, iv);
        // openssl's rc2-cbc works with 128 effective key bits, and the class keeps this as a
        // property apart from the key length, so the two must be lined up.
        c->put_Rc2EffectiveKeyLength(k.keyBits);
        RecordingLog log;
        DataBuffer in, out, back;
        ASSERT_TRUE(c->encrypt(fillBuffer(in, pt), out, nullptr, log));
        EXPECT_EQ(toHex(bytesOf(out)), toHex(ref));
        EXPECT_EQ(bytesOf(in), pt) << "the input keeps its bytes";
        ASSERT_TRUE(c->decrypt(out, back, log));
        EXPECT_EQ(bytesOf(back), pt);
    }
}

TEST(Crypt2Engine, CounterModeIsSp80038a)
{
    // SP 800-38A F.5.1 (CTR-AES128.Encrypt).
    Bytes key = vorntest::fromHex("2b7e151628aed2a6abf7158809cf4f3c");
    // The IV property carries the first counter block. It ends in feff, so the second block's
    // counter ends in ff00 and the increment has to carry into the next byte.
    Bytes ctr = vorntest::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    Bytes pt = vorntest::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    Crypt c;
    configure(*c.c, "aes", 128, 3, key, ctr);
    RecordingLog log;
    DataBuffer in, out;
    // 23 bytes are one whole block and 7 bytes of the next. The result is 23 bytes as well, since
    // counter mode cuts the key stream short and adds no padding.
    ASSERT_TRUE(c->encrypt(fillBuffer(in, Bytes(pt.begin(), pt.begin() + 23)), out, nullptr, log));
    EXPECT_EQ(toHex(bytesOf(out)), "874d6191b620e3261bef6864990db6ce9806f66b7970fd");
    // Each whole message restarts the counter from the IV.
    DataBuffer again;
    ASSERT_TRUE(c->decrypt(out, again, log));
    EXPECT_EQ(toHex(bytesOf(again)), toHex(Bytes(pt.begin(), pt.begin() + 23)));

    Crypt des;
    // Mode 3 is refused for DES at encryption time, not when the properties are set. The log then
    // holds both the specific reason and the general failure.
    configure(*des.c, "des", 64, 3, Bytes(8, 1), ctr);
    EXPECT_FALSE(des->encrypt(in, out, nullptr, log));
    EXPECT_TRUE(log.has("E:Invalid algorithm for CTR mode."));
    EXPECT_TRUE(log.has("E:Failed to encrypt data"));
    Crypt none;
    // With none the data passes through unchanged, so neither the counter mode nor the missing key
    // is an error.
    configure(*none.c, "none", 0, 3, {}, {});
    DataBuffer same;
    ASSERT_TRUE(none->encrypt(in, same, nullptr, log));
    EXPECT_EQ(bytesOf(same), bytesOf(in));
}

TEST(Crypt2Engine, WarningsAndFailures)
{
    RecordingLog log;
    Crypt c;
    // 16 key bytes against a stated 256 bits, and no IV: both draw a warning, yet the encryption
    // still succeeds. The warnings are logged with the same E: mark as errors, so a caller has to
    // go by the return value.
    configure(*c.c, "aes", 256, 0, Bytes(16, 7), {});
    DataBuffer in, out;
    in.appendStr("some data");
    ASSERT_TRUE(c->encrypt(in, out, nullptr, log));
    EXPECT_TRUE(log.has("E:Warning: IV length is less than the algorithm's block size"));
    EXPECT_TRUE(log.has("E:Warning: Secret key size not equal to specified key length"));
    EXPECT_EQ(log.value("keyLengthInBits"), "256");

    // No key: refused, and out is left alone.
    Crypt nokey;
    nokey->put_CryptAlgorithmUtf8("twofish");
    DataBuffer untouched;
    untouched.appendStr("keep");
    // The log gathers entries over several calls; clearing it ties the message checked next to
    // this call.
    log.clear();
    EXPECT_FALSE(nokey->encrypt(in, untouched, nullptr, log));
    EXPECT_TRUE(log.has("E:No secret key has been set.  Need a secret key for symmetric encryption algorithms"));
    EXPECT_EQ(untouched.getSize(), 4u);

    // Empty data: an empty result, no padding block.
    DataBuffer empty, res;
    ASSERT_TRUE(c->encrypt(empty, res, nullptr, log));
    EXPECT_EQ(res.getSize(), 0u);

    // "pki" without recipients, and bytes that are no envelope.
    Crypt p;
    // A secret key and an IV are present, but they do not stand in for a recipient certificate.
    configure(*p.c, "pki", 128, 0, Bytes(16, 1), Bytes(16, 2));
    log.clear();
    EXPECT_FALSE(p->encrypt(in, res, nullptr, log));
    EXPECT_TRUE(log.has("E:No encryption certificates were specified."));
    EXPECT_FALSE(p->decrypt(in, res, log));
    EXPECT_TRUE(log.has("E:Failed to decrypt data"));
    // Ciphertext that is not whole blocks is refused.
    DataBuffer ct, odd, back;
    // The key size now matches the stated length and an IV is set, leaving the ciphertext length
    // as the one thing wrong. The 9 bytes of input encrypt to 16, and the three extra make 19.
    configure(*c.c, "aes", 128, 0, Bytes(16, 7), Bytes(16, 3));
    ASSERT_TRUE(c->encrypt(in, ct, nullptr, log));
    odd.append(ct);
    odd.appendStr("xyz");
    log.clear();
    EXPECT_FALSE(c->decrypt(odd, back, log));
    EXPECT_TRUE(log.has("E:The cipher text is not a whole number of blocks."));
}

// The order of the steps matters: the defaults are read before any setter runs, and later checks
// rely on the names and ids left by earlier ones.
TEST(Crypt2Engine, DefaultsAndNames)
{
    Crypt c;
    XString s;
    c->get_LastAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "rijndael");
    c->get_PbesAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "des");
    c->get_CipherMode(s);
    EXPECT_STREQ(s.getUtf8(), "cbc");
    c->get_CryptAlgorithm(s);
    EXPECT_STREQ(s.getUtf8(), "aes");
    EXPECT_EQ(c->get_IterationCount(), 1024);
    EXPECT_EQ(c->get_KeyLength(), 128);
    EXPECT_EQ(c->get_PaddingScheme(), 0);
    EXPECT_TRUE(c->get_FirstChunk());
    EXPECT_TRUE(c->get_LastChunk());
    EXPECT_FALSE(c->get_HasIV());
    EXPECT_TRUE(c->get_IncludeCertChain());
    EXPECT_EQ(c->get_BlockSize(), 16);

    // Reading CryptAlgorithm replaces the log with its own context.
    XString text;
    // The number and flag getters called since CryptAlgorithm was read have left its log entry in
    // place.
    c->get_LastErrorText(text);
    EXPECT_NE(std::string(text.getUtf8()).find("CryptAlgorithm"), std::string::npos);
    EXPECT_NE(std::string(text.getUtf8()).find("encryptionId"), std::string::npos);

    struct Name {
        const char* set;
        const char* stored;
        int id;
        int block;
    };
    // Names are stored trimmed, in lower case and without the dash, but not reduced to one
    // spelling: AES-256 becomes aes256, not aes. The block size is 1 for a stream cipher and 0
    // where no single block cipher is named, as with pki, none and pbes2.
    for (Name n : {Name{"AES-256", "aes256", 2, 16}, Name{"3des", "3des", 7, 8}, Name{"blowfish", "blowfish", 3, 8},
                   Name{"pki", "pki", 1, 0}, Name{"none", "none", 5, 0}, Name{"pbes2", "pbes2", 11, 0},
                   Name{"arcfour256", "arcfour256", 9, 1}, Name{" Twofish ", "twofish", 4, 16}}) {
        XString v;
        v.setFromUtf8(n.set);
        c->put_CryptAlgorithm(v);
        c->get_CryptAlgorithm(s);
        EXPECT_STREQ(s.getUtf8(), n.stored) << n.set;
        EXPECT_EQ(c->getCryptAlgorithmId(), n.id) << n.set;
        EXPECT_EQ(c->get_BlockSize(), n.block) << n.set;
    }
    // The list above included AES-256, and the length is still the default 128, so a caller has to
    // set KeyLength separately.
    EXPECT_EQ(c->get_KeyLength(), 128) << "a name does not change the key length";
    c->setCryptAlgorithmId(9);
    c->get_CryptAlgorithm(s);
    // Name and id are stored apart: the last name in the list stays although the id now says 9.
    EXPECT_STREQ(s.getUtf8(), "twofish") << "the id alone leaves the name";

    struct Mode {
        const char* set;
        const char* read;
    };
    // A name the class does not know is refused and reads back as given.
    for (Mode m : {Mode{"CBC", "cbc"}, Mode{"cbc-foo", "cbc"}, Mode{"OFB", "OFB"}, Mode{"gcm", "gcm"},
                   Mode{"ctr", "ctr"}, Mode{"C F B", "cfb"}, Mode{"ecb", "ecb"}, Mode{"xts", "xts"}}) {
        XString v;
        v.setFromUtf8(m.set);
        c->put_CipherMode(v);
        c->get_CipherMode(s);
        EXPECT_STREQ(s.getUtf8(), m.read) << m.set;
    }
    // Counts below 1 are raised to 1, so both 0 and -5 read back as 1.
    c->put_IterationCount(0);
    EXPECT_EQ(c->get_IterationCount(), 1);
    c->put_IterationCount(-5);
    EXPECT_EQ(c->get_IterationCount(), 1);
    // The rounds are held within 3 to 5: 7 comes down to 5, and 1 goes up to 3.
    c->put_HavalRounds(7);
    EXPECT_EQ(c->get_HavalRounds(), 5);
    c->put_HavalRounds(1);
    EXPECT_EQ(c->get_HavalRounds(), 3);
}
