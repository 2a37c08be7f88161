// The disk cache's HTTP side fed arbitrary bytes: an entry (both layouts)
// with every rule run over each stored response it yields, and the same
// bytes as Cache-Control, Vary and request fields. Every input must end
// without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "frame/LogBase.h"
#include "http/CacheDirectives.h"
#include "http/HttpCacheRecord.h"
#include "http/HttpCacheRules.h"
#include "http/HttpResponseHeader.h"
#include "web/CacheControl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    LogNull log;
    DataBuffer bytes;
    bytes.append(data, (unsigned)size);
    HttpCacheRecord rec;
    CacheControl settings;
    HttpRequestFields request;
    StringBuffer text;
    text.appendN(reinterpret_cast<const char*>(data), (unsigned)size);
    request.load(text);
    if (rec.load(bytes, log)) {
        for (const auto& v : rec.m_variants) {
            HttpResponseHeader h;
            if (!h.setRhFromStr(v->header.getString(), log))
                continue;
            HttpCacheRules::freshnessLifetime(h, v->responseTime, settings);
            HttpCacheRules::currentAge(h, v->requestTime, v->responseTime, v->responseTime + 60);
            HttpCacheRules::refusalToStore(h, false);
            std::vector<std::string> names;
            if (HttpCacheRules::varyNames(h, names))
                HttpCacheRules::selectingFields(names, request);
            StringBuffer out;
            HttpCacheRules::headerToStore(h, v->body.getSize(), false, v->responseTime, out);
            HttpCacheRules::updatedHeader(h, h, true, out);
            HttpCacheRules::headerWithAge(h, 1, out);
        }
        DataBuffer again;
        rec.serialize(again);
    }
    CacheDirectives d;
    d.addField(reinterpret_cast<const char*>(data), size);
    bool valid = false;
    int64_t seconds = 0;
    d.deltaSeconds("max-age", valid, seconds);
    HttpCacheRules::normalizedValue("accept-language", std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}
