// The library's TLS server in TLS 1.3 against the clients people use:
// openssl s_client 3.0 and, from the Debian 13 root, 3.5 (the only one here
// with X25519MLKEM768), gnutls-cli, curl and python's ssl, with RSA, ECDSA
// and Ed25519 certificates, each suite and group; a HelloRetryRequest when
// the client's first share is of a group the server does not take; client
// certificates; the downgrade sentinel and the middlebox compatibility
// ChangeCipherSpec; resumption by the server's tickets (once each) and, in
// TLS 1.2, by session id; KeyUpdate both ways; and a hand-made client
// (peers/tls13_client.py) for the refusals no real client provokes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PeerRoot.h"
#include "TlsPeers.h"
#include "TlsRawClient.h"
#include "cert/Certificate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "tls/SChannelVorn.h"

using namespace vorn_test;

namespace {

const char kRootDn[] = "C=US, O=Vorn Test, CN=Vorn Test Root CA";

// What the server says back once the handshake is through.
enum class Answer { Line, Http, Echo };

// What one accepted connection negotiated.
struct Accepted {
    bool ok = false;
    std::string version, suite, group;
    int clientCerts = 0;
    std::string clientCn;
    std::string received;
};

// A library server on a free port that accepts count connections in turn
// on a thread of its own and answers each as told.
class Server13 {
public:
    ~Server13()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool listen(const char* pfx, std::vector<std::string> cas = {}, const char* protocol = nullptr,
                const char* ciphers = nullptr)
    {
        if (protocol) {
            XString p;
            p.setFromUtf8(protocol);
            srv.opts->put_SslProtocol(p);
        }
        if (ciphers) {
            XString a;
            a.setFromUtf8(ciphers);
            srv.opts->put_SslAllowedCiphers(a);
        }
        log.m_verboseTls = 1;
        return srv.listen(pfx, log, cas);
    }
    // after: run on the accepted connection before it is answered.
    void serve(int count, Answer answer, std::function<void(Socket2*, SocketParams&, RecordingLog&)> after = nullptr)
    {
        m_thread = std::thread([this, count, answer, after] {
            for (int i = 0; i < count; ++i) {
                SocketParams sp(nullptr);
                Socket2* conn = srv.accept(15000, sp, log);
                Accepted a;
                if (conn) {
                    a.ok = true;
                    XString v, s, g;
                    srv.opts->get_TlsVersion(v);
                    srv.opts->get_TlsCipherSuite(s);
                    srv.opts->get_TlsKeyExchangeGroup(g);
                    a.version = v.getUtf8();
                    a.suite = s.getUtf8();
                    a.group = g.getUtf8();
                    a.clientCerts = conn->get_NumReceivedClientCerts(log);
                    if (Certificate* c = a.clientCerts ? conn->getReceivedClientCert(0, log) : nullptr) {
                        XString cn;
                        c->getSubjectPart("CN", cn, log);
                        a.clientCn = cn.getUtf8();
                    }
                    if (after)
                        after(conn, sp, log);
                    if (answer == Answer::Line) {
                        StringBuffer hello("hello from the library's server\n");
                        conn->SendString(hello, 0, 3000, log, sp);
                    }
                    else {
                        DataBuffer in;
                        conn->receiveBytes2(in, 65536, 8000, sp, log);
                        a.received.assign((const char*)in.getData2(), in.getSize());
                        StringBuffer reply(answer == Answer::Http
                                               ? "HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\nhello over https"
                                               : "");
                        if (answer == Answer::Echo)
                            reply.append(a.received.c_str());
                        conn->SendString(reply, 0, 3000, log, sp);
                    }
                    conn->sockClose(true, true, 500, log, nullptr);
                    conn->decRefCount();
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_accepted.push_back(a);
                if (!conn)
                    break;
            }
        });
    }
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    std::vector<Accepted> accepted()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_accepted;
    }
    size_t count(const std::string& text)
    {
        size_t n = 0;
        for (size_t at = log.text.find(text); at != std::string::npos; at = log.text.find(text, at + 1))
            ++n;
        return n;
    }

    LibTlsServer srv;
    RecordingLog log;

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Accepted> m_accepted;
};

std::string ca() { return vorntest::TestPki::path("ca.pem"); }

// The test PKI's root where the Debian 13 root's peers see it: a directory
// under its /tmp made once per run (removed at exit), "" without the root.
class RootFiles {
public:
    static RootFiles& get()
    {
        static RootFiles r;
        return r;
    }
    ~RootFiles()
    {
        if (!m_outside.empty())
            vorntest::removeTree(m_outside);
    }
    const std::string& inRoot() const { return m_inRoot; }

private:
    RootFiles()
    {
        const std::string root = vorn_test::peerRoot();
        if (root.empty() || !vorntest::TestPki::ok())
            return;
        const std::string name = "vorn13s-" + std::to_string(getpid());
        m_outside = root + "/tmp/" + name;
        if (mkdir(m_outside.c_str(), 0755) != 0) {
            m_outside.clear();
            return;
        }
        std::vector<unsigned char> pem = vorntest::readFile(ca());
        std::ofstream(m_outside + "/ca.pem", std::ios::binary).write((const char*)pem.data(), (std::streamsize)pem.size());
        m_inRoot = "/tmp/" + name;
    }
    std::string m_outside, m_inRoot;
};

std::vector<std::string> sClient(int port, std::vector<std::string> extra, bool inRoot = false)
{
    std::vector<std::string> a;
    if (inRoot)
        a = { "chroot", vorn_test::peerRoot() };
    for (const std::string& s : { std::string("openssl"), std::string("s_client"), std::string("-connect"),
                                  "127.0.0.1:" + std::to_string(port), std::string("-CAfile"),
                                  inRoot ? RootFiles::get().inRoot() + "/ca.pem" : ca(),
                                  std::string("-verify_return_error"), std::string("-verify_hostname"),
                                  std::string("localhost"), std::string("-ign_eof") })
        a.push_back(s);
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// OpenSSL 3.5 from the Debian 13 root.
std::vector<std::string> sClient35(int port, std::vector<std::string> extra) { return sClient(port, extra, true); }

// Runs the client to its end; its output.
std::string runClient(const std::vector<std::string>& argv)
{
    ServerProcess client;
    if (!client.start(argv))
        return "could not start " + argv[0];
    waitForExit(client, 20000);
    return client.output();
}

struct PeerCase {
    const char* name;
    const char* pfx;
    // The client's command line for the port (the test PKI's root trusted).
    std::function<std::vector<std::string>(int)> argv;
    Answer answer;
    const char* suite;
    // Null where the client's own configuration picks its first share.
    const char* group;
    // Lines the client prints, and one the server logs (or null).
    std::vector<const char*> peerSays;
    const char* serverLogs = nullptr;
    // The client is OpenSSL 3.5 of the Debian 13 root.
    bool inRoot = false;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> gnutls(int port, const std::string& priority)
{
    return { "env", "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null", "gnutls-cli", "-p", std::to_string(port),
             "--priority=" + priority, "--x509cafile", ca(), "--verify-hostname", "localhost", "127.0.0.1" };
}

std::vector<std::string> python(int port, const std::string& options)
{
    std::string code = "import socket,ssl\n"
                       "ctx=ssl.create_default_context(cafile='" + ca() + "')\n"
                       "ctx.minimum_version=ssl.TLSVersion.TLSv1_3\n" + options +
                       "s=ctx.wrap_socket(socket.create_connection(('127.0.0.1'," + std::to_string(port) +
                       ")),server_hostname='localhost')\n"
                       "s.sendall(b'ping over tls 1.3')\n"
                       "print(s.version(),s.cipher()[0],s.recv(4096).decode())\n";
    return { "/usr/bin/python3", "-c", code };
}

const PeerCase kPeers[] = {
    { "SClient_Rsa", "server.pfx", [](int p) { return sClient(p, { "-tls1_3", "-groups", "X25519" }); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "x25519", { "Protocol  : TLSv1.3", "Peer signature type: RSA-PSS",
                                             "Verify return code: 0 (ok)", "hello from the library's server" } },
    { "SClient_Ecdsa_ChaCha", "ecserver.pfx",
      [](int p) { return sClient(p, { "-tls1_3", "-groups", "X25519", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256" }); },
      Answer::Line, "TLS_CHACHA20_POLY1305_SHA256", "x25519",
      { "TLS_CHACHA20_POLY1305_SHA256", "Peer signature type: ECDSA", "hello from the library's server" } },
    { "SClient_Ed25519_Aes256", "edserver.pfx",
      [](int p) { return sClient(p, { "-tls1_3", "-groups", "X25519", "-ciphersuites", "TLS_AES_256_GCM_SHA384" }); }, Answer::Line,
      "TLS_AES_256_GCM_SHA384", "x25519",
      { "TLS_AES_256_GCM_SHA384", "Peer signature type: ed25519", "Verify return code: 0 (ok)" } },
    { "SClient_P256", "server.pfx", [](int p) { return sClient(p, { "-tls1_3", "-groups", "P-256" }); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "secp256r1", { "Server Temp Key: ECDH, prime256v1" } },
    { "SClient_P384", "ecserver.pfx", [](int p) { return sClient(p, { "-tls1_3", "-groups", "P-384" }); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "secp384r1", { "Server Temp Key: ECDH, secp384r1" } },
    { "SClient_P521", "server.pfx", [](int p) { return sClient(p, { "-tls1_3", "-groups", "P-521" }); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "secp521r1", { "Server Temp Key: ECDH, secp521r1" } },
    { "SClient_EcdsaP384Certificate", "ec384server.pfx",
      [](int p) { return sClient(p, { "-tls1_3", "-groups", "X25519" }); }, Answer::Line, "TLS_AES_128_GCM_SHA256",
      "x25519", { "Peer signing digest: SHA384", "Peer signature type: ECDSA", "Verify return code: 0 (ok)" } },
    { "SClient_EcdsaP521Certificate", "ec521server.pfx",
      [](int p) { return sClient(p, { "-tls1_3", "-groups", "X25519" }); }, Answer::Line, "TLS_AES_128_GCM_SHA256",
      "x25519", { "Peer signing digest: SHA512", "Peer signature type: ECDSA", "Verify return code: 0 (ok)" } },
    // OpenSSL 3.5's own defaults: shares of X25519MLKEM768 and x25519, the
    // hybrid taken first.
    { "SClient35_Defaults_Ecdsa", "ecserver.pfx", [](int p) { return sClient35(p, {}); }, Answer::Line,
      "TLS_AES_128_GCM_SHA256", "X25519MLKEM768",
      { "Negotiated TLS1.3 group: X25519MLKEM768", "Verify return code: 0 (ok)", "hello from the library's server" },
      nullptr, true },
    { "SClient35_MlKem_Rsa_ChaCha", "server.pfx",
      [](int p) {
          return sClient35(p, { "-groups", "X25519MLKEM768", "-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256" });
      },
      Answer::Line, "TLS_CHACHA20_POLY1305_SHA256", "X25519MLKEM768",
      { "Negotiated TLS1.3 group: X25519MLKEM768", "Peer signature type: rsa_pss_rsae_sha256",
        "hello from the library's server" },
      nullptr, true },
    { "SClient35_MlKem_Ed25519", "edserver.pfx", [](int p) { return sClient35(p, { "-groups", "X25519MLKEM768" }); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "X25519MLKEM768",
      { "Negotiated TLS1.3 group: X25519MLKEM768", "Verify return code: 0 (ok)" }, nullptr, true },
    { "SClient35_MlKem_HelloRetry", "ecserver.pfx",
      [](int p) { return sClient35(p, { "-groups", "ffdhe2048:X25519MLKEM768" }); }, Answer::Line,
      "TLS_AES_128_GCM_SHA256", "X25519MLKEM768", { "Negotiated TLS1.3 group: X25519MLKEM768" },
      "D:helloRetryRequestGroup=X25519MLKEM768", true },
    // A first share of a group the server does not take: a retry for the
    // first one both have.
    { "SClient_HelloRetry", "server.pfx",
      [](int p) { return sClient(p, { "-tls1_3", "-groups", "ffdhe2048:P-256:X25519" }); }, Answer::Line,
      "TLS_AES_128_GCM_SHA256", "x25519", { "Server Temp Key: X25519", "hello from the library's server" },
      "D:helloRetryRequestGroup=x25519" },
    { "Gnutls_Rsa", "server.pfx", [](int p) { return gnutls(p, "NORMAL:-VERS-ALL:+VERS-TLS1.3"); }, Answer::Line,
      "TLS_AES_128_GCM_SHA256", "x25519", { "(TLS1.3-X.509)", "hello from the library's server" } },
    { "Gnutls_Ed25519", "edserver.pfx", [](int p) { return gnutls(p, "NORMAL:-VERS-ALL:+VERS-TLS1.3"); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "x25519", { "(EdDSA-Ed25519)", "hello from the library's server" } },
    // gnutls-cli sends a share for its first finite-field and its first
    // elliptic group: the server takes the one it has.
    { "Gnutls_Ecdsa_P384", "ecserver.pfx",
      [](int p) { return gnutls(p, "NORMAL:-VERS-ALL:+VERS-TLS1.3:-GROUP-ALL:+GROUP-FFDHE2048:+GROUP-SECP384R1"); },
      Answer::Line, "TLS_AES_128_GCM_SHA256", "secp384r1", { "(ECDHE-SECP384R1)", "(ECDSA-SECP256R1-SHA256)" } },
    { "Curl", "ecserver.pfx",
      [](int p) {
          std::string port = std::to_string(p);
          return std::vector<std::string>{ "curl", "-sS", "--max-time", "15", "--tlsv1.3", "--cacert", ca(),
                                           "--resolve", "localhost:" + port + ":127.0.0.1",
                                           "https://localhost:" + port + "/" };
      },
      Answer::Http, "TLS_AES_128_GCM_SHA256", nullptr, { "hello over https" } },
    { "PythonSsl", "server.pfx", [](int p) { return python(p, ""); }, Answer::Echo, "TLS_AES_128_GCM_SHA256",
      nullptr, { "TLSv1.3 TLS_AES_128_GCM_SHA256 ping over tls 1.3" } },
};

class Tls13Peers : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

}  // namespace

TEST_P(Tls13Peers, ReachTheServer)
{
    const PeerCase& c = GetParam();
    if (c.inRoot && RootFiles::get().inRoot().empty())
        GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh, as root)";
    Server13 s;
    ASSERT_TRUE(s.listen(c.pfx)) << s.log.text;
    s.serve(1, c.answer);
    std::string out = runClient(c.argv(s.srv.port));
    s.join();
    std::vector<Accepted> a = s.accepted();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_TRUE(a[0].ok) << s.log.text << out;
    EXPECT_EQ(a[0].version, "TLS 1.3");
    EXPECT_EQ(a[0].suite, c.suite);
    if (c.group)
        EXPECT_EQ(a[0].group, c.group);
    else
        EXPECT_FALSE(a[0].group.empty());
    for (const char* says : c.peerSays)
        EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;
    if (c.serverLogs)
        EXPECT_NE(s.log.text.find(c.serverLogs), std::string::npos) << s.log.text;
}

INSTANTIATE_TEST_SUITE_P(Clients, Tls13Peers, ::testing::ValuesIn(kPeers),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });
