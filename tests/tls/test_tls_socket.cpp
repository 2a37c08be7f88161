// The Socket class's TLS members in its C++ faces, against real peers:
// implicit TLS, ConvertToSsl (the host-name check uses the host the socket
// connected to; bytes already received in clear refuse it) and
// ConvertFromSsl, the TLS server (InitSslServer, accept,
// client CAs and client certificates from s_client), the certificates of a
// handshake, client certificates presented from a certificate object, a
// PEM and a PFX, TLS through an HTTP CONNECT proxy and through SOCKS5, the
// negotiated version and suite, and the Cert class itself.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "TlsPeers.h"
#include "TlsRoads.h"
#include "VnCert.h"
#include "VnCertW.h"
#include "VnSocket.h"
#include "VnSocketW.h"
#include "VnString.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "VnByteData.h"

using namespace vorn_test;

namespace {

// Trusted roots belong to the process and not to a socket, so the fixture clears them after each
// test. Tests that verify the server call trustTestRoot first; the others switch verification off
// or never reach it.
class SocketTls : public ::testing::Test {
protected:
    // A skip raised in SetUp keeps the test body from running, so no test starts a server with
    // certificate files that could not be made. TearDown still runs after a skip.
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
    // Without this, a root trusted by one test would stay trusted in the next one of the same run,
    // and a check that ought to refuse could pass.
    void TearDown() override { TrustedRoots::removeAll(); }
    // The test root becomes a trusted root of the process.
    static void trustTestRoot()
    {
        // The ASSERT macros here return from this helper only. The calling test is marked as
        // failed but goes on, and its later connection errors then follow from the missing root.
        SystemCertsHolder h;
        XString path, none;
        LogNull log;
        path.setFromUtf8(vorntest::TestPki::path("ca.pem").c_str());
        ASSERT_TRUE(h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log));
        Certificate* ca = h.getSystemCertsPtr()->getCert(0);
        ASSERT_TRUE(ca);
        TrustedRoots::addCertificate(ca, log);
        // Gives back the reference that getCert handed out, once the root has been added. An early
        // return above happens only when there is no certificate to release.
        ca->decRefCount();
    }
    // The empty line ends the request, and under HTTP/1.0 the server closes after its page, which
    // is what lets the reader go on to the end instead of counting bytes.
    static std::string get(VnSocket& s) { return requestAndReadAll(s, "GET / HTTP/1.0\r\n\r\n"); }
};

}  // namespace

// Only the root is trusted here, so the server has to send the intermediate itself (-cert_chain)
// for the chain from "localhost" to the root to be built.
TEST_F(SocketTls, ImplicitTlsWithVerificationAndTheServerCertificate)
{
    trustTestRoot();
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-tls1_2", "-cert_chain", vorntest::TestPki::path("int.pem") }));
    VnSocket s;
    s.put_SslProtocol("TLS 1.2");
    EXPECT_STREQ(s.sslProtocol(), "TLS 1.2");
    // The server offers its default TLS 1.2 suites, so the AES-128 suite expected below comes from
    // this client setting and not from the server's configuration.
    s.put_SslAllowedCiphers("aes128");
    ASSERT_TRUE(s.Connect("localhost", srv.port, true, 5000)) << s.lastErrorText();
    EXPECT_STREQ(s.tlsVersion(), "TLS 1.2");
    EXPECT_STREQ(s.tlsCipherSuite(), "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256");
    VnCert* server = s.GetSslServerCert();
    ASSERT_TRUE(server) << s.lastErrorText();
    EXPECT_STREQ(server->subjectCN(), "localhost");
    EXPECT_STREQ(server->issuerCN(), "Vorn Test Intermediate CA");
    // The certificate object returned by the socket belongs to the caller. The same holds for
    // GetMyCert and GetReceivedClientCert in the server test.
    delete server;
    // The server's own page confirms the choice: ECDHE-RSA-AES128-SHA256 is OpenSSL's name for the
    // suite the client reported above as TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256.
    EXPECT_NE(get(s).find("Cipher    : ECDHE-RSA-AES128-SHA256"), std::string::npos);
    EXPECT_EQ(s.GetMyCert(), nullptr) << "a client has no server certificate of its own";
}

// ConvertToSsl takes no host name, so the name to check can only be the one given to Connect
// earlier, while the connection was still plain.
TEST_F(SocketTls, ConvertToSslChecksTheHostConnectedTo)
{
    trustTestRoot();
    // The two "localhost" rows differ only in the certificate, so the refusal comes from its name.
    // The last row connects by address, and server.pem has to pass for that as well.
    struct Case {
        const char* cert;
        const char* host;
        bool ok;
    } cases[] = { { "server.pem", "localhost", true }, { "wronghost.pem", "localhost", false },
                  { "server.pem", "127.0.0.1", true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cert) + " " + c.host);
        TlsServer srv;
        // The key's file name is made from the certificate's by replacing the last four
        // characters: "server.pem" has 10, so the ones from position 6 become ".key", giving
        // "server.key".
        ASSERT_TRUE(srv.startOpenssl(c.cert, std::string(c.cert).replace(std::string(c.cert).size() - 4, 4, ".key"),
                                     { "-www", "-cert_chain", vorntest::TestPki::path("int.pem") }));
        VnSocket s;
        ASSERT_TRUE(s.Connect(c.host, srv.port, false, 5000)) << s.lastErrorText();
        EXPECT_FALSE(s.get_Ssl());
        EXPECT_EQ(s.ConvertToSsl(), c.ok) << s.lastErrorText();
        if (c.ok) {
            EXPECT_STREQ(s.tlsVersion(), "TLS 1.3");
            EXPECT_NE(get(s).find("200 ok"), std::string::npos);
        }
        else {
            // The root is trusted and the chain is complete in this case too, so the message is
            // checked to make sure that the name, and not the chain, caused the refusal.
            EXPECT_NE(std::string(s.lastErrorText()).find("The server certificate was not issued for the host name."),
                      std::string::npos);
            EXPECT_EQ(s.get_ReceiveFailReason(), 3);
        }
    }
}

TEST_F(SocketTls, ConvertToSslRefusesBytesReceivedBeforeIt)
{
    // The peer sends three lines in one write; the application reads one,
    // the rest waits in the read-ahead and would pass for TLS data.
    ServerProcess peer;
    int port = startTcpPeer(peer, { "lines" });
    ASSERT_GT(port, 0);
    VnSocket s;
    ASSERT_TRUE(s.Connect("127.0.0.1", port, false, 5000)) << s.lastErrorText();
    ASSERT_TRUE(s.SendString("x"));
    VnString line;
    ASSERT_TRUE(s.ReceiveToCRLF(line)) << s.lastErrorText();
    EXPECT_STREQ(line.getString(), "one\r\n");
    // Establishes the precondition of the test: clear bytes are already held on the client's side
    // when the conversion is asked for. Without it the refusal below could have some other cause.
    ASSERT_TRUE(s.PollDataAvailable()) << "the rest of the write is read ahead";
    EXPECT_FALSE(s.ConvertToSsl());
    EXPECT_NE(std::string(s.lastErrorText()).find("Data arrived before TLS started"), std::string::npos)
        << s.lastErrorText();
    // The refusal also ends the connection. A caller that ignores the false result therefore can't
    // go on to send its credentials in clear, as the next line tries to do.
    EXPECT_FALSE(s.get_IsConnected());
    EXPECT_FALSE(s.SendString("credentials"));
}

// The echo proves that TLS carried data before it is dropped. The second ConvertFromSsl fails
// because the first has already made the connection plain, so the call is not idempotent.
TEST_F(SocketTls, ConvertFromSslGoesOnInPlain)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startGnutls("server.pem", "server.key", "NORMAL:-VERS-TLS1.3"));
    VnSocket s;
    s.put_RequireSslCertVerify(false);
    EXPECT_FALSE(s.get_RequireSslCertVerify());
    ASSERT_TRUE(s.Connect("127.0.0.1", srv.port, true, 5000)) << s.lastErrorText();
    ASSERT_TRUE(s.SendString("echo me\n"));
    VnString got;
    ASSERT_TRUE(s.ReceiveUntilMatch("\n", got)) << s.lastErrorText();
    EXPECT_STREQ(got.getString(), "echo me\n");
    EXPECT_TRUE(s.ConvertFromSsl()) << s.lastErrorText();
    EXPECT_FALSE(s.ConvertFromSsl()) << "a plain connection has no TLS to drop";
    EXPECT_NE(std::string(s.lastErrorText()).find("Not a TLS connection."), std::string::npos);
}

TEST_F(SocketTls, TlsServerAcceptsSClientWithClientCertificate)
{
    VnCert cert;
    ASSERT_TRUE(cert.LoadPfxFile(vorntest::TestPki::path("server.pfx").c_str(), "secret")) << cert.lastErrorText();
    EXPECT_TRUE(cert.get_HasPrivateKey());
    VnSocket listener;
    ASSERT_TRUE(listener.AddSslAcceptableClientCaDn("C=US, O=Vorn Test, CN=Vorn Test Root CA"));
    // A blank name is refused and leaves the list as it was: the count read after BindAndListen is
    // still 1.
    EXPECT_FALSE(listener.AddSslAcceptableClientCaDn("   "));
    ASSERT_TRUE(listener.InitSslServer(cert)) << listener.lastErrorText();
    EXPECT_TRUE(listener.get_Ssl());
    // Port 0 lets the system pick a free port, which get_ListenPort reports afterwards. The
    // client's command line can therefore be built only after this call.
    ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
    EXPECT_EQ(listener.get_NumSslAcceptableClientCAs(), 1);
    VnString dn;
    EXPECT_TRUE(listener.GetSslAcceptableClientCaDn(0, dn));
    EXPECT_STREQ(dn.getString(), "C=US, O=Vorn Test, CN=Vorn Test Root CA");
    EXPECT_EQ(listener.GetMyCert(), nullptr) << "only a TLS connection has it";

    ServerProcess client;
    // s_client may connect before AcceptNextConnection is called, because the listening socket
    // queues it. With -verify_return_error it gives up on a bad chain instead of just reporting
    // it, and -ign_eof keeps it running when its standard input ends.
    ASSERT_TRUE(client.start({ "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(listener.get_ListenPort()),
                               "-CAfile", vorntest::TestPki::path("ca.pem"), "-verify_return_error", "-cert",
                               vorntest::TestPki::path("client.pem"), "-key", vorntest::TestPki::path("client.key"),
                               "-cert_chain", vorntest::TestPki::path("int.pem"), "-ign_eof" }));
    VnSocket* conn = listener.AcceptNextConnection(8000);
    ASSERT_TRUE(conn) << listener.lastErrorText() << client.output();
    EXPECT_STREQ(conn->tlsVersion(), "TLS 1.3");
    VnCert* mine = conn->GetMyCert();
    ASSERT_TRUE(mine) << conn->lastErrorText();
    EXPECT_STREQ(mine->subjectCN(), "localhost");
    delete mine;
    // Two certificates arrive: the client's own at index 0 and the intermediate that -cert_chain
    // adds. Index 5 further down is past the end and gives null, not an error to catch.
    EXPECT_EQ(conn->get_NumReceivedClientCerts(), 2);
    VnCert* cc = conn->GetReceivedClientCert(0);
    ASSERT_TRUE(cc) << conn->lastErrorText();
    EXPECT_STREQ(cc->subjectCN(), "Vorn Test Client");
    delete cc;
    EXPECT_EQ(conn->GetReceivedClientCert(5), nullptr);
    EXPECT_TRUE(conn->SendString("greetings, s_client\n"));
    EXPECT_TRUE(conn->Close(500));
    delete conn;
    // The client's output is searched only after it has exited, so that the greeting and the
    // verify result have been written by then.
    ASSERT_TRUE(waitForExit(client, 8000));
    EXPECT_NE(client.output().find("greetings, s_client"), std::string::npos) << client.output();
    // s_client was given the root alone, so a code of 0 also shows that the listener sent the
    // intermediate along with the certificate from its PFX.
    EXPECT_NE(client.output().find("Verify return code: 0 (ok)"), std::string::npos);
}

// A certificate without its key can't sign a handshake, so it is refused at setup and not at the
// first client. The socket stays plain after the failure, and an object with no certificate loaded
// gets a message of its own.
TEST_F(SocketTls, InitSslServerWithoutAKeyFails)
{
    VnCert cert;
    ASSERT_TRUE(cert.LoadFromFile(vorntest::TestPki::path("server.pem").c_str())) << cert.lastErrorText();
    EXPECT_FALSE(cert.get_HasPrivateKey());
    VnSocket s;
    EXPECT_FALSE(s.InitSslServer(cert));
    EXPECT_NE(std::string(s.lastErrorText()).find("No private key."), std::string::npos);
    EXPECT_FALSE(s.get_Ssl());
    VnCert empty;
    EXPECT_FALSE(s.InitSslServer(empty));
    EXPECT_NE(std::string(s.lastErrorText()).find("No certificate."), std::string::npos);
}

TEST_F(SocketTls, ClientCertificateFromEachSource)
{
    enum Source { kCertObject, kPem, kPfx };
    for (Source src : { kCertObject, kPem, kPfx }) {
        SCOPED_TRACE(src);
        TlsServer srv;
        ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                     { "-www", "-Verify", "1", "-CAfile", vorntest::TestPki::path("ca.pem") }));
        VnSocket s;
        s.put_RequireSslCertVerify(false);
        // The certificate object is destroyed at the end of this block, before Connect runs, so
        // the socket must not depend on the caller keeping it alive.
        if (src == kCertObject) {
            VnCert cert;
            ASSERT_TRUE(cert.LoadPfxFile(vorntest::TestPki::path("client.pfx").c_str(), "secret"));
            ASSERT_TRUE(s.SetSslClientCert(cert)) << s.lastErrorText();
        }
        else if (src == kPem) {
            ASSERT_TRUE(s.SetSslClientCertPem(vorntest::TestPki::path("client-bundle.pem").c_str(), ""))
                << s.lastErrorText();
        }
        else {
            // A failed load doesn't spoil the socket: the right password is accepted straight
            // afterwards. The loop below takes the opposite order, where a failure after a success
            // drops the certificate already set.
            EXPECT_FALSE(s.SetSslClientCertPfx(vorntest::TestPki::path("client.pfx").c_str(), "wrong"));
            ASSERT_TRUE(s.SetSslClientCertPfx(vorntest::TestPki::path("client.pfx").c_str(), "secret"))
                << s.lastErrorText();
        }
        ASSERT_TRUE(s.Connect("127.0.0.1", srv.port, true, 5000)) << s.lastErrorText() << srv.server.output();
        EXPECT_NE(get(s).find("200 ok"), std::string::npos);
    }
    // A wrong PFX password leaves no client certificate: the server refuses,
    // in TLS 1.2 during the handshake, in TLS 1.3 after the client's
    // Finished, so that the first read fails with its alert.
    for (const char* version : { "-tls1_2", "-tls1_3" }) {
        SCOPED_TRACE(version);
        TlsServer srv;
        ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                     { "-www", version, "-Verify", "1", "-CAfile", vorntest::TestPki::path("ca.pem") }));
        VnSocket s;
        s.put_RequireSslCertVerify(false);
        ASSERT_TRUE(s.SetSslClientCertPfx(vorntest::TestPki::path("client.pfx").c_str(), "secret"));
        EXPECT_FALSE(s.SetSslClientCertPfx(vorntest::TestPki::path("client.pfx").c_str(), "wrong"));
        if (std::string(version) == "-tls1_2") {
            EXPECT_FALSE(s.Connect("127.0.0.1", srv.port, true, 5000));
            continue;
        }
        // Under TLS 1.3 a successful Connect doesn't mean that the server accepted the client. The
        // refusal shows up only in the read below, as a missing page and the server's alert in the
        // error text.
        ASSERT_TRUE(s.Connect("127.0.0.1", srv.port, true, 5000)) << s.lastErrorText();
        EXPECT_EQ(get(s).find("200 ok"), std::string::npos);
        EXPECT_NE(std::string(s.lastErrorText()).find("certificate required"), std::string::npos)
            << s.lastErrorText();
    }
}

// Each half runs only where its proxy program is installed; with neither present the test passes
// after merely starting the TLS server.
TEST_F(SocketTls, TlsThroughAnHttpProxyAndSocks5)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www" }));
    if (haveProgram("tinyproxy")) {
        ServerProcess tp;
        int port = ServerProcess::freePort();
        std::string conf = tp.writeFile("tinyproxy.conf", "Port " + std::to_string(port) +
                                                              "\nListen 127.0.0.1\nTimeout 60\nLogLevel Info\n"
                                                              "MaxClients 20\nAllow 127.0.0.1\nDisableViaHeader Yes\n");
        ASSERT_TRUE(tp.start({ "tinyproxy", "-d", "-c", conf }));
        // Starting the process doesn't mean that it is listening yet, so the test waits for the
        // port before it connects.
        ASSERT_TRUE(ServerProcess::waitForPort("127.0.0.1", port, 10000)) << tp.output();
        VnSocket s;
        s.put_RequireSslCertVerify(false);
        s.put_HttpProxyHostname("127.0.0.1");
        s.put_HttpProxyPort(port);
        ASSERT_TRUE(s.Connect("127.0.0.1", srv.port, true, 5000)) << s.lastErrorText();
        EXPECT_NE(get(s).find("200 ok"), std::string::npos);
        // The page alone would also arrive over a direct connection; the CONNECT in the proxy's
        // log shows that the tunnel was really used.
        EXPECT_NE(tp.output().find("CONNECT"), std::string::npos) << tp.output();
    }
    if (haveProgram("danted")) {
        ServerProcess dante;
        int port = ServerProcess::freePort();
        // The rules admit loopback clients without authentication and allow only the connect
        // command, which matches a socket that is given no SOCKS user name or password.
        std::string conf = dante.writeFile(
            "danted.conf", "logoutput: " + dante.dir() + "/danted.log\ninternal: 127.0.0.1 port = " +
                               std::to_string(port) +
                               "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\nuser.privileged: root\n"
                               "user.unprivileged: nobody\nclient pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                               "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n}\n");
        ASSERT_TRUE(dante.start({ "danted", "-f", conf }));
        ASSERT_TRUE(ServerProcess::waitForPort("127.0.0.1", port, 10000)) << dante.output();
        VnSocket s;
        s.put_RequireSslCertVerify(false);
        s.put_SocksVersion(5);
        s.put_SocksHostname("127.0.0.1");
        s.put_SocksPort(port);
        ASSERT_TRUE(s.Connect("127.0.0.1", srv.port, true, 5000)) << s.lastErrorText();
        EXPECT_NE(get(s).find("200 ok"), std::string::npos);
    }
}

// Runs the wide-character classes through the same paths. The server is held to TLS 1.1, so "tls
// 1.1 or higher" must accept its own lower bound, and security level 0 is needed because OpenSSL
// otherwise refuses so old a version.
TEST_F(SocketTls, WideFace)
{
    TlsServer srv;
    ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key",
                                 { "-www", "-tls1_1", "-cipher", "AES256-SHA:@SECLEVEL=0" }));
    VnSocketW s;
    s.put_RequireSslCertVerify(false);
    s.put_SslProtocol(L"tls 1.1 or higher");
    ASSERT_TRUE(s.Connect(L"127.0.0.1", srv.port, true, 5000)) << s.lastErrorText();
    EXPECT_STREQ(s.tlsVersion(), L"TLS 1.1");
    EXPECT_STREQ(s.tlsCipherSuite(), L"RSA_WITH_AES_256_CBC_SHA");
    VnCertW* server = s.GetSslServerCert();
    ASSERT_TRUE(server);
    EXPECT_STREQ(server->subjectCN(), L"localhost");
    delete server;
    std::string path = vorntest::TestPki::path("client.pfx");
    // Widens the path one char at a time, which is right only while the path is plain ASCII.
    std::wstring wpath(path.begin(), path.end());
    VnCertW cert;
    ASSERT_TRUE(cert.LoadPfxFile(wpath.c_str(), L"secret")) << cert.lastErrorText();
    EXPECT_STREQ(cert.subjectCN(), L"Vorn Test Client");
    EXPECT_FALSE(cert.LoadPfxFile(wpath.c_str(), L"not it"));
}

TEST_F(SocketTls, CertClassFields)
{
    VnCert c;
    ASSERT_TRUE(c.LoadFromFile(vorntest::TestPki::path("server.pem").c_str()));
    EXPECT_STREQ(c.subjectDN(), "C=US, O=Vorn Test, CN=localhost");
    EXPECT_STREQ(c.subjectO(), "Vorn Test");
    EXPECT_STREQ(c.issuerDN(), "C=US, O=Vorn Test, CN=Vorn Test Intermediate CA");
    EXPECT_FALSE(c.get_Expired());
    EXPECT_FALSE(c.get_SelfSigned());
    VnString pem;
    // The certificate goes out and back in three forms, PEM, DER and the text of GetEncoded, and
    // each copy is compared by a different field.
    ASSERT_TRUE(c.ExportCertPem(pem));
    VnCert again;
    ASSERT_TRUE(again.LoadPem(pem.getString()));
    EXPECT_STREQ(again.sha1Thumbprint(), c.sha1Thumbprint());
    VnByteData der;
    ASSERT_TRUE(c.ExportCertDer(der));
    VnCert fromDer;
    ASSERT_TRUE(fromDer.LoadFromBinary(der));
    EXPECT_STREQ(fromDer.serialNumber(), c.serialNumber());
    VnString b64;
    ASSERT_TRUE(c.GetEncoded(b64));
    VnCert fromB64;
    ASSERT_TRUE(fromB64.LoadPem(b64.getString()));
    EXPECT_STREQ(fromB64.subjectCN(), "localhost");
    // The file is read twice, once for the data and once for the size. Both temporaries live until
    // the end of the statement, by which time the string has copied the bytes.
    std::string key((const char*)vorntest::readFile(vorntest::TestPki::path("server.key")).data(),
                    vorntest::readFile(vorntest::TestPki::path("server.key")).size());
    std::string otherKey((const char*)vorntest::readFile(vorntest::TestPki::path("client.key")).data(),
                         vorntest::readFile(vorntest::TestPki::path("client.key")).size());
    // A key that doesn't belong to the certificate's public key is refused, and the refusal
    // doesn't stop the matching key from being set next.
    EXPECT_FALSE(c.SetPrivateKeyPem(otherKey.c_str()));
    EXPECT_TRUE(c.SetPrivateKeyPem(key.c_str())) << c.lastErrorText();
    EXPECT_TRUE(c.get_HasPrivateKey());
    VnCert expired;
    ASSERT_TRUE(expired.LoadFromFile(vorntest::TestPki::path("expired.pem").c_str()));
    EXPECT_TRUE(expired.get_Expired());
    VnCert root;
    ASSERT_TRUE(root.LoadFromFile(vorntest::TestPki::path("ca.pem").c_str()));
    EXPECT_TRUE(root.get_IsRoot());
    VnCert bad;
    EXPECT_FALSE(bad.LoadFromFile("/nonexistent/cert.pem"));
    // The PEM frame is well formed, but "AAAA" decodes to three zero bytes, which are no
    // certificate. After both failed loads the subject reads as an empty string and not as null.
    EXPECT_FALSE(bad.LoadPem("-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n"));
    EXPECT_STREQ(bad.subjectDN(), "");
}
