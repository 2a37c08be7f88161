// The log interface's formatting helpers, the verbose stack, scoped
// contexts and the null log.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"

namespace {

// Keeps every call as one line: "data name=value", "error msg",
// "enter name timed", "leave".
class RecordingLog : public LogBase {
public:
    std::vector<std::string> lines;

    bool LogError(const char* m) override { return add("error " + s(m)); }
    bool LogInfo(const char* m) override { return add("info " + s(m)); }
    bool EnterContext(const char* name, bool timed) override
    {
        return add("enter " + s(name) + (timed ? " timed" : ""));
    }
    bool LeaveContext() override { return add("leave"); }
    bool LogData(const char* name, const char* value) override { return add("data " + s(name) + "=" + s(value)); }

    std::string last() const { return lines.empty() ? "" : lines.back(); }

private:
    static std::string s(const char* p) { return p ? p : "(null)"; }
    bool add(const std::string& l)
    {
        lines.push_back(l);
        return true;
    }
};

TEST(LogBaseFormatting, NumbersAndHex)
{
    static const unsigned char bytes[] = {0x0A, 0xFF, 0x00, 0x7F};
    struct Case {
        const char* name;
        bool (*fn)(LogBase&);
        const char* expect;
    } cases[] = {
        {"long 4294967295 as 32-bit", [](LogBase& l) { return l.LogDataLong("v", 4294967295L); }, "data v=-1"},
        {"long negative", [](LogBase& l) { return l.LogDataLong("v", -12L); }, "data v=-12"},
        {"uint32 max", [](LogBase& l) { return l.LogDataUint32("v", 4294967295u); }, "data v=4294967295"},
        {"int64 min", [](LogBase& l) { return l.LogDataInt64("v", INT64_MIN); }, "data v=-9223372036854775808"},
        {"hex 255", [](LogBase& l) { return l.LogHex("v", 255); }, "data v=0xff"},
        {"hex 0", [](LogBase& l) { return l.LogHex("v", 0); }, "data v=0x0"},
        {"hex dump", [](LogBase& l) { return l.LogDataHex("v", bytes, 4); }, "data v=0AFF007F"},
        {"hex dump empty", [](LogBase& l) { return l.LogDataHex("v", bytes, 0); }, "data v=(empty)"},
        {"binary", [](LogBase& l) { return l.LogBinary("v", bytes, 2); }, "data v=0AFF"},
        {"binary empty", [](LogBase& l) { return l.LogBinary("v", bytes, 0); }, "error No binary data to log"},
        {"binary null", [](LogBase& l) { return l.LogBinary("v", nullptr, 3); }, "error No binary data to log"},
        {"binary negative", [](LogBase& l) { return l.LogBinary("v", bytes, -1); }, "error No binary data to log"},
        {"bracketed", [](LogBase& l) { return l.LogBracketed("v", "x y"); }, "data v=[x y]"},
        {"bracketed null", [](LogBase& l) { return l.LogBracketed("v", nullptr); }, "data v=[]"},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_TRUE(c.fn(log)) << c.name;
        ASSERT_EQ(log.lines.size(), 1u) << c.name;
        EXPECT_EQ(log.last(), c.expect) << c.name;
    }
}

TEST(LogBaseFormatting, LongHexDumpCrossesChunks)
{
    std::vector<unsigned char> bytes(1000);
    std::string expect = "data h=";
    for (size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7);
        char two[3];
        std::snprintf(two, sizeof(two), "%02X", bytes[i]);
        expect += two;
    }
    RecordingLog log;
    log.LogDataHex("h", bytes.data(), static_cast<unsigned>(bytes.size()));
    EXPECT_EQ(log.last(), expect);
}

TEST(LogBaseFormatting, StringBufferVariants)
{
    StringBuffer sb("hello");
    StringBuffer padded(" \t padded \r\n");
    StringBuffer inner("  lead only");
    struct Case {
        const char* name;
        std::function<bool(LogBase&)> fn;
        std::vector<std::string> expect;
    } cases[] = {
        {"whole", [&](LogBase& l) { return l.LogDataSb("v", sb); }, {"data v=hello"}},
        {"N equal to length", [&](LogBase& l) { return l.LogDataSbN("v", sb, 5); }, {"data v=hello..."}},
        {"N shorter", [&](LogBase& l) { return l.LogDataSbN("v", sb, 2); }, {"data v=he..."}},
        {"N longer", [&](LogBase& l) { return l.LogDataSbN("v", sb, 6); }, {"data v=hello"}},
        {"copy trim", [&](LogBase& l) { return l.LogDataSb_copyTrim("v", padded); }, {"data v=padded"}},
        {"trimmed trailing ws", [&](LogBase& l) { return l.LogDataTrimmed("v", padded); }, {"data v=padded"}},
        {"trimmed no trailing ws", [&](LogBase& l) { return l.LogDataTrimmed("v", inner); }, {"data v=  lead only"}},
        {"trimmed null name", [&](LogBase& l) { l.LogDataTrimmed(nullptr, sb); return true; }, {}},
    };
    for (const Case& c : cases) {
        RecordingLog log;
        EXPECT_TRUE(c.fn(log)) << c.name;
        EXPECT_EQ(log.lines, c.expect) << c.name;
    }
    EXPECT_STREQ(padded.getString(), " \t padded \r\n") << "the caller's buffer is not trimmed";
}

TEST(LogBaseFormatting, TimestampsAndTicks)
{
    RecordingLog log;
    log.LogTimestamp(3);
    int h = -1, m = -1, sec = -1, ms = -1, used = 0;
    const std::string stamp = log.last();
    ASSERT_EQ(std::sscanf(stamp.c_str(), "data Timestamp-3=%d:%2d:%2d.%3d%n", &h, &m, &sec, &ms, &used), 4) << stamp;
    EXPECT_EQ(static_cast<size_t>(used), stamp.size()) << stamp;
    EXPECT_TRUE(h >= 0 && h < 24 && m >= 0 && m < 60 && sec >= 0 && sec < 61 && ms >= 0 && ms < 1000) << stamp;
    EXPECT_EQ(stamp.substr(stamp.size() - 10, 1), ":") << "minutes and seconds take two digits: " << stamp;
    EXPECT_EQ(stamp.substr(stamp.size() - 4, 1), ".") << "milliseconds take three digits: " << stamp;

    log.LogTickCount("t");
    const std::string tick = log.last();
    ASSERT_EQ(tick.rfind("data t=", 0), 0u);
    EXPECT_GT(tick.size(), 7u);
    EXPECT_EQ(tick.find_first_not_of("0123456789abcdef", 7), std::string::npos) << tick;

    log.lines.clear();
    log.LogElapsedMs("e", Psdk::getTickCount() - 5);
    ASSERT_EQ(log.lines.size(), 1u);
    unsigned elapsed = 0;
    EXPECT_EQ(std::sscanf(log.last().c_str(), "data e=Elapsed time: %u millisec", &elapsed), 1) << log.last();
    EXPECT_GE(elapsed, 5u);
    EXPECT_LT(elapsed, 1000u);
    EXPECT_NE(log.last().find(" millisec"), std::string::npos);

    log.lines.clear();
    log.LogElapsedMs("e", Psdk::getTickCount() + 100000);  // start in the future: wrapped
    log.LogElapsedMs("e", Psdk::getTickCount() - 900000000u);
    EXPECT_TRUE(log.lines.empty());
}

TEST(LogBaseFormatting, OsErrorAndAllocationFailure)
{
    RecordingLog log;
    errno = ENOENT;
    log.LogLastErrorOS();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "data errno=" + std::to_string(ENOENT));
    EXPECT_EQ(log.lines[1], std::string("data osErrorMessage=") + std::strerror(ENOENT));

    log.lines.clear();
    log.MemoryAllocFailed(17, 4096);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"error Memory allocation failed.", "data failurePoint=17",
                                                   "data numBytes=4096"}));
}

TEST(LogBaseVerbose, StackHolds64Flags)
{
    LogNull log;
    EXPECT_FALSE(log.m_verbose);
    for (int i = 0; i < 64; ++i)
        log.pushVerboseLogging(true);
    EXPECT_TRUE(log.m_verbose);
    // The 65th push is refused: it would overflow the stack.
    log.pushVerboseLogging(false);
    EXPECT_TRUE(log.m_verbose);
    EXPECT_EQ(log.m_verboseDepth, 64u);

    for (int i = 0; i < 64; ++i)
        log.popVerboseLogging();
    EXPECT_FALSE(log.m_verbose) << "restored to the flag before the first push";
    log.m_verbose = true;
    log.popVerboseLogging();  // nothing saved: no change
    EXPECT_TRUE(log.m_verbose);
    EXPECT_EQ(log.m_verboseDepth, 0u);
}

TEST(LogBaseVerbose, NestedPushPopRestoresEachLevel)
{
    LogNull log;
    log.pushVerboseLogging(true);
    log.pushVerboseLogging(false);
    log.pushVerboseLogging(true);
    EXPECT_TRUE(log.m_verbose);
    log.popVerboseLogging();
    EXPECT_FALSE(log.m_verbose);
    log.popVerboseLogging();
    EXPECT_TRUE(log.m_verbose);
    log.popVerboseLogging();
    EXPECT_FALSE(log.m_verbose);
}

TEST(LogContextExitor, OpensAndLeavesForItsScope)
{
    RecordingLog log;
    {
        LogContextExitor outer(log, "outer");
        {
            LogContextExitor inner(log, "inner", true);
            LogContextExitor skipped(log, "skipped", false);
            log.LogInfo("work");
        }
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter outer timed", "enter inner timed", "info work", "leave",
                                                   "leave"}));

    log.lines.clear();
    { LogContextExitor none; }
    EXPECT_TRUE(log.lines.empty());
}

TEST(LogContextExitor, CorruptTagStillLeavesTheContext)
{
    RecordingLog log;
    {
        LogContextExitor ctx(log, "c");
        ctx.m_magic = 0;
    }
    EXPECT_EQ(log.lines, (std::vector<std::string>{"enter c timed", "leave"}));
}

TEST(LogNull, KeepsNothingAndAnswersTrue)
{
    LogNull log;
    LogBase& l = log;
    StringBuffer out("keep");
    l.getXml(out);
    l.getHtml(out);
    l.getText(out);
    EXPECT_STREQ(out.getString(), "keep");
    EXPECT_TRUE(l.SaveXML(true, "/nonexistent/dir/file.xml"));
    EXPECT_TRUE(l.LogError("e"));
    EXPECT_TRUE(l.LogInfo("i"));
    EXPECT_TRUE(l.LogXml("<x/>"));
    EXPECT_TRUE(l.ClearLog());
    EXPECT_TRUE(l.EnterContext("c", true));
    EXPECT_TRUE(l.LeaveContext());
    EXPECT_TRUE(l.LogData("n", "v"));
    EXPECT_TRUE(l.LogDataLong("n", 1));
    EXPECT_TRUE(l.LogHex("n", 1));
    EXPECT_TRUE(l.LogBinary("n", nullptr, 0));
    EXPECT_TRUE(l.MemoryAllocFailed(1, 2));
    EXPECT_FALSE(l.m_verboseTls || l.m_verboseSftpSwap || l.m_verboseMime || l.m_verboseProgress ||
                 l.m_verboseAsn || l.m_verboseCharset);
}

}  // namespace
