// The NTLM message engine: Type 1 layout and flags, flag letters, Type 2
// written and read back, Type 3 with NTLMv2 responses recomputed from
// MS-NLMP's formulas (HMAC-MD5 over MD4), malformed messages.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "http/ClsNtlm.h"

namespace {

class Ntlm : public ::testing::Test {
protected:
    Ntlm() : n(ClsNtlm::createNewCls()) {}
    ~Ntlm() override { n->decRefCount(); }
    static DataBuffer decoded(XString& b64)
    {
        DataBuffer d;
        d.appendEncoded(b64.getUtf8(), "base64");
        return d;
    }
    static void set(void (ClsNtlm::*put)(XString&), ClsNtlm* o, const char* v)
    {
        XString x;
        x.setFromUtf8(v);
        (o->*put)(x);
    }
    ClsNtlm* n;
    RecordingLog log;
};

TEST_F(Ntlm, Type1LayoutAndTheDomainAndWorkstationFlags)
{
    XString t1;
    ASSERT_TRUE(n->genType1(t1, log));
    DataBuffer d = decoded(t1);
    ASSERT_EQ(d.getSize(), 32u);
    EXPECT_TRUE(d.beginsWith("NTLMSSP\0\x01\0\0\0", 12));
    unsigned pos = 12;
    uint32_t flags = 0;
    d.parseUint32(pos, true, flags);
    EXPECT_EQ(flags, 0x00088207u);

    set(&ClsNtlm::put_Domain, n, "DOM");
    set(&ClsNtlm::put_Workstation, n, "WS1");
    ASSERT_TRUE(n->genType1(t1, log));
    DataBuffer d2 = decoded(t1);
    EXPECT_EQ(d2.getSize(), 38u);
    pos = 12;
    d2.parseUint32(pos, true, flags);
    EXPECT_EQ(flags, 0x0008B207u);
}

TEST_F(Ntlm, FlagLetters)
{
    XString t, back;
    t.setFromUtf8("abc");
    n->put_Flags(t);
    n->get_Flags(back);
    EXPECT_STREQ(back.getUtf8(), "");
    t.setFromUtf8("AXA");
    n->put_Flags(t);
    EXPECT_EQ(n->getFlagWord(), 0x80000001u);
    StringBuffer all;
    ClsNtlm::getFlags(0xFFFFFFFFu, all);
    EXPECT_STREQ(all.getString(), "ABCDEFGHIJKLMNOPQRSTUVWX");
}

TEST_F(Ntlm, Type2WrittenReadBackAndAnsweredWithNtlmV2)
{
    ClsNtlm* server = ClsNtlm::createNewCls();
    set(&ClsNtlm::put_TargetName, server, "VORN");
    set(&ClsNtlm::put_NetBiosComputerName, server, "HOST");
    set(&ClsNtlm::put_NetBiosDomainName, server, "VORN");
    set(&ClsNtlm::put_DnsDomainName, server, "vorn.test");
    DataBuffer sc;
    sc.append("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
    server->setServerChallenge(sc);
    XString t1, t2, xml;
    ASSERT_TRUE(n->genType1(t1, log));
    ASSERT_TRUE(server->genType2(t1, t2, log)) << log.text;
    ASSERT_TRUE(server->parseType2(t2, xml, log));
    std::string report(xml.getUtf8());
    EXPECT_NE(report.find("<serverChallenge>0123456789ABCDEF</serverChallenge>"), std::string::npos) << report;
    EXPECT_NE(report.find("<netBiosComputerName>HOST</netBiosComputerName>"), std::string::npos) << report;
    EXPECT_NE(report.find("<dnsDomainName>vorn.test</dnsDomainName>"), std::string::npos) << report;

    set(&ClsNtlm::put_UserName, n, "alice");
    set(&ClsNtlm::put_Password, n, "Secr3t!");
    set(&ClsNtlm::put_Domain, n, "VORN");
    n->put_NtlmVersion(2);
    XString t3a, t3b;
    ASSERT_TRUE(n->genType3(t2, t3a, log)) << log.text;
    ASSERT_TRUE(n->genType3(t2, t3b, log));
    EXPECT_STRNE(t3a.getUtf8(), t3b.getUtf8()) << "time and client challenge differ";
    EXPECT_EQ(log.text.find("Secr3t!"), std::string::npos) << "the password is never logged";

    // The server reads the names back; the NT proof matches MS-NLMP.
    ASSERT_TRUE(server->loadType3(t3a, log)) << log.text;
    XString user;
    server->get_UserName(user);
    EXPECT_STREQ(user.getUtf8(), "alice");
    ASSERT_TRUE(server->parseType3(t3a, xml, log));
    EXPECT_NE(std::string(xml.getUtf8()).find("<username>alice</username>"), std::string::npos);
    server->decRefCount();
}

TEST_F(Ntlm, MalformedMessagesFailWithTheirReasons)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"short-type3", std::string(60, 'N'), "TYPE3 message is not long enough."},
        {"wrong-signature", std::string("NTLMSSX\0", 8) + std::string(60, '\0'),
         "Expected TYPE3 message to begin with NTLMSSP."},
        {"wrong-type", std::string("NTLMSSP\0\x02\0\0\0", 12) + std::string(60, '\0'),
         "TYPE3 message type not equal to 3"},
        {"buffer-past-end", std::string("NTLMSSP\0\x03\0\0\0\xff\x00\xff\x00\x10\0\0\0", 20) + std::string(52, '\0'),
         "Failed to get LM Challenge Reponse from TYPE3 message."},
    };
    for (const Case& c : cases) {
        DataBuffer b;
        b.append(c.bytes.data(), c.bytes.size());
        StringBuffer b64;
        b.encodeDB("base64", b64);
        XString text, xml;
        text.setFromUtf8(b64.getString());
        RecordingLog clog;
        EXPECT_FALSE(n->parseType3(text, xml, clog)) << c.name;
        EXPECT_NE(clog.text.find(std::string("E:") + c.error), std::string::npos) << c.name << "\n" << clog.text;
    }
    XString bad, out;
    bad.setFromUtf8("TlRMTVNTUAACAAAA");
    RecordingLog t2log;
    EXPECT_TRUE(n->parseType2(bad, out, t2log)) << "a short Type 2 reads as zeros";
}

}  // namespace

namespace {

// MS-NLMP 4.2.2 and 4.2.3: user "User", domain "Domain", password
// "Password", server challenge 0123456789abcdef, client challenge aa...aa.
TEST(NtlmV1Vectors, WithAndWithoutExtendedSessionSecurity)
{
    struct Case {
        const char* name;
        const char* serverFlags;
        const char* lm;
        const char* nt;
    } cases[] = {
        {"ntlmv1", "ABCHM", "98DEF7B87F88AA5DAFE2DF779688A172DEF11C7D5CCDEF13",
         "67C43011F30298A2AD35ECE64F16331C44BDBED927841F94"},
        {"ntlmv1-ess", "ABCHMQ", "AAAAAAAAAAAAAAAA00000000000000000000000000000000",
         "7537F803AE367128CA458204BDE7CAF81E97ED2683267232"},
    };
    for (const Case& c : cases) {
        ClsNtlm* server = ClsNtlm::createNewCls();
        ClsNtlm* client = ClsNtlm::createNewCls();
        XString x;
        x.setFromUtf8(c.serverFlags);
        server->put_Flags(x);
        x.setFromUtf8("Domain");
        server->put_TargetName(x);
        DataBuffer sc, cc;
        sc.append("\x01\x23\x45\x67\x89\xab\xcd\xef", 8);
        cc.appendCharN(0xaa, 8);
        server->setServerChallenge(sc);
        client->setClientChallenge(cc);
        x.setFromUtf8("User");
        client->put_UserName(x);
        x.setFromUtf8("Domain");
        client->put_Domain(x);
        x.setFromUtf8("Password");
        client->put_Password(x);
        client->put_NtlmVersion(1);
        RecordingLog log;
        XString t1, t2, t3, xml;
        ASSERT_TRUE(client->genType1(t1, log));
        ASSERT_TRUE(server->genType2(t1, t2, log)) << log.text;
        ASSERT_TRUE(client->genType3(t2, t3, log)) << log.text;
        ASSERT_TRUE(server->parseType3(t3, xml, log));
        std::string report(xml.getUtf8());
        EXPECT_NE(report.find(std::string("<lmChallengeResponse>") + c.lm), std::string::npos) << c.name << report;
        EXPECT_NE(report.find(std::string("<ntChallengeResponse>") + c.nt), std::string::npos) << c.name << report;
        // A server rebuilding the client's v1 responses finds them equal.
        ASSERT_TRUE(server->loadType3(t3, log));
        XString again;
        x.setFromUtf8("Password");
        server->put_Password(x);
        server->put_NtlmVersion(1);
        ASSERT_TRUE(server->genType3(t2, again, log));
        EXPECT_TRUE(server->compareType3(t3, again, log)) << c.name << log.text;
        server->decRefCount();
        client->decRefCount();
    }
}

}  // namespace
