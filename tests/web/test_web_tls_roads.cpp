// The web tools' TLS roads with every certificate case of TlsRoads.h: the
// crawler over an HTTPS site (robots.txt read from the site it crawls),
// RSS and Atom feeds fetched over HTTPS, each from nginx presenting the
// case's chain, and the upload client posting to python's ssl module
// (tests/http/peers/http_peer.py --tls, which answers its Expect:
// 100-continue). A trusted server gives a modern negotiation and the page,
// feed or upload; any other is refused for the case's reason.
#include <gtest/gtest.h>

#include <string>

#include "../http/HttpTestSupport.h"
#include "TlsRoads.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/XString.h"
#include "tls/TlsSessionInfo.h"
#include "web/ClsAtom.h"
#include "web/ClsRss.h"
#include "web/ClsSpider.h"
#include "web/ClsUpload.h"

using namespace vorn_test;

namespace {

struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

void writeText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

const char kRss[] =
    "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>tls feed</title>"
    "<item><title>first</title></item></channel></rss>\n";
const char kAtom[] =
    "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>tls atom</title>"
    "<entry><title>one</title></entry></feed>\n";

// nginx over TLS with the case's files and a small site: a page that
// links to another and to a part robots.txt disallows, and two feeds.
bool startSite(NginxServer& n, const TlsRoadCert& c)
{
    if (!n.start(nginxTlsLines(c), " ssl"))
        return false;
    std::string www = n.www();
    vorntest::runCommand("mkdir -p '" + www + "/private'");
    writeText(www + "/robots.txt", "User-agent: *\nDisallow: /private\n");
    writeText(www + "/index.html",
              "<html><head><title>home</title></head><body><a href=\"page2.html\">2</a>"
              "<a href=\"/private/x.html\">x</a></body></html>\n");
    writeText(www + "/page2.html", "<html><head><title>two</title></head><body></body></html>\n");
    writeText(www + "/private/x.html", "<html><body>not for crawlers</body></html>\n");
    writeText(www + "/feed.rss", kRss);
    writeText(www + "/feed.atom", kAtom);
    return true;
}

std::string siteUrl(NginxServer& n, const std::string& path)
{
    return "https://localhost:" + std::to_string(n.port()) + path;
}

template <class T>
struct Ref {
    T* p;
    Ref() : p(T::createNewCls()) {}
    ~Ref() { p->decRefCount(); }
    T* operator->() { return p; }
    T& operator*() { return *p; }
};

std::string rssTitle(ClsRss& rss)
{
    ClsRss* channel = rss.GetChannel(0);
    if (!channel)
        return std::string();
    X tag("title");
    XString title;
    channel->GetString(tag, title);
    channel->decRefCount();
    return title.getUtf8();
}

std::string atomTitle(ClsAtom& atom)
{
    X tag("title");
    XString title;
    atom.GetElement(tag, 0, title);
    return title.getUtf8();
}

// A feed fetched over the case's server by the object's download call: the
// case's outcome, and the feed's title when it is accepted.
template <class Feed>
void fetchFeed(const TlsRoadCert& c, const std::string& url, bool (Feed::*download)(XString&, ProgressEvent*),
               std::string (*title)(Feed&), const char* want)
{
    TlsSessionCache::clearAll();
    Ref<Feed> feed;
    X u(url);
    TlsRoadOutcome o = outcomeOf(((*feed).*download)(u, nullptr), *feed);
    expectTlsRoadOutcome(c, o);
    if (o.ok) {
        EXPECT_EQ(title(*feed), want);
    }
}

}  // namespace

TEST(WebTlsRoads, SpiderRssAndAtomOverHttps)
{
    VORN_TLS_ROAD_ROOTS(roots);
    if (!haveNginx())
        GTEST_SKIP() << "nginx is not installed";
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        NginxServer site;
        ASSERT_TRUE(startSite(site, c)) << site.process().output();
        {
            SCOPED_TRACE("Spider");
            TlsSessionCache::clearAll();
            Ref<ClsSpider> spider;
            X domain("localhost:" + std::to_string(site.port())), start(siteUrl(site, "/index.html"));
            spider->Initialize(domain);
            spider->AddUnspidered(start);
            TlsRoadOutcome o = outcomeOf(spider->CrawlNext(nullptr), *spider);
            expectTlsRoadOutcome(c, o);
            if (o.ok) {
                // robots.txt came from the site itself: the private link
                // is dropped, the other one crawled.
                EXPECT_EQ(spider->get_NumUnspidered(), 1) << o.log;
                EXPECT_TRUE(spider->CrawlNext(nullptr)) << lastErrorOf(*spider);
                XString title;
                spider->get_LastHtmlTitle(title);
                EXPECT_STREQ(title.getUtf8(), "two");
                EXPECT_EQ(spider->get_NumSpidered(), 2);
            }
            else {
                EXPECT_EQ(spider->get_NumFailed(), 1);
            }
        }
        {
            SCOPED_TRACE("Rss");
            fetchFeed<ClsRss>(c, siteUrl(site, "/feed.rss"), &ClsRss::DownloadRss, rssTitle, "tls feed");
        }
        {
            SCOPED_TRACE("Atom");
            fetchFeed<ClsAtom>(c, siteUrl(site, "/feed.atom"), &ClsAtom::DownloadAtom, atomTitle, "tls atom");
        }
    }
}

TEST(WebTlsRoads, UploadOverHttps)
{
    VORN_TLS_ROAD_ROOTS(roots);
    std::string dir = vorntest::makeTempDir("vn-upload-tls");
    writeText(dir + "/f.txt", "uploaded over tls\n");
    for (const TlsRoadCert& c : tlsRoadCerts()) {
        SCOPED_TRACE(c.label());
        TlsSessionCache::clearAll();
        ServerProcess peer;
        ASSERT_TRUE(peer.start(httpsPeerArgv(httpPeerScript(), c)));
        int port = peer.readPortLine(10000);
        ASSERT_GT(port, 0) << peer.output();
        Ref<ClsUpload> up;
        X host("localhost"), path("/expect"), name("file"), file(dir + "/f.txt");
        up->put_Hostname(host);
        up->put_Port(port);
        up->put_Ssl(true);
        up->put_Path(path);
        up->put_IdleTimeoutMs(10000);
        up->AddFileReference(name, file);
        TlsRoadOutcome o = outcomeOf(up->BlockingUpload(nullptr), *up);
        expectTlsRoadOutcome(c, o);
        if (o.ok) {
            EXPECT_EQ(up->get_ResponseStatus(), 200);
            DataBuffer body;
            up->get_ResponseBody(body);
            std::string echoed(reinterpret_cast<const char*>(body.getData2()), body.getSize());
            EXPECT_EQ(echoed.rfind("POST /expect HTTP/1.1", 0), 0u) << echoed;
            EXPECT_NE(echoed.find("uploaded over tls"), std::string::npos);
        }
        if (c.refusal) {
            EXPECT_EQ(countRequests(peer), 0) << peer.output();
        }
    }
    vorntest::removeTree(dir);
}

// A server whose handshake signature is made by another key than its
// certificate's is refused by the spider, the feed downloads and the
// upload client.
TEST(WebTlsRoads, ForgedHandshakeSignatureSpiderFeedsAndUpload)
{
    VORN_TLS_ROAD_ROOTS(roots);
    for (const TlsRoadForgery& f : tlsRoadForgeries()) {
        ServerProcess forger;
        int port = startTlsRoadForgery(forger, f);
        ASSERT_GT(port, 0) << forger.output();
        const std::string base = "https://localhost:" + std::to_string(port);
        {
            SCOPED_TRACE("Spider");
            TlsSessionCache::clearAll();
            Ref<ClsSpider> spider;
            X domain("localhost:" + std::to_string(port)), start(base + "/index.html");
            spider->Initialize(domain);
            spider->AddUnspidered(start);
            bool ok = spider->CrawlNext(nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*spider), forger);
            EXPECT_EQ(spider->get_NumSpidered(), 0);
        }
        {
            SCOPED_TRACE("Rss");
            TlsSessionCache::clearAll();
            Ref<ClsRss> rss;
            X url(base + "/feed.rss");
            bool ok = rss->DownloadRss(url, nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*rss), forger);
        }
        {
            SCOPED_TRACE("Atom");
            TlsSessionCache::clearAll();
            Ref<ClsAtom> atom;
            X url(base + "/feed.atom");
            bool ok = atom->DownloadAtom(url, nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*atom), forger);
        }
        {
            SCOPED_TRACE("Upload");
            TlsSessionCache::clearAll();
            Ref<ClsUpload> up;
            X host("localhost"), path("/expect"), name("file"), data("not sent");
            up->put_Hostname(host);
            up->put_Port(port);
            up->put_Ssl(true);
            up->put_Path(path);
            up->put_IdleTimeoutMs(10000);
            up->AddParam(name, data);
            bool ok = up->BlockingUpload(nullptr);
            expectForgeryRefused(f, ok, lastErrorOf(*up), forger);
        }
    }
}
