// A real server for a network test: a process started from a config in its
// own temporary directory, on a port of freePort() or one it bound itself
// (port 0, reported on a "PORT <n>" line), stopped (SIGTERM, then
// SIGKILL) and reaped by its destructor even when the test fails. Between
// the test and the server stands a small keeper process that ends the
// server, its process group and whatever it left behind as soon as the
// test process ends, also when the test is killed: no server outlives the
// test that started it. Every launcher of tests/support starts its server
// through this class.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace vorn_test {

class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The temporary directory of this server (made on first use).
    const std::string& dir();
    // Writes a file into dir() and returns its path.
    std::string writeFile(const std::string& name, const std::string& content);

    // Starts argv[0] (searched in PATH) with stdout and stderr sent to a log
    // file in dir(). False with the reason in error.
    bool start(const std::vector<std::string>& argv, std::string* error = nullptr);
    // Waits for a line "PORT <n>" in the output; -1 on time-out or exit.
    int readPortLine(int timeoutMs);
    // The number after the first tag ("TLSPORT ") in a whole line of the
    // output, or -1.
    int readNumberLine(const std::string& tag, int timeoutMs);
    // Waits until a TCP connect to host:port succeeds.
    static bool waitForPort(const char* host, int port, int timeoutMs);
    // A port for a server the test starts: free on every address just now,
    // outside the kernel's ephemeral range (no source port of a connection
    // nor a port-0 listener takes it meanwhile) and claimed by a lock file
    // for the life of this process (no other test process or thread is
    // given it). Every launcher takes its ports here. -1 when none is left.
    static int freePort();
    // The first of `count` consecutive such ports, each claimed.
    static int freePortRun(int count);
    bool running();
    void stop();
    // The keeper's pid (the process group of the keeper alone).
    pid_t pid() const { return m_pid; }
    // What the process wrote so far.
    std::string output();

private:
    pid_t m_pid;
    // The write end of the keeper's lifeline; closing it ends the server.
    int m_lifeline;
    std::string m_dir;
    std::string m_logPath;
};

// Starts tests/net/peers/tcp_peer.py with the mode and its arguments and
// returns its port; -1 when it does not come up.
int startTcpPeer(ServerProcess& server, const std::vector<std::string>& modeAndArgs);
// Path of a helper under tests/net/peers.
std::string peerScript(const char* name);
// True when python3 and the named program exist.
bool haveProgram(const char* name);

}  // namespace vorn_test
