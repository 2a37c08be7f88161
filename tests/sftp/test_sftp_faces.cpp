// The SFTP, SFtpDir and SFtpFile classes through their C++ faces against
// OpenSSH's sftp-server: the narrow face logged in with an SSH key object,
// transfers, handles and listings; dates through _SYSTEMTIME; Async twins
// with their typed results; the wide face; and a face without an
// implementation failing every member.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FaceWithoutImpl.h"
#include "SYSTEMTIME.h"
#include "SftpTestSupport.h"
#include "TzScope.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnSFtp.h"
#include "VnSFtpDir.h"
#include "VnSFtpDirW.h"
#include "VnSFtpFile.h"
#include "VnSFtpProgress.h"
#include "VnSFtpProgressW.h"
#include "VnSFtpW.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"

using namespace sftp_test;

namespace {

// Keeps only the latest value of each callback. last starts at -1 so that a transfer which never
// reports can be told from one that reported 0 percent.
class Percent : public VnSFtpProgress {
public:
    void PercentDone(int pct, bool*) override { last = pct; }
    void UploadRate(long long n, unsigned long) override { uploaded = n; }
    void DownloadRate(long long n, unsigned long) override { downloaded = n; }
    int last = -1;
    long long uploaded = 0, downloaded = 0;
};

// True means that the task ran to its end within 30 seconds, not that the method behind it
// succeeded: the download of a file that does not exist passes here and only then gives false from
// GetResultBool. A null task gives false, because the chain stops before it is used.
bool runTask(VnTask* t)
{
    return t && t->Run() && t->Wait(30000) && t->get_Finished();
}

// Widens byte by byte, so it is right for ASCII text only. A UTF-8 sequence would come out as one
// wide character for each of its bytes; names with such bytes go through wideOfUtf8.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Decodes instead of widening: the three bytes EF BB BF become the single character U+FEFF. The
// returned string is built before x goes out of scope, so it does not depend on x's buffer.
std::wstring wideOfUtf8(const std::string& s)
{
    XString x;
    x.setFromUtf8(s.c_str());
    return x.getWideStr();
}

// One sshd serves the whole suite, started before the first test and stopped after the last. Each
// test makes its own client object and connection, so session state does not pass from test to
// test.
class SftpFacesTest : public SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
    // The order matters: the channel needs an authenticated connection, and authentication needs
    // the parsed key. The chain stops at the first step that fails; if that is the key, no
    // connection is tried, so the error text of sftp does not explain it. The key object lives
    // only until this returns.
    bool login(VnSFtp& sftp)
    {
        VnSshKey key;
        sftp.put_IdleTimeoutMs(10000);
        return key.FromOpenSshPrivateKey(s_keyText.c_str()) && sftp.Connect("127.0.0.1", s_sshd->port()) &&
               sftp.AuthenticatePk(vorn_test::SshdPeer::user().c_str(), key) && sftp.InitializeSftp();
    }
};

}  // namespace

TEST_F(SftpFacesTest, NarrowFace)
{
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    EXPECT_EQ(sftp.get_ProtocolVersion(), 3);
    // Declared after sftp and therefore destroyed before it, which is why the test detaches it at
    // the end.
    Percent progress;
    sftp.put_EventCallbackObject(&progress);

    const std::string bytes = randomBytes(250000, 11);
    // The time given here is in December 2015, so the year 2016 checked further down can only come
    // from SetLastModifiedTimeStr. The mode 0644 is the one expected of the remote copy in the
    // listing.
    writeFile(m_s.path("local"), bytes, 0644, 1450000000);
    ASSERT_TRUE(sftp.UploadFileByName(m_s.path("remote").c_str(), m_s.path("local").c_str()))
        << sftp.lastErrorText();
    EXPECT_TRUE(sftp.get_LastMethodSuccess());
    EXPECT_EQ(progress.last, 100);
    EXPECT_EQ(progress.uploaded, (long long)bytes.size()) << "UploadRate at the end";
    ASSERT_TRUE(sftp.DownloadFileByName(m_s.path("remote").c_str(), m_s.path("back").c_str()));
    EXPECT_EQ(progress.downloaded, (long long)bytes.size()) << "DownloadRate at the end";
    EXPECT_EQ(readFile(m_s.path("back")), bytes);
    // The last argument tells what the first one is: false for a path, true for an open handle.
    EXPECT_EQ(sftp.GetFileSize64(m_s.path("remote").c_str(), true, false), (long long)bytes.size());
    // The value -1 is what marks the failure. LastMethodSuccess is no substitute, since it is
    // false after a size that was found as well.
    EXPECT_EQ(sftp.GetFileSize64(m_s.path("missing").c_str(), true, false), -1);
    EXPECT_FALSE(sftp.get_LastMethodSuccess());

    ASSERT_TRUE(sftp.SetLastModifiedTimeStr(m_s.path("remote").c_str(), false, "Tue, 01 Mar 2016 12:00:00 GMT"))
        << sftp.lastErrorText();
    // Holds until the end of the test. Without it wHour would follow the machine's zone: three
    // hours east of UTC, noon GMT would read 15.
    TzScope utc("UTC0");  // the record is local time
    _SYSTEMTIME st;
    ASSERT_TRUE(sftp.GetFileLastModified(m_s.path("remote").c_str(), true, false, st));
    EXPECT_EQ(st.wYear, 2016);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wHour, 12);
    const char* mod = sftp.getFileLastModifiedStr(m_s.path("remote").c_str(), true, false);
    // Checked before the std::string below is built, because constructing one from a null pointer
    // is undefined. The search leaves the weekday and the zone suffix open.
    ASSERT_NE(mod, nullptr);
    EXPECT_NE(std::string(mod).find("01 Mar 2016 12:00:00"), std::string::npos) << mod;

    const char* h = sftp.openFile(m_s.path("remote").c_str(), "readOnly", "openExisting");
    ASSERT_NE(h, nullptr) << sftp.lastErrorText();
    // The text is copied at once, so the calls that follow do not depend on how long the returned
    // pointer stays valid.
    std::string handle = h;
    VnByteData got;
    ASSERT_TRUE(sftp.ReadFileBytes(handle.c_str(), 10, got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), bytes.substr(0, 10));
    // Reads bytes 100 to 104, although the sequential read before it stopped at 10. The comparison
    // covers the whole of got, so it also shows that a read replaces the buffer's content:
    // appending would leave 15 bytes.
    ASSERT_TRUE(sftp.ReadFileBytes64(handle.c_str(), 100, 5, got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), bytes.substr(100, 5));
    // Counts the last read on this handle alone, 5, and not the sum of both reads.
    EXPECT_EQ(sftp.LastReadNumBytes(handle.c_str()), 5);
    EXPECT_TRUE(sftp.CloseHandle(handle.c_str()));

    const char* dh = sftp.openDir(m_s.dir().c_str());
    ASSERT_NE(dh, nullptr);
    std::string dirHandle = dh;
    // The caller owns the returned listing, and likewise each file object taken from it, so both
    // go into a unique_ptr.
    std::unique_ptr<VnSFtpDir> dir(sftp.ReadDir(dirHandle.c_str()));
    ASSERT_NE(dir, nullptr) << sftp.lastErrorText();
    // The three are local, remote and back; the entries "." and ".." are not counted.
    EXPECT_EQ(dir->get_NumFilesAndDirs(), 3);
    bool found = false;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        std::unique_ptr<VnSFtpFile> f(dir->GetFileObject(i));
        ASSERT_NE(f, nullptr);
        // The server decides the order of a listing, so the entry is searched for by name and
        // found guards against never reaching the checks.
        if (std::string(f->filename()) != "remote")
            continue;
        found = true;
        EXPECT_EQ(f->get_Size64(), (long long)bytes.size());
        EXPECT_TRUE(f->get_IsRegular());
        EXPECT_STREQ(f->fileType(), "regular");
        EXPECT_EQ(f->get_Permissions() & 0777, 0644);
    }
    EXPECT_TRUE(found);
    // An index beyond the last entry gives null, not the nearest entry.
    EXPECT_EQ(dir->GetFileObject(99), nullptr);
    EXPECT_TRUE(sftp.CloseHandle(dirHandle.c_str()));

    ASSERT_TRUE(sftp.CreateDir(m_s.path("d").c_str()));
    // Each step rests on the one before: e exists only through the rename, so removing e also
    // shows that the rename took place.
    ASSERT_TRUE(sftp.RenameFileOrDir(m_s.path("d").c_str(), m_s.path("e").c_str()));
    ASSERT_TRUE(sftp.RemoveDir(m_s.path("e").c_str()));
    ASSERT_TRUE(sftp.RemoveFile(m_s.path("back").c_str()));
    EXPECT_FALSE(exists(m_s.path("back")));
    // Detached while progress still exists, so that sftp is not left with a pointer to a destroyed
    // object when the locals go.
    sftp.put_EventCallbackObject(nullptr);
}

TEST_F(SftpFacesTest, AsyncTwins)
{
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    writeFile(m_s.path("src"), "async file body");
    // The path strings are temporaries that die at the end of this statement, while the task first
    // runs in the next one. The Async call must therefore keep copies of its arguments, and the
    // same holds for the calls below that build their paths in place.
    std::unique_ptr<VnTask> up(sftp.UploadFileByNameAsync(m_s.path("dst").c_str(), m_s.path("src").c_str()));
    ASSERT_TRUE(runTask(up.get()));
    EXPECT_TRUE(up->GetResultBool()) << up->resultErrorText();
    EXPECT_EQ(readFile(m_s.path("dst")), "async file body");

    std::unique_ptr<VnTask> open(sftp.OpenFileAsync(m_s.path("dst").c_str(), "readOnly", "openExisting"));
    ASSERT_TRUE(runTask(open.get()));
    // A string result may be null, so it is checked before it is copied into handle, which the
    // later tasks use after this one has finished.
    ASSERT_NE(open->getResultString(), nullptr);
    std::string handle = open->getResultString();
    EXPECT_FALSE(handle.empty());
    std::unique_ptr<VnTask> read(sftp.ReadFileBytesAsync(handle.c_str(), 5));
    ASSERT_TRUE(runTask(read.get()));
    VnByteData got;
    ASSERT_TRUE(read->GetResultBytes(got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "async");
    // Continues where the last read stopped: the file has 15 bytes, 5 are taken, and the 10 that
    // remain are " file body". Asking for 100 is no error; the read ends with the file.
    std::unique_ptr<VnTask> text(sftp.ReadFileTextAsync(handle.c_str(), 100, "utf-8"));
    ASSERT_TRUE(runTask(text.get()));
    EXPECT_STREQ(text->getResultString(), " file body");
    std::unique_ptr<VnTask> close(sftp.CloseHandleAsync(handle.c_str()));
    ASSERT_TRUE(runTask(close.get()));
    EXPECT_TRUE(close->GetResultBool());

    std::unique_ptr<VnTask> down(sftp.DownloadFileByNameAsync(m_s.path("dst").c_str(), m_s.path("got").c_str()));
    ASSERT_TRUE(runTask(down.get()));
    EXPECT_TRUE(down->GetResultBool());
    EXPECT_EQ(readFile(m_s.path("got")), "async file body");
    std::unique_ptr<VnTask> bad(sftp.DownloadFileByNameAsync(m_s.path("none").c_str(), m_s.path("x").c_str()));
    // A failed download still counts as a finished task, so runTask is true here and the failure
    // shows only in the result.
    ASSERT_TRUE(runTask(bad.get()));
    EXPECT_FALSE(bad->GetResultBool());
    std::unique_ptr<VnTask> perm(sftp.GetFilePermissionsAsync(m_s.path("dst").c_str(), true, false));
    ASSERT_TRUE(runTask(perm.get()));
    struct stat st;
    ASSERT_EQ(::stat(m_s.path("dst").c_str(), &st), 0);
    // Compared without a mask, so the file type bits must come through too: a regular file with
    // mode 0644 gives 0100644.
    EXPECT_EQ(perm->GetResultInt(), (int)st.st_mode);
}

TEST_F(SftpFacesTest, WideFace)
{
    VnSFtpW sftp;
    VnSshKeyW key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(wide(s_keyText).c_str()));
    ASSERT_TRUE(sftp.Connect(L"127.0.0.1", s_sshd->port()));
    ASSERT_TRUE(sftp.AuthenticatePk(wide(vorn_test::SshdPeer::user()).c_str(), key));
    ASSERT_TRUE(sftp.InitializeSftp());
    const std::wstring p = wide(m_s.path("w"));
    const wchar_t* h = sftp.openFile(p.c_str(), L"writeOnly", L"createTruncate");
    ASSERT_NE(h, nullptr);
    std::wstring handle = h;
    // The charset comes before the text. The four characters become five bytes, since U+00E9 takes
    // two in UTF-8, C3 A9.
    ASSERT_TRUE(sftp.WriteFileText(handle.c_str(), L"utf-8", L"caf\u00e9"));
    ASSERT_TRUE(sftp.CloseHandle(handle.c_str()));
    EXPECT_EQ(readFile(m_s.path("w")), "caf\xc3\xa9");
    const wchar_t* real = sftp.realPath(p.c_str(), L"");
    ASSERT_NE(real, nullptr);
    // The server answers with the resolved path, so this equality needs a scratch directory whose
    // path has no symbolic link in it.
    EXPECT_EQ(std::wstring(real), p);
    // The face lives on the heap and is given a callback object that is also on the heap; the test
    // itself deletes only the face. No check follows the delete: the step passes by completing.
    VnSFtpW* owning = VnSFtpW::createNew(true);
    ASSERT_NE(owning, nullptr);
    owning->put_EventCallbackObject(new VnSFtpProgressW());
    delete owning;
}

// A name that begins with the UTF-8 byte-order mark keeps it both ways: the
// remote directory listing gives it whole through both faces, and trees
// synchronised in either direction land under the same names.
TEST_F(SftpFacesTest, ByteOrderMarkNamesKeepIt)
{
    // Kept as a string of its own because a hex escape runs on over every hex digit: written in
    // one literal with the "d" or "f" of the names, \xBF would swallow the letter.
    const std::string bom = "\xEF\xBB\xBF";
    ASSERT_EQ(::mkdir(m_s.path("up").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_s.path("up/" + bom + "d").c_str(), 0755), 0);
    writeFile(m_s.path("up/" + bom + "d/" + bom + "f"), "marked");
    // The hardest name of the three: it is nothing but the mark, so dropping the mark would leave
    // an empty name.
    writeFile(m_s.path("up/" + bom), "mark only");

    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    // The server runs on this machine, so plain mkdir and readFile work directly on the remote
    // tree and show the names as they are on disk, without the client's own decoding.
    ASSERT_EQ(::mkdir(m_s.path("remote").c_str(), 0755), 0);
    ASSERT_TRUE(sftp.SyncTreeUpload(m_s.path("up").c_str(), m_s.path("remote").c_str(), 0, true))
        << sftp.lastErrorText();
    EXPECT_EQ(readFile(m_s.path("remote/" + bom + "d/" + bom + "f")), "marked");
    EXPECT_EQ(readFile(m_s.path("remote/" + bom)), "mark only");

    const char* dh = sftp.openDir(m_s.path("remote/" + bom + "d").c_str());
    ASSERT_NE(dh, nullptr) << sftp.lastErrorText();
    std::string dirHandle = dh;
    std::unique_ptr<VnSFtpDir> dir(sftp.ReadDir(dirHandle.c_str()));
    ASSERT_NE(dir, nullptr) << sftp.lastErrorText();
    std::vector<std::string> names;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        const char* n = dir->getFilename(i);
        // A null name becomes an empty string here, so that it fails the search below instead of
        // reaching the std::string constructor.
        names.push_back(n ? n : "");
    }
    EXPECT_NE(std::find(names.begin(), names.end(), bom + "f"), names.end());
    EXPECT_TRUE(sftp.CloseHandle(dirHandle.c_str()));

    // The directory "down" is not made beforehand; the download has to create it.
    ASSERT_TRUE(sftp.SyncTreeDownload(m_s.path("remote").c_str(), m_s.path("down").c_str(), 0, true))
        << sftp.lastErrorText();
    EXPECT_EQ(readFile(m_s.path("down/" + bom + "d/" + bom + "f")), "marked");
    EXPECT_EQ(readFile(m_s.path("down/" + bom)), "mark only");

    VnSFtpW w;
    VnSshKeyW key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(wide(s_keyText).c_str()));
    ASSERT_TRUE(w.Connect(L"127.0.0.1", s_sshd->port()));
    ASSERT_TRUE(w.AuthenticatePk(wide(vorn_test::SshdPeer::user()).c_str(), key));
    ASSERT_TRUE(w.InitializeSftp());
    // Needs the decoding helper: with wide() the mark would turn into three characters and the
    // path would name another directory.
    const wchar_t* wh = w.openDir(wideOfUtf8(m_s.path("remote/" + bom + "d")).c_str());
    ASSERT_NE(wh, nullptr);
    std::wstring wHandle = wh;
    std::unique_ptr<VnSFtpDirW> wdir(w.ReadDir(wHandle.c_str()));
    ASSERT_NE(wdir, nullptr);
    bool found = false;
    for (int i = 0; i < wdir->get_NumFilesAndDirs(); ++i) {
        const wchar_t* n = wdir->getFilename(i);
        found = found || (n && std::wstring(n) == L"\uFEFFf");
    }
    EXPECT_TRUE(found);
    EXPECT_TRUE(w.CloseHandle(wHandle.c_str()));
}

TEST_F(SftpFacesTest, FaceWithoutImplementationFails)
{
    vorntest::FaceWithoutImpl<VnSFtp> sftp;
    // Each call must give the failure value of its return type: false for success flags, null for
    // strings and objects, and -1 for sizes.
    EXPECT_FALSE(sftp.Connect("127.0.0.1", s_sshd->port()));
    EXPECT_FALSE(sftp.InitializeSftp());
    EXPECT_EQ(sftp.openFile("/x", "readOnly", "openExisting"), nullptr);
    EXPECT_EQ(sftp.ReadDir("00"), nullptr);
    EXPECT_EQ(sftp.GetFileSize64("/x", true, false), -1);
    // The Async twin gives no task at all, in contrast to a call that fails later, which gives a
    // task with a false result.
    EXPECT_EQ(sftp.DownloadFileByNameAsync("/x", "/y"), nullptr);
    // Before InitializeSftp a real object fails with the reason.
    VnSFtp fresh;
    // This object has an implementation but was never connected, so the call fails before either
    // path matters.
    EXPECT_FALSE(fresh.DownloadFileByName(m_s.path("x").c_str(), m_s.path("y").c_str()));
    EXPECT_NE(std::string(fresh.lastErrorText()).find("Must first connect"), std::string::npos);
}

namespace {

// Local-time record fields of a face's time queries and setters.
template <class Face, class Text>
void checkTimesAreLocal(Face& sftp, const Text& path, const std::string& local)
{
    // POSIX zone strings count westward, so "XYZ-3" is three hours east of UTC. The caller must
    // have set the access time to 1400000000 and the modification time to 1500000000. path goes to
    // the face in its own character width; local is the same file for stat. A failed ASSERT leaves
    // only this function, and the calling test goes on.
    TzScope east("XYZ-3");
    _SYSTEMTIME st;
    ASSERT_TRUE(sftp.GetFileLastModified(path.c_str(), true, false, st));
    EXPECT_EQ(st.wYear, 2017);
    EXPECT_EQ(st.wHour, 5) << "1500000000 is 02:40 UTC, 05:40 three hours east";
    EXPECT_EQ(st.wMinute, 40);
    ASSERT_TRUE(sftp.GetFileLastAccess(path.c_str(), true, false, st));
    // 16:53 plus three hours is 19:53. Since the two times differ in the hour, a query that
    // returned the wrong one would show.
    EXPECT_EQ(st.wHour, 19) << "1400000000 is 16:53 UTC";
    ASSERT_TRUE(sftp.GetFileCreateTime(path.c_str(), true, false, st));
    EXPECT_EQ(st.wHour, 5) << "version 3: the creation time is the modification time";

    // 2020-01-02 03:04:05 local is 00:04:05 UTC, 1577923445.
    _SYSTEMTIME set = {};
    set.wYear = 2020;
    set.wMonth = 1;
    set.wDay = 2;
    set.wHour = 3;
    set.wMinute = 4;
    set.wSecond = 5;
    ASSERT_TRUE(sftp.SetLastModifiedTime(path.c_str(), false, set));
    // One hour later than the modification time, so that stat can tell the two setters apart:
    // 1577923445 against 1577927045.
    set.wHour = 4;
    ASSERT_TRUE(sftp.SetLastAccessTime(path.c_str(), false, set));
    EXPECT_FALSE(sftp.SetCreateTime(path.c_str(), false, set)) << "version 3 has no creation time";
    struct stat sb;
    // stat gives seconds since the epoch, free of any zone, and so checks the conversion from
    // local time independently. It runs after the refused SetCreateTime, which must have left both
    // times alone.
    ASSERT_EQ(::stat(local.c_str(), &sb), 0);
    EXPECT_EQ((long long)sb.st_mtime, 1577923445LL);
    EXPECT_EQ((long long)sb.st_atime, 1577923445LL + 3600);
}

}  // namespace

// The attribute queries' lower-case twins, in both widths, against stat;
// the size and permission queries answer with their value and leave
// LastMethodSuccess false; the times cross as local-time records.
TEST_F(SftpFacesTest, AttributeTwinsAndLocalTimes)
{
    const std::string p = m_s.path("attrs");
    writeFile(p, "seventeen bytes!!", 0640);
    // The access time comes first in utimbuf, then the modification time.
    struct utimbuf t = { (time_t)1400000000, (time_t)1500000000 };
    ASSERT_EQ(::utime(p.c_str(), &t), 0);
    const std::string missing = m_s.path("missing");

    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    EXPECT_STREQ(sftp.fileSizeStr(p.c_str(), true, false), "17");
    EXPECT_STREQ(sftp.getFileSizeStr(p.c_str(), true, false), "17");
    // For a file that does not exist the lower-case twin gives null, while GetFileSizeStr returns
    // false and still fills its output with "-1".
    EXPECT_EQ(sftp.fileSizeStr(missing.c_str(), true, false), nullptr);
    VnString out;
    EXPECT_FALSE(sftp.GetFileSizeStr(missing.c_str(), true, false, out));
    EXPECT_STREQ(out.getString(), "-1");
    // Protocol version 3 carries owner and group as numbers, so the text is the decimal id and not
    // an account name.
    EXPECT_EQ(std::string(sftp.fileOwner(p.c_str(), true, false)), std::to_string(::getuid()));
    EXPECT_EQ(std::string(sftp.fileGroup(p.c_str(), true, false)), std::to_string(::getgid()));
    EXPECT_STREQ(sftp.fileLastModifiedStr(p.c_str(), true, false), "Fri, 14 Jul 2017 02:40:00 GMT");
    EXPECT_STREQ(sftp.fileLastAccessStr(p.c_str(), true, false), "Tue, 13 May 2014 16:53:20 GMT");
    EXPECT_STREQ(sftp.fileCreateTimeStr(p.c_str(), true, false), "Fri, 14 Jul 2017 02:40:00 GMT");
    EXPECT_EQ(sftp.fileOwner(missing.c_str(), true, false), nullptr);

    EXPECT_EQ(sftp.GetFileSize64(p.c_str(), true, false), 17);
    EXPECT_FALSE(sftp.get_LastMethodSuccess()) << "the size is the answer";
    EXPECT_EQ(sftp.GetFileSize32(p.c_str(), true, false), 17);
    EXPECT_FALSE(sftp.get_LastMethodSuccess());
    EXPECT_EQ(sftp.GetFilePermissions(p.c_str(), true, false) & 07777, 0640);
    EXPECT_FALSE(sftp.get_LastMethodSuccess());
    EXPECT_EQ(sftp.GetFilePermissions(missing.c_str(), true, false), -1);
    checkTimesAreLocal(sftp, p, p);

    // checkTimesAreLocal has moved both times to 2020; they are put back because the wide face is
    // checked against the same values.
    ASSERT_EQ(::utime(p.c_str(), &t), 0);
    VnSFtpW wsftp;
    VnSshKeyW key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(wide(s_keyText).c_str()));
    ASSERT_TRUE(wsftp.Connect(L"127.0.0.1", s_sshd->port()));
    ASSERT_TRUE(wsftp.AuthenticatePk(wide(vorn_test::SshdPeer::user()).c_str(), key));
    ASSERT_TRUE(wsftp.InitializeSftp());
    const std::wstring wp = wide(p);
    EXPECT_EQ(std::wstring(wsftp.fileSizeStr(wp.c_str(), true, false)), L"17");
    EXPECT_EQ(wsftp.fileSizeStr(wide(missing).c_str(), true, false), nullptr);
    EXPECT_EQ(std::wstring(wsftp.fileOwner(wp.c_str(), true, false)), wide(std::to_string(::getuid())));
    EXPECT_EQ(std::wstring(wsftp.fileGroup(wp.c_str(), true, false)), wide(std::to_string(::getgid())));
    EXPECT_EQ(std::wstring(wsftp.fileLastModifiedStr(wp.c_str(), true, false)), L"Fri, 14 Jul 2017 02:40:00 GMT");
    EXPECT_EQ(std::wstring(wsftp.fileLastAccessStr(wp.c_str(), true, false)), L"Tue, 13 May 2014 16:53:20 GMT");
    EXPECT_EQ(std::wstring(wsftp.fileCreateTimeStr(wp.c_str(), true, false)), L"Fri, 14 Jul 2017 02:40:00 GMT");
    checkTimesAreLocal(wsftp, wp, p);
}

// AccumulateBytes answers with the count it appended, as its only result.
TEST_F(SftpFacesTest, AccumulateBytesAnswersWithTheCount)
{
    const std::string body = randomBytes(100, 9);
    writeFile(m_s.path("acc"), body);
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    std::string h = sftp.openFile(m_s.path("acc").c_str(), "readOnly", "openExisting");
    EXPECT_EQ(sftp.AccumulateBytes(h.c_str(), 5), 5);
    EXPECT_FALSE(sftp.get_LastMethodSuccess());
    // Reads on from byte 5 and appends, so the buffer then holds the first 10 bytes of body.
    EXPECT_EQ(sftp.AccumulateBytes(h.c_str(), 5), 5);
    VnByteData acc;
    sftp.get_AccumulateBuffer(acc);
    EXPECT_EQ(std::string((const char*)acc.getData(), acc.getSize()), body.substr(0, 10));
    sftp.ClearAccumulateBuffer();
    EXPECT_TRUE(sftp.get_LastMethodSuccess());
    // acc still holds 10 bytes from the earlier call, so a size of 0 shows that the getter
    // replaces its content.
    sftp.get_AccumulateBuffer(acc);
    EXPECT_EQ(acc.getSize(), 0u);
    EXPECT_TRUE(sftp.CloseHandle(h.c_str()));
    EXPECT_EQ(sftp.AccumulateBytes("00", 5), -1) << "an unknown handle";
}
