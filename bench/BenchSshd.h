// Test sshds for the SSH benchmarks, each started from a config in its own
// temporary directory on a free loopback port with an RSA host key and the
// user's RSA key authorized; stopped and removed at exit. sshd() is the bulk
// one (compression off, the ciphers and MACs the benchmarks name, OpenSSH's
// sftp-server); group16Sshd() keeps sshd's defaults but for the key
// exchange, which is diffie-hellman-group16-sha512 alone, and serves sftp
// in-process (a subsystem that starts no program); kexSshd(name) does the
// same for another key exchange, and rootKexSshd(name) runs OpenSSH 10's
// sshd of the Debian 13 root (scripts/peer-root.sh) by chroot, its files
// under the root's /tmp, for the methods only it speaks. VORN_SSHD_CPUS (a list
// as taskset takes it, "2,3" or "2-5") pins sshd and all it starts to those
// cores, so that a client pinned elsewhere (taskset on the benchmark) has
// its own.
#pragma once

#include <sched.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <map>
#include <memory>
#include <utility>

#include "PeerRoot.h"

namespace bench_sshd {

inline bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

inline std::string readText(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline int freePort()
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

inline bool portOpen(int port)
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

// "2,4-6" into a CPU set; false for an empty or malformed list.
inline bool parseCpuList(const char* text, cpu_set_t& set)
{
    CPU_ZERO(&set);
    int count = 0;
    const char* p = text;
    while (p && *p) {
        char* end = nullptr;
        long lo = std::strtol(p, &end, 10);
        if (end == p || lo < 0 || lo >= CPU_SETSIZE)
            return false;
        long hi = lo;
        p = end;
        if (*p == '-') {
            hi = std::strtol(p + 1, &end, 10);
            if (end == p + 1 || hi < lo || hi >= CPU_SETSIZE)
                return false;
            p = end;
        }
        for (long c = lo; c <= hi; ++c, ++count)
            CPU_SET((int)c, &set);
        if (*p == ',')
            ++p;
        else if (*p)
            return false;
    }
    return count > 0;
}

inline std::string user()
{
    struct passwd* pw = ::getpwuid(::getuid());
    return pw && pw->pw_name ? pw->pw_name : "root";
}

// sshd with a host key of keyBits bits, the user's key authorized, and the
// algorithm lines of algorithms added to the common ones.
class Sshd {
public:
    Sshd(int keyBits, std::string algorithms, bool inRoot = false)
        : m_pid(-1), m_port(-1), m_keyBits(keyBits), m_algorithms(std::move(algorithms)),
          m_root(inRoot ? vorn_test::peerRoot() : "")
    {
        if (inRoot && m_root.empty())
            return;
        std::string tmpl = m_root + "/tmp/vorn-sshbench-XXXXXX";
        if (::mkdtemp(&tmpl[0]))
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
        const std::string bits = " -b " + std::to_string(m_keyBits);
        if (!run("ssh-keygen -q -t rsa" + bits + " -N '' -f '" + m_dir + "/host' >/dev/null 2>&1") ||
            !run("ssh-keygen -q -t rsa" + bits + " -m PEM -N '' -f '" + m_dir + "/user' >/dev/null 2>&1") ||
            !run("cp '" + m_dir + "/user.pub' '" + m_dir + "/authorized_keys'"))
            return false;
        m_port = freePort();
        std::ofstream cfg(m_dir + "/sshd_config");
        const std::string seen = seenDir();
        cfg << "Port " << m_port << "\nListenAddress 127.0.0.1\nHostKey " << seen << "/host\nPidFile " << seen
            << "/sshd.pid\nAuthorizedKeysFile " << seen << "/authorized_keys\nUsePAM no\nStrictModes no\n"
            << "PermitRootLogin prohibit-password\nPasswordAuthentication no\n" << m_algorithms;
        cfg.close();
        m_pid = ::fork();
        if (m_pid == 0) {
            std::string log = m_dir + "/sshd.log";
            std::freopen(log.c_str(), "w", stderr);
            cpu_set_t cpus;
            const char* pin = std::getenv("VORN_SSHD_CPUS");
            if (pin && parseCpuList(pin, cpus) && ::sched_setaffinity(0, sizeof(cpus), &cpus) != 0)
                std::perror("sched_setaffinity");
            if (!m_root.empty())
                ::execlp("chroot", "chroot", m_root.c_str(), "/usr/sbin/sshd", "-D", "-e", "-f",
                         (seen + "/sshd_config").c_str(), (char*)nullptr);
            else
                ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", (m_dir + "/sshd_config").c_str(),
                        (char*)nullptr);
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
    // The directory as sshd (and a client run in the same root) sees it.
    std::string seenDir() const { return m_root.empty() ? m_dir : m_dir.substr(m_root.size()); }
    // The prefix that runs a client program beside this sshd: "" or
    // "chroot ROOT ".
    std::string clientPrefix() const { return m_root.empty() ? "" : "chroot '" + m_root + "' "; }

private:
    pid_t m_pid;
    int m_port;
    int m_keyBits;
    std::string m_algorithms;
    std::string m_root;
    std::string m_dir;
};

inline Sshd& sshd()
{
    static Sshd s(2048, "Compression no\nCiphers aes128-ctr,aes256-ctr,aes128-gcm@openssh.com,aes256-gcm@openssh.com,"
                        "chacha20-poly1305@openssh.com\nMACs hmac-sha2-256,hmac-sha1\n"
                        "Subsystem sftp /usr/lib/openssh/sftp-server\n");
    return s;
}

// ssh-keygen's default RSA size (3072 bits) for both keys, as a server and a
// user set up by hand would have.
inline Sshd& kexSshd(const std::string& kex, bool inRoot = false)
{
    static std::map<std::string, std::unique_ptr<Sshd>> servers;
    std::unique_ptr<Sshd>& s = servers[(inRoot ? "root:" : "") + kex];
    if (!s)
        s.reset(new Sshd(3072, "KexAlgorithms " + kex + "\nSubsystem sftp internal-sftp\n", inRoot));
    return *s;
}

inline Sshd& group16Sshd() { return kexSshd("diffie-hellman-group16-sha512"); }
inline Sshd& rootKexSshd(const std::string& kex) { return kexSshd(kex, true); }

}  // namespace bench_sshd
