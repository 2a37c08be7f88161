// Renegotiation on the client side: only with a server that sent
// renegotiation_info in its first ServerHello (RFC 5746), else a
// HelloRequest is declined with a no_renegotiation warning and the session
// goes on; the renegotiated ServerHello must carry the verify data of the
// handshake before; and the server certificate of the new handshake is
// checked as the first one was, so a server that changes to an untrusted
// certificate on renegotiation ends the session with the validation
// reason. Against openssl s_server (its "R" command; TLS 1.2 and 1.0), gnutls-serv with
// safe renegotiation disabled, and forged records between two engines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "TlsEnginePair.h"
#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "tls/SChannelVorn.h"

using namespace vorn_test;

namespace {

size_t countOf(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1))
        ++n;
    return n;
}

// openssl s_server reading its commands from a fifo: "R" sends a
// HelloRequest, other lines go to the client as data.
class CommandedServer {
public:
    // extra: more s_server arguments; protocol: its version switches.
    bool start(const std::vector<std::string>& extra, const std::string& protocol = "-tls1_2")
    {
        std::string fifo = t.server.dir() + "/stdin";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        t.port = ServerProcess::freePort();
        std::string cmd = "exec openssl s_server -accept " + std::to_string(t.port) + " -4 " + protocol + " -cert '" +
                          vorntest::TestPki::path("server.pem") + "' -key '" + vorntest::TestPki::path("server.key") +
                          "' -cert_chain '" + vorntest::TestPki::path("int.pem") + "' -msg";
        for (const std::string& a : extra)
            cmd += " '" + a + "'";
        cmd += " < '" + fifo + "'";
        if (!t.server.start({ "sh", "-c", cmd }))
            return false;
        in = ::open(fifo.c_str(), O_WRONLY);
        return in >= 0 && t.waitFor("ACCEPT");
    }
    ~CommandedServer()
    {
        if (in >= 0)
            ::close(in);
    }
    void command(const char* line) { ssize_t w = ::write(in, line, std::strlen(line)); (void)w; }
    // Sends "R", and the line once the new handshake is done: s_server
    // (with -msg) has then logged the fourth Finished message.
    std::thread renegotiateThenSend(const char* line)
    {
        command("R\n");
        return std::thread([this, line] {
            for (int i = 0; i < 800 && countOf(t.server.output(), ", Finished") < 4; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            command(line);
        });
    }
    TlsServer t;
    int in = -1;
};

// Receives until the text has come; false when a receive fails first.
bool receiveUntil(SChannelVorn& ch, const char* text, DataBuffer& got, SocketParams& sp, RecordingLog& log)
{
    bool end = false;
    for (int i = 0; i < 10; ++i) {
        if (!ch.scReceiveBytes(got, 3000, sp, log, end))
            return false;
        if (std::string((const char*)got.getData2(), got.getSize()).find(text) != std::string::npos)
            return true;
    }
    return false;
}

class Renegotiation : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        // The client trusts the test root; the server's chain goes up to it.
        RecordingLog log;
        roots = std::make_unique<vorntest::TrustedRootScope>(vorntest::TestPki::path("ca.pem"), log);
        ASSERT_TRUE(roots->ok()) << log.text;
    }
    std::unique_ptr<vorntest::TrustedRootScope> roots;
    Opts<_clsTls> opts;
};

}  // namespace

// In TLS 1.2 and in TLS 1.0, whose renegotiation records chain their CBC
// state from the session's and carry no explicit IV.
TEST_F(Renegotiation, TheNewServerCertificateIsCheckedAgain)
{
    struct Version {
        const char* name;
        const char* switches;
        const char* tlsVersion;
    } versions[] = { { "Tls12", "-tls1_2", "TLS 1.2" },
                     { "Tls10", "-tls1 -cipher DEFAULT:@SECLEVEL=0", "TLS 1.0" } };
    // TLS 1.0 only when named.
    opts->m_sslProtocol = 331;
    for (const Version& v : versions) {
        SCOPED_TRACE(v.name);
        CommandedServer s;
        ASSERT_TRUE(s.start({}, v.switches)) << s.t.server.output();
        SChannelVorn ch;
        SocketParams sp(nullptr);
        RecordingLog log;
        log.m_verboseTls = 1;
        ASSERT_TRUE(ch.connectImplicitSsl("127.0.0.1", s.t.port, *opts, 5000, sp, log)) << log.text;
        EXPECT_TRUE(ch.getRemoteServerCertVerified());
        XString version;
        opts->get_TlsVersion(version);
        EXPECT_STREQ(version.getUtf8(), v.tlsVersion);
        ASSERT_TRUE(s.t.waitFor("CIPHER is"));
        std::thread later = s.renegotiateThenSend("after the new handshake\n");
        DataBuffer got;
        bool arrived = receiveUntil(ch, "after the new handshake", got, sp, log);
        later.join();
        EXPECT_TRUE(arrived) << log.text << s.t.server.output();
        EXPECT_NE(log.text.find("C:checkRenegotiatedServer"), std::string::npos) << log.text;
        EXPECT_EQ(countOf(log.text, "C:validateServerCerts"), 2u) << "once per handshake";
        EXPECT_TRUE(ch.getRemoteServerCertVerified());
        EXPECT_EQ(std::string((const char*)got.getData2(), got.getSize()), "after the new handshake\n");
    }
}

TEST_F(Renegotiation, AnUntrustedCertificateOnRenegotiationEndsTheSession)
{
    // s_server presents the untrusted self-signed certificate to a hello
    // that names evil.test; the first handshake names no host.
    CommandedServer s;
    ASSERT_TRUE(s.start({ "-servername", "evil.test", "-cert2", vorntest::TestPki::path("selfsigned.pem"), "-key2",
                          vorntest::TestPki::path("selfsigned.key") }))
        << s.t.server.output();
    SChannelVorn ch;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(ch.connectImplicitSsl("127.0.0.1", s.t.port, *opts, 5000, sp, log)) << log.text;
    ASSERT_TRUE(ch.getRemoteServerCertVerified());
    ASSERT_TRUE(s.t.waitFor("CIPHER is"));
    ch.protocol().m_sniHostName.setString("evil.test");
    s.command("R\n");
    DataBuffer got;
    sp.m_connectFailReason = 0;
    EXPECT_FALSE(receiveUntil(ch, "anything", got, sp, log));
    EXPECT_EQ(got.getSize(), 0u);
    EXPECT_NE(log.text.find("E:The root certificate of the chain is not trusted."), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("E:Server certificate verification failed. (renegotiation)"), std::string::npos);
    EXPECT_EQ(sp.m_connectFailReason, 106u);
    EXPECT_FALSE(ch.getRemoteServerCertVerified());
    EXPECT_NE(s.t.server.output().find("Switching server context"), std::string::npos) << s.t.server.output();
    EXPECT_NE(s.t.server.output().find("alert bad certificate"), std::string::npos) << s.t.server.output();
}

TEST_F(Renegotiation, AServerWithoutRenegotiationInfoIsDeclined)
{
    // gnutls-serv with safe renegotiation off sends no renegotiation_info
    // and asks for a new handshake when it reads "**REHANDSHAKE**".
    TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL:-VERS-TLS1.3:%DISABLE_SAFE_RENEGOTIATION"))
        << srv.server.output();
    opts->put_RequireSslCertVerify(false);
    SChannelVorn ch;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = 1;
    ASSERT_TRUE(ch.connectImplicitSsl("127.0.0.1", srv.port, *opts, 5000, sp, log)) << log.text;
    EXPECT_NE(log.text.find("D:serverHello_extRenegotiateInfo=0"), std::string::npos) << log.text;
    const unsigned char ask[] = "**REHANDSHAKE**\n";
    ASSERT_TRUE(ch.scSendBytes(ask, sizeof(ask) - 1, 3000, log, sp));
    DataBuffer got;
    bool end = false;
    ch.scReceiveBytes(got, 3000, sp, log, end);
    EXPECT_NE(log.text.find("I:Declined to renegotiate: the server did not offer secure renegotiation (RFC 5746)."),
              std::string::npos)
        << log.text << srv.server.output();
    EXPECT_EQ(log.text.find("C:clientHandshake2", log.text.find("Declined to renegotiate")), std::string::npos)
        << "no second handshake";
    EXPECT_NE(log.text.find("D:descrip=no renegotiation"), std::string::npos);
    EXPECT_TRUE(srv.waitFor("A TLS warning alert has been received.", 3000)) << srv.server.output();
    // gnutls-serv then ends the session, as RFC 5246 7.4.1.1 lets it.
}

namespace {

// A HelloRequest record from the server engine of the pair.
void sendHelloRequest(EnginePair& p, LogBase& log)
{
    SocketParams sp(nullptr);
    const unsigned char hr[4] = { 0, 0, 0, 0 };
    p.server.sendRecord(hr, 4, 22, 3, p.server.m_minorVersion, p.b, 1000, sp, log);
}

}  // namespace

TEST(RenegotiationRecords, AHelloRequestWithoutSecureRenegotiationGetsAWarningAndDataFlowsOn)
{
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(3, 0x3C, log)) << log.text;
    p.client.m_peerSecureRenegotiation = false;
    p.client.checkCreateTlsOptions();
    sendHelloRequest(p, log);
    SocketParams sp(nullptr);
    const unsigned char data[] = "still the first session";
    std::thread server([&] {
        // The client's answer, then data.
        RecordingLog slog;
        TlsIncomingSummary sum;
        p.server.readIncomingMessages(p.b, 2000, sp, sum, slog);
        EXPECT_NE(slog.text.find("D:level=warning"), std::string::npos) << slog.text;
        EXPECT_NE(slog.text.find("D:descrip=no renegotiation"), std::string::npos) << slog.text;
        SocketParams ssp(nullptr);
        p.server.sendApplicationData(data, sizeof(data) - 1, p.b, 1000, ssp, slog);
    });
    DataBuffer got;
    EXPECT_TRUE(p.client.receiveApplicationData(p.a, got, 2000, sp, log)) << log.text;
    server.join();
    EXPECT_TRUE(got.equals2(data, sizeof(data) - 1));
    EXPECT_EQ(log.text.find("C:clientHandshake2"), std::string::npos);
}

TEST(RenegotiationRecords, AServerEngineRefusesAHelloRequest)
{
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(3, 0x3C, log)) << log.text;
    // The client engine sends it to the server engine this time.
    SocketParams sp(nullptr);
    const unsigned char hr[4] = { 0, 0, 0, 0 };
    p.client.sendRecord(hr, 4, 22, 3, 3, p.a, 1000, sp, log);
    p.server.m_isServer = true;
    p.server.m_peerSecureRenegotiation = true;
    DataBuffer got;
    RecordingLog slog;
    EXPECT_FALSE(p.server.receiveApplicationData(p.b, got, 1000, sp, slog));
    // HelloRequest is the server's message: refused before it is queued.
    EXPECT_NE(slog.text.find("E:Unexpected handshake message type.\nD:messageType=0\nC:sendFatalAlert"),
              std::string::npos)
        << slog.text;
    EXPECT_EQ(slog.text.find("C:clientHandshake2"), std::string::npos);
}

TEST(RenegotiationRecords, TheRenegotiatedServerHelloMustBeBoundAndOffered)
{
    struct Case {
        const char* name;
        const char* renegInfo;  // hex of renegotiated_connection; null: no extension
        unsigned char suite;
        const char* logLine;    // empty: the hello passes these checks
        const char* alert;
    } cases[] = {
        { "RightVerifyData", "c1c1c1c1c1c1c1c1c1c1c1c15e5e5e5e5e5e5e5e5e5e5e5e", 0x3C, "", "" },
        { "WrongVerifyData", "c1c1c1c1c1c1c1c1c1c1c1c15e5e5e5e5e5e5e5e5e5e5e5f", 0x3C,
          "E:The server's renegotiation_info does not match this connection.", "D:descrip=handshake failure" },
        { "OnlyTheClientHalf", "c1c1c1c1c1c1c1c1c1c1c1c1", 0x3C,
          "E:The server's renegotiation_info does not match this connection.", "D:descrip=handshake failure" },
        { "NoRenegotiationInfo", nullptr, 0x3C, "E:The server's renegotiation_info does not match this connection.",
          "D:descrip=handshake failure" },
        { "SuiteNotOffered", "c1c1c1c1c1c1c1c1c1c1c1c15e5e5e5e5e5e5e5e5e5e5e5e", 0x01,
          "E:Server chose a cipher suite that the client did not offer.", "D:descrip=illegal parameter" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePair p;
        RecordingLog log;
        ASSERT_TRUE(p.installKeys(3, 0x3C, log)) << log.text;
        p.client.m_peerSecureRenegotiation = true;
        p.client.m_clientVerifyData.appendCharN(0xC1, 12);
        p.client.m_serverVerifyData.appendCharN(0x5E, 12);
        ASSERT_TRUE(p.client.checkCreateTlsOptions());
        // The server's ServerHello of the new handshake.
        DataBuffer body;
        body.appendChar(3);
        body.appendChar(3);
        body.appendCharN(0x77, 32);
        body.appendChar(0);
        body.appendChar(0);
        body.appendChar(c.suite);
        body.appendChar(0);
        if (c.renegInfo) {
            DataBuffer rc;
            rc.appendEncoded(c.renegInfo, "hex");
            body.appendUint16_be((uint16_t)(rc.getSize() + 5));
            body.appendUint16_be(0xFF01);
            body.appendUint16_be((uint16_t)(rc.getSize() + 1));
            body.appendChar((unsigned char)rc.getSize());
            body.append(rc);
        }
        DataBuffer hello;
        TlsHandshakeMessage::appendHeader(2, body.getSize(), hello);
        hello.append(body);
        std::string alertSeen;
        std::thread server([&] {
            RecordingLog slog;
            SocketParams ssp(nullptr);
            sendHelloRequest(p, slog);
            TlsRawRecord clientHello;
            p.server.readTlsRecord(p.b, 2000, ssp, slog, clientHello);
            p.server.sendRecord(hello.getData2(), hello.getSize(), 22, 3, 3, p.b, 1000, ssp, slog);
            TlsIncomingSummary sum;
            p.server.readIncomingMessages(p.b, 1000, ssp, sum, slog);
            alertSeen = slog.text;
        });
        SocketParams sp(nullptr);
        DataBuffer got;
        RecordingLog clog;
        EXPECT_FALSE(p.client.receiveApplicationData(p.a, got, 1000, sp, clog));
        server.join();
        EXPECT_NE(clog.text.find("C:clientHandshake2"), std::string::npos) << "the client renegotiates";
        if (*c.logLine) {
            EXPECT_NE(clog.text.find(c.logLine), std::string::npos) << clog.text;
            EXPECT_NE(alertSeen.find(c.alert), std::string::npos) << alertSeen;
        }
        else {
            // Bound and offered: the handshake waits for the certificate.
            EXPECT_EQ(clog.text.find("renegotiation_info does not match"), std::string::npos) << clog.text;
            EXPECT_EQ(clog.text.find("did not offer"), std::string::npos) << clog.text;
        }
    }
}
