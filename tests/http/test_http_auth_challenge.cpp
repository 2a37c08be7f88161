// The WWW-Authenticate challenge parser (RFC 9110 11.2): the examples of
// RFC 2617, RFC 7616 and RFC 7235, several challenges in one field, quoted
// strings with escapes, token68; and the Digest answer built from a parsed
// challenge, checked by the recording peer, which parses the answer back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "RecordingLog.h"
#include "http/HttpAuthChallenge.h"
#include "http/HttpDigestMd5.h"

namespace {

using namespace vorn_test;

struct Expected {
    std::string scheme;
    std::string token68;
    std::vector<std::pair<std::string, std::string>> params;
};

TEST(AuthChallenge, ParsesTheRfcExamples)
{
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<Expected> challenges;
    } cases[] = {
        {"RFC 2617 3.5",
         "Digest realm=\"testrealm@host.com\", qop=\"auth,auth-int\", "
         "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
         true,
         {{"Digest",
           "",
           {{"realm", "testrealm@host.com"},
            {"qop", "auth,auth-int"},
            {"nonce", "dcd98b7102dd2f0e8b11d0f600bfb0c093"},
            {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"}}}}},
        {"RFC 7616 3.9.1, two challenges in one field",
         "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=SHA-256, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\", "
         "Digest realm=\"http-auth@example.org\", qop=\"auth, auth-int\", algorithm=MD5, "
         "nonce=\"7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v\", "
         "opaque=\"FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS\"",
         true,
         {{"Digest",
           "",
           {{"realm", "http-auth@example.org"},
            {"qop", "auth, auth-int"},
            {"algorithm", "SHA-256"},
            {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
            {"opaque", "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"}}},
          {"Digest",
           "",
           {{"realm", "http-auth@example.org"},
            {"qop", "auth, auth-int"},
            {"algorithm", "MD5"},
            {"nonce", "7ypf/xlj9XXwfDPEoM4URrv/xwf94BcCAzFZH4GiTo0v"},
            {"opaque", "FQhe/qaU925kfnzjCev0ciny7QMkPqMAFRtzCUYo5tdS"}}}}},
        {"RFC 7616 3.9.2, charset and userhash",
         "Digest realm=\"api@example.org\", qop=\"auth\", algorithm=SHA-512-256, "
         "nonce=\"5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK\", "
         "opaque=\"HRPCssKJSGjCrkzDg8OhwpzCiGPChXYjwrI2QmXDnsOS\", charset=UTF-8, userhash=true",
         true,
         {{"Digest",
           "",
           {{"realm", "api@example.org"},
            {"qop", "auth"},
            {"algorithm", "SHA-512-256"},
            {"nonce", "5TsQWLVdgBdmrQ0XsxbDODV+57QdFR34I9HAbC/RVvkK"},
            {"opaque", "HRPCssKJSGjCrkzDg8OhwpzCiGPChXYjwrI2QmXDnsOS"},
            {"charset", "UTF-8"},
            {"userhash", "true"}}}}},
        {"RFC 7235 4.1, a quoted pair and another scheme after",
         "Newauth realm=\"apps\", type=1, title=\"Login to \\\"apps\\\"\", Basic realm=\"simple\"",
         true,
         {{"Newauth", "", {{"realm", "apps"}, {"type", "1"}, {"title", "Login to \"apps\""}}},
          {"Basic", "", {{"realm", "simple"}}}}},
        {"schemes alone and a token68",
         "Negotiate, NTLM TlRMTVNTUAACAAAADAAMADAAAAA=, Bearer",
         true,
         {{"Negotiate", "", {}}, {"NTLM", "TlRMTVNTUAACAAAADAAMADAAAAA=", {}}, {"Bearer", "", {}}}},
        {"blanks around '=' and a backslash kept by its escape",
         "Digest realm = \"a\\\\b\" ,nonce=xyz,, qop=auth",
         true,
         {{"Digest", "", {{"realm", "a\\b"}, {"nonce", "xyz"}, {"qop", "auth"}}}}},
        {"an unclosed quote keeps what came before",
         "Basic realm=\"ok\", Digest realm=\"open", false, {{"Basic", "", {{"realm", "ok"}}}, {"Digest", "", {}}}},
        {"a CR inside a quoted string", "Digest realm=\"a\rb\", nonce=\"n\"", false, {{"Digest", "", {}}}},
        {"a NUL inside a quoted string", std::string("Digest nonce=\"x\0y\"", 18), false, {{"Digest", "", {}}}},
        {"no blank after the scheme", "Digest\"x\"", false, {{"Digest", "", {}}}},
        {"a value missing",
         "Digest realm=, nonce=\"n\"",
         false,
         {{"Digest", "realm=", {}}, {"nonce", "", {}}}},
        {"no scheme", "=\"x\"", false, {}},
        {"empty", "", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HttpAuthChallenge> got;
        LogNull log;
        EXPECT_EQ(HttpAuthChallenge::parse(c.text.data(), c.text.size(), got, log), c.ok);
        ASSERT_EQ(got.size(), c.challenges.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].m_scheme, c.challenges[i].scheme);
            EXPECT_EQ(got[i].m_token68, c.challenges[i].token68);
            EXPECT_EQ(got[i].m_params, c.challenges[i].params);
        }
    }
}

TEST(AuthChallenge, DigestAnswerPicksAndQuotes)
{
    struct Case {
        const char* name;
        const char* challenge;
        bool ok;
        const char* contains;
    } cases[] = {
        // SHA-256 is preferred over MD5 whatever the order (RFC 7616 3.7).
        {"MD5 then SHA-256", "Digest realm=\"r\", nonce=\"n\", algorithm=MD5, Digest realm=\"r2\", nonce=\"n\", "
                             "algorithm=SHA-256",
         true, "realm=\"r2\""},
        {"an unsupported algorithm passed over",
         "Digest realm=\"a\", nonce=\"n\", algorithm=SHA-512-256, Digest realm=\"b\", nonce=\"n\"", true,
         "realm=\"b\""},
        {"only an unsupported algorithm", "Digest realm=\"a\", nonce=\"n\", algorithm=SHA-512-256", false, nullptr},
        {"quotes and backslashes escaped again", "Digest realm=\"say \\\"hi\\\" \\\\o/\", nonce=\"n\"", true,
         "realm=\"say \\\"hi\\\" \\\\o/\""},
        {"after another scheme", "Basic realm=\"x\", Digest realm=\"d\", nonce=\"n\", opaque=\"o,p\"", true,
         "opaque=\"o,p\""},
        {"no Digest challenge", "Basic realm=\"x\"", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StringBuffer v;
        RecordingLog log;
        EXPECT_EQ(HttpDigestMd5::calculateResponseHdr("u\"ser", "p", "GET", "/x", c.challenge, v, log), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(log.has("E:Unsupported algorithm for HTTP digest authentication.") ||
                        log.has("E:No Digest challenge."));
            continue;
        }
        std::string text = v.getString();
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        EXPECT_NE(text.find("username=\"u\\\"ser\""), std::string::npos) << text;
        // The answer parses back, as a server would read it.
        std::vector<HttpAuthChallenge> back;
        LogNull quiet;
        ASSERT_TRUE(HttpAuthChallenge::parse(text.data(), text.size(), back, quiet)) << text;
        ASSERT_EQ(back.size(), 1u);
        StringBuffer user;
        EXPECT_TRUE(back[0].param("username", user));
        EXPECT_STREQ(user.getString(), "u\"ser");
    }
}

class DigestPeer : public RecordPeerSuite<DigestPeer> {};

TEST_F(DigestPeer, AnsweredFromOneFieldOfThreeChallenges)
{
    // The recording peer sends Newauth, Digest and Basic in one field, the
    // realm with quotes and a backslash, and checks the answer itself.
    for (const char* alg : {"MD5", "SHA-256", "MD5-sess"}) {
        SCOPED_TRACE(alg);
        Client h;
        X login("alice"), pw("wonder land");
        h->put_Login(login);
        h->put_Password(pw);
        std::string path = std::string("/digest?alg=") + alg;
        X u(peer().url(path));
        XString out;
        bool ok = h->QuickGetStr(u, out, nullptr);
        if (std::string(alg) == "MD5-sess") {
            // The peer computes the plain form only: a -sess answer is
            // refused, which shows the algorithm is the challenge's.
            EXPECT_EQ(h->get_LastStatus(), 401);
            continue;
        }
        ASSERT_TRUE(ok) << h.err();
        EXPECT_EQ(str(out), "digest ok");

        // The full road, the same.
        X ct("text/plain"), body("b");
        Resp r(h->PostJson2(u, ct, body, nullptr));
        ASSERT_TRUE(r) << h.err();
        EXPECT_EQ(r->get_StatusCode(), 200);
    }
}

}  // namespace
