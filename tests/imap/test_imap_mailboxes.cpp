// Mailbox management: LIST/LSUB reading (quoted, literal and UTF-7 names,
// attributes, the separator), CREATE, RENAME, DELETE with its retries,
// SUBSCRIBE and STATUS; against a scripted server and against Dovecot with
// imaplib as the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "imap/ClsMailboxes.h"

using vorn_test::ClsRef;
using vorn_test::lastError;
using vorn_test::ScriptPeer;

namespace {

bool connectAndLogin(ClsImap* imap, int port, const std::string& user, const std::string& pass)
{
    imap->put_Port(port);
    imap->put_ReadTimeout(5);
    XString host("127.0.0.1"), u(user.c_str()), p(pass.c_str());
    return imap->Connect(host, nullptr) && imap->Login(u, p, nullptr);
}

std::vector<std::string> names(ClsMailboxes* m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m->get_Count(); ++i) {
        XString n;
        m->GetName((unsigned)i, n);
        out.push_back(n.getUtf8());
    }
    return out;
}

}  // namespace

TEST(ImapMailboxesWire, ListLinesStatusAndRetries)
{
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK",
                            // LIST
                            "C:", "S: * LIST (\\HasNoChildren \\Marked \\marked) \"/\" INBOX",
                            "S: * LIST () \"/\" {8}", "R: My Stuff\\r\\n",
                            "S: * LIST (\\Noselect) NIL \"a \\\"q\\\" b/\"",
                            "S: * LIST () \"/\" \"Entw&APw-rfe\"", "S: {tag} OK done",
                            // STATUS
                            "C:", "S: * STATUS \"INBOX\" (MESSAGES 231 UIDNEXT 4000000000)", "S: {tag} OK",
                            // DELETE a/b, refused twice, then a.b
                            "C:", "S: {tag} NO no", "C:", "S: {tag} NO no", "C:", "S: {tag} OK gone"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectAndLogin(imap.p, peer.port(), "u", "p"));
    XString ref(""), pattern("");
    ClsRef<ClsMailboxes> list(imap->ListMailboxes(ref, pattern, nullptr));
    ASSERT_TRUE(list) << lastError(imap.p);
    EXPECT_EQ(names(list.p),
              (std::vector<std::string>{"INBOX", "My Stuff", "a \"q\" b/", "Entw\xc3\xbcrfe"}))
        << "a name is kept whole, a trailing / included";
    XString flags;
    EXPECT_TRUE(list->GetFlags(0, flags));
    EXPECT_STREQ(flags.getUtf8(), "\\HasNoChildren,\\Marked");
    EXPECT_TRUE(list->IsMarked(0));
    EXPECT_FALSE(list->IsSelectable(2));
    EXPECT_TRUE(list->IsSelectable(1));
    EXPECT_FALSE(list->IsSelectable(9));
    EXPECT_EQ(list->GetNumFlags(9), 0);
    XString inbox("inbox"), absent("nope");
    EXPECT_EQ(list->GetMailboxIndex(inbox), 0);
    EXPECT_EQ(list->GetMailboxIndex(absent), -1);
    XString sep;
    imap->get_SeparatorChar(sep);
    EXPECT_STREQ(sep.getUtf8(), "/") << "the NIL delimiter leaves it";

    XString status, box("INBOX");
    EXPECT_TRUE(imap->GetMailboxStatus(box, status, nullptr)) << lastError(imap.p);
    EXPECT_STREQ(status.getUtf8(), "<status messages=\"231\" uidnext=\"4000000000\" />");

    XString dot(".");
    imap->put_SeparatorChar(dot);
    XString ab("a/b");
    EXPECT_TRUE(imap->DeleteMailbox(ab, nullptr)) << lastError(imap.p);
    imap->get_SeparatorChar(sep);
    EXPECT_STREQ(sep.getUtf8(), ".");
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 6u) << peer.receivedText();
    EXPECT_EQ(got[1].substr(5), "LIST \"\" \"%\"");
    EXPECT_EQ(got[2].substr(5), "STATUS \"INBOX\" (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)");
    EXPECT_EQ(got[3].substr(5), "DELETE \"a/b\"");
    EXPECT_EQ(got[4].substr(5), "DELETE \"a/b\"");
    EXPECT_EQ(got[5].substr(5), "DELETE \"a.b\"");
}

class ImapMailboxesDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapMailboxesDovecot, ManageAndListAsImaplibSeesIt)
{
    ASSERT_TRUE(m_server->addMessage("Reports", "Subject: r\r\n\r\nx\r\n"));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectAndLogin(imap.p, m_server->imapPort(), m_server->user(), m_server->password()))
        << lastError(imap.p);
    XString ref(""), all("*");
    ClsRef<ClsMailboxes> before(imap->ListMailboxes(ref, all, nullptr));
    ASSERT_TRUE(before) << lastError(imap.p);
    XString sep;
    imap->get_SeparatorChar(sep);
    EXPECT_STREQ(sep.getUtf8(), ".") << "Dovecot's Maildir separator";

    XString created("Proj\xc3\xa9ts.2024"), renamed("Proj\xc3\xa9ts.Archive"), plain("Plain");
    EXPECT_TRUE(imap->CreateMailbox(created, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->CreateMailbox(plain, nullptr)) << lastError(imap.p);
    EXPECT_FALSE(imap->CreateMailbox(plain, nullptr)) << "it exists";
    EXPECT_TRUE(imap->Subscribe(plain, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->RenameMailbox(created, renamed, nullptr)) << lastError(imap.p);

    ClsRef<ClsMailboxes> after(imap->ListMailboxes(ref, all, nullptr));
    ASSERT_TRUE(after);
    std::vector<std::string> got = names(after.p);
    std::string ref1 = vorn_test::imaplibReference(*m_server, {"[\"list\"]"});
    ASSERT_FALSE(ref1.empty());
    // imaplib sees the same mailboxes (in modified UTF-7).
    for (const char* wire : {"Proj&AOk-ts.Archive", "Proj&AOk-ts", "Plain", "Reports", "INBOX"})
        EXPECT_NE(ref1.find(wire), std::string::npos) << wire << ref1;
    EXPECT_EQ(ref1.find("Proj&AOk-ts.2024"), std::string::npos);
    int count = 0;
    for (const std::string& n : got)
        count += n == "Proj\xc3\xa9ts.Archive" || n == "Plain" || n == "Reports" || n == "INBOX";
    EXPECT_EQ(count, 4) << ::testing::PrintToString(got);

    ClsRef<ClsMailboxes> subscribed(imap->ListSubscribed(ref, all, nullptr));
    ASSERT_TRUE(subscribed) << lastError(imap.p);
    EXPECT_EQ(names(subscribed.p), std::vector<std::string>{"Plain"});
    EXPECT_TRUE(imap->Unsubscribe(plain, nullptr));

    XString status, reports("Reports");
    ASSERT_TRUE(imap->GetMailboxStatus(reports, status, nullptr)) << lastError(imap.p);
    std::string ref2 = vorn_test::imaplibReference(*m_server, {"[\"status\", \"Reports\", \"(MESSAGES UIDNEXT UIDVALIDITY)\"]"});
    EXPECT_NE(std::string(status.getUtf8()).find("messages=\"1\""), std::string::npos) << status.getUtf8();
    EXPECT_NE(ref2.find("MESSAGES 1"), std::string::npos);

    EXPECT_TRUE(imap->DeleteMailbox(renamed, nullptr)) << lastError(imap.p);
    EXPECT_TRUE(imap->DeleteMailbox(plain, nullptr)) << lastError(imap.p);
    XString gone("NoSuchMailbox");
    XString lr;
    EXPECT_FALSE(imap->DeleteMailbox(gone, nullptr)) << (imap->get_LastResponse(lr), lr.getUtf8()) << lastError(imap.p);
    ClsRef<ClsMailboxes> appended(ClsMailboxes::createNewCls());
    XString inboxOnly("INBOX");
    EXPECT_TRUE(imap->ListMailboxes(ref, inboxOnly, *appended.p, nullptr));
    EXPECT_TRUE(imap->ListMailboxes(ref, inboxOnly, *appended.p, nullptr));
    EXPECT_EQ(names(appended.p), (std::vector<std::string>{"INBOX", "INBOX"}));
}
