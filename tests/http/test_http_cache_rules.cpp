// The rules of the disk cache without a network: Cache-Control read
// directive by directive by RFC 9110's list and quoted-string rules, the
// freshness lifetime and current age of RFC 9111 4.2 (with the heuristics
// of the cache settings), what may be stored, the request fields a response
// varies on, the header a cache keeps and serves, and the entry layout,
// damaged and earlier ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/CacheDirectives.h"
#include "http/HttpCacheExchange.h"
#include "http/HttpCacheRecord.h"
#include "http/HttpCacheRules.h"
#include "http/HttpResponseHeader.h"
#include "web/CacheControl.h"

namespace {

// Turns a status code and header fields, joined by CRLF with none at the end, into the response
// header the rules work on. The reason phrase is the constant "X", which is why the expected texts
// further down begin with "HTTP/1.1 200 X". Empty fields leave a bare status line. The check is an
// EXPECT, since an ASSERT cannot be used in a function that returns a value, so a bad text still
// returns a header and the calling test goes on.
HttpResponseHeader parsed(const std::string& fields, int status = 200)
{
    HttpResponseHeader h;
    LogNull log;
    std::string text = "HTTP/1.1 " + std::to_string(status) + " X" + (fields.empty() ? "" : "\r\n" + fields);
    EXPECT_TRUE(h.setRhFromStr(text.c_str(), log)) << text;
    return h;
}

TEST(CacheDirectivesTest, ListMembersTokensAndQuotedStrings)
{
    // A comma inside a quoted string does not split members: foo="a, max-age=1", max-age=5 gives
    // two directives, and the max-age=1 in the quotes is never a directive. A blank before the
    // equals sign spoils the member and its argument is not recorded, whereas "max-age=" has an
    // argument that is empty, hence "max-age!" against "max-age!=". Members with no name, such as
    // =5 or a lone quoted string, vanish without spoiling their neighbours.
    struct Case {
        const char* value;
        // name=argument pairs in order; "!" after the name marks a member
        // that broke the grammar.
        std::vector<std::string> want;
    } cases[] = {
        {"no-store", {"no-store"}},
        {"No-Cache, MAX-AGE=60", {"no-cache", "max-age=60"}},
        {"max-age=\"60\"", {"max-age=60"}},
        {"foo=\"a, max-age=1\", max-age=5", {"foo=a, max-age=1", "max-age=5"}},
        {"foo=\"esc\\\"aped, x\\\\\", bar", {"foo=esc\"aped, x\\", "bar"}},
        {" , ,max-age=5,, ", {"max-age=5"}},
        {"max-age =5", {"max-age!"}},
        {"max-age=", {"max-age!="}},
        {"max-age=5x;y", {"max-age!=5x"}},
        {"max-age=\"5", {"max-age!=5"}},
        {"private=\"Set-Cookie, X\", no-cache", {"private=Set-Cookie, X", "no-cache"}},
        {"=5, \"quoted\", max-age=1", {"max-age=1"}},
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CacheDirectives d;
        d.addField(c.value);
        std::vector<std::string> got;
        // The mark goes between the name and the argument, so a spoiled member still shows how
        // much of its argument was read: max-age=5x;y becomes "max-age!=5x".
        for (const CacheDirectives::Directive& x : d.all())
            got.push_back(x.name + (x.wellFormed ? "" : "!") + (x.hasArgument ? "=" + x.argument : ""));
        EXPECT_EQ(got, c.want);
    }
}

TEST(CacheDirectivesTest, DeltaSecondsOfTheFirstOccurrence)
{
    // Presence and validity are separate answers, so a caller can tell a missing directive from a
    // broken one. The first occurrence decides even when it is broken: "max-age =60, max-age=1" is
    // present, invalid and 0, and the later 1 is not used. Twenty nines exceed what int64_t holds,
    // so that row shows the value being capped at kMaxDelta instead of wrapping, while 2147483648,
    // one past the 32-bit signed range, comes through unchanged.
    struct Case {
        const char* value;
        bool present, valid;
        int64_t seconds;
    } cases[] = {
        {"max-age=0", true, true, 0},
        {"max-age=0003600", true, true, 3600},
        {"max-age=2147483648", true, true, 2147483648LL},
        {"max-age=99999999999999999999", true, true, CacheDirectives::kMaxDelta},
        {"max-age=-1", true, false, 0},
        {"max-age=1.5", true, false, 0},
        {"max-age", true, false, 0},
        {"max-age=60, max-age=1", true, true, 60},
        {"max-age =60, max-age=1", true, false, 0},
        {"s-maxage=60", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        CacheDirectives d;
        d.addField(c.value);
        // The start values differ from the false and 0 that the absent and invalid rows expect, so
        // those rows pass only if deltaSeconds writes both outputs even when it finds no usable
        // number.
        bool valid = true;
        int64_t s = -1;
        EXPECT_EQ(d.deltaSeconds("max-age", valid, s), c.present);
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(s, c.seconds);
    }
}

TEST(CacheRules, FreshnessLifetimeAndCurrentAge)
{
    // Times in seconds from an arbitrary origin; 1994-11-06 08:49:37 UTC
    // is 784111777.
    const int64_t t = 784111777;
    const std::string date = "Date: Sun, 06 Nov 1994 08:49:37 GMT";
    CacheControl defaults;
    CacheControl noLm;
    // With 0 the age of Last-Modified no longer counts: the same ten-day-old response gets 604800
    // s here, against 216000 s under the default settings.
    noLm.FreshnessAlgorithm = 0;
    CacheControl shortPeriod;
    shortPeriod.FreshnessAlgorithm = 0;
    shortPeriod.DefaultFreshPeriod = 5;
    struct Case {
        const char* name;
        std::string fields;
        int status;
        const CacheControl* settings;
        // The request and response times bound the exchange that fetched the response, and now is
        // the moment of reuse. They are given apart because the delay between the first two counts
        // as age, and because several rows set the local clock apart from the server's Date.
        int64_t requestTime, responseTime, now;
        int64_t lifetime, age;
    } cases[] = {
        {"max-age", date + "\r\nCache-Control: max-age=3600", 200, &defaults, t, t, t + 10, 3600, 10},
        {"max-age over Expires", date + "\r\nCache-Control: max-age=10\r\nExpires: Sun, 06 Nov 1994 10:49:37 GMT",
         200, &defaults, t, t, t, 10, 0},
        {"invalid max-age, no heuristic", date + "\r\nCache-Control: max-age=x", 200, &defaults, t, t, t, 0, 0},
        {"Expires minus Date", date + "\r\nExpires: Sun, 06 Nov 1994 09:49:37 GMT", 200, &defaults, t, t, t, 3600,
         0},
        {"Expires before Date", date + "\r\nExpires: Sun, 06 Nov 1994 07:49:37 GMT", 200, &defaults, t, t, t, 0, 0},
        {"Expires not a date", date + "\r\nExpires: 0", 200, &defaults, t, t, t, 0, 0},
        {"asctime and RFC 850 forms", "Date: Sunday, 06-Nov-94 08:49:37 GMT\r\nExpires: Sun Nov  6 09:49:37 1994",
         200, &defaults, t, t, t, 3600, 0},
        {"Expires of day 32", date + "\r\nExpires: Thu, 32 Nov 1994 08:49:37 GMT", 200, &defaults, t, t, t, 0, 0},
        {"Expires without Date: the response time stands in", "Expires: Sun, 06 Nov 1994 09:49:37 GMT", 200,
         &defaults, t - 100, t - 100, t, 3700, 100},
        {"Last-Modified ten days old, 25%", date + "\r\nLast-Modified: Thu, 27 Oct 1994 08:49:37 GMT", 200,
         &defaults, t, t, t, 216000, 0},
        {"FreshnessAlgorithm 0: DefaultFreshPeriod", date + "\r\nLast-Modified: Thu, 27 Oct 1994 08:49:37 GMT", 200,
         &noLm, t, t, t, 604800, 0},
        {"DefaultFreshPeriod 5 gives 600 s", date, 200, &shortPeriod, t, t, t, 600, 0},
        {"no heuristic for 201", date, 201, &defaults, t, t, t, 0, 0},
        {"public allows one for 201", date + "\r\nCache-Control: public", 201, &defaults, t, t, t, 604800, 0},
        {"404 is heuristically cacheable", date, 404, &defaults, t, t, t, 604800, 0},
        {"Age plus the response delay", date + "\r\nAge: 5\r\nCache-Control: max-age=60", 200, &defaults, t - 10, t,
         t, 60, 15},
        {"the apparent age when larger", date + "\r\nAge: 5\r\nCache-Control: max-age=60", 200, &defaults, t + 100,
         t + 100, t + 100, 60, 100},
        {"a Date ahead of the clock", date + "\r\nCache-Control: max-age=60", 200, &defaults, t - 50, t - 50, t - 40,
         60, 10},
        {"a clock set back adds no age", date + "\r\nCache-Control: max-age=60", 200, &defaults, t, t, t - 3600, 60,
         0},
        {"an Age list: its first member", date + "\r\nAge: 30, 99\r\nCache-Control: max-age=60", 200, &defaults, t,
         t, t, 60, 30},
        {"an Age beyond 2^31", date + "\r\nAge: 99999999999\r\nCache-Control: max-age=60", 200, &defaults, t, t, t,
         60, 2147483648LL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpResponseHeader h = parsed(c.fields, c.status);
        // The sources are tried in order: max-age, then Expires minus Date, then the heuristic. A
        // broken max-age or Expires gives 0 and does not fall through to the heuristic, so a
        // garbled field makes a response stale, not fresh for days. For the Last-Modified row, ten
        // days are 864000 s and a quarter of that is 216000. Without a Date the response time
        // takes its place: Expires at t + 3600 less t - 100 is 3700.
        EXPECT_EQ(HttpCacheRules::freshnessLifetime(h, c.responseTime, *c.settings), c.lifetime);
        // The age on arrival is the larger of two figures: response time minus Date, not below 0,
        // and Age plus the request-to-response delay. The time since the response is then added,
        // again not below 0. With Age 5 and a ten second delay that is 15; with a Date 100 s
        // before the response, 100 beats 5. A Date 50 s ahead of the clock counts as 0, leaving
        // the 10 s spent in the cache.
        EXPECT_EQ(HttpCacheRules::currentAge(h, c.requestTime, c.responseTime, c.now), c.age);
    }
}

TEST(CacheRules, WhatMayBeStored)
{
    // n list members "x-0, x-1, ...".
    auto members = [](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += (i ? ", x-" : "x-") + std::to_string(i);
        return s;
    };
    // The limit rows are built from the constant, so they follow it if it changes. The max-age in
    // front counts as a member too: with kMax - 1 others the line is exactly full and stored, with
    // kMax others it is one over and refused. Vary has no such extra member, so there kMax passes
    // and kMax + 1 does not.
    const int kMax = (int)CacheDirectives::kMaxMembers;
    struct Case {
        std::string fields;
        int status;
        bool ignoreNoCache;
        bool stored;
    } cases[] = {
        {"Cache-Control: max-age=60", 200, false, true},
        {"Cache-Control: no-store", 200, false, false},
        {"Cache-Control: no-cache, no-store", 200, true, false},
        {"Cache-Control: max-age=60\r\nCache-Control: No-Store", 200, false, false},
        {"Cache-Control: no-cache", 200, false, false},
        {"Cache-Control: no-cache", 200, true, true},
        {"Cache-Control: no-cache, max-age=60", 200, false, true},
        {"Cache-Control: private,max-age=0", 200, false, false},
        {"Cache-Control: max-age=0, private", 200, false, false},
        {"Cache-Control: private, max-age=0, must-revalidate", 200, false, true},
        {"Cache-Control: s-maxage=0", 200, false, false},
        {"Pragma: no-cache", 200, false, false},
        {"Pragma: no-cache", 200, true, true},
        {"Expires: 0", 200, false, false},
        {"Vary: *", 200, true, false},
        {"Vary: Accept, *", 200, true, false},
        {"Vary: Accept-Language", 200, false, true},
        {"", 201, false, false},
        {"Cache-Control: private", 201, false, true},
        {"Expires: Sun, 06 Nov 1994 08:49:37 GMT", 500, false, true},
        {"Cache-Control: max-age=60", 401, false, false},
        {"Cache-Control: max-age=60", 206, false, false},
        {"Cache-Control: max-age=60, must-understand", 299, false, false},
        {"Cache-Control: max-age=60, must-understand", 404, false, true},
        // Lines longer than the reader takes: what is past it is unknown.
        {"Cache-Control: max-age=60, " + members(kMax - 1), 200, false, true},
        {"Cache-Control: max-age=60, " + members(kMax), 200, false, false},
        {"Cache-Control: max-age=60, " + members(kMax) + ", no-store", 200, true, false},
        {"Cache-Control: max-age=60\r\nVary: " + members(kMax), 200, false, true},
        {"Cache-Control: max-age=60\r\nVary: " + members(kMax + 1), 200, false, false},
        {"Cache-Control: max-age=60\r\nConnection: " + members(kMax + 1), 200, false, false},
    };
    for (const Case& c : cases) {
        // The rows at the member limit hold very long lines, so the trace is cut to 120 characters
        // to keep a failure readable.
        SCOPED_TRACE(c.fields.substr(0, 120) + " " + std::to_string(c.status));
        // A null result means the response may be stored; otherwise the text is the reason for
        // refusing. That reason is printed when a row fails, which tells which rule refused a
        // response expected to be stored.
        const char* why = HttpCacheRules::refusalToStore(parsed(c.fields, c.status), c.ignoreNoCache);
        EXPECT_EQ(why == nullptr, c.stored) << (why ? why : "");
    }
}

TEST(CacheRules, SelectingFieldsOfVary)
{
    HttpRequestFields r;
    // The request repeats X-Foo in two spellings and lacks X-Bar, so one load covers combining
    // lines by name without regard to case, as well as a field that Vary names but the request
    // does not have.
    StringBuffer req("GET / HTTP/1.1\r\nAccept-Language: EN ,  fr\r\nX-Foo: a\r\nx-foo: b\r\nCookie: A=1; b=2\r\n\r\n");
    r.load(req);
    std::vector<std::string> names;
    ASSERT_TRUE(HttpCacheRules::varyNames(parsed("Vary: accept-language, X-Foo\r\nVARY: cookie, x-bar"), names));
    // Names come out in lower case, in order, across both Vary lines. The parentheses around the
    // vector keep the preprocessor from taking the commas in the braces as macro argument
    // separators.
    EXPECT_EQ(names, (std::vector<std::string>{"accept-language", "x-foo", "cookie", "x-bar"}));
    // The normalised values ("en,fr", "a,b", "A=1; b=2") kept as their
    // SHA-256, as sha256sum gives it: no cookie in the cache directory.
    EXPECT_EQ(HttpCacheRules::selectingFields(names, r),
              "accept-language:FF608E8971232E38FBF4FE0CB93B60BFDF8C33BBB8ED1E46A0EB5B47E208D928\n"
              "x-foo:1EB7C54D52831BBFE8942AF0B1C56B7409523A59ED6CA99C1174FEF7EB32C1B5\n"
              "cookie:599EE8CC8744B953C42ADDA4E21425680BC1E528D8C7B4AB9BA5AFF97C59D731\n"
              "x-bar\n");
    EXPECT_FALSE(HttpCacheRules::varyNames(parsed("Vary: Accept, *"), names));
    EXPECT_FALSE(HttpCacheRules::varyNames(parsed("Vary: a b"), names));
    // No Vary at all is a success with an empty list, unlike the false returned for "*" or for a
    // name that is not a token. The vector is reused without being cleared here, so entries of an
    // earlier call must not survive.
    ASSERT_TRUE(HttpCacheRules::varyNames(parsed(""), names));
    EXPECT_TRUE(names.empty());
    // Blanks around commas go, even inside parentheses, but those inside a quoted string stay.
    // Letter case is kept for these fields, whereas the accept-language value above is lowered.
    EXPECT_EQ(HttpCacheRules::normalizedValue("user-agent", " A (x, y)  ,B "), "A (x,y),B");
    EXPECT_EQ(HttpCacheRules::normalizedValue("x-q", "\"a , b\", C"), "\"a , b\",C");
}

TEST(CacheRules, TheHeaderKeptUpdatedAndServed)
{
    HttpResponseHeader h =
        parsed("Connection: close, X-Hop\r\nX-Hop: 1\r\nKeep-Alive: timeout=5\r\nTransfer-Encoding: chunked\r\n"
               "Content-Encoding: gzip\r\nProxy-Authenticate: Basic\r\nUpgrade: h2c\r\nTE: trailers\r\n"
               "Proxy-Connection: x\r\nETag: \"a\"\r\nContent-Length: 5\r\nAge: 3");
    StringBuffer kept;
    // What concerns a single connection is dropped, including X-Hop, which is hop-by-hop merely
    // because Connection names it. Content-Encoding goes too, and Content-Length changes from 5 to
    // the 11 passed in, so that it matches the body kept. A missing Date is made from the time
    // given.
    HttpCacheRules::headerToStore(h, 11, true, 784111777, kept);
    EXPECT_STREQ(kept.getString(),
                 "HTTP/1.1 200 X\r\nETag: \"a\"\r\nContent-Length: 11\r\nAge: 3\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT");
    // An existing Date is left alone even when it is no date, and the 204 with an empty body gains
    // no Content-Length. The output buffer still holds the previous header, so it must be
    // replaced, not appended to.
    HttpCacheRules::headerToStore(parsed("Date: x", 204), 0, false, 1, kept);
    EXPECT_STREQ(kept.getString(), "HTTP/1.1 204 X\r\nDate: x");

    HttpResponseHeader stored = parsed("ETag: \"a\"\r\nX-A: 1\r\nContent-Length: 11\r\nX-B: 1\r\nX-B: 2");
    HttpResponseHeader nm =
        parsed("X-B: 3\r\nContent-Length: 0\r\nConnection: X-A\r\nX-A: 9\r\nContent-Encoding: gzip", 304);
    StringBuffer updated;
    // The stored status line stays 200, as the 304 only refreshes fields. One new X-B replaces
    // both old ones. Content-Length and Content-Encoding of the 304 are ignored because the stored
    // body is unchanged, and X-A keeps its 1 because the 304's Connection makes its own X-A
    // hop-by-hop.
    HttpCacheRules::updatedHeader(stored, nm, true, updated);
    EXPECT_STREQ(updated.getString(), "HTTP/1.1 200 X\r\nETag: \"a\"\r\nX-A: 1\r\nContent-Length: 11\r\nX-B: 3");

    StringBuffer served;
    // Both old Age lines are removed and a single new one goes at the end, so a client never sees
    // two ages.
    HttpCacheRules::headerWithAge(parsed("Age: 3\r\nETag: \"a\"\r\nAge: 4"), 17, served);
    EXPECT_STREQ(served.getString(), "HTTP/1.1 200 X\r\nETag: \"a\"\r\nAge: 17");
}

TEST(CacheRules, EntryLayoutRoundTripEarlierLayoutAndDamage)
{
    HttpCacheRecord rec;
    // Each variant differs in every number, so a mix-up of order or fields shows. Negative request
    // times need a signed round trip, and the bodies are the first 0, 1 and 2 bytes of "abc",
    // which covers an empty one.
    for (int i = 0; i < 3; ++i) {
        std::unique_ptr<HttpCacheRecord::Variant> v(new HttpCacheRecord::Variant());
        v->requestTime = -5 + i;
        v->responseTime = 1767225600 + i;
        v->flags = (uint32_t)i;
        v->selecting.setString(i ? "accept-language:en\n" : "");
        v->header.setString("HTTP/1.1 200 OK\r\nX: y");
        v->body.append("abc", (unsigned)i);
        rec.m_variants.push_back(std::move(v));
    }
    rec.m_storeExpiry = 46023.5;
    DataBuffer data;
    rec.serialize(data);
    LogNull log;
    HttpCacheRecord back;
    ASSERT_TRUE(back.load(data, log));
    ASSERT_EQ(back.m_variants.size(), 3u);
    // 46023.5 has an exact binary form, so comparing doubles for equality is sound here.
    EXPECT_EQ(back.m_storeExpiry, 46023.5);
    for (int i = 0; i < 3; ++i) {
        const HttpCacheRecord::Variant& v = *back.m_variants[i];
        EXPECT_EQ(v.requestTime, -5 + i);
        EXPECT_EQ(v.responseTime, 1767225600 + i);
        EXPECT_EQ(v.flags, (uint32_t)i);
        EXPECT_STREQ(v.header.getString(), "HTTP/1.1 200 OK\r\nX: y");
        EXPECT_EQ(v.body.getSize(), (unsigned)i);
    }

    // Every cut short, one byte too many, and each fixed field spoiled.
    for (unsigned n = 0; n < data.getSize(); ++n) {
        DataBuffer cut;
        cut.append(data.getData2(), n);
        EXPECT_FALSE(back.load(cut, log)) << n;
        // The record still held three variants from the good load before the first cut, so a
        // failed load must also empty it and leave no partial or older entry to be served.
        EXPECT_TRUE(back.m_variants.empty());
    }
    DataBuffer longer;
    longer.append(data);
    longer.appendChar(0);
    EXPECT_FALSE(back.load(longer, log));
    for (unsigned at : {4u, 5u, 6u}) {
        for (unsigned char b : {0, 9, 0xFF}) {
            // Writing the value already there would leave the entry intact and it would load, so
            // that combination is skipped.
            if (data.getData2()[at] == b)
                continue;
            DataBuffer spoiled;
            spoiled.append(data);
            spoiled.getData2()[at] = b;
            EXPECT_FALSE(back.load(spoiled, log)) << at << " " << (int)b;
        }
    }

    // The earlier layout: a u32 body offset, the header from byte 4, then
    // any body, none included; what is neither layout is refused.
    for (const std::string body : {"", "a", "abc", "abcd"}) {
        std::string header = "HTTP/1.1 200 OK\r\nETag: \"o\"";
        DataBuffer old;
        // The offset counts from the start of the entry, its own four bytes included: this header
        // has 26 bytes, so the body begins at 30. With an empty body the offset equals the whole
        // size, which is still accepted.
        old.appendUint32_le((uint32_t)(4 + header.size()));
        old.append(header.data(), (unsigned)header.size());
        old.append(body.data(), (unsigned)body.size());
        ASSERT_TRUE(back.load(old, log)) << body;
        ASSERT_EQ(back.m_variants.size(), 1u);
        EXPECT_EQ(back.m_variants[0]->flags, HttpCacheRecord::kLegacy);
        EXPECT_STREQ(back.m_variants[0]->header.getString(), header.c_str());
        EXPECT_EQ(std::string((const char*)back.m_variants[0]->body.getData2(), back.m_variants[0]->body.getSize()),
                  body);
        // One past the end is the smallest offset that must be refused. Changing the lowest byte
        // alone is enough, because these entries have 30 to 34 bytes and the upper bytes of the
        // offset are 0.
        old.getData2()[0] = (unsigned char)(old.getSize() + 1);
        EXPECT_FALSE(back.load(old, log));
    }
    DataBuffer junk;
    // The offset is 16, exactly the size, so it is in range and the misspelt HTTQ is what gets the
    // entry refused. The length is passed because the text contains zero bytes.
    junk.append("\x10\0\0\0HTTQ/1.1 200", 16);
    EXPECT_FALSE(back.load(junk, log));
}

TEST(CacheRules, KeysAreTheCanonicalUrl)
{
    // The port is left out when it is the scheme's own, so https on 80 keeps ":80". The host is
    // lowered, but the target keeps its case and its %41 as sent. An empty target becomes "/", a
    // target that is already a full URL is not prefixed again, and an IPv6 host gets brackets so
    // that its colons cannot be read as a port.
    struct Case {
        bool ssl;
        const char* host;
        int port;
        const char* target;
        const char* key;
    } cases[] = {
        {false, "Example.COM", 80, "/a/B?x=%41", "http://example.com/a/B?x=%41"},
        {true, "h", 443, "/", "https://h/"},
        {true, "h", 80, "/", "https://h:80/"},
        {false, "h", 8080, "", "http://h:8080/"},
        {false, "::1", 80, "/p", "http://[::1]/p"},
        {false, "h", 80, "http://h/q?1", "http://h/q?1"},
        {false, "h", 80, "http://h", "http://h/"},
    };
    for (const Case& c : cases) {
        StringBuffer key;
        HttpCacheExchange::keyOf(c.ssl, c.host, c.port, c.target, key);
        EXPECT_STREQ(key.getString(), c.key);
    }
}

}  // namespace
