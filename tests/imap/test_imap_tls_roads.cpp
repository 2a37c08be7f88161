// The IMAP client's TLS roads, implicit TLS and STARTTLS, against Dovecot
// presenting each certificate case of TlsRoads.h: a trusted server gives a
// modern negotiation and a login, any other is refused before the login.
#include <gtest/gtest.h>

#include <string>

#include "DovecotServer.h"
#include "ServerProcess.h"
#include "TlsRoads.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

// Two tests take the client through implicit TLS and STARTTLS, one over certificate cases and one
// over forged handshake signatures. Each round needs a running server, an emptied session cache
// and a new client; Login is tried only if Connect succeeded. Shared checks judge the outcome, and
// the session log or the front's output shows that a refused server saw no login.
TEST(ImapTlsRoads, ImplicitAndStartTls)
{
    if (!DovecotServer::available())
        GTEST_SKIP() << "dovecot is not installed";
    VORN_TLS_ROAD_ROOTS(roots);
    struct Mode {
        const char* name;
        bool implicit;
    } modes[] = {{"Implicit", true}, {"StartTls", false}};
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        DovecotServer dovecot;
        dovecot.setMinTlsProtocol(c.tls13Only ? "TLSv1.3" : "");
        std::string why;
        ASSERT_TRUE(dovecot.startWithCertificate(tlsRoadPath(c.chain), tlsRoadPath(c.key), &why)) << why;
        for (const Mode& m : modes) {
            SCOPED_TRACE(m.name);
            // A session cached in an earlier round could be resumed, and a resumed handshake does
            // not present the certificate again, so the case would pass or fail on old evidence.
            TlsSessionCache::clearAll();
            ClsImap* imap = ClsImap::createNewCls();
            imap->put_Ssl(m.implicit);
            imap->put_StartTls(!m.implicit);
            imap->put_AutoFix(false);
            imap->put_KeepSessionLog(true);
            imap->put_Port(m.implicit ? dovecot.imapsPort() : dovecot.imapPort());
            imap->put_ReadTimeout(5);
            XString host("localhost"), user(dovecot.user().c_str()), pw(dovecot.password().c_str());
            bool connected = imap->Connect(host, nullptr);
            // The && keeps Login from running after a failed Connect, so the outcome is good only
            // if both succeed.
            TlsRoadOutcome o = outcomeOf(connected && imap->Login(user, pw, nullptr), *imap);
            XString session;
            imap->get_SessionLog(session);
            expectTlsRoadOutcome(c, o);
            EXPECT_EQ(imap->IsLoggedIn(), !c.refusal);
            // Refused at the handshake, not later.
            EXPECT_EQ(connected, !c.refusal);
            if (c.refusal) {
                // The user name serves as the trace of a LOGIN command in the session log.
                EXPECT_EQ(std::string(session.getUtf8()).find(dovecot.user()), std::string::npos) << session.getUtf8();
            }
            // Gives up the reference obtained from createNewCls. The ASSERT in the outer loop
            // comes before the client is made, so it leaves none behind.
            imap->decRefCount();
        }
    }
}

// A server whose handshake signature is made by another key than its
// certificate's is refused over implicit TLS and after STARTTLS, before
// any credential is sent.
TEST(ImapTlsRoads, ForgedHandshakeSignatureImplicitAndStartTls)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        for (bool implicit : {true, false}) {
            SCOPED_TRACE(implicit ? "Implicit" : "StartTls");
            ServerProcess forger, front;
            int port = startTlsRoadForgery(forger, f);
            ASSERT_GT(port, 0) << forger.output();
            if (!implicit) {
                // The port changes its meaning here: the front is given the forger's port, and the
                // client then connects to the front's.
                port = startStartTlsFront(front, "imap", port);
                ASSERT_GT(port, 0) << front.output();
            }
            TlsSessionCache::clearAll();
            ClsImap* imap = ClsImap::createNewCls();
            imap->put_Ssl(implicit);
            imap->put_StartTls(!implicit);
            imap->put_AutoFix(false);
            imap->put_Port(port);
            imap->put_ReadTimeout(5);
            XString host("localhost"), user("vorn"), pw("secret");
            bool ok = imap->Connect(host, nullptr) && imap->Login(user, pw, nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*imap), forger);
            if (!implicit) {
                // UPGRADE shows that the STARTTLS step was reached. Without it, the absence of
                // LOGIN could simply mean that nothing had connected.
                EXPECT_NE(front.output().find("UPGRADE"), std::string::npos) << front.output();
                EXPECT_EQ(front.output().find("LOGIN"), std::string::npos) << front.output();
            }
            imap->decRefCount();
        }
    }
}
