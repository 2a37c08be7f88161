// TLS from several threads: one connection sending on one thread while
// another thread receives on it (the engine lets go of its lock while it
// waits), and many connections made at once, each verifying its server
// against the trusted roots and the system CA bundle that load once.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "TlsPeers.h"
#include "cert/Certificate.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"

using namespace vorn_test;

TEST(TlsThreads, SendAndReceiveAtOnceOnOneConnection)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL:-VERS-TLS1.3")) << srv.server.output();
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text;
    const size_t total = 1 << 20;
    std::atomic<size_t> received(0);
    std::thread reader([&] {
        SocketParams rsp(nullptr);
        LogNull rlog;
        DataBuffer in;
        while (received < total) {
            in.clear();
            if (!st->receiveBytes2(in, 65536, 5000, rsp, rlog))
                break;
            received += in.getSize();
        }
    });
    DataBuffer chunk;
    chunk.appendCharN('z', 16000);
    chunk.appendChar('\n');
    size_t sent = 0;
    LogNull slog;
    while (sent < total) {
        ASSERT_TRUE(st->SendBytes(chunk, 0, 5000, slog, sp));
        sent += chunk.getSize();
    }
    reader.join();
    EXPECT_GE(received.load(), total);
}

TEST(TlsThreads, ManyVerifiedConnectionsAtOnce)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-cert_chain", vorntest::TestPki::path("int.pem") }))
        << srv.server.output();
    {
        SystemCertsHolder h;
        XString path, none;
        LogNull log;
        path.setFromUtf8(vorntest::TestPki::path("ca.pem").c_str());
        ASSERT_TRUE(h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log));
        Certificate* ca = h.getSystemCertsPtr()->getCert(0);
        TrustedRoots::addCertificate(ca, log);
        ca->decRefCount();
    }
    std::atomic<int> ok(0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&] {
            Opts<_clsTls> opts;
            TlsStack st;
            SocketParams sp(nullptr);
            LogNull log;
            if (st->socket2Connect("localhost", srv.port, true, *opts, 8000, sp, log) &&
                st->getRemoteServerCertVerified())
                ++ok;
            st->sockClose(true, false, 100, log, nullptr);
        });
    for (std::thread& t : threads)
        t.join();
    TrustedRoots::removeAll();
    EXPECT_EQ(ok.load(), 6);
}
