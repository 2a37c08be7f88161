// libFuzzer target for the punycode decoder: any label decodes or is
// refused without fault; a label of valid UTF-8 encodes and decodes back,
// unless its encoding overflows the 32-bit integers of RFC 3492 section
// 6.4, which the encoder must then refuse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/XString.h"
#include "encoding/vnPunyCode.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"

namespace {

// Whether encoding the code points makes delta (RFC 3492 section 6.3)
// exceed 2^32 - 1 at some step. Delta does not depend on the bias, so the
// encoder's arithmetic is followed in 64 bits without writing digits.
bool overflows(const std::vector<uint32_t>& cps)
{
    const uint64_t kMax = 0xFFFFFFFFu;
    uint64_t h = 0;
    for (uint32_t c : cps)
        if (c < 0x80) ++h;
    uint64_t n = 0x80, delta = 0;
    while (h < cps.size()) {
        uint64_t m = UINT64_MAX;
        for (uint32_t c : cps)
            if (c >= n && c < m) m = c;
        delta += (m - n) * (h + 1);
        if (delta > kMax) return true;
        n = m;
        for (uint32_t c : cps) {
            if (c < n && ++delta > kMax) return true;
            if (c == n) {
                delta = 0;
                ++h;
            }
        }
        if (++delta > kMax) return true;
        ++n;
    }
    return false;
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
    // A label of well-formed UTF-8 without NUL.
    std::vector<uint32_t> cps;
    if (memchr(data, 0, size) || !strictutf8::decode(data, size, &cps)) return 0;
    XString label, puny, back;
    label.setFromUtf8N(text.data(), static_cast<unsigned>(text.size()));
    bool encoded = _vnPunyCode::punyEncode(label, puny, log);
    if (encoded == overflows(cps)) abort();
    if (!encoded) {
        if (puny.getSizeUtf8() != 0) abort();
        return 0;
    }
    if (!_vnPunyCode::punyDecode(puny, back, log)) abort();
    if (text != back.getUtf8()) abort();
    return 0;
}
