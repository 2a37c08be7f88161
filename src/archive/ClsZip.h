// The ZIP implementation object: one archive as an ordered list of entries
// in an entry container, the bytes of the archive it last opened (a file
// read on demand, or a copy of a memory block), the archive's settings and
// the lists that steer adding files. Opening finds the end records and turns
// the central directory into entries; adding makes entries from files,
// directories, bytes and other archives; writing streams every entry, the
// central directory and the end records (ZIP64 when needed) to a file, to
// memory or onto an existing archive; unzipping extracts the entries below a
// directory, never outside it.
#pragma once

#include <cstdint>

#include "core/ExtPtrArrayXs.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "frame/ClsBase.h"
#include "io/MemoryData.h"

class ClsStringArray;
class ClsZipEntry;
class DataBuffer;
class HashMap;
class Output;
class ProgressEvent;
class ProgressMonitor;
class ProgressMonitorPtr;
class ZipEntryBase;
class ZipSystem;

class ClsZip : public ClsBase {
public:
    ClsZip();
    ~ClsZip() override;

    ClsZip(const ClsZip&) = delete;
    ClsZip& operator=(const ClsZip&) = delete;

    // A new object with its own container, one reference owned by the
    // caller; null when memory is exhausted.
    static ClsZip* createNewCls();

    // The container holds a reference to its owning Zip object: when only
    // that one and the caller's are left, releasing the caller's drops the
    // container's first, so that the pair does not keep itself alive.
    int decRefCount() override;

    // ---- properties ----
    void get_FileName(XString& out);
    void put_FileName(XString& v);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    void get_TempDir(XString& out);
    void put_TempDir(XString& v);
    void get_PathPrefix(XString& out);
    void put_PathPrefix(XString& v);
    void get_AppendFromDir(XString& out);
    void put_AppendFromDir(XString& v);
    bool get_DiscardPaths();
    void put_DiscardPaths(bool v);
    bool get_OverwriteExisting();
    void put_OverwriteExisting(bool v);
    bool get_ClearReadOnlyAttr();
    void put_ClearReadOnlyAttr(bool v);
    bool get_ClearArchiveAttribute();
    void put_ClearArchiveAttribute(bool v);
    bool get_IgnoreAccessDenied();
    void put_IgnoreAccessDenied(bool v);
    bool get_CaseSensitive();
    void put_CaseSensitive(bool v);
    bool get_TextFlag();
    void put_TextFlag(bool v);
    int get_OemCodePage();
    void put_OemCodePage(int v);
    int get_Encryption();
    void put_Encryption(int v);
    int get_EncryptKeyLength();
    void put_EncryptKeyLength(int v);
    bool get_PasswordProtect();
    void put_PasswordProtect(bool v);
    void get_EncryptPassword(XString& out);
    void put_EncryptPassword(XString& v);
    void get_DecryptPassword(XString& out);
    void put_DecryptPassword(XString& v);
    bool get_Zipx();
    void put_Zipx(bool v);
    void get_ZipxDefaultAlg(XString& out);
    void put_ZipxDefaultAlg(XString& v);
    int get_NumEntries();
    int get_FileCount();
    bool get_HasZipFormatErrors();

    // ---- state and opening ----
    bool NewZip(XString& path);
    bool CloseZip();
    bool OpenZip(XString& path, ProgressEvent* progress);
    bool OpenFromMemory(const DataBuffer& data);
    bool OpenFromByteData(const DataBuffer& data);
    ClsZipEntry* FirstEntry();
    ClsZipEntry* GetEntryByIndex(int index);
    ClsZipEntry* GetEntryByName(XString& name);
    ClsZipEntry* GetEntryByID(unsigned int id);
    ClsZipEntry* FirstMatchingEntry(XString& pattern);
    bool IsPasswordProtected(XString& path);
    bool VerifyPassword();
    void SetPassword(XString& password);

    // ---- adding entries ----
    bool AppendFiles(XString& pattern, bool recurse, ProgressEvent* progress);
    bool AppendFilesEx(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                       bool includeSystem, ProgressEvent* progress);
    bool AppendMultiple(ClsStringArray& patterns, bool recurse, ProgressEvent* progress);
    bool AppendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress);
    ClsZipEntry* AppendData(XString& name, const DataBuffer& data);
    ClsZipEntry* AppendString(XString& name, XString& text);
    ClsZipEntry* AppendString2(XString& name, XString& text, XString& charset);
    ClsZipEntry* AppendCompressed(XString& name, const DataBuffer& data);
    ClsZipEntry* AppendBase64(XString& name, XString& data);
    ClsZipEntry* AppendHex(XString& name, XString& data);
    ClsZipEntry* AppendNew(XString& name);
    ClsZipEntry* InsertNew(XString& name, int beforeIndex);
    ClsZipEntry* AppendNewDir(XString& name);
    bool AppendZip(XString& path);
    bool DeleteEntry(ClsZipEntry& entry);
    void SetExclusions(ClsStringArray& patterns);
    ClsStringArray* GetExclusions();
    void ExcludeDir(XString& name);
    void AddNoCompressExtension(XString& ext);
    void RemoveNoCompressExtension(XString& ext);
    bool IsNoCompressExtension(XString& ext);
    void SetCompressionLevel(int level);

    // ---- writing ----
    bool WriteZip(ProgressEvent* progress);
    bool WriteZipAndClose(ProgressEvent* progress);
    bool WriteToMemory(DataBuffer& out, ProgressEvent* progress);
    bool QuickAppend(XString& path, ProgressEvent* progress);

    // ---- unzipping ----
    int Unzip(XString& dir, ProgressEvent* progress);
    int UnzipInto(XString& dir, ProgressEvent* progress);
    int UnzipNewer(XString& dir, ProgressEvent* progress);
    int UnzipMatching(XString& dir, XString& pattern, bool verbose, ProgressEvent* progress);
    int UnzipMatchingInto(XString& dir, XString& pattern, bool verbose, ProgressEvent* progress);
    bool Extract(XString& dir, ProgressEvent* progress);
    bool ExtractInto(XString& dir, ProgressEvent* progress);
    bool ExtractNewer(XString& dir, ProgressEvent* progress);
    bool ExtractMatching(XString& dir, XString& pattern, ProgressEvent* progress);
    bool ExtractMatchingInto(XString& dir, XString& pattern, ProgressEvent* progress);
    bool ExtractOne(ClsZipEntry& entry, XString& dir, ProgressEvent* progress);
    bool GetDirectoryAsXML(XString& out);

    // ---- internal ----
    uint32_t get_ZipId() const { return m_zipId; }
    MemoryData& getMappedData() { return m_mappedData; }
    ZipSystem* getZipSystem() { return m_zipSystem; }
    // False for an object that only serves its members in another object's
    // container (AppendZip).
    bool ownsContainer() const { return m_ownsContainer; }
    // Switches to another container (appending an archive into it); this
    // object then only serves the bytes of its members there.
    void useZipSystem(ZipSystem* zs);
    bool openZip(XString& path, bool clearFirst, ProgressMonitor* pm, LogBase& log);
    bool openFromMemory(const unsigned char* data, unsigned int n, ProgressMonitor* pm, LogBase& log);
    bool newZip(XString& path, LogBase& log);
    void clearZip(bool emptyContainer);
    bool writeZip(ProgressEvent* progress, LogBase& log);
    bool writeToMemory(DataBuffer& out, ProgressEvent* progress, LogBase& log);
    // The common writer: entries, central directory and (unless left out)
    // the end records, from the output's position on.
    bool writeZipToOutput(Output& out, bool leaveOutEndRecords, int64_t& dirStart, int64_t& dirSize,
                          int64_t& dirCount, ProgressEvent* progress, LogBase& log);
    // A data entry holding a copy of the bytes; null with "No filename was
    // provided" for an empty name.
    ClsZipEntry* appendData2(const char* method, XString& name, const unsigned char* data, unsigned int n,
                             LogBase& log);
    // The end records and the central directory of the opened archive, for
    // appending onto it.
    bool getCentralDir(DataBuffer& out, LogBase& log);
    bool getEndCentralDir(DataBuffer& out, LogBase& log);
    bool getZip64Locator(DataBuffer& out, LogBase& log);
    bool getZip64EndCentralDir(DataBuffer& out, LogBase& log);
    int64_t getCentralDirPosition() const { return m_posCentralDir; }

private:
    bool openFromMemData(ProgressMonitor* pm, LogBase& log);
    bool getCentralDirLocations(LogBase& log);
    ClsZipEntry* entryObjectAt(int index);
    // Adding from disk.
    struct FilePattern;
    void parseFilePattern(XString& pattern, bool saveExtraPath, FilePattern& fp, LogBase& log);
    bool appendFilesEx3(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly, bool includeHidden,
                        bool includeSystem, ProgressEvent* progress, int& count, LogBase& log);
    bool appendOneFileOrDir(XString& path, bool saveExtraPath, ProgressEvent* progress, LogBase& log);
    bool appendOneFile(XString& entryName, XString& fullPath, ProgressEvent* progress, LogBase& log);
    bool exclude2(XString& relPath, LogBase& log);
    ClsZipEntry* appendDeflated(const char* method, XString& name, DataBuffer& deflated, LogBase& log);
    // Writing.
    int64_t getSumOfSizesForZipProgress64();
    bool determineWriteTemp(bool& useTemp, XString& tempPath, LogBase& log);
    bool moveFromTempPathToTarget(XString& tempPath, XString& target, LogBase& log);
    bool quickAppend(XString& path, ProgressEvent* progress, LogBase& log);
    // Unzipping.
    int unzipCommon(const char* method, XString& dir, XString* pattern, bool onlyNewer, bool dropDirs,
                    ProgressEvent* progress, bool& ok);
    bool unzipFromBaseDir(XString& dir, XString* pattern, bool onlyNewer, bool dropDirs, ProgressMonitorPtr& pmp,
                          ProgressEvent* progress, int& count, LogBase& log);
    // Members whose stored bytes overlap another's (the way small archives
    // are made to unpack to huge sizes) are refused before extraction.
    bool checkOverlaps(LogBase& log);

public:
    // The same for the members read from this archive, before any of their
    // data is read; an archive found sound is not checked again until it
    // is reopened.
    bool memberDataSound(ZipSystem& zs, LogBase& log);
    // Bytes before the archive in the opened data (where the end record says
    // the central directory is, against where it is found).
    int64_t getArchiveStart() const { return m_archiveStart; }

private:
    int64_t m_archiveStart;
    bool m_overlapsChecked;

    int64_t m_posEndCentralDir;
    int64_t m_posZip64Locator;
    int64_t m_posZip64EndCentralDir;
    int64_t m_posCentralDir;
    int64_t m_numCentralDirEntries;
    int64_t m_szCentralDir;
    StringBuffer m_comment;
    bool m_hasZipFormatErrors;
    ExtPtrArrayXs m_exclusions;
    ExtPtrArrayXs m_excludedDirs;
    XString m_fileName;
    XString m_openedPath;
    StringBuffer m_appendFromDir;
    ZipSystem* m_zipSystem;
    // False once the object serves another object's container (AppendZip).
    bool m_ownsContainer;
    uint32_t m_zipId;
    MemoryData m_mappedData;
};
