// The connection stack on plain TCP: match reads with the read-ahead
// buffer, sending from a source (with zlib), the DataSource face, accept
// and its warnings, the session-logging wrapper with its delimiters, and
// TLS and SSH to a plain echo peer failing with their log lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "ServerProcess.h"
#include "VnSocket.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "io/MemoryDataSource.h"
#include "io/OutputDataBuffer.h"
#include "net/LoggedSocket2.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

using vorn_test::Opts;
using vorn_test::ServerProcess;
using vorn_test::startTcpPeer;

namespace {

// One stack, released at the end of the scope.
struct Stack {
    Stack() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~Stack() { s->decRefCount(); }
    Socket2* operator->() { return s; }
    Socket2* s;
};

class ConnectionStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        port = startTcpPeer(server, {"echo"});
        ASSERT_GT(port, 0);
    }
    void connect(Stack& st)
    {
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(st->socket2Connect("127.0.0.1", port, false, *opts, 2000, sp, log)) << log.text;
    }
    ServerProcess server;
    Opts<_clsTls> opts;
    int port = 0;
};

TEST_F(ConnectionStack, MatchReadsKeepTheRestForTheNextRead)
{
    Stack st;
    connect(st);
    SocketParams sp(nullptr);
    RecordingLog log;
    StringBuffer msg("HEAD\r\n\r\nbody-after");
    ASSERT_TRUE(st->SendString(msg, 0, 2000, log, sp));
    DataBuffer head;
    ASSERT_TRUE(st->receiveUntilMatchDb("\r\n\r\n", nullptr, head, 2000, sp, log)) << log.text;
    EXPECT_TRUE(head.equals2("HEAD\r\n\r\n", 8));
    DataBuffer rest;
    st->takeRumBuffered(rest);
    while (rest.getSize() < 10 && st->receiveBytes2(rest, 4096, 2000, sp, log)) {
    }
    EXPECT_TRUE(rest.equals2("body-after", 10));
    EXPECT_GE(st->getReceivedCount(), 18u);

    RecordingLog empty;
    EXPECT_FALSE(st->receiveUntilMatchDb("", nullptr, head, 10, sp, empty));
    EXPECT_TRUE(empty.lines.empty()) << "an empty match fails without a log line";

    // A match that never comes: time-out, nothing kept.
    StringBuffer partial("abc");
    ASSERT_TRUE(st->SendString(partial, 0, 2000, log, sp));
    EXPECT_FALSE(st->receiveUntilMatchDb("\n", nullptr, head, 300, sp, log));
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_EQ(st->getRumAlreadyBufferedSize(), 0u);
}

TEST_F(ConnectionStack, SendingFromASourceAndAsZlib)
{
    Stack st;
    connect(st);
    SocketParams sp(nullptr);
    RecordingLog log;
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "line " + std::to_string(i) + "\n";
    MemoryDataSource src;
    src.initializeMemSource(text.data(), text.size());
    uint32_t rate = 0, pct = 0;
    int64_t total = 0;
    DataBuffer last;
    ASSERT_TRUE(st->SendOnSocketFromSource(src, 100, 2000, log, sp, nullptr, false, rate, total, text.size() * 2,
                                           pct, &last));
    EXPECT_EQ(total, (int64_t)text.size());
    EXPECT_EQ(pct, 50u);
    EXPECT_TRUE(last.equals2(text.data() + text.size() - 16, 16));
    DataBuffer back;
    ASSERT_TRUE(st->receiveAtLeastNBytes(back, text.size(), 4096, 2000, sp, log));
    EXPECT_TRUE(back.equals2(text.data(), text.size()));

    MemoryDataSource z;
    z.initializeMemSource(text.data(), text.size());
    ASSERT_TRUE(st->SendZlibOnSocketFromSource(z, 0, 2000, log, sp, nullptr, rate, total)) << log.text;
    // The inflater reads it back, Adler-32 trailer checked.
    DataBuffer comp;
    st->receiveBytes2(comp, 65536, 2000, sp, log);
    for (int i = 0; i < 50; ++i) {
        DataBuffer plain;
        LogNull nolog;
        if (VornDeflate::inflateDb(true, comp, plain, false, nullptr, nolog)) {
            EXPECT_TRUE(plain.equals2(text.data(), text.size()));
            return;
        }
        st->receiveBytes2(comp, 65536, 500, sp, log);
    }
    FAIL() << "the zlib stream never became complete";
}

TEST_F(ConnectionStack, DataSourceFaceAndEndOfStream)
{
    Stack st;
    connect(st);
    SocketParams sp(nullptr);
    RecordingLog log;
    StringBuffer msg("0123456789");
    ASSERT_TRUE(st->SendString(msg, 0, 2000, log, sp));
    char buf[4];
    unsigned n = 0;
    bool eos = false;
    ASSERT_TRUE(st->_readSource(buf, 4, n, eos, nullptr, log));
    EXPECT_EQ(n, 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_FALSE(st->_endOfStream());
    st->sockClose(false, false, 100, log, nullptr);
    EXPECT_TRUE(st->_endOfStream()) << "down even with bytes left in the source buffer";
}

TEST_F(ConnectionStack, TlsToAPlainPeerAndTheSshLayerFailWithTheirLines)
{
    VnSocket s;
    // The echo peer answers a ClientHello with the ClientHello itself, a
    // message only a client sends.
    EXPECT_FALSE(s.Connect("127.0.0.1", port, true, 2000));
    EXPECT_NE(std::string(s.lastErrorText()).find("Unexpected handshake message type."), std::string::npos)
        << s.lastErrorText();
    EXPECT_EQ(s.get_ConnectFailReason(), 102);
    ASSERT_TRUE(s.Connect("127.0.0.1", port, false, 2000));
    EXPECT_FALSE(s.ConvertToSsl());
    EXPECT_NE(std::string(s.lastErrorText()).find("Client handshake failed. (1)"), std::string::npos)
        << s.lastErrorText();
    EXPECT_EQ(s.get_ReceiveFailReason(), 3);
    EXPECT_FALSE(s.ConvertFromSsl());

    // The echo peer hands the client its own identification and KEXINIT,
    // then its own KEXDH_INIT where the server's reply belongs.
    VnSocket t;
    EXPECT_FALSE(t.SshOpenTunnel("127.0.0.1", port));
    EXPECT_NE(std::string(t.lastErrorText()).find("Unexpected message received."), std::string::npos)
        << t.lastErrorText();
    EXPECT_EQ(t.SshOpenChannel("127.0.0.1", port, false, 1000), nullptr);
    EXPECT_NE(std::string(t.lastErrorText()).find("No SSH tunnel for creating a new channel."), std::string::npos);
    EXPECT_FALSE(s.SetSslClientCertPfx("/nonexistent.pfx", "pw"));
}

TEST_F(ConnectionStack, AcceptWarnsAboutTinyWaits)
{
    Stack l;
    RecordingLog log;
    int lport = 0;
    ASSERT_TRUE(l->bindAndListen(*opts, lport, 5, log));
    SocketParams sp(nullptr);
    Socket2* a = l->acceptNextConnectionHB(false, *opts, false, 50, sp, log);
    EXPECT_EQ(a, nullptr);
    EXPECT_NE(log.text.find("I:Warning: The max time to wait for the connection to be accepted seems very small."),
              std::string::npos);
    EXPECT_TRUE(sp.m_timedOut);
}

std::string fileText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

TEST_F(ConnectionStack, SessionLogDelimitersAndReadN)
{
    ServerProcess dir;
    std::string path = dir.dir() + "/session.log";
    LoggedSocket2 ls;
    ls.setSessionLogPath(path.c_str());
    SocketParams sp(nullptr);
    RecordingLog log;
    ASSERT_TRUE(ls.socket2Connect("127.0.0.1", port, false, *opts, 2000, sp, log));
    StringBuffer a("GET /\r\n\r\n"), b("more");
    ASSERT_TRUE(ls.sendString(a, 4096, 2000, log, sp));
    ASSERT_TRUE(ls.sendString(b, 4096, 2000, log, sp));
    DataBuffer got;
    ASSERT_TRUE(ls.readUntilMatch("\r\n\r\n", nullptr, got, 2000, sp, log));
    got.clear();
    ASSERT_TRUE(ls.readNToDb(4, got, 2000, sp, log)) << log.text;
    EXPECT_TRUE(got.equals2("more", 4));
    ASSERT_TRUE(ls.sendString(b, 4096, 2000, log, sp));
    EXPECT_EQ(fileText(path),
              "\r\n---- Sending ----\r\nGET /\r\n\r\nmore\r\n---- Received ----\r\nGET /\r\n\r\nmore"
              "\r\n---- Sending ----\r\nmore");
    ls.sockClose(true, false, 100, log, nullptr);
    EXPECT_EQ(ls.getConnection(), nullptr);
}

}  // namespace
