// IMAP through SSH tunnels to Dovecot, from the C++ faces: sshd with a
// public-key login (forwarding only to Dovecot's IMAP and IMAPS ports), a
// paramiko server with a password login, a host key that is not the known
// one refused before any credential goes out, a socket's tunnel taken over,
// the tunnel kept across IMAP connections and closed, and the Async twins.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ImapTestSupport.h"
#include "MailSshPeers.h"
#include "TrustedRootScope.h"
#include "frame/Logger.h"
#include "VnEmail.h"
#include "VnImap.h"
#include "VnImapW.h"
#include "VnSocket.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"

using vorn_test::DovecotEnv;
using vorn_test::DovecotServer;
using vorn_test::MailSshPeers;

namespace {

// The tests drive an IMAP object in the order open tunnel, authenticate, set port, connect, log
// in, and read lastErrorText to learn which road a connection took. The peers and the Dovecot
// server are static and shared by the suite, while the key is loaded afresh for each test. One
// message stored at suite start proves that a session carries real mail. ASSERT guards the steps
// that later ones build on. The wide-string tests widen char by char, which is right for ASCII
// text only.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The null test comes first because building a std::string from a null pointer is undefined. A
// null text counts as not containing the part, so the expectation fails in the normal way instead
// of crashing.
bool contains(const char* text, const char* part) { return text && std::string(text).find(part) != std::string::npos; }

class ImapSsh : public vorn_test::MailSshTest {
protected:
    // Runs once, before the first test. Without Dovecot it returns before any peer is started, and
    // the null s_dovecot then makes SetUp skip the tests one by one.
    static void SetUpTestSuite()
    {
        s_dovecot = DovecotEnv::get();
        if (!s_dovecot)
            return;
        // The public-key test counts on the POP3 port not being in this list; adding it would turn
        // its refused channel into an open one.
        startPeers({ s_dovecot->imapPort(), s_dovecot->imapsPort() });
        // Stored once for the suite, so the tests find it as message 1 of SshBox. The subject and
        // body are compared as literals further down and must change together with this text.
        s_dovecot->addMessage("SshBox", "Subject: through the tunnel\r\n\r\ncarried by SSH\r\n");
    }
    void SetUp() override
    {
        // Stands before the base SetUp, since in this case startPeers was never called and the
        // test bodies would dereference a null s_dovecot.
        if (!s_dovecot)
            GTEST_SKIP() << "dovecot is not installed";
        MailSshTest::SetUp();
        // A skip inside the base SetUp returns from that function only. Without this check the
        // code would go on to ask s_peers for the key.
        if (IsSkipped())
            return;
        // A fatal failure in SetUp keeps gtest from running the test body, so no test starts with
        // an unloaded key.
        ASSERT_TRUE(key.FromOpenSshPrivateKey(s_peers->userKey().c_str())) << key.lastErrorText();
    }
    // Login, select and one fetch over whatever connection Connect made.
    static void sessionThrough(VnImap& imap)
    {
        // ASSERT leaves only this helper, not the test that called it: after a failure here the
        // caller goes on with its next step, though the test is already marked as failed.
        ASSERT_TRUE(imap.Login(s_dovecot->user().c_str(), s_dovecot->password().c_str())) << imap.lastErrorText();
        ASSERT_TRUE(imap.SelectMailbox("SshBox")) << imap.lastErrorText();
        // The unique_ptr takes over the returned email, and a null result is caught before the
        // subject is read.
        std::unique_ptr<VnEmail> e(imap.FetchSingle(1, false));
        ASSERT_TRUE(e) << imap.lastErrorText();
        EXPECT_STREQ(e->subject(), "through the tunnel");
        EXPECT_TRUE(contains(e->body(), "carried by SSH"));
    }

    // Null means that Dovecot is not installed. Nothing in this fixture deletes the server.
    static inline DovecotServer* s_dovecot = nullptr;
    VnSshKey key;
};

}  // namespace

TEST_F(ImapSsh, PublicKeyTunnelThroughSshdCarriesPlainAndTlsSessions)
{
    VnImap imap;
    imap.put_ReadTimeout(10);
    // Set before the tunnel is opened, because the host key is compared during SshOpenTunnel and
    // not at authentication.
    imap.put_SshKnownHostKey(MailSshPeers::hostKey().c_str());
    ASSERT_TRUE(imap.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << imap.lastErrorText();
    ASSERT_TRUE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << imap.lastErrorText();

    // This port is Dovecot's, reached from the far end of the tunnel; sshd's own port was the
    // argument of SshOpenTunnel.
    imap.put_Port(s_dovecot->imapPort());
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(contains(imap.lastErrorText(), "TCP inside SSH Tunnel")) << imap.lastErrorText();
    sessionThrough(imap);
    ASSERT_TRUE(imap.Disconnect());

    // A new connection is a new channel of the same tunnel, with TLS inside
    // (Dovecot's certificate trusted for the while).
    Logger rootLog;
    // The scope lasts to the end of the test. rootLog is declared before it and is therefore
    // destroyed after it.
    vorntest::TrustedRootScope roots(s_dovecot->certPath(), rootLog);
    imap.put_Ssl(true);
    imap.put_Port(s_dovecot->imapsPort());
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(contains(imap.lastErrorText(), "TLS inside SSH Tunnel")) << imap.lastErrorText();
    sessionThrough(imap);

    // sshd forwards only to the two IMAP ports: POP3's port is refused, so
    // the connects above did go through the tunnel.
    imap.put_Ssl(false);
    imap.put_AutoFix(false);
    imap.put_Port(s_dovecot->pop3Port());
    EXPECT_FALSE(imap.Connect("127.0.0.1"));
    // The reason matters: a POP3 greeting could make Connect fail too, but this text shows that
    // the channel itself was refused.
    EXPECT_TRUE(contains(imap.lastErrorText(), "Failed to open direct-tcpip channel")) << imap.lastErrorText();
    std::string log = s_peers->sshdLog();
    EXPECT_NE(log.find("Accepted publickey"), std::string::npos) << log;
    // The second search starts one character after the first match, so npos means a single login.
    // Had there been no match at all, npos + 1 would wrap to 0 and this check would pass, which is
    // why the one above comes first.
    EXPECT_EQ(log.find("Accepted publickey", log.find("Accepted publickey") + 1), std::string::npos)
        << "one SSH login served every connection: " << log;

    // The tunnel survives the refused channel; closing it sends the next
    // connect straight to the server again.
    imap.put_Port(s_dovecot->imapPort());
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    // Called while the IMAP connection is still open, to show that closing the tunnel ends the
    // connection inside it as well.
    EXPECT_TRUE(imap.SshCloseTunnel()) << imap.lastErrorText();
    EXPECT_FALSE(imap.IsConnected());
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(contains(imap.lastErrorText(), "Unencrypted TCP/IP")) << imap.lastErrorText();
    EXPECT_TRUE(imap.SshCloseTunnel()) << "closing without a tunnel is not a failure";
}

TEST_F(ImapSsh, HostKeyOtherThanTheKnownOneIsRefusedBeforeAnyCredential)
{
    VnImap imap;
    imap.put_ReadTimeout(10);
    EXPECT_STREQ(imap.sshKnownHostKey(), "");
    imap.put_SshKnownHostKey(MailSshPeers::wrongHostKey().c_str());
    EXPECT_FALSE(imap.SshOpenTunnel("127.0.0.1", s_peers->sshdPort()));
    EXPECT_TRUE(contains(imap.lastErrorText(), "not the known host key")) << imap.lastErrorText();
    // The key is the right one here, so the failure can only come from the connection having been
    // dropped at the host key check.
    EXPECT_FALSE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key));
    EXPECT_TRUE(contains(imap.lastErrorText(), "No SSH connection established!")) << imap.lastErrorText();
    EXPECT_FALSE(imap.SshAuthenticatePw("alice", "pw"));
    imap.put_Port(s_dovecot->imapPort());
    // No tunnel stands, so this connect is direct; nothing went to sshd.
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(contains(imap.lastErrorText(), "Unencrypted TCP/IP")) << imap.lastErrorText();
    EXPECT_TRUE(imap.Disconnect());

    // The key's SHA256 fingerprint names it as well as its public key line.
    imap.put_SshKnownHostKey(MailSshPeers::hostKeySha256().c_str());
    ASSERT_TRUE(imap.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << imap.lastErrorText();
    ASSERT_TRUE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << imap.lastErrorText();
    // The port set before the direct connect still holds, so the new log text is due to the tunnel
    // alone.
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(contains(imap.lastErrorText(), "TCP inside SSH Tunnel")) << imap.lastErrorText();
    EXPECT_TRUE(imap.Logout());
    EXPECT_TRUE(imap.SshCloseTunnel());
}

// Three unusable keys and then the right one are tried on one open tunnel, so a failed attempt
// must leave the SSH connection usable. No known host key is set, and the open succeeds without
// one.
TEST_F(ImapSsh, KeysThatCannotLogIn)
{
    VnImap imap;
    imap.put_ReadTimeout(10);
    ASSERT_TRUE(imap.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << imap.lastErrorText();
    VnSshKey empty;
    EXPECT_FALSE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), empty));
    EXPECT_TRUE(contains(imap.lastErrorText(), "did not contain a loaded private key")) << imap.lastErrorText();
    VnSshKey pub;
    // Made from the public half of the very key sshd accepts, so nothing but the lack of a private
    // part can cause the refusal.
    ASSERT_TRUE(pub.FromOpenSshPublicKey(key.toOpenSshPublicKey()));
    EXPECT_FALSE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), pub));
    EXPECT_TRUE(contains(imap.lastErrorText(), "Requires a private key, not a public key.")) << imap.lastErrorText();
    // A key sshd does not know is refused by the server, and the tunnel
    // still takes the right one afterwards.
    VnSshKey other;
    ASSERT_TRUE(other.GenerateRsaKey(2048, 65537));
    EXPECT_FALSE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), other));
    EXPECT_TRUE(contains(imap.lastErrorText(), "SSH publickey authentication failed.")) << imap.lastErrorText();
    ASSERT_TRUE(imap.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << imap.lastErrorText();
    EXPECT_TRUE(imap.SshCloseTunnel());
}

TEST_F(ImapSsh, PasswordTunnelFromTheWideFace)
{
    if (!s_password)
        GTEST_SKIP() << "python3-paramiko is not installed";
    VnImapW imap;
    imap.put_ReadTimeout(10);
    ASSERT_TRUE(imap.SshOpenTunnel(L"127.0.0.1", s_peers->passwordPeerPort())) << imap.lastErrorText();
    // The wrong password goes first, so the right one must still be accepted on the same
    // connection.
    EXPECT_FALSE(imap.SshAuthenticatePw(L"alice", L"wrong-pw"));
    ASSERT_TRUE(imap.SshAuthenticatePw(L"alice", L"pw")) << imap.lastErrorText();
    EXPECT_EQ(std::wstring(imap.lastErrorText()).find(L"wrong-pw"), std::wstring::npos) << "no password in the log";
    imap.put_Port(s_dovecot->imapPort());
    ASSERT_TRUE(imap.Connect(L"127.0.0.1")) << imap.lastErrorText();
    EXPECT_NE(std::wstring(imap.lastErrorText()).find(L"TCP inside SSH Tunnel"), std::wstring::npos);
    ASSERT_TRUE(imap.Login(wide(s_dovecot->user()).c_str(), wide(s_dovecot->password()).c_str()))
        << imap.lastErrorText();
    ASSERT_TRUE(imap.SelectMailbox(L"SshBox")) << imap.lastErrorText();
    const wchar_t* mime = imap.fetchSingleAsMime(1, false);
    ASSERT_NE(mime, nullptr) << imap.lastErrorText();
    EXPECT_NE(std::wstring(mime).find(L"carried by SSH"), std::wstring::npos);
    EXPECT_TRUE(imap.Logout());
    EXPECT_TRUE(imap.Disconnect());
    EXPECT_TRUE(imap.SshCloseTunnel());
}

TEST_F(ImapSsh, WideFacePublicKeyAndKnownHostKey)
{
    VnSshKeyW wkey;
    ASSERT_TRUE(wkey.FromOpenSshPrivateKey(wide(s_peers->userKey()).c_str()));
    VnImapW imap;
    imap.put_ReadTimeout(10);
    // The same object is used for the refused and the accepted open, so a host key mismatch must
    // leave nothing behind that blocks a second try.
    imap.put_SshKnownHostKey(wide(MailSshPeers::wrongHostKey()).c_str());
    EXPECT_FALSE(imap.SshOpenTunnel(L"127.0.0.1", s_peers->sshdPort()));
    imap.put_SshKnownHostKey(wide(MailSshPeers::hostKey()).c_str());
    ASSERT_TRUE(imap.SshOpenTunnel(L"127.0.0.1", s_peers->sshdPort())) << imap.lastErrorText();
    ASSERT_TRUE(imap.SshAuthenticatePk(wide(MailSshPeers::sshUser()).c_str(), wkey)) << imap.lastErrorText();
    imap.put_Port(s_dovecot->imapPort());
    ASSERT_TRUE(imap.Connect(L"127.0.0.1")) << imap.lastErrorText();
    ASSERT_TRUE(imap.Login(wide(s_dovecot->user()).c_str(), wide(s_dovecot->password()).c_str()));
    EXPECT_TRUE(imap.SshCloseTunnel());
}

TEST_F(ImapSsh, TunnelOfASocketObject)
{
    VnImap imap;
    imap.put_ReadTimeout(10);
    VnSocket plain;
    EXPECT_FALSE(imap.UseSshTunnel(plain));
    EXPECT_TRUE(contains(imap.lastErrorText(), "No SSH tunnel established in the passed-in socket."));

    imap.put_Port(s_dovecot->imapPort());
    {
        // The inner block destroys sock while the IMAP connection is still up. The SSH login is
        // done on the socket alone; the IMAP object never authenticates to sshd itself.
        VnSocket sock;
        sock.put_SshKnownHostKey(MailSshPeers::hostKey().c_str());
        ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << sock.lastErrorText();
        ASSERT_TRUE(sock.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << sock.lastErrorText();
        ASSERT_TRUE(imap.UseSshTunnel(sock)) << imap.lastErrorText();
        ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
        EXPECT_TRUE(contains(imap.lastErrorText(), "TCP inside SSH Tunnel")) << imap.lastErrorText();
    }
    // The socket object is gone; the IMAP object holds its own reference
    // to the tunnel.
    sessionThrough(imap);
    ASSERT_TRUE(imap.Disconnect());
    // Connecting again needs a new channel, so the tunnel must still be able to open one after the
    // socket object has gone, not merely keep the old one alive.
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    EXPECT_TRUE(imap.Logout());
    EXPECT_TRUE(imap.SshCloseTunnel());
}

TEST_F(ImapSsh, AsyncTwins)
{
    VnImap imap;
    imap.put_ReadTimeout(10);
    std::unique_ptr<VnTask> open(imap.SshOpenTunnelAsync("127.0.0.1", s_peers->sshdPort()));
    ASSERT_TRUE(vorn_test::runToResult(open.get()));

    // The task holds the key: the application's key object may go first.
    std::unique_ptr<VnSshKey> k(new VnSshKey());
    ASSERT_TRUE(k->FromOpenSshPrivateKey(s_peers->userKey().c_str()));
    std::unique_ptr<VnTask> auth(imap.SshAuthenticatePkAsync(MailSshPeers::sshUser().c_str(), *k));
    // The key is destroyed before runToResult is called on the task. A task that kept just a
    // pointer to it would read a dead object.
    k.reset();
    ASSERT_TRUE(vorn_test::runToResult(auth.get()));

    imap.put_Port(s_dovecot->imapPort());
    ASSERT_TRUE(imap.Connect("127.0.0.1")) << imap.lastErrorText();
    sessionThrough(imap);

    std::unique_ptr<VnTask> close(imap.SshCloseTunnelAsync());
    EXPECT_TRUE(vorn_test::runToResult(close.get()));
    EXPECT_FALSE(imap.IsConnected());

    // A plain return, not a skip: the public-key half has already been checked and should count as
    // a pass.
    if (!s_password)
        return;
    VnImapW wimap;
    wimap.put_ReadTimeout(10);
    std::unique_ptr<VnTaskW> wopen(wimap.SshOpenTunnelAsync(L"127.0.0.1", s_peers->passwordPeerPort()));
    ASSERT_TRUE(vorn_test::runToResult(wopen.get()));
    std::unique_ptr<VnTaskW> wauth(wimap.SshAuthenticatePwAsync(L"alice", L"pw"));
    ASSERT_TRUE(vorn_test::runToResult(wauth.get()));
    wimap.put_Port(s_dovecot->imapPort());
    EXPECT_TRUE(wimap.Connect(L"127.0.0.1")) << wimap.lastErrorText();
    EXPECT_TRUE(wimap.SshCloseTunnel());
}
