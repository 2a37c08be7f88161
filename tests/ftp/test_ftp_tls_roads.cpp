// FTPS, explicit (AUTH TLS) and implicit, against vsftpd presenting each
// certificate case of TlsRoads.h with today's suites: a trusted server
// gives a modern negotiation on the control connection, and a file goes up
// and comes back over data connections that resume its session (vsftpd
// demands it) in passive and active mode; any other server is refused
// before the login.
#include <gtest/gtest.h>

#include <string>

#include "FtpTestSupport.h"
#include "TlsRoads.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "ftp/ClsFtp2.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

// Runs each certificate case once with explicit and once with implicit TLS, with a new server and
// a new client each time. The case itself says whether a refusal is expected; the outcome of
// Connect is judged first, and only a connected client goes on to the transfers.
TEST(FtpTlsRoads, ExplicitAndImplicit)
{
    if (!haveVsftpd())
        GTEST_SKIP() << "vsftpd is not installed";
    VORN_TLS_ROAD_ROOTS(roots);
    std::string local = vorntest::makeTempDir("vn-ftps-roads");
    std::string data = ftpPattern(300000);
    writeWhole(local + "/up.bin", data);
    for (FtpsMode mode : {FtpsMode::Explicit, FtpsMode::Implicit}) {
        SCOPED_TRACE(mode == FtpsMode::Explicit ? "Explicit" : "Implicit");
        for (const TlsRoadCert& c : tlsRoadCerts()) {
            SCOPED_TRACE(c.label());
            // The cache is shared between clients. A session left from the previous case could be
            // resumed, and a resumed handshake does not present the certificate that this case is
            // about.
            TlsSessionCache::clearAll();
            Vsftpd server(mode);
            // Certificate, suites and protocol limit are set before start(), so that the server
            // comes up with them.
            server.setCertificate(tlsRoadPath(c.chain), tlsRoadPath(c.key));
            server.setCiphers("ECDHE+AESGCM:ECDHE+CHACHA20");
            if (c.tls13Only)
                server.setTls13Only();
            ASSERT_TRUE(server.start()) << server.log();
            ClsFtp2* ftp = ClsFtp2::createNewCls();
            XString host("localhost");
            ftp->put_Hostname(host);
            ftp->put_Port(server.port());
            ftp->put_AutoFix(false);
            ftp->put_IdleTimeoutMs(10000);
            ftp->put_ReadTimeout(10);
            ftp->put_KeepSessionLog(true);
            // Exactly one of the two settings is on: AUTH TLS upgrades a connection begun in
            // clear, the other speaks TLS from the first byte.
            ftp->put_AuthTls(mode == FtpsMode::Explicit);
            ftp->put_Ssl(mode == FtpsMode::Implicit);
            TlsRoadOutcome o = outcomeOf(ftp->Connect(nullptr), *ftp);
            expectTlsRoadOutcome(c, o);
            EXPECT_EQ(ftp->get_SslServerCertVerified(), !c.refusal);
            XString session;
            ftp->get_SessionLog(session);
            if (c.refusal) {
                // The session log holds the commands sent, so the missing USER shows that the
                // refusal came before the login.
                EXPECT_EQ(std::string(session.getUtf8()).find("USER"), std::string::npos) << session.getUtf8();
            }
            if (o.ok) {
                // Both modes use the same logged-in control connection, whose TLS session the data
                // connections must resume.
                for (bool passive : {true, false}) {
                    SCOPED_TRACE(passive ? "Passive" : "Active");
                    ftp->put_Passive(passive);
                    XString from((local + "/up.bin").c_str()), remote("r.bin"),
                        back((local + "/back.bin").c_str());
                    ASSERT_TRUE(ftp->PutFile(from, remote, nullptr)) << lastErrorOf(*ftp) << server.log();
                    // Read straight from the server's directory, which checks the upload by
                    // itself; otherwise an error in both directions could cancel out.
                    EXPECT_EQ(readWhole(server.root() + "/r.bin"), data);
                    ASSERT_TRUE(ftp->GetFile(remote, back, nullptr)) << lastErrorOf(*ftp) << server.log();
                    EXPECT_EQ(readWhole(local + "/back.bin"), data);
                }
            }
            // Gives up the reference from createNewCls(), once per case.
            ftp->decRefCount();
        }
    }
    vorntest::removeTree(local);
}

// A server whose handshake signature is made by another key than its
// certificate's is refused after AUTH TLS and over implicit TLS, before
// the login.
TEST(FtpTlsRoads, ForgedHandshakeSignatureExplicitAndImplicit)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        for (FtpsMode mode : {FtpsMode::Explicit, FtpsMode::Implicit}) {
            SCOPED_TRACE(mode == FtpsMode::Explicit ? "Explicit" : "Implicit");
            // The front is started in explicit mode only; implicit mode connects to the forger
            // directly.
            ServerProcess forger, front;
            int port = startTlsRoadForgery(forger, f);
            ASSERT_GT(port, 0) << forger.output();
            if (mode == FtpsMode::Explicit) {
                // The forger expects TLS at once, so explicit mode needs a front that holds the
                // FTP exchange up to AUTH TLS. It is given the forger's port, and port then
                // becomes the front's own, the one the client connects to.
                port = startStartTlsFront(front, "ftp", port);
                ASSERT_GT(port, 0) << front.output();
            }
            // A resumed session would skip the certificate and its signature, and the forgery
            // would go unnoticed.
            TlsSessionCache::clearAll();
            ClsFtp2* ftp = ClsFtp2::createNewCls();
            XString host("localhost");
            ftp->put_Hostname(host);
            ftp->put_Port(port);
            ftp->put_AutoFix(false);
            ftp->put_ReadTimeout(10);
            ftp->put_AuthTls(mode == FtpsMode::Explicit);
            ftp->put_Ssl(mode == FtpsMode::Implicit);
            bool ok = ftp->Connect(nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*ftp), forger);
            EXPECT_FALSE(ftp->get_SslServerCertVerified());
            if (mode == FtpsMode::Explicit) {
                // UPGRADE shows that the client got as far as starting TLS, so the refusal did not
                // come from an earlier failure in the clear part.
                EXPECT_NE(front.output().find("UPGRADE"), std::string::npos) << front.output();
                EXPECT_EQ(front.output().find("USER"), std::string::npos) << front.output();
            }
            ftp->decRefCount();
        }
    }
}
