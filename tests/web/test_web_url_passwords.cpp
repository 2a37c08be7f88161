// No password of a URL reaches the log of a web tool: the spider, the
// cache, the upload and the RSS and Atom readers, each given URLs that carry
// "user:secret@" (by the application, in a page's links, in a server's
// Location), write them with the password shown as "***", plainly and with
// VerboseLogging; nor does a credential the upload sends in its request
// header. The site is the form peer (tests/web/peers) on 127.0.0.1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "EncodedWords.h"
#include "SecretLogs.h"
#include "VnAtom.h"
#include "VnByteData.h"
#include "VnCache.h"
#include "VnRss.h"
#include "VnSpider.h"
#include "VnString.h"
#include "VnUpload.h"
#include "WebTestSupport.h"

using namespace web_test;

namespace {

class WebUrlPasswords : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir = vorntest::makeTempDir("vn-web-pw");
        s_server = new vorn_test::ServerProcess();
        s_port = startFormPeer(*s_server, s_dir);
        if (s_port <= 0)
            return;
        const std::string site = "127.0.0.1:" + std::to_string(s_port);
        writeFile(s_dir + "/index.html",
                  "<html><head><title>home</title></head><body>\n"
                  "<a href=\"http://user:secret@" + site + "/b.html\">b</a>\n"
                  "<a href=\"//user:secret@" + site + "/c.html\">c</a>\n"
                  "<a href=\"http://user:secret@127.0.0.2:" + std::to_string(s_port) + "/out.html\">out</a>\n"
                  "</body></html>\n");
        writeFile(s_dir + "/b.html", "<html><head><title>b</title></head><body>b</body></html>\n");
        writeFile(s_dir + "/c.html", "<html><head><title>c</title></head><body>c</body></html>\n");
        writeFile(s_dir + "/feed.rss",
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>T</title>"
                  "<link>http://example.test/</link><item><title>one</title></item></channel></rss>\n");
        writeFile(s_dir + "/feed.atom",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?><feed xmlns=\"http://www.w3.org/2005/Atom\">"
                  "<title>A</title><entry><title>e</title></entry></feed>\n");
        writeFile(s_dir + "/file.txt", "uploaded bytes\n");
    }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
        vorntest::removeTree(s_dir);
    }
    void SetUp() override
    {
        if (s_port <= 0)
            GTEST_SKIP() << "the form peer did not start";
    }

    // A URL of the peer with the user information "user:secret@".
    static std::string url(const std::string& path)
    {
        return "http://user:secret@127.0.0.1:" + std::to_string(s_port) + path;
    }

    // The log holds the URL with its password hidden, and no password.
    static void expectHidden(const std::string& log, const char* what)
    {
        EXPECT_EQ(log.find("secret"), std::string::npos) << what << "\n" << log;
        EXPECT_NE(log.find(":***@"), std::string::npos) << what << ": the URL was not logged\n" << log;
    }

    static inline std::string s_dir;
    static inline vorn_test::ServerProcess* s_server = nullptr;
    static inline int s_port = -1;
};

TEST_F(WebUrlPasswords, Spider)
{
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        VnSpider spider;
        spider.put_VerboseLogging(verbose);
        spider.put_ConnectTimeout(5);
        spider.put_ReadTimeout(5);
        spider.Initialize(url("/index.html").c_str());
        expectHidden(spider.lastErrorText(), "Initialize");
        spider.AddUnspidered(url("/c.html").c_str());
        expectHidden(spider.lastErrorText(), "AddUnspidered");
        // The first crawl fetches the page and queues its links; the next
        // ones fetch them.
        int crawled = 0;
        while (spider.CrawlNext()) {
            ++crawled;
            std::string log = spider.lastErrorText();
            EXPECT_EQ(log.find("secret"), std::string::npos) << log;
            if (crawled == 1 && verbose) {
                expectHidden(log, "the links of the first page");
            }
        }
        EXPECT_EQ(crawled, 3) << spider.lastErrorText();
        EXPECT_EQ(spider.get_NumOutboundLinks(), 1);
    }
}

TEST_F(WebUrlPasswords, Cache)
{
    const std::string key = url("/page.html");
    for (bool verbose : {false, true}) {
        SCOPED_TRACE(verbose ? "verbose" : "plain");
        VnCache cache;
        cache.put_VerboseLogging(verbose);
        // Without a root every call fails, and says so with the key.
        EXPECT_FALSE(cache.DeleteFromCache(key.c_str()));
        expectHidden(cache.lastErrorText(), "DeleteFromCache without a root");
        std::string root = s_dir + "/cache-" + (verbose ? "v" : "p");
        cache.AddRoot(root.c_str());
        VnByteData data;
        data.appendStr("cached page");
        ASSERT_TRUE(cache.SaveToCacheNoExpire(key.c_str(), "etag-1", data)) << cache.lastErrorText();
        EXPECT_EQ(std::string(cache.lastErrorText()).find("secret"), std::string::npos) << cache.lastErrorText();
        VnString text;
        ASSERT_TRUE(cache.FetchText(key.c_str(), text)) << cache.lastErrorText();
        EXPECT_STREQ(text.getString(), "cached page");
        EXPECT_EQ(std::string(cache.lastErrorText()).find("secret"), std::string::npos) << cache.lastErrorText();
        ASSERT_TRUE(cache.DeleteFromCache(key.c_str())) << cache.lastErrorText();
        expectHidden(cache.lastErrorText(), "DeleteFromCache");
        EXPECT_FALSE(cache.IsCached(key.c_str()));
    }
}

TEST_F(WebUrlPasswords, Upload)
{
    const std::string port = std::to_string(s_port);
    struct Case {
        const char* name;
        std::string hostname;
        std::string path;
        int status;  // the answer's status
    } cases[] = {
        // The user information of a Hostname given as a URL is no part of
        // the host: the upload reaches 127.0.0.1.
        {"a Hostname with user information", "http://user:secret@127.0.0.1/ignored", "/form", 200},
        {"a URL in the Path", "127.0.0.1", "/form?back=http://user:secret@127.0.0.1:" + port + "/x", 200},
        {"a Location that holds a password", "127.0.0.1", "/moved", 303},
    };
    for (const Case& c : cases) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (verbose ? " verbose" : ""));
            VnUpload up;
            up.put_VerboseLogging(verbose);
            up.put_Hostname(c.hostname.c_str());
            EXPECT_STREQ(up.hostname(), "127.0.0.1");
            up.put_Port(s_port);
            up.put_IdleTimeoutMs(5000);
            up.put_Path(c.path.c_str());
            up.AddFileReference("file", (s_dir + "/file.txt").c_str());
            EXPECT_EQ(up.BlockingUpload(), c.status == 200) << up.lastErrorText();
            EXPECT_EQ(up.get_ResponseStatus(), c.status) << up.lastErrorText();
            std::string log = up.lastErrorText();
            EXPECT_EQ(log.find("secret"), std::string::npos) << log;
            if (verbose && c.hostname == "127.0.0.1") {
                expectHidden(log, "the request or response header");
            }
            if (c.status == 200) {
                VnByteData body;
                up.get_ResponseBody(body);
                PeerAnswer a = parseAnswer(std::string((const char*)body.getData(), body.getSize()));
                EXPECT_EQ(a.headers["host"], "127.0.0.1");
                EXPECT_EQ(a.parts.size(), 1u);
            }
        }
    }
}

// The upload's request header, in LastErrorText and the debug log file
// with VerboseLogging on, shows each credential field by its name and
// scheme word only; the peer (also standing in for the proxy) answers with
// the fields it received, the real values.
TEST_F(WebUrlPasswords, UploadLogsNoCredentialOfItsHeader)
{
    struct Case {
        const char* name;
        std::function<void(VnUpload&)> set;
        std::vector<std::string> secrets;  // in no log, nor in base64
        std::string shown;                 // the field as logged
        std::string received;              // the field as the peer got it
    } cases[] = {
        {"Login and Password",
         [](VnUpload& up) {
             up.put_Login("alice");
             up.put_Password("up-Pw7x");
         },
         {"up-Pw7x", "alice:up-Pw7x"}, "Authorization: Basic ***",
         "authorization: Basic " + base64Line("alice:up-Pw7x")},
        {"ProxyLogin at the proxy",
         [](VnUpload& up) {
             up.put_ProxyDomain("127.0.0.1");
             up.put_ProxyPort(s_port);
             up.put_ProxyLogin("proxy");
             up.put_ProxyPassword("upr0xy-Pw");
         },
         {"upr0xy-Pw", "proxy:upr0xy-Pw"}, "Proxy-Authorization: Basic ***",
         "proxy-authorization: Basic " + base64Line("proxy:upr0xy-Pw")},
        {"a Cookie header", [](VnUpload& up) { up.AddCustomHeader("Cookie", "sid=upc00kie"); }, {"upc00kie"},
         "Cookie: ***", "cookie: sid=upc00kie"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string debugPath = s_dir + "/upload-debug-" + std::to_string(&c - cases) + ".log";
        VnUpload up;
        up.put_VerboseLogging(true);
        up.put_DebugLogFilePath(debugPath.c_str());
        up.put_Hostname("127.0.0.1");
        up.put_Port(s_port);
        up.put_IdleTimeoutMs(5000);
        up.put_Path("/form");
        up.AddFileReference("file", (s_dir + "/file.txt").c_str());
        c.set(up);
        ASSERT_TRUE(up.BlockingUpload()) << up.lastErrorText();
        for (const vorntest::NamedLog& log :
             {vorntest::NamedLog{"LastErrorText", up.lastErrorText()}, vorntest::NamedLog{"the debug log", readText(debugPath)}}) {
            vorntest::expectNoSecret(log, c.secrets);
            vorntest::expectShown(log, {c.shown});
        }
        VnByteData body;
        up.get_ResponseBody(body);
        PeerAnswer a = parseAnswer(std::string((const char*)body.getData(), body.getSize()));
        std::string name = c.received.substr(0, c.received.find(':'));
        EXPECT_EQ(name + ": " + a.headers[name], c.received);
    }
}

TEST_F(WebUrlPasswords, RssAndAtom)
{
    struct Read {
        const char* name;
        bool logsUrl;  // the reader logs the URL it was given
        std::function<bool(bool, std::string&)> run;  // verbose; the log
    } reads[] = {
        {"DownloadRss", true,
         [](bool verbose, std::string& log) {
             VnRss rss;
             rss.put_VerboseLogging(verbose);
             bool ok = rss.DownloadRss(url("/feed.rss").c_str());
             log = rss.lastErrorText();
             return ok && rss.GetCount("channel") == 1;
         }},
        {"DownloadAtom", false,
         [](bool verbose, std::string& log) {
             VnAtom atom;
             atom.put_VerboseLogging(verbose);
             bool ok = atom.DownloadAtom(url("/feed.atom").c_str());
             log = atom.lastErrorText();
             return ok && atom.get_NumEntries() == 1;
         }},
    };
    for (const Read& r : reads) {
        for (bool verbose : {false, true}) {
            SCOPED_TRACE(std::string(r.name) + (verbose ? " verbose" : ""));
            std::string log;
            EXPECT_TRUE(r.run(verbose, log)) << log;
            if (r.logsUrl) {
                expectHidden(log, r.name);
            } else {
                EXPECT_EQ(log.find("secret"), std::string::npos) << log;
            }
        }
    }
}

}  // namespace
