// Credentials never follow a redirect out of the origin (scheme, host, port)
// the application asked for: Basic from Login and Password, the answers to
// Digest and NTLM challenges, an Authorization or Cookie field the
// application set itself, the OAuth 1.0a header. Checked on the quick, full
// and download roads against two recording peers (what the second one
// received, byte for byte), and through a proxy, whose own credentials keep
// going to it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResult.h"
#include "io/VornSysTime.h"

namespace {

using namespace vorn_test;

class RedirectCredentials : public RecordPeerSuite<RedirectCredentials, 2> {
protected:
    // The three roads, each asked for url; the final status, or -1 when
    // the exchange failed.
    struct Road {
        const char* name;
        std::function<int(Client&, const std::string&, const std::string&)> run;
    };
    static std::vector<Road> roads()
    {
        return {
            {"quick",
             [](Client& h, const std::string& u, const std::string&) {
                 X x(u);
                 XString out;
                 h->QuickGetStr(x, out, nullptr);
                 return h->get_LastStatus() ? h->get_LastStatus() : -1;
             }},
            {"full",
             [](Client& h, const std::string& u, const std::string&) {
                 X x(u), ct("text/plain"), body("payload");
                 Resp r(h->PostJson2(x, ct, body, nullptr));
                 return r ? r->get_StatusCode() : -1;
             }},
            {"download",
             [](Client& h, const std::string& u, const std::string& dir) {
                 X x(u), path(dir + "/out.bin");
                 h->Download(x, path, nullptr);
                 return h->get_LastStatus() ? h->get_LastStatus() : -1;
             }},
        };
    }

    // A 302 from A to the target URL.
    static std::string redirectTo(const std::string& target)
    {
        std::string enc;
        for (char c : target) {
            if (std::isalnum((unsigned char)c) || std::strchr("-._~/:", c)) {
                enc += c;
            } else {
                char b[4];
                std::snprintf(b, sizeof b, "%%%02X", (unsigned char)c);
                enc += b;
            }
        }
        return a()->url("/to?code=302&loc=" + enc);
    }

    static RecordPeer* a() { return &peer(0); }
    static RecordPeer* b() { return &peer(1); }
};

// What the application gives: each kind of credential, set on a client.
struct Credential {
    const char* name;
    std::function<void(Client&)> set;
    // A text the request to the first origin carries with it.
    const char* sign;
};

std::vector<Credential> credentials()
{
    return {
        {"Basic from Login and Password",
         [](Client& h) {
             X login("alice"), pw("secret");
             h->put_Login(login);
             h->put_Password(pw);
             h->put_BasicAuth(true);
         },
         "Authorization: Basic YWxpY2U6c2VjcmV0"},
        {"application Bearer token",
         [](Client& h) {
             X name("Authorization"), value("Bearer tok-123");
             h->SetRequestHeader(name, value);
         },
         "Authorization: Bearer tok-123"},
        {"application Cookie field",
         [](Client& h) {
             X name("Cookie"), value("session=s3cr3t");
             h->SetRequestHeader(name, value);
         },
         "Cookie: session=s3cr3t"},
        {"OAuth 1.0a",
         [](Client& h) {
             X key("dpf43f3p2l4k3l03"), secret("kd94hf93k423kf44");
             h->put_OAuth1(true);
             h->put_OAuthConsumerKey(key);
             h->put_OAuthConsumerSecret(secret);
         },
         "Authorization: OAuth "},
    };
}

TEST_F(RedirectCredentials, NothingForTheFirstOriginReachesAnother)
{
    // Other host and port, other port only, other host only (same port).
    struct Target {
        const char* name;
        RecordPeer* peer;
        const char* host;
    } targets[] = {
        {"localhost:B", b(), "localhost"}, {"127.0.0.1:B", b(), "127.0.0.1"}, {"localhost:A", a(), "localhost"}};
    int n = 0;
    for (const Road& road : roads()) {
        for (const Credential& cred : credentials()) {
            for (const Target& t : targets) {
                SCOPED_TRACE(std::string(road.name) + " / " + cred.name + " / " + t.name);
                std::string mark = "m" + std::to_string(++n);
                Client h;
                cred.set(h);
                ASSERT_EQ(road.run(h, redirectTo(t.peer->url("/echo?mark=" + mark, t.host)), m_dir), 200) << h.err();
                EXPECT_NE(h.err().find("no credentials are sent to it"), std::string::npos);
                auto got = t.peer->waitFor(" /echo?mark=" + mark);
                ASSERT_EQ(got.size(), 1u);
                EXPECT_FALSE(got[0].has("Authorization:")) << got[0].raw;
                EXPECT_FALSE(got[0].has("s3cr3t")) << got[0].raw;
                // The first request did carry it: the credential was set.
                auto first = a()->waitFor("/echo%3Fmark%3D" + mark + " HTTP/1.1");
                ASSERT_EQ(first.size(), 1u);
                EXPECT_TRUE(first[0].has(cred.sign)) << first[0].raw;
            }
        }
    }
}

TEST_F(RedirectCredentials, TheSameOriginKeepsThem)
{
    int n = 0;
    for (const Road& road : roads()) {
        for (const Credential& cred : credentials()) {
            SCOPED_TRACE(std::string(road.name) + " / " + cred.name);
            std::string mark = "same" + std::to_string(++n);
            Client h;
            cred.set(h);
            // A relative Location and an absolute one naming A again.
            for (const std::string& loc :
                 {std::string("/echo?mark=") + mark + "r", a()->url("/echo?mark=" + mark + "a")}) {
                ASSERT_EQ(road.run(h, redirectTo(loc), m_dir), 200) << h.err();
                auto got = a()->waitFor(" /echo?mark=" + mark + (loc[0] == '/' ? "r" : "a"));
                ASSERT_EQ(got.size(), 1u);
                EXPECT_TRUE(got[0].has(cred.sign)) << got[0].raw;
            }
        }
    }
}

TEST_F(RedirectCredentials, ChallengesOfAnotherOriginAreNotAnswered)
{
    // A redirect target that asks for credentials gets none: Digest, NTLM
    // and Basic challenges stand as the final answer.
    int n = 0;
    for (const Road& road : roads()) {
        for (const char* scheme : {"Digest", "NTLM", "Basic"}) {
            SCOPED_TRACE(std::string(road.name) + " / " + scheme);
            std::string mark = "ch" + std::to_string(++n);
            Client h;
            X login("alice"), pw("secret");
            h->put_Login(login);
            h->put_Password(pw);
            EXPECT_EQ(road.run(h, redirectTo(b()->url("/challenge?scheme=" + std::string(scheme) + "&mark=" + mark,
                                                      "localhost")),
                               m_dir),
                      401);
            auto got = b()->waitFor(" /challenge?scheme=" + std::string(scheme) + "&mark=" + mark);
            ASSERT_EQ(got.size(), 1u) << "the challenge was answered";
            EXPECT_FALSE(got[0].has("Authorization:"));
        }
    }
    // The same challenges at the first origin are answered (one more request).
    Client h;
    X login("alice"), pw("secret");
    h->put_Login(login);
    h->put_Password(pw);
    X u(redirectTo(a()->url("/challenge?scheme=Digest&mark=home")));
    XString out;
    EXPECT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    auto got = a()->waitFor(" /challenge?scheme=Digest&mark=home", 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[1].has("Authorization: Digest username=\"alice\""));
}

TEST_F(RedirectCredentials, UserInformationOfAnotherOriginIsIgnored)
{
    // A redirect naming user and password for another host changes nothing
    // the application set.
    Client h;
    X login("alice"), pw("secret");
    h->put_Login(login);
    h->put_Password(pw);
    std::string evil = "http://mallory:taken@localhost:" + std::to_string(b()->port()) + "/echo?mark=ui";
    X u(redirectTo(evil));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    XString now;
    h->get_Login(now);
    EXPECT_EQ(str(now), "alice");
    auto got = b()->waitFor(" /echo?mark=ui");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_FALSE(got[0].has("Authorization:"));
}

TEST_F(RedirectCredentials, ProxyCredentialsKeepGoingToTheProxy)
{
    // B is the proxy of both hosts: the first request carries the origin's
    // Basic and the proxy's Basic, the redirected one the proxy's only.
    Client h;
    h.viaProxy(b()->port());
    X login("alice"), pw("secret"), plogin("proxyuser"), ppw("proxypw"), basic("basic");
    h->put_Login(login);
    h->put_Password(pw);
    h->put_BasicAuth(true);
    h->put_ProxyLogin(plogin);
    h->put_ProxyPassword(ppw);
    h->put_ProxyAuthMethod(basic);
    X u("http://first.vorn-test/to?code=302&loc=http://second.vorn-test/echo?mark=px");
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    auto first = b()->waitFor(" http://first.vorn-test/to");
    auto second = b()->waitFor(" http://second.vorn-test/echo?mark=px");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    const std::string proxyAuth = "Proxy-Authorization: Basic cHJveHl1c2VyOnByb3h5cHc=";
    EXPECT_TRUE(first[0].has("Authorization: Basic YWxpY2U6c2VjcmV0")) << first[0].raw;
    EXPECT_TRUE(first[0].has(proxyAuth)) << first[0].raw;
    EXPECT_TRUE(second[0].has(proxyAuth)) << second[0].raw;
    EXPECT_FALSE(second[0].has("\r\nAuthorization:")) << second[0].raw;
}

TEST(RedirectCredentialRule, OriginIsSchemeHostAndPort)
{
    // The rule the builders read, including a scheme change, which the
    // recording peers (plain HTTP) cannot show.
    HttpControl control;
    EXPECT_TRUE(control.credentialsGoTo("anything", 1, true)) << "no call: no restriction";
    {
        CredentialOrigin origin(control, "Example.COM", 8080, false);
        struct Case {
            const char* host;
            int port;
            bool ssl;
            bool allowed;
        } cases[] = {{"example.com", 8080, false, true}, {"EXAMPLE.com", 8080, false, true},
                     {"example.com", 8080, true, false}, {"example.com", 80, false, false},
                     {"www.example.com", 8080, false, false}};
        for (const Case& c : cases)
            EXPECT_EQ(control.credentialsGoTo(c.host, c.port, c.ssl), c.allowed) << c.host << ":" << c.port << c.ssl;
        // A nested road keeps the outer origin.
        CredentialOrigin inner(control, "other", 1, true);
        EXPECT_TRUE(control.credentialsGoTo("example.com", 8080, false));
    }
    EXPECT_TRUE(control.credentialsGoTo("anything", 1, true));

    // The quick-road header for the same host and port over https after an
    // http origin carries no Authorization and leaves the Bearer field out.
    Client h;
    X login("alice"), pw("secret"), name("Authorization"), bearer("Bearer tok-9");
    h->put_Login(login);
    h->put_Password(pw);
    h->put_BasicAuth(true);
    HttpControl& hc = h->m_control;
    CredentialOrigin origin(hc, "example.com", 8443, false);
    for (bool ssl : {false, true}) {
        h->SetRequestHeader(name, bearer);
        StringBuffer header;
        HttpResult result;
        LogNull log;
        const char* url = ssl ? "https://example.com:8443/" : "http://example.com:8443/";
        ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest(url, "example.com", ssl, 8443, "GET", "/", nullptr, hc, *h,
                                                          "Digest username=\"alice\"", result, header, log, nullptr));
        std::string text = header.getString();
        SCOPED_TRACE(text);
        EXPECT_EQ(text.find("Authorization: Digest") != std::string::npos, !ssl);
        EXPECT_EQ(text.find("Bearer tok-9") != std::string::npos, !ssl);
        EXPECT_EQ(text.find("Authorization: Basic") != std::string::npos, false) << "the Digest value wins";

        // The full road's builder, the same way.
        HttpRequest req;
        req.setHeaderFieldUtf8("Authorization", "Bearer tok-9", false);
        StringBuffer start, target, fullHeader;
        ASSERT_TRUE(req.generateRequest(false, "example.com", 8443, ssl, nullptr, hc, *h, start, target, fullHeader,
                                        log, nullptr));
        std::string full = fullHeader.getString();
        EXPECT_EQ(full.find("Bearer tok-9") != std::string::npos, !ssl) << full;
        EXPECT_EQ(full.find("Authorization: Basic YWxpY2U6c2VjcmV0") != std::string::npos, !ssl) << full;
    }
}

}  // namespace
