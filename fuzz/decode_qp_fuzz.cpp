// libFuzzer target for the quoted-printable decoders (RFC 2045 and the DKIM
// form), with and without numeric-reference escapes: any text decodes
// without fault; bytes encoded by the matching encoder come back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"

namespace {

bool same(const DataBuffer& db, const uint8_t* p, size_t n)
{
    return db.getSize() == n && (n == 0 || memcmp(db.getData2(), p, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    unsigned n = static_cast<unsigned>(size);

    ContentCoding cc;
    DataBuffer out;
    cc.decodeQuotedPrintable(text, n, out);
    cc.m_qpHtmlRefs = true;
    cc.decodeQuotedPrintable(text, n, out);
    cc.m_qpHtmlRefs = false;
    ContentCoding::decodeDkimQuotedPrintable(text, n, out);

    cc.setLineLength(10 + (size ? data[size - 1] % 80 : 0));
    StringBuffer enc;
    if (!cc.encodeQuotedPrintable(data, n, enc)) abort();
    unsigned len = 0;
    char* arr = cc.encodeQuotedPrintable(data, n, &len);
    if (size && (!arr || len != enc.getSize() || memcmp(arr, enc.getString(), len) != 0)) abort();
    delete[] arr;
    // The decoder reads "=FF" "FFFF" and two digits as one sign-extended
    // byte; the encoder never writes that, so every input comes back.
    if (strstr(enc.getString(), "=FFFFFF")) abort();
    DataBuffer decoded;
    cc.decodeQuotedPrintable(enc.getString(), enc.getSize(), decoded);
    if (!same(decoded, data, size)) abort();

    StringBuffer dkim;
    if (!cc.encodeDkimQuotedPrintable(data, n, dkim)) abort();
    DataBuffer back;
    if (!ContentCoding::decodeDkimQuotedPrintable(dkim.getString(), dkim.getSize(), back)) abort();
    if (!same(back, data, size)) abort();
    return 0;
}
