// The gzip member writer and reader: members checked by the gzip tool and
// python3's gzip module, members those tools write read back here (names,
// times, extra fields, comments, header CRC), first-member-only reading,
// in-place decoding of files, and damaged input (magic, method, truncation,
// CRC32/ISIZE trailers).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compress/Gzip.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "io/VornFileTime.h"
#include "test_compress_util.h"

using ctest::Bytes;
using ctest::RecordingLog;

namespace {

// Compares whole messages, not substrings, so the texts in the damaged-input table have to match
// the logged errors to the last character.
bool hasError(const RecordingLog& log, const std::string& msg)
{
    for (const auto& e : log.errors)
        if (e == msg)
            return true;
    return false;
}

// Each test gets its own temporary directory, so fixed names such as "bad.gz" cannot collide
// between tests. The helpers work purely in memory; only tests that hand data to an outside tool
// or use a file-based call touch the directory.
class GzipEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-gzip");
        // A fatal failure here makes gtest skip the test body. Without it an empty dir would turn
        // path("x") into "/x", at the root of the file system.
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { vorntest::removeTree(dir); }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Returns just the member, because out starts empty and gzipDb appends to its output. The
    // check inside is EXPECT since ASSERT needs a void function, so a failed call still returns
    // whatever was produced; callers that index the result check its size first where that
    // matters.
    Bytes gzipDb(const Bytes& in, int level = 6)
    {
        DataBuffer src, out;
        ctest::setDb(src, in);
        RecordingLog log;
        EXPECT_TRUE(Gzip::gzipDb(src, level, out, log, nullptr));
        return ctest::toBytes(out);
    }

    // The log belongs to the caller so that it can look for a particular error afterwards. out is
    // overwritten on failure as well as on success, with whatever the call left in dst.
    bool unGzip(const Bytes& in, Bytes& out, RecordingLog& log)
    {
        DataBuffer src, dst;
        ctest::setDb(src, in);
        bool ok = Gzip::unGzipData(src, dst, log, nullptr);
        out = ctest::toBytes(dst);
        return ok;
    }

    // A member with every optional field, written by gzipSource.
    Bytes gzipWithFields(const Bytes& data, const char* name, const char* comment,
                         const Bytes& extra, bool includeTime, unsigned int mtime)
    {
        MemoryDataSource src;
        src.initializeMemSource(reinterpret_cast<const char*>(data.data()),
                                static_cast<unsigned int>(data.size()));
        DataBuffer out, extraDb;
        ctest::setDb(extraDb, extra);
        OutputDataBuffer sink(&out);
        XString xName, xComment;
        xName.setFromUtf8(name);
        xComment.setFromUtf8(comment);
        VornFileTime t;
        // The time is always set, but it should reach the header only when includeTime is true;
        // the flag table below expects a zero MTIME otherwise.
        t.fromUnixTime32(mtime, 0);
        RecordingLog log;
        EXPECT_TRUE(Gzip::gzipSource(src, 6, sink, xName, includeTime, t, extraDb, xComment,
                                     log, nullptr));
        return ctest::toBytes(out);
    }

    std::string dir;
};

// ---------------------------------------------------------------------------
// writing

TEST_F(GzipEngineTest, GzipDbOfAbcHasFixedHeaderAndTrailer)
{
    Bytes gz = gzipDb(ctest::strBytes("abc"));
    // 18 bytes is the 10-byte fixed header plus the 8-byte trailer. The iterator arithmetic below
    // would leave the buffer if the member were shorter.
    ASSERT_GE(gz.size(), 18u);
    // In order: the two ID bytes, method 8 (deflate), no flags, four zero bytes of MTIME, XFL 0
    // and OS 0x0B.
    EXPECT_EQ(vorntest::toHex(Bytes(gz.begin(), gz.begin() + 10)),
              vorntest::toHex(Bytes{0x1F, 0x8B, 0x08, 0, 0, 0, 0, 0, 0, 0x0B}));
    // Both trailer words are little-endian: C2 41 24 35 is the CRC32 0x352441C2 of "abc", and 03
    // 00 00 00 is its length, 3.
    EXPECT_EQ(vorntest::toHex(Bytes(gz.end() - 8, gz.end())),
              vorntest::toHex(Bytes{0xC2, 0x41, 0x24, 0x35, 0x03, 0x00, 0x00, 0x00}));

    ctest::writeFile(path("abc.gz"), gz);
    bool ok = false;
    std::string outText = vorntest::runCommand("gzip -dc '" + path("abc.gz") + "'", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(outText, "abc");
}

// Every level and a spread of inputs must decode with the gzip tool, and
// python3 must agree on the data and find no trailing bytes.
TEST_F(GzipEngineTest, MembersDecodeWithGzipAndPython)
{
    struct Case { const char* name; Bytes data; int level; };
    // The sizes matter. 70000 bytes do not fit one stored deflate block, which holds at most
    // 65535, so level 0 has to write several. The larger inputs also exceed the 32 KB window, and
    // random data covers input that hardly shrinks.
    std::vector<Case> cases = {
        {"empty", {}, 6},
        {"one byte", {0x00}, 6},
        {"text level 0", ctest::textBytes(70000, 1), 0},
        {"text level 1", ctest::textBytes(70000, 2), 1},
        {"text level 9", ctest::textBytes(200000, 3), 9},
        {"random level 6", ctest::randomBytes(150000, 4), 6},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        Bytes gz = gzipDb(cases[i].data, cases[i].level);
        std::string gzPath = path("m" + std::to_string(i) + ".gz");
        std::string rawPath = path("m" + std::to_string(i) + ".raw");
        ctest::writeFile(gzPath, gz);
        bool ok = false;
        // The decoded bytes go to a file because they may be binary, such as the single 0x00 case,
        // and because the Python script below compares against the same file.
        vorntest::runCommand("gzip -dc '" + gzPath + "' > '" + rawPath + "'", &ok);
        EXPECT_TRUE(ok);
        EXPECT_TRUE(vorntest::readFile(rawPath) == cases[i].data);

        // A window argument of 31 is 16 + 15: expect a gzip wrapper, with the full 32 KB window.
        // eof becomes true only once the trailer has been read and accepted, and unused_data would
        // hold anything written after it. "ok" is printed only if both asserts pass.
        std::string script = "import gzip,zlib\nd=open('" + gzPath + "','rb').read()\n"
                             "o=zlib.decompressobj(31)\nr=o.decompress(d)+o.flush()\n"
                             "assert o.eof and not o.unused_data\n"
                             "assert r==open('" + rawPath + "','rb').read()\nprint('ok')\n";
        EXPECT_EQ(ctest::python(dir, script, &ok), "ok\n");
    }
}

TEST_F(GzipEngineTest, OptionalFieldsAreWrittenAsGiven)
{
    Bytes data = ctest::textBytes(5000, 7);
    // One well-formed subfield: the two ID bytes 'A' and 'p', the little-endian length 4, then
    // four data bytes. Python prints it back below as 4170 0400 01020304.
    Bytes extra = {'A', 'p', 4, 0, 1, 2, 3, 4};
    Bytes gz = gzipWithFields(data, "report.txt", "quarterly figures", extra, true, 1700000000u);
    ASSERT_GT(gz.size(), 10u);
    // 0x1C is FEXTRA (0x04) + FNAME (0x08) + FCOMMENT (0x10), the 28 that Python prints below.
    EXPECT_EQ(gz[3], 0x1C);
    ctest::writeFile(path("fields.gz"), gz);
    ctest::writeFile(path("fields.raw"), data);

    // python parses the header independently of the library.
    bool ok = false;
    // Walks the header in its required order: fixed part, XLEN, extra field, name, comment. With
    // the 8-byte extra field p starts at 12 + 8 = 20, the name's terminator is at 30, and the
    // comment runs from 31 to its own terminator at 48. Swapping the two strings in the writer
    // would therefore show up in the printed line.
    std::string script =
        "import gzip,struct\nd=open('" + path("fields.gz") + "','rb').read()\n"
        "flg=d[3]; mtime=struct.unpack('<I',d[4:8])[0]; xfl=d[8]; osb=d[9]\n"
        "xlen=struct.unpack('<H',d[10:12])[0]; extra=d[12:12+xlen]; p=12+xlen\n"
        "e=d.index(b'\\0',p); name=d[p:e]; p=e+1\ne=d.index(b'\\0',p); cmt=d[p:e]\n"
        "print(flg,mtime,xfl,osb,extra.hex(),name.decode(),cmt.decode())\n"
        "assert gzip.decompress(d)==open('" + path("fields.raw") + "','rb').read()\n"
        "g=gzip.GzipFile(fileobj=open('" + path("fields.gz") + "','rb')); g.read(); print(g.mtime)\n";
    // The 11 is the OS byte 0x0B. The second line is the time as GzipFile reports it, which is
    // known only after the header has been read, hence the g.read() before it.
    EXPECT_EQ(ctest::python(dir, script, &ok),
              "28 1700000000 0 11 4170040001020304 report.txt quarterly figures\n1700000000\n");
    EXPECT_TRUE(ok);

    // The gzip tool restores the stored name.
    std::string listing = vorntest::runCommand("gzip -lN '" + path("fields.gz") + "'", &ok);
    EXPECT_NE(listing.find("report.txt"), std::string::npos) << listing;

    Bytes back;
    RecordingLog log;
    EXPECT_TRUE(unGzip(gz, back, log));
    EXPECT_TRUE(back == data);
}

TEST_F(GzipEngineTest, HeaderFlagsFollowWhichFieldsAreGiven)
{
    // An empty name, comment or extra field means "not given", so no flag may be set for it. flg
    // is the exact FLG byte expected, which also catches stray bits.
    struct Case { const char* name; const char* fname; const char* comment; Bytes extra; bool time;
                  unsigned char flg; };
    // The time has no flag bit of its own: "time only" still expects FLG 0x00, and a missing time
    // shows only as an MTIME of zero.
    std::vector<Case> cases = {
        {"nothing, time off", "", "", {}, false, 0x00},
        {"name only", "a.txt", "", {}, false, 0x08},
        {"extra only", "", "", {9, 9}, false, 0x04},
        {"comment only", "", "note", {}, false, 0x10},
        {"time only", "", "", {}, true, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes gz = gzipWithFields(ctest::strBytes("payload"), c.fname, c.comment, c.extra, c.time,
                                  0x01020304u);
        ASSERT_GT(gz.size(), 10u);
        EXPECT_EQ(gz[3], c.flg);
        // Rebuilds the little-endian field: bytes 04 03 02 01 give 0x01020304. The four bytes
        // differ, so a wrong byte order cannot pass. The top byte is cast first because shifting a
        // promoted int by 24 would overflow for values of 0x80 and up.
        unsigned int mtime = gz[4] | (gz[5] << 8) | (gz[6] << 16) | (static_cast<unsigned>(gz[7]) << 24);
        EXPECT_EQ(mtime, c.time ? 0x01020304u : 0u);
        Bytes back;
        RecordingLog log;
        EXPECT_TRUE(unGzip(gz, back, log));
        EXPECT_EQ(back, ctest::strBytes("payload"));
    }
}

TEST_F(GzipEngineTest, ExtraFieldLongerThanXlenIsRefused)
{
    MemoryDataSource src;
    src.initializeMemSource("x", 1);
    DataBuffer out, extra;
    // XLEN is a 16-bit field, so 65536 would wrap to 0 and the extra bytes would be taken for the
    // next part of the member. The call has to refuse it instead of writing a header that cannot
    // be parsed.
    ctest::setDb(extra, Bytes(65536, 0x55));
    OutputDataBuffer sink(&out);
    XString noName, noComment;
    VornFileTime t;
    RecordingLog log;
    EXPECT_FALSE(Gzip::gzipSource(src, 6, sink, noName, false, t, extra, noComment, log, nullptr));

    // 65,535 bytes still fits.
    Bytes gz = gzipWithFields(ctest::strBytes("x"), "", "", Bytes(65535, 0x55), false, 0);
    Bytes back;
    RecordingLog log2;
    EXPECT_TRUE(unGzip(gz, back, log2));
    EXPECT_EQ(back, ctest::strBytes("x"));
}

TEST_F(GzipEngineTest, GzDeflate64ReportsCrcAndSizeOfSource)
{
    Bytes data = ctest::textBytes(100000, 11);
    MemoryDataSource src;
    src.initializeMemSource(reinterpret_cast<const char*>(data.data()),
                            static_cast<unsigned int>(data.size()));
    DataBuffer out;
    OutputDataBuffer sink(&out);
    // Neither starting value is a possible right answer for size, and crc is compared with a
    // separately computed one, so a call that returned true without filling them would be noticed.
    unsigned int crc = 1;
    long long size = -1;
    RecordingLog log;
    ASSERT_TRUE(Gzip::gzDeflate64(src, 6, sink, crc, size, log, nullptr));
    EXPECT_EQ(size, 100000);
    // The CRC covers the uncompressed source, not the deflate output, as the gzip trailer
    // requires.
    EXPECT_EQ(crc, ZipCRC::getCRC(data.data(), static_cast<unsigned int>(data.size()), nullptr));
}

// ---------------------------------------------------------------------------
// reading what the reference tools write

TEST_F(GzipEngineTest, ReadsMembersWrittenByGzipAndPython)
{
    Bytes data = ctest::textBytes(120000, 21);
    ctest::writeFile(path("in.txt"), data);
    ctest::writeFile(path("small.txt"), ctest::strBytes("hello gzip"));
    const std::string in = path("in.txt");
    // Each command writes <name>.gz holding the gzip of in.txt.
    struct Case { const char* name; std::string cmd; Bytes expect; };
    // The hand-made header has flags 0x1E, which is FHCRC (0x02), FEXTRA (0x04), FNAME (0x08) and
    // FCOMMENT (0x10) together; its body is raw deflate because of the -15 window argument. In the
    // last case 0xE1 sets FTEXT (0x01) and the three reserved bits 0x20, 0x40 and 0x80, none of
    // which adds any header bytes.
    std::vector<Case> cases = {
        {"gzip with name and time", "gzip -c '" + in + "' > '" + path("t1.gz") + "'", data},
        {"gzip -n", "gzip -nc '" + in + "' > '" + path("t2.gz") + "'", data},
        {"gzip -9", "gzip -9c '" + in + "' > '" + path("t3.gz") + "'", data},
        {"gzip -1", "gzip -1c '" + in + "' > '" + path("t4.gz") + "'", data},
        {"python mtime", "python3 -c \"import gzip;open('" + path("t5.gz") +
                             "','wb').write(gzip.compress(open('" + in +
                             "','rb').read(),mtime=123456))\"", data},
        // FEXTRA, FNAME, FCOMMENT and FHCRC (with a deliberately wrong
        // header CRC, which is not checked) around a python raw deflate.
        {"python all flags, bad header crc",
         "python3 -c \"import zlib,struct;d=open('" + path("small.txt") + "','rb').read();"
         "c=zlib.compressobj(6,zlib.DEFLATED,-15);z=c.compress(d)+c.flush();"
         "h=bytes([0x1f,0x8b,8,0x1e])+struct.pack('<I',7)+bytes([0,3])+struct.pack('<H',5)+b'EXTRA'"
         "+b'name.txt\\0'+b'a comment\\0'+b'\\xde\\xad';"
         "open('" + path("t6.gz") + "','wb').write(h+z+struct.pack('<II',zlib.crc32(d),len(d)))\"",
         ctest::strBytes("hello gzip")},
        {"reserved and FTEXT bits ignored",
         "python3 -c \"import gzip;b=bytearray(gzip.compress(open('" + path("small.txt") +
             "','rb').read()));b[3]|=0xE1;open('" + path("t7.gz") + "','wb').write(b)\"",
         ctest::strBytes("hello gzip")},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        bool ok = false;
        vorntest::runCommand(cases[i].cmd, &ok);
        // If the outside command fails there is no input to read, so the whole test stops here
        // rather than blaming the reader.
        ASSERT_TRUE(ok);
        DataBuffer out;
        RecordingLog log;
        // Case i must write t(i+1).gz, so the first row writes t1.gz. Inserting a row in the
        // middle means renumbering the commands after it.
        std::string gz = path("t" + std::to_string(i + 1) + ".gz");
        EXPECT_TRUE(Gzip::unGzipFile(gz.c_str(), out, log, nullptr)) << log.text;
        EXPECT_TRUE(ctest::toBytes(out) == cases[i].expect);
    }
}

TEST_F(GzipEngineTest, OnlyTheFirstMemberIsDecoded)
{
    Bytes a = gzipDb(ctest::strBytes("first member"));
    Bytes b = gzipDb(ctest::strBytes("second member"));
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    Bytes out;
    RecordingLog log;
    // Bytes after the first trailer are neither decoded nor treated as an error. The gzip tool
    // differs here: it would output both members joined together.
    EXPECT_TRUE(unGzip(both, out, log));
    EXPECT_EQ(out, ctest::strBytes("first member"));
}

TEST_F(GzipEngineTest, UnGzipDataReplacesOutputAndMayShareTheInput)
{
    DataBuffer in, out;
    ctest::setDb(in, gzipDb(ctest::strBytes("replaced")));
    ctest::setDb(out, ctest::strBytes("old contents"));
    RecordingLog log;
    // Decoding replaces what the output held, while gzipDb further down appends to it.
    EXPECT_TRUE(Gzip::unGzipData(in, out, log, nullptr));
    EXPECT_EQ(ctest::toBytes(out), ctest::strBytes("replaced"));

    // The same object is input and output. in still holds the member because the call above did
    // not change its input.
    EXPECT_TRUE(Gzip::unGzipData(in, in, log, nullptr));
    EXPECT_EQ(ctest::toBytes(in), ctest::strBytes("replaced"));

    DataBuffer self;
    ctest::setDb(self, ctest::strBytes("abc"));
    // With one object for both roles, the appended member follows the source, giving "abc" and
    // then the gzip bytes. Only the original three bytes may be compressed, which the decode below
    // confirms.
    EXPECT_TRUE(Gzip::gzipDb(self, 6, self, log, nullptr));
    Bytes selfBytes = ctest::toBytes(self);
    ASSERT_GT(selfBytes.size(), 3u);
    EXPECT_EQ(Bytes(selfBytes.begin(), selfBytes.begin() + 3), ctest::strBytes("abc"));
    Bytes back;
    EXPECT_TRUE(unGzip(Bytes(selfBytes.begin() + 3, selfBytes.end()), back, log));
    EXPECT_EQ(back, ctest::strBytes("abc"));
}

// ---------------------------------------------------------------------------
// damaged input

TEST_F(GzipEngineTest, DamagedInputFailsWithReason)
{
    const Bytes good = gzipDb(ctest::textBytes(3000, 5));
    // These lambdas work on copies, so good stays intact and each case carries exactly one kind of
    // damage.
    auto withByte = [&](size_t pos, unsigned char v) { Bytes b = good; b[pos] = v; return b; };
    auto cut = [&](size_t n) { return Bytes(good.begin(), good.begin() + static_cast<long>(n)); };
    // Counts from the end of the member: 8 hits the lowest CRC32 byte and 4 the lowest ISIZE byte.
    // For 3000 bytes of data, 0x0BB8 becomes 0x0BB9, a claimed size of 3001.
    auto xor32 = [&](size_t fromEnd) { Bytes b = good; b[b.size() - fromEnd] ^= 0x01; return b; };
    Bytes flagsOnly = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 3};
    // Builds a header that promises an optional field through flg, followed by a tail too short to
    // hold it.
    auto header = [&](unsigned char flg, const Bytes& tail) {
        Bytes b = flagsOnly; b[3] = flg; b.insert(b.end(), tail.begin(), tail.end()); return b;
    };
    struct Case { const char* name; Bytes in; const char* error; };
    // Each row names the first check that should fail. For example {5, 0, 1, 2} announces 5 extra
    // bytes and supplies 2, while {5} is only half of XLEN. A body that stops midway is reported
    // as a missing trailer, just like a complete body without one. The last two rows damage one
    // trailer word each, so both words have to be checked.
    std::vector<Case> cases = {
        {"empty", {}, "Failed to read 1st 10 bytes."},
        {"nine bytes", cut(9), "Failed to read 1st 10 bytes."},
        {"bad ID2", withByte(1, 0x8C), "Invalid GZip ID"},
        {"bad ID1", withByte(0, 0x1E), "Invalid GZip ID"},
        {"method 9", withByte(2, 9), "Invalid GZip compression method"},
        {"no XLEN", header(0x04, {5}), "Failed to read XLEN"},
        {"short extra", header(0x04, {5, 0, 1, 2}), "Failed to read extra field"},
        {"unterminated name", header(0x08, {'a', 'b'}), "Failed to read original filename"},
        {"unterminated comment", header(0x10, {'c'}), "Failed to read comment"},
        {"no header CRC", header(0x02, {0x12}), "Failed to read CRC"},
        {"body cut short", cut(good.size() / 2), "GZip data is truncated: missing CRC32/ISIZE trailer"},
        {"no trailer", cut(good.size() - 8), "GZip data is truncated: missing CRC32/ISIZE trailer"},
        {"half trailer", cut(good.size() - 4), "GZip data is truncated: missing CRC32/ISIZE trailer"},
        {"wrong CRC32", xor32(8), "GZip CRC32 does not match the decompressed data"},
        {"wrong ISIZE", xor32(4), "GZip ISIZE does not match the decompressed size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        RecordingLog log;
        EXPECT_FALSE(unGzip(c.in, out, log));
        EXPECT_TRUE(hasError(log, c.error)) << log.text;
    }

    // A fresh log, because those in the loop are gone. A wrong ID must also log the bytes that
    // were found, not just the error.
    RecordingLog log;
    Bytes out;
    EXPECT_FALSE(unGzip(withByte(1, 0x8C), out, log));
    EXPECT_TRUE(log.hasPrefix("D:initialBytes=")) << log.text;
}

// The gzip tool agrees that damaged trailers are errors.
TEST_F(GzipEngineTest, ToolRejectsWhatTheReaderRejects)
{
    Bytes good = gzipDb(ctest::textBytes(3000, 6));
    Bytes bad = good;
    bad[bad.size() - 8] ^= 0x01;
    ctest::writeFile(path("bad.gz"), bad);
    // Starts as true so that the check below passes only if runCommand really reported a failure.
    bool ok = true;
    vorntest::runCommand("gzip -t '" + path("bad.gz") + "' 2>/dev/null", &ok);
    EXPECT_FALSE(ok);
    Bytes out;
    RecordingLog log;
    EXPECT_FALSE(unGzip(bad, out, log));
}

TEST_F(GzipEngineTest, UnGzipFileOfMissingFileFails)
{
    DataBuffer out;
    RecordingLog log;
    EXPECT_FALSE(Gzip::unGzipFile(path("absent.gz").c_str(), out, log, nullptr));
    // A null path has to come back as an ordinary failure.
    EXPECT_FALSE(Gzip::unGzipFile(nullptr, out, log, nullptr));
}

// ---------------------------------------------------------------------------
// in place

TEST_F(GzipEngineTest, InPlaceKeepsPrefixAndDecodesTheRest)
{
    Bytes data = ctest::textBytes(50000, 31);
    ctest::writeFile(path("d.txt"), data);
    bool ok = false;
    vorntest::runCommand("gzip -c '" + path("d.txt") + "' > '" + path("d.gz") + "'", &ok);
    ASSERT_TRUE(ok);
    // This member comes from the gzip tool and so stores the file name, which means the in-place
    // path must skip an optional field too.
    Bytes gz = vorntest::readFile(path("d.gz"));

    struct Case { const char* name; size_t prefix; };
    std::vector<Case> cases = {{"no prefix", 0}, {"100 plain bytes", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes prefix = ctest::randomBytes(c.prefix, 3);
        Bytes file = prefix;
        file.insert(file.end(), gz.begin(), gz.end());
        std::string p = path("inplace.bin");
        ctest::writeFile(p, file);
        RecordingLog log;
        // The prefix length is the offset where the member begins. With 100 plain bytes the result
        // is those 100 followed by the 50000 decoded ones, 50100 in all.
        EXPECT_TRUE(Gzip::inPlaceUnGzipFile(p.c_str(), static_cast<long long>(c.prefix), log,
                                            nullptr)) << log.text;
        Bytes expect = prefix;
        expect.insert(expect.end(), data.begin(), data.end());
        EXPECT_TRUE(vorntest::readFile(p) == expect);
        // Nothing of the decoded data may stay behind in the temporary file next to the target.
        EXPECT_TRUE(vorntest::readFile(p + ".tmp").empty());
    }
}

TEST_F(GzipEngineTest, InPlaceFailureLeavesFileUnchanged)
{
    Bytes gz = gzipDb(ctest::textBytes(4000, 41));
    Bytes badCrc = gz;
    badCrc[badCrc.size() - 8] ^= 0xFF;
    struct Case { const char* name; Bytes file; long long begin; };
    // The wrong CRC32 is the telling case: it can be detected only after the whole body has been
    // decoded, so the file must not be replaced before the trailer has been checked. Starting at
    // offset 3 lands on the flag byte, where there are no ID bytes to find.
    std::vector<Case> cases = {
        {"not gzip", ctest::strBytes("plain text, not a gzip member at all"), 0},
        {"wrong CRC32", badCrc, 0},
        {"begin past the end", gz, 100000},
        {"begin inside the member", gz, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string p = path("keep.bin");
        ctest::writeFile(p, c.file);
        RecordingLog log;
        EXPECT_FALSE(Gzip::inPlaceUnGzipFile(p.c_str(), c.begin, log, nullptr));
        EXPECT_TRUE(vorntest::readFile(p) == c.file);
        bool tmpExists = false;
        // test answers through its exit status, so even an empty leftover file counts as existing.
        vorntest::runCommand("test -e '" + p + ".tmp'", &tmpExists);
        EXPECT_FALSE(tmpExists);
    }
    RecordingLog log;
    EXPECT_FALSE(Gzip::inPlaceUnGzipFile(path("absent.gz").c_str(), 0, log, nullptr));
}

}  // namespace
