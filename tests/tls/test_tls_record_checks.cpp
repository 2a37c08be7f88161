// The checks a received record must pass, with forged records: a CBC record
// with bad padding and one with a bad MAC fail alike (bad_record_mac, the
// same log lines) in every version, SSL 3.0 leaves the padding bytes free
// but not their number (less than a block), and a record longer than 2^14
// + 2048 bytes or a plaintext longer than 2^14 bytes gets record_overflow;
// after the handshake a ChangeCipherSpec gets unexpected_message and a
// client's new ClientHello the warning no_renegotiation, after which data
// flows on. Between two engines on a socket pair, and against the
// library's own TLS server with the records sent by a client of the
// library that was given the means to spoil them.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "RecordingLog.h"
#include "TlsEnginePair.h"
#include "TlsPeers.h"
#include "core/DataBuffer.h"
#include "net/SocketParams.h"
#include "tls/SChannelVorn.h"

using namespace vorn_test;

namespace {

// The error lines of a log, in order.
std::string errorLines(const std::string& text)
{
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(pos, 2, "E:") == 0)
            out += text.substr(pos, end - pos + 1);
        pos = end + 1;
    }
    return out;
}

std::vector<unsigned char> pattern(unsigned n)
{
    std::vector<unsigned char> v(n);
    for (unsigned i = 0; i < n; ++i)
        v[i] = (unsigned char)(i * 13 + 7);
    return v;
}

struct Outcome {
    bool received = false;      // the reader took the record
    std::string readerErrors;   // its error lines
    std::string alertSeen;      // what the writer's side logged of the answer
};

// Client a writes the forged record, server b reads it; then a reads
// what b answered.
Outcome throughEngines(uint32_t minor, unsigned char suite, Spoil spoil, bool longestPadding, unsigned len)
{
    EnginePair p;
    RecordingLog log;
    Outcome o;
    if (!p.installKeys(minor, suite, log))
        return o;
    DataBuffer rec;
    forgeCbcRecord(p.client, 23, pattern(len), spoil, longestPadding, rec, log);
    p.inject(rec.getData2(), rec.getSize());
    SocketParams sp(nullptr);
    RecordingLog readerLog;
    DataBuffer got;
    o.received = p.server.receiveApplicationData(p.b, got, 1000, sp, readerLog) &&
                 got.equals2(pattern(len).data(), len);
    o.readerErrors = errorLines(readerLog.text);
    if (!o.received) {
        RecordingLog writerLog;
        TlsIncomingSummary sum;
        p.client.readIncomingMessages(p.a, 1000, sp, sum, writerLog);
        o.alertSeen = writerLog.text;
    }
    return o;
}

struct CbcCase {
    const char* name;
    uint32_t minor;
    unsigned char suite;
};

const CbcCase kCbcCases[] = {
    { "Ssl3_3Des", 0, 0x0A },        { "Ssl3_Aes128", 0, 0x2F },         { "Tls10_Aes128", 1, 0x2F },
    { "Tls10_3Des", 1, 0x0A },       { "Tls11_Aes256", 2, 0x35 },        { "Tls12_Aes128Sha", 3, 0x2F },
    { "Tls12_Aes128Sha256", 3, 0x3C }, { "Tls12_Aes256Sha256", 3, 0x3D },
};

class CbcRecords : public ::testing::TestWithParam<CbcCase> {};

}  // namespace

TEST_P(CbcRecords, BadPaddingAndBadMacFailAlike)
{
    const CbcCase& c = GetParam();
    // Untouched records pass with either padding.
    for (bool longest : { false, true }) {
        Outcome ok = throughEngines(c.minor, c.suite, Spoil::Nothing, longest, 300);
        EXPECT_TRUE(ok.received) << longest << ok.readerErrors;
    }
    Outcome mac = throughEngines(c.minor, c.suite, Spoil::Mac, true, 300);
    EXPECT_FALSE(mac.received);
    EXPECT_NE(mac.readerErrors.find("E:Invalid MAC\n"), std::string::npos) << mac.readerErrors;
    EXPECT_NE(mac.alertSeen.find("D:descrip=bad record mac"), std::string::npos) << mac.alertSeen;

    Outcome length = throughEngines(c.minor, c.suite, Spoil::PadLength, false, 40);
    EXPECT_FALSE(length.received);
    EXPECT_EQ(length.readerErrors, mac.readerErrors) << "a padding length past the data";
    EXPECT_NE(length.alertSeen.find("D:descrip=bad record mac"), std::string::npos);

    Outcome padding = throughEngines(c.minor, c.suite, Spoil::PaddingByte, true, 300);
    Outcome overABlock = throughEngines(c.minor, c.suite, Spoil::PadOverABlock, false, 300);
    if (c.minor == 0) {
        // SSL 3.0 fixes the padding's length below a block, not its bytes.
        EXPECT_TRUE(padding.received) << padding.readerErrors;
        EXPECT_FALSE(overABlock.received);
        EXPECT_EQ(overABlock.readerErrors, mac.readerErrors) << "long padding must read like a bad MAC";
        EXPECT_NE(overABlock.alertSeen.find("D:descrip=bad record mac"), std::string::npos);
    }
    else {
        EXPECT_FALSE(padding.received);
        EXPECT_EQ(padding.readerErrors, mac.readerErrors) << "bad padding must read like a bad MAC";
        EXPECT_NE(padding.alertSeen.find("D:descrip=bad record mac"), std::string::npos);
        EXPECT_TRUE(overABlock.received) << overABlock.readerErrors;
    }
}

TEST_P(CbcRecords, EveryLengthOfDataAndPaddingIsAccepted)
{
    // The MAC is found wherever the padding puts it.
    const CbcCase& c = GetParam();
    EnginePair p;
    RecordingLog log;
    ASSERT_TRUE(p.installKeys(c.minor, c.suite, log)) << log.text;
    SocketParams sp(nullptr);
    for (unsigned n = 1; n <= 300; n += (n < 40 ? 1 : 37)) {
        for (bool longest : { false, true }) {
            DataBuffer rec;
            std::vector<unsigned char> data = pattern(n);
            forgeCbcRecord(p.client, 23, data, Spoil::Nothing, longest, rec, log);
            ASSERT_TRUE(p.inject(rec.getData2(), rec.getSize()));
            DataBuffer got;
            ASSERT_TRUE(p.server.receiveApplicationData(p.b, got, 1000, sp, log)) << n << " " << longest << log.text;
            EXPECT_TRUE(got.equals2(data.data(), n)) << n << " " << longest;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Suites, CbcRecords, ::testing::ValuesIn(kCbcCases),
                         [](const ::testing::TestParamInfo<CbcCase>& i) { return std::string(i.param.name); });

TEST(RecordOverflow, LongRecordsAndLongPlaintextsAreRefused)
{
    struct Case {
        const char* name;
        uint32_t minor;
        unsigned char suite;  // 0: no protection
        unsigned headerLen;   // forged length field; 0: a real record of plainLen bytes
        unsigned plainLen;
        bool ok;
        const char* logLine;
    } cases[] = {
        { "Plain16384", 3, 0, 0, 16384, true, "" },
        { "Plain16385", 3, 0, 0, 16385, false, "E:TLS record plaintext longer than 2^14 bytes." },
        { "Aes16384", 3, 0x3C, 0, 16384, true, "" },
        { "Aes16385", 3, 0x3C, 0, 16385, false, "E:TLS record plaintext longer than 2^14 bytes." },
        { "Rc4_16385", 1, 0x05, 0, 16385, false, "E:TLS record plaintext longer than 2^14 bytes." },
        { "Header18433", 3, 0, 18433, 0, false, "E:TLS record longer than 2^14 + 2048 bytes." },
        { "HeaderTopBit", 3, 0, 0x8005, 0, false, "E:TLS record longer than 2^14 + 2048 bytes." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePair p;
        RecordingLog log;
        if (c.suite) {
            ASSERT_TRUE(p.installKeys(c.minor, c.suite, log)) << log.text;
        }
        else {
            p.client.m_majorVersion = p.server.m_majorVersion = 3;
            p.client.m_minorVersion = p.server.m_minorVersion = c.minor;
            p.server.m_sessionEstablished = true;
        }
        DataBuffer rec;
        std::vector<unsigned char> data = pattern(c.plainLen);
        if (c.headerLen) {
            unsigned char hdr[5] = { 23, 3, 3, (unsigned char)(c.headerLen >> 8), (unsigned char)c.headerLen };
            rec.append(hdr, 5);
            rec.appendCharN(0, 64);
        }
        else {
            DataBuffer work;
            uint32_t len = c.plainLen;
            const unsigned char* out = p.client.encryptFragment(23, 3, c.minor, data.data(), len, work, log);
            ASSERT_TRUE(out);
            unsigned char hdr[5] = { 23, 3, (unsigned char)c.minor, (unsigned char)(len >> 8), (unsigned char)len };
            rec.append(hdr, 5);
            rec.append(out, len);
        }
        ASSERT_TRUE(p.inject(rec.getData2(), rec.getSize()));
        SocketParams sp(nullptr);
        RecordingLog readerLog;
        TlsRawRecord got;
        bool ok = p.server.readTlsRecord(p.b, 1000, sp, readerLog, got);
        EXPECT_EQ(ok, c.ok) << readerLog.text.substr(0, 3000);
        if (!c.ok) {
            EXPECT_NE(readerLog.text.find(c.logLine), std::string::npos) << readerLog.text.substr(0, 3000);
            RecordingLog writerLog;
            TlsIncomingSummary sum;
            p.client.readIncomingMessages(p.a, 1000, sp, sum, writerLog);
            EXPECT_NE(writerLog.text.find("D:descrip=record overflow"), std::string::npos) << writerLog.text;
        }
    }
}

namespace {

// A client of the library connected to the library's server; the server's
// side reads in a thread of its own.
class LibServerSession : public ::testing::Test {
protected:
    // The version both sides speak.
    virtual const char* protocol() const { return "TLS 1.2"; }
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        RecordingLog log;
        XString v;
        v.setFromUtf8(protocol());
        srv.opts->put_SslProtocol(v);
        // The records these cases spoil are CBC ones.
        XString cbc;
        cbc.setFromUtf8("aes128-cbc");
        srv.opts->put_SslAllowedCiphers(cbc);
        ASSERT_TRUE(srv.listen("server.pfx", log)) << log.text;
        opts->put_RequireSslCertVerify(false);
        opts->put_SslProtocol(v);
        ASSERT_TRUE(connect());
    }
    void TearDown() override
    {
        if (conn)
            conn->decRefCount();
        conn = nullptr;
    }
    // A new session between the client and the server.
    bool connect()
    {
        TearDown();
        client.scCloseSocket(clientLog);
        std::thread acceptor([this] {
            SocketParams sp(nullptr);
            conn = srv.accept(5000, sp, serverLog);
        });
        SocketParams sp(nullptr);
        bool ok = client.connectImplicitSsl("127.0.0.1", srv.port, *opts, 5000, sp, clientLog);
        acceptor.join();
        EXPECT_TRUE(ok) << clientLog.text;
        EXPECT_NE(conn, nullptr) << serverLog.text;
        return ok && conn && client.protocol().m_writeParams->m_blockCipher;
    }
    // The record of type and data under the client's write keys.
    DataBuffer protectedRecord(unsigned char type, const std::vector<unsigned char>& data)
    {
        RecordingLog log;
        DataBuffer work, rec;
        uint32_t len = (uint32_t)data.size();
        TlsProtocol& w = client.protocol();
        const unsigned char* out = w.encryptFragment(type, 3, w.m_minorVersion, data.data(), len, work, log);
        EXPECT_TRUE(out) << log.text;
        if (!out)
            return rec;
        TlsProtocol::incrementSeqNum(w.m_writeSeqNum);
        unsigned char hdr[5] = { type, 3, (unsigned char)w.m_minorVersion, (unsigned char)(len >> 8),
                                 (unsigned char)len };
        rec.append(hdr, 5);
        rec.append(out, len);
        return rec;
    }
    // Sends the bytes under the client's TLS; the server tries one receive.
    // Returns the server's log of it and what the client then read.
    bool sendRaw(const DataBuffer& bytes, std::string& serverErrors, std::string& clientAnswer)
    {
        SocketParams sp(nullptr);
        RecordingLog log;
        if (!client.endpoint().SendBytes(bytes, 4096, 2000, log, sp))
            return false;
        RecordingLog slog;
        DataBuffer got;
        SocketParams ssp(nullptr);
        bool received = conn->receiveBytes2(got, 65536, 2000, ssp, slog);
        serverErrors = errorLines(slog.text);
        RecordingLog clog;
        DataBuffer back;
        bool end = false;
        client.scReceiveBytes(back, 2000, sp, clog, end);
        clientAnswer = clog.text;
        return received;
    }
    // A record of len bytes with the spoil, and then one with a bad MAC in
    // a new session: both get bad_record_mac and leave the same lines.
    void failsLikeABadMac(Spoil spoil, unsigned len, bool longestPadding)
    {
        std::string errors[2];
        const Spoil spoils[2] = { spoil, Spoil::Mac };
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            // The first failure ended the session.
            if (i == 1) {
                ASSERT_TRUE(connect());
            }
            RecordingLog log;
            DataBuffer rec;
            forgeCbcRecord(client.protocol(), 23, pattern(len), spoils[i], longestPadding, rec, log);
            std::string answer;
            EXPECT_FALSE(sendRaw(rec, errors[i], answer));
            EXPECT_NE(answer.find("D:level=fatal\nD:descrip=bad record mac"), std::string::npos) << answer;
        }
        EXPECT_NE(errors[1].find("E:Invalid MAC\n"), std::string::npos) << errors[1];
        EXPECT_EQ(errors[0], errors[1]);
    }
    LibTlsServer srv;
    Socket2* conn = nullptr;
    RecordingLog serverLog, clientLog;
    SChannelVorn client;
    Opts<_clsTls> opts;
};

}  // namespace

TEST_F(LibServerSession, SixteenKibRecordsWithBadPaddingOrBadMacFailAlike)
{
    failsLikeABadMac(Spoil::PaddingByte, 16384 - 256, true);
}

TEST_F(LibServerSession, AnOverLongRecordGetsRecordOverflow)
{
    DataBuffer rec;
    unsigned char hdr[5] = { 23, 3, 3, 0x48, 0x01 };  // 18433
    rec.append(hdr, 5);
    rec.appendCharN(0, 16);
    std::string errors, answer;
    EXPECT_FALSE(sendRaw(rec, errors, answer));
    EXPECT_NE(errors.find("E:TLS record longer than 2^14 + 2048 bytes."), std::string::npos) << errors;
    EXPECT_NE(answer.find("D:descrip=record overflow"), std::string::npos) << answer;
}

TEST_F(LibServerSession, AProtectedPlaintextOfMoreThan16KibGetsRecordOverflow)
{
    DataBuffer rec = protectedRecord(23, pattern(16385));
    std::string errors, answer;
    EXPECT_FALSE(sendRaw(rec, errors, answer));
    EXPECT_NE(errors.find("E:TLS record plaintext longer than 2^14 bytes."), std::string::npos) << errors;
    EXPECT_NE(answer.find("D:descrip=record overflow"), std::string::npos) << answer;
}

TEST_F(LibServerSession, AChangeCipherSpecAfterTheHandshakeGetsUnexpectedMessage)
{
    DataBuffer rec = protectedRecord(20, { 1 });
    std::string errors, answer;
    EXPECT_FALSE(sendRaw(rec, errors, answer));
    EXPECT_NE(errors.find("E:Received ChangeCipherSpec outside a handshake."), std::string::npos) << errors;
    EXPECT_NE(answer.find("D:level=fatal\nD:descrip=unexpected message"), std::string::npos) << answer;
}

TEST_F(LibServerSession, ARenegotiatingClientHelloGetsNoRenegotiationAndDataFlowsOn)
{
    // A ClientHello as a client sends it to renegotiate: renegotiation_info
    // with the client's verify data.
    std::vector<unsigned char> body = { 3, 3 };
    body.resize(2 + 32, 0x42);
    body.insert(body.end(), { 0, 0, 2, 0, 0x2F, 1, 0 });
    const DataBuffer& vd = client.protocol().m_clientVerifyData;
    ASSERT_EQ(vd.getSize(), 12u);
    unsigned n = vd.getSize();
    body.insert(body.end(), { 0, (unsigned char)(n + 5), 0xFF, 0x01, 0, (unsigned char)(n + 1), (unsigned char)n });
    body.insert(body.end(), vd.getData2(), vd.getData2() + n);
    std::vector<unsigned char> hello = { 1, 0, 0, (unsigned char)body.size() };
    hello.insert(hello.end(), body.begin(), body.end());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(client.endpoint().SendBytes(protectedRecord(22, hello), 4096, 2000, log, sp));
        ASSERT_TRUE(client.scSendBytes((const unsigned char*)"ping", 4, 2000, log, sp)) << log.text;
        RecordingLog slog;
        DataBuffer got;
        SocketParams ssp(nullptr);
        ASSERT_TRUE(conn->receiveBytes2(got, 65536, 2000, ssp, slog)) << slog.text;
        EXPECT_TRUE(got.equals2("ping", 4));
        EXPECT_NE(slog.text.find("I:Declined the client's renegotiation: this server does not renegotiate."),
                  std::string::npos)
            << slog.text;
        EXPECT_EQ(slog.text.find("E:"), std::string::npos) << slog.text;
        StringBuffer pong("pong");
        ASSERT_TRUE(conn->SendString(pong, 0, 2000, slog, ssp));
        RecordingLog clog;
        DataBuffer back;
        bool end = false;
        EXPECT_TRUE(client.scReceiveBytes(back, 2000, sp, clog, end)) << clog.text;
        EXPECT_TRUE(back.equals2("pong", 4));
        EXPECT_NE(clog.text.find("D:level=warning\nD:descrip=no renegotiation"), std::string::npos) << clog.text;
    }
}

namespace {

class LibServerSsl3Session : public LibServerSession {
protected:
    const char* protocol() const override { return "SSL 3.0"; }
};

}  // namespace

TEST_F(LibServerSsl3Session, PaddingOfABlockOrMoreFailsAsABadMacDoes)
{
    ASSERT_EQ(client.protocol().m_minorVersion, 0u);
    // The shortest padding passes.
    {
        RecordingLog log;
        DataBuffer rec;
        forgeCbcRecord(client.protocol(), 23, pattern(300), Spoil::Nothing, false, rec, log);
        RecordingLog slog;
        SocketParams sp(nullptr);
        ASSERT_TRUE(client.endpoint().SendBytes(rec, 4096, 2000, log, sp));
        DataBuffer got;
        EXPECT_TRUE(conn->receiveBytes2(got, 65536, 2000, sp, slog)) << slog.text;
        EXPECT_TRUE(got.equals2(pattern(300).data(), 300));
    }
    failsLikeABadMac(Spoil::PadOverABlock, 300, false);
}
