// ClsImap: messages of the selected mailbox into e-mail objects, bundles
// and MIME texts, with the vnx-imap bookkeeping fields; the UID listing.
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include "core/ExtIntArray.h"
#include "core/ExtPtrArraySb.h"
#include "email/ClsEmail.h"
#include "email/ClsEmailBundle.h"
#include "frame/LogBase.h"
#include "frame/ProgressMonitor.h"
#include "frame/ProgressMonitorPtr.h"
#include "imap/ClsImap.h"
#include "imap/ClsMessageSet.h"
#include "imap/ImapFetchMatcher.h"
#include "imap/ImapFetchResponse.h"
#include "imap/ImapFlags.h"
#include "imap/ImapMsgSummary.h"
#include "imap/ImapResultSet.h"
#include "util/ClsStringArray.h"

namespace {

void setField(ClsEmail& email, const char* name, const char* value)
{
    XString n(name), v(value);
    email.AddHeaderField(n, v);
}

bool checkSeqNum(int msgId, bool bUid, LogBase& log)
{
    if (!bUid && msgId < 1) {
        log.LogError("Invalid sequence number.  IMAP sequence numbers begin at 1 (not 0).");
        return false;
    }
    return true;
}

}  // namespace

bool ClsImap::fetchSingleComplete(int msgId, bool bUid, ImapMsgSummary* summary, ImapFlags& flags,
                                  StringBuffer& internalDate, StringBuffer& mime, ProgressMonitor* pm, LogBase& log)
{
    if (log.m_verbose)
        log.LogDataLong("autoDownloadAttachments", m_imap.m_autoDownloadAttachments ? 1 : 0);
    if (summary && !m_imap.m_autoDownloadAttachments) {
        int r = fetchWithoutAttachments(msgId, bUid, *summary, flags, internalDate, mime, pm, log);
        if (r != 0)
            return r > 0;
    }
    ImapResultSet rs;
    bool gotMessage = false;
    bool completed = m_imap.fetchMessage(msgId, bUid, flags, internalDate, mime, gotMessage, rs, log, pm);
    return finishFetch(completed, gotMessage, rs, msgId, bUid, log);
}

bool ClsImap::finishFetch(bool completed, bool gotMessage, ImapResultSet& rs, int msgId, bool bUid, LogBase& log)
{
    setLastResponse(rs.getArray2());
    if (!completed)
        return false;
    if (!rs.isOK(true, log)) {
        log.LogDataSb_copyTrim("imapFetchResponse", m_lastResponse);
        return false;
    }
    if (!gotMessage) {
        // OK without message data: no message has that id.
        log.LogError("The server sent no message for this id.");
        log.LogDataLong("msgId", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        return false;
    }
    return true;
}

void ClsImap::setEmailVnxFlagHeaders(ClsEmail& email, ImapFlags& flags)
{
    struct Flag {
        const char* word;
        const char* field;
    };
    for (const Flag& f : {Flag{"\\Seen", "vnx-imap-seen"}, Flag{"\\Answered", "vnx-imap-answered"},
                          Flag{"\\Deleted", "vnx-imap-deleted"}, Flag{"\\Flagged", "vnx-imap-flagged"},
                          Flag{"\\Draft", "vnx-imap-draft"}})
        setField(email, f.field, flags.isFlagSet(f.word) ? "YES" : "NO");
    StringBuffer all;
    flags.getAllFlags(all);
    setField(email, "vnx-imap-flags", all.getString());
}

ClsEmail* ClsImap::fetchSingleEmailObject(int msgId, bool bUid, ProgressMonitor* pm, LogBase& log)
{
    LogContextExitor ctx(log, "fetchSingleEmailObject");
    ImapFlags flags;
    StringBuffer internalDate, mime;
    ImapMsgSummary summary;
    if (!fetchSingleComplete(msgId, bUid, &summary, flags, internalDate, mime, pm, log))
        return nullptr;
    ClsEmail* email = emailFromFetch(msgId, bUid, flags, internalDate, mime, log);
    // Fetched without attachments: the fields say how to get them.
    if (email && !m_imap.m_autoDownloadAttachments && summary.uid != 0)
        setEmailVnxAttachHeaders(*email, summary, false, log);
    return email;
}

ClsEmail* ClsImap::emailFromFetch(int msgId, bool bUid, ImapFlags& flags, StringBuffer& internalDate,
                                  StringBuffer& mime, LogBase& log)
{
    ClsEmail* email = ClsEmail::createNewCls();
    if (!email) {
        log.LogError("Failed to load MIME");
        return nullptr;
    }
    SystemCerts* certs = getSystemCertsPtr();
    if (certs)
        email->setFromMimeText(mime, true, m_cryptoSettings, *certs, false, log);
    if (internalDate.getSize())
        setField(*email, "vnx-imap-internaldate", internalDate.getString());
    char num[16];
    std::snprintf(num, sizeof(num), "%d", msgId);
    setField(*email, "vnx-imap-uid", num);
    setField(*email, "vnx-imap-isUid", bUid ? "YES" : "NO");
    setEmailVnxFlagHeaders(*email, flags);
    return email;
}

ClsEmail* ClsImap::FetchSingle(int msgId, bool bUid, ProgressEvent* progress)
{
    return runMethod("FetchSingle", [&](LogBase& log) -> ClsEmail* {
        log.LogDataLong("msgId", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        if (!ensureSelectedState(log) || !checkSeqNum(msgId, bUid, log))
            return nullptr;
        char set[16];
        std::snprintf(set, sizeof(set), "%d", msgId);
        int64_t total = 0;
        if (!sizeForProgress(set, bUid, progress, total, log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
        ClsEmail* email = fetchSingleEmailObject(msgId, bUid, pmp.getPm(), log);
        if (email && pmp.getPm())
            pmp.getPm()->consumeRemaining(log);
        return email;
    });
}

bool ClsImap::FetchSingleAsMime(int msgId, bool bUid, XString& mime, ProgressEvent* progress)
{
    return runMethod("FetchSingleAsMime", [&](LogBase& log) {
        log.LogDataLong("msgId", msgId);
        log.LogDataLong("bUid", bUid ? 1 : 0);
        mime.clear();
        if (!ensureSelectedState(log) || !checkSeqNum(msgId, bUid, log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapFlags flags;
        StringBuffer internalDate, text;
        ImapMsgSummary summary;
        bool ok = fetchSingleComplete(msgId, bUid, &summary, flags, internalDate, text, pmp.getPm(), log);
        mime.appendAnsi(text.getString());
        return ok;
    });
}

bool ClsImap::FetchSingleBd(int msgId, bool bUid, DataBuffer& mime, ProgressEvent* progress)
{
    return runMethod("FetchSingleBd", [&](LogBase& log) {
        mime.clear();
        if (!ensureSelectedState(log) || !checkSeqNum(msgId, bUid, log))
            return false;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapFlags flags;
        StringBuffer internalDate, text;
        ImapMsgSummary summary;
        bool ok = fetchSingleComplete(msgId, bUid, &summary, flags, internalDate, text, pmp.getPm(), log);
        mime.append(text.getString(), text.getSize());
        return ok;
    });
}

bool ClsImap::sizeForProgress(const char* setText, bool bUid, ProgressEvent* progress, int64_t& total,
                              LogBase& log)
{
    total = 0;
    if (!progress)
        return true;
    StringBuffer cmd(bUid ? "UID FETCH " : "FETCH ");
    cmd.append(setText);
    cmd.append(" RFC822.SIZE");
    ImapResultSet rs;
    if (!m_imap.sendRawCommand(cmd.getString(), rs, log, nullptr)) {
        log.LogError("Failed to get size for progress monitoring");
        return false;
    }
    setLastResponse(rs.getArray2());
    // The RFC822.SIZE of each message asked for, once.
    std::map<uint32_t, uint64_t> sizes;
    ImapFetchMatcher matcher(bUid);
    matcher.wantSet(setText);
    ImapResultSet::readFetches(rs.getArray2(), matcher, false, false, log, [&](uint32_t id, ImapFetchResponse& f) {
        if (f.hasSize)
            sizes[id] = f.size;
    });
    for (const auto& s : sizes)
        total += (int64_t)s.second;
    log.LogDataInt64("totalSize", total);
    return true;
}

bool ClsImap::checkSeqRange(int startSeqNum, int count, const char* countError, LogBase& log)
{
    if (startSeqNum < 1) {
        log.LogError("Invalid starting sequence number.  IMAP sequence numbers begin at 1 (not 0).");
        return false;
    }
    if (count < 1) {
        log.LogError(countError);
        log.LogDataLong("fetchCount", count);
        return false;
    }
    return true;
}

// Each id of the list in turn, with up to kFetchWindow FETCH commands in
// flight so that the round trips overlap (RFC 3501 section 5.5). A server
// may run them concurrently and send one command's message before another
// command's completion, so messages are matched by sequence number or UID,
// not by tag; a command's own data always comes before its tagged line. An
// id the server has no message for is skipped with a log line, a broken
// connection ends the walk.
bool ClsImap::fetchEach(const ExtIntArray& ids, bool bUid, ProgressMonitor* pm, LogBase& log,
                        const std::function<bool(int, ImapFlags&, StringBuffer&, StringBuffer&)>& take)
{
    const int kFetchWindow = 16;
    int n = ids.getSize();
    ExtPtrArraySb tags;
    tags.m_ownsObjects = true;
    // What the responses gave each id asked for, until its turn comes.
    std::map<uint32_t, ImapFetchResponse> pool;
    ImapFetchMatcher matcher(bUid);
    matcher.wantIds(ids);
    m_imap.beginPipeline();
    struct EndPipeline {
        Imap& imap;
        ~EndPipeline() { imap.endPipeline(); }
    } endPipeline{m_imap};
    int sent = 0;
    for (int i = 0; i < n; ++i) {
        while (sent < n && sent < i + kFetchWindow) {
            StringBuffer* tag = StringBuffer::createNewSB();
            if (!tag || !m_imap.sendFetch(ids.elementAt(sent), bUid, *tag, log, pm)) {
                if (tag)
                    StringBuffer::deleteSb(tag);
                return false;
            }
            m_imap.addPendingTag(tag->getString());
            tags.appendSb(tag);
            ++sent;
        }
        int id = ids.elementAt(i);
        ImapResultSet rs;
        rs.setTag(tags.strAt(i));
        rs.setCommand("FETCH");
        ExtPtrArraySb records;
        records.m_ownsObjects = true;
        bool completed = m_imap.readFetchRecords(tags.strAt(i), records, log, pm);
        if (completed) {
            Imap::keepResponseText(records, rs);
            ImapResultSet::readFetches(records, matcher, false, true, log,
                                       [&](uint32_t got, ImapFetchResponse& f) { pool[got].merge(f); });
        }
        auto found = pool.find((uint32_t)id);
        ImapFlags flags;
        StringBuffer internalDate, mime;
        bool got = found != pool.end() && Imap::takeFetchedMessage(found->second, flags, internalDate, mime, log);
        if (found != pool.end())
            pool.erase(found);
        if (finishFetch(completed, got, rs, id, bUid, log)) {
            if (!take(id, flags, internalDate, mime))
                return false;
        } else if (!completed) {
            return false;
        }
        if (pm && pm->abortCheck()) {
            // The responses still due are read so the connection stays usable.
            for (int k = i + 1; k < sent; ++k) {
                ExtPtrArraySb lines;
                lines.m_ownsObjects = true;
                if (!m_imap.getCompleteResponse(tags.strAt(k), lines, log, nullptr))
                    break;
            }
            log.LogError("Fetch aborted by the application.");
            return false;
        }
    }
    return true;
}

ClsEmailBundle* ClsImap::fetchIntoBundle(const ExtIntArray& ids, bool bUid, ProgressEvent* progress, LogBase& log)
{
    int64_t total = 0;
    if (progress && ids.getSize()) {
        StringBuffer setText;
        ClsMessageSet::compact(ids, 0, ids.getSize(), setText);
        if (!sizeForProgress(setText.getString(), bUid, progress, total, log))
            return nullptr;
    }
    ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
    if (!bundle)
        return nullptr;
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, total);
    if (!m_imap.m_autoDownloadAttachments) {
        for (int i = 0; i < ids.getSize(); ++i) {
            ClsEmail* email = fetchSingleEmailObject(ids.elementAt(i), bUid, pmp.getPm(), log);
            if (email)
                bundle->injectEmail(email, log);
            else if (!m_imap.isImapConnected(log))
                break;
        }
    } else if (!fetchEach(ids, bUid, pmp.getPm(), log,
                          [&](int id, ImapFlags& flags, StringBuffer& internalDate, StringBuffer& mime) {
                              ClsEmail* email = emailFromFetch(id, bUid, flags, internalDate, mime, log);
                              return email && bundle->injectEmail(email, log);
                          })) {
        bundle->deleteSelf();
        return nullptr;
    }
    if (pmp.getPm())
        pmp.getPm()->consumeRemaining(log);
    return bundle;
}

ClsEmailBundle* ClsImap::FetchBundle(ClsMessageSet& set, ProgressEvent* progress)
{
    return runMethod("FetchBundle", [&](LogBase& log) -> ClsEmailBundle* {
        if (!ensureSelectedState(log))
            return nullptr;
        return fetchIntoBundle(set.ids(), set.get_HasUids(), progress, log);
    });
}

ClsEmailBundle* ClsImap::FetchSequence(int startSeqNum, int count, ProgressEvent* progress)
{
    return runMethod("FetchSequence", [&](LogBase& log) -> ClsEmailBundle* {
        if (!ensureSelectedState(log) || !checkSeqRange(startSeqNum, count, "Invalid fetchCount.", log))
            return nullptr;
        ExtIntArray ids;
        for (long long id = startSeqNum; id < (long long)startSeqNum + count && id <= 0x7FFFFFFF; ++id)
            ids.append((int)id);
        return fetchIntoBundle(ids, false, progress, log);
    });
}

ClsEmailBundle* ClsImap::FetchChunk(int startSeqNum, int count, ClsMessageSet& failedSet, ClsMessageSet& fetchedSet,
                                    ProgressEvent* progress)
{
    return runMethod("FetchChunk", [&](LogBase& log) -> ClsEmailBundle* {
        if (!ensureSelectedState(log) || !checkSeqRange(startSeqNum, count, "Invalid fetchCount.", log))
            return nullptr;
        ExtIntArray ids, fetched, failed;
        for (long long id = startSeqNum; id < (long long)startSeqNum + count && id <= 0x7FFFFFFF; ++id)
            ids.append((int)id);
        ClsEmailBundle* bundle = ClsEmailBundle::createNewCls();
        if (!bundle)
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        for (int i = 0; i < ids.getSize(); ++i) {
            ClsEmail* email = fetchSingleEmailObject(ids.elementAt(i), false, pmp.getPm(), log);
            if (email && bundle->injectEmail(email, log)) {
                fetched.append(ids.elementAt(i));
                continue;
            }
            failed.append(ids.elementAt(i));
            if (!m_imap.isImapConnected(log)) {
                for (int k = i + 1; k < ids.getSize(); ++k)
                    failed.append(ids.elementAt(k));
                break;
            }
        }
        failedSet.replaceSet(failed, false);
        fetchedSet.replaceSet(fetched, false);
        return bundle;
    });
}

ClsStringArray* ClsImap::FetchSequenceAsMime(int startSeqNum, int count, ProgressEvent* progress)
{
    return runMethod("FetchSequenceAsMime", [&](LogBase& log) -> ClsStringArray* {
        if (!ensureSelectedState(log) || !checkSeqRange(startSeqNum, count, "Invalid count", log))
            return nullptr;
        ExtIntArray ids;
        for (long long id = startSeqNum; id < (long long)startSeqNum + count && id <= 0x7FFFFFFF; ++id)
            ids.append((int)id);
        return fetchIntoStringArray(ids, false, progress, log);
    });
}

ClsStringArray* ClsImap::FetchBundleAsMime(ClsMessageSet& set, ProgressEvent* progress)
{
    return runMethod("FetchBundleAsMime", [&](LogBase& log) -> ClsStringArray* {
        if (!ensureSelectedState(log))
            return nullptr;
        return fetchIntoStringArray(set.ids(), set.get_HasUids(), progress, log);
    });
}

ClsStringArray* ClsImap::fetchIntoStringArray(const ExtIntArray& ids, bool bUid, ProgressEvent* progress,
                                              LogBase& log)
{
    ClsStringArray* out = ClsStringArray::createNewCls();
    if (!out)
        return nullptr;
    ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
    bool ok = fetchEach(ids, bUid, pmp.getPm(), log, [&](int, ImapFlags&, StringBuffer&, StringBuffer& mime) {
        StringBuffer* copy = StringBuffer::createNewSB();
        if (!copy)
            return false;
        copy->takeSb(mime);
        return out->appendMime(copy);
    });
    if (!ok) {
        out->deleteSelf();
        return nullptr;
    }
    return out;
}

ClsMessageSet* ClsImap::GetAllUids(ProgressEvent* progress)
{
    return runMethod("GetAllUids", [&](LogBase& log) -> ClsMessageSet* {
        if (!ensureSelectedState(log))
            return nullptr;
        ProgressMonitorPtr pmp(progress, (uint32_t)m_heartbeatMs, (uint32_t)m_percentDoneScale, 0);
        ImapResultSet rs;
        bool completed = m_imap.sendRawCommand("UID FETCH 1:* (FLAGS)", rs, log, pmp.getPm());
        setLastResponse(rs.getArray2());
        if (!completed)
            return nullptr;
        // Every FETCH response that carries a UID names a message of the
        // mailbox; one named twice (a flag update) counts once.
        ExtIntArray uids;
        std::unordered_set<uint32_t> seen;
        ImapFetchMatcher matcher(true);
        matcher.want(1, 0xFFFFFFFFu);
        ImapResultSet::readFetches(rs.getArray2(), matcher, false, false, log, [&](uint32_t uid, ImapFetchResponse&) {
            if (uid <= 0x7FFFFFFFu && seen.insert(uid).second)
                uids.append((int)uid);
        });
        log.LogDataLong("numMessages", uids.getSize());
        ClsMessageSet* set = ClsMessageSet::createNewCls();
        if (set)
            set->replaceSet(uids, true);
        return set;
    });
}
