// ClsImap: APPEND (MIME text, e-mail objects, flags and internal dates)
// and IDLE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/VornCritSec.h"
#include "email/ClsEmail.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ImapResultSet.h"
#include "io/DateParser.h"
#include "io/VornFileTime.h"
#include "io/VornSysTime.h"
#include "mime/MimeMessage2.h"

namespace {

// RFC 3501's date-time (" 4-Jul-2024 15:20:11 +1030") of an instant in the
// zone offsetMinutes east of UTC, so the server files the message under
// that very instant and shows it in that zone.
void imapDateTime(int64_t secs, int offsetMinutes, StringBuffer& out)
{
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    VornFileTime ft;
    // The shift comes first and the fields are then read as GMT, which yields the wall clock of
    // the named zone. 04:50:11 UTC with an offset of 630 gains 37800 seconds and prints as
    // 15:20:11 with +1030. The offset text must come from the same value as the shift, or the line
    // would name another instant.
    ft.m_seconds = secs + static_cast<int64_t>(offsetMinutes) * 60;
    VornSysTime t;
    ft.toSystemTime_gmt(t);
    // Division and remainder keep the sign of a negative number in C++, so the sign is taken off
    // first and printed by itself: -210 becomes 210, then 3 and 30, giving -0330.
    int a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    char buf[64];
    // The day is padded with a space rather than a zero, as the fixed two-character day of the
    // IMAP date requires. A month outside 1 to 12 falls back to the first table entry instead of
    // indexing past the table.
    std::snprintf(buf, sizeof(buf), "%2d-%s-%04d %02d:%02d:%02d %c%02d%02d", t.m_day,
                  kMonths[t.m_month >= 1 && t.m_month <= 12 ? t.m_month - 1 : 0], t.m_year, t.m_hour, t.m_minute,
                  t.m_second, offsetMinutes < 0 ? '-' : '+', a / 60, a % 60);
    out.setString(buf);
}

// A value as its instant and the local offset in force then (in whole
// minutes; the local mean time of old dates, with seconds, goes as UTC).
void imapDateTime(const VornSysTime& when, StringBuffer& out)
{
    VornSysTime t;
    t.copyFrom(when);
    int64_t secs = t.toUnixTime_gmt64();
    // The offset is the difference between the local and the GMT reading of one instant, in
    // seconds: 7200 two hours east of UTC, which goes on as 120 minutes.
    int64_t offset = gmtUnixToLocalUnix(static_cast<long>(secs)) - secs;
    // An offset of -17762 seconds leaves a remainder of -2, so zone 0 is sent. The instant stays
    // right, because secs is not altered; only the zone it is shown in changes.
    imapDateTime(secs, offset % 60 ? 0 : static_cast<int>(offset / 60), out);
}

}  // namespace

// The sending step shared by appendPublic and AppendMail. It does not check the session state
// itself. A null date means that no internal date is given, and pm may be null.
bool ClsImap::appendMimeUtf8(const char* mailbox, const char* mime, const char* date, bool seen, bool deleted,
                             bool flagged, bool answered, bool draft, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "appendMimeUtf8");
    log.LogData("mailbox", mailbox);
    log.LogDataSb("separatorChar", m_separatorChar);
    log.LogData("date", date ? date : "");
    // The name is encoded in place in this copy, and a name that can't be encoded ends the call
    // before anything is sent.
    StringBuffer encoded(mailbox);
    if (!encodeMailboxName(encoded, log))
        return false;
    log.LogDataSb("utf7EncodedMailboxName", encoded);
    ImapResultSet rs;
    bool completed =
        m_imap.appendMime(encoded.getString(), mime, date, seen, deleted, flagged, answered, draft, rs, log, pm);
    // Recorded before the outcome is judged, so the response lines of a refused APPEND can be read
    // too.
    setLastResponse(rs.getArray2());
    // [APPENDUID uidvalidity uid] (RFC 4315)
    StringBuffer code;
    if (rs.responseCode("APPENDUID", code)) {
        char* end = nullptr;
        const char* p = code.getString();
        unsigned long long validity = std::strtoull(p, &end, 10);
        char* end2 = nullptr;
        unsigned long long uid = end && end != p && *end == ' ' ? std::strtoull(end + 1, &end2, 10) : 0;
        // Both numbers must have digits, be parted by one space, end the text and fit 32 bits.
        // "38505 3955" stores 38505 and 3955; "38505 3955:3957" stops at the colon and is turned
        // down. end2 stays null when the first number fails, which also fails this test.
        if (end2 && end2 != end + 1 && *end2 == 0 && validity <= 0xFFFFFFFFull && uid <= 0xFFFFFFFFull) {
            m_uidValidity = (uint32_t)validity;
            m_appendUid = (uint32_t)uid;
        } else {
            m_appendUid = 0;
        }
    }
    bool ok = completed && rs.isOK(true, log);
    if (ok && pm)
        pm->consumeRemaining(log);
    return ok;
}

bool ClsImap::appendPublic(const char* method, bool checkState, XString& mailbox, StringBuffer& mime,
                           const char* date, bool seen, bool flagged, bool answered, bool draft,
                           ProgressEvent* progress)
{
    return runMethod(method, [&](LogBase& log) {
        if (checkState && !ensureAuthenticatedState(log))
            return false;
        // The size of the MIME text in bytes is the total against which progress is measured.
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, mime.getSize());
        return appendMimeUtf8(mailbox.getUtf8(), mime.getString(), date, seen, false, flagged, answered, draft,
                              pmp.getPm(), log);
    });
}

bool ClsImap::AppendMime(XString& mailbox, XString& mime, ProgressEvent* progress)
{
    StringBuffer m(mime.getUtf8());
    return appendPublic("AppendMime", true, mailbox, m, nullptr, m_appendSeen, false, false, false, progress);
}

bool ClsImap::AppendMimeWithFlags(XString& mailbox, XString& mime, bool seen, bool flagged, bool answered,
                                  bool draft, ProgressEvent* progress)
{
    StringBuffer m(mime.getUtf8());
    // The message's own Date field as the internal date.
    const char* sep = m.findSubstr("\r\n\r\n");
    // Only the header is parsed for the date, so a large body is neither copied again nor read.
    // The 4 added keeps the blank line that closes the header; a text without one is taken whole.
    StringBuffer head;
    if (sep)
        head.appendN(m.getString(), (unsigned)(sep - m.getString()) + 4);
    else
        head.append(m);
    StringBuffer date;
    {
        // A missing or unreadable Date is an ordinary case here, so these attempts stay out of the
        // log and date simply remains empty.
        LogNull quiet;
        MimeMessage2 parsed;
        StringBuffer field;
        VornSysTime t;
        int zone = 0;
        // The instant in the zone the field names; a field that names no
        // date sends none, and the server takes the time of arrival.
        if (parsed.loadMimeComplete(head, quiet, false) && parsed.getHeaderFieldUtf8("Date", field, quiet) &&
            DateParser().parseRFC822Date(field.getString(), t, zone, quiet))
            imapDateTime(t.toUnixTime_gmt64(), zone, date);
    }
    return appendPublic("AppendMimeWithFlags", true, mailbox, m, date.getSize() ? date.getString() : nullptr, seen,
                        flagged, answered, draft, progress);
}

bool ClsImap::AppendMimeWithDate(XString& mailbox, XString& mime, VornSysTime& when, ProgressEvent* progress)
{
    StringBuffer m(mime.getUtf8());
    StringBuffer date;
    imapDateTime(when, date);
    return appendPublic("AppendMimeWithDate", false, mailbox, m, date.getSize() ? date.getString() : nullptr,
                        m_appendSeen, false, false, false, progress);
}

bool ClsImap::AppendMimeWithDateStr(XString& mailbox, XString& mime, XString& dateText, ProgressEvent* progress)
{
    VornSysTime t;
    {
        // The lock and the log context end with this block, before AppendMimeWithDate starts its
        // own run. A date that can't be parsed returns here, with nothing sent.
        CritSecExitor lock(this);
        LogContextExitor ctx(this, "AppendMimeWithDateStr");
        if (!t.setFromRfc822String(dateText.getUtf8(), m_log))
            return false;
    }
    return AppendMimeWithDate(mailbox, mime, t, progress);
}

bool ClsImap::AppendMail(XString& mailbox, ClsEmail& email, ProgressEvent* progress)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "AppendMail");
    if (!ensureAuthenticatedState(m_log))
        return false;
    // The e-mail is locked after this object, the same order as in GetMailNumAttach and its
    // neighbours. Taking the two the other way round in one place could deadlock.
    CritSecExitor emailLock(&email);
    StringBuffer mime;
    if (!email.getMimeSb3(mime, "vnx-", m_log))
        return false;
    // A missing field counts as no, and case is ignored, so "yes" sets the flag as well.
    auto isYes = [&](const char* name) {
        StringBuffer v;
        return email._getHeaderFieldUtf8(name, v) && v.equalsIgnoreCase("YES");
    };
    bool flagged = isYes("vnx-imap-flagged"), answered = isYes("vnx-imap-answered"), draft = isYes("vnx-imap-draft");
    // The stored date is only trimmed and then sent as it stands, without parsing. If nothing is
    // left, a null goes on in its place.
    StringBuffer date;
    email._getHeaderFieldUtf8("vnx-imap-internaldate", date);
    date.trim2();
    if (date.getSize())
        m_log.LogDataSb("vnxImapInternalDate", date);
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, mime.getSize());
    // The seen flag comes from the m_appendSeen setting, while flagged, answered and draft come
    // from the e-mail's own fields.
    return appendMimeUtf8(mailbox.getUtf8(), mime.getString(), date.getSize() ? date.getString() : nullptr,
                          m_appendSeen, false, flagged, answered, draft, pmp.getPm(), m_log);
}

// ---- IDLE ----

bool ClsImap::IdleStart(ProgressEvent* progress)
{
    return runMethod("IdleStart", [&](LogBase& log) {
        if (!ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool ok = m_imap.cmdNoArgs("IDLE", rs, log, pmp.getPm());
        setLastResponse(rs.getArray2());
        // After a failed start the idle mark must be down, or ensureIdling would let IdleCheck and
        // IdleDone through.
        if (!ok)
            m_imap.m_idling = false;
        return ok;
    });
}

// The gate for IdleCheck and IdleDone: a mailbox must be selected and an IDLE must be running.
bool ClsImap::ensureIdling(LogBase& log)
{
    if (!ensureSelectedState(log))
        return false;
    if (!m_imap.m_idling) {
        log.LogError("Not in the IDLE state. Make sure the call to IdleStart succeeded.");
        return false;
    }
    return true;
}

bool ClsImap::IdleCheck(int timeoutMs, XString& xml, ProgressEvent* progress)
{
    // Cleared ahead of the checks, so a failed call leaves no events from an earlier one.
    xml.clear();
    return runMethod("IdleCheck", [&](LogBase& log) {
        if (!ensureIdling(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        return m_imap.idleCheck(timeoutMs, xml, pmp.getPm(), log);
    });
}

bool ClsImap::IdleDone(ProgressEvent* progress)
{
    return runMethod("IdleDone", [&](LogBase& log) {
        if (!ensureIdling(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.cmdNoArgs("DONE", rs, log, pmp.getPm());
        // The mark drops even if DONE failed, so another IdleCheck or IdleDone is refused until a
        // new IdleStart.
        m_imap.m_idling = false;
        return finishCommand(completed, rs, "imapIdleDoneResponse", log);
    });
}
