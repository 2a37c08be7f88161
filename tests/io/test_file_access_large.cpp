// Files larger than 4 GiB through the public file-access class: seeks past
// the 32-bit boundary, reads and writes there, sizes, and splitting into
// parts and joining them again. The source is a sparse file with marker
// bytes; the parts and the joined copy are real data (about 9 GB written),
// so the test skips itself when the disk lacks room.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "VnByteData.h"
#include "VnFileAccess.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "io/ClsFileAccess.h"

namespace {

constexpr long long kGiB4 = 4294967296LL;
constexpr long long kFileSize = kGiB4 + 3 * 1048576LL + 17;
constexpr int kPartSize = 2000000000;

struct Marker {
    long long offset;
    const char* bytes;
};

// At the start, across a part boundary, across 4 GiB, past 4 GiB and at the
// very end.
const Marker kMarkers[] = {
    {0, "START"},
    {kPartSize - 3, "PART-EDGE"},
    {kGiB4 - 4, "ACROSS-4GIB"},
    {kGiB4 + 1000003, "BEYOND"},
    {kFileSize - 3, "END"},
};

std::string preadAt(const std::string& path, long long offset, size_t n)
{
    std::string out(n, '\0');
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return std::string();
    ssize_t got = ::pread(fd, &out[0], n, (off_t)offset);
    ::close(fd);
    out.resize(got > 0 ? (size_t)got : 0);
    return out;
}

long long sizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// Seeks to a 64-bit position with the face's 32-bit unsigned offsets: one
// absolute seek, then forward relative ones.
bool seekTo(VnFileAccess& fa, long long pos)
{
    long long first = pos > 0xFFFFFFFFLL ? 0xFFFFFFFFLL : pos;
    if (!fa.FileSeek((int)(unsigned)first, 0))
        return false;
    for (long long left = pos - first; left > 0;) {
        long long step = left > 0x7FFFFFFFLL ? 0x7FFFFFFFLL : left;
        if (!fa.FileSeek((int)step, 1))
            return false;
        left -= step;
    }
    return true;
}

class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vorn-large");
        ASSERT_FALSE(dir.empty());
        big = dir + "/big.bin";
    }
    void TearDown() override { vorntest::removeTree(dir); }

    bool roomFor(long long bytes)
    {
        struct statvfs vfs;
        return ::statvfs(dir.c_str(), &vfs) == 0 && (long long)vfs.f_bavail * (long long)vfs.f_frsize > bytes;
    }

    // The sparse file, with the markers written through FileAccess.
    void makeBigFile()
    {
        int fd = ::open(big.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, (off_t)kFileSize), 0);
        ::close(fd);
        ASSERT_TRUE(fa.OpenForReadWrite(big.c_str()));
        for (const Marker& m : kMarkers) {
            ASSERT_TRUE(seekTo(fa, m.offset)) << m.bytes;
            VnByteData b;
            b.appendStr(m.bytes);
            ASSERT_TRUE(fa.FileWrite(b)) << m.bytes;
        }
        fa.FileClose();
        ASSERT_EQ(sizeOf(big), kFileSize);
    }

    std::string dir;
    std::string big;
    VnFileAccess fa;
};

TEST_F(LargeFileTest, SeekReadWriteAndSizesBeyond4GiB)
{
    makeBigFile();
    for (const Marker& m : kMarkers)
        EXPECT_EQ(preadAt(big, m.offset, strlen(m.bytes)), m.bytes) << m.offset;

    ASSERT_TRUE(fa.OpenForRead(big.c_str()));
    for (const Marker& m : kMarkers) {
        ASSERT_TRUE(seekTo(fa, m.offset)) << m.offset;
        VnByteData out;
        ASSERT_TRUE(fa.FileRead((int)strlen(m.bytes), out)) << m.offset;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), m.bytes) << m.offset;
    }
    // The end of the file is past 4 GiB; a read there meets it at once.
    ASSERT_TRUE(fa.FileSeek(0, 2));
    VnByteData out;
    ASSERT_TRUE(fa.FileRead(10, out));
    EXPECT_EQ(out.getSize(), 0u);
    EXPECT_TRUE(fa.get_EndOfFile());
    // Reading the last bytes stops short with EndOfFile.
    ASSERT_TRUE(seekTo(fa, kFileSize - 5));
    ASSERT_TRUE(fa.FileRead(100, out));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.getData()), out.getSize()), std::string("\0\0END", 5));
    EXPECT_TRUE(fa.get_EndOfFile());
    fa.FileClose();

    // The face's size is the low 32 bits; the implementation has all 64.
    EXPECT_EQ((unsigned)fa.FileSize(big.c_str()), (unsigned)(kFileSize & 0xFFFFFFFFLL));
    ClsFileAccess* impl = ClsFileAccess::createNewCls();
    ASSERT_NE(impl, nullptr);
    XString p;
    p.setFromUtf8(big.c_str());
    EXPECT_EQ(impl->FileSize64(p), kFileSize);
    impl->deleteSelf();

    // Appending past 4 GiB lands at the end.
    ASSERT_TRUE(fa.OpenForAppend(big.c_str()));
    VnByteData tail;
    tail.appendStr("TAIL");
    ASSERT_TRUE(fa.FileWrite(tail));
    fa.FileClose();
    EXPECT_EQ(sizeOf(big), kFileSize + 4);
    EXPECT_EQ(preadAt(big, kFileSize, 4), "TAIL");
}

TEST_F(LargeFileTest, SplitAndReassembleBeyond4GiB)
{
    // Some 9 GB of real writes: once per CI run (the plain build) is enough.
    if (vorntest::underSanitizer())
        GTEST_SKIP() << "the sanitizer build leaves the 9 GB copy to the plain build";
    if (!roomFor(2 * kFileSize + 1073741824LL))
        GTEST_SKIP() << "not enough free disk space for the parts and the joined copy";
    makeBigFile();
    const std::string parts = dir + "/parts";
    ASSERT_EQ(::mkdir(parts.c_str(), 0755), 0);
    ASSERT_TRUE(fa.SplitFile(big.c_str(), "big", ".part", kPartSize, parts.c_str())) << fa.lastErrorText();

    const long long expectSizes[] = {kPartSize, kPartSize, kFileSize - 2LL * kPartSize};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sizeOf(parts + "/big" + std::to_string(i + 1) + ".part"), expectSizes[i]) << i;
    EXPECT_EQ(sizeOf(parts + "/big4.part"), -1);
    // Each marker sits in the part its offset falls into.
    for (const Marker& m : kMarkers) {
        long long n = strlen(m.bytes);
        for (long long k = 0; k < n; ++k) {
            long long off = m.offset + k;
            std::string part = parts + "/big" + std::to_string(off / kPartSize + 1) + ".part";
            EXPECT_EQ(preadAt(part, off % kPartSize, 1), std::string(1, m.bytes[k])) << m.bytes << " " << k;
        }
    }

    const std::string joined = dir + "/joined.bin";
    ASSERT_TRUE(fa.ReassembleFile(parts.c_str(), "big", "part", joined.c_str())) << fa.lastErrorText();
    vorntest::removeTree(parts);
    EXPECT_EQ(sizeOf(joined), kFileSize);
    for (const Marker& m : kMarkers)
        EXPECT_EQ(preadAt(joined, m.offset, strlen(m.bytes)), m.bytes) << m.offset;
    bool ok = false;
    vorntest::runCommand("cmp -s '" + big + "' '" + joined + "'", &ok);
    EXPECT_TRUE(ok) << "cmp finds a difference";
    EXPECT_TRUE(fa.FileContentsEqual(big.c_str(), joined.c_str()));
}

}  // namespace
