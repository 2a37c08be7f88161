// The Socket class's TLS roads. As a client: implicit TLS and ConvertToSsl,
// directly and through tinyproxy's CONNECT, against python's ssl module
// (tests/http/peers/http_peer.py --tls) presenting each certificate case
// of TlsRoads.h. As a server: InitSslServer with an RSA, an ECDSA and an Ed25519
// certificate, answering one HTTP request of python's ssl module, curl,
// openssl s_client and gnutls-cli, each on its defaults and held to TLS
// 1.3 alone, each of which verifies the chain and the host name, and the
// accepted connection reporting a modern negotiation.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../http/ClientTestSupport.h"
#include "../tls/TlsPeers.h"
#include "TlsRoads.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "VnString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

// TLS to localhost:port, through the HTTP proxy on proxyPort (0: directly),
// at once or by ConvertToSsl after the TCP connection: ok is the result.
void connectTls(VnSocket& s, int port, int proxyPort, bool convert, bool& ok)
{
    if (proxyPort) {
        s.put_HttpProxyHostname("127.0.0.1");
        s.put_HttpProxyPort(proxyPort);
    }
    ok = s.Connect("localhost", port, !convert, 10000);
    if (convert) {
        ASSERT_TRUE(ok) << s.lastErrorText();
        ok = s.ConvertToSsl();
    }
}

}  // namespace

TEST(SocketTlsRoads, ClientImplicitAndConvertDirectAndThroughConnect)
{
    VORN_TLS_ROAD_ROOTS(roots);
    ServerProcess proxy;
    int proxyPort = startTinyproxy(proxy);
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        ServerProcess peer;
        ASSERT_TRUE(peer.start(httpsPeerArgv(httpPeerScript(), c)));
        int port = peer.readPortLine(10000);
        ASSERT_GT(port, 0) << peer.output();
        for (bool viaProxy : {false, true}) {
            if (viaProxy && proxyPort <= 0)
                continue;
            for (bool convert : {false, true}) {
                SCOPED_TRACE(std::string(viaProxy ? "Connect tunnel, " : "Direct, ") +
                             (convert ? "ConvertToSsl" : "implicit"));
                TlsSessionCache::clearAll();
                VnSocket s;
                bool ok = false;
                ASSERT_NO_FATAL_FAILURE(connectTls(s, port, viaProxy ? proxyPort : 0, convert, ok));
                TlsRoadOutcome o;
                o.ok = ok;
                o.takeFrom(s);
                expectTlsRoadOutcome(c, o);
                if (ok) {
                    std::string page = requestAndReadAll(s, "GET /echo?socket=1 HTTP/1.1\r\nHost: localhost\r\n"
                                                            "Connection: close\r\n\r\n");
                    EXPECT_NE(page.find("\r\n\r\nGET /echo?socket=1 HTTP/1.1"), std::string::npos) << page;
                }
                else {
                    EXPECT_FALSE(s.SendString("after a refused handshake"));
                }
            }
        }
    }
}

// A server whose handshake signature is made by another key than its
// certificate's is refused by Connect and by ConvertToSsl, directly and
// through the CONNECT tunnel.
TEST(SocketTlsRoads, ClientRefusesAForgedHandshakeSignature)
{
    VORN_TLS_ROAD_ROOTS(roots);
    ServerProcess proxy;
    int proxyPort = startTinyproxy(proxy);
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        for (bool viaProxy : {false, true}) {
            if (viaProxy && proxyPort <= 0)
                continue;
            for (bool convert : {false, true}) {
                SCOPED_TRACE(std::string(viaProxy ? "Connect tunnel, " : "Direct, ") +
                             (convert ? "ConvertToSsl" : "implicit"));
                ServerProcess forger;
                int port = startTlsRoadForgery(forger, f);
                ASSERT_GT(port, 0) << forger.output();
                TlsSessionCache::clearAll();
                VnSocket s;
                bool ok = false;
                ASSERT_NO_FATAL_FAILURE(connectTls(s, port, viaProxy ? proxyPort : 0, convert, ok));
                expectForgeryRefused(f, ok, s.lastErrorText(), forger);
                EXPECT_FALSE(s.SendString("after a refused handshake"));
            }
        }
    }
}

namespace {

// A TLS client of the library's server: the command, whether it speaks
// TLS 1.3 alone, and the lines its output must hold once it has verified
// the chain and read the answer.
struct TlsClientPeer {
    const char* name;
    bool tls13Only;
    std::vector<std::string> (*argv)(int port, bool tls13Only);
    std::vector<const char*> says;
};

std::string ca() { return tlsRoadPath("ca.pem"); }

std::vector<std::string> pythonClient(int port, bool tls13Only)
{
    std::vector<std::string> argv = {"/usr/bin/python3", peerScript("tls_client.py"), std::to_string(port), ca(),
                                     "localhost"};
    if (tls13Only)
        argv.push_back("--tls13");
    return argv;
}

std::vector<std::string> curlClient(int port, bool tls13Only)
{
    std::vector<std::string> argv = {"curl", "-sS", "--cacert", ca(), "-w", "\\nVERIFY %{ssl_verify_result}\\n"};
    if (tls13Only)
        argv.insert(argv.end(), {"--tlsv1.3", "--tls-max", "1.3"});
    argv.push_back("https://localhost:" + std::to_string(port) + "/");
    return argv;
}

std::vector<std::string> opensslClient(int port, bool tls13Only)
{
    return {"sh", "-c",
            "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | openssl s_client -connect 127.0.0.1:" + std::to_string(port) +
                (tls13Only ? " -tls1_3" : "") + " -CAfile '" + ca() +
                "' -verify_return_error -verify_hostname localhost -ign_eof 2>&1"};
}

std::vector<std::string> gnutlsClient(int port, bool tls13Only)
{
    return {"sh", "-c",
            "printf 'GET / HTTP/1.0\\r\\n\\r\\n' | env GNUTLS_SYSTEM_PRIORITY_FILE=/dev/null gnutls-cli -p " +
                std::to_string(port) + (tls13Only ? " --priority NORMAL:-VERS-ALL:+VERS-TLS1.3" : "") +
                " --x509cafile '" + ca() + "' localhost 2>&1"};
}

const TlsClientPeer kClients[] = {
    {"PythonSsl", false, pythonClient, {"VERSION TLSv1.", "served by the library", "DONE"}},
    {"PythonSslTls13Only", true, pythonClient, {"VERSION TLSv1.3", "served by the library", "DONE"}},
    {"Curl", false, curlClient, {"served by the library", "VERIFY 0"}},
    {"CurlTls13Only", true, curlClient, {"served by the library", "VERIFY 0"}},
    {"OpensslSClient", false, opensslClient, {"Verify return code: 0 (ok)", "served by the library"}},
    {"OpensslSClientTls13Only", true, opensslClient,
     {"New, TLSv1.3,", "Verify return code: 0 (ok)", "served by the library"}},
    {"GnutlsCli", false, gnutlsClient, {"Handshake was completed", "served by the library"}},
    {"GnutlsCliTls13Only", true, gnutlsClient, {"(TLS1.3", "Handshake was completed", "served by the library"}},
};

}  // namespace

TEST(SocketTlsRoads, ServerAnswersPythonCurlOpensslAndGnutls)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const char* pfx : {"server.pfx", "ecserver.pfx", "edserver.pfx"}) {
        SCOPED_TRACE(pfx);
        VnCert cert;
        ASSERT_TRUE(cert.LoadPfxFile(tlsRoadPath(pfx).c_str(), "secret")) << cert.lastErrorText();
        VnSocket listener;
        ASSERT_TRUE(listener.InitSslServer(cert)) << listener.lastErrorText();
        ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
        for (const TlsClientPeer& cl : kClients) {
            SCOPED_TRACE(cl.name);
            ServerProcess client;
            ASSERT_TRUE(client.start(cl.argv(listener.get_ListenPort(), cl.tls13Only)));
            std::unique_ptr<VnSocket> conn(listener.AcceptNextConnection(10000));
            ASSERT_TRUE(conn) << listener.lastErrorText() << client.output();
            TlsRoadOutcome o;
            o.takeFrom(*conn);
            const std::string want = cl.tls13Only ? "TLS 1.3" : modernTlsServerVersion();
            EXPECT_TRUE(isModernTls(o.version, o.suite, o.group, want))
                << o.version << " " << o.suite << " " << o.group;
            VnString request;
            EXPECT_TRUE(conn->ReceiveUntilMatch("\r\n\r\n", request)) << conn->lastErrorText();
            EXPECT_EQ(std::string(request.getString()).rfind("GET / HTTP/1.", 0), 0u) << request.getString();
            std::string body = "served by the library\n";
            EXPECT_TRUE(conn->SendString(("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                          "\r\nConnection: close\r\n\r\n" + body)
                                             .c_str()));
            EXPECT_TRUE(conn->Close(1000));
            ASSERT_TRUE(waitForExit(client, 15000)) << client.output();
            std::string out = client.output();
            for (const char* want : cl.says)
                EXPECT_NE(out.find(want), std::string::npos) << want << "\n" << out;
        }
    }
}
