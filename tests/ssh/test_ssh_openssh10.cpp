// Every class on SSH against OpenSSH 10's sshd of the Debian 13 root with
// its own defaults (no finite-field Diffie-Hellman left): the session (exec
// and shell), SFTP transfers and a tree download, SCP, the tunnel, and TLS
// carried through an SSH channel. The algorithms agreed are the client's
// first choices, with strict key exchange; the host key is asked for by the
// type of the known host key, and one that is not the pinned one is refused.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "PeerRoot.h"
#include "ServerProcess.h"
#include "SshTestSupport.h"
#include "SshdSuite.h"
#include "TrustedRootScope.h"
#include "VnByteData.h"
#include "VnScp.h"
#include "VnSFtp.h"
#include "VnSocket.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnSshTunnel.h"
#include "VnString.h"
#include "ssh/ClsSsh.h"
#include "ssh/SshAlgorithms.h"

using namespace ssh_test;
using vorn_test::ServerProcess;
using vorn_test::SshdPeer;

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

class OpenSsh10 : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_sshd = new SshdPeer();
        if (!s_sshd->useRoot()) {
            delete s_sshd;
            s_sshd = nullptr;
            return;
        }
        std::string err;
        if (!s_sshd->start({}, { "rsa", "ecdsa", "ed25519" }, &err)) {
            s_why = err;
            delete s_sshd;
            s_sshd = nullptr;
            return;
        }
        for (const char* type : { "rsa", "ecdsa" }) {
            std::string pub;
            SshdPeer::userKey(type, std::string(type) == "rsa" ? 2048 : 384, nullptr, &pub);
            s_sshd->authorize(pub);
        }
    }
    static void TearDownTestSuite()
    {
        delete s_sshd;
        s_sshd = nullptr;
    }
    void SetUp() override
    {
        if (!s_sshd)
            GTEST_SKIP() << "no Debian 13 root with OpenSSH 10 (scripts/peer-root.sh) " << s_why;
        std::string priv;
        SshdPeer::userKey("ecdsa", 384, &priv);
        ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str())) << key.lastErrorText();
    }
    static int port() { return s_sshd->port(); }
    static std::string user() { return SshdPeer::user(); }
    bool login(VnSsh& ssh)
    {
        ssh.put_IdleTimeoutMs(10000);
        return ssh.Connect("127.0.0.1", port()) && ssh.AuthenticatePk(user().c_str(), key);
    }
    static SshTransport* transportOf(VnSsh& ssh) { return static_cast<ClsSsh*>(ssh.getImpl())->getTransport(); }
    // ssh-keygen's "SHA256:..." of a host key type.
    static std::string sha256Of(const std::string& type)
    {
        std::string fp = SshdPeer::hostKeyFingerprint(type, "sha256");
        size_t at = fp.find("SHA256:");
        return at == std::string::npos ? "" : fp.substr(at, fp.find(' ', at) - at);
    }

    static SshdPeer* s_sshd;
    static std::string s_why;
    VnSshKey key;
    sshd_test::Scratch m_s;
};

SshdPeer* OpenSsh10::s_sshd = nullptr;
std::string OpenSsh10::s_why;

}  // namespace

TEST_F(OpenSsh10, DefaultsAgreeOnTheFirstChoicesWithStrictKeyExchange)
{
    using namespace SshAlgorithms;
    VnSsh ssh;
    ASSERT_TRUE(login(ssh)) << ssh.lastErrorText() << s_sshd->log();
    SshTransport* t = transportOf(ssh);
    ASSERT_NE(t, nullptr);
    // OpenSSH 10.0's server defaults.
    EXPECT_EQ(t->m_kexAlgorithm,
              firstOffered(kKex, kKexCount,
                      { "mlkem768x25519-sha256", "curve25519-sha256", "curve25519-sha256@libssh.org",
                        "ecdh-sha2-nistp256", "ecdh-sha2-nistp384", "ecdh-sha2-nistp521" }));
    EXPECT_EQ(t->m_hostKeyAlgorithm,
              firstOffered(kHostKey, kHostKeyCount,
                      { "ssh-ed25519", "ecdsa-sha2-nistp256", "rsa-sha2-512", "rsa-sha2-256" }));
    uint32_t cipher = firstOffered(kCipher, kCipherCount,
                              { "chacha20-poly1305@openssh.com", "aes128-gcm@openssh.com", "aes256-gcm@openssh.com",
                                "aes128-ctr", "aes192-ctr", "aes256-ctr" });
    EXPECT_EQ(t->m_cipherOut, cipher);
    EXPECT_EQ(t->m_cipherIn, cipher);
    if (!cipherById(cipher)->aead) {
        EXPECT_EQ(t->m_macOut, (uint32_t)SshMac::kSha256Etm);
    }
    EXPECT_TRUE(t->m_strictKex);
    const SshHostKeyAlg* hk = hostKeyById(t->m_hostKeyAlgorithm);
    t->decRefCount();
    ASSERT_NE(hk, nullptr);

    // HostKeyFingerprint: the type, the size and the MD5 of the blob, as
    // ssh-keygen -l -E md5 gives them.
    std::string md5 = SshdPeer::hostKeyFingerprint(keygenType(hk->keyType), "md5");
    std::string fp = ssh.hostKeyFingerprint();
    EXPECT_EQ(fp.substr(0, fp.find(' ')), hk->keyType) << fp;
    EXPECT_TRUE(has(md5, "MD5:" + fp.substr(fp.rfind(' ') + 1))) << fp << " / " << md5;
    EXPECT_TRUE(has(md5, fp.substr(fp.find(' ') + 1, fp.rfind(' ') - fp.find(' ') - 1))) << fp << " / " << md5;

    // exec with a megabyte each way.
    const std::string data = sshd_test::randomBytes(1 << 20, 10);
    std::string why;
    EXPECT_EQ(catRoundTrip(ssh, data, &why), data) << why;

    // A shell, a re-key under the same algorithms, and the shell again.
    int sh = ssh.OpenSessionChannel();
    ASSERT_GE(sh, 0);
    ASSERT_TRUE(ssh.SendReqShell(sh)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.ChannelSendString(sh, "echo one-$((40+2))\n", "ansi"));
    ASSERT_TRUE(ssh.ReKey()) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.ChannelSendString(sh, "exit\n", "ansi"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(sh)) << ssh.lastErrorText();
    EXPECT_TRUE(has(ssh.getReceivedText(sh, "ansi"), "one-42")) << ssh.getReceivedText(sh, "ansi");
}

// KnownHostKey of each type, as a public key line or ssh-keygen's SHA256:
// fingerprint: a key line names its type, which is asked for first; a
// fingerprint names none, and the host key in the default order must be the
// one it names. Another key is refused before any credential is sent.
TEST_F(OpenSsh10, KnownHostKeyOfEveryTypeAndForm)
{
    struct {
        const char* type;
        const char* keyType;
    } kinds[] = { { "rsa", "ssh-rsa" }, { "ecdsa", "ecdsa-sha2-nistp256" }, { "ed25519", "ssh-ed25519" } };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.type);
        VnSsh ssh;
        ssh.put_KnownHostKey(SshdPeer::hostPublicKey(k.type).c_str());
        ASSERT_TRUE(login(ssh)) << ssh.lastErrorText();
        SshTransport* t = transportOf(ssh);
        EXPECT_STREQ(SshAlgorithms::hostKeyById(t->m_hostKeyAlgorithm)->keyType, k.keyType);
        t->decRefCount();
        // "ssh-rsa 2048 aa:bb:..." back as a known host key.
        VnSsh again;
        again.put_KnownHostKey(ssh.hostKeyFingerprint());
        EXPECT_TRUE(login(again)) << again.lastErrorText();
    }
    {
        VnSsh first;
        ASSERT_TRUE(first.Connect("127.0.0.1", port()));
        SshTransport* t = transportOf(first);
        std::string type = SshAlgorithms::hostKeyById(t->m_hostKeyAlgorithm)->keyType;
        t->decRefCount();
        VnSsh ssh;
        ssh.put_KnownHostKey(sha256Of(keygenType(type)).c_str());
        EXPECT_TRUE(login(ssh)) << ssh.lastErrorText();
    }
    // Another host's key of a type the server has.
    std::string other = SshdPeer::userKey("ecdsa", 256);
    std::string otherLine = sshd_test::readFile(other + ".pub");
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(10000);
    ssh.put_KnownHostKey(otherLine.c_str());
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port()));
    EXPECT_TRUE(has(ssh.lastErrorText(), "is not the known host key given")) << ssh.lastErrorText();
    EXPECT_FALSE(ssh.AuthenticatePk(user().c_str(), key));
}

TEST_F(OpenSsh10, SftpTransfersAndATree)
{
    VnSFtp sftp;
    sftp.put_IdleTimeoutMs(10000);
    ASSERT_TRUE(sftp.Connect("127.0.0.1", port())) << sftp.lastErrorText();
    ASSERT_TRUE(sftp.AuthenticatePk(user().c_str(), key)) << sftp.lastErrorText();
    ASSERT_TRUE(sftp.InitializeSftp()) << sftp.lastErrorText();
    const std::string data = sshd_test::randomBytes(3 << 20, 11);
    sshd_test::writeFile(m_s.path("up.bin"), data);
    // The remote side sees the root's /tmp.
    std::string remoteDir = s_sshd->dir().substr(vorn_test::peerRoot().size());
    ASSERT_TRUE(sftp.UploadFileByName((remoteDir + "/up.bin").c_str(), m_s.path("up.bin").c_str()))
        << sftp.lastErrorText();
    EXPECT_EQ(sshd_test::readFile(s_sshd->dir() + "/up.bin"), data);
    ASSERT_TRUE(sftp.DownloadFileByName((remoteDir + "/up.bin").c_str(), m_s.path("down.bin").c_str()))
        << sftp.lastErrorText();
    EXPECT_EQ(sshd_test::readFile(m_s.path("down.bin")), data);

    ::mkdir((s_sshd->dir() + "/tree").c_str(), 0755);
    ::mkdir((s_sshd->dir() + "/tree/sub").c_str(), 0755);
    sshd_test::writeFile(s_sshd->dir() + "/tree/a.txt", "alpha");
    sshd_test::writeFile(s_sshd->dir() + "/tree/sub/b.txt", "beta");
    ASSERT_TRUE(sftp.SyncTreeDownload((remoteDir + "/tree").c_str(), m_s.path("tree").c_str(), 0, true))
        << sftp.lastErrorText();
    EXPECT_EQ(sshd_test::readFile(m_s.path("tree/a.txt")), "alpha");
    EXPECT_EQ(sshd_test::readFile(m_s.path("tree/sub/b.txt")), "beta");
}

TEST_F(OpenSsh10, ScpBothWays)
{
    VnSsh ssh;
    ASSERT_TRUE(login(ssh)) << ssh.lastErrorText();
    VnScp scp;
    ASSERT_TRUE(scp.UseSsh(ssh));
    const std::string data = sshd_test::randomBytes(700000, 12);
    sshd_test::writeFile(m_s.path("scp.bin"), data);
    std::string remote = s_sshd->dir().substr(vorn_test::peerRoot().size()) + "/scp.bin";
    ASSERT_TRUE(scp.UploadFile(m_s.path("scp.bin").c_str(), remote.c_str())) << scp.lastErrorText();
    EXPECT_EQ(sshd_test::readFile(s_sshd->dir() + "/scp.bin"), data);
    ASSERT_TRUE(scp.DownloadFile(remote.c_str(), m_s.path("scp-back.bin").c_str())) << scp.lastErrorText();
    EXPECT_EQ(sshd_test::readFile(m_s.path("scp-back.bin")), data);
}

// The tunnel's static forward to the same sshd carries a second, inner
// session: both negotiate with OpenSSH 10.
TEST_F(OpenSsh10, TunnelCarriesAnInnerSession)
{
    VnSshTunnel tunnel;
    ASSERT_TRUE(tunnel.Connect("127.0.0.1", port()) && tunnel.AuthenticatePk(user().c_str(), key))
        << tunnel.lastErrorText();
    tunnel.put_DestHostname("127.0.0.1");
    tunnel.put_DestPort(port());
    ASSERT_TRUE(tunnel.BeginAccepting(0)) << tunnel.lastErrorText();
    VnSsh inner;
    inner.put_IdleTimeoutMs(10000);
    ASSERT_TRUE(inner.Connect("127.0.0.1", tunnel.get_ListenPort())) << inner.lastErrorText();
    ASSERT_TRUE(inner.AuthenticatePk(user().c_str(), key)) << inner.lastErrorText();
    int ch = inner.OpenSessionChannel();
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(inner.SendReqExec(ch, "echo through-the-tunnel"));
    ASSERT_TRUE(inner.ChannelReceiveToClose(ch)) << inner.lastErrorText();
    EXPECT_STREQ(inner.getReceivedText(ch, "ansi"), "through-the-tunnel\n");
    inner.Disconnect();
    EXPECT_TRUE(tunnel.StopAccepting(true));
    EXPECT_TRUE(tunnel.CloseTunnel(true)) << tunnel.lastErrorText();
}

// TLS to openssl's s_server on 127.0.0.1, through a direct-tcpip channel of
// the socket's SSH tunnel.
TEST_F(OpenSsh10, TlsThroughAnSshChannel)
{
    if (!vorn_test::haveProgram("openssl"))
        GTEST_SKIP() << "openssl is not installed";
    std::string dir = m_s.dir();
    bool ok = false;
    vorntest::runCommand("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -addext "
                         "subjectAltName=IP:127.0.0.1 -days 2 -keyout '" + dir + "/k.pem' -out '" + dir +
                             "/c.pem' 2>&1",
                         &ok);
    ASSERT_TRUE(ok);
    LogNull quiet;
    vorntest::TrustedRootScope trust(dir + "/c.pem", quiet);
    ASSERT_TRUE(trust.ok());
    ServerProcess tls;
    int tlsPort = ServerProcess::freePort();
    ASSERT_TRUE(tls.start({ "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(tlsPort), "-cert",
                            dir + "/c.pem", "-key", dir + "/k.pem", "-www" }));
    ASSERT_TRUE(ServerProcess::waitForPort("127.0.0.1", tlsPort, 10000)) << tls.output();

    VnSocket sock;
    sock.put_SshKnownHostKey(SshdPeer::hostPublicKey("ecdsa").c_str());
    ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", port())) << sock.lastErrorText();
    ASSERT_TRUE(sock.SshAuthenticatePk(user().c_str(), key)) << sock.lastErrorText();
    ASSERT_TRUE(sock.Connect("127.0.0.1", tlsPort, true, 10000)) << sock.lastErrorText();
    ASSERT_TRUE(sock.SendString("GET / HTTP/1.0\r\n\r\n"));
    std::string page;
    for (int i = 0; i < 50 && !has(page, "</HTML>") && !has(page, "</html>"); ++i) {
        const char* got = sock.receiveString();
        if (!got || !*got)
            break;
        page += got;
    }
    EXPECT_TRUE(has(page, "HTTP/1.0 200")) << page << sock.lastErrorText();
    sock.Close(1000);
}

// A key made here of each type ssh-keygen makes today logs in: Ed25519
// (its default) and ECDSA, with the signature forms their types name.
TEST_F(OpenSsh10, KeysMadeHereLogIn)
{
    struct {
        const char* name;
        int ecdsaBits;  // 0: Ed25519
    } kinds[] = { { "ssh-ed25519", 0 }, { "ecdsa-sha2-nistp521", 521 } };
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.name);
        VnSshKey made;
        ASSERT_TRUE(k.ecdsaBits ? made.GenerateEcdsaKey(k.ecdsaBits) : made.GenerateEd25519Key()) << made.lastErrorText();
        EXPECT_STREQ(made.keyType(), k.name);
        VnString line;
        ASSERT_TRUE(made.ToOpenSshPublicKey(line));
        s_sshd->authorize(line.getString());
        // Through OpenSSH's own file, as a user would keep it.
        made.put_Password("a pass phrase");
        VnString file;
        ASSERT_TRUE(made.ToOpenSshKeyV1(true, file));
        VnSshKey loaded;
        loaded.put_Password("a pass phrase");
        ASSERT_TRUE(loaded.FromOpenSshPrivateKey(file.getString())) << loaded.lastErrorText();
        VnSsh ssh;
        ssh.put_IdleTimeoutMs(10000);
        ASSERT_TRUE(ssh.Connect("127.0.0.1", port()));
        ASSERT_TRUE(ssh.AuthenticatePk(user().c_str(), loaded)) << ssh.lastErrorText() << s_sshd->log();
        EXPECT_TRUE(has(ssh.lastErrorText(), std::string("signatureAlgorithm: ") + k.name)) << ssh.lastErrorText();
    }
}
