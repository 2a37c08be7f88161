// The SFTP class's host-key pin and its other connection settings through
// the C++ faces. An impostor (a scripted server with another host key that
// records every password it is sent) gets nothing from an object pinned to
// the real server's key, while an unpinned object hands the password over;
// OpenSSH's sshd passes with its key pinned in each of its three forms; and
// the settings shared with the SSH session class read back what was set and
// reach the connection.
#include <gtest/gtest.h>

#include <string>

#include "SftpTestSupport.h"
#include "VnSFtp.h"
#include "VnSFtpW.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"

using namespace sftp_test;

namespace {

std::wstring wide(const std::string& s)
{
    return std::wstring(s.begin(), s.end());
}

class SftpHostKeyTest : public SshdSuite {
protected:
    static void SetUpTestSuite()
    {
        startSshd({});
        s_impostor = new Impostor();
    }
    static void TearDownTestSuite()
    {
        delete s_impostor;
        s_impostor = nullptr;
        stopSshd();
    }
    void SetUp() override
    {
        SshdSuite::SetUp();
        if (IsSkipped())
            return;
        ASSERT_FALSE(sshdKeySha256().empty());
        ASSERT_FALSE(sshdKeyMd5().empty());
    }
    bool haveImpostor() { return s_impostor->port() > 0; }
    bool loginWithKey(VnSFtp& sftp)
    {
        VnSshKey key;
        sftp.put_IdleTimeoutMs(10000);
        return key.FromOpenSshPrivateKey(s_keyText.c_str()) && sftp.Connect("127.0.0.1", s_sshd->port()) &&
               sftp.AuthenticatePk(vorn_test::SshdPeer::user().c_str(), key) && sftp.InitializeSftp();
    }

    static inline Impostor* s_impostor = nullptr;
};

}  // namespace

TEST_F(SftpHostKeyTest, ImpostorGetsNoPasswordFromAPinnedObject)
{
    if (!haveImpostor())
        GTEST_SKIP() << "python3-paramiko is not installed";
    // Unpinned, the impostor is taken for the server and collects the
    // password: what the pin is for.
    VnSFtp open;
    open.put_IdleTimeoutMs(10000);
    ASSERT_TRUE(open.Connect("127.0.0.1", s_impostor->port())) << open.lastErrorText();
    EXPECT_FALSE(open.AuthenticatePw("alice", "unpinned-secret"));
    EXPECT_TRUE(s_impostor->received("unpinned-secret")) << s_impostor->output();

    const std::string pins[] = { sshdKeyLine(), sshdKeySha256(), sshdKeyMd5() };
    int n = 0;
    for (const std::string& pin : pins) {
        SCOPED_TRACE(pin);
        const std::string narrowPw = "narrow-secret-" + std::to_string(n);
        const std::string widePw = "wide-secret-" + std::to_string(n++);

        VnSFtp sftp;
        sftp.put_IdleTimeoutMs(10000);
        sftp.put_KnownHostKey(pin.c_str());
        EXPECT_FALSE(sftp.Connect("127.0.0.1", s_impostor->port()));
        EXPECT_NE(std::string(sftp.lastErrorText()).find("not the known host key"), std::string::npos)
            << sftp.lastErrorText();
        EXPECT_FALSE(sftp.get_IsConnected());
        EXPECT_FALSE(sftp.AuthenticatePw("alice", narrowPw.c_str()));
        EXPECT_EQ(sftp.get_AuthFailReason(), 1);
        EXPECT_FALSE(sftp.InitializeSftp());

        VnSFtpW w;
        w.put_IdleTimeoutMs(10000);
        w.put_KnownHostKey(wide(pin).c_str());
        EXPECT_FALSE(w.Connect(L"127.0.0.1", s_impostor->port()));
        EXPECT_FALSE(w.AuthenticatePw(L"alice", wide(widePw).c_str()));
        EXPECT_EQ(w.get_AuthFailReason(), 1);

        EXPECT_FALSE(s_impostor->received(narrowPw));
        EXPECT_FALSE(s_impostor->received(widePw));
    }
    EXPECT_EQ(s_impostor->output().find("-secret-"), std::string::npos) << s_impostor->output();
}

TEST_F(SftpHostKeyTest, RealServerPassesWithItsKeyPinned)
{
    const std::string pins[] = { sshdKeyLine(), sshdKeySha256(), sshdKeyMd5(), "  " + sshdKeySha256() + "\r\n" };
    for (const std::string& pin : pins) {
        SCOPED_TRACE(pin);
        VnSFtp sftp;
        sftp.put_KnownHostKey(pin.c_str());
        ASSERT_TRUE(loginWithKey(sftp)) << sftp.lastErrorText() << s_sshd->log();
        writeFile(m_s.path("local"), "pinned bytes");
        ASSERT_TRUE(sftp.UploadFileByName(m_s.path("remote").c_str(), m_s.path("local").c_str()))
            << sftp.lastErrorText();
        EXPECT_EQ(readFile(m_s.path("remote")), "pinned bytes");
        // The pin outlives the connection: a second Connect checks it again.
        sftp.Disconnect();
        ASSERT_TRUE(sftp.Connect("127.0.0.1", s_sshd->port())) << sftp.lastErrorText();
        EXPECT_NE(std::string(sftp.lastErrorText()).find("matches the known host key"), std::string::npos);
    }
    // The fingerprint the object reports is a pin that works (the RSA key
    // asked for by its key line).
    VnSFtp first;
    first.put_KnownHostKey(sshdKeyLine().c_str());
    ASSERT_TRUE(loginWithKey(first)) << first.lastErrorText();
    const std::string reported = first.hostKeyFingerprint();
    EXPECT_EQ(reported, sshdKeyMd5());
    VnSFtpW w;
    VnSshKeyW key;
    w.put_KnownHostKey(wide(reported).c_str());
    ASSERT_TRUE(key.FromOpenSshPrivateKey(wide(s_keyText).c_str()));
    ASSERT_TRUE(w.Connect(L"127.0.0.1", s_sshd->port())) << "wide face";
    ASSERT_TRUE(w.AuthenticatePk(wide(vorn_test::SshdPeer::user()).c_str(), key));
    ASSERT_TRUE(w.InitializeSftp());
    // One changed digit of a fingerprint is another server.
    std::string wrong = sshdKeySha256();
    wrong[10] = wrong[10] == 'A' ? 'B' : 'A';
    VnSFtp other;
    other.put_KnownHostKey(wrong.c_str());
    EXPECT_FALSE(other.Connect("127.0.0.1", s_sshd->port()));
}

TEST_F(SftpHostKeyTest, ConnectionSettingsReadBackAndReachTheConnection)
{
    struct Text {
        const char* name;
        void (VnSFtp::*put)(const char*);
        const char* (VnSFtp::*get)();
        void (VnSFtpW::*wput)(const wchar_t*);
        const wchar_t* (VnSFtpW::*wget)();
        const char* set;
        const char* want;
    } texts[] = {
        { "KnownHostKey", &VnSFtp::put_KnownHostKey, &VnSFtp::knownHostKey, &VnSFtpW::put_KnownHostKey,
          &VnSFtpW::knownHostKey, " SHA256:abc=\n", "SHA256:abc=" },
        { "ClientIpAddress", &VnSFtp::put_ClientIpAddress, &VnSFtp::clientIpAddress, &VnSFtpW::put_ClientIpAddress,
          &VnSFtpW::clientIpAddress, "127.0.0.2", "127.0.0.2" },
        { "HttpProxyAuthMethod", &VnSFtp::put_HttpProxyAuthMethod, &VnSFtp::httpProxyAuthMethod,
          &VnSFtpW::put_HttpProxyAuthMethod, &VnSFtpW::httpProxyAuthMethod, "NTLM", "NTLM" },
        { "HttpProxyDomain", &VnSFtp::put_HttpProxyDomain, &VnSFtp::httpProxyDomain, &VnSFtpW::put_HttpProxyDomain,
          &VnSFtpW::httpProxyDomain, "EXAMPLE", "EXAMPLE" },
    };
    for (const Text& t : texts) {
        SCOPED_TRACE(t.name);
        VnSFtp n;
        EXPECT_STREQ((n.*t.get)(), "");
        (n.*t.put)(t.set);
        EXPECT_STREQ((n.*t.get)(), t.want);
        VnSFtpW w;
        EXPECT_EQ(std::wstring((w.*t.wget)()), L"");
        (w.*t.wput)(wide(t.set).c_str());
        EXPECT_EQ(std::wstring((w.*t.wget)()), wide(t.want));
    }
    VnSFtp n;
    VnSFtpW w;
    EXPECT_FALSE(n.get_PreferIpv6());
    n.put_PreferIpv6(true);
    w.put_PreferIpv6(true);
    EXPECT_TRUE(n.get_PreferIpv6());
    EXPECT_TRUE(w.get_PreferIpv6());
    // UtcMode always reads true: the times are UTC whatever is set.
    n.put_UtcMode(false);
    w.put_UtcMode(false);
    EXPECT_TRUE(n.get_UtcMode());
    EXPECT_TRUE(w.get_UtcMode());

    // An empty ClientIdentifier sends the library's own identification line,
    // not an empty one that sshd would refuse.
    VnSFtp unnamed;
    unnamed.put_ClientIdentifier("");
    EXPECT_STREQ(unnamed.clientIdentifier(), "");
    EXPECT_TRUE(loginWithKey(unnamed)) << unnamed.lastErrorText();

    // ClientIpAddress binds the connection: sshd sees the login come from
    // 127.0.0.2.
    VnSFtp bound;
    bound.put_ClientIpAddress("127.0.0.2");
    ASSERT_TRUE(loginWithKey(bound)) << bound.lastErrorText() << s_sshd->log();
    EXPECT_NE(s_sshd->log().find("from 127.0.0.2 port"), std::string::npos) << s_sshd->log();
}
