// Bulk download over TLS on loopback: one openssl s_server (-WWW, serving a
// sparse file) and, in the same run on the same file, the library's TLS
// client and openssl s_client downloading it with the same cipher suite.
// VORN_TLS_BENCH_MB sets the size of the file (default 128; 1024 for the
// 1 GB run). Counters: vorn_MBps and s_client_MBps (wall-clock
// throughput), vs_s_client (the library's throughput over s_client's), and
// cpu_vs_s_client (s_client's CPU seconds over the library's: above 1 the
// library spends less CPU per byte). The server's encryption runs on its
// own core and can bound both clients; the CPU ratio shows the clients
// themselves.
//
// Also the prime test of a server's Diffie-Hellman group: a 2048-bit safe
// prime of no published group (made by openssl dhparam; the one the TLS
// tests use, tests/data/tls/dh2048.pem), tested by the library once (trial
// division and 40 Miller-Rabin bases) beside OpenSSL's BN_check_prime (its
// own count of rounds) on the same number, and the check of the same group
// at a second connection, which the library answers from what it
// remembered, beside OpenSSL testing it again. Counters: vorn_ms (or
// vorn_us for the remembered check) and openssl_ms per connection,
// vs_openssl (OpenSSL's time over the library's), and for the first
// vorn_us_per_round and openssl_us_per_round.
//
// TLS 1.3 handshakes per second, full handshakes only (the library's
// session cache is emptied before each connection; s_time -new resumes
// none), TLS_AES_128_GCM_SHA256, with x25519 and with X25519MLKEM768, each
// with an ECDSA P-256 and an RSA-2048 certificate. OpenSSL's own client is
// s_time, which loops over handshakes in one process; a client
// configuration (OPENSSL_CONF) makes it offer the row's group alone, and
// s_server's -groups makes the server choose it. The X25519MLKEM768 rows
// run OpenSSL 3.5 of the Debian 13 root (scripts/peer-root.sh), the x25519
// rows Debian 12's. BM_Tls13HandshakeClient: the library's client against
// s_server beside s_time against the same s_server, each for
// VORN_BENCH_HS_SECONDS (default 2) per run. BM_Tls13HandshakeServer: s_time
// against the library's server (VnSocket, InitSslServer, on a thread) beside
// s_time against s_server with the same certificate. Counters, over the
// runs (VORN_BENCH_RUNS, default 5): vorn_hs_per_s and openssl_hs_per_s
// (medians, wall clock), vs_openssl (the library's median rate over
// OpenSSL's), each side's best, median and worst milliseconds per handshake
// with median_vs_openssl and worst_vs_openssl (RunStats.h), and
// cpu_vs_openssl: the CPU per handshake of OpenSSL's side that the library
// stands in for (s_time for the client rows, s_server for the server rows)
// over the library's thread's. Pin the run to two cores with taskset: the
// children inherit it, and a handshake's two sides take turns.
//
// BM_Tls13HttpsDownload: a file of VORN_BENCH_MB mebibytes (default 1024)
// from s_server -WWW over TLS 1.3 with one suite, curl then VnHttp to a file
// in each run (VORN_BENCH_RUNS, default 3): vorn_MBps and curl_MBps
// (medians), vs_curl, the runs' median and worst (median_vs_curl,
// worst_vs_curl) and cpu_vs_curl (curl's CPU over the library's thread's).
//
// The paths of the library's CPU dispatch, hidden before the first
// operation (context line "cpu_hidden"): VORN_BENCH_HIDE_IFMA, _AVX512,
// _VAES, _VPCLMUL, _AVX2, _ADX, _BMI2 (=1), and VORN_CRYPTO_PORTABLE=1.
// OpenSSL's processes keep their own dispatch unless
// VORN_BENCH_PEER_SAME_CPU=1 hides the same from them (OPENSSL_ia32cap).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <vector>

#include <openssl/bn.h>

#include "../tests/support/PeerRoot.h"
#include "BenchMachine.h"
#include "RunStats.h"
#include "VnCert.h"
#include "VnHttp.h"
#include "VnSocket.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "crypto/CpuFeatures.h"
#include "pubkey/DhGroupCheck.h"
#include "pubkey/VornMp.h"
#include "tls/TlsSessionInfo.h"
#include "tls/TlsTables.h"
#include "tls/clsTls.h"

namespace {

long long fileBytes()
{
    const char* mb = std::getenv("VORN_TLS_BENCH_MB");
    long long n = mb ? std::atoll(mb) : 128;
    return (n > 0 ? n : 128) * 1024LL * 1024LL;
}

int freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int port = -1;
    if (::bind(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0) {
        socklen_t len = sizeof(sa);
        ::getsockname(fd, (struct sockaddr*)&sa, &len);
        port = ntohs(sa.sin_port);
    }
    ::close(fd);
    return port;
}

bool run(const std::string& cmd)
{
    return std::system(cmd.c_str()) == 0;
}

// Up to five seconds for a server to listen on the loopback port.
bool waitForPort(int port)
{
    for (int i = 0; i < 500; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sa = {};
        sa.sin_family = AF_INET;
        sa.sin_port = htons((uint16_t)port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int rc = ::connect(fd, (struct sockaddr*)&sa, sizeof(sa));
        ::close(fd);
        if (rc == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// The server, its files and its port for the whole run.
class Peer {
public:
    Peer() : m_pid(-1), m_port(0)
    {
        const char* t = std::getenv("TMPDIR");
        std::string base = std::string(t && *t ? t : P_tmpdir) + "/vorn-tls-bench-XXXXXX";
        std::vector<char> buf(base.begin(), base.end());
        buf.push_back(0);
        if (!::mkdtemp(buf.data()))
            return;
        m_dir = buf.data();
        std::string d = "'" + m_dir + "'";
        if (!run("cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                 "-subj /CN=localhost >/dev/null 2>&1 && truncate -s " + std::to_string(fileBytes()) + " big && "
                 "printf 'GET /big HTTP/1.0\\r\\n\\r\\n' > request"))
            m_dir.clear();
    }
    ~Peer()
    {
        stop();
        if (!m_dir.empty())
            run("rm -rf '" + m_dir + "'");
    }
    bool ok() const { return !m_dir.empty(); }
    const std::string& dir() const { return m_dir; }
    int port() const { return m_port; }

    // s_server with one cipher suite, in the directory of the file.
    bool start(const char* cipher)
    {
        stop();
        m_port = freePort();
        m_pid = ::fork();
        if (m_pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
            if (::chdir(m_dir.c_str()) != 0)
                ::_exit(127);
            std::string port = std::to_string(m_port);
            std::string ciphers = std::string(cipher) + ":@SECLEVEL=0";
            ::execlp("openssl", "openssl", "s_server", "-accept", port.c_str(), "-4", "-cert", "cert.pem", "-key",
                     "key.pem", "-tls1_2", "-cipher", ciphers.c_str(), "-WWW", "-quiet", (char*)nullptr);
            ::_exit(127);
        }
        return waitForPort(m_port);
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int st = 0;
            ::waitpid(m_pid, &st, 0);
        }
        m_pid = -1;
    }

private:
    pid_t m_pid;
    int m_port;
    std::string m_dir;
};

Peer& peer()
{
    static Peer p;
    return p;
}

double threadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

// The library's client: returns the bytes received after the response header.
long long vornDownload(int port, const char* suite, double& cpu)
{
    _clsTls* opts = new _clsTls();
    opts->put_RequireSslCertVerify(false);
    XString a;
    a.setFromUtf8(suite);
    opts->put_SslAllowedCiphers(a);
    Socket2* s = Socket2::createNewSocket2(0);
    s->incRefCount();
    SocketParams sp(nullptr);
    LogNull log;
    long long got = 0;
    double c0 = threadCpu();
    if (s->socket2Connect("127.0.0.1", port, true, *opts, 10000, sp, log)) {
        StringBuffer req("GET /big HTTP/1.0\r\n\r\n");
        s->SendString(req, 0, 10000, log, sp);
        DataBuffer buf;
        buf.ensureBuffer(1 << 20);
        while (s->receiveBytes2(buf, 1 << 20, 10000, sp, log)) {
            got += buf.getSize();
            buf.clear();
        }
        got += buf.getSize();
    }
    cpu = threadCpu() - c0;
    s->sockCloseNoLogging(true, false, 0, nullptr);
    s->decRefCount();
    opts->deleteSelf();
    return got;
}

// openssl s_client with the request on stdin and the body to /dev/null.
bool sClientDownload(int port, const char* opensslCipher, double& cpu)
{
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open((peer().dir() + "/request").c_str(), O_RDONLY);
        int null = ::open("/dev/null", O_RDWR);
        ::dup2(in, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        std::string to = "127.0.0.1:" + std::to_string(port);
        std::string ciphers = std::string(opensslCipher) + ":@SECLEVEL=0";
        ::execlp("openssl", "openssl", "s_client", "-connect", to.c_str(), "-tls1_2", "-cipher", ciphers.c_str(),
                 "-quiet", "-ign_eof", (char*)nullptr);
        ::_exit(127);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    getrusage(RUSAGE_CHILDREN, &after);
    cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
          (after.ru_stime.tv_sec - before.ru_stime.tv_sec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    return WIFEXITED(st);
}

void BM_TlsDownload(benchmark::State& state, const char* suite, const char* opensslCipher)
{
    Peer& p = peer();
    if (!p.ok() || !p.start(opensslCipher)) {
        state.SkipWithError("openssl s_server could not be started");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0, vornCpu = 0, peerCpu = 0;
    long long bytes = 0;
    for (auto _ : state) {
        double cpu = 0;
        auto t0 = Clock::now();
        long long got = vornDownload(p.port(), suite, cpu);
        auto t1 = Clock::now();
        if (got < fileBytes()) {
            state.SkipWithError("the library's download came short");
            break;
        }
        vornCpu += cpu;
        double pcpu = 0;
        sClientDownload(p.port(), opensslCipher, pcpu);
        auto t2 = Clock::now();
        peerCpu += pcpu;
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
        bytes += fileBytes();
    }
    p.stop();
    const double mb = (double)bytes / (1024.0 * 1024.0);
    state.SetBytesProcessed(2 * bytes);
    state.counters["vorn_MBps"] = vornSec > 0 ? mb / vornSec : 0;
    state.counters["s_client_MBps"] = peerSec > 0 ? mb / peerSec : 0;
    state.counters["vs_s_client"] = vornSec > 0 ? peerSec / vornSec : 0;
    state.counters["cpu_vs_s_client"] = vornCpu > 0 ? peerCpu / vornCpu : 0;
}

const char kOwnGroup2048[] =
    "E96DE87FED85CDBC082ECAFB0A7E5530C6C31D5AE56D7053CBCF375B5F1A66832838D603C5506DE58CB905EA5E90E8C3"
    "E310CE6416336D9AB26147E94C81C1EEBA7272A39CF74FE446EE95EFA5707BCCC28BD1692F81EA2D2DC2F1A68AA67F97"
    "0564BCB074668063A473372D65AF6AD53447B7B2E6165977FEF4349DEDB6E801A9EEE747715A1AF2EC3558CA94A4B604"
    "AECA7E027544359C7EF2DC6DA54BB80EA03483134FAF632F426A2E2E29884BBC3CE35D26DFDF70774100C294E716CB54"
    "AC2C3E8B3C9399AD0F1B9D55CCD37DF6EDF9EFC64E3A1258E6271C26462C3E97DBFE53633B50CD4544D44C5A994ABE05"
    "457FB6671A0B9A25A6EF03157008B667";

// OpenSSL's default prime test of the same number.
bool opensslIsPrime(BIGNUM* p, BN_CTX* ctx)
{
    return BN_check_prime(p, ctx, nullptr) == 1;
}

struct OwnGroup {
    OwnGroup() : bn(nullptr), ctx(BN_CTX_new())
    {
        VornMp::from_hex(mp, kOwnGroup2048);
        VornMp::append_to_db(mp, bytes);
        BN_hex2bn(&bn, kOwnGroup2048);
    }
    ~OwnGroup()
    {
        BN_free(bn);
        BN_CTX_free(ctx);
    }
    _vnMpInt mp;
    DataBuffer bytes;
    BIGNUM* bn;
    BN_CTX* ctx;
};

// Times peer() then vorn() in each iteration on the thread's CPU clock;
// the run is skipped with why as soon as either answers false.
template <class Peer, class Vorn>
void sideBySide(benchmark::State& state, const char* why, Peer peer, Vorn vorn, double& peerSec, double& vornSec)
{
    peerSec = vornSec = 0;
    for (auto _ : state) {
        double t0 = threadCpu();
        bool p = peer();
        double t1 = threadCpu();
        bool v = vorn();
        double t2 = threadCpu();
        if (!p || !v) {
            state.SkipWithError(why);
            return;
        }
        peerSec += t1 - t0;
        vornSec += t2 - t1;
    }
}

// The first connection with the group: the library's test, nothing
// remembered, beside OpenSSL's.
void BM_DhPrimeTest2048(benchmark::State& state)
{
    OwnGroup g;
    double vornSec, peerSec;
    sideBySide(
        state, "the safe prime did not test prime", [&] { return opensslIsPrime(g.bn, g.ctx); },
        [&] { return DhGroupCheck::millerRabin(g.mp) == DhGroupCheck::kPrime; }, peerSec, vornSec);
    double n = (double)state.iterations();
    state.counters["vorn_ms"] = vornSec / n * 1e3;
    state.counters["openssl_ms"] = peerSec / n * 1e3;
    state.counters["vs_openssl"] = vornSec > 0 ? peerSec / vornSec : 0;
    state.counters["vorn_us_per_round"] = vornSec / n / DhGroupCheck::kRounds * 1e6;
    // BN_check_prime runs 64 rounds on a number of this size.
    state.counters["openssl_us_per_round"] = peerSec / n / 64 * 1e6;
}

// A second connection with the same group: the check the library makes,
// answered from what it remembered, beside testing the number again.
void BM_DhPrimeRemembered2048(benchmark::State& state)
{
    OwnGroup g;
    DhGroupCheck::checkPrime(g.bytes.getData2(), g.bytes.getSize());
    double vornSec, peerSec;
    sideBySide(
        state, "the group was not remembered", [&] { return opensslIsPrime(g.bn, g.ctx); },
        [&] {
            bool tested = true;
            return DhGroupCheck::checkPrime(g.bytes.getData2(), g.bytes.getSize(), &tested) == DhGroupCheck::kPrime &&
                   !tested;
        },
        peerSec, vornSec);
    double n = (double)state.iterations();
    state.counters["vorn_us"] = vornSec / n * 1e6;
    state.counters["openssl_ms"] = peerSec / n * 1e3;
    state.counters["vs_openssl"] = vornSec > 0 ? peerSec / vornSec : 0;
}

// ---------------------------------------------------------------------------
// TLS 1.3 rows.

bool envSet(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v && std::strcmp(v, "0") != 0;
}

long long envNumber(const char* name, long long dflt)
{
    const char* v = std::getenv(name);
    long long n = v ? std::atoll(v) : 0;
    return n > 0 ? n : dflt;
}

// The features hidden from the library's CPU dispatch, and the same as an
// OPENSSL_ia32cap mask of CPUID leaf 7 (EBX, then ECX above bit 32) for the
// peer's processes when VORN_BENCH_PEER_SAME_CPU=1.
struct HiddenCpu {
    unsigned mask = 0;
    unsigned long long peerLeaf7 = 0;
    std::string names;
};

const HiddenCpu& hiddenCpu()
{
    static const HiddenCpu h = [] {
        const unsigned avx512 = CPU_AVX512 | CPU_AVX512VBMI | CPU_AVX512VBMI2 | CPU_AVX512IFMA;
        // AVX-512 F, DQ, IFMA, BW, VL; IFMA; AVX2; ADX; BMI2; VAES; VPCLMULQDQ.
        const unsigned long long pAvx512 = 0xC0230000ull, pIfma = 0x200000ull, pAvx2 = 0x20ull, pAdx = 0x80000ull,
                                 pBmi2 = 0x100ull, pVaes = 1ull << 41, pVpclmul = 1ull << 42;
        HiddenCpu out;
        auto add = [&](const char* env, unsigned mask, unsigned long long peer, const char* name) {
            if (!envSet(env))
                return;
            out.mask |= mask;
            out.peerLeaf7 |= peer;
            out.names += out.names.empty() ? name : std::string(",") + name;
        };
        add("VORN_BENCH_HIDE_IFMA", CPU_AVX512IFMA, pIfma, "IFMA");
        add("VORN_BENCH_HIDE_AVX512", avx512, pAvx512, "AVX512");
        add("VORN_BENCH_HIDE_VAES", CPU_VAES, pVaes, "VAES");
        add("VORN_BENCH_HIDE_VPCLMUL", CPU_VPCLMUL, pVpclmul, "VPCLMUL");
        add("VORN_BENCH_HIDE_AVX2", CPU_AVX2 | avx512, pAvx2 | pAvx512, "AVX2");
        add("VORN_BENCH_HIDE_ADX", CPU_ADX | avx512, pAdx | pAvx512, "ADX");
        add("VORN_BENCH_HIDE_BMI2", CPU_BMI2 | CPU_ADX | avx512, pBmi2 | pAdx | pAvx512, "BMI2");
        return out;
    }();
    return h;
}

const bool g_hidden = [] {
    const HiddenCpu& h = hiddenCpu();
    if (h.mask)
        cpuLimitFeatures(~h.mask);
    benchmark::AddCustomContext("cpu_hidden", cpuPortable() ? "all" : h.names.empty() ? "none" : h.names);
    benchmark::AddCustomContext("peer_cpu", envSet("VORN_BENCH_PEER_SAME_CPU") ? "the same features hidden"
                                                                               : "its own dispatch");
    return true;
}();

// The environment of a peer's process: the hidden features too when asked.
std::vector<std::string> peerEnv()
{
    std::vector<std::string> env;
    const HiddenCpu& h = hiddenCpu();
    if (envSet("VORN_BENCH_PEER_SAME_CPU") && h.peerLeaf7) {
        char cap[64];
        std::snprintf(cap, sizeof(cap), "OPENSSL_ia32cap=~0:~0x%llx", h.peerLeaf7);
        env.push_back(cap);
    }
    return env;
}

// Starts argv with env added, in dir when given, its output to out (or
// nowhere); the process id, or -1.
pid_t spawn(const std::vector<std::string>& argv, std::vector<std::string> env, const std::string& dir = "",
            const std::string& out = "")
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        int o = out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(o, 1);
        ::dup2(o, 2);
        if (!dir.empty() && ::chdir(dir.c_str()) != 0)
            ::_exit(127);
        for (std::string& e : env)
            ::putenv(&e[0]);
        benchpeer::execArgv(argv);
    }
    return pid;
}

void stopProcess(pid_t& pid)
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

// A child's user and system seconds so far, from /proc (a server that runs
// for the whole row); -1 when it cannot be read.
double processCpu(pid_t pid)
{
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1;
    char buf[1024];
    size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command's closing parenthesis: state is the 3rd,
    // utime the 14th and stime the 15th of the line.
    const char* p = std::strrchr(buf, ')');
    if (!p)
        return -1;
    unsigned long long ut = 0, st = 0;
    if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &ut, &st) != 2)
        return -1;
    return (double)(ut + st) / (double)::sysconf(_SC_CLK_TCK);
}

// A child's wall and CPU seconds, waited for.
struct ChildRun {
    bool ok = false;
    double wall = 0;
    double cpu = 0;
};

ChildRun runChild(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::string& out = "")
{
    ChildRun r;
    struct rusage before, after;
    ::getrusage(RUSAGE_CHILDREN, &before);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = spawn(argv, env, "", out);
    int st = 0;
    if (pid > 0)
        ::waitpid(pid, &st, 0);
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ::getrusage(RUSAGE_CHILDREN, &after);
    r.cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
            (after.ru_stime.tv_sec - before.ru_stime.tv_sec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    r.ok = pid > 0 && WIFEXITED(st) && WEXITSTATUS(st) == 0;
    return r;
}

// The certificates, keys and file of the TLS 1.3 rows, made once: a
// self-signed ECDSA P-256 and RSA-2048 certificate for "localhost" (PEM
// for OpenSSL, PKCS#12 for the library's server), a client configuration
// per group that makes OpenSSL's client offer that group alone, and the
// sparse file of the download. In the Debian 13 root's /tmp when there is
// one, so that its OpenSSL 3.5 reads the same files.
class Tls13Files {
public:
    Tls13Files()
    {
        m_root = vorn_test::peerRoot();
        std::string base = m_root.empty() ? "" : m_root + "/tmp";
        m_dir = benchpeer::makeScratchDir("vorn-tls13-bench", base);
        m_inRoot = m_root.empty() ? "" : "/tmp/" + m_dir.substr(m_dir.rfind('/') + 1);
        const std::string d = "'" + m_dir + "'";
        const std::string req = " -nodes -days 2 -subj /CN=localhost >/dev/null 2>&1";
        m_ok = run("cd " + d + " && chmod 755 . && openssl req -x509 -newkey rsa:2048 -keyout rsa.key -out rsa.pem" +
                   req + " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -keyout ec.key -out ec.pem" +
                   req + " && openssl pkcs12 -export -in rsa.pem -inkey rsa.key -out rsa.pfx -passout pass:bench" +
                   " && openssl pkcs12 -export -in ec.pem -inkey ec.key -out ec.pfx -passout pass:bench" +
                   " && chmod 644 *.key && truncate -s " + std::to_string(downloadBytes()) + " big");
        for (const char* g : {"x25519", "X25519MLKEM768"}) {
            FILE* f = std::fopen((m_dir + "/" + g + ".cnf").c_str(), "w");
            if (!f) {
                m_ok = false;
                continue;
            }
            std::fprintf(f, "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = sys\n"
                            "[sys]\nGroups = %s\n", g);
            std::fclose(f);
        }
    }
    ~Tls13Files() { run("rm -rf '" + m_dir + "'"); }
    bool ok() const { return m_ok; }
    bool haveRoot() const { return !m_root.empty(); }
    // A file as this process sees it.
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // A file as the OpenSSL the row runs sees it.
    std::string path(const std::string& name, bool inRoot) const
    {
        return (inRoot ? m_inRoot : m_dir) + "/" + name;
    }
    // The OpenSSL command line: Debian 12's, or the root's 3.5.
    std::vector<std::string> openssl(bool inRoot, std::vector<std::string> args) const
    {
        std::vector<std::string> argv;
        if (inRoot)
            argv = {"chroot", m_root};
        argv.push_back("openssl");
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    static long long downloadBytes() { return envNumber("VORN_BENCH_MB", 1024) * 1024LL * 1024LL; }

private:
    bool m_ok = false;
    std::string m_root, m_dir, m_inRoot;
};

Tls13Files& tls13Files()
{
    static Tls13Files f;
    return f;
}

// openssl s_server over TLS 1.3 alone with one certificate, one group and
// one suite, answering -WWW requests from the files' directory.
class Tls13Server {
public:
    ~Tls13Server() { stopProcess(m_pid); }
    bool start(bool inRoot, const char* cert, const char* group, const char* suite)
    {
        Tls13Files& f = tls13Files();
        m_port = freePort();
        std::vector<std::string> env = peerEnv();
        m_pid = spawn(f.openssl(inRoot, {"s_server", "-accept", std::to_string(m_port), "-4", "-cert",
                                         f.path(std::string(cert) + ".pem", inRoot), "-key",
                                         f.path(std::string(cert) + ".key", inRoot), "-tls1_3", "-groups", group,
                                         "-ciphersuites", suite, "-WWW", "-quiet"}),
                      env, f.path(""));
        return m_pid > 0 && waitForPort(m_port);
    }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

// OpenSSL's own handshake loop (s_time -new: a full handshake per
// connection, no request) against the port for the given seconds, offering
// the group alone; the connections it made, 0 when it failed.
long long sTime(bool inRoot, const char* group, int port, int seconds, ChildRun& run)
{
    Tls13Files& f = tls13Files();
    std::vector<std::string> env = peerEnv();
    env.push_back("OPENSSL_CONF=" + f.path(std::string(group) + ".cnf", inRoot));
    const std::string out = f.path("s_time.out");
    run = runChild(f.openssl(inRoot, {"s_time", "-connect", "127.0.0.1:" + std::to_string(port), "-new", "-tls1_3",
                                      "-time", std::to_string(seconds)}),
                   env, out);
    long long n = 0;
    if (FILE* o = std::fopen(out.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), o))
            if (std::strstr(line, "connections in") && std::strstr(line, "real seconds"))
                n = std::atoll(line);
        std::fclose(o);
    }
    return run.ok ? n : 0;
}

int handshakeSeconds() { return (int)envNumber("VORN_BENCH_HS_SECONDS", 2); }

// What a row checks its first connection reached: TLS 1.3 with the group.
bool reached(const std::string& version, const std::string& group, const char* want, std::string& why)
{
    if (version == "TLS 1.3" && strcasecmp(group.c_str(), want) == 0)
        return true;
    why = "the library negotiated \"" + version + "\" with \"" + group + "\", not TLS 1.3 with " + want;
    return false;
}

// Each side's seconds per handshake of every run, and CPU seconds in all.
struct HandshakeRuns {
    benchpeer::RunTimes vorn, peer;
    double vornCpu = 0, peerCpu = 0;
    long long vornCount = 0, peerCount = 0;
    void report(benchmark::State& state) const
    {
        benchpeer::reportVersus(state, "openssl", peer, vorn);
        if (vorn.median() > 0 && peer.median() > 0) {
            state.counters["vorn_hs_per_s"] = 1.0 / vorn.median();
            state.counters["openssl_hs_per_s"] = 1.0 / peer.median();
            state.counters["vs_openssl"] = peer.median() / vorn.median();
        }
        if (vornCpu > 0 && vornCount > 0 && peerCount > 0)
            state.counters["cpu_vs_openssl"] = (peerCpu / (double)peerCount) / (vornCpu / (double)vornCount);
    }
};

// The s_server of a handshake row (the root's OpenSSL 3.5 when inRoot);
// false, the row skipped with why, when it cannot run.
bool startHandshakeServer(benchmark::State& state, Tls13Server& server, bool inRoot, const char* group,
                          const char* cert)
{
    Tls13Files& f = tls13Files();
    if (!f.ok() || (inRoot && !f.haveRoot())) {
        state.SkipWithError(inRoot ? "no Debian 13 root (scripts/peer-root.sh) for OpenSSL 3.5" : "no certificates");
        return false;
    }
    if (!server.start(inRoot, cert, group, "TLS_AES_128_GCM_SHA256")) {
        state.SkipWithError("openssl s_server could not be started");
        return false;
    }
    return true;
}

// The library as the client: its full handshakes against s_server for the
// row's seconds in each run, beside s_time's against the same server.
// cpu_vs_openssl compares the clients alone (s_time's CPU over the
// library's thread's, per handshake).
void BM_Tls13HandshakeClient(benchmark::State& state, const char* group, const char* cert)
{
    const bool inRoot = std::strcmp(group, "x25519") != 0;
    Tls13Server server;
    if (!startHandshakeServer(state, server, inRoot, group, cert))
        return;
    const int secs = handshakeSeconds();
    HandshakeRuns runs;
    bool checked = false;
    for (auto _ : state) {
        ChildRun peer;
        long long pn = sTime(inRoot, group, server.port(), secs, peer);
        if (pn <= 0) {
            state.SkipWithError("openssl s_time made no connection");
            return;
        }
        runs.peer.add(peer.wall / (double)pn);
        runs.peerCpu += peer.cpu;
        runs.peerCount += pn;

        long long n = 0;
        double c0 = threadCpu();
        auto t0 = std::chrono::steady_clock::now();
        double wall = 0;
        while (wall < secs) {
            TlsSessionCache::clearAll();
            VnSocket s;
            s.put_SslProtocol("TLS 1.3");
            s.put_RequireSslCertVerify(false);
            if (!s.Connect("127.0.0.1", server.port(), true, 10000)) {
                state.SkipWithError("the library's handshake failed");
                return;
            }
            if (!checked) {
                std::string why;
                if (!reached(s.tlsVersion(), s.tlsKeyExchangeGroup(), group, why)) {
                    state.SkipWithError(why.c_str());
                    return;
                }
                checked = true;
            }
            ++n;
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        }
        runs.vorn.add(wall / (double)n);
        runs.vornCpu += threadCpu() - c0;
        runs.vornCount += n;
    }
    runs.report(state);
}

// The library's TLS server (VnSocket with InitSslServer) on a thread of its
// own, accepting one connection after another until stopped; its thread's
// CPU time after each handshake.
class VornTlsServer {
public:
    bool start(const char* cert)
    {
        VnCert c;
        m_listener.put_SslProtocol("TLS 1.3");
        if (!c.LoadPfxFile(tls13Files().path(std::string(cert) + ".pfx").c_str(), "bench") ||
            !m_listener.InitSslServer(c) || !m_listener.BindAndListen(0, 64))
            return false;
        m_port = m_listener.get_ListenPort();
        m_thread = std::thread([this] {
            while (!m_stop.load()) {
                VnSocket* conn = m_listener.AcceptNextConnection(200);
                if (!conn)
                    continue;
                if (m_accepted.load() == 0) {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_version = conn->tlsVersion();
                    m_group = conn->tlsKeyExchangeGroup();
                }
                delete conn;
                m_cpuNs.store((long long)(threadCpu() * 1e9));
                m_accepted.fetch_add(1);
            }
        });
        return true;
    }
    ~VornTlsServer()
    {
        m_stop.store(true);
        if (m_thread.joinable())
            m_thread.join();
    }
    int port() const { return m_port; }
    double cpu() const { return (double)m_cpuNs.load() / 1e9; }
    bool reached(const char* group, std::string& why)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ::reached(m_version, m_group, group, why);
    }

private:
    VnSocket m_listener;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_accepted{0};
    std::atomic<long long> m_cpuNs{0};
    std::mutex m_mutex;
    std::string m_version, m_group;
};

// The library as the server: s_time's full handshakes against it for the
// row's seconds in each run, beside s_time's against s_server with the
// same certificate. cpu_vs_openssl compares the servers alone (s_server's
// CPU over the library's server thread's, per handshake).
void BM_Tls13HandshakeServer(benchmark::State& state, const char* group, const char* cert)
{
    const bool inRoot = std::strcmp(group, "x25519") != 0;
    Tls13Server peerServer;
    if (!startHandshakeServer(state, peerServer, inRoot, group, cert))
        return;
    VornTlsServer vorn;
    if (!vorn.start(cert)) {
        state.SkipWithError("the library's server could not be started");
        return;
    }
    const int secs = handshakeSeconds();
    HandshakeRuns runs;
    bool checked = false;
    for (auto _ : state) {
        ChildRun peer;
        double s0 = processCpu(peerServer.pid());
        long long pn = sTime(inRoot, group, peerServer.port(), secs, peer);
        double s1 = processCpu(peerServer.pid());
        ChildRun mine;
        double v0 = vorn.cpu();
        long long vn = sTime(inRoot, group, vorn.port(), secs, mine);
        double v1 = vorn.cpu();
        if (pn <= 0 || vn <= 0) {
            state.SkipWithError("openssl s_time made no connection");
            return;
        }
        if (!checked) {
            std::string why;
            if (!vorn.reached(group, why)) {
                state.SkipWithError(why.c_str());
                return;
            }
            checked = true;
        }
        runs.peer.add(peer.wall / (double)pn);
        runs.vorn.add(mine.wall / (double)vn);
        runs.peerCpu += s1 - s0;
        runs.peerCount += pn;
        runs.vornCpu += v1 - v0;
        runs.vornCount += vn;
    }
    runs.report(state);
}

// A download of the whole file over HTTPS (TLS 1.3 with one suite) from
// s_server -WWW: curl, then VnHttp, to a file in each run. vs_curl is
// curl's median time over the library's; cpu_vs_curl curl's CPU over the
// library's thread's.
void BM_Tls13HttpsDownload(benchmark::State& state, const char* suite)
{
    Tls13Files& f = tls13Files();
    Tls13Server server;
    if (!f.ok() || !server.start(false, "ec", "x25519", suite)) {
        state.SkipWithError("openssl s_server could not be started");
        return;
    }
    const std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/big";
    const std::string out = f.path("out.bin");
    const long long size = Tls13Files::downloadBytes();
    benchpeer::RunTimes vornRuns, curlRuns;
    double vornCpu = 0, curlCpu = 0;
    for (auto _ : state) {
        std::remove(out.c_str());
        ChildRun c = runChild({"curl", "-s", "-k", "--tlsv1.3", "-o", out, url}, peerEnv());
        if (!c.ok || benchpeer::fileBytes(out) != size) {
            state.SkipWithError("curl's download failed");
            return;
        }
        curlRuns.add(c.wall);
        curlCpu += c.cpu;
        std::remove(out.c_str());

        VnHttp http;
        http.put_SslProtocol("TLS 1.3");
        http.put_RequireSslCertVerify(false);
        double c0 = threadCpu();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = http.Download(url.c_str(), out.c_str());
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        vornCpu += threadCpu() - c0;
        const TlsSuite* got = TlsTables::suiteByName(http.tlsCipherSuite());
        if (!ok || benchpeer::fileBytes(out) != size) {
            state.SkipWithError("the library's download failed");
            return;
        }
        if (!got || std::strcmp(got->ianaName, suite) != 0 || std::string(http.tlsVersion()) != "TLS 1.3") {
            state.SkipWithError((std::string("the library negotiated ") + http.tlsVersion() + " " +
                                 http.tlsCipherSuite() + ", not TLS 1.3 " + suite)
                                    .c_str());
            return;
        }
        vornRuns.add(wall);
    }
    std::remove(out.c_str());
    benchpeer::reportVersus(state, "curl", curlRuns, vornRuns);
    const double mb = (double)size / (1024.0 * 1024.0);
    state.SetBytesProcessed((int64_t)state.iterations() * size);
    if (vornRuns.median() > 0 && curlRuns.median() > 0) {
        state.counters["vorn_MBps"] = mb / vornRuns.median();
        state.counters["curl_MBps"] = mb / curlRuns.median();
        state.counters["vs_curl"] = curlRuns.median() / vornRuns.median();
    }
    if (vornCpu > 0)
        state.counters["cpu_vs_curl"] = curlCpu / vornCpu;
}

}  // namespace

BENCHMARK(BM_DhPrimeTest2048)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_DhPrimeRemembered2048)->Unit(benchmark::kMicrosecond)->Iterations(20);
BENCHMARK_CAPTURE(BM_TlsDownload, AES128_SHA, "aes128", "AES128-SHA")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TlsDownload, AES256_SHA, "aes256", "AES256-SHA")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_TlsDownload, AES128_SHA256, "aes128", "AES128-SHA256")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
// TLS 1.2's AEAD suites with ECDHE.
BENCHMARK_CAPTURE(BM_TlsDownload, ECDHE_RSA_AES128_GCM, "aes128-gcm", "ECDHE-RSA-AES128-GCM-SHA256")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_TlsDownload, ECDHE_RSA_CHACHA20_POLY1305, "chacha20-poly1305", "ECDHE-RSA-CHACHA20-POLY1305")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// TLS 1.3 handshakes, each side, each group with each certificate.
BENCHMARK_CAPTURE(BM_Tls13HandshakeClient, x25519_ecdsa_p256, "x25519", "ec")->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeClient, x25519_rsa2048, "x25519", "rsa")->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeClient, X25519MLKEM768_ecdsa_p256, "X25519MLKEM768", "ec")
    ->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeClient, X25519MLKEM768_rsa2048, "X25519MLKEM768", "rsa")
    ->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeServer, x25519_ecdsa_p256, "x25519", "ec")->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeServer, x25519_rsa2048, "x25519", "rsa")->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeServer, X25519MLKEM768_ecdsa_p256, "X25519MLKEM768", "ec")
    ->Apply(benchpeer::runsOr<5>);
BENCHMARK_CAPTURE(BM_Tls13HandshakeServer, X25519MLKEM768_rsa2048, "X25519MLKEM768", "rsa")
    ->Apply(benchpeer::runsOr<5>);
// The HTTPS download over TLS 1.3.
BENCHMARK_CAPTURE(BM_Tls13HttpsDownload, AES_128_GCM, "TLS_AES_128_GCM_SHA256")
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchpeer::runsOr<3>);
BENCHMARK_CAPTURE(BM_Tls13HttpsDownload, CHACHA20_POLY1305, "TLS_CHACHA20_POLY1305_SHA256")
    ->Unit(benchmark::kMillisecond)
    ->Apply(benchpeer::runsOr<3>);

BENCHMARK_MAIN();
