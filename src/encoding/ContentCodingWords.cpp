// ContentCoding: RFC 2047 encoded words (Q and B), header-field folding,
// encoded-word decoding, RFC 2231 parameter values and the content-type
// table.
#include <cstdint>
#include <cstring>

#include "core/DataBuffer.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UrlEncode.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"

namespace {

// Gives 0 to 15 for a hex digit and -1 for anything else, which Q_Decode takes to mean that the
// '=' before it starts no escape. Both cases are accepted: 'c' and 'C' each give 12.
inline int hexVal(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// CR and LF are not blanks here. walkEncodedWords tests for them separately, and only in the gap
// after an encoded word, where a folded header has its line break.
inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// ---------------------------------------------------------------------------
// Q and B encoding

char* ContentCoding::qEncodeArray(const void* data, unsigned n, bool commas, unsigned* outLen) const
{
    // The length is zeroed before any early return, so a null result goes with a length of 0.
    if (outLen)
        *outLen = 0;
    if (!data || n == 0)
        return nullptr;
    const unsigned char* p = static_cast<const unsigned char*>(data);
    StringBuffer sb;
    // The worst case is three characters per byte. The product is checked in 64 bits first,
    // because n * 3 in 32 bits would wrap for a large n and reserve far too little.
    if ((uint64_t)n * 3 + 1 > 0xFFFFFFF0ull || !sb.expectNumBytes(n * 3))
        return nullptr;
    // Output is gathered here so that the StringBuffer is appended to once per block and not once
    // per character.
    char block[1024];
    unsigned bn = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char b = p[i];
        // A space becomes '_', so a real underscore has to be escaped to stay distinct: "a b_c"
        // gives "a_b=5Fc".
        if (b == ' ') {
            // '=' and '?' cannot go out literally because they introduce escapes and delimit the
            // word. The comma is optional: in an address header it separates entries, so some
            // callers want it hidden as "=2C".
            block[bn++] = '_';
        } else if (b >= 33 && b <= 126 && b != '=' && b != '?' && b != '_' && !(commas && b == ',')) {
            block[bn++] = (char)b;
        } else {
            block[bn++] = '=';
            block[bn++] = HexDigits[b >> 4];
            block[bn++] = HexDigits[b & 15];
        }
        // One step adds at most three characters. With no flush at 1020 or below, the next step
        // ends at 1023 at most and still fits the 1024-byte block.
        if (bn > sizeof(block) - 4) {
            if (!sb.appendN(block, bn))
                return nullptr;
            bn = 0;
        }
    }
    if (bn && !sb.appendN(block, bn))
        return nullptr;
    unsigned len = 0;
    char* r = sb.extractString(&len);
    if (r && outLen)
        *outLen = len;
    return r;
}

char* ContentCoding::Q_Encode(const void* data, unsigned n, unsigned* outLen) const
{
    return qEncodeArray(data, n, false, outLen);
}

char* ContentCoding::Q_EncodeCommaToo(const void* data, unsigned n, unsigned* outLen) const
{
    return qEncodeArray(data, n, true, outLen);
}

// Base64 counterpart of qEncodeArray, with the same contract: a new array and its length, or null
// and 0. The unlined encoder is used because an encoded word may not contain a line break.
char* ContentCoding::B_Encode(const void* data, unsigned n, unsigned* outLen) const
{
    if (outLen)
        *outLen = 0;
    if (!data || n == 0)
        return nullptr;
    StringBuffer sb;
    if (!encodeBase64_noCrLf(data, n, sb))
        return nullptr;
    unsigned len = 0;
    char* r = sb.extractString(&len);
    if (r && outLen)
        *outLen = len;
    return r;
}

// Lenient decoder for the text between "?Q?" and "?=". Each input character yields at most one
// byte, so n + 1 bytes hold the result and its NUL. Text made up only of dropped characters gives
// a non-null array with length 0, so callers must free the array even when the length is 0.
unsigned char* ContentCoding::Q_Decode(const char* text, unsigned n, unsigned* outLen)
{
    if (outLen)
        *outLen = 0;
    if (!text)
        return nullptr;
    if (n == 0)
        n = (unsigned)std::strlen(text);
    if (n == 0)
        return nullptr;
    unsigned char* out = vnNewUnsignedChar(n + 1);
    if (!out)
        return nullptr;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    unsigned o = 0;
    for (unsigned i = 0; i < n; ++i) {
        unsigned char c = s[i];
        // A raw space is not legal inside a Q word, but it is read like '_' instead of being lost.
        if (c == '_' || c == ' ') {
            out[o++] = ' ';
        } else if (c == '=') {
            // Both digits must lie inside the text. "=41" gives 'A', while a trailing "=4" or a
            // bad pair such as "=4G" keeps the '=' and the characters after it are read as
            // ordinary ones.
            int h1 = i + 2 < n ? hexVal(s[i + 1]) : -1;
            int h2 = i + 2 < n ? hexVal(s[i + 2]) : -1;
            if (h1 >= 0 && h2 >= 0) {
                out[o++] = (unsigned char)((h1 << 4) | h2);
                // The loop's own increment steps over the third character of the escape.
                i += 2;
            } else {
                out[o++] = c;
            }
        } else if ((c >= 33 && c <= 126 && c != '?') || c >= 160) {
            out[o++] = c;
        }
        // Control bytes, '?', DEL and 128-159 are dropped.
    }
    out[o] = 0;
    if (outLen)
        *outLen = o;
    return out;
}

// Builds one complete word whatever its length; cutting long values into several words is left to
// encodeForMimeField. m_qEncodeCommas decides whether commas are escaped as well.
bool ContentCoding::qEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    if (!charset || !*charset)
        charset = "utf-8";
    unsigned len = 0;
    // The payload is made before anything is appended, so a failed encoding leaves out without a
    // half-written word.
    char* q = qEncodeArray(data, n, m_qEncodeCommas, &len);
    if (!q)
        return true;
    out.append("=?");
    out.append(charset);
    out.append("?Q?");
    out.appendN(q, len);
    out.append("?=");
    delete[] q;
    return true;
}

// The charset is only a label: the bytes are not converted, so they must already be in that
// charset. The same holds for qEncodeData2.
bool ContentCoding::bEncodeData2(const void* data, unsigned n, const char* charset, StringBuffer& out) const
{
    if (!data || n == 0 || !charset)
        return true;
    out.append("=?");
    out.append(charset);
    out.append("?B?");
    encodeBase64_noCrLf(data, n, out);
    out.append("?=");
    return true;
}

bool ContentCoding::qbEncodeData(const void* data, unsigned n, const char* charset, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    const char* p = static_cast<const char*>(data);
    // Only the first 100 bytes are searched for a marker. The search is bounded by length because
    // data need not be NUL-terminated.
    unsigned look = n < 100 ? n : 100;
    static const char* const kMarks[] = {"?Q?", "?B?", "?q?", "?b?"};
    // The marker alone decides. Plain text that happens to contain "?Q?" near its start also
    // counts as already encoded and passes through unchanged.
    for (const char* m : kMarks) {
        if (vn_binstrstr(p, look, m)) {
            out.appendN(p, n);
            return true;
        }
    }
    // Charsets whose text is conventionally sent base64-encoded.
    static const char* const kBCharsets[] = {
        "shift_jis", "shift-jis", "Windows-31J", "iso-2022-jp", "euc-jp",      "euc-kr",       "iso-2022-kr",
        "gb2312",    "gbk",       "hz-gb-2312",  "euc-cn",      "cp-936",      "euc-tw",       "big5",
        "cp-950",    "cp-932",    "tis-620",     "windows-874", "iso-8859-9",  "windows-1254", "iso-8859-6",
        "windows-1256", "cp-1256"};
    // The name is compared whole, ignoring case, so an alias absent from the list gets a Q word. A
    // null charset also ends up there and is labelled utf-8 by qEncodeData2.
    if (charset) {
        for (const char* b : kBCharsets)
            if (vnStrEqualsIgnoreCase(charset, b))
                return bEncodeData2(data, n, charset, out);
    }
    return qEncodeData2(data, n, charset, out);
}

// Shared body of the two public MIME field encoders. It leaves by the first exit that fits: blanks
// unchanged, plain text unchanged (B only), a single word, or a series of folded words. data is
// taken to be in codePage, and charset is the label written into each word.
bool ContentCoding::encodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                                       const char* charset, bool useB, StringBuffer& out) const
{
    if (!data || n == 0)
        return true;
    // Label and code page are replaced together, since the words would otherwise declare one
    // charset and carry bytes converted to another.
    if (!charset || codePage == 0) {
        charset = "utf-8";
        codePage = 65001;
    }
    const unsigned char* p = static_cast<const unsigned char*>(data);

    // A value of blanks needs no encoding, and walkEncodedWords would read an encoded word of
    // spaces differently from bare ones.
    bool blanksOnly = true;
    for (unsigned i = 0; i < n && blanksOnly; ++i)
        blanksOnly = p[i] == ' ' || p[i] == '\t';
    if (blanksOnly) {
        out.appendN(reinterpret_cast<const char*>(p), n);
        return true;
    }

    // Only the B form skips encoding for plain text; the Q form makes a word even from pure ASCII.
    if (useB) {
        // ISO-2022 text is 7-bit and switches character sets with escape sequences, so a test for
        // bytes from 0x80 would miss it. ESC, '$' and '[' are taken as signs of it instead. In
        // other code pages a CR or LF also forces encoding, so that no bare line break enters the
        // header.
        bool iso2022 = codePage >= 50220 && codePage <= 50225;
        bool needs = false;
        for (unsigned i = 0; i < n && !needs; ++i) {
            unsigned char b = p[i];
            needs = b >= 0x80 || (iso2022 ? (b == 0x1B || b == '$' || b == '[') : (b == '\r' || b == '\n'));
        }
        if (!needs) {
            out.appendN(reinterpret_cast<const char*>(p), n);
            return true;
        }
    }

    // Without a converter for the code page the value cannot be cut by
    // characters; it goes out as one word.
    if (n < 61 || !fold || !EncodingConvert::isSupportedCodePage(codePage))
        return useB ? bEncodeData2(p, n, charset, out) : qEncodeData2(p, n, charset, out);

    // Long values are cut in UTF-16 so no word ends inside a character.
    LogNull quiet;
    // UTF-16 gives units of a fixed two bytes to cut at, whatever the source charset, and each
    // piece is converted back to codePage before it is encoded.
    DataBuffer u16;
    {
        EncodingConvert conv;
        conv.EncConvert(codePage, 1200, p, n, u16, quiet);
    }
    // Rounds down to whole two-byte units, because the surrogate test below reads the last two
    // bytes of a piece as one unit.
    unsigned total = u16.getSize() & ~1u;
    if (total == 0)
        return true;
    const unsigned char* u = u16.getData2();
    // Sizes are in UTF-16 bytes, so a B word takes up to 36 units and a Q word up to 50. They do
    // not bound the encoded length, which depends on the charset. With B, 120 ASCII characters are
    // 240 bytes and go out as pieces of 72, 72, 72 and 24.
    const unsigned pieceBytes = useB ? 72 : 100;
    unsigned off = 0;
    bool first = true;
    while (off < total) {
        unsigned len = total - off < pieceBytes ? total - off : pieceBytes;
        // The last piece is not tested, as there is no following word that could take the other
        // half of a pair.
        if (off + len < total) {
            // A surrogate pair stays in one word.
            unsigned short last = (unsigned short)(u[off + len - 2] | (u[off + len - 1] << 8));
            // A high surrogate at the end moves to the next piece with its partner: a 100-byte
            // piece shrinks to 98. Pieces that can shrink have at least 72 bytes, so the loop
            // still advances.
            if (last >= 0xD800 && last <= 0xDBFF)
                len -= 2;
        }
        DataBuffer piece;
        {
            EncodingConvert conv;
            conv.EncConvert(1200, codePage, u + off, len, piece, quiet);
        }
        // The advance comes before the empty check. A piece that converts to nothing would
        // otherwise be tried again forever.
        off += len;
        if (piece.getSize() == 0)
            continue;
        // The separator depends on whether a word has been written, not on the offset, so a
        // skipped first piece leaves no stray fold. Decoders drop white space between adjacent
        // words, so the pieces join again without a gap.
        if (!first)
            out.append("\r\n ");
        first = false;
        if (useB)
            bEncodeData2(piece.getData2(), piece.getSize(), charset, out);
        else
            qEncodeData2(piece.getData2(), piece.getSize(), charset, out);
    }
    return true;
}

bool ContentCoding::qEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                                        const char* charset, StringBuffer& out) const
{
    return encodeForMimeField(data, n, fold, codePage, charset, false, out);
}

bool ContentCoding::bEncodeForMimeField(const void* data, unsigned n, bool fold, int codePage,
                                        const char* charset, StringBuffer& out) const
{
    return encodeForMimeField(data, n, fold, codePage, charset, true, out);
}

// ---------------------------------------------------------------------------
// encoded-word decoding

namespace {

// Walks a header value: plain text goes to onText, each encoded word's
// decoded bytes to onWord with its charset and kind ('B' or 'Q').
template <class OnText, class OnWord>
void walkEncodedWords(const char* s, unsigned n, OnText onText, OnWord onWord)
{
    // p is the start of the text not yet read, and q the next "=?" or the end. In "=?utf-8?Q?a?=",
    // q is 0, the charset runs from 2 to 7, the kind is at 8, the text at 10, the close at 11, and
    // p becomes 13.
    unsigned p = 0;
    bool afterWord = false;
    for (;;) {
        const char* hit = p < n ? vn_binstrstr(s + p, n - p, "=?") : nullptr;
        unsigned q = hit ? (unsigned)(hit - s) : n;
        // White space between two encoded words (folding included) and at
        // the very start or end is dropped; text beside an encoded word
        // keeps its blanks.
        unsigned a = p;
        // If the gap after a word holds more than white space, it is passed on whole, blanks
        // included: a word for "a" followed by " x" gives "a x". Two words split by CR LF and a
        // space give "ab".
        if (afterWord) {
            while (a < q && (isBlank(s[a]) || s[a] == '\r' || s[a] == '\n'))
                ++a;
            if (a < q)
                onText(s + p, q - p);
        } else {
            while (a < q && isBlank(s[a]))
                ++a;
            if (a < q)
                onText(s + a, q - a);
        }
        if (!hit)
            return;

        unsigned cs = q + 2;
        // An opening that never becomes a full word ends the walk here or at the checks below. The
        // text before it has already gone to onText; nothing from the "=?" on is delivered.
        const void* qm = cs < n ? std::memchr(s + cs, '?', n - cs) : nullptr;
        if (!qm)
            return;
        unsigned csEnd = (unsigned)(static_cast<const char*>(qm) - s);
        unsigned kindAt = csEnd + 1;
        if (kindAt + 2 >= n || s[kindAt + 1] != '?')
            return;
        // Any kind other than B or b is decoded as Q.
        char kind = (s[kindAt] == 'B' || s[kindAt] == 'b') ? 'B' : 'Q';
        unsigned textAt = kindAt + 2;
        // The search starts after the '?' that follows the kind. In "?Q?=41?=" the "?=" in front
        // of 41 is therefore not mistaken for the end of the word.
        const char* close = vn_binstrstr(s + textAt, n - textAt, "?=");
        if (!close)
            return;
        unsigned textEnd = (unsigned)(close - s);

        if (textEnd > textAt) {
            unsigned len = 0;
            unsigned char* bytes = nullptr;
            if (kind == 'B')
                bytes = ContentCoding::decodeBase64a(s + textAt, textEnd - textAt,
                                                     ContentCoding::_base64DecodeTable, &len);
            else
                bytes = ContentCoding::Q_Decode(s + textAt, textEnd - textAt, &len);
            // The decoded bytes are freed right after this call, so onWord must copy what it wants
            // to keep.
            if (bytes && len)
                onWord(s + cs, csEnd - cs, kind, bytes, len);
            delete[] bytes;
        }
        p = textEnd + 2;
        afterWord = true;
    }
}

}  // namespace

// Charset labels are ignored: each word's bytes are appended as they were sent, so words in
// different charsets give mixed bytes. value itself is not changed.
bool ContentCoding::QB_Decode(StringBuffer& value, DataBuffer& out)
{
    walkEncodedWords(
        value.getString(), value.getSize(), [&](const char* t, unsigned n) { out.append(t, n); },
        [&](const char*, unsigned, char, const unsigned char* b, unsigned n) { out.append(b, n); });
    return true;
}

bool ContentCoding::QB_DecodeToUtf8(StringBuffer& value, LogBase& log, bool replaceInvalid)
{
    // The result is collected apart from value because the walk reads value's own memory until it
    // ends.
    DataBuffer result;
    // Adjacent words of one charset are converted together, as a character
    // split over two words is still read whole (UTF-8 words are joined in
    // result itself).
    DataBuffer pending;
    // Code page of the bytes in pending. It is never set to 65001, so a UTF-8 word always differs
    // from it and flushes what is waiting before its own bytes are added.
    int pendingCp = 0;
    auto flush = [&]() {
        if (pending.getSize() == 0)
            return;
        EncodingConvert conv;
        conv.setReplaceInvalid(replaceInvalid);
        LogNull quiet;
        // Converting the joined bytes keeps split characters whole: a Shift_JIS word ending in
        // 0x82 followed by one starting with 0xA0 yields one character, where separate conversions
        // would see two invalid halves.
        conv.EncConvert(pendingCp, 65001, pending.getData2(), pending.getSize(), result, quiet);
        pending.clear();
    };
    walkEncodedWords(
        value.getString(), value.getSize(),
        [&](const char* t, unsigned n) {
            // Waiting words must be written out before the plain text that follows them, or the
            // order of the value would change.
            flush();
            result.append(t, n);
        },
        [&](const char* cs, unsigned csLen, char kind, const unsigned char* b, unsigned n) {
            StringBuffer charset;
            charset.appendN(cs, csLen);
            // RFC 2231 lets a word name its language after '*'.
            charset.chopAtFirstChar('*');
            int cp = 65001;
            if (!charset.equalsIgnoreCase("8bit") && !charset.equalsIgnoreCase("utf-8")) {
                // The lookup works on a copy, so the log entry below shows the name the word
                // declared.
                StringBuffer name(charset.getString());
                cp = CharsetNaming::GetCodePage(name);
                // A charset the converter has no table for passes through
                // like an unknown one rather than vanishing.
                if (cp == 0 || !EncodingConvert::isSupportedCodePage(cp)) {
                    if (log.m_verbose)
                        log.LogData(kind == 'B' ? "invalidBCharset" : "invalidQCharset", charset.getString());
                    cp = 65001;
                }
            }
            // This must run before the new bytes are stored and pendingCp changes, as flush
            // converts with the old code page.
            if (cp != pendingCp)
                flush();
            if (cp == 65001) {
                result.append(b, n);
            } else {
                pending.append(b, n);
                pendingCp = cp;
            }
        });
    // The value may end with a word whose bytes are still waiting.
    flush();
    value.clear();
    // Text for a reader shows what is not UTF-8 (bytes of an unknown charset
    // among them) as U+FFFD.
    if (replaceInvalid)
        return Utf::appendUtf8Replacing(result.getData2(), result.getSize(), value);
    value.append(result);
    return true;
}

// ---------------------------------------------------------------------------
// RFC 2231 values

bool ContentCoding::decodeStarEncoded(StringBuffer& value, const char* defaultCharset, StringBuffer& charsetOut,
                                      StringBuffer& out, LogBase& log)
{
    // Works in three steps: find where the text starts and which charset is declared, undo the
    // percent escapes, then convert to UTF-8. The order matters because escapes stand for bytes of
    // the charset: "iso-8859-1''caf%E9" becomes the byte E9 first and then C3 A9.
    LogContextExitor ctx(log, "decodeStarEncoded");
    charsetOut.clear();
    if (!defaultCharset)
        defaultCharset = "utf-8";

    const char* s = value.getString();
    unsigned n = value.getSize();
    const char* textStart = s;
    const char* charsetName = defaultCharset;
    // Must live as long as charsetName, which may point into it until the charset lookup further
    // down.
    StringBuffer declared;

    // charset'language'text; the charset and language may be empty.
    const char* a1 = static_cast<const char*>(std::memchr(s, '\'', n));
    const char* a2 = a1 ? static_cast<const char*>(std::memchr(a1 + 1, '\'', n - (unsigned)(a1 + 1 - s))) : nullptr;
    const char* dbl = vn_binstrstr(s, n, "''");
    bool starForm = false;
    if (dbl) {
        starForm = true;
        textStart = dbl + 2;
    } else if (a2) {
        // A language part: taken only when what precedes it names a charset,
        // so a plain value holding apostrophes stays whole.
        StringBuffer cand;
        cand.appendN(s, (unsigned)(a1 - s));
        _vnCharset probe;
        if (cand.getSize() && !cand.containsChar(' ') && probe.setByName(cand.getString())) {
            starForm = true;
            textStart = a2 + 1;
        }
    }
    if (starForm) {
        // a1 cannot be null here, since both forms contain at least one apostrophe. A plain value
        // skips this block, leaving charsetOut empty and the default charset in force.
        declared.appendN(s, (unsigned)(a1 - s));
        declared.toLowerCase();
        charsetOut.append(declared);
        charsetName = declared.getString();
    }

    unsigned textLen = n - (unsigned)(textStart - s);
    DataBuffer bytes;
    if (std::memchr(textStart, '%', textLen))
        UrlEncode::percentDecode(textStart, textLen, bytes);
    else
        bytes.append(textStart, textLen);

    _vnCharset cs;
    int cp = cs.setByName(charsetName) ? cs.getCodePage() : 0;
    // An unknown charset, or one the converter does not support, is read as UTF-8, and the text is
    // kept.
    if (cp == 0 || !EncodingConvert::isSupportedCodePage(cp))
        cp = 65001;
    // UTF-8 input needs no converter, but it is still checked so that invalid bytes become U+FFFD,
    // matching setReplaceInvalid on the other path.
    if (cp == 65001)
        return Utf::appendUtf8Replacing(bytes.getData2(), bytes.getSize(), out);
    DataBuffer utf8;
    EncodingConvert conv;
    conv.setReplaceInvalid(true);
    LogNull quiet;
    conv.EncConvert(cp, 65001, bytes.getData2(), bytes.getSize(), utf8, quiet);
    return out.append(utf8);
}

// ---------------------------------------------------------------------------
// content types by file extension

namespace {

// Type and extension alternate, so new entries go in as whole pairs before the closing empty
// strings; a single string would shift the parity of all that follow. Neither column is unique:
// "cdf" has two types and "image/jpeg" several extensions, so the order decides which one a search
// from the front meets first.
const char* const MimeContentType[] = {
    "image/jpeg", "jpg",
    "image/gif", "gif",
    "text/html", "html",
    "text/html", "htm",
    "text/plain", "txt",
    "text/xml", "xml",
    "application/zip", "zip",
    "application/pdf", "pdf",
    "application/envoy", "evy",
    "application/fractals", "fif",
    "application/x-shockwave-flash", "swf",
    "application/futuresplash", "spl",
    "application/hta", "hta",
    "application/internet-property-tream", "acx",
    "application/mac-binhex40", "hqx",
    "application/msword", "doc",
    "application/msword", "dot",
    "application/octet-stream", "dat",
    "application/octet-stream", "*",
    "application/octet-stream", "bin",
    "application/octet-stream", "class",
    "application/octet-stream", "dms",
    "application/octet-stream", "exe",
    "application/octet-stream", "lha",
    "application/octet-stream", "lzh",
    "application/oda", "oda",
    "application/olescript", "axs",
    "application/pics-rules", "prf",
    "application/pkcs10", "p10",
    "application/pkix-crl", "crl",
    "application/postscript", "ps",
    "application/postscript", "ai",
    "application/postscript", "eps",
    "application/rtf", "rtf",
    "application/set-payment-initiation", "setpay",
    "application/set-registration-initiation", "setreg",
    "application/vnd.ms-excel", "xls",
    "application/vnd.ms-excel", "xla",
    "application/vnd.ms-excel", "xlc",
    "application/vnd.ms-excel", "xlm",
    "application/vnd.ms-excel", "xlt",
    "application/vnd.ms-excel", "xlw",
    "application/vnd.ms-pkicertstore", "sst",
    "application/vnd.ms-pkiseccat", "cat",
    "application/vnd.ms-pkistl", "stl",
    "application/vnd.ms-powerpoint", "ppt",
    "application/vnd.ms-powerpoint", "pot",
    "application/vnd.ms-powerpoint", "pps",
    "application/vnd.ms-project", "mpp",
    "application/vnd.ms-works", "wps",
    "application/vnd.ms-works", "wcm",
    "application/vnd.ms-works", "wdb",
    "application/vnd.ms-works", "wks",
    "application/winhlp", "hlp",
    "application/x-bcpio", "bcpio",
    "application/x-cdf", "cdf",
    "application/x-compress", "z",
    "application/x-compressed", "tgz",
    "application/x-cpio", "cpio",
    "application/x-csh", "csh",
    "application/x-director", "dcr",
    "application/x-director", "dir",
    "application/x-director", "dxr",
    "application/x-dvi", "dvi",
    "application/x-gtar", "gtar",
    "application/x-gzip", "gz",
    "application/x-hdf", "hdf",
    "application/x-internet-ignup", "ins",
    "application/x-internet-ignup", "isp",
    "application/x-iphone", "iii",
    "application/x-javascript", "js",
    "application/x-latex", "latex",
    "application/x-msaccess", "mdb",
    "application/x-mscardfile", "crd",
    "application/x-msclip", "clp",
    "application/x-msdownload", "dll",
    "application/x-msmediaview", "mvb",
    "application/x-msmediaview", "m13",
    "application/x-msmediaview", "m14",
    "application/x-msmetafile", "wmf",
    "application/x-msmoney", "mny",
    "application/x-mspublisher", "pub",
    "application/x-msschedule", "scd",
    "application/x-msterminal", "trm",
    "application/x-mswrite", "wri",
    "application/x-netcdf", "cdf",
    "application/x-netcdf", "nc",
    "application/x-perfmon", "pma",
    "application/x-perfmon", "pmc",
    "application/x-perfmon", "pml",
    "application/x-perfmon", "pmr",
    "application/x-perfmon", "pmw",
    "application/x-pkcs12", "pfx",
    "application/x-pkcs12", "p12",
    "application/x-pkcs7-certificates", "p7b",
    "application/x-pkcs7-certificates", "spc",
    "application/x-pkcs7-certreqresp", "p7r",
    "application/x-pkcs7-mime", "p7m",
    "application/pkcs7-mime", "p7m",
    "application/x-pkcs7-mime", "p7c",
    "application/pkcs7-mime", "p7c",
    "application/x-pkcs7-signature", "p7s",
    "application/x-sh", "sh",
    "application/x-shar", "shar",
    "application/x-tuffit", "sit",
    "application/x-sv4cpio", "sv4cpio",
    "application/x-sv4crc", "sv4crc",
    "application/x-tar", "tar",
    "application/x-tcl", "tcl",
    "application/x-tex", "tex",
    "application/x-texinfo", "texi",
    "application/x-texinfo", "texinfo",
    "application/x-troff", "roff",
    "application/x-troff", "t",
    "application/x-troff", "tr",
    "application/x-troff-man", "man",
    "application/x-troff-me", "me",
    "application/x-troff-ms", "ms",
    "application/x-ustar", "ustar",
    "application/x-wais-source", "src",
    "application/x-x509-ca-cert", "cer",
    "application/x-x509-ca-cert", "crt",
    "application/x-x509-ca-cert", "der",
    "application/ynd.ms-pkipko", "pko",
    "audio/basic", "au",
    "audio/basic", "snd",
    "audio/mid", "mid",
    "audio/mid", "rmi",
    "audio/mpeg", "mp3",
    "audio/x-aiff", "aif",
    "audio/x-aiff", "aifc",
    "audio/x-aiff", "aiff",
    "audio/x-mpegurl", "m3u",
    "audio/x-pn-realaudio", "ra",
    "audio/x-pn-realaudio", "ram",
    "audio/x-wav", "wav",
    "image/bmp", "bmp",
    "image/cis-cod", "cod",
    "image/ief", "ief",
    "image/jpeg", "jpe",
    "image/jpeg", "jpeg",
    "image/pipeg", "jfif",
    "image/tiff", "tif",
    "image/tiff", "tiff",
    "image/x-cmu-raster", "ras",
    "image/x-cmx", "cmx",
    "image/x-icon", "ico",
    "image/x-portable-anymap", "pnm",
    "image/x-portable-bitmap", "pbm",
    "image/x-portable-graymap", "pgm",
    "image/png", "png",
    "image/x-portable-pixmap", "ppm",
    "image/x-rgb", "rgb",
    "image/x-xbitmap", "xbm",
    "image/x-xpixmap", "xpm",
    "image/x-xwindowdump", "xwd",
    "message/rfc822", "mht",
    "message/rfc822", "mhtml",
    "message/rfc822", "nws",
    "text/css", "css",
    "text/h323", "323",
    "text/html", "stm",
    "text/iuls", "uls",
    "text/plain", "bas",
    "text/plain", "c",
    "text/plain", "cpp",
    "text/plain", "h",
    "text/plain", "hpp",
    "text/richtext", "rtx",
    "text/scriptlet", "sct",
    "text/tab-separated-values", "tsv",
    "text/csv", "csv",
    "text/webviewhtml", "htt",
    "text/x-component", "htc",
    "text/x-etext", "etx",
    "text/x-vcard", "vcf",
    "video/mpeg", "mpg",
    "video/mpeg", "mp2",
    "video/mpeg", "mpa",
    "video/mpeg", "mpe",
    "video/mpeg", "mpeg",
    "video/mpeg", "mpv2",
    "video/quicktime", "mov",
    "video/quicktime", "qt",
    "video/x-la-asf", "lsf",
    "video/x-la-asf", "lsx",
    "video/x-ms-asf", "asf",
    "video/x-ms-asf", "asr",
    "video/x-ms-asf", "asx",
    "video/x-msvideo", "avi",
    "video/x-sgi-movie", "movie",
    "x-world/x-vrml", "flr",
    "x-world/x-vrml", "vrml",
    "x-world/x-vrml", "wrl",
    "x-world/x-vrml", "wrz",
    "x-world/x-vrml", "xaf",
    "x-world/x-vrml", "xof",
    "", ""};

constexpr int kMimeContentTypeCount = (int)(sizeof(MimeContentType) / sizeof(MimeContentType[0]));
// 197 * 2 + 2 is 396. Adding a pair makes it 398, and then this check and the index range
// documented in the header must change with it.
static_assert(kMimeContentTypeCount == 396, "197 pairs and the two empty strings");

}  // namespace

const char* vnMimeContentType(int index)
{
    // The bounds check also covers negative indexes. Index 0 gives "image/jpeg" and 1 gives "jpg";
    // 394 and 395 are the empty strings, so a loop can stop at the first empty type. The strings
    // are static and must not be freed.
    if (index < 0 || index >= kMimeContentTypeCount)
        return "";
    return MimeContentType[index];
}
