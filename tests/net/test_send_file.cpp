// Sending a file source over plain TCP: straight from the file (sendfile)
// and through the buffer, to a receiving thread on 127.0.0.1. Both roads
// must deliver the same bytes with the same counts, percent, last bytes and
// source position; CRC, a send limit, a FIFO and a file whose size says 0
// keep or reach the right road; a peer's reset, a stalled peer and an abort
// end the send with their flags and leave the process and the descriptor
// as they were.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "FileFixtures.h"
#include "NetTestSupport.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "io/FileDataSource.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"

using vorn_test::AbortingMonitor;
using vorn_test::Opts;
using vorn_test::msSince;

namespace {

std::string pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = (char)((i * 131 + (i >> 13)) & 0xFF);
    return s;
}

std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Accepts one connection on 127.0.0.1 and, by mode, keeps all it receives
// until the sender closes, or waits until it is released and then resets
// the connection (Reset) or closes it without having read (Stall).
class Receiver {
public:
    enum Mode { Collect, Reset, Stall };

    // On ::1 with ipv6.
    explicit Receiver(Mode mode, bool ipv6 = false) : m_mode(mode)
    {
        m_listen = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        struct sockaddr_in6 a6 = {};
        a6.sin6_family = AF_INET6;
        a6.sin6_addr = in6addr_loopback;
        struct sockaddr* sa = ipv6 ? reinterpret_cast<struct sockaddr*>(&a6) : reinterpret_cast<struct sockaddr*>(&a);
        socklen_t len = ipv6 ? sizeof(a6) : sizeof(a);
        if (::bind(m_listen, sa, len) == 0 && ::listen(m_listen, 1) == 0 && ::getsockname(m_listen, sa, &len) == 0)
            m_port = ntohs(ipv6 ? a6.sin6_port : a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~Receiver()
    {
        release();
        // A sender that never connected leaves accept waiting.
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Everything received, once the sender has closed.
    std::string received()
    {
        release();
        m_thread.join();
        m_thread = std::thread([] {});
        return m_data;
    }
    void release() { m_released = true; }

private:
    void run()
    {
        int c = ::accept(m_listen, nullptr, nullptr);
        if (c < 0)
            return;
        if (m_mode != Collect) {
            while (!m_released)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_mode == Reset) {
            struct linger l = {1, 0};
            ::setsockopt(c, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
        }
        if (m_mode == Collect) {
            char buf[65536];
            for (;;) {
                ssize_t k = ::recv(c, buf, sizeof(buf), 0);
                if (k <= 0)
                    break;
                m_data.append(buf, (size_t)k);
            }
        }
        ::close(c);
    }

    Mode m_mode;
    int m_listen = -1;
    int m_port = -1;
    std::atomic<bool> m_released{false};
    std::string m_data;
    std::thread m_thread;
};

// Takes the file road also to a peer on loopback for the scope.
class FileRoadOnLoopback {
public:
    explicit FileRoadOnLoopback(bool on) : m_saved(Socket2::s_sendFileOnLoopback.load())
    {
        Socket2::s_sendFileOnLoopback = on;
    }
    ~FileRoadOnLoopback() { Socket2::s_sendFileOnLoopback = m_saved; }

private:
    bool m_saved;
};

// A file source that counts the reads that pass through it: none means the
// bytes went straight from the file.
class CountedFile : public FileDataSource {
public:
    bool _readSource(char* buf, unsigned int max, unsigned int& got, bool& eof, ProgressMonitor* pm,
                     LogBase& log) override
    {
        ++reads;
        return FileDataSource::_readSource(buf, max, got, eof, pm, log);
    }
    int reads = 0;
};

struct Stack {
    Stack() : s(Socket2::createNewSocket2(0)) { s->incRefCount(); }
    ~Stack() { s->decRefCount(); }
    Socket2* operator->() { return s; }
    Socket2* s;
};

struct SendResult {
    bool ok = false;
    int64_t total = 0;
    uint32_t percent = 0;
    DataBuffer last;
    std::string received;
};

class SendFile : public ::testing::Test {
protected:
    void SetUp() override { m_dir = vorntest::makeTempDir("vn-sendfile"); }
    void TearDown() override { vorntest::removeTree(m_dir); }
    std::string path(const std::string& name) { return m_dir + "/" + name; }

    void connect(Stack& st, int port, const char* host = "127.0.0.1")
    {
        SocketParams sp(nullptr);
        RecordingLog log;
        ASSERT_TRUE(st->socket2Connect(host, port, false, *opts, 2000, sp, log)) << log.text;
    }

    // Sends the source to a collecting receiver and closes.
    void send(DataSource& src, uint32_t bufferSize, int64_t expected, SendResult& r, int throttle = 0,
              bool ipv6 = false)
    {
        Receiver rx(Receiver::Collect, ipv6);
        Stack st;
        connect(st, rx.port(), ipv6 ? "::1" : "127.0.0.1");
        if (throttle)
            st->setMaxSendBandwidth(throttle);
        SocketParams sp(nullptr);
        RecordingLog log;
        uint32_t rate = 0;
        r.ok = st->SendOnSocketFromSource(src, bufferSize, 5000, log, sp, nullptr, false, rate, r.total, expected,
                                          r.percent, &r.last);
        EXPECT_TRUE(r.ok) << log.text;
        LogNull nolog;
        st->sockClose(true, false, 2000, nolog, nullptr);
        r.received = rx.received();
    }
    std::string sent(DataSource& src, int64_t expected, int throttle = 0, bool ipv6 = false)
    {
        SendResult r;
        send(src, 0, expected, r, throttle, ipv6);
        return r.received;
    }

    Opts<_clsTls> opts;
    std::string m_dir;
};

struct FileCase {
    const char* name;
    size_t size;
    uint32_t bufferSize;
    unsigned readFirst;  // bytes taken by an ordinary read before the send
    long long discard;   // bytes skipped with discard64 before the send
};

TEST_F(SendFile, BothRoadsDeliverTheSameBytesAndCounts)
{
    const FileCase cases[] = {
        {"Empty", 0, 0, 0, 0},
        {"OneByte", 1, 0, 0, 0},
        {"OneFullChunk", 65535, 0, 0, 0},
        {"ChunksAndATail", 3 * 1048576 + 17, 0, 0, 0},
        {"BufferRaisedTo4000", 10001, 100, 0, 0},
        {"LargestBuffer", 4500000, 5000000, 0, 0},
        // stdio has read ahead of the stream position: the send must start
        // at the stream's byte, not the descriptor's.
        {"AfterAnOrdinaryRead", 200000, 0, 10, 0},
        {"AfterDiscard", 200000, 0, 0, 70000},
    };
    for (const FileCase& c : cases) {
        std::string data = pattern(c.size);
        writeBytes(path(c.name), data);
        size_t start = c.readFirst + (size_t)c.discard;
        std::string want = data.substr(start);
        for (int direct = 0; direct < 2; ++direct) {
            SCOPED_TRACE(std::string(c.name) + (direct ? " from the file" : " through the buffer"));
            FileRoadOnLoopback road(direct != 0);
            CountedFile src;
            RecordingLog log;
            ASSERT_TRUE(src.openDataSourceFileUtf8(path(c.name).c_str(), log));
            if (c.readFirst) {
                char head[64];
                unsigned got = 0;
                ASSERT_TRUE(src.readSource(head, c.readFirst, got, nullptr, log));
                ASSERT_EQ(got, c.readFirst);
            }
            if (c.discard) {
                ASSERT_TRUE(src.discard64(c.discard, nullptr, log));
            }
            int readsBefore = src.reads;
            SendResult r;
            send(src, c.bufferSize, (int64_t)want.size(), r);
            EXPECT_TRUE(r.received == want) << r.received.size() << " of " << want.size() << " bytes";
            EXPECT_EQ(r.total, (int64_t)want.size());
            EXPECT_EQ(r.percent, want.empty() ? 0u : 100u);
            size_t k = want.size() < 16 ? want.size() : 16;
            EXPECT_TRUE(r.last.equals2(want.data() + want.size() - k, (uint32_t)k));
            EXPECT_TRUE(src.endOfStream());
            EXPECT_EQ(src.getByteCount64(), (long long)(c.readFirst + want.size()));
            EXPECT_EQ(src.getFilePointer64(nullptr), (long long)data.size());
            if (direct) {
                EXPECT_EQ(src.reads, readsBefore) << "no byte passed through a read";
            }
            else if (!want.empty()) {
                EXPECT_GT(src.reads, readsBefore);
            }
        }
    }
}

// A source whose bytes must be seen, a send limit and a peer on loopback
// take the buffer; a FIFO is read; a regular file whose size says 0 is sent
// to its real end.
TEST_F(SendFile, SourcesAndConnectionsThatTakeTheBuffer)
{
    std::string data = pattern(300000);
    writeBytes(path("f.bin"), data);
    RecordingLog log;
    for (bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "peer on ::1" : "peer on 127.0.0.1");
        FileRoadOnLoopback road(false);
        CountedFile src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(path("f.bin").c_str(), log));
        EXPECT_TRUE(sent(src, (int64_t)data.size(), 0, ipv6) == data);
        EXPECT_GT(src.reads, 0);
    }
    FileRoadOnLoopback road(true);
    {
        SCOPED_TRACE("CRC requested");
        CountedFile src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(path("f.bin").c_str(), log));
        src.m_computeCrc = true;
        EXPECT_TRUE(sent(src, (int64_t)data.size()) == data);
        EXPECT_GT(src.reads, 0);
        EXPECT_EQ(src.getFinalCrc(), pythonZlibChecksum("crc32", data));
    }
    {
        SCOPED_TRACE("send limit");
        CountedFile src;
        ASSERT_TRUE(src.openDataSourceFileUtf8(path("f.bin").c_str(), log));
        EXPECT_TRUE(sent(src, (int64_t)data.size(), 100000000) == data);
        EXPECT_GT(src.reads, 0);
    }
    {
        SCOPED_TRACE("FIFO");
        std::string fifo = path("fifo");
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        std::thread writer([&] { writeBytes(fifo, data); });
        CountedFile src;
        bool opened = src.openDataSourceFileUtf8(fifo.c_str(), log);
        if (opened) {
            EXPECT_TRUE(sent(src, 0) == data);
        }
        writer.join();
        ASSERT_TRUE(opened) << log.text;
        EXPECT_GT(src.reads, 0);
    }
    {
        SCOPED_TRACE("size says 0");
        struct stat st;
        ASSERT_EQ(::stat("/proc/version", &st), 0);
        ASSERT_EQ(st.st_size, 0);
        std::string text = readFile("/proc/version");
        ASSERT_FALSE(text.empty());
        FileDataSource src;
        ASSERT_TRUE(src.openDataSourceFileUtf8("/proc/version", log));
        SendResult r;
        send(src, 0, 0, r);
        EXPECT_EQ(r.received, text);
        EXPECT_EQ(r.total, (int64_t)text.size());
    }
}

class SendFileFailure : public SendFile {
protected:
    void SetUp() override
    {
        SendFile::SetUp();
        m_data = pattern(64u * 1048576u);
        writeBytes(path("big.bin"), m_data);
        ASSERT_TRUE(m_src.openDataSourceFileUtf8(path("big.bin").c_str(), m_log));
    }
    // The send of the whole file, from the file.
    bool sendBig(Stack& st, uint32_t idleMs, SocketParams& sp)
    {
        FileRoadOnLoopback road(true);
        uint32_t rate = 0, pct = 0;
        int64_t total = 0;
        return st->SendOnSocketFromSource(m_src, 0, idleMs, m_log, sp, nullptr, false, rate, total,
                                          (int64_t)m_data.size(), pct, nullptr);
    }
    std::string m_data;
    CountedFile m_src;
    RecordingLog m_log;
};

TEST_F(SendFileFailure, PeerResetEndsTheSendAsAReset)
{
    Receiver rx(Receiver::Reset);
    Stack st;
    connect(st, rx.port());
    rx.release();
    // The reset has arrived once the descriptor reports it.
    struct pollfd p = {(int)st->getSocketHandle64(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    SocketParams sp(nullptr);
    EXPECT_FALSE(sendBig(st, 5000, sp));
    EXPECT_EQ(sp.m_socketErrorKind, (uint32_t)SocketParams::kErrReset) << m_log.text;
    EXPECT_EQ(m_src.reads, 0);
    EXPECT_LT(m_src.getFilePointer64(nullptr), (long long)m_data.size());
}

// sendfile has no MSG_NOSIGNAL: on a connection whose sending side is shut,
// it raises SIGPIPE, whose default action here would end the test program.
TEST_F(SendFileFailure, BrokenPipeRaisesNoSigpipe)
{
    struct sigaction dfl = {}, saved = {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, &saved);
    sigset_t before, after;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &before);

    Receiver rx(Receiver::Collect);
    Stack st;
    connect(st, rx.port());
    ASSERT_EQ(::shutdown((int)st->getSocketHandle64(), SHUT_WR), 0);
    SocketParams sp(nullptr);
    EXPECT_FALSE(sendBig(st, 5000, sp));
    EXPECT_NE(m_log.text.find("Error sending on socket (1)"), std::string::npos) << m_log.text;
    sigset_t pending;
    sigemptyset(&pending);
    ASSERT_EQ(::sigpending(&pending), 0);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "the raised SIGPIPE was taken back";
    ::pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    ::sigaction(SIGPIPE, &saved, nullptr);
}

TEST_F(SendFileFailure, StalledPeerEndsAtTheIdleTimeoutInBlockingMode)
{
    Receiver rx(Receiver::Stall);
    Stack st;
    connect(st, rx.port());
    int fd = (int)st->getSocketHandle64();
    ASSERT_FALSE(::fcntl(fd, F_GETFL, 0) & O_NONBLOCK);
    SocketParams sp(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(sendBig(st, 300, sp));
    EXPECT_LT(msSince(t0), 5000);
    EXPECT_TRUE(sp.m_timedOut);
    EXPECT_NE(m_log.text.find("Socket send idle timeout"), std::string::npos) << m_log.text;
    EXPECT_FALSE(::fcntl(fd, F_GETFL, 0) & O_NONBLOCK) << "the descriptor is blocking again";
    EXPECT_EQ(m_src.reads, 0);
    rx.release();
}

TEST_F(SendFileFailure, AbortStopsBeforeTheFirstPacket)
{
    Receiver rx(Receiver::Collect);
    Stack st;
    connect(st, rx.port());
    AbortingMonitor monitor;
    monitor.abort();
    SocketParams sp(monitor.get());
    EXPECT_FALSE(sendBig(st, 5000, sp));
    EXPECT_TRUE(sp.m_aborted);
    EXPECT_EQ(m_src.getFilePointer64(nullptr), 0);
    LogNull nolog;
    st->sockClose(true, false, 1000, nolog, nullptr);
    EXPECT_TRUE(rx.received().empty());
}

}  // namespace
