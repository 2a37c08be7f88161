// The quick road against the scripted peer: the header it sends, bodies by
// length, chunked, gzip and until close, redirects, keep-alive reuse and the
// retry on a dead connection, and responses that must fail fast and safely.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "HttpTestSupport.h"
#include "RecordingLog.h"
#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/HttpConnection.h"
#include "http/UrlObject.h"
#include "http/_clsHttp.h"
#include "net/SocketParams.h"

namespace {

using vorn_test::ServerProcess;

struct Reply {
    bool ok = false;
    int status = 0;
    std::string body;
};

class QuickRoad : public vorn_test::HttpPeerSuite<QuickRoad> {
protected:
    void SetUp() override
    {
        HttpPeerSuite::SetUp();
        if (m_http)
            m_http->m_control.ReadTimeoutMs = 4000;
    }

    // The quick road with a byte result.
    Reply get(const std::string& path, const char* verb = "GET")
    {
        Reply r;
        m_log.clear();
        DataBuffer body;
        r.ok = quickRequest(url(path), verb, body, m_log);
        r.status = m_http->m_result.statusCode();
        r.body.assign(reinterpret_cast<const char*>(body.getData2()), body.getSize());
        return r;
    }

    Reply getText(const std::string& path, const char* verb = "GET")
    {
        Reply r;
        m_log.clear();
        XString u, out;
        u.setFromUtf8(url(path).c_str());
        r.ok = m_http->quickRequestStr(verb, u, out, nullptr, m_log);
        r.status = m_http->m_result.statusCode();
        r.body = out.getUtf8();
        return r;
    }

    RecordingLog m_log;
};

TEST_F(QuickRoad, SendsTheHeaderInItsFixedOrder)
{
    Reply r = get("/echo?x=1");
    ASSERT_TRUE(r.ok) << m_log.text;
    EXPECT_EQ(r.status, 200);
    std::string expected = "GET /echo?x=1 HTTP/1.1\r\n"
                           "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                           "Connection: keep-alive\r\n"
                           "User-Agent: Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) Gecko/20100101 Firefox/28.0\r\n"
                           "Accept-Language: en-us,en;q=0.5\r\n"
                           "Accept-Encoding: gzip\r\n"
                           "Host: 127.0.0.1:" +
                           std::to_string(s_port) + "\r\n\r\n";
    EXPECT_EQ(r.body, expected);

    m_http->m_control.AllowGzip = false;
    XString empty;
    m_http->put_UserAgent(empty);
    r = get("/echo");
    EXPECT_NE(r.body.find("Accept-Encoding: \r\n"), std::string::npos) << r.body;
    EXPECT_EQ(r.body.find("User-Agent"), std::string::npos);
}

TEST_F(QuickRoad, BodiesByLengthChunkedGzipAndClose)
{
    struct Case {
        const char* path;
        size_t size;
    } cases[] = {
        {"/chunked?size=100000&chunk=777", 100000},
        {"/chunked?size=5000&chunk=100&ext=1&trailer=1", 5000},
        {"/gzip?size=200000", 200000},
        {"/close?size=70000", 70000},
        {"/range?size=300000", 300000},
    };
    for (const Case& c : cases) {
        Reply r = get(c.path);
        ASSERT_TRUE(r.ok) << c.path << "\n" << m_log.text;
        EXPECT_EQ(r.status, 200) << c.path;
        ASSERT_EQ(r.body.size(), c.size) << c.path;
        for (size_t i = 0; i < c.size; i += 4093)
            ASSERT_EQ((unsigned char)r.body[i], (unsigned char)((i * 7 + i % 65536 / 256) & 0xFF)) << c.path << " @" << i;
    }
}

TEST_F(QuickRoad, BodilessStatusesReadNoBody)
{
    // A 204 or 304 ends at its header whatever it claims, and the keep-alive
    // connection is still good for the next request.
    for (const char* p : {"/nobody?code=204&cl=50", "/nobody?code=304&cl=1234", "/nobody?code=304&te=1",
                          "/nobody?code=204&te=1"}) {
        auto t0 = std::chrono::steady_clock::now();
        Reply r = get(p);
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_TRUE(r.ok) << p << "\n" << m_log.text;
        EXPECT_TRUE(r.body.empty()) << p;
        EXPECT_LT(ms, 2000) << p;
        Reply next = get("/echo");
        EXPECT_TRUE(next.ok) << p;
        EXPECT_EQ(next.status, 200) << p;
    }
    Reply hints = get("/interim");
    EXPECT_TRUE(hints.ok);
    EXPECT_EQ(hints.status, 200);
    EXPECT_EQ(hints.body, "after hints");
}

TEST_F(QuickRoad, Redirects)
{
    Reply r = get("/redir?n=3&final=%2Fecho");
    ASSERT_TRUE(r.ok) << m_log.text;
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(m_http->m_result.m_wasRedirected);
    EXPECT_EQ(std::string(m_http->m_result.m_finalRedirectUrl.getString()), url("/echo"));

    r = get("/redir?n=1&rel=1&final=%2Fecho");
    EXPECT_EQ(r.status, 200) << m_log.text;

    // A DELETE answered with 303 is repeated as DELETE; HEAD never follows.
    r = get("/redir?n=1&code=303&final=%2Fecho", "DELETE");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.rfind("DELETE /echo HTTP/1.1", 0), 0u) << r.body;
    r = get("/redir?n=1&code=301", "HEAD");
    EXPECT_EQ(r.status, 301);

    // 308 is followed too (RFC 9110); 305 is not a redirect.
    r = get("/redir?n=1&code=308");
    EXPECT_EQ(r.status, 200) << m_log.text;
    r = get("/redir?n=1&code=305");
    EXPECT_EQ(r.status, 305) << m_log.text;

    m_http->m_control.FollowRedirects = false;
    r = get("/redir?n=1&final=%2Fecho");
    EXPECT_EQ(r.status, 302);
    EXPECT_FALSE(m_http->m_result.m_wasRedirected);
    EXPECT_NE(std::string(m_http->m_result.m_finalRedirectUrl.getString()).find("/redir?n=0"), std::string::npos);
    m_http->m_control.FollowRedirects = true;
}

TEST_F(QuickRoad, RedirectLoopEndsInBoundedTime)
{
    auto t0 = std::chrono::steady_clock::now();
    Reply r = getText("/loop");
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // 16 redirects are followed; the 17th fails the request.
    EXPECT_TRUE(m_log.has("E:Too many redirects: no longer following them.")) << m_log.text;
    EXPECT_TRUE(m_log.has("D:maxRedirects=16")) << m_log.text;
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_http->m_result.m_redirectFailed);
    EXPECT_LT(ms, 5000);

    r = getText("/toscheme?to=ftp%3A%2F%2F127.0.0.1%2Fx");
    EXPECT_FALSE(r.ok && r.status == 200);
}

TEST_F(QuickRoad, ReusesTheConnectionAndRetriesWhenItDied)
{
    int before = vorn_test::countRequests(*s_peer);
    ASSERT_TRUE(get("/echo").ok);
    ASSERT_TRUE(get("/echo").ok);
    EXPECT_EQ(m_http->m_pool.getNumConnections(), 1);
    // The server closes after this one; the next request finds the pooled
    // socket dead, and the single retry on a fresh one succeeds.
    ASSERT_TRUE(get("/close?size=10").ok);
    Reply r = get("/echo");
    EXPECT_TRUE(r.ok) << m_log.text;
    EXPECT_EQ(r.status, 200);
    EXPECT_GE(vorn_test::countRequests(*s_peer) - before, 4);
}

TEST_F(QuickRoad, BadResponsesFailFastAndLogWhy)
{
    struct Case {
        const char* path;
        const char* logged;
    } cases[] = {
        {"/malformed", "E:Failed to set response header."},
        {"/garbage", "E:Failed to set response header."},
        {"/badcl", "E:Conflicting Content-Length fields in the response header."},
        {"/bigchunk", "E:Failed to parse chunk length."},
        {"/badchunk", "E:Failed to parse chunk length."},
        {"/short?cl=100000&send=500", "E:Failed to read response body."},
        {"/hugeheader", "E:Response header is larger than the maximum allowed."},
        {"/endless", "E:Response header is larger than the maximum allowed."},
    };
    for (const Case& c : cases) {
        auto t0 = std::chrono::steady_clock::now();
        Reply r = get(c.path);
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_FALSE(r.ok) << c.path;
        EXPECT_TRUE(m_log.has(c.logged)) << c.path << "\n" << m_log.text;
        EXPECT_LT(ms, 4000) << c.path;
    }
    Reply dup = get("/dupcl");
    EXPECT_TRUE(dup.ok);
    EXPECT_EQ(dup.body, "hello");
}

TEST_F(QuickRoad, AStallingServerTimesOut)
{
    m_http->m_control.ReadTimeoutMs = 500;
    auto t0 = std::chrono::steady_clock::now();
    Reply r = get("/stall?ms=3000");
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_log.has("E:Failed to read response header.")) << m_log.text;
    // One wait, then the retry's wait on a fresh connection.
    EXPECT_LT(ms, 2500);
}

TEST_F(QuickRoad, LimitsAndChecks)
{
    m_http->m_control.MaxResponseSize = 100;
    Reply r = get("/range?size=101");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_log.has("E:Response body larger than MaxResponseSize property set by application."));
    r = get("/chunked?size=1000&chunk=60");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_log.has("E:Chunked response is too large."));
    m_http->m_control.MaxResponseSize = 0;

    std::string longPath = "/echo?";
    while (url(longPath).size() < 2000)
        longPath += "a";
    EXPECT_TRUE(get(longPath).ok);
    r = get(longPath + "b");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_log.has("E:URL is longer than the maximum allowed length."));

    m_http->m_control.RequiredContentType.setString("text/plain");
    r = get("/echo");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(m_log.has("E:Content-Type does not match the required content type"));
    m_http->m_control.RequiredContentType.clear();

    XString blank, out;
    blank.setFromUtf8("ABOUT:BLANK");
    m_log.clear();
    EXPECT_TRUE(m_http->quickRequestStr("GET", blank, out, nullptr, m_log));
    EXPECT_TRUE(m_log.has("I:Skipping about:blank"));
}

TEST_F(QuickRoad, TextBodiesBecomeUtf8)
{
    // A text/plain body without charset is taken as windows-1252.
    Reply r = getText("/text?ct=text%2Fplain&b=636166e9");
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "caf\xC3\xA9");
    r = getText("/text?ct=text%2Fplain%3B%20charset%3Dutf-8&b=636166c3a9");
    EXPECT_EQ(r.body, "caf\xC3\xA9");
    // A UTF-8 preamble wins over the declared charset and stays.
    r = getText("/text?ct=text%2Fplain%3B%20charset%3Diso-8859-1&b=efbbbf636166c3a9");
    EXPECT_EQ(r.body, "\xEF\xBB\xBF" "caf\xC3\xA9");
    r = getText("/text?ct=image%2Fpng&b=89504e4700");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(m_log.has("E:HTTP response body was binary (not text)"));
    EXPECT_EQ(r.body, "\x89PNG ");
    r = getText("/status?code=404&body=gone");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.status, 404);
    EXPECT_TRUE(m_log.has("E:Returning failed status because of HTTP response code."));
}

}  // namespace
