// The library's TLS server accepting openssl s_client and gnutls-cli on
// loopback in every version and RSA key-transport suite they offer; client
// certificates from s_client checked against the server's store; a
// ClientHello in the SSL 2.0 form; SSL 3.0 between the library's own client
// and server, which no peer here still speaks.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "TlsPeers.h"
#include "cert/Certificate.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

// One row describes a single handshake: what the peer is told to offer, what the server must
// report, and what the peer must print. The trailing members have defaults, so a row names them
// only when it differs, but initialisation is positional: a row that sets pfx must first give
// serverCiphers, if only as nullptr.
struct ServerCase {
    const char* name;
    bool gnutls;
    // Spelled the way the chosen peer wants it: an s_client option such as -tls1_2, or the part
    // after VERS- in a GnuTLS priority string, such as TLS1.2.
    const char* clientVersion;
    // For s_client this is an OpenSSL cipher list. For gnutls-cli it is a cipher and a MAC
    // separated by one space, which clientArgv splits.
    const char* clientCiphers;
    const char* version;
    const char* suite;
    // A substring that must occur in the peer's own output, so the suite is confirmed from the far
    // end too and not just by what the server claims.
    const char* peerSays;
    // SslAllowedCiphers of the server; RC4 and 3DES need naming.
    const char* serverCiphers = nullptr;
    // The server's certificate, and gnutls-cli's key exchange.
    const char* pfx = "server.pfx";
    // Read for gnutls rows only; with s_client the cipher name already fixes the key exchange.
    const char* gnutlsKx = "RSA";
};

const ServerCase kCases[] = {
    { "Tls12_AES256_SHA", false, "-tls1_2", "AES256-SHA", "TLS 1.2", "RSA_WITH_AES_256_CBC_SHA", "AES256-SHA" },
    { "Tls12_AES128_SHA", false, "-tls1_2", "AES128-SHA", "TLS 1.2", "RSA_WITH_AES_128_CBC_SHA", "AES128-SHA" },
    { "Tls12_AES256_SHA256", false, "-tls1_2", "AES256-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_256_CBC_SHA256",
      "AES256-SHA256" },
    { "Tls12_AES128_SHA256", false, "-tls1_2", "AES128-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_128_CBC_SHA256",
      "AES128-SHA256" },
    { "Tls11_AES128_SHA", false, "-tls1_1", "AES128-SHA", "TLS 1.1", "RSA_WITH_AES_128_CBC_SHA", "AES128-SHA" },
    { "Tls10_AES256_SHA", false, "-tls1", "AES256-SHA", "TLS 1.0", "RSA_WITH_AES_256_CBC_SHA", "AES256-SHA" },
    { "Gnutls_Tls12_3DES", true, "TLS1.2", "3DES-CBC SHA1", "TLS 1.2", "RSA_WITH_3DES_EDE_CBC_SHA", "3DES", "3des" },
    { "Gnutls_Tls10_3DES", true, "TLS1.0", "3DES-CBC SHA1", "TLS 1.0", "RSA_WITH_3DES_EDE_CBC_SHA", "3DES", "3des" },
    // The AEAD suites, both certificates.
    { "Tls12_ECDHE_RSA_AES128_GCM", false, "-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", "ECDHE-RSA-AES128-GCM-SHA256" },
    { "Tls12_ECDHE_RSA_AES256_GCM", false, "-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", "ECDHE-RSA-AES256-GCM-SHA384" },
    { "Tls12_ECDHE_RSA_CHACHA20", false, "-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-RSA-CHACHA20-POLY1305" },
    { "Tls12_ECDHE_ECDSA_AES256_GCM", false, "-tls1_2", "ECDHE-ECDSA-AES256-GCM-SHA384", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", "ECDHE-ECDSA-AES256-GCM-SHA384", nullptr, "ecserver.pfx" },
    { "Tls12_ECDHE_ECDSA_CHACHA20", false, "-tls1_2", "ECDHE-ECDSA-CHACHA20-POLY1305", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", "ECDHE-ECDSA-CHACHA20-POLY1305", nullptr, "ecserver.pfx" },
    { "Tls12_RSA_AES128_GCM", false, "-tls1_2", "AES128-GCM-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_128_GCM_SHA256",
      "AES128-GCM-SHA256" },
    // ECDHE with the RSA certificate and with the ECDSA one.
    { "Tls12_ECDHE_RSA_AES128_SHA256", false, "-tls1_2", "ECDHE-RSA-AES128-SHA256", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", "ECDHE-RSA-AES128-SHA256" },
    { "Tls10_ECDHE_RSA_AES256_SHA", false, "-tls1", "ECDHE-RSA-AES256-SHA", "TLS 1.0", "ECDHE_RSA_WITH_AES_256_CBC_SHA",
      "ECDHE-RSA-AES256-SHA" },
    { "Tls12_ECDHE_ECDSA_AES128_SHA256", false, "-tls1_2", "ECDHE-ECDSA-AES128-SHA256", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "ECDHE-ECDSA-AES128-SHA256", nullptr, "ecserver.pfx" },
    { "Tls11_ECDHE_ECDSA_AES256_SHA", false, "-tls1_1", "ECDHE-ECDSA-AES256-SHA", "TLS 1.1",
      "ECDHE_ECDSA_WITH_AES_256_CBC_SHA", "ECDHE-ECDSA-AES256-SHA", nullptr, "ecserver.pfx" },
    // The default offer of each peer against an ECDSA certificate: never
    // an RSA suite.
    { "Tls12_Default_Ecdsa", false, "-tls1_2", "DEFAULT", "TLS 1.2", "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256",
      "ECDHE-ECDSA-AES128-GCM-SHA256", nullptr, "ecserver.pfx" },
    { "Gnutls_Tls12_ECDHE_ECDSA", true, "TLS1.2", "AES-128-CBC SHA256", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", "ECDHE-X25519", nullptr, "ecserver.pfx", "ECDHE-ECDSA" },
    { "Gnutls_Tls12_ECDHE_RSA", true, "TLS1.2", "AES-256-CBC SHA1", "TLS 1.2", "ECDHE_RSA_WITH_AES_256_CBC_SHA",
      "(ECDHE-X25519)-(RSA-PSS-RSAE-SHA256)", nullptr, "server.pfx", "ECDHE-RSA" },
    { "Gnutls_Tls12_RC4_SHA", true, "TLS1.2", "ARCFOUR-128 SHA1", "TLS 1.2", "RSA_WITH_RC4_128_SHA", "ARCFOUR", "rc4" },
    { "Gnutls_Tls11_RC4_MD5", true, "TLS1.1", "ARCFOUR-128 MD5", "TLS 1.1", "RSA_WITH_RC4_128_MD5", "ARCFOUR", "rc4" },
    { "Gnutls_Tls12_AES128_SHA256", true, "TLS1.2", "AES-128-CBC SHA256", "TLS 1.2",
      "TLS_RSA_WITH_AES_128_CBC_SHA256", "AES-128-CBC" },
};

std::vector<std::string> clientArgv(const ServerCase& c, int port, bool withClientCert = false)
{
    std::string ca = vorntest::TestPki::path("ca.pem");
    if (!c.gnutls) {
        // Security level 0 lifts OpenSSL limits that can otherwise refuse old versions and
        // ciphers; "AES128-SHA" becomes "AES128-SHA:@SECLEVEL=0". With -verify_return_error a bad
        // server certificate ends the handshake instead of just being printed. With -ign_eof the
        // client stays connected when its standard input ends, so it is still there to receive the
        // server's line.
        std::vector<std::string> a = { "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                                       c.clientVersion, "-cipher", std::string(c.clientCiphers) + ":@SECLEVEL=0",
                                       "-CAfile", ca, "-verify_return_error", "-verify_hostname", "localhost",
                                       "-ign_eof" };
        if (withClientCert) {
            a.push_back("-cert");
            a.push_back(vorntest::TestPki::path("client.pem"));
            a.push_back("-key");
            a.push_back(vorntest::TestPki::path("client.key"));
        }
        return a;
    }
    // The scan widths are one less than the array sizes, leaving room for the terminating null.
    // "AES-128-CBC SHA256" gives cipher "AES-128-CBC" and mac "SHA256". A gnutls row must hold
    // both words, since both arrays are used below.
    char cipher[32], mac[16];
    std::sscanf(c.clientCiphers, "%31s %15s", cipher, mac);
    // Each group is emptied and then given one entry, so the offer is narrowed to the suite under
    // test. The ECDHE-ECDSA row yields
    // NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+ECDHE-ECDSA:-CIPHER-ALL:+AES-128-CBC:-MAC-ALL:+SHA256.
    std::string prio = std::string("NORMAL:-VERS-ALL:+VERS-") + c.clientVersion + ":-KX-ALL:+" + c.gnutlsKx +
                       ":-CIPHER-ALL:+" + cipher + ":-MAC-ALL:+" + mac;
    // Pointing the system priority file at /dev/null keeps a distribution's crypto policy from
    // disabling the old versions and ciphers that these rows ask for.
    return { "env", "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null", "gnutls-cli", "-p", std::to_string(port),
             "--priority=" + prio, "--x509cafile", ca, "--verify-hostname", "localhost", "127.0.0.1" };
}

class ServerSuites : public ::testing::TestWithParam<ServerCase> {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test body from running, so a machine without a usable
        // openssl reports skipped tests, not failures.
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

}  // namespace

// Runs one row from both ends: the server's options give the negotiated version and suite, then
// the peer's output shows that a line sent by the server was decrypted and that the peer names the
// same algorithms.
TEST_P(ServerSuites, AcceptsAndSends)
{
    const ServerCase& c = GetParam();
    LibTlsServer srv;
    RecordingLog log;
    // A null entry leaves the server's default cipher choice in place, so those rows also test
    // what the server accepts without being configured.
    if (c.serverCiphers) {
        XString allowed;
        allowed.setFromUtf8(c.serverCiphers);
        srv.opts->put_SslAllowedCiphers(allowed);
    }
    // Listening comes before the client is started: the client's command line needs srv.port, and
    // the connection needs something to reach.
    ASSERT_TRUE(srv.listen(c.pfx, log)) << log.text;
    ServerProcess client;
    ASSERT_TRUE(client.start(clientArgv(c, srv.port)));
    SocketParams sp(nullptr);
    Socket2* conn = srv.accept(8000, sp, log);
    ASSERT_TRUE(conn) << log.text << client.output();
    XString version, suite;
    srv.opts->get_TlsVersion(version);
    srv.opts->get_TlsCipherSuite(suite);
    EXPECT_STREQ(version.getUtf8(), c.version);
    EXPECT_STREQ(suite.getUtf8(), c.suite);
    StringBuffer hello("hello from the library's server\n");
    EXPECT_TRUE(conn->SendString(hello, 0, 3000, log, sp)) << log.text;
    // The close must come before the wait below, because s_client run with -ign_eof stays until
    // the server ends the connection.
    conn->sockClose(true, true, 500, log, nullptr);
    // The test holds a reference to the accepted socket and has to drop it itself.
    conn->decRefCount();
    ASSERT_TRUE(waitForExit(client, 8000)) << client.output();
    std::string out = client.output();
    EXPECT_NE(out.find("hello from the library's server"), std::string::npos) << out;
    EXPECT_NE(out.find(c.peerSays), std::string::npos) << out;
    // This wording is particular to s_client; gnutls-cli reports its verdict differently.
    if (!c.gnutls) {
        EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    }
}

// The row's name becomes the end of the test name, so names must be unique and use only letters,
// digits and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Peers, ServerSuites, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ServerCase>& i) { return std::string(i.param.name); });

// Kept apart from ServerSuites because its tests are not parameterized: each runs once and chooses
// the rows it needs.
class TlsServer2 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

// Passing a CA name to listen makes the server ask for a client certificate. Each round checks the
// certificate the server received by its subject CN, and checks from s_client's output that the CA
// list arrived.
TEST_F(TlsServer2, ClientCertificateFromSClient)
{
    // TLS 1.2 checks the CertificateVerify over a DigestInfo, TLS 1.0 over
    // MD5 and SHA-1.
    // An ECDSA client key too, in TLS 1.2 and 1.0.
    struct Case {
        const ServerCase* c;
        // The base name of a file pair: "ecclient" stands for ecclient.pem and ecclient.key.
        const char* cert;
        const char* cn;
    } cases[] = { { &kCases[0], "client", "Vorn Test Client" },
                  { &kCases[5], "client", "Vorn Test Client" },
                  { &kCases[0], "ecclient", "Vorn Test EC Client" },
                  { &kCases[5], "ecclient", "Vorn Test EC Client" } };
    for (const Case& k : cases) {
        const ServerCase* c = k.c;
        SCOPED_TRACE(std::string(c->name) + " " + k.cert);
        LibTlsServer srv;
        RecordingLog log;
        ASSERT_TRUE(srv.listen("server.pfx", log, { "C=US, O=Vorn Test, CN=Vorn Test Root CA" })) << log.text;
        ServerProcess client;
        std::vector<std::string> argv = clientArgv(*c, srv.port, false);
        argv.insert(argv.end(), { "-cert", vorntest::TestPki::path((std::string(k.cert) + ".pem").c_str()), "-key",
                                  vorntest::TestPki::path((std::string(k.cert) + ".key").c_str()) });
        ASSERT_TRUE(client.start(argv));
        SocketParams sp(nullptr);
        Socket2* conn = srv.accept(8000, sp, log);
        ASSERT_TRUE(conn) << log.text << client.output();
        EXPECT_EQ(conn->get_NumReceivedClientCerts(log), 1) << "the certificate s_client sent";
        Certificate* cc = conn->getReceivedClientCert(0, log);
        ASSERT_TRUE(cc);
        XString cn;
        cc->getSubjectPart("CN", cn, log);
        EXPECT_STREQ(cn.getUtf8(), k.cn);
        conn->sockClose(true, true, 500, log, nullptr);
        conn->decRefCount();
        // The exit result is not tested here; the wait gives s_client time to finish printing
        // before its output is searched.
        waitForExit(client, 5000);
        EXPECT_NE(client.output().find("Acceptable client certificate CA names"), std::string::npos)
            << client.output();
    }
}

// The client itself has no complaint about the server's certificate, so the refusal comes from the
// server's side: accept must return null, and the log must name the chain as the reason.
TEST_F(TlsServer2, ClientCertificateThatDoesNotChainIsRefused)
{
    // The server trusts no root the self-signed client certificate chains to.
    LibTlsServer srv;
    RecordingLog log;
    ASSERT_TRUE(srv.listen("server.pfx", log, { "C=US, O=Vorn Test, CN=Vorn Test Root CA" })) << log.text;
    std::vector<std::string> argv = clientArgv(kCases[0], srv.port, false);
    argv.insert(argv.end(), { "-cert", vorntest::TestPki::path("selfsigned.pem"), "-key",
                              vorntest::TestPki::path("selfsigned.key") });
    ServerProcess client;
    ASSERT_TRUE(client.start(argv));
    SocketParams sp(nullptr);
    Socket2* conn = srv.accept(8000, sp, log);
    EXPECT_EQ(conn, nullptr);
    // Reached only when the expectation above has failed; the reference is still dropped then.
    if (conn)
        conn->decRefCount();
    EXPECT_NE(log.text.find("The client certificate chain did not validate."), std::string::npos) << log.text;
    waitForExit(client, 5000);
}

// The reverse of a suite test: row 5 offers TLS 1.0 to a server set to TLS 1.2, and no connection
// may result.
TEST_F(TlsServer2, ServerRequiringTls12RefusesTls10Client)
{
    LibTlsServer srv;
    RecordingLog log;
    XString p;
    p.setFromUtf8("TLS 1.2");
    srv.opts->put_SslProtocol(p);
    ASSERT_TRUE(srv.listen("server.pfx", log)) << log.text;
    ServerProcess client;
    ASSERT_TRUE(client.start(clientArgv(kCases[5], srv.port)));
    SocketParams sp(nullptr);
    Socket2* conn = srv.accept(8000, sp, log);
    EXPECT_EQ(conn, nullptr);
    if (conn)
        conn->decRefCount();
    EXPECT_NE(log.text.find("Server requires higher TLS version than what client can accept."), std::string::npos)
        << log.text;
    // The accept leaves its failure reason in the SocketParams passed to it, so callers can tell
    // this refusal from others without reading the log.
    EXPECT_EQ(sp.m_connectFailReason, 117u);
    waitForExit(client, 5000);
}

// A raw socket plays the client, sending one hand-written hello and nothing more. The handshake
// therefore cannot complete, and the log is what proves how far the server came.
TEST_F(TlsServer2, Ssl2FormClientHelloGetsAServerHello)
{
    LibTlsServer srv;
    RecordingLog log;
    ASSERT_TRUE(srv.listen("server.pfx", log)) << log.text;
    int port = srv.port;
    // The port is captured by value, so the thread touches neither srv nor the log.
    std::thread peer([port] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0) {
            // SSL 2.0 ClientHello offering TLS 1.0: AES128-SHA and a cipher kind
            // only SSL 2.0 has, no session id, a 16-byte challenge.
            unsigned char hello[] = { 0x80, 0x1F, 0x01, 0x03, 0x01, 0x00, 0x06, 0x00, 0x00, 0x00, 0x10,
                                      0x00, 0x00, 0x2F, 0x01, 0x00, 0x80, 1,    2,    3,    4,    5,
                                      6,    7,    8,    9,    10,   11,   12,   13,   14,   15,   16 };
            ssize_t w = ::send(fd, hello, sizeof(hello), 0);
            (void)w;
            unsigned char buf[4096];
            // Reading on keeps the connection open while the server sends its whole flight. The
            // loop ends when the server closes or the read fails.
            while (::recv(fd, buf, sizeof(buf), 0) > 0) {
            }
        }
        ::close(fd);
    });
    SocketParams sp(nullptr);
    log.m_verboseTls = 1;
    // The timeout is short because the server is left waiting for a key exchange that never comes,
    // so this accept can end only in failure.
    Socket2* conn = srv.accept(1000, sp, log);
    EXPECT_EQ(conn, nullptr) << "the peer never finishes the handshake";
    if (conn)
        conn->decRefCount();
    peer.join();
    EXPECT_NE(log.text.find("Received SSL 2.0 ClientHello."), std::string::npos) << log.text;
    EXPECT_NE(log.text.find("Sent handshake messages up to and including ServerHelloDone."), std::string::npos)
        << log.text;
    // The hello's other cipher kind has no TLS counterpart, so choosing AES128-SHA shows that the
    // server passed over it.
    EXPECT_NE(log.text.find("D:chosenCipherSuite=RSA_WITH_AES_128_CBC_SHA"), std::string::npos);
}

// A client of the default settings never speaks SSL 3.0 (RFC 7568): a
// server that speaks only SSL 3.0 finds no version it allows among those
// the client's supported_versions lists and answers protocol_version
// (RFC 8446 4.2.1).
TEST_F(TlsServer2, TheDefaultClientRefusesAnSsl30Server)
{
    LibTlsServer srv;
    RecordingLog slog;
    XString p;
    p.setFromUtf8("SSL 3.0");
    srv.opts->put_SslProtocol(p);
    ASSERT_TRUE(srv.listen("server.pfx", slog)) << slog.text;
    // Written by the server thread and read here only after join, which orders the two accesses.
    Socket2* accepted = nullptr;
    // Accept and connect both block until the handshake moves, so the two ends need separate
    // threads.
    std::thread server([&] {
        SocketParams sp(nullptr);
        accepted = srv.accept(5000, sp, slog);
    });
    Opts<_clsTls> opts;
    // With verification off, an untrusted test root cannot be the cause of the failed connect;
    // only the version mismatch is left.
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    // EXPECT and not ASSERT: an early return would destroy a thread not yet joined, which
    // terminates the program.
    EXPECT_FALSE(st->socket2Connect("localhost", srv.port, true, *opts, 5000, sp, log));
    server.join();
    EXPECT_EQ(accepted, nullptr);
    if (accepted)
        accepted->decRefCount();
    EXPECT_NE(slog.text.find("E:The client's supported_versions names no version this server allows."),
              std::string::npos)
        << slog.text;
    EXPECT_NE(log.text.find("D:descrip=protocol version"), std::string::npos) << log.text;
    EXPECT_EQ(sp.m_connectFailReason, 103u);
}

// Runs sixteen handshakes, four versions times four ciphers, with both ends set to the same
// version and cipher. The server echoes what it receives, so each round covers sending and
// receiving on both sides.
TEST_F(TlsServer2, LibraryClientAndServerInEveryVersion)
{
    const char* versions[] = { "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2" };
    const char* expect[] = { "SSL 3.0", "TLS 1.0", "TLS 1.1", "TLS 1.2" };
    const char* ciphers[] = { "aes128", "aes256", "3des", "rc4" };
    // The bound is the length of both versions and expect, so a new version needs an entry in each
    // and a new bound.
    for (int v = 0; v < 4; ++v) {
        for (const char* cipher : ciphers) {
            SCOPED_TRACE(std::string(versions[v]) + " " + cipher);
            RecordingLog log;
            LibTlsServer srv;
            RecordingLog slog;
            XString p, a;
            p.setFromUtf8(versions[v]);
            srv.opts->put_SslProtocol(p);
            a.setFromUtf8(cipher);
            srv.opts->put_SslAllowedCiphers(a);
            // This ASSERT may return early because the server thread has not been started yet.
            ASSERT_TRUE(srv.listen("server.pfx", slog)) << slog.text;
            Socket2* accepted = nullptr;
            std::thread server([&] {
                SocketParams sp(nullptr);
                accepted = srv.accept(5000, sp, slog);
                if (accepted) {
                    DataBuffer in;
                    accepted->receiveBytes2(in, 65536, 3000, sp, slog);
                    accepted->SendBytes(in, 0, 3000, slog, sp);
                }
            });
            Opts<_clsTls> opts;
            // Naming the version matters most for SSL 3.0, which a client with default settings
            // does not speak.
            opts->put_SslProtocol(p);
            // The test root as a trusted root makes the server verifiable.
            struct TrustedTestRoot {
                // Ties the trusted root to the scope of one round. The destructor runs on the
                // early return from FAIL as well, so no root is left behind for later rounds or
                // tests.
                TrustedTestRoot(RecordingLog& log)
                {
                    SystemCertsHolder h;
                    XString caPath, none;
                    caPath.setFromUtf8(vorntest::TestPki::path("ca.pem").c_str());
                    h.getSystemCertsPtr()->addPemSource(caPath, none, nullptr, log);
                    Certificate* ca = h.getSystemCertsPtr()->getCert(0);
                    // If ca.pem gives no certificate, nothing is trusted and the
                    // getRemoteServerCertVerified check below fails.
                    if (ca) {
                        TrustedRoots::addCertificate(ca, log);
                        ca->decRefCount();
                    }
                }
                // Empties the whole list of trusted roots, not just the one added here, so no
                // other root can be expected to outlast a round.
                ~TrustedTestRoot() { TrustedRoots::removeAll(); }
            } trusted(log);
            opts->put_SslAllowedCiphers(a);
            TlsStack st;
            SocketParams sp(nullptr);
            bool ok = st->socket2Connect("localhost", srv.port, true, *opts, 5000, sp, log);
            // FAIL returns from the test, so the thread has to be joined first; that also ends its
            // writes to slog before the log is printed.
            if (!ok) {
                server.join();
                FAIL() << log.text << slog.text;
            }
            XString version;
            opts->get_TlsVersion(version);
            EXPECT_STREQ(version.getUtf8(), expect[v]);
            EXPECT_TRUE(st->getRemoteServerCertVerified());
            StringBuffer msg("ping across the record layer");
            // From here to the join the checks are EXPECTs, so a failure still reaches the join.
            EXPECT_TRUE(st->SendString(msg, 0, 3000, log, sp));
            DataBuffer back;
            EXPECT_TRUE(st->receiveBytes2(back, 65536, 3000, sp, log)) << log.text;
            // The bytes crossed the connection twice, encrypted by the client and then by the
            // server, so equality checks both directions of the cipher and MAC state.
            EXPECT_TRUE(back.equals2(msg.getString(), msg.getSize()));
            server.join();
            st->sockClose(true, false, 100, log, nullptr);
            // The pointer may be read now that the thread is joined; it is null if the server's
            // side of the handshake failed.
            if (accepted) {
                accepted->sockClose(true, false, 100, slog, nullptr);
                accepted->decRefCount();
            }
        }
    }
}
