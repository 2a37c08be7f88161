// libFuzzer target for the base32 decoder: any text decodes without fault,
// appending to what the buffer held; encoded bytes come back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    unsigned n = static_cast<unsigned>(size);

    DataBuffer out;
    out.appendStr("k");
    if (!ContentCoding::decodeBase32(text, n, out)) abort();
    if (out.getSize() < 1 || out.getData2()[0] != 'k') abort();
    // Complete groups only: at most 5 bytes per 8 characters.
    if (out.getSize() - 1 > (n / 8) * 5) abort();

    StringBuffer enc;
    if (!ContentCoding::encodeBase32_noCrLf(data, n, enc)) abort();
    if (enc.getSize() != ContentCoding::computeBase32Size(n)) abort();
    DataBuffer back;
    if (!ContentCoding::decodeBase32(enc.getString(), enc.getSize(), back)) abort();
    if (back.getSize() != n || (n && memcmp(back.getData2(), data, n) != 0)) abort();
    return 0;
}
