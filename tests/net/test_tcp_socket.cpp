// The TCP socket against real loopback peers: connecting and its fail
// reasons, sending and receiving, time-outs that end on time, peers that
// close, reset or never answer, listening, accepting and closing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"

using vorn_test::AbortingMonitor;
using vorn_test::msSince;
using vorn_test::Opts;
using vorn_test::ServerProcess;
using vorn_test::startTcpPeer;
using Clock = std::chrono::steady_clock;

namespace {

bool hasLine(const RecordingLog& log, const std::string& line)
{
    for (const std::string& l : log.lines)
        if (l == line)
            return true;
    return false;
}

class TcpPeer : public ::testing::Test {
protected:
    int peer(const std::vector<std::string>& mode)
    {
        int port = startTcpPeer(server, mode);
        EXPECT_GT(port, 0) << server.output();
        return port;
    }
    bool connect(VornSocket& s, const char* host, int port, SocketParams& sp, LogBase& log)
    {
        return s.connectSocket(host, port, *opts, sp, log);
    }

    ServerProcess server;
    Opts<_clsTcp> opts;
};

TEST_F(TcpPeer, EchoRoundTripThroughLocalhostWithBlanks)
{
    int port = peer({"echo"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "  LocalHost  ", port, sp, log)) << log.text;
    EXPECT_EQ(sp.m_connectFailReason, 0u);
    StringBuffer last;
    s.get_LastConnectedIpAddress(last);
    EXPECT_STREQ(last.getString(), "127.0.0.1");

    DataBuffer out;
    for (int i = 0; i < 100000; ++i)
        out.appendChar((unsigned char)(i * 7));
    ASSERT_TRUE(s.SendBytes2(out.getData2(), out.getSize(), 5000, 2000, log, sp));
    DataBuffer in;
    uint32_t got = 0;
    ASSERT_TRUE(s.ReadN_1(out.getSize(), in, 2000, sp, log, got)) << log.text;
    EXPECT_EQ(got, out.getSize());
    EXPECT_TRUE(in.equals(out));
    EXPECT_TRUE(s.IsConnected(log));
    EXPECT_TRUE(s.terminateConnection(2000, nullptr, log));
    EXPECT_TRUE(s.isInvalidSocket());
}

TEST_F(TcpPeer, HostsThatAreEmptyAfterNormalisingFailBeforeAnyLookup)
{
    for (const char* host : {"", "   ", "///", "http://"}) {
        VornSocket s;
        SocketParams sp(nullptr);
        RecordingLog log;
        EXPECT_FALSE(connect(s, host, 80, sp, log)) << host;
        EXPECT_EQ(sp.m_connectFailReason, 1u) << host;
        EXPECT_FALSE(sp.m_lookupFailed) << host;
        EXPECT_TRUE(hasLine(log, "E:Cannot connect, hostname is zero length")) << log.text;
    }
}

TEST_F(TcpPeer, RefusedConnectIsReasonSevenWithoutTimeout)
{
    int port = ServerProcess::freePort();
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(connect(s, "127.0.0.1", port, sp, log));
    EXPECT_EQ(sp.m_connectFailReason, 7u);
    EXPECT_FALSE(sp.m_timedOut);
    EXPECT_TRUE(s.isInvalidSocket()) << "no half-open socket after a failed connect";
}

TEST_F(TcpPeer, BindToAnAddressTheMachineLacksIsReasonFive)
{
    int port = peer({"echo"});
    XString addr;
    addr.setFromUtf8("192.0.2.77");
    opts->put_ClientIpAddress(addr);
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(connect(s, "127.0.0.1", port, sp, log));
    EXPECT_EQ(sp.m_connectFailReason, 5u);
    EXPECT_TRUE(hasLine(log, "E:Failed to bind to local IP address")) << log.text;
}

TEST_F(TcpPeer, NumericIpv6HostConnectsOverIpv6WithoutPreference)
{
    int port = peer({"echo", "--ipv6"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "::1", port, sp, log)) << log.text;
    EXPECT_EQ(s.getFamily(), AF_INET6);
    StringBuffer peerAddr;
    int peerPort = 0;
    ASSERT_TRUE(s.GetPeerName(peerAddr, peerPort));
    EXPECT_STREQ(peerAddr.getString(), "::1");
    EXPECT_EQ(peerPort, port);
}

// A listener that never accepts, with its one queue slot taken: further
// SYNs are dropped, so a connect stays pending until its time-out.
class FullBacklog {
public:
    FullBacklog()
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
        ::listen(m_listen, 0);
        socklen_t len = sizeof(sa);
        ::getsockname(m_listen, reinterpret_cast<struct sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
        for (int i = 0; i < 3; ++i) {
            int c = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(c, F_SETFL, O_NONBLOCK);
            ::connect(c, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
            m_clients.push_back(c);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~FullBacklog()
    {
        for (int c : m_clients)
            ::close(c);
        ::close(m_listen);
    }
    int port = 0;

private:
    int m_listen;
    std::vector<int> m_clients;
};

TEST_F(TcpPeer, PendingConnectEndsAtItsTimeoutOrAtAnAbort)
{
    FullBacklog backlog;
    {
        opts->m_connectTimeoutMs = 400;
        VornSocket s;
        SocketParams sp(nullptr);
        RecordingLog log;
        auto t0 = Clock::now();
        EXPECT_FALSE(connect(s, "127.0.0.1", backlog.port, sp, log));
        long long ms = msSince(t0);
        if (sp.m_connectFailReason == 7u)
            GTEST_SKIP() << "this kernel refuses instead of dropping SYNs to a full backlog";
        EXPECT_EQ(sp.m_connectFailReason, 6u) << log.text;
        EXPECT_TRUE(sp.m_timedOut);
        EXPECT_GE(ms, 350);
        EXPECT_LT(ms, 3000);
    }
    {
        opts->m_connectTimeoutMs = 20000;
        AbortingMonitor pm;
        pm.abort();
        VornSocket s;
        SocketParams sp(pm.get());
        RecordingLog log;
        auto t0 = Clock::now();
        EXPECT_FALSE(connect(s, "127.0.0.1", backlog.port, sp, log));
        EXPECT_EQ(sp.m_connectFailReason, 4u) << log.text;
        EXPECT_TRUE(sp.m_aborted);
        EXPECT_LT(msSince(t0), 3000);
    }
}

TEST_F(TcpPeer, ReceiveFromAPeerThatNeverAnswersEndsAtTheIdleLimit)
{
    int port = peer({"stall"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    unsigned char buf[64];
    uint32_t n = sizeof(buf);
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReceiveBytes2(buf, n, 300, sp, log));
    long long ms = msSince(t0);
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(sp.hasOnlyTimeout());
    EXPECT_EQ(n, 0u);
    EXPECT_GE(ms, 250);
    EXPECT_LT(ms, 2000);

    AbortingMonitor pm;
    SocketParams asp(pm.get());
    std::thread aborter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pm.abort();
    });
    t0 = Clock::now();
    n = sizeof(buf);
    EXPECT_FALSE(s.ReceiveBytes2(buf, n, 20000, asp, log));
    aborter.join();
    EXPECT_TRUE(asp.m_aborted);
    EXPECT_LT(msSince(t0), 2000);
}

TEST_F(TcpPeer, PeerThatClosesMidReadKeepsTheBytesThatArrived)
{
    int port = peer({"send-close", "4"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    DataBuffer in;
    uint32_t got = 0;
    EXPECT_FALSE(s.ReadN_1(10, in, 2000, sp, log, got));
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(in.getSize(), 4u);
    EXPECT_TRUE(sp.m_connectionClosed);
    EXPECT_TRUE(s.isInvalidSocket()) << "a receive that sees the close closes passively";
}

TEST_F(TcpPeer, ResetByThePeerIsAFatalErrorOfKindReset)
{
    int port = peer({"reset"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    StringBuffer hello("hello");
    ASSERT_TRUE(s.SendString(hello, 0, 1000, log, sp));
    unsigned char buf[16];
    uint32_t n = sizeof(buf);
    EXPECT_FALSE(s.ReceiveBytes2(buf, n, 2000, sp, log));
    EXPECT_TRUE(sp.m_fatalError) << log.text;
    EXPECT_EQ(sp.m_socketErrorKind, (uint32_t)SocketParams::kErrReset);
}

TEST_F(TcpPeer, SendingToAClosedPeerFailsWithoutASignal)
{
    int port = peer({"close"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    DataBuffer big;
    big.appendCharN('x', 4 * 1024 * 1024);
    bool ok = true;
    for (int i = 0; i < 4 && ok; ++i)
        ok = s.SendBytes2(big.getData2(), big.getSize(), 65536, 2000, log, sp);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(s.isInvalidSocket());
}

TEST_F(TcpPeer, SendToAPeerThatNeverReadsEndsAtTheIdleLimit)
{
    int port = peer({"stall"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    DataBuffer big;
    big.appendCharN('x', 64 * 1024 * 1024);
    auto t0 = Clock::now();
    EXPECT_FALSE(s.SendBytes2(big.getData2(), big.getSize(), 65536, 300, log, sp));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(hasLine(log, "E:Socket send idle timeout")) << log.text;
    EXPECT_LT(msSince(t0), 5000);
}

TEST_F(TcpPeer, LineReadersStopWhereTheirLineEnds)
{
    int port = peer({"lines"});
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(connect(s, "127.0.0.1", port, sp, log));
    StringBuffer go("g");
    ASSERT_TRUE(s.SendString(go, 0, 1000, log, sp));
    DataBuffer line;
    ASSERT_TRUE(s.ReadToNextCRLF(line, 2000, log, sp));
    EXPECT_TRUE(line.equals2("one\r\n", 5));
    EXPECT_TRUE(s.IsConnected(log));
    line.clear();
    ASSERT_TRUE(s.ReadUntilByte(line, 'o', 2000, log, sp));
    EXPECT_TRUE(line.equals2("two", 3));
    line.clear();
    uint32_t got = 0;
    ASSERT_TRUE(s.ReadN_1(2, line, 2000, sp, log, got));
    // The rest, "three", has no line end: the reader times out with it kept.
    line.clear();
    EXPECT_FALSE(s.ReadToNextEndOfLine(line, 300, log, sp, true));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(line.equals2("three", 5));
    StringBuffer bare("x\n");
    ASSERT_TRUE(s.SendString(bare, 0, 1000, log, sp));
    line.clear();
    ASSERT_TRUE(s.ReadToNextEndOfLine(line, 2000, log, sp, true));
    EXPECT_TRUE(line.equals2("x\r\n", 3));
}

TEST(TcpListen, ListenOnPortZeroAcceptsAndReportsThePort)
{
    Opts<_clsTcp> opts;
    XString addr;
    addr.setFromUtf8("  127.0.0.1  ");
    opts->put_ClientIpAddress(addr);
    VornSocket listener;
    RecordingLog log;
    int port = 0;
    ASSERT_TRUE(listener.listenOnPort(*opts, port, 5, log)) << log.text;
    EXPECT_GT(port, 0);
    EXPECT_TRUE(listener.isListening());

    // Nobody connects: the accept ends at its wait with the time-out logged.
    VornSocket none;
    SocketParams sp(nullptr);
    RecordingLog alog;
    auto t0 = Clock::now();
    EXPECT_FALSE(listener.acceptNextConnection(none, false, 300, sp, alog));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_TRUE(hasLine(alog, "D:waitingToAcceptConnection=Socket operation timeout.")) << alog.text;
    EXPECT_LT(msSince(t0), 2000);

    VornSocket client;
    std::thread t([&] {
        SocketParams csp(nullptr);
        LogNull nolog;
        client.connectSocket("127.0.0.1", port, *opts, csp, nolog);
    });
    VornSocket accepted;
    ASSERT_TRUE(listener.acceptNextConnection(accepted, false, 2000, sp, log));
    t.join();
    EXPECT_TRUE(accepted.isConnectedFlag());
    // One peeked byte leaves the stream as it was.
    StringBuffer one("Z");
    ASSERT_TRUE(client.SendString(one, 0, 1000, log, sp));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(accepted.IsConnected(log));
    unsigned char b = 0;
    uint32_t n = 1;
    ASSERT_TRUE(accepted.ReceiveBytes2(&b, n, 1000, sp, log));
    EXPECT_EQ(b, 'Z');

    // Orderly close on one side, passive on the other.
    EXPECT_TRUE(client.sendFinOnly(log));
    n = 1;
    EXPECT_FALSE(accepted.ReceiveBytes2(&b, n, 1000, sp, log));
    EXPECT_TRUE(sp.m_connectionClosed);
    RecordingLog vlog;
    vlog.m_verbose = true;
    EXPECT_TRUE(listener.terminateConnection(0, nullptr, vlog));
    EXPECT_TRUE(hasLine(vlog, "I:Closed listen socket.")) << vlog.text;
}

TEST(TcpListen, PortRangeHandsOutPortsInTurn)
{
    Opts<_clsTcp> opts;
    int base = ServerProcess::freePortRun(3);
    ASSERT_GT(base, 0);
    RecordingLog log;
    VornSocket a, b;
    ASSERT_TRUE(a.NewSocketAndListenAtPortRange(*opts, base, base + 2, log)) << log.text;
    ASSERT_TRUE(b.NewSocketAndListenAtPortRange(*opts, base, base + 2, log)) << log.text;
    StringBuffer h;
    int pa = 0, pb = 0;
    a.GetSockName2(h, pa, log);
    b.GetSockName2(h, pb, log);
    EXPECT_NE(pa, pb);
    EXPECT_TRUE(pb == pa + 1 || (pa == base + 2 && pb == base)) << pa << " " << pb;
    // The run is claimed for this process: no other test takes the third.
    VornSocket c, d;
    ASSERT_TRUE(c.NewSocketAndListenAtPortRange(*opts, base, base + 2, log)) << log.text;
    RecordingLog flog;
    EXPECT_FALSE(d.NewSocketAndListenAtPortRange(*opts, base, base + 2, flog));
    EXPECT_TRUE(hasLine(flog, "E:Failed to find usable port in range")) << flog.text;
}

}  // namespace
