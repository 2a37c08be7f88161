// What each hop of a redirect receives and what the call reports, against
// a scripted peer with two hosts (127.0.0.1 and 127.0.0.2), two ports and a
// port that answers https and http: too many redirects fail the call on
// every road, the client object reports the redirect of a call whose answer
// went into a response object, Proxy-Authorization, Authorization,
// Login/Password and cookies keep to their origin (scheme, host and port),
// no URL's password reaches the log, and a raw UTF-8 Location travels
// escaped.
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

enum Listener { kA, kB, kC, kT };

class RedirectHops : public FramingPeerSuite<RedirectHops> {
public:
    // A, and B on another port of the same host, C on another host, and T
    // on the same host answering https and http on one port.
    static std::vector<std::string> hosts() { return {"127.0.0.1", "127.0.0.1", "127.0.0.2", "tls:127.0.0.1"}; }

protected:
    // A target of from (A unless given) that answers with a redirect to
    // location, and the extra header fields.
    static std::string redirect(int code, const std::string& location, const std::string& mark,
                                const std::string& from = "", const std::string& fields = "")
    {
        std::string bytes = "HTTP/1.1 " + std::to_string(code) + " Moved\r\nLocation: " + location + "\r\n" +
                            fields + "Content-Length: 0\r\n\r\n";
        return (from.empty() ? s_peer->origin(kA) : from) + "/from?mark=" + mark + "&r=" + FramingPeer::hex(bytes);
    }

    // The two roads: a quick GET into a response object, and a POST of a
    // text body (PText). Each returns whether a response object came, and
    // gives its body.
    struct Road {
        const char* name;
        std::function<bool(Client&, const std::string&, std::string&)> call;
        bool run(Client& h, const std::string& url) const
        {
            std::string body;
            return call(h, url, body);
        }
    };
    static std::vector<Road> roads()
    {
        return {
            {"QuickGetObj",
             [](Client& h, const std::string& u, std::string& body) {
                 X x(u);
                 Resp r(h->QuickGetObj(x, nullptr));
                 if (r)
                     body = r.body();
                 return (bool)r;
             }},
            {"PText",
             [](Client& h, const std::string& u, std::string& body) {
                 X verb("POST"), x(u), text("payload"), cs("utf-8"), ct("text/plain");
                 Resp r(h->PText(verb, x, text, cs, ct, false, false, nullptr));
                 if (r)
                     body = r.body();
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
        {"QuickGetObj", [](Client& h, const std::string& u) { return roads()[0].run(h, u); }},
        {"PText", [](Client& h, const std::string& u) { return roads()[1].run(h, u); }},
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

// A change of scheme is a change of origin, on one port as on two: what
// the application set for the first origin does not follow an https hop to
// http nor an http hop to https, and an https hop that stays on its origin
// keeps it. Each hop travels over the scheme its URL names, never over a
// kept connection of the other one.
TEST_F(RedirectHops, SchemeChangesAreOriginChanges)
{
    struct Credentials {
        const char* name;
        const char* authorization;  // what the first hop's Authorization holds
        std::function<void(Client&)> set;
    } sets[] = {
        {"Login and Password", "Authorization: Basic YWxpY2U6c2VjcmV0",
         [](Client& h) {
             X login("alice"), pw("secret");
             h->put_Login(login);
             h->put_Password(pw);
             h->put_BasicAuth(true);
         }},
        {"an Authorization field", "Authorization: Bearer tok-2",
         [](Client& h) {
             X name("Authorization"), value("Bearer tok-2");
             h->SetRequestHeader(name, value);
         }},
    };
    struct Hop {
        const char* name;
        Listener from;
        bool fromTls;
        Listener to;  // where the redirect leads; kT with toTls on its https face
        bool toTls;
        bool relative;  // a Location without scheme and authority
        bool keeps;     // the credentials go along
    } hops[] = {
        {"https to http on the same port", kT, true, kT, false, false, false},
        {"https to http on another port", kT, true, kA, false, false, false},
        {"https to itself, relative", kT, true, kT, true, true, true},
        {"https to itself, absolute", kT, true, kT, true, false, true},
        {"http to https on the same port", kT, false, kT, true, false, false},
        {"http to https on another port", kA, false, kT, true, false, false},
    };
    int n = 0;
    for (const Road& road : roads()) {
        for (const Credentials& cred : sets) {
            for (const Hop& hop : hops) {
                SCOPED_TRACE(std::string(road.name) + " / " + cred.name + " / " + hop.name);
                Client h;
                cred.set(h);
                X pname("Proxy-Authorization"), pvalue("Basic cHJveHk6c2VjcmV0"), cname("Cookie"),
                    cvalue("session=s3cr3t");
                h->SetRequestHeader(pname, pvalue);
                h->SetRequestHeader(cname, cvalue);
                // A Secure cookie the https origin sets goes over TLS only.
                X jar("memory");
                h->put_CookieDir(jar);
                h->put_SaveCookies(true);
                h->put_SendCookies(true);
                const std::string mark = "s" + std::to_string(++n);
                const std::string path = "/to?mark=" + mark + "t&";
                const std::string target = s_peer->origin(hop.to, hop.toTls ? "https" : "http") + path;
                const std::string from = s_peer->origin(hop.from, hop.fromTls ? "https" : "http");
                std::string body;
                ASSERT_TRUE(road.call(h,
                                      redirect(307, hop.relative ? path : target, mark, from,
                                               hop.fromTls ? "Set-Cookie: jar=1; Secure; Path=/\r\n" : ""),
                                      body))
                    << h.err();
                EXPECT_EQ(body, "MARKER2");
                EXPECT_TRUE(h->get_WasRedirected());
                EXPECT_EQ(finalUrl(h), target);

                auto first = s_peer->waitFor("mark=" + mark + "&");
                auto next = s_peer->waitFor("mark=" + mark + "t&");
                ASSERT_EQ(first.size(), 1u);
                ASSERT_EQ(next.size(), 1u);
                EXPECT_EQ(first[0].tls, hop.fromTls);
                for (const char* field : {cred.authorization, "Proxy-Authorization: Basic cHJveHk6c2VjcmV0",
                                          "Cookie: session=s3cr3t"})
                    EXPECT_TRUE(first[0].has(field)) << field << "\n" << first[0].raw;
                EXPECT_EQ(next[0].listener, (int)hop.to);
                EXPECT_EQ(next[0].tls, hop.toTls) << "the hop went over the other scheme";
                EXPECT_EQ(next[0].has("\r\nAuthorization:"), hop.keeps) << next[0].raw;
                EXPECT_EQ(next[0].has("Proxy-Authorization:"), hop.keeps) << next[0].raw;
                EXPECT_EQ(next[0].has("session=s3cr3t"), hop.keeps) << next[0].raw;
                EXPECT_EQ(next[0].has("jar=1"), hop.fromTls && hop.toTls) << next[0].raw;
                EXPECT_EQ(h.err().find("no credentials are sent to it") == std::string::npos, hop.keeps);
                if (std::string(road.name) == "PText") {
                    EXPECT_EQ(next[0].body, "payload");
                }
            }
        }
    }
}

// Through an HTTP proxy (T, which ends the tunnels it opens at itself) a
// kept connection carries only what it was opened for: an https hop gets a
// tunnel of its own to its own origin, an http hop goes to the proxy in the
// clear, and a hop that stays on its origin takes the tunnel it has.
TEST_F(RedirectHops, ThroughAProxyEachOriginHasItsOwnTunnel)
{
    const std::string t = std::to_string(s_peer->port(kT));
    struct Hop {
        const char* name;
        std::string from;
        std::string to;       // empty: the relative Location "/to..."
        bool toTls;
        std::string connect;  // the CONNECT that opened the hop's connection, if any
    } hops[] = {
        {"http to https", s_peer->origin(kA), "https://127.0.0.1:" + t, true, "CONNECT 127.0.0.1:" + t},
        {"https to https on another host", "https://127.0.0.1:" + t, "https://127.0.0.2:" + t, true,
         "CONNECT 127.0.0.2:" + t},
        {"https to http", "https://127.0.0.1:" + t, s_peer->origin(kA), false, ""},
        {"https to itself", "https://127.0.0.1:" + t, "", true, "CONNECT 127.0.0.1:" + t},
    };
    // The request line of the CONNECT that opened the connection, if any.
    auto connectOf = [](int connection) {
        for (const FramingPeer::Request& r : s_peer->requests())
            if (r.connection == connection && r.line().rfind("CONNECT ", 0) == 0)
                return r.line().substr(0, r.line().rfind(' '));
        return std::string();
    };
    int n = 0;
    for (const Road& road : roads()) {
        for (const Hop& hop : hops) {
            SCOPED_TRACE(std::string(road.name) + " / " + hop.name);
            Client h;
            h.viaProxy(s_peer->port(kT));
            const std::string mark = "x" + std::to_string(++n);
            const std::string path = "/to?mark=" + mark + "t&";
            std::string body;
            ASSERT_TRUE(road.call(h, redirect(307, hop.to + path, mark, hop.from), body)) << h.err();
            EXPECT_EQ(body, "MARKER2");
            EXPECT_TRUE(h->get_WasRedirected());
            EXPECT_EQ(finalUrl(h), (hop.to.empty() ? hop.from : hop.to) + path);
            auto first = s_peer->waitFor("mark=" + mark + "&");
            auto next = s_peer->waitFor("mark=" + mark + "t&");
            ASSERT_EQ(first.size(), 1u);
            ASSERT_EQ(next.size(), 1u);
            EXPECT_EQ(next[0].tls, hop.toTls) << "the hop went over the other scheme";
            EXPECT_EQ(connectOf(next[0].connection), hop.connect) << next[0].raw;
            if (hop.to.empty()) {
                EXPECT_EQ(next[0].connection, first[0].connection) << "the tunnel of the origin is kept";
            }
            if (!hop.toTls) {
                EXPECT_NE(next[0].line().find(" " + hop.to + path + " "), std::string::npos) << next[0].line() << " on listener " << next[0].listener;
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
