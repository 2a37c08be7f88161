// The C++ faces of the crawler against python's http.server on 127.0.0.1:
// the 8-bit and wide faces, the result-ring lookups, the callback object,
// and the three Async twins run as tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ServerProcess.h"
#include "VnBaseProgress.h"
#include "VnBaseProgressW.h"
#include "VnSpider.h"
#include "VnSpiderW.h"
#include "VnString.h"
#include "VnTask.h"
#include "VnTaskW.h"
#include "VornTestSupport.h"

using vorn_test::ServerProcess;

namespace {

class Events : public VnBaseProgress {
public:
    ~Events() override { detachProgressImpl(); }
    void ProgressInfo(const char* name, const char*) override
    {
        if (std::string(name) == "HttpRequestBegin")
            ++requests;
    }
    std::atomic<int> requests{0};
};

class SpiderFaces : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!vorn_test::haveProgram("/usr/bin/python3"))
            return;
        s_server = new ServerProcess();
        s_server->writeFile("robots.txt", "User-agent: *\nDisallow: /hidden\n");
        s_server->writeFile("index.html", "<html><head><title>Start</title><meta name=\"keywords\" "
                                          "content=\" a, b \"></head><body><a href=\"next.html\">n</a>"
                                          "<a href=\"hidden/x.html\">h</a><a href=\"http://b.test/\">o</a>"
                                          "</body></html>");
        s_server->writeFile("next.html", "<html><head><title>Next</title></head><body></body></html>");
        s_port = ServerProcess::freePort();
        if (!s_server->start({"/usr/bin/python3", "-m", "http.server", std::to_string(s_port), "--bind",
                              "127.0.0.1", "--directory", s_server->dir()}) ||
            !ServerProcess::waitForPort("127.0.0.1", s_port, 10000)) {
            delete s_server;
            s_server = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "python3's http.server did not start";
    }
    static std::string site() { return "127.0.0.1:" + std::to_string(s_port); }
    static std::string url(const char* path) { return "http://" + site() + path; }
    static ServerProcess* s_server;
    static int s_port;
};

ServerProcess* SpiderFaces::s_server = nullptr;
int SpiderFaces::s_port = 0;

TEST_F(SpiderFaces, NarrowFaceCrawlsAndReportsThroughTheRing)
{
    VnSpider s;
    Events events;
    s.put_EventCallbackObject(&events);
    s.Initialize(site().c_str());
    EXPECT_TRUE(s.get_LastMethodSuccess()) << "a method without a result sets it";
    s.AddUnspidered(url("/index.html").c_str());
    EXPECT_STREQ(s.domain(), site().c_str());
    ASSERT_TRUE(s.CrawlNext()) << s.lastErrorText();
    EXPECT_STREQ(s.lastHtmlTitle(), "Start");
    EXPECT_STREQ(s.lastHtmlKeywords(), "a, b");
    EXPECT_EQ(s.get_NumUnspidered(), 1) << "the hidden page is excluded by robots.txt";
    EXPECT_STREQ(s.unspideredUrl(0), url("/next.html").c_str());
    EXPECT_STREQ(s.outboundLink(0), "http://b.test/");
    EXPECT_EQ(s.getOutboundLink(1), nullptr);
    EXPECT_FALSE(s.get_LastMethodSuccess());
    EXPECT_GE(events.requests.load(), 2) << "robots.txt and the page";
    ASSERT_TRUE(s.CrawlNext());
    EXPECT_STREQ(s.spideredUrl(1), url("/next.html").c_str());
    EXPECT_FALSE(s.CrawlNext());
    EXPECT_NE(std::string(s.lastErrorText()).find("No unspidered URLs remaining."), std::string::npos);
    EXPECT_STREQ(s.urlDomain("http://X.B.Test:9/p"), "x.b.test");
    EXPECT_STREQ(s.baseDomain("www.a.test"), "a.test");
    EXPECT_TRUE(s.get_LastMethodSuccess());
    s.put_UserAgent("FaceBot/2");
    EXPECT_STREQ(s.userAgent(), "FaceBot/2");
    EXPECT_EQ(s.get_ProxyPort(), 80);
    s.put_EventCallbackObject(nullptr);
    s.dispose();
    EXPECT_EQ(s.get_NumSpidered(), 0);
}

TEST_F(SpiderFaces, AsyncTwinsRunTheSameCalls)
{
    VnSpider s;
    s.Initialize(site().c_str());
    s.AddUnspidered(url("/index.html").c_str());
    VnTask* robots = s.FetchRobotsTextAsync();
    ASSERT_NE(robots, nullptr);
    ASSERT_TRUE(robots->Run());
    ASSERT_TRUE(robots->Wait(20000));
    EXPECT_TRUE(robots->get_TaskSuccess());
    EXPECT_NE(std::string(robots->getResultString()).find("Disallow: /hidden"), std::string::npos);
    delete robots;
    VnTask* crawl = s.CrawlNextAsync();
    ASSERT_NE(crawl, nullptr);
    ASSERT_TRUE(crawl->Run());
    ASSERT_TRUE(crawl->Wait(20000));
    EXPECT_TRUE(crawl->GetResultBool()) << crawl->resultErrorText();
    delete crawl;
    EXPECT_STREQ(s.lastUrl(), url("/index.html").c_str());
    VnTask* again = s.RecrawlLastAsync();
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(again->Run());
    ASSERT_TRUE(again->Wait(20000));
    EXPECT_TRUE(again->GetResultBool());
    delete again;
    EXPECT_EQ(s.get_NumSpidered(), 2);
}

TEST_F(SpiderFaces, WideFaceCrawlsToo)
{
    VnSpiderW w;
    std::string d = site();
    w.Initialize(std::wstring(d.begin(), d.end()).c_str());
    std::string u = url("/next.html");
    w.AddUnspidered(std::wstring(u.begin(), u.end()).c_str());
    ASSERT_TRUE(w.CrawlNext());
    EXPECT_STREQ(w.lastHtmlTitle(), L"Next");
    EXPECT_STREQ(w.spideredUrl(0), std::wstring(u.begin(), u.end()).c_str());
    VnTaskW* t = w.CrawlNextAsync();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->Run());
    ASSERT_TRUE(t->Wait(20000));
    EXPECT_FALSE(t->GetResultBool()) << "the queue is empty";
    delete t;
    VnSpiderW* owning = VnSpiderW::createNew(true);
    owning->put_EventCallbackObject(new VnBaseProgressW());
    delete owning;  // deletes its callback object too
}

}  // namespace
