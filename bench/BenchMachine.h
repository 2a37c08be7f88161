// What the benchmarks ask of the machine: a scratch directory of their own
// and the load the machine carries while they run (other work slows the
// peer and the library alike, the wall clock of multi-threaded rows most).
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "RunStats.h"
#include "core/HugePageAdvice.h"

namespace benchpeer {

// A new directory below base (TMPDIR when base is empty, else /tmp); the
// benchmark exits when none can be made.
inline std::string makeScratchDir(const std::string& prefix, std::string base = "")
{
    if (base.empty()) {
        const char* t = std::getenv("TMPDIR");
        base = t && *t ? t : "/tmp";
    }
    std::string tmpl = base + "/" + prefix + "-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (!mkdtemp(name.data())) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    return name.data();
}

// The library's huge-page mode, where its HugePageAdvice has one (a build
// of an older tree with this bench/ has none: -1).
template <typename Advice>
auto hugePageMode(int set, int) -> decltype(Advice::setMode(set), Advice::mode())
{
    if (set >= 0)
        Advice::setMode(set);
    return Advice::mode();
}
template <typename Advice>
int hugePageMode(int, long)
{
    return -1;
}

// VORN_BENCH_HUGE_PAGES=0, 1 or 2 sets the library's huge-page mode before
// the first row (Global's HugePages: 0 as the kernel's settings and memory
// allow, the default; 1 every fresh block of 8 MiB and more; 2 none); the
// context line "huge_pages" names the mode. Call once, from a static
// initializer.
inline bool hugePagesFromEnv()
{
    const char* v = std::getenv("VORN_BENCH_HUGE_PAGES");
    const int m = hugePageMode<HugePageAdvice>(v && *v ? std::atoi(v) : -1, 0);
    static const char* const kNames[] = {"by the kernel", "every big block", "none"};
    benchmark::AddCustomContext("huge_pages", m < 0 ? "no such setting" : kNames[m <= 2 ? m : 0]);
    return true;
}

// The one-minute load average, 0 when it cannot be read.
inline double loadAverage()
{
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = 0;
        std::fclose(f);
    }
    return l;
}

// In a child after fork: runs argv (found on PATH), or exits with 127.
[[noreturn]] inline void execArgv(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
}

inline long long fileBytes(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// A peer's command and the library's call on the wall clock, the peer
// first in every iteration; bytes processed, "vs_<peer>" = the peer's
// time / the library's, "<peer>_MBps" and "vorn_MBps", and each side's
// runs (RunStats.h).
template <class Peer, class Vorn>
void wallClockPair(benchmark::State& state, const std::string& peer, Peer runPeer, Vorn runVorn,
                   long long plainBytes)
{
    using Clock = std::chrono::steady_clock;
    double peerSecs = 0, vornSecs = 0;
    RunTimes peerRuns, vornRuns;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        runPeer();
        const auto t1 = Clock::now();
        runVorn();
        const auto t2 = Clock::now();
        peerRuns.add(std::chrono::duration<double>(t1 - t0).count());
        vornRuns.add(std::chrono::duration<double>(t2 - t1).count());
        peerSecs += std::chrono::duration<double>(t1 - t0).count();
        vornSecs += std::chrono::duration<double>(t2 - t1).count();
    }
    reportVersus(state, peer, peerRuns, vornRuns);
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(plainBytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    if (peerSecs > 0 && vornSecs > 0) {
        state.counters["vs_" + peer] = peerSecs / vornSecs;
        state.counters[peer + "_MBps"] = bytes / peerSecs / 1e6;
        state.counters["vorn_MBps"] = bytes / vornSecs / 1e6;
    }
}

}  // namespace benchpeer
