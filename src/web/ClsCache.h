// The disk cache: byte data kept under a text key (in practice a URL), one
// file per key, each carrying an expiry date and an ETag in front of the
// data. A key's file lies under the root picked by the first byte of the
// key's MD5 digest, below Level (0..2) numbered directories named by the next
// digest bytes. The same object is the HTTP engine's disk cache (its hooks:
// isCachedUtf8, fetchFromCache, get_LastHitExpired, get_LastEtagFetchedSb,
// get_LastExpirationFetched, saveToCache2, updateExpiration) and the public
// Cache class.
//
// Cache file (little-endian): u32 header length H (counting itself; 21 + the
// ETag's length), u16 version 1, marker 0x9A 0xFE, two zero bytes, the expiry
// as an OLE date (double; 0.0 never expires), u16 ETag length, the ETag, a
// zero byte, then the data up to the end of the file.
//
// Saves, fetches and expiry updates of one path are serialised across the
// objects of the process by a table of locked names, created on first use
// and finalised by cleanupMemory, after which those three fail.
#pragma once

#include <atomic>

#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "frame/ClsBase.h"
#include "io/VornSysTime.h"

class ClsDateTime;
class DataBuffer;
class HashMap;
class LogBase;
class VornCritSec;
class XString;

class ClsCache : public ClsBase {
public:
    static constexpr int kOpenFilesTableSize = 100;
    // Longest header the readers accept; with the fixed 21 bytes this bounds
    // the ETag at 7979 bytes.
    static constexpr unsigned kMaxHeaderSize = 8000;
    static constexpr unsigned kMaxEtagSize = kMaxHeaderSize - 21;

    ClsCache();
    ~ClsCache() override;

    // One reference for the caller; null when memory is exhausted.
    static ClsCache* createNewCls();
    // The level and roots of other (not the last-fetched fields).
    void CopyFrom(ClsCache& other);

    // ---- process-wide lock table ----
    static bool checkInitialize();
    // Marks the table finalised, deletes it under its lock, then the lock.
    // Only the first call does anything.
    static void cleanupMemory();
    static bool isFinalized() { return m_finalized.load(); }
    // Waits up to about 5 seconds for a name another holder has.
    static bool lockCacheFile(const char* name, LogBase& log);
    static bool unlockCacheFile(const char* name, LogBase& log);

    // ---- roots and levels ----
    int get_Level();
    // Clamped to 0..2.
    void put_Level(int n);
    int get_NumRoots();
    bool GetRoot(int index, XString& out);
    // Appends "/" to dir when missing (dir is rewritten); a root equal to it
    // ignoring case is not added twice.
    void AddRoot(XString& dir);
    void ClearRoots();

    // ---- mapping and lookup ----
    bool getFilenameUtf8(const char* key, XString& path, LogBase& log);
    bool getFilenameUtf8_noLog(const char* key, XString& path);
    bool isCachedUtf8(const char* key);

    // ---- engine operations (the HTTP hooks among them) ----
    // The entry's data (the expiry is not looked at); afterwards the
    // last-fetched accessors describe it. False, logging nothing, when the
    // key has no file.
    bool fetchFromCache(const char* key, DataBuffer& data, LogBase& log);
    // The last fetched entry has an expiry and now is not before it.
    bool get_LastHitExpired();
    // False when there was no successful fetch; a never-expiring entry
    // gives the cleared date.
    bool get_LastExpirationFetched(VornSysTime& out);
    // The expiry field of the last fetched entry as stored (an OLE date,
    // 0.0 when it never expires or there was no fetch).
    double get_LastExpirationFetchedOle();
    bool get_LastEtagFetchedSb(StringBuffer& out);
    bool get_LastEtagFetched(XString& out);
    bool get_LastKeyFetched(XString& out);
    void get_LastExpirationFetchedStr(XString& out);

    // An expire date with year 0 never expires. The caller holds the lock.
    bool saveToCache(XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data, LogBase& log);
    bool saveToCache2(XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data, LogBase& log);
    bool saveToCache2(const char* key, VornSysTime& expire, const char* eTag, DataBuffer& data, LogBase& log);
    bool saveToCacheNoExpire2(XString& key, DataBuffer& data, LogBase& log);
    bool saveToCacheNoExpireSb(XString& key, const StringBuffer& text, LogBase& log);
    // Rewrites the expiry field in place; an all-zero date is converted like
    // any other (and is then already past).
    bool updateExpiration(const char* key, VornSysTime& expire, LogBase& log);
    bool getExpiration(XString& key, VornSysTime& out, LogBase& log);
    // Deletes the key's file, under its lock-table entry; true when there
    // is none afterwards.
    bool deleteEntry(const char* key, LogBase& log);
    // Deletes the files last modified before t; the count.
    int deleteOlder(VornSysTime& t, LogBase& log);

    // ---- public members ----
    bool GetFilename(XString& key, XString& out);
    bool IsCached(XString& key);
    bool SaveToCache(XString& key, VornSysTime& expire, XString& eTag, const DataBuffer& data);
    bool SaveToCacheDt(XString& key, ClsDateTime& expire, XString& eTag, const DataBuffer& data);
    bool SaveToCacheStr(XString& key, XString& expireDateTimeStr, XString& eTag, const DataBuffer& data);
    bool SaveToCacheNoExpire(XString& key, XString& eTag, const DataBuffer& data);
    bool SaveText(XString& key, VornSysTime& expire, XString& eTag, XString& strData);
    bool SaveTextDt(XString& key, ClsDateTime& expire, XString& eTag, XString& strData);
    bool SaveTextStr(XString& key, XString& expireDateTimeStr, XString& eTag, XString& strData);
    bool SaveTextNoExpire(XString& key, XString& eTag, XString& strData);
    bool FetchFromCache(XString& key, DataBuffer& out);
    bool FetchText(XString& key, XString& out);
    bool GetEtag(XString& key, XString& out);
    bool GetExpiration(XString& key, VornSysTime& out);
    ClsDateTime* GetExpirationDt(XString& key);
    bool GetExpirationStr(XString& key, XString& out);
    bool UpdateExpiration(XString& key, VornSysTime& dt);
    bool UpdateExpirationDt(XString& key, ClsDateTime& dt);
    bool UpdateExpirationStr(XString& key, XString& dateTimeStr);
    bool DeleteFromCache(XString& key);
    int DeleteAll();
    int DeleteAllExpired();
    int DeleteOlder(VornSysTime& dt);
    int DeleteOlderDt(ClsDateTime& dt);
    int DeleteOlderStr(XString& dateTimeStr);

    // ---- file format helpers (also for the fuzz target) ----
    // The header of a cache file; H is stored in its first 4 bytes.
    static bool buildHeader(double expire, const StringBuffer& eTag, DataBuffer& out);
    // Checks the bytes that follow the length field (as read from the file,
    // H - 4 of them): the marker, then the fixed fields and the ETag.
    // errSuffix names the operation in "Not a valid cache file. (n)".
    static bool parseHeader(const DataBuffer& afterLength, const char* path, const char* errSuffix, double& expire,
                            StringBuffer& eTag, LogBase& log);
    // The OLE date of t as the cache stores it (local time; 2.0 when t
    // cannot be converted).
    static double toOleDate(const VornSysTime& t);

private:
    enum WalkMode { kWalkAll, kWalkExpired, kWalkOlder };

    bool mapKey(const char* key, StringBuffer& path, LogBase& log);
    bool haveRoots(LogBase& log);
    // The bytes after the length field of a file's header.
    static bool readHeader(const char* path, DataBuffer& out, LogBase& log);
    bool queryHeader(XString& key, const char* errSuffix, double& expire, StringBuffer& eTag, LogBase& log);
    int deleteWalk(WalkMode mode, VornSysTime* older, LogBase& log);
    bool saveCommon(const char* method, XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data,
                    bool logOutcome);
    bool saveStrCommon(const char* method, XString& key, XString& expireText, XString& eTag, DataBuffer& data);
    void clearLastFetched();

    bool m_fileLocking;
    ExtPtrArraySb m_roots;
    int m_level;
    StringBuffer m_lastKeyFetched;
    double m_lastExpirationFetched;
    StringBuffer m_lastEtagFetched;

    static std::atomic<bool> m_initialized;
    static std::atomic<bool> m_finalized;
    static std::atomic<VornCritSec*> m_fileCritSec;
    static HashMap* m_openFiles;
};
