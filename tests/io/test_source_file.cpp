// File data sources over real temporary files: opening, reading with the
// end flag, the CRC of a whole file against python3's zlib, seeks (a
// backward relative seek reopens the file), signature scans across the
// 20,000-byte read boundary, discards, and the file's metadata.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/Output.h"
#include "io/VornFileTime.h"
#include "RecordingLog.h"

namespace {

class StringOutput : public Output {
public:
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        data.append(d, n);
        sizes.push_back(n);
        return true;
    }
    std::string data;
    std::vector<unsigned int> sizes;
};

std::string pseudoRandom(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

class FileSourceTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-filesrc"); }
    void TearDown() override { vorntest::removeTree(dir); }

    std::string writeFile(const std::string& name, const std::string& bytes)
    {
        std::string path = dir + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(nullptr, f);
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path;
    }

    std::string dir;
};

// Filler that contains no byte of the signatures used below.
std::string filler(size_t n)
{
    std::string s = pseudoRandom(n, 11);
    for (char& c : s)
        c = (char)('a' + ((unsigned char)c % 20));
    return s;
}

const unsigned int kSig = 0x06054B50;

std::string sigBytes(unsigned int v)
{
    return std::string(reinterpret_cast<const char*>(&v), 4);
}

}  // namespace

TEST_F(FileSourceTest, MissingFileFailsAndLeavesAClosedSource)
{
    FileDataSource src;
    RecordingLog log;
    EXPECT_FALSE(src.openDataSourceFileUtf8((dir + "/nope.bin").c_str(), log));
    EXPECT_TRUE(log.has("E:Failed to open file data source."));
    EXPECT_TRUE(src.endOfStream());
    EXPECT_EQ(-1, src.getFileSize64(nullptr));
    EXPECT_EQ(-1, src.getFilePointer64(nullptr));
    EXPECT_EQ(-1, src._getCurIdx64());
    EXPECT_FALSE(src.setFilePointer64(0, nullptr));
    EXPECT_FALSE(src.fseekAbsolute64(0, log));
    EXPECT_FALSE(src.scanForLong(kSig, log));
    unsigned int mode = 0;
    EXPECT_TRUE(src.getUnixModePerms(mode, log));
    EXPECT_EQ(0644u, mode);
    VornFileTime a, b, c;
    EXPECT_FALSE(src.getFileTime(a, b, c));

    char buf[8];
    unsigned int got = 1;
    bool eof = false;
    EXPECT_FALSE(src.readSource2(buf, 8, got, eof, nullptr, log));
    EXPECT_EQ(0u, got);

    RecordingLog seekLog;
    EXPECT_FALSE(src.fseekRelative64(5, seekLog));
    EXPECT_TRUE(seekLog.has("E:Cannot fseek relative, file already closed."));
}

TEST_F(FileSourceTest, CopyOfAWholeFileMatchesZlibCrc)
{
    std::string data = pseudoRandom(70001, 5);
    std::string path = writeFile("whole.bin", data);
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    EXPECT_EQ(2u, src.m_sourceKind);
    EXPECT_EQ(std::string(path), src.getPathUtf8());
    EXPECT_EQ(70001, src.getFileSize64(nullptr));
    src.m_computeCrc = true;
    StringOutput out;
    long long copied = 0;
    ASSERT_TRUE(src.copyToOutput(out, copied, nullptr, log));
    EXPECT_EQ(70001, copied);
    EXPECT_EQ(data, out.data);
    EXPECT_EQ((std::vector<unsigned int>{20000, 20000, 20000, 10001}), out.sizes);
    EXPECT_TRUE(src.endOfStream());

    bool ok = false;
    std::string py = vorntest::runCommand(
        "python3 -c \"import zlib,sys; print(zlib.crc32(open(sys.argv[1],'rb').read()))\" " + path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::stoul(py), (unsigned long)src.getFinalCrc());

    unsigned int crc = 0;
    long long count = 0;
    src.rewindDataSource();
    EXPECT_FALSE(src.endOfStream());
    ASSERT_TRUE(src.scanForCrc(crc, count, nullptr, log));
    EXPECT_EQ(70001, count);
    EXPECT_EQ(std::stoul(py), (unsigned long)crc);
}

TEST_F(FileSourceTest, AbsoluteSeeksAndTheEndFlag)
{
    std::string path = writeFile("seek.bin", "0123456789");
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    char buf[32];
    unsigned int got = 0;
    bool eof = false;
    ASSERT_TRUE(src.readSource2(buf, 32, got, eof, nullptr, log));
    EXPECT_EQ(10u, got);
    EXPECT_TRUE(eof);
    EXPECT_TRUE(src.endOfStream());

    EXPECT_TRUE(src.setFilePointer64(2, nullptr));
    EXPECT_TRUE(src.endOfStream()) << "setFilePointer64 leaves the end flag alone";
    EXPECT_EQ(2, src.getFilePointer64(nullptr));

    EXPECT_TRUE(src.fseekAbsolute64(7, log));
    EXPECT_FALSE(src.endOfStream()) << "a successful seek clears the end flag";
    EXPECT_EQ('7', src.getChar(nullptr, log));
    EXPECT_FALSE(src.fseekAbsolute64(-1, log));

    src.closeFileDataSource();
    EXPECT_TRUE(src.endOfStream());
    EXPECT_STREQ("", src.getPathUtf8());
}

TEST_F(FileSourceTest, BackwardRelativeSeekReopensAtTheSamePosition)
{
    std::string data = filler(5000);
    std::string path = writeFile("rel.bin", data);
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    std::vector<char> buf(3000);
    ASSERT_EQ(3000u, src.readBytes(buf.data(), 3000, nullptr, log));

    ASSERT_TRUE(src.fseekRelative64(-1000, log));
    EXPECT_EQ(2000, src._getCurIdx64());
    ASSERT_EQ(10u, src.readBytes(buf.data(), 10, nullptr, log));
    EXPECT_EQ(data.substr(2000, 10), std::string(buf.data(), 10));

    ASSERT_TRUE(src.fseekRelative64(90, log));
    EXPECT_EQ(2100, src._getCurIdx64());

    // With the file gone, only the backward seek (which opens it again by
    // path) can fail; a forward seek keeps the open stream.
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".moved").c_str()));
    EXPECT_TRUE(src.fseekRelative64(50, log));
    EXPECT_EQ(2150, src._getCurIdx64());
    EXPECT_FALSE(src.fseekRelative64(-50, log));
}

TEST_F(FileSourceTest, ScanForLongAcrossReadBoundaries)
{
    struct Case {
        const char* name;
        std::string content;
        bool found;
        long long after;  // position after the scan when found
    };
    std::string straddle = filler(19998) + sigBytes(kSig) + "tail";
    std::string late = filler(45000) + sigBytes(kSig) + filler(100);
    std::string lastThree = filler(100) + sigBytes(kSig).substr(0, 3);
    std::vector<Case> cases = {
        {"at the start", sigBytes(kSig) + filler(10), true, 4},
        {"straddling the first 20,000-byte read", straddle, true, 20002},
        {"in the third read", late, true, 45004},
        {"only its first 3 bytes at the end", lastThree, false, 0},
        {"absent", filler(30000), false, 0},
        {"file shorter than 4 bytes", "ab", false, 0},
        {"at the very end", filler(40000) + sigBytes(kSig), true, 40004},
    };
    LogNull log;
    int i = 0;
    for (const Case& c : cases) {
        std::string path = writeFile("scan" + std::to_string(i++) + ".bin", c.content);
        FileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log)) << c.name;
        EXPECT_EQ(c.found, src.scanForLong(kSig, log)) << c.name;
        if (c.found) {
            EXPECT_EQ(c.after, src._getCurIdx64()) << c.name;
            int next = src.getChar(nullptr, log);
            int expect = c.after < (long long)c.content.size() ? (unsigned char)c.content[c.after] : -1;
            EXPECT_EQ(expect, next) << c.name << ": reading continues just after the value";
        }
    }
}

TEST_F(FileSourceTest, ScanFromTheCurrentPositionFindsTheNextOccurrence)
{
    std::string content = filler(100) + sigBytes(kSig) + filler(50) + sigBytes(kSig) + "xy";
    std::string path = writeFile("two.bin", content);
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    ASSERT_TRUE(src.scanForLong(kSig, log));
    EXPECT_EQ(104, src._getCurIdx64());
    ASSERT_TRUE(src.scanForLong(kSig, log));
    EXPECT_EQ(158, src._getCurIdx64());
    EXPECT_FALSE(src.scanForLong(kSig, log));
}

TEST_F(FileSourceTest, DiscardSeeksForward)
{
    std::string data = filler(50000);
    std::string path = writeFile("disc.bin", data);
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    src.m_computeCrc = true;
    EXPECT_TRUE(src.discard64(43210, nullptr, log));
    EXPECT_EQ(43210, src._getCurIdx64());
    EXPECT_EQ(0, src.getByteCount64()) << "discarded bytes are not counted";
    EXPECT_EQ((unsigned char)data[43210], src.getChar(nullptr, log));
    EXPECT_TRUE(src.discard64(0, nullptr, log));
    EXPECT_EQ(43211, src._getCurIdx64());
}

TEST_F(FileSourceTest, ReopeningReplacesTheFile)
{
    std::string a = writeFile("a.txt", "AAAA");
    std::string b = writeFile("b.txt", "BB");
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(a.c_str(), log));
    EXPECT_EQ('A', src.getChar(nullptr, log));
    XString xb;
    xb.setFromUtf8(b.c_str());
    ASSERT_TRUE(src.openDataSourceFile(xb, log));
    EXPECT_EQ(b, src.getPathUtf8());
    EXPECT_EQ(2, src.getFileSize64(nullptr));
    EXPECT_EQ('B', src.getChar(nullptr, log));
}

TEST_F(FileSourceTest, ModeAndTimesComeFromTheOpenFile)
{
    std::string path = writeFile("perm.txt", "x");
    ASSERT_EQ(0, chmod(path.c_str(), 0640));
    FileDataSource src;
    LogNull log;
    ASSERT_TRUE(src.openDataSourceFileUtf8(path.c_str(), log));
    unsigned int mode = 0;
    ASSERT_TRUE(src.getUnixModePerms(mode, log));
    EXPECT_EQ(0640u, mode & 0777u);
    VornFileTime create, access, modify;
    EXPECT_TRUE(src.getFileTime(create, access, modify));
}
