// libFuzzer target for the URL decoders: any text decodes without fault;
// text written by each of the four encoders decodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/UrlEncode.h"

namespace {

bool same(const DataBuffer& db, const uint8_t* p, size_t n)
{
    return db.getSize() == n && (n == 0 || memcmp(db.getData2(), p, n) == 0);
}

typedef bool (*Encoder)(const unsigned char*, unsigned, StringBuffer&);

// urlDecode reads '+' as a space, so it inverts only the styles that
// escape '+'; percentDecode inverts every style that writes a space as %20.
void roundTrip(Encoder enc, bool viaUrlDecode, const uint8_t* data, size_t size)
{
    StringBuffer text;
    enc(data, static_cast<unsigned>(size), text);
    DataBuffer back;
    if (viaUrlDecode) UrlEncode::urlDecode(text, back);
    else UrlEncode::percentDecode(text.getString(), text.getSize(), back);
    if (!same(back, data, size)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    StringBuffer in;
    in.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    DataBuffer out;
    out.appendStr("k");
    UrlEncode::urlDecode(in, out);
    if (out.getSize() < 1 || out.getData2()[0] != 'k' || out.getSize() - 1 > size) abort();
    DataBuffer pct;
    UrlEncode::percentDecode(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), pct);
    if (pct.getSize() > size) abort();
    StringBuffer sb;
    sb.appendN(reinterpret_cast<const char*>(data), static_cast<unsigned>(size));
    UrlEncode::urlDecodeSb(sb);

    // The encoders escape NUL, so every byte survives the decoders' stop at
    // the first NUL of their input.
    roundTrip(UrlEncode::urlEncodeRfc3986, true, data, size);
    roundTrip(UrlEncode::urlEncodeRfc2396, true, data, size);
    roundTrip(UrlEncode::urlEncode3, true, data, size);
    roundTrip(UrlEncode::urlEncodeRfc3986, false, data, size);
    roundTrip(UrlEncode::urlEncodeRfc1738, false, data, size);
    roundTrip(UrlEncode::urlEncodeRfc2396, false, data, size);
    return 0;
}
