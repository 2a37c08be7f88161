// ClsImap: message summaries (UID, flags, size, BODYSTRUCTURE, header) and
// the header-only fetches built on them, with the vnx-imap attachment
// fields.
#include <cstdio>
#include <map>
#include <vector>

#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapFetchMatcher.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"

namespace {

const char kHeaderItems[] = "(UID FLAGS RFC822.SIZE BODYSTRUCTURE BODY.PEEK[HEADER])";
// FETCH commands of header fetches carry at most this many ids each.
const int kIdsPerHeaderFetch = 1000;

void setField(ClsEmail& email, const char* name, const char* value)
{
    XString n(name), v(value);
    email.AddHeaderField(n, v);
}

void setNumberField(ClsEmail& email, const char* name, long long value)
{
    char num[24];
    std::snprintf(num, sizeof(num), "%lld", value);
    setField(email, name, num);
}

}  // namespace

// The field store decodes encoded words, so text holding something that
// looks like one goes in as one B word of its own UTF-8 bytes, which the
// store decodes back to the text; the e-mail's charset is suggested from the
// text as for any value.
void ClsImap::setEmailTextField(ClsEmail& email, const char* name, const char* text, LogBase& log)
{
    StringBuffer t(text);
    if (!t.containsSubstring("=?")) {
        setField(email, name, text);
        return;
    }
    XString x;
    x.setFromUtf8(text);
    email.suggestAndSetCharset(x, log);
    StringBuffer word;
    ContentCoding cc;
    cc.bEncodeData2(t.getString(), t.getSize(), "utf-8", word);
    setField(email, name, word.getString());
}

bool ClsImap::fetchMultipleSummaries(const char* messageSet, bool bUid, const char* fetchItems, ExtPtrArray& out,
                                     ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "FetchMultipleSummaries");
    ImapResultSet rs;
    bool completed = m_imap.fetchMultipleSummaries(messageSet, bUid, fetchItems, rs, log, pm);
    setLastResponse(rs.getArray2());
    if (!completed)
        return false;
    ImapFetchMatcher matcher(bUid);
    if (!matcher.wantSet(messageSet)) {
        log.LogError("Not a message set.");
        return false;
    }
    // Each message asked for, in the order its data first came; a later
    // FETCH response for it (a flag update) adds to what it has.
    std::vector<uint32_t> order;
    std::map<uint32_t, ImapFetchResponse> data;
    ImapResultSet::readFetches(rs.getArray2(), matcher, true, true, log, [&](uint32_t id, ImapFetchResponse& f) {
        auto slot = data.try_emplace(id);
        if (slot.second)
            order.push_back(id);
        slot.first->second.merge(f);
    });
    for (uint32_t id : order) {
        ImapFetchResponse& f = data[id];
        // The items asked for hold UID: data without it is an update of a
        // message, not its answer.
        if (!f.hasUid) {
            log.LogInfo("FETCH data without a UID is not a summary; passed over.");
            log.LogDataUint32("msgId", id);
            continue;
        }
        ImapMsgSummary* s = ImapMsgSummary::createNewObject();
        if (!s)
            return false;
        f.fillSummary(*s);
        s->isUid = true;
        out.appendObject(s);
    }
    return true;
}

bool ClsImap::fetchSummary(int msgId, bool bUid, ImapMsgSummary& summary, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchSummary");
    if (!bUid && msgId < 1) {
        log.LogError("Invalid sequence number.  IMAP sequence numbers begin at 1 (not 0).");
        return false;
    }
    char set[16];
    std::snprintf(set, sizeof(set), "%d", msgId);
    ImapResultSet rs;
    bool completed = m_imap.fetchMultipleSummaries(set, bUid, kHeaderItems, rs, log, pm);
    setLastResponse(rs.getArray2());
    bool ok = completed && rs.isOK(true, log);
    if (completed && !ok) {
        log.LogError("Failed to fetch email summary");
        log.LogDataLong("msgID", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        log.LogDataSb_copyTrim("imapFetchSummaryResponse", m_lastResponse);
    }
    if (ok) {
        ImapFetchResponse f;
        ok = rs.fetchDataFor((uint32_t)msgId, bUid, true, true, f, log) && f.hasUid;
        if (ok)
            f.fillSummary(summary);
        else
            log.LogError("The server sent no summary for this message.");
    }
    if (!ok)
        log.LogError("parseSummary failed.");
    return ok;
}

void ClsImap::setEmailVnxAttachHeaders(ClsEmail& email, ImapMsgSummary& summary, bool skipSignatures, LogBase& log)
{
    int written = 0;
    for (int i = 0; i < summary.numAttachments(); ++i) {
        ImapAttachment* a = summary.attachmentAt(i);
        if (!a || (skipSignatures && a->filename.endsWithIgnoreCase(".p7s")))
            continue;
        ++written;
        LogContextExitor ctx(log, "attachmentInfo");
        char name[40];
        std::snprintf(name, sizeof(name), "vnx-imap-attach-nm-%d", written);
        // A header field cannot hold a NUL, CR or LF (from "%00", "%0D"):
        // each shows as '_' there rather than ending or dropping out of the
        // name.
        StringBuffer shown(a->filename);
        for (char c : {'\0', '\r', '\n'})
            shown.replaceCharAnsi(c, '_');
        // A name from RFC 2231 parameters is decoded already; RFC 2047 words
        // of the others are decoded once, by the field store.
        if (a->filenameIsText)
            setEmailTextField(email, name, shown.getString(), log);
        else
            setField(email, name, shown.getString());
        std::snprintf(name, sizeof(name), "vnx-imap-attach-sz-%d", written);
        setNumberField(email, name, a->size);
        std::snprintf(name, sizeof(name), "vnx-imap-attach-pt-%d", written);
        setField(email, name, a->partNumber.getString());
        std::snprintf(name, sizeof(name), "vnx-imap-attach-enc-%d", written);
        setField(email, name, a->encoding.getString());
    }
    setNumberField(email, "vnx-imap-numAttach", written);
}

ClsEmail* ClsImap::emailFromSummary(ImapMsgSummary& summary, bool alwaysSize, bool skipSignatures, LogBase& log)
{
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email)
        return nullptr;
    SystemCerts* certs = getSystemCertsPtr();
    StringBuffer header(summary.header);
    if (certs)
        email->setFromMimeText(header, true, m_cryptoSettings, *certs, false, log);
    setNumberField(*email, "vnx-imap-uid", summary.uid);
    setField(*email, "vnx-imap-isUid", "YES");
    setEmailVnxFlagHeaders(*email, summary.flags);
    if (alwaysSize || summary.totalSize)
        setNumberField(*email, "vnx-imap-totalSize", summary.totalSize);
    setEmailVnxAttachHeaders(*email, summary, skipSignatures, log);
    return email;
}

ClsEmail* ClsImap::FetchSingleHeader(int msgId, bool bUid, ProgressEvent* progress)
{
    return runMethod("FetchSingleHeader", [&](LogBase& log) -> ClsEmail* {
        log.LogDataLong("msgId", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        if (!ensureSelectedState(log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapMsgSummary summary;
        if (!fetchSummary(msgId, bUid, summary, pmp.getPm(), log)) {
            log.LogError("fetchSummary failed.");
            return nullptr;
        }
        return emailFromSummary(summary, true, true, log);
    });
}

bool ClsImap::FetchSingleHeaderAsMime(int msgId, bool bUid, XString& header, ProgressEvent* progress)
{
    return runMethodFrame("FetchSingleHeaderAsMime", false, [&](LogBase& log) {
        header.clear();
        if (!ensureSelectedState(log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapMsgSummary summary;
        if (!fetchSummary(msgId, bUid, summary, pmp.getPm(), log))
            return false;
        const char* p = summary.header.getString();
        while (*p == '\r' || *p == '\n')
            ++p;
        header.appendUtf8(p);
        return true;
    });
}

ClsEmailBundle* ClsImap::headersIntoBundle(ExtPtrArraySb& setTexts, bool bUid, ProgressMonitor* pm, LogBase& log)
{
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    for (int t = 0; t < setTexts.getSize(); ++t) {
        ExtPtrArray summaries;
        summaries.m_ownsObjects = true;
        if (!fetchMultipleSummaries(setTexts.strAt(t), bUid, kHeaderItems, summaries, pm, log)) {
            bundle->deleteSelf();
            return nullptr;
        }
        for (int i = 0; i < summaries.getSize(); ++i) {
            ImapMsgSummary* s = (ImapMsgSummary*)summaries.elementAt(i);
            ClsEmail* email = s ? emailFromSummary(*s, false, false, log) : nullptr;
            if (email)
                bundle->injectEmail(email, log);
        }
    }
    return bundle;
}

ClsEmailBundle* ClsImap::FetchHeaders(ClsMessageSet& set, ProgressEvent* progress)
{
    return runMethod("FetchHeaders", [&](LogBase& log) -> ClsEmailBundle* {
        if (!ensureSelectedState(log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ExtPtrArraySb texts;
        texts.m_ownsObjects = true;
        set.ToStrings(kIdsPerHeaderFetch, texts);
        return headersIntoBundle(texts, set.get_HasUids(), pmp.getPm(), log);
    });
}

ClsEmailBundle* ClsImap::FetchSequenceHeaders(int startSeqNum, int count, ProgressEvent* progress)
{
    return runMethod("FetchSequenceHeaders", [&](LogBase& log) -> ClsEmailBundle* {
        if (!ensureSelectedState(log) || !checkSeqRange(startSeqNum, count, "Invalid fetchCount", log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        char range[32];
        std::snprintf(range, sizeof(range), "%d:%lld", startSeqNum, (long long)startSeqNum + count - 1);
        ExtPtrArraySb texts;
        texts.m_ownsObjects = true;
        texts.appendString(range);
        return headersIntoBundle(texts, false, pmp.getPm(), log);
    });
}
