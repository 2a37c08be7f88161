// The TLS peers of the tests: openssl s_server and gnutls-serv started on
// a free loopback port with the test PKI, stopped by their destructors
// (ServerProcess), and a connection stack of the library. Header-only.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../net/NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "TestPki.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "cert/SharedCertChain.h"
#include "core/XString.h"
#include "tls/SslCerts.h"
#include "tls/clsTls.h"

namespace vorn_test {

// One stack, released at the end of the scope.
struct TlsStack {
    TlsStack() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~TlsStack() { s->decRefCount(); }
    TlsStack(const TlsStack&) = delete;
    TlsStack& operator=(const TlsStack&) = delete;
    Socket2* operator->() { return s; }
    Socket2* s;
};

// A TLS server process with its port.
class TlsServer {
public:
    // openssl s_server with the certificate and key files of the test PKI
    // and extra arguments; -www unless args say otherwise.
    bool startOpenssl(const std::string& cert, const std::string& key, const std::vector<std::string>& args)
    {
        port = ServerProcess::freePort();
        std::vector<std::string> argv = { "openssl", "s_server", "-accept", std::to_string(port), "-4",
                                          "-cert", vorntest::TestPki::path(cert.c_str()),
                                          "-key", vorntest::TestPki::path(key.c_str()) };
        argv.insert(argv.end(), args.begin(), args.end());
        return server.start(argv) && waitFor("ACCEPT");
    }
    // gnutls-serv --echo with the certificate and key files and a priority string.
    bool startGnutls(const std::string& cert, const std::string& key, const std::string& priority,
                     const std::vector<std::string>& args = {})
    {
        port = ServerProcess::freePort();
        // An empty system priority file: this machine's turns off the
        // finite-field DHE key exchanges the tests want offered.
        std::vector<std::string> argv = { "env", "GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null", "gnutls-serv", "--echo",
                                          "-p", std::to_string(port),
                                          "--x509certfile", vorntest::TestPki::path(cert.c_str()),
                                          "--x509keyfile", vorntest::TestPki::path(key.c_str()) };
        if (!priority.empty())
            argv.push_back("--priority=" + priority);
        argv.insert(argv.end(), args.begin(), args.end());
        return server.start(argv) && waitFor("listening") && ServerProcess::waitForPort("127.0.0.1", port, 5000);
    }
    // Waits for a line of the server's output.
    bool waitFor(const char* text, int timeoutMs = 8000)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (server.output().find(text) != std::string::npos)
                return true;
            if (!server.running())
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    ServerProcess server;
    int port = 0;
};

}  // namespace vorn_test

namespace vorn_test {

// Waits until the process has ended; false on time-out.
inline bool waitForExit(ServerProcess& p, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (!p.running())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A TLS server of the library on a free loopback port: a listening stack
// given a server chain from a PFX of the test PKI.
class LibTlsServer {
public:
    // pfx: a file of the test PKI, or a path. False with the reason in log
    // when the chain or the listening socket cannot be made.
    bool listen(const char* pfx, RecordingLog& log, const std::vector<std::string>& acceptableCaDns = {})
    {
        XString path, pw;
        path.setFromUtf8(pfx[0] == '/' ? pfx : vorntest::TestPki::path(pfx).c_str());
        pw.setFromUtf8("secret");
        if (!opts->getSystemCertsPtr())
            return false;
        SharedCertChain* chain = SslCerts::buildSslClientCertChainPfx(path, pw, *opts->getSystemCertsPtr(), log);
        if (!chain)
            return false;
        bool ok = listener->InitSslServer(chain, log);
        chain->decRefCount();
        for (const std::string& dn : acceptableCaDns)
            listener->AddSslAcceptableClientCaDn(dn.c_str());
        port = 0;
        return ok && listener->bindAndListen(*opts, port, 5, log);
    }
    // The accepted TLS connection (one reference, the caller's), or null.
    Socket2* accept(uint32_t maxWaitMs, SocketParams& sp, RecordingLog& log)
    {
        return listener->acceptNextConnectionHB(true, *opts, true, maxWaitMs, sp, log);
    }
    TlsStack listener;
    Opts<_clsTls> opts;
    int port = 0;
};

}  // namespace vorn_test
