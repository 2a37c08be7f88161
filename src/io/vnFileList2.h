// Breadth-first walk of a local directory tree that collects the matching
// files (and, when recursing or asked for, directories) into a list, which is
// then read with a cursor. Entries are "r" (regular file) or "d" (directory)
// followed by the full path. Symbolic links are neither listed nor followed.
#pragma once

#include "core/ExtPtrArraySb.h"
#include "core/XString.h"

class ExtPtrArrayXs;
class LogBase;
class ProgressMonitor;

class _vnFileList2 {
public:
    _vnFileList2();
    virtual ~_vnFileList2();

    _vnFileList2(const _vnFileList2&) = delete;
    _vnFileList2& operator=(const _vnFileList2&) = delete;

    // ---- walk options ----
    void put_Recurse(bool b) { m_recurse = b; }
    // Kept for callers; no attribute of this kind exists on this platform.
    void put_ArchiveOnly(bool b) { m_archiveOnly = b; }
    void put_IncludeHidden(bool b) { m_includeHidden = b; }
    void put_IncludeSystem(bool b) { m_includeSystem = b; }
    void setPattern(XString& pattern);
    void setPatternUtf8(const char* pattern);
    void setBaseDir(XString& dir);
    // The base directory itself is opened without following a link, for a
    // directory that an earlier listing found (subdirectories always are).
    void put_NoFollowBase(bool b) { m_noFollowBase = b; }
    // Entries the walk passes over because they are neither files nor
    // directories (links, FIFOs, devices, sockets) and that the filters
    // would have taken are collected by full path (off by default).
    void put_CollectLeftOut(bool b) { m_collectLeftOut = b; }
    // With CollectLeftOut, a subdirectory that cannot be listed is collected
    // there too (neither listed nor entered) instead of failing the walk.
    void put_PassOverUnreadable(bool b) { m_passOverUnreadable = b; }
    ExtPtrArraySb& leftOut() { return m_leftOut; }

    // Walks the base directory and appends its hits (they accumulate across
    // calls). A file must match the pattern ("*.*" when empty, only '*' is a
    // wildcard, case ignored), one of mustMatch when that is not empty and
    // none of mustNotMatch; directories are not matched. A directory whose
    // final name equals one of excludedDirs (case ignored) is not read. False
    // when a directory cannot be opened; the hits found so far stay. The
    // limit and the monitor are not used.
    bool addFiles(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ExtPtrArrayXs& excludedDirs,
                  ProgressMonitor* pm, LogBase& log);
    bool addFilesMax(int max, ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch,
                     ExtPtrArrayXs& excludedDirs, ProgressMonitor* pm, LogBase& log);

    // ---- cursor ----
    void reset() { m_cursor = 0; }
    bool hasMoreFiles() const { return m_cursor < m_entries.getSize(); }
    bool advanceFileListPosition();
    int getNumFiles() const { return m_entries.getSize(); }
    void clearFileList();

    // ---- the entry at the cursor ----
    bool isDirectory() const;
    // Empty when there is no entry.
    void getFullFilenameUtf8(XString& out) const;
    void getFilenameUtf8(XString& out) const;
    // The path below the base directory; the full path without a base
    // directory of the caller's.
    void getRelativeFilenameUtf8(XString& out);
    // 0 when the size cannot be read.
    long long getFileSize64() const;

    // ---- one directory at a time ----
    // Full paths of the files directly in dir, sorted ascending by bytes.
    static bool getFilesInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& mustMatch,
                                    ExtPtrArraySb& mustNotMatch, ExtPtrArraySb& out, LogBase& log);
    // The same, with the entries that are neither files nor directories
    // (links, FIFOs, devices, sockets) that the patterns take, by full path
    // in directory order, appended to leftOut.
    static bool getFilesInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& mustMatch,
                                    ExtPtrArraySb& mustNotMatch, ExtPtrArraySb& out, ExtPtrArraySb& leftOut,
                                    LogBase& log);
    // Full paths of the subdirectories of dir (never "." or ".."), sorted;
    // the pattern does not apply to directories.
    static bool getDirsInDirectory(XString& dir, XString& pattern, ExtPtrArraySb& out, LogBase& log);

    // ---- bulk deletions (FileSys forwards its deleteTreeUtf8 and
    // deleteMatchingUtf8 here); both report through the log only ----
    // Deletes dir with everything below it that is a file or directory.
    static void deleteTreeUtf8(const char* dir, LogBase& log);
    // Deletes one file, every file directly in a directory, or the files of
    // a directory matching the '*' pattern of the final name part.
    static void deleteMatchingUtf8(const char* pathOrPattern, bool unused, LogBase& log);

    // Collect directories only (set directly by the users of the list).
    bool m_dirsOnly;

private:
    bool walk(ExtPtrArraySb& mustMatch, ExtPtrArraySb& mustNotMatch, ExtPtrArrayXs& excludedDirs,
              LogBase& log);
    bool appendEntry(char type, const StringBuffer& fullPath, LogBase& log);
    // The path of the entry at the cursor (after its type letter), or null.
    const char* currentPath() const;

    bool m_baseDirSet;
    bool m_recurse;
    bool m_archiveOnly;
    bool m_includeHidden;
    bool m_includeSystem;
    bool m_noFollowBase;
    bool m_collectLeftOut;
    bool m_passOverUnreadable;
    ExtPtrArraySb m_leftOut;
    XString m_pattern;
    XString m_baseDir;
    ExtPtrArraySb m_entries;
    int m_cursor;
};
