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
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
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
    for (int i = 0; i < graceMs / 10 && !reapChildren(server, serverStatus, serverDone); ++i)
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
    long long end = nowMs() + timeoutMs;
    while (nowMs() < end) {
        std::string out = output();
        size_t p = out.find("PORT ");
        if (p != std::string::npos) {
            size_t e = out.find('\n', p);
            if (e != std::string::npos)
                return std::atoi(out.c_str() + p + 5);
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

int ServerProcess::freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    struct sockaddr_in sa = ipv4(INADDR_LOOPBACK, 0);
    int port = -1;
    if (::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0) {
        socklen_t len = sizeof(sa);
        if (::getsockname(fd, reinterpret_cast<struct sockaddr*>(&sa), &len) == 0)
            port = ntohs(sa.sin_port);
    }
    ::close(fd);
    return port;
}

int ServerProcess::freePortRun(int count)
{
    auto bindable = [](int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            return false;
        struct sockaddr_in sa = ipv4(INADDR_ANY, port);
        bool ok = ::bind(fd, reinterpret_cast<struct sockaddr*>(&sa), sizeof(sa)) == 0;
        ::close(fd);
        return ok;
    };
    for (int attempt = 0; attempt < 100; ++attempt) {
        int base = freePort();
        if (base <= 0 || base + count - 1 > 65535)
            continue;
        bool all = true;
        for (int i = 0; i < count && all; ++i)
            all = bindable(base + i);
        if (all)
            return base;
    }
    return -1;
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
