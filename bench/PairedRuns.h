// The peer and the library timed side by side in one loop: each iteration
// runs the peer, then the library, on the same input, so that both see the
// same machine; the time counted is the thread's CPU time, since the
// machine may be busy with other work, which the wall clock would charge to
// whichever case ran beside it.
#pragma once

#include <benchmark/benchmark.h>

#include "RunStats.h"

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace benchpeer {

inline double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The counters give both rates in MB/s and ratioName = library rate / peer
// rate (above 1: faster than the peer), and each side's runs (RunStats.h;
// the peer is named by ratioName after its "vs_").
template <class Peer, class Vorn>
void paired(benchmark::State& state, size_t bytesPerIter, Peer peer, Vorn vorn,
            const char* ratioName = "vs_peer")
{
    double peerSecs = 0, vornSecs = 0;
    RunTimes peerRuns, vornRuns;
    for (auto _ : state) {
        double t0 = cpuSeconds();
        peer();
        double t1 = cpuSeconds();
        vorn();
        double t2 = cpuSeconds();
        peerSecs += t1 - t0;
        vornSecs += t2 - t1;
        peerRuns.add(t1 - t0);
        vornRuns.add(t2 - t1);
    }
    const std::string name(ratioName);
    reportVersus(state, name.compare(0, 3, "vs_") == 0 ? name.substr(3) : name, peerRuns, vornRuns);
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIter);
    state.SetBytesProcessed(static_cast<int64_t>(2 * bytes));
    if (peerSecs > 0 && vornSecs > 0) {
        state.counters["peer_MBps"] = bytes / peerSecs / 1e6;
        state.counters["vorn_MBps"] = bytes / vornSecs / 1e6;
        state.counters[ratioName] = peerSecs / vornSecs;
    }
}

}  // namespace benchpeer
