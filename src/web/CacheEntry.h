// One entry of a multi-entry cache file: URL, response header, content, save
// and success dates, counters and CRC-32 check values.
//
// Entry layout (little-endian): u32 ETag CRC, u32 content CRC, the bytes
// NumFailedAttempts, Flags, Rank, UserFlags, the save date and the success
// date (4 bytes each: year - 2000, month, day, hour GMT), u32 U = URL length
// + 1, u32 C = stored header length, u32 D = stored content length, the URL
// and a zero byte, the header plus a zero byte in the headed bzip2 form, and
// the content (headed bzip2 when Flags has kFlagCompressed).
#pragma once

#include <cstdint>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/VornObject.h"

class LogBase;
class MemoryData;
class Output;
class ProgressMonitor;

// The fixed part of an entry as a file holds it.
struct CacheEntrySummary {
    uint32_t etagCrc = 0;
    unsigned char saveDate[4] = {0, 0, 0, 0};
    unsigned char successDate[4] = {0, 0, 0, 0};
    unsigned char numFailedAttempts = 0;
    unsigned char flags = 0;
    unsigned char rank = 0;
    unsigned char userFlags = 0;
    uint32_t contentCrc = 0;
};

class CacheEntry : public VornObject {
public:
    static constexpr unsigned char kFlagCompressed = 2;
    // Bytes before the URL.
    static constexpr unsigned kFixedSize = 32;

    CacheEntry();
    ~CacheEntry() override;
    static CacheEntry* createNewObject();

    void SetUrl(const StringBuffer& url);
    // Only the ETag's check value is kept.
    void SetEtag(const StringBuffer& eTag);
    void SetContent(const DataBuffer& content);
    void SetHeader(const StringBuffer& header);
    // Save date (and success date unless failed) from the current GMT time.
    void SetDatesToCurrent(bool failed);

    unsigned char get_Rank() const { return m_rank; }
    void put_Rank(unsigned char v) { m_rank = v; }
    unsigned char get_Flags() const { return m_flags; }
    void put_Flags(unsigned char v) { m_flags = v; }
    unsigned char get_UserFlags() const { return m_userFlags; }
    void put_UserFlags(unsigned char v) { m_userFlags = v; }
    unsigned char get_NumFailedAttempts() const { return m_numFailedAttempts; }
    void put_NumFailedAttempts(unsigned char v) { m_numFailedAttempts = v; }
    void incrementNumFailedAttempts() { ++m_numFailedAttempts; }
    uint32_t get_UrlCrc() const { return m_urlCrc; }
    uint32_t get_EtagCrc() const { return m_etagCrc; }
    uint32_t get_ContentCrc() const { return m_contentCrc; }
    const unsigned char* saveDate() const { return m_saveDate; }
    const unsigned char* successDate() const { return m_successDate; }
    // A success was recorded (the success date's day is set).
    bool IsAvailable() const { return m_successDate[2] != 0; }

    void get_Header(StringBuffer& out) const { out.setString(m_header); }
    void get_Url(StringBuffer& out) const { out.setString(m_url); }
    void get_ContentAsString(StringBuffer& out) const;
    void get_Content(DataBuffer& out) const;
    const char* GetUrl() const { return m_url.getString(); }
    StringBuffer& getHeaderSb() { return m_header; }
    StringBuffer& getUrlSb() { return m_url; }
    DataBuffer& getContentDb() { return m_content; }

    bool sendContentToOutput(Output& out, ProgressMonitor* pm, LogBase& log);
    bool SaveCacheEntry(Output& out, LogBase& log);
    bool LoadCacheEntry(MemoryData& data, unsigned offset, LogBase& log);

    static uint32_t crcOf(const void* data, unsigned n);

private:
    uint32_t m_urlCrc;
    uint32_t m_etagCrc;
    StringBuffer m_url;
    StringBuffer m_header;
    DataBuffer m_content;
    unsigned char m_saveDate[4];
    unsigned char m_successDate[4];
    unsigned char m_numFailedAttempts;
    unsigned char m_flags;
    unsigned char m_rank;
    unsigned char m_userFlags;
    uint32_t m_contentCrc;
};
