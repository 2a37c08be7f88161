#include "VnString.h"

#include <cstring>
#include <new>

#include "SYSTEMTIME.h"
#include "core/DataBuffer.h"
#include "core/Psdk.h"
#include "core/ExtPtrArraySb.h"
#include "core/StringBuffer.h"
#include "core/XString.h"
#include "core/vnHelpers.h"
#include "crypto/VornRand.h"
#include "encoding/ContentCoding.h"
#include "encoding/EncodingConvert.h"
#include "encoding/UnicodeInfo.h"
#include "encoding/vnCharset.h"
#include "encoding/vnPunyCode.h"
#include "frame/LogBase.h"
#include "io/DateParser.h"
#include "io/FileSys.h"
#include "io/VornSysTime.h"
#include "util/ClsStringArray.h"
#include "util/api/VnStringArray.h"

namespace {

const char kEmpty[1] = {0};
const wchar_t kEmptyW[1] = {0};
const unsigned short kEmpty16[1] = {0};

// The UTF-8 text of an 8-bit argument read by the Utf8 flag; null stays
// null.
class Utf8Arg {
public:
    Utf8Arg(const char* text, bool isUtf8) : m_p(text)
    {
        if (text && !isUtf8) {
            m_tmp.appendAnsi(text);
            m_p = m_tmp.getUtf8();
        }
    }
    const char* get() const { return m_p; }

private:
    XString m_tmp;
    const char* m_p;
};

// The UTF-8 text of a wide argument; null is the empty text.
class WideArg {
public:
    explicit WideArg(const wchar_t* text)
    {
        m_tmp.appendWideStr(text);
        m_p = m_tmp.getUtf8();
    }
    const char* get() const { return m_p; }
    XString& x() { return m_tmp; }

private:
    XString m_tmp;
    const char* m_p;
};

// The ANSI code page text of a wide argument.
class WideAnsiArg {
public:
    explicit WideAnsiArg(const wchar_t* text)
    {
        m_tmp.appendWideStr(text);
        m_p = m_tmp.getAnsi();
    }
    const char* get() const { return m_p; }

private:
    XString m_tmp;
    const char* m_p;
};

// Byte length of a NUL-terminated text in charset: UTF-16 and UTF-32 end at
// a whole zero unit.
unsigned terminatedLength(const char* text, const char* charset)
{
    _vnCharset cs;
    cs.setByName(charset);
    int cp = cs.getCodePage();
    unsigned width = (cp == 1200 || cp == 1201) ? 2 : (cp == 65005 || cp == 65006) ? 4 : 1;
    if (width == 1)
        return (unsigned)std::strlen(text);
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

// Each byte of the UTF-8 text is mixed with a position-dependent key byte,
// then written in base64, so the result is printable and reversible.
void scramble(DataBuffer& bytes)
{
    unsigned char* p = bytes.getData2();
    unsigned n = bytes.getSize();
    unsigned char k = 0x5A;
    for (unsigned i = 0; i < n; ++i) {
        p[i] ^= k;
        k = (unsigned char)(k * 13 + 0x3B + (i & 7));
    }
}


// Length of the UTF-8 character at p with n bytes left; a byte that does not
// begin a well-formed sequence stands alone.
unsigned utf8CharLen(const char* p, unsigned n)
{
    unsigned char b = (unsigned char)p[0];
    unsigned len = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3
                                                        : (b >= 0xF0 && b <= 0xF4) ? 4 : 1;
    if (len > n)
        return 1;
    for (unsigned i = 1; i < len; ++i)
        if (((unsigned char)p[i] & 0xC0) != 0x80)
            return 1;
    return len;
}

bool allAscii(const char* s, unsigned n)
{
    for (unsigned i = 0; i < n; ++i)
        if ((unsigned char)s[i] >= 0x80)
            return false;
    return true;
}

// Whether the len-byte character at p is one of the UTF-8 delimiter
// characters. Comparing whole characters keeps a delimiter's bytes from
// matching inside another character.
bool isDelimChar(const char* p, unsigned len, const char* delims, unsigned nDelims)
{
    for (unsigned j = 0; j < nDelims;) {
        unsigned dl = utf8CharLen(delims + j, nDelims - j);
        if (dl == len && std::memcmp(delims + j, p, len) == 0)
            return true;
        j += dl;
    }
    return false;
}

// The splitting pass of StringBuffer::split2 taken a character at a time,
// for delimiter sets that hold non-ASCII characters. emit(p, n) receives
// every piece, empty ones included; false when emit fails.
template <class Emit>
bool splitChars(const char* d, unsigned n, const char* delims, unsigned nDelims, bool quotes,
                bool escapes, Emit emit)
{
    if (n == 0)
        return true;
    bool inQuotes = false;
    bool escaped = false;
    unsigned start = 0;
    for (unsigned i = 0; i < n;) {
        unsigned len = utf8CharLen(d + i, n - i);
        char c = d[i];
        if (escaped) {
            escaped = false;
        } else if (escapes && c == '\\') {
            escaped = true;
        } else if (quotes && c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && isDelimChar(d + i, len, delims, nDelims)) {
            if (!emit(d + start, i - start))
                return false;
            start = i + len;
        }
        i += len;
    }
    return emit(d + start, n - start);
}

inline bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The tokenizing pass of StringBuffer::tokenize taken a character at a
// time, for delimiter sets that hold non-ASCII characters; each delimiter
// character becomes a token of its own.
template <class Emit>
bool tokenizeChars(const char* d, unsigned n, const char* delims, unsigned nDelims, Emit emit)
{
    if (n == 0)
        return true;
    bool inQuotes = false;
    bool escaped = false;
    unsigned start = 0;
    for (unsigned i = 0; i < n;) {
        unsigned len = utf8CharLen(d + i, n - i);
        char c = d[i];
        if (escaped) {
            escaped = false;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == '\\') {
            escaped = true;
        } else if (!inQuotes && isWhite(c)) {
            if (i > start && !emit(d + start, i - start))
                return false;
            start = i + 1;
        } else if (!inQuotes && isDelimChar(d + i, len, delims, nDelims)) {
            if (i > start && !emit(d + start, i - start))
                return false;
            if (!emit(d + i, len))
                return false;
            start = i + len;
        }
        i += len;
    }
    return emit(d + start, n - start);
}

// The array a split member returns, filled piece by piece. Any failure
// discards it, so a caller never receives a silently shortened list.
class PieceArray {
public:
    explicit PieceArray(bool keepEmpty)
        : m_arr(VnStringArray::createNew()), m_impl(nullptr), m_keepEmpty(keepEmpty)
    {
        if (m_arr)
            m_impl = static_cast<ClsStringArray*>(m_arr->getImpl());
        if (m_impl)
            m_impl->put_Unique(false);
    }
    ~PieceArray() { delete m_arr; }
    PieceArray(const PieceArray&) = delete;
    PieceArray& operator=(const PieceArray&) = delete;

    bool ok() const { return m_impl != nullptr; }
    bool add(const char* p, unsigned n)
    {
        if (n == 0 && !m_keepEmpty)
            return true;
        return m_impl->appendUtf8N(p, n);
    }
    bool addAll(const ExtPtrArraySb& parts)
    {
        for (int i = 0; i < parts.getSize(); ++i) {
            const StringBuffer* sb = parts.sbAt(i);
            if (!sb || !add(sb->getString(), sb->getSize()))
                return false;
        }
        return true;
    }
    VnStringArray* release()
    {
        VnStringArray* arr = m_arr;
        m_arr = nullptr;
        return arr;
    }

private:
    VnStringArray* m_arr;
    ClsStringArray* m_impl;
    bool m_keepEmpty;
};

// Splits the UTF-8 text at the nDelims bytes of UTF-8 delimiter characters.
VnStringArray* splitToArray(XString& x, const char* delims, unsigned nDelims, bool quotes, bool escapes,
                            bool keepEmpty)
{
    PieceArray out(keepEmpty);
    if (!out.ok())
        return nullptr;
    const StringBuffer& text = x.getUtf8Sb();
    bool ok;
    if (allAscii(delims, nDelims)) {
        // ASCII bytes never occur inside a multi-byte character, so the byte
        // splitter cannot cut one.
        ExtPtrArraySb parts;
        parts.m_ownsObjects = true;
        ok = (nDelims == 1 ? text.split(parts, delims[0], quotes, escapes)
                           : text.split2(parts, delims, quotes, escapes)) &&
             out.addAll(parts);
    } else {
        ok = splitChars(text.getString(), text.getSize(), delims, nDelims, quotes, escapes,
                        [&out](const char* p, unsigned n) { return out.add(p, n); });
    }
    return ok ? out.release() : nullptr;
}

VnStringArray* tokenizeToArray(XString& x, const char* delims)
{
    PieceArray out(false);
    if (!out.ok())
        return nullptr;
    const StringBuffer& text = x.getUtf8Sb();
    unsigned nDelims = (unsigned)std::strlen(delims);
    bool ok;
    if (allAscii(delims, nDelims)) {
        ExtPtrArraySb parts;
        parts.m_ownsObjects = true;
        text.tokenize(parts, delims);
        ok = out.addAll(parts);
    } else {
        ok = tokenizeChars(text.getString(), text.getSize(), delims, nDelims,
                           [&out](const char* p, unsigned n) { return out.add(p, n); });
    }
    return ok ? out.release() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// construction, properties and conversion

VnString::VnString() : m_x(XString::createNewObject()), m_utf8(true), m_enc(nullptr) {}

VnString::VnString(const VnString& other)
    : VnObject(), m_x(XString::createNewObject()), m_utf8(other.m_utf8), m_enc(nullptr)
{
    if (m_x && other.m_x)
        m_x->appendX(*other.m_x);
}

VnString::~VnString()
{
    delete m_x;
    m_x = nullptr;
    delete m_enc;
    m_enc = nullptr;
}

VnString* VnString::createNew()
{
    return new (std::nothrow) VnString();
}

VnString* VnString::clone() const
{
    VnString* s = new (std::nothrow) VnString();
    if (!s)
        return nullptr;
    if (!s->m_x) {
        delete s;
        return nullptr;
    }
    if (m_x)
        s->m_x->setFromUtf8(m_x->getUtf8());
    return s;
}

VnString& VnString::operator=(const char* text)
{
    setString(text);
    return *this;
}

VnString& VnString::operator=(const VnString& other)
{
    if (&other == this || !m_x || !other.m_x)
        return *this;
    m_x->clear();
    m_x->appendX(*other.m_x);
    return *this;
}

VnString& VnString::operator=(int v)
{
    if (m_x) {
        m_x->clear();
        m_x->appendInt(v);
    }
    return *this;
}

VnString& VnString::operator=(bool b)
{
    if (m_x) {
        m_x->clear();
        m_x->appendUtf8(b ? "true" : "false");
    }
    return *this;
}

VnString& VnString::operator=(char c)
{
    if (m_x) {
        m_x->clear();
        char text[2] = {c, 0};
        m_x->appendAnsi(text);
    }
    return *this;
}

const char* VnString::getString() const
{
    if (!m_x)
        return kEmpty;
    return m_utf8 ? m_x->getUtf8() : m_x->getAnsi();
}

const wchar_t* VnString::getUnicode() const
{
    return m_x ? m_x->getWideStr() : kEmptyW;
}

const char* VnString::getUtf8() const
{
    return m_x ? m_x->getUtf8() : kEmpty;
}

const char* VnString::getAnsi() const
{
    return m_x ? m_x->getAnsi() : kEmpty;
}

const unsigned short* VnString::getUtf16() const
{
    return m_x ? m_x->getUtf16_xe() : kEmpty16;
}

const char* VnString::getEnc(const char* charset)
{
    if (!m_x)
        return kEmpty;
    if (!m_enc) {
        m_enc = DataBuffer::createNewObject();
        if (!m_enc)
            return kEmpty;
    }
    m_enc->clear();
    m_x->getConverted2(charset, *m_enc);
    // Four zero bytes end the text in every encoding, UTF-32 included.
    static const unsigned char zeros[4] = {0, 0, 0, 0};
    if (!m_enc->append(zeros, 4)) {
        m_enc->clear();
        return kEmpty;
    }
    return reinterpret_cast<const char*>(m_enc->getData2());
}

const char* VnString::getEncW(const wchar_t* charset)
{
    WideArg cs(charset);
    return getEnc(cs.get());
}

bool VnString::isInternalPtr(const char* p) const
{
    if (!m_x || !p)
        return false;
    if (m_x->getAnsiReady() && p == m_x->getAnsiBuffer().getString())
        return true;
    return m_x->getUtf8Ready() && p == m_x->getUtf8Sb().getString();
}

// ---------------------------------------------------------------------------
// setting and appending

void VnString::setString(const char* text)
{
    if (m_x)
        m_x->setFromDual(text, m_utf8);
}

void VnString::setStringUtf8(const char* text)
{
    if (m_x)
        m_x->setFromUtf8(text);
}

void VnString::setStringAnsi(const char* text)
{
    if (m_x)
        m_x->setFromAnsi(text);
}

void VnString::setStringU(const wchar_t* text)
{
    if (m_x)
        m_x->setFromWideStr(text);
}

void VnString::setStr(VnString& other)
{
    if (!m_x)
        return;
    if (&other == this)
        return;
    m_x->setFromUtf8(other.m_x ? other.m_x->getUtf8() : "");
}

void VnString::clear()
{
    if (m_x)
        m_x->clear();
}

void VnString::append(const char* text)
{
    if (!m_x)
        return;
    Utf8Arg a(text, m_utf8);
    m_x->appendUtf8(a.get());
}

void VnString::appendUtf8(const char* text)
{
    if (m_x)
        m_x->appendUtf8(text);
}

void VnString::appendAnsi(const char* text)
{
    if (!m_x)
        return;
    Utf8Arg a(text, false);
    m_x->appendUtf8(a.get());
}

void VnString::appendN(const char* text, unsigned long n)
{
    if (!m_x || !text || n == 0 || n > 0xFFFFFFFFul)
        return;
    if (m_utf8) {
        m_x->appendUtf8N(text, (unsigned)n);
        return;
    }
    XString tmp;
    tmp.appendAnsiN(text, (unsigned)n);
    m_x->appendUtf8N(tmp.getUtf8(), tmp.getSizeUtf8());
}

void VnString::appendU(const wchar_t* text)
{
    if (m_x)
        m_x->appendWideStr(text);
}

void VnString::appendNU(const wchar_t* text, int n)
{
    if (m_x && text && n > 0)
        m_x->appendWideStrN(text, (unsigned)n);
}

void VnString::appendStr(const VnString& other)
{
    if (!m_x || !other.m_x)
        return;
    if (&other == this) {
        XString copy;
        copy.copyFromX(*m_x);
        m_x->appendX(copy);
        return;
    }
    m_x->appendX(*other.m_x);
}

void VnString::appendChar(char c)
{
    if (!m_x || c == 0)
        return;
    char text[2] = {c, 0};
    m_x->appendAnsi(text);
}

void VnString::appendCharU(wchar_t c)
{
    if (m_x && c != 0)
        m_x->appendWideStrN(&c, 1);
}

void VnString::appendInt(int v)
{
    if (m_x)
        m_x->appendInt(v);
}

void VnString::appendHexData(const unsigned char* bytes, unsigned long n)
{
    if (m_x && n <= 0xFFFFFFFFul)
        m_x->appendHexData(bytes, (unsigned)n);
}

void VnString::appendHexData(const char* bytes, unsigned long n)
{
    appendHexData(reinterpret_cast<const unsigned char*>(bytes), n);
}

void VnString::appendEnc(const char* text, const char* charset)
{
    if (!m_x || !text)
        return;
    unsigned n = terminatedLength(text, charset);
    if (n == 0)
        return;
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    conv.ChConvert2p(charset, 65001, reinterpret_cast<const unsigned char*>(text), n, utf8, quiet);
    m_x->appendUtf8N(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

void VnString::appendRandom(int numBytes, const char* encoding)
{
    if (!m_x || numBytes <= 0)
        return;
    DataBuffer bytes;
    if (!VornRand::randomBytes((unsigned)numBytes, bytes))
        return;
    StringBuffer sb;
    bytes.encodeDB(encoding, sb);
    m_x->appendUtf8(sb.getString());
}

void VnString::appendCurrentDateRfc822()
{
    if (!m_x)
        return;
    DateParser dp;
    StringBuffer sb;
    dp.generateCurrentDateRFC822(sb);
    m_x->appendAnsi(sb.getString());
}

static void appendRfc822(XString* x, const _SYSTEMTIME& t, bool local)
{
    if (!x)
        return;
    VornSysTime st;
    st.fromSYSTEMTIME(t, local);
    DateParser dp;
    StringBuffer sb;
    dp.generateDateRFC822(st, sb);
    x->appendAnsi(sb.getString());
}

void VnString::appendDateRfc822(_SYSTEMTIME& t)
{
    appendRfc822(m_x, t, true);
}

void VnString::appendDateRfc822Gmt(_SYSTEMTIME& t)
{
    appendRfc822(m_x, t, false);
}

void VnString::prepend(const char* text)
{
    if (!m_x)
        return;
    if (m_utf8)
        m_x->prependUtf8(text);
    else
        m_x->prependAnsi(text);
}

void VnString::prependW(const wchar_t* text)
{
    if (!m_x)
        return;
    WideArg a(text);
    m_x->prependUtf8(a.get());
}

// ---------------------------------------------------------------------------
// comparing and searching

bool VnString::equals(const char* text) const
{
    if (!m_x)
        return false;
    return m_utf8 ? m_x->equalsUtf8(text) : m_x->equalsAnsi(text);
}

bool VnString::equalsW(const wchar_t* text) const
{
    if (!m_x)
        return false;
    WideArg a(text);
    return m_x->equalsX(a.x());
}

bool VnString::equalsStr(VnString& other) const
{
    if (!m_x || !other.m_x)
        return false;
    return m_x->equalsX(*other.m_x);
}

bool VnString::equalsIgnoreCase(const char* text) const
{
    if (!m_x)
        return false;
    return m_utf8 ? m_x->equalsIgnoreCaseUtf8(text) : m_x->equalsIgnoreCaseAnsi(text);
}

bool VnString::equalsIgnoreCaseW(const wchar_t* text) const
{
    if (!m_x)
        return false;
    WideArg a(text);
    return m_x->equalsIgnoreCaseX(a.x());
}

bool VnString::equalsIgnoreCaseStr(VnString& other) const
{
    if (!m_x || !other.m_x)
        return false;
    return m_x->equalsIgnoreCaseX(*other.m_x);
}

int VnString::compareStr(const VnString& other) const
{
    if (!m_x || !other.m_x)
        return 0;
    return m_x->compareX(*other.m_x);
}

bool VnString::beginsWith(const char* text) const
{
    if (!m_x || !text)
        return false;
    return m_utf8 ? m_x->beginsWithUtf8(text, false) : m_x->beginsWithAnsi(text, false);
}

bool VnString::beginsWithW(const wchar_t* text) const
{
    if (!m_x || !text)
        return false;
    WideArg a(text);
    return m_x->beginsWithUtf8(a.get(), false);
}

bool VnString::beginsWithStr(VnString& other) const
{
    if (!m_x || !other.m_x)
        return false;
    return m_x->beginsWithUtf8(other.m_x->getUtf8(), false);
}

bool VnString::endsWith(const char* text) const
{
    if (!text)
        return true;
    if (!m_x)
        return false;
    Utf8Arg a(text, m_utf8);
    return m_x->endsWithUtf8(a.get());
}

bool VnString::endsWithW(const wchar_t* text) const
{
    if (!m_x)
        return false;
    WideArg a(text);
    return m_x->endsWithUtf8(a.get());
}

bool VnString::endsWithStr(VnString& other) const
{
    if (!m_x)
        return false;
    return m_x->endsWithUtf8(other.m_x ? other.m_x->getUtf8() : nullptr);
}

bool VnString::matches(const char* pattern) const
{
    if (!m_x)
        return false;
    return m_utf8 ? m_x->matchesUtf8(pattern, true) : m_x->matchesAnsi(pattern, true);
}

bool VnString::matchesNoCase(const char* pattern) const
{
    if (!m_x)
        return false;
    return m_utf8 ? m_x->matchesUtf8(pattern, false) : m_x->matchesAnsi(pattern, false);
}

bool VnString::matchesW(const wchar_t* pattern) const
{
    if (!m_x)
        return false;
    WideArg a(pattern);
    return m_x->matchesUtf8(a.get(), true);
}

bool VnString::matchesStr(VnString& pattern) const
{
    if (!m_x || !pattern.m_x)
        return false;
    return m_x->matchesUtf8(pattern.m_x->getUtf8(), true);
}

bool VnString::matchesNoCaseW(const wchar_t* pattern) const
{
    if (!m_x)
        return false;
    WideArg a(pattern);
    return m_x->matchesUtf8(a.get(), false);
}

bool VnString::containsSubstring(const char* text) const
{
    if (!m_x)
        return false;
    Utf8Arg a(text, m_utf8);
    return m_x->containsSubstringUtf8(a.get());
}

bool VnString::containsSubstringW(const wchar_t* text) const
{
    if (!m_x)
        return false;
    WideArg a(text);
    return m_x->containsSubstringUtf8(a.get());
}

bool VnString::containsSubstringNoCase(const char* text) const
{
    if (!m_x)
        return false;
    return m_utf8 ? m_x->containsSubstringNoCaseUtf8(text) : m_x->containsSubstringNoCaseAnsi(text);
}

bool VnString::containsSubstringNoCaseW(const wchar_t* text) const
{
    if (!m_x)
        return false;
    WideArg a(text);
    return m_x->containsSubstringNoCaseUtf8(a.get());
}

int VnString::indexOf(const char* text) const
{
    if (!m_x)
        return -1;
    Utf8Arg a(text, m_utf8);
    return m_x->indexOfUtf8(a.get());
}

int VnString::indexOfW(const wchar_t* text) const
{
    if (!m_x)
        return -1;
    WideArg a(text);
    return m_x->indexOfUtf8(a.get());
}

int VnString::indexOfStr(VnString& other) const
{
    if (!m_x || !other.m_x)
        return -1;
    if (&other == this)
        return 0;
    return m_x->indexOfUtf8(other.m_x->getUtf8());
}

int VnString::getNumChars() const
{
    return m_x ? (int)m_x->getNumChars() : 0;
}

int VnString::getSizeUtf8() const
{
    return m_x ? (int)m_x->getSizeUtf8() : 0;
}

int VnString::getSizeAnsi() const
{
    return m_x ? (int)m_x->getSizeAnsi() : 0;
}

int VnString::getSizeUnicode() const
{
    return m_x ? (int)m_x->getSizeUtf16() : 0;
}

bool VnString::isEmpty() const
{
    return m_x ? m_x->isEmpty() : true;
}

char VnString::charAt(int i) const
{
    return m_x ? m_x->ansiCharAt(i) : 0;
}

wchar_t VnString::charAtU(int i) const
{
    return m_x ? m_x->wideCharAt(i) : 0;
}

char VnString::lastChar() const
{
    if (!m_x)
        return 0;
    return m_x->getAnsiBuffer().lastChar();
}

int VnString::countCharOccurances(char c) const
{
    if (!m_x)
        return 0;
    return (int)m_x->getAnsiBuffer().countCharOccurances(c);
}

int VnString::intValue() const
{
    return m_x ? m_x->intValue() : 0;
}

double VnString::doubleValue() const
{
    return m_x ? m_x->doubleValue() : 0.0;
}

VnString* VnString::substring(int start, int count) const
{
    if (!m_x)
        return nullptr;
    VnString* s = new (std::nothrow) VnString();
    if (!s)
        return nullptr;
    if (!s->m_x || !m_x->getSubstring(start, count, *s->m_x)) {
        delete s;
        return nullptr;
    }
    return s;
}

VnString* VnString::getChar(int i) const
{
    return substring(i, 1);
}

static VnString* newDelimited(XString& text, XString& after, XString& begin, XString& end)
{
    XString out;
    if (!text.getDelimited(after.getUtf8(), begin.getUtf8(), end.getUtf8(), out))
        return nullptr;
    VnString* s = VnString::createNew();
    if (!s)
        return nullptr;
    s->setStringUtf8(out.getUtf8());
    return s;
}

VnString* VnString::getDelimited(const char* after, const char* begin, const char* end) const
{
    if (!m_x)
        return nullptr;
    XString a, b, e;
    a.setFromDual(after, m_utf8);
    b.setFromDual(begin, m_utf8);
    e.setFromDual(end, m_utf8);
    return newDelimited(*m_x, a, b, e);
}

VnString* VnString::getDelimitedW(const wchar_t* after, const wchar_t* begin, const wchar_t* end) const
{
    if (!m_x)
        return nullptr;
    XString a, b, e;
    a.appendWideStr(after);
    b.appendWideStr(begin);
    e.appendWideStr(end);
    return newDelimited(*m_x, a, b, e);
}

// ---------------------------------------------------------------------------
// editing

void VnString::trim()
{
    if (m_x)
        m_x->trim();
}

void VnString::trim2()
{
    if (m_x)
        m_x->trim2();
}

void VnString::trimInsideSpaces()
{
    if (m_x)
        m_x->trimInsideSpaces();
}

void VnString::toCRLF()
{
    if (m_x)
        m_x->toCRLF();
}

void VnString::toLF()
{
    if (m_x)
        m_x->toLF();
}

void VnString::toLowerCase()
{
    if (m_x)
        m_x->toLowerCase();
}

void VnString::toUpperCase()
{
    if (m_x)
        m_x->toUpperCase();
}

void VnString::encodeXMLSpecial()
{
    if (m_x)
        m_x->encodeXMLSpecial();
}

void VnString::decodeXMLSpecial()
{
    if (m_x)
        m_x->decodeXMLSpecial();
}

void VnString::entityDecode()
{
    if (m_x)
        m_x->entityDecode();
}

void VnString::entityEncode()
{
    if (m_x)
        m_x->entityEncode_A();
}

void VnString::minimizeMemory()
{
    if (m_x)
        m_x->minimizeMemory();
}

void VnString::shorten(int n)
{
    if (m_x)
        m_x->shortenNumChars(n);
}

void VnString::removeChunk(int start, int count)
{
    if (m_x)
        m_x->removeChunk(start, count);
}

void VnString::removeCharOccurances(char c)
{
    if (m_x)
        m_x->removeCharOccurances(c);
}

void VnString::replaceChar(char from, char to)
{
    if (m_x)
        m_x->replaceChar(from, to);
}

void VnString::chopAtFirstChar(char c)
{
    if (m_x)
        m_x->chopAtFirstChar(c);
}

void VnString::removeCharOccurancesU(wchar_t c)
{
    if (m_x)
        m_x->removeWideCharOccurances(c);
}

void VnString::replaceCharU(wchar_t from, wchar_t to)
{
    if (m_x)
        m_x->replaceWideChar(from, to);
}

void VnString::eliminateChar(char c, int)
{
    if (!m_x || c == 0)
        return;
    char text[2] = {c, 0};
    Utf8Arg a(text, false);
    if (a.get() && *a.get())
        m_x->replaceAllOccurancesUtf8(a.get(), "");
}

void VnString::chopAtStr(VnString& s)
{
    if (!m_x || !s.m_x)
        return;
    if (&s == this || s.m_x->isEmpty()) {
        // The text before an occurrence at the start is empty.
        m_x->clear();
        return;
    }
    // Cut in the UTF-8 form: a character position and a UTF-16 count would
    // disagree once the text holds characters above U+FFFF.
    StringBuffer find;
    find.append(s.m_x->getUtf8());
    m_x->chopAtSubstrUtf8(find.getString(), false);
}

void VnString::removeDelimited(const char* begin, const char* end, bool caseSensitive)
{
    if (!m_x || !begin || !end)
        return;
    m_x->getUtf8Sb_rw().removeDelimited(begin, end, caseSensitive);
}

int VnString::replaceAllOccurances(const char* find, const char* replacement)
{
    if (!m_x)
        return 0;
    Utf8Arg f(find, m_utf8), r(replacement, m_utf8);
    return m_x->replaceAllOccurancesUtf8(f.get(), r.get());
}

int VnString::replaceAllOccurancesW(const wchar_t* find, const wchar_t* replacement)
{
    if (!m_x)
        return 0;
    WideArg f(find), r(replacement);
    return m_x->replaceAllOccurancesUtf8(f.get(), r.get());
}

bool VnString::replaceFirstOccurance(const char* find, const char* replacement)
{
    if (!m_x)
        return false;
    Utf8Arg f(find, m_utf8), r(replacement, m_utf8);
    return m_x->replaceFirstOccuranceUtf8(f.get(), r.get());
}

bool VnString::replaceFirstOccuranceW(const wchar_t* find, const wchar_t* replacement)
{
    if (!m_x)
        return false;
    WideArg f(find), r(replacement);
    return m_x->replaceFirstOccuranceUtf8(f.get(), r.get());
}

int VnString::replaceAllOccurancesBetween(const char* beginMark, const char* endMark, const char* find,
                                          const char* replacement)
{
    if (!m_x)
        return 0;
    Utf8Arg b(beginMark, m_utf8), e(endMark, m_utf8), f(find, m_utf8), r(replacement, m_utf8);
    return m_x->replaceAllOccurancesBetweenUtf8(b.get(), e.get(), f.get(), r.get());
}

int VnString::replaceAllOccurancesBetweenW(const wchar_t* beginMark, const wchar_t* endMark,
                                           const wchar_t* find, const wchar_t* replacement)
{
    if (!m_x)
        return 0;
    WideArg b(beginMark), e(endMark), f(find), r(replacement);
    return m_x->replaceAllOccurancesBetweenUtf8(b.get(), e.get(), f.get(), r.get());
}

int VnString::replaceAll(VnString& find, VnString& replacement)
{
    if (!m_x || !find.m_x || !replacement.m_x)
        return 0;
    StringBuffer f, r;
    f.append(find.m_x->getUtf8());
    r.append(replacement.m_x->getUtf8());
    return m_x->replaceAllOccurancesUtf8(f.getString(), r.getString());
}

bool VnString::replaceFirst(VnString& find, VnString& replacement)
{
    if (!m_x || !find.m_x || !replacement.m_x)
        return false;
    StringBuffer f, r;
    f.append(find.m_x->getUtf8());
    r.append(replacement.m_x->getUtf8());
    return m_x->replaceFirstOccuranceUtf8(f.getString(), r.getString());
}

int VnString::removeAll(VnString& s)
{
    VnString empty;
    return replaceAll(s, empty);
}

bool VnString::removeFirst(VnString& s)
{
    VnString empty;
    return replaceFirst(s, empty);
}

// ---------------------------------------------------------------------------
// encodings

bool VnString::urlEncode(const char* charset) { return m_x && m_x->urlEncode(charset); }
bool VnString::urlDecode(const char* charset) { return m_x && m_x->urlDecode(charset); }
bool VnString::base64Encode(const char* charset) { return m_x && m_x->base64Encode(charset); }
bool VnString::base64Decode(const char* charset) { return m_x && m_x->base64Decode(charset); }
bool VnString::qpEncode(const char* charset) { return m_x && m_x->qpEncode(charset); }
bool VnString::qpDecode(const char* charset) { return m_x && m_x->qpDecode(charset); }
bool VnString::hexEncode(const char* charset) { return m_x && m_x->hexEncode(charset); }
bool VnString::hexDecode(const char* charset) { return m_x && m_x->hexDecode(charset); }

bool VnString::urlEncodeW(const wchar_t* charset) { WideArg cs(charset); return urlEncode(cs.get()); }
bool VnString::urlDecodeW(const wchar_t* charset) { WideArg cs(charset); return urlDecode(cs.get()); }
bool VnString::base64EncodeW(const wchar_t* charset) { WideArg cs(charset); return base64Encode(cs.get()); }
bool VnString::base64DecodeW(const wchar_t* charset) { WideArg cs(charset); return base64Decode(cs.get()); }
bool VnString::qpEncodeW(const wchar_t* charset) { WideArg cs(charset); return qpEncode(cs.get()); }
bool VnString::qpDecodeW(const wchar_t* charset) { WideArg cs(charset); return qpDecode(cs.get()); }
bool VnString::hexEncodeW(const wchar_t* charset) { WideArg cs(charset); return hexEncode(cs.get()); }
bool VnString::hexDecodeW(const wchar_t* charset) { WideArg cs(charset); return hexDecode(cs.get()); }

bool VnString::punyEncode()
{
    if (!m_x)
        return false;
    XString out;
    LogNull quiet;
    if (!_vnPunyCode::punyEncode(*m_x, out, quiet))
        return false;
    return m_x->copyFromX(out);
}

bool VnString::punyDecode()
{
    if (!m_x)
        return false;
    XString out;
    LogNull quiet;
    if (!_vnPunyCode::punyDecode(*m_x, out, quiet))
        return false;
    return m_x->copyFromX(out);
}

void VnString::obfuscate()
{
    if (!m_x || m_x->isEmpty())
        return;
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!bytes.append(m_x->getUtf8Sb()))
        return;
    scramble(bytes);
    StringBuffer sb;
    if (!ContentCoding::encodeBase64_noCrLf(bytes.getData2(), bytes.getSize(), sb))
        return;
    m_x->setFromUtf8(sb.getString());
}

void VnString::unobfuscate()
{
    if (!m_x || m_x->isEmpty())
        return;
    const StringBuffer& text = m_x->getUtf8Sb();
    DataBuffer bytes;
    bytes.setSecure(true);
    if (!ContentCoding::decodeBase64ToDb(text.getString(), text.getSize(), bytes))
        return;
    scramble(bytes);
    m_x->setFromUtf8N(reinterpret_cast<const char*>(bytes.getData2()), bytes.getSize());
}

// ---------------------------------------------------------------------------
// splitting

VnStringArray* VnString::split(char c, bool exceptDoubleQuoted, bool exceptEscaped, bool keepEmpty) const
{
    if (!m_x)
        return nullptr;
    if ((unsigned char)c < 0x80)
        return splitToArray(*m_x, &c, 1, exceptDoubleQuoted, exceptEscaped, keepEmpty);
    // A lone byte above 0x7F is no UTF-8 character; it is read as ANSI, as
    // the other char members read it.
    char text[2] = {c, 0};
    Utf8Arg a(text, false);
    const char* d = a.get() ? a.get() : kEmpty;
    return splitToArray(*m_x, d, (unsigned)std::strlen(d), exceptDoubleQuoted, exceptEscaped, keepEmpty);
}

VnStringArray* VnString::split2(const char* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                                bool keepEmpty) const
{
    if (!m_x)
        return nullptr;
    Utf8Arg a(delimiters, m_utf8);
    const char* d = a.get() ? a.get() : kEmpty;
    return splitToArray(*m_x, d, (unsigned)std::strlen(d), exceptDoubleQuoted, exceptEscaped, keepEmpty);
}

VnStringArray* VnString::split2W(const wchar_t* delimiters, bool exceptDoubleQuoted, bool exceptEscaped,
                                 bool keepEmpty) const
{
    if (!m_x)
        return nullptr;
    // The wide characters themselves: a trip through the ANSI code page
    // would turn characters it lacks into other delimiters or lose them.
    WideArg a(delimiters);
    const char* d = a.get() ? a.get() : kEmpty;
    return splitToArray(*m_x, d, (unsigned)std::strlen(d), exceptDoubleQuoted, exceptEscaped, keepEmpty);
}

VnStringArray* VnString::splitAtWS() const
{
    if (!m_x)
        return nullptr;
    return splitToArray(*m_x, " \t\r\n", 4, true, true, false);
}

VnStringArray* VnString::tokenize(const char* delimiters) const
{
    if (!m_x)
        return nullptr;
    Utf8Arg a(delimiters, m_utf8);
    return tokenizeToArray(*m_x, a.get() ? a.get() : kEmpty);
}

VnStringArray* VnString::tokenizeW(const wchar_t* delimiters) const
{
    if (!m_x)
        return nullptr;
    WideArg a(delimiters);
    return tokenizeToArray(*m_x, a.get() ? a.get() : kEmpty);
}

// ---------------------------------------------------------------------------
// files

bool VnString::loadFileUtf8Path(const char* path, const char* charset)
{
    if (!m_x || !path)
        return false;
    DataBuffer bytes;
    if (!bytes.loadFileUtf8(path, nullptr))
        return false;
    _vnCharset cs;
    if (!cs.setByName(charset))
        cs.setByName("ansi");
    int cp = cs.getCodePage();
    const char* p = reinterpret_cast<const char*>(bytes.getData2());
    unsigned n = bytes.getSize();
    if (cp == (int)Psdk::getAnsiCodePage())
        return m_x->setFromAnsiN(p, n);
    // The file is a document: a leading UTF-8 byte-order mark is not text.
    auto setText = [this](const char* text, unsigned len) {
        m_x->weakClear();
        return len == 0 || text[0] == 0 || m_x->appendUtf8Document(text, len);
    };
    if (cp == 65001)
        return setText(p, n);
    DataBuffer utf8;
    EncodingConvert conv;
    LogNull quiet;
    conv.EncConvert(cp, 65001, bytes.getData2(), n, utf8, quiet);
    return setText(reinterpret_cast<const char*>(utf8.getData2()), utf8.getSize());
}

bool VnString::loadFile(const char* path, const char* charset)
{
    if (!m_x || !path)
        return false;
    XString p;
    p.setFromDual(path, m_utf8);
    StringBuffer pathUtf8;
    pathUtf8.append(p.getUtf8());
    Utf8Arg cs(charset, m_utf8);
    return loadFileUtf8Path(pathUtf8.getString(), cs.get());
}

bool VnString::loadFileW(const wchar_t* path, const wchar_t* charset)
{
    if (!m_x || !path)
        return false;
    WideArg p(path), cs(charset);
    return loadFileUtf8Path(p.get(), charset ? cs.get() : nullptr);
}

bool VnString::saveToFile(const char* path, const char* charset)
{
    if (!m_x || !path)
        return false;
    XString p;
    p.setFromDual(path, m_utf8);
    // The text's own file road: "ansi" (or null) without a mark, any other
    // charset with its byte-order mark; a charset that lacks a character of
    // the text writes nothing.
    return m_x->saveToFile2(p.getUtf8(), charset, true);
}

bool VnString::saveToFileW(const wchar_t* path, const wchar_t* charset)
{
    if (!m_x || !path)
        return false;
    if (m_utf8) {
        WideArg p(path), cs(charset);
        return saveToFile(p.get(), charset ? cs.get() : nullptr);
    }
    WideAnsiArg p(path), cs(charset);
    return saveToFile(p.get(), charset ? cs.get() : nullptr);
}

// ---------------------------------------------------------------------------
// script statistics

int VnString::scriptCount(int counter) const
{
    if (!m_x)
        return 0;
    DataBuffer units;
    m_x->getUtf16_le(false, units);
    UnicodeInfo info;
    info.ExamineUnicode(units.getData2(), (int)(units.getSize() / 2));
    return (int)info.GetCount(counter);
}

int VnString::get_NumAscii() const { return scriptCount(10); }
int VnString::get_NumLatin() const { return scriptCount(0); }
int VnString::get_NumCentralEuro() const { return scriptCount(9); }
int VnString::get_NumGreek() const { return scriptCount(1); }
int VnString::get_NumCyrillic() const { return scriptCount(8); }
int VnString::get_NumHebrew() const { return scriptCount(2); }
int VnString::get_NumArabic() const { return scriptCount(3); }
int VnString::get_NumThai() const { return scriptCount(7); }
int VnString::get_NumKorean() const { return scriptCount(5); }
int VnString::get_NumChinese() const { return scriptCount(6); }
int VnString::get_NumJapanese() const { return scriptCount(4); }
