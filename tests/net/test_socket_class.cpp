// The public Socket class against loopback peers: defaults, connecting and
// its fail reasons, the receive workers with their read-ahead buffer, text,
// integers and counts, time-outs, closed and reset peers, listening and
// accepting, socket sets, background operations and task forms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "FaceWithoutImpl.h"
#include "NetTestSupport.h"
#include "ServerProcess.h"
#include "VnByteData.h"
#include "VnSocket.h"
#include "VnSocketW.h"
#include "VnString.h"
#include "VnTask.h"

using vorn_test::msSince;
using vorn_test::ServerProcess;
using vorn_test::startTcpPeer;
using Clock = std::chrono::steady_clock;

namespace {

bool logHas(VnSocket& s, const char* text)
{
    const char* t = s.lastErrorText();
    return t && std::strstr(t, text) != nullptr;
}

std::string bytesOf(VnByteData& b)
{
    return std::string(reinterpret_cast<const char*>(b.getData()), b.getSize());
}

class SocketClass : public ::testing::Test {
protected:
    int peer(const std::vector<std::string>& mode)
    {
        int port = startTcpPeer(server, mode);
        EXPECT_GT(port, 0) << server.output();
        return port;
    }
    void connectTo(VnSocket& s, int port)
    {
        s.put_MaxReadIdleMs(2000);
        ASSERT_TRUE(s.Connect("127.0.0.1", port, false, 2000)) << s.lastErrorText();
    }
    ServerProcess server;
};

TEST(SocketDefaults, NewObjectState)
{
    VnSocket a, b;
    EXPECT_EQ(b.get_ObjectId(), a.get_ObjectId() + 1);
    EXPECT_TRUE(a.get_BigEndian());
    EXPECT_TRUE(a.get_SoReuseAddr());
    EXPECT_TRUE(a.get_KeepAlive());
    EXPECT_EQ(a.get_SelectorIndex(), -1);
    EXPECT_EQ(a.get_SelectorReadIndex(), -1);
    EXPECT_EQ(a.get_SelectorWriteIndex(), -1);
    EXPECT_STREQ(a.stringCharset(), "ansi");
    EXPECT_STREQ(a.sessionLogEncoding(), "esc");
    EXPECT_STREQ(a.sessionLog(), "") << "empty, not null";
    EXPECT_EQ(a.get_SendPacketSize(), 65535);
    EXPECT_EQ(a.get_ReceivePacketSize(), 4096);
    EXPECT_EQ(a.get_ElapsedSeconds(), 0);
    EXPECT_EQ(a.get_HttpProxyPort(), 80);
    EXPECT_EQ(a.get_SocksPort(), 1080);
    EXPECT_FALSE(a.get_IsConnected());
    EXPECT_TRUE(logHas(a, "Not connected: no internal socket object."));
    a.SleepMs(1);
    EXPECT_TRUE(a.get_LastMethodSuccess());
    EXPECT_TRUE(a.Close(10)) << "Close always succeeds";
    EXPECT_FALSE(a.get_LastMethodSuccess()) << "Close's answer is not stored";
    EXPECT_TRUE(logHas(a, "No connection to close"));
    EXPECT_EQ(a.CheckWriteable(0), -1);
}

TEST(SocketDefaults, FaceWithoutImplementationFails)
{
    vorntest::FaceWithoutImpl<VnSocket> noImpl;
    EXPECT_FALSE(noImpl.Connect("127.0.0.1", 1, false, 100));
    EXPECT_EQ(noImpl.SelectForReading(10), -1);
    EXPECT_EQ(noImpl.ReceiveCount(), -1);
    EXPECT_EQ(noImpl.receiveString(), nullptr);
}

TEST(SocketDefaults, BuildHttpGetRequest)
{
    VnSocket s;
    const char* r = s.buildHttpGetRequest("http://Example.COM:8080/a/b?x=1#frag");
    ASSERT_NE(r, nullptr);
    std::string req(r);
    EXPECT_EQ(req.rfind("GET /a/b?x=1 HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("\r\nHost: example.com:8080\r\n\r\n"), std::string::npos) << req;
    EXPECT_EQ(s.buildHttpGetRequest(""), nullptr);
}

TEST_F(SocketClass, ConnectFailuresAndTheirReasons)
{
    VnSocket s;
    EXPECT_FALSE(s.Connect("  ", 80, false, 1000));
    EXPECT_EQ(s.get_ConnectFailReason(), 1);
    EXPECT_TRUE(s.get_LastMethodFailed());
    EXPECT_FALSE(s.get_IsConnected());
    EXPECT_TRUE(logHas(s, "Not connected: no internal socket object.")) << "a failed connect drops the connection";

    EXPECT_FALSE(s.Connect("127.0.0.1", ServerProcess::freePort(), false, 1000));
    EXPECT_EQ(s.get_ConnectFailReason(), 7);
    EXPECT_FALSE(s.Connect("nonexistent.invalid", 80, false, 1000));
    EXPECT_EQ(s.get_ConnectFailReason(), 2);

    int port = peer({"echo"});
    // A URL given as the host is taken for its host, after an error line.
    ASSERT_TRUE(s.Connect(("http://127.0.0.1:1/ignored/path"), port, false, 5000)) << s.lastErrorText();
    EXPECT_TRUE(logHas(s, "It should NOT be a URL."));
    EXPECT_EQ(s.get_ConnectFailReason(), 0);
}

TEST_F(SocketClass, SendAndReceiveThroughTheReadAheadBuffer)
{
    int port = peer({"echo"});
    VnSocket s;
    connectTo(s, port);
    s.put_KeepSessionLog(true);
    ASSERT_TRUE(s.SendString("0123456789abcde"));
    VnByteData ten;
    ASSERT_TRUE(s.ReceiveBytesN(10, ten)) << s.lastErrorText();
    EXPECT_EQ(bytesOf(ten), "0123456789");
    // The surplus of that read is served without a read.
    EXPECT_TRUE(s.PollDataAvailable());
    EXPECT_FALSE(s.get_LastMethodSuccess());
    VnByteData rest;
    ASSERT_TRUE(s.ReceiveBytes(rest));
    EXPECT_EQ(bytesOf(rest), "abcde");
    EXPECT_NE(std::string(s.sessionLog()).find("SendString"), std::string::npos) << s.sessionLog();

    ASSERT_TRUE(s.SendString("line one\r\nline two\r\nxyz"));
    const char* l1 = s.receiveToCRLF();
    ASSERT_NE(l1, nullptr) << s.lastErrorText();
    EXPECT_STREQ(l1, "line one\r\n");
    EXPECT_STREQ(s.receiveUntilMatch("two"), "line two");
    EXPECT_STREQ(s.receiveStringUntilByte('z'), "\r\nxy");

    // Integers and counts, both byte orders.
    ASSERT_TRUE(s.SendInt16(0x12345, true));
    ASSERT_TRUE(s.SendInt16(0x12345, false));
    ASSERT_TRUE(s.SendInt32(1, true));
    ASSERT_TRUE(s.SendByte(300));
    ASSERT_TRUE(s.SendCount(256));
    VnByteData raw;
    ASSERT_TRUE(s.ReceiveBytesN(13, raw));
    const unsigned char expect[13] = {0x23, 0x45, 0x45, 0x23, 0, 0, 0, 1, 0x2C, 0x00, 0x01, 0, 0};
    ASSERT_EQ(raw.getSize(), 13u);
    EXPECT_EQ(std::memcmp(raw.getData(), expect, 13), 0);

    const unsigned char fffe[] = {0xFF, 0xFE, 0x80, 0x00, 0x00, 0x01, 0x00};
    VnByteData out;
    out.append2(fffe, sizeof(fffe));
    ASSERT_TRUE(s.SendBytes(out));
    ASSERT_TRUE(s.ReceiveInt16(true, false));
    EXPECT_EQ(s.get_ReceivedInt(), -2);
    ASSERT_TRUE(s.ReceiveByte(false));
    EXPECT_EQ(s.get_ReceivedInt(), -128);
    s.put_BigEndian(false);
    EXPECT_EQ(s.ReceiveCount(), 256);
    EXPECT_GT(s.get_ReceivedCount(), 0);
}

TEST_F(SocketClass, ReceiveFailReasonsForTimeoutCloseAndEmptyArguments)
{
    int port = peer({"stall"});
    VnSocket s;
    connectTo(s, port);
    s.put_MaxReadIdleMs(300);
    VnString out;
    auto t0 = Clock::now();
    EXPECT_FALSE(s.ReceiveToCRLF(out));
    EXPECT_EQ(s.get_ReceiveFailReason(), 5);
    EXPECT_LT(msSince(t0), 2000);
    EXPECT_FALSE(s.ReceiveStringMaxN(0, out));
    EXPECT_EQ(s.get_ReceiveFailReason(), 4);
    EXPECT_FALSE(s.ReceiveUntilMatch("", out));
    EXPECT_EQ(s.get_ReceiveFailReason(), 4);
    VnByteData none;
    EXPECT_TRUE(s.ReceiveBytesN(0, none)) << "0 bytes asked is a success";
    EXPECT_FALSE(s.SendBytes(none));
    EXPECT_EQ(s.get_SendFailReason(), 4);

    ServerProcess closer;
    int cport = startTcpPeer(closer, {"send-close", "3"});
    VnSocket c;
    connectTo(c, cport);
    VnByteData got;
    EXPECT_FALSE(c.ReceiveBytesN(10, got));
    EXPECT_EQ(c.get_ReceiveFailReason(), 10);
    EXPECT_EQ(got.getSize(), 3u) << "partial bytes stay in the caller's buffer";
    VnByteData after;
    EXPECT_FALSE(c.ReceiveBytes(after));
    // A receive does not drop the connection: the closed descriptor is an error.
    EXPECT_EQ(c.get_ReceiveFailReason(), 9);
}

// The peer closed before the send: send() fails with EPIPE or ECONNRESET,
// never with a read of 0 bytes, so the reason follows the error kind
// (7 for a reset, else 3), not the "closed by the peer" code 10.
TEST_F(SocketClass, SendAfterThePeerClosedFollowsTheErrorKind)
{
    int port = peer({"close"});
    VnSocket s;
    connectTo(s, port);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    VnByteData big;
    std::string chunk(1 << 20, 'x');
    big.append2(chunk.data(), chunk.size());
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i)
        ok = s.SendBytes(big);
    EXPECT_FALSE(ok);
    int r = s.get_SendFailReason();
    EXPECT_TRUE(r == 7 || r == 3) << r;
    EXPECT_FALSE(s.SendString("more"));
    EXPECT_EQ(s.get_SendFailReason(), 2) << "the connection found dead was dropped";
}

TEST_F(SocketClass, ListenAcceptAndSelect)
{
    VnSocket listener;
    EXPECT_EQ(listener.AcceptNextConnection(100), nullptr);
    EXPECT_EQ(listener.get_AcceptFailReason(), 20);
    ASSERT_TRUE(listener.BindAndListen(0, 5)) << listener.lastErrorText();
    int port = listener.get_ListenPort();
    ASSERT_GT(port, 0);
    auto t0 = Clock::now();
    EXPECT_EQ(listener.AcceptNextConnection(300), nullptr);
    EXPECT_EQ(listener.get_AcceptFailReason(), 5);
    EXPECT_LT(msSince(t0), 2000);

    VnSocket c1, c2;
    connectTo(c1, port);
    connectTo(c2, port);
    VnSocket* a1 = listener.AcceptNextConnection(2000);
    VnSocket* a2 = listener.AcceptNextConnection(2000);
    ASSERT_NE(a1, nullptr);
    ASSERT_NE(a2, nullptr);
    EXPECT_TRUE(listener.get_LastMethodSuccess());
    EXPECT_TRUE(a1->get_Utf8());

    VnSocket selector;
    EXPECT_EQ(selector.SelectForReading(50), -1);
    ASSERT_TRUE(selector.TakeSocket(*a1));
    ASSERT_TRUE(selector.TakeSocket(*a2));
    EXPECT_FALSE(a1->get_IsConnected()) << "the connection moved into the set";
    EXPECT_EQ(selector.get_NumSocketsInSet(), 2);
    EXPECT_EQ(selector.SelectForReading(200), 0);
    ASSERT_TRUE(c2.SendString("from two"));
    ASSERT_EQ(selector.SelectForReading(2000), 1);
    selector.put_SelectorReadIndex(0);
    EXPECT_STREQ(selector.receiveString(), "from two");
    EXPECT_EQ(selector.get_RemotePort(), c2.get_LocalPort());
    selector.put_SelectorReadIndex(-1);
    EXPECT_EQ(selector.SelectForWriting(1000), 2);
    delete a1;
    delete a2;
}

TEST_F(SocketClass, BackgroundOperationsAndTheirConflicts)
{
    VnSocket listener;
    ASSERT_TRUE(listener.BindAndListen(0, 5));
    ASSERT_TRUE(listener.AsyncAcceptStart(3000));
    VnSocket client;
    ASSERT_TRUE(client.AsyncConnectStart("127.0.0.1", listener.get_ListenPort(), false, 3000));
    while (!client.get_AsyncConnectFinished())
        client.SleepMs(5);
    ASSERT_TRUE(client.get_AsyncConnectSuccess()) << client.asyncConnectLog();
    while (!listener.get_AsyncAcceptFinished())
        listener.SleepMs(5);
    ASSERT_TRUE(listener.get_AsyncAcceptSuccess()) << listener.asyncAcceptLog();
    VnSocket* server = listener.AsyncAcceptSocket();
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(listener.AsyncAcceptSocket(), nullptr) << "handed out once";

    server->put_MaxReadIdleMs(3000);
    ASSERT_TRUE(server->AsyncReceiveToCRLF());
    // Refused at once, not after the running receive (which holds the
    // object's lock) has ended.
    auto refusedAt = Clock::now();
    EXPECT_FALSE(server->AsyncReceiveBytes()) << "one receive at a time";
    EXPECT_LT(msSince(refusedAt), 1000);
    EXPECT_EQ(server->get_ReceiveFailReason(), 1);
    ASSERT_TRUE(client.AsyncSendString("background\r\n"));
    while (!client.get_AsyncSendFinished())
        client.SleepMs(5);
    EXPECT_TRUE(client.get_AsyncSendSuccess()) << client.asyncSendLog();
    while (!server->get_AsyncReceiveFinished())
        server->SleepMs(5);
    EXPECT_TRUE(server->get_AsyncReceiveSuccess()) << server->asyncReceiveLog();
    EXPECT_STREQ(server->asyncReceivedString(), "background\r\n");

    ASSERT_TRUE(server->AsyncReceiveBytesN(0));
    while (!server->get_AsyncReceiveFinished())
        server->SleepMs(5);
    EXPECT_FALSE(server->get_AsyncReceiveSuccess());
    EXPECT_NE(std::string(server->asyncReceiveLog()).find("Requested invalid number of bytes to receive"),
              std::string::npos);

    // An aborted background receive ends long before its idle limit.
    server->put_MaxReadIdleMs(20000);
    ASSERT_TRUE(server->AsyncReceiveBytes());
    auto t0 = Clock::now();
    server->AsyncReceiveAbort();
    while (!server->get_AsyncReceiveFinished())
        server->SleepMs(5);
    EXPECT_FALSE(server->get_AsyncReceiveSuccess());
    EXPECT_LT(msSince(t0), 3000);

    VnByteData empty;
    EXPECT_FALSE(client.AsyncSendBytes(empty));
    delete server;
}

TEST_F(SocketClass, TaskFormsRunTheSameMethods)
{
    int port = peer({"echo"});
    VnSocket s;
    s.put_MaxReadIdleMs(2000);
    VnTask* t = s.ConnectAsync("127.0.0.1", port, false, 2000);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(5000));
    EXPECT_TRUE(t->GetResultBool());
    delete t;
    VnByteData payload;
    payload.append2("ping", 4);
    VnTask* send = s.SendBytesAsync(payload);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(payload.getSize(), 4u) << "the caller keeps its bytes";
    ASSERT_TRUE(send->Run());
    ASSERT_TRUE(send->Wait(5000));
    EXPECT_TRUE(send->GetResultBool());
    VnTask* recv = s.ReceiveBytesNAsync(4);
    ASSERT_TRUE(recv->Run());
    ASSERT_TRUE(recv->Wait(5000));
    VnByteData got;
    ASSERT_TRUE(recv->GetResultBytes(got));
    EXPECT_EQ(bytesOf(got), "ping");
    delete send;
    delete recv;

    VnSocket listener;
    ASSERT_TRUE(listener.BindAndListen(0, 5));
    VnTask* acc = listener.AcceptNextConnectionAsync(3000);
    ASSERT_TRUE(acc->Run());
    VnSocket c;
    connectTo(c, listener.get_ListenPort());
    ASSERT_TRUE(acc->Wait(5000));
    VnSocket loaded;
    int before = loaded.get_ObjectId();
    ASSERT_TRUE(loaded.LoadTaskResult(*acc)) << acc->resultErrorText();
    EXPECT_NE(loaded.get_ObjectId(), before);
    ASSERT_TRUE(c.SendString("x"));
    EXPECT_STREQ(loaded.receiveString(), "x");
    VnTask* failed = s.ReceiveStringAsync();
    EXPECT_FALSE(loaded.LoadTaskResult(*failed)) << "not finished, no socket result";
    delete failed;
    delete acc;
}

TEST_F(SocketClass, WideFaceMakesTheSameCalls)
{
    int port = peer({"echo"});
    VnSocketW s;
    s.put_MaxReadIdleMs(2000);
    ASSERT_TRUE(s.Connect(L"localhost", port, false, 2000));
    s.put_StringCharset(L"utf-8");
    ASSERT_TRUE(s.SendString(L"gr\u00fc\u00dfe\r\n"));
    const wchar_t* line = s.receiveToCRLF();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::wstring(line), L"gr\u00fc\u00dfe\r\n");
}

}  // namespace
