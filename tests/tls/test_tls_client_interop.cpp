// The library's TLS client against real servers on loopback: every
// protocol version and cipher suite a peer still offers, openssl s_server
// for the RSA key-transport AES suites, gnutls-serv for DHE, 3DES and RC4
// (which the client offers only when SslAllowedCiphers names it). Each case
// checks the negotiated version and suite and a round trip of application
// data. TLS 1.0 and 1.1 are reached when SslProtocol names them, and
// refused at the default (RFC 8996).
#include <gtest/gtest.h>

#include <string>

#include "TlsPeers.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

// Starts a real server process for each case, connects the library's client to it over loopback
// and compares what the two ends report. A SuiteCase row carries both halves: startPeer turns the
// server half into command-line arguments, and the ClientSuites test sets up the client from the
// rest. The two tests after it keep small tables of their own and start a fresh server for each
// row. Options must be set before the connect, and the negotiated values are then read back from
// the same options object. Without the test PKI the tests are skipped.
struct SuiteCase {
    const char* name;
    // Picks the server program and also the shape of the data exchange: an echo of what was sent
    // for gnutls, an HTTP status page for openssl.
    bool gnutls;
    // openssl: the -tls1* option and -cipher list; gnutls: the priority string.
    const char* serverVersion;
    // For gnutls this holds three words separated by spaces (key exchange, cipher, MAC), which
    // startPeer splits. For openssl it is a single suite name, because the test also looks for it
    // word for word in the server's page.
    const char* serverCiphers;
    // Compared with get_TlsVersion, and also decides whether the client's protocol setting is
    // changed, so the spelling "TLS 1.0" or "TLS 1.1" matters twice.
    const char* version;
    // The library's own name for the suite. Some of these names carry a TLS_ prefix and some do
    // not, so a new row must copy what get_TlsCipherSuite returns.
    const char* suite;
    // SslAllowedCiphers; null for the default.
    const char* allowed = nullptr;
    // The server's certificate and key (of the test PKI).
    const char* cert = "server";
    // The key exchange group reported; empty for none.
    const char* group = "";
};

// Empties each class of algorithm before adding one member, which leaves the server a single
// possible outcome. For example TLS1.2, RSA, 3DES-CBC and SHA1 give
// NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+3DES-CBC:-MAC-ALL:+SHA1.
std::string gnutlsPriority(const char* version, const char* kx, const char* cipher, const char* mac)
{
    return std::string("NORMAL:-VERS-ALL:+VERS-") + version + ":-KX-ALL:+" + kx + ":-CIPHER-ALL:+" + cipher +
           ":-MAC-ALL:+" + mac;
}

// The first field becomes part of the googletest name, so it must be unique and hold just letters,
// digits and underscores. The last three fields have defaults, but they are positional: a row that
// names a certificate or a group has to write nullptr for the ciphers first.
const SuiteCase kCases[] = {
    { "Tls12_AES256_SHA", false, "-tls1_2", "AES256-SHA", "TLS 1.2", "RSA_WITH_AES_256_CBC_SHA" },
    { "Tls12_AES128_SHA", false, "-tls1_2", "AES128-SHA", "TLS 1.2", "RSA_WITH_AES_128_CBC_SHA" },
    { "Tls12_AES256_SHA256", false, "-tls1_2", "AES256-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_256_CBC_SHA256" },
    { "Tls12_AES128_SHA256", false, "-tls1_2", "AES128-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_128_CBC_SHA256" },
    { "Tls11_AES128_SHA", false, "-tls1_1", "AES128-SHA", "TLS 1.1", "RSA_WITH_AES_128_CBC_SHA" },
    { "Tls11_AES256_SHA", false, "-tls1_1", "AES256-SHA", "TLS 1.1", "RSA_WITH_AES_256_CBC_SHA" },
    { "Tls10_AES128_SHA", false, "-tls1", "AES128-SHA", "TLS 1.0", "RSA_WITH_AES_128_CBC_SHA" },
    { "Tls10_AES256_SHA", false, "-tls1", "AES256-SHA", "TLS 1.0", "RSA_WITH_AES_256_CBC_SHA" },
    { "Gnutls_Tls12_DHE_AES128_SHA", true, "TLS1.2", "DHE-RSA AES-128-CBC SHA1", "TLS 1.2", "DHE_RSA_WITH_AES_128_SHA" },
    { "Gnutls_Tls12_DHE_AES256_SHA", true, "TLS1.2", "DHE-RSA AES-256-CBC SHA1", "TLS 1.2", "DHE_RSA_WITH_AES_256_SHA" },
    { "Gnutls_Tls12_DHE_AES128_SHA256", true, "TLS1.2", "DHE-RSA AES-128-CBC SHA256", "TLS 1.2",
      "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256" },
    { "Gnutls_Tls12_DHE_AES256_SHA256", true, "TLS1.2", "DHE-RSA AES-256-CBC SHA256", "TLS 1.2",
      "TLS_DHE_RSA_WITH_AES_256_CBC_SHA256" },
    { "Gnutls_Tls11_DHE_AES128_SHA", true, "TLS1.1", "DHE-RSA AES-128-CBC SHA1", "TLS 1.1", "DHE_RSA_WITH_AES_128_SHA" },
    { "Gnutls_Tls10_DHE_AES256_SHA", true, "TLS1.0", "DHE-RSA AES-256-CBC SHA1", "TLS 1.0", "DHE_RSA_WITH_AES_256_SHA" },
    { "Gnutls_Tls12_3DES", true, "TLS1.2", "RSA 3DES-CBC SHA1", "TLS 1.2", "RSA_WITH_3DES_EDE_CBC_SHA", "3des" },
    { "Gnutls_Tls11_3DES", true, "TLS1.1", "RSA 3DES-CBC SHA1", "TLS 1.1", "RSA_WITH_3DES_EDE_CBC_SHA", "3des" },
    { "Gnutls_Tls10_3DES", true, "TLS1.0", "RSA 3DES-CBC SHA1", "TLS 1.0", "RSA_WITH_3DES_EDE_CBC_SHA", "3des" },
    // The AEAD suites of TLS 1.2 (RFC 5288, RFC 5289, RFC 7905).
    { "Tls12_ECDHE_RSA_AES128_GCM", false, "-tls1_2", "ECDHE-RSA-AES128-GCM-SHA256", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", nullptr, "server", "x25519" },
    { "Tls12_ECDHE_RSA_AES256_GCM", false, "-tls1_2", "ECDHE-RSA-AES256-GCM-SHA384", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", nullptr, "server", "x25519" },
    { "Tls12_ECDHE_RSA_CHACHA20", false, "-tls1_2", "ECDHE-RSA-CHACHA20-POLY1305", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", nullptr, "server", "x25519" },
    { "Tls12_ECDHE_ECDSA_AES128_GCM", false, "-tls1_2", "ECDHE-ECDSA-AES128-GCM-SHA256", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", nullptr, "ecserver", "x25519" },
    { "Tls12_ECDHE_ECDSA_AES256_GCM", false, "-tls1_2", "ECDHE-ECDSA-AES256-GCM-SHA384", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", nullptr, "ecserver", "x25519" },
    { "Tls12_ECDHE_ECDSA_CHACHA20", false, "-tls1_2", "ECDHE-ECDSA-CHACHA20-POLY1305", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", nullptr, "ecserver", "x25519" },
    { "Gnutls_Tls12_DHE_RSA_AES128_GCM", true, "TLS1.2", "DHE-RSA AES-128-GCM AEAD", "TLS 1.2",
      "TLS_DHE_RSA_WITH_AES_128_GCM_SHA256" },
    { "Gnutls_Tls12_DHE_RSA_AES256_GCM", true, "TLS1.2", "DHE-RSA AES-256-GCM AEAD", "TLS 1.2",
      "TLS_DHE_RSA_WITH_AES_256_GCM_SHA384" },
    { "Tls12_RSA_AES128_GCM", false, "-tls1_2", "AES128-GCM-SHA256", "TLS 1.2", "TLS_RSA_WITH_AES_128_GCM_SHA256" },
    { "Gnutls_Tls12_ECDHE_RSA_AES256_GCM", true, "TLS1.2", "ECDHE-RSA AES-256-GCM AEAD", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", nullptr, "server", "x25519" },
    { "Gnutls_Tls12_ECDHE_ECDSA_CHACHA20", true, "TLS1.2", "ECDHE-ECDSA CHACHA20-POLY1305 AEAD", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", nullptr, "ecserver", "x25519" },
    // ECDHE (RFC 8422) with RSA and ECDSA certificates, in each version.
    { "Tls12_ECDHE_RSA_AES128_SHA256", false, "-tls1_2", "ECDHE-RSA-AES128-SHA256", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", nullptr, "server", "x25519" },
    { "Tls12_ECDHE_RSA_AES256_SHA", false, "-tls1_2", "ECDHE-RSA-AES256-SHA", "TLS 1.2",
      "ECDHE_RSA_WITH_AES_256_CBC_SHA", nullptr, "server", "x25519" },
    { "Tls10_ECDHE_RSA_AES128_SHA", false, "-tls1", "ECDHE-RSA-AES128-SHA", "TLS 1.0",
      "ECDHE_RSA_WITH_AES_128_CBC_SHA", nullptr, "server", "x25519" },
    { "Tls12_ECDHE_ECDSA_AES128_SHA256", false, "-tls1_2", "ECDHE-ECDSA-AES128-SHA256", "TLS 1.2",
      "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", nullptr, "ecserver", "x25519" },
    { "Tls12_ECDHE_ECDSA_AES256_SHA", false, "-tls1_2", "ECDHE-ECDSA-AES256-SHA", "TLS 1.2",
      "ECDHE_ECDSA_WITH_AES_256_CBC_SHA", nullptr, "ecserver", "x25519" },
    { "Tls11_ECDHE_ECDSA_AES128_SHA", false, "-tls1_1", "ECDHE-ECDSA-AES128-SHA", "TLS 1.1",
      "ECDHE_ECDSA_WITH_AES_128_CBC_SHA", nullptr, "ecserver", "x25519" },
    { "Tls10_ECDHE_ECDSA_AES256_SHA", false, "-tls1", "ECDHE-ECDSA-AES256-SHA", "TLS 1.0",
      "ECDHE_ECDSA_WITH_AES_256_CBC_SHA", nullptr, "ecserver", "x25519" },
    { "Gnutls_Tls12_ECDHE_RSA_AES128_SHA256", true, "TLS1.2", "ECDHE-RSA AES-128-CBC SHA256", "TLS 1.2",
      "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", nullptr, "server", "x25519" },
    { "Gnutls_Tls12_ECDHE_ECDSA_AES256_SHA", true, "TLS1.2", "ECDHE-ECDSA AES-256-CBC SHA1", "TLS 1.2",
      "ECDHE_ECDSA_WITH_AES_256_CBC_SHA", nullptr, "ecserver", "x25519" },
    { "Gnutls_Tls12_ECDHE_3DES", true, "TLS1.2", "ECDHE-RSA 3DES-CBC SHA1", "TLS 1.2",
      "ECDHE_RSA_WITH_DES_192_CBC3_SHA", "3des", "server", "x25519" },
    { "Gnutls_Tls12_RC4_SHA", true, "TLS1.2", "RSA ARCFOUR-128 SHA1", "TLS 1.2", "RSA_WITH_RC4_128_SHA", "rc4" },
    { "Gnutls_Tls12_RC4_MD5", true, "TLS1.2", "RSA ARCFOUR-128 MD5", "TLS 1.2", "RSA_WITH_RC4_128_MD5", "rc4" },
    { "Gnutls_Tls10_RC4_SHA", true, "TLS1.0", "RSA ARCFOUR-128 SHA1", "TLS 1.0", "RSA_WITH_RC4_128_SHA", "rc4" },
    { "Gnutls_Tls10_RC4_MD5", true, "TLS1.0", "RSA ARCFOUR-128 MD5", "TLS 1.0", "RSA_WITH_RC4_128_MD5", "rc4" },
    { "Gnutls_Tls11_AES256_SHA", true, "TLS1.1", "RSA AES-256-CBC SHA1", "TLS 1.1", "RSA_WITH_AES_256_CBC_SHA" },
    { "Gnutls_Tls12_AES128_SHA256", true, "TLS1.2", "RSA AES-128-CBC SHA256", "TLS 1.2",
      "TLS_RSA_WITH_AES_128_CBC_SHA256" },
};

class ClientSuites : public ::testing::TestWithParam<SuiteCase> {
protected:
    // A skip raised in SetUp keeps the test body from running, so the cases are reported as
    // skipped and not as failed when the certificates are absent.
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
};

// Launches the program the row asks for and returns whether it started. Both branches leave the
// server one version and one suite to agree on.
bool startPeer(TlsServer& srv, const SuiteCase& c)
{
    // One word names both files: "ecserver" gives ecserver.pem and ecserver.key.
    std::string cert = std::string(c.cert) + ".pem", key = std::string(c.cert) + ".key";
    // With -www the server answers a request with a page describing the session, which the test
    // reads. Security level 0 is needed because OpenSSL 3 refuses TLS 1.0 and 1.1 at its higher
    // levels.
    if (!c.gnutls)
        return srv.startOpenssl(cert, key,
                                { "-www", c.serverVersion, "-cipher", std::string(c.serverCiphers) + ":@SECLEVEL=0" });
    // The widths in the format below are one less than these sizes, which leaves room for the
    // terminating null. The longest cipher word in the table, CHACHA20-POLY1305, has 17
    // characters.
    char kx[32], cipher[32], mac[16];
    std::sscanf(c.serverCiphers, "%31s %31s %15s", kx, cipher, mac);
    return srv.startGnutls(cert, key, gnutlsPriority(c.serverVersion, kx, cipher, mac));
}

}  // namespace

// Runs a row from connect to close: configure, connect, compare the client's view, then exchange
// data. For openssl rows the page also gives the server's view of the suite.
TEST_P(ClientSuites, NegotiatesAndCarriesData)
{
    const SuiteCase& c = GetParam();
    // Declared before the client objects, so it is destroyed after them and the server outlives
    // the connection.
    TlsServer srv;
    ASSERT_TRUE(startPeer(srv, c)) << srv.server.output();
    Opts<_clsTls> opts;
    // The subject here is the negotiation, so the result must not depend on whether the test PKI
    // is trusted.
    opts->put_RequireSslCertVerify(false);
    // A null leaves the option untouched, so the row runs with the client's default suites.
    if (c.allowed) {
        XString allowed;
        allowed.setFromUtf8(c.allowed);
        opts->put_SslAllowedCiphers(allowed);
    }
    // TLS 1.0 and 1.1 only when named (the default is TLS 1.2 and 1.3).
    const std::string v = c.version;
    // The field is written directly, without the text parsing of put_SslProtocol, and has to be
    // set before the connect that uses it.
    if (v == "TLS 1.0" || v == "TLS 1.1")
        opts->m_sslProtocol = 331;
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    // ASSERT, because the checks below mean nothing without a connection. The server's output is
    // added since a refused handshake is often explained on that side.
    ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text
                                                                                      << srv.server.output();
    XString version, suite;
    opts->get_TlsVersion(version);
    opts->get_TlsCipherSuite(suite);
    // These are EXPECT checks, so a wrong version does not hide a wrong suite or group in the same
    // run.
    EXPECT_STREQ(version.getUtf8(), c.version);
    EXPECT_STREQ(suite.getUtf8(), c.suite);
    EXPECT_STREQ(opts->m_tlsKeyExchangeGroup.getString(), c.group);

    // More than one record each way, and a record of odd length.
    std::string msg = c.gnutls ? std::string(40000, 'x') + "\n" : "GET / HTTP/1.0\r\n\r\n";
    // For gnutls the message is 40000 + 1 = 40001 bytes. A TLS record holds at most 16384, so it
    // takes at least three records.
    StringBuffer out(msg.c_str());
    ASSERT_TRUE(st->SendString(out, 0, 3000, log, sp)) << log.text;
    DataBuffer in;
    // For gnutls the loop ends once the whole message is back. For openssl the right-hand side
    // stays true, so the loop runs until a receive fails, which happens when the server closes
    // after its page. A receive that fails early on a gnutls row leaves short data, and the
    // comparison below reports it.
    while (in.getSize() < (c.gnutls ? msg.size() : 1) || !c.gnutls) {
        if (!st->receiveBytes2(in, 65536, 3000, sp, log))
            break;
    }
    std::string got((const char*)in.getData2(), in.getSize());
    if (c.gnutls) {
        EXPECT_EQ(got, msg);
    }
    else {
        EXPECT_NE(got.find("HTTP/1.0 200 ok"), std::string::npos) << got.substr(0, 200);
        // The page names the suite in OpenSSL's spelling, for example "Cipher    : AES256-SHA".
        // The four spaces are part of the text searched for.
        std::string cipherLine = std::string("Cipher    : ") + c.serverCiphers;
        EXPECT_NE(got.find(cipherLine), std::string::npos) << cipherLine;
    }
    st->sockClose(true, true, 1000, log, nullptr);
}

// The generator takes the test's suffix from the row, so a single case can be picked with a filter
// such as *Gnutls_Tls12_RC4_MD5.
INSTANTIATE_TEST_SUITE_P(Peers, ClientSuites, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SuiteCase>& i) { return std::string(i.param.name); });

// Each curve the client offers for ECDHE, as the server picks it; the
// connection reports the group.
TEST(ClientGroups, EachCurveAgainstOpenssl)
{
    // This test does not use the ClientSuites fixture, so it makes the PKI check itself.
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    struct Case {
        // The same curve under two names: the one passed to the server's -groups option, and the
        // one the library and the server's page report.
        const char* opensslName;
        const char* group;
    } cases[] = { { "X25519", "x25519" }, { "P-256", "secp256r1" }, { "P-384", "secp384r1" }, { "P-521", "secp521r1" } };
    // What s_server's page says of the hello and the session.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group);
        TlsServer srv;
        // A single entry in -groups forces the curve, whatever order the client offers them in.
        ASSERT_TRUE(srv.startOpenssl("ecserver.pem", "ecserver.key", { "-www", "-tls1_2", "-groups", c.opensslName }))
            << srv.server.output();
        Opts<_clsTls> opts;
        opts->put_RequireSslCertVerify(false);
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log)) << log.text;
        EXPECT_STREQ(opts->m_tlsKeyExchangeGroup.getString(), c.group);
        // No -cipher option is given, so the suite comes out of the client's default offer. It is
        // the first one in that offer for an ECDSA certificate.
        EXPECT_STREQ(opts->m_tlsCipherSuite.getString(), "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
        StringBuffer req("GET / HTTP/1.0\r\n\r\n");
        ASSERT_TRUE(st->SendString(req, 0, 3000, log, sp));
        DataBuffer in;
        // The empty body is intended: each receive appends to the buffer, and the loop ends when
        // the server closes.
        while (st->receiveBytes2(in, 65536, 3000, sp, log)) {
        }
        std::string page((const char*)in.getData2(), in.getSize());
        // The newline is part of the match, so a list with a second shared group would fail.
        EXPECT_NE(page.find("Shared groups: " + std::string(c.group) + "\n"), std::string::npos) << page;
        // OpenSSL 3.0 has no name for X25519MLKEM768, offered first.
        EXPECT_NE(page.find("Supported groups: <NULL>:x25519:secp256r1:secp384r1:secp521r1\n"), std::string::npos)
            << page;
        EXPECT_NE(page.find("Extended master secret: yes"), std::string::npos) << page.substr(0, 1500);
    }
}

// Pairs a server fixed to one version with a client policy. Three rows must connect and three must
// be refused, among them a server one version below an explicit minimum.
TEST(ClientVersions, TheDefaultRefusesTls10And11AndNamingThemReachesThem)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    struct Case {
        const char* server;
        // The text given to put_SslProtocol; an empty string stands for the default policy.
        const char* protocol;
        bool ok;
    } cases[] = { { "-tls1", "", false },          { "-tls1_1", "", false },
                  { "-tls1", "TLS 1.0 or higher", true }, { "-tls1_1", "TLS 1.1 or higher", true },
                  { "-tls1_2", "", true },         { "-tls1_1", "TLS 1.2 or higher", false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " " + c.protocol);
        TlsServer srv;
        // Security level 0 keeps the server willing to speak its old version, so a refusal comes
        // from the client's policy and not from the server's own settings.
        ASSERT_TRUE(srv.startOpenssl("server.pem", "server.key", { "-www", c.server, "-cipher", "DEFAULT:@SECLEVEL=0" }))
            << srv.server.output();
        Opts<_clsTls> opts;
        opts->put_RequireSslCertVerify(false);
        XString p;
        p.setFromUtf8(c.protocol);
        opts->put_SslProtocol(p);
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        // EXPECT_EQ and not ASSERT_TRUE, since a failed connect is the right result for half of
        // the rows.
        EXPECT_EQ(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log), c.ok) << log.text;
        // The server finds no version of its own in the hello.
        if (!c.ok) {
            // Checks the cause as well as the failure: a timeout or a lost connection would also
            // return false, but would not log this alert.
            EXPECT_TRUE(log.has("D:descrip=protocol version")) << log.text;
        }
    }
}
