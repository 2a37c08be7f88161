// RIPEMD-128/160/256/320 and HAVAL: the published test messages fed at once
// and in pieces, padding at the block edges, the append and reset rules,
// openssl for RIPEMD-160 on random data, and HAVAL's file and source forms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DigestVectors.h"
#include "OpensslPeer.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/Haval2.h"
#include "crypto/Ripemd128.h"
#include "crypto/Ripemd160.h"
#include "crypto/Ripemd256.h"
#include "crypto/Ripemd320.h"
#include "io/MemoryDataSource.h"

using vorntest::feedPieces;
using vorntest::hexOf;
using vorntest::loadDigestKat;
using vorntest::toHex;

namespace {

// The pointer lasts only as long as the string. bytes("abc") builds a temporary std::string that
// lives to the end of the full expression, so pass it straight to a call and do not keep it.
const unsigned char* bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Takes the streaming path (initialize, process per piece, finalize) on a fresh object, so nothing
// carries over between runs. Callers use the piece 0 result as the reference that divided feeds
// must equal.
template <class R>
std::string ripemdPieces(const std::string& msg, size_t piece)
{
    R r;
    r.initialize();
    feedPieces(bytes(msg), msg.size(), piece, [&](const unsigned char* p, unsigned n) { r.process(p, n); });
    DataBuffer out;
    r.finalize(out);
    return hexOf(out);
}

// Returns void because ASSERT_EQ leaves the function with a plain return. That ends only this
// helper, so the calling test still goes on to the next member.
template <class R>
void checkRipemdFamilyMember(const char* alg, size_t digestLen)
{
    auto kats = loadDigestKat(alg);
    ASSERT_EQ(kats.size(), 9u) << alg;
    for (const auto& k : kats) {
        SCOPED_TRACE(std::string(alg) + " " + k.name);
        // For a million-byte message this repeats piece 0 instead of making a million one-byte
        // calls.
        size_t maxPiece = k.message.size() > 100000 ? 0 : 1;  // byte by byte except for a million
        // Against the 64-byte block, 7 steps over the first edge (63, then 70), 64 fills the block
        // exactly, and 65 fills it with one byte left to buffer.
        for (size_t piece : {(size_t)0, maxPiece, (size_t)7, (size_t)64, (size_t)65})
            EXPECT_EQ(ripemdPieces<R>(k.message, piece), k.digest) << "piece " << piece;
        DataBuffer in, out;
        in.append(k.message.data(), (unsigned)k.message.size());
        R r;
        // No initialize here: digestBytes has to set the start state itself, unlike process, which
        // relies on the caller for it.
        r.digestBytes(in.getData2(), in.getSize(), out);
        EXPECT_EQ(out.getSize(), digestLen);
        EXPECT_EQ(hexOf(out), k.digest);
    }
}

}  // namespace

TEST(RipemdKnownAnswer, PublishedMessagesInEveryMember)
{
    checkRipemdFamilyMember<Ripemd128>("ripemd128", 16);
    checkRipemdFamilyMember<Ripemd160>("ripemd160", 20);
    checkRipemdFamilyMember<Ripemd256>("ripemd256", 32);
    checkRipemdFamilyMember<Ripemd320>("ripemd320", 40);
}

// An object hashes twice into the same buffer, so a call that did not start afresh would give a
// wrong second digest, and one that cleared its output would lose the bytes before it.
TEST(RipemdKnownAnswer, NamedOneShotFormsAppend)
{
    StringBuffer sb;
    sb.append("abc");
    DataBuffer db;
    db.append("abc", 3);
    DataBuffer out;
    out.appendStr("x");
    Ripemd128 r128;
    r128.ripemd128_sb(sb, out);
    r128.ripemd128_db(db, out);
    // 78 is the "x" put in first; the 16-byte digest of "abc" follows twice, once from the
    // StringBuffer and once from the DataBuffer, 33 bytes in all.
    EXPECT_EQ(hexOf(out), "78c14a12199c66e4ba84636b0f69144c77c14a12199c66e4ba84636b0f69144c77");
    Ripemd160 r160;
    DataBuffer o160;
    r160.ripemd160_bytes(bytes("abc"), 3, o160);
    r160.ripemd160_sb(sb, o160);
    EXPECT_EQ(hexOf(o160), std::string("8eb208f7e05d987a9b044a8e98c6b087f15a0bfc") +
                               "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    Ripemd256 r256;
    DataBuffer o256;
    r256.ripemd256_db(db, o256);
    EXPECT_EQ(hexOf(o256), "afbd6e228b9d8cbbcef5ca2d03e6dba10ac0bc7dcbe4680e1e42d2e975459b65");
    Ripemd320 r320;
    DataBuffer o320;
    r320.ripemd320_sb(sb, o320);
    EXPECT_EQ(hexOf(o320), "de4c01b3054f8930a79d09ae738e92301e5a17085beffdc1b8d116713e74f82fa942d64cdbc4682d");
}

TEST(RipemdEdges, OpensslRipemd160AroundBlockEdges)
{
    if (!vorntest::haveOpensslTool())
        GTEST_SKIP() << "openssl not available";
    // Lengths where the finish needs one block or two, and random longer data.
    for (size_t n : {55, 56, 57, 63, 64, 65, 119, 120, 1000, 4097}) {
        // The finish adds at least one padding byte and an 8-byte length. 55 + 1 + 8 = 64 fits in
        // one block, while 56 needs a second; 119 and 120 are the same pair one block further on.
        SCOPED_TRACE(n);
        std::vector<unsigned char> v = vorntest::randomBytes(n, (unsigned)n);
        bool ok = false;
        std::vector<unsigned char> ref = vorntest::runOpenssl("dgst -ripemd160 -binary -out {out} {in}", v, &ok);
        ASSERT_TRUE(ok);
        std::string msg(v.begin(), v.end());
        EXPECT_EQ(ripemdPieces<Ripemd160>(msg, 0), toHex(ref));
        EXPECT_EQ(ripemdPieces<Ripemd160>(msg, 13), toHex(ref));
    }
}

// Compares each class with itself, so it checks the buffering and not the digest values, which
// rest on the published messages. It covers the 256 and 320 variants, which the openssl test
// leaves out.
TEST(RipemdEdges, EveryMemberAgreesAcrossBlockEdges)
{
    for (size_t n : {55, 56, 57, 63, 64, 65, 128}) {
        std::string msg(n, 'q');
        for (size_t piece : {1, 5, 63})
            EXPECT_EQ(ripemdPieces<Ripemd128>(msg, piece), ripemdPieces<Ripemd128>(msg, 0)) << n;
        EXPECT_EQ(ripemdPieces<Ripemd256>(msg, 3), ripemdPieces<Ripemd256>(msg, 0)) << n;
        EXPECT_EQ(ripemdPieces<Ripemd320>(msg, 3), ripemdPieces<Ripemd320>(msg, 0)) << n;
    }
}

TEST(RipemdEdges, StartRequiresInitializeAndNullFeedIsIgnored)
{
    // Constructed without initialize: no valid chaining words yet.
    Ripemd160 fresh;
    fresh.process(bytes("abc"), 3);
    DataBuffer bad;
    fresh.finalize(bad);
    EXPECT_NE(hexOf(bad), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    Ripemd160 r;
    r.initialize();
    // Neither this nor the zero-length feed may touch the state: counting the 10 bytes, for
    // example, would alter the length in the final padding and so the digest.
    r.process(nullptr, 10);
    r.process(bytes("abc"), 0);
    r.process(bytes("abc"), 3);
    DataBuffer good;
    r.finalize(good);
    EXPECT_EQ(hexOf(good), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    Ripemd320* heap = Ripemd320::createNewObject();
    ASSERT_NE(heap, nullptr);
    delete heap;
}

TEST(RipemdEdges, DataSourceAppendsAndCopies)
{
    std::vector<unsigned char> v = vorntest::randomBytes(45000, 3);
    MemoryDataSource mem;
    mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
    RecordingLog log;
    DataBuffer out, copy;
    out.appendStr("k");
    Ripemd256 r;
    // The digest goes after the "k" (6b in hex) already in out, while copy receives the bytes read
    // from the source.
    ASSERT_TRUE(r.digestDataSource(mem, nullptr, log, out, &copy));
    EXPECT_EQ(vorntest::bytesOf(copy), v);
    std::string msg(v.begin(), v.end());
    EXPECT_EQ(hexOf(out), "6b" + ripemdPieces<Ripemd256>(msg, 0));
    // A source that was never given memory reads as an empty stream: the call succeeds with the
    // digest of the empty message. The null last argument asks for no copy.
    MemoryDataSource empty;
    DataBuffer e;
    ASSERT_TRUE(r.digestDataSource(empty, nullptr, log, e, nullptr));
    EXPECT_EQ(hexOf(e), "02ba4c4e5f8ecd1877fc52d64d30e37a2d9774fb1e5d026380ae0168e3c5522d");
}

// ---------------------------------------------------------------- HAVAL

namespace {

// Passes and output size are set before haval_start. The 32-byte array fits the largest size, and
// only bits / 8 bytes are read back: 224 bits gives 28 bytes, or 56 hex digits.
std::string havalHex(int passes, int bits, const std::string& msg, size_t piece)
{
    Haval2 h;
    h.m_numPasses = passes;
    h.setNumBits(bits);
    h.haval_start();
    feedPieces(bytes(msg), msg.size(), piece, [&](const unsigned char* p, unsigned n) { h.haval_hash(p, n); });
    unsigned char d[32];
    h.haval_end(d);
    return toHex(d, (size_t)bits / 8);
}

}  // namespace

TEST(HavalKnownAnswer, EveryPassCountAndOutputSize)
{
    int seen = 0;
    for (int passes = 3; passes <= 5; ++passes) {
        for (int bits = 128; bits <= 256; bits += 32) {
            std::string alg = "haval" + std::to_string(passes) + "-" + std::to_string(bits);
            auto kats = loadDigestKat(alg);
            ASSERT_EQ(kats.size(), 6u) << alg;
            for (const auto& k : kats) {
                SCOPED_TRACE(alg + " " + k.name);
                EXPECT_EQ(havalHex(passes, bits, k.message, 0), k.digest);
                EXPECT_EQ(havalHex(passes, bits, k.message, 1), k.digest);
                Haval2 h;
                h.m_numPasses = passes;
                h.setNumBits(bits);
                unsigned char d[32];
                h.haval_data(k.message.data(), (unsigned)k.message.size(), d);
                EXPECT_EQ(toHex(d, (size_t)bits / 8), k.digest);
                ++seen;
            }
        }
    }
    // 3 pass counts times 5 sizes times 6 messages make 90, so a loop that ran short would show
    // here.
    EXPECT_EQ(seen, 90);
}

TEST(HavalEdges, PiecesOfEverySizeAndPaddingEdges)
{
    std::vector<unsigned char> v = vorntest::randomBytes(700, 21);
    std::string msg(v.begin(), v.end());
    std::string whole = havalHex(5, 224, msg, 0);
    for (size_t piece = 1; piece <= 300; ++piece)
        ASSERT_EQ(havalHex(5, 224, msg, piece), whole) << piece;
    // From 118 buffered bytes the padding runs into a second block.
    for (size_t n : {117, 118, 119, 127, 128, 129, 245, 246, 247}) {
        // 117 bytes, one padding byte and a 10-byte tail of parameters and length make 128, one
        // full block; 118 bytes make 129 and need another. 245 and 246 are the same pair after a
        // first block.
        std::string m = msg.substr(0, n);
        EXPECT_EQ(havalHex(4, 160, m, 1), havalHex(4, 160, m, 0)) << n;
        // One byte less must change the digest. This catches a last byte dropped at an edge by
        // both feeds alike, which the line above would let through.
        EXPECT_NE(havalHex(4, 160, m, 0), havalHex(4, 160, msg.substr(0, n - 1), 0)) << n;
    }
}

TEST(HavalEdges, DefaultsNullArgumentsAndForms)
{
    // A default engine is HAVAL-256 with 3 passes.
    Haval2 def;
    EXPECT_EQ(def.getNumBits(), 256);
    EXPECT_EQ(def.m_numPasses, 3);
    unsigned char d[32];
    def.haval_string("abc", d);
    EXPECT_EQ(toHex(d, 32), havalHex(3, 256, "abc", 0));

    // haval_end with no digest feeds no padding: the engine goes on.
    Haval2 h;
    h.haval_start();
    h.haval_hash(bytes("ab"), 2);
    h.haval_end(nullptr);
    h.haval_hash(bytes("c"), 1);
    h.haval_end(d);
    EXPECT_EQ(toHex(d, 32), havalHex(3, 256, "abc", 0));

    // Null data with length 0 is the empty message; with a length, nothing.
    unsigned char e[32];
    std::memset(e, 0xAB, sizeof(e));
    h.haval_data(nullptr, 0, e);
    EXPECT_EQ(toHex(e, 32), "4f6938531f0bc8991f62da7bbd6f7de3fad44562b8c6f4ebf146d5b4e46f7c17");
    std::memset(e, 0xAB, sizeof(e));
    // The 0xAB fill must outlast both calls: null data with length 5 and a null string leave the
    // output unwritten, whereas length 0 above gave a real digest.
    h.haval_data(nullptr, 5, e);
    h.haval_string(nullptr, e);
    EXPECT_EQ(e[0], 0xAB);
}

TEST(HavalEdges, FileAndSourceForms)
{
    std::string dir = vorntest::makeTempDir("haval");
    std::vector<unsigned char> v = vorntest::randomBytes(50000, 8);
    std::string path = dir + "/data.bin";
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(v.data(), 1, v.size(), f);
    fclose(f);
    std::string msg(v.begin(), v.end());
    std::string want = havalHex(4, 192, msg, 0);

    Haval2 h;
    h.m_numPasses = 4;
    h.setNumBits(192);
    unsigned char d[32];
    // haval_file2 returns 0 for success and 1 for the missing file, the reverse of the true that
    // haval_dataSource returns for success.
    EXPECT_EQ(h.haval_file2(path.c_str(), d), 0);
    EXPECT_EQ(toHex(d, 24), want);
    // Without this refill d would still hold the digest from the call above, and a failing call
    // that wrote the same bytes would go unseen.
    std::memset(d, 0x5A, sizeof(d));
    EXPECT_EQ(h.haval_file2((dir + "/missing.bin").c_str(), d), 1);
    EXPECT_EQ(d[0], 0x5A) << "nothing written for a missing file";

    MemoryDataSource mem;
    mem.initializeMemSource((const char*)v.data(), (unsigned)v.size());
    RecordingLog log;
    ASSERT_TRUE(h.haval_dataSource(mem, d, nullptr, log));
    EXPECT_EQ(toHex(d, 24), want);
    vorntest::removeTree(dir);
}
