// StringBuffer: XML and HTML escaping, entity decoding and the small XML
// element writers used by the log renderings and protocol code.
#include "core/StringBuffer.h"

#include <cstring>

#include "core/ExtPtrArray.h"
#include "core/StringPair.h"

namespace {

// UTF-8 form of each windows-1252 code 0x80-0xFF. The five codes the charset
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) stand for the C1 control of
// the same value.
const char* const kCp1252Utf8[128] = {
    "\xE2\x82\xAC", "\xC2\x81", "\xE2\x80\x9A", "\xC6\x92", "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0", "\xE2\x80\xA1",  // 0x80
    "\xCB\x86", "\xE2\x80\xB0", "\xC5\xA0", "\xE2\x80\xB9", "\xC5\x92", "\xC2\x8D", "\xC5\xBD", "\xC2\x8F",  // 0x88
    "\xC2\x90", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D", "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94",  // 0x90
    "\xCB\x9C", "\xE2\x84\xA2", "\xC5\xA1", "\xE2\x80\xBA", "\xC5\x93", "\xC2\x9D", "\xC5\xBE", "\xC5\xB8",  // 0x98
    "\xC2\xA0", "\xC2\xA1", "\xC2\xA2", "\xC2\xA3", "\xC2\xA4", "\xC2\xA5", "\xC2\xA6", "\xC2\xA7",  // 0xA0
    "\xC2\xA8", "\xC2\xA9", "\xC2\xAA", "\xC2\xAB", "\xC2\xAC", "\xC2\xAD", "\xC2\xAE", "\xC2\xAF",  // 0xA8
    "\xC2\xB0", "\xC2\xB1", "\xC2\xB2", "\xC2\xB3", "\xC2\xB4", "\xC2\xB5", "\xC2\xB6", "\xC2\xB7",  // 0xB0
    "\xC2\xB8", "\xC2\xB9", "\xC2\xBA", "\xC2\xBB", "\xC2\xBC", "\xC2\xBD", "\xC2\xBE", "\xC2\xBF",  // 0xB8
    "\xC3\x80", "\xC3\x81", "\xC3\x82", "\xC3\x83", "\xC3\x84", "\xC3\x85", "\xC3\x86", "\xC3\x87",  // 0xC0
    "\xC3\x88", "\xC3\x89", "\xC3\x8A", "\xC3\x8B", "\xC3\x8C", "\xC3\x8D", "\xC3\x8E", "\xC3\x8F",  // 0xC8
    "\xC3\x90", "\xC3\x91", "\xC3\x92", "\xC3\x93", "\xC3\x94", "\xC3\x95", "\xC3\x96", "\xC3\x97",  // 0xD0
    "\xC3\x98", "\xC3\x99", "\xC3\x9A", "\xC3\x9B", "\xC3\x9C", "\xC3\x9D", "\xC3\x9E", "\xC3\x9F",  // 0xD8
    "\xC3\xA0", "\xC3\xA1", "\xC3\xA2", "\xC3\xA3", "\xC3\xA4", "\xC3\xA5", "\xC3\xA6", "\xC3\xA7",  // 0xE0
    "\xC3\xA8", "\xC3\xA9", "\xC3\xAA", "\xC3\xAB", "\xC3\xAC", "\xC3\xAD", "\xC3\xAE", "\xC3\xAF",  // 0xE8
    "\xC3\xB0", "\xC3\xB1", "\xC3\xB2", "\xC3\xB3", "\xC3\xB4", "\xC3\xB5", "\xC3\xB6", "\xC3\xB7",  // 0xF0
    "\xC3\xB8", "\xC3\xB9", "\xC3\xBA", "\xC3\xBB", "\xC3\xBC", "\xC3\xBD", "\xC3\xBE", "\xC3\xBF",  // 0xF8
};

// Code points of windows-1252 0x80-0x9F (the rest of 0xA0-0xFF is Latin-1),
// for numeric references above 0xFF.
const unsigned short kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// HTML 4 entity names written for bytes 0x80-0xFF; null means the byte is
// copied as it is.
const char* const kHtmlNames[128] = {
    "euro", nullptr, "sbquo", nullptr, "bdquo", "hellip", "dagger", "Dagger",  // 0x80
    "circ", "permil", "Scaron", "lsaquo", "OElig", nullptr, nullptr, nullptr,  // 0x88
    nullptr, "lsquo", "rsquo", "ldquo", "rdquo", "bull", "ndash", "mdash",  // 0x90
    "tilde", "trade", "scaron", "rsaquo", "oelig", nullptr, nullptr, "Yuml",  // 0x98
    nullptr, "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect",  // 0xA0
    "uml", "copy", "ordf", "laquo", "not", "shy", "reg", "macr",  // 0xA8
    "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot",  // 0xB0
    "cedil", "sup1", "ordm", "raquo", "frac14", "frac12", "frac34", "iquest",  // 0xB8
    "Agrave", "Aacute", "Acirc", "Atilde", "Auml", "Aring", "AElig", "Ccedil",  // 0xC0
    "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml",  // 0xC8
    "ETH", "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times",  // 0xD0
    "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml", "Yacute", "THORN", "szlig",  // 0xD8
    "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",  // 0xE0
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml",  // 0xE8
    "eth", "ntilde", "ograve", "oacute", "ocirc", "otilde", "ouml", "divide",  // 0xF0
    "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",  // 0xF8
};

// Entity names (without & and ;) that an ampersand may already begin when
// text is escaped; such an ampersand is left alone. Sorted for bsearch.
const char* const kKnownRefNames[] = {
    "AElig", "Aacute", "Acirc", "Aelig", "Agrave", "Aring", "Atilde", "Auml", "Ccedil", "Cedil",
    "Cent", "Copy", "Curren", "ETH", "Eacute", "Ecirc", "Egrave", "Eth", "Euml", "Iacute",
    "Icirc", "Iexcl", "Igrave", "Iquest", "Iuml", "OElig", "Oacute", "Ocirc", "Oelig", "Ograve",
    "Ordf", "Ordm", "Oslash", "Otilde", "Ouml", "THORN", "Thorn", "Uacute", "Ucirc", "Ugrave",
    "Uml", "Utilde", "Uuml", "Yacute", "Yen", "Yuml", "aElig", "aacute", "acirc", "acute",
    "aelig", "agrave", "amp", "apos", "aring", "atilde", "auml", "brvbar", "bull", "ccedil",
    "cedil", "cent", "copy", "curren", "deg", "divide", "eTH", "eacute", "ecirc", "egrave",
    "eth", "euml", "frac12", "frac14", "frac34", "gt", "hibar", "iacute", "icirc", "iexcl",
    "igrave", "iquest", "iuml", "lt", "micro", "middot", "nbsp", "not", "ntilde", "oElig",
    "oacute", "ocirc", "oelig", "ograve", "ordf", "ordm", "oslash", "otilde", "ouml", "para",
    "plusmn", "pound", "quot", "raquo", "reg", "sect", "shy", "sup1", "sup2", "sup3",
    "szlig", "tHORN", "thorn", "uacute", "ucirc", "ugrave", "uml", "utilde", "uuml", "yacute",
    "yen", "yuml",
};

// One row of kDecodeRefs, pairing a name without its & and ; with a single byte. Names are
// case-sensitive, so "eth" (0xF0) and "ETH" (0xD0) are separate rows. The decoders translate the
// byte to UTF-8 only when asked, by way of kCp1252Utf8.
struct NamedRef {
    const char* name;
    unsigned char code;  // windows-1252 code; the space-like ones give 0x20
};

// Named references the decoders understand. Sorted for bsearch.
const NamedRef kDecodeRefs[] = {
    {"AElig", 0xC6}, {"Aacute", 0xC1}, {"Acirc", 0xC2}, {"Agrave", 0xC0}, {"Aring", 0xC5}, {"Atilde", 0xC3},
    {"Auml", 0xC4}, {"Ccedil", 0xC7}, {"Dagger", 0x87}, {"ETH", 0xD0}, {"Eacute", 0xC9}, {"Ecirc", 0xCA},
    {"Egrave", 0xC8}, {"Euml", 0xCB}, {"Iacute", 0xCD}, {"Icirc", 0xCE}, {"Igrave", 0xCC}, {"Iuml", 0xCF},
    {"Ntilde", 0xD1}, {"OElig", 0x8C}, {"Oacute", 0xD3}, {"Ocirc", 0xD4}, {"Ograve", 0xD2}, {"Oslash", 0xD8},
    {"Otilde", 0xD5}, {"Ouml", 0xD6}, {"Scaron", 0x8A}, {"THORN", 0xDE}, {"Uacute", 0xDA}, {"Ucirc", 0xDB},
    {"Ugrave", 0xD9}, {"Uuml", 0xDC}, {"Yacute", 0xDD}, {"Yuml", 0x9F}, {"aacute", 0xE1}, {"acirc", 0xE2},
    {"acute", 0xB4}, {"aelig", 0xE6}, {"agrave", 0xE0}, {"amp", 0x26}, {"apos", 0x27}, {"aring", 0xE5},
    {"atilde", 0xE3}, {"auml", 0xE4}, {"bdquo", 0x84}, {"brvbar", 0xA6}, {"bull", 0x95}, {"ccedil", 0xE7},
    {"cedil", 0xB8}, {"cent", 0xA2}, {"circ", 0x88}, {"copy", 0xA9}, {"curren", 0xA4}, {"dagger", 0x86},
    {"deg", 0xB0}, {"divide", 0xF7}, {"eacute", 0xE9}, {"ecirc", 0xEA}, {"egrave", 0xE8}, {"emsp", 0x20},
    {"ensp", 0x20}, {"eth", 0xF0}, {"euml", 0xEB}, {"euro", 0x80}, {"frac12", 0xBD}, {"frac14", 0xBC},
    {"frac34", 0xBE}, {"gt", 0x3E}, {"hellip", 0x85}, {"iacute", 0xED}, {"icirc", 0xEE}, {"iexcl", 0xA1},
    {"igrave", 0xEC}, {"iquest", 0xBF}, {"iuml", 0xEF}, {"laquo", 0xAB}, {"ldquo", 0x93}, {"lrm", 0x20},
    {"lsaquo", 0x8B}, {"lsquo", 0x91}, {"lt", 0x3C}, {"macr", 0xAF}, {"mdash", 0x97}, {"micro", 0xB5},
    {"middot", 0xB7}, {"nbsp", 0x20}, {"ndash", 0x96}, {"not", 0xAC}, {"ntilde", 0xF1}, {"oacute", 0xF3},
    {"ocirc", 0xF4}, {"oelig", 0x9C}, {"ograve", 0xF2}, {"ordf", 0xAA}, {"ordm", 0xBA}, {"oslash", 0xF8},
    {"otilde", 0xF5}, {"ouml", 0xF6}, {"para", 0xB6}, {"permil", 0x89}, {"plusmn", 0xB1}, {"pound", 0xA3},
    {"quot", 0x22}, {"raquo", 0xBB}, {"rdquo", 0x94}, {"reg", 0xAE}, {"rlm", 0x20}, {"rsaquo", 0x9B},
    {"rsquo", 0x92}, {"sbquo", 0x82}, {"scaron", 0x9A}, {"sect", 0xA7}, {"shy", 0xAD}, {"sup1", 0xB9},
    {"sup2", 0xB2}, {"sup3", 0xB3}, {"szlig", 0xDF}, {"thinsp", 0x20}, {"thorn", 0xFE}, {"tilde", 0x98},
    {"times", 0xD7}, {"trade", 0x99}, {"uacute", 0xFA}, {"ucirc", 0xFB}, {"ugrave", 0xF9}, {"uml", 0xA8},
    {"uuml", 0xFC}, {"yacute", 0xFD}, {"yen", 0xA5}, {"yuml", 0xFF}, {"zwj", 0x20}, {"zwnj", 0x20},
};

// Compares the name p[0..n) with a NUL-terminated table name.
int compareName(const char* p, unsigned n, const char* name)
{
    // Binary search needs the sign of the result as well as equality. A longer p sorts after its
    // prefix here: "sup12" against "sup1" compares '2' with the terminating NUL and comes out
    // positive.
    int c = std::strncmp(p, name, n);
    if (c != 0)
        return c;
    // The first n bytes agree, so the names are equal only if the table name ends here too.
    // Otherwise p is a proper prefix and sorts first: "sup" against "sup1" gives -1.
    return name[n] == 0 ? 0 : -1;
}

// Binary search over kKnownRefNames, where p need not be NUL-terminated. The table must stay in
// plain byte order, upper case before lower case, because compareName orders that way; a name
// added out of place could be missed, or hide its neighbours.
bool isKnownRefName(const char* p, unsigned n)
{
    unsigned lo = 0;
    unsigned hi = sizeof(kKnownRefNames) / sizeof(kKnownRefNames[0]);
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        int c = compareName(p, n, kKnownRefNames[mid]);
        if (c == 0)
            return true;
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return false;
}

// Same half-open search as isKnownRefName, but over the decoding table, and it returns the
// matching row or null. The row belongs to the static table, so the pointer stays valid and must
// not be freed. The two tables are independent: adding a name to one does not change the other.
const NamedRef* findDecodeRef(const char* p, unsigned n)
{
    unsigned lo = 0;
    unsigned hi = sizeof(kDecodeRefs) / sizeof(kDecodeRefs[0]);
    while (lo < hi) {
        unsigned mid = (lo + hi) / 2;
        int c = compareName(p, n, kDecodeRefs[mid].name);
        if (c == 0)
            return &kDecodeRefs[mid];
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return nullptr;
}

// These tests compare ASCII ranges directly, so the locale plays no part. They take unsigned char,
// and callers cast first, so that bytes from 0x80 up do not arrive as negative values.
inline bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool isHexDigit(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
inline unsigned hexDigitValue(unsigned char c)
{
    if (isDigit(c))
        return c - '0';
    // Setting bit 0x20 folds upper case onto lower case, so 'F' (0x46) becomes 'f' (0x66) and
    // gives 5 + 10 = 15. The result is meaningful only for a byte that isHexDigit accepts.
    return (c | 0x20) - 'a' + 10;
}
inline bool isAlnum(unsigned char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of a well-formed numeric reference "&#ddd;" or "&#xhh;" starting at
// p[0] == '&', or 0. Only such references are left unescaped: "&#" followed
// by anything else would make the output ill-formed.
unsigned numericRefLength(const char* p, unsigned avail)
{
    // Index 2 is the first byte after "&#"; the caller has already checked those two. For "&#x41;"
    // the digits run from 3 to 5, the ';' is at 5 and the result is 6.
    unsigned i = 2;
    bool hex = i < avail && (p[i] == 'x' || p[i] == 'X');
    if (hex)
        ++i;
    unsigned start = i;
    while (i < avail && (hex ? isHexDigit((unsigned char)p[i]) : isDigit((unsigned char)p[i])))
        ++i;
    // Three cases fail here: no digits at all ("&#;" or "&#x;"), text that ends before the ';',
    // and some other byte where the ';' should be. The numeric value is not examined.
    if (i == start || i >= avail || p[i] != ';')
        return 0;
    return i + 1;
}

// Whether the '&' at p[0] already begins a reference to keep when escaping.
bool beginsReference(const char* p, unsigned avail)
{
    // A numeric form is settled here and never reaches the name table, since '#' is not
    // alphanumeric.
    if (avail >= 2 && p[1] == '#')
        return numericRefLength(p, avail) != 0;
    // Names are at most six bytes, so the ';' is within seven bytes.
    unsigned n = 0;
    // The limit stops the scan early on a long run of letters after a bare '&'. A run of seven can
    // still reach the lookup if a ';' follows, but no table name is that long, so it is rejected
    // there.
    while (n < 7 && 1 + n < avail && isAlnum((unsigned char)p[1 + n]))
        ++n;
    if (n == 0 || 1 + n >= avail || p[1 + n] != ';')
        return false;
    return isKnownRefName(p + 1, n);
}

// Windows-1252 code of a numeric reference's value, or -1 when it has none.
int codeForValue(unsigned long v)
{
    // Values 0x80 to 0x9F are taken as windows-1252 codes rather than C1 controls, so &#128; and
    // &#8364; both yield 0x80, the euro sign. Zero is excluded and ends up as -1, which leaves
    // "&#0;" undecoded.
    if (v >= 1 && v <= 0xFF)
        return (int)v;
    switch (v) {
    // These spacing and joining characters have no windows-1252 code, yet they decode to a plain
    // space, in line with the 0x20 rows of kDecodeRefs.
    case 8194: case 8195: case 8201: case 8204: case 8205: case 8206: case 8207:
        return ' ';
    default:
        break;
    }
    // The position in the table gives the code: 0x2122 is at index 25, so the result is 0x80 + 25
    // = 0x99.
    for (unsigned i = 0; i < 32; ++i) {
        if (kCp1252High[i] == v && v > 0xFF)
            return (int)(0x80 + i);
    }
    return -1;
}

// Parses a reference at p[0] == '&'. On success gives the windows-1252 code
// it stands for and the number of bytes it spans.
bool parseReference(const char* p, unsigned avail, unsigned& code, unsigned& span)
{
    // Guarantees that p[1] and p[2] can be read, which the hex test below relies on without a
    // check of its own. No complete reference is shorter than three bytes.
    if (avail < 3)
        return false;
    if (p[1] == '#') {
        unsigned i = 2;
        bool hex = p[i] == 'x' || p[i] == 'X';
        if (hex)
            ++i;
        unsigned start = i;
        unsigned long v = 0;
        while (i < avail && (hex ? isHexDigit((unsigned char)p[i]) : isDigit((unsigned char)p[i]))) {
            // Accumulation stops once the value passes 0x10FFFF, so a long digit string cannot
            // wrap round to a small, valid code. The loop still steps over the remaining digits,
            // and the oversized value then finds no code in codeForValue.
            if (v <= 0x10FFFF)
                v = hex ? v * 16 + hexDigitValue((unsigned char)p[i]) : v * 10 + (unsigned)(p[i] - '0');
            ++i;
        }
        if (i == start)
            return false;
        int c = codeForValue(v);
        if (c < 0)
            return false;
        // The terminating ';' is consumed when present; a missing one does
        // not swallow the byte that follows.
        if (i < avail && p[i] == ';')
            ++i;
        // Both outputs are set only on success. For "&#233 x" the code is 0xE9 and the span is 5,
        // so the space is kept as text.
        code = (unsigned)c;
        span = i;
        return true;
    }
    unsigned n = 0;
    while (n < 8 && 1 + n < avail && isAlnum((unsigned char)p[1 + n]))
        ++n;
    // Unlike a numeric reference, a named one must have its ';'. "&lt x" is therefore not a
    // reference and the caller keeps it as text.
    if (n == 0 || 1 + n >= avail || p[1 + n] != ';')
        return false;
    const NamedRef* ref = findDecodeRef(p + 1, n);
    if (!ref)
        return false;
    code = ref->code;
    // The span counts the name plus the & and the ;, so "&eacute;" gives 6 + 2 = 8.
    span = n + 2;
    return true;
}

// Output is gathered in a small local block and appended in chunks.
class ChunkWriter {
public:
    // Holds a reference to the target, which must outlive the writer. Bytes still in the block are
    // not yet in the target, so the target's contents are complete only after flush().
    explicit ChunkWriter(StringBuffer& sb) : m_sb(sb) {}
    // Sends out whatever is left, but a destructor cannot report failure. Code that needs to know
    // whether the writes succeeded calls flush() itself first, after which this finds nothing to
    // do.
    ~ChunkWriter() { flush(); }

    void put(char c)
    {
        // Flushing before the store, not after it, keeps m_n within the block at all times. A full
        // block may therefore stay pending until the next put or flush.
        if (m_n == sizeof(m_buf))
            flush();
        m_buf[m_n++] = c;
    }
    void put(const char* s, unsigned n)
    {
        while (n > 0) {
            if (m_n == sizeof(m_buf))
                flush();
            // Copies as much as fits and loops for the rest, so n may exceed the block size. With
            // 248 bytes held and 6 to add, 2 are copied, the block is flushed and the other 4
            // start the next one.
            unsigned k = (unsigned)sizeof(m_buf) - m_n;
            if (k > n)
                k = n;
            std::memcpy(m_buf + m_n, s, k);
            m_n += k;
            s += k;
            n -= k;
        }
    }
    void put(const char* s) { put(s, (unsigned)std::strlen(s)); }
    bool flush()
    {
        if (m_n > 0) {
            // A failure is remembered in m_ok and never cleared, so one check of the final flush()
            // covers every earlier put. The failed chunk is dropped, and later chunks are still
            // attempted.
            if (!m_sb.appendN(m_buf, m_n))
                m_ok = false;
            m_n = 0;
        }
        return m_ok;
    }

private:
    StringBuffer& m_sb;
    char m_buf[250];
    unsigned m_n = 0;
    bool m_ok = true;
};

// The five predefined references.
void putEscaped(ChunkWriter& w, const char* s, unsigned n)
{
    // Every '&' is escaped, even one that already begins a reference: "&lt;" becomes "&amp;lt;".
    // That keeps literal text literal, in contrast to encodeXMLSpecial, which leaves known
    // references alone.
    for (unsigned i = 0; i < n; ++i) {
        char c = s[i];
        switch (c) {
        case '"': w.put("&quot;", 6); break;
        case '&': w.put("&amp;", 5); break;
        case '\'': w.put("&apos;", 6); break;
        case '<': w.put("&lt;", 4); break;
        case '>': w.put("&gt;", 4); break;
        default: w.put(c); break;
        }
    }
}

} // namespace

// ---- escaping ----

int StringBuffer::encodeXMLSpecial()
{
    checkValidity();
    const char* d = m_data;
    unsigned n = m_length;
    int count = 0;
    for (unsigned i = 0; i < n; ++i) {
        char c = d[i];
        if (c == '<' || c == '>' || (c == '&' && !beginsReference(d + i, n - i)))
            ++count;
    }
    if (count == 0)
        return 0;

    StringBuffer out;
    // Each escape adds at most four bytes (& to &amp;), so this is an upper bound. "a<b&c" has n =
    // 5 and count = 2, which asks for 13 bytes, and the result takes 12.
    if (!out.expectNumBytes(n + 4 * (unsigned)count))
        return 0;
    {
        // The inner block ends the writer's life before out is handed over, so nothing refers to
        // out when takeSb runs. The source bytes in d stay untouched until then, and a failed
        // flush leaves the original text in place.
        ChunkWriter w(out);
        for (unsigned i = 0; i < n; ++i) {
            char c = d[i];
            if (c == '<')
                w.put("&lt;", 4);
            else if (c == '>')
                w.put("&gt;", 4);
            else if (c == '&' && !beginsReference(d + i, n - i))
                w.put("&amp;", 5);
            else
                w.put(c);
        }
        if (!w.flush())
            return 0;
    }
    takeSb(out);
    return count;
}

// Works byte by byte and reads bytes from 0x80 up as windows-1252, so the buffer must hold that
// charset: 0xE9 becomes &eacute;. Multi-byte text would have each byte named separately. ASCII
// goes through putEscaped, so existing references are escaped again. On a failed write the
// contents stay as they were.
void StringBuffer::encodeAllXmlSpecial()
{
    checkValidity();
    StringBuffer out;
    {
        ChunkWriter w(out);
        for (unsigned i = 0; i < m_length; ++i) {
            unsigned char c = (unsigned char)m_data[i];
            if (c >= 0x80) {
                const char* name = kHtmlNames[c - 0x80];
                if (name) {
                    w.put('&');
                    w.put(name);
                    w.put(';');
                } else {
                    w.put((char)c);
                }
            } else {
                putEscaped(w, m_data + i, 1);
            }
        }
        if (!w.flush())
            return;
    }
    takeSb(out);
}

// The result counts only the double quotes, so 0 does not mean that nothing changed: a<b becomes
// a&lt;b and returns 0. Apostrophes are left alone, and every & is escaped, including one that
// begins a reference.
int StringBuffer::replaceHTMLSpecial()
{
    checkValidity();
    // One pass gives the same text as replacing &, <, > and " in turn.
    bool any = false;
    for (unsigned i = 0; i < m_length && !any; ++i) {
        char c = m_data[i];
        any = c == '&' || c == '<' || c == '>' || c == '"';
    }
    if (!any)
        return 0;
    int quotes = 0;
    StringBuffer out;
    {
        ChunkWriter w(out);
        for (unsigned i = 0; i < m_length; ++i) {
            char c = m_data[i];
            switch (c) {
            case '&': w.put("&amp;", 5); break;
            case '<': w.put("&lt;", 4); break;
            case '>': w.put("&gt;", 4); break;
            case '"':
                w.put("&quot;", 6);
                ++quotes;
                break;
            default: w.put(c); break;
            }
        }
        if (!w.flush())
            return 0;
    }
    takeSb(out);
    return quotes;
}

// ---- unescaping ----

int StringBuffer::decodeXMLSpecial()
{
    checkValidity();
    if (!std::memchr(m_data, '&', m_length))
        return 0;
    // &amp; last, so an escaped reference stays a reference.
    int n = replaceAllOccurances("&lt;", "<");
    n += replaceAllOccurances("&gt;", ">");
    n += replaceAllOccurances("&amp;", "&");
    return n;
}

// Decodes the five predefined references in place, from offset start onward; earlier bytes are not
// touched. r reads and w writes, and since each reference shrinks to one byte, w never passes r.
// "a&lt;b" goes from length 6 to 3. A start at or past the end returns 0.
int StringBuffer::replacePreDefinedXmlEntities(unsigned start)
{
    checkValidity();
    if (start >= m_length)
        return 0;
    static const struct {
        const char* ref;
        unsigned len;
        char c;
    } kRefs[] = {{"&lt;", 4, '<'}, {"&gt;", 4, '>'}, {"&amp;", 5, '&'}, {"&quot;", 6, '"'}, {"&apos;", 6, '\''}};

    int count = 0;
    unsigned w = start;
    unsigned r = start;
    while (r < m_length) {
        if (m_data[r] == '&') {
            bool hit = false;
            for (const auto& e : kRefs) {
                // The remaining length is checked first so that the comparison stays inside the
                // text when a reference is cut off at the end.
                if (m_length - r >= e.len && std::memcmp(m_data + r, e.ref, e.len) == 0) {
                    m_data[w++] = e.c;
                    // Reading resumes after the whole reference, so the character just written is
                    // not looked at again: "&amp;lt;" becomes "&lt;" and stays that way.
                    r += e.len;
                    ++count;
                    hit = true;
                    break;
                }
            }
            if (hit)
                continue;
        }
        m_data[w++] = m_data[r++];
    }
    // The text may have shrunk, so the length and the terminating NUL must both move to the write
    // position.
    m_length = w;
    m_data[w] = 0;
    return count;
}

namespace {

// Decodes the references of d[0..n) into out in one left-to-right pass, so
// that the text a reference produces is never decoded again (&amp;lt; gives
// the text &lt;). Returns the number of references decoded.
unsigned decodeReferences(const char* d, unsigned n, bool utf8, StringBuffer& out, bool& ok)
{
    unsigned count = 0;
    ChunkWriter w(out);
    unsigned i = 0;
    while (i < n) {
        const char* amp = static_cast<const char*>(std::memchr(d + i, '&', n - i));
        unsigned end = amp ? (unsigned)(amp - d) : n;
        // Text up to the next & is copied in one run and without conversion. The utf8 flag affects
        // only decoded characters, so the surrounding text should already be in the matching
        // encoding.
        w.put(d + i, end - i);
        i = end;
        if (i >= n)
            break;
        unsigned code = 0;
        unsigned span = 0;
        if (parseReference(d + i, n - i, code, span)) {
            // Codes below 0x80 are the same byte in both encodings. Above that, UTF-8 output takes
            // the table string, so 0x80 becomes three bytes, while the other mode writes the
            // single windows-1252 byte.
            if (code >= 0x80 && utf8)
                w.put(kCp1252Utf8[code - 0x80]);
            else
                w.put((char)code);
            ++count;
            i += span;
        } else {
            // Only the & itself is passed through, and scanning resumes at the next byte. In
            // "&&#65;" the first & stays as text and the second still begins a reference, giving
            // "&A".
            w.put('&');
            ++i;
        }
    }
    ok = w.flush();
    return count;
}

} // namespace

void StringBuffer::decodeAllXmlSpecialUtf8()
{
    checkValidity();
    if (!std::memchr(m_data, '&', m_length))
        return;
    StringBuffer out;
    bool ok = false;
    // The decoded copy replaces the contents only if at least one reference was decoded and every
    // write succeeded. Text such as "a & b" therefore keeps its original buffer.
    if (decodeReferences(m_data, m_length, true, out, ok) != 0 && ok)
        takeSb(out);
}

// Counterpart of decodeAllXmlSpecialUtf8 for single-byte text. Codes 0x80 to 0x9F come out as
// windows-1252 bytes, so &euro; gives 0x80, which is not a euro sign in strict Latin-1.
void StringBuffer::decodeAllXmlSpecialIso()
{
    checkValidity();
    if (!std::memchr(m_data, '&', m_length))
        return;
    StringBuffer out;
    bool ok = false;
    if (decodeReferences(m_data, m_length, false, out, ok) != 0 && ok)
        takeSb(out);
}

// Here code is a windows-1252 code, not a Unicode value: 0x80 inserts the three UTF-8 bytes of the
// euro sign. Anything above 0xFF, or a null or empty search string, replaces nothing and returns
// 0.
int StringBuffer::replaceAllWithUcharUtf8(const char* find, unsigned code)
{
    checkValidity();
    if (!find || !*find)
        return 0;
    if (code < 0x80)
        return replaceAllWithUchar(find, (unsigned char)code);
    if (code <= 0xFF)
        return replaceAllOccurances(find, kCp1252Utf8[code - 0x80]);
    return 0;
}

// ---- writing XML ----

bool StringBuffer::appendXml(const char* text)
{
    checkValidity();
    if (!text || !*text)
        return true;
    if (!std::strchr(text, '\n') && !std::strchr(text, '\t'))
        return appendXmlNoCdata(text);

    // A "]]>" inside the text would end the section early; it is split
    // across two sections so the text survives intact.
    ChunkWriter w(*this);
    w.put("<![CDATA[", 9);
    const char* p = text;
    while (const char* q = std::strstr(p, "]]>")) {
        w.put(p, (unsigned)(q - p));
        // The first two brackets are text, the next "]]>" closes the section, and the final '>'
        // opens the new section's text. "a]]>b" thus becomes a section holding "a]]" followed by
        // one holding ">b".
        w.put("]]]]><![CDATA[>", 15);
        p = q + 3;
    }
    w.put(p);
    w.put("]]>", 3);
    return w.flush();
}

bool StringBuffer::appendXmlNoCdata(const char* text)
{
    checkValidity();
    if (!text || !*text)
        return true;
    ChunkWriter w(*this);
    putEscaped(w, text, (unsigned)std::strlen(text));
    return w.flush();
}

// Here n is an upper limit: copying stops at the first NUL or after n bytes, whichever comes
// first. The text needs no terminator if it has at least n readable bytes.
bool StringBuffer::appendXmlNoCdataN(const char* text, unsigned n)
{
    checkValidity();
    if (!text || n == 0)
        return true;
    unsigned len = 0;
    while (len < n && text[len] != 0)
        ++len;
    ChunkWriter w(*this);
    putEscaped(w, text, len);
    return w.flush();
}

namespace {

// Attribute values are always escaped: a CDATA section is not allowed
// inside an attribute.
bool appendAttributes(StringBuffer& sb, const ExtPtrArray* attrs)
{
    if (!attrs)
        return true;
    int n = attrs->getSize();
    for (int i = 0; i < n; ++i) {
        // An element that is null or not a StringPair gives null from the cast and is skipped
        // without an error.
        const StringPair* pair = dynamic_cast<const StringPair*>(attrs->elementAt(i));
        if (!pair)
            continue;
        // The key is written as it stands, so it must already be a valid attribute name; only the
        // value is escaped. The chain stops at the first failed append, and what was written
        // before that remains in the buffer.
        if (!sb.appendChar(' ') || !sb.append(pair->getKey()) || !sb.appendChar2('=', '"') ||
            !sb.appendXmlNoCdata(pair->getValue()) || !sb.appendChar('"'))
            return false;
    }
    return true;
}

} // namespace

// Writes the start tag and a newline, for elements whose children follow on their own lines;
// appendXmlCloseTag is its partner. A null attrs gives a tag without attributes. The tag name is
// not escaped.
bool StringBuffer::appendXmlOpenTag(const char* tag, const ExtPtrArray* attrs)
{
    checkValidity();
    return appendChar('<') && append(tag) && appendAttributes(*this, attrs) && appendChar2('>', '\n');
}

bool StringBuffer::appendXmlCloseTag(const char* tag)
{
    checkValidity();
    return appendChar2('<', '/') && append(tag) && appendChar2('>', '\n');
}

// Writes a whole element on the spot. No newline follows the start tag, because it would become
// part of the content; the one after the end tag comes from appendXmlCloseTag. Empty content
// yields a start and end tag pair, not the short form that simpleXml writes.
bool StringBuffer::appendXml(const char* tag, const ExtPtrArray& attrs, const char* content)
{
    checkValidity();
    return appendChar('<') && append(tag) && appendAttributes(*this, &attrs) && appendChar('>') &&
           appendXml(content) && appendXmlCloseTag(tag);
}

// Builds an element from parallel arrays of n names and values. A null names array means no
// attributes, and a null name skips that position in both arrays. Unlike the tag and attribute
// overload of appendXml, it adds no trailing newline and never uses CDATA.
bool StringBuffer::simpleXml(const char* tag, const char* content, int n, const char** names,
                             const char** values)
{
    bool ok = appendChar('<') && append(tag);
    for (int i = 0; ok && names && i < n; ++i) {
        if (!names[i])
            continue;
        // The value is escaped like element content (references already
        // present are kept) plus its double quotes, so any value yields a
        // well-formed attribute.
        StringBuffer v(values ? values[i] : nullptr);
        v.encodeXMLSpecial();
        // encodeXMLSpecial leaves quotes alone, so the one character that would end the attribute
        // is replaced separately. The value x"<&amp; comes out as x&quot;&lt;&amp;.
        v.replaceAllOccurances("\"", "&quot;");
        ok = appendChar(' ') && append(names[i]) && appendChar2('=', '"') && append(v) && appendChar('"');
    }
    if (!ok)
        return false;
    // The start tag is still open at this point, so it can be finished either as an empty element
    // here or with '>' and content below.
    if (!content || !*content)
        return append(" />");
    // Escaping is done on a copy, since the caller's content is const and this buffer already
    // holds the start tag, whose markup must not be escaped.
    StringBuffer body(content);
    body.encodeXMLSpecial();
    return appendChar('>') && append(body) && appendChar2('<', '/') && append(tag) && appendChar('>');
}
