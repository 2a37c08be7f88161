// The SFTP object against a scripted server that misbehaves (a python
// server run by the test sshd as its sftp subsystem): short read replies,
// files shorter than their size, error statuses for reads and for the last
// writes, endless error replies, packet lengths out of range, and replies to
// requests never sent. Each transfer ends with the right result, nothing
// hangs, and the connection either stays in step or is closed cleanly.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

constexpr size_t kFileSize = 200000;

std::string content(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 7 + 3) & 0xFF);
    return s;
}

class SftpHostileTest : public SftpFixture {
protected:
    static void SetUpTestSuite()
    {
        s_modeDir = vorntest::makeTempDir("vn-sftp-peer");
        s_modeFile = s_modeDir + "/mode";
        setMode("normal");
        startSshd({ "Subsystem sftp /usr/bin/python3 " + std::string(VORN_SOURCE_DIR) +
                    "/tests/sftp/peers/fake_sftp_server.py " + s_modeFile + " " + s_modeDir + "/requests" });
    }
    static void TearDownTestSuite()
    {
        stopSshd();
        vorntest::removeTree(s_modeDir);
    }
    static void setMode(const std::string& mode)
    {
        std::ofstream(s_modeFile) << mode << "\n";
    }
    // A new session under the mode (the server reads it when it starts).
    void reconnect(const std::string& mode)
    {
        setMode(mode);
        sftp->Disconnect();
        std::string why;
        ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why;
    }

    static inline std::string s_modeDir, s_modeFile;
};

}  // namespace

// Servers that cap their reads answer every read short: the rest of each
// range is asked for again and the file arrives whole.
TEST_F(SftpHostileTest, ShortReadRepliesAreCompleted)
{
    reconnect("short");
    ASSERT_TRUE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("d")), content(kFileSize));
    XString h;
    ASSERT_TRUE(open(h, "/any", "readOnly", "openExisting"));
    DataBuffer got;
    ASSERT_TRUE(sftp->ReadFileBytes(h, 5000, got, nullptr)) << log();
    EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), content(5000));
    ASSERT_TRUE(sftp->DownloadFile(h, X(m_s.path("viaHandle")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("viaHandle")), content(kFileSize));
    EXPECT_TRUE(sftp->CloseHandle(h, nullptr));
}

// The lengths of the reads the server saw, in the order they came.
std::vector<unsigned> readLengths(const std::string& requestLog)
{
    std::vector<unsigned> out;
    std::istringstream in(requestLog);
    std::string word;
    unsigned long long offset = 0;
    unsigned length = 0;
    while (in >> word)
        if (word == "read" && in >> offset >> length)
            out.push_back(length);
    return out;
}

// Reads are as long as the engine's chunk, not cut to the channel's packet
// size (sshd's is 32768), and replies that come last first (reads answered
// in another order than asked) reach the file in file order: by name, and
// through a handle in pieces that end inside a reply.
TEST_F(SftpHostileTest, LongReadsAnsweredInAnyOrderArriveInFileOrder)
{
    for (const char* mode : { "normal", "reverse" }) {
        SCOPED_TRACE(mode);
        reconnect(mode);
        std::ofstream(s_modeDir + "/requests", std::ios::trunc).close();
        ASSERT_TRUE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr)) << log();
        EXPECT_EQ(readFile(m_s.path("d")), content(kFileSize));
        const std::vector<unsigned> want = { 65535, 65535, 65535, (unsigned)(kFileSize - 3 * 65535) };
        const std::string requests = readFile(s_modeDir + "/requests");
        EXPECT_EQ(readLengths(requests), want);
        if (std::string(mode) == "reverse") {
            EXPECT_NE(requests.find("reordered"), std::string::npos) << requests;
        }
        XString h;
        ASSERT_TRUE(open(h, "/any", "readOnly", "openExisting"));
        std::string got;
        for (int piece : { 150000, 30000, 30000 }) {
            DataBuffer b;
            ASSERT_TRUE(sftp->ReadFileBytes(h, piece, b, nullptr)) << log();
            got.append((const char*)b.getData2(), b.getSize());
        }
        EXPECT_EQ(got, content(kFileSize));
        EXPECT_TRUE(sftp->CloseHandle(h, nullptr)) << log();
    }
}

// A file that ends before the size the server gave, an error status in the
// middle of a read, and a server that answers every read with an error: each
// download fails, with a known size or reading to the end, and the next
// request on the connection gets its own answer.
TEST_F(SftpHostileTest, TruncatedAndFailedDownloadsFail)
{
    struct Case {
        const char* mode;
        const char* expectInLog;
    };
    const Case cases[] = {
        { "shortfile", "Num bytes sent to output was not equal" },
        { "errread", "statusCode" },
        { "endless", "statusCode" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        reconnect(c.mode);
        EXPECT_FALSE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr));
        EXPECT_NE(log().find(c.expectInLog), std::string::npos) << log();
        XString h;
        ASSERT_TRUE(open(h, "/any", "readOnly", "openExisting"));
        EXPECT_FALSE(sftp->DownloadFile(h, X(m_s.path("h")), nullptr)) << log();
        // The connection is still in step: a STAT gets its ATTRS.
        EXPECT_EQ(sftp->GetFileSize64(X("/other"), true, false, nullptr),
                  std::string(c.mode) == "endless" ? -1 : (int64_t)kFileSize)
            << log();
        EXPECT_TRUE(sftp->CloseHandle(h, nullptr)) << log();
    }
}

// A full disk on the last writes: the upload fails, also when the failing
// replies are only read after the last write was sent.
TEST_F(SftpHostileTest, FailedLastWritesFailTheUpload)
{
    const size_t sizes[] = { 40000, 1000000 };
    for (size_t n : sizes) {
        SCOPED_TRACE(n);
        std::ofstream(s_modeFile + ".size") << n;
        reconnect("writefail");
        writeFile(m_s.path("up"), content(n));
        EXPECT_FALSE(sftp->UploadFileByName(X("/up"), X(m_s.path("up")), nullptr));
        EXPECT_NE(log().find("No space left on device"), std::string::npos) << log();
        EXPECT_GE(sftp->GetFileSize64(X("/up"), true, false, nullptr), 0) << "the connection stays in step";
    }
}

// Length fields no server may send: refused at once (no 2 GiB buffer, no
// wait for bytes that never come) and the connection closed.
TEST_F(SftpHostileTest, PacketLengthsOutOfRangeAreRefused)
{
    const char* modes[] = { "hugelen", "tinylen" };
    for (const char* mode : modes) {
        SCOPED_TRACE(mode);
        reconnect(mode);
        if (std::string(mode) == "hugelen")
            EXPECT_FALSE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr));
        else
            EXPECT_EQ(sftp->GetFileSize64(X("/any"), true, false, nullptr), -1);
        EXPECT_NE(log().find("Invalid SFTP packet length."), std::string::npos) << log();
        XString h;
        EXPECT_FALSE(sftp->OpenFile(X("/any"), X("readOnly"), X("openExisting"), h, nullptr));
        EXPECT_NE(log().find("Must first connect"), std::string::npos) << log();
    }
}

// Replies to request ids never sent are dropped; every operation still gets
// its own answer.
TEST_F(SftpHostileTest, RepliesToOtherRequestsAreDropped)
{
    reconnect("foreign");
    EXPECT_EQ(sftp->GetFileSize64(X("/any"), true, false, nullptr), (int64_t)kFileSize) << log();
    EXPECT_NE(log().find("Dropped a reply to another request."), std::string::npos) << log();
    ASSERT_TRUE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("d")), content(kFileSize));
    writeFile(m_s.path("up"), content(100000));
    ASSERT_TRUE(sftp->UploadFileByName(X("/up"), X(m_s.path("up")), nullptr)) << log();
    XString path;
    ASSERT_TRUE(sftp->RealPath(X("."), X(""), path, nullptr)) << log();
    EXPECT_STREQ(path.getUtf8(), "/fake");
}

// A listing whose names would leave the directory ("../x", "a/b", "..", a
// backslash): a tree download writes only the plain file, inside its root.
TEST_F(SftpHostileTest, ListedNamesStayInsideTheTarget)
{
    reconnect("evilnames");
    const std::string root = m_s.path("in/target");
    ASSERT_TRUE(sftp->SyncTreeDownload(X("/remote"), X(root), 0, true, nullptr)) << log();
    EXPECT_EQ(readFile(root + "/ok.txt"), content(kFileSize));
    EXPECT_FALSE(exists(m_s.path("in/escape.txt")));
    EXPECT_FALSE(exists(root + "/a"));
    EXPECT_FALSE(exists(m_s.path("in/up.txt")));
    XString synced;
    sftp->get_SyncedFiles(synced);
    EXPECT_STREQ(synced.getUtf8(), "ok.txt");
}

// The versions a server offers: 6 with its ATTRS layout, its open words and
// the "filename-charset" extension; 2 is used as 3.
TEST_F(SftpHostileTest, ProtocolVersionsTheServerOffers)
{
    setMode("v6");
    sftp->Disconnect();
    sftp->put_ForceV3(false);
    std::string why;
    ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why;
    EXPECT_EQ(sftp->get_ProtocolVersion(), 6);
    XString cs;
    sftp->get_FilenameCharset(cs);
    EXPECT_STREQ(cs.getUtf8(), "iso-8859-1");
    EXPECT_EQ(sftp->GetFileSize64(X("/any"), true, false, nullptr), (int64_t)kFileSize) << log();
    EXPECT_EQ(sftp->getFileTimeUnix(32, X("/any"), true, false, nullptr, "GetFileLastModified"), 1234567890);
    EXPECT_EQ(sftp->GetFilePermissions(X("/any"), true, false, nullptr), 0100640);
    ASSERT_TRUE(sftp->DownloadFileByName(X("/any"), X(m_s.path("d")), nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("d")), content(kFileSize));
    XString h;
    ASSERT_TRUE(open(h, "/caf\xc3\xa9", "writeOnly", "createTruncate appendData"));
    EXPECT_TRUE(sftp->CloseHandle(h, nullptr));
    // Access 0x102 and flags 0x9, the name in the server's charset.
    EXPECT_NE(readFile(s_modeDir + "/requests").find("open 2f636166e9 access 102 flags 9"), std::string::npos)
        << readFile(s_modeDir + "/requests");

    setMode("v2");
    sftp->Disconnect();
    ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why;
    EXPECT_EQ(sftp->get_ProtocolVersion(), 3);
    EXPECT_NE(log().find("Forcing version to 3."), std::string::npos) << log();
}
