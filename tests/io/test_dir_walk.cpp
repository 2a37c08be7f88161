// Directory cursor, breadth-first file lists, file information records and
// the two bulk deletions, on real trees in temporary directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/ExtPtrArraySb.h"
#include "core/ExtPtrArrayXs.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/VornFileTime.h"
#include "io/vnFileInfo.h"
#include "io/vnFileIterator.h"
#include "io/vnFileList2.h"
#include "io/vnFindFile.h"

namespace {

// Kept as a string of its own and joined with +, so that letters of a name cannot run into the
// last hex escape.
const std::string kBom = "\xEF\xBB\xBF";

// Stores each log call as one tagged string in call order: E: for errors, I: for information,
// D:name=value for data, C: for entering a context, L for leaving one. Nothing clears the lines,
// so tests take a new log where an earlier message could blur the result.
class RecordingLog : public LogBase {
public:
    bool LogError(const char* m) override { lines.push_back(std::string("E:") + m); return true; }
    bool LogInfo(const char* m) override { lines.push_back(std::string("I:") + m); return true; }
    bool LogData(const char* n, const char* v) override
    {
        // A null value is stored like an empty one, since building a std::string from a null
        // pointer is undefined.
        lines.push_back(std::string("D:") + n + "=" + (v ? v : ""));
        return true;
    }
    bool EnterContext(const char* n, bool) override { lines.push_back(std::string("C:") + n); return true; }
    bool LeaveContext() override { lines.push_back("L"); return true; }
    // Matches the whole line; hasPrefix serves values a test does not want to fix, such as the
    // number after "D:errno=".
    bool has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    bool hasPrefix(const std::string& p) const
    {
        for (auto& l : lines)
            if (l.compare(0, p.size(), p) == 0)
                return true;
        return false;
    }
    std::vector<std::string> lines;
};

// Creates or truncates the file and fills it with n bytes. The assertions end only this helper,
// not the test that calls it.
void writeFile(const std::string& path, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::string bytes(n, 'x');
    if (n) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
    }
    std::fclose(f);
}

// lstat looks at the link itself, so a dangling link counts as existing. The deletion tests depend
// on this to tell a removed link from one whose target is missing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Empty lines are dropped: the reference script writes a lone newline when it found nothing, and
// that has to become an empty vector, not one empty name.
std::vector<std::string> splitLines(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty())
            out.push_back(line);
    return out;
}

// Runs fn in a forked child, without root rights when the tests run as root
// (permission bits mean nothing to root); true when fn returned true.
bool inUnprivilegedChild(const std::function<bool()>& fn)
{
    // gtest failures recorded in the child stay in its memory, so fn has to sum up its checks in
    // the bool it returns, which travels back as the exit code.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. Exit code 2 counts as a failure in the parent, like 1.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(2);
        _exit(fn() ? 0 : 1);
    }
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) != pid)
        return false;
    // The exit status means something only when the child ended by itself; a child killed by a
    // signal gives false.
    return WIFEXITED(st) && WEXITSTATUS(st) == 0;
}

// Every entry of a list as type letter + path, in list order.
std::vector<std::string> entriesOf(_vnFileList2& list)
{
    // Rewinds the list first, so the result does not depend on how far it was read before, and
    // leaves it at its end. The letters d and r are the ones the reference script and the find
    // command write too.
    std::vector<std::string> out;
    XString full;
    for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
        list.getFullFilenameUtf8(full);
        out.push_back(std::string(list.isDirectory() ? "d" : "r") + full.getUtf8());
    }
    return out;
}

// The order the walk must produce, computed independently from Python's
// os.scandir (which reads the directory stream in the same order): breadth
// first, links and special files left out, '*' the only wildcard.
const char* kReferenceWalk = R"PY(
import os, re, sys
base, pattern, recurse, hidden, excluded = sys.argv[1], sys.argv[2], sys.argv[3] == '1', sys.argv[4] == '1', sys.argv[5]
excl = [e.lower() for e in excluded.split(',') if e]
rx = re.compile('.*'.join(re.escape(p) for p in pattern.split('*')), re.I | re.S)
queue, out = [base], []
while queue:
    d = queue.pop(0)
    if excl and re.split(r'[/\\]', d)[-1].lower() in excl:
        continue
    with os.scandir(d) as it:
        for e in it:
            n = e.name
            if n.startswith('.') and not hidden:
                continue
            full = d + ('' if d.endswith('/') else '/') + n
            if e.is_dir(follow_symlinks=False):
                if recurse:
                    out.append('d' + full)
                    queue.append(full)
            elif e.is_file(follow_symlinks=False):
                if rx.fullmatch(n):
                    out.append('r' + full)
sys.stdout.write('\n'.join(out) + '\n')
)PY";

// Gives each test a temporary directory of its own, helpers that take paths relative to it, and
// the independent reference walk.
class DirWalkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-dirwalk");
        ASSERT_FALSE(dir.empty());
        // The checks that run in an unprivileged child need to enter and list this directory under
        // another user id.
        chmod(dir.c_str(), 0755);
    }
    // Rights are restored first, because some tests leave directories or files with mode 0 and rm
    // could not empty such a directory without root rights. The quoting relies on a temporary path
    // without single quotes.
    void TearDown() override
    {
        // rm copes with trees deeper than the longest path the system takes.
        if (!dir.empty())
            vorntest::runCommand("chmod -R u+rwx '" + dir + "' 2>/dev/null; rm -rf '" + dir + "'");
    }
    std::string p(const std::string& rel) const { return dir + "/" + rel; }
    // mkdir -p creates missing parents and accepts a directory that is already there, so
    // DeleteMatching can call this again for each case. Any output the command hands back fails
    // the check.
    void mkdirs(const std::string& rel) { ASSERT_EQ(vorntest::runCommand("mkdir -p '" + p(rel) + "'"), ""); }
    // Returns a reference that lasts until the fixture goes. The strings are held by pointer, so
    // it stays valid when a later call makes the vector grow, even with several calls in one
    // argument list.
    XString& x(const std::string& s)
    {
        xs.emplace_back(new XString());
        xs.back()->appendUtf8N(s.data(), (unsigned)s.size());
        return *xs.back();
    }
    // Returns the expected entries in the form entriesOf gives, in walk order. excluded is a
    // comma-separated list of directory names, which the script compares without regard to case.
    std::vector<std::string> reference(const std::string& base, const std::string& pattern, bool recurse,
                                       bool hidden, const std::string& excluded = "")
    {
        // Beside the test directory, so that the script does not appear in the walk it computes.
        std::string script = dir + ".walk.py";
        FILE* f = std::fopen(script.c_str(), "w");
        std::fputs(kReferenceWalk, f);
        std::fclose(f);
        bool ok = false;
        // The quotes keep excluded as the fifth argument even when it is empty. With both flags
        // set and two names the command ends in 1 1 'cache,Sub7'.
        std::string out = vorntest::runCommand("python3 '" + script + "' '" + base + "' '" + pattern + "' " +
                                                   (recurse ? "1 " : "0 ") + (hidden ? "1 '" : "0 '") +
                                                   excluded + "'",
                                               &ok);
        std::remove(script.c_str());
        EXPECT_TRUE(ok);
        return splitLines(out);
    }

    std::string dir;
    std::vector<std::unique_ptr<XString>> xs;
};

// ---------------------------------------------------------------------------
// The directory cursor

TEST_F(DirWalkTest, CursorReportsFilesDirsAndDotEntriesOnly)
{
    writeFile(p("f.txt"), 5);
    mkdirs("sub");
    ASSERT_EQ(symlink("f.txt", p("link").c_str()), 0);
    ASSERT_EQ(symlink("sub", p("dirlink").c_str()), 0);
    ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);

    // Opening already stands on the first entry, so the loop asks hasCurrentEntry once and after
    // that trusts the result of ffNextDirEntry2.
    _vnFindFile ff;
    RecordingLog log;
    ASSERT_TRUE(ff.ffOpenDir2(x(dir), log));
    std::set<std::string> seen;
    XString name;
    bool unused = false;
    for (bool more = ff.hasCurrentEntry(); more; more = ff.ffNextDirEntry2(unused, log)) {
        ff.getFilename(name);
        std::string n = name.getUtf8();
        seen.insert(n);
        // The cursor reports "." and ".." as directories, unlike the file lists further down,
        // which leave them out.
        bool dirLike = (n == "." || n == ".." || n == "sub");
        EXPECT_EQ(ff.isDirectory(), dirLike) << n;
        EXPECT_EQ(ff.getAttributes(), dirLike ? 0x10u : 0u) << n;
        if (n == "f.txt") {
            EXPECT_EQ(ff.getFileSize64(), 5);
        }
    }
    // The two links and the FIFO are missing from the set: the cursor steps over what is neither a
    // regular file nor a directory. A set is used because the stream has no fixed order.
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", "f.txt", "sub"}));
    EXPECT_FALSE(ff.hasCurrentEntry());
    // Past the end the getters still answer, with an empty name and zeros, and the old name in the
    // variable is replaced.
    ff.getFilename(name);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(ff.getFileSize64(), 0);
    EXPECT_EQ(ff.getAttributes(), 0u);
}

TEST_F(DirWalkTest, CursorTimesAndSizeComeFromTheEntry)
{
    writeFile(p("t.bin"), 1234);
    struct utimbuf ub;
    // Access and modification time differ, so a getter that read the wrong one would be noticed.
    ub.actime = 1000000000;
    ub.modtime = 1300000000;
    ASSERT_EQ(utime(p("t.bin").c_str(), &ub), 0);

    _vnFileIterator it;
    RecordingLog log;
    ASSERT_TRUE(it.openDirectory(x(dir), log));
    XString name;
    bool found = false;
    for (; !it.noMoreDirEntries(); it.advanceToNext(log)) {
        it.getFilename(name);
        if (!name.equalsUtf8("t.bin"))
            continue;
        found = true;
        EXPECT_EQ(it.getFileSize64(), 1234);
        VornFileTime w, c;
        ASSERT_TRUE(it.getLastWriteTime(w));
        ASSERT_TRUE(it.getCreateTime(c));
        EXPECT_EQ(w.m_seconds, 1300000000);
        // The creation time reported is the modification time, so setting modtime alone fixes both
        // values.
        EXPECT_EQ(c.m_seconds, 1300000000);
        // Gone between the listing and the question: no size, time untouched.
        ASSERT_EQ(unlink(p("t.bin").c_str()), 0);
        EXPECT_EQ(it.getFileSize64(), 0);
        VornFileTime keep;
        // A mark for "untouched": a failed getLastWriteTime must leave the caller's record as it
        // was, not zero it.
        keep.m_seconds = 42;
        EXPECT_FALSE(it.getLastWriteTime(keep));
        EXPECT_EQ(keep.m_seconds, 42);
        break;
    }
    EXPECT_TRUE(found);
    it.closeDirectory();
    EXPECT_TRUE(it.noMoreDirEntries());
}

TEST_F(DirWalkTest, CursorFailuresAreLoggedNotThrown)
{
    _vnFindFile ff;
    RecordingLog log;
    bool unused = false;
    // Stepping without an open stream is an ordinary failure: false and a log line. The null
    // stream handed over directly below gives false as well.
    EXPECT_FALSE(ff.ffNextDirEntry2(unused, log));
    EXPECT_TRUE(log.has("E:No directory stream open for readdir."));
    EXPECT_FALSE(ff.advancePositionLinux(nullptr, log));

    RecordingLog log2;
    EXPECT_FALSE(ff.ffOpenDir2(x(p("missing")), log2));
    EXPECT_TRUE(log2.has("E:Failed to opendir"));
    EXPECT_TRUE(log2.has("D:path=" + p("missing")));
    // Only the presence of the number is checked, not its value.
    EXPECT_TRUE(log2.hasPrefix("D:errno="));
    EXPECT_FALSE(ff.hasCurrentEntry());

    // An empty path must not turn into "/" and open the root.
    _vnFileIterator it;
    RecordingLog log3;
    EXPECT_FALSE(it.openDirectory(x(""), log3));
    EXPECT_TRUE(log3.has("E:Failed to opendir"));
}

TEST_F(DirWalkTest, CursorOnEmptyDirectoryStillSeesDotEntries)
{
    mkdirs("empty");
    // Made on the heap by the class's own factory; the caller owns the object and deletes it at
    // the end.
    _vnFileIterator* it = _vnFileIterator::createNewObject();
    ASSERT_NE(it, nullptr);
    RecordingLog log;
    ASSERT_TRUE(it->openDirectory(x(p("empty")), log));
    int n = 0;
    for (; !it->noMoreDirEntries(); it->advanceToNext(log))
        ++n;
    // The two are "." and "..", so an empty directory still has a current entry after opening.
    // Counting zero entries is therefore no test for emptiness.
    EXPECT_EQ(n, 2);
    // Reopening closes the first stream and starts over.
    ASSERT_TRUE(it->openDirectory(x(p("empty")), log));
    EXPECT_FALSE(it->noMoreDirEntries());
    delete it;
}

TEST_F(DirWalkTest, NoFollowOpenRefusesALinkedDirectory)
{
    mkdirs("real");
    writeFile(p("real/inside"), 1);
    ASSERT_EQ(symlink("real", p("alias").c_str()), 0);
    _vnFileIterator it;
    RecordingLog log;
    EXPECT_TRUE(it.openDirectory(x(p("alias")), log));
    EXPECT_FALSE(it.openDirectoryNoFollow(x(p("alias")), log));
    // With a final slash the system resolves the link before a no-follow flag can apply, so this
    // spelling has to be refused separately from the plain one.
    EXPECT_FALSE(it.openDirectoryNoFollow(x(p("alias/")), log));
    EXPECT_TRUE(it.openDirectoryNoFollow(x(p("real")), log));
}

TEST_F(DirWalkTest, EntryKindResolvesUnknownTypesWithoutFollowingLinks)
{
    writeFile(p("file"), 1);
    mkdirs("d");
    ASSERT_EQ(symlink("d", p("ld").c_str()), 0);
    ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);
    // dtype is what readdir would have delivered. DT_UNKNOWN, which some file systems give, forces
    // a look at dir/name itself; this look must not follow the link "ld" to its directory, and a
    // name that no longer exists falls under "other".
    struct Case {
        const char* name;
        unsigned char dtype;
        int kind;
    } cases[] = {
        {"file", DT_UNKNOWN, _vnFindFile::kKindFile},
        {"d", DT_UNKNOWN, _vnFindFile::kKindDirectory},
        {"ld", DT_UNKNOWN, _vnFindFile::kKindOther},
        {"fifo", DT_UNKNOWN, _vnFindFile::kKindOther},
        {"vanished", DT_UNKNOWN, _vnFindFile::kKindOther},
        {"file", DT_REG, _vnFindFile::kKindFile},
        {"d", DT_DIR, _vnFindFile::kKindDirectory},
        {"ld", DT_LNK, _vnFindFile::kKindOther},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_vnFindFile::entryKind(c.dtype, dir.c_str(), c.name), c.kind)
            << c.name << " d_type " << (int)c.dtype;
}

// A name that begins with a UTF-8 byte-order mark is a name like any other:
// reported, matched and joined into paths with every byte it has on disk.
TEST_F(DirWalkTest, NamesBeginningWithByteOrderMarkKeepIt)
{
    writeFile(p(kBom + "marked.txt"), 9);
    writeFile(p(kBom + ".hidden"), 2);
    _vnFindFile ff;
    RecordingLog log;
    ASSERT_TRUE(ff.ffOpenDir2(x(dir), log));
    XString name;
    bool unused = false;
    int found = 0;
    for (bool more = ff.hasCurrentEntry(); more; more = ff.ffNextDirEntry2(unused, log)) {
        ff.getFilename(name);
        EXPECT_FALSE(name.equalsUtf8("marked.txt"));
        if (name.equalsUtf8((kBom + "marked.txt").c_str())) {
            ++found;
            // The raw name is checked besides the converted one, so a mark lost in either form is
            // seen.
            EXPECT_EQ(std::string(ff.getRawFilename()), kBom + "marked.txt");
            EXPECT_EQ(ff.getFileSize64(), 9);
        }
    }
    EXPECT_EQ(found, 1);

    // A pattern sees the mark; a name after it that starts with a dot is
    // not hidden.
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<std::string> names;
    } cases[] = {
        {"pattern without the mark", "m*", {}},
        {"pattern with the mark", kBom + "m*", {kBom + "marked.txt"}},
        {"everything", "*", {kBom + ".hidden", kBom + "marked.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _vnFileList2 list;
        list.setBaseDir(x(dir));
        list.setPatternUtf8(c.pattern.c_str());
        ExtPtrArraySb mm, mnm;
        ExtPtrArrayXs ex;
        ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
        std::vector<std::string> got;
        // No reset is called: a list just filled by addFiles is expected to stand on its first
        // entry.
        for (int i = 0; i < list.getNumFiles(); ++i) {
            list.getFilenameUtf8(name);
            got.push_back(name.getUtf8());
            XString full;
            list.getFullFilenameUtf8(full);
            EXPECT_EQ(std::string(full.getUtf8()), p(got.back()));
            struct stat st;
            // The joined path has to lead to the real file; an equal string alone would not show
            // that.
            EXPECT_EQ(::stat(full.getUtf8(), &st), 0) << full.getUtf8();
            list.advanceFileListPosition();
        }
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.names);
    }
}

// ---------------------------------------------------------------------------
// File lists

struct FilterCase {
    const char* name;
    const char* pattern;
    bool includeHidden;
    // An empty list sets no condition. Otherwise a name has to match at least one pattern here,
    // and none in mustNotMatch, in addition to the main pattern.
    std::vector<const char*> mustMatch;
    std::vector<const char*> mustNotMatch;
    std::set<std::string> expected;
};

TEST_F(DirWalkTest, FileListFilters)
{
    writeFile(p("a.txt"), 1);
    writeFile(p("b"), 1);
    writeFile(p(".hidden"), 1);
    writeFile(p("C.TXT"), 1);
    writeFile(p("d.log"), 1);
    // A directory whose name fits "*.txt": without recursion it must not appear, and neither may
    // the file inside it.
    mkdirs("sub.txt");
    writeFile(p("sub.txt/deep.txt"), 1);

    // For "both lists", the first list lets a.txt, C.TXT and d.log through and "a*" then takes
    // a.txt away. In the question mark case a wildcard would have found a.txt; as a literal
    // character it finds nothing.
    std::vector<FilterCase> cases = {
        {"default pattern needs a dot", "", true, {}, {}, {"a.txt", ".hidden", "C.TXT", "d.log"}},
        {"star takes every file", "*", true, {}, {}, {"a.txt", "b", ".hidden", "C.TXT", "d.log"}},
        {"hidden left out", "*", false, {}, {}, {"a.txt", "b", "C.TXT", "d.log"}},
        {"pattern ignores case", "*.txt", true, {}, {}, {"a.txt", "C.TXT"}},
        {"question mark is literal", "?.txt", true, {}, {}, {}},
        {"must match one of", "*", true, {"*.log", "b"}, {}, {"b", "d.log"}},
        {"must not match", "*", true, {}, {"*.TXT", ".*"}, {"b", "d.log"}},
        {"both lists", "*", true, {"*.txt", "*.log"}, {"a*"}, {"C.TXT", "d.log"}},
    };
    for (const FilterCase& c : cases) {
        _vnFileList2 list;
        list.setBaseDir(x(dir));
        list.setPatternUtf8(c.pattern);
        list.put_IncludeHidden(c.includeHidden);
        ExtPtrArraySb mm, mnm;
        // The arrays own the strings appended below and free them when they go out of scope at the
        // end of the case.
        mm.m_ownsObjects = mnm.m_ownsObjects = true;
        for (const char* s : c.mustMatch)
            mm.appendString(s);
        for (const char* s : c.mustNotMatch)
            mnm.appendString(s);
        ExtPtrArrayXs ex;
        RecordingLog log;
        ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log)) << c.name;
        std::set<std::string> got;
        XString name;
        for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
            EXPECT_FALSE(list.isDirectory()) << c.name;
            list.getFilenameUtf8(name);
            got.insert(name.getUtf8());
        }
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_TRUE(log.has("C:addFilesMax")) << c.name;
        EXPECT_TRUE(log.has("C:addDirNonRecursive2")) << c.name;
    }
}

TEST_F(DirWalkTest, RecursiveListIsBreadthFirstInStreamOrder)
{
    // Three levels on one side and one on the other, so that a depth-first walk would give a
    // different order from a breadth-first one.
    mkdirs("one/two/three");
    mkdirs("other");
    writeFile(p("top.txt"), 1);
    writeFile(p("one/a.txt"), 1);
    writeFile(p("one/two/b.txt"), 1);
    writeFile(p("one/two/three/c.txt"), 1);
    writeFile(p("other/d.txt"), 1);
    writeFile(p("other/skip.bin"), 1);

    _vnFileList2 list;
    list.setBaseDir(x(dir));
    list.put_Recurse(true);
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    std::vector<std::string> got = entriesOf(list);
    // Passes "*.*" because no pattern was set on the list and this is the default it is expected
    // to use. The directories have no dot in their names and are listed all the same: the pattern
    // applies to files.
    EXPECT_EQ(got, reference(dir, "*.*", true, true));

    // Every directory entry comes before anything found inside it.
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i][0] != 'd')
            continue;
        // The letter in front is cut off and a slash added, so that for "one" only paths really
        // inside it count, not a sibling whose name starts the same way.
        std::string inside = got[i].substr(1) + "/";
        for (size_t j = 0; j < i; ++j)
            EXPECT_NE(got[j].substr(1).compare(0, inside.size(), inside), 0) << got[j] << " before " << got[i];
    }

    // Entries accumulate across calls until the list is cleared.
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    // addFiles appends and does not remove duplicates, so the same walk run twice gives twice the
    // entries.
    EXPECT_EQ(list.getNumFiles(), (int)got.size() * 2);
    list.clearFileList();
    EXPECT_EQ(list.getNumFiles(), 0);
    EXPECT_FALSE(list.hasMoreFiles());
    XString full;
    // A cleared list has no current entry; the getters answer with an empty path and size 0.
    list.getFullFilenameUtf8(full);
    EXPECT_TRUE(full.isEmpty());
    EXPECT_EQ(list.getFileSize64(), 0);
}

TEST_F(DirWalkTest, LargeTreeMatchesReferenceWalkAndFind)
{
    // 3 levels, a few thousand entries, mixed names, hidden entries, links.
    std::string script =
        "import os\n"
        "b='" + dir + "/big'\n"
        "for i in range(12):\n"
        "  for j in range(8):\n"
        "    d=os.path.join(b,'Dir%02d'%i,'sub%d'%j)\n"
        "    os.makedirs(d)\n"
        "    for k in range(30):\n"
        "      ext=['txt','TXT','log','bin','tar.gz'][k%5]\n"
        "      open(os.path.join(d,'f%03d.%s'%(k,ext)),'w').write('x'*k)\n"
        "    open(os.path.join(d,'.dot%d.txt'%j),'w').close()\n"
        "  open(os.path.join(b,'Dir%02d'%i,'noext%d'%i),'w').close()\n"
        "os.makedirs(os.path.join(b,'Dir03','CACHE','inner'))\n"
        "open(os.path.join(b,'Dir03','CACHE','inner','hidden.txt'),'w').close()\n"
        "os.symlink('..',os.path.join(b,'Dir01','up'))\n"
        "os.symlink('/etc',os.path.join(b,'Dir02','etc'))\n";
    // The script lies in the test directory but outside big, the base of the walks, so it is not
    // listed.
    std::string sp = dir + "/mk.py";
    FILE* f = std::fopen(sp.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    bool ok = false;
    vorntest::runCommand("python3 '" + sp + "'", &ok);
    ASSERT_TRUE(ok);
    std::string base = dir + "/big";

    struct Case {
        const char* name;
        const char* pattern;
        bool hidden;
        std::vector<const char*> excluded;
    } cases[] = {
        {"all text files", "*.txt", true, {}},
        {"no hidden", "f0*", false, {}},
        {"excluded cache", "*", true, {"cache", "Sub7"}},
    };
    for (const Case& c : cases) {
        _vnFileList2 list;
        list.setBaseDir(x(base));
        list.setPatternUtf8(c.pattern);
        list.put_Recurse(true);
        list.put_IncludeHidden(c.hidden);
        ExtPtrArraySb mm, mnm;
        ExtPtrArrayXs ex;
        // Hands the XString objects created below to the array, which deletes them; without this
        // they would leak.
        ex.m_ownsObjects = true;
        std::string excluded;
        for (const char* e : c.excluded) {
            XString* xe = XString::createNewObject();
            xe->setFromUtf8(e);
            ex.appendXs(xe);
            // Builds the same names as one argument for the script, here "cache,Sub7".
            excluded += std::string(excluded.empty() ? "" : ",") + e;
        }
        RecordingLog log;
        ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log)) << c.name;
        std::vector<std::string> got = entriesOf(list);
        std::vector<std::string> want = reference(base, c.pattern, true, c.hidden, excluded);
        // Guards against a comparison of two empty or nearly empty lists.
        EXPECT_GT(want.size(), 100u) << c.name;
        EXPECT_EQ(got, want) << c.name;
    }

    // The same set as find, which nobody here wrote.
    _vnFileList2 list;
    list.setBaseDir(x(base));
    // Upper case on purpose: the result has to equal that of find with -iname '*.txt', which
    // ignores case.
    list.setPatternUtf8("*.TXT");
    list.put_Recurse(true);
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    std::vector<std::string> got = entriesOf(list);
    std::sort(got.begin(), got.end());
    // Directories are printed whatever their name, files only when they match, as the list does.
    // Sorting with LC_ALL=C compares bytes, the same order std::sort gives for the strings, so the
    // lists can be compared directly.
    std::vector<std::string> want = splitLines(vorntest::runCommand(
        "cd '" + base + "' && find '" + base + "' -mindepth 1 \\( -type d -printf 'd%p\\n' \\) -o "
        "\\( -type f -iname '*.txt' -printf 'r%p\\n' \\) | LC_ALL=C sort"));
    // The expected number is 1359: 110 directories, 1152 numbered text files, 96 dot files and the
    // one below CACHE.
    EXPECT_GT(want.size(), 1000u);
    EXPECT_EQ(got, want);
}

TEST_F(DirWalkTest, ExcludedDirectoryIsListedButNotEntered)
{
    mkdirs("keep");
    mkdirs("Node_Modules");
    writeFile(p("keep/k.txt"), 1);
    writeFile(p("Node_Modules/n.txt"), 1);
    _vnFileList2 list;
    list.setBaseDir(x(dir));
    list.put_Recurse(true);
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    ex.m_ownsObjects = true;
    XString* e = XString::createNewObject();
    // Lower case against Node_Modules on disk. The exclusion takes effect when the directory would
    // be opened, so its own entry is already in the list by then.
    e->setFromUtf8("node_modules");
    ex.appendXs(e);
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    std::set<std::string> got;
    for (const std::string& s : entriesOf(list))
        got.insert(s);
    EXPECT_EQ(got, (std::set<std::string>{"d" + p("keep"), "d" + p("Node_Modules"), "r" + p("keep/k.txt")}));
}

TEST_F(DirWalkTest, DirectoriesOnlyListsNoFilesAndIgnoresPattern)
{
    mkdirs("a/b");
    mkdirs("c");
    writeFile(p("f.txt"), 1);
    _vnFileList2 list;
    list.setBaseDir(x(dir));
    // A pattern no name fits, which shows that it plays no part once only directories are wanted.
    list.setPatternUtf8("nothing-matches");
    list.m_dirsOnly = true;
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    std::vector<std::string> all = entriesOf(list);
    std::set<std::string> got(all.begin(), all.end());
    // a/b is missing because recursion was not switched on; the setting counts for directory lists
    // too.
    EXPECT_EQ(got, (std::set<std::string>{"d" + p("a"), "d" + p("c")}));
}

TEST_F(DirWalkTest, LinksAreNeitherListedNorFollowed)
{
    mkdirs("tree/inner");
    mkdirs("outside");
    writeFile(p("tree/inner/in.txt"), 1);
    writeFile(p("outside/secret.txt"), 1);
    // Leads from tree/inner back to tree, so a walk that followed it would go round until the path
    // grew too long. The pair below cannot be resolved at all, and the last two lead out of the
    // base.
    ASSERT_EQ(symlink("..", p("tree/inner/loop").c_str()), 0);
    ASSERT_EQ(symlink("loopB", p("tree/loopA").c_str()), 0);
    ASSERT_EQ(symlink("loopA", p("tree/loopB").c_str()), 0);
    ASSERT_EQ(symlink("../outside", p("tree/out").c_str()), 0);
    ASSERT_EQ(symlink("../outside/secret.txt", p("tree/file.txt").c_str()), 0);

    _vnFileList2 list;
    list.setBaseDir(x(p("tree")));
    list.put_Recurse(true);
    list.setPatternUtf8("*");
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    std::vector<std::string> got = entriesOf(list);
    // The order can be compared exactly because there is one listed entry on each level.
    EXPECT_EQ(got, (std::vector<std::string>{"d" + p("tree/inner"), "r" + p("tree/inner/in.txt")}));
}

TEST_F(DirWalkTest, UnreadableDirectoryEndsTheWalkKeepingEarlierHits)
{
    mkdirs("base/locked");
    writeFile(p("base/top.txt"), 1);
    writeFile(p("base/locked/x.txt"), 1);
    // Set after the file inside has been made, since nothing can be created in the directory
    // afterwards without root rights.
    ASSERT_EQ(chmod(p("base/locked").c_str(), 0), 0);
    std::string base = p("base");
    bool ok = inUnprivilegedChild([&] {
        _vnFileList2 list;
        XString b;
        b.setFromUtf8(base.c_str());
        list.setBaseDir(b);
        list.put_Recurse(true);
        ExtPtrArraySb mm, mnm;
        ExtPtrArrayXs ex;
        RecordingLog log;
        // A directory that cannot be opened makes addFiles return false, but what was found before
        // stays in the list. VnDirTree behaves differently and walks on past such a directory.
        if (list.addFiles(mm, mnm, ex, nullptr, log))
            return false;
        std::set<std::string> got;
        for (const std::string& s : entriesOf(list))
            got.insert(s);
        return got == std::set<std::string>{"d" + base + "/locked", "r" + base + "/top.txt"} &&
               log.has("E:Failed to opendir") && log.has("D:path=" + base + "/locked");
    });
    EXPECT_TRUE(ok);
}

TEST_F(DirWalkTest, TreeDeeperThanThePathLimitEndsWithFalse)
{
    // Built with mkdirat so no call ever needs the whole path.
    std::string name(200, 'n');
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    int levels = 0;
    for (; levels < 30; ++levels) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0);
        int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        ASSERT_GE(sub, 0);
        // Closing the parent as soon as the child is open keeps the number of open descriptors
        // constant, however deep the tree gets.
        close(fd);
        fd = sub;
    }
    int ffd = openat(fd, "leaf.txt", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(ffd, 0);
    close(ffd);
    close(fd);

    _vnFileList2 list;
    list.setBaseDir(x(dir));
    list.put_Recurse(true);
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    EXPECT_FALSE(list.addFiles(mm, mnm, ex, nullptr, log));
    EXPECT_TRUE(log.has("E:Failed to opendir"));
    // The levels that fit are listed, one directory each.
    int n = list.getNumFiles();
    // About twenty levels of 201 bytes fit into 4096, fewer by what the base path takes. The
    // bounds leave room for temporary directories of different length.
    EXPECT_GT(n, 10);
    EXPECT_LT(n, levels);
    // The one file lies at the bottom, beyond the reach of the walk, so the list can hold nothing
    // but directories.
    for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition())
        EXPECT_TRUE(list.isDirectory());
}

TEST_F(DirWalkTest, NamesEndingInBlanksKeepThem)
{
    mkdirs("sp ");
    writeFile(p("sp /in.txt"), 3);
    _vnFileList2 list;
    list.setBaseDir(x(dir));
    list.put_Recurse(true);
    ExtPtrArraySb mm, mnm;
    ExtPtrArrayXs ex;
    RecordingLog log;
    ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log));
    EXPECT_EQ(entriesOf(list), (std::vector<std::string>{"d" + p("sp "), "r" + p("sp /in.txt")}));
    list.reset();
    // Steps from the directory to its file. The size of 3 can only be read if the blank is still
    // in the path; with it trimmed the file would not be found.
    list.advanceFileListPosition();
    EXPECT_EQ(list.getFileSize64(), 3);
}

TEST_F(DirWalkTest, RelativeNamesCutOnlyTheBaseDirectory)
{
    // The base name appears again below the base. Cutting "data" wherever it occurs, and not just
    // the leading base path, would spoil x/data/z.txt.
    mkdirs("data/x/data");
    writeFile(p("data/x/y.txt"), 1);
    writeFile(p("data/x/data/z.txt"), 1);
    struct Case {
        const char* name;
        std::string base;
        bool setBase;
    } cases[] = {
        {"plain base", p("data"), true},
        {"base with final slash", p("data") + "/", true},
        {"no base of the caller", "", false},
    };
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    for (const Case& c : cases) {
        _vnFileList2 list;
        if (c.setBase) {
            list.setBaseDir(x(c.base));
        } else {
            // With no base set the walk starts at the working directory, so this case moves there
            // first and goes back when it is done.
            ASSERT_EQ(chdir(p("data").c_str()), 0);
        }
        list.put_Recurse(true);
        ExtPtrArraySb mm, mnm;
        ExtPtrArrayXs ex;
        RecordingLog log;
        ASSERT_TRUE(list.addFiles(mm, mnm, ex, nullptr, log)) << c.name;
        std::set<std::string> got;
        XString rel;
        for (list.reset(); list.hasMoreFiles(); list.advanceFileListPosition()) {
            list.getRelativeFilenameUtf8(rel);
            got.insert(rel.getUtf8());
        }
        if (c.setBase) {
            EXPECT_EQ(got, (std::set<std::string>{"x", "x/y.txt", "x/data", "x/data/z.txt"})) << c.name;
        } else {
            // Without a base of the caller's, the full paths (of the working
            // directory at walk time).
            char cwd[4096];
            // getcwd gives the path with links resolved, which can differ from the one p builds,
            // so the expected names start from it.
            ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
            std::string w = cwd;
            EXPECT_EQ(got, (std::set<std::string>{w + "/x", w + "/x/y.txt", w + "/x/data", w + "/x/data/z.txt"}));
            ASSERT_EQ(chdir(saved), 0);
        }
    }
}

TEST_F(DirWalkTest, OneDirectoryListingsAreSortedByBytes)
{
    // In byte order this is .h, 10, 9, B.txt, Z, _x, a.txt, b.txt and the accented name. That one
    // comes last only if bytes compare as unsigned, since its first byte is 0xC3.
    const char* names[] = {"b.txt", "B.txt", "a.txt", "_x", "Z", "\xc3\xa9t\xc3\xa9", "10", "9", ".h"};
    for (const char* n : names)
        writeFile(p(n), 1);
    mkdirs("zdir");
    mkdirs("Adir");
    mkdirs(".hdir");

    ExtPtrArraySb out, mm, mnm;
    out.m_ownsObjects = true;
    RecordingLog log;
    ASSERT_TRUE(_vnFileList2::getFilesInDirectory(x(dir), x("*"), mm, mnm, out, log));
    EXPECT_TRUE(log.has("C:getFilesInDirectory"));
    std::vector<std::string> got;
    for (int i = 0; i < out.getSize(); ++i)
        got.push_back(out.strAt(i));
    std::vector<std::string> want = splitLines(vorntest::runCommand(
        "find '" + dir + "' -mindepth 1 -maxdepth 1 -type f | LC_ALL=C sort"));
    EXPECT_EQ(got, want);

    ExtPtrArraySb dirs;
    dirs.m_ownsObjects = true;
    // The pattern fits none of the names and the directories still come back: here too it applies
    // to files alone.
    ASSERT_TRUE(_vnFileList2::getDirsInDirectory(x(dir), x("no-match-*"), dirs, log));
    EXPECT_TRUE(log.has("C:getDirsInDirectory"));
    got.clear();
    for (int i = 0; i < dirs.getSize(); ++i)
        got.push_back(dirs.strAt(i));
    EXPECT_EQ(got, (std::vector<std::string>{p(".hdir"), p("Adir"), p("zdir")}));

    RecordingLog log2;
    ExtPtrArraySb none;
    // On failure the output array stays empty and the reason is in the log, so a caller has to
    // look at the result to tell this from an empty directory.
    EXPECT_FALSE(_vnFileList2::getFilesInDirectory(x(p("missing")), x("*"), mm, mnm, none, log2));
    EXPECT_TRUE(log2.has("E:Failed to add files."));
    EXPECT_EQ(none.getSize(), 0);
}

// ---------------------------------------------------------------------------
// Bulk deletions

TEST_F(DirWalkTest, DeleteTreeRemovesEverythingBelow)
{
    mkdirs("t/a/b/c");
    mkdirs("t/.hid/x");
    // Names with a final dot or a star are ordinary when they turn up inside the tree; a star is
    // refused only in the path given by the caller.
    mkdirs("t/dot.");
    mkdirs("t/star*dir");
    writeFile(p("t/f"), 1);
    writeFile(p("t/.hf"), 1);
    writeFile(p("t/a/b/c/deep.txt"), 1);
    writeFile(p("t/.hid/x/y"), 1);
    writeFile(p("t/dot./in"), 1);
    writeFile(p("t/star*dir/in"), 1);
    RecordingLog log;
    _vnFileList2::deleteTreeUtf8(p("t").c_str(), log);
    EXPECT_FALSE(exists(p("t")));
    EXPECT_FALSE(log.hasPrefix("E:"));
}

TEST_F(DirWalkTest, DeleteTreeNeverFollowsALinkOut)
{
    mkdirs("t/sub");
    mkdirs("outside");
    writeFile(p("outside/keep.txt"), 1);
    writeFile(p("t/sub/gone.txt"), 1);
    // A link's target is resolved from the directory the link is in: from t/sub, two steps up
    // reach the test directory and then outside.
    ASSERT_EQ(symlink("../../outside", p("t/sub/out").c_str()), 0);
    ASSERT_EQ(symlink("../outside/keep.txt", p("t/keep-link").c_str()), 0);
    RecordingLog log;
    _vnFileList2::deleteTreeUtf8(p("t").c_str(), log);
    EXPECT_TRUE(exists(p("outside/keep.txt")));
    // Links are not deleted, so their directories stay, reported by the log.
    EXPECT_FALSE(exists(p("t/sub/gone.txt")));
    EXPECT_TRUE(exists(p("t/sub/out")));
    EXPECT_TRUE(exists(p("t/keep-link")));
    // t/sub and t each still hold a link, so neither is empty and removing them fails. Files
    // beside the links are gone all the same.
    EXPECT_TRUE(log.has("E:Failed to remove directory."));
}

TEST_F(DirWalkTest, DeleteTreeRefusals)
{
    // The directory really exists under this name, so the refusal comes from the star in the text
    // and not from a failed lookup.
    mkdirs("t*");
    writeFile(p("t*/f"), 1);
    RecordingLog log;
    _vnFileList2::deleteTreeUtf8(p("t*").c_str(), log);
    EXPECT_TRUE(log.has("E:Cannot use wildcards when deleting a directory tree."));
    EXPECT_TRUE(exists(p("t*/f")));

    RecordingLog log2;
    _vnFileList2::deleteTreeUtf8(p("nope").c_str(), log2);
    EXPECT_TRUE(log2.has("E:Directory does not exist."));
    EXPECT_TRUE(log2.has("D:dirPath=" + p("nope")));

    RecordingLog log3;
    writeFile(p("plainfile"), 1);
    // A plain file gets the same answer as a missing directory and is left in place.
    _vnFileList2::deleteTreeUtf8(p("plainfile").c_str(), log3);
    EXPECT_TRUE(log3.has("E:Directory does not exist."));
    EXPECT_TRUE(exists(p("plainfile")));

    RecordingLog log4;
    _vnFileList2::deleteTreeUtf8(nullptr, log4);
    EXPECT_TRUE(log4.has("E:Directory does not exist."));
}

TEST_F(DirWalkTest, DeleteTreeOfAVeryDeepTree)
{
    // 1500 levels: the path still fits, but the depth would strain a
    // recursive delete on a small thread stack.
    std::string rel = "deep";
    for (int i = 0; i < 1500; ++i)
        rel += "/d";
    // 1500 levels of "/d" take 3000 bytes. Staying under 4000 leaves room for "/leaf" within the
    // 4096 the system accepts.
    ASSERT_LT(p(rel).size(), 4000u);
    mkdirs(rel);
    writeFile(p(rel + "/leaf"), 1);
    RecordingLog log;
    _vnFileList2::deleteTreeUtf8(p("deep").c_str(), log);
    EXPECT_FALSE(exists(p("deep")));
}

TEST_F(DirWalkTest, DeleteMatching)
{
    struct Case {
        const char* name;
        std::string arg;
        std::set<std::string> gone;
        // The data name expected in the log, or null where nothing is deleted and the log is not
        // checked.
        const char* logName;
    };
    // The whole stock of files. Those a case does not name in gone must survive, d/sub/s.log in
    // every case, since the deletion does not go into subdirectories.
    std::vector<std::string> all = {"d/a.log", "d/b.LOG", "d/c.txt", "d/sub/s.log", "d/.h.log"};
    std::vector<Case> cases = {
        {"pattern in one directory", p("d/*.log"), {"d/a.log", "d/b.LOG", "d/.h.log"}, "DeleteMatchingFile"},
        {"a directory empties its files", p("d"), {"d/a.log", "d/b.LOG", "d/c.txt", "d/.h.log"},
         "DeleteMatchingFile"},
        {"an exact file", p("d/c.txt"), {"d/c.txt"}, "DeleteExactFile"},
        {"nothing there", p("d/none.txt"), {}, nullptr},
    };
    for (const Case& c : cases) {
        // Runs for each case, because the one before has deleted some of the files.
        mkdirs("d/sub");
        for (const std::string& f : all)
            writeFile(p(f), 1);
        RecordingLog log;
        _vnFileList2::deleteMatchingUtf8(c.arg.c_str(), false, log);
        for (const std::string& f : all)
            EXPECT_EQ(exists(p(f)), c.gone.count(f) == 0) << c.name << ": " << f;
        if (c.logName) {
            EXPECT_TRUE(log.hasPrefix(std::string("D:") + c.logName + "=")) << c.name;
        }
        EXPECT_TRUE(exists(p("d/sub"))) << c.name;
    }
}

TEST_F(DirWalkTest, DeleteMatchingOfANonexistentRelativeNameSparesTheWorkingDirectory)
{
    writeFile(p("precious.txt"), 1);
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    // The relative name has to be looked up next to precious.txt: if a name without a match were
    // taken for the current directory, this file would be deleted.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    RecordingLog log;
    _vnFileList2::deleteMatchingUtf8("no-such-name", false, log);
    _vnFileList2::deleteMatchingUtf8("", false, log);
    _vnFileList2::deleteMatchingUtf8(nullptr, false, log);
    ASSERT_EQ(chdir(saved), 0);
    EXPECT_TRUE(exists(p("precious.txt")));
}

// Here a link named by the caller is removed, while deleteTreeUtf8 leaves the links it meets. The
// dangling one shows that the target need not exist.
TEST_F(DirWalkTest, DeleteMatchingALinkRemovesTheLinkNotItsTarget)
{
    mkdirs("outside");
    writeFile(p("outside/target.txt"), 1);
    ASSERT_EQ(symlink("outside/target.txt", p("link.txt").c_str()), 0);
    ASSERT_EQ(symlink("missing-target", p("dangling").c_str()), 0);
    RecordingLog log;
    _vnFileList2::deleteMatchingUtf8(p("link.txt").c_str(), false, log);
    _vnFileList2::deleteMatchingUtf8(p("dangling").c_str(), false, log);
    EXPECT_FALSE(exists(p("link.txt")));
    EXPECT_FALSE(exists(p("dangling")));
    EXPECT_TRUE(exists(p("outside/target.txt")));
}

// ---------------------------------------------------------------------------
// File information records

TEST_F(DirWalkTest, FileInfoOfFilesAndDirectories)
{
    writeFile(p("f.bin"), 777);
    mkdirs("dir");
    struct utimbuf ub;
    ub.actime = 1100000000;
    ub.modtime = 1200000000;
    ASSERT_EQ(utime(p("f.bin").c_str(), &ub), 0);
    ASSERT_EQ(symlink("f.bin", p("link").c_str()), 0);

    struct Case {
        const char* name;
        std::string path;
        bool isDir;
        long long size;
        unsigned attrs;
    } cases[] = {
        {"regular file", p("f.bin"), false, 777, 0},
        {"directory", p("dir"), true, 0, 0x10},
        {"link to a file is followed", p("link"), false, 777, 0},
    };
    for (const Case& c : cases) {
        vnFileInfo fi;
        // A value no case expects, so a size that was not written would show.
        fi.size = 99;
        RecordingLog log;
        ASSERT_TRUE(fi.loadFileInfoUtf8(c.path.c_str(), &log)) << c.name;
        EXPECT_EQ(fi.isDirectory, c.isDir) << c.name;
        EXPECT_EQ(fi.size, c.size) << c.name;
        EXPECT_EQ(fi.attributes, c.attrs) << c.name;
        EXPECT_EQ(std::string(fi.filename.getString()), c.path) << c.name;
        EXPECT_FALSE(fi.notFound || fi.openRefused || fi.isSymlink) << c.name;
        EXPECT_FALSE(fi.isReadOnly() || fi.isHidden() || fi.isArchive() || fi.isCompressed() ||
                     fi.isEncrypted())
            << c.name;
        // The times were set on f.bin, which the link leads to as well; the directory has the time
        // of its creation, which the test does not know.
        if (!c.isDir) {
            EXPECT_EQ(fi.lastModified.m_seconds, 1200000000) << c.name;
            // As with the cursor, the creation time is the modification time.
            EXPECT_EQ(fi.created.m_seconds, 1200000000) << c.name;
            EXPECT_EQ(fi.lastAccessed.m_seconds, 1100000000) << c.name;
        }
    }
}

TEST_F(DirWalkTest, FileInfoFailures)
{
    writeFile(p("afile"), 1);
    ASSERT_EQ(symlink("nowhere", p("dangling").c_str()), 0);
    ASSERT_EQ(symlink("loop2", p("loop1").c_str()), 0);
    ASSERT_EQ(symlink("loop1", p("loop2").c_str()), 0);
    struct Case {
        const char* name;
        std::string path;
        bool notFound;
    } cases[] = {
        {"missing", p("missing"), true},
        {"dangling link", p("dangling"), true},
        {"link loop", p("loop1"), false},
        {"path through a dangling link", p("dangling/x"), true},
        {"path through a file", p("afile/x"), false},
    };
    for (const Case& c : cases) {
        vnFileInfo fi;
        fi.size = 5;
        RecordingLog log;
        EXPECT_FALSE(fi.loadFileInfoUtf8(c.path.c_str(), &log)) << c.name;
        EXPECT_EQ(fi.notFound, c.notFound) << c.name;
        EXPECT_FALSE(fi.openRefused) << c.name;
        // The size set before the call survives a failure, so it says nothing about the file
        // unless the call returned true.
        EXPECT_EQ(fi.size, 5) << c.name;
        EXPECT_TRUE(log.has("E:Failed to get file information (stat)")) << c.name;
        EXPECT_TRUE(log.has("D:path=" + c.path)) << c.name;
        EXPECT_TRUE(log.hasPrefix("D:pathQP=")) << c.name;
        EXPECT_TRUE(log.hasPrefix("D:errno=")) << c.name;
        // Without a log nothing is written anywhere, and the result is the same.
        EXPECT_FALSE(fi.loadFileInfoUtf8(c.path.c_str(), nullptr)) << c.name;
    }
    vnFileInfo fi;
    // A null path is an ordinary failure in both spellings, with no log needed.
    EXPECT_FALSE(fi.loadFileInfoUtf8(nullptr, nullptr));
    EXPECT_FALSE(fi.loadFileInfoAnsi(nullptr, nullptr));
}

TEST_F(DirWalkTest, FileInfoOfAnUnreadableFile)
{
    writeFile(p("locked"), 10);
    ASSERT_EQ(chmod(p("locked").c_str(), 0), 0);
    std::string path = p("locked");
    EXPECT_TRUE(inUnprivilegedChild([&] {
        vnFileInfo fi;
        // Stat works, the open does not: no size, not "not found".
        return !fi.loadFileInfoUtf8(path.c_str(), nullptr) && !fi.notFound;
    }));
}

TEST_F(DirWalkTest, FileInfoOfAFifoDoesNotBlock)
{
    ASSERT_EQ(mkfifo(p("fifo").c_str(), 0644), 0);
    vnFileInfo fi;
    // Opening a FIFO for reading normally waits for a writer. None exists here, so a blocking open
    // would hang the test instead of failing it.
    ASSERT_TRUE(fi.loadFileInfoUtf8(p("fifo").c_str(), nullptr));
    EXPECT_FALSE(fi.isDirectory);
    EXPECT_EQ(fi.size, 0);
}

TEST_F(DirWalkTest, FileInfoRecordReuseAndFlags)
{
    vnFileInfo* fi = vnFileInfo::createNewObject();
    ASSERT_NE(fi, nullptr);
    EXPECT_FALSE(fi->notFound || fi->isDirectory || fi->knownNotDir);
    EXPECT_EQ(fi->size, 0);
    EXPECT_EQ(fi->lastModified.m_seconds, 0);

    // The two flags contradict each other, so marking the record as a directory has to take back
    // knownNotDir.
    fi->knownNotDir = true;
    fi->setIsDirectoryAttr();
    EXPECT_TRUE(fi->isDirectory);
    EXPECT_FALSE(fi->knownNotDir);
    EXPECT_EQ(fi->attributes, 0x10u);

    // Pairs each attribute bit with its getter. The loops below set one bit at a time and ask all
    // five getters, 25 checks, so a getter that reacts to a foreign bit is found too.
    struct Bit {
        unsigned bit;
        bool (vnFileInfo::*get)() const;
    } bits[] = {{0x1, &vnFileInfo::isReadOnly},
                {0x2, &vnFileInfo::isHidden},
                {0x20, &vnFileInfo::isArchive},
                {0x800, &vnFileInfo::isCompressed},
                {0x4000, &vnFileInfo::isEncrypted}};
    for (const Bit& b : bits) {
        fi->attributes = b.bit;
        for (const Bit& other : bits)
            EXPECT_EQ((fi->*other.get)(), other.bit == b.bit) << std::hex << b.bit << " vs " << other.bit;
    }

    fi->size = 123;
    fi->isSymlink = true;
    fi->filename.setString("x");
    fi->lastModified.m_seconds = 7;
    fi->clearFileInfo();
    // clearFileInfo resets the flags, attributes, name and times but leaves the size, so whoever
    // reuses a record must not take size for cleared.
    EXPECT_EQ(fi->size, 123);
    EXPECT_FALSE(fi->isSymlink || fi->isDirectory);
    EXPECT_EQ(fi->attributes, 0u);
    EXPECT_EQ(fi->filename.getSize(), 0u);
    EXPECT_EQ(fi->lastModified.m_seconds, 0);
    delete fi;
}

TEST_F(DirWalkTest, DosDateTimeForZipIsLocalTime)
{
    writeFile(p("z"), 1);
    // In this notation the sign is reversed: EST5 is five hours behind UTC and IST-5:30 is five
    // and a half ahead. The second time is an odd number of seconds, to test the rounding.
    struct Case {
        const char* tz;
        long long t;
    } cases[] = {
        {"UTC0", 1234567890},
        {"EST5", 1234567891},
        {"IST-5:30", 1600000000},
    };
    const char* oldTz = getenv("TZ");
    // Copied at once, because setenv may invalidate the pointer getenv returned. Afterwards oldTz
    // only tells whether the variable was set at all.
    std::string saved = oldTz ? oldTz : "";
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        struct utimbuf ub;
        ub.actime = ub.modtime = (time_t)c.t;
        ASSERT_EQ(utime(p("z").c_str(), &ub), 0);
        vnFileInfo fi;
        ASSERT_TRUE(fi.loadFileInfoUtf8(p("z").c_str(), nullptr));
        unsigned short d = 0, tm = 0;
        fi.getLocalDOSDateTimeForZip(d, tm, nullptr);
        bool ok = false;
        // Two-second steps, rounded up. 1234567890 is 2009-02-13 23:31:30 UTC: the date is
        // (29<<9)|(2<<5)|13 = 14925 and the time (23<<11)|(31<<5)|15 = 48111. One second later in
        // EST5 it is 18:31:31, where (31+1)/2 gives 16 and the time is 37872.
        std::string want = vorntest::runCommand(
            "TZ=" + std::string(c.tz) + " python3 -c \"import time; t=time.localtime(" + std::to_string(c.t) +
                "); print(((t.tm_year-1980)<<9)|(t.tm_mon<<5)|t.tm_mday, (t.tm_hour<<11)|(t.tm_min<<5)|((t.tm_sec+1)//2))\"",
            &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(std::to_string(d) + " " + std::to_string(tm) + "\n", want) << c.tz;
    }
    if (oldTz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The time functions keep the zone they read last, so without this later tests would still run
    // in the zone of the last case.
    tzset();
}

}  // namespace
