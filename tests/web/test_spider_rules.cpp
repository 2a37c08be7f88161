// The crawl rules without a network: the inside/outside host test (hosts
// that merely contain the domain, user-information and backslash tricks),
// robots.txt reading, the fixed avoid list, the redirect-link rewrite, the
// pattern lists and the application's queue.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "web/ClsSpider.h"

namespace {

struct X : XString {
    explicit X(const char* s) { setFromUtf8(s); }
};

class SpiderRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_spider = ClsSpider::createNewCls();
        ASSERT_NE(m_spider, nullptr);
        X d("a.test");
        m_spider->ResetAll(d, true, true, true);
    }
    void TearDown() override { m_spider->decRefCount(); }
    ClsSpider* m_spider = nullptr;
};

struct HostCase {
    const char* url;
    bool outside;
};

TEST_F(SpiderRules, InsideMeansTheHostIsTheDomainOrEndsWithDotDomain)
{
    std::vector<HostCase> cases = {
        {"http://a.test/x", false},
        {"http://a.test", false},
        {"https://A.TEST/x", false},
        {"http://www.a.test/x", false},
        {"http://shop.a.test:8080/y?q=1", false},
        {"http://user:pw@a.test/x", false},
        {"relative/page.html", false},
        {"mailto:x", false},
        {"http://nota.test/", true},
        {"http://a.test.evil.example/", true},
        {"http://a.test@evil.example/", true},
        {"http://a.test:80@evil.example/", true},
        {"http://b.test/?u=a.test", true},
        {"http://evil.example/a.test/", true},
        {"http://evil.example#@a.test/", true},
        {"http://a.test\\@evil.example/", true},
        // '\' is an ordinary character of the user information: the host,
        // and where the request goes, is a.test.
        {"http://evil.example\\@a.test/", false},
        {"https://xa.test/", true},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(m_spider->isOutsideUrl(c.url), c.outside) << c.url;
}

TEST_F(SpiderRules, ADomainWithAPortAlsoNamesThePort)
{
    X d("a.test:8080");
    m_spider->ResetAll(d, false, false, false);
    EXPECT_FALSE(m_spider->isOutsideUrl("http://a.test:8080/x"));
    EXPECT_FALSE(m_spider->isOutsideUrl("http://www.A.test:8080/x"));
    EXPECT_TRUE(m_spider->isOutsideUrl("http://a.test/x"));
    EXPECT_TRUE(m_spider->isOutsideUrl("http://a.test:8081/x"));
    EXPECT_TRUE(m_spider->isOutsideUrl("http://nota.test:8080/x"));
    EXPECT_TRUE(m_spider->isOutsideUrl("http://a.test:8080@evil.example:8080/x"));
}

TEST_F(SpiderRules, TheApplicationsQueueRefusesOutsideHostsByTheSameRule)
{
    for (const char* url : {"http://nota.test/", "http://a.test.evil.example/", "http://a.test@evil.example/",
                            "ftp://evil.example/a.test", "https://a.test\\@evil.example/"}) {
        X u(url);
        m_spider->AddUnspidered(u);
    }
    EXPECT_EQ(m_spider->get_NumUnspidered(), 0);
    X in("http://www.a.test/start");
    m_spider->AddUnspidered(in);
    m_spider->AddUnspidered(in);
    EXPECT_EQ(m_spider->get_NumUnspidered(), 2) << "no duplicate test for the application's URLs";

    // Initialize with a URL takes its host in lower case as the domain.
    X start("https://Www.A.test/start");
    m_spider->Initialize(start);
    XString d;
    m_spider->get_Domain(d);
    EXPECT_STREQ(d.getUtf8(), "www.a.test");
    EXPECT_EQ(m_spider->get_NumUnspidered(), 1);
    X plain("a.test");
    X pat("*.zip");
    m_spider->AddAvoidPattern(pat);
    m_spider->Initialize(plain);
    m_spider->get_Domain(d);
    EXPECT_STREQ(d.getUtf8(), "a.test");
    EXPECT_EQ(m_spider->get_NumUnspidered(), 0);
    EXPECT_EQ(m_spider->get_NumAvoidPatterns(), 1) << "Initialize keeps the patterns";
    XString out;
    EXPECT_FALSE(m_spider->GetSpideredUrl(-1, out));
    EXPECT_FALSE(m_spider->GetSpideredUrl(0, out));
    EXPECT_TRUE(out.isEmpty());
}

struct SchemeCase {
    const char* link;
    // The URL queued for it; null when it must be neither queued nor
    // recorded as an outbound link.
    const char* queued;
};

// Only http and https links of the site are queued: a link naming another
// scheme (any case, with or without the site's host in it) is dropped, by
// the page triage and by the application's queue alike.
TEST_F(SpiderRules, LinksOfOtherSchemesAreNeverQueued)
{
    const std::vector<SchemeCase> cases = {
        {"file:///etc/passwd", nullptr},
        {"FILE:///etc/hostname", nullptr},
        {"file://a.test/etc/passwd", nullptr},
        {"gopher://a.test/1", nullptr},
        {"mailto:webmaster@a.test", nullptr},
        {"javascript:alert('a.test')", nullptr},
        {"JavaScript:void(0)", nullptr},
        {"data:text/html,a.test", nullptr},
        {"ftp://a.test/pub", nullptr},
        {"ws://a.test/chat", nullptr},
        {"http://a.test/in.html", "http://a.test/in.html"},
        {"HTTPS://a.test/secure.html", "HTTPS://a.test/secure.html"},
        {"page2.html", "http://a.test/dir/page2.html"},
        {"/root.html", "http://a.test/root.html"},
        {"sub/with:colon.html", "http://a.test/dir/sub/with:colon.html"},
    };
    for (const SchemeCase& c : cases) {
        X d("a.test");
        m_spider->ResetAll(d, true, true, true);
        ExtPtrArraySb links;
        links.m_ownsObjects = true;
        ASSERT_TRUE(links.appendString(c.link));
        StringBuffer page("http://a.test/dir/index.html");
        LogNull log;
        m_spider->processUrls(true, page, links, nullptr, log);
        EXPECT_EQ(m_spider->get_NumOutboundLinks(), 0) << c.link;
        ASSERT_EQ(m_spider->get_NumUnspidered(), c.queued ? 1 : 0) << c.link;
        if (c.queued) {
            XString q;
            ASSERT_TRUE(m_spider->GetUnspideredUrl(0, q));
            EXPECT_STREQ(q.getUtf8(), c.queued) << c.link;
        }
        // The application's queue takes the absolute ones by the same rule.
        if (std::string(c.link).find("://") != std::string::npos) {
            m_spider->ResetAll(d, true, true, true);
            X u(c.link);
            m_spider->AddUnspidered(u);
            EXPECT_EQ(m_spider->get_NumUnspidered(), c.queued ? 1 : 0) << "AddUnspidered " << c.link;
        }
    }
}

struct RobotsCase {
    const char* name;
    const char* robots;
    const char* path;
    const char* agent;
    bool excluded;
};

TEST(SpiderRobots, DisallowRulesAreCaseInsensitivePathPrefixes)
{
    const char* star = "User-agent: *\nDisallow: /Private\n";
    const char* other = "User-agent: otherbot\nDisallow: /\n";
    std::vector<RobotsCase> cases = {
        {"prefix-lower", star, "/private/x", "Mozilla/5.0", true},
        {"prefix-upper", star, "/PRIVATE", "Mozilla/5.0", true},
        {"other-path", star, "/public", "Mozilla/5.0", false},
        {"empty-disallow", "User-agent: *\nDisallow:\n", "/anything", "Mozilla/5.0", false},
        {"other-agent", other, "/x", "Mozilla/5.0", false},
        {"named-agent", other, "/x", "OtherBot", true},
        {"comment-cut", "User-agent: *\r\nDisallow: /tmp # old\r\n", "/tmp/a", "x", true},
        {"comment-only-value", "User-agent: *\nDisallow: # /tmp\n", "/tmp/a", "x", false},
        {"last-agent-line-counts", "User-agent: *\nUser-agent: otherbot\nDisallow: /a\n", "/a", "x", false},
        {"blank-line-keeps-group", "User-agent: *\n\nDisallow: /a\n", "/a/b", "x", true},
        {"allow-ignored", "User-agent: *\nAllow: /a\nDisallow: /a\n", "/a", "x", true},
        {"wildcards-are-plain", "User-agent: *\nDisallow: /*.php$\n", "/index.php", "x", false},
        {"empty-file", "  \n ", "/a", "x", false},
    };
    for (const RobotsCase& c : cases)
        EXPECT_EQ(ClsSpider::robotsExcludes(c.robots, c.path, c.agent), c.excluded) << c.name;
}

TEST(SpiderLinks, FixedAvoidListAndRedirectRewrite)
{
    struct Avoid {
        const char* link;
        bool avoided;
    };
    std::vector<Avoid> avoid = {
        {"MAILTO:x", true},       {"JAVASCRIPT:x()", true}, {"ftp://h/f", true},    {"docs/file.PDF", true},
        {"file.pdf?x=1", false},  {"a.zip.zip", false},     {"setup.exe", true},    {"page.html", false},
        {"http://adserver.x/", true},
    };
    for (const Avoid& a : avoid)
        EXPECT_EQ(ClsSpider::isGenericAvoid(a.link), a.avoided) << a.link;

    StringBuffer l("/redir.php?id=7&url=http%3A%2F%2Fb.test%2Fa");
    ClsSpider::rewriteUrl(l);
    EXPECT_STREQ(l.getString(), "http://b.test/a");
    StringBuffer keep("/redir.php?id=7");
    ClsSpider::rewriteUrl(keep);
    EXPECT_STREQ(keep.getString(), "/redir.php?id=7");

    StringBuffer html("a<b>c</b>d<e");
    ClsSpider::removeHtml(html);
    EXPECT_STREQ(html.getString(), "acd");
}

TEST_F(SpiderRules, PatternListsMatchWholeUrlsIgnoringCase)
{
    X avoid("*/private/*"), must("http*"), out("*.example/*");
    m_spider->AddAvoidPattern(avoid);
    StringBuffer u1("http://a.test/PRIVATE/x"), u2("http://a.test/public/x"), rel("page.html");
    EXPECT_TRUE(m_spider->isExcludedByAvoidPatterns(u1));
    EXPECT_FALSE(m_spider->isExcludedByAvoidPatterns(u2));
    EXPECT_TRUE(m_spider->isIncludedByMustMatchPatterns(rel)) << "an empty must-match list admits all";
    m_spider->AddMustMatchPattern(must);
    EXPECT_FALSE(m_spider->isIncludedByMustMatchPatterns(rel));
    EXPECT_TRUE(m_spider->isIncludedByMustMatchPatterns(u2));
    m_spider->AddAvoidOutboundLinkPattern(out);
    EXPECT_TRUE(m_spider->isExcludedByAvoidOutPatterns("http://b.example/x"));
    EXPECT_FALSE(m_spider->isExcludedByAvoidOutPatterns("http://b.test/x"));
    XString got;
    EXPECT_TRUE(m_spider->GetAvoidPattern(0, got));
    EXPECT_STREQ(got.getUtf8(), "*/private/*");
}

TEST_F(SpiderRules, UserAgentSettingTurnsTheMimicSwitchesOff)
{
    EXPECT_TRUE(m_spider->get_MimicFireFox()) << "a browser-like agent by default";
    X ua("VornCrawler/1.0");
    m_spider->put_UserAgent(ua);
    XString got;
    m_spider->get_UserAgent(got);
    EXPECT_STREQ(got.getUtf8(), "VornCrawler/1.0");
    EXPECT_FALSE(m_spider->get_MimicFireFox());
    EXPECT_FALSE(m_spider->get_MimicIE());
    m_spider->ImpersonateIE();
    EXPECT_TRUE(m_spider->get_MimicIE());
    EXPECT_FALSE(m_spider->get_MimicFireFox());
    EXPECT_EQ(m_spider->get_ReadTimeout(), 10);
    EXPECT_EQ(m_spider->get_ConnectTimeout(), 10);
    EXPECT_EQ(m_spider->get_MaxUrlLen(), 300);
    EXPECT_EQ(m_spider->get_MaxResponseSize(), 300000u);
    EXPECT_TRUE(m_spider->get_FetchFromCache());
    EXPECT_TRUE(m_spider->get_UpdateCache());
}

TEST_F(SpiderRules, LookupsAndTheFreshObject)
{
    XString out;
    EXPECT_FALSE(m_spider->CrawlNext(nullptr));
    XString err;
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("No unspidered URLs remaining."), std::string::npos);
    EXPECT_FALSE(m_spider->RecrawlLast(nullptr));
    m_spider->get_LastErrorText(err);
    EXPECT_NE(std::string(err.getUtf8()).find("No URL to re-crawl"), std::string::npos);
    X host("www.a.co.test");
    EXPECT_TRUE(m_spider->GetBaseDomain(host, out));
    EXPECT_STREQ(out.getUtf8(), "a.co.test");
    X url("http://User@WWW.B.Test:81/x");
    EXPECT_TRUE(m_spider->GetUrlDomain(url, out));
    EXPECT_STREQ(out.getUtf8(), "www.b.test");
    X bad("not a url");
    EXPECT_FALSE(m_spider->GetUrlDomain(bad, out));
    X v("http://o.test/");
    EXPECT_FALSE(m_spider->IsOutboundVisited(v));
    EXPECT_TRUE(m_spider->AddOutboundVisited(v));
    EXPECT_TRUE(m_spider->IsOutboundVisited(v));
}

}  // namespace
