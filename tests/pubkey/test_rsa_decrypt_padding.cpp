// RSA decryption tells nothing about why a padding is wrong. Blocks that
// break PKCS#1 v1.5 type 2 or OAEP in each of their checks (leading byte,
// block type, separator, padding length, lHash, the 0x01 byte), encrypted
// raw by openssl, fail with the very same log lines, naming no check and
// showing no decrypted byte; the well-formed block of each kind, and
// openssl's own ciphertexts, decrypt.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VnByteData.h"
#include "VnRsa.h"
#include "crypto/vnHash.h"
#include "pubkey/Pkcs1.h"
#include "pubkey/Rsa2.h"
#include "pubkey/rsa_key.h"
#include "pubkey_test_util.h"

using namespace pktest;

namespace {

// Size in bytes of the 2048-bit modulus that SetUp loads. The blocks built below fill exactly this
// length, which check asserts before encrypting.
const unsigned kK = 256;
const std::string kMessage = "pre-master secret, 48 bytes long ..............";

// One test block: em is the whole padded block before RSA, and name labels a failure in the trace.
// message is compared only when valid is true.
struct Block {
    std::string name;
    Bytes em;
    bool valid;
    std::string message;  // what a valid block decrypts to
};

// EME-PKCS1-v1_5 blocks: 00 02 PS 00 M, and each way to get it wrong.
std::vector<Block> v15Blocks()
{
    Bytes msg(kMessage.begin(), kMessage.end());
    // The filler 0x5A is non-zero, so the only zeros are those placed on purpose. Passing sepAt as
    // kK writes no separator at all.
    auto make = [&](unsigned char b0, unsigned char b1, size_t sepAt) {
        Bytes em(kK, 0x5A);
        em[0] = b0;
        em[1] = b1;
        if (sepAt < kK)
            em[sepAt] = 0;
        return em;
    };
    // The separator sits right before the message, which takes up the last msg.size() bytes.
    size_t sep = kK - msg.size() - 1;
    std::vector<Block> out;
    // Overwrites only the tail of its own copy, so the separator just before the message survives.
    auto withMsg = [&](Bytes em) {
        std::copy(msg.begin(), msg.end(), em.end() - msg.size());
        return em;
    };
    out.push_back({ "well formed", withMsg(make(0, 2, sep)), true, kMessage });
    // Here and in the next two blocks the separator and message stay right, so the header byte is
    // the only fault.
    out.push_back({ "first byte 01", withMsg(make(1, 2, sep)), false, "" });
    out.push_back({ "block type 01", withMsg(make(0, 1, sep)), false, "" });
    out.push_back({ "block type 00", withMsg(make(0, 0, sep)), false, "" });
    out.push_back({ "no separator", make(0, 2, kK), false, "" });
    // A separator at index 9 leaves bytes 2 to 8 as padding: 7 bytes, one short of the minimum of
    // 8.
    out.push_back({ "padding of 7 bytes", make(0, 2, 9), false, "" });
    out.push_back({ "padding of 0 bytes", make(0, 2, 2), false, "" });
    out.push_back({ "separator last: the empty message", make(0, 2, kK - 1), true, "" });
    // The shortest padding allowed: bytes 2 to 9 are 8 bytes, the separator is at 10, and the 245
    // filler bytes left (256 - 11) are the message.
    out.push_back({ "padding of 8 bytes", make(0, 2, 10), true, std::string(kK - 11, 0x5A) });
    return out;
}

Bytes hashOf(int hashId, const Bytes& b)
{
    DataBuffer d;
    static const unsigned char empty = 0;
    // data() of an empty vector may be null, so empty input is hashed through a real address with
    // length 0.
    _vnHash::doHash(b.empty() ? &empty : b.data(), (int)b.size(), hashId, d);
    return vorntest::bytesOf(d);
}

Bytes mgf(int hashId, const Bytes& seed, unsigned len)
{
    DataBuffer d;
    LogNull log;
    // A failure here is recorded but does not stop the caller, which goes on with whatever d
    // holds.
    EXPECT_TRUE(Pkcs1::mgf1(0, hashId, seed.data(), (unsigned)seed.size(), len, d, log));
    return vorntest::bytesOf(d);
}

// EME-OAEP (RFC 8017 section 7.1.1) of db behind the leading byte y.
Bytes oaepBlock(int hashId, unsigned char y, const Bytes& db)
{
    size_t hLen = hashOf(hashId, {}).size();
    // A fixed seed in place of a random one gives the same blocks on every run.
    Bytes seed(hLen, 0xA7);
    Bytes maskedDb = db;
    // The order matters: the data block is masked from the plain seed first, then the seed from
    // the masked data block. Unmasking runs the other way round, so the seed mask has to come from
    // maskedDb and not from db.
    Bytes m = mgf(hashId, seed, (unsigned)db.size());
    for (size_t i = 0; i < db.size(); ++i)
        maskedDb[i] ^= m[i];
    Bytes sm = mgf(hashId, maskedDb, (unsigned)hLen);
    for (size_t i = 0; i < hLen; ++i)
        seed[i] ^= sm[i];
    // The leading byte is outside both masks, so it can be set wrong without disturbing the rest.
    // With SHA-1 the lengths add up to 1 + 20 + 235 = 256.
    return cat({ Bytes{ y }, seed, maskedDb });
}

// DB = lHash || PS || 01 || M, and each way to get it wrong.
std::vector<Block> oaepBlocks(int hashId)
{
    Bytes msg(kMessage.begin(), kMessage.end());
    Bytes lHash = hashOf(hashId, {});
    // 256 - 20 - 1 = 235 bytes for SHA-1, and 256 - 32 - 1 = 223 for SHA-256.
    size_t dbLen = kK - lHash.size() - 1;
    auto db = [&](const Bytes& h, unsigned char sep, const Bytes& m) {
        Bytes d = h;
        // Growing the hash with zeros makes the padding, and leaves room for the separator and
        // message to end exactly at dbLen. The message must be short enough that this never
        // shrinks d, or lHash would be cut.
        d.resize(dbLen - m.size() - 1, 0);
        d.push_back(sep);
        d.insert(d.end(), m.begin(), m.end());
        return d;
    };
    Bytes otherHash = lHash;
    otherHash[5] ^= 1;
    Bytes stray = db(lHash, 1, msg);
    // Falls in the zero padding ahead of the 01, so the first non-zero byte after lHash is 07.
    stray[lHash.size() + 3] = 0x07;
    Bytes allZero(dbLen, 0);
    std::copy(lHash.begin(), lHash.end(), allZero.begin());
    std::vector<Block> out;
    out.push_back({ "well formed", oaepBlock(hashId, 0, db(lHash, 1, msg)), true, kMessage });
    out.push_back({ "empty message", oaepBlock(hashId, 0, db(lHash, 1, {})), true, "" });
    out.push_back({ "leading byte 01", oaepBlock(hashId, 1, db(lHash, 1, msg)), false, "" });
    out.push_back({ "another lHash", oaepBlock(hashId, 0, db(otherHash, 1, msg)), false, "" });
    out.push_back({ "separator 02", oaepBlock(hashId, 0, db(lHash, 2, msg)), false, "" });
    out.push_back({ "a stray byte in the zero padding", oaepBlock(hashId, 0, stray), false, "" });
    out.push_back({ "no 01 at all", oaepBlock(hashId, 0, allZero), false, "" });
    // Two faults at once: the log must not depend on which one is noticed first.
    out.push_back({ "leading byte and lHash wrong", oaepBlock(hashId, 1, db(otherHash, 1, msg)), false, "" });
    return out;
}

class DecryptPadding : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingLog log;
        ASSERT_TRUE(loadKeyFile(fixture("rsa2048.pem"), m_key, true, log));
        ASSERT_TRUE(sh("openssl pkey -in '" + fixture("rsa2048.pem") + "' -pubout -out '" + m_s.path("pub.pem") +
                       "'"));
    }
    // Dereferences without a null check, relying on SetUp: when its key loading assertion fails,
    // the test body does not run.
    rsa_key& key() { return *m_key.getRsaKey_careful(); }

    // openssl's raw RSA public operation on the block.
    Bytes rawEncrypt(const Bytes& em)
    {
        writeText(m_s.path("em"), std::string(em.begin(), em.end()));
        // With no padding mode openssl takes the block as a bare number, which must be below the
        // modulus. A 2048-bit modulus starts with a byte of at least 0x80, so blocks starting with
        // 00 or 01 fit.
        EXPECT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey '" + m_s.path("pub.pem") +
                       "' -pkeyopt rsa_padding_mode:none -in '" + m_s.path("em") + "' -out '" + m_s.path("c") +
                       "'"));
        return vorntest::readFile(m_s.path("c"));
    }

    // Decrypts every block's ciphertext; the failures must all log the same
    // lines, with no decrypted byte among them.
    void check(const std::vector<Block>& blocks, int padding, int hashId)
    {
        // Log of the first block that fails, which every later failure in the same call must match
        // exactly.
        std::string firstFailure;
        for (const Block& b : blocks) {
            SCOPED_TRACE(b.name);
            ASSERT_EQ(b.em.size(), kK);
            Bytes c = rawEncrypt(b.em);
            ASSERT_EQ(c.size(), kK);
            RecordingLog log;
            DataBuffer out;
            bool ok = Rsa2::decryptAndUnpad(c.data(), kK, nullptr, 0, hashId, padding, false, key(), 1, true, out,
                                            log);
            EXPECT_EQ(ok, b.valid) << log.text;
            if (b.valid) {
                EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), b.message);
                continue;
            }
            EXPECT_EQ(out.getSize(), 0u);
            EXPECT_TRUE(log.has("E:The decrypted block is not validly padded.")) << log.text;
            if (firstFailure.empty())
                firstFailure = log.text;
            EXPECT_EQ(log.text, firstFailure);
            // Two hex digits stand for one byte, so this looks for bytes 10 to 25 of the padded
            // block.
            std::string emHex = vorntest::toHex(b.em);
            EXPECT_EQ(log.text.find(emHex.substr(20, 32)), std::string::npos) << "a decrypted byte in the log";
        }
        // Without a single refused block the comparison above would pass having compared nothing.
        EXPECT_FALSE(firstFailure.empty());
    }

    Scratch m_s;
    _vnPublicKey m_key;
};

}  // namespace

TEST_F(DecryptPadding, Pkcs1V15FailuresAreAlike)
{
    check(v15Blocks(), 1, 1);
    // openssl's own PKCS#1 v1.5 ciphertext.
    writeText(m_s.path("m"), kMessage);
    // No padding mode is given, so pkeyutl uses its default, PKCS#1 v1.5, with random padding in
    // place of the fixed filler.
    ASSERT_TRUE(sh("openssl pkeyutl -encrypt -pubin -inkey '" + m_s.path("pub.pem") + "' -in '" + m_s.path("m") +
                   "' -out '" + m_s.path("oc") + "'"));
    Bytes c = vorntest::readFile(m_s.path("oc"));
    RecordingLog log;
    DataBuffer out;
    ASSERT_TRUE(Rsa2::decryptAndUnpad(c.data(), (unsigned)c.size(), nullptr, 0, 1, 1, false, key(), 1, true, out, log));
    EXPECT_EQ(std::string((const char*)out.getData2(), out.getSize()), kMessage);
}

TEST_F(DecryptPadding, OaepFailuresAreAlike)
{
    for (int hashId : { 1, 7 }) {
        SCOPED_TRACE(hashId);
        // The well-formed block must stay first in the list, since blocks[0] is handed to openssl
        // below.
        std::vector<Block> blocks = oaepBlocks(hashId);
        check(blocks, 2, hashId);
        // openssl reads the well-formed block built here as OAEP too.
        Bytes c = rawEncrypt(blocks[0].em);
        writeText(m_s.path("oc"), std::string(c.begin(), c.end()));
        // The same digest is named for OAEP and for MGF1, as oaepBlock uses one hashId for both.
        std::string md = hashId == 1 ? "sha1" : "sha256";
        ASSERT_TRUE(sh("openssl pkeyutl -decrypt -inkey '" + fixture("rsa2048.pem") +
                       "' -pkeyopt rsa_padding_mode:oaep -pkeyopt rsa_oaep_md:" + md + " -pkeyopt rsa_mgf1_md:" + md +
                       " -in '" + m_s.path("oc") + "' -out '" + m_s.path("od") + "'"));
        EXPECT_EQ(readText(m_s.path("od")), kMessage);
    }
}

// The public RSA object: the same single message, whatever the fault, and
// none of the texts that named the failed check.
TEST_F(DecryptPadding, RsaObjectSaysOnlyThatThePaddingIsWrong)
{
    VnRsa rsa;
    ASSERT_TRUE(rsa.ImportPrivateKey(readText(fixture("rsa2048.pem")).c_str())) << rsa.lastErrorText();
    for (bool oaep : { false, true }) {
        rsa.put_OaepPadding(oaep);
        std::vector<Block> blocks = oaep ? oaepBlocks(1) : v15Blocks();
        for (const Block& b : blocks) {
            if (b.valid)
                continue;
            SCOPED_TRACE(b.name);
            Bytes c = rawEncrypt(b.em);
            VnByteData in, out;
            in.append2(c.data(), c.size());
            EXPECT_FALSE(rsa.DecryptBytes(in, true, out));
            std::string text = rsa.lastErrorText();
            EXPECT_NE(text.find("The decrypted block is not validly padded."), std::string::npos) << text;
            // Only these exact spellings are looked for, so a new or reworded text naming a check
            // has to be added here to be caught.
            for (const char* told : { "block type", "PS length", "ps_len", "leading zero", "hash mismatch",
                                      "0x01 byte" })
                EXPECT_EQ(text.find(told), std::string::npos) << told << "\n" << text;
        }
    }
}
