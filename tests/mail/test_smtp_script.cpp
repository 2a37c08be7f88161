// The SMTP client against the scripted server: what it sends, byte for
// byte, and how it meets refusals, stalls, dropped connections and
// malformed replies.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "core/DataBuffer.h"
#include "frame/ProgressEvent.h"

using namespace vorn_test;

namespace {

const char kGreeting[] = "S 220 mail.vorn.test ESMTP\n";

class SmtpScript : public ::testing::Test {
protected:
    SmtpScript() : mm(ClsMailMan::createNewCls()) {}

    void start(const std::string& transcript, int readTimeoutSeconds = 3)
    {
        ASSERT_TRUE(peer.start(transcript));
        localMailMan(*mm, peer.port(), 0, readTimeoutSeconds);
    }
    bool sendMime(const std::string& from, const std::string& to, const std::string& mime)
    {
        Xs f(from), t(to), m(mime);
        return mm->SendMime(f, t, m, nullptr);
    }
    std::string linesText()
    {
        std::string out;
        for (const std::string& l : peer.lines())
            out += l;
        return out;
    }

    ScriptPeer peer;
    ClsRef<ClsMailMan> mm;
};

// A plain transaction, one command at a time.
std::string plainTransaction(const std::string& ehloReply, int rcpts = 1)
{
    std::string t = kGreeting;
    t += "C\nS " + ehloReply + "\nC\nS 250 OK\n";
    for (int i = 0; i < rcpts; i++)
        t += "C\nS 250 OK\n";
    t += "C\nS 354 go ahead\nD\nS 250 queued\n";
    return t;
}

const char kMime[] = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: hi\r\n\r\nline one\r\n.dot line\r\n";

}  // namespace

TEST_F(SmtpScript, DataEndingInCrlfGetsNoExtraEmptyLine)
{
    start(plainTransaction("250 mail.vorn.test") + "--\n" + plainTransaction("250 mail.vorn.test"));
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    // The first CRLF of CRLF "." CRLF is the data's own; dot-stuffing doubles
    // the leading dot.
    std::vector<std::string> data = peer.data();
    ASSERT_EQ(data.size(), 1u);
    std::string want = kMime;
    want.replace(want.find("\r\n.dot") + 2, 1, "..");
    EXPECT_EQ(data[0], want);

    // Data without a final CRLF gets the whole CRLF "." CRLF.
    mm->CloseSmtpConnection(nullptr);
    std::string noCrlf = "Subject: x\r\n\r\nno line end";
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", noCrlf)) << lastError(*mm);
    data = peer.data();
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1], noCrlf + "\r\n");
}

TEST_F(SmtpScript, EhloExtensionsStartEmptyOnEveryConnection)
{
    // The first server offers PIPELINING and DSN; the second neither, so the
    // second transaction goes one command at a time without DSN parameters.
    std::string first = kGreeting;
    first += "C\nS 250-mail.vorn.test\\r\\n250-PIPELINING\\r\\n250 DSN\n"
             "C 3\nS 250 OK\\r\\n250 OK\\r\\n354 go ahead\nD\nS 250 queued\nC\nS 221 bye\n";
    start(first + "--\n" + plainTransaction("250 other.vorn.test"));
    Xs notify("SUCCESS,FAILURE"), ret("HDRS");
    mm->put_DsnNotify(notify);
    mm->put_DsnRet(ret);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    ASSERT_TRUE(mm->CloseSmtpConnection(nullptr));
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);

    std::vector<std::string> mail, rcpt;
    for (const ScriptPeer::Item& i : peer.items()) {
        if (i.data)
            continue;
        if (i.bytes.compare(0, 10, "MAIL FROM:") == 0)
            mail.push_back(i.bytes);
        if (i.bytes.compare(0, 8, "RCPT TO:") == 0)
            rcpt.push_back(i.bytes);
    }
    ASSERT_EQ(mail.size(), 2u);
    ASSERT_EQ(rcpt.size(), 2u);
    EXPECT_EQ(mail[0], "MAIL FROM:<a@vorn.test> RET=HDRS\r\n");
    EXPECT_EQ(rcpt[0], "RCPT TO:<b@vorn.test> NOTIFY=SUCCESS,FAILURE\r\n");
    EXPECT_EQ(mail[1], "MAIL FROM:<a@vorn.test>\r\n");
    EXPECT_EQ(rcpt[1], "RCPT TO:<b@vorn.test>\r\n");
}

TEST_F(SmtpScript, FirstEhloLineNamesTheServerNotAnExtension)
{
    // A server whose name reads like a keyword offers nothing by it.
    start(plainTransaction("250-DSN greets client.vorn.test\\r\\n250 PIPELINING-NOT"));
    Xs ret("FULL");
    mm->put_DsnRet(ret);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    EXPECT_TRUE(peer.sawLine("MAIL FROM:<a@vorn.test>\r\n"));
    EXPECT_FALSE(peer.sawLine("MAIL FROM:<a@vorn.test> RET"));
}

TEST_F(SmtpScript, ConnectionDroppedBeforeEndOfDataReplyFails)
{
    std::string t = kGreeting;
    t += "C\nS 250 mail.vorn.test\nC\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nX\n";
    start(t);
    EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", kMime));
    std::string log = lastError(*mm);
    EXPECT_NE(log.find("did not confirm the message"), std::string::npos) << log;
    EXPECT_EQ(failReason(*mm), "ConnectionLost");
    EXPECT_EQ(peer.data().size(), 1u);
}

TEST_F(SmtpScript, EndOfDataRefusedFails)
{
    std::string t = kGreeting;
    t += "C\nS 250 mail.vorn.test\nC\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 554 5.6.0 content rejected\n";
    start(t);
    EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", kMime));
    EXPECT_EQ(failReason(*mm), "DataFailure");
    EXPECT_EQ(mm->get_LastSmtpStatus(), 554);
}

TEST_F(SmtpScript, PipeliningWhenOffered)
{
    // The script reads MAIL, both RCPTs and DATA before it answers any: a
    // client waiting for the MAIL reply would time out.
    std::string t = kGreeting;
    t += "C\nS 250-mail.vorn.test\\r\\n250 PIPELINING\n"
         "C 4\nS 250 OK\\r\\n250 OK\\r\\n550 5.1.1 no such user\\r\\n354 go ahead\nD\nS 250 queued\n";
    start(t);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test, nobody@vorn.test", kMime)) << lastError(*mm);
    EXPECT_EQ(arrayText(mm->GetBadEmailAddrs()), "nobody@vorn.test");
    EXPECT_EQ(arrayText(mm->GetSentToEmailAddrs()), "b@vorn.test");
}

TEST_F(SmtpScript, RecipientRefusals)
{
    struct Case {
        const char* name;
        bool allOrNone;
        const char* replies[2];
        bool ok;
        const char* reason;
    } cases[] = {
        {"one refused", false, {"250 OK", "550 no"}, true, "Success"},
        {"one refused, all or none", true, {"250 OK", "550 no"}, false, "SomeBadRecipients"},
        {"all refused", false, {"550 no", "553 no"}, false, "NoValidRecipients"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer p;
        std::string t = kGreeting;
        t += "C\nS 250 mail.vorn.test\nC\nS 250 OK\n";
        t += std::string("C\nS ") + c.replies[0] + "\nC\nS " + c.replies[1] + "\n";
        if (c.ok)
            t += "C\nS 354 go ahead\nD\nS 250 queued\n";
        else
            t += "C\nS 250 reset\n";
        ASSERT_TRUE(p.start(t));
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        localMailMan(*m, p.port());
        m->put_AllOrNone(c.allOrNone);
        Xs f("a@vorn.test"), to("b@vorn.test, c@vorn.test"), mime(kMime);
        EXPECT_EQ(m->SendMime(f, to, mime, nullptr), c.ok) << lastError(*m);
        EXPECT_EQ(failReason(*m), c.reason);
        if (!c.ok) {
            EXPECT_TRUE(p.sawLine("RSET\r\n"));
        }
        EXPECT_EQ(p.data().size(), c.ok ? 1u : 0u);
    }
}

TEST_F(SmtpScript, BadServerReplies)
{
    struct Case {
        const char* name;
        const char* transcript;
        const char* reason;
        const char* logged;
    } cases[] = {
        {"greeting refused", "S 554 go away\nC\n--\nS 554 go away\nC\n", "Failed", "Failed SMTP greeting"},
        {"not SMTP", "S hello there\nW 200\n--\nS hello there\nW 200\n", "Failed", "Unrecognized response"},
        {"stalled greeting", "W 4000\n--\nW 4000\n", "Timeout", "Failed to get initial SMTP response"},
        {"EHLO and HELO refused", "S 220 hi\nC\nS 500 what\nC\nS 501 no\n", "GreetingError", "Non-success EHLO"},
        {"MAIL refused", "S 220 hi\nC\nS 250 hi\nC\nS 553 sender refused\nC\nS 250 reset\n", "FromFailure", ""},
        {"DATA refused", "S 220 hi\nC\nS 250 hi\nC\nS 250 OK\nC\nS 250 OK\nC\nS 451 later\nC\nS 250 reset\n",
         "DataFailure", "Non-success DATA response"},
        {"dropped after MAIL", "S 220 hi\nC\nS 250 hi\nC\nX\n", "ConnectionLost", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptPeer p;
        ASSERT_TRUE(p.start(c.transcript));
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        localMailMan(*m, p.port(), 0, 1);
        Xs f("a@vorn.test"), to("b@vorn.test"), mime(kMime);
        EXPECT_FALSE(m->SendMime(f, to, mime, nullptr));
        EXPECT_EQ(failReason(*m), c.reason);
        std::string log = lastError(*m);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_TRUE(p.data().empty());
    }
}

TEST_F(SmtpScript, BccTravelsInTheEnvelopeOnly)
{
    std::string mime =
        "From: a@vorn.test\r\nTo: b@vorn.test\r\nBcc: hidden@vorn.test\r\nSubject: s\r\n\r\nbody\r\n";
    std::string t = plainTransaction("250 mail.vorn.test", 2);
    start(t + "--\n" + plainTransaction("250 mail.vorn.test", 2));
    ClsRef<ClsEmail> e(emailFromMime(mime));
    ASSERT_TRUE(e.p);
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    EXPECT_TRUE(peer.sawLine("RCPT TO:<hidden@vorn.test>\r\n"));
    ASSERT_EQ(peer.data().size(), 1u);
    EXPECT_EQ(peer.data()[0].find("Bcc:"), std::string::npos) << peer.data()[0];
    EXPECT_EQ(peer.data()[0].find("hidden@"), std::string::npos) << peer.data()[0];
    // The e-mail object itself keeps its Bcc.
    XString bcc;
    Xs name("Bcc");
    EXPECT_TRUE(e->GetHeaderField(name, bcc));
    EXPECT_STREQ(bcc.getUtf8(), "hidden@vorn.test");

    // Asked for through VNX-Bcc, the field is written.
    mm->CloseSmtpConnection(nullptr);
    Xs vnx("VNX-Bcc"), val("shown@vorn.test");
    e->AddHeaderField(vnx, val);
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    ASSERT_EQ(peer.data().size(), 2u);
    EXPECT_NE(peer.data()[1].find("Bcc: shown@vorn.test\r\n"), std::string::npos) << peer.data()[1];
    EXPECT_EQ(peer.data()[1].find("VNX-Bcc"), std::string::npos);
}

TEST_F(SmtpScript, AuthMethodNoneReusesTheConnection)
{
    std::string t = plainTransaction("250-mail.vorn.test\\r\\n250 AUTH PLAIN LOGIN");
    t += "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    start(t);
    Xs user("user"), pw("secret"), none("NONE");
    mm->put_SmtpUsername(user);
    mm->put_SmtpPassword(pw);
    mm->put_SmtpAuthMethod(none);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    EXPECT_EQ(peer.connections(), 1);
    EXPECT_EQ(peer.data().size(), 2u);
    EXPECT_FALSE(peer.sawLine("AUTH"));
}

TEST_F(SmtpScript, CredentialsNeverReachTheSessionLog)
{
    std::string t = kGreeting;
    t += "C\nS 250-mail.vorn.test\\r\\n250 AUTH LOGIN\nC\nS 334 VXNlcm5hbWU6\nC\nS 334 UGFzc3dvcmQ6\nC\n"
         "S 235 ok\n";
    start(t);
    Xs user("user"), pw("s3cr3t-pw");
    mm->put_SmtpUsername(user);
    mm->put_SmtpPassword(pw);
    ASSERT_TRUE(mm->SmtpConnect(nullptr)) << lastError(*mm);
    ASSERT_TRUE(mm->SmtpAuthenticate(nullptr)) << lastError(*mm);
    EXPECT_TRUE(peer.sawLine("AUTH LOGIN\r\n"));
    EXPECT_TRUE(peer.sawLine("dXNlcg==\r\n"));
    EXPECT_TRUE(peer.sawLine("czNjcjN0LXB3\r\n"));
    XString session;
    mm->get_SmtpSessionLog(session);
    std::string s = session.getUtf8();
    EXPECT_EQ(s.find("czNjcjN0LXB3"), std::string::npos) << s;
    EXPECT_NE(s.find("{PasswordOrCredentials}"), std::string::npos) << s;
    EXPECT_EQ(lastError(*mm).find("czNjcjN0LXB3"), std::string::npos);
}

TEST_F(SmtpScript, AddressesThatWouldBreakTheCommandLineAreRefused)
{
    start(std::string(kGreeting) + "C\nS 250 mail.vorn.test\nC\nS 250 OK\nW 300\n");
    EXPECT_FALSE(sendMime("a@vorn.test>\r\nRCPT TO:<x@evil.test", "b@vorn.test", kMime));
    EXPECT_FALSE(peer.sawLine("RCPT TO:<x@evil.test"));
    EXPECT_EQ(failReason(*mm), "NoFrom");
}

namespace {

// Aborts once the end-of-data line has gone out.
class AbortAfterTerminator : public ProgressEvent {
public:
    bool terminatorSent = false;
    void pevProgressInfo(const char* name, const char* value) override
    {
        if (std::string(name) == "SmtpCmdSent" && std::string(value).find(".<CRLF>") == 0)
            terminatorSent = true;
    }
    void pevAbortCheck(bool& abort) override { abort = terminatorSent; }
    void pevPercentDone(int, bool& abort) override { abort = terminatorSent; }
};

}  // namespace

TEST_F(SmtpScript, AbortAfterTheTerminatorIsNotASuccess)
{
    // The server holds its end-of-data reply back; the application aborts
    // while the client waits for it.
    std::string script = kGreeting;
    script += "C\nS 250 mail.vorn.test\nC\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nW 2000\nS 250 queued\n";
    start(script);
    mm->m_heartbeatMs = 50;
    AbortAfterTerminator ev;
    Xs f("a@vorn.test"), t("b@vorn.test"), m(kMime);
    EXPECT_FALSE(mm->SendMime(f, t, m, &ev));
    EXPECT_TRUE(ev.terminatorSent);
    std::string log = lastError(*mm);
    EXPECT_NE(log.find("did not confirm the message"), std::string::npos) << log;
    EXPECT_EQ(failReason(*mm), "Aborted");
    EXPECT_EQ(peer.data().size(), 1u);
}

TEST_F(SmtpScript, NtlmLoginExchange)
{
    // A Type 2 challenge (NTLMSSP, domain "DOMAIN"), then the server takes
    // the Type 3 answer.
    const char kType2[] =
        "TlRMTVNTUAACAAAADAAMADAAAAA1goEAASNFZ4mrze8AAAAAAAAAAGIAYgA8AAAARABPAE0AQQBJAE4AAgAMAEQATwBNAEEASQBOAAEADABTAE"
        "UAUgBWAEUAUgAEABQAZABvAG0AYQBpAG4ALgBjAG8AbQADACIAcwBlAHIAdgBlAHIALgBkAG8AbQBhAGkAbgAuAGMAbwBtAAAAAAA=";
    std::string t = kGreeting;
    t += "C\nS 250-mail.vorn.test\\r\\n250 AUTH NTLM\nC\nS 334\nC\nS 334 " + std::string(kType2) + "\nC\nS 235 ok\n";
    start(t);
    Xs user("user"), pw("ntlm-secret"), domain("DOMAIN");
    mm->put_SmtpUsername(user);
    mm->put_SmtpPassword(pw);
    mm->put_SmtpLoginDomain(domain);
    ASSERT_TRUE(mm->SmtpConnect(nullptr)) << lastError(*mm);
    ASSERT_TRUE(mm->SmtpAuthenticate(nullptr)) << lastError(*mm);
    std::vector<std::string> lines = peer.lines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1], "AUTH NTLM\r\n");
    EXPECT_EQ(lines[2].compare(0, 16, "TlRMTVNTUAABAAAA"), 0) << lines[2];
    EXPECT_EQ(lines[3].compare(0, 16, "TlRMTVNTUAADAAAA"), 0) << lines[3];
    XString session;
    mm->get_SmtpSessionLog(session);
    EXPECT_EQ(std::string(session.getUtf8()).find(lines[3].substr(0, 40)), std::string::npos);
}

TEST_F(SmtpScript, RefusedStartTlsSendsNoCredentials)
{
    start(std::string(kGreeting) + "C\nS 250-mail.vorn.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\nC\nS 454 TLS not available\n"
                                   "W 300\n");
    Xs user("user"), pw("secret");
    mm->put_SmtpUsername(user);
    mm->put_SmtpPassword(pw);
    mm->put_StartTLS(true);
    EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", kMime));
    EXPECT_EQ(failReason(*mm), "StartTlsFailed");
    EXPECT_TRUE(peer.sawLine("STARTTLS\r\n"));
    EXPECT_FALSE(peer.sawLine("AUTH"));
    EXPECT_FALSE(peer.sawLine("MAIL"));
}

namespace {

// Aborts once the server has answered the first RCPT TO.
class AbortAfterRcpt : public ProgressEvent {
public:
    bool rcptSent = false;
    bool answered = false;
    void pevProgressInfo(const char* name, const char* value) override
    {
        if (std::string(name) == "SmtpCmdSent" && std::string(value).find("RCPT TO:") == 0)
            rcptSent = true;
        else if (rcptSent && std::string(name) == "SmtpCmdResp")
            answered = true;
    }
    void pevAbortCheck(bool& abort) override { abort = answered; }
    void pevPercentDone(int, bool& abort) override { abort = answered; }
};

}  // namespace

TEST_F(SmtpScript, TransactionLeftOpenIsResetBeforeTheNextOne)
{
    // The first send is aborted between RCPT TO and DATA; the connection
    // stays, and the next send resets the server's transaction first.
    std::string t = kGreeting;
    t += "C\nS 250 mail.vorn.test\nC\nS 250 OK\nC\nS 250 OK\n";
    t += "C\nS 250 reset\nC\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    start(t);
    AbortAfterRcpt ev;
    Xs f("a@vorn.test"), to("b@vorn.test"), m(kMime);
    EXPECT_FALSE(mm->SendMime(f, to, m, &ev));
    EXPECT_EQ(failReason(*mm), "Aborted");
    ASSERT_TRUE(mm->SendMime(f, to, m, nullptr)) << lastError(*mm);
    EXPECT_EQ(peer.connections(), 1);
    std::vector<std::string> lines = peer.lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], "RSET\r\n");
    EXPECT_EQ(lines[4], "MAIL FROM:<a@vorn.test>\r\n");
    EXPECT_EQ(peer.data().size(), 1u);
}

// A reply of very many lines logs its first 100 lines, how many it left
// out and its last line; a reply of a few lines is logged whole.
TEST_F(SmtpScript, LongReplyLogsItsFirstLinesOnly)
{
    start("M 250 220-greeting {n} xxxx\nS 220 ready\nC\n"
          "S 250-mail.vorn.test\nS 250-PIPELINING\nS 250 SIZE 1000\nC\nS 221 bye\n");
    mm->VerifySmtpConnection(nullptr);
    std::string log = lastError(*mm);
    size_t logged = 0;
    for (size_t at = log.find("SmtpCmdResp"); at != std::string::npos; at = log.find("SmtpCmdResp", at + 1))
        ++logged;
    EXPECT_NE(log.find("greeting 99 "), std::string::npos);
    EXPECT_EQ(log.find("greeting 100 "), std::string::npos);
    EXPECT_EQ(log.find("greeting 249 "), std::string::npos);
    EXPECT_NE(log.find("replyLinesNotLogged: 150"), std::string::npos);
    EXPECT_NE(log.find("SmtpCmdResp: 220 ready"), std::string::npos);
    for (const char* ehlo : {"250-mail.vorn.test", "250-PIPELINING", "250 SIZE 1000"})
        EXPECT_NE(log.find(std::string("SmtpCmdResp: ") + ehlo), std::string::npos) << ehlo;
    // 100 greeting lines, its last line and the three EHLO lines.
    EXPECT_EQ(logged, 104u);
}

// DATA carries every message with CRLF line ends and every line that
// begins with a dot stuffed, whatever line ends it used, so the end of data
// stands only at the real end; a message already in CRLF goes out
// unchanged but for the stuffing.
TEST_F(SmtpScript, DataEndsEveryLineInCrlfAndStuffsEveryDotLine)
{
    const std::vector<LineEndCase>& cases = lineEndCases();
    std::string t = std::string(kGreeting) + "C\nS 250 mail.vorn.test\n";
    for (size_t i = 0; i < cases.size() * 2; i++)
        t += "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    t += "C\nS 250 OK\n";
    start(t);
    for (const LineEndCase& c : cases) {
        Xs f("a@vorn.test"), to("b@vorn.test"), text(c.body);
        EXPECT_TRUE(mm->SendMime(f, to, text, nullptr)) << c.name << "\n" << lastError(*mm);
        DataBuffer bytes;
        bytes.append(c.body.data(), (unsigned)c.body.size());
        EXPECT_TRUE(mm->SendMimeBytes(f, to, bytes, nullptr)) << c.name << "\n" << lastError(*mm);
    }
    ASSERT_TRUE(mm->SmtpNoop(nullptr)) << lastError(*mm);
    EXPECT_EQ(peer.connections(), 1);
    std::vector<std::string> data = peer.data();
    ASSERT_EQ(data.size(), cases.size() * 2);
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(data[2 * i], cases[i].wire) << cases[i].name << " (SendMime)";
        EXPECT_EQ(data[2 * i + 1], cases[i].wire) << cases[i].name << " (SendMimeBytes)";
    }
    // Nothing of the messages was read as a command: the lines are the
    // three commands of each transaction and the closing NOOP.
    std::vector<std::string> lines = peer.lines();
    ASSERT_EQ(lines.size(), 1 + cases.size() * 2 * 3 + 1);
    for (size_t i = 0; i < cases.size() * 2; i++) {
        EXPECT_EQ(lines[1 + 3 * i], "MAIL FROM:<a@vorn.test>\r\n");
        EXPECT_EQ(lines[3 + 3 * i], "DATA\r\n");
    }
    EXPECT_EQ(lines.back(), "NOOP\r\n");
}

// A 4 MB message with bare line ends and a dot at every line start goes
// out whole: every line ended by CRLF and stuffed.
TEST_F(SmtpScript, BigMessageWithBareLineEnds)
{
    start(plainTransaction("250 mail.vorn.test"));
    std::string body = "Subject: big\n\n", want = "Subject: big\r\n\r\n";
    while (body.size() < 4u * 1024 * 1024) {
        body += ".line of text\n";
        want += "..line of text\r\n";
    }
    DataBuffer bytes;
    bytes.append(body.data(), (unsigned)body.size());
    Xs f("a@vorn.test"), to("b@vorn.test");
    ASSERT_TRUE(mm->SendMimeBytes(f, to, bytes, nullptr)) << lastError(*mm);
    std::vector<std::string> data = peer.data();
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].size(), want.size());
    EXPECT_TRUE(data[0] == want);
}

// DSN values become ESMTP parameters only as RFC 3461 defines them: NOTIFY
// and RET take their keywords alone, ENVID goes out as xtext. Anything
// else fails the send before MAIL FROM, with a log line.
TEST_F(SmtpScript, DsnValuesCannotAddParameters)
{
    struct Case {
        const char* name;
        const char* notify;
        const char* ret;
        const char* envid;
        const char* mail;  // null: refused, nothing sent
        const char* rcpt;
    };
    const std::vector<Case> cases = {
        {"plain values", "SUCCESS,FAILURE", "HDRS", "id-1", "MAIL FROM:<a@vorn.test> RET=HDRS ENVID=id-1\r\n",
         "RCPT TO:<b@vorn.test> NOTIFY=SUCCESS,FAILURE\r\n"},
        {"NEVER and FULL, any case", "never", "Full", "", "MAIL FROM:<a@vorn.test> RET=Full\r\n",
         "RCPT TO:<b@vorn.test> NOTIFY=never\r\n"},
        {"ENVID as xtext", "DELAY", "", "a+b=c d\xc3\xa9\r\nRCPT TO:<x@evil.test>",
         "MAIL FROM:<a@vorn.test> ENVID=a+2Bb+3Dc+20d+C3+A9+0D+0ARCPT+20TO:<x@evil.test>\r\n",
         "RCPT TO:<b@vorn.test> NOTIFY=DELAY\r\n"},
        {"NOTIFY with another parameter", "SUCCESS ORCPT=rfc822;x@evil.test", "", "", nullptr, nullptr},
        {"NOTIFY with a line break", "SUCCESS\r\nRCPT TO:<x@evil.test>", "", "", nullptr, nullptr},
        {"NEVER with others", "NEVER,SUCCESS", "", "", nullptr, nullptr},
        {"empty element", "SUCCESS,,FAILURE", "", "", nullptr, nullptr},
        {"trailing comma", "SUCCESS,", "", "", nullptr, nullptr},
        {"unknown keyword", "ALWAYS", "", "", nullptr, nullptr},
        {"RET with another parameter", "", "FULL ENVID=x", "", nullptr, nullptr},
        {"RET with a line break", "", "HDRS\r\nRSET", "", nullptr, nullptr},
    };
    std::string t = std::string(kGreeting) + "C\nS 250-mail.vorn.test\\r\\n250 DSN\n";
    for (const Case& c : cases)
        if (c.mail)
            t += "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    t += "C\nS 250 OK\n";
    start(t);
    std::vector<std::string> mail, rcpt;
    for (const Case& c : cases) {
        Xs notify(c.notify), ret(c.ret), envid(c.envid);
        mm->put_DsnNotify(notify);
        mm->put_DsnRet(ret);
        mm->put_DsnEnvid(envid);
        bool ok = sendMime("a@vorn.test", "b@vorn.test", kMime);
        EXPECT_EQ(ok, c.mail != nullptr) << c.name << "\n" << lastError(*mm);
        if (c.mail) {
            mail.push_back(c.mail);
            rcpt.push_back(c.rcpt);
        }
        else {
            std::string log = lastError(*mm);
            EXPECT_NE(log.find("refusing to send it"), std::string::npos) << c.name << "\n" << log;
        }
    }
    ASSERT_TRUE(mm->SmtpNoop(nullptr)) << lastError(*mm);
    std::vector<std::string> gotMail, gotRcpt;
    for (const std::string& l : peer.lines()) {
        if (l.compare(0, 5, "MAIL ") == 0)
            gotMail.push_back(l);
        if (l.compare(0, 5, "RCPT ") == 0)
            gotRcpt.push_back(l);
    }
    EXPECT_EQ(gotMail, mail);
    EXPECT_EQ(gotRcpt, rcpt);
    EXPECT_EQ(peer.lines().back(), "NOOP\r\n");
}

// The EHLO name is one word: a name holding a line break, a space or a
// control character fails the call before any connection is made, with a
// log line; a name with white space only around it goes out trimmed.
TEST_F(SmtpScript, HeloNameIsSentAsOneWordOrRefused)
{
    start(plainTransaction("250 mail.vorn.test"));
    for (const char* bad : {"h.example\r\nRCPT TO:<x@evil.test>", "h.example\nNOOP", "h.example\rNOOP",
                            "h.example RCPT", "h.example\x01", "h.\texample"}) {
        Xs name(bad);
        mm->put_HeloHostname(name);
        EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << bad;
        std::string log = lastError(*mm);
        EXPECT_NE(log.find("HeloHostname holds a space, line break or control character"), std::string::npos)
            << log;
        EXPECT_FALSE(mm->VerifySmtpConnection(nullptr)) << bad;
    }
    EXPECT_EQ(peer.connections(), 0);
    Xs name(" h.example \r\n");
    mm->put_HeloHostname(name);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    ASSERT_GE(peer.lines().size(), 1u);
    EXPECT_EQ(peer.lines()[0], "EHLO h.example\r\n");
}

// A reverse path with a line break is refused on every road that takes one
// from the caller, before MAIL FROM.
TEST_F(SmtpScript, SenderWithALineBreakIsRefused)
{
    start(std::string(kGreeting) + "C\nS 250 mail.vorn.test\nC\nS 250 OK\n");
    std::string dir = vorntest::makeTempDir("vn-smtp-from");
    std::string path = dir + "/list.txt";
    std::ofstream(path) << "b@vorn.test\n";
    for (const char* bad : {"a@vorn.test\r\nRCPT TO:<x@evil.test>", "a@vorn.test\nRSET", "a@vorn.test\rRSET"}) {
        Xs f(bad), to("b@vorn.test"), mime(kMime), file(path), subject("s"), body("b"), host("127.0.0.1");
        DataBuffer bytes;
        bytes.append(kMime, sizeof(kMime) - 1);
        EXPECT_FALSE(mm->SendMime(f, to, mime, nullptr)) << bad;
        EXPECT_NE(lastError(*mm).find("The reverse path holds a line break"), std::string::npos) << lastError(*mm);
        EXPECT_FALSE(mm->SendMimeBytes(f, to, bytes, nullptr)) << bad;
        EXPECT_NE(lastError(*mm).find("The reverse path holds a line break"), std::string::npos) << lastError(*mm);
        EXPECT_FALSE(mm->SendMimeToList(f, file, mime, nullptr)) << bad;
        EXPECT_NE(lastError(*mm).find("The reverse path holds a line break"), std::string::npos) << lastError(*mm);
        EXPECT_FALSE(mm->QuickSend(f, to, subject, body, host, nullptr)) << bad;
        EXPECT_NE(lastError(*mm).find("The sender holds a line break"), std::string::npos) << lastError(*mm);
    }
    Xs f("a@vorn.test"), to("b@vorn.test"), subject("Hi\r\nBcc: x@evil.test"), body("b"), host("127.0.0.1");
    EXPECT_FALSE(mm->QuickSend(f, to, subject, body, host, nullptr));
    EXPECT_NE(lastError(*mm).find("The subject holds a line break"), std::string::npos) << lastError(*mm);
    vorntest::removeTree(dir);
    ASSERT_TRUE(mm->SmtpNoop(nullptr)) << lastError(*mm);
    for (const std::string& l : peer.lines())
        EXPECT_NE(l.compare(0, 5, "MAIL "), 0) << l;
    EXPECT_TRUE(peer.data().empty());
}

// A path is one address: a space or control character outside a quoted
// local part, or an unterminated quote, refuses it before MAIL FROM; a
// quoted local part with a space goes out as written. An e-mail's bounce
// address with a line break is refused when it is set, so the send takes
// the From address, never two lines run together.
TEST_F(SmtpScript, ReversePathIsOneAddress)
{
    const std::string transaction = "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\n";
    start(std::string(kGreeting) + "C\nS 250 mail.vorn.test\n" + transaction + transaction + "C\nS 250 OK\n");
    for (const char* bad : {"a b@vorn.test", "a@vorn.test RCPT TO:x@evil.test", "a\t@vorn.test", "a\x7f@vorn.test",
                            "\"a b@vorn.test", "\"a\\\"@vorn.test"}) {
        EXPECT_FALSE(sendMime(bad, "b@vorn.test", kMime)) << bad;
        EXPECT_NE(lastError(*mm).find("The reverse path holds a line break, space, control character"),
                  std::string::npos)
            << bad << "\n" << lastError(*mm);
    }
    ClsRef<ClsEmail> e(emailFromMime("From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: s\r\n\r\nx\r\n"));
    ASSERT_TRUE(e.p);
    Xs bounce("a@vorn.test\r\nRCPT TO:<x@evil.test>");
    e->put_BounceAddress(bounce);
    XString kept;
    e->get_BounceAddress(kept);
    EXPECT_STREQ(kept.getUtf8(), "");
    EXPECT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    ASSERT_TRUE(sendMime("\"a b\"@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    ASSERT_TRUE(mm->SmtpNoop(nullptr)) << lastError(*mm);
    std::vector<std::string> mail;
    for (const std::string& l : peer.lines())
        if (l.compare(0, 5, "MAIL ") == 0)
            mail.push_back(l);
    EXPECT_EQ(mail, (std::vector<std::string>{"MAIL FROM:<a@vorn.test>\r\n", "MAIL FROM:<\"a b\"@vorn.test>\r\n"}));
    for (const std::string& l : peer.lines())
        EXPECT_EQ(l.find("evil"), std::string::npos) << l;
}
