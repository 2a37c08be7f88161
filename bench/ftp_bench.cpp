// FTP over loopback from vsftpd: the library's FTP client beside curl (run
// as a process) in the same run, on the same file, passive mode, binary. A
// download to a file and an upload from one; VORN_FTP_BENCH_MB sets the
// size (default 1024 for 1 GB). Each iteration runs both peers in turn;
// curl_ms and vorn_ms are their median times, and down_vs_curl and
// up_vs_curl the library's throughput divided by curl's (1.0 = as fast).
// VORN_FTP_BENCH_DIR holds the scratch directory (default /tmp; a tmpfs
// such as /dev/shm keeps the disk out of the figures, at the cost of about
// four times the size in memory). VORN_FTP_BENCH_SERVER_CPU pins vsftpd to
// that core; run the benchmark itself under taskset on another one, so that
// the client (and curl, which it starts) and the server share no core.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <netinet/in.h>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "BenchMachine.h"
#include "VnFtp2.h"

namespace {

long long envNumber(const char* name, long long dflt)
{
    const char* v = std::getenv(name);
    long long n = v ? std::atoll(v) : 0;
    return n > 0 ? n : dflt;
}

int freePort()
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    int port = -1;
    if (::bind(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0 &&
        ::getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool portOpen(int port)
{
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = ::connect(s, reinterpret_cast<struct sockaddr*>(&a), sizeof(a)) == 0;
    ::close(s);
    return ok;
}

void pinToCpu(const char* cpu)
{
    if (!cpu || !*cpu)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(cpu), &set);
    ::sched_setaffinity(0, sizeof(set), &set);
}

int runProcess(const std::vector<std::string>& argv)
{
    pid_t pid = ::fork();
    if (pid == 0)
        benchpeer::execArgv(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// vsftpd in the foreground as the launching user, anonymous with uploads,
// serving a scratch directory.
class Vsftpd {
public:
    bool start()
    {
        const char* base = std::getenv("VORN_FTP_BENCH_DIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/vorn-ftp-bench-XXXXXX";
        const char* d = ::mkdtemp(&tmpl[0]);
        if (!d)
            return false;
        m_dir = d;
        m_root = m_dir + "/root";
        std::system(("mkdir -p '" + m_root + "'").c_str());
        m_port = freePort();
        std::ofstream conf(m_dir + "/vsftpd.conf");
        conf << "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" << m_port
             << "\nbackground=NO\nrun_as_launching_user=YES\nseccomp_sandbox=NO\n"
             << "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\nanon_root=" << m_root
             << "\nwrite_enable=YES\nanon_upload_enable=YES\nanon_other_write_enable=YES\nanon_umask=022\n"
             << "pasv_enable=YES\npasv_address=127.0.0.1\nxferlog_enable=NO\n";
        conf.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            pinToCpu(std::getenv("VORN_FTP_BENCH_SERVER_CPU"));
            std::string c = m_dir + "/vsftpd.conf";
            ::execl("/usr/sbin/vsftpd", "vsftpd", c.c_str(), (char*)nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (portOpen(m_port))
                return true;
            ::usleep(20000);
        }
        return false;
    }
    ~Vsftpd()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (!m_dir.empty())
            std::system(("rm -rf '" + m_dir + "'").c_str());
    }
    int port() const { return m_port; }
    const std::string& dir() const { return m_dir; }
    const std::string& root() const { return m_root; }

private:
    std::string m_dir, m_root;
    int m_port = -1;
    pid_t m_pid = -1;
};

struct Setup {
    Vsftpd server;
    bool ok = false;
    long long bytes = 0;
    Setup()
    {
        bytes = envNumber("VORN_FTP_BENCH_MB", 1024) * 1024 * 1024;
        if (!server.start())
            return;
        std::string src = server.root() + "/big.bin";
        ok = runProcess({"sh", "-c", "head -c " + std::to_string(bytes) + " /dev/urandom > '" + src + "'"}) == 0;
        std::system(("cp '" + src + "' '" + server.dir() + "/local.bin'").c_str());
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

std::string url(const std::string& name)
{
    return "ftp://127.0.0.1:" + std::to_string(setup().server.port()) + "/" + name;
}

// The file a transfer writes: the same for both peers, so that the server
// and the file system treat them alike.
std::string target(bool upload)
{
    return upload ? setup().server.root() + "/up.bin" : setup().server.dir() + "/down.bin";
}

bool vornTransfer(bool upload)
{
    VnFtp2 ftp;
    ftp.put_Hostname("127.0.0.1");
    ftp.put_Port(setup().server.port());
    if (!ftp.Connect())
        return false;
    std::string local = setup().server.dir() + "/local.bin";
    bool ok = upload ? ftp.PutFile(local.c_str(), "up.bin") : ftp.GetFile("big.bin", target(false).c_str());
    ftp.Disconnect();
    return ok;
}

bool curlTransfer(bool upload)
{
    if (upload)
        return runProcess({"curl", "-s", "-T", setup().server.dir() + "/local.bin", url("up.bin")}) == 0;
    return runProcess({"curl", "-s", "-o", target(false), url("big.bin")}) == 0;
}

// Starts a transfer from the same state for either peer: the last copy is
// removed and the dirty pages written back, outside the time, so that
// neither pays for the truncation and write-back of what the other left.
template <typename Fn>
double timedRun(bool upload, Fn&& fn)
{
    ::unlink(target(upload).c_str());
    ::sync();
    auto t0 = std::chrono::steady_clock::now();
    if (!fn())
        return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Each iteration runs both peers, in turns that swap from one iteration to
// the next, so that a change of load on the shared machine falls on both;
// the time is the library's, and the ratio is of the peers' medians.
void BM_Ftp(benchmark::State& state)
{
    if (!setup().ok) {
        state.SkipWithError("vsftpd did not start");
        return;
    }
    bool upload = state.range(0) != 0;
    std::vector<double> curl, vorn;
    for (auto _ : state) {
        bool curlFirst = curl.size() % 2 == 0;
        for (int turn = 0; turn < 2; ++turn) {
            bool isCurl = (turn == 0) == curlFirst;
            double s = isCurl ? timedRun(upload, [&] { return curlTransfer(upload); })
                              : timedRun(upload, [&] { return vornTransfer(upload); });
            if (s < 0) {
                state.SkipWithError(isCurl ? "curl transfer failed" : "transfer failed");
                return;
            }
            (isCurl ? curl : vorn).push_back(s);
        }
        state.SetIterationTime(vorn.back());
    }
    state.SetBytesProcessed(state.iterations() * setup().bytes);
    double c = median(curl), v = median(vorn);
    state.counters["curl_ms"] = c * 1000;
    state.counters["vorn_ms"] = v * 1000;
    if (v > 0)
        state.counters[upload ? "up_vs_curl" : "down_vs_curl"] = c / v;
}

}  // namespace

// Arg 0 downloads, 1 uploads.
BENCHMARK(BM_Ftp)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_MAIN();
