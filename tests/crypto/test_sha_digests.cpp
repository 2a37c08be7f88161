// SHA-1 and SHA-2 engines: the FIPS 180-4 examples through every form,
// padding boundaries, forking, the RFC 2289 fold and the inert variants.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "DigestVectors.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/Sha1.h"
#include "crypto/Sha2.h"

namespace {

using Kat = vorntest::DigestKat;
using vorntest::loadDigestKat;

std::string hex(const unsigned char* p, size_t n) { return vorntest::toHex(p, n); }
std::string hex(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }
const unsigned char* bytesOf(const std::string& s) { return (const unsigned char*)s.data(); }

// Hashes one message through the streaming calls, cut by feedPieces into pieces of the given size.
// The tests compare the result with a known digest or with another cut of the same message.
std::string sha1Pieces(const unsigned char* p, size_t n, size_t piece)
{
    Sha1 s;
    // The constructor alone is not enough for Sha1. Without this call the digest comes out wrong,
    // as WithoutInitializeTheDigestIsNotSha1 shows.
    s.initialize();
    vorntest::feedPieces(p, n, piece, [&s](const unsigned char* q, unsigned len) { s.process(q, len); });
    unsigned char d[20];
    s.finalize(d);
    return hex(d, 20);
}

// The same for Sha2, which needs no initialize call because its constructor takes the variant. The
// buffer has room for the longest digest, 64 bytes, and digestLen() tells how much of it was
// written, 20 bytes for variant 160.
std::string sha2Pieces(int bits, const unsigned char* p, size_t n, size_t piece)
{
    Sha2 s(bits);
    vorntest::feedPieces(p, n, piece, [&s](const unsigned char* q, unsigned len) { s.AddData((const char*)q, len); });
    unsigned char d[64];
    s.FinalDigest((char*)d);
    return hex(d, (size_t)s.digestLen());
}

// One-call digest of each SHA-2 variant, selected by bits.
struct Sha2OneCall {
    // Function pointers let one loop run the same checks on each variant. Variant 160 has no row
    // here, so the tests reach it through sha2Pieces, or through createSha160.
    int bits;
    const char* alg;
    bool (*bytes)(const unsigned char*, unsigned, DataBuffer&);
    bool (*db)(const DataBuffer&, DataBuffer&);
    bool (*set)(_vnBufferSet&, DataBuffer&);
};
const Sha2OneCall kSha2[] = {
    { 256, "sha256", Sha2::calcSha256_bytes, Sha2::calcSha256, Sha2::calcSha256_bufferSet },
    { 384, "sha384", Sha2::calcSha384_bytes, Sha2::calcSha384, Sha2::calcSha384_bufferSet },
    { 512, "sha512", Sha2::calcSha512_bytes, Sha2::calcSha512, Sha2::calcSha512_bufferSet },
};

}  // namespace

TEST(Sha1, FipsExamplesThroughEveryForm)
{
    auto kats = loadDigestKat("sha1");
    // An exact count, so that a vector file which is absent or cut short fails here rather than
    // letting the loop pass with nothing checked.
    ASSERT_EQ(kats.size(), 5u);
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        DataBuffer out;
        // An empty message goes in as a null pointer with length 0, which must still give the
        // digest of the empty message.
        Sha1::sha1_bytes(k.message.empty() ? nullptr : bytesOf(k.message), (unsigned)k.message.size(), out);
        EXPECT_EQ(hex(out), k.digest) << "sha1_bytes";

        DataBuffer in;
        in.append(k.message.data(), (unsigned)k.message.size());
        // The one-call forms append to their output, so it has to be emptied before each form or
        // the hex would hold two digests.
        out.clear();
        Sha1::sha1_db(in, out);
        EXPECT_EQ(hex(out), k.digest) << "sha1_db";

        // This form gets its text from a plain C string, so a vector with a zero byte inside would
        // be cut short here.
        StringBuffer sb(k.message.c_str());
        out.clear();
        Sha1::sha1_sb(sb, out);
        EXPECT_EQ(hex(out), k.digest) << "sha1_sb";

        _vnBufferSet set;
        // The split point is a third of the length: 1 for a three-byte message and 0 for an empty
        // one.
        vorntest::splitIntoSet(k.message, k.message.size() / 3, set);
        out.clear();
        Sha1::sha1_bufferSet(set, out);
        EXPECT_EQ(hex(out), k.digest) << "sha1_bufferSet";

        EXPECT_EQ(sha1Pieces(bytesOf(k.message), k.message.size(), 1), k.digest) << "byte by byte";

        // The variant-160 face of Sha2 computes the same thing.
        EXPECT_EQ(sha2Pieces(160, bytesOf(k.message), k.message.size(), 0), k.digest) << "Sha2(160)";
        // Seven does not divide the 64-byte block: nine pieces make 63 bytes and the tenth
        // straddles the edge, so one call has to fill a block and buffer the rest.
        EXPECT_EQ(sha2Pieces(160, bytesOf(k.message), k.message.size(), 7), k.digest) << "Sha2(160) pieces";
    }
}

// A set to which no buffer was added is still a message of length zero, so the padding block must
// be hashed and a full digest written.
TEST(Sha1, EmptyBufferSetGivesEmptyMessageDigest)
{
    _vnBufferSet set;
    DataBuffer out;
    Sha1::sha1_bufferSet(set, out);
    EXPECT_EQ(hex(out), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, OneCallDigestsAppend)
{
    DataBuffer out;
    // A marker byte already in the output. The expected string is this aa followed by the 20-byte
    // digest, so a call that overwrote or cleared the buffer would fail.
    out.append("\xAA", 1);
    Sha1::sha1_bytes((const unsigned char*)"abc", 3, out);
    EXPECT_EQ(hex(out), "aaa9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, FinalizeWithNullLeavesTheMessageRunning)
{
    Sha1 s;
    s.initialize();
    s.process((const unsigned char*)"ab", 2);
    // If a null output padded or reset the state, the "c" added next would no longer complete
    // "abc" and the last digest would differ.
    s.finalize((unsigned char*)nullptr);
    s.process((const unsigned char*)"c", 1);
    // A null pointer with a nonzero length, and a valid pointer with length 0, must both add
    // nothing, neither to the data nor to the length that is hashed at the end.
    s.process(nullptr, 10);
    s.process((const unsigned char*)"x", 0);
    DataBuffer out;
    s.finalize(out, false);
    EXPECT_EQ(hex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, WithoutInitializeTheDigestIsNotSha1)
{
    Sha1* s = Sha1::createNewObject();
    ASSERT_NE(s, nullptr);
    s->process((const unsigned char*)"abc", 3);
    DataBuffer out;
    s->finalize(out, false);
    // The uninitialized object still writes 20 bytes, so the size alone does not tell a caller
    // that initialize was left out.
    EXPECT_EQ(out.getSize(), 20u);
    EXPECT_NE(hex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");

    // initialize also restarts an object that has already been finalized: nothing of the earlier
    // run may reach the second digest.
    s->initialize();
    s->process((const unsigned char*)"abc", 3);
    out.clear();
    s->finalize(out, false);
    EXPECT_EQ(hex(out), "a9993e364706816aba3e25717850c26c9cd0d89d");
    delete s;
}

// RFC 2289 fold: h0^h2^h4 then h1^h3, each little-endian. Checked against
// words computed from the plain digest of the same message.
TEST(Sha1, FoldAppendsEightBytesFromTheDigestWords)
{
    const char* messages[] = { "", "abc", "This is a test.TeSt" };
    for (const char* m : messages) {
        SCOPED_TRACE(m);
        DataBuffer plain;
        Sha1::sha1_bytes((const unsigned char*)m, (unsigned)strlen(m), plain);
        ASSERT_EQ(plain.getSize(), 20u);
        const unsigned char* p = plain.getData2();
        // SHA-1 writes its words big-endian, so the bytes a9 99 3e 36 that open the digest of
        // "abc" read back as 0xa9993e36.
        auto word = [p](int i) {
            return ((uint32_t)p[4 * i] << 24) | ((uint32_t)p[4 * i + 1] << 16) | ((uint32_t)p[4 * i + 2] << 8) |
                   p[4 * i + 3];
        };
        // For "abc", a9993e36 ^ ba3e2571 ^ 9cd0d89d gives f0 = 8f77c3da, and 4706816a ^ 7850c26c
        // gives f1 = 3f564306. Low byte first, the fold is da c3 77 8f 06 43 56 3f.
        uint32_t f0 = word(0) ^ word(2) ^ word(4), f1 = word(1) ^ word(3);
        unsigned char expect[8];
        for (int k = 0; k < 4; ++k) {
            expect[k] = (unsigned char)(f0 >> (8 * k));
            expect[4 + k] = (unsigned char)(f1 >> (8 * k));
        }

        Sha1 s;
        s.initialize();
        s.process((const unsigned char*)m, (unsigned)strlen(m));
        DataBuffer out;
        // One byte ahead of the fold proves that finalize appends: the size must be 1 + 8, and the
        // comparison starts after the marker.
        out.append("\x01", 1);
        s.finalize(out, true);
        ASSERT_EQ(out.getSize(), 9u);
        EXPECT_EQ(vorntest::toHex(out.getData2() + 1, 8), hex(expect, 8));
    }
}

// RFC 2289 appendix A: pass phrase "This is a test." with seed "TeSt"
// (lower-cased before hashing), count 0, folds to BB9E6AE1979D8FF4.
TEST(Sha1, FoldMatchesRfc2289Vector)
{
    Sha1 s;
    s.initialize();
    // The seed comes first, 4 bytes, then the 15 bytes of the pass phrase, which makes 19. Count 0
    // means the first fold is the answer, with no further hashing.
    s.process((const unsigned char*)"testThis is a test.", 19);
    DataBuffer out;
    s.finalize(out, true);
    EXPECT_EQ(hex(out), "bb9e6ae1979d8ff4");
}

TEST(Sha1, ForkCarriesBufferedBytes)
{
    std::string prefix(70, 'q');  // one block compressed, 6 bytes buffered
    std::string rest = "tail bytes";
    Sha1 first;
    first.initialize();
    first.process(bytesOf(prefix), (unsigned)prefix.size());
    Sha1 fork;
    fork.copyFrom(first);

    DataBuffer forkOut, expectPrefix;
    // The fork is finalized before the original goes on. If the two shared a buffer or state, the
    // fork's padding would spoil the digest of the original below.
    fork.finalize(forkOut, false);
    Sha1::sha1_bytes(bytesOf(prefix), (unsigned)prefix.size(), expectPrefix);
    EXPECT_EQ(hex(forkOut), hex(expectPrefix));

    first.process(bytesOf(rest), (unsigned)rest.size());
    DataBuffer firstOut, expectAll;
    first.finalize(firstOut, false);
    std::string all = prefix + rest;
    Sha1::sha1_bytes(bytesOf(all), (unsigned)all.size(), expectAll);
    EXPECT_EQ(hex(firstOut), hex(expectAll));
}

TEST(Sha2, FipsExamplesThroughEveryForm)
{
    for (const Sha2OneCall& v : kSha2) {
        auto kats = loadDigestKat(v.alg);
        ASSERT_EQ(kats.size(), 5u) << v.alg;
        for (const Kat& k : kats) {
            SCOPED_TRACE(std::string(v.alg) + " " + k.name);
            DataBuffer out;
            // The SHA-2 one-call forms report success as a bool, so each result is checked along
            // with the digest. As for SHA-1, the empty message is passed as null.
            EXPECT_TRUE(v.bytes(k.message.empty() ? nullptr : bytesOf(k.message), (unsigned)k.message.size(), out));
            EXPECT_EQ(hex(out), k.digest) << "bytes";

            DataBuffer in;
            in.append(k.message.data(), (unsigned)k.message.size());
            out.clear();
            EXPECT_TRUE(v.db(in, out));
            EXPECT_EQ(hex(out), k.digest) << "DataBuffer";

            _vnBufferSet set;
            vorntest::splitIntoSet(k.message, k.message.size() / 2, set);
            out.clear();
            EXPECT_TRUE(v.set(set, out));
            EXPECT_EQ(hex(out), k.digest) << "bufferSet";

            EXPECT_EQ(sha2Pieces(v.bits, bytesOf(k.message), k.message.size(), 1), k.digest) << "byte by byte";
        }
    }
}

TEST(Sha2, OneCallDigestsAppend)
{
    for (const Sha2OneCall& v : kSha2) {
        DataBuffer out, alone;
        out.append("\x5A\x5A", 2);
        EXPECT_TRUE(v.bytes((const unsigned char*)"abc", 3, out));
        EXPECT_TRUE(v.bytes((const unsigned char*)"abc", 3, alone));
        EXPECT_EQ(hex(out), "5a5a" + hex(alone)) << v.alg;
    }
}

// Lengths on both sides of the point where the length field no longer fits
// in the last block, for the 64- and the 128-byte block.
TEST(Sha2, PaddingBoundaries)
{
    struct Case {
        int bits;
        std::vector<size_t> lengths;
    };
    // Padding needs one byte plus the length field, 8 bytes for the 64-byte block and 16 for the
    // 128-byte one. So 55 + 9 = 64 and 111 + 17 = 128 just fit, while 56 and 112 spill into
    // another block. The same happens one block later at 119 and 120, and at 239 and 240.
    const Case cases[] = {
        { 160, { 55, 56, 63, 64, 65, 119, 120 } },
        { 256, { 55, 56, 63, 64, 65, 119, 120 } },
        { 384, { 111, 112, 127, 128, 129, 239, 240 } },
        { 512, { 111, 112, 127, 128, 129, 239, 240 } },
    };
    for (const Case& c : cases) {
        for (size_t len : c.lengths) {
            std::string msg(len, 'x');
            // The running alphabet replaces the fill because 26 does not divide the block size:
            // bytes taken from the wrong place change the digest, which a message of equal bytes
            // could hide.
            for (size_t i = 0; i < len; ++i)
                msg[i] = (char)('a' + i % 26);
            // The reference is the engine's own digest with a piece size of 0, so this test proves
            // that the cuts agree with each other. The known-answer tests above tie the values to
            // the standard.
            std::string whole = sha2Pieces(c.bits, bytesOf(msg), len, 0);
            EXPECT_EQ(sha2Pieces(c.bits, bytesOf(msg), len, 1), whole) << c.bits << " len " << len;
            EXPECT_EQ(sha2Pieces(c.bits, bytesOf(msg), len, 17), whole) << c.bits << " len " << len;
            if (c.bits == 160) {
                // Variant 160 is also held against the separate Sha1 class, which must pad at the
                // same lengths.
                EXPECT_EQ(sha1Pieces(bytesOf(msg), len, 0), whole) << "Sha1 len " << len;
                EXPECT_EQ(sha1Pieces(bytesOf(msg), len, 13), whole) << "Sha1 len " << len;
            }
        }
    }
}

TEST(Sha2, FinalDigestLeavesTheObjectReadyForTheNextMessage)
{
    for (const Sha2OneCall& v : kSha2) {
        Sha2* s = Sha2::createNewObject(v.bits);
        ASSERT_NE(s, nullptr);
        unsigned char d[64];
        DataBuffer expect;
        v.bytes((const unsigned char*)"abc", 3, expect);

        // No Reset between the two messages: FinalDigest itself has to restore the starting state,
        // or the second digest would depend on the first message.
        s->AddData("first message", 13);
        s->FinalDigest((char*)d);
        s->AddData("abc", 3);
        s->FinalDigest((char*)d);
        EXPECT_EQ(hex(d, (size_t)s->digestLen()), hex(expect)) << v.alg << " after FinalDigest";

        // 200 bytes are three 64-byte blocks and 8 over, or one 128-byte block and 72 over. Reset
        // therefore has to drop compressed state as well as buffered bytes.
        std::string junk(200, 'j');
        s->AddData(junk.data(), (unsigned)junk.size());
        s->Reset();
        s->AddData("abc", 3);
        s->FinalDigest((char*)d);
        EXPECT_EQ(hex(d, (size_t)s->digestLen()), hex(expect)) << v.alg << " after Reset";
        VornObject::deleteObject(s);
    }
}

TEST(Sha2, CreateCopyForksARunningDigest)
{
    for (const Sha2OneCall& v : kSha2) {
        SCOPED_TRACE(v.alg);
        // 150 leaves 22 bytes over for either block size, 2 * 64 + 22 and 128 + 22, so the copy
        // must carry the chaining state, the buffer and the length.
        std::string prefix(150, 'p');  // buffered bytes for both block sizes
        std::string rest(77, 'r');
        Sha2* s = Sha2::createNewObject(v.bits);
        ASSERT_NE(s, nullptr);
        s->AddData(prefix.data(), (unsigned)prefix.size());
        Sha2* copy = s->createCopy();
        ASSERT_NE(copy, nullptr);

        unsigned char d[64];
        // Finishing the copy first shows that it is independent: the original still has to take
        // the rest and give the digest of all 227 bytes.
        copy->FinalDigest((char*)d);
        DataBuffer expectPrefix;
        v.bytes(bytesOf(prefix), (unsigned)prefix.size(), expectPrefix);
        EXPECT_EQ(hex(d, (size_t)copy->digestLen()), hex(expectPrefix));

        s->AddData(rest.data(), (unsigned)rest.size());
        s->FinalDigest((char*)d);
        std::string all = prefix + rest;
        DataBuffer expectAll;
        v.bytes(bytesOf(all), (unsigned)all.size(), expectAll);
        EXPECT_EQ(hex(d, (size_t)s->digestLen()), hex(expectAll));

        VornObject::deleteObject(copy);
        VornObject::deleteObject(s);
    }
}

TEST(Sha2, CreatorsMakeTheirVariant)
{
    struct Case {
        const char* name;
        Sha2* (*create)();
        const char* abc;
    };
    const Case cases[] = {
        { "160", Sha2::createSha160, "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "256", Sha2::createSha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "384", Sha2::createSha384,
          "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
        { "512", Sha2::createSha512,
          "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
          "454d4423643ce80e2a9ac94fa54ca49f" },
    };
    for (const Case& c : cases) {
        Sha2* s = c.create();
        ASSERT_NE(s, nullptr) << c.name;
        s->AddData("abc", 3);
        unsigned char d[64];
        s->FinalDigest((char*)d);
        // Comparing the whole hex string checks the length too: digestLen() must be 20, 32, 48 or
        // 64 for the variant the creator made.
        EXPECT_EQ(hex(d, (size_t)s->digestLen()), c.abc) << c.name;
        VornObject::deleteObject(s);
    }
}

TEST(Sha2, UnknownVariantIsInert)
{
    // 224 is a real SHA-2 size but is not one this class makes, so it is treated like the nonsense
    // values: an object is returned, yet it hashes nothing.
    const int variants[] = { 0, 224, -1, 1 };
    for (int bits : variants) {
        Sha2* s = Sha2::createNewObject(bits);
        ASSERT_NE(s, nullptr) << bits;
        s->AddData("abc", 3);
        s->Reset();
        unsigned char d[64];
        // The fill pattern makes any write visible. FinalDigest must leave all 64 bytes alone, in
        // line with the digestLen() of 0.
        memset(d, 0xEE, sizeof(d));
        s->FinalDigest((char*)d);
        for (unsigned char b : d)
            ASSERT_EQ(b, 0xEE) << "variant " << bits << " wrote output";
        EXPECT_EQ(s->digestLen(), 0);
        VornObject::deleteObject(s);
    }
}
