// What each hop of a redirect receives and what the call reports, against
// a scripted peer with two hosts (127.0.0.1 and 127.0.0.2) and two ports:
// too many redirects fail the call on every road, the client object
// reports the redirect of a call whose answer went into a response object,
// a Proxy-Authorization field keeps to its origin, no URL's password
// reaches the log, and a raw UTF-8 Location travels escaped.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "FramingPeer.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"

namespace {

using namespace vorn_test;

class RedirectHops : public FramingPeerSuite<RedirectHops> {
public:
    // A, and B on another port of the same host, and C on another host.
    static std::vector<std::string> hosts() { return {"127.0.0.1", "127.0.0.1", "127.0.0.2"}; }

protected:
    // A target of A that answers with a redirect to location.
    static std::string redirect(int code, const std::string& location, const std::string& mark)
    {
        std::string bytes = "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location +
                            "\r\nContent-Length: 0\r\n\r\n";
        return s_peer->origin(0) + "/from?mark=" + mark + "&r=" + FramingPeer::hex(bytes);
    }

    // The two roads: a quick GET into a response object, and a POST of a
    // text body (PText). Each returns whether a response object came.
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

    static std::string finalUrl(Client& h)
    {
        XString u;
        h->get_FinalRedirectUrl(u);
        return str(u);
    }
};

TEST_F(RedirectHops, TooManyRedirectsFailTheCall)
{
    struct Loop {
        const char* name;
        const char* query;
    } loops[] = {
        {"a 307 loop", "chain=100000&code=307"},
        {"a chain of 50", "chain=50&code=302"},
    };
    for (const Road& road : roads()) {
        for (const Loop& l : loops) {
            SCOPED_TRACE(std::string(road.name) + " / " + l.name);
            Client h;
            EXPECT_FALSE(road.run(h, s_peer->origin(0) + "/loop?" + l.query));
            std::string log = h.err();
            EXPECT_NE(log.find("Too many redirects"), std::string::npos) << log;
            // The quick road follows 16, the request roads 9.
            EXPECT_NE(log.find(std::string(road.name) == "PText" ? "maxRedirects: 9" : "maxRedirects: 16"),
                      std::string::npos)
                << log;
        }
        // Within the limit the call succeeds, and the client reports where
        // it ended.
        SCOPED_TRACE(road.name);
        Client h;
        ASSERT_TRUE(road.run(h, s_peer->origin(0) + "/short?chain=3&code=302")) << h.err();
        EXPECT_TRUE(h->get_WasRedirected());
        EXPECT_EQ(finalUrl(h), s_peer->origin(0) + "/short?chain=0&code=302");
        // A call that is not redirected clears the report.
        ASSERT_TRUE(road.run(h, s_peer->origin(0) + "/plain")) << h.err();
        EXPECT_FALSE(h->get_WasRedirected());
        EXPECT_EQ(finalUrl(h), "");
    }
}

TEST_F(RedirectHops, FinalRedirectUrlOnEveryRoad)
{
    const std::string target = s_peer->origin(2) + "/landed?x=1";
    struct Call {
        const char* name;
        std::function<bool(Client&, const std::string&)> run;
    } calls[] = {
        {"QuickGetStr",
         [](Client& h, const std::string& u) {
             X x(u);
             XString out;
             return h->QuickGetStr(x, out, nullptr) && str(out) == "MARKER2";
         }},
        {"QuickGetObj", roads()[0].run},
        {"PText", roads()[1].run},
        {"SynchronousRequest",
         [](Client& h, const std::string& u) {
             Request req;
             X path(u.substr(u.find("/from"))), domain("127.0.0.1");
             req->put_Path(path);
             Resp r(h->SynchronousRequest(domain, s_peer->port(0), false, *req, nullptr));
             return r && r.body() == "MARKER2";
         }},
        {"PostJson",
         [](Client& h, const std::string& u) {
             X x(u), json("{}");
             Resp r(h->PostJson(x, json, nullptr));
             return r && r.body() == "MARKER2";
         }},
    };
    for (const auto& c : calls) {
        for (bool background : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (background ? " in the background" : ""));
            Client h;
            h->put_UseBgThread(background);
            bool ok = c.run(h, redirect(302, target, "final"));
            if (background) {
                ASSERT_TRUE(waitBg(h));
                ok = h->get_BgTaskSuccess();
            }
            EXPECT_TRUE(ok) << h.err() << bgErr(h);
            EXPECT_TRUE(h->get_WasRedirected());
            EXPECT_EQ(finalUrl(h), target);
        }
    }
}

TEST_F(RedirectHops, ProxyAuthorizationKeepsToItsOrigin)
{
    struct Hop {
        const char* name;
        int listener;   // where the redirect leads
        bool receives;  // the field goes along
    } hops[] = {
        {"the same origin", 0, true},
        {"another port", 1, false},
        {"another host", 2, false},
    };
    int n = 0;
    for (const Road& road : roads()) {
        for (const Hop& hop : hops) {
            SCOPED_TRACE(std::string(road.name) + " to " + hop.name);
            Client h;
            X name("Proxy-Authorization"), value("Basic cHJveHk6c2VjcmV0"), auth("Authorization"),
                bearer("Bearer tok-1");
            h->SetRequestHeader(name, value);
            h->SetRequestHeader(auth, bearer);
            std::string mark = "p" + std::to_string(++n);
            ASSERT_TRUE(road.run(h, redirect(307, s_peer->origin(hop.listener) + "/to?mark=" + mark + "t&", mark)))
                << h.err();
            auto first = s_peer->waitFor("mark=" + mark + "&");
            auto next = s_peer->waitFor("mark=" + mark + "t&");
            ASSERT_EQ(first.size(), 1u);
            ASSERT_EQ(next.size(), 1u);
            EXPECT_TRUE(first[0].has("Proxy-Authorization: Basic cHJveHk6c2VjcmV0"));
            EXPECT_EQ(next[0].listener, hop.listener);
            EXPECT_EQ(next[0].has("Proxy-Authorization"), hop.receives) << next[0].raw;
            EXPECT_EQ(next[0].has("Authorization: Bearer"), hop.receives) << next[0].raw;
            // 307 resends the body.
            if (std::string(road.name) == "PText") {
                EXPECT_EQ(next[0].body, "payload");
            }
        }
    }
}

TEST_F(RedirectHops, NoPasswordOfAUrlInTheLog)
{
    for (const Road& road : roads()) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (verbose ? " verbose" : ""));
            Client h;
            h->put_VerboseLogging(verbose);
            std::string to = "http://mallory:urlsecret@127.0.0.2:" + std::to_string(s_peer->port(2)) + "/x";
            road.run(h, redirect(302, to, verbose ? "pw2" : "pw1"));
            std::string log = h.err();
            EXPECT_EQ(log.find("urlsecret"), std::string::npos) << log;
            EXPECT_NE(log.find("mallory:***@127.0.0.2"), std::string::npos) << log;
            // A URL the application gives with a password is logged the same way.
            Client g;
            X u("http://alice:appsecret@127.0.0.1:" + std::to_string(s_peer->port(0)) + "/plain");
            XString out;
            g->put_VerboseLogging(verbose);
            g->QuickGetStr(u, out, nullptr);
            EXPECT_EQ(g.err().find("appsecret"), std::string::npos) << g.err();
        }
    }
}

TEST_F(RedirectHops, RawBytesOfALocationAreEscaped)
{
    struct Target {
        const char* location;
        const char* requestLine;
    } targets[] = {
        {"/caf\xC3\xA9?q=\xC3\xBC", "GET /caf%C3%A9?q=%C3%BC HTTP/1.1"},
        {"/a b|c{d}", "GET /a%20b%7Cc%7Bd%7D HTTP/1.1"},
        {"/already%20escaped", "GET /already%20escaped HTTP/1.1"},
    };
    int n = 0;
    for (const Target& t : targets) {
        SCOPED_TRACE(t.location);
        Client h;
        std::string mark = "u" + std::to_string(++n);
        // The peer's recorder finds the hop by a mark that follows the path.
        std::string loc = std::string(t.location) + (std::strchr(t.location, '?') ? "&" : "?") + "mark=" + mark + "t&";
        X u(redirect(302, loc, mark));
        XString out;
        ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
        auto hop = s_peer->waitFor("mark=" + mark + "t&");
        ASSERT_EQ(hop.size(), 1u);
        std::string expected = t.requestLine;
        expected.insert(expected.rfind(" HTTP/1.1"), (std::strchr(t.location, '?') ? "&" : "?") + std::string("mark=") +
                                                         mark + "t&");
        EXPECT_EQ(hop[0].line(), expected);
    }
}

// https://host/ and https://host:443/ are one origin, as http://host/ and
// http://host:80/ are; the scheme, the host and any other port make another.
TEST(RedirectOrigin, DefaultPortsAreTheSameOrigin)
{
    struct Case {
        const char* host;
        int port;
        bool ssl;
        const char* otherHost;
        int otherPort;
        bool otherSsl;
        bool same;
    } cases[] = {
        {"example.com", 0, true, "example.com", 443, true, true},
        {"example.com", 443, true, "EXAMPLE.com", 0, true, true},
        {"example.com", 0, false, "example.com", 80, false, true},
        {"example.com", 80, false, "example.com", 0, false, true},
        {"example.com", 443, true, "example.com", 443, false, false},
        {"example.com", 0, false, "example.com", 8080, false, false},
        {"example.com", 0, false, "localhost", 0, false, false},
    };
    for (const Case& c : cases) {
        HttpControl control;
        CredentialOrigin origin(control, c.host, c.port, c.ssl);
        EXPECT_EQ(control.credentialsGoTo(c.otherHost, c.otherPort, c.otherSsl), c.same)
            << c.host << ":" << c.port << (c.ssl ? " tls" : "") << " -> " << c.otherHost << ":" << c.otherPort;
    }
}

}  // namespace
