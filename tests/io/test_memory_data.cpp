// Random-access MemoryData over memory and over a real file (one cached
// window), signature scans, and the range source MemDataObjSource.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "frame/LogBase.h"
#include "io/MemDataObjSource.h"
#include "io/MemoryData.h"
#include "io/Output.h"
#include "RecordingLog.h"

namespace {

class StringOutput : public Output {
public:
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        data.append(d, n);
        return true;
    }
    std::string data;
};

// Byte i has the value i & 0xFF, so below offset 256 a byte names its own offset and the tests can
// state expected values directly. Further on it wraps: byte 199990 is 54.
std::string numbered(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(i & 0xFF);
    return s;
}

// A block MemoryData may own (freed with delete[]).
unsigned char* ownedCopy(const std::string& s)
{
    // Must come from new[], as the MemoryData that takes the block releases it with delete[]. The
    // tests do not free it themselves.
    unsigned char* p = new unsigned char[s.size()];
    std::memcpy(p, s.data(), s.size());
    return p;
}

class MemoryDataFileTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-memdata"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string put(const std::string& name, const std::string& bytes)
    {
        std::string p = dir + "/" + name;
        FILE* f = std::fopen(p.c_str(), "wb");
        // EXPECT and not ASSERT, because the ASSERT macros cannot be used in a function that
        // returns a value; the if below guards the null stream instead.
        EXPECT_NE(nullptr, f);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return p;
    }
    // Changes bytes on disk behind the reader's back.
    void patch(const std::string& p, long off, const std::string& bytes)
    {
        // "r+b" overwrites in place; "wb" would empty the file first and lose everything around
        // the patch.
        FILE* f = std::fopen(p.c_str(), "r+b");
        ASSERT_NE(nullptr, f);
        std::fseek(f, off, SEEK_SET);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string dir;
};

const unsigned int kSig = 0x02014B50;

// Gives the value's bytes in the machine's own order, which is how the scans and getMemUint32 are
// expected to read them back.
std::string sig(unsigned int v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

TEST(MemoryDataMemory, ExactAndClippedRequests)
{
    std::string bytes = numbered(100);
    MemoryData md;
    md.setDataFromMemory2(ownedCopy(bytes), 100);
    EXPECT_FALSE(md.isFromFile());
    EXPECT_EQ(100, md.getSize64());

    RecordingLog log;
    const unsigned char* p = md.getMemData64(10, 4, log);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(10, p[0]);
    EXPECT_EQ(p + 2, md.getMemData32(12, 2, log)) << "memory mode hands out pointers into the block";

    // Offset 100 is the first one past the data, so even a single byte is refused there.
    EXPECT_EQ(nullptr, md.getMemData64(100, 1, log));
    EXPECT_TRUE(log.has("E:Address is beyond data length"));
    EXPECT_TRUE(log.has("D:addr64=100"));
    EXPECT_TRUE(log.has("D:dataLen=100"));
    // A separate log, so the next message is not mixed with those of the request before.
    RecordingLog log2;
    // The start is valid but 98 + 4 = 102 passes the end at 100. The exact form then gives nothing
    // at all, where the clipping form below returns the 2 bytes that exist.
    EXPECT_EQ(nullptr, md.getMemData64(98, 4, log2));
    EXPECT_TRUE(log2.has("E:Not enough bytes remaining to fulfill memory-data request."));
    EXPECT_EQ(nullptr, md.getMemData64(-1, 1, log2));

    unsigned int avail = 99;
    p = md.getMemDataZ64(98, 4, avail, log);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(2u, avail) << "the clipping form gives what exists";
    EXPECT_EQ(98, p[0]);
    // Clipping does not stretch to a start at the end: with nothing left the result is null and
    // avail becomes 0.
    EXPECT_EQ(nullptr, md.getMemDataZ64(100, 4, avail, log));
    EXPECT_EQ(0u, avail);

    unsigned int v = 0;
    ASSERT_TRUE(md.getMemUint32(0, v, log));
    unsigned int expect;
    std::memcpy(&expect, bytes.data(), 4);
    EXPECT_EQ(expect, v);
    // 97 + 4 = 101 is one byte too many; 96 is the last offset at which a 32-bit value fits.
    EXPECT_FALSE(md.getMemUint32(97, v, log));
}

TEST(MemoryDataMemory, ScansAndOwnership)
{
    // The layout is ten 'x', the first value at 10 to 13, "yy", the second value at 16 to 19 and a
    // final 'z', 21 bytes in all.
    std::string bytes = std::string(10, 'x') + sig(kSig) + "yy" + sig(0x06054B50) + "z";
    MemoryData md;
    unsigned char* block = ownedCopy(bytes);
    md.setDataFromMemory2(block, (unsigned)bytes.size());
    long long pos = 0;
    const unsigned char* p = md.scanForLong_64(pos, kSig);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(10, pos);
    EXPECT_EQ(block + 10, p);
    // One byte past the start of the only match, so the same value must not be found again.
    pos = 11;
    EXPECT_EQ(nullptr, md.scanForLong_64(pos, kSig));
    pos = 0;
    p = md.scanFor2Longs_64(pos, 0x06054B50, 0x11111111);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(16, pos);
    pos = 0;
    ASSERT_NE(nullptr, md.scanFor2Longs_64(pos, 0x11111111, kSig));
    EXPECT_EQ(10, pos) << "either value";
    // Starts at 18, where three bytes are left. The scan has to stop before it compares four.
    pos = (long long)bytes.size() - 3;
    EXPECT_EQ(nullptr, md.scanForLong_64(pos, kSig)) << "no room for 4 bytes";

    // A borrowed block survives clear.
    std::string mine = "borrowed";
    MemoryData b;
    // Set before the block is handed over. The bytes belong to the string, and freeing them with
    // delete[] would corrupt the heap.
    b.setOwnership2(false);
    b.setDataFromMemory2(reinterpret_cast<unsigned char*>(&mine[0]), 8);
    b.clearMemoryData();
    EXPECT_EQ(0, b.getSize64());
    EXPECT_EQ(std::string("borrowed"), mine);

    md.reset();
    EXPECT_EQ(0, md.getSize64());
    LogNull log;
    EXPECT_EQ(nullptr, md.getMemData64(0, 1, log));
}

TEST_F(MemoryDataFileTest, FileModeKeepsOneWindow)
{
    std::string bytes = numbered(200000);
    std::string p = put("win.bin", bytes);
    MemoryData md;
    LogNull log;
    ASSERT_TRUE(md.setDataFromFileUtf8(p.c_str(), log));
    EXPECT_TRUE(md.isFromFile());
    EXPECT_STREQ(p.c_str(), md.getFilenameUtf8());
    EXPECT_EQ(200000, md.getSize64());

    const unsigned char* a = md.getMemData64(100, 16, log);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, std::memcmp(a, bytes.data() + 100, 16));

    // Overwrites bytes 100 to 131, all of the range read above. An answer that still shows 100 and
    // not '#' must come from memory.
    patch(p, 100, std::string(32, '#'));
    const unsigned char* again = md.getMemData64(100, 16, log);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(100, again[0]) << "the same request is answered from what was read before";
    // A shorter request at the same start lies within the window, so it does not go back to the
    // file either.
    const unsigned char* smaller = md.getMemData64(100, 8, log);
    ASSERT_NE(nullptr, smaller);
    EXPECT_EQ(100, smaller[0]);

    const unsigned char* bigger = md.getMemData64(100, 32, log);
    ASSERT_NE(nullptr, bigger);
    EXPECT_EQ(0, std::memcmp(bigger + 16, bytes.data() + 116, 16)) << "a larger request reads again";

    // Far away and back: the file is read again and shows the new bytes.
    ASSERT_NE(nullptr, md.getMemData64(150000, 16, log));
    const unsigned char* fresh = md.getMemData64(100, 32, log);
    ASSERT_NE(nullptr, fresh);
    EXPECT_EQ('#', fresh[0]);

    unsigned int avail = 0;
    // 200000 - 199990 leaves 10 bytes, so avail is 10 although 100 were asked for.
    const unsigned char* z = md.getMemDataZ64(199990, 100, avail, log);
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(10u, avail);
    EXPECT_EQ((unsigned char)bytes[199990], z[0]);
    EXPECT_EQ(nullptr, md.getMemData64(199990, 100, log)) << "the exact form refuses a short read";
    // Repeated on purpose: if the failed read had recorded its window as valid, this second call
    // would be answered from it.
    EXPECT_EQ(nullptr, md.getMemData64(199990, 100, log)) << "and a failed read leaves no stale window";
}

TEST_F(MemoryDataFileTest, FileScansAndErrors)
{
    std::string content = std::string(30000, 'q') + sig(kSig) + std::string(100, 'r');
    std::string p = put("scan.bin", content);
    MemoryData md;
    LogNull log;
    ASSERT_TRUE(md.setDataFromFileUtf8(p.c_str(), log));
    long long pos = 0;
    const unsigned char* hit = md.scanForLong_64(pos, kSig);
    ASSERT_NE(nullptr, hit);
    // The position counts from the start of the file, not from the start of the window that held
    // the match.
    EXPECT_EQ(30000, pos);
    EXPECT_EQ(0, std::memcmp(hit, sig(kSig).data(), 4));
    unsigned int v = 0;
    // Reads at the offset the scan reported. The value is loaded in the machine's own byte order,
    // so it equals kSig without any swapping.
    ASSERT_TRUE(md.getMemUint32(30000, v, log));
    EXPECT_EQ(kSig, v);
    pos = 30001;
    EXPECT_EQ(nullptr, md.scanForLong_64(pos, kSig));

    RecordingLog rl;
    MemoryData missing;
    EXPECT_FALSE(missing.setDataFromFileUtf8((dir + "/absent").c_str(), rl));
    EXPECT_TRUE(rl.has("E:Failed to set MemoryData from file."));
    // A failed open must not leave the object in file mode.
    EXPECT_FALSE(missing.isFromFile());

    md.clearMemoryData();
    EXPECT_FALSE(md.isFromFile());
    EXPECT_EQ(0, md.getSize64());
}

// ---------------------------------------------------------------------------
// range source

TEST(MemDataObjSourceTest, ReadsExactlyItsRange)
{
    std::string bytes = numbered(100);
    MemoryData md;
    md.setDataFromMemory2(ownedCopy(bytes), 100);
    MemDataObjSource src;
    EXPECT_EQ(3u, src.m_sourceKind);
    // Start and length: the range is bytes 10 to 19 of the data, and the source's own index runs
    // from 0 to 10.
    src.setSource64(md, 10, 10);
    LogNull log;
    char buf[64];
    unsigned int got = 0;
    bool eof = false;
    ASSERT_TRUE(src.readSource2(buf, 4, got, eof, nullptr, log));
    EXPECT_EQ(4u, got);
    EXPECT_FALSE(eof);
    // Asks for 64 but gets the 6 bytes left in the range. The data goes on behind it, so eof here
    // means the end of the range, not of the data.
    ASSERT_TRUE(src.readSource2(buf + 4, 64, got, eof, nullptr, log));
    EXPECT_EQ(6u, got);
    EXPECT_TRUE(eof);
    EXPECT_EQ(bytes.substr(10, 10), std::string(buf, 10));
    EXPECT_TRUE(src.endOfStream());
    // At the end a read still succeeds, with 0 bytes and eof set.
    ASSERT_TRUE(src.readSource2(buf, 64, got, eof, nullptr, log));
    EXPECT_EQ(0u, got);
    EXPECT_TRUE(eof);

    // Seeks are relative to the range and are clamped rather than refused: 50 becomes 10, and -5
    // becomes 0.
    EXPECT_TRUE(src.fseekAbsolute64(50, log));
    EXPECT_EQ(10, src._getCurIdx64()) << "clamped to the range end";
    EXPECT_TRUE(src.endOfStream());
    EXPECT_TRUE(src.fseekAbsolute64(-5, log));
    EXPECT_EQ(0, src._getCurIdx64());
    EXPECT_TRUE(src.fseekRelative64(7, log));
    // Index 7 in the range is byte 10 + 7 = 17 of the data, and numbered() makes its value 17 as
    // well.
    EXPECT_EQ(17, src.getChar(nullptr, log));
    EXPECT_TRUE(src.fseekRelative64(-100, log));
    EXPECT_EQ(0, src._getCurIdx64());
    EXPECT_TRUE(src.discard64(3, nullptr, log));
    EXPECT_EQ(13, src.getChar(nullptr, log));
    src.rewindDataSource();
    EXPECT_EQ(10, src.getChar(nullptr, log));
}

TEST(MemDataObjSourceTest, ScanStaysInsideTheRange)
{
    // The first value sits at bytes 20 to 23 and the second at 44 to 47.
    std::string bytes = std::string(20, 'a') + sig(kSig) + std::string(20, 'b') + sig(kSig) + "cc";
    MemoryData md;
    md.setDataFromMemory2(ownedCopy(bytes), (unsigned)bytes.size());
    LogNull log;

    MemDataObjSource src;
    src.setSource64(md, 5, 30);  // bytes 5..34: the first value only
    ASSERT_TRUE(src.scanForLong(kSig, log));
    // The match ends before byte 24 of the data, and 24 - 5 = 19.
    EXPECT_EQ(19, src._getCurIdx64()) << "just after the match, relative to the range";
    EXPECT_EQ('b', src.getChar(nullptr, log));
    EXPECT_FALSE(src.scanForLong(kSig, log)) << "the next value lies after the range";
    EXPECT_TRUE(src.endOfStream());
    // A scan that finds nothing uses up the range and leaves the index at its end, so a caller who
    // wants to go on has to seek back.
    EXPECT_EQ(30, src._getCurIdx64());

    MemDataObjSource straddle;
    // Bytes 0 to 21 hold only half of the value. The other half is present in the data, but the
    // scan may not look past the range to complete it.
    straddle.setSource64(md, 0, 22);  // ends inside the first value
    EXPECT_FALSE(straddle.scanForLong(kSig, log));
    EXPECT_TRUE(straddle.endOfStream());
}

TEST(MemDataObjSourceTest, FailuresAreLogged)
{
    LogNull quiet;
    RecordingLog log;
    MemDataObjSource unset;
    char buf[4];
    unsigned int got = 0;
    bool eof = false;
    EXPECT_TRUE(unset.readSource2(buf, 4, got, eof, nullptr, quiet)) << "an empty range is at its end";
    EXPECT_TRUE(eof);

    MemoryData md;
    md.setDataFromMemory2(ownedCopy("0123456789"), 10);
    MemDataObjSource src;
    src.setSource64(md, 8, 10);  // claims more than the data holds
    EXPECT_FALSE(src.readSource2(nullptr, 4, got, eof, nullptr, log));
    EXPECT_TRUE(log.has("E:Internal error: No output buffer provided."));
    // The range claims bytes 8 to 17 while the data ends at 10, so the first read is cut to 2
    // bytes and still succeeds.
    ASSERT_TRUE(src.readSource2(buf, 4, got, eof, nullptr, log));
    EXPECT_EQ(2u, got);
    // 8 bytes of the range are still due and none exist, which is an error and not the end. The
    // logged index is absolute: start 8 plus the 2 bytes already read.
    EXPECT_FALSE(src.readSource2(buf, 4, got, eof, nullptr, log));
    EXPECT_TRUE(log.has("E:Failed to get bytes at current index."));
    EXPECT_TRUE(log.has("D:curIndex=10"));
}

TEST_F(MemoryDataFileTest, RangeOfAFileCopiesWithItsCrc)
{
    std::string bytes;
    for (int i = 0; i < 60000; ++i)
        bytes.push_back((char)((i * 131) >> 3));
    std::string p = put("range.bin", bytes);
    MemoryData md;
    LogNull log;
    ASSERT_TRUE(md.setDataFromFileUtf8(p.c_str(), log));
    MemDataObjSource src;
    src.setSource64(md, 1234, 50000);
    // Has to be set before the copy, because the checksum is built up while the bytes pass
    // through.
    src.m_computeCrc = true;
    StringOutput out;
    long long copied = 0;
    ASSERT_TRUE(src.copyToOutput(out, copied, nullptr, log));
    EXPECT_EQ(50000, copied);
    // Fatal on a mismatch, since comparing checksums of different bytes would say nothing.
    ASSERT_EQ(bytes.substr(1234, 50000), out.data);

    std::string part = put("part.bin", out.data);
    bool ok = false;
    // Python's zlib computes the CRC-32 independently over the copied bytes, written to a file of
    // their own. ok is asserted before the output is parsed, because std::stoul throws on text
    // without a number.
    std::string py = vorntest::runCommand(
        "python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " + part, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::stoul(py), (unsigned long)src.getFinalCrc());
}
