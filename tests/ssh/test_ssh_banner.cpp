// The SSH version exchange: an identification line without end, one
// trickled in a byte at a time, or too many lines before it fail within the
// time-out in bounded memory on one connection; lines before a real sshd's
// identification (within the limits) still lead to a session.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FloodPeer.h"
#include "SshdPeer.h"
#include "VnSsh.h"

using namespace vorn_test;

namespace {

struct BannerCase {
    const char* name;
    std::vector<std::string> peer;
    double limitSec;
    double atLeastSec;
    const char* logHas;
};

// Idle time-out 3 s, connect time-out 2 s: the exchange's deadline is 2 s.
const BannerCase kCases[] = {
    {"EndlessIdentification", {"endless", "SSH-2.0-", "200"}, 4.0, 0.0, "Identification line too long."},
    {"TrickledIdentification", {"trickle", "SSH-2.0-slow", "300"}, 3.0, 1.5, "phaseDeadlineMs"},
    {"TooManyLinesBefore", {"lines", "hello", "1100", "SSH-2.0-late"}, 4.0, 0.0, "Too many lines"},
};

class SshBanner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(SshBanner, FailsInTimeAndMemoryOnOneConnection)
{
    const BannerCase& c = GetParam();
    FloodPeer peer;
    ASSERT_TRUE(peer.start(c.peer)) << peer.output();
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnSsh ssh;
            ssh.put_IdleTimeoutMs(3000);
            ssh.put_ConnectTimeoutMs(2000);
            bool ok = ssh.Connect("127.0.0.1", port);
            note = ssh.lastErrorText();
            return ok;
        },
        30);
    expectBoundedFailure(c.name, run, peer, c.limitSec, c.atLeastSec, c.logHas);
}

INSTANTIATE_TEST_SUITE_P(Hostile, SshBanner, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BannerCase>& i) { return std::string(i.param.name); });

// 1000 lines of text (one of them near the line limit) relayed ahead of a
// real sshd's identification: the key exchange with sshd follows.
TEST(SshBannerControl, LinesBeforeARealServerWithinTheLimits)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(sshd.start({}, {"rsa", "ecdsa", "ed25519"}, &why)) << why;
    struct Case {
        const char* name;
        std::string count, text;
    } cases[] = {{"ManyLines", "1000", "Welcome: authorised use only."},
                 {"LongLine", "1", std::string(8000, 'w')}};
    for (const Case& c : cases) {
        FloodPeer relay;
        ASSERT_TRUE(relay.start({"relay", std::to_string(sshd.port()), c.count, c.text})) << relay.output();
        VnSsh ssh;
        ssh.put_IdleTimeoutMs(5000);
        ssh.put_ConnectTimeoutMs(5000);
        EXPECT_TRUE(ssh.Connect("127.0.0.1", relay.port())) << c.name << "\n" << ssh.lastErrorText() << sshd.log();
    }
}

}  // namespace
