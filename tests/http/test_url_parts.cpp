// The tolerant URL cracker and the parsed-URL record of the HTTP engine,
// base domains, dot segments of whole URLs and the OAuth base-string URI.
#include <gtest/gtest.h>

#include <string>

#include "RecordingLog.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/UrlObject.h"
#include "http/VornUrl.h"

namespace {

struct Cracked {
    std::string host, login, password, path, query, fragment;
    int port;
    bool bracketed;
};

Cracked crack(const char* url)
{
    StringBuffer host, login, password, path, query, fragment;
    int port = 0;
    bool bracketed = false;
    EXPECT_TRUE(VornUrl::crackHttpUrl(url, host, port, login, password, path, query, fragment, bracketed, nullptr));
    return {host.getString(), login.getString(), password.getString(), path.getString(), query.getString(),
            fragment.getString(), port, bracketed};
}

TEST(UrlCrack, Table)
{
    struct Case {
        const char* url;
        Cracked want;
    } cases[] = {
        {"HTTPS://Example.COM/x", {"example.com", "", "", "/x", "", "", 443, false}},
        {"http://h:8080", {"h", "", "", "/", "", "", 8080, false}},
        {"http://h?x=1", {"h", "", "", "/", "x=1", "", 80, false}},
        {"https://user:pw@h/a/b?q=1#top", {"h", "user", "pw", "/a/b", "q=1", "top", 443, false}},
        {"http://user@h/a", {"h", "", "", "/a", "", "", 80, false}},
        {"http://h/a@b/c", {"h", "", "", "/a@b/c", "", "", 80, false}},
        {"http://h?u=a@b/c", {"h", "", "", "/", "u=a@b/c", "", 80, false}},
        // A '/' in a query right after the host stays in the query.
        {"http://h:81?next=/page", {"h", "", "", "/", "next=/page", "", 81, false}},
        {"http://[fe80::1%25en0]:81/p", {"fe80::1", "", "", "/p", "", "", 81, true}},
        {"h/p#frag", {"h", "", "", "/p", "", "frag", 80, false}},
        // The fragment begins at the first '#'.
        {"http://h/p?a=1#f1#f2", {"h", "", "", "/p", "a=1", "f1#f2", 80, false}},
    };
    for (const Case& c : cases) {
        Cracked got = crack(c.url);
        EXPECT_EQ(got.host, c.want.host) << c.url;
        EXPECT_EQ(got.login, c.want.login) << c.url;
        EXPECT_EQ(got.password, c.want.password) << c.url;
        EXPECT_EQ(got.path, c.want.path) << c.url;
        EXPECT_EQ(got.query, c.want.query) << c.url;
        EXPECT_EQ(got.fragment, c.want.fragment) << c.url;
        EXPECT_EQ(got.port, c.want.port) << c.url;
        EXPECT_EQ(got.bracketed, c.want.bracketed) << c.url;
    }
}

TEST(UrlObject, Loads)
{
    RecordingLog log;
    UrlObject u;
    ASSERT_TRUE(u.loadUrlUtf8("  https://user:pw@Host.example/a b?q=1#top ", log));
    EXPECT_TRUE(u.m_ssl);
    EXPECT_STREQ(u.m_url.getString(), "https://Host.example/a%20b?q=1#top");
    EXPECT_STREQ(u.m_path.getString(), "/a%20b");
    EXPECT_STREQ(u.m_login.getString(), "user");
    StringBuffer extra;
    u.getPathWithExtra(extra);
    EXPECT_STREQ(extra.getString(), "/a%20b?q=1");

    // Port 0 is a port number like any other: what the URL says.
    ASSERT_TRUE(u.loadUrlUtf8("http://h:0/", log));
    EXPECT_EQ(u.m_port, 0);

    log.clear();
    EXPECT_FALSE(u.loadUrlUtf8("http:///nohost", log));
    EXPECT_TRUE(log.has("E:No domain in URL"));
    log.clear();
    EXPECT_FALSE(u.loadUrlUtf8(nullptr, log));
    EXPECT_TRUE(log.has("E:Unable to parse URL"));
}

TEST(VornUrl, DomainBase)
{
    struct Case {
        const char* host;
        const char* base;
    } cases[] = {
        {"www.example.com", "example.com"},
        {"example.com", "example.com"},
        {"localhost", "localhost"},
        {"a.b.example.co.uk", "example.co.uk"},
        {"www.example.gov.au", "example.gov.au"},
        {"www.example.de", "example.de"},
        {"alice.blogspot.com", "alice.blogspot.com"},
        {"x.alice.blogspot.com", "blogspot.com"},
        {"www.ci.example.wa.us", "ci.example.wa.us"},
        {"www.example.us", "example.us"},
        {"192.168.0.1", "0.1"},
        {"shop.example.com:8080", "example.com:8080"},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        VornUrl::GetDomainBase(StringBuffer(c.host), out);
        EXPECT_STREQ(out.getString(), c.base) << c.host;
    }
    EXPECT_TRUE(VornUrl::IsDomainNumeric("10.0.0.1"));
    EXPECT_TRUE(VornUrl::IsDomainNumeric(""));
    EXPECT_FALSE(VornUrl::IsDomainNumeric("a1"));
    EXPECT_TRUE(VornUrl::IsValidDomain("example.museum"));
    EXPECT_FALSE(VornUrl::IsValidDomain("example.invalid"));
    EXPECT_FALSE(VornUrl::IsTldValid("COM"));
    StringBuffer d("example.com");
    EXPECT_TRUE(VornUrl::canonicalizeDomain(d));
    EXPECT_STREQ(d.getString(), "www.example.com");
    EXPECT_FALSE(VornUrl::canonicalizeDomain(d));
}

TEST(VornUrl, PathJoinAndDotSegments)
{
    StringBuffer out;
    VornUrl::combineUrlPath("/a/b.html", "//c.html", out);
    EXPECT_STREQ(out.getString(), "/a/c.html");
    VornUrl::combineUrlPath("", "x", out);
    EXPECT_STREQ(out.getString(), "/x");

    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"http://h/a/b/../../c", "http://h/c"},
        {"http://h/../x", "http://h/x"},
        {"http://h/a/./b/../c", "http://h/a/c"},
        {"http://h/a/..", "http://h/a/.."},
    };
    for (const Case& c : cases) {
        StringBuffer u(c.in);
        VornUrl::removeUpDir(u);
        EXPECT_STREQ(u.getString(), c.out) << c.in;
    }
}

TEST(VornUrl, OAuthBaseStringUri)
{
    struct Case {
        const char* url;
        const char* uri;
    } cases[] = {
        {"https://Example.COM:443/r?x=1#f", "https://example.com/r"},
        {"https://example.com:8443/r", "https://example.com:8443/r"},
        {"HTTP://example.com:80/a%20b", "http://example.com/a%20b"},
        {"http://example.com:8080", "http://example.com:8080/"},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        EXPECT_TRUE(VornUrl::getOAuthBaseStringUri(c.url, out)) << c.url;
        EXPECT_STREQ(out.getString(), c.uri) << c.url;
    }
    StringBuffer out;
    EXPECT_FALSE(VornUrl::getOAuthBaseStringUri("ftp://example.com/x", out));
}

}  // namespace
