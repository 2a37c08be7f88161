// The library's TLS server answers the same bytes with the same alert,
// however they fall into its reads and however many handshakes run beside
// them: the server of the guide (a listener that accepts TCP, one thread
// per connection running ConvertToSsl) takes many connections at once, and
// each sends one of a few hostile inputs, all in one write, a byte per
// write, a record per write or in two writes split at each position. A
// ClientHello whose type byte names another message gets unexpected_message;
// a client Certificate whose list is malformed, sent after a
// CertificateRequest in one write with the ClientKeyExchange,
// ChangeCipherSpec and Finished, gets decode_error. The answer does not
// depend on what the engine held before either: one reused after an SSL
// 3.0 or a TLS 1.2 connection answers as a new one. Runs under TSan too.
#include <gtest/gtest.h>

#include <netinet/tcp.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "TestPki.h"
#include "TlsEnginePair.h"
#include "TlsRawClient.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "VornTestSupport.h"
#include "cert/SharedCertChain.h"
#include "core/XString.h"
#include "net/SocketParams.h"
#include "tls/SslCerts.h"

using namespace vorn_test;

namespace {

const char kRootDn[] = "C=US, O=Vorn Test, CN=Vorn Test Root CA";

// The guide's server: TCP accepts on one thread, the handshake of each
// connection on a thread of its own.
class GuideServer {
public:
    bool start(int connections)
    {
        VnCert cert;
        if (!cert.LoadPfxFile(vorntest::TestPki::path("server.pfx").c_str(), "secret"))
            return false;
        if (!m_listener.AddSslAcceptableClientCaDn(kRootDn) || !m_listener.InitSslServer(cert))
            return false;
        m_listener.put_Ssl(false);
        m_listener.put_ServerHandshakeTimeoutMs(8000);
        if (!m_listener.BindAndListen(0, 64))
            return false;
        port = m_listener.get_ListenPort();
        m_acceptor = std::thread([this, connections] {
            for (int i = 0; i < connections; ++i) {
                VnSocket* conn = m_listener.AcceptNextConnection(10000);
                if (!conn)
                    break;
                std::lock_guard<std::mutex> lock(m_mutex);
                m_workers.emplace_back([conn] {
                    std::unique_ptr<VnSocket> s(conn);
                    s->ConvertToSsl();
                    s->Close(100);
                });
            }
        });
        return true;
    }
    ~GuideServer()
    {
        if (m_acceptor.joinable())
            m_acceptor.join();
        for (std::thread& t : m_workers)
            t.join();
    }
    int port = 0;

private:
    VnSocket m_listener;
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
};

// How the bytes of an input go out: the writes, in order.
std::vector<Bytes> splitBytes(const Bytes& all, const std::vector<size_t>& cuts)
{
    std::vector<Bytes> out;
    size_t from = 0;
    for (size_t c : cuts) {
        out.emplace_back(all.begin() + (long)from, all.begin() + (long)c);
        from = c;
    }
    out.emplace_back(all.begin() + (long)from, all.end());
    return out;
}

// The ways an input is cut: none, after every byte, at every record
// boundary, and in two at each position.
std::vector<std::vector<size_t>> waysToCut(const Bytes& all)
{
    std::vector<std::vector<size_t>> ways;
    ways.push_back({});
    std::vector<size_t> each, records;
    for (size_t i = 1; i < all.size(); ++i)
        each.push_back(i);
    ways.push_back(each);
    for (size_t off = 0; off + 5 <= all.size();) {
        off += 5 + (((size_t)all[off + 3] << 8) | all[off + 4]);
        if (off < all.size())
            records.push_back(off);
    }
    ways.push_back(records);
    for (size_t i = 1; i < all.size(); ++i)
        ways.push_back({ i });
    return ways;
}

bool sendInPieces(int fd, const std::vector<Bytes>& pieces)
{
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    for (const Bytes& p : pieces)
        if (!sendAll(fd, p))
            return false;
    return true;
}

// An honest TLS 1.2 ClientHello whose handshake type byte says type.
Bytes helloOfType(unsigned char type)
{
    Hello h;
    h.suites = { 0x002F, 0x003C, 0x00FF };
    Bytes body = helloBody(h);
    Bytes rec = helloRecords(body, body.size());
    rec[5] = type;
    return rec;
}

Bytes certificateList(const std::vector<Bytes>& entries, size_t extraListLength = 0, const Bytes& extra = {})
{
    Bytes list;
    for (const Bytes& e : entries) {
        list.insert(list.end(), { (unsigned char)(e.size() >> 16), (unsigned char)(e.size() >> 8),
                                  (unsigned char)e.size() });
        list.insert(list.end(), e.begin(), e.end());
    }
    size_t n = list.size() + extraListLength;
    Bytes body = { (unsigned char)(n >> 16), (unsigned char)(n >> 8), (unsigned char)n };
    body.insert(body.end(), list.begin(), list.end());
    body.insert(body.end(), extra.begin(), extra.end());
    return handshake(11, body);
}

// The client's flight after a Certificate: ClientKeyExchange of a 2048-bit
// key's size, ChangeCipherSpec and a Finished, each in a record of its own.
Bytes restOfFlight()
{
    Bytes cke = { 0x01, 0x00 };
    cke.resize(2 + 256, 0x5A);
    return concat({ plainRecord(22, handshake(16, cke)), plainRecord(20, { 1 }),
                    plainRecord(22, handshake(20, Bytes(12, 0x77))) });
}

struct Input {
    const char* name;
    bool afterFlight;  // sent once the server's flight has come
    Bytes bytes;
    const char* answer;
};

}  // namespace

TEST(ServerAlerts, TheSameBytesGetTheSameAlertEveryTime)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    Bytes clientDer = vorntest::readFile(vorntest::TestPki::path("client.der"));
    if (clientDer.empty()) {
        bool ok = false;
        vorntest::runCommand("openssl x509 -in '" + vorntest::TestPki::path("client.pem") + "' -outform DER -out '" +
                                 vorntest::TestPki::path("client.der") + "' 2>&1",
                             &ok);
        clientDer = vorntest::readFile(vorntest::TestPki::path("client.der"));
    }
    ASSERT_FALSE(clientDer.empty());
    const std::vector<Input> inputs = {
        { "HelloTypedCertificateVerify", false, helloOfType(15), "alert 10" },
        { "HelloTypedClientKeyExchange", false, helloOfType(16), "alert 10" },
        { "HelloTypedFinished", false, helloOfType(20), "alert 10" },
        // An empty list whose length says 3, and 3 bytes: one entry of 0.
        { "EmptyListLengthened", true, concat({ plainRecord(22, certificateList({}, 3, { 0, 0, 0 })), restOfFlight() }),
          "alert 50" },
        { "CertificateThenAnEmptyOne", true,
          concat({ plainRecord(22, certificateList({ clientDer, {} })), restOfFlight() }), "alert 50" },
    };
    struct Job {
        const Input* input;
        std::vector<Bytes> pieces;
    };
    std::vector<Job> jobs;
    for (const Input& in : inputs)
        for (const std::vector<size_t>& cuts : waysToCut(in.bytes))
            jobs.push_back({ &in, splitBytes(in.bytes, cuts) });

    GuideServer server;
    ASSERT_TRUE(server.start((int)jobs.size()));
    std::mutex mutex;
    std::map<std::string, std::map<std::string, int>> answers;
    std::atomic<size_t> next{ 0 };
    std::vector<std::thread> clients;
    for (int t = 0; t < 16; ++t)
        clients.emplace_back([&] {
            for (size_t j; (j = next++) < jobs.size();) {
                const Job& job = jobs[j];
                int fd = connectTo(server.port);
                std::string answer = "no connection";
                if (fd >= 0) {
                    std::map<unsigned, Bytes> flight;
                    if (job.input->afterFlight && !helloAndFlight(fd, flight))
                        answer = "no flight";
                    else
                        answer = sendInPieces(fd, job.pieces) ? firstAnswer(fd) : "send failed";
                    ::close(fd);
                }
                std::lock_guard<std::mutex> lock(mutex);
                ++answers[job.input->name][answer];
            }
        });
    for (std::thread& c : clients)
        c.join();
    for (const Input& in : inputs) {
        SCOPED_TRACE(in.name);
        std::string seen;
        for (const auto& a : answers[in.name])
            seen += a.first + " x" + std::to_string(a.second) + "; ";
        ASSERT_EQ(answers[in.name].size(), 1u) << seen;
        EXPECT_EQ(answers[in.name].begin()->first, in.answer) << seen;
    }
}

// The version a server engine agreed on its last connection is no part of
// the next one: a ClientHello typed as a ClientKeyExchange is refused as
// out of order, never parsed as one of that version.
TEST(ServerAlerts, AReusedEngineAnswersAsANewOne)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    RecordingLog log;
    Opts<_clsTls> opts;
    XString path, pw;
    path.setFromUtf8(vorntest::TestPki::path("server.pfx").c_str());
    pw.setFromUtf8("secret");
    SharedCertChain* chain = SslCerts::buildSslClientCertChainPfx(path, pw, *opts->getSystemCertsPtr(), log);
    ASSERT_TRUE(chain) << log.text;
    struct Before {
        const char* name;
        uint32_t major, minor;
    } befores[] = { { "New", 0, 0 }, { "AfterSsl30", 3, 0 }, { "AfterTls12", 3, 3 } };
    for (unsigned char type : { 15, 16, 20 }) {
        for (const Before& b : befores) {
            SCOPED_TRACE(std::string(b.name) + " type " + std::to_string(type));
            EnginePair p;
            p.server.m_majorVersion = b.major;
            p.server.m_minorVersion = b.minor;
            // What the secure channel does before it accepts the next client.
            p.server.tlsClearAll(true, false, log);
            Bytes hello = helloOfType(type);
            ASSERT_TRUE(p.inject(hello.data(), hello.size()));
            SocketParams sp(nullptr);
            RecordingLog slog;
            EXPECT_FALSE(p.server.serverHandshake(*opts, p.b, 2000, sp, *chain, slog));
            EXPECT_TRUE(slog.has("E:Handshake message out of order.")) << slog.text;
            unsigned char alert[7] = { 0 };
            EXPECT_TRUE(recvAll(EnginePair::fdOf(p.a), alert, sizeof(alert)));
            EXPECT_EQ(alert[0], 21);
            EXPECT_EQ(alert[6], 10) << "unexpected_message";
        }
    }
    chain->decRefCount();
}
