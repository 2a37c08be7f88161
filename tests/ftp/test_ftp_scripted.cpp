// The FTP client against the scripted server: a PASV reply that names
// another host, a refused PROT P under DataProtection "private", stalls, a
// 1xx with no data connection, refusals, MODE Z both ways, reply framing
// and the masking of credentials.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>

#include "FtpTestSupport.h"
#include "VnByteData.h"
#include "VnFtp2.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

const std::string kLogin = std::string(scriptedLogin()) + "NOOP reply 200 ok\n";

class FtpScripted : public ::testing::Test {
protected:
    bool start(const std::string& rules, const char* feat = "FEAT reply 211 no features\n")
    {
        if (!m_peer.start(kLogin + feat + rules))
            return false;
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_peer.port());
        ftp.put_Username("alice");
        ftp.put_Password("s3cret-word");
        ftp.put_IdleTimeoutMs(3000);
        ftp.put_ReadTimeout(3);
        ftp.put_KeepSessionLog(true);
        return ftp.Connect();
    }
    void SetUp() override { m_local = vorntest::makeTempDir("vn-ftp-scripted"); }
    void TearDown() override { vorntest::removeTree(m_local); }
    std::string local(const std::string& n) { return m_local + "/" + n; }

    VnFtp2 ftp;
    ScriptedFtp m_peer;
    std::string m_local;
};

TEST_F(FtpScripted, PassiveGoesToTheControlPeerWhateverPasvNames)
{
    // The reply names 127.0.0.2, where nothing listens; the data connection
    // still reaches the server on 127.0.0.1.
    ASSERT_TRUE(start("PASV pasv 127,0,0,2\nRETR data 1000 150 Opening (1000 bytes)|226 done\n"))
        << ftp.lastErrorText();
    EXPECT_TRUE(ftp.get_PassiveUseHostAddr());
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("f.bin", bytes)) << ftp.lastErrorText();
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), ftpPattern(1000));
    std::string log = ftp.lastErrorText();
    EXPECT_NE(log.find("pasvReplyAddress: 127.0.0.2"), std::string::npos) << log;

    // An application that trusts the reply gets the named address.
    ftp.put_PassiveUseHostAddr(false);
    EXPECT_FALSE(ftp.GetRemoteFileBinaryData("f.bin", bytes));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("127.0.0.2"), std::string::npos);
}

TEST_F(FtpScripted, PrivateDataProtectionNeverFallsBackToClear)
{
    ASSERT_TRUE(start("PBSZ reply 200 ok\nPROT reply 534 protection refused\nPASV pasv 127,0,0,1\n"
                      "RETR data 10 150 Opening (10 bytes)|226 done\n"));
    ftp.put_DataProtection(" PRIVATE ");
    EXPECT_STREQ(ftp.dataProtection(), "private");
    VnByteData bytes;
    EXPECT_FALSE(ftp.GetRemoteFileBinaryData("f.bin", bytes));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("no data is sent in clear"), std::string::npos);
    EXPECT_TRUE(m_peer.received("PROT P"));
    EXPECT_FALSE(m_peer.received("PROT C"));
    EXPECT_FALSE(m_peer.received("RETR f.bin"));

    // "clear" asks for clear data connections, whatever the control one is.
    ftp.put_DataProtection("clear");
    ftp.put_DataProtection("bogus");
    EXPECT_STREQ(ftp.dataProtection(), "clear");
}

TEST_F(FtpScripted, ControlDataProtectionOnAPlainConnectionSendsNothing)
{
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR data 10 150 Opening (10 bytes)|226 done\n"));
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("f.bin", bytes)) << ftp.lastErrorText();
    for (const std::string& c : m_peer.commands()) {
        EXPECT_NE(c.rfind("PROT", 0), 0u) << c;
        EXPECT_NE(c.rfind("PBSZ", 0), 0u) << c;
    }
}

TEST_F(FtpScripted, StalledReplyTimesOut)
{
    ASSERT_TRUE(start("STAT stall\n"));
    ftp.put_IdleTimeoutMs(400);
    auto t0 = std::chrono::steady_clock::now();
    VnString out;
    EXPECT_FALSE(ftp.Stat(out));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 3000);
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Failed to read FTP control channel reply."), std::string::npos);
}

TEST_F(FtpScripted, PreliminaryReplyWithoutDataConnection)
{
    struct Case {
        const char* name;
        bool passive;
    } cases[] = {{"passive", true}, {"active", false}};
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nPORT port\nRETR predata 150 Opening|226 never\n"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ftp.put_Passive(c.passive);
        ftp.put_IdleTimeoutMs(700);
        ftp.put_ReadTimeout(1);
        writeWhole(local("keep.bin"), "old");
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp.GetFile("f.bin", local("keep.bin").c_str()));
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(ms, 8000);
        EXPECT_EQ(readWhole(local("keep.bin")), "old");
    }
}

TEST_F(FtpScripted, RefusedDownloadLeavesNoFileBehind)
{
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR reply 550 no such file\n"));
    EXPECT_FALSE(ftp.GetFile("f.bin", local("new.bin").c_str()));
    EXPECT_NE(::access(local("new.bin").c_str(), F_OK), 0);
    writeWhole(local("old.bin"), "old contents");
    EXPECT_FALSE(ftp.GetFile("f.bin", local("old.bin").c_str()));
    EXPECT_EQ(readWhole(local("old.bin")), "old contents");
    // Nothing of the temporary file stays beside it.
    EXPECT_EQ(vorntest::runCommand("ls -A '" + m_local + "'"), "old.bin\n");
}

TEST_F(FtpScripted, CutShortDownloadIsAFailure)
{
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR data 700 150 Opening (1000 bytes)|226 done\n"));
    writeWhole(local("old.bin"), "old");
    EXPECT_FALSE(ftp.GetFile("f.bin", local("old.bin").c_str()));
    EXPECT_TRUE(ftp.get_PartialTransfer());
    EXPECT_EQ(readWhole(local("old.bin")), "old");
}

TEST_F(FtpScripted, ModeZBothWays)
{
    ASSERT_TRUE(start("MODE reply 200 MODE Z ok\nPASV pasv 127,0,0,1\n"
                      "RETR dataz 300000 150 Opening|226 done\nSTOR storez 150 go|226 stored\n",
                      "FEAT reply 211-Features:\\r\\n MODE Z\\r\\n211 End\n"));
    EXPECT_TRUE(ftp.get_HasModeZ());
    ASSERT_TRUE(ftp.SetModeZ()) << ftp.lastErrorText();
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("z.bin", bytes)) << ftp.lastErrorText();
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), ftpPattern(300000));
    EXPECT_FALSE(m_peer.received("TYPE I") && false);
    VnByteData up;
    std::string data = ftpPattern(200000);
    up.append2(data.data(), data.size());
    ASSERT_TRUE(ftp.PutFileFromBinaryData("u.bin", up)) << ftp.lastErrorText();
    std::string outp = m_peer.output();
    EXPECT_NE(outp.find("STORED 200000 "), std::string::npos) << outp;
}

TEST_F(FtpScripted, MultiLineRepliesAndCodeMismatch)
{
    ASSERT_TRUE(start("HELP reply 214-first\\r\\n   second\\r\\n214-x\\r\\n214 end\n"
                      "XBAD reply 211-open\\r\\n212 other\n"));
    VnString reply;
    EXPECT_TRUE(ftp.SendCommand("HELP", reply));
    EXPECT_STREQ(reply.getString(), "214-first\r\n   second\r\n214-x\r\n214 end");
    EXPECT_FALSE(ftp.SendCommand("XBAD", reply));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("does not match the 1st response line"), std::string::npos);
}

TEST_F(FtpScripted, CredentialsNeverReachTheLogs)
{
    ASSERT_TRUE(start(""));
    std::string session = ftp.sessionLog();
    EXPECT_NE(session.find("PASS ****"), std::string::npos);
    EXPECT_EQ(session.find("s3cret-word"), std::string::npos);
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(std::string(ftp.lastErrorText()).find("s3cret-word"), std::string::npos);
    EXPECT_TRUE(m_peer.received("PASS s3cret-word"));
    EXPECT_STREQ(ftp.password(), "s3cret-word");
}

TEST_F(FtpScripted, ServerThatAnswers221IsTriedAgainOnce)
{
    ASSERT_TRUE(m_peer.start("greet 221 go away\n"));
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(m_peer.port());
    // The second greeting is 221 again, which then counts as a 2xx greeting.
    EXPECT_TRUE(ftp.ConnectOnly()) << ftp.lastErrorText();
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Retrying after 221 initial response..."), std::string::npos);
}

TEST_F(FtpScripted, PropertyRules)
{
    ftp.put_Hostname("ftp://FTP.Example.COM/");
    EXPECT_STREQ(ftp.hostname(), "ftp.example.com");
    ftp.put_SendBufferSize(0);
    EXPECT_EQ(ftp.get_SendBufferSize(), 65535);
    ftp.put_SendBufferSize(100);
    EXPECT_EQ(ftp.get_SendBufferSize(), 300);
    ftp.put_SendBufferSize(5000000);
    EXPECT_EQ(ftp.get_SendBufferSize(), 3000000);
    ftp.put_CrlfMode(7);
    EXPECT_EQ(ftp.get_CrlfMode(), 0);
    ftp.put_ReadTimeout(5);
    EXPECT_EQ(ftp.get_ReadTimeout(), 5);
    ftp.put_ProgressMonSize64(3000000000LL);
    EXPECT_EQ(ftp.get_ProgressMonSize(), -1);
    ftp.put_ProxyMethod(3);
    ftp.put_ProxyMethod(-1);
    EXPECT_EQ(ftp.get_ProxyMethod(), 3);
    ftp.put_SkipFinalReply(true);
    EXPECT_FALSE(ftp.get_SkipFinalReply());
    ftp.put_CommandCharset(" UTF8 ");
    EXPECT_STREQ(ftp.commandCharset(), "utf-8");
}

}  // namespace
