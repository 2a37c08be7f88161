// An entry whose uncompressed data is held in memory (added from bytes or
// text, or the replacement of an entry whose content was changed).
#pragma once

#include "archive/ZipEntryOwned.h"
#include "core/DataBuffer.h"

class ZipEntryData : public ZipEntryOwned {
public:
    ZipEntryData(ZipSystem* zs, uint32_t zipId);
    ~ZipEntryData() override;

    // A copy of the bytes; '\' in the name becomes '/'. Null when the name or
    // the copy cannot be stored.
    static ZipEntryData* createDataZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name,
                                                const unsigned char* data, unsigned int n, LogBase& log);
    // Takes over the buffer's bytes.
    static ZipEntryData* createDataZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name, DataBuffer& data,
                                                LogBase& log);
    // The raw deflate bytes inflated into the entry (a failed inflation keeps
    // what was produced).
    static ZipEntryData* createCompressedZipEntryUtf8(ZipSystem* zs, uint32_t zipId, const char* name,
                                                      const unsigned char* data, unsigned int n, LogBase& log);

    DataBuffer& getData() { return m_data; }

    // ---- ZipEntryBase ----
    uint32_t _get_Crc() override;
    int64_t _get_CompressedLength64() override;
    int64_t _get_UncompressedLength64() override;
    bool _inflateToBaseDir(XString& baseDir, bool discardPaths, bool unused, HashMap* failedDirs, int& count,
                           ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _inflateToOutput(Output& out, ProgressMonitor* pm, LogBase& log, bool verbose) override;
    bool _zipFileHeaderAndData(Output& out, bool& accessDenied, bool& notFound, ProgressMonitor* pm, LogBase& log,
                               bool verbose) override;

private:
    static ZipEntryData* makeNamed(ZipSystem* zs, uint32_t zipId, const char* name, LogBase& log);

    DataBuffer m_data;
};
