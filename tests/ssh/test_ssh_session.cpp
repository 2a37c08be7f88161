// The SSH session class against OpenSSH's sshd on 127.0.0.1: commands with
// stdout, stderr and exit status, shells on a pseudo-terminal, environment
// requests, bulk data through cat, direct-tcpip, re-keying mid-transfer,
// channels across reconnections, and the known-host-key check.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "SshTestSupport.h"
#include "VnByteData.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnString.h"
#include "ssh/ClsSsh.h"

using namespace ssh_test;
using vorn_test::SshdPeer;

namespace {

// Public-key login through the implementation object (the key object's
// faces live with the key class).
bool loginWithKey(VnSsh& ssh, const std::string& privText)
{
    ClsSsh* impl = static_cast<ClsSsh*>(ssh.getImpl());
    Logger log;
    _vnPublicKey* key = new _vnPublicKey();
    bool ok = loadPrivateKey(privText, *key, log);
    XString login;
    login.setFromUtf8(SshdPeer::user().c_str());
    ok = ok && impl->authenticateWithKey("AuthenticatePk", login, nullptr, nullptr, key, nullptr);
    delete key;
    return ok;
}

class SessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!SshdPeer::available())
            return;
        s_sshd = new SshdPeer();
        std::string pub;
        SshdPeer::userKey("rsa", 2048, &s_priv, &pub);
        std::string err;
        if (!s_sshd->start({ "MaxSessions 10", "RekeyLimit 2M" }, { "rsa", "ecdsa", "ed25519" }, &err)) {
            delete s_sshd;
            s_sshd = nullptr;
            return;
        }
        s_sshd->authorize(pub);
    }
    static void TearDownTestSuite()
    {
        delete s_sshd;
        s_sshd = nullptr;
    }
    void SetUp() override
    {
        if (!s_sshd)
            GTEST_SKIP() << "sshd is not available";
        ssh.put_IdleTimeoutMs(10000);
        ssh.put_ReadTimeoutMs(20000);
        ASSERT_TRUE(ssh.Connect("127.0.0.1", s_sshd->port())) << ssh.lastErrorText();
        ASSERT_TRUE(loginWithKey(ssh, s_priv)) << ssh.lastErrorText() << s_sshd->log();
    }

    std::string exec(const char* cmd, int* status = nullptr)
    {
        int ch = ssh.OpenSessionChannel();
        EXPECT_GE(ch, 0) << ssh.lastErrorText();
        EXPECT_TRUE(ssh.SendReqExec(ch, cmd)) << ssh.lastErrorText();
        EXPECT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
        if (status)
            *status = ssh.GetChannelExitStatus(ch);
        const char* t = ssh.getReceivedText(ch, "utf-8");
        std::string out = t ? t : "";
        ssh.ChannelRelease(ch);
        return out;
    }

    static SshdPeer* s_sshd;
    static std::string s_priv;
    VnSsh ssh;
};

SshdPeer* SessionTest::s_sshd = nullptr;
std::string SessionTest::s_priv;

}  // namespace

TEST_F(SessionTest, ExecGivesStdoutStderrAndExitStatus)
{
    ssh.put_StderrToStdout(false);
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, "printf out; printf err >&2; exit 7"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    EXPECT_TRUE(ssh.ChannelReceivedExitStatus(ch));
    EXPECT_EQ(ssh.GetChannelExitStatus(ch), 7);
    EXPECT_TRUE(ssh.ChannelReceivedEof(ch));
    EXPECT_TRUE(ssh.ChannelReceivedClose(ch));
    EXPECT_STREQ(ssh.getReceivedText(ch, "utf-8"), "out");
    EXPECT_STREQ(ssh.getReceivedStderrText(ch, "utf-8"), "err");
    // A closed channel is no longer open, and its second close sends nothing.
    EXPECT_FALSE(ssh.ChannelIsOpen(ch));
    EXPECT_TRUE(ssh.ChannelSendClose(ch)) << ssh.lastErrorText();
    EXPECT_EQ(ssh.get_NumOpenChannels(), 0);
    // sshd drops the whole connection on a stray EOF or a second CLOSE.
    EXPECT_EQ(exec("echo still here"), "still here\n");
    EXPECT_TRUE(ssh.get_IsConnected());
    // Closed by us first while cat runs: the server (its child gone with the
    // pipes) answers with its own CLOSE, which the next read takes.
    int running = ssh.OpenSessionChannel();
    ASSERT_GE(running, 0);
    ASSERT_TRUE(ssh.SendReqExec(running, "cat"));
    EXPECT_TRUE(ssh.ChannelSendClose(running)) << ssh.lastErrorText();
    EXPECT_TRUE(ssh.ChannelSendClose(running)) << "the second close sends nothing";
    EXPECT_TRUE(ssh.ChannelReceiveToClose(running)) << ssh.lastErrorText();
    EXPECT_TRUE(ssh.ChannelReceivedClose(running));
    EXPECT_EQ(exec("echo and still"), "and still\n");

    // With StderrToStdout both streams land in the data buffer (in the order
    // the server sent them).
    ssh.put_StderrToStdout(true);
    std::string both = exec("printf a; printf b >&2; printf c");
    EXPECT_EQ(both.size(), 3u);
    EXPECT_NE(both.find('b'), std::string::npos) << both;
}

TEST_F(SessionTest, EnvironmentAndPtyShell)
{
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqSetEnv(ch, "VORN_TEST_VAR", "sky blue")) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.SendReqPty(ch, "xterm", 80, 24, 0, 0)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.SendReqShell(ch)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.ChannelSendString(ch, "echo \"[$VORN_TEST_VAR]\"; stty size; exit\n", "utf-8"));
    ASSERT_TRUE(ssh.ChannelReceiveUntilMatch(ch, "[sky blue]", "utf-8", true)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    std::string text = ssh.getReceivedText(ch, "utf-8");
    EXPECT_NE(text.find("[sky blue]"), std::string::npos) << text;
    EXPECT_NE(text.find("24 80"), std::string::npos) << text;
}

TEST_F(SessionTest, BytesThroughCatComeBackExact)
{
    const size_t n = 3 * 1024 * 1024 + 12345;
    std::string data(n, '\0');
    unsigned x = 12345;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = (char)(x >> 23);
    }
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, "cat"));
    // Send in pieces and read between them, as an application pumping both
    // directions would; a re-key (server RekeyLimit, then ours) runs mid-way.
    size_t sent = 0;
    std::string got;
    bool rekeyed = false;
    while (sent < n) {
        size_t piece = std::min<size_t>(256 * 1024, n - sent);
        VnByteData b;
        b.append2(data.data() + sent, piece);
        ASSERT_TRUE(ssh.ChannelSendData(ch, b)) << ssh.lastErrorText() << s_sshd->log();
        sent += piece;
        if (!rekeyed && sent > n / 2) {
            ASSERT_TRUE(ssh.ReKey()) << ssh.lastErrorText();
            rekeyed = true;
        }
        while (ssh.ChannelPoll(ch, 0) > 0) {
            VnByteData out;
            ssh.GetReceivedData(ch, out);
            got.append((const char*)out.getData(), out.getSize());
        }
    }
    ASSERT_TRUE(ssh.ChannelSendEof(ch));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    VnByteData out;
    ASSERT_TRUE(ssh.GetReceivedData(ch, out));
    got.append((const char*)out.getData(), out.getSize());
    ASSERT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data);
}

// 1 GiB through cat, compared byte by byte as it comes back, with the
// server's RekeyLimit re-keying many times on the way. Slow (tens of
// seconds), so it runs only with VORN_SSH_BIG set.
TEST_F(SessionTest, GigabyteThroughCatComesBackExact)
{
    if (!std::getenv("VORN_SSH_BIG"))
        GTEST_SKIP() << "set VORN_SSH_BIG to send 1 GiB through cat";
    const uint64_t total = 1ull << 30;
    struct Stream {
        unsigned x = 777;
        void fill(char* p, size_t n)
        {
            for (size_t i = 0; i < n; ++i) {
                x = x * 1103515245u + 12345u;
                p[i] = (char)(x >> 23);
            }
        }
    } sendGen, checkGen;
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, "cat"));
    std::string piece(1 << 20, '\0'), expect;
    uint64_t sent = 0, checked = 0;
    auto drain = [&](int waitMs) {
        while (ssh.ChannelPoll(ch, waitMs) > 0) {
            VnByteData out;
            ssh.GetReceivedData(ch, out);
            expect.resize(out.getSize());
            checkGen.fill(&expect[0], expect.size());
            if (memcmp(expect.data(), out.getData(), expect.size()) != 0)
                return false;
            checked += out.getSize();
            waitMs = 0;
        }
        return true;
    };
    while (sent < total) {
        sendGen.fill(&piece[0], piece.size());
        VnByteData b;
        b.append2(piece.data(), piece.size());
        ASSERT_TRUE(ssh.ChannelSendData(ch, b)) << ssh.lastErrorText();
        sent += piece.size();
        ASSERT_TRUE(drain(0)) << "mismatch after " << checked << " bytes";
    }
    ASSERT_TRUE(ssh.ChannelSendEof(ch));
    while (checked < total && ssh.ChannelIsOpen(ch))
        ASSERT_TRUE(drain(2000)) << "mismatch after " << checked << " bytes";
    ASSERT_TRUE(drain(0));
    EXPECT_EQ(checked, total);
}

TEST_F(SessionTest, TenChannelsAtOnce)
{
    int chans[10];
    for (int i = 0; i < 10; ++i) {
        chans[i] = ssh.OpenSessionChannel();
        ASSERT_GE(chans[i], 0) << i << ssh.lastErrorText();
        ASSERT_TRUE(ssh.SendReqExec(chans[i], ("sleep 0.2; echo " + std::to_string(i)).c_str()));
    }
    EXPECT_EQ(ssh.get_NumOpenChannels(), 10);
    for (int i = 9; i >= 0; --i) {
        ASSERT_TRUE(ssh.ChannelReceiveToClose(chans[i])) << ssh.lastErrorText();
        EXPECT_EQ(std::string(ssh.getReceivedText(chans[i], "utf-8")), std::to_string(i) + "\n");
    }
}

TEST_F(SessionTest, ChannelsOutliveTheirConnection)
{
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.SendReqExec(ch, "echo kept"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch));
    ssh.Disconnect();
    EXPECT_FALSE(ssh.get_IsConnected());
    EXPECT_EQ(ssh.get_NumOpenChannels(), 0);
    EXPECT_EQ(ssh.ChannelRead(ch), (int)std::string("kept\n").size());
    ASSERT_TRUE(ssh.Connect("127.0.0.1", s_sshd->port()));
    ASSERT_TRUE(loginWithKey(ssh, s_priv));
    int ch2 = ssh.OpenSessionChannel();
    EXPECT_GT(ch2, ch);
    EXPECT_STREQ(ssh.getReceivedText(ch, "utf-8"), "kept\n");
    EXPECT_FALSE(ssh.ChannelIsOpen(ch));
}

TEST_F(SessionTest, HostKeyFingerprintAndKnownHostKey)
{
    // "<type> <bits> <md5>": ssh-keygen's MD5 fingerprint of the same key.
    std::string fp = ssh.hostKeyFingerprint();
    const std::string type = defaultHostKeyChoice()->keyType;
    ASSERT_EQ(fp.compare(0, type.size() + 1, type + " "), 0) << fp;
    std::string md5 = SshdPeer::hostKeyFingerprint(keygenType(type));
    EXPECT_NE(md5.find("MD5:" + fp.substr(fp.rfind(' ') + 1)), std::string::npos) << md5 << " vs " << fp;
    EXPECT_EQ(md5.substr(0, md5.find(' ')), fp.substr(type.size() + 1, fp.rfind(' ') - type.size() - 1)) << md5;

    VnSsh other;
    other.put_KnownHostKey(SshdPeer::hostPublicKey("rsa").c_str());
    EXPECT_TRUE(other.Connect("127.0.0.1", s_sshd->port())) << other.lastErrorText();
    other.Disconnect();
    other.put_KnownHostKey(fp.c_str());
    EXPECT_TRUE(other.Connect("127.0.0.1", s_sshd->port())) << other.lastErrorText();
    other.Disconnect();
    // ssh-keygen's SHA256 form ("2048 SHA256:... comment (RSA)").
    std::string sha = SshdPeer::hostKeyFingerprint("rsa", "sha256");
    size_t at = sha.find("SHA256:");
    ASSERT_NE(at, std::string::npos) << sha;
    std::string shaFp = sha.substr(at, sha.find(' ', at) - at);
    other.put_KnownHostKey(shaFp.c_str());
    EXPECT_TRUE(other.Connect("127.0.0.1", s_sshd->port())) << other.lastErrorText();
    other.Disconnect();
    // Every form ssh-keygen -l prints is read: its whole line, the digest
    // alone, SHA-256 with the base64 padding put back, in either case.
    std::string md5Fp = md5.substr(md5.find("MD5:"), md5.find(' ', md5.find("MD5:")) - md5.find("MD5:"));
    std::string upperMd5 = md5Fp;
    for (char& ch : upperMd5)
        ch = (char)std::toupper((unsigned char)ch);
    for (const std::string& known : { md5, md5Fp, upperMd5, sha, shaFp + "=" }) {
        other.put_KnownHostKey(known.c_str());
        EXPECT_TRUE(other.Connect("127.0.0.1", s_sshd->port())) << known << "\n" << other.lastErrorText();
        other.Disconnect();
    }
    // A value that is none of these fails closed, saying so.
    for (const std::string& unreadable :
         { std::string("SHA256:not*base64"), shaFp.substr(0, 20), "MD5:" + md5Fp.substr(4, 20),
           md5Fp.substr(4) + ":00", std::string("my server"), std::string("SHA256:") }) {
        other.put_KnownHostKey(unreadable.c_str());
        EXPECT_FALSE(other.Connect("127.0.0.1", s_sshd->port())) << unreadable;
        std::string log = other.lastErrorText();
        EXPECT_NE(log.find("The known host key given could not be read: "), std::string::npos) << unreadable << log;
        EXPECT_EQ(log.find("not the known host key"), std::string::npos) << unreadable;
    }
    shaFp[10] = shaFp[10] == 'A' ? 'B' : 'A';
    other.put_KnownHostKey(shaFp.c_str());
    EXPECT_FALSE(other.Connect("127.0.0.1", s_sshd->port())) << "one base64 digit changed";
    {
        // A bare digest names no key type: each of the server's three host
        // key types is asked for once, on a connection of its own, and
        // nothing follows the key exchange on any of them.
        const std::string tries = other.lastErrorText();
        size_t connections = 0;
        for (size_t at = tries.find("Established TCP/IP connection with SSH server"); at != std::string::npos;
             at = tries.find("Established TCP/IP connection with SSH server", at + 1))
            ++connections;
        EXPECT_EQ(connections, 3u) << tries;
        EXPECT_EQ(tries.find("SERVICE_REQUEST"), std::string::npos) << tries;
        EXPECT_EQ(tries.find("sendServiceRequest"), std::string::npos) << tries;
    }
    // Another server's key: the connection fails before any authentication.
    other.put_KnownHostKey("ssh-rsa 2048 00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff");
    EXPECT_FALSE(other.Connect("127.0.0.1", s_sshd->port()));
    EXPECT_NE(std::string(other.lastErrorText()).find("not the known host key"), std::string::npos);
    EXPECT_FALSE(other.AuthenticatePw("root", "anything"));
    EXPECT_EQ(other.get_AuthFailReason(), 1);
}

// The session's terminal modes reach the pty: the default ERASE 127, then
// modes set by their RFC 4254 mnemonics or by the control characters' names
// without the V, in any case; a mode set again under its other name keeps
// one entry with the last value.
TEST_F(SessionTest, TtyModesReachThePty)
{
    auto sttyInPty = [&]() {
        int ch = ssh.OpenSessionChannel();
        EXPECT_GE(ch, 0);
        EXPECT_TRUE(ssh.SendReqPty(ch, "xterm", 80, 24, 0, 0)) << ssh.lastErrorText();
        EXPECT_TRUE(ssh.SendReqExec(ch, "stty -a"));
        EXPECT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
        const char* t = ssh.getReceivedText(ch, "utf-8");
        std::string out = t ? t : "";
        ssh.ChannelRelease(ch);
        return out;
    };
    std::string out = sttyInPty();
    EXPECT_NE(out.find("erase = ^?;"), std::string::npos) << out;
    struct Mode {
        const char* name;
        int value;
        const char* sttyShows;
    };
    const Mode modes[] = { { "erase", 8, nullptr },        { "VERASE", 21, "erase = ^U;" },
                           { "Intr", 1, "intr = ^A;" },     { "vkill", 2, "kill = ^B;" },
                           { "ECHO", 0, " -echo " },        { "TTY_OP_OSPEED", 9600, "speed 9600 baud" } };
    for (const Mode& m : modes)
        ASSERT_TRUE(ssh.SetTtyMode(m.name, m.value)) << m.name << ssh.lastErrorText();
    out = sttyInPty();
    for (const Mode& m : modes) {
        if (m.sttyShows) {
            EXPECT_NE(out.find(m.sttyShows), std::string::npos) << m.name << ":\n" << out;
        }
    }
    EXPECT_FALSE(ssh.SetTtyMode("NOSUCH", 1));
    EXPECT_NE(std::string(ssh.lastErrorText()).find("Not a valid TTY mode name"), std::string::npos);
}

TEST_F(SessionTest, DirectTcpIpReachesALocalServer)
{
    // The test's own sshd stands in for a TCP service behind the server.
    int ch = ssh.OpenDirectTcpIpChannel("127.0.0.1", s_sshd->port());
    ASSERT_GE(ch, 0) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.ChannelReceiveUntilMatch(ch, "SSH-2.0-*\n", "ansi", true)) << ssh.lastErrorText();
    EXPECT_EQ(std::string(ssh.getReceivedText(ch, "ansi")).compare(0, 8, "SSH-2.0-"), 0);
    EXPECT_TRUE(ssh.ChannelSendClose(ch));
    // Refused: nothing listens on a closed port.
    int port = vorn_test::ServerProcess::freePort();
    EXPECT_EQ(ssh.OpenDirectTcpIpChannel("127.0.0.1", port), -1);
    EXPECT_EQ(ssh.get_ChannelOpenFailCode(), 2);  // SSH_OPEN_CONNECT_FAILED
}

// A default sshd allows MaxAuthTries 3. An RSA key it refuses is offered
// once, in the one signature form chosen from server-sig-algs: the refusal
// is "credentials rejected" (5) and leaves tries for the password, with
// AuthenticatePwPk and on the same connection. This sshd also lists
// rsa-sha2 forms that it will not take: the key is still not tried again
// under another form.
TEST(PublicKeyTries, RefusedKeyLeavesTriesForThePassword)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    const char* password = "vorn-Test-4711";
    SshdPeer sshd;
    if (!sshd.setPassword(password))
        GTEST_SKIP() << "a password login needs root, unshare and openssl";
    std::string err;
    ASSERT_TRUE(sshd.start({ "MaxAuthTries 3", "PasswordAuthentication yes", "PermitRootLogin yes",
                             "PubkeyAcceptedAlgorithms ssh-rsa" },
                           { "rsa" }, &err))
        << err;
    // Authorized, but only as ssh-rsa, which server-sig-algs lists last.
    std::string priv, pub;
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    sshd.authorize(pub);
    std::string strangerPriv;
    SshdPeer::userKey("rsa", 3072, &strangerPriv, nullptr);
    const std::string user = SshdPeer::user();
    for (const std::string* keyText : { &strangerPriv, &priv }) {
        SCOPED_TRACE(keyText == &priv ? "authorized as ssh-rsa only" : "not authorized");
        VnSshKey key;
        ASSERT_TRUE(key.FromOpenSshPrivateKey(keyText->c_str()));
        VnSsh ssh;
        ssh.put_IdleTimeoutMs(10000);
        ASSERT_TRUE(ssh.Connect("127.0.0.1", sshd.port())) << ssh.lastErrorText();
        EXPECT_FALSE(ssh.AuthenticatePk(user.c_str(), key));
        std::string log = ssh.lastErrorText();
        EXPECT_EQ(ssh.get_AuthFailReason(), 5) << log << sshd.log();
        EXPECT_EQ(ssh.get_DisconnectCode(), 0);
        EXPECT_TRUE(ssh.get_IsConnected());
        size_t first = log.find("Sent public-key request.");
        EXPECT_NE(first, std::string::npos) << log;
        EXPECT_EQ(log.find("Sent public-key request.", first + 1), std::string::npos) << "offered once: " << log;
        EXPECT_TRUE(ssh.AuthenticatePw(user.c_str(), password)) << ssh.lastErrorText() << sshd.log();

        VnSsh both;
        both.put_IdleTimeoutMs(10000);
        ASSERT_TRUE(both.Connect("127.0.0.1", sshd.port()));
        EXPECT_TRUE(both.AuthenticatePwPk(user.c_str(), password, key)) << both.lastErrorText() << sshd.log();
        EXPECT_NE(std::string(both.lastErrorText()).find("Continuing to authenticate with the password..."),
                  std::string::npos);
        int ch = both.OpenSessionChannel();
        ASSERT_TRUE(both.SendReqExec(ch, "echo in"));
        ASSERT_TRUE(both.ChannelReceiveToClose(ch));
        EXPECT_STREQ(both.getReceivedText(ch, "utf-8"), "in\n");
    }
}
