// Building archives: a member whose content is replaced keeps the comment
// read from the archive (python reads it back from the written archive),
// what a directory walk leaves out of an archive (symbolic links, FIFOs) is
// named in the log, and the entry names AppendFiles gives as the guide and
// the header describe them (a directory named alone, a directory's "*",
// relative and absolute), read back by python's zipfile.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "VnZip.h"
#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Builds archives from a prepared ZIP and from directory trees, and lets python's zipfile read
// each result, so that an error shared by the library's own writer and reader cannot hide. Each
// test gets a fresh temporary directory, removed afterwards, which holds its inputs, the archives
// and the python runs. One test changes members in four ways and follows their comments; the other
// two walk trees, one with links and a FIFO, one with four spellings of the same directory.
class ZipBuilding : public ::testing::Test {
protected:
    void SetUp() override { dir = vorntest::makeTempDir("zipbuild"); }
    void TearDown() override { vorntest::removeTree(dir); }
    std::string dir;
};

TEST_F(ZipBuilding, ReplacedContentKeepsTheMembersComment)
{
    std::string src = dir + "/c.zip";
    // The script sits inside single quotes for the shell, so it uses double quotes only. Each
    // member starts as "old " plus its name, which the append cases build on: "old three.txt" and
    // "+3" give "old three.txt+3".
    ASSERT_TRUE(shOk("/usr/bin/python3 -c 'import zipfile\n"
                     "with zipfile.ZipFile(\"" + src + "\", \"w\") as z:\n"
                     "    for n in (\"one.txt\", \"two.txt\", \"three.txt\", \"four.txt\"):\n"
                     "        i = zipfile.ZipInfo(n); i.comment = (\"comment of \" + n).encode()\n"
                     "        z.writestr(i, \"old \" + n)\n'"));
    struct Replace {
        const char* member;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*run)(ClsZipEntry&);
        const char* content;
    };
    const Replace replaces[] = {
        {"one.txt", [](ClsZipEntry& e) { XS t("new one"), cs("utf-8"); return e.ReplaceString(t, cs); }, "new one"},
        {"two.txt", [](ClsZipEntry& e) { DB d(toBytes("new two")); return e.ReplaceData(d); }, "new two"},
        {"three.txt", [](ClsZipEntry& e) { XS t("+3"), cs("utf-8"); return e.AppendString(t, cs, nullptr); },
         "old three.txt+3"},
        {"four.txt", [](ClsZipEntry& e) { DB d(toBytes("+4")); return e.AppendData(d, nullptr); }, "old four.txt+4"},
    };
    ClsZip* zip = ClsZip::createNewCls();
    XS p(src);
    ASSERT_TRUE(zip->OpenZip(p, nullptr)) << lastError(*zip);
    for (const Replace& r : replaces) {
        SCOPED_TRACE(r.member);
        XS name(r.member);
        ClsZipEntry* e = zip->GetEntryByName(name);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(r.run(*e)) << lastError(*e);
        // The comment is checked here on the entry still in memory, right after the change; the
        // python listing below checks it again in the written file.
        XS comment;
        e->get_Comment(comment);
        EXPECT_EQ(std::string(comment.getUtf8()), std::string("comment of ") + r.member);
        e->deleteSelf();
    }
    std::string out = dir + "/out.zip";
    XS o(out);
    // Renaming before the write sends the output to out.zip, so c.zip is only read.
    zip->put_FileName(o);
    ASSERT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
    zip->deleteSelf();
    std::string listing = pyRun(dir, "import zipfile\n"
                                     "with zipfile.ZipFile('" + out + "') as z:\n"
                                     "    for i in z.infolist():\n"
                                     "        print(i.filename, i.comment.decode(), z.read(i).decode(), sep='|')\n");
    // infolist follows the archive's order, so the expected text relies on the table naming the
    // members in the order the script wrote them.
    std::string want;
    for (const Replace& r : replaces)
        want += std::string(r.member) + "|comment of " + r.member + "|" + r.content + "\n";
    EXPECT_EQ(listing, want);
}

TEST_F(ZipBuilding, WhatADirectoryWalkLeavesOutIsNamed)
{
    std::string src = dir + "/tree";
    writeFileBytes(src + "/file.txt", toBytes("data"));
    writeFileBytes(src + "/sub/inner.txt", toBytes("inner"));
    fs::create_symlink("file.txt", src + "/link-to-file");
    fs::create_directory_symlink("sub", src + "/link-to-dir");
    // The target does not exist, so this link can only be reported if the walk looks at the link
    // itself instead of following it.
    fs::create_symlink("nowhere", src + "/dangling");
    // Opening a FIFO to read normally blocks until a writer appears, so a walk that tried to read
    // this one would hang the test.
    ASSERT_EQ(mkfifo((src + "/sub/pipe").c_str(), 0600), 0);

    ClsZip* zip = ClsZip::createNewCls();
    std::string path = dir + "/w.zip";
    XS p(path), pattern(src + "/*");
    ASSERT_TRUE(zip->NewZip(p));
    // The rest is added, and the call says that the tree is not whole.
    EXPECT_FALSE(zip->AppendFiles(pattern, true, nullptr)) << lastError(*zip);
    std::string log = lastError(*zip);
    // The closing quote is part of the search text, so a longer path that merely begins the same
    // way does not count.
    for (const char* left : {"/link-to-file", "/link-to-dir", "/dangling", "/sub/pipe"})
        EXPECT_NE(log.find("localPath: \"" + src + left + "\""), std::string::npos) << left << "\n" << log;
    EXPECT_EQ(log.find("localPath: \"" + src + "/file.txt\""), std::string::npos);
    ASSERT_TRUE(zip->WriteZipAndClose(nullptr)) << lastError(*zip);
    zip->deleteSelf();
    std::string names = pyRun(dir, "import zipfile\n"
                                   "print(sorted(zipfile.ZipFile('" + path + "').namelist()))\n");
    // The link to sub adds neither itself nor a second copy of inner.txt, while the real sub gets
    // an entry of its own.
    EXPECT_EQ(names, "['file.txt', 'sub/', 'sub/inner.txt']\n");
}

TEST_F(ZipBuilding, EntryNamesOfAppendFiles)
{
    const std::string work = dir + "/work";
    writeFileBytes(work + "/proj/a.txt", toBytes("a"));
    writeFileBytes(work + "/proj/sub/b.txt", toBytes("b"));
    const std::string inside = "['a.txt', 'sub/', 'sub/b.txt']\n";
    const std::string withProj = "['proj/a.txt', 'proj/sub/', 'proj/sub/b.txt']\n";
    struct Case {
        const char* name;
        std::string pattern;
        // A reference to one of the two strings above, which therefore have to outlive the table.
        const std::string& want;
    };
    const Case cases[] = {
        {"a directory named alone", "proj", inside},
        {"the directory's contents by *", "proj/*", withProj},
        {"an absolute directory", work + "/proj", inside},
        {"an absolute *", work + "/proj/*", inside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VnZip zip;
        // The archive lies beside work, not in it, so it cannot become part of the walked tree.
        // The cases share the path, and each starts a new archive there.
        const std::string path = dir + "/names.zip";
        ASSERT_TRUE(zip.NewZip(path.c_str()));
        // This has to be set before AppendFiles, since the relative patterns are resolved against
        // it.
        zip.put_AppendFromDir(work.c_str());
        ASSERT_TRUE(zip.AppendFiles(c.pattern.c_str(), true)) << zip.lastErrorText();
        ASSERT_TRUE(zip.WriteZipAndClose()) << zip.lastErrorText();
        EXPECT_EQ(pyRun(dir, "import zipfile\nprint(sorted(zipfile.ZipFile('" + path + "').namelist()))\n"),
                  c.want);
    }
}

}  // namespace
