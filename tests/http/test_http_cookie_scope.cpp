// The scope of a stored cookie (RFC 6265 5.3): without a Domain attribute
// it is host-only, sent to the host that set it alone and reported as that
// host; a Domain attribute that is a public suffix (libpsl's built-in list)
// is refused, and so is any domain other than itself for an IP-address
// host. Hosts are named freely through the recording peer acting as the
// HTTP proxy; 127.0.0.1 and localhost are real hosts of the loopback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "RecordPeer.h"
#include "core/HashMap.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"

namespace {

using namespace vorn_test;

class CookieScope : public RecordPeerSuite<CookieScope> {
protected:
    // A client that keeps cookies in m_dir and sends everything to the peer.
    void prepare(Client& h)
    {
        h.viaProxy(peer().port());
        X dir(m_dir);
        h->put_CookieDir(dir);
        h->put_SaveCookies(true);
        h->put_SendCookies(true);
    }
    // The Cookie field the peer received for the GET of url.
    std::string cookieSentTo(Client& h, const std::string& url)
    {
        static int n = 0;
        std::string mark = "c" + std::to_string(++n);
        X u(url + "/echo?mark=" + mark);
        XString out;
        EXPECT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
        auto got = peer().waitFor("/echo?mark=" + mark + " ");
        return got.size() == 1 ? got[0].field("Cookie") : "<no request>";
    }
    static std::string setCookieUrl(const std::string& base, const std::vector<std::string>& values)
    {
        std::string u = base + "/setcookie?";
        for (const std::string& v : values) {
            u += "c=";
            for (char c : v)
                u += c == ' ' ? std::string("%20") : c == ';' ? std::string("%3B") : std::string(1, c);
            u += "&";
        }
        return u;
    }

};

TEST_F(CookieScope, WhatEachHostReceives)
{
    Client h;
    prepare(h);
    struct Setter {
        const char* host;
        std::vector<std::string> cookies;
    } setters[] = {
        {"http://a.vorn-site.com", {"only=a", "wide=1; Domain=vorn-site.com", "self=2; Domain=a.vorn-site.com"}},
        {"http://user1.github.io", {"mine=u1", "all=gh; Domain=github.io"}},
        {"http://shop.example.co.uk", {"uk=1; Domain=co.uk", "site=2; Domain=example.co.uk"}},
        {"http://10.0.0.1", {"ip=1", "ipwide=2; Domain=0.1", "ipself=3; Domain=10.0.0.1"}},
    };
    for (const Setter& s : setters) {
        X u(setCookieUrl(s.host, s.cookies));
        XString out;
        ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    }
    struct Case {
        const char* url;
        const char* cookie;  // the whole Cookie field
    } cases[] = {
        {"http://a.vorn-site.com", "only=a; wide=1; self=2"},
        {"http://b.vorn-site.com", "wide=1"},           // a sibling: the domain cookie only
        {"http://x.a.vorn-site.com", "wide=1; self=2"}, // a subdomain of the Domain attribute
        {"http://vorn-site.com", "wide=1"},
        {"http://user1.github.io", "mine=u1"},          // Domain=github.io was refused
        {"http://user2.github.io", ""},
        {"http://shop.example.co.uk", "site=2"},        // Domain=co.uk was refused
        {"http://other.co.uk", ""},
        {"http://10.0.0.1", "ip=1; ipself=3"},          // an address is always host-only
        {"http://20.0.0.1", ""},
        {"http://10.0.0.1.example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cookieSentTo(h, c.url), c.cookie);
    }
}

TEST_F(CookieScope, ReportedAndStoredAsTheHost)
{
    // The loopback names a real host: the response object reports the
    // host-only cookie's domain as the host, and the cookie file keys it so.
    Client h;
    X dir(m_dir);
    h->put_CookieDir(dir);
    h->put_SaveCookies(true);
    h->put_SendCookies(true);
    X u(setCookieUrl(peer().url(""), {"hostonly=1", "badip=2; Domain=0.1", "self=3; Domain=127.0.0.1"}));
    Resp r(h->QuickGetObj(u, nullptr));
    ASSERT_TRUE(r) << h.err();
    ASSERT_EQ(r->get_NumCookies(), 2);
    for (int i = 0; i < 2; ++i) {
        XString d;
        EXPECT_TRUE(r->GetCookieDomain(i, d));
        EXPECT_EQ(str(d), "127.0.0.1") << i;
    }
    std::string xml = readText(m_dir + "/127_0_0_1.xml");
    EXPECT_NE(xml.find("key=\"127.0.0.1,/,hostonly\""), std::string::npos) << xml;
    EXPECT_NE(xml.find("key=\"127.0.0.1,/,self\""), std::string::npos) << xml;
    EXPECT_EQ(xml.find("badip"), std::string::npos) << xml;

    // localhost is another host: it gets nothing of 127.0.0.1's.
    X other(peer().url("/echo?mark=lh", "localhost"));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(other, out, nullptr)) << h.err();
    auto got = peer().waitFor("/echo?mark=lh ");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("Cookie"), "");
    X same(peer().url("/echo?mark=ip"));
    ASSERT_TRUE(h->QuickGetStr(same, out, nullptr)) << h.err();
    got = peer().waitFor("/echo?mark=ip ");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].field("Cookie"), "hostonly=1; self=3");

    // After a redirect the cookies are those of the host that answered last.
    std::string target = peer().url("/setcookie?c=moved=1", "localhost");
    std::string loc;
    for (char c : target)
        loc += c == '?' ? std::string("%3F") : c == '=' ? std::string("%3D") : std::string(1, c);
    X redirected(peer().url("/to?loc=" + loc));
    Resp moved(h->QuickGetObj(redirected, nullptr));
    ASSERT_TRUE(moved) << h.err();
    ASSERT_EQ(moved->get_NumCookies(), 1);
    XString d;
    EXPECT_TRUE(moved->GetCookieDomain(0, d));
    EXPECT_EQ(str(d), "localhost");
}

TEST_F(CookieScope, CookieFilesWrittenBeforeAreRead)
{
    // A file in the format as it stands, with a host-only cookie, a domain
    // cookie, and two an older version could have stored: one for a whole
    // public suffix and one for a part of an address. They are read; the
    // last two go to their very host only.
    writeFile(m_dir + "/vorn-site_com.xml",
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<cookies>\n"
              "    <cookie key=\"a.vorn-site.com,/,h\" v=\"0\">\n        <h>1</h>\n    </cookie>\n"
              "    <cookie key=\".vorn-site.com,/,d\" v=\"0\">\n        <d>2</d>\n    </cookie>\n"
              "</cookies>\n");
    writeFile(m_dir + "/github_io.xml",
              "<cookies><cookie key=\".github.io,/,psl\" v=\"0\"><psl>3</psl></cookie></cookies>");
    writeFile(m_dir + "/0_1.xml", "<cookies><cookie key=\".0.1,/,oldip\" v=\"0\"><oldip>4</oldip></cookie></cookies>");
    Client h;
    prepare(h);
    EXPECT_EQ(cookieSentTo(h, "http://a.vorn-site.com"), "h=1; d=2");
    EXPECT_EQ(cookieSentTo(h, "http://b.vorn-site.com"), "d=2");
    EXPECT_EQ(cookieSentTo(h, "http://github.io"), "psl=3");
    EXPECT_EQ(cookieSentTo(h, "http://user.github.io"), "");
    EXPECT_EQ(cookieSentTo(h, "http://10.0.0.1"), "");
    EXPECT_EQ(cookieSentTo(h, "http://0.1"), "oldip=4");
}

TEST_F(CookieScope, WwwDomainStaysWithWww)
{
    // A Domain naming the www host covers it and its subdomains (RFC 6265
    // 5.1.3), not its siblings under the parent domain; so does such a
    // cookie in a file written before.
    writeFile(m_dir + "/example_com.xml",
              "<cookies><cookie key=\".www.example.com,/,old\" v=\"0\"><old>0</old></cookie></cookies>");
    Client h;
    prepare(h);
    X u(setCookieUrl("http://www.example.com", {"w1=1; Domain=www.example.com", "w2=2; Domain=.www.example.com"}));
    XString out;
    ASSERT_TRUE(h->QuickGetStr(u, out, nullptr)) << h.err();
    struct Case {
        const char* url;
        const char* cookie;
    } cases[] = {
        {"http://www.example.com", "old=0; w1=1; w2=2"},
        {"http://sub.www.example.com", "old=0; w1=1; w2=2"},
        {"http://api.example.com", ""},
        {"http://example.com", ""},
        {"http://xwww.example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(cookieSentTo(h, c.url), c.cookie);
    }
}

TEST(CookieScopeRule, ScopeToHost)
{
    // The rule alone, on forged Set-Cookie values.
    struct Case {
        const char* host;
        const char* setCookie;
        const char* domain;  // null: refused
    } cases[] = {
        {"www.example.com", "a=1", "www.example.com"},
        {"www.example.com", "a=1; Domain=", "www.example.com"},
        {"www.example.com", "a=1; Domain=example.com", ".example.com"},
        {"www.example.com", "a=1; Domain=.EXAMPLE.com", ".example.com"},
        {"www.example.com", "a=1; Domain=www.example.com", ".www.example.com"},
        {"www.example.com", "a=1; Domain=.www.example.com", ".www.example.com"},
        {"sub.www.example.com", "a=1; Domain=.WWW.example.com", ".www.example.com"},
        {"www.example.com", "a=1; Domain=other.com", nullptr},
        {"www.example.com", "a=1; Domain=ample.com", nullptr},
        {"www.example.com", "a=1; Domain=com", nullptr},
        {"a.github.io", "a=1; Domain=github.io", nullptr},
        {"github.io", "a=1; Domain=github.io", "github.io"},
        {"x.example.co.uk", "a=1; Domain=co.uk", nullptr},
        {"x.example.co.uk", "a=1; Domain=example.co.uk", ".example.co.uk"},
        // A top-level label the list does not name is a public suffix
        // too: the host itself keeps a host-only cookie, a name under it
        // cannot set one for all of it.
        {"localhost", "a=1; Domain=localhost", "localhost"},
        {"intranet.corp", "a=1; Domain=corp", nullptr},
        {"a.test", "tl=1; Domain=test", nullptr},
        {"a.test", "tl=1; Domain=a.test", ".a.test"},
        {"127.0.0.1", "a=1", "127.0.0.1"},
        {"127.0.0.1", "a=1; Domain=127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "a=1; Domain=0.0.1", nullptr},
        {"127.0.0.1", "a=1; Domain=1", nullptr},
        {"[::1]", "a=1", "::1"},
        {"[::1]:8080", "a=1; Domain=1", nullptr},
    };
    LogNull log;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.setCookie);
        MimeHeader fields;
        fields.m_mimeControl.m_httpFields = true;
        fields.addMimeField("Set-Cookie", c.setCookie, false, log);
        ExtPtrArray cookies;
        cookies.m_ownsObjects = true;
        Cookie::getCookies(fields, cookies, c.host, nullptr, log);
        if (!c.domain) {
            EXPECT_EQ(cookies.getSize(), 0);
            continue;
        }
        ASSERT_EQ(cookies.getSize(), 1);
        EXPECT_STREQ(static_cast<Cookie*>(cookies.elementAt(0))->m_domain.getString(), c.domain);
    }
}

}  // namespace
