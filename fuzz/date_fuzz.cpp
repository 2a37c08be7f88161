// libFuzzer target for the date readers: RFC 5322, HTTP and Atom (ISO 8601)
// text, the ASN.1 UTCTime reader, and the seven-number text form of the
// date object and the date-time class.
//
// Any text is read without fault. A text the reader refuses leaves the value
// as it was. A date it accepts lies in the years 1 to 9999 and is written
// back in the RFC 822, mail and HTTP forms, each read again as the same
// instant (the same fields too from 1900 on); an Atom date is written back
// and read again as the same fields. A seven-number text that one object
// reads, once written, reads back and writes the very same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "io/ClsDateTime.h"
#include "io/ClsDtObj.h"
#include "io/DateParser.h"
#include "io/VornSysTime.h"

namespace {

bool sameFields(const VornSysTime& a, const VornSysTime& b)
{
    return a.m_year == b.m_year && a.m_month == b.m_month && a.m_day == b.m_day && a.m_hour == b.m_hour &&
           a.m_minute == b.m_minute && a.m_second == b.m_second && a.m_dayOfWeek == b.m_dayOfWeek &&
           a.m_isLocal == b.m_isLocal;
}

bool inRange(const VornSysTime& t)
{
    return t.m_year >= 1900 && t.m_year <= 9999 && t.m_month >= 1 && t.m_month <= 12 && t.m_day >= 1 &&
           t.m_day <= 31 && t.m_hour < 24 && t.m_minute < 60 && t.m_second < 60;
}

// A day that exists in its month (the Atom reader stores 29 February of
// any year as it is written; RFC 822 text of it reads as 1 March).
bool realDay(const VornSysTime& t)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = t.m_year;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return t.m_day <= kDays[t.m_month - 1] + (t.m_month == 2 && leap ? 1 : 0);
}

void rfc822(const std::string& text)
{
    DateParser dp;
    LogNull log;
    VornSysTime t;
    t.m_year = 1234;
    bool read = dp.parseRFC822Date(text.c_str(), t, log);
    if (!read) {
        if (t.m_year != 1234 || t.m_month != 0) abort();
        return;
    }
    if (t.m_isLocal || t.m_year < 1 || t.m_year > 9999) abort();
    VornSysTime h;
    dp.parseHttpDate(text.c_str(), 1800000000LL, h, log);
    long long secs = t.toUnixTime_gmt64();
    StringBuffer mail, http;
    dp.generateMailDate(t, mail);
    dp.generateHttpDate(t, http);
    for (StringBuffer* sb : {&mail, &http}) {
        VornSysTime again;
        if (!dp.parseRFC822Date(sb->getString(), again, log)) abort();
        if (again.toUnixTime_gmt64() != secs) abort();
    }
    if (!inRange(t))
        return;
    StringBuffer written;
    dp.generateDateRFC822(t, written);
    VornSysTime back;
    if (!dp.parseRFC822Date(written.getString(), back, log)) abort();
    if (back.toUnixTime_gmt64() != secs) abort();
    if (realDay(t) && !sameFields(back, t)) abort();
}

void atom(const std::string& text)
{
    DateParser dp;
    StringBuffer sb;
    sb.append(text.c_str());
    VornSysTime t;
    if (!dp.AtomDateToSysTime(sb, t)) return;
    if (t.m_isLocal || t.m_hour > 23 || t.m_minute > 59) abort();
    VornSysTime copy;
    copy.copyFrom(t);
    StringBuffer written;
    dp.SysTimeToAtomDate(copy, written);
    VornSysTime back;
    if (!dp.AtomDateToSysTime(written, back)) abort();
    if (!sameFields(back, t)) abort();
}

void sevenNumbers(const std::string& text)
{
    XString in;
    in.appendUtf8(text.c_str());
    ClsDtObj* dt = ClsDtObj::createNewCls();
    if (!dt) return;
    if (dt->DeSerialize(in)) {
        XString first, second;
        dt->Serialize(first);
        if (dt->get_Month() < 1 || dt->get_Month() > 12 || dt->get_Day() < 1 || dt->get_Day() > 31) abort();
        if (!dt->DeSerialize(first)) abort();
        dt->Serialize(second);
        if (strcmp(first.getUtf8(), second.getUtf8()) != 0) abort();
    }
    dt->deleteSelf();

    ClsDateTime* dtm = ClsDateTime::createNewCls();
    if (!dtm) return;
    if (dtm->DeSerialize(in)) {
        // The first text is GMT; from there on no zone conversion happens.
        XString first, second, third;
        dtm->Serialize(first);
        if (!dtm->DeSerialize(first)) abort();
        dtm->Serialize(second);
        if (!dtm->DeSerialize(second)) abort();
        dtm->Serialize(third);
        if (strcmp(second.getUtf8(), third.getUtf8()) != 0) abort();
        XString rfc;
        dtm->GetAsRfc822(true, rfc);
        dtm->GetAsRfc822(false, rfc);
    }
    XString rfcIn;
    rfcIn.appendUtf8(text.c_str());
    dtm->SetFromRfc822(rfcIn);
    XString rfcOut;
    dtm->GetAsRfc822(false, rfcOut);
    dtm->GetAsOleDate(true);
    dtm->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A zone with daylight saving, so that local values take both offsets.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    // The readers take NUL-terminated text.
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();

    rfc822(text);
    atom(text);
    sevenNumbers(text);
    {
        VornSysTime t;
        LogNull log;
        t.fromAsnUtcDateTime(text.c_str(), log);
    }
    return 0;
}
