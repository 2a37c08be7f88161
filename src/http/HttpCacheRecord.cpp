/*
 * Turns the bytes of a disk-cache entry into variants and back. load tells the two layouts apart
 * by the first four bytes: behind the magic it walks the data with a Reader, which checks each
 * length against what is left; without it, loadLegacy gets a try. A load that fails leaves no
 * variants and a zero expiry, so a caller does not see half a record. serialize writes the fields
 * in the order load reads them, so the two must change together.
 */
#include "http/HttpCacheRecord.h"

#include <cstring>

#include "frame/LogBase.h"

namespace {

const char kMagic[4] = {'V', 'n', 'H', 'C'};
const unsigned char kVersion = 1;

class Reader {
public:
    Reader(const unsigned char* p, size_t n) : m_p(p), m_n(n) {}
    bool u32(uint32_t& v)
    {
        // m_at does not pass m_n, so the subtraction cannot wrap, whereas a sum with a length
        // taken from the data might.
        if (m_n - m_at < 4)
            return false;
        const unsigned char* p = m_p + m_at;
        v = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
        m_at += 4;
        return true;
    }
    bool u64(uint64_t& v)
    {
        uint32_t lo = 0, hi = 0;
        if (m_n - m_at < 8 || !u32(lo) || !u32(hi))
            return false;
        v = ((uint64_t)hi << 32) | lo;
        return true;
    }
    // A u32 length and that many bytes.
    bool block(const unsigned char*& bytes, uint32_t& len)
    {
        // With 10 bytes left, a length of 11 fails here. On success bytes points into the caller's
        // data and is valid only as long as that is.
        if (!u32(len) || m_n - m_at < len)
            return false;
        bytes = m_p + m_at;
        m_at += len;
        return true;
    }
    bool skip(size_t k)
    {
        if (m_n - m_at < k)
            return false;
        m_at += k;
        return true;
    }
    const unsigned char* here() const { return m_p + m_at; }
    bool atEnd() const { return m_at == m_n; }

private:
    const unsigned char* m_p;
    size_t m_n;
    size_t m_at = 0;
};

void putBlock(DataBuffer& out, const void* bytes, unsigned n)
{
    out.appendUint32_le(n);
    out.append(bytes, n);
}

// The earlier layout: a u32 offset of the body, the header text from byte
// 4 up to it (a status line first), the body after it, any length.
bool loadLegacy(const DataBuffer& data, HttpCacheRecord& rec)
{
    const unsigned char* p = data.getData2();
    unsigned n = data.getSize();
    if (n < 9 || std::memcmp(p + 4, "HTTP/", 5) != 0)
        return false;
    uint32_t offset = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    // The header must hold at least "HTTP/" from byte 4, hence 9. An offset equal to n is a valid
    // entry with an empty body.
    if (offset < 9 || offset > n)
        return false;
    std::unique_ptr<HttpCacheRecord::Variant> v(new HttpCacheRecord::Variant());
    v->flags = HttpCacheRecord::kLegacy;
    v->header.appendN(reinterpret_cast<const char*>(p + 4), offset - 4);
    v->body.append(p + offset, n - offset);
    rec.m_variants.push_back(std::move(v));
    return true;
}

}  // namespace

bool HttpCacheRecord::load(const DataBuffer& data, LogBase& log)
{
    m_variants.clear();
    m_storeExpiry = 0.0;
    const unsigned char* p = data.getData2();
    size_t n = data.getSize();
    // Read as a legacy offset, the magic would be 1128820310, so an old entry passes for the new
    // layout only with over 1 GB before its body. Data under 4 bytes skips this test and is
    // reported as damaged below.
    if (n >= 4 && std::memcmp(p, kMagic, 4) != 0) {
        if (loadLegacy(data, *this))
            return true;
        log.LogError("The cache entry is not an HTTP response record: ignored.");
        return false;
    }
    Reader r(p, n);
    uint64_t expiry = 0;
    // The order matters: n >= 8 has to hold before p[4] to p[7] are read.
    bool ok = r.skip(4) && n >= 8 && p[4] == kVersion && p[5] >= 1 && p[5] <= kMaxVariants && p[6] == 0 &&
              p[7] == 0 && r.skip(4) && r.u64(expiry);
    unsigned count = ok ? p[5] : 0;
    if (ok)
        std::memcpy(&m_storeExpiry, &expiry, 8);
    for (unsigned i = 0; ok && i < count; ++i) {
        std::unique_ptr<Variant> v(new Variant());
        uint64_t req = 0, resp = 0;
        const unsigned char* bytes = nullptr;
        uint32_t len = 0;
        ok = r.u64(req) && r.u64(resp) && r.u32(v->flags);
        v->requestTime = (int64_t)req;
        v->responseTime = (int64_t)resp;
        ok = ok && r.block(bytes, len) && v->selecting.appendN(reinterpret_cast<const char*>(bytes), len);
        // An empty header fails the record; empty selecting fields or an empty body do not.
        ok = ok && r.block(bytes, len) && len > 0 && v->header.appendN(reinterpret_cast<const char*>(bytes), len);
        ok = ok && r.block(bytes, len) && (len == 0 || v->body.append(bytes, len));
        if (ok)
            m_variants.push_back(std::move(v));
    }
    if (!ok || !r.atEnd()) {
        m_variants.clear();
        m_storeExpiry = 0.0;
        log.LogError("The HTTP response record of the cache entry is damaged: ignored.");
        log.LogDataLong("recordSize", (long)n);
        return false;
    }
    return true;
}

void HttpCacheRecord::serialize(DataBuffer& out) const
{
    out.clear();
    out.append(kMagic, 4);
    out.appendChar(kVersion);
    // The count takes one byte and is not checked here. load accepts 1 to 8 variants, each with a
    // header, so the caller has to keep to that.
    out.appendChar((unsigned char)m_variants.size());
    out.appendChar(0);
    out.appendChar(0);
    uint64_t expiry = 0;
    // The bits of the double are copied, not its value converted, so load gets back exactly the
    // same number.
    std::memcpy(&expiry, &m_storeExpiry, 8);
    out.appendInt64_le((int64_t)expiry);
    for (const std::unique_ptr<Variant>& v : m_variants) {
        out.appendInt64_le(v->requestTime);
        out.appendInt64_le(v->responseTime);
        out.appendUint32_le(v->flags);
        putBlock(out, v->selecting.getString(), v->selecting.getSize());
        putBlock(out, v->header.getString(), v->header.getSize());
        putBlock(out, v->body.getData2(), v->body.getSize());
    }
}
