// SyncTreeUpload of a tree holding every kind of entry and name a Unix
// file system has (tests/support/LocalTree.h) to OpenSSH's sftp-server, in
// every mode, with the unreadable entries readable and with their modes
// binding: every file and folder arrives under its own bytes (SFTP names
// are bytes: CR, LF, backslash, "*", 0xff and the rest), nothing is read
// through a link, what is left out is named with its path and reason, the
// call then returns false, and no upload leaves group- or world-writable
// or set-id bits on the server.
#include <gtest/gtest.h>

#include <string>

#include "LocalTree.h"
#include "SftpTestSupport.h"

using namespace sftp_test;
using vorn_test::LocalTree;

namespace {

class SftpLocalTrees : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

}  // namespace

TEST_F(SftpLocalTrees, EveryModeSendsTheTreeAsItIsAndNamesWhatItLeavesOut)
{
    LocalTree tree;
    bool bound = vorn_test::eachModeBoundAndNot(
        m_s.dir(),
        [&](int mode, const std::string& remote) {
            return sftp->SyncTreeUpload(X(tree.root()), X(remote), mode, true, nullptr);
        },
        [&](int mode, bool bind, const std::string& remote, bool ok) {
            vorn_test::checkDelivery(tree, remote, ok, log(), tree.expected("", bind),
                                     tree.leftOut("", nullptr, bind), mode);
        });
    if (!bound)
        GTEST_SKIP() << "this process cannot make file modes bind itself";
}

TEST_F(SftpLocalTrees, ATreeOfFilesAndFoldersAloneSucceeds)
{
    const std::string local = m_s.path("plain"), remote = m_s.path("remote");
    ASSERT_EQ(::mkdir(local.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((local + "/a\\b").c_str(), 0777), 0);
    writeFile(local + "/a\\b/x?y*z|.txt", "inner", 0666);
    writeFile(local + "/ff\xff", "ff", 04755);
    ASSERT_EQ(::mkdir(remote.c_str(), 0755), 0);
    ASSERT_TRUE(sftp->SyncTreeUpload(X(local), X(remote), 0, true, nullptr)) << log();
    EXPECT_EQ(readFile(remote + "/a\\b/x?y*z|.txt"), "inner");
    EXPECT_EQ(readFile(remote + "/ff\xff"), "ff");
    EXPECT_EQ(vorn_test::looseModes(remote), std::vector<std::string>{});
    EXPECT_EQ(log().find("Left out"), std::string::npos) << log();
}

TEST_F(SftpLocalTrees, AFolderTheServerDoesNotMakeIsNamed)
{
    const std::string local = m_s.path("taken"), remote = m_s.path("taken-remote");
    vorn_test::foldersTakenOnServer(local, remote);
    bool ok = sftp->SyncTreeUpload(X(local), X(remote), 0, true, nullptr);
    vorn_test::checkFoldersTakenOnServer(local, remote, ok, log());
    // The file below the folder not made is refused by name as well.
    EXPECT_NE(log().find("localPath: \"" + local + "/full/x.txt\""), std::string::npos) << log();
}
