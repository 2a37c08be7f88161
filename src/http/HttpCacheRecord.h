// The data the HTTP engine keeps in a disk-cache entry: the stored
// responses (variants, RFC 9111 4.1) of one URL, each with the request and
// response times of its exchange (4.2.3) and the request fields its Vary
// names (their values as digests, HttpCacheRules::selectingFields).
//
// Layout (little-endian): "VnHC", version 1, the number of variants N
// (1..8), two zero bytes, the entry's store-level expiry as written (a
// double, see HttpCacheExchange), then N variants: request time and
// response time (int64, seconds since 1970 UTC), flags (u32), then three
// blocks of a u32 length and the bytes: the selecting fields, the header
// text, the body. Nothing may follow the last variant.
//
// An entry in the layout before it (a u32 body offset, the header text from
// byte 4, the body from the offset) is read as one variant without times,
// which is never fresh: it is revalidated, and rewritten in this layout
// when the origin confirms it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"

class LogBase;

class HttpCacheRecord {
public:
    static constexpr unsigned kMaxVariants = 8;
    // Flags of a variant.
    static constexpr uint32_t kLegacy = 1;       // read from the earlier layout
    static constexpr uint32_t kBodyDecoded = 2;  // gzip undone before it was kept

    struct Variant {
        int64_t requestTime = 0;
        int64_t responseTime = 0;
        uint32_t flags = 0;
        StringBuffer selecting;
        StringBuffer header;
        DataBuffer body;
    };

    // False (logged) when the data is neither layout or is damaged; the
    // record is then empty.
    bool load(const DataBuffer& data, LogBase& log);
    void serialize(DataBuffer& out) const;

    double m_storeExpiry = 0.0;
    std::vector<std::unique_ptr<Variant>> m_variants;
};
