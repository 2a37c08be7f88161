// Bulk data through an SSH exec channel on loopback: one sshd (started here
// from a config in a temporary directory, compression off) and, in the same
// run with the same cipher and MAC, the library's session class and
// OpenSSH's ssh client (as a process) each pushing the bytes through "cat"
// on the server and reading them all back. VORN_SSH_BENCH_MB sets the size
// (default 256; 1024 for the 1 GB run). Counters: vorn_MBps and ssh_MBps
// (wall-clock throughput of the bytes sent), vs_ssh (the library's
// throughput over ssh's), cpu_vs_ssh (ssh's CPU seconds over the library's).
// sshd's own encryption runs on its own core and can bound both clients.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VnByteData.h"
#include "VnSsh.h"
#include "VnSshKey.h"

namespace {

long long totalBytes()
{
    const char* mb = std::getenv("VORN_SSH_BENCH_MB");
    long long n = mb ? std::atoll(mb) : 256;
    return (n > 0 ? n : 256) * 1024LL * 1024LL;
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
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

bool portOpen(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in sa = {};
    sa.sin_family = AF_INET;
    sa.sin_port = htons((uint16_t)port);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, (struct sockaddr*)&sa, sizeof(sa)) == 0;
    ::close(fd);
    return ok;
}

double threadCpu()
{
    struct timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

std::string user()
{
    struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? pw->pw_name : "root";
}

// sshd with a host key, the user's key authorized, compression off.
class Sshd {
public:
    Sshd() : m_pid(-1), m_port(-1)
    {
        char tmpl[] = "/tmp/vorn-sshbench-XXXXXX";
        if (::mkdtemp(tmpl))
            m_dir = tmpl;
    }
    ~Sshd()
    {
        stop();
        if (!m_dir.empty())
            run("rm -rf '" + m_dir + "'");
    }
    bool start()
    {
        if (m_pid > 0)
            return true;
        if (m_dir.empty() || ::access("/usr/sbin/sshd", X_OK) != 0)
            return false;
        ::mkdir("/run/sshd", 0755);
        if (!run("ssh-keygen -q -t rsa -b 2048 -N '' -f '" + m_dir + "/host' >/dev/null 2>&1") ||
            !run("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f '" + m_dir + "/user' >/dev/null 2>&1") ||
            !run("cp '" + m_dir + "/user.pub' '" + m_dir + "/authorized_keys'"))
            return false;
        m_port = freePort();
        std::ofstream cfg(m_dir + "/sshd_config");
        cfg << "Port " << m_port << "\nListenAddress 127.0.0.1\nHostKey " << m_dir << "/host\nPidFile " << m_dir
            << "/sshd.pid\nAuthorizedKeysFile " << m_dir << "/authorized_keys\nUsePAM no\nStrictModes no\n"
            << "PermitRootLogin prohibit-password\nPasswordAuthentication no\nCompression no\n"
            << "Ciphers aes128-ctr,aes256-ctr\nMACs hmac-sha2-256,hmac-sha1\n";
        cfg.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            std::string log = m_dir + "/sshd.log";
            std::freopen(log.c_str(), "w", stderr);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (m_dir + "/sshd_config").c_str(), (char*)nullptr);
            ::_exit(127);
        }
        for (int i = 0; i < 100; ++i) {
            if (portOpen(m_port))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "%s\n", readText(m_dir + "/sshd.log").c_str());
        return false;
    }
    void stop()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    int port() const { return m_port; }
    const std::string& dir() const { return m_dir; }

private:
    pid_t m_pid;
    int m_port;
    std::string m_dir;
};

Sshd& sshd()
{
    static Sshd s;
    return s;
}

// The library: pieces sent on the exec channel, what came back drained
// between them, then the rest up to the server's close.
long long vornThroughCat(const char* cipher, double& cpu)
{
    double c0 = threadCpu();
    VnSshKey key;
    std::string priv = readText(sshd().dir() + "/user");
    if (!key.FromOpenSshPrivateKey(priv.c_str()))
        return -1;
    VnSsh ssh;
    ssh.put_ForceCipher(cipher);
    ssh.put_IdleTimeoutMs(30000);
    // The packets ssh asks for (its default maximum); the session's default
    // of 8192 would make four times as many.
    ssh.put_MaxPacketSize(32768);
    if (!ssh.Connect("127.0.0.1", sshd().port()) || !ssh.AuthenticatePk(user().c_str(), key))
        return -1;
    int ch = ssh.OpenSessionChannel();
    if (ch < 0 || !ssh.SendReqExec(ch, "cat"))
        return -1;
    const size_t piece = 256 * 1024;
    std::vector<unsigned char> block(piece);
    for (size_t i = 0; i < piece; ++i)
        block[i] = (unsigned char)(i * 131 + 7);
    VnByteData chunk;
    chunk.append2(block.data(), block.size());
    long long total = totalBytes(), sent = 0, got = 0;
    VnByteData out;
    while (sent < total) {
        if (!ssh.ChannelSendData(ch, chunk))
            return -1;
        sent += (long long)piece;
        while (ssh.ChannelPoll(ch, 0) > 0) {
            ssh.GetReceivedData(ch, out);
            got += (long long)out.getSize();
        }
    }
    ssh.ChannelSendEof(ch);
    while (got < total) {
        int n = ssh.ChannelRead(ch);
        if (n < 0)
            break;
        ssh.GetReceivedData(ch, out);
        got += (long long)out.getSize();
    }
    ssh.Disconnect();
    cpu = threadCpu() - c0;
    return got;
}

// OpenSSH's client with the same cipher and MAC, fed from /dev/zero.
bool sshThroughCat(const char* cipher, double& cpu)
{
    struct rusage before, after;
    getrusage(RUSAGE_CHILDREN, &before);
    std::string cmd = "head -c " + std::to_string(totalBytes()) + " /dev/zero | ssh -T -c " + cipher +
                      " -m hmac-sha2-256 -o Compression=no -o BatchMode=yes -o StrictHostKeyChecking=no"
                      " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i '" +
                      sshd().dir() + "/user' -p " + std::to_string(sshd().port()) + " " + user() +
                      "@127.0.0.1 cat > /dev/null";
    bool ok = run(cmd);
    getrusage(RUSAGE_CHILDREN, &after);
    cpu = (after.ru_utime.tv_sec - before.ru_utime.tv_sec) + (after.ru_utime.tv_usec - before.ru_utime.tv_usec) / 1e6 +
          (after.ru_stime.tv_sec - before.ru_stime.tv_sec) + (after.ru_stime.tv_usec - before.ru_stime.tv_usec) / 1e6;
    return ok;
}

void BM_SshCat(benchmark::State& state, const char* cipher)
{
    if (!sshd().start()) {
        state.SkipWithError("sshd could not be started");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0, vornCpu = 0, peerCpu = 0;
    long long bytes = 0;
    for (auto _ : state) {
        double cpu = 0;
        auto t0 = Clock::now();
        long long got = vornThroughCat(cipher, cpu);
        auto t1 = Clock::now();
        if (got != totalBytes()) {
            state.SkipWithError("the library's transfer came short");
            break;
        }
        vornCpu += cpu;
        double pcpu = 0;
        if (!sshThroughCat(cipher, pcpu)) {
            state.SkipWithError("ssh failed");
            break;
        }
        auto t2 = Clock::now();
        peerCpu += pcpu;
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t2 - t1).count();
        bytes += totalBytes();
    }
    const double mb = (double)bytes / (1024.0 * 1024.0);
    state.SetBytesProcessed(2 * bytes);
    state.counters["vorn_MBps"] = vornSec > 0 ? mb / vornSec : 0;
    state.counters["ssh_MBps"] = peerSec > 0 ? mb / peerSec : 0;
    state.counters["vs_ssh"] = vornSec > 0 ? peerSec / vornSec : 0;
    state.counters["cpu_vs_ssh"] = vornCpu > 0 ? peerCpu / vornCpu : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_SshCat, AES128_CTR_HMAC_SHA256, "aes128-ctr")->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_SshCat, AES256_CTR_HMAC_SHA256, "aes256-ctr")->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
