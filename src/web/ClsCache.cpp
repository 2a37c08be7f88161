#include "web/ClsCache.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "crypto/Md5.h"
#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"

std::atomic<bool> ClsCache::m_initialized(false);
std::atomic<bool> ClsCache::m_finalized(false);
std::atomic<VornCritSec*> ClsCache::m_fileCritSec(nullptr);
HashMap* ClsCache::m_openFiles = nullptr;

namespace {

// An entry file: this first line, the expiration (Unix seconds, GMT), the
// ETag and the URL on lines of their own, then the data.
const char kEntryMagic[] = "VORNCACHE1";

bool parseEntry(const DataBuffer& file, int64_t& expire, StringBuffer& etag, StringBuffer& url, unsigned& dataStart)
{
    const char* p = reinterpret_cast<const char*>(file.getData2());
    unsigned n = file.getSize();
    unsigned pos = 0;
    StringBuffer lines[4];
    for (int i = 0; i < 4; ++i) {
        const char* nl = static_cast<const char*>(std::memchr(p + pos, '\n', n - pos));
        if (!nl)
            return false;
        lines[i].appendN(p + pos, (unsigned)(nl - (p + pos)));
        pos = (unsigned)(nl - p) + 1;
    }
    if (!lines[0].equals(kEntryMagic))
        return false;
    expire = lines[1].toInt64();
    etag.setString(lines[2]);
    url.setString(lines[3]);
    dataStart = pos;
    return true;
}

}  // namespace

ClsCache::ClsCache() : m_level(0), m_lastHitExpired(false)
{
    m_roots.m_ownsObjects = true;
}

ClsCache::~ClsCache() {}

ClsCache* ClsCache::createNewCls()
{
    return new (std::nothrow) ClsCache();
}

bool ClsCache::checkInitialize()
{
    if (m_finalized.load())
        return false;
    if (m_initialized.load())
        return true;

    // Concurrent first calls race to publish a lock; exactly one wins.
    VornCritSec* cs = m_fileCritSec.load();
    if (!cs) {
        VornCritSec* mine = new (std::nothrow) VornCritSec();
        if (!mine)
            return false;
        if (m_fileCritSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
    if (!m_initialized.load()) {
        m_openFiles = HashMap::createNewObject(kOpenFilesTableSize);
        if (!m_openFiles)
            return false;
        m_initialized.store(true);
    }
    return true;
}

void ClsCache::cleanupMemory()
{
    bool expected = false;
    if (!m_finalized.compare_exchange_strong(expected, true))
        return;
    VornCritSec* cs = m_fileCritSec.load();
    {
        CritSecExitor lock(cs);
        delete m_openFiles;
        m_openFiles = nullptr;
    }
    m_fileCritSec.store(nullptr);
    delete cs;
}

void ClsCache::put_Level(int n)
{
    CritSecExitor lock(this);
    m_level = n < 0 ? 0 : (n > 2 ? 2 : n);
}

bool ClsCache::GetRoot(int index, XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    StringBuffer* sb = m_roots.sbAt(index);
    if (!sb)
        return false;
    return out.setFromUtf8(sb->getString());
}

void ClsCache::AddRoot(XString& dir)
{
    CritSecExitor lock(this);
    StringBuffer d(dir.getUtf8());
    d.trim2();
    if (d.getSize() > 0)
        m_roots.appendString(d.getString());
}

void ClsCache::ClearRoots()
{
    CritSecExitor lock(this);
    m_roots.removeAllObjects();
}

bool ClsCache::entryPath(const char* url, int rootIndex, StringBuffer& out, bool createDirs, LogBase& log)
{
    out.clear();
    StringBuffer* root = m_roots.sbAt(rootIndex);
    if (!root || !url)
        return false;
    unsigned char digest[16];
    Md5 md5;
    md5.digestBytes(reinterpret_cast<const unsigned char*>(url), (unsigned)std::strlen(url), digest);
    StringBuffer hex;
    hex.appendHexDataNoWS(digest, 16, false);
    hex.toLowerCase();
    out.append(*root);
    if (out.lastChar() != '/')
        out.appendChar('/');
    // Each level is one hex byte of the digest.
    for (int i = 0; i < m_level; ++i) {
        out.appendN(hex.getString() + 2 * i, 2);
        out.appendChar('/');
    }
    if (createDirs && !DirAutoCreate::ensureDirUtf8(out.getString(), log))
        return false;
    out.append(hex);
    out.append(".vch");
    return true;
}

bool ClsCache::findEntry(const char* url, StringBuffer& path)
{
    LogNull log;
    for (int i = 0; i < m_roots.getSize(); ++i) {
        if (entryPath(url, i, path, false, log) && FileSys::fileExistsUtf8(path.getString(), nullptr))
            return true;
    }
    return false;
}

bool ClsCache::fetchFromCache(const char* url, DataBuffer& out, LogBase& log)
{
    CritSecExitor lock(this);
    out.clear();
    m_lastHitExpired = false;
    m_lastEtag.clear();
    m_lastExpiration.clear();
    if (!checkInitialize())
        return false;
    StringBuffer path;
    if (!findEntry(url, path))
        return false;
    DataBuffer file;
    if (!file.loadFileUtf8(path.getString(), &log))
        return false;
    int64_t expire = 0;
    StringBuffer storedUrl;
    unsigned start = 0;
    if (!parseEntry(file, expire, m_lastEtag, storedUrl, start) || !storedUrl.equals(url))
        return false;
    time_t t = (time_t)expire;
    struct tm tmv;
    localtime_r(&t, &tmv);
    m_lastExpiration.fromTmStruct(true, tmv);
    VornSysTime now;
    now.getCurrentGmt();
    m_lastHitExpired = now.toUnixTime_gmt64() > expire;
    return out.append(file.getData2() + start, file.getSize() - start);
}

bool ClsCache::saveToCache2(const char* url, VornSysTime& expiration, const char* etag, DataBuffer& data, LogBase& log)
{
    CritSecExitor lock(this);
    if (!checkInitialize() || !url)
        return false;
    StringBuffer path;
    if (!findEntry(url, path) && !entryPath(url, 0, path, true, log)) {
        log.LogError("No cache root to save to.");
        return false;
    }
    StringBuffer head(kEntryMagic);
    head.appendChar('\n');
    head.appendInt64(expiration.toUnixTime_gmt64());
    head.appendChar('\n');
    StringBuffer e(etag ? etag : "");
    e.removeCharOccurances('\n');
    head.append(e);
    head.appendChar('\n');
    head.append(url);
    head.appendChar('\n');
    DataBuffer file;
    file.append(head);
    file.append(data);
    return FileSys::writeFileUtf8(path.getString(), file, &log);
}

bool ClsCache::updateExpiration(const char* url, VornSysTime& expiration, LogBase& log)
{
    CritSecExitor lock(this);
    if (!checkInitialize())
        return false;
    StringBuffer path;
    if (!findEntry(url, path))
        return false;
    DataBuffer file;
    if (!file.loadFileUtf8(path.getString(), &log))
        return false;
    int64_t expire = 0;
    StringBuffer etag, storedUrl;
    unsigned start = 0;
    if (!parseEntry(file, expire, etag, storedUrl, start))
        return false;
    DataBuffer data;
    data.append(file.getData2() + start, file.getSize() - start);
    return saveToCache2(url, expiration, etag.getString(), data, log);
}

bool ClsCache::isCachedUtf8(const char* url)
{
    CritSecExitor lock(this);
    StringBuffer path;
    return findEntry(url, path);
}
