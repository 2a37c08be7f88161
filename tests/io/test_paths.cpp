// Path joining and splitting rules, full-path resolution, and creation of
// the missing directories of a path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "VornTestSupport.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/vnFilePath.h"
#include "RecordingLog.h"

namespace {

std::string u(XString& s) { return s.getUtf8(); }

bool isDir(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> records(const ExtPtrArraySb& a)
{
    std::vector<std::string> out;
    for (int i = 0; i < a.getSize(); ++i) {
        StringBuffer sb;
        a.getStringSb(i, sb);
        out.push_back(sb.getString());
    }
    return out;
}

struct Pair {
    const char* a;
    const char* b;
    const char* expected;
};

}  // namespace

TEST(PathRules, CombineDirAndFilename)
{
    const Pair cases[] = {
        {"/a/b/", "x/y.txt", "/a/b/y.txt"},
        {"/a/b", "y.txt", "/a/b/y.txt"},
        {"", "x/y.txt", "y.txt"},
        {"  /a  ", "y", "/a/y"},
        {" \t", "/abs/z", "z"},
        {"/", "f", "/f"},
        {"/a", "dir/", "/a/"},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " + " + c.b);
        XString dir(c.a), file(c.b), out;
        _vnFilePath::CombineDirAndFilename(dir, file, out);
        EXPECT_EQ(u(out), c.expected);
        // Output aliasing an input.
        _vnFilePath::CombineDirAndFilename(dir, file, dir);
        EXPECT_EQ(u(dir), c.expected);
    }
}

TEST(PathRules, CombineDirAndFilepath)
{
    const Pair cases[] = {
        {"/a/b", "/c/d.txt", "/a/b/c/d.txt"},
        {"/a/b/", "c/d.txt", "/a/b/c/d.txt"},
        {"/a/b", "///c", "/a/b/c"},
        {"/a/b", "..", "/a/"},
        {"/a/b", ".", "/a/b"},
        {" /a/b ", ".", "/a/b"},
        {"", "c/d", "c/d"},
        {"", ".", ""},
        {"", "..", ""},
        // Only a file path that is exactly ".." climbs.
        {"/a", "../x", "/a/../x"},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " + " + c.b);
        XString dir(c.a), fp(c.b), out;
        _vnFilePath::CombineDirAndFilepath(dir, fp, out);
        EXPECT_EQ(u(out), c.expected);
    }

    const Pair skipAbs[] = {
        {"/a", "/abs/f", "/abs/f"},
        {"/a", "\\win", "\\win"},
        {"/a", "rel/f", "/a/rel/f"},
    };
    for (const Pair& c : skipAbs) {
        SCOPED_TRACE(std::string("skipAbs ") + c.a + " + " + c.b);
        XString dir(c.a), fp(c.b), out;
        _vnFilePath::CombineDirAndFilepathSkipAbs(dir, fp, out);
        EXPECT_EQ(u(out), c.expected);
    }
}

TEST(PathRules, UpOneDir)
{
    const Pair cases[] = {
        {"/a/b/", "", "/a/"},
        {"/a/b", "", "/a/"},
        {"/a", "", "/"},
        {"/", "", ""},
        {"abc", "", "abc"},
        {"a/b", "", "a/"},
        {"  /x/y  ", "", "/x/"},
        {"", "", ""},
    };
    for (const Pair& c : cases) {
        SCOPED_TRACE(c.a);
        XString p(c.a);
        EXPECT_TRUE(_vnFilePath::UpOneDir(p));
        EXPECT_EQ(u(p), c.expected);
    }
}

TEST(PathRules, FinalPartAndFriends)
{
    const Pair finals[] = {
        {"/a/b/c.txt", "", "c.txt"},
        {"c.txt", "", "c.txt"},
        {"/a/b/", "", ""},
        {"a\\b", "", "a\\b"},  // only "/" separates
    };
    for (const Pair& c : finals) {
        SCOPED_TRACE(c.a);
        XString p(c.a), out;
        _vnFilePath::GetFinalFilenamePart(p, out);
        EXPECT_EQ(u(out), c.expected);
        XString out2;
        FileSys::getFinalFilenamePartLinuxUtf8(c.a, out2);
        EXPECT_EQ(u(out2), c.expected);
        StringBuffer sb("old");
        FileSys::getFinalFilenamePartLinuxSb(c.a, sb);
        EXPECT_STREQ(sb.getString(), c.expected);
    }

    const Pair removes[] = {
        {"/a/b/c.txt", "", "/a/b/"},
        {"/a/b/", "", "/a/b/"},
        {"c.txt", "", ""},
    };
    for (const Pair& c : removes) {
        SCOPED_TRACE(c.a);
        XString p(c.a);
        _vnFilePath::RemoveFilenamePart(p);
        EXPECT_EQ(u(p), c.expected);
    }

    EXPECT_TRUE(_vnFilePath::IsAbsolutePath("/x"));
    EXPECT_TRUE(_vnFilePath::IsAbsolutePath(" \t/x"));
    EXPECT_TRUE(_vnFilePath::IsAbsolutePath("\\x"));
    EXPECT_FALSE(_vnFilePath::IsAbsolutePath("x/y"));
    EXPECT_FALSE(_vnFilePath::IsAbsolutePath(""));
    EXPECT_FALSE(_vnFilePath::IsAbsolutePath(nullptr));

    XString r("///a/b");
    _vnFilePath::AbsoluteToRelative(r);
    EXPECT_EQ(u(r), "a/b");
    XString same("a/b"), out;
    _vnFilePath::buildLongPath(same, out);
    EXPECT_EQ(u(out), "a/b");
}

struct FitCase {
    const char* name;
    std::string in;
    unsigned maxBytes;
    std::string expected;
};

TEST(PathRules, ShortenedKeepingTheExtensionAndWholeCharacters)
{
    const std::string e = "\xC3\xA9";        // two bytes
    const std::string g = "\xF0\x9F\x98\x80";  // four bytes
    const FitCase cases[] = {
        {"FitsAlready", "report.pdf", 10, "report.pdf"},
        {"StemCut", "longreport.pdf", 10, "longre.pdf"},
        {"NoExtension", "abcdefghijkl", 10, "abcdefghij"},
        {"LeadingDotIsNoExtension", ".abcdefghijkl", 10, ".abcdefghi"},
        {"ExtensionLeavingNoStem", "a.bcdefghijkl", 10, "a.bcdefghi"},
        {"LastDotCounts", "a.b.cdefghijkl.x", 10, "a.b.cdef.x"},
        {"TwoByteCharacterNotSplit", "a" + e + e + e + e + e + ".txt", 10, "a" + e + e + ".txt"},
        {"FourByteCharacterNotSplit", "abc" + g + g + ".txt", 10, "abc.txt"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        sb.appendN(c.in.data(), (unsigned)c.in.size());
        _vnFilePath::ShortenKeepingExtension(sb, c.maxBytes);
        EXPECT_EQ(std::string(sb.getString(), sb.getSize()), c.expected);
    }
}

class NameFitFs : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("vn-namefit"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(NameFitFs, ControlsBecomeUnderscoresAndLongNamesFitTheFileSystem)
{
    EXPECT_EQ(_vnFilePath::MaxNameBytes(), 255u);
    const FitCase cases[] = {
        {"Nul", std::string("evil.exe\0.txt", 13), 0, "evil.exe_.txt"},
        {"Controls", "a\x1b" "b\x01" "c\x7f" "d\te\r\nf.txt", 0, "a_b_c_d_e__f.txt"},
        {"Utf8Kept", "caf\xC3\xA9.txt", 0, "caf\xC3\xA9.txt"},
        {"Long", std::string(1000, 'n') + ".dat", 0, std::string(251, 'n') + ".dat"},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer sb;
        sb.appendN(c.in.data(), (unsigned)c.in.size());
        _vnFilePath::MakeFileNameFit(sb);
        std::string got(sb.getString(), sb.getSize());
        EXPECT_EQ(got, c.expected);
        // The file system takes the name as it is.
        std::string path = dir + "/" + got;
        EXPECT_TRUE(FileSys::writeFileUtf8(path.c_str(), "x", 1, nullptr));
        struct stat st;
        EXPECT_EQ(stat(path.c_str(), &st), 0);
    }

    // A unique name made from a name of full length still fits.
    std::string full = std::string(251, 'u') + ".dat";
    StringBuffer unique;
    LogNull log;
    ASSERT_TRUE(FileSys::GetTempFilename3Utf8(full.c_str(), dir.c_str(), unique, log));
    std::string name = std::string(unique.getString()).substr(dir.size() + 1);
    EXPECT_LE(name.size(), 255u);
    EXPECT_EQ(name.substr(name.size() - 4), ".dat");
    EXPECT_TRUE(FileSys::writeFileUtf8(unique.getString(), "x", 1, nullptr));
}

class PathFsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char buf[4096];
        std::string made = vorntest::makeTempDir("vn-paths");
        ASSERT_FALSE(made.empty());
        ASSERT_NE(realpath(made.c_str(), buf), nullptr);
        dir = buf;
    }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(PathFsTest, FullPathnameResolvesLinksAndDots)
{
    ASSERT_EQ(mkdir((dir + "/real").c_str(), 0755), 0);
    ASSERT_EQ(symlink((dir + "/real").c_str(), (dir + "/link").c_str()), 0);
    XString in((dir + "/link/../real/./").c_str()), out;
    _vnFilePath::GetFullPathname(in, out);
    EXPECT_EQ(u(out), dir + "/real");

    XString missing((dir + "/none/../x").c_str());
    _vnFilePath::GetFullPathname(missing, out);
    EXPECT_EQ(u(out), dir + "/none/../x");

    // A resolved path longer than a small fixed buffer.
    std::string deep = dir;
    for (int i = 0; i < 12; ++i) {
        deep += "/" + std::string(100, (char)('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ASSERT_GT(deep.size(), 1200u);
    XString d((deep + "/.").c_str());
    _vnFilePath::GetFullPathname(d, out);
    EXPECT_EQ(u(out), deep);
}

TEST_F(PathFsTest, EnsureDirRecordsCreatedDirectoriesShallowestFirst)
{
    ExtPtrArraySb created;
    created.m_ownsObjects = true;
    RecordingLog log;
    std::string target = dir + "/p/q/r";
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8_2(target.c_str(), &created, log));
    EXPECT_TRUE(isDir(target));
    std::vector<std::string> expected = {dir + "/pD", dir + "/p/qD", dir + "/p/q/rD"};
    EXPECT_EQ(records(created), expected);
    EXPECT_TRUE(log.has("C:ensureDir"));

    // Everything exists now: nothing more is recorded.
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8_2(target.c_str(), &created, log));
    EXPECT_EQ(created.getSize(), 3);

    // One missing level is made in one step.
    ExtPtrArraySb one;
    one.m_ownsObjects = true;
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8_2((target + "/s").c_str(), &one, log));
    EXPECT_EQ(records(one), std::vector<std::string>{target + "/sD"});

    // Backslashes and surrounding blanks.
    std::string win = "  " + dir + "\\w1\\w2 ";
    ASSERT_TRUE(DirAutoCreate::ensureDirUtf8(win.c_str(), log));
    EXPECT_TRUE(isDir(dir + "/w1/w2"));

    EXPECT_TRUE(DirAutoCreate::ensureDirUtf8(nullptr, log));
    EXPECT_TRUE(DirAutoCreate::ensureDirUtf8("   ", log));

    bool made = true;
    EXPECT_TRUE(DirAutoCreate::checkCreateFinalUtf8(".", made, log));
    EXPECT_FALSE(made);
    EXPECT_TRUE(DirAutoCreate::checkCreateFinalUtf8((dir + "/solo").c_str(), made, log));
    EXPECT_TRUE(made);
    EXPECT_TRUE(DirAutoCreate::checkCreateFinalUtf8((dir + "/solo").c_str(), made, log));
    EXPECT_FALSE(made);
}

TEST_F(PathFsTest, EnsureDirFailures)
{
    FILE* f = std::fopen((dir + "/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    std::string tooLong(300, 'z');

    struct Case {
        const char* name;
        std::string path;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"single name that cannot be made", tooLong, "E:Cannot ensure directory existence (1)"},
        {"level below a regular file", dir + "/file/a/b", "E:Cannot ensure directory existence (2)"},
        {"final level cannot be made", dir + "/ok/" + tooLong, "E:Cannot ensure directory existence (3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        ExtPtrArraySb created;
        created.m_ownsObjects = true;
        EXPECT_FALSE(DirAutoCreate::ensureDirUtf8_2(c.path.c_str(), &created, log));
        EXPECT_TRUE(log.has(c.message));
        EXPECT_TRUE(log.has("D:path=" + c.path));
        EXPECT_TRUE(log.has("E:Failed to create directory."));
    }
    // Directories made before the failure stay, and were recorded.
    EXPECT_TRUE(isDir(dir + "/ok"));
}

TEST_F(PathFsTest, EnsureFileCreatesTheParent)
{
    RecordingLog log;
    StringBuffer dirOut;
    std::string file = dir + "/d/e/f.txt";
    ExtPtrArraySb created;
    created.m_ownsObjects = true;
    ASSERT_TRUE(DirAutoCreate::ensureFileUtf8_2(file.c_str(), dirOut, &created, log));
    EXPECT_EQ(std::string(dirOut.getString()), dir + "/d/e");
    EXPECT_TRUE(isDir(dir + "/d/e"));
    EXPECT_FALSE(isDir(file));
    EXPECT_EQ(records(created), (std::vector<std::string>{dir + "/dD", dir + "/d/eD"}));
    EXPECT_TRUE(log.has("C:ensureFile"));

    std::string win = dir + "\\g\\h.txt";
    ASSERT_TRUE(DirAutoCreate::ensureFileUtf8(win.c_str(), dirOut, log));
    EXPECT_TRUE(isDir(dir + "/g"));

    // No directory part, or only a leading "/": nothing to create.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_TRUE(DirAutoCreate::ensureFileUtf8("bare.txt", dirOut, log));
    EXPECT_TRUE(DirAutoCreate::ensureFileUtf8("/rootfile", dirOut, log));
    EXPECT_FALSE(isDir(dir + "/bare.txt"));
    ASSERT_EQ(chdir(cwd), 0);

    RecordingLog nlog;
    EXPECT_FALSE(DirAutoCreate::ensureFileUtf8(nullptr, dirOut, nlog));
    EXPECT_TRUE(nlog.has("E:No filePath"));
}
