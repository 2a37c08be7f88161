#include "archive/ZipSystem.h"

#include <algorithm>
#include <new>
#include <vector>

#include "archive/ClsZip.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryInfo.h"
#include "archive/ZipEntryMapped.h"
#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "frame/LogBase.h"

namespace {

const char* const kDefaultNoCompress[] = {"zip", "gif", "jpg", "gz",  "rar", "jar",
                                          "tgz", "bz2", "z",   "rpm", "msi", "png"};

}  // namespace

ZipSystem::ZipSystem()
    : m_ignoreAccessDenied(true),
      m_caseSensitive(false),
      m_overwriteExisting(true),
      m_clearArchiveAttribute(false),
      m_discardPaths(false),
      m_zipx(false),
      m_textFlag(false),
      m_clearReadOnlyAttr(false),
      m_encryption(0),
      m_keyLength(128),
      m_oemCodePage(Psdk::getOemCodePage()),
      m_compressionLevel(6),
      m_noCompress(0)
{
    m_tempDir.setString(".");
    m_zipxDefaultAlg.setString("deflate");
    for (const char* e : kDefaultNoCompress)
        m_noCompress.hashAddKey(e);
}

ZipSystem::~ZipSystem()
{
    // Entries first: their destructors release their references to this
    // container, which is already going.
    m_entries.removeAllObjects();
    m_zips.removeAllObjects();
    m_decryptPassword.secureClear();
    m_encryptPassword.secureClear();
}

ZipSystem* ZipSystem::createNewZipSystem()
{
    ZipSystem* zs = new (std::nothrow) ZipSystem();
    if (zs)
        zs->incRefCount();
    return zs;
}

// ---------------------------------------------------------------------------
// entries

int ZipSystem::numZipEntries()
{
    CritSecExitor lock(this);
    return m_entries.getSize();
}

ZipEntryBase* ZipSystem::zipEntryAt(int index)
{
    CritSecExitor lock(this);
    ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(index));
    if (!e || !e->isValidEntry())
        return nullptr;
    return e;
}

bool ZipSystem::insertZipEntry2(ZipEntryBase* entry)
{
    if (!entry)
        return false;
    CritSecExitor lock(this);
    if (!m_entries.appendPtr(entry)) {
        VornObject::deleteObject(entry);
        return false;
    }
    return true;
}

int ZipSystem::indexOfId(uint32_t entryId, uint32_t hint, bool skipEmpty)
{
    const int n = m_entries.getSize();
    if (hint < static_cast<uint32_t>(n)) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(static_cast<int>(hint)));
        if (e && e->isValidEntry() && e->getEntryId() == entryId && !(skipEmpty && e->isEmpty()))
            return static_cast<int>(hint);
    }
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (e && e->isValidEntry() && e->getEntryId() == entryId && !(skipEmpty && e->isEmpty()))
            return i;
    }
    return -1;
}

ZipEntryBase* ZipSystem::getZipEntry2(uint32_t entryId, uint32_t& indexHint)
{
    CritSecExitor lock(this);
    int i = indexOfId(entryId, indexHint, false);
    if (i < 0)
        return nullptr;
    indexHint = static_cast<uint32_t>(i);
    return static_cast<ZipEntryBase*>(m_entries.elementAt(i));
}

bool ZipSystem::removeZipEntry2(uint32_t entryId, uint32_t indexHint)
{
    CritSecExitor lock(this);
    int i = indexOfId(entryId, indexHint, false);
    if (i < 0)
        return false;
    VornObject* e = m_entries.removeAt(i);
    VornObject::deleteObject(e);
    return true;
}

bool ZipSystem::replaceEntry(ZipEntryBase* oldEntry, ZipEntryBase* newEntry)
{
    if (!oldEntry || !newEntry)
        return false;
    CritSecExitor lock(this);
    const int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        if (m_entries.elementAt(i) == oldEntry) {
            newEntry->copyFrom(*oldEntry);
            m_entries.setAt(i, newEntry);
            return true;
        }
    }
    return false;
}

bool ZipSystem::getNextEntry(uint32_t entryId, uint32_t indexHint, uint32_t& nextId, uint32_t& nextIndex)
{
    CritSecExitor lock(this);
    int i = indexOfId(entryId, indexHint, true);
    if (i < 0)
        return false;
    return getNextEntry2(i, nextId, nextIndex);
}

bool ZipSystem::getNextEntry2(int index, uint32_t& nextId, uint32_t& nextIndex)
{
    CritSecExitor lock(this);
    const int n = m_entries.getSize();
    for (int i = index + 1; i < n; ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry())
            return false;
        if (e->isEmpty())
            continue;
        nextId = e->getEntryId();
        nextIndex = static_cast<uint32_t>(i);
        return true;
    }
    return false;
}

void ZipSystem::clearEntries()
{
    CritSecExitor lock(this);
    m_entries.removeAllObjects();
}

void ZipSystem::newZip()
{
    std::vector<RefCountedObject*> released;
    {
        CritSecExitor lock(this);
        m_entries.removeAllObjects();
        // Every archive appended into this container goes; the owning Zip
        // object stays (it may already have left the list while it is being
        // destroyed, so it is told apart by its flag, not its place).
        for (int i = m_zips.getSize() - 1; i >= 0; --i) {
            ClsZip* z = static_cast<ClsZip*>(m_zips.elementAt(i));
            if (z && z->ownsContainer())
                continue;
            RefCountedObject* r = m_zips.removeRefCountedAt(i);
            if (r)
                released.push_back(r);
        }
    }
    // Released outside the container's lock: a Zip object's destruction
    // takes its own lock and comes back to this container.
    for (RefCountedObject* z : released)
        z->decRefCount();
}

bool ZipSystem::isOwner(ClsZip* zip)
{
    CritSecExitor lock(this);
    return m_zips.getSize() > 0 && m_zips.elementAt(0) == zip;
}

// ---------------------------------------------------------------------------
// archives

void ZipSystem::addZip(ClsZip* zip)
{
    if (!zip)
        return;
    // The reference is taken and given back outside the container's lock:
    // counting takes the Zip object's own lock, which its methods hold while
    // they come to this container.
    zip->incRefCount();
    bool keep = false;
    {
        CritSecExitor lock(this);
        bool listed = false;
        for (int i = 0; i < m_zips.getSize() && !listed; ++i)
            listed = m_zips.elementAt(i) == zip;
        keep = !listed && m_zips.appendRefCounted(zip);
    }
    if (!keep)
        zip->decRefCountBase();
}

void ZipSystem::checkRemove(ClsZip* zip)
{
    RefCountedObject* removed = nullptr;
    {
        CritSecExitor lock(this);
        for (int i = 0; i < m_zips.getSize(); ++i) {
            if (m_zips.elementAt(i) == zip) {
                removed = m_zips.removeRefCountedAt(i);
                break;
            }
        }
    }
    // The list's reference is dropped without destroying: the caller still
    // holds its own.
    if (removed)
        removed->decRefCountBase();
}

ClsZip* ZipSystem::getZip(uint32_t zipId)
{
    CritSecExitor lock(this);
    for (int i = 0; i < m_zips.getSize(); ++i) {
        ClsZip* z = static_cast<ClsZip*>(m_zips.elementAt(i));
        if (z && z->get_ZipId() == zipId)
            return z;
    }
    return nullptr;
}

MemoryData* ZipSystem::getMappedZipMemory(uint32_t zipId)
{
    CritSecExitor lock(this);
    ClsZip* z = getZip(zipId);
    return z ? &z->getMappedData() : nullptr;
}

bool ZipSystem::membersDisjoint(uint32_t zipId, LogBase& log)
{
    CritSecExitor lock(this);
    struct Range {
        uint32_t zipId;
        int64_t start;
        int64_t end;
    };
    std::vector<Range> ranges;
    const int n = numZipEntries();
    LogNull quiet;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = zipEntryAt(i);
        if (!e || e->getEntryType() != ZipEntryBase::kMapped)
            continue;
        ZipEntryMapped* m = static_cast<ZipEntryMapped*>(e);
        if (zipId != 0 && m->getZipId() != zipId)
            continue;
        // Members whose headers cannot be read fail on their own later.
        if (!m->ensureLocalFileInfo(quiet))
            continue;
        ZipEntryInfo* info = m->getEntryInfo();
        ranges.push_back({m->getZipId(), info->m_localHeaderOffset, info->m_dataOffset + info->m_central.m_compressedSize});
    }
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) {
        return a.zipId != b.zipId ? a.zipId < b.zipId : a.start < b.start;
    });
    for (size_t i = 1; i < ranges.size(); ++i) {
        if (ranges[i].zipId == ranges[i - 1].zipId && ranges[i].start < ranges[i - 1].end) {
            log.LogError("Members of this archive overlap one another (the way small archives are made to unpack to "
                         "enormous sizes); nothing is extracted.");
            log.LogDataInt64("overlapAt", ranges[i].start);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// no-compress extensions

void ZipSystem::normalizeExtension(const char* ext, StringBuffer& out)
{
    out.clear();
    if (!ext)
        return;
    out.append(ext);
    out.trim2();
    out.removeCharOccurances('.');
    out.toLowerCase();
}

bool ZipSystem::isNoCompressExtension(const char* ext)
{
    StringBuffer e;
    normalizeExtension(ext, e);
    CritSecExitor lock(this);
    return e.getSize() && m_noCompress.hashContains(e.getString());
}

void ZipSystem::addNoCompressExtension(const char* ext)
{
    StringBuffer e;
    normalizeExtension(ext, e);
    if (!e.getSize())
        return;
    CritSecExitor lock(this);
    if (!m_noCompress.hashContains(e.getString()))
        m_noCompress.hashAddKey(e.getString());
}

void ZipSystem::removeNoCompressExtension(const char* ext)
{
    CritSecExitor lock(this);
    if (ext) {
        StringBuffer t(ext);
        t.trim2();
        if (t.equals("*")) {
            m_noCompress.hashClear();
            return;
        }
    }
    StringBuffer e;
    normalizeExtension(ext, e);
    if (e.getSize())
        m_noCompress.hashDelete(e.getString());
}

void ZipSystem::initializeEncryptionProp(LogBase& log)
{
    CritSecExitor lock(this);
    m_encryption = 0;
    const bool verbose = log.m_verbose;
    const int n = m_entries.getSize();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = static_cast<ZipEntryBase*>(m_entries.elementAt(i));
        if (!e || !e->isValidEntry())
            return;
        if (e->isEmpty() || e->_get_IsDirectory())
            continue;
        if (e->_isWzAesEncrypted(log)) {
            m_encryption = 4;
            if (verbose)
                log.LogInfo("This zip is AES encrypted.");
        } else if (e->_isPasswordProtected(log)) {
            m_encryption = 5;
            if (verbose)
                log.LogInfo("This zip is password protected.");
        } else if (verbose) {
            log.LogInfo("The 1st non-directory entry in this zip is not encrypted.");
        }
        return;
    }
}
