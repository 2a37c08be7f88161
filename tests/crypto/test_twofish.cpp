// Twofish: the authors' known-answer tables for 128-, 192- and 256-bit
// keys, CBC as chained ECB blocks, chunked calls against one-shot for every
// cut, and the engine's key, IV, padding and byte-swap rules.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CipherChunks.h"
#include "CryptoVectors.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/PassPhrase.h"
#include "crypto/TwoFish.h"

using vorntest::bytesOf;
using vorntest::fieldBytes;
using vorntest::fillBuffer;
using vorntest::toHex;

namespace {

using Bytes = std::vector<unsigned char>;

// Gives an engine its key, mode and padding. The tests use scheme 3 where whole blocks must come
// out at their own length, and scheme 0 where padding is added and removed. No IV is set here, so
// CBC starts from the default one unless the test sets its own.
void setUp(TwoFish& tf, const Bytes& key, int bits, bool ecb, int scheme)
{
    DataBuffer k;
    tf.setKeyLength(bits);
    tf.setSecretKey(fillBuffer(k, key));
    if (ecb)
        tf.setModeECB();
    else
        tf.setModeCBC();
    tf.setPadding(scheme);
}

Bytes oneShot(TwoFish& tf, const Bytes& in, bool encrypt)
{
    RecordingLog log;
    DataBuffer db;
    fillBuffer(db, in);
    std::unique_ptr<DataBuffer> r(encrypt ? tf.encrypt2(db, log) : tf.decrypt2(db, log));
    EXPECT_EQ(bytesOf(db), in) << "the caller's data is unchanged";
    // The caller owns the returned buffer. A null result turns into the bytes DE AD, so a failed
    // call is not mistaken for one that gave an empty buffer, which some tests expect.
    return r ? bytesOf(*r) : Bytes{0xDE, 0xAD};
}

}  // namespace

TEST(TwofishKnownAnswer, AuthorsTables)
{
    int n = 0;
    // The table is shared with other ciphers. Of the seven fields, 0 names the record, 1 the
    // cipher, and 3, 5 and 6 hold key, plaintext and ciphertext in hex.
    for (const auto& r : vorntest::loadVectorRecords("crypto/cipher_kat.txt", 7)) {
        if (r[1] != "twofish")
            continue;
        SCOPED_TRACE(r[0]);
        Bytes key = fieldBytes(r[3]), pt = fieldBytes(r[5]), ct = fieldBytes(r[6]);
        TwoFish tf;
        // The key length follows from the record: 16, 24 or 32 bytes give 128, 192 or 256 bits.
        // ECB with scheme 3 keeps each result as long as its input.
        setUp(tf, key, (int)key.size() * 8, true, 3);
        EXPECT_EQ(toHex(oneShot(tf, pt, true)), toHex(ct));
        EXPECT_EQ(toHex(oneShot(tf, ct, false)), toHex(pt));
        ++n;
    }
    // Guards against a table that lost records or a cipher name that no longer matches, either of
    // which would let the loop pass while checking less.
    EXPECT_EQ(n, 149);
}

TEST(TwofishModes, CbcIsChainedEcbFromTheIv)
{
    Bytes key = vorntest::randomBytes(32, 1), iv = vorntest::randomBytes(16, 2);
    Bytes pt = vorntest::randomBytes(80, 3);
    for (int bits : {128, 192, 256}) {
        TwoFish ecb, cbc;
        setUp(ecb, key, bits, true, 3);
        setUp(cbc, key, bits, false, 3);
        DataBuffer ivb;
        cbc.setIV(fillBuffer(ivb, iv));
        // Builds the CBC result by hand: each plaintext block is XORed with the ciphertext block
        // before it, the IV for the first, and then encrypted alone in ECB.
        Bytes want, prev = iv;
        for (size_t off = 0; off < pt.size(); off += 16) {
            Bytes block(pt.begin() + off, pt.begin() + off + 16);
            for (int i = 0; i < 16; ++i)
                block[i] ^= prev[i];
            prev = oneShot(ecb, block, true);
            want.insert(want.end(), prev.begin(), prev.end());
        }
        EXPECT_EQ(toHex(oneShot(cbc, pt, true)), toHex(want)) << bits;
        EXPECT_EQ(toHex(oneShot(cbc, want, false)), toHex(pt)) << bits;
    }
}

TEST(TwofishChunks, EveryCutMatchesOneShot)
{
    Bytes key = vorntest::randomBytes(32, 4);
    RecordingLog log;
    for (bool ecb : {false, true}) {
        // 80 bytes are five whole blocks, 83 leave 3 over, so the last chunk has to pad both a
        // full and a partial ending.
        for (size_t len : {80, 83}) {
            SCOPED_TRACE(std::to_string(ecb) + "/" + std::to_string(len));
            Bytes pt = vorntest::randomBytes(len, (unsigned)len);
            TwoFish tf;
            setUp(tf, key, 256, ecb, 0);
            Bytes ct = oneShot(tf, pt, true);
            for (const auto& cut : vorntest::blockCuts(pt.size(), 16)) {
                // Encryption carries its chaining state between calls in a DataBuffer, decryption
                // in a plain 16-byte array. Both are new for each cut, and the array starts unset,
                // so the first chunk must fill it before a middle or last chunk reads it.
                DataBuffer chain;
                Bytes got = vorntest::runChunks(
                    pt, cut, [&](DataBuffer& c) { return tf.encryptFirstChunk(c, chain, log); },
                    [&](DataBuffer& c) { return tf.encryptMiddleChunk(c, chain, log); },
                    [&](DataBuffer& c) { return tf.encryptLastChunk(c, chain, log); });
                ASSERT_EQ(toHex(got), toHex(ct));
            }
            for (const auto& cut : vorntest::blockCuts(ct.size(), 16)) {
                unsigned char chain[16];
                Bytes got = vorntest::runChunks(
                    ct, cut, [&](DataBuffer& c) { return tf.decryptFirstChunk(c, chain, log); },
                    [&](DataBuffer& c) { return tf.decryptMiddleChunk(c, chain, log); },
                    [&](DataBuffer& c) { return tf.decryptLastChunk(c, chain, log); });
                ASSERT_EQ(toHex(got), toHex(pt));
            }
        }
    }
}

TEST(TwofishKeys, LengthsPaddingOfKeysAndDefaultIv)
{
    TwoFish tf;
    struct Case {
        int in, out;
    };
    // A length is raised to the next size Twofish has, so 129 becomes 192 and 193 becomes 256.
    // Zero gives the smallest, and anything beyond 256 stays at 256. The return value is the
    // length in effect.
    for (Case c : {Case{0, 128}, Case{128, 128}, Case{129, 192}, Case{192, 192}, Case{193, 256}, Case{1000, 256}})
        EXPECT_EQ(tf.setKeyLength(c.in), c.out) << c.in;

    Bytes pt = vorntest::randomBytes(32, 5);
    Bytes k16 = vorntest::randomBytes(16, 6), k32 = k16;
    // The same 16 bytes followed by 16 zeros: with the length set to 256 bits, both engines must
    // end up with one and the same key.
    k32.resize(32, 0);
    TwoFish a, b;
    setUp(a, k16, 256, true, 3);
    setUp(b, k32, 256, true, 3);
    EXPECT_EQ(toHex(oneShot(a, pt, true)), toHex(oneShot(b, pt, true))) << "short key zero-padded";
    Bytes k40 = vorntest::randomBytes(40, 7), k40cut(k40.begin(), k40.begin() + 32);
    setUp(a, k40, 256, true, 3);
    setUp(b, k40cut, 256, true, 3);
    EXPECT_EQ(toHex(oneShot(a, pt, true)), toHex(oneShot(b, pt, true))) << "long key cut";

    // Never given an IV: CBC from the default IV. An 8-byte IV is zero-filled.
    TwoFish d1, d2;
    setUp(d1, k16, 128, false, 3);
    setUp(d2, k16, 128, false, 3);
    DataBuffer iv;
    d2.setIV(fillBuffer(iv, Bytes(TwoFish::kDefaultIv, TwoFish::kDefaultIv + 16)));
    EXPECT_EQ(toHex(oneShot(d1, pt, true)), toHex(oneShot(d2, pt, true)));
    Bytes iv8 = vorntest::randomBytes(8, 8), iv16 = iv8;
    iv16.resize(16, 0);
    d1.setIV(fillBuffer(iv, iv8));
    d2.setIV(fillBuffer(iv, iv16));
    EXPECT_EQ(toHex(oneShot(d1, pt, true)), toHex(oneShot(d2, pt, true)));

    // A pass-phrase key is the 32-byte PassPhrase key.
    TwoFish p1, p2;
    // Neither engine is given a length, mode or padding, so both run on the same constructor
    // defaults and can differ only in the key.
    p1.setKeyByNullTerminated("secret");
    DataBuffer ppk;
    PassPhrase::str2Key("secret", ppk);
    p2.setSecretKey(ppk);
    EXPECT_EQ(toHex(oneShot(p1, pt, true)), toHex(oneShot(p2, pt, true)));
}

TEST(TwofishEdges, PaddingByteSwapAndNullChain)
{
    Bytes key = vorntest::randomBytes(16, 9);
    TwoFish tf;
    setUp(tf, key, 128, false, 0);
    Bytes sixteen = vorntest::randomBytes(16, 10);
    // Scheme 0 adds a whole block to input that already fills its blocks, 16 to 32, so that
    // unpadding always has a count to read.
    EXPECT_EQ(oneShot(tf, sixteen, true).size(), 32u);
    // Empty input is the exception: no padding block is made. The result is an empty buffer, not
    // null, since oneShot would turn null into two bytes.
    EXPECT_TRUE(oneShot(tf, {}, true).empty());
    tf.setPadding(3);
    EXPECT_EQ(oneShot(tf, sixteen, true).size(), 16u);

    // Byte swap applies after unpadding: 01..06 comes out 04 03 02 01 06 05.
    tf.setPadding(0);
    Bytes six = {1, 2, 3, 4, 5, 6};
    // Encrypted before the swap is switched on, so only the decryption is affected. The four-byte
    // group is reversed, and so are the two bytes left over.
    Bytes ct = oneShot(tf, six, true);
    tf.setByteSwap(true);
    EXPECT_EQ(toHex(oneShot(tf, ct, false)), "040302010605");
    tf.setByteSwap(false);

    // A last byte above the length empties the result.
    Bytes bad = vorntest::randomBytes(16, 11);
    // Scheme 3 encrypts the block as it stands, with 0xFF at the end. Decrypting under scheme 0
    // then reads 255 as the pad count, more than the 16 bytes there are.
    bad.back() = 0xFF;
    tf.setPadding(3);
    Bytes badCt = oneShot(tf, bad, true);
    tf.setPadding(0);
    EXPECT_TRUE(oneShot(tf, badCt, false).empty());

    // Decryption chunks without a chain array chain from zero after the first.
    tf.setPadding(3);
    Bytes pt = vorntest::randomBytes(48, 12);
    Bytes full = oneShot(tf, pt, true);
    RecordingLog log;
    Bytes got = vorntest::runChunks(
        full, {16, 16, 16}, [&](DataBuffer& c) { return tf.decryptFirstChunk(c, nullptr, log); },
        [&](DataBuffer& c) { return tf.decryptMiddleChunk(c, nullptr, log); },
        [&](DataBuffer& c) { return tf.decryptLastChunk(c, nullptr, log); });
    ASSERT_EQ(got.size(), 48u);
    // The first chunk still starts from the IV and is right. Later blocks are XORed with zero
    // instead of the ciphertext before them, so the 32 bytes after it differ from the plaintext.
    EXPECT_EQ(toHex(Bytes(got.begin(), got.begin() + 16)), toHex(Bytes(pt.begin(), pt.begin() + 16)));
    EXPECT_NE(toHex(Bytes(got.begin() + 16, got.end())), toHex(Bytes(pt.begin() + 16, pt.end())));

    // Input that is not whole blocks: only the whole blocks are processed.
    Bytes odd = vorntest::randomBytes(21, 13);
    tf.setPadding(9);
    // 21 bytes are one block and 5 over. With padding set to 9 nothing is added, and the 5 bytes
    // are dropped in both directions.
    EXPECT_EQ(oneShot(tf, odd, true).size(), 16u);
    EXPECT_EQ(oneShot(tf, odd, false).size(), 16u);
    // A middle chunk with no first chunk builds the schedule itself.
    TwoFish fresh;
    setUp(fresh, key, 128, true, 3);
    DataBuffer chain, in;
    // In ECB the blocks do not depend on each other, so the empty chain is no obstacle and the
    // result must equal a one-shot call with the same key.
    std::unique_ptr<DataBuffer> r(fresh.encryptMiddleChunk(fillBuffer(in, sixteen), chain, log));
    ASSERT_NE(r, nullptr);
    TwoFish ref;
    setUp(ref, key, 128, true, 3);
    EXPECT_EQ(toHex(bytesOf(*r)), toHex(oneShot(ref, sixteen, true)));
}
