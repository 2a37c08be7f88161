// File selections of one local directory for the transfer and cache code:
// the files matching ';'-separated MustMatch patterns and none of the
// MustNotMatch ones, the subdirectories, the size of a whole tree, and a list
// of collected entries (disk path plus archive path).
#pragma once

#include <cstdint>

#include "core/ExtPtrArray.h"
#include "core/VornObject.h"
#include "core/XString.h"

class ClsStringArray;
class DataBuffer;
class ExtPtrArraySb;
class LogBase;
class ProgressEvent;
class _vnFileObject;

class _vnFileList : public VornObject {
public:
    _vnFileList();
    ~_vnFileList() override;

    _vnFileList(const _vnFileList&) = delete;
    _vnFileList& operator=(const _vnFileList&) = delete;

    // ---- properties ----
    void get_AppendFromDir(XString& out) { out.copyFromX(m_appendFromDir); }
    void put_AppendFromDir(XString& dir) { m_appendFromDir.copyFromX(dir); }
    void put_AppendFromDirUtf8(const char* dir);
    void get_MustMatch(XString& out) { out.copyFromX(m_mustMatch); }
    void put_MustMatch(XString& s) { m_mustMatch.copyFromX(s); }
    void get_MustNotMatch(XString& out) { out.copyFromX(m_mustNotMatch); }
    void put_MustNotMatch(XString& s) { m_mustNotMatch.copyFromX(s); }
    int get_Count() const { return m_entries.getSize(); }

    // ---- listings: a new array (Unique on, sorted), owned by the caller
    // and released with deleteSelf; empty when the directory cannot be
    // read, null only when the array cannot be made ----
    ClsStringArray* getFilesInDirectory_2(XString& pattern, LogBase& log);
    ClsStringArray* getDirsInDirectory_2(XString& pattern, LogBase& log);

    // Counts the files and (when recursing) directories below rootDir and
    // sums the sizes of the files whose names pass the two lists. With a
    // progress event and a heartbeat the application's AbortCheck is asked
    // at most every heartbeatMs; an abort ends the call with false and
    // aborted set. Unreadable directories are passed over.
    static bool treeSize(XString& rootDir, bool recurse, ExtPtrArraySb& mustMatch,
                         ExtPtrArraySb& mustNotMatch, long long& totalBytes, unsigned int& numFiles,
                         unsigned int& numDirs, ProgressEvent* progress, unsigned int heartbeatMs,
                         bool& aborted, LogBase& log);

    // ---- collecting entries ----
    void parseFilePattern(XString& pattern, bool wantRelative, XString& baseDir, XString& relativeDir,
                          XString& filePart, XString& fullPath, bool& isDirectory, bool& isExistingFile,
                          LogBase& log);
    bool appendFile(XString& fileOrDirName, LogBase& log);
    bool appendDirEntry(XString& path, LogBase& log);
    int appendFilesEx_2(XString& pattern, bool recurse, bool saveExtraPath, bool archiveOnly,
                        bool includeHidden, bool includeSystem, LogBase& log);
    int appendFiles_2(XString& pattern, bool recurse, LogBase& log);

    // ---- per-entry accessors (false when the index is out of range) ----
    bool get_ArchivePath(int i, XString& out);
    bool put_ArchivePath(int i, XString& value);
    bool get_DiskPath(int i, XString& out);
    bool get_IsOnDisk(int i);
    // True for every directory entry, however it was added.
    bool get_IsDirectory(int i);
    // Appends the entry's bytes.
    bool get_Data(int i, DataBuffer& out);
    // Case-sensitive replacement in every ArchivePath.
    bool stringReplace(XString& from, XString& to);

private:
    _vnFileObject* entryAt(int i) const;
    // Adds an entry; false only when it cannot be allocated.
    bool addEntry(XString& diskPath, XString& archivePath, bool isDirectory, bool explicitEntry);
    // The ';'-separated property as a pattern list.
    static void splitPatterns(XString& prop, ExtPtrArraySb& out);

    XString m_appendFromDir;
    ExtPtrArray m_entries;
    XString m_mustMatch;
    XString m_mustNotMatch;
};
