// File selection lists: one-directory listings through ';'-separated
// patterns, tree sizes with heartbeat abort checks, and collected entries.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArraySb.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "io/vnFileList.h"
#include "util/ClsStringArray.h"

namespace {

// Runs _vnFileList against real files, directories and links that a test first creates in a
// temporary directory, then compares the results with literal lists, hand-summed totals or a
// Python walk of the same tree. The fixture owns that directory and the XString and pattern-array
// arguments, so references passed to the library stay valid until the test ends. Library messages
// arrive in a RecordingLog as prefixed strings, which tests look up as whole lines. Abort checks
// arrive in a CountingAbort, whose count is set against the time the walk took.
class RecordingLog : public LogBase {
public:
    bool LogError(const char* m) override { lines.push_back(std::string("E:") + m); return true; }
    bool LogInfo(const char* m) override { lines.push_back(std::string("I:") + m); return true; }
    // A null value is stored as an empty one, because appending a null pointer to a std::string is
    // undefined. LogData("Recurse", "1") becomes "D:Recurse=1".
    bool LogData(const char* n, const char* v) override
    {
        lines.push_back(std::string("D:") + n + "=" + (v ? v : ""));
        return true;
    }
    // The bool is dropped, so a test can check the context's name but not how it was entered.
    bool EnterContext(const char* n, bool) override { lines.push_back(std::string("C:") + n); return true; }
    bool LeaveContext() override { lines.push_back("L"); return true; }
    // Compares complete lines, so the caller must include the prefix letter and the full text;
    // part of a message does not match.
    bool has(const std::string& line) const
    {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::vector<std::string> lines;
};

// Answers every abort check with a fixed value and counts the checks.
class CountingAbort : public ProgressEvent {
public:
    explicit CountingAbort(bool answer) : answer(answer) {}
    // Writes abort just for a yes answer. For a no the caller's variable keeps the value it came
    // in with, so the caller has to initialise it.
    void pevAbortCheck(bool& abort) override
    {
        ++calls;
        if (answer)
            abort = true;
    }
    bool answer;
    int calls = 0;
};

// Creates or truncates a file of n 'x' bytes. The ASSERT macros need a void function and leave
// this helper alone, so the calling test runs on after a failure here.
void writeFile(const std::string& path, size_t n)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::string bytes(n, 'x');
    // With n == 0 the open by itself leaves an empty file, and there is nothing to write.
    if (n) {
        ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
    }
    std::fclose(f);
}

// Copies the entries out in array order, so comparisons check the sorting too. A null array gives
// an empty vector, which shows up as a mismatch instead of a crash.
std::vector<std::string> strings(ClsStringArray* sa)
{
    std::vector<std::string> out;
    if (!sa)
        return out;
    for (int i = 0; i < sa->get_Count(); ++i)
        out.push_back(sa->getStringUtf8(i));
    return out;
}

// Arrays returned by the list calls are released through deleteSelf, not delete. Holding them in
// ArrayPtr does this even when an ASSERT leaves the test early.
struct ArrayReleaser {
    void operator()(ClsStringArray* sa) const
    {
        if (sa)
            sa->deleteSelf();
    }
};
using ArrayPtr = std::unique_ptr<ClsStringArray, ArrayReleaser>;

class FileSelectionTest : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
    // TearDown looks at dir again.
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-filesel");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        if (!dir.empty())
            vorntest::runCommand("rm -rf '" + dir + "'");
    }
    // Joins by plain text and normalises nothing. A trailing slash in rel survives, which expected
    // values such as p("base/sub/") depend on.
    std::string p(const std::string& rel) const { return dir + "/" + rel; }
    // Creates missing parents and accepts existing directories. The command is expected to print
    // nothing, so an error message from mkdir fails the assertion.
    void mkdirs(const std::string& rel) { ASSERT_EQ(vorntest::runCommand("mkdir -p '" + p(rel) + "'"), ""); }
    // The strings are held by pointer, so growth of the vector moves the pointers and not the
    // objects. References from earlier calls therefore stay valid when one statement calls x
    // several times.
    XString& x(const std::string& s)
    {
        xs.emplace_back(new XString());
        xs.back()->setFromUtf8(s.c_str());
        return *xs.back();
    }
    // Builds an array that lives as long as the fixture. An empty argument gives an empty array,
    // which the treeSize cases use to mean no restriction.
    ExtPtrArraySb& patterns(std::vector<const char*> list)
    {
        lists.emplace_back(new ExtPtrArraySb());
        lists.back()->m_ownsObjects = true;
        for (const char* s : list)
            lists.back()->appendString(s);
        return *lists.back();
    }

    std::string dir;
    std::vector<std::unique_ptr<XString>> xs;
    std::vector<std::unique_ptr<ExtPtrArraySb>> lists;
};

// ---------------------------------------------------------------------------
// Listings

TEST_F(FileSelectionTest, FilesInDirectoryThroughBothPatternLists)
{
    // E.TXT tests two things: *.txt must match it despite the case, and it must sort before a.txt
    // because 'E' (0x45) is below 'a' (0x61).
    for (const char* n : {"a.txt", "b.txt", "c.log", "d.bin", "E.TXT"})
        writeFile(p(n), 1);
    // A directory whose name fits *.txt; it must not turn up among the files.
    mkdirs("sub.txt");

    // MustMatch selects, then MustNotMatch removes. For "both lists", *.txt;*.log picks E.TXT,
    // a.txt, b.txt and c.log, and a* takes a.txt away again. The quoted case holds two patterns,
    // *;x and d.*, of which the second alone fits a file here.
    struct Case {
        const char* name;
        const char* mustMatch;
        const char* mustNotMatch;
        std::vector<std::string> want;
    } cases[] = {
        {"both lists", "*.txt;*.log", "a*", {p("E.TXT"), p("b.txt"), p("c.log")}},
        {"no lists", "", "", {p("E.TXT"), p("a.txt"), p("b.txt"), p("c.log"), p("d.bin")}},
        {"exclusions only", "", "*.txt;*.bin", {p("c.log")}},
        {"quoted semicolon stays in the pattern", "\"*;x\";d.*", "", {p("d.bin")}},
    };
    for (const Case& c : cases) {
        _vnFileList fl;
        fl.put_AppendFromDirUtf8(dir.c_str());
        fl.put_MustMatch(x(c.mustMatch));
        fl.put_MustNotMatch(x(c.mustNotMatch));
        RecordingLog log;
        ArrayPtr sa(fl.getFilesInDirectory_2(x("*"), log));
        ASSERT_NE(sa, nullptr) << c.name;
        EXPECT_TRUE(sa->get_Unique()) << c.name;
        EXPECT_EQ(strings(sa.get()), c.want) << c.name;
    }

    // The pattern argument applies on top of the lists.
    _vnFileList fl;
    // The upper-case argument *.TXT fits E.TXT, a.txt and b.txt, and the exclusion b* then drops
    // b.txt, leaving two.
    fl.put_AppendFromDirUtf8(dir.c_str());
    fl.put_MustNotMatch(x("b*"));
    RecordingLog log;
    ArrayPtr sa(fl.getFilesInDirectory_2(x("*.TXT"), log));
    EXPECT_EQ(strings(sa.get()), (std::vector<std::string>{p("E.TXT"), p("a.txt")}));
}

// Both lists are set so that they would reject everything if they were applied. The hidden
// directory .h is still listed, and it comes first since '.' sorts before letters.
TEST_F(FileSelectionTest, DirsInDirectoryIgnoreThePatternLists)
{
    mkdirs("b");
    mkdirs("A");
    mkdirs(".h");
    writeFile(p("f.txt"), 1);
    _vnFileList fl;
    fl.put_AppendFromDirUtf8(dir.c_str());
    fl.put_MustMatch(x("nothing"));
    fl.put_MustNotMatch(x("*"));
    RecordingLog log;
    ArrayPtr sa(fl.getDirsInDirectory_2(x("*"), log));
    ASSERT_NE(sa, nullptr);
    EXPECT_EQ(strings(sa.get()), (std::vector<std::string>{p(".h"), p("A"), p("b")}));
}

// A directory that can't be opened yields a non-null array with no entries. The return value looks
// the same as for an empty directory, so the log is where the failure shows.
TEST_F(FileSelectionTest, UnreadableDirectoryGivesAnEmptyArray)
{
    _vnFileList fl;
    fl.put_AppendFromDirUtf8(p("missing").c_str());
    RecordingLog log;
    ArrayPtr files(fl.getFilesInDirectory_2(x("*"), log));
    ArrayPtr dirs(fl.getDirsInDirectory_2(x("*"), log));
    ASSERT_NE(files, nullptr);
    ASSERT_NE(dirs, nullptr);
    EXPECT_EQ(files->get_Count(), 0);
    EXPECT_EQ(dirs->get_Count(), 0);
    EXPECT_TRUE(log.has("E:Failed to opendir"));
}

TEST_F(FileSelectionTest, PropertiesCopyInAndOut)
{
    _vnFileList fl;
    XString out;
    fl.get_AppendFromDir(out);
    // A new list starts from the current directory until AppendFromDir is set.
    EXPECT_STREQ(out.getUtf8(), ".");
    fl.put_AppendFromDir(x("/some/dir"));
    fl.get_AppendFromDir(out);
    EXPECT_STREQ(out.getUtf8(), "/some/dir");
    // The pattern text must come back as it was given, semicolon included, and not as separate
    // patterns.
    fl.put_MustMatch(x("*.a;*.b"));
    fl.get_MustMatch(out);
    EXPECT_STREQ(out.getUtf8(), "*.a;*.b");
    fl.put_MustNotMatch(x("x*"));
    fl.get_MustNotMatch(out);
    EXPECT_STREQ(out.getUtf8(), "x*");
    // Setting properties adds no entries.
    EXPECT_EQ(fl.get_Count(), 0);
}

// ---------------------------------------------------------------------------
// Tree sizes

TEST_F(FileSelectionTest, TreeSizeCountsAndSums)
{
    // The plain files hold 10, 5 and 7 bytes. The link "up" points to its own ancestor and would
    // make a following walk go round in circles; xl.txt would count x.txt twice. The expected 3
    // files and 1 directory leave both links out, and the root itself as well.
    mkdirs("root/sub");
    writeFile(p("root/x.txt"), 10);
    writeFile(p("root/y.bin"), 5);
    writeFile(p("root/sub/z.txt"), 7);
    ASSERT_EQ(symlink("..", p("root/sub/up").c_str()), 0);
    ASSERT_EQ(symlink("x.txt", p("root/xl.txt").c_str()), 0);

    std::string root = p("root");
    std::string backslashed = root;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // The patterns filter the byte sum but not the counts. In "both lists" the three files give 10
    // + 5 + 7 = 22, and z* removes the 7 of z.txt, leaving 15, while files stays at 3. The flat
    // case sees x.txt and y.bin but doesn't count the directory sub.
    struct Case {
        const char* name;
        std::string root;
        bool recurse;
        std::vector<const char*> mustMatch;
        std::vector<const char*> mustNotMatch;
        unsigned files, dirs;
        long long bytes;
    } cases[] = {
        {"recursive, text files summed", root, true, {"*.txt"}, {}, 3, 1, 17},
        {"flat", root, false, {"*.txt"}, {}, 2, 0, 10},
        {"final slash", root + "/", true, {"*.txt"}, {}, 3, 1, 17},
        {"backslashes", backslashed, true, {"*.txt"}, {}, 3, 1, 17},
        {"blanks around", " \t" + root + "\r\n", true, {"*.txt"}, {}, 3, 1, 17},
        {"no lists sum everything", root, true, {}, {}, 3, 1, 22},
        {"exclusion, case ignored", root, true, {}, {"*.BIN"}, 3, 1, 17},
        {"both lists", root, true, {"*.txt", "*.bin"}, {"z*"}, 3, 1, 15},
        {"missing root", p("nope"), true, {}, {}, 0, 0, 0},
        {"empty root is not the file system root", "  ", true, {}, {}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The outputs start with wrong values, so a match proves that treeSize wrote them,
        // including the zeros for a missing root.
        long long bytes = -1;
        unsigned files = 99, dirs = 99;
        bool aborted = true;
        RecordingLog log;
        // True is expected even when the root is missing or blank, so the result says that the
        // walk wasn't aborted, not that the directory exists.
        EXPECT_TRUE(_vnFileList::treeSize(x(c.root), c.recurse, patterns(c.mustMatch), patterns(c.mustNotMatch),
                                          bytes, files, dirs, nullptr, 0, aborted, log))
            << c.name;
        EXPECT_EQ(files, c.files) << c.name;
        EXPECT_EQ(dirs, c.dirs) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
        EXPECT_FALSE(aborted) << c.name;
        EXPECT_TRUE(log.has("C:treeSize")) << c.name;
    }
}

TEST_F(FileSelectionTest, TreeSizeOfALargeTreeMatchesPython)
{
    // Each of the 100 innermost branches gets 12 files, the odd ones in f and the even ones in its
    // parent, which makes 1200 files and 10 + 100 + 100 = 210 directories. The byte sum skips .dat
    // files: 8 * 2025 + 100 * 44 = 20600. By default os.walk doesn't enter the link "loop", and
    // the script leaves it out of the directory count.
    std::string script =
        "import os\n"
        "b='" + dir + "/big'\n"
        "for i in range(10):\n"
        "  for j in range(10):\n"
        "    d=os.path.join(b,'d%d'%i,'e%d'%j,'f')\n"
        "    os.makedirs(d)\n"
        "    for k in range(12):\n"
        "      open(os.path.join(d if k%2 else os.path.dirname(d),'n%d.%s'%(k,['txt','dat','LOG'][k%3])),'w').write('y'*(i*j+k))\n"
        "os.symlink(b,os.path.join(b,'d1','loop'))\n"
        "tf=tb=td=0\n"
        "for root,ds,fs in os.walk(b):\n"
        "  td+=sum(1 for d in ds if not os.path.islink(os.path.join(root,d)))\n"
        "  for f in fs:\n"
        "    q=os.path.join(root,f)\n"
        "    if os.path.islink(q): continue\n"
        "    tf+=1\n"
        "    if f.lower().endswith(('.txt','.log')): tb+=os.path.getsize(q)\n"
        "print(tf,td,tb)\n";
    // The script lies beside big and not in it, so it isn't counted.
    std::string sp = dir + "/mk.py";
    FILE* f = std::fopen(sp.c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    bool ok = false;
    std::string want = vorntest::runCommand("python3 '" + sp + "'", &ok);
    ASSERT_TRUE(ok);

    long long bytes = 0;
    unsigned files = 0, dirs = 0;
    bool aborted = false;
    RecordingLog log;
    ASSERT_TRUE(_vnFileList::treeSize(x(dir + "/big"), true, patterns({"*.txt", "*.log"}), patterns({}), bytes,
                                      files, dirs, nullptr, 0, aborted, log));
    // The final newline is part of the text because Python's print ends the captured output with
    // one.
    EXPECT_EQ(std::to_string(files) + " " + std::to_string(dirs) + " " + std::to_string(bytes) + "\n", want);
    // Keeps the comparison from passing on a tree that was barely created or not at all.
    EXPECT_GT(files, 1000u);
}

TEST_F(FileSelectionTest, TreeSizeAbortChecksFollowTheHeartbeat)
{
    // Enough directories that the walk outlasts a heartbeat of a few ms.
    for (int i = 0; i < 300; ++i) {
        // Each round adds two directories and one file, so a full walk finds 600 directories and
        // 300 files.
        mkdirs("t/d" + std::to_string(i) + "/e");
        writeFile(p("t/d" + std::to_string(i) + "/e/f.txt"), 3);
    }
    std::string root = p("t");

    // A check needs both an event and a nonzero heartbeat. The last two rows would answer yes, yet
    // expect a complete walk because no question is asked.
    struct Case {
        const char* name;
        bool withEvent;
        bool answer;
        unsigned heartbeatMs;
        bool result;
        bool aborted;
    } cases[] = {
        {"abort when a check falls due", true, true, 2, false, true},
        {"checks answered no", true, false, 2, true, false},
        {"heartbeat 0 makes no check", true, true, 0, true, false},
        {"no event makes no check", false, true, 2, true, false},
    };
    for (const Case& c : cases) {
        CountingAbort ev(c.answer);
        long long bytes = 0;
        unsigned files = 0, dirs = 0;
        bool aborted = false;
        RecordingLog log;
        uint32_t start = Psdk::getTickCount();
        bool r = _vnFileList::treeSize(x(root), true, patterns({}), patterns({}), bytes, files, dirs,
                                       c.withEvent ? &ev : nullptr, c.heartbeatMs, aborted, log);
        // Unsigned subtraction gives the right time even if the tick counter wraps: from
        // 0xFFFFFFF0 to 0x10 is 32.
        uint32_t elapsed = Psdk::getTickCount() - start;
        EXPECT_EQ(r, c.result) << c.name;
        EXPECT_EQ(aborted, c.aborted) << c.name;
        if (c.aborted) {
            // The first yes must end the walk with no second question, and before the last file
            // has been counted.
            EXPECT_EQ(ev.calls, 1) << c.name;
            EXPECT_LT(files, 300u) << c.name;
        } else if (!c.withEvent || c.heartbeatMs == 0) {
            EXPECT_EQ(ev.calls, 0) << c.name;
            EXPECT_EQ(files, 300u) << c.name;
            EXPECT_EQ(dirs, 600u) << c.name;
        } else {
            // At most one check per heartbeat (plus the one that may fall
            // due at the very start of a slice).
            EXPECT_LE((unsigned)ev.calls, elapsed / c.heartbeatMs + 1) << c.name;
            EXPECT_EQ(files, 300u) << c.name;
        }
    }
}

// ---------------------------------------------------------------------------
// Collecting entries

TEST_F(FileSelectionTest, ParseFilePattern)
{
    mkdirs("base/sub");
    writeFile(p("base/sub/a.txt"), 1);
    // baseDir ends in a slash when the last component is a file name or wildcard, and has none
    // when the pattern names a directory; filePart is then "*". relativeDir keeps the directory
    // part as typed, is empty for an absolute pattern, and with wantRelative becomes the full path
    // less its leading slash.
    struct Case {
        const char* name;
        std::string pattern;
        bool wantRelative;
        std::string baseDir, relativeDir, filePart, fullPath;
        bool isDir, isFile;
    } cases[] = {
        {"relative file", "sub/a.txt", false, p("base/sub/"), "sub/", "a.txt", p("base/sub/a.txt"), false, true},
        {"relative wildcard", "sub/*.txt", false, p("base/sub/"), "sub/", "*.txt", p("base/sub/*.txt"), false,
         false},
        {"absolute file", p("base/sub/a.txt"), false, p("base/sub/"), "", "a.txt", p("base/sub/a.txt"), false,
         true},
        {"directory", "sub", false, p("base/sub"), "", "*", p("base/sub"), true, false},
        {"directory made relative", "sub", true, p("base/sub"), p("base/sub").substr(1), "*", p("base/sub"), true,
         false},
        {"missing name", "zz.txt", false, p("base/"), "", "zz.txt", p("base/zz.txt"), false, false},
    };
    for (const Case& c : cases) {
        _vnFileList fl;
        fl.put_AppendFromDirUtf8(p("base").c_str());
        XString baseDir, relativeDir, filePart, fullPath;
        // Both start as true, so a false result must have been written by the call.
        bool isDir = true, isFile = true;
        RecordingLog log;
        fl.parseFilePattern(x(c.pattern), c.wantRelative, baseDir, relativeDir, filePart, fullPath, isDir, isFile,
                            log);
        EXPECT_EQ(std::string(baseDir.getUtf8()), c.baseDir) << c.name;
        EXPECT_EQ(std::string(relativeDir.getUtf8()), c.relativeDir) << c.name;
        EXPECT_EQ(std::string(filePart.getUtf8()), c.filePart) << c.name;
        EXPECT_EQ(std::string(fullPath.getUtf8()), c.fullPath) << c.name;
        EXPECT_EQ(isDir, c.isDir) << c.name;
        EXPECT_EQ(isFile, c.isFile) << c.name;
        // The fileExists line must be present for an existing file and absent in the other cases.
        EXPECT_EQ(log.has("D:fileExists=" + c.fullPath), c.isFile) << c.name;
    }
}

TEST_F(FileSelectionTest, AppendFileAndDirEntry)
{
    mkdirs("base/sub");
    writeFile(p("base/sub/a.txt"), 1);
    _vnFileList fl;
    fl.put_AppendFromDirUtf8(p("base").c_str());
    RecordingLog log;
    EXPECT_TRUE(fl.appendFile(x("sub/a.txt"), log));
    EXPECT_TRUE(log.has("C:fileList_appendFile"));
    EXPECT_TRUE(log.has("D:FileOrDirName=sub/a.txt"));
    EXPECT_TRUE(fl.appendFile(x("sub"), log));
    // A separate log, so the error looked up below can't come from the successful calls above.
    RecordingLog bad;
    EXPECT_FALSE(fl.appendFile(x("sub/*.txt"), bad));
    EXPECT_TRUE(bad.has("E:File or directory not found"));
    EXPECT_FALSE(fl.appendFile(x("nope"), bad));
    RecordingLog dirLog;
    // The path isn't looked up on disk: the entry is accepted as a directory and marked as not on
    // disk.
    EXPECT_TRUE(fl.appendDirEntry(x("not/on/disk"), dirLog));
    EXPECT_TRUE(dirLog.has("C:appendDirEntry"));
    EXPECT_TRUE(dirLog.has("D:path=not/on/disk"));
    // The two failed calls must have left no entry behind.
    ASSERT_EQ(fl.get_Count(), 3);

    // In the order of adding. A directory added by name gets an empty archive path, whereas a file
    // keeps the relative path it was given.
    struct Want {
        std::string disk, archive;
        bool onDisk, isDir;
    } want[] = {
        {p("base/sub/a.txt"), "sub/a.txt", true, false},
        {p("base/sub"), "", true, true},
        {"not/on/disk", "not/on/disk", false, true},
    };
    XString s;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(fl.get_DiskPath(i, s));
        EXPECT_EQ(std::string(s.getUtf8()), want[i].disk) << i;
        ASSERT_TRUE(fl.get_ArchivePath(i, s));
        EXPECT_EQ(std::string(s.getUtf8()), want[i].archive) << i;
        EXPECT_EQ(fl.get_IsOnDisk(i), want[i].onDisk) << i;
        EXPECT_EQ(fl.get_IsDirectory(i), want[i].isDir) << i;
        // get_Data succeeds with an empty buffer for these entries, even for a.txt, which has a
        // byte on disk.
        DataBuffer db;
        EXPECT_TRUE(fl.get_Data(i, db));
        EXPECT_EQ(db.getSize(), 0u);
    }
    // The indexes just outside 0..2. For the two bool queries, false can thus mean a bad index as
    // well as a plain no.
    for (int i : {-1, 3}) {
        DataBuffer db;
        EXPECT_FALSE(fl.get_DiskPath(i, s)) << i;
        EXPECT_FALSE(fl.get_ArchivePath(i, s)) << i;
        EXPECT_FALSE(fl.put_ArchivePath(i, s)) << i;
        EXPECT_FALSE(fl.get_IsOnDisk(i)) << i;
        EXPECT_FALSE(fl.get_IsDirectory(i)) << i;
        EXPECT_FALSE(fl.get_Data(i, db)) << i;
    }

    EXPECT_TRUE(fl.put_ArchivePath(1, x("renamed")));
    // Works on the archive paths and keeps the backslash as given: "sub/a.txt" becomes
    // "SUB\a.txt".
    EXPECT_TRUE(fl.stringReplace(x("sub/"), x("SUB\\")));
    // An empty search text counts as success and changes nothing.
    EXPECT_TRUE(fl.stringReplace(x(""), x("never")));
    ASSERT_TRUE(fl.get_ArchivePath(0, s));
    EXPECT_STREQ(s.getUtf8(), "SUB\\a.txt");
    ASSERT_TRUE(fl.get_ArchivePath(1, s));
    EXPECT_STREQ(s.getUtf8(), "renamed");
}

TEST_F(FileSelectionTest, AppendFilesWalksWithRelativeArchivePaths)
{
    mkdirs("base/src/inner");
    writeFile(p("base/src/a.txt"), 1);
    writeFile(p("base/src/b.log"), 1);
    writeFile(p("base/src/.hid.txt"), 1);
    writeFile(p("base/src/inner/c.txt"), 1);
    writeFile(p("base/src/inner/skip.txt"), 1);

    // Archive paths start below the directory in the pattern, not below AppendFromDir. "dinner" is
    // the directory inner, present although it doesn't fit *.txt. In the recursive case .hid.txt
    // goes because hidden is false, and inner/skip.txt because of skip*.
    struct Case {
        const char* name;
        std::string pattern;
        bool recurse;
        bool hidden;
        const char* mustNotMatch;
        std::set<std::string> want;  // "d"/"r" + archive path
    } cases[] = {
        {"flat text files", "src/*.txt", false, true, "", {"ra.txt", "r.hid.txt"}},
        {"recursive, hidden left out", "src/*.txt", true, false, "skip*",
         {"ra.txt", "dinner", "rinner/c.txt"}},
        {"absolute pattern", p("base/src/*.log"), false, true, "", {"rb.log"}},
    };
    for (const Case& c : cases) {
        _vnFileList fl;
        fl.put_AppendFromDirUtf8(p("base").c_str());
        fl.put_MustNotMatch(x(c.mustNotMatch));
        RecordingLog log;
        int n = fl.appendFilesEx_2(x(c.pattern), c.recurse, true, false, c.hidden, true, log);
        // The count also catches duplicates, which the set used for the final comparison would
        // swallow.
        EXPECT_EQ(n, (int)c.want.size()) << c.name;
        EXPECT_TRUE(log.has("C:appendFilesEx")) << c.name;
        EXPECT_TRUE(log.has(std::string("D:Recurse=") + (c.recurse ? "1" : "0"))) << c.name;
        EXPECT_TRUE(log.has("D:SaveExtraPath=1")) << c.name;
        std::set<std::string> got;
        XString a, d;
        for (int i = 0; i < fl.get_Count(); ++i) {
            ASSERT_TRUE(fl.get_ArchivePath(i, a));
            ASSERT_TRUE(fl.get_DiskPath(i, d));
            got.insert(std::string(fl.get_IsDirectory(i) ? "d" : "r") + a.getUtf8());
            // An entry's disk path must be the pattern's directory followed by its archive path.
            EXPECT_EQ(std::string(d.getUtf8()), p("base/src/") + a.getUtf8()) << c.name;
            EXPECT_TRUE(fl.get_IsOnDisk(i)) << c.name;
        }
        EXPECT_EQ(got, c.want) << c.name;
    }
}

TEST_F(FileSelectionTest, AppendFilesOfAPlainFileOrDirectory)
{
    mkdirs("base/dir");
    writeFile(p("base/dir/in.txt"), 1);
    writeFile(p("base/one.txt"), 1);
    _vnFileList fl;
    fl.put_AppendFromDirUtf8(p("base").c_str());
    RecordingLog log;
    // A directory named without a wildcard adds a single entry for itself; in.txt inside it is not
    // collected.
    EXPECT_EQ(fl.appendFiles_2(x("dir"), true, log), 1);
    EXPECT_EQ(fl.appendFiles_2(x("one.txt"), false, log), 1);
    ASSERT_EQ(fl.get_Count(), 2);
    XString s;
    fl.get_DiskPath(0, s);
    EXPECT_EQ(std::string(s.getUtf8()), p("base/dir"));
    fl.get_ArchivePath(0, s);
    EXPECT_TRUE(s.isEmpty());
    EXPECT_TRUE(fl.get_IsDirectory(0));
    fl.get_ArchivePath(1, s);
    EXPECT_STREQ(s.getUtf8(), "one.txt");
    EXPECT_FALSE(fl.get_IsDirectory(1));

    RecordingLog bad;
    // Zero is the failure result here, and the reason is in the log alone; entries collected
    // earlier stay.
    EXPECT_EQ(fl.appendFiles_2(x("missing/*.txt"), true, bad), 0);
    EXPECT_TRUE(bad.has("E:Failed to add files, source directory may not exist."));
    EXPECT_EQ(fl.get_Count(), 2);
}

}  // namespace
