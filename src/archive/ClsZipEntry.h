// The ZipEntry implementation object: one member of an archive, reached
// through the archive's entry container by the entry's id (with the index as
// a hint) at the start of every call, so that the object outlives the entry
// harmlessly: once the entry is gone every call returns its empty or failure
// value. Replacing the content makes a new in-memory entry that takes the
// old one's id and place.
#pragma once

#include <cstdint>

#include "core/XString.h"
#include "frame/ClsBase.h"

class ClsDateTime;
class DataBuffer;
class ProgressEvent;
class ProgressMonitor;
class VornSysTime;
class ZipEntryBase;
class ZipSystem;

class ClsZipEntry : public ClsBase {
public:
    ClsZipEntry();
    ~ClsZipEntry() override;

    ClsZipEntry(const ClsZipEntry&) = delete;
    ClsZipEntry& operator=(const ClsZipEntry&) = delete;

    // An empty object (no container); null when memory is exhausted.
    static ClsZipEntry* createNewCls();
    // An object for the entry with the id in the container (null for a null
    // container or when memory is exhausted).
    static ClsZipEntry* createNewZipEntry(ZipSystem* zs, uint32_t entryId, uint32_t indexHint);

    // ---- properties ----
    void get_FileName(XString& out);
    void put_FileName(XString& v);
    void get_FileNameHex(XString& out);
    void get_Comment(XString& out);
    void put_Comment(XString& v);
    unsigned long get_UncompressedLength();
    int64_t get_UncompressedLength64();
    void get_UncompressedLengthStr(XString& out);
    unsigned long get_CompressedLength();
    int64_t get_CompressedLength64();
    void get_CompressedLengthStr(XString& out);
    int get_CompressionLevel();
    void put_CompressionLevel(int v);
    int get_CompressionMethod();
    void put_CompressionMethod(int v);
    unsigned long get_Crc();
    bool get_IsDirectory();
    bool get_TextFlag();
    void put_TextFlag(bool v);
    int get_EntryType();
    unsigned long get_EntryID();
    void get_FileDateTime(VornSysTime& out);
    void put_FileDateTime(VornSysTime& v);
    void get_FileDateTimeStr(XString& out);
    void put_FileDateTimeStr(XString& v);

    // ---- methods ----
    ClsZipEntry* NextEntry();
    ClsZipEntry* NextMatchingEntry(XString& pattern);
    bool Inflate(DataBuffer& out, ProgressEvent* progress);
    bool Extract(XString& dir, ProgressEvent* progress);
    bool ExtractInto(XString& dir, ProgressEvent* progress);
    bool UnzipToString(int lineEnding, XString& charset, XString& out, ProgressEvent* progress);
    bool Copy(DataBuffer& out);
    bool CopyToBase64(XString& out);
    bool CopyToHex(XString& out);
    bool ReplaceData(const DataBuffer& data);
    bool ReplaceString(XString& text, XString& charset);
    bool AppendData(const DataBuffer& data, ProgressEvent* progress);
    bool AppendString(XString& text, XString& charset, ProgressEvent* progress);
    ClsDateTime* GetDt();
    void SetDt(ClsDateTime& dt);

    // ---- internal ----
    // The Zip object's extract-one-entry road.
    bool extract(bool discardPaths, XString& dir, ProgressMonitor* pm, LogBase& log);
    bool inflate(DataBuffer& out, ProgressMonitor* pm, LogBase& log);
    ZipSystem* getZipSystem() const { return m_zipSystem; }
    uint32_t getEntryIdRaw() const { return m_entryId; }

private:
    // The entry, or null when it has gone; the hint is corrected.
    ZipEntryBase* lookupEntry();
    bool getCompressedData(const char* method, DataBuffer& out, LogBase& log);
    bool replaceData(DataBuffer& data, bool take, LogBase& log);
    bool convertText(XString& text, XString& charset, DataBuffer& out, LogBase& log);
    bool extractMethod(const char* method, bool discardPaths, XString& dir, ProgressEvent* progress);

    uint32_t m_entryId;
    uint32_t m_indexHint;
    ZipSystem* m_zipSystem;
};
