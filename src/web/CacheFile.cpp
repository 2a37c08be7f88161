#include "web/CacheFile.h"

#include <cstring>
#include <new>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "io/DirAutoCreate.h"
#include "io/FileSys.h"
#include "io/MemoryData.h"
#include "io/OutputDataBuffer.h"

namespace {

uint32_t le32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void putLe32(uint32_t v, unsigned char* p)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (unsigned char)(v >> (8 * i));
}

bool writeAt(FILE* f, long pos, const void* data, size_t n)
{
    if (std::fseek(f, pos, SEEK_SET) != 0)
        return false;
    return n == 0 || std::fwrite(data, 1, n, f) == n;
}

}  // namespace

// ---- CacheFileDir ----

CacheFileDir::CacheFileDir() : m_dirSize(0), m_numEntries(0), m_slots(nullptr) {}

CacheFileDir::~CacheFileDir()
{
    delete[] m_slots;
}

bool CacheFileDir::LoadDirByFP(FILE* f)
{
    delete[] m_slots;
    m_slots = nullptr;
    m_dirSize = m_numEntries = 0;
    if (!f)
        return false;
    unsigned char head[8];
    if (std::fread(head, 1, 8, f) != 8)
        return false;
    m_dirSize = le32(head);
    uint32_t n = le32(head + 4);
    if (n == 0)
        return true;
    if (n > kMaxDirSize)
        return false;
    m_slots = new (std::nothrow) uint32_t[2 * (size_t)n];
    if (!m_slots)
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        unsigned char slot[8];
        if (std::fread(slot, 1, 8, f) != 8) {
            delete[] m_slots;
            m_slots = nullptr;
            return false;
        }
        m_slots[2 * i] = le32(slot);
        m_slots[2 * i + 1] = le32(slot + 4);
    }
    m_numEntries = n;
    return true;
}

bool CacheFileDir::LoadDir(MemoryData& data, LogBase& log)
{
    delete[] m_slots;
    m_slots = nullptr;
    m_dirSize = m_numEntries = 0;
    const unsigned char* head = data.getMemData32(0, 8, log);
    if (!head)
        return false;
    uint32_t size = le32(head);
    uint32_t n = le32(head + 4);
    if (n == 0) {
        m_dirSize = size;
        return true;
    }
    if (n > kMaxDirSize)
        return false;
    const unsigned char* p = data.getMemData32(8, 8 * n, log);
    if (!p)
        return false;
    m_slots = new (std::nothrow) uint32_t[2 * (size_t)n];
    if (!m_slots)
        return false;
    for (uint32_t i = 0; i < 2 * n; ++i)
        m_slots[i] = le32(p + 4 * i);
    m_dirSize = size;
    m_numEntries = n;
    return true;
}

uint32_t CacheFileDir::GetPosition(uint32_t i) const
{
    return i < m_numEntries ? m_slots[2 * i] : 0;
}

uint32_t CacheFileDir::GetCrc(uint32_t i) const
{
    return i < m_numEntries ? m_slots[2 * i + 1] : 0;
}

// ---- CacheFile ----

void CacheFile::buildEntry(CacheEntry& e, const StringBuffer& url, const StringBuffer& header,
                           const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                           unsigned char userFlags, const StringBuffer& eTag)
{
    e.SetDatesToCurrent(failed);
    e.SetUrl(url);
    e.SetHeader(header);
    e.SetContent(content);
    e.SetEtag(eTag);
    e.put_Rank(rank);
    e.put_Flags(flags);
    e.put_UserFlags(userFlags);
    e.put_NumFailedAttempts(failed ? 1 : 0);
}

bool CacheFile::AddNewEntry(const char* path, const StringBuffer& url, const StringBuffer& header,
                            const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                            unsigned char userFlags, const StringBuffer& eTag, LogBase& log)
{
    CacheEntry e;
    buildEntry(e, url, header, content, failed, rank, flags, userFlags, eTag);
    return AddNewEntry2(path, e, log);
}

bool CacheFile::UpdateEntry(const char* path, const StringBuffer& url, const StringBuffer& header,
                            const DataBuffer& content, bool failed, unsigned char rank, unsigned char flags,
                            unsigned char userFlags, const StringBuffer& eTag, LogBase& log)
{
    CacheEntry e;
    buildEntry(e, url, header, content, failed, rank, flags, userFlags, eTag);
    return UpdateEntry2(path, e, log);
}

bool CacheFile::UpdateEntry2(const char* path, CacheEntry& entry, LogBase& log)
{
    FileSys::deleteFileUtf8(path, nullptr);
    return AddNewEntry2(path, entry, log);
}

bool CacheFile::AddNewEntry2(const char* path, CacheEntry& entry, LogBase& log)
{
    FILE* f = std::fopen(path, "r+b");
    bool existed = f != nullptr;
    if (!f) {
        StringBuffer dir;
        if (!DirAutoCreate::ensureFileUtf8(path, dir, log))
            return false;
        f = std::fopen(path, "w+b");
        if (!f)
            return false;
    }
    CacheFileDir cfd;
    if (existed && !cfd.LoadDirByFP(f)) {
        std::fclose(f);
        return false;
    }
    DataBuffer bytes;
    {
        OutputDataBuffer out(&bytes);
        entry.SaveCacheEntry(out, log);
    }
    bool ok;
    if (cfd.get_DirSize() <= cfd.get_NumEntries()) {
        const uint32_t s = CacheFileDir::kDirSize;
        unsigned char dir[8 + 8 * CacheFileDir::kDirSize];
        std::memset(dir, 0, sizeof(dir));
        putLe32(s, dir);
        putLe32(1, dir + 4);
        putLe32(8 + 8 * s, dir + 8);
        putLe32(entry.get_UrlCrc(), dir + 12);
        ok = writeAt(f, 0, dir, sizeof(dir)) && writeAt(f, 8 + 8 * s, bytes.getData2(), bytes.getSize());
    } else {
        uint32_t n = cfd.get_NumEntries();
        ok = std::fseek(f, 0, SEEK_END) == 0;
        long end = ok ? std::ftell(f) : -1;
        ok = ok && end >= 0 && (unsigned long)end <= 0xFFFFFFFFul;
        if (ok) {
            unsigned char count[4], slot[8];
            putLe32(n + 1, count);
            putLe32((uint32_t)end, slot);
            putLe32(entry.get_UrlCrc(), slot + 4);
            ok = writeAt(f, end, bytes.getData2(), bytes.getSize()) && writeAt(f, 4, count, 4) &&
                 writeAt(f, (long)(8 + 8 * (uint64_t)n), slot, 8);
        }
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

bool CacheFile::EntryExists(const char* path, const StringBuffer& url, unsigned& offset, CacheEntrySummary& summary,
                            LogBase& log)
{
    MemoryData data;
    if (!data.setDataFromFileUtf8(path, log))
        return false;
    return entryExists2(data, url, offset, summary, log);
}

bool CacheFile::entryExists2(MemoryData& data, const StringBuffer& url, unsigned& offset,
                             CacheEntrySummary& summary, LogBase& log)
{
    CacheFileDir dir;
    if (!dir.LoadDir(data, log) || dir.get_NumEntries() == 0)
        return false;
    uint32_t crc = CacheEntry::crcOf(url.getString(), url.getSize());
    for (uint32_t i = 0; i < dir.get_NumEntries(); ++i) {
        if (dir.GetCrc(i) != crc)
            continue;
        offset = dir.GetPosition(i);
        const unsigned char* p = data.getMemData32(offset, 20, log);
        if (!p)
            return false;
        summary.etagCrc = le32(p);
        summary.contentCrc = le32(p + 4);
        summary.numFailedAttempts = p[8];
        summary.flags = p[9];
        summary.rank = p[10];
        summary.userFlags = p[11];
        std::memcpy(summary.saveDate, p + 12, 4);
        std::memcpy(summary.successDate, p + 16, 4);
        return true;
    }
    return false;
}

CacheEntry* CacheFile::LookupUrl(const char* path, const StringBuffer& url, bool& failedOnly,
                                 CacheEntrySummary& summary, LogBase& log)
{
    failedOnly = false;
    MemoryData data;
    if (!data.setDataFromFileUtf8(path, log))
        return nullptr;
    unsigned offset = 0;
    if (!entryExists2(data, url, offset, summary, log))
        return nullptr;
    if (summary.successDate[2] == 0) {
        failedOnly = true;
        return nullptr;
    }
    CacheEntry* e = CacheEntry::createNewObject();
    if (!e)
        return nullptr;
    if (!e->LoadCacheEntry(data, offset, log)) {
        delete e;
        return nullptr;
    }
    return e;
}
