// The SCP tree synchronisation's rules: the name filters and the download
// and upload decisions of every mode, over local files whose times and
// sizes the test sets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/ExtPtrArraySb.h"
#include "core/HashMap.h"
#include "core/XString.h"
#include "sftp/ScpFileInfo.h"
#include "sftp/ScpSyncRules.h"

namespace {

// Lets a test pass a plain string where an XString reference is wanted. The reference points into
// the temporary, which lives until the end of the full expression, so a callee may use it during
// the call but must not keep it.
struct Xs {
    explicit Xs(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
    XString x;
};

// Each object has its own temporary directory, removed in the destructor, so the files also go
// when a failed ASSERT leaves the test early.
class Dir {
public:
    Dir() : m_dir(vorntest::makeTempDir("vn-scp-rules")) {}
    ~Dir() { vorntest::removeTree(m_dir); }
    std::string path(const std::string& rel) const { return m_dir + "/" + rel; }
    const std::string& root() const { return m_dir; }
    // A file of size bytes last modified at mtime.
    void file(const std::string& rel, size_t size, long mtime) const
    {
        FILE* f = std::fopen(path(rel).c_str(), "wb");
        // A failed ASSERT returns from this function only, not from the calling test, and it
        // compiles only in functions returning void.
        ASSERT_NE(f, nullptr);
        std::string bytes(size, 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        // The times are set after fclose, since buffered bytes written out at the close would move
        // the modification time to the present.
        struct utimbuf t = { (time_t)mtime, (time_t)mtime };
        ASSERT_EQ(utime(path(rel).c_str(), &t), 0);
    }

private:
    std::string m_dir;
};

}  // namespace

TEST(ScpSyncRules, NameFilters)
{
    struct Case {
        const char* name;
        const char* mustMatch;
        const char* mustNotMatch;
        const char* item;
        bool skipped;
    } cases[] = {
        { "no filters", "", "", "a.txt", false },
        { "matching pattern", "*.txt", "", "a.txt", false },
        { "case ignored", "*.TXT", "", "a.txt", false },
        { "not matching: a directory is skipped too", "*.txt", "", "subdir", true },
        { "second pattern matches", "*.log; *.txt ", "", "a.txt", false },
        { "only separators and blanks skip everything", " ; ;", "", "a.txt", true },
        { "must-not-match", "", "*.bak", "a.bak", true },
        { "must-not-match passes others", "", "*.bak", "a.txt", false },
        { "both: excluded wins", "*", "secret*", "secret.txt", true },
        { "star matches the empty run", "a*", "", "a", false },
        { "only star is special", "a?c", "", "abc", true },
        { "a quoted separator does not split", "\"x;y\"", "", "\"x;y\"", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtPtrArraySb must, mustNot;
        // An empty filter string and one made only of separators differ: "" sets no condition,
        // while " ; ;" is a filter that no name fits, so every item is skipped.
        ScpSyncRules::splitPatterns(Xs(c.mustMatch), must);
        ScpSyncRules::splitPatterns(Xs(c.mustNotMatch), mustNot);
        // The result is true when the item is to be left out. An item has to fit one of the must
        // patterns, if there are any, and none of the others: "secret.txt" fits "*" but is skipped
        // for "secret*".
        EXPECT_EQ(ScpSyncRules::skipFromMustMatch(Xs(c.item), must, mustNot), c.skipped);
    }
}

TEST(ScpSyncRules, DownloadDecisions)
{
    Dir d;
    // The local copy that the remote items are compared with: 10 bytes at 1000000000.
    d.file("same", 10, 1000000000);
    ASSERT_EQ(mkdir(d.path("sub").c_str(), 0755), 0);
    // The remote item: 10 bytes at 1000000000 (same), newer or bigger.
    enum Remote { kSame, kNewer, kBigger, kMissingLocally };
    // Mode 1 takes what is missing, 2 missing or newer, 3 and 4 newer only, 5 missing or of
    // another size, 6 any of the three. The unknown mode 99 decides as mode 3 does.
    struct Case {
        int mode;
        Remote remote;
        bool want;
    } cases[] = {
        { 0, kSame, true },          { 0, kMissingLocally, true }, { 1, kMissingLocally, true },
        { 1, kNewer, false },        { 2, kMissingLocally, true }, { 2, kNewer, true },
        { 2, kSame, false },         { 3, kMissingLocally, false }, { 3, kNewer, true },
        { 4, kMissingLocally, false }, { 4, kNewer, true },        { 5, kMissingLocally, true },
        { 5, kBigger, true },        { 5, kNewer, false },         { 6, kMissingLocally, true },
        { 6, kNewer, true },         { 6, kBigger, true },         { 6, kSame, false },
        { 99, kMissingLocally, false }, { 99, kNewer, true },      { 99, kSame, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " remote " + std::to_string(c.remote));
        ScpFileInfo fi;
        // No local file is called "other", so this name alone makes the item missing; its size and
        // time stay those of "same".
        fi.m_name.setString(c.remote == kMissingLocally ? "other" : "same");
        fi.m_relativePath.setString(fi.m_name);
        // Size and time are changed one at a time. The bigger item keeps the old time and the
        // newer one, a second later, keeps its 10 bytes, so each case shows which of the two its
        // mode looks at.
        fi.m_size = c.remote == kBigger ? 11 : 10;
        fi.m_lastMod.fromUnixTime32(c.remote == kNewer ? 1000000001 : 1000000000, 0);
        fi.m_hasTimes = true;
        XString local;
        RecordingLog log;
        EXPECT_EQ(ScpSyncRules::needToDownload(c.mode, Xs(d.root()), fi, local, log), c.want);
        // The local path is filled in whatever the decision, so it is checked for unwanted items
        // too.
        EXPECT_EQ(std::string(local.getUtf8()), d.path(fi.m_name.getString()));
    }
    // Directories: wanted when missing locally (always in mode 0); the
    // root's empty relative path is the local root itself.
    ScpFileInfo dir;
    dir.m_isDirectory = true;
    XString local;
    RecordingLog log;
    // Both directories exist: "sub" was made above and "" is the temporary directory itself. Mode
    // 1 therefore passes them over and mode 0 still wants them.
    for (const char* rel : { "sub", "" }) {
        dir.m_relativePath.setString(rel);
        EXPECT_FALSE(ScpSyncRules::needToDownload(1, Xs(d.root()), dir, local, log)) << rel;
        EXPECT_TRUE(ScpSyncRules::needToDownload(0, Xs(d.root()), dir, local, log)) << rel;
    }
    dir.m_relativePath.setString("sub/new");
    EXPECT_TRUE(ScpSyncRules::needToDownload(1, Xs(d.root()), dir, local, log));
    EXPECT_EQ(std::string(local.getUtf8()), d.path("sub/new"));
}

TEST(ScpSyncRules, UploadDecisions)
{
    Dir d;
    // The local file is a second later than the older remote entry, 1000000000, and equal in time
    // to the others.
    d.file("f", 10, 1000000001);
    // Stands for the listing of the server's tree: the key is the path relative to the root, the
    // value the item's size and time.
    HashMap remote(16691);
    auto put = [&](const char* rel, long long size, unsigned mtime) {
        ScpFileInfo* fi = new ScpFileInfo();
        fi->m_size = size;
        fi->m_lastMod.fromUnixTime32(mtime, 0);
        fi->m_hasTimes = true;
        // Any earlier entry under the key is removed first, so that the insertion meets no
        // duplicate.
        remote.hashDelete(rel);
        ASSERT_TRUE(remote.hashInsert(rel, fi));
    };
    enum Remote { kMissing, kOlder, kSameTime, kOtherSize };
    // The upload modes are numbered differently from the download ones: 4 means missing or of
    // another size, and 5 means missing, older or of another size. Mode 7 decides as mode 3 does,
    // replacing older files only.
    struct Case {
        int mode;
        Remote remote;
        bool want;
    } cases[] = {
        { 0, kSameTime, true },  { 1, kMissing, true },  { 1, kOlder, false },     { 2, kMissing, true },
        { 2, kOlder, true },     { 2, kSameTime, false }, { 3, kMissing, false },   { 3, kOlder, true },
        { 4, kMissing, true },   { 4, kOtherSize, true }, { 4, kOlder, false },     { 5, kMissing, true },
        { 5, kOlder, true },     { 5, kOtherSize, true }, { 5, kSameTime, false },  { 7, kMissing, false },
        { 7, kOlder, true },
    };
    for (const Case& c : cases) {
        // The root with and without a trailing slash must lead to the same key, "f". A key of "/f"
        // would miss the entry, and mode 1 would then upload a file the server has.
        for (const std::string& root : { d.root(), d.root() + "/" }) {
            SCOPED_TRACE("mode " + std::to_string(c.mode) + " remote " + std::to_string(c.remote) + " root " +
                         root);
            // Entries of the previous case are dropped, or a kMissing case would find the file
            // left by the one before.
            remote.hashClear();
            if (c.remote != kMissing)
                put("f", c.remote == kOtherSize ? 11 : 10, c.remote == kOlder ? 1000000000 : 1000000001);
            RecordingLog log;
            EXPECT_EQ(ScpSyncRules::needToUpload(c.mode, Xs(d.path("f")), Xs(root), &remote, log), c.want);
        }
    }
    RecordingLog log;
    // Without a listing nothing is uploaded in mode 1, although an empty map would make the same
    // file count as missing and be sent.
    EXPECT_FALSE(ScpSyncRules::needToUpload(1, Xs(d.path("f")), Xs(d.root()), nullptr, log));
    EXPECT_TRUE(log.has("I:No hash map."));
    // A path outside the local root has no relative path to look up, so the answer is false and
    // not "missing on the server".
    EXPECT_FALSE(ScpSyncRules::needToUpload(1, Xs("/elsewhere/f"), Xs(d.root()), &remote, log));
    EXPECT_TRUE(log.has("I:path does not begin with local root dir."));
}
