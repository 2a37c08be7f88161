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
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <openssl/bn.h>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "pubkey/DhGroupCheck.h"
#include "pubkey/VornMp.h"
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
        for (int i = 0; i < 500; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            struct sockaddr_in sa = {};
            sa.sin_family = AF_INET;
            sa.sin_port = htons((uint16_t)m_port);
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            int rc = ::connect(fd, (struct sockaddr*)&sa, sizeof(sa));
            ::close(fd);
            if (rc == 0)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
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

BENCHMARK_MAIN();
