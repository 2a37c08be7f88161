// Connections through real proxies started by the tests on loopback: Dante
// for SOCKS4 and SOCKS5 (without and with user name and password),
// tinyproxy for HTTP CONNECT with Basic authentication, and a scripted
// proxy that checks the NTLMv2 messages itself; plus proxies that answer
// garbage, which must fail fast and cleanly.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "VnSocket.h"
#include "VnString.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "net/HttpProxyClient.h"
#include "net/SocketParams.h"
#include "net/SocksClient.h"
#include "net/VornSocket.h"

using vorn_test::haveProgram;
using vorn_test::msSince;
using vorn_test::Opts;
using vorn_test::peerScript;
using vorn_test::ServerProcess;
using vorn_test::startTcpPeer;
using Clock = std::chrono::steady_clock;

namespace {

std::string danteConf(ServerProcess& s, int port, const char* method)
{
    return "logoutput: " + s.dir() + "/danted.log\n"
           "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
           "external: 127.0.0.1\n"
           "clientmethod: none\n"
           "socksmethod: " + method + "\n"
           "user.privileged: root\n"
           "user.unprivileged: nobody\n"
           "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
           "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n}\n";
}

// Starts danted; with credentials it runs in a mount namespace of its own
// that sees a passwd and shadow file holding the test user.
bool startDante(ServerProcess& s, int& port, bool withUser, std::string& why)
{
    if (!haveProgram("danted")) {
        why = "danted is not installed (dante-server)";
        return false;
    }
    port = ServerProcess::freePort();
    std::string conf = s.writeFile("danted.conf", danteConf(s, port, withUser ? "username" : "none"));
    std::vector<std::string> argv;
    if (withUser) {
        if (::geteuid() != 0 || !haveProgram("unshare")) {
            why = "SOCKS5 user authentication needs root and unshare for a private passwd file";
            return false;
        }
        // The password hash is made by python3's crypt module.
        std::string mk = "python3 -c \"import crypt,sys; print(crypt.crypt('s0cks-pw', crypt.mksalt(crypt.METHOD_SHA512)))\" > '" +
                         s.dir() + "/hash'";
        if (std::system(mk.c_str()) != 0) {
            why = "python3 crypt module missing";
            return false;
        }
        std::string script = "cp /etc/passwd '" + s.dir() + "/passwd' && cp /etc/shadow '" + s.dir() +
                             "/shadow' && echo 'vornsocks:x:4242:4242::/nonexistent:/bin/false' >> '" + s.dir() +
                             "/passwd' && echo \"vornsocks:$(cat '" + s.dir() + "/hash'):19000:0:99999:7:::\" >> '" +
                             s.dir() + "/shadow' && mount --bind '" + s.dir() + "/passwd' /etc/passwd && mount --bind '" +
                             s.dir() + "/shadow' /etc/shadow && exec danted -f '" + conf + "'";
        argv = {"unshare", "-m", "--propagation", "private", "sh", "-c", script};
    }
    else {
        argv = {"danted", "-f", conf};
    }
    if (!s.start(argv, &why))
        return false;
    if (!ServerProcess::waitForPort("127.0.0.1", port, 10000)) {
        why = "danted did not come up: " + s.output();
        return false;
    }
    return true;
}

class Proxies : public ::testing::Test {
protected:
    void SetUp() override
    {
        echoPort = startTcpPeer(echo, {"echo"});
        ASSERT_GT(echoPort, 0);
    }
    // A round trip through the connected socket to the echo peer.
    static void roundTrip(VnSocket& s, const char* text)
    {
        ASSERT_TRUE(s.SendString(text)) << s.lastErrorText();
        VnString got;
        ASSERT_TRUE(s.ReceiveUntilMatch(text, got)) << s.lastErrorText();
        EXPECT_STREQ(got.getString(), text);
    }
    ServerProcess echo;
    int echoPort = 0;
};

TEST_F(Proxies, Socks5AndSocks4ThroughDante)
{
    ServerProcess dante;
    int port = 0;
    std::string why;
    if (!startDante(dante, port, false, why))
        GTEST_SKIP() << why;
    for (int version : {5, 4}) {
        VnSocket s;
        s.put_SocksVersion(version);
        s.put_SocksHostname("127.0.0.1");
        s.put_SocksPort(port);
        s.put_MaxReadIdleMs(3000);
        ASSERT_TRUE(s.Connect("localhost", echoPort, false, 3000)) << s.lastErrorText();
        EXPECT_NE(std::string(s.lastErrorText()).find(version == 5 ? "SOCKS5" : "SOCKS4"), std::string::npos);
        roundTrip(s, version == 5 ? "over socks five" : "over socks four");
        EXPECT_STREQ(s.remoteIpAddress(), "127.0.0.1");
        s.Close(500);
    }
    // A destination the proxy cannot reach: refused in its reply.
    VnSocket s;
    s.put_SocksVersion(5);
    s.put_SocksHostname("127.0.0.1");
    s.put_SocksPort(port);
    EXPECT_FALSE(s.Connect("127.0.0.1", ServerProcess::freePort(), false, 3000));
    EXPECT_NE(std::string(s.lastErrorText()).find("SOCKS5 server rejected connection request"), std::string::npos)
        << s.lastErrorText();
}

TEST_F(Proxies, Socks5UserPasswordThroughDante)
{
    ServerProcess dante;
    int port = 0;
    std::string why;
    if (!startDante(dante, port, true, why))
        GTEST_SKIP() << why;
    VnSocket s;
    s.put_SocksVersion(5);
    s.put_SocksHostname("127.0.0.1");
    s.put_SocksPort(port);
    s.put_SocksUsername("vornsocks");
    s.put_SocksPassword("s0cks-pw");
    s.put_MaxReadIdleMs(3000);
    ASSERT_TRUE(s.Connect("127.0.0.1", echoPort, false, 3000)) << s.lastErrorText() << dante.output();
    EXPECT_EQ(std::string(s.lastErrorText()).find("s0cks-pw"), std::string::npos) << "the password is never logged";
    roundTrip(s, "authenticated");

    VnSocket bad;
    bad.put_SocksVersion(5);
    bad.put_SocksHostname("127.0.0.1");
    bad.put_SocksPort(port);
    bad.put_SocksUsername("vornsocks");
    bad.put_SocksPassword("wrong");
    EXPECT_FALSE(bad.Connect("127.0.0.1", echoPort, false, 3000));
    EXPECT_NE(std::string(bad.lastErrorText()).find("SOCKS5 server rejected username/password"), std::string::npos)
        << bad.lastErrorText();
}

TEST_F(Proxies, HttpConnectWithBasicThroughTinyproxy)
{
    if (!haveProgram("tinyproxy"))
        GTEST_SKIP() << "tinyproxy is not installed";
    ServerProcess tp;
    int port = ServerProcess::freePort();
    std::string conf = tp.writeFile("tinyproxy.conf", "Port " + std::to_string(port) +
                                                          "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\n"
                                                          "MaxClients 20\nAllow 127.0.0.1\nBasicAuth vorn s3cret\n"
                                                          "DisableViaHeader Yes\n");
    ASSERT_TRUE(tp.start({"tinyproxy", "-d", "-c", conf}));
    ASSERT_TRUE(ServerProcess::waitForPort("127.0.0.1", port, 10000)) << tp.output();

    struct Case {
        const char* name;
        const char* method;
        const char* password;
        bool ok;
    } cases[] = {{"basic-after-407", "", "s3cret", true},
                 {"basic-first", "Basic", "s3cret", true},
                 {"wrong-password", "", "nope", false}};
    for (const Case& c : cases) {
        Opts<_clsTcp> opts;
        XString x;
        x.setFromUtf8("127.0.0.1");
        opts->put_HttpProxyHostname(x);
        opts->put_HttpProxyPort(port);
        x.setFromUtf8("vorn");
        opts->put_HttpProxyUsername(x);
        x.setFromUtf8(c.password);
        opts->put_HttpProxyPassword(x);
        x.setFromUtf8(c.method);
        opts->put_HttpProxyAuthMethod(x);
        VornSocket sock;
        SocketParams sp(nullptr);
        RecordingLog log;
        auto t0 = Clock::now();
        // tinyproxy forks a child per connection, which a loaded machine can
        // hold up for seconds: a generous limit, still far from a hang.
        bool ok = HttpProxyClient::httpProxyConnect(true, sock, "127.0.0.1", echoPort, 10000, *opts, sp, log);
        EXPECT_EQ(ok, c.ok) << c.name << "\n" << log.text;
        EXPECT_LT(msSince(t0), 15000) << c.name;
        EXPECT_EQ(log.text.find(c.password), std::string::npos) << c.name << ": credentials stay out of the log";
        if (!ok)
            continue;
        StringBuffer hello("through the tunnel");
        ASSERT_TRUE(sock.SendString(hello, 0, 2000, log, sp));
        DataBuffer back;
        uint32_t got = 0;
        ASSERT_TRUE(sock.ReadN_1(hello.getSize(), back, 2000, sp, log, got)) << c.name;
        EXPECT_TRUE(back.equals2(hello.getString(), hello.getSize()));
    }

    // A plain connection with only an HTTP proxy set goes to its host directly.
    VnSocket direct;
    direct.put_HttpProxyHostname("127.0.0.1");
    direct.put_HttpProxyPort(port);
    direct.put_MaxReadIdleMs(2000);
    ASSERT_TRUE(direct.Connect("127.0.0.1", echoPort, false, 2000));
    roundTrip(direct, "direct");
}

TEST_F(Proxies, HttpConnectWithNtlmAgainstAScriptedProxy)
{
    ServerProcess proxy;
    ASSERT_TRUE(proxy.start({"python3", peerScript("ntlm_proxy.py"), "alice", "Secr3t!", "VORNDOM"}));
    int port = proxy.readPortLine(10000);
    ASSERT_GT(port, 0) << proxy.output();
    for (const char* method : {"NTLM", ""}) {
        Opts<_clsTcp> opts;
        XString x;
        x.setFromUtf8("127.0.0.1");
        opts->put_HttpProxyHostname(x);
        opts->put_HttpProxyPort(port);
        x.setFromUtf8("alice");
        opts->put_HttpProxyUsername(x);
        x.setFromUtf8("Secr3t!");
        opts->put_HttpProxyPassword(x);
        x.setFromUtf8("VORNDOM");
        opts->put_HttpProxyDomain(x);
        x.setFromUtf8(method);
        opts->put_HttpProxyAuthMethod(x);
        VornSocket sock;
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(HttpProxyClient::httpProxyConnect(true, sock, "127.0.0.1", echoPort, 3000, *opts, sp, log))
            << method << "\n" << log.text << proxy.output();
        StringBuffer hello("ntlm tunnel");
        ASSERT_TRUE(sock.SendString(hello, 0, 2000, log, sp));
        DataBuffer back;
        uint32_t got = 0;
        ASSERT_TRUE(sock.ReadN_1(hello.getSize(), back, 2000, sp, log, got));
        EXPECT_TRUE(back.equals2(hello.getString(), hello.getSize()));
    }
    EXPECT_EQ(proxy.output().find("NTLM BAD"), std::string::npos) << proxy.output();

    // A wrong password is refused by the proxy's own NTLMv2 check.
    Opts<_clsTcp> opts;
    XString x;
    x.setFromUtf8("127.0.0.1");
    opts->put_HttpProxyHostname(x);
    opts->put_HttpProxyPort(port);
    x.setFromUtf8("alice");
    opts->put_HttpProxyUsername(x);
    x.setFromUtf8("wrong");
    opts->put_HttpProxyPassword(x);
    x.setFromUtf8("VORNDOM");
    opts->put_HttpProxyDomain(x);
    x.setFromUtf8("NTLM");
    opts->put_HttpProxyAuthMethod(x);
    VornSocket sock;
    SocketParams sp(nullptr);
    RecordingLog log;
    EXPECT_FALSE(HttpProxyClient::httpProxyConnect(true, sock, "127.0.0.1", echoPort, 3000, *opts, sp, log));
    EXPECT_NE(proxy.output().find("NTLM BAD NTProofStr mismatch"), std::string::npos) << proxy.output();
}

// Proxies that answer garbage, stall or close: every connect fails within
// its idle limit and leaves no socket behind.
TEST(ProxyFaults, GarbageStallAndCloseFailFast)
{
    struct Case {
        const char* name;
        int socksVersion;
        std::vector<std::string> peer;
    } cases[] = {
        {"socks5-no-method", 5, {"reply", "05ff"}},
        {"socks5-garbage", 5, {"reply", "474554202f20485454502f312e310d0a"}},
        {"socks5-ipv6-reply", 5, {"reply", "0500050100040000000000000000000000000000000000010050"}},
        {"socks4-denied", 4, {"reply", "005b000000000000"}},
        {"socks5-stall", 5, {"stall"}},
        {"socks4-close", 4, {"close"}},
        {"http-garbage", 0, {"reply", "ffeeddccbbaa0d0a0d0a"}},
        {"http-forbidden", 0, {"reply", "485454502f312e3020343033204e6f0d0a0d0a"}},
        {"http-stall", 0, {"stall"}},
    };
    for (const Case& c : cases) {
        ServerProcess peer;
        int port = startTcpPeer(peer, c.peer);
        ASSERT_GT(port, 0) << c.name;
        Opts<_clsTcp> opts;
        XString x;
        x.setFromUtf8("127.0.0.1");
        VornSocket sock;
        SocketParams sp(nullptr);
        RecordingLog log;
        auto t0 = Clock::now();
        bool ok;
        if (c.socksVersion) {
            opts->put_SocksVersion(c.socksVersion);
            opts->put_SocksHostname(x);
            opts->put_SocksPort(port);
            ok = c.socksVersion == 5 ? SocksClient::socks5Connect(sock, "10.9.8.7", 443, 400, *opts, sp, log)
                                     : SocksClient::socks4Connect(sock, "10.9.8.7", 443, 400, *opts, sp, log);
        }
        else {
            opts->put_HttpProxyHostname(x);
            opts->put_HttpProxyPort(port);
            ok = HttpProxyClient::httpProxyConnect(true, sock, "10.9.8.7", 443, 400, *opts, sp, log);
        }
        EXPECT_FALSE(ok) << c.name;
        EXPECT_LT(msSince(t0), 3000) << c.name << "\n" << log.text;
    }
}

}  // namespace
