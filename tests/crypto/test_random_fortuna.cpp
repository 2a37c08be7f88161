// Fortuna generator (pools, reseed schedule, rekeying, entropy text) and
// the generator object over the process-wide source.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "crypto/CryptDefs.h"
#include "crypto/vnPrng.h"
#include "crypto/vnPrngFortuna.h"
#include "crypto/vnPrngR250.h"
#include "frame/LogBase.h"

namespace {

// Repeatable test bytes: byte i is i * 7 + seed * 31 + 1, cut to 8 bits, so input(3, 1) is 32, 39,
// 46. Seeds below 256 each give a different first byte, which keeps the inputs of different pools
// distinct.
std::vector<unsigned char> input(unsigned n, unsigned seed)
{
    std::vector<unsigned char> v(n);
    for (unsigned i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(i * 7 + seed * 31 + 1);
    return v;
}

using vorntest::hexOf;

// Hands the caller a generator that is started but not yet ready: no reseed has happened and the
// key is still all zero. Tests that count reseeds rely on this starting point.
std::unique_ptr<_vnPrngFortuna> started()
{
    LogNull log;
    std::unique_ptr<_vnPrngFortuna> f(_vnPrngFortuna::createNewObject());
    f->prng_start(log);
    return f;
}

// Every pool gets one 32-byte input.
void fillPools(_vnPrngFortuna& f)
{
    LogNull log;
    // Inputs go to the pools in turn, so on a fresh generator 32 calls reach each pool once and
    // the next input is due in pool 0 again.
    for (unsigned i = 0; i < 32; ++i) {
        std::vector<unsigned char> in = input(32, i);
        ASSERT_TRUE(f.prng_addEntropy(in.data(), 32, log));
    }
}

// Makes pool state visible through the export: the text is base64 over 32 bytes per pool, so 1024
// decoded bytes become 32 hex strings, with index i standing for pool i.
std::vector<std::string> exportedPools(_vnPrngFortuna& f)
{
    LogNull log;
    StringBuffer text;
    EXPECT_TRUE(f.prng_exportEntropy(text, log));
    DataBuffer raw;
    CryptDefs::base64Decode(text.getString(), text.getSize(), raw);
    std::vector<std::string> pools;
    for (unsigned off = 0; off + 32 <= raw.getSize(); off += 32)
        pools.push_back(vorntest::toHex(raw.getData2() + off, 32));
    return pools;
}

}  // namespace

TEST(Fortuna, ReadsAppendExactlyAndRekey)
{
    LogNull log;
    auto f = started();
    std::vector<unsigned char> seed = input(32, 1);
    f->prng_addEntropy(seed.data(), 32, log);
    ASSERT_TRUE(f->prng_ready(log));

    DataBuffer out;
    // The two bytes already there show that a read appends: 2 + 0 stays 2, then 2 + 20 gives 22.
    out.appendStr("ab");
    EXPECT_TRUE(f->prng_read(0, out, log));
    EXPECT_EQ(out.getSize(), 2u);
    ASSERT_TRUE(f->prng_read(20, out, log));
    EXPECT_EQ(out.getSize(), 22u);

    DataBuffer a, b;
    // The key is sampled around two equal reads with no input between them, so a changed key can
    // only come from the reads themselves.
    std::string k0 = vorntest::toHex(f->getKey(), 32);
    ASSERT_TRUE(f->prng_read(32, a, log));
    std::string k1 = vorntest::toHex(f->getKey(), 32);
    ASSERT_TRUE(f->prng_read(32, b, log));
    std::string k2 = vorntest::toHex(f->getKey(), 32);
    EXPECT_NE(hexOf(a), hexOf(b));
    EXPECT_NE(k0, k1);
    EXPECT_NE(k1, k2);
}

// Same history, same output: the generator is deterministic in its inputs.
// Inputs longer than 32 bytes count only with their first 32.
TEST(Fortuna, InputIsCappedAt32Bytes)
{
    LogNull log;
    // Builds a new generator per call, so two outputs can differ only through the input given.
    auto outputAfter = [&](const std::vector<unsigned char>& in) {
        auto f = started();
        f->prng_addEntropy(in.data(), static_cast<unsigned>(in.size()), log);
        f->prng_ready(log);
        DataBuffer out;
        f->prng_read(48, out, log);
        return hexOf(out);
    };
    std::vector<unsigned char> hundred = input(100, 4);
    std::vector<unsigned char> first32(hundred.begin(), hundred.begin() + 32);
    // The 31-byte prefix is the counter-check: it shows that byte 32 still counts, so the cap is
    // not lower than 32.
    std::vector<unsigned char> first31(hundred.begin(), hundred.begin() + 31);
    EXPECT_EQ(outputAfter(hundred), outputAfter(first32));
    EXPECT_NE(outputAfter(first31), outputAfter(first32));

    auto f = started();
    EXPECT_TRUE(f->prng_addEntropy(nullptr, 5, log));
    EXPECT_TRUE(f->prng_addEntropy(hundred.data(), 0, log));
    EXPECT_FALSE(f->poolExists(0)) << "empty input changes nothing";
    f->prng_addEntropy(hundred.data(), 100, log);
    // A length of 32 and not 100 shows the cap. It also shows that the two empty inputs did not
    // use up pool 0's turn, since this input still landed there.
    EXPECT_EQ(f->getPool0Length(), 32u);
}

TEST(Fortuna, TenthReadReseeds)
{
    LogNull log;
    auto f = started();
    // prng_ready makes the first reseed, so the count stands at 1 before any read; reads 1 to 9
    // must leave it there.
    ASSERT_TRUE(f->prng_ready(log));
    EXPECT_EQ(f->getReseedCount(), 1u);
    DataBuffer out;
    for (int i = 1; i <= 9; ++i) {
        ASSERT_TRUE(f->prng_read(16, out, log));
        EXPECT_EQ(f->getReseedCount(), 1u) << "read " << i;
    }
    ASSERT_TRUE(f->prng_read(16, out, log));
    EXPECT_EQ(f->getReseedCount(), 2u);
    EXPECT_EQ(f->getReadCount(), 0u);
}

TEST(Fortuna, Pool0ThresholdReseeds)
{
    LogNull log;
    auto f = started();
    ASSERT_TRUE(f->prng_ready(log));
    fillPools(*f);  // pool 0 holds 32 bytes since the reseed
    DataBuffer out;
    // This is the first read since the reseed and the one below is the second, so the ten-read
    // rule cannot be what raises the count. 32 bytes in pool 0 are too few and 64 are enough.
    ASSERT_TRUE(f->prng_read(16, out, log));
    EXPECT_EQ(f->getReseedCount(), 1u);

    std::vector<unsigned char> in = input(32, 99);
    f->prng_addEntropy(in.data(), 32, log);  // the 33rd input lands in pool 0 again
    EXPECT_EQ(f->getPool0Length(), 64u);
    ASSERT_TRUE(f->prng_read(16, out, log));
    EXPECT_EQ(f->getReseedCount(), 2u);
    EXPECT_EQ(f->getPool0Length(), 0u);
}

// Which pools a reseed drains shows in the export: a drained pool restarts
// from its digest, so it differs from the same generator one reseed behind.
TEST(Fortuna, ReseedUsesPoolsByReseedCount)
{
    LogNull log;
    const struct {
        int reseed;
        std::set<int> pools;
    } cases[] = {{1, {0}}, {2, {0, 1}}, {3, {0}}, {4, {0, 1, 2}}, {6, {0, 1}}, {8, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE("reseed " + std::to_string(c.reseed));
        auto a = started();
        auto b = started();
        fillPools(*a);
        fillPools(*b);
        // Each prng_ready call reseeds, with or without new input. Both generators share the first
        // n - 1 reseeds, so the pools that differ are just those drained by reseed n; for n = 1, b
        // has not reseeded at all.
        for (int i = 0; i < c.reseed; ++i) a->prng_ready(log);
        for (int i = 0; i < c.reseed - 1; ++i) b->prng_ready(log);
        std::vector<std::string> pa = exportedPools(*a), pb = exportedPools(*b);
        ASSERT_EQ(pa.size(), 32u);
        ASSERT_EQ(pb.size(), 32u);
        std::set<int> differ;
        for (int i = 0; i < 32; ++i)
            if (pa[i] != pb[i]) differ.insert(i);
        EXPECT_EQ(differ, c.pools);
    }
}

// A generator that was never made ready reseeds before its first read
// rather than emitting the stream of the all-zero key.
TEST(Fortuna, FirstReadWithoutReadyReseeds)
{
    LogNull log;
    auto f = started();
    DataBuffer out;
    ASSERT_TRUE(f->prng_read(16, out, log));
    EXPECT_EQ(f->getReseedCount(), 1u);
}

TEST(Fortuna, ExportAndImport)
{
    LogNull log;
    auto f = started();
    StringBuffer text;
    // Old text must be gone afterwards: an export with nothing to write still clears its output.
    text.append("old");
    EXPECT_TRUE(f->prng_exportEntropy(text, log));
    EXPECT_EQ(text.getSize(), 0u) << "no pool has received entropy";

    // 40 inputs give pools 0 to 7 a second one, yet the export keeps one 32-byte piece per pool.
    for (unsigned i = 0; i < 40; ++i) {
        std::vector<unsigned char> in = input(5, i);
        f->prng_addEntropy(in.data(), 5, log);
    }
    EXPECT_EQ(exportedPools(*f).size(), 32u);
    EXPECT_NE(text.getString()[0], 'x');

    struct {
        const char* name;
        unsigned bytes;
        int pools;
    } cases[] = {{"under one piece", 31, 0}, {"one piece", 33, 1}, {"all pieces", 2048, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto g = started();
        std::vector<unsigned char> raw = input(c.bytes, 3);
        StringBuffer b64;
        CryptDefs::base64Encode(raw.data(), c.bytes, b64);
        ASSERT_TRUE(g->prng_importEntropy(b64, log));
        int exist = 0;
        for (int i = 0; i < 32; ++i) exist += g->poolExists(i) ? 1 : 0;
        EXPECT_EQ(exist, c.pools);
        if (c.pools) {
            EXPECT_EQ(g->getPool0Length(), 32u);
        }
    }

    auto g = started();
    StringBuffer junk;
    junk.append("!!!! not base64 ????");
    // The result does not tell whether any pool was filled: junk gives true here, as do the 31
    // bytes above.
    EXPECT_TRUE(g->prng_importEntropy(junk, log));
}

TEST(Fortuna, StartReturnsToCleanState)
{
    LogNull log;
    auto f = started();
    fillPools(*f);
    f->prng_ready(log);
    // Starting again must undo both the filled pools and the reseed before it, key included; 64
    // hex zeros are the 32 key bytes.
    ASSERT_TRUE(f->prng_start(log));
    EXPECT_EQ(f->getReseedCount(), 0u);
    EXPECT_EQ(f->getPool0Length(), 0u);
    for (int i = 0; i < 32; ++i) EXPECT_FALSE(f->poolExists(i));
    EXPECT_EQ(vorntest::toHex(f->getKey(), 32), std::string(64, '0'));
}

TEST(PrngInterface, BaseAnswersFalseAndR250Forwards)
{
    LogNull log;
    _vnPrng base;
    DataBuffer out;
    StringBuffer text;
    // The base class refuses the export but must still clear the text.
    text.append("x");
    EXPECT_FALSE(base.prng_start(log));
    EXPECT_FALSE(base.prng_ready(log));
    EXPECT_FALSE(base.prng_read(4, out, log));
    EXPECT_FALSE(base.prng_exportEntropy(text, log));
    EXPECT_EQ(text.getSize(), 0u);

    std::unique_ptr<_vnPrngR250> r(_vnPrngR250::createNewObject());
    EXPECT_TRUE(r->prng_start(log));
    std::vector<unsigned char> in = input(50, 2);
    EXPECT_TRUE(r->prng_addEntropy(in.data(), 50, log));
    EXPECT_TRUE(r->prng_ready(log));
    ASSERT_TRUE(r->prng_read(24, out, log));
    // 24 also shows that the refused base read added nothing to the same buffer.
    EXPECT_EQ(out.getSize(), 24u);
    ASSERT_TRUE(r->prng_exportEntropy(text, log));
    // 44 characters are the base64 form of 32 bytes, although 50 bytes were fed in.
    EXPECT_EQ(text.getSize(), 44u);
    EXPECT_TRUE(r->prng_importEntropy(text, log));
}
