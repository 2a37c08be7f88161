// ClsCache: the public Cache members over the engine operations.
#include <new>

#include "core/DataBuffer.h"
#include "core/XString.h"
#include "frame/LogBase.h"
#include "http/VornUrl.h"
#include "io/ClsDateTime.h"
#include "io/FileSys.h"
#include "web/ClsCache.h"

// Turns calls from users of the cache into engine operations, taking the object lock and opening a
// log context named after the call before the shared log is used. Dates given as objects or as RFC
// 822 text are first converted to a local VornSysTime, and text to a byte buffer, so the variants
// of one operation end in the same engine call. Saves run through saveCommon or saveStrCommon down
// to saveToCache, bulk deletions end in deleteWalk or deleteOlder, and header queries read the
// expiry or ETag without handing out the data.
bool ClsCache::GetFilename(XString& key, XString& out)
{
    // The lock is declared before the log context, so on return the context closes while the lock
    // is still held.
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetFilename");
    return getFilenameUtf8(key.getUtf8(), out, m_log);
}

bool ClsCache::IsCached(XString& key)
{
    return isCachedUtf8(key.getUtf8());
}

// Saves whose date is already a VornSysTime meet here. saveToCache expects its caller to hold the
// object lock, which is why it is taken here. The method argument only names the log context.
bool ClsCache::saveCommon(const char* method, XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data,
                          bool logOutcome)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    bool ok = saveToCache(key, expire, eTag, data, m_log);
    if (logOutcome)
        logSuccessFailure(ok);
    return ok;
}

bool ClsCache::saveStrCommon(const char* method, XString& key, XString& expireText, XString& eTag, DataBuffer& data)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, method);
    VornSysTime t;
    // The date is parsed first and && stops on failure, so unreadable date text writes nothing and
    // leaves an existing entry as it was.
    bool ok = t.setFromRfc822String(expireText.getUtf8(), m_log) && saveToCache(key, t, eTag, data, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::SaveToCache(XString& key, VornSysTime& expire, XString& eTag, const DataBuffer& data)
{
    return saveCommon("SaveToCache", key, expire, eTag, DataBufferView(data), false);
}

bool ClsCache::SaveToCacheDt(XString& key, ClsDateTime& expire, XString& eTag, const DataBuffer& data)
{
    VornSysTime t;
    // Works on a copy of the date object's time; the object lock is taken further down, in
    // saveCommon, and the log context there reads SaveToCache.
    t.copyFrom(expire.getVornSysTime());
    return SaveToCache(key, t, eTag, data);
}

bool ClsCache::SaveToCacheStr(XString& key, XString& expireDateTimeStr, XString& eTag, const DataBuffer& data)
{
    return saveStrCommon("SaveToCacheStr", key, expireDateTimeStr, eTag, DataBufferView(data));
}

bool ClsCache::SaveToCacheNoExpire(XString& key, XString& eTag, const DataBuffer& data)
{
    VornSysTime never;
    // A cleared date has year 0, which saveToCache takes as "never expires"; the header then holds
    // 0.0 as its expiry.
    never.clear();
    return saveCommon("SaveToCacheNoExpire", key, never, eTag, DataBufferView(data), false);
}

bool ClsCache::SaveText(XString& key, VornSysTime& expire, XString& eTag, XString& strData)
{
    DataBuffer data;
    data.append(strData.getUtf8Sb());
    return saveCommon("SaveText", key, expire, eTag, data, false);
}

bool ClsCache::SaveTextDt(XString& key, ClsDateTime& expire, XString& eTag, XString& strData)
{
    VornSysTime t;
    t.copyFrom(expire.getVornSysTime());
    return SaveText(key, t, eTag, strData);
}

bool ClsCache::SaveTextStr(XString& key, XString& expireDateTimeStr, XString& eTag, XString& strData)
{
    DataBuffer data;
    data.append(strData.getUtf8Sb());
    return saveStrCommon("SaveTextStr", key, expireDateTimeStr, eTag, data);
}

bool ClsCache::SaveTextNoExpire(XString& key, XString& eTag, XString& strData)
{
    VornSysTime never;
    never.clear();
    DataBuffer data;
    data.append(strData.getUtf8Sb());
    return saveCommon("SaveTextNoExpire", key, never, eTag, data, false);
}

bool ClsCache::FetchFromCache(XString& key, DataBuffer& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FetchFromCache");
    // Fetches of one key text are serialised across every object of the
    // process, whatever roots they map it to.
    if (!lockCacheFile(key.getUtf8(), m_log))
        return false;
    bool ok = fetchFromCache(key.getUtf8(), out, m_log);
    // Released on success and failure alike, under the same key text that was locked; otherwise
    // later fetches of this key would wait and then fail.
    unlockCacheFile(key.getUtf8(), m_log);
    return ok;
}

// Returns the entry as text, cut at the first zero byte. The output is cleared first, so a failed
// fetch leaves it empty rather than holding old text.
bool ClsCache::FetchText(XString& key, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FetchText");
    out.clear();
    DataBuffer data;
    if (!fetchFromCache(key.getUtf8(), data, m_log))
        return false;
    const char* p = reinterpret_cast<const char*>(data.getData2());
    unsigned n = 0;
    // The size is tested before the byte is read, so an entry without data never touches p. The
    // bytes 'a', 'b', 0, 'c' stop the loop at n = 2 and give "ab".
    while (n < data.getSize() && p[n] != '\0')
        ++n;
    out.appendUtf8N(p, n);
    return true;
}

bool ClsCache::GetEtag(XString& key, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetEtag");
    out.clear();
    double expire = 0.0;
    StringBuffer eTag;
    // Only the header is needed here, and the last-fetched fields are not what is read. The "2"
    // marks this operation in the log, as in "Not a valid cache file. (2)".
    if (!queryHeader(key, "2", expire, eTag, m_log))
        return false;
    // The text up to its zero byte.
    StringBuffer text(eTag.getString());
    return out.setFromUtf8(text.getString());
}

bool ClsCache::GetExpiration(XString& key, VornSysTime& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetExpiration");
    bool ok = getExpiration(key, out, m_log);
    logSuccessFailure(ok);
    return ok;
}

ClsDateTime* ClsCache::GetExpirationDt(XString& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetExpirationDt");
    VornSysTime t;
    // GetExpiration takes the same object lock again, so that lock has to be re-entrant within a
    // thread. It also logs the outcome, inside a nested context.
    if (!GetExpiration(key, t))
        return nullptr;
    ClsDateTime* dt = ClsDateTime::createNewCls();
    // Null is returned both when the expiry cannot be read and when no date object could be
    // created; a caller can tell the two apart only by the log.
    if (dt)
        dt->setFromVornSysTime(t);
    return dt;
}

bool ClsCache::GetExpirationStr(XString& key, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetExpirationStr");
    out.clear();
    VornSysTime t;
    bool ok = getExpiration(key, t, m_log);
    // The text is set only on success; after a failure the output stays empty from the clear
    // above.
    if (ok)
        t.getRfc822StringX(out);
    logSuccessFailure(ok);
    return ok;
}

// Unlike a save, a cleared date does not mean "never expires" here: updateExpiration converts it
// like any other date, and the entry then counts as expired.
bool ClsCache::UpdateExpiration(XString& key, VornSysTime& dt)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UpdateExpiration");
    return updateExpiration(key.getUtf8(), dt, m_log);
}

bool ClsCache::UpdateExpirationDt(XString& key, ClsDateTime& dt)
{
    VornSysTime t;
    t.copyFrom(dt.getVornSysTime());
    return UpdateExpiration(key, t);
}

bool ClsCache::UpdateExpirationStr(XString& key, XString& dateTimeStr)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "UpdateExpirationStr");
    VornSysTime t;
    // Text that does not parse ends the call before updateExpiration, so the stored expiry stays
    // unchanged.
    bool ok = t.setFromRfc822String(dateTimeStr.getUtf8(), m_log) && updateExpiration(key.getUtf8(), t, m_log);
    logSuccessFailure(ok);
    return ok;
}

bool ClsCache::DeleteFromCache(XString& key)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteFromCache");
    VornUrl::logUrl(m_log, "key", key.getUtf8());
    StringBuffer path;
    if (!mapKey(key.getUtf8(), path, m_log))
        return false;
    // A key without a file counts as success, so deleting twice returns true both times. Only a
    // file that exists and cannot be removed gives false.
    if (FileSys::fileExistsUtf8(path.getString(), nullptr) && !FileSys::deleteFileUtf8(path.getString(), nullptr)) {
        m_log.LogError("Failed to delete file");
        m_log.LogData("filename", path.getString());
        return false;
    }
    m_log.LogData("filename", path.getString());
    return true;
}

int ClsCache::DeleteAll()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteAll");
    // No date is passed, since this mode does not select by age; the same holds for the expired
    // mode below.
    return deleteWalk(kWalkAll, nullptr, m_log);
}

int ClsCache::DeleteAllExpired()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteAllExpired");
    return deleteWalk(kWalkExpired, nullptr, m_log);
}

int ClsCache::DeleteOlder(VornSysTime& dt)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteOlder");
    return deleteOlder(dt, m_log);
}

int ClsCache::DeleteOlderDt(ClsDateTime& dt)
{
    VornSysTime t;
    t.copyFrom(dt.getVornSysTime());
    return DeleteOlder(t);
}

int ClsCache::DeleteOlderStr(XString& dateTimeStr)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "DeleteOlderStr");
    VornSysTime t;
    if (!t.setFromRfc822String(dateTimeStr.getUtf8(), m_log))
        return -1;
    return deleteOlder(t, m_log);
}
