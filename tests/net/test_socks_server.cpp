// The SOCKS server side against the library's own SOCKS client and raw
// byte conversations: method choice, user name and password, SOCKS4 user
// ids, the echoed bound address, and the reply codes of failed forwards.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/SocksProxyServer.h"
#include "net/VornSocket.h"

using vorn_test::Opts;
using vorn_test::ServerProcess;
using vorn_test::startTcpPeer;

namespace {

// One listening stack on an ephemeral loopback port.
class Listener {
public:
    Listener() : stack(Socket2::createNewSocket2(0))
    {
        stack->incRefCount();
        XString lo;
        lo.setFromUtf8("127.0.0.1");
        opts->put_ClientIpAddress(lo);
        LogNull nolog;
        stack->bindAndListen(*opts, port, 5, nolog);
    }
    ~Listener() { stack->decRefCount(); }
    Socket2* accept()
    {
        SocketParams sp(nullptr);
        LogNull nolog;
        return stack->acceptNextConnectionHB(false, *opts, false, 3000, sp, nolog);
    }
    Socket2* stack;
    Opts<_clsTls> opts;
    int port = 0;
};

struct Outcome {
    bool init = false;
    bool rejected = false;
    int version = 0;
    std::string login, password, destHost;
    int destPort = 0;
};

// Serves one client: judges the credentials, forwards to the destination,
// relays one exchange.
void serveOne(Listener& l, bool allowNoAuth, const char* user, const char* pw, Outcome& out)
{
    Socket2* conn = l.accept();
    if (!conn)
        return;
    conn->put_IdleTimeoutMs(2000);
    SocksProxyServer srv;
    srv.m_allowNoAuth = allowNoAuth;
    SocketParams sp(nullptr);
    RecordingLog log;
    out.init = srv.initConnection(*conn, sp, log, out.rejected);
    out.version = srv.m_socksVersion;
    out.login = srv.m_login.getUtf8();
    out.password = srv.m_password.getUtf8();
    if (out.init && srv.m_userPassAuthUsed && srv.m_socks5State == 1) {
        if (out.password != pw || out.login != user) {
            srv.rejectConnection(*conn, sp, 2000, log);
            conn->decRefCount();
            return;
        }
        out.init = srv.proceedSocks5(*conn, sp, 2000, log);
    }
    out.destHost = srv.m_destHost.getString();
    out.destPort = srv.m_destPort;
    if (out.init && (srv.m_socksVersion == 4 || srv.m_socks5State == 3)) {
        Socket2* dest = srv.connectToDest(*l.opts, 2000, sp, log);
        srv.sendFinalSocksResponse(dest != nullptr, *conn, sp, 2000, log);
        if (dest) {
            DataBuffer buf;
            SocketParams rsp(nullptr);
            if (conn->receiveBytes2(buf, 4096, 2000, rsp, log) &&
                dest->SendBytes2(buf.getData2(), buf.getSize(), 4096, 2000, log, rsp)) {
                DataBuffer back;
                if (dest->receiveAtLeastNBytes(back, buf.getSize(), 4096, 2000, rsp, log))
                    conn->SendBytes2(back.getData2(), back.getSize(), 4096, 2000, log, rsp);
            }
            dest->decRefCount();
        }
    }
    conn->decRefCount();
}

class SocksServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        echoPort = startTcpPeer(echo, {"echo"});
        ASSERT_GT(echoPort, 0);
    }
    bool exchange(VornSocket& s)
    {
        SocketParams sp(nullptr);
        LogNull nolog;
        StringBuffer m("relayed");
        DataBuffer back;
        uint32_t got = 0;
        return s.SendString(m, 0, 2000, nolog, sp) && s.ReadN_1(m.getSize(), back, 2000, sp, nolog, got) &&
               back.equals2(m.getString(), m.getSize());
    }
    ServerProcess echo;
    int echoPort = 0;
};

TEST_F(SocksServer, Socks5WithUserPasswordFromTheLibraryClient)
{
    Listener l;
    Outcome out;
    std::thread t([&] { serveOne(l, false, "bob", "pw1", out); });
    Opts<_clsTcp> opts;
    XString x;
    x.setFromUtf8("127.0.0.1");
    opts->put_SocksHostname(x);
    opts->put_SocksPort(l.port);
    x.setFromUtf8("bob");
    opts->put_SocksUsername(x);
    x.setFromUtf8("pw1");
    opts->put_SocksPassword(x);
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(SocksClient::socks5Connect(s, "localhost", echoPort, 2000, *opts, sp, log)) << log.text;
    EXPECT_TRUE(exchange(s));
    t.join();
    EXPECT_EQ(out.version, 5);
    EXPECT_EQ(out.login, "bob");
    EXPECT_EQ(out.destHost, "localhost") << "a name goes to the proxy unresolved";
    EXPECT_EQ(out.destPort, echoPort);
}

TEST_F(SocksServer, Socks4WithAUserId)
{
    Listener l;
    Outcome out;
    std::thread t([&] { serveOne(l, true, "", "", out); });
    Opts<_clsTcp> opts;
    XString x;
    x.setFromUtf8("127.0.0.1");
    opts->put_SocksHostname(x);
    opts->put_SocksPort(l.port);
    x.setFromUtf8("carol");
    opts->put_SocksUsername(x);
    VornSocket s;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(SocksClient::socks4Connect(s, "localhost", echoPort, 2000, *opts, sp, log)) << log.text;
    EXPECT_TRUE(exchange(s));
    t.join();
    EXPECT_EQ(out.version, 4);
    EXPECT_EQ(out.login, "carol");
    EXPECT_EQ(out.destHost, "127.0.0.1") << "SOCKS4 resolves locally";
}

// Raw conversations: bytes sent, the bytes the server answers.
TEST_F(SocksServer, RawConversations)
{
    int refusedPort = ServerProcess::freePort();
    struct Case {
        const char* name;
        bool allowNoAuth;
        std::string send;
        std::string expect;
        bool rejected;
    } cases[] = {
        {"no-acceptable-method", false, std::string("\x05\x01\x00", 3), std::string("\x05\xff", 2), true},
        {"wrong-password", true, std::string("\x05\x01\x02\x01\x03" "bob" "\x03" "bad", 13),
         std::string("\x05\x02\x01\xff", 4), false},
        {"refused-destination", true,
         std::string("\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01", 11) +
             std::string(1, (char)(refusedPort >> 8)) + std::string(1, (char)(refusedPort & 0xff)),
         std::string("\x05\x00\x05\x05\x00\x01\x7f\x00\x00\x01", 10) + std::string(1, (char)(refusedPort >> 8)) +
             std::string(1, (char)(refusedPort & 0xff)),
         false},
        {"socks4-refused", true,
         std::string("\x04\x01", 2) + std::string(1, (char)(refusedPort >> 8)) +
             std::string(1, (char)(refusedPort & 0xff)) + std::string("\x7f\x00\x00\x01" "id\x00", 7),
         std::string("\x00\x5b", 2) + std::string(1, (char)(refusedPort >> 8)) +
             std::string(1, (char)(refusedPort & 0xff)) + std::string("\x7f\x00\x00\x01", 4),
         false},
    };
    for (const Case& c : cases) {
        Listener l;
        Outcome out;
        std::thread t([&] { serveOne(l, c.allowNoAuth, "bob", "pw1", out); });
        Opts<_clsTcp> opts;
        VornSocket s;
        SocketParams sp(nullptr);
        LogNull nolog;
        ASSERT_TRUE(s.connectSocket("127.0.0.1", l.port, *opts, sp, nolog)) << c.name;
        ASSERT_TRUE(s.SendBytes2(reinterpret_cast<const unsigned char*>(c.send.data()), c.send.size(), 0, 2000,
                                 nolog, sp));
        DataBuffer got;
        uint32_t n = 0;
        s.ReadN_1(c.expect.size(), got, 2000, sp, nolog, n);
        t.join();
        EXPECT_TRUE(got.equals2(c.expect.data(), c.expect.size())) << c.name << " got " << got.getSize();
        EXPECT_EQ(out.rejected, c.rejected) << c.name;
    }
}

}  // namespace
