// MD2, MD4 and MD5 engines: the RFC test suites through every one-shot form,
// incremental feeding in arbitrary pieces, forking and the small helpers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "DigestVectors.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnBufferSet.h"
#include "crypto/Md2.h"
#include "crypto/Md4.h"
#include "crypto/Md5.h"

namespace {

using Kat = vorntest::DigestKat;
using vorntest::loadDigestKat;

// Runs the MD2, MD4 and MD5 engines through the stored RFC suites, then checks them against
// themselves for input that is split, unaligned or forked. An engine goes from reset through any
// number of updates to one final call, and the one-shot forms do all of that in a single call. The
// piece helpers hide the different interfaces and return hex, so tests can compare plain strings.
// Md5 and Md4 finish into a 16-byte array, while Md2 and md4_db append to a DataBuffer, which is
// why that buffer is cleared or new before a digest is compared whole.
std::string hex(const unsigned char* p, size_t n) { return vorntest::toHex(p, n); }
std::string hex(const DataBuffer& db) { return vorntest::toHex(db.getData2(), db.getSize()); }

// The pointer is valid only while the string lives and is not changed.
const unsigned char* bytesOf(const std::string& s) { return (const unsigned char*)s.data(); }

// A deterministic, non-repeating byte pattern.
std::vector<unsigned char> pattern(size_t n)
{
    std::vector<unsigned char> v(n);
    uint32_t x = 0x12345678;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps modulo 2^32. The top byte is taken because the low bits of
        // such a generator repeat quickly: the lowest one just alternates.
        x = x * 1103515245u + 12345u;
        v[i] = (unsigned char)(x >> 24);
    }
    return v;
}

// Runs one engine over data fed in pieces of `piece` bytes (0: one call).
using PieceDigest = std::function<std::string(const unsigned char*, size_t, size_t)>;

// MD4 and MD5 share their interface: initialize, update, a 16-byte final.
template <class Md>
std::string mdPieces(const unsigned char* p, size_t n, size_t piece)
{
    Md m;
    m.initialize();
    // The lambda holds the engine by reference, so all pieces go into the same running digest.
    vorntest::feedPieces(p, n, piece, [&m](const unsigned char* q, unsigned len) { m.update(q, len); });
    unsigned char d[16];
    m.final(d);
    return hex(d, 16);
}

std::string md5Pieces(const unsigned char* p, size_t n, size_t piece) { return mdPieces<Md5>(p, n, piece); }

std::string md4Pieces(const unsigned char* p, size_t n, size_t piece) { return mdPieces<Md4>(p, n, piece); }

std::string md2Pieces(const unsigned char* p, size_t n, size_t piece)
{
    Md2 m;
    m.initialize();
    vorntest::feedPieces(p, n, piece, [&m](const unsigned char* q, unsigned len) { m.process(q, len); });
    // finalize appends, so a new buffer is needed for the hex to be the digest alone.
    DataBuffer out;
    m.finalize(out);
    return hex(out);
}

}  // namespace

TEST(Md5, Rfc1321SuiteThroughEveryOneShotForm)
{
    auto kats = loadDigestKat("md5");
    // Each RFC suite has seven messages; a vector file that loads short fails here instead of
    // testing less.
    ASSERT_EQ(kats.size(), 7u);
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        // One engine serves all the one-shot forms below with no initialize in between, so each
        // form has to reset it first.
        Md5 m;
        unsigned char d[16];

        // The empty message goes in as a null pointer with length 0, which must still give the
        // digest of empty input.
        m.digestBytes(k.message.empty() ? nullptr : bytesOf(k.message), (unsigned)k.message.size(), d);
        EXPECT_EQ(hex(d, 16), k.digest) << "digestBytes";

        // Built from a C string, so this form can only carry messages without a zero byte.
        StringBuffer sb(k.message.c_str());
        m.digestString(sb, d);
        EXPECT_EQ(hex(d, 16), k.digest) << "digestString";

        DataBuffer db;
        db.append(k.message.data(), (unsigned)k.message.size());
        m.digestData(db, d);
        EXPECT_EQ(hex(d, 16), k.digest) << "digestData";

        // The message split over three ranges, one of them empty.
        _vnBufferSet set;
        // "abc" gives half = 1 and the ranges "a", nothing, "bc". The middle range has a null
        // pointer, which is allowed with length 0.
        size_t half = k.message.size() / 2;
        set.m_data[0] = bytesOf(k.message);
        set.m_len[0] = (uint32_t)half;
        set.m_data[1] = nullptr;
        set.m_len[1] = 0;
        set.m_data[2] = bytesOf(k.message) + half;
        set.m_len[2] = (uint32_t)(k.message.size() - half);
        set.m_count = 3;
        m.digestBufferSet(set, d);
        EXPECT_EQ(hex(d, 16), k.digest) << "digestBufferSet";

        EXPECT_EQ(md5Pieces(bytesOf(k.message), k.message.size(), 1), k.digest) << "byte by byte";
    }
}

TEST(Md5, OneShotFormsResetAReusedEngine)
{
    Md5 m;
    // Leaves four bytes in the engine that digestBytes must throw away.
    m.update((const unsigned char*)"junk", 4);
    unsigned char d[16];
    m.digestBytes((const unsigned char*)"abc", 3, d);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    // The second run starts from the state a finished digest leaves behind, which must not leak
    // into the result.
    m.digestBytes((const unsigned char*)"abc", 3, d);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(Md5, NullOrEmptyUpdateChangesNothing)
{
    Md5 m;
    m.update((const unsigned char*)"ab", 2);
    // The 100 must not be added to the message length either. MD5 hashes that length at the end,
    // so the digest would change even though no byte was read.
    m.update(nullptr, 100);
    m.update((const unsigned char*)"zzz", 0);
    m.update((const unsigned char*)"c", 1);
    unsigned char d[16];
    m.final(d);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
}

// Splitting the input anywhere must not change the digest; lengths around
// the 64-byte block and a long message, in every piece size 1..200.
TEST(Md5AndMd4, AnySplitGivesTheSameDigest)
{
    struct Engine {
        const char* name;
        PieceDigest run;
    };
    const Engine engines[] = { { "md5", md5Pieces }, { "md4", md4Pieces } };
    const size_t lengths[] = { 1, 63, 64, 65, 1000000 };
    for (const Engine& e : engines) {
        for (size_t len : lengths) {
            auto data = pattern(len);
            // The one-call digest comes from the same engine, so this test shows only that
            // splitting makes no difference; the RFC suites show that the digests are right.
            std::string whole = e.run(data.data(), len, 0);
            // Pieces longer than the message are just one call again. For the longer lengths, the
            // sizes reach past three 64-byte blocks, so an update may fill the buffer, run whole
            // blocks and leave a tail, all in one call.
            for (size_t piece = 1; piece <= 200; ++piece)
                ASSERT_EQ(e.run(data.data(), len, piece), whole) << e.name << " len " << len << " piece " << piece;
        }
    }
}

TEST(Md5AndMd4, UnalignedInputMatchesAligned)
{
    // Eight spare bytes keep the largest shift inside the data: 7 + 1000 is below 1008.
    auto data = pattern(1000 + 8);
    for (size_t shift = 0; shift < 8; ++shift) {
        // The copy has the same 1000 bytes at the start of its own allocation, so only the
        // alignment differs between the two runs.
        std::vector<unsigned char> copy(data.begin() + shift, data.begin() + shift + 1000);
        EXPECT_EQ(md5Pieces(data.data() + shift, 1000, 0), md5Pieces(copy.data(), 1000, 0)) << shift;
        EXPECT_EQ(md4Pieces(data.data() + shift, 1000, 0), md4Pieces(copy.data(), 1000, 0)) << shift;
    }
}

TEST(Md5, ForkedCopyFinishesIndependently)
{
    // The prefix leaves bytes buffered so the fork must carry the buffer.
    std::string prefix = "The quick brown fox jumps over the lazy dog, and then some more.....";
    std::string rest = " The end.";
    Md5 first;
    // The prefix has 68 bytes: one 64-byte block is processed and 4 bytes wait in the buffer.
    first.update(bytesOf(prefix), (unsigned)prefix.size());

    Md5 fork;
    fork.copyFrom(first);
    unsigned char d[16];
    // Finishing pads and changes the fork. If it shared any state with first, the longer digest
    // further down would come out wrong.
    fork.final(d);

    Md5 ref;
    unsigned char expect[16];
    ref.digestBytes(bytesOf(prefix), (unsigned)prefix.size(), expect);
    EXPECT_EQ(hex(d, 16), hex(expect, 16));

    // The original carries on after the fork has finished, and must end as if the fork had never
    // been made.
    first.update(bytesOf(rest), (unsigned)rest.size());
    first.final(d);
    std::string all = prefix + rest;
    ref.digestBytes(bytesOf(all), (unsigned)all.size(), expect);
    EXPECT_EQ(hex(d, 16), hex(expect, 16));
}

TEST(Md5, CreateNewObjectIsReset)
{
    Md5* m = Md5::createNewObject();
    ASSERT_NE(m, nullptr);
    // Update follows creation directly, so the new object has to arrive already reset. The caller
    // owns it and deletes it below.
    m->update((const unsigned char*)"abc", 3);
    unsigned char d[16];
    m->final(d);
    EXPECT_EQ(hex(d, 16), "900150983cd24fb0d6963f7d28e17f72");
    delete m;
}

TEST(Md5, ToHex)
{
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        int count;
        const char* expect;
    };
    const Case cases[] = {
        { "two bytes", { 0x00, 0xAB }, 2, "00ab" },
        { "count zero", { 0x12 }, 0, "" },
        { "negative count", { 0x12 }, -1, "" },
        { "all nibbles", { 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF }, 8, "0123456789abcdef" },
    };
    for (const Case& c : cases) {
        // The "x" shows that toHex appends. For a count of 0 or -1 it must be all that remains.
        StringBuffer out("x");
        std::vector<unsigned char> b = c.bytes;
        Md5::toHex(b.data(), c.count, out);
        EXPECT_EQ(std::string(out.getString()), std::string("x") + c.expect) << c.name;
    }
    // Longer than the helper's internal chunk.
    auto big = pattern(1000);
    // 1000 bytes become 2000 digits, so the text is put together from several chunks; a digit lost
    // or repeated where two chunks meet would show in the comparison.
    StringBuffer out;
    Md5::toHex(big.data(), 1000, out);
    EXPECT_EQ(std::string(out.getString()), vorntest::toHex(big));
}

TEST(Md4, Rfc1320SuiteThroughEveryForm)
{
    auto kats = loadDigestKat("md4");
    ASSERT_EQ(kats.size(), 7u);
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        DataBuffer in;
        in.append(k.message.data(), (unsigned)k.message.size());

        Md4 m;
        DataBuffer out;
        // Two bytes in front make appending visible: the size becomes 2 + 16 = 18 and the digest
        // starts at offset 2.
        out.append("\x01\x02", 2);
        m.md4_db(in, out);
        // An ASSERT because the next line reads 16 bytes from offset 2, which a shorter buffer
        // would not hold.
        ASSERT_EQ(out.getSize(), 18u) << "md4_db appends";
        EXPECT_EQ(vorntest::toHex(out.getData2() + 2, 16), k.digest);

        unsigned char d[16];
        m.md4_db2(in, d);
        EXPECT_EQ(hex(d, 16), k.digest) << "md4_db2";

        EXPECT_EQ(md4Pieces(bytesOf(k.message), k.message.size(), 1), k.digest) << "byte by byte";
    }
}

TEST(Md4, Db2WithNullDigestDoesNothing)
{
    DataBuffer in;
    in.append("abc", 3);
    Md4 m;
    // "ab" is still in progress when the ignored call comes. Only if it is kept does the later "c"
    // complete "abc", whose digest is expected below.
    m.update((const unsigned char*)"ab", 2);
    m.md4_db2(in, nullptr);
    // The running message was not reset by the ignored call.
    m.update((const unsigned char*)"c", 1);
    unsigned char d[16];
    m.final(d);
    EXPECT_EQ(hex(d, 16), "a448017aaf21d8525fc10ae87aa6729d");
}

// The 80-byte digits case is a whole number of blocks, so it covers the
// finish that adds a full block of sixteen 16s.
TEST(Md2, Rfc1319SuiteThroughEveryForm)
{
    auto kats = loadDigestKat("md2");
    ASSERT_EQ(kats.size(), 7u);
    for (const Kat& k : kats) {
        SCOPED_TRACE(k.name);
        Md2 m;
        DataBuffer in;
        in.append(k.message.data(), (unsigned)k.message.size());
        StringBuffer sb(k.message.c_str());

        DataBuffer out;
        EXPECT_TRUE(m.md2_bytes(bytesOf(k.message), (unsigned)k.message.size(), out));
        EXPECT_EQ(hex(out), k.digest) << "md2_bytes";

        // Each MD2 form adds 16 bytes to the buffer, so without the clear the next comparison
        // would see two digests.
        out.clear();
        EXPECT_TRUE(m.md2_db(in, out));
        EXPECT_EQ(hex(out), k.digest) << "md2_db";

        out.clear();
        EXPECT_TRUE(m.md2_sb(sb, out));
        EXPECT_EQ(hex(out), k.digest) << "md2_sb";

        _vnBufferSet set;
        vorntest::splitIntoSet(k.message, k.message.size() / 3, set);
        out.clear();
        EXPECT_TRUE(m.md2_bufferSet(set, out));
        EXPECT_EQ(hex(out), k.digest) << "md2_bufferSet";

        EXPECT_EQ(md2Pieces(bytesOf(k.message), k.message.size(), 1), k.digest) << "byte by byte";
    }
}

TEST(Md2, AnySplitGivesTheSameDigest)
{
    // MD2 works on 16-byte blocks, so these lengths lie just below, on and just above one and two
    // blocks, with one longer message.
    const size_t lengths[] = { 1, 15, 16, 17, 31, 32, 33, 1000 };
    for (size_t len : lengths) {
        auto data = pattern(len);
        std::string whole = md2Pieces(data.data(), len, 0);
        for (size_t piece = 1; piece <= 40; ++piece)
            ASSERT_EQ(md2Pieces(data.data(), len, piece), whole) << "len " << len << " piece " << piece;
    }
}

TEST(Md2, OneShotFormsAppend)
{
    Md2 m;
    DataBuffer out;
    m.md2_bytes((const unsigned char*)"abc", 3, out);
    m.md2_bytes((const unsigned char*)"abc", 3, out);
    // 32 bytes are two digests of 16. That both halves are the same also shows that the second
    // call reset the engine.
    ASSERT_EQ(out.getSize(), 32u);
    EXPECT_EQ(hex(out), "da853b0d3f88d99b30283a69e6ded6bbda853b0d3f88d99b30283a69e6ded6bb");
}

TEST(Md2, NewEngineIsUsableBeforeInitialize)
{
    // A constructed engine starts from the reset state instead of
    // indeterminate memory.
    Md2* m = Md2::createNewObject();
    ASSERT_NE(m, nullptr);
    m->process((const unsigned char*)"abc", 3);
    // A null pointer is ignored whatever length comes with it, so the message stays "abc".
    m->process(nullptr, 5);
    DataBuffer out;
    EXPECT_TRUE(m->finalize(out));
    EXPECT_EQ(hex(out), "da853b0d3f88d99b30283a69e6ded6bb");
    delete m;
}
