// HTTPS response bodies and the end of the TLS session: a body without a
// length that the server ends with close_notify (openssl s_server -www, a
// python ssl server calling unwrap() and keeping the TCP connection open)
// is complete; the same body ended by a bare TCP close still is; a body
// with a Content-Length or chunked framing that a TCP close (or an early
// close_notify) cuts short fails. Through VnHttp::QuickGetStr.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "TlsPeers.h"
#include "VnHttp.h"
#include "VnString.h"

using namespace vorn_test;

namespace {

class HttpsBodies : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

int startBodyPeer(ServerProcess& p, const char* mode)
{
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/https_body_peer.py";
    if (!p.start({ "/usr/bin/python3", script, vorntest::TestPki::path("server.pem"),
                   vorntest::TestPki::path("server.key"), mode }))
        return -1;
    return p.readPortLine(10000);
}

// The python peer's body.
std::string peerBody()
{
    std::string b = "<html>";
    for (int i = 0; i < 299; ++i)
        b += "0123456789";
    return b + "</html>\n";
}

struct Get {
    bool ok = false;
    std::string text;
    std::string log;
    long long ms = 0;
};

Get quickGet(int port, int readTimeoutMs)
{
    VnHttp h;
    h.put_RequireSslCertVerify(false);
    h.put_ReadTimeout(readTimeoutMs / 1000);
    VnString out;
    std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
    auto t0 = std::chrono::steady_clock::now();
    Get g;
    g.ok = h.QuickGetStr(url.c_str(), out);
    g.ms = msSince(t0);
    g.text = out.getString();
    g.log = h.lastErrorText();
    return g;
}

}  // namespace

TEST_F(HttpsBodies, OpensslWwwPageEndedByCloseNotifyIsComplete)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www", "-tls1_2" })) << srv.server.output();
    Get g = quickGet(srv.port, 5000);
    ASSERT_TRUE(g.ok) << g.log;
    EXPECT_NE(g.text.find("</HTML>"), std::string::npos) << g.text;
}

TEST_F(HttpsBodies, HowTheBodyEndsDecidesTheResult)
{
    struct Case {
        const char* mode;
        bool ok;
        const char* logLine;  // a line the log must hold when the call fails
    } cases[] = {
        // close_notify alone ends it: the server keeps TCP open, so waiting
        // for a TCP close would take the read time-out.
        { "notify", true, "" },
        { "bare", true, "" },
        { "cut-length", false, "Failed to read response body." },
        { "cut-chunked", false, "Failed to read response body." },
        { "notify-length", false, "Failed to read response body." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ServerProcess peer;
        int port = startBodyPeer(peer, c.mode);
        ASSERT_GT(port, 0) << peer.output();
        Get g = quickGet(port, 5000);
        EXPECT_EQ(g.ok, c.ok) << g.log;
        EXPECT_LT(g.ms, 4000) << "the body's end was not seen; the read waited for its time-out";
        if (c.ok)
            EXPECT_EQ(g.text, peerBody());
        else
            EXPECT_NE(g.log.find(c.logLine), std::string::npos) << g.log;
    }
}
