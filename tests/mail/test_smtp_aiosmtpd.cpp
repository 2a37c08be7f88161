// The SMTP client against a real server (python's aiosmtpd on 127.0.0.1):
// plain, STARTTLS and implicit TLS, the logins the server checks, and the
// message bytes compared with what arrived.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "core/DataBuffer.h"
#include "TestPki.h"
#include "TrustedRootScope.h"

using namespace vorn_test;

namespace {

// --cert and --key of the test PKI's server certificate (with its
// intermediate); empty when openssl could not make the PKI.
std::vector<std::string> tlsArgs()
{
    if (!vorntest::TestPki::ok())
        return {};
    std::string chain = vorntest::TestPki::path("smtp-chain.pem");
    vorntest::runCommand("cat '" + vorntest::TestPki::path("server.pem") + "' '" + vorntest::TestPki::path("int.pem") +
                         "' > '" + chain + "'");
    return {"--cert", chain, "--key", vorntest::TestPki::path("server.key")};
}

class SmtpAiosmtpd : public ::testing::Test {
protected:
    SmtpAiosmtpd() : mm(ClsMailMan::createNewCls()) {}

    void SetUp() override
    {
        if (!haveAiosmtpd())
            GTEST_SKIP() << "python3-aiosmtpd is not installed";
        // The server's chain is verified against the test root alone.
        if (vorntest::TestPki::ok())
            roots.reset(new vorntest::TrustedRootScope(vorntest::TestPki::path("ca.pem"), rootLog));
    }
    // Starts the server with the arguments; TLS modes get the test PKI's
    // server certificate with its intermediate.
    void start(std::vector<std::string> args)
    {
        for (const std::string& a : args) {
            if (a == "starttls" || a == "implicit") {
                std::vector<std::string> tls = tlsArgs();
                ASSERT_FALSE(tls.empty());
                args.insert(args.end(), tls.begin(), tls.end());
                break;
            }
        }
        ASSERT_TRUE(server.start(args));
        localMailMan(*mm, server.port());
        Xs host("localhost");
        mm->put_SmtpHost(host);
    }
    void login(const char* method, const char* password = "secret")
    {
        Xs user("vorn"), pw(password), m(method);
        mm->put_SmtpUsername(user);
        mm->put_SmtpPassword(pw);
        mm->put_SmtpAuthMethod(m);
    }
    bool sendMime(const std::string& from, const std::string& to, const std::string& mime)
    {
        Xs f(from), t(to), m(mime);
        return mm->SendMime(f, t, m, nullptr);
    }

    LogNull rootLog;
    std::unique_ptr<vorntest::TrustedRootScope> roots;
    AiosmtpdPeer server;
    ClsRef<ClsMailMan> mm;
};

const char kMime[] =
    "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: hello\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=us-ascii\r\n\r\nfirst line\r\n.leading dot\r\n..two dots\r\n.\r\nlast\r\n";

}  // namespace

TEST_F(SmtpAiosmtpd, MessageArrivesByteForByte)
{
    start({});
    // A large body with dots at line starts and an empty last line.
    std::string big = "Subject: big\r\n\r\n";
    for (int i = 0; i < 20000; i++)
        big += (i % 7 == 0 ? ".line " : "line ") + std::to_string(i) + "\r\n";
    big += "\r\n";
    struct Case {
        const char* name;
        std::string mime;
    } cases[] = {{"dots", kMime}, {"big", big}, {"no final CRLF", "Subject: x\r\n\r\nend"}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", c.mime)) << lastError(*mm);
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(server.message(++n, got));
        std::string want = c.mime;
        if (want.size() < 2 || want.compare(want.size() - 2, 2, "\r\n") != 0)
            want += "\r\n";
        EXPECT_EQ(got.data, want);
        EXPECT_EQ(got.from, "a@vorn.test");
        EXPECT_EQ(got.rcpts, std::vector<std::string>{"b@vorn.test"});
    }
    EXPECT_EQ(mm->get_LastSmtpStatus(), 250);
}

// Every kind of line end, and bare ends of data followed by commands: the
// server stores each message whole, with CRLF line ends, as one message of
// the one envelope; nothing of it runs as a command.
TEST_F(SmtpAiosmtpd, LineEndsArriveAsCrlfAndNothingIsSmuggled)
{
    start({});
    const std::vector<LineEndCase>& cases = lineEndCases();
    int n = 0;
    for (const LineEndCase& c : cases) {
        Xs f("a@vorn.test"), to("b@vorn.test");
        DataBuffer bytes;
        bytes.append(c.body.data(), (unsigned)c.body.size());
        ASSERT_TRUE(mm->SendMimeBytes(f, to, bytes, nullptr)) << c.name << "\n" << lastError(*mm);
        ASSERT_EQ(server.count(), ++n) << c.name;
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(server.message(n, got));
        EXPECT_EQ(got.data, c.stored) << c.name;
        EXPECT_EQ(got.from, "a@vorn.test") << c.name;
        EXPECT_EQ(got.rcpts, std::vector<std::string>{"b@vorn.test"}) << c.name;
    }
    EXPECT_TRUE(mm->get_IsSmtpConnected());
}

TEST_F(SmtpAiosmtpd, EmailObjectSentWithEnvelopeAndFields)
{
    start({});
    ClsRef<ClsEmail> e(ClsEmail::createNewCls());
    Xs subject("Grüße"), from("Sender <a@vorn.test>"), body("one\r\n.two\r\nthree\r\n");
    e->put_Subject(subject);
    e->put_From(from);
    e->put_Body(body);
    Xs toName("B"), toAddr("b@vorn.test"), ccAddr("c@vorn.test"), bccAddr("d@vorn.test"), empty("");
    ASSERT_TRUE(e->AddTo(toName, toAddr));
    ASSERT_TRUE(e->AddCC(empty, ccAddr));
    ASSERT_TRUE(e->AddBcc(empty, bccAddr));
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);

    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    EXPECT_EQ(got.from, "a@vorn.test");
    EXPECT_EQ(got.rcpts, (std::vector<std::string>{"b@vorn.test", "c@vorn.test", "d@vorn.test"}));
    EXPECT_EQ(got.data.find("Bcc:"), std::string::npos) << got.data;
    EXPECT_NE(got.data.find("\r\nTo: B <b@vorn.test>\r\n"), std::string::npos) << got.data;
    EXPECT_NE(got.data.find("\r\nCc: c@vorn.test\r\n"), std::string::npos) << got.data;
    EXPECT_NE(got.data.find("Message-ID: <"), std::string::npos) << got.data;
    // The e-mail a mail reader makes of it has the same subject.
    ClsRef<ClsEmail> back(emailFromMime(got.data));
    ASSERT_TRUE(back.p);
    XString s;
    back->get_Subject(s);
    EXPECT_STREQ(s.getUtf8(), "Grüße");
    XString b;
    back->get_Body(b);
    EXPECT_STREQ(b.getUtf8(), "one\r\n.two\r\nthree\r\n");
}

// A loaded message whose To and Cc hold display names that spell
// addresses (quoted, encoded, in a comment) is sent to the mailboxes the
// fields name: RCPT TO never takes a display name's text. SendMime reads a
// recipient list the same way.
TEST_F(SmtpAiosmtpd, RcptToNamesTheParsedMailboxes)
{
    start({});
    const std::string mime =
        "From: Sender <a@vorn.test>\r\n"
        "To: =?utf-8?q?boss=40vorn.test?= <b@vorn.test>, \"c@vorn.test, evil@evil.test\" <d@vorn.test>\r\n"
        "Cc: (boss@vorn.test) e @ vorn.test, Team <@relay.test:f@vorn.test>\r\n"
        "Subject: recipients\r\nMIME-Version: 1.0\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    ClsRef<ClsEmail> e(emailFromMime(mime));
    ASSERT_TRUE(e.p);
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    EXPECT_EQ(got.from, "a@vorn.test");
    EXPECT_EQ(got.rcpts, (std::vector<std::string>{"b@vorn.test", "d@vorn.test", "e@vorn.test", "f@vorn.test"}));

    ASSERT_TRUE(sendMime("a@vorn.test", "\"x@evil.test\" <g@vorn.test>, =?utf-8?q?y=40evil.test?= <h@vorn.test>",
                         kMime))
        << lastError(*mm);
    ASSERT_TRUE(server.message(2, got));
    EXPECT_EQ(got.rcpts, (std::vector<std::string>{"g@vorn.test", "h@vorn.test"}));
}

TEST_F(SmtpAiosmtpd, PipelinedSendSortsRecipients)
{
    start({"--pipelining", "--refuse", "nobody@vorn.test"});
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test, nobody@vorn.test, c@vorn.test", kMime)) << lastError(*mm);
    XString session;
    mm->get_SmtpSessionLog(session);
    EXPECT_EQ(arrayText(mm->GetBadEmailAddrs()), "nobody@vorn.test");
    EXPECT_EQ(arrayText(mm->GetSentToEmailAddrs()), "b@vorn.test,c@vorn.test");
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    EXPECT_EQ(got.rcpts, (std::vector<std::string>{"b@vorn.test", "c@vorn.test"}));
}

TEST_F(SmtpAiosmtpd, NoDsnParametersWhenTheServerOffersNoDsn)
{
    start({});
    Xs notify("SUCCESS"), ret("HDRS"), envid("id-1");
    mm->put_DsnNotify(notify);
    mm->put_DsnRet(ret);
    mm->put_DsnEnvid(envid);
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    // aiosmtpd offers SIZE (RFC 1870), so MAIL FROM carries the size of
    // what it stored, and nothing else.
    EXPECT_EQ(got.options, "SIZE=" + std::to_string(got.data.size()));
    EXPECT_FALSE(mm->IsSmtpDsnCapable(nullptr));
    // A value that is no DSN value fails the send on any server.
    Xs bad("SUCCESS ORCPT=rfc822;x@evil.test");
    mm->put_DsnNotify(bad);
    EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", kMime));
    EXPECT_NE(lastError(*mm).find("DsnNotify must be NEVER"), std::string::npos) << lastError(*mm);
    EXPECT_EQ(server.count(), 1);
}

TEST_F(SmtpAiosmtpd, LoginsTheServerChecks)
{
    struct Case {
        const char* name;
        const char* mode;
        const char* method;
        const char* password;
        bool ok;
    } cases[] = {
        {"PLAIN over STARTTLS", "starttls", "PLAIN", "secret", true},
        {"LOGIN over STARTTLS", "starttls", "LOGIN", "secret", true},
        {"CRAM-MD5 over STARTTLS", "starttls", "CRAM-MD5", "secret", true},
        {"LOGIN over implicit TLS", "implicit", "LOGIN", "secret", true},
        {"CRAM-MD5 in the clear", "plain", "CRAM-MD5", "secret", true},
        {"wrong PLAIN password", "starttls", "PLAIN", "wrong", false},
        {"wrong CRAM-MD5 password", "plain", "CRAM-MD5", "wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiosmtpdPeer peer;
        std::vector<std::string> args = {"--tls-mode", c.mode, "--auth"};
        if (std::string(c.mode) != "plain") {
            std::vector<std::string> tls = tlsArgs();
            ASSERT_FALSE(tls.empty());
            args.insert(args.end(), tls.begin(), tls.end());
        }
        ASSERT_TRUE(peer.start(args));
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        localMailMan(*m, peer.port());
        Xs host("localhost"), user("vorn"), pw(c.password), method(c.method);
        m->put_SmtpHost(host);
        m->put_SmtpUsername(user);
        m->put_SmtpPassword(pw);
        m->put_SmtpAuthMethod(method);
        m->put_StartTLS(std::string(c.mode) == "starttls");
        m->put_SmtpSsl(std::string(c.mode) == "implicit");
        Xs f("a@vorn.test"), to("b@vorn.test"), mime(kMime);
        EXPECT_EQ(m->SendMime(f, to, mime, nullptr), c.ok) << lastError(*m);
        EXPECT_EQ(peer.count(), c.ok ? 1 : 0);
        if (c.ok) {
            AiosmtpdPeer::Message got;
            ASSERT_TRUE(peer.message(1, got));
            EXPECT_EQ(got.data, kMime);
        }
        else {
            EXPECT_EQ(failReason(*m), "AuthFailure");
        }
        XString session;
        m->get_SmtpSessionLog(session);
        EXPECT_EQ(std::string(session.getUtf8()).find("c2VjcmV0"), std::string::npos);
    }
}

TEST_F(SmtpAiosmtpd, UpgradesToTlsWhenTheServerDemandsIt)
{
    // StartTLS is off, but the server takes no credentials in the clear:
    // the client upgrades once and logs in over TLS.
    start({"--tls-mode", "starttls", "--auth"});
    login("LOGIN");
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    EXPECT_EQ(server.count(), 1);
    XString session;
    mm->get_SmtpSessionLog(session);
    EXPECT_NE(std::string(session.getUtf8()).find("STARTTLS"), std::string::npos);
}

TEST_F(SmtpAiosmtpd, OneConnectionForSeveralSends)
{
    start({});
    ASSERT_TRUE(mm->OpenSmtpConnection(nullptr)) << lastError(*mm);
    EXPECT_TRUE(mm->get_IsSmtpConnected());
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", kMime)) << lastError(*mm);
    EXPECT_TRUE(mm->SmtpNoop(nullptr));
    EXPECT_TRUE(mm->SmtpReset(nullptr));
    XString session;
    mm->get_SmtpSessionLog(session);
    std::string s = session.getUtf8();
    size_t ehlo = 0;
    for (size_t p = s.find("EHLO "); p != std::string::npos; p = s.find("EHLO ", p + 1))
        ehlo++;
    EXPECT_EQ(ehlo, 1u) << s;
    EXPECT_EQ(server.count(), 3);
    EXPECT_TRUE(mm->CloseSmtpConnection(nullptr));
    EXPECT_FALSE(mm->get_IsSmtpConnected());
}

// What the faces document: SendEmail leaves the connection open, the
// session log keeps up to 2,500 bytes of every message sent on it, and
// only ClearSmtpSessionLog or a new connection empties it.
TEST_F(SmtpAiosmtpd, SessionLogKeepsEveryMessageUntilClearedOrReconnected)
{
    start({});
    std::string big = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: big\r\n\r\n";
    for (int i = 0; i < 40; i++)
        big += std::string(78, 'x') + "\r\n";
    ClsRef<ClsEmail> e(emailFromMime(big));
    ASSERT_TRUE(e.p);
    auto sessionLog = [&]() {
        XString s;
        mm->get_SmtpSessionLog(s);
        return std::string(s.getUtf8());
    };
    auto count = [](const std::string& hay, const std::string& needle) {
        size_t n = 0;
        for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
            n++;
        return n;
    };
    for (int i = 0; i < 3; i++)
        ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    EXPECT_TRUE(mm->get_IsSmtpConnected());
    std::string log = sessionLog();
    EXPECT_EQ(count(log, "Subject: big"), 3u);
    EXPECT_EQ(count(log, "\n...\n"), 3u) << "each message cut at 2,500 bytes";
    EXPECT_LT(log.size(), 3u * 3000u);
    EXPECT_TRUE(mm->CloseSmtpConnection(nullptr));
    EXPECT_FALSE(mm->get_IsSmtpConnected());
    EXPECT_EQ(count(sessionLog(), "Subject: big"), 3u) << "closing keeps the log";
    mm->ClearSmtpSessionLog();
    EXPECT_EQ(sessionLog(), "");
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    ASSERT_TRUE(mm->CloseSmtpConnection(nullptr));
    ASSERT_TRUE(mm->SendEmail(*e, nullptr)) << lastError(*mm);
    EXPECT_EQ(count(sessionLog(), "Subject: big"), 1u) << "a new connection starts a new log";
    EXPECT_EQ(server.count(), 5);
}

TEST_F(SmtpAiosmtpd, VerifyLoginAndConnection)
{
    start({"--auth"});
    EXPECT_TRUE(mm->VerifySmtpConnection(nullptr)) << lastError(*mm);
    login("PLAIN", "wrong");
    EXPECT_FALSE(mm->VerifySmtpLogin(nullptr));
    login("PLAIN");
    EXPECT_TRUE(mm->VerifySmtpLogin(nullptr)) << lastError(*mm);
}

TEST_F(SmtpAiosmtpd, DistributionListsAndQuickSend)
{
    start({});
    ClsRef<ClsEmail> e(emailFromMime("From: a@vorn.test\r\nSubject: to the list\r\n\r\nlist body\r\n"));
    ASSERT_TRUE(e.p);
    ClsRef<ClsStringArray> list(ClsStringArray::createNewCls());
    for (const char* a : {"one@vorn.test", "two@vorn.test", "three@vorn.test"}) {
        Xs x(a);
        list->Append(x);
    }
    // One transaction per address: nobody sees the others.
    ASSERT_TRUE(mm->SendToDistributionList(*e, *list, nullptr)) << lastError(*mm);
    ASSERT_EQ(server.count(), 3);
    for (int i = 1; i <= 3; i++) {
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(server.message(i, got));
        ASSERT_EQ(got.rcpts.size(), 1u);
        EXPECT_EQ(got.data.find("one@vorn.test, two"), std::string::npos);
    }
    // A list file for MIME text: its addresses go in batches of up to 100
    // recipients a transaction.
    std::string dir = vorntest::makeTempDir("vn-distlist");
    std::string path = dir + "/list.txt";
    std::ofstream(path) << "x@vorn.test\ny@vorn.test\n";
    Xs from("a@vorn.test"), file(path), mime(kMime);
    ASSERT_TRUE(mm->SendMimeToList(from, file, mime, nullptr)) << lastError(*mm);
    vorntest::removeTree(dir);
    ASSERT_EQ(server.count(), 4);
    AiosmtpdPeer::Message batch;
    ASSERT_TRUE(server.message(4, batch));
    EXPECT_EQ(batch.rcpts, (std::vector<std::string>{"x@vorn.test", "y@vorn.test"}));
    EXPECT_EQ(batch.data, kMime);

    Xs qf("q@vorn.test"), qt("r@vorn.test"), subject("quick"), body("quick body");
    ClsRef<ClsMailMan> quick(ClsMailMan::createNewCls());
    quick->put_SmtpPort(server.port());
    Xs host("127.0.0.1");
    EXPECT_TRUE(quick->QuickSend(qf, qt, subject, body, host, nullptr)) << lastError(*quick);
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(5, got));
    EXPECT_EQ(got.rcpts, std::vector<std::string>{"r@vorn.test"});
    EXPECT_NE(got.data.find("quick body"), std::string::npos);
}

TEST_F(SmtpAiosmtpd, SendAfterARefusedRecipientWorksOnTheSameConnection)
{
    // The first send of each case fails on its recipients; the second, on
    // the same connection, must not meet "503 nested MAIL command".
    struct Case {
        const char* name;
        bool pipelining;
        bool allOrNone;
        bool emailObject;
        const char* refusedSend;
        bool mailSent;  // the failed send opened a transaction
    } cases[] = {
        {"only recipient refused", false, false, false, "nobody@vorn.test", true},
        {"only recipient refused, pipelined", true, false, false, "nobody@vorn.test", true},
        {"only recipient refused, e-mail object", false, false, true, "nobody@vorn.test", true},
        {"one of two refused, all or none", false, true, false, "b@vorn.test, nobody@vorn.test", true},
        {"one of two refused, all or none, pipelined", true, true, false, "b@vorn.test, nobody@vorn.test", true},
        {"address with a line break, e-mail object", false, false, true, "b@vorn.test>\r\nRSET", false},
        {"address with a line break, pipelined", true, false, true, "b@vorn.test>\r\nRSET", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AiosmtpdPeer peer;
        std::vector<std::string> args = {"--refuse", "nobody@vorn.test"};
        if (c.pipelining)
            args.push_back("--pipelining");
        ASSERT_TRUE(peer.start(args));
        ClsRef<ClsMailMan> m(ClsMailMan::createNewCls());
        localMailMan(*m, peer.port());
        m->put_AllOrNone(c.allOrNone);
        ASSERT_TRUE(m->OpenSmtpConnection(nullptr)) << lastError(*m);
        Xs from("a@vorn.test"), refused(c.refusedSend), mime(kMime);
        if (c.emailObject) {
            ClsRef<ClsEmail> e(ClsEmail::createNewCls());
            Xs empty(""), subject("refused"), body("body\r\n");
            e->put_From(from);
            e->put_Subject(subject);
            e->put_Body(body);
            // The e-mail object refuses an address with a line break itself;
            // the send then has no recipient and fails as well.
            EXPECT_EQ(e->AddTo(empty, refused), std::string(c.refusedSend).find('\r') == std::string::npos);
            EXPECT_FALSE(m->SendEmail(*e, nullptr));
        }
        else {
            EXPECT_FALSE(m->SendMime(from, refused, mime, nullptr));
            EXPECT_EQ(arrayText(m->GetBadEmailAddrs()), "nobody@vorn.test");
        }
        EXPECT_TRUE(m->get_IsSmtpConnected());
        ClsRef<ClsEmail> good(emailFromMime(kMime));
        ASSERT_TRUE(good.p);
        ASSERT_TRUE(m->SendEmail(*good, nullptr)) << lastError(*m);
        ASSERT_EQ(peer.count(), 1);
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(peer.message(1, got));
        EXPECT_EQ(got.rcpts, std::vector<std::string>{"b@vorn.test"});

        XString session;
        m->get_SmtpSessionLog(session);
        std::string s = session.getUtf8();
        EXPECT_EQ(s.find("nested MAIL"), std::string::npos) << s;
        size_t first = s.find("MAIL FROM:"), last = s.rfind("MAIL FROM:");
        ASSERT_NE(first, std::string::npos) << s;
        if (c.mailSent) {
            EXPECT_NE(first, last) << s;
            EXPECT_NE(s.find("RSET", first), std::string::npos) << s;
            EXPECT_LT(s.find("RSET", first), last) << s;
        }
        else {
            // The client refused the address before anything went out.
            EXPECT_EQ(first, last) << s;
            EXPECT_EQ(s.find("RCPT TO:<b@vorn.test>\r\n"), std::string::npos);
        }
    }
}

// aiosmtpd names a SIZE limit and refuses larger messages itself: a message
// over it is not offered at all, one within it arrives with the size
// declared in MAIL FROM equal to what the server stored.
TEST_F(SmtpAiosmtpd, SizeLimitIsKeptBeforeMail)
{
    start({"--size-limit", "1000"});
    std::string big = "Subject: big\r\n\r\n";
    while (big.size() < 5000)
        big += ".a line that begins with a dot\r\n";
    EXPECT_FALSE(sendMime("a@vorn.test", "b@vorn.test", big));
    EXPECT_EQ(failReason(*mm), "DataFailure");
    EXPECT_NE(lastError(*mm).find("bytes is larger than the 1000 bytes the SMTP server takes"), std::string::npos)
        << lastError(*mm);
    XString session;
    mm->get_SmtpSessionLog(session);
    EXPECT_EQ(std::string(session.getUtf8()).find("MAIL FROM"), std::string::npos) << session.getUtf8();
    std::string small = "Subject: small\r\n\r\n..two dots\r\n.one\r\nend";
    ASSERT_TRUE(sendMime("a@vorn.test", "b@vorn.test", small)) << lastError(*mm);
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(server.message(1, got));
    EXPECT_EQ(got.data, small + "\r\n");
    EXPECT_EQ(got.options, "SIZE=" + std::to_string(got.data.size()));
    EXPECT_EQ(server.count(), 1);
}
