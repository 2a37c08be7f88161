// The dates of an HTTP response read on the quick road from a scripted peer
// on 127.0.0.1: Date and Last-Modified in each of RFC 9110's three
// HTTP-date forms (python's email.utils as the reference, run by the
// test), the IMF-fixdate text DateStr gives, LastModDate also after
// QuickGetObj, and a field that names no date.
#include <gtest/gtest.h>

#include <time.h>

#include <string>
#include <vector>

#include "ClientTestSupport.h"
#include "FramingPeer.h"
#include "PythonScript.h"
#include "TzScope.h"
#include "io/VornSysTime.h"

namespace {

using namespace vorn_test;

class HttpDates : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_peer = new FramingPeer();
        if (!s_peer->start({"127.0.0.1"})) {
            delete s_peer;
            s_peer = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete s_peer;
        s_peer = nullptr;
    }
    void SetUp() override
    {
        if (!s_peer)
            GTEST_FAIL() << "the scripted peer did not start";
    }
    // The URL whose answer is a 200 with these header fields.
    static std::string answering(const std::string& fields)
    {
        std::string bytes = "HTTP/1.1 200 OK\r\n" + fields + "Content-Length: 2\r\n\r\nok";
        return s_peer->origin() + "/d?r=" + FramingPeer::hex(bytes) + "&after=close";
    }
    static inline FramingPeer* s_peer = nullptr;
};

struct Form {
    const char* name;
    const char* text;
};

const Form kForms[] = {
    {"imf_fixdate", "Sun, 06 Nov 1994 08:49:37 GMT"},
    {"asctime", "Sun Nov  6 08:49:37 1994"},
    {"imf_fixdate_2038", "Tue, 19 Jan 2038 03:14:08 GMT"},
    {"asctime_2106", "Sun Feb  7 06:28:16 2106"},
    {"imf_fixdate_1899", "Sun, 31 Dec 1899 23:59:59 GMT"},
};

TEST_F(HttpDates, DateAndLastModifiedInEveryForm)
{
    std::vector<std::string> inputs;
    for (const Form& f : kForms)
        inputs.push_back(f.text);
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import timezone\n"
                             "from email.utils import parsedate_to_datetime, format_datetime\n"
                             "out = []\n"
                             "for r in read_table(sys.argv[1]):\n"
                             "    d = parsedate_to_datetime(r[0])\n"
                             "    # asctime names no zone: RFC 9110 says it is UTC.\n"
                             "    d = d if d.tzinfo else d.replace(tzinfo=timezone.utc)\n"
                             "    out.append([str(int(d.timestamp())) + '|' + format_datetime(d, usegmt=True) + '|' +\n"
                             "                d.strftime('%Y-%m-%d')])\n"
                             "write_table(out)\n";
    bool ok = false;
    std::vector<std::string> ref = pyscript::mapBytes("http-dates", code, {}, inputs, &ok);
    ASSERT_TRUE(ok);
    TzScope tz("Asia/Kolkata");
    for (size_t i = 0; i < inputs.size(); ++i) {
        const Form& f = kForms[i];
        std::string want = ref[i];
        long long secs = std::atoll(want.substr(0, want.find('|')).c_str());
        std::string rest = want.substr(want.find('|') + 1);
        std::string imf = rest.substr(0, rest.find('|'));
        std::string day = rest.substr(rest.find('|') + 1);

        Client h;
        X u(answering(std::string("Date: ") + f.text + "\r\nLast-Modified: " + f.text + "\r\n"));
        ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
        ASSERT_NE(r, nullptr) << f.name << ": " << h.err();
        VornSysTime t;
        r->get_Date(t);
        EXPECT_EQ(t.toUnixTime_gmt64(), secs) << f.name;
        XString s;
        r->get_DateStr(s);
        EXPECT_EQ(str(s), imf) << f.name;
        // The client's last response is the object's.
        XString lm;
        h->get_LastModDate(lm);
        EXPECT_EQ(str(lm), day) << f.name;
        EXPECT_EQ(h->get_LastStatus(), 200) << f.name;
        r->decRefCount();

        // And on the road that keeps the response in the client.
        XString body;
        ASSERT_TRUE(h->QuickGetStr(u, body, nullptr)) << f.name << ": " << h.err();
        h->get_LastModDate(lm);
        EXPECT_EQ(str(lm), day) << f.name;
    }
}

// RFC 850's two-digit year is read by the 50-year rule: which century it
// lands in depends on the clock, the rest does not.
TEST_F(HttpDates, Rfc850FormReadsItsDayAndTime)
{
    Client h;
    X u(answering("Date: Sunday, 06-Nov-94 08:49:37 GMT\r\nLast-Modified: Sunday, 06-Nov-94 08:49:37 GMT\r\n"));
    ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
    ASSERT_NE(r, nullptr) << h.err();
    VornSysTime t;
    r->get_Date(t);
    VornSysTime now;
    now.getCurrentGmt();
    EXPECT_EQ(t.m_year % 100, 94);
    EXPECT_LE(t.m_year, now.m_year + 50);
    EXPECT_GT(t.m_year, now.m_year - 50);
    EXPECT_EQ(t.m_month, 11);
    EXPECT_EQ(t.m_day, 6);
    EXPECT_EQ(t.m_hour, 8);
    EXPECT_EQ(t.m_minute, 49);
    EXPECT_EQ(t.m_second, 37);
    XString lm;
    h->get_LastModDate(lm);
    EXPECT_EQ(str(lm), std::to_string(t.m_year) + "-11-06");
    r->decRefCount();
}

TEST_F(HttpDates, AFieldThatNamesNoDateIsNoDate)
{
    for (const char* bad : {"0", "yesterday", "Sun, 32 Nov 1994 08:49:37 GMT", ""}) {
        SCOPED_TRACE(bad);
        Client h;
        X u(answering(std::string("Date: ") + bad + "\r\nLast-Modified: " + bad + "\r\n"));
        ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
        ASSERT_NE(r, nullptr) << h.err();
        VornSysTime t;
        t.getCurrentGmt();
        r->get_Date(t);
        EXPECT_EQ(t.m_year, 0);
        EXPECT_EQ(t.m_month, 0);
        XString log;
        r->get_LastErrorText(log);
        EXPECT_NE(str(log).find(std::string("dateText: ") + bad), std::string::npos) << str(log);
        XString s("x");
        r->get_DateStr(s);
        EXPECT_EQ(str(s), "");
        XString lm("x");
        h->get_LastModDate(lm);
        EXPECT_EQ(str(lm), "");
        r->decRefCount();
    }
}

// A cookie's expiry is its date; a session cookie has none (all zero),
// never a date made up from the clock.
TEST_F(HttpDates, CookieExpiryIsItsDateOrNone)
{
    Client h;
    X u(answering("Set-Cookie: s=1\r\nSet-Cookie: p=2; Expires=Wed, 09 Jun 2100 10:18:14 GMT\r\n"));
    ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
    ASSERT_NE(r, nullptr) << h.err();
    VornSysTime t;
    t.getCurrentGmt();
    ASSERT_TRUE(r->GetCookieExpires(0, t));
    EXPECT_EQ(t.m_year, 0);
    EXPECT_EQ(t.m_month, 0);
    EXPECT_EQ(t.m_day, 0);
    XString log;
    r->get_LastErrorText(log);
    EXPECT_EQ(str(log).find("Not a date"), std::string::npos) << str(log);
    ASSERT_TRUE(r->GetCookieExpires(1, t));
    // python3 -c "import calendar; print(calendar.timegm((2100, 6, 9, 10, 18, 14)))"
    EXPECT_EQ(t.toUnixTime_gmt64(), 4116219494LL);
    EXPECT_FALSE(r->GetCookieExpires(2, t));
    r->decRefCount();
}

// Without a Date field the time of receipt stands in (RFC 9110 6.6.1).
TEST_F(HttpDates, NoDateFieldIsTheTimeOfReceipt)
{
    Client h;
    X u(answering(""));
    long long before = static_cast<long long>(time(nullptr));
    ClsHttpResponse* r = h->QuickGetObj(u, nullptr);
    ASSERT_NE(r, nullptr) << h.err();
    VornSysTime t;
    r->get_Date(t);
    long long after = static_cast<long long>(time(nullptr));
    EXPECT_GE(t.toUnixTime_gmt64(), before);
    EXPECT_LE(t.toUnixTime_gmt64(), after);
    r->decRefCount();
}

}  // namespace
