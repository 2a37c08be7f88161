// Every HTTP road over TLS, each with every certificate case of TlsRoads.h:
// every verb of the quick, full and download roads against python's ssl
// module as the server (http_peer.py --tls), directly, through tinyproxy's
// CONNECT tunnel and through a SOCKS5 proxy; and redirects from a plain
// and from an HTTPS server into nginx presenting the case's certificate.
// Each connection negotiates a modern suite with a trusted server, or is
// refused for the case's reason (host name, expired, untrusted root) on
// every road, proxied or redirected alike.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "TlsRoads.h"
#include "tls/TlsSessionInfo.h"

namespace {

using namespace vorn_test;

// python's ssl module as an HTTPS server presenting the case's chain; the
// port or -1.
int startHttpsPeer(ServerProcess& s, const TlsRoadCert& c)
{
    if (!s.start(httpsPeerArgv(httpPeerScript(), c)))
        return -1;
    return s.readPortLine(10000);
}

// nginx over TLS with the case's files, serving www/page.txt.
bool startHttpsNginx(NginxServer& n, const TlsRoadCert& c)
{
    if (!n.start(nginxTlsLines(c), " ssl"))
        return false;
    writeFile(n.www() + "/page.txt", "page over tls\n");
    return true;
}

std::string httpsUrl(int port, const std::string& path)
{
    return "https://localhost:" + std::to_string(port) + path;
}

// One verb of the HTTP roads against the peer's /echo, which answers with
// the request it received: ok and the body, and the request line the
// answer must begin with (empty for HEAD, which has no body).
struct Verb {
    const char* name;
    const char* requestLine;
    std::function<bool(Client&, const std::string& url, const std::string& dir, std::string& body)> run;
};

bool fromResponse(ClsHttpResponse* r, std::string& body)
{
    Resp resp(r);
    if (!resp)
        return false;
    body = resp.body();
    return true;
}

const std::vector<Verb>& verbs()
{
    static const std::vector<Verb> v = {
        {"QuickGetStr", "GET /echo?v=1 ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X url(u + "?v=1");
             XString out;
             bool ok = h->QuickGetStr(url, out, nullptr);
             body = str(out);
             return ok;
         }},
        {"GetHead", "",
         [](Client& h, const std::string& u, const std::string&, std::string&) {
             X url(u);
             Resp r(h->GetHead(url, nullptr));
             return r && r->get_StatusCode() == 200;
         }},
        {"QuickPutStr", "PUT /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X url(u);
             XString out;
             bool ok = h->QuickPutStr(url, out, nullptr);
             body = str(out);
             return ok;
         }},
        {"QuickDeleteStr", "DELETE /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X url(u);
             XString out;
             bool ok = h->QuickDeleteStr(url, out, nullptr);
             body = str(out);
             return ok;
         }},
        {"PostJson", "POST /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X url(u), json("{\"a\":1}");
             return fromResponse(h->PostJson(url, json, nullptr), body);
         }},
        {"PTextPatch", "PATCH /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X verb("PATCH"), url(u), text("patched"), cs("utf-8"), ct("text/plain");
             return fromResponse(h->PText(verb, url, text, cs, ct, false, false, nullptr), body);
         }},
        {"PostUrlEncoded", "POST /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             X url(u), name("k"), value("v w");
             Request req;
             req->AddParam(name, value);
             return fromResponse(h->PostUrlEncoded(url, *req, nullptr), body);
         }},
        {"SynchronousRequestOptions", "OPTIONS /echo ",
         [](Client& h, const std::string& u, const std::string&, std::string& body) {
             // https://localhost:PORT/echo
             std::string rest = u.substr(std::string("https://localhost:").size());
             int port = std::stoi(rest);
             X verb("OPTIONS"), path("/echo"), host("localhost");
             Request req;
             req->put_HttpVerb(verb);
             req->put_Path(path);
             return fromResponse(h->SynchronousRequest(host, port, true, *req, nullptr), body);
         }},
        {"Download", "GET /echo?d=1 ",
         [](Client& h, const std::string& u, const std::string& dir, std::string& body) {
             X url(u + "?d=1"), path(dir + "/download.bin");
             bool ok = h->Download(url, path, nullptr);
             body = readText(dir + "/download.bin");
             return ok;
         }},
    };
    return v;
}

// How a client reaches the server: directly or through a proxy started for
// the test (null start: directly).
struct Way {
    const char* name;
    int (*start)(ServerProcess&);
    bool socks;
};

const Way kWays[] = {
    {"Direct", nullptr, false},
    {"TinyproxyConnect", startTinyproxy, false},
    {"DantedSocks5", startDanted, true},
};

// Starts the way's proxy: its port, 0 for the direct way, -1 (said on the
// output) when the proxy is not installed or did not start.
int startWay(const Way& w, ServerProcess& proxy)
{
    if (!w.start)
        return 0;
    int port = w.start(proxy);
    if (port <= 0) {
        std::cout << w.name << " is not installed or did not start; its road is not tried\n";
        return -1;
    }
    return port;
}

void useWay(Client& h, const Way& w, int proxyPort)
{
    if (!w.start)
        return;
    if (w.socks) {
        X host("127.0.0.1");
        h->put_SocksHostname(host);
        h->put_SocksPort(proxyPort);
        h->put_SocksVersion(5);
    }
    else {
        h.viaProxy(proxyPort);
    }
}

class HttpsRoads : public ::testing::Test {
protected:
    void SetUp() override
    {
        TlsSessionCache::clearAll();
        m_dir = makeTempDir("vorn-https-roads");
    }
    void TearDown() override
    {
        if (!m_dir.empty())
            removeTree(m_dir);
        TlsSessionCache::clearAll();
    }
    std::string m_dir;
};

}  // namespace

// Each verb on a connection of its own (the first of each case a full
// handshake, the later ones resuming its session, which checks the
// certificate again), directly and through each proxy.
TEST_F(HttpsRoads, EveryVerbDirectAndThroughProxies)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const Way& w : kWays) {
        SCOPED_TRACE(w.name);
        ServerProcess proxy;
        int proxyPort = startWay(w, proxy);
        if (proxyPort < 0)
            continue;
        for (const TlsRoadCert& c : tlsRoadCerts()) {
            SCOPED_TRACE(c.label());
            ServerProcess peer;
            int port = startHttpsPeer(peer, c);
            ASSERT_GT(port, 0) << peer.output();
            for (const Verb& v : verbs()) {
                SCOPED_TRACE(v.name);
                Client h;
                useWay(h, w, proxyPort);
                std::string body;
                TlsRoadOutcome o = outcomeOf(v.run(h, httpsUrl(port, "/echo"), m_dir, body), *h);
                expectTlsRoadOutcome(c, o);
                if (o.ok && !c.refusal) {
                    EXPECT_EQ(body.rfind(v.requestLine, 0), 0u) << body;
                }
            }
            // The peer saw a TLS connection for every verb of an accepted
            // case, none for a refused one.
            if (!c.refusal) {
                EXPECT_EQ(countRequests(peer), (int)verbs().size()) << peer.output();
            }
            else {
                EXPECT_EQ(countRequests(peer), 0) << peer.output();
            }
        }
        // The tunnel went through the proxy, to the host the URL named.
        if (w.start == startTinyproxy) {
            EXPECT_NE(proxy.output().find("CONNECT localhost:"), std::string::npos) << proxy.output();
        }
    }
}

// A redirect from a plain server and from an HTTPS one into nginx with the
// case's certificate: followed with a modern negotiation, or refused for
// the case's reason after the first hop succeeded.
TEST_F(HttpsRoads, RedirectsIntoEveryCertificate)
{
    VORN_TLS_ROAD_ROOTS(roots);
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    ServerProcess plain;
    int plainPort = startHttpPeer(plain);
    ASSERT_GT(plainPort, 0) << plain.output();
    ServerProcess secure;
    int securePort = startHttpsPeer(secure, tlsRoadCerts()[0]);
    ASSERT_GT(securePort, 0) << secure.output();
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        NginxServer target;
        ASSERT_TRUE(startHttpsNginx(target, c)) << target.process().output();
        std::string final = httpsUrl(target.port(), "/page.txt");
        struct From {
            const char* name;
            std::string url;
        } froms[] = {
            {"FromPlain", "http://127.0.0.1:" + std::to_string(plainPort) + "/status?code=302&loc=" +
                              percentEncoded(final)},
            {"FromHttps", httpsUrl(securePort, "/status?code=301&loc=" + percentEncoded(final))},
        };
        for (const From& f : froms) {
            SCOPED_TRACE(f.name);
            TlsSessionCache::clearAll();
            Client h;
            X url(f.url);
            XString out;
            TlsRoadOutcome o = outcomeOf(h->QuickGetStr(url, out, nullptr), *h);
            expectTlsRoadOutcome(c, o);
            if (o.ok) {
                EXPECT_EQ(str(out), "page over tls\n");
            }
        }
    }
}

// A server whose handshake signature is made by another key than its
// certificate's is refused directly and through each proxy, before any
// request.
TEST_F(HttpsRoads, ForgedHandshakeSignatureOnEveryWay)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const Way& w : kWays) {
        SCOPED_TRACE(w.name);
        ServerProcess proxy;
        int proxyPort = startWay(w, proxy);
        if (proxyPort < 0)
            continue;
        for (const TlsRoadForgery& f : tlsRoadForgeries()) {
            ServerProcess forger;
            int port = startTlsRoadForgery(forger, f);
            ASSERT_GT(port, 0) << forger.output();
            TlsSessionCache::clearAll();
            Client h;
            useWay(h, w, proxyPort);
            X url(httpsUrl(port, "/echo"));
            XString out;
            bool ok = h->QuickGetStr(url, out, nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*h), forger);
        }
    }
}
