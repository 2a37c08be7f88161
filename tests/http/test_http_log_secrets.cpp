// No credential the client sends reaches its logs: with VerboseLogging on,
// LastErrorText, the debug log file and the session log show Authorization,
// Proxy-Authorization and Cookie with their field name and scheme word and
// the rest "***", on the quick and the full road, in the request to a proxy
// and in the CONNECT of a tunnel, while the peer (tests/http/peers/
// framing_peer.py on 127.0.0.1, also standing in for the proxy) receives
// the real values. The schemes that need a checking server (Digest, NTLM,
// OAuth 1.0a, S3, the OAuth2 assertion) are in test_http_auth.cpp.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "FramingPeer.h"

namespace {

using namespace vorn_test;

enum Listener { kPlain, kTls };

class LogSecrets : public FramingPeerSuite<LogSecrets> {
public:
    static std::vector<std::string> hosts() { return {"127.0.0.1", "tls:127.0.0.1"}; }

protected:
    void SetUp() override
    {
        FramingPeerSuite<LogSecrets>::SetUp();
        m_dir = vorntest::makeTempDir("vorn-log-secrets");
    }
    void TearDown() override { vorntest::removeTree(m_dir); }

    // The quick road (QuickGetObj) and the full road (a POST of a text).
    struct Road {
        const char* name;
        std::function<bool(Client&, const std::string&)> run;
    };
    static std::vector<Road> roads()
    {
        return {
            {"QuickGetObj",
             [](Client& h, const std::string& u) {
                 X x(u);
                 Resp r(h->QuickGetObj(x, nullptr));
                 return (bool)r;
             }},
            {"PText",
             [](Client& h, const std::string& u) {
                 X verb("POST"), x(u), text("payload"), cs("utf-8"), ct("text/plain");
                 Resp r(h->PText(verb, x, text, cs, ct, false, false, nullptr));
                 return (bool)r;
             }},
        };
    }

    static void proxy(Client& h, Listener l, const char* method)
    {
        h.viaProxy(s_peer->port(l));
        X user("proxy"), pw("pr0xy-Pw4"), m(method);
        h->put_ProxyLogin(user);
        h->put_ProxyPassword(pw);
        h->put_ProxyAuthMethod(m);
    }

    std::string m_dir;
};

TEST_F(LogSecrets, CredentialFieldsAreMaskedInEveryLog)
{
    // A response that sets the cookie the jar then sends.
    const std::string setCookie = "HTTP/1.1 200 OK\r\nSet-Cookie: jar=j4r-v4lue; Path=/\r\nContent-Length: 2\r\n\r\nok";
    struct Case {
        const char* name;
        std::function<void(Client&, CallLogs&)> set;
        bool tunnel;                       // an https URL through the proxy's CONNECT
        std::vector<std::string> secrets;  // in no log, nor in base64
        std::vector<std::string> shown;    // in LastErrorText and the debug log
        bool sessionShows;                 // and in the session log (the header of the request)
        std::string sent;                  // what the peer receives
        bool connect;                      // in the CONNECT request
        bool succeeds;
    } cases[] = {
        {"Login and Password as Basic",
         [](Client& h, CallLogs&) {
             X login("alice"), pw("s3cr3t-Pw9");
             h->put_Login(login);
             h->put_Password(pw);
             h->put_BasicAuth(true);
         },
         false, {"s3cr3t-Pw9", "alice:s3cr3t-Pw9"}, {"Authorization: Basic ***"}, true,
         "Authorization: Basic " + base64Line("alice:s3cr3t-Pw9"), false, true},
        {"a Bearer Authorization field",
         [](Client& h, CallLogs&) {
             X name("Authorization"), value("Bearer tok-8d1f3e");
             h->SetRequestHeader(name, value);
         },
         false, {"tok-8d1f3e"}, {"Authorization: Bearer ***"}, true, "Authorization: Bearer tok-8d1f3e", false, true},
        {"a Cookie field",
         [](Client& h, CallLogs&) {
             X name("Cookie"), value("sid=c00k1e-77");
             h->SetRequestHeader(name, value);
         },
         false, {"c00k1e-77"}, {"Cookie: ***"}, true, "Cookie: sid=c00k1e-77", false, true},
        {"a cookie the jar kept",
         [&](Client& h, CallLogs& logs) {
             X jar("memory");
             h->put_CookieDir(jar);
             h->put_SaveCookies(true);
             h->put_SendCookies(true);
             logs.begin();
             X set(s_peer->origin(kPlain) + "/set?r=" + FramingPeer::hex(setCookie));
             Resp r(h->QuickGetObj(set, nullptr));
             ASSERT_TRUE(r) << h.err();
             // The answer that set it: its Set-Cookie and the stored cookie
             // are logged masked (the session log keeps what was received).
             for (const NamedLog& log : {logs.lastErrorText(), logs.debugLog()}) {
                 expectNoSecret(log, {"j4r-v4lue"});
                 expectShown(log, {"Set-Cookie: ***"});
             }
         },
         false, {"j4r-v4lue"}, {"Cookie: ***"}, true, "Cookie: jar=j4r-v4lue", false, true},
        {"Proxy-Authorization to a proxy that reads the request", [](Client& h, CallLogs&) { proxy(h, kPlain, "basic"); },
         false, {"pr0xy-Pw4", "proxy:pr0xy-Pw4"}, {"Proxy-Authorization: Basic ***"}, true,
         "Proxy-Authorization: Basic " + base64Line("proxy:pr0xy-Pw4"), false, true},
        {"Proxy-Authorization in the CONNECT of a tunnel", [](Client& h, CallLogs&) { proxy(h, kTls, "basic"); },
         true, {"pr0xy-Pw4", "proxy:pr0xy-Pw4"}, {"Proxy-Authorization: Basic ***"}, false,
         "Proxy-Authorization: Basic " + base64Line("proxy:pr0xy-Pw4"), true, true},
        // The proxy answers the NTLM Type 1 message without a challenge, so
        // the call fails after sending it.
        {"an NTLM Type 1 message in the CONNECT", [](Client& h, CallLogs&) { proxy(h, kTls, "ntlm"); },
         true, {"pr0xy-Pw4", "TlRMTVNTUAAB"}, {"Proxy-Authorization: NTLM ***"}, false,
         "Proxy-Authorization: NTLM TlRMTVNTUAAB", true, false},
    };
    int n = 0;
    for (const Road& road : roads()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(road.name) + " / " + c.name);
            std::string mark = "m" + std::to_string(++n);
            Client h;
            CallLogs logs(h, m_dir + "/" + mark);
            c.set(h, logs);
            std::string target = (c.tunnel ? s_peer->origin(kTls, "https") : s_peer->origin(kPlain)) +
                                 "/case?mark=" + mark + "&";
            logs.begin();
            bool ok = road.run(h, target);
            if (c.tunnel && tlsEngineMissing(h.err()))
                GTEST_SKIP() << "no TLS engine in this build";
            EXPECT_EQ(ok, c.succeeds) << h.err();
            for (const NamedLog& log : {logs.lastErrorText(), logs.debugLog()}) {
                expectNoSecret(log, c.secrets);
                expectShown(log, c.shown);
            }
            NamedLog session = logs.sessionLog();
            expectNoSecret(session, c.secrets);
            if (c.sessionShows)
                expectShown(session, c.shown);
            auto got = s_peer->waitFor(c.connect ? "CONNECT " : "mark=" + mark + "&");
            ASSERT_FALSE(got.empty());
            EXPECT_TRUE(got.back().has(c.sent)) << got.back().raw;
        }
    }
}

}  // namespace
