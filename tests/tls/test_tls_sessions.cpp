// Sessions against real peers: resumption of a saved session on a second
// connection, client certificates presented to openssl s_server in each
// TLS version (CertificateVerify over MD5+SHA-1 and over a DigestInfo),
// close_notify both ways, and converting an open connection to TLS and
// back to plain.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "TlsPeers.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "tls/SChannelVorn.h"
#include "io/OutputDataBuffer.h"
#include "tls/TlsSessionInfo.h"
#include "TrustedRootScope.h"

using namespace vorn_test;

namespace {

class Sessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

// The page s_server -www sends for a GET.
std::string getPage(Socket2* st, RecordingLog& log, SocketParams& sp)
{
    StringBuffer req("GET / HTTP/1.0\r\n\r\n");
    if (!st->SendString(req, 0, 3000, log, sp))
        return std::string();
    DataBuffer in;
    while (st->receiveBytes2(in, 65536, 3000, sp, log)) {
    }
    return std::string((const char*)in.getData2(), in.getSize());
}

}  // namespace

TEST_F(Sessions, ASavedSessionIsResumed)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www", "-tls1_2" })) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsSessionInfo session;
    {
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text;
        ASSERT_TRUE(st->getSslSessionInfo(session));
        EXPECT_EQ(session.m_savedMasterSecret.getSize(), 48u);
        EXPECT_GT(session.m_sessionId.getSize(), 0u);
        std::string page = getPage(st.s, log, sp);
        EXPECT_NE(page.find("New, "), std::string::npos) << page;
    }
    // The data connection of an FTPS session: plain TCP first, then TLS
    // resuming the control connection's session.
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = 1;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, false, *opts, 5000, sp, log)) << log.text;
    sp.m_reuseTlsSession = true;
    sp.m_tlsSessionToReuse = &session;
    ASSERT_TRUE(st->convertToTls(nullptr, *opts, 5000, sp, log)) << log.text;
    EXPECT_NE(log.text.find("I:Server will allow for re-using the session."), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("No server certificate to check because this session was re-used."), std::string::npos);
    sp.m_reuseTlsSession = false;
    std::string page = getPage(st.s, log, sp);
    EXPECT_NE(page.find("Reused, "), std::string::npos) << page;
}

// The client keeps the session of each host, port and settings for
// itself: a second connection resumes it (s_server's defaults under TLS
// 1.2 resume by session id), says so in its log, and checks the server's certificate
// again as the first did; other settings, another port or a check the
// certificate no longer passes get a full handshake or a refusal.
TEST_F(Sessions, TheClientKeepsItsSessionAndResumesIt)
{
    TlsSessionCache::clearAll();
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-tls1_2", "-cert_chain", vorntest::TestPki::path("int.pem") }))
        << srv.server.output();
    struct Step {
        const char* name;
        bool trustRoot;
        const char* allowed;
        bool connects;
        bool resumes;
    } steps[] = {
        { "First", true, "", true, false },
        { "Second", true, "", true, true },
        { "Third", true, "", true, true },
        { "OtherSettings", true, "aes128", true, false },
        { "SameAgain", true, "", true, true },
        // The root is no longer trusted: the resumed session is refused as
        // the full handshake would be, and is forgotten.
        { "RootGone", false, "", false, true },
        { "AfterRefusal", true, "", true, false },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        RecordingLog rootLog;
        std::unique_ptr<vorntest::TrustedRootScope> root;
        if (step.trustRoot)
            root.reset(new vorntest::TrustedRootScope(vorntest::TestPki::path("ca.pem"), rootLog));
        Opts<_clsTls> opts;
        XString allowed;
        allowed.setFromUtf8(step.allowed);
        opts->put_SslAllowedCiphers(allowed);
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        bool ok = st->socket2Connect("localhost", srv.port, true, *opts, 5000, sp, log);
        EXPECT_EQ(ok, step.connects) << log.text;
        EXPECT_EQ(log.has("I:Resumed the TLS session (abbreviated handshake)."), step.resumes) << log.text;
        if (!ok) {
            EXPECT_EQ(sp.m_connectFailReason, 106u);
            continue;
        }
        EXPECT_TRUE(st->getRemoteServerCertVerified());
        std::string page = getPage(st.s, log, sp);
        EXPECT_NE(page.find(step.resumes ? "Reused, " : "New, "), std::string::npos) << page.substr(0, 400);
        EXPECT_NE(page.find("Extended master secret: yes"), std::string::npos) << page.substr(0, 1500);
    }
}

TEST_F(Sessions, AnUnknownSessionFallsBackToAFullHandshake)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www", "-tls1_2" })) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsSessionInfo session;
    session.m_sessionId.appendCharN(0x42, 32);
    session.m_savedMasterSecret.appendCharN(0x17, 48);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = 1;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, false, *opts, 5000, sp, log)) << log.text;
    sp.m_reuseTlsSession = true;
    sp.m_tlsSessionToReuse = &session;
    ASSERT_TRUE(st->convertToTls(nullptr, *opts, 5000, sp, log)) << log.text;
    EXPECT_NE(log.text.find("I:Server will NOT allow for re-using the session."), std::string::npos);
    sp.m_reuseTlsSession = false;
    EXPECT_NE(getPage(st.s, log, sp).find("New, "), std::string::npos);
}

TEST_F(Sessions, ClientCertificateInEachVersion)
{
    // RSA and ECDSA client keys; the server's certificate RSA or EC.
    struct V {
        const char* server;
        const char* client;
        const char* clientPfx;
        const char* clientCn;
        const char* serverCert;
    } versions[] = {
        { "-tls1", "TLS 1.0", "client.pfx", "Vorn Test Client", "server" },
        { "-tls1_1", "TLS 1.1", "client.pfx", "Vorn Test Client", "server" },
        { "-tls1_2", "TLS 1.2", "client.pfx", "Vorn Test Client", "server" },
        { "-tls1", "TLS 1.0", "ecclient.pfx", "Vorn Test EC Client", "server" },
        { "-tls1_2", "TLS 1.2", "ecclient.pfx", "Vorn Test EC Client", "server" },
        { "-tls1_2", "TLS 1.2", "ecclient.pfx", "Vorn Test EC Client", "ecserver" },
        { "-tls1_2", "TLS 1.2", "client.pfx", "Vorn Test Client", "ecserver" },
    };
    for (const V& v : versions) {
        SCOPED_TRACE(std::string(v.client) + " " + v.clientPfx + " " + v.serverCert);
        TlsServer srv;
        ASSERT_TRUE(srv.startOpenssl(std::string(v.serverCert) + ".pem", std::string(v.serverCert) + ".key",
                                     { "-www", v.server, "-cipher", "DEFAULT:@SECLEVEL=0", "-Verify", "1", "-CAfile",
                                       vorntest::TestPki::path("ca.pem") }))
            << srv.server.output();
        Opts<_clsTls> opts;
        opts->put_RequireSslCertVerify(false);
        XString p, path, pw;
        p.setFromUtf8(v.client);
        opts->put_SslProtocol(p);
        path.setFromUtf8(vorntest::TestPki::path(v.clientPfx).c_str());
        pw.setFromUtf8("secret");
        ASSERT_TRUE(opts->SetSslClientCertPfx(path, pw));
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text
                                                                                          << srv.server.output();
        std::string page = getPage(st.s, log, sp);
        EXPECT_NE(page.find("200 ok"), std::string::npos);
        // The chain went with the intermediate, and it verified.
        std::string out = srv.server.output();
        EXPECT_NE(out.find(std::string("depth=0 C = US, O = Vorn Test, CN = ") + v.clientCn), std::string::npos)
            << out;
        EXPECT_NE(out.find("depth=1 C = US, O = Vorn Test, CN = Vorn Test Intermediate CA"), std::string::npos) << out;
        EXPECT_EQ(out.find("verify error"), std::string::npos) << out;
        // The server names the CAs it accepts.
        EXPECT_EQ(st->get_NumSslAcceptableClientCAs(), 1);
    }
}

TEST_F(Sessions, WithoutAClientCertificateTheServerRefuses)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-tls1_2", "-Verify", "1", "-CAfile", vorntest::TestPki::path("ca.pem") }))
        << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = 1;
    EXPECT_FALSE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log));
    EXPECT_NE(log.text.find("I:Sending 0-length certificate (this is normal)."), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("E:Aborting handshake because of fatal alert."), std::string::npos) << log.text;
}

TEST_F(Sessions, CloseNotifyBothWays)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL:-VERS-TLS1.3")) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    SChannelVorn ch;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(ch.connectImplicitSsl("127.0.0.1", srv.port, *opts, 5000, sp, log)) << log.text;
    const unsigned char msg[] = "closing politely\n";
    ASSERT_TRUE(ch.scSendBytes(msg, sizeof(msg) - 1, 3000, log, sp));
    DataBuffer in;
    bool end = false;
    ASSERT_TRUE(ch.scReceiveBytes(in, 3000, sp, log, end));
    EXPECT_FALSE(end);
    // gnutls-serv answers close_notify with its own.
    EXPECT_TRUE(ch.shutdownChannel(false, true, 2000, log, nullptr)) << log.text;
    EXPECT_TRUE(ch.protocol().get_CloseNotifyReceived());

    // s_server -www ends its page with close_notify: the receive reports the
    // end of the session, then refuses to read on.
    TlsServer www;
    ASSERT_TRUE(www.startOpenssl("server.pem", "server.key", { "-www" })) << www.server.output();
    SChannelVorn ch2;
    SocketParams sp2(nullptr);
    ASSERT_TRUE(ch2.connectImplicitSsl("127.0.0.1", www.port, *opts, 5000, sp2, log)) << log.text;
    const unsigned char get[] = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_TRUE(ch2.scSendBytes(get, sizeof(get) - 1, 3000, log, sp2));
    DataBuffer page;
    end = false;
    for (int i = 0; i < 100 && !end; ++i)
        if (!ch2.scReceiveBytes(page, 3000, sp2, log, end))
            break;
    EXPECT_TRUE(end);
    EXPECT_NE(std::string((const char*)page.getData2(), page.getSize()).find("200 ok"), std::string::npos);
    RecordingLog after;
    EXPECT_FALSE(ch2.scReceiveBytes(page, 500, sp2, after, end));
    EXPECT_NE(after.text.find("E:Already received close-notify."), std::string::npos) << after.text;
    // Without close_notify the shutdown is true at once and the socket stays.
    EXPECT_TRUE(ch2.shutdownChannel(false, false, 100, log, nullptr));
}

TEST_F(Sessions, ConvertToTlsAndBackToPlain)
{
    // gnutls-serv echoes in TLS; after the client drops TLS without a close
    // message the same TCP connection is plain again (the peer sees garbage
    // and closes, which is what a peer does).
    TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL:-VERS-TLS1.3")) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, false, *opts, 5000, sp, log)) << log.text;
    EXPECT_FALSE(st->isTls());
    ASSERT_TRUE(st->convertToTls(nullptr, *opts, 5000, sp, log)) << log.text;
    EXPECT_TRUE(st->isTls());
    StringBuffer msg("in the channel\n");
    ASSERT_TRUE(st->SendString(msg, 0, 3000, log, sp));
    DataBuffer in;
    ASSERT_TRUE(st->receiveBytes2(in, 65536, 3000, sp, log));
    EXPECT_TRUE(in.equals2(msg.getString(), msg.getSize()));
    ASSERT_TRUE(st->ConvertFromTls(log)) << log.text;
    EXPECT_FALSE(st->isTls());
    EXPECT_FALSE(st->isInvalidSocket());
}

TEST_F(Sessions, TheServerAsksForRenegotiation)
{
    // s_server reads commands from its standard input: "R" sends a
    // HelloRequest, other lines go to the client.
    ServerProcess srv;
    std::string fifo = srv.dir() + "/stdin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    int port = ServerProcess::freePort();
    std::string cmd = "exec openssl s_server -accept " + std::to_string(port) + " -4 -tls1_2 -cert '" +
                      vorntest::TestPki::path("server.pem") + "' -key '" + vorntest::TestPki::path("server.key") +
                      "' < '" + fifo + "'";
    ASSERT_TRUE(srv.start({ "sh", "-c", cmd }));
    int in = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(in, 0);
    for (int i = 0; i < 500 && srv.output().find("ACCEPT") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    log.m_verboseTls = 1;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", port, true, *opts, 5000, sp, log)) << log.text;
    for (int i = 0; i < 500 && srv.output().find("CIPHER is") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // "R" alone: s_server drops what follows it in the same read, so the
    // line waits until s_server has told of the "R" (however late a loaded
    // machine lets it read), and then gives the new handshake its time; the
    // receive that meets the HelloRequest renegotiates and then waits for it.
    ASSERT_EQ(::write(in, "R\n", 2), 2);
    std::thread later([in, &srv] {
        for (int i = 0; i < 3000 && srv.output().find("SSL_do_handshake -> ") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        const char line[] = "after the new handshake\n";
        ssize_t w = ::write(in, line, sizeof(line) - 1);
        (void)w;
    });
    DataBuffer got;
    for (int i = 0; i < 10; ++i) {
        if (!st->receiveBytes2(got, 65536, 3000, sp, log))
            break;
        if (std::string((const char*)got.getData2(), got.getSize()).find("after the new handshake") !=
            std::string::npos)
            break;
    }
    later.join();
    ::close(in);
    EXPECT_NE(std::string((const char*)got.getData2(), got.getSize()).find("after the new handshake"),
              std::string::npos)
        << log.text << srv.output();
    EXPECT_NE(log.text.find("I:Need to re-negotiate the security parameters."), std::string::npos);
    // The new hello bound itself to the first handshake (RFC 5746).
    EXPECT_NE(log.text.find("D:serverHello_extRenegotiateInfo=1"), std::string::npos);
    EXPECT_NE(srv.output().find("SSL_do_handshake -> 1"), std::string::npos) << srv.output();
}

TEST_F(Sessions, ReceiveToAnOutputUntilTheEndOrACount)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www" })) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    for (int64_t limit : { (int64_t)0, (int64_t)100 }) {
        SChannelVorn ch;
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(ch.connectImplicitSsl("127.0.0.1", srv.port, *opts, 5000, sp, log)) << log.text;
        const unsigned char get[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_TRUE(ch.scSendBytes(get, sizeof(get) - 1, 3000, log, sp));
        DataBuffer page;
        OutputDataBuffer out(&page);
        bool failed = true;
        uint32_t rate = 0;
        int64_t total = 0;
        ch.scReceiveToOutput(out, limit, 3000, nullptr, failed, rate, total, sp, log);
        EXPECT_FALSE(failed);
        EXPECT_EQ(total, (int64_t)page.getSize());
        if (limit) {
            EXPECT_GE(total, limit) << "stops after the receive that reaches the count";
        }
        else {
            EXPECT_TRUE(ch.protocol().get_CloseNotifyReceived()) << "until the session ends";
            EXPECT_NE(std::string((const char*)page.getData2(), page.getSize()).find("</HTML>"), std::string::npos);
        }
    }
}
