// The mail manager's TLS roads with every certificate case of TlsRoads.h:
// SMTP over implicit TLS and STARTTLS (aiosmtpd), POP3 over implicit TLS
// and STLS (Dovecot), each server presenting the case's chain. A trusted
// server gives a modern negotiation and a completed exchange (a message
// sent, a mailbox counted); any other is refused before a credential or a
// message leaves the client.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DovecotServer.h"
#include "MailPeers.h"
#include "MailTestSupport.h"
#include "TlsRoads.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

const char kMime[] = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: over tls\r\n\r\nbody\r\n";

struct Mode {
    const char* name;
    bool implicit;
};
const Mode kModes[] = {{"Implicit", true}, {"Upgrade", false}};

}  // namespace

TEST(MailTlsRoads, SmtpImplicitAndStartTls)
{
    if (!haveAiosmtpd())
        GTEST_SKIP() << "python3-aiosmtpd is not installed";
    VORN_TLS_ROAD_ROOTS(roots);
    for (const Mode& m : kModes) {
        SCOPED_TRACE(m.name);
        for (const TlsRoadCert& c : tlsRoadCerts()) {
            TlsSessionCache::clearAll();
            AiosmtpdPeer server;
            std::vector<std::string> args = {"--tls-mode", m.implicit ? "implicit" : "starttls", "--auth", "--cert",
                                             tlsRoadPath(c.chain), "--key", tlsRoadPath(c.key)};
            if (c.tls13Only)
                args.push_back("--tls13");
            ASSERT_TRUE(server.start(args));
            ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
            localMailMan(*mm, server.port());
            Xs host("localhost"), user("vorn"), pw("secret"), from("a@vorn.test"), to("b@vorn.test"), mime(kMime);
            mm->put_SmtpHost(host);
            mm->put_SmtpUsername(user);
            mm->put_SmtpPassword(pw);
            mm->put_SmtpSsl(m.implicit);
            mm->put_StartTLS(!m.implicit);
            TlsRoadOutcome o = outcomeOf(mm->SendMime(from, to, mime, nullptr), *mm);
            expectTlsRoadOutcome(c, o);
            EXPECT_EQ(server.count(), c.refusal ? 0 : 1) << c.label();
            XString session;
            mm->get_SmtpSessionLog(session);
            if (c.refusal) {
                EXPECT_EQ(std::string(session.getUtf8()).find("AUTH"), std::string::npos) << session.getUtf8();
            }
        }
    }
}

TEST(MailTlsRoads, Pop3ImplicitAndStls)
{
    if (!DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    VORN_TLS_ROAD_ROOTS(roots);
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        DovecotServer dovecot;
        dovecot.setMinTlsProtocol(c.tls13Only ? "TLSv1.3" : "");
        std::string why;
        ASSERT_TRUE(dovecot.startWithCertificate(tlsRoadPath(c.chain), tlsRoadPath(c.key), &why)) << why;
        ASSERT_TRUE(dovecot.addMessage("INBOX", kMime));
        for (const Mode& m : kModes) {
            SCOPED_TRACE(m.name);
            TlsSessionCache::clearAll();
            ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
            localMailMan(*mm, 0, m.implicit ? dovecot.pop3sPort() : dovecot.pop3Port());
            Xs host("localhost"), user(dovecot.user()), pw(dovecot.password());
            mm->put_MailHost(host);
            mm->put_PopUsername(user);
            mm->put_PopPassword(pw);
            mm->put_PopSsl(m.implicit);
            mm->put_Pop3Stls(!m.implicit);
            int count = mm->GetMailboxCount(nullptr);
            TlsRoadOutcome o = outcomeOf(count >= 0, *mm);
            expectTlsRoadOutcome(c, o);
            if (o.ok) {
                EXPECT_EQ(count, 1);
            }
            EXPECT_EQ(mm->get_Pop3SslServerCertVerified(), !c.refusal);
            XString session;
            mm->get_Pop3SessionLog(session);
            if (c.refusal) {
                EXPECT_EQ(std::string(session.getUtf8()).find(dovecot.user()), std::string::npos) << session.getUtf8();
            }
        }
    }
}

// A server whose handshake signature is made by another key than its
// certificate's is refused by SMTP and POP3, over implicit TLS and after
// STARTTLS or STLS, before a credential or a message leaves the client.
TEST(MailTlsRoads, ForgedHandshakeSignatureSmtpAndPop3)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        for (bool smtp : {true, false}) {
            for (const Mode& m : kModes) {
                SCOPED_TRACE(std::string(smtp ? "Smtp" : "Pop3") + m.name);
                ServerProcess forger, front;
                int port = startTlsRoadForgery(forger, f);
                ASSERT_GT(port, 0) << forger.output();
                if (!m.implicit) {
                    port = startStartTlsFront(front, smtp ? "smtp" : "pop3", port);
                    ASSERT_GT(port, 0) << front.output();
                }
                TlsSessionCache::clearAll();
                ClsRef<ClsMailMan> mm(ClsMailMan::createNewCls());
                Xs host("localhost"), user("vorn"), pw("secret"), from("a@vorn.test"), to("b@vorn.test"),
                    mime(kMime);
                bool ok;
                if (smtp) {
                    localMailMan(*mm, port);
                    mm->put_SmtpHost(host);
                    mm->put_SmtpUsername(user);
                    mm->put_SmtpPassword(pw);
                    mm->put_SmtpSsl(m.implicit);
                    mm->put_StartTLS(!m.implicit);
                    ok = mm->SendMime(from, to, mime, nullptr);
                }
                else {
                    localMailMan(*mm, 0, port);
                    mm->put_MailHost(host);
                    mm->put_PopUsername(user);
                    mm->put_PopPassword(pw);
                    mm->put_PopSsl(m.implicit);
                    mm->put_Pop3Stls(!m.implicit);
                    ok = mm->GetMailboxCount(nullptr) >= 0;
                }
                expectForgeryRefused(f, ok, lastErrorOf(*mm), forger);
                if (!m.implicit) {
                    EXPECT_NE(front.output().find("UPGRADE"), std::string::npos) << front.output();
                    for (const char* after : {"AUTH", "USER", "MAIL FROM"}) {
                        EXPECT_EQ(front.output().find(after), std::string::npos) << front.output();
                    }
                }
            }
        }
    }
}
