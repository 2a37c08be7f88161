// TLS from several threads: one connection sending on one thread while
// another thread receives on it (the engine lets go of its lock while it
// waits), and many connections made at once, each verifying its server
// against the trusted roots and the system CA bundle that load once; and one
// RSA server handshaking with several real clients at once, every one of
// them signing or decrypting with the server's one kept private key.
#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <memory>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "TlsEnginePair.h"
#include "TlsPeers.h"
#include "cert/Certificate.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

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

namespace {

// A client of the RSA server, and what it prints once it verified the
// server and read its line.
struct RsaClient {
    const char* name;
    std::vector<std::string> (*argv)(int port);
    std::vector<const char*> says;
};

std::vector<std::string> sClient(int port, std::vector<std::string> extra)
{
    std::vector<std::string> a = { "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(port),
                                   "-CAfile", vorntest::TestPki::path("ca.pem"), "-verify_return_error",
                                   "-verify_hostname", "localhost", "-ign_eof" };
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
}

// The three uses of the key: the TLS 1.3 CertificateVerify, the TLS 1.2
// ServerKeyExchange signature and the RSA key transport's decryption.
const RsaClient kRsaClients[] = {
    { "SClient13", [](int p) { return sClient(p, { "-tls1_3" }); },
      { "Protocol  : TLSv1.3", "Peer signature type: RSA-PSS", "Verify return code: 0 (ok)", "hello from the library's server" } },
    { "SClient12_EcdheRsa", [](int p) { return sClient(p, { "-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256" }); },
      { "Protocol  : TLSv1.2", "ECDHE-RSA-AES128-GCM-SHA256", "Verify return code: 0 (ok)", "hello from the library's server" } },
    { "SClient12_RsaKeyTransport", [](int p) { return sClient(p, { "-tls1_2", "-cipher", "AES128-GCM-SHA256" }); },
      { "Protocol  : TLSv1.2", "Cipher    : AES128-GCM-SHA256", "Verify return code: 0 (ok)", "hello from the library's server" } },
    { "PythonSsl13",
      [](int p) {
          std::string code = "import socket,ssl\n"
                             "ctx=ssl.create_default_context(cafile='" + vorntest::TestPki::path("ca.pem") + "')\n"
                             "s=ctx.wrap_socket(socket.create_connection(('127.0.0.1'," + std::to_string(p) +
                             ")),server_hostname='localhost')\n"
                             "print(s.version(),s.recv(4096).decode())\n";
          return std::vector<std::string>{ "/usr/bin/python3", "-c", code };
      },
      { "TLSv1.3 hello from the library's server" } },
};

}  // namespace

TEST(TlsThreads, OneRsaServerHandshakesWithManyClientsAtOnce)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    LibTlsServer srv;
    RecordingLog listenLog;
    ASSERT_TRUE(srv.listen("server.pfx", listenLog)) << listenLog.text;

    // Every client connects and sends its hello before the server takes
    // any of them further, so the handshakes run together.
    const int rounds = 3;
    std::vector<std::unique_ptr<ServerProcess>> clients;
    std::vector<const RsaClient*> which;
    for (int r = 0; r < rounds; ++r)
        for (const RsaClient& c : kRsaClients) {
            clients.emplace_back(new ServerProcess());
            which.push_back(&c);
            ASSERT_TRUE(clients.back()->start(c.argv(srv.port))) << c.name;
        }
    std::vector<Socket2*> conns;
    for (size_t i = 0; i < clients.size(); ++i) {
        SocketParams sp(nullptr);
        LogNull log;
        Socket2* c = srv.listener->acceptNextConnectionHB(false, *srv.opts, true, 15000, sp, log);
        ASSERT_NE(c, nullptr) << "accept " << i;
        conns.push_back(c);
    }
    std::atomic<int> served(0);
    std::vector<std::thread> threads;
    std::vector<std::string> logs(conns.size());
    for (size_t i = 0; i < conns.size(); ++i)
        threads.emplace_back([&, i] {
            Opts<_clsTls> opts;
            SocketParams sp(nullptr);
            RecordingLog log;
            Socket2* c = conns[i];
            if (c->convertToTls("", *opts, 10000, sp, log)) {
                StringBuffer hello("hello from the library's server\n");
                if (c->SendString(hello, 0, 5000, log, sp))
                    ++served;
            }
            c->sockClose(true, true, 500, log, nullptr);
            logs[i] = log.text;
        });
    for (std::thread& t : threads)
        t.join();
    for (Socket2* c : conns)
        c->decRefCount();
    EXPECT_EQ(served.load(), (int)conns.size());
    for (size_t i = 0; i < clients.size(); ++i) {
        EXPECT_TRUE(waitForExit(*clients[i], 20000)) << which[i]->name;
        const std::string out = clients[i]->output();
        for (const char* line : which[i]->says)
            EXPECT_NE(out.find(line), std::string::npos) << which[i]->name << " lacks \"" << line << "\"\n" << out;
    }
    if (HasFailure())
        for (const std::string& l : logs)
            std::cerr << l << "\n";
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
