// IMAP response lines: a greeting without end or trickled in fails within
// its time-out in bounded memory, on one connection; an honest long line
// (an untagged SEARCH over a million messages, from a scripted server, and
// SEARCH ALL over a big Dovecot mailbox) still comes through, in memory
// close to its size.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FloodPeer.h"
#include "ImapTestSupport.h"
#include "VnImap.h"
#include "VnMessageSet.h"

using namespace vorn_test;

namespace {

struct GreetingCase {
    const char* name;
    std::vector<std::string> peer;
    double limitSec;
    double atLeastSec;
    const char* logHas;
};

// Read time-out 3 s, connect time-out 2 s: the greeting's deadline is 2 s.
const GreetingCase kCases[] = {
    {"EndlessLine", {"endless", "* OK ", "200"}, 4.0, 0.0, "maxLineBytes"},
    {"TrickledGreeting", {"trickle", "* OK slow", "300"}, 3.0, 1.5, "phaseDeadlineMs"},
};

class ImapGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(ImapGreeting, FailsInTimeAndMemoryOnOneConnection)
{
    const GreetingCase& c = GetParam();
    FloodPeer peer;
    ASSERT_TRUE(peer.start(c.peer)) << peer.output();
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnImap imap;
            imap.put_Port(port);
            imap.put_ReadTimeout(3);
            imap.put_ConnectTimeout(2);
            bool ok = imap.Connect("127.0.0.1");
            note = imap.lastErrorText();
            return ok;
        },
        30);
    expectBoundedFailure(c.name, run, peer, c.limitSec, c.atLeastSec, c.logHas);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ImapGreeting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GreetingCase>& i) { return std::string(i.param.name); });

// A million ids in one untagged SEARCH line (about 6.9 MB).
TEST(ImapLongLine, SearchOfAMillionIdsComesThrough)
{
    const int n = 1000000;
    std::string search = "S: * SEARCH";
    for (int i = 1; i <= n; ++i)
        search += " " + std::to_string(i);
    size_t lineBytes = search.size() - 3 + 2;
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 1000000 EXISTS", "S: {tag} OK", "C:",
                            search, "S: {tag} OK done"}));
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnImap imap;
            imap.put_Port(port);
            imap.put_ReadTimeout(10);
            if (!imap.Connect("127.0.0.1") || !imap.Login("alice", "pw") || !imap.SelectMailbox("INBOX")) {
                note = imap.lastErrorText();
                return false;
            }
            VnMessageSet* set = imap.Search("ALL", false);
            if (!set) {
                note = imap.lastErrorText();
                return false;
            }
            int count = set->get_Count();
            delete set;
            note = std::to_string(count);
            return count == n;
        },
        60);
    ASSERT_TRUE(run.finished);
    EXPECT_TRUE(run.result) << run.note;
    RecordProperty("peakGrowthMb", (int)run.peakGrowthMb);
    // The line, its parse and the set of ids: a few times the line, not the
    // many copies a buffer grown step by step would leave.
    if (kPeakMemoryIsMeaningful) {
        EXPECT_LT(run.peakGrowthMb, (long)(lineBytes * 3 / (1024 * 1024))) << "line of " << lineBytes << " bytes";
    }
}

// SEARCH ALL over a Dovecot mailbox of 100,000 messages written straight
// into its Maildir.
TEST(ImapLongLine, DovecotSearchAllOverManyMessages)
{
    VORN_NEED_DOVECOT(server);
    const int n = 100000;
    const std::string box = "Big";
    ASSERT_TRUE(fillMailbox(*server, box, n));
    VnImap imap;
    imap.put_Port(server->imapPort());
    imap.put_ReadTimeout(120);
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    ASSERT_TRUE(imap.Login(server->user().c_str(), server->password().c_str())) << imap.lastErrorText();
    ASSERT_TRUE(imap.SelectMailbox(box.c_str())) << imap.lastErrorText();
    VnMessageSet* set = imap.Search("ALL", true);
    ASSERT_NE(set, nullptr) << imap.lastErrorText();
    EXPECT_EQ(set->get_Count(), n);
    delete set;
}

}  // namespace
