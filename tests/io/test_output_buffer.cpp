// Output into a caller's DataBuffer: appending, positioned overwrites and
// zero-filled gaps, the 32-bit limits, and the move to a file once the
// result passes the reroute threshold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"
#include "io/OutputDataBuffer.h"
#include "RecordingLog.h"

namespace {

std::string content(const DataBuffer& db)
{
    return std::string(reinterpret_cast<const char*>(db.getData2()), db.getSize());
}

std::string fileContent(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

std::string pattern(size_t n, char base)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)(base + i % 23);
    return s;
}

}  // namespace

TEST(OutputDataBufferTest, AppendsAfterExistingContent)
{
    DataBuffer db;
    db.append("head:", 5);
    OutputDataBuffer out(&db);
    LogNull log;
    EXPECT_EQ(1u, out.m_outputKind);
    EXPECT_EQ(5, out.ftell64());
    ASSERT_TRUE(out.writeBytes("one", 3, nullptr, log));
    ASSERT_TRUE(out.writeBytes(",two", 4, nullptr, log));
    EXPECT_EQ(std::string("head:one,two"), content(db));
    EXPECT_EQ(12, out.ftell64());
    EXPECT_EQ(7ull, out.getByteCount());

    DataBuffer copy;
    ASSERT_TRUE(out.getDataAlreadyWritten(copy));
    EXPECT_EQ(std::string("head:one,two"), content(copy));
}

TEST(OutputDataBufferTest, PositionedWrites)
{
    struct Case {
        const char* name;
        std::string initial;
        long long seek;
        std::string write;
        std::string expect;
    } cases[] = {
        {"gap filled with zeros", "", 100, "abc", std::string(100, '\0') + "abc"},
        {"overwrite inside", "0123456789", 3, "XY", "012XY56789"},
        {"overwrite running past the end", "0123456789", 8, "WXYZ", "01234567WXYZ"},
        {"at the end", "0123", 4, "45", "012345"},
        {"gap after content", "ab", 5, "!", std::string("ab\0\0\0!", 6)},
    };
    LogNull log;
    for (const Case& c : cases) {
        DataBuffer db;
        db.append(c.initial.data(), (unsigned)c.initial.size());
        OutputDataBuffer out(&db);
        ASSERT_TRUE(out.fseekAbsolute64(c.seek, log)) << c.name;
        ASSERT_TRUE(out.writeBytes(c.write.data(), (unsigned)c.write.size(), nullptr, log)) << c.name;
        EXPECT_EQ(c.expect, content(db)) << c.name;
        EXPECT_EQ(c.seek + (long long)c.write.size(), out.ftell64()) << c.name;
    }
}

TEST(OutputDataBufferTest, WritesIntoBorrowedMemoryCopyFirst)
{
    char callers[] = "abcdefgh";
    DataBuffer db;
    db.borrowData(callers, 8);
    OutputDataBuffer out(&db);
    LogNull log;
    ASSERT_TRUE(out.fseekAbsolute64(2, log));
    ASSERT_TRUE(out.writeBytes("ZZ", 2, nullptr, log));
    EXPECT_EQ(std::string("abZZefgh"), content(db));
    EXPECT_STREQ("abcdefgh", callers) << "the caller's memory is never written";
}

TEST(OutputDataBufferTest, SeeksAndReset)
{
    DataBuffer db;
    db.append("0123456789", 10);
    OutputDataBuffer out(&db);
    LogNull log;
    EXPECT_FALSE(out.fseekAbsolute64(-1, log));
    EXPECT_FALSE(out.fseekAbsolute64(0x100000000LL, log)) << "positions beyond 32 bits are refused";
    EXPECT_EQ(10, out.ftell64());
    ASSERT_TRUE(out.fseekAbsolute64(2, log));
    ASSERT_TRUE(out.seekToEnd(log));
    EXPECT_EQ(10, out.ftell64());
    ASSERT_TRUE(out.resetOutput(log));
    EXPECT_EQ(0u, db.getSize());
    EXPECT_EQ(0, out.ftell64());
    ASSERT_TRUE(out.writeBytes("new", 3, nullptr, log));
    EXPECT_EQ(std::string("new"), content(db));
}

TEST(OutputDataBufferTest, WithoutATargetWritesFail)
{
    OutputDataBuffer out;
    LogNull log;
    EXPECT_FALSE(out.writeBytes("x", 1, nullptr, log));
    EXPECT_TRUE(out.getFailed());
    EXPECT_FALSE(out.seekToEnd(log));
    EXPECT_FALSE(out.fseekAbsolute64(0, log));
    EXPECT_EQ(0, out.ftell64());
    EXPECT_TRUE(out.ensureBuffer(100));
    EXPECT_EQ(nullptr, out.getBuffer_BECAREFUL());

    DataBuffer db;
    db.append("ab", 2);
    out.setBuffer_BECAREFUL(&db);
    EXPECT_EQ(&db, out.getBuffer_BECAREFUL());
    ASSERT_TRUE(out.writeBytes("c", 1, nullptr, log));
    EXPECT_EQ(std::string("abc"), content(db));
    EXPECT_TRUE(out.ensureBuffer(5000));
    EXPECT_GE(db.getBufSize(), 5000u);
}

class RerouteTest : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-reroute"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(RerouteTest, MovesEverythingToTheFileOncePastTheThreshold)
{
    std::string path = dir + "/big.out";
    DataBuffer db;
    OutputDataBuffer out(&db);
    out.setReroute(1000, path.c_str());
    RecordingLog log;
    std::string first = pattern(992, 'a');
    ASSERT_TRUE(out.writeBytes(first.data(), 500, nullptr, log));
    ASSERT_TRUE(out.writeBytes(first.data() + 500, 492, nullptr, log));
    EXPECT_FALSE(out.wasRerouted()) << "992 bytes plus the 8 spare still fit 1,000";
    EXPECT_EQ(992u, db.getSize());

    std::string more = pattern(300, 'K');
    ASSERT_TRUE(out.writeBytes(more.data(), 1, nullptr, log));
    EXPECT_TRUE(out.wasRerouted());
    EXPECT_TRUE(log.has("I:Rerouting in-memory output to file because of size."));
    EXPECT_TRUE(log.has("D:rerouteSize=1001"));
    EXPECT_EQ(0u, db.getSize()) << "the buffer was emptied";
    ASSERT_TRUE(out.writeBytes(more.data() + 1, 299, nullptr, log));
    EXPECT_EQ(1292, out.ftell64()) << "the position now comes from the file";

    out.closeRerouted();
    EXPECT_FALSE(out.wasRerouted());
    EXPECT_EQ(first + more, fileContent(path)) << "the file stays on disk with every byte in order";
}

TEST_F(RerouteTest, KeepsTheWritePositionOfAnEarlierSeek)
{
    std::string path = dir + "/seek.out";
    DataBuffer db;
    OutputDataBuffer out(&db);
    out.setReroute(1000, path.c_str());
    LogNull log;
    std::string first = pattern(990, 'a');
    ASSERT_TRUE(out.writeBytes(first.data(), 990, nullptr, log));
    ASSERT_TRUE(out.fseekAbsolute64(500, log));
    std::string patch = pattern(600, 'M');
    ASSERT_TRUE(out.writeBytes(patch.data(), 600, nullptr, log));
    ASSERT_TRUE(out.wasRerouted());
    out.closeRerouted();
    EXPECT_EQ(first.substr(0, 500) + patch, fileContent(path));
}

TEST_F(RerouteTest, UnwritablePathStaysInMemory)
{
    std::string path = dir + "/no/such/dir/x.out";
    DataBuffer db;
    OutputDataBuffer out(&db);
    out.setReroute(100, path.c_str());
    LogNull log;
    std::string data = pattern(5000, 'a');
    ASSERT_TRUE(out.writeBytes(data.data(), 5000, nullptr, log));
    ASSERT_TRUE(out.writeBytes(data.data(), 5000, nullptr, log));
    EXPECT_FALSE(out.wasRerouted());
    EXPECT_EQ(data + data, content(db));
}

TEST_F(RerouteTest, NoThresholdOrNoPathNeverReroutes)
{
    LogNull log;
    std::string data = pattern(3000, 'a');
    for (int variant = 0; variant < 2; ++variant) {
        DataBuffer db;
        OutputDataBuffer out(&db);
        if (variant == 0)
            out.setReroute(0, (dir + "/a.out").c_str());
        else
            out.setReroute(10, "");
        ASSERT_TRUE(out.writeBytes(data.data(), 3000, nullptr, log));
        EXPECT_FALSE(out.wasRerouted()) << variant;
        EXPECT_EQ(3000u, db.getSize()) << variant;
    }
}
