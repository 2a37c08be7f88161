// The write-behind stage BufferedOutput: single bytes gathered in the
// staging array, blocks passed on only past bufSize, explicit flushes and
// failure flags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/LogBase.h"
#include "io/BufferedOutput.h"

namespace {

class RecordingOutput : public Output {
public:
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor*, LogBase&) override
    {
        ++calls;
        if (fail)
            return false;
        data.append(d, n);
        sizes.push_back(n);
        return true;
    }
    std::string data;
    std::vector<unsigned int> sizes;
    int calls = 0;
    bool fail = false;
};

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)('a' + i % 26);
    return s;
}

}  // namespace

TEST(BufferedOutputTest, PassesBlocksOnlyPastBufSize)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_BufSize(100);
    bo.put_Output(&target);
    LogNull log;
    std::string data = pattern(300);
    EXPECT_EQ(100u, bo.fwrite2(data.data(), 1, 100, nullptr, log));
    EXPECT_EQ(0, target.calls) << "100 bytes do not exceed bufSize";
    EXPECT_EQ(1u, bo.fwrite2(data.data() + 100, 1, 1, nullptr, log));
    EXPECT_EQ((std::vector<unsigned int>{101}), target.sizes) << "the 101st byte sends all 101";
    EXPECT_EQ(data.substr(0, 101), target.data);

    // size x count
    EXPECT_EQ(3u, bo.fwrite2(data.data() + 101, 50, 3, nullptr, log));
    EXPECT_EQ((std::vector<unsigned int>{101, 150}), target.sizes);
    EXPECT_EQ(0u, bo.fwrite2(data.data(), 0, 3, nullptr, log));
    EXPECT_EQ(0u, bo.fwrite2(data.data(), 3, 0, nullptr, log));
    EXPECT_EQ(251ull, bo.get_BytesAccepted());
}

TEST(BufferedOutputTest, PutCharStagesAThousandTwentyFourBytes)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_Output(&target);
    LogNull log;
    std::string data = pattern(1024);
    for (char c : data)
        EXPECT_EQ((int)(unsigned char)c, bo.putChar((unsigned char)c, nullptr, log));
    EXPECT_EQ(0, target.calls) << "1,024 bytes stay below the default bufSize";
    EXPECT_EQ(1024u, bo.get_NumHeld());
    ASSERT_TRUE(bo.flush(nullptr, log));
    EXPECT_EQ((std::vector<unsigned int>{1024}), target.sizes);
    EXPECT_EQ(data, target.data);
    EXPECT_EQ(0u, bo.get_NumHeld());
    EXPECT_EQ(1024ull, bo.get_BytesAccepted());
}

TEST(BufferedOutputTest, MixedWritesKeepTheirOrder)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_BufSize(150);
    bo.put_Output(&target);
    LogNull log;
    std::string expect;
    std::string block = pattern(70);
    for (int round = 0; round < 30; ++round) {
        for (int i = 0; i < 37; ++i) {
            char c = (char)('0' + (round + i) % 10);
            bo.putChar(c, nullptr);
            expect.push_back(c);
        }
        bo.fwrite2(block.data(), 1, (unsigned)block.size(), nullptr);
        expect += block;
    }
    ASSERT_TRUE(bo.flush(nullptr));
    EXPECT_EQ(expect, target.data);
    for (size_t i = 0; i + 1 < target.sizes.size(); ++i)
        EXPECT_GT(target.sizes[i], 150u) << "every block but the last exceeds bufSize";
}

TEST(BufferedOutputTest, ThroughTheOutputInterface)
{
    RecordingOutput target;
    BufferedOutput bo;
    bo.put_Output(&target);
    LogNull log;
    EXPECT_EQ(0u, bo.m_outputKind);
    ASSERT_TRUE(bo.writeBytes("hello ", 6, nullptr, log));
    ASSERT_TRUE(bo.writeString("world", nullptr, log));
    EXPECT_EQ(11ull, bo.getByteCount());
    EXPECT_EQ(0, target.calls);
    ASSERT_TRUE(bo.flush(nullptr, log));
    EXPECT_EQ(std::string("hello world"), target.data);
    EXPECT_EQ(11ull, target.getByteCount()) << "the flush goes through the target's own accounting";
}

TEST(BufferedOutputTest, FailuresAndTargets)
{
    LogNull log;
    BufferedOutput noTarget;
    noTarget.putChar('x', nullptr, log);
    EXPECT_TRUE(noTarget.flush(nullptr, log)) << "without a target a flush succeeds";
    EXPECT_FALSE(noTarget.get_BufFailed());

    RecordingOutput failing;
    failing.fail = true;
    BufferedOutput bo;
    bo.put_BufSize(100);
    bo.put_Output(&failing);
    bo.putChar('a', nullptr, log);
    EXPECT_FALSE(bo.flush(nullptr, log));
    EXPECT_TRUE(bo.get_BufFailed());
    EXPECT_EQ(0u, bo.get_NumHeld()) << "pending is emptied whatever the result";

    std::string data = pattern(500);
    EXPECT_FALSE(bo.writeBytes(data.data(), 500, nullptr, log))
        << "a flush that fails inside a write fails that write";
    EXPECT_TRUE(bo.getFailed());

    RecordingOutput good;
    bo.put_Output(&good);
    EXPECT_FALSE(bo.get_BufFailed()) << "a different target clears the flag";
    bo.put_Output(&good);
    ASSERT_TRUE(bo.writeBytes(data.data(), 50, nullptr, log));
    ASSERT_TRUE(bo.flush(nullptr, log));
    EXPECT_EQ(data.substr(0, 50), good.data);
}
