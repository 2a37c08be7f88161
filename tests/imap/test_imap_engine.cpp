// The IMAP engine: tags, response status, literals read by count, the
// session log, hostile servers, and the login exchanges against Dovecot.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ImapTestSupport.h"
#include "TrustedRootScope.h"
#include "core/DataBuffer.h"
#include "core/ExtIntArray.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "imap/Imap.h"
#include "imap/ImapResultSet.h"
#include "mail/CramMD5.h"
#include "net/SocketParams.h"
#include "tls/clsTls.h"

using vorn_test::ScriptPeer;

namespace {

// The TLS and TCP options of a connect, as an implementation object holds them.
class Options : public _clsTls {
};

std::string logText(Logger& log)
{
    StringBuffer sb;
    log.getText(sb);
    return sb.getString();
}

// The options and socket parameters last only for this call, while the connection stays in use
// through imap afterwards. The greeting comes back with its line end.
bool connectTo(Imap& imap, int port, StringBuffer& greeting, LogBase& log)
{
    Options opts;
    SocketParams sp(nullptr);
    imap.put_ReadTimeout(5);
    return imap.connectToImapServer("127.0.0.1", port, greeting, opts, sp, log);
}

}  // namespace

TEST(ImapTags, RunThroughTheAlphabetAndWrap)
{
    Imap imap;
    StringBuffer tag;
    // The counter moves on before the tag is handed out, so a new object's first tag is aaab and
    // aaaa appears only after the wrap.
    imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaab");
    for (int i = 0; i < 24; ++i)
        imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaaz");
    // The last letter is past z, so it returns to a and carries into the third one.
    imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaba");
    // 26^4 tags in all: after zzzz comes aaaa.
    for (long i = 0; i < 26L * 26 * 26 * 26 - 1 - 26; ++i)
        imap.getNextTag(tag);
    // Counting aaaa as 0, aaba is number 26 and zzzz is number 456975, so the loop takes 456949
    // steps.
    EXPECT_STREQ(tag.getString(), "zzzz");
    imap.getNextTag(tag);
    EXPECT_STREQ(tag.getString(), "aaaa");
}

TEST(ImapResultStatus, TaggedLinesDecide)
{
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        bool ok;
    };
    // A line counts only if it has the set tag, one or more blanks and then the whole word OK in
    // any case; of several tagged lines the last decides. Each array entry is one line or one
    // literal body: "aaab OK fake" is exactly the 12 bytes announced by {12}, so it is skipped as
    // data and the NO after it is the answer.
    const std::vector<Case> cases = {
        {"ok", {"* 1 EXISTS\r\n", "aaab OK done\r\n"}, true},
        {"no", {"aaab NO refused\r\n"}, false},
        {"many spaces", {"aaab    OK x\r\n"}, true},
        {"okay is another word", {"aaab OKAY\r\n"}, false},
        {"status word in lower case", {"aaab ok done\r\n"}, true},
        {"literal that begins with the tag", {"* 1 FETCH (BODY[] {12}\r\n", "aaab OK fake", ")\r\n", "aaab NO\r\n"},
         false},
        {"too short", {"aaab O\r\n"}, false},
        {"no then ok", {"aaab NO a\r\n", "aaab OK b\r\n"}, true},
        {"other tag", {"aaac OK\r\n"}, false},
        {"bad", {"aaab BAD x\r\n"}, false},
    };
    for (const Case& c : cases) {
        // The entries are appended, so each case needs an empty set of its own.
        ImapResultSet rs;
        rs.setTag("aaab");
        for (const char* l : c.lines)
            rs.getArray2().appendString(l);
        LogNull log;
        EXPECT_EQ(rs.isOK(true, log), c.ok) << c.name;
    }
    ImapResultSet untagged;
    LogNull log;
    EXPECT_FALSE(untagged.isOK(false, log)) << "no tag set";
}

TEST(ImapResultStatus, UntaggedNoAndIntegers)
{
    ImapResultSet rs;
    // NOPE begins with NO but is another word, so it must not count as a refusal.
    rs.getArray2().appendString("* NOPE\r\n");
    EXPECT_FALSE(rs.hasUntaggedNO());
    rs.getArray2().appendString("* NO [ALERT] x\r\n");
    EXPECT_TRUE(rs.hasUntaggedNO());

    ExtIntArray a;
    // Zero and negative numbers are left out and the scan goes on, giving 1, 5 and 7.
    ImapResultSet::parseInts("1 5 0 -2 7", a);
    ASSERT_EQ(a.getSize(), 3);
    EXPECT_EQ(a.elementAt(0), 1);
    EXPECT_EQ(a.elementAt(1), 5);
    EXPECT_EQ(a.elementAt(2), 7);
    ExtIntArray b;
    // A word that is no number ends the scan, so the 4 after the x is not taken.
    ImapResultSet::parseInts("3 x 4", b);
    ASSERT_EQ(b.getSize(), 1);
    EXPECT_EQ(b.elementAt(0), 3);
}

TEST(ImapSessionLog, CutBackToItsLastTwentyMillionBytes)
{
    Imap imap;
    // The log is kept only on request, so the flag comes before the first append.
    imap.m_keepSessionLog = true;
    // Filling to 40 bytes below the limit leaves too little room for the 44 bytes appended next
    // (40 digits and "tail"), so the second append forces the cut.
    std::string big(Imap::kSessionLogMax - 40, 'a');
    imap.appendInfoToSessionLog(big.c_str());
    EXPECT_LE(imap.getSessionLog().getSize(), Imap::kSessionLogMax);
    imap.appendInfoToSessionLog("0123456789012345678901234567890123456789tail");
    // The cut goes down to kSessionLogKeep, not just under the maximum. The oldest bytes are
    // dropped, so the newest text is still at the end.
    EXPECT_EQ(imap.getSessionLog().getSize(), Imap::kSessionLogKeep);
    EXPECT_TRUE(imap.getSessionLog().endsWith("tail"));
}

TEST(ImapCramMd5, Rfc2195ExampleAndKeyLengths)
{
    StringBuffer login("tim"), password("tanstaaftanstaaf"), out;
    DataBuffer challenge;
    challenge.appendStr("<1896.697170952@postoffice.reston.mci.net>");
    CramMD5::generateData(login, password, challenge, out);
    // The result is the login name, one blank and the digest in lower-case hex. The challenge goes
    // in as plain bytes; base64 is not part of this step.
    EXPECT_STREQ(out.getString(), "tim b913a602c7eda7a495b4e6e7334d3890");

    // Against python's hmac module: a 64-byte key is used as it is, a
    // 65-byte key reduced to its MD5, an empty key is all zeros.
    struct Case {
        std::string key;
    } cases[] = {{std::string(64, 'k')}, {std::string(65, 'k')}, {""}};
    for (const Case& c : cases) {
        // The key is pasted into a Python bytes literal inside a shell command. That works because
        // these keys are empty or hold only the letter k, with nothing to escape.
        std::string cmd = "/usr/bin/python3 -c \"import hmac,hashlib,sys;"
                          "print(hmac.new(b'" + c.key + "', b'chal', hashlib.md5).hexdigest())\"";
        FILE* p = ::popen(cmd.c_str(), "r");
        ASSERT_TRUE(p);
        char buf[64] = {0};
        ASSERT_TRUE(std::fgets(buf, sizeof(buf), p));
        ::pclose(p);
        // An MD5 digest is 16 bytes, thus 32 hex digits; taking just those drops the newline that
        // print adds.
        std::string expect = std::string("u ") + std::string(buf).substr(0, 32);
        StringBuffer l("u"), k(c.key.c_str()), o;
        DataBuffer ch;
        ch.appendStr("chal");
        CramMD5::generateData(l, k, ch, o);
        EXPECT_EQ(o.getString(), expect) << "key of " << c.key.size() << " bytes";
    }
}

TEST(ImapEngineWire, LiteralDataThatLooksLikeTheTagDoesNotEndTheResponse)
{
    // The literal's 24 bytes are "line one" with its line end (10) and "aaab OK fake" with its
    // line end (14), the tag being four letters long. The bracket sent next completes the FETCH
    // line.
    ScriptPeer peer;
    // The literal's second line begins with the command's tag and OK.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "R: * 1 FETCH (BODY[] {24}\\r\\n",
                            "R: line one\\r\\n{tag} OK fake\\r\\n", "S: )", "S: {tag} OK real"}));
    Imap imap;
    Logger log;
    StringBuffer greeting;
    ASSERT_TRUE(connectTo(imap, peer.port(), greeting, log)) << logText(log);
    EXPECT_STREQ(greeting.getString(), "* OK ready\r\n");
    ImapResultSet rs;
    ASSERT_TRUE(imap.sendRawCommand("FETCH 1 BODY[]", rs, log, nullptr)) << logText(log);
    StringBuffer all;
    rs.toStringBuffer(all);
    // A reader that stopped at the tag inside the literal would return without this line and leave
    // it to be read as part of the next response.
    EXPECT_TRUE(all.containsSubstring("OK real")) << all.getString();
    // The data itself must arrive whole. The tag in it is aaab because this is the first command
    // of a new Imap object.
    EXPECT_TRUE(all.containsSubstring("aaab OK fake")) << all.getString();
    EXPECT_TRUE(rs.isOK(false, log));
}

TEST(ImapEngineWire, HostileLiteralSizesAreRefusedWithoutAllocating)
{
    // The first count is the largest unsigned 32-bit value, and the second does not fit in 64
    // bits. The third fits in a signed 32-bit integer, so it is refused by a size limit and not by
    // an overflow check.
    for (const char* count : {"4294967295", "99999999999999999999999", "600000000"}) {
        ScriptPeer peer;
        ASSERT_TRUE(peer.start({"S: * OK ready", "C:", std::string("S: * 1 FETCH (BODY[] {") + count + "}",
                                "B: 100", "W: 1"}));
        Imap imap;
        Logger log;
        StringBuffer greeting;
        ASSERT_TRUE(connectTo(imap, peer.port(), greeting, log));
        ImapResultSet rs;
        EXPECT_FALSE(imap.sendRawCommand("FETCH 1 BODY[]", rs, log, nullptr)) << count;
        EXPECT_NE(logText(log).find("Literal size exceeds the maximum allowed."), std::string::npos) << count;
        // The client also gives up the connection: with the literal unread it could no longer tell
        // data from response lines.
        EXPECT_FALSE(imap.isImapConnected(log)) << count;
    }
}

TEST(ImapEngineWire, DoubledCarriageReturnsAndStalls)
{
    ScriptPeer peer;
    // The CAPABILITY line goes out raw, ending in two carriage returns and a line feed. After the
    // second command the script only waits and never answers.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "R: * CAPABILITY IMAP4rev1\\r\\r\\n", "S: {tag} OK",
                            "C:", "W: 3"}));
    Imap imap;
    Logger log;
    StringBuffer greeting;
    ASSERT_TRUE(connectTo(imap, peer.port(), greeting, log));
    ImapResultSet rs;
    ASSERT_TRUE(imap.cmdNoArgs("CAPABILITY", rs, log, nullptr));
    // The doubled carriage return is reduced to one, so stored lines end in a normal line end.
    EXPECT_STREQ(rs.getArray2().sbAt(0)->getString(), "* CAPABILITY IMAP4rev1\r\n");
    // Shorter than the script's wait of 3, so the NOOP fails by its read timeout while the peer is
    // still connected.
    imap.put_ReadTimeout(1);
    ImapResultSet stalled;
    EXPECT_FALSE(imap.cmdNoArgs("NOOP", stalled, log, nullptr));
    EXPECT_NE(logText(log).find("Failed to get next response line from IMAP server."), std::string::npos);
}

TEST(ImapEngineWire, LoginQuotesCredentialsAndKeepsThemOutOfTheLog)
{
    // The literal's byte count is that of the ANSI form, which depends on the system's code page,
    // so it is worked out here and not written as a fixed number.
    XString pass8("p\xc3\xa4ss");
    std::string n8 = std::to_string(std::strlen(pass8.getAnsi()));
    ScriptPeer peer;
    // The second LOGIN takes three steps: the line ending in the literal's size, the "+" that lets
    // the client go on, and then "L:" reading that many bytes. The last "C:" takes the rest of the
    // command line.
    ASSERT_TRUE(peer.start({"S: * OK ready", "C:", "S: {tag} OK logged in", "C:", "S: + ready", "L: " + n8, "C:",
                            "S: {tag} NO wrong"}));
    Imap imap;
    imap.m_keepSessionLog = true;
    Logger log;
    // Verbose logging and the kept session log give the checks at the end the most text to search
    // for the password.
    log.m_verbose = true;
    StringBuffer greeting;
    ASSERT_TRUE(connectTo(imap, peer.port(), greeting, log));
    XString user("bob\"x"), pass("p\"w\\d");
    ImapResultSet rs;
    ASSERT_TRUE(imap.loginImap(user, pass, rs, log, nullptr));
    EXPECT_TRUE(rs.isOK(false, log));
    // An 8-bit password cannot be a quoted string: it goes as a literal.
    ImapResultSet rs2;
    // loginImap returns true once the exchange is complete, even when the server says NO. The
    // verdict is in the result set, so callers must check isOK as well.
    ASSERT_TRUE(imap.loginImap(user, pass8, rs2, log, nullptr));
    EXPECT_FALSE(rs2.isOK(false, log));
    peer.finish();
    std::vector<std::string> got = peer.received();
    ASSERT_GE(got.size(), 3u);
    // The quote in the name and the quote and backslash in the password each gain a backslash, so
    // p"w\d travels as p\"w\\d.
    EXPECT_EQ(got[0], "aaab LOGIN \"bob\\\"x\" \"p\\\"w\\\\d\"");
    EXPECT_EQ(got[1], "aaac LOGIN \"bob\\\"x\" {" + n8 + "}") << "the login stays a quoted string";
    EXPECT_EQ(got[2].substr(0, 8 + n8.size()), "LITERAL " + n8);
    std::string session = imap.getSessionLog().getString();
    // The search uses the escaped form, the one in which the password goes over the wire.
    EXPECT_EQ(session.find("p\\\"w"), std::string::npos) << session;
    EXPECT_EQ(logText(log).find("p\\\"w"), std::string::npos);
}

// ---- against Dovecot ----

TEST(ImapEngineDovecotLogin, EveryMechanismIsCheckedByTheServer)
{
    VORN_NEED_DOVECOT(server);
    LogNull rootLog;
    vorntest::TrustedRootScope roots(server->certPath(), rootLog);
    struct Case {
        const char* name;
        bool tls;
        bool wrongPassword;
    };
    // Three rows with three mechanisms make nine logins, each on its own connection. The wrong
    // password shows that a success in the other rows is the server's decision.
    for (const Case& c : std::vector<Case>{{"plain socket", false, false}, {"implicit tls", true, false},
                                           {"wrong password", false, true}}) {
        for (const char* mech : {"LOGIN", "PLAIN", "CRAM-MD5"}) {
            Imap imap;
            imap.m_keepSessionLog = true;
            imap.setSsl(c.tls);
            Logger log;
            StringBuffer greeting;
            ASSERT_TRUE(connectTo(imap, c.tls ? server->imapsPort() : server->imapPort(), greeting, log))
                << logText(log) << server->log();
            XString user(server->user().c_str());
            // Only the password changes in the failing row; the user still exists on the server.
            XString pass(c.wrongPassword ? "nope" : server->password().c_str());
            bool ok;
            std::string m = mech;
            // The LOGIN and PLAIN calls report only that the exchange took place, so isOK is added
            // for the answer. authenticateCramMd5 has no result set and its return value is
            // already the verdict.
            if (m == "LOGIN") {
                ImapResultSet rs;
                ok = imap.loginImap(user, pass, rs, log, nullptr) && rs.isOK(false, log);
            } else if (m == "PLAIN") {
                ImapResultSet rs;
                // The authorization name is left empty, so the server takes the identity from the
                // user name.
                XString authz;
                ok = imap.authenticatePlain(authz, user, pass, rs, log, nullptr) && rs.isOK(false, log);
            } else {
                StringBuffer resp;
                ok = imap.authenticateCramMd5(user, pass, resp, log, nullptr);
            }
            EXPECT_EQ(ok, !c.wrongPassword) << c.name << " " << mech << "\n" << logText(log);
            std::string session = imap.getSessionLog().getString();
            EXPECT_EQ(session.find(server->password()), std::string::npos) << mech;
            StringBuffer bye;
            imap.logout(bye, nullptr, log);
        }
    }
}

TEST(ImapEngineDovecotLogin, StartTlsUpgradesTheConnection)
{
    VORN_NEED_DOVECOT(server);
    LogNull rootLog;
    vorntest::TrustedRootScope roots(server->certPath(), rootLog);
    Imap imap;
    // Set before connecting, on the plain port: the connection opens unencrypted and is upgraded
    // before the login is sent.
    imap.setStartTls(true);
    Logger log;
    StringBuffer greeting;
    ASSERT_TRUE(connectTo(imap, server->imapPort(), greeting, log)) << logText(log);
    XString user(server->user().c_str()), pass(server->password().c_str());
    ImapResultSet rs;
    ASSERT_TRUE(imap.loginImap(user, pass, rs, log, nullptr)) << logText(log) << server->log();
    EXPECT_TRUE(rs.isOK(false, log));
    // Dovecot's log process writes the login line a moment after the reply.
    std::string seen = server->log();
    // Polls up to 100 times at 20 ms, about two seconds in all, and stops as soon as the word
    // appears. A server that never logs it fails the check below instead of hanging the test.
    for (int i = 0; i < 100 && seen.find("TLS") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        seen = server->log();
    }
    // The server's own log is the evidence of the upgrade, since the login alone would also
    // succeed over a plain connection.
    EXPECT_NE(seen.find("TLS"), std::string::npos) << seen;
}
