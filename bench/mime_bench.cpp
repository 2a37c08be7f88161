// Parsing and writing MIME through the Mime class beside python's email
// package (email.policy.default, run as /usr/bin/python3 in the same run on
// the same bytes): one 50 MB message with attachments (VORN_MIME_BENCH_MB
// sets its size) and 10,000 small messages (VORN_MIME_BENCH_MESSAGES sets
// the count). Parsing includes decoding every body, which the library does
// while it parses and python does when a body is asked for; writing is the
// whole message as MIME bytes. python times its own loop, so its start-up
// is not counted. The counter vs_python is python's time divided by the
// library's (above 1: faster); each side's best, median and worst run and
// the library's median and worst against python's median follow
// (RunStats.h). VORN_BENCH_RUNS sets the runs of both sides.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <ftw.h>
#include <unistd.h>

#include "VnByteData.h"
#include "VnMime.h"
#include "RunStats.h"

namespace {

long long envNumber(const char* name, long long dflt)
{
    const char* v = std::getenv(name);
    long long n = v ? std::atoll(v) : 0;
    return n > 0 ? n : dflt;
}

const char kPythonPeer[] = R"PY(
import email, email.policy, sys, time
mode, path, reps = sys.argv[1], sys.argv[2], int(sys.argv[3])
data = open(path, 'rb').read()
msgs = data.split(b'\n=====VORN-SPLIT=====\n')
pol = email.policy.default

def parse(b):
    m = email.message_from_bytes(b, policy=pol)
    for part in m.walk():
        if not part.is_multipart():
            part.get_payload(decode=True)
    return m

runs = []
if mode == 'parse':
    for _ in range(reps):
        t = time.perf_counter()
        for b in msgs:
            parse(b)
        runs.append(time.perf_counter() - t)
else:
    parsed = [parse(b) for b in msgs]
    for _ in range(reps):
        t = time.perf_counter()
        for m in parsed:
            m.as_bytes()
        runs.append(time.perf_counter() - t)
print(' '.join(repr(r) for r in runs))
)PY";

const char kSplit[] = "\n=====VORN-SPLIT=====\n";

std::string base64Lines(const std::string& bytes)
{
    static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve(bytes.size() * 4 / 3 + bytes.size() / 38 + 8);
    size_t col = 0;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size())
            v |= (unsigned char)bytes[i + 1] << 8;
        if (i + 2 < bytes.size())
            v |= (unsigned char)bytes[i + 2];
        out += a[(v >> 18) & 63];
        out += a[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? a[(v >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? a[v & 63] : '=';
        col += 4;
        if (col == 76) {
            out += "\r\n";
            col = 0;
        }
    }
    if (col)
        out += "\r\n";
    return out;
}

std::string pseudoRandom(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

std::string smallMessage(int i)
{
    std::string n = std::to_string(i);
    std::string text;
    for (int k = 0; k < 20; ++k)
        text += "Line " + std::to_string(k) + " of message " + n + ", caf=C3=A9 cr=C3=A8me and some more text.\r\n";
    return "Received: from mx" + n + ".example.org (mx.example.org [192.0.2.1])\r\n\tby mail.example.net; Tue, 05 "
           "Mar 2024 10:15:42 +0100\r\n"
           "Message-ID: <" + n + "@example.org>\r\nDate: Tue, 05 Mar 2024 10:15:42 +0100\r\n"
           "From: =?utf-8?q?J=C3=B6rg?= <joerg@example.de>\r\nTo: Bob <bob@example.net>\r\n"
           "Subject: =?utf-8?B?w4lsw6h2ZSBudW1iZXI=?= " + n + "\r\nMIME-Version: 1.0\r\n"
           "Content-Type: multipart/alternative; boundary=\"alt-" + n + "\"\r\n\r\n"
           "--alt-" + n + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + text +
           "--alt-" + n + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           base64Lines("<html><body><p>Message " + n + ", caf\xC3\xA9 cr\xC3\xA8me</p>" + std::string(600, 'x') +
                       "</body></html>") +
           "--alt-" + n + "--\r\n";
}

std::string bigMessage(size_t bytes)
{
    std::string m = "From: Alice <alice@example.org>\r\nTo: Bob <bob@example.net>\r\nSubject: Attachments\r\n"
                    "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"big\"\r\n\r\n"
                    "--big\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: "
                    "quoted-printable\r\n\r\nSee the attachments: caf=C3=A9.\r\n";
    // Four attachments that together make the size.
    size_t each = bytes * 3 / 4 / 4;
    for (int i = 0; i < 4; ++i) {
        m += "--big\r\nContent-Type: application/octet-stream; name=\"part" + std::to_string(i) +
             ".bin\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"part" +
             std::to_string(i) + ".bin\"\r\n\r\n";
        m += base64Lines(pseudoRandom(each, (unsigned)i + 1));
    }
    return m + "--big--\r\n";
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

std::string runCommand(const std::string& cmd, bool* ok)
{
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) {
        *ok = false;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    *ok = ::pclose(p) == 0;
    return out;
}

// The inputs, written once into a temporary directory with the peer script.
struct Inputs {
    std::string dir, big, small, script;
    std::vector<std::string> smallMessages;
    Inputs()
    {
        char tmpl[] = "/tmp/vorn-mime-bench-XXXXXX";
        dir = ::mkdtemp(tmpl) ? tmpl : "/tmp";
        script = dir + "/peer.py";
        writeFile(script, kPythonPeer);
        big = bigMessage((size_t)envNumber("VORN_MIME_BENCH_MB", 50) << 20);
        writeFile(dir + "/big.eml", big);
        std::string joined;
        long long count = envNumber("VORN_MIME_BENCH_MESSAGES", 10000);
        for (long long i = 0; i < count; ++i) {
            smallMessages.push_back(smallMessage((int)i));
            if (i)
                joined += kSplit;
            joined += smallMessages.back();
        }
        writeFile(dir + "/small.eml", joined);
    }
    ~Inputs()
    {
        if (dir != "/tmp")
            ::nftw(dir.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    static void writeFile(const std::string& path, const std::string& bytes)
    {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    // python's seconds for each of reps passes over the file (VORN_BENCH_RUNS
    // passes where it is set).
    benchpeer::RunTimes python(const char* mode, const char* file, int reps) const
    {
        if (benchpeer::runsFromEnv())
            reps = benchpeer::runsFromEnv();
        bool ok = false;
        std::string out = runCommand(
            "/usr/bin/python3 '" + script + "' " + mode + " '" + dir + "/" + file + "' " + std::to_string(reps), &ok);
        benchpeer::RunTimes runs;
        if (!ok)
            return runs;
        const char* p = out.c_str();
        for (char* end = nullptr;; p = end) {
            const double secs = std::strtod(p, &end);
            if (end == p)
                break;
            runs.add(secs);
        }
        return runs;
    }
};

Inputs& inputs()
{
    static Inputs in;
    return in;
}

template <class F>
void timed(benchmark::State& state, const benchpeer::RunTimes& python, F&& once)
{
    double total = 0;
    long long n = 0;
    benchpeer::RunTimes runs;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        once();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        total += t;
        runs.add(t);
        ++n;
    }
    double ours = n ? total / (double)n : 0;
    const double pythonSeconds = python.mean();
    state.counters["python_s"] = pythonSeconds;
    state.counters["vs_python"] = ours > 0 ? pythonSeconds / ours : 0;
    benchpeer::reportVersus(state, "python", python, runs);
}

void BM_ParseBigMessage(benchmark::State& state)
{
    Inputs& in = inputs();
    benchpeer::RunTimes py = in.python("parse", "big.eml", 2);
    VnByteData bytes;
    bytes.append2(in.big.data(), in.big.size());
    timed(state, py, [&] {
        VnMime m;
        m.LoadMimeBytes(bytes);
        benchmark::DoNotOptimize(m.get_NumParts());
    });
    state.SetBytesProcessed((int64_t)in.big.size() * state.iterations());
}

void BM_WriteBigMessage(benchmark::State& state)
{
    Inputs& in = inputs();
    benchpeer::RunTimes py = in.python("write", "big.eml", 2);
    VnByteData bytes;
    bytes.append2(in.big.data(), in.big.size());
    VnMime m;
    m.LoadMimeBytes(bytes);
    timed(state, py, [&] {
        VnByteData out;
        m.GetMimeBytes(out);
        benchmark::DoNotOptimize(out.getSize());
    });
    state.SetBytesProcessed((int64_t)in.big.size() * state.iterations());
}

void BM_ParseSmallMessages(benchmark::State& state)
{
    Inputs& in = inputs();
    benchpeer::RunTimes py = in.python("parse", "small.eml", 1);
    std::vector<std::unique_ptr<VnByteData>> bytes;
    for (auto& s : in.smallMessages) {
        bytes.emplace_back(new VnByteData());
        bytes.back()->append2(s.data(), s.size());
    }
    timed(state, py, [&] {
        for (auto& b : bytes) {
            VnMime m;
            m.LoadMimeBytes(*b);
            benchmark::DoNotOptimize(m.get_NumParts());
        }
    });
    state.counters["messages"] = (double)bytes.size();
}

void BM_WriteSmallMessages(benchmark::State& state)
{
    Inputs& in = inputs();
    benchpeer::RunTimes py = in.python("write", "small.eml", 1);
    std::vector<std::unique_ptr<VnMime>> msgs;
    for (auto& s : in.smallMessages) {
        msgs.emplace_back(new VnMime());
        VnByteData b;
        b.append2(s.data(), s.size());
        msgs.back()->LoadMimeBytes(b);
    }
    timed(state, py, [&] {
        for (auto& m : msgs) {
            VnByteData out;
            m->GetMimeBytes(out);
            benchmark::DoNotOptimize(out.getSize());
        }
    });
    state.counters["messages"] = (double)msgs.size();
}

}  // namespace

BENCHMARK(BM_ParseBigMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_WriteBigMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_ParseSmallMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);
BENCHMARK(BM_WriteSmallMessages)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(benchpeer::fixedRuns);

BENCHMARK_MAIN();
