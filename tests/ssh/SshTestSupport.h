// Helpers of the SSH tests: a transport connected to a test sshd, and keys
// loaded from ssh-keygen's files.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "SshdPeer.h"
#include "VnByteData.h"
#include "VnSsh.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "frame/Logger.h"
#include "net/SocketParams.h"
#include "net/clsTcp.h"
#include "pubkey/vnPublicKey.h"
#include "ssh/SshAlgorithms.h"
#include "ssh/SshTransport.h"

namespace ssh_test {

// The TCP options of a plain connection with a short connect time-out.
class TcpOptions : public _clsTcp {
public:
    TcpOptions() { m_connectTimeoutMs = 5000; }
};

// A transport with one reference, released on destruction.
struct TransportRef {
    SshTransport* t = SshTransport::createNewSshTransport();
    ~TransportRef()
    {
        if (t)
            t->decRefCount();
    }
    SshTransport* operator->() { return t; }
};

// python3-paramiko for the scripted peers of tests/ssh/peers/ssh_peer.py.
inline bool haveParamiko()
{
    bool ok = false;
    vorntest::runCommand("/usr/bin/python3 -c 'import paramiko' 2>/dev/null", &ok);
    return ok;
}

// Starts ssh_peer.py with the mode and its arguments; its port, -1 when it
// does not come up.
inline int startScriptedPeer(vorn_test::ServerProcess& p, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = { "/usr/bin/python3",
                                      std::string(VORN_SOURCE_DIR) + "/tests/ssh/peers/ssh_peer.py" };
    argv.insert(argv.end(), args.begin(), args.end());
    if (!p.start(argv))
        return -1;
    return p.readPortLine(15000);
}

// Starts a paramiko mode of ssh_peer.py with this process's PEM RSA key as
// its host key; -1 without paramiko or when it does not come up.
inline int startParamikoPeer(vorn_test::ServerProcess& p, const char* mode)
{
    if (!haveParamiko())
        return -1;
    return startScriptedPeer(p, { mode, vorn_test::SshdPeer::userKey("rsa", 2048) });
}

inline bool loadPrivateKey(const std::string& pemText, _vnPublicKey& key, LogBase& log)
{
    XString text, pw;
    text.setFromUtf8(pemText.c_str());
    return key.loadPem2(true, pw, text, log);
}

// Connects and authenticates with the key; false with the log in *why.
inline bool connectWithKey(SshTransport& t, int port, _vnPublicKey& key, std::string* why = nullptr)
{
    Logger log;
    TcpOptions tcp;
    SocketParams sp(nullptr);
    t.setHostnameUtf8("127.0.0.1");
    t.m_port = (uint32_t)port;
    t.m_idleTimeoutMs = 10000;
    bool ok = t.sshConnect(tcp, sp, log);
    if (ok) {
        XString login;
        login.setFromUtf8(vorn_test::SshdPeer::user().c_str());
        int reason = 0;
        SocketParams sp2(nullptr);
        ok = t.sshAuthenticatePk(login, nullptr, key, reason, sp2, log);
    }
    if (!ok && why) {
        StringBuffer text;
        log.getText(text);
        *why = text.getString();
    }
    return ok;
}

// One sshd for a test suite, started from SetUpTestSuite with a user key
// that it lets in; sshd stays null (and the suite's tests skip) when the
// programs are missing or the server does not start.
struct SuiteSshd {
    vorn_test::SshdPeer* sshd = nullptr;
    std::string priv;
    void start(const std::vector<std::string>& config, const char* keyType, int bits)
    {
        if (!vorn_test::SshdPeer::available())
            return;
        sshd = new vorn_test::SshdPeer();
        std::string pub;
        vorn_test::SshdPeer::userKey(keyType, bits, &priv, &pub);
        if (!sshd->start(config)) {
            stop();
            return;
        }
        sshd->authorize(pub);
    }
    void stop()
    {
        delete sshd;
        sshd = nullptr;
    }
    int port() const { return sshd->port(); }
};

// The id of the first entry of an algorithm table that a server lists: what
// the client's order picks from it.
template <typename E>
uint32_t firstOffered(const E* table, unsigned n, std::initializer_list<const char*> serverHas)
{
    for (unsigned i = 0; i < n; ++i)
        for (const char* s : serverHas)
            if (std::string(table[i].name) == s)
                return table[i].id;
    return 0;
}

// The host-key algorithm agreed with an sshd of default settings that holds
// RSA, ECDSA (P-256) and Ed25519 host keys, when no known host key is set.
inline const SshHostKeyAlg* defaultHostKeyChoice()
{
    using namespace SshAlgorithms;
    return hostKeyById(firstOffered(kHostKey, kHostKeyCount,
                                    { "ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256" }));
}

// ssh-keygen's name of an SSH key type ("ssh-ed25519" -> "ed25519").
inline std::string keygenType(const std::string& sshType)
{
    if (sshType == "ssh-rsa")
        return "rsa";
    if (sshType == "ssh-dss")
        return "dsa";
    if (sshType == "ssh-ed25519")
        return "ed25519";
    if (sshType == "ecdsa-sha2-nistp256")
        return "ecdsa";
    return sshType.compare(0, 16, "ecdsa-sha2-nistp") == 0 ? "ecdsa" + sshType.substr(16) : sshType;
}

// The data through "cat" on a new session channel of a logged-in session
// and back; what came back ("" with the reason in why when a step failed).
inline std::string catRoundTrip(VnSsh& ssh, const std::string& data, std::string* why = nullptr)
{
    int ch = ssh.OpenSessionChannel();
    VnByteData in, out;
    in.append2(data.data(), data.size());
    if (ch < 0 || !ssh.SendReqExec(ch, "cat") || !ssh.ChannelSendData(ch, in) || !ssh.ChannelSendEof(ch) ||
        !ssh.ChannelReceiveToClose(ch) || !ssh.GetReceivedData(ch, out)) {
        if (why)
            *why = ssh.lastErrorText();
        return "";
    }
    return std::string((const char*)out.getData(), out.getSize());
}

}  // namespace ssh_test
