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
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/ProgressEvent.h"
#include "sftp/ClsScp.h"
#include "ssh/ClsSsh.h"
#include "ssh/ClsSshKey.h"

namespace scp_test {

// A text argument made in place: X("...") binds to an XString&.
struct X {
    explicit X(const std::string& s) { x.setFromUtf8(s.c_str()); }
    operator XString&() { return x; }
    XString x;
};

inline std::string logOf(ClsBase& obj)
{
    XString t;
    obj.get_LastErrorText(t);
    return t.getUtf8();
}

// A mktemp directory removed with the object.
class Scratch {
public:
    Scratch() : m_dir(vorntest::makeTempDir("vn-scp")) {}
    ~Scratch() { vorntest::removeTree(m_dir); }
    std::string path(const std::string& rel) const { return m_dir + "/" + rel; }
    const std::string& dir() const { return m_dir; }

private:
    std::string m_dir;
};

inline void writeFile(const std::string& path, const std::string& bytes, int mode = 0644, long mtime = 0)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ::chmod(path.c_str(), (mode_t)mode);
    if (mtime) {
        struct utimbuf t = { (time_t)mtime, (time_t)mtime };
        ::utime(path.c_str(), &t);
    }
}

inline std::string readFile(const std::string& path)
{
    std::vector<unsigned char> v = vorntest::readFile(path);
    return std::string(v.begin(), v.end());
}

inline bool exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// "mode 0640 mtime 1600000000" of a path, for comparing two copies.
inline std::string modeAndTime(const std::string& path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return "missing";
    char buf[64];
    std::snprintf(buf, sizeof buf, "mode %04o mtime %ld", (unsigned)(st.st_mode & 07777), (long)st.st_mtime);
    return buf;
}

inline std::string randomBytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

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

// A suite's sshd, started by the suite with its config lines and the
// user key authorised; a test skips when sshd is missing.
class SshdSuite : public testing::Test {
protected:
    static void startSshd(const std::vector<std::string>& config)
    {
        if (!vorn_test::SshdPeer::available())
            return;
        s_sshd = new vorn_test::SshdPeer();
        std::string pub;
        s_keyPath = vorn_test::SshdPeer::userKey("rsa", 2048, &s_keyText, &pub);
        if (!s_sshd->start(config)) {
            delete s_sshd;
            s_sshd = nullptr;
            return;
        }
        s_sshd->authorize(pub);
    }
    static void stopSshd()
    {
        delete s_sshd;
        s_sshd = nullptr;
    }
    void SetUp() override
    {
        if (!s_sshd)
            GTEST_SKIP() << "sshd is not available";
    }

    static inline vorn_test::SshdPeer* s_sshd = nullptr;
    static inline std::string s_keyText, s_keyPath;
    Scratch m_s;
};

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
