// The hostile line peer of tests/net/peers/flood_peer.py (replies that never
// end, or trickle in) and a runner that makes one client call in a forked
// child, so the call's time and its peak memory are measured alone.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ServerProcess.h"

namespace vorn_test {

// Peak memory means little under AddressSanitizer (its quarantine keeps
// freed blocks resident): the memory bounds are checked without it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeakMemoryIsMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeakMemoryIsMeaningful = false;
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif
#else
constexpr bool kPeakMemoryIsMeaningful = true;
#endif

class FloodPeer {
public:
    // modeAndArgs: see flood_peer.py. False when the peer does not come up.
    bool start(const std::vector<std::string>& modeAndArgs)
    {
        std::vector<std::string> argv = {"python3", peerScript("flood_peer.py")};
        argv.insert(argv.end(), modeAndArgs.begin(), modeAndArgs.end());
        if (!m_server.start(argv))
            return false;
        m_port = m_server.readPortLine(10000);
        return m_port > 0;
    }
    int port() const { return m_port; }
    // Connections the peer accepted so far.
    int connections() { return countLines("CONN "); }
    std::string output() { return m_server.output(); }

private:
    int countLines(const std::string& head)
    {
        std::string out = m_server.output();
        int n = 0;
        for (size_t p = out.find(head); p != std::string::npos; p = out.find(head, p + 1))
            if (p == 0 || out[p - 1] == '\n')
                ++n;
        return n;
    }
    ServerProcess m_server;
    int m_port = -1;
};

// What a call made in a child process did.
struct ChildRun {
    bool finished = false;  // the child reported back before the limit
    bool result = false;    // the call's bool result
    double seconds = 0;     // the call's time
    long peakGrowthMb = 0;  // how far the call raised the child's peak RSS
    std::string note;       // text the call handed back (a log, a reason)
};

// Runs call in a forked child and waits at most limitSec for it; a child
// still running then is killed. The call may fill the note (its last 64 KiB
// bytes come back: a log ends with its errors).
inline ChildRun runInChild(const std::function<bool(std::string& note)>& call, int limitSec)
{
    struct Report {
        int result;
        double seconds;
        long growthKb;
        char note[65536];
    };
    ChildRun run;
    int fds[2];
    if (::pipe(fds) != 0)
        return run;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        struct rusage ru {};
        ::getrusage(RUSAGE_SELF, &ru);
        long before = ru.ru_maxrss;
        auto t0 = std::chrono::steady_clock::now();
        std::string note;
        bool ok = call(note);
        auto t1 = std::chrono::steady_clock::now();
        ::getrusage(RUSAGE_SELF, &ru);
        Report r{ok ? 1 : 0, std::chrono::duration<double>(t1 - t0).count(), ru.ru_maxrss - before, {}};
        size_t keep = sizeof(r.note) - 1;
        note.copy(r.note, keep, note.size() > keep ? note.size() - keep : 0);
        const char* p = reinterpret_cast<const char*>(&r);
        size_t left = sizeof(r);
        while (left > 0) {
            ssize_t w = ::write(fds[1], p, left);
            if (w <= 0)
                break;
            p += w;
            left -= (size_t)w;
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return run;
    }
    static Report r;
    r = Report{};
    // The report comes in pieces larger than the pipe holds.
    char* into = reinterpret_cast<char*>(&r);
    size_t got = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(limitSec);
    while (got < sizeof(r)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        struct pollfd p = {fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, (int)left.count()) <= 0)
            break;
        ssize_t n = ::read(fds[0], into + got, sizeof(r) - got);
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    if (got == sizeof(r)) {
        run.finished = true;
        run.result = r.result != 0;
        run.seconds = r.seconds;
        run.peakGrowthMb = r.growthKb / 1024;
        run.note = r.note;
    }
    else {
        ::kill(pid, SIGKILL);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run;
}

// The checks of a call against a hostile peer: it failed, between atLeastSec
// and limitSec, raised the peak memory by under 64 MB (where that can be
// measured), logged logHas, and
// the peer saw one connection (no retry).
inline void expectBoundedFailure(const char* name, const ChildRun& run, FloodPeer& peer, double limitSec,
                                 double atLeastSec, const char* logHas)
{
    ASSERT_TRUE(run.finished) << name << ": still running after the limit";
    EXPECT_FALSE(run.result) << name;
    EXPECT_LT(run.seconds, limitSec) << name << "\n" << run.note;
    EXPECT_GE(run.seconds, atLeastSec) << name;
    if (kPeakMemoryIsMeaningful) {
        EXPECT_LT(run.peakGrowthMb, 64) << name;
    }
    EXPECT_NE(run.note.find(logHas), std::string::npos) << name << "\n" << run.note;
    EXPECT_EQ(peer.connections(), 1) << name << "\n" << peer.output();
}

}  // namespace vorn_test
