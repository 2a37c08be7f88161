// The SCP client against OpenSSH's sshd on 127.0.0.1 (its scp on the server
// side; the server's files are local paths): single files, texts and bytes
// both ways, the times and modes a download keeps beside OpenSSH's scp -p,
// failures and what they leave, 100 transfers on one session under
// MaxSessions 10, and remote paths that hold shell characters.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ScpTestSupport.h"

using namespace scp_test;
using vorn_test::SshdPeer;

namespace {

class ScpTest : public ScpFixture {
protected:
    static void SetUpTestSuite() { startSshd({ "MaxSessions 10" }); }
    static void TearDownTestSuite() { stopSshd(); }
};

}  // namespace

TEST_F(ScpTest, SingleFilesBothWays)
{
    ASSERT_EQ(::mkdir(m_s.path("remote").c_str(), 0755), 0);
    struct File {
        const char* name;
        std::string bytes;
        int mode;
        long mtime;
    } files[] = {
        { "empty", "", 0600, 1500000000 },
        { "text.txt", "one line\n", 0644, 1600000000 },
        { "random.bin", randomBytes(3 * 1024 * 1024 + 7, 1), 0750, 1700000000 },
    };
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::string local = m_s.path(std::string("up-") + f.name);
        const std::string remote = m_s.path(std::string("remote/") + f.name);
        writeFile(local, f.bytes, f.mode, f.mtime);
        InfoRecorder progress;
        ASSERT_TRUE(scp->UploadFile(X(local), X(remote), &progress)) << logOf(*scp);
        EXPECT_EQ(readFile(remote), f.bytes);
        if (!f.bytes.empty()) {
            EXPECT_EQ(progress.lastPercent, 100);
        }
        // The T line sets the server's copy's modification time.
        struct stat st;
        ASSERT_EQ(::stat(remote.c_str(), &st), 0);
        EXPECT_EQ((long)st.st_mtime, f.mtime);

        // Down again: content, mode and modification time as OpenSSH's
        // scp -p leaves them.
        const std::string down = m_s.path(std::string("down-") + f.name);
        ASSERT_TRUE(scp->DownloadFile(X(remote), X(down), &progress)) << logOf(*scp);
        EXPECT_EQ(readFile(down), f.bytes);
        const std::string ref = m_s.path(std::string("ref-") + f.name);
        ASSERT_TRUE(reference("-p " + remoteSpec(remote) + " '" + ref + "'"));
        EXPECT_EQ(modeAndTime(down), modeAndTime(ref));
        EXPECT_EQ(modeAndTime(down), modeAndTime(remote));
    }
}

TEST_F(ScpTest, InMemoryTransfers)
{
    const std::string remote = m_s.path("mem.txt");
    XString text;
    text.setFromUtf8("caf\xc3\xa9 \xe2\x82\xac\n");
    ASSERT_TRUE(scp->UploadString(X(remote), text, X("iso-8859-15"), nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(remote), "caf\xe9 \xa4\n");
    XString back;
    ASSERT_TRUE(scp->DownloadString(X(remote), X("iso-8859-15"), back, nullptr)) << logOf(*scp);
    EXPECT_STREQ(back.getUtf8(), "caf\xc3\xa9 \xe2\x82\xac\n");

    DataBuffer bytes;
    std::string raw = randomBytes(100000, 2);
    bytes.append(raw.data(), (unsigned)raw.size());
    ASSERT_TRUE(scp->UploadBinary(X(remote), bytes, nullptr));
    EXPECT_EQ(bytes.getSize(), raw.size());  // the caller's bytes stay
    EXPECT_EQ(readFile(remote), raw);
    DataBuffer got;
    got.append("old", 3);
    ASSERT_TRUE(scp->DownloadBinary(X(remote), got, nullptr)) << logOf(*scp);
    EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), raw);

    DataBuffer none;
    ASSERT_TRUE(scp->UploadBinary(X(remote), none, nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(remote), "");
    ASSERT_TRUE(scp->DownloadBinary(X(remote), got, nullptr));
    EXPECT_EQ(got.getSize(), 0u);

    ASSERT_TRUE(scp->UploadBinaryEncoded(X(remote), X("48656c6c6f00ff"), X("hex"), nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(remote), std::string("Hello\0\xff", 7));
    XString b64;
    ASSERT_TRUE(scp->DownloadBinaryEncoded(X(remote), X("base64"), b64, nullptr)) << logOf(*scp);
    EXPECT_STREQ(b64.getUtf8(), "SGVsbG8A/w==");
}

TEST_F(ScpTest, FailuresAndWhatTheyLeave)
{
    ClsScp* alone = ClsScp::createNewCls();
    DataBuffer d;
    EXPECT_FALSE(alone->DownloadBinary(X(m_s.path("x")), d, nullptr));
    EXPECT_NE(logOf(*alone).find("No SSH object has been set.  Must call UseSsh first."), std::string::npos);
    alone->deleteSelf();

    // A missing remote file: the server's message is logged and a local
    // file of the same name keeps its content.
    const std::string local = m_s.path("keep.txt");
    writeFile(local, "precious");
    EXPECT_FALSE(scp->DownloadFile(X(m_s.path("missing")), X(local), nullptr));
    EXPECT_NE(logOf(*scp).find("errorResponse"), std::string::npos) << logOf(*scp);
    EXPECT_NE(logOf(*scp).find("No such file or directory"), std::string::npos) << logOf(*scp);
    EXPECT_EQ(readFile(local), "precious");
    // A directory is no file to download.
    ASSERT_EQ(::mkdir(m_s.path("adir").c_str(), 0755), 0);
    EXPECT_FALSE(scp->DownloadFile(X(m_s.path("adir")), X(local), nullptr));
    EXPECT_EQ(readFile(local), "precious");
    d.append("stale", 5);
    EXPECT_FALSE(scp->DownloadBinary(X(m_s.path("missing")), d, nullptr));
    EXPECT_EQ(d.getSize(), 0u);

    // Uploads the server refuses: an empty name, a missing directory.
    DataBuffer bytes;
    bytes.append("x", 1);
    EXPECT_FALSE(scp->UploadBinary(X(m_s.path("adir/")), bytes, nullptr));
    EXPECT_NE(logOf(*scp).find("scpError"), std::string::npos) << logOf(*scp);
    EXPECT_FALSE(scp->UploadBinary(X(m_s.path("no/such/dir/f")), bytes, nullptr));
    EXPECT_FALSE(scp->UploadFile(X(m_s.path("no-local-file")), X(m_s.path("f")), nullptr));
    EXPECT_FALSE(exists(m_s.path("f")));
    // The session is still good for the next transfer.
    ASSERT_TRUE(scp->UploadBinary(X(m_s.path("f")), bytes, nullptr)) << logOf(*scp);
    EXPECT_TRUE(ssh->get_IsConnected());
}

// Each transfer ends its channel: a hundred of them, some failing, fit in a
// session that sshd allows ten at a time.
TEST_F(ScpTest, HundredTransfersOnOneSession)
{
    DataBuffer bytes;
    bytes.append("payload", 7);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::string remote = m_s.path("f" + std::to_string(i % 7));
        if (i % 10 == 9) {
            DataBuffer out;
            EXPECT_FALSE(scp->DownloadBinary(X(m_s.path("missing")), out, nullptr));
        }
        else if (i % 2 == 0) {
            ASSERT_TRUE(scp->UploadBinary(X(remote), bytes, nullptr)) << logOf(*scp);
        }
        else {
            XString text;
            ASSERT_TRUE(scp->DownloadString(X(m_s.path("f" + std::to_string((i - 1) % 7))), X("utf-8"), text,
                                            nullptr))
                << logOf(*scp);
            EXPECT_STREQ(text.getUtf8(), "payload");
        }
    }
    EXPECT_EQ(ssh->get_NumOpenChannels(), 0);
}

// The remote path reaches the server's shell as one word: blanks, quotes,
// "$(...)", ";" and a leading "-" name the file they spell, and run
// nothing.
TEST_F(ScpTest, RemotePathsAreOneShellWord)
{
    const std::string dir = m_s.path("names");
    ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
    const char* names[] = { "two words.txt", "it's", "$(touch pwned)", "`touch pwned`", "a;touch pwned",
                            "-rf", "*", "back\\slash" };
    DataBuffer bytes;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        bytes.clear();
        bytes.append(name, (unsigned)std::strlen(name));
        ASSERT_TRUE(scp->UploadBinary(X(dir + "/" + name), bytes, nullptr)) << logOf(*scp);
        EXPECT_EQ(readFile(dir + "/" + name), name);
        DataBuffer back;
        ASSERT_TRUE(scp->DownloadBinary(X(dir + "/" + name), back, nullptr)) << logOf(*scp);
        EXPECT_EQ(std::string((const char*)back.getData2(), back.getSize()), name);
    }
    EXPECT_FALSE(exists(dir + "/pwned"));
    EXPECT_FALSE(exists(std::string(std::getenv("HOME") ? std::getenv("HOME") : "/") + "/pwned"));

    // "~/" still names the home directory.
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    std::string tmpl = std::string(home) + "/vn-scp-home-XXXXXX";
    ASSERT_NE(::mkdtemp(&tmpl[0]), nullptr);
    const std::string rel = tmpl.substr(std::string(home).size() + 1);
    bytes.clear();
    bytes.append("home", 4);
    bool ok = scp->UploadBinary(X("~/" + rel + "/h"), bytes, nullptr);
    std::string inHome = readFile(tmpl + "/h");
    vorntest::removeTree(tmpl);
    ASSERT_TRUE(ok) << logOf(*scp);
    EXPECT_EQ(inHome, "home");
}
