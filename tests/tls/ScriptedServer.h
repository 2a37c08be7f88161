// The scripted TLS server of the client tests
// (tests/tls/peers/tls_hostile_server.py) started with the arguments of one
// case, the library's client against it with verification on, and the
// fixture that trusts the test root. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "core/XString.h"

namespace vorn_test {

inline const char kScript[] = VORN_SOURCE_DIR "/tests/tls/peers/tls_hostile_server.py";
inline const char kGroups[] = VORN_TEST_DATA_DIR "/tls";

// The scripted server with the arguments of one case; false when it does
// not come up.
inline bool startServer(TlsServer& srv, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { "/usr/bin/python3", kScript, vorntest::TestPki::dir(), kGroups };
    argv.insert(argv.end(), args.begin(), args.end());
    if (!srv.server.start(argv))
        return false;
    srv.port = srv.server.readPortLine(10000);
    return srv.port > 0;
}

// The library's client with verification on (the test root is trusted),
// allowing TLS 1.0 and 1.1 as the scripted server speaks them.
struct Client {
    Client() { opts->m_sslProtocol = 331; }
    bool connect(const char* host, int port, uint32_t timeoutMs = 10000)
    {
        return st->socket2Connect(host, port, true, *opts, timeoutMs, sp, log);
    }
    // Sends text and reads until as many bytes came back.
    std::string echo(const std::string& text)
    {
        StringBuffer out(text.c_str());
        if (!st->SendString(out, 0, 5000, log, sp))
            return std::string();
        DataBuffer in;
        while (in.getSize() < text.size())
            if (!st->receiveBytes2(in, 65536, 5000, sp, log))
                break;
        return std::string((const char*)in.getData2(), in.getSize());
    }
    // Sends text, then reads until want has come or a receive fails: what
    // came, all of it.
    std::string sendThenReceiveUntil(const std::string& text, const std::string& want)
    {
        StringBuffer out(text.c_str());
        if (!st->SendString(out, 0, 5000, log, sp))
            return std::string();
        DataBuffer in;
        while (std::string((const char*)in.getData2(), in.getSize()).find(want) == std::string::npos)
            if (!st->receiveBytes2(in, 65536, 5000, sp, log))
                break;
        return std::string((const char*)in.getData2(), in.getSize());
    }
    std::string suite()
    {
        XString s;
        opts->get_TlsCipherSuite(s);
        return s.getUtf8();
    }
    Opts<_clsTls> opts;
    TlsStack st;
    SocketParams sp{ nullptr };
    RecordingLog log;
};

class HostileServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        m_roots.reset(new vorntest::TrustedRootScope(vorntest::TestPki::path("ca.pem"), m_rootLog));
        ASSERT_TRUE(m_roots->ok()) << m_rootLog.text;
    }
    void TearDown() override { m_roots.reset(); }
    RecordingLog m_rootLog;
    std::unique_ptr<vorntest::TrustedRootScope> m_roots;
};

}  // namespace vorn_test
