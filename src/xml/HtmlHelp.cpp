#include "xml/HtmlHelp.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"

namespace {

inline int digitValue(char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex) {
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
    }
    return -1;
}

// One code point as UTF-16LE: a surrogate pair above U+FFFF.
void appendUtf16Le(DataBuffer& units, unsigned cp)
{
    if (cp >= 0x10000) {
        cp -= 0x10000;
        units.appendUint16_le((uint16_t)(0xD800 + (cp >> 10)));
        units.appendUint16_le((uint16_t)(0xDC00 + (cp & 0x3FF)));
    } else {
        units.appendUint16_le((uint16_t)cp);
    }
}

} // namespace

void HtmlHelp::_DecodeEntOut(EncodingConvert& conv, DataBuffer& pending, DataBuffer& units, int codePage,
                             DataBuffer& out, LogBase& log)
{
    if (pending.getSize()) {
        if (codePage == 65001)
            out.append(pending);
        else
            conv.EncConvert(65001, codePage, pending.getData2(), pending.getSize(), out, log);
        pending.clear();
    }
    if (units.getSize()) {
        conv.EncConvert(1200, codePage, units.getData2(), units.getSize(), out, log);
        units.clear();
    }
}

bool HtmlHelp::DecodeEntities(const StringBuffer& in, DataBuffer& out, int codePage, LogBase& log)
{
    out.clear();
    EncodingConvert conv;
    // Plain text waits in pending (UTF-8) and decoded references in units
    // (UTF-16LE); each store is flushed before the other grows, so the
    // order of the text is kept. Text copied as written goes through the
    // converter too, which keeps it right in multi-byte targets.
    DataBuffer pending;
    DataBuffer units;
    const char* s = in.getString();
    unsigned n = in.getSize();

    auto plain = [&](const char* p, unsigned len) {
        if (!len)
            return;
        if (units.getSize())
            _DecodeEntOut(conv, pending, units, codePage, out, log);
        if (codePage == 65001)
            out.append(p, len); // nothing to convert
        else
            pending.append(p, len);
    };

    unsigned i = 0;
    while (i < n) {
        const char* amp = static_cast<const char*>(std::memchr(s + i, '&', n - i));
        unsigned runEnd = amp ? (unsigned)(amp - s) : n;
        plain(s + i, runEnd - i);
        i = runEnd;
        if (!amp)
            break;
        if (i + 1 >= n || s[i + 1] != '#') {
            plain(s + i, 1);
            ++i;
            continue;
        }
        unsigned j = i + 2;
        bool hex = false;
        if (j < n && (s[j] == 'x' || s[j] == 'X')) {
            hex = true;
            ++j;
        }
        unsigned digits = j;
        unsigned long long value = 0;
        while (j < n) {
            int d = digitValue(s[j], hex);
            if (d < 0)
                break;
            if (value <= 0x10FFFF)
                value = value * (hex ? 16 : 10) + (unsigned)d;
            ++j;
        }
        if (j >= n || s[j] != ';') {
            // Not a reference: the text stays as written.
            plain(s + i, j - i);
            i = j;
            continue;
        }
        if (j == digits) {
            // "&#;" and "&#x;" are dropped.
            i = j + 1;
            continue;
        }
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            // No character: a surrogate, beyond U+10FFFF, or NUL.
            plain(s + i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (pending.getSize())
            _DecodeEntOut(conv, pending, units, codePage, out, log);
        appendUtf16Le(units, (unsigned)value);
        i = j + 1;
    }
    _DecodeEntOut(conv, pending, units, codePage, out, log);
    return true;
}
