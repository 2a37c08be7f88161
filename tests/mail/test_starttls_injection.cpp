// STARTTLS and STLS against a hostile scripted server that sends its
// go-ahead and a forged line in one write, then speaks real TLS: the bytes
// sent in clear before the handshake must never be read as a TLS reply
// (CVE-2011-0411). The call fails, nothing more reaches the server (no
// credentials above all) and the log says why. The same transcript with a
// clean go-ahead is the control: the session then runs over TLS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MailPeers.h"
#include "MailTestSupport.h"
#include "TestPki.h"

using namespace vorn_test;

namespace {

const char kRefused[] = "Data arrived before TLS started";

std::vector<std::string> tlsArgs()
{
    return {"--tls", vorntest::TestPki::path("server.pem"), vorntest::TestPki::path("server.key")};
}

class StartTlsInjection : public ::testing::Test {
protected:
    StartTlsInjection() : mm(ClsMailMan::createNewCls()) {}

    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
    // The peer with this transcript, the mail manager pointed at it.
    void start(const std::string& transcript, bool smtp)
    {
        ASSERT_TRUE(peer.start(transcript, tlsArgs()));
        localMailMan(*mm, smtp ? peer.port() : 0, smtp ? 0 : peer.port());
        mm->put_RequireSslCertVerify(false);
        Xs user("user"), pw("tls-only-secret");
        mm->put_SmtpUsername(user);
        mm->put_SmtpPassword(pw);
        mm->put_PopUsername(user);
        mm->put_PopPassword(pw);
    }
    // The client's lines after the one that starts with prefix.
    std::vector<std::string> linesAfter(const std::string& prefix)
    {
        std::vector<std::string> all = peer.lines(), out;
        bool seen = false;
        for (const std::string& l : all) {
            if (seen)
                out.push_back(l);
            if (l.compare(0, prefix.size(), prefix) == 0)
                seen = true;
        }
        return out;
    }
    bool anyLineHas(const std::string& text)
    {
        for (const std::string& l : peer.lines())
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    }

    ScriptPeer peer;
    ClsRef<ClsMailMan> mm;
};

// The SMTP dialogue: go-ahead, then over TLS EHLO, AUTH PLAIN, one message.
std::string smtpTranscript(const std::string& goAhead)
{
    return "S 220 mail.vorn.test ESMTP\n"
           "C\nS 250-mail.vorn.test\\r\\n250-STARTTLS\\r\\n250 AUTH PLAIN\n"
           "C\nS " + goAhead + "\nT\n"
           "C\nS 250-mail.vorn.test\\r\\n250 AUTH PLAIN\n"
           "C\nS 235 authenticated\n"
           "C\nS 250 OK\nC\nS 250 OK\nC\nS 354 go ahead\nD\nS 250 queued\nC\nS 221 bye\n";
}

// POP3: CAPA, STLS, then over TLS USER, PASS and STAT.
std::string popTranscript(const std::string& goAhead, const std::string& caps = "STLS\\r\\nUSER")
{
    return "S +OK ready\n"
           "C\nS +OK\\r\\n" + caps + "\\r\\n.\n"
           "C\nS " + goAhead + "\nT\n"
           "C\nS +OK user\nC\nS +OK logged in\nC\nS +OK 3 300\nW 300\n";
}

bool sendOne(ClsMailMan& mm)
{
    Xs from("a@vorn.test"), to("b@vorn.test"), mime("Subject: x\r\n\r\nbody\r\n");
    return mm.SendMime(from, to, mime, nullptr);
}

}  // namespace

TEST_F(StartTlsInjection, SmtpForgedLineBehindTheGoAheadEndsTheSession)
{
    // The forged line would answer the EHLO sent over TLS.
    start(smtpTranscript("220 go ahead\\r\\n250 AUTH PLAIN LOGIN"), true);
    mm->put_StartTLS(true);
    EXPECT_FALSE(sendOne(*mm));
    EXPECT_EQ(failReason(*mm), "StartTlsFailed");
    EXPECT_TRUE(peer.sawLine("STARTTLS\r\n"));
    EXPECT_TRUE(linesAfter("STARTTLS").empty()) << linesAfter("STARTTLS")[0];
    EXPECT_FALSE(anyLineHas("AUTH"));
    EXPECT_NE(lastError(*mm).find(kRefused), std::string::npos) << lastError(*mm);
}

TEST_F(StartTlsInjection, SmtpCleanGoAheadRunsOverTls)
{
    start(smtpTranscript("220 go ahead"), true);
    mm->put_StartTLS(true);
    ASSERT_TRUE(sendOne(*mm)) << lastError(*mm);
    std::vector<std::string> after = linesAfter("STARTTLS");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0].compare(0, 5, "EHLO "), 0) << after[0];
    EXPECT_EQ(after[1].compare(0, 11, "AUTH PLAIN "), 0) << after[1];
}

TEST_F(StartTlsInjection, Pop3ForgedOkBehindTheStlsAnswerEndsTheSession)
{
    // The forged "+OK" would answer the USER sent over TLS.
    start(popTranscript("+OK begin TLS\\r\\n+OK"), false);
    mm->put_Pop3Stls(true);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), -1);
    EXPECT_TRUE(peer.sawLine("STLS\r\n"));
    EXPECT_TRUE(linesAfter("STLS").empty()) << linesAfter("STLS")[0];
    EXPECT_FALSE(anyLineHas("USER"));
    EXPECT_FALSE(anyLineHas("PASS"));
    EXPECT_NE(lastError(*mm).find(kRefused), std::string::npos) << lastError(*mm);
}

TEST_F(StartTlsInjection, Pop3CleanStlsAnswerRunsOverTls)
{
    start(popTranscript("+OK begin TLS"), false);
    mm->put_Pop3Stls(true);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), 3) << lastError(*mm);
    std::vector<std::string> after = linesAfter("STLS");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "USER user\r\n");
    EXPECT_EQ(after[1], "PASS tls-only-secret\r\n");
}

// CAPA is a multi-line reply like any other: a capability line that ends in
// "." does not end it, so STLS gets its own answer.
TEST_F(StartTlsInjection, Pop3CapabilityLineEndingInADotIsReadWhole)
{
    start(popTranscript("+OK begin TLS", "IMPLEMENTATION server v1.\\r\\nSTLS\\r\\nUSER"), false);
    mm->put_Pop3Stls(true);
    EXPECT_EQ(mm->GetMailboxCount(nullptr), 3) << lastError(*mm);
    std::vector<std::string> after = linesAfter("STLS");
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "USER user\r\n");
}
