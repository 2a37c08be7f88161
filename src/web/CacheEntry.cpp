#include "web/CacheEntry.h"

#include <cstring>
#include <new>

#include "compress/VornBzip2.h"
#include "compress/ZipCRC.h"
#include "frame/LogBase.h"
#include "io/MemoryData.h"
#include "io/Output.h"
#include "io/VornSysTime.h"

namespace {

uint32_t le32(const unsigned char* p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool containsNoCase(const char* text, const char* what)
{
    size_t n = std::strlen(what);
    for (const char* p = text; *p; ++p) {
        if (strncasecmp(p, what, n) == 0)
            return true;
    }
    return false;
}

}  // namespace

CacheEntry::CacheEntry()
    : m_urlCrc(0), m_etagCrc(0), m_numFailedAttempts(0), m_flags(0), m_rank(0), m_userFlags(0), m_contentCrc(0)
{
    std::memset(m_saveDate, 0, 4);
    std::memset(m_successDate, 0, 4);
}

CacheEntry::~CacheEntry() {}

CacheEntry* CacheEntry::createNewObject()
{
    return new (std::nothrow) CacheEntry();
}

uint32_t CacheEntry::crcOf(const void* data, unsigned n)
{
    return n ? ZipCRC::getCRC(static_cast<const unsigned char*>(data), n, nullptr) : 0;
}

void CacheEntry::SetUrl(const StringBuffer& url)
{
    m_url.setString(url);
    m_urlCrc = crcOf(m_url.getString(), m_url.getSize());
}

void CacheEntry::SetEtag(const StringBuffer& eTag)
{
    m_etagCrc = crcOf(eTag.getString(), eTag.getSize());
}

void CacheEntry::SetContent(const DataBuffer& content)
{
    m_content.clear();
    m_content.append(content);
    m_contentCrc = crcOf(m_content.getData2(), m_content.getSize());
}

void CacheEntry::SetHeader(const StringBuffer& header)
{
    m_header.setString(header);
}

void CacheEntry::SetDatesToCurrent(bool failed)
{
    VornSysTime now;
    now.getCurrentGmt();
    // (year + 48) mod 256 is year - 2000 for 2000..2255.
    m_saveDate[0] = (unsigned char)((now.m_year + 48) & 0xFF);
    m_saveDate[1] = (unsigned char)now.m_month;
    m_saveDate[2] = (unsigned char)now.m_day;
    m_saveDate[3] = (unsigned char)now.m_hour;
    if (failed)
        std::memset(m_successDate, 0, 4);
    else
        std::memcpy(m_successDate, m_saveDate, 4);
}

void CacheEntry::get_ContentAsString(StringBuffer& out) const
{
    out.clear();
    out.appendN(reinterpret_cast<const char*>(m_content.getData2()), m_content.getSize());
}

void CacheEntry::get_Content(DataBuffer& out) const
{
    out.clear();
    out.append(m_content);
}

bool CacheEntry::sendContentToOutput(Output& out, ProgressMonitor* pm, LogBase& log)
{
    if (m_content.getSize() == 0)
        return true;
    return out.writeDb(m_content, pm, log);
}

bool CacheEntry::SaveCacheEntry(Output& out, LogBase& log)
{
    // Images and PDF files do not shrink: stored as they are.
    if (containsNoCase(m_url.getString(), ".gif") || containsNoCase(m_url.getString(), ".pdf"))
        m_flags &= (unsigned char)~kFlagCompressed;
    else
        m_flags |= kFlagCompressed;
    out.writeLittleEndianUInt32(m_etagCrc, nullptr, log);
    out.writeLittleEndianUInt32(m_contentCrc, nullptr, log);
    unsigned char bytes[4] = {m_numFailedAttempts, m_flags, m_rank, m_userFlags};
    out.writeUBytes(bytes, 4, nullptr, log);
    out.writeUBytes(m_saveDate, 4, nullptr, log);
    out.writeUBytes(m_successDate, 4, nullptr, log);
    out.writeLittleEndianUInt32(m_url.getSize() + 1, nullptr, log);

    VornBzip2 bz;
    DataBuffer headerIn, headerOut;
    headerIn.append(m_header);
    headerIn.appendChar('\0');
    bz.bzipWithHeader(headerIn, headerOut);
    DataBuffer packed;
    const DataBuffer* content = &m_content;
    if (m_flags & kFlagCompressed) {
        DataBuffer in;
        in.append(m_content);
        bz.bzipWithHeader(in, packed);
        content = &packed;
    }
    out.writeLittleEndianUInt32(headerOut.getSize(), nullptr, log);
    out.writeLittleEndianUInt32(content->getSize(), nullptr, log);
    out.writeBytes(m_url.getString(), m_url.getSize() + 1, nullptr, log);
    if (headerOut.getSize())
        out.writeDb(headerOut, nullptr, log);
    if (content->getSize())
        out.writeDb(*content, nullptr, log);
    return true;
}

bool CacheEntry::LoadCacheEntry(MemoryData& data, unsigned offset, LogBase& log)
{
    const unsigned char* p = data.getMemData32(offset, 40, log);
    if (!p)
        return false;
    m_etagCrc = le32(p);
    m_contentCrc = le32(p + 4);
    m_numFailedAttempts = p[8];
    m_flags = p[9];
    m_rank = p[10];
    m_userFlags = p[11];
    std::memcpy(m_saveDate, p + 12, 4);
    std::memcpy(m_successDate, p + 16, 4);
    uint32_t u = le32(p + 20);
    uint32_t c = le32(p + 24);
    uint32_t d = le32(p + 28);
    // Sums in 64 bits: the lengths come from the file.
    uint64_t urlAt = (uint64_t)offset + kFixedSize;
    uint64_t headerAt = urlAt + u;
    uint64_t contentAt = headerAt + c;
    if (contentAt + d > 0xFFFFFFFFull)
        return false;
    m_url.clear();
    if (u > 0) {
        unsigned avail = 0;
        const unsigned char* up = data.getMemDataZ64((long long)urlAt, u, avail, log);
        if (!up)
            return false;
        unsigned n = 0;
        while (n < avail && up[n] != 0)
            ++n;
        m_url.appendN(reinterpret_cast<const char*>(up), n);
    }
    m_urlCrc = crcOf(m_url.getString(), m_url.getSize());

    VornBzip2 bz;
    m_header.clear();
    if (c > 0) {
        const unsigned char* hp = data.getMemData32((unsigned)headerAt, c, log);
        if (!hp)
            return false;
        DataBuffer in, outHeader;
        in.append(hp, c);
        if (!bz.unBzipWithHeader(in, outHeader, &log))
            return false;
        const char* t = reinterpret_cast<const char*>(outHeader.getData2());
        unsigned n = 0;
        while (n < outHeader.getSize() && t[n] != 0)
            ++n;
        m_header.appendN(t, n);
    }
    m_content.clear();
    if (d > 0) {
        const unsigned char* cp = data.getMemData32((unsigned)contentAt, d, log);
        if (!cp)
            return false;
        if (m_flags & kFlagCompressed) {
            DataBuffer in;
            in.append(cp, d);
            if (!bz.unBzipWithHeader(in, m_content, &log))
                return false;
        } else {
            m_content.append(cp, d);
        }
    }
    return true;
}
