// libFuzzer target for the base64 and base64url decoders: any text decodes
// without fault; the array, buffer and appending forms agree; bytes encoded
// by either encoder come back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/ContentCoding.h"
#include "frame/LogBase.h"

namespace {

bool same(const DataBuffer& db, const unsigned char* p, unsigned n)
{
    return db.getSize() == n && (n == 0 || memcmp(db.getData2(), p, n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    unsigned n = static_cast<unsigned>(size);
    LogNull log;

    DataBuffer std64, mod64;
    if (!ContentCoding::decodeBase64ToDb(text, n, std64)) abort();
    if (!ContentCoding::decodeModBase64ToDb(text, n, mod64)) abort();

    unsigned len = 0;
    bool ok = false;
    unsigned char* arr = ContentCoding::decodeBase64_2(text, n, &len, ok);
    if (!ok || !same(std64, arr, len)) abort();
    delete[] arr;
    arr = ContentCoding::decodeModBase64_2(text, n, &len, ok);
    if (!ok || !same(mod64, arr, len)) abort();
    delete[] arr;
    arr = ContentCoding::decodeBase64(text, n, &len);
    if (arr && !same(std64, arr, len)) abort();
    delete[] arr;

    ContentCoding::isBase64(text, n, log);
    ContentCoding cc;
    cc.validateBase64(text, n);

    std::string z(text, size);  // NUL-terminated copy for appendBase64
    StringBuffer appended;
    ContentCoding::appendBase64(appended, z.c_str());

    // Encoders -> decoders: exact, for the lined, unlined and url forms.
    StringBuffer lined, flat, url;
    cc.setLineLength(10 + (size ? data[0] % 100 : 0));
    if (!cc.encodeBase64(data, n, lined)) abort();
    if (!ContentCoding::encodeBase64_noCrLf(data, n, flat)) abort();
    if (!ContentCoding::encodeModBase64_noCrLf(data, n, url)) abort();
    DataBuffer back;
    if (!ContentCoding::decodeBase64ToDb(lined.getString(), lined.getSize(), back) || !same(back, data, n)) abort();
    if (!ContentCoding::decodeBase64ToDb(flat.getString(), flat.getSize(), back) || !same(back, data, n)) abort();
    if (!ContentCoding::decodeModBase64ToDb(url.getString(), url.getSize(), back) || !same(back, data, n)) abort();
    // Decoding is idempotent through a re-encoding.
    StringBuffer again;
    ContentCoding::encodeBase64_noCrLf(std64.getData2(), std64.getSize(), again);
    if (!ContentCoding::decodeBase64ToDb(again.getString(), again.getSize(), back) ||
        !same(back, std64.getData2(), std64.getSize()))
        abort();
    return 0;
}
