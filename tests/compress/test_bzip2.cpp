// Bzip2 streams against the bzip2 tool (both directions), streaming in
// chunks, cut and corrupt streams, the tool's files read alike by every
// input and output form, and the headed buffer byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "compress/VornBzip2.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Gives each test its own temporary directory, made in SetUp and removed with its contents in
// TearDown. The ASSERT in SetUp is fatal, so googletest skips the test body when no directory
// could be made, and no test goes on to write to paths like "/tool_in".
class Bzip2Test : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-bz2"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { vorntest::removeTree(dir); }

    // Runs the bzip2 tool over bytes: "-c" compresses (with extra flags), "-dc" decompresses.
    bool tool(const std::string& flags, const Bytes& in, Bytes& out)
    {
        // Input and output pass through two files with fixed names, so each call overwrites the
        // files of the one before. The caller's `out` is assigned only when the command succeeds;
        // after a failure it keeps its earlier contents.
        std::string a = dir + "/tool_in", b = dir + "/tool_out";
        ctest::writeFile(a, in);
        bool ok = false;
        vorntest::runCommand("bzip2 " + flags + " < '" + a + "' > '" + b + "'", &ok);
        if (ok) out = vorntest::readFile(b);
        return ok;
    }
    std::string dir;
};

// One-shot compression into a fresh buffer. `ok` must point to a bool, as it is written without a
// check. With no `log` given, messages go to a local log that is dropped on return.
Bytes bzip(const Bytes& in, bool* ok, RecordingLog* log = nullptr)
{
    VornBzip2 bz;
    DataBuffer a, b;
    ctest::setDb(a, in);
    RecordingLog local;
    *ok = bz.bzipNoHeader(a, b, log ? *log : local, nullptr);
    return ctest::toBytes(b);
}

// The counterpart of bzip(). The output is returned even when `ok` comes back false, so a test can
// look at what was decoded before a fault; CutStreamFailsAfterTheBlocksBeforeTheCut relies on
// this.
Bytes unbzip(const Bytes& in, bool* ok, RecordingLog* log = nullptr)
{
    VornBzip2 bz;
    DataBuffer a, b;
    ctest::setDb(a, in);
    RecordingLog local;
    *ok = bz.unBzipNoHeader(a, b, log ? *log : local, nullptr);
    return ctest::toBytes(b);
}

struct Sample { const char* name; Bytes data; };

// The samples cover a tiny input, several blocks, data that hardly compresses, and one long run.
// For the run, bzip2's first stage writes up to 255 equal bytes as four bytes and a count, so
// 500000 bytes shrink to 1961 groups of 5, about 9.8 kB, and fit in one block.
std::vector<Sample> samples()
{
    return {
        {"abc", ctest::strBytes("abc")},
        {"text-700k", ctest::textBytes(700000, 41)},     // three 300 kB blocks
        {"random-90k", ctest::randomBytes(90000, 42)},
        {"runs", Bytes(500000, 'r')},
    };
}

TEST_F(Bzip2Test, PlainStreamsInteroperateWithTheTool)
{
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        bool ok = false;
        Bytes packed = bzip(s.data, &ok);
        ASSERT_TRUE(ok);
        // Fatal, because the next line slices the first four bytes and would run past the end of a
        // shorter result.
        ASSERT_GE(packed.size(), 4u);
        // The stream header: the letters "BZh" and the digit '3', which stands for blocks of 300
        // kB. A change of the compressor's block size shows up here first.
        EXPECT_EQ(vorntest::toHex(Bytes(packed.begin(), packed.begin() + 4)), "425a6833");
        Bytes back;
        ASSERT_TRUE(tool("-dc", packed, back));
        EXPECT_TRUE(back == s.data);

        // The tool's -1 and -9 write blocks of 100 kB and 900 kB. The decoder therefore has to
        // take the block size from the stream header and cannot count on the 300 kB that bzip()
        // produces.
        for (const char* level : {"-c -1", "-c -9"}) {
            Bytes theirs;
            ASSERT_TRUE(tool(level, s.data, theirs));
            Bytes mine = unbzip(theirs, &ok);
            EXPECT_TRUE(ok);
            EXPECT_TRUE(mine == s.data) << level;
        }
    }
    // Empty input is the 14-byte empty stream the tool reads (the tool's own
    // differs only in its block-size digit); no input at all decodes to
    // nothing.
    bool ok = false;
    Bytes empty = bzip({}, &ok);
    EXPECT_TRUE(ok);
    // Four header bytes, the six-byte end-of-stream marker 177245385090, and a combined CRC of
    // zero because no block went into it: 4 + 6 + 4 = 14.
    EXPECT_EQ(vorntest::toHex(empty), "425a683317724538509000000000");
    Bytes back;
    ASSERT_TRUE(tool("-dc", empty, back));
    EXPECT_TRUE(back.empty());
    Bytes theirs;
    ASSERT_TRUE(tool("-c", {}, theirs));
    EXPECT_TRUE(unbzip(theirs, &ok).empty());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(unbzip({}, &ok).empty());
    EXPECT_TRUE(ok);
}

TEST_F(Bzip2Test, CutStreamFailsAfterTheBlocksBeforeTheCut)
{
    Bytes data = ctest::randomBytes(1000000, 43);   // four blocks of 300 kB
    bool ok = false;
    Bytes packed = bzip(data, &ok);
    ASSERT_TRUE(ok);
    // Random data hardly compresses, so positions in the packed stream follow positions in the
    // input. Three full blocks end near 90 percent and the fourth holds the last 100 kB or so; a
    // cut at 95 percent thus lands inside the fourth block, which can't be decoded.
    Bytes cut(packed.begin(), packed.begin() + (long)(packed.size() * 95 / 100));
    RecordingLog log;
    Bytes out = unbzip(cut, &ok, &log);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.has("E:Bzip2 data ends before the end of its stream")) << log.text;
    // A block takes slightly less than its nominal 300000 bytes, hence the bound of 299000 for
    // each, 897000 in total.
    EXPECT_GE(out.size(), 3u * 299000u);   // three whole blocks stand
    EXPECT_LT(out.size(), data.size());
    // What was written before the cut must be an exact prefix of the input, not merely of a
    // plausible length.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST_F(Bzip2Test, ConcatenatedStreamsDecodeWhole)
{
    // What pbzip2 and `cat a.bz2 b.bz2` make: streams one after another.
    Bytes a = ctest::textBytes(400000, 46), b = ctest::randomBytes(1000, 47);
    bool ok = false;
    // The empty stream `pe` goes between the other two, so the decoder must also get through a
    // stream without blocks and carry on to the next one.
    Bytes pa = bzip(a, &ok), pb = bzip(b, &ok), pe = bzip({}, &ok);
    Bytes both = pa;
    both.insert(both.end(), pe.begin(), pe.end());
    both.insert(both.end(), pb.begin(), pb.end());
    Bytes want = a;
    want.insert(want.end(), b.begin(), b.end());
    RecordingLog log;
    EXPECT_TRUE(unbzip(both, &ok, &log) == want);
    EXPECT_TRUE(ok) << log.text;
    Bytes tools;
    ASSERT_TRUE(tool("-dc", both, tools));
    EXPECT_TRUE(tools == want);

    // Bytes that are not a stream after a complete one are ignored, as the
    // tool does; a second stream cut short fails.
    Bytes junk = pa;
    for (unsigned char c : ctest::strBytes("trailing junk"))
        junk.push_back(c);
    EXPECT_TRUE(unbzip(junk, &ok) == a);
    EXPECT_TRUE(ok);
    Bytes cut = pa;
    // Half of `pb` still starts with a valid stream header, so it counts as a second stream that
    // breaks off, and decoding fails. The junk above has no such header and is ignored.
    cut.insert(cut.end(), pb.begin(), pb.begin() + (long)pb.size() / 2);
    unbzip(cut, &ok);
    EXPECT_FALSE(ok);

    // The same in streaming pieces of every kind.
    for (size_t piece : {size_t(1), size_t(4095), both.size()}) {
        // With pieces of one byte, each header, marker and stream boundary is split across calls,
        // so the object has to carry its state from one call to the next. The first piece goes to
        // BeginDecompress, later ones to MoreDecompress, and EndDecompress then tells whether the
        // input stopped at a complete stream.
        VornBzip2 bz;
        DataBuffer out;
        RecordingLog slog;
        bool sok = true;
        for (size_t off = 0; off < both.size() && sok; off += piece) {
            DataBuffer chunk;
            size_t n = std::min(piece, both.size() - off);
            chunk.append(both.data() + off, static_cast<unsigned>(n));
            sok = off == 0 ? bz.BeginDecompress(chunk, out, slog, nullptr)
                           : bz.MoreDecompress(chunk, out, slog, nullptr);
        }
        EXPECT_TRUE(sok && bz.EndDecompress(out, slog, nullptr)) << piece << slog.text;
        EXPECT_TRUE(ctest::toBytes(out) == want) << piece;
    }
}

TEST_F(Bzip2Test, CorruptStreamsFail)
{
    bool ok = false;
    Bytes packed = bzip(ctest::textBytes(20000, 44), &ok);
    struct Case { const char* name; Bytes data; };
    Bytes flipped = packed;
    // The fault sits in the middle of the packed data, behind an intact header; the next case
    // damages the header itself. Both must end in the same pair of log messages.
    flipped[packed.size() / 2] ^= 0x55;
    Bytes magic = packed;
    magic[0] = 'X';
    const Case cases[] = {{"flipped-byte", flipped}, {"bad-magic", magic},
                          {"garbage", ctest::randomBytes(5000, 45)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        unbzip(c.data, &ok, &log);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(log.contains("D:BzipErrorCode=")) << log.text;
        EXPECT_TRUE(log.contains("E:Failed to Bzip2 decompress data"));
    }
}

TEST_F(Bzip2Test, StreamingCompressionInChunks)
{
    // Empty first chunk, then "abc".
    {
        VornBzip2 bz;
        RecordingLog log;
        DataBuffer out, empty, abc;
        ctest::setDb(abc, ctest::strBytes("abc"));
        // An empty first chunk must still open the stream. Otherwise the MoreCompress call that
        // follows would be refused, as it is for the `fresh` object at the end of this test.
        ASSERT_TRUE(bz.BeginCompress(empty, out, log, nullptr));
        ASSERT_TRUE(bz.MoreCompress(abc, out, log, nullptr));
        ASSERT_TRUE(bz.EndCompress(out, log, nullptr));
        // EndCompress puts the object back to mode 0, the same value a failed decompression leaves
        // behind.
        EXPECT_EQ(bz.streamMode(), 0);
        Bytes back;
        ASSERT_TRUE(tool("-dc", ctest::toBytes(out), back));
        EXPECT_EQ(back, ctest::strBytes("abc"));
    }
    // Many uneven chunks of a multi-block input.
    Bytes data = ctest::textBytes(800000, 46);
    VornBzip2 bz;
    RecordingLog log;
    DataBuffer out;
    size_t off = 0, step = 3;
    // Uses the overload that takes a pointer and a length, starting with a single byte. The chunks
    // after it grow as 3, 13, 53, 213 and so on up to 218453, which brings the offset to 291268;
    // the last call then takes the remaining 508732 bytes, more than one 300 kB block in a single
    // chunk.
    ASSERT_TRUE(bz.BeginCompress(data.data(), 1, out, log, nullptr));
    off = 1;
    while (off < data.size()) {
        size_t n = std::min(step, data.size() - off);
        ASSERT_TRUE(bz.MoreCompress(data.data() + off, (unsigned)n, out, log, nullptr));
        off += n;
        step = step * 4 + 1;
    }
    ASSERT_TRUE(bz.EndCompress(out, log, nullptr));
    Bytes back;
    ASSERT_TRUE(tool("-dc", ctest::toBytes(out), back));
    EXPECT_TRUE(back == data);

    // An object on which BeginCompress was never called must refuse both later steps and log why.
    VornBzip2 fresh;
    DataBuffer abc;
    ctest::setDb(abc, ctest::strBytes("abc"));
    EXPECT_FALSE(fresh.MoreCompress(abc, out, log, nullptr));
    EXPECT_FALSE(fresh.EndCompress(out, log, nullptr));
    EXPECT_TRUE(log.contains("E:Bzip2 compression stream not initialized."));
}

TEST_F(Bzip2Test, StreamingDecompressionInChunks)
{
    Bytes data = ctest::textBytes(650000, 47);
    Bytes packed;
    ASSERT_TRUE(tool("-c -3", data, packed));
    // The largest chunk, 1 MiB, exceeds the packed size, so that round is one BeginDecompress with
    // no MoreDecompress at all. The smallest feeds the stream byte by byte.
    for (size_t chunk : {size_t(1), size_t(777), size_t(20000), size_t(1) << 20}) {
        SCOPED_TRACE("chunk " + std::to_string(chunk));
        VornBzip2 bz;
        RecordingLog log;
        DataBuffer out;
        size_t off = 0;
        bool first = true;
        while (off < packed.size()) {
            size_t n = std::min(chunk, packed.size() - off);
            DataBuffer in;
            ctest::setDb(in, Bytes(packed.begin() + (long)off, packed.begin() + (long)(off + n)));
            if (first)
                ASSERT_TRUE(bz.BeginDecompress(in, out, log, nullptr)) << log.text;
            else
                ASSERT_TRUE(bz.MoreDecompress(in, out, log, nullptr)) << log.text;
            first = false;
            off += n;
        }
        ASSERT_TRUE(bz.EndDecompress(out, log, nullptr));
        EXPECT_TRUE(bz.streamEnded());
        EXPECT_TRUE(ctest::toBytes(out) == data);

        // After the end, further chunks are ignored.
        DataBuffer junk;
        ctest::setDb(junk, ctest::randomBytes(100, 1));
        // The size is taken before the junk goes in. MoreDecompress has to report success and add
        // nothing, even though EndDecompress has already been called.
        unsigned size = out.getSize();
        EXPECT_TRUE(bz.MoreDecompress(junk, out, log, nullptr));
        EXPECT_EQ(out.getSize(), size);
    }
    // A corrupt chunk fails and ends the library stream.
    VornBzip2 bz;
    RecordingLog log;
    DataBuffer in, out;
    Bytes bad = packed;
    bad[100] ^= 0xFF;
    ctest::setDb(in, bad);
    EXPECT_FALSE(bz.BeginDecompress(in, out, log, nullptr));
    EXPECT_EQ(bz.streamMode(), 0);
    // A failed stream differs from a finished one: after a clean end further chunks are accepted
    // and dropped, while after a fault they are refused until a new Begin call.
    EXPECT_FALSE(bz.MoreDecompress(in, out, log, nullptr));
}

// Files made by the bzip2 tool, read by each form: memory read in place or
// a source read in steps, into a buffer directly or through an Output,
// whole or in streaming pieces. All agree on the result and on the bytes
// decoded before a fault.
TEST_F(Bzip2Test, ToolFilesReadAlikeByEveryForm)
{
    Bytes a = ctest::textBytes(700000, 51), b = ctest::randomBytes(30000, 52);
    std::string pa = dir + "/a", pb = dir + "/b", pe = dir + "/e";
    ctest::writeFile(pa, a);
    ctest::writeFile(pb, b);
    ctest::writeFile(pe, {});
    // Runs the tool with the given arguments and returns the file it made. It checks with EXPECT
    // because googletest's ASSERT macros need a function returning void, and this lambda returns
    // bytes.
    auto made = [&](const std::string& args) {
        bool ok = false;
        vorntest::runCommand("bzip2 " + args + " > '" + dir + "/made.bz2'", &ok);
        EXPECT_TRUE(ok) << args;
        return vorntest::readFile(dir + "/made.bz2");
    };
    Bytes one = made("-c -3 '" + pa + "'");
    // Given several files, the tool writes one stream after another.
    Bytes multi = made("-c -2 '" + pa + "' '" + pe + "' '" + pb + "'");
    Bytes ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    Bytes junk = one;
    for (unsigned char c : ctest::strBytes("not bzip2 data"))
        junk.push_back(c);
    // At -3 the 700000 bytes of `a` make blocks of roughly 300, 300 and 100 kB. Keeping 60 percent
    // leaves the first block whole and breaks off a later one, so the output is neither empty nor
    // complete.
    Bytes cut(one.begin(), one.begin() + (long)(one.size() * 6 / 10));
    // `b` is 30000 random bytes in a single block, so its stream is longer than the 2000 bytes
    // removed. The cut falls inside that stream, and the output can't reach the full length of
    // `ab`.
    Bytes cutSecond(multi.begin(), multi.end() - 2000);
    Bytes flipped = one;
    flipped[one.size() / 2] ^= 0x10;
    Bytes badCrc = one;
    // The CRC is the last field, followed by at most seven padding bits, so the byte before the
    // last always lies within it. The blocks themselves decode correctly and only the final check
    // fails.
    badCrc[one.size() - 2] ^= 0x01;   // the stream's combined CRC
    bool gzOk = false;
    vorntest::runCommand("gzip -c '" + pa + "' > '" + dir + "/a.gz'", &gzOk);
    ASSERT_TRUE(gzOk);
    Bytes gz = vorntest::readFile(dir + "/a.gz");

    // error: the library's code for a refused step, or 0 for a stream that
    // ends early.
    struct Case { const char* name; Bytes in; bool ok; Bytes want; int error; };
    // The codes are libbzip2's own: -4 is BZ_DATA_ERROR, for damage found while decoding or in a
    // CRC, and -5 is BZ_DATA_ERROR_MAGIC, for input that does not begin like a bzip2 stream, such
    // as a gzip file.
    const Case cases[] = {
        {"one-stream", one, true, a, 0},
        {"three-streams", multi, true, ab, 0},
        {"trailing-junk", junk, true, a, 0},
        {"cut", cut, false, a, 0},
        {"second-stream-cut", cutSecond, false, ab, 0},
        {"flipped-bit", flipped, false, {}, -4},
        {"bad-stream-crc", badCrc, false, {}, -4},
        {"gzip-file", gz, false, {}, -5},
    };

    const Bytes prefix(19995, 'p');   // leaves less room than one step
    // `run` decodes the first argument, appends the result to the buffer and returns the decoder's
    // verdict. The loop at the end can then treat the forms alike, whatever sources, sinks or
    // files they use inside.
    struct Form { const char* name; std::function<bool(const Bytes&, DataBuffer&, LogBase&)> run; };
    const std::string file = dir + "/in.bz2";
    const Form forms[] = {
        {"buffer-in-place", [](const Bytes& in, DataBuffer& out, LogBase& log) {
             VornBzip2 bz;
             DataBuffer src;
             ctest::setDb(src, in);
             return bz.unBzipNoHeader(src, out, log, nullptr);
         }},
        {"source-to-output", [](const Bytes& in, DataBuffer& out, LogBase& log) {
             VornBzip2 bz;
             MemoryDataSource src;
             src.initializeMemSource(reinterpret_cast<const char*>(in.data()), (unsigned)in.size());
             OutputDataBuffer sink(&out);
             return bz.DecompressStream(src, sink, log, nullptr);
         }},
        {"file-to-buffer", [&](const Bytes& in, DataBuffer& out, LogBase& log) {
             ctest::writeFile(file, in);
             VornBzip2 bz;
             FileDataSource src;
             return src.openDataSourceFileUtf8(file.c_str(), log) &&
                    bz.DecompressStream(src, out, log, nullptr);
         }},
        {"file-to-file", [&](const Bytes& in, DataBuffer& out, LogBase& log) {
             ctest::writeFile(file, in);
             VornBzip2 bz;
             std::string o = dir + "/out";
             bool ok = bz.DecompressFileNoHeader(file.c_str(), o.c_str(), log, nullptr);
             // The output file is read back whether or not decoding succeeded, so the partial
             // result of a cut stream can be compared with that of the other forms.
             Bytes got = vorntest::readFile(o);
             out.append(got.data(), (unsigned)got.size());
             return ok;
         }},
        {"buffer-pieces", [](const Bytes& in, DataBuffer& out, LogBase& log) {
             VornBzip2 bz;
             bool ok = true;
             // The `off == 0` part lets the loop run once for an empty input too, so
             // BeginDecompress is called in any case before EndDecompress.
             for (size_t off = 0; ok && (off < in.size() || off == 0); off += 7777) {
                 DataBuffer piece;
                 size_t n = std::min<size_t>(7777, in.size() - off);
                 piece.append(in.data() + off, (unsigned)n);
                 ok = off == 0 ? bz.BeginDecompress(piece, out, log, nullptr)
                               : bz.MoreDecompress(piece, out, log, nullptr);
             }
             return ok && bz.EndDecompress(out, log, nullptr);
         }},
        {"source-pieces-to-output", [](const Bytes& in, DataBuffer& out, LogBase& log) {
             VornBzip2 bz;
             OutputDataBuffer sink(&out);
             bool ok = true;
             for (size_t off = 0; ok && (off < in.size() || off == 0); off += 30001) {
                 // Each piece gets a new source, while the decoder and the sink live on. What is
                 // needed to resume in the middle of a block must therefore be held by `bz`, not
                 // by the source.
                 MemoryDataSource src;
                 size_t n = std::min<size_t>(30001, in.size() - off);
                 src.initializeMemSource(reinterpret_cast<const char*>(in.data() + off), (unsigned)n);
                 ok = off == 0 ? bz.BeginDecompressStream(src, sink, log, nullptr)
                               : bz.MoreDecompressStream(src, sink, log, nullptr);
             }
             return ok && bz.EndDecompressStream(sink, log, nullptr);
         }},
    };
    for (const Case& c : cases) {
        for (const Form& f : forms) {
            SCOPED_TRACE(std::string(c.name) + " / " + f.name);
            // This form fills the buffer from a file it wrote itself, so there is no earlier
            // content to keep; the prefix is neither set nor skipped for it.
            bool toFile = std::string(f.name) == "file-to-file";
            DataBuffer out;
            if (!toFile)
                ctest::setDb(out, prefix);
            RecordingLog log;
            bool ok = f.run(c.in, out, log);
            EXPECT_EQ(ok, c.ok) << log.text;
            Bytes got = ctest::toBytes(out);
            size_t skip = toFile ? 0 : prefix.size();
            // Fatal, because the iterators below step `skip` bytes into `got` and would pass its
            // end if the prefix had been lost.
            ASSERT_GE(got.size(), skip);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + (long)skip, prefix.begin()));
            Bytes body(got.begin() + (long)skip, got.end());
            if (c.ok) {
                EXPECT_TRUE(body == c.want) << body.size() << " of " << c.want.size();
            } else if (c.error == 0) {
                EXPECT_TRUE(log.has("E:Bzip2 data ends before the end of its stream")) << log.text;
                EXPECT_GT(body.size(), 0u);
                EXPECT_LT(body.size(), c.want.size());
                EXPECT_TRUE(std::equal(body.begin(), body.end(), c.want.begin()));
            } else {
                EXPECT_TRUE(log.has("D:BzipErrorCode=" + std::to_string(c.error))) << log.text;
                EXPECT_TRUE(log.has("E:Failed to Bzip2 decompress data"));
            }
        }
    }
}

// The buffer forms write into the output buffer itself: whatever its state
// (empty, a little room left, a view of someone else's bytes, wiped on
// release), the result is appended and the viewed bytes are left alone.
TEST_F(Bzip2Test, OutputBufferInAnyStateIsAppendedTo)
{
    Bytes data = ctest::textBytes(300000, 53);
    Bytes packed;
    ASSERT_TRUE(tool("-c -3", data, packed));
    Bytes mine;
    {
        bool ok = false;
        // Reference output for the compression check below: compressing the same data must give
        // these same bytes in whatever state the output buffer starts.
        mine = bzip(data, &ok);
        ASSERT_TRUE(ok);
    }
    Bytes viewed(100, 'v');
    // `make` brings a new buffer into the state under test, and `before` holds the bytes it then
    // contains, which must still stand in front of the result.
    struct State { const char* name; std::function<void(DataBuffer&)> make; Bytes before; };
    const State states[] = {
        {"empty", [](DataBuffer&) {}, {}},
        {"little-room", [](DataBuffer& d) { d.appendCharN('r', 19995); }, Bytes(19995, 'r')},
        {"borrowed", [&](DataBuffer& d) { d.borrowData(viewed.data(), (unsigned)viewed.size()); }, viewed},
        {"secure", [](DataBuffer& d) { d.setSecure(); d.appendCharN('s', 10); }, Bytes(10, 's')},
    };
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        // The ASSERT on the size leaves only this lambda, not the test. It still protects the two
        // comparisons after it, which assume that `got` is long enough.
        auto expect = [&](const DataBuffer& out, const Bytes& body) {
            Bytes got = ctest::toBytes(out);
            ASSERT_EQ(got.size(), st.before.size() + body.size());
            EXPECT_TRUE(std::equal(st.before.begin(), st.before.end(), got.begin()));
            EXPECT_TRUE(std::equal(body.begin(), body.end(), got.begin() + (long)st.before.size()));
        };
        // One object serves a one-shot decode, a streamed decode and a compression in turn, so
        // each operation must leave it ready for the next.
        VornBzip2 bz;
        RecordingLog log;
        DataBuffer in;
        ctest::setDb(in, packed);
        DataBuffer out1;
        st.make(out1);
        ASSERT_TRUE(bz.unBzipNoHeader(in, out1, log, nullptr)) << log.text;
        expect(out1, data);

        DataBuffer out2;
        st.make(out2);
        ASSERT_TRUE(bz.BeginDecompress(in, out2, log, nullptr) && bz.EndDecompress(out2, log, nullptr));
        expect(out2, data);

        DataBuffer plain, out3;
        ctest::setDb(plain, data);
        st.make(out3);
        ASSERT_TRUE(bz.bzipNoHeader(plain, out3, log, nullptr));
        expect(out3, mine);
        // The borrowed state points straight at `viewed`. Any write through the view instead of
        // into memory of the buffer's own would show up here.
        EXPECT_EQ(viewed, Bytes(100, 'v'));
    }
}

// One buffer as input and output: the input is taken as it was before the
// output grows, and the result follows it.
TEST_F(Bzip2Test, SameBufferAsInputAndOutput)
{
    Bytes data = ctest::textBytes(250000, 54);
    bool ok = false;
    Bytes packed = bzip(data, &ok);
    ASSERT_TRUE(ok);
    // `in` and `want` are references to `data` and `packed`, which outlive the table. The streamed
    // compression is held to the same `packed` bytes as the one-shot form, so both must produce
    // identical streams.
    struct Form { const char* name; const Bytes& in; const Bytes& want; std::function<bool(VornBzip2&, DataBuffer&, LogBase&)> run; };
    const Form forms[] = {
        {"unBzipNoHeader", packed, data, [](VornBzip2& bz, DataBuffer& b, LogBase& log) {
             return bz.unBzipNoHeader(b, b, log, nullptr);
         }},
        {"BeginDecompress", packed, data, [](VornBzip2& bz, DataBuffer& b, LogBase& log) {
             return bz.BeginDecompress(b, b, log, nullptr) && bz.EndDecompress(b, log, nullptr);
         }},
        {"bzipNoHeader", data, packed, [](VornBzip2& bz, DataBuffer& b, LogBase& log) {
             return bz.bzipNoHeader(b, b, log, nullptr);
         }},
        {"BeginCompress", data, packed, [](VornBzip2& bz, DataBuffer& b, LogBase& log) {
             return bz.BeginCompress(b, b, log, nullptr) && bz.EndCompress(b, log, nullptr);
         }},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        VornBzip2 bz;
        RecordingLog log;
        DataBuffer buf;
        ctest::setDb(buf, f.in);
        ASSERT_TRUE(f.run(bz, buf, log)) << log.text;
        Bytes got = ctest::toBytes(buf);
        // The input stays in front and the result comes after it, so the length is the sum of
        // both. A form that replaced the buffer's contents would fail here.
        ASSERT_EQ(got.size(), f.in.size() + f.want.size());
        EXPECT_TRUE(std::equal(f.in.begin(), f.in.end(), got.begin()));
        EXPECT_TRUE(std::equal(f.want.begin(), f.want.end(), got.begin() + (long)f.in.size()));
    }
}

TEST_F(Bzip2Test, HeadedBuffers)
{
    VornBzip2 bz;
    DataBuffer in, out;
    ASSERT_TRUE(bz.bzipWithHeader(in, out));
    // Empty input gives the header alone: a four-byte marker and a size of zero, with no stream
    // behind it. The form without a header writes a 14-byte empty stream instead.
    EXPECT_EQ(vorntest::toHex(ctest::toBytes(out)), "e1a794b300000000");
    DataBuffer back;
    // The old contents must vanish: the headed forms replace their output, while the forms without
    // a header append to it.
    ctest::setDb(back, ctest::strBytes("stale"));
    EXPECT_TRUE(bz.unBzipWithHeader(out, back, nullptr));
    EXPECT_EQ(back.getSize(), 0u);

    ctest::setDb(in, ctest::strBytes("abc"));
    ASSERT_TRUE(bz.bzipWithHeader(in, out));
    Bytes h = ctest::toBytes(out);
    // `out` still held the header of the empty run, so finding the new one at the start shows that
    // bzipWithHeader replaces its output as well. The size 3 is stored low byte first, as 03 00 00
    // 00, and the stream follows at offset 8.
    EXPECT_EQ(vorntest::toHex(Bytes(h.begin(), h.begin() + 12)), "e1a794b303000000425a6833");
    ASSERT_TRUE(bz.unBzipWithHeader(out, back, nullptr));
    EXPECT_EQ(ctest::toBytes(back), ctest::strBytes("abc"));
    // The stream after the header is a plain .bz2 stream.
    Bytes plain;
    ASSERT_TRUE(tool("-dc", Bytes(h.begin() + 8, h.end()), plain));
    EXPECT_EQ(plain, ctest::strBytes("abc"));

    // Larger data, and data made by the tool behind a header.
    Bytes big = ctest::textBytes(900000, 48);
    ctest::setDb(in, big);
    ASSERT_TRUE(bz.bzipWithHeader(in, out));
    ASSERT_TRUE(bz.unBzipWithHeader(out, back, nullptr));
    EXPECT_TRUE(ctest::toBytes(back) == big);
    Bytes theirs;
    ASSERT_TRUE(tool("-c -9", big, theirs));
    Bytes headed = {0xE1, 0xA7, 0x94, 0xB3};
    unsigned n = (unsigned)big.size();
    // Writes the plain size low byte first: 900000 is 0x000DBBA0 and becomes A0 BB 0D 00.
    for (int i = 0; i < 4; ++i) headed.push_back((unsigned char)(n >> (8 * i)));
    headed.insert(headed.end(), theirs.begin(), theirs.end());
    ctest::setDb(in, headed);
    ASSERT_TRUE(bz.unBzipWithHeader(in, back, nullptr));
    EXPECT_TRUE(ctest::toBytes(back) == big);
}

TEST_F(Bzip2Test, HeadedBufferEdgeCases)
{
    VornBzip2 bz;
    DataBuffer abcIn, abcOut;
    ctest::setDb(abcIn, ctest::strBytes("abc"));
    ASSERT_TRUE(bz.bzipWithHeader(abcIn, abcOut));
    Bytes abc = ctest::toBytes(abcOut);

    // Copies the valid "abc" buffer and changes just the size field in bytes 4 to 7, so that the
    // header and the stream disagree.
    auto withSize = [&](unsigned size) {
        Bytes b = abc;
        for (int i = 0; i < 4; ++i) b[4 + i] = (unsigned char)(size >> (8 * i));
        return b;
    };
    Bytes big = ctest::randomBytes(5000, 49);
    DataBuffer bigIn, bigOut;
    ctest::setDb(bigIn, big);
    ASSERT_TRUE(bz.bzipWithHeader(bigIn, bigOut));
    Bytes bigHeaded = ctest::toBytes(bigOut);
    Bytes bigSmallSize = bigHeaded;
    // Claims 100 bytes for a stream that decodes to 5000.
    bigSmallSize[4] = 100; bigSmallSize[5] = 0; bigSmallSize[6] = 0; bigSmallSize[7] = 0;
    Bytes corrupt = bigHeaded;
    corrupt[corrupt.size() / 2] ^= 0x40;
    Bytes hugeClaim = withSize(0xFFFFFFF0u);

    struct Case { const char* name; Bytes in; bool ok; Bytes out; };
    // The size field is not held to be exact. A claim of 1 for a stream of 3 bytes still yields
    // "abc", and so does a claim close to 4 GiB, but 5000 bytes behind a claim of 100 fail. Input
    // shorter than the 8-byte header counts as empty and succeeds.
    const Case cases[] = {
        {"five-bytes", ctest::randomBytes(5, 1), true, {}},
        {"bad-marker", {0xE1, 0xA7, 0x94, 0xB4, 3, 0, 0, 0}, false, {}},
        {"size-zero", {0xE1, 0xA7, 0x94, 0xB3, 0, 0, 0, 0, 9, 9}, true, {}},
        {"size-without-data", {0xE1, 0xA7, 0x94, 0xB3, 3, 0, 0, 0}, false, {}},
        {"size-1-stream-of-3", withSize(1), true, ctest::strBytes("abc")},
        {"output-beyond-room", bigSmallSize, false, {}},
        {"corrupt-stream", corrupt, false, {}},
        {"cut-stream", Bytes(bigHeaded.begin(), bigHeaded.end() - 10), false, {}},
        {"huge-size-claim", hugeClaim, true, ctest::strBytes("abc")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DataBuffer in, out;
        ctest::setDb(in, c.in);
        // The buffer starts with old bytes so that each case also shows they are gone afterwards.
        // On failure it must end up empty, unlike the forms without a header, which keep what was
        // decoded before the fault.
        ctest::setDb(out, ctest::strBytes("previous"));
        RecordingLog log;
        EXPECT_EQ(bz.unBzipWithHeader(in, out, &log), c.ok);
        EXPECT_TRUE(ctest::toBytes(out) == c.out);
    }
}

}  // namespace
