#include "imap/ImapResultSet.h"

#include <cstdlib>
#include <cstring>

#include "core/ExtIntArray.h"
#include "frame/LogBase.h"
#include "imap/ImapFetchMatcher.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapReader.h"
#include "imap/ImapResponse.h"

ImapResultSet::ImapResultSet()
{
    m_lines.m_ownsObjects = true;
}

ImapResultSet::~ImapResultSet() {}

void ImapResultSet::toStringBuffer(StringBuffer& out) const
{
    for (int i = 0; i < m_lines.getSize(); ++i)
        if (const StringBuffer* sb = m_lines.sbAt(i))
            out.append(*sb);
}

bool ImapResultSet::isOK(bool logLine, LogBase& log)
{
    if (m_tag.getSize() == 0) {
        log.LogError("Internal Error: tag not set for IMAP result set.");
        return false;
    }
    bool any = false;
    int index = 0;
    ImapResponse r;
    StringBuffer prefix(m_tag);
    prefix.appendChar(' ');
    while (ImapResponse::cut(m_lines, index, r)) {
        if (!r.beginsWith(prefix.getString(), prefix.getSize()))
            continue;
        any = true;
        if (logLine)
            log.LogDataTrimmed("serverResponse", *r.pieces[0].record);
        ImapReader rd(r);
        ImapHead head;
        // resp-cond-state: the status word, in any case.
        if (rd.head(head) && head.kind == ImapHead::Tagged && head.tag.equals(m_tag) && head.is("OK"))
            return true;
    }
    if (!any)
        log.LogDataLong("NoLineAtIndex", -1);
    return false;
}

bool ImapResultSet::hasUntaggedNO() const
{
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(m_lines, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        if (rd.head(head) && head.kind == ImapHead::Untagged && !head.numbered && head.is("NO"))
            return true;
    }
    return false;
}

void ImapResultSet::parseInts(const char* text, ExtIntArray& out)
{
    if (!text)
        return;
    const char* p = text;
    while (*p) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const char* q = p;
        while (*q == '\t' || *q == '\r' || *q == '\n' || *q == '\v' || *q == '\f')
            ++q;
        const char* digits = q;
        if (*digits == '-' || *digits == '+')
            ++digits;
        if (*digits < '0' || *digits > '9')
            return;
        char* end = nullptr;
        long long v = std::strtoll(q, &end, 10);
        if (v > 0 && v <= 0x7fffffffLL)
            out.append((int)v);
        p = end;
        while (*p && *p != ' ')
            ++p;
    }
}

void ImapResultSet::getSearchMessageSet(ExtIntArray& ids) const
{
    if (!m_command.equals("SEARCH"))
        return;
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(m_lines, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        if (!rd.head(head) || head.kind != ImapHead::Untagged || head.numbered || !head.is("SEARCH"))
            continue;
        // "SEARCH" *(SP nz-number); what follows the numbers (a MODSEQ
        // list) ends them.
        while (rd.peek() == ' ') {
            rd.sp();
            uint32_t n = 0;
            if (rd.peek() < '0' || rd.peek() > '9' || !rd.number(n))
                break;
            if (n > 0 && n <= 0x7FFFFFFFu)
                ids.append((int)n);
        }
    }
}

bool ImapResultSet::responseCode(const char* code, StringBuffer& value) const
{
    value.clear();
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(m_lines, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        if (!rd.head(head) || head.kind == ImapHead::Continuation || head.numbered)
            continue;
        // resp-cond-state / resp-cond-bye / resp-cond-auth: word SP "[" code
        if (!(head.is("OK") || head.is("NO") || head.is("BAD") || head.is("BYE") || head.is("PREAUTH")))
            continue;
        StringBuffer name;
        if (rd.peek() == ' ' && rd.sp() && rd.respTextCode(name, value) && name.equalsIgnoreCase(code))
            return true;
        value.clear();
    }
    return false;
}

bool ImapResultSet::lastExists(const ExtPtrArraySb& records, uint32_t& count)
{
    bool found = false;
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(records, index, r)) {
        ImapReader rd(r);
        ImapHead head;
        if (rd.head(head) && head.kind == ImapHead::Untagged && head.numbered && head.is("EXISTS") && rd.atEnd()) {
            count = head.number;
            found = true;
        }
    }
    return found;
}

void ImapResultSet::readFetches(const ExtPtrArraySb& records, ImapFetchMatcher& matcher, bool wantStructure,
                                bool takeLiterals, LogBase& log,
                                const std::function<void(uint32_t, ImapFetchResponse&)>& take)
{
    int index = 0;
    ImapResponse r;
    while (ImapResponse::cut(records, index, r)) {
        if (!r.beginsWith("*", 1))
            continue;
        ImapReader rd(r);
        ImapHead head;
        if (!rd.head(head) || !head.numbered)
            continue;
        if (head.is("EXPUNGE")) {
            if (rd.atEnd())
                matcher.expunged(head.number);
            continue;
        }
        if (!head.is("FETCH"))
            continue;
        ImapFetchResponse f;
        if (!ImapFetchResponse::read(rd, head.number, f, wantStructure, takeLiterals, log)) {
            rd.logFault("A FETCH response breaks the IMAP grammar; it is passed over.", r, log);
            continue;
        }
        uint32_t id = matcher.match(f);
        if (id)
            take(id, f);
    }
}

bool ImapResultSet::fetchDataIn(const ExtPtrArraySb& records, uint32_t id, bool bUid, bool wantStructure,
                                bool takeLiterals, ImapFetchResponse& out, LogBase& log)
{
    ImapFetchMatcher matcher(bUid);
    matcher.want(id, id);
    bool found = false;
    readFetches(records, matcher, wantStructure, takeLiterals, log, [&](uint32_t, ImapFetchResponse& f) {
        out.merge(f);
        found = true;
    });
    return found;
}
