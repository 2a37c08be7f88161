#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "VornTestSupport.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "frame/Logger.h"
#include "http/VornUrl.h"

namespace {

struct Resolution {
    std::string ref, target;
};

std::vector<Resolution> loadResolutions()
{
    std::vector<Resolution> v;
    std::ifstream in(vorntest::dataPath("http/rfc3986-resolution.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        if (tab != std::string::npos)
            v.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return v;
}

TEST(VornUrl, Rfc3986ReferenceResolutionExamples)
{
    std::vector<Resolution> cases = loadResolutions();
    ASSERT_GE(cases.size(), 40u);
    LogNull log;
    for (const Resolution& c : cases) {
        StringBuffer out;
        EXPECT_TRUE(VornUrl::CombineUrl("http://a/b/c/d;p?q", c.ref.c_str(), out, log)) << c.ref;
        EXPECT_EQ(c.target, out.getString()) << "reference " << c.ref;
    }
}

TEST(VornUrl, EmptyPartsAndUnresolvableBase)
{
    LogNull log;
    StringBuffer out;
    // An empty reference is the base; an empty base leaves the reference.
    EXPECT_TRUE(VornUrl::CombineUrl("http://a/b/c/d;p?q", "", out, log));
    EXPECT_STREQ("http://a/b/c/d;p?q", out.getString());
    EXPECT_TRUE(VornUrl::CombineUrl("", "x/y.htm", out, log));
    EXPECT_STREQ("x/y.htm", out.getString());
    EXPECT_TRUE(VornUrl::CombineUrl("http://Example.com", "a.htm", out, log));
    EXPECT_STREQ("http://Example.com/a.htm", out.getString());
    EXPECT_TRUE(VornUrl::CombineUrl("http://x/d/", "  HTTPS://y/z  ", out, log));
    EXPECT_STREQ("HTTPS://y/z", out.getString());
    // A base without a scheme cannot anchor a relative reference.
    EXPECT_FALSE(VornUrl::CombineUrl("just/a/path", "a.htm", out, log));
    EXPECT_STREQ("", out.getString());
    EXPECT_FALSE(VornUrl::CombineUrl(nullptr, nullptr, out, log) && out.getSize());

    // out may be one of the inputs.
    StringBuffer base("http://h/p/q.html");
    StringBuffer rel("../r.html");
    EXPECT_TRUE(VornUrl::CombineUrl(base, rel, base, log));
    EXPECT_STREQ("http://h/r.html", base.getString());
}

TEST(VornUrl, HostnameMatchesPythonUrlsplit)
{
    const std::vector<std::string> urls = {
        "http://www.Example.COM/path?q=1",
        "https://user:pw@Mail.Example.org:8443/x",
        "http://a.b.c",
        "http://[::1]:8080/index.html",
        "ftp://host.example/file",
        "http://user@host.example#frag",
    };
    std::string code = "import urllib.parse\nfor u in [";
    for (const std::string& u : urls)
        code += "\"" + u + "\",";
    code += "]: print(urllib.parse.urlsplit(u).hostname or \"\")\n";
    bool ok = false;
    std::string expected = vorntest::runPython(code, &ok);
    if (!ok)
        GTEST_SKIP() << "python3 not available";
    std::vector<std::string> hosts;
    size_t from = 0;
    while (from <= expected.size()) {
        size_t nl = expected.find('\n', from);
        if (nl == std::string::npos)
            nl = expected.size();
        hosts.push_back(expected.substr(from, nl - from));
        from = nl + 1;
    }
    ASSERT_EQ(urls.size(), hosts.size()) << expected;
    for (size_t i = 0; i < urls.size(); ++i) {
        StringBuffer out;
        EXPECT_TRUE(VornUrl::getHttpUrlHostname(urls[i].c_str(), out)) << urls[i];
        EXPECT_EQ(hosts[i], out.getString()) << urls[i];
    }
    StringBuffer out("stale");
    for (const char* bad : {"no-scheme.example/x", "http://", "http://:80/", "", "ht tp://x/"}) {
        EXPECT_FALSE(VornUrl::getHttpUrlHostname(bad, out)) << bad;
        EXPECT_EQ(0u, out.getSize()) << bad;
    }
    EXPECT_FALSE(VornUrl::getHttpUrlHostname(nullptr, out));
}

TEST(VornUrl, RemoveDotSegmentsOfRfcSection524)
{
    // The two walks of RFC 3986 5.2.4.
    StringBuffer a("/a/b/c/./../../g");
    VornUrl::removeDotSegments(a);
    EXPECT_STREQ("/a/g", a.getString());
    StringBuffer b("mid/content=5/../6");
    VornUrl::removeDotSegments(b);
    EXPECT_STREQ("mid/6", b.getString());
}

} // namespace

// The password of every URL in a logged text is hidden; nothing else of
// the text changes.
TEST(UrlLogging, PasswordsAreHidden)
{
    struct Case {
        const char* in;
        const char* shown;
    } cases[] = {
        {"http://mallory:urlsecret@127.0.0.2/x", "http://mallory:***@127.0.0.2/x"},
        {"https://u:p@host:8443/a?b=c@d", "https://u:***@host:8443/a?b=c@d"},
        {"http://user@host/", "http://user@host/"},
        {"http://host/path?to=a:b@c", "http://host/path?to=a:b@c"},
        {"//u:p@host/rel", "//u:***@host/rel"},
        {"<a href=\"//u:p@host/\">", "<a href=\"//u:***@host/\">"},
        {"http://host/a//b:c@d", "http://host/a//b:c@d"},
        {"http://a:b:c@h/", "http://a:***@h/"},
        {"http://a:p@q@h/", "http://a:***@h/"},
        {"HTTP/1.1 302 Found\r\nLocation: http://m:s1@h/x\r\nLink: <ftp://n:s2@g/>\r\n\r\n",
         "HTTP/1.1 302 Found\r\nLocation: http://m:***@h/x\r\nLink: <ftp://n:***@g/>\r\n\r\n"},
        {"/relative/only", "/relative/only"},
        {"", ""},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        VornUrl::withoutPassword(c.in, out);
        EXPECT_STREQ(out.getString(), c.shown) << c.in;
    }
}

// What a log shows of a text (withoutSecrets): on each line that is a
// credential field its name and scheme word, the rest "***" (folded lines
// included), every other line as it is, URL passwords hidden; of a form
// (formForLog) the credential parameters as "***"; what an archive stores
// (withoutUserInfo): no user information in any URL.
TEST(UrlLogging, TextsShowNoSecret)
{
    using Rule = void (*)(const char*, StringBuffer&);
    Rule log = VornUrl::withoutSecrets;
    Rule form = [](const char* in, StringBuffer& out) { VornUrl::formForLog(in, (unsigned)std::strlen(in), out); };
    Rule archive = VornUrl::withoutUserInfo;
    struct Case {
        const char* name;
        Rule rule;
        const char* in;
        const char* shown;
    } cases[] = {
        {"Basic", log, "Authorization: Basic YWxpY2U6c2VjcmV0", "Authorization: Basic ***"},
        {"a header block", log,
         "GET / HTTP/1.1\r\nHost: h\r\nproxy-authorization: NTLM TlRMTVNTUAAB\r\nCookie: a=1; b=2\r\n\r\n",
         "GET / HTTP/1.1\r\nHost: h\r\nproxy-authorization: NTLM ***\r\nCookie: ***\r\n\r\n"},
        {"the blanks of the value", log, "Authorization:  Bearer   tok", "Authorization:  Bearer ***"},
        {"a value of one word", log, "Authorization: tok123", "Authorization: ***"},
        {"a first word that is no scheme", log, "Authorization: a.b=c d", "Authorization: ***"},
        {"an empty value", log, "Cookie:\r\nX: 1", "Cookie:\r\nX: 1"},
        {"a folded value", log, "Authorization: Digest a=1,\r\n b=2\r\nX: 1", "Authorization: Digest ***\r\nX: 1"},
        {"a response's cookie", log, "Set-Cookie: sid=abc; Path=/", "Set-Cookie: ***"},
        {"a signing text line", log, "PUT\n\nx-amz-security-token:tok\n/b/k", "PUT\n\nx-amz-security-token:***\n/b/k"},
        {"LF and CR line ends", log, "X: 1\nCookie: a\rCookie: b", "X: 1\nCookie: ***\rCookie: ***"},
        {"a name inside a line", log, "X-Note: Authorization: Basic abc", "X-Note: Authorization: Basic abc"},
        {"a longer name", log, "Authorization-Info: nextnonce=\"x\"", "Authorization-Info: nextnonce=\"x\""},
        {"a URL's password", log, "Location: http://u:pw@h/", "Location: http://u:***@h/"},
        {"an OAuth2 assertion", form, "grant_type=jwt&assertion=eyJ.x.y", "grant_type=jwt&assertion=***"},
        {"a password field", form, "user=bob&Password=pw&&next=/", "user=bob&Password=***&&next=/"},
        {"client secrets", form, "refresh_token=r&client_secret=s&x", "refresh_token=***&client_secret=***&x"},
        {"a longer field name", form, "passwords=kept", "passwords=kept"},
        {"user and password", archive, "http://user:pw@host/x", "http://host/x"},
        {"a user alone", archive, "https://user@host:8443/a?b=c@d", "https://host:8443/a?b=c@d"},
        {"the references of a page", archive, "<img src=\"//u:p@h/i.png\"> <a href=\"http://a:b@g/\">",
         "<img src=\"//h/i.png\"> <a href=\"http://g/\">"},
        {"no authority", archive, "mailto:x@y.example http://host/a//b:c@d", "mailto:x@y.example http://host/a//b:c@d"},
    };
    for (const Case& c : cases) {
        StringBuffer out;
        c.rule(c.in, out);
        EXPECT_STREQ(out.getString(), c.shown) << c.name;
    }
}

// RFC 9112 3.2 / RFC 3986 2.1: only URI characters on a request line.
TEST(UrlLogging, RequestTargetEscapes)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/caf\xC3\xA9", "/caf%C3%A9"},
        {"/a b\tc", "/a%20b%09c"},
        {"/x\"<>\\^`{|}", "/x%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/ok/%41?q=1&r=a+b;c=~!$'()*,:@", "/ok/%41?q=1&r=a+b;c=~!$'()*,:@"},
    };
    for (const Case& c : cases) {
        StringBuffer t(c.in);
        VornUrl::encodeForRequestTarget(t);
        EXPECT_STREQ(t.getString(), c.out) << c.in;
    }
}

// What a peer sent, logged in part: each URL's password and credential field
// hidden, NUL bytes kept, and a URL or a field that the cap cuts inside its
// secret shows no byte of it.
TEST(UrlLogging, ExcerptsHidePasswords)
{
    struct Case {
        const char* name;
        std::string data;
        unsigned cap;
        const char* shown;  // the quoted-printable text logged
    } cases[] = {
        {"a body with a link", "<a href=\"http://u:pw1@h/\">", 1024, "[<a href=3D\"http://u:***@h/\">]"},
        {"after a NUL byte", std::string("x\0http://u:pw2@h/", 17), 1024, "[x=00http://u:***@h/]"},
        {"cut inside the password", "Location: http://u:pw3longer@h/", 22, "[Location: http://u:***]"},
        {"cut before the URL", "abc http://u:pw4@h/", 3, "[abc]"},
        {"cut inside an Authorization value", "Authorization: Basic pw5pw5pw5pw5", 24, "[Authorization: Basic ***]"},
    };
    for (const Case& c : cases) {
        Logger log;
        VornUrl::logExcerptQP(log, "excerpt", reinterpret_cast<const unsigned char*>(c.data.data()),
                              (unsigned)c.data.size(), c.cap);
        StringBuffer text;
        log.getText(text);
        std::string t = text.getString();
        EXPECT_NE(t.find(std::string("excerpt: ") + c.shown), std::string::npos) << c.name << "\n" << t;
        EXPECT_EQ(t.find("pw"), std::string::npos) << c.name << "\n" << t;
    }
}
