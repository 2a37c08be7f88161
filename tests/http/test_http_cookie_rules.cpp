// Cookies as a client keeps and sends them (RFC 6265, with the Secure,
// prefix and control-byte rules of RFC 6265bis), over the wire: made-up
// hosts resolve to 127.0.0.1, where the recording peer listens over HTTP
// and HTTPS, answers with the Set-Cookie fields a test names and records
// the Cookie field of every request. The http-state suite's parser tests
// are replayed through it, and a table of the forms that matter goes over
// the quick road, the full road and both after a redirect.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "VornTestSupport.h"
#include "net/DnsCache.h"

namespace {

using namespace vorn_test;

class CookieWire : public RecordPeerSuite<CookieWire> {
public:
    static std::vector<std::string> peerArgs()
    {
        s_certDir = makeTempDir("vorn-cookie-tls");
        runCommand("cd '" + s_certDir +
                   "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -out c.pem -days 2 "
                   "-subj /CN=a.test 2>/dev/null");
        return {"--tls", s_certDir + "/c.pem", s_certDir + "/k.pem", "--http-state",
                std::string(VORN_TEST_DATA_DIR) + "/http/http-state"};
    }
    static void SetUpTestSuite()
    {
        RecordPeerSuite<CookieWire>::SetUpTestSuite();
        // Every made-up host is the loopback, through the resolver's cache.
        DnsCache::m_dnsCachingEnabled = true;
        DnsCache::m_timeToLiveMs = 0;
    }
    static void TearDownTestSuite()
    {
        DnsCache::dnsCacheClear();
        DnsCache::m_dnsCachingEnabled = false;
        RecordPeerSuite<CookieWire>::TearDownTestSuite();
        removeTree(s_certDir);
    }

protected:
    void SetUp() override
    {
        RecordPeerSuite<CookieWire>::SetUp();
        if (!IsSkipped() && peer().tlsPort() <= 0)
            GTEST_SKIP() << "the peer's TLS listener did not start";
    }

    static int portOf(bool tls) { return tls ? peer().tlsPort() : peer().port(); }
    // A URL of host on the peer; the host resolves to 127.0.0.1.
    static std::string url(bool tls, const std::string& host, const std::string& pathAndQuery)
    {
        DnsCache::dnsCacheInsert(host.c_str(), "127.0.0.1");
        return std::string(tls ? "https://" : "http://") + host + ":" + std::to_string(portOf(tls)) + pathAndQuery;
    }
    // A client keeping cookies in memory (or dir), trusting the peer's
    // certificate.
    static void prepare(Client& h, const std::string& dir = "memory")
    {
        X d(dir);
        h->put_CookieDir(d);
        h->put_RequireSslCertVerify(false);
        h->m_control.MaxUrlLen = 1000000;
    }
    static std::string mark()
    {
        static int n = 0;
        return "m" + std::to_string(++n);
    }
    // The Cookie field the peer got with the request whose line holds
    // needle; "<no request>" when none came.
    static std::string cookieOf(const std::string& needle)
    {
        auto got = peer().waitFor(needle);
        return got.empty() ? "<no request>" : got.back().field("Cookie");
    }

    static inline std::string s_certDir;
};

// ---- the forms and their RFC readings, on every road ----

enum Road { kQuick, kFull, kQuickRedirected, kFullRedirected };
const char* const kRoadNames[] = {"quick", "full", "quick after a redirect", "full after a redirect"};

struct SetStep {
    bool tls;
    const char* host;
    const char* path;
    std::vector<std::string> cookies;
};

struct Check {
    bool tls;
    const char* host;
    const char* path;
    std::string cookie;  // the whole Cookie field the request carries
};

struct Case {
    const char* name;
    std::vector<SetStep> sets;
    std::vector<Check> checks;
};

class CookieTable : public CookieWire {
protected:
    // One request on a road: directly, or by way of a 302 from hop.test.
    bool request(Client& h, Road road, bool tls, const std::string& host, const std::string& pathAndQuery)
    {
        std::string target = url(tls, host, pathAndQuery);
        bool redirected = road == kQuickRedirected || road == kFullRedirected;
        std::string first = redirected ? url(false, "hop.test", "/to?loc=" + percentEncoded(target)) : target;
        if (road == kQuick || road == kQuickRedirected) {
            X u(first);
            XString out;
            return h->QuickGetStr(u, out, nullptr);
        }
        Request req;
        X path(redirected ? "/to?loc=" + percentEncoded(target) : pathAndQuery);
        req->put_Path(path);
        X domain(redirected ? "hop.test" : host);
        Resp r(h->SynchronousRequest(domain, portOf(redirected ? false : tls), redirected ? false : tls, *req, nullptr));
        return r && r->get_StatusCode() == 200;
    }

    // A case whose every step is plain http runs once more over https,
    // where no Secure rule applies and the same fields are sent.
    void run(const Case& c)
    {
        bool plain = true;
        for (const SetStep& s : c.sets)
            plain = plain && !s.tls;
        for (const Check& k : c.checks)
            plain = plain && !k.tls;
        runOn(c, false);
        if (plain)
            runOn(c, true);
    }

    void runOn(const Case& c, bool allTls)
    {
        for (Road road : {kQuick, kFull, kQuickRedirected, kFullRedirected}) {
            SCOPED_TRACE(std::string(c.name) + " on the " + kRoadNames[road] + " road" + (allTls ? " over https" : ""));
            Client h;
            prepare(h);
            for (const SetStep& s : c.sets) {
                std::string q = std::string(s.path) + "?";
                for (const std::string& v : s.cookies)
                    q += "c=" + percentEncoded(v) + "&";
                request(h, road, s.tls || allTls, s.host, q);
            }
            for (const Check& k : c.checks) {
                std::string m = mark();
                bool tls = k.tls || allTls;
                EXPECT_TRUE(request(h, road, tls, k.host, std::string(k.path) + "?mark=" + m)) << h.err();
                EXPECT_EQ(cookieOf("?mark=" + m + " "), k.cookie) << (tls ? "https://" : "http://") << k.host << k.path;
            }
        }
    }
};

TEST_F(CookieTable, WhichCookiesAreKeptAndSent)
{
    const Case cases[] = {
        // RFC 6265 5.2.5: the attribute's name makes it Secure.
        {"secure_with_a_value",
         {{true, "a.test", "/", {"sv=1; Secure=no", "sw=1; Secure=", "sx=1; Secure =x"}}},
         {{false, "a.test", "/", ""}, {true, "a.test", "/", "sv=1; sw=1; sx=1"}}},
        // 5.3 step 5: a public suffix is no Domain; step 6: a Domain that
        // does not cover the host (quoted, with a port, another site's).
        {"public_suffix_and_foreign_domains",
         {{false, "a.test", "/",
           {"tl=1; Domain=test", "gh=1; Domain=github.io", "fd=1; Domain=b.test", "qd=1; Domain=\"a.test\"",
            "pd=1; Domain=a.test:80", "own=1; Domain=a.test", "ho=1"}}},
         {{false, "a.test", "/", "own=1; ho=1"},
          {false, "sub.a.test", "/", "own=1"},
          {false, "b.test", "/", ""},
          {false, "c.test", "/", ""}}},
        {"a_public_suffix_host_keeps_its_own",
         {{false, "test", "/", {"me=1; Domain=test"}}},
         {{false, "test", "/", "me=1"}, {false, "a.test", "/", ""}}},
        {"siblings_share_the_parent_domain_only",
         {{false, "a.site.test", "/", {"par=1; Domain=site.test", "own=2"}}},
         {{false, "b.site.test", "/", "par=1"}, {false, "site.test", "/", "par=1"}, {false, "a.site.test", "/", "par=1; own=2"}}},
        // RFC 6265bis 4.1.3, in any letter case.
        {"name_prefixes",
         {{true, "a.test", "/",
           {"__Secure-a=1", "__Secure-b=2; Secure", "__secure-c=3", "__Host-d=4; Secure; Path=/",
            "__Host-e=5; Secure; Path=/; Domain=a.test", "__Host-f=6; Secure", "__Host-g=7; Path=/",
            "__HOST-h=8; Secure; Path=/x", "__host-i=9; Secure; Path=/"}}},
         {{true, "a.test", "/", "__Secure-b=2; __Host-d=4; __host-i=9"},
          {true, "sub.a.test", "/", ""},
          {false, "a.test", "/", ""}}},
        // RFC 6265bis 5.7: a plain origin sets no Secure cookie, and does
        // not replace, delete or shadow one.
        {"secure_origin",
         {{false, "a.test", "/", {"sc=1; Secure"}},
          {true, "a.test", "/", {"ov=secure; Secure", "sh=secure; Secure; Path=/", "del=1; Secure"}},
          {false, "a.test", "/", {"ov=plain", "sh=plain; Path=/deep", "del=x; Max-Age=0", "fresh=1"}}},
         {{true, "a.test", "/deep", "ov=secure; sh=secure; del=1; fresh=1"}, {false, "a.test", "/deep", "fresh=1"}}},
        {"https_then_http_on_subdomain",
         {{true, "a.test", "/", {"dm=secure; Secure; Domain=a.test"}}, {false, "sub.a.test", "/", {"dm=plain"}}},
         {{true, "sub.a.test", "/", "dm=secure"}}},
        // RFC 6265 5.4: every matching cookie, longer paths first; 5.1.4:
        // the default path, on every road; a Path not beginning with '/'.
        {"paths",
         {{false, "a.test", "/", {"n=root; Path=/", "n=deep; Path=/a"}},
          {false, "a.test", "/dir/page", {"dp=1", "rel=1; Path=foo", "q=1; Path=/dir/page?x"}}},
         {{false, "a.test", "/a/x", "n=deep; n=root"},
          {false, "a.test", "/dir/x", "dp=1; rel=1; n=root"},
          {false, "a.test", "/dir", "dp=1; rel=1; n=root"},
          {false, "a.test", "/director", "n=root"},
          {false, "a.test", "/other", "n=root"}}},
        // 5.2.2: Max-Age is "-" or a digit, then digits; zero or less
        // expires; a huge one is a far future; it wins over Expires.
        {"max_age",
         {{false, "a.test", "/",
           {"m1=1; Max-Age=+0", "m2=1; Max-Age=0x", "m3=1; Max-Age=", "m4=1; Max-Age=0.5", "m5=1; Max-Age=2147483648",
            "m6=1; Max-Age=4294967296", "m7=1; Max-Age=99999999999999999999", "m8=1; Max-Age=0", "m9=1; Max-Age=-1",
            "ma=1; Max-Age=100; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
            "mb=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0"}}},
         {{false, "a.test", "/", "m1=1; m2=1; m3=1; m4=1; m5=1; m6=1; m7=1; ma=1"}}},
        // 5.1.1: the forms it reads (a past one expires the cookie), and
        // the ones it does not (the cookie stays, as a session cookie).
        {"expires_dates",
         {{false, "a.test", "/",
           {"y69=1; Expires=Tue, 01-Jan-69 00:00:00 GMT", "y70=1; Expires=Thu, 01-Jan-70 00:00:01 GMT",
            "asc=1; Expires=Thu Apr 18 22:50:12 2007 GMT", "short=1; Expires=15 Apr 21:01:22 2017",
            "feb30=1; Expires=Mon, 30 Feb 2009 00:00:00 GMT", "h24=1; Expires=Wed, 01 Jan 2020 24:00:00 GMT",
            "s60=1; Expires=Wed, 01 Jan 2020 23:59:60 GMT", "iso=1; Expires=2020-01-01T00:00:00Z",
            "y1600=1; Expires=Sat, 01 Jan 1600 00:00:00 GMT", "rfc850=1; Expires=Sunday, 06-Nov-94 08:49:37 GMT",
            "future=1; Expires=Sun, 06 Nov 2094 08:49:37 GMT"}}},
         {{false, "a.test", "/", "y69=1; feb30=1; h24=1; s60=1; iso=1; y1600=1; future=1"}}},
        // RFC 6265bis 5.6 step 1: a control byte other than HTAB sets no cookie.
        {"control_bytes",
         {{false, "a.test", "/", {"c1=1\x01x"}},
          {false, "a.test", "/", {"c2=1\x1bx"}},
          {false, "a.test", "/", {"c3=1\x7fx"}},
          {false, "a.test", "/", {"tab=a\tb", "ok=1"}}},
         {{false, "a.test", "/", "tab=a\tb; ok=1"}}},
        // 5.2: the pair ends at the first ';', quotes or not.
        {"quotes",
         {{false, "a.test", "/", {"q1=\"a;b=c\"", "q2=\"x; Domain=b.test; y=\"", "q3=\"v w\""}}},
         {{false, "a.test", "/", "q1=\"a; q3=\"v w\""}, {false, "b.test", "/", ""}}},
        // 5.2 steps 2 and 5: no '=', or an empty name, sets no cookie;
        // names and values are sent as they came.
        {"names_and_empty_names",
         {{false, "a.test", "/",
           {"a=b", "=", "=x", "nameless", "@a=bar", "!a=bar", "foo bar=baz", "$Version=1", "<t>=5", "x=", "e=a=b"}}},
         {{false, "a.test", "/", "a=b; @a=bar; !a=bar; foo bar=baz; $Version=1; <t>=5; x=; e=a=b"}}},
        // A cookie's name and value together hold at most 4096 bytes.
        {"size",
         {{false, "a.test", "/",
           {"b=" + std::string(4094, 'v'), "c=" + std::string(4096, 'v'), "e=" + std::string(4095, 'v'), "d=1"}}},
         {{false, "a.test", "/", "b=" + std::string(4094, 'v') + "; e=" + std::string(4095, 'v') + "; d=1"}}},
    };
    for (const Case& c : cases)
        run(c);
}

// ---- bounds ----

std::string floodField(int from, int to)
{
    std::string out;
    for (int i = from; i < to; ++i)
        out += (out.empty() ? "" : "; ") + std::string("f") + std::to_string(i) + "=" + std::to_string(i);
    return out;
}

bool fileExists(const std::string& path)
{
    return std::ifstream(path).good();
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

TEST_F(CookieWire, AFloodOfSetCookieFieldsIsBounded)
{
    // One answer with 3000 Set-Cookie fields: the site's store keeps the
    // last 180, says so once, and is read and written once for the answer
    // (the work per field does not grow with the store).
    Client h;
    prepare(h);
    X u(url(false, "flood.test", "/setcookie?n=3000"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    std::string log = h.err();
    EXPECT_EQ(count(log, "maxCookiesPerSite: 180"), 1u) << log.substr(0, 4000);
    EXPECT_EQ(count(log, "saveCookies:"), 1u);
    std::string m = mark();
    X check(url(false, "flood.test", "/x?mark=" + m));
    ASSERT_TRUE(h->QuickGetStr(check, out, nullptr)) << h.err();
    EXPECT_EQ(cookieOf("?mark=" + m + " "), floodField(2820, 3000));
}

TEST_F(CookieWire, TheStoresOfADirectoryOrTheMemoryTableHoldAtMost3000)
{
    // Seventeen sites (s0-mem.test ...) of 180 cookies each: the seventeenth gets the 120
    // that the bound in all leaves, and its answer says why; the others
    // keep theirs. In memory and in a directory alike, also for a new
    // object over that directory, which counts what the files hold.
    for (const std::string& dir : {std::string("memory"), m_dir}) {
        SCOPED_TRACE(dir);
        Client h;
        prepare(h, dir);
        XString out;
        for (int site = 0; site < 17; ++site) {
            X u(url(false, "s" + std::to_string(site) + (dir == "memory" ? "-mem.test" : "-dir.test"),
                    "/setcookie?n=180"));
            ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
            EXPECT_EQ(count(h.err(), "maxCookiesInAll: 3000"), site == 16 ? 1u : 0u) << site;
        }
        std::string suffix = dir == "memory" ? "-mem.test" : "-dir.test";
        for (int site : {0, 15, 16}) {
            std::string m = mark();
            X check(url(false, "s" + std::to_string(site) + suffix, "/x?mark=" + m));
            ASSERT_TRUE(h->QuickGetStr(check, out, nullptr)) << h.err();
            EXPECT_EQ(cookieOf("?mark=" + m + " "), floodField(0, site == 16 ? 120 : 180)) << site;
        }
        if (dir == "memory")
            continue;
        Client fresh;
        prepare(fresh, dir);
        X more(url(false, "s17-dir.test", "/setcookie?n=1"));
        ASSERT_TRUE(fresh->QuickGetStr(more, out, nullptr)) << fresh.err();
        EXPECT_EQ(count(fresh.err(), "maxCookiesInAll: 3000"), 1u);
        EXPECT_EQ(readText(dir + "/s17-dir_test.xml").find("<f0>"), std::string::npos);
    }
}

// ---- the stores of sites, across objects ----

TEST_F(CookieWire, EachSiteHasItsStoreAndANewObjectReadsIt)
{
    const struct {
        const char* host;
        std::vector<std::string> cookies;
    } setters[] = {
        {"x.github.io", {"gx=1", "foo bar=baz", "@a=1", "<t>=5", "we*ird[1]=v%al", "\xe6\x98\xa5=\xe8\x8a\x82",
                         "eq=a=b", "q=\"v w\""}},
        {"y.github.io", {"gy=2"}},
        {"a.test", {"at=1; Domain=a.test", "ah=2; Path=/p"}},
        {"127.0.0.1", {"ip=1"}},
    };
    const struct {
        const char* host;
        const char* path;
        const char* cookie;
    } checks[] = {
        {"x.github.io", "/", "gx=1; foo bar=baz; @a=1; <t>=5; we*ird[1]=v%al; \xe6\x98\xa5=\xe8\x8a\x82; eq=a=b; "
                             "q=\"v w\""},
        {"y.github.io", "/", "gy=2"},
        {"github.io", "/", ""},
        {"a.test", "/p/x", "ah=2; at=1"},
        {"sub.a.test", "/p/x", "at=1"},
        {"127.0.0.1", "/", "ip=1"},
    };
    const char* files[] = {"x_github_io.xml", "y_github_io.xml", "a_test.xml", "127_0_0_1.xml"};
    auto sendsWhatWasSet = [&](Client& h) {
        for (const auto& c : checks) {
            SCOPED_TRACE(c.host);
            std::string m = mark();
            X u(url(false, c.host, std::string(c.path) + "?mark=" + m));
            XString out;
            ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
            EXPECT_EQ(cookieOf("?mark=" + m + " "), c.cookie);
        }
    };
    for (const std::string& dir : {m_dir, std::string("memory")}) {
        SCOPED_TRACE(dir);
        Client old;
        prepare(old, dir);
        for (const auto& s : setters) {
            std::string q = "/setcookie?";
            for (const std::string& v : s.cookies)
                q += "c=" + percentEncoded(v) + "&";
            X u(url(false, s.host, q));
            XString out;
            ASSERT_TRUE(old->QuickGetStr(u, out, nullptr)) << old.err();
        }
        Client fresh;
        prepare(fresh, dir);
        for (const char* f : files) {
            SCOPED_TRACE(f);
            X domain(std::string(f).substr(0, std::string(f).size() - 4));
            XString xml;
            // The cookie XML of a site: from the file, or carried from the
            // old object's table into the new one's.
            if (dir == "memory") {
                std::string host = std::string(f) == "127_0_0_1.xml" ? "127.0.0.1"
                                   : std::string(f) == "a_test.xml"  ? "a.test"
                                   : std::string(f) == "x_github_io.xml" ? "x.github.io"
                                                                         : "y.github.io";
                X h(host);
                ASSERT_TRUE(old->GetCookieXml(h, xml)) << old.err();
                EXPECT_TRUE(fresh->SetCookieXml(h, xml)) << fresh.err();
            } else {
                EXPECT_TRUE(fileExists(dir + "/" + f));
            }
        }
        EXPECT_FALSE(fileExists(dir + "/github_io.xml"));
        sendsWhatWasSet(fresh);

        // A cookie placed in one site's store goes to no other site, nor
        // to that one when it names another.
        X x("x.github.io");
        X planted("<cookies><cookie key=\"y.github.io,/,planted\" v=\"0\"><planted>1</planted></cookie>"
                  "<cookie key=\".github.io,/,wide\" v=\"0\"><wide>1</wide></cookie></cookies>");
        ASSERT_TRUE(fresh->SetCookieXml(x, planted)) << fresh.err();
        for (const char* host : {"x.github.io", "y.github.io"}) {
            std::string m = mark();
            X u(url(false, host, "/?mark=" + m));
            XString out;
            ASSERT_TRUE(fresh->QuickGetStr(u, out, nullptr)) << fresh.err();
            EXPECT_EQ(cookieOf("?mark=" + m + " "), std::string(host) == "y.github.io" ? "gy=2" : "") << host;
        }

        // A document whose cookie would make two cookie-pairs, or carry a
        // line break, is refused, and the site's store stays as it was.
        X a("a.test");
        const char* const refused[] = {
            "<cookies><cookie key=\"a.test,/,xv\" v=\"0\"><xv>1; xw=2</xv></cookie></cookies>",
            "<cookies><cookie key=\"a.test,/,xv\" v=\"0\"><nv name64=\"eHY=\">MQ0KWC1Jbmo6IDE=</nv></cookie></cookies>",
        };
        for (const char* doc : refused) {
            X x(doc);
            EXPECT_FALSE(fresh->SetCookieXml(a, x)) << doc;
            EXPECT_NE(fresh.err().find("no one name=value pair"), std::string::npos) << fresh.err();
        }
        std::string m = mark();
        X u(url(false, "a.test", "/?mark=" + m));
        XString out;
        ASSERT_TRUE(fresh->QuickGetStr(u, out, nullptr)) << fresh.err();
        EXPECT_EQ(cookieOf("?mark=" + m + " "), "at=1");

        // Such a cookie in a file written by hand fails the request: it is
        // not sent rather than sending "xv=1; xw=2".
        if (dir != "memory") {
            std::ofstream(dir + "/a_test.xml", std::ios::trunc) << refused[0];
            size_t before = peer().requests().size();
            m = mark();
            X v(url(false, "a.test", "/?mark=" + m));
            EXPECT_FALSE(fresh->QuickGetStr(v, out, nullptr));
            EXPECT_NE(fresh.err().find("no one name=value pair"), std::string::npos) << fresh.err();
            EXPECT_EQ(peer().requests().size(), before);
        }
    }
}

// ---- the http-state parser tests, replayed ----

// Tests whose Cookie field here differs from the expected file, each with
// its reason.
const struct {
    const char* name;
    const char* cookie;
    const char* reason;
} kDifferences[] = {
    {"0028", "",
     "the expected file holds the test's own Set-Cookie lines, not a Cookie field: neither field sets a "
     "cookie (no '=')"},
    {"disabled-chromium0022", "<no request>",
     "a NUL byte in a header field: the response is refused as a whole, so nothing is stored and the "
     "redirect is not followed"},
    {"disabled-path0029", "",
     "the request path is compared as sent (f%6Fo), not percent-decoded, as in path0028"},
};

std::vector<std::string> httpStateNames()
{
    std::vector<std::string> names;
    std::string dir = std::string(VORN_TEST_DATA_DIR) + "/http/http-state";
    if (DIR* d = ::opendir(dir.c_str())) {
        while (struct dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, "-test") == 0)
                names.push_back(n.substr(0, n.size() - 5));
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string expectedCookie(const std::string& name)
{
    std::string text = readText(std::string(VORN_TEST_DATA_DIR) + "/http/http-state/" + name + "-expected");
    if (text.rfind("Cookie: ", 0) != 0)
        return "";
    return text.substr(8, text.find('\n') - 8);
}

TEST_F(CookieWire, HttpStateParserTests)
{
    std::vector<std::string> names = httpStateNames();
    ASSERT_EQ(names.size(), 222u);
    // The suite's hosts, and those its redirects name.
    for (const char* host : {"home.example.org", "sibling.example.org", "subdomain.home.example.org",
                             "hoMe.eXaMplE.org", "sibling.home.example.org"})
        url(false, host, "/");
    for (Road road : {kQuick, kFull}) {
        for (const std::string& name : names) {
            SCOPED_TRACE(name + " on the " + kRoadNames[road] + " road");
            Client h;
            prepare(h);
            size_t before = peer().requestsFor("-result").size();
            bool ok;
            if (road == kQuick) {
                X u(url(false, "home.example.org", "/cookie-parser?" + name));
                XString out;
                ok = h->QuickGetStr(u, out, nullptr);
            } else {
                Request req;
                X path("/cookie-parser?" + name);
                req->put_Path(path);
                X domain("home.example.org");
                Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
                ok = r && r->get_StatusCode() == 200;
            }
            // The result request: the redirect's target, on this host or
            // another of the suite's.
            std::string got = "<no request>";
            if (ok) {
                auto results = peer().waitFor("-result", before + 1);
                if (results.size() > before && results.back().line().find("?" + name + " ") != std::string::npos)
                    got = results.back().field("Cookie");
            }
            std::string want = expectedCookie(name);
            bool expectedToDiffer = false;
            for (const auto& d : kDifferences) {
                if (name == d.name) {
                    want = d.cookie;
                    expectedToDiffer = true;
                    SCOPED_TRACE(d.reason);
                }
            }
            EXPECT_EQ(got, want) << (expectedToDiffer ? "(a named difference)" : "") << h.err();
        }
    }
}

}  // namespace
