// Copying one large file four ways in the same run: a plain POSIX
// read/write loop with 20,000-byte chunks (the peer), the public
// file-access class (FileRead/FileWrite in 20,000-byte chunks), the
// library's data-source to output copy (FileDataSource -> OutputFile), and
// cp(1) as a whole process. Each library case reports "time_vs_posix" =
// its time per copy / the POSIX loop's (goal: at most 1.1), each side's
// best, median and worst copy and the median and worst against the POSIX
// loop's median (RunStats.h). Every row copies 3 times, or VORN_BENCH_RUNS
// times.
//
// The source (VORN_BENCH_COPY_MB megabytes, default 1024) is written once
// into a temporary directory, which is removed at the end. Every copy goes
// to a freshly unlinked target, so each one allocates its blocks anew.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "VnByteData.h"
#include "VnFileAccess.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/FileDataSource.h"
#include "io/OutputFile.h"
#include "RunStats.h"

extern char** environ;

namespace {

constexpr unsigned kChunk = 20000;

struct Files {
    std::string dir;
    std::string src;
    std::string dst;
    long long size = 0;
};

Files& files()
{
    static Files f;
    return f;
}

long long copySizeBytes()
{
    const char* mb = std::getenv("VORN_BENCH_COPY_MB");
    long long n = (mb && *mb) ? std::atoll(mb) : 1024;
    return (n > 0 ? n : 1024) * 1048576LL;
}

// Incompressible-looking bytes (xorshift), written in 1 MiB blocks.
bool makeSource()
{
    Files& f = files();
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-copy-bench-XXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data()))
        return false;
    f.dir = buf.data();
    f.src = f.dir + "/source.bin";
    f.dst = f.dir + "/target.bin";
    f.size = copySizeBytes();
    int fd = ::open(f.src.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
    if (fd < 0)
        return false;
    std::vector<unsigned long long> block(131072);
    unsigned long long x = 0x9E3779B97F4A7C15ULL;
    for (long long done = 0; done < f.size;) {
        for (auto& w : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            w = x;
        }
        size_t n = (size_t)std::min<long long>((long long)(block.size() * 8), f.size - done);
        if (::write(fd, block.data(), n) != (ssize_t)n) {
            ::close(fd);
            return false;
        }
        done += (long long)n;
    }
    ::close(fd);
    return true;
}

void removeFiles()
{
    Files& f = files();
    if (f.dir.empty())
        return;
    ::unlink(f.dst.c_str());
    ::unlink(f.src.c_str());
    ::rmdir(f.dir.c_str());
}

// The last copy, byte for byte (outside the timing).
bool targetMatches()
{
    int a = ::open(files().src.c_str(), O_RDONLY), b = ::open(files().dst.c_str(), O_RDONLY);
    bool same = a >= 0 && b >= 0;
    std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        ssize_t n = ::read(a, x.data(), x.size());
        ssize_t m = ::read(b, y.data(), y.size());
        if (n != m || n < 0) {
            same = false;
            break;
        }
        if (n == 0)
            break;
        same = std::memcmp(x.data(), y.data(), (size_t)n) == 0;
    }
    if (a >= 0)
        ::close(a);
    if (b >= 0)
        ::close(b);
    return same;
}

long long targetSize()
{
    struct stat st;
    return ::stat(files().dst.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

double& posixSeconds()
{
    static double s = 0;
    return s;
}

// Times each copy by hand (the target is unlinked outside the timing) and
// returns the mean seconds per copy; each copy's time goes to runs.
template <typename Copy>
double runCopies(benchmark::State& state, benchpeer::RunTimes& runs, Copy copy)
{
    runs.clear();
    double total = 0;
    long long n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(files().dst.c_str());
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = copy();
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        total += std::chrono::duration<double>(t1 - t0).count();
        runs.add(std::chrono::duration<double>(t1 - t0).count());
        ++n;
        if (!ok || targetSize() != files().size) {
            state.SkipWithError("copy failed or target has the wrong size");
            break;
        }
    }
    if (n && !targetMatches())
        state.SkipWithError("the copy differs from the source");
    state.SetBytesProcessed(n * files().size);
    return n ? total / (double)n : 0;
}

benchpeer::RunTimes& posixRuns()
{
    return benchpeer::peerRuns("posix");
}

void reportRatio(benchmark::State& state, double seconds, const benchpeer::RunTimes& runs)
{
    if (posixSeconds() > 0 && seconds > 0)
        state.counters["time_vs_posix"] = seconds / posixSeconds();
    benchpeer::reportVersus(state, "posix", posixRuns(), runs);
}

void BM_Copy_Posix(benchmark::State& state)
{
    std::vector<char> buf(kChunk);
    posixSeconds() = runCopies(state, posixRuns(), [&] {
        int in = ::open(files().src.c_str(), O_RDONLY);
        int out = ::open(files().dst.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        bool ok = in >= 0 && out >= 0;
        while (ok) {
            ssize_t got = ::read(in, buf.data(), kChunk);
            if (got <= 0) {
                ok = got == 0;
                break;
            }
            ok = ::write(out, buf.data(), (size_t)got) == got;
        }
        if (in >= 0)
            ::close(in);
        if (out >= 0)
            ok = ::close(out) == 0 && ok;
        return ok;
    });
}

void BM_Copy_FileAccess(benchmark::State& state)
{
    benchpeer::RunTimes runs;
    double s = runCopies(state, runs, [&] {
        VnFileAccess in, out;
        if (!in.OpenForRead(files().src.c_str()) || !out.OpenForWrite(files().dst.c_str()))
            return false;
        VnByteData chunk;
        for (;;) {
            if (!in.FileRead((int)kChunk, chunk))
                return false;
            if (chunk.getSize() == 0)
                break;
            if (!out.FileWrite(chunk))
                return false;
        }
        out.FileClose();
        return true;
    });
    reportRatio(state, s, runs);
}

void BM_Copy_SourceToOutput(benchmark::State& state)
{
    benchpeer::RunTimes runs;
    double s = runCopies(state, runs, [&] {
        LogNull log;
        FileDataSource in;
        XString path;
        path.setFromUtf8(files().src.c_str());
        if (!in.openDataSourceFile(path, log))
            return false;
        OutputFile* out = OutputFile::createFileUtf8(files().dst.c_str(), log);
        if (!out)
            return false;
        long long copied = 0;
        bool ok = in.copyToOutput(*out, copied, nullptr, log);
        delete out;
        return ok && copied == files().size;
    });
    reportRatio(state, s, runs);
}

void BM_Copy_CpProcess(benchmark::State& state)
{
    benchpeer::RunTimes runs;
    double s = runCopies(state, runs, [&] {
        std::string src = files().src, dst = files().dst;
        char* argv[] = {const_cast<char*>("cp"), &src[0], &dst[0], nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "cp", nullptr, nullptr, argv, environ) != 0)
            return false;
        int status = 0;
        return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    });
    reportRatio(state, s, runs);
}

}  // namespace

BENCHMARK(BM_Copy_Posix)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::runsOr<3>);
BENCHMARK(BM_Copy_FileAccess)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::runsOr<3>);
BENCHMARK(BM_Copy_SourceToOutput)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::runsOr<3>);
BENCHMARK(BM_Copy_CpProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Apply(benchpeer::runsOr<3>);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!makeSource()) {
        std::fprintf(stderr, "cannot write the source file\n");
        removeFiles();
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeFiles();
    return 0;
}
