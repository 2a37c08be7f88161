// The mail manager's SSH tunnel from the C++ faces: SMTP to aiosmtpd and
// POP3 to Dovecot through one SSH connection (sshd with a public-key login,
// forwarding only to those servers' ports; a paramiko server with a
// password login), POP3S with TLS inside the channel, a host key that is
// not the known one refused before any credential, a socket's tunnel taken
// over by both engines, the tunnel closed, and the Async twins.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "DovecotServer.h"
#include "MailPeers.h"
#include "MailSshSuite.h"
#include "TrustedRootScope.h"
#include "VnByteData.h"
#include "VnEmail.h"
#include "VnMailMan.h"
#include "VnMailManW.h"
#include "VnSocket.h"
#include "VnSshKey.h"
#include "VnSshKeyW.h"
#include "VnStringArray.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "frame/Logger.h"

using vorn_test::AiosmtpdPeer;
using vorn_test::DovecotServer;
using vorn_test::MailSshPeers;

namespace {

// Each byte becomes one wchar_t with no decoding, so this is right for ASCII only: a two-byte
// UTF-8 letter would turn into two wrong characters. Use it for text such as user names, OpenSSH
// keys and kMime.
std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// A null text counts as "not found", since building a std::string from a null pointer is
// undefined.
bool contains(const char* text, const char* part) { return text && std::string(text).find(part) != std::string::npos; }

// The search resumes one character after each hit, so overlapping matches count: "aa" is found
// twice in "aaa".
int countOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1))
        ++n;
    return n;
}

// The line that begins with a dot must be doubled on the SMTP wire and restored by the server, so
// comparing the stored data with this text also checks that step. The final CRLF is needed too,
// because SMTP data ends on a line end and the comparison is exact.
const char* kMime = "From: a@vorn.test\r\nTo: b@vorn.test\r\nSubject: over ssh\r\n\r\nline one\r\n.dot line\r\n";

// The servers are started once for the suite, while the key and the mail manager are new for each
// test. Tunnels, settings and sessions therefore do not carry over, but the messages stored by the
// SMTP server do.
class MailManSsh : public vorn_test::MailServersSshTest {
protected:
    static void SetUpTestSuite()
    {
        // The mailbox gets a single message and no test here deletes it, which is why a working
        // POP3 session reports a count of 1 throughout.
        startServers({ "--auth" }, "Subject: popped through ssh\r\nMessage-ID: <p1@vorn.test>\r\n\r\nhi\r\n");
    }
    void SetUp() override
    {
        MailServersSshTest::SetUp();
        // A skip in the base SetUp returns from that function only. Without this check the lines
        // below would go on to use servers that may not have been started.
        if (IsSkipped())
            return;
        ASSERT_TRUE(key.FromOpenSshPrivateKey(s_peers->userKey().c_str())) << key.lastErrorText();
        // Inside a tunnel the SSH server connects to this address, not the client. Both run on the
        // same machine, so the same host and port work with the tunnel and without it.
        mm.put_SmtpHost("127.0.0.1");
        mm.put_SmtpPort(s_smtp->port());
        mm.put_SmtpUsername("vorn");
        mm.put_SmtpPassword("secret");
        mm.put_MailHost("127.0.0.1");
        mm.put_MailPort(s_dovecot->pop3Port());
        mm.put_PopUsername(s_dovecot->user().c_str());
        mm.put_PopPassword(s_dovecot->password().c_str());
        mm.put_ReadTimeout(10);
        mm.put_ConnectTimeout(5);
    }
    // One SMTP send and one POP3 session, through the tunnel or not.
    void sendAndPop(VnMailMan& m, bool tunnelled)
    {
        // Messages are numbered from 1 and pile up over calls and tests, so the one sent here is
        // found relative to the count before it. With 1 message already stored, before is 1 and
        // message 2 is read.
        int before = s_smtp->count();
        ASSERT_TRUE(m.SendMime("a@vorn.test", "b@vorn.test", kMime)) << m.lastErrorText();
        // The log text tells which transport carried the send. It is read before the next call on
        // m, so that it describes the send and not the POP3 session.
        EXPECT_TRUE(contains(m.lastErrorText(), tunnelled ? "TCP inside SSH Tunnel" : "Unencrypted TCP/IP"))
            << m.lastErrorText();
        AiosmtpdPeer::Message got;
        ASSERT_TRUE(s_smtp->message(before + 1, got));
        EXPECT_EQ(got.data, kMime);
        EXPECT_EQ(got.from, "a@vorn.test");
        EXPECT_EQ(m.GetMailboxCount(), 1) << m.lastErrorText();
        EXPECT_TRUE(contains(m.lastErrorText(), tunnelled ? "isInSshTunnel: 1" : "isInSshTunnel: 0"))
            << m.lastErrorText();
        std::unique_ptr<VnStringArray> uidls(m.GetUidls());
        ASSERT_TRUE(uidls) << m.lastErrorText();
        // This has to be fatal, because the first UIDL is fetched right below.
        ASSERT_EQ(uidls->get_Count(), 1);
        std::unique_ptr<VnEmail> e(m.FetchEmail(uidls->getString(0)));
        ASSERT_TRUE(e) << m.lastErrorText();
        EXPECT_STREQ(e->subject(), "popped through ssh");
        // Both sessions are ended so that the next use has to connect again. A session left open
        // could be reused, and a changed port, TLS setting or closed tunnel would then go
        // untested.
        EXPECT_TRUE(m.Pop3EndSession()) << m.lastErrorText();
        EXPECT_TRUE(m.CloseSmtpConnection()) << m.lastErrorText();
    }

    VnSshKey key;
    VnMailMan mm;
};

}  // namespace

TEST_F(MailManSsh, SmtpAndPop3ShareOneKeyLoginThroughSshd)
{
    // The known key has to be set before the tunnel is opened, because the comparison is part of
    // SshOpenTunnel and not of the login.
    mm.put_SshKnownHostKey(MailSshPeers::hostKey().c_str());
    EXPECT_STREQ(mm.sshKnownHostKey(), MailSshPeers::hostKey().c_str());
    ASSERT_TRUE(mm.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << mm.lastErrorText();
    ASSERT_TRUE(mm.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << mm.lastErrorText();
    sendAndPop(mm, true);
    // The session log can still be read after sendAndPop has closed the SMTP connection.
    EXPECT_TRUE(contains(mm.smtpSessionLog(), "AUTH")) << mm.smtpSessionLog();

    // Again, with TLS to POP3S inside the channel.
    Logger rootLog;
    // Dovecot's certificate is trusted while this object lives, here to the end of the test. It is
    // declared after rootLog and so destroyed before it.
    vorntest::TrustedRootScope roots(s_dovecot->certPath(), rootLog);
    mm.put_PopSsl(true);
    // The port changes together with PopSsl: the plain POP3 port starts with a readable greeting,
    // where this mode expects a TLS handshake.
    mm.put_MailPort(s_dovecot->pop3sPort());
    EXPECT_EQ(mm.GetMailboxCount(), 1) << mm.lastErrorText();
    EXPECT_TRUE(contains(mm.lastErrorText(), "TLS inside SSH Tunnel")) << mm.lastErrorText();
    EXPECT_TRUE(mm.Pop3EndSession());

    // sshd forwards to the SMTP and POP3 ports only: Dovecot's IMAP port
    // is refused, so the sessions above did go through the tunnel.
    mm.put_PopSsl(false);
    mm.put_MailPort(s_dovecot->imapPort());
    // Failure is -1, which keeps it apart from 0 for an empty mailbox.
    EXPECT_EQ(mm.GetMailboxCount(), -1);
    EXPECT_TRUE(contains(mm.lastErrorText(), "Failed to open direct-tcpip channel")) << mm.lastErrorText();
    std::string log = s_peers->sshdLog();
    // Channels for SMTP, POP3, POP3S and IMAP have been asked for by now, so a login for each
    // channel would give a count above 1.
    EXPECT_EQ(countOf(log, "Accepted publickey"), 1) << "one SSH login served both engines: " << log;

    // Closing the tunnel ends it for both engines; the next send and POP3
    // session go straight to the servers.
    mm.put_MailPort(s_dovecot->pop3Port());
    EXPECT_TRUE(mm.SshCloseTunnel());
    sendAndPop(mm, false);
    EXPECT_TRUE(mm.SshCloseTunnel()) << "always true";
}

TEST_F(MailManSsh, HostKeyOtherThanTheKnownOneIsRefusedBeforeAnyCredential)
{
    mm.put_SshKnownHostKey(MailSshPeers::wrongHostKey().c_str());
    EXPECT_FALSE(mm.SshOpenTunnel("127.0.0.1", s_peers->sshdPort()));
    EXPECT_TRUE(contains(mm.lastErrorText(), "not the known host key")) << mm.lastErrorText();
    // With the open refused there is no connection to log in on. Both calls fail locally, so
    // neither the key nor the password leaves the client.
    EXPECT_FALSE(mm.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key));
    EXPECT_FALSE(mm.SshAuthenticatePw("alice", "pw"));
    EXPECT_TRUE(contains(mm.lastErrorText(), "No SSH tunnel is open.")) << mm.lastErrorText();

    // The known key is given here in its hostKeySha256 form, where the first test passes hostKey;
    // either must be accepted.
    mm.put_SshKnownHostKey(MailSshPeers::hostKeySha256().c_str());
    ASSERT_TRUE(mm.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << mm.lastErrorText();
    // Keys that cannot log in: none loaded, a public half only.
    VnSshKey empty;
    // The refused keys must leave the tunnel open, since the login with the good key further down
    // uses it without opening it again.
    EXPECT_FALSE(mm.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), empty));
    EXPECT_TRUE(contains(mm.lastErrorText(), "did not contain a loaded private key")) << mm.lastErrorText();
    VnSshKey pub;
    // The public half is taken from the very key that logs in below, so only the missing private
    // part can be the reason for the refusal.
    ASSERT_TRUE(pub.FromOpenSshPublicKey(key.toOpenSshPublicKey()));
    EXPECT_FALSE(mm.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), pub));
    EXPECT_TRUE(contains(mm.lastErrorText(), "Requires a private key, not a public key.")) << mm.lastErrorText();
    ASSERT_TRUE(mm.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << mm.lastErrorText();
    EXPECT_EQ(mm.GetMailboxCount(), 1) << mm.lastErrorText();
    EXPECT_TRUE(contains(mm.lastErrorText(), "isInSshTunnel: 1")) << mm.lastErrorText();
    EXPECT_TRUE(mm.SshCloseTunnel());
}

TEST_F(MailManSsh, PasswordTunnelFromTheWideFace)
{
    // s_password is null when the password server could not be started; the skip also returns from
    // the test body.
    if (!s_password)
        GTEST_SKIP() << "python3-paramiko is not installed";
    VnMailManW w;
    w.put_SmtpHost(L"127.0.0.1");
    w.put_SmtpPort(s_smtp->port());
    w.put_SmtpUsername(L"vorn");
    w.put_SmtpPassword(L"secret");
    w.put_MailHost(L"127.0.0.1");
    w.put_MailPort(s_dovecot->pop3Port());
    w.put_PopUsername(wide(s_dovecot->user()).c_str());
    w.put_PopPassword(wide(s_dovecot->password()).c_str());
    w.put_ReadTimeout(10);
    // No known host key has been set on w, and the open is still expected to succeed: there is
    // nothing to compare with until put_SshKnownHostKey is called.
    ASSERT_TRUE(w.SshOpenTunnel(L"127.0.0.1", s_peers->passwordPeerPort())) << w.lastErrorText();
    // A wrong password must not end the tunnel, because the right one is tried next on the same
    // connection.
    EXPECT_FALSE(w.SshAuthenticatePw(L"alice", L"wrong-pw"));
    ASSERT_TRUE(w.SshAuthenticatePw(L"alice", L"pw")) << w.lastErrorText();
    EXPECT_EQ(std::wstring(w.lastErrorText()).find(L"wrong-pw"), std::wstring::npos) << "no password in the log";
    int before = s_smtp->count();
    ASSERT_TRUE(w.SendMime(L"a@vorn.test", L"b@vorn.test", wide(kMime).c_str())) << w.lastErrorText();
    AiosmtpdPeer::Message got;
    ASSERT_TRUE(s_smtp->message(before + 1, got));
    EXPECT_EQ(got.data, kMime);
    EXPECT_EQ(w.GetMailboxCount(), 1) << w.lastErrorText();
    EXPECT_NE(std::wstring(w.lastErrorText()).find(L"isInSshTunnel: 1"), std::wstring::npos);
    EXPECT_TRUE(w.Pop3EndSession());
    EXPECT_TRUE(w.SshCloseTunnel());

    // The wide key face, on sshd.
    VnSshKeyW wkey;
    ASSERT_TRUE(wkey.FromOpenSshPrivateKey(wide(s_peers->userKey()).c_str()));
    w.put_SshKnownHostKey(wide(MailSshPeers::hostKey()).c_str());
    // The same manager opens a second tunnel, now to sshd with a known host key. The first was
    // closed above, and the mail settings made at the start still apply.
    ASSERT_TRUE(w.SshOpenTunnel(L"127.0.0.1", s_peers->sshdPort())) << w.lastErrorText();
    ASSERT_TRUE(w.SshAuthenticatePk(wide(MailSshPeers::sshUser()).c_str(), wkey)) << w.lastErrorText();
    EXPECT_EQ(w.GetMailboxCount(), 1) << w.lastErrorText();
    // The POP3 session is still open at this point; closing the tunnel under it has to succeed all
    // the same.
    EXPECT_TRUE(w.SshCloseTunnel());
}

TEST_F(MailManSsh, TunnelOfASocketObject)
{
    VnSocket plain;
    // A socket that never opened a tunnel has nothing to hand over, so the call fails and says so.
    EXPECT_FALSE(mm.UseSshTunnel(plain));
    EXPECT_TRUE(contains(mm.lastErrorText(), "No SSH tunnel established in the passed-in socket."));
    {
        VnSocket sock;
        sock.put_SshKnownHostKey(MailSshPeers::hostKey().c_str());
        ASSERT_TRUE(sock.SshOpenTunnel("127.0.0.1", s_peers->sshdPort())) << sock.lastErrorText();
        ASSERT_TRUE(sock.SshAuthenticatePk(MailSshPeers::sshUser().c_str(), key)) << sock.lastErrorText();
        // The socket is handed over after its login, so mm needs no SSH credentials of its own.
        ASSERT_TRUE(mm.UseSshTunnel(sock)) << mm.lastErrorText();
    }
    // The socket object is gone; both engines hold their own references.
    sendAndPop(mm, true);
    EXPECT_TRUE(mm.SshCloseTunnel());
}

TEST_F(MailManSsh, AsyncTwins)
{
    std::unique_ptr<VnTask> open(mm.SshOpenTunnelAsync("127.0.0.1", s_peers->sshdPort()));
    // Each task has to finish before the next step is made, because the login needs the open
    // tunnel and the mail sessions need the login.
    ASSERT_TRUE(vorn_test::runToResult(open.get()));
    // The task holds the key: the application's key object may go first.
    std::unique_ptr<VnSshKey> k(new VnSshKey());
    ASSERT_TRUE(k->FromOpenSshPrivateKey(s_peers->userKey().c_str()));
    std::unique_ptr<VnTask> auth(mm.SshAuthenticatePkAsync(MailSshPeers::sshUser().c_str(), *k));
    // The key goes away after the task is made and before it runs. A task that kept only a bare
    // pointer would read freed memory here.
    k.reset();
    ASSERT_TRUE(vorn_test::runToResult(auth.get()));
    sendAndPop(mm, true);
    std::unique_ptr<VnTask> close(mm.SshCloseTunnelAsync());
    EXPECT_TRUE(vorn_test::runToResult(close.get()));

    // A plain return and not a skip: the public-key half has already run and its result should
    // count.
    if (!s_password)
        return;
    VnMailManW w;
    w.put_MailHost(L"127.0.0.1");
    w.put_MailPort(s_dovecot->pop3Port());
    w.put_PopUsername(wide(s_dovecot->user()).c_str());
    w.put_PopPassword(wide(s_dovecot->password()).c_str());
    w.put_ReadTimeout(10);
    std::unique_ptr<VnTaskW> wopen(w.SshOpenTunnelAsync(L"127.0.0.1", s_peers->passwordPeerPort()));
    ASSERT_TRUE(vorn_test::runToResult(wopen.get()));
    std::unique_ptr<VnTaskW> wauth(w.SshAuthenticatePwAsync(L"alice", L"pw"));
    ASSERT_TRUE(vorn_test::runToResult(wauth.get()));
    EXPECT_EQ(w.GetMailboxCount(), 1) << w.lastErrorText();
    EXPECT_TRUE(w.SshCloseTunnel());
}
