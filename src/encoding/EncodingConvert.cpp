/*
 * Converts text between code pages and appends the result to the caller's buffer. Charset names
 * and the ANSI and OEM pages are first turned into numbers for EncConvert, which settles equal
 * pages and unpacks Mac Arabic, HZ and ISO-2022-KR input. convertCore then drops a byte-order mark
 * and picks a plain copy, a direct conversion, or two stages with UTF-16 in the middle. The table
 * loops write through an OutSink, which is committed before an error handler appends to the same
 * buffer and resynced afterwards. Error action, counters, half flags and escape buffer are
 * members, so one object serves one conversion at a time.
 */
#include "encoding/EncodingConvert.h"

#include <cstring>

#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "encoding/CharsetNaming.h"
#include "encoding/EncodingConvertIso2022.h"
#include "encoding/EncodingConvertMbcs.h"
#include "encoding/EncodingConvertSink.h"
#include "encoding/EncodingConvertTables.h"
#include "encoding/HashConvert.h"
#include "encoding/UnicodeLookup.h"
#include "encoding/Utf.h"
#include "frame/LogBase.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// EncConvert refuses both numbers, as source or as target, before it writes anything.
inline bool isPseudo(int cp) { return cp == 100000 || cp == 100001; }
inline bool isIso2022Jp(int cp) { return cp == 50220 || cp == 50221 || cp == 50222; }
inline bool isUtf16(int cp) { return cp == 1200 || cp == 1201; }
inline bool isUtf32(int cp) { return cp == 65005 || cp == 65006; }
// Pages the converter reads and writes with its own code, without tables
// of their own.
inline bool isOwnCode(int cp)
{
    return isUtf16(cp) || isUtf32(cp) || cp == 65000 || cp == 65001 || isIso2022Jp(cp) || cp == 50000;
}

// Stops at the first byte with the top bit set; an empty range gives false. convertCore relies on
// it to copy US-ASCII input unchanged.
bool hasHighByte(const unsigned char* p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if (p[i] & 0x80) return true;
    return false;
}

void logNoTables(LogBase& log, int codePage)
{
    log.LogError("No conversion tables for this code page.");
    log.LogDataLong("codePage", codePage);
}

// Input handled per reservation, so that the output reserved ahead stays
// proportional to a chunk rather than to the whole input.
const unsigned kTableChunk = 1u << 16;

// Writes the low byte first whatever the host's byte order: 0x20AC becomes AC 20.
inline void put16le(unsigned char* w, unsigned v)
{
    w[0] = (unsigned char)v;
    w[1] = (unsigned char)(v >> 8);
}

// Mac Arabic: the bytes of the right-to-left set, stored in visual order,
// are put back in logical order, and the Arabic-Indic digits and
// punctuation that share ASCII shapes are rewritten to ASCII.
bool inRtlSet(unsigned char b)
{
    // The gaps matter: bytes such as 0xA5, 0xAC and 0xBB are outside the set, so they end a run
    // and keep their place in the text.
    return b == 0x81 || b == 0x8C || b == 0x93 || b == 0x98 || b == 0x9B || (b >= 0xA0 && b <= 0xA4) ||
           (b >= 0xA6 && b <= 0xAB) || (b >= 0xAD && b <= 0xBA) || (b >= 0xBC && b <= 0xBE) || b == 0xC0 ||
           (b >= 0xDB && b <= 0xDF) || (b >= 0xFB && b <= 0xFD);
}

unsigned char macArabicRewrite(unsigned char b)
{
    // Clearing the top bit gives the ASCII twin: 0xB3 becomes 0x33, the digit 3.
    if (b >= 0xB0 && b <= 0xB9) return (unsigned char)(b & 0x7F);
    if (b >= 0xA0 && b <= 0xAF && b != 0xA5 && b != 0xAC) return (unsigned char)(b & 0x7F);
    // The result 0xA0 would itself become 0x20 if rewritten again, so a buffer must go through
    // this mapping only once.
    if (b == 0x81) return 0xA0;
    if (b == 0xBA || b == 0xBC || b == 0xBD || b == 0xBE || (b >= 0xDB && b <= 0xDF)) return (unsigned char)(b & 0x7F);
    if (b >= 0xFB && b <= 0xFD) return (unsigned char)(b & 0x7F);
    return b;
}

// Reverses the half-open range from start up to but not including end, in place.
void reverseRun(unsigned char* p, unsigned start, unsigned end)
{
    // Besides skipping runs with nothing to swap, this keeps end - 1 from wrapping around when end
    // is 0.
    if (end - start < 2) return;
    for (unsigned a = start, z = end - 1; a < z; ++a, --z) {
        unsigned char t = p[a];
        p[a] = p[z];
        p[z] = t;
    }
}

// Works in one pass: bytes are rewritten as they are met, and a run is reversed once its end is
// known. For example 41 B1 B2 B3 42 becomes 41 31 32 33 42 byte by byte, and the run at 1 to 3 is
// then turned round, giving 41 33 32 31 42.
void macArabicPrepass(unsigned char* p, unsigned n)
{
    bool inRun = false;
    unsigned runStart = 0;
    for (unsigned i = 0; i < n; ++i) {
        // Set membership is judged on the byte as it came. After the rewrite a digit such as 0xB1
        // is plain 0x31 and would no longer count as part of the run.
        unsigned char b = p[i];
        if (!inRun) {
            if (b >= 0x20 && inRtlSet(b)) {
                inRun = true;
                runStart = i;
            }
        } else if (b < 0x20 || !inRtlSet(b)) {
            // Byte i ended the run and is not part of it, so the range stops just before it.
            reverseRun(p, runStart, i);
            inRun = false;
        }
        p[i] = macArabicRewrite(b);
    }
    // A run that reaches the end of the text meets no closing byte in the loop and is reversed
    // here.
    if (inRun) reverseRun(p, runStart, n);
}

// HZ (RFC 1843): "~{" switches to GB2312 written as 7-bit pairs, "~}" back
// to ASCII; "~~" is a tilde and "~" before a line end joins the lines.
// Bytes from 0x80 outside the escapes are taken as GBK as they are, so text
// labelled HZ that was really written as GBK still reads.
bool hzToGbk(const unsigned char* p, unsigned n, DataBuffer& out)
{
    // Room for n bytes is enough because no branch writes more bytes than it consumes: a pair is
    // two for two, an escape gives nothing, a doubled tilde gives one. The writes through w below
    // depend on this and are not checked one by one.
    if (!out.ensureBuffer(n)) return false;
    unsigned char* w = out.getData2();
    unsigned k = 0;
    bool gb = false;
    for (unsigned i = 0; i < n;) {
        unsigned char c = p[i];
        if (c == '~' && i + 1 < n) {
            unsigned char d = p[i + 1];
            // Honoured only outside a run. Inside one, 7E 7B is an ordinary pair and comes out as
            // FE FB.
            if (d == '{' && !gb) { gb = true; i += 2; continue; }
            // Has to be tested before the pair code below, since 7E 7D also lies in the 21-7E
            // range and would be read as a character. The bytes 7E 7B 56 50 7E 7D thus give D6 D0.
            if (d == '}' && gb) { gb = false; i += 2; continue; }
            if (!gb) {
                if (d == '~') { w[k++] = '~'; i += 2; continue; }
                if (d == '\n') { i += 2; continue; }
                if (d == '\r' && i + 2 < n && p[i + 2] == '\n') { i += 3; continue; }
            }
        }
        if (gb) {
            if (c >= 0x21 && c <= 0x7E) {
                // Both halves must be in range before either is consumed, so a bad second byte is
                // still there to be read on the next turn.
                if (i + 1 < n && p[i + 1] >= 0x21 && p[i + 1] <= 0x7E) {
                    w[k++] = (unsigned char)(c | 0x80);
                    w[k++] = (unsigned char)(p[i + 1] | 0x80);
                    i += 2;
                } else {
                    // Half a pair (cut by a line end, a control byte or the
                    // end): an error of its own, 0xFF being no GBK code; the
                    // byte after it is read as it is.
                    w[k++] = 0xFF;
                    ++i;
                }
                continue;
            }
            // A line end (or any control byte) closes the GB run.
            if (c < 0x21) gb = false;
        }
        // Inside a run this is also reached by bytes from 0x7F up, which are copied and leave the
        // run open; a space or anything lower has just closed it.
        w[k++] = c;
        ++i;
    }
    // The bytes were stored straight through w, so the buffer has to be told how many of them
    // count.
    out.setDataSize_CAUTION(k);
    return true;
}

// GBK bytes into HZ: GB2312 pairs (both bytes A1-FE) go inside "~{" "~}"
// as 7-bit pairs, a tilde is doubled; the GBK extension pairs, which HZ
// cannot carry, are written as they are.
bool gbkToHz(const unsigned char* p, unsigned n, DataBuffer& out)
{
    if (n == 0) return true;
    // The text is built apart from out and appended at the end, so out stays untouched if the
    // reservation fails.
    DataBuffer hz;
    // The size is an estimate and not a bound: one pair between ASCII letters takes six bytes for
    // its two. The limit on n keeps 2 * n + 8 from overflowing 32 bits.
    if (!hz.ensureBuffer(n < 0x3FFFFFF0u ? 2 * n + 8 : n)) return false;
    bool gb = false;
    for (unsigned i = 0; i < n;) {
        unsigned char c = p[i];
        // A lead byte takes the byte after it along, whatever that is. A lead byte at the very end
        // has no partner and goes out alone further down.
        if (c >= 0x81 && i + 1 < n) {
            unsigned char d = p[i + 1];
            if (c >= 0xA1 && c <= 0xFE && d >= 0xA1 && d <= 0xFE) {
                // The escape is opened only when the run starts, so neighbouring pairs share one:
                // D6 D0 CE C4 becomes ~{ 56 50 4E 44 ~}.
                if (!gb) {
                    hz.append("~{", 2);
                    gb = true;
                }
                hz.appendChar((unsigned char)(c & 0x7F));
                hz.appendChar((unsigned char)(d & 0x7F));
            } else {
                // A pair written as it is must stand outside the escapes, where hzToGbk copies
                // high bytes unchanged.
                if (gb) {
                    hz.append("~}", 2);
                    gb = false;
                }
                hz.appendChar(c);
                hz.appendChar(d);
            }
            i += 2;
            continue;
        }
        if (gb) {
            hz.append("~}", 2);
            gb = false;
        }
        // Any run has been closed by now, so the doubled tilde is read back as one tilde and not
        // as a GB2312 pair.
        if (c == '~') hz.appendChar('~');
        hz.appendChar(c);
        ++i;
    }
    // Text that ends in a GB2312 pair still has its run open here.
    if (gb) hz.append("~}", 2);
    return out.append(hz);
}

}  // namespace

// Starts with error action 0, under which the table loops drop what they cannot convert and only
// count it. m_escapes is borrowed: it points at a caller's buffer while a pivot stage runs and is
// null otherwise.
EncodingConvert::EncodingConvert()
    : m_errorAction(0), m_altDestCodepage(0), m_numDefBytes(0), m_fromCodePage(0), m_toCodePage(0),
      m_inFirstHalf(false), m_inSecondHalf(false), m_replaceInvalid(false), m_numReplaced(0), m_numInvalid(0),
      m_numUnmappable(0), m_escapes(nullptr)
{
    memset(m_defBytes, 0, sizeof(m_defBytes));
}

EncodingConvert::~EncodingConvert() {}

// Keeps its own copy, so the caller's bytes may go away afterwards. A null pointer or a count of
// zero or less clears the setting, and anything longer than the member array is cut to its size.
void EncodingConvert::setDefBytes(const unsigned char* bytes, int n)
{
    if (!bytes || n <= 0) {
        m_numDefBytes = 0;
        return;
    }
    if (n > (int)sizeof(m_defBytes)) n = (int)sizeof(m_defBytes);
    memcpy(m_defBytes, bytes, (size_t)n);
    m_numDefBytes = n;
}

bool EncodingConvert::isSupportedCodePage(int codePage)
{
    // ISO-2022-KR is carried through page 949 by separate transcoders, so its support depends on
    // them and not on a table kind.
    if (codePage == 50225) return iso2022TranscodersAvailable();
    return isOwnCode(codePage) || codePageTableKind(codePage) != kCpNoTables;
}

bool EncodingConvert::isLeadByte(int codePage, unsigned char b) { return mbcsIsLead(codePage, b); }

// Appends to out and leaves what is already there. Empty input succeeds before the pages are
// looked at, so a true result for it does not mean that the pair is supported. A false result can
// still come with converted text in out, when some characters could not be carried over.
bool EncodingConvert::EncConvert(int from, int to, const unsigned char* data, unsigned int len, DataBuffer& out,
                                 LogBase& log)
{
    if (!data || len == 0) return true;
    LogContextExitor ctx(log, "EncConvert", log.m_verbose);
    if (log.m_verbose) {
        log.LogDataLong("fromCodePage", from);
        log.LogDataLong("toCodePage", to);
    }
    if (isPseudo(from) || isPseudo(to)) return false;
    // Page 0 stands for the page of the other side. If both are 0 they stay equal and the bytes
    // are copied further down.
    if (to == 0) to = from;
    if (from == 0) from = to;
    // Tested before the equal-pages branch, so ISO-2022-KR into itself is unpacked and packed
    // again instead of copied.
    if (from == 50225) return convertFromIso2022Kr(to, data, len, out, log);

    m_inSecondHalf = false;
    m_fromCodePage = from;
    m_toCodePage = to;
    if (from == to) {
        // Text said to be UTF-8, UTF-16 or UTF-32 is checked, not copied: a
        // byte copy would pass bytes of another charset off as that form
        // (the ANSI and OEM code pages are 65001 under every UTF-8 locale).
        // The well-formed part before the first fault is copied as it is; the
        // UTF-8 reader writes the rest.
        // Text that is not UTF-8 is reported (false), unless it is being
        // replaced for a reader: this is how 8-bit text is tested under a
        // UTF-8 locale.
        if (from == 65001) {
            unsigned k = Utf::wellFormedUtf8Prefix(data, len);
            if (!out.append(data, k)) return false;
            if (k == len) return true;
            m_inFirstHalf = false;
            // Reached only when a fault was found, at offset k, where the decoder takes over.
            // Without m_replaceInvalid the result is therefore false whatever the decoder returns;
            // with it, the decoder's own result counts.
            return decodeUtf8Into8(data, len, out, log, k) && m_replaceInvalid;
        }
        if (isUtf16(from)) {
            // Read in the target's own order, so that what the error action
            // writes is in that order too.
            m_inFirstHalf = false;
            return readUtf16(from == 1201, data, len, out, log, from == 1201);
        }
        if (isUtf32(from)) {
            m_inFirstHalf = false;
            return copyUtf32(from == 65006, data, len, out, log);
        }
        // The remaining equal pages are copied byte for byte, with no check that tables exist for
        // the number.
        return out.append(data, len);
    }

    // The reordering works in place and the input is const, so it needs a copy. The copy is
    // declared at this level because data points into it until the conversion returns.
    DataBuffer macCopy;
    if (from == 10004) {
        if (!macCopy.append(data, len)) return false;
        macArabicPrepass(macCopy.getData2(), macCopy.getSize());
        data = macCopy.getData2();
    }
    DataBuffer hzCopy;
    if (from == 52936) {
        // HZ text becomes the GBK bytes its escapes stand for.
        if (!hzToGbk(data, len, hzCopy)) return false;
        // Input made only of escapes, such as ~{~}, leaves no text; that is a success with nothing
        // written.
        if (hzCopy.getSize() == 0) return true;
        data = hzCopy.getData2();
        len = hzCopy.getSize();
    }

    // From here on data and len may refer to the prepared copies, so the Mac Arabic and HZ steps
    // have to stay above this choice of route.
    if (to == 65000 || isUtf32(to) || to == 1201 || isIso2022Jp(to))
        return convertViaPivot(from, to, data, len, out, log);
    if (to == 50225) return convertToIso2022Kr(from, data, len, out, log);
    if (to == 52936) {
        // HZ is written in two steps: GBK bytes first, then the escapes around them. The result of
        // the first step is kept aside, so text with lost characters is still written while the
        // caller gets false.
        DataBuffer gbk;
        bool ok = convert_a(from, to, data, len, gbk, log);
        if (!gbkToHz(gbk.getData2(), gbk.getSize(), out)) return false;
        return ok;
    }
    return convert_a(from, to, data, len, out, log);
}

// Unpacks the input to page 949 bytes and converts those as ordinary text.
bool EncodingConvert::convertFromIso2022Kr(int to, const unsigned char* data, unsigned int len, DataBuffer& out,
                                           LogBase& log)
{
    if (!iso2022TranscodersAvailable()) {
        logNoTables(log, 50225);
        return false;
    }
    DataBuffer mid;
    iso2022KrToKsc(data, len, mid);
    // Input that unpacks to no characters at all counts as converted.
    if (mid.getSize() == 0) return true;
    // Goes back through EncConvert and not straight to convert_a, so that targets with a step of
    // their own, such as HZ or UTF-32, are still handled.
    return EncConvert(949, to, mid.getData2(), mid.getSize(), out, log);
}

bool EncodingConvert::convertToIso2022Kr(int from, const unsigned char* data, unsigned int len, DataBuffer& out,
                                         LogBase& log)
{
    if (!iso2022TranscodersAvailable()) {
        logNoTables(log, 50225);
        return false;
    }
    DataBuffer mid;
    bool ok = convert_a(from, 949, data, len, mid, log);
    // Written even when ok is false, so the characters that did convert reach the caller.
    if (mid.getSize()) kscToIso2022Kr(mid.getData2(), mid.getSize(), out);
    return ok;
}

// The mark is appended before the conversion runs, so it stays in out when the input is empty or
// the conversion fails: empty input to 65001 leaves EF BB BF. The UTF-32 pages get no mark.
bool EncodingConvert::EncConvertWithPreamble(int from, int to, const unsigned char* data, unsigned int len,
                                             DataBuffer& out, LogBase& log)
{
    // Page 0 is resolved here as well, since the mark is chosen before EncConvert does its own
    // substitution.
    if (to == 0) to = from;
    static const unsigned char kLe[] = {0xFF, 0xFE}, kBe[] = {0xFE, 0xFF}, kU8[] = {0xEF, 0xBB, 0xBF};
    if (to == 1200) out.append(kLe, 2);
    else if (to == 1201) out.append(kBe, 2);
    else if (to == 65001) out.append(kU8, 3);
    return EncConvert(from, to, data, len, out, log);
}

bool EncodingConvert::ChConvert2(StringBuffer& fromCharset, int toCodePage, const unsigned char* data,
                                 unsigned int len, DataBuffer& out, LogBase& log)
{
    m_inSecondHalf = false;
    int cp = CharsetNaming::GetCodePage(fromCharset);
    // An unknown name must stop here. Passed on, 0 would be taken by EncConvert as the page of the
    // other side, and the text would be copied as if no conversion were needed.
    if (cp == 0) {
        log.LogError("Unrecognized fromCharset");
        log.LogDataSb("charsetName", fromCharset);
        return false;
    }
    return EncConvert(cp, toCodePage, data, len, out, log);
}

bool EncodingConvert::ChConvert2p(const char* fromCharset, int toCodePage, const unsigned char* data,
                                  unsigned int len, DataBuffer& out, LogBase& log)
{
    StringBuffer sb(fromCharset);
    return ChConvert2(sb, toCodePage, data, len, out, log);
}

bool EncodingConvert::ChConvert3(int fromCodePage, StringBuffer& toCharset, const unsigned char* data,
                                 unsigned int len, DataBuffer& out, LogBase& log)
{
    m_inSecondHalf = false;
    int cp = CharsetNaming::GetCodePage(toCharset);
    // Stops an unknown name for the same reason as in ChConvert2, but without a log entry.
    if (cp == 0) return false;
    return EncConvert(fromCodePage, cp, data, len, out, log);
}

bool EncodingConvert::ChConvert3p(int fromCodePage, const char* toCharset, const unsigned char* data,
                                  unsigned int len, DataBuffer& out, LogBase& log)
{
    StringBuffer sb(toCharset);
    return ChConvert3(fromCodePage, sb, data, len, out, log);
}

bool EncodingConvert::ChConvert3_withPreamble(int fromCodePage, StringBuffer& toCharset, const unsigned char* data,
                                              unsigned int len, DataBuffer& out, LogBase& log)
{
    m_inSecondHalf = false;
    int cp = CharsetNaming::GetCodePage(toCharset);
    // Checked before the preamble is written, so an unknown name leaves out unchanged.
    if (cp == 0) return false;
    return EncConvertWithPreamble(fromCodePage, cp, data, len, out, log);
}

bool EncodingConvert::ChConvert(StringBuffer& fromCharset, StringBuffer& toCharset, const unsigned char* data,
                                unsigned int len, DataBuffer& out, LogBase& log)
{
    m_inSecondHalf = false;
    int from = CharsetNaming::GetCodePage(fromCharset);
    int to = CharsetNaming::GetCodePage(toCharset);
    // Both names must be known: a single 0 would turn the call into a conversion of a page to
    // itself.
    if (from == 0 || to == 0) return false;
    return EncConvert(from, to, data, len, out, log);
}

bool EncodingConvert::AnsiToMultiByte(int toCodePage, const char* text, int len, DataBuffer& out, LogBase& log)
{
    // The length is signed here and unsigned in EncConvert. Without this test -1 would arrive as
    // 4294967295 bytes.
    if (len <= 0) return true;
    return EncConvert((int)Psdk::getAnsiCodePage(), toCodePage, reinterpret_cast<const unsigned char*>(text),
                      (unsigned)len, out, log);
}

bool EncodingConvert::MultiByteToAnsi(int fromCodePage, const unsigned char* data, int len, DataBuffer& out,
                                      LogBase& log)
{
    if (len <= 0) return true;
    return EncConvert(fromCodePage, (int)Psdk::getAnsiCodePage(), data, (unsigned)len, out, log);
}

bool EncodingConvert::OemToMultiByte(int toCodePage, const char* text, int len, DataBuffer& out, LogBase& log)
{
    if (len <= 0) return true;
    return EncConvert((int)Psdk::getOemCodePage(), toCodePage, reinterpret_cast<const unsigned char*>(text),
                      (unsigned)len, out, log);
}

bool EncodingConvert::MultiByteToOem(int fromCodePage, const unsigned char* data, int len, DataBuffer& out,
                                     LogBase& log)
{
    if (len <= 0) return true;
    return EncConvert(fromCodePage, (int)Psdk::getOemCodePage(), data, (unsigned)len, out, log);
}

// Pages with their own code pass without tables. convertCore calls this before any output, so an
// unsupported page fails with out unchanged.
bool EncodingConvert::checkTables(int codePage, LogBase& log)
{
    if (isOwnCode(codePage) || codePageTableKind(codePage) != kCpNoTables) return true;
    logNoTables(log, codePage);
    return false;
}

// The table is first ensured and then fetched, and the two steps fail for different reasons: a
// false result from the first is reported as lack of memory, a null pointer from the second as a
// page without tables. Callers only read the table and do not free it.
const UnicodeLookup* EncodingConvert::prepareSbcs(int codePage, LogBase& log)
{
    if (!ensureHashToUnicode(codePage, log)) {
        log.LogError("Memory allocation failed.");
        return nullptr;
    }
    const UnicodeLookup* t = publishedSbcsToUnicode(codePage);
    if (!t) logNoTables(log, codePage);
    return t;
}

// The opposite direction of prepareSbcs, with the same two kinds of failure; it serves single-byte
// and multi-byte targets alike.
const HashConvert* EncodingConvert::prepareFromUnicode(int codePage, LogBase& log)
{
    if (!ensureHashFromUnicode(codePage, log)) {
        log.LogError("Memory allocation failed.");
        return nullptr;
    }
    const HashConvert* t = publishedHashFromUnicode(codePage);
    if (!t) logNoTables(log, codePage);
    return t;
}

// Ensures the tables before the reader is given pointers to them. Page 51932, EUC-JP, needs a
// second table for its JIS X 0212 codes. On false the reader is not set up and must not be used.
bool EncodingConvert::prepareMbcs(int codePage, MbcsReader& reader, LogBase& log)
{
    if (!ensureHashToUnicode(codePage, log) || (codePage == 51932 && !ensureHashToUnicode(kJis0212Table, log))) {
        log.LogError("Memory allocation failed.");
        return false;
    }
    const HashConvert* t0212 = codePage == 51932 ? publishedHashToUnicode(kJis0212Table) : nullptr;
    // HZ input has already lost its escapes in EncConvert, so the reader treats 52936 as page 936.
    if (!reader.init(codePage == 52936 ? 936 : codePage, publishedHashToUnicode(codePage), t0212)) {
        logNoTables(log, codePage);
        return false;
    }
    return true;
}

bool EncodingConvert::convert_a(int from, int to, const unsigned char* data, unsigned int len, DataBuffer& out,
                                LogBase& log)
{
    return convertCore(from, to, data, len, out, log, false, nullptr);
}

// The routes are tried from cheap to costly: copy, direct conversion, then two stages. With
// pivotStage set and an escapes buffer given, raw replacement bytes are recorded there instead of
// being mixed into the UTF-16, and writeSegments puts them back later.
bool EncodingConvert::convertCore(int from, int to, const unsigned char* data, unsigned int len, DataBuffer& out,
                                  LogBase& log, bool pivotStage, DataBuffer* escapes)
{
    if (!data || len == 0) return true;
    LogContextExitor ctx(log, "convert_a", log.m_verbose);

    // Byte-order marks of the source; they also settle UTF-16/UTF-32 order.
    int src = from;
    if (from == 65001) {
        if (len >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
            data += 3;
            len -= 3;
        }
    } else if (isUtf16(from)) {
        // The mark overrules the page the caller named: text given as 1200 that begins with FE FF
        // is read as 1201.
        if (len >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
            src = 1200;
            data += 2;
            len -= 2;
        } else if (len >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
            src = 1201;
            data += 2;
            len -= 2;
        }
    } else if (isUtf32(from)) {
        // These four bytes begin with the UTF-16LE mark, but the branch is chosen by the declared
        // page, so the two forms are not confused.
        if (len >= 4 && data[0] == 0xFF && data[1] == 0xFE && data[2] == 0 && data[3] == 0) {
            src = 65005;
            data += 4;
            len -= 4;
        } else if (len >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 0xFE && data[3] == 0xFF) {
            src = 65006;
            data += 4;
            len -= 4;
        }
    }
    // Input that was nothing but a mark is converted text of length zero.
    if (len == 0) return true;
    // The same table page on both sides: the bytes themselves. A Unicode
    // form is read instead, so that what it writes is well formed.
    if (src == to && !isOwnCode(src)) return out.append(data, len);
    // US-ASCII into an ASCII-based charset is the same bytes, as long as
    // they are ASCII: a byte over 0x7F is none of US-ASCII, and goes to the
    // error action through the table.
    if (src == 20127 && (to == 65001 || (to >= 1250 && to <= 1258) || (to >= 28591 && to <= 28605)) &&
        !hasHighByte(data, len))
        return out.append(data, len);

    if (!checkTables(src, log) || !checkTables(to, log)) return false;
    if (to == 1200 || isUtf16(src)) {
        // Into UTF-16LE directly (the intermediate of a pivot conversion
        // records its raw replacements as escapes).
        DataBuffer* prevEsc = m_escapes;
        m_inSecondHalf = false;
        m_inFirstHalf = pivotStage && escapes;
        m_escapes = pivotStage ? escapes : nullptr;
        bool ok;
        if (to == 1200) {
            ok = readSource(src, data, len, out, log);
        } else {
            // UTF-16 to another target: its writer checks the units as it goes.
            m_inFirstHalf = false;
            m_escapes = nullptr;
            if (src == 1201) {
                // The whole units swapped for the writer; a character cut
                // by the end is reported here, in the bytes as they came.
                const unsigned whole = 2 * utf16WholeUnits(data, len, true);
                // The split is in bytes, hence the factor of two above: five bytes holding two BMP
                // characters give a whole of 4, and the fifth byte goes to readCutUtf16.
                DataBuffer swapped;
                if (!swapped.append(data, whole)) return false;
                swapped.byteSwap21();
                ok = writeTarget(to, swapped.getData2(), whole, out, log);
                // The call stands before && so that the cut end is reported even when the units
                // before it already failed.
                ok = readCutUtf16(data + whole, len - whole, out, log) && ok;
            } else {
                ok = writeTarget(to, data, len, out, log);
            }
        }
        m_inFirstHalf = false;
        m_escapes = prevEsc;
        return ok;
    }
    if (isUtf32(src) && to == 65001) {
        // This route skips the UTF-16 middle, so it belongs to neither half of a pivot conversion.
        m_inFirstHalf = m_inSecondHalf = false;
        return convertUtf32ToUtf8(src == 65006, data, len, out, log);
    }

    if (log.m_verbose) {
        if (src == 65001) log.LogInfo("Converting from utf-8 using utf-16 as a pivot table...");
        else if (to == 65001) log.LogInfo("Converting to utf-8 using utf-16 as a pivot table...");
        else log.LogInfo("Converting by using utf-16 as a pivot table...");
    }
    return convertTwoStageFast(src, to, data, len, out, log);
}

// Second stage of a pivot conversion: converts the UTF-16 text in pieces and puts the recorded raw
// bytes between them. A record is a 32-bit byte offset into data, a 32-bit length and that many
// bytes. With 8 bytes of text and a record of offset 4 holding one question mark, bytes 0 to 3 are
// converted, the mark is appended, then bytes 4 to 7 follow.
bool EncodingConvert::writeSegments(int to, const unsigned char* data, unsigned int len, const DataBuffer* escapes,
                                    DataBuffer& out, LogBase& log, const HashConvert* prepared)
{
    // With a prepared table the segments skip the table lookup. The lambda hides the member of the
    // same name, so the member has to be called through this.
    auto writeTarget = [&](int cp, const unsigned char* d, unsigned n, DataBuffer& o, LogBase& lg) {
        return prepared ? convertFromUnicodeHC2(cp, *prepared, d, n, o, lg) : this->writeTarget(cp, d, n, o, lg);
    };
    if (!escapes || escapes->getSize() == 0) return len == 0 ? true : writeTarget(to, data, len, out, log);
    bool ok = true;
    unsigned cur = 0;
    unsigned pos = 0;
    const unsigned char* e = escapes->getData2();
    unsigned en = escapes->getSize();
    while (pos + 8 <= en) {
        unsigned off = vnGetUnaligned32(true, e + pos);
        unsigned n = vnGetUnaligned32(true, e + pos + 4);
        pos += 8;
        // Compared with what is left instead of adding n to pos, which could wrap. A record cut
        // short ends the loop, and the rest of the text is still converted below.
        if (n > en - pos) break;
        if (off > len) off = len;
        // A failed segment is remembered but does not stop the loop, so later text is kept. Two
        // records at one offset give an empty segment between them, and their bytes follow each
        // other.
        if (off > cur && !writeTarget(to, data + cur, off - cur, out, log)) ok = false;
        if (off > cur) cur = off;
        // These bytes are already in the target's form and are appended without conversion.
        out.append(e + pos, n);
        pos += n;
    }
    // The text after the last record; with records at the very end there is none.
    if (cur < len && !writeTarget(to, data + cur, len - cur, out, log)) ok = false;
    return ok;
}

// ---- table-driven pages ----

bool EncodingConvert::convertToUnicodeHC(int codePage, const unsigned char* data, unsigned int len,
                                         DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "convertToUnicodeHC", log.m_verbose);
    if (log.m_verbose) {
        log.LogDataLong("fromCodePage", codePage);
        log.LogDataLong("inDataLen", (long)len);
    }
    // The table kind picks the loop: one lookup per byte, or a reader that decides how many bytes
    // make up a character. In both cases the && keeps the loop from running without its table.
    switch (codePageTableKind(codePage)) {
    case kCpSingleByte: {
        const UnicodeLookup* t = prepareSbcs(codePage, log);
        return t && convertToUnicodeByLookup(*t, data, len, out, log);
    }
    case kCpMultiByte: {
        MbcsReader reader;
        return prepareMbcs(codePage, reader, log) && convertToUnicodeHCVar(reader, data, len, out, log);
    }
    default:
        logNoTables(log, codePage);
        return false;
    }
}

// Converts bytes from start up to the smaller of limit and len, and reports through next where it
// stopped, so that a caller can work in pieces. Bytes without a mapping do not make the result
// false; only a failed reservation does, and next is then not set.
bool EncodingConvert::convertToUnicodeByLookup(const UnicodeLookup& t, const unsigned char* p, unsigned int len,
                                               DataBuffer& out, LogBase& log, unsigned start, unsigned limit,
                                               unsigned* next)
{
    OutSink s(out);
    const unsigned stop = limit < len ? limit : len;
    unsigned i = start < stop ? start : stop;
    while (i < stop) {
        unsigned chunkEnd = (stop - i > kTableChunk) ? i + kTableChunk : stop;
        // Each byte gives one two-byte unit, and the slack leaves room for a full block store: a
        // chunk of 65536 bytes reserves 131104.
        if (!s.reserve((uint64_t)(chunkEnd - i) * 2 + 32)) {
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
#if defined(__SSE2__)
            if (t.m_asciiIdentity && p[i] < 0x80 && i + 16 <= chunkEnd) {
                // The whole block is widened and only its ASCII prefix kept
                // (the slack covers the rest), so a block cut short by an
                // accented letter costs no second probe.
                const __m128i zero = _mm_setzero_si128();
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), _mm_unpackhi_epi8(v, zero));
                // Bit 16 is a stop marker, so a block of pure ASCII gives 16. With the first high
                // byte at position 5 the mask has bit 5 lowest, and five characters, ten output
                // bytes, are kept.
                unsigned k = (unsigned)__builtin_ctz((unsigned)_mm_movemask_epi8(v) | 0x10000u);
                w += 2 * k;
                i += k;
                // The block may have ended exactly at the chunk, where no byte is left for the
                // single lookup below.
                if (i >= chunkEnd) break;
            }
#endif
            unsigned char b = p[i];
            unsigned u = t.m_units[b];
            // A zero unit marks a byte without a mapping, except for byte 0, whose proper value is
            // U+0000.
            if (u || b == 0) {
                put16le(w, u);
                w += 2;
            } else if (m_replaceInvalid) {
                put16le(w, 0xFFFD);
                w += 2;
                ++m_numReplaced;
                ++m_numInvalid;
            } else if (m_errorAction == 0) {
                ++m_numInvalid;
            } else {
                // The handler appends to out itself, so what this loop has written must be
                // committed first, or the replacement would land in the wrong place.
                s.advance((unsigned)(w - s.ptr()));
                s.commit();
                handleErrorFromSingleByte(p + i, out, log);
                // The handler may have grown the buffer, so the sink is brought up to date, room
                // is reserved again and w is fetched anew; the old pointer must not be used.
                s.resync();
                if (!s.reserve((uint64_t)(chunkEnd - i) * 2 + 32)) {
                    s.commit();
                    return false;
                }
                w = s.ptr();
            }
            ++i;
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    if (next) *next = i;
    return true;
}

// Like the single-byte loop, but a malformed code makes the result false unless it is replaced by
// U+FFFD. A character that begins before the limit is read whole, so next can lie past the limit,
// and a caller working in pieces has to continue from there.
bool EncodingConvert::convertToUnicodeHCVar(const MbcsReader& rd, const unsigned char* p, unsigned int len,
                                            DataBuffer& out, LogBase& log, unsigned start, unsigned limit,
                                            unsigned* next)
{
    // The table and its flags in locals (see fastMultiByteToUtf8).
    const HashConvert& t = *rd.table;
    const bool lower = rd.lower, direct = rd.direct, asciiDirect = rd.asciiDirect;
    bool ok = true;
    OutSink s(out);
    const unsigned stop = limit < len ? limit : len;
    unsigned i = start < stop ? start : stop;
    while (i < stop) {
        unsigned chunkEnd = (stop - i > kTableChunk) ? i + kTableChunk : stop;
        if (!s.reserve((uint64_t)(chunkEnd - i) * 2 + 32)) {
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
            unsigned b = p[i];
            if (b < 0x80 && asciiDirect) {
#if defined(__SSE2__)
                if (i + 16 <= chunkEnd) {
                    // Widen the block, keep its ASCII prefix (at least this byte).
                    const __m128i zero = _mm_setzero_si128();
                    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 16), _mm_unpackhi_epi8(v, zero));
                    unsigned k = (unsigned)__builtin_ctz((unsigned)_mm_movemask_epi8(v) | 0x10000u);
                    w += 2 * k;
                    i += k;
                    continue;
                }
#endif
                put16le(w, b);
                w += 2;
                ++i;
                continue;
            }
            unsigned cp = 0, bad = 0;
            // The direct index is tried first. A result of 0 only means that it has no answer; the
            // slower step then either decodes the code or says how many bytes are bad. Both get
            // the length to the end of the input, not of the chunk, so a chunk border does not
            // split a character.
            unsigned used = direct ? MbcsReader::lookupDirect(t, lower, p + i, len - i, cp) : 0;
            if (!used) {
                MbcsReader::Step st = direct ? rd.special(p + i, len - i) : rd.next(p + i, len - i);
                used = st.used;
                cp = st.cp;
                bad = st.bad;
            }
            if (used) {
                if (cp < 0x10000) {
                    put16le(w, cp);
                    w += 2;
                } else {
                    // Builds a surrogate pair: U+20000 gives 0x10000 >> 10 = 0x40, so D840, and
                    // low ten bits of 0, so DC00. The low half needs no subtraction because
                    // 0x10000 has no bits there.
                    put16le(w, 0xD800 + ((cp - 0x10000) >> 10));
                    put16le(w + 2, 0xDC00 + (cp & 0x3FF));
                    w += 4;
                }
                i += used;
                continue;
            }
            if (m_replaceInvalid) {
                put16le(w, 0xFFFD);
                w += 2;
                ++m_numReplaced;
                ++m_numInvalid;
                // The loop moves on by this count alone, so the reader has to report at least one
                // bad byte.
                i += bad;
                continue;
            }
            ok = false;
            if (m_errorAction == 0) {
                ++m_numInvalid;
                i += bad;
                continue;
            }
            s.advance((unsigned)(w - s.ptr()));
            s.commit();
            handleInvalidBytes(p + i, bad, false, out, log);
            i += bad;
            s.resync();
            // A bad sequence can reach past the chunk, and the plain difference would then wrap to
            // a huge unsigned number.
            if (!s.reserve((uint64_t)(chunkEnd > i ? chunkEnd - i : 0) * 2 + 32)) {
                s.commit();
                return false;
            }
            w = s.ptr();
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    if (next) *next = i;
    return ok;
}

bool EncodingConvert::convertFromUnicodeHC(int codePage, const unsigned char* data, unsigned int len,
                                           DataBuffer& out, LogBase& log)
{
    LogContextExitor ctx(log, "convertFromUnicodeHC", log.m_verbose);
    if (log.m_verbose) {
        log.LogDataLong("toCodePage", codePage);
        log.LogDataLong("inDataLen", (long)len);
    }
    const HashConvert* t = prepareFromUnicode(codePage, log);
    if (!t) return false;
    if (codePage == 28596 || codePage == 1256) {
        // Arabic-Indic digits are written as ASCII digits in these charsets.
        DataBuffer copy;
        // The input is const, so the digits are changed in a copy.
        if (!copy.append(data, len)) return false;
        unsigned char* q = copy.getData2();
        for (unsigned i = 0; i + 1 < len; i += 2) {
            unsigned u = q[i] | ((unsigned)q[i + 1] << 8);
            // The low four bits of both digit rows are the digit's value: U+0663 gives 3 and
            // U+06F5 gives 5.
            if ((u >= 0x660 && u <= 0x669) || (u >= 0x6F0 && u <= 0x6F9)) {
                q[i] = (unsigned char)('0' + (u & 0x0F));
                q[i + 1] = 0;
            }
        }
        return convertFromUnicodeHC2(codePage, *t, copy.getData2(), len, out, log);
    }
    return convertFromUnicodeHC2(codePage, *t, data, len, out, log);
}

// Each unit is tried as ASCII, then in the table, then as U+0000, then as a computed GB18030 code,
// and only then counts as an error. The result is false if a character was dropped or sent to the
// error action; an invalid unit that is replaced does not count.
bool EncodingConvert::convertFromUnicodeHC2(int codePage, const HashConvert& t, const unsigned char* p,
                                            unsigned int len, DataBuffer& out, LogBase& log)
{
    if (len == 0) return true;
    const unsigned n = utf16WholeUnits(p, len, false);
    const bool lower = t.get_IsLowerAscii();
    const bool direct = t.hasDirectIndex();
    bool ok = true;
    OutSink s(out);
    unsigned i = 0;
    while (i < n) {
        unsigned chunkEnd = (n - i > kTableChunk) ? i + kTableChunk : n;
        // At most four bytes per unit (a GB18030 four-byte code).
        if (!s.reserve((uint64_t)(chunkEnd - i) * 4 + 16)) {
            s.commit();
            return false;
        }
        unsigned char* w = s.ptr();
        while (i < chunkEnd) {
            unsigned u = p[2 * i] | ((unsigned)p[2 * i + 1] << 8);
            if (u < 0x80 && lower) {
#if defined(__SSE2__)
                if (i + 8 <= chunkEnd) {
                    // Narrow eight units, keep the ASCII prefix (at least this unit).
                    const __m128i high = _mm_set1_epi16((short)0xFF80);
                    const __m128i zero = _mm_setzero_si128();
                    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(w), _mm_packus_epi16(v, v));
                    unsigned stopMask =
                        ~(unsigned)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) & 0xFFFFu;
                    // The comparison sets two mask bits per unit, hence the division. If the third
                    // unit is the first non-ASCII one, the lowest set bit is 4 and two units are
                    // kept. The narrowed bytes after them are overwritten later.
                    unsigned k = (unsigned)__builtin_ctz(stopMask | 0x10000u) / 2;
                    w += k;
                    i += k;
                    continue;
                }
#endif
                *w++ = (unsigned char)u;
                ++i;
                continue;
            }
            if (direct) {
                // Zero means no mapping, so U+0000 cannot be told from a missing entry here and is
                // dealt with after the lookup.
                unsigned v = t.direct2(u);
                if (v) {
                    w = putTableCode(w, v);
                    ++i;
                    continue;
                }
            } else {
                unsigned char v[255];
                int vl = 0;
                if (t.HashLookup(p + 2 * i, 2, v, vl) && (vl == 1 || vl == 2)) {
                    w[0] = v[0];
                    if (vl == 2) w[1] = v[1];
                    w += vl;
                    ++i;
                    continue;
                }
            }
            if (u == 0) {
                *w++ = 0;
                ++i;
                continue;
            }
            // A surrogate pair is one character; a lone surrogate is no text.
            unsigned units = 1;
            unsigned cp = unitCodePoint(p, i, n, units);
            const int nUnits = (int)units;
            // The mask matches D800 to DFFF: 0xDC12 gives 0xD800. The value ~0u lies beyond
            // Unicode and marks the unit as invalid for the tests below.
            if ((cp & 0xFFFFF800u) == 0xD800) cp = ~0u;
            unsigned pointer = 0;
            // Tried only after the table has missed: GB18030 reaches other characters by a
            // computed four-byte code, which the reservation of four bytes per unit allows for.
            if (codePage == 54936 && cp != ~0u && gb18030CodePointToPointer(cp, pointer)) {
                gb18030PointerBytes(pointer, w);
                w += 4;
                i += (unsigned)nUnits;
                continue;
            }
            const bool invalid = cp == ~0u;
            // A character the target lacks always makes the result false; m_replaceInvalid excuses
            // only broken UTF-16.
            if (!(invalid && m_replaceInvalid)) ok = false;
            if (m_errorAction == 0 && !(invalid && m_replaceInvalid)) {
                if (invalid) ++m_numInvalid;
                else ++m_numUnmappable;
            } else {
                s.advance((unsigned)(w - s.ptr()));
                s.commit();
                if (invalid) handleInvalidUnit(u, out, log);
                else handleErrorFromUnicode(cp, p + 2 * i, nUnits, out, log);
                s.resync();
                unsigned nextUnit = i + (unsigned)nUnits;
                // A pair may begin in the last unit of a chunk and end in the next one, so the
                // difference is tested before it is taken.
                if (!s.reserve((uint64_t)(chunkEnd > nextUnit ? chunkEnd - nextUnit : 0) * 4 + 16)) {
                    s.commit();
                    return false;
                }
                w = s.ptr();
            }
            i += (unsigned)nUnits;
        }
        s.advance((unsigned)(w - s.ptr()));
    }
    s.commit();
    // Whatever follows the whole units is reported last, after the sink is committed, to keep the
    // output in order. The call comes before && so that it runs even when ok is already false.
    return readCutUtf16(p + 2 * n, len - 2 * n, out, log) && ok;
}

