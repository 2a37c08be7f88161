// TLS from several threads: one connection sending on one thread while
// another thread receives on it (the engine lets go of its lock while it
// waits), and many connections made at once, each verifying its server
// against the trusted roots and the system CA bundle that load once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TlsEnginePair.h"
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

// The application writes on one thread while another reads, and the peer
// keeps asking for key updates: the reader answers each on the wire between
// the writer's records, and the writer updates its own key every few
// records. Every record must leave sealed under its own sequence number and
// in order, or the peer sees a bad record MAC or a broken stream.
TEST(TlsThreads, KeyUpdatesAnsweredByTheReaderWhileTheWriterSends)
{
    EnginePair p;
    RecordingLog setupLog;
    ASSERT_TRUE(p.installTls13Keys(0x01, setupLog)) << setupLog.text;
    p.client.m_recordsPerWriteKey = 7;
    const int records = 3000;
    auto recordText = [](int i) {
        std::string t = std::to_string(i) + ":";
        t.resize(200, (char)('a' + i % 26));
        return t;
    };
    std::atomic<bool> readerFailed(false);
    std::thread writer([&] {
        SocketParams sp(nullptr);
        LogNull log;
        for (int i = 0; i < records; ++i) {
            std::string t = recordText(i);
            if (!p.client.sendApplicationData((const unsigned char*)t.data(), (uint32_t)t.size(), p.a, 5000, sp,
                                              log))
                return;
        }
    });
    std::thread reader([&] {
        SocketParams sp(nullptr);
        LogNull log;
        DataBuffer in;
        // The server's last word ends the reading; the key updates it asks
        // for are answered inside the reads.
        while (!(in.getSize() >= 3 && std::memcmp(in.getData2() + in.getSize() - 3, "end", 3) == 0)) {
            if (!p.client.receiveApplicationData(p.a, in, 5000, sp, log)) {
                readerFailed = true;
                return;
            }
        }
    });
    std::string expected;
    for (int i = 0; i < records; ++i)
        expected += recordText(i);
    SocketParams sp(nullptr);
    RecordingLog slog;
    DataBuffer got;
    int asked = 0;
    bool serverOk = true;
    while (serverOk && got.getSize() < expected.size()) {
        if (asked < 200) {
            serverOk = p.server.sendKeyUpdate(true, p.b, 5000, sp, slog);
            ++asked;
        }
        if (serverOk)
            serverOk = p.server.receiveApplicationData(p.b, got, 5000, sp, slog);
    }
    const unsigned char end[] = { 'e', 'n', 'd' };
    if (serverOk)
        serverOk = p.server.sendApplicationData(end, 3, p.b, 5000, sp, slog);
    else
        ::shutdown(EnginePair::fdOf(p.b), SHUT_RDWR);  // ends both threads' waits
    writer.join();
    reader.join();
    ASSERT_TRUE(serverOk) << slog.text;
    EXPECT_FALSE(readerFailed.load());
    ASSERT_EQ(got.getSize(), expected.size());
    EXPECT_TRUE(got.equals2((const unsigned char*)expected.data(), (uint32_t)expected.size()));
}
