// Crawls of a local site served by nginx on 127.0.0.1, with a second site (a
// python http.server reached as "localhost") that stands for the rest of the
// web: robots.txt, links in and out of the site, redirects inside and out,
// failed pages, wind-down, and pages answered from the disk cache.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "../http/HttpTestSupport.h"
#include "ServerProcess.h"
#include "VornTestSupport.h"
#include "core/XString.h"
#include "web/ClsSpider.h"

using vorn_test::NginxServer;
using vorn_test::ServerProcess;

namespace {

// Two servers are started once for the suite: nginx serves a small linked site, and a python
// server under another host name plays the outside. SetUpTestSuite writes the pages and sets
// s_site only when both servers run; SetUp skips a test while it is null. Each test drives its own
// ClsSpider, queueing a start URL and stepping with CrawlNext, then compares the spider's URL
// lists, last-page values and log text. The servers and the outside server's request log are
// shared between tests, so request counts carry over from one test to the next.
struct X : XString {
    explicit X(const std::string& s) { setFromUtf8(s.c_str()); }
};

// The description is written with a blank at both ends on purpose: for "five" the page holds "
// about five ", and the crawl test expects "about five", so the spider has to trim it.
std::string page(const std::string& title, const std::vector<std::string>& hrefs)
{
    std::string s = "<html><head><title>" + title +
                    "</title><meta name=\"description\" content=\" about " + title +
                    " \"></head><body>\n";
    for (const std::string& h : hrefs)
        s += "<a href=\"" + h + "\">link</a>\n";
    return s + "</body></html>\n";
}

// One loop serves the spidered, failed, outbound and similar lists, as their getters share a
// signature. The caller passes the matching count as n. A getter that fails is reported with
// EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value.
std::vector<std::string> listOf(ClsSpider* s, bool (ClsSpider::*get)(int, XString&), int n)
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) {
        XString u;
        EXPECT_TRUE((s->*get)(i, u));
        v.push_back(u.getUtf8());
    }
    return v;
}

class SpiderSite : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!vorn_test::haveNginx() || !vorn_test::haveProgram("/usr/bin/python3"))
            return;
        // The outside server comes first because its port goes into the nginx redirect and into
        // the links of the pages written below.
        s_outside = new ServerProcess();
        s_outsidePort = ServerProcess::freePort();
        s_outside->writeFile("landing.html", page("landing", {"/deeper.html"}));
        s_outside->writeFile("other.html", page("other", {}));
        // -u keeps python from buffering its output, so a request is logged when it happens. The
        // port is then polled for up to 10 seconds, since a started process may not be listening
        // yet.
        if (!s_outside->start({"/usr/bin/python3", "-u", "-m", "http.server", std::to_string(s_outsidePort),
                               "--bind", "127.0.0.1", "--directory", s_outside->dir()}) ||
            !ServerProcess::waitForPort("127.0.0.1", s_outsidePort, 10000))
            return;
        std::string out = "http://localhost:" + std::to_string(s_outsidePort);
        s_site = new NginxServer();
        if (!s_site->start("    location = /go-out { return 302 " + out + "/landing.html; }\n"
                           "    location = /go-in { return 302 /page3.html; }\n")) {
            // With s_site back at null the tests are skipped rather than run against a server that
            // did not start.
            delete s_site;
            s_site = nullptr;
            return;
        }
        std::string www = s_site->www();
        // The parent directory is made first, as sub/page4.html and private/secret.html lie below
        // the web root.
        auto write = [&](const std::string& name, const std::string& text) {
            vorntest::runCommand("mkdir -p \"$(dirname '" + www + "/" + name + "')\"");
            FILE* f = std::fopen((www + "/" + name).c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        };
        // The rule is spelt /Private while the page lies under /private, and a comment follows on
        // the same line. The crawl test still expects the page to be left out, so the comment must
        // be cut off and the path matched without regard to case.
        write("robots.txt", "User-agent: *\nDisallow: /Private # not for crawlers\n");
        // The home page mixes the kinds of link a crawler meets: relative, absolute, a repeat that
        // differs by its fragment, schemes that are not crawled, redirects and a missing page. The
        // last one begins with the site's own address as text but names another host, so comparing
        // host prefixes would wrongly take it as inside.
        write("index.html", page("home", {"page1.html", "/page2.html", "private/secret.html", out + "/other.html",
                                          "#top", "mailto:a@b.test", "javascript:go()", "doc.pdf",
                                          "ftp://h.test/f", "page1.html#frag", "/go-out", "/go-in",
                                          "missing.html", "http://127.0.0.1.evil.example/x"}));
        // index.html links back to a page already crawled and must not be queued again.
        // doc.pdf?x=1 is expected to be crawled, though the plain doc.pdf of the home page is not.
        write("page1.html", page("one", {"page3.html", "index.html", "doc.pdf?x=1"}));
        write("page2.html", page("two", {out + "/other.html", "sub/page4.html"}));
        write("page3.html", page("three", {}));
        // The link is relative to /sub/, so it must resolve to /page5.html.
        write("sub/page4.html", page("four", {"../page5.html"}));
        write("page5.html", page("five", {}));
        write("doc.pdf", "not a pdf, but text");
        write("private/secret.html", page("secret", {}));
    }
    static void TearDownTestSuite()
    {
        delete s_site;
        s_site = nullptr;
        delete s_outside;
        s_outside = nullptr;
    }
    void SetUp() override
    {
        // gtest calls TearDown even after a skip in SetUp, which is why TearDown checks for a null
        // spider and an empty directory name.
        if (!s_site)
            GTEST_SKIP() << "nginx or python3 missing";
        m_spider = ClsSpider::createNewCls();
        m_dir = vorntest::makeTempDir("vn-spider");
    }
    void TearDown() override
    {
        if (m_spider)
            m_spider->decRefCount();
        if (!m_dir.empty())
            vorntest::removeTree(m_dir);
    }
    std::string url(const std::string& path) { return s_site->url(path); }
    // Stops at the first CrawlNext that returns false, or after limit steps so that a crawl that
    // never ends cannot hang the test.
    int crawlAll(int limit = 50)
    {
        int steps = 0;
        while (steps < limit && m_spider->CrawlNext(nullptr))
            ++steps;
        return steps;
    }
    // The pattern takes in the quote before GET and the blank after the path, as they stand in the
    // log of http.server, so a longer path with the same beginning is not counted.
    static int outsideRequests(const std::string& path)
    {
        return vorn_test::countRequests(*s_outside, "\"GET " + path + " ");
    }

    // Doubles as the sign that the suite's start-up succeeded.
    static NginxServer* s_site;
    static ServerProcess* s_outside;
    static int s_outsidePort;
    ClsSpider* m_spider = nullptr;
    std::string m_dir;
};

NginxServer* SpiderSite::s_site = nullptr;
ServerProcess* SpiderSite::s_outside = nullptr;
int SpiderSite::s_outsidePort = 0;

TEST_F(SpiderSite, CrawlsTheWholeSiteWithinRobotsRulesAndNeverFollowsOutsideLinks)
{
    // Earlier tests may have left requests in the shared log, so the check at the end compares
    // with this count.
    int otherBefore = outsideRequests("/other.html");
    // robots.txt is read from http:// and the domain: the domain carries the
    // site's port.
    X domain("127.0.0.1:" + std::to_string(s_site->port()));
    m_spider->Initialize(domain);
    X start(url("/index.html"));
    m_spider->AddUnspidered(start);
    int steps = 0;
    // Only successful steps are counted. The missing page adds none, so steps can be compared with
    // the number of spidered URLs.
    while (m_spider->get_NumUnspidered() > 0 && steps < 50) {
        if (m_spider->CrawlNext(nullptr))
            ++steps;
    }
    XString last, title, desc, lastUrl;
    m_spider->get_LastUrl(lastUrl);
    EXPECT_EQ(std::string(lastUrl.getUtf8()), url("/page5.html"));
    m_spider->get_LastHtml(last);
    EXPECT_NE(std::string(last.getUtf8()).find("<title>five</title>"), std::string::npos);
    m_spider->get_LastHtmlTitle(title);
    EXPECT_STREQ(title.getUtf8(), "five");
    m_spider->get_LastHtmlDescription(desc);
    EXPECT_STREQ(desc.getUtf8(), "about five");
    XString modified;
    m_spider->get_LastModDateStr(modified);
    EXPECT_NE(std::string(modified.getUtf8()).find("GMT"), std::string::npos) << "nginx's Last-Modified";
    // A step on an empty queue returns false and also clears the last URL, which held page5 until
    // now.
    EXPECT_FALSE(m_spider->CrawlNext(nullptr));
    m_spider->get_LastUrl(lastUrl);
    EXPECT_TRUE(lastUrl.isEmpty());
    XString err;
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("No unspidered URLs remaining."), std::string::npos);

    std::vector<std::string> spidered =
        listOf(m_spider, &ClsSpider::GetSpideredUrl, m_spider->get_NumSpidered());
    EXPECT_EQ((int)spidered.size(), steps);
    // Breadth first, in the order the links were found.
    std::vector<std::string> expected = {url("/index.html"), url("/page1.html"), url("/page2.html"),
                                         url("/go-out"),     url("/go-in"),      url("/page3.html"),
                                         url("/doc.pdf?x=1"), url("/sub/page4.html"), url("/page5.html")};
    // /go-in keeps its own URL although it leads to page3, and /page3.html is still crawled as an
    // entry of its own. It comes after /go-in because its link is found on page1, when the home
    // page's links are already queued.
    EXPECT_EQ(spidered, expected);
    std::vector<std::string> failed = listOf(m_spider, &ClsSpider::GetFailedUrl, m_spider->get_NumFailed());
    EXPECT_EQ(failed, std::vector<std::string>{url("/missing.html")});

    std::vector<std::string> outbound =
        listOf(m_spider, &ClsSpider::GetOutboundLink, m_spider->get_NumOutboundLinks());
    std::string out = "http://localhost:" + std::to_string(s_outsidePort);
    // A set is used since other.html is linked from both the home page and page2; order and
    // repeats do not matter here. landing.html is on no page and gets in through the redirect of
    // /go-out.
    std::set<std::string> outSet(outbound.begin(), outbound.end());
    EXPECT_EQ(outSet, (std::set<std::string>{out + "/other.html", out + "/landing.html",
                                             "http://127.0.0.1.evil.example/x"}));
    for (const std::string& u : spidered) {
        EXPECT_EQ(u.find("/private/"), std::string::npos) << "robots.txt excludes " << u;
        EXPECT_EQ(u.find("localhost"), std::string::npos) << u;
    }
    // Outside links are recorded, never fetched; the one outside request is
    // the redirect of /go-out, and the landing page's links are not read.
    EXPECT_EQ(outsideRequests("/other.html"), otherBefore);
    EXPECT_EQ(outsideRequests("/deeper.html"), 0);
    EXPECT_EQ(m_spider->get_NumUnspidered(), 0);

}

TEST_F(SpiderSite, RobotsTextIsFetchedOncePerCrawl)
{
    X d("127.0.0.1:" + std::to_string(s_site->port()));
    m_spider->Initialize(d);
    XString robots;
    ASSERT_TRUE(m_spider->FetchRobotsText(robots, nullptr));
    EXPECT_NE(std::string(robots.getUtf8()).find("Disallow: /Private"), std::string::npos);
    // The second call must succeed from memory, which shows in the log text rather than in the
    // result.
    ASSERT_TRUE(m_spider->FetchRobotsText(robots, nullptr));
    XString err;
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("Returning cached-in-memory robots.txt"), std::string::npos);

    // A site without robots.txt is asked once and excludes nothing.
    X none("localhost:" + std::to_string(s_outsidePort));
    // Initialize for another domain has to drop the robots.txt held for the first, or the next
    // call would return the wrong site's text.
    m_spider->Initialize(none);
    EXPECT_FALSE(m_spider->FetchRobotsText(robots, nullptr));
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("No robots.txt found"), std::string::npos);
    // The absence is remembered too: the answer is still false, but it now comes from memory.
    EXPECT_FALSE(m_spider->FetchRobotsText(robots, nullptr));
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("Returning cached-in-memory robots.txt"), std::string::npos);
    EXPECT_EQ(outsideRequests("/robots.txt"), 1);
}

TEST_F(SpiderSite, WindDownStopsQueueingButStillRecordsOutboundLinks)
{
    X start(url("/index.html"));
    // Given a whole URL, Initialize queues it as the start page, so no AddUnspidered is needed
    // before CrawlNext.
    m_spider->Initialize(start);
    m_spider->put_WindDownCount(1);
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    int queued = m_spider->get_NumUnspidered();
    EXPECT_GT(queued, 0);
    // page1 is the second spidered page: its new links are not queued.
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    // page1 links to page3.html and doc.pdf?x=1, which a full crawl would queue; here the queue
    // just shrinks by the page taken from it.
    EXPECT_EQ(m_spider->get_NumUnspidered(), queued - 1);
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    EXPECT_EQ(m_spider->get_NumUnspidered(), queued - 2);
    crawlAll();
    // The start page plus the links queued from it either succeed or fail. With page1, page2,
    // go-out, go-in and missing queued, that is 5 + 1 - 1 = 5 spidered pages.
    EXPECT_EQ(m_spider->get_NumSpidered(), queued + 1 - m_spider->get_NumFailed());
    std::string out = "http://localhost:" + std::to_string(s_outsidePort) + "/other.html";
    std::vector<std::string> outbound =
        listOf(m_spider, &ClsSpider::GetOutboundLink, m_spider->get_NumOutboundLinks());
    EXPECT_NE(std::find(outbound.begin(), outbound.end(), out), outbound.end());
}

TEST_F(SpiderSite, SkippedAndRecrawledUrls)
{
    X start(url("/page1.html"));
    m_spider->Initialize(start);
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    XString first;
    ASSERT_TRUE(m_spider->GetUnspideredUrl(0, first));
    EXPECT_EQ(std::string(first.getUtf8()), url("/page3.html"));
    m_spider->SkipUnspidered(0);
    // Reading page1 again finds the link to page3 again. The loop below checks that it is not put
    // back into the queue.
    ASSERT_TRUE(m_spider->RecrawlLast(nullptr));
    XString lastUrl;
    m_spider->get_LastUrl(lastUrl);
    EXPECT_EQ(std::string(lastUrl.getUtf8()), url("/page1.html"));
    for (int i = 0; i < m_spider->get_NumUnspidered(); ++i) {
        XString u;
        m_spider->GetUnspideredUrl(i, u);
        EXPECT_NE(std::string(u.getUtf8()), url("/page3.html")) << "a skipped URL stays seen";
    }
    // Three queued URLs that all fail: one step moves them all to the failed list.
    X d("127.0.0.1");
    m_spider->Initialize(d);
    for (const char* p : {"/none1", "/none2", "/none3"}) {
        X u(url(p));
        m_spider->AddUnspidered(u);
    }
    // CrawlNext goes on to the next queued URL when one fails, and returns false here because none
    // of the three could be fetched.
    EXPECT_FALSE(m_spider->CrawlNext(nullptr));
    EXPECT_EQ(m_spider->get_NumFailed(), 3);
}

TEST_F(SpiderSite, PagesComeFromTheDiskCacheOnTheSecondCrawl)
{
    X dir(m_dir + "/cache");
    m_spider->put_CacheDir(dir);
    XString got;
    m_spider->get_CacheDir(got);
    // The directory comes back with a slash added at its end.
    EXPECT_EQ(std::string(got.getUtf8()), m_dir + "/cache/");
    X start(url("/page3.html"));
    m_spider->Initialize(start);
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    EXPECT_FALSE(m_spider->get_LastFromCache());
    // Starting over forgets the URLs already seen, so the same page can be crawled again; the disk
    // cache outlives this.
    m_spider->Initialize(start);
    ASSERT_TRUE(m_spider->CrawlNext(nullptr));
    EXPECT_TRUE(m_spider->get_LastFromCache());
    XString html;
    m_spider->get_LastHtml(html);
    EXPECT_NE(std::string(html.getUtf8()).find("three"), std::string::npos);
    std::string files = vorntest::runCommand("find '" + m_dir + "/cache' -name '*.dat' | wc -l");
    EXPECT_EQ(std::stoi(files), 1) << "robots.txt is never cached";
}

}  // namespace
