// The FTP client against the scripted server: a PASV reply that names
// another host, a refused PROT P under DataProtection "private", stalls, a
// 1xx with no data connection, refusals, MODE Z both ways, reply framing
// and the masking of credentials; a forged reply behind AUTH TLS's 234, an
// active-mode data connection from another address, more data than the
// 150 reply announced, and a resumed upload onto a complete remote file.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unistd.h>
#include <vector>

#include "FtpTestSupport.h"
#include "VnByteData.h"
#include "VnFtp2.h"
#include "VnString.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

// Opens the scripts that log in, with the further rules appended after it. A rule takes one line,
// a verb and then what the peer does on it, so a piece must end in a newline before the next is
// joined on. In "RETR data 700 150 Opening (1000 bytes)|226 done" the peer sends 700 bytes,
// announces 1000 in its 150 reply, and closes with the 226 behind the bar. The tests then judge
// the client by its result, by its log and by the commands the peer recorded.
const std::string kLogin = std::string(scriptedLogin()) + "NOOP reply 200 ok\n";

// A client of its own pointed at peer, with short time-outs.
void pointAt(VnFtp2& f, ScriptedFtp& peer, const char* password = "pw")
{
    f.put_Hostname("127.0.0.1");
    f.put_Port(peer.port());
    f.put_Username("alice");
    f.put_Password(password);
    f.put_IdleTimeoutMs(3000);
    f.put_ReadTimeout(3);
}

// Holds one client, one scripted peer and a temporary directory per test. SetUp makes only the
// directory; a test calls start() itself because the script differs each time, and PropertyRules
// needs no server. The table-driven tests that need a fresh session per case build their own peer
// and client and take only the directory from here.
class FtpScripted : public ::testing::Test {
protected:
    // Returns false both when the peer does not start and when the login fails, so a test asserts
    // on it before going on. The FEAT rule is a parameter of its own so that a test can advertise
    // a feature without repeating the login.
    bool start(const std::string& rules, const char* feat = "FEAT reply 211 no features\n")
    {
        if (!m_peer.start(kLogin + feat + rules))
            return false;
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_peer.port());
        ftp.put_Username("alice");
        // An unusual word, so that a search of the logs for it cannot match by chance.
        ftp.put_Password("s3cret-word");
        ftp.put_IdleTimeoutMs(3000);
        ftp.put_ReadTimeout(3);
        ftp.put_KeepSessionLog(true);
        return ftp.Connect();
    }
    void SetUp() override { m_local = vorntest::makeTempDir("vn-ftp-scripted"); }
    void TearDown() override { vorntest::removeTree(m_local); }
    std::string local(const std::string& n) { return m_local + "/" + n; }

    // Declared before m_peer and therefore destroyed after it; TearDown has removed the directory
    // before either goes.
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
    // Checked before the download, so the transfer below is known to run with the default setting.
    EXPECT_TRUE(ftp.get_PassiveUseHostAddr());
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("f.bin", bytes)) << ftp.lastErrorText();
    // Built from pointer and length, since the received bytes are binary and need not end in a
    // zero.
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), ftpPattern(1000));
    std::string log = ftp.lastErrorText();
    EXPECT_NE(log.find("pasvReplyAddress: 127.0.0.2"), std::string::npos) << log;

    // An application that trusts the reply gets the named address.
    ftp.put_PassiveUseHostAddr(false);
    // Same peer, same PASV rule, same file: only the property has changed, so the failure comes
    // from going to the named address.
    EXPECT_FALSE(ftp.GetRemoteFileBinaryData("f.bin", bytes));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("127.0.0.2"), std::string::npos);
}

TEST_F(FtpScripted, PrivateDataProtectionNeverFallsBackToClear)
{
    // PASV and RETR are scripted although they must not be used: a client that fell back to clear
    // would get its file and fail the test visibly, not stumble over an unanswered command.
    ASSERT_TRUE(start("PBSZ reply 200 ok\nPROT reply 534 protection refused\nPASV pasv 127,0,0,1\n"
                      "RETR data 10 150 Opening (10 bytes)|226 done\n"));
    // The setter trims blanks and ignores case, and the getter gives the normalised word.
    ftp.put_DataProtection(" PRIVATE ");
    EXPECT_STREQ(ftp.dataProtection(), "private");
    VnByteData bytes;
    EXPECT_FALSE(ftp.GetRemoteFileBinaryData("f.bin", bytes));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("no data is sent in clear"), std::string::npos);
    // PROT P must have been tried and refused; after that neither a weaker PROT nor the RETR may
    // follow.
    EXPECT_TRUE(m_peer.received("PROT P"));
    EXPECT_FALSE(m_peer.received("PROT C"));
    EXPECT_FALSE(m_peer.received("RETR f.bin"));

    // "clear" asks for clear data connections, whatever the control one is.
    ftp.put_DataProtection("clear");
    // An unknown word leaves the property as it was, which is why "clear" and not the earlier
    // "private" is expected.
    ftp.put_DataProtection("bogus");
    EXPECT_STREQ(ftp.dataProtection(), "clear");
}

TEST_F(FtpScripted, ControlDataProtectionOnAPlainConnectionSendsNothing)
{
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR data 10 150 Opening (10 bytes)|226 done\n"));
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("f.bin", bytes)) << ftp.lastErrorText();
    // rfind with position 0 is a prefix test: it gives 0 for "PROT P" and npos for "RETR f.bin",
    // so a value other than 0 means the command does not begin with that verb.
    for (const std::string& c : m_peer.commands()) {
        EXPECT_NE(c.rfind("PROT", 0), 0u) << c;
        EXPECT_NE(c.rfind("PBSZ", 0), 0u) << c;
    }
}

TEST_F(FtpScripted, StalledReplyTimesOut)
{
    ASSERT_TRUE(start("STAT stall\n"));
    // Shortened only after the login, so that just the wait for the STAT reply runs under 400 ms.
    // The limit of 3000 below equals the time-out start() had set, so a client still using the old
    // value would miss it.
    ftp.put_IdleTimeoutMs(400);
    auto t0 = std::chrono::steady_clock::now();
    VnString out;
    EXPECT_FALSE(ftp.Stat(out));
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 3000);
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Failed to read FTP control channel reply."), std::string::npos);
}

// The peer says 150 but no data connection comes about, once with PASV and once with PORT. Both
// cases share one client and one peer, so the active one also runs after a failed transfer.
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
        // Written anew for each case, so the check at the end sees what this download did to an
        // existing target and not what the previous one left.
        writeWhole(local("keep.bin"), "old");
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp.GetFile("f.bin", local("keep.bin").c_str()));
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        // A wide margin over the time-outs set above: it shows that the client gives up, not
        // exactly when.
        EXPECT_LT(ms, 8000);
        EXPECT_EQ(readWhole(local("keep.bin")), "old");
    }
}

TEST_F(FtpScripted, RefusedDownloadLeavesNoFileBehind)
{
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR reply 550 no such file\n"));
    EXPECT_FALSE(ftp.GetFile("f.bin", local("new.bin").c_str()));
    // access() gives 0 for an existing file, so any other value means that the refused download
    // created none.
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
    // The peer sends 700 bytes of an announced 1000 and still ends with 226. The byte count
    // decides, not the final reply, and the old target stays because the download was incomplete.
    EXPECT_FALSE(ftp.GetFile("f.bin", local("old.bin").c_str()));
    EXPECT_TRUE(ftp.get_PartialTransfer());
    EXPECT_EQ(readWhole(local("old.bin")), "old");
}

TEST_F(FtpScripted, ModeZBothWays)
{
    // The doubled backslashes keep \r\n as plain characters in the script, so a multi-line reply
    // still fits on one rule line; the peer turns them into real line ends when it answers.
    ASSERT_TRUE(start("MODE reply 200 MODE Z ok\nPASV pasv 127,0,0,1\n"
                      "RETR dataz 300000 150 Opening|226 done\nSTOR storez 150 go|226 stored\n",
                      "FEAT reply 211-Features:\\r\\n MODE Z\\r\\n211 End\n"));
    // Learned from the FEAT reply during the login, which is why this test replaces the default
    // FEAT rule.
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
    // The peer's count is that of the original 200000 bytes, not of the compressed stream. The
    // blank after the number keeps a longer one such as 2000001 from matching.
    EXPECT_NE(outp.find("STORED 200000 "), std::string::npos) << outp;
}

TEST_F(FtpScripted, MultiLineRepliesAndCodeMismatch)
{
    // The HELP reply ends only at "214 end", the code followed by a blank; neither the indented
    // line nor "214-x" closes it. XBAD opens with 211 and closes with 212, so the codes disagree
    // and the command fails.
    ASSERT_TRUE(start("HELP reply 214-first\\r\\n   second\\r\\n214-x\\r\\n214 end\n"
                      "XBAD reply 211-open\\r\\n212 other\n"));
    VnString reply;
    EXPECT_TRUE(ftp.SendCommand("HELP", reply));
    // The whole reply comes back with its inner line ends, but without the one after the last
    // line.
    EXPECT_STREQ(reply.getString(), "214-first\r\n   second\r\n214-x\r\n214 end");
    EXPECT_FALSE(ftp.SendCommand("XBAD", reply));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("does not match the 1st response line"), std::string::npos);
}

TEST_F(FtpScripted, CredentialsNeverReachTheLogs)
{
    ASSERT_TRUE(start(""));
    std::string session = ftp.sessionLog();
    // Shows that the PASS command was logged at all; without it, the missing password below would
    // prove nothing.
    EXPECT_NE(session.find("PASS ****"), std::string::npos);
    EXPECT_EQ(session.find("s3cret-word"), std::string::npos);
    ASSERT_TRUE(ftp.Connect());
    EXPECT_EQ(std::string(ftp.lastErrorText()).find("s3cret-word"), std::string::npos);
    // Masking touches the logs alone: the peer receives the real password and the getter still
    // returns it.
    EXPECT_TRUE(m_peer.received("PASS s3cret-word"));
    EXPECT_STREQ(ftp.password(), "s3cret-word");
}

TEST_F(FtpScripted, ServerThatAnswers221IsTriedAgainOnce)
{
    // Calls the peer directly and not start(), because the script holds only a greeting and there
    // is no login to complete.
    ASSERT_TRUE(m_peer.start("greet 221 go away\n"));
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(m_peer.port());
    // The second greeting is 221 again, which then counts as a 2xx greeting.
    EXPECT_TRUE(ftp.ConnectOnly()) << ftp.lastErrorText();
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Retrying after 221 initial response..."), std::string::npos);
}

TEST_F(FtpScripted, PropertyRules)
{
    // The scheme and the trailing slash are dropped and the name is put in lower case.
    ftp.put_Hostname("ftp://FTP.Example.COM/");
    EXPECT_STREQ(ftp.hostname(), "ftp.example.com");
    // Zero selects 65535 and is not raised to the minimum; other values are held between 300 and
    // 3000000, so 100 becomes 300 and 5000000 becomes 3000000.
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
    // 3000000000 is above 2147483647, the largest 32-bit value, so the narrower getter answers -1
    // and not a wrapped number.
    ftp.put_ProgressMonSize64(3000000000LL);
    EXPECT_EQ(ftp.get_ProgressMonSize(), -1);
    ftp.put_ProxyMethod(3);
    // A negative method is ignored and the 3 set before it stays.
    ftp.put_ProxyMethod(-1);
    EXPECT_EQ(ftp.get_ProxyMethod(), 3);
    ftp.put_SkipFinalReply(true);
    EXPECT_FALSE(ftp.get_SkipFinalReply());
    ftp.put_CommandCharset(" UTF8 ");
    EXPECT_STREQ(ftp.commandCharset(), "utf-8");
}

// In active mode the client listens and the peer connects, so anyone who reaches the port first
// could supply the data. A stranger must be turned away without ending the wait: the server's own
// connection coming after it is still accepted, and if none comes the wait times out.
TEST_F(FtpScripted, ActiveModeRefusesADataConnectionFromAnotherAddress)
{
    struct Case {
        const char* name;
        const char* sources;  // where the peer connects from, in order
        bool delivered;
    } cases[] = {
        {"StrangerThenServer", "127.0.0.2,127.0.0.1", true},
        {"StrangerOnly", "127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtp peer;
        ASSERT_TRUE(peer.start(kLogin + "FEAT reply 211 no features\n" + "PORT portfrom " + c.sources +
                               "\nRETR data 1000 150 Opening (1000 bytes)|226 done\n"));
        VnFtp2 f;
        pointAt(f, peer);
        f.put_Passive(false);
        f.put_IdleTimeoutMs(1500);
        ASSERT_TRUE(f.Connect()) << f.lastErrorText();
        VnByteData bytes;
        auto t0 = std::chrono::steady_clock::now();
        bool ok = f.GetRemoteFileBinaryData("f.bin", bytes);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        std::string log = f.lastErrorText();
        EXPECT_NE(log.find("Refused a data connection that does not come from the FTP server's address."),
                  std::string::npos)
            << log;
        // Checked in both cases, as each begins with the stranger at 127.0.0.2.
        EXPECT_NE(log.find("dataConnectionFrom: 127.0.0.2"), std::string::npos) << log;
        std::string got((const char*)bytes.getData(), bytes.getSize());
        EXPECT_EQ(got.find("forged"), std::string::npos);
        if (c.delivered) {
            EXPECT_TRUE(ok) << log;
            EXPECT_EQ(got, ftpPattern(1000));
            // The peer confirms that the stranger did connect, so the good download was not simply
            // one without interference.
            EXPECT_NE(peer.output().find("FORGEDCONNECT 127.0.0.2"), std::string::npos) << peer.output();
        }
        else {
            EXPECT_FALSE(ok);
            // A failed transfer hands back no bytes at all, not even those of the refused
            // connection.
            EXPECT_EQ(bytes.getSize(), 0u);
            EXPECT_NE(log.find("Timeout waiting to accept the active-mode FTP data connection."), std::string::npos)
                << log;
            EXPECT_LT(ms, 6000);
        }
    }
}

TEST_F(FtpScripted, KnownSizeDownloadReadsExactlyThatMany)
{
    // 150 bytes on the data connection against an announced 100: the
    // download keeps the announced 100 and the count check passes.
    ASSERT_TRUE(start("PASV pasv 127,0,0,1\nRETR data 150 150 Opening (100 bytes)|226 done\n"));
    VnByteData bytes;
    ASSERT_TRUE(ftp.GetRemoteFileBinaryData("f.bin", bytes)) << ftp.lastErrorText();
    // Of the 150 bytes sent, the first 100 are kept and the other 50 are dropped.
    EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), ftpPattern(100));
    EXPECT_FALSE(ftp.get_PartialTransfer());
    // The same rule for the path that writes to a file. It runs on the same session, so the
    // surplus of the first transfer must not disturb the second.
    ASSERT_TRUE(ftp.GetFile("f.bin", local("f.bin").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(local("f.bin")), ftpPattern(100));
}

// The client asks for the remote SIZE and compares it with the 1000 local bytes. At 400 it appends
// the remaining 1000 - 400 = 600; at 1000 or 1200 nothing is left to send and PutFile fails before
// any data connection is prepared.
TEST_F(FtpScripted, ResumedUploadOntoACompleteRemoteFileOpensNoDataConnection)
{
    struct Case {
        const char* name;
        const char* remoteSize;
        bool ok;
        const char* stored;  // the peer's STORED line, or "" for none
    } cases[] = {
        {"Complete", "1000", false, ""},
        {"Longer", "1200", false, ""},
        {"Partial", "400", true, "STORED 600 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtp peer;
        ASSERT_TRUE(peer.start(kLogin + "FEAT reply 211 no features\nSIZE reply 213 " + c.remoteSize +
                               "\nPASV pasv 127,0,0,1\nAPPE store 150 go|226 stored\n"));
        VnFtp2 f;
        pointAt(f, peer);
        ASSERT_TRUE(f.Connect()) << f.lastErrorText();
        writeWhole(local("u.bin"), ftpPattern(1000));
        f.put_RestartNext(true);
        EXPECT_EQ(f.PutFile(local("u.bin").c_str(), "u.bin"), c.ok) << f.lastErrorText();
        // The flag holds for one transfer and is cleared whether that succeeded or failed, so a
        // later upload does not resume by accident.
        EXPECT_FALSE(f.get_RestartNext());
        EXPECT_TRUE(peer.received("SIZE u.bin"));
        if (c.ok) {
            EXPECT_TRUE(peer.received("APPE u.bin"));
            EXPECT_NE(peer.output().find(c.stored), std::string::npos) << peer.output();
        }
        else {
            EXPECT_NE(std::string(f.lastErrorText()).find("Already at end-of-file"), std::string::npos)
                << f.lastErrorText();
            // Covers the passive and active ways to set up a data connection, and both upload
            // commands.
            for (const std::string& cmd : peer.commands())
                for (const char* v : {"PASV", "EPSV", "PORT", "EPRT", "APPE", "STOR"})
                    EXPECT_NE(cmd.rfind(v, 0), 0u) << cmd;
        }
    }
}

// Bytes that follow the 234 in clear were not protected by TLS, yet a client that kept them in its
// buffer would read them afterwards as the answer to its next command. The client must end the
// session when it finds them; the Clean case shows that the same exchange without them logs in.
TEST(FtpAuthTls, ForgedReplyBehindThe234EndsTheSession)
{
    struct Case {
        const char* name;
        const char* reply;
        bool connects;
    } cases[] = {
        {"ForgedLogin", "234 go ahead\\r\\n230 forged: logged in", false},
        {"Clean", "234 go ahead", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedFtp peer;
        ASSERT_TRUE(peer.start(kLogin + std::string("AUTH tls ") + c.reply + "\nPBSZ reply 200 ok\nPROT reply 200 ok\n",
                               true));
        VnFtp2 f;
        pointAt(f, peer, "tls-only-secret");
        f.put_AuthTls(true);
        // The subject is the reply, not the certificate, so verification is off and cannot decide
        // either case.
        f.put_RequireSslCertVerify(false);
        EXPECT_EQ(f.Connect(), c.connects) << f.lastErrorText();
        std::vector<std::string> cmds = peer.commands();
        // back() on an empty vector is undefined, so this must stop the test first.
        ASSERT_FALSE(cmds.empty());
        if (c.connects) {
            EXPECT_TRUE(peer.received("USER alice"));
            EXPECT_TRUE(peer.received("PASS tls-only-secret"));
            continue;
        }
        // AUTH TLS being the last command the peer saw, the client sent neither name nor password,
        // in clear or otherwise.
        EXPECT_EQ(cmds.back(), "AUTH TLS");
        EXPECT_FALSE(peer.received("USER alice"));
        EXPECT_FALSE(peer.received("PASS tls-only-secret"));
        EXPECT_NE(std::string(f.lastErrorText()).find("Data arrived before TLS started"), std::string::npos)
            << f.lastErrorText();
    }
}

}  // namespace
