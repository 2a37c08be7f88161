// An entry zipped from a file on disk (read only when the archive is
// written), or a new directory entry made by the application.
#pragma once

#include "archive/ZipEntryOwned.h"

class ZipEntryFile : public ZipEntryOwned {
public:
    ZipEntryFile(ZipSystem* zs, uint8_t kind, uint32_t zipId);
    ~ZipEntryFile() override;

    // Kind 1 named name (UTF-8, unchanged) for the file or directory at path;
    // when the file cannot be examined the written flag stays clear and the
    // entry is still returned. Null when memory is exhausted.
    static ZipEntryFile* createFileZipEntryUtf8(ZipSystem* zs, uint32_t zipId, bool isDirectory, XString& name,
                                                XString& path, LogBase& log);
    // Kind 4 with the current local time and the directory attributes.
    static ZipEntryFile* createNewDirEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name, LogBase& log);

    // Reads size, attributes and the local DOS date and time of the file.
    bool setReferencedPath(XString& path, bool isDirectory, LogBase& log);
    const char* getReferencedPath() const { return m_path.getString(); }

    // ---- ZipEntryBase ----
    uint32_t _get_Crc() override;
    int64_t _get_CompressedLength64() override;
    int64_t _get_UncompressedLength64() override;
    bool _get_IsDirectory() override;
    void _get_LocalFileDateTime2(VornSysTime& out) override;
    bool utcMtime(int64_t& out) override;
    uint32_t _get_FileAttr() override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool unused, HashMap* failedDirs, int& count,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;

private:
    StringBuffer m_path;
    int64_t m_fileSize;
    // The file's own modification time, UTC.
    bool m_hasFileMtime = false;
    int64_t m_fileMtime = 0;
    uint16_t m_fileDosDate;
    uint16_t m_fileDosTime;
    uint32_t m_fileAttr;
    uint8_t m_isDirectory;
    // The CRC-32 of the data last written.
    uint32_t m_crc;
};
