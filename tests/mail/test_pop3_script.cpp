// The POP3 side of the mail manager against the scripted server: refusals,
// stalls, malformed and hostile replies, and the commands it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "email/ClsEmailBundle.h"

using namespace vorn_test;

namespace {

// In a transcript, S sends a line to the client and C waits for one from it. This is the greeting,
// then the replies to USER and PASS; tests append the exchange that follows the login.
const char kLogin[] = "S +OK ready\nC\nS +OK user\nC\nS +OK logged in\n";

class Pop3Script : public ::testing::Test {
protected:
    Pop3Script() : mm(ClsMailMan::createNewCls()) {}

    // The short read timeout keeps a test brief when the script goes silent. A test that needs
    // another user or password must set it after this call, which sets both.
    void start(const std::string& transcript, int readTimeoutSeconds = 2)
    {
        ASSERT_TRUE(peer.start(transcript));
        localMailMan(*mm, 0, peer.port(), readTimeoutSeconds);
        Xs user("user"), pw("pop-secret");
        mm->put_PopUsername(user);
        mm->put_PopPassword(pw);
    }

    ScriptPeer peer;
    ClsRef<ClsMailMan> mm;
};

}  // namespace

TEST_F(Pop3Script, LoginCommandsAndMaskedPassword)
{
    start(std::string(kLogin) + "C\nS +OK 2 300\n");
    EXPECT_EQ(mm->GetMailboxCount(nullptr), 2) << lastError(*mm);
    std::vector<std::string> lines = peer.lines();
    // This guards the three indexes below; more lines than these are allowed.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "USER user\r\n");
    // The password has to go out unmasked on the wire, while the session log and the error text
    // must not contain it.
    EXPECT_EQ(lines[1], "PASS pop-secret\r\n");
    EXPECT_EQ(lines[2], "STAT\r\n");
    XString log;
    mm->get_Pop3SessionLog(log);
    EXPECT_EQ(std::string(log.getUtf8()).find("pop-secret"), std::string::npos) << log.getUtf8();
    EXPECT_EQ(lastError(*mm).find("pop-secret"), std::string::npos);
}

TEST_F(Pop3Script, ApopWhenAskedAndOffered)
{
    // RFC 1939 section 7: the digest of the example timestamp and "tanstaaf".
    start("S +OK POP3 server ready <1896.697170952@dbc.mtview.ca.us>\nC\nS +OK maildrop\nC\nS +OK 0 0\n");
    Xs user("mrose"), pw("tanstaaf");
    mm->put_PopUsername(user);
    mm->put_PopPassword(pw);
    mm->put_UseApop(true);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), 0) << lastError(*mm);
    // The digest is the MD5 of the timestamp, angle brackets included, followed directly by the
    // password.
    EXPECT_TRUE(peer.sawLine("APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"));
    EXPECT_FALSE(peer.sawLine("PASS"));
}

TEST_F(Pop3Script, RepeatedUidlIsListedOnce)
{
    // Messages 1 and 3 share the UIDL aaa, and only its first place is kept. The doubled
    // backslashes keep a reply of several lines on one transcript line; the peer turns them into
    // real line ends.
    start(std::string(kLogin) + "C\nS +OK\\r\\n1 aaa\\r\\n2 bbb\\r\\n3 aaa\\r\\n.\n");
    EXPECT_EQ(arrayText(mm->GetUidls(nullptr)), "aaa,bbb");
}

TEST_F(Pop3Script, DeleteEmailWithoutUidlContactsNobody)
{
    start("W 100\n");
    ClsRef<ClsEmail> e(emailFromMime("Subject: s\r\nMessage-ID: <x@vorn.test>\r\n\r\nb\r\n"));
    ASSERT_TRUE(e.p);
    EXPECT_FALSE(mm->DeleteEmail(*e, nullptr));
    EXPECT_NE(lastError(*mm).find("No X-UIDL header found"), std::string::npos);
    // The missing UIDL is noticed before any connection is made, so the script never gets to run.
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(Pop3Script, FetchByUnknownUidlListsAgainInANewSession)
{
    std::string s = std::string(kLogin) + "C\nS +OK\\r\\n1 aaa\\r\\n.\n";
    // The "--" line separates the scripts of two connections. A session sees the mailbox as it was
    // at login, so an unknown UIDL is looked up once more in a new one; both list only aaa, and
    // the call then gives up.
    start(s + "--\n" + s);
    Xs uidl("zzz");
    ClsEmail* e = mm->FetchEmail(uidl, nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(peer.connections(), 2);
    EXPECT_NE(lastError(*mm).find("Failed to get message number by UIDL"), std::string::npos);
}

TEST_F(Pop3Script, BadServerReplies)
{
    // The cases fail at successive stages, from the greeting through the login to STAT, and each
    // must leave its own message in the log.
    struct Case {
        const char* name;
        std::string transcript;
        const char* logged;
    } cases[] = {
        {"greeting refused", "S -ERR busy\n", "POP3 response indicates failure."},
        {"password refused", "S +OK hi\nC\nS +OK\nC\nS -ERR [AUTH] wrong\n", "Authentication failed."},
        {"stalled greeting", "W 3000\n", "Failed to connect to POP3 server."},
        {"not POP3", "S HTTP/1.1 400 Bad Request\n", "POP3 response indicates failure."},
        {"STAT without numbers", std::string(kLogin) + "C\nS +OK lots\n", "Failed to parse STAT response"},
        {"dropped in STAT", std::string(kLogin) + "C\nX\n", "Failed to get STAT response"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer p;
        ASSERT_TRUE(p.start(c.transcript));
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        // The read timeout of 1 second is what makes the "W 3000" case fail, as that script stays
        // silent for 3 seconds.
        localMailMan(*m, 0, p.port(), 1);
        Xs user("user"), pw("pop-secret");
        m->put_PopUsername(user);
        m->put_PopPassword(pw);
        EXPECT_EQ(m->GetMailboxCount(nullptr), -1);
        std::string log = lastError(*m);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(log.find("pop-secret"), std::string::npos);
    }
}

TEST_F(Pop3Script, HostileListingsAreBounded)
{
    // Numbers past any real mailbox and over-long lines are ignored; the
    // listed message is fetched by its own number.
    std::string longLine(2000, 'x');
    // 4294967297 is 2^32 + 1, so cut to 32 bits it would pass for message 1 and give it size 10 in
    // place of 20. In the UIDL list the 2000-character line for message 1 is dropped, and the next
    // line supplies uid-1.
    start(std::string(kLogin) + "C\nS +OK 1 20\nC\nS +OK\\r\\n4294967297 10\\r\\n-5 3\\r\\n1 20\\r\\n.\n"
                                "C\nS +OK\\r\\n99999999999 big\\r\\n1 " + longLine + "\\r\\n1 uid-1\\r\\n.\n"
                                "C\nS +OK 20 octets\\r\\nSubject: one\\r\\n\\r\\nbody\\r\\n.\n");
    bool complete = false;
    ClsRef<ClsEmailBundle> b(mm->CopyMail(complete, nullptr));
    ASSERT_TRUE(b.p) << lastError(*mm);
    EXPECT_TRUE(complete);
    ASSERT_EQ(b->get_MessageCount(), 1);
    ClsRef<ClsEmail> e(b->GetEmail(0));
    StringBuffer uidl;
    e->get_UidlUtf8(uidl);
    EXPECT_STREQ(uidl.getString(), "uid-1");
    EXPECT_TRUE(peer.sawLine("RETR 1\r\n"));
}

TEST_F(Pop3Script, RetrCutShortFails)
{
    // The reply stops in the middle of a line and X drops the connection, so the lone dot that
    // ends a POP3 message never arrives.
    start(std::string(kLogin) + "C\nS +OK\\r\\n1 u1\\r\\n.\nC\nS +OK 1 100\n"
                                "C\nB +OK\\r\\nSubject: cut\\r\\n\\r\\nhalf a bo\nX\n");
    Xs uidl("u1");
    DataBuffer mime;
    EXPECT_FALSE(mm->FetchMime(uidl, mime, nullptr));
    // The output stays empty, so a caller cannot take half a message for a whole one.
    EXPECT_EQ(mime.getSize(), 0u);
}

TEST_F(Pop3Script, RefusedStlsSendsNoCredentials)
{
    // The server lists STLS as available and then refuses it. The wait afterwards keeps the
    // connection open, so a client that carried on without TLS would have its USER line recorded.
    start("S +OK ready\nC\nS +OK\\r\\nSTLS\\r\\nUSER\\r\\n.\nC\nS -ERR not now\nW 300\n");
    mm->put_Pop3Stls(true);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), -1);
    EXPECT_TRUE(peer.sawLine("STLS\r\n"));
    EXPECT_FALSE(peer.sawLine("USER"));
    EXPECT_FALSE(peer.sawLine("PASS"));
}
