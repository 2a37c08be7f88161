// The SSH transport against peers that try to weaken or flood it: a server
// offering only MAC "none" or only RC4, a zlib packet that inflates to
// 250 MB, channel data far beyond the window, CBC packets corrupted in
// their length or their MAC (which must fail alike), and a re-key that
// shows another host key; and the order of the lists the client offers.
// The scripted peers are tests/ssh/peers/ssh_peer.py.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <string>
#include <vector>

#include "SshTestSupport.h"
#include "VnByteData.h"
#include "VnSsh.h"

using namespace ssh_test;
using vorn_test::ServerProcess;
using vorn_test::SshdPeer;

namespace {

bool has(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

// What the peer saw the client offer: "CLIENT ciphers=... macs=...".
std::string offered(ServerProcess& peer, const char* list)
{
    std::string out = peer.output();
    size_t at = out.find(std::string(" ") + list + "=");
    if (at == std::string::npos)
        return "";
    at += std::strlen(list) + 2;
    size_t end = out.find_first_of(" \n", at);
    return out.substr(at, end - at);
}

struct OfferCase {
    const char* name;
    const char* serverCiphers;
    const char* serverMacs;
    const char* forceCipher;
    const char* clientCiphers;  // what the client must offer
    const char* logText;
};

class KexOfferTest : public ::testing::TestWithParam<OfferCase> {};

}  // namespace

// Never a MAC or cipher "none" (without them the password goes out
// unprotected), and RC4 only when the application forces it.
TEST_P(KexOfferTest, ClientOffersOnlyProtectedForms)
{
    const OfferCase& c = GetParam();
    ServerProcess peer;
    int port = startScriptedPeer(peer, { "offer", c.serverCiphers, c.serverMacs });
    ASSERT_GT(port, 0) << peer.output();
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(1500);
    if (c.forceCipher)
        ssh.put_ForceCipher(c.forceCipher);
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port));
    std::string log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, c.logText)) << log;
    EXPECT_EQ(offered(peer, "ciphers"), c.clientCiphers) << peer.output();
    EXPECT_EQ(offered(peer, "macs"), "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,"
                                     "hmac-sha1-etm@openssh.com,hmac-sha2-256,hmac-sha1,hmac-sha2-512,hmac-md5,"
                                     "hmac-ripemd160")
        << peer.output();
    EXPECT_FALSE(ssh.get_IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, KexOfferTest,
    ::testing::Values(
        OfferCase{ "mac_none_only", "aes128-ctr", "none", nullptr,
                   "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes128-ctr,"
                   "aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc",
                   "Unable to agree upon server-to-client MAC algorithm." },
        OfferCase{ "rc4_only", "arcfour128,arcfour256", "hmac-sha2-256", nullptr,
                   "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes128-ctr,"
                   "aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc",
                   "Unable to agree upon server-to-client encryption algorithm." },
        // A cipher "none" is never offered, forced or not.
        OfferCase{ "none_forced", "none", "hmac-sha2-256", "none",
                   "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes256-ctr,aes128-ctr,"
                   "aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc",
                   "The forced cipher is not one this client can use with this server." },
        // Forced, RC4 is still spoken (the peer then closes instead of
        // answering e); a forced name is offered as the cipher's own name.
        OfferCase{ "rc4_forced", "arcfour128", "hmac-sha2-256", "arcfour128", "arcfour128",
                   "ChosenOutgoingEncryptoin: arcfour128" },
        OfferCase{ "forced_in_upper_case", "aes128-ctr", "hmac-sha2-256", "AES128-CTR", "aes128-ctr",
                   "ChosenOutgoingEncryptoin: aes128-ctr" }),
    [](const ::testing::TestParamInfo<OfferCase>& i) { return std::string(i.param.name); });

// The first KEXINIT's lists in their default order, as OpenSSH 10's client
// orders what both speak: the ML-KEM hybrid, curve25519, ECDH, then the
// Diffie-Hellman methods, strict key exchange and ext-info-c last; Ed25519,
// ECDSA, then RSA host keys.
TEST(KexOfferOrder, DefaultListsLeadWithTodaysAlgorithms)
{
    ServerProcess peer;
    int port = startScriptedPeer(peer, { "offer", "aes128-ctr", "hmac-sha2-256" });
    ASSERT_GT(port, 0) << peer.output();
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(1500);
    EXPECT_FALSE(ssh.Connect("127.0.0.1", port));
    struct {
        const char* list;
        const char* want;
    } lists[] = {
        { "kex", "mlkem768x25519-sha256,curve25519-sha256,curve25519-sha256@libssh.org,ecdh-sha2-nistp256,"
                 "ecdh-sha2-nistp384,ecdh-sha2-nistp521,diffie-hellman-group-exchange-sha256,"
                 "diffie-hellman-group16-sha512,diffie-hellman-group14-sha256,diffie-hellman-group-exchange-sha1,"
                 "diffie-hellman-group1-sha1,diffie-hellman-group14-sha1,kex-strict-c-v00@openssh.com,ext-info-c" },
        { "hostkeys", "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-512,"
                      "rsa-sha2-256,ssh-dss,ssh-rsa" },
        { "ciphers", "chacha20-poly1305@openssh.com,aes128-gcm@openssh.com,aes256-gcm@openssh.com,aes256-ctr,"
                     "aes128-ctr,aes256-cbc,aes128-cbc,twofish256-cbc,twofish128-cbc,blowfish-cbc,3des-cbc" },
    };
    for (const auto& l : lists)
        EXPECT_EQ(offered(peer, l.list), l.want) << l.list << ": " << peer.output();
}

namespace {

long peakRssKb()
{
    struct rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

class HostilePeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SshdPeer::available())
            GTEST_SKIP() << "ssh-keygen is not installed";
        ssh.put_IdleTimeoutMs(5000);
        ssh.put_ReadTimeoutMs(15000);
        ssh.put_KeepSessionLog(true);
    }
    // Connects, logs in and runs a command on a session channel, then sends
    // the line the misbehaving modes wait for; false when the peer is missing.
    bool openAndProvoke(const char* mode, int& ch)
    {
        int port = startParamikoPeer(peer, mode);
        if (port < 0)
            return false;
        EXPECT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText() << peer.output();
        EXPECT_TRUE(ssh.AuthenticatePw("alice", "pw")) << ssh.lastErrorText();
        ch = ssh.OpenSessionChannel();
        EXPECT_GE(ch, 0) << ssh.lastErrorText();
        EXPECT_TRUE(ssh.SendReqExec(ch, "stay")) << ssh.lastErrorText();
        EXPECT_TRUE(ssh.ChannelSendString(ch, "go\n", "utf-8")) << ssh.lastErrorText();
        return true;
    }
    ServerProcess peer;
    VnSsh ssh;
};

}  // namespace

// About 243 KiB of zlib that inflates to 250 MB, before authentication:
// inflating stops at the packet cap and the connection ends.
TEST_F(HostilePeerTest, CompressedPacketInflatesOnlyToThePacketCap)
{
    int port = startParamikoPeer(peer, "zlibbomb");
    if (port < 0)
        GTEST_SKIP() << "python3-paramiko is not installed";
    long before = peakRssKb();
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText() << peer.output();
    EXPECT_FALSE(ssh.AuthenticatePw("alice", "pw"));
    std::string log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, "A compressed packet inflates past the largest packet accepted.")) << log;
    EXPECT_EQ(ssh.get_AuthFailReason(), 1);
    EXPECT_FALSE(ssh.get_IsConnected());
    EXPECT_TRUE(has(ssh.sessionLog(), "TRAN> DISCONNECT")) << ssh.sessionLog();
    EXPECT_TRUE(has(peer.output(), "BOMB ")) << peer.output();
    // The packet's worth and the inflater's window, not the 250 MB (room
    // left for the sanitizers' bookkeeping).
    EXPECT_LT(peakRssKb() - before, 96 * 1024) << "peak RSS grew by " << (peakRssKb() - before) << " KiB";
}

namespace {

struct LateLie {
    const char* name;
    const char* mode;
    const char* logText;
};

class LateLieTest : public HostilePeerTest, public ::testing::WithParamInterface<LateLie> {};

}  // namespace

// 4,000,000 bytes in messages of 200,000 against the 327,680-byte window
// and the 8,192-byte maximum packet the client announced: the first message
// fails its channel (this side closes it) and none of its bytes is taken;
// read on, the next one is past the window and ends the connection. The
// peer writes the whole flood before it answers the close, so what follows
// the first message is always the next one, never the peer's CLOSE.
TEST_F(HostilePeerTest, FloodFailsTheChannelThenTheConnection)
{
    int ch = -1;
    if (!openAndProvoke("flood", ch))
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_GE(ch, 0);
    EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
    std::string log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, "Channel data larger than the maximum packet announced for the channel")) << log;
    EXPECT_TRUE(has(log, "maxPacketSize: 8192")) << log;
    EXPECT_TRUE(ssh.get_IsConnected());
    EXPECT_TRUE(has(ssh.sessionLog(), "TRAN> CHANNEL_CLOSE")) << ssh.sessionLog();
    EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
    log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, "rcvd too much data")) << log;
    EXPECT_FALSE(ssh.get_IsConnected());
    EXPECT_TRUE(has(ssh.sessionLog(), "TRAN> DISCONNECT")) << ssh.sessionLog();
    VnByteData got;
    ASSERT_TRUE(ssh.GetReceivedData(ch, got));
    EXPECT_EQ(got.getSize(), 0u) << "no byte of a failed channel is taken";
}

// A re-key started by the server that shows another host key (one it can
// sign with) is another server, even when no KnownHostKey was given: the
// read fails and the connection ends.
TEST_P(LateLieTest, ReadFailsAndTheConnectionEnds)
{
    int ch = -1;
    if (!openAndProvoke(GetParam().mode, ch))
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_GE(ch, 0);
    EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
    std::string log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, GetParam().logText)) << log;
    EXPECT_FALSE(ssh.get_IsConnected());
    EXPECT_TRUE(has(ssh.sessionLog(), "TRAN> DISCONNECT")) << ssh.sessionLog();
    VnByteData got;
    ASSERT_TRUE(ssh.GetReceivedData(ch, got));
    EXPECT_LE(got.getSize(), 327680u) << "no byte past the window is taken";
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, LateLieTest,
    ::testing::Values(LateLie{ "host_key_changed_at_rekey", "rekeyhost",
                               "The server's host key changed at re-key: refusing it." }),
    [](const ::testing::TestParamInfo<LateLie>& i) { return std::string(i.param.name); });

namespace {

// The text from the first line that names the key, to the end.
std::string from(const std::string& text, const char* key)
{
    size_t at = text.rfind(key);
    return at == std::string::npos ? "" : text.substr(at);
}

}  // namespace

// With aes128-cbc, a first block whose length is out of bounds, one whose
// length is no multiple of the block, and a packet whose MAC is wrong all
// end the same way: read on to the same total, then "corrupted MAC on
// input" and the same DISCONNECT, so the peer cannot tell which it was.
TEST(CbcCorruption, BadLengthAndBadMacEndAlike)
{
    if (!SshdPeer::available() || !haveParamiko())
        GTEST_SKIP() << "python3-paramiko is not installed";
    std::string firstLog, firstSession;
    for (const char* mode : { "cbcbadmac", "cbcbadlen", "cbcbadblock" }) {
        SCOPED_TRACE(mode);
        ServerProcess peer;
        int port = startParamikoPeer(peer, mode);
        ASSERT_GT(port, 0);
        VnSsh ssh;
        ssh.put_IdleTimeoutMs(5000);
        ssh.put_KeepSessionLog(true);
        ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText();
        EXPECT_TRUE(has(ssh.lastErrorText(), "Outgoing encryption is now AES 128 CBC")) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.AuthenticatePw("alice", "pw")) << ssh.lastErrorText();
        int ch = ssh.OpenSessionChannel();
        ASSERT_GE(ch, 0);
        ASSERT_TRUE(ssh.SendReqExec(ch, "stay"));
        ASSERT_TRUE(ssh.ChannelSendString(ch, "go\n", "utf-8"));
        EXPECT_FALSE(ssh.ChannelReceiveToClose(ch));
        std::string log = ssh.lastErrorText();
        EXPECT_TRUE(has(log, "The MAC of a received packet does not match: corrupted MAC on input.")) << log;
        EXPECT_FALSE(has(log, "Packet length")) << log;
        EXPECT_FALSE(has(log, "packetLen")) << log;
        EXPECT_FALSE(ssh.get_IsConnected());
        EXPECT_TRUE(has(peer.output(), "AFTER CORRUPT PACKET waiting")) << peer.output();
        // The whole log of the failed read, and the session log from the
        // exec request's answer on, are the same in every case.
        std::string read = from(log, "channelReceiveToClose:");
        std::string session = from(ssh.sessionLog(), "TRAN< CHANNEL_SUCCESS");
        EXPECT_TRUE(has(session, "TRAN> DISCONNECT")) << session;
        if (firstLog.empty()) {
            firstLog = read;
            firstSession = session;
        }
        else {
            EXPECT_EQ(read, firstLog);
            EXPECT_EQ(session, firstSession);
        }
    }
}

// The control of the re-key lie: the same host key, and the read goes on.
TEST_F(HostilePeerTest, RekeyWithTheSameHostKeyGoesOn)
{
    int ch = -1;
    if (!openAndProvoke("rekeysame", ch))
        GTEST_SKIP() << "python3-paramiko is not installed";
    ASSERT_GE(ch, 0);
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText() << peer.output();
    EXPECT_STREQ(ssh.getReceivedText(ch, "utf-8"), "after rekey");
    EXPECT_TRUE(has(peer.output(), "REKEY DONE")) << peer.output();
    EXPECT_TRUE(has(ssh.sessionLog(), "TRAN< KEXINIT")) << ssh.sessionLog();
}
