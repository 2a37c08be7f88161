// libFuzzer target for the base58 decoder: any text decodes or is refused
// without fault; encoded bytes (leading zero bytes included) come back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Base58 is quadratic in the length; long inputs only slow the search.
    if (size > 2048) return 0;
    LogNull log;
    std::string text(reinterpret_cast<const char*>(data), size);
    DataBuffer out;
    ContentCoding::decodeBase58(text.c_str(), out, log);

    StringBuffer enc;
    if (!ContentCoding::encodeBase58(data, static_cast<unsigned>(size), enc)) abort();
    DataBuffer back;
    if (!ContentCoding::decodeBase58(enc.getString(), back, log)) abort();
    if (back.getSize() != size || (size && memcmp(back.getData2(), data, size) != 0)) abort();
    return 0;
}
