// The entry container of one archive in memory: the ordered entries (which
// it owns), the Zip objects whose mapped archives the entries read from (one
// reference each, the owning Zip object first), and the settings every
// entry of the archive shares. Each operation holds the container's lock;
// entry objects reach entries by (container, entry id, index hint).
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/ExtPtrArrayRc.h"
#include "core/HashMap.h"
#include "core/RefCountedObject.h"
#include "core/StringBuffer.h"
#include "core/XString.h"

class ClsZip;
class LogBase;
class MemoryData;
class ZipEntryBase;
class _vnWorkGroup;
struct ZipDeflated;

class ZipSystem : public RefCountedObject {
public:
    ZipSystem();
    ~ZipSystem() override;

    ZipSystem(const ZipSystem&) = delete;
    ZipSystem& operator=(const ZipSystem&) = delete;

    // One reference, owned by the caller; null when memory is exhausted.
    static ZipSystem* createNewZipSystem();

    // ---- entries ----
    int numZipEntries();
    // Null out of range or for an entry whose tag is wrong.
    ZipEntryBase* zipEntryAt(int index);
    // Appends; a failed append deletes the entry.
    bool insertZipEntry2(ZipEntryBase* entry);
    // The entry with the id (the hinted index is tried first and corrected).
    ZipEntryBase* getZipEntry2(uint32_t entryId, uint32_t& indexHint);
    bool removeZipEntry2(uint32_t entryId, uint32_t indexHint);
    // New takes old's identity and place; the caller deletes old.
    bool replaceEntry(ZipEntryBase* oldEntry, ZipEntryBase* newEntry);
    // The next non-empty entry after the one with the id.
    bool getNextEntry(uint32_t entryId, uint32_t indexHint, uint32_t& nextId, uint32_t& nextIndex);
    bool getNextEntry2(int index, uint32_t& nextId, uint32_t& nextIndex);
    void clearEntries();
    // Every entry deleted, every Zip object appended into the container
    // released.
    void newZip();

    // ---- the archives entries read from ----
    // Adds a reference unless the object is listed already.
    void addZip(ClsZip* zip);
    // Drops it from the list (releasing the list's reference).
    void checkRemove(ClsZip* zip);
    // True when zip is the first listed, the object the container was made for.
    bool isOwner(ClsZip* zip);
    ClsZip* getZip(uint32_t zipId);
    MemoryData* getMappedZipMemory(uint32_t zipId);
    // False (with a log entry) when the stored bytes of two members read
    // from the same archive overlap: the way small archives are made to
    // unpack to enormous sizes. zipId 0 checks every archive listed.
    bool membersDisjoint(uint32_t zipId, LogBase& log);

    // ---- no-compress extensions: trimmed, without '.', lower case ----
    static void normalizeExtension(const char* ext, StringBuffer& out);
    bool isNoCompressExtension(const char* ext);
    void addNoCompressExtension(const char* ext);
    void removeNoCompressExtension(const char* ext);

    // The mode from the first entry that is not a directory: 4 WinZip AES,
    // 5 traditional encryption, otherwise 0.
    void initializeEncryptionProp(LogBase& log);

    // ---- settings shared by the entries ----
    bool m_ignoreAccessDenied;
    bool m_caseSensitive;
    bool m_overwriteExisting;
    bool m_clearArchiveAttribute;
    bool m_discardPaths;
    bool m_zipx;
    bool m_textFlag;
    bool m_clearReadOnlyAttr;
    // 0 none, 1-3 the product modes (nothing encrypted), 4 WinZip AES, 5
    // traditional.
    uint32_t m_encryption;
    uint32_t m_keyLength;
    uint32_t m_oemCodePage;
    uint32_t m_compressionLevel;
    XString m_decryptPassword;
    XString m_encryptPassword;
    StringBuffer m_tempDir;
    StringBuffer m_pathPrefix;
    StringBuffer m_zipxDefaultAlg;

    // ---- while the entries are being written ----
    // The threads of the write, and the data of the entry being written
    // when it was deflated ahead; null otherwise.
    _vnWorkGroup* m_writeGroup = nullptr;
    const ZipDeflated* m_deflatedAhead = nullptr;

private:
    int indexOfId(uint32_t entryId, uint32_t hint, bool skipEmpty);

    ExtPtrArrayRc m_zips;
    ExtPtrArray m_entries;
    HashMap m_noCompress;
};
