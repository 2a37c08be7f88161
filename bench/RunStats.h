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
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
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
