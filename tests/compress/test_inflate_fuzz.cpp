// Corrupted real streams through the inflater: every mutant must come back
// (true or false) without a crash or a hang, and feeding it in random
// pieces must give exactly what one call gives. Mutants that once broke
// the decoder are kept under tests/data/compress/ and replayed first.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "io/Output.h"
#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "test_compress_util.h"

using ctest::Bytes;

namespace {

// One feed's outcome, which check() compares field by field between the whole and the split run.
// ok and finished are kept apart because a cut stream can use up its input without an error and
// still not reach its end.
struct Result {
    bool ok = false;
    bool finished = false;
    Bytes out;
};

// Collects the output in memory and refuses a write that would pass the limit. A refused chunk is
// not stored even in part.
struct CapSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        // The caller's limit: a zip bomb stops here.
        if (out.size() + n > kLimit) return false;
        out.insert(out.end(), p, p + n);
        return true;
    }
    // 8,388,608 bytes. The test above uses >, so filling the sink to exactly this size is still
    // accepted.
    static constexpr size_t kLimit = 8u << 20;
    Bytes out;
};

// Xorshift generator: the same start value gives the same sequence, which makes a run repeatable.
// The state must not be zero, since shifts and xors of zero stay zero. below(n) gives 0 to n - 1,
// and 0 for n = 0 rather than dividing by zero.
struct Rng {
    uint32_t x;
    uint32_t next() { x ^= x << 13; x ^= x >> 17; x ^= x << 5; return x; }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Decodes one stream with a fresh state, in a single call when pieces is null and otherwise in
// random sizes. Raw streams must be switched to the block header before the first inflateBlock
// call. An empty input never enters the loop and comes back with ok true.
Result run(const Bytes& in, bool zlib, bool d64, Rng* pieces)
{
    InflateState st;
    if (!zlib) st.startAtBlockHeader();
    if (d64) st.useDeflate64Window();
    CapSink sink;
    LogNull log;
    Result r;
    r.ok = true;
    size_t off = 0;
    while (off < in.size() && r.ok && !st.isFinished()) {
        size_t n = in.size() - off;
        // A coin flip picks the range, 1 to 16 bytes or 1 to 3000. The 1 + keeps a piece from
        // being empty, so off advances on each pass and the loop ends.
        if (pieces) n = std::min<size_t>(n, 1 + pieces->below(pieces->below(2) ? 16 : 3000));
        int unused = 0;
        r.ok = st.inflateBlock(in.data() + off, (int)n, unused, sink, nullptr, log);
        // Bytes read ahead in an earlier call may count as unused (at most
        // the 4 bytes a 32-bit bit buffer holds).
        if (r.ok && (unused < 0 || unused > (int)n + 4)) {
            ADD_FAILURE() << "unused " << unused << " of " << n;
            r.ok = false;
        }
        // The whole piece counts as consumed. unused is only range-checked, because bytes are left
        // over at the stream's end and the loop stops there.
        off += n;
    }
    r.finished = st.isFinished();
    r.out = sink.out;
    return r;
}

// Runs one mutant as raw deflate (mode 0), zlib (1) and deflate64 (2), whatever its base stream
// was.
void check(const Bytes& m, uint32_t seed, const std::string& what)
{
    for (int mode = 0; mode < 3; ++mode) {
        bool zlib = mode == 1, d64 = mode == 2;
        Result whole = run(m, zlib, d64, nullptr);
        // Depends only on seed and mode, so the cuts can be repeated: seed 1 gives 7920, 7921 and
        // 7922.
        Rng rng{seed * 7919u + (uint32_t)mode + 1};
        Result split = run(m, zlib, d64, &rng);
        ASSERT_EQ(whole.ok, split.ok) << what << " mode " << mode;
        ASSERT_EQ(whole.finished, split.finished) << what << " mode " << mode;
        // Compared even when both runs failed: the bytes written before an error must not depend
        // on the cuts either.
        if (!(whole.out == split.out)) {
            size_t i = 0;
            while (i < whole.out.size() && i < split.out.size() && whole.out[i] == split.out[i]) ++i;
            ADD_FAILURE() << what << " mode " << mode << ": outputs differ at " << i << " of "
                          << whole.out.size() << " / " << split.out.size();
            return;
        }
    }
}

// Two inputs at four levels, raw and zlib, make 16 streams; the hand-written block is the 17th.
std::vector<Bytes> baseStreams()
{
    std::vector<Bytes> v;
    LogNull log;
    Bytes text = ctest::textBytes(60000, 77);
    Bytes mixed = ctest::textBytes(20000, 78);
    Bytes rnd = ctest::randomBytes(3000, 79);
    mixed.insert(mixed.end(), rnd.begin(), rnd.end());
    for (const Bytes* plain : {&text, &mixed}) {
        for (int level : {0, 1, 6, 9}) {
            for (bool zlib : {false, true}) {
                DataBuffer a, b;
                ctest::setDb(a, *plain);
                VornDeflate::deflateDb(zlib, a, b, level, false, nullptr, log);
                v.push_back(ctest::toBytes(b));
            }
        }
    }
    // A fixed-code block with long matches (also meaningful as deflate64).
    ctest::BitWriter w;
    // Final-block flag, then block type 1, the fixed Huffman codes.
    w.bits(1, 1); w.bits(1, 2);
    for (int i = 0; i < 40; ++i) {
        w.fixedLit('a' + i % 26);
        // Deflate64 reads 16 extra length bits after symbol 285. Plain deflate reads none, so
        // there the same bits are taken as further symbols.
        w.fixedLit(285); w.bits(0x1234u * (unsigned)i, 16);
        // i % 32 also reaches distance symbols 30 and 31, which deflate leaves unused and
        // deflate64 gives 14 extra bits.
        w.fixedDist(i % 32); w.bits((unsigned)i * 37u, 14);
    }
    w.fixedLit(256);
    v.push_back(w.done());
    return v;
}

// Applies one of seven kinds of damage to a copy, so the base can be used again. The result may be
// longer, shorter or empty, hence the empty() tests before below() picks an index.
Bytes mutate(const Bytes& base, Rng& rng)
{
    Bytes m = base;
    switch (rng.below(7)) {
    case 0: {  // a few bit flips
        int flips = 1 + (int)rng.below(8);
        for (int i = 0; i < flips && !m.empty(); ++i)
            m[rng.below((uint32_t)m.size())] ^= (unsigned char)(1u << rng.below(8));
        break;
    }
    case 1:    // random bytes over the block header region
        for (size_t i = 0; i < std::min<size_t>(m.size(), 48); ++i)
            if (rng.below(3) == 0) m[i] = (unsigned char)rng.next();
        break;
    case 2:    // truncation
        if (!m.empty()) m.resize(rng.below((uint32_t)m.size()));
        break;
    case 3: {  // inserted garbage
        size_t at = m.empty() ? 0 : rng.below((uint32_t)m.size());
        Bytes g = ctest::randomBytes(1 + rng.below(64), rng.next());
        m.insert(m.begin() + (long)at, g.begin(), g.end());
        break;
    }
    case 4: {  // a removed range
        if (m.size() > 2) {
            size_t at = rng.below((uint32_t)m.size() - 1);
            // Clamped to what follows at: with 10 bytes and at = 8, no more than 2 are removed.
            size_t n = std::min<size_t>(1 + rng.below(32), m.size() - at);
            m.erase(m.begin() + (long)at, m.begin() + (long)(at + n));
        }
        break;
    }
    case 5:    // pure noise
        m = ctest::randomBytes(1 + rng.below(4000), rng.next());
        break;
    default: { // one random byte somewhere
        if (!m.empty()) m[rng.below((uint32_t)m.size())] = (unsigned char)rng.next();
        break;
    }
    }
    return m;
}

TEST(InflateFuzz, RegressionFixtures)
{
    std::string dir = vorntest::dataPath("compress");
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP();
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // rfind from position 0 can match only at the start, so this is a prefix test.
        if (name.rfind("inflate-", 0) != 0) continue;
        ++n;
        check(vorntest::readFile(e.path().string()), 1, name);
    }
    // A missing directory skips the test, but a directory without a single fixture fails it.
    EXPECT_GT(n, 0);
}

TEST(InflateFuzz, RandomCorruptionsOfRealStreams)
{
    std::vector<Bytes> bases = baseStreams();
    // VORN_FUZZ_ITERATIONS and VORN_FUZZ_SEED allow longer runs by hand.
    const char* envN = std::getenv("VORN_FUZZ_ITERATIONS");
    const char* envSeed = std::getenv("VORN_FUZZ_SEED");
    int limit = envN ? std::atoi(envN) : 20000;
    // By default the run ends at 20000 mutants or 20 seconds, whichever comes first. An iteration
    // count given by hand in effect lifts the time limit.
    int seconds = envN ? 1000000 : 20;
    Rng rng{envSeed ? (uint32_t)std::strtoul(envSeed, nullptr, 10) : 0xC0FFEEu};
    auto start = std::chrono::steady_clock::now();
    int iterations = 0;
    for (; iterations < limit; ++iterations) {
        const Bytes& base = bases[rng.below((uint32_t)bases.size())];
        Bytes m = mutate(base, rng);
        check(m, (uint32_t)iterations, "iteration " + std::to_string(iterations));
        // An ASSERT inside check() returns only from check(), so the failure has to be looked up
        // here to stop the loop and keep the mutant.
        if (HasFailure()) {
            std::string keep = vorntest::makeTempDir("vn-inflate-fuzz") + "/failure.bin";
            ctest::writeFile(keep, m);
            ADD_FAILURE() << "mutant kept in " << keep;
            return;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(seconds)) break;
    }
    // A machine too slow to get past 500 mutants in the time fails here instead of passing on
    // little work.
    EXPECT_GT(iterations, 500);
}

}  // namespace
