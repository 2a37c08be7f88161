// SyncTreeUpload of a tree holding every kind of entry and name a Unix
// file system has (tests/support/LocalTree.h) to OpenSSH's scp sink, in
// every mode, with the unreadable entries readable and with their modes
// binding: every file and folder arrives under its own bytes, except the
// names holding LF, which ends an SCP line; those, the links (never
// followed), FIFOs, sockets, devices and unreadable entries are named with
// their path and reason; the call then returns false; the server's umask
// decides the modes (no group or world write, no set-id bit arrives) and
// the files keep their times.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "LocalTree.h"
#include "ScpTestSupport.h"

using namespace scp_test;
using vorn_test::LocalTree;

namespace {

class ScpLocalTrees : public ScpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

std::string lfRule(const std::string&) { return "holds a line feed, which ends an SCP protocol line"; }


}  // namespace

TEST_F(ScpLocalTrees, EveryModeSendsTheTreeAsItIsAndNamesWhatItLeavesOut)
{
    LocalTree tree;
    bool bound = vorn_test::eachModeBoundAndNot(
        m_s.dir(),
        [&](int mode, const std::string& remote) {
            return scp->SyncTreeUpload(X(tree.root()), X(remote), mode, true, nullptr);
        },
        [&](int mode, bool bind, const std::string& remote, bool ok) {
            vorn_test::checkDelivery(tree, remote, ok, logOf(*scp), tree.expected("\n", bind),
                                     tree.leftOut("\n", lfRule, bind), mode);
            if (mode != 3) {
                // The T lines still give the files their times.
                struct stat a, b;
                ASSERT_EQ(::stat(tree.path("sub/inner.txt").c_str(), &a), 0);
                ASSERT_EQ(::stat((remote + "/sub/inner.txt").c_str(), &b), 0);
                EXPECT_EQ(a.st_mtime, b.st_mtime);
            }
        });
    if (!bound)
        GTEST_SKIP() << "this process cannot make file modes bind itself";
}

TEST_F(ScpLocalTrees, ModesAreTheServersAndTimesAreKept)
{
    const std::string local = m_s.path("plain"), remote = m_s.path("remote");
    ASSERT_EQ(::mkdir(local.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((local + "/open").c_str(), 0777), 0);
    ::chmod((local + "/open").c_str(), 02777);
    writeFile(local + "/open/w.txt", "world-writable", 0666, 1500000000);
    writeFile(local + "/s.sh", "#!/bin/sh\n", 06777, 1500000001);
    writeFile(local + "/back\\slash", "bs", 0644, 1500000002);
    ASSERT_EQ(::mkdir(remote.c_str(), 0755), 0);
    ASSERT_TRUE(scp->SyncTreeUpload(X(local), X(remote), 0, true, nullptr)) << logOf(*scp);
    EXPECT_EQ(vorn_test::looseModes(remote), std::vector<std::string>{});
    EXPECT_EQ(modeAndTime(remote + "/open/w.txt"), "mode 0644 mtime 1500000000");
    EXPECT_EQ(modeAndTime(remote + "/s.sh"), "mode 0755 mtime 1500000001");
    EXPECT_EQ(readFile(remote + "/back\\slash"), "bs");

    // A single upload gives the same modes.
    ASSERT_TRUE(scp->UploadFile(X(local + "/open/w.txt"), X(remote + "/single.txt"), nullptr)) << logOf(*scp);
    EXPECT_EQ(modeAndTime(remote + "/single.txt"), "mode 0644 mtime 1500000000");
}

TEST_F(ScpLocalTrees, WhatTheServerRefusesIsNamedAndTheRestGoes)
{
    const std::string local = m_s.path("taken"), remote = m_s.path("taken-remote");
    vorn_test::foldersTakenOnServer(local, remote);
    bool ok = scp->SyncTreeUpload(X(local), X(remote), 0, true, nullptr);
    vorn_test::checkFoldersTakenOnServer(local, remote, ok, logOf(*scp));

    // A folder where a file goes: the server refuses that file alone.
    const std::string other = m_s.path("other-remote");
    ASSERT_EQ(::mkdir(other.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((other + "/a.txt").c_str(), 0755), 0);
    EXPECT_FALSE(scp->SyncTreeUpload(X(local), X(other), 0, true, nullptr));
    const std::string log = logOf(*scp);
    EXPECT_NE(log.find("localPath: \"" + local + "/a.txt\"\n"), std::string::npos) << log;
    EXPECT_NE(log.find("reason: was refused by the server (scp: "), std::string::npos) << log;
    EXPECT_EQ(readFile(other + "/z.txt"), "z");
    EXPECT_EQ(readFile(other + "/full/x.txt"), "x");
}
