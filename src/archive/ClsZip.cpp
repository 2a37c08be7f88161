/*
 * Opens a ZIP archive from a path or from memory, creates an entry for each header in its central
 * directory, and answers lookups and password checks on those entries. Opening places the image in
 * m_mappedData, getCentralDirLocations works out the positions from the end of the image, and
 * openFromMemData then walks the directory. The entries and the settings that go with them live in
 * a reference-counted ZipSystem that several objects can share, while the image, positions, file
 * name and comment belong to the single object. An object needs its ZipSystem, from createNewCls
 * or useZipSystem, before its properties and methods are used, since they reach through
 * m_zipSystem without testing it.
 */
#include "archive/ClsZip.h"

#include <atomic>
#include <cstring>
#include <new>

#include "archive/ClsZipEntry.h"
#include "archive/ZipEntryBase.h"
#include "archive/ZipEntryMapped.h"
#include "archive/ZipRecords.h"
#include "archive/ZipSystem.h"
#include "core/Psdk.h"
#include "core/VornCritSec.h"
#include "core/vnHelpers.h"
#include "frame/LogBase.h"

using namespace zipfmt;

namespace {

// Gives each object a distinct id, also when objects are created on several threads at once. The
// id is passed to the mapped entries the object creates.
std::atomic<uint32_t> g_nextZipId(1);

// Texts a comment may carry that an earlier encrypted write put there; a
// change of the encryption mode clears such a comment.
const char kEncryptedNotice[] = "This zip archive was encrypted with the Vorn library's ZIP component";
const char kEncryptedMarker[] = "vorn-encrypt:";

}  // namespace

// Leaves m_zipSystem null, so a bare object is not ready for use; createNewCls attaches a
// container of its own and useZipSystem a shared one.
ClsZip::ClsZip()
    : m_archiveStart(0),
      m_overlapsChecked(false),
      m_posEndCentralDir(0),
      m_posZip64Locator(0),
      m_posZip64EndCentralDir(0),
      m_posCentralDir(0),
      m_numCentralDirEntries(0),
      m_szCentralDir(0),
      m_hasZipFormatErrors(false),
      m_zipSystem(nullptr),
      m_ownsContainer(true),
      m_zipId(g_nextZipId.fetch_add(1))
{
    m_fileName.setFromUtf8("unnamed.zip");
    m_appendFromDir.setString(".");
}

// An object with its own container empties it, while one that shares a container frees only its
// own image, because the entries may still serve other objects. The member is set to null before
// the reference is dropped, so nothing can reach the container through this object during the
// release.
ClsZip::~ClsZip()
{
    if (m_zipSystem) {
        if (m_ownsContainer)
            clearZip(true);
        else
            m_mappedData.clearMemoryData();
        ZipSystem* zs = m_zipSystem;
        m_zipSystem = nullptr;
        zs->decRefCount();
    }
    m_exclusions.removeAllObjects();
    m_excludedDirs.removeAllObjects();
}

// The container is created first and released again if the object cannot be allocated, so a null
// return leaves nothing behind.
ClsZip* ClsZip::createNewCls()
{
    ZipSystem* zs = ZipSystem::createNewZipSystem();
    if (!zs)
        return nullptr;
    ClsZip* z = new (std::nothrow) ClsZip();
    if (!z) {
        zs->decRefCount();
        return nullptr;
    }
    z->m_zipSystem = zs;
    zs->addZip(z);
    return z;
}

int ClsZip::decRefCount()
{
    {
        CritSecExitor lock(this);
        // A count of 2 is taken as the caller's reference plus the one that goes with the
        // container. The container is then asked to let go of its owner before the caller's
        // reference is dropped below.
        if (m_zipSystem && m_ownsContainer && m_refCount == 2 && m_zipSystem->isOwner(this))
            m_zipSystem->checkRemove(this);
    }
    // Stands outside the block above so that the lock is released by then: this call may destroy
    // the object that the lock belongs to.
    return decRefCountBase();
}

// Moves this object to a shared container. The new reference is taken before the old one is
// released, and null or the container already in use changes nothing. Afterwards the object no
// longer counts as owner, so its destructor leaves the shared entries alone.
void ClsZip::useZipSystem(ZipSystem* zs)
{
    CritSecExitor lock(this);
    if (!zs || zs == m_zipSystem)
        return;
    zs->incRefCount();
    if (m_zipSystem) {
        ZipSystem* old = m_zipSystem;
        m_zipSystem = nullptr;
        old->checkRemove(this);
        old->decRefCount();
    }
    m_zipSystem = zs;
    m_ownsContainer = false;
}

// ---------------------------------------------------------------------------
// properties

#define ZIP_LOCK CritSecExitor lock(this)

void ClsZip::get_FileName(XString& out)
{
    ZIP_LOCK;
    out.copyFromX(m_fileName);
}

void ClsZip::put_FileName(XString& v)
{
    ZIP_LOCK;
    m_fileName.copyFromX(v);
}

void ClsZip::get_Comment(XString& out)
{
    ZIP_LOCK;
    out.clear();
    out.setFromSbUtf8(m_comment);
}

void ClsZip::put_Comment(XString& v)
{
    ZIP_LOCK;
    m_comment.setString(v.getUtf8());
}

void ClsZip::get_TempDir(XString& out)
{
    ZIP_LOCK;
    // Read from the container, so objects sharing one see the same value. FileName, Comment and
    // AppendFromDir are kept per object instead.
    out.setFromSbUtf8(m_zipSystem->m_tempDir);
}

void ClsZip::put_TempDir(XString& v)
{
    ZIP_LOCK;
    m_zipSystem->m_tempDir.setString(v.getUtf8());
}

void ClsZip::get_PathPrefix(XString& out)
{
    ZIP_LOCK;
    out.setFromSbUtf8(m_zipSystem->m_pathPrefix);
}

void ClsZip::put_PathPrefix(XString& v)
{
    ZIP_LOCK;
    m_zipSystem->m_pathPrefix.setString(v.getUtf8());
}

void ClsZip::get_AppendFromDir(XString& out)
{
    ZIP_LOCK;
    out.setFromSbUtf8(m_appendFromDir);
}

void ClsZip::put_AppendFromDir(XString& v)
{
    ZIP_LOCK;
    m_appendFromDir.setString(v.getUtf8());
}

// Expands to a locked getter and setter for a flag kept in the container: ZIP_BOOL_PROP(Zipx,
// m_zipx) defines get_Zipx and put_Zipx. The expansion consists of whole function definitions, so
// its uses take no semicolon.
#define ZIP_BOOL_PROP(Name, field)                                                                                    \
    bool ClsZip::get_##Name()                                                                                          \
    {                                                                                                                  \
        ZIP_LOCK;                                                                                                      \
        return m_zipSystem->field;                                                                                     \
    }                                                                                                                  \
    void ClsZip::put_##Name(bool v)                                                                                    \
    {                                                                                                                  \
        ZIP_LOCK;                                                                                                      \
        m_zipSystem->field = v;                                                                                        \
    }

ZIP_BOOL_PROP(DiscardPaths, m_discardPaths)
ZIP_BOOL_PROP(OverwriteExisting, m_overwriteExisting)
ZIP_BOOL_PROP(ClearReadOnlyAttr, m_clearReadOnlyAttr)
ZIP_BOOL_PROP(ClearArchiveAttribute, m_clearArchiveAttribute)
ZIP_BOOL_PROP(IgnoreAccessDenied, m_ignoreAccessDenied)
ZIP_BOOL_PROP(CaseSensitive, m_caseSensitive)
ZIP_BOOL_PROP(TextFlag, m_textFlag)
ZIP_BOOL_PROP(Zipx, m_zipx)

int ClsZip::get_OemCodePage()
{
    ZIP_LOCK;
    return static_cast<int>(m_zipSystem->m_oemCodePage);
}

void ClsZip::put_OemCodePage(int v)
{
    ZIP_LOCK;
    m_zipSystem->m_oemCodePage = static_cast<uint32_t>(v);
}

int ClsZip::get_Encryption()
{
    ZIP_LOCK;
    // Mode 5 is the one PasswordProtect switches on. It is reported through that property and
    // reads as 0 here, so a caller that sees 0 has to ask get_PasswordProtect as well.
    return m_zipSystem->m_encryption == 5 ? 0 : static_cast<int>(m_zipSystem->m_encryption);
}

void ClsZip::put_Encryption(int v)
{
    ZIP_LOCK;
    // Only a comment that begins with one of the two texts is dropped; a comment written by the
    // user stays. This happens on every assignment, also when the mode remains the same.
    if (m_comment.beginsWith(kEncryptedNotice) || m_comment.beginsWith(kEncryptedMarker))
        m_comment.clear();
    m_zipSystem->m_encryption = static_cast<uint32_t>(v);
}

int ClsZip::get_EncryptKeyLength()
{
    ZIP_LOCK;
    return static_cast<int>(m_zipSystem->m_keyLength);
}

void ClsZip::put_EncryptKeyLength(int v)
{
    ZIP_LOCK;
    m_zipSystem->m_keyLength = static_cast<uint32_t>(v);
}

bool ClsZip::get_PasswordProtect()
{
    ZIP_LOCK;
    return m_zipSystem->m_encryption == 5;
}

void ClsZip::put_PasswordProtect(bool v)
{
    ZIP_LOCK;
    // Switching protection off resets mode 5 only, so another mode chosen through put_Encryption
    // survives a put_PasswordProtect(false).
    if (v)
        m_zipSystem->m_encryption = 5;
    else if (m_zipSystem->m_encryption == 5)
        m_zipSystem->m_encryption = 0;
}

void ClsZip::get_EncryptPassword(XString& out)
{
    ZIP_LOCK;
    out.copyFromX(m_zipSystem->m_encryptPassword);
}

void ClsZip::put_EncryptPassword(XString& v)
{
    ZIP_LOCK;
    m_zipSystem->m_encryptPassword.copyFromX(v);
}

void ClsZip::get_DecryptPassword(XString& out)
{
    ZIP_LOCK;
    out.copyFromX(m_zipSystem->m_decryptPassword);
}

void ClsZip::put_DecryptPassword(XString& v)
{
    ZIP_LOCK;
    m_zipSystem->m_decryptPassword.copyFromX(v);
}

void ClsZip::SetPassword(XString& password)
{
    // Sets both passwords at once. The separate setters serve the case where an archive is read
    // with one password and written with another.
    ZIP_LOCK;
    m_zipSystem->m_encryptPassword.copyFromX(password);
    m_zipSystem->m_decryptPassword.copyFromX(password);
}

void ClsZip::get_ZipxDefaultAlg(XString& out)
{
    ZIP_LOCK;
    out.setFromSbUtf8(m_zipSystem->m_zipxDefaultAlg);
}

void ClsZip::put_ZipxDefaultAlg(XString& v)
{
    ZIP_LOCK;
    // The name is normalized before it is stored, so " LZMA " reads back as "lzma".
    StringBuffer s(v.getUtf8());
    s.trim2();
    s.toLowerCase();
    m_zipSystem->m_zipxDefaultAlg.setString(s);
}

int ClsZip::get_NumEntries()
{
    ZIP_LOCK;
    // Counts every entry the container holds, directories and empty entries included. With three
    // files and one folder this gives 4, while get_FileCount gives 3.
    return m_zipSystem->numZipEntries();
}

int ClsZip::get_FileCount()
{
    ZIP_LOCK;
    int n = 0;
    const int total = m_zipSystem->numZipEntries();
    for (int i = 0; i < total; ++i) {
        // Slots without an entry, empty entries and directories are passed over, which is why this
        // cannot simply return the container's count.
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (e && !e->isEmpty() && !e->_get_IsDirectory())
            ++n;
    }
    return n;
}

bool ClsZip::get_HasZipFormatErrors()
{
    ZIP_LOCK;
    return m_hasZipFormatErrors;
}

// ---------------------------------------------------------------------------
// clearing and opening

void ClsZip::clearZip(bool emptyContainer)
{
    ZIP_LOCK;
    // All positions refer to the image released below, so they must not outlive it. The file name
    // and the settings are left as they are.
    m_posEndCentralDir = m_posZip64Locator = m_posZip64EndCentralDir = 0;
    m_posCentralDir = m_numCentralDirEntries = m_szCentralDir = 0;
    m_openedPath.clear();
    m_mappedData.clearMemoryData();
    // With false the container keeps its entries, and those of the next archive are added to them.
    // With true a shared container is emptied for every object that uses it.
    if (emptyContainer && m_zipSystem)
        m_zipSystem->newZip();
}

bool ClsZip::newZip(XString& path, LogBase&)
{
    ZIP_LOCK;
    // No file is created or touched here; the path is only remembered as the new file name.
    clearZip(true);
    m_fileName.copyFromX(path);
    return true;
}

bool ClsZip::NewZip(XString& path)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "NewZip");
    return newZip(path, m_log);
}

bool ClsZip::CloseZip()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "CloseZip");
    clearZip(true);
    return true;
}

// Opens an archive from disk. The old archive is dropped before the new file is read, so a failed
// open does not bring it back. FileName then already holds the new path, whereas m_openedPath is
// set only on success.
bool ClsZip::openZip(XString& path, bool clearFirst, ProgressMonitor* pm, LogBase& log)
{
    ZIP_LOCK;
    LogContextExitor ctx(log, "openZip");
    log.LogDataX("zipPath", path);
    log.LogDataLong("oemCodePage", static_cast<long>(m_zipSystem->m_oemCodePage));
    const uint32_t t0 = Psdk::getTickCount();
    m_hasZipFormatErrors = false;
    clearZip(clearFirst);
    m_fileName.copyFromX(path);
    if (!m_mappedData.setDataFromFileUtf8(path.getUtf8(), log))
        return false;
    if (!openFromMemData(pm, log))
        return false;
    m_openedPath.copyFromX(path);
    log.LogElapsedMs("timeToOpenMillisec", t0);
    // Logged after the directory has been read, because openFromMemData ends by initializing the
    // encryption property.
    if (m_zipSystem->m_encryption != 0) {
        log.LogDataLong("encryption", static_cast<long>(m_zipSystem->m_encryption));
        log.LogDataLong("keyLength", static_cast<long>(m_zipSystem->m_keyLength));
    }
    return true;
}

bool ClsZip::openFromMemory(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log)
{
    // Works on its own copy of the data, so the caller may free or change the original afterwards.
    // The copy is made before clearZip, which means that empty input or a failed allocation leaves
    // the entries already open in place.
    ZIP_LOCK;
    if (n == 0) {
        log.LogError("Data length must be > 0");
        return false;
    }
    log.LogDataLong("oemCodePage", static_cast<long>(m_zipSystem->m_oemCodePage));
    m_hasZipFormatErrors = false;
    // The limit keeps the length plus 32 within 32 bits; a length of 0xFFFFFFF0 is refused and
    // reported like a failed allocation.
    unsigned char* copy = (n <= 0xFFFFFFFFu - 32) ? new (std::nothrow) unsigned char[static_cast<size_t>(n) + 32]
                                                   : nullptr;
    if (!copy) {
        log.LogError("Failed to copy zip in-memory zip image.");
        log.LogDataUint32("numBytes", n);
        return false;
    }
    std::memcpy(copy, data, n);
    // The 32 zero bytes lie behind the image and are not part of its length, which is passed on as
    // n.
    std::memset(copy + n, 0, 32);
    clearZip(true);
    m_mappedData.setDataFromMemory2(copy, n);
    // Hands the buffer to m_mappedData; nothing in this method deletes it after this point.
    m_mappedData.setOwnership2(true);
    if (!openFromMemData(pm, log))
        return false;
    if (m_zipSystem->m_encryption != 0) {
        log.LogDataLong("encryption", static_cast<long>(m_zipSystem->m_encryption));
        log.LogDataLong("keyLength", static_cast<long>(m_zipSystem->m_keyLength));
    }
    return true;
}

bool ClsZip::OpenZip(XString& path, ProgressEvent*)
{
    return runMethod("OpenZip", [&](LogBase& log) { return openZip(path, true, nullptr, log); });
}

bool ClsZip::OpenFromMemory(const DataBuffer& data)
{
    return runMethod("OpenFromMemory",
                     [&](LogBase& log) { return openFromMemory(data.getData2(), data.getSize(), nullptr, log); });
}

bool ClsZip::OpenFromByteData(const DataBuffer& data)
{
    return runMethod("OpenFromByteData",
                     [&](LogBase& log) { return openFromMemory(data.getData2(), data.getSize(), nullptr, log); });
}

// Works backward from the end of the image: the end record, then an optional ZIP64 locator and
// record, then the position, size and count of the central directory. The result is left in the
// position members for openFromMemData. Bytes that are needed after another getMemData64 call are
// first copied into local buffers, so no earlier pointer has to stay good.
bool ClsZip::getCentralDirLocations(LogBase& log)
{
    m_posEndCentralDir = m_posZip64Locator = m_posZip64EndCentralDir = 0;
    m_posCentralDir = m_numCentralDirEntries = m_szCentralDir = 0;
    const int64_t size = m_mappedData.getSize64();
    // A ZIP comment can be up to 65535 bytes long and follows the 22-byte end record, so the
    // record starts at most 65557 bytes before the end. The window of 66560 covers that; a smaller
    // archive is searched whole.
    const int64_t window = size < 66560 ? size : 66560;
    const int64_t winStart = size - window;
    DataBuffer win;
    if (window > 0) {
        const unsigned char* p = m_mappedData.getMemData64(winStart, static_cast<unsigned int>(window), log);
        if (!p || !win.append(p, static_cast<unsigned int>(window))) {
            log.LogError("Failed to read end chunk.");
            return false;
        }
    }
    int64_t found = -1;
    // An image shorter than an end record skips the search and is reported below as having none.
    if (window >= kEndSize) {
        const unsigned char* w = win.getData2();
        // Starts at the last place where a complete record fits and moves toward the front. For an
        // archive without a comment or trailing data the first test already succeeds.
        for (int64_t i = window - kEndSize; i >= 0; --i) {
            if (w[i] == 'P' && w[i + 1] == 'K' && w[i + 2] == 5 && w[i + 3] == 6) {
                found = i;
                break;
            }
        }
    }
    if (found < 0) {
        log.LogError("Failed to find end-of-central-directory-record.");
        return false;
    }
    m_posEndCentralDir = winStart + found;

    unsigned char z64[kZip64EndSize];
    bool haveZip64 = false;
    // The locator, when present, sits directly in front of the end record. The test on the
    // position keeps the read from starting before the image.
    if (m_posEndCentralDir > 40) {
        const unsigned char* loc = m_mappedData.getMemData64(m_posEndCentralDir - kZip64LocatorSize, kZip64LocatorSize, log);
        if (!loc) {
            log.LogError("Failed to check for Zip64 end-of-central-dir-locator.");
            return false;
        }
        if (get32(loc) == kSigZip64Locator) {
            log.LogInfo("Found Zip64 end-of-central-dir-locator.");
            m_posZip64Locator = m_posEndCentralDir - kZip64LocatorSize;
            uint64_t off = get64(loc + 8);
            LogNull quiet;
            // The offset is compared while still unsigned, so a huge value cannot turn negative in
            // the cast. Messages are discarded because a miss here only leads to the second
            // attempt.
            const unsigned char* rec =
                off < static_cast<uint64_t>(size)
                    ? m_mappedData.getMemData64(static_cast<int64_t>(off), kZip64EndSize, quiet)
                    : nullptr;
            // With data before the archive the recorded offset is short by
            // its length; the record then sits right before the locator.
            const int64_t before = m_posZip64Locator - kZip64EndSize;
            // With 1,000 bytes in front, a record noted at 8,020 is really at 9,020, right before
            // a locator at 9,076, and is found there since the record takes 56 bytes. The last
            // condition avoids reading the same place twice. If neither place has the signature,
            // the end record's own values are used.
            if ((!rec || get32(rec) != kSigZip64End) && before >= 0 && static_cast<uint64_t>(before) != off) {
                rec = m_mappedData.getMemData64(before, kZip64EndSize, log);
                if (rec && get32(rec) == kSigZip64End)
                    off = static_cast<uint64_t>(before);
            }
            if (rec && get32(rec) == kSigZip64End) {
                log.LogInfo("Found Zip64 end-of-central-dir-record.");
                m_posZip64EndCentralDir = static_cast<int64_t>(off);
                std::memcpy(z64, rec, kZip64EndSize);
                haveZip64 = true;
            }
        }
    }
    const unsigned char* e = m_mappedData.getMemData64(m_posEndCentralDir, kEndSize, log);
    if (!e) {
        log.LogError("Failed to read the end-of-central-dir-record.");
        return false;
    }
    unsigned char end[kEndSize];
    std::memcpy(end, e, kEndSize);

    // A value comes from the ZIP64 record only when that record exists and
    // the end record's own field holds the all-ones marker.
    auto pick = [&](bool saturated, unsigned int z64Offset, uint32_t own, const char* name64, const char* name) {
        // A count field of 0xFFFF is replaced by the 64-bit count when a ZIP64 record was found;
        // without one it stands for 65535 entries. A 64-bit value too large for a signed number is
        // capped at INT64_MAX, so it cannot appear negative to the checks that follow.
        if (haveZip64 && saturated) {
            const uint64_t v = get64(z64 + z64Offset);
            const int64_t r = v > 0x7FFFFFFFFFFFFFFFull ? INT64_MAX : static_cast<int64_t>(v);
            log.LogDataInt64(name64, r);
            return r;
        }
        log.LogDataInt64(name, own);
        return static_cast<int64_t>(own);
    };
    const uint16_t count16 = get16(end + 8);
    const uint32_t size32 = get32(end + 12);
    const uint32_t pos32 = get32(end + 16);
    m_numCentralDirEntries = pick(count16 == 0xFFFF, 32, count16, "numCentralDirEntries64", "numCentralDirEntries");
    m_szCentralDir = pick(size32 == kMax32, 40, size32, "szCentralDir64", "szCentralDir");
    m_posCentralDir = pick(pos32 == kMax32, 48, pos32, "posCentralDir64", "posCentralDir");
    // Data before the archive (a self-extractor's program, a prepended
    // script) shifts every member: the central directory ends where the
    // ZIP64 end record or the end record starts, and the difference to where
    // it is recorded is that data's length.
    m_archiveStart = 0;
    const int64_t dirEnd = haveZip64 ? m_posZip64EndCentralDir : m_posEndCentralDir;
    // Suppose the end record is at 5,300 and the directory is 300 bytes long and recorded at
    // 4,000. It must really start at 5,000, so 1,000 bytes precede the archive and the position is
    // moved by that much. Testing the size against dirEnd first keeps the subtraction from going
    // below zero. A directory recorded at or after the computed place causes no shift.
    if (m_szCentralDir >= 0 && m_posCentralDir >= 0 && m_szCentralDir <= dirEnd &&
        dirEnd - m_szCentralDir > m_posCentralDir) {
        m_archiveStart = dirEnd - m_szCentralDir - m_posCentralDir;
        log.LogInfo("The archive has data before it; member offsets count from the archive's start.");
        log.LogDataInt64("archiveStart", m_archiveStart);
        // Only the directory's position is corrected here. Offsets stored in the member headers
        // still count from m_archiveStart.
        m_posCentralDir += m_archiveStart;
    }
    const uint16_t commentLen = get16(end + 20);
    if (commentLen == 0)
        return true;
    log.LogDataLong("commentLen", commentLen);
    const unsigned char* c = m_mappedData.getMemData64(m_posEndCentralDir + kEndSize, commentLen, log);
    if (!c) {
        log.LogError("Failed to read the zip file comment.");
        return false;
    }
    m_comment.clear();
    m_comment.appendN(reinterpret_cast<const char*>(c), commentLen);
    log.LogDataSb("comment", m_comment);
    return true;
}

// Creates one entry per central directory header, in directory order, so an entry's index follows
// its place there when the container was empty before.
bool ClsZip::openFromMemData(ProgressMonitor*, LogBase& log)
{
    LogContextExitor ctx(log, "openFromMemData");
    // The image is a new one, so the result of an earlier check no longer applies.
    m_overlapsChecked = false;
    if (!getCentralDirLocations(log)) {
        log.LogError("Failed to get central dir locations.");
        return false;
    }
    const bool verbose = log.m_verbose;
    int64_t pos = m_posCentralDir;
    // The directory is read to its recorded size, as other readers read it:
    // an end record whose count disagrees neither hides members nor makes
    // them up.
    const int64_t dirEnd = m_szCentralDir > INT64_MAX - pos ? INT64_MAX : pos + m_szCentralDir;
    int64_t i = 0;
    // Runs by position, with i only counting the headers for the comparison afterwards. The end
    // was capped at INT64_MAX, so a huge recorded size cannot wrap around to a small one.
    for (; pos < dirEnd; ++i) {
        const unsigned char* p = m_mappedData.getMemData64(pos, kCentralSize, log);
        if (!p) {
            log.LogError("Failed to access Nth central directory header.");
            log.LogDataInt64("index", i);
            log.LogDataInt64("filePos", pos);
            return false;
        }
        if (p[0] != 'P' || p[1] != 'K' || p[2] != 1 || p[3] != 2) {
            log.LogError("Did not find central file header signature.");
            log.LogDataInt64("index", i);
            log.LogDataInt64("filePos", pos);
            return false;
        }
        // A header is 46 fixed bytes followed by a name, an extra field and a comment of variable
        // length. A name of 8 bytes, an extra field of 36 and no comment make 90. The result is
        // never less than the fixed part, so the loop always moves forward.
        const int64_t advance = kCentralSize + static_cast<int64_t>(get16(p + 28)) + get16(p + 30) + get16(p + 32);
        // Compared with the bytes left instead of adding to pos, which avoids overflow. It is done
        // before an entry is created, so a header cut off by the directory's end yields none.
        if (advance > dirEnd - pos) {
            log.LogError("A central directory header runs past the directory's recorded size.");
            log.LogDataInt64("index", i);
            log.LogDataInt64("filePos", pos);
            log.LogDataInt64("centralDirEnd", dirEnd);
            return false;
        }
        ZipEntryMapped* e = ZipEntryMapped::createNewMappedEntry(m_zipSystem, m_zipId, log);
        if (!e) {
            log.MemoryAllocFailed(4, sizeof(ZipEntryMapped));
            return false;
        }
        // The entry is given only the position of its header at this point. Verbose logging makes
        // it load its local file information right away.
        e->setCentralDirPosition(pos);
        if (!m_zipSystem->insertZipEntry2(e))
            return false;
        if (verbose) {
            LogContextExitor pctx(log, "preLoadEntryInfo");
            log.LogDataInt64("index", i);
            e->ensureLocalFileInfo(log);
        }
        pos += advance;
    }
    // If the end record says 3 and the directory holds 5 headers, all 5 become entries and the
    // count is corrected to 5. A mismatch is noted but does not fail the open.
    if (i != m_numCentralDirEntries) {
        log.LogInfo("The end record's entry count differs from the headers in the central directory; every header is read.");
        log.LogDataInt64("recordedCount", m_numCentralDirEntries);
        log.LogDataInt64("headersInDirectory", i);
        m_numCentralDirEntries = i;
    }
    m_zipSystem->initializeEncryptionProp(log);
    return true;
}

// ---------------------------------------------------------------------------
// finding entries

ClsZipEntry* ClsZip::entryObjectAt(int index)
{
    // The returned object is built from the container, the entry's id and its index, not from the
    // entry pointer. Null means there is no entry at that index.
    ZipEntryBase* e = m_zipSystem->zipEntryAt(index);
    if (!e)
        return nullptr;
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), static_cast<uint32_t>(index));
}

ClsZipEntry* ClsZip::FirstEntry()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FirstEntry");
    if (m_zipSystem->numZipEntries() == 0)
        return nullptr;
    return entryObjectAt(0);
}

ClsZipEntry* ClsZip::GetEntryByIndex(int index)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetEntryByIndex");
    const int n = m_zipSystem->numZipEntries();
    // The index runs over the same slots that get_NumEntries counts. Empty entries are not
    // skipped, unlike in the searches by name or pattern.
    if (index < 0 || index >= n) {
        m_log.LogError("Index out of range");
        m_log.LogDataLong("index", index);
        m_log.LogDataLong("numEntries", n);
        return nullptr;
    }
    ZipEntryBase* e = m_zipSystem->zipEntryAt(index);
    if (!e) {
        m_log.LogError("NULL entry returned.");
        return nullptr;
    }
    m_log.LogDataLong("entryType", e->getEntryType());
    m_log.LogDataUint32("entryId", e->getEntryId());
    return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), static_cast<uint32_t>(index));
}

ClsZipEntry* ClsZip::GetEntryByName(XString& name)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetEntryByName");
    StringBuffer want(name.getUtf8());
    if (want.getSize() == 0) {
        m_log.LogError("null parameter");
        return nullptr;
    }
    // Trailing slashes are ignored on both sides of the comparison, so "docs" finds a folder
    // stored as "docs/" and the other way round.
    while (want.getSize() && want.lastChar() == '/')
        want.shorten(1);
    const bool cs = m_zipSystem->m_caseSensitive;
    m_log.LogDataSb("entryToFind", want);
    m_log.LogDataLong("caseSensitive", cs ? 1 : 0);
    const int n = m_zipSystem->numZipEntries();
    StringBuffer have;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        e->_get_FileNameUtf8(have);
        while (have.getSize() && have.lastChar() == '/')
            have.shorten(1);
        if (m_verboseLogging)
            m_log.LogDataSb("checking", have);
        // The first match in container order wins, so of several entries with the same name only
        // the first can be reached this way.
        if (cs ? have.equals(want) : have.equalsIgnoreCase(want)) {
            m_log.LogInfo("Found entry and returning ZipEntry object...");
            return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), static_cast<uint32_t>(i));
        }
    }
    m_log.LogDataSb("filename", want);
    m_log.LogError("File not found in zip archive");
    return nullptr;
}

ClsZipEntry* ClsZip::GetEntryByID(unsigned int id)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "GetEntryByID");
    const int n = m_zipSystem->numZipEntries();
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        // The id is looked up by a linear search, and the index found goes into the returned
        // object along with it. An unknown id gives null without an error in the log.
        if (e && e->getEntryId() == id)
            return ClsZipEntry::createNewZipEntry(m_zipSystem, id, static_cast<uint32_t>(i));
    }
    return nullptr;
}

ClsZipEntry* ClsZip::FirstMatchingEntry(XString& pattern)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "FirstMatchingEntry");
    StringBuffer pat(pattern.getUtf8());
    if (pat.getSize() == 0) {
        m_log.LogError("null parameter");
        return nullptr;
    }
    pat.replaceCharAnsi('\\', '/');
    m_log.LogDataSb("pattern", pat);
    const int n = m_zipSystem->numZipEntries();
    StringBuffer name;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->isEmpty())
            continue;
        e->_get_FileNameUtf8(name);
        if (wildcardMatch(name.getString(), pat.getString(), false)) {
            m_log.LogDataSb("match", name);
            return ClsZipEntry::createNewZipEntry(m_zipSystem, e->getEntryId(), static_cast<uint32_t>(i));
        }
    }
    m_log.LogDataSb("pattern", pat);
    m_log.LogError("Matching file not found in zip archive.");
    return nullptr;
}

// ---------------------------------------------------------------------------
// password checks

bool ClsZip::IsPasswordProtected(XString& path)
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "IsPasswordProtected");
    // A separate object opens the file, so the archive and settings of this one are not disturbed.
    ClsZip* other = ClsZip::createNewCls();
    if (!other)
        return false;
    bool result = false;
    // The new object's container is still empty, so there is nothing to clear first. An archive
    // that cannot be opened gives false, the same answer as one without protection.
    if (other->openZip(path, false, nullptr, m_log)) {
        ZipSystem* zs = other->getZipSystem();
        const int n = zs->numZipEntries();
        for (int i = 0; i < n; ++i) {
            ZipEntryBase* e = zs->zipEntryAt(i);
            if (!e || e->isEmpty() || e->_get_IsDirectory())
                continue;
            // The first entry that is a real file decides for the whole archive; directories and
            // empty entries are passed over.
            result = e->_isPasswordProtected(m_log);
            m_log.LogDataLong("passwordProtected", result ? 1 : 0);
            break;
        }
    }
    // Released by reference count and not by delete, because its container is involved in its
    // lifetime too.
    other->decRefCount();
    return result;
}

// Works in two stages: a quick header check on the first encrypted member, then a full decode of
// one small member. An archive without encrypted members returns true for any password.
bool ClsZip::VerifyPassword()
{
    CritSecExitor lock(this);
    LogContextExitor ctx(this, "VerifyPassword");
    const int n = m_zipSystem->numZipEntries();
    m_log.LogDataLong("NumEntries", n);
    // The first encrypted member's header check turns most wrong passwords
    // away.
    bool checked = false;
    for (int i = 0; i < n && !checked; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e)
            continue;
        if (e->isEmpty()) {
            m_log.LogInfo("Skipping empty entry...");
            continue;
        }
        // Only entries that come from an opened archive have stored data to check, and the cast
        // below relies on this test.
        if (e->getEntryType() != ZipEntryBase::kMapped)
            continue;
        bool notEncrypted = true;
        bool ok = static_cast<ZipEntryMapped*>(e)->verifyPassword(notEncrypted, m_log);
        // A member that is not encrypted says nothing about the password, so its result is ignored
        // and the search goes on.
        if (notEncrypted)
            continue;
        if (!ok) {
            m_log.LogInfo("Password is NOT valid.");
            return false;
        }
        checked = true;
    }
    if (!checked)
        return true;

    // A wrong password passes that check once in 256 (traditional) or once
    // in 65536 (WinZip AES): the smallest member that can tell is decoded,
    // and its CRC-32 or authentication code decides.
    ZipEntryMapped* smallest = nullptr;
    int64_t smallestSize = 0;
    for (int i = 0; i < n; ++i) {
        ZipEntryBase* e = m_zipSystem->zipEntryAt(i);
        if (!e || e->isEmpty() || e->getEntryType() != ZipEntryBase::kMapped)
            continue;
        ZipEntryMapped* m = static_cast<ZipEntryMapped*>(e);
        if (!m->canConfirmPassword(m_log))
            continue;
        const int64_t size = m->_get_CompressedLength64();
        // Decoding the smallest candidate keeps the cost low: of 9 MB, 4 KB and 70 KB the one of 4
        // KB is chosen. Between equal sizes the first is kept.
        if (!smallest || size < smallestSize) {
            smallest = m;
            smallestSize = size;
        }
    }
    // Without a suitable member the outcome is unconfirmed, not wrong, and the header check from
    // the first stage decides.
    const ZipEntryMapped::PasswordCheck check =
        smallest ? smallest->confirmPassword(m_log) : ZipEntryMapped::kPasswordUnconfirmed;
    if (check == ZipEntryMapped::kPasswordWrong) {
        StringBuffer name;
        // smallest cannot be null here, since the result without a candidate is
        // kPasswordUnconfirmed.
        smallest->_get_FileNameUtf8(name);
        m_log.LogError("The password passes the header check but does not decode the member.");
        m_log.LogDataSb("member", name);
        m_log.LogInfo("Password is NOT valid.");
        return false;
    }
    if (check == ZipEntryMapped::kPasswordUnconfirmed)
        m_log.LogInfo("No member could be decoded to confirm the password; the header check stands.");
    m_log.LogInfo("Password is valid");
    return true;
}
