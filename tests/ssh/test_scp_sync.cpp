// SCP tree synchronisation against OpenSSH's sshd: trees down and up with
// the contents, modes and times OpenSSH's scp -rp gives them (read-only and
// empty directories included), the synchronisation modes, the name filters,
// recursion off, SyncedFiles, the progress events and an abort.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "ScpTestSupport.h"

using namespace scp_test;
using vorn_test::SshdPeer;

namespace {

// Every entry below root: relative path -> "dir"/"file" with mode, times
// and (for files) the content.
std::map<std::string, std::string> treeOf(const std::string& root, bool withRoot)
{
    std::map<std::string, std::string> out;
    std::function<void(const std::string&)> walk = [&](const std::string& rel) {
        std::string full = rel.empty() ? root : root + "/" + rel;
        DIR* d = ::opendir(full.c_str());
        if (!d)
            return;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..")
                continue;
            std::string r = rel.empty() ? name : rel + "/" + name;
            std::string p = root + "/" + r;
            struct stat st;
            ::lstat(p.c_str(), &st);
            if (S_ISDIR(st.st_mode)) {
                out[r] = "dir " + modeAndTime(p);
                walk(r);
            }
            else {
                out[r] = "file " + modeAndTime(p) + " " + readFile(p);
            }
        }
        ::closedir(d);
    };
    walk("");
    if (withRoot)
        out["."] = "dir " + modeAndTime(root);
    return out;
}

std::set<std::string> lines(const std::string& text)
{
    std::set<std::string> out;
    std::istringstream in(text);
    std::string l;
    while (std::getline(in, l))
        out.insert(l);
    return out;
}

std::string syncedOf(ClsScp& scp)
{
    XString t;
    scp.get_SyncedFiles(t);
    return t.getUtf8();
}

// The tree the tests copy: files of several modes and times, a read-only
// directory and an empty one.
void makeTree(const std::string& root)
{
    ::mkdir(root.c_str(), 0755);
    writeFile(root + "/a.txt", "alpha\n", 0644, 1500000000);
    writeFile(root + "/b.log", "bravo log\n", 0600, 1500000100);
    ::mkdir((root + "/sub").c_str(), 0755);
    writeFile(root + "/sub/c.txt", "charlie\n", 0640, 1500000200);
    ::mkdir((root + "/sub/deep").c_str(), 0755);
    writeFile(root + "/sub/deep/d.bin", randomBytes(200000, 3), 0755, 1500000300);
    ::mkdir((root + "/ro").c_str(), 0755);
    writeFile(root + "/ro/e.txt", "echo\n", 0444, 1500000400);
    ::mkdir((root + "/empty").c_str(), 0700);
    // Directory modes and times last: writing into them moves their times.
    struct Dir {
        const char* rel;
        int mode;
        long mtime;
    } dirs[] = { { "sub/deep", 0755, 1400000300 }, { "sub", 0750, 1400000200 }, { "ro", 0555, 1400000400 },
                 { "empty", 0700, 1400000500 }, { "", 0711, 1400000000 } };
    for (const Dir& d : dirs) {
        std::string p = *d.rel ? root + "/" + d.rel : root;
        ::chmod(p.c_str(), (mode_t)d.mode);
        struct utimbuf t = { (time_t)d.mtime, (time_t)d.mtime };
        ::utime(p.c_str(), &t);
    }
}

class ScpSyncTest : public ScpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

}  // namespace

TEST_F(ScpSyncTest, DownloadMatchesScpP)
{
    const std::string remote = m_s.path("remote");
    makeTree(remote);
    ASSERT_EQ(::mkdir(m_s.path("ref").c_str(), 0755), 0);
    ASSERT_TRUE(reference("-rp " + remoteSpec(remote) + " '" + m_s.path("ref") + "'"));
    InfoRecorder progress;
    const std::string local = m_s.path("out");
    ASSERT_TRUE(scp->SyncTreeDownload(X(remote), X(local), 0, true, &progress)) << logOf(*scp);
    // The remote root's contents land in the local root, which takes the
    // remote root's mode and times as scp -rp's copy of the root does.
    EXPECT_EQ(treeOf(local, true), treeOf(m_s.path("ref/remote"), true));
    EXPECT_EQ(lines(syncedOf(*scp)),
              (std::set<std::string>{ "a.txt", "b.log", "sub/c.txt", "sub/deep/d.bin", "ro/e.txt" }));
    EXPECT_TRUE(progress.has("scp-localfile-created=" + local + "/sub/deep/d.bin"));
    EXPECT_TRUE(progress.has("scp-localdir-created=" + local + "/empty"));
    EXPECT_EQ(progress.lastPercent, 100);
    XString synced;
    scp->get_SyncedFiles(synced);
    EXPECT_FALSE(std::string(synced.getUtf8()).empty());
    EXPECT_NE(std::string(synced.getUtf8()).back(), '\n');
}

TEST_F(ScpSyncTest, DownloadModesFiltersAndRecursion)
{
    const std::string remote = m_s.path("remote");
    makeTree(remote);
    const std::string local = m_s.path("out");
    ASSERT_TRUE(scp->SyncTreeDownload(X(remote), X(local), 0, true, nullptr)) << logOf(*scp);
    // The server's copy moves on: a newer a.txt, a bigger b.log of the same
    // time, a new n.txt.
    writeFile(remote + "/a.txt", "alpha 2\n", 0644, 1600000000);
    ::chmod(remote.c_str(), 0755);
    writeFile(remote + "/b.log", "bravo log, longer\n", 0600, 1500000100);
    writeFile(remote + "/n.txt", "november\n", 0644, 1500000000);
    struct Step {
        const char* name;
        int mode;
        const char* removeLocal;
        std::set<std::string> synced;
    } steps[] = {
        { "mode 1: missing only", 1, nullptr, { "n.txt" } },
        { "mode 3: newer only, missing not", 3, "n.txt", { "a.txt" } },
        { "mode 4 is mode 3", 4, nullptr, {} },
        { "mode 5: missing or another size", 5, nullptr, { "b.log", "n.txt" } },
        { "mode 6: missing, newer or another size", 6, "sub/c.txt", { "sub/c.txt" } },
        { "mode 2: missing or newer", 2, "ro/e.txt", { "ro/e.txt" } },
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.removeLocal) {
            ::chmod((local + "/ro").c_str(), 0755);
            ASSERT_EQ(::unlink((local + "/" + s.removeLocal).c_str()), 0);
        }
        ASSERT_TRUE(scp->SyncTreeDownload(X(remote), X(local), s.mode, true, nullptr)) << logOf(*scp);
        EXPECT_EQ(lines(syncedOf(*scp)), s.synced);
    }
    EXPECT_EQ(readFile(local + "/a.txt"), "alpha 2\n");

    // Filters test the names below the root, directories included; recursion
    // off passes every subdirectory over.
    struct Filter {
        const char* name;
        const char* mustMatch;
        const char* mustNotMatch;
        bool recurse;
        std::set<std::string> synced;
    } filters[] = {
        { "only *.TXT: subdirectories are names too", "*.TXT", "", true, { "a.txt", "n.txt" } },
        { "all but sub and logs", "", "sub ; *.log", true, { "a.txt", "n.txt", "ro/e.txt" } },
        { "no recursion", "", "", false, { "a.txt", "b.log", "n.txt" } },
        { "only separators: nothing matches", " ; ", "", true, {} },
    };
    for (const Filter& f : filters) {
        SCOPED_TRACE(f.name);
        scp->put_SyncMustMatch(X(f.mustMatch));
        scp->put_SyncMustNotMatch(X(f.mustNotMatch));
        const std::string fresh = m_s.path(std::string("f-") + std::to_string(&f - filters));
        ASSERT_TRUE(scp->SyncTreeDownload(X(remote), X(fresh), 1, f.recurse, nullptr)) << logOf(*scp);
        EXPECT_EQ(lines(syncedOf(*scp)), f.synced);
        EXPECT_EQ(exists(fresh + "/sub"), f.synced.count("sub/c.txt") > 0);
    }
    scp->put_SyncMustMatch(X(""));
    scp->put_SyncMustNotMatch(X(""));

    // A remote root that is one file lands in the local root under its name.
    const std::string single = m_s.path("single");
    ASSERT_TRUE(scp->SyncTreeDownload(X(remote + "/a.txt"), X(single), 0, true, nullptr)) << logOf(*scp);
    EXPECT_EQ(readFile(single + "/a.txt"), "alpha 2\n");
    EXPECT_EQ(syncedOf(*scp), "a.txt");
    // A missing remote root fails with the server's message.
    EXPECT_FALSE(scp->SyncTreeDownload(X(m_s.path("nowhere")), X(single), 0, true, nullptr));
    EXPECT_NE(logOf(*scp).find("errorResponse"), std::string::npos) << logOf(*scp);
}

TEST_F(ScpSyncTest, UploadMatchesScpP)
{
    const std::string local = m_s.path("local");
    makeTree(local);
    const std::string base = m_s.path("base");
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_s.path("ref").c_str(), 0755), 0);
    ASSERT_TRUE(reference("-rp '" + local + "' " + remoteSpec(m_s.path("ref"))));
    InfoRecorder progress;
    ASSERT_TRUE(scp->SyncTreeUpload(X(local), X(base), 0, true, &progress)) << logOf(*scp);
    // The root sends no D line of its own: its contents go into the base.
    EXPECT_EQ(treeOf(base, false), treeOf(m_s.path("ref/local"), false));
    EXPECT_EQ(lines(syncedOf(*scp)),
              (std::set<std::string>{ "a.txt", "b.log", "sub/c.txt", "sub/deep/d.bin", "ro/e.txt" }));
    EXPECT_TRUE(progress.has("scp-localdir-entered=" + local + "/sub/deep"));
    EXPECT_TRUE(progress.has("scp-localdir-leaving=" + local + "/sub/deep"));
    EXPECT_TRUE(progress.has("scp-localfile-uploaded=" + local + "/sub/deep/d.bin"));
    EXPECT_EQ(progress.lastPercent, 100);
}

TEST_F(ScpSyncTest, UploadModes)
{
    const std::string local = m_s.path("local");
    makeTree(local);
    const std::string base = m_s.path("base");
    ASSERT_EQ(::mkdir(base.c_str(), 0755), 0);
    ASSERT_TRUE(scp->SyncTreeUpload(X(local), X(base), 0, true, nullptr)) << logOf(*scp);
    ::chmod(local.c_str(), 0755);
    writeFile(local + "/a.txt", "alpha newer\n", 0644, 1600000000);
    writeFile(local + "/n.txt", "november\n", 0644, 1500000000);
    ::chmod((local + "/sub").c_str(), 0755);
    writeFile(local + "/sub/c.txt", "charlie, longer now\n", 0640, 1500000200);
    struct Step {
        const char* name;
        int mode;
        std::string root;
        std::set<std::string> synced;
    } steps[] = {
        { "mode 1: what the server lacks", 1, local, { "n.txt" } },
        { "mode 1 with a trailing slash", 1, local + "/", {} },
        { "mode 3: only what is older there", 3, local, { "a.txt" } },
        { "mode 4: another size", 4, local + "/", { "sub/c.txt" } },
        { "mode 2: lacking or older there", 2, local, {} },
    };
    // n.txt is uploaded by the first step, so the second finds it there.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        InfoRecorder progress;
        ASSERT_TRUE(scp->SyncTreeUpload(X(s.root), X(base), s.mode, true, &progress)) << logOf(*scp);
        EXPECT_EQ(lines(syncedOf(*scp)), s.synced);
    }
    EXPECT_EQ(readFile(base + "/sub/c.txt"), "charlie, longer now\n");
    EXPECT_EQ(readFile(base + "/a.txt"), "alpha newer\n");

    // Recursion off sends the root's files only.
    const std::string flat = m_s.path("flat");
    ASSERT_EQ(::mkdir(flat.c_str(), 0755), 0);
    ASSERT_TRUE(scp->SyncTreeUpload(X(local), X(flat), 0, false, nullptr)) << logOf(*scp);
    EXPECT_EQ(lines(syncedOf(*scp)), (std::set<std::string>{ "a.txt", "b.log", "n.txt" }));
    EXPECT_FALSE(exists(flat + "/sub"));
    // A mode other than 0 lists the server's tree first: a missing base fails.
    EXPECT_FALSE(scp->SyncTreeUpload(X(local), X(m_s.path("nowhere")), 1, true, nullptr));
    EXPECT_NE(logOf(*scp).find("Initial remote traverse to identify existing files failed."), std::string::npos);
    // A filter the base's own name does not fit still lists it.
    scp->put_SyncMustMatch(X("*.txt"));
    ASSERT_TRUE(scp->SyncTreeUpload(X(local), X(flat), 2, true, nullptr)) << logOf(*scp);
    EXPECT_EQ(syncedOf(*scp), "");
}

// An application that aborts from a progress event ends the call with a
// failure; the session is still good.
TEST_F(ScpSyncTest, AbortFromAnEvent)
{
    class Aborter : public InfoRecorder {
    public:
        void pevProgressInfo(const char* name, const char* value) override
        {
            InfoRecorder::pevProgressInfo(name, value);
            if (std::string(name) == "scp-localfile-created")
                m_abort = true;
        }
        void pevAbortCheck(bool& abort) override { abort = m_abort; }
        void pevPercentDone(int, bool& abort) override { abort = m_abort; }
        bool m_abort = false;
    } aborter;
    const std::string remote = m_s.path("remote");
    makeTree(remote);
    EXPECT_FALSE(scp->SyncTreeDownload(X(remote), X(m_s.path("out")), 0, true, &aborter));
    EXPECT_LE(lines(syncedOf(*scp)).size(), 2u);
    DataBuffer bytes;
    ASSERT_TRUE(scp->DownloadBinary(X(remote + "/a.txt"), bytes, nullptr)) << logOf(*scp);
    EXPECT_EQ(bytes.getSize(), 6u);
}
