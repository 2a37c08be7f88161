// Listings, attributes and path operations of the SFTP object against
// OpenSSH's sftp-server: a listing compared with ls -la of the same
// directory, sizes, modes, times and owners compared with stat, attribute
// changes seen by stat, and creating, renaming and removing files and
// directories.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

#include "SftpTestSupport.h"
#include "sftp/ClsSFtpDir.h"

using namespace sftp_test;

namespace {

// The tests here drive the implementation object through sftp directly, not a face, and read its
// log with log(). All of them share one sshd for the suite.
class SftpFilesTest : public SftpFixture {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
};

// "drwxr-x---" of a mode word, as ls prints it.
std::string modeText(unsigned long mode)
{
    // Only directories and symbolic links get their own letter; every other type prints as "-".
    // Set-id and sticky bits are not rendered, so the files compared must not carry them. A mode
    // of 0100640 gives "-rw-r-----".
    std::string s;
    switch (mode & 0170000) {
        case 0040000: s = "d"; break;
        case 0120000: s = "l"; break;
        default: s = "-"; break;
    }
    const char* rwx = "rwxrwxrwx";
    // The tested bit moves from 0400, the owner's read, at i = 0 down to 0001, execute for others,
    // at i = 8, in step with the letters of rwx.
    for (int i = 0; i < 9; ++i)
        s += (mode & (0400 >> i)) ? rwx[i] : '-';
    return s;
}

struct LsEntry {
    std::string mode;
    long long size;
    long long mtime;
};

// ls -la of the directory: name to mode text, size and mtime.
std::map<std::string, LsEntry> lsLa(const std::string& dir)
{
    bool ok = false;
    // With %s the time is printed as one number, so each entry has the same seven leading fields
    // whatever the locale. The directory stands in single quotes and must not contain one.
    std::string out = vorntest::runCommand("ls -la --time-style=+%s '" + dir + "'", &ok);
    std::map<std::string, LsEntry> m;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string mode, links, user, group, name;
        long long size = 0, mtime = 0;
        // Drops the "total" line, which has too few fields. The name is read as a single word:
        // that cuts "link -> a.txt" to "link", and it means that listed names must have no spaces.
        if (!(f >> mode >> links >> user >> group >> size >> mtime >> name))
            continue;
        // ls may add an eleventh character to the mode, such as "." or "+" for a security context
        // or an access list; modeText has no such mark.
        m[name] = { mode.substr(0, 10), size, mtime };
    }
    return m;
}

}  // namespace

TEST_F(SftpFilesTest, ListingMatchesLsLa)
{
    const std::string d = m_s.path("listed");
    ASSERT_EQ(::mkdir(d.c_str(), 0755), 0);
    writeFile(d + "/a.txt", "alpha", 0644, 1500000000);
    writeFile(d + "/big.bin", randomBytes(123456, 2), 0600, 1600000000);
    writeFile(d + "/x", "", 0755, 1234567890);
    ASSERT_EQ(::mkdir((d + "/sub").c_str(), 0750), 0);
    // The listing must describe the link itself and not its target: both sizes are then 5, the
    // length of "a.txt".
    ASSERT_EQ(::symlink("a.txt", (d + "/link").c_str()), 0);

    XString h;
    // The two added slashes must be trimmed before the request, which the log entry and the
    // original path below confirm.
    ASSERT_TRUE(sftp->OpenDir(X(d + "//"), h, nullptr)) << log();
    EXPECT_NE(log().find("autoAdjustedPath"), std::string::npos);
    ClsSFtpDir* dir = sftp->ReadDir(h, nullptr);
    ASSERT_NE(dir, nullptr) << log();
    XString orig;
    dir->get_OriginalPath(orig);
    EXPECT_EQ(std::string(orig.getUtf8()), d);

    std::map<std::string, LsEntry> ls = lsLa(d);
    // By default the listing leaves out both dot entries, while ls -la prints them.
    ls.erase(".");
    ls.erase("..");
    ASSERT_EQ(dir->get_NumFilesAndDirs(), (int)ls.size());
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        ClsSFtpFile* f = dir->GetFileObject(i);
        ASSERT_NE(f, nullptr);
        XString name;
        f->get_Filename(name);
        SCOPED_TRACE(name.getUtf8());
        // Checked before the operator[] below, which would insert an empty entry for an unknown
        // name and so hide the real cause.
        ASSERT_EQ(ls.count(name.getUtf8()), 1u);
        const LsEntry& e = ls[name.getUtf8()];
        EXPECT_EQ(modeText(f->get_Permissions()), e.mode);
        EXPECT_EQ(f->get_Size64(), e.size);
        EXPECT_EQ((long long)f->unixTime(32), e.mtime);
        EXPECT_EQ(f->get_IsDirectory(), e.mode[0] == 'd');
        EXPECT_EQ(f->get_IsSymLink(), e.mode[0] == 'l');
        EXPECT_EQ(f->get_Uid(), (unsigned long)::getuid());
        // GetFileObject hands out a counted reference, which the caller must give back; the same
        // goes for dir and copy further down.
        f->decRefCount();
    }
    // Both ends are tried: one before the first index and one past the last.
    EXPECT_EQ(dir->GetFileObject(-1), nullptr);
    EXPECT_EQ(dir->GetFileObject(dir->get_NumFilesAndDirs()), nullptr);

    // The text form carries names and attributes.
    XString text;
    LogNull quiet;
    ASSERT_TRUE(dir->serialize(text, quiet));
    ClsSFtpDir* copy = ClsSFtpDir::createNewCls();
    ASSERT_TRUE(copy->unserialize(text, quiet));
    // Checked first because the loop uses the same index in both listings and takes file objects
    // without a null check.
    ASSERT_EQ(copy->get_NumFilesAndDirs(), dir->get_NumFilesAndDirs());
    for (int i = 0; i < copy->get_NumFilesAndDirs(); ++i) {
        XString a, b;
        dir->GetFilename(i, a);
        copy->GetFilename(i, b);
        EXPECT_STREQ(a.getUtf8(), b.getUtf8());
        ClsSFtpFile* fa = dir->GetFileObject(i);
        ClsSFtpFile* fb = copy->GetFileObject(i);
        EXPECT_EQ(fa->get_Size64(), fb->get_Size64());
        EXPECT_EQ(fa->get_Permissions(), fb->get_Permissions());
        EXPECT_EQ(fa->unixTime(32), fb->unixTime(32));
        fa->decRefCount();
        fb->decRefCount();
    }
    copy->decRefCount();
    dir->decRefCount();

    // The table key is the handle text as OpenDir gave it.
    StringBuffer lower(h.getUtf8());
    lower.toLowerCase();
    XString lh;
    lh.setFromSbUtf8(lower);
    // A handle text without upper-case letters is unchanged by the conversion and would be found,
    // so the check applies only when the two texts differ.
    if (!lower.equals(h.getUtf8())) {
        EXPECT_EQ(sftp->ReadDir(lh, nullptr), nullptr);
        EXPECT_NE(log().find("Invalid handle."), std::string::npos);
    }
    EXPECT_TRUE(sftp->CloseHandle(h, nullptr));

    sftp->put_IncludeDotDirs(true);
    ASSERT_TRUE(sftp->OpenDir(X(d), h, nullptr));
    dir = sftp->ReadDir(h, nullptr);
    ASSERT_NE(dir, nullptr);
    // ls lost its two dot entries above, so they are added back: five entries on disk make seven
    // here.
    EXPECT_EQ(dir->get_NumFilesAndDirs(), (int)ls.size() + 2);
    dir->decRefCount();
    EXPECT_TRUE(sftp->CloseHandle(h, nullptr));
    EXPECT_FALSE(sftp->OpenDir(X(m_s.path("no-such-dir")), h, nullptr));
}

TEST_F(SftpFilesTest, AttributesMatchStat)
{
    const std::string p = m_s.path("f");
    writeFile(p, randomBytes(4321, 1), 0640, 1300000000);
    struct stat st;
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(sftp->GetFileSize64(X(p), true, false, nullptr), (int64_t)st.st_size);
    // The mask removes the file type bits on both sides and leaves the permissions with the set-id
    // and sticky bits.
    EXPECT_EQ(sftp->GetFilePermissions(X(p), true, false, nullptr) & 07777, (int)(st.st_mode & 07777));
    // The first argument selects the time: 32 for modification, 8 for last access, and 16 further
    // down for creation.
    EXPECT_EQ(sftp->getFileTimeUnix(32, X(p), true, false, nullptr, "GetFileLastModified"), (int64_t)st.st_mtime);
    EXPECT_EQ(sftp->getFileTimeUnix(8, X(p), true, false, nullptr, "GetFileLastAccess"), (int64_t)st.st_atime);
    XString owner, group;
    ASSERT_TRUE(sftp->GetFileOwner(X(p), true, false, owner, nullptr));
    ASSERT_TRUE(sftp->GetFileGroup(X(p), true, false, group, nullptr));
    EXPECT_EQ(std::string(owner.getUtf8()), std::to_string(st.st_uid));
    EXPECT_EQ(std::string(group.getUtf8()), std::to_string(st.st_gid));

    ASSERT_TRUE(sftp->SetPermissions(X(p), false, 0604, nullptr)) << log();
    ASSERT_TRUE(sftp->setFileTimeUnix(32, X(p), false, 1200000000, nullptr, "SetLastModifiedTime")) << log();
    ASSERT_TRUE(sftp->setFileTimeUnix(8, X(p), false, 1100000000, nullptr, "SetLastAccessTime")) << log();
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ((long)st.st_mtime, 1200000000L) << "setting the access time keeps the modification time";
    EXPECT_EQ((long)st.st_atime, 1100000000L);
    EXPECT_FALSE(sftp->setFileTimeUnix(16, X(p), false, 1, nullptr, "SetCreateTime"))
        << "version 3 has no creation time";

    // Through a handle, with the attribute cache.
    XString h;
    ASSERT_TRUE(open(h, p, "readOnly", "openExisting"));
    // The third argument is true because the first now holds a handle instead of a path.
    EXPECT_EQ(sftp->GetFileSize64(h, true, true, nullptr), 4321);
    ASSERT_TRUE(sftp->CloseHandle(h, nullptr));
    sftp->put_EnableCache(true);
    EXPECT_EQ(sftp->GetFileSize64(X(p), true, false, nullptr), 4321);
    // Written straight to disk, so the client cannot know of it: the next query still answers 4321
    // from the cache, and only after ClearCache does it see the 11 bytes.
    writeFile(p, "now shorter");
    EXPECT_EQ(sftp->GetFileSize64(X(p), true, false, nullptr), 4321);
    EXPECT_NE(log().find("Using cached file information."), std::string::npos);
    sftp->ClearCache();
    EXPECT_EQ(sftp->GetFileSize64(X(p), true, false, nullptr), 11);
    EXPECT_EQ(sftp->GetFileSize64(X(m_s.path("missing")), true, false, nullptr), -1);
}

TEST_F(SftpFilesTest, PathOperations)
{
    const std::string d = m_s.path("made");
    ASSERT_TRUE(sftp->CreateDir(X(d), nullptr)) << log();
    struct stat st;
    ASSERT_EQ(::stat(d.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_FALSE(sftp->CreateDir(X(d), nullptr)) << "exists already";
    EXPECT_NE(log().find("StatusCode"), std::string::npos);

    writeFile(d + "/one", "1");
    ASSERT_TRUE(sftp->RenameFileOrDir(X(d + "/one"), X(d + "/two"), nullptr)) << log();
    EXPECT_FALSE(exists(d + "/one"));
    EXPECT_EQ(readFile(d + "/two"), "1");
    // The refusal leaves the directory and its file in place; RemoveDir succeeds below only once
    // "two" has been removed.
    EXPECT_FALSE(sftp->RemoveDir(X(d), nullptr)) << "not empty";
    ASSERT_TRUE(sftp->RemoveFile(X(d + "/two"), nullptr)) << log();
    EXPECT_FALSE(exists(d + "/two"));
    // An absolute path that is missing is not retried as a relative one.
    EXPECT_FALSE(sftp->RemoveFile(X(d + "/two"), nullptr));
    EXPECT_EQ(log().find("retryFilepath"), std::string::npos) << log();
    ASSERT_TRUE(sftp->RemoveDir(X(d), nullptr)) << log();
    EXPECT_FALSE(exists(d));

    XString real;
    ASSERT_TRUE(sftp->RealPath(X("."), X(""), real, nullptr)) << log();
    const char* home = ::getpwuid(::getuid())->pw_dir;
    // The session starts in the user's home directory, so "." resolves to it. The comparison needs
    // a home path without symbolic links, since the server answers with the resolved one.
    EXPECT_STREQ(real.getUtf8(), home);
    // The directory has to exist, because the path below goes through "a" before ".." leads out of
    // it again.
    ASSERT_EQ(::mkdir(m_s.path("a").c_str(), 0755), 0);
    writeFile(m_s.path("b"), "b");
    ASSERT_TRUE(sftp->RealPath(X(m_s.path("a/../b")), X(""), real, nullptr)) << log();
    EXPECT_EQ(std::string(real.getUtf8()), m_s.path("b"));
}
