#include "xml/AttributeSet.h"

#include <cstring>
#include <new>

#include "core/StringBuffer.h"
#include "core/vnHelpers.h"
#include "xml/XmlChars.h"

namespace {

// Removals of one name are capped, as a guard against runaway loops over a
// damaged store.
const int kMaxRemovals = 101;

inline unsigned boundedLen(const char* s, unsigned n)
{
    if (!s)
        return 0;
    const void* z = std::memchr(s, 0, n);
    return z ? (unsigned)((const char*)z - s) : n;
}

void asciiLower(char* p, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        char c = p[i];
        if (c >= 'A' && c <= 'Z')
            p[i] = (char)(c + 32);
    }
}

} // namespace

AttributeSet::AttributeSet()
    : m_preventDuplicates(0), m_lowercaseNames(0), m_block(nullptr), m_count(0), m_pairCap(0), m_textLen(0),
      m_textCap(0)
{
}

AttributeSet::~AttributeSet()
{
    clear();
}

AttributeSet* AttributeSet::createNewObject()
{
    return new (std::nothrow) AttributeSet();
}

void AttributeSet::clear()
{
    delete[] m_block;
    m_block = nullptr;
    m_count = m_pairCap = m_textLen = m_textCap = 0;
}

bool AttributeSet::reserve(unsigned textMore)
{
    unsigned long long needText = (unsigned long long)m_textLen + textMore;
    if (m_count < m_pairCap && needText <= m_textCap)
        return true;
    if (needText > 0x7FFFFFFFull || m_count >= 0x0FFFFFFFu)
        return false;
    // Pairs and text grow geometrically; the first attribute gets room for
    // one more pair and exactly its own text.
    unsigned long long pairCap = m_pairCap;
    if (m_count >= pairCap)
        pairCap = pairCap < 2 ? 2 : pairCap * 2;
    unsigned long long textCap = m_textCap;
    if (needText > textCap) {
        textCap = m_textCap ? (unsigned long long)m_textCap * 2 : needText;
        if (textCap < needText)
            textCap = needText;
        if (textCap > 0x7FFFFFFFull)
            textCap = needText;
    }
    unsigned long long bytes = pairCap * 8 + textCap;
    char* block = new (std::nothrow) char[(size_t)(bytes ? bytes : 1)];
    if (!block)
        return false;
    if (m_block) {
        std::memcpy(block, m_block, 8u * m_count);
        std::memcpy(block + 8 * pairCap, text(), m_textLen);
        delete[] m_block;
    }
    m_block = block;
    m_pairCap = (uint32_t)pairCap;
    m_textCap = (uint32_t)textCap;
    return true;
}

int AttributeSet::numAttributes() const
{
    return (int)m_count;
}

unsigned AttributeSet::offsetOf(int idx) const
{
    const uint32_t* l = lens();
    unsigned off = 0;
    for (int k = 0; k < 2 * idx; ++k)
        off += l[k];
    return off;
}

long long AttributeSet::findName(const char* name, unsigned len, int from, int& idx) const
{
    idx = -1;
    if (!m_count)
        return -1;
    const uint32_t* l = lens();
    const char* t = text();
    if (from < 0)
        from = 0;
    unsigned off = from > 0 ? offsetOf(from) : 0;
    for (int i = from; i < (int)m_count; ++i) {
        unsigned nl = l[2 * i];
        if (nl == len && std::memcmp(t + off, name, len) == 0) {
            idx = i;
            return off;
        }
        off += nl + l[2 * i + 1];
    }
    return -1;
}

void AttributeSet::removeAt(int idx, unsigned offset)
{
    uint32_t* l = lens();
    unsigned n = l[2 * idx] + l[2 * idx + 1];
    char* t = text();
    std::memmove(t + offset, t + offset + n, m_textLen - offset - n);
    m_textLen -= n;
    std::memmove(l + 2 * idx, l + 2 * idx + 2, 8u * (m_count - (unsigned)idx - 1));
    --m_count;
}

bool AttributeSet::removeAttributeInner(const char* name)
{
    if (!name || !*name)
        return false;
    int idx;
    long long off = findName(name, (unsigned)std::strlen(name), 0, idx);
    if (off < 0)
        return false;
    removeAt(idx, (unsigned)off);
    return true;
}

void AttributeSet::removeAttribute(const char* name)
{
    for (int i = 0; i < kMaxRemovals; ++i) {
        if (!removeAttributeInner(name))
            break;
    }
}

bool AttributeSet::addAttributeSb(StringBuffer& nameSb, const char* value, unsigned valueLen)
{
    // Both parts end at an embedded NUL, as they do when written out.
    unsigned nl = boundedLen(nameSb.getString(), nameSb.getSize());
    if (nl != nameSb.getSize())
        nameSb.shorten(nameSb.getSize() - nl);
    if (m_lowercaseNames)
        asciiLower(nameSb.pCharAt(0), nl);
    unsigned vl = boundedLen(value, valueLen);

    if (m_preventDuplicates) {
        for (int i = 0; i < kMaxRemovals; ++i) {
            int idx;
            long long off = findName(nameSb.getString(), nl, 0, idx);
            if (off < 0)
                break;
            removeAt(idx, (unsigned)off);
        }
    }
    return appendPair(nameSb.getString(), nl, value, vl);
}

bool AttributeSet::appendPair(const char* name, unsigned nl, const char* value, unsigned vl)
{
    if ((unsigned long long)nl + vl > 0x7FFFFFFFull)
        return false;
    if (!value)
        vl = 0;
    // Text read from this set itself must survive the block moving.
    StringBuffer own;
    const char* blockEnd = m_block ? m_block + 8u * m_pairCap + m_textCap : nullptr;
    bool inside = m_block && ((vl && value >= m_block && value < blockEnd) || (nl && name >= m_block && name < blockEnd));
    if (inside) {
        if (!own.appendN(name, nl) || own.getSize() != nl || !own.appendN(value, vl) || own.getSize() != nl + vl)
            return false;
        name = own.getString();
        value = name + nl;
    }
    if (!reserve(nl + vl))
        return false;
    uint32_t* l = lens();
    l[2 * m_count] = nl;
    l[2 * m_count + 1] = vl;
    char* t = text() + m_textLen;
    if (nl)
        std::memcpy(t, name, nl);
    if (vl)
        std::memcpy(t + nl, value, vl);
    m_textLen += nl + vl;
    ++m_count;
    return true;
}

bool AttributeSet::addAttribute2(const char* name, unsigned nameLen, const char* value, unsigned valueLen)
{
    if (!name || !*name || nameLen == 0)
        return true;
    StringBuffer sb;
    if (!sb.appendN(name, nameLen))
        return false;
    return addAttributeSb(sb, value, valueLen);
}

bool AttributeSet::copyFrom(const AttributeSet& other)
{
    if (&other == this)
        return true;
    clear();
    m_preventDuplicates = other.m_preventDuplicates;
    m_lowercaseNames = other.m_lowercaseNames;
    if (other.m_count == 0)
        return true;
    unsigned long long bytes = 8ull * other.m_count + other.m_textLen;
    m_block = new (std::nothrow) char[(size_t)bytes];
    if (!m_block)
        return false;
    m_pairCap = m_count = other.m_count;
    m_textCap = m_textLen = other.m_textLen;
    std::memcpy(m_block, other.m_block, 8u * other.m_count);
    std::memcpy(text(), other.text(), other.m_textLen);
    return true;
}

bool AttributeSet::getAttributeName(int i, StringBuffer& out) const
{
    out.weakClear();
    if (i < 0 || i >= numAttributes())
        return false;
    return out.appendN(text() + offsetOf(i), lens()[2 * i]);
}

bool AttributeSet::getAttributeValue(int i, StringBuffer& out) const
{
    out.weakClear();
    if (i < 0 || i >= numAttributes())
        return false;
    return out.appendN(text() + offsetOf(i) + lens()[2 * i], lens()[2 * i + 1]);
}

bool AttributeSet::getAttribute(int i, StringBuffer& name, StringBuffer& value) const
{
    name.weakClear();
    value.weakClear();
    if (i < 0 || i >= numAttributes())
        return false;
    unsigned nl = lens()[2 * i];
    const char* t = text() + offsetOf(i);
    return name.appendN(t, nl) && value.appendN(t + nl, lens()[2 * i + 1]);
}

bool AttributeSet::nextAttribute(int i, unsigned& offset, StringBuffer& name, StringBuffer& value) const
{
    name.weakClear();
    value.weakClear();
    if (i < 0 || i >= numAttributes())
        return false;
    const unsigned nl = lens()[2 * i], vl = lens()[2 * i + 1];
    if ((unsigned long long)offset + nl + vl > m_textLen)
        return false;
    const char* t = text() + offset;
    offset += nl + vl;
    return name.appendN(t, nl) && value.appendN(t + nl, vl);
}

bool AttributeSet::getAttributeValue(const char* name, StringBuffer& out) const
{
    out.weakClear();
    if (!name || !*name)
        return false;
    unsigned len = (unsigned)std::strlen(name);
    int idx;
    long long off = findName(name, len, 0, idx);
    if (off < 0)
        return false;
    return out.appendN(text() + off + len, lens()[2 * idx + 1]);
}

bool AttributeSet::hasAttribute(const char* name) const
{
    if (!name || !*name)
        return false;
    int idx;
    return findName(name, (unsigned)std::strlen(name), 0, idx) >= 0;
}

bool AttributeSet::hasAttrWithValue(const char* name, const char* value) const
{
    if (!name || !*name)
        return false;
    if (!value)
        value = "";
    unsigned len = (unsigned)std::strlen(name);
    unsigned wantLen = (unsigned)std::strlen(value);
    int idx = -1;
    int from = 0;
    for (;;) {
        long long off = findName(name, len, from, idx);
        if (off < 0)
            return false;
        unsigned vl = lens()[2 * idx + 1];
        if (vl == wantLen && std::memcmp(text() + off + len, value, vl) == 0)
            return true;
        from = idx + 1;
    }
}

bool AttributeSet::hasMatchingAttribute(const char* name, const char* pattern) const
{
    if (!name || !*name)
        return false;
    if (!pattern)
        pattern = "";
    unsigned len = (unsigned)std::strlen(name);
    int idx = -1;
    int from = 0;
    for (;;) {
        long long off = findName(name, len, from, idx);
        if (off < 0)
            return false;
        unsigned vl = lens()[2 * idx + 1];
        const char* v = text() + off + len;
        if (vl == 0 && *pattern == 0)
            return true;
        // The matcher needs a NUL-terminated value.
        char small[500];
        char* buf = small;
        if (vl >= sizeof(small)) {
            buf = new (std::nothrow) char[vl + 1];
            if (!buf)
                return false;
        }
        std::memcpy(buf, v, vl);
        buf[vl] = 0;
        bool hit = wildcardMatch(buf, pattern, true);
        if (buf != small)
            delete[] buf;
        if (hit)
            return true;
        from = idx + 1;
    }
}

unsigned AttributeSet::appendAttrValue(StringBuffer& out, const char* value, unsigned len)
{
    if (!value)
        return 0;
    return xmlchars::appendForXml(out, value, boundedLen(value, len), xmlchars::Place::Attr);
}

unsigned AttributeSet::appendXml(StringBuffer& out) const
{
    int n = numAttributes();
    if (n == 0)
        return 0;
    const uint32_t* l = lens();
    const char* t = text();
    unsigned off = 0;
    unsigned replaced = 0;
    for (int i = 0; i < n; ++i) {
        unsigned nl = l[2 * i];
        unsigned vl = l[2 * i + 1];
        out.appendChar(' ');
        replaced += xmlchars::appendForXml(out, t + off, nl, xmlchars::Place::Markup);
        out.appendChar2('=', '"');
        replaced += appendAttrValue(out, t + off + nl, vl);
        out.appendChar('"');
        off += nl + vl;
    }
    return replaced;
}
