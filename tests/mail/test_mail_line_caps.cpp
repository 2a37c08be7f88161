// SMTP and POP3 against a server that never ends its greeting line, sends
// reply lines without end, or trickles its greeting a byte at a time: the
// call fails within its time-out in bounded memory, on one connection (no
// retry), and SmtpFailReason says why. A POP3 message that never ends stops
// at the reply cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FloodPeer.h"
#include "MailPeers.h"
#include "VnByteData.h"
#include "VnMailMan.h"

using namespace vorn_test;

namespace {

struct GreetingCase {
    const char* name;
    bool smtp;  // else POP3
    std::vector<std::string> peer;
    double limitSec;        // the call ends before this
    double atLeastSec;      // and not before this (the deadline, not a read)
    const char* logHas;     // the log names the cap or the deadline
    const char* failReason; // SmtpFailReason afterwards (SMTP only)
};

// Read time-out 3 s, connect time-out 2 s: the greeting's deadline is 2 s.
const GreetingCase kCases[] = {
    {"SmtpEndlessLine", true, {"endless", "220 ", "200"}, 4.0, 0.0, "maxLineBytes", "ConnectionLost"},
    {"SmtpTrickledGreeting", true, {"trickle", "220-slow\\r\\n", "100"}, 3.0, 1.5, "phaseDeadlineMs", "Timeout"},
    // Continuation lines past the reply cap (25 MB of them, then a last
    // line); long ones, so the cap is met in a few thousand reads.
    {"SmtpEndlessReply", true, {"lines", "220-" + std::string(250, 'm'), "100000", "220 end"}, 4.0, 0.0,
     "maxReplyBytes", "ConnectionLost"},
    {"Pop3EndlessLine", false, {"endless", "+OK ", "200"}, 4.0, 0.0, "maxLineBytes", nullptr},
    {"Pop3TrickledGreeting", false, {"trickle", "+OK slow", "300"}, 3.0, 1.5, "phaseDeadlineMs", nullptr},
};

class MailGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(MailGreeting, FailsInTimeAndMemoryOnOneConnection)
{
    const GreetingCase& c = GetParam();
    FloodPeer peer;
    ASSERT_TRUE(peer.start(c.peer)) << peer.output();
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnMailMan m;
            m.put_SmtpHost("127.0.0.1");
            m.put_MailHost("127.0.0.1");
            m.put_SmtpPort(port);
            m.put_MailPort(port);
            m.put_PopUsername("alice");
            m.put_PopPassword("pw");
            m.put_ReadTimeout(3);
            m.put_ConnectTimeout(2);
            bool ok = c.smtp ? m.VerifySmtpConnection() : m.Pop3BeginSession();
            note = std::string(m.lastErrorText()) + "\nREASON=" + m.smtpFailReason() + "\n";
            return ok;
        },
        30);
    expectBoundedFailure(c.name, run, peer, c.limitSec, c.atLeastSec, c.logHas);
    if (c.failReason) {
        EXPECT_NE(run.note.find(std::string("\nREASON=") + c.failReason + "\n"), std::string::npos)
            << c.name << "\n" << run.note;
    }
}

INSTANTIATE_TEST_SUITE_P(Hostile, MailGreeting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GreetingCase>& i) { return std::string(i.param.name); });

// A RETR answer that never ends: the read stops at the reply cap, well before
// the server is done, and says so; the call fails and the connection is
// closed.
TEST(MailReplyCap, Pop3MessageWithoutEndStopsAtTheCap)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start("S +OK ready\nC\nS +OK user\nC\nS +OK logged in\nC\nS +OK 1 100\nC\n"
                           "S +OK message follows\n"
                           "F 600 Received: from a server whose message never ends\n"));
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnMailMan m;
            m.put_MailHost("127.0.0.1");
            m.put_MailPort(port);
            m.put_PopUsername("alice");
            m.put_PopPassword("pw");
            m.put_ReadTimeout(5);
            VnByteData mime;
            bool ok = m.Pop3BeginSession() && m.FetchMimeByMsgnum(1, mime);
            note = std::string(m.lastErrorText()) + "\nBYTES=" + std::to_string(mime.getSize()) + "\n";
            return ok;
        },
        120);
    ASSERT_TRUE(run.finished) << "still running after the limit";
    EXPECT_FALSE(run.result);
    EXPECT_NE(run.note.find("maxReplyBytes"), std::string::npos) << run.note;
    EXPECT_NE(run.note.find("\nBYTES=0\n"), std::string::npos) << run.note;
    // The cap's 512 MiB, and the block it grew from while being filled.
    if (kPeakMemoryIsMeaningful) {
        EXPECT_LT(run.peakGrowthMb, 1400) << run.note;
    }
    std::vector<std::string> sent = peer.lines();
    ASSERT_FALSE(sent.empty()) << run.note;
    EXPECT_EQ(sent.back(), "RETR 1\r\n") << run.note;
}

}  // namespace
