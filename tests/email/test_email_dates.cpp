// The message date: a loaded message's Date field read as the instant it
// names (python's email.utils and datetime as the reference, run by the
// test), in several zones; a field that names no date gives no date (null,
// zero fields, empty text, -9999), never the current time; the dates the
// library writes carry a numeric zone, "+0000" for UTC.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PythonScript.h"
#include "TzScope.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "email/ClsEmail.h"
#include "email/Email2.h"
#include "io/ClsDateTime.h"
#include "io/VornSysTime.h"

namespace {

// An XString built straight from a UTF-8 literal, so that a test can hand text to the ClsEmail
// methods in one line. With no argument it starts empty and serves as an output argument.
struct X : XString {
    explicit X(const char* s = "") { setFromUtf8(s); }
};

// Builds a small plain-text message around the given Date text and loads it into a new ClsEmail.
// The caller owns the result and ends it with deleteSelf().
ClsEmail* loaded(const std::string& dateField)
{
    ClsEmail* e = ClsEmail::createNewCls();
    std::string mime = "From: a@example.com\r\nTo: b@example.com\r\nSubject: dates\r\n";
    // Empty text leaves the Date line out altogether, while a text of blanks still writes the
    // field. The two are different inputs: a missing field and a blank one.
    if (!dateField.empty())
        mime += "Date: " + dateField + "\r\n";
    mime += "Content-Type: text/plain\r\n\r\nbody\r\n";
    X text(mime.c_str());
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns a pointer.
    EXPECT_TRUE(e->SetFromMimeText(text));
    return e;
}

// Copies the text into a std::string on return, because the buffer behind getUtf8() belongs to the
// local XString and ends with it.
std::string lastError(ClsEmail* e)
{
    XString t;
    e->get_LastErrorText(t);
    return t.getUtf8();
}

// One Date text with its meaning written independently. The field goes to the library and the iso
// text goes to python, so neither side reads the other's input.
struct Row {
    const char* name;
    const char* field;  // as it stands in the message, folding included
    const char* iso;    // what it means, for python's datetime
};

// Several rows sit on the edges of number ranges. 2038-01-19 03:14:08 UTC is second 2147483648,
// one past the largest signed 32-bit value; 2106-02-07 06:28:16 UTC is second 4294967296, one past
// the largest unsigned one. The 1899, 1950 and 1969 rows lie before 1970 and give negative
// seconds.
const Row kRows[] = {
    {"numeric", "Tue, 15 Nov 1994 08:12:31 -0500", "1994-11-15T08:12:31-05:00"},
    {"rfc5322_a63_folded", "Thu,\r\n      13\r\n        Feb\r\n          1969\r\n      23:32\r\n"
                           "               -0330 (Newfoundland Time)",
     "1969-02-13T23:32:00-03:30"},
    {"comment_before_zone", "Fri, 05 Jul 2024 14:58:26 (local) +0800", "2024-07-05T14:58:26+08:00"},
    {"offset_without_space", "Fri, 05 Jul 2024 14:58:26+0800", "2024-07-05T14:58:26+08:00"},
    {"two_digit_50", "1 Jan 50 00:00:00 +0000", "1950-01-01T00:00:00+00:00"},
    {"year_1899", "Sun, 31 Dec 1899 23:59:59 +0000", "1899-12-31T23:59:59+00:00"},
    {"year_9999", "Thu, 30 Dec 9999 12:00:00 -0000", "9999-12-30T12:00:00+00:00"},
    {"after_2038", "Tue, 19 Jan 2038 03:14:08 +0000", "2038-01-19T03:14:08+00:00"},
    {"after_2106", "Sun, 07 Feb 2106 06:28:16 +0000", "2106-02-07T06:28:16+00:00"},
    {"military", "Mon, 15 Jan 2024 13:45:00 Z", "2024-01-15T13:45:00+00:00"},
};

TEST(EmailDates, LoadedFieldsAreTheInstantsTheyNameInEveryZone)
{
    std::vector<std::string> inputs;
    for (const Row& r : kRows)
        inputs.push_back(r.iso);
    // The reference: the instant, and format_datetime of it in UTC (the
    // form EmailDateStr writes).
    const std::string code = std::string(pyscript::tableCodec()) +
                             "import sys\n"
                             "from datetime import datetime, timezone\n"
                             "from email.utils import format_datetime\n"
                             "out = []\n"
                             "for r in read_table(sys.argv[1]):\n"
                             "    d = datetime.fromisoformat(r[0]).astimezone(timezone.utc)\n"
                             "    out.append([str(int(d.timestamp())) + '|' + format_datetime(d)])\n"
                             "write_table(out)\n";
    // The reference is made once, before the zone loop, because an instant and its UTC text do not
    // depend on the local zone. Answers are matched to rows by position: ref[i] belongs to
    // kRows[i].
    bool ok = false;
    std::vector<std::string> ref = pyscript::mapBytes("email-dates", code, {}, inputs, &ok);
    ASSERT_TRUE(ok);
    // Zones on both sides of UTC, with Kathmandu and Chatham adding offsets that are not whole
    // hours. A reader that took the local zone for the one in the field would be off by a
    // different amount in each.
    for (const char* zone : {"UTC", "America/New_York", "Asia/Kathmandu", "Pacific/Chatham", "Pacific/Pago_Pago"}) {
        // Declared inside the loop, so that one zone's scope ends before the next one begins.
        TzScope tz(zone);
        for (size_t i = 0; i < sizeof(kRows) / sizeof(kRows[0]); ++i) {
            const Row& r = kRows[i];
            const std::string at = std::string(zone) + " " + r.name;
            // A reference reads "seconds|text". For the "numeric" row, 08:12:31 -0500 is 13:12:31
            // in UTC, so it is "784905151|Tue, 15 Nov 1994 13:12:31 +0000"; the part before the
            // bar becomes secs and the rest is the text expected from get_EmailDateStr.
            long long secs = std::atoll(ref[i].substr(0, ref[i].find('|')).c_str());
            std::string text = ref[i].substr(ref[i].find('|') + 1);
            ClsEmail* e = loaded(r.field);
            ClsDateTime* dt = e->GetDt();
            // Fatal, because dt is dereferenced on the next line.
            ASSERT_NE(dt, nullptr) << at << ": " << lastError(e);
            EXPECT_EQ(dt->GetAsUnixTime64(false), secs) << at;
            dt->deleteSelf();
            VornSysTime t;
            // The same t is filled by both getters. They differ in the local flag, yet both must
            // convert back to the same second, so the flag and the clock fields have to agree.
            e->get_EmailDate(t);
            EXPECT_FALSE(t.m_isLocal) << at;
            EXPECT_EQ(t.toUnixTime_gmt64(), secs) << at;
            e->get_LocalDate(t);
            EXPECT_TRUE(t.m_isLocal) << at;
            EXPECT_EQ(t.toUnixTime_gmt64(), secs) << at;
            X s;
            e->get_EmailDateStr(s);
            EXPECT_EQ(std::string(s.getUtf8()), text) << at;
            // The local text names the same instant with the zone's offset.
            X local;
            e->get_LocalDateStr(local);
            // The local text is loaded as the Date of a second message. Its wording depends on the
            // zone, so the test compares the instant it reads back to and not the text.
            ClsEmail* again = loaded(local.getUtf8());
            ClsDateTime* back = again->GetDt();
            ASSERT_NE(back, nullptr) << at << ": " << local.getUtf8();
            EXPECT_EQ(back->GetAsUnixTime64(false), secs) << at << ": " << local.getUtf8();
            back->deleteSelf();
            again->deleteSelf();
            e->deleteSelf();
        }
    }
}

TEST(EmailDates, AFieldThatNamesNoDateIsNoDate)
{
    TzScope tz("Europe/Berlin");
    // The first entry makes a message without a Date field, the second a blank field. The others
    // have text, but no month has a day 32, "Foo" is no month and February has no day 30.
    const char* fields[] = {"", "   ", "garbage", "Mon, 32 Jan 2024 10:00:00 +0000",
                            "15 Foo 2024 10:00:00 +0000", "30 Feb 2024 10:00:00 +0000"};
    for (const char* f : fields) {
        SCOPED_TRACE(std::string("Date: '") + f + "'");
        ClsEmail* e = loaded(f);
        EXPECT_EQ(e->GetDt(), nullptr);
        std::string log = lastError(e);
        EXPECT_NE(log.find("The message has no date."), std::string::npos) << log;
        VornSysTime t;
        // Filled with the present time first, so that the zeros below prove that the getter
        // cleared the value. A getter that left its argument alone would fail here.
        t.getCurrentGmt();
        e->get_EmailDate(t);
        EXPECT_EQ(t.m_year, 0);
        EXPECT_EQ(t.m_month, 0);
        EXPECT_EQ(t.m_day, 0);
        t.getCurrentGmt();
        e->get_LocalDate(t);
        EXPECT_EQ(t.m_year, 0);
        // Starts as "x" for the same reason: an empty result has to come from the getter.
        X s("x");
        e->get_EmailDateStr(s);
        EXPECT_STREQ(s.getUtf8(), "");
        e->get_LocalDateStr(s);
        EXPECT_STREQ(s.getUtf8(), "");
        // -9999 stands for "no date"; a real age in days could be zero.
        EXPECT_EQ(e->get_NumDaysOld(), -9999);
        e->deleteSelf();
    }
    // The log of a field with text names the text.
    ClsEmail* e = loaded("Mon, 32 Jan 2024 10:00:00 +0000");
    EXPECT_EQ(e->GetDt(), nullptr);
    std::string log = lastError(e);
    EXPECT_NE(log.find("Mon, 32 Jan 2024 10:00:00 +0000"), std::string::npos) << log;
    // Setting a real date afterwards gives the message its date again.
    X good("Tue, 15 Nov 1994 08:12:31 -0500");
    e->put_EmailDateStr(good);
    ClsDateTime* dt = e->GetDt();
    ASSERT_NE(dt, nullptr);
    // 15 November 1994 is day 9084 after 1 January 1970, and 13:12:31 UTC is second 47551 of that
    // day: 9084 * 86400 + 47551 = 784905151.
    EXPECT_EQ(dt->GetAsUnixTime64(false), 784905151LL);
    dt->deleteSelf();
    e->deleteSelf();
}

// Reads the Date field from the header tree as it is stored, past the date getters, so that the
// tests see the zone that was written and not one converted for display.
std::string dateField(ClsEmail* e)
{
    bool created;
    Email2* tree = e->getInternalEmail4(created);
    StringBuffer v;
    LogNull log;
    tree->getHeaderFieldUtf8("Date", v, log);
    return v.getString();
}

TEST(EmailDates, WrittenDatesHaveANumericZone)
{
    // A zone with a half-hour offset, so that the minutes of the numeric zone are tested too. In
    // July it is -0230.
    TzScope tz("America/St_Johns");
    ClsEmail* e = ClsEmail::createNewCls();
    // A new message's own Date field.
    std::string created = dateField(e);
    EXPECT_EQ(created.find("GMT"), std::string::npos) << created;
    // A new message is dated with the present, so just the form can be checked: a zone such as
    // "-0330" puts its sign fifth from the end. The size test comes first and keeps the index from
    // wrapping on a short text.
    EXPECT_TRUE(created.size() > 5 && (created[created.size() - 5] == '-' || created[created.size() - 5] == '+'))
        << created;

    VornSysTime gmt;
    // Cleared first because just the six date and time fields are set below; the others must not
    // hold leftovers.
    gmt.clear();
    gmt.m_year = 2024;
    gmt.m_month = 7;
    gmt.m_day = 4;
    gmt.m_hour = 15;
    gmt.m_minute = 20;
    gmt.m_second = 11;
    e->put_EmailDate(gmt);
    EXPECT_EQ(dateField(e), "Thu, 04 Jul 2024 15:20:11 +0000");
    X s;
    e->get_EmailDateStr(s);
    EXPECT_STREQ(s.getUtf8(), "Thu, 04 Jul 2024 15:20:11 +0000");
    // The same instant in local terms: 15:20:11 less 2:30 is 12:50:11.
    e->get_LocalDateStr(s);
    EXPECT_STREQ(s.getUtf8(), "Thu, 04 Jul 2024 12:50:11 -0230");

    VornSysTime local;
    // Works on a copy, so the conversion to local time leaves gmt as it was.
    local.copyFrom(gmt);
    local.toLocalSysTime();
    e->put_LocalDate(local);
    // put_LocalDate keeps the local offset in the stored field, where put_EmailDate stored the
    // same instant with "+0000".
    EXPECT_EQ(dateField(e), "Thu, 04 Jul 2024 12:50:11 -0230");

    ClsDateTime* dt = ClsDateTime::createNewCls();
    // Second 0 is a real date, 1 January 1970, and must not be taken for a missing one.
    dt->SetFromUnixTime64(false, 0);
    ASSERT_TRUE(e->SetDt(*dt));
    EXPECT_EQ(dateField(e), "Thu, 01 Jan 1970 00:00:00 +0000");
    dt->deleteSelf();

    X plus2("Wed, 16 Nov 1994 10:00:00 +0200");
    e->put_EmailDateStr(plus2);
    // A date given as text is stored in UTC and not as typed: 10:00 at +0200 becomes 08:00 at
    // +0000.
    EXPECT_EQ(dateField(e), "Wed, 16 Nov 1994 08:00:00 +0000");
    e->deleteSelf();
}

}  // namespace
