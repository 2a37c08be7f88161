// SSH servers in front of the mail servers, for the mail classes' SSH
// tunnels: OpenSSH's sshd (public-key logins; direct-tcpip allowed only to
// the ports the test names, so a connect that does not go through the
// tunnel to one of them cannot pass for one that does) and a paramiko peer
// for password logins (tests/ssh/peers/ssh_peer.py forward: user "alice",
// password "pw"), which sshd cannot check for the test's own user.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerProcess.h"
#include "SshdPeer.h"
#include "VornTestSupport.h"

namespace vorn_test {

class MailSshPeers {
public:
    // Starts sshd (RSA host key only, so the known host key is that one)
    // forwarding to 127.0.0.1 at the given ports, and authorises the RSA
    // user key. False when sshd is missing or does not start.
    bool startSshd(const std::vector<int>& forwardPorts)
    {
        if (!SshdPeer::available())
            return false;
        std::string permit = "PermitOpen";
        for (int p : forwardPorts)
            permit += " 127.0.0.1:" + std::to_string(p);
        if (!m_sshd.start({ permit }, { "rsa" }, &m_why))
            return false;
        std::string pub;
        SshdPeer::userKey("rsa", 2048, &m_keyText, &pub);
        m_sshd.authorize(pub);
        return true;
    }
    // Starts the password peer; false without python3's paramiko.
    bool startPasswordPeer()
    {
        bool ok = false;
        vorntest::runCommand("/usr/bin/python3 -c 'import paramiko' 2>/dev/null", &ok);
        if (!ok)
            return false;
        std::string hostKey = SshdPeer::userKey("rsa", 2048);
        if (!m_paramiko.start({ "/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/tests/ssh/peers/ssh_peer.py",
                                "forward", hostKey }))
            return false;
        m_paramikoPort = m_paramiko.readPortLine(15000);
        return m_paramikoPort > 0;
    }

    int sshdPort() const { return m_sshd.port(); }
    int passwordPeerPort() const { return m_paramikoPort; }
    static std::string sshUser() { return SshdPeer::user(); }
    // The user key's private key text (PEM), authorised at sshd.
    const std::string& userKey() const { return m_keyText; }
    // The host key line sshd presents, and one that differs in one place.
    static std::string hostKey() { return SshdPeer::hostPublicKey("rsa"); }
    static std::string wrongHostKey()
    {
        std::string k = hostKey();
        size_t mid = k.size() / 2;
        k[mid] = k[mid] == 'A' ? 'B' : 'A';
        return k;
    }
    // "SHA256:..." of the host key, as ssh-keygen -l prints it.
    static std::string hostKeySha256()
    {
        std::string fp = SshdPeer::hostKeyFingerprint("rsa", "sha256");
        size_t at = fp.find("SHA256:");
        if (at == std::string::npos)
            return std::string();
        return fp.substr(at, fp.find(' ', at) - at);
    }
    std::string sshdLog() { return m_sshd.log(); }
    std::string passwordPeerLog() { return m_paramiko.output(); }
    const std::string& why() const { return m_why; }

private:
    SshdPeer m_sshd;
    ServerProcess m_paramiko;
    int m_paramikoPort = -1;
    std::string m_keyText;
    std::string m_why;
};

// Runs the task of an Async twin to its end; its bool result (false when
// there is no task or it does not finish within 30 s).
template <class Task>
bool runToResult(Task* task)
{
    return task && task->Run() && task->Wait(30000) && task->GetResultBool();
}

// A suite with one set of the peers, started by SetUpTestSuite through
// startPeers; its tests skip when sshd is missing.
class MailSshTest : public ::testing::Test {
protected:
    static void startPeers(const std::vector<int>& forwardPorts)
    {
        s_peers = new MailSshPeers();
        if (!s_peers->startSshd(forwardPorts)) {
            stopPeers();
            return;
        }
        s_password = s_peers->startPasswordPeer();
    }
    static void stopPeers()
    {
        delete s_peers;
        s_peers = nullptr;
    }
    static void TearDownTestSuite() { stopPeers(); }
    void SetUp() override
    {
        if (!s_peers)
            GTEST_SKIP() << "sshd is not available";
    }

    static inline MailSshPeers* s_peers = nullptr;
    // The password peer runs (python3's paramiko is installed).
    static inline bool s_password = false;
};

}  // namespace vorn_test
