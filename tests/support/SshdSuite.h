// What the tests against a test sshd share: a suite's sshd with the user
// key authorised, a scratch directory per test, text arguments made in
// place, and files with the times and modes the tests set and compare.
#pragma once

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <string>
#include <vector>

#include "SshdPeer.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "frame/ClsBase.h"

namespace sshd_test {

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
    Scratch() : m_dir(vorntest::makeTempDir("vn-sshd")) {}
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

}  // namespace sshd_test
