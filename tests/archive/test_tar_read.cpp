// The TAR reader against GNU tar: archives GNU tar writes in each dialect
// (ustar, gnu long names, pax headers), plain and compressed with gzip,
// bzip2 and compress, extract to the tree `tar -x` makes, through the
// pull-mode reader and the streaming extractor in pieces of any size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>

#include "archive/ClsTar.h"
#include "frame/LogBase.h"
#include "frame/ProgressEvent.h"
#include "tar_reader_checks.h"

using namespace tartest;

namespace {

struct Dialect {
    const char* name;
    bool veryLong;   // ustar cannot hold paths over 255 bytes
};

// Each name is used twice: as the value of tar's --format option in SetUp and as the suffix of the
// gtest test name, so an entry must be a format GNU tar accepts and may hold only letters, digits
// and underscores.
const Dialect kDialects[] = {{"ustar", false}, {"gnu", true}, {"pax", true}, {"oldgnu", true}};

// Each test gets one archive in one dialect plus the tree GNU tar itself extracts from it. That
// tree, not a hand-written list, is the expected result, so the readers are compared with tar on
// the same bytes.
class TarRead : public ::testing::TestWithParam<Dialect>, public TarDirTest {
protected:
    void SetUp() override
    {
        makeScratch("vn-tarread");
        tree = makeSourceTree(dir + "/src", GetParam().veryLong);
        // Naming the members one by one, not ".", keeps "./" out of the stored paths; the listing
        // test searches for exactly "a.txt". The "very" member is added under the same flag that
        // goes to makeSourceTree, and the two must stay in step.
        std::string names = "a.txt empty block512 sub long emptydir link";
        if (GetParam().veryLong)
            names += " very";
        tarPath = dir + "/a.tar";
        bool ok = false;
        vorntest::runCommand("tar --format=" + std::string(GetParam().name) + " -C " + q(dir + "/src") +
                                 " -cf " + q(tarPath) + " " + names + " 2>&1",
                             &ok);
        ASSERT_TRUE(ok);
        vorntest::runCommand("mkdir " + q(dir + "/ref") + " && tar -C " + q(dir + "/ref") + " -xf " +
                                 q(tarPath),
                             &ok);
        ASSERT_TRUE(ok);
        // The library writes a link as an empty regular file where tar makes a real link, so the
        // reference tree is converted before it is compared.
        expected = withLinksAsEmptyFiles(snapshot(dir + "/ref"));
        // Guards the comparisons: with an empty reference tree, a reader that wrote nothing would
        // pass.
        ASSERT_GT(expected.size(), 8u);
        tarBytes = vorntest::readFile(tarPath);
    }
    void TearDown() override { dropScratch(); }

    std::string tarPath;
    SourceTree tree;
    Bytes tarBytes;
    std::map<std::string, std::string> expected;
};

TEST_P(TarRead, PullReaderExtractsWhatTarExtracts)
{
    std::string out = freshDir("out");
    XS path(tarPath);
    int count = tar->Untar(path, nullptr);
    EXPECT_GT(count, 0) << lastError(*tar);
    EXPECT_EQ(treeDiff(snapshot(out), expected), "") << lastError(*tar);

    // The count is one per entry `tar -t` lists.
    bool ok = false;
    std::string listing = vorntest::runCommand("tar -tf " + q(tarPath), &ok);
    ASSERT_TRUE(ok);
    // One newline per entry, directories and links included. Long-name and pax records are not
    // listed by tar, so a reader that counted them as entries would return too many.
    int lines = 0;
    for (char c : listing)
        lines += c == '\n';
    EXPECT_EQ(count, lines);
    EXPECT_TRUE(tar->VerifyTar(path, nullptr)) << lastError(*tar);
}

TEST_P(TarRead, MemoryReaderExtractsWhatTarExtracts)
{
    std::string out = freshDir("mem");
    DB data(tarBytes);
    EXPECT_GT(tar->UntarFromMemory(data, nullptr), 0) << lastError(*tar);
    EXPECT_EQ(treeDiff(snapshot(out), expected), "") << lastError(*tar);
}

TEST_P(TarRead, StreamingGivesTheSameTreeWhateverThePieceSizes)
{
    // The sizes move the piece boundaries against TAR's 512-byte blocks. 1 splits every field, 511
    // ends the first piece one byte short of the first header, 513 starts the second piece one
    // byte into the second block, and the last size hands over the whole archive at once.
    const size_t kSizes[] = {1, 100, 511, 512, 513, 4096, 65536, tarBytes.size()};
    for (size_t piece : kSizes) {
        SCOPED_TRACE("piece " + std::to_string(piece));
        // A directory per size, so files left by one round cannot hide what the next fails to
        // write.
        std::string out = freshDir("stream" + std::to_string(piece));
        EXPECT_TRUE(streamInPieces(*tar, tarBytes, piece));
        EXPECT_EQ(treeDiff(snapshot(out), expected), "") << lastError(*tar);
    }
}

TEST_P(TarRead, CompressedArchivesExtractThroughTheStreamingExtractor)
{
    expectCompressedFormsGive(tarPath, expected);
}

TEST_P(TarRead, ListingNamesEveryEntry)
{
    XS path(tarPath);
    XS xml;
    ASSERT_TRUE(tar->ListXml(path, xml, nullptr)) << lastError(*tar);
    std::string text = xml.getUtf8();
    // 39 is the length of the XML declaration, so this checks that the listing starts with it.
    EXPECT_EQ(text.compare(0, 39, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>"), 0);
    EXPECT_NE(text.find("<filename>a.txt</filename>"), std::string::npos);
    // Type 2 is a symbolic link. The listing still reports the link and its target, although
    // extraction writes only an empty file.
    EXPECT_NE(text.find("<typeFlag>2</typeFlag>"), std::string::npos);
    EXPECT_NE(text.find("<linkname>a.txt</linkname>"), std::string::npos);
    const std::string d = GetParam().name;
    // Only the GNU dialects put a long path in a record of its own and only pax uses extended
    // headers; ustar has neither, so it gets no check here.
    if (d == "gnu" || d == "oldgnu") {
        EXPECT_NE(text.find("<longFilename>" + tree.longName), std::string::npos);
    }
    if (d == "pax") {
        EXPECT_NE(text.find("<extendedHeader>"), std::string::npos);
    }
    EXPECT_EQ(text.substr(text.size() - 8), "</tar>\r\n");
}

INSTANTIATE_TEST_SUITE_P(GnuTar, TarRead, ::testing::ValuesIn(kDialects),
                         [](const ::testing::TestParamInfo<Dialect>& i) { return std::string(i.param.name); });

// ---- selection, listing capture and the first match ----

class TarSelect : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-tarsel");
        ASSERT_FALSE(dir.empty());
        // Every file holds its own path as content, which lets a test tell from the bytes alone
        // which entry was extracted. readme and README differ only in case, for the
        // case-sensitivity cases.
        for (const char* n : {"docs/readme", "docs/README", "A/B.TXT", "lib/x.o", "lib/y.c", "cfg/app.cfg",
                              "cfg/other.cfg"})
            writeFileBytes(dir + "/src/" + n, Bytes(n, n + std::strlen(n)));
        bool ok = false;
        // The argument order fixes that docs/ is the first entry, which the max-count test relies
        // on. Order within a directory is whatever the file system gives.
        vorntest::runCommand("tar -C " + q(dir + "/src") + " -cf " + q(dir + "/s.tar") +
                                 " docs A lib cfg",
                             &ok);
        ASSERT_TRUE(ok);
        tar = ClsTar::createNewCls();
        ASSERT_NE(tar, nullptr);
    }
    void TearDown() override
    {
        tar->deleteSelf();
        vorntest::removeTree(dir);
    }
    // Extracts with the properties currently set on tar and returns regular files only, without
    // directories. Properties persist between calls, so callers reset them, and each call needs a
    // new name to start from an empty directory.
    std::set<std::string> filesAfterUntar(const std::string& name)
    {
        std::string out = dir + "/" + name;
        fs::create_directories(out);
        XS d(out);
        tar->put_UntarFromDir(d);
        XS path(dir + "/s.tar");
        EXPECT_GE(tar->Untar(path, nullptr), 0) << lastError(*tar);
        std::set<std::string> files;
        for (auto& e : snapshot(out))
            if (e.second[0] == 'f')
                files.insert(e.first);
        return files;
    }
    std::string dir;
    ClsTar* tar = nullptr;
};

TEST_F(TarSelect, PatternsSelectAndExclude)
{
    struct Case {
        const char* mustMatch;
        const char* mustNotMatch;
        bool caseSensitive;
        std::set<std::string> files;
    };
    const Case cases[] = {
        {"*.txt", "", false, {"A/B.TXT"}},
        {"readme", "", false, {"docs/readme", "docs/README"}},
        {"readme", "", true, {"docs/readme"}},
        {"", "*.o", false, {"docs/readme", "docs/README", "A/B.TXT", "lib/y.c", "cfg/app.cfg", "cfg/other.cfg"}},
        {"lib/*", "*.o", false, {"lib/y.c"}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mustMatch) + " / " + c.mustNotMatch);
        XS m(c.mustMatch), n(c.mustNotMatch);
        // All three are set for each case, even when empty or false, since the previous case's
        // values would otherwise still apply.
        tar->put_MustMatch(m);
        tar->put_MustNotMatch(n);
        tar->put_UntarCaseSensitive(c.caseSensitive);
        EXPECT_EQ(filesAfterUntar("sel" + std::to_string(i++)), c.files);
    }
}

TEST_F(TarSelect, MaxCountDiscardPathsSuppressOutputAndListing)
{
    tar->put_UntarMaxCount(2);
    EXPECT_EQ(filesAfterUntar("max").size(), 1u);   // the first two entries: docs/ and docs/readme
    // Zero lifts the limit; the next extraction must reach cfg, the last directory in the archive.
    tar->put_UntarMaxCount(0);

    tar->put_UntarDiscardPaths(true);
    std::set<std::string> flat = filesAfterUntar("flat");
    EXPECT_TRUE(flat.count("app.cfg") && flat.count("B.TXT") && flat.count("x.o")) << flat.size();
    for (const std::string& f : flat)
        EXPECT_EQ(f.find('/'), std::string::npos) << f;
    tar->put_UntarDiscardPaths(false);

    tar->put_SuppressOutput(true);
    tar->put_CaptureXmlListing(true);
    EXPECT_TRUE(filesAfterUntar("none").empty());
    XS listing;
    tar->get_XmlListing(listing);
    // The archive is still walked when output is suppressed, so the listing is filled although no
    // file is written.
    EXPECT_NE(std::string(listing.getUtf8()).find("<filename>cfg/app.cfg</filename>"), std::string::npos);
}

TEST_F(TarSelect, FirstMatchingEntryToMemory)
{
    DB data(vorntest::readFile(dir + "/s.tar"));
    DB out;
    XS pattern("*.cfg");
    ASSERT_TRUE(tar->UntarFirstMatchingToMemory(data, pattern, out)) << lastError(*tar);
    // The first .cfg entry in the order tar lists them.
    bool ok = false;
    // Either .cfg file may be stored first, so the expected one is taken from tar's own listing.
    std::istringstream listing(vorntest::runCommand("tar -tf " + q(dir + "/s.tar"), &ok));
    std::string first, line;
    while (first.empty() && std::getline(listing, line))
        if (line.size() > 4 && line.compare(line.size() - 4, 4, ".cfg") == 0)
            first = line;
    Bytes got = out.bytes();
    // Comparing content with a path works because each source file contains its own path.
    EXPECT_EQ(std::string(got.begin(), got.end()), first);
    DB none;
    XS nothing("*.none");
    EXPECT_FALSE(tar->UntarFirstMatchingToMemory(data, nothing, none));
    EXPECT_EQ(none.getSize(), 0u);
    EXPECT_NE(lastError(*tar).find("No match found to extract."), std::string::npos);
}

// The per-entry event: its skip answer leaves an entry out, and an entry the
// engine skips stays skipped whatever the handler answers.
class NextFile : public ProgressEvent {
public:
    // skip arrives holding the engine's own decision and carries the answer back. The path is
    // recorded before any answer, so skipped entries appear in seen too, and forceExtract comes
    // last so that it overrides the y.c rule.
    void pevTarNextFile(const char* path, long long, bool, bool& skip) override
    {
        std::string p = path;
        seen.push_back(p);
        if (p.size() >= 4 && p.compare(p.size() - 4, 4, "/y.c") == 0)
            skip = true;
        if (forceExtract)
            skip = false;
    }
    std::vector<std::string> seen;
    bool forceExtract = false;
};

TEST_F(TarSelect, NextTarFileEventSkips)
{
    std::string out = dir + "/ev";
    fs::create_directories(out);
    XS d(out);
    tar->put_UntarFromDir(d);
    NextFile ev;
    XS path(dir + "/s.tar");
    EXPECT_GE(tar->Untar(path, &ev), 0);
    EXPECT_EQ(ev.seen.size(), 11u);   // 4 directories and 7 files
    auto snap = snapshot(out);
    EXPECT_EQ(snap.count("lib/y.c"), 0u);
    EXPECT_EQ(snap.count("lib/x.o"), 1u);

    std::string out2 = dir + "/ev2";
    fs::create_directories(out2);
    XS d2(out2);
    tar->put_UntarFromDir(d2);
    tar->put_SuppressOutput(true);
    ev.forceExtract = true;
    // Suppressed entries still count towards the result, and the handler's skip = false does not
    // cause any to be written.
    EXPECT_EQ(tar->Untar(path, &ev), 11);
    EXPECT_TRUE(snapshot(out2).empty());
}

TEST(TarProperties, WriteFormatAndAliases)
{
    ClsTar* tar = ClsTar::createNewCls();
    ASSERT_NE(tar, nullptr);
    struct Case {
        const char* in;
        const char* out;
    };
    // Input is trimmed and matched without regard to case, and an alias reads back as its
    // canonical name: " POSIX " becomes "pax".
    for (const Case& c : {Case{" POSIX ", "pax"}, Case{"Star", "ustar"}, Case{"tar", "gnu"}, Case{"ustar", "ustar"}}) {
        XS v(c.in), got;
        tar->put_WriteFormat(v);
        tar->get_WriteFormat(got);
        EXPECT_STREQ(got.getUtf8(), c.out) << c.in;
    }
    XS prefix("a/b//"), got;
    tar->put_DirPrefix(prefix);
    tar->get_DirPrefix(got);
    EXPECT_STREQ(got.getUtf8(), "a/b");
    // Two names for one setting: what is set through one is read through the other, as with
    // UntarMatchPattern and MustMatch below.
    tar->put_MatchCaseSensitive(true);
    EXPECT_TRUE(tar->get_UntarCaseSensitive());
    XS pat("*.c");
    tar->put_UntarMatchPattern(pat);
    tar->get_MustMatch(got);
    EXPECT_STREQ(got.getUtf8(), "*.c");
    // From here on the values are defaults, as nothing above sets these properties.
    XS dirv;
    tar->get_UntarFromDir(dirv);
    EXPECT_STREQ(dirv.getUtf8(), ".");
    EXPECT_TRUE(tar->get_NoAbsolutePaths());
    EXPECT_EQ(tar->get_FileMode(), 0644);
    EXPECT_EQ(tar->get_DirMode(), 0755);
    // The checks after creation are EXPECTs, so a failed one does not return early and the object
    // is still released.
    tar->deleteSelf();
}

}  // namespace
