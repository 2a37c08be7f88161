// libFuzzer target for the charset converter.
//
// The first three bytes pick a source and a target from every code page the
// converter knows (and a few it refuses) and an error action; the rest is
// converted, which must never crash or read out of bounds. The whole input
// also goes through every UTF reader and writer: well-formed UTF-8 must
// come back unchanged from UTF-8 -> UTF-16 -> UTF-8 and UTF-8 -> UTF-32 ->
// UTF-8 (characters above U+FFFF included). Read for a reader (invalid input
// as U+FFFD), any bytes of any charset give well-formed UTF-8, and UTF-8 gives
// exactly the characters of an independent reading by maximal subparts.
// Every multi-byte page reads as the WHATWG Encoding Standard's decoders do
// in one respect that needs no table: an error never takes an ASCII byte
// with it (the decoders read it again), so no '<', quote or line end is
// ever lost; the error references of action 2 show which bytes an error
// covered. Text of Shift-JIS and code page 949 must survive the Japanese
// transcoders and ISO-2022-KR; what the ISO-2022-JP encoder writes is 7-bit,
// reads back cleanly and writes again to the same bytes, and no ESC, SO or SI
// of the text reaches it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/DataBuffer.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Japanese.h"
#include "encoding/Korean.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"
#include "strict_utf8.h"

namespace {


bool convert(int from, int to, const uint8_t* p, size_t n, DataBuffer& out, int action = 0)
{
    EncodingConvert ec;
    ec.setErrorAction(action);
    static const unsigned char def[] = {'?'};
    ec.setDefBytes(def, 1);
    if (action == 6) ec.setAltDestCodepage(65001);
    LogNull log;
    return ec.EncConvert(from, to, p, (unsigned)n, out, log);
}


const int kCodePages[] = {
    // Own code: UTF-16, UTF-8, UTF-7, UTF-32, the ISO-2022 forms, HZ.
    1200, 1201, 65001, 65000, 65005, 65006, 50220, 50221, 50222, 50225, 52936,
    // Double-byte tables, GB18030, x-user-defined.
    932, 936, 949, 950, 1361, 10001, 51932, 51936, 51949, 54936, 50000,
    // Single-byte tables.
    37, 437, 500, 708, 720, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865, 866, 869, 870, 874,
    875, 1026, 1047, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149, 1250, 1251, 1252, 1253, 1254,
    1255, 1256, 1257, 1258, 10000, 10004, 10005, 10006, 10007, 10010, 10017, 10021, 10029, 10079, 10081, 10082,
    20105, 20106, 20107, 20108, 20127, 20261, 20269, 20273, 20277, 20278, 20280, 20284, 20285, 20290, 20297,
    20420, 20423, 20424, 20838, 20866, 20871, 20880, 20905, 20924, 21025, 21866, 28591, 28592, 28593, 28594,
    28595, 28596, 28597, 28598, 28599, 28603, 28605, 38598,
    // Refused or unknown: 0 (the other side), the binary forms, no tables.
    0, 100000, 100001, 12345, -1};
const int kNumCodePages = sizeof(kCodePages) / sizeof(kCodePages[0]);
const int kActions[] = {0, 1, 2, 3, 6, 7, 8, 99};

bool hasShiftOrEscape(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == 0x1B || p[i] == 0x0E || p[i] == 0x0F) return true;
    }
    return false;
}

bool equal(const DataBuffer& a, const DataBuffer& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || memcmp(a.getData2(), b.getData2(), a.getSize()) == 0);
}

// Shift-JIS from the converter carried through ISO-2022-JP: the same text
// comes back (as Unicode), except what ISO-2022-JP writes in another form
// on purpose: half-width katakana become full-width, user-defined codes
// have no form.
void checkIso2022Jp(const uint8_t* data, size_t size)
{
    DataBuffer sjis;
    if (!convert(65001, 932, data, size, sjis)) return;
    DataBuffer kept;
    const unsigned char* s = sjis.getData2();
    unsigned n = sjis.getSize();
    for (unsigned i = 0; i < n;) {
        unsigned c = s[i];
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && i + 1 < n) {
            if (c < 0xF0 || c >= 0xFA) kept.append(s + i, 2);
            i += 2;
        } else {
            if (c < 0x80) kept.appendChar((unsigned char)c);
            ++i;
        }
    }
    Japanese jp;
    LogNull log;
    DataBuffer iso, back;
    jp.ShiftJisToIso2022(kept.getData2(), (int)kept.getSize(), iso, log);
    for (unsigned i = 0; i < iso.getSize(); ++i) {
        if (iso.getData2()[i] >= 0x80) abort();
    }
    jp.Iso2022ToShiftJis(iso.getData2(), (int)iso.getSize(), back, log);
    DataBuffer u1, u2;
    convert(932, 65001, kept.getData2(), kept.getSize(), u1);
    convert(932, 65001, back.getData2(), back.getSize(), u2);
    if (!equal(u1, u2)) abort();
}

// The converter's ISO-2022-JP: any text written is 7-bit, reads back without
// an error, and that reading writes again to the same bytes; the ESC, SO and
// SI of the text never reach the bytes (they are errors).
void checkIso2022JpEncoder(const uint8_t* data, size_t size)
{
    DataBuffer iso, text, again;
    convert(65001, 50220, data, size, iso);
    const unsigned char* q = iso.getData2();
    unsigned escapes = 0;
    for (unsigned i = 0; i < iso.getSize(); ++i) {
        if (q[i] >= 0x80 || q[i] == 0x0E || q[i] == 0x0F) abort();
        if (q[i] == 0x1B) {
            // Only the four the encoder writes.
            if (i + 2 >= iso.getSize()) abort();
            bool known = (q[i + 1] == 0x28 && (q[i + 2] == 0x42 || q[i + 2] == 0x4A)) ||
                         (q[i + 1] == 0x24 && q[i + 2] == 0x42);
            if (!known) abort();
            ++escapes;
        }
    }
    // Through UTF-16, which keeps U+0000.
    if (!convert(50220, 1200, iso.getData2(), iso.getSize(), text)) abort();
    convert(1200, 50220, text.getData2(), text.getSize(), again);
    if (!equal(iso, again)) abort();
    (void)escapes;
}

// An error of a multi-byte reader never covers an ASCII byte: under error
// action 2 each error is a reference that spells the bytes it covered. '&'
// in the input is changed first, so that every reference is an error's.
// GB18030's four-byte codes are the standard's exception: their second and
// fourth bytes are digits, and a code without a character, or one cut by
// the end of the input, is one error.
void checkAsciiKept(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> in(data, data + size);
    for (uint8_t& b : in)
        if (b == '&') b = '\'';
    static const int kPages[] = {932, 51932, 949, 950, 54936, 936, 51936, 51949, 1361, 52936};
    for (int cp : kPages) {
        DataBuffer u16;
        convert(cp, 1200, in.data(), in.size(), u16, 2);
        const unsigned char* q = u16.getData2();
        unsigned n = u16.getSize() / 2;
        auto unit = [&](unsigned k) { return (unsigned)(q[2 * k] | q[2 * k + 1] << 8); };
        for (unsigned k = 0; k + 3 < n; ++k) {
            if (unit(k) != '&' || unit(k + 1) != '#' || unit(k + 2) != 'x') continue;
            std::vector<unsigned> bytes;
            unsigned j = k + 3;
            for (; j + 1 < n && unit(j) != ';'; j += 2) {
                auto nib = [](unsigned c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
                bytes.push_back(nib(unit(j)) << 4 | nib(unit(j + 1)));
            }
            if (bytes.empty()) abort();
            for (size_t b = 1; b < bytes.size(); ++b) {
                if (bytes[b] >= 0x80) continue;
                bool gbDigit = (cp == 54936) && (b == 1 || b == 3) && bytes[b] >= 0x30 && bytes[b] <= 0x39;
                if (!gbDigit) abort();
            }
            k = j;
        }
    }
}

// Code page 949 text carried through ISO-2022-KR comes back byte for byte,
// less the pairs whose lead would read as SO, SI or ESC.
void checkIso2022Kr(const uint8_t* data, size_t size)
{
    DataBuffer ksc;
    if (!convert(65001, 949, data, size, ksc)) return;
    DataBuffer expect;
    const unsigned char* s = ksc.getData2();
    unsigned n = ksc.getSize();
    for (unsigned i = 0; i < n;) {
        if (s[i] < 0x80) {
            expect.appendChar(s[i++]);
        } else if (i + 1 < n) {
            if (s[i] != 0x8E && s[i] != 0x8F && s[i] != 0x9B) expect.append(s + i, 2);
            i += 2;
        } else {
            ++i;
        }
    }
    Korean kr;
    DataBuffer iso, back;
    kr.KscToIso2022(ksc.getData2(), (int)ksc.getSize(), iso);
    kr.Iso2022ToKsc(iso.getData2(), (int)iso.getSize(), back);
    if (!equal(back, expect)) abort();
}


void replacementChecks(const uint8_t* data, size_t size)
{
    LogNull log;
    for (int from : {65001, 1200, 1201, 65005, 65006, 65000, 1252, 20127, 932, 936, 949, 950, 51932, 54936, 50220,
                     52936, 50000}) {
        EncodingConvert ec;
        ec.setReplaceInvalid(true);
        DataBuffer out;
        if (!ec.EncConvert(from, 65001, data, (unsigned)size, out, log)) abort();
        if (!strictutf8::valid(out.getData2(), out.getSize())) abort();
    }
    EncodingConvert ec;
    ec.setReplaceInvalid(true);
    DataBuffer u32;
    ec.EncConvert(65001, 65005, data, (unsigned)size, u32, log);
    const uint8_t* body = data;
    size_t bodyLen = size;
    if (bodyLen >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
        body += 3;
        bodyLen -= 3;
    }
    DataBuffer want;
    for (uint32_t cp : strictutf8::decodeReplacing(body, bodyLen)) {
        for (int k = 0; k < 4; ++k) want.appendChar((unsigned char)(cp >> (8 * k)));
    }
    if (!equal(u32, want)) abort();
}

int utfChecks(const uint8_t* data, size_t size)
{
    replacementChecks(data, size);

    // Robustness: every reader and writer, several error actions.
    static const int kPairs[][2] = {
        {65001, 1200}, {1200, 65001}, {1201, 65001}, {65005, 65001}, {65006, 1200}, {65000, 65001},
        {65001, 65000}, {65001, 65005}, {1200, 65006}, {65001, 1252}, {1252, 65001}, {1200, 28591},
        {20127, 1200}, {1200, 20127}, {65001, 1201}, {65005, 1252}};
    static const int kUtfActions[] = {0, 1, 2, 6, 7, 8};
    unsigned pick = size ? data[0] : 0;
    for (const auto& pr : kPairs) {
        DataBuffer out;
        convert(pr[0], pr[1], data, size, out, kUtfActions[pick % 6]);
        pick = pick / 3 + 1;
    }
    {
        DataBuffer in, out;
        in.append(data, (unsigned)size);
        Utf::ImapUtf7ToUtf16_xe(in, out);
        DataBuffer enc;
        Utf::ImapUtf16XEToUtf7(in, enc);
        char* safe = static_cast<char*>(malloc(size + 1));
        if (safe) {
            safe[0] = 0;  // nothing is written for empty input
            Utf::toObjcSafeUtf8(reinterpret_cast<const char*>(data), (unsigned)size, safe);
            if (!strictutf8::valid(reinterpret_cast<const uint8_t*>(safe), strlen(safe))) abort();
            free(safe);
        }
    }

    // Identity on well-formed UTF-8, with the two things the converter drops
    // by design: a leading byte-order mark (read by each of the two steps)
    // and, in UTF-8 written from UTF-16, U+0000.
    if (!strictutf8::valid(data, size)) return 0;
    const uint8_t* body = data;
    size_t bodyLen = size;
    for (int step = 0; step < 2; ++step) {
        if (bodyLen >= 3 && body[0] == 0xEF && body[1] == 0xBB && body[2] == 0xBF) {
            body += 3;
            bodyLen -= 3;
        }
    }
    std::vector<uint8_t> noNul;
    for (size_t i = 0; i < bodyLen; ++i) {
        if (body[i]) noNul.push_back(body[i]);
    }
    DataBuffer u16, back, u32, back32;
    if (!convert(65001, 1200, data, size, u16)) abort();
    if (!convert(1200, 65001, u16.getData2(), u16.getSize(), back)) abort();
    if (back.getSize() != noNul.size() || (back.getSize() && memcmp(back.getData2(), noNul.data(), noNul.size())))
        abort();
    if (!convert(65001, 65005, data, size, u32)) abort();
    if (u32.getSize() % 4 != 0) abort();
    if (!convert(65005, 65001, u32.getData2(), u32.getSize(), back32)) abort();
    if (back32.getSize() != bodyLen || (bodyLen && memcmp(back32.getData2(), body, bodyLen) != 0)) abort();
    return 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;

    if (size >= 3) {
        int from = kCodePages[data[0] % kNumCodePages];
        int to = kCodePages[data[1] % kNumCodePages];
        int action = kActions[data[2] % 8];
        DataBuffer out;
        out.appendStr("k");
        convert(from, to, data + 3, size - 3, out, action);
        if (out.getSize() < 1 || out.getData2()[0] != 'k') abort();
        // And the reverse direction over the same bytes, with the default
        // bytes longer than one unit.
        EncodingConvert ec;
        ec.setErrorAction(action);
        static const unsigned char def[] = {'[', '?', ']'};
        ec.setDefBytes(def, 3);
        ec.setAltDestCodepage(from);
        LogNull log;
        DataBuffer rev;
        ec.EncConvertWithPreamble(to, from, data + 3, (unsigned)(size - 3), rev, log);
    }

    if (strictutf8::valid(data, size) && !hasShiftOrEscape(data, size)) {
        checkIso2022Jp(data, size);
        checkIso2022Kr(data, size);
    }
    checkIso2022JpEncoder(data, size);
    checkAsciiKept(data, size);

    return utfChecks(data, size);
}
