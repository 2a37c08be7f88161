/*
 * Keeps one text in up to three stores, UTF-8, ANSI and wide (UTF-16 or UTF-32 in host byte order,
 * ending in a zero unit), and converts between them on demand. A flag per store tells whether it
 * holds the current text: readers first make their form current from a valid one, while writers
 * change one store and clear the flags of the others. Getters can therefore change the object, and
 * a pointer they return lasts only until its store is rebuilt or dropped.
 */
#include "core/XString.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/Psdk.h"
#include "core/vnHelpers.h"
#include "encoding/EncodingConvert.h"
#include "encoding/Utf.h"
#include "encoding/vnCharset.h"
#include "frame/LogBase.h"

namespace {

// Handed out when the wide store has nothing to point at, so that the caller still gets a
// terminated text.
const unsigned short kEmptyUtf16[2] = {0, 0};
const wchar_t kEmptyWide[1] = {0};
char kBadXs[] = "XString";

constexpr int kCpUtf8 = 65001;
constexpr int kCpUtf7 = 65000;
constexpr int kCpHex = 100000;
constexpr int kCpBase64 = 100001;

// 1200 and 65005 are the low-byte-first forms, 1201 and 65006 the high-byte-first ones. The wide
// store is in host order, so these two give the number that describes it to the converter.
inline int hostUtf16() { return vnIsLittleEndian() ? 1200 : 1201; }
inline int hostUtf32() { return vnIsLittleEndian() ? 65005 : 65006; }
inline int ansiCodePage() { return (int)Psdk::getAnsiCodePage(); }

inline bool hasBom(const char* p, unsigned n)
{
    return n >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB &&
           (unsigned char)p[2] == 0xBF;
}

inline void stripBom(const char*& p, unsigned& n)
{
    if (hasBom(p, n)) {
        p += 3;
        n -= 3;
    }
}

inline bool within(const void* p, const void* base, unsigned n)
{
    if (!p || !base)
        return false;
    const unsigned char* q = static_cast<const unsigned char*>(p);
    const unsigned char* b = static_cast<const unsigned char*>(base);
    // The end counts as inside, so a pointer to the byte just after the text is treated as our
    // own. That costs at most a needless copy.
    return q >= b && q <= b + n;
}

inline bool within(const void* p, const StringBuffer& sb) { return within(p, sb.getString(), sb.getSize()); }
inline bool within(const void* p, const DataBuffer& db) { return within(p, db.getData2(), db.getSize()); }

// Appends n bytes that may lie inside sb itself (growth would move them).
bool appendSafe(StringBuffer& sb, const char* p, unsigned n)
{
    if (within(p, sb)) {
        StringBuffer tmp;
        if (!tmp.appendN(p, n))
            return false;
        return sb.append(tmp);
    }
    return sb.appendN(p, n);
}

bool replaceSafe(StringBuffer& sb, const char* p, unsigned n)
{
    // weakClear would destroy the source here, so the copy is made first and then becomes the
    // store. With "abcdef" held and p two bytes in, tmp gets "cdef" and replaces the old text.
    if (within(p, sb)) {
        StringBuffer tmp;
        if (!tmp.appendN(p, n))
            return false;
        sb.takeSb(tmp);
        return true;
    }
    sb.weakClear();
    return sb.appendN(p, n);
}

template <typename Unit>
unsigned unitLength(const Unit* p)
{
    unsigned n = 0;
    while (p[n])
        ++n;
    return n;
}

// False when there is no text to append: null, empty, or starting with a
// terminator.
template <typename Unit>
bool hasUnits(const Unit* units, unsigned n)
{
    // Only the first unit is tested; a zero unit further on does not shorten n.
    return units && n != 0 && units[0] != 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The charset name trimmed of spaces, tabs, CR and LF; empty or null gives
// "utf-8".
void trimmedCharset(const char* charset, StringBuffer& out)
{
    out.weakClear();
    if (charset) {
        const char* b = charset;
        while (isBlank(*b))
            ++b;
        const char* e = b + std::strlen(b);
        while (e > b && isBlank(e[-1]))
            --e;
        out.appendN(b, (unsigned)(e - b));
    }
    if (out.getSize() == 0)
        out.append("utf-8");
}

// The string's own conversions: a fresh converter and no log, failures
// reported through the result only.
bool quietConvert(int from, int to, const void* p, unsigned n, DataBuffer& out)
{
    EncodingConvert conv;
    LogNull quiet;
    return conv.EncConvert(from, to, static_cast<const unsigned char*>(p), n, out, quiet);
}

bool isUnicodeForm(int cp) { return cp == kCpUtf8 || cp == 1200 || cp == 1201 || cp == 65005 || cp == 65006; }

// Appends one code point in a Unicode code page.
void appendCodePoint(int cp, uint32_t c, DataBuffer& out)
{
    unsigned char b[4];
    if (cp == kCpUtf8) {
        // Only U+FEFF and U+FFFE come here: three bytes each.
        b[0] = (unsigned char)(0xE0 | (c >> 12));
        // For U+FEFF the three bytes are 0xE0 | 0x0F, 0x80 | 0x3B and 0x80 | 0x3F, that is EF BB
        // BF.
        b[1] = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        b[2] = (unsigned char)(0x80 | (c & 0x3F));
        out.append(b, 3);
    } else if (cp == 1200 || cp == 1201) {
        b[0] = (unsigned char)(cp == 1200 ? c & 0xFF : c >> 8);
        b[1] = (unsigned char)(cp == 1200 ? c >> 8 : c & 0xFF);
        out.append(b, 2);
    } else {
        // U+FEFF becomes FF FE 00 00 in code page 65005 and 00 00 FE FF in 65006.
        for (int i = 0; i < 4; ++i)
            b[cp == 65005 ? i : 3 - i] = (unsigned char)(c >> (8 * i));
        out.append(b, 4);
    }
}

// The length of the byte-order mark the text of a form begins with (0 for
// none), and the character it stands for.
unsigned leadingMark(int from, const unsigned char* p, unsigned n, uint32_t& mark)
{
    if (from == kCpUtf8 && hasBom(reinterpret_cast<const char*>(p), n)) {
        mark = 0xFEFF;
        return 3;
    }
    if (from == hostUtf16() && n >= 2) {
        // Read through memcpy because p need not be aligned. mark is written before the test, so
        // it means something only when the result is not 0.
        unsigned short u;
        std::memcpy(&u, p, 2);
        mark = u;
        return u == 0xFEFF || u == 0xFFFE ? 2 : 0;
    }
    if (from == hostUtf32() && n >= 4) {
        unsigned int u;
        std::memcpy(&u, p, 4);
        mark = u;
        return u == 0xFEFFu || u == 0xFFFE0000u ? 4 : 0;
    }
    return 0;
}

// Converts the text of one form of a string into another form or charset.
// The converter takes a leading U+FEFF of its input for a byte-order mark
// and drops it (and a leading U+FFFE, or the UTF-32 unit 0xFFFE0000, for a
// mark of the other byte order, which turns the rest around); in a string
// it is a character, which a name may begin with, so each such character at
// the start goes through on its own (after one, the next would lead).
bool convertText(int from, int to, const void* src, unsigned n, DataBuffer& out)
{
    const unsigned char* p = static_cast<const unsigned char*>(src);
    // To its own code page (or to none, which means the same) the converter
    // copies the bytes, the marks included.
    if (to == from || to == 0)
        return quietConvert(from, to, p, n, out);
    uint32_t mark = 0;
    unsigned len = leadingMark(from, p, n, mark);
    if (len == 0)
        return quietConvert(from, to, p, n, out);
    // Each round writes one mark and looks again at what now leads. The UTF-16 units FEFF FEFF
    // 0041 converted to UTF-8 take two rounds, which write EF BB BF twice; only 0041 is left for
    // the converter.
    for (; len != 0; len = leadingMark(from, p, n, mark)) {
        // What no Unicode code page holds (U+FEFF in an ANSI code page, a
        // unit beyond U+10FFFF) is dropped, as the converter drops it.
        if (isUnicodeForm(to) && mark <= 0xFFFF)
            appendCodePoint(to, mark, out);
        p += len;
        n -= len;
    }
    // Text made up of marks alone is finished at this point, and the converter is not called for
    // zero bytes.
    return n == 0 || quietConvert(from, to, p, n, out);
}

bool quietCharsetToUtf8(StringBuffer& charset, const void* p, unsigned n, DataBuffer& out)
{
    EncodingConvert conv;
    LogNull quiet;
    return conv.ChConvert2(charset, kCpUtf8, static_cast<const unsigned char*>(p), n, out, quiet);
}

// Byte length of a NUL-terminated text in the given code page: the wide
// encodings end at a whole zero unit, not at the first zero byte.
unsigned encodedLength(const char* text, int codePage)
{
    unsigned width = 1;
    if (codePage == 1200 || codePage == 1201)
        width = 2;
    else if (codePage == 65005 || codePage == 65006)
        width = 4;
    if (width == 1)
        return (unsigned)std::strlen(text);
    // Steps by whole units, so the text must end in a full zero unit. "A" in low-byte-first UTF-16
    // is 41 00 00 00: the zero at offset 1 belongs to the letter, the unit at offset 2 ends the
    // text, and the result is 2.
    unsigned n = 0;
    for (;;) {
        bool zero = true;
        for (unsigned i = 0; i < width; ++i)
            if (text[n + i]) {
                zero = false;
                break;
            }
        if (zero)
            return n;
        n += width;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// life cycle and clearing

XString::XString()
    : secure(false),
      m_xsMagic(kXsMagic),
      m_wideValid(false),
      m_ansiValid(true),
      m_utf8Valid(true),
      m_wideIsUtf16(true)
{
}

// A null or empty argument leaves an empty string with UTF-8 as its only valid form; the other
// forms are built when first asked for.
XString::XString(const char* utf8)
    : secure(false),
      m_xsMagic(kXsMagic),
      m_wideValid(false),
      m_ansiValid(false),
      m_utf8Valid(true),
      m_wideIsUtf16(false)
{
    appendUtf8(utf8);
}

XString::~XString()
{
    if (!tagOk())
        reportBad();
    if (secure) {
        m_utf8.secureClear();
        m_ansi.secureClear();
        m_wide.setSecure(true);
        m_wide.secureClear();
    }
    m_xsMagic = 0;
}

XString* XString::createNewObject()
{
    return new (std::nothrow) XString();
}

void XString::reportBad() const
{
    Psdk::badObjectFound(kBadXs);
}

bool XString::checkTag() const
{
    if (tagOk())
        return true;
    reportBad();
    return false;
}

// An empty text is current in both narrow forms, so their getters convert nothing. The wide form
// is not valid, because a current wide store ends in a zero unit and the cleared one holds none.
void XString::setEmptyFlags()
{
    m_utf8Valid = true;
    m_ansiValid = true;
    m_wideValid = false;
    m_wideIsUtf16 = true;
}

void XString::weakClear()
{
    if (!tagOk())
        reportBad();
    m_utf8.weakClear();
    m_ansi.weakClear();
    // Set before the clear, so that the buffer already counts as secure when it gives up its
    // bytes.
    if (secure)
        m_wide.setSecure(true);
    m_wide.clear();
    setEmptyFlags();
}

// Empties every form and frees its memory; a secure string goes through
// secureClear instead, and the result says so (false).
bool XString::releaseForms(bool cleanupOnly)
{
    if (!tagOk())
        reportBad();
    if (secure) {
        secureClear();
        return false;
    }
    // Nothing on the heap (the usual small text): emptying is all there is.
    if (m_utf8.isInline() && m_ansi.isInline() && !m_wide.getData2()) {
        m_utf8.weakClear();
        m_ansi.weakClear();
        m_wide.clear();
        setEmptyFlags();
        return true;
    }
    if (cleanupOnly) {
        m_utf8.cleanup();
        m_ansi.cleanup();
    } else {
        m_utf8.strongClear();
        m_ansi.strongClear();
    }
    m_wide.clearWithDeallocate();
    setEmptyFlags();
    return true;
}

void XString::strongClear()
{
    // On the secure path releaseForms returns false after secureClear, which ends with its own tag
    // check; only the plain path needs the second check.
    if (releaseForms(false) && !tagOk())
        reportBad();
}

void XString::clear() { releaseForms(false); }

void XString::cleanup() { releaseForms(true); }

void XString::secureClear()
{
    if (!tagOk())
        reportBad();
    m_utf8.secureClear();
    m_ansi.secureClear();
    // A secure buffer zero-fills its whole block when it lets it go.
    m_wide.setSecure(true);
    m_wide.secureClear();
    m_wide.clearWithDeallocate();
    setEmptyFlags();
    if (!tagOk())
        reportBad();
}

void XString::dropSb(StringBuffer& sb)
{
    if (secure)
        sb.secureClear();
    else
        sb.strongClear();
}

// The UTF-8 store becomes the master: ANSI emptied, wide freed.
void XString::keepOnlyUtf8()
{
    // m_utf8 must already hold the new text: the old flags are not looked at, and whatever is in
    // the store becomes the text.
    m_ansi.weakClear();
    dropWide();
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
}

// The counterpart for ANSI, with the same condition: fill m_ansi first, then call this.
void XString::keepOnlyAnsi()
{
    m_utf8.weakClear();
    dropWide();
    m_ansiValid = true;
    m_utf8Valid = false;
    m_wideValid = false;
}

// Leaves m_wideValid as it is; the caller must clear it or fill the store again.
void XString::dropWide()
{
    if (secure)
        m_wide.setSecure(true);
    m_wide.clearWithDeallocate();
}

// Keeps a single form, UTF-8 before ANSI before wide, and drops the rest. A dropped form is
// converted again on the next request, so pointers obtained from it earlier must not be used after
// this call.
void XString::minimizeMemory()
{
    if (m_utf8Valid) {
        m_utf8.minimizeMemoryUsage();
        dropSb(m_ansi);
        dropWide();
        m_ansiValid = false;
        m_wideValid = false;
    } else if (m_ansiValid) {
        m_ansi.minimizeMemoryUsage();
        dropSb(m_utf8);
        dropWide();
        m_utf8Valid = false;
        m_wideValid = false;
    } else {
        dropSb(m_utf8);
        dropSb(m_ansi);
        m_utf8Valid = false;
        m_ansiValid = false;
        m_wide.minimizeMemoryUsage();
    }
}

bool XString::isValidObject() const
{
    return m_xsMagic == kXsMagic && m_utf8.isValidObject() && m_ansi.isValidObject();
}

// ---------------------------------------------------------------------------
// making a form current

bool XString::convertWide(int toCodePage, DataBuffer& out) const
{
    // The size includes the zero unit, which is not converted: "Hi" in UTF-16 takes 6 bytes, of
    // which 4 go to the converter. A store with less than two units is an empty text; it succeeds
    // and adds nothing to out.
    unsigned term = m_wideIsUtf16 ? 2 : 4;
    unsigned size = m_wide.getSize();
    if (size < term * 2)
        return true;
    return convertText(m_wideIsUtf16 ? hostUtf16() : hostUtf32(), toCodePage, m_wide.getData2(), size - term,
                       out);
}

// Takes the ANSI form as source if it is valid, otherwise the wide one; with no valid form the
// string becomes empty. UTF-8 is marked valid whatever the conversion returned, so what did
// convert is from then on the text.
void XString::makeUtf8Current()
{
    if (m_utf8Valid)
        return;
    if (m_ansiValid) {
        unsigned len = m_ansi.getSize();
        DataBuffer out;
        if (secure)
            out.setSecure(true);
        out.ensureBuffer(len + len / 16 + 4);
        convertText(ansiCodePage(), kCpUtf8, m_ansi.getString(), len, out);
        // Dropped only after the conversion; m_utf8 is not the source here, and its stale text
        // goes just before the new one moves in.
        dropSb(m_utf8);
        m_utf8.takeFromDb(out);
        m_utf8Valid = true;
        return;
    }
    if (m_wideValid) {
        DataBuffer out;
        if (secure)
            out.setSecure(true);
        convertWide(kCpUtf8, out);
        dropSb(m_utf8);
        // With no output the store simply stays empty, as dropSb left it.
        if (out.getSize())
            m_utf8.takeFromDb(out);
        m_utf8Valid = true;
        m_utf8.minimizeMemoryUsage();
        return;
    }
    weakClear();
}

// A lossy conversion leaves the ANSI form stale, so every request converts
// again. When that gives the bytes already held they stay where they are:
// the pointer an earlier getAnsi returned must survive a getSizeAnsi.
void XString::storeAnsi(DataBuffer& out, bool ok)
{
    // The store keeps no NUL at the end, so none takes part in the comparison.
    const unsigned char* bytes = out.getData2();
    unsigned n = out.getSize();
    while (n && bytes[n - 1] == 0)
        --n;
    // The test of n comes first so that an empty result, whose data pointer may be null, does not
    // reach memcmp.
    if (n && n == m_ansi.getSize() && std::memcmp(bytes, m_ansi.getString(), n) == 0) {
        m_ansiValid = ok;
        return;
    }
    dropSb(m_ansi);
    // The form counts as current only if both the conversion and the handover succeeded. An empty
    // result keeps the ok it came with.
    if (n)
        ok = m_ansi.takeFromDb(out) && ok;
    m_ansiValid = ok;
}

void XString::makeAnsiCurrent()
{
    if (m_ansiValid)
        return;
    if (m_utf8Valid) {
        // ASCII reads the same in a code page that keeps it: copied, not
        // converted.
        const char* u = m_utf8.getString();
        // Zero bytes at the end are left out, as in storeAnsi, so that the length can be compared
        // with that of the ANSI store.
        unsigned n = m_utf8.getSize();
        while (n && u[n - 1] == 0)
            --n;
        if (m_utf8.is7bit(0) && ansiKeepsAscii()) {
            // The same bytes are already there, so only the flag changes and a pointer from an
            // earlier getAnsi stays good.
            if (n == m_ansi.getSize() && std::memcmp(u, m_ansi.getString(), n) == 0) {
                m_ansiValid = true;
                return;
            }
            dropSb(m_ansi);
            m_ansiValid = m_ansi.appendN(u, n);
            return;
        }
        DataBuffer out;
        if (secure)
            out.setSecure(true);
        bool ok = convertText(kCpUtf8, ansiCodePage(), m_utf8.getString(), m_utf8.getSize(), out);
        storeAnsi(out, ok);
        return;
    }
    if (m_wideValid) {
        unsigned term = m_wideIsUtf16 ? 2 : 4;
        DataBuffer out;
        if (secure)
            out.setSecure(true);
        bool ok = false;
        if (m_wide.getSize() >= term * 2)
            ok = convertWide(ansiCodePage(), out);
        storeAnsi(out, ok);
        m_ansi.minimizeMemoryUsage();
        return;
    }
    weakClear();
}

// Builds the wide store in the wanted encoding from the UTF-8 or ANSI form,
// or converts the other wide encoding in place.
void XString::makeWideCurrent(bool utf16)
{
    const int target = utf16 ? hostUtf16() : hostUtf32();
    const unsigned term = utf16 ? 2 : 4;
    static const unsigned char zeros[4] = {0, 0, 0, 0};

    if (m_wideValid) {
        if (m_wideIsUtf16 == utf16)
            return;
        DataBuffer out;
        if (secure)
            out.setSecure(true);
        // m_wide is the source, so the result goes to a buffer of its own, and the old store is
        // dropped only when the conversion is done.
        convertWide(target, out);
        // convertWide leaves the zero unit out, so the new encoding gets its own: 2 bytes for
        // UTF-16, 4 for UTF-32.
        out.append(zeros, term);
        dropWide();
        m_wide.takeData(out);
        if (secure)
            m_wide.setSecure(true);
        m_wideIsUtf16 = utf16;
        return;
    }
    // Nothing to convert from: the string becomes empty and the wide store stays without a zero
    // unit. This is why the getters and size methods test the store's size before they rely on
    // one.
    if (!m_utf8Valid && !m_ansiValid) {
        weakClear();
        return;
    }
    if (secure)
        m_wide.setSecure(true);
    m_wide.clear();
    if (m_utf8Valid)
        convertText(kCpUtf8, target, m_utf8.getString(), m_utf8.getSize(), m_wide);
    else
        convertText(ansiCodePage(), target, m_ansi.getString(), m_ansi.getSize(), m_wide);
    // Added even when the conversion produced nothing, so an empty text gives a store of exactly
    // one zero unit. The narrow forms keep their flags, since the text has not changed.
    m_wide.append(zeros, term);
    m_wideValid = true;
    m_wideIsUtf16 = utf16;
}

// ---------------------------------------------------------------------------
// reading a form

const char* XString::getUtf8()
{
    makeUtf8Current();
    return m_utf8.getString();
}

const char* XString::getAnsi()
{
    makeAnsiCurrent();
    return m_ansi.getString();
}

const unsigned short* XString::getUtf16_xe()
{
    makeWideCurrent(true);
    if (!m_wide.getData2() || m_wide.getSize() < 2)
        return kEmptyUtf16;
    return reinterpret_cast<const unsigned short*>(m_wide.getData2());
}

const unsigned short* XString::getUtf16i_xe()
{
    return getUtf16_xe();
}

const unsigned int* XString::getUtf32_xe()
{
    makeWideCurrent(false);
    // Null means the store lacks even a zero unit; getWideStr puts an empty text in its place.
    if (m_wide.getSize() < 4)
        return nullptr;
    return reinterpret_cast<const unsigned int*>(m_wide.getData2());
}

const wchar_t* XString::getWideStr()
{
    const unsigned int* p = getUtf32_xe();
    // The cast needs wchar_t to be a 32-bit unit, as it is on Linux.
    return p ? reinterpret_cast<const wchar_t*>(p) : kEmptyWide;
}

const StringBuffer& XString::getUtf8Sb()
{
    makeUtf8Current();
    return m_utf8;
}

const StringBuffer& XString::getUtf8Buffer()
{
    makeUtf8Current();
    return m_utf8;
}

const StringBuffer& XString::getAnsiBuffer()
{
    makeAnsiCurrent();
    return m_ansi;
}

const DataBuffer& XString::getUtf16Buffer_xe()
{
    makeWideCurrent(true);
    return m_wide;
}

// The caller may edit the returned buffer directly, so the other forms are dropped beforehand. Do
// not keep the reference across a call that builds another form: an edit made after that would
// leave the new form stale but still marked valid.
StringBuffer& XString::getUtf8Sb_rw()
{
    makeUtf8Current();
    keepOnlyUtf8();
    return m_utf8;
}

bool XString::validAnsi()
{
    // The flag stays false after a lossy conversion, so the answer is also whether the ANSI code
    // page could hold the text. While it is false, each call converts again.
    if (m_ansiValid)
        return true;
    makeAnsiCurrent();
    return m_ansiValid;
}

// ---------------------------------------------------------------------------
// sizes and counts

unsigned XString::getNumChars()
{
    // What is counted depends on the form at hand: bytes when ANSI is valid, otherwise units of
    // the wide store. A character beyond U+FFFF counts as 2 in UTF-16 and as 1 in UTF-32.
    if (m_ansiValid)
        return m_ansi.getSize();
    if (!m_wideValid)
        makeWideCurrent(true);
    unsigned size = m_wide.getSize();
    // The zero unit is taken off before dividing: "Hi" in UTF-16 has 6 bytes, and (6 - 2) / 2
    // gives 2. The size test keeps the unsigned subtraction from wrapping.
    if (m_wideIsUtf16)
        return size >= 2 ? (size - 2) / 2 : size;
    return size >= 4 ? (size - 4) / 4 : size;
}

unsigned XString::getSizeUtf8()
{
    makeUtf8Current();
    return m_utf8.getSize();
}

unsigned XString::getSizeAnsi()
{
    makeAnsiCurrent();
    return m_ansi.getSize();
}

unsigned XString::getSizeUtf16()
{
    makeWideCurrent(true);
    unsigned size = m_wide.getSize();
    return size >= 2 ? size - 2 : size;
}

unsigned XString::getSizeWideChar()
{
    makeWideCurrent(false);
    unsigned size = m_wide.getSize();
    return size >= 4 ? size - 4 : size;
}

unsigned XString::getSizeAny() const
{
    // Converts nothing and can therefore be const. The number is the byte size of whichever form
    // is valid, so the same text can give different sizes; it suits a test for emptiness, not a
    // comparison.
    if (m_utf8Valid)
        return m_utf8.getSize();
    if (m_ansiValid)
        return m_ansi.getSize();
    unsigned size = m_wide.getSize();
    unsigned term = m_wideIsUtf16 ? 2 : 4;
    return size >= term ? size - term : size;
}

bool XString::isEmpty() const
{
    return getSizeAny() == 0;
}

// ---------------------------------------------------------------------------
// setting

bool XString::setUtf8Only(const char* p, unsigned n)
{
    // Copied before the other stores are dropped, because p may point into any of the three:
    // replaceSafe handles m_utf8, and m_ansi and m_wide are still intact at this point.
    bool ok = replaceSafe(m_utf8, p, n);
    m_utf8.minimizeMemoryUsage();
    dropSb(m_ansi);
    dropWide();
    m_utf8Valid = true;
    m_ansiValid = false;
    m_wideValid = false;
    return ok;
}

bool XString::setAnsiOnly(const char* p, unsigned n)
{
    // The same order as in setUtf8Only: the source may lie in a store that keepOnlyAnsi is about
    // to empty.
    bool ok = replaceSafe(m_ansi, p, n);
    keepOnlyAnsi();
    return ok;
}

bool XString::setFromUtf8(const char* utf8)
{
    if (!checkTag())
        return false;
    if (!utf8 || !*utf8) {
        weakClear();
        return true;
    }
    return setUtf8Only(utf8, (unsigned)std::strlen(utf8));
}

bool XString::setFromUtf8N(const char* utf8, unsigned n)
{
    if (!checkTag())
        return false;
    // A zero first byte makes the text empty whatever n says.
    if (!utf8 || n == 0 || !*utf8) {
        weakClear();
        return true;
    }
    return setUtf8Only(utf8, n);
}

bool XString::setFromSbUtf8(const StringBuffer& sb)
{
    if (!checkTag())
        return false;
    const char* p = sb.getString();
    unsigned n = sb.getSize();
    // Goes by the size alone, unlike the pointer versions, which also look at the first byte.
    if (n == 0) {
        weakClear();
        return true;
    }
    return setUtf8Only(p, n);
}

bool XString::setFromAnsi(const char* ansi)
{
    if (!checkTag())
        return false;
    if (!ansi || !*ansi) {
        weakClear();
        return true;
    }
    return setAnsiOnly(ansi, (unsigned)std::strlen(ansi));
}

bool XString::setFromAnsiN(const char* ansi, unsigned n)
{
    if (!checkTag())
        return false;
    if (!ansi || n == 0 || !*ansi) {
        weakClear();
        return true;
    }
    return setAnsiOnly(ansi, n);
}

bool XString::setFromDual(const char* text, bool isUtf8)
{
    return isUtf8 ? setFromUtf8(text) : setFromAnsi(text);
}

bool XString::setFromWideStr(const wchar_t* text)
{
    // Relies on wchar_t having the size of a UTF-32 unit.
    return setFromUtf32_xe(reinterpret_cast<const unsigned int*>(text));
}

// Replaces the text by what append(target) adds. The caller's units may
// live in our own wide store, which weakClear reuses: they are then
// appended to a copy first.
template <class Append>
bool XString::replaceWithWide(const void* units, Append append)
{
    if (within(units, m_wide)) {
        XString tmp;
        tmp.secure = secure;
        // Nothing has been cleared yet, so a failure here leaves the old text in place.
        if (!append(tmp))
            return false;
        weakClear();
        return appendX(tmp);
    }
    weakClear();
    return append(*this);
}

bool XString::setFromUtf32_xe(const unsigned int* units)
{
    // A null pointer clears the string and succeeds: weakClear runs first, and the append then
    // finds nothing to add.
    return replaceWithWide(units, [units](XString& x) { return x.appendUtf32_xe(units); });
}

bool XString::setFromUtf16_xe(const unsigned short* units)
{
    return replaceWithWide(units, [units](XString& x) { return x.appendUtf16_xe(units); });
}

bool XString::setFromUtf16N_xe(const unsigned short* units, unsigned n)
{
    return replaceWithWide(units, [units, n](XString& x) { return x.appendUtf16N_xe(units, n); });
}

bool XString::takeFromUtf8Db(DataBuffer& db)
{
    dropSb(m_utf8);
    bool ok = m_utf8.takeFromDb(db);
    keepOnlyUtf8();
    return ok;
}

bool XString::takeFromUtf8Sb(StringBuffer& sb)
{
    // Dropping m_utf8 first would destroy the source, so for our own store it is enough to make
    // UTF-8 current and give up the other forms.
    if (&sb == &m_utf8) {
        getUtf8Sb_rw();
        return true;
    }
    dropSb(m_utf8);
    m_utf8.takeSb(sb);
    keepOnlyUtf8();
    return true;
}

bool XString::takeFromAnsiDb(DataBuffer& db)
{
    dropSb(m_ansi);
    bool ok = m_ansi.takeFromDb(db);
    keepOnlyAnsi();
    return ok;
}

bool XString::setFromDb(const char* charset, DataBuffer& bytes)
{
    _vnCharset cs;
    // A name that is not recognised is taken as the ANSI code page.
    int cp = cs.setByName(charset) ? cs.getCodePage() : ansiCodePage();
    if (cp == kCpUtf8) {
        // In the UTF-8 case the caller's own buffer gets the extra zero byte and is handed on; for
        // other charsets bytes is only read.
        if (!bytes.appendChar(0))
            return false;
        return takeFromUtf8Db(bytes);
    }
    DataBuffer utf8;
    if (secure)
        utf8.setSecure(true);
    quietConvert(cp, kCpUtf8, bytes.getData2(), bytes.getSize(), utf8);
    if (!utf8.appendChar(0))
        return false;
    return takeFromUtf8Db(utf8);
}

bool XString::takeFromEncodingDb(DataBuffer& db, const char* charset)
{
    // An empty db changes nothing: the string keeps the text it had.
    if (db.getSize() == 0)
        return true;
    StringBuffer name;
    trimmedCharset(charset, name);
    // A null or blank charset has become "utf-8" by now. The comparison is exact, so "UTF-8" in
    // capitals takes the route through the converter.
    if (name.equals("utf-8"))
        return takeFromUtf8Db(db);
    if (name.equals("ansi"))
        return takeFromAnsiDb(db);
    DataBuffer utf8;
    if (secure)
        utf8.setSecure(true);
    quietCharsetToUtf8(name, db.getData2(), db.getSize(), utf8);
    return takeFromUtf8Db(utf8);
}

bool XString::copyFromX(const XString& other)
{
    if (&other == this)
        return true;
    // The flags are copied first and then taken back for each store that cannot be filled. Only
    // forms valid in other are copied, and none is converted. The result is true while at least
    // one valid form arrived, so a failed wide copy does no harm when UTF-8 is there.
    m_wideValid = other.m_wideValid;
    m_ansiValid = other.m_ansiValid;
    m_utf8Valid = other.m_utf8Valid;
    m_wideIsUtf16 = other.m_wideIsUtf16;
    m_wide.clear();

    if (m_utf8Valid) {
        m_utf8.weakClear();
        if (!m_utf8.append(other.m_utf8)) {
            // No flag may claim a store that was not filled.
            weakClear();
            return false;
        }
    } else {
        m_utf8.weakClear();
    }

    bool ok = true;
    if (m_wideValid) {
        if (secure)
            m_wide.setSecure(true);
        if (!m_wide.append(other.m_wide)) {
            m_wide.clear();
            m_wideValid = false;
            ok = m_utf8Valid;
        }
    }

    if (m_ansiValid) {
        m_ansi.weakClear();
        // If the wide copy failed and there is no UTF-8, ok is already false and ANSI is given up
        // too. No form is then left, and the block below empties the string and returns false.
        if (!ok || !m_ansi.append(other.m_ansi)) {
            m_ansi.weakClear();
            m_ansiValid = false;
            ok = ok && (m_utf8Valid || m_wideValid);
        }
    }

    if (!m_utf8Valid && !m_ansiValid && !m_wideValid) {
        weakClear();
        return false;
    }
    return ok;
}

XString* XString::cloneX() const
{
    XString* x = new (std::nothrow) XString();
    if (!x)
        return nullptr;
    // A copy that fails is deleted here, so the caller gets either a full clone, which it then
    // owns, or null.
    if (!x->copyFromX(*this)) {
        delete x;
        return nullptr;
    }
    return x;
}

// ---------------------------------------------------------------------------
// appending and prepending

bool XString::appendUtf8Bytes(const char* p, unsigned n)
{
    if (n == 0)
        return true;
    // Must come before the flags are cleared: it needs a valid form to build UTF-8 from, and with
    // all flags false it would empty the string.
    makeUtf8Current();
    m_wideValid = false;
    m_ansiValid = false;
    return appendSafe(m_utf8, p, n);
}

bool XString::appendUtf8(const char* utf8)
{
    if (!checkTag())
        return false;
    if (!utf8)
        return true;
    return appendUtf8Bytes(utf8, (unsigned)std::strlen(utf8));
}

bool XString::appendUtf8N(const char* utf8, unsigned n)
{
    if (!utf8 || n == 0)
        return true;
    return appendUtf8Bytes(utf8, n);
}

bool XString::appendUtf8Document(const char* utf8, unsigned n)
{
    if (!utf8)
        return true;
    // Removes one mark at most; a second U+FEFF after it stays as a character.
    stripBom(utf8, n);
    return appendUtf8N(utf8, n);
}

bool XString::appendDocumentFromEncodingDb(const DataBuffer& db, const char* charset)
{
    // Converted into a string of its own because the mark has to go from the start of the new
    // text, which may land in the middle of ours.
    XString text;
    text.secure = secure;
    if (!text.appendFromEncodingDb(db, charset))
        return false;
    return appendUtf8Document(text.getUtf8(), text.getSizeUtf8());
}

const char* XString::getUtf8Document()
{
    makeUtf8Current();
    const char* p = m_utf8.getString();
    // The mark stays in the store; only the returned pointer skips it. It points into the store
    // and is as short-lived as the one from getUtf8.
    return hasBom(p, m_utf8.getSize()) ? p + 3 : p;
}

const StringBuffer& XString::getUtf8DocumentSb(StringBuffer& scratch)
{
    makeUtf8Current();
    if (!hasBom(m_utf8.getString(), m_utf8.getSize()))
        return m_utf8;
    // scratch is written only if there is a mark to leave out; otherwise the result refers to our
    // own store. The caller must therefore keep both the string and scratch alive and unchanged
    // while it uses the reference.
    scratch.weakClear();
    scratch.appendN(m_utf8.getString() + 3, m_utf8.getSize() - 3);
    return scratch;
}

bool XString::takeUtf8Document(DataBuffer& utf8)
{
    // The mark is taken off the caller's buffer before the bytes are handed over.
    if (hasBom(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize()))
        utf8.removeHead(3);
    return takeFromUtf8Db(utf8);
}

bool XString::appendSbUtf8(const StringBuffer& sb)
{
    if (!checkTag())
        return false;
    return appendUtf8N(sb.getString(), sb.getSize());
}

bool XString::appendConvertedToUtf8(int fromCodePage, const unsigned char* p, unsigned n)
{
    DataBuffer utf8;
    if (secure)
        utf8.setSecure(true);
    utf8.ensureBuffer(n + n / 16 + 4);
    // The converter's result is not passed on: what did convert is appended, and the return value
    // tells only whether that append worked.
    quietConvert(fromCodePage, kCpUtf8, p, n, utf8);
    return appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool XString::appendFromCharset(StringBuffer& charset, const void* p, unsigned n)
{
    DataBuffer utf8;
    if (secure)
        utf8.setSecure(true);
    quietCharsetToUtf8(charset, p, n, utf8);
    return appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool XString::appendAnsiN(const char* ansi, unsigned n)
{
    if (!ansi || n == 0 || !*ansi)
        return true;
    // While ANSI is valid the bytes are added as they are, and ANSI becomes the only valid form. A
    // new or cleared string has a valid ANSI form, so one that is built by ANSI appends alone is
    // not converted until another form is asked for.
    if (m_ansiValid) {
        m_utf8Valid = false;
        m_wideValid = false;
        return appendSafe(m_ansi, ansi, n);
    }
    return appendConvertedToUtf8(ansiCodePage(), reinterpret_cast<const unsigned char*>(ansi), n);
}

bool XString::appendAnsi(const char* ansi)
{
    if (!ansi || !*ansi)
        return true;
    return appendAnsiN(ansi, (unsigned)std::strlen(ansi));
}

bool XString::appendUsAscii(const char* text)
{
    if (!text || !*text)
        return true;
    unsigned n = (unsigned)std::strlen(text);
    // text must really be ASCII, as it is added unconverted to whichever narrow form is valid,
    // UTF-8 before ANSI. If only the wide form is valid, the text is first turned into UTF-8.
    if (m_utf8Valid) {
        m_wideValid = false;
        m_ansiValid = false;
        return appendSafe(m_utf8, text, n);
    }
    if (m_ansiValid) {
        m_utf8Valid = false;
        m_wideValid = false;
        return appendSafe(m_ansi, text, n);
    }
    return appendUtf8Bytes(text, n);
}

bool XString::appendWideUnits(const void* units, unsigned n, bool utf16)
{
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    const unsigned width = utf16 ? 2 : 4;
    // Keeps the 32-bit products below from wrapping: 0x40000001 units of 4 bytes would come out as
    // 4. For UTF-32 the largest n let through is 0x3FFFFFFC.
    if ((unsigned long long)n * width > 0xFFFFFFF0ull)
        return false;

    // The caller's units may live in our own wide store, which the
    // conversion below replaces.
    DataBuffer copy;
    if (within(units, m_wide)) {
        if (secure)
            copy.setSecure(true);
        if (!copy.append(units, n * width))
            return false;
        units = copy.getData2();
    }

    // Comes before the narrow flags are cleared, since one of those forms may be the only source
    // of the present text. It also sets m_wideValid, which then stays the only flag set.
    makeWideCurrent(utf16);
    m_ansiValid = false;
    m_utf8Valid = false;
    // The zero unit is taken off, the new units are added and a zero unit is put back. Adding "!"
    // to "Hi" in UTF-16 takes the store from 6 bytes to 4, then 6, then 8.
    if (m_wide.getSize() >= width)
        m_wide.shorten(width);
    if (!m_wide.append(units, n * width)) {
        // Put back after a failure as well, because the size methods subtract a zero unit and
        // would otherwise cut off the last character.
        m_wide.append(zeros, width);
        return false;
    }
    return m_wide.append(zeros, width);
}

bool XString::appendWideStr(const wchar_t* text)
{
    if (!checkTag())
        return false;
    return appendUtf32_xe(reinterpret_cast<const unsigned int*>(text));
}

bool XString::appendWideStrN(const wchar_t* text, unsigned n)
{
    return appendUtf32N_xe(reinterpret_cast<const unsigned int*>(text), n);
}

bool XString::appendUtf32_xe(const unsigned int* units)
{
    return units ? appendUtf32N_xe(units, unitLength(units)) : true;
}

bool XString::appendUtf32N_xe(const unsigned int* units, unsigned n)
{
    if (!hasUnits(units, n))
        return true;
    return appendWideUnits(units, n, false);
}

bool XString::appendUtf16_xe(const unsigned short* units)
{
    return units ? appendUtf16N_xe(units, unitLength(units)) : true;
}

bool XString::appendUtf16N_xe(const unsigned short* units, unsigned n)
{
    if (!hasUnits(units, n))
        return true;
    return appendWideUnits(units, n, true);
}

bool XString::appendUtf16N_le(const unsigned char* bytes, unsigned n)
{
    if (!bytes || n == 0)
        return true;
    // n counts 16-bit units, not bytes, so the byte size is n * 2.
    if ((unsigned long long)n * 2 > 0xFFFFFFF0ull)
        return false;
    // Units in host order, in an aligned block of our own.
    DataBuffer units;
    if (secure)
        units.setSecure(true);
    if (!units.append(bytes, n * 2))
        return false;
    if (!vnIsLittleEndian())
        units.byteSwap21();
    // Bytes of UTF-16 may begin with their byte-order mark (FF FE, or FE FF
    // for bytes of the other order), which is not text.
    const unsigned short* u = reinterpret_cast<const unsigned short*>(units.getData2());
    if (u[0] == 0xFEFF || u[0] == 0xFFFE) {
        ++u;
        --n;
    }
    // n may have dropped to 0 when there was only a mark; appendUtf16N_xe then adds nothing.
    return appendUtf16N_xe(u, n);
}

bool XString::appendUtf16_le(const unsigned char* bytes)
{
    if (!bytes)
        return true;
    unsigned n = 0;
    // Tests single bytes, so bytes may have any alignment. The text ends at the first pair that is
    // zero: 41 00 42 00 00 00 gives n = 2.
    while (bytes[2 * n] || bytes[2 * n + 1])
        ++n;
    return appendUtf16N_le(bytes, n);
}

bool XString::appendFromEncoding(const char* text, const char* charset)
{
    if (!text)
        return true;
    StringBuffer name;
    trimmedCharset(charset, name);
    if (name.equalsIgnoreCase("utf-8"))
        return appendUtf8(text);
    if (name.equalsIgnoreCase("ansi"))
        return appendAnsi(text);
    _vnCharset cs;
    cs.setByName(name.getString());
    unsigned n = encodedLength(text, cs.getCodePage());
    // Checked before the converter is called; an empty text leaves the string and its valid forms
    // as they are.
    if (n == 0)
        return true;
    return appendFromCharset(name, text, n);
}

bool XString::appendFromEncodingDb(const DataBuffer& db, const char* charset)
{
    if (db.getSize() == 0)
        return true;
    const char* text = reinterpret_cast<const char*>(db.getData2());
    StringBuffer name;
    trimmedCharset(charset, name);
    if (name.equals("utf-8"))
        return appendUtf8N(text, db.getSize());
    if (name.equals("ansi"))
        return appendAnsiN(text, db.getSize());
    return appendFromCharset(name, db.getData2(), db.getSize());
}

bool XString::appendX(const XString& other)
{
    // other is const, so it is read in a form it already has, and ANSI is used only when neither
    // of the others is valid. Appending a string to itself works too, because the methods called
    // here copy a source that lies in the store they are growing.
    if (other.m_utf8Valid)
        return appendUtf8N(other.m_utf8.getString(), other.m_utf8.getSize());
    if (other.m_wideValid) {
        unsigned size = other.m_wide.getSize();
        const unsigned char* p = other.m_wide.getData2();
        // Bytes are turned into units without the zero unit: a store of 6 bytes passes (6 - 2) / 2
        // = 2 units.
        if (other.m_wideIsUtf16)
            return size < 2 ? true
                            : appendUtf16N_xe(reinterpret_cast<const unsigned short*>(p), (size - 2) / 2);
        return size < 4 ? true : appendUtf32N_xe(reinterpret_cast<const unsigned int*>(p), (size - 4) / 4);
    }
    return appendAnsiN(other.m_ansi.getString(), other.m_ansi.getSize());
}

bool XString::prependUtf8(const char* utf8)
{
    if (!utf8)
        return true;
    const char* p = utf8;
    if (!*p)
        return true;
    makeUtf8Current();
    m_wideValid = false;
    m_ansiValid = false;
    // Prepending moves the stored text, so a source inside it is copied first.
    if (within(p, m_utf8)) {
        StringBuffer tmp(p);
        return m_utf8.prepend(tmp.getString());
    }
    return m_utf8.prepend(p);
}

bool XString::prependAnsi(const char* ansi)
{
    if (!ansi || !*ansi)
        return true;
    unsigned n = (unsigned)std::strlen(ansi);
    // The copy is what gets prepended: as it is when all of it is 7-bit, otherwise with its
    // content replaced by the UTF-8 conversion.
    StringBuffer copy;
    if (!copy.appendN(ansi, n))
        return false;
    if (!copy.is7bit(0)) {
        // What did convert is prepended even when a byte had no mapping.
        DataBuffer utf8;
        ansiToUtf8DbN(ansi, n, utf8);
        copy.weakClear();
        if (!copy.append(utf8))
            return false;
    }
    return prependUtf8(copy.getString());
}

// ---------------------------------------------------------------------------
// converting out

bool XString::getConverted(_vnCharset& cs, DataBuffer& out)
{
    out.clear();
    int cp = cs.getCodePage();
    // The UTF-8 form as it is, once it is known to be well formed (bytes set
    // as UTF-8 that are not go through the converter like any other text).
    if (cp == kCpUtf8 && m_utf8Valid &&
        Utf::wellFormedUtf8Prefix(reinterpret_cast<const unsigned char*>(m_utf8.getString()), m_utf8.getSize()) ==
            m_utf8.getSize())
        return out.append(m_utf8);
    // The wide store is already in the wanted encoding, so its bytes are copied without the zero
    // unit. A size of one unit or less is an empty text and leaves out empty.
    if (m_wideValid && ((cp == hostUtf16() && m_wideIsUtf16) || (cp == hostUtf32() && !m_wideIsUtf16))) {
        unsigned term = m_wideIsUtf16 ? 2 : 4;
        unsigned size = m_wide.getSize();
        return size <= term ? true : out.append(m_wide.getData2(), size - term);
    }
    // These two encode bytes rather than characters, and the bytes are those of the UTF-8 form,
    // whichever form is valid now.
    if (cp == kCpHex || cp == kCpBase64) {
        makeUtf8Current();
        return out.appendEncoded(m_utf8.getString(), cs.getName());
    }
    // A valid wide form serves as the source directly, which saves building UTF-8 first.
    if (m_wideValid)
        return convertWide(cp, out);
    makeUtf8Current();
    return convertText(kCpUtf8, cp, m_utf8.getString(), m_utf8.getSize(), out);
}

bool XString::getConverted2(const char* charset, DataBuffer& out)
{
    _vnCharset cs;
    cs.setByName(charset);
    return getConverted(cs, out);
}

bool XString::getConvertedWithPreamble(_vnCharset& cs, DataBuffer& out)
{
    out.clear();
    int cp = cs.getCodePage();
    // Hex and base64 output has no byte-order mark, so it takes the plain path.
    if (cp == kCpHex || cp == kCpBase64)
        return getConverted(cs, out);
    EncodingConvert conv;
    LogNull quiet;
    if (!m_wideValid) {
        makeUtf8Current();
        return conv.EncConvertWithPreamble(kCpUtf8, cp, reinterpret_cast<const unsigned char*>(m_utf8.getString()),
                                           m_utf8.getSize(), out, quiet);
    }
    unsigned term = m_wideIsUtf16 ? 2 : 4;
    unsigned size = m_wide.getSize();
    // The size test keeps the subtraction from wrapping when the store has no zero unit.
    return conv.EncConvertWithPreamble(m_wideIsUtf16 ? hostUtf16() : hostUtf32(), cp, m_wide.getData2(),
                                       size >= term ? size - term : 0, out, quiet);
}

bool XString::getConvertedExact(_vnCharset& cs, bool withMark, DataBuffer& out, LogBase& log)
{
    // Set before the conversion writes its first byte into out.
    if (secure)
        out.setSecure(true);
    if (withMark ? getConvertedWithPreamble(cs, out) : getConverted(cs, out))
        return true;
    // Every character has a form in a Unicode code page: a false result
    // there only says that the text held bytes that were not text.
    int cp = cs.getCodePage();
    if (isUnicodeForm(cp) || cp == kCpUtf7 || cp == kCpHex || cp == kCpBase64)
        return true;
    log.LogError("The charset cannot represent every character of the text; nothing is written.");
    log.LogData("charset", cs.getName());
    log.LogDataLong("codePage", cp);
    // out may already hold what did convert; only the return value tells the caller not to use it.
    return false;
}

bool XString::extractToDb(const char* charset, DataBuffer& out)
{
    out.clear();
    _vnCharset cs;
    cs.setByName(charset);
    if (m_utf8Valid && cs.getCodePage() == kCpUtf8) {
        if (secure)
            out.setSecure(true);
        // If the buffer cannot be handed over, the text is converted into out instead, which is
        // why the string is not emptied before this.
        if (!out.takeString(m_utf8))
            getConverted(cs, out);
    } else {
        getConverted(cs, out);
    }
    // Comes last because the conversions above read the stores. The string is empty afterwards.
    strongClear();
    return true;
}

bool XString::getUtf16_xe(bool withTerminator, DataBuffer& out)
{
    makeWideCurrent(true);
    out.clear();
    unsigned size = m_wide.getSize();
    // The store always counts its zero unit, so leaving it out means 2 bytes less; a store too
    // small to have one gives 0.
    if (!withTerminator)
        size = size >= 2 ? size - 2 : 0;
    return out.append(m_wide.getData2(), size);
}

bool XString::getUtf16_le(bool withTerminator, DataBuffer& out)
{
    bool ok = getUtf16_xe(withTerminator, out);
    // The wide store is in host order, so bytes are swapped only on a host of the other order. The
    // swap works on out and leaves our own store alone.
    if (!vnIsLittleEndian())
        out.byteSwap21();
    return ok;
}

bool XString::getUtf16_be(bool withTerminator, DataBuffer& out)
{
    bool ok = getUtf16_xe(withTerminator, out);
    if (vnIsLittleEndian())
        out.byteSwap21();
    return ok;
}

bool XString::ansiToUtf8Db(const char* ansi, DataBuffer& out)
{
    return ansiToUtf8DbN(ansi, ansi ? (unsigned)std::strlen(ansi) : 0, out);
}

bool XString::ansiKeepsAscii()
{
    // The code page with the answer in bit 0; -1 until first asked.
    static std::atomic<long long> known{-1};
    const int cp = ansiCodePage();
    // Code page and answer share one atomic value, so a reader cannot pair the page of one store
    // with the answer of another. Code page 1252 with the answer yes is 1252 * 2 + 1 = 2505. If
    // the ANSI code page changes, the comparison fails and the test runs again.
    const long long k = known.load(std::memory_order_relaxed);
    if (k >= 0 && (k >> 1) == cp)
        return (k & 1) != 0;
    char ascii[127];
    // Tries each byte from 1 to 127; a single one that does not come back as itself makes the
    // answer no.
    for (int i = 0; i < 127; ++i)
        ascii[i] = (char)(i + 1);
    DataBuffer out;
    const bool same = quietConvert(cp, kCpUtf8, ascii, sizeof ascii, out) && out.getSize() == sizeof ascii &&
                      std::memcmp(out.getData2(), ascii, sizeof ascii) == 0;
    // Threads that get here together work out the answer on their own and store it; no other data
    // depends on the store, so relaxed order is enough.
    known.store(((long long)cp << 1) | (same ? 1 : 0), std::memory_order_relaxed);
    return same;
}

bool XString::ansiToUtf8DbN(const char* ansi, unsigned n, DataBuffer& out)
{
    // Cleared before the input is looked at, so null or empty input gives an empty result and
    // true.
    out.clear();
    if (!ansi || n == 0 || !*ansi)
        return true;
    out.ensureBuffer(n + n / 16 + 4);
    return quietConvert(ansiCodePage(), kCpUtf8, ansi, n, out);
}

int XString::charsetToCodePage(XString& charset)
{
    _vnCharset cs;
    // An unknown name gives the ANSI code page. Reading the name may build the UTF-8 form of
    // charset, which is why it is not const.
    if (!cs.setByName(charset.getUtf8()))
        return ansiCodePage();
    return cs.getCodePage();
}
