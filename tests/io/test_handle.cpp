// Open files: VornHandle reads/writes/positions, CF, FileAccess reads and
// signature scans, FileAccessCache windows.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/CF.h"
#include "io/FileAccess.h"
#include "io/FileAccessCache.h"
#include "io/VornFileTime.h"
#include "io/VornHandle.h"
#include "io/VornSysTime.h"
#include "RecordingLog.h"
#include "FileFixtures.h"

namespace {

// Byte i is the low 8 bits of i * 7 + i / 251. The product alone would repeat every 256 bytes; the
// quotient shifts each later stretch, so data read from a wrong offset does not compare equal.
// Byte 0 is 0, but byte 256 is (1792 + 1) & 0xFF = 1 and byte 65536 is 5, so a 64 KiB piece
// delivered twice shows up.
std::string patternBytes(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + i / 251) & 0xFF);
    return s;
}

// Writes bytes at a 64-bit offset, extending the file sparsely.
void writeAt(const std::string& path, long long off, const std::string& bytes)
{
    // Without O_TRUNC the bytes already in the file stay, which lets a test patch a file that is
    // open elsewhere. The ASSERT macros need a function returning void, and a failure leaves only
    // this helper; the calling test runs on.
    int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // pwrite past the end leaves a hole that reads as zeros, so a file of several GiB costs almost
    // no disk space where the file system supports sparse files.
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), (off_t)off), (ssize_t)bytes.size());
    close(fd);
}

// gtest builds a new fixture for each test, so each one works in its own directory and names such
// as "sparse" can be used by several tests.
class HandleTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body. Without it an empty dir would turn
    // path("f") into "/f", in the root directory.
    void SetUp() override { dir = vorntest::makeTempDir("vn-handle"); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string path(const char* name) const { return dir + "/" + name; }
    std::string dir;
};

// Passes a stdio stream to the handle. The tests do not call fclose on it; where the file must be
// complete on disk they call closeHandle first.
void openFp(VornHandle& h, const std::string& path, const char* mode)
{
    FILE* fp = std::fopen(path.c_str(), mode);
    ASSERT_NE(fp, nullptr);
    h.takeFp(fp);
}

}  // namespace

TEST_F(HandleTest, ReadPastEndReportsEofNotFailure)
{
    writeBytes(path("f40"), patternBytes(40));
    VornHandle h;
    openFp(h, path("f40"), "rb");
    std::vector<unsigned char> buf(100);
    // Starts at a value the read cannot produce, so the check below proves that the call set it.
    unsigned got = 99;
    bool eof = false;
    ASSERT_TRUE(h.readBytesToBuf32(buf.data(), 100, got, eof, nullptr));
    EXPECT_EQ(got, 40u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::memcmp(buf.data(), patternBytes(40).data(), 40), 0);
    // Reading again at the end still succeeds, with 0 bytes and eof set. A caller tells the end
    // from an error by the return value, not by the count.
    ASSERT_TRUE(h.readBytesToBuf32(buf.data(), 100, got, eof, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_TRUE(eof);
}

TEST_F(HandleTest, ReadAcrossManyPiecesIsExact)
{
    // More than three 64 KiB pieces, and a request that ends mid-piece.
    std::string data = patternBytes(200001);
    // 200001 is 3 * 65536 + 3393, and the first request of 150000 is 2 * 65536 + 18928, so the
    // second read has to go on from the middle of a piece.
    writeBytes(path("big"), data);
    VornHandle h;
    openFp(h, path("big"), "rb");
    std::vector<unsigned char> buf(200001);
    unsigned got = 0;
    // Starts as true so that the first read, which stops short of the end, must clear it.
    bool eof = true;
    ASSERT_TRUE(h.readBytesToBuf32(buf.data(), 150000, got, eof, nullptr));
    EXPECT_EQ(got, 150000u);
    EXPECT_FALSE(eof);
    // The request is larger than the 50001 bytes left in buf. It fits only because the file ends
    // there, so data and buf must keep the same length.
    ASSERT_TRUE(h.readBytesToBuf32(buf.data() + 150000, 60000, got, eof, nullptr));
    EXPECT_EQ(got, 50001u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::memcmp(buf.data(), data.data(), data.size()), 0);
}

TEST_F(HandleTest, ReadErrorIsFailureWithOsError)
{
    // A stream opened only for writing cannot be read: that is an error,
    // not the end of the file.
    writeBytes(path("w"), "abc");
    VornHandle h;
    // Append mode keeps the "abc" already written, where "wb" would empty the file. There are
    // bytes that a read could have returned, so the failure cannot be taken for an empty file.
    openFp(h, path("w"), "ab");
    RecordingLog log;
    unsigned char buf[8];
    unsigned got = 0;
    bool eof = false;
    EXPECT_FALSE(h.readBytesToBuf32(buf, 8, got, eof, &log));
    EXPECT_FALSE(eof);
    // Only the prefix is compared, so the test does not depend on the platform's error number.
    EXPECT_TRUE(log.hasPrefix("D:errno="));
}

TEST_F(HandleTest, BadArgumentsAndEmptyHandle)
{
    VornHandle h;
    RecordingLog log;
    // Both outputs start with wrong values, to show that a call refused for its arguments still
    // resets them to 0 and false.
    unsigned got = 1;
    bool eof = true;
    // The handle is empty too, so this expects the null buffer to be reported even though no file
    // is open.
    EXPECT_FALSE(h.readBytesToBuf32(nullptr, 10, got, eof, &log));
    EXPECT_TRUE(log.has("E:NULL buf pointer."));
    EXPECT_EQ(got, 0u);
    EXPECT_FALSE(eof);
    unsigned char buf[4];
    EXPECT_FALSE(h.readBytesToBuf32(buf, 4, got, eof, &log));
    EXPECT_TRUE(log.has("E:No file is open."));

    long long written = 5;
    EXPECT_FALSE(h.writeFile64("x", 1, &written, &log));
    EXPECT_TRUE(log.has("E:Failed to write because file is not open."));

    unsigned mode = 0;
    // On failure mode still gets a usable default: plain permission bits, without the file type
    // bits that a successful call includes.
    EXPECT_FALSE(h.getUnixMode(mode));
    EXPECT_EQ(mode, 0644u);

    // The failure value is -1 in the 64-bit forms and 0xFFFFFFFF in the 32-bit ones. The latter is
    // also a possible low half of a large size, so code that can meet such files needs the 64-bit
    // calls.
    EXPECT_EQ(h.ftell64(nullptr), -1);
    EXPECT_EQ(h.ftell32(nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(h.fileSize64(nullptr), -1);
    EXPECT_EQ(h.fileSize32(nullptr), 0xFFFFFFFFu);
    EXPECT_FALSE(h.setFilePointerAbsolute(0, nullptr));
    EXPECT_FALSE(h.setFilePointerRelative(0, nullptr));
    EXPECT_FALSE(h.setFilePointerToEnd(nullptr));
    EXPECT_FALSE(h.truncate(0, nullptr));
    VornFileTime t;
    EXPECT_FALSE(h.getFileLastModTime(t, nullptr));
    // Null logs are allowed everywhere.
    EXPECT_FALSE(h.readBytesToBuf32(nullptr, 1, got, eof, nullptr));
    EXPECT_FALSE(h.writeFile64("x", 1, nullptr, nullptr));
}

TEST_F(HandleTest, WriteZeroBytesAndCountWritten)
{
    VornHandle h;
    openFp(h, path("out"), "wb");
    long long written = 77;
    // The length decides, not the pointer: zero bytes is a successful write that reports 0 and
    // leaves the file empty.
    EXPECT_TRUE(h.writeFile64("abc", 0, &written, nullptr));
    EXPECT_EQ(written, 0);
    EXPECT_EQ(h.fileSize64(nullptr), 0);
    std::string data = patternBytes(12345);
    EXPECT_TRUE(h.writeFile64(data.data(), (long long)data.size(), &written, nullptr));
    EXPECT_EQ(written, 12345);
    // Still buffered in the stream: the size must include it anyway.
    EXPECT_EQ(h.fileSize64(nullptr), 12345);
    EXPECT_EQ(h.ftell64(nullptr), 12345);
    // Closing has to come before the file is read back by name, since until then bytes may exist
    // only in the stream's buffer.
    h.closeHandle();
    EXPECT_FALSE(h.isHandleOpen());
    auto back = vorntest::readFile(path("out"));
    EXPECT_EQ(std::string(back.begin(), back.end()), data);
}

TEST_F(HandleTest, WriteFailureOnFullDevice)
{
    VornHandle h;
    // Opening this Linux device works, but each write to it fails with "no space left". The
    // setvbuf call that follows is valid only before any other operation on the stream, so nothing
    // may come between the two.
    openFp(h, "/dev/full", "wb");
    // Make every fwrite reach the device so the failure is seen at once.
    setvbuf(h.getFp(), nullptr, _IONBF, 0);
    RecordingLog log;
    // Starts at -1 so that the 0 expected after the failure must have been stored by the call.
    long long written = -1;
    EXPECT_FALSE(h.writeFile64("abcdef", 6, &written, &log));
    EXPECT_EQ(written, 0);
    EXPECT_TRUE(log.has("E:fwrite failed."));
}

TEST_F(HandleTest, SeekTellTruncateAndMode)
{
    writeBytes(path("s"), patternBytes(1000));
    // Sets the mode explicitly, because the one given at creation depends on the umask of whoever
    // runs the test.
    chmod(path("s").c_str(), 0640);
    VornHandle h;
    // "r+b" allows reading and writing without emptying the file; the seeks below need its 1000
    // bytes.
    openFp(h, path("s"), "r+b");
    EXPECT_TRUE(h.setFilePointerAbsolute(100, nullptr));
    EXPECT_EQ(h.ftell64(nullptr), 100);
    // Relative moves count from the current position: 100 - 50 = 50.
    EXPECT_TRUE(h.setFilePointerRelative(-50, nullptr));
    EXPECT_EQ(h.ftell32(nullptr), 50u);
    EXPECT_TRUE(h.setFilePointerToEnd(nullptr));
    EXPECT_EQ(h.ftell64(nullptr), 1000);

    RecordingLog log;
    EXPECT_FALSE(h.setFilePointerAbsolute(-5, &log));
    EXPECT_TRUE(log.has("E:Failed to fseek to absolute file position"));
    EXPECT_TRUE(log.has("D:position=-5"));
    // From position 1000 this would land at -4000. A target before the start of the file is an
    // error and is not clamped to 0.
    EXPECT_FALSE(h.setFilePointerRelative(-5000, &log));
    EXPECT_TRUE(log.has("E:Failed to fseek to relative file position"));

    // Output still buffered when the cut is made must not grow the file again.
    ASSERT_TRUE(h.setFilePointerAbsolute(0, nullptr));
    ASSERT_TRUE(h.writeFile64("zz", 2, nullptr, nullptr));
    EXPECT_TRUE(h.truncate(10, nullptr));
    EXPECT_EQ(h.fileSize64(nullptr), 10);
    // A negative length is refused, and the stat at the end of the test shows that the size stayed
    // at 10.
    EXPECT_FALSE(h.truncate(-1, &log));
    EXPECT_TRUE(log.has("E:Failed to truncate file"));

    unsigned mode = 0;
    EXPECT_TRUE(h.getUnixMode(mode));
    // The result is the whole st_mode, file type included, so callers that want only permissions
    // have to mask it.
    EXPECT_EQ(mode, (unsigned)(S_IFREG | 0640));
    h.closeHandle();
    struct stat st;
    // Asks the file system by name after the close, so bytes written late by closing the stream
    // would show up in the size.
    ASSERT_EQ(stat(path("s").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 10);
}

TEST_F(HandleTest, SixtyFourBitPositionsAndSizes)
{
    // The LL suffix makes the product 64 bits wide; 5 GiB overflows an int. The value is
    // 5368709137.
    const long long big = 5LL * 1024 * 1024 * 1024 + 17;
    // Four bytes at big - 4 end exactly at big, which fixes the file size.
    writeAt(path("sparse"), big - 4, "TAIL");
    VornHandle h;
    openFp(h, path("sparse"), "rb");
    EXPECT_EQ(h.fileSize64(nullptr), big);
    // The 32-bit size is the low half and not an error value: 5368709137 - 4294967296 =
    // 1073741841.
    EXPECT_EQ(h.fileSize32(nullptr), (unsigned)(big & 0xFFFFFFFF));
    ASSERT_TRUE(h.setFilePointerAbsolute(big - 4, nullptr));
    EXPECT_EQ(h.ftell64(nullptr), big - 4);
    char buf[8];
    unsigned got = 0;
    bool eof = false;
    ASSERT_TRUE(h.readBytesToBuf32(buf, 8, got, eof, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(eof);
    EXPECT_EQ(std::string(buf, 4), "TAIL");
}

TEST_F(HandleTest, FileTimesFromFstat)
{
    writeBytes(path("t"), "x");
    struct utimbuf ub;
    // Access and modification times differ so that swapped fields would be noticed. Nothing may
    // read the file before the checks, as a read can update its access time.
    ub.actime = 1500000000;
    ub.modtime = 1600000000;
    ASSERT_EQ(utime(path("t").c_str(), &ub), 0);
    VornHandle h;
    openFp(h, path("t"), "rb");
    VornFileTime mod, create, access, modify;
    ASSERT_TRUE(h.getFileLastModTime(mod, nullptr));
    EXPECT_EQ(mod.m_seconds, 1600000000);
    ASSERT_TRUE(h.getFileCreateTime(create, nullptr));
    // The creation time is expected to equal the modification time. The inode change time would
    // not match, since utime sets that to the moment of the call.
    EXPECT_EQ(create.m_seconds, 1600000000);
    ASSERT_TRUE(h.getFileTime(create, access, modify));
    EXPECT_EQ(create.m_seconds, 1600000000);
    EXPECT_EQ(access.m_seconds, 1500000000);
    EXPECT_EQ(modify.m_seconds, 1600000000);
    // 1600000000 is 2020-09-13 12:26:40 UTC.
    VornSysTime st;
    // The result is in UTC: 1600000000 is 18518 days and 44800 seconds, and 44800 is 12 h 26 min
    // 40 s. Months count from 1, unlike tm_mon.
    ASSERT_TRUE(h.getFileLastModSysTime(st, nullptr));
    EXPECT_FALSE(st.m_isLocal);
    EXPECT_EQ(st.m_year, 2020);
    EXPECT_EQ(st.m_month, 9);
    EXPECT_EQ(st.m_day, 13);
    EXPECT_EQ(st.m_hour, 12);
    EXPECT_EQ(st.m_minute, 26);
    EXPECT_EQ(st.m_second, 40);
}

TEST_F(HandleTest, HandlesMoveAndCloseWhatTheyHeld)
{
    writeBytes(path("a"), "A");
    writeBytes(path("b"), "B");
    VornHandle a, b;
    openFp(a, path("a"), "rb");
    openFp(b, path("b"), "rb");
    // Taking from itself must change nothing; closing the held stream first would lose it.
    a.takeHandle(a);
    EXPECT_TRUE(a.isHandleOpen());
    // The source handle is left empty, so one stream never has two holders. Reading 'B' below
    // shows that a now works on the second file.
    a.takeHandle(b);
    EXPECT_FALSE(b.isHandleOpen());
    char c = 0;
    unsigned got = 0;
    bool eof = false;
    ASSERT_TRUE(a.readBytesToBuf32(&c, 1, got, eof, nullptr));
    EXPECT_EQ(c, 'B');

    RecordingLog log;
    a.closeHandle2(log);
    EXPECT_FALSE(a.isHandleOpen());
    EXPECT_TRUE(log.has("C:closeHandle"));
    a.closeHandle();  // nothing when empty

    VornHandle* h = VornHandle::createNewObject();
    ASSERT_NE(h, nullptr);
    EXPECT_FALSE(h->isHandleOpen());
    // The object comes from the heap and the caller deletes it.
    delete h;
}

TEST_F(HandleTest, CfWrappers)
{
    RecordingLog log;
    EXPECT_EQ(CF::cffopen(nullptr, "r", &log), nullptr);
    EXPECT_EQ(CF::cffopen("", "r", &log), nullptr);
    EXPECT_EQ(CF::cffopen(path("x").c_str(), "", &log), nullptr);
    // Null or empty arguments are turned down without a log line. This has to be checked before
    // the next call, which does log.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(CF::cffopen(path("missing").c_str(), "r", &log), nullptr);
    EXPECT_TRUE(log.has("E:Failed to open file. (1)"));
    EXPECT_TRUE(log.has("D:filename=" + path("missing")));
    // Creates the file that openFp opens for reading further down.
    FILE* fp = CF::cffopen(path("new").c_str(), "w", nullptr);
    ASSERT_NE(fp, nullptr);
    CF::cffclose(fp, nullptr);
    CF::cffclose(nullptr, nullptr);

    VornHandle h;
    openFp(h, path("new"), "rb");
    CF::cfCloseHandle(h, nullptr);
    EXPECT_FALSE(h.isHandleOpen());
}

// ---------------------------------------------------------------------------
// FileAccess

TEST_F(HandleTest, AccessReadsAndPositions)
{
    std::string data = patternBytes(50);
    writeBytes(path("f50"), data);
    FileAccess fa;
    EXPECT_FALSE(fa.openFileUtf8(nullptr, nullptr));
    EXPECT_FALSE(fa.openFileUtf8("", nullptr));
    // -1 means that no file is open, which keeps it apart from the 0 of an empty file.
    EXPECT_EQ(fa.getSize64(), -1);
    ASSERT_TRUE(fa.openFileUtf8(path("f50").c_str(), nullptr));
    EXPECT_EQ(fa.getSize64(), 50);

    RecordingLog log;
    DataBuffer out;
    // Offset first, then count. This form succeeds only with the full amount, and leaves the
    // position at 5 + 10 = 15.
    ASSERT_TRUE(fa.access64_1(5, 10, out, log));
    EXPECT_TRUE(out.equals2(data.data() + 5, 10));
    EXPECT_EQ(fa.getPosition(), 15);
    // Sequential: continues where the last read stopped.
    ASSERT_TRUE(fa.access64_1(15, 5, out, log));
    EXPECT_TRUE(out.equals2(data.data() + 15, 5));
    // Backwards: seeks.
    ASSERT_TRUE(fa.access64_1(0, 3, out, log));
    EXPECT_TRUE(out.equals2(data.data(), 3));

    EXPECT_FALSE(fa.access64_1(10, 100, out, log));
    EXPECT_TRUE(log.has("E:File access error: did not read full requested amount of data."));
    // The failed read still consumed the 40 bytes from offset 10 to the end, so the position moved
    // although the call returned false.
    EXPECT_EQ(fa.getPosition(), 50);

    bool eof = false;
    // Here a short read is a success: 10 of 100 bytes, with eof telling why.
    ASSERT_TRUE(fa.access64_2(40, 100, out, eof, log));
    EXPECT_TRUE(eof);
    EXPECT_TRUE(out.equals2(data.data() + 40, 10));
    // eof is still true from the call before, so this also checks that it is cleared.
    ASSERT_TRUE(fa.access64_2(0, 10, out, eof, log));
    EXPECT_FALSE(eof);

    ASSERT_TRUE(fa.accessAMAP_64(45, 100, out, log));
    EXPECT_TRUE(out.equals2(data.data() + 45, 5));
    // Starting past the end, at 60 of 50, is a success with no data. The buffer held 5 bytes
    // before, so a size of 0 also shows that results replace its content instead of adding to it.
    ASSERT_TRUE(fa.accessAMAP_64(60, 10, out, log));
    EXPECT_EQ(out.getSize(), 0u);

    EXPECT_TRUE(fa.setFilePointer64(7, nullptr));
    EXPECT_EQ(fa.getPosition(), 7);
    ASSERT_TRUE(fa.access64_1(7, 1, out, log));
    EXPECT_EQ(out.byteAt(0), (unsigned char)data[7]);

    fa.close();
    EXPECT_FALSE(fa.isOpen());
    EXPECT_EQ(fa.getPosition(), 0);
    // Clears older entries so that the message checked next must come from the closed-file call.
    log.clear();
    EXPECT_FALSE(fa.accessAMAP_64(0, 1, out, log));
    EXPECT_TRUE(log.has("E:File handle is already closed."));
    EXPECT_FALSE(fa.access64_1(0, 1, out, log));
    EXPECT_FALSE(fa.setFilePointer64(0, nullptr));
}

TEST_F(HandleTest, AccessBadOffsetAndMissingFile)
{
    writeBytes(path("f"), "abc");
    FileAccess fa;
    RecordingLog log;
    EXPECT_FALSE(fa.openFileUtf8(path("nope").c_str(), &log));
    EXPECT_TRUE(log.has("E:Failed to open file."));
    ASSERT_TRUE(fa.openFileUtf8(path("f").c_str(), &log));
    DataBuffer out;
    EXPECT_FALSE(fa.accessAMAP_64(-10, 2, out, log));
    EXPECT_TRUE(log.has("E:Failed to set file pointer."));
    // The failed seek did not move anything: reads still work.
    ASSERT_TRUE(fa.access64_1(1, 2, out, log));
    EXPECT_TRUE(out.equals2("bc", 2));
}

TEST_F(HandleTest, AccessBeyondFourGiB)
{
    // Cut to 32 bits this offset would be 1000, inside the hole, where zeros would be read instead
    // of the text.
    const long long off = 4LL * 1024 * 1024 * 1024 + 1000;
    writeAt(path("sparse"), off, "SIGNATURE");
    FileAccess fa;
    ASSERT_TRUE(fa.openFileUtf8(path("sparse").c_str(), nullptr));
    EXPECT_EQ(fa.getSize64(), off + 9);
    RecordingLog log;
    DataBuffer out;
    ASSERT_TRUE(fa.access64_1(off, 9, out, log));
    EXPECT_TRUE(out.equals2("SIGNATURE", 9));
    EXPECT_EQ(fa.getPosition(), off + 9);
}

namespace {

// Loads four bytes in the machine's own byte order, as the scan's value argument expects. On a
// little-endian machine "PK\x05\x06" gives 0x06054B50. memcpy is used because the text may not be
// aligned for an unsigned.
unsigned hostWord(const char* four)
{
    unsigned v;
    std::memcpy(&v, four, 4);
    return v;
}

}  // namespace

TEST_F(HandleTest, ScanFindsSignaturesAcrossReadBoundaries)
{
    struct Case {
        const char* name;
        long long at;
    };
    // The scan reads 20,000 bytes at a time.
    const Case cases[] = {
        {"at start", 0},
        {"inside first read", 123},
        {"straddling first boundary by 1", 19997},
        {"straddling first boundary by 2", 19998},
        {"straddling first boundary by 3", 19999},
        {"right after first boundary", 20000},
        {"straddling a later boundary", 20000 + 19997 * 2 - 1},
        {"last four bytes", 70000 - 4},
    };
    // The first read covers bytes 0 to 19999, so a value at 19997 has its last byte in the next
    // read and one at 19999 its last three. The later case is offset 59993, one byte before the
    // end of a third window if three bytes are carried over each time.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string data(70000, 'a');
        std::memcpy(&data[(size_t)c.at], "PK\x05\x06", 4);
        writeBytes(path("scan"), data);
        FileAccess fa;
        ASSERT_TRUE(fa.openFileUtf8(path("scan").c_str(), nullptr));
        // pos is both input and output: the scan starts there and stores the absolute offset of
        // the match.
        long long pos = 0;
        DataBuffer out;
        ASSERT_TRUE(fa.scanForLong_64(pos, hostWord("PK\x05\x06"), out));
        EXPECT_EQ(pos, c.at);
        EXPECT_TRUE(out.equals2("PK\x05\x06", 4));
    }
}

TEST_F(HandleTest, ScanMissesPartialAndFindsEitherOfTwo)
{
    std::string data(30000, 'b');
    // The file ends with the first 3 bytes of the value.
    std::memcpy(&data[data.size() - 3], "XYZ", 3);
    writeBytes(path("partial"), data);
    FileAccess fa;
    ASSERT_TRUE(fa.openFileUtf8(path("partial").c_str(), nullptr));
    long long pos = 0;
    DataBuffer out;
    // Three matching bytes at the end are not enough; the scan must not complete the value with
    // whatever lies behind the data it read.
    EXPECT_FALSE(fa.scanForLong_64(pos, hostWord("XYZW"), out));

    std::string two(50000, 'c');
    std::memcpy(&two[100], "AAAA", 4);
    std::memcpy(&two[25000], "BBBB", 4);
    std::memcpy(&two[40000], "CCCC", 4);
    writeBytes(path("two"), two);
    // The same object is opened again without a close, so the scans below must work on the new
    // file.
    ASSERT_TRUE(fa.openFileUtf8(path("two").c_str(), nullptr));
    pos = 200;  // starts after the first AAAA
    // The match nearest to pos wins, whatever the order of the arguments: BBBB at 25000 comes
    // before CCCC at 40000.
    ASSERT_TRUE(fa.scanFor2Longs_64(pos, hostWord("CCCC"), hostWord("BBBB"), out));
    EXPECT_EQ(pos, 25000);
    EXPECT_TRUE(out.equals2("BBBB", 4));
    // Steps past the first byte of the match; scanning again from 25000 would find the same BBBB.
    pos += 1;
    ASSERT_TRUE(fa.scanFor2Longs_64(pos, hostWord("CCCC"), hostWord("BBBB"), out));
    EXPECT_EQ(pos, 40000);
    // The remembered position follows what the scan read, so a read right
    // after the scan gets the right bytes.
    RecordingLog log;
    ASSERT_TRUE(fa.access64_1(40000, 4, out, log));
    EXPECT_TRUE(out.equals2("CCCC", 4));

    writeBytes(path("tiny"), "abc");
    ASSERT_TRUE(fa.openFileUtf8(path("tiny").c_str(), nullptr));
    pos = 0;
    // The fourth byte sought is a zero, so a scan that compared a terminator behind the three
    // bytes read would report a false match.
    EXPECT_FALSE(fa.scanForLong_64(pos, hostWord("abc\0"), out));
    fa.close();
    EXPECT_FALSE(fa.scanForLong_64(pos, 0, out));
}

TEST_F(HandleTest, ScanFromFarOffset)
{
    const long long off = 4LL * 1024 * 1024 * 1024 + 5;
    writeAt(path("sparse"), off, "\x50\x4b\x06\x07");
    FileAccess fa;
    ASSERT_TRUE(fa.openFileUtf8(path("sparse").c_str(), nullptr));
    // The start lies below 4 GiB and the value above it, 30000 bytes on. The match therefore needs
    // more than one 20,000-byte read and a position that carries past 32 bits.
    long long pos = off - 30000;
    DataBuffer out;
    ASSERT_TRUE(fa.scanForLong_64(pos, hostWord("\x50\x4b\x06\x07"), out));
    EXPECT_EQ(pos, off);
}

// ---------------------------------------------------------------------------
// FileAccessCache

TEST_F(HandleTest, CacheServesRequestsInsideTheWindow)
{
    std::string data = patternBytes(100000);
    writeBytes(path("c"), data);
    FileAccessCache cache;
    RecordingLog log;
    ASSERT_TRUE(cache.openFileUtf8(path("c").c_str(), log));
    unsigned got = 0;
    const unsigned char* p = cache.getData64(1000, 10, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::memcmp(p, data.data() + 1000, 10), 0);
    // The file's own byte at 1010 is 162, so this zero was put there by the cache.
    EXPECT_EQ(p[10], 0);  // terminated

    // Change the file under the cache: a request inside the window must not
    // read it again.
    writeAt(path("c"), 1000, std::string(10, 'Z'));
    writeAt(path("c"), 60000, std::string(10, 'Z'));
    // Bytes 1004 to 1007 lie inside the 1000 to 1009 already requested, so the old content is
    // expected although the file now holds 'Z' there.
    p = cache.getData64(1004, 4, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::memcmp(p, data.data() + 1004, 4), 0);

    // Outside the window reloads (far enough away that the stream's own
    // buffer holds nothing of it).
    p = cache.getData64(60000, 10, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 10u);
    EXPECT_EQ(std::string((const char*)p, 10), std::string(10, 'Z'));

    // A request that runs past the window's end reloads as well.
    p = cache.getData64(60005, 10, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 10u);
    // Bytes 60005 to 60009 are patched ones, so the comparison starts at 60010, the first byte
    // past the patch and past the previous request.
    EXPECT_EQ(std::memcmp(p + 5, data.data() + 60010, 5), 0);

    // Near the end: only what is there.
    p = cache.getData64(99995, 100, got, log);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(p[5], 0);

    // A request for nothing gives null, the same as a bad offset or a closed cache, so null alone
    // does not tell these apart.
    EXPECT_EQ(cache.getData64(0, 0, got, log), nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(cache.getData64(-1, 4, got, log), nullptr);

    FileAccessCache closed;
    EXPECT_EQ(closed.getData64(0, 4, got, log), nullptr);
}
