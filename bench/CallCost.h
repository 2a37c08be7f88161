// Rows that time one public call: the loop of the row and its vs_goal
// counter, 100 ns / the time of one call (at least 1: within 100 ns).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

namespace benchcall {

constexpr double kGoalNs = 100.0;

template <typename Call>
void callRow(benchmark::State& state, Call call)
{
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        call();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0 && ns > 0)
        state.counters["vs_goal"] = kGoalNs * static_cast<double>(state.iterations()) / ns;
}

}  // namespace benchcall
