// The client against a server that lies: a TLS 1.2 and 1.0 server written
// out message by message (tests/tls/peers/tls_hostile_server.py), which
// runs a real RSA or DHE_RSA handshake and deviates in one way per case.
// The key exchange follows the suite (a DHE suite without
// ServerKeyExchange, an RSA suite with one); the Diffie-Hellman group is
// checked (below 1024 bits, above 8192, even, composite, g or Ys out of
// range; published groups known, any other tested once and remembered);
// the ServerHello answers only what was offered, once, in TLS 1.0 or
// higher unless SSL 3.0 is named; the server's messages come in their
// order (a CertificateStatus only when status_request was answered,
// nothing after the Finished in its record, no Finished split across the
// ChangeCipherSpec); the ServerKeyExchange is signed with a hash the client
// offered (SHA-256, SHA-384 or SHA-512, never MD5 or SHA-1), by the
// certificate's key, over this handshake's randoms; the server's
// certificate is there, not empty, RSA and large enough; an alert of no
// known level ends the connection. Each refusal fails Connect with its log
// line and the alert RFC 5246 7.2.2 names, the server reporting what it
// read. The control cases (fragmented and coalesced flights, a warning
// alert) complete, verified, and carry data; a CertificateRequest that
// lists only MD5 or SHA-1 gets no CertificateVerify.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ScriptedServer.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"

using namespace vorn_test;

namespace {

// ---- refusals ----

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* logLine;  // the error line of the refusal
    int alert;            // the fatal alert the server reads
    // The deviation is in the server's first flight: no ClientKeyExchange
    // goes out. Else it comes after the client's flight.
    bool inFirstFlight = true;
};

const char kNoSke[] = "Expected ServerKeyExchange message, but did not receive it.";
const char kUnexpectedSke[] = "Unexpected ServerKeyExchange message.";
const char kSmallGroup[] = "The server's Diffie-Hellman prime has fewer than 1024 bits.";
const char kOutOfRange[] = "Invalid Diffie-Hellman public value from the server.";
const char kGenerator[] = "The server's Diffie-Hellman generator is out of range.";
const char kUnoffered[] = "The ServerHello carries an extension the client did not offer.";
const char kTwice[] = "The ServerHello carries the same extension twice.";
const char kHash[] = "Unsupported server key exchange hash algorithm";
const char kBadSignature[] = "Server key exchange signature was not valid.";
const char kUncheckable[] = "Failed to verify server key exchange signature with server certificate's public key.";
const char kOutOfOrder[] = "Handshake message out of order.";
const char kNoCert[] = "Handshake message out of order.";
const char kSmallKey[] = "RSA key size is too small.";

const Refusal kRefusals[] = {
    // The key exchange is the suite's.
    { "DheSuiteWithoutServerKeyExchange", { "--suite", "dhe", "--fault", "no-ske" }, kNoSke, 10 },
    { "DheSuiteWithoutServerKeyExchangeTls10", { "--tls", "1.0", "--suite", "dhe", "--fault", "no-ske" }, kNoSke, 10 },
    { "RsaSuiteWithServerKeyExchange", { "--suite", "rsa", "--fault", "ske" }, kUnexpectedSke, 10 },
    // The group.
    { "Group512Bits", { "--suite", "dhe", "--group", "dh512" }, kSmallGroup, 71 },
    { "Group1023Bits", { "--suite", "dhe", "--group", "dh1023" }, kSmallGroup, 71 },
    { "Group512BitsTls10", { "--tls", "1.0", "--suite", "dhe", "--group", "dh512" }, kSmallGroup, 71 },
    { "GroupOver8192Bits", { "--suite", "dhe", "--group", "big8200" },
      "The server's Diffie-Hellman prime has more than 8192 bits.", 47 },
    { "EvenPrime", { "--suite", "dhe", "--group", "even2048" }, "The server's Diffie-Hellman prime is even.", 47 },
    { "CompositePrime", { "--suite", "dhe", "--group", "composite2048" }, "The server's Diffie-Hellman prime is not prime.",
      47 },
    { "GeneratorOne", { "--suite", "dhe", "--group", "dh2048", "--fault", "g1" }, kGenerator, 47 },
    { "GeneratorPMinusOne", { "--suite", "dhe", "--fault", "gp1" }, kGenerator, 47 },
    { "PublicValueZero", { "--suite", "dhe", "--fault", "ys0" }, kOutOfRange, 47 },
    { "PublicValueOne", { "--suite", "dhe", "--fault", "ys1" }, kOutOfRange, 47 },
    { "PublicValuePMinusOne", { "--suite", "dhe", "--group", "dh2048", "--fault", "ysp1" }, kOutOfRange, 47 },
    // The server's ECDHE share (RFC 8422 5.4, RFC 7748 6.1): a group not
    // offered, a point off the curve, short or compressed, an X25519 key
    // that gives the all-zero secret; and a signature that does not verify.
    { "EcdheSuiteWithoutServerKeyExchange", { "--suite", "ecdhe", "--fault", "no-ske" }, kNoSke, 10 },
    { "EcdheGroupNotOffered", { "--suite", "ecdhe", "--fault", "group-unoffered" },
      "The server chose an ECDHE group the client did not offer.", 47 },
    { "EcdhePointOffTheCurve", { "--suite", "ecdhe", "--group", "secp256r1", "--fault", "point-off-curve" },
      "The peer's ECDH share is not a point on the curve.", 47 },
    { "EcdhePointShort", { "--suite", "ecdhe", "--group", "secp256r1", "--fault", "point-short" },
      "The peer's key share is not of its group's length.", 47 },
    { "EcdhePointCompressed", { "--suite", "ecdhe", "--group", "secp256r1", "--fault", "point-compressed" },
      "The peer's key share is not of its group's length.", 47 },
    { "EcdheX25519AllZero", { "--suite", "ecdhe", "--group", "x25519", "--fault", "x25519-zero" },
      "The peer's X25519 share gives the all-zero secret.", 47 },
    { "EcdheSignedOverOtherRandoms", { "--suite", "ecdhe", "--group", "x25519", "--fault", "sig-randoms" },
      kBadSignature, 51 },
    { "EcdheSignedOverOtherRandomsTls10", { "--tls", "1.0", "--suite", "ecdhe", "--fault", "sig-randoms" },
      kBadSignature, 51 },
    // The ServerHello's extensions.
    { "ExtensionNotOffered", { "--fault", "ext-unoffered" }, kUnoffered, 110 },
    { "SignatureAlgorithmsAnswered", { "--fault", "ext-sigalgs" }, kUnoffered, 110 },
    { "ServerNameWithoutSni", { "--fault", "ext-sni" }, kUnoffered, 110 },
    { "RenegotiationInfoTwice", { "--fault", "ext-twice-reneg" }, kTwice, 50 },
    { "StatusRequestTwice", { "--fault", "ext-twice-status" }, kTwice, 50 },
    // The ServerKeyExchange's signature.
    { "Md5Signature", { "--suite", "dhe", "--hash", "1" }, kHash, 47 },
    { "Sha1Signature", { "--suite", "dhe", "--hash", "2" }, kHash, 47 },
    { "Sha224Signature", { "--suite", "dhe", "--hash", "3" }, kHash, 47 },
    { "DsaSignatureAlgorithm", { "--suite", "dhe", "--fault", "sig-dsa" }, "Unsupported non-RSA signature algorithm", 47 },
    // A signature that opens to no PKCS#1 block cannot be checked; one over
    // other data opens to another digest: decrypt_error both.
    { "SignatureDoesNotVerify", { "--suite", "dhe", "--fault", "sig-bad" }, kUncheckable, 51 },
    { "SignatureDoesNotVerifyTls10", { "--tls", "1.0", "--suite", "dhe", "--fault", "sig-bad" }, kUncheckable, 51 },
    { "SignedOverOtherRandoms", { "--suite", "dhe", "--fault", "sig-randoms" }, kBadSignature, 51 },
    { "SignedOverOtherRandomsTls10", { "--tls", "1.0", "--suite", "dhe", "--fault", "sig-randoms" }, kBadSignature,
      51 },
    { "SignedByAnotherKey", { "--suite", "dhe", "--fault", "sig-otherkey" }, kUncheckable, 51 },
    { "SignatureOneByteShort", { "--suite", "dhe", "--fault", "sig-short" }, kUncheckable, 51 },
    // The server's certificate.
    { "NoCertificate", { "--fault", "no-cert" }, kNoCert, 10 },
    { "NoCertificateDhe", { "--suite", "dhe", "--fault", "no-cert" }, kNoCert, 10 },
    { "EmptyCertificateList", { "--fault", "empty-cert" }, "The server's Certificate message holds no certificate.", 50 },
    { "Key768Bits", { "--cert", "weak" }, kSmallKey, 71 },
    { "Key768BitsDhe", { "--suite", "dhe", "--cert", "weak" }, kSmallKey, 71 },
    { "EcKeyForRsaSuite", { "--cert", "ecserver" }, "Non-RSA keys not supported.", 43 },
    // Alerts.
    { "AlertOfLevel3", { "--fault", "alert-level3" }, "Received an alert of unknown level.", 47 },
    // RFC 7568: SSL 3.0 is not negotiated unless the application names it.
    { "Ssl30AtTheDefault", { "--tls", "3.0" }, "Server did not choose a high enough version of SSL/TLS.", 70 },
    // RFC 6066 8: a CertificateStatus only after a status_request answered.
    { "StatusNotAnswered", { "--fault", "status-unasked" }, kOutOfOrder, 10 },
    // After the client's flight: the record of the server's Finished
    // carries another message; a Finished begun in the clear and ended
    // under the new keys; a Finished that does not verify.
    { "SecondFinishedAfterFinished", { "--fault", "after-finished-finished" }, kOutOfOrder, 10, false },
    { "ServerHelloAfterFinished", { "--fault", "after-finished-serverhello" }, kOutOfOrder, 10, false },
    { "CertificateAfterFinished", { "--fault", "after-finished-certificate" }, kOutOfOrder, 10, false },
    { "CertificateRequestAfterFinished", { "--fault", "after-finished-certreq" }, kOutOfOrder, 10, false },
    { "CertificateStatusAfterFinished", { "--fault", "after-finished-status" }, kOutOfOrder, 10, false },
    { "NewSessionTicketAfterFinished", { "--fault", "after-finished-ticket" }, kOutOfOrder, 10, false },
    { "ServerKeyExchangeAfterFinished", { "--suite", "dhe", "--fault", "after-finished-ske" }, kOutOfOrder, 10,
      false },
    { "CertificateAfterFinishedTls10", { "--tls", "1.0", "--fault", "after-finished-certificate" }, kOutOfOrder, 10,
      false },
    { "FinishedSplitAcrossTheChangeCipherSpec", { "--fault", "split-finished" }, kOutOfOrder, 10, false },
    { "FinishedSplitAcrossTheChangeCipherSpecTls10", { "--tls", "1.0", "--fault", "split-finished" }, kOutOfOrder,
      10, false },
    { "WrongFinished", { "--fault", "bad-finished" }, "Verify data in Server FINISHED message is invalid.", 51,
      false },
};

class Refusals : public HostileServer, public ::testing::WithParamInterface<Refusal> {};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Refusals, ConnectFailsWithTheAlertTheRfcNames)
{
    const Refusal& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, c.args)) << srv.server.output();
    Client cl;
    EXPECT_FALSE(cl.connect("127.0.0.1", srv.port));
    EXPECT_TRUE(cl.log.has(std::string("E:") + c.logLine)) << c.logLine << "\n" << cl.log.text;
    std::string alert = "ALERT 2 " + std::to_string(c.alert);
    EXPECT_TRUE(srv.waitFor(alert.c_str())) << alert << "\n" << srv.server.output();
    EXPECT_EQ(srv.server.output().find("CKE") == std::string::npos, c.inFirstFlight) << srv.server.output();
    EXPECT_EQ(srv.server.output().find("ECHO"), std::string::npos);
    EXPECT_NE(cl.sp.m_connectFailReason, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, Refusals, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

namespace {

// ---- handshakes that complete ----

struct Control {
    const char* name;
    std::vector<std::string> args;
    const char* suite;           // TlsCipherSuite afterwards
    const char* host = "127.0.0.1";
    const char* verboseLine = "";  // a line the verbose log must hold
};

const char kPublished[] = "I:The server's Diffie-Hellman group is a published one.";

const Control kControls[] = {
    { "RsaTls12", {}, "RSA_WITH_AES_128_CBC_SHA" },
    { "RsaTls10", { "--tls", "1.0" }, "RSA_WITH_AES_128_CBC_SHA" },
    { "DheFfdhe2048", { "--suite", "dhe" }, "DHE_RSA_WITH_AES_128_SHA", "127.0.0.1", kPublished },
    { "DheModp2048", { "--suite", "dhe", "--group", "modp2048" }, "DHE_RSA_WITH_AES_128_SHA", "127.0.0.1", kPublished },
    { "DheTls10", { "--tls", "1.0", "--suite", "dhe" }, "DHE_RSA_WITH_AES_128_SHA" },
    // A safe prime of no published group, tested before it is used.
    { "DheOwn2048BitGroup", { "--suite", "dhe", "--group", "dh2048" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "DheOwn2048BitGroupTls10", { "--tls", "1.0", "--suite", "dhe", "--group", "dh2048" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "DheOwn1024BitGroup", { "--suite", "dhe", "--group", "dh1024" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "Sha384Signature", { "--suite", "dhe", "--hash", "5" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "Sha512Signature", { "--suite", "dhe", "--hash", "6" }, "DHE_RSA_WITH_AES_128_SHA" },
    // The library's RSA verification reads a signature in either byte order.
    { "SignatureReversed", { "--suite", "dhe", "--fault", "sig-reversed" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "EcdheX25519", { "--suite", "ecdhe", "--group", "x25519" }, "ECDHE_RSA_WITH_AES_128_CBC_SHA" },
    { "EcdheP256", { "--suite", "ecdhe", "--group", "secp256r1" }, "ECDHE_RSA_WITH_AES_128_CBC_SHA" },
    { "EcdheP256Tls10", { "--tls", "1.0", "--suite", "ecdhe", "--group", "secp256r1" },
      "ECDHE_RSA_WITH_AES_128_CBC_SHA" },
    { "EcdheFragmentedFlight", { "--suite", "ecdhe", "--group", "x25519", "--fault", "fragment" },
      "ECDHE_RSA_WITH_AES_128_CBC_SHA" },
    { "StatusRequestAnswered", { "--fault", "ext-status" }, "RSA_WITH_AES_128_CBC_SHA" },
    { "ServerNameAnswered", { "--fault", "ext-sni" }, "RSA_WITH_AES_128_CBC_SHA", "localhost" },
    // The flight in records of 7 bytes, a record per message, and a warning
    // alert before it.
    { "FragmentedFlight", { "--fault", "fragment" }, "RSA_WITH_AES_128_CBC_SHA" },
    { "FragmentedFlightDheTls10", { "--tls", "1.0", "--suite", "dhe", "--fault", "fragment" },
      "DHE_RSA_WITH_AES_128_SHA" },
    { "RecordPerMessage", { "--suite", "dhe", "--fault", "separate" }, "DHE_RSA_WITH_AES_128_SHA" },
    { "WarningBeforeTheFlight", { "--fault", "warning" }, "RSA_WITH_AES_128_CBC_SHA", "127.0.0.1",
      "D:descrip=SNI unrecognized name" },
    { "CertificateRequestInAFragmentedFlight", { "--certreq", "0401", "--fault", "fragment" },
      "RSA_WITH_AES_128_CBC_SHA" },
};

class Controls : public HostileServer, public ::testing::WithParamInterface<Control> {};

void PrintTo(const Control& c, std::ostream* os) { *os << c.name; }

}  // namespace

TEST_P(Controls, HandshakeCompletesVerifiedAndCarriesData)
{
    const Control& c = GetParam();
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, c.args)) << srv.server.output();
    Client cl;
    cl.log.m_verbose = true;
    ASSERT_TRUE(cl.connect(c.host, srv.port)) << cl.log.text << srv.server.output();
    EXPECT_EQ(cl.suite(), c.suite);
    EXPECT_EQ(cl.echo("ping"), "ping") << cl.log.text;
    EXPECT_TRUE(srv.waitFor("ECHO ping")) << srv.server.output();
    EXPECT_NE(srv.server.output().find("FINISHED ok"), std::string::npos) << srv.server.output();
    if (*c.verboseLine) {
        EXPECT_TRUE(cl.log.has(c.verboseLine)) << c.verboseLine << "\n" << cl.log.text;
    }
    cl.st->sockClose(true, true, 1000, cl.log, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, Controls, ::testing::ValuesIn(kControls),
                         [](const ::testing::TestParamInfo<Control>& i) { return std::string(i.param.name); });

// The ClientHello offering TLS 1.2 offers ECDSA, Ed25519, RSA-PSS (with
// rsaEncryption and RSASSA-PSS keys) and RSA PKCS#1 v1.5 with SHA-256,
// SHA-384 and SHA-512, as RFC 9155 has it: no MD5, no SHA-1. A TLS 1.0
// hello carries no signature_algorithms.
TEST_F(HostileServer, SignatureAlgorithmsOfferedLeaveOutMd5AndSha1)
{
    struct Case {
        const char* protocol;
        const char* line;
    } cases[] = { { "", "HELLO sigalgs=04030503060308070804080508060809080a080b040105010601 sni=localhost" }, { "TLS 1.0", "HELLO sigalgs=none sni=localhost" } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TlsServer srv;
        ASSERT_TRUE(startServer(srv, { "--tls", *c.protocol ? "1.0" : "1.2" })) << srv.server.output();
        Client cl;
        if (*c.protocol) {
            XString v;
            v.setFromUtf8(c.protocol);
            cl.opts->put_SslProtocol(v);
        }
        ASSERT_TRUE(cl.connect("localhost", srv.port)) << cl.log.text;
        EXPECT_TRUE(srv.waitFor(c.line)) << srv.server.output();
        cl.st->sockClose(true, true, 1000, cl.log, nullptr);
    }
}

// A group of no published kind is tested once: a second connection with
// it finds the answer remembered.
TEST_F(HostileServer, OwnGroupIsTestedOnce)
{
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, { "--suite", "dhe", "--group", "dh2048" })) << srv.server.output();
    const char kTested[] = "I:Tested the server's Diffie-Hellman prime.";
    const char kRemembered[] = "I:The server's Diffie-Hellman prime was tested before.";
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // A full handshake each time: the second would otherwise resume.
        TlsSessionCache::clearAll();
        Client cl;
        cl.log.m_verbose = true;
        ASSERT_TRUE(cl.connect("127.0.0.1", srv.port)) << cl.log.text;
        EXPECT_EQ(cl.echo("ping"), "ping");
        if (i == 0) {
            EXPECT_TRUE(cl.log.has(kTested) || cl.log.has(kRemembered)) << cl.log.text;
        }
        else {
            EXPECT_TRUE(cl.log.has(kRemembered)) << cl.log.text;
        }
        EXPECT_FALSE(cl.log.has(kPublished));
        cl.st->sockClose(true, true, 1000, cl.log, nullptr);
    }
}

// An alert of no known level after the handshake ends the session with
// illegal_parameter, sent under the session's keys; no data is delivered.
TEST_F(HostileServer, AlertOfUnknownLevelAfterTheHandshake)
{
    TlsServer srv;
    ASSERT_TRUE(startServer(srv, { "--fault", "alert-level3-data" })) << srv.server.output();
    Client cl;
    ASSERT_TRUE(cl.connect("127.0.0.1", srv.port)) << cl.log.text;
    EXPECT_EQ(cl.echo("ping"), "");
    EXPECT_TRUE(cl.log.has("E:Received an alert of unknown level.")) << cl.log.text;
    EXPECT_TRUE(srv.waitFor("ALERT 2 47")) << srv.server.output();
}

// Client certificates: a CertificateRequest for rsa with SHA-256, SHA-384
// or SHA-512 gets a CertificateVerify the server checks (TLS 1.0: MD5 and
// SHA-1, as its RFC has it); one that lists only rsa with MD5 or SHA-1 gets
// none, since the client never signs a TLS 1.2 handshake with them.
TEST_F(HostileServer, ClientCertificateSignsOnlyWithAnOfferedHashOfSha256OrStronger)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool completes;
        const char* serverLine;
    } cases[] = {
        { "Sha256", { "--certreq", "0401" }, true, "CV 4 ok" },
        { "Sha1AndSha256", { "--certreq", "02010401" }, true, "CV 4 ok" },
        { "Sha384", { "--certreq", "02010501" }, true, "CV 5 ok" },
        { "Sha512", { "--certreq", "0601" }, true, "CV 6 ok" },
        { "Tls10", { "--tls", "1.0", "--certreq", "" }, true, "CV 0 ok" },
        { "Md5Only", { "--certreq", "0101" }, false, "CKE" },
        { "Sha1Only", { "--certreq", "0201" }, false, "CKE" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer srv;
        ASSERT_TRUE(startServer(srv, c.args)) << srv.server.output();
        Client cl;
        XString path, pw;
        path.setFromUtf8(vorntest::TestPki::path("client.pfx").c_str());
        pw.setFromUtf8("secret");
        ASSERT_TRUE(cl.opts->SetSslClientCertPfx(path, pw));
        EXPECT_EQ(cl.connect("127.0.0.1", srv.port), c.completes) << cl.log.text;
        EXPECT_TRUE(srv.waitFor(c.serverLine)) << srv.server.output();
        if (c.completes) {
            EXPECT_EQ(cl.echo("ping"), "ping");
        }
        else {
            EXPECT_TRUE(cl.log.has("E:Failed to choose signature and hash algorithm for client cert verify -- no "
                                   "supported algorithms available."))
                << cl.log.text;
            EXPECT_EQ(srv.server.output().find("CV "), std::string::npos) << srv.server.output();
        }
        cl.st->sockClose(true, true, 1000, cl.log, nullptr);
    }
}
