// Helpers of the SFTP tests: an SFTP object connected to the suite's test
// sshd, logged in with the user key and with its "sftp" subsystem started.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServerProcess.h"
#include "SshdSuite.h"
#include "core/DataBuffer.h"
#include "sftp/ClsSFtp.h"
#include "ssh/ClsSshKey.h"

namespace sftp_test {

using namespace sshd_test;

// An SFTP object, released with the holder.
struct SftpRef {
    SftpRef() : s(ClsSFtp::createNewCls()) {}
    ~SftpRef()
    {
        if (s)
            s->deleteSelf();
    }
    ClsSFtp* operator->() { return s; }
    ClsSFtp& operator*() { return *s; }
    ClsSFtp* s;
};

// Connects, logs in with the key text and starts SFTP; false with the
// object's log in why.
inline bool openSftp(ClsSFtp& sftp, int port, const std::string& keyText, std::string* why)
{
    ClsSshKey* key = ClsSshKey::createNewCls();
    sftp.put_IdleTimeoutMs(10000);
    bool ok = key->FromOpenSshPrivateKey(X(keyText)) && sftp.Connect(X("127.0.0.1"), port, nullptr) &&
              sftp.AuthenticatePk(X(vorn_test::SshdPeer::user()), *key, nullptr) && sftp.InitializeSftp(nullptr);
    key->deleteSelf();
    if (!ok && why)
        *why = logOf(sftp);
    return ok;
}

// For each test of the suite's sshd, an initialised SFTP object.
class SftpFixture : public SshdSuite {
protected:
    void SetUp() override
    {
        SshdSuite::SetUp();
        if (IsSkipped())
            return;
        std::string why;
        ASSERT_TRUE(openSftp(*sftp, s_sshd->port(), s_keyText, &why)) << why << s_sshd->log();
    }
    // The handle of an opened remote file; empty on failure.
    bool open(XString& h, const std::string& path, const char* access, const char* disposition)
    {
        bool ok = sftp->OpenFile(X(path), X(access), X(disposition), h, nullptr);
        EXPECT_TRUE(ok) << logOf(*sftp);
        return ok;
    }
    std::string log() { return logOf(*sftp); }

    SftpRef sftp;
};

// An impostor SSH server (tests/ssh/peers/ssh_peer.py record): another host
// key than the suite's sshd, and every password login it is sent printed to
// its output as "PASSWORD <user> <password>". Port -1 without python3's
// paramiko.
class Impostor {
public:
    Impostor()
    {
        bool ok = false;
        vorntest::runCommand("/usr/bin/python3 -c 'import paramiko' 2>/dev/null", &ok);
        if (!ok)
            return;
        // A PEM RSA key of this process, not the sshd's host key.
        std::string hostKey = vorn_test::SshdPeer::userKey("rsa", 2048);
        if (m_peer.start({ "/usr/bin/python3", std::string(VORN_SOURCE_DIR) + "/tests/ssh/peers/ssh_peer.py",
                           "record", hostKey }))
            m_port = m_peer.readPortLine(15000);
    }
    int port() const { return m_port; }
    // True when the impostor was sent this password.
    bool received(const std::string& password)
    {
        return m_peer.output().find(" " + password + "\n") != std::string::npos;
    }
    std::string output() { return m_peer.output(); }

private:
    vorn_test::ServerProcess m_peer;
    int m_port = -1;
};

// The suite's sshd's host key in the three forms a pin takes: its public
// key line, ssh-keygen's SHA256 fingerprint, and its MD5 fingerprint in the
// HostKeyFingerprint form ("ssh-rsa 2048 aa:bb:..."; needs the bit size).
inline std::string sshdKeyLine() { return vorn_test::SshdPeer::hostPublicKey("rsa"); }
inline std::string sshdKeySha256()
{
    std::string fp = vorn_test::SshdPeer::hostKeyFingerprint("rsa", "sha256");
    size_t at = fp.find("SHA256:");
    return at == std::string::npos ? std::string() : fp.substr(at, fp.find(' ', at) - at);
}
inline std::string sshdKeyMd5()
{
    std::string fp = vorn_test::SshdPeer::hostKeyFingerprint("rsa", "md5");
    size_t at = fp.find("MD5:");
    if (at == std::string::npos)
        return std::string();
    return "ssh-rsa " + fp.substr(0, fp.find(' ')) + " " + fp.substr(at + 4, fp.find(' ', at) - at - 4);
}

}  // namespace sftp_test
