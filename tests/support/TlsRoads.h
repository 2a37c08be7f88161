// The server certificates every TLS road of the library is tried with, each
// presented by a server on its own defaults (TLS 1.2 and 1.3) and by one
// that speaks TLS 1.3 alone, and what a client that trusts the test PKI's
// root (tests/tls/peers/make_pki.sh) and connects to "localhost" must make
// of each: accept it with a modern negotiation (TLS 1.3 from the second),
// or refuse it for the case's reason. Each road test starts its own real
// server once per case with the case's files and version, and hands the
// outcome to expectTlsRoadOutcome. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerProcess.h"
#include "TestPki.h"
#include "TrustedRootScope.h"
#include "VnSocket.h"
#include "VnString.h"
#include "frame/ClsBase.h"
#include "frame/LogBase.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace vorn_test {

struct TlsRoadCert {
    const char* name;
    // Leaf then intermediate, PEM, and the key, files of the test PKI.
    const char* chain;
    const char* key;
    // A line of the client's log when it must refuse the server; null when
    // it must accept it.
    const char* refusal;
    // The server speaks TLS 1.3 alone (python's ssl with minimum_version
    // TLSv1_3, nginx's "modern" profile, Dovecot's ssl_min_protocol, ...).
    bool tls13Only;
    // The name, and the version the server is held to.
    std::string label() const { return std::string(name) + (tls13Only ? " (TLS 1.3 only)" : ""); }
};

inline const std::vector<TlsRoadCert>& tlsRoadCerts()
{
    static const std::vector<TlsRoadCert> cases = [] {
        std::vector<TlsRoadCert> all;
        for (bool only13 : {false, true}) {
            const TlsRoadCert certs[] = {
                {"Rsa", "server-chain.pem", "server.key", nullptr, only13},
                {"Ecdsa", "ecserver-chain.pem", "ecserver.key", nullptr, only13},
                {"WrongHost", "wronghost-chain.pem", "wronghost.key",
                 "The server certificate was not issued for the host name.", only13},
                {"Expired", "expired-chain.pem", "expired.key",
                 "A certificate of the chain is expired or not yet valid.", only13},
                {"Untrusted", "selfsigned.pem", "selfsigned.key", "Unable to build certificate chain to root.", only13},
            };
            all.insert(all.end(), std::begin(certs), std::end(certs));
        }
        return all;
    }();
    return cases;
}

inline std::string tlsRoadPath(const char* file) { return vorntest::TestPki::path(file); }

// The command line of a python HTTPS peer (tests/http/peers/http_peer.py)
// presenting the case's chain at the case's versions.
inline std::vector<std::string> httpsPeerArgv(const std::string& script, const TlsRoadCert& c)
{
    std::vector<std::string> argv = {"/usr/bin/python3", script, "--tls", tlsRoadPath(c.chain), tlsRoadPath(c.key)};
    if (c.tls13Only)
        argv.push_back("--tls13");
    return argv;
}

// The lines of an nginx server block presenting the case's chain: TLS 1.2
// and 1.3 on nginx's other defaults, as servers are set up today (Debian
// 12's nginx offers no TLS 1.3 at its default), or Mozilla's "modern"
// profile (TLS 1.3 alone, the client's suite order).
inline std::string nginxTlsLines(const TlsRoadCert& c)
{
    std::string lines = "    ssl_certificate " + tlsRoadPath(c.chain) + ";\n    ssl_certificate_key " +
                        tlsRoadPath(c.key) + ";\n";
    if (c.tls13Only)
        lines += "    ssl_protocols TLSv1.3;\n    ssl_ecdh_curve X25519:prime256v1:secp384r1;\n"
                 "    ssl_prefer_server_ciphers off;\n";
    else
        lines += "    ssl_protocols TLSv1.2 TLSv1.3;\n";
    return lines;
}

// The version the default offer reaches against a server of today (every
// peer here runs OpenSSL 3 or GnuTLS 3.7): the highest one the suite table
// offers without being asked.
inline std::string modernTlsVersion()
{
    unsigned n = 0;
    const TlsSuite* s = TlsTables::suites(n);
    for (unsigned i = 0; i < n; ++i)
        if (s[i].isTls13() && s[i].byDefault)
            return "TLS 1.3";
    return "TLS 1.2";
}

// The library's server at its default accepts TLS 1.0 to 1.3: a client of
// today reaches TLS 1.3.
inline std::string modernTlsServerVersion() { return "TLS 1.3"; }

// A negotiation a road must reach with such a server: that version (TLS
// 1.3 with a server that speaks it alone), an AEAD suite with an ephemeral
// key exchange, and a group of the table.
inline ::testing::AssertionResult isModernTls(const std::string& version, const std::string& suite,
                                              const std::string& group,
                                              const std::string& expected = modernTlsVersion())
{
    if (version != expected)
        return ::testing::AssertionFailure() << "version " << version << ", not " << expected;
    const TlsSuite* s = TlsTables::suiteByName(suite.c_str());
    if (!s || !s->isAead() || (s->kx != kKxEcdhe && s->kx != kKxTls13))
        return ::testing::AssertionFailure() << "suite " << suite << " is not an ECDHE AEAD suite";
    if (!TlsTables::groupByName(group.c_str()))
        return ::testing::AssertionFailure() << "group \"" << group << "\" is not in the table";
    return ::testing::AssertionSuccess();
}

// A server that lies about its key: a real handshake with the test PKI's
// "localhost" chain whose signature over the handshake is made with another
// key (the PKI's client.key). Written out message by message
// (tests/tls/peers), each prints "PORT <n>" once listening.
struct TlsRoadForgery {
    const char* name;
    const char* script;
    // The arguments after the PKI directory.
    std::vector<std::string> args;
    const char* refusal;
};

inline const std::vector<TlsRoadForgery>& tlsRoadForgeries()
{
    static const std::vector<TlsRoadForgery> cases = {
        {"Tls12KeyExchangeSignedByAnotherKey",
         "tls_hostile_server.py",
         {VORN_TEST_DATA_DIR "/tls", "--suite", "dhe", "--fault", "sig-otherkey"},
         "Failed to verify server key exchange signature with server certificate's public key."},
        {"Tls13CertificateVerifyByAnotherKey",
         "tls13_hostile_server.py",
         {"--fault", "cv-otherkey"},
         "The server's CertificateVerify signature is not valid."},
    };
    return cases;
}

// Starts the forging server; its port, or -1.
inline int startTlsRoadForgery(ServerProcess& s, const TlsRoadForgery& f)
{
    std::vector<std::string> argv = {"/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/" + f.script,
                                     vorntest::TestPki::dir()};
    argv.insert(argv.end(), f.args.begin(), f.args.end());
    if (!s.start(argv))
        return -1;
    return s.readPortLine(10000);
}

// The plain part of an IMAP, POP3, SMTP or FTP server in front of a TLS
// server on tlsPort (tests/tls/peers/starttls_front.py): a client that
// upgrades its connection meets that server's handshake. Its port, or -1.
inline int startStartTlsFront(ServerProcess& s, const char* protocol, int tlsPort)
{
    if (!s.start({"/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/tests/tls/peers/starttls_front.py", protocol,
                  std::to_string(tlsPort)}))
        return -1;
    return s.readPortLine(10000);
}

// A refusal of a forged server: the call failed with the forgery's reason,
// and the server (its output so far) read a ClientHello but neither the
// client's Finished nor any data.
inline void expectForgeryRefused(const TlsRoadForgery& f, bool ok, const std::string& log, ServerProcess& forger)
{
    SCOPED_TRACE(f.name);
    EXPECT_FALSE(ok) << log;
    EXPECT_NE(log.find(f.refusal), std::string::npos) << log;
    const std::string seen = forger.output();
    EXPECT_NE(seen.find("HELLO"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("FINISHED"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("ECHO"), std::string::npos) << seen;
}

inline std::string lastErrorOf(ClsBase& obj)
{
    XString e;
    obj.get_LastErrorText(e);
    return e.getUtf8();
}

// Sends the request on the socket and reads until the peer closes; empty
// when the send fails.
inline std::string requestAndReadAll(VnSocket& s, const std::string& request)
{
    if (!s.SendString(request.c_str()))
        return std::string();
    std::string page;
    VnString chunk;
    while (s.ReceiveString(chunk))
        page += chunk.getString();
    return page;
}

// What a road's client object reports after one connection.
struct TlsRoadOutcome {
    bool ok = false;
    std::string version;
    std::string suite;
    std::string group;
    std::string log;
    // Takes the version, suite and group the object's last handshake chose.
    void takeFrom(_clsTls& tls)
    {
        XString v, s, g;
        tls.get_TlsVersion(v);
        tls.get_TlsCipherSuite(s);
        tls.get_TlsKeyExchangeGroup(g);
        version = v.getUtf8();
        suite = s.getUtf8();
        group = g.getUtf8();
    }
    // The same of a socket's public face, and its log.
    void takeFrom(VnSocket& s)
    {
        version = s.tlsVersion();
        suite = s.tlsCipherSuite();
        group = s.tlsKeyExchangeGroup();
        log = s.lastErrorText();
    }
};

// One call of a road's object: its result, what its last handshake chose,
// and its log.
inline TlsRoadOutcome outcomeOf(bool ok, _clsTls& obj)
{
    TlsRoadOutcome o;
    o.ok = ok;
    o.takeFrom(obj);
    o.log = lastErrorOf(obj);
    return o;
}

// The outcome a case asks for: accepted with a modern negotiation, or
// refused with the case's reason in the log.
inline void expectTlsRoadOutcome(const TlsRoadCert& c, const TlsRoadOutcome& o)
{
    SCOPED_TRACE(c.label());
    if (!c.refusal) {
        EXPECT_TRUE(o.ok) << o.log;
        if (o.ok) {
            EXPECT_TRUE(isModernTls(o.version, o.suite, o.group, c.tls13Only ? "TLS 1.3" : modernTlsVersion()))
                << o.log;
        }
        return;
    }
    EXPECT_FALSE(o.ok) << o.log;
    EXPECT_NE(o.log.find(c.refusal), std::string::npos) << o.log;
}

// The test PKI's root as the only trusted root, for the life of the object.
class TlsRoadRoots {
public:
    TlsRoadRoots() : m_scope(vorntest::TestPki::path("ca.pem"), m_log) {}
    bool ok() const { return vorntest::TestPki::ok() && m_scope.ok(); }

private:
    LogNull m_log;
    vorntest::TrustedRootScope m_scope;
};

// Skips the test when the PKI cannot be made or its root not trusted.
#define VORN_TLS_ROAD_ROOTS(roots)                                        \
    vorn_test::TlsRoadRoots roots;                                        \
    if (!roots.ok())                                                      \
    GTEST_SKIP() << "openssl could not make the test PKI"

}  // namespace vorn_test
