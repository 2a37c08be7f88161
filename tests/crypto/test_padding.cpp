// Padding: the two random pad makers, and every scheme as the AES engine
// applies and removes it.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/RandomPad.h"
#include "crypto/Rijndael2.h"
#include "frame/LogBase.h"

TEST(RandomPad, Fips81PadLengthsAndLastByte)
{
    const struct {
        unsigned length, block, want;
    } cases[] = {{15, 16, 1}, {16, 16, 16}, {0, 16, 16}, {17, 16, 15}, {7, 8, 1}, {9, 8, 7}, {8, 8, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.block));
        unsigned char pad[16];
        unsigned padLen = 999;
        makePadFips81(pad, c.length, padLen, c.block);
        ASSERT_EQ(padLen, c.want);
        EXPECT_EQ(pad[padLen - 1], c.want);
    }
}

TEST(RandomPad, RandomPadLengths)
{
    const struct {
        unsigned length, block, want;
    } cases[] = {{16, 16, 0}, {0, 16, 0}, {17, 16, 15}, {31, 16, 1}, {3, 8, 5}, {8, 8, 0}};
    for (const auto& c : cases) {
        unsigned char pad[16];
        unsigned padLen = 999;
        makeRandomPad(pad, c.length, padLen, c.block);
        EXPECT_EQ(padLen, c.want) << c.length << "/" << c.block;
    }
}

// The filler bytes come from the random source: they change from call to
// call and are not stuck at one value.
TEST(RandomPad, FillerBytesAreRandom)
{
    std::set<std::string> fips, rnd;
    std::set<unsigned char> values;
    for (int i = 0; i < 50; ++i) {
        unsigned char pad[16];
        unsigned padLen = 0;
        makePadFips81(pad, 0, padLen, 16);
        fips.insert(vorntest::toHex(pad, 15));
        values.insert(pad, pad + 15);
        makeRandomPad(pad, 1, padLen, 16);
        rnd.insert(vorntest::toHex(pad, padLen));
    }
    EXPECT_EQ(fips.size(), 50u);
    EXPECT_EQ(rnd.size(), 50u);
    EXPECT_GT(values.size(), 200u);
}

// Each scheme through the engine: the ciphertext length, and what the
// caller's buffer and the decrypted result look like afterwards.
TEST(PaddingSchemes, AppliedAndRemovedByTheEngine)
{
    LogNull log;
    const struct {
        const char* name;
        int scheme;
        unsigned len;
        unsigned ctLen;       // ciphertext bytes
        unsigned inAfter;     // caller's buffer after encryption: never padded
        unsigned plainAfter;  // decrypted result
    } cases[] = {
        {"pkcs-aligned", PAD_SCHEME_PKCS, 16, 32, 16, 16},
        {"pkcs-short", PAD_SCHEME_PKCS, 15, 16, 15, 15},
        {"fips81-aligned", PAD_SCHEME_FIPS81, 32, 48, 32, 32},
        {"fips81-short", PAD_SCHEME_FIPS81, 3, 16, 3, 3},
        {"random-aligned", PAD_SCHEME_RANDOM, 16, 16, 16, 16},
        {"random-short", PAD_SCHEME_RANDOM, 17, 32, 17, 32},
        {"zeros-aligned", PAD_SCHEME_ZEROS, 16, 16, 16, 16},
        {"zeros-short", PAD_SCHEME_ZEROS, 5, 16, 5, 16},
        {"spaces-short", PAD_SCHEME_SPACES, 20, 32, 20, 32},
        {"unknown-scheme", 9, 32, 32, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rijndael2 aes;
        std::vector<unsigned char> key(16, 0x42);
        aes.setKeyLength(128);
        aes.setSecretKey2(key.data(), 16);
        aes.paddingScheme = c.scheme;
        std::vector<unsigned char> pt(c.len);
        for (unsigned i = 0; i < c.len; ++i) pt[i] = static_cast<unsigned char>('a' + i % 26);
        DataBuffer in;
        in.append(pt.data(), c.len);
        std::unique_ptr<DataBuffer> ct(aes.encrypt(in, log));
        ASSERT_TRUE(ct);
        EXPECT_EQ(ct->getSize(), c.ctLen);
        EXPECT_EQ(in.getSize(), c.inAfter);
        std::unique_ptr<DataBuffer> back(aes.decrypt(*ct, log));
        ASSERT_TRUE(back);
        ASSERT_EQ(back->getSize(), c.plainAfter);
        EXPECT_EQ(vorntest::toHex(back->getData2(), c.len), vorntest::toHex(pt));
        if (c.scheme == PAD_SCHEME_ZEROS && c.len % 16) {
            EXPECT_EQ(back->getData2()[c.plainAfter - 1], 0);
        }
        if (c.scheme == PAD_SCHEME_SPACES) {
            EXPECT_EQ(back->getData2()[c.plainAfter - 1], ' ');
        }
    }
}

TEST(PaddingSchemes, RemovalDropsWhatTheLastByteSays)
{
    LogNull log;
    DataBuffer db;
    db.append("0123456789ABCDE\x05", 16);
    db.unpadAfterDecryption(PAD_SCHEME_PKCS, 16, log);
    EXPECT_EQ(db.getSize(), 11u);
    db.clear();
    db.append("abc\x40", 4);
    db.unpadAfterDecryption(PAD_SCHEME_PKCS, 16, log);
    EXPECT_EQ(db.getSize(), 0u) << "more than the buffer empties it";
}
