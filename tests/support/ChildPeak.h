// Runs a piece of work in a forked child and reports how far the child's
// resident memory rose above what it held when the work began, so a test can
// bound the memory one call takes without the rest of the test program's
// history in the figure. Header-only.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

namespace vorn_test {

struct ChildPeak {
    bool ran = false;     // the child finished and reported
    bool ok = false;      // what the work returned
    long riseKb = -1;     // peak resident size minus resident size at the start
};

inline long residentKbNow()
{
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
        resident = 0;
    std::fclose(f);
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

inline long& markedPeakKb()
{
    static long kb = -1;
    return kb;
}

// Called by the work after the call under test and before checks of its
// result that need memory of their own: the peak is taken there.
inline void markPeak()
{
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    markedPeakKb() = ru.ru_maxrss;
}

// work runs in the child; it returns whether the call under test succeeded.
inline ChildPeak peakInChild(const std::function<bool()>& work)
{
    ChildPeak r;
    int fds[2];
    if (::pipe(fds) != 0)
        return r;
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return r;
    }
    if (pid == 0) {
        ::close(fds[0]);
        long start = residentKbNow();
        bool ok = work();
        struct rusage ru {};
        ::getrusage(RUSAGE_SELF, &ru);
        long top = markedPeakKb() >= 0 ? markedPeakKb() : ru.ru_maxrss;
        long msg[2] = {ok ? 1L : 0L, top - start};
        ssize_t w = ::write(fds[1], msg, sizeof(msg));
        ::_exit(w == (ssize_t)sizeof(msg) ? 0 : 1);
    }
    ::close(fds[1]);
    long msg[2] = {0, -1};
    ssize_t got = ::read(fds[0], msg, sizeof(msg));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (got == (ssize_t)sizeof(msg) && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        r.ran = true;
        r.ok = msg[0] != 0;
        r.riseKb = msg[1];
    }
    return r;
}

}  // namespace vorn_test
