// Mailbox management: LIST/LSUB reading (quoted, literal and UTF-7 names,
// attributes, the separator), CREATE, RENAME, DELETE with its retries,
// SUBSCRIBE and STATUS; against a scripted server and against Dovecot with
// imaplib as the reference.
#include <gtest/gtest.h>

#include <algorithm>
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

// Names as the server holds them: decoded where they are modified UTF-7 that
// their text encodes back to, kept as the server's bytes otherwise; each
// listed name selects back with the bytes the server sent.
TEST(ImapMailboxesWire, ListedNamesSelectTheMailboxTheServerNamed)
{
    struct Name {
        const char* name;
        const char* wire;   // the name in the LIST response, as sent
        const char* shown;  // the name the library lists
    };
    const std::vector<Name> rows = {
        {"trailing slash", "\"bar/\"", "bar/"},
        {"modified UTF-7", "Entw&APw-rfe", "Entw\xc3\xbcrfe"},
        {"ampersand", "R&-D", "R&D"},
        {"printable ASCII encoded", "&AGE-", "&AGE-"},
        {"lone surrogate", "&2D0-", "&2D0-"},
        {"shift not closed", "&AGE", "&AGE"},
        {"bits left over", "&AGEA-", "&AGEA-"},
        {"two shifts in a row", "&AOk-&AOk-", "&AOk-&AOk-"},
        {"byte outside base64", "&A!-", "&A!-"},
        {"8-bit byte", "\"caf\xe9\"", "caf\xef\xbf\xbd"},
        {"literal", "{5}\r\nx&AG-", "x&AG-"},
    };
    std::vector<std::string> script = {"S: * OK ready", "C:", "S: {tag} OK", "C:"};
    for (const Name& n : rows)
        script.push_back(vorn_test::rawLine(std::string("* LIST () \".\" ") + n.wire + "\r\n"));
    script.push_back("S: {tag} OK done");
    for (size_t i = 0; i < rows.size(); ++i)
        script.insert(script.end(), {"C:", "S: * " + std::to_string(i + 1) + " EXISTS", "S: {tag} OK"});
    ScriptPeer peer;
    ASSERT_TRUE(peer.start(script));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectAndLogin(imap.p, peer.port(), "u", "p"));
    XString ref(""), pattern("*");
    ClsRef<ClsMailboxes> list(imap->ListMailboxes(ref, pattern, nullptr));
    ASSERT_TRUE(list) << lastError(imap.p);
    std::vector<std::string> listed = names(list.p);
    ASSERT_EQ(listed.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(listed[i], rows[i].shown) << rows[i].name;
        XString box(listed[i].c_str());
        EXPECT_TRUE(imap->SelectMailbox(box, nullptr)) << rows[i].name << lastError(imap.p);
        EXPECT_EQ(imap->get_NumMessages(), (int)i + 1) << rows[i].name;
    }
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), rows.size() + 2) << peer.receivedText();
    for (size_t i = 0; i < rows.size(); ++i) {
        // The quoted form of the bytes the LIST response named.
        std::string wire = rows[i].wire;
        if (wire[0] == '"')
            wire = wire.substr(1, wire.size() - 2);
        else if (wire[0] == '{')
            wire = wire.substr(wire.find('\n') + 1);
        EXPECT_EQ(got[i + 2].substr(5), "SELECT \"" + wire + "\"") << rows[i].name;
    }
}

// Against Dovecot: mailboxes made through imaplib whose names end in "/"
// (which its index layout takes; "~" is its separator there) or whose text
// spells invalid modified UTF-7; each listed name selects that mailbox, as
// its message count shows.
TEST(ImapMailboxesDovecotNames, EachListedNameSelectsItsMailbox)
{
    if (!vorn_test::DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    vorn_test::DovecotServer server;
    server.setMailLocationOptions(":LAYOUT=index");
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    struct Box {
        const char* wire;   // the name as imaplib sends it
        const char* shown;  // the name the library lists
        int messages;
    };
    const std::vector<Box> boxes = {
        {"bar/", "bar/", 3},   {"bar", "bar", 1},       {"foo.", "foo.", 2},      {"foo", "foo", 4},
        {"&-AGE-", "&AGE-", 5}, {"a", "a", 6},          {"&-2D0-", "&2D0-", 7},   {"&-AGE", "&AGE", 8},
        {"&AOk-", "\xc3\xa9", 9}, {"\"x/ y/\"", "x/ y/", 2},
    };
    std::vector<std::string> ops;
    for (const Box& b : boxes) {
        std::string quoted;
        for (const char* p = b.wire; *p; ++p) {
            if (*p == '"' || *p == '\\')
                quoted += '\\';
            quoted += *p;
        }
        ops.push_back("[\"create\", \"" + quoted + "\"]");
        for (int i = 0; i < b.messages; ++i)
            ops.push_back("[\"append\", \"" + quoted + "\", null, null, \"Subject: " + std::to_string(i) +
                          "\\r\\n\\r\\nbody\\r\\n\"]");
    }
    std::string made = vorn_test::imaplibReference(server, ops);
    ASSERT_EQ(made.find("\"NO\""), std::string::npos) << made;
    ASSERT_EQ(made.find("\"BAD\""), std::string::npos) << made;

    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectAndLogin(imap.p, server.imapPort(), server.user(), server.password())) << lastError(imap.p);
    XString ref(""), all("*");
    ClsRef<ClsMailboxes> list(imap->ListMailboxes(ref, all, nullptr));
    ASSERT_TRUE(list) << lastError(imap.p);
    std::vector<std::string> listed = names(list.p);
    for (const Box& b : boxes) {
        ASSERT_NE(std::find(listed.begin(), listed.end(), b.shown), listed.end())
            << b.shown << " in " << ::testing::PrintToString(listed);
        XString box(b.shown);
        ASSERT_TRUE(imap->SelectMailbox(box, nullptr)) << b.shown << lastError(imap.p);
        EXPECT_EQ(imap->get_NumMessages(), b.messages) << b.shown;
        XString status;
        ASSERT_TRUE(imap->GetMailboxStatus(box, status, nullptr)) << b.shown << lastError(imap.p);
        EXPECT_NE(std::string(status.getUtf8()).find("messages=\"" + std::to_string(b.messages) + "\""),
                  std::string::npos)
            << b.shown << " " << status.getUtf8();
    }
}
