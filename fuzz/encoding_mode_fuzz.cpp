// libFuzzer target for the EncodingMode name parser and its encode and
// decode dispatch, the hexadecimal reader behind the "hex" mode, and the
// Charset class's numeric character references.
//
// The first byte picks a mode (or a code without one); the input is then
// read as an encoding name, as text to decode in that mode, and as bytes to
// encode. Nothing may crash, hang or read out of bounds, and these must hold:
// - every name gives a mode code, and each mode's own name gives it back;
// - a code without a mode fails both ways and leaves the buffer alone;
// - decoding what a mode encoded gives the bytes back, for every mode,
//   within what the mode can carry (q and b carry UTF-8 text; ansi carries
//   text in the process ANSI code page);
// - references written by EntityEncodeDec and EntityEncodeHex decode back
//   through HtmlDecodeToStr.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "encoding/ClsCharset.h"
#include "encoding/clsEncode.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"

namespace {

const int kModes[] = {1, 2, 3, 4, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 17};
const int kNoModes[] = {0, 5, 9, 18, -1};

bool isMode(int code)
{
    for (int m : kModes)
        if (m == code) return true;
    return false;
}

bool same(const DataBuffer& db, const std::string& s)
{
    return db.getSize() == s.size() && (s.empty() || memcmp(db.getData2(), s.data(), s.size()) == 0);
}

// Whether the mode carries these bytes exactly.
bool carries(int mode, const std::string& bytes)
{
    bool noNul = memchr(bytes.data(), 0, bytes.size()) == nullptr;
    switch (mode) {
    case 6: {
        // ASCII is the same in every ANSI code page.
        for (unsigned char c : bytes)
            if (c >= 0x80) return false;
        return noNul;
    }
    case 2:
        // The quoted-printable reader refuses empty text.
        return !bytes.empty();
    case 8: return !bytes.empty();
    case 15:
    case 16: return noNul && strictutf8::valid(bytes.data(), bytes.size());
    case 17: return bytes.size() <= 512;
    default: return true;
    }
}

void roundTrip(int mode, const std::string& bytes)
{
    LogNull log;
    _clsEncode enc;
    enc.put_EncodingModeInt(mode);
    DataBuffer data;
    data.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    XString text;
    if (!enc.encodeBinary(data, text, false, log)) abort();
    // The quoted-printable reader takes "=FF" "FFFF" and two digits as one
    // byte (a form some writers produce): 0xFF before "FFFF" is not carried.
    if (mode == 2 && strstr(text.getUtf8(), "=FFFFFF")) return;
    DataBuffer back;
    back.appendStr("stale");
    if (!enc.decodeBinary(text, back, false, log)) {
        fprintf(stderr, "mode %s: decoding its own text failed\n", _clsEncode::modeName(mode));
        abort();
    }
    if (!same(back, bytes)) {
        fprintf(stderr, "mode %s: decoding its own text gave other bytes\n", _clsEncode::modeName(mode));
        abort();
    }
}

void decodeAny(int mode, const std::string& text, bool append)
{
    LogNull log;
    _clsEncode enc;
    enc.put_EncodingModeInt(mode);
    XString t;
    t.appendUtf8N(text.data(), static_cast<unsigned>(text.size()));
    DataBuffer out;
    out.appendStr("kept");
    bool ok = enc.decodeBinary(t, out, append, log);
    if (!isMode(mode)) {
        if (ok || !same(out, "kept")) abort();
        XString s;
        s.appendUtf8("kept");
        DataBuffer none;
        if (enc.encodeBinary(none, s, true, log) || strcmp(s.getUtf8(), "kept") != 0) abort();
        if (enc.encodeBinary(none, s, false, log) || s.getSizeUtf8() != 0) abort();
        return;
    }
    if (append && (out.getSize() < 4 || memcmp(out.getData2(), "kept", 4) != 0)) abort();
    XString charset, str;
    charset.appendUtf8(text.size() & 1 ? "iso-8859-1" : "utf-8");
    t.clear();
    t.appendUtf8N(text.data(), static_cast<unsigned>(text.size()));
    enc.decodeString(t, charset, append, str, log);
    enc.encodeString(t, charset, true, str, log);
}

// Text without '&' (the decoder also reads named entities), without
// U+0080 to U+009F (as in browsers, references to those read as the
// windows-1252 characters of the same bytes), and without the spaces and
// marks that the decoder reads as a plain space: U+2002, U+2003, U+2009
// and U+200C to U+200F.
void references(const std::string& text)
{
    std::vector<uint32_t> cps;
    if (text.find('&') != std::string::npos || memchr(text.data(), 0, text.size()) ||
        !strictutf8::decode(text.data(), text.size(), &cps))
        return;
    for (uint32_t c : cps)
        if ((c >= 0x80 && c <= 0x9F) || c == 0x2002 || c == 0x2003 || c == 0x2009 ||
            (c >= 0x200C && c <= 0x200F))
            return;
    ClsCharset* c = ClsCharset::createNewCls();
    if (!c) return;
    XString in, refs, back;
    in.appendUtf8(text.c_str());
    for (int hex = 0; hex < 2; ++hex) {
        if (hex) c->EntityEncodeHex(in, refs);
        else c->EntityEncodeDec(in, refs);
        for (const char* p = refs.getUtf8(); *p; ++p)
            if (static_cast<unsigned char>(*p) >= 0x80) abort();
        c->HtmlDecodeToStr(refs, back);
        if (strcmp(back.getUtf8(), text.c_str()) != 0) abort();
    }
    c->deleteSelf();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (int m : kModes) {
        if (_clsEncode::parseEncodingName(_clsEncode::modeName(m)) != m) {
            fprintf(stderr, "mode %d: its name %s does not parse back\n", m, _clsEncode::modeName(m));
            abort();
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 14)) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned pick = data[0];
    const int nModes = sizeof kModes / sizeof kModes[0];
    const int mode = pick % 20 < nModes ? kModes[pick % 20] : kNoModes[pick % 20 - nModes];

    int parsed = _clsEncode::parseEncodingName(std::string(text.c_str()).c_str());
    if (!isMode(parsed)) abort();
    _clsEncode named;
    XString name, got;
    name.appendUtf8(text.c_str());
    named.put_EncodingMode(name);
    named.get_EncodingMode(got);
    if (named.get_EncodingModeInt() != parsed || strcmp(got.getUtf8(), _clsEncode::modeName(parsed)) != 0) abort();

    decodeAny(mode, text, pick & 0x80);
    if (isMode(mode) && carries(mode, text)) roundTrip(mode, text);
    references(text);
    return 0;
}
