// Listings, trees, synchronization, upload plans and transfers by pattern
// against vsftpd on 127.0.0.1. Listings are checked against what python's
// ftplib reads from the same server (NLST names, SIZE, MDTM); tree results
// against `diff -r`.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "FtpTestSupport.h"
#include "SYSTEMTIME.h"
#include "TzScope.h"
#include "VnDateTime.h"
#include "VnFtp2.h"
#include "VnFtp2Progress.h"
#include "VnString.h"
#include "VnTask.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

void makeDir(const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0755), 0) << p; }

void setMtime(const std::string& p, time_t t)
{
    struct utimbuf u = {t, t};
    ASSERT_EQ(::utime(p.c_str(), &u), 0) << p;
}

bool sameTree(const std::string& a, const std::string& b, std::string& diff)
{
    bool ok = false;
    diff = vorntest::runCommand("diff -r '" + a + "' '" + b + "' 2>&1", &ok);
    return ok;
}

// Names with sizes and MDTM times of the server's directory as python's
// ftplib reads them: one "name<TAB>size<TAB>YYYYMMDDHHMMSS" line per plain
// file, "name<TAB>dir" for a directory.
std::map<std::string, std::string> ftplibView(int port, const std::string& dir)
{
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/ftp/peers/ftplib_view.py";
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" + script + "' " + std::to_string(port) + " '" +
                                               dir + "'",
                                           &ok);
    std::map<std::string, std::string> m;
    if (!ok)
        return m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            m[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return m;
}

class Recorder : public VnFtp2Progress {
public:
    void BeginDownloadFile(const char* path, bool* skip) override
    {
        events.push_back(std::string("bd ") + path);
        if (skip)
            *skip = skipName == path;
    }
    void EndDownloadFile(const char* path, long long n) override
    {
        events.push_back(std::string("ed ") + path + " " + std::to_string(n));
    }
    void BeginUploadFile(const char* path, bool* skip) override
    {
        events.push_back(std::string("bu ") + path);
        if (skip)
            *skip = false;
    }
    void VerifyDownloadDir(const char* path, bool* skip) override
    {
        events.push_back(std::string("vd ") + path);
        if (skip)
            *skip = false;
    }
    void VerifyDeleteFile(const char* path, bool* skip) override
    {
        events.push_back(std::string("df ") + path);
        if (skip)
            *skip = keepName == path;
    }
    void VerifyDeleteDir(const char* path, bool* skip) override
    {
        events.push_back(std::string("dd ") + path);
        if (skip)
            *skip = false;
    }
    bool saw(const std::string& e) const
    {
        for (const std::string& x : events)
            if (x == e)
                return true;
        return false;
    }
    std::vector<std::string> events;
    std::string skipName;
    std::string keepName;
};

class FtpTrees : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveVsftpd())
            GTEST_SKIP() << "vsftpd is not installed";
        m_server.reset(new Vsftpd(FtpsMode::Plain));
        ASSERT_TRUE(m_server->start()) << m_server->log();
        m_local = vorntest::makeTempDir("vn-ftp-trees");
        ASSERT_TRUE(connectVsftpd(ftp, m_server->port())) << ftp.lastErrorText() << m_server->log();
    }
    void TearDown() override
    {
        if (!m_local.empty())
            vorntest::removeTree(m_local);
    }
    std::string local(const std::string& n) { return m_local + "/" + n; }
    std::string remote(const std::string& n) { return m_server->root() + "/" + n; }

    // A tree with empty and one-byte files, a binary file, a nested
    // directory, an empty directory and names XML must escape.
    void makeTree(const std::string& root)
    {
        makeDir(root);
        writeWhole(root + "/empty.txt", "");
        writeWhole(root + "/one.txt", "x");
        writeWhole(root + "/a&b<c>.bin", ftpPattern(70000));
        makeDir(root + "/sub");
        writeWhole(root + "/sub/inner.txt", "line one\r\nline two\n");
        makeDir(root + "/sub/deeper");
        writeWhole(root + "/sub/deeper/leaf.dat", ftpPattern(4097));
        makeDir(root + "/emptydir");
    }

    VnFtp2 ftp;
    std::unique_ptr<Vsftpd> m_server;
    std::string m_local;
};

TEST_F(FtpTrees, ListingMatchesFtplib)
{
    // vsftpd lists times in UTC, which a client reads as its local time.
    TzScope utc("UTC");
    makeDir(remote("d"));
    writeWhole(remote("d/zero"), "");
    writeWhole(remote("d/one"), "1");
    writeWhole(remote("d/big.bin"), ftpPattern(123457));
    writeWhole(remote("d/with space & amp"), "abc");
    makeDir(remote("d/child"));
    // An old file: the listing shows the year, not the time of day.
    setMtime(remote("d/one"), 1262349296);  // 2010-01-01 12:34:56 UTC
    std::map<std::string, std::string> ref = ftplibView(m_server->port(), "d");
    ASSERT_EQ(ref.size(), 5u);

    ASSERT_TRUE(ftp.ChangeRemoteDir("d")) << ftp.lastErrorText();
    int n = ftp.GetDirCount();
    ASSERT_EQ(n, 5) << ftp.lastErrorText();
    EXPECT_EQ(ftp.get_NumFilesAndDirs(), 5);
    std::set<std::string> seen;
    for (int i = 0; i < n; ++i) {
        VnString name;
        ASSERT_TRUE(ftp.GetFilename(i, name));
        SCOPED_TRACE(name.getString());
        ASSERT_TRUE(ref.count(name.getString())) << name.getString();
        seen.insert(name.getString());
        const std::string& r = ref[name.getString()];
        if (r == "dir") {
            EXPECT_TRUE(ftp.GetIsDirectory(i));
            continue;
        }
        EXPECT_FALSE(ftp.GetIsDirectory(i));
        EXPECT_FALSE(ftp.GetIsSymbolicLink(i));
        long long size = std::stoll(r.substr(0, r.find('\t')));
        EXPECT_EQ(ftp.GetSize(i), size);
        EXPECT_EQ(ftp.GetSize64(i), size);
        EXPECT_EQ(std::string(ftp.sizeStr(i)), std::to_string(size));
        EXPECT_EQ(ftp.GetSizeByName(name.getString()), size);
        // MDTM is UTC; a Unix listing shows minutes for recent files, the
        // day for older ones.
        std::string mdtm = r.substr(r.find('\t') + 1);
        _SYSTEMTIME st;
        ASSERT_TRUE(ftp.GetLastModifiedTime(i, st));
        VnDateTime* dt = ftp.GetLastModDt(i);
        ASSERT_NE(dt, nullptr);
        _SYSTEMTIME gmt;
        dt->GetAsSystemTime(false, gmt);
        delete dt;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%04u%02u%02u%02u%02u", gmt.wYear, gmt.wMonth, gmt.wDay, gmt.wHour,
                      gmt.wMinute);
        if (std::string(name.getString()) == "one")
            EXPECT_EQ(std::string(buf).substr(0, 8), mdtm.substr(0, 8));
        else
            EXPECT_EQ(std::string(buf), mdtm.substr(0, 12));
    }
    EXPECT_EQ(seen.size(), 5u);
    // Past the end: absent values, not failures of the listing.
    VnString none;
    EXPECT_FALSE(ftp.GetFilename(n, none));
    EXPECT_STREQ(none.getString(), "");
    EXPECT_EQ(ftp.GetSize(n), 0);
    EXPECT_EQ(ftp.GetSize64(n), 0);
    VnDateTime* absent = ftp.GetLastModDt(n);
    EXPECT_NE(absent, nullptr);
    delete absent;

    // The XML listing escapes & and < and leaves > alone; the text listing
    // is LIST output as sent.
    VnString xml;
    ASSERT_TRUE(ftp.GetXmlDirListing("*", xml)) << ftp.lastErrorText();
    std::string x = xml.getString();
    EXPECT_EQ(x.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n<remoteDir>\r\n", 0), 0u) << x;
    EXPECT_NE(x.find("<dir>child</dir>"), std::string::npos) << x;
    EXPECT_NE(x.find("<name>with space &amp; amp</name>"), std::string::npos) << x;
    EXPECT_NE(x.find("<size>123457</size>"), std::string::npos) << x;
    EXPECT_NE(x.find("y=\"2010\""), std::string::npos) << x;
    VnString text;
    ASSERT_TRUE(ftp.GetTextDirListing("*", text));
    EXPECT_NE(std::string(text.getString()).find("big.bin\r\n"), std::string::npos) << text.getString();
    VnString nlst;
    ASSERT_TRUE(ftp.NlstXml("", nlst)) << ftp.lastErrorText();
    EXPECT_NE(std::string(nlst.getString()).find("<e>with space &amp; amp</e>\r\n"), std::string::npos)
        << nlst.getString();

    // A pattern narrows the listing; its change makes the cache stale.
    ftp.put_ListPattern("b*");
    EXPECT_EQ(ftp.GetDirCount(), 1);
    ftp.put_ListPattern("nothing-matches*");
    EXPECT_EQ(ftp.GetDirCount(), 0) << ftp.lastErrorText();
}

TEST_F(FtpTrees, PutTreeAndDownloadTreeMatchDiff)
{
    std::string src = local("src");
    makeTree(src);
    makeDir(remote("up"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("up"));
    ASSERT_TRUE(ftp.PutTree(src.c_str())) << ftp.lastErrorText();
    std::string diff;
    EXPECT_TRUE(sameTree(src, remote("up"), diff)) << diff;

    std::string back = local("back");
    Recorder rec;
    ftp.put_EventCallbackObject(&rec);
    ASSERT_TRUE(ftp.DownloadTree(back.c_str())) << ftp.lastErrorText();
    ftp.put_EventCallbackObject(nullptr);
    EXPECT_TRUE(sameTree(src, back, diff)) << diff;
    // Tree events name the path below the start directory.
    EXPECT_TRUE(rec.saw("vd /sub/deeper")) << ::testing::PrintToString(rec.events);
    EXPECT_TRUE(rec.saw("ed /sub/deeper/leaf.dat 4097")) << ::testing::PrintToString(rec.events);

    // The tree as XML, with the escaped names.
    VnString xml;
    ASSERT_TRUE(ftp.DirTreeXml(xml)) << ftp.lastErrorText();
    std::string x = xml.getString();
    EXPECT_NE(x.find("a&amp;b&lt;c&gt;.bin"), std::string::npos) << x;
    EXPECT_NE(x.find("leaf.dat"), std::string::npos) << x;
    EXPECT_NE(x.find("emptydir"), std::string::npos) << x;

    // DeleteTree empties the start directory and keeps it.
    ASSERT_TRUE(ftp.DeleteTree()) << ftp.lastErrorText();
    struct stat st;
    EXPECT_EQ(::stat(remote("up").c_str(), &st), 0);
    EXPECT_EQ(vorntest::runCommand("ls -A '" + remote("up") + "'"), "");
}

TEST_F(FtpTrees, DeleteTreeKeepsWhatTheApplicationKeeps)
{
    makeTree(remote("t"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("t"));
    Recorder rec;
    rec.keepName = "/sub/deeper/leaf.dat";
    ftp.put_EventCallbackObject(&rec);
    ASSERT_TRUE(ftp.DeleteTree()) << ftp.lastErrorText();
    ftp.put_EventCallbackObject(nullptr);
    EXPECT_EQ(vorntest::runCommand("cd '" + remote("t") + "' && find . | sort"),
              ".\n./sub\n./sub/deeper\n./sub/deeper/leaf.dat\n")
        << ::testing::PrintToString(rec.events);
}

TEST_F(FtpTrees, SyncRemoteTreeUploadsOnlyWhatTheModeSelects)
{
    std::string src = local("src");
    makeTree(src);
    makeDir(remote("s"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("s"));
    // Mode 3 (only existing and newer) on an empty remote tree uploads nothing.
    ASSERT_TRUE(ftp.SyncRemoteTree(src.c_str(), 3)) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("find '" + remote("s") + "' -type f"), "");
    // Mode 1 uploads what is missing, then nothing more.
    ASSERT_TRUE(ftp.SyncRemoteTree(src.c_str(), 1)) << ftp.lastErrorText();
    std::string diff;
    EXPECT_TRUE(sameTree(src, remote("s"), diff)) << diff;
    writeWhole(remote("one.txt"), "changed remotely");
    writeWhole(remote("s/one.txt"), "changed remotely");
    ASSERT_TRUE(ftp.SyncRemoteTree(src.c_str(), 1));
    EXPECT_EQ(readWhole(remote("s/one.txt")), "changed remotely");
    // Mode 4: another size is uploaded again.
    ASSERT_TRUE(ftp.SyncRemoteTree(src.c_str(), 4)) << ftp.lastErrorText();
    EXPECT_TRUE(sameTree(src, remote("s"), diff)) << diff;

    // A preview transfers nothing and fills SyncPreview.
    writeWhole(src + "/sub/new.txt", "new");
    ASSERT_TRUE(ftp.SyncRemoteTree2(src.c_str(), 1, true, true)) << ftp.lastErrorText();
    VnString preview;
    ftp.get_SyncPreview(preview);
    EXPECT_NE(std::string(preview.getString()).find("new.txt"), std::string::npos) << preview.getString();
    struct stat st;
    EXPECT_NE(::stat(remote("s/sub/new.txt").c_str(), &st), 0);
    // A preview still makes the remote directories that are missing.
    makeDir(src + "/later");
    ASSERT_TRUE(ftp.SyncRemoteTree2(src.c_str(), 1, true, true)) << ftp.lastErrorText();
    EXPECT_EQ(::stat(remote("s/later").c_str(), &st), 0);
    VnString synced;
    ftp.get_SyncedFiles(synced);
    EXPECT_STREQ(synced.getString(), "");
}

TEST_F(FtpTrees, SyncLocalTreeByMode)
{
    makeTree(remote("r"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("r"));
    std::string dst = local("dst");
    // Mode 3 with an empty local tree downloads nothing.
    ASSERT_TRUE(ftp.SyncLocalTree(dst.c_str(), 3)) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("find '" + dst + "' -type f"), "");
    ASSERT_TRUE(ftp.SyncLocalTree(dst.c_str(), 1)) << ftp.lastErrorText();
    std::string diff;
    EXPECT_TRUE(sameTree(remote("r"), dst, diff)) << diff;
    VnString synced;
    ftp.get_SyncedFiles(synced);
    std::string s = synced.getString();
    EXPECT_NE(s.find("sub/deeper/leaf.dat"), std::string::npos) << s;
    EXPECT_NE(s.back(), '\n');

    // Mode 1 leaves an existing local file alone; mode 5 fetches one of
    // another size.
    writeWhole(dst + "/one.txt", "local copy");
    ASSERT_TRUE(ftp.SyncLocalTree(dst.c_str(), 1));
    EXPECT_EQ(readWhole(dst + "/one.txt"), "local copy");
    ASSERT_TRUE(ftp.SyncLocalTree(dst.c_str(), 5)) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(dst + "/one.txt"), "x");

    // SyncLocalDir stays in the start directory.
    std::string flat = local("flat");
    ASSERT_TRUE(ftp.SyncLocalDir(flat.c_str(), 0)) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("cd '" + flat + "' && find . | sort"),
              ".\n./a&b<c>.bin\n./empty.txt\n./one.txt\n");

    // A must-not-match filter skips files and whole subdirectories.
    std::string filtered = local("filtered");
    ftp.put_SyncMustNotMatch("*.BIN;deeper");
    ASSERT_TRUE(ftp.SyncLocalTree(filtered.c_str(), 0)) << ftp.lastErrorText();
    ftp.put_SyncMustNotMatch("");
    EXPECT_EQ(vorntest::runCommand("cd '" + filtered + "' && find . -type f | sort"),
              "./empty.txt\n./one.txt\n./sub/inner.txt\n");
}

TEST_F(FtpTrees, SyncDeleteRemoteKeepsWhatExistsLocally)
{
    makeTree(remote("r"));
    std::string mirror = local("mirror");
    makeDir(mirror);
    writeWhole(mirror + "/one.txt", "a different size");
    makeDir(mirror + "/sub");
    writeWhole(mirror + "/sub/inner.txt", "");
    ASSERT_TRUE(ftp.ChangeRemoteDir("r"));
    ASSERT_TRUE(ftp.SyncDeleteRemote(mirror.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("cd '" + remote("r") + "' && find . -type f | sort"),
              "./one.txt\n./sub/inner.txt\n");
    // The remote directories stay.
    struct stat st;
    EXPECT_EQ(::stat(remote("r/sub/deeper").c_str(), &st), 0);
}

TEST_F(FtpTrees, SyncDeleteRemoteAgainstAnEmptyLocalRoot)
{
    makeTree(remote("r"));
    std::string mirror = local("empty");
    makeDir(mirror);
    ASSERT_TRUE(ftp.ChangeRemoteDir("r"));
    ASSERT_TRUE(ftp.SyncDeleteRemote(mirror.c_str())) << ftp.lastErrorText();
    // Every file goes, every directory stays, and the local side gets the
    // directory structure without files.
    EXPECT_EQ(vorntest::runCommand("find '" + remote("r") + "' -type f"), "");
    EXPECT_EQ(vorntest::runCommand("cd '" + remote("r") + "' && find . -type d | sort"),
              ".\n./emptydir\n./sub\n./sub/deeper\n");
    EXPECT_EQ(vorntest::runCommand("cd '" + mirror + "' && find . | sort"),
              ".\n./emptydir\n./sub\n./sub/deeper\n");
}

TEST_F(FtpTrees, PlanCarriesOutTheTreeAndResumesFromItsLog)
{
    std::string src = local("src");
    makeTree(src);
    writeWhole(src + "/x,y.txt", "comma");
    makeDir(remote("p"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("p"));
    VnString plan;
    ASSERT_TRUE(ftp.CreatePlan(src.c_str(), plan)) << ftp.lastErrorText();
    std::string text = plan.getString();
    // The first line creates the start directory (as PWD names it), then
    // come its files, each with its local path and remote name.
    std::string first = text.substr(0, text.find("\r\n"));
    EXPECT_EQ(first.rfind("c,", 0), 0u) << text;
    EXPECT_EQ(first.substr(first.size() - 2), "/p") << text;
    EXPECT_NE(text.find("\r\np," + src + "/one.txt,one.txt\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("x\\,y.txt"), std::string::npos) << text;
    // Nothing is uploaded by making the plan.
    EXPECT_EQ(vorntest::runCommand("find '" + remote("p") + "' -type f"), "");

    std::string planLog = local("plan.log");
    ASSERT_TRUE(ftp.PutPlan(text.c_str(), planLog.c_str())) << ftp.lastErrorText();
    std::string diff;
    EXPECT_TRUE(sameTree(src, remote("p"), diff)) << diff;
    EXPECT_EQ(readWhole(remote("p/x,y.txt")), "comma");

    // A rerun with the same log uploads nothing again.
    writeWhole(remote("p/one.txt"), "changed");
    ASSERT_TRUE(ftp.PutPlan(text.c_str(), planLog.c_str())) << ftp.lastErrorText();
    EXPECT_EQ(readWhole(remote("p/one.txt")), "changed");

    // An empty plan succeeds and writes nothing.
    std::string emptyLog = local("empty.log");
    EXPECT_TRUE(ftp.PutPlan("", emptyLog.c_str())) << ftp.lastErrorText();
}

TEST_F(FtpTrees, FilesByPattern)
{
    makeDir(remote("m"));
    for (const char* n : {"a.txt", "b.txt", "c.log"})
        writeWhole(remote(std::string("m/") + n), std::string(n) + " data");
    makeDir(remote("m/dir.txt"));

    std::string out = local("out");
    makeDir(out);
    Recorder rec;
    rec.skipName = "b.txt";
    ftp.put_EventCallbackObject(&rec);
    EXPECT_EQ(ftp.MGetFiles("m/*.txt", out.c_str()), 1) << ftp.lastErrorText();
    ftp.put_EventCallbackObject(nullptr);
    EXPECT_EQ(vorntest::runCommand("ls '" + out + "'"), "a.txt\n");
    EXPECT_EQ(readWhole(out + "/a.txt"), "a.txt data");

    vorntest::removeTree(out);
    makeDir(out);
    EXPECT_EQ(ftp.MGetFiles("m/*", out.c_str()), 3) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("ls '" + out + "'"), "a.txt\nb.txt\nc.log\n");

    // Uploads by local pattern go into the current remote directory.
    std::string src = local("src");
    makeDir(src);
    for (const char* n : {"u1.dat", "u2.dat", "keep.me"})
        writeWhole(src + "/" + n, n);
    makeDir(src + "/nested");
    writeWhole(src + "/nested/n.dat", "n");
    makeDir(remote("up"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("up"));
    EXPECT_EQ(ftp.MPutFiles((src + "/*.dat").c_str()), 2) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("ls '" + remote("up") + "'"), "u1.dat\nu2.dat\n");
    // A directory without '*': every file directly in it.
    EXPECT_EQ(ftp.MPutFiles(src.c_str()), 3) << ftp.lastErrorText();
    EXPECT_EQ(ftp.MPutFiles((local("missing") + "/*.dat").c_str()), -1);
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Failed to add files, directory may not exist."),
              std::string::npos);

    // Deletes by pattern leave the directory and the other files; a file
    // of the same name in the current directory is no match.
    ASSERT_TRUE(ftp.ChangeRemoteDir(".."));
    writeWhole(remote("a.txt"), "not matched");
    EXPECT_EQ(ftp.DeleteMatching("m/*.txt"), 2) << ftp.lastErrorText();
    EXPECT_EQ(vorntest::runCommand("ls '" + remote("m") + "'"), "c.log\ndir.txt\n");
    EXPECT_EQ(readWhole(remote("a.txt")), "not matched");
}

TEST_F(FtpTrees, DownloadTreeAsTaskSkipsNoFtpEvents)
{
    makeTree(remote("t"));
    ASSERT_TRUE(ftp.ChangeRemoteDir("t"));
    Recorder rec;
    rec.skipName = "one.txt";
    ftp.put_EventCallbackObject(&rec);
    std::string dst = local("dst");
    VnTask* task = ftp.DownloadTreeAsync(dst.c_str());
    ASSERT_NE(task, nullptr);
    // Nothing runs before Run.
    struct stat st;
    EXPECT_NE(::stat(dst.c_str(), &st), 0);
    ASSERT_TRUE(task->RunSynchronously()) << task->resultErrorText();
    EXPECT_TRUE(task->GetResultBool());
    delete task;
    ftp.put_EventCallbackObject(nullptr);
    // The task's FTP events get their defaults: nothing is skipped.
    EXPECT_TRUE(rec.events.empty()) << ::testing::PrintToString(rec.events);
    std::string diff;
    EXPECT_TRUE(sameTree(remote("t"), dst, diff)) << diff;

    VnTask* count = ftp.GetDirCountAsync();
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(count->RunSynchronously());
    EXPECT_EQ(count->GetResultInt(), 5);
    delete count;
}

}  // namespace
