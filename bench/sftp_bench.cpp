// Bulk SFTP transfers on loopback: one sshd (started here from a config in
// a temporary directory, compression off, OpenSSH's sftp-server) and, in the
// same run with the same cipher and MAC, the library's SFtp class and
// OpenSSH's sftp client (as a process) each downloading and uploading one
// file. VORN_SFTP_BENCH_MB sets the size (default 256; 1024 for the 1 GB
// run). Counters: vorn_MBps and sftp_MBps (wall-clock throughput), vs_sftp
// (the library's throughput over sftp's), each timed from its connect.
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

#include "VnSFtp.h"
#include "VnSshKey.h"

namespace {

long long totalBytes()
{
    const char* mb = std::getenv("VORN_SFTP_BENCH_MB");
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
        char tmpl[] = "/tmp/vorn-sftpbench-XXXXXX";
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
            << "Ciphers aes128-ctr,aes256-ctr\nMACs hmac-sha2-256,hmac-sha1\n"
            << "Subsystem sftp /usr/lib/openssh/sftp-server\n";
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

// The file both clients move, made once per run.
const std::string& sourceFile()
{
    static std::string path;
    if (path.empty()) {
        path = sshd().dir() + "/source.bin";
        run("head -c " + std::to_string(totalBytes()) + " /dev/urandom > '" + path + "'");
    }
    return path;
}

bool sameFile(const std::string& a, const std::string& b)
{
    return run("cmp -s '" + a + "' '" + b + "'");
}

bool vornLogin(VnSFtp& sftp, const char* cipher)
{
    VnSshKey key;
    std::string priv = readText(sshd().dir() + "/user");
    sftp.put_ForceCipher(cipher);
    sftp.put_IdleTimeoutMs(30000);
    sftp.put_TcpNoDelay(true);
    return key.FromOpenSshPrivateKey(priv.c_str()) && sftp.Connect("127.0.0.1", sshd().port()) &&
           sftp.AuthenticatePk(user().c_str(), key) && sftp.InitializeSftp();
}

std::string sftpCommand(const char* cipher)
{
    return "sftp -q -c " + std::string(cipher) +
           " -o MACs=hmac-sha2-256 -o Compression=no -o BatchMode=yes -o StrictHostKeyChecking=no"
           " -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR -i '" +
           sshd().dir() + "/user' -P " + std::to_string(sshd().port()) + " ";
}

// download true: server file to local; false: local file to the server.
void BM_Sftp(benchmark::State& state, const char* cipher, bool download)
{
    if (!sshd().start()) {
        state.SkipWithError("sshd could not be started");
        return;
    }
    const std::string src = sourceFile();
    const std::string vornOut = sshd().dir() + "/vorn.out", peerOut = sshd().dir() + "/peer.out";
    using Clock = std::chrono::steady_clock;
    double vornSec = 0, peerSec = 0;
    long long bytes = 0;
    for (auto _ : state) {
        // Both sides are timed from the connect: sftp's time holds its login.
        auto t0 = Clock::now();
        VnSFtp sftp;
        if (!vornLogin(sftp, cipher)) {
            state.SkipWithError(sftp.lastErrorText());
            break;
        }
        bool ok = download ? sftp.DownloadFileByName(src.c_str(), vornOut.c_str())
                           : sftp.UploadFileByName(vornOut.c_str(), src.c_str());
        auto t1 = Clock::now();
        sftp.Disconnect();
        if (!ok || !sameFile(src, vornOut)) {
            state.SkipWithError("the library's transfer failed");
            break;
        }
        std::string cmd = download ? sftpCommand(cipher) + user() + "@127.0.0.1:'" + src + "' '" + peerOut + "'"
                                   : "echo \"put '" + src + "' '" + peerOut + "'\" | " + sftpCommand(cipher) +
                                         "-b - " + user() + "@127.0.0.1";
        auto t2 = Clock::now();
        if (!run(cmd + " > /dev/null")) {
            state.SkipWithError("sftp failed");
            break;
        }
        auto t3 = Clock::now();
        if (!sameFile(src, peerOut)) {
            state.SkipWithError("sftp's copy differs");
            break;
        }
        ::unlink(vornOut.c_str());
        ::unlink(peerOut.c_str());
        vornSec += std::chrono::duration<double>(t1 - t0).count();
        peerSec += std::chrono::duration<double>(t3 - t2).count();
        bytes += totalBytes();
    }
    const double mb = (double)bytes / (1024.0 * 1024.0);
    state.SetBytesProcessed(bytes);
    state.counters["vorn_MBps"] = vornSec > 0 ? mb / vornSec : 0;
    state.counters["sftp_MBps"] = peerSec > 0 ? mb / peerSec : 0;
    state.counters["vs_sftp"] = vornSec > 0 ? peerSec / vornSec : 0;
}

}  // namespace

BENCHMARK_CAPTURE(BM_Sftp, Download_AES128_CTR_HMAC_SHA256, "aes128-ctr", true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK_CAPTURE(BM_Sftp, Upload_AES128_CTR_HMAC_SHA256, "aes128-ctr", false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

BENCHMARK_MAIN();
