// Dropbear (Debian's dropbear-bin) as a second SSH server implementation:
// run in the foreground on 127.0.0.1 and a claimed port with host keys made
// by dropbearkey, in a mount namespace of its own whose /root is the
// peer's directory, so the authorized_keys it reads is the test's and the
// system's home is left alone. Needs root and unshare; the destructor stops
// it. Header-only.
#pragma once

#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ServerProcess.h"
#include "VornTestSupport.h"

namespace vorn_test {

class DropbearPeer {
public:
    static bool available()
    {
        return ::getuid() == 0 && ::access("/usr/sbin/dropbear", X_OK) == 0 && haveProgram("dropbearkey") &&
               haveProgram("unshare");
    }

    // Host key types as dropbearkey names them ("ecdsa", "ed25519",
    // "rsa"); false with the reason in error.
    bool start(const std::vector<std::string>& hostKeyTypes, std::string* error = nullptr)
    {
        const std::string d = m_server.dir();
        run("mkdir -p '" + d + "/home/.ssh' && chmod 700 '" + d + "/home' '" + d + "/home/.ssh'");
        std::vector<std::string> argv = { "unshare", "--mount", "sh", "-c",
                                          "mount --bind \"$0\" /root && exec \"$@\"", d + "/home",
                                          "/usr/sbin/dropbear", "-F", "-E", "-P", d + "/dropbear.pid" };
        for (const std::string& t : hostKeyTypes) {
            std::string key = d + "/host_" + t;
            run("dropbearkey -t " + t + " -f '" + key + "' >/dev/null 2>&1");
            argv.push_back("-r");
            argv.push_back(key);
        }
        m_port = ServerProcess::freePort();
        argv.push_back("-p");
        argv.push_back("127.0.0.1:" + std::to_string(m_port));
        std::string err;
        if (!m_server.start(argv, &err) || !ServerProcess::waitForPort("127.0.0.1", m_port, 5000)) {
            if (error)
                *error = err + m_server.output();
            m_port = -1;
            return false;
        }
        return true;
    }
    void authorize(const std::string& publicKeyLine)
    {
        std::ofstream f(m_server.dir() + "/home/.ssh/authorized_keys", std::ios::app);
        f << publicKeyLine << "\n";
        f.close();
        run("chmod 600 '" + m_server.dir() + "/home/.ssh/authorized_keys'");
    }
    // The host public key line of a type (dropbearkey -y).
    std::string hostPublicKey(const std::string& type)
    {
        bool ok = false;
        std::string out = vorntest::runCommand("dropbearkey -y -f '" + m_server.dir() + "/host_" + type + "'", &ok);
        size_t at = out.find(type == "ed25519" ? "ssh-ed25519 " : type == "rsa" ? "ssh-rsa " : "ecdsa-sha2-");
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
    int port() const { return m_port; }
    std::string log() { return m_server.output(); }

private:
    static void run(const std::string& cmd) { (void)std::system(cmd.c_str()); }
    ServerProcess m_server;
    int m_port = -1;
};

}  // namespace vorn_test
