// Channel data on the transport's direct road (appended to the reader's
// buffer where it was decrypted), against a scripted server on the other
// end of a socket pair that writes plain packets: data for the channel read
// and for others, windows charged and topped up, data beyond the window and
// a lying length field; and held sends, which leave together and before a
// read waits on the socket.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "frame/Logger.h"
#include "net/SocketParams.h"
#include "net/VornSocket.h"
#include "ssh/SshTransport.h"

class SshTransportTest {
public:
    static void adoptSocket(SshTransport& t, int fd)
    {
        VornSocket s(fd, AF_UNIX);
        t.m_tcpSocket.TakeSocket(s);
    }
    static void knowChannel(SshTransport& t, uint32_t num) { t.rememberChannel(num, 327680); }
};

namespace {

std::string u32(uint32_t v)
{
    std::string s(4, '\0');
    s[0] = (char)(v >> 24);
    s[1] = (char)(v >> 16);
    s[2] = (char)(v >> 8);
    s[3] = (char)v;
    return s;
}

uint32_t be32(const std::string& s, size_t at)
{
    return ((uint32_t)(unsigned char)s[at] << 24) | ((uint32_t)(unsigned char)s[at + 1] << 16) |
           ((uint32_t)(unsigned char)s[at + 2] << 8) | (unsigned char)s[at + 3];
}

std::string sshString(const std::string& b) { return u32((uint32_t)b.size()) + b; }

std::string dataMsg(uint32_t channel, const std::string& bytes)
{
    return std::string(1, (char)SshTransport::MSG_CHANNEL_DATA) + u32(channel) + sshString(bytes);
}

std::string extMsg(uint32_t channel, const std::string& bytes)
{
    return std::string(1, (char)SshTransport::MSG_CHANNEL_EXTENDED_DATA) + u32(channel) + u32(1) + sshString(bytes);
}

// An unencrypted packet as RFC 4253 section 6 frames it (blocks of 8).
std::string packet(const std::string& payload)
{
    size_t pad = 8 - (5 + payload.size()) % 8;
    if (pad < 4)
        pad += 8;
    return u32((uint32_t)(1 + payload.size() + pad)) + std::string(1, (char)pad) + payload + std::string(pad, '\x5a');
}

// The server's end: writes packets, reads the client's.
class ScriptedServer {
public:
    explicit ScriptedServer(int fd) : m_fd(fd) {}
    ~ScriptedServer() { ::close(m_fd); }
    void send(const std::string& payload)
    {
        std::string p = packet(payload);
        ASSERT_EQ(::write(m_fd, p.data(), p.size()), (ssize_t)p.size());
    }
    bool readable(int waitMs)
    {
        struct pollfd pfd = { m_fd, POLLIN, 0 };
        return ::poll(&pfd, 1, waitMs) == 1;
    }
    // The next payload the client sent; empty when none came in time.
    std::string receive(int waitMs = 2000)
    {
        std::string head;
        if (!readExact(4, head, waitMs))
            return "";
        std::string body;
        if (!readExact(be32(head, 0), body, waitMs) || body.empty())
            return "";
        unsigned char pad = (unsigned char)body[0];
        return body.size() > pad + 1u ? body.substr(1, body.size() - pad - 1) : "";
    }

private:
    bool readExact(size_t n, std::string& out, int waitMs)
    {
        out.clear();
        while (out.size() < n) {
            if (!readable(waitMs))
                return false;
            char buf[4096];
            size_t want = n - out.size() < sizeof(buf) ? n - out.size() : sizeof(buf);
            ssize_t k = ::read(m_fd, buf, want);
            if (k <= 0)
                return false;
            out.append(buf, (size_t)k);
        }
        return true;
    }
    int m_fd;
};

std::string bytes(const DataBuffer& d) { return std::string((const char*)d.getData2(), d.getSize()); }

std::string text(Logger& log)
{
    StringBuffer t;
    log.getText(t);
    return t.getString();
}

class ChannelDataTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        t = SshTransport::createNewSshTransport();
        ASSERT_NE(t, nullptr);
        SshTransportTest::adoptSocket(*t, fds[0]);
        t->m_idleTimeoutMs = 2000;
        server = new ScriptedServer(fds[1]);
        for (uint32_t num : { 0u, 1u }) {
            SshTransportTest::knowChannel(*t, num);
            SshChannel& ch = num ? ch1 : ch0;
            ch.m_clientChannelNum = num;
            ch.m_serverChannelNum = 70 + num;
            ch.m_serverWindowSize = 1000000;
            ch.m_serverMaxPacketSize = 32768;
        }
    }
    void TearDown() override
    {
        delete server;
        if (t)
            t->decRefCount();
    }
    bool read(SshChannel& ch, DataBuffer& data, DataBuffer* ext = nullptr, bool skipExt = false)
    {
        SshReadParams rp;
        rp.m_channel = &ch;
        rp.m_idleTimeoutMs = 2000;
        rp.m_readTimeoutMs = 5000;
        SocketParams sp(nullptr);
        return t->readChannelData(rp, skipExt, data, ext, sp, log);
    }

    SshTransport* t = nullptr;
    ScriptedServer* server = nullptr;
    SshChannel ch0, ch1;
    Logger log;
};

}  // namespace

// Data for the channel read lands in order in the reader's buffer, stderr
// in its own; data for another channel waits for that channel's read, and
// every byte is taken from the window of the channel it was sent on.
TEST_F(ChannelDataTest, DataLandsInOrderAndOtherChannelsWait)
{
    server->send(dataMsg(1, "other"));
    server->send(dataMsg(0, "abc"));
    server->send(dataMsg(0, std::string(3000, 'd')));
    server->send(extMsg(0, "err"));
    server->send(dataMsg(0, "ghi"));
    DataBuffer data, ext;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(read(ch0, data, &ext)) << text(log);
    EXPECT_EQ(bytes(data), "abc" + std::string(3000, 'd') + "ghi");
    EXPECT_EQ(bytes(ext), "err");
    EXPECT_EQ(ch0.m_clientWindowSize, 327680u - 3009u);
    EXPECT_TRUE(t->hasQueuedPayloads());
    DataBuffer other;
    ASSERT_TRUE(read(ch1, other)) << text(log);
    EXPECT_EQ(bytes(other), "other");
    EXPECT_EQ(ch1.m_clientWindowSize, 327680u - 5u);
    EXPECT_FALSE(t->hasQueuedPayloads());
    EXPECT_FALSE(server->readable(0)) << "no WINDOW_ADJUST while the windows are wide";
}

// Once the window is down to one maximum packet, a WINDOW_ADJUST restores
// it to its initial size with exactly the bytes received.
TEST_F(ChannelDataTest, WindowIsToppedUpAtOnePacket)
{
    ch0.m_clientInitialWindowSize = ch0.m_clientWindowSize = 100;
    ch0.m_clientMaxPacketSize = 40;
    server->send(dataMsg(0, std::string(30, 'a')));
    server->send(dataMsg(0, std::string(30, 'b')));
    DataBuffer data;
    ASSERT_TRUE(read(ch0, data)) << text(log);
    EXPECT_FALSE(server->readable(0));
    ASSERT_TRUE(read(ch0, data)) << text(log);
    EXPECT_EQ(data.getSize(), 60u);
    std::string adjust = server->receive();
    ASSERT_EQ(adjust.size(), 9u);
    EXPECT_EQ((unsigned char)adjust[0], SshTransport::MSG_CHANNEL_WINDOW_ADJUST);
    EXPECT_EQ(be32(adjust, 1), 70u);
    EXPECT_EQ(be32(adjust, 5), 60u);
    EXPECT_EQ(ch0.m_clientWindowSize, 100u);
}

// Data past the window ends the connection with a DISCONNECT; a length
// field that claims more than the message holds fails the read alone.
TEST_F(ChannelDataTest, DataBeyondTheWindowOrItsMessageIsRefused)
{
    ch1.m_clientWindowSize = 10;
    server->send(std::string(1, (char)SshTransport::MSG_CHANNEL_DATA) + u32(0) + u32(1000) + "abc");
    DataBuffer data;
    EXPECT_FALSE(read(ch0, data));
    EXPECT_NE(text(log).find("Parsing MSG_CHANNEL_DATA failed."), std::string::npos) << text(log);
    EXPECT_EQ(data.getSize(), 0u);
    EXPECT_FALSE(server->readable(0)) << "the connection stays";

    // Closing waits for the peer's FIN no longer than this.
    t->m_idleTimeoutMs = 200;
    server->send(dataMsg(1, std::string(20, 'x')));
    EXPECT_FALSE(read(ch1, data));
    EXPECT_NE(text(log).find("Refused channel data beyond the window."), std::string::npos) << text(log);
    EXPECT_EQ(data.getSize(), 0u);
    std::string disc = server->receive();
    ASSERT_GE(disc.size(), 5u);
    EXPECT_EQ((unsigned char)disc[0], SshTransport::MSG_DISCONNECT);
    EXPECT_EQ(be32(disc, 1), 2u);
}

// Packets sent while sends are held leave only when flushed, or when a read
// has to wait on the socket: a reply to a held request still arrives.
TEST_F(ChannelDataTest, HeldSendsLeaveTogetherAndBeforeAWait)
{
    SocketParams sp(nullptr);
    t->holdSends();
    ASSERT_TRUE(t->channelSendData2(ch0, (const unsigned char*)"one", 3, 32768, sp, log));
    ASSERT_TRUE(t->channelSendData2(ch0, (const unsigned char*)"two", 3, 32768, sp, log));
    EXPECT_FALSE(server->readable(50));
    ASSERT_TRUE(t->flushSends(sp, log)) << text(log);
    EXPECT_EQ(server->receive(), dataMsg(70, "one"));
    EXPECT_EQ(server->receive(), dataMsg(70, "two"));

    t->holdSends();
    ASSERT_TRUE(t->channelSendData2(ch0, (const unsigned char*)"ping", 4, 32768, sp, log));
    std::string seen;
    std::thread peer([&] {
        seen = server->receive(3000);
        server->send(dataMsg(0, "pong"));
    });
    DataBuffer data;
    bool ok = read(ch0, data);
    peer.join();
    EXPECT_TRUE(ok) << text(log);
    EXPECT_EQ(seen, dataMsg(70, "ping"));
    EXPECT_EQ(bytes(data), "pong");
    EXPECT_TRUE(t->flushSends(sp, log));
    EXPECT_FALSE(server->readable(0));
}
