// The POP3 side of the mail manager against a real Dovecot (POP3, STLS and
// POP3S on 127.0.0.1), with python's poplib on the same mailbox as the
// reference for counts, sizes, UIDLs and fetched bytes.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "DovecotServer.h"
#include "MailPeers.h"
#include "MailTestSupport.h"
#include "TrustedRootScope.h"
#include "cert/ClsCert.h"
#include "email/ClsEmailBundle.h"

using namespace vorn_test;

namespace {

// What poplib saw.
struct PopRef {
    // Both stay -1 when no STAT line is read, for example after a failed login, so a failed run is
    // not mistaken for an empty mailbox with count 0.
    int count = -1;
    long size = -1;
    // The maps are keyed by message number, starting at 1 as POP3 does.
    std::map<int, long> sizes;
    std::map<int, std::string> uidls;
    std::map<int, std::string> messages;
    std::vector<std::string> uidlList() const
    {
        // The map is walked in ascending number order, so message 10 comes after 2 and the result
        // can be compared directly with the order of GetUidls.
        std::vector<std::string> out;
        for (const auto& u : uidls)
            out.push_back(u.second);
        return out;
    }
};

// A separate process logs in to the same mailbox and prints one keyword line per fact, which is
// parsed here: "LIST 2 340" sets sizes[2] to 340. Each number in dele adds its own argument pair,
// so {1, 3} gives " dele 1 dele 3".
PopRef poplib(DovecotServer& d, const std::vector<int>& dele = {})
{
    std::string cmd = "/usr/bin/python3 '" + mailPeer("poplib_ref.py") + "' 127.0.0.1 " +
                      std::to_string(d.pop3Port()) + " '" + d.user() + "' '" + d.password() + "'";
    for (int n : dele)
        cmd += " dele " + std::to_string(n);
    bool ok = false;
    // Error output is merged into the same stream. Its lines start with none of the expected
    // keywords and are passed over, and the caller sees the failure as count -1.
    std::istringstream in(runCommand(cmd + " 2>&1", &ok));
    PopRef r;
    std::string word, line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        ls >> word;
        if (word == "STAT")
            ls >> r.count >> r.size;
        int n = 0;
        std::string v;
        if (word == "LIST" && (ls >> n >> v))
            r.sizes[n] = std::stol(v);
        if (word == "UIDL" && (ls >> n >> v))
            r.uidls[n] = v;
        // The message travels as hex, so its line ends and dots survive a parser that works line
        // by line and word by word.
        if (word == "RETR" && (ls >> n >> v))
            r.messages[n] = unhex(v);
    }
    return r;
}

// The number appears in the subject, so a test can tell which message it got. Text in extra
// follows the last CRLF of the body and has to bring its own line ends.
std::string message(int i, const std::string& extra = "")
{
    return "From: sender" + std::to_string(i) + "@vorn.test\r\nTo: me@vorn.test\r\nSubject: message " +
           std::to_string(i) + "\r\nMessage-ID: <m" + std::to_string(i) + "@vorn.test>\r\n\r\nbody of " +
           std::to_string(i) + "\r\n" + extra;
}

class Pop3Dovecot : public ::testing::Test {
protected:
    Pop3Dovecot() : mm(ClsMailMan::createNewCls()) {}

    // Each test gets its own server, so tests can delete messages without disturbing one another.
    void SetUp() override
    {
        if (!DovecotServer::available())
            GTEST_SKIP() << "dovecot is not installed";
        std::string why;
        ASSERT_TRUE(dovecot.start(&why)) << why;
        // The 0 stands in the place of the SMTP port, as no mail is sent in these tests.
        localMailMan(*mm, 0, dovecot.pop3Port());
        Xs user(dovecot.user()), pw(dovecot.password());
        mm->put_PopUsername(user);
        mm->put_PopPassword(pw);
        roots.reset(new vorntest::TrustedRootScope(dovecot.certPath(), rootLog));
    }
    // Messages 2, 3 and 4 are the special ones, so a test needs fill(4) or more to meet them all.
    // Subject numbers match POP3 message numbers only when the mailbox was empty before. A failed
    // ASSERT here leaves this helper, not the calling test.
    void fill(int n)
    {
        for (int i = 1; i <= n; i++) {
            // The last of these lines is a lone dot, which also ends a POP3 reply. The server must
            // double it and the client undo that, or the message would stop there.
            std::string extra = i == 2 ? ".a line with a leading dot\r\n..two\r\n.\r\n" : "";
            // Empty last lines belong to the message.
            if (i == 4)
                extra = "\r\n\r\n";
            if (i == 3) {
                // A message with an attachment and a long body.
                extra = "--sep\r\n";
                // The 2000 lines add 42,890 bytes, far more than the other messages, so the reply
                // is likely to take several reads.
                for (int k = 0; k < 2000; k++)
                    extra += "attachment line " + std::to_string(k) + "\r\n";
            }
            ASSERT_TRUE(dovecot.addMessage("INBOX", message(i, extra)));
        }
    }
    // Failure gives an empty list, the same as an empty mailbox, so compare the result with a list
    // known to have entries. The array carries a reference that must be released once its strings
    // are copied out.
    std::vector<std::string> uidls()
    {
        std::vector<std::string> out;
        ClsStringArray* a = mm->GetUidls(nullptr);
        if (!a)
            return out;
        for (int i = 0; i < a->get_Count(); i++) {
            XString s;
            a->GetString(i, s);
            out.push_back(s.getUtf8());
        }
        a->decRefCount();
        return out;
    }

    // Members are destroyed in reverse order: the mail manager goes while its server still exists,
    // then the server, then the trusted root, and the log last.
    LogNull rootLog;
    std::unique_ptr<vorntest::TrustedRootScope> roots;
    DovecotServer dovecot;
    ClsRef<ClsMailMan> mm;
};

}  // namespace

TEST_F(Pop3Dovecot, ListsAndFetchesWhatPoplibSees)
{
    fill(5);
    PopRef ref = poplib(dovecot);
    // Fatal on purpose: if poplib had failed, ref.uidls would be empty and the loop below would
    // pass without checking anything.
    ASSERT_EQ(ref.count, 5);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), 5) << lastError(*mm);
    EXPECT_EQ((long)mm->GetMailboxSize(nullptr), ref.size);
    EXPECT_EQ(uidls(), ref.uidlList());
    for (const auto& u : ref.uidls) {
        SCOPED_TRACE(u.second);
        Xs uidl(u.second);
        DataBuffer mime;
        ASSERT_TRUE(mm->FetchMime(uidl, mime, nullptr)) << lastError(*mm);
        // The length comes from getSize, so the comparison covers every byte and does not stop at
        // a zero byte.
        EXPECT_EQ(std::string((const char*)mime.getData2(), mime.getSize()), ref.messages[u.first]);
        // The size is the one the server gives in LIST, compared here with what poplib read for
        // the same message number.
        EXPECT_EQ(mm->GetSizeByUidl(uidl, nullptr), ref.sizes[u.first]);
        ClsRef<ClsEmail> e(mm->FetchEmail(uidl, nullptr));
        ASSERT_TRUE(e.p) << lastError(*mm);
        StringBuffer got;
        e->get_UidlUtf8(got);
        EXPECT_STREQ(got.getString(), u.second.c_str());
        XString subject;
        e->get_Subject(subject);
        EXPECT_EQ(std::string(subject.getUtf8()), "message " + std::to_string(u.first));
    }
    XString xml;
    ASSERT_TRUE(mm->GetMailboxInfoXml(xml, nullptr));
    // The expected text is built from poplib's numbers in message order. Every line but the
    // closing one ends in CRLF, and the comparison is exact.
    std::string want = "<mailbox count=\"5\" size=\"" + std::to_string(ref.size) + "\">\r\n";
    for (const auto& s : ref.sizes)
        want += "<email uidl=\"" + ref.uidls[s.first] + "\" size=\"" + std::to_string(s.second) + "\" />\r\n";
    want += "</mailbox>";
    EXPECT_EQ(std::string(xml.getUtf8()), want);
}

TEST_F(Pop3Dovecot, TlsModes)
{
    fill(2);
    // The two ways to TLS: implicit starts it at once on the POP3S port, while stls connects to
    // the plain port and upgrades there. Each case turns on just one of them.
    struct Case {
        const char* name;
        bool implicit;
        bool stls;
    } cases[] = {{"POP3S", true, false}, {"STLS", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        localMailMan(*m, 0, c.implicit ? dovecot.pop3sPort() : dovecot.pop3Port());
        Xs user(dovecot.user()), pw(dovecot.password()), host("localhost");
        m->put_MailHost(host);
        m->put_PopUsername(user);
        m->put_PopPassword(pw);
        m->put_PopSsl(c.implicit);
        m->put_Pop3Stls(c.stls);
        EXPECT_EQ(m->GetMailboxCount(nullptr), 2) << lastError(*m);
        // This depends on the trusted root that SetUp installed from Dovecot's own certificate.
        EXPECT_TRUE(m->get_Pop3SslServerCertVerified());
        ClsRef<ClsCert> cert(m->GetPop3SslServerCert());
        EXPECT_TRUE(cert.p);
        XString log;
        m->get_Pop3SessionLog(log);
        EXPECT_EQ(std::string(log.getUtf8()).find(dovecot.password()), std::string::npos);
    }
}

TEST_F(Pop3Dovecot, WrongPasswordFails)
{
    Xs pw("not-the-password");
    // This replaces the good password from SetUp, and it has to happen before the first login.
    mm->put_PopPassword(pw);
    EXPECT_FALSE(mm->Pop3BeginSession(nullptr));
    EXPECT_EQ(mm->GetMailboxCount(nullptr), -1);
    XString log;
    mm->get_Pop3SessionLog(log);
    EXPECT_EQ(std::string(log.getUtf8()).find("not-the-password"), std::string::npos) << log.getUtf8();
}

TEST_F(Pop3Dovecot, DeleteByUidlWithImmediateDelete)
{
    fill(3);
    PopRef before = poplib(dovecot);
    Xs second(before.uidls[2]);
    ASSERT_TRUE(mm->DeleteByUidl(second, nullptr)) << lastError(*mm);
    // ImmediateDelete is left at its default here, unlike in the TransferMail test. POP3 removes a
    // marked message only at QUIT, so the delete ends the session to make it final.
    EXPECT_FALSE(mm->get_IsPop3Connected());
    PopRef after = poplib(dovecot);
    EXPECT_EQ(after.count, 2);
    // UIDLs are compared because the numbers shift: the former message 3 is number 2 in the new
    // session.
    EXPECT_EQ(after.uidlList(), (std::vector<std::string>{before.uidls[1], before.uidls[3]}));
    // Gone now: DeleteByUidl fails, DeleteEmail with that UIDL succeeds.
    EXPECT_FALSE(mm->DeleteByUidl(second, nullptr));
    EXPECT_NE(lastError(*mm).find("Failed to get message number by UIDL"), std::string::npos);
    // The X-UIDL header is what ties an e-mail object to a message on the server; without it
    // DeleteEmail has nothing to look for.
    ClsRef<ClsEmail> e(emailFromMime("X-UIDL: " + before.uidls[2] + "\r\nSubject: s\r\n\r\nb\r\n"));
    ASSERT_TRUE(e.p);
    EXPECT_TRUE(mm->DeleteEmail(*e, nullptr)) << lastError(*mm);
    EXPECT_NE(lastError(*mm).find("Nothing to delete"), std::string::npos);
}

TEST_F(Pop3Dovecot, TransferMailKeepsMessagesUntilQuit)
{
    fill(3);
    // With this off, transferred messages are only marked for deletion, and how the session ends
    // decides what becomes of them.
    mm->put_ImmediateDelete(false);
    bool complete = false;
    ClsRef<ClsEmailBundle> b(mm->TransferMail(complete, nullptr));
    ASSERT_TRUE(b.p) << lastError(*mm);
    EXPECT_TRUE(complete);
    EXPECT_EQ(b->get_MessageCount(), 3);
    // Ending without QUIT leaves them; with QUIT they go.
    ASSERT_TRUE(mm->Pop3EndSessionNoQuit(nullptr));
    EXPECT_EQ(poplib(dovecot).count, 3);
    ClsRef<ClsEmailBundle> b2(mm->TransferMail(complete, nullptr));
    ASSERT_TRUE(b2.p);
    EXPECT_TRUE(complete);
    ASSERT_TRUE(mm->Pop3EndSession(nullptr));
    EXPECT_EQ(poplib(dovecot).count, 0);
    // Ending a session when none is open counts as success.
    EXPECT_TRUE(mm->Pop3EndSession(nullptr));
}

TEST_F(Pop3Dovecot, RangesAndMaxCount)
{
    fill(6);
    // The limit counts from different ends. With six messages, GetAllHeaders starts at message 1,
    // while the two that CopyMail returns end with message 6.
    mm->put_MaxCount(2);
    bool complete = false;
    ClsRef<ClsEmailBundle> headers(mm->GetAllHeaders(1, complete, nullptr));
    ASSERT_TRUE(headers.p) << lastError(*mm);
    // A result cut down by MaxCount is still complete; the limit does not count as a failed fetch.
    EXPECT_TRUE(complete);
    ASSERT_EQ(headers->get_MessageCount(), 2);
    ClsRef<ClsEmail> first(headers->GetEmail(0));
    XString s;
    first->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "message 1");
    Xs name("VNZ-HeaderOnly");
    XString v;
    // This field marks an e-mail that was fetched without its whole body.
    EXPECT_TRUE(first->GetHeaderField(name, v));
    ClsRef<ClsEmailBundle> copies(mm->CopyMail(complete, nullptr));
    ASSERT_TRUE(copies.p);
    EXPECT_TRUE(complete);
    ASSERT_EQ(copies->get_MessageCount(), 2);
    ClsRef<ClsEmail> last(copies->GetEmail(1));
    last->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "message 6");
    mm->put_MaxCount(0);
    // MaxCount 0 lifts the limit, and an end index of 1000 is cut to the mailbox, so all 6 headers
    // come back.
    ClsRef<ClsEmailBundle> some(mm->GetHeaders(0, 0, 1000, complete, nullptr));
    ASSERT_TRUE(some.p);
    EXPECT_TRUE(complete);
    EXPECT_EQ(some->get_MessageCount(), 6);
    // A filter that matches nothing gives an empty bundle.
    Xs filter("Subject = \"nothing like this\"");
    mm->put_Filter(filter);
    ClsRef<ClsEmailBundle> none(mm->CopyMail(complete, nullptr));
    ASSERT_TRUE(none.p);
    EXPECT_TRUE(complete);
    EXPECT_EQ(none->get_MessageCount(), 0);
    // Copying and reading headers must not delete anything.
    EXPECT_EQ(poplib(dovecot).count, 6);
}

TEST_F(Pop3Dovecot, ListFetchesSkipMissingUidls)
{
    fill(3);
    PopRef ref = poplib(dovecot);
    ClsRef<ClsStringArray> list(ClsStringArray::createNewCls());
    Xs a(ref.uidls[1]), missing("no-such-uidl"), c(ref.uidls[3]);
    list->Append(a);
    list->Append(missing);
    list->Append(c);
    // A UIDL that is not on the server is skipped; the call is whole.
    bool complete = false;
    ClsRef<ClsEmailBundle> b(mm->FetchMultiple(*list, complete, nullptr));
    ASSERT_TRUE(b.p) << lastError(*mm);
    EXPECT_EQ(b->get_MessageCount(), 2);
    EXPECT_TRUE(complete);
    ClsRef<ClsEmailBundle> h(mm->FetchMultipleHeaders(*list, 0, complete, nullptr));
    ASSERT_TRUE(h.p);
    EXPECT_EQ(h->get_MessageCount(), 2);
    EXPECT_TRUE(complete);
    ClsRef<ClsStringArray> mimes(mm->FetchMultipleMime(*list, complete, nullptr));
    ASSERT_TRUE(mimes.p);
    EXPECT_TRUE(complete);
    ASSERT_EQ(mimes->get_Count(), 2);
    XString m3;
    // The skipped UIDL leaves no gap in the result, so index 1 holds message 3 and not an empty
    // entry.
    mimes->GetString(1, m3);
    EXPECT_EQ(std::string(m3.getUtf8()), ref.messages[3]);
    ClsRef<ClsStringArray> moved(mm->TransferMultipleMime(*list, complete, nullptr));
    ASSERT_TRUE(moved.p);
    EXPECT_TRUE(complete);
    EXPECT_EQ(moved->get_Count(), 2);
    // Transferring also deletes, with ImmediateDelete at its default. Message 2 was not in the
    // list and is the one that stays.
    PopRef after = poplib(dovecot);
    EXPECT_EQ(after.uidlList(), std::vector<std::string>{ref.uidls[2]});
}

TEST_F(Pop3Dovecot, MessageNumbersNeedASession)
{
    fill(2);
    // A message number has meaning only within one session, so the call must fail instead of
    // logging in by itself.
    EXPECT_FALSE(mm->DeleteByMsgnum(1, nullptr));
    EXPECT_NE(lastError(*mm).find("Must have a POP3 session already established."), std::string::npos);
    ASSERT_TRUE(mm->Pop3BeginSession(nullptr)) << lastError(*mm);
    EXPECT_GT(mm->get_Pop3SessionId(), 0);
    // Zero body lines of message 2 are asked for: the first argument is the line count, the second
    // the message number.
    ClsRef<ClsEmail> h(mm->FetchSingleHeader(0, 2, nullptr));
    ASSERT_TRUE(h.p) << lastError(*mm);
    StringBuffer uidl;
    h->get_UidlUtf8(uidl);
    // poplib logs in while mm's session is still open, so this step needs a server that allows two
    // sessions on one mailbox.
    PopRef ref = poplib(dovecot);
    EXPECT_STREQ(uidl.getString(), ref.uidls[2].c_str());
    ClsRef<ClsEmail> full(mm->FetchByMsgnum(1, nullptr));
    ASSERT_TRUE(full.p) << lastError(*mm);
    DataBuffer mime;
    ASSERT_TRUE(mm->FetchMimeByMsgnum(2, mime, nullptr));
    EXPECT_EQ(std::string((const char*)mime.getData2(), mime.getSize()), ref.messages[2]);
    ASSERT_TRUE(mm->DeleteByMsgnum(1, nullptr));
    // The reset takes back the deletion mark set just above, so the QUIT that follows removes
    // nothing and both messages remain.
    EXPECT_TRUE(mm->Pop3Reset(nullptr));
    EXPECT_TRUE(mm->Pop3Noop(nullptr));
    ASSERT_TRUE(mm->Pop3EndSession(nullptr));
    EXPECT_EQ(poplib(dovecot).count, 2);
}
