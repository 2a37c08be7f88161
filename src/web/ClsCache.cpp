// ClsCache: key-to-path mapping, the cache-file format, the process-wide lock
// table and the engine operations the HTTP engine and the public members use.
#include "web/ClsCache.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/HashMap.h"
#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "core/XString.h"
#include "crypto/Md5.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/VornFileTime.h"
#include "io/vnFindFile.h"

// These two flags and the members below belong to the process, not to one cache object. The state
// moves from unset to initialized to finalized, and checkInitialize refuses to go back once
// m_finalized is set.
std::atomic<bool> ClsCache::m_initialized(false);
std::atomic<bool> ClsCache::m_finalized(false);
// Guards m_openFiles. It is created on first use, so it is null before the first lock and again
// after cleanupMemory.
std::atomic<VornCritSec*> ClsCache::m_fileCritSec(nullptr);
// Keyed by cache file path. The presence of a key is the lock; the stored value carries no
// meaning.
HashMap* ClsCache::m_openFiles = nullptr;

namespace {

const char kNoRoots[] = "No cache roots have been set.  Need to call AddRoot at least once.";
const char kNoFilename[] = "Failed to convert resource name to filename";
// buildHeader writes these two bytes at file offsets 6 and 7; parseHeader rejects a file without
// them and accepts them in either order.
const unsigned char kMarker0 = 0x9A;
const unsigned char kMarker1 = 0xFE;
// Lock-table waits: 100 looks 50 ms apart.
const int kLockTries = 100;
// With 100 sleeps of 50 ms, a waiter gives up after about five seconds.
const int kLockSleepMs = 50;

// The low byte comes first: 0x34 0x12 gives 0x1234.
uint16_t le16(const unsigned char* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// Starts from the highest byte so that p[0] ends up lowest, whatever the byte order of the
// machine. The bytes 00 00 00 00 00 00 F0 3F give 0x3FF0000000000000, which is 1.0.
double leDouble(const unsigned char* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    double d;
    // memcpy moves the bits without the undefined behaviour of reading the integer through a
    // double pointer.
    std::memcpy(&d, &v, 8);
    return d;
}

// Exact inverse of leDouble; buildHeader and updateExpiration both use it, so an expiry patched in
// place has the same form as one written with the file.
void putLeDouble(double d, unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, &d, 8);
    for (int i = 0; i < 8; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

double nowOle()
{
    VornSysTime now;
    now.getCurrentLocal();
    return ClsCache::toOleDate(now);
}

// A lock-table entry held for one scope.
class CacheFileLock {
public:
    CacheFileLock(const char* name, LogBase& log) : m_name(name), m_log(log)
    {
        // The constructor may wait several seconds and may still fail, so callers have to test
        // held() before touching the file.
        m_held = ClsCache::lockCacheFile(name, log);
    }
    ~CacheFileLock()
    {
        // Unlocking without holding would delete the table entry of whoever does hold the file.
        if (m_held)
            ClsCache::unlockCacheFile(m_name.getString(), m_log);
    }
    bool held() const { return m_held; }

private:
    StringBuffer m_name;
    LogBase& m_log;
    bool m_held;
};

}  // namespace

// An expiry of 0.0 stands for "none" throughout this class, both here and in the file header.
ClsCache::ClsCache() : m_fileLocking(true), m_level(0), m_lastExpirationFetched(0.0)
{
    m_roots.m_ownsObjects = true;
}

ClsCache::~ClsCache() {}

ClsCache* ClsCache::createNewCls()
{
    return new (std::nothrow) ClsCache();
}

void ClsCache::CopyFrom(ClsCache& other)
{
    // Without this test, a self-copy would empty the roots before copying them.
    if (&other == this)
        return;
    CritSecExitor lock(this);
    CritSecExitor lockOther(&other);
    // The level and the roots are what mapKey depends on, so afterwards both objects map a key to
    // the same path. The record of the last fetch is not carried over.
    m_level = other.m_level;
    m_roots.removeAllObjects();
    for (int i = 0; i < other.m_roots.getSize(); ++i)
        m_roots.appendString(other.m_roots.strAt(i));
}

// ---- lock table ----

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
        // On failure the exchange loads the winner's pointer into cs, so both branches leave cs on
        // the published lock and the loser frees its own.
        if (m_fileCritSec.compare_exchange_strong(cs, mine))
            cs = mine;
        else
            delete mine;
    }
    CritSecExitor lock(cs);
    // Tested again under the lock, because another thread may have created the table or finalized
    // it since the first look; a second table would lose the locks held in the first.
    if (!m_initialized.load() && !m_finalized.load()) {
        m_openFiles = HashMap::createNewObject(kOpenFilesTableSize);
        if (!m_openFiles)
            return false;
        // Set last, so a thread that sees the flag also finds the table in place.
        m_initialized.store(true);
    }
    return m_initialized.load();
}

void ClsCache::cleanupMemory()
{
    VornCritSec* cs = m_fileCritSec.load();
    if (m_finalized.load() || !cs)
        return;
    bool expected = false;
    // The exchange lets one caller do the teardown; a second one returns here and does not delete
    // the lock twice.
    if (!m_finalized.compare_exchange_strong(expected, true))
        return;
    {
        CritSecExitor lock(cs);
        delete m_openFiles;
        // lockCacheFile and unlockCacheFile test for this null once they hold the lock.
        m_openFiles = nullptr;
    }
    m_fileCritSec.store(nullptr);
    delete cs;
}

// Claims a path by inserting it in the table, waiting while another holder has it. It works
// between threads of this process and puts no lock on the file itself. It is not recursive: a
// thread that asks twice for one path waits for itself until the timeout.
bool ClsCache::lockCacheFile(const char* name, LogBase& log)
{
    if (m_finalized.load()) {
        log.LogError("Cannot lock cache file -- already finalized.");
        return false;
    }
    checkInitialize();
    VornCritSec* cs = m_fileCritSec.load();
    if (!cs || !m_openFiles) {
        log.LogError(m_finalized.load() ? "Cannot lock cache file -- already finalized."
                                        : "Cache file locking initialization failed.");
        return false;
    }
    for (int look = 0;; ++look) {
        {
            // The lock covers one look and ends with this block, so a holder can get in to unlock
            // while this thread sleeps.
            CritSecExitor lock(cs);
            // The table may have been torn down during the sleep; the break leads to the finalized
            // message below.
            if (!m_openFiles)
                break;
            // Test and insert happen under the same lock, so two threads cannot both find the path
            // free.
            if (!m_openFiles->hashContains(name))
                return m_openFiles->hashInsertString(name, "locked");
        }
        if (look >= kLockTries) {
            log.LogError("Cache file locked.");
            log.LogData("cacheFilePath", name);
            return false;
        }
        Psdk::sleepMs(kLockSleepMs);
    }
    log.LogError("Cannot lock cache file -- already finalized.");
    return false;
}

bool ClsCache::unlockCacheFile(const char* name, LogBase& log)
{
    if (m_finalized.load()) {
        log.LogError("Cannot lock cache file -- already finalized.");
        return false;
    }
    VornCritSec* cs = m_fileCritSec.load();
    if (!cs || !m_openFiles) {
        log.LogError("Cache file locking initialization failed.");
        return false;
    }
    CritSecExitor lock(cs);
    // Deleting the key is what lets a waiting lockCacheFile succeed at its next look.
    if (m_openFiles)
        m_openFiles->hashDelete(name);
    return true;
}

// ---- roots and levels ----

int ClsCache::get_Level()
{
    CritSecExitor lock(this);
    return m_level;
}

void ClsCache::put_Level(int n)
{
    CritSecExitor lock(this);
    // Clamped to 0 through 2, so -1 becomes 0 and 7 becomes 2. mapKey spends one digest byte on
    // each level. Changing the level changes the paths, so entries saved under another level are
    // no longer found.
    m_level = n < 0 ? 0 : (n > 2 ? 2 : n);
}

int ClsCache::get_NumRoots()
{
    CritSecExitor lock(this);
    return m_roots.getSize();
}

bool ClsCache::GetRoot(int index, XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "GetRoot");
    // Cleared first, so an index with no root returns false and an empty string.
    out.clear();
    StringBuffer* sb = m_roots.sbAt(index);
    if (!sb) {
        m_log.LogError("Failed to get root at index");
        m_log.LogDataLong("index", index);
        return false;
    }
    return out.setFromUtf8(sb->getString());
}

void ClsCache::AddRoot(XString& dir)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "AddRoot");
    // This is the caller's own string, so the added slash shows up there too.
    StringBuffer& d = dir.getUtf8Sb_rw();
    if (d.lastChar() != '/')
        d.appendChar('/');
    for (int i = 0; i < m_roots.getSize(); ++i) {
        // Roots that differ only in letter case count as the same. A duplicate would change the
        // number of roots and with it the mapping of existing keys.
        if (m_roots.sbAt(i)->equalsIgnoreCase(d.getString()))
            return;
    }
    // The position matters, since mapKey picks a root by index: the same roots added in another
    // order send keys to other directories.
    m_roots.appendString(d.getString());
}

void ClsCache::ClearRoots()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "ClearRoots");
    m_roots.removeAllObjects();
}

// ---- mapping ----

bool ClsCache::haveRoots(LogBase& log)
{
    if (m_roots.getSize() > 0)
        return true;
    log.LogError(kNoRoots);
    return false;
}

// Turns a key into a path using its MD5 digest, so the same key gives the same path as long as
// roots and level stay unchanged. Byte 0 picks the root, bytes 1 and 2 name the subdirectories,
// and the full digest is the file name. It reads m_roots and m_level without locking, so callers
// hold the object lock.
bool ClsCache::mapKey(const char* key, StringBuffer& path, LogBase& log)
{
    path.clear();
    if (!haveRoots(log))
        return false;
    unsigned char digest[16];
    Md5 md5;
    // A null key is hashed as an empty one.
    md5.digestBytes(reinterpret_cast<const unsigned char*>(key ? key : ""), key ? (unsigned)std::strlen(key) : 0,
                    digest);
    // haveRoots has ruled out a division by zero. With 3 roots, a first byte of 7 picks index 1.
    StringBuffer* root = m_roots.sbAt(digest[0] % m_roots.getSize());
    if (!root) {
        log.LogError(kNoFilename);
        return false;
    }
    path.append(*root);
    if (path.lastChar() != '/')
        path.appendChar('/');
    // Level 0 puts files straight into the root; level 2 adds two directories, from digest bytes 1
    // and 2. deleteWalk descends by the same count.
    for (int i = 1; i <= m_level; ++i) {
        path.append((unsigned)digest[i]);
        path.appendChar('/');
    }
    // Sixteen bytes give 32 hex digits, so characters in the key that a file system would refuse
    // do not matter.
    path.appendHexDataNoWS(digest, 16, false);
    path.append(".dat");
    return true;
}

bool ClsCache::getFilenameUtf8(const char* key, XString& path, LogBase& log)
{
    CritSecExitor lock(this);
    path.clear();
    StringBuffer p;
    if (!mapKey(key, p, log))
        return false;
    return path.setFromUtf8(p.getString());
}

bool ClsCache::getFilenameUtf8_noLog(const char* key, XString& path)
{
    LogNull quiet;
    return getFilenameUtf8(key, path, quiet);
}

bool ClsCache::isCachedUtf8(const char* key)
{
    CritSecExitor lock(this);
    LogNull quiet;
    StringBuffer path;
    if (!mapKey(key, path, quiet))
        return false;
    // Checks for the file alone; it does not read the header, so an expired entry still counts as
    // cached.
    return FileSys::fileExistsUtf8(path.getString(), nullptr);
}

// ---- file format ----

double ClsCache::toOleDate(const VornSysTime& t)
{
    // The argument is const, so the conversion runs on a copy. An OLE date counts days from 30
    // December 1899 with the time as a fraction: 1.5 is noon on 31 December.
    VornSysTime copy;
    copy.copyFrom(t);
    DateParser dp;
    return dp.SystemTimeToVariant(copy);
}

// Lays out the header as a 4-byte total length, fixed fields up to offset 19, the ETag from offset
// 20 and a zero byte. parseHeader, updateExpiration and deleteWalk read or write at these offsets,
// so they have to change together.
bool ClsCache::buildHeader(double expire, const StringBuffer& eTag, DataBuffer& out)
{
    out.clear();
    unsigned e = eTag.getSize();
    if (e > kMaxEtagSize)
        return false;
    unsigned char fixed[20];
    // The length counts its own 4 bytes and the closing zero: an ETag of 3 bytes gives 24, with
    // the ETag at 20 to 22 and the zero at 23.
    uint32_t h = 21 + e;
    for (int i = 0; i < 4; ++i)
        fixed[i] = (unsigned char)(h >> (8 * i));
    fixed[4] = 1;
    fixed[5] = 0;
    fixed[6] = kMarker0;
    fixed[7] = kMarker1;
    fixed[8] = 0;
    fixed[9] = 0;
    // Offset 10 is the place updateExpiration overwrites.
    putLeDouble(expire, fixed + 10);
    // Two bytes hold the ETag length, low byte first, as le16 reads it.
    fixed[18] = (unsigned char)(e & 0xFF);
    fixed[19] = (unsigned char)(e >> 8);
    return out.append(fixed, 20) && out.append(eTag.getString(), e) && out.appendChar('\0');
}

bool ClsCache::parseHeader(const DataBuffer& afterLength, const char* path, const char* errSuffix, double& expire,
                           StringBuffer& eTag, LogBase& log)
{
    expire = 0.0;
    eTag.clear();
    // Offsets below are file offsets; afterLength starts at file offset 4.
    const unsigned char* p = afterLength.getData2();
    unsigned n = afterLength.getSize();
    // The length test comes first, so a shorter buffer is not read. Indexes 2 and 3 are file
    // offsets 6 and 7.
    bool marker = n >= 4 && ((p[2] == kMarker0 && p[3] == kMarker1) || (p[2] == kMarker1 && p[3] == kMarker0));
    if (!marker) {
        log.LogData("cacheFilePath", path);
        StringBuffer hex;
        if (n > 2)
            hex.appendHexDataNoWS(p + 2, n - 2, false);
        log.LogDataSb("header", hex);
        StringBuffer msg("Not a valid cache file. (");
        msg.append(errSuffix);
        msg.appendChar(')');
        log.LogError(msg.getString());
        return false;
    }
    // H = n + 4 must hold the 20 fixed bytes, the ETag and its zero byte.
    unsigned h = n + 4;
    // This check must come before the ETag length is read, as p + 14 lies within the fixed fields.
    if (h < 21) {
        log.LogError("Cache file header too short for its fixed fields.");
        log.LogData("cacheFilePath", path);
        return false;
    }
    unsigned e = le16(p + 14);
    // The ETag and its zero byte must both fit: with h = 24, a length of 3 passes because 23 is
    // below 24, while 4 is refused.
    if (20 + e >= h) {
        log.LogError("Cache file header too short for its ETag.");
        log.LogData("cacheFilePath", path);
        return false;
    }
    expire = leDouble(p + 6);
    // Taken by its stored length, not up to the zero byte.
    eTag.appendN(reinterpret_cast<const char*>(p + 16), e);
    return true;
}

// Reads the header without loading the body. The result starts after the length field, so a header
// of 24 bytes leaves 20 in out, the form parseHeader expects.
bool ClsCache::readHeader(const char* path, DataBuffer& out, LogBase& log)
{
    out.clear();
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        log.LogError("Failed to open file");
        log.LogData("filePath", path);
        return false;
    }
    unsigned char len[4];
    bool ok = false;
    if (std::fread(len, 1, 4, f) != 4) {
        log.LogError("File is empty or too small");
    } else {
        uint32_t h = (uint32_t)len[0] | ((uint32_t)len[1] << 8) | ((uint32_t)len[2] << 16) | ((uint32_t)len[3] << 24);
        // The bounds protect what follows: a length below 4 would wrap in h - 4, and one above
        // kMaxHeaderSize would overrun the stack buffer.
        if (h < 5 || h > kMaxHeaderSize) {
            log.LogError("Invalid header size");
            log.LogData("filePath", path);
        } else if (!out.ensureBuffer(h - 4)) {
            log.LogError("Out of memory loading header.");
        } else {
            unsigned char buf[kMaxHeaderSize];
            size_t got = std::fread(buf, 1, h - 4, f);
            // A short read means the file ends inside its header, so nothing is put into out.
            if (got != h - 4) {
                log.LogError("Failed to read the entire header");
                log.LogData("filePath", path);
            } else {
                ok = out.append(buf, h - 4);
            }
        }
    }
    std::fclose(f);
    return ok;
}

// errSuffix ends up in the error text and tells the callers apart: getExpiration passes "3" and
// fetchFromCache "1" to parseHeader.
bool ClsCache::queryHeader(XString& key, const char* errSuffix, double& expire, StringBuffer& eTag, LogBase& log)
{
    StringBuffer path;
    if (!mapKey(key.getUtf8(), path, log))
        return false;
    DataBuffer header;
    if (!readHeader(path.getString(), header, log)) {
        log.LogError("Failed to load cache file header");
        log.LogData("filename", path.getString());
        return false;
    }
    return parseHeader(header, path.getString(), errSuffix, expire, eTag, log);
}

// ---- engine operations ----

void ClsCache::clearLastFetched()
{
    // An empty key is the sign for "no last fetch" that the get_Last methods test.
    m_lastKeyFetched.clear();
    m_lastEtagFetched.clear();
    m_lastExpirationFetched = 0.0;
}

// Writes one entry, header and body together, replacing what the key had. It does not lock the
// object itself; saveToCache2 does that before calling.
bool ClsCache::saveToCache(XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data, LogBase& log)
{
    StringBuffer path;
    if (!haveRoots(log))
        return false;
    if (!mapKey(key.getUtf8(), path, log)) {
        log.LogError(kNoFilename);
        return false;
    }
    StringBuffer dir;
    // The level directories may not exist yet for this digest, so they are made before the write.
    if (!DirAutoCreate::ensureFileUtf8(path.getString(), dir, log))
        return false;
    // Year 0 marks a time without a value and is stored as 0.0, meaning the entry does not expire.
    double ole = expire.m_year == 0 ? 0.0 : toOleDate(expire);
    DataBuffer header;
    if (!buildHeader(ole, eTag.getUtf8Sb(), header)) {
        log.LogError("ETag too long for a cache file header.");
        log.LogDataLong("etagLength", (long)eTag.getSizeUtf8());
        return false;
    }
    // Taken after the header is built, so an ETag that is too long fails without waiting for the
    // file. The destructor releases it on each return below.
    CacheFileLock fileLock(path.getString(), log);
    if (!fileLock.held())
        return false;
    XString xpath;
    xpath.setFromUtf8(path.getString());
    return FileSys::writeFileWithHeaderX(xpath, reinterpret_cast<const char*>(header.getData2()), header.getSize(),
                                         reinterpret_cast<const char*>(data.getData2()), data.getSize(), &log);
}

bool ClsCache::saveToCache2(XString& key, VornSysTime& expire, XString& eTag, DataBuffer& data, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "saveToCache");
    return saveToCache(key, expire, eTag, data, log);
}

bool ClsCache::saveToCache2(const char* key, VornSysTime& expire, const char* eTag, DataBuffer& data, LogBase& log)
{
    XString k, e;
    k.setFromUtf8(key ? key : "");
    e.setFromUtf8(eTag ? eTag : "");
    return saveToCache2(k, expire, e, data, log);
}

bool ClsCache::saveToCacheNoExpire2(XString& key, DataBuffer& data, LogBase& log)
{
    VornSysTime never;
    // A cleared time is how saveToCache is told that there is no expiry.
    never.clear();
    XString noEtag;
    return saveToCache2(key, never, noEtag, data, log);
}

bool ClsCache::saveToCacheNoExpireSb(XString& key, const StringBuffer& text, LogBase& log)
{
    DataBuffer data;
    data.append(text);
    return saveToCacheNoExpire2(key, data, log);
}

bool ClsCache::fetchFromCache(const char* key, DataBuffer& data, LogBase& log)
{
    CritSecExitor lock(this);
    // Done before anything can fail, so after a miss or an error the get_Last methods report no
    // fetch and not the previous hit.
    clearLastFetched();
    StringBuffer path;
    if (!mapKey(key, path, log))
        return false;
    // An ordinary miss returns false without an error in the log and leaves the caller's data as
    // it was; failures after this point leave it empty.
    if (!FileSys::fileExistsUtf8(path.getString(), nullptr))
        return false;
    data.clear();
    DataBuffer header;
    bool read;
    {
        // The file lock covers the read alone, since header and body are in memory by the end of
        // this block.
        CacheFileLock fileLock(path.getString(), log);
        if (!fileLock.held())
            return false;
        read = data.loadFileWithHeaderUtf8(path.getString(), header, kMaxHeaderSize, &log);
    }
    if (!read) {
        data.clear();
        log.LogError("Failed to load cache file");
        return false;
    }
    double expire = 0.0;
    StringBuffer eTag;
    // The body is already loaded here, so a bad header has to clear it again.
    if (!parseHeader(header, path.getString(), "1", expire, eTag, log)) {
        data.clear();
        return false;
    }
    // The record is filled only after everything succeeded, so these three values belong to the
    // same entry.
    m_lastExpirationFetched = expire;
    m_lastEtagFetched.setString(eTag);
    m_lastKeyFetched.setString(key ? key : "");
    return true;
}

bool ClsCache::get_LastHitExpired()
{
    CritSecExitor lock(this);
    // An entry stored without an expiry does not expire.
    if (m_lastKeyFetched.getSize() == 0 || m_lastExpirationFetched == 0.0)
        return false;
    // The moment of expiry itself already counts as expired.
    return nowOle() >= m_lastExpirationFetched;
}

bool ClsCache::get_LastExpirationFetched(VornSysTime& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_lastKeyFetched.getSize() == 0)
        return false;
    // For an entry without an expiry the result is true with out left cleared; false means there
    // was no fetch.
    if (m_lastExpirationFetched != 0.0) {
        DateParser dp;
        double d = m_lastExpirationFetched;
        dp.VariantToSystemTime(d, out);
    }
    return true;
}

double ClsCache::get_LastExpirationFetchedOle()
{
    CritSecExitor lock(this);
    // 0.0 stands for both no fetch and no expiry; get_LastExpirationFetched tells them apart.
    return m_lastKeyFetched.getSize() == 0 ? 0.0 : m_lastExpirationFetched;
}

bool ClsCache::get_LastEtagFetchedSb(StringBuffer& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_lastKeyFetched.getSize() == 0)
        return false;
    out.append(m_lastEtagFetched);
    return true;
}

bool ClsCache::get_LastEtagFetched(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_lastKeyFetched.getSize() == 0)
        return false;
    return out.setFromUtf8(m_lastEtagFetched.getString());
}

bool ClsCache::get_LastKeyFetched(XString& out)
{
    CritSecExitor lock(this);
    out.clear();
    if (m_lastKeyFetched.getSize() == 0)
        return false;
    return out.setFromUtf8(m_lastKeyFetched.getString());
}

void ClsCache::get_LastExpirationFetchedStr(XString& out)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(m_log, "get_LastExpirationFetchedStr");
    out.clear();
    VornSysTime t;
    get_LastExpirationFetched(t);
    t.getRfc822StringX(out);
}

// Changes the expiry of an existing entry by overwriting 8 bytes in place; ETag and body stay as
// they are.
bool ClsCache::updateExpiration(const char* key, VornSysTime& expire, LogBase& log)
{
    CritSecExitor lock(this);
    StringBuffer path;
    if (!mapKey(key, path, log))
        return false;
    CacheFileLock fileLock(path.getString(), log);
    if (!fileLock.held())
        return false;
    // "r+b" opens for update without truncating and fails when the file does not exist, so no
    // entry is created here.
    FILE* f = std::fopen(path.getString(), "r+b");
    if (!f) {
        log.LogError("Failed to open file");
        log.LogData("filename", path.getString());
        return false;
    }
    // Offset 10 is where buildHeader puts the expiry: 4 length bytes plus 6 more before it.
    if (std::fseek(f, 10, SEEK_SET) != 0) {
        log.LogError("Failed to seek to position in cache file.");
        log.LogData("filename", path.getString());
        std::fclose(f);
        return false;
    }
    unsigned char b[8];
    putLeDouble(toOleDate(expire), b);
    size_t n = std::fwrite(b, 1, 8, f);
    // fclose flushes the buffered bytes, so a full disk may show up only here. It runs before the
    // test so that the file is closed on failure too.
    bool closed = std::fclose(f) == 0;
    if (n != 8 || !closed) {
        log.LogError("Failed to update cache file.");
        log.LogData("filename", path.getString());
        return false;
    }
    return true;
}

bool ClsCache::getExpiration(XString& key, VornSysTime& out, LogBase& log)
{
    CritSecExitor lock(this);
    double expire = 0.0;
    StringBuffer eTag;
    // On a missing or invalid file, out keeps what the caller had in it.
    if (!queryHeader(key, "3", expire, eTag, log))
        return false;
    DateParser dp;
    dp.VariantToSystemTime(expire, out);
    return true;
}

bool ClsCache::deleteEntry(const char* key, LogBase& log)
{
    CritSecExitor lock(this);
    StringBuffer path;
    if (!mapKey(key, path, log))
        return false;
    // An entry that is already gone counts as deleted, and no file lock is needed for it.
    if (!FileSys::fileExistsUtf8(path.getString(), nullptr))
        return true;
    CacheFileLock fileLock(path.getString(), log);
    if (!fileLock.held())
        return false;
    if (!FileSys::deleteFileUtf8(path.getString(), nullptr)) {
        log.LogError("Failed to delete file");
        log.LogData("filename", path.getString());
        return false;
    }
    return true;
}

// ---- delete walks ----

namespace {

// The regular files directly in dir, or its subdirectories, as full paths.
void listDir(const StringBuffer& dir, bool wantDirs, ExtPtrArraySb& out)
{
    LogNull quiet;
    XString x;
    x.setFromUtf8(dir.getString());
    _vnFindFile ff;
    // A directory that cannot be opened yields no names, so the walk carries on with the others.
    if (!ff.ffOpenDir2(x, true, quiet))
        return;
    bool unused = false;
    for (bool more = ff.hasCurrentEntry(); more; more = ff.ffNextDirEntry2(unused, quiet)) {
        const char* name = ff.getRawFilename();
        // Following "." or ".." would lead the walk back into the same directory or out of the
        // cache root.
        if (!name || !std::strcmp(name, ".") || !std::strcmp(name, ".."))
            continue;
        if (ff.isDirectory() != wantDirs)
            continue;
        StringBuffer* p = StringBuffer::createNewSB(dir.getString());
        if (!p)
            continue;
        if (p->lastChar() != '/')
            p->appendChar('/');
        p->append(name);
        // The callers set m_ownsObjects on their arrays, so the array takes charge of the new
        // string.
        out.appendSb(p);
    }
    ff.ffCloseDir2();
}

}  // namespace

// Goes through each root down to the current level and deletes the files the mode selects,
// returning how many went. The caller holds the object lock, as roots and level must not change
// during the walk.
int ClsCache::deleteWalk(WalkMode mode, VornSysTime* older, LogBase& log)
{
    int count = 0;
    double now = nowOle();
    VornSysTime olderGmt;
    if (older) {
        // Converted on a copy, so the caller's time is not changed; file times below are compared
        // in GMT.
        olderGmt.copyFrom(*older);
        olderGmt.toGmtSysTime();
    }
    int64_t olderUnix = older ? olderGmt.toUnixTime_gmt64() : 0;
    for (int r = 0; r < m_roots.getSize(); ++r) {
        ExtPtrArraySb dirs;
        dirs.m_ownsObjects = true;
        dirs.appendString(m_roots.strAt(r));
        // Each pass replaces the list by its subdirectories, matching the directories mapKey adds.
        // At level 2 the list goes from the root to its children and then to theirs, and files are
        // looked for only there.
        for (int level = 0; level < m_level; ++level) {
            ExtPtrArraySb next;
            next.m_ownsObjects = true;
            for (int i = 0; i < dirs.getSize(); ++i)
                listDir(*dirs.sbAt(i), true, next);
            dirs.removeAllObjects();
            // Moves the paths over one by one in their order and leaves next empty.
            while (next.getSize() > 0) {
                dirs.appendSb(static_cast<StringBuffer*>(next.removeAt(0)));
            }
        }
        for (int d = 0; d < dirs.getSize(); ++d) {
            ExtPtrArraySb files;
            files.m_ownsObjects = true;
            // The names are collected before any deletion, so the directory is not changed while
            // it is being read.
            listDir(*dirs.sbAt(d), false, files);
            for (int i = 0; i < files.getSize(); ++i) {
                const char* path = files.strAt(i);
                bool doDelete = false;
                if (mode == kWalkAll) {
                    doDelete = true;
                } else if (mode == kWalkOlder) {
                    XString xp;
                    xp.setFromUtf8(path);
                    VornFileTime ft;
                    // If the modification time cannot be read, the file is kept. Otherwise both
                    // sides count intervals since 1970, and a file modified exactly at the given
                    // time stays.
                    if (FileSys::GetFileLastModTimeGmt(xp, ft, nullptr))
                        doDelete = (ft.getDateTimeTicks() - VornFileTime::kTicksEpochOffset) <
                                   olderUnix * VornFileTime::kIntervalsPerSecond;
                } else {
                    LogNull quiet;
                    DataBuffer header;
                    // The expiry takes bytes 6 to 13 of the buffer, so 14 bytes are the least that
                    // can be read. A file whose header cannot be read is left alone.
                    if (readHeader(path, header, quiet) && header.getSize() >= 14) {
                        double expire = leDouble(header.getData2() + 6);
                        // Entries stored without an expiry survive this mode.
                        doDelete = expire != 0.0 && now >= expire;
                    }
                }
                // A file that could not be deleted is not counted, and the walk goes on.
                if (doDelete && FileSys::deleteFileUtf8(path, nullptr))
                    ++count;
            }
        }
    }
    log.LogDataLong("NumFilesDeleted", count);
    return count;
}

int ClsCache::deleteOlder(VornSysTime& t, LogBase& log)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(log, "deleteOlder");
    // The time is compared with each file's modification date, not with the expiry in its header.
    return deleteWalk(kWalkOlder, &t, log);
}
