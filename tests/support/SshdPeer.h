// OpenSSH's sshd as a test peer: run as the test's own user with "-D -e"
// from a config in its own temporary directory (host keys, authorized_keys
// and the pid file there), on 127.0.0.1 and a free port, with Debian's
// default settings (UsePAM off, since no system user is involved). Extra
// config lines re-enable legacy algorithms for the tests that need them.
// The destructor stops it even when the test fails.
#pragma once

#include <string>
#include <vector>

#include "ServerProcess.h"

namespace vorn_test {

class SshdPeer {
public:
    SshdPeer() : m_port(-1), m_inRoot(false) {}
    ~SshdPeer();
    SshdPeer(const SshdPeer&) = delete;
    SshdPeer& operator=(const SshdPeer&) = delete;

    // sshd and ssh-keygen are installed.
    static bool available();
    // Before start: run OpenSSH 10's sshd of the Debian 13 root (PeerRoot.h)
    // by chroot instead of the system's; its files then live under the
    // root's /tmp. False (and nothing changes) when there is no root.
    bool useRoot();
    // The config lines that bring back what OpenSSH 8.8 and later turn off:
    // ssh-rsa and ssh-dss host and user keys, the SHA-1 and group-exchange
    // key exchanges, the CBC ciphers, hmac-sha1 and hmac-md5.
    static std::vector<std::string> legacyConfig();

    // Host keys: "rsa" (2048 bits), "rsa3072" and other sizes, "ecdsa"
    // (P-256), "ecdsa384", "ecdsa521", "ed25519", "dsa" (made once per
    // process).
    // Extra lines are appended to the config (later lines of the same
    // keyword do not override earlier ones in sshd: extra lines come first).
    bool start(const std::vector<std::string>& extraConfig,
               const std::vector<std::string>& hostKeyTypes = { "rsa", "ecdsa", "ed25519" },
               std::string* error = nullptr);
    void stop();
    int port() const { return m_port; }
    // The user sshd runs as and lets in.
    static std::string user();
    const std::string& dir() { return confDir(); }
    std::string log() { return m_server.output(); }

    // Lets the public key (an OpenSSH one-line form) log in.
    void authorize(const std::string& publicKeyLine);
    // Before start: user() logs in with this password too. sshd then runs in
    // a mount namespace of its own in which a copy of /etc/shadow carries
    // the password (the system's file is left alone); the config must turn
    // PasswordAuthentication (and for root PermitRootLogin) on. False when
    // that cannot be done here (not root, no unshare or openssl).
    bool setPassword(const std::string& password);
    // A user key made with ssh-keygen for this process ("rsa", "dsa",
    // "ecdsa" with bits 256/384/521); returns the private key file's path
    // (the public key is beside it with ".pub") and its text in privText.
    static std::string userKey(const std::string& type, int bits, std::string* privText = nullptr,
                               std::string* pubLine = nullptr, const std::string& format = "PEM");
    // The host public key line of a host key type.
    static std::string hostPublicKey(const std::string& type);
    // ssh-keygen -l -E <hash> of the host key: "2048 MD5:aa:bb:..." for
    // md5, "2048 SHA256:base64..." for sha256.
    static std::string hostKeyFingerprint(const std::string& type, const char* hash = "md5");

private:
    static const std::string& keyDir();
    // Where the config, authorized_keys and (in the root) the host keys
    // are: as this process sees it, and as sshd does.
    const std::string& confDir();
    std::string seenPath(const std::string& name);
    ServerProcess m_server;
    int m_port;
    bool m_inRoot;
    std::string m_rootDir;
    std::string m_shadowCopy;
};

}  // namespace vorn_test
