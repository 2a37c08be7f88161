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

}  // namespace

ServerProcess::ServerProcess() : m_pid(-1) {}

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
    pid_t pid = ::fork();
    if (pid < 0) {
        if (error)
            *error = std::strerror(errno);
        return false;
    }
    if (pid == 0) {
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
        // Its own process group, so a stop reaches whatever it started.
        ::setpgid(0, 0);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        std::fprintf(stderr, "exec failed: %s\n", std::strerror(errno));
        ::_exit(127);
    }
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
        m_pid = -1;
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
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    long long end = nowMs() + 2000;
    int status = 0;
    while (nowMs() < end) {
        pid_t r = ::waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid || r < 0) {
            ::kill(-m_pid, SIGKILL);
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
