// The peer's measured rate under a key, kept from its benchmark to the
// library's that follows, so the library's counter can give the ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "RunStats.h"

namespace benchpeer {

inline double& peerRate(const std::string& key)
{
    static std::vector<std::pair<std::string, double>> rates;
    for (auto& r : rates)
        if (r.first == key)
            return r.second;
    rates.emplace_back(key, 0.0);
    return rates.back().second;
}

// The library's row, after the peer's row kept its rate and its runs
// (peerRuns) under key: "<counter>" = the library's rate / the peer's, and
// both sides' runs with the peer named by the counter after its "vs_".
inline void reportAgainstPeer(benchmark::State& state, const char* counter, const std::string& key, double rate,
                              const RunTimes& runs)
{
    if (peerRate(key) > 0)
        state.counters[counter] = rate / peerRate(key);
    const std::string name(counter);
    reportVersus(state, name.compare(0, 3, "vs_") == 0 ? name.substr(3) : name, peerRuns(key), runs);
}

}  // namespace benchpeer
