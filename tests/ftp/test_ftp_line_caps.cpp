// FTP control replies: a greeting without end or trickled in fails within
// its time-out in bounded memory, on one connection; vsftpd's honest long
// answers (a listing of many files, and the same listing as a multi-line
// STAT reply on the control connection) still come through.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "FloodPeer.h"
#include "FtpTestSupport.h"
#include "VnFtp2.h"
#include "VnString.h"

using namespace vorn_test;

namespace {

struct GreetingCase {
    const char* name;
    bool viaFtpProxy;  // the peer is an FTP proxy (ProxyMethod 1)
    std::vector<std::string> peer;
    double limitSec;
    double atLeastSec;
    const char* logHas;
};

// Idle time-out 3 s, connect time-out 2 s: the greeting's deadline is 2 s.
const GreetingCase kCases[] = {
    {"EndlessLine", false, {"endless", "220 ", "200"}, 4.0, 0.0, "maxLineBytes"},
    {"TrickledGreeting", false, {"trickle", "220-slow\\r\\n", "100"}, 3.0, 1.5, "phaseDeadlineMs"},
    {"TrickledProxyGreeting", true, {"trickle", "220-slow\\r\\n", "100"}, 3.0, 1.5, "phaseDeadlineMs"},
};

class FtpGreeting : public ::testing::TestWithParam<GreetingCase> {};

TEST_P(FtpGreeting, FailsInTimeAndMemoryOnOneConnection)
{
    const GreetingCase& c = GetParam();
    FloodPeer peer;
    ASSERT_TRUE(peer.start(c.peer)) << peer.output();
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnFtp2 ftp;
            ftp.put_Hostname("127.0.0.1");
            ftp.put_Port(port);
            if (c.viaFtpProxy) {
                ftp.put_ProxyMethod(1);
                ftp.put_ProxyHostname("127.0.0.1");
                ftp.put_ProxyPort(port);
            }
            ftp.put_IdleTimeoutMs(3000);
            ftp.put_ConnectTimeout(2);
            bool ok = ftp.ConnectOnly();
            note = ftp.lastErrorText();
            return ok;
        },
        30);
    expectBoundedFailure(c.name, run, peer, c.limitSec, c.atLeastSec, c.logHas);
}

INSTANTIATE_TEST_SUITE_P(Hostile, FtpGreeting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<GreetingCase>& i) { return std::string(i.param.name); });

TEST(FtpLongAnswers, VsftpdListsManyFiles)
{
    if (!haveVsftpd())
        GTEST_SKIP() << "vsftpd is not installed";
    Vsftpd server(FtpsMode::Plain);
    ASSERT_TRUE(server.start()) << server.log();
    const int n = 20000;
    for (int i = 0; i < n; ++i) {
        std::string p = server.root() + "/file-with-a-longer-name-" + std::to_string(i) + ".txt";
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0) << p;
        ::close(fd);
    }
    VnFtp2 ftp;
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(server.port());
    ftp.put_Passive(true);
    ftp.put_IdleTimeoutMs(10000);
    ftp.put_ReadTimeout(10);
    ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText() << server.log();
    EXPECT_EQ(ftp.GetDirCount(), n) << ftp.lastErrorText();
    // STAT with a path answers with the listing on the control connection,
    // one reply line per file.
    VnString reply;
    ASSERT_TRUE(ftp.SendCommand("STAT .", reply)) << ftp.lastErrorText();
    std::string text = reply.getString();
    EXPECT_NE(text.find("file-with-a-longer-name-19999.txt"), std::string::npos) << text.substr(0, 300);
    EXPECT_EQ(text.compare(0, 4, "213-"), 0) << text.substr(0, 300);
}

}  // namespace
