// Imap: downloading one message with FETCH (FLAGS INTERNALDATE BODY[]).
// The response is read with the literal-aware reader, so the message bytes
// arrive by count and nothing inside them can end the response.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "frame/LogBase.h"
#include "imap/Imap.h"
#include "imap/ImapFlags.h"
#include "imap/ImapResultSet.h"

namespace {

// The text of a FETCH item line before its literal count: does the literal
// that follows carry the whole message?
bool announcesMessage(const StringBuffer& line)
{
    const char* s = line.getString();
    const char* brace = std::strrchr(s, '{');
    if (!brace)
        return false;
    unsigned n = (unsigned)(brace - s);
    while (n > 0 && s[n - 1] == ' ')
        --n;
    StringBuffer head;
    head.appendN(s, n);
    return head.endsWithIgnoreCase("BODY[]") || head.endsWithIgnoreCase("RFC822");
}

// The quoted INTERNALDATE value of a FETCH response, without its quotes.
void internalDateOf(const StringBuffer& text, StringBuffer& out)
{
    out.clear();
    const char* p = text.findSubstr("INTERNALDATE");
    if (!p)
        return;
    p += 12;
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p != '"')
        return;
    const char* end = std::strchr(p + 1, '"');
    if (end)
        out.appendN(p + 1, (unsigned)(end - p - 1));
}

}  // namespace

bool Imap::sendFetch(int msgId, bool bUid, StringBuffer& tag, LogBase& log, ProgressMonitor* pm)
{
    getNextTag(tag);
    char line[96];
    std::snprintf(line, sizeof(line), "%s%s FETCH %d (FLAGS INTERNALDATE %s)", tag.getString(), bUid ? " UID" : "",
                  msgId, peeking() ? "BODY.PEEK[]" : "BODY[]");
    StringBuffer cmd(line);
    if (log.m_verbose)
        log.LogDataSb("fetchCommand", cmd);
    return sendAndLog(cmd, "Failed to send FETCH command", log, pm);
}

bool Imap::readFetch(const char* tag, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                     bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    rs.setTag(tag);
    rs.setCommand("FETCH");
    gotMessage = false;
    ExtPtrArraySb records;
    records.m_ownsObjects = true;
    if (!getCompleteResponse(tag, records, log, pm))
        return false;
    parseFetchResponse(records, flags, internalDate, mime, gotMessage, rs);
    return true;
}

bool Imap::fetchMessage(int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime,
                        bool& gotMessage, ImapResultSet& rs, LogBase& log, ProgressMonitor* pm)
{
    LogContextExitor ctx(log, "fetchCompleteA");
    flags.clearImapFlags();
    internalDate.clear();
    mime.clear();
    gotMessage = false;
    StringBuffer tag;
    if (!sendFetch(msgId, bUid, tag, log, pm))
        return false;
    return readFetch(tag.getString(), flags, internalDate, mime, gotMessage, rs, log, pm);
}

void Imap::parseFetchResponse(const ExtPtrArraySb& records, ImapFlags& flags,
                              StringBuffer& internalDate, StringBuffer& mime, bool& gotMessage, ImapResultSet& rs)
{
    flags.clearImapFlags();
    internalDate.clear();
    mime.clear();
    std::vector<ImapFetchedMessage> messages;
    parseFetchMessages(records, messages, &rs);
    gotMessage = !messages.empty();
    if (!gotMessage)
        return;
    mime.takeSb(messages[0].mime);
    flags.setFlags(messages[0].flags);
    internalDate.setString(messages[0].internalDate);
}

namespace {

// "* n FETCH (": n, or 0.
uint32_t seqNumOf(const StringBuffer& response)
{
    const char* p = response.getString();
    if (p[0] != '*' || p[1] != ' ')
        return 0;
    return (uint32_t)std::strtoul(p + 2, nullptr, 10);
}

// The UID item of a FETCH response, or 0.
uint32_t uidOf(const StringBuffer& response)
{
    const char* p = response.getString();
    while ((p = std::strstr(p, "UID ")) != nullptr) {
        if (p > response.getString() && (p[-1] == '(' || p[-1] == ' '))
            return (uint32_t)std::strtoul(p + 4, nullptr, 10);
        p += 4;
    }
    return 0;
}

}  // namespace

void Imap::parseFetchMessages(const ExtPtrArraySb& records, std::vector<ImapFetchedMessage>& out, ImapResultSet* rs)
{
    // Records: lines, each {n} line followed by its literal. The lines go to
    // the result set; the literal after "BODY[] {n}" is a message. The
    // FETCH response that carried it (its lines before and after the
    // literal) gives its number, UID, flags and internal date.
    StringBuffer current, body;
    bool currentHasBody = false;
    bool nextIsLiteral = false, literalIsMessage = false, afterLiteral = false;
    auto finish = [&]() {
        if (currentHasBody) {
            out.emplace_back();
            ImapFetchedMessage& m = out.back();
            m.seqNum = seqNumOf(current);
            m.uid = uidOf(current);
            ImapResultSet::getFlagsStrFromRaw(current, m.flags);
            internalDateOf(current, m.internalDate);
            m.mime.takeSb(body);
        }
        current.clear();
        currentHasBody = false;
    };
    for (int i = 0; i < records.getSize(); ++i) {
        StringBuffer* r = records.sbAt(i);
        if (!r)
            continue;
        if (nextIsLiteral) {
            nextIsLiteral = false;
            if (literalIsMessage && !currentHasBody) {
                body.takeSb(*r);
                currentHasBody = true;
            }
            // The rest of the line after the literal belongs to the same
            // response, whatever its first bytes are.
            current.append(" ");
            afterLiteral = true;
            continue;
        }
        if (!afterLiteral)
            finish();
        afterLiteral = false;
        current.append(*r);
        uint64_t n = 0;
        if (lineEndsWithLiteral(*r, n)) {
            nextIsLiteral = true;
            literalIsMessage = announcesMessage(*r);
            if (current.endsWith("\r\n"))
                current.shorten(2);
        }
        if (rs) {
            if (StringBuffer* copy = StringBuffer::createNewSB(*r))
                rs->getArray2().appendSb(copy);
        }
    }
    finish();
}
