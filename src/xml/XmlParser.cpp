// The tolerant parser and the TreeNode members that load documents and
// keep the prolog (declaration, style sheets, byte-order-mark flag).
#include "xml/XmlParser.h"

#include <cstring>
#include <new>
#include <string_view>
#include <unordered_set>

#include "core/DataBuffer.h"
#include "core/ExtPtrArray.h"
#include "core/Psdk.h"
#include "encoding/EncodingConvert.h"
#include "frame/LogBase.h"
#include "xml/AttributeSet.h"
#include "xml/TreeInfo.h"
#include "xml/TreeNode.h"
#include "xml/XmlChars.h"

using xmlchars::isWs;

namespace {

inline bool asciiEqNoCase(char a, char b)
{
    if (a >= 'A' && a <= 'Z')
        a = (char)(a + 32);
    if (b >= 'A' && b <= 'Z')
        b = (char)(b + 32);
    return a == b;
}

const char* findSeq(const char* p, const char* end, const char* seq, unsigned len)
{
    if (p >= end || (unsigned)(end - p) < len)
        return nullptr;
    return static_cast<const char*>(memmem(p, (size_t)(end - p), seq, len));
}

inline const char* findChar(const char* p, const char* end, char c)
{
    if (p >= end)
        return nullptr;
    return static_cast<const char*>(std::memchr(p, c, (size_t)(end - p)));
}

// Appends [s, e) without the bytes in drop (NUL-terminated set).
void appendWithout(StringBuffer& out, const char* s, const char* e, const char* drop)
{
    const char* run = s;
    for (const char* p = s; p < e; ++p) {
        if (std::strchr(drop, *p) && *p) {
            if (p > run)
                out.appendN(run, (unsigned)(p - run));
            run = p + 1;
        }
    }
    if (e > run)
        out.appendN(run, (unsigned)(e - run));
}

// The number of references to CR [p, e) consists of; 0 when it holds
// anything else.
unsigned crRefCount(const char* p, const char* e)
{
    char c = 0;
    unsigned n = 0;
    for (const char* q = p; q < e; ++n) {
        unsigned used = xmlchars::whitespaceRef(q, e, c);
        if (!used || c != '\r')
            return 0;
        q += used;
    }
    return n;
}

// The end of the DOCTYPE declaration whose '<' is at lt: the '>' that
// closes it, found outside quoted literals, comments and processing
// instructions, where '<' and '>' stand for themselves; every other '<'
// (a declaration of an internal subset) needs its own '>'. Null when the
// text ends first.
const char* doctypeEnd(const char* lt, const char* end)
{
    int depth = 0;
    for (const char* p = lt; p < end;) {
        const char c = *p;
        const char* skipTo = nullptr;
        if (c == '"' || c == '\'') {
            skipTo = findChar(p + 1, end, c);
            if (!skipTo)
                return nullptr;
            ++skipTo;
        } else if (c == '<' && end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            skipTo = findSeq(p + 4, end, "-->", 3);
            if (!skipTo)
                return nullptr;
            skipTo += 3;
        } else if (c == '<' && end - p >= 2 && p[1] == '?') {
            skipTo = findSeq(p + 2, end, "?>", 2);
            if (!skipTo)
                return nullptr;
            skipTo += 2;
        }
        if (skipTo) {
            p = skipTo;
            continue;
        }
        if (c == '<')
            ++depth;
        else if (c == '>' && --depth == 0)
            return p;
        ++p;
    }
    return nullptr;
}

} // namespace

XmlParser::XmlParser(const char* text, unsigned n, bool autoTrim, bool preventDuplicates, bool lowercaseNames)
    : m_p(text), m_end(text), m_noPiEndFrom(nullptr), m_autoTrim(autoTrim), m_preventDuplicates(preventDuplicates),
      m_lowercaseNames(lowercaseNames), m_done(false), m_rootClosed(false), m_root(nullptr), m_info(nullptr), m_cur(nullptr)
{
    if (text && n) {
        const void* z = std::memchr(text, 0, n);
        m_end = z ? static_cast<const char*>(z) : text + n;
    }
    m_noPiEndFrom = m_end;
}

void XmlParser::skipWs()
{
    while (m_p < m_end && isWs(*m_p))
        ++m_p;
}

bool XmlParser::at(const char* word, unsigned len) const
{
    return (unsigned)(m_end - m_p) >= len && std::memcmp(m_p, word, len) == 0;
}

bool XmlParser::atNoCase(const char* word, unsigned len) const
{
    if ((unsigned)(m_end - m_p) < len)
        return false;
    for (unsigned i = 0; i < len; ++i) {
        if (!asciiEqNoCase(m_p[i], word[i]))
            return false;
    }
    return true;
}

TreeNode* XmlParser::parse()
{
    if (m_p >= m_end)
        return nullptr;
    m_root = TreeNode::createRoot("empty");
    if (!m_root)
        return nullptr;
    m_info = m_root->m_treeInfo;

    while (m_p < m_end && !m_done) {
        if (!m_cur) {
            // Before the root element: anything up to the first '<' is dropped.
            const char* lt = findChar(m_p, m_end, '<');
            if (!lt)
                break;
            m_p = lt + 1;
            markup();
            continue;
        }

        const char* wsStart = m_p;
        skipWs();
        if (!m_autoTrim) {
            m_ws.weakClear();
            m_ws.appendN(wsStart, (unsigned)(m_p - wsStart));
        }
        if (at("<![CDATA[", 9)) {
            // Blanks before a section belong to the text like any others.
            if (!m_autoTrim && m_ws.getSize() > 0) {
                StringBuffer* sb = m_cur->getOrCreateContentSb();
                if (!sb || !sb->append(m_ws)) {
                    endParse();
                    break;
                }
            }
            m_p += 9;
            cdataSections();
            continue;
        }
        const char* lt = findChar(m_p, m_end, '<');
        const char* textEnd = lt ? lt : m_end;
        const char* t = textEnd;
        if (m_autoTrim) {
            while (t > m_p && isWs(t[-1]))
                --t;
        }
        if (t > m_p) {
            addText(m_p, t);
        } else if (!m_autoTrim && m_ws.getSize() > 0 && m_cur->getNumChildren() == 0) {
            StringBuffer* sb = m_cur->getOrCreateContentSb();
            if (!sb || !sb->append(m_ws))
                endParse();
        }
        if (!lt || m_done)
            break;
        m_p = lt;
        if (at("<![CDATA[", 9)) {
            m_p += 9;
            cdataSections();
        } else {
            ++m_p;
            markup();
        }
    }
    // Elements left open are closed here as an end tag would close them;
    // otherwise their blanks would be kept now and trimmed once written out
    // and read back.
    for (TreeNode* n = m_cur; n; n = n == m_root ? nullptr : n->m_parent)
        trimOnClose(n);
    if (m_rootClosed)
        afterRoot();
    return m_root;
}

void XmlParser::afterRoot()
{
    // Elements and text after the root are not read; instructions are kept,
    // in order, to be written after the root again. Comments and CDATA
    // sections are stepped over whole, so that a "<?" inside one is no
    // instruction.
    while (m_p < m_end) {
        const char* lt = findChar(m_p, m_end, '<');
        if (!lt)
            return;
        m_p = lt + 1;
        const char* close = nullptr;
        if (at("?", 1)) {
            close = m_p + 1 < m_noPiEndFrom ? findSeq(m_p + 1, m_end, "?>", 2) : nullptr;
            if (!close)
                return;
            m_p = close + 2;
            if (!m_info->m_trailingPis.appendN(lt, (unsigned)(m_p - lt)) || !m_info->m_trailingPis.appendChar('\n'))
                return;
        } else if (at("!--", 3)) {
            close = findSeq(m_p + 3, m_end, "-->", 3);
            if (!close)
                return;
            m_p = close + 3;
        } else if (at("![CDATA[", 8)) {
            close = findSeq(m_p + 8, m_end, "]]>", 3);
            if (!close)
                return;
            m_p = close + 3;
        }
    }
}

void XmlParser::addText(const char* s, const char* e)
{
    TreeNode* node = m_cur;
    StringBuffer* sb = node->m_content;
    unsigned from = 0;
    bool ok;
    if (!sb) {
        sb = StringBuffer::createNewSB();
        if (!sb) {
            endParse();
            return;
        }
        // Most texts arrive in one piece: size the first block exactly.
        sb->setExtendSize(0);
        node->m_content = sb;
        ok = (m_autoTrim || sb->append(m_ws)) && sb->appendN(s, (unsigned)(e - s));
    } else {
        from = sb->getSize();
        ok = (m_autoTrim || sb->append(m_ws)) && (sb->getSize() == 0 || sb->appendChar(' ')) &&
             sb->appendN(s, (unsigned)(e - s));
    }
    if (!ok) {
        endParse();
        return;
    }
    if (std::memchr(s, '&', (size_t)(e - s)))
        xmlchars::decodeReferences(*sb, from, xmlchars::Place::Text);
}

void XmlParser::cdataSections()
{
    // The cursor stands just past "<![CDATA[".
    for (;;) {
        StringBuffer* sb = m_cur->getOrCreateContentSb();
        if (!sb) {
            endParse();
            return;
        }
        m_cur->m_cdata = 1;
        const char* close = findSeq(m_p, m_end, "]]>", 3);
        const char* stop = close ? close : m_end;
        if (!sb->appendN(m_p, (unsigned)(stop - m_p)) || !close) {
            endParse();
            return;
        }
        m_p = close + 3;
        // References to CR alone between two sections are a CR of the text,
        // which no section can hold, and join the sections without a blank.
        // Any other text after a section is read as a run of its own.
        if (m_p < m_end && *m_p == '&') {
            const char* lt = findChar(m_p, m_end, '<');
            unsigned crs = lt ? crRefCount(m_p, lt) : 0;
            if (crs && (unsigned)(m_end - lt) >= 9 && std::memcmp(lt, "<![CDATA[", 9) == 0) {
                if (!sb->appendCharN('\r', crs)) {
                    endParse();
                    return;
                }
                m_p = lt + 9;
                continue;
            }
        }
        if (at("<![CDATA[", 9)) {
            m_p += 9;
            continue;
        }
        return;
    }
}

void XmlParser::markup()
{
    // The cursor stands just past '<'.
    if (m_p >= m_end) {
        endParse();
        return;
    }
    switch (*m_p) {
    case '?': processingInstruction(); break;
    case '/': endTag(); break;
    case '!': bang(); break;
    default: startTag(); break;
    }
}

void XmlParser::processingInstruction()
{
    const char* q = m_p + 1;
    m_p = q;
    if (atNoCase("xml", 3) && m_end - m_p > 3 && m_p[3] == ' ') {
        m_p += 3;
        skipWs();
        if (m_p < m_end && *m_p == '/')
            ++m_p;
        readPrologAttrs(m_info->m_declAttrs);
        return;
    }
    if (atNoCase("xml-stylesheet", 14)) {
        m_p += 14;
        skipWs();
        if (m_p < m_end && *m_p == '/')
            ++m_p;
        AttributeSet* set = AttributeSet::createNewObject();
        if (!set) {
            endParse();
            return;
        }
        readPrologAttrs(*set);
        if (set->numAttributes() == 0 || !m_info->m_styleSheets.appendObject(set))
            delete set;
        return;
    }
    const char* close = q < m_noPiEndFrom ? findSeq(q, m_end, "?>", 2) : nullptr;
    if (!close) {
        // Not stored; what follows is read as text.
        if (q < m_noPiEndFrom)
            m_noPiEndFrom = q;
        return;
    }
    const char* start = q - 2;
    m_info->m_otherPis.appendN(start, (unsigned)(close + 2 - start));
    m_info->m_otherPis.appendChar('\n');
    m_p = close + 2;
}

void XmlParser::trimOnClose(TreeNode* node)
{
    if (!m_autoTrim && node->m_content && node->m_children && node->m_children->getSize() > 0) {
        node->m_content->trim2();
        if (node->m_content->getSize() == 0) {
            StringBuffer::deleteSb(node->m_content);
            node->m_content = nullptr;
        }
    }
}

void XmlParser::endTag()
{
    // The name is not checked: any end tag closes the current element.
    const char* p = m_p + 1;
    while (p < m_end && *p != '>' && *p != '<')
        ++p;
    m_p = (p < m_end && *p == '>') ? p + 1 : p;
    if (!m_cur)
        return;
    TreeNode* node = m_cur;
    trimOnClose(node);
    if (node == m_root) {
        m_done = true;
        m_rootClosed = true;
        return;
    }
    m_cur = node->m_parent;
}

void XmlParser::bang()
{
    const char* lt = m_p - 1;
    if (at("!--", 3)) {
        const char* close = findSeq(m_p + 3, m_end, "-->", 3);
        if (!close) {
            endParse();
            return;
        }
        m_p = close + 3;
        return;
    }
    if (atNoCase("!DOCTYPE", 8)) {
        const char* p = doctypeEnd(lt, m_end);
        if (!p) {
            endParse();
            return;
        }
        m_info->m_docType.appendN(lt, (unsigned)(p + 1 - lt));
        m_info->m_docType.appendChar('\n');
        m_p = p + 1;
        return;
    }
    const char* gt = findChar(m_p, m_end, '>');
    if (!gt) {
        endParse();
        return;
    }
    m_p = gt + 1;
}

void XmlParser::startTag()
{
    skipWs();
    const char* s = m_p;
    while (m_p < m_end) {
        char c = *m_p;
        if (isWs(c) || c == '/' || c == '>')
            break;
        ++m_p;
    }
    if (m_p >= m_end) {
        endParse();
        return;
    }
    const char* nameStart = s;
    unsigned nameLen = (unsigned)(m_p - s);
    if (std::memchr(s, '<', nameLen)) {
        m_name.weakClear();
        appendWithout(m_name, s, m_p, "<");
        nameStart = m_name.getString();
        nameLen = m_name.getSize();
    }
    // A name whose first kept byte is '!' would be written back as "<!...",
    // which reads as a declaration: such a tag is skipped as one, so the tree
    // holds only elements that survive being saved and loaded again.
    bool declLike = false;
    bool keepsNothing = true;
    for (unsigned i = 0; i < nameLen; ++i) {
        if (xmlchars::isNameChar(nameStart[i])) {
            declLike = nameStart[i] == '!';
            keepsNothing = false;
            break;
        }
    }
    // An empty tag is written as "nothing"; store it so from the start.
    if (keepsNothing) {
        nameStart = "nothing";
        nameLen = 7;
    }

    TreeNode* elem = nullptr;
    if (declLike) {
        // Attributes are still read below, so quoted values end the tag
        // where they would for an element.
    } else if (!m_cur) {
        elem = m_root;
        if (!elem->setTagRaw(nameStart, nameLen)) {
            endParse();
            return;
        }
    } else {
        elem = TreeNode::createNewObject();
        if (!elem || !elem->setTagRaw(nameStart, nameLen) || !m_cur->ensureChildren() ||
            !m_cur->m_children->appendPtr(elem)) {
            delete elem;
            endParse();
            return;
        }
        // Linked in directly: the new node is a leaf of this document.
        TreeNode* parent = m_cur;
        int n = parent->m_children->getSize();
        TreeNode* prev = n > 1 ? static_cast<TreeNode*>(parent->m_children->elementAt(n - 2)) : nullptr;
        elem->m_prevSibling = prev;
        if (prev)
            prev->m_nextSibling = elem;
        elem->m_parent = parent;
        elem->m_treeInfo = m_info;
    }

    m_batch.weakClear();
    m_batchLens.clear();
    bool empty = false;
    skipWs();
    if (m_p < m_end && *m_p == '/') {
        empty = true;
        ++m_p;
    }

    while (m_p < m_end && *m_p != '>') {
        const char* ns = m_p;
        while (m_p < m_end) {
            char c = *m_p;
            if (isWs(c) || c == '=' || c == '/' || c == '>')
                break;
            ++m_p;
        }
        const char* ne = m_p;
        skipWs();
        const char* vs = nullptr;
        const char* ve = nullptr;
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            if (m_p < m_end && (*m_p == '"' || *m_p == '\'')) {
                char q = *m_p++;
                vs = m_p;
                const char* close = findChar(m_p, m_end, q);
                ve = close ? close : m_end;
            } else {
                // Unquoted: runs to the next quote of either kind.
                vs = m_p;
                const char* e = m_p;
                while (e < m_end && *e != '"' && *e != '\'')
                    ++e;
                ve = e;
            }
            m_p = ve < m_end ? ve + 1 : m_end;
        }
        if (elem && ne > ns && !queueAttribute(ns, (unsigned)(ne - ns), vs, vs ? (unsigned)(ve - vs) : 0)) {
            endParse();
            return;
        }
        skipWs();
        if (m_p < m_end && *m_p == '/') {
            empty = true;
            ++m_p;
            skipWs();
        }
    }
    if (m_p < m_end)
        ++m_p; // the '>'
    if (!elem)
        return;
    if (!flushAttributes(elem)) {
        endParse();
        return;
    }

    if (empty) {
        if (elem == m_root)
            m_done = m_rootClosed = true;
        return;
    }
    m_cur = elem;
}

bool XmlParser::queueAttribute(const char* name, unsigned nameLen, const char* value, unsigned valueLen)
{
    // The name goes in as the element would store it: tag characters only,
    // "A" before a leading digit, '.' or '-', lower-cased when asked.
    unsigned first = 0;
    while (first < nameLen && !xmlchars::isNameChar(name[first]))
        ++first;
    if (first == nameLen)
        return true; // nothing that could be written back as a name
    unsigned start = m_batch.getSize();
    char c = name[first];
    if (((c >= '0' && c <= '9') || c == '.' || c == '-') && !m_batch.appendChar('A'))
        return false;
    for (unsigned i = first; i < nameLen;) {
        unsigned j = i;
        while (j < nameLen && xmlchars::isNameChar(name[j]))
            ++j;
        if (j > i && !m_batch.appendN(name + i, j - i))
            return false;
        while (j < nameLen && !xmlchars::isNameChar(name[j]))
            ++j;
        i = j;
    }
    unsigned n = m_batch.getSize() - start;
    const char* kept = m_batch.pCharAt(start);
    for (unsigned i = 0; i < n; ++i) {
        if ((unsigned char)kept[i] < 0x80)
            continue;
        // A name that is not UTF-8 is kept as it will be written (U+FFFD for
        // each bad sequence), so that a repeated name is told by the name a
        // reader sees.
        StringBuffer raw;
        if (!raw.appendN(kept, n))
            return false;
        m_batch.shorten(n);
        xmlchars::appendForXml(m_batch, raw.getString(), raw.getSize(), xmlchars::Place::Markup);
        n = m_batch.getSize() - start;
        break;
    }
    if (m_lowercaseNames) {
        char* w = m_batch.pCharAt(start);
        for (unsigned i = 0; i < n; ++i)
            if (w[i] >= 'A' && w[i] <= 'Z')
                w[i] = (char)(w[i] + 32);
    }
    if (valueLen && std::memchr(value, '&', valueLen)) {
        m_value.weakClear();
        if (!m_value.appendN(value, valueLen))
            return false;
        xmlchars::decodeReferences(m_value, 0, xmlchars::Place::Attr);
        value = m_value.getString();
        valueLen = m_value.getSize();
    }
    if (!m_batch.appendN(value, valueLen))
        return false;
    try {
        m_batchLens.push_back(n);
        m_batchLens.push_back(valueLen);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool XmlParser::flushAttributes(TreeNode* elem)
{
    size_t count = m_batchLens.size() / 2;
    if (count == 0)
        return true;
    AttributeSet* set = elem->m_attributes;
    if (!set) {
        set = AttributeSet::createNewObject();
        if (!set)
            return false;
        elem->m_attributes = set;
    }
    set->setPreventDuplicates(m_preventDuplicates);
    set->setLowercaseNames(m_lowercaseNames);
    const char* text = m_batch.getString();
    // A repeated name keeps only its last occurrence, at that position.
    std::vector<bool> keep;
    if (m_preventDuplicates && count > 1) {
        try {
            keep.assign(count, true);
            std::vector<size_t> offsets(count);
            size_t off = 0;
            for (size_t i = 0; i < count; ++i) {
                offsets[i] = off;
                off += m_batchLens[2 * i] + m_batchLens[2 * i + 1];
            }
            std::unordered_set<std::string_view> seen;
            seen.reserve(count);
            for (size_t i = count; i-- > 0;) {
                std::string_view name(text + offsets[i], m_batchLens[2 * i]);
                if (!seen.insert(name).second)
                    keep[i] = false;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    size_t off = 0;
    for (size_t i = 0; i < count; ++i) {
        unsigned nl = m_batchLens[2 * i];
        unsigned vl = m_batchLens[2 * i + 1];
        if (keep.empty() || keep[i]) {
            if (!set->appendPair(text + off, nl, text + off + nl, vl))
                return false;
        }
        off += nl + vl;
    }
    return true;
}

void XmlParser::readPrologAttrs(AttributeSet& set)
{
    // The instruction ends at its first "?>", whatever quotes stand before
    // it (without one, at its first '>'): no value reads past it into the
    // document.
    const char* piEnd = nullptr;
    if (m_p < m_noPiEndFrom) {
        piEnd = findSeq(m_p, m_end, "?>", 2);
        if (!piEnd)
            m_noPiEndFrom = m_p;
    }
    if (!piEnd)
        piEnd = findChar(m_p, m_end, '>');
    if (!piEnd)
        piEnd = m_end;
    for (;;) {
        // A '/' before a name is noise, as after the keyword: a name kept
        // with one would lose it each time it is written and read back.
        while (m_p < m_end && (*m_p == '/' || isWs(*m_p)))
            ++m_p;
        if (m_p >= m_end)
            break;
        if (*m_p == '>') {
            ++m_p;
            break;
        }
        const char* ns = m_p;
        while (m_p < m_end) {
            char c = *m_p;
            if (isWs(c) || c == '=' || c == '?' || c == '>')
                break;
            ++m_p;
        }
        // Quotes inside a name are dropped, so slashes behind leading
        // quotes would lead the name as written: noise as well.
        while (ns < m_p && (*ns == '/' || *ns == '"'))
            ++ns;
        m_name.weakClear();
        appendWithout(m_name, ns, m_p, "\"");
        m_value.weakClear();
        skipWs();
        if (m_p < m_end && *m_p == '=') {
            ++m_p;
            skipWs();
            const char* vs = m_p;
            const char* ve;
            if (m_p < piEnd && (*m_p == '"' || *m_p == '\'')) {
                // A quoted value ends at the quote that opened it: the
                // other kind is a character of the value.
                const char q = *m_p;
                vs = m_p + 1;
                const char* close = findChar(vs, piEnd, q);
                ve = close ? close : piEnd;
                m_p = close ? close + 1 : piEnd;
            } else {
                while (m_p < piEnd && !isWs(*m_p) && *m_p != '"' && *m_p != '\'' && *m_p != '>')
                    ++m_p;
                ve = m_p;
            }
            if (!m_value.appendN(vs, (unsigned)(ve - vs)))
                break;
            if (m_value.containsChar('&'))
                xmlchars::decodeReferences(m_value, 0, xmlchars::Place::Attr);
        }
        // A pair without a name could not be written back as XML.
        if (m_name.getSize() > 0 && !set.addAttributeSb(m_name, m_value.getString(), m_value.getSize()))
            break;
        skipWs();
        if (m_p < m_end && *m_p == '?') {
            ++m_p;
            skipWs();
        }
    }
}

AttributeSet* XmlParser::parseStyleSheet(const char* text, unsigned n)
{
    XmlParser ps(text, n, true, false, false);
    const char* lt = findChar(ps.m_p, ps.m_end, '<');
    if (!lt)
        return nullptr;
    ps.m_p = lt + 1;
    ps.skipWs();
    if (ps.m_p >= ps.m_end || !ps.atNoCase("?xml-stylesheet", 15))
        return nullptr;
    ps.m_p += 15;
    ps.skipWs();
    if (ps.m_p < ps.m_end && *ps.m_p == '/')
        ++ps.m_p;
    AttributeSet* set = AttributeSet::createNewObject();
    if (!set)
        return nullptr;
    ps.readPrologAttrs(*set);
    if (set->numAttributes() == 0) {
        delete set;
        return nullptr;
    }
    return set;
}

// ---- TreeNode: loading ----

TreeNode* TreeNode::customParseBytes(const char* text, unsigned n, bool autoTrim, bool preventDuplicates,
                                     bool lowercaseNames)
{
    if (!text || n == 0)
        return nullptr;
    XmlParser parser(text, n, autoTrim, preventDuplicates, lowercaseNames);
    return parser.parse();
}

TreeNode* TreeNode::customParseString(const StringBuffer& text, LogBase*, bool autoTrim, bool preventDuplicates,
                                      bool lowercaseNames)
{
    return customParseBytes(text.getString(), text.getSize(), autoTrim, preventDuplicates, lowercaseNames);
}

TreeNode* TreeNode::customParseString(const StringBuffer& text, LogBase& log, bool autoTrim, bool preventDuplicates,
                                      bool lowercaseNames)
{
    return customParseString(text, &log, autoTrim, preventDuplicates, lowercaseNames);
}

namespace {

// Code page of XML text in UTF-32 (with or without byte-order mark) or in
// UTF-16 without one, told by how "<?" or "<" is spelled; 0 otherwise.
int wideXmlCodePage(const unsigned char* p, unsigned n, unsigned& skip)
{
    skip = 0;
    if (n >= 4) {
        if (p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
            skip = 4;
            return 65005;
        }
        if (p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
            skip = 4;
            return 65006;
        }
        if (p[0] == '<' && p[1] == 0 && p[2] == 0 && p[3] == 0)
            return 65005;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == '<')
            return 65006;
        if (p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0)
            return 1200;
        if (p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?')
            return 1201;
    }
    return 0;
}

} // namespace

bool TreeNode::loadToUtf8(const char* path, DataBuffer& out, LogBase* log)
{
    LogNull nolog;
    LogBase& lg = log ? *log : nolog;
    if (!out.loadFileUtf8(path, &lg) || out.getSize() == 0)
        return false;
    // The byte-order-mark and declaration rule below reads only UTF-8,
    // single-byte text and UTF-16 with a mark; wider forms are decoded here.
    unsigned skip = 0;
    int cp = wideXmlCodePage(out.getData2(), out.getSize(), skip);
    if (cp) {
        DataBuffer utf8;
        EncodingConvert conv;
        conv.EncConvert(cp, 65001, out.getData2() + skip, out.getSize() - skip, utf8, lg);
        return out.takeData(utf8) && out.getSize() > 0;
    }
    return out.convertXmlToUtf8(lg);
}

TreeNode* TreeNode::customParseFile(const char* path, LogBase* log, bool autoTrim, bool preventDuplicates,
                                    bool lowercaseNames)
{
    DataBuffer db;
    if (!loadToUtf8(path, db, log) || db.getSize() == 0)
        return nullptr;
    return customParseBytes(reinterpret_cast<const char*>(db.getData2()), db.getSize(), autoTrim,
                            preventDuplicates, lowercaseNames);
}

TreeNode* TreeNode::customParseFile(const char* path, LogBase& log, bool autoTrim, bool preventDuplicates,
                                    bool lowercaseNames)
{
    return customParseFile(path, &log, autoTrim, preventDuplicates, lowercaseNames);
}

// ---- TreeNode: prolog ----

#define TN_RECORD(failValue)                                                                                 \
    if (m_magic != kAlive) {                                                                                 \
        Psdk::badObjectFound(nullptr);                                                                       \
        return failValue;                                                                                    \
    }                                                                                                        \
    TreeInfo* rec = m_treeInfo;                                                                              \
    if (!rec || !rec->isValid())                                                                             \
        return failValue;

bool TreeNode::addStyleSheet(const char* text, LogBase&)
{
    TN_RECORD(false);
    if (!text)
        return false;
    AttributeSet* set = XmlParser::parseStyleSheet(text, (unsigned)std::strlen(text));
    if (!set)
        return false;
    if (!rec->m_styleSheets.appendObject(set)) {
        delete set;
        return false;
    }
    return true;
}

bool TreeNode::getDocEncoding(StringBuffer& out, bool& found) const
{
    found = false;
    TN_RECORD(false);
    found = rec->m_declAttrs.getAttributeValue("encoding", out);
    return found;
}

bool TreeNode::getDocStandalone(StringBuffer& out, bool& found) const
{
    found = false;
    TN_RECORD(false);
    found = rec->m_declAttrs.getAttributeValue("standalone", out);
    return found;
}

namespace {

bool setDeclAttr(AttributeSet& decl, const char* name, const char* value)
{
    if (!decl.hasAttribute("version") && !decl.addAttribute2("version", 7, "1.0", 3))
        return false;
    decl.removeAttribute(name);
    if (!value)
        return true;
    return decl.addAttribute2(name, (unsigned)std::strlen(name), value, (unsigned)std::strlen(value));
}

} // namespace

bool TreeNode::setDocEncoding(const char* encoding)
{
    TN_RECORD(false);
    return setDeclAttr(rec->m_declAttrs, "encoding", encoding);
}

bool TreeNode::setDocStandalone(const char* value)
{
    TN_RECORD(false);
    return setDeclAttr(rec->m_declAttrs, "standalone", value);
}

bool TreeNode::checkSetDocEncoding(const char* encoding)
{
    TN_RECORD(false);
    if (rec->m_declAttrs.hasAttribute("encoding"))
        return true;
    return setDeclAttr(rec->m_declAttrs, "encoding", encoding);
}

bool TreeNode::getEmitBom() const
{
    TN_RECORD(false);
    return rec->m_emitBom != 0;
}

void TreeNode::setEmitBom(bool flag)
{
    TN_RECORD();
    rec->m_emitBom = flag ? 1 : 0;
}
