// The port-forwarding server and the socket class's SSH tunnels against
// OpenSSH's sshd on 127.0.0.1: static and SOCKS forwarding (a whole SSH
// session carried through the tunnel), the loopback-only default listener,
// SOCKS credentials, known host keys of the tunnel and the socket, and
// VnSocket connections through SSH channels, plain
// and with TLS inside the channel (as a mail or HTTP client uses them).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../tls/TlsPeers.h"
#include "SshTestSupport.h"
#include "TlsRoads.h"
#include "VornTestSupport.h"
#include "VnByteData.h"
#include "VnSocket.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnSshTunnel.h"
#include "VnString.h"
#include "tls/TlsSessionInfo.h"

using namespace ssh_test;
using vorn_test::SshdPeer;

namespace {

// gtest builds a new fixture object for each test, so key is parsed afresh every time, while
// s_sshd and s_priv are static and last from SetUpTestSuite to TearDownTestSuite. The tests
// therefore share one server process, and each opens and closes its own tunnel on it.
class TunnelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Returning here leaves s_sshd null, and that null is the only signal SetUp looks at to
        // skip the tests.
        if (!SshdPeer::available())
            return;
        s_sshd = new SshdPeer();
        std::string pub;
        SshdPeer::userKey("ecdsa", 256, &s_priv, &pub);
        std::string err;
        // A server that fails to start is deleted and the pointer cleared, so this case ends in
        // the same skip as a missing sshd. The "rsa" host key asked for here is the one
        // KnownHostKeysOfTheTunnelAndTheSocket reads back.
        if (!s_sshd->start({}, { "rsa", "ecdsa", "ed25519" }, &err)) {
            delete s_sshd;
            s_sshd = nullptr;
            return;
        }
        // The public half has to be registered with the server before any test calls
        // AuthenticatePk with the private half kept in s_priv.
        s_sshd->authorize(pub);
    }
    static void TearDownTestSuite()
    {
        // Also reached when the suite was skipped; deleting a null pointer does nothing.
        delete s_sshd;
        s_sshd = nullptr;
    }
    void SetUp() override
    {
        // gtest does not run a test body after a skip or a fatal failure in SetUp, so the bodies
        // may use s_sshd and key without checking them.
        if (!s_sshd)
            GTEST_SKIP() << "sshd is not available";
        ASSERT_TRUE(key.FromOpenSshPrivateKey(s_priv.c_str())) << key.lastErrorText();
    }

    bool connectTunnel(VnSshTunnel& t)
    {
        // The && keeps the key from being offered when the connection failed. Either failure gives
        // false, and the caller reads the reason from the tunnel's lastErrorText.
        return t.Connect("127.0.0.1", s_sshd->port()) && t.AuthenticatePk(SshdPeer::user().c_str(), key);
    }

    // The first line a fresh connection to sshd gives: its identification.
    static std::string bannerThrough(VnSocket& sock)
    {
        // A null result becomes an empty string, because building a std::string from a null
        // pointer is undefined. The callers' compare(0, 8, ...) then simply reports a mismatch.
        const char* line = sock.receiveToCRLF();
        return line ? line : "";
    }

    static SshdPeer* s_sshd;
    static std::string s_priv;
    VnSshKey key;
};

SshdPeer* TunnelTest::s_sshd = nullptr;
std::string TunnelTest::s_priv;

}  // namespace

TEST_F(TunnelTest, StaticForwardCarriesAWholeSshSession)
{
    VnSshTunnel tunnel;
    tunnel.put_KeepAcceptLog(true);
    ASSERT_TRUE(connectTunnel(tunnel)) << tunnel.lastErrorText();
    tunnel.put_DestHostname("127.0.0.1");
    // The destination is the same sshd the tunnel is connected to, so no second server is needed:
    // the inner client reaches it through the forwarded port.
    tunnel.put_DestPort(s_sshd->port());
    // Port 0 lets the system pick a free port, which is why the listening port is asked for only
    // after this call.
    ASSERT_TRUE(tunnel.BeginAccepting(0)) << tunnel.lastErrorText();
    int port = tunnel.get_ListenPort();
    ASSERT_GT(port, 0);
    // The default listener is on the loopback address only.
    std::string ss = vorntest::runCommand("ss -ltnH 2>/dev/null");
    // Empty output means that ss is absent or printed nothing; the address check is then left out
    // instead of failing the test.
    if (!ss.empty()) {
        EXPECT_NE(ss.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << ss;
    }

    VnSsh inner;
    inner.put_IdleTimeoutMs(10000);
    // This goes to the tunnel's listener, not to sshd's own port, so the inner key exchange, login
    // and command output all travel inside the outer SSH connection.
    ASSERT_TRUE(inner.Connect("127.0.0.1", port)) << inner.lastErrorText() << tunnel.acceptLog();
    ASSERT_TRUE(inner.AuthenticatePk(SshdPeer::user().c_str(), key)) << inner.lastErrorText();
    int ch = inner.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    // The doubled backslash reaches the shell as '\0', which tr reads as the NUL byte, so 1500000
    // zero bytes become as many x characters.
    ASSERT_TRUE(inner.SendReqExec(ch, "head -c 1500000 /dev/zero | tr '\\0' x; echo; echo done"));
    ASSERT_TRUE(inner.ChannelReceiveToClose(ch)) << inner.lastErrorText();
    std::string out = inner.getReceivedText(ch, "ansi");
    // The 6 extra bytes are the newline of the bare echo (1) and "done\n" (5), so a lost or
    // repeated byte anywhere in the transfer shows up in the total.
    EXPECT_EQ(out.size(), 1500000u + 6);
    EXPECT_EQ(out.substr(out.size() - 5), "done\n");
    inner.Disconnect();

    EXPECT_TRUE(tunnel.StopAccepting(true));
    EXPECT_FALSE(tunnel.get_IsAccepting());
    EXPECT_TRUE(tunnel.CloseTunnel(true)) << tunnel.lastErrorText();
}

TEST_F(TunnelTest, SocksForwardingAndItsCredentials)
{
    VnSshTunnel tunnel;
    tunnel.put_KeepAcceptLog(true);
    ASSERT_TRUE(connectTunnel(tunnel)) << tunnel.lastErrorText();
    // No destination host or port is set in this test: with dynamic forwarding each client names
    // its target in its SOCKS request.
    tunnel.put_DynamicPortForwarding(true);
    ASSERT_TRUE(tunnel.BeginAccepting(0)) << tunnel.lastErrorText();
    int port = tunnel.get_ListenPort();

    // Both protocol versions use the one listener, which has no credentials set yet.
    for (int version : { 5, 4 }) {
        VnSocket sock;
        sock.put_SocksVersion(version);
        sock.put_SocksHostname("127.0.0.1");
        sock.put_SocksPort(port);
        ASSERT_TRUE(sock.Connect("127.0.0.1", s_sshd->port(), false, 5000)) << sock.lastErrorText();
        EXPECT_EQ(bannerThrough(sock).compare(0, 8, "SSH-2.0-"), 0) << version << tunnel.acceptLog();
    }

    // With a password set, only SOCKS5 clients with the right credentials pass.
    tunnel.put_InboundSocksUsername("alice");
    // The listener is already running when the credentials are set, so the connections below also
    // show that they apply without a new BeginAccepting.
    tunnel.put_InboundSocksPassword("s3cret");
    VnSocket noAuth;
    noAuth.put_SocksVersion(5);
    noAuth.put_SocksHostname("127.0.0.1");
    noAuth.put_SocksPort(port);
    EXPECT_FALSE(noAuth.Connect("127.0.0.1", s_sshd->port(), false, 5000));
    VnSocket wrong;
    wrong.put_SocksVersion(5);
    wrong.put_SocksHostname("127.0.0.1");
    wrong.put_SocksPort(port);
    wrong.put_SocksUsername("alice");
    wrong.put_SocksPassword("guess");
    // The user name is right and only the password differs, so this refusal depends on the
    // password itself.
    EXPECT_FALSE(wrong.Connect("127.0.0.1", s_sshd->port(), false, 5000));
    VnSocket right;
    right.put_SocksVersion(5);
    right.put_SocksHostname("127.0.0.1");
    right.put_SocksPort(port);
    right.put_SocksUsername("alice");
    right.put_SocksPassword("s3cret");
    ASSERT_TRUE(right.Connect("127.0.0.1", s_sshd->port(), false, 5000)) << right.lastErrorText();
    EXPECT_EQ(bannerThrough(right).compare(0, 8, "SSH-2.0-"), 0);
    std::string acceptLog = tunnel.acceptLog();
    EXPECT_NE(acceptLog.find("rejectedSocksPassword"), std::string::npos) << acceptLog;
    // The refusal has to be logged, but the configured password must not appear in the accept log.
    EXPECT_EQ(acceptLog.find("s3cret"), std::string::npos);
    EXPECT_TRUE(tunnel.CloseTunnel(true));
    tunnel.StopAccepting(true);
}

TEST_F(TunnelTest, ListenerNeedsAConnectionAndADestination)
{
    VnSshTunnel tunnel;
    // Neither a destination port nor a connection exists yet, and both reasons are expected in the
    // error text of this single call.
    EXPECT_FALSE(tunnel.BeginAccepting(0));
    EXPECT_NE(std::string(tunnel.lastErrorText()).find("Invalid static destination port."), std::string::npos);
    EXPECT_NE(std::string(tunnel.lastErrorText()).find("Not yet connected to the SSH tunnel."), std::string::npos);
    ASSERT_TRUE(connectTunnel(tunnel));
    // A second Connect on a live tunnel is refused and does not replace the existing one.
    EXPECT_FALSE(tunnel.Connect("127.0.0.1", s_sshd->port()));
    EXPECT_NE(std::string(tunnel.lastErrorText()).find("The SSH tunnel already exists."), std::string::npos);
}

TEST_F(TunnelTest, KnownHostKeysOfTheTunnelAndTheSocket)
{
    const std::string right = SshdPeer::hostPublicKey("rsa");
    std::string wrong = right;
    // Changes one character in the middle to a different one ('A' becomes 'B', anything else 'A'),
    // so the wrong key has the same length as the right one.
    wrong[wrong.size() / 2] = wrong[wrong.size() / 2] == 'A' ? 'B' : 'A';

    VnSshTunnel tunnel;
    tunnel.put_KnownHostKey(wrong.c_str());
    EXPECT_FALSE(tunnel.Connect("127.0.0.1", s_sshd->port()));
    EXPECT_NE(std::string(tunnel.lastErrorText()).find("not the known host key"), std::string::npos);
    // After the host key mismatch the tunnel must not be left in a state where a login can go
    // through.
    EXPECT_FALSE(tunnel.AuthenticatePk(SshdPeer::user().c_str(), key));
    tunnel.put_KnownHostKey(right.c_str());
    // The same object is used again: correcting the known key is enough for a new Connect to
    // succeed.
    EXPECT_TRUE(connectTunnel(tunnel)) << tunnel.lastErrorText();
    EXPECT_TRUE(tunnel.CloseTunnel(true));

    VnSocket sock;
    EXPECT_STREQ(sock.sshKnownHostKey(), "");
    sock.put_SshKnownHostKey(wrong.c_str());
    EXPECT_FALSE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port()));
    EXPECT_NE(std::string(sock.lastErrorText()).find("not the known host key"), std::string::npos);
    EXPECT_FALSE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << "no credential without a tunnel";
    sock.put_SshKnownHostKey(right.c_str());
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port())) << sock.lastErrorText();
    EXPECT_TRUE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << sock.lastErrorText();
    EXPECT_TRUE(sock.SshCloseTunnel());
}

TEST_F(TunnelTest, SocketThroughAnSshTunnel)
{
    VnSocket sock;
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port())) << sock.lastErrorText();
    ASSERT_TRUE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << sock.lastErrorText();
    // The returned socket belongs to the caller, and the tests delete it before they close the
    // tunnel.
    VnSocket* chan = sock.SshOpenChannel("127.0.0.1", s_sshd->port(), false, 5000);
    ASSERT_NE(chan, nullptr) << sock.lastErrorText();
    EXPECT_EQ(bannerThrough(*chan).compare(0, 8, "SSH-2.0-"), 0) << chan->lastErrorText();
    // A second channel over the same tunnel, while the first stays open.
    VnSocket* chan2 = sock.SshOpenChannel("127.0.0.1", s_sshd->port(), false, 5000);
    ASSERT_NE(chan2, nullptr) << sock.lastErrorText();
    EXPECT_TRUE(chan2->SendString("SSH-2.0-VornTest\r\n"));
    EXPECT_EQ(bannerThrough(*chan2).compare(0, 8, "SSH-2.0-"), 0);
    delete chan2;
    delete chan;
    EXPECT_TRUE(sock.SshCloseTunnel());
}

TEST_F(TunnelTest, TlsInsideAnSshChannel)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    vorn_test::TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL")) << srv.server.output();
    VnSocket sock;
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port())) << sock.lastErrorText();
    ASSERT_TRUE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << sock.lastErrorText();
    // Set on the parent socket before the channel is opened, because the TLS handshake takes place
    // within SshOpenChannel. TlsInsideAnSshChannelChecksTheServer covers the certificate checks.
    sock.put_RequireSslCertVerify(false);
    VnSocket* chan = sock.SshOpenChannel("127.0.0.1", srv.port, true, 5000);
    ASSERT_NE(chan, nullptr) << sock.lastErrorText();
    EXPECT_TRUE(chan->get_IsConnected());
    // Enough to need several SSH packets and TLS records each way.
    std::string line(100000, 'm');
    // The only newline stands at the end, so ReceiveUntilMatch must gather the whole echoed line
    // of 100001 bytes before it returns.
    line += "\n";
    ASSERT_TRUE(chan->SendString(line.c_str())) << chan->lastErrorText();
    VnString got;
    ASSERT_TRUE(chan->ReceiveUntilMatch("\n", got)) << chan->lastErrorText();
    EXPECT_EQ(std::string(got.getString()), line);
    EXPECT_NE(std::string(chan->tlsVersion()), "");
    delete chan;
    EXPECT_TRUE(sock.SshCloseTunnel()) << sock.lastErrorText();
}

// TLS inside an SSH channel keeps every check of a direct connection: with
// each certificate case of TlsRoads.h presented by python's ssl module
// behind sshd, a trusted server gives a modern negotiation and its answer,
// any other is refused for the case's reason, and the tunnel carries the
// next channel.
TEST_F(TunnelTest, TlsInsideAnSshChannelChecksTheServer)
{
    VORN_TLS_ROAD_ROOTS(roots);
    VnSocket sock;
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port())) << sock.lastErrorText();
    ASSERT_TRUE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << sock.lastErrorText();
    for (const vorn_test::TlsRoadCert& c : vorn_test::tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        // A resumed TLS session does not present the certificate again, so a session cached from
        // an earlier case could hide the result of this one.
        TlsSessionCache::clearAll();
        vorn_test::ServerProcess peer;
        ASSERT_TRUE(peer.start(
            vorn_test::httpsPeerArgv(std::string(VORN_SOURCE_DIR) + "/tests/http/peers/http_peer.py", c)));
        int port = peer.readPortLine(10000);
        ASSERT_GT(port, 0) << peer.output();
        // Declared after peer and so destroyed before it: the channel closes while its server
        // still exists, at the end of each round.
        std::unique_ptr<VnSocket> chan(sock.SshOpenChannel("localhost", port, true, 10000));
        vorn_test::TlsRoadOutcome o;
        // A null channel is the expected result for the refused certificates, so it is recorded
        // for expectTlsRoadOutcome and not asserted here.
        o.ok = chan != nullptr;
        if (chan)
            o.takeFrom(*chan);
        // Taken from the parent socket, since a refused connection leaves no channel object to
        // ask.
        o.log = sock.lastErrorText();
        vorn_test::expectTlsRoadOutcome(c, o);
        if (chan) {
            std::string page = vorn_test::requestAndReadAll(
                *chan, "GET /echo?ssh=1 HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
            // The search text spans the blank line that ends the response headers and the start of
            // the body, so the request line must come back as the first thing in the body.
            EXPECT_NE(page.find("\r\n\r\nGET /echo?ssh=1 HTTP/1.1"), std::string::npos) << page;
        }
    }
    EXPECT_TRUE(sock.SshCloseTunnel()) << sock.lastErrorText();
}

// A server behind sshd whose handshake signature is made by another key
// than its certificate's is refused inside the channel as on a direct
// connection.
TEST_F(TunnelTest, TlsInsideAnSshChannelRefusesAForgedHandshakeSignature)
{
    VORN_TLS_ROAD_ROOTS(roots);
    VnSocket sock;
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_sshd->port())) << sock.lastErrorText();
    ASSERT_TRUE(sock.SshAuthenticatePk(SshdPeer::user().c_str(), key)) << sock.lastErrorText();
    // The tunnel is opened once, outside the loop, so each refusal must leave it able to carry the
    // next forged handshake.
    for (const vorn_test::TlsRoadForgery& f : vorn_test::tlsRoadForgeries()) {
        TlsSessionCache::clearAll();
        vorn_test::ServerProcess forger;
        int port = vorn_test::startTlsRoadForgery(forger, f);
        ASSERT_GT(port, 0) << forger.output();
        std::unique_ptr<VnSocket> chan(sock.SshOpenChannel("localhost", port, true, 10000));
        // Gets the parent's error text and the forger process as well as the null test, so the
        // refusal can be judged by its reason and not just by the absence of a channel.
        vorn_test::expectForgeryRefused(f, chan != nullptr, sock.lastErrorText(), forger);
    }
    EXPECT_TRUE(sock.SshCloseTunnel()) << sock.lastErrorText();
}
