// The SFTP, SFtpDir and SFtpFile classes through their C++ faces against
// OpenSSH's sftp-server: the narrow face logged in with an SSH key object,
// transfers, handles and listings; dates through _SYSTEMTIME; Async twins
// with their typed results; the wide face; and a face without an
// implementation failing every member.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>

#include "SYSTEMTIME.h"
#include "SftpTestSupport.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnSFtp.h"
#include "VnSFtpDir.h"
#include "VnSFtpFile.h"
#include "VnSFtpW.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"

using namespace sftp_test;

namespace {

class Percent : public VnBaseProgress {
public:
    void PercentDone(int pct, bool*) override { last = pct; }
    int last = -1;
};

bool runTask(VnTask* t)
{
    return t && t->Run() && t->Wait(30000) && t->get_Finished();
}

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

class SftpFacesTest : public SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({}); }
    static void TearDownTestSuite() { stopSshd(); }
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
    Percent progress;
    sftp.put_EventCallbackObject(&progress);

    const std::string bytes = randomBytes(250000, 11);
    writeFile(m_s.path("local"), bytes, 0644, 1450000000);
    ASSERT_TRUE(sftp.UploadFileByName(m_s.path("remote").c_str(), m_s.path("local").c_str()))
        << sftp.lastErrorText();
    EXPECT_TRUE(sftp.get_LastMethodSuccess());
    EXPECT_EQ(progress.last, 100);
    ASSERT_TRUE(sftp.DownloadFileByName(m_s.path("remote").c_str(), m_s.path("back").c_str()));
    EXPECT_EQ(readFile(m_s.path("back")), bytes);
    EXPECT_EQ(sftp.GetFileSize64(m_s.path("remote").c_str(), true, false), (long long)bytes.size());
    EXPECT_EQ(sftp.GetFileSize64(m_s.path("missing").c_str(), true, false), -1);
    EXPECT_FALSE(sftp.get_LastMethodSuccess());

    ASSERT_TRUE(sftp.SetLastModifiedTimeStr(m_s.path("remote").c_str(), false, "Tue, 01 Mar 2016 12:00:00 GMT"))
        << sftp.lastErrorText();
    _SYSTEMTIME st;
    ASSERT_TRUE(sftp.GetFileLastModified(m_s.path("remote").c_str(), true, false, st));
    EXPECT_EQ(st.wYear, 2016);
    EXPECT_EQ(st.wMonth, 3);
    EXPECT_EQ(st.wHour, 12);
    const char* mod = sftp.getFileLastModifiedStr(m_s.path("remote").c_str(), true, false);
    ASSERT_NE(mod, nullptr);
    EXPECT_NE(std::string(mod).find("01 Mar 2016 12:00:00"), std::string::npos) << mod;

    const char* h = sftp.openFile(m_s.path("remote").c_str(), "readOnly", "openExisting");
    ASSERT_NE(h, nullptr) << sftp.lastErrorText();
    std::string handle = h;
    VnByteData got;
    ASSERT_TRUE(sftp.ReadFileBytes(handle.c_str(), 10, got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), bytes.substr(0, 10));
    ASSERT_TRUE(sftp.ReadFileBytes64(handle.c_str(), 100, 5, got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), bytes.substr(100, 5));
    EXPECT_EQ(sftp.LastReadNumBytes(handle.c_str()), 5);
    EXPECT_TRUE(sftp.CloseHandle(handle.c_str()));

    const char* dh = sftp.openDir(m_s.dir().c_str());
    ASSERT_NE(dh, nullptr);
    std::string dirHandle = dh;
    std::unique_ptr<VnSFtpDir> dir(sftp.ReadDir(dirHandle.c_str()));
    ASSERT_NE(dir, nullptr) << sftp.lastErrorText();
    EXPECT_EQ(dir->get_NumFilesAndDirs(), 3);
    bool found = false;
    for (int i = 0; i < dir->get_NumFilesAndDirs(); ++i) {
        std::unique_ptr<VnSFtpFile> f(dir->GetFileObject(i));
        ASSERT_NE(f, nullptr);
        if (std::string(f->filename()) != "remote")
            continue;
        found = true;
        EXPECT_EQ(f->get_Size64(), (long long)bytes.size());
        EXPECT_TRUE(f->get_IsRegular());
        EXPECT_STREQ(f->fileType(), "regular");
        EXPECT_EQ(f->get_Permissions() & 0777, 0644u);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(dir->GetFileObject(99), nullptr);
    EXPECT_TRUE(sftp.CloseHandle(dirHandle.c_str()));

    ASSERT_TRUE(sftp.CreateDir(m_s.path("d").c_str()));
    ASSERT_TRUE(sftp.RenameFileOrDir(m_s.path("d").c_str(), m_s.path("e").c_str()));
    ASSERT_TRUE(sftp.RemoveDir(m_s.path("e").c_str()));
    ASSERT_TRUE(sftp.RemoveFile(m_s.path("back").c_str()));
    EXPECT_FALSE(exists(m_s.path("back")));
    sftp.put_EventCallbackObject(nullptr);
}

TEST_F(SftpFacesTest, AsyncTwins)
{
    VnSFtp sftp;
    ASSERT_TRUE(login(sftp)) << sftp.lastErrorText();
    writeFile(m_s.path("src"), "async file body");
    std::unique_ptr<VnTask> up(sftp.UploadFileByNameAsync(m_s.path("dst").c_str(), m_s.path("src").c_str()));
    ASSERT_TRUE(runTask(up.get()));
    EXPECT_TRUE(up->GetResultBool()) << up->resultErrorText();
    EXPECT_EQ(readFile(m_s.path("dst")), "async file body");

    std::unique_ptr<VnTask> open(sftp.OpenFileAsync(m_s.path("dst").c_str(), "readOnly", "openExisting"));
    ASSERT_TRUE(runTask(open.get()));
    ASSERT_NE(open->getResultString(), nullptr);
    std::string handle = open->getResultString();
    EXPECT_FALSE(handle.empty());
    std::unique_ptr<VnTask> read(sftp.ReadFileBytesAsync(handle.c_str(), 5));
    ASSERT_TRUE(runTask(read.get()));
    VnByteData got;
    ASSERT_TRUE(read->GetResultBytes(got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "async");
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
    ASSERT_TRUE(runTask(bad.get()));
    EXPECT_FALSE(bad->GetResultBool());
    std::unique_ptr<VnTask> perm(sftp.GetFilePermissionsAsync(m_s.path("dst").c_str(), true, false));
    ASSERT_TRUE(runTask(perm.get()));
    struct stat st;
    ASSERT_EQ(::stat(m_s.path("dst").c_str(), &st), 0);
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
    ASSERT_TRUE(sftp.WriteFileText(handle.c_str(), L"utf-8", L"caf\u00e9"));
    ASSERT_TRUE(sftp.CloseHandle(handle.c_str()));
    EXPECT_EQ(readFile(m_s.path("w")), "caf\xc3\xa9");
    const wchar_t* real = sftp.realPath(p.c_str(), L"");
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(std::wstring(real), p);
    VnSFtpW* owning = VnSFtpW::createNew(true);
    ASSERT_NE(owning, nullptr);
    owning->put_EventCallbackObject(new VnBaseProgressW());
    delete owning;
}

TEST_F(SftpFacesTest, FaceWithoutImplementationFails)
{
    VnSFtp original;
    VnSFtp sftp(original);
    EXPECT_FALSE(sftp.Connect("127.0.0.1", s_sshd->port()));
    EXPECT_FALSE(sftp.InitializeSftp());
    EXPECT_EQ(sftp.openFile("/x", "readOnly", "openExisting"), nullptr);
    EXPECT_EQ(sftp.ReadDir("00"), nullptr);
    EXPECT_EQ(sftp.GetFileSize64("/x", true, false), -1);
    EXPECT_EQ(sftp.DownloadFileByNameAsync("/x", "/y"), nullptr);
    // Before InitializeSftp a real object fails with the reason.
    VnSFtp fresh;
    EXPECT_FALSE(fresh.DownloadFileByName(m_s.path("x").c_str(), m_s.path("y").c_str()));
    EXPECT_NE(std::string(fresh.lastErrorText()).find("Must first connect"), std::string::npos);
}
