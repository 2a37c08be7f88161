// ISO-2022-JP (50220, 50221, 50222) read and written as the WHATWG Encoding
// Standard's state machines do, and x-user-defined (50000). JIS X 0208
// comes from the EUC-JP tables (51932): a pair of ISO-2022-JP bytes is the
// EUC-JP pair without its high bits.
//
// Reading: ESC ( B, ESC ( J, ESC ( I, ESC $ @ and ESC $ B switch the set;
// anything else after an ESC is an error that covers the ESC alone, and the
// bytes after it are read again as text. An ESC inside a two-byte
// character ends the character with an error. SO, SI and bytes from 0x80
// are errors in every state; two escape sequences in a row with nothing
// between them are an error too (they could hide text from a reader).
// Writing: ESC, SO and SI of the text are errors, so that no text can
// switch the reader's set.
#include <cstring>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/EncodingConvertMbcs.h"
#include "encoding/EncodingConvertSink.h"
#include "encoding/EncodingConvertTables.h"
#include "encoding/HashConvert.h"
#include "frame/LogBase.h"

namespace {

inline void put16(DataBuffer& out, unsigned u)
{
    unsigned char b[2] = {(unsigned char)u, (unsigned char)(u >> 8)};
    out.append(b, 2);
}

// The character of a JIS X 0208 pair (both bytes 0x21-0x7E); 0 for none.
unsigned jisPair(const HashConvert& euc, unsigned lead, unsigned trail)
{
    unsigned char key[2] = {(unsigned char)(lead | 0x80), (unsigned char)(trail | 0x80)};
    if (euc.hasDirectIndex()) return euc.direct2((unsigned)key[0] << 8 | key[1]);
    unsigned char v[255];
    int vl = 0;
    if (euc.HashLookup(key, 2, v, vl) && vl == 2) return v[0] | ((unsigned)v[1] << 8);
    return 0;
}

// The JIS X 0208 pointer the standard's encoder writes for a character
// (its first); false when JIS X 0208 has none.
bool jisPointer(const HashConvert& euc, unsigned cp, unsigned& pointer)
{
    if (cp > 0xFFFF) return false;
    unsigned v = 0;
    if (euc.hasDirectIndex()) {
        v = euc.direct2(cp);
    } else {
        unsigned char key[2] = {(unsigned char)cp, (unsigned char)(cp >> 8)};
        unsigned char b[255];
        int vl = 0;
        if (euc.HashLookup(key, 2, b, vl) && vl == 2) v = (unsigned)b[0] << 8 | b[1];
    }
    unsigned lead = v >> 8, trail = v & 0xFF;
    // Single bytes (the JIS-Roman folds) and 0x8E katakana are EUC-JP's own.
    if (lead < 0xA1 || lead > 0xFE || trail < 0xA1 || trail > 0xFE) return false;
    pointer = (lead - 0xA1) * 94 + (trail - 0xA1);
    return true;
}

enum JpState { kAscii, kRoman, kKatakana, kLeadByte, kTrailByte, kEscapeStart, kEscape };

}  // namespace

bool EncodingConvert::decodeIso2022Jp(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log)
{
    MbcsReader eucJp;
    if (!prepareMbcs(51932, eucJp, log)) return false;
    const HashConvert* euc = eucJp.table;
    bool ok = true;
    // An error covering n bytes that start at offset at.
    auto error = [&](unsigned at, unsigned n) {
        if (!m_replaceInvalid) ok = false;
        handleInvalidBytes(p + at, n, false, out, log);
    };

    JpState state = kAscii, outputState = kAscii;
    unsigned lead = 0, seqStart = 0;
    bool outputFlag = false;
    unsigned i = 0;
    // One position past the end stands for the end of the input.
    while (i <= len) {
        const bool end = i == len;
        const unsigned b = end ? 0 : p[i];
        switch (state) {
        case kAscii:
        case kRoman:
        case kKatakana:
        case kLeadByte:
            if (end) return ok;
            if (b == 0x1B) {
                seqStart = i;
                state = kEscapeStart;
                ++i;
                break;
            }
            outputFlag = false;
            if (state == kLeadByte && b >= 0x21 && b <= 0x7E) {
                lead = b;
                state = kTrailByte;
            } else if (state == kKatakana && b >= 0x21 && b <= 0x5F) {
                put16(out, 0xFF61 - 0x21 + b);
            } else if ((state == kAscii || state == kRoman) && b < 0x80 && b != 0x0E && b != 0x0F) {
                // JIS-Roman has the yen sign and the overline in place of
                // backslash and tilde.
                unsigned u = b;
                if (state == kRoman && b == 0x5C) u = 0x00A5;
                else if (state == kRoman && b == 0x7E) u = 0x203E;
                put16(out, u);
            } else {
                error(i, 1);
            }
            ++i;
            break;
        case kTrailByte:
            if (end) {
                // The input ends inside a character.
                state = kLeadByte;
                error(i - 1, 1);
                break;
            }
            if (b == 0x1B) {
                // An escape ends the character; the ESC starts a sequence.
                error(i - 1, 1);
                seqStart = i;
                state = kEscapeStart;
                ++i;
                break;
            }
            state = kLeadByte;
            if (b >= 0x21 && b <= 0x7E) {
                unsigned u = jisPair(*euc, lead, b);
                if (u) put16(out, u);
                else error(i - 1, 2);
            } else {
                error(i - 1, 2);
            }
            ++i;
            break;
        case kEscapeStart:
            if (!end && (b == 0x24 || b == 0x28)) {
                lead = b;
                state = kEscape;
                ++i;
                break;
            }
            // Not an escape sequence: the ESC is the error, and what follows
            // it is read again as text.
            outputFlag = false;
            state = outputState;
            error(seqStart, 1);
            break;
        case kEscape: {
            JpState next = kEscape;
            if (!end) {
                if (lead == 0x28 && b == 0x42) next = kAscii;
                else if (lead == 0x28 && b == 0x4A) next = kRoman;
                else if (lead == 0x28 && b == 0x49) next = kKatakana;
                else if (lead == 0x24 && (b == 0x40 || b == 0x42)) next = kLeadByte;
            }
            if (next != kEscape) {
                state = outputState = next;
                bool twoInARow = outputFlag;
                outputFlag = true;
                ++i;
                if (twoInARow) error(seqStart, 3);
                break;
            }
            // ESC and its intermediate byte without a known final: the ESC is
            // the error; the intermediate byte and the byte after it are
            // read again as text.
            outputFlag = false;
            state = outputState;
            i = seqStart + 1;
            error(seqStart, 1);
            break;
        }
        }
    }
    return ok;
}

bool EncodingConvert::encodeIso2022Jp(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log)
{
    const HashConvert* euc = prepareFromUnicode(51932, log);
    if (!euc) return false;
    static const unsigned char kToAscii[3] = {0x1B, 0x28, 0x42};
    static const unsigned char kToRoman[3] = {0x1B, 0x28, 0x4A};
    static const unsigned char kToJis[3] = {0x1B, 0x24, 0x42};
    enum { kStAscii, kStRoman, kStJis } state = kStAscii;
    bool ok = true;
    const unsigned n = len / 2;
    unsigned i = 0;
    while (i < n) {
        unsigned units = 1;
        unsigned cp = unitCodePoint(p, i, n, units);
        // An error's replacement goes out in ASCII. When the error action
        // writes nothing, the switch is taken back: ESC ( B followed by
        // ESC $ B would be two escapes in a row, which a reader takes for an
        // error.
        auto errorInAscii = [&](unsigned c, const unsigned char* u, int nu) {
            const unsigned before = out.getSize();
            const bool wasJis = state == kStJis;
            if (wasJis) {
                out.append(kToAscii, 3);
                state = kStAscii;
            }
            ok = false;
            handleErrorFromUnicode(c, u, nu, out, log);
            if (wasJis && out.getSize() == before + 3) {
                out.shorten(3);
                state = kStJis;
            }
            i += units;
        };
        if (cp == 0x0E || cp == 0x0F || cp == 0x1B) {
            // Written raw, these would switch the reader's set: an error that
            // stands for U+FFFD.
            static const unsigned char kFffd[2] = {0xFD, 0xFF};
            errorInAscii(0xFFFD, kFffd, 1);
            continue;
        }
        if (state == kStAscii && cp < 0x80) {
            out.appendChar((unsigned char)cp);
            i += units;
            continue;
        }
        if (state == kStRoman && ((cp < 0x80 && cp != 0x5C && cp != 0x7E) || cp == 0xA5 || cp == 0x203E)) {
            out.appendChar((unsigned char)(cp == 0xA5 ? 0x5C : cp == 0x203E ? 0x7E : cp));
            i += units;
            continue;
        }
        if (cp < 0x80) {
            out.append(kToAscii, 3);
            state = kStAscii;
            continue;
        }
        if (cp == 0xA5 || cp == 0x203E) {
            out.append(kToRoman, 3);
            state = kStRoman;
            continue;
        }
        unsigned look = cp;
        if (look == 0x2212) look = 0xFF0D;
        if (look >= 0xFF61 && look <= 0xFF9F) look = kIso2022JpKatakana[look - 0xFF61];
        unsigned pointer = 0;
        if (!jisPointer(*euc, look, pointer)) {
            errorInAscii(cp, p + 2 * i, (int)units);
            continue;
        }
        if (state != kStJis) {
            out.append(kToJis, 3);
            state = kStJis;
        }
        out.appendChar((unsigned char)(pointer / 94 + 0x21));
        out.appendChar((unsigned char)(pointer % 94 + 0x21));
        i += units;
    }
    if (state != kStAscii) out.append(kToAscii, 3);
    if (len & 1) {
        ok = false;
        handleInvalidBytes(p + len - 1, 1, false, out, log);
    }
    return ok;
}

bool EncodingConvert::decodeUserDefined(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase&)
{
    OutSink s(out);
    if (!s.reserve((uint64_t)len * 2)) return false;
    unsigned char* w = s.ptr();
    for (unsigned i = 0; i < len; ++i) {
        unsigned u = p[i] < 0x80 ? p[i] : 0xF780 + p[i] - 0x80;
        w[0] = (unsigned char)u;
        w[1] = (unsigned char)(u >> 8);
        w += 2;
    }
    s.advance(2 * len);
    s.commit();
    return true;
}

bool EncodingConvert::encodeUserDefined(const unsigned char* p, unsigned int len, DataBuffer& out, LogBase& log)
{
    bool ok = true;
    const unsigned n = len / 2;
    unsigned i = 0;
    while (i < n) {
        unsigned u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
        if (u < 0x80 || (u >= 0xF780 && u <= 0xF7FF)) {
            out.appendChar((unsigned char)(u < 0x80 ? u : u - 0xF700));
            ++i;
            continue;
        }
        unsigned units = 1;
        unsigned cp = unitCodePoint(p, i, n, units);
        ok = false;
        handleErrorFromUnicode(cp, p + 2 * i, (int)units, out, log);
        i += units;
    }
    if (len & 1) {
        ok = false;
        handleInvalidBytes(p + len - 1, 1, false, out, log);
    }
    return ok;
}
