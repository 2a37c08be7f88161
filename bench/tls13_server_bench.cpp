// TLS 1.3 handshakes on the server side: one client, OpenSSL 3.5's s_time
// from the tests' Debian 13 root (new connections only, -tls1_3, its key
// share set by a configuration of Groups), times full handshakes against
// openssl s_server of the same root and, in the same iteration, against the
// library's server, each with the same certificate and key. What is
// compared is the server's CPU time per handshake (the s_server process's
// own, from wait4; the accepting thread's for the library), since client
// and server share the machine. Counters: vorn_hs_per_cpu_s and
// s_server_hs_per_cpu_s, vs_s_server (the library's rate over s_server's),
// and each side's handshakes in the run; both servers hand out two tickets
// after each handshake; load is the machine's one-minute load average. VORN_TLS_HS_SECONDS sets the
// seconds of each s_time run (default 2). Rows: x25519 and X25519MLKEM768,
// each with an ECDSA P-256 and an RSA-2048 certificate.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include "BenchMachine.h"
#include "BenchSshd.h"
#include "PeerRoot.h"
#include "cert/SharedCertChain.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "net/Socket2.h"
#include "net/SocketParams.h"
#include "tls/SslCerts.h"
#include "tls/clsTls.h"

namespace {

int seconds()
{
    const char* s = std::getenv("VORN_TLS_HS_SECONDS");
    int n = s ? std::atoi(s) : 2;
    return n > 0 ? n : 2;
}

// The port answers, within five seconds.
bool portOpen(int port)
{
    for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(10)))
        if (bench_sshd::portOpen(port))
            return true;
    return false;
}

double threadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + ts.tv_nsec / 1e9;
}

double rusageSeconds(const struct rusage& ru)
{
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// Runs argv (output to out when given, else nowhere); its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out = "")
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int null = ::open("/dev/null", O_RDWR);
        int o = out.empty() ? null : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(null, 0);
        ::dup2(o, 1);
        ::dup2(o, 2);
        std::vector<char*> a;
        for (const std::string& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        ::execvp(a[0], a.data());
        ::_exit(127);
    }
    return pid;
}

// The files of the run: certificates and keys, and a client configuration
// per group, in a directory under the root's /tmp.
class Files {
public:
    Files()
    {
        m_root = vorn_test::peerRoot();
        if (m_root.empty())
            return;
        std::string name = "vorn-tls13s-bench-" + std::to_string(::getpid());
        m_inside = "/tmp/" + name;
        m_outside = m_root + m_inside;
        if (::mkdir(m_outside.c_str(), 0755) != 0)
            return;
        std::string d = "'" + m_outside + "'";
        const char* make =
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key -out ec.pem "
            "-days 2 -subj /CN=localhost && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.pem "
            "-days 2 -subj /CN=localhost && for k in ec rsa; do openssl pkcs12 -export -in $k.pem -inkey $k.key "
            "-out $k.pfx -passout pass:bench || exit 1; done && for g in X25519 X25519MLKEM768; do printf "
            "'openssl_conf = init\\n[init]\\nssl_conf = ssl\\n[ssl]\\nsystem_default = sys\\n[sys]\\nGroups = %s\\n' "
            "$g > $g.cnf; done";
        m_ok = std::system(("cd " + d + " && (" + make + ") >/dev/null 2>&1").c_str()) == 0;
    }
    ~Files()
    {
        if (!m_outside.empty())
            std::system(("rm -rf '" + m_outside + "'").c_str());
    }
    bool ok() const { return m_ok; }
    std::string inside(const std::string& f) const { return m_inside + "/" + f; }
    std::string outside(const std::string& f) const { return m_outside + "/" + f; }
    const std::string& root() const { return m_root; }

private:
    std::string m_root, m_inside, m_outside;
    bool m_ok = false;
};

Files& files()
{
    static Files f;
    return f;
}

// s_time's new TLS 1.3 connections for the run's seconds; how many it
// counted ("N connections in T real seconds"), -1 when it failed.
long sTime(int port, const char* group)
{
    Files& f = files();
    std::string out = f.outside(std::string("s_time-") + group + ".out");
    pid_t pid = spawn({ "chroot", f.root(), "env", "OPENSSL_CONF=" + f.inside(std::string(group) + ".cnf"), "openssl",
                        "s_time", "-connect", "127.0.0.1:" + std::to_string(port), "-new", "-tls1_3", "-time",
                        std::to_string(seconds()) },
                      out);
    int st = 0;
    ::waitpid(pid, &st, 0);
    FILE* in = std::fopen(out.c_str(), "r");
    long n = -1;
    char line[512];
    while (in && std::fgets(line, sizeof(line), in)) {
        long c = 0;
        if (std::sscanf(line, "%ld connections in", &c) == 1)
            n = c;
    }
    if (in)
        std::fclose(in);
    return WIFEXITED(st) && WEXITSTATUS(st) == 0 ? n : -1;
}

// s_server of the root: the handshakes s_time counted and the server's CPU.
bool opensslServer(const char* key, const char* group, long& handshakes, double& cpu)
{
    Files& f = files();
    int port = bench_sshd::freePort();
    pid_t pid = spawn({ "chroot", f.root(), "openssl", "s_server", "-accept", std::to_string(port), "-4", "-cert",
                        f.inside(std::string(key) + ".pem"), "-key", f.inside(std::string(key) + ".key"), "-tls1_3",
                        "-groups", group, "-quiet" });
    if (!portOpen(port)) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        return false;
    }
    handshakes = sTime(port, group);
    ::kill(pid, SIGTERM);
    int st = 0;
    struct rusage ru = {};
    ::wait4(pid, &st, 0, &ru);
    cpu = rusageSeconds(ru);
    return handshakes > 0;
}

// The library's server: a thread accepting (each accept runs the
// handshake) until s_time is done.
bool vornServer(const char* key, const char* group, long& handshakes, double& cpu)
{
    Files& f = files();
    _clsTls* opts = new _clsTls();
    Socket2* listener = Socket2::createNewSocket2(0);
    listener->incRefCount();
    LogNull log;
    XString path, pw;
    path.setFromUtf8(f.outside(std::string(key) + ".pfx").c_str());
    pw.setFromUtf8("bench");
    SharedCertChain* chain = SslCerts::buildSslClientCertChainPfx(path, pw, *opts->getSystemCertsPtr(), log);
    int port = 0;
    bool ok = chain && listener->InitSslServer(chain, log) && listener->bindAndListen(*opts, port, 64, log);
    if (chain)
        chain->decRefCount();
    std::atomic<bool> done{ false };
    std::atomic<long> accepted{ 0 };
    double serverCpu = 0;
    std::thread server;
    if (ok)
        server = std::thread([&] {
            double c0 = threadCpu();
            while (!done) {
                SocketParams sp(nullptr);
                LogNull quiet;
                Socket2* conn = listener->acceptNextConnectionHB(true, *opts, true, 200, sp, quiet);
                if (!conn)
                    continue;
                ++accepted;
                conn->sockCloseNoLogging(true, false, 0, nullptr);
                conn->decRefCount();
            }
            serverCpu = threadCpu() - c0;
        });
    long counted = ok ? sTime(port, group) : -1;
    done = true;
    if (server.joinable())
        server.join();
    listener->decRefCount();
    opts->deleteSelf();
    handshakes = accepted;
    cpu = serverCpu;
    return ok && counted > 0 && handshakes > 0;
}

void BM_Tls13ServerHandshakes(benchmark::State& state, const char* key, const char* group)
{
    if (!files().ok()) {
        state.SkipWithError("no Debian 13 peer root with OpenSSL 3.5 (scripts/peer-root.sh, as root)");
        return;
    }
    double vornCpu = 0, peerCpu = 0;
    long vornHs = 0, peerHs = 0;
    for (auto _ : state) {
        long hs = 0;
        double cpu = 0;
        if (!opensslServer(key, group, hs, cpu)) {
            state.SkipWithError("openssl s_server or s_time failed");
            return;
        }
        peerHs += hs;
        peerCpu += cpu;
        if (!vornServer(key, group, hs, cpu)) {
            state.SkipWithError("the library's server or s_time failed");
            return;
        }
        vornHs += hs;
        vornCpu += cpu;
    }
    double vornRate = vornCpu > 0 ? vornHs / vornCpu : 0, peerRate = peerCpu > 0 ? peerHs / peerCpu : 0;
    state.counters["vorn_hs_per_cpu_s"] = vornRate;
    state.counters["s_server_hs_per_cpu_s"] = peerRate;
    state.counters["vs_s_server"] = peerRate > 0 ? vornRate / peerRate : 0;
    state.counters["vorn_handshakes"] = (double)vornHs;
    state.counters["s_server_handshakes"] = (double)peerHs;
    state.counters["load"] = benchpeer::loadAverage();
}

}  // namespace

BENCHMARK_CAPTURE(BM_Tls13ServerHandshakes, X25519_EcdsaP256, "ec", "X25519")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tls13ServerHandshakes, X25519_Rsa2048, "rsa", "X25519")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tls13ServerHandshakes, X25519MLKEM768_EcdsaP256, "ec", "X25519MLKEM768")
    ->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Tls13ServerHandshakes, X25519MLKEM768_Rsa2048, "rsa", "X25519MLKEM768")
    ->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
