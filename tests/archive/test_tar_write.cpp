// The TAR writer: the archive's block layout, the entries of single files
// and directory trees (DirPrefix, script modes, symbolic links stored as
// links), gzip and bzip2 around the same tar bytes, the events, and bad
// input: files that vanish, shrink or grow, unreadable files and trees,
// names that would leave the extraction directory, and aborts.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>

#include "archive/ClsTar.h"
#include "archive/TarCallback.h"
#include "frame/LogBase.h"
#include "io/ClsDirTree.h"
#include "tar_write_util.h"

using namespace tartest;

namespace {

// Gives each test a scratch directory and one ClsTar. Roots, patterns and prefix set on that
// object stay in force for later writes in the same test, so tests that need an archive of other
// content create an object of their own.
class TarWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarwrite");
        ASSERT_FALSE(dir.empty());
        tar = ClsTar::createNewCls();
        ASSERT_NE(tar, nullptr);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, when the object may not have been
        // created.
        if (tar)
            tar->deleteSelf();
        vorntest::removeTree(dir);
    }
    bool addRoot(const std::string& p)
    {
        XS x(p);
        return tar->AddDirRoot(x);
    }
    bool addFile(const std::string& p)
    {
        XS x(p);
        return tar->AddFile(x);
    }
    void setFormat(const char* f)
    {
        XS x(f);
        tar->put_WriteFormat(x);
    }
    // Kind 0 writes a plain tar, 1 gzip, and any other value bzip2. All three go through the same
    // object, so they archive the same roots.
    bool write(const std::string& out, int kind = 0, ProgressEvent* ev = nullptr)
    {
        XS x(out);
        return kind == 0 ? tar->WriteTar(x, ev) : kind == 1 ? tar->WriteTarGz(x, ev) : tar->WriteTarBz2(x, ev);
    }
    // `tar -tf`, one name per line.
    std::vector<std::string> gnuList(const std::string& archive)
    {
        bool ok = false;
        // Literal quoting makes tar print backslashes and bytes outside ASCII unchanged. With its
        // default style the names would come back escaped and the comparisons of raw names would
        // fail.
        std::string out = vorntest::runCommand("tar --quoting-style=literal -tf " + q(archive) + " 2>&1", &ok);
        EXPECT_TRUE(ok) << out;
        return lines(out);
    }

    std::string dir;
    ClsTar* tar = nullptr;
};

TEST_F(TarWrite, BlockLayoutOfEmptyOneByteAndOneBlockArchives)
{
    // Nothing added: the two end blocks alone.
    ASSERT_TRUE(write(dir + "/empty.tar")) << lastError(*tar);
    // The file ends right after the two 512-byte end blocks, with no padding to a larger record
    // size.
    EXPECT_EQ(vorntest::readFile(dir + "/empty.tar"), Bytes(1024, 0));

    struct Case {
        const char* name;
        size_t size;
        size_t archiveSize;
    };
    // Sizes are header plus data rounded up to 512 plus end blocks. 513 bytes need two data
    // blocks, giving 512 + 1024 + 1024 = 2560, while an empty file has no data block at all.
    const Case cases[] = {
        {"one", 1, 512 + 512 + 1024},
        {"block", 512, 512 + 512 + 1024},
        {"blockplus", 513, 512 + 1024 + 1024},
        {"zero", 0, 512 + 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's object would collect the files of all cases, so each archive is written by
        // an object holding one file.
        ClsTar* t = ClsTar::createNewCls();
        Bytes data = pseudoRandom(c.size, 7);
        std::string src = dir + "/" + c.name;
        writeFileBytes(src, data);
        XS p(src), out(dir + "/" + c.name + ".tar");
        ASSERT_TRUE(t->AddFile(p));
        ASSERT_TRUE(t->WriteTar(out, nullptr)) << lastError(*t);
        Bytes b = vorntest::readFile(dir + "/" + c.name + ".tar");
        ASSERT_EQ(b.size(), c.archiveSize);
        // The name field starts at byte 0 of the header and is padded with zeros, so a short name
        // can be read as a C string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data())), c.name);
        // The data begins at byte 512, straight after a single header block.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), b.begin() + 512));
        // Padding and end blocks are zero.
        EXPECT_TRUE(std::all_of(b.begin() + 512 + c.size, b.end(), [](unsigned char x) { return x == 0; }));
        t->deleteSelf();
    }
}

TEST_F(TarWrite, TreeEntriesCarryDirPrefixAndTheirModes)
{
    // Only files are created here. The test relies on writeFileBytes making the missing parent
    // directories, which then appear as entries of their own.
    writeFileBytes(dir + "/root/sub/a.txt", Bytes{'a'});
    writeFileBytes(dir + "/root/x.sh", Bytes{'#'});
    // Differs from x.sh only in case, which needs a case-sensitive file system. The modes below
    // show that only the lower-case extension gets 755.
    writeFileBytes(dir + "/root/X.SH", Bytes{'#'});
    writeFileBytes(dir + "/root/sub/deeper/b.bin", pseudoRandom(3000, 1));
    ASSERT_TRUE(addRoot(dir + "/root"));
    // Zero, one or two trailing slashes must give the same names, with exactly one slash after the
    // prefix. The archive is overwritten each round, and the checks after the loop read the last
    // one.
    for (const char* prefix : {"top", "top/", "top//"}) {
        SCOPED_TRACE(prefix);
        XS p(prefix);
        tar->put_DirPrefix(p);
        ASSERT_TRUE(write(dir + "/t.tar")) << lastError(*tar);
        std::vector<std::string> names = gnuList(dir + "/t.tar");
        std::sort(names.begin(), names.end());
        // In byte order, to match the sorted list: upper-case X sorts before the lower-case
        // letters.
        const std::vector<std::string> want = {"top/X.SH", "top/sub/", "top/sub/a.txt", "top/sub/deeper/",
                                               "top/sub/deeper/b.bin", "top/x.sh"};
        EXPECT_EQ(names, want);
    }
    bool ok = false;
    std::string listing = pyListing(dir, dir + "/t.tar", &ok);
    ASSERT_TRUE(ok) << listing;
    // name|type|size|mtime|uid|gid|mode|link, as python reads them.
    std::map<std::string, std::string> modes;
    for (const std::string& l : lines(listing)) {
        std::vector<std::string> f;
        std::stringstream ss(l);
        for (std::string part; std::getline(ss, part, '|');)
            f.push_back(part);
        // getline yields no part after a trailing separator, so an entry with an empty link field
        // splits into 7 parts and not 8.
        ASSERT_GE(f.size(), 7u) << l;
        EXPECT_EQ(f[4] + "/" + f[5], "1000/1000") << l;
        modes[f[0]] = f[6];
    }
    // Python drops the trailing slash of directory names, so they appear here as top/sub where GNU
    // tar prints top/sub/.
    const std::map<std::string, std::string> wantModes = {
        {"top/X.SH", "644"}, {"top/x.sh", "755"}, {"top/sub", "755"},
        {"top/sub/a.txt", "644"}, {"top/sub/deeper", "755"}, {"top/sub/deeper/b.bin", "644"}};
    EXPECT_EQ(modes, wantModes);
    // Breadth first: the root's entries before those of its subdirectories.
    std::vector<std::string> order = gnuList(dir + "/t.tar");
    // Gives the position of a name in the archive. A missing name would give the list's length,
    // but the loop above has already shown that all the names are there.
    auto at = [&](const std::string& n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
    EXPECT_LT(at("top/x.sh"), at("top/sub/a.txt"));
    EXPECT_LT(at("top/sub/a.txt"), at("top/sub/deeper/b.bin"));
}

TEST_F(TarWrite, LinksInATreeAreStoredAsLinksAndASingleFileLinkIsFollowed)
{
    std::string root = dir + "/root";
    writeFileBytes(root + "/a.txt", Bytes{'h', 'i'});
    fs::create_directories(root + "/sub");
    writeFileBytes(root + "/sub/in.txt", Bytes{'x'});
    // The targets are relative, so the links mean the same in the extracted copy as in the source
    // tree.
    fs::create_symlink("a.txt", root + "/file-link");
    fs::create_symlink("sub", root + "/dir-link");
    fs::create_symlink(".", root + "/loop");            // never walked into
    fs::create_symlink("/etc/hostname", root + "/outside");   // its target's data never read
    fs::create_symlink("missing", root + "/dangling");
    ASSERT_TRUE(addRoot(root));
    ASSERT_TRUE(write(dir + "/links.tar")) << lastError(*tar);

    // GNU tar puts back the very tree, links included.
    fs::create_directories(dir + "/x");
    bool ok = false;
    std::string out = vorntest::runCommand("tar -C " + q(dir + "/x") + " -xf " + q(dir + "/links.tar") + " 2>&1", &ok);
    ASSERT_TRUE(ok) << out;
    // The snapshots are equal only if links came back as links: a followed dir-link or loop would
    // add entries, and a followed outside would carry another file's content.
    EXPECT_EQ(treeDiff(snapshot(dir + "/x"), snapshot(root)), "");

    // A link given as a single file is the file it points to.
    ClsTar* t = ClsTar::createNewCls();
    // A separate object, because the fixture's one still has the whole tree as a root.
    XS link(root + "/file-link"), o(dir + "/single.tar");
    ASSERT_TRUE(t->AddFile(link));
    ASSERT_TRUE(t->WriteTar(o, nullptr)) << lastError(*t);
    std::string listing = pyListing(dir, dir + "/single.tar", &ok);
    ASSERT_TRUE(ok) << listing;
    EXPECT_EQ(lines(listing).size(), 1u) << listing;
    // A match at position 0 makes this a prefix test. The entry keeps the link's name but has type
    // 0, a regular file, and size 2, the length of "hi" in a.txt.
    EXPECT_EQ(listing.rfind("file-link|0|2|", 0), 0u) << listing;
    t->deleteSelf();
}

TEST_F(TarWrite, GzipAndBzip2HoldExactlyTheTarBytes)
{
    makeSourceTree(dir + "/src", true);
    ASSERT_TRUE(addRoot(dir + "/src"));
    // Three writes from one object with unchanged roots, so the tar bytes inside the compressed
    // files can be compared with the plain archive byte for byte.
    ASSERT_TRUE(write(dir + "/a.tar", 0)) << lastError(*tar);
    ASSERT_TRUE(write(dir + "/a.tar.gz", 1)) << lastError(*tar);
    ASSERT_TRUE(write(dir + "/a.tar.bz2", 2)) << lastError(*tar);
    bool ok = false;
    // Checks the CRC-32 and length in the gzip trailer against the decompressed data, apart from
    // the comparison of the content below.
    vorntest::runCommand("gzip -t " + q(dir + "/a.tar.gz"), &ok);
    EXPECT_TRUE(ok) << "gzip -t: CRC-32 or size of the trailer";
    vorntest::runCommand("gzip -dc " + q(dir + "/a.tar.gz") + " > " + q(dir + "/gz.tar"), &ok);
    ASSERT_TRUE(ok);
    vorntest::runCommand("bzip2 -dc " + q(dir + "/a.tar.bz2") + " > " + q(dir + "/bz.tar"), &ok);
    ASSERT_TRUE(ok);
    Bytes plain = vorntest::readFile(dir + "/a.tar");
    EXPECT_EQ(vorntest::readFile(dir + "/gz.tar"), plain);
    EXPECT_EQ(vorntest::readFile(dir + "/bz.tar"), plain);
    // The library reads back what it wrote.
    XS gz(dir + "/a.tar.gz"), bz(dir + "/a.tar.bz2");
    XS outGz(dir + "/outgz"), outBz(dir + "/outbz");
    fs::create_directories(dir + "/outgz");
    fs::create_directories(dir + "/outbz");
    // Each format is extracted into its own directory, so that files left by the first extraction
    // cannot hide something missing from the second.
    tar->put_UntarFromDir(outGz);
    EXPECT_TRUE(tar->UntarGz(gz, nullptr)) << lastError(*tar);
    tar->put_UntarFromDir(outBz);
    EXPECT_TRUE(tar->UntarBz2(bz, nullptr)) << lastError(*tar);
    // The library's reader turns links into empty files, so the snapshot of the source is
    // converted in the same way before comparing.
    auto want = withLinksAsEmptyFiles(snapshot(dir + "/src"));
    EXPECT_EQ(treeDiff(snapshot(dir + "/outgz"), want), "");
    EXPECT_EQ(treeDiff(snapshot(dir + "/outbz"), want), "");
}

TEST_F(TarWrite, GzipHeaderNamesTheTarInside)
{
    struct Case {
        const char* file;
        const char* embedded;   // "" for no FNAME
    };
    // A final .gz or .gzip is dropped and .tgz becomes .tar. The extension is recognized in any
    // case but written in lower case, so Mixed.TAR.GZ gives Mixed.tar, and a name without such an
    // extension is kept whole.
    const Case cases[] = {
        {"backup.tar.gz", "backup.tar"}, {"data.tgz", "data.tar"}, {"notes.gz", "notes"},
        {"Mixed.TAR.GZ", "Mixed.tar"},   {"old.gzip", "old"},      {"plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Nothing has been added, so each file holds an empty archive. Only the gzip header
        // matters here.
        ASSERT_TRUE(write(dir + "/" + c.file, 1)) << lastError(*tar);
        Bytes b = vorntest::readFile(dir + "/" + c.file);
        ASSERT_GT(b.size(), 10u);
        EXPECT_EQ(b[0], 0x1F);
        EXPECT_EQ(b[1], 0x8B);
        EXPECT_EQ(b[2], 8);
        EXPECT_EQ(b[9], 11);
        // The flag byte must be 0x08 exactly, meaning that a file name and no other optional field
        // follows. The name then starts right after the ten fixed header bytes and ends with a
        // zero byte, so it can be read as a C string from byte 10.
        EXPECT_EQ(b[3], 0x08);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[10])), c.embedded);
    }
}

TEST_F(TarWrite, EventsNameEveryEntryAndASkippedOneIsLeftOut)
{
    makeSourceTree(dir + "/src", false);
    ASSERT_TRUE(addRoot(dir + "/src"));
    WriteEvents ev;
    // Returning true leaves the entry out. The name is searched in the event's path, which is the
    // full local path.
    ev.skip = [](const std::string& p) { return p.find("block512") != std::string::npos; };
    ASSERT_TRUE(write(dir + "/s.tar", 0, &ev)) << lastError(*tar);
    std::vector<std::string> names = gnuList(dir + "/s.tar");
    EXPECT_EQ(std::count(names.begin(), names.end(), "block512"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "a.txt"), 1);
    // The skipped entry was announced as well, so there is one NextTarFile event more than there
    // are names in the archive.
    EXPECT_EQ(names.size() + 1, ev.nextFiles.size());
    // Entries that were written have a path in the archive, so this count leaves out the skipped
    // one.
    EXPECT_EQ(ev.pathsInTar.size(), names.size());
    // Progress must still reach 100, although the skipped file's data was never written.
    EXPECT_EQ(ev.lastPercent, 100);
    // The event's path is the local one.
    EXPECT_EQ(ev.nextFiles[0].rfind(dir + "/src/", 0), 0u);
    // The archive is complete otherwise: GNU tar extracts it without complaint.
    fs::create_directories(dir + "/x");
    bool ok = false;
    vorntest::runCommand("tar -C " + q(dir + "/x") + " -xf " + q(dir + "/s.tar"), &ok);
    EXPECT_TRUE(ok);
}

TEST_F(TarWrite, PatternsMatchTheLocalPath)
{
    makeSourceTree(dir + "/src", false);
    ASSERT_TRUE(addRoot(dir + "/src"));
    // The second pattern names a directory in the middle of a path, so it can match only if whole
    // paths are compared and not bare file names.
    XS must("*.txt"), mustNot("*/long/*");
    tar->put_MustMatch(must);
    tar->put_MustNotMatch(mustNot);
    ASSERT_TRUE(write(dir + "/p.tar")) << lastError(*tar);
    // Directories do not match *.txt either, so the archive has no directory entries at all.
    EXPECT_EQ(gnuList(dir + "/p.tar"), std::vector<std::string>{"a.txt"});
}

TEST_F(TarWrite, NamesThatWouldLeaveTheExtractionDirectoryAreNeverWritten)
{
    // On this platform a backslash is part of a name; extractors that take
    // it as a separator would climb out.
    writeFileBytes(dir + "/root/..\\..\\evil", Bytes{'e'});
    writeFileBytes(dir + "/root/fine", Bytes{'f'});
    ASSERT_TRUE(addRoot(dir + "/root"));
    // An entry with such a name is left out and logged, but the write still succeeds and keeps the
    // other files.
    ASSERT_TRUE(write(dir + "/n.tar")) << lastError(*tar);
    EXPECT_EQ(gnuList(dir + "/n.tar"), std::vector<std::string>{"fine"});
    EXPECT_NE(lastError(*tar).find("Entry path has a \"..\" segment; not written."), std::string::npos);

    // A bad prefix would be part of every entry's name, so here the whole write fails and no
    // single entry is dropped.
    XS prefix("safe/../../up");
    tar->put_DirPrefix(prefix);
    EXPECT_FALSE(write(dir + "/n2.tar"));
    EXPECT_NE(lastError(*tar).find("DirPrefix has a \"..\" segment"), std::string::npos);
}

TEST_F(TarWrite, NameBytesReachTheArchiveAsTheyAre)
{
    // Latin-1 bytes that are not UTF-8, and a backslash, which on this
    // system is part of the name.
    writeFileBytes(dir + "/root/caf\xE9", Bytes{'c'});
    writeFileBytes(dir + "/root/\xFF\xFEraw\\x", Bytes{'r'});
    ASSERT_TRUE(addRoot(dir + "/root"));
    // The formats store names in different ways, yet each of the three must give back the same raw
    // bytes.
    for (const char* f : {"gnu", "pax", "ustar"}) {
        SCOPED_TRACE(f);
        setFormat(f);
        ASSERT_TRUE(write(dir + "/b.tar")) << lastError(*tar);
        std::vector<std::string> names = gnuList(dir + "/b.tar");
        std::sort(names.begin(), names.end());
        // std::string compares bytes as unsigned values, so the name starting with 0xFF sorts
        // after the one starting with c.
        EXPECT_EQ(names, (std::vector<std::string>{"caf\xE9", "\xFF\xFEraw\\x"}));
    }
}

TEST(TarUstarSplit, BothPartsNonEmpty)
{
    // The prefix is compared only where it is not null. The other successful case is checked by
    // joining the two parts again.
    struct Case {
        const char* name;
        std::string path;
        bool ok;
        const char* prefix;
    };
    // In the second case the first slash would leave a name of 60 + 1 + 40 = 101 bytes, one too
    // many, so the split falls on the second slash: prefix 111 bytes, name 40. The failing cases
    // offer only a split with an empty part or one over the limits of 100 and 155.
    const Case cases[] = {
        {"short path whole", "a/b", true, ""},
        {"split after the first fitting slash", std::string(50, 'p') + "/" + std::string(60, 'q') + "/" + std::string(40, 'n'),
         true, nullptr},
        {"no empty prefix for a leading slash", "/" + std::string(100, 'n'), false, nullptr},
        {"no empty name for a trailing slash", std::string(100, 'd') + "/", false, nullptr},
        {"name over 100 bytes", "p/" + std::string(101, 'n'), false, nullptr},
        {"prefix over 155 bytes", std::string(156, 'p') + "/n", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XS path(c.path), name, prefix;
        LogNull log;
        ASSERT_EQ(ClsTar::splitPathForTar(path, name, prefix, log), c.ok);
        if (!c.ok)
            continue;
        // The slash at the split is stored in neither part and has to be put back. A path that
        // fits whole has an empty prefix and gets no slash.
        std::string joined = prefix.isEmpty() ? std::string(name.getUtf8())
                                              : std::string(prefix.getUtf8()) + "/" + name.getUtf8();
        EXPECT_EQ(joined, c.path);
        // A path over 100 bytes must be split, and then neither part may be empty.
        EXPECT_FALSE(c.path.size() > 100 && (prefix.isEmpty() || name.isEmpty()));
        if (c.prefix) {
            EXPECT_STREQ(prefix.getUtf8(), c.prefix);
        }
    }
}

TEST_F(TarWrite, MissingInputAndUncreatableOutputFail)
{
    EXPECT_FALSE(addRoot(dir + "/nope"));
    writeFileBytes(dir + "/plain", Bytes{'p'});
    EXPECT_FALSE(addRoot(dir + "/plain"));
    EXPECT_NE(lastError(*tar).find("Not a directory."), std::string::npos);
    // Neither of the refused roots was kept.
    EXPECT_EQ(tar->get_NumDirRoots(), 0);

    // A root that goes away before the write.
    fs::create_directories(dir + "/gone");
    ASSERT_TRUE(addRoot(dir + "/gone"));
    EXPECT_EQ(tar->get_NumDirRoots(), 1);
    XS root;
    EXPECT_TRUE(tar->GetDirRoot(0, root));
    EXPECT_EQ(std::string(root.getUtf8()), dir + "/gone");
    // With one root, index 0 is the only valid one. Index 1 must fail with a message and not
    // return the previous text as a success.
    EXPECT_FALSE(tar->GetDirRoot(1, root));
    EXPECT_NE(lastError(*tar).find("Index out of range"), std::string::npos);
    // AddDirRoot checked the directory while it still existed, so the loss can be noticed only
    // when WriteTar reads it.
    fs::remove(dir + "/gone");
    EXPECT_FALSE(write(dir + "/g.tar"));
    EXPECT_NE(lastError(*tar).find("Failed to read directory root."), std::string::npos);

    // The fixture's object still holds the vanished root and would fail for that reason, so the
    // remaining cases use new objects.
    ClsTar* t = ClsTar::createNewCls();
    XS missing(dir + "/missing"), out(dir + "/m.tar");
    EXPECT_TRUE(t->AddFile(missing));   // not checked when added
    EXPECT_FALSE(t->WriteTar(out, nullptr));
    EXPECT_NE(lastError(*t).find("Failed to get file information (stat)"), std::string::npos);

    // The input is a good file here, so the failure can come only from the output, whose parent
    // directories do not exist.
    XS plain(dir + "/plain"), bad(dir + "/no/such/dir/x.tar");
    ClsTar* t2 = ClsTar::createNewCls();
    t2->AddFile(plain);
    EXPECT_FALSE(t2->WriteTar(bad, nullptr));
    t->deleteSelf();
    t2->deleteSelf();
}

TEST_F(TarWrite, FilesThatChangeSizeWhileTheyAreArchived)
{
    struct Case {
        const char* name;
        long long newSize;
        bool ok;
        const char* logged;
    };
    const Case cases[] = {
        // Either way the write says so, and the archive stays whole: the
        // member holds the size its header gives.
        {"shrinks", 100, false, "The file shrank while it was archived."},
        {"grows", 70000, false, "The file changed while it was read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string src = dir + "/" + c.name;
        // Both cases start at 5000 bytes, the size that must still stand in the member's header
        // after the file has changed.
        writeFileBytes(src, pseudoRandom(5000, 3));
        ClsTar* t = ClsTar::createNewCls();
        XS p(src), out(dir + "/" + c.name + ".tar");
        t->AddFile(p);
        // NextTarFile comes after the file's size is taken, before its data.
        WriteEvents ev;
        // The skip callback serves as a hook between taking the size and reading the data.
        // truncate cuts the file to 100 bytes or extends it with zeros to 70000, and returning
        // false keeps the entry in the archive.
        ev.skip = [&](const std::string&) {
            EXPECT_EQ(truncate(src.c_str(), c.newSize), 0);
            return false;
        };
        EXPECT_EQ(t->WriteTar(out, &ev), c.ok);
        EXPECT_NE(lastError(*t).find(c.logged), std::string::npos) << lastError(*t);
        {
            bool ok = false;
            std::string listing = pyListing(dir, dir + "/" + c.name + ".tar", &ok);
            EXPECT_TRUE(ok) << listing;
            // For the shrunken file 4900 bytes are gone, yet the header still says 5000. Python
            // can list the archive to its end only if the member takes up the space its header
            // announces.
            EXPECT_EQ(listing.rfind(std::string(c.name) + "|0|5000|", 0), 0u) << listing;
        }
        t->deleteSelf();
    }
}

TEST_F(TarWrite, TheArchiveIsNotAddedToItself)
{
    writeFileBytes(dir + "/root/a", Bytes{'a'});
    ASSERT_TRUE(addRoot(dir + "/root"));
    // The output lies inside the root being archived, so the walk can meet the archive while it is
    // being written. It has to be left out without failing the write.
    ASSERT_TRUE(write(dir + "/root/self.tar")) << lastError(*tar);
    EXPECT_EQ(gnuList(dir + "/root/self.tar"), std::vector<std::string>{"a"});
}

TEST_F(TarWrite, AbortsStopTheWrite)
{
    // Large compared with the other entry, so that progress passes 10 percent while there is still
    // data to write.
    writeFileBytes(dir + "/root/big", pseudoRandom(400000, 4));
    writeFileBytes(dir + "/root/small", Bytes{'s'});
    ASSERT_TRUE(addRoot(dir + "/root"));
    {
        WriteEvents ev;
        ev.abortAtPercent = [](int pct) { return pct >= 10; };
        EXPECT_FALSE(write(dir + "/a1.tar", 0, &ev));
        EXPECT_NE(lastError(*tar).find("Write TAR to output aborted by application."), std::string::npos)
            << lastError(*tar);
    }
    {
        WriteEvents ev;
        ev.abortOnCheck = true;
        // The heartbeat sets how often the abort check is called. A short interval is needed for
        // it to come up during such a brief write.
        tar->put_HeartbeatMs(1);
        EXPECT_FALSE(write(dir + "/a2.tar.gz", 1, &ev));
        std::string text = lastError(*tar);
        // Which message appears depends on where the write notices the abort, so either one is
        // accepted.
        EXPECT_TRUE(text.find("TAR aborted by application.") != std::string::npos ||
                    text.find("Write TAR to output aborted by application.") != std::string::npos)
            << text;
        // Switched off again so that the setting does not outlive this block.
        tar->put_HeartbeatMs(0);
    }
}

// Root reads every file and directory whatever its mode, so the unreadable
// cases run in a child that has dropped to an unprivileged user.
int runAsNobody(const std::function<bool()>& body)
{
    // The body runs in a forked copy of the process, so dropping privileges there leaves the test
    // program itself unchanged.
    pid_t pid = fork();
    if (pid == 0) {
        // The group has to be changed first, since after setuid the process no longer has the
        // right to do it. A child that is not root keeps its user, for whom mode 0 already denies
        // access. Status 3 tells a failed drop apart from a failed body.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        // _exit ends the child without running the exit handlers or flushing the output buffers it
        // copied from the parent.
        _exit(body() ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Gives the child's exit status, or 4 if it was ended by a signal. Only 0 means that the body
    // returned true.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 4;
}

TEST_F(TarWrite, UnreadableFilesAndDirectoriesFailTheWrite)
{
    // The child runs as another user: it must be able to pass through the scratch directory and,
    // by the mode set below, to create its archives in out.
    chmod(dir.c_str(), 0755);
    fs::create_directories(dir + "/out");
    chmod((dir + "/out").c_str(), 0777);
    writeFileBytes(dir + "/f/secret", Bytes{'s'});
    chmod((dir + "/f/secret").c_str(), 0);
    writeFileBytes(dir + "/d/locked/inner", Bytes{'i'});
    // Locked only after inner has been written, since a process without root rights could no
    // longer create a file in it.
    chmod((dir + "/d/locked").c_str(), 0);

    struct Case {
        const char* name;
        const char* root;
        const char* logged;
    };
    const Case cases[] = {
        {"file", "/f", "reason: cannot be read: Permission denied"},
        {"directory", "/d", "reason: cannot be read: Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string root = dir + c.root, out = dir + "/out/" + c.name + ".tar", logged = c.logged;
        // Test assertions made in the child would not be counted in the parent, so the body folds
        // its checks into one result that travels back as the exit status.
        int rc = runAsNobody([&] {
            ClsTar* t = ClsTar::createNewCls();
            XS r(root), o(out);
            bool addOk = t->AddDirRoot(r);
            // Adding the root must work, because the root itself is readable. The unreadable item
            // below it has to fail the write, with the reason in the log.
            bool failed = addOk && !t->WriteTar(o, nullptr) && lastError(*t).find(logged) != std::string::npos;
            t->deleteSelf();
            return failed;
        });
        EXPECT_EQ(rc, 0);
    }
}

// The adapter hands NextTarFile2 the skip flag as the engine set it.
class Adapter : public TarCallback {
public:
    std::map<std::string, bool> skips;
    int pct = -1;
    void NextTarFile2(const char* path, long long, bool, bool* skip) override
    {
        // Only reads the flag and leaves the decision as it is. The key is the bare file name, so
        // entries with equal names in different directories would overwrite each other.
        skips[fs::path(path).filename().string()] = *skip;
    }
    void PercentDone(int p, bool* abort) override
    {
        pct = p;
        EXPECT_FALSE(*abort);
    }
};

TEST_F(TarWrite, TarCallbackSeesTheEnginesOwnSkipDecision)
{
    writeFileBytes(dir + "/root/apple", Bytes{'a'});
    writeFileBytes(dir + "/root/berry", Bytes{'b'});
    ASSERT_TRUE(addRoot(dir + "/root"));
    ASSERT_TRUE(write(dir + "/cb.tar"));
    fs::create_directories(dir + "/out");
    XS out(dir + "/out"), archive(dir + "/cb.tar"), pattern("*apple");
    tar->put_UntarFromDir(out);
    // The pattern is set after the write, so both files are in the archive and only the extraction
    // is filtered.
    tar->put_MustMatch(pattern);
    Adapter a;
    EXPECT_EQ(tar->Untar(archive, &a), 1);
    // berry is announced although the pattern excludes it, with the flag already set, while the
    // returned count covers apple alone.
    EXPECT_EQ(a.skips, (std::map<std::string, bool>{{"apple", false}, {"berry", true}}));
    EXPECT_EQ(a.pct, 100);
    tar->put_SuppressOutput(true);
    // A new adapter, because the map of the first one still holds the flags of the first run.
    Adapter b;
    // With output suppressed both entries are reported as skipped, yet the count is 2 although the
    // pattern is still set.
    EXPECT_EQ(tar->Untar(archive, &b), 2);
    EXPECT_EQ(b.skips, (std::map<std::string, bool>{{"apple", true}, {"berry", true}}));
}

TEST(DirTreeWalk, BreadthFirstWithLinksAsEntriesAndFailuresReported)
{
    std::string dir = vorntest::makeTempDir("vn-dirwalk");
    writeFileBytes(dir + "/b/deep/z", Bytes{'z'});
    writeFileBytes(dir + "/a", Bytes{'a'});
    // A link to a directory that has content: if the walk followed it, l/deep and l/deep/z would
    // show up in the list.
    fs::create_symlink("b", dir + "/l");
    ClsDirTree* tree = ClsDirTree::createNewCls();
    XS base(dir);
    tree->put_BaseDir(base);
    tree->put_IncludeLinks(true);
    LogNull log;
    ASSERT_TRUE(tree->beginIterate(log));
    std::vector<std::string> seen;
    // beginIterate already stands on the first entry, so each round reads the current one before
    // it advances. The other way round, the first entry would be lost.
    while (!tree->get_DoneIterating()) {
        XS rel;
        tree->get_RelativePath(rel);
        // The link test comes first so that a link to a directory is marked as a link even if it
        // also counts as a directory.
        seen.push_back(std::string(rel.getUtf8()) + (tree->get_IsSymlink() ? "@" : tree->get_IsDirectory() ? "/" : ""));
        tree->advancePosition(log);
    }
    // The order within one directory depends on the file system, so the three top entries are
    // sorted before comparing. Only their place before all deeper ones is fixed.
    std::vector<std::string> top(seen.begin(), seen.begin() + 3);
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, (std::vector<std::string>{"a", "b/", "l@"}));
    // These need no sorting: each level below the top has a single entry, so breadth-first order
    // allows only this sequence.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 3, seen.end()),
              (std::vector<std::string>{"b/deep/", "b/deep/z"}));

    // An empty base is a walk of nothing; a missing one fails.
    fs::create_directories(dir + "/empty");
    XS empty(dir + "/empty"), missing(dir + "/missing");
    // The same object is used again, so beginIterate also has to drop the state of the finished
    // walk.
    tree->put_BaseDir(empty);
    EXPECT_TRUE(tree->beginIterate(log));
    EXPECT_TRUE(tree->get_DoneIterating());
    tree->put_BaseDir(missing);
    EXPECT_FALSE(tree->beginIterate(log));
    tree->deleteSelf();
    vorntest::removeTree(dir);
}

}  // namespace
