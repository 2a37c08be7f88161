#include "ServerProcess.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vorn_test {

namespace {

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void removeTree(const std::string& dir)
{
    if (dir.empty())
        return;
    std::string cmd = "rm -rf '" + dir + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

struct sockaddr_in ipv4(uint32_t hostOrderAddress, int port)
{
    struct sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(hostOrderAddress);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    return sa;
}

// ---- the keeper: the process between a test and its server ----
//
// Forked from the test, it starts the server in a process group of its own
// and holds the read end of a pipe whose write end only the test holds.
// The pipe reaches its end when the test closes it (stop) or when the test
// process ends in any way, SIGKILL included; the keeper then ends the
// server's group and every process that was left to it (it is a child
// subreaper, so a daemon's orphaned descendants come to it), and exits. It
// also exits, with the server's status, once the server has ended on its
// own. Only system calls run in it: the test may have had threads.

// The keeper's children, from /proc; the count.
int keeperChildren(pid_t* out, int max)
{
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/task/%d/children", (int)::getpid(), (int)::getpid());
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char buf[4096];
    ssize_t n = ::read(fd, buf, sizeof(buf) - 1);
    ::close(fd);
    int count = 0;
    long v = 0;
    bool in = false;
    for (ssize_t i = 0; i < (n > 0 ? n : 0) && count < max; ++i) {
        if (buf[i] >= '0' && buf[i] <= '9') {
            v = v * 10 + (buf[i] - '0');
            in = true;
        } else if (in) {
            out[count++] = (pid_t)v;
            v = 0;
            in = false;
        }
    }
    if (in && count < max)
        out[count++] = (pid_t)v;
    return count;
}

// Reaps what has ended; true when the server itself has (its status kept).
bool reapChildren(pid_t server, int& serverStatus, bool& serverDone)
{
    int st = 0;
    pid_t r;
    while ((r = ::waitpid(-1, &st, WNOHANG)) > 0) {
        if (r == server) {
            serverStatus = st;
            serverDone = true;
        }
    }
    return serverDone;
}

void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    ::nanosleep(&ts, nullptr);
}

// Ends the server's group (SIGTERM, up to graceMs for the server to end,
// then SIGKILL) and then every process still left to the keeper, and reaps
// them all.
void endEverything(pid_t server, int graceMs, int& serverStatus, bool& serverDone)
{
    ::kill(-server, SIGTERM);
    ::kill(server, SIGTERM);
    // The grace is read off the clock: on a loaded machine a 10 ms sleep can
    // take far longer, and a count of sleeps would stretch it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!reapChildren(server, serverStatus, serverDone) && std::chrono::steady_clock::now() < until)
        sleepMs(10);
    ::kill(-server, SIGKILL);
    for (int round = 0; round < 300; ++round) {
        reapChildren(server, serverStatus, serverDone);
        pid_t kids[256];
        int n = keeperChildren(kids, 256);
        if (n == 0 && ::waitpid(-1, nullptr, WNOHANG) < 0)
            return;
        for (int i = 0; i < n; ++i) {
            ::kill(-kids[i], SIGKILL);
            ::kill(kids[i], SIGKILL);
        }
        sleepMs(10);
    }
}

[[noreturn]] void runKeeper(int lifeline, pid_t server)
{
    int serverStatus = 0;
    bool serverDone = false;
    for (;;) {
        struct pollfd p = {lifeline, POLLIN, 0};
        int r = ::poll(&p, 1, 50);
        // A stop writes one byte before it closes the lifeline and gives the
        // server time to end cleanly; a test that died gives it little.
        int graceMs = 300;
        bool ended = r > 0 || (r < 0 && errno != EINTR);
        if (r > 0 && (p.revents & POLLIN)) {
            char c;
            if (::read(lifeline, &c, 1) == 1)
                graceMs = 2000;
        }
        if (ended || reapChildren(server, serverStatus, serverDone)) {
            endEverything(server, graceMs, serverStatus, serverDone);
            if (WIFEXITED(serverStatus))
                ::_exit(WEXITSTATUS(serverStatus));
            ::_exit(WIFSIGNALED(serverStatus) ? 128 + WTERMSIG(serverStatus) : 1);
        }
    }
}

}  // namespace

ServerProcess::ServerProcess() : m_pid(-1), m_lifeline(-1) {}

ServerProcess::~ServerProcess()
{
    stop();
    removeTree(m_dir);
}

const std::string& ServerProcess::dir()
{
    if (m_dir.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-server-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (::mkdtemp(buf.data()))
            m_dir = buf.data();
    }
    return m_dir;
}

std::string ServerProcess::writeFile(const std::string& name, const std::string& content)
{
    std::string path = dir() + "/" + name;
    std::ofstream f(path, std::ios::binary);
    f << content;
    return path;
}

bool ServerProcess::start(const std::vector<std::string>& argv, std::string* error)
{
    if (argv.empty()) {
        if (error)
            *error = "no program";
        return false;
    }
    stop();
    m_logPath = dir() + "/server.log";
    // Everything the child needs, made before the fork: after it only
    // system calls run.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A socket pair rather than a pipe: a stop after the keeper has gone
    // (its server ended by itself) sends with MSG_NOSIGNAL, not SIGPIPE.
    int life[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, life) != 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    pid_t pid = ::fork();
    if (pid < 0) {
        if (error)
            *error = std::strerror(errno);
        ::close(life[0]);
        ::close(life[1]);
        return false;
    }
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        int fd = ::open(m_logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) {
            ::dup2(devnull, 0);
            ::close(devnull);
        }
        // The lifeline to fd 3 and nothing else open: neither this keeper
        // nor its server holds another server's lifeline (which would keep
        // that one from seeing its test end) or the test's sockets.
        if (life[0] != 3) {
            ::dup2(life[0], 3);
            ::close(life[0]);
        }
        if (::close_range(4, ~0u, 0) != 0)
            for (int f = 4; f < 4096; ++f)
                ::close(f);
        pid_t keeper = ::getpid();
        pid_t server = ::fork();
        if (server == 0) {
            ::close(3);
            // Its own process group, so an end reaches whatever it started;
            // and gone with the keeper, should the keeper be killed.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != keeper)
                ::_exit(127);
            ::execvp(args[0], args.data());
            std::fprintf(stderr, "exec failed: %s\n", std::strerror(errno));
            ::_exit(127);
        }
        if (server < 0)
            ::_exit(127);
        ::setpgid(server, server);
        runKeeper(3, server);
    }
    ::close(life[0]);
    m_lifeline = life[1];
    m_pid = pid;
    return true;
}

bool ServerProcess::running()
{
    if (m_pid <= 0)
        return false;
    int status = 0;
    pid_t r = ::waitpid(m_pid, &status, WNOHANG);
    if (r == m_pid) {
        // The keeper exits once its server has: nothing is left to end.
        m_pid = -1;
        if (m_lifeline >= 0) {
            ::close(m_lifeline);
            m_lifeline = -1;
        }
        return false;
    }
    return true;
}

std::string ServerProcess::output()
{
    if (m_logPath.empty())
        return std::string();
    std::ifstream f(m_logPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int ServerProcess::readPortLine(int timeoutMs)
{
    return readNumberLine("PORT ", timeoutMs);
}

int ServerProcess::readNumberLine(const std::string& tag, int timeoutMs)
{
    long long end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        std::string out = output();
        size_t p = out.find(tag);
        if (p != std::string::npos) {
            size_t e = out.find('\n', p);
            if (e != std::string::npos)
                return std::atoi(out.c_str() + p + tag.size());
        }
        if (!running())
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool ServerProcess::waitForPort(const char* host, int port, int timeoutMs)
{
    long long end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        struct sockaddr_in sa = ipv4(INADDR_ANY, port);
        ::inet_pton(AF_INET, host, &sa.sin_addr);
        int rc = ::connect(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa));
        ::close(fd);
        if (rc == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

namespace {

// ---- the port picker ----
//
// A port picked now and bound later by a server is lost if someone binds it
// in between. The kernel hands out source ports and port-0 listeners only
// from its ephemeral range, so ports are taken from outside it; and each one
// is claimed by an flock on a file of its own in a directory every test
// process shares, held until this process ends, so no two test processes
// (and no two threads) are handed the same port.

// Where the lock files live: one directory per machine, made on first use.
const std::string& portLockDir()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string d = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-test-ports";
        if (::mkdir(d.c_str(), 0777) == 0)
            ::chmod(d.c_str(), 01777);
        return d;
    }();
    return dir;
}

// Ports listed in a /proc/sys/net/ipv4 file ("a-b,c" or "a b").
std::vector<std::pair<int, int>> portRanges(const char* file, bool pair)
{
    std::vector<std::pair<int, int>> out;
    std::ifstream f(file);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (pair) {
        int lo = 0, hi = 0;
        if (std::sscanf(text.c_str(), "%d %d", &lo, &hi) == 2 && lo > 0 && lo <= hi)
            out.push_back({lo, hi});
        return out;
    }
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        int lo = 0, hi = 0;
        int n = std::sscanf(item.c_str(), "%d-%d", &lo, &hi);
        if (n == 1)
            hi = lo;
        if (n >= 1 && lo > 0 && lo <= hi)
            out.push_back({lo, hi});
    }
    return out;
}

bool inRanges(int port, const std::vector<std::pair<int, int>>& ranges)
{
    for (const auto& r : ranges)
        if (port >= r.first && port <= r.second)
            return true;
    return false;
}

// The ports a test server may be given, in ascending order: from 10000 up
// (below lie the registered services) and outside the ephemeral range and
// the ports reserved for programs that bind them by number.
const std::vector<int>& candidatePorts()
{
    static const std::vector<int> ports = [] {
        std::vector<std::pair<int, int>> ephemeral =
            portRanges("/proc/sys/net/ipv4/ip_local_port_range", true);
        if (ephemeral.empty())
            ephemeral.push_back({32768, 60999});
        const std::vector<std::pair<int, int>> reserved =
            portRanges("/proc/sys/net/ipv4/ip_local_reserved_ports", false);
        std::vector<int> out;
        for (int p = 10000; p <= 65535; ++p)
            if (!inRanges(p, ephemeral) && !inRanges(p, reserved))
                out.push_back(p);
        // An ephemeral range that leaves (almost) nothing outside: the
        // claims still keep the test processes apart.
        if (out.size() < 64)
            for (int p = 10000; p <= 65535; ++p)
                if (!inRanges(p, reserved))
                    out.push_back(p);
        return out;
    }();
    return ports;
}

std::mutex& claimMutex()
{
    static std::mutex m;
    return m;
}

// The lock files this process holds: never closed, so the claims last as
// long as the process.
std::vector<int>& heldClaims()
{
    static std::vector<int>* fds = new std::vector<int>();
    return *fds;
}

// The lock file of the port, locked for this process; -1 when another
// process (or another claim of this one) holds it. An existing file is
// opened without O_CREAT, which a sticky directory refuses for a file of
// another user.
int claimPort(int port)
{
    std::string path = portLockDir() + "/" + std::to_string(port) + ".lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0)
            ::fchmod(fd, 0666);
    }
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Nothing bound to the port on any address, IPv4 or IPv6, nor lingering
// in TIME_WAIT (no SO_REUSEADDR here).
bool bindable(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    struct sockaddr_in sa = ipv4(INADDR_ANY, port);
    bool ok = ::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0;
    ::close(fd);
    if (!ok)
        return false;
    int fd6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd6 < 0)
        return true;   // no IPv6 here
    int one = 1;
    ::setsockopt(fd6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    struct sockaddr_in6 sa6;
    std::memset(&sa6, 0, sizeof(sa6));
    sa6.sin6_family = AF_INET6;
    sa6.sin6_addr = in6addr_any;
    sa6.sin6_port = htons(static_cast<uint16_t>(port));
    ok = ::bind(fd6, reinterpret_cast<struct sockaddr*>(&sa6), sizeof(sa6)) == 0 || errno == EADDRNOTAVAIL;
    ::close(fd6);
    return ok;
}

// The first of `count` consecutive candidate ports, each claimed and
// bindable; -1 when none is left. Every picker walks up from the lowest
// candidate, so parallel pickers meet on the same ports and only the
// claims keep them apart.
int pickPorts(int count)
{
    const std::vector<int>& ports = candidatePorts();
    const size_t n = ports.size();
    if (count < 1)
        return -1;
    std::lock_guard<std::mutex> lock(claimMutex());
    for (size_t i = 0; i + (size_t)count <= n; ++i) {
        if (ports[i + count - 1] != ports[i] + count - 1)
            continue;
        std::vector<int> fds;
        bool all = true;
        for (int k = 0; k < count && all; ++k) {
            int fd = claimPort(ports[i] + k);
            if (fd >= 0)
                fds.push_back(fd);
            all = fd >= 0 && bindable(ports[i] + k);
        }
        if (all) {
            heldClaims().insert(heldClaims().end(), fds.begin(), fds.end());
            return ports[i];
        }
        // A port that cannot be used now is left to its holder.
        for (int fd : fds)
            ::close(fd);
    }
    return -1;
}

}  // namespace

int ServerProcess::freePort()
{
    return pickPorts(1);
}

int ServerProcess::freePortRun(int count)
{
    return pickPorts(count);
}

void ServerProcess::stop()
{
    if (m_pid <= 0)
        return;
    // The keeper ends the server when its lifeline closes.
    if (m_lifeline >= 0) {
        ssize_t w = ::send(m_lifeline, "s", 1, MSG_NOSIGNAL);
        (void)w;
        ::close(m_lifeline);
        m_lifeline = -1;
    }
    long long end = nowMs() + 6000;
    int status = 0;
    while (nowMs() < end) {
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || r < 0) {
            m_pid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-m_pid, SIGKILL);
    ::kill(m_pid, SIGKILL);
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
}

int startTcpPeer(ServerProcess& server, const std::vector<std::string>& modeAndArgs)
{
    std::vector<std::string> argv = {"python3", peerScript("tcp_peer.py")};
    argv.insert(argv.end(), modeAndArgs.begin(), modeAndArgs.end());
    if (!server.start(argv))
        return -1;
    return server.readPortLine(10000);
}

std::string peerScript(const char* name) { return std::string(VORN_SOURCE_DIR) + "/tests/net/peers/" + name; }

bool haveProgram(const char* name)
{
    std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

}  // namespace vorn_test
