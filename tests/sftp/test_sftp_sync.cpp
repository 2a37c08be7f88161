// SFTP tree synchronisation against OpenSSH's sftp-server: trees uploaded
// and downloaded match diff -r, each mode transfers what it names, the name
// filters pick files (never directories), SyncedFiles lists what moved, and
// mode 99 removes remote files missing locally.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "SftpTestSupport.h"

using namespace sftp_test;

namespace {

// Builds a small local tree, moves it through sftp with SyncTreeUpload or SyncTreeDownload, then
// compares both sides on disk. The server runs on this machine, so the remote side is a plain
// directory under m_s that a test can create, edit and read directly. One sshd serves the whole
// suite. Tests run their sync calls in sequence on the same two trees, so each step starts from
// the files and times the previous one left, and reordering them changes what a mode finds to do.
class SftpSyncTest : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }

    // The root must not exist yet and its parent must, since mkdir makes one level at a time.
    // Every file gets the same old time, 1500000000, so a test can make one file newer or older by
    // rewriting it alone. The tree includes an empty directory, an empty file and an upper-case
    // extension as edge cases.
    void makeTree(const std::string& root)
    {
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/sub").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/sub/deeper").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/empty").c_str(), 0755), 0);
        writeFile(root + "/a.txt", "alpha", 0644, 1500000000);
        writeFile(root + "/b.bin", randomBytes(70000, 3), 0644, 1500000000);
        writeFile(root + "/sub/c.csv", "1,2,3\n", 0644, 1500000000);
        writeFile(root + "/sub/deeper/d.TXT", randomBytes(1, 4), 0644, 1500000000);
        writeFile(root + "/sub/deeper/e.tmp", "", 0644, 1500000000);
    }
    // diff -r compares names and contents, not modes or times, so times need their own check. Its
    // error text goes into out as well. The paths are put in single quotes for the shell and must
    // hold none themselves.
    static bool sameTrees(const std::string& a, const std::string& b, std::string* out)
    {
        bool ok = false;
        *out = vorntest::runCommand("diff -r '" + a + "' '" + b + "' 2>&1", &ok);
        return ok;
    }
    // Covers the latest sync call only, so read it before starting the next one.
    std::string synced()
    {
        XString s;
        sftp->get_SyncedFiles(s);
        return s.getUtf8();
    }
};

}  // namespace

TEST_F(SftpSyncTest, TreesBothWaysMatchDiff)
{
    makeTree(m_s.path("local"));
    ASSERT_EQ(::mkdir(m_s.path("remote").c_str(), 0755), 0);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("local")), X(m_s.path("remote")), 0, true, nullptr)) << log();
    std::string diff;
    EXPECT_TRUE(sameTrees(m_s.path("local"), m_s.path("remote"), &diff)) << diff;
    std::string s = synced();
    // The added newlines make each item match a whole line; otherwise "sub" would be found inside
    // "sub/c.csv".
    for (const char* item : { "a.txt", "b.bin", "sub", "sub/c.csv", "sub/deeper", "sub/deeper/d.TXT", "empty" })
        EXPECT_NE(("\n" + s + "\n").find("\n" + std::string(item) + "\n"), std::string::npos) << item << "\n" << s;
    // The remote files take the local modification times.
    EXPECT_EQ(modeAndTime(m_s.path("remote/sub/c.csv")).substr(10), "mtime 1500000000");

    // Neither "back" nor "back/new" exists: a download makes the missing local levels, whereas an
    // upload needs its remote base to be there.
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("remote")), X(m_s.path("back/new")), 0, true, nullptr)) << log();
    EXPECT_TRUE(sameTrees(m_s.path("local"), m_s.path("back/new"), &diff)) << diff;

    // Without recursion only the top level moves.
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("remote")), X(m_s.path("flat")), 0, false, nullptr)) << log();
    EXPECT_TRUE(exists(m_s.path("flat/a.txt")));
    EXPECT_FALSE(exists(m_s.path("flat/sub/c.csv")));
}

TEST_F(SftpSyncTest, UploadModes)
{
    makeTree(m_s.path("l"));
    ASSERT_EQ(::mkdir(m_s.path("r").c_str(), 0755), 0);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("r")), 1, true, nullptr)) << log();
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("r")), 1, true, nullptr)) << log();
    EXPECT_EQ(synced().find(".txt"), std::string::npos) << "mode 1: everything is there";
    EXPECT_NE(log().find("numFilesUploaded: 0"), std::string::npos) << log();

    // Newer than the 1500000000 the first upload gave the remote copy, so mode 2 sends it; b.bin
    // has equal times and stays.
    writeFile(m_s.path("l/a.txt"), "alpha, newer", 0644, 1700000000);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("r")), 2, true, nullptr)) << log();
    EXPECT_NE(synced().find("a.txt"), std::string::npos);
    EXPECT_EQ(synced().find("b.bin"), std::string::npos);
    EXPECT_EQ(readFile(m_s.path("r/a.txt")), "alpha, newer");

    writeFile(m_s.path("l/new.txt"), "new", 0644, 1700000000);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("r")), 3, true, nullptr)) << log();
    EXPECT_FALSE(exists(m_s.path("r/new.txt"))) << "mode 3 takes only files the server has";

    // Mode 4: a size difference uploads, a date difference alone does not.
    writeFile(m_s.path("r/b.bin"), "short", 0644, 1000000000);
    // Six bytes, like the local "1,2,3\n", so only date and content differ and mode 4 leaves it
    // alone; b.bin above has 5 bytes against 70000.
    writeFile(m_s.path("r/sub/c.csv"), "9,9,9\n", 0644, 1000000000);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("r")), 4, true, nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("r/b.bin")), readFile(m_s.path("l/b.bin")));
    EXPECT_EQ(readFile(m_s.path("r/sub/c.csv")), "9,9,9\n");

    EXPECT_FALSE(sftp->SyncTreeUpload(X(m_s.path("l")), X(m_s.path("no-such")), 0, true, nullptr));
    EXPECT_NE(log().find("The remote base directory does not exist."), std::string::npos);
}

TEST_F(SftpSyncTest, DownloadModesAndRemoteRemoval)
{
    makeTree(m_s.path("r"));
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 1, true, nullptr)) << log();
    std::string diff;
    EXPECT_TRUE(sameTrees(m_s.path("r"), m_s.path("l"), &diff)) << diff;
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 1, true, nullptr));
    EXPECT_EQ(synced(), "") << "mode 1: nothing missing";

    writeFile(m_s.path("r/sub/c.csv"), "changed", 0644, 1800000000);
    // Despite its text this is 14 bytes against the 5 of the local "alpha". Its older date holds
    // it back in mode 2, and its size brings it over in mode 5.
    writeFile(m_s.path("r/a.txt"), "same size, old", 0644, 1000000000);
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 2, true, nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("l/sub/c.csv")), "changed");
    EXPECT_EQ(readFile(m_s.path("l/a.txt")), "alpha") << "older on the server: kept";
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 5, true, nullptr)) << log();
    EXPECT_EQ(readFile(m_s.path("l/a.txt")), "same size, old") << "mode 5: size differs";

    // Mode 4 is accepted for uploads but refused for downloads.
    EXPECT_FALSE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 4, true, nullptr));
    EXPECT_NE(log().find("Not a valid mode"), std::string::npos);

    ASSERT_EQ(::unlink(m_s.path("l/b.bin").c_str()), 0);
    // Mode 99 deletes on the server, even though it is a download call: b.bin goes because its
    // local copy was just unlinked, and SyncedFiles names it.
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 99, true, nullptr)) << log();
    EXPECT_FALSE(exists(m_s.path("r/b.bin")));
    EXPECT_TRUE(exists(m_s.path("r/a.txt")));
    EXPECT_NE(synced().find("b.bin"), std::string::npos);
}

TEST_F(SftpSyncTest, NameFiltersPickFilesNotDirectories)
{
    makeTree(m_s.path("r"));
    XString must, mustNot;
    // Patterns are separated by semicolons and ignore case: "*.txt" also takes d.TXT. A file
    // matching none of them, such as b.bin, is left out.
    must.setFromUtf8("*.txt; *.csv");
    mustNot.setFromUtf8("*.TMP");
    sftp->put_SyncMustMatch(must);
    sftp->put_SyncMustNotMatch(mustNot);
    ASSERT_TRUE(sftp->SyncTreeDownload(X(m_s.path("r")), X(m_s.path("l")), 0, true, nullptr)) << log();
    EXPECT_TRUE(exists(m_s.path("l/a.txt")));
    EXPECT_TRUE(exists(m_s.path("l/sub/c.csv")));
    EXPECT_TRUE(exists(m_s.path("l/sub/deeper/d.TXT")));
    EXPECT_FALSE(exists(m_s.path("l/b.bin")));
    EXPECT_FALSE(exists(m_s.path("l/sub/deeper/e.tmp")));
    EXPECT_TRUE(exists(m_s.path("l/empty"))) << "directories are not filtered";
}
