// The polled progress event of background operations: what it records, the
// abort answer, and forwarding to an attached event.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/StringBuffer.h"
#include "frame/EventHistorian.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs history(EventHistorian& h)
{
    Pairs out;
    StringBuffer name, value;
    for (int i = 0; i < h.numEvents(); ++i) {
        EXPECT_TRUE(h.getEventName(i, name));
        EXPECT_TRUE(h.getEventValue(i, value));
        out.emplace_back(name.getString(), value.getString());
    }
    return out;
}

struct Target : public ProgressEvent {
    bool answer = false;
    bool throwing = false;
    std::vector<std::string> calls;
    void note(const std::string& s)
    {
        calls.push_back(s);
        if (throwing)
            throw std::runtime_error("app");
    }
    void pevPercentDone(int pct, bool& abort) override
    {
        abort = answer;
        note("percent " + std::to_string(pct));
    }
    void pevAbortCheck(bool& abort) override
    {
        abort = answer;
        note("check");
    }
    void pevProgressInfo(const char* n, const char* v) override { note(std::string("info ") + n + "=" + v); }
    void pevSendRate(long long b, unsigned r) override { note("send " + std::to_string(b) + "/" + std::to_string(r)); }
    void pevReceiveRate(long long b, unsigned r) override { note("recv " + std::to_string(b) + "/" + std::to_string(r)); }
    void pevFtpBeginDownload(const char* p, bool& skip) override
    {
        skip = true;
        note(std::string("ftp ") + p);
    }
    void pevHttpEndReceive(bool ok) override { note(ok ? "http ok" : "http failed"); }
    void pevTarNextFile(const char* p, long long, bool, bool&) override { note(std::string("tar ") + p); }
    void pevEmailReceived(const char* s, const char*, const char*, const char*, const char*, const char*, int) override
    {
        note(std::string("mail ") + s);
    }
    void pevUnzipBegin() override { note("unzip"); }
    void pevZipToBeAdded(const char*, long long, bool&) override { note("zip"); }
};

TEST(EventHistorianTest, RecordsPercentInfoAndRatesInOrder)
{
    EventHistorian h;
    h.m_record = true;
    bool abort = true;
    h.pevPercentDone(37, abort);
    EXPECT_FALSE(abort);
    h.pevProgressInfo("TlsVersion", "TLS 1.3");
    h.pevSendRate(1500, 300);
    h.pevReceiveRate(9000000000LL, 4294967295u);
    bool flag = false;
    h.pevAbortCheck(flag);  // not recorded
    Pairs expected = {{"PercentDone", "37"},
                      {"TlsVersion", "TLS 1.3"},
                      {"SendByteCount", "1500"},
                      {"SendBytesPerSec", "300"},
                      {"RecvByteCount", "9000000000"},
                      {"RecvBytesPerSec", "4294967295"}};
    EXPECT_EQ(history(h), expected);
    EXPECT_EQ(h.getLastPercent(), 37u);

    h.clearEvents();
    EXPECT_EQ(h.numEvents(), 0);
}

TEST(EventHistorianTest, RecordFlagOffStillTracksThePercent)
{
    EventHistorian h;
    bool abort = false;
    h.pevPercentDone(12, abort);
    h.pevProgressInfo("a", "b");
    h.pevSendRate(1, 1);
    h.pevReceiveRate(1, 1);
    EXPECT_EQ(h.numEvents(), 0);
    EXPECT_EQ(h.getLastPercent(), 12u);
}

TEST(EventHistorianTest, OutOfRangeReadsClearTheBuffer)
{
    EventHistorian h;
    h.m_record = true;
    h.pevProgressInfo("only", "one");
    StringBuffer sb;
    sb.append("stale");
    EXPECT_FALSE(h.getEventName(1, sb));
    EXPECT_STREQ(sb.getString(), "");
    sb.append("stale");
    EXPECT_FALSE(h.getEventValue(-1, sb));
    EXPECT_STREQ(sb.getString(), "");
}

TEST(EventHistorianTest, AbortAnswerWithoutATarget)
{
    EventHistorian h;
    h.m_abort = true;
    bool a1 = false, a2 = false;
    h.pevPercentDone(1, a1);
    h.pevAbortCheck(a2);
    EXPECT_TRUE(a1);
    EXPECT_TRUE(a2);
    h.m_abort = false;
    h.pevPercentDone(2, a1);
    h.pevAbortCheck(a2);
    EXPECT_FALSE(a1);
    EXPECT_FALSE(a2);
}

TEST(EventHistorianTest, WithATargetOnlyTheTargetDecides)
{
    struct Case {
        const char* name;
        bool abortAnswer;
        bool targetAnswer;
    };
    const Case cases[] = {
        {"owner aborts, target goes on", true, false},
        {"owner goes on, target aborts", false, true},
    };
    for (const Case& c : cases) {
        Target t;
        t.answer = c.targetAnswer;
        EventHistorian h;
        h.m_target = &t;
        h.m_abort = c.abortAnswer;
        bool a1 = !c.targetAnswer, a2 = !c.targetAnswer;
        h.pevPercentDone(50, a1);
        h.pevAbortCheck(a2);
        EXPECT_EQ(a1, c.targetAnswer) << c.name;
        EXPECT_EQ(a2, c.targetAnswer) << c.name;
        EXPECT_EQ(h.getLastPercent(), 50u) << c.name;
    }
}

TEST(EventHistorianTest, ForwardsAllButTheZipEvents)
{
    Target t;
    EventHistorian h;
    h.m_target = &t;
    h.m_record = true;
    bool flag = false;
    h.pevPercentDone(5, flag);
    h.pevProgressInfo("k", "v");
    h.pevSendRate(10, 2);
    h.pevReceiveRate(20, 4);
    bool skip = false;
    h.pevFtpBeginDownload("/pub/file", skip);
    EXPECT_TRUE(skip);
    h.pevHttpEndReceive(true);
    bool tarSkip = true;
    h.pevTarNextFile("docs/", 0, true, tarSkip);
    EXPECT_TRUE(tarSkip);
    h.pevEmailReceived("hello", "", "", "", "", "", 1);
    h.pevUnzipBegin();
    bool excl = true;
    h.pevZipToBeAdded("x", 1, excl);
    EXPECT_FALSE(excl);
    h.pevTaskCompleted(nullptr);
    std::vector<std::string> expected = {"percent 5", "info k=v",   "send 10/2",  "recv 20/4",
                                         "ftp /pub/file", "http ok", "tar docs/", "mail hello"};
    EXPECT_EQ(t.calls, expected);
    EXPECT_EQ(h.numEvents(), 6) << "recording does not depend on the target";
}

TEST(EventHistorianTest, BrokenOrThrowingTargetsAreContained)
{
    Target t;
    EventHistorian h;
    h.m_target = &t;
    t.throwing = true;
    bool abort = false;
    EXPECT_NO_THROW(h.pevAbortCheck(abort));
    EXPECT_NO_THROW(h.pevProgressInfo("a", "b"));
    EXPECT_NO_THROW(h.pevSendRate(1, 1));
    bool skip = false;
    EXPECT_NO_THROW(h.pevFtpBeginDownload("p", skip));
    EXPECT_EQ(t.calls.size(), 4u);

    t.throwing = false;
    t.calls.clear();
    t.answer = true;
    t.m_pevMagic = 0;
    h.m_abort = true;
    abort = true;
    h.pevPercentDone(3, abort);
    EXPECT_FALSE(abort) << "a broken target is neither asked nor replaced by the owner's answer";
    skip = true;
    h.pevFtpBeginDownload("p", skip);
    EXPECT_FALSE(skip);
    h.pevProgressInfo("a", "b");
    t.m_pevMagic = ProgressEvent::kPevMagic;
    EXPECT_TRUE(t.calls.empty());
    EXPECT_EQ(h.getLastPercent(), 3u);
}

TEST(EventHistorianTest, ApplicationPollsWhileTheOperationRecords)
{
    EventHistorian h;
    h.m_record = true;
    const int n = 2000;
    std::thread op([&] {
        bool abort = false;
        for (int i = 1; i <= n; ++i)
            h.pevPercentDone(i, abort);
    });
    StringBuffer value;
    int seen = 0;
    while (seen < n) {
        int count = h.numEvents();
        if (count > 0) {
            EXPECT_TRUE(h.getEventValue(count - 1, value));
        }
        EXPECT_LE(count, n);
        seen = count;
    }
    op.join();
    EXPECT_EQ(h.getLastPercent(), static_cast<unsigned>(n));
    ASSERT_TRUE(h.getEventValue(n - 1, value));
    EXPECT_STREQ(value.getString(), "2000");
}

}  // namespace
