// Updates of this side's own TLS 1.3 traffic keys once a key has carried
// its share of records, lowered here to a few: between two engines of the
// library, up to the end of the 64-bit sequence number; as client against
// openssl s_server and as server against s_client (OpenSSL 3.0, and 3.5
// from the Debian 13 root), each suite, where the peer's -msg trace shows
// every key carrying exactly its share, the last record a KeyUpdate that
// asks for none, and the data of both directions arrives whole. And TLS
// 1.2, which has no update: the connection ends before a sequence number
// wraps, on either side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "PeerFiles.h"
#include "PeerRoot.h"
#include "TlsEnginePair.h"
#include "TlsPeers.h"
#include "TrustedRootScope.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "tls/SChannelVorn.h"

using namespace vorn_test;

namespace {

const char kOwnUpdate[] = "I:The records under this side's key reached their limit: updating its traffic keys.";
const char kPeerUpdated[] = "I:The peer updated its traffic keys.";

size_t countLines(const RecordingLog& log, const std::string& line)
{
    return (size_t)std::count(log.lines.begin(), log.lines.end(), line);
}

void setSeq(unsigned char* seq, uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        seq[i] = (unsigned char)v;
}

// ---- two engines of the library ----

struct UpdateCase {
    const char* name;
    unsigned char suite;
    uint64_t limit;
    // The sequence number both directions start from.
    uint64_t start;
    int records;
    // KeyUpdates each direction sends, and its sequence number after.
    size_t updates;
    uint64_t seqAfter;
};

void PrintTo(const UpdateCase& c, std::ostream* os) { *os << c.name; }

const UpdateCase kUpdateCases[] = {
    // Two data records, then the KeyUpdate as the third under each key.
    { "Aes128Three", 0x01, 3, 0, 10, 4, 2 },
    { "Aes256Sha384Five", 0x02, 5, 0, 9, 2, 1 },
    { "ChaChaTwo", 0x03, 2, 0, 4, 3, 1 },
    // Below 2 the KeyUpdate still fits under the old key.
    { "LimitOneCountsAsTwo", 0x01, 1, 0, 4, 3, 1 },
    // The default limit from just before it.
    { "DefaultLimit", 0x01, TlsProtocol::kRecordsPerWriteKey, TlsProtocol::kRecordsPerWriteKey - 3, 4, 1, 2 },
    // The largest limit: the KeyUpdate takes the last number but one, and
    // nothing goes under the one whose successor wraps.
    { "AtTheEndOfTheSequence", 0x01, ~(uint64_t)0, ~(uint64_t)0 - 3, 5, 1, 3 },
};

class EngineUpdates : public ::testing::TestWithParam<UpdateCase> {};

}  // namespace

TEST_P(EngineUpdates, EachKeyCarriesItsShareAndTheReaderFollows)
{
    const UpdateCase& c = GetParam();
    EnginePair p;
    RecordingLog clog, slog;
    clog.m_verboseTls = slog.m_verboseTls = true;
    ASSERT_TRUE(p.installTls13Keys(c.suite, clog)) << clog.text;
    for (TlsProtocol* e : { &p.client, &p.server }) {
        e->m_recordsPerWriteKey = c.limit;
        setSeq(e->m_writeSeqNum, c.start);
        setSeq(e->m_readSeqNum, c.start);
    }
    SocketParams sp(nullptr);
    const uint64_t shown = c.limit < 2 ? 2 : c.limit;
    for (int i = 0; i < c.records; ++i) {
        SCOPED_TRACE(i);
        const std::string text = "record " + std::to_string(i) + std::string((size_t)i * 101, 'x');
        const unsigned char* d = (const unsigned char*)text.data();
        // One record each way: the client's to the server, then back.
        ASSERT_TRUE(p.client.sendApplicationData(d, (uint32_t)text.size(), p.a, 2000, sp, clog)) << clog.text;
        DataBuffer got;
        while (got.getSize() < text.size())
            ASSERT_TRUE(p.server.receiveApplicationData(p.b, got, 2000, sp, slog)) << slog.text;
        EXPECT_TRUE(got.equals2(d, (uint32_t)text.size()));
        ASSERT_TRUE(p.server.sendApplicationData(d, (uint32_t)text.size(), p.b, 2000, sp, slog)) << slog.text;
        DataBuffer back;
        while (back.getSize() < text.size())
            ASSERT_TRUE(p.client.receiveApplicationData(p.a, back, 2000, sp, clog)) << clog.text;
        EXPECT_TRUE(back.equals2(d, (uint32_t)text.size()));
        for (TlsProtocol* e : { &p.client, &p.server })
            EXPECT_LT(TlsProtocol::seqValue(e->m_writeSeqNum), shown);
    }
    for (auto* side : { &clog, &slog }) {
        EXPECT_EQ(countLines(*side, kOwnUpdate), c.updates) << side->text;
        EXPECT_EQ(countLines(*side, kPeerUpdated), c.updates) << side->text;
    }
    EXPECT_EQ(TlsProtocol::seqValue(p.client.m_writeSeqNum), c.seqAfter);
    EXPECT_EQ(TlsProtocol::seqValue(p.server.m_writeSeqNum), c.seqAfter);
    EXPECT_EQ(TlsProtocol::seqValue(p.server.m_readSeqNum), c.seqAfter);
    EXPECT_EQ(TlsProtocol::seqValue(p.client.m_readSeqNum), c.seqAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineUpdates, ::testing::ValuesIn(kUpdateCases),
                         [](const ::testing::TestParamInfo<UpdateCase>& i) { return std::string(i.param.name); });

namespace {

struct WrapCase {
    const char* name;
    unsigned char suite;
};

const WrapCase kWrapCases[] = { { "Tls12AesGcm", 0x9C }, { "Tls12AesCbc", 0x2F } };

void PrintTo(const WrapCase& c, std::ostream* os) { *os << c.name; }

class SequenceEnd : public ::testing::TestWithParam<WrapCase> {};

}  // namespace

// TLS 1.2 cannot move to a new key without a handshake: the last numbers
// are used, then the writer closes instead of wrapping.
TEST_P(SequenceEnd, TheWriterClosesBeforeItsNumberWraps)
{
    EnginePair p;
    RecordingLog clog, slog;
    ASSERT_TRUE(p.installKeys(3, GetParam().suite, clog)) << clog.text;
    setSeq(p.client.m_writeSeqNum, ~(uint64_t)0 - 2);
    setSeq(p.server.m_readSeqNum, ~(uint64_t)0 - 2);
    SocketParams sp(nullptr);
    for (const char* text : { "the third last", "the second last" }) {
        ASSERT_TRUE(p.client.sendApplicationData((const unsigned char*)text, (uint32_t)strlen(text), p.a, 2000, sp,
                                                 clog))
            << clog.text;
        DataBuffer got;
        ASSERT_TRUE(p.server.receiveApplicationData(p.b, got, 2000, sp, slog)) << slog.text;
        EXPECT_TRUE(got.equals2((const unsigned char*)text, (uint32_t)strlen(text)));
    }
    const char last[] = "under a number whose next wraps";
    EXPECT_FALSE(p.client.sendApplicationData((const unsigned char*)last, sizeof(last) - 1, p.a, 2000, sp, clog));
    EXPECT_TRUE(clog.has("E:This side's sequence number would wrap under its key: the connection is closed."))
        << clog.text;
    EXPECT_EQ(TlsProtocol::seqValue(p.client.m_writeSeqNum), ~(uint64_t)0);
    // Nothing of it went out: the server reads the end of the connection.
    DataBuffer got;
    EXPECT_FALSE(p.server.receiveApplicationData(p.b, got, 2000, sp, slog));
    EXPECT_EQ(got.getSize(), 0u);
}

// A peer that does not stop: the record that would come under the
// reader's last number is not read.
TEST_P(SequenceEnd, TheReaderRefusesTheRecordWhoseNumberWraps)
{
    EnginePair p;
    RecordingLog clog, slog;
    ASSERT_TRUE(p.installKeys(3, GetParam().suite, clog)) << clog.text;
    setSeq(p.client.m_writeSeqNum, ~(uint64_t)0 - 1);
    setSeq(p.server.m_readSeqNum, ~(uint64_t)0);
    const char msg[] = "one record too many";
    SocketParams sp(nullptr);
    ASSERT_TRUE(p.client.sendApplicationData((const unsigned char*)msg, sizeof(msg) - 1, p.a, 2000, sp, clog))
        << clog.text;
    DataBuffer got;
    EXPECT_FALSE(p.server.receiveApplicationData(p.b, got, 2000, sp, slog));
    EXPECT_EQ(got.getSize(), 0u);
    EXPECT_TRUE(slog.has("E:The peer's sequence number would wrap under its key: the connection is closed."))
        << slog.text;
}

INSTANTIATE_TEST_SUITE_P(Suites, SequenceEnd, ::testing::ValuesIn(kWrapCases),
                         [](const ::testing::TestParamInfo<WrapCase>& i) { return std::string(i.param.name); });

namespace {

// ---- real peers ----

// The records one side received after the other's Finished, from the
// receiver's -msg trace: how many each key of the sender carried (a key
// ends with its KeyUpdate) and the body of each KeyUpdate in hex.
struct TracedKeys {
    std::vector<size_t> completed;
    size_t current = 0;
    std::vector<std::string> updateBodies;
};

TracedKeys traceOfReceived(const std::string& trace)
{
    TracedKeys t;
    std::istringstream in(trace);
    std::string line;
    bool afterFinished = false;
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "<<< ") != 0)
            continue;
        bool handshake = line.find(", Handshake [") != std::string::npos;
        if (!afterFinished) {
            afterFinished = handshake && line.find("], Finished") != std::string::npos;
            continue;
        }
        if (line.find(", InnerContent [") != std::string::npos)
            ++t.current;
        else if (handshake && line.find("], KeyUpdate") != std::string::npos) {
            t.completed.push_back(t.current);
            t.current = 0;
            std::string body;
            if (std::getline(in, body)) {
                size_t b = body.find_first_not_of(' ');
                t.updateBodies.push_back(b == std::string::npos ? "" : body.substr(b));
            }
        }
    }
    return t;
}

struct PeerCase {
    const char* name;
    const char* suite;
    bool inRoot;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

const PeerCase kPeerCases[] = {
    { "Aes128Gcm", "TLS_AES_128_GCM_SHA256", false },
    { "Aes256GcmSha384", "TLS_AES_256_GCM_SHA384", false },
    { "ChaCha20Poly1305", "TLS_CHACHA20_POLY1305_SHA256", false },
    { "Aes128GcmOpenssl35", "TLS_AES_128_GCM_SHA256", true },
};

// The records each key of the library carries in these tests.
constexpr uint64_t kLimit = 3;

// count lines of text of lengths up to some thousands of bytes, the first
// numbered first; none is a command of s_server or s_client.
std::string textLines(int first, int count)
{
    std::string out;
    for (int i = first; i < first + count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        size_t n = (size_t)(i * 1237 % 7000) + 10;
        for (size_t j = 0; j < n; ++j)
            line += (char)('a' + (i + j) % 26);
        out += line + "\n";
    }
    return out;
}

// The traced keys: each completed one from the first the check covers
// carried exactly kLimit records, the last a KeyUpdate that asks for none,
// the current one fewer, and there were several.
void expectEveryKeyCarriedItsShare(const TracedKeys& t, size_t firstCovered, size_t librarysUpdates)
{
    EXPECT_GE(t.completed.size(), 3u);
    for (size_t i = firstCovered; i < t.completed.size(); ++i)
        EXPECT_EQ(t.completed[i], kLimit) << "key " << i;
    EXPECT_LT(t.current, kLimit);
    for (const std::string& b : t.updateBodies)
        EXPECT_EQ(b, "18 00 00 01 00");
    EXPECT_EQ(t.completed.size(), librarysUpdates);
}

// What the peer printed, without the line s_server writes where a read
// found a record without data (a KeyUpdate), in the midst of the data.
std::string peerOutput(ServerProcess& p)
{
    static const std::string kBlock = "Read BLOCK\n";
    std::string out = p.output();
    for (size_t at; (at = out.find(kBlock)) != std::string::npos;)
        out.erase(at, kBlock.size());
    return out;
}

bool waitForOutput(ServerProcess& p, const std::string& want)
{
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (peerOutput(p).find(want) != std::string::npos)
            return true;
    return false;
}

class PeerUpdates : public ::testing::TestWithParam<PeerCase> {
protected:
    void SetUp() override
    {
        if (!vorntest::TestPki::ok())
            GTEST_SKIP() << "openssl could not make the test PKI";
        if (GetParam().inRoot && vorn_test::peerRoot().empty())
            GTEST_SKIP() << "no Debian 13 peer root (scripts/peer-root.sh makes it)";
        ASSERT_TRUE(files.make(GetParam().inRoot));
        ASSERT_EQ(::mkfifo((files.host + "/in").c_str(), 0600), 0);
    }
    void TearDown() override
    {
        if (peerIn >= 0)
            ::close(peerIn);
    }
    // The peer, its input the fifo "in", which the test holds open.
    bool startPeer(const std::string& args)
    {
        if (!peer.start(files.command(args + " -msg -msgfile '" + files.peer + "/trace'", "in")))
            return false;
        peerIn = ::open((files.host + "/in").c_str(), O_WRONLY);
        return peerIn >= 0;
    }
    // Four rounds over the connection: the library sends a piece of text
    // of several records, the peer shows all of it, then answers with a
    // line the library reads.
    void exchange(Socket2* lib, SocketParams& sp, RecordingLog& log)
    {
        std::string sent, received;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const std::string text = textLines(i * 12, 12);
            StringBuffer out(text.c_str());
            ASSERT_TRUE(lib->SendString(out, 0, 5000, log, sp)) << log.text;
            sent += text;
            ASSERT_TRUE(waitForOutput(peer, sent)) << peer.output().size() << " bytes of output";
            const std::string answer = "answer " + std::to_string(i) + "\n";
            ASSERT_EQ(::write(peerIn, answer.data(), answer.size()), (ssize_t)answer.size());
            DataBuffer in;
            while (received.find(answer) == std::string::npos) {
                in.clear();
                ASSERT_TRUE(lib->receiveBytes2(in, 65536, 5000, sp, log)) << log.text;
                received.append((const char*)in.getData2(), in.getSize());
            }
        }
        EXPECT_EQ(received, "answer 0\nanswer 1\nanswer 2\nanswer 3\n");
    }
    PeerFiles files;
    ServerProcess peer;
    int peerIn = -1;
};

}  // namespace

TEST_P(PeerUpdates, ClientUpdatesAgainstOpensslServer)
{
    const PeerCase& c = GetParam();
    RecordingLog rootLog;
    vorntest::TrustedRootScope roots(vorntest::TestPki::path("ca.pem"), rootLog);
    ASSERT_TRUE(roots.ok()) << rootLog.text;
    const int port = ServerProcess::freePort();
    ASSERT_TRUE(startPeer("s_server -accept " + std::to_string(port) + " -4 -naccept 1 -tls1_3 -ciphersuites " +
                          c.suite + " -cert '" + files.put("server.pem") + "' -key '" + files.put("server.key") +
                          "' -cert_chain '" + files.put("server-chain.pem") + "'"));
    ASSERT_TRUE(waitForOutput(peer, "ACCEPT")) << peer.output();
    Opts<_clsTls> opts;
    TlsStack st;
    st->tlsChannel().protocol().m_recordsPerWriteKey = kLimit;
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(st->socket2Connect("localhost", port, true, *opts, 8000, sp, log)) << log.text;
    EXPECT_STREQ(opts->m_tlsVersion.getString(), "TLS 1.3");
    EXPECT_STREQ(opts->m_tlsCipherSuite.getString(), c.suite);
    exchange(st.s, sp, log);
    // The peer has shown every record the client sent: the trace holds
    // them all.
    expectEveryKeyCarriedItsShare(traceOfReceived(files.read("trace")), 0, countLines(log, kOwnUpdate));
    st->sockClose(true, true, 1000, log, nullptr);
}

TEST_P(PeerUpdates, ServerUpdatesAgainstOpensslClient)
{
    const PeerCase& c = GetParam();
    LibTlsServer srv;
    RecordingLog log;
    XString v;
    v.setFromUtf8("TLS 1.3");
    srv.opts->put_SslProtocol(v);
    ASSERT_TRUE(srv.listen("server.pfx", log)) << log.text;
    Socket2* conn = nullptr;
    SocketParams sp(nullptr);
    std::thread acceptor([&] { conn = srv.accept(15000, sp, log); });
    bool started = startPeer("s_client -connect 127.0.0.1:" + std::to_string(srv.port) + " -tls1_3 -ciphersuites " +
                             c.suite + " -CAfile '" + files.put("ca.pem") + "' -verify_return_error");
    acceptor.join();
    ASSERT_TRUE(started) << peer.output();
    ASSERT_TRUE(conn) << log.text << peer.output();
    // Lowered once the handshake is through: the first key may have
    // carried the server's tickets beyond it.
    conn->tlsChannel().protocol().m_recordsPerWriteKey = kLimit;
    EXPECT_STREQ(srv.opts->m_tlsCipherSuite.getString(), c.suite);
    exchange(conn, sp, log);
    conn->sockClose(true, true, 1000, log, nullptr);
    conn->decRefCount();
    // s_client ends at the server's close_notify, every record before it
    // traced.
    EXPECT_TRUE(waitForExit(peer, 10000)) << peer.output();
    expectEveryKeyCarriedItsShare(traceOfReceived(files.read("trace")), 1, countLines(log, kOwnUpdate));
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerUpdates, ::testing::ValuesIn(kPeerCases),
                         [](const ::testing::TestParamInfo<PeerCase>& i) { return std::string(i.param.name); });
