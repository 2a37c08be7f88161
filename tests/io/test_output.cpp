// The Output base: encoded writes in 2,048-byte chunks, the byte count, the
// Adler-32 against python3's zlib, failures and aborts, the small fixed
// writes, the transfer-rate meter, and the scoped owner.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "frame/ProgressMonitor.h"
#include "io/DataTransform.h"
#include "io/Output.h"
#include "io/OutputOwner.h"
#include "RecordingLog.h"
#include "FileFixtures.h"

namespace {

class RecordingOutput : public Output {
public:
    explicit RecordingOutput(int* deleted = nullptr) : m_deleted(deleted) {}
    ~RecordingOutput() override
    {
        if (m_deleted)
            ++*m_deleted;
    }
    bool _writeBytes(const char* d, unsigned int n, ProgressMonitor* pm, LogBase&) override
    {
        ++calls;
        if (failAt && calls >= failAt)
            return false;
        data.append(d, n);
        sizes.push_back(n);
        monitors.push_back(pm);
        return true;
    }
    std::string data;
    std::vector<unsigned int> sizes;
    std::vector<ProgressMonitor*> monitors;
    int calls = 0;
    int failAt = 0;
    int* m_deleted;
};

// A running position makes the encoding depend on the order of the chunks.
class XorEncoder : public DataTransform {
public:
    bool _transformEncode(unsigned char* b, unsigned int n, LogBase&) override
    {
        ++calls;
        if (failOnCall && calls == failOnCall)
            return false;
        for (unsigned int i = 0; i < n; ++i)
            b[i] ^= (unsigned char)(0xA5 + m_pos++);
        return true;
    }
    unsigned int m_pos = 0;
    int calls = 0;
    int failOnCall = 0;
};

std::string xorExpected(const std::string& s)
{
    std::string r = s;
    for (size_t i = 0; i < r.size(); ++i)
        r[i] = (char)(r[i] ^ (unsigned char)(0xA5 + (unsigned int)i));
    return r;
}

std::string pseudoRandom(size_t n)
{
    std::string s(n, '\0');
    unsigned x = 99;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

unsigned long pythonAdler32(const std::string& bytes) { return pythonZlibChecksum("adler32", bytes); }

struct AbortingEvent : public ProgressEvent {
    void pevAbortCheck(bool& abort) override { abort = true; }
    void pevPercentDone(int, bool& abort) override { abort = true; }
};

uint32_t g_tick = 5000;
uint32_t fakeTick()
{
    return g_tick += 1000;
}

struct FakeClock {
    FakeClock() { ProgressMonitor::setTickSource(fakeTick); }
    ~FakeClock() { ProgressMonitor::setTickSource(nullptr); }
};

class AbortMonitor : private FakeClock {
public:
    AbortMonitor() : pm(&ev, 1, 100, 1000000) {}
    AbortingEvent ev;
    ProgressMonitor pm;
};

}  // namespace

TEST(OutputWrite, EncodedWritesGoInChunksAndLeaveTheCallerDataAlone)
{
    std::string plain = pseudoRandom(5000);
    std::string copy = plain;
    RecordingOutput out;
    out.setEncoder(new XorEncoder());
    out.m_computeAdler = true;
    LogNull log;
    ASSERT_TRUE(out.writeBytes(plain.data(), 5000, nullptr, log));
    EXPECT_EQ((std::vector<unsigned int>{2048, 2048, 904}), out.sizes);
    EXPECT_EQ(xorExpected(plain), out.data);
    EXPECT_EQ(copy, plain) << "the caller's bytes are not encoded in place";
    EXPECT_EQ(5000ull, out.getByteCount());
    EXPECT_EQ(pythonAdler32(out.data), (unsigned long)out.getAdler32()) << "Adler-32 of the encoded bytes";
}

TEST(OutputWrite, AdlerOverManyWritesMatchesZlib)
{
    std::string data = pseudoRandom(100000);
    RecordingOutput out;
    out.m_computeAdler = true;
    LogNull log;
    size_t pos = 0;
    for (unsigned int piece : {1u, 7u, 5551u, 40000u, 54441u}) {
        ASSERT_TRUE(out.writeBytes(data.data() + pos, piece, nullptr, log));
        pos += piece;
    }
    ASSERT_EQ(data.size(), pos);
    EXPECT_EQ(data, out.data);
    EXPECT_EQ(pythonAdler32(data), (unsigned long)out.getAdler32());

    RecordingOutput quiet;
    quiet.writeBytes(data.data(), 10, nullptr, log);
    EXPECT_EQ(1u, quiet.getAdler32()) << "kept only when asked";
}

TEST(OutputWrite, EmptyWritesSucceedWithoutReachingTheSink)
{
    RecordingOutput out;
    LogNull log;
    StringBuffer emptySb;
    DataBuffer emptyDb;
    EXPECT_TRUE(out.writeBytes(nullptr, 10, nullptr, log));
    EXPECT_TRUE(out.writeBytes("abc", 0, nullptr, log));
    EXPECT_TRUE(out.writeString(nullptr, nullptr, log));
    EXPECT_TRUE(out.writeString("", nullptr, log));
    EXPECT_TRUE(out.writeStringN(nullptr, 4, nullptr, log));
    EXPECT_TRUE(out.writeSb(emptySb, nullptr, log));
    EXPECT_TRUE(out.writeDb(emptyDb, nullptr, log));
    EXPECT_EQ(0, out.calls);

    StringBuffer sb("sb;");
    DataBuffer db;
    db.append("db", 2);
    EXPECT_TRUE(out.writeString("str;", nullptr, log));
    EXPECT_TRUE(out.writeStringN("strN-ignored", 5, nullptr, log));
    EXPECT_TRUE(out.writeSb(sb, nullptr, log));
    EXPECT_TRUE(out.writeDb(db, nullptr, log));
    EXPECT_TRUE(out.writeUBytes(reinterpret_cast<const unsigned char*>("!"), 1, nullptr, log));
    EXPECT_EQ(std::string("str;strN-sb;db!"), out.data);
    EXPECT_EQ(15ull, out.getByteCount());
}

TEST(OutputWrite, FailuresAndAborts)
{
    std::string data = pseudoRandom(6000);
    {
        RecordingOutput out;
        out.failAt = 1;
        LogNull log;
        EXPECT_FALSE(out.writeBytes(data.data(), 100, nullptr, log));
        EXPECT_TRUE(out.getFailed());
        EXPECT_EQ(0ull, out.getByteCount());
    }
    {
        RecordingOutput out;
        XorEncoder* enc = new XorEncoder();
        enc->failOnCall = 2;
        out.setEncoder(enc);
        LogNull log;
        EXPECT_FALSE(out.writeBytes(data.data(), 6000, nullptr, log));
        EXPECT_EQ(2048u, out.data.size()) << "the chunk before the failed encoding was written";
        EXPECT_FALSE(out.getFailed()) << "a failed encoder stops the write without setting failed";
    }
    for (bool consume : {false, true}) {
        AbortMonitor am;
        RecordingOutput out;
        out.m_consumeProgress = consume;
        RecordingLog log;
        EXPECT_FALSE(out.writeBytes(data.data(), 100, &am.pm, log));
        EXPECT_TRUE(log.has("E:Output aborted by application callback.")) << consume;
        EXPECT_TRUE(out.getFailed());
        EXPECT_EQ(100ull, out.getByteCount()) << "the bytes were accepted before the abort answer";
    }
    {
        // With an encoder the latched abort also stops the following chunks.
        AbortMonitor am;
        am.pm.fireAbortCheck();
        RecordingOutput out;
        out.setEncoder(new XorEncoder());
        LogNull log;
        EXPECT_FALSE(out.writeBytes(data.data(), 6000, &am.pm, log));
        EXPECT_EQ(1, out.calls);
    }
}

TEST(OutputWrite, ConsumeProgressCountsWrittenBytes)
{
    std::string data = pseudoRandom(3000);
    ProgressMonitor pm(nullptr, 0, 100, 3000);
    RecordingOutput out;
    out.m_consumeProgress = true;
    LogNull log;
    ASSERT_TRUE(out.writeBytes(data.data(), 3000, &pm, log));
    EXPECT_EQ(3000, pm.amountConsumed_64());
    EXPECT_EQ(&pm, out.monitors[0]) << "the sink sees the monitor of the write";
}

TEST(OutputSmallWrites, LittleEndianValuesAndPutChar)
{
    RecordingOutput out;
    out.m_computeAdler = true;
    LogNull log;
    ProgressMonitor pm(nullptr, 0, 100, 100);
    out.m_consumeProgress = true;
    ASSERT_TRUE(out.writeLittleEndianUInt16(0x1234, &pm, log));
    ASSERT_TRUE(out.writeLittleEndianUInt32(0xA1B2C3D4, &pm, log));
    ASSERT_TRUE(out.writeLittleEndianInt64(-2, &pm, log));
    EXPECT_EQ('Z', out.putChar('Z', &pm, log));
    std::vector<unsigned char> got(out.data.begin(), out.data.end());
    EXPECT_EQ(vorntest::fromHex("3412 D4C3B2A1 FEFFFFFFFFFFFFFF 5A"), got);
    EXPECT_EQ(15ull, out.getByteCount());
    EXPECT_EQ(pythonAdler32(out.data), (unsigned long)out.getAdler32());
    EXPECT_EQ(0, pm.amountConsumed_64()) << "no progress accounting for small values";
    for (ProgressMonitor* m : out.monitors)
        EXPECT_EQ(nullptr, m) << "small values reach the sink without a monitor";

    RecordingOutput failing;
    failing.failAt = 1;
    EXPECT_EQ(-1, failing.putChar('x', nullptr, log));
    EXPECT_TRUE(failing.getFailed());
    EXPECT_FALSE(failing.writeLittleEndianUInt32(1, nullptr, log));
    EXPECT_EQ(0ull, failing.getByteCount());
}

TEST(OutputSmallWrites, GoThroughTheEncoder)
{
    RecordingOutput out;
    out.setEncoder(new XorEncoder());
    LogNull log;
    ASSERT_TRUE(out.writeLittleEndianUInt32(0x04034B50, nullptr, log));
    ASSERT_EQ('q', out.putChar('q', nullptr, log));
    ASSERT_TRUE(out.writeBytes("tail", 4, nullptr, log));
    std::string plain = std::string("\x50\x4B\x03\x04", 4) + "q" + "tail";
    EXPECT_EQ(xorExpected(plain), out.data) << "every byte of the stream is encoded, in order";
}

TEST(OutputRateMeter, PercentAndCounters)
{
    struct Case {
        const char* name;
        long long expectedTotal;
        unsigned long long already;
        unsigned int write;
        unsigned int expectPercent;
    } cases[] = {
        {"half of a 5 GB transfer", 5000000000LL, 2499999999ULL, 1, 50},
        {"small total", 200, 0, 50, 25},
        {"complete", 1000, 900, 100, 100},
        {"no total", 0, 0, 10, 0},
    };
    LogNull log;
    for (const Case& c : cases) {
        RecordingOutput out;
        uint64_t bytes = 77;
        uint32_t rate = 77;
        uint32_t percent = 77;
        out.m_bytesOut = &bytes;
        out.m_rateOut = &rate;
        out.m_percentOut = &percent;
        out.m_expectedTotal = c.expectedTotal;
        out.rtPerfMonBegin(nullptr, log);
        EXPECT_EQ(0u, bytes) << c.name;
        EXPECT_EQ(0u, rate) << c.name;
        EXPECT_EQ(0u, percent) << c.name;
        bytes = c.already;
        std::string data(c.write, 'x');
        ASSERT_TRUE(out.writeBytes(data.data(), c.write, nullptr, log)) << c.name;
        EXPECT_EQ(c.already + c.write, bytes) << c.name;
        EXPECT_EQ(c.expectPercent, percent) << c.name;
        out.rtPerfMonEnd(nullptr, log);
    }
}

TEST(OutputOwnerTest, DeletesOnceAndCopiesOwnNothing)
{
    int deleted = 0;
    {
        OutputOwner owner(new RecordingOutput(&deleted));
        OutputOwner copy(owner);
        EXPECT_EQ(nullptr, copy.get());
        OutputOwner assigned;
        assigned = owner;
        EXPECT_EQ(nullptr, assigned.get());
        owner.set(new RecordingOutput(&deleted));
        EXPECT_EQ(1, deleted) << "replacing deletes the old one";
        Output* kept = owner.release();
        owner.set(new RecordingOutput(&deleted));
        delete kept;
        EXPECT_EQ(2, deleted);
    }
    EXPECT_EQ(3, deleted);
}

TEST(OutputBase, DefaultsAndEncoderOwnership)
{
    Output out;
    LogNull log;
    EXPECT_EQ(0u, out.m_outputKind);
    EXPECT_EQ(1u, out.getAdler32());
    EXPECT_TRUE(out.writeBytes("abc", 3, nullptr, log));
    EXPECT_EQ(3ull, out.getByteCount());
    EXPECT_TRUE(out.seekToEnd(log));
    EXPECT_TRUE(out.fseekAbsolute64(5, log));
    EXPECT_EQ(0, out.ftell64());
    EXPECT_TRUE(out.resetOutput(log));
    XorEncoder* e = new XorEncoder();
    out.setEncoder(e);
    out.setEncoder(e);
    EXPECT_EQ(e, out.getEncoder());
    out.dropEncoder();
    EXPECT_EQ(nullptr, out.getEncoder());
    delete e;
}
