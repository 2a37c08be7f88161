// Inflate of a 10 MiB deflate stream and CRC-32 over 10 MiB, each beside
// zlib's inflate / crc32 on the same input in the same run. The zlib case
// runs just before its library twin, which reports "vs_zlib" = library
// rate / zlib rate (above 1: faster than zlib).
//
// zlib is the library's own dependency; it is reached here through dlopen
// so that the benchmark links against libvorn alone.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "io/Output.h"
#include "compress/InflateState.h"
#include "compress/VornDeflate.h"
#include "compress/ZipCRC.h"
#include "core/DataBuffer.h"
#include "frame/LogBase.h"

namespace {

const size_t kPlainSize = 10u << 20;

struct Zlib {
    int (*inflateInit2_)(z_streamp, int, const char*, int);
    int (*inflate)(z_streamp, int);
    int (*inflateEnd)(z_streamp);
    uLong (*crc32)(uLong, const Bytef*, uInt);
};

const Zlib& zlib()
{
    static Zlib z = [] {
        Zlib r{};
        void* h = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            std::fprintf(stderr, "cannot load libz.so.1\n");
            std::exit(1);
        }
        r.inflateInit2_ = reinterpret_cast<decltype(r.inflateInit2_)>(dlsym(h, "inflateInit2_"));
        r.inflate = reinterpret_cast<decltype(r.inflate)>(dlsym(h, "inflate"));
        r.inflateEnd = reinterpret_cast<decltype(r.inflateEnd)>(dlsym(h, "inflateEnd"));
        r.crc32 = reinterpret_cast<decltype(r.crc32)>(dlsym(h, "crc32"));
        if (!r.inflateInit2_ || !r.inflate || !r.inflateEnd || !r.crc32) {
            std::fprintf(stderr, "libz.so.1 lacks a symbol\n");
            std::exit(1);
        }
        return r;
    }();
    return z;
}

// Text-like input: words, numbers and some incompressible runs.
const std::vector<unsigned char>& plain()
{
    static std::vector<unsigned char> v = [] {
        static const char* words[] = {"stream ", "window ", "literal ", "length ", "the ",
                                      "of ", "and ", "distance ", "block ", "\n", "huffman ",
                                      "code ", "table ", "zlib ", "deflate ", "inflate "};
        std::vector<unsigned char> r;
        r.reserve(kPlainSize);
        uint32_t x = 0x9E3779B9u;
        while (r.size() < kPlainSize) {
            x ^= x << 13; x ^= x >> 17; x ^= x << 5;
            if ((x & 0xFF) == 0x5A) {
                for (int i = 0; i < 64 && r.size() < kPlainSize; ++i) {
                    x ^= x << 13; x ^= x >> 17; x ^= x << 5;
                    r.push_back((unsigned char)(x >> 24));
                }
                continue;
            }
            for (const char* p = words[x % 16]; *p && r.size() < kPlainSize; ++p)
                r.push_back((unsigned char)*p);
        }
        return r;
    }();
    return v;
}

// Raw deflate of the input at level 6.
const std::vector<unsigned char>& packed()
{
    static std::vector<unsigned char> v = [] {
        DataBuffer in, out;
        in.append(plain().data(), (unsigned)plain().size());
        LogNull log;
        VornDeflate::deflateDb(false, in, out, 6, false, nullptr, log);
        return std::vector<unsigned char>(out.getData2(), out.getData2() + out.getSize());
    }();
    return v;
}

double& peerRate(int which)
{
    static double rates[2] = {0, 0};
    return rates[which];
}

using Clock = std::chrono::steady_clock;

template <class Body>
double runTimed(benchmark::State& state, size_t bytesPerIter, Body body)
{
    auto start = Clock::now();
    for (auto _ : state)
        body();
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    double bytes = (double)state.iterations() * (double)bytesPerIter;
    state.SetBytesProcessed((int64_t)bytes);
    return secs > 0 ? bytes / secs : 0.0;
}

// A sink writing into a preallocated block, as zlib's case does.
struct FlatSink : Output {
    bool _writeBytes(const char* p, unsigned n, ProgressMonitor*, LogBase&) override
    {
        if (used + n > buf.size()) return false;
        std::copy(p, p + n, buf.begin() + (long)used);
        used += n;
        return true;
    }
    std::vector<unsigned char> buf = std::vector<unsigned char>(kPlainSize);
    size_t used = 0;
};

void BM_Inflate_Zlib(benchmark::State& state)
{
    const auto& in = packed();
    std::vector<unsigned char> out(kPlainSize);
    const Zlib& z = zlib();
    peerRate(0) = runTimed(state, kPlainSize, [&] {
        z_stream s{};
        z.inflateInit2_(&s, -15, ZLIB_VERSION, (int)sizeof(z_stream));
        s.next_in = const_cast<Bytef*>(in.data());
        s.avail_in = (uInt)in.size();
        s.next_out = out.data();
        s.avail_out = (uInt)out.size();
        int rc = z.inflate(&s, Z_FINISH);
        if (rc != Z_STREAM_END || s.total_out != kPlainSize) state.SkipWithError("zlib inflate");
        z.inflateEnd(&s);
        benchmark::DoNotOptimize(out.data());
    });
}

void BM_Inflate_Vorn(benchmark::State& state)
{
    const auto& in = packed();
    FlatSink sink;
    LogNull log;
    double rate = runTimed(state, kPlainSize, [&] {
        InflateState st;
        st.startAtBlockHeader();
        sink.used = 0;
        int unused = 0;
        bool ok = st.inflateBlock(in.data(), (int)in.size(), unused, sink, nullptr, log);
        if (!ok || !st.isFinished() || sink.used != kPlainSize) state.SkipWithError("inflate");
        benchmark::DoNotOptimize(sink.buf.data());
    });
    if (peerRate(0) > 0) state.counters["vs_zlib"] = rate / peerRate(0);
}

void BM_Crc32_Zlib(benchmark::State& state)
{
    const auto& in = plain();
    const Zlib& z = zlib();
    peerRate(1) = runTimed(state, kPlainSize, [&] {
        benchmark::DoNotOptimize(z.crc32(0, in.data(), (uInt)in.size()));
    });
}

void BM_Crc32_Vorn(benchmark::State& state)
{
    const auto& in = plain();
    double rate = runTimed(state, kPlainSize, [&] {
        benchmark::DoNotOptimize(ZipCRC::getCRC(in.data(), (unsigned)in.size(), nullptr));
    });
    if (peerRate(1) > 0) state.counters["vs_zlib"] = rate / peerRate(1);
}

}  // namespace

BENCHMARK(BM_Inflate_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inflate_Vorn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Zlib)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Crc32_Vorn)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
