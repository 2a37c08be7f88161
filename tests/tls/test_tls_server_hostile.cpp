// Hostile clients against the library's TLS server: hellos built here byte
// by byte (versions above TLS 1.2 and below the lowest allowed, SSL 3.0,
// RC4 only, TLS_FALLBACK_SCSV, lengths that do not add up, a long session
// ID, renegotiation_info that is not empty, an extension twice, trailing
// bytes, missing suites or compression, the SSL 2.0 form, a 16 MB hello),
// each answered with the ServerHello's version or the RFC's alert;
// malformed or foreign messages after the server's flight; a DSA client
// certificate; a client that stays silent or drips its hello while an
// honest one waits, handshakes on worker threads after a plain accept, a
// CertificateVerify with MD5, with a signature or a Finished that does not
// verify, from a scripted client (tests/tls/peers/tls_cv_client.py),
// client certificates for the wrong purpose, from an untrusted CA or from
// a trusted CA the server did not name; and openssl s_client, curl and
// python's ssl as clients that must get through.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TlsPeers.h"
#include "TlsRawClient.h"
#include "VnCert.h"
#include "VnSocket.h"
#include "VnString.h"
#include "VornTestSupport.h"
#include "cert/Certificate.h"
#include "cert/SystemCerts.h"
#include "cert/TrustedRoots.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

using namespace vorn_test;

namespace {

// The most a loopback connection's two socket buffers can hold: the
// largest receive buffer plus the largest send buffer the kernel grows to.
size_t socketBufferRoom()
{
    auto maxOf = [](const char* path, size_t fallback) {
        std::ifstream f(path);
        size_t lo = 0, def = 0, hi = 0;
        return (f >> lo >> def >> hi) && hi > 0 ? hi : fallback;
    };
    return maxOf("/proc/sys/net/ipv4/tcp_rmem", 64u << 20) + maxOf("/proc/sys/net/ipv4/tcp_wmem", 64u << 20);
}

// The library's server on a free port, accepting in a thread of its own.
class ServerRun {
public:
    ~ServerRun()
    {
        join();
        if (conn)
            conn->decRefCount();
    }
    bool listen(const char* protocol, const char* ciphers, int handshakeMs = 5000,
                const std::vector<std::string>& cas = {})
    {
        XString t;
        t.setFromUtf8(protocol);
        srv.opts->put_SslProtocol(t);
        t.setFromUtf8(ciphers);
        srv.opts->put_SslAllowedCiphers(t);
        srv.opts->put_ServerHandshakeTimeoutMs(handshakeMs);
        return srv.listen("server.pfx", log, cas);
    }
    // Accepts one client; with echo, the client's first bytes are sent back.
    void acceptAsync(uint32_t maxWaitMs, bool echo)
    {
        th = std::thread([this, maxWaitMs, echo] {
            SocketParams sp(nullptr);
            auto t0 = std::chrono::steady_clock::now();
            conn = srv.accept(maxWaitMs, sp, log);
            ms = msSince(t0);
            if (conn && echo) {
                DataBuffer in;
                if (conn->receiveBytes2(in, 65536, 5000, sp, log))
                    conn->SendBytes(in, 0, 3000, log, sp);
            }
        });
    }
    void join()
    {
        if (th.joinable())
            th.join();
    }
    LibTlsServer srv;
    RecordingLog log;
    std::thread th;
    Socket2* conn = nullptr;
    long long ms = 0;
};

class ServerHostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
    }
    void TearDown() override { TrustedRoots::removeAll(); }
    static void trust(const char* pem)
    {
        SystemCertsHolder h;
        XString path, none;
        LogNull log;
        path.setFromUtf8(vorntest::TestPki::path(pem).c_str());
        ASSERT_TRUE(h.getSystemCertsPtr()->addPemSource(path, none, nullptr, log));
        Certificate* ca = h.getSystemCertsPtr()->getCert(0);
        ASSERT_TRUE(ca);
        TrustedRoots::addCertificate(ca, log);
        ca->decRefCount();
    }
    static bool loadServerCert(VnCert& cert)
    {
        return cert.LoadPfxFile(vorntest::TestPki::path("server.pfx").c_str(), "secret");
    }
};

struct HelloCase {
    const char* name;
    const char* protocol;
    const char* ciphers;
    Hello hello;
    const char* answer;
    const char* serverSays;
};

Hello withVersion(unsigned v, std::vector<unsigned> suites)
{
    Hello h;
    h.version = v;
    h.suites = std::move(suites);
    return h;
}

Hello withExtensions(Bytes block, Bytes trailing = {})
{
    Hello h;
    h.extensions = std::move(block);
    h.trailing = std::move(trailing);
    return h;
}

Hello withCompression(Bytes c)
{
    Hello h;
    h.compression = std::move(c);
    return h;
}

Hello withSessionId(size_t n)
{
    Hello h;
    h.sessionId.assign(n, 0x5E);
    return h;
}

// The first n bytes of a hello's body.
Hello cutAt(Hello h, size_t n)
{
    Bytes b = helloBody(h);
    b.resize(n);
    Hello cut;
    cut.body = b;
    return cut;
}

// An SSL 2.0 ClientHello (RFC 5246 E.2) offering the 3-byte cipher kinds,
// with a 16-byte challenge.
Hello ssl2Hello(unsigned version, std::vector<unsigned> kinds)
{
    Bytes m = { 1, (unsigned char)(version >> 8), (unsigned char)version, 0, (unsigned char)(kinds.size() * 3), 0, 0,
                0, 16 };
    for (unsigned s : kinds)
        m.insert(m.end(), { (unsigned char)(s >> 16), (unsigned char)(s >> 8), (unsigned char)s });
    for (int i = 0; i < 16; ++i)
        m.push_back((unsigned char)(0xC0 + i));
    Hello h;
    h.wire = { (unsigned char)(0x80 | (m.size() >> 8)), (unsigned char)m.size() };
    h.wire.insert(h.wire.end(), m.begin(), m.end());
    return h;
}

// renegotiation_info whose renegotiated_connection holds n bytes.
Bytes renegotiationInfo(size_t n)
{
    Bytes e = { 0xFF, 0x01, 0, (unsigned char)(n + 1), (unsigned char)n };
    e.resize(e.size() + n, 0xC1);
    return e;
}

// Suites and an extension that bring the hello just under the limit.
Hello nearTheLimit()
{
    Hello h;
    h.suites.assign(32000, 0xFEFE);
    h.suites.back() = 0x002F;
    Bytes pad = { 0x00, 0x15, (unsigned char)(60000 >> 8), (unsigned char)(60000 & 0xFF) };
    pad.resize(4 + 60000, 0);
    h.extensions = extensionsBlock(pad);
    return h;
}

const HelloCase kHellos[] = {
    // Versions: above TLS 1.2 the server's highest, below its lowest
    // protocol_version (RFC 5246 E.1).
    { "DefaultRefusesSsl30", "", "", withVersion(0x0300, { 0x35, 0x2F }), "alert 70",
      "Server requires higher TLS version than what client can accept." },
    { "Version0304", "", "", withVersion(0x0304, { 0x2F }), "hello 0303 002f", nullptr },
    { "Version0401", "", "", withVersion(0x0401, { 0x2F }), "hello 0303 002f", nullptr },
    { "Version0603", "", "", withVersion(0x0603, { 0x2F }), "hello 0303 002f", nullptr },
    { "VersionFEFE", "", "", withVersion(0xFEFE, { 0x2F }), "hello 0303 002f", nullptr },
    { "Version0401ToATls11Server", "TLS 1.1", "", withVersion(0x0401, { 0x2F }), "hello 0302 002f", nullptr },
    { "Version0000", "", "", withVersion(0x0000, { 0x2F }), "alert 70", "Unexpected SSL/TLS major version number." },
    { "Version0200", "SSL 3.0", "", withVersion(0x0200, { 0x2F }), "alert 70",
      "Unexpected SSL/TLS major version number." },
    { "Tls10BelowTheMinimum", "TLS 1.1 or higher", "", withVersion(0x0301, { 0x2F }), "alert 70",
      "Server requires higher TLS version than what client can accept." },
    { "Tls11ToAnExactTls12Server", "TLS 1.2", "", withVersion(0x0302, { 0x2F }), "alert 70",
      "Server requires higher TLS version than what client can accept." },
    { "Ssl30WhenNamed", "SSL 3.0", "", withVersion(0x0300, { 0x35, 0x2F }), "hello 0300 0035", nullptr },
    { "DefaultRefusesRc4Only", "", "", withVersion(0x0303, { 0x04, 0x05 }), "alert 40",
      "Unable to select suitable cipher suite." },
    { "Rc4WhenNamed", "", "rc4", withVersion(0x0303, { 0x04 }), "hello 0303 0004", nullptr },
    { "DefaultPrefersAesToRc4", "", "", withVersion(0x0303, { 0x05, 0x2F }), "hello 0303 002f", nullptr },
    { "Tls10StillServed", "", "", withVersion(0x0301, { 0x2F }), "hello 0301 002f", nullptr },
    { "FallbackBelowTheHighest", "", "", withVersion(0x0301, { 0x2F, 0x5600 }), "alert 86",
      "The client signals a fallback to a version below the highest the server supports." },
    // The default server speaks TLS 1.3: a fallback to 1.2 is one below it.
    { "FallbackToTls12", "", "", withVersion(0x0303, { 0x2F, 0x5600 }), "alert 86",
      "The client signals a fallback to a version below the highest the server supports." },
    { "FallbackAtTheHighest", "TLS 1.2", "", withVersion(0x0303, { 0x2F, 0x5600 }), "hello 0303 002f", nullptr },
    { "FallbackToAnExactServersVersion", "TLS 1.0", "", withVersion(0x0301, { 0x2F, 0x5600 }), "hello 0301 002f",
      nullptr },
    { "BytesAfterTheExtensions", "", "", withExtensions(extensionsBlock(kRenegInfo), Bytes(100, 0x41)), "alert 50",
      "The ClientHello has bytes after its extensions." },
    { "OneByteWhereExtensionsWouldBe", "", "", withExtensions({}, { 0 }), "alert 50",
      "The ClientHello has bytes after its extensions." },
    { "EmptyExtensionsBlock", "", "", withExtensions({ 0, 0 }), "hello 0303 002f", nullptr },
    { "NoCipherSuites", "", "", withVersion(0x0303, {}), "alert 50",
      "The ClientHello's cipher-suite list is empty or of odd length." },
    { "NoCompressionMethods", "", "", withCompression({}), "alert 50",
      "The ClientHello lists no compression method." },
    { "NoNullCompression", "", "", withCompression({ 1 }), "alert 47",
      "Unable to select suitable compression method." },
    // Lengths that do not add up: decode_error (RFC 5246 7.2.2).
    { "TruncatedRandom", "", "", cutAt(Hello(), 20), "alert 50", "ClientHello too short (1)." },
    { "NothingAfterTheRandom", "", "", cutAt(Hello(), 34), "alert 50", "ClientHello too short (2)." },
    { "SessionIdPastTheEnd", "", "", cutAt(withSessionId(10), 40), "alert 50", "ClientHello too short (3)." },
    { "SessionIdOf33Bytes", "", "", withSessionId(33), "alert 50", "ClientHello session ID longer than 32 bytes." },
    { "SessionIdOf32Bytes", "", "", withSessionId(32), "hello 0303 002f", nullptr },
    { "SuiteLengthCut", "", "", cutAt(Hello(), 36), "alert 50", "ClientHello too short (4)." },
    { "SuitesPastTheEnd", "", "", cutAt(Hello(), 38), "alert 50", "ClientHello too short (5)." },
    { "NoCompressionCount", "", "", cutAt(Hello(), 39), "alert 50", "ClientHello too short (6)." },
    { "CompressionPastTheEnd", "", "", cutAt(Hello(), 40), "alert 50", "ClientHello too short (6)." },
    { "ExtensionsPastTheEnd", "", "", withExtensions({ 0x00, 0x20, 0xFF, 0x01, 0x00, 0x01, 0x00 }), "alert 50",
      "ClientHello extensions are malformed." },
    { "ExtensionPastItsBlock", "", "", withExtensions(extensionsBlock({ 0x00, 0x17, 0x00, 0x10, 0x00, 0x00 })),
      "alert 50", "ClientHello extensions are malformed." },
    { "ExtensionsBlockOfTwoBytes", "", "", withExtensions({ 0x00, 0x02, 0x00, 0x17 }), "alert 50",
      "ClientHello extensions are malformed." },
    // No extension twice (RFC 5246 7.4.1.4), known to the server or not.
    { "RenegotiationInfoTwice", "", "", withExtensions(extensionsBlock({ 0xFF, 0x01, 0x00, 0x01, 0x00, 0xFF, 0x01, 0x00,
                                                                          0x01, 0x00 })),
      "alert 50", "The ClientHello carries the same extension twice." },
    { "UnknownExtensionTwice", "", "", withExtensions(extensionsBlock({ 0x12, 0x34, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x01,
                                                                         0x00, 0x12, 0x34, 0x00, 0x01, 0x07 })),
      "alert 50", "The ClientHello carries the same extension twice." },
    // renegotiation_info on a first handshake (RFC 5746 3.6).
    { "EmptyRenegotiationInfo", "", "", withExtensions(extensionsBlock(renegotiationInfo(0))), "hello 0303 002f",
      nullptr },
    { "RenegotiationInfoNotEmpty", "", "", withExtensions(extensionsBlock(renegotiationInfo(12))), "alert 40",
      "The first ClientHello carries a renegotiation_info that is not empty." },
    { "RenegotiationInfoInnerLengthWrong", "", "", withExtensions(extensionsBlock({ 0xFF, 0x01, 0x00, 0x01, 0x05 })),
      "alert 50", "Error in renegotiate extension data." },
    { "RenegotiationInfoWithoutData", "", "", withExtensions(extensionsBlock({ 0xFF, 0x01, 0x00, 0x00 })),
      "alert 50", "Error in renegotiate extension data." },
    // The SSL 2.0 form keeps every TLS suite, the signalling ones too.
    { "Ssl2Hello", "", "", ssl2Hello(0x0301, { 0x00002F, 0x010080 }), "hello 0301 002f", nullptr },
    { "Ssl2HelloWithATls12Suite", "", "", ssl2Hello(0x0303, { 0x00003C }), "hello 0303 003c", nullptr },
    { "Ssl2HelloWithFallbackScsv", "", "", ssl2Hello(0x0301, { 0x00002F, 0x005600 }), "alert 86",
      "The client signals a fallback to a version below the highest the server supports." },
    { "Ssl2HelloWithOnlySsl2Ciphers", "", "", ssl2Hello(0x0301, { 0x010080, 0x0700C0 }), "alert 40",
      "The SSL 2.0 ClientHello offers no TLS cipher suite." },
    { "Ssl2HelloWithNoSharedSuite", "", "", ssl2Hello(0x0301, { 0x000033, 0x010080 }), "alert 40",
      "Unable to select suitable cipher suite." },
    // DHE, which this server does not run, and ECDHE_ECDSA, which its RSA
    // certificate cannot serve.
    { "NoSharedSuite", "", "", withVersion(0x0303, { 0x33, 0x39, 0xC009, 0xC02B }), "alert 40",
      "Unable to select suitable cipher suite." },
    { "JustUnderTheHelloLimit", "", "", nearTheLimit(), "hello 0303 002f", nullptr },
};

class HostileHellos : public ServerHostile, public ::testing::WithParamInterface<HelloCase> {};

}  // namespace

TEST_P(HostileHellos, AnswerAndLog)
{
    const HelloCase& c = GetParam();
    ServerRun run;
    ASSERT_TRUE(run.listen(c.protocol, c.ciphers)) << run.log.text;
    run.acceptAsync(5000, false);
    int fd = connectTo(run.srv.port);
    ASSERT_GE(fd, 0);
    Bytes body = helloBody(c.hello);
    ASSERT_TRUE(sendAll(fd, c.hello.wire.empty() ? helloRecords(body, body.size()) : c.hello.wire));
    EXPECT_EQ(firstAnswer(fd), c.answer);
    ::close(fd);
    run.join();
    if (c.serverSays) {
        EXPECT_EQ(run.conn, nullptr);
        EXPECT_NE(run.log.text.find(std::string("E:") + c.serverSays), std::string::npos) << run.log.text;
    }
}

INSTANTIATE_TEST_SUITE_P(Hellos, HostileHellos, ::testing::ValuesIn(kHellos),
                         [](const ::testing::TestParamInfo<HelloCase>& i) { return std::string(i.param.name); });

namespace {

struct AfterCase {
    const char* name;
    Bytes messages;  // handshake messages sent in one record after the server's flight
    const char* answer;
    const char* serverSays;
    Bytes more = {};  // records sent after that one, in the same write
};

// A ClientKeyExchange of a 2048-bit key's length.
const Bytes kKeyExchange = handshake(16, bytesOf({ 0x01, 0x00 }, 256));

const AfterCase kAfterTheFlight[] = {
    // What cannot be parsed: decode_error.
    { "CertificateListLengthWrong", handshake(11, { 0, 0, 5, 0, 0, 1, 0 }), "alert 50",
      "Total certificate message length is incorrect." },
    { "CertificateEntryPastTheEnd", handshake(11, { 0, 0, 4, 0, 0, 9, 0 }), "alert 50",
      "Certificate message too short (2)" },
    { "CertificateVerifyTooShort", concat({ kKeyExchange, handshake(15, { 4, 1, 0 }) }), "alert 50",
      "Certificate verify message too short (a)" },
    { "CertificateVerifySignatureLengthWrong", concat({ kKeyExchange, handshake(15, { 4, 1, 0, 5, 1, 2, 3 }) }),
      "alert 50", "Invalid certificate verify signature length." },
    { "EmptyCertificate", handshake(11, {}), "alert 50", "Empty handshake message." },
    { "EmptyClientKeyExchange", handshake(16, {}), "alert 50", "Empty handshake message." },
    { "ClientKeyExchangeOfOneByte", handshake(16, { 0 }), "alert 50", "Zero-length ClientKeyExchange message" },
    { "ClientKeyExchangeLengthOneShort", handshake(16, bytesOf({ 0x01, 0x00 }, 257)), "alert 50",
      "The ClientKeyExchange's length field does not match its body." },
    { "ClientKeyExchangeLengthOneLong", handshake(16, bytesOf({ 0x01, 0x01 }, 256)), "alert 50",
      "The ClientKeyExchange's length field does not match its body." },
    // A message out of its place: unexpected_message, before its body is
    // read (a Finished before the ChangeCipherSpec, a CertificateVerify
    // before the ClientKeyExchange, a second ClientHello).
    { "FinishedBeforeTheChangeCipherSpec", handshake(20, bytesOf({}, 12)), "alert 10", "Handshake message out of order." },
    { "EmptyFinishedBeforeTheChangeCipherSpec", handshake(20, {}), "alert 10", "Handshake message out of order." },
    { "CertificateVerifyFirst", handshake(15, { 4, 1, 0, 0 }), "alert 10", "Handshake message out of order." },
    { "SecondClientHello", handshake(1, helloBody(Hello())), "alert 10", "Handshake message out of order." },
    { "ClientKeyExchangeTwice", concat({ kKeyExchange, kKeyExchange }), "alert 10", "Handshake message out of order." },
    // No message spans the change of keys (RFC 5246 7.1).
    { "CertificateVerifySplitAcrossTheChangeCipherSpec", concat({ kKeyExchange, { 15, 0, 0 } }), "alert 10",
      "A handshake message is split across the ChangeCipherSpec.", plainRecord(20, { 1 }) },
    { "ChangeCipherSpecBeforeTheKeyExchange", {}, "alert 10", "Unexpected ChangeCipherSpec.", plainRecord(20, { 1 }) },
    // A certificate that is not DER is corrupt.
    { "CertificateNotDer", handshake(11, { 0, 0, 6, 0, 0, 3, 1, 2, 3 }), "alert 42",
      "A certificate of the Certificate message cannot be parsed." },
    // What no client sends: unexpected_message.
    { "UnknownType", handshake(99, { 0 }), "alert 10", "Unexpected handshake message type." },
    { "ServerHelloFromTheClient", handshake(2, bytesOf({ 3, 3 }, 36)), "alert 10", "Unexpected handshake message type." },
    { "HelloRequestFromTheClient", handshake(0, {}), "alert 10", "Unexpected handshake message type." },
};

class AfterTheFlight : public ServerHostile, public ::testing::WithParamInterface<AfterCase> {};

}  // namespace

TEST_P(AfterTheFlight, AnswerAndLog)
{
    const AfterCase& c = GetParam();
    ServerRun run;
    ASSERT_TRUE(run.listen("", "")) << run.log.text;
    run.acceptAsync(5000, false);
    int fd = connectTo(run.srv.port);
    ASSERT_GE(fd, 0);
    std::map<unsigned, Bytes> flight;
    ASSERT_TRUE(helloAndFlight(fd, flight));
    ASSERT_TRUE(sendAll(fd, concat({ c.messages.empty() ? Bytes() : plainRecord(22, c.messages), c.more })));
    EXPECT_EQ(firstAnswer(fd), c.answer);
    ::close(fd);
    run.join();
    EXPECT_EQ(run.conn, nullptr);
    EXPECT_LT(run.ms, 3000) << "the refusal waited for the handshake's time limit";
    EXPECT_NE(run.log.text.find(std::string("E:") + c.serverSays), std::string::npos) << run.log.text;
}

INSTANTIATE_TEST_SUITE_P(Messages, AfterTheFlight, ::testing::ValuesIn(kAfterTheFlight),
                         [](const ::testing::TestParamInfo<AfterCase>& i) { return std::string(i.param.name); });

TEST_F(ServerHostile, TheCertificateRequestAsksForRsaAndEcdsaAndADsaCertificateIsRefused)
{
    // A DSA certificate made here by openssl.
    std::string dir = vorntest::makeTempDir("vorndsa");
    bool ok = false;
    vorntest::runCommand("cd '" + dir + "' && openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:2048 "
                         "-out p.pem && openssl genpkey -paramfile p.pem -out k.pem && openssl req -x509 -key k.pem "
                         "-subj /CN=dsa-client -days 2 -outform DER -out c.der 2>&1",
                         &ok);
    Bytes der = vorntest::readFile(dir + "/c.der");
    vorntest::removeTree(dir);
    ASSERT_TRUE(ok && !der.empty());

    struct Case {
        const char* name;
        unsigned version;
        Bytes typesAndAlgs;  // the CertificateRequest up to its CA list
    } cases[] = {
        // rsa_sign and ecdsa_sign; the ECDSA, Ed25519, RSA-PSS (rsaEncryption
        // and RSASSA-PSS keys) and PKCS#1 v1.5 schemes over SHA-256,
        // SHA-384 and SHA-512, no SHA-1.
        { "Tls12", 0x0303,
          { 2, 1, 64, 0, 26, 4, 3, 5, 3, 6, 3, 8, 7, 8, 4, 8, 5, 8, 6, 8, 9, 8, 10, 8, 11, 4, 1, 5, 1, 6, 1 } },
        { "Tls10", 0x0301, { 2, 1, 64 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun run;
        ASSERT_TRUE(run.listen("", "", 5000, { "C=US, O=Vorn Test, CN=Vorn Test Root CA" })) << run.log.text;
        run.acceptAsync(5000, false);
        int fd = connectTo(run.srv.port);
        ASSERT_GE(fd, 0);
        std::map<unsigned, Bytes> flight;
        ASSERT_TRUE(helloAndFlight(fd, flight, c.version));
        ASSERT_TRUE(flight.count(13));
        const Bytes& req = flight[13];
        ASSERT_GE(req.size(), c.typesAndAlgs.size());
        EXPECT_EQ(Bytes(req.begin(), req.begin() + (long)c.typesAndAlgs.size()), c.typesAndAlgs);
        Bytes list = { (unsigned char)(der.size() >> 16), (unsigned char)(der.size() >> 8), (unsigned char)der.size() };
        list.insert(list.end(), der.begin(), der.end());
        Bytes body = { (unsigned char)(list.size() >> 16), (unsigned char)(list.size() >> 8), (unsigned char)list.size() };
        body.insert(body.end(), list.begin(), list.end());
        ASSERT_TRUE(sendAll(fd, plainRecord(22, handshake(11, body))));
        EXPECT_EQ(firstAnswer(fd), "alert 43");
        ::close(fd);
        run.join();
        EXPECT_EQ(run.conn, nullptr);
        EXPECT_NE(run.log.text.find("E:The client certificate's key is neither RSA nor EC, the types the "
                                    "CertificateRequest lists."),
                  std::string::npos)
            << run.log.text;
    }
}

TEST_F(ServerHostile, OverLongHellosAreRefusedBeforeTheirBody)
{
    struct Case {
        const char* name;
        size_t announced;
        size_t sent;
    } cases[] = { { "OneByteOverTheLimit", 131397, 131397 }, { "SixteenMegabytes", (1u << 24) - 1, (1u << 24) - 1 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServerRun run;
        ASSERT_TRUE(run.listen("", "")) << run.log.text;
        // TLS-verbose logging says when a message waits for more records.
        run.log.m_verboseTls = 1;
        run.acceptAsync(5000, false);
        int fd = connectTo(run.srv.port);
        ASSERT_GE(fd, 0);
        Hello h;
        Bytes body = helloBody(h);
        body.resize(c.sent, 0);
        Bytes recs = helloRecords(body, c.announced);
        // The server stops after the first record; the rest of the flood
        // meets a closed connection. The kernel alone can take in as much
        // as both ends' largest socket buffers hold, so the flood goes on
        // past the records by that much: only a server that read the
        // records through could take all of it.
        const size_t floodSize = recs.size() + socketBufferRoom();
        std::atomic<size_t> sentBytes{ 0 };
        std::thread flood([&] {
            const Bytes filler(16389, 0x17);
            for (size_t off = 0; off < floodSize; off += 16389) {
                Bytes one = off < recs.size()
                                ? Bytes(recs.begin() + (long)off,
                                        recs.begin() + (long)(off + 16389 < recs.size() ? off + 16389 : recs.size()))
                                : filler;
                if (!sendAll(fd, one))
                    break;
                sentBytes += one.size();
            }
        });
        run.join();
        EXPECT_EQ(run.conn, nullptr);
        EXPECT_LT(run.ms, 3000);
        EXPECT_NE(run.log.text.find("E:Handshake message from the client longer than the server's limit of 131396 "
                                    "bytes."),
                  std::string::npos)
            << run.log.text;
        EXPECT_EQ(run.log.text.find("Partial message. (2)"), std::string::npos);
        std::string answer = firstAnswer(fd);
        EXPECT_TRUE(answer == "alert 47" || answer == "closed") << answer;
        ::shutdown(fd, SHUT_RDWR);
        flood.join();
        ::close(fd);
        EXPECT_LT(sentBytes.load(), floodSize) << "the server read on after refusing the hello";
    }
}

namespace {

// A client that connects and then sends nothing, or the bytes of a real
// ClientHello one every 200 ms, until stopped.
class SlowClient {
public:
    SlowClient(int port, bool drip) : m_fd(connectTo(port))
    {
        if (drip && m_fd >= 0)
            m_thread = std::thread([this] {
                Hello h;
                h.extensions = extensionsBlock(kRenegInfo);
                Bytes body = helloBody(h);
                Bytes recs = helloRecords(body, body.size());
                for (unsigned char b : recs) {
                    if (m_stop || ::send(m_fd, &b, 1, MSG_NOSIGNAL) != 1)
                        return;
                    for (int i = 0; i < 20 && !m_stop; ++i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            });
    }
    ~SlowClient()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd;
    std::atomic<bool> m_stop{ false };
    std::thread m_thread;
};

// An honest client of the library: connects with TLS, sends "ping" and
// reads the echo; ms is the time from the start to the finished handshake.
struct HonestClient {
    void run(int port)
    {
        th = std::thread([this, port] {
            auto t0 = std::chrono::steady_clock::now();
            VnSocket c;
            c.put_RequireSslCertVerify(false);
            c.put_MaxReadIdleMs(10000);
            connected = c.Connect("127.0.0.1", port, true, 15000);
            ms = msSince(t0);
            if (connected && c.SendString("ping")) {
                VnString got;
                if (c.ReceiveString(got))
                    echo = got.getString();
            }
            else {
                error = c.lastErrorText();
            }
        });
    }
    void join()
    {
        if (th.joinable())
            th.join();
    }
    ~HonestClient() { join(); }
    std::thread th;
    bool connected = false;
    long long ms = 0;
    std::string echo, error;
};

void echoOnce(VnSocket& s)
{
    VnString in;
    if (s.ReceiveString(in))
        s.SendString(in.getString());
}

const char* const kLimitLine =
    "The client did not complete the TLS handshake within the server's handshake time limit.";

}  // namespace

TEST_F(ServerHostile, ASilentOrDrippingClientHoldsTheAcceptOnlyForTheHandshakeLimit)
{
    for (bool drip : { false, true }) {
        SCOPED_TRACE(drip ? "dripping" : "silent");
        VnCert cert;
        ASSERT_TRUE(loadServerCert(cert)) << cert.lastErrorText();
        VnSocket listener;
        ASSERT_TRUE(listener.InitSslServer(cert)) << listener.lastErrorText();
        EXPECT_EQ(listener.get_ServerHandshakeTimeoutMs(), 30000);
        listener.put_ServerHandshakeTimeoutMs(1500);
        ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
        SlowClient slow(listener.get_ListenPort(), drip);
        ASSERT_TRUE(slow.ok());
        HonestClient honest;
        honest.run(listener.get_ListenPort());
        // maxWaitMs 0 waits for a connection as long as it takes; the
        // handshake has its own limit.
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<VnSocket> first(listener.AcceptNextConnection(0));
        long long firstMs = msSince(t0);
        EXPECT_EQ(first, nullptr) << "the slow client never completes a handshake";
        EXPECT_NE(std::string(listener.lastErrorText()).find(kLimitLine), std::string::npos)
            << listener.lastErrorText();
        EXPECT_GE(firstMs, 1400);
        EXPECT_LT(firstMs, 2500);
        std::unique_ptr<VnSocket> next(listener.AcceptNextConnection(0));
        ASSERT_TRUE(next) << listener.lastErrorText();
        echoOnce(*next);
        honest.join();
        EXPECT_TRUE(honest.connected) << honest.error;
        EXPECT_LE(honest.ms, 1500 + 1000);
        EXPECT_EQ(honest.echo, "ping");
    }
}

TEST_F(ServerHostile, HandshakesOnWorkerThreadsAfterAPlainAccept)
{
    VnCert cert;
    ASSERT_TRUE(loadServerCert(cert)) << cert.lastErrorText();
    VnSocket listener;
    ASSERT_TRUE(listener.AddSslAcceptableClientCaDn("C=US, O=Vorn Test, CN=Vorn Test Root CA"));
    ASSERT_TRUE(listener.InitSslServer(cert)) << listener.lastErrorText();
    listener.put_Ssl(false);
    listener.put_SslAllowedCiphers("aes128");
    listener.put_ServerHandshakeTimeoutMs(2000);
    ASSERT_TRUE(listener.BindAndListen(0, 20)) << listener.lastErrorText();
    int port = listener.get_ListenPort();
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 10; ++i)
        slow.emplace_back(new SlowClient(port, false));
    slow.emplace_back(new SlowClient(port, true));
    HonestClient honest;
    honest.run(port);

    struct Result {
        bool ok = false;
        long long ms = 0;
        std::string log, suite;
        int limitMs = 0;
        int numCas = 0;
    };
    std::vector<Result> results(12);
    std::vector<std::thread> workers;
    for (int i = 0; i < 12; ++i) {
        VnSocket* a = listener.AcceptNextConnection(5000);
        ASSERT_TRUE(a) << listener.lastErrorText();
        EXPECT_FALSE(a->get_Ssl());
        workers.emplace_back([a, &results, i] {
            std::unique_ptr<VnSocket> s(a);
            Result& r = results[(size_t)i];
            r.limitMs = s->get_ServerHandshakeTimeoutMs();
            r.numCas = s->get_NumSslAcceptableClientCAs();
            auto t0 = std::chrono::steady_clock::now();
            r.ok = s->ConvertToSsl();
            r.ms = msSince(t0);
            r.log = s->lastErrorText();
            r.suite = s->tlsCipherSuite();
            if (r.ok)
                echoOnce(*s);
        });
    }
    honest.join();
    for (std::thread& w : workers)
        w.join();
    EXPECT_TRUE(honest.connected) << honest.error;
    EXPECT_LT(honest.ms, 1500) << "the honest client waited for the slow ones";
    EXPECT_EQ(honest.echo, "ping");
    int served = 0;
    for (const Result& r : results) {
        EXPECT_EQ(r.limitMs, 2000);
        EXPECT_EQ(r.numCas, 1);
        if (r.ok) {
            ++served;
            EXPECT_EQ(r.suite, "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256");
            continue;
        }
        EXPECT_NE(r.log.find(kLimitLine), std::string::npos) << r.log;
        EXPECT_GE(r.ms, 1900);
        EXPECT_LT(r.ms, 3000);
    }
    EXPECT_EQ(served, 1);
}

TEST_F(ServerHostile, TheBackgroundAcceptHandsOnTheServerSetupToo)
{
    VnCert cert;
    ASSERT_TRUE(loadServerCert(cert)) << cert.lastErrorText();
    VnSocket listener;
    ASSERT_TRUE(listener.InitSslServer(cert)) << listener.lastErrorText();
    listener.put_Ssl(false);
    listener.put_ServerHandshakeTimeoutMs(4000);
    ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
    ASSERT_TRUE(listener.AsyncAcceptStart(5000)) << listener.lastErrorText();
    HonestClient honest;
    honest.run(listener.get_ListenPort());
    auto t0 = std::chrono::steady_clock::now();
    while (!listener.get_AsyncAcceptFinished() && msSince(t0) < 8000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(listener.get_AsyncAcceptSuccess()) << listener.asyncAcceptLog();
    std::unique_ptr<VnSocket> a(listener.AsyncAcceptSocket());
    ASSERT_TRUE(a);
    EXPECT_EQ(a->get_ServerHandshakeTimeoutMs(), 4000);
    ASSERT_TRUE(a->ConvertToSsl()) << a->lastErrorText();
    echoOnce(*a);
    honest.join();
    EXPECT_TRUE(honest.connected) << honest.error;
    EXPECT_EQ(honest.echo, "ping");
}

TEST_F(ServerHostile, ConvertToSslWithoutAServerSetupFails)
{
    VnSocket listener;
    ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
    HonestClient honest;
    honest.run(listener.get_ListenPort());
    std::unique_ptr<VnSocket> a(listener.AcceptNextConnection(5000));
    ASSERT_TRUE(a) << listener.lastErrorText();
    EXPECT_FALSE(a->ConvertToSsl());
    EXPECT_NE(std::string(a->lastErrorText()).find("No server certificate has been specified."), std::string::npos)
        << a->lastErrorText();
    a->Close(100);
    honest.join();
    EXPECT_FALSE(honest.connected);
}

namespace {

struct VerifyCase {
    const char* name;
    int hashByte;
    const char* fault;  // what tls_cv_client.py spoils
    const char* clientSays;
    const char* serverSays;
};

const VerifyCase kVerifies[] = {
    // The request lists SHA-256, SHA-384 and SHA-512, never MD5 or SHA-1
    // (RFC 9155).
    { "Md5", 1, "", "ALERT 2 47", "The CertificateVerify uses a signature algorithm the CertificateRequest did not list." },
    { "Sha1", 2, "", "ALERT 2 47", "The CertificateVerify uses a signature algorithm the CertificateRequest did not list." },
    { "Sha224", 3, "", "ALERT 2 47",
      "The CertificateVerify uses a signature algorithm the CertificateRequest did not list." },
    { "Sha256", 4, "", "ECHO ping", nullptr },
    { "Sha384", 5, "", "ECHO ping", nullptr },
    { "Sha512", 6, "", "ECHO ping", nullptr },
    // A signature or a Finished that does not verify: decrypt_error.
    { "Sha256SignatureDoesNotVerify", 4, "signature", "ALERT 2 51", "CertificateVerify signature is invalid." },
    { "Sha384SignatureDoesNotVerify", 5, "signature", "ALERT 2 51", "CertificateVerify signature is invalid." },
    { "FinishedDoesNotVerify", 4, "finished", "ALERT 2 51", "Verify data in client FINISHED message is invalid." },
};

class CertificateVerifyHash : public ServerHostile, public ::testing::WithParamInterface<VerifyCase> {};

}  // namespace

TEST_P(CertificateVerifyHash, OnlyWhatTheRequestListed)
{
    const VerifyCase& c = GetParam();
    ServerRun run;
    ASSERT_TRUE(run.listen("TLS 1.2", "", 8000, { "C=US, O=Vorn Test, CN=Vorn Test Root CA" })) << run.log.text;
    run.acceptAsync(8000, true);
    bool ok = false;
    std::string out = vorntest::runCommand("/usr/bin/python3 '" VORN_SOURCE_DIR "/tests/tls/peers/tls_cv_client.py' " +
                                               std::to_string(run.srv.port) + " '" +
                                               vorntest::TestPki::path("client-chain.pem") + "' '" +
                                               vorntest::TestPki::path("client.key") + "' " +
                                               std::to_string(c.hashByte) + " '" + c.fault + "' 2>&1",
                                           &ok);
    run.join();
    EXPECT_NE(out.find(c.clientSays), std::string::npos) << out << run.log.text;
    if (c.serverSays) {
        EXPECT_EQ(run.conn, nullptr);
        EXPECT_NE(run.log.text.find(std::string("E:") + c.serverSays), std::string::npos) << run.log.text;
    }
    else {
        ASSERT_NE(run.conn, nullptr) << run.log.text;
        EXPECT_EQ(run.conn->get_NumReceivedClientCerts(run.log), 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Hashes, CertificateVerifyHash, ::testing::ValuesIn(kVerifies),
                         [](const ::testing::TestParamInfo<VerifyCase>& i) { return std::string(i.param.name); });

namespace {

struct SClientCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> cas;
    bool trustOtherCa;
    int clientCerts;  // -1: refused
    const char* serverSays;
    const char* clientSays;
    const char* serverAdvises = nullptr;  // an information line of the server's log
};

const char* const kRootDn = "C=US, O=Vorn Test, CN=Vorn Test Root CA";
const char* const kOtherDn = "C=US, O=Vorn Other, CN=Vorn Other Root CA";

std::vector<std::string> withCert(std::vector<std::string> a, const char* cert, const char* key, const char* chain)
{
    a.insert(a.end(), { "-cert", vorntest::TestPki::path(cert), "-key", vorntest::TestPki::path(key) });
    if (chain)
        a.insert(a.end(), { "-cert_chain", vorntest::TestPki::path(chain) });
    return a;
}

const std::vector<std::string> kTls12 = { "-tls1_2", "-cipher", "AES128-SHA256" };
const std::vector<std::string> kTls10 = { "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0" };

const SClientCase kSClients[] = {
    { "Tls12ListedCa", withCert(kTls12, "client.pem", "client.key", "int.pem"), { kRootDn }, false, 2, nullptr,
      "hello from the server" },
    { "Tls10ListedCa", withCert(kTls10, "client.pem", "client.key", "int.pem"), { kRootDn }, false, 2, nullptr,
      "hello from the server" },
    { "Tls12NoCertificate", kTls12, { kRootDn }, false, 0, nullptr, "hello from the server" },
    { "Tls10NoCertificate", kTls10, { kRootDn }, false, 0, nullptr, "hello from the server" },
    { "ServerAuthOnlyCertificate", withCert(kTls12, "serveronly.pem", "serveronly.key", "int.pem"), { kRootDn },
      false, -1, "The client certificate is not for client use: its extendedKeyUsage does not include clientAuth.",
      "SSL alert number 42" },
    { "TrustedCaNotListed", withCert(kTls12, "otherclient.pem", "otherclient.key", nullptr), { kRootDn }, true, -1,
      "The client certificate does not chain to a CA named by AddSslAcceptableClientCaDn.", "SSL alert number 48" },
    { "TrustedCaListed", withCert(kTls12, "otherclient.pem", "otherclient.key", nullptr), { kRootDn, kOtherDn },
      true, 1, nullptr, "hello from the server" },
    { "ListedCaNotTrusted", withCert(kTls12, "otherclient.pem", "otherclient.key", nullptr), { kRootDn, kOtherDn },
      false, -1, "Unable to build certificate chain to root.", "SSL alert number 42",
      "To accept client certificates of a private CA, activate the CA's root certificate with VnTrustedRoots." },
    { "FallbackScsvBelowTls12", { "-tls1", "-cipher", "AES128-SHA:@SECLEVEL=0", "-fallback_scsv" }, {}, false, -1,
      "The client signals a fallback to a version below the highest the server supports.",
      "SSL alert number 86" },
    { "FallbackScsvAtTls12", { "-tls1_2", "-fallback_scsv" }, {}, false, -1,
      "The client signals a fallback to a version below the highest the server supports.",
      "SSL alert number 86" },
    { "Tls13ListedCa", withCert({ "-tls1_3" }, "client.pem", "client.key", "int.pem"), { kRootDn }, false, 2,
      nullptr, "hello from the server" },
    { "Tls13NoCertificate", { "-tls1_3" }, { kRootDn }, false, 0, nullptr, "hello from the server" },
    // Client keys of each kind, in both versions.
    { "Tls13EcdsaCertificate", withCert({ "-tls1_3" }, "ecclient.pem", "ecclient.key", "int.pem"), { kRootDn }, false,
      2, nullptr, "hello from the server" },
    { "Tls13Ed25519Certificate", withCert({ "-tls1_3" }, "edclient.pem", "edclient.key", "int.pem"), { kRootDn },
      false, 2, nullptr, "hello from the server" },
    { "Tls12EcdsaCertificate", withCert({ "-tls1_2" }, "ecclient.pem", "ecclient.key", "int.pem"), { kRootDn }, false,
      2, nullptr, "hello from the server" },
    { "Tls12Ed25519Certificate", withCert({ "-tls1_2" }, "edclient.pem", "edclient.key", "int.pem"), { kRootDn },
      false, 2, nullptr, "hello from the server" },
    { "Tls13ServerAuthOnlyCertificate", withCert({ "-tls1_3" }, "serveronly.pem", "serveronly.key", "int.pem"),
      { kRootDn }, false, -1,
      "The client certificate is not for client use: its extendedKeyUsage does not include clientAuth.",
      "SSL alert number 42" },
    { "Tls13TrustedCaNotListed", withCert({ "-tls1_3" }, "otherclient.pem", "otherclient.key", nullptr),
      { kRootDn }, true, -1, "The client certificate does not chain to a CA named by AddSslAcceptableClientCaDn.",
      "SSL alert number 48" },
};

class SClientPeers : public ServerHostile, public ::testing::WithParamInterface<SClientCase> {};

}  // namespace

TEST_P(SClientPeers, ClientCertificatesAndFallback)
{
    const SClientCase& c = GetParam();
    if (c.trustOtherCa)
        trust("otherca.pem");
    ServerRun run;
    ASSERT_TRUE(run.listen("", "", 8000, c.cas)) << run.log.text;
    std::vector<std::string> argv = { "openssl", "s_client", "-connect", "127.0.0.1:" + std::to_string(run.srv.port),
                                      "-CAfile", vorntest::TestPki::path("ca.pem"), "-ign_eof" };
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ServerProcess client;
    ASSERT_TRUE(client.start(argv));
    SocketParams sp(nullptr);
    Socket2* conn = run.srv.accept(8000, sp, run.log);
    if (c.clientCerts < 0) {
        EXPECT_EQ(conn, nullptr);
        EXPECT_NE(run.log.text.find(std::string("E:") + c.serverSays), std::string::npos) << run.log.text;
        if (c.serverAdvises) {
            EXPECT_NE(run.log.text.find(std::string("I:") + c.serverAdvises), std::string::npos) << run.log.text;
        }
    }
    else {
        ASSERT_NE(conn, nullptr) << run.log.text << client.output();
        EXPECT_EQ(conn->get_NumReceivedClientCerts(run.log), c.clientCerts);
        StringBuffer hello("hello from the server\n");
        EXPECT_TRUE(conn->SendString(hello, 0, 3000, run.log, sp));
        conn->sockClose(true, true, 500, run.log, nullptr);
        conn->decRefCount();
    }
    ASSERT_TRUE(waitForExit(client, 8000));
    EXPECT_NE(client.output().find(c.clientSays), std::string::npos) << client.output();
}

INSTANTIATE_TEST_SUITE_P(Peers, SClientPeers, ::testing::ValuesIn(kSClients),
                         [](const ::testing::TestParamInfo<SClientCase>& i) { return std::string(i.param.name); });

TEST_F(ServerHostile, CurlAndPythonSslGetThrough)
{
    struct Case {
        const char* name;
        std::string command;
        const char* says;
    };
    const std::string ca = vorntest::TestPki::path("ca.pem");
    for (int i = 0; i < 2; ++i) {
        ServerRun run;
        ASSERT_TRUE(run.listen("", "")) << run.log.text;
        std::string port = std::to_string(run.srv.port);
        Case c = i == 0 ? Case{ "curl",
                                "curl -sS --max-time 10 --cacert '" + ca + "' --resolve localhost:" + port +
                                    ":127.0.0.1 https://localhost:" + port + "/",
                                "hello over https" }
                        : Case{ "python-ssl",
                                "/usr/bin/python3 -c \"import socket,ssl\n"
                                "ctx=ssl.create_default_context(cafile='" + ca + "')\n"
                                "ctx.set_ciphers('DEFAULT')\n"
                                "s=ctx.wrap_socket(socket.create_connection(('127.0.0.1'," + port +
                                    ")),server_hostname='localhost')\n"
                                "s.sendall(b'GET / HTTP/1.0\\r\\n\\r\\n')\n"
                                "print(s.version(),s.recv(4096).decode())\"",
                                "hello over https" };
        SCOPED_TRACE(c.name);
        std::thread server([&run] {
            SocketParams sp(nullptr);
            run.conn = run.srv.accept(8000, sp, run.log);
            if (!run.conn)
                return;
            DataBuffer in;
            run.conn->receiveBytes2(in, 65536, 5000, sp, run.log);
            StringBuffer reply("HTTP/1.0 200 OK\r\nContent-Length: 16\r\n\r\nhello over https");
            run.conn->SendString(reply, 0, 3000, run.log, sp);
            run.conn->sockClose(true, true, 500, run.log, nullptr);
        });
        std::string out = vorntest::runCommand(c.command + " 2>&1");
        server.join();
        EXPECT_NE(out.find(c.says), std::string::npos) << out << run.log.text;
        EXPECT_NE(run.conn, nullptr) << run.log.text;
    }
}
