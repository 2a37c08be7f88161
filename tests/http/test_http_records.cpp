// The HTTP engine's records without a network: request header text of both
// roads, request bodies and form data, response headers and redirect
// resolution, the Digest computation and cookies with their store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "http/HttpControl.h"
#include "http/HttpDigestMd5.h"
#include "http/HttpCallback.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"
#include "http/HttpResult.h"
#include "io/VornSysTime.h"
#include "io/OutputDataBuffer.h"
#include "tls/clsTls.h"

namespace {

struct Generated {
    std::string startLine, header;
};

Generated generate(HttpRequest& r, const char* host, int port, bool ssl, _clsTls& tls, HttpControl& control)
{
    StringBuffer start, target, header;
    LogNull log;
    EXPECT_TRUE(r.generateRequest(false, host, port, ssl, nullptr, control, tls, start, target, header, log, nullptr));
    return {start.getString(), header.getString()};
}

std::string body(HttpRequest& r)
{
    DataBuffer b;
    LogNull log;
    EXPECT_TRUE(r.m_data.genRequestBody(b, log));
    return std::string(reinterpret_cast<const char*>(b.getData2()), b.getSize());
}

class Records : public ::testing::Test {
protected:
    void SetUp() override { m_tls = new _clsTls(); }
    void TearDown() override { m_tls->deleteSelf(); }
    _clsTls* m_tls = nullptr;
    HttpControl m_control;
};

TEST_F(Records, FullRoadRequestText)
{
    HttpRequest post;
    post.setRequestVerb("POST");
    post.setPathUtf8("/form");
    post.m_contentType.setString("application/x-www-form-urlencoded");
    post.put_Charset("utf-8");
    post.addRequestDataUtf8("a", "1");
    post.addRequestDataUtf8("b", "x y");
    Generated g = generate(post, "WebServer", 80, false, *m_tls, m_control);
    EXPECT_EQ(g.startLine, "POST /form HTTP/1.1\r\n");
    EXPECT_EQ(g.header,
              "Content-Type: application/x-www-form-urlencoded\r\nHost: webserver\r\nContent-Length: 11\r\n\r\n");
    EXPECT_EQ(body(post), "a=1&b=x%20y");

    HttpRequest fresh;
    g = generate(fresh, "WebServer", 443, true, *m_tls, m_control);
    EXPECT_EQ(g.startLine, "GET / HTTP/1.1\r\n");
    EXPECT_EQ(g.header, "Host: webserver\r\nContent-Length: 0\r\n\r\n");

    // A GET's parameters go in the query; an explicit POST body moves them
    // there too.
    HttpRequest get;
    get.put_Charset("utf-8");
    get.addRequestDataUtf8("q", "a b");
    g = generate(get, "h", 8080, false, *m_tls, m_control);
    EXPECT_EQ(g.startLine, "GET /?q=a%20b HTTP/1.1\r\n");
    EXPECT_EQ(g.header, "Host: h:8080\r\nContent-Length: 0\r\n\r\n");
    post.setAltBody("raw");
    g = generate(post, "h", 80, false, *m_tls, m_control);
    EXPECT_EQ(g.startLine, "POST /form?a=1&b=x%20y HTTP/1.1\r\n");
    EXPECT_NE(g.header.find("Content-Length: 3\r\n"), std::string::npos);

    // Host and Content-Type are fields of their own; Content-Length is
    // never stored.
    HttpRequest h;
    h.setHeaderFieldUtf8("HOST", "Odd.Host:1", false);
    h.setHeaderFieldUtf8("Content-Length", "99", false);
    h.setHeaderFieldUtf8("X-A", "1", false);
    h.setHeaderFieldUtf8("x-a", "2", false);
    EXPECT_EQ(h.get_NumHeaderFields(), 1);
    g = generate(h, "h", 80, false, *m_tls, m_control);
    EXPECT_EQ(g.header, "x-a: 2\r\nHost: Odd.Host:1\r\nContent-Length: 0\r\n\r\n");
    h.removeHeaderField("host");
    g = generate(h, "h", 80, false, *m_tls, m_control);
    EXPECT_NE(g.header.find("Host: h\r\n"), std::string::npos);

    HttpRequest xml;
    xml.setRequestVerb("POST");
    xml.m_contentType.setString("text/xml");
    xml.put_SendCharset(true);
    xml.put_Charset("utf-8");
    xml.setAltBody("<a/>");
    g = generate(xml, "h", 80, false, *m_tls, m_control);
    EXPECT_EQ(g.header.rfind("Content-Type: text/xml; charset=utf-8\r\n", 0), 0u) << g.header;
}

TEST_F(Records, UrlsAndParameters)
{
    HttpRequest r;
    LogNull log;
    r.setFromFullUrlUtf8("http://h/p/q?a=1&&b&c=%20&d=x+y", true, log);
    EXPECT_STREQ(r.m_path.getString(), "/p/q");
    ASSERT_EQ(r.get_NumParams(), 5);
    XString n, v;
    r.getParamName(1, n);
    EXPECT_TRUE(n.isEmpty());
    r.getParamValue(3, v, log);
    EXPECT_STREQ(v.getUtf8(), " ");
    r.getParamValue(4, v, log);
    EXPECT_STREQ(v.getUtf8(), "x y");

    HttpRequest enc;
    enc.put_Charset("utf-8");
    enc.addRequestDataUtf8("my name", "a b&c");
    StringBuffer text;
    enc.m_data.getEncodedData2(text, "utf-8");
    // Names are the caller's text, encoded as values are.
    EXPECT_STREQ(text.getString(), "my%20name=a%20b%26c");
    HttpRequestData d;
    d.addRequestParamUtf8("my name", "a b&c");
    text.clear();
    d.getEncodedData2(text, "utf-8");
    EXPECT_STREQ(text.getString(), "my%20name=a%20b%26c");
    // Unencoded pairs are written as they are, or refused when a '&' (or
    // '=' in a name, '#' in a query) would change them.
    text.clear();
    EXPECT_FALSE(d.getNameValueData(text, "utf-8", false, log));
    EXPECT_EQ(text.getSize(), 0u);
    HttpRequestData raw;
    raw.addRequestParamUtf8("my name", "a b=c#d");
    EXPECT_TRUE(raw.getNameValueData(text, "utf-8", false, log));
    EXPECT_STREQ(text.getString(), "my name=a b=c#d");
    text.clear();
    EXPECT_FALSE(raw.getNameValueData(text, "utf-8", true, log));

    for (const char* p : {"", " ", "a/b", "\\x\\y"}) {
        HttpRequest q;
        q.setPathUtf8(p);
        EXPECT_EQ(q.m_path.charAt(0), '/') << p;
    }
    HttpRequest bs;
    bs.setPathUtf8("\\x\\y");
    EXPECT_STREQ(bs.m_path.getString(), "/x/y");
    bs.setPathUtf8("a\\b");
    EXPECT_STREQ(bs.m_path.getString(), "/a\\b");
}

TEST_F(Records, MultipartBodyIsCountedExactly)
{
    std::string dir = vorntest::makeTempDir("vorn-mp");
    std::string file = dir + "/x.png";
    {
        std::ofstream f(file, std::ios::binary);
        f << std::string(3000, '\x89');
    }
    HttpRequest r;
    r.setRequestVerb("POST");
    r.m_contentType.setString("multipart/form-data");
    r.m_boundary.setString("BOUNDARY");
    r.put_Charset("utf-8");
    r.addRequestDataUtf8("a", "1");
    LogNull log;
    XString name, path, fname;
    name.setFromUtf8("f");
    path.setFromUtf8(file.c_str());
    ASSERT_TRUE(r.addUploadFile(name, path, nullptr, log));
    name.setFromUtf8("g");
    fname.setFromUtf8("dir\\noext");
    DataBuffer bytes;
    bytes.appendStr("xyz");
    ASSERT_TRUE(r.addUploadBytes(name, fname, bytes, nullptr, log));
    Generated g = generate(r, "h", 80, false, *m_tls, m_control);
    std::string b = body(r);
    EXPECT_NE(g.header.find("Content-Type: multipart/form-data; boundary=BOUNDARY\r\n"), std::string::npos);
    EXPECT_NE(g.header.find("Content-Length: " + std::to_string(b.size()) + "\r\n"), std::string::npos) << g.header;
    std::string want = "--BOUNDARY\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
                       "--BOUNDARY\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.png\"\r\n"
                       "Content-Type: image/png\r\n\r\n" +
                       std::string(3000, '\x89') +
                       "\r\n--BOUNDARY\r\nContent-Disposition: form-data; name=\"g\"; filename=\"noext\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\nxyz\r\n--BOUNDARY--\r\n";
    EXPECT_EQ(b, want);
    EXPECT_EQ(r.m_data.computeRequestDataSize(log), (int64_t)b.size());

    HttpRequestData empty;
    empty.m_multipartBoundary.setString("B");
    EXPECT_TRUE(empty.genMultipartFormData(nullptr, nullptr, nullptr, nullptr, log));
    EXPECT_EQ(empty.m_multipartSize, 1 + 6);
    vorntest::removeTree(dir);
}

TEST_F(Records, QuickRoadHeaderBuilder)
{
    HttpResult result;
    StringBuffer out;
    LogNull log;
    ASSERT_TRUE(HttpRequestBuilder::buildQuickRequest("http://WebServer/a b?x=1", "WebServer", false, 80, "GET",
                                                      "/a b", "x=1", m_control, *m_tls, nullptr, result, out, log,
                                                      nullptr));
    EXPECT_STREQ(out.getString(),
                 "GET /a%20b?x=1 HTTP/1.1\r\n"
                 "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8\r\n"
                 "Connection: keep-alive\r\n"
                 "User-Agent: Mozilla/5.0 (Windows NT 6.3; WOW64; rv:28.0) Gecko/20100101 Firefox/28.0\r\n"
                 "Accept-Language: en-us,en;q=0.5\r\n"
                 "Accept-Encoding: gzip\r\n"
                 "Host: webserver\r\n\r\n");

    struct Case {
        const char* method;
        bool ssl;
        bool sent;
    } basic[] = {{"", true, true}, {"", false, false}, {"basic", false, true}, {"digest", true, false}};
    m_control.Login.setFromUtf8("u");
    m_control.Password.setFromUtf8("p");
    for (const Case& c : basic) {
        m_control.AuthMethod.setString(c.method);
        HttpRequestBuilder::buildQuickRequest("http://h/", "h", c.ssl, c.ssl ? 443 : 80, "GET", "/", nullptr,
                                              m_control, *m_tls, nullptr, result, out, log, nullptr);
        EXPECT_EQ(out.containsSubstring("Authorization: Basic dTpw\r\n"), c.sent) << c.method << c.ssl;
    }
    m_control.Login.clear();

    // Through an HTTP proxy the start line carries the absolute URL and the
    // proxy's Basic line, unless the request goes over TLS.
    XString ph, pu, pp, pm;
    ph.setFromUtf8("proxy.local");
    pu.setFromUtf8("pu");
    pp.setFromUtf8("pp");
    pm.setFromUtf8("Basic");
    m_tls->put_HttpProxyHostname(ph);
    m_tls->put_HttpProxyPort(3128);
    m_tls->put_HttpProxyUsername(pu);
    m_tls->put_HttpProxyPassword(pp);
    m_tls->put_HttpProxyAuthMethod(pm);
    HttpRequestBuilder::buildQuickRequest("http://h:8080/x", "h", false, 8080, "GET", "x", nullptr, m_control,
                                          *m_tls, nullptr, result, out, log, nullptr);
    EXPECT_EQ(std::string(out.getString()).rfind("GET http://h:8080/x HTTP/1.1\r\n", 0), 0u) << out.getString();
    EXPECT_TRUE(out.containsSubstring("Proxy-Authorization: Basic cHU6cHA=\r\n"));
    HttpRequestBuilder::buildQuickRequest("https://h/x", "h", true, 443, "GET", "/x", nullptr, m_control, *m_tls,
                                          nullptr, result, out, log, nullptr);
    EXPECT_EQ(std::string(out.getString()).rfind("GET /x HTTP/1.1\r\n", 0), 0u);
    EXPECT_FALSE(out.containsSubstring("Proxy-Authorization"));

    m_control.ResumePoint = 1000;
    HttpRequestBuilder::buildQuickRequest("https://h/x", "h", true, 443, "GET", "/x", nullptr, m_control, *m_tls,
                                          nullptr, result, out, log, nullptr);
    EXPECT_TRUE(out.containsSubstring("Range: bytes=1000-\r\n"));
}

TEST(ResponseHeader, Parsing)
{
    struct Case {
        const char* text;
        bool ok;
        int code;
        const char* reason;
        long long length;
        bool hasLength;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 1234\r\n\r\n", true, 200, "OK",
         1234, true},
        {"HTTP/1.1 200 OK\r\ncontent-length: 12345678901\r\n\r\n", true, 200, "OK", 12345678901LL, true},
        // Content-Length is digits only (RFC 9110 8.6).
        {"HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n", false, 200, "OK", 0, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5abc\r\n\r\n", false, 200, "OK", 0, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: +5\r\n\r\n", false, 200, "OK", 0, true},
        {"HTTP/1.0 404 Not Found\r\n\r\n", true, 404, "Not Found", 0, false},
        {"HTTP/1.1 200\r\nX: 1\r\n\r\n", true, 200, "", 0, false},
        {"ICY 200 OK\r\n\r\n", false, 0, "", 0, false},
        {"http/1.1 200 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 2xx OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", false, 200, "OK", 5, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n", false, 200, "OK", -5, true},
        // A status line without a code: the code is not taken from a later
        // line (found by the fuzz target).
        {"HTTP/1.1\r\nContent-Length: 20\r\n\r\n", false, 0, "", 0, false},
        {"HTTPntent\r\nCont0ent-Length: 20\r\nt-Length: 20\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 \r\n 200 OK\r\n\r\n", false, 0, "", 0, false},
        // RFC 9112 4: "HTTP/" DIGIT "." DIGIT SP 3DIGIT, nothing else.
        {"HTTP/1.1 +200 OK\r\nContent-Length: 5\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 -200 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTPX/9 200 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/11 200 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 2000 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1 20 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/1.1  200 OK\r\n\r\n", false, 0, "", 0, false},
        {" HTTP/1.1 200 OK\r\n\r\n", false, 0, "", 0, false},
        {"HTTP/2.0 200 OK\r\nContent-Length: 2\r\n\r\n", true, 200, "OK", 2, true},
        // Lines ended by LF alone: the fields are still read.
        {"HTTP/1.1 200 OK\nContent-Length: 3\n\n", true, 200, "OK", 3, true},
        // A line without a colon is skipped; a blank before the colon is
        // taken.
        {"HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length : 5\r\n\r\n", true, 200, "OK", 5, true},
        // With a transfer coding the lengths are not the framing.
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n",
         true, 200, "OK", 5, true},
    };
    for (const Case& c : cases) {
        HttpResponseHeader h;
        LogNull log;
        EXPECT_EQ(h.setRhFromStr(c.text, log), c.ok) << c.text;
        if (!c.ok)
            continue;
        EXPECT_EQ(h.m_statusCode, c.code) << c.text;
        EXPECT_STREQ(h.m_reasonPhrase.getString(), c.reason) << c.text;
        EXPECT_EQ(h.m_contentLength, c.length) << c.text;
        EXPECT_EQ(h.m_hasContentLength, c.hasLength) << c.text;
    }
    HttpResponseHeader h;
    LogNull log;
    ASSERT_TRUE(h.setRhFromStr(cases[0].text, log));
    StringBuffer cs;
    EXPECT_TRUE(h.getCharset(cs));
    EXPECT_STREQ(cs.getString(), "utf-8");
}

// RFC 9110 5.5: a NUL in a field value refuses the whole header; it does
// not end the block there and lose the fields after it.
TEST(ResponseHeader, NulRefusesTheHeader)
{
    const char raw[] = "HTTP/1.1 200 OK\r\nX-A: a\0b\r\nContent-Length: 5\r\n\r\n";
    DataBuffer db;
    db.append(raw, sizeof raw - 1);
    HttpResponseHeader h;
    LogNull log;
    EXPECT_FALSE(h.setRhFromDb(db, log));
    EXPECT_EQ(h.m_statusCode, 0);
}

// The framing and connection rules read from a parsed header.
TEST(ResponseHeader, FramingAndConnectionOptions)
{
    using F = HttpResponseHeader::Framing;
    struct Case {
        const char* text;
        bool head;
        F framing;
        bool keeps;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", false, F::Length, true},
        {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", true, F::None, true},
        {"HTTP/1.1 204 No Content\r\nContent-Length: 5\r\n\r\n", false, F::None, true},
        {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", false, F::None, true},
        {"HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", false, F::UntilClose, true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 5\r\n\r\n", false, F::Chunked,
         true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n", false, F::Chunked,
         true},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", false, F::UntilClose, true},
        {"HTTP/1.1 200 OK\r\nConnection: keep-alive, CLOSE\r\nContent-Length: 0\r\n\r\n", false, F::Length,
         false},
        {"HTTP/1.1 200 OK\r\nConnection: closed\r\nContent-Length: 0\r\n\r\n", false, F::Length, true},
        {"HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", false, F::Length, false},
        {"HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 0\r\n\r\n", false, F::Length, true},
    };
    for (const Case& c : cases) {
        HttpResponseHeader h;
        LogNull log;
        ASSERT_TRUE(h.setRhFromStr(c.text, log)) << c.text;
        EXPECT_EQ(h.bodyFraming(c.head), c.framing) << c.text;
        EXPECT_EQ(h.keepsConnection(false), c.keeps) << c.text;
    }
    HttpResponseHeader h;
    LogNull log;
    ASSERT_TRUE(h.setRhFromStr("HTTP/1.1 200 OK\r\nTransfer-Encoding: x-gzip;q=1 , identity,chunked\r\n\r\n", log));
    std::vector<std::string> codings;
    h.transferCodings(codings);
    EXPECT_EQ(codings, (std::vector<std::string>{"x-gzip", "identity", "chunked"}));
}

TEST(ResponseHeader, RedirectResolution)
{
    struct Case {
        const char* requestUrl;
        const char* location;
        const char* newUrl;
    } cases[] = {
        {"http://h/a/b", "/c", "http://h/c"},
        {"http://h", "/c", "http://h/c"},
        {"http://h/a/b", "c.html", "http://h/a/c.html"},
        {"http://h/a/b", "HTTPS://x/", "HTTPS://x/"},
        {"http://h/a/b", "/x y", "http://h/x%20y"},
        {"https://h/a", "//other.example/p", "https://other.example/p"},
    };
    for (const Case& c : cases) {
        HttpResult r;
        LogNull log;
        std::string text = std::string("HTTP/1.1 302 Found\r\nLocation: ") + c.location + "\r\n\r\n";
        ASSERT_TRUE(r.m_responseHeader.setRhFromStr(text.c_str(), log));
        StringBuffer loc, url;
        EXPECT_TRUE(r.getRedirectUrl(c.requestUrl, loc, url, log)) << c.location;
        EXPECT_STREQ(url.getString(), c.newUrl) << c.location;
    }
    HttpResult r;
    RecordingLog log;
    r.m_responseHeader.setRhFromStr("HTTP/1.1 302 Found\r\nLocation: /PageNotFound.html\r\n\r\n", log);
    StringBuffer loc, url;
    EXPECT_FALSE(r.getRedirectUrl("http://h/", loc, url, log));
    EXPECT_TRUE(log.has("E:Redirect is a page-not-found error."));

    r.m_wasRedirected = true;
    r.clearHttpResult();
    EXPECT_TRUE(r.m_wasRedirected);
    EXPECT_EQ(r.statusCode(), 0);
}

TEST(Digest, KnownAnswers)
{
    std::ifstream in(vorntest::dataPath("http/digest_vectors.txt"));
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream ss(line);
        std::string item;
        while (std::getline(ss, item, '|'))
            f.push_back(item);
        ASSERT_EQ(f.size(), 11u) << line;
        StringBuffer ha1, resp;
        HttpDigestMd5::digestCalcHA1(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[6].c_str(),
                                     f[8].c_str(), ha1);
        HttpDigestMd5::digestCalcResponse(f[0].c_str(), ha1.getString(), f[6].c_str(), f[7].c_str(), f[8].c_str(),
                                          f[9].c_str(), f[4].c_str(), f[5].c_str(), resp);
        EXPECT_STREQ(resp.getString(), f[10].c_str()) << line;
        ++n;
    }
    EXPECT_EQ(n, 3);

    RecordingLog log;
    StringBuffer v;
    EXPECT_TRUE(HttpDigestMd5::calculateResponseHdr("u", "p", "GET", "/x",
                                                    "Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", v, log));
    EXPECT_TRUE(v.containsSubstring("qop=\"auth\", nc=00000001, cnonce=\"")) << v.getString();
    EXPECT_FALSE(
        HttpDigestMd5::calculateResponseHdr("u", "p", "GET", "/x", "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"",
                                            v, log));
    EXPECT_TRUE(log.has("E:Unsupported qop for HTTP digest authentication."));
    EXPECT_TRUE(HttpDigestMd5::calculateResponseHdr("u", "p", "GET", "/x", "Digest realm=\"r\", nonce=\"n\"", v, log));
    EXPECT_FALSE(v.containsSubstring("qop"));
    EXPECT_FALSE(v.containsSubstring("cnonce"));
}

Cookie* parseCookie(const char* value, const char* host)
{
    MimeHeader h;
    h.m_mimeControl.m_httpFields = true;
    LogNull log;
    h.addMimeField("Set-Cookie", value, false, log);
    ExtPtrArray list;
    Cookie::getCookies(h, list, host, nullptr, log);
    return list.getSize() ? static_cast<Cookie*>(list.removeAt(0)) : nullptr;
}

TEST(Cookies, ParsingAndMatching)
{
    std::unique_ptr<Cookie> c(parseCookie("SID=abc; Path=/; Domain=.example.com; Secure", "www.example.com"));
    ASSERT_TRUE(c);
    EXPECT_STREQ(c->m_name.getString(), "SID");
    EXPECT_STREQ(c->m_value.getString(), "abc");
    EXPECT_STREQ(c->m_domain.getString(), ".example.com");
    EXPECT_TRUE(c->m_secure);

    // A Domain with a port names no host that could have set it (RFC 6265
    // 5.3 step 6); one in capitals is the same domain.
    EXPECT_FALSE(parseCookie("a=1; Domain=Example.COM:8080", "www.example.com"));
    std::unique_ptr<Cookie> upper(parseCookie("a=1; Domain=Example.COM", "www.example.com"));
    EXPECT_STREQ(upper->m_domain.getString(), ".example.com");
    std::unique_ptr<Cookie> hostOnly(parseCookie("a=1", "Shop.Example.com"));
    EXPECT_STREQ(hostOnly->m_domain.getString(), "shop.example.com");
    std::unique_ptr<Cookie> extra(parseCookie("SID=abc; SameSite=Lax; Partitioned", "h"));
    EXPECT_STREQ(extra->m_name.getString(), "SID");
    EXPECT_STREQ(extra->m_value.getString(), "abc");

    LogNull log;
    struct Case {
        const char* cookieDomain;
        const char* cookiePath;
        const char* host;
        const char* path;
        bool match;
    } cases[] = {
        {".example.com", "", "www.example.com", "/", true},
        {".example.com", "", "example.com", "/", true},
        {".example.com", "", "badexample.com", "/", false},
        {"shop.example.com", "", "shop.example.com", "/", true},
        {"shop.example.com", "", "myshop.example.com", "/", false},
        {"example.com", "", "www.example.com", "/", false},
        {".example.com", "/app", "a.example.com", "/app/x", true},
        {".example.com", "/app", "a.example.com", "/app", true},
        {".example.com", "/app", "a.example.com", "/application", false},
        {".example.com", "/app/", "a.example.com", "/app/x", true},
        {".example.com", "/app", "a.example.com", "/other", false},
    };
    for (const Case& k : cases) {
        Cookie x;
        x.m_domain.setString(k.cookieDomain);
        x.m_path.setString(k.cookiePath);
        EXPECT_EQ(x.cookieMatches(k.host, k.path, log), k.match) << k.cookieDomain << k.cookiePath << " " << k.host
                                                                  << k.path;
    }

    std::unique_ptr<Cookie> past(parseCookie("old=1; Expires=Wed, 21 Oct 2015 07:28:00 GMT", "h"));
    EXPECT_TRUE(past->isExpired(log));
    std::unique_ptr<Cookie> gone(parseCookie("old=1; Max-Age=0; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "h"));
    EXPECT_TRUE(gone->isExpired(log));
    std::unique_ptr<Cookie> live(parseCookie("new=1; Max-Age=3600", "h"));
    EXPECT_FALSE(live->isExpired(log));
}

TEST(Cookies, StoreInFilesAndMemory)
{
    std::string dir = vorntest::makeTempDir("vorn-cookies");
    LogNull log;
    HashMap memory;
    for (const char* mode : {"file", "memory"}) {
        std::string cookieDir = std::string(mode) == "file" ? dir : "memory";
        std::unique_ptr<Cookie> a(parseCookie("SID=abc; Path=/; Domain=.example.com; Secure", "www.example.com"));
        std::unique_ptr<Cookie> b(parseCookie("we*ird[1]=v%al; Path=/app", "www.example.com"));
        std::unique_ptr<Cookie> c(parseCookie("SID=second; Path=/app", "www.example.com"));
        ASSERT_TRUE(CookieMgr::SaveCookie(cookieDir.c_str(), &memory, "www.example.com", *a, log, nullptr)) << mode;
        ASSERT_TRUE(CookieMgr::SaveCookie(cookieDir.c_str(), &memory, "www.example.com", *b, log, nullptr)) << mode;
        ASSERT_TRUE(CookieMgr::SaveCookie(cookieDir.c_str(), &memory, "www.example.com", *c, log, nullptr)) << mode;
        if (std::string(mode) == "file") {
            std::string xml = [&] {
                std::ifstream f(dir + "/example_com.xml");
                std::stringstream ss;
                ss << f.rdbuf();
                return ss.str();
            }();
            EXPECT_NE(xml.find("key=\".example.com,/,SID\""), std::string::npos) << xml;
            EXPECT_NE(xml.find("secure=\"yes\""), std::string::npos) << xml;
            EXPECT_NE(xml.find("__ASTERISK__"), std::string::npos) << xml;
        } else {
            EXPECT_TRUE(memory.hashContains("example_com.xml"));
        }
        std::unique_ptr<CookieJar> jar(
            CookieMgr::LoadCookieJar(cookieDir.c_str(), &memory, "www.example.com", "/app/x", log));
        ASSERT_TRUE(jar) << mode;
        StringBuffer v;
        jar->GetCookieHeaderValue("www.example.com", true, "/app/x", v, log);
        // Every matching cookie, longer paths first, then in the order they
        // were stored; names come back unescaped.
        EXPECT_STREQ(v.getString(), "we*ird[1]=v%al; SID=second; SID=abc") << mode;
        jar->GetCookieHeaderValue("www.example.com", false, "/app/x", v, log);
        EXPECT_STREQ(v.getString(), "we*ird[1]=v%al; SID=second") << mode;

        // An expired cookie removes the stored one of the same key.
        std::unique_ptr<Cookie> del(parseCookie("SID=x; Path=/; Domain=.example.com; Max-Age=0", "www.example.com"));
        ASSERT_TRUE(CookieMgr::SaveCookie(cookieDir.c_str(), &memory, "www.example.com", *del, log, nullptr));
        jar.reset(CookieMgr::LoadCookieJar(cookieDir.c_str(), &memory, "www.example.com", "/", log));
        ASSERT_TRUE(jar);
        jar->GetCookieHeaderValue("www.example.com", true, "/app", v, log);
        EXPECT_STREQ(v.getString(), "we*ird[1]=v%al; SID=second") << mode;
    }
    vorntest::removeTree(dir);
}

// The internal callback base: defaults leave the abort flag false (and a
// redirect's as it came); an override of AbortCheck alone aborts.
TEST(HttpCallbackBase, ForwardsEachEventToItsVirtual)
{
    HttpCallback plain;
    bool abort = true;
    plain.pevPercentDone(50, abort);
    EXPECT_FALSE(abort);
    abort = true;
    plain.pevAbortCheck(abort);
    EXPECT_FALSE(abort);
    abort = true;
    plain.pevHttpRedirect("http://a/", "http://b/", abort);
    EXPECT_TRUE(abort);

    struct Stopper : HttpCallback {
        void AbortCheck(bool* a) override { *a = true; }
        void ReceiveRate(long long n, unsigned long r) override
        {
            count = n;
            rate = r;
        }
        long long count = 0;
        unsigned long rate = 0;
    } stop;
    abort = false;
    stop.pevAbortCheck(abort);
    EXPECT_TRUE(abort);
    stop.pevReceiveRate(1LL << 40, 0xFFFFFFFFu);
    EXPECT_EQ(stop.count, 1LL << 40);
    EXPECT_EQ(stop.rate, 0xFFFFFFFFul);
}

}  // namespace
