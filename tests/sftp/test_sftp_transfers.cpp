// The SFTP object against OpenSSH's sftp-server behind the test sshd:
// connecting and the version it offers, the checks before a connection and
// before InitializeSftp, files of every size uploaded and downloaded byte for
// byte, resumed transfers, reads and writes through handles, and several
// operations on one connection after a failed one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "SftpTestSupport.h"
#include "frame/ProgressEvent.h"

using namespace sftp_test;

namespace {

class SftpTest : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

// Counts progress and can abort once a number of percent is reached.
class Progress : public ProgressEvent {
public:
    void pevPercentDone(int pct, bool& abort) override
    {
        last = pct;
        if (abortAt >= 0 && pct >= abortAt)
            abort = true;
    }
    int last = -1;
    int abortAt = -1;
};

}  // namespace

TEST_F(SftpTest, VersionAndSessionLog)
{
    EXPECT_EQ(sftp->get_ProtocolVersion(), 3);
    std::string l = log();
    EXPECT_NE(l.find("extensionName"), std::string::npos) << l;
    XString fp;
    sftp->get_HostKeyFingerprint(fp);
    EXPECT_FALSE(fp.isEmpty());

    // Asking for version 6 gets what OpenSSH speaks.
    SftpRef v6;
    v6->put_ForceV3(false);
    v6->put_KeepSessionLog(true);
    std::string why;
    ASSERT_TRUE(openSftp(*v6, s_sshd->port(), s_keyText, &why)) << why;
    EXPECT_EQ(v6->get_ProtocolVersion(), 3);
    XString slog;
    v6->get_SessionLog(slog);
    EXPECT_NE(std::string(slog.getUtf8()).find("SFTP> Sending SSH_FXP_INIT"), std::string::npos);
    EXPECT_NE(std::string(slog.getUtf8()).find("SFTP< Received SSH_FXP_VERSION"), std::string::npos);
    v6->Disconnect();
    v6->get_SessionLog(slog);
    EXPECT_NE(std::string(slog.getUtf8()).find("SFTP> Sending SSH_FXP_INIT"), std::string::npos)
        << "the log of the dropped connection stays";
}

TEST_F(SftpTest, ChecksBeforeConnectAndInitialize)
{
    SftpRef fresh;
    XString h;
    EXPECT_FALSE(fresh->OpenFile(X(m_s.path("x")), X("readOnly"), X("openExisting"), h, nullptr));
    EXPECT_NE(logOf(*fresh).find("Must first connect to the SSH server."), std::string::npos);
    EXPECT_FALSE(fresh->InitializeSftp(nullptr));

    ClsSshKey* key = ClsSshKey::createNewCls();
    ASSERT_TRUE(key->FromOpenSshPrivateKey(X(s_keyText)));
    ASSERT_TRUE(fresh->Connect(X("sftp://127.0.0.1"), s_sshd->port(), nullptr)) << logOf(*fresh);
    EXPECT_FALSE(fresh->InitializeSftp(nullptr)) << "not authenticated";
    ASSERT_TRUE(fresh->AuthenticatePk(X(vorn_test::SshdPeer::user()), *key, nullptr));
    EXPECT_FALSE(fresh->AuthenticatePk(X(vorn_test::SshdPeer::user()), *key, nullptr));
    EXPECT_EQ(fresh->get_AuthFailReason(), 6);
    EXPECT_FALSE(fresh->DownloadFileByName(X(m_s.path("x")), X(m_s.path("y")), nullptr));
    EXPECT_NE(logOf(*fresh).find("Must first have an open SFTP channel"), std::string::npos);
    EXPECT_TRUE(fresh->InitializeSftp(nullptr)) << logOf(*fresh);

    // A key object with only the public key is refused before any request.
    ClsSshKey* pub = ClsSshKey::createNewCls();
    XString line;
    key->ToOpenSshPublicKey(line);
    ASSERT_TRUE(pub->FromOpenSshPublicKey(line));
    SftpRef other;
    ASSERT_TRUE(other->Connect(X("127.0.0.1"), s_sshd->port(), nullptr));
    EXPECT_FALSE(other->AuthenticatePk(X(vorn_test::SshdPeer::user()), *pub, nullptr));
    EXPECT_EQ(other->get_AuthFailReason(), 2);
    EXPECT_NE(logOf(*other).find("Requires a private key, not a public key."), std::string::npos);
    key->deleteSelf();
    pub->deleteSelf();
}

// Sizes around the read and write chunks and the channel packet.
TEST_F(SftpTest, FilesOfEverySizeBothWays)
{
    const size_t sizes[] = { 0, 1, 31999, 32000, 32767, 32768, 65535, 65536 + 7, 1000003, 5 * 1024 * 1024 + 11 };
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        const std::string bytes = randomBytes(n, (unsigned)n + 1);
        const std::string local = m_s.path("up" + std::to_string(n));
        const std::string remote = m_s.path("remote" + std::to_string(n));
        const std::string back = m_s.path("down" + std::to_string(n));
        writeFile(local, bytes);
        ASSERT_TRUE(sftp->UploadFileByName(X(remote), X(local), nullptr)) << log();
        EXPECT_EQ(readFile(remote), bytes);
        ASSERT_TRUE(sftp->DownloadFileByName(X(remote), X(back), nullptr)) << log();
        EXPECT_EQ(readFile(back), bytes);
        EXPECT_EQ(sftp->GetFileSize64(X(remote), true, false, nullptr), (int64_t)n);
    }
}

TEST_F(SftpTest, ProgressAndPreservedDates)
{
    const std::string bytes = randomBytes(400000, 3);
    writeFile(m_s.path("src"), bytes, 0640, 1400000000);
    sftp->put_PreserveDate(true);
    Progress p;
    ASSERT_TRUE(sftp->UploadFileByName(X(m_s.path("dst")), X(m_s.path("src")), &p)) << log();
    EXPECT_EQ(p.last, 100);
    EXPECT_EQ(modeAndTime(m_s.path("dst")).substr(10), "mtime 1400000000");
    Progress d;
    ASSERT_TRUE(sftp->DownloadFileByName(X(m_s.path("dst")), X(m_s.path("back")), &d)) << log();
    EXPECT_EQ(d.last, 100);
    EXPECT_EQ(readFile(m_s.path("back")), bytes);
    EXPECT_EQ(modeAndTime(m_s.path("back")).substr(10), "mtime 1400000000");
}

TEST_F(SftpTest, ResumedTransfers)
{
    const std::string bytes = randomBytes(300000, 9);
    writeFile(m_s.path("whole"), bytes);
    writeFile(m_s.path("part"), bytes.substr(0, 123457));
    ASSERT_TRUE(sftp->ResumeDownloadFileByName(X(m_s.path("whole")), X(m_s.path("part")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("part")), bytes);
    // A local file as long as the remote one is left alone.
    ASSERT_TRUE(sftp->ResumeDownloadFileByName(X(m_s.path("whole")), X(m_s.path("part")), nullptr));
    EXPECT_NE(log().find("Local file size is already equal or greater"), std::string::npos);
    // A missing local file is downloaded whole.
    ASSERT_TRUE(sftp->ResumeDownloadFileByName(X(m_s.path("whole")), X(m_s.path("new")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("new")), bytes);

    writeFile(m_s.path("rpart"), bytes.substr(0, 77777));
    ASSERT_TRUE(sftp->ResumeUploadFileByName(X(m_s.path("rpart")), X(m_s.path("whole")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("rpart")), bytes);
    ASSERT_TRUE(sftp->ResumeUploadFileByName(X(m_s.path("rnew")), X(m_s.path("whole")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("rnew")), bytes);
}

TEST_F(SftpTest, ReadsThroughAHandle)
{
    const std::string bytes = randomBytes(100, 5);
    writeFile(m_s.path("f"), bytes);
    // The wrong order of access and disposition is put right.
    XString h;
    ASSERT_TRUE(open(h, m_s.path("f"), "openExisting", "readOnly"));
    EXPECT_NE(log().find("passed in the wrong order"), std::string::npos);

    DataBuffer got;
    ASSERT_TRUE(sftp->ReadFileBytes(h, 30, got, nullptr)) << log();
    EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), bytes.substr(0, 30));
    EXPECT_FALSE(sftp->Eof(h));
    ASSERT_TRUE(sftp->ReadFileBytes(h, 1000, got, nullptr)) << log();
    EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), bytes.substr(30));
    EXPECT_EQ(sftp->LastReadNumBytes(h), 70);
    EXPECT_TRUE(sftp->Eof(h));
    EXPECT_FALSE(sftp->LastReadFailed(h));
    ASSERT_TRUE(sftp->ReadFileBytes(h, 10, got, nullptr));
    EXPECT_EQ(got.getSize(), 0u);
    EXPECT_NE(log().find("Already at end-of-file."), std::string::npos);

    ASSERT_TRUE(sftp->ReadFileBytes64(h, 90, 5, got, nullptr));
    EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), bytes.substr(90, 5));
    EXPECT_FALSE(sftp->ReadFileBytes64(h, -1, 5, got, nullptr));
    EXPECT_NE(log().find("Invalid offset"), std::string::npos);
    EXPECT_EQ(sftp->AccumulateBytes(h, 0, nullptr), 0);

    ASSERT_TRUE(sftp->DownloadFile(h, X(m_s.path("viaHandle")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("viaHandle")), bytes);
    XString text;
    ASSERT_TRUE(sftp->ReadFileText64(h, 0, 5, X("iso-8859-1"), text, nullptr));
    EXPECT_TRUE(sftp->CloseHandle(h, nullptr)) << log();
    EXPECT_TRUE(sftp->Eof(h)) << "an unknown handle reads as at its end";
    EXPECT_TRUE(sftp->LastReadFailed(h));
    EXPECT_FALSE(sftp->CloseHandle(h, nullptr)) << "closed already";
}

TEST_F(SftpTest, WritesThroughAHandle)
{
    XString h;
    ASSERT_TRUE(open(h, m_s.path("w"), "writeOnly", "createTruncate"));
    DataBuffer a, b;
    a.append("hello ", 6);
    b.append("world", 5);
    ASSERT_TRUE(sftp->WriteFileBytes(h, a, nullptr)) << log();
    ASSERT_TRUE(sftp->WriteFileBytes(h, b, nullptr)) << log();
    XString text;
    text.setFromUtf8("\xc3\xa9!");
    ASSERT_TRUE(sftp->WriteFileText(h, X("iso-8859-1"), text, nullptr));
    // A write at an offset moves the handle's next sequential write after it.
    ASSERT_TRUE(sftp->WriteFileBytes64(h, 0, b, nullptr));
    EXPECT_FALSE(sftp->LastReadFailed(h));
    // UploadFile through the handle goes on where the last write ended.
    writeFile(m_s.path("tail"), "[tail]");
    ASSERT_TRUE(sftp->UploadFile(h, X(m_s.path("tail")), nullptr)) << log();
    ASSERT_TRUE(sftp->CloseHandle(h, nullptr));
    EXPECT_EQ(readFile(m_s.path("w")), "world[tail]\xe9!");
}

// A failed operation leaves the connection usable and the next replies in
// step with their requests.
TEST_F(SftpTest, ManyOperationsAfterFailures)
{
    writeFile(m_s.path("ok"), "fine");
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(sftp->DownloadFileByName(X(m_s.path("missing")), X(m_s.path("never")), nullptr));
        EXPECT_EQ(sftp->GetFileSize64(X(m_s.path("missing")), true, false, nullptr), -1);
        EXPECT_EQ(sftp->GetFileSize64(X(m_s.path("ok")), true, false, nullptr), 4);
        ASSERT_TRUE(sftp->DownloadFileByName(X(m_s.path("ok")), X(m_s.path("copy")), nullptr)) << log();
        EXPECT_EQ(readFile(m_s.path("copy")), "fine");
    }
    EXPECT_FALSE(exists(m_s.path("never"))) << "no local file for a remote one that is missing";
}

// An abort in the middle of a download ends it with a failure, and the
// replies of the reads still outstanding do not reach the next operation.
TEST_F(SftpTest, AbortedDownloadLeavesTheChannelClean)
{
    const std::string bytes = randomBytes(3 * 1024 * 1024, 4);
    writeFile(m_s.path("big"), bytes);
    Progress p;
    p.abortAt = 10;
    EXPECT_FALSE(sftp->DownloadFileByName(X(m_s.path("big")), X(m_s.path("cut")), &p));
    EXPECT_NE(log().find("aborted"), std::string::npos) << log();
    EXPECT_EQ(sftp->GetFileSize64(X(m_s.path("big")), true, false, nullptr), (int64_t)bytes.size()) << log();
    ASSERT_TRUE(sftp->DownloadFileByName(X(m_s.path("big")), X(m_s.path("whole")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("whole")), bytes);
}
