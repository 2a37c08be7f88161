// The MailMan C++ faces: property defaults and text twins, the callback
// class with its SMTP and POP3 events, the Async twins and their task
// results, the wide face, and a face without an implementation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "EventRecord.h"
#include "FaceWithoutImpl.h"
#include "MailPeers.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "VnEmailBundle.h"
#include "VnMailMan.h"
#include "VnMailManProgress.h"
#include "VnMailManProgressW.h"
#include "VnMailManW.h"
#include "VnString.h"
#include "VnStringArray.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VnEmailBundleW.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

// Each event as a line under the record's lock ("info <name>=<value>",
// "pct <n>", "received <subject>|<from>|<uidl>|<size>"): a task's events come
// from a pool worker, and a task is finished for Wait before its
// TaskCompleted callback runs there, so the test waits for the callback.
class Recorder : public VnMailManProgress {
public:
    vorntest::EventRecord events;
    int abortAt = 1000;

    ~Recorder() override { detachProgressImpl(); }
    bool PercentDone(int pct) override
    {
        events.add("pct " + std::to_string(pct));
        return pct >= abortAt;
    }
    void ProgressInfo(const char* name, const char* value) override
    {
        events.add(std::string("info ") + name + "=" + value);
    }
    void TaskCompleted(VnTask&) override { events.add("TaskCompleted"); }
    void EmailReceived(const char* subject, const char* fromAddr, const char*, const char*, const char*,
                       const char* uidl, int size) override
    {
        events.add(std::string("received ") + subject + "|" + fromAddr + "|" + uidl + "|" + std::to_string(size));
    }
    bool saw(const std::string& infoPrefix) const { return events.count("info " + infoPrefix) > 0; }
    // The last percent reported; -1 when none was.
    int lastPct() const
    {
        std::vector<std::string> p = events.after("pct ");
        return p.empty() ? -1 : std::stoi(p.back());
    }
    std::vector<std::string> received() const { return events.after("received "); }
};

class WideRecorder : public VnMailManProgressW {
public:
    std::vector<std::wstring> received;
    void EmailReceived(const wchar_t* subject, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
                       const wchar_t*, int) override
    {
        received.push_back(subject);
    }
};

const char kMime[] = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: faces\r\n\r\nbody line\r\n";

void localSmtp(VnMailMan& m, int port)
{
    m.put_SmtpHost("127.0.0.1");
    m.put_SmtpPort(port);
    m.put_ReadTimeout(5);
    m.put_ConnectTimeout(5);
}

}  // namespace

TEST(MailManFaces, PropertiesAndTextTwins)
{
    VnMailMan m;
    EXPECT_EQ(m.get_SmtpPort(), 25);
    EXPECT_TRUE(m.get_AutoFix());
    EXPECT_TRUE(m.get_ImmediateDelete());
    EXPECT_TRUE(m.get_SmtpPipelining());
    EXPECT_TRUE(m.get_AutoUnwrapSecurity());
    EXPECT_STREQ(m.smtpHost(), "localhost");
    EXPECT_STREQ(m.p7sSigAttachFilename(), "smime.p7s");
    EXPECT_STREQ(m.smtpFailReason(), "Success");
    m.put_SmtpHost("mail.vorn.test");
    m.put_PopPassword("pässword");
    VnString s;
    m.get_SmtpHost(s);
    EXPECT_STREQ(s.getString(), "mail.vorn.test");
    EXPECT_STREQ(m.popPassword(), "pässword");
    // The base64 form is the UTF-8 bytes, and setting it sets the password.
    EXPECT_STREQ(m.popPasswordBase64(), "cMOkc3N3b3Jk");
    m.put_PopPasswordBase64("c2VjcmV0");
    EXPECT_STREQ(m.popPassword(), "secret");
    m.put_MaxCount(7);
    EXPECT_EQ(m.get_MaxCount(), 7);
    EXPECT_FALSE(m.get_IsSmtpConnected());
    EXPECT_FALSE(m.get_IsPop3Connected());

    // Local work through the face: MIME in, MIME out.
    std::unique_ptr<VnEmail> e(m.LoadMime(kMime));
    ASSERT_TRUE(e);
    EXPECT_TRUE(m.get_LastMethodSuccess());
    // The e-mail's S/MIME settings through its own face.
    e->put_SigningHashAlg("SHA-256");
    EXPECT_STREQ(e->signingHashAlg(), "sha256");
    e->put_SendSigned(true);
    EXPECT_TRUE(e->get_SendSigned());
    EXPECT_EQ(e->GetSigningCert(), nullptr);
    e->put_SendSigned(false);
    const char* rendered = m.renderToMime(*e);
    ASSERT_NE(rendered, nullptr);
    EXPECT_NE(std::string(rendered).find("Subject: faces\r\n"), std::string::npos);
    EXPECT_EQ(m.LoadXmlEmailString("<not-email/>"), nullptr);
    EXPECT_FALSE(m.get_LastMethodSuccess());
    EXPECT_EQ(m.mxLookup("no-at-sign"), nullptr);
    // A tunnel to a port nobody listens on fails with a log entry.
    EXPECT_FALSE(m.SshOpenTunnel("127.0.0.1", ServerProcess::freePort()));
    EXPECT_NE(std::string(m.lastErrorText()).find("sshTunnel"), std::string::npos) << m.lastErrorText();

    vorntest::FaceWithoutImpl<VnMailMan> noImpl;
    EXPECT_FALSE(noImpl.SendMime("a@vorn.test", "b@vorn.test", kMime));
    EXPECT_EQ(noImpl.SendMimeAsync("a@vorn.test", "b@vorn.test", kMime), nullptr);
}

TEST(MailManFaces, SendEventsAndAsyncTwins)
{
    if (!haveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    AiosmtpdPeer server;
    ASSERT_TRUE(server.start());
    VnMailMan m;
    localSmtp(m, server.port());
    Recorder rec;
    m.put_EventCallbackObject(&rec);
    EXPECT_EQ(m.get_EventCallbackObject(), &rec);
    ASSERT_TRUE(m.SendMime("a@vorn.test", "b@vorn.test", kMime)) << m.lastErrorText();
    EXPECT_TRUE(m.get_LastMethodSuccess());
    EXPECT_TRUE(rec.saw("SmtpCmdSent=MAIL FROM:<a@vorn.test>"));
    EXPECT_TRUE(rec.saw("SmtpCmdResp=250"));
    EXPECT_EQ(rec.lastPct(), 100);

    std::unique_ptr<VnTask> task(m.SendMimeAsync("a@vorn.test", "c@vorn.test", kMime));
    ASSERT_TRUE(task);
    ASSERT_TRUE(task->Run());
    ASSERT_TRUE(task->Wait(20000));
    EXPECT_TRUE(task->GetResultBool());
    ASSERT_TRUE(rec.events.waitFor("TaskCompleted"));
    EXPECT_EQ(rec.events.count("TaskCompleted"), 1);
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(2, got));
    EXPECT_EQ(got.rcpts, std::vector<std::string>{"c@vorn.test"});
    EXPECT_EQ(got.data, kMime);

    // The e-mail argument of a twin is the caller's object, held by the task.
    std::unique_ptr<VnEmail> e(m.LoadMime(kMime));
    ASSERT_TRUE(e);
    std::unique_ptr<VnTask> send(m.SendEmailAsync(*e));
    e.reset();
    ASSERT_TRUE(send && send->Run() && send->Wait(20000));
    EXPECT_TRUE(send->GetResultBool());
    EXPECT_EQ(server.count(), 3);

    // Abort from PercentDone fails the send with the reason.
    rec.abortAt = 0;
    EXPECT_FALSE(m.SendMime("a@vorn.test", "b@vorn.test", kMime));
    EXPECT_STREQ(m.smtpFailReason(), "Aborted");
    rec.abortAt = 1000;

    // The wide face sends too.
    VnMailManW w;
    w.put_SmtpHost(L"127.0.0.1");
    w.put_SmtpPort(server.port());
    w.put_ReadTimeout(5);
    ASSERT_TRUE(w.SendMime(L"wide@vorn.test", L"b@vorn.test", L"Subject: w\r\n\r\nwide body\r\n"));
    std::unique_ptr<VnTaskW> wt(w.CloseSmtpConnectionAsync());
    ASSERT_TRUE(wt && wt->Run() && wt->Wait(20000));
    EXPECT_TRUE(wt->GetResultBool());
}

TEST(MailManFaces, EmailReceivedOnlyFromBlockingFetches)
{
    if (!DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    DovecotServer d;
    std::string why;
    ASSERT_TRUE(d.start(&why)) << why;
    ASSERT_TRUE(d.addMessage("INBOX", "From: x@vorn.test\r\nSubject: one\r\n\r\nfirst\r\n"));
    ASSERT_TRUE(d.addMessage("INBOX", "From: y@vorn.test\r\nSubject: two\r\n\r\nsecond\r\n"));
    VnMailMan m;
    m.put_MailHost("127.0.0.1");
    m.put_MailPort(d.pop3Port());
    m.put_PopUsername(d.user().c_str());
    m.put_PopPassword(d.password().c_str());
    Recorder rec;
    m.put_EventCallbackObject(&rec);
    std::unique_ptr<VnStringArray> uidls(m.GetUidls());
    ASSERT_TRUE(uidls);
    ASSERT_EQ(uidls->get_Count(), 2);
    std::string first = uidls->getString(0);

    std::unique_ptr<VnEmail> e(m.FetchEmail(first.c_str()));
    ASSERT_TRUE(e) << m.lastErrorText();
    std::vector<std::string> received = rec.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].substr(0, received[0].rfind('|')), "one|x@vorn.test|" + first);

    std::unique_ptr<VnTask> t(m.FetchEmailAsync(first.c_str()));
    ASSERT_TRUE(t && t->Run() && t->Wait(20000));
    VnEmail fetched;
    ASSERT_TRUE(fetched.LoadTaskResult(*t));
    EXPECT_STREQ(fetched.subject(), "one");
    // Any EmailReceived of the task would come before its TaskCompleted.
    ASSERT_TRUE(rec.events.waitFor("TaskCompleted"));
    EXPECT_EQ(rec.received().size(), 1u);

    std::unique_ptr<VnTask> all(m.CopyMailAsync());
    ASSERT_TRUE(all && all->Run() && all->Wait(20000));
    VnEmailBundle b;
    ASSERT_TRUE(b.LoadTaskResult(*all));
    EXPECT_EQ(b.get_MessageCount(), 2);
    std::unique_ptr<VnTask> count(m.GetMailboxCountAsync());
    ASSERT_TRUE(count && count->Run() && count->Wait(20000));
    EXPECT_EQ(count->GetResultInt(), 2);

    VnMailManW w;
    WideRecorder wrec;
    w.put_EventCallbackObject(&wrec);
    w.put_MailHost(L"127.0.0.1");
    w.put_MailPort(d.pop3Port());
    XString user, pw;
    user.setFromUtf8(d.user().c_str());
    pw.setFromUtf8(d.password().c_str());
    w.put_PopUsername(user.getWideStr());
    w.put_PopPassword(pw.getWideStr());
    std::unique_ptr<VnEmailBundleW> headers(w.GetAllHeaders(0));
    ASSERT_TRUE(headers);
    EXPECT_EQ(wrec.received, (std::vector<std::wstring>{L"one", L"two"}));
}

TEST(MailManFaces, SmtpVerificationsAndRecipientChecks)
{
    if (!haveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    AiosmtpdPeer server;
    ASSERT_TRUE(server.start({"--auth", "--refuse", "nobody@vorn.test"}));
    VnMailMan m;
    localSmtp(m, server.port());
    m.put_SmtpUsername("vorn");
    m.put_SmtpAuthMethod("PLAIN");
    // The verifications answer; their answer is not the call's success.
    struct Case {
        const char* name;
        const char* password;
        bool (VnMailMan::*call)();
        bool answer;
    } cases[] = {
        {"connection", "secret", &VnMailMan::VerifySmtpConnection, true},
        {"login", "secret", &VnMailMan::VerifySmtpLogin, true},
        {"wrong login", "wrong", &VnMailMan::VerifySmtpLogin, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.put_SmtpPassword(c.password);
        m.put_LastMethodSuccess(true);
        EXPECT_EQ((m.*c.call)(), c.answer) << m.lastErrorText();
        EXPECT_FALSE(m.get_LastMethodSuccess());
    }

    // VerifyRecips and its Async twin fill the caller's array with the
    // addresses the server refuses.
    m.put_SmtpPassword("secret");
    std::unique_ptr<VnEmail> e(m.LoadMime("From: a@vorn.test\r\nTo: b@vorn.test, nobody@vorn.test\r\n"
                                          "Subject: check\r\n\r\nbody\r\n"));
    ASSERT_TRUE(e);
    VnStringArray bad;
    ASSERT_TRUE(m.VerifyRecips(*e, bad)) << m.lastErrorText();
    ASSERT_EQ(bad.get_Count(), 1);
    EXPECT_STREQ(bad.getString(0), "nobody@vorn.test");
    VnStringArray badAsync;
    std::unique_ptr<VnTask> t(m.VerifyRecipsAsync(*e, badAsync));
    ASSERT_TRUE(t);
    EXPECT_EQ(badAsync.get_Count(), 0) << "nothing runs before Run";
    ASSERT_TRUE(t->Run() && t->Wait(20000));
    EXPECT_TRUE(t->GetResultBool());
    EXPECT_TRUE(t->get_TaskSuccess());
    ASSERT_EQ(badAsync.get_Count(), 1);
    EXPECT_STREQ(badAsync.getString(0), "nobody@vorn.test");
    EXPECT_EQ(server.count(), 0) << "no message goes out";

    // SendMimeBytesAsync's task holds a copy: the caller keeps its bytes.
    VnByteData mime;
    mime.appendStr(kMime);
    std::unique_ptr<VnTask> send(m.SendMimeBytesAsync("a@vorn.test", "b@vorn.test", mime));
    ASSERT_TRUE(send);
    EXPECT_EQ(mime.getSize(), sizeof(kMime) - 1);
    ASSERT_TRUE(send->Run() && send->Wait(20000));
    EXPECT_TRUE(send->GetResultBool()) << send->resultErrorText();
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    EXPECT_EQ(got.data, kMime);
}

TEST(MailManFaces, PopAnswersSizesAndMailboxXml)
{
    if (!DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    DovecotServer d;
    std::string why;
    ASSERT_TRUE(d.start(&why)) << why;
    const std::string msg = "From: x@vorn.test\r\nSubject: sized\r\n\r\nsome body\r\n";
    ASSERT_TRUE(d.addMessage("INBOX", msg));
    VnMailMan m;
    m.put_MailHost("127.0.0.1");
    m.put_MailPort(d.pop3Port());
    m.put_PopUsername(d.user().c_str());
    m.put_PopPassword(d.password().c_str());
    m.put_ReadTimeout(5);

    std::unique_ptr<VnStringArray> uidls(m.GetUidls());
    ASSERT_TRUE(uidls && uidls->get_Count() == 1) << m.lastErrorText();
    std::string uidl = uidls->getString(0);
    // Answers and sizes: the result carries the outcome, the flag stays false.
    struct Case {
        const char* name;
        std::function<int()> call;
        int want;
    } cases[] = {
        {"VerifyPopConnection", [&] { return (int)m.VerifyPopConnection(); }, 1},
        {"VerifyPopLogin", [&] { return (int)m.VerifyPopLogin(); }, 1},
        {"GetSizeByUidl", [&] { return m.GetSizeByUidl(uidl.c_str()); }, (int)msg.size()},
        {"GetSizeByUidl unknown", [&] { return m.GetSizeByUidl("no-such-uidl"); }, -1},
        {"Pop3EndSessionNoQuit", [&] { return (int)m.Pop3EndSessionNoQuit(); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m.put_LastMethodSuccess(true);
        EXPECT_EQ(c.call(), c.want) << m.lastErrorText();
        EXPECT_FALSE(m.get_LastMethodSuccess());
    }
    std::unique_ptr<VnTask> t(m.GetSizeByUidlAsync("no-such-uidl"));
    ASSERT_TRUE(t && t->Run() && t->Wait(20000));
    EXPECT_EQ(t->GetResultInt(), -1);
    EXPECT_FALSE(t->get_TaskSuccess());

    // The mailbox XML through its three text forms.
    const char* xml = m.mailboxInfoXml();
    ASSERT_NE(xml, nullptr) << m.lastErrorText();
    EXPECT_NE(std::string(xml).find(uidl), std::string::npos) << xml;
    const char* again = m.getMailboxInfoXml();
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again, xml);
    vorntest::FaceWithoutImpl<VnMailMan> noImpl;
    EXPECT_EQ(noImpl.mailboxInfoXml(), nullptr);
    EXPECT_EQ(noImpl.GetSizeByUidl(uidl.c_str()), -1);
}
