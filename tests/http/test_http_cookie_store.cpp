// The cookie records without a connection: the RFC 6265 5.1.1 cookie date,
// the site a host's cookies are stored under, the store documents (every
// byte of a name, value and path comes back; documents written before are
// read; what is written from any document writes back to itself; a
// document past the size bound is neither read nor overwritten) and the
// storage rules of one jar.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "RecordingLog.h"
#include "VornTestSupport.h"
#include "core/ExtPtrArray.h"
#include "core/HashMap.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/Cookie.h"
#include "http/CookieDate.h"
#include "http/CookieJar.h"
#include "http/CookieMgr.h"
#include "io/VornSysTime.h"
#include "mime/MimeHeader.h"

namespace {

TEST(CookieDate, TheFormsOfRfc6265Section511)
{
    const int64_t kNever = -1;
    struct Case {
        const char* text;
        int64_t unix;  // kNever: no cookie date
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777},
        {"Sun Nov  6 08:49:37 1994", 784111777},
        {"Thu Apr 18 22:50:12 2007 GMT", 1176936612},
        {"15 Apr 21:01:22 2017", 1492290082},
        {"06 nov 1994 8:49:37", 784111777},
        {"Nov 6 1994 8:49:37 GMTZ", 784111777},
        {"Tue, 01-Jan-69 00:00:00 GMT", 3124224000},   // two-digit 69 is 2069
        {"Thu, 01-Jan-70 00:00:00 GMT", 0},            // and 70 is 1970
        {"Sat, 01 Jan 0099 00:00:00 GMT", 915148800},  // up to four digits, 99 is 1999
        {"Tue, 29 Feb 2000 00:00:00 GMT", 951782400},
        {"Fri, 31 Dec 9999 23:59:59 GMT", 253402300799},
        {"Mon, 01 Jan 1601 00:00:00 GMT", -11644473600},
        {"Thu, 01 Jan 1970 00:00:00 GMT, baz=qux", 0},
        {"Mon, 29 Feb 2100 00:00:00 GMT", kNever},  // not a leap year
        {"Mon, 30 Feb 2009 00:00:00 GMT", kNever},
        {"Wed, 31 Apr 2020 00:00:00 GMT", kNever},
        {"Wed, 01 Jan 2020 24:00:00 GMT", kNever},
        {"Wed, 01 Jan 2020 23:60:00 GMT", kNever},
        {"Wed, 01 Jan 2020 23:59:60 GMT", kNever},
        {"Wed, 32 Jan 2020 00:00:00 GMT", kNever},
        {"Wed, 00 Jan 2020 00:00:00 GMT", kNever},
        {"Sat, 01 Jan 1600 00:00:00 GMT", kNever},
        {"2020-01-01T00:00:00Z", kNever},
        {"Wed, 01 Foo 2020 00:00:00 GMT", kNever},
        {"Wed, 01 Jan 2020", kNever},
        {"Wed, 01 Jan 12020 00:00:00 GMT", kNever},
        {"Wed, 001 Jan 2020 00:00:00 GMT", kNever},
        {"Wed, 01 Jan 2020 123:00:00 GMT", kNever},
        {"", kNever},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t t = 0;
        bool ok = CookieDate::parse(c.text, t);
        EXPECT_EQ(ok, c.unix != kNever);
        if (ok) {
            EXPECT_EQ(t, c.unix);
        }
    }
    // One written form, read back by the same algorithm.
    for (int64_t t : {(int64_t)0, (int64_t)784111777, (int64_t)-11644473600, (int64_t)253402300799,
                      (int64_t)951782400}) {
        StringBuffer s;
        CookieDate::format(t, s);
        int64_t back = 0;
        EXPECT_TRUE(CookieDate::parse(s.getString(), back)) << s.getString();
        EXPECT_EQ(back, t) << s.getString();
    }
    StringBuffer s;
    CookieDate::format(784111777, s);
    EXPECT_STREQ(s.getString(), "Sun, 06 Nov 1994 08:49:37 GMT");
    CookieDate::format(INT64_MAX, s);
    EXPECT_STREQ(s.getString(), "Fri, 31 Dec 9999 23:59:59 GMT");
    VornSysTime st;
    CookieDate::toSysTime(784111777, st);
    EXPECT_EQ(st.m_year, 1994);
    EXPECT_EQ(st.m_month, 11);
    EXPECT_EQ(st.m_day, 6);
    EXPECT_EQ(st.m_dayOfWeek, 0);
    EXPECT_EQ(st.m_hour, 8);
}

TEST(CookieSites, EachHostsStore)
{
    struct Case {
        const char* host;
        const char* site;
        const char* file;
    } cases[] = {
        {"www.example.com", "example.com", "example_com.xml"},
        {"example.com", "example.com", "example_com.xml"},
        {"A.B.Example.CO.UK", "example.co.uk", "example_co_uk.xml"},
        {"x.github.io", "x.github.io", "x_github_io.xml"},
        {"y.github.io", "y.github.io", "y_github_io.xml"},
        {"github.io", "github.io", "github_io.xml"},
        {"sub.a.test", "a.test", "a_test.xml"},
        {"test", "test", "test.xml"},
        {"localhost", "localhost", "localhost.xml"},
        {".example.org", "example.org", "example_org.xml"},
        {"127.0.0.1", "127.0.0.1", "127_0_0_1.xml"},
        {"10.1.0.1", "10.1.0.1", "10_1_0_1.xml"},
        {"[::1]", "::1", "__1.xml"},
        {"", "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        StringBuffer site, file;
        CookieMgr::siteOf(c.host, site);
        EXPECT_STREQ(site.getString(), c.site);
        EXPECT_EQ(CookieMgr::GetCookieFilename(c.host, file), c.file != nullptr);
        if (c.file) {
            EXPECT_STREQ(file.getString(), c.file);
        }
    }
}

Cookie* made(const char* name, const char* value, const char* domain, const char* path)
{
    Cookie* c = Cookie::createNewObject();
    c->m_name.setString(name);
    c->m_value.appendN(value, (unsigned)std::strlen(value));
    c->m_domain.setString(domain);
    c->m_path.setString(path);
    return c;
}

TEST(CookieStore, EveryByteOfANameValueAndPathComesBack)
{
    // Names and values as a server may set them: what is no plain XML
    // tag or text (a blank, '<', bytes that are not UTF-8, the stores'
    // escape words, a leading "xml", an escape that
    // runs into the name's underscores) is written so that it reads back
    // exactly; a plain one keeps the tag form earlier versions read.
    struct Case {
        const char* name;
        const char* value;
        const char* path;
    } cases[] = {
        {"plain", "v", "/"},
        {"foo bar", "baz", "/"},
        {"<t>", "&amp;\"'", "/"},
        {"@a", "=b=", "/"},
        {"we*ird[1]", "v%al", "/"},
        {"a__PCT__b", "x", "/"},
        // An escape beside the name's own underscores spells another one.
        {"]_VERTBAR__x", "x", "/"},
        {"__*_", "x", "/"},
        {"xmlns", "x", "/"},
        {"nv", "plain-nv", "/"},
        {"caf\xc3\xa9", "\xe6\x98\xa5", "/"},
        {"bin", "caf\xe9\xff", "/"},
        {"tab", "a\tb", "/"},
        {"sp", "a b", "/"},
        {"p", "1", "/a,b/\xe9"},
        {"ptab", "1", "/a\tb"},
        {"1", "digit first", "/"},
        {"e", "", "/"},
    };
    std::string dir = vorntest::makeTempDir("vorn-cookie-store");
    for (const std::string& mode : {dir, std::string("memory")}) {
        SCOPED_TRACE(mode);
        HashMap memory;
        ExtPtrArray cookies;
        cookies.m_ownsObjects = true;
        for (const Case& c : cases)
            cookies.appendObject(made(c.name, c.value, "a.test", c.path));
        RecordingLog log;
        ASSERT_TRUE(CookieMgr::SaveCookies(mode.c_str(), &memory, "a.test", true, cookies, nullptr, log, nullptr))
            << log.text;
        std::unique_ptr<CookieJar> jar(CookieMgr::LoadCookieJar(mode.c_str(), &memory, "a.test", "/", log));
        ASSERT_TRUE(jar);
        ASSERT_EQ(jar->get_NumCookies(), (int)(sizeof(cases) / sizeof(cases[0])));
        for (int i = 0; i < jar->get_NumCookies(); ++i) {
            const Cookie* c = jar->GetCookie(i);
            SCOPED_TRACE(cases[i].name);
            EXPECT_STREQ(c->m_name.getString(), cases[i].name);
            EXPECT_EQ(std::string(c->m_value.getString(), c->m_value.getSize()), cases[i].value);
            EXPECT_STREQ(c->m_path.getString(), cases[i].path);
        }
        if (mode != "memory") {
            std::vector<unsigned char> bytes = vorntest::readFile(dir + "/a_test.xml");
            std::string xml(bytes.begin(), bytes.end());
            EXPECT_NE(xml.find("<plain>v</plain>"), std::string::npos) << xml;
            EXPECT_NE(xml.find("__ASTERISK__"), std::string::npos) << xml;
            EXPECT_NE(xml.find("<nv>plain-nv</nv>"), std::string::npos) << xml;
        }
    }
    vorntest::removeTree(dir);
}

TEST(CookieStore, DocumentsWrittenBeforeAreRead)
{
    // Expiry texts as servers sent them, a cookie stored without a path,
    // an expired one, one of another site, one without its name element,
    // and one whose domain holds a tab (no host name does).
    HashMap memory;
    memory.hashInsertString(
        "example_com.xml",
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<cookies>\n"
        "<cookie key=\".example.com,/,a\" v=\"0\" expire=\"Wed, 21-Oct-2037 07:28:00 GMT\"><a>1</a></cookie>\n"
        "<cookie key=\".example.com,,nopath\" v=\"0\"><nopath>2</nopath></cookie>\n"
        "<cookie key=\"www.example.com,/,old\" v=\"0\" expire=\"Wed, 21 Oct 2015 07:28:00 GMT\"><old>3</old></cookie>\n"
        "<cookie key=\"other.org,/,foreign\" v=\"0\"><foreign>4</foreign></cookie>\n"
        "<cookie key=\"www.example.com,/,empty\" v=\"0\"></cookie>\n"
        "<cookie key=\"v;\twww.example.com,/,tab\" v=\"0\"><tab>6</tab></cookie>\n"
        "<cookie key=\"www.example.com,/,s\" v=\"1\" secure=\"yes\" maxAge=\"60\" discard=\"yes\"><s>5</s></cookie>\n"
        "</cookies>\n");
    RecordingLog log;
    std::unique_ptr<CookieJar> jar(CookieMgr::LoadCookieJar("memory", &memory, "www.example.com", "/x", log));
    ASSERT_TRUE(jar) << log.text;
    StringBuffer v;
    EXPECT_TRUE(jar->GetCookieHeaderValue("www.example.com", true, "/x", v, log));
    EXPECT_STREQ(v.getString(), "a=1; nopath=2; s=5");
    EXPECT_TRUE(jar->GetCookieHeaderValue("www.example.com", false, "/x", v, log));
    EXPECT_STREQ(v.getString(), "a=1; nopath=2");
    EXPECT_TRUE(log.contains("A stored cookie of another site is left out."));
    EXPECT_TRUE(log.contains("expiredCookie"));
    EXPECT_TRUE(log.contains("A stored cookie whose domain holds a blank or a control byte is left out."));
    const Cookie* a = jar->GetCookie(0);
    EXPECT_STREQ(a->m_expire.getString(), "Wed, 21 Oct 2037 07:28:00 GMT");
    EXPECT_TRUE(a->m_persistent);
}

// Stored domains whose canonical form takes more than one pass (each step
// bares what another removes): read, written and read again they stay the
// domain first written, which is the canonical form of itself.
TEST(CookieStore, WhatIsWrittenFromAnyDocumentWritesBackToItself)
{
    struct Case {
        const char* name;
        const char* field;     // a Set-Cookie field, or empty
        const char* document;  // the store as found
        const char* key;       // the key written, or null: no cookie kept
    } cases[] = {
        // Found by fuzzing the store: a '[' before a scheme.
        {"bracket before a scheme", "", "<><c key=[http://example.com,,\"><e ", "example.com,/,e"},
        {"bracket, scheme and port", "",
         "<cookies><cookie key=\"[HTTPS://www.Example.COM:8080,/,n\" v=\"0\"><n>1</n></cookie></cookies>",
         "www.example.com,/,n"},
        {"scheme behind a scheme", "",
         "<cookies><cookie key=\"https://http://example.com,/,n\" v=\"0\"><n>1</n></cookie></cookies>", nullptr},
        {"scheme behind a scheme, three colons", "",
         "<cookies><cookie key=\"https://http://a:b:c,/,n\" v=\"0\"><n>1</n></cookie></cookies>", nullptr},
        {"bracket behind a scheme", "",
         "<cookies><cookie key=\"http://[http://.example.com,/,n\" v=\"0\"><n>1</n></cookie></cookies>",
         ".example.com,/,n"},
        {"address with a port", "",
         "<cookies><cookie key=\"[::1]:80,/,n\" v=\"0\"><n>1</n></cookie></cookies>", nullptr},
        {"a new cookie beside one", "m=2; Domain=example.com",
         "<cookies><cookie key=\"[http://example.com,/,n\" v=\"0\"><n>1</n></cookie></cookies>",
         "example.com,/,n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingLog log;
        HashMap memory;
        memory.hashInsertString("example_com.xml", c.document);
        MimeHeader fields;
        fields.m_mimeControl.m_httpFields = true;
        fields.addMimeFieldAllowEmpty("Set-Cookie", c.field, log);
        ExtPtrArray cookies;
        cookies.m_ownsObjects = true;
        Cookie::getCookies(fields, cookies, "www.example.com", "/a/b", log);
        ASSERT_TRUE(CookieMgr::SaveCookies("memory", &memory, "www.example.com", true, cookies, nullptr, log, nullptr))
            << log.text;
        StringBuffer first, again;
        ASSERT_TRUE(memory.hashLookupString("example_com.xml", first));
        std::string text(first.getString(), first.getSize());
        if (c.key) {
            EXPECT_NE(text.find(std::string("key=\"") + c.key + "\""), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("key="), std::string::npos) << text;
        }
        ExtPtrArray none;
        for (bool secure : {true, false}) {
            ASSERT_TRUE(CookieMgr::SaveCookies("memory", &memory, "www.example.com", secure, none, nullptr, log, nullptr));
            ASSERT_TRUE(memory.hashLookupString("example_com.xml", again));
            EXPECT_EQ(std::string(again.getString(), again.getSize()), text);
        }
    }
    // The canonical form of a canonical form is itself.
    for (const char* d : {"[http://example.com", "HTTPS://http://x.test:1", "[[::1]]", "http://[::1]:80", "[ a.test]",
                          "http://https://http://a.test", ".[http://a.test", "[https://[http://a.test:9"}) {
        StringBuffer once(d);
        Cookie::canonicalizeCookieDomain(once);
        StringBuffer twice(once);
        Cookie::canonicalizeCookieDomain(twice);
        EXPECT_STREQ(twice.getString(), once.getString()) << d;
    }
}

TEST(CookieStore, ADocumentPastTheBoundIsNeitherReadNorOverwritten)
{
    HashMap memory;
    std::string big = "<cookies>";
    while (big.size() <= (size_t)CookieMgr::kMaxStoreBytes)
        big += "<cookie key=\"a.test,/,n\" v=\"0\"><n>1234567890</n></cookie>";
    big += "</cookies>";
    memory.hashInsertString("a_test.xml", big.c_str());
    RecordingLog log;
    EXPECT_EQ(CookieMgr::LoadCookieJar("memory", &memory, "a.test", "/", log), nullptr);
    EXPECT_TRUE(log.contains("maxStoreBytes")) << log.text.substr(0, 2000);
    ExtPtrArray one;
    one.m_ownsObjects = true;
    one.appendObject(made("n", "2", "a.test", "/"));
    EXPECT_FALSE(CookieMgr::SaveCookies("memory", &memory, "a.test", true, one, nullptr, log, nullptr));
    EXPECT_TRUE(log.contains("left as it is"));
    StringBuffer kept;
    ASSERT_TRUE(memory.hashLookupString("a_test.xml", kept));
    EXPECT_EQ(kept.getSize(), big.size());
}

TEST(CookieStore, AddressesAreSitesOfTheirOwn)
{
    // Two IPv4 addresses that end alike: one store each.
    HashMap memory;
    RecordingLog log;
    for (const char* host : {"127.0.0.1", "10.1.0.1"}) {
        ExtPtrArray one;
        one.m_ownsObjects = true;
        one.appendObject(made(host[0] == '1' && host[1] == '2' ? "loop" : "ten", "1", host, "/"));
        ASSERT_TRUE(CookieMgr::SaveCookies("memory", &memory, host, false, one, nullptr, log, nullptr));
    }
    EXPECT_TRUE(memory.hashContains("127_0_0_1.xml"));
    EXPECT_TRUE(memory.hashContains("10_1_0_1.xml"));
    EXPECT_FALSE(memory.hashContains("0_1.xml"));
    std::unique_ptr<CookieJar> jar(CookieMgr::LoadCookieJar("memory", &memory, "10.1.0.1", "/", log));
    ASSERT_TRUE(jar);
    StringBuffer v;
    EXPECT_TRUE(jar->GetCookieHeaderValue("10.1.0.1", false, "/", v, log));
    EXPECT_STREQ(v.getString(), "ten=1");
}

TEST(CookieJarRules, ReplaceKeepsThePlaceAndAHostOnlyCookieIsTheDomainOne)
{
    // RFC 6265 5.3 step 11: same name, domain and path replace, in the old
    // one's place; a host-only and a domain cookie of one domain are one.
    CookieJar jar;
    RecordingLog log;
    EXPECT_EQ(jar.storeFromResponse(made("a", "1", "a.test", "/"), true, true, log), CookieJar::kStored);
    EXPECT_EQ(jar.storeFromResponse(made("b", "1", "a.test", "/"), true, true, log), CookieJar::kStored);
    EXPECT_EQ(jar.storeFromResponse(made("a", "2", ".a.test", "/"), true, true, log), CookieJar::kReplaced);
    EXPECT_EQ(jar.storeFromResponse(made("A", "3", "a.test", "/"), true, true, log), CookieJar::kStored);
    StringBuffer v;
    EXPECT_TRUE(jar.GetCookieHeaderValue("sub.a.test", true, "/", v, log));
    EXPECT_STREQ(v.getString(), "a=2");
    EXPECT_TRUE(jar.GetCookieHeaderValue("a.test", true, "/", v, log));
    EXPECT_STREQ(v.getString(), "a=2; b=1; A=3");
    // No room for a new cookie: a replacement is still stored.
    EXPECT_EQ(jar.storeFromResponse(made("new", "1", "a.test", "/"), true, false, log), CookieJar::kIgnored);
    EXPECT_EQ(jar.storeFromResponse(made("b", "9", "a.test", "/"), true, false, log), CookieJar::kReplaced);
    // At the site's bound the first-stored cookie makes room, said once.
    for (int i = 0; i < CookieJar::kMaxCookiesPerSite + 5; ++i)
        jar.storeFromResponse(made(("n" + std::to_string(i)).c_str(), "1", "a.test", "/"), true, true, log);
    EXPECT_EQ(jar.get_NumCookies(), CookieJar::kMaxCookiesPerSite);
    EXPECT_STREQ(jar.GetCookie(0)->m_name.getString(), "n5");
    size_t n = 0;
    for (size_t p = log.text.find("maxCookiesPerSite"); p != std::string::npos;
         p = log.text.find("maxCookiesPerSite", p + 1))
        ++n;
    EXPECT_EQ(n, 1u);
}

}  // namespace
