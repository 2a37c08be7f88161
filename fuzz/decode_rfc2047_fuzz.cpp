// libFuzzer target for the RFC 2047 encoded-word decoders, the Q decoder
// and the RFC 2231 value decoder: any header value decodes without fault,
// into well-formed UTF-8 where it is decoded as text (what is invalid in a
// word's charset shows as U+FFFD); one Q or B word made by the encoders
// decodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"

namespace {

bool same(const DataBuffer& db, const uint8_t* p, size_t n)
{
    return db.getSize() == n && (n == 0 || memcmp(db.getData2(), p, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18)) return 0;
    LogNull log;
    std::string text(reinterpret_cast<const char*>(data), size);

    {
        StringBuffer value;
        value.appendN(text.data(), static_cast<unsigned>(text.size()));
        DataBuffer raw;
        ContentCoding::QB_Decode(value, raw);
        ContentCoding::QB_DecodeToUtf8(value, log);
        if (!strictutf8::valid(value.getString(), value.getSize())) abort();
    }
    unsigned len = 0;
    unsigned char* q = ContentCoding::Q_Decode(text.data(), static_cast<unsigned>(size), &len);
    if (q && len > size) abort();
    delete[] q;
    q = ContentCoding::Q_Decode(text.c_str(), 0, &len);
    delete[] q;
    {
        StringBuffer value, charset, out;
        value.appendN(text.data(), static_cast<unsigned>(text.size()));
        ContentCoding::decodeStarEncoded(value, size && (data[0] & 1) ? "iso-8859-1" : nullptr, charset, out,
                                         log);
        if (!strictutf8::valid(out.getString(), out.getSize())) abort();
    }

    // One Q word and one B word: the raw decoder gives the bytes back.
    // (A NUL byte ends the header text, so such data is cut there.)
    size_t cut = strlen(text.c_str());
    ContentCoding cc;
    StringBuffer qw, bw;
    cc.qEncodeData2(data, static_cast<unsigned>(cut), "utf-8", qw);
    cc.bEncodeData2(data, static_cast<unsigned>(cut), "utf-8", bw);
    DataBuffer qBack, bBack;
    ContentCoding::QB_Decode(qw, qBack);
    ContentCoding::QB_Decode(bw, bBack);
    if (cut && !same(qBack, data, cut)) abort();
    if (cut && !same(bBack, data, cut)) abort();
    return 0;
}
