// Settings detection: DetermineSettings against a host where nothing
// answers on 21 or 990 runs all fourteen trials, reports each as failed in
// well-formed XML and puts every setting back; DetermineProxyMethod stops
// at an unreachable proxy and tries every method of a proxy that refuses
// them all.
#include <gtest/gtest.h>

#include <string>

#include "FtpTestSupport.h"
#include "VnFtp2.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

int countOf(const std::string& s, const std::string& what)
{
    int n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1))
        ++n;
    return n;
}

TEST(FtpDetect, UnreachableServerFailsEveryTrialAndRestoresSettings)
{
    if (vorntest::runCommand("ss -ltnH '( sport = :21 or sport = :990 )' 2>/dev/null") != "")
        GTEST_SKIP() << "something listens on port 21 or 990 here";
    VnFtp2 ftp;
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(2121);
    ftp.put_Passive(false);
    ftp.put_AuthTls(true);
    ftp.put_PassiveUseHostAddr(true);
    ftp.put_ReadTimeout(17);
    ftp.put_ConnectTimeout(9);
    ftp.put_IdleTimeoutMs(12345);
    ftp.put_KeepSessionLog(false);
    ftp.put_AutoFix(true);
    VnString report;
    ASSERT_TRUE(ftp.DetermineSettings(report)) << ftp.lastErrorText();
    std::string r = report.getString();
    EXPECT_EQ(r.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<FtpSettingsReport>\r\n", 0), 0u) << r;
    EXPECT_EQ(countOf(r, "<result "), 14) << r;
    EXPECT_EQ(countOf(r, "Failed</result>\r\n"), 14) << r;
    EXPECT_NE(r.find("<result port=\"990\" mode=\"passive\" connectType=\"implicit ssl\" useEpsv=\"0\">Failed</result>\r\n"
                     "</FtpSettingsReport>\r\n"),
              std::string::npos)
        << r;
    // One root element, well formed, by python's parser.
    std::string dir = vorntest::makeTempDir("vn-ftp-detect");
    writeWhole(dir + "/r.xml", r);
    bool ok = false;
    std::string root = vorntest::runCommand(
        "/usr/bin/python3 -c 'import sys, xml.dom.minidom as m; print(m.parse(sys.argv[1]).documentElement.tagName)' '" +
            dir + "/r.xml'",
        &ok);
    vorntest::removeTree(dir);
    EXPECT_TRUE(ok);
    EXPECT_EQ(root, "FtpSettingsReport\n");

    EXPECT_EQ(ftp.get_Port(), 2121);
    EXPECT_FALSE(ftp.get_Passive());
    EXPECT_TRUE(ftp.get_AuthTls());
    EXPECT_FALSE(ftp.get_AuthSsl());
    EXPECT_FALSE(ftp.get_Ssl());
    EXPECT_TRUE(ftp.get_PassiveUseHostAddr());
    EXPECT_EQ(ftp.get_ReadTimeout(), 17);
    EXPECT_EQ(ftp.get_ConnectTimeout(), 9);
    EXPECT_EQ(ftp.get_IdleTimeoutMs(), 12345);
    EXPECT_FALSE(ftp.get_KeepSessionLog());
    EXPECT_TRUE(ftp.get_AutoFix());
}

TEST(FtpDetect, ProxyMethodSearch)
{
    VnFtp2 ftp;
    ftp.put_Hostname("ftp.example.invalid");
    ftp.put_ConnectTimeout(3);
    ftp.put_IdleTimeoutMs(3000);
    ftp.put_ProxyHostname("127.0.0.1");
    ftp.put_ProxyPort(ServerProcess::freePort());
    ftp.put_ProxyUsername("puser");
    ftp.put_ProxyPassword("ppass");
    // Nothing listens: the first method's connect fails and ends the search.
    EXPECT_EQ(ftp.DetermineProxyMethod(), -1);
    EXPECT_EQ(ftp.get_ProxyMethod(), 3);

    // A proxy that refuses every login: all eight methods are tried.
    ScriptedFtp proxy;
    ASSERT_TRUE(proxy.start("greet 220 proxy\nUSER reply 530 no\nPASS reply 530 no\nSITE reply 530 no\n"
                            "OPEN reply 530 no\nQUIT reply 221 bye\n"));
    ftp.put_ProxyPort(proxy.port());
    EXPECT_EQ(ftp.DetermineProxyMethod(), 0) << ftp.lastErrorText();
    EXPECT_EQ(ftp.get_ProxyMethod(), 8);
    std::string log = ftp.lastErrorText();
    for (const char* m : {"ProxyMethod_3", "ProxyMethod_1", "ProxyMethod_2", "ProxyMethod_4", "ProxyMethod_8"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
    EXPECT_LT(log.find("ProxyMethod_3"), log.find("ProxyMethod_1"));
    // The proxy password never reaches the log.
    EXPECT_EQ(log.find("ppass"), std::string::npos);
}

}  // namespace
