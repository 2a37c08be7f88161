// Zipping and unzipping a tree of mixed files (text, binary records, data
// that is already compressed) with the Zip class beside Info-ZIP's zip and
// unzip and bsdtar, run as processes on the same tree in the same run. Each
// peer case runs just before the library's twin, which reports
// "vs_<peer>" = library rate / peer rate (1 or more: as fast or faster).
// Every tool writes deflate at its default level; every archive unzipped is
// the one Info-ZIP zip wrote.
//
// The tree is generated into a directory of the benchmark's own (removed at
// exit); VORN_BENCH_MB sets its size (default 1024).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/ClsZip.h"
#include "core/XString.h"
#include "PeerRates.h"

namespace {

size_t totalSize()
{
    static size_t n = [] {
        const char* e = std::getenv("VORN_BENCH_MB");
        long mb = e ? std::atol(e) : 1024;
        return static_cast<size_t>(mb > 0 ? mb : 1024) << 20;
    }();
    return n;
}

struct Rng {
    uint64_t x;
    explicit Rng(uint64_t seed) : x(seed * 0x9E3779B97F4A7C15ull + 1) {}
    uint64_t next()
    {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    }
};

void writeFile(const std::string& path, const std::string& data)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
}

// Text of words and numbers, as logs and sources are.
std::string makeText(Rng& r, size_t n)
{
    static const char* words[] = {"the", "archive", "member", "header", "central", "directory", "record",
                                  "deflate", "stream", "window", "length", "distance", "literal", "block",
                                  "error", "value", "index", "offset", "request", "response"};
    std::string s;
    s.reserve(n + 100);
    while (s.size() < n) {
        s += std::to_string(r.next() % 100000);
        for (int w = 0; w < 8; ++w) {
            s += ' ';
            s += words[r.next() % 20];
        }
        s += '\n';
    }
    s.resize(n);
    return s;
}

// Fixed-size records with small counters and some noise.
std::string makeBinary(Rng& r, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i + 32 <= n; i += 32) {
        uint32_t id = static_cast<uint32_t>(i / 32);
        std::memcpy(&s[i], &id, 4);
        uint64_t v = r.next();
        std::memcpy(&s[i + 8], &v, (v & 7) + 1);
        s[i + 20] = static_cast<char>(i & 0x3F);
    }
    return s;
}

// Bytes that do not compress, as JPEG and gzip data are.
std::string makeCompressed(Rng& r, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i + 8 <= n; i += 8) {
        uint64_t v = r.next();
        std::memcpy(&s[i], &v, 8);
    }
    return s;
}

struct Tree {
    std::string dir, src, archive;
    size_t bytes = 0;
    Tree()
    {
        char tmpl[] = "/tmp/vn-zipbench-XXXXXX";
        if (!mkdtemp(tmpl)) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        dir = tmpl;
        src = dir + "/src";
        Rng r(42);
        size_t made = 0;
        for (int i = 0; made < totalSize(); ++i) {
            const std::string sub = src + "/d" + std::to_string(i % 16);
            std::system(("mkdir -p '" + sub + "'").c_str());
            const size_t size = 4096 + r.next() % (6 << 20);
            std::string path, data;
            switch (i % 10) {
            case 0: case 1: case 2: case 3:
                path = sub + "/f" + std::to_string(i) + ".txt";
                data = makeText(r, size);
                break;
            case 4: case 5: case 6:
                path = sub + "/f" + std::to_string(i) + ".dat";
                data = makeBinary(r, size);
                break;
            default:
                path = sub + "/f" + std::to_string(i) + (i % 2 ? ".jpg" : ".gz");
                data = makeCompressed(r, size);
                break;
            }
            writeFile(path, data);
            made += data.size();
        }
        bytes = made;
        archive = dir + "/infozip.zip";
        run("cd '" + dir + "' && zip -q -r infozip.zip src");
    }
    ~Tree() { std::system(("rm -rf '" + dir + "'").c_str()); }
    static void run(const std::string& cmd)
    {
        if (std::system(cmd.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    }
};

Tree& tree()
{
    static Tree t;
    return t;
}

using benchpeer::peerRate;

using Clock = std::chrono::steady_clock;

template <class Body>
double runTimed(benchmark::State& state, Body body)
{
    double secs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        body();
        secs += std::chrono::duration<double>(Clock::now() - start).count();
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(tree().bytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return secs > 0 ? bytes / secs : 0.0;
}

void report(benchmark::State& state, const char* counter, const std::string& key, double rate)
{
    if (peerRate(key) > 0)
        state.counters[counter] = rate / peerRate(key);
}

// ---- zipping ----

void BM_Zip_InfoZip(benchmark::State& state)
{
    Tree& t = tree();
    peerRate("zip") = runTimed(state, [&] {
        Tree::run("rm -f '" + t.dir + "/p.zip' && cd '" + t.dir + "' && zip -q -r p.zip src");
    });
}

void BM_Zip_Bsdtar(benchmark::State& state)
{
    Tree& t = tree();
    peerRate("bsdtar-c") = runTimed(state, [&] {
        Tree::run("rm -f '" + t.dir + "/b.zip' && cd '" + t.dir + "' && bsdtar -a -cf b.zip src");
    });
}

void BM_Zip_Vorn(benchmark::State& state)
{
    Tree& t = tree();
    double rate = runTimed(state, [&] {
        ClsZip* zip = ClsZip::createNewCls();
        XString path, src;
        path.setFromUtf8((t.dir + "/v.zip").c_str());
        src.setFromUtf8("src");
        XString from;
        from.setFromUtf8(t.dir.c_str());
        zip->NewZip(path);
        zip->put_AppendFromDir(from);
        zip->put_PathPrefix(src);
        if (!zip->AppendFiles(src, true, nullptr) || !zip->WriteZipAndClose(nullptr))
            state.SkipWithError("WriteZipAndClose");
        zip->deleteSelf();
    });
    report(state, "vs_zip", "zip", rate);
    report(state, "vs_bsdtar", "bsdtar-c", rate);
}

// ---- unzipping the archive Info-ZIP wrote ----

void BM_Unzip_InfoZip(benchmark::State& state)
{
    Tree& t = tree();
    peerRate("unzip") = runTimed(state, [&] {
        Tree::run("rm -rf '" + t.dir + "/pu' && unzip -qq '" + t.archive + "' -d '" + t.dir + "/pu'");
    });
}

void BM_Unzip_Bsdtar(benchmark::State& state)
{
    Tree& t = tree();
    peerRate("bsdtar-x") = runTimed(state, [&] {
        Tree::run("rm -rf '" + t.dir + "/bu' && mkdir '" + t.dir + "/bu' && bsdtar -xf '" + t.archive + "' -C '" +
                  t.dir + "/bu'");
    });
}

void BM_Unzip_Vorn(benchmark::State& state)
{
    Tree& t = tree();
    double rate = runTimed(state, [&] {
        Tree::run("rm -rf '" + t.dir + "/vu'");
        ClsZip* zip = ClsZip::createNewCls();
        XString path, out;
        path.setFromUtf8(t.archive.c_str());
        out.setFromUtf8((t.dir + "/vu").c_str());
        bool ok = false;
        if (zip->OpenZip(path, nullptr)) {
            zip->Unzip(out, nullptr);
            ok = zip->get_NumEntries() > 0;
        }
        if (!ok)
            state.SkipWithError("Unzip");
        zip->deleteSelf();
    });
    report(state, "vs_unzip", "unzip", rate);
    report(state, "vs_bsdtar", "bsdtar-x", rate);
}

}  // namespace

BENCHMARK(BM_Zip_InfoZip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_Bsdtar)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_Vorn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_InfoZip)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_Bsdtar)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_Vorn)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
