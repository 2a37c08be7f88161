// The IMAP client's TLS roads, implicit TLS and STARTTLS, against Dovecot
// presenting each certificate case of TlsRoads.h: a trusted server gives a
// modern negotiation and a login, any other is refused before the login.
#include <gtest/gtest.h>

#include <string>

#include "DovecotServer.h"
#include "TlsRoads.h"
#include "core/XString.h"
#include "imap/ClsImap.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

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
        SCOPED_TRACE(c.name);
        DovecotServer dovecot;
        std::string why;
        ASSERT_TRUE(dovecot.startWithCertificate(tlsRoadPath(c.chain), tlsRoadPath(c.key), &why)) << why;
        for (const Mode& m : modes) {
            SCOPED_TRACE(m.name);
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
            TlsRoadOutcome o = outcomeOf(connected && imap->Login(user, pw, nullptr), *imap);
            XString session;
            imap->get_SessionLog(session);
            expectTlsRoadOutcome(c, o);
            EXPECT_EQ(imap->IsLoggedIn(), !c.refusal);
            // Refused at the handshake, not later.
            EXPECT_EQ(connected, !c.refusal);
            if (c.refusal) {
                EXPECT_EQ(std::string(session.getUtf8()).find(dovecot.user()), std::string::npos) << session.getUtf8();
            }
            imap->decRefCount();
        }
    }
}
