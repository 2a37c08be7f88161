// The Async twins of the FTP client and the events each road delivers,
// against the scripted server: nothing is sent before Run, recorded
// arguments are copies, results keep their kinds, and a task delivers only
// the four base events while the same call made directly also delivers the
// FTP and rate events.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "FtpTestSupport.h"
#include "VnByteData.h"
#include "VnDateTime.h"
#include "VnFtp2.h"
#include "VnFtp2Progress.h"
#include "VnFtp2W.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"

using namespace vorn_test;

namespace {

const std::string kLogin = std::string(scriptedLogin()) +
                           "FEAT reply 211-Features:\\r\\n MDTM\\r\\n SIZE\\r\\n211 End\n"
                           "PASV pasv 127,0,0,1\n";

std::string sha256Hex(const std::string& data)
{
    std::string dir = vorntest::makeTempDir("vn-ftp-sha");
    writeWhole(dir + "/d", data);
    std::string out = vorntest::runCommand("sha256sum '" + dir + "/d' | cut -d' ' -f1");
    vorntest::removeTree(dir);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// Each event as a line under the record's lock: a task's events come from a
// pool worker, and its TaskCompleted may still run after Wait has returned.
class Events : public VnFtp2Progress {
public:
    ~Events() override { detachProgressImpl(); }
    void BeginDownloadFile(const char* path, bool* skip) override
    {
        add(std::string("BeginDownloadFile ") + path);
        if (skip)
            *skip = false;
    }
    void EndDownloadFile(const char* path, long long n) override
    {
        add(std::string("EndDownloadFile ") + path + " " + std::to_string(n));
    }
    void DownloadRate(long long, unsigned long) override { add("DownloadRate"); }
    void PercentDone(int, bool* abort) override
    {
        add("PercentDone");
        if (abort)
            *abort = false;
    }
    void AbortCheck(bool* abort) override
    {
        add("AbortCheck");
        if (abort)
            *abort = false;
    }
    void ProgressInfo(const char* name, const char*) override { add(std::string("ProgressInfo ") + name); }
    void TaskCompleted(VnTask&) override { add("TaskCompleted"); }

    bool saw(const std::string& prefix) const { return m_events.count(prefix) > 0; }
    bool waitFor(const std::string& prefix) const { return m_events.waitFor(prefix); }
    std::string all() const
    {
        std::string s;
        for (const std::string& e : m_events.lines())
            s += e + "\n";
        return s;
    }
    void clear() { m_events.clear(); }

private:
    void add(const std::string& e) { m_events.add(e); }
    vorntest::EventRecord m_events;
};

class FtpAsync : public ::testing::Test {
protected:
    bool startPeer(const std::string& rules)
    {
        if (!m_peer.start(kLogin + rules))
            return false;
        ftp.put_Hostname("127.0.0.1");
        ftp.put_Port(m_peer.port());
        ftp.put_Username("alice");
        ftp.put_Password("pw");
        ftp.put_IdleTimeoutMs(3000);
        ftp.put_ReadTimeout(3);
        return true;
    }
    std::string stored()
    {
        for (int i = 0; i < 100; ++i) {
            std::string out = m_peer.output();
            size_t p = out.find("STORED ");
            if (p != std::string::npos)
                return out.substr(p + 7, out.find('\n', p) - p - 7);
            ::usleep(20000);
        }
        return "";
    }

    std::vector<std::string> renameThroughBothFaces(const char* from, const char* to, const wchar_t* wideFrom,
                                                    const wchar_t* wideTo);

    VnFtp2 ftp;
    ScriptedFtp m_peer;
};

TEST_F(FtpAsync, NothingIsSentBeforeRun)
{
    ASSERT_TRUE(startPeer(""));
    // A failed call first: the Async twin leaves LastMethodSuccess alone.
    VnString dir;
    EXPECT_FALSE(ftp.GetCurrentRemoteDir(dir));
    EXPECT_FALSE(ftp.get_LastMethodSuccess());
    VnTask* task = ftp.ConnectAsync();
    ASSERT_NE(task, nullptr);
    EXPECT_FALSE(ftp.get_LastMethodSuccess());
    std::string log = ftp.lastErrorText();
    EXPECT_NE(log.find("ConnectAsync"), std::string::npos) << log;
    EXPECT_NE(log.find("Success."), std::string::npos) << log;
    EXPECT_EQ(m_peer.output().find("CONNECT"), std::string::npos);
    EXPECT_STREQ(task->status(), "loaded");
    ASSERT_TRUE(task->RunSynchronously()) << task->resultErrorText();
    EXPECT_TRUE(task->GetResultBool());
    EXPECT_TRUE(m_peer.received("USER alice"));
    delete task;

    // A task that is never run sends nothing and lets the object go.
    VnTask* idle = ftp.NoopAsync();
    ASSERT_NE(idle, nullptr);
    delete idle;
    EXPECT_FALSE(m_peer.received("NOOP"));
}

TEST_F(FtpAsync, RecordedArgumentsAreCopies)
{
    ASSERT_TRUE(startPeer("STOR store 150 go|226 stored\n"));
    ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText();
    std::string data = ftpPattern(5000);
    VnByteData bytes;
    bytes.append2(data.data(), (unsigned long)data.size());
    std::string name = "first.bin";
    VnTask* task = ftp.PutFileFromBinaryDataAsync(&name[0], bytes);
    ASSERT_NE(task, nullptr);
    // The caller's buffers change after the call; the task keeps what it got.
    EXPECT_EQ(bytes.getSize(), data.size());
    bytes.clear();
    name = "other.bin";
    ASSERT_TRUE(task->RunSynchronously()) << task->resultErrorText();
    EXPECT_TRUE(task->GetResultBool());
    delete task;
    EXPECT_TRUE(m_peer.received("STOR first.bin"));
    EXPECT_EQ(stored(), "5000 " + sha256Hex(data));
}

TEST_F(FtpAsync, ResultsKeepTheirKinds)
{
    ASSERT_TRUE(startPeer("PWD reply 550 no current directory\n"
                          "CWD reply 550 not a directory\n"
                          "NLST text afile\\r\\n 150 here|226 done\n"
                          "MDTM reply 213 20200102030405\n"));
    ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText();
    ftp.put_PreferNlst(true);

    VnTask* dir = ftp.GetCurrentRemoteDirAsync();
    ASSERT_NE(dir, nullptr);
    dir->RunSynchronously();
    EXPECT_STREQ(dir->resultType(), "string");
    VnString text;
    EXPECT_FALSE(dir->GetResultString(text));
    delete dir;

    VnTask* isDir = ftp.GetIsDirectoryAsync(0);
    ASSERT_NE(isDir, nullptr);
    ASSERT_TRUE(isDir->RunSynchronously());
    EXPECT_STREQ(isDir->resultType(), "bool");
    EXPECT_FALSE(isDir->GetResultBool());
    delete isDir;

    VnTask* count = ftp.GetDirCountAsync();
    ASSERT_NE(count, nullptr);
    ASSERT_TRUE(count->RunSynchronously());
    EXPECT_STREQ(count->resultType(), "int");
    EXPECT_EQ(count->GetResultInt(), 1);
    delete count;

    VnTask* dt = ftp.GetLastModDtByNameAsync("afile");
    ASSERT_NE(dt, nullptr);
    ASSERT_TRUE(dt->RunSynchronously());
    EXPECT_STREQ(dt->resultType(), "object");
    VnDateTime when;
    ASSERT_TRUE(when.LoadTaskResult(*dt));
    _SYSTEMTIME st;
    when.GetAsSystemTime(false, st);
    EXPECT_EQ(st.wYear, 2020);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 2);
    EXPECT_EQ(st.wHour, 3);
    EXPECT_EQ(st.wMinute, 4);
    EXPECT_EQ(st.wSecond, 5);
    EXPECT_EQ(st.wDayOfWeek, 4);  // a Thursday
    delete dt;
    VnTask* notObject = ftp.GetDirCountAsync();
    ASSERT_TRUE(notObject->RunSynchronously());
    EXPECT_FALSE(when.LoadTaskResult(*notObject));
    delete notObject;
}

TEST_F(FtpAsync, TaskDeliversOnlyTheBaseEvents)
{
    ASSERT_TRUE(startPeer("RETR data 300000 150 Opening (300000 bytes)|226 done\nSIZE reply 213 300000\n"));
    ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText();
    std::string dir = vorntest::makeTempDir("vn-ftp-async");
    Events ev;
    ftp.put_EventCallbackObject(&ev);
    ftp.put_HeartbeatMs(1);

    ASSERT_TRUE(ftp.GetFile("f.bin", (dir + "/sync.bin").c_str())) << ftp.lastErrorText();
    EXPECT_TRUE(ev.saw("BeginDownloadFile")) << ev.all();
    EXPECT_TRUE(ev.saw("EndDownloadFile f.bin 300000") || ev.saw("EndDownloadFile")) << ev.all();
    EXPECT_TRUE(ev.saw("ProgressInfo FtpCmdSent")) << ev.all();
    ev.clear();

    VnTask* task = ftp.GetFileAsync("f.bin", (dir + "/task.bin").c_str());
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->Wait(10000));
    EXPECT_TRUE(task->GetResultBool()) << task->resultErrorText();
    EXPECT_STREQ(task->status(), "completed");
    ASSERT_TRUE(ev.waitFor("TaskCompleted")) << ev.all();
    ftp.put_EventCallbackObject(nullptr);
    delete task;
    std::string events = ev.all();
    EXPECT_TRUE(ev.saw("ProgressInfo FtpCmdSent")) << events;
    EXPECT_TRUE(ev.saw("TaskCompleted")) << events;
    EXPECT_FALSE(ev.saw("BeginDownloadFile")) << events;
    EXPECT_FALSE(ev.saw("EndDownloadFile")) << events;
    EXPECT_FALSE(ev.saw("DownloadRate")) << events;
    EXPECT_EQ(readWhole(dir + "/task.bin"), ftpPattern(300000));
    vorntest::removeTree(dir);
}

bool waitFinished(VnFtp2& ftp, int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (ftp.get_AsyncFinished())
            return true;
        ftp.SleepMs(10);
    }
    return ftp.get_AsyncFinished();
}

TEST_F(FtpAsync, BackgroundTransferGuardsTheObjectAndCanBeAborted)
{
    // The second RETR announces data that never comes: that background
    // download waits on its data connection until aborted.
    ASSERT_TRUE(startPeer("RETR data 200000 150 Opening (200000 bytes)|226 done\n"
                          "RETR predata 150 Opening (10 bytes)|226 never\nNOOP reply 200 ok\n"));
    ftp.put_ReadTimeout(20);
    ASSERT_TRUE(ftp.Connect()) << ftp.lastErrorText();
    std::string dir = vorntest::makeTempDir("vn-ftp-bg");
    ASSERT_TRUE(ftp.AsyncGetFileStart("f.bin", (dir + "/f.bin").c_str())) << ftp.lastErrorText();
    ASSERT_TRUE(waitFinished(ftp, 10000));
    EXPECT_TRUE(ftp.get_AsyncSuccess()) << ftp.asyncLog();
    EXPECT_EQ(ftp.get_AsyncBytesReceived64(), 200000);
    EXPECT_EQ(readWhole(dir + "/f.bin"), ftpPattern(200000));
    EXPECT_TRUE(ftp.Noop());

    ASSERT_TRUE(ftp.AsyncGetFileStart("stuck.bin", (dir + "/stuck.bin").c_str())) << ftp.lastErrorText();
    EXPECT_FALSE(ftp.AsyncGetFileStart("other.bin", (dir + "/other.bin").c_str()));
    // Every method that talks to the server is refused meanwhile.
    EXPECT_FALSE(ftp.Noop());
    EXPECT_NE(std::string(ftp.lastErrorText()).find("Asynchronous FTP operation already in progress."),
              std::string::npos);
    EXPECT_EQ(ftp.GetDirCount(), -1);
    EXPECT_EQ(ftp.MGetFiles("*", dir.c_str()), 0);
    EXPECT_FALSE(ftp.get_AsyncFinished());
    // An abort made at once after the start is not lost.
    ftp.AsyncAbort();
    ASSERT_TRUE(waitFinished(ftp, 10000)) << ftp.asyncLog();
    EXPECT_FALSE(ftp.get_AsyncSuccess());
    EXPECT_NE(std::string(ftp.asyncLog()).find("aborted"), std::string::npos) << ftp.asyncLog();
    vorntest::removeTree(dir);
}

// Renames through the Async twin of each face in turn, narrow first, and
// gives the RNFR and RNTO commands the peer received.
std::vector<std::string> FtpAsync::renameThroughBothFaces(const char* from, const char* to, const wchar_t* wideFrom,
                                                          const wchar_t* wideTo)
{
    std::vector<std::string> renames;
    if (!startPeer("RNFR reply 350 ready\nRNTO reply 250 renamed\n") || !ftp.Connect()) {
        ADD_FAILURE() << ftp.lastErrorText();
        return renames;
    }
    ftp.put_Utf8(true);
    ftp.put_CommandCharset("utf-8");
    std::unique_ptr<VnTask> narrow(ftp.RenameRemoteFileAsync(from, to));
    EXPECT_TRUE(narrow && narrow->RunSynchronously() && narrow->GetResultBool())
        << (narrow ? narrow->resultErrorText() : "no task");

    VnFtp2W wide;
    wide.put_Hostname(L"127.0.0.1");
    wide.put_Port(m_peer.port());
    wide.put_Username(L"alice");
    wide.put_Password(L"pw");
    ftp.Disconnect();
    EXPECT_TRUE(wide.Connect());
    wide.put_CommandCharset(L"utf-8");
    std::unique_ptr<VnTaskW> wt(wide.RenameRemoteFileAsync(wideFrom, wideTo));
    EXPECT_TRUE(wt && wt->RunSynchronously() && wt->GetResultBool());
    for (const std::string& c : m_peer.commands())
        if (c.rfind("RNFR ", 0) == 0 || c.rfind("RNTO ", 0) == 0)
            renames.push_back(c);
    return renames;
}

// The peer prints each byte as a Latin-1 character in UTF-8: the two bytes
// of the e-acute come out as four, the three of a byte-order mark as six.
TEST_F(FtpAsync, WideAndNarrowTwinsRecordTheSameCall)
{
    const std::string from = "RNFR caf\xc3\x83\xc2\xa9.txt";
    const std::vector<std::string> want = {from, "RNTO new.txt", from, "RNTO new.txt"};
    EXPECT_EQ(renameThroughBothFaces("caf\xc3\xa9.txt", "new.txt", L"caf\u00e9.txt", L"new.txt"), want);
}

// A task keeps its text arguments byte for byte: a name that begins with a
// UTF-8 byte-order mark reaches the server with it, from either face.
TEST_F(FtpAsync, TaskArgumentsKeepALeadingByteOrderMark)
{
    const std::string mark = "\xC3\xAF\xC2\xBB\xC2\xBF";
    const std::vector<std::string> want = {"RNFR " + mark + "old", "RNTO " + mark + "new", "RNFR " + mark + "old",
                                           "RNTO " + mark + "new"};
    EXPECT_EQ(renameThroughBothFaces("\xEF\xBB\xBF" "old", "\xEF\xBB\xBF" "new", L"\uFEFFold", L"\uFEFFnew"), want);
}

}  // namespace
