// The TrustedRoots class: trusting a private CA for TLS. This program runs
// a TLS server of its own on 127.0.0.1 (a thread accepting with the Socket
// class) with a certificate a private CA issued through an intermediate
// (examples/data/example-server.pfx), and connects to it with server
// certificate verification on: refused while nobody trusts the CA, then
// verified once the CA's certificate (examples/data/example-ca.pem) is
// loaded into a TrustedRoots object and activated, for a Socket connection
// and for an HTTPS GET with the Http class.
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "VnCert.h"
#include "VnHttp.h"
#include "VnSocket.h"
#include "VnTrustedRoots.h"

#ifndef VORN_EXAMPLE_DATA
#define VORN_EXAMPLE_DATA "examples/data"
#endif

static std::string dataFile(const char* name) { return std::string(VORN_EXAMPLE_DATA) + "/" + name; }

// Answers one line on each of the next three connections, an HTTP
// response when the line is a GET; a client that refuses the server's
// certificate leaves without sending one.
static void serve(VnSocket& listener)
{
    for (int i = 0; i < 3; ++i) {
        VnSocket* conn = listener.AcceptNextConnection(5000);
        if (!conn)
            continue;
        conn->put_MaxReadIdleMs(5000);
        const char* line = conn->receiveToCRLF();
        if (line && std::strncmp(line, "GET ", 4) == 0) {
            if (conn->receiveUntilMatch("\r\n\r\n"))
                conn->SendString("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 26\r\n"
                                 "Connection: close\r\n\r\nhello from the TLS server\n");
        }
        else if (line) {
            conn->SendString("hello from the TLS server\r\n");
        }
        conn->Close(1000);
        delete conn;
    }
}

int main()
{
    std::printf("TrustedRoots example: a private CA trusted for a verified TLS connection over loopback\n");

    VnCert serverCert;
    if (!serverCert.LoadPfxFile(dataFile("example-server.pfx").c_str(), "example")) {
        std::printf("LoadPfxFile failed:\n%s\n", serverCert.lastErrorText());
        return 1;
    }
    VnSocket listener;
    listener.put_ClientIpAddress("127.0.0.1");
    if (!listener.InitSslServer(serverCert) || !listener.BindAndListen(0, 5)) {
        std::printf("the TLS server did not start:\n%s\n", listener.lastErrorText());
        return 1;
    }
    int port = listener.get_ListenPort();
    std::thread server(serve, std::ref(listener));
    // However main returns, the server thread ends first.
    struct JoinAtExit {
        std::thread& t;
        ~JoinAtExit() { t.join(); }
    } joinAtExit{ server };

    // RequireSslCertVerify is on by default: the chain must end at a
    // trusted root and the certificate must name the host connected to.
    VnSocket refused;
    if (refused.Connect("localhost", port, true, 5000)) {
        std::printf("unexpected: the server was trusted before its CA was\n");
        return 1;
    }
    std::printf("before trusting the CA: refused (ConnectFailReason %d)\n", refused.get_ConnectFailReason());

    VnTrustedRoots roots;
    if (!roots.LoadCaCertsPem(dataFile("example-ca.pem").c_str()) || !roots.Activate()) {
        std::printf("trusting the CA failed:\n%s\n", roots.lastErrorText());
        return 1;
    }
    VnCert* ca = roots.GetCert(0);
    std::printf("trusted root: %s\n", ca ? ca->subjectDN() : "(none)");
    delete ca;

    VnSocket client;
    client.put_MaxReadIdleMs(5000);
    if (!client.Connect("localhost", port, true, 5000)) {
        std::printf("Connect failed:\n%s\n", client.lastErrorText());
        return 1;
    }
    VnCert* seen = client.GetSslServerCert();
    if (seen) {
        std::printf("verified server: %s, issued by %s\n", seen->subjectCN(), seen->issuerCN());
        delete seen;
    }
    std::printf("%s with %s\n", client.tlsVersion(), client.tlsCipherSuite());
    client.SendString("hello from the client\r\n");
    const char* answer = client.receiveToCRLF();
    std::printf("client received: %s", answer ? answer : "(nothing)\n");
    client.Close(1000);

    // The roots serve every object of the process: an HTTPS GET checks the
    // same chain and host name.
    VnHttp http;
    const std::string url = "https://localhost:" + std::to_string(port) + "/";
    const char* page = http.quickGetStr(url.c_str());
    if (page)
        std::printf("GET %s -> %d: %s", url.c_str(), http.get_LastStatus(), page);
    else
        std::printf("GET %s failed:\n%s\n", url.c_str(), http.lastErrorText());

    // The trusted roots are process-wide: take them out of use when done.
    roots.Deactivate();
    return answer && page ? 0 : 1;
}
