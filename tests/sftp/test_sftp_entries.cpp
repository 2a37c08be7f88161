// The directory and entry faces (VnSFtpDir, VnSFtpFile and their wide
// twins): a listing read from OpenSSH's sftp-server compared with stat, the
// entry times as local-time records and as date objects, a listing taken
// over from a ReadDirAsync task, the attribute bits of a version-6 listing
// made in the test, and faces without an implementation, which hold no
// listing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "FaceWithoutImpl.h"
#include "RecordingLog.h"
#include "SYSTEMTIME.h"
#include "SftpForgedListing.h"
#include "SftpTestSupport.h"
#include "TzScope.h"
#include "VnDateTime.h"
#include "VnDateTimeW.h"
#include "VnSFtp.h"
#include "VnSFtpDir.h"
#include "VnSFtpDirW.h"
#include "VnSFtpFile.h"
#include "VnSFtpFileW.h"
#include "VnSFtpW.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"

using namespace sftp_test;

namespace {

// Directory listings are checked from two sources: a real server whose files are compared with
// lstat, and a reply built in memory for what that server does not send. The fixture fills a fresh
// directory before each server test, and login() leaves an SFTP object ready to open it. A test
// then opens the directory, reads it, closes the handle and goes on using the listing, which must
// stand without the connection's handle. The SftpEntryFaces tests need no server and inject their
// listing straight into a face. These string helpers convert character by character, so they suit
// ASCII text only.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Keeps the low byte of each wide character, which is exact for ASCII. A null pointer gives an
// empty string, so a missing text fails a comparison instead of crashing the test.
std::string narrow(const wchar_t* s)
{
    std::string out;
    for (; s && *s; ++s)
        out += (char)*s;
    return out;
}

// Works for the narrow and the wide task class alike. A null task gives false, and the wait is
// bounded at 30 seconds so a stuck task fails the test. True means that the task finished, not
// that its operation succeeded; callers find that out from LoadTaskResult.
template <class Task>
bool runTask(Task* t)
{
    return t && t->Run() && t->Wait(30000) && t->get_Finished();
}

class SftpEntriesTest : public SshdSuite {
protected:
    // One sshd serves all tests of this suite; what changes between tests is the directory made in
    // SetUp.
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }

    void SetUp() override
    {
        SshdSuite::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before anything is made for a server that is not running.
        if (IsSkipped())
            return;
        m_dir = m_s.path("listed");
        ASSERT_EQ(::mkdir(m_dir.c_str(), 0750), 0);
        writeFile(m_dir + "/notes.txt", "seventeen bytes!!", 0640, 1500000000);
        // The fields are access time, then modification time. They differ on purpose, so a reader
        // that swaps the two is caught. This must follow the write, which would itself change the
        // times.
        struct utimbuf t = { (time_t)1400000000, (time_t)1500000000 };
        ::utime((m_dir + "/notes.txt").c_str(), &t);
        // The second entry, a directory, gives get_IsDirectory a true case and brings the listing
        // to the two entries that the tests count.
        ASSERT_EQ(::mkdir((m_dir + "/sub").c_str(), 0700), 0);
    }
    bool login(VnSFtp& sftp)
    {
        VnSshKey key;
        sftp.put_IdleTimeoutMs(10000);
        // Each step needs the one before it, and the chain stops at the first failure, which
        // leaves the SFTP object's error text for the caller to print.
        return key.FromOpenSshPrivateKey(s_keyText.c_str()) && sftp.Connect("127.0.0.1", s_sshd->port()) &&
               sftp.AuthenticatePk(vorn_test::SshdPeer::user().c_str(), key) && sftp.InitializeSftp();
    }
    bool login(VnSFtpW& sftp)
    {
        VnSshKeyW key;
        sftp.put_IdleTimeoutMs(10000);
        return key.FromOpenSshPrivateKey(wide(s_keyText).c_str()) && sftp.Connect(L"127.0.0.1", s_sshd->port()) &&
               sftp.AuthenticatePk(wide(vorn_test::SshdPeer::user()).c_str(), key) && sftp.InitializeSftp();
    }

    std::string m_dir;
};

// The order has to match attributeBits(), because AttributeBitsOfVersion6 expects position i here
// to answer to bit i there.
template <class File>
std::vector<bool> bitsOf(File& f)
{
    return { f.get_IsReadOnly(),   f.get_IsSystem(),     f.get_IsHidden(),   f.get_IsCaseInsensitive(),
             f.get_IsArchive(),    f.get_IsEncrypted(),  f.get_IsCompressed(), f.get_IsSparse(),
             f.get_IsAppendOnly(), f.get_IsImmutable(),  f.get_IsSync() };
}

}  // namespace

// Takes lstat on the same files as the truth, which works because the test's sshd serves the local
// file system. Entries are looked up by name, so the order in which the server lists them does not
// matter.
TEST_F(SftpEntriesTest, NarrowListingMatchesStat)
{
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    const char* h = sftp.openDir(m_dir.c_str());
    ASSERT_NE(h, nullptr) << sftp.lastErrorText();
    // Copied into a string so that the later calls do not depend on the pointer that openDir
    // returned.
    std::string handle = h;
    std::unique_ptr<VnSFtpDir> dir(sftp.ReadDir(handle.c_str()));
    ASSERT_NE(dir, nullptr) << sftp.lastErrorText();
    EXPECT_TRUE(sftp.CloseHandle(handle.c_str()));
    EXPECT_STREQ(dir->originalPath(), m_dir.c_str());
    // Exactly the file and the subdirectory: "." and ".." must not be counted.
    ASSERT_EQ(dir->get_NumFilesAndDirs(), 2);

    int seen = 0;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        const char* name = dir->filename(i);
        ASSERT_NE(name, nullptr);
        SCOPED_TRACE(name);
        EXPECT_STREQ(dir->getFilename(i), name);
        std::unique_ptr<VnSFtpFile> f(dir->GetFileObject(i));
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(dir->get_LastMethodSuccess());
        struct stat st;
        ASSERT_EQ(::lstat((m_dir + "/" + name).c_str(), &st), 0);
        EXPECT_STREQ(f->filename(), name);
        // The whole mode is compared, file type bits included: notes.txt reads 0100640, not just
        // 0640.
        EXPECT_EQ(f->get_Permissions(), (int)st.st_mode);
        EXPECT_EQ(f->get_Uid(), (int)st.st_uid);
        EXPECT_EQ(f->get_Gid(), (int)st.st_gid);
        EXPECT_EQ(f->get_Size64(), (long long)st.st_size);
        EXPECT_EQ(f->get_Size32(), (int)st.st_size);
        EXPECT_EQ(std::string(f->sizeStr()), std::to_string(st.st_size));
        EXPECT_EQ(f->get_IsDirectory(), S_ISDIR(st.st_mode) != 0);
        EXPECT_EQ(bitsOf(*f), std::vector<bool>(11, false)) << "version 3 carries no attribute bits";

        // The date objects carry the server's seconds; version 3 has no
        // creation time and shows the modification time.
        std::unique_ptr<VnDateTime> mod(f->GetLastModifiedDt());
        std::unique_ptr<VnDateTime> acc(f->GetLastAccessDt());
        std::unique_ptr<VnDateTime> made(f->GetCreateDt());
        ASSERT_TRUE(mod && acc && made);
        EXPECT_TRUE(f->get_LastMethodSuccess());
        EXPECT_EQ(mod->GetAsUnixTime64(false), (long long)st.st_mtime);
        EXPECT_EQ(acc->GetAsUnixTime64(false), (long long)st.st_atime);
        EXPECT_EQ(made->GetAsUnixTime64(false), (long long)st.st_mtime);
        // Only notes.txt has times set by the fixture, so only it can be held against fixed
        // numbers. Checking st as well proves that utime took effect and that the comparisons
        // above ran on those values.
        if (std::string(name) == "notes.txt") {
            ++seen;
            EXPECT_EQ(st.st_mtime, 1500000000);
            EXPECT_EQ(st.st_atime, 1400000000);
            EXPECT_STREQ(f->fileType(), "regular");
        }
    }
    // Without this count, a listing that lacked notes.txt would skip the fixed-number checks
    // unnoticed.
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(dir->GetFileObject(-1), nullptr);
    EXPECT_FALSE(dir->get_LastMethodSuccess());
    // With two entries the valid indexes are 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(dir->GetFileObject(2), nullptr);
    EXPECT_EQ(dir->filename(2), nullptr);
}

// The time properties are local time: 2017-07-14 02:40:00 UTC is 05:40 three
// hours east of Greenwich.
TEST_F(SftpEntriesTest, TimesAreLocal)
{
    VnSFtpW sftp;
    ASSERT_TRUE(login(sftp)) << narrow(sftp.lastErrorText());
    const std::wstring d = wide(m_dir);
    const wchar_t* h = sftp.openDir(d.c_str());
    ASSERT_NE(h, nullptr);
    std::wstring handle = h;
    std::unique_ptr<VnSFtpDirW> dir(sftp.ReadDir(handle.c_str()));
    ASSERT_NE(dir, nullptr);
    EXPECT_TRUE(sftp.CloseHandle(handle.c_str()));
    std::unique_ptr<VnSFtpFileW> f;
    for (int i = 0; i < dir->get_NumFilesAndDirs() && !f; ++i)
        if (std::wstring(dir->filename(i)) == L"notes.txt")
            f.reset(dir->GetFileObject(i));
    ASSERT_NE(f, nullptr);

    // In a POSIX TZ string the sign is reversed: "XYZ-3" lies three hours east of UTC. The zone is
    // set after the entry was read, so the conversion must use the zone in force when the property
    // is read.
    TzScope east("XYZ-3");
    _SYSTEMTIME st;
    f->get_LastModifiedTime(st);
    EXPECT_EQ(st.wYear, 2017);
    EXPECT_EQ(st.wMonth, 7);
    EXPECT_EQ(st.wDay, 14);
    EXPECT_EQ(st.wHour, 5);
    EXPECT_EQ(st.wMinute, 40);
    f->get_CreateTime(st);
    EXPECT_EQ(st.wHour, 5) << "version 3: the creation time is the modification time";
    f->get_LastAccessTime(st);
    EXPECT_EQ(st.wYear, 2014);  // 1400000000 is 2014-05-13 16:53:20 UTC
    // 16:53 UTC plus three hours is 19:53.
    EXPECT_EQ(st.wHour, 19);
    EXPECT_EQ(narrow(f->lastModifiedTimeStr()), "Fri, 14 Jul 2017 05:40:00 +0300");
    std::unique_ptr<VnDateTimeW> mod(f->GetLastModifiedDt());
    ASSERT_NE(mod, nullptr);
    // The date object still gives seconds since the epoch, which the local zone must not shift.
    EXPECT_EQ(mod->GetAsUnixTime64(false), 1500000000);
    EXPECT_EQ(f->get_Size32(), 17);
    // The mask drops the file type bits: 0100640 & 07777 is 0640.
    EXPECT_EQ(f->get_Permissions() & 07777, 0640);
    EXPECT_EQ(narrow(f->sizeStr()), "17");
    std::unique_ptr<VnDateTimeW> acc(f->GetLastAccessDt());
    std::unique_ptr<VnDateTimeW> made(f->GetCreateDt());
    ASSERT_TRUE(acc && made);
    EXPECT_EQ(acc->GetAsUnixTime64(false), 1400000000);
    EXPECT_EQ(made->GetAsUnixTime64(false), 1500000000);
}

// A listing read by a task is taken over by a face of either width; a task
// whose result is something else leaves the face as it was.
TEST_F(SftpEntriesTest, ListingFromTask)
{
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    std::string handle = sftp.openDir(m_dir.c_str());
    std::unique_ptr<VnTask> read(sftp.ReadDirAsync(handle.c_str()));
    ASSERT_TRUE(runTask(read.get()));
    VnSFtpDir dir;
    EXPECT_EQ(dir.get_NumFilesAndDirs(), 0);
    ASSERT_TRUE(dir.LoadTaskResult(*read));
    EXPECT_EQ(dir.get_NumFilesAndDirs(), 2);
    EXPECT_STREQ(dir.originalPath(), m_dir.c_str());
    EXPECT_TRUE(sftp.CloseHandle(handle.c_str()));

    // This task succeeds, but its result is a handle string, so the refusal below is about the
    // kind of result and not about a failed task.
    std::unique_ptr<VnTask> open(sftp.OpenDirAsync(m_dir.c_str()));
    ASSERT_TRUE(runTask(open.get()));
    EXPECT_FALSE(dir.LoadTaskResult(*open)) << "a handle is not a listing";
    EXPECT_EQ(dir.get_NumFilesAndDirs(), 2);
    // Given a valid handle but not run, so having no result yet is the only reason for
    // LoadTaskResult to refuse it.
    std::unique_ptr<VnTask> unrun(sftp.ReadDirAsync(open->getResultString()));
    ASSERT_NE(unrun, nullptr);
    EXPECT_FALSE(dir.LoadTaskResult(*unrun)) << "a task that has not run";
    EXPECT_EQ(dir.get_NumFilesAndDirs(), 2);
    EXPECT_TRUE(sftp.CloseHandle(open->getResultString()));

    VnSFtpW wsftp;
    ASSERT_TRUE(login(wsftp));
    const std::wstring d = wide(m_dir);
    std::wstring wh = wsftp.openDir(d.c_str());
    std::unique_ptr<VnTaskW> wread(wsftp.ReadDirAsync(wh.c_str()));
    ASSERT_TRUE(runTask(wread.get()));
    VnSFtpDirW wdir;
    ASSERT_TRUE(wdir.LoadTaskResult(*wread));
    EXPECT_EQ(wdir.get_NumFilesAndDirs(), 2);
    EXPECT_EQ(narrow(wdir.originalPath()), m_dir);
    std::unique_ptr<VnSFtpFileW> first(wdir.GetFileObject(0));
    ASSERT_NE(first, nullptr);
    // Compares the entry with its own directory face, since which of the two files comes first is
    // up to the server.
    EXPECT_STREQ(first->filename(), wdir.filename(0));
    EXPECT_TRUE(wsftp.CloseHandle(wh.c_str()));
}

// Each attribute bit of a version-6 listing reaches exactly its own property,
// in both widths; a size past 32 bits reads -1 as Size32.
TEST(SftpEntryFaces, AttributeBitsOfVersion6)
{
    const std::vector<BitCase>& kBits = attributeBits();
    ForgedEntries entries;
    for (const BitCase& c : kBits)
        entries.push_back({ c.name, c.bit });
    // Above 2^32 (4294967296). Cut to its low 32 bits it would read 705032704, a believable size,
    // which is why Size32 has to say -1 instead.
    const uint64_t big = 5000000000ULL;
    VnSFtpDir dir;
    VnSFtpDirW wdir;
    // v6Listing returns one reference, and the test does not release it after inject, so each face
    // is given a listing of its own.
    dir.inject(v6Listing(entries, big));
    wdir.inject(v6Listing(entries, big));
    ASSERT_EQ(dir.get_NumFilesAndDirs(), (int)entries.size());
    ASSERT_EQ(wdir.get_NumFilesAndDirs(), (int)entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(kBits[i].name);
        std::vector<bool> want(11, false);
        // One true among eleven: for i = 2 the bit is 0x4 and only IsHidden may be set. Comparing
        // the whole vector also catches a bit that leaks into a second property.
        want[i] = true;
        std::unique_ptr<VnSFtpFile> f(dir.GetFileObject((int)i));
        std::unique_ptr<VnSFtpFileW> wf(wdir.GetFileObject((int)i));
        ASSERT_TRUE(f && wf);
        EXPECT_STREQ(f->filename(), kBits[i].name);
        EXPECT_EQ(bitsOf(*f), want);
        EXPECT_EQ(bitsOf(*wf), want);
        EXPECT_EQ(f->get_Size64(), (long long)big);
        EXPECT_EQ(f->get_Size32(), -1);
        EXPECT_EQ(wf->get_Size32(), -1);
        EXPECT_STREQ(f->sizeStr(), "5000000000");
    }
}

// An SFTP name is a length and bytes: one holding a NUL, anywhere, is left
// out of the listing (it would read as the part before the NUL), logged
// with the name shown safely; an empty name stays a name.
TEST(SftpEntryFaces, NamesHoldingANulAreLeftOut)
{
    RecordingLog log;
    // The explicit lengths keep the NUL in the string: "ok1", the NUL and "EVILl" make 9 bytes,
    // where a plain literal would end at "ok1".
    ClsSFtpDir* dir = v6Listing({ { "ok1", 0 },
                                  { std::string("ok1\0EVILl", 9), 0 },
                                  { std::string("ok1\0", 4), 0 },
                                  { std::string("x\0/../../EVILns", 15), 0 },
                                  { "", 0 } },
                                1, &log);
    ASSERT_NE(dir, nullptr);
    ASSERT_EQ(dir->get_NumFilesAndDirs(), 2);
    XString name;
    EXPECT_TRUE(dir->GetFilename(0, name));
    EXPECT_STREQ(name.getUtf8(), "ok1");
    // The indexes close up over the dropped names, so the empty name, sent fifth, is found at 1.
    EXPECT_TRUE(dir->GetFilename(1, name));
    EXPECT_STREQ(name.getUtf8(), "");
    // No face was given this listing, so the test drops the reference itself.
    dir->decRefCount();
    EXPECT_EQ(log.errors.size(), 3u) << log.text;
    for (const char* shown : { "\"ok1\\x00EVILl\"", "\"ok1\\x00\"", "\"x\\x00/../../EVILns\"" })
        EXPECT_TRUE(log.has(std::string("D:remoteName=") + shown)) << shown << "\n" << log.text;
}

// A face without an implementation holds no listing: it fails like a face
// with a wrong tag and reads 0 and false. A file face keeps the Utf8 setting
// of its directory face.
TEST(SftpEntryFaces, FacesWithoutImplementationHoldNoListing)
{
    VnSFtpDir dir;
    // 0x4 makes the real entry hidden, so the false read from the empty file face below differs
    // from what a working face returns.
    dir.inject(v6Listing({ { "caf\xc3\xa9", 0x4 } }, 3));
    vorntest::FaceWithoutImpl<VnSFtpDir> noDir;
    EXPECT_EQ(noDir.get_NumFilesAndDirs(), 0);
    EXPECT_EQ(noDir.GetFileObject(0), nullptr);
    EXPECT_EQ(noDir.filename(0), nullptr);
    VnString out;
    EXPECT_FALSE(noDir.GetFilename(0, out));
    EXPECT_EQ(dir.get_NumFilesAndDirs(), 1);

    std::unique_ptr<VnSFtpFile> f(dir.GetFileObject(0));
    ASSERT_NE(f, nullptr);
    vorntest::FaceWithoutImpl<VnSFtpFile> noFile;
    EXPECT_FALSE(noFile.get_IsHidden());
    EXPECT_TRUE(f->get_IsHidden());
    EXPECT_EQ(noFile.get_Size64(), 0);
    EXPECT_EQ(noFile.GetLastModifiedDt(), nullptr);
    EXPECT_STREQ(noFile.filename(), "");
    EXPECT_STREQ(f->filename(), "caf\xc3\xa9");

    // Has to come before GetFileObject, because the new file face gets its setting from the
    // directory face at that call.
    dir.put_Utf8(false);
    std::unique_ptr<VnSFtpFile> ansi(dir.GetFileObject(0));
    ASSERT_NE(ansi, nullptr);
    EXPECT_FALSE(ansi->get_Utf8());

    vorntest::FaceWithoutImpl<VnSFtpFileW> noWide;
    EXPECT_EQ(noWide.GetCreateDt(), nullptr);
    EXPECT_EQ(noWide.get_Permissions(), 0);
}
