// What a TLS 1.3 connection of the client does after its first handshake,
// against real servers: the tickets of openssl s_server (OpenSSL 3.0, and
// 3.5 from the Debian 13 root) and gnutls-serv resume the next connection
// to the same host, port and settings by their PSK, each ticket once, and
// the log says so; other settings make a full handshake. s_server's "k"
// and "K" commands update its keys, and the client reads on under the new
// ones and answers the update it is asked for. A CertificateRequest gets
// the client's RSA, ECDSA or Ed25519 certificate, which s_server verifies.
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "PeerFiles.h"
#include "PeerRoot.h"
#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

const char kResumed[] = "I:Resumed the TLS session (TLS 1.3 ticket).";

class Tls13Sessions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok() || !vorntest::SigPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKIs";
        m_roots.reset(new vorntest::TrustedRootScope(vorntest::TestPki::path("ca.pem"), m_rootLog));
        ASSERT_TRUE(m_roots->ok()) << m_rootLog.text;
        TlsSessionCache::clearAll();
    }
    void TearDown() override
    {
        m_roots.reset();
        TlsSessionCache::clearAll();
    }
    RecordingLog m_rootLog;
    std::unique_ptr<vorntest::TrustedRootScope> m_roots;
};

// One connection of the client with its settings, log and stack.
struct Conn {
    explicit Conn(const char* ciphers = "")
    {
        XString c;
        c.setFromUtf8(ciphers);
        opts->put_SslAllowedCiphers(c);
        log.m_verboseTls = true;
    }
    bool connect(int port) { return st->socket2Connect("localhost", port, true, *opts, 8000, sp, log); }
    // Sends text, then reads until want came (or a read fails): all that came.
    std::string sendThenRead(const std::string& text, const std::string& want)
    {
        StringBuffer out(text.c_str());
        if (!text.empty() && !st->SendString(out, 0, 5000, log, sp))
            return std::string();
        DataBuffer in;
        while (std::string((const char*)in.getData2(), in.getSize()).find(want) == std::string::npos)
            if (!st->receiveBytes2(in, 65536, 5000, sp, log))
                break;
        return std::string((const char*)in.getData2(), in.getSize());
    }
    void close() { st->sockClose(true, true, 1000, log, nullptr); }
    Opts<_clsTls> opts;
    TlsStack st;
    SocketParams sp{ nullptr };
    RecordingLog log;
};

enum Peer { kOpenssl, kOpenssl35, kGnutls };

struct PeerCase {
    const char* name;
    Peer peer;
    // The request that makes the server answer (and so the client read
    // its tickets), and a text of the answer.
    const char* request;
    const char* answer;
};

const PeerCase kPeers[] = {
    { "Openssl30", kOpenssl, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ok" },
    { "Openssl35", kOpenssl35, "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 200 ok" },
    { "Gnutls", kGnutls, "ping\n", "ping\n" },
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

bool startPeer(TlsServer& srv, PeerFiles& root, Peer peer)
{
    if (peer == kGnutls)
        return srv.startGnutls("server-chain.pem", "server.key", "NORMAL:-VERS-ALL:+VERS-TLS1.3");
    if (peer == kOpenssl)
        return srv.startOpenssl("server.pem", "server.key",
                                { "-www", "-tls1_3", "-cert_chain", vorntest::TestPki::path("server-chain.pem") });
    if (!root.make(true))
        return false;
    srv.port = ServerProcess::freePort();
    std::vector<std::string> argv = { "chroot", vorn_test::peerRoot(), "openssl", "s_server", "-accept",
                                      std::to_string(srv.port), "-4", "-cert", root.put("server.pem"), "-key",
                                      root.put("server.key"), "-cert_chain", root.put("server-chain.pem"), "-www",
                                      "-tls1_3" };
    return srv.server.start(argv) && srv.waitFor("ACCEPT");
}

class Resumption : public Tls13Sessions, public ::testing::WithParamInterface<PeerCase> {};

}  // namespace

// The first connection makes a full handshake and keeps the ticket it
// reads; the second resumes by it and keeps the ticket of its own
// handshake, which the third uses. A connection with other settings
// resumes nothing, and takes no ticket of the others.
TEST_P(Resumption, EachTicketResumesOneConnectionOfTheSameSettings)
{
    const PeerCase& c = GetParam();
    if (c.peer == kOpenssl35 && vorn_test::peerRoot().empty())
        GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh makes it)";
    PeerFiles root;
    TlsServer srv;
    ASSERT_TRUE(startPeer(srv, root, c.peer)) << srv.server.output();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Conn cn;
        ASSERT_TRUE(cn.connect(srv.port)) << cn.log.text << srv.server.output();
        EXPECT_STREQ(cn.opts->m_tlsVersion.getString(), "TLS 1.3");
        EXPECT_EQ(cn.log.has(kResumed), i > 0) << cn.log.text;
        // A resumed connection still names the certificate that was checked.
        EXPECT_TRUE(cn.st->getRemoteServerCertVerified());
        EXPECT_NE(cn.sendThenRead(c.request, c.answer).find(c.answer), std::string::npos) << cn.log.text;
        EXPECT_TRUE(cn.log.has("I:Kept the server's TLS 1.3 ticket for the next connection.")) << cn.log.text;
        cn.close();
    }
    // Other settings: their own full handshake.
    Conn other("TLS_CHACHA20_POLY1305_SHA256");
    ASSERT_TRUE(other.connect(srv.port)) << other.log.text;
    EXPECT_FALSE(other.log.has(kResumed)) << other.log.text;
    EXPECT_STREQ(other.opts->m_tlsCipherSuite.getString(), "TLS_CHACHA20_POLY1305_SHA256");
    other.close();
    // A connection that reads nothing gets no ticket to keep: the one
    // after it makes a full handshake, the ticket having been used.
    {
        Conn quiet;
        ASSERT_TRUE(quiet.connect(srv.port)) << quiet.log.text;
        EXPECT_TRUE(quiet.log.has(kResumed)) << quiet.log.text;
        quiet.close();
    }
    Conn after;
    ASSERT_TRUE(after.connect(srv.port)) << after.log.text;
    EXPECT_FALSE(after.log.has(kResumed)) << after.log.text;
    after.close();
}

INSTANTIATE_TEST_SUITE_P(Peers, Resumption, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });

namespace {

// openssl s_server (TLS 1.3, -msg) reading its commands from a fifo: "k"
// and "K" update its keys (K asks the client to update its own); other
// lines go to the client as data.
class CommandedServer {
public:
    bool start()
    {
        std::string fifo = t.server.dir() + "/stdin";
        if (::mkfifo(fifo.c_str(), 0600) != 0)
            return false;
        t.port = ServerProcess::freePort();
        std::string cmd = "exec openssl s_server -accept " + std::to_string(t.port) + " -4 -tls1_3 -cert '" +
                          vorntest::TestPki::path("server.pem") + "' -key '" + vorntest::TestPki::path("server.key") +
                          "' -cert_chain '" + vorntest::TestPki::path("server-chain.pem") + "' -msg < '" + fifo + "'";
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
    TlsServer t;
    int in = -1;
};

}  // namespace

TEST_F(Tls13Sessions, KeyUpdatesOfTheServerAreReadAndTheAskedOneAnswered)
{
    struct Case {
        const char* command;
        bool answered;
    } cases[] = { { "k\n", false }, { "K\n", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        CommandedServer srv;
        ASSERT_TRUE(srv.start()) << srv.t.server.output();
        Conn cn;
        ASSERT_TRUE(cn.connect(srv.t.port)) << cn.log.text << srv.t.server.output();
        ASSERT_TRUE(srv.t.waitFor("CIPHER is TLS_AES_128_GCM_SHA256")) << srv.t.server.output();
        srv.command(c.command);
        ASSERT_TRUE(srv.t.waitFor(">>> TLS 1.3, Handshake [length 0005], KeyUpdate")) << srv.t.server.output();
        srv.command("under the new keys\n");
        EXPECT_NE(cn.sendThenRead("", "under the new keys\n").find("under the new keys\n"), std::string::npos)
            << cn.log.text;
        EXPECT_TRUE(cn.log.has("I:The peer updated its traffic keys.")) << cn.log.text;
        // The client's data after its own update reaches the server.
        StringBuffer out("from the client\n");
        ASSERT_TRUE(cn.st->SendString(out, 0, 5000, cn.log, cn.sp)) << cn.log.text;
        ASSERT_TRUE(srv.t.waitFor("from the client")) << srv.t.server.output();
        const std::string o = srv.t.server.output();
        size_t answer = o.find("<<< TLS 1.3, Handshake [length 0005], KeyUpdate");
        EXPECT_EQ(answer != std::string::npos, c.answered) << o;
        if (c.answered) {
            EXPECT_LT(answer, o.find("from the client")) << o;
        }
        cn.close();
    }
}

// The client's certificate on the server's CertificateRequest: RSA (signed
// rsa_pss_rsae), ECDSA and Ed25519, each chain verified by s_server.
TEST_F(Tls13Sessions, ClientCertificatesOfEachKeyAreSentAndVerified)
{
    struct Case {
        const char* pfx;
        bool sigPki;
        const char* ca;
        const char* subject;
        const char* scheme;
    } cases[] = {
        { "client.pfx", false, "ca.pem", "CN = Vorn Test Client", "rsa_pss_rsae_sha256" },
        { "ecclient.pfx", false, "ca.pem", "CN = Vorn Test EC Client", "ecdsa_secp256r1_sha256" },
        { "ed-server.pfx", true, "ed-ca.pem", "O = Vorn Sig, CN = localhost", "ed25519" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pfx);
        auto path = [&](const char* n) { return c.sigPki ? vorntest::SigPki::path(n) : vorntest::TestPki::path(n); };
        TlsServer srv;
        ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                     { "-www", "-tls1_3", "-cert_chain", vorntest::TestPki::path("server-chain.pem"),
                                       "-Verify", "2", "-CAfile", path(c.ca) }))
            << srv.server.output();
        Conn cn;
        XString p, pw;
        p.setFromUtf8(path(c.pfx).c_str());
        pw.setFromUtf8("secret");
        ASSERT_TRUE(cn.opts->SetSslClientCertPfx(p, pw));
        ASSERT_TRUE(cn.connect(srv.port)) << cn.log.text << srv.server.output();
        EXPECT_STREQ(cn.opts->m_tlsVersion.getString(), "TLS 1.3");
        EXPECT_NE(cn.sendThenRead("GET / HTTP/1.0\r\n\r\n", "200 ok").find("200 ok"), std::string::npos)
            << cn.log.text;
        const std::string out = srv.server.output();
        EXPECT_NE(out.find(c.subject), std::string::npos) << out;
        EXPECT_EQ(out.find("verify error"), std::string::npos) << out;
        EXPECT_TRUE(cn.log.has(std::string("D:signedCertificateVerifyScheme=") + c.scheme)) << cn.log.text;
        cn.close();
    }
}
