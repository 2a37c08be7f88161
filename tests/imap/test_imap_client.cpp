// The IMAP client object: properties, the connect rules, login and the
// state it keeps, selecting with its retries, against a scripted server and
// against Dovecot with python's imaplib as the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "TrustedRootScope.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "imap/ClsImap.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::lastError;

namespace {

// Reads a string property through a member pointer, so one helper serves each getter of this
// shape. The text is copied into the returned std::string while the XString is still alive.
std::string str(void (ClsImap::*getter)(XString&), ClsImap* imap)
{
    XString s;
    (imap->*getter)(s);
    return s.getUtf8();
}

// The port and the shorter read timeout (the default is 60) stay on the object after the call. A
// test may call this again on a connected object to move it to another port.
bool connectLocal(ClsImap* imap, int port)
{
    imap->put_Port(port);
    imap->put_ReadTimeout(5);
    XString host("127.0.0.1");
    return imap->Connect(host, nullptr);
}

bool login(ClsImap* imap, const std::string& user, const std::string& pass)
{
    XString u(user.c_str()), p(pass.c_str());
    return imap->Login(u, p, nullptr);
}

// The name is given as UTF-8, not in the encoded form IMAP puts on the wire; the client does that
// conversion itself.
bool select(ClsImap* imap, const char* name)
{
    XString n(name);
    return imap->SelectMailbox(n, nullptr);
}

}  // namespace

TEST(ImapClientProperties, SettersNormalise)
{
    ClsRef<ClsImap> imap;
    // The blanks at both ends go and the rest is upper-cased.
    XString cs(" utf-8 ");
    imap->put_SearchCharset(cs);
    EXPECT_EQ(str(&ClsImap::get_SearchCharset, imap.p), "UTF-8");
    // The buffer size is clamped: 100 rises to the floor of 300, 5000000 falls to the ceiling of
    // 3000000, and 4096 is in range and stays. Zero and negative values do not go to the floor but
    // to 65535.
    struct Case {
        int put;
        int got;
    };
    for (Case c : {Case{100, 300}, Case{0, 65535}, Case{-5, 65535}, Case{5000000, 3000000}, Case{4096, 4096}}) {
        imap->put_SendBufferSize(c.put);
        EXPECT_EQ(imap->get_SendBufferSize(), c.got) << c.put;
    }
    // A separator of blanks only does not leave the property empty; it reads back as a dot.
    XString empty("  ");
    imap->put_SeparatorChar(empty);
    EXPECT_EQ(str(&ClsImap::get_SeparatorChar, imap.p), ".");
    // Nothing above sets this property or the four checked after it, so these are the defaults of
    // a new object.
    EXPECT_EQ(imap->get_Port(), 143);
    EXPECT_EQ(imap->get_ReadTimeout(), 60);
    EXPECT_TRUE(imap->get_AppendSeen());
    EXPECT_TRUE(imap->get_AutoDownloadAttachments());
    EXPECT_EQ(str(&ClsImap::get_AuthMethod, imap.p), "LOGIN");
    // AuthMethod NONE counts as logged in, but the state check still wants
    // a connection.
    XString none("none");
    imap->put_AuthMethod(none);
    EXPECT_TRUE(imap->IsLoggedIn());
    XString inbox("INBOX");
    EXPECT_FALSE(imap->SelectMailbox(inbox, nullptr));
    EXPECT_NE(lastError(imap.p).find("Not connected to an IMAP server."), std::string::npos);
}

// The refusal is checked by its message as well as by the false result, because a connect to a
// local port with no listener would return false too.
TEST(ImapClientConnect, PortRulesAndAutoFix)
{
    // The SMTP rows run with AutoFix on to show that it does not rescue them. The row for 995
    // needs it off, since AutoFix would turn that port into 993.
    struct Case {
        const char* name;
        int port;
        bool autoFix;
        const char* words;
    };
    for (const Case& c : std::vector<Case>{
             {"smtp", 25, true, "Port 25 is the SMTP port, not IMAP."},
             {"pop3 without autofix", 110, false, "Port 110 is the POP3 port, not IMAP."},
             {"pop3s without autofix", 995, false, "Port 995 is the POP3 SSL/TLS port, not IMAP."},
             {"smtps", 465, true, "Port 465 is the SMTP SSL/TLS port, not IMAP."},
             {"submission", 587, true, "Port 587 is the SMTP port, not IMAP."}}) {
        // A new object for each row keeps the port and error text of one case out of the next.
        ClsRef<ClsImap> imap;
        imap->put_AutoFix(c.autoFix);
        imap->put_Port(c.port);
        XString host("127.0.0.1");
        EXPECT_FALSE(imap->Connect(host, nullptr)) << c.name;
        std::string err = lastError(imap.p);
        EXPECT_NE(err.find(c.words), std::string::npos) << c.name << err;
        EXPECT_NE(err.find("An IMAP client must connect to the IMAP service."), std::string::npos) << c.name;
    }
    // With AutoFix, 995 becomes 993 with implicit TLS; 143 drops implicit TLS.
    ClsRef<ClsImap> a;
    a->put_Port(995);
    a->put_StartTls(true);
    // The result of this Connect is ignored, as a listener on 993 is not required. The short
    // timeout bounds the wait; what matters is how the properties read afterwards.
    a->put_ConnectTimeoutMs(300);
    XString host("127.0.0.1");
    a->Connect(host, nullptr);
    EXPECT_EQ(a->get_Port(), 993);
    EXPECT_TRUE(a->get_Ssl());
    EXPECT_FALSE(a->get_StartTls());
    ClsRef<ClsImap> b;
    b->put_Ssl(true);
    b->put_ConnectTimeoutMs(300);
    b->put_Port(143);
    b->Connect(host, nullptr);
    EXPECT_FALSE(b->get_Ssl());
}

// A login and a selection belong to the connection they were made on: a
// second Connect, or a connection that fails under a command, forgets them.
TEST(ImapClientState, ReconnectAndSocketFailureForgetLoginAndSelection)
{
    // In a script, "S:" sends one line and adds its line end, "C:" waits for a line from the
    // client, and {tag} becomes the tag of the client's command. The two "C:" steps here take the
    // LOGIN and the SELECT.
    std::vector<std::string> session = {"S: * OK ready",
                                        "C:",
                                        "S: {tag} OK logged in",
                                        "C:",
                                        "S: * 3 EXISTS",
                                        "S: * OK [UIDVALIDITY 3520] ok",
                                        "S: * OK [UIDNEXT 4392] ok",
                                        "S: {tag} OK [READ-WRITE] selected"};
    ScriptPeer first;
    ASSERT_TRUE(first.start(session));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectLocal(imap.p, first.port())) << lastError(imap.p);
    EXPECT_EQ(str(&ClsImap::get_LastResponse, imap.p), "* OK ready");
    ASSERT_TRUE(login(imap.p, "bob", "pw")) << lastError(imap.p);
    ASSERT_TRUE(select(imap.p, "INBOX")) << lastError(imap.p);
    EXPECT_EQ(imap->get_UidNext(), 4392);
    EXPECT_EQ(imap->get_UidValidity(), 3520);
    EXPECT_EQ(imap->get_NumMessages(), 3);
    // The answer carries three codes, UIDVALIDITY, UIDNEXT and READ-WRITE; the property holds the
    // first of them.
    EXPECT_EQ(str(&ClsImap::get_LastResponseCode, imap.p), "UIDVALIDITY 3520");
    EXPECT_EQ(str(&ClsImap::get_LoggedInUser, imap.p), "bob");

    ScriptPeer second;
    ASSERT_TRUE(second.start({"S: * OK again", "C:", "S: {tag} OK"}));
    // There is no Disconnect before this: Connect on a connected object must itself drop the old
    // login, selection and UID values.
    ASSERT_TRUE(connectLocal(imap.p, second.port())) << lastError(imap.p);
    EXPECT_EQ(str(&ClsImap::get_LoggedInUser, imap.p), "");
    EXPECT_FALSE(imap->IsLoggedIn());
    EXPECT_EQ(str(&ClsImap::get_SelectedMailbox, imap.p), "");
    EXPECT_EQ(imap->get_UidNext(), 0);
    // The second script would answer a command with OK, so the false result comes from the
    // client's own login check and not from the server.
    EXPECT_FALSE(imap->Noop(nullptr));
    EXPECT_NE(lastError(imap.p).find("Connected to an IMAP server, but not logged in."), std::string::npos);

    // The server drops the connection under a command.
    ScriptPeer third;
    // The first two "C:" steps take the LOGIN and the SELECT. The third takes the NOOP, and "X:"
    // then closes the connection with no answer.
    ASSERT_TRUE(third.start({"S: * OK ready", "C:", "S: {tag} OK logged in", "C:", "S: * 1 EXISTS",
                             "S: {tag} OK selected", "C:", "X:"}));
    ASSERT_TRUE(connectLocal(imap.p, third.port()));
    ASSERT_TRUE(login(imap.p, "bob", "pw"));
    ASSERT_TRUE(select(imap.p, "INBOX"));
    EXPECT_FALSE(imap->Noop(nullptr));
    // No call to Connect or Disconnect comes between, so the failed NOOP alone has cleared the
    // state.
    EXPECT_FALSE(imap->IsLoggedIn());
    EXPECT_EQ(str(&ClsImap::get_SelectedMailbox, imap.p), "");
    EXPECT_EQ(str(&ClsImap::get_LoggedInUser, imap.p), "");
}

// The SELECT answer read by the grammar: its words and response codes in any
// case, a code that is no number taking nothing, a literal's text no code.
TEST(ImapClientSelect, ResponseCodesInAnyCase)
{
    ScriptPeer peer;
    // "R:" sends its text raw, with the line ends written out. The literal's {22} covers "* OK
    // [UIDVALIDITY 9]" (20 bytes) and its line end (2), so the line that looks like a response
    // code is data and only the closing bracket after it belongs to the FETCH.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: * 7 exists", "S: * ok [uidnext 4392] x",
                            "S: * OK [UIDVALIDITY 3520]", "S: {tag} ok [READ-WRITE] selected", "C:",
                            "S: * 2 EXISTS", "S: * OK [UIDNEXT x1] bad", "R: * 1 FETCH (BODY[] {22}\\r\\n",
                            "R: * OK [UIDVALIDITY 9]\\r\\n)\\r\\n", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectLocal(imap.p, peer.port()));
    ASSERT_TRUE(login(imap.p, "bob", "pw"));
    ASSERT_TRUE(select(imap.p, "INBOX")) << lastError(imap.p);
    EXPECT_EQ(imap->get_UidNext(), 4392);
    EXPECT_EQ(imap->get_UidValidity(), 3520);
    EXPECT_EQ(imap->get_NumMessages(), 7);
    ASSERT_TRUE(select(imap.p, "Other")) << lastError(imap.p);
    // The code "UIDNEXT x1" has no number to take, and the 4392 of the first mailbox must not
    // remain: each select starts again from 0.
    EXPECT_EQ(imap->get_UidNext(), 0);
    EXPECT_EQ(imap->get_UidValidity(), 0) << "the code inside a literal is message data";
    EXPECT_EQ(imap->get_NumMessages(), 2);
    EXPECT_NE(lastError(imap.p).find("imapSelectResponse2"), std::string::npos);
}

TEST(ImapClientSelect, RetriesWithTheOtherSeparator)
{
    // INBOX/Sent with separator ".": the name as given and the "/"
    // separator retry are refused, INBOX.Sent is taken.
    ScriptPeer peer;
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: {tag} NO no such mailbox", "C:",
                            "S: {tag} NO no such mailbox", "C:", "S: * 2 EXISTS", "S: {tag} OK selected"}));
    ClsRef<ClsImap> imap;
    ASSERT_TRUE(connectLocal(imap.p, peer.port()));
    ASSERT_TRUE(login(imap.p, "bob", "pw"));
    EXPECT_TRUE(select(imap.p, "INBOX/Sent")) << lastError(imap.p);
    EXPECT_EQ(str(&ClsImap::get_SeparatorChar, imap.p), ".");
    // The property keeps the caller's spelling, although the server accepted INBOX.Sent.
    EXPECT_EQ(str(&ClsImap::get_SelectedMailbox, imap.p), "INBOX/Sent");
    peer.finish();
    std::vector<std::string> got = peer.received();
    // One LOGIN and three SELECTs, so the retries stop at the first accepted name.
    ASSERT_EQ(got.size(), 4u);
    // substr(5) skips the four-letter tag and the blank after it, as the tag differs from command
    // to command.
    EXPECT_EQ(got[1].substr(5), "SELECT \"INBOX/Sent\"");
    EXPECT_EQ(got[2].substr(5), "SELECT \"INBOX/Sent\"");
    EXPECT_EQ(got[3].substr(5), "SELECT \"INBOX.Sent\"");
}

TEST(ImapClientSelect, MailboxNamesAreEncodedAndLineBreaksRefused)
{
    ScriptPeer peer;
    // The script has room for the LOGIN and three SELECTs. The fourth name below must be refused
    // before anything is sent, which the count of four received lines confirms.
    ASSERT_TRUE(peer.start(
        {"S: * OK ready", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK", "C:", "S: {tag} OK"}));
    ClsRef<ClsImap> imap;
    XString slash("/");
    imap->put_SeparatorChar(slash);
    ASSERT_TRUE(connectLocal(imap.p, peer.port()));
    ASSERT_TRUE(login(imap.p, "bob", "pw"));
    // The literal is split before the last "e" because a hex escape takes as many hex digits as
    // follow, and "\x9fe" would be read as one escape.
    EXPECT_TRUE(select(imap.p, "Entw\xc3\xbcrfe/Gr\xc3\xbc\xc3\x9f" "e"));
    EXPECT_TRUE(select(imap.p, "a\"b\\c&d"));
    // The text 9SEPARATORCHAR9 inside a name is replaced by the current separator, here the slash
    // set above.
    EXPECT_TRUE(select(imap.p, "x9SEPARATORCHAR9\xc3\xa9"));
    // Sent as it is, the line break would end the SELECT and make the rest a command of its own.
    EXPECT_FALSE(select(imap.p, "bad\r\nA1 DELETE INBOX"));
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_EQ(got.size(), 4u);
    // Modified UTF-7: the u-umlaut is U+00FC, whose bytes 00 FC give APw in base64. In the second
    // word two such letters stand together and share one run, 00 FC 00 DF giving APwA3w.
    EXPECT_EQ(got[1].substr(5), "SELECT \"Entw&APw-rfe/Gr&APwA3w-e\"");
    // The quote and the backslash each gain a backslash for the quoted string, while "&" becomes
    // "&-" because it opens an encoded run.
    EXPECT_EQ(got[2].substr(5), "SELECT \"a\\\"b\\\\c&-d\"");
    EXPECT_EQ(got[3].substr(5), "SELECT \"x/&AOk-\"");
}

// ---- against Dovecot ----

class ImapClientDovecot : public vorn_test::DovecotTest {
};

TEST_F(ImapClientDovecot, SelectExamineCloseAgreeWithImaplib)
{
    // The server helper takes the encoded mailbox name; the client under test is later given the
    // same name in UTF-8.
    ASSERT_TRUE(m_server->createMailbox("Entw&APw-rfe"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(m_server->addMessage("Entw&APw-rfe", "Subject: draft " + std::to_string(i) + "\r\n\r\nbody\r\n"));
    // Fetched once, after the messages are in, and compared with both rounds below. Nothing in the
    // loop adds mail, so the numbers hold.
    std::string ref = vorn_test::imaplibReference(
        *m_server, {"[\"status\", \"Entw&APw-rfe\", \"(MESSAGES UIDNEXT UIDVALIDITY)\"]"});
    ASSERT_FALSE(ref.empty());

    for (bool tls : {false, true}) {
        LogNull rootLog;
        vorntest::TrustedRootScope roots(m_server->certPath(), rootLog);
        ClsRef<ClsImap> imap;
        imap->put_Ssl(tls);
        // AutoFix may change the TLS settings by port number; off, the value of put_Ssl is used as
        // set.
        imap->put_AutoFix(false);
        ASSERT_TRUE(connectLocal(imap.p, tls ? m_server->imapsPort() : m_server->imapPort())) << lastError(imap.p);
        // A refused login must leave the connection usable, since the right password is tried next
        // without a new Connect.
        EXPECT_FALSE(login(imap.p, m_server->user(), "wrong"));
        EXPECT_FALSE(imap->IsLoggedIn());
        ASSERT_TRUE(login(imap.p, m_server->user(), m_server->password())) << lastError(imap.p);
        EXPECT_EQ(str(&ClsImap::get_LoggedInUser, imap.p), m_server->user());
        XString name("Entw\xc3\xbcrfe");
        ASSERT_TRUE(imap->ExamineMailbox(name, nullptr)) << lastError(imap.p);
        EXPECT_EQ(imap->get_NumMessages(), 3);
        std::string uidNext = "UIDNEXT " + std::to_string(imap->get_UidNext());
        std::string uidValidity = "UIDVALIDITY " + std::to_string(imap->get_UidValidity());
        EXPECT_NE(ref.find(uidNext), std::string::npos) << ref;
        EXPECT_NE(ref.find(uidValidity), std::string::npos) << ref;
        EXPECT_NE(ref.find("MESSAGES 3"), std::string::npos) << ref;
        // Closing clears the selection but keeps the login, which the commands that follow depend
        // on.
        EXPECT_TRUE(imap->CloseMailbox(name, nullptr)) << lastError(imap.p);
        EXPECT_EQ(str(&ClsImap::get_SelectedMailbox, imap.p), "");
        XString none("NoSuchBox");
        EXPECT_FALSE(imap->SelectMailbox(none, nullptr));
        EXPECT_NE(lastError(imap.p).find("imapSelectResponse"), std::string::npos);
        XString caps;
        EXPECT_TRUE(imap->Capability(caps, nullptr));
        EXPECT_NE(std::string(caps.getUtf8()).find("IMAP4rev1"), std::string::npos);
        EXPECT_TRUE(imap->Noop(nullptr));
        EXPECT_TRUE(imap->Logout(nullptr));
        EXPECT_FALSE(imap->IsLoggedIn());
        // Logout has already ended the login; Disconnect must still succeed after it.
        EXPECT_TRUE(imap->Disconnect(nullptr));
        EXPECT_FALSE(imap->IsConnected());
    }
}

TEST_F(ImapClientDovecot, StartTlsAndCramMd5)
{
    LogNull rootLog;
    vorntest::TrustedRootScope roots(m_server->certPath(), rootLog);
    ClsRef<ClsImap> imap;
    imap->put_StartTls(true);
    XString cram("CRAM-MD5");
    imap->put_AuthMethod(cram);
    // Set before Connect, because the STARTTLS exchange looked for below happens while connecting.
    imap->put_KeepSessionLog(true);
    ASSERT_TRUE(connectLocal(imap.p, m_server->imapPort())) << lastError(imap.p);
    ASSERT_TRUE(login(imap.p, m_server->user(), m_server->password())) << lastError(imap.p);
    EXPECT_TRUE(select(imap.p, "INBOX")) << lastError(imap.p);
    std::string session = str(&ClsImap::get_SessionLog, imap.p);
    // CRAM-MD5 sends a digest keyed with the password, so the password itself has no place in the
    // session text.
    EXPECT_EQ(session.find(m_server->password()), std::string::npos);
    EXPECT_NE(session.find("STARTTLS"), std::string::npos);
}
