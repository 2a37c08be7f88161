// The C++ faces of Imap, Mailboxes and MessageSet against Dovecot: the
// session through VnImap and VnImapW, returned objects, the result ring,
// LastMethodSuccess where it departs from the call's bool, progress events,
// and the Async twins with their results and LoadTaskResult.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EventRecord.h"
#include "FaceWithoutImpl.h"
#include "ImapTestSupport.h"
#include "VnBaseProgress.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "VnEmailBundle.h"
#include "VnImap.h"
#include "VnImapW.h"
#include "VnMailboxes.h"
#include "VnMailboxesW.h"
#include "VnMessageSet.h"
#include "VnMessageSetW.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VnTask.h"
#include "imap/ClsMailboxes.h"

namespace {

// ASSERT_ macros return only from this helper, not from the test that called it, so a caller
// carries on after a failure here and has to check the task's result itself. The limit on Wait
// turns a stuck task into a failure instead of a hang.
void runToEnd(VnTask* t)
{
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(30000));
}

// Each event as a line under the record's lock ("info <name>=<value>",
// "pct"): a task's events come from a pool worker, and its TaskCompleted may
// still run after Wait has returned.
class Recorder : public VnBaseProgress {
public:
    vorntest::EventRecord events;
    // The detach belongs in this destructor because its body runs while events and the overrides
    // still exist. By the time the base destructor runs, both are gone, and a late callback would
    // have nothing left to reach.
    ~Recorder() override { detachProgressImpl(); }
    void ProgressInfo(const char* name, const char* value) override
    {
        events.add(std::string("info ") + name + "=" + value);
    }
    bool PercentDone(int) override
    {
        // The percentage is dropped, as the session test only compares how many calls came in.
        // Returning false lets the operation go on: FetchSequence is expected to succeed with this
        // recorder attached.
        events.add("pct");
        return false;
    }
    void TaskCompleted(VnTask&) override { events.add("TaskCompleted"); }
};

}  // namespace

TEST(ImapFaces, MessageSetAndMailboxesWithoutServer)
{
    VnMessageSet set;
    EXPECT_TRUE(set.FromCompactString("1:3,9"));
    // The range 1:3 expands to 1, 2 and 3, so with 9 the set holds four ids; the compact form
    // folds them back into the range.
    EXPECT_EQ(set.get_Count(), 4);
    EXPECT_STREQ(set.toCompactString(), "1:3,9");
    EXPECT_STREQ(set.toCommaSeparatedStr(), "1,2,3,9");
    // GetId takes a zero-based index, not an id. The last valid index here is 3, so 7 gives -1.
    EXPECT_EQ(set.GetId(7), -1);
    EXPECT_FALSE(set.get_LastMethodSuccess());
    EXPECT_FALSE(set.ContainsId(4));
    set.InsertId(4);
    EXPECT_TRUE(set.ContainsId(4));
    // InsertId has just set the flag to true, so the false seen here was left by ContainsId,
    // although its answer was true.
    EXPECT_FALSE(set.get_LastMethodSuccess()) << "an answer leaves the flag false";
    VnMessageSetW wide;
    EXPECT_TRUE(wide.FromCompactString(L"5:6"));
    EXPECT_STREQ(wide.toCompactString(), L"5:6");
    VnMailboxes boxes;
    EXPECT_EQ(boxes.get_Count(), 0);
    EXPECT_EQ(boxes.GetMailboxIndex("INBOX"), -1);
    // A name that does not exist is a null pointer, not an empty string.
    EXPECT_EQ(boxes.getName(0), nullptr);
    VnMailboxesW wboxes;
    EXPECT_FALSE(wboxes.IsSelectable(0));
}

TEST(ImapFaces, MailboxTextTwinsAndAnswers)
{
    // The list is built by hand so that names, flags and their order are known without a server.
    // Each box goes to appendMailbox and the whole list to inject; the test releases none of them
    // itself.
    ClsMailboxes* impl = ClsMailboxes::createNewCls();
    ASSERT_NE(impl, nullptr);
    for (const char* name : {"INBOX", "Archive"}) {
        ImapMailbox* box = ImapMailbox::createNewObject();
        ASSERT_NE(box, nullptr);
        box->name.setFromUtf8(name);
        box->addFlag("\\HasNoChildren");
        // Both boxes get \HasNoChildren first, so flag index 0 is the same for both and index 1
        // tells them apart: \Marked for INBOX, \Noselect for Archive.
        box->addFlag(std::string(name) == "INBOX" ? "\\Marked" : "\\Noselect");
        impl->appendMailbox(box);
    }
    VnMailboxes boxes;
    boxes.inject(impl);
    ASSERT_EQ(boxes.get_Count(), 2);
    // The two text twins of each Get method return what it writes.
    EXPECT_STREQ(boxes.name(1), "Archive");
    EXPECT_STREQ(boxes.getName(1), "Archive");
    EXPECT_STREQ(boxes.flags(0), "\\HasNoChildren,\\Marked");
    EXPECT_STREQ(boxes.getFlags(0), "\\HasNoChildren,\\Marked");
    EXPECT_STREQ(boxes.nthFlag(1, 1), "\\Noselect");
    EXPECT_STREQ(boxes.getNthFlag(1, 0), "\\HasNoChildren");
    // With two mailboxes the valid indexes are 0 and 1, so 2 is the first one past the end. The
    // next line does the same for a flag index within a valid mailbox.
    EXPECT_EQ(boxes.name(2), nullptr);
    EXPECT_EQ(boxes.nthFlag(0, 5), nullptr);
    // Indexes and answers carry their outcome; the flag stays false.
    struct Case {
        const char* name;
        // Returning int lets indexes, counts and bools share one table. The lambdas capture by
        // reference and run in the loop, not while the table is built.
        std::function<int()> call;
        int want;
    } cases[] = {
        {"GetMailboxIndex", [&] { return boxes.GetMailboxIndex("archive"); }, 1},
        {"GetMailboxIndex missing", [&] { return boxes.GetMailboxIndex("Sent"); }, -1},
        {"GetNumFlags", [&] { return boxes.GetNumFlags(0); }, 2},
        {"IsMarked", [&] { return (int)boxes.IsMarked(0); }, 1},
        {"IsSelectable", [&] { return (int)boxes.IsSelectable(0); }, 1},
        {"HasFlag", [&] { return (int)boxes.HasFlag(1, "\\noselect"); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is raised before each call, so a false afterwards can only come from the call
        // itself. The lookups also ignore case: "archive" finds Archive at index 1, and
        // "\noselect" matches \Noselect.
        boxes.put_LastMethodSuccess(true);
        EXPECT_EQ(c.call(), c.want);
        EXPECT_FALSE(boxes.get_LastMethodSuccess());
    }
    VnMailboxesW wide;
    ClsMailboxes* wimpl = ClsMailboxes::createNewCls();
    ImapMailbox* box = ImapMailbox::createNewObject();
    // The two bytes c3 bc are the UTF-8 form of U+00FC, so the wide face has to return one
    // character where the stored name has two bytes.
    box->name.setFromUtf8("Entw\xc3\xbcrfe");
    box->addFlag("\\Drafts");
    wimpl->appendMailbox(box);
    wide.inject(wimpl);
    EXPECT_EQ(std::wstring(wide.name(0)), L"Entw\u00fcrfe");
    EXPECT_EQ(std::wstring(wide.nthFlag(0, 0)), L"\\Drafts");
    EXPECT_EQ(std::wstring(wide.flags(0)), L"\\Drafts");
}

TEST(ImapFaces, MessageSetAnswersLeaveTheFlagFalse)
{
    VnMessageSet set;
    struct Case {
        const char* name;
        std::function<int()> call;
        // The order of the rows matters because they share one set. The malformed text fails
        // first, then "2:4" loads 2, 3 and 4, and the GetId rows read that content: index 0 is 2,
        // index 3 is past the end.
        int want;
    } cases[] = {
        {"FromCompactString malformed", [&] { return (int)set.FromCompactString("2:x"); }, 0},
        {"FromCompactString", [&] { return (int)set.FromCompactString("2:4"); }, 1},
        {"GetId", [&] { return set.GetId(0); }, 2},
        {"GetId past the last", [&] { return set.GetId(3); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set.put_LastMethodSuccess(true);
        EXPECT_EQ(c.call(), c.want);
        EXPECT_FALSE(set.get_LastMethodSuccess());
    }
    // The last case left the flag false, so the true below comes from InsertId, which reports its
    // outcome through the flag where the calls in the table do not.
    set.InsertId(9);
    EXPECT_TRUE(set.get_LastMethodSuccess());
    vorntest::FaceWithoutImpl<VnMessageSet> noImpl;
    // The answer equals the one for an index past the end, so a caller cannot tell the two
    // situations apart by the value.
    EXPECT_EQ(noImpl.GetId(0), -1);
}

// An empty subclass gives these tests a suite name of their own on the shared fixture. googletest
// does not allow TEST and TEST_F under one suite name, so ImapFaces could not be reused.
class ImapFacesDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapFacesDovecot, SessionThroughTheFaces)
{
    ASSERT_TRUE(m_server->addMessage("FaceBox", "Subject: face one\r\n\r\nhello\r\n"));
    // The "S" stores this message as already seen, which leaves message 1 as the only hit for
    // UNSEEN and gives FetchFlagsAsync a \Seen to find.
    ASSERT_TRUE(m_server->addMessage("FaceBox", "Subject: face two\r\n\r\nworld\r\n", "S"));
    VnImap imap;
    // Declared after imap, the recorder is destroyed first, so its destructor has to break the
    // link while the session object still exists.
    Recorder rec;
    imap.put_EventCallbackObject(&rec);
    imap.put_Port(m_server->imapPort());
    imap.put_ReadTimeout(5);
    imap.put_PeekMode(true);
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(imap.get_LastMethodSuccess());
    EXPECT_TRUE(imap.IsConnected());
    EXPECT_FALSE(imap.get_LastMethodSuccess()) << "IsConnected leaves the flag false";
    ASSERT_TRUE(imap.Login(m_server->user().c_str(), m_server->password().c_str())) << imap.lastErrorText();
    ASSERT_TRUE(imap.SelectMailbox("FaceBox")) << imap.lastErrorText();
    EXPECT_EQ(imap.get_NumMessages(), 2);
    EXPECT_STREQ(imap.selectedMailbox(), "FaceBox");

    // The false asks for sequence numbers. The asynchronous search further down passes true, and
    // its set then reports HasUids.
    std::unique_ptr<VnMessageSet> unseen(imap.Search("UNSEEN", false));
    ASSERT_TRUE(unseen) << imap.lastErrorText();
    EXPECT_STREQ(unseen->toCompactString(), "1");
    std::unique_ptr<VnEmail> e(imap.FetchSingle(1, false));
    ASSERT_TRUE(e);
    EXPECT_STREQ(e->subject(), "face one");
    EXPECT_EQ(imap.FetchSingle(999, true), nullptr);
    EXPECT_FALSE(imap.get_LastMethodSuccess());
    EXPECT_EQ(imap.GetMailNumAttach(*e), 0);
    EXPECT_GT(imap.GetMailSize(*e), 0);
    // The text is borrowed from the face: the test does not free it and copies it into a
    // std::string before searching.
    const char* mime = imap.fetchSingleAsMime(2, false);
    ASSERT_NE(mime, nullptr);
    EXPECT_NE(std::string(mime).find("face two"), std::string::npos);
    std::unique_ptr<VnMailboxes> boxes(imap.ListMailboxes("", "*"));
    ASSERT_TRUE(boxes);
    // Other mailboxes may be listed as well, so only the presence of FaceBox is checked, not its
    // position.
    EXPECT_GE(boxes->GetMailboxIndex("FaceBox"), 0);
    EXPECT_NE(std::string(imap.mailboxStatus("FaceBox")).find("messages=\"2\""), std::string::npos);
    EXPECT_GT(rec.events.count("info "), 0) << "ImapCmdSent and ImapCmdResp reach the callback";
    EXPECT_GT(rec.events.count("info ImapCmdSent="), 0);

    // An Async twin: loaded, nothing sent until Run; then the typed result.
    std::unique_ptr<VnTask> t(imap.FetchBundleAsync(*unseen));
    ASSERT_TRUE(t);
    // The text already names the call although the task has not run, so it describes the loading
    // and not the fetch.
    EXPECT_NE(std::string(imap.lastErrorText()).find("FetchBundleAsync"), std::string::npos);
    runToEnd(t.get());
    VnEmailBundle bundle;
    // The result is taken from the finished task into a fresh object, so runToEnd has to come
    // first. The set held only message 1, hence one e-mail.
    ASSERT_TRUE(bundle.LoadTaskResult(*t)) << t->resultErrorText();
    EXPECT_EQ(bundle.get_MessageCount(), 1);
    std::unique_ptr<VnTask> st(imap.SearchAsync("ALL", true));
    runToEnd(st.get());
    VnMessageSet all;
    ASSERT_TRUE(all.LoadTaskResult(*st));
    EXPECT_EQ(all.get_Count(), 2);
    EXPECT_TRUE(all.get_HasUids());
    // The pattern leaves out INBOX, so exactly one mailbox is expected.
    std::unique_ptr<VnTask> lt(imap.ListMailboxesAsync("", "Face*"));
    runToEnd(lt.get());
    VnMailboxes listed;
    ASSERT_TRUE(listed.LoadTaskResult(*lt));
    EXPECT_EQ(listed.get_Count(), 1);
    std::unique_ptr<VnTask> nt(imap.NoopAsync());
    runToEnd(nt.get());
    EXPECT_TRUE(nt->GetResultBool());
    std::unique_ptr<VnTask> ft(imap.FetchFlagsAsync(2, false));
    runToEnd(ft.get());
    VnString flags;
    ASSERT_TRUE(ft->GetResultString(flags));
    EXPECT_NE(std::string(flags.getString()).find("\\Seen"), std::string::npos);
    EXPECT_TRUE(rec.events.waitFor("TaskCompleted", 5)) << "each of the five tasks reports its end";
    // Percent done follows the message bytes against their RFC822.SIZE total.
    int percentsBefore = rec.events.count("pct");
    std::unique_ptr<VnEmailBundle> both(imap.FetchSequence(1, 2));
    ASSERT_TRUE(both) << imap.lastErrorText();
    EXPECT_EQ(both->get_MessageCount(), 2);
    EXPECT_GT(rec.events.count("pct"), percentsBefore);
    EXPECT_TRUE(imap.Logout());
    EXPECT_TRUE(imap.Disconnect());
}

TEST_F(ImapFacesDovecot, WideFace)
{
    // Mailbox names travel in IMAP's modified UTF-7: "&AOk-" is base64 for the bytes 00 E9, which
    // is U+00E9. The wide face takes and returns the decoded name.
    ASSERT_TRUE(m_server->addMessage("Wide&AOk-", "Subject: wide\r\n\r\nbody\r\n"));
    VnImapW imap;
    imap.put_Port(m_server->imapPort());
    imap.put_ReadTimeout(5);
    // Widening char by char is correct only for ASCII, so the test account must have an ASCII name
    // and password.
    std::wstring user(m_server->user().begin(), m_server->user().end());
    std::wstring pass(m_server->password().begin(), m_server->password().end());
    ASSERT_TRUE(imap.Connect(L"127.0.0.1"));
    ASSERT_TRUE(imap.Login(user.c_str(), pass.c_str()));
    ASSERT_TRUE(imap.ExamineMailbox(L"Wide\u00e9"));
    EXPECT_STREQ(imap.selectedMailbox(), L"Wide\u00e9");
    std::unique_ptr<VnMessageSetW> uids(imap.GetAllUids());
    ASSERT_TRUE(uids);
    EXPECT_EQ(uids->get_Count(), 1);
}
