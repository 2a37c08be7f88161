// The FTP calls that walk a local tree (PutTree, SyncRemoteTree in every
// mode, SyncRemoteTree2's preview, CreatePlan with PutPlan, MPutFiles) with
// a tree holding every kind of entry and name a Unix file system has
// (tests/support/LocalTree.h), against vsftpd logging every command it
// receives: every file and folder arrives under its own bytes, except the
// names holding CR or LF, which no command line carries; those, the links
// (never followed), FIFOs, sockets, devices and unreadable entries are
// named with their path and reason, the call then reports failure, no
// command names anything the walk left out, and no secret is sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "FtpTestSupport.h"
#include "LocalTree.h"
#include "core/api/VnString.h"
#include "ftp/api/VnFtp2.h"

using namespace vorn_test;

namespace {

std::string lineRule(const std::string& name)
{
    return name.find('\n') != std::string::npos ? "holds a line feed, which ends an FTP command line"
                                                 : "holds a carriage return, which an FTP command line cannot carry";
}

class FtpLocalTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveVsftpd())
            GTEST_SKIP() << "vsftpd is not installed";
        m_server.reset(new Vsftpd(FtpsMode::Plain));
        m_server->logCommands();
        ASSERT_TRUE(m_server->start()) << m_server->log();
        ASSERT_TRUE(connectVsftpd(ftp, m_server->port())) << ftp.lastErrorText() << m_server->log();
    }
    // A fresh remote directory, made current.
    std::string into(const std::string& name)
    {
        ::mkdir((m_server->root() + "/" + name).c_str(), 0755);
        EXPECT_TRUE(ftp.ChangeRemoteDir((m_server->root() + "/" + name).c_str())) << ftp.lastErrorText();
        return m_server->root() + "/" + name;
    }
    // No command the server received holds the secret or names an entry
    // the walk leaves out for its kind.
    void noCommandLeaks()
    {
        for (const std::string& c : m_server->commandLog()) {
            EXPECT_EQ(c.find(LocalTree::kSecret), std::string::npos) << c;
            for (const char* n : {"link-out.txt", "link-in.txt", "fifo", "sock", "chardev", "loop-a"})
                EXPECT_EQ(c.find(n), std::string::npos) << c;
        }
    }

    VnFtp2 ftp;
    std::unique_ptr<Vsftpd> m_server;
};

}  // namespace

TEST_F(FtpLocalTrees, PutTreeAndSyncRemoteTreeInEveryMode)
{
    LocalTree tree;
    std::string base = m_server->root();
    bool bound = eachModeBoundAndNot(
        base,
        [&](int mode, const std::string& remote) {
            // vsftpd run as this user starts in its root but is not confined to it.
            EXPECT_TRUE(ftp.ChangeRemoteDir(remote.c_str())) << ftp.lastErrorText();
            return mode == 0 ? ftp.PutTree(tree.root().c_str()) : ftp.SyncRemoteTree(tree.root().c_str(), mode);
        },
        [&](int mode, bool bind, const std::string& remote, bool ok) {
            checkDelivery(tree, remote, ok, ftp.lastErrorText(), tree.expected("\r\n", bind),
                          tree.leftOut("\r\n", lineRule, bind), mode);
        });
    if (!bound)
        GTEST_SKIP() << "this process cannot make file modes bind itself";
    noCommandLeaks();
}

TEST_F(FtpLocalTrees, PreviewPlanAndPatternUploads)
{
    LocalTree tree;
    const auto leftOut = tree.leftOut("\r\n", lineRule, false);

    // A preview sends no file but names what it leaves out.
    std::string preview = into("preview");
    EXPECT_FALSE(ftp.SyncRemoteTree2(tree.root().c_str(), 0, true, true));
    EXPECT_EQ(unnamedLeftOuts(ftp.lastErrorText(), tree, leftOut), std::vector<std::string>{});
    for (const auto& e : treeContents(preview))
        EXPECT_EQ(e.second, "d") << shownSafely(e.first);

    // A plan lists what it can carry; carried out, it delivers the tree.
    std::string planned = into("planned");
    VnString plan;
    EXPECT_FALSE(ftp.CreatePlan(tree.root().c_str(), plan)) << "the plan leaves entries out";
    std::string log = ftp.lastErrorText();
    EXPECT_EQ(unnamedLeftOuts(log, tree, leftOut), std::vector<std::string>{}) << log;
    ASSERT_TRUE(ftp.PutPlan(plan.getString(), "")) << ftp.lastErrorText();
    EXPECT_EQ(treeDiff(treeContents(planned), tree.expected("\r\n", false)), std::vector<std::string>{});

    // MPutFiles: the files of the root that the pattern takes.
    std::string flat = into("flat");
    EXPECT_EQ(ftp.MPutFiles(std::string(tree.root() + "/*").c_str()), -1);
    log = ftp.lastErrorText();
    std::map<std::string, std::string> want;
    for (const auto& e : tree.expected("\r\n", false))
        if (e.first.find('/') == std::string::npos && e.second != "d")
            want.insert(e);
    EXPECT_EQ(treeDiff(treeContents(flat), want), std::vector<std::string>{});
    std::vector<std::pair<std::string, std::string>> flatLeftOut;
    for (const auto& e : leftOut)
        if (e.first.find('/') == std::string::npos && e.first != "lf\ndir")
            flatLeftOut.push_back(e);
    EXPECT_EQ(unnamedLeftOuts(log, tree, flatLeftOut), std::vector<std::string>{}) << log;
    EXPECT_EQ(looseModes(m_server->root()), std::vector<std::string>{});
    noCommandLeaks();
}

TEST_F(FtpLocalTrees, AFolderTheServerDoesNotMakeIsNamedAndTheRestGoes)
{
    const std::string dir = vorntest::makeTempDir("vn-ftp-taken");
    const std::string local = dir + "/taken";
    const std::string remote = into("taken-remote");
    foldersTakenOnServer(local, remote);
    bool ok = ftp.PutTree(local.c_str());
    checkFoldersTakenOnServer(local, remote, ok, ftp.lastErrorText());
    for (const std::string& c : m_server->commandLog())
        EXPECT_EQ(c.find("x.txt"), std::string::npos) << "nothing below the folder not made is sent: " << c;
    vorntest::removeTree(dir);
}
