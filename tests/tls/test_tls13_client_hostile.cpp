// The TLS 1.3 client against a server that lies: a TLS 1.3 server written
// out message by message (tests/tls/peers/tls13_hostile_server.py), which
// runs a real handshake with TLS_AES_128_GCM_SHA256 and deviates in one way
// per case. The server's key share is a point of its group, not all zero,
// of its group's length (the hybrid's ML-KEM ciphertext too); the
// ServerHello of a TLS 1.2 or 1.0 server answering a TLS 1.3 offer carries
// no downgrade sentinel; one HelloRetryRequest at most, for a group offered
// and not yet shared; the suite and the session id are the client's; the
// EncryptedExtensions carry only what belongs there; the CertificateVerify
// is made by the certificate's key, with a TLS 1.3 scheme, over this
// transcript; the Finished verifies; no pre_shared_key the client did not
// offer; no CertificateRequest after the handshake (no post-handshake
// authentication). Each refusal fails Connect (or the read after it) with
// its log line and the alert RFC 8446 names, the server reporting what it
// read. The controls complete, verified, and carry data: a retry for each
// group the client offers without a first share, and a KeyUpdate of the
// server that asks for one back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

const char kScript13[] = VORN_SOURCE_DIR "/tests/tls/peers/tls13_hostile_server.py";

bool startServer13(TlsServer& srv, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { "/usr/bin/python3", kScript13, vorntest::TestPki::dir() };
    argv.insert(argv.end(), args.begin(), args.end());
    if (!srv.server.start(argv))
        return false;
    srv.port = srv.server.readPortLine(10000);
    return srv.port > 0;
}

class Hostile13 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        m_roots.reset(new vorntest::TrustedRootScope(vorntest::TestPki::path("ca.pem"), m_rootLog));
        ASSERT_TRUE(m_roots->ok()) << m_rootLog.text;
        TlsSessionCache::clearAll();
    }
    void TearDown() override { m_roots.reset(); }
    RecordingLog m_rootLog;
    std::unique_ptr<vorntest::TrustedRootScope> m_roots;
};

struct Client13 {
    bool connect(int port) { return st->socket2Connect("127.0.0.1", port, true, *opts, 10000, sp, log); }
    // Sends text and reads until as many bytes came back, or a read fails.
    std::string echo(const std::string& text)
    {
        StringBuffer out(text.c_str());
        if (!st->SendString(out, 0, 5000, log, sp))
            return std::string();
        DataBuffer in;
        while (in.getSize() < text.size())
            if (!st->receiveBytes2(in, 65536, 5000, sp, log))
                break;
        return std::string((const char*)in.getData2(), in.getSize());
    }
    Opts<_clsTls> opts;
    TlsStack st;
    SocketParams sp{ nullptr };
    RecordingLog log;
};

// ---- refusals ----

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* logLine;  // the error line of the refusal
    int alert;            // the fatal alert the server reads
    // The refusal comes after the handshake, on the first read.
    bool afterHandshake = false;
    // SslProtocol, when not the default.
    const char* protocol = "";
};

const char kOffCurve[] = "The peer's ECDH share is not a point on the curve.";
const char kShareLength[] = "The peer's key share is not of its group's length.";
const char kDowngraded[] = "The server's random says the protocol version was downgraded.";
const char kRetryGroup[] = "The HelloRetryRequest asks for a group the client did not offer, or one it sent.";
const char kBadCv[] = "The server's CertificateVerify signature is not valid.";
const char kCvScheme[] = "The CertificateVerify uses a signature scheme that was not offered or does not fit the key.";

const Refusal kRefusals[] = {
    // The server's share (RFC 8446 4.2.8, RFC 7748 6.1, the hybrid's
    // lengths): a point off the curve, one byte short, the all-zero
    // X25519 secret, an ML-KEM ciphertext one byte short.
    { "P256ShareOffTheCurve", { "--group", "secp256r1", "--fault", "share-offcurve" }, kOffCurve, 47 },
    { "X25519ShareOneByteShort", { "--fault", "share-short" }, kShareLength, 47 },
    { "P256ShareOneByteShort", { "--group", "secp256r1", "--fault", "share-short" }, kShareLength, 47 },
    { "X25519AllZero", { "--fault", "share-zero" }, "The peer's X25519 share gives the all-zero secret.", 47 },
    { "HybridCiphertextOneByteShort", { "--group", "X25519MLKEM768", "--fault", "mlkem-short" },
      "The peer's X25519MLKEM768 share is not an ML-KEM-768 ciphertext and an X25519 key.", 47 },
    // RFC 8446 4.1.3: a TLS 1.2 or 1.0 answer with the downgrade sentinel.
    { "DowngradeSentinelTls12", { "--fault", "downgrade12" }, kDowngraded, 47 },
    { "DowngradeSentinelTls10", { "--fault", "downgrade11" }, kDowngraded, 47, false, "TLS 1.0 or higher" },
    // RFC 8446 4.1.4: one HelloRetryRequest, for a group offered and not
    // shared yet.
    { "SecondHelloRetryRequest", { "--group", "secp256r1", "--fault", "hrr-twice" },
      "Expected a TLS 1.3 ServerHello after the HelloRetryRequest.", 10 },
    { "RetryForTheGroupShared", { "--fault", "hrr-sent-group" }, kRetryGroup, 47 },
    { "RetryForAGroupNotOffered", { "--fault", "hrr-unoffered" }, kRetryGroup, 47 },
    // RFC 8446 4.1.3: the suite and legacy_session_id_echo are the client's.
    { "SuiteNotOffered", { "--fault", "suite-unoffered" },
      "The server chose a cipher suite that the client did not offer for TLS 1.3.", 47 },
    { "SessionIdNotEchoed", { "--fault", "session-id" },
      "The server's legacy_session_id_echo is not the client's session id.", 47 },
    // RFC 8446 4.2: what the client did not offer, or what does not belong.
    { "PreSharedKeyNotOffered", { "--fault", "psk-unoffered" },
      "The server answers with a pre-shared key the client did not offer.", 110 },
    { "EarlyDataInEncryptedExtensions", { "--fault", "ee-early-data" },
      "The EncryptedExtensions carry an extension the client did not offer.", 110 },
    { "KeyShareInEncryptedExtensions", { "--fault", "ee-key-share" },
      "The EncryptedExtensions carry an extension that does not belong there.", 47 },
    // RFC 8446 4.4.3, 4.4.4.
    { "CertificateVerifyByAnotherKey", { "--fault", "cv-otherkey" }, kBadCv, 51 },
    { "CertificateVerifyAltered", { "--fault", "cv-bad" }, kBadCv, 51 },
    { "CertificateVerifyPkcs1", { "--fault", "cv-scheme" }, kCvScheme, 47 },
    // An RSA signature for an ECDSA certificate: a scheme that does not fit
    // the key.
    { "CertificateVerifyRsaForEcdsaKey", { "--cert", "ecserver", "--fault", "cv-otherkey" }, kCvScheme, 47 },
    { "FinishedAltered", { "--fault", "finished-bad" }, "Verify data in Server FINISHED message is invalid.", 51 },
    // No post-handshake authentication: the client did not offer it.
    { "CertificateRequestAfterTheHandshake", { "--fault", "post-cert-request" }, "Handshake message out of order.", 10, true },
};

class Refusals13 : public Hostile13, public ::testing::WithParamInterface<Refusal> {};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Refusals13, TheHandshakeEndsWithTheAlertTheRfcNames)
{
    const Refusal& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer13(srv, c.args)) << srv.server.output();
    Client13 cl;
    XString protocol;
    protocol.setFromUtf8(c.protocol);
    cl.opts->put_SslProtocol(protocol);
    if (c.afterHandshake) {
        ASSERT_TRUE(cl.connect(srv.port)) << cl.log.text << srv.server.output();
        EXPECT_EQ(cl.echo("ping"), "");
    }
    else {
        EXPECT_FALSE(cl.connect(srv.port));
        EXPECT_NE(cl.sp.m_connectFailReason, 0u);
    }
    EXPECT_TRUE(cl.log.has(std::string("E:") + c.logLine)) << c.logLine << "\n" << cl.log.text;
    std::string alert = "ALERT 2 " + std::to_string(c.alert);
    EXPECT_TRUE(srv.waitFor(alert.c_str())) << alert << "\n" << srv.server.output() << cl.log.text;
    if (!c.afterHandshake) {
        EXPECT_EQ(srv.server.output().find("FINISHED"), std::string::npos) << srv.server.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals13, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

namespace {

// ---- handshakes that complete ----

struct Control {
    const char* name;
    std::vector<std::string> args;
    const char* group;  // TlsKeyExchangeGroup afterwards
    bool retried;
    // What the server reads of the client's second hello: the shares.
    const char* secondShares;
};

const Control kControls[] = {
    { "X25519", {}, "x25519", false, "" },
    { "RetryP256", { "--group", "secp256r1" }, "secp256r1", true, "shares=0017" },
    { "RetryP384", { "--group", "secp384r1" }, "secp384r1", true, "shares=0018" },
    { "EcdsaCertificate", { "--cert", "ecserver" }, "x25519", false, "" },
};

class Controls13 : public Hostile13, public ::testing::WithParamInterface<Control> {};

void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Controls13, HandshakeCompletesVerifiedAndCarriesData)
{
    const Control& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer13(srv, c.args)) << srv.server.output();
    Client13 cl;
    cl.log.m_verboseTls = true;
    ASSERT_TRUE(cl.connect(srv.port)) << cl.log.text << srv.server.output();
    EXPECT_STREQ(cl.opts->m_tlsVersion.getString(), "TLS 1.3");
    EXPECT_STREQ(cl.opts->m_tlsKeyExchangeGroup.getString(), c.group);
    EXPECT_EQ(cl.echo("ping"), "ping") << cl.log.text;
    EXPECT_TRUE(srv.waitFor("ECHO ping")) << srv.server.output();
    const std::string out = srv.server.output();
    EXPECT_NE(out.find("FINISHED ok"), std::string::npos) << out;
    // The first hello shares the hybrid and x25519; a retry the group asked.
    EXPECT_NE(out.find("shares=11ec001d"), std::string::npos) << out;
    EXPECT_EQ(cl.log.has("I:The server sent a HelloRetryRequest."), c.retried) << cl.log.text;
    if (c.retried) {
        EXPECT_NE(out.find(c.secondShares), std::string::npos) << out;
    }
    cl.st->sockClose(true, true, 1000, cl.log, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Controls13, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<Control>& i) { return std::string(i.param.name); });

// The server updates its keys and asks the client to update its own: the
// client reads what comes under the server's new keys and answers with a
// KeyUpdate of its own (update_not_requested), after which its data
// reaches the server under its new keys.
TEST_F(Hostile13, KeyUpdateOfTheServerIsReadAndAnswered)
{
    TlsServer srv;
    ASSERT_TRUE(startServer13(srv, { "--fault", "keyupdate" })) << srv.server.output();
    Client13 cl;
    ASSERT_TRUE(cl.connect(srv.port)) << cl.log.text << srv.server.output();
    DataBuffer in;
    while (in.getSize() < 7)
        if (!cl.st->receiveBytes2(in, 65536, 5000, cl.sp, cl.log))
            break;
    EXPECT_EQ(std::string((const char*)in.getData2(), in.getSize()), "updated") << cl.log.text;
    EXPECT_EQ(cl.echo("after"), "after") << cl.log.text;
    EXPECT_TRUE(srv.waitFor("ECHO after")) << srv.server.output();
    const std::string out = srv.server.output();
    size_t update = out.find("KEYUPDATE 0");
    ASSERT_NE(update, std::string::npos) << out;
    EXPECT_LT(update, out.find("ECHO after")) << out;
    cl.st->sockClose(true, true, 1000, cl.log, nullptr);
}

// A ticket is kept for the next connection only with a lifetime from one
// second to seven days (RFC 8446 4.6.1): lifetime 0 says "do not keep",
// a longer one is refused with illegal_parameter. The server here takes no
// ticket back: the next hello offers the kept one (psk=1), and falls back
// to a full handshake.
TEST_F(Hostile13, TicketLifetimes)
{
    struct Case {
        const char* lifetime;
        bool kept;
        bool refused;
    } cases[] = { { "0", false, false }, { "1", true, false }, { "604800", true, false }, { "604801", false, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lifetime);
        TlsSessionCache::clearAll();
        TlsServer srv;
        ASSERT_TRUE(startServer13(srv, { "--ticket", c.lifetime })) << srv.server.output();
        {
            Client13 cl;
            cl.log.m_verboseTls = true;
            ASSERT_TRUE(cl.connect(srv.port)) << cl.log.text << srv.server.output();
            EXPECT_EQ(cl.echo("ping"), c.refused ? "" : "ping") << cl.log.text;
            EXPECT_EQ(cl.log.has("I:Kept the server's TLS 1.3 ticket for the next connection."), c.kept)
                << cl.log.text;
            if (c.refused) {
                EXPECT_TRUE(srv.waitFor("ALERT 2 47")) << srv.server.output();
                continue;
            }
            cl.st->sockClose(true, true, 1000, cl.log, nullptr);
        }
        Client13 next;
        ASSERT_TRUE(next.connect(srv.port)) << next.log.text << srv.server.output();
        EXPECT_EQ(next.echo("again"), "again");
        ASSERT_TRUE(srv.waitFor("ECHO again")) << srv.server.output();
        const std::string out = srv.server.output();
        size_t second = out.find("HELLO", out.find("HELLO") + 1);
        ASSERT_NE(second, std::string::npos) << out;
        EXPECT_NE(out.find(c.kept ? "psk=1" : "psk=0", second), std::string::npos) << out;
        EXPECT_FALSE(next.log.has("I:Resumed the TLS session (TLS 1.3 ticket).")) << next.log.text;
        next.st->sockClose(true, true, 1000, next.log, nullptr);
    }
}
