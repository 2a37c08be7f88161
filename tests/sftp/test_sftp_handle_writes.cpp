// Writes through handles and the size and time queries around them, against
// OpenSSH's sftp-server: the first sequential write through a fresh handle
// goes after what the file holds, later ones after the last write; the size
// as text of a missing file; setting one time of a version-3 file keeps the
// other one.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

class SftpHandleWritesTest : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

DataBuffer bytesOf(const std::string& s)
{
    DataBuffer b;
    b.append(s.data(), (unsigned)s.size());
    return b;
}

// One write through the handle: sequential (offset -1) or at an offset, as
// bytes or as utf-8 text.
struct Write {
    long long offset;
    std::string data;
    bool text;
};

struct WriteCase {
    const char* name;
    const char* disposition;
    std::vector<Write> writes;
    std::string expected;  // "@" stands for the file's first 1000 bytes
};

}  // namespace

TEST_F(SftpHandleWritesTest, SequentialWritesStartAtTheFileSize)
{
    const std::string base = randomBytes(1000, 5);
    const std::vector<WriteCase> cases = {
        { "a fresh handle appends, the next write follows", "openExisting",
          { { -1, "0123456789", false }, { -1, "abcdefghij", false } }, "@0123456789abcdefghij" },
        { "text appends like bytes", "openExisting", { { -1, "caf\xc3\xa9", true }, { -1, "!", true } },
          "@caf\xc3\xa9!" },
        { "a write at an offset sets where the next one goes", "openExisting",
          { { 0, "XY", false }, { -1, "z", false } }, "XYz" + base.substr(3) },
        { "a truncated file starts at 0", "createTruncate", { { -1, "new", false }, { -1, "er", true } },
          "newer" },
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = m_s.path("w");
        writeFile(p, base);
        XString h;
        ASSERT_TRUE(open(h, p, "writeOnly", c.disposition));
        for (const Write& w : c.writes) {
            DataBuffer b = bytesOf(w.data);
            bool ok;
            if (w.text)
                ok = w.offset < 0 ? sftp->WriteFileText(h, X("utf-8"), X(w.data), nullptr)
                                  : sftp->WriteFileText64(h, w.offset, X("utf-8"), X(w.data), nullptr);
            else
                ok = w.offset < 0 ? sftp->WriteFileBytes(h, b, nullptr)
                                  : sftp->WriteFileBytes32(h, (int)w.offset, b, nullptr);
            ASSERT_TRUE(ok) << log();
        }
        ASSERT_TRUE(sftp->CloseHandle(h, nullptr));
        std::string want = c.expected;
        if (!want.empty() && want[0] == '@')
            want = base + want.substr(1);
        EXPECT_EQ(readFile(p), want);
    }

    // An empty write changes nothing and succeeds.
    const std::string p = m_s.path("empty");
    writeFile(p, "keep");
    XString h;
    ASSERT_TRUE(open(h, p, "writeOnly", "openExisting"));
    DataBuffer none;
    EXPECT_TRUE(sftp->WriteFileBytes(h, none, nullptr)) << log();
    ASSERT_TRUE(sftp->CloseHandle(h, nullptr));
    EXPECT_EQ(readFile(p), "keep");
}

TEST_F(SftpHandleWritesTest, SizeTextOfAMissingFileIsMinusOne)
{
    const std::string p = m_s.path("sized");
    writeFile(p, randomBytes(4321, 3));
    XString out;
    EXPECT_TRUE(sftp->GetFileSizeStr(X(p), true, false, out, nullptr)) << log();
    EXPECT_STREQ(out.getUtf8(), "4321");
    EXPECT_FALSE(sftp->GetFileSizeStr(X(m_s.path("missing")), true, false, out, nullptr));
    EXPECT_STREQ(out.getUtf8(), "-1");
    EXPECT_NE(log().find("No such file"), std::string::npos) << log();
}

// ACMODTIME carries both times: each setter sends the other time as the
// server has it, so setting one never moves the other.
TEST_F(SftpHandleWritesTest, Version3TimeSettersKeepTheOtherTime)
{
    ASSERT_EQ(sftp->get_ProtocolVersion(), 3);
    const std::string p = m_s.path("t");
    writeFile(p, "times");
    struct utimbuf t = { (time_t)1100000000, (time_t)1200000000 };
    ASSERT_EQ(::utime(p.c_str(), &t), 0);
    struct stat st;

    ASSERT_TRUE(sftp->setFileTimeUnix(32, X(p), false, 1300000000, nullptr, "SetLastModifiedTime")) << log();
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ((long)st.st_mtime, 1300000000L);
    EXPECT_EQ((long)st.st_atime, 1100000000L) << "the access time stays";

    ASSERT_TRUE(sftp->setFileTimeUnix(8, X(p), false, 1000000000, nullptr, "SetLastAccessTime")) << log();
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ((long)st.st_atime, 1000000000L);
    EXPECT_EQ((long)st.st_mtime, 1300000000L) << "the modification time stays";

    // Through a handle (FSTAT, then FSETSTAT).
    XString h;
    ASSERT_TRUE(open(h, p, "readWrite", "openExisting"));
    ASSERT_TRUE(sftp->setFileTimeUnix(8, h, true, 900000000, nullptr, "SetLastAccessTime")) << log();
    ASSERT_TRUE(sftp->CloseHandle(h, nullptr));
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ((long)st.st_atime, 900000000L);
    EXPECT_EQ((long)st.st_mtime, 1300000000L);
}
