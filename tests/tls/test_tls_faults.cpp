// Faults around a TLS handshake: peers that stall, close, reset, send a
// fatal alert, garbage instead of a ServerHello, a truncated handshake, a
// handshake message of 2^24-1 bytes, records longer than 2^14 + 2048 bytes
// (refused with record_overflow), or a flood of records before the
// handshake; and clients that do the like to the library's server. Each
// ends within its time-out with the reason in the log, and nothing crashes.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "TlsPeers.h"

using namespace vorn_test;

namespace {

struct FaultCase {
    // Becomes the last part of the gtest name, as in
    // Peers/Faults.ClientHandshakeEndsWithTheReason/Stall, so it must be unique in the table and
    // hold only letters, digits and underscores.
    const char* name;
    bool ownPeer;         // tls_fault_peer.py (else tcp_peer.py)
    const char* mode;
    // Reaches only tcp_peer.py; startPeer does not pass it on when ownPeer is true, so those rows
    // leave it empty.
    const char* arg;
    // Serves twice: as the limit given to socket2Connect and as the base of the test's own bound
    // on elapsed time.
    uint32_t timeoutMs;
    const char* logLine;  // a line the log must hold
};

const FaultCase kCases[] = {
    { "Stall", false, "stall", "", 700, "D:tlsReadIncoming=Socket operation timeout." },
    { "CloseAtOnce", false, "close", "", 3000, "E:Failed to read beginning of SSL/TLS record." },
    { "Reset", false, "reset", "", 3000, "E:Failed to read beginning of SSL/TLS record." },
    { "FatalAlert", false, "reply", "15030300020228", 3000, "E:Aborting handshake because of fatal alert." },
    { "GarbageForServerHello", false, "reply", "485454502f312e312034303020426164205265717565737424", 3000,
      "E:Invalid TLS record type." },
    { "ZeroLengthServerHello", false, "reply", "160303000402000000", 3000, "E:Empty handshake message." },
    { "ShortServerHello", false, "reply", "1603030008020000040303aaaa", 3000, "E:ServerHello too short (1)." },
    { "Truncated", true, "truncated", "", 700, "E:Failed to read TLS record (2)" },
    { "HugeHeader", true, "hugehdr", "", 700, "E:TLS record longer than 2^14 + 2048 bytes." },
    { "BigRecords", true, "bigrecord", "", 3000, "E:TLS record longer than 2^14 + 2048 bytes." },
    { "MessageOf2To24Bytes", true, "bigmsg", "", 10000, "E:ServerHello extensions length too short." },
    { "FloodBeforeHandshake", true, "flood", "", 3000, "E:Received application data before the handshake completed." },
};

class Faults : public ::testing::TestWithParam<FaultCase> {};

// Gives the port to connect to, or -1 if the script cannot be started. The caller owns the process
// object, so the peer's output can still be printed after this returns.
int startPeer(ServerProcess& p, const FaultCase& c)
{
    if (!c.ownPeer)
        return startTcpPeer(p, { c.mode, c.arg });
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/tls_fault_peer.py";
    if (!p.start({ "python3", script, c.mode }))
        return -1;
    return p.readPortLine(10000);
}

}  // namespace

TEST_P(Faults, ClientHandshakeEndsWithTheReason)
{
    const FaultCase& c = GetParam();
    ServerProcess peer;
    int port = startPeer(peer, c);
    ASSERT_GT(port, 0) << peer.output();
    Opts<_clsTls> opts;
    // With certificate checks off, a failed handshake points to the peer's fault and not to an
    // untrusted certificate.
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(st->socket2Connect("127.0.0.1", port, true, *opts, c.timeoutMs, sp, log));
    long long ms = msSince(t0);
    // The bound leaves slack over the time-out: 700 ms allows just under 4100 ms, and 10000 ms
    // just under 32000 ms. The cast keeps both the sum and the comparison in signed 64-bit.
    EXPECT_LT(ms, (long long)c.timeoutMs * 3 + 2000) << "the handshake outlived its time-out";
    // The whole log is searched; only the text printed on failure is cut to 6000 characters.
    EXPECT_NE(log.text.find(c.logLine), std::string::npos) << c.logLine << "\n" << log.text.substr(0, 6000);
    EXPECT_NE(sp.m_connectFailReason, 0u);
    EXPECT_FALSE(st->isTls());
}

INSTANTIATE_TEST_SUITE_P(Peers, Faults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

namespace {

// Connects to the library's server and sends bytes (or nothing), then
// holds the connection until the server lets go.
void badClient(int port, std::string bytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0) {
        if (!bytes.empty()) {
            ssize_t w = ::send(fd, bytes.data(), bytes.size(), 0);
            (void)w;
        }
        char buf[4096];
        // Without this limit a server that never closes would block recv, and with it the join in
        // the test. Five seconds also outlasts the server's 800 ms handshake limit, so a silent
        // client does not hang up first.
        struct timeval tv = { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        // Whatever the server sends is thrown away. The loop ends on 0 (closed) or -1 (reset or
        // time-out).
        while (::recv(fd, buf, sizeof(buf), 0) > 0) {
        }
    }
    ::close(fd);
}

}  // namespace

TEST(ServerFaults, BadClientsEndTheAcceptWithinItsTimeOut)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    struct Case {
        const char* name;
        // Literals with zero bytes need their length spelled out: without the 7, the "alert"
        // string would stop at its first zero and hold 3 bytes.
        std::string bytes;
        const char* logLine;
    } cases[] = {
        { "silent", "", "E:Failed to receive ClientHello." },
        { "http", "GET / HTTP/1.0\r\n\r\n", "E:Invalid TLS record type." },
        { "alert", std::string("\x15\x03\x01\x00\x02\x02\x28", 7), "E:Aborting handshake because of fatal alert." },
        { "alertOfLevel3", std::string("\x15\x03\x01\x00\x02\x03\x00", 7), "E:Received an alert of unknown level." },
        { "shortHello", std::string("\x16\x03\x01\x00\x05\x01\x00\x00\x01\x03", 10),
          "E:ClientHello too short (1)." },
        { "ssl2BadLengths", std::string("\x80\x0b\x01\x03\x01\x00\x00\x00\x00\x00\x00\x00\x00", 13),
          "E:Invalid cipher list length" },
        { "onlyDheSuites", std::string("\x16\x03\x01\x00\x2d\x01\x00\x00\x29\x03\x03", 11) + std::string(32, 'r') +
                               std::string("\x00\x00\x02\x00\x33\x01\x00", 7),
          "E:Unable to select suitable cipher suite." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Server and log are new for each case, so a line logged by an earlier case cannot satisfy
        // the search below.
        LibTlsServer srv;
        RecordingLog log;
        // The handshake's own limit, not the accept's wait, bounds it.
        srv.opts->put_ServerHandshakeTimeoutMs(800);
        // Listening must come before the client thread starts, or its connect could be refused. It
        // is also the last fatal assertion: returning early while the thread is still joinable
        // would call std::terminate.
        ASSERT_TRUE(srv.listen("server.pfx", log)) << log.text;
        int port = srv.port;
        std::thread client(badClient, port, c.bytes);
        SocketParams sp(nullptr);
        auto t0 = std::chrono::steady_clock::now();
        Socket2* conn = srv.accept(800, sp, log);
        // Kept under the client's 5 second receive limit, so an accept that ends only because a
        // silent client gave up fails here.
        EXPECT_LT(msSince(t0), 4000);
        EXPECT_EQ(conn, nullptr);
        // The check above does not stop the test, so a connection returned against expectation
        // still has its reference released.
        if (conn)
            conn->decRefCount();
        EXPECT_NE(log.text.find(c.logLine), std::string::npos) << c.logLine << "\n" << log.text;
        client.join();
    }
}
