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
// still running then is killed. The call may fill the note (its first 4000
// bytes come back).
inline ChildRun runInChild(const std::function<bool(std::string& note)>& call, int limitSec)
{
    struct Report {
        int result;
        double seconds;
        long growthKb;
        char note[4000];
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
        note.copy(r.note, sizeof(r.note) - 1);
        ssize_t w = ::write(fds[1], &r, sizeof(r));
        (void)w;
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return run;
    }
    struct pollfd p = {fds[0], POLLIN, 0};
    static Report r;
    r = Report{};
    if (::poll(&p, 1, limitSec * 1000) > 0 && ::read(fds[0], &r, sizeof(r)) == (ssize_t)sizeof(r)) {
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

}  // namespace vorn_test
