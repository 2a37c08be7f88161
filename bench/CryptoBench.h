// Shared by the crypto benchmarks: deterministic input, and side-by-side
// timing in which the library and libcrypto run alternately on the same
// input within one benchmark loop, so their ratio is taken under the same
// machine conditions. Counters: vorn_bytes_per_second,
// libcrypto_bytes_per_second and vs_libcrypto (library rate / libcrypto
// rate; above 1 the library is faster).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <vector>

namespace cryptobench {

inline const std::vector<unsigned char>& input(size_t n)
{
    static std::map<size_t, std::vector<unsigned char>> cache;
    auto& v = cache[n];
    if (v.size() != n) {
        v.resize(n);
        uint32_t x = 0x9E3779B9u;
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            v[i] = (unsigned char)x;
        }
    }
    return v;
}

// Runs vorn() and peer() alternately, each repeated so that one timed
// stretch covers at least 256 KiB; both process `bytes` per call.
template <class Vorn, class Peer>
void sideBySide(benchmark::State& state, size_t bytes, Vorn vorn, Peer peer)
{
    using Clock = std::chrono::steady_clock;
    const size_t reps = bytes >= (256u << 10) ? 1 : (256u << 10) / (bytes ? bytes : 1);
    double vornSec = 0, peerSec = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        for (size_t i = 0; i < reps; ++i)
            vorn();
        auto t1 = Clock::now();
        for (size_t i = 0; i < reps; ++i)
            peer();
        auto t2 = Clock::now();
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
    }
    const double total = (double)state.iterations() * (double)reps * (double)bytes;
    state.SetBytesProcessed((int64_t)(2 * total));
    state.counters["vorn_bytes_per_second"] = benchmark::Counter(vornSec > 0 ? total / vornSec : 0);
    state.counters["libcrypto_bytes_per_second"] = benchmark::Counter(peerSec > 0 ? total / peerSec : 0);
    state.counters["vs_libcrypto"] = benchmark::Counter(vornSec > 0 ? peerSec / vornSec : 0);
}

}  // namespace cryptobench
