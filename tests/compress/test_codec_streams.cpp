// The stream forms of the codecs: deflate/zlib and bzip2 over files and
// library data sources and outputs, CRC-32 of files, and abort through a
// progress monitor. References are the gzip/bzip2 tools and python3's zlib.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compress/Adler32.h"
#include "compress/VornBzip2.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/FileDataSource.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/OutputFile.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Codecs are run on files and memory buffers held in a private temporary directory, and their
// output is checked against python3 or the gzip and bzip2 tools, so a mistake shared by the
// library's encoder and decoder cannot hide itself. The shared samples drive the file round trips
// for deflate, inflate, CRC and bzip2. Other tests look at where a stream stops, what a failed
// call leaves behind, and who owns the Adler option on an output. The abort tests replace the
// progress monitor's clock with a counter, so heartbeats fall due without waiting, and put the
// clock back afterwards.
bool fileExists(const std::string& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0;
}

// An XString holding a UTF-8 path, kept alive for the statement's scope.
struct Xs {
    explicit Xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    // Hands out a reference to the member, so an Xs can be passed where an XString& is wanted. The
    // reference is good only while the Xs lives, which is why the tests use named Xs variables.
    operator XString&() { return x; }
    XString x;
};

// Each test gets its own directory, so fixed names such as in.bin and out.bin cannot clash between
// tests. Within a test, loops reuse these names and overwrite the previous round's files.
class CodecStreamsTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("codec_streams"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }

    // python3 prints the hex of f(open(a).read()) for an expression over d.
    std::string py(const std::string& expr, const std::string& file, bool* ok)
    {
        // The path goes between single quotes in the Python source, so it must hold no quote or
        // backslash. The expression must yield text, because sys.stdout.write refuses bytes;
        // callers therefore use .hex() or a % format.
        std::string script = "import zlib,sys\nd=open('" + file + "','rb').read()\n"
                             "sys.stdout.write(" + expr + ")\n";
        return ctest::python(dir, script, ok);
    }
    std::string dir;
};

// Inputs that cross the 32 KiB one-shot steps, the 20,000-byte bzip2 steps
// and (for the last) a 300 kB bzip2 block.
struct Sample {
    const char* name;
    Bytes data;
};

std::vector<Sample> samples()
{
    // Sizes are chosen around the step limits: 70,000 is two 32,768-byte steps plus 4,464 bytes,
    // 40,000 is exactly two bzip2 steps of 20,000, and 700,000 is more than two 300 kB blocks. The
    // empty and one-byte inputs cover streams with almost no body.
    return {{"empty", {}},
            {"one_byte", {'x'}},
            {"text_70k", ctest::textBytes(70000, 3)},
            {"random_40k", ctest::randomBytes(40000, 9)},
            {"text_700k", ctest::textBytes(700000, 5)}};
}

TEST_F(CodecStreamsTest, DeflateFileIsReadByPythonZlib)
{
    for (const auto& s : samples()) {
        for (bool zlib : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (zlib ? " zlib" : " raw"));
            std::string in = path("in.bin"), out = path("out.z");
            ASSERT_TRUE(ctest::writeFile(in, s.data));
            Xs xin(in), xout(out);
            RecordingLog log;
            ASSERT_TRUE(VornDeflate::deflateFile(zlib, xin, xout, 6, false, nullptr, log))
                << log.text;
            // The log entry shows that the file form does its work through deflateFromSource, the
            // same loop the abort test calls directly.
            EXPECT_TRUE(log.has("C:deflateFromSource"));
            Bytes packed = vorntest::readFile(out);
            if (zlib) {
                // Six bytes is the fixed cost of a zlib stream, a 2-byte header and a 4-byte
                // Adler-32. The check also guards the two index reads below.
                ASSERT_GE(packed.size(), 6u);
                // 0x78 means deflate with a 32 KiB window. 0x9C marks the default level and makes
                // the header a multiple of 31, as zlib requires: 0x789C is 30876, or 31 * 996.
                EXPECT_EQ(packed[0], 0x78);
                EXPECT_EQ(packed[1], 0x9C);
            }
            bool ok = false;
            // A window of -15 tells Python to expect raw deflate with no header or trailer. Hex
            // lets binary data pass through the text output unchanged.
            std::string hex = py(zlib ? "zlib.decompress(d).hex()" : "zlib.decompress(d,-15).hex()",
                                 out, &ok);
            ASSERT_TRUE(ok);
            EXPECT_EQ(hex, vorntest::toHex(s.data));
        }
    }
}

TEST_F(CodecStreamsTest, InflateFileReadsPythonZlibOutput)
{
    for (const auto& s : samples()) {
        for (bool zlib : {false, true}) {
            SCOPED_TRACE(std::string(s.name) + (zlib ? " zlib" : " raw"));
            std::string in = path("in.bin"), packed = path("packed.z"), out = path("out.bin");
            ASSERT_TRUE(ctest::writeFile(in, s.data));
            bool ok = false;
            // The zlib stream is made at level 9 and the raw one at level 1, so the inflater meets
            // the output of two different compressor settings. The script writes its result to a
            // file, so it is run directly and not through py().
            std::string script = "import zlib\nd=open('" + in + "','rb').read()\n" +
                                 (zlib ? "z=zlib.compress(d,9)\n"
                                       : "c=zlib.compressobj(1,zlib.DEFLATED,-15)\n"
                                         "z=c.compress(d)+c.flush()\n") +
                                 "open('" + packed + "','wb').write(z)\n";
            ctest::python(dir, script, &ok);
            ASSERT_TRUE(ok);
            Xs xin(packed), xout(out);
            RecordingLog log;
            ASSERT_TRUE(VornDeflate::inflateFile(zlib, xin, xout, false, nullptr, log)) << log.text;
            // Comparing inside EXPECT_TRUE keeps a failure from printing both buffers, which can
            // be 700,000 bytes each.
            EXPECT_TRUE(vorntest::readFile(out) == s.data);
        }
    }
}

// A gzip member's body is raw deflate followed by its CRC and size: reading
// it from a file source leaves the source on the trailer.
TEST_F(CodecStreamsTest, InflateFromSourceStopsAtTheGzipTrailer)
{
    Bytes plain = ctest::textBytes(100000, 11);
    std::string in = path("plain.txt");
    ASSERT_TRUE(ctest::writeFile(in, plain));
    bool ok = false;
    vorntest::runCommand("gzip -n -c '" + in + "' > '" + in + ".gz'", &ok);
    ASSERT_TRUE(ok);
    Bytes gz = vorntest::readFile(in + ".gz");
    // A 10-byte header and an 8-byte trailer make 18 bytes, so anything larger has a deflate body
    // between them.
    ASSERT_GT(gz.size(), 18u);
    ASSERT_EQ(gz[3] & 0x08, 0);    // -n: no name field, a 10-byte header

    FileDataSource src;
    Xs xgz(in + ".gz");
    RecordingLog log;
    ASSERT_TRUE(src.openDataSourceFile(xgz, log));
    // The inflater is asked for raw deflate, so the source must already stand past the gzip header
    // when it starts.
    ASSERT_TRUE(src.fseekAbsolute64(10, log));
    DataBuffer outDb;
    OutputDataBuffer out(&outDb);
    ASSERT_TRUE(VornDeflate::inflateFromSource(false, src, out, false, nullptr, log)) << log.text;
    EXPECT_TRUE(ctest::toBytes(outDb) == plain);
    // Input may be read in blocks that run past the last deflate bit, so this checks that the
    // source's position ends up exactly after the body. It must come before the read below, which
    // moves the position on.
    EXPECT_EQ(src.getFilePointer64(&log), (long long)gz.size() - 8);
    // The trailer that follows holds the CRC-32 of the data.
    unsigned char t[4];
    unsigned int got = 0;
    ASSERT_TRUE(src.readSource((char*)t, 4, got, nullptr, log));
    ASSERT_EQ(got, 4u);
    // The gzip trailer stores the CRC low byte first. The top byte is cast to unsigned before the
    // shift, since a value of 0x80 or more would not fit in a signed int after moving up 24 bits.
    unsigned int crc = t[0] | (t[1] << 8) | (t[2] << 16) | ((unsigned)t[3] << 24);
    EXPECT_EQ(crc, ZipCRC::getCRC(plain.data(), (unsigned)plain.size(), nullptr));
}

TEST_F(CodecStreamsTest, ZlibFileWithBadOrMissingTrailerFails)
{
    Bytes plain = ctest::textBytes(50000, 2);
    DataBuffer src, packed;
    ctest::setDb(src, plain);
    RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(true, src, packed, 6, false, nullptr, log));
    Bytes z = ctest::toBytes(packed);

    struct Case {
        const char* name;
        Bytes data;
    };
    Bytes altered = z;
    // The Adler-32 is stored high byte first at the very end, so this flips the lowest bit of the
    // sum and leaves the compressed data intact.
    altered.back() ^= 0x01;
    // Removes exactly the four checksum bytes; the deflate body is still complete and decodes to
    // its end.
    Bytes cut(z.begin(), z.end() - 4);
    for (const Case& c : {Case{"altered", altered}, Case{"cut", cut}}) {
        SCOPED_TRACE(c.name);
        std::string in = path("bad.z"), out = path("out.bin");
        ASSERT_TRUE(ctest::writeFile(in, c.data));
        Xs xin(in), xout(out);
        RecordingLog l2;
        EXPECT_FALSE(VornDeflate::inflateFile(true, xin, xout, false, nullptr, l2));
        // A missing trailer is reported with the same message as a wrong one, so the log does not
        // tell the two cases apart.
        EXPECT_TRUE(l2.has("E:Computed and received Adler checksums do NOT match."));
        // What decoded before the check stays in the file.
        EXPECT_TRUE(vorntest::readFile(out) == plain);
    }
}

TEST_F(CodecStreamsTest, FileFormsWithUnopenableFiles)
{
    std::string missing = path("missing.bin"), out = path("out.bin");
    Xs xm(missing), xo(out);
    RecordingLog log;
    // The output is created before the input is found missing.
    EXPECT_FALSE(VornDeflate::deflateFile(false, xm, xo, 6, false, nullptr, log));
    EXPECT_TRUE(log.has("E:Failed to open file data source."));
    // A failed deflateFile can therefore leave an output file behind, and a caller must not take
    // its existence as success.
    EXPECT_TRUE(fileExists(out));
    EXPECT_FALSE(VornDeflate::inflateFile(true, xm, xo, false, nullptr, log));

    // Bzip2 opens the input first: no output appears.
    std::string out2 = path("out2.bz2");
    VornBzip2 bz;
    EXPECT_FALSE(bz.CompressFileNoHeader(missing.c_str(), out2.c_str(), log, nullptr));
    EXPECT_FALSE(bz.DecompressFileNoHeader(missing.c_str(), out2.c_str(), log, nullptr));
    // Checked after both calls, so it covers the compressing and the decompressing form together.
    EXPECT_FALSE(fileExists(out2));

    // An output in a directory that does not exist.
    std::string in = path("in.bin");
    // The input is valid here, so the failures that follow can come only from the output side.
    ASSERT_TRUE(ctest::writeFile(in, ctest::strBytes("abc")));
    Xs xi(in), xbad(path("no/such/dir/out.z"));
    EXPECT_FALSE(VornDeflate::deflateFile(false, xi, xbad, 6, false, nullptr, log));
    EXPECT_FALSE(bz.CompressFileNoHeader(in.c_str(), path("no/such/dir/o.bz2").c_str(), log, nullptr));
}

// A caller that already sums what it writes keeps a sum over everything.
TEST_F(CodecStreamsTest, ZlibInflateKeepsTheCallersAdler)
{
    DataBuffer plain, packed;
    plain.append("def", 3);
    RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(true, plain, packed, 6, false, nullptr, log));

    DataBuffer outDb;
    OutputDataBuffer out(&outDb);
    // Must be set before the first write, or "abc" would be missing from the running sum.
    out.m_computeAdler = true;
    ASSERT_TRUE(out.writeBytes("abc", 3, nullptr, log));
    MemoryDataSource src;
    src.initializeMemSource((const char*)packed.getData2(), packed.getSize());
    // The zlib trailer covers only "def", while the output's own sum already includes "abc". The
    // call must verify the first without restarting the second.
    ASSERT_TRUE(VornDeflate::inflateFromSource(true, src, out, false, nullptr, log)) << log.text;
    EXPECT_TRUE(out.m_computeAdler);
    // The expected value runs over "abcdef", the caller's three bytes followed by the three
    // inflated ones.
    EXPECT_EQ(out.getAdler32(), Adler32::adler32((const unsigned char*)"abcdef", 6));

    // Without the option the output is left as it was.
    DataBuffer outDb2;
    OutputDataBuffer out2(&outDb2);
    MemoryDataSource src2;
    src2.initializeMemSource((const char*)packed.getData2(), packed.getSize());
    ASSERT_TRUE(VornDeflate::inflateFromSource(true, src2, out2, false, nullptr, log));
    // The stream's checksum still has to be verified in this case, but the option must read false
    // afterwards, as it did before the call.
    EXPECT_FALSE(out2.m_computeAdler);
    EXPECT_EQ(outDb2.getSize(), 3u);
}

TEST_F(CodecStreamsTest, FileCrcMatchesPython)
{
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        std::string in = path("crc.bin");
        ASSERT_TRUE(ctest::writeFile(in, s.data));
        bool ok = false;
        // The %08x format pads with zeros on both sides of the comparison, so the strings match
        // digit for digit; the empty sample gives 00000000.
        std::string expect = py("'%08x' % zlib.crc32(d)", in, &ok);
        ASSERT_TRUE(ok);
        Xs xin(in);
        char hex[16];
        std::snprintf(hex, sizeof(hex), "%08x", ZipCRC::fileCRC(xin));
        EXPECT_EQ(hex, expect);

        // With a monitor the bytes read are counted into it.
        ProgressMonitor pm(nullptr, 0, 100, (int64_t)s.data.size());
        RecordingLog log;
        std::snprintf(hex, sizeof(hex), "%08x", ZipCRC::fileCRC(xin, &pm, log));
        EXPECT_EQ(hex, expect);
        // The count must equal the file size exactly, which for the empty sample means 0.
        EXPECT_EQ(pm.amountConsumed_64(), (int64_t)s.data.size());
        EXPECT_TRUE(log.has("C:fileCRC"));
    }
    Xs missing(path("missing"));
    RecordingLog log;
    // A return of 0 is also the correct CRC of an empty file, so the value alone does not reveal
    // the failure; the log entry does.
    EXPECT_EQ(ZipCRC::fileCRC(missing, nullptr, log), 0u);
    EXPECT_TRUE(log.has("E:Failed to open file data source."));
}

TEST_F(CodecStreamsTest, Bzip2FilesInteroperateWithTheTool)
{
    for (const auto& s : samples()) {
        SCOPED_TRACE(s.name);
        std::string in = path("in.bin"), bz = path("ours.bz2"), back = path("back.bin");
        ASSERT_TRUE(ctest::writeFile(in, s.data));
        VornBzip2 b;
        RecordingLog log;
        ASSERT_TRUE(b.CompressFileNoHeader(in.c_str(), bz.c_str(), log, nullptr)) << log.text;
        bool ok = false;
        vorntest::runCommand("bzip2 -dc '" + bz + "' > '" + back + "'", &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(vorntest::readFile(back) == s.data);
        Bytes ours = vorntest::readFile(bz);
        // The header is looked at only when something was written, so an output of no bytes is
        // accepted provided the tool turned it back into the original.
        if (!ours.empty()) {
            ASSERT_GE(ours.size(), 4u);
            // The digit after "BZh" is the block size in units of 100 kB, so 3 stands for 300 kB
            // blocks.
            EXPECT_EQ(std::string(ours.begin(), ours.begin() + 4), "BZh3");
        }

        // The tool's stream (its own block size) read back through a file.
        std::string theirs = path("theirs.bz2"), mine = path("mine.bin");
        // With -9 the tool uses 900 kB blocks, so the decoder has to take the size from the stream
        // header and not assume the 300 kB its own encoder uses.
        vorntest::runCommand("bzip2 -9 -c '" + in + "' > '" + theirs + "'", &ok);
        ASSERT_TRUE(ok);
        ASSERT_TRUE(b.DecompressFileNoHeader(theirs.c_str(), mine.c_str(), log, nullptr)) << log.text;
        EXPECT_TRUE(vorntest::readFile(mine) == s.data);
    }
}

// The streaming forms fed from file sources, one file per chunk, into a file.
TEST_F(CodecStreamsTest, Bzip2StreamingFromFileChunks)
{
    Bytes plain = ctest::textBytes(450000, 7);
    // Neighbouring entries bound one chunk: 1, 29,999, 1, 369,999 and 50,000 bytes. They mix
    // single bytes with pieces far larger than one 20,000-byte step, so data must carry over
    // between calls.
    const size_t cuts[] = {0, 1, 30000, 30001, 400000, plain.size()};
    std::string packed = path("chunks.bz2");
    VornBzip2 b;
    RecordingLog log;
    {
        bool ok = false;
        int err = 0;
        // The constructor reports failure through ok and err, so ok must be checked before use.
        // The enclosing block ends the object's life before the bzip2 tool opens the file.
        OutputFile out(packed.c_str(), 1, ok, err, log);
        ASSERT_TRUE(ok);
        for (size_t i = 0; i + 1 < sizeof(cuts) / sizeof(cuts[0]); ++i) {
            std::string part = path("part" + std::to_string(i));
            ASSERT_TRUE(ctest::writeFile(part, Bytes(plain.begin() + (long)cuts[i],
                                                     plain.begin() + (long)cuts[i + 1])));
            FileDataSource src;
            ASSERT_TRUE(src.openDataSourceFileUtf8(part.c_str(), log));
            // The first chunk must go to Begin and later ones to More, on the same VornBzip2
            // object, which carries the unfinished block from call to call.
            bool r = i == 0 ? b.BeginCompressStream(src, out, log, nullptr)
                            : b.MoreCompressStream(src, out, log, nullptr);
            ASSERT_TRUE(r) << "chunk " << i << "\n" << log.text;
        }
        // End takes no source; it writes what is still pending, and without it the stream would
        // lack its tail.
        ASSERT_TRUE(b.EndCompressStream(out, log, nullptr)) << log.text;
    }
    bool ok = false;
    std::string back = path("back.bin");
    vorntest::runCommand("bzip2 -dc '" + packed + "' > '" + back + "'", &ok);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(vorntest::readFile(back) == plain);

    // Back through streaming decompression, 7,000-byte file chunks.
    Bytes z = vorntest::readFile(packed);
    DataBuffer outDb;
    OutputDataBuffer out(&outDb);
    VornBzip2 d;
    // The cuts at multiples of 7,000 ignore the structure of the stream, so a block or code may be
    // split between files. The last chunk is simply shorter.
    for (size_t off = 0, i = 0; off < z.size(); off += 7000, ++i) {
        std::string part = path("z" + std::to_string(i));
        size_t end = std::min(z.size(), off + 7000);
        ASSERT_TRUE(ctest::writeFile(part, Bytes(z.begin() + (long)off, z.begin() + (long)end)));
        FileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(part.c_str(), log));
        bool r = i == 0 ? d.BeginDecompressStream(src, out, log, nullptr)
                        : d.MoreDecompressStream(src, out, log, nullptr);
        ASSERT_TRUE(r) << "chunk " << i << "\n" << log.text;
    }
    ASSERT_TRUE(d.EndDecompressStream(out, log, nullptr));
    // Confirms that the decoder reached the stream's end marker and did not merely run out of
    // input.
    EXPECT_TRUE(d.streamEnded());
    EXPECT_TRUE(ctest::toBytes(outDb) == plain);
}

// An event that answers every heartbeat with abort.
struct AbortingEvent : ProgressEvent {
    int checks = 0;
    void pevAbortCheck(bool& abort) override
    {
        ++checks;
        abort = true;
    }
};

// Shared by the abort tests and never reset. Only the difference between readings matters, so the
// starting value plays no part.
uint32_t g_tick = 0;
uint32_t steppingTick()
{
    // Each reading is 50 ticks after the previous one, more than the heartbeat of 10 used below,
    // so a check falls due without real time passing.
    return g_tick += 50;
}

class CodecAbortTest : public CodecStreamsTest {
protected:
    void SetUp() override
    {
        CodecStreamsTest::SetUp();
        // The tick source belongs to the class and not to one monitor, so TearDown has to remove
        // it or later tests would run on the fake clock.
        ProgressMonitor::setTickSource(steppingTick);
    }
    void TearDown() override
    {
        ProgressMonitor::setTickSource(nullptr);
        CodecStreamsTest::TearDown();
    }
};

TEST_F(CodecAbortTest, AbortStopsEveryStreamForm)
{
    // Random bytes hardly compress, so the packed copies stay near 200,000 bytes and the decoders,
    // too, have enough input to reach a heartbeat.
    Bytes plain = ctest::randomBytes(200000, 4);
    DataBuffer in, zpacked, bzpacked;
    ctest::setDb(in, plain);
    RecordingLog log;
    ASSERT_TRUE(VornDeflate::deflateDb(true, in, zpacked, 6, false, nullptr, log));
    VornBzip2 bz;
    ASSERT_TRUE(bz.bzipNoHeader(in, bzpacked, log, nullptr));

    struct Case {
        const char* name;
        // The lambdas stored here capture the test's local buffers by reference, so they must not
        // outlive the test body.
        std::function<bool(ProgressMonitor*, LogBase&, DataBuffer&)> run;
    };
    std::vector<Case> cases = {
        {"deflateDb", [&](ProgressMonitor* pm, LogBase& l, DataBuffer& o) {
             return VornDeflate::deflateDb(false, in, o, 6, false, pm, l);
         }},
        {"inflateDb", [&](ProgressMonitor* pm, LogBase& l, DataBuffer& o) {
             return VornDeflate::inflateDb(true, zpacked, o, false, pm, l);
         }},
        {"streaming deflate", [&](ProgressMonitor* pm, LogBase& l, DataBuffer& o) {
             VornDeflate d;
             // An abort may surface in either call. If BeginCompress fails, EndCompress is skipped
             // and the case still returns false.
             return d.BeginCompress(in, o, l, pm) && d.EndCompress(o, l, pm);
         }},
        {"bzipNoHeader", [&](ProgressMonitor* pm, LogBase& l, DataBuffer& o) {
             VornBzip2 b;
             return b.bzipNoHeader(in, o, l, pm);
         }},
        {"unBzipNoHeader", [&](ProgressMonitor* pm, LogBase& l, DataBuffer& o) {
             VornBzip2 b;
             return b.unBzipNoHeader(bzpacked, o, l, pm);
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        AbortingEvent ev;
        ProgressMonitor pm(&ev, 10, 100, 0);
        RecordingLog l;
        DataBuffer o;
        EXPECT_FALSE(c.run(&pm, l, o));
        // Shows that the event was really asked, so the false result is not some unrelated
        // failure.
        EXPECT_GT(ev.checks, 0);
        EXPECT_TRUE(pm.get_Aborted());
        // Without a monitor the same call succeeds.
        DataBuffer o2;
        RecordingLog l2;
        // Running the same lambda without a monitor proves that the input is good and that the
        // abort alone caused the failure above.
        EXPECT_TRUE(c.run(nullptr, l2, o2)) << l2.text;
    }

    // The deflate loop names its own abort.
    AbortingEvent ev;
    ProgressMonitor pm(&ev, 10, 100, 0);
    RecordingLog l;
    DataBuffer o;
    std::string f = path("abort.bin");
    ASSERT_TRUE(ctest::writeFile(f, plain));
    MemoryDataSource src;
    src.initializeMemSource((const char*)in.getData2(), in.getSize());
    OutputDataBuffer out(&o);
    EXPECT_FALSE(VornDeflate::deflateFromSource(false, src, out, 6, false, &pm, l));
    // The abort may be noticed while reading the source, while writing the output or in the loop
    // between them, depending on which step meets the heartbeat first, so any of the three
    // messages will do.
    EXPECT_TRUE(l.hasPrefix("I:Deflate file aborted by application") ||
                l.hasPrefix("E:Source read aborted") || l.hasPrefix("E:Output aborted")) << l.text;

    // A heartbeat of 0 never asks.
    AbortingEvent quiet;
    // This event would still abort if asked, so success together with a count of 0 shows that the
    // heartbeat setting alone keeps it silent.
    ProgressMonitor pm0(&quiet, 0, 100, 0);
    DataBuffer o3;
    EXPECT_TRUE(VornDeflate::inflateDb(true, zpacked, o3, false, &pm0, l));
    EXPECT_EQ(quiet.checks, 0);
    EXPECT_TRUE(ctest::toBytes(o3) == plain);
}

}  // namespace
