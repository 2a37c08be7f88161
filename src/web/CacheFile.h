// The multi-entry cache file: a directory of up to ten (offset, URL CRC-32)
// slots followed by the entries (CacheEntry.h). Layout (little-endian): u32
// directory size S (10), u32 number of entries N, S slots of u32 entry
// offset and u32 URL CRC (slots N..S-1 zero), then the entries. A full file
// starts over with the new entry as its only one.
#pragma once

#include <cstdint>
#include <cstdio>

#include "core/VornObject.h"
#include "web/CacheEntry.h"

class LogBase;
class MemoryData;
class StringBuffer;

class CacheFileDir : public VornObject {
public:
    static constexpr uint32_t kDirSize = 10;
    // More slots than this is not a directory this format writes.
    static constexpr uint32_t kMaxDirSize = 0x10000;

    CacheFileDir();
    ~CacheFileDir() override;

    bool LoadDirByFP(FILE* f);
    bool LoadDir(MemoryData& data, LogBase& log);
    uint32_t get_DirSize() const { return m_dirSize; }
    uint32_t get_NumEntries() const { return m_numEntries; }
    // 0 for an index at or beyond the number of entries.
    uint32_t GetPosition(uint32_t i) const;
    uint32_t GetCrc(uint32_t i) const;

private:
    uint32_t m_dirSize;
    uint32_t m_numEntries;
    uint32_t* m_slots;  // offset, CRC pairs
};

class CacheFile {
public:
    static bool AddNewEntry(const char* path, const StringBuffer& url, const StringBuffer& header,
                            const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                            unsigned char userFlags, const StringBuffer& eTag, LogBase& log);
    // The file afterwards holds this one entry.
    static bool UpdateEntry(const char* path, const StringBuffer& url, const StringBuffer& header,
                            const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                            unsigned char userFlags, const StringBuffer& eTag, LogBase& log);
    static bool UpdateEntry2(const char* path, CacheEntry& entry, LogBase& log);
    static bool AddNewEntry2(const char* path, CacheEntry& entry, LogBase& log);
    static bool EntryExists(const char* path, const StringBuffer& url, unsigned& offset, CacheEntrySummary& summary,
                            LogBase& log);
    // Entries are matched by the URL's CRC-32 only.
    static bool entryExists2(MemoryData& data, const StringBuffer& url, unsigned& offset,
                             CacheEntrySummary& summary, LogBase& log);
    // A new entry for the caller, or null; failedOnly tells a URL recorded
    // only as a failed attempt.
    static CacheEntry* LookupUrl(const char* path, const StringBuffer& url, bool& failedOnly,
                                 CacheEntrySummary& summary, LogBase& log);

private:
    static void buildEntry(CacheEntry& e, const StringBuffer& url, const StringBuffer& header,
                           const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                           unsigned char userFlags, const StringBuffer& eTag);
};
