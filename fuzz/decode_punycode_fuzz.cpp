// libFuzzer target for the punycode decoder: any label decodes or is
// refused without fault; a label of valid UTF-8 encodes and decodes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/XString.h"
#include "encoding/vnPunyCode.h"
#include "frame/LogBase.h"

namespace {

// Well-formed UTF-8 without NUL (no surrogates, no overlongs, at most
// U+10FFFF).
bool isLabelUtf8(const uint8_t* p, size_t n)
{
    size_t i = 0;
    while (i < n) {
        uint8_t c = p[i];
        size_t len;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c == 0) return false;
        if (c < 0x80) len = 1;
        else if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else return false;
        if (i + len > n) return false;
        if (len > 1 && (p[i + 1] < lo || p[i + 1] > hi)) return false;
        for (size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096) return 0;
    LogNull log;
    std::string text(reinterpret_cast<const char*>(data), size);
    {
        XString in, out;
        in.setFromUtf8N(text.data(), static_cast<unsigned>(text.size()));
        _vnPunyCode::punyDecode(in, out, log);
    }
    if (!isLabelUtf8(data, size)) return 0;
    XString label, puny, back;
    label.setFromUtf8N(text.data(), static_cast<unsigned>(text.size()));
    if (!_vnPunyCode::punyEncode(label, puny, log)) abort();
    if (!_vnPunyCode::punyDecode(puny, back, log)) abort();
    if (text != back.getUtf8()) abort();
    return 0;
}
