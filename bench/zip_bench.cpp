// Zipping and unzipping a tree of mixed files (text, binary records, data
// that is already compressed) with the Zip class beside Info-ZIP's zip and
// unzip and bsdtar, run as processes on the same tree in the same run. Each
// peer case runs just before the library's twin, which reports
// "vs_<peer>" = library rate / peer rate (1 or more: as fast or faster).
// Every tool writes deflate at its default level; every archive unzipped is
// the one Info-ZIP zip wrote.
//
// The trees are generated into directories of the benchmark's own (removed
// at exit); VORN_BENCH_MB sets the size of each (default 1024). The second
// tree holds many small files and some large ones, zipped on 4 threads.
// Every row runs once, or VORN_BENCH_RUNS times, and gives each side's
// best, median and worst run and the library's median and worst against
// the peer's median (RunStats.h).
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
#include "frame/vnThreadPool.h"
#include "BenchMachine.h"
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
        dir = benchpeer::makeScratchDir("vn-zipbench", "/tmp");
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

// The rate of body() over the row's iterations; each run's time goes to
// runs.
template <class Body>
double runTimed(benchmark::State& state, benchpeer::RunTimes& runs, Body body)
{
    runs.clear();
    double secs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        body();
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        secs += t;
        runs.add(t);
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(tree().bytes);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    return secs > 0 ? bytes / secs : 0.0;
}

// A peer's row keeps its rate and its runs under key.
template <class Body>
void runPeer(benchmark::State& state, const std::string& key, Body body)
{
    peerRate(key) = runTimed(state, benchpeer::peerRuns(key), body);
}

// The library zips dir/sub into dir/v.zip, the names starting with sub/.
bool zipWithLibrary(const std::string& dir, const char* sub)
{
    ClsZip* zip = ClsZip::createNewCls();
    XString path, src, from;
    path.setFromUtf8((dir + "/v.zip").c_str());
    src.setFromUtf8(sub);
    from.setFromUtf8(dir.c_str());
    zip->NewZip(path);
    zip->put_AppendFromDir(from);
    zip->put_PathPrefix(src);
    bool ok = zip->AppendFiles(src, true, nullptr) && zip->WriteZipAndClose(nullptr);
    zip->deleteSelf();
    return ok;
}

using benchpeer::reportAgainstPeer;

// ---- zipping ----

void BM_Zip_InfoZip(benchmark::State& state)
{
    Tree& t = tree();
    runPeer(state, "zip", [&] {
        Tree::run("rm -f '" + t.dir + "/p.zip' && cd '" + t.dir + "' && zip -q -r p.zip src");
    });
}

void BM_Zip_Bsdtar(benchmark::State& state)
{
    Tree& t = tree();
    runPeer(state, "bsdtar-c", [&] {
        Tree::run("rm -f '" + t.dir + "/b.zip' && cd '" + t.dir + "' && bsdtar -a -cf b.zip src");
    });
}

void BM_Zip_Vorn(benchmark::State& state)
{
    Tree& t = tree();
    benchpeer::RunTimes runs;
    double rate = runTimed(state, runs, [&] {
        if (!zipWithLibrary(t.dir, "src"))
            state.SkipWithError("WriteZipAndClose");
    });
    reportAgainstPeer(state, "vs_zip", "zip", rate, runs);
    reportAgainstPeer(state, "vs_bsdtar", "bsdtar-c", rate, runs);
}

// ---- unzipping the archive Info-ZIP wrote ----

void BM_Unzip_InfoZip(benchmark::State& state)
{
    Tree& t = tree();
    runPeer(state, "unzip", [&] {
        Tree::run("rm -rf '" + t.dir + "/pu' && unzip -qq '" + t.archive + "' -d '" + t.dir + "/pu'");
    });
}

void BM_Unzip_Bsdtar(benchmark::State& state)
{
    Tree& t = tree();
    runPeer(state, "bsdtar-x", [&] {
        Tree::run("rm -rf '" + t.dir + "/bu' && mkdir '" + t.dir + "/bu' && bsdtar -xf '" + t.archive + "' -C '" +
                  t.dir + "/bu'");
    });
}

void BM_Unzip_Vorn(benchmark::State& state)
{
    Tree& t = tree();
    benchpeer::RunTimes runs;
    double rate = runTimed(state, runs, [&] {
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
    reportAgainstPeer(state, "vs_unzip", "unzip", rate, runs);
    reportAgainstPeer(state, "vs_bsdtar", "bsdtar-x", rate, runs);
}

// ---- a tree of many small files and some large ones, as a source or
// document tree is, zipped by Info-ZIP zip and by the library on 4 threads
// (MaxThreads 4), both at the default level, in turn in every iteration
// (wall clock); "vs_zip" = zip's time / the library's, "zip_bytes" and
// "vorn_bytes" the archive sizes, "files" the members, "loadavg" the
// machine's load when the row started ----

struct SmallFilesTree {
    std::string dir, src;
    size_t bytes = 0;
    int files = 0;
    SmallFilesTree()
    {
        dir = benchpeer::makeScratchDir("vn-zipsmall", "/tmp");
        src = dir + "/tree";
        Rng r(7);
        // Some large members: a quarter of the bytes in a dozen files.
        const size_t large = totalSize() / 4;
        for (int i = 0; bytes < large; ++i) {
            const std::string sub = src + "/large";
            std::system(("mkdir -p '" + sub + "'").c_str());
            const size_t size = (4u << 20) + r.next() % (40u << 20);
            std::string path = sub + "/l" + std::to_string(i);
            std::string data;
            switch (i % 4) {
            case 0: case 1: path += ".log"; data = makeText(r, size); break;
            case 2: path += ".db"; data = makeBinary(r, size); break;
            default: path += ".gz"; data = makeCompressed(r, size); break;
            }
            writeFile(path, data);
            bytes += data.size();
            ++files;
        }
        // The rest in small files of 200 bytes to 24 KiB, 150 to a directory.
        for (int i = 0; bytes < totalSize(); ++i) {
            const std::string sub = src + "/d" + std::to_string(i / 150 % 40) + "/s" + std::to_string(i / 6000);
            if (i % 150 == 0)
                std::system(("mkdir -p '" + sub + "'").c_str());
            const size_t size = 200 + r.next() % (24u << 10);
            std::string path = sub + "/f" + std::to_string(i);
            std::string data;
            switch (i % 10) {
            case 0: case 1: case 2: case 3: case 4: path += ".c"; data = makeText(r, size); break;
            case 5: case 6: case 7: path += ".o"; data = makeBinary(r, size); break;
            case 8: path += ".png"; data = makeCompressed(r, size); break;
            default: path += ".html"; data = makeText(r, size); break;
            }
            writeFile(path, data);
            bytes += data.size();
            ++files;
        }
    }
    ~SmallFilesTree() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

SmallFilesTree& smallFilesTree()
{
    static SmallFilesTree t;
    return t;
}

// Info-ZIP zip first, then the library, in every iteration.
void BM_ZipTree4Threads(benchmark::State& state)
{
    SmallFilesTree& t = smallFilesTree();
    state.counters["loadavg"] = benchpeer::loadAverage();
    const int saved = _vnThreadPool::getThreadPoolSize();
    _vnThreadPool::setThreadPoolSize(4);
    benchpeer::wallClockPair(state, "zip",
        [&] { Tree::run("rm -f '" + t.dir + "/p.zip' && cd '" + t.dir + "' && zip -q -r p.zip tree"); },
        [&] {
            if (!zipWithLibrary(t.dir, "tree"))
                state.SkipWithError("WriteZipAndClose");
        },
        static_cast<long long>(t.bytes));
    _vnThreadPool::setThreadPoolSize(saved);
    state.counters["zip_bytes"] = static_cast<double>(benchpeer::fileBytes(t.dir + "/p.zip"));
    state.counters["vorn_bytes"] = static_cast<double>(benchpeer::fileBytes(t.dir + "/v.zip"));
    state.counters["files"] = t.files;
    if (std::system(("unzip -tqq '" + t.dir + "/v.zip'").c_str()) != 0)
        state.SkipWithError("unzip -t failed on the library's archive");
}

}  // namespace

BENCHMARK(BM_Zip_InfoZip)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_Bsdtar)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zip_Vorn)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_InfoZip)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_Bsdtar)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unzip_Vorn)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZipTree4Threads)->Apply(benchpeer::runsOr<1>)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
