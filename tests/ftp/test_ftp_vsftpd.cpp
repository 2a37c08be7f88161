// The FTP client against vsftpd on 127.0.0.1: transfers of 0 B, 1 B and a
// few MB byte-exact in passive and active mode, binary and ASCII, resume
// both ways, and the same over explicit FTPS (vsftpd refuses a data
// connection that does not resume the control connection's TLS session)
// and implicit FTPS; uploads straight from the file (sendfile, taken to a
// loopback peer only when the test asks) in every mode, with the TLS modes
// showing the way back to the buffer. VORN_FTP_BIG=1 adds a 1 GB file each
// way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "FtpTestSupport.h"
#include "VnFtp2.h"
#include "VnFtp2Progress.h"
#include "VornTestSupport.h"
#include "VnByteData.h"
#include "VnString.h"
#include "net/Socket2.h"

using namespace vorn_test;

namespace {

// Runs the same transfer tests once for each row of kModes, a row being a TLS mode plus the way
// data connections are opened. SetUp starts a server for the row, makes a local temporary
// directory and connects the shared client, so a test body begins with a live session. Tests put
// files straight into the server's directory or read them there, which checks the client against
// the disk and not against itself. Settings on the client last until changed, so the order of
// calls inside a test matters.
struct ModeCase {
    const char* name;
    FtpsMode tls;
    bool passive;
    bool epsv;
};

// Keeps pointer bytes out of the listed test names.
void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class FtpVsftpd : public ::testing::TestWithParam<ModeCase> {
protected:
    void SetUp() override
    {
        // A skip or a failed ASSERT here leaves SetUp early; the test body then does not run, but
        // TearDown still does.
        if (!haveVsftpd())
            GTEST_SKIP() << "vsftpd is not installed";
        m_server.reset(new Vsftpd(GetParam().tls));
        ASSERT_TRUE(m_server->start()) << m_server->log();
        m_local = vorntest::makeTempDir("vn-ftp-local");
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_server->port());
        ftp.put_AutoFix(false);
        ftp.put_Passive(GetParam().passive);
        ftp.put_UseEpsv(GetParam().epsv);
        ftp.put_IdleTimeoutMs(10000);
        ftp.put_ReadTimeout(10);
        // The resume and fixed-port tests read the FTP commands back from this log.
        ftp.put_KeepSessionLog(true);
        // The server's certificate is self-signed for this test.
        ftp.put_RequireSslCertVerify(false);
        // A Plain row sets neither this nor Ssl, so its control connection stays in clear.
        if (GetParam().tls == FtpsMode::Explicit)
            ftp.put_AuthTls(true);
        if (GetParam().tls == FtpsMode::Implicit)
            ftp.put_Ssl(true);
        ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText() << m_server->log();
    }
    void TearDown() override
    {
        // The path is still empty when SetUp stopped before making the directory, and there is
        // then nothing to remove.
        if (!m_local.empty())
            vorntest::removeTree(m_local);
    }
    std::string local(const std::string& name) { return m_local + "/" + name; }
    // A path on disk for checks behind the client's back; the FTP calls themselves take the bare
    // name, such as "r.bin".
    std::string remote(const std::string& name) { return m_server->root() + "/" + name; }

    // Members are destroyed in reverse order, so the server object goes before the client.
    VnFtp2 ftp;
    std::unique_ptr<Vsftpd> m_server;
    std::string m_local;
};

TEST_P(FtpVsftpd, FilesRoundTripByteExact)
{
    // An empty file, a single byte, and 3145745 bytes, an odd length that fills no power-of-two
    // block evenly.
    for (size_t size : {size_t(0), size_t(1), size_t(3 * 1024 * 1024 + 17)}) {
        SCOPED_TRACE(size);
        std::string data = ftpPattern(size);
        std::string name = "f" + std::to_string(size) + ".bin";
        writeWhole(local(name), data);
        ASSERT_TRUE(ftp.PutFile(local(name).c_str(), name.c_str())) << ftp.lastErrorText();
        EXPECT_EQ(readWhole(remote(name)), data);
        // The download gets a name of its own, so the comparison cannot read the uploaded source
        // by mistake.
        std::string back = local("back-" + name);
        ASSERT_TRUE(ftp.GetFile(name.c_str(), back.c_str())) << ftp.lastErrorText();
        EXPECT_EQ(readWhole(back), data);
        VnByteData bytes;
        ASSERT_TRUE(ftp.GetRemoteFileBinaryData(name.c_str(), bytes)) << ftp.lastErrorText();
        // The length is passed along, so a zero byte in the data does not cut the string short.
        EXPECT_EQ(std::string((const char*)bytes.getData(), bytes.getSize()), data);
    }
    EXPECT_TRUE(ftp.Disconnect());
}

TEST_P(FtpVsftpd, ResumeBothWays)
{
    // 2097157 bytes: the download has 1048581 left to fetch after its first MB, the upload 1397157
    // left to send after its 700000.
    std::string data = ftpPattern(2 * 1024 * 1024 + 5);
    writeWhole(remote("r.bin"), data);
    // Download: the local file holds the first MB.
    writeWhole(local("r.bin"), data.substr(0, 1024 * 1024));
    ftp.put_RestartNext(true);
    ASSERT_TRUE(ftp.GetFile("r.bin", local("r.bin").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(local("r.bin")), data);
    // The flag holds for one transfer only, which is why it is set again before the upload.
    EXPECT_FALSE(ftp.get_RestartNext());
    // Upload: the server holds the first 700000 bytes.
    writeWhole(remote("u.bin"), data.substr(0, 700000));
    writeWhole(local("u.bin"), data);
    ftp.put_RestartNext(true);
    ASSERT_TRUE(ftp.PutFile(local("u.bin").c_str(), "u.bin")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("u.bin")), data);
    std::string session = ftp.sessionLog();
    // Equal contents alone would also result from a full transfer. The log shows that the download
    // started at the local file's size and that the upload appended.
    EXPECT_NE(session.find("REST 1048576"), std::string::npos);
    EXPECT_NE(session.find("APPE u.bin"), std::string::npos);
}

TEST_P(FtpVsftpd, ResumedUploadOntoACompleteFileFails)
{
    std::string data = ftpPattern(5000);
    writeWhole(remote("done.bin"), data);
    writeWhole(local("done.bin"), data);
    ftp.put_RestartNext(true);
    EXPECT_FALSE(ftp.PutFile(local("done.bin").c_str(), "done.bin"));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Already at end-of-file"), std::string::npos)
        << ftp.lastErrorText();
    // The flag is used up by a refused resume too; otherwise the plain upload below would be taken
    // as another resume.
    EXPECT_FALSE(ftp.get_RestartNext());
    EXPECT_EQ(readWhole(remote("done.bin")), data);
    std::string session = ftp.sessionLog();
    // Cuts the log at the last SIZE command, so earlier commands do not count. This relies on the
    // client asking for the size first: without a SIZE line substr would throw. The log must be
    // read before the next upload adds its own commands.
    std::string afterSize = session.substr(session.rfind("SIZE done.bin"));
    // With nothing left to send, neither a transfer command nor the opening of a data connection
    // may follow.
    for (const char* cmd : { "APPE", "STOR", "PASV", "EPSV", "PORT" })
        EXPECT_EQ(afterSize.find(cmd), std::string::npos) << cmd << "\n" << afterSize;
    // The session goes on.
    ASSERT_TRUE(ftp.PutFile(local("done.bin").c_str(), "again.bin")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("again.bin")), data);
}

TEST_P(FtpVsftpd, FixedActivePortServesTransfersInARow)
{
    if (GetParam().passive)
        GTEST_SKIP() << "active mode only";
    // Each upload leaves the port's last connection in TIME_WAIT on this side.
    int port = ServerProcess::freePort();
    ftp.put_ActivePortRangeStart(port);
    // With the end at 0, the test expects the start port to be used for each of the three
    // transfers.
    ftp.put_ActivePortRangeEnd(0);
    std::string data = ftpPattern(70000);
    writeWhole(local("a.bin"), data);
    ASSERT_TRUE(ftp.PutFile(local("a.bin").c_str(), "a1.bin")) << ftp.lastErrorText();
    ASSERT_TRUE(ftp.PutFile(local("a.bin").c_str(), "a2.bin")) << ftp.lastErrorText();
    ASSERT_TRUE(ftp.GetFile("a1.bin", local("back.bin").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("a2.bin")), data);
    EXPECT_EQ(readWhole(local("back.bin")), data);
    // PORT sends the port as two decimal bytes, high one first: 50000 would be ",195,80", since
    // 195 * 256 + 80 = 50000.
    std::string portArg = "," + std::to_string(port / 256) + "," + std::to_string(port % 256);
    std::string session = ftp.sessionLog();
    size_t n = 0;
    for (size_t at = session.find(portArg); at != std::string::npos; at = session.find(portArg, at + 1))
        ++n;
    // Two uploads and one download, each naming the same port once.
    EXPECT_EQ(n, 3u) << session;
}

TEST_P(FtpVsftpd, AsciiTransfersConvertLineEnds)
{
    writeWhole(remote("t.txt"), "one\ntwo\nthree\n");
    ASSERT_TRUE(ftp.SetTypeAscii());
    // With 0 the local file ends its lines in CR LF, so the 14 bytes on the server become 17; with
    // 2 below it keeps bare LF.
    ftp.put_CrlfMode(0);
    ASSERT_TRUE(ftp.GetFile("t.txt", local("crlf.txt").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(local("crlf.txt")), "one\r\ntwo\r\nthree\r\n");
    ftp.put_CrlfMode(2);
    ASSERT_TRUE(ftp.GetFile("t.txt", local("lf.txt").c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(local("lf.txt")), "one\ntwo\nthree\n");
    // Uploads send the bytes as they are; vsftpd strips the CRs of CR LF.
    ASSERT_TRUE(ftp.PutFileFromTextData("up.txt", "a\r\nb\r\n", "utf-8")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("up.txt")), "a\nb\n");
    ASSERT_TRUE(ftp.SetTypeBinary());
    ASSERT_TRUE(ftp.GetFile("t.txt", local("bin.txt").c_str()));
    EXPECT_EQ(readWhole(local("bin.txt")), "one\ntwo\nthree\n");
}

TEST_P(FtpVsftpd, FailedDownloadKeepsTheLocalFile)
{
    writeWhole(local("keep.txt"), "precious");
    // The server refuses the name, so a client that emptied the local file before hearing the
    // reply would fail here.
    EXPECT_FALSE(ftp.GetFile("missing.bin", local("keep.txt").c_str()));
    EXPECT_EQ(readWhole(local("keep.txt")), "precious");
    EXPECT_FALSE(ftp.GetFile("missing.bin", local("never.txt").c_str()));
    // access gives 0 for a file that exists, so any other result means none was created.
    EXPECT_NE(::access(local("never.txt").c_str(), F_OK), 0);
    // The session goes on after the refusal.
    EXPECT_TRUE(ftp.Noop()) << ftp.lastErrorText();
}

TEST_P(FtpVsftpd, RemoteCommandsAndSize)
{
    ASSERT_TRUE(ftp.CreateRemoteDir("sub")) << ftp.lastErrorText();
    // Names in the calls that follow are relative to this directory, while the disk checks spell
    // out "/sub".
    ASSERT_TRUE(ftp.ChangeRemoteDir("sub"));
    std::string cwd = ftp.getCurrentRemoteDir();
    // Only the last four characters are compared, as what precedes them depends on where the
    // server's root lies.
    EXPECT_EQ(cwd.substr(cwd.size() - 4), "/sub");
    VnByteData five;
    five.append2("12345", 5);
    ASSERT_TRUE(ftp.PutFileFromBinaryData("x.bin", five));
    ASSERT_TRUE(ftp.RenameRemoteFile("x.bin", "y.bin"));
    EXPECT_EQ(readWhole(m_server->root() + "/sub/y.bin"), "12345");
    ASSERT_TRUE(ftp.AppendFileFromTextData("y.bin", "678", "ansi")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(m_server->root() + "/sub/y.bin"), "12345678");
    ASSERT_TRUE(ftp.DeleteRemoteFile("y.bin"));
    // The session steps out of the directory, already emptied above, before removing it.
    ASSERT_TRUE(ftp.ChangeRemoteDir(".."));
    ASSERT_TRUE(ftp.RemoveRemoteDir("sub"));
    EXPECT_NE(::access((m_server->root() + "/sub").c_str(), F_OK), 0);
    EXPECT_FALSE(ftp.ChangeRemoteDir("nowhere"));
    VnString reply;
    EXPECT_TRUE(ftp.SendCommand("SYST", reply));
    // 215 is the FTP reply code for the system type.
    EXPECT_NE(std::string(reply.getString()).find("215"), std::string::npos);
}

// Listings and a small tree over every mode: over explicit FTPS vsftpd
// refuses a listing's data connection that does not resume the control
// connection's TLS session.
TEST_P(FtpVsftpd, ListingsAndTreesInEveryMode)
{
    ASSERT_EQ(::mkdir(remote("d").c_str(), 0755), 0);
    writeWhole(remote("d/a.bin"), ftpPattern(1000));
    writeWhole(remote("d/empty"), "");
    ASSERT_TRUE(ftp.ChangeRemoteDir("d")) << ftp.lastErrorText();
    // Just a.bin and empty count; entries for "." and ".." would make it 4.
    ASSERT_EQ(ftp.GetDirCount(), 2) << ftp.lastErrorText();
    VnString text;
    ASSERT_TRUE(ftp.GetTextDirListing("*", text)) << ftp.lastErrorText();
    // The space before and the CR LF after pin the name as the whole last column of a line.
    EXPECT_NE(std::string(text.getString()).find(" a.bin\r\n"), std::string::npos) << text.getString();
    std::string back = local("tree");
    ASSERT_TRUE(ftp.DownloadTree(back.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(back + "/a.bin"), ftpPattern(1000));
    EXPECT_EQ(readWhole(back + "/empty"), "");
    std::string src = local("up");
    ASSERT_EQ(::mkdir(src.c_str(), 0755), 0);
    writeWhole(src + "/u.txt", "uploaded");
    // The contents of the local directory land in the current remote directory: d/u.txt, not
    // d/up/u.txt.
    ASSERT_TRUE(ftp.PutTree(src.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("d/u.txt")), "uploaded");
}

TEST_P(FtpVsftpd, UnverifiedServerCertificateIsRefusedByDefault)
{
    if (GetParam().tls == FtpsMode::Plain)
        GTEST_SKIP() << "no certificate in clear";
    // A second client is needed because SetUp turned certificate checks off on the shared one.
    VnFtp2 strict;
    strict.put_Hostname("127.0.0.1");
    strict.put_Port(m_server->port());
    strict.put_AutoFix(false);
    strict.put_AuthTls(GetParam().tls == FtpsMode::Explicit);
    strict.put_Ssl(GetParam().tls == FtpsMode::Implicit);
    EXPECT_TRUE(strict.get_RequireSslCertVerify());
    EXPECT_FALSE(strict.Connect());
    EXPECT_NE(std::string(strict.lastErrorText()).find("verification failed"), std::string::npos);
}

TEST_P(FtpVsftpd, BigFilesWhenAsked)
{
    // Only the presence of the variable counts, not its value.
    if (!std::getenv("VORN_FTP_BIG"))
        GTEST_SKIP() << "set VORN_FTP_BIG=1 for the 1 GB transfers";
    std::string data = ftpPattern(1024u * 1024u * 1024u);
    writeWhole(local("big.bin"), data);
    ASSERT_TRUE(ftp.PutFile(local("big.bin").c_str(), "big.bin")) << ftp.lastErrorText();
    ASSERT_TRUE(ftp.GetFile("big.bin", local("big2.bin").c_str())) << ftp.lastErrorText();
    // A plain comparison, since EXPECT_EQ would try to print both 1 GB strings on a mismatch.
    EXPECT_TRUE(readWhole(remote("big.bin")) == data);
    EXPECT_TRUE(readWhole(local("big2.bin")) == data);
}

// Percent-done values and the socket layer's chunk texts of one upload;
// from abortAt on it asks to abort.
class UploadEvents : public VnFtp2Progress {
public:
    void PercentDone(int pct, bool* abort) override
    {
        percents.push_back(pct);
        // Written on each call, so false is stored as well. With abortAt 5, 4 percent goes on and
        // 5 stops; 0 means no abort.
        if (abort)
            *abort = abortAt > 0 && pct >= abortAt;
    }
    void ProgressInfo(const char* name, const char* value) override
    {
        // Events under other names are dropped, so chunks holds only what the two roads are
        // compared on.
        if (std::string(name) == "SendOnSocketFromSource")
            chunks.push_back(value);
    }
    // Empties the records but leaves abortAt as it is.
    void clear()
    {
        percents.clear();
        chunks.clear();
    }
    std::vector<int> percents;
    std::vector<std::string> chunks;
    int abortAt = 0;
};

// The uploads of FilesRoundTripByteExact and ResumeBothWays with the
// sendfile road open to loopback: plain modes send from the file, TLS modes
// must fall back to the buffer; ASCII and a send limit take the buffer too.
// Byte counts and percent-done events follow the bytes either way, and an
// abort from PercentDone stops the upload with the session kept.
TEST_P(FtpVsftpd, UploadsStraightFromTheFile)
{
    // The switch is static and so shared by the whole process. The destructor turns it off even
    // when an ASSERT returns early, so later tests do not inherit it.
    struct FileRoad {
        FileRoad() { Socket2::s_sendFileOnLoopback = true; }
        ~FileRoad() { Socket2::s_sendFileOnLoopback = false; }
    } road;
    for (size_t size : {size_t(0), size_t(1), size_t(3 * 1024 * 1024 + 17)}) {
        SCOPED_TRACE(size);
        std::string data = ftpPattern(size);
        std::string name = "s" + std::to_string(size) + ".bin";
        writeWhole(local(name), data);
        ASSERT_TRUE(ftp.PutFile(local(name).c_str(), name.c_str())) << ftp.lastErrorText();
        EXPECT_TRUE(readWhole(remote(name)) == data);
        EXPECT_EQ(ftp.get_AsyncBytesSent64(), (long long)size);
    }
    std::string data = ftpPattern(2 * 1024 * 1024 + 5);
    writeWhole(local("u.bin"), data);
    writeWhole(remote("u.bin"), data.substr(0, 700000));
    ftp.put_RestartNext(true);
    ASSERT_TRUE(ftp.PutFile(local("u.bin").c_str(), "u.bin")) << ftp.lastErrorText();
    EXPECT_TRUE(readWhole(remote("u.bin")) == data);
    // The count covers this transfer alone: 2097157 - 700000 = 1397157 bytes, not the size of the
    // finished file.
    EXPECT_EQ(ftp.get_AsyncBytesSent64(), (long long)(data.size() - 700000));
    writeWhole(local("tail.bin"), "-tail");
    // No restart flag here, so all 5 bytes are added however long the remote file already is.
    ASSERT_TRUE(ftp.AppendFile(local("tail.bin").c_str(), "u.bin")) << ftp.lastErrorText();
    EXPECT_TRUE(readWhole(remote("u.bin")) == data + "-tail");

    ftp.put_BandwidthThrottleUp(50000000);
    ASSERT_TRUE(ftp.PutFile(local("u.bin").c_str(), "limited.bin")) << ftp.lastErrorText();
    EXPECT_TRUE(readWhole(remote("limited.bin")) == data);
    // Lifted again, as a limit left on would keep the later uploads off the file road.
    ftp.put_BandwidthThrottleUp(0);

    writeWhole(local("t.txt"), "a\r\nb\r\n");
    ASSERT_TRUE(ftp.SetTypeAscii());
    ASSERT_TRUE(ftp.PutFile(local("t.txt").c_str(), "t.txt")) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("t.txt")), "a\nb\n");
    // Back to binary for the same reason: ASCII uploads go through the buffer.
    ASSERT_TRUE(ftp.SetTypeBinary());

    // The same chunk events from either road; percent done (which follows
    // what each send call took) rises to 100 on both.
    UploadEvents events;
    ftp.put_EventCallbackObject(&events);
    std::vector<std::string> chunks;
    // The file road comes first because its chunk texts are kept as the expected value for the
    // buffer road.
    for (bool fileRoad : {true, false}) {
        SCOPED_TRACE(fileRoad ? "file road" : "buffer road");
        Socket2::s_sendFileOnLoopback = fileRoad;
        events.clear();
        ASSERT_TRUE(ftp.PutFile(local("u.bin").c_str(), "p.bin")) << ftp.lastErrorText();
        ASSERT_FALSE(events.percents.empty());
        // Equal neighbours pass, so a percentage may be reported twice but may not fall.
        EXPECT_TRUE(std::is_sorted(events.percents.begin(), events.percents.end()));
        EXPECT_EQ(events.percents.back(), 100);
        ASSERT_FALSE(events.chunks.empty());
        EXPECT_EQ(events.chunks.front(), "65536 bytes");
        EXPECT_EQ(events.chunks.back(), "Finished, success=1");
        if (fileRoad)
            chunks = events.chunks;
        else
            EXPECT_EQ(events.chunks, chunks);
    }
    Socket2::s_sendFileOnLoopback = true;

    // At 64 MB, 5 percent is about 3.3 MB, which leaves most of the file unsent when the abort is
    // asked for.
    std::string big = ftpPattern(64 * 1024 * 1024);
    writeWhole(local("big.bin"), big);
    events.clear();
    events.abortAt = 5;
    EXPECT_FALSE(ftp.PutFile(local("big.bin").c_str(), "aborted.bin"));
    EXPECT_NE(std::string(ftp.lastErrorText()).find("aborted"), std::string::npos) << ftp.lastErrorText();
    EXPECT_LT(ftp.get_AsyncBytesSent64(), (long long)big.size());
    // The client belongs to the fixture and outlives the local events object, so the pointer is
    // taken back before this scope ends.
    ftp.put_EventCallbackObject(nullptr);
    EXPECT_TRUE(ftp.Noop()) << ftp.lastErrorText();
}

// The name becomes the end of the test's name, so it must be unique and made of letters, digits or
// underscores. A new row runs the whole suite once more.
const ModeCase kModes[] = {
    {"PlainPassive", FtpsMode::Plain, true, false},
    {"PlainEpsv", FtpsMode::Plain, true, true},
    {"PlainActive", FtpsMode::Plain, false, false},
    {"ExplicitPassive", FtpsMode::Explicit, true, false},
    {"ExplicitActive", FtpsMode::Explicit, false, false},
    {"ImplicitPassive", FtpsMode::Implicit, true, false},
};

// Yields names such as Modes/FtpVsftpd.ResumeBothWays/PlainEpsv, which can be picked with a test
// filter.
INSTANTIATE_TEST_SUITE_P(Modes, FtpVsftpd, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

}  // namespace
