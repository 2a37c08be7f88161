// No CR, LF or NUL from outside text reaches the request line or a header
// line: a URL, a path, a verb, a header name or value, a Host value, a
// cookie, a query parameter added unencoded, a multipart upload's name or
// file name. Such a request fails with a log entry and nothing reaches the
// recording peer; text that is encoded on its way out (OAuth parameters)
// goes out encoded.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "frame/LogBase.h"
#include "http/HttpControl.h"
#include "http/HttpRequest.h"
#include "http/HttpRequestBuilder.h"

namespace {

using namespace vorn_test;

const char kRefused[] = "would break";

class HeaderInjection : public RecordPeerSuite<HeaderInjection> {
protected:
    // No request line or header line of the peer's log starts with the
    // injected field.
    static bool injected()
    {
        for (const auto& r : peer().requests())
            if (r.has("\r\nX-Evil:") || r.has("\nX-Evil:") || r.line().find("X-Evil") != std::string::npos)
                return true;
        return false;
    }
};

// One reference to a new request object.
class Request {
public:
    Request() : m_r(ClsHttpRequest::createNewCls()) {}
    ~Request() { m_r->decRefCount(); }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;
    ClsHttpRequest* operator->() { return m_r; }
    ClsHttpRequest& operator*() { return *m_r; }

private:
    ClsHttpRequest* m_r;
};

TEST_F(HeaderInjection, QuickRoadRefusesBrokenLines)
{
    size_t before = peer().requests().size();
    std::string base = peer().url("/echo");
    struct Case {
        const char* name;
        std::function<void(Client&)> set;
        std::string url;
        const char* logged;
    } cases[] = {
        {"CR LF in the path", [](Client&) {}, base + "/a\r\nX-Evil: 1", "The URL contains a CR or LF character."},
        {"LF alone in the query", [](Client&) {}, base + "?a=1\nX-Evil: 1", "The URL contains a CR or LF character."},
        {"CR LF in a header name",
         [](Client& h) {
             X n("X-A\r\nX-Evil"), v("1");
             h->SetRequestHeader(n, v);
         },
         base, "A header field name is not a token"},
        {"colon in a header name",
         [](Client& h) {
             X n("X-Evil: 1\r\nX-A"), v("1");
             h->SetRequestHeader(n, v);
         },
         base, "A header field name is not a token"},
        {"CR LF in a cookie value",
         [](Client& h) {
             X dir("memory"), domain("127.0.0.1"),
                 xml("<cookies><cookie key=\"127.0.0.1,/,sid\" v=\"0\"><sid>a\r\nX-Evil: 1</sid></cookie>"
                     "</cookies>");
             h->put_CookieDir(dir);
             h->put_SendCookies(true);
             h->SetCookieXml(domain, xml);
         },
         base, kRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        c.set(h);
        X u(c.url);
        XString out;
        EXPECT_FALSE(h->QuickGetStr(u, out, nullptr));
        EXPECT_NE(h.err().find(c.logged), std::string::npos) << h.err();
        // RenderGet builds the same header without a connection.
        XString rendered;
        EXPECT_FALSE(h->RenderGet(u, rendered));
        EXPECT_EQ(str(rendered).find("X-Evil"), std::string::npos);
    }
    EXPECT_FALSE(injected());
    EXPECT_EQ(peer().requests().size(), before);
}

TEST_F(HeaderInjection, HeaderValuesAreSentOnOneLine)
{
    // Values are cleaned where they are stored: whatever arrives, the
    // injected text is never a line of its own.
    Client h;
    X n("X-A"), v("1\r\nX-Evil: 1"), u(peer().url("/echo?mark=value"));
    h->SetRequestHeader(n, v);
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    auto got = peer().waitFor(" /echo?mark=value");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("X-A"), "1X-Evil: 1");
    EXPECT_FALSE(injected());
}

TEST_F(HeaderInjection, FullRoadRefusesBrokenLines)
{
    struct Case {
        const char* name;
        std::function<void(Request&)> set;
        const char* logged;
    } cases[] = {
        {"CR LF in the path",
         [](Request& r) {
             X p("/echo\r\nX-Evil: 1");
             r->put_Path(p);
         },
         kRefused},
        {"CR LF in the verb",
         [](Request& r) {
             X v("GET /echo HTTP/1.1\r\nX-Evil: 1\r\n\r\nGET");
             r->put_HttpVerb(v);
         },
         "The HTTP verb is not a token"},
        {"CR LF in the HTTP version",
         [](Request& r) {
             X v("1.1\r\nX-Evil: 1");
             r->put_HttpVersion(v);
         },
         kRefused},
        {"CR LF in a header name",
         [](Request& r) {
             X n("X-A\r\nX-Evil"), v("1");
             r->AddHeader(n, v);
         },
         "A header field name is not a token"},
        {"CR LF in the Host value",
         [](Request& r) {
             X n("Host"), v("127.0.0.1\r\nX-Evil: 1");
             r->AddHeader(n, v);
         },
         kRefused},
        {"CR LF in the Content-Type",
         [](Request& r) {
             X t("text/plain\r\nX-Evil: 1");
             r->UsePost();
             r->put_ContentType(t);
             DataBuffer body;
             body.appendStr("x");
             r->LoadBodyFromBytes(body);
         },
         kRefused},
        {"a query parameter sent unencoded",
         [](Request& r) {
             // A content type other than url-encoded sends the items raw in
             // the query of a GET.
             X t("text/plain"), n("a"), v("1 HTTP/1.1\r\nX-Evil: 1");
             r->put_ContentType(t);
             r->AddParam(n, v);
         },
         kRefused},
        {"CR LF in an upload's file name",
         [](Request& r) {
             X n("file"), f("a.txt\"\r\nX-Evil: 1");
             DataBuffer b;
             b.appendStr("content");
             r->UsePostMultipartForm();
             r->AddBytesForUpload(n, f, b);
         },
         kRefused},
        {"CR LF in an upload's item name",
         [](Request& r) {
             X n("file\r\nX-Evil: 1"), f("a.txt");
             DataBuffer b;
             b.appendStr("content");
             r->UsePostMultipartForm();
             r->AddBytesForUpload(n, f, b);
         },
         kRefused},
    };
    size_t before = peer().requests().size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Client h;
        Request req;
        X p("/echo");
        req->put_Path(p);
        c.set(req);
        X domain("127.0.0.1");
        Resp r(h->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
        EXPECT_FALSE(r);
        EXPECT_NE(h.err().find(c.logged), std::string::npos) << h.err();
    }
    EXPECT_FALSE(injected());
    EXPECT_EQ(peer().requests().size(), before);
}

TEST_F(HeaderInjection, EncodedTextGoesOutEncoded)
{
    // OAuth parameters are percent-encoded into the Authorization value, and
    // a quote in an upload's file name is written %22: the request is sent,
    // its lines intact.
    Client h;
    X key("key\r\nX-Evil: 1"), secret("s");
    h->put_OAuth1(true);
    h->put_OAuthConsumerKey(key);
    h->put_OAuthConsumerSecret(secret);
    X u(peer().url("/echo?mark=oauth"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    EXPECT_NE(str(out).find("oauth_consumer_key=\"key%0D%0AX-Evil%3A%201\""), std::string::npos) << str(out);

    Client up;
    Request req;
    X p("/echo"), n("file"), f("my \"quoted\" name.txt");
    req->put_Path(p);
    req->UsePostMultipartForm();
    DataBuffer b;
    b.appendStr("content");
    req->AddBytesForUpload(n, f, b);
    X domain("127.0.0.1");
    Resp r(up->SynchronousRequest(domain, peer().port(), false, *req, nullptr));
    ASSERT_TRUE(r) << up.err();
    EXPECT_EQ(r->get_StatusCode(), 200);
    EXPECT_FALSE(injected());
}

TEST(HeaderInjectionForged, NulAndBareLineEndsInEveryPiece)
{
    // Text carrying a NUL cannot come through the public faces (they take
    // C strings); forged into the request model it is refused all the same.
    LogNull log;
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {{"plain", "/a/b?c=d", true},      {"NUL", std::string("/a\0b", 4), false},
                 {"CR", "/a\rb", false},          {"LF", "/a\nb", false},
                 {"CR LF", "/a\r\nX-Evil: 1", false}, {"tab", "/a\tb", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HttpRequestBuilder::checkHeaderText("path", c.text.data(), (unsigned)c.text.size(), log), c.ok);
        Client h;
        HttpRequest req;
        req.m_path.clear();
        req.m_path.appendN(c.text.data(), (unsigned)c.text.size());
        StringBuffer start, target, header;
        EXPECT_EQ(req.generateRequest(false, "h", 80, false, nullptr, h->m_control, *h, start, target, header, log,
                                      nullptr),
                  c.ok);
        req.m_path.setString("/");
        req.m_hostValue.clear();
        req.m_hostValue.appendN(c.text.data(), (unsigned)c.text.size());
        EXPECT_EQ(req.generateRequest(false, "h", 80, false, nullptr, h->m_control, *h, start, target, header, log,
                                      nullptr),
                  c.ok);
    }
    // Field names are tokens.
    for (const char* bad : {"", "X A", "X:A", "X\rA", "(X)", "X\"A"})
        EXPECT_FALSE(HttpRequestBuilder::isToken(bad, (unsigned)std::strlen(bad))) << bad;
    for (const char* good : {"X-A", "x_a.b~c", "!#$%&'*+-.^_`|~09AZaz"})
        EXPECT_TRUE(HttpRequestBuilder::isToken(good, (unsigned)std::strlen(good))) << good;
}

}  // namespace
