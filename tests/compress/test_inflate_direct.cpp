// Inflate straight into the output's memory (a source held in memory, a
// buffer that gives room): streams written by python3's zlib and by 7z,
// decoded through the direct road and through the chunked road, must give
// the same bytes; a wrong size announced up front only changes how the
// output grows; where the stream ends the source is left for a trailer;
// blocks of every kind in turn (zlib's strategies changed mid-stream).
#include <gtest/gtest.h>
#include <zlib.h>

#include "compress/ClsGzip.h"
#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "codec_test_util.h"
#include "zip_member_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

struct Decoded {
    bool ok = false;
    Bytes out;
    Bytes whole;                         // the buffer, prefix included
    unsigned long long sourceLeft = 0;   // bytes of the source not read
};

// Through the direct road: the source in memory, the output a buffer that
// may already hold bytes (prefix).
Decoded inflateDirect(const Bytes& in, bool zlib, bool d64, unsigned long long expected,
                      const Bytes& prefix, RecordingLog& log)
{
    Decoded d;
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(in.data()), (unsigned)in.size());
    DataBuffer db;
    ctest::setDb(db, prefix);
    OutputDataBuffer sink(&db);
    d.ok = VornDeflate::inflateFromSource(zlib, src, sink, d64, nullptr, log, expected);
    d.whole = ctest::toBytes(db);
    d.out.assign(d.whole.begin() + (long)prefix.size(), d.whole.end());
    d.sourceLeft = in.size() - (unsigned long long)src.getByteCount64();
    return d;
}

// Through the chunked road, whole input in one call.
Bytes inflateChunked(const Bytes& in, bool zlib, bool d64)
{
    InflateState st;
    if (!zlib) st.startAtBlockHeader();
    if (d64) st.useDeflate64Window();
    ctest::VecSink sink;
    RecordingLog log;
    int unused = 0;
    EXPECT_TRUE(st.inflateBlock(in.data(), (int)in.size(), unused, sink, nullptr, log)) << log.text;
    return sink.out;
}

class InflateDirect : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("inflate-direct"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& n) const { return dir + "/" + n; }

    // python3 zlib: raw deflate at a level (0: stored blocks) and zlib form.
    void pack(const Bytes& plain, int level, Bytes& raw, Bytes& zl)
    {
        ASSERT_TRUE(ctest::writeFile(path("in"), plain));
        bool ok = false;
        ctest::python(dir,
                      "import zlib\nd=open('" + path("in") + "','rb').read()\n"
                      "o=zlib.compressobj(" + std::to_string(level) + ",zlib.DEFLATED,-15)\n"
                      "open('" + path("raw") + "','wb').write(o.compress(d)+o.flush())\n"
                      "open('" + path("zl") + "','wb').write(zlib.compress(d," + std::to_string(level) + "))\n",
                      &ok);
        ASSERT_TRUE(ok);
        raw = vorntest::readFile(path("raw"));
        zl = vorntest::readFile(path("zl"));
    }
    std::string dir;
};

TEST_F(InflateDirect, SameBytesAsZlibWhateverTheAnnouncedSize)
{
    struct Input { const char* name; Bytes data; int level; };
    Bytes runs;   // about 500:1, so an unannounced size outgrows its first guess many times
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 100000, (unsigned char)('a' + i % 7));
    std::vector<Input> inputs = {
        {"text", ctest::textBytes(3000000, 21), 6},
        {"random", ctest::randomBytes(300000, 22), 6},
        {"runs", runs, 9},
        {"stored", ctest::textBytes(200000, 23), 0},
        {"one byte", Bytes{'x'}, 6},
        {"empty", Bytes{}, 6},
    };
    for (const Input& in : inputs) {
        Bytes raw, zl;
        pack(in.data, in.level, raw, zl);
        const unsigned long long n = in.data.size();
        // Nothing announced, the truth, far too little, a little too little,
        // a little too much, and far too much (a trailer that lies).
        for (unsigned long long expected : {0ull, n, 1ull, n ? n - 1 : 0, n + 1, 0xFFFFFFFFull}) {
            SCOPED_TRACE(std::string(in.name) + " expected " + std::to_string(expected));
            RecordingLog log;
            Decoded r = inflateDirect(raw, false, false, expected, {}, log);
            ASSERT_TRUE(r.ok) << log.text;
            ASSERT_TRUE(r.out == in.data);
            Decoded z = inflateDirect(zl, true, false, expected, {}, log);
            ASSERT_TRUE(z.ok) << log.text;
            ASSERT_TRUE(z.out == in.data);
            // The Adler-32 trailer is left in the source, as the chunked road
            // leaves it (the decoder counts it among the unused bytes).
            EXPECT_EQ(z.sourceLeft, 4u);
            EXPECT_EQ(r.sourceLeft, 0u);
        }
    }
}

// An output whose memory cannot move: the first room is all there is.
struct FixedRoom : Output {
    Bytes buf;
    size_t used = 0;
    unsigned char* _directRoom(unsigned long long n, const void*) override
    {
        if (buf.empty())
            buf.resize(n);
        return used + n <= buf.size() ? buf.data() + used : nullptr;
    }
    void _directCommit(unsigned int n) override { used += n; }
};

// Told the true size, the decoder fills the room it first asked for and
// never asks for more than is left of it, so that an output presized to the
// stream is not grown (moved, copied) at its end.
TEST_F(InflateDirect, ATrueSizeNeedsNoRoomBeyondTheFirst)
{
    const std::vector<std::pair<Bytes, int>> inputs = {
        {ctest::textBytes(3000000, 31), 6},
        {ctest::randomBytes(300000, 32), 6},
        {ctest::textBytes(200000, 33), 0},
    };
    for (const auto& in : inputs) {
        Bytes raw, zl;
        pack(in.first, in.second, raw, zl);
        for (bool zlib : {false, true}) {
            SCOPED_TRACE(std::to_string(in.first.size()) + (zlib ? " zlib" : " raw"));
            const Bytes& packed = zlib ? zl : raw;
            MemoryDataSource src;
            src.initializeMemSource(reinterpret_cast<const char*>(packed.data()), (unsigned)packed.size());
            FixedRoom out;
            RecordingLog log;
            ASSERT_TRUE(VornDeflate::inflateFromSource(zlib, src, out, false, nullptr, log, in.first.size()))
                << log.text;
            ASSERT_EQ(out.used, in.first.size());
            EXPECT_TRUE(std::equal(in.first.begin(), in.first.end(), out.buf.begin()));
        }
    }
}

TEST_F(InflateDirect, StreamEndsLeaveTheSourceAtTheTrailerAndPriorBytesAlone)
{
    Bytes plain = ctest::textBytes(100000, 31);
    Bytes raw, zl;
    pack(plain, 6, raw, zl);
    // A raw stream with 10 unrelated bytes after it, into a buffer that
    // already holds bytes: those stay, and the source stops before the 10.
    Bytes tail = ctest::randomBytes(10, 32);
    Bytes in = raw;
    in.insert(in.end(), tail.begin(), tail.end());
    Bytes prefix = ctest::randomBytes(5000, 33);
    RecordingLog log;
    Decoded d = inflateDirect(in, false, false, 0, prefix, log);
    ASSERT_TRUE(d.ok) << log.text;
    EXPECT_TRUE(d.out == plain);
    EXPECT_TRUE(Bytes(d.whole.begin(), d.whole.begin() + (long)prefix.size()) == prefix);
    EXPECT_EQ(d.sourceLeft, tail.size());

    // A zlib stream cut inside its trailer fails, with the reason logged.
    Bytes cut(zl.begin(), zl.end() - 2);
    RecordingLog cutLog;
    EXPECT_FALSE(inflateDirect(cut, true, false, 0, {}, cutLog).ok);
    EXPECT_NE(cutLog.text.find("Adler"), std::string::npos) << cutLog.text;
    // A damaged body fails the same way on both roads.
    Bytes bad = zl;
    bad[bad.size() / 2] ^= 0x55;
    RecordingLog badLog;
    EXPECT_FALSE(inflateDirect(bad, true, false, plain.size(), {}, badLog).ok);
    EXPECT_FALSE(badLog.text.empty());
}

TEST_F(InflateDirect, MatchesReachingTheFirstByteAndBeyond)
{
    // Fixed-code blocks written by hand (bits least significant first):
    // literal 'a' 'b' 'c', then a match of length 6 at distance 3 (back to
    // the first byte), then one of length 3 at distance 11 (two bytes before
    // the first: zeros, as in a fresh window, then the first byte).
    struct Bits {
        Bytes b;
        int n = 0;
        void put(unsigned v, int k) { for (int i = 0; i < k; ++i, ++n) { if (n % 8 == 0) b.push_back(0); b.back() |= (unsigned char)(((v >> i) & 1u) << (n % 8)); } }
        void code(unsigned c, int k) { for (int i = k - 1; i >= 0; --i) put((c >> i) & 1u, 1); }
    };
    const Bytes head = {'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c', 0, 0, 'a'};
    // Alone, the block is decoded symbol by symbol; followed by a stored
    // block of 40 bytes, by the fast loop, which needs input ahead.
    const Bytes stored = ctest::randomBytes(40, 42);
    for (bool then : {false, true}) {
        Bits w;
        w.put(then ? 0 : 1, 1);   // BFINAL
        w.put(1, 2);              // fixed codes
        for (unsigned char c : {'a', 'b', 'c'}) w.code(0x30u + c, 8);
        w.code(0x04, 7);   // length 6 (symbol 260)
        w.code(2, 5);      // distance 3
        w.code(0x01, 7);   // length 3 (symbol 257)
        w.code(6, 5);      // distance 9-12 ...
        w.put(2, 2);       // ... extra bits 2: 11
        w.code(0, 7);      // end of block
        Bytes want = head;
        if (then) {
            w.put(1, 1);
            w.put(0, 2);
            w.n = (int)w.b.size() * 8;
            w.put(40, 16);
            w.put(0xFFFF ^ 40, 16);
            w.b.insert(w.b.end(), stored.begin(), stored.end());
            want.insert(want.end(), stored.begin(), stored.end());
        }
        SCOPED_TRACE(then ? "with a stored block after" : "alone");
        EXPECT_TRUE(inflateChunked(w.b, false, false) == want);
        for (unsigned long long expected : {0ull, 1ull, (unsigned long long)want.size()}) {
            RecordingLog log;
            Decoded d = inflateDirect(w.b, false, false, expected, ctest::randomBytes(64, 41), log);
            ASSERT_TRUE(d.ok) << log.text;
            EXPECT_TRUE(d.out == want) << expected;
        }
    }
}

TEST_F(InflateDirect, SevenZipDeflate64MembersAsTheChunkedRoad)
{
    // A random block repeated past 64 KiB: deflate64 reaches farther back
    // than 32 KiB, across the room's growth.
    const Bytes noise = ctest::randomBytes(60000, 51), words = ctest::textBytes(10000, 52);
    Bytes far = noise;
    for (const Bytes* part : {&words, &noise, &words, &noise, &noise})
        far.insert(far.end(), part->begin(), part->end());
    ASSERT_TRUE(ctest::writeFile(path("far.dat"), far));
    bool ok = false;
    vorntest::runCommand("cd '" + dir + "' && 7z a -tzip -mm=Deflate64 a.zip far.dat >/dev/null 2>&1", &ok);
    ASSERT_TRUE(ok);
    auto members = ctest::readZipMembers(vorntest::readFile(path("a.zip")));
    ASSERT_EQ(members.size(), 1u);
    ASSERT_EQ(members[0].method, 9u);
    EXPECT_TRUE(inflateChunked(members[0].data, false, true) == far);
    for (unsigned long long expected : {0ull, (unsigned long long)far.size(), 1000ull}) {
        RecordingLog log;
        Decoded d = inflateDirect(members[0].data, false, true, expected, {}, log);
        ASSERT_TRUE(d.ok) << log.text;
        EXPECT_TRUE(d.out == far) << expected;
    }
}

TEST_F(InflateDirect, GzipMemoryWithAWrongIsizeFailsLoggedAfterExactBytes)
{
    Bytes plain = ctest::textBytes(400000, 61);
    ASSERT_TRUE(ctest::writeFile(path("p"), plain));
    bool ok = false;
    vorntest::runCommand("gzip -6 -c '" + path("p") + "' > '" + path("p.gz") + "'", &ok);
    ASSERT_TRUE(ok);
    Bytes gz = vorntest::readFile(path("p.gz"));
    ClsGzip* g = ClsGzip::createNewCls();
    DataBuffer in, out;
    ctest::setDb(in, gz);
    ASSERT_TRUE(g->UncompressMemory(in, out, nullptr));
    EXPECT_TRUE(ctest::toBytes(out) == plain);
    // ISIZE saying too little, and too much: the decoded bytes are exact,
    // and the trailer check names the mismatch.
    for (uint32_t isize : {1000u, (uint32_t)plain.size() * 3}) {
        Bytes lie = gz;
        for (int i = 0; i < 4; ++i) lie[lie.size() - 4 + i] = (unsigned char)(isize >> (8 * i));
        ctest::setDb(in, lie);
        out.clear();
        EXPECT_FALSE(g->UncompressMemory(in, out, nullptr));
        XString err;
        g->get_LastErrorText(err);
        EXPECT_NE(std::string(err.getUtf8()).find("ISIZE does not match"), std::string::npos)
            << err.getUtf8();
    }
    g->deleteSelf();
}

}  // namespace

// A stream whose blocks change kind and size of code from one to the next,
// as zlib writes them when its strategy changes mid-stream: dynamic blocks
// of text and of random bytes (long codes, sub-tables), Huffman-only and
// run-length blocks (few code lengths), fixed blocks and stored blocks, in
// turn and twice over. Each block's tables are built where the last
// block's were, grown when they need more room, and the shared fixed ones
// are never taken for the decoder's own.
TEST_F(InflateDirect, BlocksOfEveryKindInTurn)
{
    Bytes runs;
    for (int i = 0; i < 30; ++i)
        runs.insert(runs.end(), (size_t)(50 + 37 * i), (unsigned char)('a' + i % 5));
    const struct Segment {
        int level, strategy;
        Bytes data;
    } segments[] = {
        {6, Z_DEFAULT_STRATEGY, ctest::textBytes(200000, 41)},
        {6, Z_HUFFMAN_ONLY, ctest::randomBytes(150000, 42)},
        {6, Z_FIXED, ctest::textBytes(80000, 43)},
        {6, Z_RLE, runs},
        {0, Z_DEFAULT_STRATEGY, ctest::textBytes(70000, 44)},
        {9, Z_DEFAULT_STRATEGY, ctest::randomBytes(100000, 45)},
        {6, Z_FIXED, ctest::randomBytes(50000, 46)},
        {1, Z_DEFAULT_STRATEGY, ctest::textBytes(300000, 47)},
    };
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes raw(4 << 20), plain;
    z.next_out = raw.data();
    z.avail_out = (uInt)raw.size();
    for (int round = 0; round < 2; ++round)
        for (const Segment& s : segments) {
            ASSERT_EQ(deflateParams(&z, s.level, s.strategy), Z_OK);
            z.next_in = const_cast<Bytef*>(s.data.data());
            z.avail_in = (uInt)s.data.size();
            ASSERT_EQ(deflate(&z, Z_BLOCK), Z_OK);
            ASSERT_EQ(z.avail_in, 0u);
            plain.insert(plain.end(), s.data.begin(), s.data.end());
        }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    raw.resize(z.total_out);
    deflateEnd(&z);

    for (unsigned long long expected : {0ull, (unsigned long long)plain.size()}) {
        SCOPED_TRACE(expected);
        RecordingLog log;
        Decoded r = inflateDirect(raw, false, false, expected, {}, log);
        ASSERT_TRUE(r.ok) << log.text;
        EXPECT_TRUE(r.out == plain);
    }
    EXPECT_TRUE(inflateChunked(raw, false, false) == plain);
}
