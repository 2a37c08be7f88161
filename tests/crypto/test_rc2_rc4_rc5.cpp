// RC2, RC4 and RC5: RFC 2268, RFC 6229 and the RC5-32/12/16 examples;
// openssl on random data for RC2 and RC4; RC2 chunks against one-shot for
// every cut and RC4 pieces against one call; key clamping and length errors.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CipherChunks.h"
#include "CryptoVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/VornArc4.h"
#include "crypto/VornRc2.h"
#include "crypto/VornRc5.h"

using vorntest::bytesOf;
using vorntest::fieldBytes;
using vorntest::fillBuffer;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

// Prepares an engine for one message. Mode 1 is ECB and mode 0 is CBC, as the openssl names below
// pair them; an empty iv stands for eight zero bytes. Tests that use CBC call this again before
// each message, so that chaining begins at the IV.
void setUpRc2(VornRc2& rc2, const Bytes& key, unsigned eff, int mode, const Bytes& iv, int scheme)
{
    DataBuffer k, ivb;
    rc2.PrepareKey(fillBuffer(k, key), (unsigned)key.size(), eff);
    rc2.setMode(mode);
    rc2.setPadding(scheme);
    rc2.setIV(fillBuffer(ivb, iv.empty() ? Bytes(8, 0) : iv));
}

// Runs one whole message through an RC2 or RC5 engine, takes ownership of the result and checks
// that the input kept its size. A null result comes back as the two bytes DE AD, so a refusal
// cannot pass for a valid empty output.
template <class Engine>
Bytes oneShot(Engine& e, const Bytes& in, bool encrypt, RecordingLog& log)
{
    DataBuffer db;
    fillBuffer(db, in);
    std::unique_ptr<DataBuffer> r(encrypt ? e.encrypt(db, log) : e.decrypt(db, log));
    EXPECT_EQ(db.getSize(), in.size());
    return r ? bytesOf(*r) : Bytes{0xDE, 0xAD};
}

// Uses a new engine per call, so the keystream starts at offset 0 each time. Zero bytes as data
// return the keystream itself.
Bytes rc4Stream(const Bytes& key, const Bytes& data)
{
    VornArc4 rc4;
    DataBuffer k, in;
    rc4.PrepareKey(fillBuffer(k, key), (unsigned)key.size());
    std::unique_ptr<DataBuffer> r(rc4.encryptOrDecrypt(fillBuffer(in, data)));
    return r ? bytesOf(*r) : Bytes();
}

}  // namespace

TEST(Rc2KnownAnswer, Rfc2268Vectors)
{
    int n = 0;
    // Records have seven fields: 0 names the case, 1 the algorithm, 3 the key, 5 the plaintext and
    // 6 the ciphertext. For RC2 the effective key bits follow the colon, so "rc2:64" gives 64.
    for (const auto& r : vorntest::loadVectorRecords("crypto/cipher_kat.txt", 7)) {
        if (r[1].compare(0, 4, "rc2:") != 0)
            continue;
        SCOPED_TRACE(r[0]);
        unsigned eff = (unsigned)std::stoi(r[1].substr(4));
        Bytes key = fieldBytes(r[3]), pt = fieldBytes(r[5]), ct = fieldBytes(r[6]);
        RecordingLog log;
        VornRc2 rc2;
        // With scheme 3 a plaintext of whole blocks gains no padding block, so the output can
        // equal the published ciphertext. ECB keeps no chain, so one setup serves both directions.
        setUpRc2(rc2, key, eff, 1, {}, 3);
        EXPECT_EQ(toHex(oneShot(rc2, pt, true, log)), toHex(ct));
        EXPECT_EQ(toHex(oneShot(rc2, ct, false, log)), toHex(pt));
        ++n;
    }
    // The count keeps the test from passing when the file holds no matching records.
    EXPECT_EQ(n, 8);
}

TEST(Rc2KnownAnswer, OpensslOnRandomData)
{
    // OpenSSL 3 offers RC2 only through its legacy provider, so a machine without it skips the
    // comparison.
    if (!vorntest::haveOpensslLegacy())
        GTEST_SKIP() << "openssl legacy provider not available";
    struct Alg {
        const char* name;
        size_t keyLen;
        int mode;
    };
    const Alg algs[] = {{"rc2-ecb", 16, 1}, {"rc2-cbc", 16, 0}, {"rc2-40-cbc", 5, 0}, {"rc2-64-cbc", 8, 0}};
    // Each key, IV and plaintext takes its own seed, so the data varies between cases but is the
    // same on every run.
    unsigned seed = 90;
    for (const Alg& a : algs) {
        // The lengths sit around the 8-byte block: 1 pads to 8, 8 gains a whole block and becomes
        // 16, 9 also becomes 16, and 100 becomes 104.
        for (size_t len : {1, 8, 9, 100}) {
            SCOPED_TRACE(std::string(a.name) + " " + std::to_string(len));
            Bytes key = vorntest::randomBytes(a.keyLen, seed++), iv = vorntest::randomBytes(8, seed++);
            Bytes pt = vorntest::randomBytes(len, seed++);
            bool ok = false;
            Bytes ref = vorntest::opensslLegacyEnc(std::string("-") + a.name + " -K " + toHex(key) +
                                                       (a.mode == 1 ? "" : " -iv " + toHex(iv)),
                                                   pt, &ok);
            ASSERT_TRUE(ok);
            RecordingLog log;
            VornRc2 rc2;
            // The effective key length follows the key size, as the openssl names imply: 5 bytes
            // give the 40 bits of rc2-40-cbc.
            setUpRc2(rc2, key, (unsigned)a.keyLen * 8, a.mode, iv, 0);
            EXPECT_EQ(toHex(oneShot(rc2, pt, true, log)), toHex(ref));
            // Set up again so that decryption chains from the IV and not from where the encryption
            // ended.
            setUpRc2(rc2, key, (unsigned)a.keyLen * 8, a.mode, iv, 0);
            EXPECT_EQ(toHex(oneShot(rc2, ref, false, log)), toHex(pt));
        }
    }
}

TEST(Rc2Chunks, EveryCutMatchesOneShot)
{
    Bytes key = vorntest::randomBytes(16, 3), iv = vorntest::randomBytes(8, 4);
    RecordingLog log;
    for (int mode : {0, 1}) {
        // 40 is a whole number of blocks and 45 leaves 5 bytes over; both encrypt to 48, once with
        // a full padding block and once with 3 bytes.
        for (size_t len : {40, 45}) {
            Bytes pt = vorntest::randomBytes(len, (unsigned)(len + mode));
            VornRc2 rc2;
            setUpRc2(rc2, key, 128, mode, iv, 0);
            Bytes ct = oneShot(rc2, pt, true, log);
            // First and middle chunks must be multiples of 8 bytes, hence the block size given
            // here; a remainder can only go into the last chunk, which adds the padding.
            for (const auto& cut : vorntest::blockCuts(pt.size(), 8)) {
                setUpRc2(rc2, key, 128, mode, iv, 0);
                DataBuffer state;
                Bytes got = vorntest::runChunks(
                    pt, cut, [&](DataBuffer& c) { return rc2.encryptFirstChunk(c, state, log); },
                    [&](DataBuffer& c) { return rc2.encryptMiddleChunk(c, state, log); },
                    [&](DataBuffer& c) { return rc2.encryptLastChunk(c, state, log); });
                ASSERT_EQ(toHex(got), toHex(ct)) << mode << "/" << len;
            }
            for (const auto& cut : vorntest::blockCuts(ct.size(), 8)) {
                setUpRc2(rc2, key, 128, mode, iv, 0);
                // Decryption carries its chain between calls in one 8-byte block, where encryption
                // uses a DataBuffer. The array has no value yet, so the first-chunk call must
                // precede the others.
                unsigned char chain[8];
                Bytes got = vorntest::runChunks(
                    ct, cut, [&](DataBuffer& c) { return rc2.decryptFirstChunk(c, chain, log); },
                    [&](DataBuffer& c) { return rc2.decryptMiddleChunk(c, chain, log); },
                    [&](DataBuffer& c) { return rc2.decryptLastChunk(c, chain, log); });
                ASSERT_EQ(toHex(got), toHex(pt)) << mode << "/" << len;
            }
        }
    }
    EXPECT_TRUE(log.errors.empty());
}

TEST(Rc2Edges, KeyClampingAndLengthErrors)
{
    VornRc2 rc2;
    DataBuffer k;
    Bytes key = vorntest::randomBytes(200, 5);
    struct Case {
        unsigned bytes, eff;
        int wantBytes, wantEff;
    };
    // Key bytes are held to 1..128, so 0 becomes 1 and 200 becomes 128. Effective bits of 0 and
    // 5000 both become 1024, while 1 stays. The two limits are independent: a 5-byte key keeps
    // 1024 bits although it holds only 40.
    for (Case c : {Case{0, 0, 1, 1024}, Case{200, 5000, 128, 1024}, Case{16, 1, 16, 1}, Case{5, 1024, 5, 1024}}) {
        rc2.PrepareKey(fillBuffer(k, key), c.bytes, c.eff);
        EXPECT_EQ(rc2.get_KeyLengthInBytes(), c.wantBytes);
        EXPECT_EQ(rc2.get_EffectiveKeyLength(), c.wantEff);
    }
    // Missing key bytes count as zero.
    Bytes k5 = vorntest::randomBytes(5, 6), k16 = k5;
    // Key a passes 5 bytes but claims 16; key b spells out the 11 zeros. Equal ciphertexts show
    // that both expand to the same key.
    k16.resize(16, 0);
    VornRc2 a, b;
    RecordingLog log;
    a.PrepareKey(fillBuffer(k, k5), 16, 128);
    b.PrepareKey(fillBuffer(k, k16), 16, 128);
    a.setMode(1);
    b.setMode(1);
    Bytes pt = vorntest::randomBytes(16, 7);
    EXPECT_EQ(toHex(oneShot(a, pt, true, log)), toHex(oneShot(b, pt, true, log)));

    // Padding and length rules.
    EXPECT_EQ(oneShot(a, Bytes(8, 1), true, log).size(), 16u);
    // Input of 7 bytes holds no whole block, and decrypt answers with an empty buffer, not null:
    // null would arrive here as two bytes.
    EXPECT_TRUE(oneShot(a, Bytes(7, 1), false, log).empty());
    DataBuffer twelve, state;
    fillBuffer(twelve, Bytes(12, 2));
    EXPECT_EQ(a.encryptFirstChunk(twelve, state, log), nullptr);
    EXPECT_TRUE(log.has("E:RC2 first chunk should be a multiple of 8 bytes."));
    EXPECT_EQ(a.encryptMiddleChunk(twelve, state, log), nullptr);
    EXPECT_TRUE(log.has("E:RC2 middle chunk should be a multiple of 8 bytes."));
    // Under scheme 9 nothing pads 12 bytes up to 16, so the last chunk and the one-shot call,
    // which otherwise accept any length, now refuse it too.
    a.setPadding(9);
    EXPECT_EQ(a.encryptLastChunk(twelve, state, log), nullptr);
    EXPECT_TRUE(log.has("E:RC2 last chunk should be a multiple of 8 bytes."));
    EXPECT_EQ(a.encrypt(twelve, log), nullptr);
    EXPECT_TRUE(log.has("E:RC2 padding must be a multiple of 8."));
    // The four refused calls must leave the caller's input at its size.
    EXPECT_EQ(twelve.getSize(), 12u);
}

TEST(Rc4KnownAnswer, Rfc6229KeystreamAtEveryOffset)
{
    int n = 0;
    for (const auto& r : vorntest::loadVectorRecords("crypto/rc4_kat.txt", 4)) {
        SCOPED_TRACE(r[0]);
        Bytes key = fieldBytes(r[1]);
        size_t off = (size_t)std::stoul(r[2]);
        // RC4 cannot jump ahead, so the stream is made from its start and only the 16 bytes from
        // off onwards are compared.
        Bytes stream = rc4Stream(key, Bytes(off + 16, 0));
        EXPECT_EQ(toHex(Bytes(stream.begin() + off, stream.end())), r[3]);
        if (off == 1536) {
            // Discarding 1536 bytes starts the keystream there.
            VornArc4 rc4;
            DataBuffer k, in;
            rc4.PrepareKey(fillBuffer(k, key), (unsigned)key.size());
            ASSERT_TRUE(rc4.stir1536());
            std::unique_ptr<DataBuffer> out(rc4.encryptOrDecrypt(fillBuffer(in, Bytes(16, 0))));
            EXPECT_EQ(vorntest::hexOf(*out), r[3]);
        }
        ++n;
    }
    EXPECT_EQ(n, 252);
}

TEST(Rc4Stream, PiecesOfEverySizeAndOpenssl)
{
    Bytes key = vorntest::randomBytes(16, 8), data = vorntest::randomBytes(300, 9);
    Bytes whole = rc4Stream(key, data);
    // One engine serves all pieces, so its state must carry over between calls. With pieces of 7,
    // the 300 bytes make 42 full pieces and a last one of 6.
    for (size_t piece : {1, 2, 3, 7, 16, 100}) {
        VornArc4 rc4;
        DataBuffer k;
        rc4.PrepareKey(fillBuffer(k, key), 16);
        Bytes got;
        for (size_t off = 0; off < data.size(); off += piece) {
            DataBuffer in;
            in.append(data.data() + off, (unsigned)std::min(piece, data.size() - off));
            std::unique_ptr<DataBuffer> r(rc4.encryptOrDecrypt(in));
            ASSERT_NE(r, nullptr);
            Bytes b = bytesOf(*r);
            got.insert(got.end(), b.begin(), b.end());
        }
        ASSERT_EQ(toHex(got), toHex(whole)) << piece;
    }
    // Encrypting twice with the same keystream cancels out; this needs the stream to restart,
    // which rc4Stream's new engine provides.
    EXPECT_EQ(toHex(rc4Stream(key, whole)), toHex(data)) << "the same call decrypts";
    if (vorntest::haveOpensslLegacy()) {
        bool ok = false;
        Bytes ref = vorntest::opensslLegacyEnc("-rc4 -K " + toHex(key), data, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(toHex(whole), toHex(ref));
    }
    // Key length clamping: 0 is one byte, more than 256 is 256.
    VornArc4 rc4;
    DataBuffer k;
    // The reported length is the clamped argument and not the size of k, which holds 16 bytes
    // throughout.
    rc4.PrepareKey(fillBuffer(k, key), 0);
    EXPECT_EQ(rc4.get_KeyLengthInBytes(), 1);
    rc4.PrepareKey(k, 1000);
    EXPECT_EQ(rc4.get_KeyLengthInBytes(), 256);
    DataBuffer empty;
    std::unique_ptr<DataBuffer> e(rc4.encryptOrDecrypt(empty));
    // Empty input gives an empty buffer, so callers can still tell it from a null failure.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->getSize(), 0u);
}

TEST(Rc5KnownAnswer, PublishedExamplesAndCbc)
{
    int n = 0;
    RecordingLog log;
    for (const auto& r : vorntest::loadVectorRecords("crypto/cipher_kat.txt", 7)) {
        if (r[1] != "rc5")
            continue;
        SCOPED_TRACE(r[0]);
        Bytes key = fieldBytes(r[3]), pt = fieldBytes(r[5]), ct = fieldBytes(r[6]);
        VornRc5 rc5;
        DataBuffer k;
        // No round count is passed, so these examples also pin the default one.
        rc5.PrepareKey(fillBuffer(k, key));
        rc5.setMode(1);
        rc5.setPadding(3);
        EXPECT_EQ(toHex(oneShot(rc5, pt, true, log)), toHex(ct));
        EXPECT_EQ(toHex(oneShot(rc5, ct, false, log)), toHex(pt));
        ++n;
    }
    EXPECT_EQ(n, 5);
    // CBC with padding round-trips and chains from the IV.
    VornRc5 rc5;
    DataBuffer k, iv;
    // The second argument is the round count here, not the key length as it is for RC2 and RC4.
    rc5.PrepareKey(fillBuffer(k, vorntest::randomBytes(16, 1)), 16);
    EXPECT_EQ(rc5.get_Rounds(), 16);
    Bytes ivb = vorntest::randomBytes(8, 2), pt = vorntest::randomBytes(37, 3);
    rc5.setIV(fillBuffer(iv, ivb));
    // No mode is set, so this depends on CBC being the default. 37 bytes pad to 40.
    Bytes ct = oneShot(rc5, pt, true, log);
    EXPECT_EQ(ct.size(), 40u);
    // The IV is set again because encryption has moved the chain on; without it the first block
    // would not decrypt to the plaintext.
    rc5.setIV(iv);
    EXPECT_EQ(toHex(oneShot(rc5, ct, false, log)), toHex(pt));
    // As with RC2, scheme 9 adds no padding, so 37 bytes are refused with null and an error line.
    rc5.setPadding(9);
    DataBuffer odd;
    fillBuffer(odd, pt);
    EXPECT_EQ(rc5.encrypt(odd, log), nullptr);
    EXPECT_TRUE(log.has("E:RC5 input must be a multiple of 8 bytes."));
}
