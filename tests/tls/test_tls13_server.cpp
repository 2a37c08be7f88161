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
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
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

// A table of cases that all need the test PKI; each case has a name.
template <typename Case>
class PkiCases : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& i) const
    {
        return i.param.name;
    }
};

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
    const char* version = "TLS 1.3";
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
    // TLS 1.2 clients: a suite the certificate serves (Ed25519 signs the
    // ECDHE_ECDSA suites' key exchange), and the downgrade sentinel that a
    // client offering only TLS 1.2 does not look at.
    { "SClient12_Rsa", "server.pfx", [](int p) { return sClient(p, { "-tls1_2" }); }, Answer::Line,
      "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", nullptr, { "Protocol  : TLSv1.2", "Peer signature type: RSA-PSS" },
      nullptr, false, "TLS 1.2" },
    { "SClient12_EcdsaP384", "ec384server.pfx", [](int p) { return sClient(p, { "-tls1_2" }); }, Answer::Line,
      "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr, { "Protocol  : TLSv1.2", "Peer signature type: ECDSA" },
      nullptr, false, "TLS 1.2" },
    { "SClient12_Ed25519", "edserver.pfx", [](int p) { return sClient(p, { "-tls1_2" }); }, Answer::Line,
      "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr, { "Protocol  : TLSv1.2", "Peer signature type: ed25519" },
      nullptr, false, "TLS 1.2" },
    { "Gnutls12_Ed25519", "edserver.pfx", [](int p) { return gnutls(p, "NORMAL:-VERS-ALL:+VERS-TLS1.2"); },
      Answer::Line, "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr, { "(TLS1.2-X.509)", "(EdDSA-Ed25519)" },
      nullptr, false, "TLS 1.2" },
    { "PythonSsl", "server.pfx", [](int p) { return python(p, ""); }, Answer::Echo, "TLS_AES_128_GCM_SHA256",
      nullptr, { "TLSv1.3 TLS_AES_128_GCM_SHA256 ping over tls 1.3" } },
};

using Tls13Peers = PkiCases<PeerCase>;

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
    EXPECT_EQ(a[0].version, c.version);
    EXPECT_EQ(a[0].suite, c.suite);
    if (c.group) {
        EXPECT_EQ(a[0].group, c.group);
    } else {
        EXPECT_FALSE(a[0].group.empty());
    }
    for (const char* says : c.peerSays)
        EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;
    if (c.serverLogs) {
        EXPECT_NE(s.log.text.find(c.serverLogs), std::string::npos) << s.log.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Clients, Tls13Peers, ::testing::ValuesIn(kPeers), CaseName());

namespace {

// ---- resumption: the second connection offers what the first was given,
// the third offers it again ----
struct ResumeCase {
    const char* name;
    bool inRoot;
    std::vector<std::string> args;
    const char* secondSays;
    // A TLS 1.3 ticket resumes once; a TLS 1.2 session by id again.
    const char* thirdSays;
    const char* serverSays;
    int resumptions;
};

void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

const ResumeCase kResumes[] = {
    { "Tls13_OpenSsl30", false, { "-tls1_3", "-groups", "X25519" }, "Reused, TLSv1.3", "New, TLSv1.3",
      "I:Resumed the TLS session (TLS 1.3 ticket).", 1 },
    { "Tls13_OpenSsl35_MlKem", true, { "-groups", "X25519MLKEM768" }, "Reused, TLSv1.3", "New, TLSv1.3",
      "I:Resumed the TLS session (TLS 1.3 ticket).", 1 },
    { "Tls12_OpenSsl30_SessionId", false, { "-tls1_2" }, "Reused, TLSv1.2", "Reused, TLSv1.2",
      "I:Resumed the TLS session (abbreviated handshake).", 2 },
    { "Tls12_OpenSsl35_SessionId", true, { "-tls1_2" }, "Reused, TLSv1.2", "Reused, TLSv1.2",
      "I:Resumed the TLS session (abbreviated handshake).", 2 },
};

using Tls13Resume = PkiCases<ResumeCase>;

}  // namespace

TEST_P(Tls13Resume, ByTicketOnceAndBySessionId)
{
    const ResumeCase& c = GetParam();
    if (c.inRoot && RootFiles::get().inRoot().empty())
        GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh, as root)";
    Server13 s;
    ASSERT_TRUE(s.listen("ecserver.pfx")) << s.log.text;
    s.serve(3, Answer::Line);
    // The session file, where the client writes and reads it.
    std::string dir = vorntest::makeTempDir("vorn13sess");
    std::string file = dir + "/sess.pem";
    std::string outside;
    if (c.inRoot) {
        file = RootFiles::get().inRoot() + "/sess-" + c.name + ".pem";
        outside = vorn_test::peerRoot() + file;
    }
    auto run = [&](const char* option) {
        std::vector<std::string> extra = c.args;
        extra.insert(extra.end(), { option, file });
        return runClient(sClient(s.srv.port, extra, c.inRoot));
    };
    std::string first = run("-sess_out");
    std::string second = run("-sess_in");
    std::string third = run("-sess_in");
    s.join();
    if (!outside.empty())
        ::unlink(outside.c_str());
    vorntest::removeTree(dir);
    std::vector<Accepted> a = s.accepted();
    ASSERT_EQ(a.size(), 3u) << s.log.text;
    for (const Accepted& one : a)
        EXPECT_TRUE(one.ok) << s.log.text;
    EXPECT_NE(first.find("New, TLSv1."), std::string::npos) << first;
    EXPECT_NE(second.find(c.secondSays), std::string::npos) << second << s.log.text;
    EXPECT_NE(third.find(c.thirdSays), std::string::npos) << third;
    for (const std::string* out : { &first, &second, &third })
        EXPECT_NE(out->find("hello from the library's server"), std::string::npos) << *out;
    EXPECT_EQ(s.count(c.serverSays), (size_t)c.resumptions) << s.log.text;
}

INSTANTIATE_TEST_SUITE_P(Clients, Tls13Resume, ::testing::ValuesIn(kResumes), CaseName());

// gnutls-cli --resume: a second connection with the ticket of the first.
TEST(Tls13ResumeGnutls, ResumesWithItsTicket)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    Server13 s;
    ASSERT_TRUE(s.listen("server.pfx")) << s.log.text;
    s.serve(2, Answer::Line);
    std::vector<std::string> argv = gnutls(s.srv.port, "NORMAL:-VERS-ALL:+VERS-TLS1.3");
    argv.insert(argv.end() - 1, "--resume");
    std::string out = runClient(argv);
    s.join();
    ASSERT_EQ(s.accepted().size(), 2u) << s.log.text << out;
    EXPECT_NE(out.find("This is a resumed session"), std::string::npos) << out << s.log.text;
    EXPECT_EQ(s.count("I:Resumed the TLS session (TLS 1.3 ticket)."), 1u) << s.log.text;
}

namespace {

// ---- KeyUpdate: s_client's 'K' asks the server to update as well, its
// 'k' does not; the server's own update, asked of the client, is answered
// in turn ----
struct KeyUpdateCase {
    const char* name;
    // The client's command, or null when the server updates first.
    const char* command;
    bool inRoot;
    // KeyUpdates the server sends (the client's come one each way but for
    // 'k').
    size_t serverUpdates;
};

void PrintTo(const KeyUpdateCase& c, std::ostream* os) { *os << c.name; }

const KeyUpdateCase kKeyUpdates[] = {
    { "ClientAsks", "K", false, 1 },
    { "ServerAsks", nullptr, false, 1 },
    { "ClientAsks35", "K", true, 1 },
    { "ClientUpdatesAlone35", "k", true, 0 },
    { "ServerAsks35", nullptr, true, 1 },
};

using Tls13KeyUpdate = PkiCases<KeyUpdateCase>;

}  // namespace

TEST_P(Tls13KeyUpdate, EitherSideUpdates)
{
    const KeyUpdateCase& c = GetParam();
    if (c.inRoot && RootFiles::get().inRoot().empty())
        GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh, as root)";
    const bool serverFirst = !c.command;
    Server13 s;
    ASSERT_TRUE(s.listen("server.pfx")) << s.log.text;
    std::promise<void> accepted;
    std::string received;
    bool serverSent = true;
    s.serve(1, Answer::Line, [&](Socket2* conn, SocketParams& sp, RecordingLog& log) {
        if (serverFirst) {
            SChannelVorn& ch = conn->tlsChannel();
            serverSent = ch.protocol().sendKeyUpdate(true, ch.endpoint(), 3000, sp, log);
            StringBuffer line("after the server's update\n");
            serverSent = conn->SendString(line, 0, 3000, log, sp) && serverSent;
        }
        accepted.set_value();
        // The client's line comes after its KeyUpdate.
        DataBuffer in;
        while (received.find("ping") == std::string::npos && conn->receiveBytes2(in, 4096, 8000, sp, log)) {
            received.append((const char*)in.getData2(), in.getSize());
            in.clear();
        }
    });
    // s_client reads its commands from a pipe the test writes when the
    // handshake is through (in the root, a pipe of the root's /tmp).
    std::string dir, fifoInside, caInside;
    if (c.inRoot) {
        fifoInside = RootFiles::get().inRoot() + "/in-" + c.name;
        dir = vorn_test::peerRoot() + fifoInside;
        caInside = RootFiles::get().inRoot() + "/ca.pem";
        ::unlink(dir.c_str());
    }
    else {
        dir = vorntest::makeTempDir("vorn13ku");
        fifoInside = dir + "/in";
        caInside = ca();
    }
    std::string fifo = c.inRoot ? dir : fifoInside;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string cmd = "exec openssl s_client -connect 127.0.0.1:" + std::to_string(s.srv.port) + " -CAfile '" +
                      caInside + "' -verify_return_error -tls1_3 -groups " +
                      (c.inRoot ? "X25519MLKEM768" : "X25519") + " -msg < '" + fifoInside + "'";
    std::vector<std::string> argv = { "sh", "-c", cmd };
    if (c.inRoot)
        argv.insert(argv.begin(), { "chroot", vorn_test::peerRoot() });
    ServerProcess client;
    ASSERT_TRUE(client.start(argv));
    int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    auto clientSaid = [&](const char* text) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
            if (client.output().find(text) != std::string::npos)
                return true;
        return false;
    };
    // s_client takes one read of its input as one command: each line is
    // written once the one before has done its work.
    auto say = [&](const std::string& line) { return ::write(fd, line.data(), line.size()) == (ssize_t)line.size(); };
    std::future<void> ready = accepted.get_future();
    bool through = ready.wait_for(std::chrono::seconds(15)) == std::future_status::ready;
    if (through) {
        if (serverFirst)
            EXPECT_TRUE(clientSaid("after the server's update")) << client.output();
        else
            EXPECT_TRUE(say(std::string(c.command) + "\n") && clientSaid("KEYUPDATE")) << client.output();
        EXPECT_TRUE(say("ping\n"));
    }
    s.join();
    // The end of its input ends s_client: only once the server's line came.
    clientSaid("hello from the library's server");
    ::close(fd);
    ASSERT_TRUE(waitForExit(client, 10000));
    if (c.inRoot)
        ::unlink(fifo.c_str());
    else
        vorntest::removeTree(dir);
    ASSERT_TRUE(through) << s.log.text << client.output();
    std::string out = client.output();
    EXPECT_TRUE(serverSent) << s.log.text;
    EXPECT_NE(received.find("ping"), std::string::npos) << s.log.text << out;
    EXPECT_NE(out.find("hello from the library's server"), std::string::npos) << out;
    // The client sent one KeyUpdate, which the server took; the server
    // sent one when it was asked or asked first.
    EXPECT_NE(out.find(">>> TLS 1.3, Handshake [length 0005], KeyUpdate"), std::string::npos) << out;
    EXPECT_EQ(out.find("<<< TLS 1.3, Handshake [length 0005], KeyUpdate") != std::string::npos,
              c.serverUpdates > 0)
        << out;
    EXPECT_EQ(s.count("I:The peer updated its traffic keys."), 1u) << s.log.text;
    EXPECT_EQ(s.count("I:Updated this side's traffic keys."), c.serverUpdates) << s.log.text;
    if (serverFirst)
        EXPECT_NE(out.find("after the server's update"), std::string::npos) << out;
    else
        EXPECT_NE(out.find("KEYUPDATE"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Sides, Tls13KeyUpdate, ::testing::ValuesIn(kKeyUpdates), CaseName());

namespace {

// ---- a client made by hand that spoils one thing ----
struct ForgedCase {
    const char* name;
    std::vector<std::string> args;
    // What the client prints, and the line the server logs (or null).
    const char* says;
    const char* serverLogs;
    int connections = 1;
};

void PrintTo(const ForgedCase& c, std::ostream* os) { *os << c.name; }

const ForgedCase kForged[] = {
    // RFC 8446 4.2.8.2 and the hybrid's draft: a share that is no valid
    // key of its group is an illegal_parameter.
    { "P256PointOffTheCurve", { "--group", "secp256r1", "--share", "offcurve" }, "ALERT 2 47",
      "E:The client's key share was refused." },
    { "P256ShareCut", { "--group", "secp256r1", "--share", "short" }, "ALERT 2 47",
      "E:The client's key share was refused." },
    { "X25519AllZeroSecret", { "--share", "zero" }, "ALERT 2 47", "E:The client's key share was refused." },
    { "X25519ShareLong", { "--share", "long" }, "ALERT 2 47", "E:The client's key share was refused." },
    { "MlKemShareShort", { "--group", "X25519MLKEM768", "--share", "short" }, "ALERT 2 47",
      "E:The peer's key share is not of its group's length." },
    { "MlKemShareLong", { "--group", "X25519MLKEM768", "--share", "long" }, "ALERT 2 47",
      "E:The peer's key share is not of its group's length." },
    { "MlKemKeyNotAKey", { "--group", "X25519MLKEM768", "--share", "badkey" }, "ALERT 2 47",
      "E:The peer's ML-KEM-768 encapsulation key is not valid." },
    // Middlebox compatibility (RFC 8446 D.4): a ChangeCipherSpec after the
    // ServerHello when the client sent a session id, none otherwise.
    { "CompatibilityMode", {}, "CCS 1\nHANDSHAKE 1301 0", nullptr },
    { "NoSessionIdNoCcs", { "--no-session-id" }, "CCS 0\nHANDSHAKE 1301 0", nullptr },
    // A Finished one bit off: decrypt_error (RFC 8446 4.4.4).
    { "ClientFinishedWrong", { "--fault", "finished" }, "ALERT 2 51", nullptr },
    // Tickets: taken with a binder that verifies, refused with one that
    // does not; psk_ke alone, or a suite of another hash, gets a full
    // handshake.
    { "Resumes", { "--resume" }, "HANDSHAKE 1301 1", "I:Resumed the TLS session (TLS 1.3 ticket).", 2 },
    { "BinderWrong", { "--resume", "--fault", "binder" }, "ALERT 2 51",
      "E:The binder of the client's pre-shared key does not verify.", 2 },
    { "PskKeOnly", { "--resume", "--psk-only" }, "HANDSHAKE 1301 0", nullptr, 2 },
    { "TicketOfAnotherHash", { "--resume", "--resume-suite", "1302" }, "HANDSHAKE 1302 0", nullptr, 2 },
};

using Tls13ForgedClient = PkiCases<ForgedCase>;

}  // namespace

TEST_P(Tls13ForgedClient, IsRefusedOrServedAsItShould)
{
    const ForgedCase& c = GetParam();
    Server13 s;
    ASSERT_TRUE(s.listen("ecserver.pfx")) << s.log.text;
    s.serve(c.connections, Answer::Echo);
    std::vector<std::string> argv = { "/usr/bin/python3", VORN_SOURCE_DIR "/tests/tls/peers/tls13_client.py",
                                      std::to_string(s.srv.port) };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out = runClient(argv);
    s.join();
    EXPECT_NE(out.find(c.says), std::string::npos) << out << s.log.text;
    if (c.serverLogs) {
        EXPECT_NE(s.log.text.find(c.serverLogs), std::string::npos) << s.log.text;
    }
    if (std::string(c.says).rfind("ALERT", 0) == 0) {
        // The refused connection is never handed to the application.
        std::vector<Accepted> a = s.accepted();
        ASSERT_FALSE(a.empty());
        EXPECT_FALSE(a.back().ok);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, Tls13ForgedClient, ::testing::ValuesIn(kForged), CaseName());

namespace {

// ---- the downgrade sentinel (RFC 8446 4.1.3) in the random of a server
// that could have spoken TLS 1.3 ----
struct SentinelCase {
    const char* name;
    const char* protocol;
    unsigned helloVersion;
    // The last eight bytes of the ServerHello's random, hex; null: neither
    // sentinel.
    const char* tail;
};

void PrintTo(const SentinelCase& c, std::ostream* os) { *os << c.name; }

const SentinelCase kSentinels[] = {
    { "Tls12ToTheDefault", nullptr, 0x0303, "444f574e47524401" },
    { "Tls11ToATls10OrHigherServer", "TLS 1.0 or higher", 0x0302, "444f574e47524400" },
    { "Tls12ToATls12Server", "TLS 1.2", 0x0303, nullptr },
};

using Tls13Sentinel = PkiCases<SentinelCase>;

}  // namespace

TEST_P(Tls13Sentinel, MarksTheRandom)
{
    const SentinelCase& c = GetParam();
    Server13 s;
    ASSERT_TRUE(s.listen("server.pfx", {}, c.protocol)) << s.log.text;
    s.serve(1, Answer::Line);
    int fd = connectTo(s.srv.port);
    ASSERT_GE(fd, 0);
    std::map<unsigned, Bytes> flight;
    bool got = helloAndFlight(fd, flight, c.helloVersion);
    ::close(fd);
    s.join();
    ASSERT_TRUE(got && flight.count(2)) << s.log.text;
    const Bytes& hello = flight[2];
    ASSERT_GE(hello.size(), 34u);
    EXPECT_EQ(hello[0] * 256 + hello[1], (int)c.helloVersion);
    std::string tail = vorntest::toHex(std::vector<unsigned char>(hello.begin() + 26, hello.begin() + 34));
    for (char& ch : tail)
        ch = (char)tolower(ch);
    if (c.tail)
        EXPECT_EQ(tail, c.tail);
    else
        EXPECT_TRUE(tail.rfind("444f574e475244", 0) != 0) << tail;
}

INSTANTIATE_TEST_SUITE_P(Servers, Tls13Sentinel, ::testing::ValuesIn(kSentinels), CaseName());

namespace {

// ---- chains signed with each algorithm all the way to their roots, and
// an RSASSA-PSS server key, which signs only under rsa_pss_pss ----
struct SigChainCase {
    const char* name;
    const char* pfx;
    const char* root;
    std::vector<std::string> args;
    const char* version;
    const char* peerSays;
};

void PrintTo(const SigChainCase& c, std::ostream* os) { *os << c.name; }

const SigChainCase kSigChains[] = {
    { "PssKeyTls13", "pss-server.pfx", "pss-ca.pem", { "-tls1_3", "-groups", "X25519" }, "TLS 1.3",
      "Peer signature type: RSA-PSS" },
    { "PssKeyTls12", "pss-server.pfx", "pss-ca.pem", { "-tls1_2" }, "TLS 1.2", "Peer signature type: RSA-PSS" },
    { "RsaeKeyUnderPssCasTls13", "rsae-server.pfx", "pss-ca.pem", { "-tls1_3", "-groups", "X25519" }, "TLS 1.3",
      "Peer signature type: RSA-PSS" },
    { "Ed25519ChainTls13", "ed-server.pfx", "ed-ca.pem", { "-tls1_3", "-groups", "X25519" }, "TLS 1.3",
      "Peer signature type: ed25519" },
    { "EcdsaChainTls12", "ec-server.pfx", "ec-ca.pem", { "-tls1_2" }, "TLS 1.2", "Peer signature type: ECDSA" },
};

class Tls13SigChains : public ::testing::TestWithParam<SigChainCase> {
protected:
    void SetUp() override
    {
        if (!vorntest::SigPki::ok())
            GTEST_SKIP() << "openssl could not make the signature PKI";
    }
};

}  // namespace

TEST_P(Tls13SigChains, ServeAClientThatChecksThem)
{
    const SigChainCase& c = GetParam();
    Server13 s;
    ASSERT_TRUE(s.listen(vorntest::SigPki::path(c.pfx).c_str())) << s.log.text;
    s.serve(1, Answer::Line);
    std::vector<std::string> argv = { "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(s.srv.port),
                                      "-CAfile", vorntest::SigPki::path(c.root), "-verify_return_error",
                                      "-verify_hostname", "localhost", "-ign_eof" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string out = runClient(argv);
    s.join();
    std::vector<Accepted> a = s.accepted();
    ASSERT_EQ(a.size(), 1u);
    ASSERT_TRUE(a[0].ok) << s.log.text << out;
    EXPECT_EQ(a[0].version, c.version);
    for (const char* says : { c.peerSays, "Verify return code: 0 (ok)", "hello from the library's server" })
        EXPECT_NE(out.find(says), std::string::npos) << says << "\n" << out;
}

INSTANTIATE_TEST_SUITE_P(Chains, Tls13SigChains, ::testing::ValuesIn(kSigChains), CaseName());
