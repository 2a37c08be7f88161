// The time of every run of a row, each side apart, so that a row reports
// its median and its worst run beside the peer's and not only the mean: a
// run in five that waits on the kernel (a page fault stalled in memory
// compaction, a page the hypervisor has to bring back) hides in a mean.
//
// Counters, in milliseconds per run: "<side>_best_ms", "<side>_median_ms"
// and "<side>_worst_ms" for the library ("vorn") and for each peer;
// "median_vs_<peer>" = the peer's median / the library's median and
// "worst_vs_<peer>" = the peer's median / the library's worst run (above
// 1: faster; the second says how far the library's worst run falls behind
// the peer's usual one).
//
// VORN_BENCH_RUNS=N runs every row of a benchmark that registers with
// fixedRuns, runsOr or runsOrMinTime N times (its iterations), so that the
// median and the worst are taken over a known number of runs.
//
// Where a row also keeps each run's cost to the thread (RunCosts), it
// prints "<side>_user_median_ms" (the work itself), "<side>_sys_median_ms"
// and "<side>_sys_worst_ms" (the kernel's time, which for a buffer of
// fresh memory is its page faults, a hypervisor's fault behind a guest's
// included) and "<side>_faults_median" (minor faults per run); with
// VORN_BENCH_RUN_LOG=1 every run is a line on stderr with those figures,
// the huge pages the kernel faulted in (thp_fault_alloc) and the memory it
// handed back to the hypervisor since the line before (free page
// reporting's reported_kib), so that a slow run can be set beside a fast
// one.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

namespace benchpeer {

class RunTimes {
public:
    void add(double secs) { m_secs.push_back(secs); }
    void clear() { m_secs.clear(); }
    size_t runs() const { return m_secs.size(); }
    double mean() const
    {
        double sum = 0;
        for (double t : m_secs)
            sum += t;
        return m_secs.empty() ? 0 : sum / static_cast<double>(m_secs.size());
    }
    double best() const { return m_secs.empty() ? 0 : *std::min_element(m_secs.begin(), m_secs.end()); }
    double worst() const { return m_secs.empty() ? 0 : *std::max_element(m_secs.begin(), m_secs.end()); }
    double median() const
    {
        if (m_secs.empty())
            return 0;
        std::vector<double> s(m_secs);
        std::sort(s.begin(), s.end());
        const size_t h = s.size() / 2;
        return s.size() % 2 ? s[h] : (s[h - 1] + s[h]) / 2;
    }

private:
    std::vector<double> m_secs;
};

// The calling thread's CPU time, user and system apart, and its minor
// faults so far.
struct ThreadUsage {
    double user = 0, sys = 0;
    long faults = 0;
};

inline ThreadUsage threadUsage()
{
    ThreadUsage u;
#ifdef RUSAGE_THREAD
    rusage ru{};
    if (getrusage(RUSAGE_THREAD, &ru) == 0) {
        u.user = static_cast<double>(ru.ru_utime.tv_sec) + static_cast<double>(ru.ru_utime.tv_usec) * 1e-6;
        u.sys = static_cast<double>(ru.ru_stime.tv_sec) + static_cast<double>(ru.ru_stime.tv_usec) * 1e-6;
        u.faults = ru.ru_minflt;
    }
#endif
    return u;
}

// A number the kernel keeps in a file (a sysfs value) or under a name in
// /proc/vmstat; -1 when there is none.
inline long long kernelCounter(const char* path, const char* name = nullptr)
{
    long long v = -1;
    if (FILE* f = std::fopen(path, "r")) {
        char line[256];
        while (std::fgets(line, sizeof(line), f)) {
            if (!name) {
                v = std::atoll(line);
                break;
            }
            const size_t n = std::strlen(name);
            if (std::strncmp(line, name, n) == 0 && line[n] == ' ') {
                v = std::atoll(line + n + 1);
                break;
            }
        }
        std::fclose(f);
    }
    return v;
}

inline bool runLogOn()
{
    static const bool on = [] {
        const char* v = std::getenv("VORN_BENCH_RUN_LOG");
        return v && *v && std::strcmp(v, "0") != 0;
    }();
    return on;
}

// Each run's user and system time and faults, for one side of a row.
class RunCosts {
public:
    // Around one run: begin() before it, end() after it, with its time.
    void begin()
    {
        if (runLogOn()) {
            m_thp = kernelCounter("/proc/vmstat", "thp_fault_alloc");
            clock_gettime(CLOCK_MONOTONIC, &m_at);
        }
        m_start = threadUsage();
    }
    void end(const std::string& row, const std::string& side, double secs)
    {
        const ThreadUsage u = threadUsage();
        const double user = u.user - m_start.user, sys = u.sys - m_start.sys;
        const long faults = u.faults - m_start.faults;
        m_user.add(user);
        m_sys.add(sys);
        m_faults.add(static_cast<double>(faults));
        if (!runLogOn())
            return;
        timespec done;
        clock_gettime(CLOCK_MONOTONIC, &done);
        const long long thp = kernelCounter("/proc/vmstat", "thp_fault_alloc");
        const long long reported = kernelCounter("/sys/module/page_reporting/parameters/reported_kib");
        static long long lastReported = -1;
        // The monotonic clock's times let perf's samples (perf record -k
        // CLOCK_MONOTONIC) be sorted by run: bench/run_profile.py.
        std::fprintf(stderr,
                     "run %s | %s %zu: %.1f ms, user %.1f, sys %.1f, faults %ld, huge pages %lld, "
                     "reported %s%lld MiB, at %ld.%06ld %ld.%06ld\n",
                     row.c_str(), side.c_str(), m_user.runs(), secs * 1e3, user * 1e3, sys * 1e3, faults,
                     thp >= 0 && m_thp >= 0 ? thp - m_thp : -1, lastReported >= 0 ? "+" : "",
                     reported < 0 ? -1 : lastReported >= 0 ? (reported - lastReported) / 1024 : reported / 1024,
                     static_cast<long>(m_at.tv_sec), m_at.tv_nsec / 1000, static_cast<long>(done.tv_sec),
                     done.tv_nsec / 1000);
        lastReported = reported;
    }
    void report(benchmark::State& state, const std::string& side) const
    {
        if (!m_user.runs())
            return;
        state.counters[side + "_user_median_ms"] = m_user.median() * 1e3;
        state.counters[side + "_sys_median_ms"] = m_sys.median() * 1e3;
        state.counters[side + "_sys_worst_ms"] = m_sys.worst() * 1e3;
        state.counters[side + "_faults_median"] = m_faults.median();
    }

private:
    RunTimes m_user, m_sys, m_faults;
    ThreadUsage m_start;
    long long m_thp = -1;
    timespec m_at{};
};

// "<side>_best_ms", "<side>_median_ms", "<side>_worst_ms".
inline void reportRuns(benchmark::State& state, const std::string& side, const RunTimes& t)
{
    if (!t.runs())
        return;
    state.counters[side + "_best_ms"] = t.best() * 1e3;
    state.counters[side + "_median_ms"] = t.median() * 1e3;
    state.counters[side + "_worst_ms"] = t.worst() * 1e3;
}

// Both sides' runs, and "median_vs_<peer>" and "worst_vs_<peer>".
inline void reportVersus(benchmark::State& state, const std::string& peer, const RunTimes& peerRuns,
                         const RunTimes& vornRuns)
{
    reportRuns(state, peer, peerRuns);
    reportRuns(state, "vorn", vornRuns);
    if (!peerRuns.runs() || vornRuns.median() <= 0 || vornRuns.worst() <= 0)
        return;
    state.counters["median_vs_" + peer] = peerRuns.median() / vornRuns.median();
    state.counters["worst_vs_" + peer] = peerRuns.median() / vornRuns.worst();
}

// A peer's runs under a key, kept from its benchmark to the library's twin
// that follows it.
inline RunTimes& peerRuns(const std::string& key)
{
    static std::map<std::string, RunTimes> runs;
    return runs[key];
}

inline int runsFromEnv()
{
    const char* v = std::getenv("VORN_BENCH_RUNS");
    const int n = v ? std::atoi(v) : 0;
    return n > 0 ? n : 0;
}

// VORN_BENCH_RUNS iterations where it is set; Google Benchmark's own
// choice otherwise.
inline void fixedRuns(benchmark::internal::Benchmark* b)
{
    if (runsFromEnv())
        b->Iterations(runsFromEnv());
}

// VORN_BENCH_RUNS iterations where it is set, else N.
template <int N>
void runsOr(benchmark::internal::Benchmark* b)
{
    b->Iterations(runsFromEnv() ? runsFromEnv() : N);
}

// VORN_BENCH_RUNS iterations where it is set, else as many as take at
// least SECONDS (a row has one or the other).
template <int SECONDS>
void runsOrMinTime(benchmark::internal::Benchmark* b)
{
    if (runsFromEnv())
        b->Iterations(runsFromEnv());
    else
        b->MinTime(SECONDS);
}

}  // namespace benchpeer
