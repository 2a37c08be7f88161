// Helpers of the SCP tests: an SSH session logged in to a test sshd with a
// key object, an SCP object attached to it, a scratch directory, and files
// with the times and modes the tests set and compare.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "SshdPeer.h"
#include "SshdSuite.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "sftp/ClsScp.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"

namespace scp_test {

using namespace sshd_test;


// Records the progress-info events of a call.
class InfoRecorder : public ProgressEvent {
public:
    void pevProgressInfo(const char* name, const char* value) override
    {
        events.push_back(std::string(name) + "=" + value);
    }
    void pevPercentDone(int pct, bool&) override { lastPercent = pct; }
    bool has(const std::string& e) const
    {
        for (const std::string& s : events)
            if (s == e)
                return true;
        return false;
    }
    std::vector<std::string> events;
    int lastPercent = -1;
};

// A session logged in to the sshd with the user key, and an SCP object
// using it; both released with the object.
struct Session {
    Session(int port, const std::string& keyText)
        : ssh(ClsSsh::createNewCls()), scp(ClsScp::createNewCls()), key(ClsSshKey::createNewCls())
    {
        ssh->put_IdleTimeoutMs(10000);
        ssh->put_ReadTimeoutMs(30000);
        connected = ssh->Connect(X("127.0.0.1"), port, nullptr) && key->FromOpenSshPrivateKey(X(keyText));
        connected = connected && ssh->AuthenticatePk(X(vorn_test::SshdPeer::user()), *key, nullptr);
        scp->UseSsh(*ssh);
    }
    ~Session()
    {
        scp->deleteSelf();
        ssh->Disconnect();
        ssh->deleteSelf();
        key->deleteSelf();
    }
    ClsSsh* ssh;
    ClsScp* scp;
    ClsSshKey* key;
    bool connected = false;
};

// OpenSSH's own scp client (the SCP protocol, -O) against the same sshd,
// with the user key: the reference for times and modes.
inline bool opensshScp(int port, const std::string& keyPath, const std::string& args, std::string* out = nullptr)
{
    bool ok = false;
    std::string o = vorntest::runCommand("scp -O -q -B -P " + std::to_string(port) + " -i '" + keyPath +
                                             "' -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null " +
                                             "-o LogLevel=ERROR " + args + " 2>&1",
                                         &ok);
    if (out)
        *out = o;
    return ok;
}

inline std::string remoteSpec(const std::string& path)
{
    return vorn_test::SshdPeer::user() + "@127.0.0.1:'" + path + "'";
}

// For each test of the suite's sshd, a logged-in session with its SCP
// object and a scratch directory. Every transfer must have ended its channel
// by the end of a test.
class ScpFixture : public SshdSuite {
protected:
    void SetUp() override
    {
        SshdSuite::SetUp();
        if (IsSkipped())
            return;
        m_session.reset(new Session(s_sshd->port(), s_keyText));
        ASSERT_TRUE(m_session->connected) << logOf(*m_session->ssh) << s_sshd->log();
        scp = m_session->scp;
        ssh = m_session->ssh;
    }
    void TearDown() override
    {
        if (m_session) {
            EXPECT_EQ(m_session->ssh->get_NumOpenChannels(), 0);
        }
        m_session.reset();
        // Read-only directories the copies made must not stop the clean-up.
        vorntest::runCommand("chmod -R u+rwx '" + m_s.dir() + "' 2>/dev/null");
    }
    // OpenSSH's scp with these arguments; a failure fails the test.
    bool reference(const std::string& args)
    {
        std::string out;
        bool ok = opensshScp(s_sshd->port(), s_keyPath, args, &out);
        EXPECT_TRUE(ok) << out;
        return ok;
    }

    std::unique_ptr<Session> m_session;
    ClsScp* scp = nullptr;
    ClsSsh* ssh = nullptr;
};

}  // namespace scp_test
