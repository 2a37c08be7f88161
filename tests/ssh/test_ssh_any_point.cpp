// The session class against a scripted SSH-2 server on 127.0.0.1
// (tests/ssh/peers/ssh2_scripted.py) that injects, withholds or alters one
// message at one point of a login, a command and its data: what RFC 4253
// and RFC 4254 allow at any point is taken in every state (IGNORE, DEBUG,
// UNIMPLEMENTED, DISCONNECT with its reason, unknown numbers answered with
// UNIMPLEMENTED), a wrong key-exchange guess is dropped, channel messages
// before a request's answer keep their order, a channel's data is held to
// its window and its rules, PK_OK must name the key asked about, prompts
// reach the application as text, and the group exchange asks for 2048 bits
// at least. The server names what the client sent back in its END line.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "SshTestSupport.h"
#include "VnByteData.h"
#include "VnSFtp.h"
#include "VnSsh.h"
#include "VnSshKey.h"
#include "VnString.h"

using namespace ssh_test;
using vorn_test::ServerProcess;
using vorn_test::SshdPeer;

namespace {

bool has(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// The value of "key=" in the server's END line.
std::string field(const std::string& line, const char* key)
{
    std::string k = std::string(" ") + key + "=";
    size_t at = line.find(k);
    if (at == std::string::npos)
        return "?";
    at += k.size();
    return line.substr(at, line.find_first_of(" \n", at) - at);
}

// 64 KiB of stdin that no two offsets of which look alike.
std::string stdinBytes()
{
    std::string s;
    for (unsigned i = 0; s.size() < 65536; ++i)
        s += std::to_string(i * 2654435761u) + ",";
    s.resize(65536);
    return s;
}

class ScriptedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> argv = { "/usr/bin/python3",
                                          std::string(VORN_SOURCE_DIR) + "/tests/ssh/peers/ssh2_scripted.py" };
        s_peer = new ServerProcess();
        s_port = s_peer->start(argv) ? s_peer->readPortLine(20000) : -1;
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (s_port <= 0)
            GTEST_SKIP() << "the scripted server (python3 with cryptography) does not start: " << s_peer->output();
        ssh.put_IdleTimeoutMs(10000);
        ssh.put_ReadTimeoutMs(20000);
    }

    // Names the script the server runs for the next connection.
    void script(const std::string& plan)
    {
        tag = plan + "_" + std::to_string(++s_count);
        ssh.put_ClientIdentifier(("SSH-2.0-Vorn_" + tag).c_str());
    }
    bool connect() { return ssh.Connect("127.0.0.1", s_port); }
    // The server's END line for this connection, once the client has gone.
    std::string endLine()
    {
        ssh.Disconnect();
        std::string want = "END " + tag + " ";
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            std::string out = s_peer->output();
            size_t at = out.find(want);
            if (at != std::string::npos && out.find('\n', at) != std::string::npos)
                return out.substr(at, out.find('\n', at) - at);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "no " << want << "line: " << s_peer->output();
        return "";
    }
    // Login, "cat" on a session channel, the stdin, EOF and the read to the
    // close: the first step that failed ("" when all passed), the channel;
    // the logs of the calls made go to logs.
    std::string runCat(int& ch)
    {
        ch = -1;
        logs.clear();
        auto step = [&](bool ok) {
            logs += ssh.lastErrorText();
            return ok;
        };
        if (!step(connect()))
            return "connect";
        if (!step(ssh.AuthenticatePw("alice", "pw")))
            return "auth";
        ch = ssh.OpenSessionChannel();
        if (!step(ch >= 0))
            return "open";
        if (!step(ssh.SendReqExec(ch, "cat")))
            return "exec";
        VnByteData in;
        std::string bytes = stdinBytes();
        in.append2(bytes.data(), bytes.size());
        if (!step(ssh.ChannelSendData(ch, in) && ssh.ChannelSendEof(ch)))
            return "send";
        if (!step(ssh.ChannelReceiveToClose(ch)))
            return "receive";
        return "";
    }
    std::string received(int ch)
    {
        VnByteData got;
        EXPECT_TRUE(ssh.GetReceivedData(ch, got));
        return std::string((const char*)got.getData(), got.getSize());
    }

    static ServerProcess* s_peer;
    static int s_port;
    static int s_count;
    VnSsh ssh;
    std::string tag;
    std::string logs;
};

ServerProcess* ScriptedServer::s_peer = nullptr;
int ScriptedServer::s_port = -1;
int ScriptedServer::s_count = 0;

struct AnyPoint {
    const char* name;
    const char* plan;
    const char* failsAt;  // "" when the whole run succeeds
    bool answered;        // an unknown message: the client answers UNIMPLEMENTED
    const char* logText;  // in the log of the call that ended the run (or "")
};

class AnyPointTest : public ScriptedServer, public ::testing::WithParamInterface<AnyPoint> {};

}  // namespace

// One message at one point of the run. IGNORE, DEBUG and UNIMPLEMENTED are
// taken in every state; DISCONNECT ends the call it meets with its code and
// text in DisconnectCode, DisconnectReason and the log; a number unknown
// here is answered with UNIMPLEMENTED naming its packet, in the order
// received; one known but forbidden before the keys is refused.
TEST_P(AnyPointTest, RunEndsAsTheRfcsSay)
{
    const AnyPoint& c = GetParam();
    script(c.plan);
    int ch = -1;
    std::string failedAt = runCat(ch);
    std::string log = ssh.lastErrorText();
    EXPECT_EQ(failedAt, c.failsAt) << logs;
    if (*c.logText) {
        EXPECT_TRUE(has(logs, c.logText)) << logs;
    }
    std::string place = std::string(c.plan).substr(0, std::string(c.plan).find('+'));
    if (has(c.plan, "disconnect")) {
        EXPECT_EQ(ssh.get_DisconnectCode(), 11);
        EXPECT_STREQ(ssh.disconnectReason(), ("closing at " + place).c_str());
        EXPECT_TRUE(has(log, "closing at " + place)) << log;
        EXPECT_FALSE(ssh.get_IsConnected());
    }
    if (!*c.failsAt) {
        EXPECT_EQ(received(ch), stdinBytes());
    }
    std::string end = endLine();
    if (c.answered) {
        EXPECT_NE(field(end, "injected"), "") << end;
        EXPECT_EQ(field(end, "unimpl"), field(end, "injected")) << end;
    }
    else {
        EXPECT_EQ(field(end, "unimpl"), "") << end;
    }
    if (!*c.failsAt) {
        EXPECT_EQ(field(end, "stdin"), "65536") << end;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, AnyPointTest,
    ::testing::Values(
        AnyPoint{ "debug_before_kexinit", "pre_kexinit+debug", "", false, "" },
        AnyPoint{ "unimplemented_before_kexinit", "pre_kexinit+unimpl", "", false, "UNIMPLEMENTED" },
        AnyPoint{ "disconnect_before_kexinit", "pre_kexinit+disconnect", "connect", false, "disconnectCode: 11" },
        AnyPoint{ "debug_in_kex", "kexinit+debug", "", false, "" },
        AnyPoint{ "unimplemented_in_kex", "kexinit+unimpl", "", false, "UNIMPLEMENTED" },
        AnyPoint{ "disconnect_in_kex", "kexinit+disconnect", "connect", false, "disconnectCode: 11" },
        AnyPoint{ "unknown_transport_number_in_kex", "kexinit+u15", "", true, "Unknown(15)" },
        AnyPoint{ "refused_before_the_keys", "kexinit+u130", "connect", false, "Unexpected message received." },
        AnyPoint{ "debug_before_newkeys", "newkeys+debug", "", false, "" },
        AnyPoint{ "unimplemented_before_newkeys", "newkeys+unimpl", "", false, "" },
        AnyPoint{ "disconnect_before_newkeys", "newkeys+disconnect", "connect", false, "disconnectCode: 11" },
        AnyPoint{ "debug_before_service_accept", "service+debug", "", false, "" },
        AnyPoint{ "unimplemented_before_service_accept", "service+unimpl", "", false, "" },
        AnyPoint{ "disconnect_before_service_accept", "service+disconnect", "auth", false, "" },
        AnyPoint{ "debug_in_auth", "auth+debug", "", false, "" },
        AnyPoint{ "unimplemented_in_auth", "auth+unimpl", "", false, "" },
        AnyPoint{ "disconnect_in_auth", "auth+disconnect", "auth", false, "" },
        AnyPoint{ "debug_after_auth", "after_auth+debug", "", false, "" },
        AnyPoint{ "unimplemented_after_auth", "after_auth+unimpl", "", false, "" },
        AnyPoint{ "disconnect_after_auth", "after_auth+disconnect", "open", false, "" },
        AnyPoint{ "number_130_after_auth", "after_auth+u130", "", true, "" },
        AnyPoint{ "number_200_after_auth", "after_auth+u200", "", true, "" },
        AnyPoint{ "info_request_after_auth", "after_auth+inforeq", "", true, "" },
        AnyPoint{ "debug_before_open_reply", "open+debug", "", false, "" },
        AnyPoint{ "unimplemented_before_open_reply", "open+unimpl", "", false, "" },
        AnyPoint{ "disconnect_before_open_reply", "open+disconnect", "open", false, "" },
        AnyPoint{ "number_130_before_open_reply", "open+u130", "", true, "" },
        AnyPoint{ "debug_before_exec_reply", "exec+debug", "", false, "" },
        AnyPoint{ "unimplemented_before_exec_reply", "exec+unimpl", "", false, "" },
        AnyPoint{ "disconnect_before_exec_reply", "exec+disconnect", "exec", false, "" },
        AnyPoint{ "number_200_before_exec_reply", "exec+u200", "", true, "" },
        AnyPoint{ "two_unknown_numbers_in_order", "exec+u130+u200", "", true, "" },
        AnyPoint{ "debug_amid_data", "data+debug", "", false, "" },
        AnyPoint{ "unimplemented_amid_data", "data+unimpl", "", false, "" },
        AnyPoint{ "disconnect_amid_data", "data+disconnect", "receive", false, "" },
        AnyPoint{ "number_130_amid_data", "data+u130", "", true, "" }),
    [](const ::testing::TestParamInfo<AnyPoint>& i) { return std::string(i.param.name); });

// OpenSSH's strict key exchange (the answer to the Terrapin attack): with a
// server that offers it, the sequence numbers start again at each NEWKEYS
// (else no MAC would match after it), and anything but the exchange's own
// messages before the first NEWKEYS ends the connection, also what is
// harmless elsewhere; a server that does not offer it keeps the old rules.
TEST_F(ScriptedServer, StrictKeyExchange)
{
    script("plain+strict");
    int ch = -1;
    ASSERT_EQ(runCat(ch), "") << logs;
    EXPECT_TRUE(has(logs, "Strict key exchange is in force.")) << logs;
    EXPECT_EQ(received(ch), stdinBytes());
    endLine();

    struct {
        const char* plan;
        const char* error;
    } refused[] = {
        { "pre_kexinit+ignore+strict", "the server's KEXINIT was not its first packet" },
        { "kexinit+debug+strict", "a message other than the key exchange's came before NEWKEYS" },
        { "kexinit+ignore+strict", "a message other than the key exchange's came before NEWKEYS" },
        { "newkeys+ignore+strict", "a message other than the key exchange's came before NEWKEYS" },
        { "newkeys+u15+strict", "a message other than the key exchange's came before NEWKEYS" },
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.plan);
        script(r.plan);
        EXPECT_FALSE(connect());
        std::string log = ssh.lastErrorText();
        EXPECT_TRUE(has(log, r.error)) << log;
        EXPECT_FALSE(ssh.get_IsConnected());
        endLine();
    }
    // Without strict key exchange the same message is taken.
    script("newkeys+ignore");
    EXPECT_TRUE(connect()) << ssh.lastErrorText();
    EXPECT_FALSE(has(ssh.lastErrorText(), "Strict key exchange is in force."));
    endLine();
}

// A server that lies in its key exchange: each lie is named in the log and
// the connection ends before any credential is sent. The same server
// signing truly with its Ed25519 or ECDSA key is taken, so a forged
// signature of those keys fails for the forgery alone.
TEST_F(ScriptedServer, ForgedKeyExchangeEndsTheConnection)
{
    for (const char* plan : { "plain+ed25519", "plain+ecdsa" }) {
        SCOPED_TRACE(plan);
        script(plan);
        EXPECT_TRUE(connect()) << ssh.lastErrorText();
        endLine();
    }
    struct {
        const char* plan;
        const char* error;
    } forged[] = {
        { "forge+sig", "RSA signature verification failure." },
        { "forge+sig+ed25519", "Ed25519 signature verification failure." },
        { "forge+sig+ecdsa", "ECDSA signature verification failure." },
        { "forge+hostkeytype", "The server's host key is not of the agreed host key algorithm." },
        { "forge+zero25519", "gives the all-zero shared secret" },
        { "forge+mlkemlen", "is not an ML-KEM-768 ciphertext and an X25519 key" },
    };
    for (const auto& f : forged) {
        SCOPED_TRACE(f.plan);
        script(f.plan);
        EXPECT_FALSE(connect());
        std::string log = ssh.lastErrorText();
        EXPECT_TRUE(has(log, f.error)) << log;
        EXPECT_FALSE(ssh.get_IsConnected());
        EXPECT_FALSE(ssh.AuthenticatePw("alice", "pw"));
        endLine();
    }
}

namespace {

struct BeforeReply {
    const char* name;
    const char* plan;
    const char* prefix;  // what the channel gives before its echoed stdin
    bool echoed;         // the server echoes the stdin
    int exitStatus;
    const char* chanfail;  // the client's CHANNEL_FAILURE messages
};

class BeforeReplyTest : public ScriptedServer, public ::testing::WithParamInterface<BeforeReply> {};

}  // namespace

// Nothing orders a request's answer after the channel's own messages: data,
// stderr, a window adjust, EOF and requests that come before the exec
// request's SUCCESS are taken as at any other time, in order.
TEST_P(BeforeReplyTest, ExecSucceedsAndTheChannelKeepsItsMessages)
{
    const BeforeReply& c = GetParam();
    script(c.plan);
    int ch = -1;
    EXPECT_EQ(runCat(ch), "") << ssh.lastErrorText();
    EXPECT_EQ(received(ch), c.prefix + (c.echoed ? stdinBytes() : std::string()));
    EXPECT_TRUE(ssh.ChannelReceivedEof(ch));
    EXPECT_TRUE(ssh.ChannelReceivedExitStatus(ch));
    EXPECT_EQ(ssh.GetChannelExitStatus(ch), c.exitStatus);
    std::string end = endLine();
    EXPECT_EQ(field(end, "chanfail"), c.chanfail) << end;
    EXPECT_EQ(field(end, "unimpl"), "") << end;
}

INSTANTIATE_TEST_SUITE_P(
    Scripted, BeforeReplyTest,
    ::testing::Values(BeforeReply{ "data", "exec+data", "early:", true, 0, "0" },
                      BeforeReply{ "stderr", "exec+ext1", "warn:", true, 0, "0" },
                      BeforeReply{ "window_adjust", "exec+adjust", "", true, 0, "0" },
                      BeforeReply{ "eof", "exec+eof", "", false, 0, "0" },
                      BeforeReply{ "exit_status", "exec+exitstatus", "", true, 7, "0" },
                      BeforeReply{ "keepalive_request", "exec+keepalive", "", true, 0, "1" }),
    [](const ::testing::TestParamInfo<BeforeReply>& i) { return std::string(i.param.name); });

// Data after the server's EOF and extended data of a type other than
// stderr are dropped, each with a log line; 8,192 bytes, the maximum packet
// announced, are taken; 9,216 fail the channel (this side closes it and
// names the maximum) but not the connection.
TEST_F(ScriptedServer, ChannelDataHeldToItsRules)
{
    ssh.put_StderrToStdout(false);
    struct Rule {
        const char* plan;
        bool received;
        const char* stdoutText;
        const char* stderrText;
        const char* logText;
    };
    const Rule rules[] = {
        { "rule+eofdata", true, "before", "", "Dropped channel data that came after the server's EOF." },
        { "rule+ext2", true, "out", "err", "dataTypeCode: 2" },
        { "rule+max", true, nullptr, "", "" },
        { "rule+big", false, "", "", "maxPacketSize: 8192" },
    };
    for (const Rule& r : rules) {
        SCOPED_TRACE(r.plan);
        script(r.plan);
        ASSERT_TRUE(connect()) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.AuthenticatePw("alice", "pw")) << ssh.lastErrorText();
        int ch = ssh.OpenSessionChannel();
        ASSERT_GE(ch, 0) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.SendReqExec(ch, "cat")) << ssh.lastErrorText();
        EXPECT_EQ(ssh.ChannelReceiveToClose(ch), r.received);
        std::string log = ssh.lastErrorText();
        EXPECT_TRUE(has(log, r.logText)) << log;
        EXPECT_EQ(received(ch), r.stdoutText ? std::string(r.stdoutText) : std::string(8192, 'M'));
        const char* err = ssh.getReceivedStderrText(ch, "utf-8");
        EXPECT_STREQ(err ? err : "", r.stderrText);
        EXPECT_TRUE(ssh.get_IsConnected());
        std::string end = endLine();
        EXPECT_EQ(field(end, "closed"), std::to_string(ch)) << end;
        EXPECT_EQ(field(end, "disconnect"), "0") << end;
    }
}

// Two session channels. The server fills channel 1's 327,680-byte window
// while the application reads channel 0: those bytes wait, and channel 1 is
// granted more only once its own read has taken them. As much again past
// the window ends the connection at once, before the global request sent
// after it is answered.
TEST_F(ScriptedServer, EachChannelIsHeldToTheWindowItGranted)
{
    for (const char* how : { "within", "over" }) {
        SCOPED_TRACE(how);
        bool over = std::string(how) == "over";
        script(std::string("window+") + how);
        ASSERT_TRUE(connect()) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.AuthenticatePw("alice", "pw")) << ssh.lastErrorText();
        int a = ssh.OpenSessionChannel();
        ASSERT_GE(a, 0) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.SendReqExec(a, "a")) << ssh.lastErrorText();
        int b = ssh.OpenSessionChannel();
        ASSERT_GE(b, 0) << ssh.lastErrorText();
        ASSERT_TRUE(ssh.SendReqExec(b, "b")) << ssh.lastErrorText();
        EXPECT_EQ(ssh.ChannelReceiveToClose(a), !over);
        std::string log = ssh.lastErrorText();
        if (over) {
            EXPECT_TRUE(has(log, "Refused channel data beyond the window.")) << log;
            EXPECT_FALSE(ssh.get_IsConnected());
        }
        else {
            EXPECT_EQ(received(a), "A-data");
            EXPECT_TRUE(ssh.ChannelReceiveToClose(b)) << ssh.lastErrorText();
            EXPECT_EQ(received(b), std::string(327680, 'b') + "tail");
        }
        std::string end = endLine();
        EXPECT_EQ(field(end, "earlyadjust"), "0") << end;
        EXPECT_EQ(field(end, "reqfail"), "0") << end;
        EXPECT_EQ(field(end, "disconnect"), over ? "2" : "0") << end;
        // Topped up once one maximum packet (8,192) is left of its window.
        if (!over) {
            EXPECT_EQ(field(end, "adjust"), std::to_string(b) + ":319488") << end;
        }
    }
}

// The SFTP class connects through the same transport and keeps a
// DISCONNECT that ends its Connect the same way.
TEST_F(ScriptedServer, SftpKeepsTheReasonOfAnEarlyDisconnect)
{
    script("kexinit+disconnect");
    VnSFtp sftp;
    sftp.put_ClientIdentifier(("SSH-2.0-Vorn_" + tag).c_str());
    EXPECT_FALSE(sftp.Connect("127.0.0.1", s_port));
    EXPECT_EQ(sftp.get_DisconnectCode(), 11);
    EXPECT_STREQ(sftp.disconnectReason(), "closing at kexinit");
    EXPECT_TRUE(has(sftp.lastErrorText(), "closing at kexinit")) << sftp.lastErrorText();
    sftp.Disconnect();
    endLine();
}

// A KEXINIT whose first_kex_packet_follows guessed wrong: the packet after
// it is dropped (its f would be refused) and the exchange completes. A NUL
// in the identification line is refused.
TEST_F(ScriptedServer, KeyExchangeGuessAndIdentification)
{
    script("guess");
    int ch = -1;
    EXPECT_EQ(runCat(ch), "") << ssh.lastErrorText();
    EXPECT_EQ(received(ch), stdinBytes());
    std::string end = endLine();
    EXPECT_EQ(field(end, "stdin"), "65536") << end;

    script("nul");
    EXPECT_FALSE(connect());
    EXPECT_TRUE(has(ssh.lastErrorText(), "identification line holds a null character")) << ssh.lastErrorText();
    endLine();
}

// The group exchange with aes128-ctr asks for at least 2048 bits (RFC 8270)
// and at most 8192, and refuses a group outside them.
TEST_F(ScriptedServer, GroupExchangeAsksForAndTakesOnly2048BitsOrMore)
{
    script("gex+2048");
    int ch = -1;
    EXPECT_EQ(runCat(ch), "") << ssh.lastErrorText();
    std::string end = endLine();
    EXPECT_EQ(field(end, "gex"), "2048,2048,8192") << end;

    script("gex+1024");
    EXPECT_FALSE(connect());
    std::string log = ssh.lastErrorText();
    EXPECT_TRUE(has(log, "outside the range asked for")) << log;
    EXPECT_TRUE(has(log, "gexGroupBits: 1024")) << log;
    end = endLine();
    EXPECT_EQ(field(end, "gex"), "2048,2048,8192") << end;
}

// PK_OK carries the algorithm and key of the query (RFC 4252 section 7):
// one naming another key, or ssh-dss for an RSA query, is a refusal, and
// no signature is sent.
TEST_F(ScriptedServer, PkOkMustNameTheKeyAskedAbout)
{
    if (!SshdPeer::available())
        GTEST_SKIP() << "ssh-keygen is not installed";
    std::string priv, pub;
    SshdPeer::userKey("rsa", 2048, &priv, &pub);
    VnSshKey key;
    ASSERT_TRUE(key.FromOpenSshPrivateKey(priv.c_str()));
    for (const char* how : { "same", "other", "dss" }) {
        SCOPED_TRACE(how);
        bool same = std::string(how) == "same";
        script(std::string("pkok+") + how);
        ASSERT_TRUE(connect()) << ssh.lastErrorText();
        EXPECT_EQ(ssh.AuthenticatePk("alice", key), same) << ssh.lastErrorText();
        std::string log = ssh.lastErrorText();
        EXPECT_TRUE(has(log, "signatureAlgorithm: rsa-sha2-512")) << log;
        if (!same) {
            EXPECT_TRUE(has(log, "names another key or algorithm")) << log;
            EXPECT_EQ(ssh.get_AuthFailReason(), 5);
        }
        std::string end = endLine();
        EXPECT_EQ(field(end, "signed"), same ? "1" : "0") << end;
    }
}

// A keyboard-interactive request whose name, instruction and prompt hold
// ESC, BEL, the bytes FF FE and the broken UTF-8 C3 28 reaches the
// application as well-formed UTF-8 XML (read here by python's expat), each
// bad byte and control character a U+FFFD, good UTF-8 kept.
TEST_F(ScriptedServer, PromptsReachTheApplicationAsText)
{
    script("kbd");
    ASSERT_TRUE(connect()) << ssh.lastErrorText();
    VnString xml;
    ASSERT_TRUE(ssh.StartKeyboardAuth("alice", xml)) << ssh.lastErrorText();
    std::string text = xml.getUtf8();
    for (unsigned char ch : text)
        EXPECT_TRUE(ch >= 0x20 || ch == '\t' || ch == '\r' || ch == '\n') << "byte " << (int)ch << " in " << text;
    const std::string fffd = "\xEF\xBF\xBD";
    EXPECT_TRUE(has(text, "<name>N" + fffd + "[31mame\t</name>")) << text;
    EXPECT_TRUE(has(text, "<instruction>I" + fffd + "nstr " + fffd + fffd + " caf\xC3\xA9\t</instruction>")) << text;
    EXPECT_TRUE(has(text, "<prompt1 echo=\"0\">P" + fffd + "(w: </prompt1>")) << text;

    ServerProcess scratch;
    std::string path = scratch.writeFile("prompt.xml", text);
    bool parsed = false;
    std::string out = vorntest::runCommand(
        "/usr/bin/python3 -c 'import sys, xml.dom.minidom as m; "
        "d = m.parseString(open(sys.argv[1], \"rb\").read().decode(\"utf-8\", \"strict\").encode()); "
        "print(d.getElementsByTagName(\"prompt1\")[0].firstChild.data == \"P\\ufffd(w: \")' " +
            path + " 2>&1",
        &parsed);
    EXPECT_TRUE(parsed) << out;
    EXPECT_TRUE(has(out, "True")) << out;

    VnString next;
    EXPECT_TRUE(ssh.ContinueKeyboardAuth("pw", next)) << ssh.lastErrorText();
    EXPECT_TRUE(has(next.getUtf8(), "<success>")) << next.getUtf8();
    endLine();
}
