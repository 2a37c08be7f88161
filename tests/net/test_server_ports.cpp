// The port picker every server launcher of the tests uses: a picked port
// lies outside the kernel's ephemeral range (read from /proc, as the kernel
// applies it), can be bound and listened on, and is never handed out twice
// while its holder lives, to threads of one process nor to processes that
// ask at the same moment.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "ServerProcess.h"

namespace {

using vorn_test::ServerProcess;

struct Range {
    int lo = 32768;
    int hi = 60999;
};

Range ephemeral()
{
    Range r;
    std::ifstream f("/proc/sys/net/ipv4/ip_local_port_range");
    f >> r.lo >> r.hi;
    return r;
}

// A listener on 127.0.0.1:port as a server makes it; the socket or -1.
int listenOn(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const void* p, size_t n)
{
    const char* c = static_cast<const char*>(p);
    while (n > 0) {
        ssize_t w = ::write(fd, c, n);
        if (w <= 0)
            return false;
        c += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

TEST(ServerPorts, OutsideTheEphemeralRangeAndBindable)
{
    const Range r = ephemeral();
    struct Case {
        const char* name;
        int count;
    } cases[] = {{"one port", 1}, {"a run of four", 4}, {"a run of three", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int base = c.count == 1 ? ServerProcess::freePort() : ServerProcess::freePortRun(c.count);
        ASSERT_GT(base, 1023);
        for (int port = base; port < base + c.count; ++port) {
            EXPECT_TRUE(port < r.lo || port > r.hi) << port << " in " << r.lo << "-" << r.hi;
            int fd = listenOn(port);
            EXPECT_GE(fd, 0) << port;
            if (fd >= 0)
                ::close(fd);
        }
    }
}

TEST(ServerPorts, ThreadsAskingAtOnceGetDistinctPorts)
{
    const int kThreads = 8, kEach = 12;
    std::vector<std::vector<int>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&got, t] {
            for (int i = 0; i < kEach; ++i)
                got[t].push_back(i % 3 == 0 ? ServerProcess::freePortRun(2) : ServerProcess::freePort());
        });
    for (std::thread& t : threads)
        t.join();
    std::set<int> seen;
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const int port = got[t][i];
            ASSERT_GT(port, 0);
            EXPECT_TRUE(seen.insert(port).second) << "port " << port << " handed out twice";
            if (i % 3 == 0) {
                EXPECT_TRUE(seen.insert(port + 1).second) << "port " << port + 1 << " handed out twice";
            }
        }
    }
}

// Child processes pick at one signal and hold their ports (they stay alive)
// until every pick is in: no port is given to two of them, nor to this
// process, which picks at the same time.
TEST(ServerPorts, ProcessesAskingAtOnceGetDistinctPorts)
{
    const int kChildren = 6, kEach = 10;
    int go[2], results[2], release[2];
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(results), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::vector<pid_t> kids;
    for (int k = 0; k < kChildren; ++k) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(go[1]);
            ::close(results[0]);
            ::close(release[1]);
            char c;
            if (::read(go[0], &c, 1) != 1)
                ::_exit(2);
            int ports[kEach];
            for (int i = 0; i < kEach; ++i)
                ports[i] = ServerProcess::freePort();
            if (!writeAll(results[1], ports, sizeof(ports)))
                ::_exit(3);
            // Held until the parent has read every pick.
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        kids.push_back(pid);
    }
    ::close(go[0]);
    ::close(results[1]);
    ::close(release[0]);
    // One byte per child: they all start picking now.
    ASSERT_TRUE(writeAll(go[1], std::string(kChildren, 'g').data(), kChildren));
    std::vector<int> mine;
    for (int i = 0; i < kEach; ++i)
        mine.push_back(ServerProcess::freePort());
    std::vector<int> all(mine);
    std::vector<int> buf(kChildren * kEach);
    size_t want = buf.size() * sizeof(int), have = 0;
    char* p = reinterpret_cast<char*>(buf.data());
    while (have < want) {
        ssize_t n = ::read(results[0], p + have, want - have);
        if (n <= 0)
            break;
        have += static_cast<size_t>(n);
    }
    ::close(release[1]);
    ::close(results[0]);
    ::close(go[1]);
    for (pid_t pid : kids) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << pid;
    }
    ASSERT_EQ(have, want);
    all.insert(all.end(), buf.begin(), buf.end());
    std::set<int> seen;
    for (int port : all) {
        ASSERT_GT(port, 0);
        EXPECT_TRUE(seen.insert(port).second) << "port " << port << " handed out twice";
    }
}

}  // namespace
