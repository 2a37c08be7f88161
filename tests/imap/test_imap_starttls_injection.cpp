// IMAP STARTTLS against a hostile scripted server that sends its tagged OK
// and a forged completion of the next command in one write, then speaks
// real TLS: the forged line must never pass for the answer to LOGIN
// (CVE-2011-0411). The connect fails, no command (no LOGIN above all)
// follows STARTTLS, and the log says why; a clean OK is the control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImapTestSupport.h"
#include "core/XString.h"
#include "imap/ClsImap.h"

using vorn_test::ClsRef;
using vorn_test::ScriptPeer;
using vorn_test::lastError;

namespace {

// Greeting, STARTTLS (tag aaab) answered by goAhead, then over TLS the
// LOGIN (tag aaac) and a LOGOUT.
std::vector<std::string> transcript(const std::string& goAhead)
{
    return {"S: * OK IMAP4rev1 ready",
            "C:",
            "R: " + goAhead,
            "T:",
            "C:",
            "S: {tag} OK LOGIN completed",
            "C:",
            "S: * BYE",
            "S: {tag} OK LOGOUT completed"};
}

struct Outcome {
    bool connected;
    bool loggedIn;
    std::string log;
    std::vector<std::string> lines;
};

Outcome run(const std::string& goAhead)
{
    Outcome o{false, false, "", {}};
    ScriptPeer peer;
    if (!peer.start(transcript(goAhead), true))
        return o;
    ClsRef<ClsImap> imap;
    imap->put_StartTls(true);
    imap->put_RequireSslCertVerify(false);
    imap->put_Port(peer.port());
    imap->put_ReadTimeout(3);
    XString host("127.0.0.1"), user("user"), pw("tls-only-secret");
    o.connected = imap->Connect(host, nullptr);
    o.log = lastError(imap.p);
    if (o.connected) {
        o.loggedIn = imap->Login(user, pw, nullptr);
        imap->Logout(nullptr);
    }
    imap->Disconnect(nullptr);
    peer.finish();
    o.lines = peer.received();
    return o;
}

}  // namespace

TEST(ImapStartTlsInjection, ForgedCompletionBehindTheOkEndsTheSession)
{
    Outcome o = run("{tag} OK Begin TLS negotiation now\\r\\naaac OK LOGIN completed\\r\\n");
    EXPECT_FALSE(o.connected);
    EXPECT_FALSE(o.loggedIn);
    ASSERT_FALSE(o.lines.empty());
    EXPECT_EQ(o.lines.back(), "aaab STARTTLS");
    for (const std::string& l : o.lines)
        EXPECT_EQ(l.find("LOGIN"), std::string::npos) << l;
    EXPECT_NE(o.log.find("Data arrived before TLS started"), std::string::npos) << o.log;
}

TEST(ImapStartTlsInjection, CleanOkRunsOverTls)
{
    Outcome o = run("{tag} OK Begin TLS negotiation now\\r\\n");
    EXPECT_TRUE(o.connected) << o.log;
    EXPECT_TRUE(o.loggedIn);
    ASSERT_GE(o.lines.size(), 2u);
    EXPECT_EQ(o.lines[0], "aaab STARTTLS");
    EXPECT_EQ(o.lines[1].compare(0, 11, "aaac LOGIN "), 0) << o.lines[1];
}
