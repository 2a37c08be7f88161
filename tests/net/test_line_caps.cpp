// Proxy replies through the socket class: a CONNECT answer whose header
// never ends, a CONNECT answer or SOCKS5 reply trickled in a byte at a time,
// each failing within the connect time-out in bounded memory on one
// connection; and a 200 answer naming Transfer-Encoding: chunked, after
// which the tunnel's first bytes (sent in the same packet) reach the
// application untouched.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FloodPeer.h"
#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "VnSocket.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "net/clsTcp.h"

using namespace vorn_test;

namespace {

struct ProxyCase {
    const char* name;
    bool socks;  // else an HTTP proxy
    std::vector<std::string> peer;
    double limitSec;
    double atLeastSec;
    const char* logHas;
};

// Connect time-out 2 s (the phase's deadline), read idle time-out 3 s. The
// SOCKS5 reply would be complete after 3.6 s, each byte well within 3 s.
const ProxyCase kCases[] = {
    {"ConnectAnswerWithoutEnd", false, {"endless", "HTTP/1.1 200 OK\\r\\nX-Long: ", "200"}, 4.0, 0.0,
     "maxHeaderBytes"},
    {"ConnectAnswerTrickled", false, {"trickle", "HTTP/1.1 200 OK\\r\\n", "100"}, 3.0, 1.5, "phaseDeadlineMs"},
    {"Socks5ReplyTrickled",
     true,
     {"trickle", "\\x05\\x00\\x05\\x00\\x00\\x01\\x7f\\x00\\x00\\x01\\x00\\x50", "300"},
     3.0,
     1.5,
     "phaseDeadlineMs"},
};

void throughProxy(VnSocket& s, bool socks, int port)
{
    if (socks) {
        s.put_SocksVersion(5);
        s.put_SocksHostname("127.0.0.1");
        s.put_SocksPort(port);
    }
    else {
        s.put_HttpProxyHostname("127.0.0.1");
        s.put_HttpProxyPort(port);
    }
    s.put_MaxReadIdleMs(3000);
}

class ProxyReply : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(ProxyReply, FailsInTimeAndMemoryOnOneConnection)
{
    const ProxyCase& c = GetParam();
    FloodPeer peer;
    ASSERT_TRUE(peer.start(c.peer)) << peer.output();
    int port = peer.port();
    ChildRun run = runInChild(
        [&](std::string& note) {
            VnSocket s;
            throughProxy(s, c.socks, port);
            // The socket class takes an HTTP proxy for TLS connections.
            bool ok = s.Connect("127.0.0.1", 9, !c.socks, 2000);
            note = s.lastErrorText();
            return ok;
        },
        30);
    expectBoundedFailure(c.name, run, peer, c.limitSec, c.atLeastSec, c.logHas);
}

INSTANTIATE_TEST_SUITE_P(Hostile, ProxyReply, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProxyCase>& i) { return std::string(i.param.name); });

TEST(ProxyTunnel, ChunkedOn200IsIgnoredAndTheTunnelKeepsItsFirstBytes)
{
    FloodPeer peer;
    ASSERT_TRUE(peer.start({"connect-chunked"})) << peer.output();
    Opts<_clsTcp> opts;
    XString x;
    x.setFromUtf8("127.0.0.1");
    opts->put_HttpProxyHostname(x);
    opts->put_HttpProxyPort(peer.port());
    VornSocket sock;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(HttpProxyClient::httpProxyConnect(false, sock, "127.0.0.1", 9, 3000, *opts, sp, log)) << log.text;
    // The bytes that came in the answer's packet belong to the tunnel.
    DataBuffer line;
    ASSERT_TRUE(sock.ReadToNextCRLF(line, 3000, log, sp)) << log.text;
    EXPECT_EQ(std::string((const char*)line.getData2(), line.getSize()), "TUNNEL-FIRST\r\n");
    // The tunnel carries on: the proxy echoes.
    StringBuffer ping("ping\r\n");
    ASSERT_TRUE(sock.SendString(ping, 0, 2000, log, sp));
    line.clear();
    ASSERT_TRUE(sock.ReadToNextCRLF(line, 3000, log, sp)) << log.text;
    EXPECT_EQ(std::string((const char*)line.getData2(), line.getSize()), "ping\r\n");
}

}  // namespace
