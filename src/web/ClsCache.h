// The HTTP disk cache: entries keyed by URL, each a file under one of the
// cache roots (spread over Level directory levels) holding the entry's
// expiration time, its ETag and its data. The process-wide table of locked
// cache files is created on first use and finalised at the end of the
// process, after which saves, fetches and expiry updates fail.
#pragma once

#include <atomic>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "io/VornSysTime.h"

class DataBuffer;
class HashMap;
class LogBase;
class VornCritSec;
class XString;

class ClsCache : public ClsBase {
public:
    static constexpr int kOpenFilesTableSize = 100;

    ClsCache();
    ~ClsCache() override;

    // One reference for the caller; null when memory is exhausted.
    static ClsCache* createNewCls();

    // Creates the lock and the table once; false once finalised or when
    // memory is exhausted.
    static bool checkInitialize();
    // Marks the table finalised, deletes it under its lock, then deletes the
    // lock. Only the first call does anything.
    static void cleanupMemory();
    static bool isFinalized() { return m_finalized.load(); }

    // Directory levels between a root and the entry files: 0, 1 or 2.
    int get_Level() const { return m_level; }
    void put_Level(int n);
    int get_NumRoots() const { return m_roots.getSize(); }
    bool GetRoot(int index, XString& out);
    void AddRoot(XString& dir);
    void ClearRoots();

    // The entry's data; afterwards the Last* accessors describe it. False
    // when there is no entry.
    bool fetchFromCache(const char* url, DataBuffer& out, LogBase& log);
    bool get_LastHitExpired() const { return m_lastHitExpired; }
    void get_LastEtagFetchedSb(StringBuffer& out) const { out.setString(m_lastEtag); }
    void get_LastExpirationFetched(VornSysTime& out) const { out.copyFrom(m_lastExpiration); }
    // Stores an entry under the first root (created when missing).
    bool saveToCache2(const char* url, VornSysTime& expiration, const char* etag, DataBuffer& data, LogBase& log);
    bool updateExpiration(const char* url, VornSysTime& expiration, LogBase& log);
    bool isCachedUtf8(const char* url);

private:
    bool entryPath(const char* url, int rootIndex, StringBuffer& out, bool createDirs, LogBase& log);
    bool findEntry(const char* url, StringBuffer& path);

    int m_level;
    ExtPtrArraySb m_roots;
    bool m_lastHitExpired;
    StringBuffer m_lastEtag;
    VornSysTime m_lastExpiration;

    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
    static std::atomic<VornCritSec*> m_fileCritSec;
    static HashMap* m_openFiles;
};
