// The SCP class through its C++ faces against OpenSSH's sshd: the narrow
// and wide faces over sessions logged in through the SSH faces, every Async
// twin run as a task with its typed result, progress reaching a callback
// object, the caller's bytes left in place, and a face without an
// implementation failing every member.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "FaceWithoutImpl.h"
#include "ScpTestSupport.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnByteData.h"
#include "VnScp.h"
#include "VnScpW.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnSshW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"

using namespace scp_test;
using vorn_test::SshdPeer;

namespace {

// Widens byte by byte with no decoding, so it gives the right text for ASCII only: "ab" becomes
// L"ab", but a two-byte UTF-8 character would become two wrong wide characters. That is enough for
// the key text, the user name and the scratch paths passed here; the test with an accented letter
// writes it as a wide literal instead.
std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

// Remembers the latest percentage reported, so a test can check after a transfer that progress
// arrived and ended at 100. It never touches the abort pointer, so it asks for no transfer to
// stop.
class Percent : public VnBaseProgress {
public:
    // The Async twins' tasks reach it from a pool worker, a late
    // TaskCompleted included.
    ~Percent() override { detachProgressImpl(); }
    void PercentDone(int pct, bool*) override { last = pct; }
    // -1 lies outside 0 to 100, so a callback that never came can't be mistaken for a report of 0
    // percent.
    int last = -1;
};

// Runs a task to its end; false when it does not complete in time.
bool runTask(VnTask* t)
{
    // The order matters: the null test comes first because an Async twin can return null, and Wait
    // makes sense only once Run has started the task. The wait is bounded at 30 seconds, so a
    // stuck transfer fails the test instead of hanging it. True means only that the task ended; a
    // download of a missing file also gets here, so callers check the typed result themselves.
    return t && t->Run() && t->Wait(30000) && t->get_Finished();
}

// Runs the tests against one sshd shared by the suite, while each test builds its own session and
// SCP face and joins them with UseSsh. MaxSessions 10 limits the channels open at once on a
// connection. The async test makes eleven transfers on one session, so if each left its channel
// open, the last would be refused.
class ScpFacesTest : public SshdSuite {
protected:
    static void SetUpTestSuite() { startSshd({ "MaxSessions 10" }); }
    static void TearDownTestSuite() { stopSshd(); }
    // The && chain stops at the first step that fails, so no authentication is tried without a
    // parsed key and a connection. The key is a local object and is gone when login returns; the
    // session carries on without it.
    bool login(VnSsh& ssh)
    {
        VnSshKey key;
        ssh.put_IdleTimeoutMs(10000);
        return key.FromOpenSshPrivateKey(s_keyText.c_str()) && ssh.Connect("127.0.0.1", s_sshd->port()) &&
               ssh.AuthenticatePk(SshdPeer::user().c_str(), key);
    }
    // The same steps for the wide face, chosen by overload. An OpenSSH private key is ASCII text,
    // so widening it byte by byte keeps it intact.
    bool login(VnSshW& ssh)
    {
        VnSshKeyW key;
        ssh.put_IdleTimeoutMs(10000);
        return key.FromOpenSshPrivateKey(wide(s_keyText).c_str()) &&
               ssh.Connect(L"127.0.0.1", s_sshd->port()) && ssh.AuthenticatePk(wide(SshdPeer::user()).c_str(), key);
    }
};

}  // namespace

TEST_F(ScpFacesTest, NarrowFaceTransfersAndReportsProgress)
{
    VnSsh ssh;
    ASSERT_TRUE(login(ssh)) << ssh.lastErrorText() << s_sshd->log();
    VnScp scp;
    ASSERT_TRUE(scp.UseSsh(ssh)) << scp.lastErrorText();
    // Locals are destroyed in reverse order, so this object goes before scp does. That is why the
    // test clears the callback at its end: scp must not be left holding a pointer to a dead
    // object.
    Percent progress;
    scp.put_EventCallbackObject(&progress);

    const std::string bytes = randomBytes(300000, 7);
    VnByteData data;
    data.append2(bytes.data(), (unsigned long)bytes.size());
    ASSERT_TRUE(scp.UploadBinary(m_s.path("bin").c_str(), data)) << scp.lastErrorText();
    EXPECT_TRUE(scp.get_LastMethodSuccess());
    EXPECT_EQ(data.getSize(), bytes.size()) << "the caller's bytes stay in place";
    EXPECT_EQ(readFile(m_s.path("bin")), bytes);
    EXPECT_EQ(progress.last, 100);

    VnByteData back;
    ASSERT_TRUE(scp.DownloadBinary(m_s.path("bin").c_str(), back)) << scp.lastErrorText();
    // Built from pointer and length, because random bytes may hold a NUL, at which a plain C
    // string would end.
    EXPECT_EQ(std::string((const char*)back.getData(), back.getSize()), bytes);

    // The literal is UTF-8 and six bytes long; in iso-8859-1 it is four, as c3 bc becomes fc and
    // c3 9f becomes df. Reading the server's file directly proves the conversion took place on
    // upload, which a round trip alone would not.
    ASSERT_TRUE(scp.UploadString(m_s.path("t.txt").c_str(), "gr\xc3\xbc\xc3\x9f", "iso-8859-1"));
    EXPECT_EQ(readFile(m_s.path("t.txt")), "gr\xfc\xdf");
    const char* text = scp.downloadString(m_s.path("t.txt").c_str(), "iso-8859-1");
    ASSERT_NE(text, nullptr) << scp.lastErrorText();
    EXPECT_STREQ(text, "gr\xc3\xbc\xc3\x9f");
    ASSERT_TRUE(scp.UploadBinaryEncoded(m_s.path("e").c_str(), "AAEC/w==", "base64"));
    // The explicit length 4 is needed: the first byte is NUL, so without it the expected string
    // would be empty.
    EXPECT_EQ(readFile(m_s.path("e")), std::string("\x00\x01\x02\xff", 4));
    const char* hex = scp.downloadBinaryEncoded(m_s.path("e").c_str(), "hex");
    ASSERT_NE(hex, nullptr);
    // The comparison is case-sensitive, so this also fixes the hex output as upper case.
    EXPECT_STREQ(hex, "000102FF");

    // A failed download gives null, never an empty text, and a false flag.
    EXPECT_EQ(scp.downloadString(m_s.path("missing").c_str(), "utf-8"), nullptr);
    EXPECT_FALSE(scp.get_LastMethodSuccess());
    // This overload reports through its return value and fills a caller's string, so failure shows
    // as false and not as a null pointer.
    VnString out;
    EXPECT_FALSE(scp.DownloadString(m_s.path("missing").c_str(), "utf-8", out));

    writeFile(m_s.path("local"), "file body", 0640, 1500000000);
    ASSERT_TRUE(scp.UploadFile(m_s.path("local").c_str(), m_s.path("up").c_str())) << scp.lastErrorText();
    ASSERT_TRUE(scp.DownloadFile(m_s.path("up").c_str(), m_s.path("down").c_str()));
    EXPECT_EQ(readFile(m_s.path("down")), "file body");
    // The download can learn mode and time only from the server's copy, so both transfers must
    // carry them for this to hold. 0640 also survives a common umask: 0640 with the bits of 022
    // removed is still 0640.
    EXPECT_EQ(modeAndTime(m_s.path("down")), "mode 0640 mtime 1500000000");
    scp.put_EventCallbackObject(nullptr);
    EXPECT_EQ(scp.get_EventCallbackObject(), nullptr);
    // Counts the failed downloads too: a transfer that ends in an error must close its channel
    // like one that succeeds.
    EXPECT_EQ(ssh.get_NumOpenChannels(), 0);
}

// Every Async twin runs its call as a task and records its typed result.
TEST_F(ScpFacesTest, NarrowAsyncTwinsRecordTheirResults)
{
    VnSsh ssh;
    ASSERT_TRUE(login(ssh)) << ssh.lastErrorText();
    VnScp scp;
    ASSERT_TRUE(scp.UseSsh(ssh));
    Percent progress;
    scp.put_EventCallbackObject(&progress);

    VnByteData data;
    data.append2("async bytes", 11);
    // The caller owns the task an Async twin returns, hence the unique_ptr. Tasks are declared
    // after ssh and scp and so are destroyed before them.
    std::unique_ptr<VnTask> up(scp.UploadBinaryAsync(m_s.path("a").c_str(), data));
    ASSERT_TRUE(runTask(up.get()));
    EXPECT_TRUE(up->GetResultBool()) << up->resultErrorText();
    EXPECT_EQ(data.getSize(), 11u);
    EXPECT_EQ(readFile(m_s.path("a")), "async bytes");

    std::unique_ptr<VnTask> bin(scp.DownloadBinaryAsync(m_s.path("a").c_str()));
    ASSERT_TRUE(runTask(bin.get()));
    VnByteData got;
    // The result getter follows the call's return type: bytes here, a string for the text and
    // encoded downloads, a bool for uploads and file transfers.
    ASSERT_TRUE(bin->GetResultBytes(got));
    EXPECT_EQ(std::string((const char*)got.getData(), got.getSize()), "async bytes");

    std::unique_ptr<VnTask> str(scp.UploadStringAsync(m_s.path("s").c_str(), "line\n", "utf-8"));
    ASSERT_TRUE(runTask(str.get()));
    EXPECT_TRUE(str->GetResultBool());
    std::unique_ptr<VnTask> dstr(scp.DownloadStringAsync(m_s.path("s").c_str(), "utf-8"));
    ASSERT_TRUE(runTask(dstr.get()));
    ASSERT_NE(dstr->getResultString(), nullptr);
    EXPECT_STREQ(dstr->getResultString(), "line\n");

    // Hex 414243 is the three bytes "ABC", which encode to "QUJD" in base64 with no padding. The
    // two file transfers below pass the same bytes on, from h to h.local and then to h2.
    std::unique_ptr<VnTask> enc(scp.UploadBinaryEncodedAsync(m_s.path("h").c_str(), "414243", "hex"));
    ASSERT_TRUE(runTask(enc.get()));
    EXPECT_TRUE(enc->GetResultBool());
    std::unique_ptr<VnTask> denc(scp.DownloadBinaryEncodedAsync(m_s.path("h").c_str(), "base64"));
    ASSERT_TRUE(runTask(denc.get()));
    EXPECT_STREQ(denc->getResultString(), "QUJD");

    std::unique_ptr<VnTask> dfile(scp.DownloadFileAsync(m_s.path("h").c_str(), m_s.path("h.local").c_str()));
    ASSERT_TRUE(runTask(dfile.get()));
    EXPECT_TRUE(dfile->GetResultBool());
    EXPECT_EQ(readFile(m_s.path("h.local")), "ABC");
    std::unique_ptr<VnTask> ufile(scp.UploadFileAsync(m_s.path("h.local").c_str(), m_s.path("h2").c_str()));
    ASSERT_TRUE(runTask(ufile.get()));
    EXPECT_TRUE(ufile->GetResultBool());
    EXPECT_EQ(readFile(m_s.path("h2")), "ABC");

    // A failing call's task completes with a false result and the call's log.
    std::unique_ptr<VnTask> bad(scp.DownloadFileAsync(m_s.path("missing").c_str(), m_s.path("x").c_str()));
    ASSERT_TRUE(runTask(bad.get()));
    EXPECT_FALSE(bad->GetResultBool());
    // The task finished, or runTask would have returned false; the failure is in the call it ran.
    // Code using tasks has to check both.
    EXPECT_FALSE(bad->get_TaskSuccess());
    EXPECT_NE(std::string(bad->resultErrorText()).find("DownloadFile"), std::string::npos);
    EXPECT_FALSE(exists(m_s.path("x")));

    ASSERT_EQ(::mkdir(m_s.path("tree").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(m_s.path("tree/sub").c_str(), 0750), 0);
    writeFile(m_s.path("tree/one"), "1");
    writeFile(m_s.path("tree/sub/two"), "22");
    ASSERT_EQ(::mkdir(m_s.path("remote").c_str(), 0755), 0);
    // The content of tree lands directly in remote, with no tree directory between, so the file is
    // expected at remote/sub/two. Its arrival also shows that the walk went down into sub. The
    // download then goes to back, which the test has not created.
    std::unique_ptr<VnTask> tu(scp.SyncTreeUploadAsync(m_s.path("tree").c_str(), m_s.path("remote").c_str(), 0, true));
    ASSERT_TRUE(runTask(tu.get()));
    EXPECT_TRUE(tu->GetResultBool()) << tu->resultErrorText();
    EXPECT_EQ(readFile(m_s.path("remote/sub/two")), "22");
    std::unique_ptr<VnTask> td(
        scp.SyncTreeDownloadAsync(m_s.path("remote").c_str(), m_s.path("back").c_str(), 0, true));
    ASSERT_TRUE(runTask(td.get()));
    EXPECT_TRUE(td->GetResultBool()) << td->resultErrorText();
    EXPECT_EQ(readFile(m_s.path("back/one")), "1");
    EXPECT_EQ(readFile(m_s.path("back/sub/two")), "22");
    // The list is read from the face, not from the task, and only after the task has ended. The
    // search for "two" leaves the order and layout of the list open.
    const char* synced = scp.syncedFiles();
    ASSERT_NE(synced, nullptr);
    EXPECT_NE(std::string(synced).find("two"), std::string::npos) << synced;
    scp.put_EventCallbackObject(nullptr);
    EXPECT_EQ(ssh.get_NumOpenChannels(), 0);
}

TEST_F(ScpFacesTest, WideFaceAndItsTasks)
{
    VnSshW ssh;
    ASSERT_TRUE(login(ssh)) << ssh.lastErrorText();
    VnScpW scp;
    ASSERT_TRUE(scp.UseSsh(ssh));
    const std::wstring remote = wide(m_s.path("w.txt"));
    ASSERT_TRUE(scp.UploadString(remote.c_str(), L"caf\u00e9", L"utf-8"));
    EXPECT_EQ(readFile(m_s.path("w.txt")), "caf\xc3\xa9");
    const wchar_t* back = scp.downloadString(remote.c_str(), L"utf-8");
    ASSERT_NE(back, nullptr);
    // Wrapped in wstring to compare the characters; two bare wchar_t pointers would be compared by
    // address.
    EXPECT_EQ(std::wstring(back), L"caf\u00e9");
    scp.put_SyncMustMatch(L"*.txt");
    EXPECT_EQ(std::wstring(scp.syncMustMatch()), L"*.txt");

    std::unique_ptr<VnTaskW> t(scp.DownloadStringAsync(remote.c_str(), L"utf-8"));
    ASSERT_NE(t, nullptr);
    // runTask takes the narrow task type, so the same steps are written out here, after the null
    // check.
    ASSERT_TRUE(t->Run() && t->Wait(30000));
    ASSERT_NE(t->getResultString(), nullptr);
    EXPECT_EQ(std::wstring(t->getResultString()), L"caf\u00e9");

    // A face that owns its callback object deletes it.
    VnScpW* owning = VnScpW::createNew(true);
    ASSERT_NE(owning, nullptr);
    // The new object passes to the face here: the test keeps no pointer to it and must not delete
    // it as well.
    owning->put_EventCallbackObject(new VnBaseProgressW());
    delete owning;
}

// Without an implementation object every member fails without a call.
TEST_F(ScpFacesTest, FaceWithoutImplementationFails)
{
    vorntest::FaceWithoutImpl<VnScp> scp;
    VnSsh ssh;
    EXPECT_FALSE(scp.UseSsh(ssh));
    EXPECT_FALSE(scp.UploadString("/tmp/x", "x", "utf-8"));
    EXPECT_EQ(scp.downloadString("/tmp/x", "utf-8"), nullptr);
    EXPECT_EQ(scp.downloadBinaryEncoded("/tmp/x", "hex"), nullptr);
    VnByteData bytes;
    EXPECT_FALSE(scp.DownloadBinary("/tmp/x", bytes));
    // An Async twin without an implementation returns null instead of a failed task, so callers
    // must test the pointer before they call Run.
    EXPECT_EQ(scp.DownloadFileAsync("/tmp/x", "/tmp/y"), nullptr);
    EXPECT_EQ(scp.SyncTreeUploadAsync("/a", "/b", 0, true), nullptr);
    // Accepts either null or an empty text. EXPECT_STREQ treats null and "" as different, so null
    // is mapped to "" first.
    EXPECT_STREQ(scp.syncedFiles() ? scp.syncedFiles() : "", "");

    // Transfers before UseSsh fail with a log entry.
    VnScp fresh;
    // Unlike the face above, this one has an implementation and lacks only a session, so it can
    // explain the failure in its error text.
    EXPECT_FALSE(fresh.UploadString(m_s.path("x").c_str(), "x", "utf-8"));
    EXPECT_FALSE(std::string(fresh.lastErrorText()).empty());
    EXPECT_FALSE(exists(m_s.path("x")));
}
