// The public directory-tree class: a walk over a tree of a few thousand
// entries compared entry by entry with a breadth-first walk python3 makes
// over the same directory streams, name filters compared with find(1), and
// the walk's edges (empty and missing bases, the end, relative bases, sizes
// beyond 32 bits).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "VnDirTree.h"
#include "VnDirTreeW.h"
#include "VnString.h"
#include "VornTestSupport.h"

namespace {

// Both walks are reduced to this shape so that their lists compare element by element. Equality
// covers the type, the path relative to the base without a leading slash, and the size.
struct Entry {
    bool isDir;
    std::string rel;
    long long size;
    bool operator==(const Entry& o) const { return isDir == o.isDir && rel == o.rel && size == o.size; }
};

// gtest finds this operator through the namespace of Entry and uses it in failure messages; a
// five-byte a.txt prints as "f a.txt 5".
std::ostream& operator<<(std::ostream& os, const Entry& e)
{
    return os << (e.isDir ? "d " : "f ") << e.rel << " " << e.size;
}

// The parent directory has to exist already and an existing file is truncated. The assertions need
// a void function, and a failing one leaves this helper, not the calling test.
void spit(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    ::close(fd);
}

// BeginIterate already stands on the first entry, hence the do-while: read first, then advance.
// False from it gives an empty list, which is also what an empty base looks like.
std::vector<Entry> walk(VnDirTree& t)
{
    std::vector<Entry> out;
    if (!t.BeginIterate())
        return out;
    do {
        out.push_back({t.get_IsDirectory(), t.relativePath(), t.get_FileSize64()});
        // Stops a walk that would go round in circles. The trees here stay far below the cap, and
        // after such a break get_DoneIterating would not report the end.
        if (out.size() > 100000)
            break;
    } while (t.AdvancePosition());
    return out;
}

// Breadth-first over the same directory streams: entries of one directory
// in the order readdir gives them, subdirectories queued as they are met;
// only regular files and directories, never through a link.
std::vector<Entry> pythonWalk(const std::string& base, bool recurse)
{
    // The list used as a queue gives the breadth-first order: pop(0) takes the oldest directory,
    // append adds new ones at the back. Each entry is written as type, size, path, with the path
    // last because names may hold blanks.
    std::string code =
        "import os,sys\n"
        "base=sys.argv[1]; rec=sys.argv[2]==\"1\"; q=[\"\"]; out=sys.stdout.buffer\n"
        "while q:\n"
        "  rel=q.pop(0)\n"
        "  for e in os.scandir(os.path.join(base,rel) if rel else base):\n"
        "    r=os.path.join(rel,e.name) if rel else e.name\n"
        "    d=e.is_dir(follow_symlinks=False); f=e.is_file(follow_symlinks=False)\n"
        "    if not (d or f): continue\n"
        "    out.write(((\"d \" if d else \"f \")+str(os.stat(e.path).st_size)+\" \").encode()+os.fsencode(r)+b\"\\n\")\n"
        "    if d and rec: q.append(r)\n"
        "  if not rec: break\n";
    // The script lies beside the base, not in it: for /tmp/t it is /tmp/t.walk.py. Inside, it
    // would show up in the listing and could change the directory stream being compared.
    std::string script = base + ".walk.py";
    spit(script, code);
    bool ok = false;
    std::string text = vorntest::runCommand("python3 '" + script + "' '" + base + "' " + (recurse ? "1" : "0"), &ok);
    ::unlink(script.c_str());
    // This function returns a value, so it can use EXPECT but not ASSERT, which needs a void
    // function.
    EXPECT_TRUE(ok);
    std::vector<Entry> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Only the first two blanks split the line. "f 1 space name.TXT" gives sp1 = 1 and sp2 =
        // 3, so the size is "1" and the path keeps its own blank.
        size_t sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
        out.push_back({line[0] == 'd', line.substr(sp2 + 1), std::stoll(line.substr(sp1 + 1, sp2 - sp1 - 1))});
    }
    return out;
}

// gtest builds a new fixture object for each test, so every test gets its own directory and a tree
// that has not iterated yet. The tree is constructed before SetUp runs and needs put_BaseDir to
// point at the directory.
class DirTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vorn-dirtree");
        ASSERT_FALSE(dir.empty());
        // The directory as the tree resolves it (the temp path may hold links).
        char buf[4096];
        // Tests compare the tree's absolute paths with strings built from dir, which works only
        // when dir is resolved too. The 4096 bytes are the path limit realpath expects on Linux.
        ASSERT_NE(::realpath(dir.c_str(), buf), nullptr);
        dir = buf;
    }
    void TearDown() override { vorntest::removeTree(dir); }

    std::string path(const std::string& rel) const { return dir + "/" + rel; }
    // Creates one level only, so parents have to be made first, and a directory that exists
    // already fails the assertion.
    void mkdirp(const std::string& rel) { ASSERT_EQ(::mkdir(path(rel).c_str(), 0755), 0) << rel; }

    // 12 top directories of 8 subdirectories of 25 files, plus files,
    // links, a FIFO, hidden and odd names at the top: about 2,600 entries.
    void buildTree()
    {
        // The loops make 12 directories, 12 readme files, 96 subdirectories and 2400 files, 2520
        // entries. With the five ordinary entries below a walk should report 2525; the two links
        // and the FIFO do not count.
        for (int a = 0; a < 12; ++a) {
            std::string top = "top" + std::to_string(a);
            mkdirp(top);
            spit(path(top + "/readme.txt"), std::string(a, 'r'));
            for (int b = 0; b < 8; ++b) {
                std::string sub = top + "/sub" + std::to_string(b);
                mkdirp(sub);
                for (int c = 0; c < 25; ++c) {
                    const char* ext = (c % 3 == 0) ? ".txt" : (c % 3 == 1) ? ".dat" : "";
                    // The length depends on all three indexes, from 0 bytes for top0/sub0/f0 to 42
                    // for f24 in top11/sub7, so a size taken from a neighbouring entry or
                    // directory tends to show.
                    spit(path(sub + "/f" + std::to_string(c) + ext), std::string((size_t)(a + b + c), 'x'));
                }
            }
        }
        mkdirp("empty");
        spit(path(".hidden"), "h");
        // The literal is split because a hex escape takes as many hex digits as follow: the b of
        // bom.txt would otherwise become part of the last escape.
        spit(path("top0/\xEF\xBB\xBF" "bom.txt"), "b");
        spit(path("space name.TXT"), "s");
        spit(path("caf\xC3\xA9-\xF0\x9F\x98\x80.txt"), "e");
        // Following this link would report the contents of top0 a second time under link-to-dir.
        ASSERT_EQ(::symlink("top0", path("link-to-dir").c_str()), 0);
        ASSERT_EQ(::symlink(".hidden", path("link-to-file").c_str()), 0);
        ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    }

    std::string dir;
    VnDirTree tree;
};

// Order is compared as well as content. That works because nothing changes the directories between
// the two walks, so both read the same streams.
TEST_F(DirTreeTest, RecursiveWalkMatchesBreadthFirstReference)
{
    buildTree();
    tree.put_BaseDir(dir.c_str());
    std::vector<Entry> got = walk(tree);
    std::vector<Entry> want = pythonWalk(dir, true);
    // A floor under the expected 2525 entries, so that two equally empty or cut-off walks cannot
    // pass as a match.
    ASSERT_GT(want.size(), 2500u);
    ASSERT_EQ(got.size(), want.size());
    // Stops at the first difference, since one missing or extra entry shifts everything after it.
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(got[i], want[i]) << "entry " << i;
    EXPECT_TRUE(tree.get_DoneIterating());
    // Every directory is reported before anything inside it.
    std::set<std::string> seenDirs;
    for (const Entry& e : got) {
        // For "top0/sub1/f2" the parent "top0/sub1" must have been seen before. Entries directly
        // in the base have no slash and need no parent.
        size_t slash = e.rel.rfind('/');
        if (slash != std::string::npos) {
            EXPECT_TRUE(seenDirs.count(e.rel.substr(0, slash))) << e.rel;
        }
        if (e.isDir)
            seenDirs.insert(e.rel);
    }
}

TEST_F(DirTreeTest, NonRecursiveWalkListsTheBaseOnly)
{
    buildTree();
    tree.put_BaseDir(dir.c_str());
    tree.put_Recurse(false);
    std::vector<Entry> got = walk(tree);
    // Without recursion the script still writes the subdirectories of the base but stops after the
    // first directory, which is what the tree has to do too.
    std::vector<Entry> want = pythonWalk(dir, false);
    EXPECT_EQ(got, want);
    for (const Entry& e : got)
        EXPECT_EQ(e.rel.find('/'), std::string::npos) << e.rel;
}

// The patterns are applied here with fnmatch to the paths the tree returned, not by the tree. Sets
// are compared because find descends depth first and so prints in another order.
TEST_F(DirTreeTest, NameFiltersAgreeWithFind)
{
    buildTree();
    tree.put_BaseDir(dir.c_str());
    std::vector<std::string> names;
    std::vector<std::string> fulls;
    ASSERT_TRUE(tree.BeginIterate());
    do {
        fulls.push_back(tree.fullPath());
    } while (tree.AdvancePosition());
    // Upper and lower case suffixes are separate patterns because matching is case-sensitive,
    // "sub[0-3]" picks directories, and "nothing*" has to give two empty sets.
    const char* patterns[] = {"*.txt", "*.dat", "f1*", "sub[0-3]", "*", "*.TXT", "nothing*"};
    for (const char* pat : patterns) {
        std::set<std::string> mine;
        for (const std::string& f : fulls) {
            std::string name = f.substr(f.rfind('/') + 1);
            if (fnmatch(pat, name.c_str(), 0) == 0)
                mine.insert(f);
        }
        bool ok = false;
        // -mindepth 1 leaves out the base itself, and without -L find does not follow links, so
        // the two links match neither type.
        std::string out = vorntest::runCommand("find '" + dir + "' -mindepth 1 \\( -type f -o -type d \\) -name '" +
                                                   pat + "'",
                                               &ok);
        // Needed for "nothing*" above all: a find that failed to run would give the same empty
        // output as one that matched nothing.
        ASSERT_TRUE(ok) << pat;
        std::set<std::string> theirs;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line))
            theirs.insert(line);
        EXPECT_EQ(mine, theirs) << pat;
    }
}

TEST_F(DirTreeTest, EntryPropertiesAndTheEnd)
{
    spit(path("a.txt"), "12345");
    mkdirp("sub");
    spit(path("sub/b.txt"), "xy");
    tree.put_BaseDir(dir.c_str());
    ASSERT_TRUE(tree.BeginIterate());
    EXPECT_FALSE(tree.get_DoneIterating());
    std::vector<std::string> rels;
    do {
        std::string rel = tree.relativePath();
        rels.push_back(rel);
        EXPECT_STREQ(tree.fullPath(), (dir + "/" + rel).c_str());
        EXPECT_STREQ(tree.fullUncPath(), (dir + "/" + rel).c_str());
        struct stat st;
        ASSERT_EQ(::stat(path(rel).c_str(), &st), 0);
        EXPECT_EQ(tree.get_IsDirectory(), S_ISDIR(st.st_mode)) << rel;
        EXPECT_EQ(tree.get_FileSize64(), (long long)st.st_size) << rel;
        EXPECT_EQ(tree.get_FileSize32(), (int)st.st_size) << rel;
    } while (tree.AdvancePosition());
    ASSERT_EQ(rels.size(), 3u);
    // Only the third place is certain: breadth-first order puts sub/b.txt after both entries of
    // the base, while the order of those two is up to readdir.
    EXPECT_EQ(rels[2], "sub/b.txt");
    EXPECT_EQ(std::set<std::string>(rels.begin(), rels.begin() + 2), (std::set<std::string>{"a.txt", "sub"}));

    // After the end: no entry, and a further advance says so.
    EXPECT_TRUE(tree.get_DoneIterating());
    EXPECT_STREQ(tree.fullPath(), "");
    EXPECT_STREQ(tree.fullUncPath(), "");
    EXPECT_STREQ(tree.relativePath(), "");
    EXPECT_EQ(tree.get_FileSize64(), 0);
    EXPECT_FALSE(tree.get_IsDirectory());
    EXPECT_FALSE(tree.AdvancePosition());
    EXPECT_FALSE(tree.get_LastMethodSuccess());
    std::string log = tree.lastErrorText();
    EXPECT_NE(log.find("Already finished iterating directory tree."), std::string::npos);
    // Reading a path property starts a new log.
    tree.fullPath();
    log = tree.lastErrorText();
    EXPECT_EQ(log.find("Already finished iterating directory tree."), std::string::npos);
    EXPECT_NE(log.find("FullPath"), std::string::npos);

    // The walk restarts from the top.
    ASSERT_TRUE(tree.BeginIterate());
    EXPECT_TRUE(tree.get_LastMethodSuccess());
    EXPECT_FALSE(tree.get_DoneIterating());
}

TEST_F(DirTreeTest, EmptyMissingAndRelativeBases)
{
    mkdirp("empty");
    tree.put_BaseDir(path("empty").c_str());
    // False here means there is no first entry, not that opening failed; the missing base below
    // also gives false but leaves a message in the log.
    EXPECT_FALSE(tree.BeginIterate());
    EXPECT_TRUE(tree.get_DoneIterating());

    tree.put_BaseDir(path("missing").c_str());
    EXPECT_STREQ(tree.baseDir(), path("missing").c_str());
    EXPECT_FALSE(tree.BeginIterate());
    EXPECT_TRUE(tree.get_DoneIterating());
    EXPECT_NE(std::string(tree.lastErrorText()).find("Failed to opendir"), std::string::npos);

    // A relative base of an existing directory is stored absolute.
    char cwd[4096];
    // The working directory belongs to the whole process, so it is saved here and put back at the
    // end, before TearDown removes the directory the test stands in.
    ASSERT_NE(::getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(::chdir(dir.c_str()), 0);
    mkdirp("rel");
    spit(path("rel/x"), "1");
    tree.put_BaseDir("rel/../rel");
    EXPECT_STREQ(tree.baseDir(), path("rel").c_str());
    ASSERT_TRUE(tree.BeginIterate());
    EXPECT_STREQ(tree.relativePath(), "x");
    // A new tree starts at the working directory.
    VnDirTree fresh;
    EXPECT_STREQ(fresh.baseDir(), dir.c_str());
    EXPECT_TRUE(fresh.get_Recurse());
    EXPECT_TRUE(fresh.get_DoneIterating());
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST_F(DirTreeTest, UnreadableSubdirectoryIsPassedOver)
{
    // The child below may run under another user id and must still be able to enter and list the
    // base.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    mkdirp("a");
    mkdirp("locked");
    spit(path("locked/hidden"), "1");
    mkdirp("z");
    spit(path("z/seen"), "1");
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    const std::string base = dir;
    // In a child that is not root, since root reads every directory.
    pid_t pid = ::fork();
    // The child reports through its exit code: 0 for a good walk, 1 for a wrong one, 2 when root
    // rights could not be dropped. _exit keeps it from running the test program's own exit
    // handlers.
    if (pid == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0)
            _exit(2);
        VnDirTree t;
        t.put_BaseDir(base.c_str());
        std::set<std::string> rels;
        for (const Entry& e : walk(t))
            rels.insert(e.rel);
        // The locked directory itself is listed because its parent is readable; its file is not,
        // and the walk still runs to its end with the other entries found.
        bool ok = rels.count("locked") && !rels.count("locked/hidden") && rels.count("z/seen") && rels.count("a") &&
                  t.get_DoneIterating();
        _exit(ok ? 0 : 1);
    }
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    ::chmod(path("locked").c_str(), 0755);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
}

TEST_F(DirTreeTest, NamesBeginningWithByteOrderMark)
{
    const std::string bom = "\xEF\xBB\xBF";
    mkdirp(bom + "dir");
    spit(path(bom + "dir/" + bom + "inner"), "12");
    tree.put_BaseDir(dir.c_str());
    std::vector<std::string> fulls, rels;
    ASSERT_TRUE(tree.BeginIterate());
    do {
        fulls.push_back(tree.fullPath());
        rels.push_back(tree.relativePath());
        struct stat st;
        // Asking the system for the returned path proves that its bytes are the ones on disk; with
        // the mark lost, stat would find nothing.
        ASSERT_EQ(::stat(fulls.back().c_str(), &st), 0) << fulls.back();
        EXPECT_EQ(tree.get_FileSize64(), (long long)st.st_size);
    } while (tree.AdvancePosition());
    // The paths name the real entries, and the directory is entered; a
    // relative path keeps the mark it begins with, as every name does.
    ASSERT_EQ(fulls.size(), 2u);
    EXPECT_EQ(fulls[0], path(bom + "dir"));
    EXPECT_EQ(fulls[1], path(bom + "dir/" + bom + "inner"));
    EXPECT_EQ(rels[0], bom + "dir");
    EXPECT_EQ(rels[1], bom + "dir/" + bom + "inner");
}

TEST_F(DirTreeTest, SizesBeyond32Bits)
{
    int fd = ::open(path("big").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // Extends the file without writing data, so the test needs next to no disk space for its
    // 3,000,000,000 bytes, more than the 2,147,483,647 a signed 32-bit int holds.
    ASSERT_EQ(::ftruncate(fd, 3000000000LL), 0);
    ::close(fd);
    tree.put_BaseDir(dir.c_str());
    ASSERT_TRUE(tree.BeginIterate());
    EXPECT_STREQ(tree.relativePath(), "big");
    EXPECT_EQ(tree.get_FileSize64(), 3000000000LL);
    // A size that does not fit is reported as 0, not wrapped, which would give -1294967296.
    EXPECT_EQ(tree.get_FileSize32(), 0);
}

TEST_F(DirTreeTest, WideFace)
{
    mkdirp("caf\xC3\xA9");
    spit(path("caf\xC3\xA9/\xF0\x9F\x98\x80.txt"), "1");
    VnDirTreeW w;
    // Widening byte by byte is right only for ASCII, which the temporary path is expected to be;
    // the accented part is added as a wide literal.
    std::wstring wdir(dir.begin(), dir.end());
    w.put_BaseDir((wdir + L"/caf\u00e9").c_str());
    ASSERT_TRUE(w.BeginIterate());
    // wchar_t has 32 bits on Linux, so the emoji is one element and not a surrogate pair.
    EXPECT_EQ(std::wstring(w.relativePath()), L"\U0001F600.txt");
    EXPECT_EQ(std::wstring(w.fullPath()), wdir + L"/caf\u00e9/\U0001F600.txt");
    EXPECT_FALSE(w.AdvancePosition());
}

}  // namespace
