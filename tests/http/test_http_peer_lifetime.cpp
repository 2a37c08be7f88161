// No server a test started outlives the test: a child test process starts
// a server through one of the launchers of tests/support (ServerProcess
// with a python peer, nginx with its worker, sshd with a connection's own
// process, dovecot with its services, and a peer that leaves a daemon in a
// session of its own) and is then killed with SIGKILL, which no handler of
// its own can see. Every process of the server must be gone, and its port
// closed, soon after: the keeper gives a server 300 ms to end on SIGTERM and
// then kills its group. The wait allows far more than that, since a loaded
// machine may take a while to schedule the keeper; a server nobody ends
// stays up for minutes, so a miss still shows.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DovecotServer.h"
#include "HttpTestSupport.h"
#include "ServerProcess.h"
#include "SshdPeer.h"

namespace {

using namespace vorn_test;

// What the child reports once its server is up.
struct Started {
    bool up = false;
    int port = -1;
    int count = 0;
    int pids[64] = {};
    char why[256] = {};
};

std::vector<int> childrenOf(int pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<int> out;
    int c;
    while (f >> c)
        out.push_back(c);
    return out;
}

// pid and every process below it.
void collect(int pid, Started& s)
{
    if (s.count < 64)
        s.pids[s.count++] = pid;
    for (int c : childrenOf(pid))
        collect(c, s);
}

// Gone, or a zombie nobody needs to end any more.
bool gone(int pid)
{
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    size_t p = line.rfind(')');
    return p == std::string::npos || (p + 2 < line.size() && (line[p + 2] == 'Z' || line[p + 2] == 'X'));
}

bool accepts(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0;
    ::close(fd);
    return ok;
}

// A launcher run in the child: starts its server (kept alive by the owner
// it returns), fills the port and says why when it cannot.
struct Launcher {
    const char* name;
    std::function<bool(std::shared_ptr<void>& owner, int& port, std::string& why, bool& skip)> start;
    // Connect once and keep the connection, so the server forks its
    // per-connection process.
    bool holdConnection;
};

// The start of a launcher class: skipped when its program is missing; the
// port, or -1.
template <class Server>
std::function<bool(std::shared_ptr<void>&, int&, std::string&, bool&)> realServer(
    bool available, const char* program, std::function<int(Server&, std::string&)> start)
{
    return [=](std::shared_ptr<void>& owner, int& port, std::string& why, bool& skip) {
        if (!available) {
            skip = true;
            why = std::string(program) + " is not installed";
            return false;
        }
        auto s = std::make_shared<Server>();
        owner = s;
        port = start(*s, why);
        return port > 0;
    };
}

TEST(PeerLifetime, ServersEndWithAKilledTest)
{
    std::vector<Launcher> launchers = {
        {"python peer",
         [](std::shared_ptr<void>& owner, int& port, std::string&, bool&) {
             auto s = std::make_shared<ServerProcess>();
             owner = s;
             port = startHttpPeer(*s);
             return port > 0;
         },
         false},
        {"daemon in a session of its own",
         [](std::shared_ptr<void>& owner, int& port, std::string&, bool&) {
             auto s = std::make_shared<ServerProcess>();
             owner = s;
             if (!s->start({"sh", "-c", "setsid sleep 300 & exec python3 \"$0\"", httpPeerScript()}))
                 return false;
             port = s->readPortLine(10000);
             return port > 0;
         },
         false},
        {"nginx",
         realServer<NginxServer>(haveNginx(), "nginx",
                                 [](NginxServer& n, std::string&) { return n.start() ? n.port() : -1; }),
         false},
        {"sshd",
         realServer<SshdPeer>(SshdPeer::available(), "sshd",
                              [](SshdPeer& d, std::string& why) { return d.start({}, {"ed25519"}, &why) ? d.port() : -1; }),
         true},
        {"dovecot",
         realServer<DovecotServer>(DovecotServer::available(), "dovecot",
                                   [](DovecotServer& d, std::string& why) { return d.start(&why) ? d.imapPort() : -1; }),
         true},
    };
    for (const Launcher& l : launchers) {
        SCOPED_TRACE(l.name);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t test = ::fork();
        ASSERT_GE(test, 0);
        if (test == 0) {
            // The child test: gone with this one should this one fail.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::close(fds[0]);
            Started s;
            std::shared_ptr<void> owner;
            std::string why;
            bool skip = false;
            s.up = l.start(owner, s.port, why, skip);
            int held = -1;
            if (s.up && l.holdConnection) {
                held = ::socket(AF_INET, SOCK_STREAM, 0);
                struct sockaddr_in sa = {};
                sa.sin_family = AF_INET;
                sa.sin_port = htons((uint16_t)s.port);
                sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(held, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0) {
                    // Until the server has forked for it.
                    char b[64];
                    struct timeval tv = {2, 0};
                    ::setsockopt(held, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
                    ssize_t n = ::recv(held, b, sizeof(b), 0);
                    (void)n;
                }
            }
            for (int c : childrenOf(::getpid()))
                collect(c, s);
            std::snprintf(s.why, sizeof(s.why), "%s%s", skip ? "skip: " : "", why.c_str());
            ssize_t w = ::write(fds[1], &s, sizeof(s));
            (void)w;
            for (;;)
                ::pause();
        }
        ::close(fds[1]);
        Started s;
        bool read = ::read(fds[0], &s, sizeof(s)) == (ssize_t)sizeof(s);
        ::close(fds[0]);
        if (!read || !s.up) {
            ::kill(test, SIGKILL);
            ::waitpid(test, nullptr, 0);
            if (read && std::strncmp(s.why, "skip: ", 6) == 0)
                continue;
            ADD_FAILURE() << "the server did not start: " << s.why;
            continue;
        }
        EXPECT_GE(s.count, l.holdConnection ? 3 : 2) << "keeper, server and its own processes";
        EXPECT_TRUE(accepts(s.port));
        auto t0 = std::chrono::steady_clock::now();
        ::kill(test, SIGKILL);
        ::waitpid(test, nullptr, 0);
        bool allGone = false;
        long long ms = 0;
        while (!allGone && ms < 30000) {
            allGone = !accepts(s.port);
            for (int i = 0; i < s.count && allGone; ++i)
                allGone = gone(s.pids[i]);
            if (!allGone)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        }
        EXPECT_TRUE(allGone) << "still there after " << ms << " ms";
        std::printf("%s: %d processes gone %lld ms after the test was killed\n", l.name, s.count, ms);
        for (int i = 0; i < s.count; ++i)
            if (!gone(s.pids[i])) {
                ADD_FAILURE() << "left running: " << s.pids[i];
                ::kill(s.pids[i], SIGKILL);
            }
    }
}

}  // namespace

namespace {

TEST(PeerLifetime, StopEndsWhatTheServerLeftBehind)
{
    // A stop ends the server's whole group and a daemon it set loose in a
    // session of its own, and waits for them.
    vorn_test::ServerProcess s;
    ASSERT_TRUE(s.start({"sh", "-c", "setsid sleep 300 & exec python3 \"$0\"", vorn_test::httpPeerScript()}));
    int port = s.readPortLine(10000);
    ASSERT_GT(port, 0);
    Started all;
    collect(s.pid(), all);
    EXPECT_GE(all.count, 3);
    auto t0 = std::chrono::steady_clock::now();
    s.stop();
    long long ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The stop returns once everything has ended, the grace of 2 s at most
    // and the kills after it; the bound only catches a stop that hangs.
    EXPECT_LT(ms, 30000);
    EXPECT_FALSE(accepts(port));
    for (int i = 0; i < all.count; ++i) {
        EXPECT_TRUE(gone(all.pids[i])) << all.pids[i];
        if (!gone(all.pids[i]))
            ::kill(all.pids[i], SIGKILL);
    }
    EXPECT_FALSE(s.running());
}

}  // namespace
