// The Zip object's behaviour: opening (end record search, comments, empty
// and damaged inputs), finding entries, the encryption settings, adding
// files by pattern with prefixes, discarded paths and exclusions, adding
// from memory, the no-compress list and the level, writing to a file (also
// over the archive the entries come from), to memory and onto an existing
// archive, the unzip family with its selection rules, the events of every
// long operation, and the XML listing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "archive/ClsZip.h"
#include "archive/ClsZipEntry.h"
#include "util/ClsStringArray.h"
#include "zip_events.h"
#include "zip_test_util.h"

using namespace ziptest;

namespace {

// Each test gets a temporary directory and one ClsZip, and most build an archive from short
// in-memory members, write it, open the bytes again and check what comes back. Settings put on the
// object (encryption, prefix, DiscardPaths, TempDir) stay until they are put again, so the steps
// inside a test depend on their order. Entries, string arrays and extra ClsZip objects come as raw
// pointers that the test must give back with deleteSelf.
class ZipObject : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = vorntest::makeTempDir("vn-zipobj");
        ASSERT_FALSE(dir.empty());
        zip = ClsZip::createNewCls();
        ASSERT_NE(zip, nullptr);
    }
    // The object goes first, since after a WriteZip its entries read from an archive inside dir.
    void TearDown() override
    {
        zip->deleteSelf();
        vorntest::removeTree(dir);
    }

    // Names come in index order, of z or of the fixture's own archive when z is null. Tests that
    // check positions compare the result as it is; the ones that add from disk sort it first.
    std::vector<std::string> names(ClsZip* z = nullptr)
    {
        ClsZip* zz = z ? z : zip;
        std::vector<std::string> out;
        for (int i = 0; i < zz->get_NumEntries(); ++i) {
            ClsZipEntry* e = zz->GetEntryByIndex(i);
            XString n;
            e->get_FileName(n);
            out.push_back(n.getUtf8());
            e->deleteSelf();
        }
        return out;
    }

    // The entry object is a handle: releasing it leaves the member in the archive. A name ending
    // in a slash with empty data makes a directory entry. The ASSERT leaves only this helper, so
    // the calling test runs on after a failure.
    void add(const std::string& name, const std::string& data)
    {
        XS n(name);
        DB d(toBytes(data));
        ClsZipEntry* e = zip->AppendData(n, d);
        ASSERT_NE(e, nullptr);
        e->deleteSelf();
    }

    // The write uses whatever settings the object holds at the moment, so the same entries can
    // give a plain, AES or traditional archive. A failed write is recorded with EXPECT, because
    // ASSERT cannot be used in a function that returns a value, and the caller then gets the bytes
    // written so far.
    Bytes toMemory(ClsZip* z = nullptr)
    {
        DB out;
        EXPECT_TRUE((z ? z : zip)->WriteToMemory(out, nullptr));
        return out.bytes();
    }

    // The tree docs/a.txt, docs/sub/b.txt, docs/sub/x.log, docs/y.log,
    // docs/build/c.txt.
    std::string docsTree()
    {
        // Three .txt files lie at two levels, beside two .log files for the exclusion pattern and
        // a build directory for ExcludeDir. Tests count on these exact numbers, so a file added
        // here changes their expected lists and event counts.
        const std::string root = dir + "/tree";
        writeFileBytes(root + "/docs/a.txt", toBytes("a"));
        writeFileBytes(root + "/docs/sub/b.txt", toBytes("b"));
        writeFileBytes(root + "/docs/sub/x.log", toBytes("x"));
        writeFileBytes(root + "/docs/y.log", toBytes("y"));
        writeFileBytes(root + "/docs/build/c.txt", toBytes("c"));
        return root;
    }

    std::string dir;
    ClsZip* zip = nullptr;
};

// The buffer d is gone when this returns, yet callers go on to inflate and extract entries, so
// they rely on OpenFromMemory not needing the caller's bytes afterwards.
bool openBytes(ClsZip* zip, const Bytes& b)
{
    DB d(b);
    return zip->OpenFromMemory(d);
}

TEST_F(ZipObject, EndRecordSearchAndComments)
{
    // An end record has 22 fixed bytes, so 21 is the largest input that cannot hold one.
    EXPECT_FALSE(openBytes(zip, Bytes(21, 0)));
    EXPECT_NE(lastError(*zip).find("Failed to find end-of-central-directory-record."), std::string::npos);

    // The smallest archive there is: the end record's signature and 18 zero bytes, which give no
    // entries, a directory of size 0 and no comment.
    Bytes empty;
    le32(empty, 0x06054B50);
    empty.resize(22, 0);
    ASSERT_TRUE(openBytes(zip, empty));
    EXPECT_EQ(zip->get_NumEntries(), 0);

    // A comment of 65,535 bytes, taken byte for byte.
    add("x.txt", "x");
    Bytes b = toMemory();
    std::string comment(65535, 'c');
    // The signature of the end record begins with 'P', so the search meets a false start inside
    // the comment.
    comment[100] = 'P';
    // Without a comment the archive ends in the two-byte comment length. FF FF makes it 65,535,
    // the most the field can say, and the text appended next must have just that length.
    b[b.size() - 2] = 0xFF;
    b[b.size() - 1] = 0xFF;
    append(b, comment);
    ClsZip* other = ClsZip::createNewCls();
    ASSERT_TRUE(openBytes(other, b)) << lastError(*other);
    XString got;
    other->get_Comment(got);
    EXPECT_EQ(std::string(got.getUtf8()), comment);
    EXPECT_EQ(other->get_NumEntries(), 1);

    // An archive without a comment leaves the one set before.
    XS keep("kept");
    other->put_Comment(keep);
    ASSERT_TRUE(openBytes(other, toMemory()));
    other->get_Comment(got);
    EXPECT_STREQ(got.getUtf8(), "kept");

    // The entries field 0xFFFF without ZIP64 records says 65,535 headers;
    // the directory of 0 bytes holds none, and the directory counts.
    Bytes ff = empty;
    // Bytes 8 and 9 are the count for this disk. The total in bytes 10 and 11 stays 0, so the two
    // counts disagree with each other too.
    ff[8] = ff[9] = 0xFF;
    EXPECT_TRUE(openBytes(other, ff));
    EXPECT_EQ(other->get_NumEntries(), 0);
    EXPECT_NE(lastError(*other).find("The end record's entry count differs"), std::string::npos);

    // Empty input and a missing file.
    DB none;
    // A one-entry archive is loaded first because the two failures differ: refusing an empty
    // buffer keeps that entry, while the failed OpenZip further down leaves the object with none.
    ASSERT_TRUE(openBytes(other, toMemory()));
    EXPECT_FALSE(other->OpenFromMemory(none));
    EXPECT_NE(lastError(*other).find("Data length must be > 0"), std::string::npos);
    EXPECT_EQ(other->get_NumEntries(), 1);
    XS missing(dir + "/missing.zip");
    EXPECT_FALSE(other->OpenZip(missing, nullptr));
    EXPECT_EQ(other->get_NumEntries(), 0);
    other->deleteSelf();
}

TEST_F(ZipObject, FindingEntries)
{
    add("readme.txt", "r");
    add("docs/", "");
    add("sub/notes.txt", "n");
    add("what?.txt", "w");
    // A null want means the lookup must find nothing. Case counts only when the setting says so,
    // and slashes at the end do not: both "docs" and "docs//" find "docs/".
    struct Case {
        const char* name;
        bool caseSensitive;
        const char* want;
    } cases[] = {
        {"README.TXT", false, "readme.txt"}, {"README.TXT", true, nullptr}, {"docs", false, "docs/"},
        {"docs//", false, "docs/"},          {"nothing", false, nullptr},
    };
    for (const Case& c : cases) {
        zip->put_CaseSensitive(c.caseSensitive);
        XS n(c.name);
        ClsZipEntry* e = zip->GetEntryByName(n);
        EXPECT_EQ(e != nullptr, c.want != nullptr) << c.name;
        if (e) {
            XString got;
            e->get_FileName(got);
            EXPECT_STREQ(got.getUtf8(), c.want) << c.name;
            e->deleteSelf();
        }
    }
    // The last case left CaseSensitive false, which is why this upper-case pattern finds
    // lower-case names.
    XS pat("*.TXT");
    ClsZipEntry* e = zip->FirstMatchingEntry(pat);
    ASSERT_NE(e, nullptr);
    XString got;
    e->get_FileName(got);
    EXPECT_STREQ(got.getUtf8(), "readme.txt");
    // The search goes on from e's own place in the archive, so e is released only afterwards. It
    // passes over "docs/" and stops at "sub/notes.txt", because '*' also covers a slash.
    ClsZipEntry* next = e->NextMatchingEntry(pat);
    ASSERT_NE(next, nullptr);
    next->get_FileName(got);
    EXPECT_STREQ(got.getUtf8(), "sub/notes.txt");
    next->deleteSelf();
    e->deleteSelf();
    XS q1("wha?.txt");
    EXPECT_EQ(zip->FirstMatchingEntry(q1), nullptr);   // '?' matches only itself

    // Indexes run from 0 to the count less one. With four entries, -1 and 4 are the nearest misses
    // on either side.
    EXPECT_EQ(zip->GetEntryByIndex(-1), nullptr);
    EXPECT_NE(lastError(*zip).find("Index out of range"), std::string::npos);
    EXPECT_EQ(zip->GetEntryByIndex(zip->get_NumEntries()), nullptr);
    ClsZipEntry* first = zip->FirstEntry();
    // Looking up the ID gives a second object for the same entry, and both have to be released.
    ClsZipEntry* byId = zip->GetEntryByID(static_cast<unsigned int>(first->get_EntryID()));
    ASSERT_NE(byId, nullptr);
    EXPECT_EQ(byId->get_EntryID(), first->get_EntryID());
    byId->deleteSelf();
    first->deleteSelf();
}

TEST_F(ZipObject, EncryptionSettingsAndPasswordChecks)
{
    // PasswordProtect is kept beside the Encryption number. Switching it on reads as Encryption 0,
    // and switching it off does not touch a 4 that was set in between.
    zip->put_PasswordProtect(true);
    EXPECT_EQ(zip->get_Encryption(), 0);
    EXPECT_TRUE(zip->get_PasswordProtect());
    zip->put_Encryption(4);
    zip->put_PasswordProtect(false);
    EXPECT_EQ(zip->get_Encryption(), 4);
    zip->put_Encryption(0);

    // No password for an encrypted archive: nothing written.
    add("a.txt", "a");
    zip->put_Encryption(4);
    DB out;
    EXPECT_FALSE(zip->WriteToMemory(out, nullptr));
    EXPECT_NE(lastError(*zip).find("Cannot create encrypted zip without a password."), std::string::npos);
    EXPECT_EQ(out.getSize(), 0u);

    // A directory first, then an AES member: the opened archive says 4 and
    // keeps its key length; a traditional one says PasswordProtect.
    zip->CloseZip();
    add("dir/", "");
    add("dir/a.txt", "a");
    XS pw("pw");
    zip->put_EncryptPassword(pw);
    zip->put_EncryptKeyLength(256);
    Bytes aes = toMemory();
    XString dp;
    zip->get_DecryptPassword(dp);
    EXPECT_STREQ(dp.getUtf8(), "pw");   // after a write, as the encrypt password
    ClsZip* other = ClsZip::createNewCls();
    // 192 differs from the 256 the archive was written with, so reading 192 after the open means
    // the object's own value was kept.
    other->put_EncryptKeyLength(192);
    ASSERT_TRUE(openBytes(other, aes));
    EXPECT_EQ(other->get_Encryption(), 4);
    EXPECT_EQ(other->get_EncryptKeyLength(), 192);
    EXPECT_FALSE(other->VerifyPassword());   // the empty password is a wrong one
    XS wrong("wrong");
    other->put_DecryptPassword(wrong);
    EXPECT_FALSE(other->VerifyPassword());
    other->put_DecryptPassword(pw);
    EXPECT_TRUE(other->VerifyPassword());
    writeFileBytes(dir + "/aes.zip", aes);
    XS aesPath(dir + "/aes.zip");
    // Only traditional encryption counts here: false for the AES archive, true for the traditional
    // one. The missing file below gives false as well, so false does not tell that an archive
    // opens without a password.
    EXPECT_FALSE(other->IsPasswordProtected(aesPath));

    // This takes the place of the AES setting still in force, without a put_Encryption(0) before
    // it.
    zip->put_PasswordProtect(true);
    Bytes trad = toMemory();
    // The object still says Encryption 4 from the AES archive, so the 0 expected below has to come
    // from this open.
    ASSERT_TRUE(openBytes(other, trad));
    EXPECT_TRUE(other->get_PasswordProtect());
    EXPECT_EQ(other->get_Encryption(), 0);
    writeFileBytes(dir + "/trad.zip", trad);
    XS tradPath(dir + "/trad.zip");
    EXPECT_TRUE(other->IsPasswordProtected(tradPath));
    XS missing(dir + "/nope.zip");
    EXPECT_FALSE(other->IsPasswordProtected(missing));

    // Without encrypted members any password is right.
    zip->put_Encryption(0);
    ASSERT_TRUE(openBytes(other, toMemory()));
    other->put_DecryptPassword(wrong);
    EXPECT_TRUE(other->VerifyPassword());
    other->deleteSelf();
}

TEST_F(ZipObject, AddingFilesByPattern)
{
    const std::string root = docsTree();
    XS from(root);
    // Recursion adds an entry for each subdirectory even though "*.txt" does not match its name,
    // and the name shows no slash at the end. Discarding paths drops these entries and keeps the
    // last part of each file name, so docs/sub/b.txt with the prefix "backup/" becomes
    // backup/b.txt. With the prefix "backup" the slash is supplied. Naming a directory without a
    // pattern takes its files without "docs/" in front.
    struct Case {
        const char* name;
        const char* pattern;
        bool recurse;
        const char* prefix;
        bool discard;
        std::vector<std::string> want;
    } cases[] = {
        {"flat", "docs/*.txt", false, "", false, {"docs/a.txt"}},
        {"recursive", "docs/*.txt", true, "", false,
         {"docs/a.txt", "docs/build", "docs/sub", "docs/build/c.txt", "docs/sub/b.txt"}},
        {"prefix", "docs/*.txt", false, "backup/", false, {"backup/docs/a.txt"}},
        {"prefix and discard", "docs/*.txt", true, "backup/", true,
         {"backup/a.txt", "backup/c.txt", "backup/b.txt"}},
        {"prefix without slash and discard", "docs/*.txt", false, "backup", true, {"backup/a.txt"}},
        {"discard", "docs/*.txt", false, "", true, {"a.txt"}},
        {"a directory's contents at the top", "docs", false, "", false,
         {"a.txt", "y.log"}},
    };
    for (const Case& c : cases) {
        // The entries are dropped and all three settings put again for every case, since they
        // would otherwise carry over from the case before.
        zip->CloseZip();
        zip->put_AppendFromDir(from);
        XS prefix(c.prefix);
        zip->put_PathPrefix(prefix);
        zip->put_DiscardPaths(c.discard);
        XS pat(c.pattern);
        EXPECT_TRUE(zip->AppendFiles(pat, c.recurse, nullptr)) << c.name << "\n" << lastError(*zip);
        std::vector<std::string> got = names();
        // Both sides are sorted, so the order in which the directories are read does not matter.
        std::sort(got.begin(), got.end());
        std::vector<std::string> want = c.want;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << c.name;
    }
    // The last case ran with paths discarded; the exclusion test below expects full relative
    // names.
    zip->put_DiscardPaths(false);
    XS none("");
    zip->put_PathPrefix(none);

    // Exclusions: patterns on the relative path, directory names anywhere.
    zip->CloseZip();
    ClsStringArray* ex = ClsStringArray::createNewCls();
    XS e1("*.log");
    ex->Append(e1);
    // The array is released before AppendFiles applies its patterns, so the archive must not
    // depend on the caller's object.
    zip->SetExclusions(*ex);
    ex->deleteSelf();
    // There is no a/b in the tree and the case differs, yet docs/build/c.txt is left out: the last
    // name of the path is what counts, without regard to case. The entry docs/build itself is
    // still added, only its contents are not.
    XS build("a/b/BUILD");
    zip->ExcludeDir(build);
    XS pat("docs/*");
    EXPECT_TRUE(zip->AppendFiles(pat, true, nullptr));
    std::vector<std::string> got = names();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"docs/a.txt", "docs/build", "docs/sub", "docs/sub/b.txt"}));
    ClsStringArray* back = zip->GetExclusions();
    EXPECT_EQ(back->get_Count(), 1);
    back->deleteSelf();

    XS missing("docs/nothing.txt");
    EXPECT_FALSE(zip->AppendFiles(missing, false, nullptr));
    EXPECT_NE(lastError(*zip).find("File or directory not found."), std::string::npos);
}

TEST_F(ZipObject, AddingFromMemoryAndTheLists)
{
    XS n("t.txt"), text("abc"), utf8("utf-8");
    // Naming utf-8 as the charset puts the byte order mark EF BB BF before the text, six bytes for
    // "abc". AppendString stores the three bytes alone.
    ClsZipEntry* e = zip->AppendString2(n, text, utf8);
    DB data;
    e->Inflate(data, nullptr);
    EXPECT_EQ(data.bytes(), (Bytes{0xEF, 0xBB, 0xBF, 'a', 'b', 'c'}));
    e->deleteSelf();
    e = zip->AppendString(n, text);
    // The buffer still holds the six bytes from before. Inflate replaces them, whereas
    // WriteToMemory adds to what its buffer holds.
    e->Inflate(data, nullptr);
    EXPECT_EQ(toStr(data.bytes()), "abc");
    e->deleteSelf();

    // The text is not empty but decodes to no bytes, and it is the decoded size that is refused.
    XS nothing("====");
    EXPECT_EQ(zip->AppendBase64(n, nothing), nullptr);
    EXPECT_NE(lastError(*zip).find("Base64 data size is 0"), std::string::npos);
    XS empty("");
    EXPECT_EQ(zip->AppendData(empty, data), nullptr);
    EXPECT_NE(lastError(*zip).find("No filename was provided"), std::string::npos);
    // Bytes that are not deflate data: an entry, not an error.
    XS notDeflate("AAECAw==");
    e = zip->AppendBase64(n, notDeflate);
    ASSERT_NE(e, nullptr);
    e->deleteSelf();

    const int before = zip->get_NumEntries();
    XS last("last.txt");
    // With 0 as the second argument the new entry lands at the end, not in front.
    e = zip->InsertNew(last, 0);
    e->deleteSelf();
    EXPECT_EQ(names().back(), "last.txt");
    EXPECT_EQ(zip->get_NumEntries(), before + 1);

    XS gz(" GZ "), dotgz(".gz"), png(".PNG"), star("*"), jpg("j.p.g");
    zip->AddNoCompressExtension(gz);
    zip->AddNoCompressExtension(dotgz);
    // This test adds neither png nor jpg, so both are in the list from the start. They are found
    // under these spellings because case and dots do not count.
    EXPECT_TRUE(zip->IsNoCompressExtension(png));
    EXPECT_TRUE(zip->IsNoCompressExtension(jpg));
    // A star takes out extensions that were not named one by one, png among them.
    zip->RemoveNoCompressExtension(star);
    EXPECT_FALSE(zip->IsNoCompressExtension(png));

    // With a level below zero the entry checked next, which was appended before this call, reports
    // method 0, which in ZIP means stored.
    zip->SetCompressionLevel(-3);
    ClsZipEntry* f = zip->FirstEntry();
    EXPECT_EQ(f->get_CompressionMethod(), 0);
    f->deleteSelf();

    XS missing(dir + "/none.zip");
    // A failed AppendZip must keep the entries already there, unlike a failed OpenZip, which
    // leaves none.
    const int count = zip->get_NumEntries();
    EXPECT_FALSE(zip->AppendZip(missing));
    EXPECT_NE(lastError(*zip).find("Failed to open zip."), std::string::npos);
    EXPECT_EQ(zip->get_NumEntries(), count);
}

TEST_F(ZipObject, AppendZipServesTheOtherArchivesMembers)
{
    add("mine.txt", "mine");
    ClsZip* other = ClsZip::createNewCls();
    XS n("theirs.txt");
    DB d(toBytes("theirs"));
    other->AppendData(n, d)->deleteSelf();
    // The other archive is written by an object that is gone before AppendZip runs, so its member
    // can come only from the file.
    Bytes b = toMemory(other);
    other->deleteSelf();
    writeFileBytes(dir + "/other.zip", b);
    XS p(dir + "/other.zip");
    ASSERT_TRUE(zip->AppendZip(p)) << lastError(*zip);
    Bytes combined = toMemory();
    // A third object reads the combined bytes, so the check rests on what was written and not on
    // the entries zip holds. The appended member follows zip's own, which puts it at index 1.
    ClsZip* check = ClsZip::createNewCls();
    ASSERT_TRUE(openBytes(check, combined));
    EXPECT_EQ(names(check), (std::vector<std::string>{"mine.txt", "theirs.txt"}));
    ClsZipEntry* e = check->GetEntryByIndex(1);
    DB out;
    EXPECT_TRUE(e->Inflate(out, nullptr));
    EXPECT_EQ(toStr(out.bytes()), "theirs");
    e->deleteSelf();
    check->deleteSelf();
}

TEST_F(ZipObject, WritingFilesThroughATemporaryFile)
{
    const std::string path = dir + "/a.zip";
    XS p(path);
    zip->NewZip(p);
    add("one.txt", "1");
    add("two.txt", "2");
    ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
    // The entries now read from the written file; writing again replaces
    // the file through a temporary one.
    XS tmp(dir);
    zip->put_TempDir(tmp);
    add("three.txt", "3");
    ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
    // The log names the temporary file, whose name starts with vnz_; this tells that the write did
    // go through one.
    EXPECT_NE(lastError(*zip).find("vnz_"), std::string::npos);
    EXPECT_EQ(names(), (std::vector<std::string>{"one.txt", "two.txt", "three.txt"}));


    // A temporary directory on another file system (rename cannot move the
    // file there): the archive is still replaced, and only when complete.
    struct stat shm, here;
    // mkdtemp writes the final name into this array, so it cannot be a string literal. It stands
    // last in the condition so that the directory is made only when the two file systems really
    // differ; elsewhere this part is passed over.
    char tmpl[] = "/dev/shm/vn-zipxdev-XXXXXX";
    if (::stat("/dev/shm", &shm) == 0 && ::stat(dir.c_str(), &here) == 0 && shm.st_dev != here.st_dev &&
        mkdtemp(tmpl)) {
        XS other(tmpl);
        zip->put_TempDir(other);
        add("cross.txt", "x");
        ASSERT_TRUE(zip->WriteZip(nullptr)) << lastError(*zip);
        EXPECT_EQ(names().back(), "cross.txt");
        EXPECT_TRUE(fs::is_empty(tmpl));
        EXPECT_TRUE(shOk("unzip -tqq " + q(path)));
        vorntest::removeTree(tmpl);
        // Back to dir, because the other directory is gone and the search for leftovers below
        // looks only in dir.
        zip->put_TempDir(tmp);
    }

    // An abort from FileZipped leaves the file and no temporary file.
    const Bytes before = readAll(path);
    ZipEvents ev;
    // two.txt is the second entry, so the abort comes when the write is already under way and not
    // before it has begun.
    ev.abortOn.insert("two.txt");
    add("four.txt", "4");
    EXPECT_FALSE(zip->WriteZip(&ev));
    EXPECT_EQ(readAll(path), before);
    for (const auto& f : fs::directory_iterator(dir))
        EXPECT_EQ(f.path().filename().string().rfind("vnz_", 0), std::string::npos) << f.path();

    // Directly into a directory that does not exist: no file is made.
    ClsZip* other = ClsZip::createNewCls();
    XS deep(dir + "/no/such/dir/x.zip");
    other->NewZip(deep);
    XS n("x");
    DB d(toBytes("x"));
    other->AppendData(n, d)->deleteSelf();
    EXPECT_FALSE(other->WriteZipAndClose(nullptr));
    EXPECT_NE(lastError(*other).find("Failed to create output file."), std::string::npos);
    other->deleteSelf();
}

TEST_F(ZipObject, WritingEventsMissingFilesAndDiscardedPaths)
{
    const std::string root = docsTree();
    XS from(root);
    zip->put_AppendFromDir(from);
    XS pat("docs/*.txt");
    ZipEvents addEv;
    ASSERT_TRUE(zip->AppendFiles(pat, true, &addEv));
    EXPECT_EQ(addEv.lines.front(), "AddFilesBegin");
    EXPECT_EQ(addEv.lines.back(), "info addFilesEnd=addFilesEnd");
    // These are docs/build and docs/sub, the directories that become entries.
    EXPECT_EQ(addEv.count("DirToBeAdded"), 2);
    EXPECT_EQ(addEv.count("FileAdded"), 3);

    // AppendFiles notes the path and the file is read at the write, so a file removed in between
    // is noticed only there. The write still succeeds: three files are announced, two are zipped,
    // and the missing one is reported by an event and in the log.
    fs::remove(root + "/docs/sub/b.txt");
    ZipEvents ev;
    DB out;
    EXPECT_TRUE(zip->WriteToMemory(out, &ev)) << lastError(*zip);
    EXPECT_EQ(ev.lines.front(), "WriteZipBegin");
    EXPECT_EQ(ev.lines.back(), "info writeZipEnd=writeZipEnd");
    EXPECT_EQ(ev.count("ToBeZipped"), 3);    // files only
    EXPECT_EQ(ev.count("FileZipped"), 2);
    EXPECT_TRUE(ev.has("info fileNotFound=docs/sub/b.txt"));
    EXPECT_NE(lastError(*zip).find("failedEntry"), std::string::npos);
    ClsZip* check = ClsZip::createNewCls();
    ASSERT_TRUE(openBytes(check, out.bytes()));
    EXPECT_EQ(check->get_NumEntries(), 4);   // two directories, two files
    check->deleteSelf();

    // DiscardPaths: directory entries are neither written nor counted.
    zip->put_DiscardPaths(true);
    DB flat;
    ASSERT_TRUE(zip->WriteToMemory(flat, nullptr));
    check = ClsZip::createNewCls();
    ASSERT_TRUE(openBytes(check, flat.bytes()));
    EXPECT_EQ(check->get_NumEntries(), 2);
    check->deleteSelf();

    // AppendMultiple: one begin and one end for the whole array.
    ClsStringArray* sa = ClsStringArray::createNewCls();
    for (const char* p : {"docs/a.txt", "docs/y.log", "docs/build/*"}) {
        XS x(p);
        sa->Append(x);
    }
    ZipEvents multi;
    EXPECT_TRUE(zip->AppendMultiple(*sa, false, &multi));
    EXPECT_EQ(multi.count("AddFilesBegin"), 1);
    EXPECT_EQ(multi.count("AddFilesEnd"), 1);
    sa->deleteSelf();

    // Skipping the one file of AppendOneFileOrDir adds nothing and succeeds.
    ZipEvents skip;
    skip.skipAll = true;
    const int n = zip->get_NumEntries();
    XS one("docs/a.txt");
    EXPECT_TRUE(zip->AppendOneFileOrDir(one, false, &skip));
    EXPECT_EQ(zip->get_NumEntries(), n);
}

TEST_F(ZipObject, WriteToMemoryAppendsToTheBuffer)
{
    add("m.txt", "memory");
    DB out(toBytes("0123456789"));
    ASSERT_TRUE(zip->WriteToMemory(out, nullptr));
    Bytes all = out.bytes();
    // The iterator sums below need at least ten bytes; a shorter buffer would make them run past
    // its end.
    ASSERT_GT(all.size(), 10u);
    EXPECT_EQ(toStr(Bytes(all.begin(), all.begin() + 10)), "0123456789");
    ClsZip* check = ClsZip::createNewCls();
    // The archive is opened without the ten bytes in front, so it has to stand on its own.
    ASSERT_TRUE(openBytes(check, Bytes(all.begin() + 10, all.end())));
    ClsZipEntry* e = check->FirstEntry();
    DB data;
    EXPECT_TRUE(e->Inflate(data, nullptr));
    EXPECT_EQ(toStr(data.bytes()), "memory");
    e->deleteSelf();
    check->deleteSelf();
}

TEST_F(ZipObject, QuickAppendAddsInPlace)
{
    ClsZip* base = ClsZip::createNewCls();
    for (const char* n : {"a", "b", "c"}) {
        XS name(n);
        DB d(toBytes(std::string(n) + n));
        base->AppendData(name, d)->deleteSelf();
    }
    const Bytes old = toMemory(base);
    base->deleteSelf();
    const std::string path = dir + "/base.zip";
    writeFileBytes(path, old);
    add("new1", "n1");
    add("new2", "n2");
    XS p(path);
    ASSERT_TRUE(zip->QuickAppend(p, nullptr)) << lastError(*zip);
    EXPECT_TRUE(shOk("unzip -tqq " + q(path)));
    const Bytes now = readAll(path);
    // The first central header marks where the old directory begins. Everything before it, the
    // members a, b and c with their data, must stay byte for byte; what follows may be rewritten.
    const size_t oldDir = findSig(old, 0x02014B50);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + oldDir), Bytes(old.begin(), old.begin() + oldDir));
    ClsZip* check = ClsZip::createNewCls();
    ASSERT_TRUE(check->OpenZip(p, nullptr));
    // The new entries are listed first although their data lies behind the old members, so the
    // order of the directory is not the order of the data.
    EXPECT_EQ(names(check), (std::vector<std::string>{"new1", "new2", "a", "b", "c"}));
    check->deleteSelf();

    // A write that fails on the way (no password for an encrypted archive)
    // leaves the archive as it was.
    const Bytes appended = readAll(path);
    zip->put_Encryption(4);
    XS none("");
    zip->SetPassword(none);
    EXPECT_FALSE(zip->QuickAppend(p, nullptr));
    EXPECT_EQ(readAll(path), appended);
    // With encryption off again, the refusal below cannot come from the missing password.
    zip->put_Encryption(0);

    // Not an archive: refused, the file unchanged.
    const std::string junk = dir + "/junk.bin";
    writeFileBytes(junk, toBytes("not a zip archive at all"));
    XS j(junk);
    EXPECT_FALSE(zip->QuickAppend(j, nullptr));
    EXPECT_EQ(toStr(readAll(junk)), "not a zip archive at all");
}

TEST_F(ZipObject, UnzipFamilySelectionAndEvents)
{
    add("a.txt", "a");
    add("docs/", "");
    add("docs/b.txt", "b");
    // The argument is evaluated first: zip writes itself and then opens those bytes, so the
    // entries below are members of an opened archive and no longer data waiting to be written.
    ASSERT_TRUE(openBytes(zip, toMemory()));
    // Neither "missing" nor "out" exists, so Unzip has to make both levels.
    const std::string out = dir + "/missing/out";
    XS o(out);
    ZipEvents ev;
    // The return value counts files only, 2 here, while the events below also count "docs/" and
    // come to 3.
    EXPECT_EQ(zip->Unzip(o, &ev), 2);
    EXPECT_TRUE(fs::is_directory(out + "/docs"));
    EXPECT_EQ(ev.lines.front(), "UnzipBegin");
    EXPECT_EQ(ev.lines.back(), "info unzipEnd=unzipEnd");
    EXPECT_EQ(ev.count("ToBeUnzipped"), 3);
    EXPECT_EQ(ev.count("FileUnzipped"), 3);

    XS pat("*.txt");
    XS o2(dir + "/matching");
    EXPECT_EQ(zip->UnzipMatching(o2, pat, false, nullptr), 2);
    // The pattern is held against the whole name, ignoring case, so a.txt is the one match.
    XS exact("A.TXT");
    XS o3(dir + "/exact");
    EXPECT_EQ(zip->UnzipMatching(o3, exact, false, nullptr), 1);

    // Existing files with OverwriteExisting false: skipped, reported.
    zip->put_OverwriteExisting(false);
    ZipEvents ev2;
    EXPECT_EQ(zip->Unzip(o, &ev2), 0);
    // The existing directory counts as skipped too, which makes 3 for two files.
    EXPECT_EQ(ev2.count("SkippedForUnzip"), 3);
    EXPECT_EQ(ev2.count("ToBeUnzipped"), 0);
    zip->put_OverwriteExisting(true);

    // Only newer: the files just written are as new.
    EXPECT_EQ(zip->UnzipNewer(o, nullptr), 0);
    // A file that is not there counts as older than the member, so exactly the removed one is
    // written again.
    fs::remove(out + "/a.txt");
    EXPECT_EQ(zip->UnzipNewer(o, nullptr), 1);

    // The application skips everything: 0, true, nothing skipped-reported.
    ZipEvents skip;
    skip.skipAll = true;
    XS o4(dir + "/skipped");
    EXPECT_TRUE(zip->Extract(o4, &skip));
    EXPECT_EQ(skip.count("SkippedForUnzip"), 0);
    EXPECT_EQ(skip.count("FileUnzipped"), 0);
    // An abort in the first FileUnzipped: one file, still true.
    ZipEvents stop;
    stop.abortOn.insert("a.txt");
    XS o5(dir + "/stopped");
    // An abort while unzipping still ends in success and sends the closing event, whereas an abort
    // in WriteZip makes that call return false.
    EXPECT_EQ(zip->Unzip(o5, &stop), 1);
    EXPECT_NE(lastError(*zip).find("Success."), std::string::npos);
    EXPECT_EQ(stop.lines.back(), "info unzipEnd=unzipEnd");

    // UnzipInto: every file straight into the directory.
    // The directory itself is not made when the stored ones are dropped.
    XS o6(dir + "/into");
    EXPECT_EQ(zip->UnzipInto(o6, nullptr), 0);
    fs::create_directories(dir + "/into");
    EXPECT_EQ(zip->UnzipInto(o6, nullptr), 2);
    EXPECT_TRUE(fs::exists(dir + "/into/b.txt"));
    EXPECT_FALSE(fs::exists(dir + "/into/docs"));
}

TEST_F(ZipObject, DirectoryAsXml)
{
    // The listing does not follow the order of appending: directory z comes before the files, and
    // a.txt before b.txt. Inside z the file shows only its last name, y.txt.
    add("b.txt", "b");
    add("a.txt", "a");
    XS z("z");
    zip->AppendNewDir(z)->deleteSelf();
    add("z/y.txt", "y");
    XString xml;
    EXPECT_TRUE(zip->GetDirectoryAsXML(xml));
    EXPECT_EQ(std::string(xml.getUtf8()),
              "<?xml ?>\r\n<zip_contents>\r\n    <dir name=\"z\">\r\n        <file>y.txt</file>\r\n    </dir>\r\n"
              "    <file>a.txt</file>\r\n    <file>b.txt</file>\r\n</zip_contents>\r\n");
    zip->CloseZip();
    // The string still holds the first listing and is replaced, not added to. An archive without
    // entries is no failure and gives a single closed element.
    EXPECT_TRUE(zip->GetDirectoryAsXML(xml));
    EXPECT_EQ(std::string(xml.getUtf8()), "<?xml ?>\r\n<zip_contents />\r\n");
}

}  // namespace
