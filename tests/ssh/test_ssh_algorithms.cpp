// Every algorithm of the client that OpenSSH's sshd still speaks, one sshd
// restricted to it per case: key exchanges, host-key and signature forms,
// ciphers, MACs and delayed compression, each carrying a command and a few
// hundred kilobytes through cat; then the user key types and files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SshTestSupport.h"
#include "VnByteData.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VornTestSupport.h"
#include "ssh/ClsSsh.h"

using namespace ssh_test;
using vorn_test::SshdPeer;

namespace {

// One sshd setup and the outcome it must lead to. The config lines and host key types go to
// SshdPeer::start, and the numbers are compared with the transport's members after login.
struct AlgCase {
    const char* name;
    std::vector<std::string> config;
    // Key types passed to SshdPeer::start. The hostkey_ed25519 and hostkey_ecdsa rows add no
    // config line, so there the host key the server holds is what settles the host key algorithm.
    std::vector<std::string> hostKeys;
    // What the transport must have agreed (0: not checked); compression is
    // sshd's default delayed zlib (2) unless the case turns it off.
    uint32_t kex, hostKey, cipher, mac, compression = 2;
};

// Takes the list by value, so a braced list in a row becomes a copy that can be extended and
// returned. A keyword the case does not set itself falls back to the legacy line for it, if there
// is one.
std::vector<std::string> withLegacy(std::vector<std::string> lines)
{
    // Earlier lines win in sshd_config: the case's own lines come first.
    for (const std::string& l : SshdPeer::legacyConfig())
        lines.push_back(l);
    return lines;
}

// Host key for the cases where the host key is not the subject. The user key tests below start
// their sshd with it too, so that the user key is what varies there.
const std::vector<std::string> kRsa = { "rsa" };

// Builds the rows in the field order of AlgCase: kex, host key, cipher, MAC, compression. A row
// restricts sshd in the category it is about and leaves the others at 0. The hmac rows pin
// aes128-ctr in the config but leave the cipher unchecked, because the MAC is their subject.
std::vector<AlgCase> cases()
{
    using T = SshTransport;
    // SSH settles each category on the first name in the client's list that the server also has,
    // so the order of a config line does not decide. In aead_only the server lists aes256-gcm
    // first, yet chacha20-poly1305 is expected; hardening_guide likewise expects Ed25519 although
    // an RSA host key is there too. Changing the client's preference order therefore means
    // changing these rows.
    return {
        { "group1_sha1", withLegacy({ "KexAlgorithms diffie-hellman-group1-sha1" }), kRsa, T::kKexGroup1Sha1, 0, 0, 0, 2 },
        { "group14_sha1", withLegacy({ "KexAlgorithms diffie-hellman-group14-sha1" }), kRsa, T::kKexGroup14Sha1, 0, 0, 0, 2 },
        { "group14_sha256", { "KexAlgorithms diffie-hellman-group14-sha256" }, kRsa, T::kKexGroup14Sha256, 0, 0, 0, 2 },
        { "group16_sha512", { "KexAlgorithms diffie-hellman-group16-sha512" }, kRsa, T::kKexGroup16Sha512, 0, 0, 0, 2 },
        { "gex_sha1", withLegacy({ "KexAlgorithms diffie-hellman-group-exchange-sha1" }), kRsa, T::kKexGexSha1, 0, 0, 0, 2 },
        { "gex_sha256", { "KexAlgorithms diffie-hellman-group-exchange-sha256" }, kRsa, T::kKexGexSha256, 0, 0, 0, 2 },
        // A 128-bit cipher still asks for a group of 2048 bits at least.
        { "gex_sha256_aes128_ctr",
          { "KexAlgorithms diffie-hellman-group-exchange-sha256", "Ciphers aes128-ctr" },
          kRsa, T::kKexGexSha256, 0, SshCipher::kAes128Ctr, 0, 2 },
        { "hostkey_ssh_rsa", withLegacy({ "HostKeyAlgorithms ssh-rsa" }), kRsa, 0, T::kHostKeySshRsa, 0, 0, 2 },
        { "hostkey_ssh_dss", withLegacy({ "HostKeyAlgorithms ssh-dss" }), { "dsa" }, 0, T::kHostKeySshDss, 0, 0, 2 },
        { "hostkey_rsa_sha2_256", { "HostKeyAlgorithms rsa-sha2-256" }, kRsa, 0, T::kHostKeyRsaSha256, 0, 0, 2 },
        { "hostkey_rsa_sha2_512", { "HostKeyAlgorithms rsa-sha2-512" }, kRsa, 0, T::kHostKeyRsaSha512, 0, 0, 2 },
        { "aes128_ctr", { "Ciphers aes128-ctr" }, kRsa, 0, 0, SshCipher::kAes128Ctr, 0, 2 },
        { "aes128_gcm", { "Ciphers aes128-gcm@openssh.com" }, kRsa, 0, 0, SshCipher::kAes128Gcm, 0, 2 },
        { "aes256_gcm", { "Ciphers aes256-gcm@openssh.com" }, kRsa, 0, 0, SshCipher::kAes256Gcm, 0, 2 },
        { "chacha20_poly1305", { "Ciphers chacha20-poly1305@openssh.com" }, kRsa, 0, 0,
          SshCipher::kChaCha20Poly1305, 0, 2 },
        // AEAD only: the MAC list plays no part.
        { "aead_only", { "Ciphers aes256-gcm@openssh.com,chacha20-poly1305@openssh.com", "MACs hmac-sha1" }, kRsa, 0, 0,
          SshCipher::kChaCha20Poly1305, 0, 2 },
        // ... and needs no name in common: this client speaks no umac.
        { "aes128_gcm_no_common_mac", { "Ciphers aes128-gcm@openssh.com", "MACs umac-128-etm@openssh.com" }, kRsa,
          0, 0, SshCipher::kAes128Gcm, 0, 2 },
        { "chacha20_poly1305_no_common_mac", { "Ciphers chacha20-poly1305@openssh.com", "MACs umac-64@openssh.com" },
          kRsa, 0, 0, SshCipher::kChaCha20Poly1305, 0, 2 },
        { "aes256_ctr", { "Ciphers aes256-ctr" }, kRsa, 0, 0, SshCipher::kAes256Ctr, 0, 2 },
        { "aes128_cbc", withLegacy({ "Ciphers aes128-cbc" }), kRsa, 0, 0, SshCipher::kAes128Cbc, 0, 2 },
        { "aes256_cbc", withLegacy({ "Ciphers aes256-cbc" }), kRsa, 0, 0, SshCipher::kAes256Cbc, 0, 2 },
        { "tripledes_cbc", withLegacy({ "Ciphers 3des-cbc" }), kRsa, 0, 0, SshCipher::kTripleDesCbc, 0, 2 },
        // With a cipher whose packets carry a MAC (an AEAD cipher's tag
        // would stand in for it).
        { "hmac_sha1", withLegacy({ "Ciphers aes128-ctr", "MACs hmac-sha1" }), kRsa, 0, 0, 0, SshMac::kSha1, 2 },
        { "hmac_md5", withLegacy({ "Ciphers aes128-ctr", "MACs hmac-md5" }), kRsa, 0, 0, 0, SshMac::kMd5, 2 },
        { "hmac_sha2_256", { "Ciphers aes128-ctr", "MACs hmac-sha2-256" }, kRsa, 0, 0, 0, SshMac::kSha256, 2 },
        { "hmac_sha2_512", { "Ciphers aes128-ctr", "MACs hmac-sha2-512" }, kRsa, 0, 0, 0, SshMac::kSha512, 2 },
        { "delayed_zlib", { "Compression yes" }, kRsa, 0, 0, 0, 0, 2 },
        { "no_compression", { "Compression no" }, kRsa, 0, 0, 0, 0, 0 },
        { "curve25519_sha256", { "KexAlgorithms curve25519-sha256" }, kRsa, T::kKexCurve25519, 0, 0, 0, 2 },
        { "curve25519_sha256_libssh", { "KexAlgorithms curve25519-sha256@libssh.org" }, kRsa,
          T::kKexCurve25519Libssh, 0, 0, 0, 2 },
        { "hostkey_ed25519", {}, { "ed25519" }, 0, T::kHostKeyEd25519, 0, 0, 2 },
        { "ecdh_nistp256", { "KexAlgorithms ecdh-sha2-nistp256" }, kRsa, T::kKexEcdhP256, 0, 0, 0, 2 },
        { "ecdh_nistp384", { "KexAlgorithms ecdh-sha2-nistp384" }, kRsa, T::kKexEcdhP384, 0, 0, 0, 2 },
        { "ecdh_nistp521", { "KexAlgorithms ecdh-sha2-nistp521" }, kRsa, T::kKexEcdhP521, 0, 0, 0, 2 },
        // A server with one ECDSA host key and nothing else.
        { "hostkey_ecdsa_nistp256", {}, { "ecdsa" }, 0, T::kHostKeyEcdsaP256, 0, 0, 2 },
        { "hostkey_ecdsa_nistp384", {}, { "ecdsa384" }, 0, T::kHostKeyEcdsaP384, 0, 0, 2 },
        { "hostkey_ecdsa_nistp521", {}, { "ecdsa521" }, 0, T::kHostKeyEcdsaP521, 0, 0, 2 },
        { "hmac_sha2_256_etm", { "Ciphers aes128-ctr", "MACs hmac-sha2-256-etm@openssh.com" }, kRsa, 0, 0, 0, SshMac::kSha256Etm, 2 },
        { "hmac_sha2_512_etm", { "Ciphers aes128-ctr", "MACs hmac-sha2-512-etm@openssh.com" }, kRsa, 0, 0, 0, SshMac::kSha512Etm, 2 },
        { "hmac_sha1_etm", { "Ciphers aes128-ctr", "MACs hmac-sha1-etm@openssh.com" }, kRsa, 0, 0, 0, SshMac::kSha1Etm, 2 },
        // Encrypt-then-MAC over CBC, where the length is in the clear and the
        // padding rule leaves it out.
        { "aes128_cbc_etm", withLegacy({ "Ciphers aes128-cbc", "MACs hmac-sha2-256-etm@openssh.com" }), kRsa, 0, 0,
          SshCipher::kAes128Cbc, SshMac::kSha256Etm, 2 },
        // ssh-audit's hardening guide for OpenSSH 9.2: what of it this client
        // and that server share decides.
        { "hardening_guide",
          { "KexAlgorithms sntrup761x25519-sha512@openssh.com,curve25519-sha256,curve25519-sha256@libssh.org,"
            "diffie-hellman-group16-sha512,diffie-hellman-group18-sha512,diffie-hellman-group-exchange-sha256",
            "Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,"
            "aes192-ctr,aes128-ctr",
            "MACs hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com,umac-128-etm@openssh.com",
            "HostKeyAlgorithms ssh-ed25519,ssh-ed25519-cert-v01@openssh.com,sk-ssh-ed25519@openssh.com,"
            "sk-ssh-ed25519-cert-v01@openssh.com,rsa-sha2-512,rsa-sha2-512-cert-v01@openssh.com,rsa-sha2-256,"
            "rsa-sha2-256-cert-v01@openssh.com" },
          { "rsa3072", "ed25519" }, T::kKexCurve25519, T::kHostKeyEd25519, 0, 0, 2 },
        { "legacy_everything", withLegacy({ "KexAlgorithms diffie-hellman-group1-sha1", "HostKeyAlgorithms ssh-dss",
                                            "Ciphers 3des-cbc", "MACs hmac-md5" }),
          { "dsa" }, T::kKexGroup1Sha1, T::kHostKeySshDss, SshCipher::kTripleDesCbc, SshMac::kMd5, 2 },
    };
}

// Holds no state: the test body makes its own sshd, key and client, so a failed case leaves
// nothing behind in the fixture for the next one.
class AlgorithmTest : public ::testing::TestWithParam<AlgCase> {};

// Gives the same bytes for the same n, so a failing transfer can be repeated without recording a
// seed. The bytes vary enough that a lost, repeated or swapped block shows up in the comparison.
std::string pattern(size_t n)
{
    std::string s(n, '\0');
    unsigned x = 7;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition, so the overflow is part of the generator. From
        // x = 7 the first step gives 7 * 1664525 + 1013904223 = 1025555898.
        x = x * 1664525u + 1013904223u;
        // Takes the top byte of the 32-bit state, because the low bits of such a generator repeat
        // after short periods. The first state, 1025555898, gives 61, the character '='.
        s[i] = (char)(x >> 24);
    }
    return s;
}

}  // namespace

// Restricts one sshd to the case, logs in, compares what the transport agreed, then sends data
// through cat and re-keys. The negotiation checks use EXPECT, so a wrong algorithm is reported and
// the transfer is still tried; setup steps use ASSERT, since nothing after them could work.
TEST_P(AlgorithmTest, NegotiatesAndCarriesData)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    const AlgCase& c = GetParam();
    SshdPeer sshd;
    std::string err;
    ASSERT_TRUE(sshd.start(c.config, c.hostKeys, &err)) << err;
    std::string priv, pub;
    // The user key is RSA 2048 in every case, so the login stays the same while the transport
    // varies. Its public half has to be authorized before AuthenticatePk runs.
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    sshd.authorize(pub);
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str()));
    VnSsh ssh;
    ssh.put_IdleTimeoutMs(10000);
    // The session's default identification names a PuTTY release that OpenSSH
    // refuses group exchange to; a neutral one lets every method through.
    ssh.put_ClientIdentifier("SSH-2.0-VornSSH_Test");
    // What the remote side writes to stderr stays apart, so the data check
    // sees only what cat returned.
    ssh.put_StderrToStdout(false);
    // The client identifier has to be set before this call, because the identification line opens
    // an SSH connection. sshd's own log joins the failure message, as the server's side often
    // tells why no algorithm matched.
    ASSERT_TRUE(ssh.Connect("127.0.0.1", sshd.port())) << ssh.lastErrorText() << sshd.log();
    ASSERT_TRUE(ssh.AuthenticatePk(SshdPeer::user().c_str(), key)) << ssh.lastErrorText() << sshd.log();
    // The cast is unchecked and relies on VnSsh being implemented by ClsSsh. The transport pointer
    // is given back with decRefCount once its members have been read.
    SshTransport* t = static_cast<ClsSsh*>(ssh.getImpl())->getTransport();
    ASSERT_NE(t, nullptr);
    // A zero expectation skips the comparison, so a row does not depend on what the client prefers
    // in categories it leaves open.
    if (c.kex) {
        EXPECT_EQ(t->m_kexAlgorithm, c.kex);
    }
    if (c.hostKey) {
        EXPECT_EQ(t->m_hostKeyAlgorithm, c.hostKey);
    }
    if (c.cipher) {
        // SSH negotiates each direction on its own, so both are compared; a mix-up that touched
        // one direction would pass a single check.
        EXPECT_EQ(t->m_cipherOut, c.cipher);
        EXPECT_EQ(t->m_cipherIn, c.cipher);
        // The tag of an AEAD cipher is the packets' only MAC.
        if (SshAlgorithms::cipherById(c.cipher)->aead) {
            EXPECT_EQ(t->m_macOut, 0u);
            EXPECT_EQ(t->m_macIn, 0u);
        }
    }
    if (c.mac) {
        EXPECT_EQ(t->m_macOut, c.mac);
        EXPECT_EQ(t->m_macIn, c.mac);
    }
    // Compared without a guard, unlike the fields above: 0 is a real expectation here, the one
    // no_compression has. Delayed zlib starts after authentication, and these checks come after
    // the login.
    EXPECT_EQ(t->m_compressionOut, c.compression);
    EXPECT_EQ(t->m_compressionIn, c.compression);
    // This sshd offers strict key exchange whatever the method.
    EXPECT_TRUE(t->m_strictKex);
    // Releases the transport after its last use. The checks since the null test are all EXPECT,
    // which carry on after a failure; an ASSERT among them would return from the test before this
    // line.
    t->decRefCount();

    // Too much for one channel packet, so cipher, MAC and compression state has to carry over from
    // packet to packet in both directions. cat may begin to echo before the client has finished
    // sending, so incoming data has to be handled during the send as well.
    const std::string data = pattern(300000);
    int ch = ssh.OpenSessionChannel();
    ASSERT_GE(ch, 0) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.SendReqExec(ch, "cat"));
    VnByteData in;
    in.append2(data.data(), data.size());
    ASSERT_TRUE(ssh.ChannelSendData(ch, in)) << ssh.lastErrorText();
    // cat ends when its input ends. Without this EOF the channel would stay open and the read to
    // the close below would not complete.
    ASSERT_TRUE(ssh.ChannelSendEof(ch));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch)) << ssh.lastErrorText();
    VnByteData out, errBytes;
    ASSERT_TRUE(ssh.GetReceivedData(ch, out));
    ASSERT_TRUE(ssh.GetReceivedStderr(ch, errBytes));
    // The size is asserted first, so a short transfer stops here with the two sizes and cat's
    // stderr instead of printing 300,000 bytes of mismatch.
    ASSERT_EQ(out.getSize(), data.size())
        << "stderr: " << std::string((const char*)errBytes.getData(), errBytes.getSize()) << sshd.log();
    EXPECT_EQ(std::string((const char*)out.getData(), out.getSize()), data);
    // A re-key under the agreed algorithms, then one more command.
    ASSERT_TRUE(ssh.ReKey()) << ssh.lastErrorText();
    // A fresh channel needs packets both ways under the new keys. Strict key exchange also
    // restarts the sequence numbers at this NEWKEYS, so a side that kept counting would fail the
    // next packet's check wherever the number enters the MAC or nonce.
    int ch2 = ssh.OpenSessionChannel();
    ASSERT_TRUE(ssh.SendReqExec(ch2, "echo after-rekey"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch2));
    EXPECT_STREQ(ssh.getReceivedText(ch2, "ansi"), "after-rekey\n");
}

// The row's name becomes the end of the test name, as in
// Sshd/AlgorithmTest.NegotiatesAndCarriesData/aes128_ctr. Names must therefore be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sshd, AlgorithmTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<AlgCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- user keys

namespace {

struct UserKeyCase {
    const char* name;
    const char* type;
    // Key size handed to the generating tool. For ecdsa it selects the curve: 256, 384 and 521
    // stand for the NIST curves of those sizes.
    int bits;
    const char* format;  // ssh-keygen -m, or "putty" for a puttygen file
    bool legacy;         // ssh-dss user keys need the legacy config
};

class UserKeyTest : public ::testing::TestWithParam<UserKeyCase> {};

}  // namespace

// Either branch ends with the same two things, a loaded private key and its public line in pub.
// From there on the login is the same whichever tool wrote the key.
TEST_P(UserKeyTest, LogsInWithTheKey)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    const UserKeyCase& c = GetParam();
    std::string priv, pub;
    VnSshKey key;
    if (std::string(c.format) == "putty") {
        if (!vorn_test::haveProgram("puttygen"))
            GTEST_SKIP() << "puttygen is not installed";
        std::string dir = vorntest::makeTempDir("vorn-ppk");
        std::string ppk = dir + "/k.ppk";
        bool ok = false;
        // puttygen reads the new passphrase from the named file, so /dev/null makes it empty and
        // keeps the tool from prompting, which would block an unattended run.
        vorntest::runCommand(std::string("puttygen -q -t ") + c.type + " -b " + std::to_string(c.bits) +
                                 " --new-passphrase /dev/null -o '" + ppk + "' 2>/dev/null",
                             &ok);
        ASSERT_TRUE(ok);
        // Prints the public half in OpenSSH's one-line form, the form an authorized keys file
        // takes. The line ending is cut off below so that pub holds the key line alone.
        pub = vorntest::runCommand("puttygen -L '" + ppk + "'", &ok);
        while (!pub.empty() && (pub.back() == '\n' || pub.back() == '\r'))
            pub.pop_back();
        // The file has to be read before its directory is removed. The key is then parsed from
        // memory and needs the file no longer.
        std::string text = vorntest::runCommand("cat '" + ppk + "'");
        vorntest::removeTree(dir);
        ASSERT_TRUE(key.FromPuttyPrivateKey(text.c_str())) << key.lastErrorText();
    }
    else {
        // With ssh-keygen, PEM gives the traditional private key encoding and RFC4716 gives
        // OpenSSH's own, so the same loader is tried on both.
        SshdPeer::userKey(c.type, c.bits, &priv, &pub, c.format);
        ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str())) << key.lastErrorText();
    }
    SshdPeer sshd;
    std::string err;
    ASSERT_TRUE(sshd.start(c.legacy ? SshdPeer::legacyConfig() : std::vector<std::string>{}, kRsa, &err)) << err;
    sshd.authorize(pub);
    VnSsh ssh;
    ASSERT_TRUE(ssh.Connect("127.0.0.1", sshd.port())) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.AuthenticatePk(SshdPeer::user().c_str(), key)) << ssh.lastErrorText() << sshd.log();
    int ch = ssh.OpenSessionChannel();
    ASSERT_TRUE(ssh.SendReqExec(ch, "echo in"));
    ASSERT_TRUE(ssh.ChannelReceiveToClose(ch));
    EXPECT_STREQ(ssh.getReceivedText(ch, "ansi"), "in\n");
}

INSTANTIATE_TEST_SUITE_P(Sshd, UserKeyTest,
                         ::testing::Values(UserKeyCase{ "rsa_pem", "rsa", 2048, "PEM", false },
                                           UserKeyCase{ "rsa_openssh", "rsa", 3072, "RFC4716", false },
                                           UserKeyCase{ "dsa_pem", "dsa", 1024, "PEM", true },
                                           UserKeyCase{ "ecdsa256_pem", "ecdsa", 256, "PEM", false },
                                           UserKeyCase{ "ecdsa384_openssh", "ecdsa", 384, "RFC4716", false },
                                           UserKeyCase{ "ecdsa521_pem", "ecdsa", 521, "PEM", false },
                                           UserKeyCase{ "rsa_putty", "rsa", 2048, "putty", false },
                                           UserKeyCase{ "dsa_putty", "dsa", 1024, "putty", true },
                                           UserKeyCase{ "ecdsa_putty", "ecdsa", 256, "putty", false },
                                           UserKeyCase{ "ed25519_openssh", "ed25519", 256, "RFC4716", false },
                                           UserKeyCase{ "ed25519_putty", "ed25519", 256, "putty", false }),
                         [](const ::testing::TestParamInfo<UserKeyCase>& i) { return std::string(i.param.name); });

// The RSA signature form is chosen once from the server's server-sig-algs,
// by this client's order: rsa-sha2-512 from a default sshd; from a server
// that lists only older forms, the best of those.
namespace {

// One server and the signature form the client must pick for it. The pointer serverSigAlgs also
// chooses the kind of server: null starts sshd, a list starts the scripted peer.
struct SigAlgCase {
    const char* name;
    const char* serverSigAlgs;  // null: a default sshd
    const char* expected;
};

class UserKeySignature : public ::testing::TestWithParam<SigAlgCase> {};

}  // namespace

// Logs in with one RSA key and reads the chosen signature form out of the client's log, so the
// test depends on the wording "signatureAlgorithm: " there.
TEST_P(UserKeySignature, FollowsServerSigAlgs)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "sshd is not installed";
    const SigAlgCase& c = GetParam();
    std::string priv, pub;
    // The returned path names the private key file. The scripted peer gets it together with the
    // .pub file beside it, while the client loads the same key from the text in priv.
    std::string path = SshdPeer::userKey("rsa", 2048, &priv, &pub);
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str()));
    // Both servers are declared outside the branch so that the one in use lives until the login is
    // over. The failure message below reads the output of both, whichever was started.
    SshdPeer sshd;
    vorn_test::ServerProcess peer;
    int port = -1;
    std::string user = SshdPeer::user();
    if (!c.serverSigAlgs) {
        ASSERT_TRUE(sshd.start({}, kRsa));
        sshd.authorize(pub);
        port = sshd.port();
    }
    else {
        // Checked in this branch alone, so the default_sshd case still runs on a machine without
        // paramiko.
        if (!haveParamiko())
            GTEST_SKIP() << "python3-paramiko is not installed";
        port = startScriptedPeer(peer, { "pubkey", path, path + ".pub", c.serverSigAlgs });
        ASSERT_GT(port, 0) << peer.output();
        user = "alice";
    }
    VnSsh ssh;
    ASSERT_TRUE(ssh.Connect("127.0.0.1", port)) << ssh.lastErrorText();
    ASSERT_TRUE(ssh.AuthenticatePk(user.c_str(), key)) << ssh.lastErrorText() << sshd.log() << peer.output();
    std::string text = ssh.lastErrorText();
    size_t at = text.find("signatureAlgorithm: ");
    ASSERT_NE(at, std::string::npos) << text;
    // The label is 20 characters long, so the value runs from at + 20 to the end of the line. With
    // the label at 100 and the newline at 132, the length is 132 - 100 - 20 = 12, which fits
    // "rsa-sha2-512". If no newline follows, substr stops at the end of the text.
    EXPECT_EQ(text.substr(at + 20, text.find('\n', at) - at - 20), c.expected) << text;
    EXPECT_EQ(text.find("signatureAlgorithm: ", at + 1), std::string::npos) << "one form only: " << text;
}

// The last row lists ssh-rsa first and still expects rsa-sha2-256, which shows that the client's
// order decides and not the server's.
INSTANTIATE_TEST_SUITE_P(Servers, UserKeySignature,
                         ::testing::Values(SigAlgCase{ "default_sshd", nullptr, "rsa-sha2-512" },
                                           SigAlgCase{ "only_ssh_rsa", "ssh-rsa", "ssh-rsa" },
                                           SigAlgCase{ "sha256_and_ssh_rsa", "ssh-rsa,rsa-sha2-256", "rsa-sha2-256" }),
                         [](const ::testing::TestParamInfo<SigAlgCase>& i) { return std::string(i.param.name); });
