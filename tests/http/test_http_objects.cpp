// The client, request, response and URL objects without a network: setter
// clamps and switches of the client, path, header and parameter rules of the
// request, parameter lookup of the response, and the URL object's parts.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClientTestSupport.h"
#include "http/ClsUrl.h"

namespace {

using namespace vorn_test;

template <class T>
std::unique_ptr<T, void (*)(T*)> owned(T* p)
{
    return std::unique_ptr<T, void (*)(T*)>(p, [](T* q) { q->decRefCount(); });
}

TEST(HttpClientObject, SetterClampsAndSwitches)
{
    Client h;
    XString v;
    h->get_Accept(v);
    EXPECT_FALSE(v.isEmpty());
    h->get_Referer(v);
    EXPECT_TRUE(v.isEmpty());
    for (auto c : {std::pair<long, int>{0, 65535}, {100, 300}, {5000000, 3000000}}) {
        h->put_SendBufferSize(c.first);
        EXPECT_EQ(h->get_SendBufferSize(), c.second) << c.first;
    }
    X sub("??acl");
    h->put_AwsSubResources(sub);
    h->get_AwsSubResources(v);
    EXPECT_EQ(str(v), "acl");

    // A custom Host turns the automatic one off; turning it on again drops
    // the custom field.
    X host("host"), hv("example.test"), accept("Accept"), empty("");
    h->SetRequestHeader(host, hv);
    EXPECT_FALSE(h->get_AutoAddHostHeader());
    h->put_AutoAddHostHeader(true);
    EXPECT_FALSE(h->GetRequestHeader(host, v));
    h->SetRequestHeader(accept, empty);
    EXPECT_FALSE(h->GetRequestHeader(accept, v));

    h->put_NtlmAuth(true);
    h->put_BasicAuth(true);
    EXPECT_FALSE(h->get_NtlmAuth());
    h->put_DigestAuth(false);
    EXPECT_TRUE(h->get_BasicAuth());
}

TEST(HttpRequestObject, PathsHeadersAndParameters)
{
    auto r = owned(ClsHttpRequest::createNewCls());
    XString v;
    r->get_HttpVerb(v);
    EXPECT_EQ(str(v), "GET");
    X blanks("   ");
    r->put_HttpVerb(blanks);
    r->get_HttpVerb(v);
    EXPECT_EQ(str(v), "GET");
    struct PathCase {
        const char* in;
        const char* out;
    } paths[] = {{"", "/"}, {"a/b", "/a/b"}, {"\\x\\y", "/x/y"}, {"a\\b", "/a\\b"}};
    for (const PathCase& c : paths) {
        X p(c.in);
        r->put_Path(p);
        r->get_Path(v);
        EXPECT_EQ(str(v), c.out) << c.in;
    }

    X ctName("Content-Type"), ct("text/plain; charset=utf-8");
    r->put_ContentType(ct);
    r->get_ContentType(v);
    EXPECT_EQ(str(v), "text/plain");
    ASSERT_TRUE(r->GetHeaderField(ctName, v));
    EXPECT_EQ(str(v), "text/plain; charset=utf-8");
    int fields = r->get_NumHeaderFields();
    X cl("Content-Length"), ten("10"), xa("X-A"), xa2("x-a"), one("1"), two("2");
    r->AddHeader(cl, ten);
    EXPECT_FALSE(r->GetHeaderField(cl, v));
    r->AddHeader(xa, one);
    r->AddHeader(xa2, two);
    EXPECT_EQ(r->get_NumHeaderFields(), fields + 1);
    ASSERT_TRUE(r->GetHeaderField(xa, v));
    EXPECT_EQ(str(v), "2");

    X u("http://h.example/p/q?a=1&b&c=%20");
    r->SetFromUrl(u, true);
    r->get_Path(v);
    EXPECT_EQ(str(v), "/p/q");
    ASSERT_EQ(r->get_NumParams(), 3);
    const char* names[] = {"a", "b", "c"};
    const char* values[] = {"1", "", " "};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(r->GetParamName(i, v));
        EXPECT_EQ(str(v), names[i]);
        ASSERT_TRUE(r->GetParamValue(i, v));
        EXPECT_EQ(str(v), values[i]);
    }
    X blankName("my name"), lf("x\ny");
    r->AddParam(blankName, lf);
    r->AddParam(blankName, lf);
    ASSERT_EQ(r->get_NumParams(), 5);
    // The name stays the caller's: its blank is encoded when sent.
    ASSERT_TRUE(r->GetParamName(3, v));
    EXPECT_EQ(str(v), "my name");
    ASSERT_TRUE(r->GetParamValue(3, v));
    EXPECT_EQ(str(v), "x\r\ny");
}

TEST(HttpResponseObject, UrlEncodedParameterValues)
{
    auto r = owned(ClsHttpResponse::createNewCls());
    X text("a=1&b=x%20y&c"), b("b"), upper("B"), c("c");
    XString v;
    ASSERT_TRUE(r->UrlEncParamValue(text, b, v));
    EXPECT_EQ(str(v), "x y");
    EXPECT_FALSE(r->UrlEncParamValue(text, upper, v));
    ASSERT_TRUE(r->UrlEncParamValue(text, c, v));
    EXPECT_EQ(str(v), "");
}

TEST(UrlObject, Parts)
{
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool ssl;
        const char* type;
        const char* login;
        const char* password;
        const char* path;
    } cases[] = {
        {"https://www.vorn.example", "www.vorn.example", 443, true, "dns", "", "", "/"},
        {"http://192.168.1.20:8080/a/b?x=1#top", "192.168.1.20", 8080, false, "ipv4", "", "", "/a/b"},
        {"http://[2001:db8::1]:8443/v6", "2001:db8::1", 8443, false, "ipv6", "", "", "/v6"},
        {"http://joe:secret@h.example/in", "h.example", 80, false, "dns", "joe", "secret", "/in"},
        {"http://joe@h.example/in", "h.example", 80, false, "dns", "", "", "/in"},
        // The authority ends at the end of the text as well as at a '/'.
        {"http://joe:secret@h.example", "h.example", 80, false, "dns", "joe", "secret", "/"},
        {"http://UPPER.Example.COM/", "upper.example.com", 80, false, "dns", "", "", "/"},
        {"https://h.example:80/", "h.example", 80, true, "dns", "", "", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        auto u = owned(ClsUrl::createNewCls());
        X text(c.url);
        ASSERT_TRUE(u->ParseUrl(text));
        XString v;
        u->get_Host(v);
        EXPECT_EQ(str(v), c.host);
        EXPECT_EQ(u->get_Port(), c.port);
        EXPECT_EQ(u->get_Ssl(), c.ssl);
        u->get_HostType(v);
        EXPECT_EQ(str(v), c.type);
        u->get_Login(v);
        EXPECT_EQ(str(v), c.login);
        u->get_Password(v);
        EXPECT_EQ(str(v), c.password);
        u->get_Path(v);
        EXPECT_EQ(str(v), c.path);
    }
    auto u = owned(ClsUrl::createNewCls());
    XString v;
    EXPECT_EQ(u->get_Port(), 80);
    u->get_HostType(v);
    EXPECT_EQ(str(v), "ipv4");
    X noHost("http:///nohost");
    EXPECT_FALSE(u->ParseUrl(noHost));
    u->get_LastErrorText(v);
    EXPECT_NE(str(v).find("No domain in URL"), std::string::npos) << str(v);
}

}  // namespace
