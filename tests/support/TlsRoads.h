// The server certificates every TLS road of the library is tried with, and
// what a client that trusts the test PKI's root (tests/tls/peers/
// make_pki.sh) and connects to "localhost" must make of each: accept it
// with a modern negotiation, or refuse it for the case's reason. Each road
// test starts its own real server once per case with the case's files and
// hands the outcome to expectTlsRoadOutcome. Header-only.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
};

inline const std::vector<TlsRoadCert>& tlsRoadCerts()
{
    static const std::vector<TlsRoadCert> cases = {
        {"Rsa", "server-chain.pem", "server.key", nullptr},
        {"Ecdsa", "ecserver-chain.pem", "ecserver.key", nullptr},
        {"WrongHost", "wronghost-chain.pem", "wronghost.key", "The server certificate was not issued for the host name."},
        {"Expired", "expired-chain.pem", "expired.key", "A certificate of the chain is expired or not yet valid."},
        {"Untrusted", "selfsigned.pem", "selfsigned.key", "Unable to build certificate chain to root."},
    };
    return cases;
}

// The cases a client must accept.
inline std::vector<TlsRoadCert> tlsRoadGoodCerts()
{
    std::vector<TlsRoadCert> out;
    for (const TlsRoadCert& c : tlsRoadCerts())
        if (!c.refusal)
            out.push_back(c);
    return out;
}

inline std::string tlsRoadPath(const char* file) { return vorntest::TestPki::path(file); }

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

// A negotiation a road must reach with such a server: that version, an
// AEAD suite with an ephemeral key exchange, and a group of the table.
// The library's server at its default accepts TLS 1.0 to 1.2; TLS 1.3
// where SslProtocol names it.
inline std::string modernTlsServerVersion() { return "TLS 1.2"; }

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
    SCOPED_TRACE(c.name);
    if (!c.refusal) {
        EXPECT_TRUE(o.ok) << o.log;
        if (o.ok) {
            EXPECT_TRUE(isModernTls(o.version, o.suite, o.group)) << o.log;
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
