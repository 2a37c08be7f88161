// The compression classes beside their peers on the same input in the same
// run: deflate level 6 (zlib format) of text and of binary data against
// zlib's compress2, the Bz2 and Compression classes' bzip2 both ways against
// libbz2's buffer calls, and the Gzip class's file forms against gzip and
// gunzip run as whole processes. Each peer case runs just before the
// library's twin, which reports "vs_<peer>" = library rate / peer rate (1 or
// more: as fast or faster); the bzip2 cases run peer and library in turn in
// one loop, on CPU time, and report both rates and "vs_libbz2".
//
// Every row also gives each side's best, median and worst run, and the
// library's median and worst against the peer's median (RunStats.h).
//
// VORN_BENCH_MB sets the size of the inputs (default 16; the goals are
// stated for 100), VORN_BENCH_RUNS the runs (iterations) of every row. zlib and libbz2 are reached through dlopen so that the
// benchmark links against libvorn alone.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <dlfcn.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "compress/ClsBz2.h"
#include "compress/ClsCompression.h"
#include "compress/ClsGzip.h"
#include "compress/VornDeflate.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "PairedRuns.h"
#include "PeerRates.h"

namespace {

size_t inputSize()
{
    static size_t n = [] {
        const char* e = std::getenv("VORN_BENCH_MB");
        long mb = e ? std::atol(e) : 16;
        return static_cast<size_t>(mb > 0 ? mb : 16) << 20;
    }();
    return n;
}

void* open(const char* lib)
{
    void* h = dlopen(lib, RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        std::fprintf(stderr, "cannot load %s\n", lib);
        std::exit(1);
    }
    return h;
}

template <class F>
F sym(void* h, const char* name)
{
    void* p = dlsym(h, name);
    if (!p) {
        std::fprintf(stderr, "missing %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<F>(p);
}

struct Peers {
    int (*compress2)(Bytef*, uLongf*, const Bytef*, uLong, int);
    uLong (*compressBound)(uLong);
    int (*bzCompress)(char*, unsigned*, char*, unsigned, int, int, int);
    int (*bzDecompress)(char*, unsigned*, char*, unsigned, int, int);
};

const Peers& peers()
{
    static Peers p = [] {
        Peers r{};
        void* z = open("libz.so.1");
        r.compress2 = sym<decltype(r.compress2)>(z, "compress2");
        r.compressBound = sym<decltype(r.compressBound)>(z, "compressBound");
        void* b = open("libbz2.so.1.0");
        r.bzCompress = sym<decltype(r.bzCompress)>(b, "BZ2_bzBuffToBuffCompress");
        r.bzDecompress = sym<decltype(r.bzDecompress)>(b, "BZ2_bzBuffToBuffDecompress");
        return r;
    }();
    return p;
}

using Bytes = std::vector<unsigned char>;

// Text: words, numbers and line breaks.
const Bytes& text()
{
    static Bytes v = [] {
        static const char* words[] = {"the ", "archive ", "member ", "header ", "of ", "and ", "stream ",
                                      "block ", "\n", "window ", "code ", "table ", "2024 ", "file ",
                                      "data ", "name "};
        Bytes r;
        r.reserve(inputSize());
        uint32_t x = 0x9E3779B9u;
        while (r.size() < inputSize()) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            for (const char* p = words[x % 16]; *p && r.size() < inputSize(); ++p)
                r.push_back(static_cast<unsigned char>(*p));
        }
        return r;
    }();
    return v;
}

// Binary: this program's own machine code, repeated to size.
const Bytes& binary()
{
    static Bytes v = [] {
        Bytes exe;
        if (FILE* f = std::fopen("/proc/self/exe", "rb")) {
            unsigned char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
                exe.insert(exe.end(), buf, buf + n);
            std::fclose(f);
        }
        if (exe.empty())
            exe.assign(4096, 0x90);
        Bytes r;
        r.reserve(inputSize());
        while (r.size() < inputSize())
            r.insert(r.end(), exe.begin(), exe.begin() + static_cast<long>(std::min(exe.size(), inputSize() - r.size())));
        return r;
    }();
    return v;
}

using benchpeer::peerRate;

using Clock = std::chrono::steady_clock;

// The rate of body() over the row's iterations; each run's time goes to
// runs.
template <class Body>
double runTimed(benchmark::State& state, size_t bytesPerIter, benchpeer::RunTimes& runs, Body body)
{
    runs.clear();
    double secs = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        body();
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        secs += t;
        runs.add(t);
    }
    double bytes = static_cast<double>(state.iterations()) * static_cast<double>(bytesPerIter);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return secs > 0 ? bytes / secs : 0.0;
}

// The peer's row keeps its rate and its runs under key.
template <class Body>
void runPeer(benchmark::State& state, size_t bytesPerIter, const std::string& key, Body body)
{
    peerRate(key) = runTimed(state, bytesPerIter, benchpeer::peerRuns(key), body);
}

using benchpeer::reportAgainstPeer;

// ---- deflate level 6, zlib format ----

void deflateZlib(benchmark::State& state, const Bytes& in, const char* key)
{
    const Peers& p = peers();
    Bytes out(p.compressBound(in.size()));
    runPeer(state, in.size(), key, [&] {
        uLongf n = out.size();
        if (p.compress2(out.data(), &n, in.data(), in.size(), 6) != Z_OK)
            state.SkipWithError("compress2");
        benchmark::DoNotOptimize(out.data());
    });
}

void deflateVorn(benchmark::State& state, const Bytes& in, const char* key)
{
    DataBuffer src, out;
    src.append(in.data(), static_cast<unsigned>(in.size()));
    LogNull log;
    benchpeer::RunTimes runs;
    double rate = runTimed(state, in.size(), runs, [&] {
        out.clear();
        if (!VornDeflate::deflateDb(true, src, out, 6, false, nullptr, log))
            state.SkipWithError("deflate");
        benchmark::DoNotOptimize(out.getData2());
    });
    reportAgainstPeer(state, "vs_zlib", key, rate, runs);
}

void BM_Deflate6Text_Zlib(benchmark::State& s) { deflateZlib(s, text(), "deflate-text"); }
void BM_Deflate6Text_Vorn(benchmark::State& s) { deflateVorn(s, text(), "deflate-text"); }
void BM_Deflate6Binary_Zlib(benchmark::State& s) { deflateZlib(s, binary(), "deflate-bin"); }
void BM_Deflate6Binary_Vorn(benchmark::State& s) { deflateVorn(s, binary(), "deflate-bin"); }

// ---- bzip2, block size 300 kB, work factor 30: libbz2's buffer calls
// beside the memory operations of the Bz2 class and the Compression class
// (algorithm "bzip2"), paired in one loop ----

const Bytes& bz2Text()
{
    static Bytes v = [] {
        const Peers& p = peers();
        Bytes out(text().size() + text().size() / 99 + 800);
        unsigned n = static_cast<unsigned>(out.size());
        p.bzCompress(reinterpret_cast<char*>(out.data()), &n,
                     const_cast<char*>(reinterpret_cast<const char*>(text().data())),
                     static_cast<unsigned>(text().size()), 3, 0, 30);
        out.resize(n);
        return out;
    }();
    return v;
}

char* chars(const Bytes& v)
{
    return const_cast<char*>(reinterpret_cast<const char*>(v.data()));
}

// The class whose memory operation runs in the library's half of a pair.
struct Bz2Classes {
    ClsBz2* bz2 = ClsBz2::createNewCls();
    ClsCompression* comp = ClsCompression::createNewCls();
    Bz2Classes()
    {
        XString name;
        name.setFromUtf8("bzip2");
        comp->put_Algorithm(name);
    }
    ~Bz2Classes()
    {
        bz2->deleteSelf();
        comp->deleteSelf();
    }
    bool run(bool compression, bool compress, DataBuffer& in, DataBuffer& out)
    {
        out.clear();
        if (compression)
            return compress ? comp->CompressBytes(in, out, nullptr) : comp->DecompressBytes(in, out, nullptr);
        return compress ? bz2->CompressMemory(in, out, nullptr) : bz2->UncompressMemory(in, out, nullptr);
    }
};

const char* kBz2Classes[] = {"Bz2", "Compression"};

// range(0): 0 the Bz2 class, 1 the Compression class. Both sides write into
// output buffers they already hold, as large as the result needs.
void bzip2Case(benchmark::State& state, bool compress)
{
    bool compression = state.range(0) != 0;
    const Peers& p = peers();
    const Bytes& in = compress ? text() : bz2Text();
    Bytes out(compress ? in.size() + in.size() / 99 + 800 : text().size());
    DataBuffer inDb, outDb;
    inDb.append(in.data(), static_cast<unsigned>(in.size()));
    outDb.ensureBuffer(static_cast<unsigned>(out.size()));
    Bz2Classes cls;
    benchpeer::paired(state, text().size(),
        [&] {
            unsigned n = static_cast<unsigned>(out.size());
            unsigned inSize = static_cast<unsigned>(in.size());
            int rc = compress ? p.bzCompress(chars(out), &n, chars(in), inSize, 3, 0, 30)
                              : p.bzDecompress(chars(out), &n, chars(in), inSize, 0, 0);
            if (rc != BZ_OK || (!compress && n != text().size()))
                state.SkipWithError("libbz2");
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            if (!cls.run(compression, compress, inDb, outDb) ||
                (!compress && outDb.getSize() != text().size()))
                state.SkipWithError("bzip2");
            benchmark::DoNotOptimize(outDb.getData2());
        },
        "vs_libbz2");
    state.SetLabel(kBz2Classes[compression]);
}

void BM_Bzip2Compress(benchmark::State& state) { bzip2Case(state, true); }
void BM_Bzip2Decompress(benchmark::State& state) { bzip2Case(state, false); }

// ---- the Gzip class's file forms against the gzip processes ----

struct Files {
    std::string dir;
    std::string plain, packed;
    Files()
    {
        char tmpl[] = "/tmp/vn-gzbench-XXXXXX";
        dir = mkdtemp(tmpl) ? tmpl : "/tmp";
        plain = dir + "/plain";
        packed = dir + "/plain.gz";
        FILE* f = std::fopen(plain.c_str(), "wb");
        std::fwrite(text().data(), 1, text().size(), f);
        std::fclose(f);
        std::string cmd = "gzip -6 -c '" + plain + "' > '" + packed + "'";
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "gzip failed\n");
    }
    ~Files() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

Files& files()
{
    static Files f;
    return f;
}

void BM_GzipFile_GzipProcess(benchmark::State& state)
{
    Files& f = files();
    const std::string cmd = "gzip -6 -c '" + f.plain + "' > '" + f.dir + "/tool.gz'";
    runPeer(state, text().size(), "gz-c", [&] {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("gzip");
    });
}

void BM_GzipFile_Vorn(benchmark::State& state)
{
    Files& f = files();
    ClsGzip* gz = ClsGzip::createNewCls();
    XString in, out;
    in.setFromUtf8(f.plain.c_str());
    out.setFromUtf8((f.dir + "/vorn.gz").c_str());
    benchpeer::RunTimes runs;
    double rate = runTimed(state, text().size(), runs, [&] {
        if (!gz->CompressFile(in, out, nullptr))
            state.SkipWithError("CompressFile");
    });
    gz->deleteSelf();
    reportAgainstPeer(state, "vs_gzip", "gz-c", rate, runs);
}

void BM_GunzipFile_GunzipProcess(benchmark::State& state)
{
    Files& f = files();
    const std::string cmd = "gunzip -c '" + f.packed + "' > '" + f.dir + "/tool.out'";
    runPeer(state, text().size(), "gz-d", [&] {
        if (std::system(cmd.c_str()) != 0)
            state.SkipWithError("gunzip");
    });
}

void BM_GunzipFile_Vorn(benchmark::State& state)
{
    Files& f = files();
    ClsGzip* gz = ClsGzip::createNewCls();
    XString in, out;
    in.setFromUtf8(f.packed.c_str());
    out.setFromUtf8((f.dir + "/vorn.out").c_str());
    benchpeer::RunTimes runs;
    double rate = runTimed(state, text().size(), runs, [&] {
        if (!gz->UncompressFile(in, out, nullptr))
            state.SkipWithError("UncompressFile");
    });
    gz->deleteSelf();
    reportAgainstPeer(state, "vs_gunzip", "gz-d", rate, runs);
}

}  // namespace

BENCHMARK(BM_Deflate6Text_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Deflate6Text_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Deflate6Binary_Zlib)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Deflate6Binary_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_Bzip2Compress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(benchpeer::runsOrMinTime<8>);
BENCHMARK(BM_Bzip2Decompress)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Apply(benchpeer::runsOrMinTime<5>);
BENCHMARK(BM_GzipFile_GzipProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_GzipFile_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_GunzipFile_GunzipProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_GunzipFile_Vorn)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);

BENCHMARK_MAIN();
