// The cipher suites the client offers: no RC4 (RFC 7465) and no export
// suite unless the application names them, as read from the ClientHello a
// scripted server records; and a server that accepts none of them (the
// scripted one, openssl s_server and gnutls-serv with a narrow list) leaves
// a log that says so and names what was offered.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TlsPeers.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

const char kRefusedLine[] = "E:The server accepted none of the offered cipher suites.";

// The suites of a ClientHello record (hex), as "00xx" codes in order.
std::vector<std::string> offeredSuites(const std::string& rec)
{
    // Record header 5, handshake header 4, version 2, random 32 bytes.
    size_t p = (5 + 4 + 2 + 32) * 2;
    if (rec.size() < p + 2)
        return {};
    size_t sid = std::stoul(rec.substr(p, 2), nullptr, 16);
    p += 2 + sid * 2;
    size_t len = std::stoul(rec.substr(p, 4), nullptr, 16);
    p += 4;
    std::vector<std::string> out;
    for (size_t i = 0; i + 4 <= len * 2 && p + i + 4 <= rec.size(); i += 4)
        out.push_back(rec.substr(p + i, 4));
    return out;
}

// RC4 and export suites by their IANA codes.
const std::set<std::string> kForbidden = { "0003", "0004", "0005", "0006", "0008", "000b", "000e", "0011",
                                           "0014", "0017", "0018", "0019", "0062", "0063", "0064", "0065",
                                           "0066", "c002", "c007", "c00c", "c011", "c016" };

struct Recorded {
    bool connected;
    std::string log;
    std::vector<std::string> suites;
};

// One connect to the refusing scripted server with these settings.
Recorded connectToRefusingPeer(const char* protocol, const char* allowed)
{
    Recorded r{ true, "", {} };
    ServerProcess peer;
    std::string script = std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/tls_fault_peer.py";
    if (!peer.start({ "/usr/bin/python3", script, "refuse" }))
        return r;
    int port = peer.readPortLine(10000);
    if (port <= 0)
        return r;
    Opts<_clsTls> opts;
    opts->put_RequireSslCertVerify(false);
    XString v;
    v.setFromUtf8(protocol);
    opts->put_SslProtocol(v);
    v.setFromUtf8(allowed);
    opts->put_SslAllowedCiphers(v);
    TlsStack st;
    SocketParams sp(nullptr);
    RecordingLog log;
    r.connected = st->socket2Connect("127.0.0.1", port, true, *opts, 3000, sp, log);
    r.log = log.text;
    for (int i = 0; i < 300 && peer.output().find("CLIENTHELLO") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string out = peer.output();
    size_t at = out.find("CLIENTHELLO ");
    if (at != std::string::npos)
        r.suites = offeredSuites(out.substr(at + 12, out.find('\n', at) - at - 12));
    return r;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v)
        s += (s.empty() ? "" : " ") + x;
    return s;
}

}  // namespace

TEST(OfferedSuites, DefaultsOfferNoRc4AndNoExportAndApplicationsMayNameRc4)
{
    struct Case {
        const char* name;
        const char* protocol;
        const char* allowed;
        const char* suites;
    } cases[] = {
        // TLS 1.3's suites first, then TLS 1.2's.
        { "Default", "", "",
          "1301 1302 1303 c02b c02f c02c c030 cca9 cca8 009e 009f ccaa c023 c027 c009 c013 c00a c014 009c 009d 006b "
          "0067 0039 0033 003d 003c 0035 002f" },
        { "Tls12Default", "TLS 1.2", "",
          "c02b c02f c02c c030 cca9 cca8 009e 009f ccaa c023 c027 c009 c013 c00a c014 009c 009d 006b 0067 0039 0033 "
          "003d 003c 0035 002f" },
        { "AeadNamed", "", "aes128-gcm, chacha20-poly1305", "1301 c02b c02f 009e 009c 1303 cca9 cca8 ccaa" },
        { "AeadNamedTls12", "TLS 1.2", "aes128-gcm, chacha20-poly1305", "c02b c02f 009e 009c cca9 cca8 ccaa" },
        { "Tls10Default", "TLS 1.0", "", "c009 c013 c00a c014 0039 0033 0035 002f" },
        { "Ssl30Default", "SSL 3.0", "", "0039 0033 0035 002f" },
        { "Rc4Named", "", "rc4", "0005 0004" },
        { "ArcfourAndAes128", "", "arcfour, aes128", "0005 0004 c023 c027 c009 c013 0067 0033 003c 002f" },
        { "TripleDesNamed", "", "3des", "c012 c008 000a" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorded r = connectToRefusingPeer(c.protocol, c.allowed);
        EXPECT_FALSE(r.connected);
        EXPECT_EQ(joined(r.suites), c.suites);
        if (!*c.allowed) {
            for (const std::string& s : r.suites)
                EXPECT_EQ(kForbidden.count(s), 0u) << s;
        }
        // The refusal names the cause and every suite that was offered.
        EXPECT_NE(r.log.find(kRefusedLine), std::string::npos) << r.log;
        EXPECT_NE(r.log.find("CipherSuites="), std::string::npos) << r.log;
    }
    Recorded r = connectToRefusingPeer("", "");
    for (const char* name : { "RSA_WITH_AES_256_CBC_SHA", "TLS_DHE_RSA_WITH_AES_128_CBC_SHA256",
                              "TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256" })
        EXPECT_NE(r.log.find(name), std::string::npos) << name << "\n" << r.log;
    EXPECT_EQ(r.log.find("RC4"), std::string::npos) << r.log;
    EXPECT_EQ(r.log.find("3DES"), std::string::npos) << r.log;
}

TEST(OfferedSuites, RealServersWithNoSuiteInCommonAreReportedAsSuch)
{
    if (!vorntest::TestPki::ok())
        GTEST_SKIP() << "openssl could not make the test PKI";
    struct Case {
        const char* name;
        bool gnutls;
        const char* ciphers;  // openssl -cipher list, or gnutls priority
    } cases[] = {
        // A server of suites this engine does not run (CBC with SHA-384, CCM).
        { "OpensslSha384AndCcmOnly", false, "ECDHE-RSA-AES256-SHA384:AES256-CCM" },
        // An old server that still speaks only RC4: the default no longer meets it.
        { "GnutlsRc4Only", true, "NORMAL:-VERS-ALL:+VERS-TLS1.2:-KX-ALL:+RSA:-CIPHER-ALL:+ARCFOUR-128:-MAC-ALL:+SHA1" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer srv;
        bool started = c.gnutls ? srv.startGnutls("server.pem", "server.key", c.ciphers)
                                : srv.startOpenssl("server.pem", "server.key", { "-www", "-tls1_2", "-cipher", c.ciphers });
        ASSERT_TRUE(started) << srv.server.output();
        Opts<_clsTls> opts;
        opts->put_RequireSslCertVerify(false);
        TlsStack st;
        SocketParams sp(nullptr);
        RecordingLog log;
        EXPECT_FALSE(st->socket2Connect("127.0.0.1", srv.port, true, *opts, 5000, sp, log));
        EXPECT_NE(log.text.find(kRefusedLine), std::string::npos) << log.text;
        EXPECT_NE(log.text.find("RSA_WITH_AES_128_CBC_SHA"), std::string::npos) << log.text;
    }
}
